#pragma once

#include <QLayout>
#include <QList>

namespace varnel {

// A grid of as many equal columns as fit the width, each at least `minimumColumnWidth` wide and sharing the spare
// width, with items placed row by row in insertion order. A row is as tall as its tallest item at the column's
// width. Narrower than one column, the single column takes what it gets rather than widen the page.
class AdaptiveGridLayout : public QLayout
{
    Q_OBJECT

public:
    explicit AdaptiveGridLayout(int minimumColumnWidth, int spacing, QWidget *parent = nullptr);
    ~AdaptiveGridLayout() override;

    int minimumColumnWidth() const noexcept { return m_minimumColumnWidth; }
    // The columns at a given width of the layout (margins included), and at its current width.
    int columnCount(int width) const;
    int columnCount() const { return columnCount(geometry().width()); }

    void addItem(QLayoutItem *item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect &rect) override;
    void invalidate() override;

private:
    QList<QLayoutItem *> visibleItems() const;
    // Lays the items out in `rect` (or only measures when `apply` is false); returns the height used.
    int arrange(const QRect &rect, bool apply) const;

    QList<QLayoutItem *> m_items;
    int m_minimumColumnWidth;
    // Wrapped texts make measuring dear, and a layout pass asks for the same width several times.
    mutable int m_measuredWidth = -1;
    mutable int m_measuredHeight = 0;
};

} // namespace varnel
