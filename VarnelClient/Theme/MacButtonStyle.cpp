#include "Theme/MacButtonStyle.h"

#include "Theme/EasedValue.h"
#include "Theme/MacTheme.h"
#include "Theme/ServiceText.h"

#include <QAbstractButton>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionButton>
#include <QStyleOptionToolButton>

#include <algorithm>
#include <cmath>

namespace varnel {

namespace {

constexpr int pressDurationMs = 120;
constexpr int iconSpacing = 6;

struct Metrics
{
    qreal cornerRadius;
    int horizontalPadding;
    qreal pressedScale;
    qreal disabledLabelOpacity;
};

Metrics metricsFor(MacButtonStyle::Kind kind)
{
    if (kind == MacButtonStyle::Kind::primary)
        return { 9, 14, 0.985, 0.58 };
    return { 8, 11, 0.98, 0.45 };
}

int iconEdge(const QFontMetrics &metrics)
{
    return std::max(10, int(std::lround(metrics.xHeight() * 2.5)));
}

// Button texts follow Qt's mnemonic rule ("&&" is a literal "&"); the label shows them without underlines.
QString withoutMnemonics(const QString &text)
{
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&' && ++i == text.size())
            break;
        result.append(text[i]);
    }
    return result;
}

QPixmap tintedIcon(const QIcon &icon, int edge, qreal devicePixelRatio, const QColor &color)
{
    QImage image = icon.pixmap(QSize(edge, edge), devicePixelRatio).toImage().convertToFormat(
        QImage::Format_ARGB32_Premultiplied);
    QPainter tint(&image);
    tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
    tint.fillRect(image.rect(), color);
    tint.end();
    return QPixmap::fromImage(std::move(image));
}

} // namespace

struct MacButtonStyle::Label
{
    Label() = default;
    Label(const QString &buttonText, QIcon buttonIcon) : text(withoutMnemonics(buttonText)), icon(std::move(buttonIcon)) { }

    QString text;
    QIcon icon;
};

MacButtonStyle::Label MacButtonStyle::toolButtonLabel(const QStyleOptionToolButton &option)
{
    return { option.toolButtonStyle == Qt::ToolButtonIconOnly ? QString() : option.text,
             option.toolButtonStyle == Qt::ToolButtonTextOnly ? QIcon() : option.icon };
}

MacButtonStyle::MacButtonStyle(Kind kind, QAbstractButton *button, QColor tint, QColor foreground, int minHeight)
    : m_kind(kind), m_button(button), m_tint(std::move(tint)), m_foreground(std::move(foreground)),
      m_minHeight(minHeight)
{
    setParent(button);
    button->setStyle(this);
    button->setFont(MacTheme::font(MacTheme::TextStyle::subheadline,
                                   kind == Kind::primary ? QFont::DemiBold : QFont::Medium));
    button->installEventFilter(this);
    if (kind == Kind::primary) {
        m_shadow = new QGraphicsDropShadowEffect;
        button->setGraphicsEffect(m_shadow);
    }
    connect(button, &QAbstractButton::pressed, this, [this] { press()->setTarget(1, pressDurationMs); });
    connect(button, &QAbstractButton::released, this, [this] { press()->setTarget(0, pressDurationMs); });
    updateShadow();
}

void MacButtonStyle::setIconTrailing(bool trailing)
{
    m_iconTrailing = trailing;
    m_button->updateGeometry();
    m_button->update();
}

void MacButtonStyle::setIconShift(qreal shift)
{
    m_iconShift = shift;
    m_button->update();
}

EasedValue *MacButtonStyle::press()
{
    // Made at the first press: a list may hold thousands of buttons never pressed.
    if (!m_press) {
        m_press = new EasedValue(0, this);
        connect(m_press, &EasedValue::valueChanged, this, [this] {
            updateShadow();
            m_button->update();
        });
    }
    return m_press;
}

qreal MacButtonStyle::pressProgress() const
{
    return m_press ? m_press->value() : 0.0;
}

qreal MacButtonStyle::scale() const
{
    if (MacTheme::reduceMotion())
        return 1.0;
    return 1.0 - (1.0 - metricsFor(m_kind).pressedScale) * pressProgress();
}

bool MacButtonStyle::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_button && event->type() == QEvent::EnabledChange)
        updateShadow();
    return QProxyStyle::eventFilter(watched, event);
}

void MacButtonStyle::updateShadow()
{
    if (!m_shadow)
        return;
    const qreal p = pressProgress();
    const qreal opacity = m_button->isEnabled() ? 0.20 - 0.10 * p : 0.0;
    m_shadow->setColor(MacTheme::withOpacity(m_tint, opacity));
    m_shadow->setBlurRadius(2 * (10 - 5 * p));
    m_shadow->setOffset(0, 5 - 3 * p);
}

QSize MacButtonStyle::labelSize(const Label &label, const QFontMetrics &metrics) const
{
    // The exact advance rounded up: a width rounded down is narrower than the text and elides it.
    int width = label.text.isEmpty() ? 0 : int(std::ceil(QFontMetricsF(m_button->font()).horizontalAdvance(label.text)));
    if (!label.icon.isNull())
        width += iconEdge(metrics) + (label.text.isEmpty() ? 0 : iconSpacing);
    return { width, std::max(metrics.height(), label.icon.isNull() ? 0 : iconEdge(metrics)) };
}

QSize MacButtonStyle::sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &contentsSize,
                                       const QWidget *widget) const
{
    Label label;
    if (widget == m_button && type == CT_PushButton) {
        if (const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option))
            label = { button->text, button->icon };
    } else if (widget == m_button && type == CT_ToolButton) {
        if (const auto *button = qstyleoption_cast<const QStyleOptionToolButton *>(option))
            label = toolButtonLabel(*button);
    } else {
        return QProxyStyle::sizeFromContents(type, option, contentsSize, widget);
    }
    const QSize content = labelSize(label, option->fontMetrics);
    return { content.width() + 2 * metricsFor(m_kind).horizontalPadding, std::max(m_minHeight, content.height() + 8) };
}

void MacButtonStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                                 const QWidget *widget) const
{
    if (widget == m_button && element == CE_PushButton) {
        if (const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option)) {
            paintButton(*option, { button->text, button->icon }, painter, widget);
            return;
        }
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

void MacButtonStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                                        const QWidget *widget) const
{
    if (widget == m_button && control == CC_ToolButton) {
        if (const auto *button = qstyleoption_cast<const QStyleOptionToolButton *>(option)) {
            paintButton(*option, toolButtonLabel(*button), painter, widget);
            return;
        }
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

void MacButtonStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                                   const QWidget *widget) const
{
    // The focus ring is part of the shape we draw ourselves.
    if (widget == m_button && element == PE_FrameFocusRect)
        return;
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void MacButtonStyle::paintButton(const QStyleOption &option, const Label &label, QPainter *painter,
                                 const QWidget *widget) const
{
    const Metrics metrics = metricsFor(m_kind);
    const bool enabled = option.state & State_Enabled;
    const qreal p = pressProgress();
    const qreal s = scale();

    QColor fill;
    QColor stroke;
    QColor text;
    if (m_kind == Kind::primary) {
        fill = enabled ? m_tint : MacTheme::withOpacity(m_tint, 0.36);
        stroke = MacTheme::withOpacity(Qt::white, enabled ? 0.22 : 0.08);
        text = enabled ? m_foreground : MacTheme::withOpacity(m_foreground, metrics.disabledLabelOpacity);
    } else {
        fill = MacTheme::withOpacity(m_tint, 0.10 + 0.08 * p);
        stroke = MacTheme::withOpacity(m_tint, 0.12);
        text = enabled ? m_tint : MacTheme::withOpacity(m_tint, metrics.disabledLabelOpacity);
    }

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(option.rect).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPointF center = bounds.center();
    painter->translate(center);
    painter->scale(s, s);
    painter->translate(-center);

    QPainterPath shape;
    shape.addRoundedRect(bounds, metrics.cornerRadius, metrics.cornerRadius);
    painter->fillPath(shape, fill);
    painter->setPen(QPen(stroke, 1));
    painter->drawPath(shape);

    if ((option.state & State_HasFocus) && (option.state & State_KeyboardFocusChange)) {
        QPainterPath ring;
        ring.addRoundedRect(bounds.adjusted(2, 2, -2, -2), metrics.cornerRadius - 2, metrics.cornerRadius - 2);
        painter->setPen(QPen(MacTheme::withOpacity(m_kind == Kind::primary ? m_foreground : m_tint, 0.55), 1.5));
        painter->drawPath(ring);
    }

    // Label: icon and text as one centred run, elided when the button is squeezed.
    const QFontMetrics &fm = option.fontMetrics;
    const int available = std::max(0, option.rect.width() - 2 * metrics.horizontalPadding);
    const int edge = iconEdge(fm);
    const bool hasIcon = !label.icon.isNull();
    const int iconPart = hasIcon ? edge + (label.text.isEmpty() ? 0 : iconSpacing) : 0;
    const QFontMetricsF exact(m_button->font());
    const int textRoom = std::max(0, available - iconPart);
    const QString whole = shownText(label.text);
    // Elided only when the button is narrower than its text: at its size hint it never is.
    const QString shown = exact.horizontalAdvance(whole) <= textRoom ? whole : fm.elidedText(whole, Qt::ElideRight, textRoom);
    const qreal runWidth = iconPart + (shown.isEmpty() ? 0 : exact.horizontalAdvance(shown));
    qreal x = bounds.left() + (bounds.width() - runWidth) / 2;
    const qreal midY = bounds.center().y();

    const auto drawIcon = [&](qreal left) {
        const qreal ratio = widget ? widget->devicePixelRatioF() : 1.0;
        const QPixmap pixmap = tintedIcon(label.icon, edge, ratio, text);
        painter->drawPixmap(QRectF(left + m_iconShift, midY - edge / 2.0, edge, edge), pixmap, QRectF(pixmap.rect()));
    };
    painter->setPen(text);
    if (hasIcon && !m_iconTrailing) {
        drawIcon(x);
        x += iconPart;
    }
    if (!shown.isEmpty()) {
        const qreal textWidth = exact.horizontalAdvance(shown);
        painter->drawText(QRectF(x, bounds.top(), std::ceil(textWidth) + 1, bounds.height()),
                          Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
        x += textWidth + (hasIcon ? iconSpacing : 0);
    }
    if (hasIcon && m_iconTrailing)
        drawIcon(x);
    painter->restore();
}

MacPrimaryButtonStyle::MacPrimaryButtonStyle(QAbstractButton *button, const QColor &tint, const QColor &foreground,
                                             int minHeight)
    : MacButtonStyle(Kind::primary, button, tint, foreground, minHeight)
{
}

MacPrimaryButtonStyle *MacPrimaryButtonStyle::apply(QAbstractButton *button, const QColor &tint,
                                                    const QColor &foreground, int minHeight)
{
    return new MacPrimaryButtonStyle(button, tint, foreground, minHeight);
}

MacSoftButtonStyle::MacSoftButtonStyle(QAbstractButton *button, const QColor &tint, int minHeight)
    : MacButtonStyle(Kind::soft, button, tint, tint, minHeight)
{
}

MacSoftButtonStyle *MacSoftButtonStyle::apply(QAbstractButton *button, const QColor &tint, int minHeight)
{
    return new MacSoftButtonStyle(button, tint, minHeight);
}

} // namespace varnel
