#pragma once

#include <QColor>
#include <QString>

class QWidget;

namespace varnel {

namespace MacTheme {

// How much of a pixel the thinnest line of a symbol covers at one device pixel per point, at least.
inline constexpr qreal symbolLineCoverage = 0.6;

// A line in `tone` over `ground` (opaque), as shadedMark shades a mark, where the line covers no more than
// `coverage` of a pixel: a line thinner than two pixels is eased into the ground on each side, and stands 3:1 only if
// its shade does at that coverage.
QColor shadedLine(const QColor &tone, const QColor &ground, qreal coverage);
// The same for an icon's lines on a control (see controlMark).
QColor controlLine(const QColor &tone, qreal coverage);

// The edge of a field the user types in, drawn over `ground` around its `fill` (both opaque): 3:1 with a margin
// against both, at rest and, in the focus colour, focused, where focus also shows as a change from the edge at
// rest. The light appearance's focused edge is the focus colour as it is.
QColor fieldEdge(const QColor &ground, const QColor &fill, bool focused);

} // namespace MacTheme

// The look of a field drawn with its own rounded edge (`type` is its class as a style sheet names it): the panel's
// fill, and an edge that stands out on the ground under the field and on that fill (see MacTheme::fieldEdge), at
// rest and focused, drawn again wherever the field is shown and on each change of appearance.
void setRoundedFieldLook(QWidget *field, const QString &type, int radius, const QString &padding);

} // namespace varnel
