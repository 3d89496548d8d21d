#include "Theme/MacButtonStyle.h"

#include "Behaviour/EasedValue.h"
#include "Behaviour/KeyboardFocus.h"
#include "Theme/MacTheme.h"
#include "Theme/Marks.h"
#include "Theme/ServiceText.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionButton>
#include <QStyleOptionToolButton>

#include <algorithm>
#include <cmath>
#include <vector>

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
    // On a dark ground a filled button's dimmed tint is dark too: its label is dimmed further, or it reads as
    // strongly as an enabled one's.
    qreal disabledLabelOpacityInDark;
};

Metrics metricsFor(MacButtonStyle::Kind kind)
{
    if (kind == MacButtonStyle::Kind::primary)
        return { 9, 14, 0.985, 0.58, 0.30 };
    return { 8, 11, 0.98, 0.45, 0.45 };
}

qreal disabledLabelOpacity(const Metrics &metrics)
{
    return MacTheme::appearance() == MacTheme::Appearance::dark ? metrics.disabledLabelOpacityInDark
                                                                : metrics.disabledLabelOpacity;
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

// What one button holds of its own look, made when first needed: most buttons are never pressed.
class MacButtonStyle::ButtonState : public QObject
{
public:
    explicit ButtonState(QAbstractButton *button) : QObject(button) { }

    EasedValue *press = nullptr;
    bool iconTrailing = false;
    qreal iconShift = 0;
};

namespace {

// A primary button's shadow, drawn under the button as it paints itself. The platform's effect renders the button
// into a picture of its own first, and a render goes through every widget of the window: on a page of thousands of
// rows, each button painted would cost as much as the window holds.
class ButtonShadow : public QGraphicsDropShadowEffect
{
public:
    explicit ButtonShadow(const QAbstractButton *button) : m_button(button) { }

    // The shadow alone, under a button whose bounds are `bounds`.
    void paintUnder(QPainter &painter, const QRectF &bounds) const
    {
        if (color().alpha() == 0)
            return;
        const auto *style = qobject_cast<const MacButtonStyle *>(m_button->style());
        const qreal scale = style ? style->scale(m_button) : 1.0;
        const QRectF inside = bounds.adjusted(0.5, 0.5, -0.5, -0.5);
        const QSizeF size = inside.size() * scale;
        const QRectF shape(inside.center() - QPointF(size.width(), size.height()) / 2, size);
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        // Half the tone over half the blur radius: what the platform's blur of the button's shape looks like.
        QColor tone = color();
        tone.setAlphaF(tone.alphaF() / 2);
        MacTheme::paintShadow(painter, shape, metricsFor(MacButtonStyle::Kind::primary).cornerRadius, tone,
                              blurRadius() / 2, offset());
        painter.restore();
    }

protected:
    void draw(QPainter *painter) override
    {
        paintUnder(*painter, sourceBoundingRect());
        drawSource(painter);
    }

private:
    const QAbstractButton *m_button;
};

} // namespace

MacButtonStyle::MacButtonStyle(Kind kind, QColor tint, QColor foreground, int minHeight)
    : m_kind(kind), m_tint(std::move(tint)), m_foreground(std::move(foreground)), m_minHeight(minHeight),
      m_font(MacTheme::font(MacTheme::TextStyle::subheadline, kind == Kind::primary ? QFont::DemiBold : QFont::Medium))
{
}

MacButtonStyle *MacButtonStyle::applyLook(QAbstractButton *button, Kind kind, const QColor &tint,
                                          const QColor &foreground, int minHeight)
{
    // Styles live on the main thread, as the widgets they draw.
    static std::vector<MacButtonStyle *> looks;
    const auto found = std::find_if(looks.begin(), looks.end(), [&](const MacButtonStyle *look) {
        return look->m_kind == kind && look->m_tint == tint && look->m_foreground == foreground
            && look->m_minHeight == minHeight;
    });
    MacButtonStyle *style = found != looks.end() ? *found : nullptr;
    if (!style) {
        style = new MacButtonStyle(kind, tint, foreground, minHeight);
        style->setParent(QCoreApplication::instance());
        looks.push_back(style);
        connect(style, &QObject::destroyed, [style] { looks.erase(std::find(looks.begin(), looks.end(), style)); });
    }
    const bool restyled = qobject_cast<MacButtonStyle *>(button->style()) != nullptr;
    button->setStyle(style);
    button->setFont(style->m_font);
    if (kind == Kind::primary && !qobject_cast<QGraphicsDropShadowEffect *>(button->graphicsEffect()))
        button->setGraphicsEffect(new ButtonShadow(button));
    else if (kind == Kind::soft && qobject_cast<QGraphicsDropShadowEffect *>(button->graphicsEffect()))
        button->setGraphicsEffect(nullptr);
    if (!restyled) {
        // The filter and the press belong to the button, whichever look it takes later.
        button->installEventFilter(style);
        connect(button, &QAbstractButton::pressed, button, [button] { pressTo(button, 1); });
        connect(button, &QAbstractButton::released, button, [button] { pressTo(button, 0); });
    }
    style->updateShadow(button);
    return style;
}

MacButtonStyle::ButtonState *MacButtonStyle::stateOf(const QAbstractButton *button)
{
    if (!button)
        return nullptr;
    // Not a Q_OBJECT of its own, so told apart by its type.
    for (QObject *child : button->children()) {
        if (auto *state = dynamic_cast<ButtonState *>(child))
            return state;
    }
    return nullptr;
}

MacButtonStyle::ButtonState *MacButtonStyle::madeStateOf(QAbstractButton *button)
{
    ButtonState *state = stateOf(button);
    return state ? state : new ButtonState(button);
}

void MacButtonStyle::pressTo(QAbstractButton *button, qreal target)
{
    ButtonState *state = madeStateOf(button);
    if (!state->press) {
        state->press = new EasedValue(0, state);
        connect(state->press, &EasedValue::valueChanged, button, [button] {
            if (auto *style = qobject_cast<MacButtonStyle *>(button->style()))
                style->updateShadow(button);
            button->update();
        });
    }
    state->press->setTarget(target, pressDurationMs);
}

void MacButtonStyle::setIconTrailing(QAbstractButton *button, bool trailing)
{
    madeStateOf(button)->iconTrailing = trailing;
    button->updateGeometry();
    button->update();
}

void MacButtonStyle::setIconShift(QAbstractButton *button, qreal shift)
{
    madeStateOf(button)->iconShift = shift;
    button->update();
}

qreal MacButtonStyle::iconShift(const QAbstractButton *button)
{
    const ButtonState *state = stateOf(button);
    return state ? state->iconShift : 0.0;
}

qreal MacButtonStyle::pressProgress(const QAbstractButton *button)
{
    const ButtonState *state = stateOf(button);
    return state && state->press ? state->press->value() : 0.0;
}

qreal MacButtonStyle::scale(const QAbstractButton *button) const
{
    if (MacTheme::reduceMotion())
        return 1.0;
    return 1.0 - (1.0 - metricsFor(m_kind).pressedScale) * pressProgress(button);
}

bool MacButtonStyle::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::EnabledChange) {
        // The filter stays with the button's first look; the shadow is its look of now.
        auto *button = qobject_cast<QAbstractButton *>(watched);
        if (auto *style = button ? qobject_cast<MacButtonStyle *>(button->style()) : nullptr)
            style->updateShadow(button);
    }
    return QProxyStyle::eventFilter(watched, event);
}

void MacButtonStyle::updateShadow(QAbstractButton *button) const
{
    auto *shadow = qobject_cast<QGraphicsDropShadowEffect *>(button->graphicsEffect());
    if (!shadow || m_kind != Kind::primary)
        return;
    const qreal p = pressProgress(button);
    const qreal opacity = button->isEnabled() ? 0.20 - 0.10 * p : 0.0;
    shadow->setColor(MacTheme::withOpacity(m_tint, opacity));
    shadow->setBlurRadius(2 * (10 - 5 * p));
    shadow->setOffset(0, 5 - 3 * p);
}

QSize MacButtonStyle::labelSize(const Label &label, const QFontMetrics &metrics, const QFont &font) const
{
    // The exact advance rounded up: a width rounded down is narrower than the text and elides it.
    int width = label.text.isEmpty() ? 0 : int(std::ceil(QFontMetricsF(font).horizontalAdvance(label.text)));
    if (!label.icon.isNull())
        width += iconEdge(metrics) + (label.text.isEmpty() ? 0 : iconSpacing);
    return { width, std::max(metrics.height(), label.icon.isNull() ? 0 : iconEdge(metrics)) };
}

// The button `widget` is: a style is asked to draw only the widgets it was given to (a style sheet on an ancestor
// may wrap it, so the button's style() need not be this one).
const QAbstractButton *MacButtonStyle::ownButton(const QWidget *widget)
{
    return qobject_cast<const QAbstractButton *>(widget);
}

QSize MacButtonStyle::sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &contentsSize,
                                       const QWidget *widget) const
{
    Label label;
    const QAbstractButton *button = ownButton(widget);
    if (button && type == CT_PushButton) {
        if (const auto *pushOption = qstyleoption_cast<const QStyleOptionButton *>(option))
            label = { pushOption->text, pushOption->icon };
    } else if (button && type == CT_ToolButton) {
        if (const auto *toolOption = qstyleoption_cast<const QStyleOptionToolButton *>(option))
            label = toolButtonLabel(*toolOption);
    } else {
        return QProxyStyle::sizeFromContents(type, option, contentsSize, widget);
    }
    const QSize content = labelSize(label, option->fontMetrics, button->font());
    return { content.width() + 2 * metricsFor(m_kind).horizontalPadding, std::max(m_minHeight, content.height() + 8) };
}

void MacButtonStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                                 const QWidget *widget) const
{
    if (const QAbstractButton *button = ownButton(widget); button && element == CE_PushButton) {
        if (const auto *pushOption = qstyleoption_cast<const QStyleOptionButton *>(option)) {
            paintButton(*option, { pushOption->text, pushOption->icon }, painter, button);
            return;
        }
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

void MacButtonStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                                        const QWidget *widget) const
{
    if (const QAbstractButton *button = ownButton(widget); button && control == CC_ToolButton) {
        if (const auto *toolOption = qstyleoption_cast<const QStyleOptionToolButton *>(option)) {
            paintButton(*option, toolButtonLabel(*toolOption), painter, button);
            return;
        }
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

void MacButtonStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                                   const QWidget *widget) const
{
    // The focus ring is part of the shape we draw ourselves.
    if (element == PE_FrameFocusRect && ownButton(widget))
        return;
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void MacButtonStyle::paintButton(const QStyleOption &option, const Label &label, QPainter *painter,
                                 const QAbstractButton *button) const
{
    const Metrics metrics = metricsFor(m_kind);
    const bool enabled = option.state & State_Enabled;
    const qreal p = pressProgress(button);
    const qreal s = scale(button);
    const ButtonState *state = stateOf(button);
    const bool iconTrailing = state && state->iconTrailing;
    const qreal iconShift = state ? state->iconShift : 0.0;

    QColor fill;
    QColor stroke;
    QColor text;
    if (m_kind == Kind::primary) {
        fill = enabled ? m_tint : MacTheme::withOpacity(m_tint, 0.36);
        stroke = MacTheme::withOpacity(Qt::white, enabled ? 0.22 : 0.08);
        text = enabled ? m_foreground : MacTheme::withOpacity(m_foreground, disabledLabelOpacity(metrics));
    } else {
        fill = MacTheme::withOpacity(m_tint, 0.10 + 0.08 * p);
        stroke = MacTheme::withOpacity(m_tint, 0.12);
        // Over its faint wash on a dark background the tint itself is too dim to read: its label is lightened.
        const QColor ink = MacTheme::appearance() == MacTheme::Appearance::dark ? MacTheme::legibleText(m_tint) : m_tint;
        text = enabled ? ink : MacTheme::withOpacity(ink, disabledLabelOpacity(metrics));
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
        // The focus ring every control shares, on the button's edge; on a filled button a line of its label's
        // colour inside it sets it apart from the fill.
        const QRectF edge = bounds.adjusted(1, 1, -1, -1);
        QPainterPath ring;
        ring.addRoundedRect(edge, metrics.cornerRadius - 1, metrics.cornerRadius - 1);
        painter->setPen(QPen(MacTheme::focusRing(), 3));
        painter->drawPath(ring);
        if (m_kind == Kind::primary) {
            QPainterPath inner;
            inner.addRoundedRect(edge.adjusted(2.5, 2.5, -2.5, -2.5), metrics.cornerRadius - 3.5,
                                 metrics.cornerRadius - 3.5);
            painter->setPen(QPen(MacTheme::withOpacity(m_foreground, 0.9), 1.5));
            painter->drawPath(inner);
        }
    }

    // Label: icon and text as one centred run, elided when the button is squeezed.
    const QFontMetrics &fm = option.fontMetrics;
    const int available = std::max(0, option.rect.width() - 2 * metrics.horizontalPadding);
    const int edge = iconEdge(fm);
    const bool hasIcon = !label.icon.isNull();
    const int iconPart = hasIcon ? edge + (label.text.isEmpty() ? 0 : iconSpacing) : 0;
    const QFontMetricsF exact(button->font());
    const int textRoom = std::max(0, available - iconPart);
    const QString whole = shownText(label.text);
    // Elided only when the button is narrower than its text: at its size hint it never is.
    const QString shown = exact.horizontalAdvance(whole) <= textRoom ? whole : fm.elidedText(whole, Qt::ElideRight, textRoom);
    const qreal runWidth = iconPart + (shown.isEmpty() ? 0 : exact.horizontalAdvance(shown));
    qreal x = bounds.left() + (bounds.width() - runWidth) / 2;
    const qreal midY = bounds.center().y();

    const auto drawIcon = [&](qreal left) {
        const qreal ratio = button->devicePixelRatioF();
        const QPixmap pixmap = tintedIcon(label.icon, edge, ratio, text);
        painter->drawPixmap(QRectF(left + iconShift, midY - edge / 2.0, edge, edge), pixmap, QRectF(pixmap.rect()));
    };
    painter->setPen(text);
    if (hasIcon && !iconTrailing) {
        drawIcon(x);
        x += iconPart;
    }
    if (!shown.isEmpty()) {
        const qreal textWidth = exact.horizontalAdvance(shown);
        painter->drawText(QRectF(x, bounds.top(), std::ceil(textWidth) + 1, bounds.height()),
                          Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
        x += textWidth + (hasIcon ? iconSpacing : 0);
    }
    if (hasIcon && iconTrailing)
        drawIcon(x);
    painter->restore();
}

MacButtonStyle *MacPrimaryButtonStyle::apply(QAbstractButton *button, const QColor &tint, const QColor &foreground,
                                             int minHeight)
{
    return applyLook(button, Kind::primary, tint, foreground, minHeight);
}

MacButtonStyle *MacSoftButtonStyle::apply(QAbstractButton *button, const QColor &tint, int minHeight)
{
    return applyLook(button, Kind::soft, tint, tint, minHeight);
}

MacCheckBoxStyle *MacCheckBoxStyle::shared()
{
    static MacCheckBoxStyle *style = [] {
        auto *made = new MacCheckBoxStyle;
        made->setParent(QCoreApplication::instance());
        return made;
    }();
    return style;
}

void MacCheckBoxStyle::apply(QCheckBox *box)
{
    box->setStyle(shared());
}

void MacCheckBoxStyle::drawIndicator(QPainter *painter, const QStyleOptionButton &option, const QColor &ground)
{
    shared()->drawEdge(PE_IndicatorCheckBox, option, painter, ground, nullptr);
}

void MacCheckBoxStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                                     const QWidget *widget) const
{
    drawEdge(element, *option, painter, widget ? MacTheme::groundUnder(widget) : QColor(), widget);
}

void MacCheckBoxStyle::drawEdge(PrimitiveElement element, const QStyleOption &option, QPainter *painter,
                                const QColor &ground, const QWidget *widget) const
{
    QProxyStyle::drawPrimitive(element, &option, painter, widget);
    if (element != PE_IndicatorCheckBox && element != PE_IndicatorItemViewItemCheck)
        return;
    // The platform's edge is a shade of the window, lost on a dark one and faint on a light one (under 2:1 on a
    // sheet's grey): the box's edge is drawn again in a tone that stands 3:1 on the ground it sits on. A ticked box
    // in the light shows its tick, and keeps the platform's look.
    const bool dark = MacTheme::appearance() == MacTheme::Appearance::dark;
    if (!dark && (option.state & (QStyle::State_On | QStyle::State_NoChange)))
        return;
    const QColor fill = option.palette.color(QPalette::Base);
    const QColor edge = dark ? MacTheme::visibleMark(MacTheme::secondaryText())
                             : MacTheme::fieldEdge(ground.isValid() ? ground : option.palette.color(QPalette::Window),
                                                   fill);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(edge, 1));
    painter->drawRect(QRectF(option.rect).adjusted(0.5, 0.5, -0.5, -0.5));
    painter->restore();
}

QRect MacCheckBoxStyle::subElementRect(SubElement element, const QStyleOption *option, const QWidget *widget) const
{
    // The box and its text laid out inside the room the ring leaves (see giveRingRoom), so the ring marks them from
    // around, with a gap, rather than lying on the box.
    if (!qobject_cast<const QCheckBox *>(widget))
        return QProxyStyle::subElementRect(element, option, widget);
    // A press anywhere on it, the gap included, ticks the box.
    if (element == SE_CheckBoxClickRect)
        return option->rect;
    const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option);
    if (!button || (element != SE_CheckBoxIndicator && element != SE_CheckBoxContents))
        return QProxyStyle::subElementRect(element, option, widget);
    QStyleOptionButton inside(*button);
    inside.rect = option->rect.adjusted(ringRoomAcross, ringRoomAlong, -ringRoomAcross, -ringRoomAlong);
    return QProxyStyle::subElementRect(element, &inside, widget);
}

void MacCheckBoxStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                                   const QWidget *widget) const
{
    const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option);
    if (element != CE_CheckBox || !button || !qobject_cast<const QCheckBox *>(widget)) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    QStyleOptionButton inside(*button);
    inside.rect = option->rect.adjusted(ringRoomAcross, ringRoomAlong, -ringRoomAcross, -ringRoomAlong);
    QProxyStyle::drawControl(element, &inside, painter, widget);
}

QSize MacCheckBoxStyle::sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &contentsSize,
                                         const QWidget *widget) const
{
    const QSize size = QProxyStyle::sizeFromContents(type, option, contentsSize, widget);
    if (type != CT_CheckBox || !qobject_cast<const QCheckBox *>(widget))
        return size;
    return size + QSize(2 * ringRoomAcross, 2 * ringRoomAlong);
}

void paintButtonShadow(QPainter &painter, const QAbstractButton *button, const QPointF &at)
{
    if (const auto *shadow = dynamic_cast<const ButtonShadow *>(button->graphicsEffect()))
        shadow->paintUnder(painter, QRectF(at, button->size()));
}

} // namespace varnel
