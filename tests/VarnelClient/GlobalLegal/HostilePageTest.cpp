#include "App/FirmShellView.h"
#include "App/FirmSidebarView.h"
#include "Behaviour/OneTimeCodeSheet.h"
#include "GlobalLegal/GlobalLegalReadinessView.h"
#include "Layout/LazyStack.h"
#include "Professional/ProfessionalActionSheet.h"
#include "Professional/ProfessionalAssignmentsView.h"
#include "Transport/OneTimeCodeBroker.h"

#include "VarnelClient/App/AppTestSupport.h"
#include "VarnelClient/Behaviour/PlaceChecks.h"
#include "VarnelClient/Behaviour/TabWalk.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <algorithm>
#include <vector>

using namespace varnel;
using namespace varnel::test;

namespace {

// The global-legal page of the hostile firm at the window's smallest size, opened from the sidebar.
class HostileGlobalLegalPage : public HostileWindow
{
protected:
    GlobalLegalReadinessView *openPage()
    {
        signIn();
        root->resize(980, 680);
        QCoreApplication::processEvents();
        root->shellView()->findChild<FirmSidebarView *>()->button(FirmSection::globalLegal)->click();
        return qobject_cast<GlobalLegalReadinessView *>(root->shellView()->content());
    }

    // No list of the page builds rows any more and no call is still to be answered.
    static bool settled(QWidget *page)
    {
        const auto lists = page->findChildren<LazyStack *>();
        return backgroundCallsSettled()
            && std::none_of(lists.begin(), lists.end(), [](const LazyStack *list) { return list->isBuilding(); });
    }

    // The list `name` of the page, once it holds more than `rows` rows and the page has settled around it.
    template <class List>
    static List *filled(QWidget *page, const char *name, int rows, int (List::*count)() const)
    {
        List *list = nullptr;
        const bool shown = waitUntil([&] {
            list = page->findChild<List *>(QString::fromLatin1(name));
            return list && list->isVisible() && (list->*count)() > rows && settled(page);
        }, std::chrono::seconds(90));
        return shown ? list : nullptr;
    }

    // Brings `widget` into the middle of its page's view and waits for the page to settle around it.
    bool bringIntoView(QWidget *page, QWidget *widget)
    {
        QScrollArea *area = scrollAreaOf(widget);
        return area && waitUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            area->ensureWidgetVisible(widget, 0, area->viewport()->height() / 3);
            return settled(page) && insideTheView(widget);
        });
    }
};

// Every height `widget` is painted at, from now on.
class PaintedHeights : public QObject
{
public:
    explicit PaintedHeights(QWidget *widget) : m_widget(widget) { widget->installEventFilter(this); }
    const std::vector<int> &heights() const { return m_heights; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_widget && event->type() == QEvent::Paint
            && (m_heights.empty() || m_heights.back() != m_widget->height()))
            m_heights.push_back(m_widget->height());
        return false;
    }

private:
    QWidget *m_widget;
    std::vector<int> m_heights;
};

// The capability cards head the first screen: from the page's first frame on they stand at the height they keep, so
// nothing below them moves while the hosted panels come and fill.
TEST_F(HostileGlobalLegalPage, TheCapabilityCardsHaveTheirHeightFromTheFirstFrame)
{
    GlobalLegalReadinessView *page = openPage();
    ASSERT_TRUE(page);
    auto *grid = page->findChild<LazyStack *>(QStringLiteral("globalLegal.capabilityGrid"));
    ASSERT_TRUE(grid);
    const PaintedHeights painted(grid);
    ASSERT_TRUE(waitUntil([&] { return !painted.heights().empty() && settled(page); }, std::chrono::seconds(90)));
    QCoreApplication::processEvents();
    EXPECT_EQ(grid->builtCount(), grid->count());
    ASSERT_FALSE(painted.heights().empty());
    EXPECT_EQ(painted.heights().size(), 1u) << "painted at " << painted.heights().front() << " px first, then at "
                                            << painted.heights().back() << " px";
}

// A write from a task-box row, after the hostile gateway refused its first grant once: once it succeeds the box is
// read again with its rows kept, and the row pressed stays where it was drawn, under the pointer or the keyboard, and
// the keyboard comes back to the same record's button, in view.
TEST_F(HostileGlobalLegalPage, AWriteFromTheTaskBoxLeavesThePressedRowInPlace)
{
    GlobalLegalReadinessView *page = openPage();
    ASSERT_TRUE(page);
    ProfessionalAssignmentsView *box = filled(page, "globalLegalSeat.taskBox", 100, &ProfessionalAssignmentsView::rowCount);
    ASSERT_TRUE(box);

    // Rows enough for two presses well into the list, built as the user goes down the page to them.
    auto *list = box->findChild<LazyStack *>(QStringLiteral("assignmentsList"));
    ASSERT_TRUE(list);
    for (int built = 0; list->builtCount() < 30 && list->builtCount() > built;) {
        built = list->builtCount();
        ASSERT_TRUE(bringIntoView(page, list->itemAt(built - 1)));
    }

    for (const bool fromKeys : { false, true }) {
        SCOPED_TRACE(fromKeys ? "pressed from the keyboard" : "pressed with the pointer");
        // A conflict check well into the list, with rows built after it.
        int at = -1;
        for (int index = fromKeys ? 20 : 10; index + 2 < int(box->rows().size()) && at < 0; ++index) {
            const ProfessionalAssignmentRow *row = box->rows()[std::size_t(index)];
            if (row && box->rows()[std::size_t(index) + 1] && box->rows()[std::size_t(index) + 2]
                && row->actionButton()->isEnabled() && row->actionButton()->text() == QStringLiteral("登记冲突检查"))
                at = index;
        }
        ASSERT_GE(at, 0) << "no conflict check to press";
        ProfessionalAssignmentRow *row = box->rows()[std::size_t(at)];
        const std::string id = row->assignment().id;
        QPushButton *button = row->actionButton();
        // The window active again first: the keyboard it gives back brings its own place into view.
        root->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(root.get(), windowWaitMs));
        ASSERT_TRUE(bringIntoView(page, row));
        const PaintedPlaces pressedPlaces(button);
        const PaintedPlaces nextPlaces(box->rows()[std::size_t(at) + 1]);
        const PaintedPlaces laterPlaces(box->rows()[std::size_t(at) + 2]);

        if (fromKeys) {
            button->setFocus(Qt::TabFocusReason);
            QTest::keyClick(button, Qt::Key_Space);
        } else {
            QTest::mouseClick(button, Qt::LeftButton);
        }
        const QPointer<ProfessionalActionSheet> sheet = qobject_cast<ProfessionalActionSheet *>(box->sheet());
        ASSERT_TRUE(sheet);
        for (const auto &[name, text] : { std::pair { "conflictReferenceField", QStringLiteral("CR-2026-001") },
                                          std::pair { "sourceIDField", QStringLiteral("PRC-LPL") },
                                          std::pair { "ruleVersionField", QStringLiteral("2017") },
                                          std::pair { "evidenceSHA256Field", QString(64, QLatin1Char('a')) } }) {
            auto *field = sheet->findChild<QLineEdit *>(QString::fromLatin1(name));
            ASSERT_TRUE(field) << name;
            field->setText(text);
        }
        // The first grant-bearing send meets the gateway; the second goes through.
        for (int attempt = 0; attempt < 3 && sheet; ++attempt) {
            ASSERT_TRUE(waitUntil([&] { return !sheet || sheet->submitButton()->isEnabled(); }));
            if (!sheet)
                break;
            QTest::mouseClick(sheet->submitButton(), Qt::LeftButton);
            ASSERT_TRUE(waitUntil([&] { return !sheet || sheet->totpBroker()->isPresented(); }));
            if (!sheet)
                break;
            auto *code = sheet->codeSheet()->findChild<QLineEdit *>(QStringLiteral("codeField"));
            ASSERT_TRUE(code);
            code->setFocus();
            QTest::keyClicks(code, QString::fromStdString(credentials.code));
            QTest::mouseClick(sheet->codeSheet()->findChild<QPushButton *>(QStringLiteral("codeSubmitButton")),
                              Qt::LeftButton);
            ASSERT_TRUE(waitUntil([&] {
                return !sheet || (!sheet->totpBroker()->isPresented() && sheet->submitButton()->isEnabled());
            }));
        }
        ASSERT_FALSE(sheet) << "the write did not go through";
        ASSERT_TRUE(waitUntil([&] { return !box->isLoading() && box->successMessage() && settled(page); },
                              std::chrono::seconds(60)));
        QCoreApplication::processEvents();
        grabScreen(root.get(), QStringLiteral("global-legal-hostile-task-box-after-write"));

        const auto moves = [](const PaintedPlaces &places) {
            std::string all;
            for (const QPoint &place : places.places())
                all += " " + std::to_string(place.y());
            return all;
        };
        EXPECT_EQ(pressedPlaces.places().size(), 1u) << "the pressed row was drawn at" << moves(pressedPlaces);
        // Below it the outcome is repeated beside its button, out of sight of the box's own line: its room is taken
        // once, and nothing goes up.
        for (const PaintedPlaces *below : { &nextPlaces, &laterPlaces }) {
            EXPECT_LE(below->places().size(), 2u) << "a row below was drawn at" << moves(*below);
            EXPECT_GE(below->places().back().y(), below->places().front().y()) << moves(*below);
        }
        if (fromKeys) {
            root->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(root.get(), windowWaitMs));
            QWidget *focus = nullptr;
            EXPECT_TRUE(waitUntil([&] {
                focus = root->focusWidget();
                return focus && box->rows().size() > std::size_t(at) && box->rows()[std::size_t(at)]
                    && focus == box->rows()[std::size_t(at)]->actionButton();
            })) << "the keyboard is on " << tabwalk::describe(focus);
            EXPECT_EQ(box->rows()[std::size_t(at)]->assignment().id, id);
            EXPECT_TRUE(focus && insideTheView(focus));
        }
    }
}

// The keyboard on the sidebar, Shift+Tab goes back round into the page from its end: the first press into the
// service orders lands on the last order's last stop, and that stop stays in view, where its ring shows, once the
// page has settled.
TEST_F(HostileGlobalLegalPage, ShiftTabIntoTheServiceOrdersFromBelowRestsInViewWithItsRing)
{
    GlobalLegalReadinessView *page = openPage();
    ASSERT_TRUE(page);
    LazyStack *orders = filled(page, "serviceOrdersList", 199, &LazyStack::count);
    ASSERT_TRUE(orders);
    root->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(root.get(), windowWaitMs));
    root->shellView()->findChild<FirmSidebarView *>()->button(FirmSection::globalLegal)->setFocus(Qt::TabFocusReason);

    QWidget *focus = nullptr;
    // A press at a time, the page settling after each, as a user goes back over the navigation buttons.
    for (int press = 0; press < 20 && !orders->isAncestorOf(focus); ++press) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        focus = QApplication::focusWidget();
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(focus && orders->isAncestorOf(focus)) << "Shift+Tab never reached the orders";
    EXPECT_EQ(orders->indexOf(focus), orders->count() - 1) << tabwalk::describe(focus);
    ASSERT_TRUE(waitUntil([&] { return settled(page); }));
    QCoreApplication::processEvents();
    grabScreen(root.get(), QStringLiteral("global-legal-hostile-shift-tab-into-orders"));
    EXPECT_EQ(QApplication::focusWidget(), focus);
    EXPECT_TRUE(insideTheView(focus)) << tabwalk::describe(focus) << " rests "
                                      << focus->mapTo(scrollAreaOf(focus)->viewport(), QPoint()).y()
                                      << " px from the view's top";
    // A button of the shared style draws its ring while it has focus the keyboard gave it.
    EXPECT_TRUE(focus->hasFocus() && focus->window()->testAttribute(Qt::WA_KeyboardFocusChange));
}

} // namespace
