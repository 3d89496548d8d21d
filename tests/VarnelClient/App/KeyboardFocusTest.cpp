#include "App/FirmShellView.h"
#include "App/FirmSidebarView.h"
#include "Behaviour/ChoiceList.h"
#include "Layout/LazyStack.h"
#include "Theme/AccessibleUnit.h"
#include "Workspace/FirmSection.h"

#include "AppTestSupport.h"
#include "VarnelClient/Behaviour/TabWalk.h"
#include "support/TestSignals.h"

#include <QAccessible>
#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <algorithm>
#include <sstream>

using namespace varnel;
using namespace varnel::test;

namespace {

// The objects a focus was told for, as a screen reader hears them.
std::vector<QPointer<QObject>> &focusEvents()
{
    static std::vector<QPointer<QObject>> events;
    return events;
}

void countFocus(QAccessibleEvent *event)
{
    if (event->type() == QAccessible::Focus)
        focusEvents().emplace_back(event->object());
}

// The hostile firm in a window of the smallest size, signed in, with the keyboard in the window.
class KeyboardFocus : public SignedInWindow
{
protected:
    void SetUp() override
    {
        SignedInWindow::SetUp();
        sandbox::installHostile(service, credentials);
    }

    void openSection(FirmSection section)
    {
        root->workspace()->setSelectedSection(section);
        ASSERT_TRUE(waitUntil(backgroundCallsSettled, std::chrono::seconds(90)));
        QApplication::setActiveWindow(root.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(root.get(), varnel::test::windowWaitMs));
    }

    QWidget *sidebar() const { return root->shellView()->findChild<QWidget *>(QStringLiteral("firmSidebarView")); }

    // The stops of `stops` that are not in view or show no focus, and those out of reading order (apart from the
    // one return to the walk's start).
    std::string faults(const std::vector<TabStop> &stops) const
    {
        std::ostringstream out;
        for (std::size_t i = 0; i < stops.size(); ++i) {
            const TabStop &stop = stops[i];
            if (!stop.widget) {
                out << "  press " << i + 1 << ": focus nowhere\n";
                continue;
            }
            if (!stop.inView)
                out << "  press " << i + 1 << ": out of view: " << stop.name << "\n";
            if (!stop.showsFocus)
                out << "  press " << i + 1 << ": shows no focus: " << stop.name << "\n";
            if (i > 0 && stops[i - 1].widget && !followsInReadingOrder(stops[i - 1].place, stop.place))
                out << "  press " << i + 1 << ": out of order: " << stops[i - 1].name << " -> " << stop.name << "\n";
        }
        return out.str();
    }
};

// 到期停止 on the first row that offers it, then Tab on: the keyboard goes on from that row to the next, each
// stop showing focus, never through places that show nothing or back to the sidebar.
TEST_F(KeyboardFocus, TabAfterARowsWriteGoesOnToTheNextRow)
{
    signIn();
    root->resize(980, 680);
    openSection(FirmSection::enterpriseClients);
    QPushButton *schedule = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (auto *button : root->findChildren<QPushButton *>(QStringLiteral("scheduleSuspensionButton")))
            if (button->isVisible() && button->isEnabled()
                && (!schedule || button->mapTo(root.get(), QPoint()).y() < schedule->mapTo(root.get(), QPoint()).y()))
                schedule = button;
        return schedule != nullptr;
    }));
    QWidget *row = schedule->parentWidget();
    // The row whose part holds the button.
    while (row && row->objectName() != QStringLiteral("enterpriseProvisioningRow"))
        row = row->parentWidget();
    ASSERT_TRUE(row);
    const QRect pressed = tabwalk::unscrolledPlace(schedule);
    // The hostile gateway refuses the first send; the second is written and the row no longer offers it.
    QTest::mouseClick(schedule, Qt::LeftButton);
    ASSERT_TRUE(waitUntil(backgroundCallsSettled));
    QTest::mouseClick(schedule, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return backgroundCallsSettled() && !schedule->isVisible(); }));

    const std::vector<TabStop> stops = walkTabs(root.get(), 4);
    grabScreen(root.get(), QStringLiteral("keyboard-focus-enterprise-after-schedule"));
    ASSERT_EQ(stops.size(), 4u);
    EXPECT_EQ(faults(stops), "");
    for (const TabStop &stop : stops) {
        ASSERT_TRUE(stop.widget) << "focus nowhere";
        EXPECT_FALSE(sidebar()->isAncestorOf(stop.widget)) << stop.name;
    }
    EXPECT_TRUE(followsInReadingOrder(pressed, stops.front().place)) << stops.front().name;
    // The first stop is a button of the row right under the pressed one: no row is passed over.
    QWidget *nextRow = nullptr;
    for (QWidget *other : row->parentWidget()->findChildren<QWidget *>(row->objectName(), Qt::FindDirectChildrenOnly))
        if (other->isVisible() && other->y() > row->y() && (!nextRow || other->y() < nextRow->y()))
            nextRow = other;
    ASSERT_TRUE(nextRow);
    EXPECT_TRUE(nextRow->isAncestorOf(stops.front().widget)) << stops.front().name;
    for (const TabStop &stop : stops)
        EXPECT_TRUE(qobject_cast<QPushButton *>(stop.widget)) << stop.name;

    // Shift+Tab comes back the same way.
    const std::vector<TabStop> back = walkTabs(root.get(), 2, false);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[1].widget, stops[stops.size() - 3].widget);
}

// The sidebar is one stop, its selected row: from the window's start Tab reaches the page once past it and the
// toolbar, and Shift+Tab comes back to that row. The arrows there choose another section, whose page shows while the
// keyboard stays in the sidebar, which never shows a ring round its whole column.
TEST_F(KeyboardFocus, TheSidebarIsOneStopWhoseRowsTheArrowsChoose)
{
    signIn();
    root->resize(980, 680);
    openSection(FirmSection::cases);
    auto *shell = root->shellView();
    auto *list = shell->findChild<FirmSidebarView *>();
    const auto inSidebar = [&](const QWidget *widget) { return widget && sidebar()->isAncestorOf(widget); };
    const auto inPage = [&](const QWidget *widget) { return widget && shell->content()->isAncestorOf(widget); };
    int toolbarStops = 0;
    for (const QPushButton *button : shell->findChild<QWidget *>(QStringLiteral("shellToolbar"))->findChildren<QPushButton *>())
        toolbarStops += button->isVisible() && button->isEnabled();
    ASSERT_GE(toolbarStops, 2);

    if (QWidget *focus = QApplication::focusWidget())
        focus->clearFocus();
    std::vector<QPointer<QWidget>> passed;
    while (passed.size() < 40 && !inPage(QApplication::focusWidget())) {
        QWidget *focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : root.get(), Qt::Key_Tab);
        passed.emplace_back(QApplication::focusWidget());
    }
    ASSERT_EQ(passed.size(), std::size_t(toolbarStops + 2)) << "presses to reach the page";
    EXPECT_EQ(passed.front(), list->button(FirmSection::cases)) << tabwalk::describe(passed.front());
    for (std::size_t press = 1; press < passed.size(); ++press)
        EXPECT_FALSE(inSidebar(passed[press])) << tabwalk::describe(passed[press]);
    for (int press = 0; press <= toolbarStops; ++press)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), list->button(FirmSection::cases))
        << tabwalk::describe(QApplication::focusWidget());

    // Down and Up go to the rows under and over, whatever heading lies between; End and Home to the list's ends.
    QList<SidebarSectionButton *> rows = list->findChildren<SidebarSectionButton *>();
    std::sort(rows.begin(), rows.end(), [&](const QWidget *a, const QWidget *b) {
        return a->mapTo(list, QPoint()).y() < b->mapTo(list, QPoint()).y();
    });
    const int from = int(rows.indexOf(list->button(FirmSection::cases)));
    const std::pair<Qt::Key, int> presses[] = { { Qt::Key_Up, from - 1 }, { Qt::Key_End, int(rows.size()) - 1 },
                                                { Qt::Key_Home, 0 }, { Qt::Key_Down, 1 } };
    for (const auto &[key, index] : presses) {
        SidebarSectionButton *row = rows[index];
        SCOPED_TRACE(QString::fromUtf8(title(row->section()).data()).toStdString());
        QTest::keyClick(QApplication::focusWidget(), key);
        ASSERT_TRUE(waitUntil(backgroundCallsSettled, std::chrono::seconds(90)));
        QCoreApplication::processEvents();
        EXPECT_EQ(root->workspace()->selectedSection(), row->section());
        EXPECT_TRUE(row->isSelected());
        EXPECT_EQ(QApplication::focusWidget(), row) << tabwalk::describe(QApplication::focusWidget());
        EXPECT_TRUE(tabwalk::inView(row));
    }
    grabScreen(root.get(), QStringLiteral("keyboard-focus-sidebar"));

    // Tab leaves the list from the chosen row, and Shift+Tab comes back to it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_FALSE(inSidebar(QApplication::focusWidget())) << tabwalk::describe(QApplication::focusWidget());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), rows[1]) << tabwalk::describe(QApplication::focusWidget());
    for (const QWidget *ring : sidebar()->findChildren<QWidget *>(QStringLiteral("focusRing")))
        EXPECT_TRUE(!ring->isVisible() || ring->parentWidget() == rows[1]) << tabwalk::describe(ring->parentWidget());

    // Page Down and Page Up move the keyboard a page of rows, never scrolling its row out of view.
    for (const Qt::Key key : { Qt::Key_PageDown, Qt::Key_PageUp }) {
        QWidget *before = QApplication::focusWidget();
        QTest::keyClick(before, key);
        ASSERT_TRUE(waitUntil(backgroundCallsSettled, std::chrono::seconds(90)));
        QCoreApplication::processEvents();
        QWidget *now = QApplication::focusWidget();
        ASSERT_TRUE(inSidebar(now)) << tabwalk::describe(now);
        EXPECT_NE(now, before) << "a page of rows on";
        EXPECT_TRUE(tabwalk::inView(now)) << tabwalk::describe(now);
    }

    // End with the keyboard on the toolbar goes to the page's end, as it would with the keyboard in the page.
    QScrollArea *page = nullptr;
    for (QScrollArea *area : shell->content()->findChildren<QScrollArea *>())
        if (area->isVisible() && (!page || area->width() * area->height() > page->width() * page->height()))
            page = area;
    ASSERT_TRUE(page);
    page->verticalScrollBar()->setValue(0);
    auto *sync = shell->findChild<QPushButton *>(QStringLiteral("syncButton"));
    sync->setFocus(Qt::TabFocusReason);
    QTest::keyClick(sync, Qt::Key_End);
    QCoreApplication::processEvents();
    EXPECT_EQ(page->verticalScrollBar()->value(), page->verticalScrollBar()->maximum());
    EXPECT_GT(page->verticalScrollBar()->maximum(), 0) << "the cases page scrolls at this size";
    EXPECT_EQ(QApplication::focusWidget(), sync);
}

// A list of choices reads its chosen row as selected, as the sidebar does its section: the case list, the watcher's
// queue and the entity ledger, each once a row is chosen from the keyboard, the change told.
TEST_F(KeyboardFocus, TheChosenRowOfAListOfChoicesIsSelected)
{
    signIn();
    root->resize(980, 680);
    for (const FirmSection section : { FirmSection::cases, FirmSection::legalWatcher, FirmSection::entityDiligence }) {
        SCOPED_TRACE(id(section));
        openSection(section);
        QWidget *page = root->shellView()->content();
        LazyStack *list = nullptr;
        for (LazyStack *stack : page->findChildren<LazyStack *>()) {
            for (QObject *child : stack->children())
                if (dynamic_cast<ChoiceList *>(child) && stack->isVisible() && stack->builtCount() >= 2)
                    list = stack;
        }
        ASSERT_TRUE(list) << "a list of choices with rows";
        QWidget *stop = nullptr;
        for (QWidget *row : list->builtItems())
            if (row->focusPolicy() & Qt::TabFocus)
                stop = row;
        ASSERT_TRUE(stop);
        stop->setFocus(Qt::TabFocusReason);
        QTest::keyClick(stop, stop == list->builtItems().back() ? Qt::Key_Up : Qt::Key_Down);
        ASSERT_TRUE(waitUntil(backgroundCallsSettled, std::chrono::seconds(90)));
        QCoreApplication::processEvents();
        QWidget *chosen = QApplication::focusWidget();
        ASSERT_TRUE(chosen && chosen != stop && list->isAncestorOf(chosen)) << tabwalk::describe(chosen);
        for (QWidget *row : list->builtItems()) {
            QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(row);
            ASSERT_TRUE(accessible);
            EXPECT_TRUE(accessible->state().selectable) << tabwalk::describe(row);
            EXPECT_EQ(bool(accessible->state().selected), row == chosen) << tabwalk::describe(row);
        }
    }
}

// Each page, walked with Tab from the sidebar's stop (the page's own row) through the toolbar and the page until
// focus is back there (at most 120 stops): each stop is in view and shows focus, and they come in reading order.
class EveryPageWalk : public KeyboardFocus, public ::testing::WithParamInterface<FirmSection>
{
};

TEST_P(EveryPageWalk, InReadingOrderWithFocusShown)
{
    signIn();
    root->resize(980, 680);
    const FirmSection section = GetParam();
    const std::string name(id(section));
    openSection(section);
    auto *shell = root->shellView();
    QWidget *first = shell->findChild<FirmSidebarView *>()->button(section);
    ASSERT_TRUE(first);
    first->setFocus(Qt::OtherFocusReason);
    focusEvents().clear();
    QAccessible::installUpdateHandler(&countFocus);
    announceFocusWhereItStays();
    std::vector<TabStop> stops = walkTabs(root.get(), 120);
    QAccessible::installUpdateHandler(nullptr);
    announceFocusWhereItStays();
    ASSERT_FALSE(stops.empty());
    EXPECT_EQ(faults(stops), "") << name << " (" << stops.size() << " stops)";
    // Each stop is read by a name, and each press tells one focus: the stop's.
    for (const TabStop &stop : stops) {
        if (!stop.widget)
            continue;
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(stop.widget);
        EXPECT_TRUE(accessible && !accessible->text(QAccessible::Name).trimmed().isEmpty())
            << name << ": " << stop.name << " has no name";
    }
    std::ostringstream told;
    for (const QPointer<QObject> &object : focusEvents())
        told << "  " << (object && object->isWidgetType() ? tabwalk::describe(static_cast<QWidget *>(object.data())) : "(gone)")
             << "\n";
    // The walk's last press comes back to where it started, which is no new stop.
    EXPECT_LE(focusEvents().size(), stops.size() + 1) << name << ": focus told for\n" << told.str();
    // The walk reaches the page itself; its first stop there, for a person to look at.
    const auto inPage = std::find_if(stops.begin(), stops.end(), [&](const TabStop &stop) {
        return stop.widget && shell->content()->isAncestorOf(stop.widget);
    });
    ASSERT_NE(inPage, stops.end()) << name;
    ASSERT_NE(inPage, stops.begin());
    std::prev(inPage)->widget->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(std::prev(inPage)->widget, Qt::Key_Tab);
    grabScreen(root.get(), QStringLiteral("keyboard-focus-%1").arg(QString::fromStdString(name)));
}

INSTANTIATE_TEST_SUITE_P(Pages, EveryPageWalk, ::testing::ValuesIn(allFirmSections),
                         [](const ::testing::TestParamInfo<FirmSection> &page) { return std::string(id(page.param)); });

} // namespace
