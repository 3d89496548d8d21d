#include "Theme/MacTheme.h"

#include "Behaviour/Animation.h"
#include "Theme/ServiceText.h"

#include <QApplication>
#include <QFontDatabase>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>
#include <QPixmapCache>
#include <QPointer>
#include <qdrawutil.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <initializer_list>
#include <vector>

namespace varnel::MacTheme {

namespace {

std::atomic<bool> reduceMotionSetting { false };
std::atomic<bool> desktopReducesMotionSetting { false };
std::atomic<bool> instantMotionSetting { false };

// Animations live on the main thread only.
std::vector<QPointer<QAbstractAnimation>> &startedAnimations()
{
    static std::vector<QPointer<QAbstractAnimation>> started;
    return started;
}

bool isRunningToAnEnd(const QAbstractAnimation *animation)
{
    return animation && animation->state() == QAbstractAnimation::Running && animation->totalDuration() >= 0;
}

QColor rgb(double red, double green, double blue)
{
    return QColor::fromRgbF(float(red), float(green), float(blue));
}

bool containsAny(const QString &text, std::initializer_list<const char16_t *> keywords)
{
    return std::any_of(keywords.begin(), keywords.end(),
                       [&](const char16_t *keyword) { return text.contains(QStringView(keyword)); });
}

QStringList sansFamilies()
{
    // The CJK face carries matching Latin glyphs, so mixed lines keep one look.
    // The platform's own face last: the application's default font is this list's first.
    return MacTheme::chineseFamilies() + QStringList { QFontDatabase::systemFont(QFontDatabase::GeneralFont).family() };
}

} // namespace

namespace {

QPalette makePalette()
{
    // The light appearance the fixed colours were chosen for; a dark desktop must not swap the text alone.
    const QColor window = rgb(0.925, 0.925, 0.925);
    const QColor base = Qt::white;
    const QColor text = rgb(0.11, 0.11, 0.12);
    QPalette result(text, window, Qt::white, rgb(0.62, 0.62, 0.62), rgb(0.78, 0.78, 0.78), text, Qt::white, base, window);
    result.setColor(QPalette::Button, base);
    result.setColor(QPalette::ButtonText, text);
    result.setColor(QPalette::AlternateBase, rgb(0.96, 0.96, 0.96));
    result.setColor(QPalette::Highlight, actionBlue());
    result.setColor(QPalette::HighlightedText, Qt::white);
    result.setColor(QPalette::Link, actionBlue());
    result.setColor(QPalette::LinkVisited, primaryBlue());
    result.setColor(QPalette::ToolTipBase, base);
    result.setColor(QPalette::ToolTipText, text);
    result.setColor(QPalette::PlaceholderText, withOpacity(text, 0.5));
    for (const QPalette::ColorRole role : { QPalette::WindowText, QPalette::Text, QPalette::ButtonText })
        result.setColor(QPalette::Disabled, role, withOpacity(text, 0.4));
    return result;
}

} // namespace

QPalette palette()
{
    static const QPalette theme = makePalette();
    return theme;
}

void applyPalette()
{
    QApplication::setPalette(palette());
}

QColor windowBackground()
{
    return palette().color(QPalette::Window);
}

QColor panelBackground()
{
    return palette().color(QPalette::Base);
}

QColor surfaceStroke()
{
    return withOpacity(primaryText(), 0.08);
}

QColor primaryText()
{
    return palette().color(QPalette::WindowText);
}

QColor secondaryText()
{
    // Dimmed, but still 4.5:1 against every background of the theme (white, the elevated and the window grey).
    return withOpacity(primaryText(), 0.66);
}

QColor elevatedBackground()
{
    return rgb(0.97, 0.98, 0.99);
}

QColor primaryBlue()
{
    return rgb(0.12, 0.28, 0.52);
}

QColor actionBlue()
{
    return rgb(0.10, 0.36, 0.72);
}

QColor brandNavy()
{
    return rgb(0.03, 0.13, 0.27);
}

QColor brandGold()
{
    return rgb(0.93, 0.70, 0.27);
}

QColor brandIvory()
{
    return rgb(0.97, 0.95, 0.89);
}

QColor slate()
{
    return rgb(0.24, 0.30, 0.38);
}

QColor success()
{
    return rgb(0.12, 0.50, 0.32);
}

QColor warning()
{
    return rgb(0.76, 0.47, 0.10);
}

QColor danger()
{
    return rgb(0.72, 0.18, 0.18);
}

QColor withOpacity(const QColor &color, qreal opacity)
{
    QColor result = color;
    result.setAlphaF(float(std::clamp(color.alphaF() * opacity, 0.0, 1.0)));
    return result;
}

QColor mix(const QColor &from, const QColor &to, qreal t)
{
    const qreal u = std::clamp(t, 0.0, 1.0);
    const auto blend = [u](float a, float b) { return float(a + (b - a) * u); };
    return QColor::fromRgbF(blend(from.redF(), to.redF()), blend(from.greenF(), to.greenF()),
                            blend(from.blueF(), to.blueF()), blend(from.alphaF(), to.alphaF()));
}

qreal contrast(const QColor &first, const QColor &second)
{
    const auto luminance = [](const QColor &color) {
        const auto channel = [](qreal v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
    };
    const qreal a = luminance(first);
    const qreal b = luminance(second);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor legibleText(const QColor &tone)
{
    // The window grey is the darkest background text sits on.
    const QColor darkest = windowBackground();
    QColor shade = tone;
    for (int step = 1; step <= 20 && contrast(shade, darkest) < 4.5; ++step)
        shade = mix(tone, Qt::black, step * 0.05);
    return shade;
}

QColor statusColor(const QString &text)
{
    if (containsAny(text, { u"高", u"待", u"复核", u"补强" }))
        return warning();
    if (containsAny(text, { u"低", u"完成", u"启用", u"在线" }))
        return success();
    return actionBlue();
}

QFont font(TextStyle style)
{
    return font(style, style == TextStyle::headline ? QFont::DemiBold : QFont::Normal);
}

QFont font(TextStyle style, QFont::Weight weight)
{
    // One step above the desktop sizes at the small end, so Chinese stays legible without high-density screens.
    int size = 13;
    switch (style) {
    case TextStyle::caption: size = 11; break;
    case TextStyle::footnote: size = 12; break;
    case TextStyle::subheadline: size = 12; break;
    case TextStyle::callout: size = 13; break;
    case TextStyle::body: size = 13; break;
    case TextStyle::headline: size = 14; break;
    case TextStyle::title3: size = 16; break;
    case TextStyle::title2: size = 18; break;
    case TextStyle::title: size = 22; break;
    case TextStyle::largeTitle: size = 26; break;
    }
    return systemFont(size, weight);
}

QStringList chineseFamilies()
{
    return { QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Source Han Sans SC") };
}

QFont systemFont(int pixelSize, QFont::Weight weight)
{
    QFont result;
    result.setFamilies(sansFamilies());
    result.setStyleHint(QFont::SansSerif);
    result.setPixelSize(pixelSize);
    result.setWeight(weight);
    return result;
}

QFont serifFont(int pixelSize, QFont::Weight weight)
{
    QFont result;
    result.setFamilies({ QStringLiteral("Noto Serif CJK SC"), QStringLiteral("Source Han Serif SC"),
                         QStringLiteral("DejaVu Serif") });
    result.setStyleHint(QFont::Serif);
    result.setPixelSize(pixelSize);
    result.setWeight(weight);
    return result;
}

QLabel *label(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    auto *result = new QLabel(parent);
    result->setTextFormat(Qt::PlainText);
    result->setText(shownText(text));
    result->setFont(font);
    setTextColor(result, color);
    return result;
}

void setTextColor(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    palette.setColor(QPalette::ButtonText, color);
    widget->setPalette(palette);
}

bool reduceMotion()
{
    return reduceMotionSetting.load(std::memory_order_relaxed)
        || desktopReducesMotionSetting.load(std::memory_order_relaxed);
}

void setReduceMotion(bool reduce)
{
    reduceMotionSetting.store(reduce, std::memory_order_relaxed);
}

void setDesktopReducesMotion(bool reduce)
{
    desktopReducesMotionSetting.store(reduce, std::memory_order_relaxed);
}

void startAnimation(QAbstractAnimation *animation, QAbstractAnimation::DeletionPolicy policy)
{
    const bool instant = instantMotion();
    if (instant && animation->totalDuration() < 0)
        return;
    auto &started = startedAnimations();
    std::erase_if(started, [](const QPointer<QAbstractAnimation> &each) { return !isRunningToAnEnd(each); });
    started.emplace_back(animation);
    animation->start(policy);
    if (instant)
        animation->setCurrentTime(animation->totalDuration());
}

bool instantMotion()
{
    return instantMotionSetting.load(std::memory_order_relaxed);
}

void setInstantMotion(bool instant)
{
    instantMotionSetting.store(instant, std::memory_order_relaxed);
}

bool isAnimating()
{
    const auto &started = startedAnimations();
    return std::any_of(started.begin(), started.end(),
                       [](const QPointer<QAbstractAnimation> &each) { return isRunningToAnEnd(each); });
}

namespace {

struct ShadowImage
{
    QPixmap pixmap;
    QPointF origin;
    QPointF inset;
};

ShadowImage shadowImage(const QRectF &shape, qreal cornerRadius, const QColor &color, qreal radius, QPointF offset,
                        qreal ratio)
{
    // Equal layers growing outwards: their overlap falls off from the full alpha inside to nothing at `radius`.
    const int layers = std::clamp(int(std::ceil(radius)), 2, 24);
    const qreal layerAlpha = 1.0 - std::pow(1.0 - color.alphaF(), 1.0 / layers);
    const QRectF bounds = shape.translated(offset).adjusted(-radius, -radius, radius, radius);
    const QPointF origin(std::floor(bounds.left()), std::floor(bounds.top()));
    const QPointF inset = bounds.topLeft() - origin + QPointF(radius, radius);

    // Drawn once per size and look, then copied: a page repaints dozens of cards, each shadow a stack of layers.
    const QString key = QStringLiteral("varnel-shadow:%1:%2:%3:%4:%5:%6:%7:%8")
                            .arg(shape.width()).arg(shape.height()).arg(cornerRadius).arg(color.rgba())
                            .arg(radius).arg(inset.x()).arg(inset.y()).arg(ratio);
    QPixmap shadow;
    if (!QPixmapCache::find(key, &shadow)) {
        const QSizeF size(std::ceil(inset.x() + shape.width() + radius) + 1, std::ceil(inset.y() + shape.height() + radius) + 1);
        shadow = QPixmap((size * ratio).toSize());
        shadow.setDevicePixelRatio(ratio);
        shadow.fill(Qt::transparent);
        QPainter layered(&shadow);
        layered.setRenderHint(QPainter::Antialiasing);
        layered.setPen(Qt::NoPen);
        QColor layerColor = color;
        layerColor.setAlphaF(float(layerAlpha));
        layered.setBrush(layerColor);
        const QRectF base(inset, shape.size());
        for (int i = 0; i < layers; ++i) {
            const qreal spread = -radius * 0.4 + radius * 1.4 * (i + 1) / layers;
            const QRectF rect = base.adjusted(-spread, -spread, spread, spread);
            const qreal corner = std::max<qreal>(0, cornerRadius + spread);
            QPainterPath path;
            path.addRoundedRect(rect, corner, corner);
            layered.drawPath(path);
        }
        layered.end();
        QPixmapCache::insert(key, shadow);
    }
    return { shadow, origin, inset };
}

} // namespace

void paintShadow(QPainter &painter, const QRectF &shape, qreal cornerRadius, const QColor &color, qreal radius,
                 QPointF offset)
{
    if (color.alpha() == 0 || radius <= 0)
        return;
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // A large shape's shadow is a compact one's with its straight middle stretched: a card that grows as its list
    // is built changes size every frame, and a shadow drawn whole at each size would stall the window.
    const qreal reach = std::ceil(cornerRadius + radius) + 2;
    const QSizeF compact(std::min(shape.width(), 4 * reach), std::min(shape.height(), 4 * reach));
    if (compact == shape.size()) {
        const ShadowImage image = shadowImage(shape, cornerRadius, color, radius, offset, ratio);
        painter.drawPixmap(image.origin, image.pixmap);
        return;
    }
    const ShadowImage image = shadowImage(QRectF(shape.topLeft(), compact), cornerRadius, color, radius, offset, ratio);
    const QSizeF source = image.pixmap.deviceIndependentSize();
    const QSize target = (source + shape.size() - compact).toSize();
    const QMargins corners(int(std::ceil(image.inset.x() + cornerRadius)) + 1, int(std::ceil(image.inset.y() + cornerRadius)) + 1,
                           int(std::ceil(source.width() - image.inset.x() - compact.width() + cornerRadius)) + 1,
                           int(std::ceil(source.height() - image.inset.y() - compact.height() + cornerRadius)) + 1);
    qDrawBorderPixmap(&painter, QRect(image.origin.toPoint(), target), corners, image.pixmap);
}

} // namespace varnel::MacTheme
