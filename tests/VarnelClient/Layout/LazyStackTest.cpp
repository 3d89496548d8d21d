#include "Layout/LazyStack.h"

#include "Layout/PageScaffold.h"

#include "support/TestSignals.h"
#include "VarnelClient/Behaviour/PlaceChecks.h"
#include "VarnelClient/Behaviour/WindowSystemEvents.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMoveEvent>
#include <QPaintEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace varnel;
using namespace varnel::test;

namespace {

// A row as tall as its width asks, twice as tall when narrow, that counts how often it is asked.
class CountingRow : public QWidget
{
public:
    explicit CountingRow(int height) : m_height(height)
    {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        ++asked;
        return width < 200 ? 2 * m_height : m_height;
    }
    QSize sizeHint() const override { return { 300, heightForWidth(300) }; }

    mutable int asked = 0;

private:
    int m_height;
};

// A window 400 by 300 scrolling `parts`, one under the other, with `margin` above and below them, so the page
// neither starts nor ends with them.
struct Page
{
    std::unique_ptr<QScrollArea> area = std::make_unique<QScrollArea>();

    explicit Page(std::initializer_list<QWidget *> parts, int margin = 600)
    {
        auto *content = new QWidget;
        auto *column = new QVBoxLayout(content);
        column->addSpacing(margin);
        for (QWidget *part : parts)
            column->addWidget(part);
        column->addSpacing(margin);
        area->setWidgetResizable(true);
        area->resize(400, 300);
        area->setWidget(content);
        area->show();
    }
    QScrollBar *bar() const { return area->verticalScrollBar(); }
    int shownAt(const QWidget *widget) const { return widget->mapTo(area->viewport(), QPoint(0, 0)).y(); }
    int inPage(const QWidget *widget) const { return widget->mapTo(area->widget(), QPoint(0, 0)).y(); }
};

QWidget *tall(int height)
{
    auto *block = new QWidget;
    block->setFixedHeight(height);
    return block;
}

LazyStack *labelRows(int spacing = 8)
{
    return new LazyStack(
        [](int index) {
            auto *row = new QLabel(QStringLiteral("行 %1").arg(index + 1));
            row->setMinimumHeight(50);
            return row;
        },
        spacing);
}

// No list builds rows any more and every pass has handed over what it had.
bool settled(const LazyStack *list)
{
    return !list->isBuilding() && backgroundCallsSettled();
}

} // namespace

TEST(LazyStack, RowsItAddsAreLaidOutWithoutAskingTheRowsBeforeThem)
{
    auto *list = new LazyStack([](int index) { return new CountingRow(40 + 10 * (index % 3)); }, 6);
    list->setCount(60, 40);
    Page page({ list });
    ASSERT_TRUE(waitUntil([&] { return settled(list); }));

    // Each row the list's width, as tall as it asks to be at that width, 6 apart; a hidden row takes no room.
    list->itemAt(5)->hide();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    for (int index = 0; index < 40; ++index) {
        const QWidget *row = list->itemAt(index);
        if (index == 5)
            continue;
        EXPECT_EQ(row->width(), list->width()) << index;
        EXPECT_EQ(row->height(), 40 + 10 * (index % 3)) << index;
        if (index > 0) {
            const QWidget *before = list->itemAt(index == 6 ? 4 : index - 1);
            EXPECT_EQ(row->y(), before->geometry().bottom() + 1 + 6) << index;
        }
    }

    // Rows added at the end: those before them are asked nothing, however many there are.
    for (int index = 0; index < 40; ++index)
        static_cast<CountingRow *>(list->itemAt(index))->asked = 0;
    while (list->buildMore())
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    ASSERT_TRUE(waitUntil([&] { return settled(list); }));
    EXPECT_EQ(list->builtCount(), 60);
    int asked = 0;
    for (int index = 0; index < 40; ++index)
        asked += static_cast<CountingRow *>(list->itemAt(index))->asked;
    EXPECT_EQ(asked, 0) << "the rows before those added were measured again";
    const QWidget *last = list->itemAt(59);
    EXPECT_EQ(last->geometry().bottom() + 1, list->height());
}

TEST(LazyStack, AListThePageHasGonePastWaitsUntilItComesNearAgain)
{
    LazyStack *list = labelRows();
    list->setCount(300);
    auto *control = new QPushButton(QStringLiteral("刷新"));
    Page page({ list, tall(3000), control, tall(3000) }, 100);
    ASSERT_TRUE(waitUntil([&] { return settled(list); }));
    const int built = list->builtCount();
    ASSERT_LT(built, list->count());

    // Gone ten screens past its end: nothing more is built.
    page.area->ensureWidgetVisible(control);
    ASSERT_TRUE(insideTheView(control));
    ASSERT_TRUE(waitUntil([&] { return settled(list); }));
    EXPECT_EQ(list->builtCount(), built);

    // Back where its end shows, it goes on.
    page.bar()->setValue(page.inPage(list) + list->height() - 100);
    ASSERT_TRUE(waitUntil([&] { return list->builtCount() > built && settled(list); }));
}

TEST(LazyStack, RowsBuiltAtAnEndInTheViewLeaveWhatShowsBelowItInPlace)
{
    LazyStack *list = labelRows();
    auto *control = new QPushButton(QStringLiteral("刷新"));
    Page page({ list, control });
    // The rows are counted once the page shows, as a reply arrives; the page is brought to the control below.
    list->setCount(200);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    page.bar()->setValue(page.inPage(control) - 150);
    const int at = page.shownAt(control);
    ASSERT_EQ(at, 150);
    ASSERT_GT(page.shownAt(list) + list->height(), 0) << "the list's end shows above the control";
    ASSERT_LT(list->builtCount(), list->count());

    std::vector<int> moves;
    ASSERT_TRUE(waitUntil([&] {
        if (page.shownAt(control) != at)
            moves.push_back(page.shownAt(control));
        return settled(list);
    }));
    // The list still shows whole; what it built went above the control.
    EXPECT_EQ(list->builtCount(), list->count());
    EXPECT_EQ(page.shownAt(control), at);
    EXPECT_TRUE(moves.empty()) << "moved to " << moves.front();
}

// Rows built below the view, as Tab and the view coming near build them, move nothing the view shows and paint none of
// it again: the page lays itself out once at its new height (laid out at its old height first, a column takes the
// room it lacks from its tallest part and gives it back, moving the list up and down again), the plain parts around
// the list paint only what its growth uncovers, and a row built waits below the rows shown until it is laid out.
TEST(LazyStack, RowsBuiltBelowTheViewMoveNothingAndPaintNothingItShows)
{
    QWidget window;
    QVBoxLayout *column = makeScrollPage(&window);
    // A part far taller than the list, above it, as a long card above a list.
    column->addWidget(tall(2000));
    LazyStack *list = labelRows();
    auto *panel = new QWidget;
    (new QVBoxLayout(panel))->addWidget(list);
    column->addWidget(panel);
    column->addStretch(1);
    list->setCount(300);
    window.resize(400, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, windowWaitMs));
    auto *area = window.findChild<QScrollArea *>();
    area->verticalScrollBar()->setValue(list->mapTo(area->widget(), QPoint(0, 0)).y());
    ASSERT_TRUE(waitUntil([&] { return settled(list); }));
    // Painted as it stands now, nothing left to paint.
    window.repaint();
    QCoreApplication::processEvents();
    ASSERT_LT(list->builtCount(), list->count());

    // Whether the list's panel moves, and whether the first rows, which the view shows, are painted, from now on.
    struct Watch : QObject
    {
        QWidget *panel = nullptr;
        int moved = 0;
        int painted = 0;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (watched == panel && event->type() == QEvent::Move) {
                const auto *move = static_cast<QMoveEvent *>(event);
                moved += move->pos() != move->oldPos() ? 1 : 0;
            } else if (watched != panel && event->type() == QEvent::Paint) {
                ++painted;
            }
            return false;
        }
    } watch;
    watch.panel = panel;
    panel->installEventFilter(&watch);
    for (int index = 0; index < 3; ++index)
        list->itemAt(index)->installEventFilter(&watch);

    const int built = list->builtCount();
    ASSERT_TRUE(list->buildMore(built - 1));
    ASSERT_TRUE(waitUntil([&] { return settled(list); }));
    QCoreApplication::processEvents();
    EXPECT_GT(list->builtCount(), built);
    EXPECT_EQ(watch.moved, 0) << "the list's panel was moved up and back";
    EXPECT_EQ(watch.painted, 0) << "rows the view shows were painted again";
}

namespace {

// A window with a control before a page whose list of `count` records is the last thing in it: each row a button
// naming its record, of one of five heights, so that the room estimated for the rows not built is never quite theirs.
struct ListWindow
{
    QWidget window;
    QPushButton *before = new QPushButton(QStringLiteral("侧栏"));
    QScrollArea *area = new QScrollArea;
    LazyStack *list = nullptr;

    explicit ListWindow(int count)
    {
        list = new LazyStack(
            [](int index) {
                auto *row = new QPushButton(QStringLiteral("记录 %1").arg(index + 1));
                row->setFixedHeight(36 + 17 * (index % 5));
                return row;
            },
            6);
        auto *content = new QWidget;
        auto *column = new QVBoxLayout(content);
        column->addWidget(new QLabel(QStringLiteral("记录")));
        column->addWidget(list);
        area->setWidgetResizable(true);
        area->setWidget(content);
        auto *row = new QHBoxLayout(&window);
        row->addWidget(before, 0, Qt::AlignTop);
        row->addWidget(area, 1);
        list->setCount(count);
        window.resize(400, 300);
        window.show();
        window.activateWindow();
    }

    int shownAt(const QWidget *row) const { return row->mapTo(area->viewport(), QPoint(0, 0)).y(); }
};

} // namespace

// Entered from its end (End, Shift+Tab from the control before the page, the scroll bar's handle dragged to the
// bottom), the list shows its last records at once, consecutive, and they neither change nor move while the rows
// above them are built, pass after pass; the view fills up with the records before them, and the list builds no
// more than what is near the view.
TEST(LazyStack, AListEnteredFromItsEndShowsItsEndAtRest)
{
    struct Way
    {
        const char *name;
        std::function<void(ListWindow &)> enter;
    };
    const Way ways[] = {
        { "End", [](ListWindow &w) { QTest::keyClick(w.area, Qt::Key_End); } },
        { "Shift+Tab from before the page",
          [](ListWindow &w) {
              w.before->setFocus(Qt::TabFocusReason);
              QTest::keyClick(w.before, Qt::Key_Backtab);
          } },
        { "the handle dragged to the bottom", [](ListWindow &w) { dragToTheBottom(w.area->verticalScrollBar(), 3); } },
    };
    constexpr int count = 2000;
    for (const Way &way : ways) {
        SCOPED_TRACE(way.name);
        ListWindow w(count);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window, windowWaitMs));
        ASSERT_TRUE(waitUntil([&] { return settled(w.list); }));
        ASSERT_LT(w.list->builtCount(), 20) << "the list starts with its first rows";
        w.area->setFocus();

        way.enter(w);
        RowsAtRest rows(w.area->widget());
        rows.look();
        ASSERT_TRUE(waitUntil([&] {
            rows.look();
            return !rows.fault().empty() || settled(w.list);
        }));
        EXPECT_EQ(rows.fault(), "");
        const QWidget *last = w.list->builtCount() == count ? w.list->itemAt(count - 1) : nullptr;
        if (!last) {
            ADD_FAILURE() << "the last record is not built";
            continue;
        }
        EXPECT_TRUE(insideTheView(last));
        EXPECT_EQ(w.area->verticalScrollBar()->value(), w.area->verticalScrollBar()->maximum());
        // The view is filled from its top with the records before it.
        int top = w.shownAt(last);
        for (int index = count - 2; top > 0; --index) {
            const QWidget *row = w.list->itemAt(index);
            ASSERT_TRUE(row) << "记录 " << index + 1 << " is in view but not built";
            EXPECT_EQ(w.shownAt(row) + row->height() + 6, top) << "记录 " << index + 1;
            top = w.shownAt(row);
        }
        int built = 0;
        w.list->forEachBuilt([&](int, QWidget *) { ++built; });
        EXPECT_LT(built, 60) << "rows built of " << count;
        if (std::string(way.name).starts_with("Shift+Tab")) {
            EXPECT_EQ(QApplication::focusWidget(), last);
        }
    }
}

// The rows not built keep the room they were given while the user works at the list's end: rows built before the
// first ones measured (the page gone through from its end), then a render that keeps every row (a press's answer),
// change neither the list's height nor the place of a row in view, though the rows built since are of another height.
TEST(LazyStack, ARenderKeepingItsRowsKeepsTheRoomOfThoseNotBuilt)
{
    constexpr int count = 2000;
    auto *list = new LazyStack(
        [](int index) {
            auto *row = new QLabel(QStringLiteral("行 %1").arg(index + 1));
            row->setFixedHeight(index < count / 2 ? 40 : 80);
            return row;
        },
        8);
    list->setCount(count);
    // Far below the view: only the first rows are built until the page goes there.
    Page page({ tall(1200), list }, 100);
    ASSERT_TRUE(waitUntil([&] { return settled(list); }));
    ASSERT_LT(list->builtCount(), 10);

    page.bar()->setValue(page.bar()->maximum());
    ASSERT_TRUE(waitUntil([&] { return settled(list); }));
    page.bar()->setValue(page.inPage(list) + list->height() / 4);
    ASSERT_TRUE(waitUntil([&] { return settled(list); }));
    page.bar()->setValue(page.bar()->maximum());
    ASSERT_TRUE(waitUntil([&] { return settled(list); }));
    const QWidget *last = list->itemAt(count - 1);
    ASSERT_TRUE(last && insideTheView(last));
    const int height = list->height();
    const int at = page.shownAt(last);

    list->setCount(count);
    ASSERT_TRUE(waitUntil([&] { return settled(list); }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    EXPECT_EQ(list->height(), height);
    EXPECT_EQ(page.shownAt(last), at);
}
