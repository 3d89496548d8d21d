#include "Theme/MacCard.h"

#include "Theme/EasedValue.h"
#include "Theme/MacTheme.h"

#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace varnel {

namespace {

constexpr int hoverDurationMs = 160;
constexpr qreal highlightedScale = 1.004;

} // namespace

MacCard::MacCard(int padding, bool isInteractive, QWidget *parent)
    : QFrame(parent), m_layout(new QVBoxLayout(this)), m_isInteractive(isInteractive),
      m_highlight(new EasedValue(0, this)),
      m_shadow(new QGraphicsDropShadowEffect)
{
    m_layout->setContentsMargins(padding, padding, padding, padding);
    m_layout->setAlignment(Qt::AlignTop);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setGraphicsEffect(m_shadow);
    connect(m_highlight, &EasedValue::valueChanged, this, &MacCard::applyHighlight);
    applyHighlight();
}

qreal MacCard::scale() const
{
    return isHighlighted() && !MacTheme::reduceMotion() ? highlightedScale : 1.0;
}

void MacCard::enterEvent(QEnterEvent *event)
{
    QFrame::enterEvent(event);
    setHovered(true);
}

void MacCard::leaveEvent(QEvent *event)
{
    QFrame::leaveEvent(event);
    setHovered(false);
}

void MacCard::setHovered(bool hovered)
{
    // A card that is not interactive ignores the pointer altogether.
    if (!m_isInteractive || hovered == m_isHovered)
        return;
    m_isHovered = hovered;
    m_highlight->setTarget(hovered ? 1 : 0, hoverDurationMs);
}

void MacCard::applyHighlight()
{
    const qreal h = m_highlight->value();
    m_shadow->setColor(MacTheme::withOpacity(MacTheme::brandNavy(), 0.04 + 0.06 * h));
    m_shadow->setBlurRadius(2 * (6 + 8 * h));
    m_shadow->setOffset(0, 3 + 5 * h);
    update();
}

void MacCard::paintEvent(QPaintEvent *)
{
    const qreal h = m_highlight->value();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
    painter.fillPath(shape, MacTheme::panelBackground());
    painter.fillPath(shape, MacTheme::withOpacity(Qt::white, 0.12 + 0.16 * h));
    const QColor stroke = MacTheme::mix(MacTheme::surfaceStroke(), MacTheme::withOpacity(MacTheme::actionBlue(), 0.18), h);
    painter.setPen(QPen(stroke, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);
}

} // namespace varnel
