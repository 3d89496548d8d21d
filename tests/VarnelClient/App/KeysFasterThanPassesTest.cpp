// Keys that come faster than the event loop settles, on the hostile firm's heaviest pages: a screen reader hears every
// place the keyboard rests on, in order, and hears a sidebar row chosen as selected.

#include "App/FirmShellView.h"
#include "App/FirmSidebarView.h"
#include "Layout/LazyStack.h"
#include "Theme/AccessibleUnit.h"
#include "Workspace/FirmSection.h"

#include "AppTestSupport.h"
#include "VarnelClient/Behaviour/Listening.h"
#include "VarnelClient/Behaviour/TabWalk.h"
#include "VarnelClient/Behaviour/WindowSystemEvents.h"
#include "support/TestSignals.h"

#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTest>

#include <algorithm>
#include <string>
#include <vector>

using namespace varnel;
using namespace varnel::test;

namespace {

// A place told to have the keyboard: the object, and the accessible object it was told by.
struct Told
{
    QPointer<QObject> widget;
    QAccessible::Id object = 0;
};

std::vector<Told> &told()
{
    static std::vector<Told> heard;
    return heard;
}

void hear(QAccessibleEvent *event)
{
    if (event->type() != QAccessible::Focus)
        return;
    if (QAccessibleInterface *accessible = event->accessibleInterface())
        told().push_back({ event->object(), QAccessible::uniqueId(accessible) });
}

std::string named(const QObject *object)
{
    return object && object->isWidgetType() ? tabwalk::describe(static_cast<const QWidget *>(object)) : "(gone)";
}

class KeysFasterThanPasses : public HostileWindow
{
protected:
    void SetUp() override
    {
        HostileWindow::SetUp();
        signIn();
        root->resize(980, 680);
        QApplication::setActiveWindow(root.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(root.get(), windowWaitMs));
    }

    // One key as the X server sends it, then one pass of the event loop, however much is still to settle: a held
    // key, or keys typed quickly on a busy machine.
    void keyInOnePass(Qt::Key key) { tapKey(key, clock); }

    ServerClock clock;
};

// Tab through the page's longest list, a key each pass: every place a key left from, and where the keyboard ends, is
// heard, in order, each once.
class EveryStopHeard : public KeysFasterThanPasses, public ::testing::WithParamInterface<FirmSection>
{
};

TEST_P(EveryStopHeard, InOrderWhenTabsComeEachPass)
{
    QWidget *page = show(GetParam());
    ASSERT_TRUE(page);
    LazyStack *list = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (LazyStack *stack : page->findChildren<LazyStack *>())
            if (stack->isVisible() && (!list || stack->count() > list->count()))
                list = stack;
        return list && list->builtCount() > 0 && list->itemAt(0);
    })) << "a list with rows";
    QWidget *first = nullptr;
    for (QWidget *inside : list->itemAt(0)->findChildren<QWidget *>())
        if (!first && inside->isVisible() && inside->isEnabled() && (inside->focusPolicy() & Qt::TabFocus))
            first = inside;
    if (!first && (list->itemAt(0)->focusPolicy() & Qt::TabFocus))
        first = list->itemAt(0);
    ASSERT_TRUE(first) << "a stop in the list's first row";

    ListenerInstalled listener(&hear);
    told().clear();
    first->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&] { return !told().empty() && told().back().widget == first; }));
    told().clear();

    // Where each key found the keyboard: the places it rested on.
    std::vector<QPointer<QWidget>> rested;
    for (int press = 0; press < 40; ++press) {
        QWidget *at = root->focusWidget();
        if (at && !focusTakenUntold(at) && (rested.empty() ? at != first : rested.back() != at))
            rested.emplace_back(at);
        keyInOnePass(Qt::Key_Tab);
    }
    QWidget *last = root->focusWidget();
    ASSERT_TRUE(last);
    if (rested.empty() || rested.back() != last)
        rested.emplace_back(last);
    ASSERT_TRUE(waitUntil([&] { return !told().empty() && told().back().widget == last; }))
        << "where the keyboard ends is heard: " << named(last);

    std::string heard;
    for (const Told &place : told())
        heard += "  " + named(place.widget) + "\n";
    std::string expected;
    for (const QPointer<QWidget> &place : rested)
        expected += "  " + named(place) + "\n";
    ASSERT_EQ(told().size(), rested.size()) << "rested on:\n" << expected << "heard:\n" << heard;
    for (std::size_t i = 0; i < rested.size(); ++i)
        EXPECT_EQ(told()[i].widget, rested[i].data()) << "stop " << i << "; rested on:\n" << expected << "heard:\n" << heard;
    ASSERT_TRUE(waitUntil(backgroundCallsSettled, std::chrono::seconds(90)));
}

INSTANTIATE_TEST_SUITE_P(BiggestPages, EveryStopHeard,
                         ::testing::Values(FirmSection::globalLegal, FirmSection::enterpriseClients),
                         [](const ::testing::TestParamInfo<FirmSection> &page) { return std::string(id(page.param)); });

// From Legal Watcher, Up a key each pass, each building a heavy page and taking the last apart: every row chosen is
// heard, in order, and is selected when a reader slower than the keys asks the object it was told of, once the next
// key has chosen another row.
TEST_F(KeysFasterThanPasses, SidebarRowsChosenQuicklyAreHeardSelected)
{
    show(FirmSection::globalLegal);
    show(FirmSection::legalWatcher);
    auto *bar = root->shellView()->findChild<FirmSidebarView *>();
    ASSERT_TRUE(bar);
    bar->takeKeyboard();
    ASSERT_TRUE(waitUntil([&] { return root->focusWidget() == bar->button(FirmSection::legalWatcher); }));

    ListenerInstalled listener(&hear);
    told().clear();
    std::vector<QPointer<QWidget>> chosen;
    std::vector<std::string> unselected;
    std::size_t asked = 0;
    // The reader asks about each place it was told of once the window has gone on to the next key.
    const auto readerCatchesUp = [&] {
        for (; asked < told().size(); ++asked) {
            QAccessibleInterface *object = QAccessible::accessibleInterface(told()[asked].object);
            if (!object || !object->state().selected)
                unselected.push_back(named(told()[asked].widget) + (object ? "" : " (its object gone)"));
        }
    };
    for (int press = 0; press < 12; ++press) {
        QWidget *from = root->focusWidget();
        keyInOnePass(Qt::Key_Up);
        readerCatchesUp();
        if (root->focusWidget() == from)
            break;
        chosen.emplace_back(root->focusWidget());
    }
    ASSERT_GE(chosen.size(), 6u);
    ASSERT_TRUE(waitUntil([&] { return !told().empty() && told().back().widget == chosen.back(); }));
    readerCatchesUp();

    std::string heard;
    for (const Told &place : told())
        heard += "  " + named(place.widget) + "\n";
    ASSERT_EQ(told().size(), chosen.size()) << "heard:\n" << heard;
    for (std::size_t i = 0; i < chosen.size(); ++i)
        EXPECT_EQ(told()[i].widget, chosen[i].data()) << "row " << i << "; heard:\n" << heard;
    for (const std::string &row : unselected)
        ADD_FAILURE() << row << " heard unselected";
    ASSERT_TRUE(waitUntil(backgroundCallsSettled, std::chrono::seconds(90)));
}

} // namespace

namespace {

// Down held through 主体资信's ledger for longer than a reader's lag, on a machine too busy for the reader to keep up:
// once the keys stop, the reader asks about every row it was told of, and each is still the object it was told by,
// read as it was told: selected.
TEST_F(KeysFasterThanPasses, RowsPassedByAHeldKeyKeepTheObjectsTheyWereToldBy)
{
    QWidget *page = show(FirmSection::entityDiligence);
    ASSERT_TRUE(page);
    LazyStack *ledger = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        auto *list = page->findChild<QWidget *>(QStringLiteral("subjectList"));
        ledger = list ? list->findChild<LazyStack *>() : nullptr;
        return ledger && ledger->builtCount() > 0 && ledger->itemAt(0) && ledger->itemAt(0)->isVisible();
    }));
    ListenerInstalled listener(&hear);
    ledger->itemAt(0)->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&] { return !told().empty() && told().back().widget == ledger->itemAt(0); }));
    told().clear();

    // Held past a reader's lag, for at least a screenful of rows however slow each key is here.
    QElapsedTimer held;
    held.start();
    int presses = 0;
    while ((held.elapsed() < readerLagMs + 1000 || presses < 25) && presses < 90) {
        keyInOnePass(Qt::Key_Down);
        ++presses;
        QTest::qWait(40);
    }
    QElapsedTimer rested;
    rested.start();
    QWidget *last = root->focusWidget();
    ASSERT_TRUE(waitUntil([&] { return !told().empty() && told().back().widget == last; }));
    ASSERT_GT(told().size(), 20u) << presses << " keys pressed";

    std::string gone;
    std::string unselected;
    for (const Told &place : told()) {
        QAccessibleInterface *object = QAccessible::accessibleInterface(place.object);
        if (!object)
            gone += "  " + named(place.widget) + "\n";
        else if (!object->state().selected)
            unselected += "  " + named(place.widget) + "\n";
    }
    // A reader that asks only once the keys have rested its lag may rightly find the rows read anew.
    if (rested.elapsed() >= readerLagMs)
        GTEST_SKIP() << "the reader asked " << rested.elapsed() << " ms after the last key, past its lag";
    EXPECT_EQ(gone, "") << "told, then gone before a reader asked";
    EXPECT_EQ(unselected, "") << "told chosen, read unselected by a reader that asked late";
    ASSERT_TRUE(waitUntil(backgroundCallsSettled, std::chrono::seconds(90)));
}

} // namespace
