#include "Layout/LazyStack.h"
#include "SandboxOrdersFirm.h"
#include "Theme/ThemeWidgets.h"
#include "VarnelClient/Behaviour/PlaceChecks.h"
#include "support/TestSignals.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

using namespace varnel;
using namespace varnel::test;

namespace {

// The hostile firm: 200 orders, the second (LC-H-1001) of 2,000 milestones, each order's first milestone titled
// with a 2,000-character runaway text, on a page that goes on below its card; a gateway answers the first
// grant-bearing resend of a delivery with a 302.
class HostileOrdersPage : public SandboxOrdersFirm
{
protected:
    void open(QSize size)
    {
        ASSERT_NO_FATAL_FAILURE(signIn(true));
        window->resize(size);
        auto *outer = new QVBoxLayout(window.get());
        outer->setContentsMargins(0, 0, 0, 0);
        scroll = new QScrollArea(window.get());
        scroll->setWidgetResizable(true);
        auto *page = new QWidget(scroll);
        auto *column = new QVBoxLayout(page);
        view = new LocalCounselServiceOrderView(session.get(), &workspace, client);
        column->addWidget(view);
        // The page's other cards.
        auto *below = new QWidget(page);
        below->setObjectName(QStringLiteral("belowTheCard"));
        below->setMinimumHeight(3000);
        column->addWidget(below);
        scroll->setWidget(page);
        outer->addWidget(scroll);
        window->show();
        ASSERT_TRUE(waitUntil([&] { return !view->isLoading() && view->rows().size() >= 2; }));
    }

    // The milestone row whose title starts with `sequence` and ". ", once the user has scrolled down to it.
    LocalCounselMilestoneRow *scrollToMilestone(LocalCounselServiceOrderRow *order, int sequence)
    {
        LazyStack *list = order->milestoneList();
        QScrollBar *bar = scroll->verticalScrollBar();
        QWidget *viewport = scroll->viewport();
        const auto listEnd = [&] { return list->mapTo(viewport, QPoint(0, list->height())).y(); };
        // Bounded by a stall below, not by the clock: a loaded machine builds each milestone slowly.
        while (list->builtCount() < sequence) {
            const int built = list->builtCount();
            // Down by half a screen at most, never past the rows built (a runaway title, shown whole, can fill more
            // than a step); once their end shows, the user waits for the next ones. The page may move on its own
            // meanwhile, keeping what it shows in place as rows above it settle.
            const int end = listEnd();
            if (end > viewport->height() && bar->value() < bar->maximum()) {
                bar->setValue(bar->value() + std::min(viewport->height() / 2, end - viewport->height()));
                QCoreApplication::processEvents();
                continue;
            }
            if (end < 0)
                bar->setValue(bar->value() + end - viewport->height());
            if (!waitUntil([&] { return list->builtCount() > built; })) {
                ADD_FAILURE() << "the milestones stopped at " << built << "; their end at " << listEnd()
                              << " in a view of " << viewport->height() << ", the bar at " << bar->value() << " of "
                              << bar->maximum();
                return nullptr;
            }
        }
        if (list->builtCount() < sequence) {
            ADD_FAILURE() << "the milestones reached " << list->builtCount() << " of " << sequence << " in time";
            return nullptr;
        }
        auto *row = static_cast<LocalCounselMilestoneRow *>(list->itemAt(sequence - 1));
        // As the page settles around it.
        waitUntil([&] {
            scroll->ensureWidgetVisible(row, 0, 300);
            return backgroundCallsSettled() && insideTheView(row);
        });
        return row;
    }

    // At the window's smallest size, a control in what follows the card, the window active and settled.
    void openWithAControlBelow(QPushButton *&search)
    {
        ASSERT_NO_FATAL_FAILURE(open({ 980, 680 }));
        auto *below = window->findChild<QWidget *>(QStringLiteral("belowTheCard"));
        search = new QPushButton(QStringLiteral("冲突检索"), below);
        search->setObjectName(QStringLiteral("conflictSearchButton"));
        search->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get(), varnel::test::windowWaitMs));
        ASSERT_TRUE(waitUntil([&] { return backgroundCallsSettled(); }));
    }

    QScrollArea *scroll = nullptr;
};

class HostileDeliveryTest : public HostileOrdersPage
{
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(open({ 1440, 900 })); }

    void typeDigestsAndCode(LocalCounselDeliverySheet *sheet)
    {
        QTest::keyClicks(sheet->deliveryField(), QString(64, QLatin1Char('7')));
        QTest::keyClicks(sheet->evidenceField(), QString(64, QLatin1Char('8')));
        QTest::keyClicks(sheet->totpField(), QString::fromStdString(credentials.code));
    }
};

// The written milestone's row is brought to the answer where it is: the outcome shows under it and the page stays.
TEST_F(HostileDeliveryTest, TheOutcomeOfADeliveryAfterTheGatewaysRedirectShowsBesideItsRow)
{
    LocalCounselServiceOrderRow *order = view->rows()[1];
    ASSERT_TRUE(order->order().orderReference.starts_with("LC-H-1001"));
    LocalCounselMilestoneRow *milestone = scrollToMilestone(order, 396);
    ASSERT_TRUE(milestone && milestone->title().startsWith(QStringLiteral("396. ")));
    QPushButton *deliver = milestone->button();
    ASSERT_TRUE(deliver && insideTheView(deliver));
    const int rowTop = milestone->mapTo(scroll->viewport(), QPoint(0, 0)).y();

    QTest::mouseClick(deliver, Qt::LeftButton);
    LocalCounselDeliverySheet *sheet = view->deliverySheet();
    ASSERT_TRUE(sheet);
    typeDigestsAndCode(sheet);
    QTest::mouseClick(sheet->submitButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return sheet->errorMessage().has_value(); }));
    EXPECT_FALSE(view->successMessage());
    QTest::keyClicks(sheet->totpField(), QString::fromStdString(credentials.code));
    QTest::mouseClick(sheet->submitButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !view->deliverySheet() && view->successMessage() && backgroundCallsSettled(); }));
    waitForAnimations();
    QCoreApplication::processEvents();
    grabScreen(window.get(), QStringLiteral("service-orders-hostile-delivery"));

    const auto &built = order->milestoneList()->builtItems();
    ASSERT_GE(built.size(), 396u);
    auto *written = static_cast<LocalCounselMilestoneRow *>(built[395]);
    EXPECT_TRUE(written->summary().contains(QStringLiteral("submitted")));
    EXPECT_FALSE(written->button());
    // Where it was, give or take a line (the row gives up its button, its order's lines follow the answer).
    EXPECT_NEAR(written->mapTo(scroll->viewport(), QPoint(0, 0)).y(), rowTop, 24) << "the page moved";

    QWidget *outcome = nullptr;
    for (QWidget *line : window->findChildren<QWidget *>(QStringLiteral("pressOutcome")))
        if (line->isVisible())
            outcome = line;
    ASSERT_TRUE(outcome) << "no outcome beside the row";
    EXPECT_TRUE(insideTheView(outcome));
    EXPECT_EQ(outcome->findChild<MessageLine *>(QStringLiteral("pressOutcomeSuccess"))->text(),
              QStringLiteral("里程碑交付已通过 step-up 写入。"));
    const int gap = outcome->mapTo(scroll->viewport(), QPoint(0, 0)).y()
        - written->mapTo(scroll->viewport(), QPoint(0, written->height())).y();
    EXPECT_GE(gap, 0);
    EXPECT_LT(gap, 20) << "the outcome is not beside the row";
    // The keyboard is beside the outcome, not carried down the page.
    QWidget *focus = window->focusWidget();
    EXPECT_TRUE(focus && (focus == outcome || outcome->isAncestorOf(focus)));
}

// At the window's smallest and at a large size: a milestone row is as tall as its texts at the width it is given,
// so a runaway title is followed by the next milestone and its delivery button a few wheel notches on.
class HostileMilestoneRowsTest : public HostileOrdersPage, public ::testing::WithParamInterface<QSize>
{
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(open(GetParam())); }

    // The title's painted lines and the summary line under them, or the button beside them when taller.
    static int contentHeight(const LocalCounselMilestoneRow *row)
    {
        const int title = int(row->titleLines().size())
            * QFontMetrics(MacTheme::font(MacTheme::TextStyle::subheadline, QFont::DemiBold)).lineSpacing();
        const int texts = title + QFontMetrics(monospacedFont(MacTheme::TextStyle::caption)).height();
        return std::max(texts, row->button() ? row->button()->height() : 0);
    }

    // Every built milestone of every built order is as tall as its content plus its margins, and follows the one
    // before it at its list's spacing.
    void expectRowsHugTheirTexts()
    {
        for (LocalCounselServiceOrderRow *order : view->rows()) {
            if (!order)
                continue;
            LazyStack *list = order->milestoneList();
            const int spacing = list->layout()->spacing();
            const std::string reference = order->order().orderReference.substr(0, 9);
            for (int i = 0; i < list->builtCount(); ++i) {
                const auto *row = static_cast<LocalCounselMilestoneRow *>(list->itemAt(i));
                if (!row)
                    continue;
                const int content = contentHeight(row);
                EXPECT_GE(row->height(), content) << reference << " milestone " << i + 1;
                EXPECT_LE(row->height(), content + 24)
                    << reference << " milestone " << i + 1 << " at width " << row->width() << ": blank below its texts";
                if (i > 0 && list->itemAt(i - 1)) {
                    const QWidget *before = list->itemAt(i - 1);
                    EXPECT_LE(row->y() - before->geometry().bottom() - 1, spacing) << reference << " after milestone " << i;
                }
            }
        }
    }

    // Wheel notches from `from`'s top at the view's top until the button is wholly in view, or -1 past `most`.
    int notchesToReach(QWidget *from, QPushButton *button, int most)
    {
        QScrollBar *bar = scroll->verticalScrollBar();
        bar->setValue(bar->value() + from->mapTo(scroll->viewport(), QPoint(0, 0)).y());
        QCoreApplication::processEvents();
        for (int notch = 0; notch <= most; ++notch) {
            if (insideTheView(button))
                return notch;
            const QPointF at(scroll->viewport()->width() / 2.0, scroll->viewport()->height() / 2.0);
            QWheelEvent wheel(at, scroll->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(scroll->viewport(), &wheel);
            QCoreApplication::processEvents();
        }
        return -1;
    }
};

TEST_P(HostileMilestoneRowsTest, ARunawayTitleIsFollowedByTheNextMilestone)
{
    LocalCounselServiceOrderRow *order = view->rows()[1];
    ASSERT_TRUE(order->order().orderReference.starts_with("LC-H-1001"));
    ASSERT_TRUE(scrollToMilestone(order, 24));
    // LC-H-1003: two milestones, the first titled with the runaway text. Built in its place below the 2,000
    // milestones of LC-H-1001, as Tab coming to it builds it.
    QScrollBar *bar = scroll->verticalScrollBar();
    auto *orders = view->findChild<LazyStack *>(QStringLiteral("serviceOrdersList"));
    ASSERT_TRUE((view->rows().size() > 3 && view->rows()[3]) || orders->buildMore(2));
    LocalCounselServiceOrderRow *third = view->rows()[3];
    ASSERT_TRUE(third->order().orderReference.starts_with("LC-H-1003"));
    // As a person sees it (the order above it still builds its milestones as the page goes by).
    scroll->ensureWidgetVisible(third, 0, 0);
    QCoreApplication::processEvents();
    scroll->ensureWidgetVisible(third, 0, 0);
    saveScreenshot(*window, QStringLiteral("service-orders-hostile-LC-H-1003-%1").arg(GetParam().width()));

    // Back at LC-H-1001's runaway milestone, where nothing further is built, once the page has settled.
    auto *runaway = static_cast<LocalCounselMilestoneRow *>(order->milestoneList()->itemAt(0));
    auto *next = static_cast<LocalCounselMilestoneRow *>(order->milestoneList()->itemAt(1));
    bar->setValue(bar->value() + runaway->mapTo(scroll->viewport(), QPoint(0, 0)).y());
    waitForAnimations();
    expectRowsHugTheirTexts();

    ASSERT_GT(runaway->titleLines().size(), 5);
    ASSERT_TRUE(next->button());
    EXPECT_GE(notchesToReach(runaway, next->button(), 40), 0)
        << "40 notches past the runaway title and the next delivery button is still not in view";
    QTest::mouseClick(next->button(), Qt::LeftButton);
    ASSERT_TRUE(view->deliverySheet());
    EXPECT_EQ(view->deliverySheet()->target().milestone.sequence, 2);
    view->deliverySheet()->reject();
}

INSTANTIATE_TEST_SUITE_P(WindowSizes, HostileMilestoneRowsTest, ::testing::Values(QSize(980, 680), QSize(1440, 900)),
                         [](const auto &size) {
                             return std::to_string(size.param.width()) + "x" + std::to_string(size.param.height());
                         });

} // namespace


// At the window's smallest size, with a control below the card: Tab from the last control of the last order built
// (a delivery button in that order's own milestone list) goes on to the next order, built for it, and on through the
// orders one by one, never past those still to come to what follows the card.
TEST_F(HostileOrdersPage, TabFromTheLastOrderBuiltGoesOnToTheNextOrder)
{
    QPushButton *search = nullptr;
    ASSERT_NO_FATAL_FAILURE(openWithAControlBelow(search));
    QCoreApplication::processEvents();

    const std::vector<LocalCounselServiceOrderRow *> built = view->rows();
    ASSERT_LT(built.size(), view->orders().size());
    LazyStack *milestones = built.back()->milestoneList();
    ASSERT_EQ(milestones->builtCount(), milestones->count());
    QPushButton *last = static_cast<LocalCounselMilestoneRow *>(milestones->itemAt(milestones->count() - 1))->button();
    ASSERT_TRUE(last) << "the last order built ends with a delivery button";
    last->setFocus(Qt::TabFocusReason);
    QTest::keyClick(last, Qt::Key_Tab);

    const auto orderHolding = [&](const QWidget *focus) {
        const std::vector<LocalCounselServiceOrderRow *> rows = view->rows();
        for (std::size_t index = 0; index < rows.size(); ++index)
            if (rows[index]->isAncestorOf(focus))
                return int(index);
        return -1;
    };
    QWidget *focus = QApplication::focusWidget();
    ASSERT_TRUE(focus);
    EXPECT_EQ(orderHolding(focus), int(built.size())) << focus->objectName().toStdString();
    for (int press = 0, order = int(built.size()); press < 8; ++press) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCoreApplication::processEvents();
        focus = QApplication::focusWidget();
        ASSERT_TRUE(focus);
        const int now = orderHolding(focus);
        EXPECT_TRUE(now == order || now == order + 1) << "from order " << order << " to " << now << ": "
                                                      << focus->objectName().toStdString();
        order = std::max(order, now);
    }
    EXPECT_TRUE(insideTheView(QApplication::focusWidget()));
    grabScreen(window.get(), QStringLiteral("service-orders-hostile-tab-on"));
}

// Shift+Tab from the control below the card, pressed again and again with no pass of the event loop between: the
// first lands on the last control of the last order, each next one on the stop just before, in reading order, order
// by order. Each press builds only the rows it reaches (the orders between stay to be built as the page comes to
// them), in a moment, and the page brings where it lands into view.
TEST_F(HostileOrdersPage, ShiftTabFromBelowTheOrdersReachesTheLastOrderAndGoesBackStopByStop)
{
    QPushButton *search = nullptr;
    ASSERT_NO_FATAL_FAILURE(openWithAControlBelow(search));
    auto *orders = view->findChild<LazyStack *>(QStringLiteral("serviceOrdersList"));
    ASSERT_TRUE(orders);
    ASSERT_EQ(orders->count(), 200);
    ASSERT_LT(orders->builtCount(), 100);
    search->setFocus(Qt::TabFocusReason);

    constexpr int presses = 6;
    std::vector<QPointer<QWidget>> landed;
    for (int press = 0; press < presses; ++press) {
        QElapsedTimer pass;
        pass.start();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        EXPECT_LT(pass.elapsed(), 1000) << "press " << press + 1 << " stalled the window";
        landed.emplace_back(QApplication::focusWidget());
    }
    EXPECT_FALSE(orders->isWhole()) << "the presses built every order";

    // Where each stop stands in the window, and which order holds it.
    const auto place = [&](const QWidget *stop) { return QRect(stop->mapTo(window.get(), QPoint()), stop->size()); };
    const auto orderOf = [&](const QWidget *stop) { return stop ? orders->indexOf(stop) : -1; };
    ASSERT_TRUE(landed.front());
    EXPECT_EQ(orderOf(landed.front()), 199) << landed.front()->objectName().toStdString();
    // The stops of the orders reached, once they are all built, in reading order.
    std::vector<QWidget *> stops;
    for (int order = 199; order >= orderOf(landed.back()) && order >= 0; --order) {
        QWidget *row = orders->itemAt(order);
        ASSERT_TRUE(row) << "order " << order << " was passed over";
        for (QWidget *control : row->findChildren<QWidget *>())
            if (control->isVisible() && control->isEnabled() && (control->focusPolicy() & Qt::TabFocus))
                stops.push_back(control);
    }
    std::sort(stops.begin(), stops.end(), [&](const QWidget *a, const QWidget *b) {
        const QRect first = place(a), second = place(b);
        return first.top() != second.top() ? first.top() < second.top() : first.left() < second.left();
    });
    ASSERT_GE(stops.size(), std::size_t(presses));
    for (int press = 0; press < presses; ++press) {
        QWidget *expected = stops[stops.size() - 1 - std::size_t(press)];
        EXPECT_EQ(landed[std::size_t(press)], expected)
            << "press " << press + 1 << " landed on " << (landed[std::size_t(press)] ? landed[std::size_t(press)]->objectName().toStdString() : "nothing")
            << " in order " << orderOf(landed[std::size_t(press)]) << ", not on " << expected->objectName().toStdString()
            << " in order " << orderOf(expected);
    }
    EXPECT_TRUE(waitUntil([&] { return insideTheView(QApplication::focusWidget()); }));
    grabScreen(window.get(), QStringLiteral("service-orders-hostile-shift-tab-in"));
}
