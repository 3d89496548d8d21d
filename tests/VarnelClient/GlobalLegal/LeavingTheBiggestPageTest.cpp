#include "App/FirmShellView.h"
#include "App/FirmSidebarView.h"
#include "Layout/LazyStack.h"
#include "ServiceOrders/LocalCounselServiceOrderView.h"

#include "VarnelClient/App/AppTestSupport.h"
#include "VarnelClient/Behaviour/PlaceChecks.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <algorithm>
#include <vector>

using namespace varnel;
using namespace varnel::test;

namespace {

// Notes the first time `page` is painted.
class FirstPaint : public QObject
{
public:
    explicit FirstPaint(QWidget *page) { page->installEventFilter(this); }
    bool painted = false;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        painted = painted || event->type() == QEvent::Paint;
        return false;
    }
};

class LeavingTheBiggestPage : public HostileWindow
{
protected:
    // The global-legal page at 1440x900 with every row of every list it scrolls built, as reading it through leaves
    // it.
    QWidget *openWhole()
    {
        signIn();
        root->resize(1440, 900);
        QWidget *page = show(FirmSection::globalLegal);
        QScrollArea *scroll = nullptr;
        for (auto *area : page->findChildren<QScrollArea *>())
            if (area->widget() && area->widget()->findChild<LocalCounselServiceOrderView *>())
                scroll = area;
        if (!scroll)
            return nullptr;
        const auto whole = [&] {
            // A list in a view of its own builds as that view scrolls.
            for (const LazyStack *list : scroll->widget()->findChildren<LazyStack *>()) {
                if (list->isVisible() && !list->isWhole() && scrollAreaOf(list) == scroll)
                    return false;
            }
            return true;
        };
        const auto built = [&] { return qint64(page->findChildren<QWidget *>().size()); };
        const bool done = waitWhileAdvancing(
            [&] {
                readOn(scroll);
                return whole();
            },
            built);
        return done && waitForBackgroundWork() ? page : nullptr;
    }
};

// The page left is taken apart after the next page has been painted: the click pays only for building the next
// page. Meanwhile nothing of the page left takes the keyboard or is read, and in the end all of it has gone.
TEST_F(LeavingTheBiggestPage, TheNextPageIsPaintedBeforeThePageLeftIsTakenApart)
{
    QWidget *page = openWhole();
    ASSERT_TRUE(page);
    auto *orders = page->findChild<LocalCounselServiceOrderView *>();
    ASSERT_TRUE(orders && orders->rows().size() >= 2);
    const QPointer<LazyStack> milestones = orders->rows()[1]->milestoneList();
    ASSERT_TRUE(milestones && milestones->isWhole() && milestones->count() >= 2000);
    const QPointer<QWidget> left = page;
    const QList<QWidget *> parts = page->findChildren<QWidget *>();
    std::vector<QPointer<QWidget>> leftParts(parts.begin(), parts.end());

    root->shellView()->findChild<FirmSidebarView *>()->button(FirmSection::dashboard)->click();
    QWidget *next = root->shellView()->content();
    ASSERT_NE(next, page);
    FirstPaint paint(next);
    bool paintedWhileLeftStood = false;
    ASSERT_TRUE(waitUntil([&] {
        paintedWhileLeftStood = paintedWhileLeftStood || (paint.painted && left);
        return paint.painted;
    }));
    EXPECT_TRUE(paintedWhileLeftStood) << "the page left was taken apart before the next page was painted";

    // Meanwhile Tab never reaches the page left, which shows nothing.
    for (int press = 0; press < 40; ++press) {
        QWidget *at = QApplication::focusWidget();
        QTest::keyClick(at ? at : root.get(), Qt::Key_Tab);
        const QWidget *focus = QApplication::focusWidget();
        ASSERT_FALSE(focus && std::ranges::any_of(leftParts, [&](const auto &part) { return part == focus; }))
            << "Tab reached the page left";
    }
    EXPECT_TRUE(!left || !left->isVisible());

    EXPECT_TRUE(waitUntil([&] {
        return std::ranges::all_of(leftParts, [](const auto &part) { return part.isNull(); });
    }, std::chrono::seconds(120))) << "the page left was not taken apart";
}

} // namespace
