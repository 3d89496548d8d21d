#pragma once

#include <QObject>
#include <QVariantAnimation>

namespace varnel {

// A number that eases out towards its target, for hover, press, focus and entrance feedback. With reduce
// motion on it jumps, unless the caller says the animation does not depend on that setting.
class EasedValue : public QObject
{
    Q_OBJECT

public:
    enum class Motion { reducible, always };

    explicit EasedValue(qreal initial = 0, QObject *parent = nullptr);

    qreal value() const noexcept { return m_value; }
    qreal target() const noexcept { return m_target; }
    bool isAnimating() const;

    void setTarget(qreal target, int durationMs, Motion motion = Motion::reducible);
    // Ends any animation at `value`.
    void jumpTo(qreal value);

Q_SIGNALS:
    void valueChanged(qreal value);

private:
    QVariantAnimation m_animation;
    qreal m_value;
    qreal m_target;
};

} // namespace varnel
