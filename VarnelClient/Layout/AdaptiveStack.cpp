/*
 * Arranges the same items as a row or as a column, by comparing the width given with
 * sideBySideWidth. heightForWidth and setGeometry compare in the same way, so the height reported
 * belongs to the arrangement that is then placed. In a row, rowWidth gives an item's base width
 * and fillingShare divides what is left over; in a column, columnWidth sets the widths and
 * stretches shrink to nothing. m_items owns the items, while m_fillingItems only points at some of
 * them.
 */
#include "Layout/AdaptiveStack.h"

#include <QSpacerItem>

#include <algorithm>
#include <utility>

namespace varnel {

namespace {

bool isStretch(QLayoutItem *item)
{
    return item->spacerItem() != nullptr;
}

int heightAt(const QLayoutItem *item, int width)
{
    return item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
}

// In the column an item keeps its preferred width unless it asks to expand.
int columnWidth(const QLayoutItem *item, int available)
{
    // An expanding item never goes below its minimum, even if it then sticks out of the column;
    // the other items stop at the available width. With 100 available and a minimum of 120, an
    // expanding item gets 120 and another gets 100.
    if (item->expandingDirections() & Qt::Horizontal)
        return std::max(std::min(available, item->maximumSize().width()), item->minimumSize().width());
    return std::max(std::min(available, item->sizeHint().width()), std::min(item->minimumSize().width(), available));
}

} // namespace

AdaptiveStackLayout::AdaptiveStackLayout(QWidget *parent) : QLayout(parent)
{
    setContentsMargins(0, 0, 0, 0);
}

AdaptiveStackLayout::~AdaptiveStackLayout()
{
    // Not through takeAt: each take asks for a new layout, and a page going with thousands of stacks would post a
    // request for every one of them, the queue holding on to the room it grew to.
    m_fillingItems.clear();
    qDeleteAll(std::exchange(m_items, {}));
}

void AdaptiveStackLayout::addStretch()
{
    addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
}

void AdaptiveStackLayout::addFillingWidget(QWidget *widget)
{
    // addWidget ends in addItem, which appends, so the last item is the one just made for this
    // widget.
    addWidget(widget);
    m_fillingItems.append(m_items.last());
}

void AdaptiveStackLayout::setRowMaximumWidth(QWidget *widget, int width)
{
    m_rowMaximumWidths.insert(widget, width);
    invalidate();
}

int AdaptiveStackLayout::rowWidth(const QLayoutItem *item) const
{
    const int width = item->sizeHint().width();
    const QWidget *widget = item->widget();
    const auto limit = widget ? m_rowMaximumWidths.constFind(widget) : m_rowMaximumWidths.constEnd();
    if (limit == m_rowMaximumWidths.constEnd())
        return width;
    // The item's minimum wins over the limit: a hint of 300, a limit of 200 and a minimum of 220
    // give 220.
    return std::max(std::min(width, *limit), item->minimumSize().width());
}

void AdaptiveStackLayout::setRowAlignment(Qt::Alignment alignment)
{
    m_rowAlignment = alignment;
    invalidate();
}

void AdaptiveStackLayout::setSpacings(int sideBySide, int stacked)
{
    m_rowSpacing = sideBySide;
    m_columnSpacing = stacked;
    invalidate();
}

void AdaptiveStackLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
    invalidate();
}

QLayoutItem *AdaptiveStackLayout::itemAt(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

QLayoutItem *AdaptiveStackLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    QLayoutItem *item = m_items.takeAt(index);
    // The caller now owns the item and may delete it, so no pointer to it may stay behind in the
    // filling list.
    m_fillingItems.removeOne(item);
    invalidate();
    return item;
}

QList<QLayoutItem *> AdaptiveStackLayout::visibleItems() const
{
    QList<QLayoutItem *> result;
    for (QLayoutItem *item : m_items) {
        if (!item->isEmpty() && !isStretch(item))
            result.append(item);
    }
    return result;
}

int AdaptiveStackLayout::sideBySideWidth() const
{
    const auto items = visibleItems();
    int width = 0;
    for (const QLayoutItem *item : items)
        width += rowWidth(item);
    // Gaps are counted between visible items only; a stretch adds none. Items of 100, 50 and 80
    // with a spacing of 10 need 250, plus the margins.
    if (items.size() > 1)
        width += m_rowSpacing * int(items.size() - 1);
    const QMargins margins = contentsMargins();
    return width + margins.left() + margins.right();
}

int AdaptiveStackLayout::fillingShare(int width) const
{
    int shares = 0;
    for (QLayoutItem *item : m_items)
        shares += isStretch(item) || (m_fillingItems.contains(item) && !item->isEmpty()) ? 1 : 0;
    // Stretches and visible filling items get equal parts. At a width of 400 with 250 needed, two
    // of them get 75 each; with no width to spare the share is 0.
    return shares > 0 ? std::max(0, width - sideBySideWidth()) / shares : 0;
}

int AdaptiveStackLayout::rowHeight(int width) const
{
    // A filling item is measured at its widened width, since wrapped text may need fewer lines
    // there.
    const int share = fillingShare(width);
    int height = 0;
    for (QLayoutItem *item : visibleItems())
        height = std::max(height, heightAt(item, rowWidth(item) + (m_fillingItems.contains(item) ? share : 0)));
    const QMargins margins = contentsMargins();
    return height + margins.top() + margins.bottom();
}

int AdaptiveStackLayout::columnHeight(int width) const
{
    const QMargins margins = contentsMargins();
    const int available = width - margins.left() - margins.right();
    const auto items = visibleItems();
    int height = 0;
    for (const QLayoutItem *item : items)
        height += heightAt(item, columnWidth(item, available));
    if (items.size() > 1)
        height += m_columnSpacing * int(items.size() - 1);
    return height + margins.top() + margins.bottom();
}

QSize AdaptiveStackLayout::sizeHint() const
{
    return { sideBySideWidth(), rowHeight(sideBySideWidth()) };
}

QSize AdaptiveStackLayout::minimumSize() const
{
    const QMargins margins = contentsMargins();
    int width = 0;
    for (const QLayoutItem *item : visibleItems())
        width = std::max(width, item->minimumSize().width());
    width += margins.left() + margins.right();
    // The height is the column's at its narrowest, where wrapped items tend to be tallest.
    return { width, columnHeight(width) };
}

int AdaptiveStackLayout::heightForWidth(int width) const
{
    return width >= sideBySideWidth() ? rowHeight(width) : columnHeight(width);
}

void AdaptiveStackLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    const bool wasSideBySide = m_sideBySide;
    m_sideBySide = rect.width() >= sideBySideWidth();
    // Sent before any item is placed but after m_sideBySide is set, so a directly connected slot
    // sees the new mode with the items still at their former places. The flag starts as true, so a
    // first layout that is too narrow also sends it.
    if (m_sideBySide != wasSideBySide)
        emit arrangementChanged(m_sideBySide);
    const QRect area = rect.marginsRemoved(contentsMargins());

    if (!m_sideBySide) {
        int y = area.top();
        for (QLayoutItem *item : m_items) {
            if (item->isEmpty() || isStretch(item)) {
                // A stretch is parked at the current height with no size, and y does not advance,
                // so it leaves no gap in the column.
                if (isStretch(item))
                    item->setGeometry({ area.left(), y, 0, 0 });
                continue;
            }
            const int width = columnWidth(item, area.width());
            const int height = heightAt(item, width);
            item->setGeometry({ area.left(), y, width, height });
            y += height + m_columnSpacing;
        }
        return;
    }

    // Spare width goes to the stretches and filling items; the others keep their preferred widths.
    const int share = fillingShare(rect.width());
    const bool top = m_rowAlignment.testFlag(Qt::AlignTop);
    int x = area.left();
    bool first = true;
    for (QLayoutItem *item : std::as_const(m_items)) {
        // This test has to come before the one for empty items, because a spacer item reports
        // itself as empty and would be skipped without its share.
        if (isStretch(item)) {
            item->setGeometry({ x, area.top(), share, area.height() });
            x += share;
            continue;
        }
        if (item->isEmpty())
            continue;
        // The gap goes before each shown item except the first, also across a stretch, which
        // matches the gaps counted in sideBySideWidth.
        if (!first)
            x += m_rowSpacing;
        first = false;
        const int width = rowWidth(item) + (m_fillingItems.contains(item) ? share : 0);
        const int height = std::min(area.height(), heightAt(item, width));
        // Without AlignTop the item is centred: 20 tall in an area of 40, it starts 10 below the
        // top.
        item->setGeometry({ x, top ? area.top() : area.top() + (area.height() - height) / 2, width, height });
        x += width;
    }
}

AdaptiveStack::AdaptiveStack(QWidget *parent) : QWidget(parent), m_layout(new AdaptiveStackLayout(this)) { }

} // namespace varnel
