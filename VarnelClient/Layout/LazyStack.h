#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

class QLayout;
class QScrollArea;

namespace varnel {

// A vertical stack of `count` items that builds them only as they come near the enclosing scroll area's view
// (a batch per pass of the event loop, so no pass stalls the window). Items already built stay, so a new list
// updates them in place; the caller decides how.
class LazyStack : public QWidget
{
    Q_OBJECT

public:
    using Factory = std::function<QWidget *(int index)>;

    LazyStack(Factory factory, int spacing, QWidget *parent = nullptr);
    // The items placed by `layout` (a grid, say) in place of a column.
    LazyStack(Factory factory, QLayout *layout, QWidget *parent = nullptr);

    // Items past the new count are deleted at once; missing ones are built as they come into view, the first
    // `builtAtOnce` of them at once.
    void setCount(int count, int builtAtOnce = firstBatch);
    int count() const noexcept { return m_count; }
    int builtCount() const noexcept { return int(m_items.size()); }
    QWidget *itemAt(int index) const { return m_items.at(std::size_t(index)); }
    const std::vector<QWidget *> &builtItems() const noexcept { return m_items; }

    // A list below `above` on the same page builds nothing while `above` is still short of its count: until then
    // where this one ends says nothing about what the user will see.
    void setAbove(LazyStack *above);

    // The next batch built, shown and laid out now (Tab about to leave the list while rows are still to come);
    // false once every item is built.
    bool buildMore();

    // The first items are built at once, without waiting for a view.
    static constexpr int firstBatch = 3;
    static constexpr int batch = 2;

signals:
    // Items were built.
    void grew();

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void build(int upTo);
    void scheduleFill();
    void fill();
    void layOutNow();
    bool endsNearView() const;

    Factory m_factory;
    QLayout *m_layout;
    std::vector<QWidget *> m_items;
    int m_count = 0;
    bool m_fillScheduled = false;
    QPointer<QScrollArea> m_scroll;
    QPointer<QObject> m_viewport;
    QPointer<LazyStack> m_above;
};

} // namespace varnel
