#include "Theme/MacCard.h"

#include "Behaviour/EasedValue.h"
#include "Theme/GrowingPaint.h"
#include "Theme/MacTheme.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

namespace varnel {

namespace {

constexpr int hoverDurationMs = 160;
constexpr qreal highlightedScale = 1.004;
// Room around the card's shape for the shadow it paints itself: a graphics effect would render every card
// offscreen and blur it on each repaint, which stalls the window when a page of cards is rebuilt.
constexpr QMargins shadowRoom { 5, 2, 5, 8 };
// How far past the part painted a shape and its shadow may reach into it.
constexpr qreal paintReach = 64;

} // namespace

MacCard::MacCard(int padding, bool isInteractive, QWidget *parent)
    : QFrame(parent), m_layout(new QVBoxLayout), m_isInteractive(isInteractive), m_highlight(new EasedValue(0, this))
{
    // The content keeps to the top with a stretch below it, not by aligning the layout: an aligned layout is
    // given its preferred height, which for wrapping text is the height at its unbroken width.
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addLayout(m_layout);
    outer->addStretch(1);
    m_layout->setContentsMargins(QMargins(padding, padding, padding, padding) + shadowRoom);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // What text inside reads against (the card at rest).
    MacTheme::setGround(this, [](const QColor &) {
        return MacTheme::over(MacTheme::withOpacity(Qt::white, 0.12), MacTheme::panelBackground());
    });
    connect(m_highlight, &EasedValue::valueChanged, this, &MacCard::applyHighlight);
    applyHighlight();
    // Its bottom corners and the shadow under them move with its bottom edge.
    paintsWhatItsGrowthUncovers(this, shadowRoom.bottom() + int(cornerRadius) + 2);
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

qreal MacCard::shadowOffset() const
{
    return 3 + 5 * m_highlight->value();
}

QColor MacCard::shadowColor() const
{
    return MacTheme::withOpacity(MacTheme::brandNavy(), 0.04 + 0.06 * m_highlight->value());
}

void MacCard::applyHighlight()
{
    update();
}

void MacCard::paintEvent(QPaintEvent *event)
{
    const qreal h = m_highlight->value();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QRectF card = QRectF(rect().marginsRemoved(shadowRoom)).adjusted(0.5, 0.5, -0.5, -0.5);
    // A card holding a long list is far taller than what is painted of it: only the stretch around the part painted
    // is drawn, its cut ends (their corners and shadow) out of sight, so a repaint costs the same however long it is.
    const QRectF painted = QRectF(event->rect()).adjusted(0, -paintReach, 0, paintReach);
    card.setTop(std::max(card.top(), painted.top()));
    card.setBottom(std::min(card.bottom(), painted.bottom()));
    if (card.height() <= 0)
        return;
    MacTheme::paintShadow(painter, card, cornerRadius, shadowColor(), 4 + 3 * h, QPointF(0, shadowOffset()));
    QPainterPath shape;
    shape.addRoundedRect(card, cornerRadius, cornerRadius);
    painter.fillPath(shape, MacTheme::panelBackground());
    // Brighter under the pointer, only faintly in the dark appearance, where a brighter ground dims the text on it.
    painter.fillPath(shape, MacTheme::withOpacity(Qt::white, 0.12 + MacTheme::lightWash(0.16) * h));
    const QColor stroke = MacTheme::mix(MacTheme::surfaceStroke(), MacTheme::withOpacity(MacTheme::actionBlue(), 0.18), h);
    painter.setPen(QPen(stroke, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);
}

} // namespace varnel
