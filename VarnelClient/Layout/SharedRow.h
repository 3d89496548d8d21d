#pragma once

#include <QLayout>
#include <QList>

namespace varnel {

// Items side by side, each centred on the row, at their preferred widths while those fit. Narrower, the width is
// shared: an item that needs less than an equal share keeps its width and the others share the rest equally, so
// two long texts wrap side by side at half the row each rather than one of them squeezed to a sliver. The row is
// as tall as its tallest item at the width it gets.
class SharedRowLayout : public QLayout
{
    Q_OBJECT

public:
    explicit SharedRowLayout(int spacing, QWidget *parent = nullptr);
    ~SharedRowLayout() override;

    void addItem(QLayoutItem *item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect &rect) override;

private:
    QList<QLayoutItem *> visibleItems() const;
    // The width of each visible item at a row `width` wide (margins included).
    QList<int> widths(const QList<QLayoutItem *> &items, int width) const;

    QList<QLayoutItem *> m_items;
};

} // namespace varnel
