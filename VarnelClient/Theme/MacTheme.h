#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QPointF>
#include <QRectF>
#include <QString>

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
// Switches the appearance on the main thread: the application palette follows, and every widget's own colours
// taken from the theme are carried over to the new appearance and repainted, so nothing is rebuilt and nothing
// typed is lost.
void setAppearance(Appearance appearance);

// The palette every screen draws with: text and backgrounds from one source, whatever the desktop's own.
QPalette palette();
// Makes it the application palette, so widgets that take their colours from it match the theme.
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
// Where the keyboard is: the ring every control shares and a focused field's border.
QColor focusRing();
// A text colour picked from the theme while `from` was the appearance, as the same colour in the current one:
// the primary text and its dimmed forms, and the accents shaded for legibility. Any other colour is kept.
QColor followedText(const QColor &color, Appearance from);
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
QLabel *label(const QString &text, const QFont &font, const QColor &color, QWidget *parent = nullptr);
// In the dark appearance an opaque colour is lightened until it reads there; the widget remembers the colour it
// was given, so a change of appearance shows it anew.
void setTextColor(QWidget *widget, const QColor &color);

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
