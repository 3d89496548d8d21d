#include "Theme/StatusPill.h"

#include "Theme/ServiceText.h"

#include "Theme/MacTheme.h"
#include "Theme/ThemeWidgets.h"

#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>
#include <cmath>
#include <QPainterPath>

namespace varnel {

namespace {

constexpr int maximumTextWidth = 220;
constexpr int horizontalPadding = 8;
constexpr int verticalPadding = 4;

} // namespace

StatusPill::StatusPill(const QString &text, std::optional<MacTheme::ThemeColor> color, QWidget *parent)
    : QWidget(parent), m_text(text), m_color(std::move(color))
{
    setFont(MacTheme::font(MacTheme::TextStyle::caption, QFont::DemiBold));
    // Shrinks only when squeezed, down to a few characters; it never grows past its text.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    setAccessibleName(spokenText(m_text));
}

void StatusPill::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    setAccessibleName(spokenText(m_text));
    updateGeometry();
    update();
}

void StatusPill::setColor(std::optional<MacTheme::ThemeColor> color)
{
    m_color = std::move(color);
    update();
}

QColor StatusPill::tone() const
{
    return m_color ? (*m_color)() : MacTheme::statusColor(m_text);
}

QSize StatusPill::sizeHint() const
{
    // The exact advance, rounded up: whole-pixel advances per glyph can sum below what the text needs.
    const QFontMetricsF metrics(font());
    // A status is a word or two; a runaway service text is cut rather than widening its row.
    const int textWidth = std::min(int(std::ceil(metrics.horizontalAdvance(m_text))) + 1, maximumTextWidth);
    return { textWidth + 2 * horizontalPadding, int(std::ceil(metrics.height())) + 2 * verticalPadding };
}

QSize StatusPill::minimumSizeHint() const
{
    const QSize whole = sizeHint();
    const int few = QFontMetrics(font()).horizontalAdvance(QStringLiteral("中中…")) + 2 * horizontalPadding;
    return { std::min(whole.width(), few), whole.height() };
}

QString StatusPill::shownLine(bool *cut) const
{
    return clippedLine(m_text, QFontMetricsF(font()), width() - 2 * horizontalPadding, cut);
}

bool StatusPill::isElided() const
{
    bool cut = false;
    shownLine(&cut);
    return cut;
}

bool StatusPill::event(QEvent *event)
{
    // A cut text stays reachable whole; a tooltip of the caller's own comes first.
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        if (isElided()) {
            QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), plainToolTip(m_text), this);
        } else {
            QToolTip::hideText();
            event->ignore();
        }
        return true;
    }
    return QWidget::event(event);
}

void StatusPill::paintEvent(QPaintEvent *)
{
    const QColor color = tone();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    QPainterPath capsule;
    capsule.addRoundedRect(bounds, bounds.height() / 2, bounds.height() / 2);
    painter.fillPath(capsule, MacTheme::withOpacity(color, 0.12));

    // Only the inner half of the outline survives the capsule's own clip.
    painter.setClipPath(capsule);
    painter.setPen(QPen(MacTheme::withOpacity(color, 0.16), 1));
    painter.drawPath(capsule);
    painter.setClipping(false);

    // On the dark backgrounds the tone itself is too dim to read: its text is lightened as labels' are, and further
    // until it reads on its wash over the lightest ground a pill sits on there (a raised row or control).
    QColor text = color;
    if (MacTheme::appearance() == MacTheme::Appearance::dark) {
        text = MacTheme::legibleText(color);
        const QColor raised = MacTheme::mix(MacTheme::palette().color(QPalette::Button), QColor(color.rgb()), 0.12);
        const auto shown = [&](const QColor &ink) { return MacTheme::mix(raised, QColor(ink.rgb()), ink.alphaF()); };
        for (int step = 1; step <= 10 && MacTheme::contrast(shown(text), raised) < 4.5; ++step)
            text = MacTheme::mix(MacTheme::legibleText(color), Qt::white, step * 0.05);
    }
    painter.setPen(text);
    const QRectF textArea = bounds.adjusted(horizontalPadding, 0, -horizontalPadding, 0);
    // Elided only when squeezed below the text: a text that fits is drawn whole.
    bool cut = false;
    painter.drawText(textArea, Qt::AlignCenter | Qt::TextSingleLine, shownLine(&cut));
}

} // namespace varnel
