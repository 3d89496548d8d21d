#include "App/FirmShellView.h"
#include "App/FirmSidebarView.h"
#include "App/LoginView.h"
#include "Cases/CasesView.h"
#include "LegalIDE/LegalIDECapabilityStore.h"
#include "LegalIDE/LegalIDECapabilityStrip.h"
#include "LegalIDE/LegalIDEView.h"

#include "VarnelClient/App/AppTestSupport.h"

#include <QLineEdit>
#include <QPushButton>

namespace varnel::test {
namespace {

class LegalIDEShell : public SignedInWindow
{
protected:
    FirmShellView *shell() const { return root->shellView(); }

    void choose(FirmSection section)
    {
        shell()->findChild<FirmSidebarView *>()->button(section)->click();
        QCoreApplication::processEvents();
    }

    LegalIDECapabilityStrip *stripOnPage() const
    {
        return shell()->content()->findChild<LegalIDECapabilityStrip *>();
    }

    std::size_t catalogReads() const { return service.requests("GET", "/qa/ide/capabilities").size(); }

};

TEST_F(LegalIDEShell, OpensTheIDEFromTheActiveCaseAndConfirms)
{
    signIn();
    root->resize(980, 680);
    choose(FirmSection::cases);
    LegalIDECapabilityStrip *strip = stripOnPage();
    ASSERT_TRUE(strip);
    ASSERT_TRUE(waitUntil([&] { return !root->legalIDE()->isLoading() && !root->legalIDE()->capabilities().empty(); }))
        << root->legalIDE()->errorMessage().value_or("no error") << " reads " << catalogReads();
    ASSERT_TRUE(strip->context());
    const std::string caseID = strip->context()->sourceID();
    QCoreApplication::processEvents();
    grabScreen(root.get(), QStringLiteral("legal-ide-shell-cases"));

    const auto buttons = strip->findChildren<QPushButton *>(QStringLiteral("legalIDEOpenButton"));
    ASSERT_FALSE(buttons.empty());
    buttons.front()->click();
    QCoreApplication::processEvents();
    auto *page = qobject_cast<LegalIDEView *>(shell()->content());
    ASSERT_TRUE(page) << "qa shows the Legal IDE page";
    EXPECT_EQ(page->findChild<QLineEdit *>(QStringLiteral("legalIDEIntentLine"))->text(),
              QStringLiteral("ide.capability.execute · case · \u2068") + QString::fromStdString(caseID) + QChar(0x2069));
    grabScreen(root.get(), QStringLiteral("legal-ide-shell-pending"));

    page->findChild<QPushButton *>(QStringLiteral("legalIDEConfirmButton"))->click();
    ASSERT_TRUE(waitUntil([&] { return root->legalIDE()->submissionMessage().has_value(); }));
    EXPECT_NE(root->legalIDE()->submissionMessage()->find("法源版本已核验"), std::string::npos);
    grabScreen(root.get(), QStringLiteral("legal-ide-shell-answer"));

    choose(FirmSection::evidence);
    ASSERT_TRUE(stripOnPage());
    ASSERT_TRUE(waitUntil([&] { return !root->legalIDE()->isLoading(); }));
    QCoreApplication::processEvents();
    grabScreen(root.get(), QStringLiteral("legal-ide-shell-evidence"));

    choose(FirmSection::globalLegal);
    auto *seat = shell()->content()->findChild<LegalIDECapabilityStrip *>(QStringLiteral("globalLegalSeat.legalIDEStrip"));
    ASSERT_TRUE(seat);
    EXPECT_FALSE(seat->context());
    EXPECT_EQ(seat->surface(), LegalIDESurface::globalLegal);
}

TEST_F(LegalIDEShell, ARefusedNativeSessionReturnsToTheLoginScreen)
{
    signIn();
    service.answer("GET", "/qa/ide/capabilities",
                   ScriptedAnswer::json(401, R"({"detail":{"code":"native_session_revoked","message":"会话已撤销"}})"));
    choose(FirmSection::cases);
    ASSERT_TRUE(waitUntil([&] { return root->loginView() != nullptr; }));
    EXPECT_EQ(root->session()->errorMessage(), "原生专业会话已失效，请重新登录。");
    EXPECT_TRUE(root->workspace()->cases().empty());
    EXPECT_TRUE(root->legalIDE()->capabilities().empty());
    EXPECT_FALSE(root->legalIDE()->requiresReauthentication());
    // The keychain item is deleted in the background: wait for that, not for the login screen that comes first.
    EXPECT_TRUE(waitUntil([&] { return !keychain->load(); })) << "the saved session is gone";
    grabScreen(root.get(), QStringLiteral("legal-ide-shell-signed-out"));
}

} // namespace
} // namespace varnel::test
