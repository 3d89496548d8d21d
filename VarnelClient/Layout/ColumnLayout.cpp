/*
 * Stacks rows from top to bottom and remembers what it measured. measureHints gathers the hints in
 * one walk, heightForWidth keeps heights for up to four inner widths, and setGeometry moves the
 * rows whose rectangle differs. These results hold until invalidate, which forgets them but keeps
 * the widths, so measureRow can put the same widths to a new row in advance.
 */
#include "Layout/ColumnLayout.h"

#include <QWidget>

#include <algorithm>

namespace varnel {

namespace {

// Calls `each` with every row of `layout` that shows, in order; returns the spacing between them.
template <typename Each>
int eachShownRow(const QLayout &layout, Each each)
{
    int shown = 0;
    for (int index = 0; index < layout.count(); ++index) {
        QLayoutItem *item = layout.itemAt(index);
        if (!item->isEmpty()) {
            ++shown;
            each(item);
        }
    }
    // Three shown rows with a spacing of 8 give 16; one row or none gives 0.
    return std::max(0, shown - 1) * std::max(0, layout.spacing());
}

} // namespace

ColumnLayout::ColumnLayout(int spacing, QWidget *parent) : QBoxLayout(QBoxLayout::TopToBottom, parent)
{
    setSpacing(spacing);
    setContentsMargins(0, 0, 0, 0);
}

void ColumnLayout::invalidate()
{
    // What a row would say is cached by its item: asking every row again costs little.
    for (Measure &measure : m_measures)
        measure.known = false;
    m_hintsKnown = false;
    QBoxLayout::invalidate();
}

int ColumnLayout::rowHeight(QLayoutItem *item, int width)
{
    return item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
}

int ColumnLayout::measureRow(QLayoutItem *item, int width) const
{
    if (item->isEmpty())
        return 0;
    // The results are dropped on purpose: asking fills the item's own size cache, which the next
    // layout pass then reads.
    item->sizeHint();
    item->minimumSize();
    if (item->hasHeightForWidth()) {
        for (const Measure &asked : m_measures) {
            if (asked.width >= 0)
                item->heightForWidth(asked.width);
        }
    }
    return rowHeight(item, width);
}

void ColumnLayout::measureHints() const
{
    if (m_hintsKnown)
        return;
    QSize hint;
    QSize minimum;
    Qt::Orientations expanding;
    bool heightForWidth = false;
    const int gaps = eachShownRow(*this, [&](QLayoutItem *item) {
        const QSize itemHint = item->sizeHint();
        const QSize itemMinimum = item->minimumSize();
        hint = { std::max(hint.width(), itemHint.width()), hint.height() + itemHint.height() };
        minimum = { std::max(minimum.width(), itemMinimum.width()), minimum.height() + itemMinimum.height() };
        expanding |= item->expandingDirections();
        heightForWidth = heightForWidth || item->hasHeightForWidth();
    });
    // Margins and gaps belong to the column, not to a row, so they are added once after the walk.
    const QMargins margins = contentsMargins();
    const QSize around(margins.left() + margins.right(), margins.top() + margins.bottom() + gaps);
    m_sizeHint = hint + around;
    m_minimumSize = minimum + around;
    m_expanding = expanding;
    m_heightForWidth = heightForWidth;
    m_hintsKnown = true;
}

Qt::Orientations ColumnLayout::expandingDirections() const
{
    measureHints();
    return m_expanding;
}

QSize ColumnLayout::sizeHint() const
{
    measureHints();
    return m_sizeHint;
}

QSize ColumnLayout::minimumSize() const
{
    measureHints();
    return m_minimumSize;
}

bool ColumnLayout::hasHeightForWidth() const
{
    measureHints();
    return m_heightForWidth;
}

// Adds up the same row heights and gaps that setGeometry steps through, so the reported height
// fits the rows as placed.
int ColumnLayout::measure(int width) const
{
    int height = 0;
    const int gaps = eachShownRow(*this, [&](QLayoutItem *item) { height += rowHeight(item, width); });
    return height + gaps;
}

int ColumnLayout::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    const int inner = width - margins.left() - margins.right();
    auto asked = std::find_if(m_measures.begin(), m_measures.end(),
                              [inner](const Measure &measure) { return measure.width == inner; });
    // A new width takes the slots in turn. After 300, 400, 500 and 600 have filled them, 700
    // overwrites the slot of 300. A width already held keeps its slot after invalidate and is only
    // measured again.
    if (asked == m_measures.end()) {
        asked = m_measures.begin() + std::ptrdiff_t(m_nextMeasure);
        m_nextMeasure = (m_nextMeasure + 1) % m_measures.size();
        *asked = { inner, 0, false };
    }
    if (!asked->known)
        *asked = { inner, measure(inner), true };
    return asked->height + margins.top() + margins.bottom();
}

void ColumnLayout::setGeometry(const QRect &rect)
{
    // Calls QLayout's version and not QBoxLayout's, which would place all the rows by its own
    // rules.
    QLayout::setGeometry(rect);
    const QRect inner = rect.marginsRemoved(contentsMargins());
    int y = inner.top();
    eachShownRow(*this, [&](QLayoutItem *item) {
        const QRect place(inner.left(), y, inner.width(), rowHeight(item, inner.width()));
        // A row already in its place is left alone: placing it again would lay out its insides again.
        if (item->geometry() != place)
            item->setGeometry(place);
        // Rows follow their own heights, not the height of the rectangle, so in one too short the
        // last rows run past its bottom.
        y += place.height() + std::max(0, spacing());
    });
}

} // namespace varnel
