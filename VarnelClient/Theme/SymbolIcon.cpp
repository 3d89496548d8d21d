/*
 * Draws named symbols as vector paths and delivers them as tinted pixmaps, painted pictures, icons
 * or label pictures. A name is looked up in a table of drawing functions built on first use;
 * render runs the function through a Canvas on a transparent image scaled to a 24 by 24 grid, and
 * tinted then replaces the black with the wanted colour. A pixmap cache stands in front of that
 * for paint, the icon engine and setPicture, while paintPassing renders anew. Icons and label
 * pictures keep a colour function rather than a colour, and ask it when they draw.
 */
#include "Theme/SymbolIcon.h"

#include "Theme/MacTheme.h"
#include "Theme/Marks.h"

#include <QHash>
#include <QIconEngine>
#include <QImage>
#include <QLabel>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPixmapCache>

#include <algorithm>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <numbers>

namespace varnel::SymbolIcon {

namespace {

// Every glyph is drawn in black on a 24 x 24 grid; the result is tinted afterwards, so overlapping strokes never
// darken and knock-outs (badges, filled symbols) stay transparent.
class Canvas
{
public:
    // Holds the painter by reference, so a canvas must not outlive it; the line width is in grid
    // units, not pixels.
    Canvas(QPainter &painter, qreal lineWidth) : m_painter(painter), m_lineWidth(lineWidth) { }

    qreal lineWidth() const { return m_lineWidth; }

    // Widths are given as a factor of the canvas line, so a finer detail stays in proportion when
    // render picks a heavier line: 0.8 gives 1.28 units on a 1.6 line and 1.6 units on a 2.0 line.
    QPen pen(qreal widthFactor = 1.0) const
    {
        return QPen(Qt::black, m_lineWidth * widthFactor, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    }

    void stroke(const QPainterPath &path, qreal widthFactor = 1.0) { m_painter.strokePath(path, pen(widthFactor)); }
    void fill(const QPainterPath &path) { m_painter.fillPath(path, Qt::black); }

    // Dash and gap are in grid units, but a pen's pattern counts in pen widths, hence the
    // division: a dash of 1.4 on a 1.6 line becomes 0.875. The round caps add half a line width to
    // both ends of a dash, so the gap seen is one line width shorter than the gap given.
    void dashed(const QPainterPath &path, qreal dash, qreal gap)
    {
        QPen dashedPen = pen();
        dashedPen.setDashPattern({ dash / m_lineWidth, gap / m_lineWidth });
        m_painter.strokePath(path, dashedPen);
    }

    // Clears the path's area, and a band of `margin` around it.
    void clear(const QPainterPath &path, qreal margin = 0)
    {
        m_painter.save();
        // In this mode the covered pixels become transparent and the black is ignored; save and
        // restore keep the mode from reaching later strokes.
        m_painter.setCompositionMode(QPainter::CompositionMode_Clear);
        m_painter.fillPath(path, Qt::black);
        // The pen straddles the edge, so only half its width falls outside the path: a margin of
        // 1.6 needs a pen of 3.2.
        if (margin > 0)
            m_painter.strokePath(path, QPen(Qt::black, 2 * margin, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        m_painter.restore();
    }

    // Cuts a line out of what is already drawn, so it has to come after the fill it cuts into.
    void clearStroke(const QPainterPath &path, qreal widthFactor = 1.0)
    {
        m_painter.save();
        m_painter.setCompositionMode(QPainter::CompositionMode_Clear);
        m_painter.strokePath(path, pen(widthFactor));
        m_painter.restore();
    }

    // Draws `draw` scaled about `center`, keeping the visual line width.
    void scaled(QPointF center, qreal factor, const std::function<void(Canvas &)> &draw)
    {
        m_painter.save();
        // Moves the centre to the origin, scales, and moves it back, so that point stays where it
        // is and the others close in on it.
        m_painter.translate(center);
        m_painter.scale(factor, factor);
        m_painter.translate(-center);
        // The painter's scale shrinks the pen too, and dividing first cancels that: at a factor of
        // 0.5 a 1.6 line is set to 3.2 and comes out as 1.6 again.
        Canvas inner(m_painter, m_lineWidth / factor);
        draw(inner);
        m_painter.restore();
    }

private:
    QPainter &m_painter;
    qreal m_lineWidth;
};

QPainterPath line(qreal x1, qreal y1, qreal x2, qreal y2)
{
    QPainterPath path;
    path.moveTo(x1, y1);
    path.lineTo(x2, y2);
    return path;
}

// Closing joins the last point to the first with a proper corner there, instead of two separate
// line ends. An empty list gives an empty path.
QPainterPath polyline(std::initializer_list<QPointF> points, bool closed = false)
{
    QPainterPath path;
    bool first = true;
    for (const QPointF &point : points) {
        if (first)
            path.moveTo(point);
        else
            path.lineTo(point);
        first = false;
    }
    if (closed)
        path.closeSubpath();
    return path;
}

// A closed polygon whose corners are rounded by `radius`.
QPainterPath roundedPolygon(std::initializer_list<QPointF> pointList, qreal radius)
{
    const std::vector<QPointF> points(pointList);
    const auto n = points.size();
    QPainterPath path;
    const auto toward = [](QPointF from, QPointF to, qreal distance) {
        const QPointF delta = to - from;
        const qreal length = std::hypot(delta.x(), delta.y());
        // Capped at half the edge, so the cuts at both ends of a short edge never overlap: the
        // folder has an edge 3.2 long with a radius of 1.8, and each end is cut by 1.6. For two
        // equal points the corner itself is returned, which avoids dividing by zero.
        return length <= 0 ? from : from + delta * (std::min(distance, length / 2) / length);
    };
    for (std::size_t i = 0; i < n; ++i) {
        // Adding n before subtracting keeps the unsigned index from wrapping at i = 0, where the
        // previous corner is the last one.
        const QPointF previous = points[(i + n - 1) % n];
        const QPointF corner = points[i];
        const QPointF next = points[(i + 1) % n];
        const QPointF start = toward(corner, previous, radius);
        const QPointF end = toward(corner, next, radius);
        if (i == 0)
            path.moveTo(start);
        else
            path.lineTo(start);
        // The corner itself is the control point, so the curve leaves along one edge and arrives
        // along the next.
        path.quadTo(corner, end);
    }
    path.closeSubpath();
    return path;
}

QPainterPath circle(qreal cx, qreal cy, qreal r)
{
    QPainterPath path;
    path.addEllipse(QPointF(cx, cy), r, r);
    return path;
}

QPainterPath roundRect(qreal x, qreal y, qreal w, qreal h, qreal r)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(x, y, w, h), r, r);
    return path;
}

// The barbs run back from the tip at 0.66 radians, about 38 degrees, on both sides of the travel
// line. Only the angle of the direction counts, not its length, and y grows downwards. With the
// tip at (21, 12), direction (1, 0) and length 4.5 they end near (17.4, 14.8) and (17.4, 9.2).
QPainterPath arrowHead(QPointF tip, QPointF direction, qreal length)
{
    const qreal angle = std::atan2(direction.y(), direction.x());
    const qreal spread = 0.66;
    const QPointF left(tip.x() - length * std::cos(angle - spread), tip.y() - length * std::sin(angle - spread));
    const QPointF right(tip.x() - length * std::cos(angle + spread), tip.y() - length * std::sin(angle + spread));
    return polyline({ left, tip, right });
}

// A clockwise arc with its head: open at the top, like a refresh arrow.
void clockwiseArrow(Canvas &c, QPointF center, qreal r)
{
    // QPainterPath angles run anticlockwise from three o'clock, so the negative sweep goes
    // clockwise: from 30 degrees to -280, which is the same as 80, leaving 50 degrees open at the
    // upper right.
    constexpr qreal startDegrees = 30;
    constexpr qreal sweepDegrees = -310;
    QPainterPath arc;
    const QRectF box(center.x() - r, center.y() - r, 2 * r, 2 * r);
    arc.arcMoveTo(box, startDegrees);
    arc.arcTo(box, startDegrees, sweepDegrees);
    c.stroke(arc);
    const qreal end = (startDegrees + sweepDegrees) * std::numbers::pi / 180;
    // The sine is subtracted because y grows downwards while the arc's angles grow upwards.
    const QPointF tip(center.x() + r * std::cos(end), center.y() - r * std::sin(end));
    // The direction of clockwise travel where the arc ends, at right angles to the radius: at 80
    // degrees it is about (0.98, 0.17), right and slightly down. The head's tip sits 0.4 further
    // along it.
    const QPointF travel(std::sin(end), std::cos(end));
    c.stroke(arrowHead(tip + travel * 0.4, travel, r * 0.62));
}

QPainterPath star(qreal cx, qreal cy, qreal s)
{
    // The sides curve towards points close to the centre, which draws them in and leaves four
    // sharp tips; a size of 7.5 puts those points 1.2 from the centre on both axes.
    const qreal k = s * 0.16;
    QPainterPath path;
    path.moveTo(cx, cy - s);
    path.quadTo(cx + k, cy - k, cx + s, cy);
    path.quadTo(cx + k, cy + k, cx, cy + s);
    path.quadTo(cx - k, cy + k, cx - s, cy);
    path.quadTo(cx - k, cy - k, cx, cy - s);
    return path;
}

// --- Base glyphs ---------------------------------------------------------------------------------------------

// The curve of a figure's shoulders, from its left foot up to the neck and down to its right foot.
QPainterPath shoulders(qreal cx, qreal neck, qreal bottom, qreal half, bool closed = false)
{
    QPainterPath path;
    // Both halves meet at (cx, neck) with level handles, so the top is smooth. The open curve is
    // meant for stroking; the closed one adds the base line, so that it bounds an area.
    path.moveTo(cx - half, bottom);
    path.cubicTo(cx - half, neck + (bottom - neck) * 0.26, cx - half * 0.51, neck, cx, neck);
    path.cubicTo(cx + half * 0.51, neck, cx + half, neck + (bottom - neck) * 0.26, cx + half, bottom);
    if (closed)
        path.closeSubpath();
    return path;
}

QPainterPath personPath(qreal cx, qreal top, qreal s)
{
    QPainterPath path = circle(cx, top + 3.6 * s, 3.6 * s);
    path.addPath(shoulders(cx, top + 9.9 * s, top + 16.5 * s, 7 * s));
    return path;
}

// The area a person covers, for knocking out what lies behind it.
QPainterPath personArea(qreal cx, qreal top, qreal s)
{
    // The measures repeat those of personPath and have to change with them, or the cleared area no
    // longer matches the figure drawn over it.
    return circle(cx, top + 3.6 * s, 3.6 * s).united(shoulders(cx, top + 9.9 * s, top + 16.5 * s, 7 * s, true));
}

void person(Canvas &c) { c.stroke(personPath(12, 2.5, 1.1)); }

void personPair(Canvas &c)
{
    c.stroke(personPath(16, 3, 0.9));
    // Comes between the two figures, so the back one loses only what the front one hides. The
    // margin is in line widths, so the gap holds at both weights: of 1.4 widths the front outline
    // covers 0.5, leaving 0.9 transparent.
    c.clear(personArea(9.5, 4, 1.0), c.lineWidth() * 1.4);
    c.stroke(personPath(9.5, 4, 1.0));
}

void personCropCircle(Canvas &c)
{
    c.stroke(circle(12, 12, 9.5));
    c.stroke(circle(12, 9.3, 3.3));
    c.stroke(shoulders(12, 14.4, 18.7, 6.1));
}

void personTextRectangle(Canvas &c)
{
    c.stroke(roundRect(2.5, 5, 19, 14, 2.5));
    c.stroke(circle(8.3, 10.2, 1.9));
    c.stroke(shoulders(8.3, 13.2, 16.2, 3.3));
    c.stroke(line(14.2, 10, 18.6, 10));
    c.stroke(line(14.2, 13, 18.6, 13));
    c.stroke(line(14.2, 16, 17, 16));
}

void personCropRectangleStack(Canvas &c)
{
    c.stroke(line(6.5, 3, 17.5, 3));
    c.stroke(roundRect(3.5, 6, 17, 15.5, 2.5));
    c.stroke(circle(12, 11.4, 2.6));
    c.stroke(shoulders(12, 16.9, 21.3, 4.4));
}

void briefcase(Canvas &c)
{
    c.stroke(roundRect(2.5, 7.5, 19, 13, 2.5));
    c.stroke(polyline({ { 8.5, 7.5 }, { 8.5, 4.5 }, { 15.5, 4.5 }, { 15.5, 7.5 } }));
    c.stroke(line(2.5, 13, 21.5, 13));
}

// One grid serves both globes, stroked inside the ring or cut out of the disc. Its lines at y 7
// and 17 end about 9.7 from the centre, close to the ring of radius 9.5 as well as to the edge of
// the disc of radius 10.
void globeLines(Canvas &c, bool knockOut)
{
    QPainterPath grid;
    grid.addEllipse(QPointF(12, 12), 4.2, 9.8);
    grid.moveTo(2.2, 12);
    grid.lineTo(21.8, 12);
    grid.moveTo(3.7, 7);
    grid.lineTo(20.3, 7);
    grid.moveTo(3.7, 17);
    grid.lineTo(20.3, 17);
    if (knockOut)
        c.clearStroke(grid, 0.8);
    else
        c.stroke(grid);
}

void globeFill(Canvas &c)
{
    c.fill(circle(12, 12, 10));
    globeLines(c, true);
}

void network(Canvas &c)
{
    c.stroke(circle(12, 12, 9.5));
    globeLines(c, false);
}

QPainterPath eyePath()
{
    // Four curves mirrored about (12, 12): the lids are level at y 5 and 19 and meet in points at
    // x 2 and 22.
    QPainterPath path;
    path.moveTo(2, 12);
    path.cubicTo(5, 6.5, 8.5, 5, 12, 5);
    path.cubicTo(15.5, 5, 19, 6.5, 22, 12);
    path.cubicTo(19, 17.5, 15.5, 19, 12, 19);
    path.cubicTo(8.5, 19, 5, 17.5, 2, 12);
    path.closeSubpath();
    return path;
}

void eye(Canvas &c)
{
    c.stroke(eyePath());
    c.fill(circle(12, 12, 3.2));
}

void buildingPair(Canvas &c)
{
    c.stroke(roundedPolygon({ { 3.5, 3 }, { 13, 3 }, { 13, 21 }, { 3.5, 21 } }, 1.2));
    // The lower building is left open at x 13, where the taller one's wall already closes it.
    c.stroke(polyline({ { 13, 9.5 }, { 20.5, 9.5 }, { 20.5, 21 }, { 13, 21 } }));
    for (qreal y : { 6.2, 10.2, 14.2 }) {
        c.fill(roundRect(6, y, 1.7, 1.7, 0.4));
        c.fill(roundRect(9.2, y, 1.7, 1.7, 0.4));
    }
    c.fill(roundRect(16, 13, 1.7, 1.7, 0.4));
    c.fill(roundRect(16, 16.5, 1.7, 1.7, 0.4));
}

void buildingCropCircle(Canvas &c)
{
    c.stroke(circle(12, 12, 9.5));
    // Shrunk about a point just below the ring's centre, the pair spans about x 7.6 to 16.4 and y
    // 7.5 to 16.8, inside the ring, and its lines stay as heavy as the ring's.
    c.scaled({ 12, 12.3 }, 0.52, buildingPair);
}

// Runs clockwise from the top point and mirrors left and right about x 12. The tick, exclamation
// mark and lock are placed on it by fixed coordinates, so a change of shape has to keep those
// places inside the outline.
QPainterPath shieldPath()
{
    QPainterPath path;
    path.moveTo(12, 2.3);
    path.cubicTo(14.5, 3.8, 17, 4.6, 19.8, 4.9);
    path.lineTo(19.8, 11);
    path.cubicTo(19.8, 16.2, 16.6, 19.6, 12, 21.7);
    path.cubicTo(7.4, 19.6, 4.2, 16.2, 4.2, 11);
    path.lineTo(4.2, 4.9);
    path.cubicTo(7, 4.6, 9.5, 3.8, 12, 2.3);
    path.closeSubpath();
    return path;
}

void exclamationShield(Canvas &c)
{
    c.stroke(shieldPath());
    c.stroke(line(12, 7.5, 12, 12.8));
    c.fill(circle(12, 16.2, 1.15));
}

void lockShield(Canvas &c)
{
    c.stroke(shieldPath());
    c.fill(roundRect(8.8, 11, 6.4, 5.2, 1));
    QPainterPath shackle;
    shackle.moveTo(10.2, 11);
    shackle.lineTo(10.2, 9.6);
    // Starts at the left, 180 degrees, and sweeps clockwise over the top to the right. The left
    // middle of the rectangle is (10.2, 9.6), where the path already stands, so arcTo adds no
    // joining line.
    shackle.arcTo(QRectF(10.2, 7.8, 3.6, 3.6), 180, -180);
    shackle.lineTo(13.8, 11);
    c.stroke(shackle, 0.8);
}

void lock(Canvas &c, qreal x, qreal y, qreal w, qreal h)
{
    c.stroke(roundRect(x, y, w, h, 2));
    // The shackle follows the body's width: it is inset by 22 percent on both sides, with legs of
    // 2.5 and a half circle on top. A body 14 wide at y 10.5 gives an inset of 3.08, an arc 7.84
    // wide and a top at about y 4.1.
    const qreal inset = w * 0.22;
    const qreal arcWidth = w - 2 * inset;
    QPainterPath shackle;
    shackle.moveTo(x + inset, y);
    shackle.lineTo(x + inset, y - 2.5);
    shackle.arcTo(QRectF(x + inset, y - 2.5 - arcWidth / 2, arcWidth, arcWidth), 180, -180);
    shackle.lineTo(x + w - inset, y);
    c.stroke(shackle);
}

void calendar(Canvas &c)
{
    c.stroke(roundRect(3, 4.5, 18, 16.5, 2.5));
    c.stroke(line(3, 9.5, 21, 9.5));
    c.stroke(line(8, 2.5, 8, 6));
    c.stroke(line(16, 2.5, 16, 6));
    for (QPointF dot : { QPointF(7.5, 13.5), QPointF(12, 13.5), QPointF(16.5, 13.5), QPointF(7.5, 17.3),
                         QPointF(12, 17.3) })
        c.fill(circle(dot.x(), dot.y(), 0.9));
}

void clockFace(Canvas &c, qreal cx, qreal cy, qreal r)
{
    c.stroke(circle(cx, cy, r));
    // Both hands are fractions of the radius, so the face works as a whole symbol of radius 9.5
    // and as a badge of 4.8. One polyline through the centre joins them with a round corner.
    c.stroke(polyline({ { cx, cy - r * 0.55 }, { cx, cy }, { cx + r * 0.42, cy + r * 0.26 } }));
}

void creditcard(Canvas &c)
{
    c.stroke(roundRect(2.5, 5, 19, 14, 2.5));
    c.fill(QPainterPath(roundRect(2.5, 8.6, 19, 2.6, 0)));
    c.stroke(line(5.5, 15.5, 10, 15.5));
}

void seal(Canvas &c)
{
    QPainterPath path;
    constexpr int steps = 96;
    for (int i = 0; i <= steps; ++i) {
        const qreal t = 2 * std::numbers::pi * i / steps;
        // The radius swings between 8.1 and 9.9 twelve times a turn, and 96 steps give each
        // scallop eight points. The steps should stay a multiple of the scallops, or these come
        // out uneven.
        const qreal r = 9.0 + 0.9 * std::cos(12 * t);
        const QPointF point(12 + r * std::cos(t), 12 + r * std::sin(t));
        if (i == 0)
            path.moveTo(point);
        else
            path.lineTo(point);
    }
    path.closeSubpath();
    c.stroke(path);
}

QPainterPath docPath()
{
    // The slanted edge from (13.5, 2.5) to (19, 8) is the cut corner; doc draws the fold into it,
    // with its ends 0.3 inside this outline.
    return roundedPolygon({ { 5, 2.5 }, { 13.5, 2.5 }, { 19, 8 }, { 19, 21.5 }, { 5, 21.5 } }, 1.6);
}

void doc(Canvas &c)
{
    c.stroke(docPath());
    c.stroke(polyline({ { 13.5, 2.8 }, { 13.5, 8 }, { 18.7, 8 } }));
}

void docText(Canvas &c)
{
    doc(c);
    c.stroke(line(8.5, 12, 15.5, 12));
    c.stroke(line(8.5, 15, 15.5, 15));
    c.stroke(line(8.5, 18, 13, 18));
}

void docRichtext(Canvas &c)
{
    doc(c);
    c.stroke(line(8.5, 11.5, 15.5, 11.5));
    c.stroke(polyline({ { 8.5, 18.3 }, { 10.8, 15 }, { 12.6, 17 }, { 13.8, 15.8 }, { 15.5, 18.3 } }));
}

void docViewfinder(Canvas &c)
{
    c.stroke(polyline({ { 2.5, 7 }, { 2.5, 2.5 }, { 7, 2.5 } }));
    c.stroke(polyline({ { 17, 2.5 }, { 21.5, 2.5 }, { 21.5, 7 } }));
    c.stroke(polyline({ { 2.5, 17 }, { 2.5, 21.5 }, { 7, 21.5 } }));
    c.stroke(polyline({ { 17, 21.5 }, { 21.5, 21.5 }, { 21.5, 17 } }));
    c.stroke(roundedPolygon({ { 8, 6 }, { 13.5, 6 }, { 16, 8.5 }, { 16, 18 }, { 8, 18 } }, 1));
    c.stroke(line(10, 11.5, 14, 11.5));
    c.stroke(line(10, 14.5, 14, 14.5));
}

void connectedPoints(Canvas &c)
{
    const QPointF a(12, 4.5), b(4.5, 18.5), d(19.5, 18.5);
    for (QPointF p : { a, b, d })
        c.stroke(circle(p.x(), p.y(), 2.3));
    // Dashes of almost no length with round caps come out as dots one line wide, set 2.31 units
    // apart. The dotted lines start and end outside the circles of radius 2.3, so they don't run
    // into them.
    c.dashed(line(10.6, 7.2, 5.9, 15.8), 0.01, 2.3);
    c.dashed(line(13.4, 7.2, 18.1, 15.8), 0.01, 2.3);
    c.dashed(line(7.3, 18.5, 16.7, 18.5), 0.01, 2.3);
}

void textBubble(Canvas &c)
{
    QPainterPath bubble = roundRect(2.5, 3.5, 19, 13.5, 4);
    // The tail starts inside the bubble, at y 16 and 16.5 above its bottom edge of 17; uniting the
    // two removes the edge between them, so a single outline is stroked.
    bubble = bubble.united(polyline({ { 7, 16 }, { 6, 21 }, { 12, 16.5 } }, true));
    c.stroke(bubble);
    c.stroke(line(6.5, 8.5, 17.5, 8.5));
    c.stroke(line(6.5, 12, 14, 12));
}

void branch(Canvas &c)
{
    c.stroke(line(8, 21, 8, 3.6));
    c.stroke(arrowHead({ 8, 3 }, { 0, -1 }, 4));
    QPainterPath fork;
    fork.moveTo(8, 15.5);
    fork.cubicTo(8, 11, 16, 11.5, 16, 7);
    fork.lineTo(16, 3.6);
    c.stroke(fork);
    c.stroke(arrowHead({ 16, 3 }, { 0, -1 }, 4));
}

void signature(Canvas &c)
{
    QPainterPath path;
    path.moveTo(3, 16);
    path.cubicTo(4.5, 11, 6.5, 6, 8.5, 6.5);
    path.cubicTo(10.5, 7, 7, 15.5, 8, 16.5);
    path.cubicTo(9, 17.5, 11, 12, 12.5, 12.5);
    path.cubicTo(14, 13, 13, 16, 14.5, 16);
    path.cubicTo(16, 16, 17, 14, 21, 14);
    c.stroke(path);
    c.stroke(line(3, 20.5, 21, 20.5));
}

QPainterPath downArrow(qreal top, qreal bottom)
{
    // The bottom is the arrow's tip. The barbs go 3.7 back and 3.7 out, so they stand at 45
    // degrees: with the tip at 16.6 they end at y 12.9.
    QPainterPath path = line(12, top, 12, bottom);
    path.addPath(polyline({ { 8.3, bottom - 3.7 }, { 12, bottom }, { 15.7, bottom - 3.7 } }));
    return path;
}

void arrowDownCircle(Canvas &c)
{
    c.stroke(circle(12, 12, 9.5));
    c.stroke(downArrow(6.8, 16.6));
}

void arrowDownCircleFill(Canvas &c)
{
    // A disc of radius 10 is nearly as large as the ring of 9.5 with half its line added, so the
    // filled and the outlined symbol look about the same size.
    c.fill(circle(12, 12, 10));
    c.clearStroke(downArrow(6.8, 16.6), 1.1);
}

void arrowDownCircleDotted(Canvas &c)
{
    c.dashed(circle(12, 12, 9.5), 1.4, 2.2);
    c.stroke(downArrow(6.8, 16.6));
}

void folder(Canvas &c)
{
    c.stroke(roundedPolygon({ { 2.5, 5 }, { 9, 5 }, { 11, 7.5 }, { 21.5, 7.5 }, { 21.5, 19.5 }, { 2.5, 19.5 } }, 1.8));
    c.stroke(line(2.5, 10.5, 21.5, 10.5));
}

void archivebox(Canvas &c)
{
    c.stroke(roundRect(2.5, 4, 19, 4.8, 1.2));
    QPainterPath box;
    // The body hangs from the lid's lower edge, 4 + 4.8 = 8.8, and is left open at the top because
    // the lid's outline closes it.
    box.moveTo(4, 8.8);
    box.lineTo(4, 18.2);
    box.quadTo(4, 20, 5.8, 20);
    box.lineTo(18.2, 20);
    box.quadTo(20, 20, 20, 18.2);
    box.lineTo(20, 8.8);
    c.stroke(box);
    c.stroke(line(9.5, 12.5, 14.5, 12.5));
}

void checklist(Canvas &c)
{
    for (qreal y : { 5.5, 12.0, 18.5 }) {
        c.stroke(polyline({ { 3, y }, { 4.8, y + 1.8 }, { 8, y - 1.8 } }));
        c.stroke(line(11, y, 21, y));
    }
}

void chart(Canvas &c)
{
    c.stroke(polyline({ { 3.5, 3 }, { 3.5, 20.5 }, { 21, 20.5 } }));
    c.stroke(polyline({ { 6.8, 16 }, { 10.2, 11 }, { 13.6, 13.6 }, { 19.5, 6 } }));
}

void gear(Canvas &c)
{
    QPainterPath path;
    constexpr int teeth = 8;
    bool first = true;
    for (int i = 0; i < teeth; ++i) {
        const qreal base = 2 * std::numbers::pi * i / teeth;
        // Offsets are in radians around the tooth's middle and must rise, or the outline would
        // cross itself: root at 7.2, two corners at 9.8, root again. Teeth are 2 * pi / 8 = 0.785
        // apart, so between 0.26 and the next tooth's -0.26 a straight valley of 0.265 remains.
        for (auto [offset, r] : { std::pair { -0.26, 7.2 }, std::pair { -0.15, 9.8 }, std::pair { 0.15, 9.8 },
                                  std::pair { 0.26, 7.2 } }) {
            const QPointF point(12 + r * std::cos(base + offset), 12 + r * std::sin(base + offset));
            if (first)
                path.moveTo(point);
            else
                path.lineTo(point);
            first = false;
        }
    }
    path.closeSubpath();
    c.stroke(path);
    c.stroke(circle(12, 12, 3.2));
}

void rectangleGroup(Canvas &c)
{
    c.stroke(roundRect(2.5, 3.5, 19, 7.5, 2));
    c.stroke(roundRect(2.5, 13, 8.5, 7.5, 2));
    c.stroke(roundRect(13, 13, 8.5, 7.5, 2));
}

void signOut(Canvas &c)
{
    // The frame is open on the right between y 7.5 and 16.5, so the arrow passes out at 12 without
    // crossing it.
    c.stroke(polyline({ { 14.5, 7.5 }, { 14.5, 3.5 }, { 4, 3.5 }, { 4, 20.5 }, { 14.5, 20.5 }, { 14.5, 16.5 } }));
    c.stroke(line(9.5, 12, 20.8, 12));
    c.stroke(arrowHead({ 21, 12 }, { 1, 0 }, 4.5));
}

void arrowRight(Canvas &c)
{
    c.stroke(line(3.5, 12, 20.3, 12));
    c.stroke(arrowHead({ 20.5, 12 }, { 1, 0 }, 8.5));
}

void arrowRightCircle(Canvas &c)
{
    c.stroke(circle(12, 12, 9.5));
    c.stroke(line(7, 12, 16.8, 12));
    c.stroke(arrowHead({ 17, 12 }, { 1, 0 }, 5));
}

void key(Canvas &c, qreal cx, qreal cy, qreal s)
{
    c.stroke(circle(cx - 5 * s, cy, 4.2 * s));
    // The shaft starts 0.8 left of cx, which is the right edge of the bow (-5 + 4.2), so the two
    // touch without a line inside the bow. At scale 1 the key spans 18.2 units.
    c.stroke(line(cx - 0.8 * s, cy, cx + 9 * s, cy));
    c.stroke(line(cx + 5.5 * s, cy, cx + 5.5 * s, cy + 3.5 * s));
    c.stroke(line(cx + 8.5 * s, cy, cx + 8.5 * s, cy + 2.8 * s));
}

void tag(Canvas &c)
{
    c.stroke(roundedPolygon({ { 3, 3 }, { 11.5, 3 }, { 21, 12.5 }, { 12.5, 21 }, { 3, 11.5 } }, 2));
    c.stroke(circle(7.6, 7.6, 1.6));
}

void plus(Canvas &c, qreal cx, qreal cy, qreal half)
{
    c.stroke(line(cx, cy - half, cx, cy + half));
    c.stroke(line(cx - half, cy, cx + half, cy));
}

void sparkles(Canvas &c)
{
    c.fill(star(10, 13.5, 7.5));
    c.fill(star(18.5, 5.5, 3.4));
    c.fill(star(19, 16.5, 2.2));
}

void paperplane(Canvas &c)
{
    c.stroke(roundedPolygon({ { 21.5, 2.5 }, { 2.5, 10 }, { 10, 13.8 }, { 14, 21.5 } }, 1));
    c.stroke(line(10, 13.8, 21.3, 2.7));
}

void target(Canvas &c)
{
    c.stroke(circle(12, 12, 9.5));
    c.stroke(circle(12, 12, 5.8));
    c.fill(circle(12, 12, 2.3));
}

void squareArrowDown(Canvas &c)
{
    c.stroke(polyline({ { 8.5, 8.5 }, { 5, 8.5 }, { 5, 21 }, { 19, 21 }, { 19, 8.5 }, { 15.5, 8.5 } }));
    c.stroke(line(12, 2.5, 12, 15));
    c.stroke(polyline({ { 8.5, 11.5 }, { 12, 15 }, { 15.5, 11.5 } }));
}

void exclamationTriangleFill(Canvas &c)
{
    const QPainterPath triangle = roundedPolygon({ { 12, 2.5 }, { 22, 20.5 }, { 2, 20.5 } }, 2);
    c.fill(triangle);
    // The mark is cut out rather than drawn: tinting gives all drawn pixels one colour, so a mark
    // drawn on the filled triangle would vanish.
    c.clearStroke(line(12, 8.8, 12, 13.8), 1.15);
    c.clear(circle(12, 17, 1.25));
}

void exclamationTriangle(Canvas &c)
{
    c.stroke(roundedPolygon({ { 12, 3 }, { 21.5, 20 }, { 2.5, 20 } }, 2));
    c.stroke(line(12, 9, 12, 13.8));
    c.fill(circle(12, 16.9, 1.1));
}

void gauge(Canvas &c)
{
    c.stroke(circle(12, 12, 9.5));
    for (qreal degrees : { 210.0, 150.0, 90.0, 30.0, -30.0 }) {
        // The dots sit every 60 degrees on an arc about (12, 13), the needle's pivot, one unit
        // below the ring's centre. The dot at 90 degrees lies at (12, 6.6), where the needle
        // points.
        const qreal t = degrees * std::numbers::pi / 180;
        c.fill(circle(12 + 6.4 * std::cos(t), 13 - 6.4 * std::sin(t), 0.95));
    }
    c.stroke(line(12, 13, 12, 7.2));
    c.fill(circle(12, 13, 1.8));
}

void fallback(Canvas &c)
{
    // Drawn for a name the table lacks, so an unknown symbol shows as a dashed square instead of
    // an empty space.
    c.dashed(roundRect(3.5, 3.5, 17, 17, 4), 2.2, 2.4);
}

// --- Badges ----------------------------------------------------------------------------------------------------

constexpr QPointF badgeCenter(18.4, 18.4);
// Centre plus radius is 23.6, so a round badge stays inside the 24 unit grid.
constexpr qreal badgeRadius = 5.2;

void clearBadgeArea(Canvas &c)
{
    // Has to run between the base and the badge, or lines of the base would show through the
    // badge's gaps. The extra 1.6 leaves a transparent ring around a badge of full radius.
    c.clear(circle(badgeCenter.x(), badgeCenter.y(), badgeRadius + 1.6));
}

void exclamationBadge(Canvas &c)
{
    clearBadgeArea(c);
    c.fill(circle(badgeCenter.x(), badgeCenter.y(), badgeRadius));
    c.clearStroke(line(badgeCenter.x(), 15.7, badgeCenter.x(), 18.9), 0.9);
    c.clear(circle(badgeCenter.x(), 21.1, 0.85));
}

void checkmarkBadge(Canvas &c)
{
    clearBadgeArea(c);
    c.fill(circle(badgeCenter.x(), badgeCenter.y(), badgeRadius));
    c.clearStroke(polyline({ { 16.1, 18.5 }, { 17.8, 20.2 }, { 20.8, 16.8 } }), 0.9);
}

void plusBadge(Canvas &c)
{
    clearBadgeArea(c);
    // There is no disc here: the plus takes the symbol's own colour and stands in the cleared
    // circle of radius 6.8, its arms reaching 4.
    plus(c, badgeCenter.x(), badgeCenter.y(), 4);
}

void clockBadge(Canvas &c)
{
    clearBadgeArea(c);
    clockFace(c, badgeCenter.x(), badgeCenter.y(), 4.8);
}

void keyBadge(Canvas &c)
{
    clearBadgeArea(c);
    // The key is drawn around the badge centre and scaled about the same point, so it stays in
    // place while its width shrinks from 18.2 to about 10.
    c.scaled(badgeCenter, 0.55, [](Canvas &inner) { key(inner, badgeCenter.x(), badgeCenter.y(), 1); });
}

void exclamationTriangleBadge(Canvas &c)
{
    const QPainterPath triangle = roundedPolygon({ { 18.2, 12.6 }, { 23.4, 22.2 }, { 13, 22.2 } }, 1);
    // Clears a band along the triangle's own outline instead of the round badge area, so the cut
    // in the base follows the triangle's sides.
    c.clear(triangle, 1.6);
    c.fill(triangle);
    c.clearStroke(line(18.2, 15.9, 18.2, 18.6), 0.8);
    c.clear(circle(18.2, 20.4, 0.75));
}

using Glyph = std::function<void(Canvas &)>;

Glyph with(Glyph base, Glyph badge)
{
    // The order is what makes a badge work: it clears part of what the base has drawn and then
    // draws in the hole. Both functions are moved into the returned one, which keeps them for as
    // long as it lives.
    return [base = std::move(base), badge = std::move(badge)](Canvas &c) {
        base(c);
        badge(c);
    };
}

const QHash<QString, Glyph> &glyphs()
{
    // Built on the first call and kept until the program ends; callers get a reference to a table
    // that no longer changes.
    static const QHash<QString, Glyph> table = [] {
        QHash<QString, Glyph> t;
        // insert replaces an existing entry, so when a name is added twice the later glyph counts.
        const auto add = [&t](const char *name, Glyph glyph) { t.insert(QString::fromLatin1(name), std::move(glyph)); };
        const Glyph lockGlyph = [](Canvas &c) { lock(c, 5, 10.5, 14, 10.5); };
        // This and the next two are narrowed, moved or shrunk towards the left, which leaves more
        // of the lower right corner to a badge.
        const Glyph leftLock = [](Canvas &c) { lock(c, 3.5, 10.5, 12.5, 10); };
        const Glyph leftPerson = [](Canvas &c) { c.stroke(personPath(10, 2.5, 1.05)); };
        // Shrinking about (2, 9) keeps the eye's left corner at x 2 and brings its right corner
        // from 22 to 20.
        const Glyph leftEye = [](Canvas &c) { c.scaled({ 2, 9 }, 0.9, eye); };

        // Navigation sections.
        add("rectangle.3.group", rectangleGroup);
        add("briefcase", briefcase);
        add("globe.asia.australia.fill", globeFill);
        add("eye", eye);
        add("eye.trianglebadge.exclamationmark", with(leftEye, exclamationTriangleBadge));
        add("person.2", personPair);
        add("building.2", buildingPair);
        add("building.2.crop.circle", buildingCropCircle);
        add("building.2.crop.circle.badge.checkmark", with(buildingCropCircle, checkmarkBadge));
        add("person.text.rectangle", personTextRectangle);
        add("tray.and.arrow.down", [](Canvas &c) {
            c.stroke(polyline({ { 3, 13 }, { 3, 20 }, { 21, 20 }, { 21, 13 } }));
            c.stroke(polyline({ { 3, 14.5 }, { 8, 14.5 }, { 9.4, 16.8 }, { 14.6, 16.8 }, { 16, 14.5 }, { 21, 14.5 } }));
            // The arrow ends at y 11.5, above the tray's rim at 14.5, so the two don't touch.
            c.stroke(downArrow(3, 11.5));
        });
        add("exclamationmark.shield", exclamationShield);
        add("calendar", calendar);
        add("calendar.badge.clock", with(calendar, clockBadge));
        add("calendar.badge.plus", with(calendar, plusBadge));
        add("creditcard", creditcard);
        add("seal", seal);
        add("seal.fill", seal);
        add("doc", doc);
        add("doc.text", docText);
        add("doc.richtext", docRichtext);
        add("doc.viewfinder", docViewfinder);
        add("doc.badge.plus", with(doc, plusBadge));
        // Dossier workbench.
        add("books.vertical.fill", [](Canvas &c) {
            c.fill(roundRect(3, 4, 4.5, 16.5, 1));
            c.fill(roundRect(9, 2.5, 4.5, 18, 1));
            c.fill(roundRect(15, 6, 5.5, 14.5, 1));
        });
        add("lock.doc", with(doc, [](Canvas &c) {
            // A badge written in place has to clear its own ground; with() only runs the two
            // functions in order.
            clearBadgeArea(c);
            lock(c, 13.6, 15.4, 8.2, 6.4);
        }));
        add("doc.badge.gearshape", with(doc, [](Canvas &c) {
            clearBadgeArea(c);
            c.scaled(badgeCenter, 0.5, gear);
        }));
        add("arrow.left.and.right", [](Canvas &c) {
            c.stroke(line(3.5, 12, 20.5, 12));
            c.stroke(polyline({ { 7.5, 8 }, { 3.5, 12 }, { 7.5, 16 } }));
            c.stroke(polyline({ { 16.5, 8 }, { 20.5, 12 }, { 16.5, 16 } }));
        });
        add("checkmark.circle", [](Canvas &c) {
            c.stroke(circle(12, 12, 9.5));
            c.stroke(polyline({ { 7.4, 12.3 }, { 10.6, 15.5 }, { 16.6, 8.9 } }));
        });
        add("point.3.connected.trianglepath.dotted", connectedPoints);
        add("text.bubble", textBubble);
        add("network", network);
        add("arrow.triangle.branch", branch);
        add("signature", signature);
        add("arrow.down.circle", arrowDownCircle);
        add("arrow.down.circle.fill", arrowDownCircleFill);
        add("arrow.down.circle.dotted", arrowDownCircleDotted);
        add("folder", folder);
        add("terminal", [](Canvas &c) {
            c.stroke(roundRect(2.5, 4, 19, 16, 2.5));
            c.stroke(polyline({ { 6.5, 9 }, { 9.5, 12 }, { 6.5, 15 } }));
            c.stroke(line(11.5, 15.5, 16.5, 15.5));
        });
        add("terminal.fill", [](Canvas &c) {
            c.fill(roundRect(2.5, 4, 19, 16, 2.5));
            // The prompt has the coordinates of the outlined terminal but is cut out instead of
            // stroked, so one symbol can take the other's place without the marks moving.
            c.clearStroke(polyline({ { 6.5, 9 }, { 9.5, 12 }, { 6.5, 15 } }));
            c.clearStroke(line(11.5, 15.5, 16.5, 15.5));
        });
        add("archivebox", archivebox);
        add("checklist", checklist);
        add("chart.xyaxis.line", chart);
        add("person.crop.rectangle.stack", personCropRectangleStack);
        add("gearshape", gear);

        // People and accounts.
        add("person", person);
        add("person.crop.circle", personCropCircle);
        add("person.crop.circle.badge.exclamationmark", with(personCropCircle, exclamationBadge));
        add("person.badge.plus", with(leftPerson, plusBadge));
        add("person.2.badge.key", with(personPair, keyBadge));
        add("key", [](Canvas &c) { key(c, 12, 12, 1); });

        // Locks and warnings.
        add("lock", lockGlyph);
        add("lock.shield", lockShield);
        add("lock.shield.fill", [](Canvas &c) {
            c.fill(shieldPath());
            // The lock of lockShield in negative: the same body and shackle, cut out of the filled
            // shield.
            c.clear(roundRect(8.8, 11, 6.4, 5.2, 1));
            QPainterPath shackle;
            shackle.moveTo(10.2, 11);
            shackle.lineTo(10.2, 9.6);
            shackle.arcTo(QRectF(10.2, 7.8, 3.6, 3.6), 180, -180);
            shackle.lineTo(13.8, 11);
            c.clearStroke(shackle, 0.8);
        });
        add("lock.trianglebadge.exclamationmark", with(leftLock, exclamationTriangleBadge));
        add("exclamationmark.triangle.fill", exclamationTriangleFill);
        add("exclamationmark.triangle", exclamationTriangle);

        // Actions and arrows.
        add("arrow.clockwise", [](Canvas &c) { clockwiseArrow(c, { 12, 12.5 }, 7.8); });
        add("arrow.clockwise.circle", [](Canvas &c) {
            c.stroke(circle(12, 12, 9.5));
            clockwiseArrow(c, { 12, 12.4 }, 4.8);
        });
        add("rectangle.portrait.and.arrow.right", signOut);
        add("arrow.right", arrowRight);
        add("arrow.right.circle", arrowRightCircle);
        add("chevron.right", [](Canvas &c) { c.stroke(polyline({ { 9, 4 }, { 17, 12 }, { 9, 20 } })); });
        add("square", [](Canvas &c) { c.stroke(roundRect(4.5, 4.5, 15, 15, 2.5)); });
        add("checkmark", [](Canvas &c) { c.stroke(polyline({ { 4.5, 12.5 }, { 9.5, 17.5 }, { 19.5, 6.5 } })); });
        add("checkmark.circle.fill", [](Canvas &c) {
            c.fill(circle(12, 12, 10));
            c.clearStroke(polyline({ { 7.2, 12.3 }, { 10.6, 15.7 }, { 16.8, 8.8 } }), 1.15);
        });
        add("plus", [](Canvas &c) { plus(c, 12, 12, 8); });
        add("square.and.arrow.down", squareArrowDown);
        add("paperplane", paperplane);
        add("sparkles", sparkles);

        // Record details.
        add("tag", tag);
        add("clock", [](Canvas &c) { clockFace(c, 12, 12, 9.5); });
        add("target", target);
        add("gauge.with.dots.needle.50percent", gauge);

        // Professional task box and review.
        const auto magnifier = [](Canvas &c, qreal cx, qreal cy, qreal r) {
            c.stroke(circle(cx, cy, r));
            // The handle leaves the ring at 45 degrees, where 0.72 of the radius on each axis lies
            // just past the circle (0.707). At (16, 16) with radius 3.6 it runs from about 18.6 to
            // 22.1 on both axes.
            c.stroke(line(cx + r * 0.72, cy + r * 0.72, cx + r * 1.7, cy + r * 1.7), 1.15);
        };
        const auto shieldCheck = [](Canvas &c, bool filled) {
            // The tick has the same points in both forms, cut out of the filled shield and stroked
            // on the outlined one.
            if (filled) {
                c.fill(shieldPath());
                c.clearStroke(polyline({ { 8.3, 12 }, { 11, 14.7 }, { 15.9, 9.2 } }), 1.1);
            } else {
                c.stroke(shieldPath());
                c.stroke(polyline({ { 8.3, 12 }, { 11, 14.7 }, { 15.9, 9.2 } }));
            }
        };
        add("doc.text.magnifyingglass", [magnifier](Canvas &c) {
            // Shrunk about (3, 3), the page ends near x 16.1 and y 18.2. The clear that follows
            // removes what lies within 5.2 of (16.5, 16.5), so the page's lines don't show through
            // the lens.
            c.scaled({ 3, 3 }, 0.82, docText);
            c.clear(circle(16.5, 16.5, 4.6), 0.6);
            magnifier(c, 16, 16, 3.6);
        });
        add("person.badge.shield.checkmark", with(leftPerson, [](Canvas &c) {
            clearBadgeArea(c);
            c.scaled({ 18, 18 }, 0.42, [](Canvas &inner) {
                inner.fill(shieldPath());
                inner.clearStroke(polyline({ { 8.3, 12 }, { 11, 14.7 }, { 15.9, 9.2 } }), 1.3);
            });
        }));
        add("arrow.left.arrow.right.square", [](Canvas &c) {
            c.stroke(roundRect(3, 3, 18, 18, 4));
            c.stroke(line(7, 9.5, 17, 9.5));
            c.stroke(arrowHead({ 17, 9.5 }, { 1, 0 }, 2.6));
            c.stroke(line(7, 14.5, 17, 14.5));
            c.stroke(arrowHead({ 7, 14.5 }, { -1, 0 }, 2.6));
        });
        add("person.2.badge.gearshape", with(personPair, [](Canvas &c) {
            clearBadgeArea(c);
            c.scaled({ 18, 18 }, 0.4, gear);
        }));
        add("banknote", [](Canvas &c) {
            c.stroke(roundRect(2.5, 6, 19, 12, 2));
            c.stroke(circle(12, 12, 2.8));
            c.fill(circle(6, 12, 0.9));
            c.fill(circle(18, 12, 0.9));
        });
        add("lightbulb.max", [](Canvas &c) {
            QPainterPath bulb;
            bulb.moveTo(9.6, 17);
            bulb.cubicTo(9.6, 14.5, 7, 13.4, 7, 10.4);
            bulb.cubicTo(7, 7.6, 9.2, 5.5, 12, 5.5);
            bulb.cubicTo(14.8, 5.5, 17, 7.6, 17, 10.4);
            bulb.cubicTo(17, 13.4, 14.4, 14.5, 14.4, 17);
            bulb.closeSubpath();
            c.stroke(bulb);
            c.stroke(line(10, 19.6, 14, 19.6));
            c.stroke(line(12, 1.5, 12, 3));
            c.stroke(line(3.5, 5, 4.7, 6));
            c.stroke(line(20.5, 5, 19.3, 6));
            c.stroke(line(2, 11, 3.6, 11));
            c.stroke(line(22, 11, 20.4, 11));
        });
        add("shippingbox", [](Canvas &c) {
            c.stroke(roundedPolygon({ { 12, 2.8 }, { 20.5, 7 }, { 20.5, 17 }, { 12, 21.2 }, { 3.5, 17 }, { 3.5, 7 } }, 1));
            c.stroke(polyline({ { 3.5, 7 }, { 12, 11.2 }, { 20.5, 7 } }));
            c.stroke(line(12, 11.2, 12, 21.2));
            // Joins the middles of two opposite edges of the lid, (7.75, 4.9) and (16.25, 9.1)
            // before rounding, so it runs parallel to the edges between them.
            c.stroke(line(7.8, 4.9, 16.2, 9.1));
        });
        add("magnifyingglass.circle", [magnifier](Canvas &c) {
            c.stroke(circle(12, 12, 9.5));
            magnifier(c, 11, 11, 3.3);
        });
        add("leaf", [](Canvas &c) {
            QPainterPath leaf;
            leaf.moveTo(4.5, 19.5);
            leaf.cubicTo(3.5, 10, 9, 4.5, 20, 4);
            leaf.cubicTo(19.5, 15, 14, 20.5, 4.5, 19.5);
            leaf.closeSubpath();
            c.stroke(leaf);
            c.stroke(line(4.5, 19.5, 14.5, 9.5));
        });
        add("building.columns", [](Canvas &c) {
            c.stroke(roundedPolygon({ { 12, 2.8 }, { 21, 8 }, { 3, 8 } }, 0.8));
            for (qreal x : { 6.0, 10.0, 14.0, 18.0 })
                c.stroke(line(x, 10.5, x, 17));
            c.stroke(line(3.5, 19.5, 20.5, 19.5));
        });
        add("scale.3d", [](Canvas &c) {
            c.stroke(line(9, 14, 9, 3.5));
            c.stroke(arrowHead({ 9, 3.5 }, { 0, -1 }, 2.4));
            c.stroke(line(9, 14, 20.5, 14));
            c.stroke(arrowHead({ 20.5, 14 }, { 1, 0 }, 2.4));
            c.stroke(line(9, 14, 3.5, 20.5));
            // The direction is that of the axis line, (-5.5, 6.5) brought to a length of about
            // one; only its angle matters to arrowHead.
            c.stroke(arrowHead({ 3.5, 20.5 }, { -0.65, 0.76 }, 2.4));
        });
        add("tray", [](Canvas &c) {
            c.stroke(roundedPolygon({ { 6, 5 }, { 18, 5 }, { 21, 13 }, { 21, 19.5 }, { 3, 19.5 }, { 3, 13 } }, 1.2));
            c.stroke(polyline({ { 3, 13 }, { 8, 13 }, { 9.4, 15.5 }, { 14.6, 15.5 }, { 16, 13 }, { 21, 13 } }));
        });
        add("checkmark.shield", [shieldCheck](Canvas &c) { shieldCheck(c, false); });
        add("checkmark.shield.fill", [shieldCheck](Canvas &c) { shieldCheck(c, true); });
        add("exclamationmark.shield.fill", [](Canvas &c) {
            c.fill(shieldPath());
            c.clearStroke(line(12, 7.5, 12, 12.8), 1.1);
            c.clear(circle(12, 16.2, 1.2));
        });
        add("checkmark.seal", [](Canvas &c) {
            seal(c);
            c.stroke(polyline({ { 8.3, 12.2 }, { 11, 14.9 }, { 15.9, 9.4 } }));
        });
        add("square.grid.3x3", [](Canvas &c) {
            // Cells of 5 at steps of 6.5 leave gaps of 1.5, and the last one ends at 21, as far
            // from the grid's edge as the first one starts.
            for (qreal y : { 3.0, 9.5, 16.0 }) {
                for (qreal x : { 3.0, 9.5, 16.0 })
                    c.stroke(roundRect(x, y, 5, 5, 1.2));
            }
        });
        add("cursorarrow.click", [](Canvas &c) {
            c.stroke(roundedPolygon({ { 9, 9 }, { 20, 13.2 }, { 15, 15 }, { 13.2, 20 } }, 0.6));
            c.stroke(line(7, 2.5, 7, 5));
            c.stroke(line(2.5, 7, 5, 7));
            c.stroke(line(3.2, 3.2, 4.8, 4.8));
            c.stroke(line(11, 3.5, 10, 5.2));
            c.stroke(line(3.5, 11, 5.2, 10));
        });

        // Legal watcher.
        add("calendar.badge.exclamationmark", with(calendar, exclamationBadge));
        add("lock.shield.fill", [](Canvas &c) {
            c.fill(shieldPath());
            c.clear(roundRect(8.8, 11, 6.4, 5.2, 1));
            QPainterPath shackle;
            shackle.moveTo(10.2, 11);
            shackle.lineTo(10.2, 9.6);
            shackle.arcTo(QRectF(10.2, 7.8, 3.6, 3.6), 180, -180);
            shackle.lineTo(13.8, 11);
            c.clearStroke(shackle, 0.8);
        });
        add("bell.badge", [](Canvas &c) {
            QPainterPath bell;
            bell.moveTo(4.5, 17.5);
            bell.lineTo(6.2, 15);
            bell.lineTo(6.2, 10.5);
            bell.cubicTo(6.2, 6.8, 8.6, 4.3, 12, 4.3);
            bell.cubicTo(13.2, 4.3, 14.3, 4.6, 15.2, 5.2);
            // The pen lifts here: the outline breaks off at (15.2, 5.2) and resumes at (17.8, 11),
            // which leaves room for the dot of radius 3 at (18.5, 6).
            bell.moveTo(17.8, 11);
            bell.lineTo(17.8, 15);
            bell.lineTo(19.5, 17.5);
            bell.closeSubpath();
            c.stroke(bell);
            c.stroke(line(4.5, 17.5, 19.5, 17.5));
            c.stroke(line(10.2, 20.5, 13.8, 20.5));
            c.fill(circle(18.5, 6, 3));
        });

        // Entity diligence.
        add("square.and.pencil", [](Canvas &c) {
            // The frame stays open between (12, 4) and (20, 12), where the pencil crosses its
            // corner.
            c.stroke(polyline({ { 12, 4 }, { 5, 4 }, { 3.5, 5.5 }, { 3.5, 19 }, { 5, 20.5 }, { 18.5, 20.5 }, { 20, 19 },
                                { 20, 12 } }));
            c.stroke(polyline({ { 10, 14 }, { 10.6, 11.4 }, { 19, 3 }, { 21, 5 }, { 12.6, 13.4 } }, true));
        });
        add("arrow.triangle.2.circlepath", [](Canvas &c) {
            QPainterPath upper;
            upper.arcMoveTo(QRectF(4, 4, 16, 16), 160);
            // Both arcs sweep 150 degrees clockwise, from 160 to 10 and from -20 to -170, which
            // leaves a gap of 30 on each side. The heads are fixed points at the arcs' ends and
            // have to move with them: 10 degrees on radius 8 around (12, 12) is about (19.9,
            // 10.6), and the other end about (4.1, 13.4).
            upper.arcTo(QRectF(4, 4, 16, 16), 160, -150);
            c.stroke(upper);
            c.stroke(arrowHead({ 19.8, 10.6 }, { 0.35, 1 }, 4));
            QPainterPath lower;
            lower.arcMoveTo(QRectF(4, 4, 16, 16), -20);
            lower.arcTo(QRectF(4, 4, 16, 16), -20, -150);
            c.stroke(lower);
            c.stroke(arrowHead({ 4.2, 13.4 }, { -0.35, -1 }, 4));
        });
        add("list.bullet.rectangle", [](Canvas &c) {
            c.stroke(roundRect(2.5, 4, 19, 16, 2.5));
            for (qreal y : { 9.0, 12.0, 15.0 }) {
                c.fill(circle(7, y, 0.9));
                c.stroke(line(10, y, 17.5, y));
            }
        });
        add("person.crop.circle.badge.checkmark", with(personCropCircle, checkmarkBadge));
        add("key.horizontal", [](Canvas &c) { key(c, 10.5, 12, 1.05); });

        // Service quotes.
        add("exclamationmark.lock", with(leftLock, exclamationBadge));
        add("lock.fill", [](Canvas &c) {
            c.fill(roundRect(5, 10.5, 14, 10.5, 2));
            c.stroke(polyline({ { 8, 10.5 }, { 8, 7.5 } }));
            c.stroke(polyline({ { 16, 10.5 }, { 16, 7.5 } }));
            QPainterPath shackle;
            shackle.moveTo(8, 7.5);
            // Runs from (8, 7.5) over the top to (16, 7.5), the upper ends of the two legs already
            // drawn.
            shackle.arcTo(QRectF(8, 3.5, 8, 8), 180, -180);
            c.stroke(shackle);
        });
        add("plus.square.on.square", [](Canvas &c) {
            // Only the top and left sides of the back square are drawn, so nothing has to be
            // cleared under the front one, which starts at (7, 7).
            c.stroke(polyline({ { 3, 16 }, { 3, 3 }, { 16, 3 } }));
            c.stroke(roundRect(7, 7, 14, 14, 2.2));
            c.stroke(line(14, 10.5, 14, 17.5));
            c.stroke(line(10.5, 14, 17.5, 14));
        });
        add("doc.badge.checkmark", with(doc, checkmarkBadge));
        add("arrow.uturn.backward.circle", [](Canvas &c) {
            c.stroke(circle(12, 12, 9.5));
            QPainterPath turn;
            turn.moveTo(8, 10);
            turn.lineTo(13.5, 10);
            // Turns clockwise from the top of a small circle, (13.5, 10), to its bottom, (13.5,
            // 15), and so joins the two level lines.
            turn.arcTo(QRectF(11, 10, 5, 5), 90, -180);
            turn.lineTo(10, 15);
            c.stroke(turn);
            c.stroke(polyline({ { 10.3, 7.7 }, { 8, 10 }, { 10.3, 12.3 } }));
        });
        return t;
    }();
    return table;
}

QImage render(const QString &name, int size, qreal devicePixelRatio, Weight weight)
{
    // Rounded up to whole pixels and at least 1, since an image of no size can't be painted on: 15
    // at a ratio of 1.5 gives 23. The painter's scale is taken from this rounded edge, so the grid
    // still fills the image.
    const int edge = std::max(1, int(std::ceil(size * devicePixelRatio)));
    QImage image(edge, edge, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, while clearing and tinting both rely on a transparent
    // start.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(edge / 24.0, edge / 24.0);
    // Small symbols get relatively heavier lines so they stay crisp at one device pixel per point.
    const qreal lightness = std::clamp(18.0 / std::max(size, 1), 1.0, 1.6);
    // The factor is 18 / size held between 1.0 and 1.6. At size 12 it is 1.5, so a 1.6 line
    // becomes 2.4 units, or 1.2 points; at 18 it is 1.0 and the line is again 1.2 points. Below
    // 11.25 the factor stays at 1.6, and above 18 the line grows with the symbol.
    Canvas canvas(painter, (weight == Weight::semibold ? 2.0 : 1.6) * lightness);
    const auto &table = glyphs();
    const auto it = table.constFind(name);
    if (it != table.constEnd())
        (*it)(canvas);
    else
        fallback(canvas);
    painter.end();
    return image;
}

QPixmap tinted(const QString &name, int size, const QColor &color, qreal devicePixelRatio, Weight weight)
{
    QImage image = render(name, size, devicePixelRatio, weight);
    QPainter tint(&image);
    // Source-in keeps the coverage of each pixel and takes the colour from the fill, so soft edges
    // survive. The colour's own alpha multiplies in: a half covered pixel in a colour of alpha 0.5
    // ends at 0.25.
    tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
    tint.fillRect(image.rect(), color);
    tint.end();
    // Makes the 40 pixel image of a symbol of size 20 at ratio 2 count as 20 by 20 when it is
    // drawn.
    image.setDevicePixelRatio(devicePixelRatio);
    return QPixmap::fromImage(std::move(image));
}

// Centred in `rect`, square, fitted to its smaller side, at the painter's pixel ratio.
template<typename Picture>
void drawCentred(QPainter &painter, const QRectF &rect, const Picture &picture)
{
    const qreal edge = std::min(rect.width(), rect.height());
    // Without this, an empty rectangle would still have a picture rendered for it, since render
    // goes down to one pixel.
    if (edge <= 0)
        return;
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatio() : 1.0;
    // The picture is asked for in a whole size but drawn to the exact edge: a rectangle of 17.6 by
    // 30 gets a picture of size 18 fitted into a centred square of 17.6. Slightly different
    // rectangles can thus share one cached pixmap.
    const QPixmap image = picture(int(std::round(edge)), ratio);
    const QRectF target(rect.center().x() - edge / 2, rect.center().y() - edge / 2, edge, edge);
    // The source rectangle is counted in the pixmap's own pixels, so image.rect() takes in the
    // whole picture at each ratio.
    painter.drawPixmap(target, image, QRectF(image.rect()));
}

// Answers QIcon's requests by drawing the symbol for the size asked, so an icon has no fixed set
// of sizes. The on or off state makes no difference, and the mode changes only the colour.
class SymbolIconEngine : public QIconEngine
{
public:
    SymbolIconEngine(QString name, MacTheme::ThemeColor color, Weight weight)
        : m_name(std::move(name)), m_color(std::move(color)), m_weight(weight)
    {
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        // Qualified because the member of the same name hides the free function; the same holds
        // for pixmap below.
        SymbolIcon::paint(*painter, rect, m_name, colorFor(mode), m_weight);
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State) override
    {
        return SymbolIcon::pixmap(m_name, std::min(size.width(), size.height()), colorFor(mode), 1.0, m_weight);
    }

    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State, qreal scale) override
    {
        // The scale goes in as the pixel ratio, so the picture is rendered with more pixels
        // instead of being enlarged: size 16 at scale 2 has 32, with the line weight chosen for
        // 16.
        return SymbolIcon::pixmap(m_name, std::min(size.width(), size.height()), colorFor(mode), scale, m_weight);
    }

    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        // Symbols are square, so a request for 24 by 16 is answered with 16 by 16, in step with
        // the pixmaps above.
        const int edge = std::min(size.width(), size.height());
        return { edge, edge };
    }

    QIconEngine *clone() const override
    {
        // The copy carries the colour function, not the colour it returns now, so it goes on
        // following the appearance as the first engine does. The caller owns it.
        return new SymbolIconEngine(m_name, m_color, m_weight);
    }
    QString key() const override { return QStringLiteral("varnel-symbol"); }
    QString iconName() override { return m_name; }

private:
    QColor colorFor(QIcon::Mode mode) const
    {
        // Drawn in the role's colour of now, should the appearance have changed since the icon was made; an icon
        // is drawn on a control, so a mark that stands out on its face.
        const QColor color = MacTheme::controlLine(m_color(), MacTheme::symbolLineCoverage);
        if (mode != QIcon::Disabled)
            return color;
        QColor faint = color;
        // Scales the colour's own alpha instead of setting a fixed one, so a tone that is already
        // translucent fades as well: 1.0 becomes 0.45 and 0.5 becomes 0.225.
        faint.setAlphaF(color.alphaF() * 0.45f);
        return faint;
    }

    QString m_name;
    MacTheme::ThemeColor m_color;
    Weight m_weight;
};

} // namespace

bool contains(const QString &name)
{
    // Tells a known symbol from a name that would be drawn as the dashed fallback; the match is
    // exact, case included.
    return glyphs().contains(name);
}

QStringList names()
{
    QStringList result = glyphs().keys();
    // A hash gives its keys in no dependable order; sorting makes the list come out the same each
    // time.
    result.sort();
    return result;
}

QPixmap pixmap(const QString &name, int size, const QColor &color, qreal devicePixelRatio, Weight weight)
{
    // The key holds all the arguments, since each of them changes the picture. A new one has to go
    // in as well, or a pixmap made for another value would be returned. The eye at size 16 in
    // opaque black, at ratio 2 and not semibold, gives varnel-symbol:eye:16:ff000000:2:0.
    const QString cacheKey = QStringLiteral("varnel-symbol:%1:%2:%3:%4:%5")
                                 .arg(name)
                                 .arg(size)
                                 .arg(color.rgba(), 8, 16, QLatin1Char('0'))
                                 .arg(devicePixelRatio)
                                 .arg(weight == Weight::semibold ? 1 : 0);
    QPixmap result;
    if (QPixmapCache::find(cacheKey, &result))
        return result;
    result = tinted(name, size, color, devicePixelRatio, weight);
    // The cache has a size limit and may drop the pixmap later, which costs only a new rendering
    // on the next call.
    QPixmapCache::insert(cacheKey, result);
    return result;
}

void paint(QPainter &painter, const QRectF &rect, const QString &name, const QColor &color, Weight weight)
{
    drawCentred(painter, rect, [&](int size, qreal ratio) { return pixmap(name, size, color, ratio, weight); });
}

void paintPassing(QPainter &painter, const QRectF &rect, const QString &name, const QColor &color, Weight weight)
{
    // Calls tinted directly, so nothing is looked up or stored: a run of changing colours or sizes
    // doesn't push other pixmaps out of the cache, at the price of a rendering for each call.
    drawCentred(painter, rect, [&](int size, qreal ratio) { return tinted(name, size, color, ratio, weight); });
}

QIcon icon(const QString &name, const MacTheme::ThemeColor &color, Weight weight)
{
    // The icon takes ownership of the engine, so nothing here deletes it.
    return QIcon(new SymbolIconEngine(name, color, weight));
}

void setPicture(QLabel *label, const QString &name, int size, const MacTheme::ThemeColor &color, Weight weight)
{
    // The lambda asks for the colour, the appearance and the pixel ratio each time it runs,
    // instead of keeping the values of this call. It holds copies of the other arguments but only
    // a bare pointer to the label.
    MacTheme::followGround(label, "picture", [label, name, size, color, weight] {
        const QColor tone = color();
        // In the dark appearance the tone is worked out against the ground under the label;
        // otherwise it is used as it is.
        const QColor shown = MacTheme::appearance() == MacTheme::Appearance::dark
            ? MacTheme::shadedLine(tone, MacTheme::groundUnder(label), MacTheme::symbolLineCoverage)
            : tone;
        label->setPixmap(pixmap(name, size, shown, label->devicePixelRatioF(), weight));
    });
}

void clearPicture(QLabel *label)
{
    // Goes through MacTheme under the same "picture" name as setPicture instead of clearing the
    // label directly, so the two strings have to stay equal.
    MacTheme::follow(label, "picture", [label] { label->clear(); });
}

} // namespace varnel::SymbolIcon
