#include "Layout/LazyStack.h"
#include "Theme/StatusPill.h"

#include "AppTestSupport.h"
#include "VarnelClient/Behaviour/PlaceChecks.h"
#include "VarnelClient/Behaviour/WindowSystemEvents.h"

#include <QScrollBar>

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
        ASSERT_TRUE(waitUntil(
            [&] {
                if (shownAt() != at)
                    moves.push_back(shownAt());
                return settled(page);
            },
            std::chrono::seconds(120)));
        QCoreApplication::processEvents();
        grabScreen(root.get(), QStringLiteral("lazy-list-place-") + QString::fromLatin1(rawValue(row.section).data()));
        EXPECT_EQ(shownAt(), at);
        EXPECT_TRUE(moves.empty()) << "moved to " << moves.front() << " from " << at;
    }
}

// The global-legal page as the hostile firm fills it (200 service orders, the second with 2,000 milestones): its
// scroll bar dragged to the bottom while the lists are still building takes the page to its end, and the page keeps
// to it as they build, as End does: once they have settled the view shows the last thing on the page.
TEST_F(LazyListPlace, AScrollBarDraggedToItsBottomEndsAtThePagesEndOnceTheListsHaveBuilt)
{
    signIn();
    root->resize(980, 680);
    QCoreApplication::processEvents();
    QWidget *page = show(FirmSection::globalLegal);
    LazyStack *orders = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        orders = page->findChild<LazyStack *>(QStringLiteral("serviceOrdersList"));
        return orders && orders->isVisible() && orders->count() == 200;
    }));
    QScrollArea *area = scrollAreaOf(orders);
    ASSERT_TRUE(area);
    QScrollBar *bar = area->verticalScrollBar();
    ASSERT_LT(orders->builtCount(), orders->count()) << "the orders are still to build";

    dragToTheBottom(bar, 6);
    ASSERT_TRUE(waitUntil([&] { return settled(page); }, std::chrono::seconds(180)));
    QCoreApplication::processEvents();
    grabScreen(root.get(), QStringLiteral("lazy-list-dragged-to-the-bottom"));
    // Every list of the page built (a list in a scroll view of its own builds as that view scrolls).
    for (const LazyStack *list : page->findChildren<LazyStack *>()) {
        if (list->isVisible() && scrollAreaOf(list) == area) {
            EXPECT_EQ(list->builtCount(), list->count()) << list->objectName().toStdString();
        }
    }
    EXPECT_EQ(bar->value(), bar->maximum()) << "the view ends where the page ends";
    ASSERT_EQ(orders->builtCount(), orders->count());
    const LazyStack *milestones = orders->itemAt(1)->findChild<LazyStack *>();
    ASSERT_TRUE(milestones);
    EXPECT_EQ(milestones->builtCount(), 2000);
}

} // namespace
