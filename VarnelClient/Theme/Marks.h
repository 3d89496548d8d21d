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

// The edge of a field the user types in at rest, drawn over `ground` around its `fill` (both opaque): 3:1 with a
// margin against both.
QColor fieldEdge(const QColor &ground, const QColor &fill);

} // namespace MacTheme

// A focused field shows the ring every control shares, this wide, inside its edges where its edge at rest was: it
// covers what the field showed just inside that edge, so the focus shows as a change of 3:1 or more over two
// pixels and more, in either appearance.
inline constexpr int focusedFieldEdgeWidth = 3;

// The look of a field drawn with its own rounded edge (`type` is its class as a style sheet names it): the panel's
// fill, and an edge that stands out on the ground under the field and on that fill (see MacTheme::fieldEdge) at
// rest, the focus ring when focused, drawn again wherever the field is shown and on each change of appearance. Its
// text keeps `vertical` and `horizontal` pixels of padding inside its edge at rest.
void setRoundedFieldLook(QWidget *field, const QString &type, int radius, int vertical, int horizontal);

} // namespace varnel
