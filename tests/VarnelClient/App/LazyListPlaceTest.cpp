#include "App/FirmSidebarView.h"
#include "Layout/LazyStack.h"
#include "Layout/WorkClock.h"
#include "Theme/StatusPill.h"

#include "AppTestSupport.h"
#include "support/Motion.h"
#include "VarnelClient/Behaviour/PlaceChecks.h"
#include "VarnelClient/Behaviour/WindowSystemEvents.h"

#include <QAbstractButton>
#include <QPointer>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <vector>

using namespace varnel;
using namespace varnel::test;

namespace {

// The hostile firm at the window's smallest size: a control below a list that builds its rows as they come near,
// brought into view and left there, stays where it was, to the pixel, while the page settles. Rows built, resized
// or removed above what the user sees never move it.
class LazyListPlace : public HostileWindow
{
protected:
    // The lists of `page` still short of their count that end above `control`.
    static std::vector<LazyStack *> shortListsAbove(QWidget *page, QWidget *control)
    {
        std::vector<LazyStack *> above;
        for (LazyStack *list : page->findChildren<LazyStack *>()) {
            const int end = list->mapTo(page, QPoint(0, list->height())).y();
            if (list->isVisible() && list->builtCount() < list->count()
                && end <= control->mapTo(page, QPoint(0, 0)).y())
                above.push_back(list);
        }
        return above;
    }

    // The global-legal page of the hostile firm at `size`, once its 200 service orders are there to build: their list.
    LazyStack *hostileOrders(const QSize &size, QWidget *&page)
    {
        signIn();
        root->resize(size);
        QCoreApplication::processEvents();
        page = show(FirmSection::globalLegal);
        LazyStack *orders = nullptr;
        const bool shown = waitUntil([&] {
            orders = page->findChild<LazyStack *>(QStringLiteral("serviceOrdersList"));
            return orders && orders->isVisible() && orders->count() == 200;
        });
        return shown ? orders : nullptr;
    }

    // How far the page has grown, for a wait that lasts while its lists build rows, however slowly a busy machine
    // lets them.
    static std::function<qint64()> pageHeight(const QScrollArea *area)
    {
        return [area] { return area->widget()->height(); };
    }

    // No list of the page builds rows any more and no call is still to be answered.
    static bool settled(QWidget *page)
    {
        const auto lists = page->findChildren<LazyStack *>();
        return backgroundCallsSettled()
            && std::none_of(lists.begin(), lists.end(), [](const LazyStack *list) { return list->isBuilding(); });
    }
};

TEST_F(LazyListPlace, AControlBelowALazilyBuiltListStaysWhereItWasWhileThePageSettles)
{
    signIn();
    root->resize(980, 680);
    QCoreApplication::processEvents();

    struct Row
    {
        const char *page;
        FirmSection section;
        // The control, once the page shows it.
        std::function<QWidget *(QWidget *page)> control;
    };
    const Row rows[] = {
        { "approvals: the first record card's status, below the data-leak-prevention review", FirmSection::approvals,
          [](QWidget *page) -> QWidget * {
              auto *records = page->findChild<LazyStack *>(QStringLiteral("moduleList"));
              return records && records->builtCount() > 0 ? records->itemAt(0)->findChild<StatusPill *>() : nullptr;
          } },
        { "global legal: the service orders' refresh button, below the local-counsel panel", FirmSection::globalLegal,
          [](QWidget *page) {
              return page->findChild<QWidget *>(QStringLiteral("refreshServiceOrdersButton"));
          } },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.page);
        QWidget *page = show(row.section);
        QWidget *control = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            control = row.control(page);
            return control && control->isVisible();
        }));
        QScrollArea *area = scrollAreaOf(control);
        ASSERT_TRUE(area);
        // Scrolled to from above, as a user going down the page brings it into view.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        area->ensureWidgetVisible(control);
        const auto shownAt = [&] { return control->mapTo(area->viewport(), QPoint(0, 0)).y(); };
        const int at = shownAt();
        ASSERT_TRUE(insideTheView(control));
        ASSERT_FALSE(shortListsAbove(page, control).empty()) << "a list above it has rows to come";

        std::vector<int> moves;
        ASSERT_TRUE(waitWhileAdvancing(
            [&] {
                if (shownAt() != at)
                    moves.push_back(shownAt());
                return settled(page);
            },
            pageHeight(area)));
        QCoreApplication::processEvents();
        grabScreen(root.get(), QStringLiteral("lazy-list-place-") + QString::fromLatin1(rawValue(row.section).data()));
        EXPECT_EQ(shownAt(), at);
        EXPECT_TRUE(moves.empty()) << "moved to " << moves.front() << " from " << at;
    }
}

// A page of the hostile firm entered from its end while its lists have most of their rows still to build: the
// global-legal page (200 service orders, the second with 2,000 milestones) at the window's smallest size by End and by
// its scroll bar dragged to the bottom, and the enterprise clients' list (200 more) at 1440 by 900 by Shift+Tab from
// the sidebar. From the first frame, each list the view shows shows consecutive records, ending at its last where its
// end shows, and none of them changes or moves while the rows above are built; the view ends where the page ends (the
// keyboard is on the list's last row that takes it, in view), and the lists build what is near it, not every row.
TEST_F(LazyListPlace, APageEnteredFromItsEndShowsItsEndAtRest)
{
    signIn();
    struct Way
    {
        const char *name;
        FirmSection section;
        QSize size;
        // The list the page shows, once it has its rows to build.
        const char *list;
        std::function<void(QScrollArea *area, FirmShellView *shell)> enter;
    };
    const Way ways[] = {
        { "global legal, End", FirmSection::globalLegal, QSize(980, 680), "serviceOrdersList",
          [](QScrollArea *area, FirmShellView *) {
              area->setFocus(Qt::MouseFocusReason);
              QTest::keyClick(area, Qt::Key_End);
          } },
        { "global legal, the handle dragged to the bottom", FirmSection::globalLegal, QSize(980, 680), "serviceOrdersList",
          [](QScrollArea *area, FirmShellView *) { dragToTheBottom(area->verticalScrollBar(), 6); } },
        { "enterprise clients, Shift+Tab from the sidebar", FirmSection::enterpriseClients, QSize(1440, 900),
          "provisioningRows",
          [](QScrollArea *, FirmShellView *shell) {
              QWidget *sidebar = shell->findChild<FirmSidebarView *>()->button(FirmSection::enterpriseClients);
              sidebar->setFocus(Qt::TabFocusReason);
              QTest::keyClick(sidebar, Qt::Key_Backtab);
          } },
    };
    for (const Way &way : ways) {
        SCOPED_TRACE(way.name);
        root->resize(way.size);
        show(FirmSection::dashboard);
        QWidget *page = show(way.section);
        LazyStack *list = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            list = page->findChild<LazyStack *>(QString::fromLatin1(way.list));
            return list && list->isVisible() && list->count() >= 200 && backgroundCallsSettled();
        }));
        ASSERT_LT(list->builtCount(), list->count()) << "the list's rows are still to build";
        QScrollArea *area = scrollAreaOf(list);
        ASSERT_TRUE(area);

        way.enter(area, root->shellView());
        RowsAtRest rows(page);
        rows.look();
        ASSERT_TRUE(waitUntil([&] {
            rows.look();
            return !rows.fault().empty() || settled(page);
        }, std::chrono::seconds(120)));
        grabScreen(root.get(), QStringLiteral("lazy-list-entered-from-its-end-%1").arg(&way - ways));
        EXPECT_EQ(rows.fault(), "");
        if (way.section == FirmSection::globalLegal) {
            EXPECT_EQ(area->verticalScrollBar()->value(), area->verticalScrollBar()->maximum())
                << "the view ends where the page ends";
        }
        int built = 0;
        int rowsOfThePage = 0;
        for (const LazyStack *each : page->findChildren<LazyStack *>()) {
            each->forEachBuilt([&](int, QWidget *) { ++built; });
            rowsOfThePage += each->count();
        }
        EXPECT_LT(built, rowsOfThePage / 4) << "rows built to show the page's end, of " << rowsOfThePage;
        if (way.section == FirmSection::enterpriseClients) {
            // On the last row that takes the keyboard, in view.
            const int focused = list->indexOf(QApplication::focusWidget());
            ASSERT_GE(focused, 0);
            EXPECT_TRUE(insideTheView(QApplication::focusWidget()));
            for (int index = focused + 1; index < list->count(); ++index) {
                ASSERT_TRUE(list->itemAt(index)) << "row " << index + 1 << ", passed over, is not built";
                for (const QWidget *part : list->itemAt(index)->findChildren<QWidget *>())
                    EXPECT_FALSE(part->isVisible() && (part->focusPolicy() & Qt::TabFocus)) << "row " << index + 1;
            }
            // A 重发邀请 in view pressed: the list rendered again with its answer leaves it where it was.
            QPointer<QAbstractButton> resend;
            for (int index = focused; !resend && index >= 0 && list->itemAt(index); --index) {
                auto *button = list->itemAt(index)->findChild<QAbstractButton *>(QStringLiteral("resendInviteButton"));
                if (button && button->isVisible() && button->isEnabled() && insideTheView(button))
                    resend = button;
            }
            ASSERT_TRUE(resend);
            const auto pressedAt = [&] { return resend->mapTo(root.get(), QPoint(0, 0)); };
            const QPoint at = pressedAt();
            const auto resends = [&] {
                const auto requests = service.requests();
                return std::count_if(requests.begin(), requests.end(), [](const RecordedRequest &request) {
                    return request.method == "POST" && request.path.ends_with("/resend-invite");
                });
            };
            const auto before = resends();
            QTest::mouseClick(resend, Qt::LeftButton);
            ASSERT_TRUE(waitUntil([&] { return resends() > before && settled(page); }));
            ASSERT_TRUE(waitForAnimations());
            QCoreApplication::processEvents();
            ASSERT_TRUE(resend);
            EXPECT_EQ(pressedAt().x(), at.x());
            EXPECT_EQ(pressedAt().y(), at.y()) << "the pressed 重发邀请 moved";
        }
    }
}

// The same page at 1440 by 900, its scroll bar set to its maximum again and again (an assistive tool, a click that
// jumps, a program setting the bar's value) rather than dragged: the page goes to its end in the passes the lists
// share, building what is near the view there, never what is left of the page. Generous bounds, for an instrumented
// build: the rows one pass builds, and the window's own work in the longest pass (a busy machine stretches a pass's
// wall time, not its work).
TEST_F(LazyListPlace, AScrollBarSetToItsMaximumReachesThePagesEndWithoutStallingTheWindow)
{
    QWidget *page = nullptr;
    LazyStack *orders = hostileOrders(QSize(1440, 900), page);
    ASSERT_TRUE(orders);
    QScrollArea *area = scrollAreaOf(orders);
    ASSERT_TRUE(area);
    QScrollBar *bar = area->verticalScrollBar();
    ASSERT_LT(orders->builtCount(), orders->count()) << "the orders are still to build";

    const auto lists = [&] {
        std::vector<LazyStack *> onPage;
        for (LazyStack *list : page->findChildren<LazyStack *>())
            if (list->isVisible() && scrollAreaOf(list) == area)
                onPage.push_back(list);
        return onPage;
    };
    const auto built = [&] {
        int rows = 0;
        for (const LazyStack *list : lists())
            list->forEachBuilt([&](int, QWidget *) { ++rows; });
        return rows;
    };
    // Between two ticks of a timer that asks for every pass: the longest pass, and the most rows built in one.
    qint64 longestPass = 0;
    int mostRows = 0;
    int rowsAtTick = built();
    qint64 workAtTick = 0;
    QTimer ticker;
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 work = WorkClock::now();
        longestPass = std::max(longestPass, (work - workAtTick) / 1'000'000);
        workAtTick = work;
        const int rows = built();
        mostRows = std::max(mostRows, rows - rowsAtTick);
        rowsAtTick = rows;
    });
    QTimer setter;
    setter.setInterval(16);
    QObject::connect(&setter, &QTimer::timeout, [&] { bar->setValue(bar->maximum()); });
    workAtTick = WorkClock::now();
    ticker.start();
    setter.start();
    // The end, reached and kept for a while.
    int atTheEnd = 0;
    ASSERT_TRUE(waitWhileAdvancing(
        [&] {
            const auto all = lists();
            const bool still = std::none_of(all.begin(), all.end(), [](const LazyStack *list) {
                return list->isBuilding();
            });
            atTheEnd = still && bar->value() == bar->maximum() ? atTheEnd + 1 : 0;
            return atTheEnd >= 20;
        },
        pageHeight(area)));
    setter.stop();
    ticker.stop();
    grabScreen(root.get(), QStringLiteral("lazy-list-set-to-its-maximum"));
    int everything = 0;
    for (const LazyStack *list : lists())
        everything += list->count();
    RecordProperty("longest_pass_ms", int(longestPass));
    RecordProperty("most_rows_a_pass", mostRows);
    EXPECT_LT(built(), everything / 4) << "rows built to show the page's end, of " << everything;
    EXPECT_LT(mostRows, everything / 4) << "rows built in one pass, of " << everything;
    // The rows are what tells a pass that builds the rest of the page; the work only catches a stall of seconds, with
    // room for an instrumented build (the bench holds the 50 ms a pass).
    EXPECT_LT(longestPass, 5000) << "ms, the longest pass";
}

// A row's write refused at once on the enterprise clients page (the hostile gateway refuses the first, the second
// goes through), pressed with the pointer: the outcome shows where the user looks, and the button stays under the
// pointer, whole in the list's own view, so a second click at the same place presses it again. `pick` chooses the
// button among those the list shows, scrolling it on until one fits.
// With `atTheTop`, the second press goes through and its notice stands above the list, which is at its top and
// cannot scroll up: the rows move down once, by at most the notice's height, and the button stays whole in view.
void pressTwiceAtOnePlace(const FakeFirmService &service, QWidget *page, const std::function<bool(QAbstractButton *, QScrollArea *)> &pick,
                          const QString &shot, bool atTheTop)
{
    auto *list = page->findChild<QScrollArea *>(QStringLiteral("provisioningList"));
    ASSERT_TRUE(list);
    QPointer<QAbstractButton> button;
    ASSERT_TRUE(waitUntil([&] {
        for (QAbstractButton *found : page->findChildren<QAbstractButton *>(QStringLiteral("resendInviteButton"))) {
            if (found->isVisible() && found->isEnabled() && pick(found, list)) {
                button = found;
                return true;
            }
        }
        list->verticalScrollBar()->setValue(list->verticalScrollBar()->value() + 40);
        return false;
    }));
    ASSERT_TRUE(waitForAnimations());
    QWidget *root = button->window();
    const QPoint middle = button->rect().center();
    const QPoint pressedAt = button->mapTo(root, middle);
    const auto resends = [&] {
        const auto requests = service.requests();
        return std::count_if(requests.begin(), requests.end(), [](const RecordedRequest &request) {
            return request.method == "POST" && request.path.ends_with("/resend-invite");
        });
    };
    const auto before = resends();

    for (int press = 1; press <= 2; ++press) {
        SCOPED_TRACE(press);
        QWidget *under = root->childAt(pressedAt);
        ASSERT_TRUE(under == button || button->isAncestorOf(under))
            << "the pointer is on " << (under ? under->metaObject()->className() : "nothing") << " "
            << (under ? under->objectName().toStdString() : std::string()) << ", the list's view at "
            << list->viewport()->mapTo(root, QPoint()).y() << ", value " << list->verticalScrollBar()->value();
        QTest::mouseClick(under, Qt::LeftButton, Qt::NoModifier, under->mapFrom(root, pressedAt));
        ASSERT_TRUE(waitUntil([&] { return resends() == before + press && backgroundCallsSettled(); }));
        ASSERT_TRUE(waitForAnimations());
        ASSERT_TRUE(button);
        const QPoint moved = button->mapTo(root, middle) - pressedAt;
        const QWidget *notice = page->findChild<QWidget *>(QStringLiteral("noticeLabel"));
        if (atTheTop && press == 2 && notice && notice->isVisible()) {
            EXPECT_LE(std::abs(moved.x()), 2);
            EXPECT_GE(moved.y(), -2);
            EXPECT_LE(moved.y(), notice->height() + 2) << "the button moves by more than the notice above the list";
            // Once: nothing moves it again.
            ASSERT_TRUE(waitForAnimations());
            QCoreApplication::processEvents();
            EXPECT_EQ(button->mapTo(root, middle) - pressedAt, moved);
        } else {
            EXPECT_LE(moved.manhattanLength(), 2) << "the button stays where it was pressed";
        }
        EXPECT_TRUE(insideTheView(button)) << "the button is cut by the list's view";
        // The outcome shows in view: the list's own line, or its copy under the row.
        QWidget *outcome = nullptr;
        for (QWidget *line : { page->findChild<QWidget *>(QStringLiteral("errorLine")),
                               page->findChild<QWidget *>(QStringLiteral("pressOutcome")) }) {
            if (line && line->isVisible() && insideTheView(line))
                outcome = line;
        }
        EXPECT_TRUE(outcome) << "the outcome is out of view";
    }
    grabScreen(root, shot);
}

// The first row with the list at its top, where a line shown above the rows would take the button's place; and a
// row further down, with room under it for its outcome. Each on a page just opened.
TEST_F(LazyListPlace, ARefusedRowButtonStaysUnderThePointerAndPressesAgain)
{
    signIn();
    root->resize(980, 680);
    QCoreApplication::processEvents();
    const struct
    {
        const char *shot;
        std::function<bool(QAbstractButton *, QScrollArea *)> pick;
        // The notice stands above the list, so at the list's top the rows move down once when it shows.
        bool atTheTop;
    } cases[] = {
        { "enterprise-clients-first-row-refused",
          [](QAbstractButton *button, QScrollArea *list) {
              return list->verticalScrollBar()->value() == 0 && button->mapTo(list->viewport(), QPoint()).y() < 40;
          },
          true },
        { "enterprise-clients-refused-under-the-pointer",
          [](QAbstractButton *button, QScrollArea *list) {
              const int top = button->mapTo(list->viewport(), QPoint()).y();
              return list->verticalScrollBar()->value() > 0 && top > 80
                  && top + button->height() + 120 < list->viewport()->height();
          },
          false },
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.shot);
        show(FirmSection::dashboard);
        pressTwiceAtOnePlace(service, show(FirmSection::enterpriseClients), each.pick, QString::fromLatin1(each.shot),
                             each.atTheTop);
    }
}

} // namespace
