/*
 * Places items in a grid of equal columns whose number follows from the width. One routine,
 * arrange, both measures and places: heightForWidth runs it without moving anything and keeps the
 * height for the last width asked, and setGeometry runs it again to move the items. Items that
 * report themselves empty take no cell. The kept height holds until invalidate drops it.
 */
#include "Layout/AdaptiveGrid.h"

#include <QWidget>

#include <algorithm>

namespace varnel {

AdaptiveGridLayout::AdaptiveGridLayout(int minimumColumnWidth, int spacing, QWidget *parent)
    : QLayout(parent), m_minimumColumnWidth(std::max(1, minimumColumnWidth))
{
    setSpacing(spacing);
    setContentsMargins(0, 0, 0, 0);
}

AdaptiveGridLayout::~AdaptiveGridLayout()
{
    // The layout owns its items. takeAt gives null once the list is empty, which ends the loop.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void AdaptiveGridLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
}

QLayoutItem *AdaptiveGridLayout::itemAt(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

QLayoutItem *AdaptiveGridLayout::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

QList<QLayoutItem *> AdaptiveGridLayout::visibleItems() const
{
    QList<QLayoutItem *> visible;
    for (QLayoutItem *item : m_items) {
        if (!item->isEmpty())
            visible.append(item);
    }
    return visible;
}

int AdaptiveGridLayout::columnCount(int width) const
{
    const QMargins margins = contentsMargins();
    const int inner = width - margins.left() - margins.right();
    const int gap = std::max(0, spacing());
    // n columns need n minimum widths but only n - 1 gaps, so one gap is added to the width before
    // dividing. With a minimum of 200 and a gap of 10, an inner width of 620 gives 630 / 210 = 3
    // columns, and 619 gives 2.
    return std::max(1, (inner + gap) / (m_minimumColumnWidth + gap));
}

int AdaptiveGridLayout::arrange(const QRect &rect, bool apply) const
{
    const QRect inner = rect.marginsRemoved(contentsMargins());
    const int gap = std::max(0, spacing());
    const int columns = columnCount(rect.width());
    // The division rounds down, so a few pixels can stay free at the right edge.
    const int columnWidth = std::max(1, (inner.width() - gap * (columns - 1)) / columns);
    const QList<QLayoutItem *> items = visibleItems();
    int y = inner.top();
    for (qsizetype start = 0; start < items.size(); start += columns) {
        const qsizetype end = std::min(items.size(), start + columns);
        int rowHeight = 0;
        for (qsizetype i = start; i < end; ++i) {
            QLayoutItem *item = items.at(i);
            const int height = item->hasHeightForWidth() ? item->heightForWidth(columnWidth) : item->sizeHint().height();
            rowHeight = std::max(rowHeight, height);
        }
        if (apply) {
            for (qsizetype i = start; i < end; ++i) {
                const int x = inner.left() + int(i - start) * (columnWidth + gap);
                items.at(i)->setGeometry(QRect(x, y, columnWidth, rowHeight));
            }
        }
        y += rowHeight + gap;
    }
    // The loop adds a gap after the last row too; it is no part of the height.
    if (!items.isEmpty())
        y -= gap;
    return y - inner.top() + contentsMargins().top() + contentsMargins().bottom();
}

QSize AdaptiveGridLayout::sizeHint() const
{
    const QMargins margins = contentsMargins();
    const int width = 2 * m_minimumColumnWidth + spacing() + margins.left() + margins.right();
    return { width, heightForWidth(width) };
}

QSize AdaptiveGridLayout::minimumSize() const
{
    // Never the reason a page grows wider than its window.
    return { 1, 0 };
}

int AdaptiveGridLayout::heightForWidth(int width) const
{
    // One width is remembered, so a different width measures again and replaces it; -1 stands for
    // nothing measured.
    if (width != m_measuredWidth) {
        m_measuredHeight = arrange(QRect(0, 0, width, 0), false);
        m_measuredWidth = width;
    }
    return m_measuredHeight;
}

void AdaptiveGridLayout::invalidate()
{
    m_measuredWidth = -1;
    QLayout::invalidate();
}

void AdaptiveGridLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

} // namespace varnel
