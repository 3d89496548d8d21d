#include "Theme/PlatformStyle.h"

#include "Theme/MacTheme.h"

#include <QApplication>
#include <QPainter>
#include <QStyleOption>

namespace varnel {

namespace {

void drawEdge(QPainter *painter, const QRect &rect, const QColor &color)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(color, 2));
    painter->drawRoundedRect(QRectF(rect).adjusted(1, 1, -1, -1), 3, 3);
    painter->restore();
}

bool isDark()
{
    return MacTheme::appearance() == MacTheme::Appearance::dark;
}

} // namespace

void PlatformStyle::install()
{
    if (!qobject_cast<PlatformStyle *>(QApplication::style()))
        QApplication::setStyle(new PlatformStyle);
}

void PlatformStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                                  const QWidget *widget) const
{
    const bool marksFocus = (option->state & State_HasFocus) && (option->state & State_KeyboardFocusChange);
    if (!isDark() || !marksFocus || (element != PE_PanelButtonCommand && element != PE_FrameFocusRect)) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    if (element == PE_PanelButtonCommand) {
        // The button as it is at rest, its edge then drawn in the ring.
        QStyleOption resting(*option);
        resting.state &= ~State_HasFocus;
        QProxyStyle::drawPrimitive(element, &resting, painter, widget);
    }
    drawEdge(painter, option->rect, MacTheme::focusRing());
}

void PlatformStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                                       const QWidget *widget) const
{
    const auto *spin = qstyleoption_cast<const QStyleOptionSpinBox *>(option);
    if (!isDark() || control != CC_SpinBox || !spin || !(option->state & State_HasFocus)) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    // A number field shows its focus as a text field does: its border in the focused field's colour.
    QStyleOptionSpinBox resting = *spin;
    resting.state &= ~State_HasFocus;
    QProxyStyle::drawComplexControl(control, &resting, painter, widget);
    drawEdge(painter, option->rect, MacTheme::focusedFieldBorder());
}

} // namespace varnel
