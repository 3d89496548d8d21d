/*
 * Signs in through the login widgets against a service that records requests, then opens a second
 * window to check that the saved session skips login. The steps of the first test build on each
 * other: password, rejected code, accepted code, one workspace load, reopening. The second test
 * needs no window and checks how an environment variable picks the service name under which the
 * session is stored.
 */
#include "App/FirmShellView.h"
#include "App/LoginView.h"

#include "AppTestSupport.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace varnel;
using namespace varnel::test;

namespace {

class RootViewTest : public SignedInWindow
{
protected:
    // Fields are found by object name, so "totp" looks up the child "totpInput". The login view
    // must exist when this is called.
    QLineEdit *input(const char *name) const
    {
        return root->loginView()->findChild<QLineEdit *>(QString::fromLatin1(name) + QStringLiteral("Input"));
    }

    void submit() const { root->loginView()->findChild<QPushButton *>(QStringLiteral("submitButton"))->click(); }
};

} // namespace

TEST_F(RootViewTest, SignsInThroughTheLoginScreenThenRestoresFromTheKeychain)
{
    openWindow();
    ASSERT_TRUE(root->loginView());
    input("firmName")->setText(QString::fromStdString(credentials.firmName));
    input("username")->setText(QString::fromStdString(credentials.username));
    input("password")->setText(QString::fromStdString(credentials.password));
    grabScreen(root.get(), QStringLiteral("login-credentials"));
    submit();
    EXPECT_TRUE(input("password")->text().isEmpty()) << "the password leaves the field at submit";
    ASSERT_TRUE(waitUntil([&] { return root->session()->requiresProfessionalMFA() && !root->session()->isSigningIn(); }));
    // Qt gives a widget keyboard focus only in an active window, so the second condition lets the
    // test continue where the platform doesn't activate it.
    ASSERT_TRUE(waitUntil([&] { return input("totp")->hasFocus() || !root->isActiveWindow(); }));
    EXPECT_EQ(service.requests("POST", "/auth/firm/login").size(), 1u);
    grabScreen(root.get(), QStringLiteral("login-code"));

    input("totp")->setText(QStringLiteral("135790"));
    submit();
    ASSERT_TRUE(waitUntil([&] { return !root->session()->isSigningIn(); }));
    EXPECT_TRUE(root->session()->requiresProfessionalMFA()) << "a rejected code keeps the code step";
    EXPECT_EQ(root->loginView()->findChild<QLabel *>(QStringLiteral("loginError"))->text(), "动态验证码错误，请重试。");
    EXPECT_TRUE(input("totp")->text().isEmpty());

    input("totp")->setText(QString::fromStdString(credentials.code));
    submit();
    ASSERT_TRUE(waitUntil([&] { return root->shellView() != nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return root->workspace()->lastRefreshNote().has_value(); }));
    const auto stats = service.requests("GET", "/dashboard/stats");
    ASSERT_EQ(stats.size(), 1u) << "one workspace load for the new token";
    // Comparing inside EXPECT_TRUE means a failure prints the expression, not the token's value.
    EXPECT_TRUE(stats.front().header("Authorization") == "Bearer " + root->session()->token()->accessToken);
    EXPECT_TRUE(root->currentAPIClient().configuration() == APIConfiguration { service.baseURL() });

    // A new window with the stored item opens the shell directly and loads once with the saved token.
    root.reset();
    // The first window is destroyed before the records are cleared, so the counts below belong to
    // the second window alone.
    service.resetRecords();
    openWindow();
    ASSERT_TRUE(waitUntil([&] { return root->shellView() != nullptr; }));
    EXPECT_FALSE(root->loginView());
    EXPECT_FALSE(root->session()->professionalSession());
    ASSERT_TRUE(waitUntil([&] { return service.requests("GET", "/dashboard/stats").size() == 1u; }));
    EXPECT_TRUE(service.requests("POST", "/auth/firm/login").empty());
}

TEST(SessionPersistenceChoice, KeychainServiceFromTheEnvironment)
{
    struct Row { const char *value; bool set; std::string service; };
    // An empty value falls back to the same default as an unset one, while spaces are kept, not
    // trimmed.
    const Row rows[] = {
        { nullptr, false, "com.morvale.varnel-client" },
        { "", true, "com.morvale.varnel-client" },
        { " custom.service ", true, " custom.service " },
    };
    const QByteArray saved = qgetenv("VARNEL_KEYCHAIN_SERVICE");
    // qgetenv returns an empty array for both an unset and an empty variable, so this flag decides
    // which state is put back.
    const bool wasSet = qEnvironmentVariableIsSet("VARNEL_KEYCHAIN_SERVICE");
    for (const Row &row : rows) {
        if (row.set)
            qputenv("VARNEL_KEYCHAIN_SERVICE", row.value);
        else
            qunsetenv("VARNEL_KEYCHAIN_SERVICE");
        const auto persistence = makeSessionPersistence();
        // EXPECT rather than ASSERT lets a mismatch continue to the restore step after the loop.
        EXPECT_EQ(persistence->service(), row.service);
        EXPECT_EQ(persistence->account(), "firm-session");
    }
    if (wasSet)
        qputenv("VARNEL_KEYCHAIN_SERVICE", saved);
    else
        qunsetenv("VARNEL_KEYCHAIN_SERVICE");
}
