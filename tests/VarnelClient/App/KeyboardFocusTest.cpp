#include "App/FirmShellView.h"
#include "App/FirmSidebarView.h"
#include "Workspace/FirmSection.h"

#include "AppTestSupport.h"
#include "VarnelClient/Behaviour/TabWalk.h"

#include <QApplication>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <sstream>

using namespace varnel;
using namespace varnel::test;

namespace {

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
        ASSERT_TRUE(QTest::qWaitForWindowActive(root.get()));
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
            if (button->isVisible() && button->isEnabled() && (!schedule || button->y() + button->parentWidget()->y()
                                                                    < schedule->y() + schedule->parentWidget()->y()))
                schedule = button;
        return schedule != nullptr;
    }));
    QWidget *row = schedule->parentWidget();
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
    EXPECT_EQ(stops.front().widget->parentWidget(), nextRow) << stops.front().name;
    for (const TabStop &stop : stops)
        EXPECT_TRUE(qobject_cast<QPushButton *>(stop.widget)) << stop.name;

    // Shift+Tab comes back the same way.
    const std::vector<TabStop> back = walkTabs(root.get(), 2, false);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[1].widget, stops[stops.size() - 3].widget);
}

// Each page, walked with Tab from the sidebar's first section through the toolbar and the page until focus is
// back there (at most 120 stops): each stop is in view and shows focus, and they come in reading order.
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
    QWidget *first = shell->findChild<FirmSidebarView *>()->button(allFirmSections.front());
    ASSERT_TRUE(first);
    first->setFocus(Qt::OtherFocusReason);
    std::vector<TabStop> stops = walkTabs(root.get(), 120);
    ASSERT_FALSE(stops.empty());
    EXPECT_EQ(faults(stops), "") << name << " (" << stops.size() << " stops)";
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
