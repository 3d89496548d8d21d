#pragma once

#include "Theme/MacTheme.h"

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>

class QLabel;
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
// As paint, in a colour on its way from one to another (a frame of an eased change): not kept, as such a colour is
// hardly ever asked for again, and each frame's picture kept would crowd what stays out of the shared cache.
void paintPassing(QPainter &painter, const QRectF &rect, const QString &name, const QColor &color,
                  Weight weight = Weight::regular);
// A scalable icon in the colour's role, asked for as it is drawn, standing out on the control it is drawn on (see
// controlMark); its disabled mode is drawn fainter.
QIcon icon(const QString &name, const MacTheme::ThemeColor &color, Weight weight = Weight::regular);
// The label's picture: the symbol in the colour's role as a mark on the ground under the label (see shadedMark),
// drawn again from its name and role on each change of appearance.
void setPicture(QLabel *label, const QString &name, int size, const MacTheme::ThemeColor &color,
                Weight weight = Weight::regular);
// Takes the label's picture away, and keeps it away over a change of appearance.
void clearPicture(QLabel *label);

} // namespace SymbolIcon

} // namespace varnel
