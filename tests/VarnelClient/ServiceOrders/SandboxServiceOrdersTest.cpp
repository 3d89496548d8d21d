/*
 * Drives the order list against the sandbox service's own data and answers, with no replies
 * scripted per test. SetUp signs in, shows the list and waits for its two orders, which the tests
 * then address by position. One test clicks through both writes and checks the resulting versions;
 * the other skips the sheets and calls the write function and the client directly with an outdated
 * version.
 */
#include "SandboxOrdersFirm.h"
#include "ServiceOrders/LocalCounselServiceOrderCalls.h"

using namespace varnel;
using namespace varnel::test;

namespace {

// The demonstration firm end to end: both writes through the step-up with the printed code, and a stale version.
class SandboxServiceOrdersTest : public SandboxOrdersFirm
{
protected:
    void SetUp() override
    {
        // A fatal assertion inside signIn returns only from signIn, so this wrapper is what stops
        // SetUp from going on without a session.
        ASSERT_NO_FATAL_FAILURE(signIn(false));
        window->resize(980, 680);
        auto *layout = new QVBoxLayout(window.get());
        view = new LocalCounselServiceOrderView(session.get(), &workspace, client);
        layout->addWidget(view);
        layout->addStretch(1);
        window->show();
        ASSERT_TRUE(waitUntil([&] { return !view->isLoading() && view->rows().size() == 2; }));
    }
};

TEST_F(SandboxServiceOrdersTest, ConfirmThenDeliverWithTheDemonstrationCode)
{
    EXPECT_EQ(view->orders()[0].status, FirmLocalCounselOrderStatus::pendingFirmConfirmation);
    child(view->rows()[0], "confirmTermsButton")->click();
    LocalCounselTermsConfirmationSheet *terms = view->termsSheet();
    ASSERT_TRUE(terms);
    terms->totpField()->setText(QString::fromStdString(credentials.code));
    terms->submitButton()->click();
    ASSERT_TRUE(waitUntil([&] { return view->successMessage().has_value(); }));
    EXPECT_EQ(view->orders()[0].status, FirmLocalCounselOrderStatus::active);
    EXPECT_EQ(view->orders()[0].version, 2);

    child(view->rows()[0], "orderEventsButton")->click();
    ASSERT_TRUE(waitUntil([&] { return view->rows()[0]->eventLines().size() == 2; }));
    EXPECT_TRUE(view->rows()[0]->eventLines()[1].startsWith(QStringLiteral("v2 · terms_confirmed · ")));

    // The active order's returned milestone; a wrong code first.
    const auto buttons = view->rows()[1]->findChildren<QPushButton *>(QStringLiteral("submitDeliveryButton"));
    // One button per milestone is expected here, and the second is matched with milestones[1] at
    // the end.
    ASSERT_EQ(buttons.size(), 2);
    buttons[1]->click();
    LocalCounselDeliverySheet *delivery = view->deliverySheet();
    ASSERT_TRUE(delivery);
    delivery->deliveryField()->setText(QString(64, QLatin1Char('7')));
    delivery->evidenceField()->setText(QString(64, QLatin1Char('8')));
    // Six digits make a well-formed code, so the form submits it and the refusal comes from the
    // code check.
    delivery->totpField()->setText(QStringLiteral("000000"));
    delivery->submitButton()->click();
    ASSERT_TRUE(waitUntil([&] { return delivery->errorMessage().has_value(); }));
    EXPECT_EQ(*delivery->errorMessage(), QStringLiteral("动态验证码错误，请重新提交。"));
    grabScreen(delivery, QStringLiteral("service-orders-sandbox-delivery-error"));
    // Only the code is entered again; the two digests are still in the sheet.
    delivery->totpField()->setText(QString::fromStdString(credentials.code));
    delivery->submitButton()->click();
    // The earlier confirmation already left a success message, so waiting for just any message
    // could end before this delivery is written.
    ASSERT_TRUE(waitUntil([&] { return view->successMessage() == QStringLiteral("里程碑交付已通过 step-up 写入。"); }));
    EXPECT_EQ(view->orders()[1].version, 3);
    EXPECT_EQ(view->orders()[1].milestones[1].status, FirmLocalCounselMilestoneStatus::submitted);
    grabScreen(window.get(), QStringLiteral("service-orders-sandbox"));
}

TEST_F(SandboxServiceOrdersTest, AStaleVersionIsRefusedWithTheServicesConflict)
{
    // A copy, because milestone below refers into it and must not depend on what the view holds.
    const FirmLocalCounselServiceOrder stale = view->orders()[1];
    const auto &milestone = stale.milestones[0];
    FirmLocalCounselServiceOrder older = stale;
    // The order handed in now agrees with the expected version 1 in the body, so the mismatch can
    // show only against the service's current order.
    older.version = 1;
    const std::string outcome = outcomeOf([&] {
        submitLocalCounselServiceOrderDelivery(client, older, milestone,
                                               { 1, 1, "firm-delivery-stale-1", std::string(64, 'a'), std::string(64, 'b') },
                                               *session->professionalSession(), [](std::stop_token) { return std::string("246810"); });
    });
    EXPECT_EQ(outcome, "订单或里程碑版本已变化，请刷新后重试。");
    // Past the client's own check, the service answers a stale body with 409.
    const auto request = client.makeNativeProfessionalRequest(
        *session->professionalSession(), "POST",
        FirmLocalCounselOrderContract::deliveryPath(stale.id, milestone.id),
        FirmLocalCounselMilestoneDelivery { 1, 1, "firm-delivery-stale-1", std::string(64, 'a'), std::string(64, 'b') }.encoded());
    // The two refusals are worded differently: this one names the order alone, the client's names
    // order or milestone, so each assertion proves which side refused.
    EXPECT_EQ(outcomeOf([&] { client.sendNativeProfessional(request); }), "http 409: 订单版本已变化，请刷新后重试。");
}

} // namespace
