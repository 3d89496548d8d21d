/*
 * Paints three layers: a solid window colour, a corner-to-corner gradient chosen by the current
 * appearance, and nine slanted lines. No state is kept; colours and size are read anew at each
 * paint.
 */
#include "App/LoginBackdrop.h"

#include "Theme/MacTheme.h"

#include <QLinearGradient>
#include <QPainter>

namespace varnel {

LoginBackdrop::LoginBackdrop(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("loginBackdrop"));
    // Qt does not clear the area first, so paintEvent must cover every pixel. The solid fill does
    // so, even under the light gradient's partly transparent last stop.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void LoginBackdrop::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRectF bounds = rect();
    painter.fillRect(bounds, MacTheme::windowBackground());
    QLinearGradient gradient(bounds.topLeft(), bounds.bottomRight());
    if (MacTheme::appearance() == MacTheme::Appearance::dark) {
        // The same cool-to-warm sweep, kept dark so the card stands out as it does on the light one.
        const QColor window = MacTheme::windowBackground();
        gradient.setColorAt(0.0, MacTheme::mix(window, MacTheme::brandNavy(), 0.45));
        gradient.setColorAt(0.5, MacTheme::mix(window, MacTheme::brandNavy(), 0.25));
        gradient.setColorAt(1.0, MacTheme::mix(window, MacTheme::brandIvory(), 0.08));
    } else {
        gradient.setColorAt(0.0, QColor::fromRgbF(0.97f, 0.98f, 1.0f));
        gradient.setColorAt(0.5, QColor::fromRgbF(0.94f, 0.96f, 0.99f));
        gradient.setColorAt(1.0, MacTheme::withOpacity(MacTheme::brandIvory(), 0.72));
    }
    painter.fillRect(bounds, gradient);

    painter.setRenderHint(QPainter::Antialiasing);
    const qreal w = bounds.width();
    const qreal h = bounds.height();
    for (int i = 0; i < 9; ++i) {
        const bool gold = i % 3 == 0;
        painter.setPen(QPen(gold ? MacTheme::withOpacity(MacTheme::brandGold(), 0.055)
                                 : MacTheme::withOpacity(MacTheme::brandNavy(), 0.045),
                            gold ? 1.4 : 1.0));
        // The feet stand 150 apart, from -280 to 920 at any width, and lean right by 0.56 of it:
        // at width 1000 the third line runs from x = 20 to 580.
        const qreal x = i * 150.0 - 280.0;
        painter.drawLine(QPointF(x, h), QPointF(x + 0.56 * w, 0));
    }
}

} // namespace varnel
