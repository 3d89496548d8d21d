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

// The palette every screen draws with: text and backgrounds from one source, whatever the desktop's own.
QPalette palette();
// Makes it the application palette, so widgets that take their colours from it match the theme.
void applyPalette();

// From the theme's palette.
QColor windowBackground();
QColor panelBackground();
QColor surfaceStroke();
QColor primaryText();
QColor secondaryText();

// Fixed sRGB colours.
QColor elevatedBackground();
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

// `tone` darkened just enough for text to read (contrast 4.5:1) on every background of the theme.
QColor legibleText(const QColor &tone);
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
void setTextColor(QWidget *widget, const QColor &color);

// The process-wide "reduce motion" setting: with it on, scaling and entrance motion are skipped and their
// animations are not run. On when set here or when the desktop asks for less motion (see DesktopMotion); off
// by default. Screens read it each time they start an animation or draw a scale, so a change reaches the next.
bool reduceMotion();
void setReduceMotion(bool reduce);
// What the desktop asks for; kept up to date by DesktopMotion.
void setDesktopReducesMotion(bool reduce);

// A soft shadow under a rounded rectangle, painted in layers (cheap, no offscreen blur). `radius` is the blur
// extent, `offset` moves it.
void paintShadow(QPainter &painter, const QRectF &shape, qreal cornerRadius, const QColor &color, qreal radius,
                 QPointF offset);

} // namespace MacTheme

} // namespace varnel
