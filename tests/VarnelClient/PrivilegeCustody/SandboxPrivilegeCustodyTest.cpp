/*
 * Runs the privilege custody view against a fake firm service filled with the sandbox data,
 * through the real client and session store. The test signs in with the sandbox credentials and
 * passes the second factor before it builds the view. It then selects a row, fills the form and
 * submits it, waiting after each request until the view is idle again.
 */
#include "PrivilegeCustodyViewSupport.h"

#include "SandboxData.h"

using namespace varnel;
using namespace varnel::test;

namespace {

// The demonstration firm end to end: the queue of the demonstration principal, the step-up with the printed code.
TEST(SandboxPrivilegeCustodyTest, TheDemonstrationQueueTakesAnOpinion)
{
    FakeFirmService service;
    sandbox::Credentials credentials;
    sandbox::install(service, credentials);
    FirmAPIClient client { APIConfiguration { service.baseURL() } };
    auto auth = std::make_shared<FirmAPIAuthService>(client);
    SessionStore session(auth, auth, nullptr);
    session.signIn(credentials.username, credentials.password, std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return session.requiresProfessionalMFA(); }));
    session.completeProfessionalMFA(credentials.code);
    ASSERT_TRUE(waitUntil([&] { return session.professionalSession().has_value(); }));

    QWidget window;
    auto *view = new PrivilegeCustodyProfessionalView(&session, client);
    placeInScrollPage(&window, view);
    window.show();
    ASSERT_TRUE(waitUntil([&] { return !view->isLoading() && view->rows().size() == 2; }));
    EXPECT_EQ(view->errorMessage(), std::nullopt);
    // One row can be selected and the other cannot, so the steps below work on row 0.
    EXPECT_TRUE(view->rows()[0]->selectButton()->isEnabled());
    EXPECT_FALSE(view->rows()[1]->selectButton()->isEnabled());
    EXPECT_TRUE(grabScreen(&window, QStringLiteral("sandbox-privilege-custody-queue")));

    view->rows()[0]->selectButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !view->isLoading(); }));
    ASSERT_EQ(view->entries().size(), 2u);
    // 64 characters is the length of a SHA-256 digest in hex, and a repeated digit is valid hex.
    child<QLineEdit>(view, "privilegeCustodyReasoningField")->setText(QString(64, QLatin1Char('1')));
    child<QLineEdit>(view, "privilegeCustodyEvidenceField")->setText(QString(64, QLatin1Char('2')));
    child<QLineEdit>(view, "privilegeCustodyCodeField")->setText(QString::fromStdString(credentials.code));
    EXPECT_TRUE(grabScreen(&window, QStringLiteral("sandbox-privilege-custody-form")));
    child(view, "privilegeCustodySubmitButton")->click();
    // Submitting ends on failure as well as on success, so the messages checked next tell which of
    // the two happened.
    ASSERT_TRUE(waitUntil([&] { return !view->isSubmitting(); }));
    EXPECT_EQ(view->errorMessage(), std::nullopt);
    EXPECT_EQ(view->successMessage(), QStringLiteral("专业意见已通过资源绑定单次 step-up 登记。"));
    EXPECT_EQ(view->entries().at(0).reviewStatus, "professionally_reviewed");
    EXPECT_TRUE(grabScreen(&window, QStringLiteral("sandbox-privilege-custody-recorded")));
}

} // namespace
