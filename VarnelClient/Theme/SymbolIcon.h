#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>

class QPainter;
class QRectF;

namespace varnel {

// Symbol names (as the screens call them, e.g. "arrow.clockwise", "person.crop.circle.badge.exclamationmark") to
// monochrome line icons drawn here, so every symbol looks alike on every platform. An unknown name draws a
// neutral dashed square.
namespace SymbolIcon {

enum class Weight { regular, semibold };

bool contains(const QString &name);
QStringList names();

// `size` is the logical edge in pixels; the pixmap carries `devicePixelRatio`.
QPixmap pixmap(const QString &name, int size, const QColor &color, qreal devicePixelRatio = 1.0,
               Weight weight = Weight::regular);
// Draws the symbol centred in `rect` (square, fitted to the smaller side).
void paint(QPainter &painter, const QRectF &rect, const QString &name, const QColor &color,
           Weight weight = Weight::regular);
// A scalable icon; its disabled mode is drawn fainter.
QIcon icon(const QString &name, const QColor &color, Weight weight = Weight::regular);

} // namespace SymbolIcon

} // namespace varnel
