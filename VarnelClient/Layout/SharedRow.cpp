/*
 * Lays visible items out in one row, sharing the width when their preferred widths do not fit. The
 * size queries and setGeometry both start from visibleItems, and heightForWidth and setGeometry
 * take their widths from the same widths call, so the height asked for matches the wrapping the
 * items later get. Items are owned here until takeAt hands them out.
 */
#include "Layout/SharedRow.h"

#include <algorithm>
#include <numeric>
#include <utility>

namespace varnel {

namespace {

// An item without height-for-width answers heightForWidth with -1, so its preferred height stands
// in.
int heightAt(const QLayoutItem *item, int width)
{
    return item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
}

} // namespace

SharedRowLayout::SharedRowLayout(int spacing, QWidget *parent) : QLayout(parent)
{
    setContentsMargins(0, 0, 0, 0);
    setSpacing(spacing);
}

SharedRowLayout::~SharedRowLayout()
{
    // Not through takeAt, which asks for a new layout each time: a row that goes needs none.
    qDeleteAll(std::exchange(m_items, {}));
}

void SharedRowLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
    invalidate();
}

QLayoutItem *SharedRowLayout::itemAt(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

QLayoutItem *SharedRowLayout::takeAt(int index)
{
    // Qt walks a layout by raising the index until it gets null, so an index past the end is a
    // normal call.
    if (index < 0 || index >= m_items.size())
        return nullptr;
    QLayoutItem *item = m_items.takeAt(index);
    invalidate();
    return item;
}

QList<QLayoutItem *> SharedRowLayout::visibleItems() const
{
    QList<QLayoutItem *> result;
    for (QLayoutItem *item : m_items) {
        // A hidden widget's item counts as empty: it takes neither width nor a gap of spacing.
        if (!item->isEmpty())
            result.append(item);
    }
    return result;
}

QList<int> SharedRowLayout::widths(const QList<QLayoutItem *> &items, int width) const
{
    const QMargins margins = contentsMargins();
    // Can go below zero in a very narrow row, hence the clamp where the share is worked out.
    int room = width - margins.left() - margins.right() - spacing() * std::max(0, int(items.size()) - 1);
    QList<int> result;
    for (const QLayoutItem *item : items)
        result.append(item->sizeHint().width());
    if (std::accumulate(result.cbegin(), result.cend(), 0) <= room)
        return result;
    // The narrowest first: each takes what it needs up to an equal share of what is left.
    QList<int> order(items.size());
    std::iota(order.begin(), order.end(), 0);
    // Sorts indexes rather than items, so the result keeps the row's order. With room 300 and
    // preferred widths 400, 50 and 200, the 50 is served first (share 100), then 200 and 400 get
    // 125 each.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return result[a] < result[b]; });
    int left = int(items.size());
    for (const int index : order) {
        const int share = std::max(0, room) / left;
        // The minimum wins over the share, so the widths together can exceed the row; what an item
        // takes beyond its share comes off those still to be served.
        result[index] = std::max(std::min(result[index], share), items[index]->minimumSize().width());
        room -= result[index];
        --left;
    }
    return result;
}

QSize SharedRowLayout::sizeHint() const
{
    const auto items = visibleItems();
    const QMargins margins = contentsMargins();
    int width = spacing() * std::max(0, int(items.size()) - 1);
    int height = 0;
    for (const QLayoutItem *item : items) {
        width += item->sizeHint().width();
        height = std::max(height, heightAt(item, item->sizeHint().width()));
    }
    return { width + margins.left() + margins.right(), height + margins.top() + margins.bottom() };
}

QSize SharedRowLayout::minimumSize() const
{
    const auto items = visibleItems();
    const QMargins margins = contentsMargins();
    int width = spacing() * std::max(0, int(items.size()) - 1);
    for (const QLayoutItem *item : items)
        width += item->minimumSize().width();
    width += margins.left() + margins.right();
    // The width already includes the margins, as heightForWidth expects.
    return { width, heightForWidth(width) };
}

int SharedRowLayout::heightForWidth(int width) const
{
    const auto items = visibleItems();
    const QList<int> shares = widths(items, width);
    int height = 0;
    for (int index = 0; index < items.size(); ++index)
        height = std::max(height, heightAt(items[index], shares[index]));
    const QMargins margins = contentsMargins();
    return height + margins.top() + margins.bottom();
}

void SharedRowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    const QRect area = rect.marginsRemoved(contentsMargins());
    const auto items = visibleItems();
    // Takes the full width, not that of `area`, because widths subtracts the margins itself.
    const QList<int> shares = widths(items, rect.width());
    int x = area.left();
    for (int index = 0; index < items.size(); ++index) {
        // Capped at the row, so the centring offset below is not negative: 20 high in a row of 50
        // starts 15 down.
        const int height = std::min(area.height(), heightAt(items[index], shares[index]));
        items[index]->setGeometry({ x, area.top() + (area.height() - height) / 2, shares[index], height });
        x += shares[index] + spacing();
    }
}

} // namespace varnel
