/*
 * Runs a number towards its target with one reusable animation, whose steps are stored in m_value
 * and passed on as valueChanged; setTarget() eases there and jumpTo() goes at once.
 */
#include "Behaviour/EasedValue.h"

#include "Behaviour/Animation.h"
#include "Theme/MacTheme.h"

#include <QEasingCurve>

namespace varnel {

EasedValue::EasedValue(qreal initial, QObject *parent) : QObject(parent), m_value(initial), m_target(initial)
{
    // Owned in the object tree too, so that a running motion can be found from the widget it moves.
    m_animation.setParent(this);
    m_animation.setEasingCurve(QEasingCurve::OutQuad);
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_value = value.toReal();
        emit valueChanged(m_value);
    });
}

bool EasedValue::isAnimating() const
{
    return m_animation.state() == QAbstractAnimation::Running;
}

void EasedValue::setTarget(qreal target, int durationMs, Motion motion)
{
    // The 1 is added because qFuzzyCompare compares relatively and fails near 0. The same target
    // again leaves a running motion alone.
    if (qFuzzyCompare(1 + target, 1 + m_target))
        return;
    m_target = target;
    if (durationMs <= 0 || (motion == Motion::reducible && MacTheme::reduceMotion())) {
        jumpTo(target);
        return;
    }
    m_animation.stop();
    // Starts from where the value is now: turned back at 0.6 on its way to 1, it eases from 0.6
    // without a leap.
    m_animation.setStartValue(m_value);
    m_animation.setEndValue(target);
    m_animation.setDuration(durationMs);
    MacTheme::startAnimation(&m_animation);
}

void EasedValue::jumpTo(qreal value)
{
    m_animation.stop();
    m_target = value;
    if (qFuzzyCompare(1 + value, 1 + m_value))
        return;
    // Stored before the signal, so a slot calling value() reads the new number.
    m_value = value;
    emit valueChanged(m_value);
}

} // namespace varnel
