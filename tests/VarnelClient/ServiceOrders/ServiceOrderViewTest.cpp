/*
 * Exercises the local counsel service order card against scripted HTTP answers: money text, row
 * buttons, failures, sign-out, event lists, accessibility, and long or marked-up service text.
 * Apart from the money check, the tests script their answers first and open the card afterwards,
 * because showing it on a signed-in session starts the queue read by itself. Reads finish in the
 * background, so results are awaited with waitUntil before rows are touched. An AnswerGate holds
 * an answer back where a test has to look at the card while a read is still running.
 */
#include "Layout/LazyStack.h"
#include "Theme/ServiceText.h"
#include "Theme/StatusPill.h"
#include "Theme/ThemeWidgets.h"

#include "ServiceOrderScreenSupport.h"
#include "VarnelClient/Behaviour/PlaceChecks.h"
#include "VarnelClient/Theme/WholeTextChecks.h"

#include <QAccessible>
#include <QApplication>
#include <QFrame>
#include <QHelpEvent>
#include <QScrollBar>
#include <QTextDocument>
#include <QToolTip>

using namespace varnel;
using namespace varnel::test;

namespace {

// Gives an order another id and status. Amounts and milestone states stay as they were, so a
// status that needs other figures, as completed does below, is finished by the caller.
json withStatus(json order, const std::string &id, const std::string &status)
{
    order["id"] = id;
    order["status"] = status;
    // The loop has to take each milestone by reference: a copy would leave the order's milestones
    // naming the old id.
    for (auto &milestone : order["milestones"])
        milestone["order_id"] = id;
    return order;
}

// Adds nothing to ServiceOrderFirm; it only gives these tests a suite name of their own.
class ServiceOrderViewTest : public ServiceOrderFirm
{
};

TEST(ServiceOrderMoney, MinorUnitsOverOneHundred)
{
    // Amounts are whole minor units: 1999 splits into 19 and 99, while 7 has to be padded to 0.07
    // and 10 must keep its closing zero as 0.10.
    const std::vector<std::pair<std::int64_t, QString>> rows = {
        { 0, "USD 0.00" }, { 7, "USD 0.07" }, { 1999, "USD 19.99" }, { 10, "USD 0.10" }, { 123456, "USD 1234.56" },
        { -5, "USD 0.05" }, { -250, "USD -2.50" },
    };
    // The amount is streamed into the message so that a failing row can be told from the others.
    for (const auto &[amount, text] : rows)
        EXPECT_EQ(localCounselMoney(amount, QStringLiteral("USD")), text) << amount;
    // The smallest 64-bit value, -9223372036854775808, has no positive counterpart, so code that
    // negated the amount before splitting it would overflow. Its last two digits become the .08.
    EXPECT_EQ(localCounselMoney(std::numeric_limits<std::int64_t>::min(), QStringLiteral("X")),
              QStringLiteral("X -92233720368547758.08"));
}

TEST_F(ServiceOrderViewTest, WithoutANativeSessionItIsClosedAndSendsNothing)
{
    // The fixture's own session is signed in, so the closed card needs a store of its own.
    auto signedOut = std::make_unique<SessionStore>(auth, auth, nullptr);
    // An answer is ready on purpose: if a read did go out, the order could reach the card and the
    // empty list expected below would not hold.
    answerQueue(json::array({ orderJSON() }));
    LocalCounselServiceOrderView *view = openCard(signedOut.get());
    EXPECT_EQ(view->pill()->text(), QStringLiteral("原生会话未建立"));
    EXPECT_FALSE(view->refreshButton()->isEnabled());
    EXPECT_EQ(view->shownPanel()->objectName(), QStringLiteral("serviceOrdersLocked"));
    EXPECT_TRUE(labelTexts(view).contains(QStringLiteral("商业订单保持关闭")));
    // Direct calls go round the disabled refresh button, so the card itself has to refuse them.
    // The request count below covers both the list and the events read.
    view->load();
    view->loadEvents(FirmLocalCounselServiceOrder::fromJSON(orderJSON()));
    EXPECT_EQ(service.requestCount(), 0u);
    EXPECT_TRUE(view->orders().empty());
    grabScreen(window.get(), QStringLiteral("service-orders-closed"));
}

TEST_F(ServiceOrderViewTest, RowsOfferTheirButtonsByStatus)
{
    // Covers one row per status. The order from pendingOrderJSON is the one that shows the confirm
    // button, and the active order is the one that offers deliveries, for two of its four
    // milestones.
    json active = orderJSON();
    active["milestones"] = { milestoneJSON("m1", 1, 100, "accepted"), milestoneJSON("m2", 2, 200, "pending"),
                             milestoneJSON("m3", 3, 300, "submitted"), milestoneJSON("m4", 4, 400, "returned") };
    // Consumed budget has to equal the accepted milestones: of 100 + 200 + 300 + 400 = 1000 only
    // m1 is accepted, hence 100. The card refuses orders whose budget and milestones disagree.
    active["budget_consumed_minor"] = 100;
    json completed = withStatus(orderJSON(), "o-completed", "completed");
    completed["completed_at"] = "2026-12-01T00:00:00Z";
    // The whole budget is consumed once both milestones are accepted: the fixture's first one at
    // 400 and the second, replaced on the next line, at 600 make 1000.
    completed["budget_consumed_minor"] = 1000;
    completed["milestones"][1] = milestoneJSON(milestoneID, 2, 600, "accepted", 1, "o-completed");
    answerQueue(json::array({ pendingOrderJSON("o-pending"), active, completed,
                              withStatus(orderJSON(), "o-disputed", "disputed"),
                              withStatus(orderJSON(), "o-cancelled", "cancelled") }));
    LocalCounselServiceOrderView *view = openCard();
    const auto queueReads = service.requests("GET", ordersPath);
    ASSERT_EQ(queueReads.size(), 1u);
    // The queue is read as a single page from offset 0, and 200 is its limit; the test with two
    // hundred orders further down fills exactly that page.
    EXPECT_EQ(queueReads[0].query, "limit=200&offset=0");
    EXPECT_FALSE(queueReads[0].hasHeader("Authorization"));
    EXPECT_EQ(view->pill()->text(), QStringLiteral("Step-up 写入"));
    // Rows are built in batches, so the last one is awaited before view->rows() is indexed.
    // Without this the loop below could reach past the rows that exist.
    ASSERT_TRUE(rowAt(view, 4));

    struct Row
    {
        std::size_t index;
        bool confirm;
        int deliveries;
    };
    for (const Row &row : { Row { 0, true, 0 }, Row { 1, false, 2 }, Row { 2, false, 0 }, Row { 3, false, 0 }, Row { 4, false, 0 } }) {
        LocalCounselServiceOrderRow *orderRow = view->rows()[row.index];
        // isVisibleTo asks about the button relative to its row, so the result does not depend on
        // whether the row or its parents are on screen at the moment.
        EXPECT_EQ(child(orderRow, "confirmTermsButton")->isVisibleTo(orderRow), row.confirm) << row.index;
        EXPECT_TRUE(child(orderRow, "orderEventsButton")->isVisibleTo(orderRow)) << row.index;
        // A milestone that offers no delivery has no button object, so counting the objects is
        // enough and no visibility check is needed.
        EXPECT_EQ(orderRow->findChildren<QPushButton *>(QStringLiteral("submitDeliveryButton")).size(), row.deliveries)
            << row.index;
    }
    LocalCounselServiceOrderRow *activeRow = view->rows()[1];
    // U+2068 and U+2069 isolate the currency code, so that a right-to-left code cannot reorder the
    // text around it. The amount is the budget of 1000 minor units.
    EXPECT_EQ(child<QLabel>(activeRow, "orderSummary")->text(),
              QStringLiteral("订单 v3 · active · \u2068USD\u2069 10.00"));
    const auto milestones = activeRow->findChildren<LocalCounselMilestoneRow *>(QStringLiteral("milestoneRow"));
    ASSERT_EQ(milestones.size(), 4);
    EXPECT_EQ(milestones[3]->summary(), QStringLiteral("里程碑 v1 · returned · \u2068USD\u2069 4.00"));
    // Laid out at the row's width, a short title takes one line, whole.
    EXPECT_TRUE(waitUntil([&] { return milestones[3]->titleLines() == QStringList { milestones[3]->title() }; }));
    EXPECT_TRUE(labelTexts(view).contains(QStringLiteral(
        "payment_settled、electronic_signature_completed、invoice_issued 任何一项为 true，或预算与里程碑状态不守恒时，客户端拒绝展示与操作。")));

    // The delivery button opens the sheet for its own milestone.
    activeRow->findChildren<QPushButton *>(QStringLiteral("submitDeliveryButton"))[1]->click();
    ASSERT_TRUE(view->deliverySheet());
    EXPECT_EQ(view->deliverySheet()->target().milestone.id, "m4");
    EXPECT_EQ(view->deliverySheet()->width(), 560);
    grabScreen(window.get(), QStringLiteral("service-orders-rows"));
}

TEST_F(ServiceOrderViewTest, QueueFailuresAndTheOneSignOut)
{
    // A 403 is a matter of permission: the service's own message is shown and the professional
    // session stays. Compare the 401 at the end of this test.
    service.answer("GET", ordersPath, soError(403, "无权查看订单队列。"));
    LocalCounselServiceOrderView *view = openCard();
    EXPECT_EQ(view->errorMessage(), std::optional<QString>(QStringLiteral("无权查看订单队列。")));
    EXPECT_TRUE(view->orders().empty());
    EXPECT_TRUE(session->professionalSession());

    // One good order stands beside one that has nothing but an id. The list is accepted or refused
    // as a whole, so the good order is not shown either.
    answerQueue(json::array({ orderJSON(), json { { "id", "broken" } } }));
    view->load();
    // The message from the 403 is still set when this load begins, so waiting for an error could
    // end at once; the end of loading is the sign that the new answer was handled.
    ASSERT_TRUE(waitUntil([&] { return !view->isLoading(); }));
    EXPECT_EQ(view->errorMessage(), std::optional<QString>(QStringLiteral("服务订单响应不符合严格合同，已失败关闭。")));
    EXPECT_EQ(view->shownPanel()->objectName(), QStringLiteral("serviceOrdersEmpty"));

    // A list has to be on the card before the 401, otherwise the empty list checked afterwards
    // would show nothing about clearing.
    answerQueue(json::array({ orderJSON() }));
    view->load();
    ASSERT_TRUE(waitUntil([&] { return view->orders().size() == 1; }));
    service.answer("GET", ordersPath, soError(401, "会话过期。"));
    view->load();
    ASSERT_TRUE(waitUntil([&] { return !session->professionalSession(); }));
    EXPECT_EQ(session->errorMessage(), std::optional<std::string>("原生专业会话已失效，请重新登录。"));
    EXPECT_EQ(workspace->refreshErrorMessage(), std::optional<std::string>("登录已过期，请重新登录。"));
    // The expired session is told by the session store and the workspace, so the card carries no
    // error line of its own for the same event.
    EXPECT_FALSE(view->errorMessage());
    EXPECT_TRUE(view->orders().empty());
    EXPECT_EQ(view->pill()->text(), QStringLiteral("原生会话未建立"));
}

// The read the card's showing started belongs to the session it was keyed on: when that session goes, the read is
// given up while the service still holds it.
TEST_F(ServiceOrderViewTest, ASessionChangeStopsTheReadKeyedOnTheOldSession)
{
    const auto gate = std::make_shared<AnswerGate>();
    ScriptedAnswer held = ScriptedAnswer::json(200, json::array({ orderJSON() }).dump());
    // Until the gate opens, the service has received the request but does not answer it, which
    // keeps the read unfinished for as long as the test needs.
    held.gate = gate;
    service.answer("GET", ordersPath, held);
    // With false the card comes back while its first read is still held. The next line waits only
    // until the request has reached the service, so that there is a read to give up.
    LocalCounselServiceOrderView *view = openCard(nullptr, false);
    ASSERT_TRUE(waitUntil([&] { return service.requests("GET", ordersPath).size() == 1; }));
    session->signOut();
    // The gate is still shut here, so background work can reach zero only if the read was
    // abandoned. Opening the gate first would let it end normally and hide the difference.
    EXPECT_TRUE(waitForBackgroundWork(0)) << "the old session's read is given up";
    gate->open();
    EXPECT_TRUE(view->orders().empty());
    EXPECT_FALSE(view->isLoading());
    // Still the one request from the opening: signing out starts no further read.
    EXPECT_EQ(service.requests("GET", ordersPath).size(), 1u);
}

TEST_F(ServiceOrderViewTest, EventsUnderTheirOrder)
{
    answerQueue(json::array({ orderJSON(), orderJSON("order-empty-events") }));
    LocalCounselServiceOrderView *view = openCard();
    ASSERT_TRUE(rowAt(view, 1));
    // The second event names hex('1'), the hash of the first, so the two form an unbroken chain.
    json second = eventJSON(2, hex('1'), '2');
    // Twelve mixed characters and 52 times c make 64. The line shows the first twelve with the
    // capitals left as they were sent, which a hash of one repeated letter could not show.
    second["event_hash"] = "0123456789AB" + std::string(52, 'c');
    service.answer("GET", orderEventsPath, soOK(json::array({ eventJSON(1, "", '1'), second })));
    service.answer("GET", ordersPath + "/order-empty-events/events", soOK(json::array()));

    LocalCounselServiceOrderRow *row = view->rows()[0];
    EXPECT_FALSE(row->showsEvents());
    QTest::mouseClick(child(row, "orderEventsButton"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return view->eventsByOrder().count(orderID) == 1; }));
    EXPECT_EQ(row->eventLines(), (QStringList { QStringLiteral("v1 · order_created · 111111111111…"),
                                               QStringLiteral("v2 · terms_confirmed · 0123456789AB…") }));
    LocalCounselServiceOrderRow *emptyRow = view->rows()[1];
    QTest::mouseClick(child(emptyRow, "orderEventsButton"), Qt::LeftButton);
    // An empty read still opens the row's events box, under its divider.
    EXPECT_TRUE(waitUntil([&] {
        const auto *divider = emptyRow->findChild<QFrame *>(QStringLiteral("eventsDivider"));
        return divider && divider->isVisibleTo(emptyRow);
    }));
    // An open box and its lines are separate things: the box counts as shown although it holds no
    // line.
    EXPECT_TRUE(emptyRow->showsEvents());
    EXPECT_TRUE(emptyRow->eventLines().isEmpty());

    // A 401 on the events read is only shown: the list, the stored events and the session stay.
    service.answer("GET", orderEventsPath, soError(401, "事件读取未授权。"));
    // This differs from a 401 on the queue read, which ends the professional session.
    view->loadEvents(view->orders()[0]);
    ASSERT_TRUE(waitUntil([&] { return view->errorMessage().has_value(); }));
    EXPECT_EQ(*view->errorMessage(), QStringLiteral("事件读取未授权。"));
    EXPECT_TRUE(session->professionalSession());
    EXPECT_EQ(view->orders().size(), 2u);
    EXPECT_EQ(row->eventLines().size(), 2);
}

// 订单事件 pressed again after its read failed, well down the page: the failure's line above the orders goes as the
// read starts, and the page follows before it paints, so the button stays under the pointer on every paint.
TEST_F(ServiceOrderViewTest, ASecondEventsReadLeavesItsButtonUnderThePointer)
{
    // Eight orders make the page taller than the window, so the sixth row has to be scrolled to.
    json orders = json::array();
    for (int n = 0; n < 8; ++n)
        orders.push_back(orderJSON("order-" + std::to_string(n)));
    answerQueue(orders);
    LocalCounselServiceOrderView *view = openCard();
    LocalCounselServiceOrderRow *row = rowAt(view, 5);
    ASSERT_TRUE(row);
    QPushButton *events = child(row, "orderEventsButton");
    const std::string path = ordersPath + "/order-5/events";
    ScriptedAnswer refused = soError(401, "事件读取未授权。");
    service.answer("GET", path, refused);
    auto *area = window->findChild<QScrollArea *>();
    const auto scrollToTheButton = [&] {
        // Outstanding layout requests are delivered first, because ensureWidgetVisible works from
        // the present geometry and would otherwise aim at a place the button is about to leave.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        area->ensureWidgetVisible(events, 0, 60);
        QCoreApplication::processEvents();
    };
    scrollToTheButton();
    QTest::mouseClick(events, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !view->isLoading() && view->errorMessage().has_value(); }));
    ASSERT_TRUE(waitForBackgroundWork());
    // The failure's line now stands above the orders and has pushed the rows down, so the button
    // is brought into view again.
    scrollToTheButton();
    // The scroll value has to be above 0: when the line goes, the content moves up by its height,
    // and the page can follow only by scrolling back by the same amount.
    ASSERT_GT(area->verticalScrollBar()->value(), 0);

    // The same refusal comes again, but held back. The card can then be painted with the line gone
    // and the read running, before the next failure puts a line there again.
    refused.gate = std::make_shared<AnswerGate>();
    service.answer("GET", path, refused);
    // Recording starts before the press, so the paints that follow from it are included.
    PaintedPlaces places(events);
    QTest::mouseClick(events, Qt::LeftButton);
    ASSERT_FALSE(view->errorMessage().has_value()) << "the line goes as the read starts";
    ASSERT_TRUE(waitUntil([&] { return places.paints() > 0; }));
    // A layout or scroll step that comes late would paint the button elsewhere only after the
    // first paint, so a few more passes are allowed before the places are counted.
    for (int pass = 0; pass < 5; ++pass)
        QCoreApplication::processEvents();
    grabScreen(window.get(), QStringLiteral("service-orders-second-events-read"));
    // A single place means that the button did not move between paints, however many there were.
    EXPECT_EQ(places.places().size(), 1u) << "moved from " << places.places().front().y() << " to "
                                           << places.places().back().y();
    // The held read is let go and awaited, so that it is not left running when the test ends.
    refused.gate->open();
    ASSERT_TRUE(waitUntil([&] { return !view->isLoading(); }));
}

TEST_F(ServiceOrderViewTest, LongOrdersBuildOnlyTheLinesInView)
{
    // However many milestones and events the service returns, all are held: milestones are built only near the view,
    // events are lines of one list that paints only what is seen.
    answerQueue(json::array({ orderWithMilestonesJSON(orderID, 2000) }));
    LocalCounselServiceOrderView *view = openCard();
    LocalCounselServiceOrderRow *row = rowAt(view, 0);
    ASSERT_TRUE(row);
    // A scroll area keeps its content inside a viewport, so the stack's direct parent is not the
    // area itself. The walk goes up until the cast succeeds or the parents run out.
    auto *scroll = view->findChild<LazyStack *>()->parentWidget();
    while (scroll && !qobject_cast<QScrollArea *>(scroll))
        scroll = scroll->parentWidget();
    ASSERT_TRUE(scroll);
    QWidget *viewport = static_cast<QScrollArea *>(scroll)->viewport();
    // Where a list ends, seen from the top of the view: filling stops a screen below the view.
    const auto endsPastTheNextScreen = [&](const QWidget *list) {
        // With a viewport 600 high, the list has to end at 1200 or lower, measured from the top of
        // the view: one screen seen and one more below it.
        return list->mapTo(viewport, QPoint(0, list->height())).y() >= 2 * viewport->height();
    };
    EXPECT_EQ(row->milestoneList()->count(), 2000);
    ASSERT_TRUE(waitUntil([&] { return endsPastTheNextScreen(row->milestoneList()); }));
    // Checked only after the filling has gone as far as it should. Before that the count would be
    // small in any case and would show nothing about where building stops.
    EXPECT_LT(row->milestoneList()->builtCount(), 100);

    answerQueue(json::array({ orderJSON() }));
    view->load();
    // The order keeps its id over the reload, and the same row object takes the new data, going
    // from 2000 milestones to 2. That is why row is still used below.
    ASSERT_TRUE(waitUntil([&] { return !view->isLoading() && row->milestoneList()->count() == 2; }));
    service.answer("GET", orderEventsPath, soOK(eventChainJSON(5000)));
    QTest::mouseClick(child(row, "orderEventsButton"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return row->eventLines().size() == 5000; }));
    // The events are lines of one list, every one of them at a line's height.
    const ClippedLines *events = row->eventList();
    // Neighbouring lines are 4 pixels apart and none follows the last, hence 4999 gaps for 5000
    // lines. At a line height of 20 this makes 100000 + 19996 = 119996.
    EXPECT_TRUE(waitUntil([&] { return events->height() == 5000 * events->lineHeight() + 4999 * 4; }));
    EXPECT_EQ(row->eventLines().front(), QStringLiteral("v1 · order_created · 000000000000…"));
    EXPECT_TRUE(row->eventLines().back().startsWith(QStringLiteral("v5000 · ")));
    grabScreen(window.get(), QStringLiteral("service-orders-long"));
}

// Every event line an order shows is reached by a screen reader walking the window's tree, beside the order's
// buttons, each read by its text, the last of a long chain too; the next order's lines under that order. So is a
// milestone that offers no button.
TEST_F(ServiceOrderViewTest, EveryEventLineIsReachedFromTheWindowByItsText)
{
    const std::string second = "order-5b2c";
    answerQueue(json::array({ orderJSON(), orderJSON(second) }));
    service.answer("GET", orderEventsPath, soOK(eventChainJSON(5000)));
    // Events belong to the order they are read for, so this chain is made with the second order's
    // id.
    service.answer("GET", ordersPath + "/" + second + "/events", soOK(eventChainJSON(3, second)));
    LocalCounselServiceOrderView *view = openCard();
    LocalCounselServiceOrderRow *first = rowAt(view, 0);
    LocalCounselServiceOrderRow *next = rowAt(view, 1);
    ASSERT_TRUE(first && next);
    QTest::mouseClick(child(first, "orderEventsButton"), Qt::LeftButton);
    QTest::mouseClick(child(next, "orderEventsButton"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return first->eventLines().size() == 5000 && next->eventLines().size() == 3; }));
    // Having its lines does not mean that a list is on screen yet, and the walk below starts from
    // the window as it is shown.
    ASSERT_TRUE(waitUntil([&] { return first->eventList()->isVisible() && next->eventList()->isVisible(); }));

    const ReadFromWindow read = readFromWindow(window.get(), QStringLiteral("订单事件"));
    ASSERT_EQ(read.lists.size(), 2u);
    // The comparison is with the spoken form of the lines, since that is what a screen reader is
    // given.
    EXPECT_EQ(read.lists[0], spokenLines(first->eventLines()));
    ASSERT_EQ(read.lists[0].size(), 5000);
    EXPECT_TRUE(read.lists[0].back().startsWith(QStringLiteral("v5000 · terms_confirmed · "))) << read.lists[0].back().toStdString();
    EXPECT_EQ(read.lists[1], spokenLines(next->eventLines()));
    EXPECT_EQ(read.names.count(QStringLiteral("订单事件")), 2) << "each order's button, as before";
    // A milestone without a button has nothing else to carry its text, so its own accessible name
    // has to turn up in the walk.
    const auto milestones = first->findChildren<LocalCounselMilestoneRow *>(QStringLiteral("milestoneRow"));
    ASSERT_FALSE(milestones.isEmpty());
    ASSERT_FALSE(milestones.front()->button()) << "the accepted milestone offers none";
    EXPECT_TRUE(read.names.contains(milestones.front()->accessibleName()));
}

// The order's and a milestone's summary lines are cut to one line: the whole line is the tooltip where it is cut,
// and the name assistive technology reads as spoken, "&" and all.
TEST_F(ServiceOrderViewTest, ACutSummaryLineKeepsItsWholeText)
{
    json order = orderJSON();
    // The 400 letters make both summaries too long for one line. The ampersand is there because Qt
    // takes it for a shortcut marker in many widget texts and would drop it from a name.
    order["currency_code"] = "R&D " + std::string(400, 'X');
    answerQueue(json::array({ order }));
    LocalCounselServiceOrderView *view = openCard();
    LocalCounselServiceOrderRow *row = rowAt(view, 0);
    ASSERT_TRUE(row);
    auto *orderSummary = child<QLabel>(row, "orderSummary");
    auto *milestone = row->findChildren<LocalCounselMilestoneRow *>(QStringLiteral("milestoneRow")).value(0);
    ASSERT_TRUE(orderSummary && milestone);
    // Where a line is cut depends on the widget's width, so the layout has to be done before
    // tooltips are asked for.
    ASSERT_TRUE(waitUntil([&] { return milestone->isVisible() && orderSummary->width() > 100; }));

    const QString currency = isolated(QStringLiteral("R&D ") + QString(400, QLatin1Char('X')));
    const QString orderLine = QStringLiteral("订单 v3 · active · ") + localCounselMoney(1000, currency);
    const QString milestoneLine = QStringLiteral("里程碑 v2 · accepted · ") + localCounselMoney(400, currency);
    const auto nameOf = [](QWidget *widget) {
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
        // A widget without an accessible interface yields an empty name, which fails the
        // comparison instead of crashing the test.
        return accessible ? accessible->text(QAccessible::Name) : QString();
    };
    const auto toolTipAt = [](QWidget *widget, QPoint at) {
        // Any earlier tip is hidden first, so a widget that shows none gives an empty text and not
        // the tip of the widget before it.
        QToolTip::hideText();
        QHelpEvent help(QEvent::ToolTip, at, widget->mapToGlobal(at));
        QApplication::sendEvent(widget, &help);
        QTextDocument tip;
        // The tip is read back through a text document so that escaped characters and markup are
        // resolved and the visible text is compared.
        tip.setHtml(QToolTip::isVisible() ? QToolTip::text() : QString());
        QToolTip::hideText();
        return tip.toPlainText();
    };

    EXPECT_EQ(orderSummary->text(), orderLine);
    EXPECT_EQ(nameOf(orderSummary), spokenText(orderLine));
    EXPECT_EQ(toolTipAt(orderSummary, QPoint(4, orderSummary->height() / 2)), shownText(orderLine));

    EXPECT_EQ(milestone->summary(), milestoneLine);
    // A milestone row is one widget for both title and summary, so its name holds the two, with
    // the title first. The order summary is a label of its own and can be compared whole.
    EXPECT_TRUE(nameOf(milestone).contains(spokenText(milestoneLine))) << nameOf(milestone).left(60).toStdString();
    EXPECT_TRUE(nameOf(milestone).startsWith(spokenText(milestone->title())));
    // The summary is the row's last line of text, above its bottom margin.
    EXPECT_EQ(toolTipAt(milestone, QPoint(14, milestone->height() - 14)), shownText(milestoneLine));
}

TEST_F(ServiceOrderViewTest, HostileServiceTextsAndTwoHundredOrders)
{
    json many = json::array();
    for (int i = 0; i < 200; ++i) {
        json order = orderJSON("order-" + std::to_string(i));
        // The references go round by i % 3: 0 gives 10000 letters with no place to break, 1 gives
        // markup, 2 gives a right-to-left override before Arabic. Order 4, for example, has 4 % 3
        // = 1 and gets the markup.
        order["order_reference"] = i % 3 == 0 ? std::string(10000, 'W')
            : i % 3 == 1                      ? std::string("<b>粗体</b><a href='https://x'>链接</a>")
                                              : std::string("\u202Eطلب-") + std::to_string(i);
        order["currency_code"] = i % 2 ? "\u202EDSU" : "<i>CNY</i>";
        order["milestones"][1]["title"] = std::string(10000, 'T');
        many.push_back(order);
    }
    answerQueue(many);
    LocalCounselServiceOrderView *view = openCard();
    EXPECT_EQ(view->orders().size(), 200u);
    // Rows come a batch at a time, so the first pass does not build all 200.
    EXPECT_LT(view->rows().size(), 200u);
    ASSERT_TRUE(rowAt(view, 2));
    for (const QLabel *label : view->findChildren<QLabel *>()) {
        if (!label->text().isEmpty()) {
            // A QLabel left at its default text format would render tags it recognises; plain text
            // keeps what the service sent as literal characters.
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().left(40).toStdString();
        }
    }
    // A runaway milestone title wraps whole: every character on its lines, none cut, the row as tall as they are.
    auto *runaway = view->rows()[0]->findChildren<LocalCounselMilestoneRow *>()[1];
    ASSERT_TRUE(waitUntil([&] { return runaway->isVisible() && runaway->width() > 100; }));
    const QStringList titleLines = runaway->titleLines();
    ASSERT_GT(titleLines.size(), 2);
    // Spaces are taken out on both sides because wrapping may drop one at a line break. What
    // remains has to agree character for character.
    EXPECT_EQ(titleLines.join(QString()).remove(QLatin1Char(' ')), shownText(runaway->title()).remove(QLatin1Char(' ')));
    EXPECT_TRUE(waitUntil([&] { return runaway->height() >= runaway->heightForWidth(runaway->width()); }))
        << runaway->height() << " of " << runaway->heightForWidth(runaway->width()) << ": the row holds every line";
    // No text from the service may widen the window beyond this.
    EXPECT_LE(window->width(), 980);
    grabScreen(window.get(), QStringLiteral("service-orders-hostile"));

    service.answer("GET", ordersPath, soError(500, std::string(20000, 'E')));
    view->load();
    ASSERT_TRUE(waitUntil([&] { return view->errorMessage().has_value(); }));
    // The message is cut for display: 20000 characters arrive and at most 501 are kept.
    EXPECT_LE(view->errorMessage()->size(), 501);
    grabScreen(window.get(), QStringLiteral("service-orders-huge-error"));
}

} // namespace
