#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <vector>

class QLayout;
class QScrollArea;

namespace varnel {

class ColumnLayout;
class RowBuilder;
class WorkClock;

// A vertical stack of `count` items that builds them only as they come near the enclosing scroll area's view, a
// screen ahead of it above and below. A column keeps the room of the items not built yet, each as tall as its first
// rows mostly are, as a list view of estimated row heights does: the list is about as long as it will be, so
// End, Shift+Tab from below or a scroll bar dragged down show its end at once, with its records in their places, and
// the items it builds there take their room from the estimate, out from what the page holds still (its end, the
// control the user works with), so the items the user sees neither change nor move. The lists of a window share a
// time budget per pass of the event loop, so no pass stalls the window, and a row costs the same however many were
// built before it. Items already built stay, so a new list updates them in place; the caller decides how. What rows
// built, resized or removed out of the user's sight do to the page, the page's scroll anchor takes up (see
// ScrollAnchor.h).
//
// It is the one truth of which item shows which record: the item at an index shows the record at that index, however
// the items were built (from the first on, the last ones first as the keyboard comes back into the list from after it
// or the page is sent to its end). A caller asks for the item at an index, or an item's index, and keeps no list of
// items of its own.
class LazyStack : public QWidget
{
    Q_OBJECT

public:
    // The item for the record at `index`, which the list holds at that index. Keep it nowhere else: items are built
    // out of order.
    using Factory = std::function<QWidget *(int index)>;

    LazyStack(Factory factory, int spacing, QWidget *parent = nullptr);
    // The items placed by `layout` (a grid, say) in place of a column.
    LazyStack(Factory factory, QLayout *layout, QWidget *parent = nullptr);

    // Items past the new count are deleted at once; missing ones are built as they come near the view, the first
    // `builtAtOnce` of them at once.
    void setCount(int count, int builtAtOnce = firstBatch);
    int count() const noexcept { return m_count; }
    // The items by index, up to the last one built. Rows are built where the view is, its end first when the page
    // is sent there, and the keyboard coming back into the list from after it builds its last rows first (see
    // buildBefore): until the rows between are built too, an item there is null.
    const std::vector<QWidget *> &builtItems() const noexcept { return m_items; }
    // Calls `visit(index, item)` for every item built, in index order, as `Item`: what rebinds the items in place to
    // a new answer binds each to the record at its index. `visit` changes no count.
    template <class Item = QWidget, class Visit>
    void forEachBuilt(Visit &&visit) const
    {
        for (std::size_t index = 0; index < m_items.size(); ++index) {
            if (QWidget *item = m_items[index])
                visit(int(index), static_cast<Item *>(item));
        }
    }
    int builtCount() const noexcept { return int(m_items.size()); }
    // Null while the item is not built.
    QWidget *itemAt(int index) const { return m_items.at(std::size_t(index)); }
    // Every item up to the count is built.
    bool isWhole() const noexcept { return m_missing == 0 && int(m_items.size()) == m_count; }
    // The index of the item that is or holds `widget`, or -1.
    int indexOf(const QWidget *widget) const;

    // A list below `above` on the same page builds nothing while `above` is still short of its count and building:
    // until then where this one ends says nothing about what the user will see.
    void setAbove(LazyStack *above);

    // Rows are still to come near the view: a coming pass of the event loop builds some.
    bool isBuilding() const;

    // The next batch of missing items after `after`, built, shown and laid out now (Tab about to leave the list, or
    // to pass over items not built yet); false when none is missing there.
    bool buildMore(int after = -1);
    // The last missing item before `before` (count() for the list's end), built, shown and laid out now: Shift+Tab
    // coming back into the list, or over items not built yet, reaches the row just before where it comes from
    // without building the rows above that. False when none is missing there.
    bool buildBefore(int before);

    // As tall as its rows at the width it has: the height at its own natural width would measure every row again at
    // one more width each time a row is added.
    QSize sizeHint() const override;

    // The first items are built at once, without waiting for a view.
    static constexpr int firstBatch = 3;
    // What buildMore adds.
    static constexpr int batch = 2;
    // What the lists of a window may spend building rows in one pass of the event loop, in milliseconds of the
    // window's own work (see WorkClock.h); and a list the user has caught up with, whose rows they are waiting for.
    static constexpr int passBudget = 8;
    static constexpr int catchUpBudget = 16;

signals:
    // Items were built.
    void grew();

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class RowBuilder;

    QWidget *buildOne();
    QWidget *buildAt(int index);
    void showWithoutLayout(QWidget *item);
    void build(int upTo);
    // The first item missing from `from` on, or count().
    int firstMissing(int from = 0) const;
    void scheduleFill();
    // Builds rows near the view while the pass has time left; true when rows near it are left to build.
    bool fill(const WorkClock &pass);
    void layOutNow();

    // A missing row to build next.
    struct Near
    {
        int index = -1;
        // Which way the rows after it are built, away from where the page holds still (none when it holds in the
        // run); and where in the view the row's edge on that side is estimated to be.
        int step = 0;
        int edge = 0;
    };
    // The missing row nearest where the page holds still, among those a screen around the view; index -1 when none.
    Near missingNearView() const;
    // Builds from `near` on, away from where the page holds, while the rows go on near the view and the pass has time.
    void buildRun(Near near, const WorkClock &pass, int budget);
    bool showsRoomInView() const;
    // The reserves after rows were removed, or the count changed.
    void fitReserves();
    // Each reserve as tall as its rows are estimated to be.
    void sizeReserves();
    int rowEstimate();

    // A grid places its items in order only: it builds at its end while that end is near the view.
    bool fillAtEnd(const WorkClock &pass);
    // Where its end shows in the scroll area's view.
    int endInView() const;
    bool nearView(int end) const;

    Factory m_factory;
    QLayout *m_layout;
    // The layout when it is a column, which keeps the room of rows not built yet.
    ColumnLayout *m_column;
    std::vector<QWidget *> m_items;
    int m_count = 0;
    // The room of the rows not built yet, in a column: one reserve a run of them, by the run's first row.
    class Reserve;
    std::map<int, Reserve *> m_reserves;
    // A row's estimated height at a width, from the rows it was measured on: the first ones built, kept as long as
    // they are, so rows built before them later, or a render keeping them, leave every row's room where it was.
    int m_estimate = 0;
    int m_estimateWidth = -1;
    std::vector<QPointer<QWidget>> m_sample;
    QPointer<QScrollArea> m_scroll;
    QPointer<QObject> m_viewport;
    QPointer<LazyStack> m_above;
    // How many items before the last built are not built yet.
    int m_missing = 0;
};

} // namespace varnel
