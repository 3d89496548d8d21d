#include "Theme/MacTheme.h"

#include "Behaviour/Animation.h"
#include "Theme/FollowingWidgets.h"
#include "Theme/Marks.h"
#include "Theme/PlatformStyle.h"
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
#include <map>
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

std::atomic<Appearance> appearanceSetting { Appearance::light };

class ThemeBinding;
std::map<quint64, ThemeBinding *> &bindings();

// What a widget shows in theme colours, drawn again from their roles on each change of appearance, and the ground
// the widget paints, if it paints one. A child of the widget, so it goes with it.
class ThemeBinding : public QObject
{
public:
    explicit ThemeBinding(QWidget *widget) : QObject(widget), m_widget(widget) { }
    ~ThemeBinding() override
    {
        if (m_listed)
            bindings().erase(m_listed);
    }
    ThemeBinding(const ThemeBinding &) = delete;
    ThemeBinding &operator=(const ThemeBinding &) = delete;

    static ThemeBinding *of(const QWidget *widget)
    {
        return static_cast<ThemeBinding *>(widget->property(bindingProperty).value<QObject *>());
    }

    static ThemeBinding *made(QWidget *widget);

    void set(const char *aspect, std::function<void()> apply, int stage)
    {
        auto found = std::find_if(m_aspects.begin(), m_aspects.end(),
                                  [&](const Aspect &each) { return each.name == aspect; });
        if (m_aspects.empty()) {
            static quint64 bound = 0;
            m_listed = ++bound;
            bindings().emplace(m_listed, this);
        }
        if (found == m_aspects.end())
            found = m_aspects.insert(m_aspects.end(), Aspect { QByteArray(aspect), stage, {} });
        found->stage = stage;
        found->apply = std::move(apply);
        found->apply();
    }

    void set(const char *aspect, std::function<void()> apply)
    {
        set(aspect, std::move(apply), stageOf(aspect));
    }

    // In three stages over every widget: style sheets (setting one polishes the palette the others then colour),
    // then grounds and pictures, then text, shaded against the grounds as they now are.
    static constexpr int stages = 3;
    static constexpr int textStage = 2;

    void apply(int stage)
    {
        for (const Aspect &each : m_aspects) {
            if (each.stage == stage)
                each.apply();
        }
    }

    void apply()
    {
        for (int stage = 0; stage < stages; ++stage)
            apply(stage);
    }

    // Text shaded against the ground under it is shaded again where it is shown, as its ground may differ there.
    void followGround()
    {
        if (!m_followsGround)
            m_widget->installEventFilter(this);
        m_followsGround = true;
    }

    std::function<QColor(const QColor &)> ground;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Show || event->type() == QEvent::ParentChange)
            apply(textStage);
        return false;
    }

private:
    static constexpr char bindingProperty[] = "varnelThemeBinding";

    static int stageOf(const QByteArray &aspect)
    {
        return aspect == "styleSheet" ? 0 : aspect == "text" ? textStage : 1;
    }

    struct Aspect
    {
        QByteArray name;
        int stage;
        std::function<void()> apply;
    };

    QWidget *m_widget;
    std::vector<Aspect> m_aspects;
    bool m_followsGround = false;
    // Its place in bindings(), 0 while it binds nothing.
    quint64 m_listed = 0;
};

// Every widget that follows the appearance, in the order they were first bound.
std::map<quint64, ThemeBinding *> &bindings()
{
    // Each binding leaves as its widget goes: a weak pointer kept here for every widget ever bound would leave a
    // small block where each row of a long list was, keeping the heap's pages from going back once the list has
    // gone. Never destroyed: a window may outlive the statics.
    static auto *const all = new std::map<quint64, ThemeBinding *>;
    return *all;
}

ThemeBinding *ThemeBinding::made(QWidget *widget)
{
    if (ThemeBinding *existing = of(widget))
        return existing;
    auto *binding = new ThemeBinding(widget);
    widget->setProperty(bindingProperty, QVariant::fromValue<QObject *>(binding));
    return binding;
}

// The colours that change with the appearance; everything else in the theme is fixed.
struct Grounds
{
    QColor window;
    QColor base;
    QColor elevated;
    QColor alternate;
    QColor text;
};

Grounds groundsOf(Appearance appearance)
{
    if (appearance == Appearance::dark)
        return { rgb(0.196, 0.196, 0.196), rgb(0.118, 0.118, 0.12), rgb(0.145, 0.15, 0.16), rgb(0.16, 0.16, 0.165),
                 rgb(0.90, 0.90, 0.91) };
    // The light appearance the fixed colours were chosen for.
    return { rgb(0.925, 0.925, 0.925), Qt::white, rgb(0.97, 0.98, 0.99), rgb(0.96, 0.96, 0.96), rgb(0.11, 0.11, 0.12) };
}

// Every background of `appearance` that text in `tone` sits on: the window, the panel, the raised page, a card's
// panel under its white wash, and the faint wash of the tone itself that pills and notices lay under their text.
std::vector<QColor> textGrounds(Appearance appearance, const QColor &tone)
{
    const Grounds grounds = groundsOf(appearance);
    const QColor card = mix(grounds.base, Qt::white, 0.12);
    return { grounds.window, grounds.base, grounds.elevated, card, mix(grounds.window, tone, 0.12), mix(card, tone, 0.12) };
}

QColor legibleTextIn(const QColor &tone, Appearance appearance)
{
    // Darkened towards black on light backgrounds, lightened towards white on dark ones.
    const QColor towards = appearance == Appearance::dark ? QColor(Qt::white) : QColor(Qt::black);
    const std::vector<QColor> grounds = textGrounds(appearance, QColor(tone.rgb()));
    const auto reads = [&](const QColor &shade) {
        return std::all_of(grounds.begin(), grounds.end(),
                           [&](const QColor &ground) { return contrast(shade, ground) >= 4.5; });
    };
    QColor shade = tone;
    for (int step = 1; step <= 20 && !reads(shade); ++step)
        shade = mix(tone, towards, step * 0.05);
    return shade;
}

// What a mark is shaded to in the dark appearance: 3:1 with a margin, so that its edges, eased into the ground as
// they are drawn, and a ground a little off the one it was shaded for still leave it standing 3:1.
constexpr qreal markContrast = 3.4;

QColor visibleMarkIn(const QColor &tone, Appearance appearance, std::initializer_list<QColor> moreGrounds = {},
                     qreal coverage = 1.0)
{
    if (appearance != Appearance::dark)
        return tone;
    std::vector<QColor> grounds = textGrounds(appearance, QColor(tone.rgb()));
    grounds.insert(grounds.end(), moreGrounds.begin(), moreGrounds.end());
    const auto shows = [&](const QColor &shade) {
        return std::all_of(grounds.begin(), grounds.end(), [&](const QColor &ground) {
            return contrast(mix(ground, QColor(shade.rgb()), shade.alphaF() * coverage), ground) >= markContrast;
        });
    };
    if (shows(tone))
        return tone;
    const QColor opaque(tone.rgb());
    QColor shade = opaque;
    for (int step = 1; step <= 20 && !shows(shade); ++step)
        shade = mix(opaque, Qt::white, step * 0.05);
    return shade;
}

QPalette makePalette(Appearance appearance)
{
    const Grounds grounds = groundsOf(appearance);
    const bool dark = appearance == Appearance::dark;
    const QColor &text = grounds.text;
    const QColor bevelLight = dark ? rgb(0.32, 0.32, 0.32) : QColor(Qt::white);
    const QColor bevelDark = dark ? rgb(0.06, 0.06, 0.06) : rgb(0.62, 0.62, 0.62);
    const QColor mid = dark ? rgb(0.24, 0.24, 0.24) : rgb(0.78, 0.78, 0.78);
    QPalette result(text, grounds.window, bevelLight, bevelDark, mid, text, Qt::white, grounds.base, grounds.window);
    // The platform's own buttons and pickers: white in the light appearance; raised from the window in the dark one,
    // where the panel's near black would sink them below the page.
    result.setColor(QPalette::Button, dark ? rgb(0.30, 0.30, 0.31) : grounds.base);
    result.setColor(QPalette::ButtonText, text);
    result.setColor(QPalette::AlternateBase, grounds.alternate);
    result.setColor(QPalette::Highlight, actionBlue());
    result.setColor(QPalette::HighlightedText, Qt::white);
    result.setColor(QPalette::Link, legibleTextIn(actionBlue(), appearance));
    result.setColor(QPalette::LinkVisited, legibleTextIn(primaryBlue(), appearance));
    result.setColor(QPalette::ToolTipBase, grounds.base);
    result.setColor(QPalette::ToolTipText, text);
    result.setColor(QPalette::PlaceholderText, withOpacity(text, 0.5));
    for (const QPalette::ColorRole role : { QPalette::WindowText, QPalette::Text, QPalette::ButtonText })
        result.setColor(QPalette::Disabled, role, withOpacity(text, 0.4));
    return result;
}

// A wash of a light tone behind text: faint in the dark appearance, where a light wash would take the text's place.
qreal lightWashIn(qreal amount, Appearance appearance)
{
    return appearance == Appearance::dark ? amount * 0.06 : amount;
}

// The raised page with the brand's ivory washed over it, as the professional pages and sheets lie on.
QColor ivoryPageIn(Appearance appearance)
{
    return mix(groundsOf(appearance).elevated, brandIvory(), lightWashIn(0.52, appearance));
}

} // namespace

Appearance appearance()
{
    return appearanceSetting.load(std::memory_order_relaxed);
}

void setAppearance(Appearance next)
{
    const Appearance previous = appearanceSetting.exchange(next, std::memory_order_relaxed);
    if (previous == next)
        return;
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    applyPalette();
    // Qt hands some widgets (a sheet open in a window of its own) the new palette in posted events: taken now, so
    // what follows the appearance finds the grounds as they now are, not as they were.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::ApplicationPaletteChange);
    // What applying binds anew (a row built again) is drawn in the new appearance already.
    std::vector<QPointer<ThemeBinding>> before;
    before.reserve(bindings().size());
    for (const auto &[order, binding] : bindings())
        before.emplace_back(binding);
    for (int stage = 0; stage < ThemeBinding::stages; ++stage) {
        for (const QPointer<ThemeBinding> &binding : before) {
            if (binding)
                binding->apply(stage);
        }
    }
    for (QWidget *widget : QApplication::allWidgets())
        widget->update();
}

QPalette palette()
{
    static const QPalette light = makePalette(Appearance::light);
    static const QPalette dark = makePalette(Appearance::dark);
    return appearance() == Appearance::dark ? dark : light;
}

void applyPalette()
{
    // The style first: taking a style resets the application's palette.
    PlatformStyle::install();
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

QColor ivoryPage()
{
    return ivoryPageIn(appearance());
}

QColor elevatedBackground()
{
    return groundsOf(appearance()).elevated;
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
    // Dimmed, but still 4.5:1 against every background of the theme (in the light appearance white, the elevated
    // and the window grey; in the dark one the panel, the raised page and the window).
    return withOpacity(primaryText(), 0.66);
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
    return legibleTextIn(tone, appearance());
}

QColor visibleMark(const QColor &tone)
{
    return visibleMarkIn(tone, appearance());
}

QColor shadedMark(const QColor &tone, const QColor &ground)
{
    return shadedLine(tone, ground, 1.0);
}

QColor shadedLine(const QColor &tone, const QColor &ground, qreal coverage)
{
    const Appearance now = appearance();
    const QColor mark = visibleMarkIn(tone, now, {}, coverage);
    // What a pixel of the thinnest line shows: the shade eased into the ground.
    const auto stands = [&](const QColor &shade) {
        return contrast(mix(ground, QColor(shade.rgb()), shade.alphaF() * coverage), ground) >= markContrast;
    };
    if (now != Appearance::dark || stands(mark))
        return mark;
    // A light ground in the dark appearance (a fixed ivory tile): the mark is shaded from its own tone, darkened,
    // as the light appearance draws it there.
    const bool lightGround = contrast(ground, Qt::black) > contrast(ground, Qt::white);
    const QColor seen = over(lightGround ? tone : mark, ground);
    if (lightGround && stands(tone))
        return tone;
    QColor shade = seen;
    for (int step = 1; step <= 20 && !stands(shade); ++step)
        shade = mix(seen, lightGround ? Qt::black : Qt::white, step * 0.05);
    return shade;
}

QColor controlMark(const QColor &tone)
{
    return controlLine(tone, 1.0);
}

QColor controlLine(const QColor &tone, qreal coverage)
{
    // The platform lights its button's face from the palette's button tone, brightest at its top.
    const QColor face = palette().color(QPalette::Button);
    return visibleMarkIn(tone, appearance(), { face, face.lighter(150) }, coverage);
}

namespace {

// `from` taken towards `towards` until it stands `ratio` apart from each of `others`.
QColor apartFrom(const QColor &from, const QColor &towards, std::initializer_list<QColor> others, qreal ratio)
{
    const auto apart = [&](const QColor &shade) {
        return std::all_of(others.begin(), others.end(), [&](const QColor &other) { return contrast(shade, other) >= ratio; });
    };
    QColor shade = from;
    for (int step = 1; step <= 20 && !apart(shade); ++step)
        shade = mix(from, towards, step * 0.05);
    return shade;
}

} // namespace

QColor fieldEdge(const QColor &ground, const QColor &fill)
{
    // A grey of the theme's text: lit on dark grounds, deepened on light ones, until the field's outline stands out
    // both from what it sits on and from what it holds.
    const QColor towards = appearance() == Appearance::dark ? QColor(Qt::white) : QColor(Qt::black);
    return apartFrom(over(withOpacity(primaryText(), 0.16), ground), towards, { ground, fill }, markContrast);
}

QColor focusRing()
{
    // Around a platform button the ring lies on the button's raised face as much as on the ground: in the dark it
    // is shaded to stand on both.
    return controlMark(withOpacity(actionBlue(), 0.85));
}

QColor over(const QColor &text, const QColor &ground)
{
    const qreal a = text.alphaF();
    return QColor::fromRgbF(float(text.redF() * a + ground.redF() * (1 - a)),
                            float(text.greenF() * a + ground.greenF() * (1 - a)),
                            float(text.blueF() * a + ground.blueF() * (1 - a)));
}

ThemeColor::ThemeColor(const QColor &color)
{
    // The theme's text at any opacity is that role; every other colour is fixed.
    if (color.rgb() == primaryText().rgb()) {
        const qreal opacity = color.alphaF();
        m_role = [opacity] { return withOpacity(primaryText(), opacity); };
    } else {
        m_role = [color] { return color; };
    }
}

ThemeColor::ThemeColor(Qt::GlobalColor color) : m_role([color] { return QColor(color); }) { }

ThemeColor::ThemeColor(QColor (*role)()) : m_role(role) { }

ThemeColor::ThemeColor(std::function<QColor()> role) : m_role(std::move(role)) { }

ThemeColor legible(const ThemeColor &tone)
{
    return ThemeColor(std::function<QColor()>([tone] { return legibleText(tone()); }));
}

ThemeColor mark(const ThemeColor &tone)
{
    return ThemeColor(std::function<QColor()>([tone] { return visibleMark(tone()); }));
}

void follow(QWidget *widget, const char *aspect, std::function<void()> apply)
{
    ThemeBinding::made(widget)->set(aspect, std::move(apply));
}

void followGround(QWidget *widget, const char *aspect, std::function<void()> apply)
{
    ThemeBinding *binding = ThemeBinding::made(widget);
    binding->followGround();
    binding->set(aspect, std::move(apply), ThemeBinding::textStage);
}

std::size_t followingWidgetCount()
{
    return bindings().size();
}

void setThemedStyleSheet(QWidget *widget, std::function<QString()> sheet)
{
    // A style sheet fixes the palette of the widget and everything in it when it polishes them: taken away, it
    // gives them back the palette they had, which follows the application's again, and is then polished anew.
    follow(widget, "styleSheet", [widget, sheet = std::move(sheet)] {
        if (!widget->styleSheet().isEmpty())
            widget->setStyleSheet(QString());
        widget->setStyleSheet(sheet());
    });
}

void setBackground(QWidget *widget, const ThemeColor &color)
{
    follow(widget, "background", [widget, color] {
        QPalette colors = widget->palette();
        colors.setColor(QPalette::Window, color());
        widget->setPalette(colors);
    });
}

void setGround(QWidget *widget, std::function<QColor(const QColor &under)> paints)
{
    ThemeBinding::made(widget)->ground = std::move(paints);
}

QColor groundUnder(const QWidget *widget)
{
    std::vector<const QWidget *> chain;
    for (const QWidget *each = widget; each; each = each->isWindow() ? nullptr : each->parentWidget())
        chain.push_back(each);
    // A window without a background of its own shows the application's, which it may not have taken yet in the
    // middle of a change.
    const QPalette &window = chain.back()->palette();
    QColor ground = window.isBrushSet(QPalette::Active, QPalette::Window) ? window.color(QPalette::Window)
                                                                           : windowBackground();
    ground = QColor(ground.rgb());
    for (auto each = chain.rbegin(); each != chain.rend(); ++each) {
        const ThemeBinding *binding = ThemeBinding::of(*each);
        if (binding && binding->ground)
            ground = over(binding->ground(ground), ground);
        else if ((*each)->autoFillBackground() && !(*each)->isWindow())
            ground = over((*each)->palette().color(QPalette::Window), ground);
    }
    return ground;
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

QLabel *label(const QString &text, const QFont &font, const ThemeColor &color, QWidget *parent)
{
    auto *result = new QLabel(parent);
    result->setTextFormat(Qt::PlainText);
    result->setText(shownText(text));
    result->setFont(font);
    setTextColor(result, color);
    return result;
}

qreal lightWash(qreal amount)
{
    return lightWashIn(amount, appearance());
}

QColor shadedText(const QColor &color, const QColor &ground)
{
    // The fixed colours were chosen for the light appearance; on dark grounds their text is lightened to read. The
    // theme's own text reads as it is.
    if (appearance() != Appearance::dark || color.rgb() == primaryText().rgb())
        return color;
    // An opaque colour reads on every ground of the theme, and on the ground it sits on should that be another (a
    // panel's own wash); a translucent one reads as what it makes of its ground.
    const QColor seen = color.alpha() == 255 ? legibleText(color) : over(color, ground);
    QColor shade = seen;
    for (int step = 1; step <= 20 && contrast(shade, ground) < 4.5; ++step)
        shade = mix(seen, Qt::white, step * 0.05);
    return shade;
}

void setTextColor(QWidget *widget, const ThemeColor &color)
{
    follow(widget, "text", [widget, color] {
        const QColor given = color();
        const bool shaded = appearance() == Appearance::dark && given.rgb() != primaryText().rgb();
        if (shaded)
            ThemeBinding::of(widget)->followGround();
        const QColor shown = shaded ? shadedText(given, groundUnder(widget)) : given;
        QPalette palette = widget->palette();
        palette.setColor(QPalette::WindowText, shown);
        palette.setColor(QPalette::Text, shown);
        palette.setColor(QPalette::ButtonText, shown);
        widget->setPalette(palette);
    });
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

bool isAnimatingWithin(const QObject *root, const QAbstractAnimation *besides)
{
    const auto &started = startedAnimations();
    return std::any_of(started.begin(), started.end(), [root, besides](const QPointer<QAbstractAnimation> &each) {
        if (each == besides || !isRunningToAnEnd(each))
            return false;
        for (const QObject *owner = each->parent(); owner; owner = owner->parent()) {
            if (owner == root)
                return true;
        }
        return false;
    });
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
