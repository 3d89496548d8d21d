#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <functional>

class QLabel;
class QPainter;
class QWidget;

namespace varnel {

// The client's colours, text styles and motion setting. Every screen draws with these.
namespace MacTheme {

// Light or dark: what the backgrounds and the text follow. Light unless the desktop asks for dark (see
// DesktopSettings); the accent and brand colours are the same in both.
enum class Appearance { light, dark };
Appearance appearance();
// Switches the appearance on the main thread: the application palette follows, whatever follows the appearance
// (see `follow`) is applied again, and every widget is repainted, so nothing is rebuilt and nothing typed is lost.
void setAppearance(Appearance appearance);

// The palette every screen draws with: text and backgrounds from one source, whatever the desktop's own.
QPalette palette();
// Makes it the application palette, so widgets that take their colours from it match the theme, and the theme's
// PlatformStyle the application's style.
void applyPalette();

// From the theme's palette, so they follow the appearance.
QColor windowBackground();
QColor panelBackground();
// The page behind cards: near white in the light appearance, a raised dark tone in the dark one, so that the
// text above it reads in both.
QColor elevatedBackground();
QColor surfaceStroke();
QColor primaryText();
QColor secondaryText();

// Fixed sRGB colours.
QColor primaryBlue();
QColor actionBlue();
QColor brandNavy();
QColor brandGold();
QColor brandIvory();
QColor slate();
QColor success();
QColor warning();
QColor danger();

// The colour at `opacity` times its own alpha.
QColor withOpacity(const QColor &color, qreal opacity);
// Linear blend from `from` (t = 0) to `to` (t = 1), alpha included.
QColor mix(const QColor &from, const QColor &to, qreal t);

// `tone` shaded just enough for text to read (contrast 4.5:1) on every background of the theme: darkened in the
// light appearance, lightened in the dark one.
QColor legibleText(const QColor &tone);
// A mark the user must see drawn in `tone` (a control's edge, the focus, an icon that carries meaning): as given in
// the light appearance; in the dark one, a tone that does not stand 3:1 on every background of the theme is
// lightened until it does, and is then opaque.
QColor visibleMark(const QColor &tone);
// A mark in `tone` where it is drawn over `ground` (opaque): visibleMark's, and in the dark appearance lightened
// further until it stands 3:1 on that ground too, a translucent one as its composite there.
QColor shadedMark(const QColor &tone, const QColor &ground);
// An icon drawn on a control in `tone`: as visibleMark, and in the dark appearance standing 3:1 on the face of the
// platform's raised buttons too, lit as the platform lights it.
QColor controlMark(const QColor &tone);
// Where the keyboard is: the ring every control shares, a focused field's edge too. In the dark appearance it stands
// 3:1 on the face of the platform's raised buttons as well as on every background (see controlMark).
QColor focusRing();
// `text` laid over `ground` (opaque): what the eye sees of a translucent colour there.
QColor over(const QColor &text, const QColor &ground);

// A colour by its role, asked for again in each appearance. A plain colour names its role too: the theme's text
// (the primary text and its dimmed forms, at their opacity) follows the appearance; any other colour is fixed.
class ThemeColor
{
public:
    ThemeColor(const QColor &color);
    ThemeColor(Qt::GlobalColor color);
    ThemeColor(QColor (*role)());
    ThemeColor(std::function<QColor()> role);

    // The colour in the current appearance.
    QColor operator()() const { return m_role(); }

private:
    std::function<QColor()> m_role;
};
// `tone` as legibleText shades it in each appearance.
ThemeColor legible(const ThemeColor &tone);
// `tone` as visibleMark draws it in each appearance.
ThemeColor mark(const ThemeColor &tone);

// Runs `apply` now and again after each change of appearance, for as long as `widget` lives: how whatever the
// widget shows in theme colours (its palette, style sheet, pictures) is drawn again from their roles. A later call
// with the same `aspect` replaces the earlier one.
void follow(QWidget *widget, const char *aspect, std::function<void()> apply);
// As `follow`, for what is shaded against the ground under the widget: applied once the grounds are drawn, and
// again wherever the widget is shown, as its ground may differ there.
void followGround(QWidget *widget, const char *aspect, std::function<void()> apply);
// A style sheet written from roles: `sheet` is asked for again on each change of appearance.
void setThemedStyleSheet(QWidget *widget, std::function<QString()> sheet);
// The widget's background (its palette's window colour) from a role.
void setBackground(QWidget *widget, const ThemeColor &color);
// A widget that paints its own ground says so: `paints` is what it lays over the ground `under` it. Text in a
// translucent colour is shaded against the ground it actually sits on.
void setGround(QWidget *widget, std::function<QColor(const QColor &under)> paints);
// The opaque ground under the widget: the window's background with every ground painted above it laid over.
QColor groundUnder(const QWidget *widget);
// How strongly a light fixed colour (the brand ivory) is laid over a background that text sits on: `amount` in the
// light appearance; a faint tint in the dark one, where a stronger wash would lift the ground under the light text.
qreal lightWash(qreal amount);
// The raised page washed with the brand's ivory, the ground of the professional pages and sheets.
QColor ivoryPage();
// WCAG contrast ratio of two opaque colours (1 to 21).
qreal contrast(const QColor &first, const QColor &second);

// Tone of a status text by keyword: warning before success, else actionBlue.
QColor statusColor(const QString &text);

enum class TextStyle { caption, footnote, subheadline, callout, body, headline, title3, title2, title, largeTitle };

// The system text styles in pixels (one point of the layout is one pixel here). Headline defaults to semibold.
QFont font(TextStyle style);
QFont font(TextStyle style, QFont::Weight weight);
QFont systemFont(int pixelSize, QFont::Weight weight = QFont::Normal);
// The faces that write Chinese in its simplified forms, best first.
QStringList chineseFamilies();
QFont serifFont(int pixelSize, QFont::Weight weight = QFont::Normal);

// A plain-text label (never markup) in the given font and colour.
QLabel *label(const QString &text, const QFont &font, const ThemeColor &color, QWidget *parent = nullptr);
// The widget's text colour from a role, shown anew on each change of appearance. In the dark appearance a fixed
// colour is shaded until it reads: an opaque one on every ground of the theme and on the ground the widget sits
// on, a translucent one as its composite over that ground.
void setTextColor(QWidget *widget, const ThemeColor &color);
// The colour setTextColor shows for `color` on `ground` in the current appearance.
QColor shadedText(const QColor &color, const QColor &ground);

// The process-wide "reduce motion" setting: with it on, scaling and entrance motion are skipped and their
// animations are not run. On when set here or when the desktop asks for less motion (see DesktopSettings); off
// by default. Screens read it each time they start an animation or draw a scale, so a change reaches the next.
bool reduceMotion();
void setReduceMotion(bool reduce);
// What the desktop asks for; kept up to date by DesktopSettings.
void setDesktopReducesMotion(bool reduce);

// A soft shadow under a rounded rectangle, painted in layers (cheap, no offscreen blur). `radius` is the blur
// extent, `offset` moves it.
void paintShadow(QPainter &painter, const QRectF &shape, qreal cornerRadius, const QColor &color, qreal radius,
                 QPointF offset);

} // namespace MacTheme

} // namespace varnel
