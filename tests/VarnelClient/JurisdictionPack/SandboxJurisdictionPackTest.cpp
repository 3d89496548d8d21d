/*
 * Walks one assignment through its whole life on the sandbox data, using the panel as a user
 * would. SetUp() signs in with the sandbox credentials and waits for four rows; act() then
 * performs one complete action on the first row, from button click to reloaded list. The test
 * calls act() three times, and order matters, because each action changes what the row's button
 * offers next.
 */
#include "SandboxData.h"
#include "JurisdictionPackScreenSupport.h"
#include "Theme/StatusPill.h"

namespace varnel::test {
namespace {

// The demonstration firm end to end: conflict check, then opinion, then its withdrawal, each with the printed code.
class SandboxJurisdictionPackTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        sandbox::install(service, credentials);
        auth = std::make_shared<FirmAPIAuthService>(client);
        session = std::make_unique<SessionStore>(auth, auth, nullptr);
        session->signIn(credentials.username, credentials.password, std::nullopt);
        ASSERT_TRUE(waitUntil([&] { return session->requiresProfessionalMFA(); }));
        session->completeProfessionalMFA(credentials.code);
        ASSERT_TRUE(waitUntil([&] { return session->professionalSession().has_value(); }));
        window = std::make_unique<QWidget>();
        window->resize(980, 680);
        auto *column = new QVBoxLayout(window.get());
        view = new JurisdictionPackProfessionalView(session.get(), &workspace, client);
        column->addWidget(view);
        window->show();
        // Waiting for the rows as well as for idle keeps a model that has not begun loading from
        // passing as ready.
        ASSERT_TRUE(waitUntil([&] { return !view->model()->isLoading() && view->rowCount() == 4; }))
            << view->model()->errorMessage().value_or(QString()).toStdString();
    }

    void TearDown() override { window.reset(); }

    // Opens the first row's sheet, fills what `fill` types, submits and answers the prompt with the code.
    void act(const std::function<void(QWidget *)> &fill)
    {
        view->rows().at(0)->actionButton()->click();
        // QPointer turns null when the sheet is destroyed, which is how the wait below learns that
        // it has closed.
        const QPointer<JurisdictionPackActionSheet> sheet(view->sheet());
        ASSERT_TRUE(sheet);
        fill(sheet);
        ASSERT_TRUE(sheet->submitButton()->isEnabled());
        // Taken before submitting, so that a fast reload cannot slip in ahead of the baseline.
        const std::size_t reads = service.requests("GET", f21Base).size();
        QTest::mouseClick(sheet->submitButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return sheet->totpBroker()->isPresented(); }));
        auto *field = f21Child<QLineEdit>(sheet->codeSheet(), "codeField");
        QTest::keyClicks(field, QString::fromStdString(credentials.code));
        QTest::keyClick(field, Qt::Key_Return);
        // Until the panel's own reload has answered: nothing may still be reading when the test ends.
        ASSERT_TRUE(waitUntil([&] {
            // The sheet must be gone, a new list read recorded and the model idle. With reads at
            // 1, the count has to reach 2; idle alone could also be true before the reload starts.
            return !sheet && service.requests("GET", f21Base).size() > reads && !view->model()->isLoading();
        })) << view->model()->errorMessage().value_or(QString()).toStdString() << " reads "
            << service.requests("GET", f21Base).size() - reads;
        EXPECT_TRUE(view->model()->successMessage());
    }

    FakeFirmService service;
    sandbox::Credentials credentials;
    FirmAPIClient client { APIConfiguration { service.baseURL() } };
    std::shared_ptr<FirmAPIAuthService> auth;
    std::unique_ptr<SessionStore> session;
    // Passed to the view by address, so it has to outlive the window that TearDown() destroys.
    WorkspaceStore workspace { FirmWorkspaceSnapshot::empty() };
    std::unique_ptr<QWidget> window;
    // Owned by the window through its layout; dangling once the window is reset.
    JurisdictionPackProfessionalView *view = nullptr;
};

TEST_F(SandboxJurisdictionPackTest, ConflictCheckThenOpinionThenWithdrawal)
{
    // The fourth assignment offers no action from the start, the state the first one reaches at
    // the end.
    EXPECT_EQ(view->model()->assignments()[3].actionPreconditions.kind, JurisdictionPackActionPreconditions::Case::none);
    // The source fields shared by the conflict check and the opinion. A SHA-256 digest is 32
    // bytes, hence 64 hex characters.
    const auto references = [](QWidget *sheet) {
        typeInto(sheet, "sourceIDField", QStringLiteral("CN-PIPL"));
        typeInto(sheet, "ruleVersionField", QStringLiteral("2021"));
        typeInto(sheet, "sourceURLField", QStringLiteral("https://law.example.cn/pipl"));
        typeInto(sheet, "evidenceSHA256Field", QString(64, QLatin1Char('a')));
    };
    act([&](QWidget *sheet) {
        typeInto(sheet, "conflictReferenceField", QStringLiteral("CC-2026-001"));
        references(sheet);
    });
    // The changed caption shows that the reloaded row has moved on to the opinion step.
    EXPECT_EQ(view->rows()[0]->actionButton()->text(), QStringLiteral("出具元数据意见"));
    act([&](QWidget *sheet) {
        // Uppercase hex on purpose different from the other digests: act() requires the submit
        // button to be enabled with it.
        typeInto(sheet, "opinionSHA256Field", QString(64, QLatin1Char('B')));
        references(sheet);
    });
    EXPECT_EQ(view->rows()[0]->actionButton()->text(), QStringLiteral("撤回活动意见"));
    // Withdrawal needs just the digest of its reason; submit is enabled without any source fields.
    act([&](QWidget *sheet) { typeInto(sheet, "withdrawalReasonSHA256Field", QString(64, QLatin1Char('c'))); });
    // isVisibleTo() asks about the pill relative to its row, so the result does not depend on
    // whether the window itself is showing.
    EXPECT_TRUE(view->rows()[0]->noActionPill()->isVisibleTo(view->rows()[0]));
    EXPECT_EQ(view->rows()[0]->assignment().version, 4);
    EXPECT_FALSE(view->model()->errorMessage().has_value());
}

} // namespace
} // namespace varnel::test
