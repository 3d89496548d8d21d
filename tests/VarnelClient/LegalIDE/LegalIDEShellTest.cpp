/*
 * Drives the signed-in window from a sidebar section to the IDE page and on to the service's
 * answer. A section's page carries a capability strip; pressing its button replaces the page with
 * one that asks for confirmation, and confirming submits the request. One test takes this path
 * with clicks, one with the keyboard, and one has the catalogue read refused and ends at the login
 * screen. Replies arrive through the event loop, so the tests wait on the state of the stores
 * before they look at widgets.
 */
#include "App/FirmShellView.h"
#include "App/FirmSidebarView.h"
#include "App/LoginView.h"
#include "Cases/CasesView.h"
#include "LegalIDE/LegalIDECapabilityStore.h"
#include "LegalIDE/LegalIDECapabilityStrip.h"
#include "LegalIDE/LegalIDEView.h"

#include "VarnelClient/App/AppTestSupport.h"
#include "VarnelClient/Behaviour/TabWalk.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace varnel::test {
namespace {

class LegalIDEShell : public SignedInWindow
{
protected:
    FirmShellView *shell() const { return root->shellView(); }

    // Clicks the sidebar's own button, then runs events so that the new page is in place. Widget
    // pointers taken from the page before should not be used afterwards.
    void choose(FirmSection section)
    {
        shell()->findChild<FirmSidebarView *>()->button(section)->click();
        QCoreApplication::processEvents();
    }

    // Searches the current content on each call, because choosing a section changes it. Null when
    // the page has no strip.
    LegalIDECapabilityStrip *stripOnPage() const
    {
        return shell()->content()->findChild<LegalIDECapabilityStrip *>();
    }

    // Tells, when the wait for the catalogue fails, whether it was asked for at all.
    std::size_t catalogReads() const { return service.requests("GET", "/qa/ide/capabilities").size(); }

};

TEST_F(LegalIDEShell, OpensTheIDEFromTheActiveCaseAndConfirms)
{
    signIn();
    root->resize(980, 680);
    choose(FirmSection::cases);
    LegalIDECapabilityStrip *strip = stripOnPage();
    ASSERT_TRUE(strip);
    // Not loading is also true before a load has begun, so the wait asks for capabilities as well.
    ASSERT_TRUE(waitUntil([&] { return !root->legalIDE()->isLoading() && !root->legalIDE()->capabilities().empty(); }))
        << root->legalIDE()->errorMessage().value_or("no error") << " reads " << catalogReads();
    ASSERT_TRUE(strip->context());
    // Copied before the click, since the strip's page is replaced before the ID is compared.
    const std::string caseID = strip->context()->sourceID();
    QCoreApplication::processEvents();
    grabScreen(root.get(), QStringLiteral("legal-ide-shell-cases"));

    const auto buttons = strip->findChildren<QPushButton *>(QStringLiteral("legalIDEOpenButton"));
    ASSERT_FALSE(buttons.empty());
    buttons.front()->click();
    QCoreApplication::processEvents();
    auto *page = qobject_cast<LegalIDEView *>(shell()->content());
    ASSERT_TRUE(page) << "qa shows the Legal IDE page";
    // The ID stands between U+2068 and U+2069, Unicode's first strong isolate and its end mark,
    // which keep its text direction from reordering the rest of the line. They are part of the
    // text, so a comparison without them fails.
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
    // The strip on the cases page has to name its source; this one has none, so its surface is
    // checked instead.
    EXPECT_FALSE(seat->context());
    EXPECT_EQ(seat->surface(), LegalIDESurface::globalLegal);
}

// 打开 IDE from the keyboard: the IDE page opens with the keyboard on 确认并提交, the control the user came to press,
// in view with its ring; no other ring shows, and Return presses it.
TEST_F(LegalIDEShell, OpenIDEFromTheKeyboardRestsOnTheConfirmation)
{
    signIn();
    root->resize(980, 680);
    choose(FirmSection::cases);
    QPushButton *open = nullptr;
    // Looks the button up anew on each pass, as the strip may not be there yet or its buttons not
    // enabled. The assignment in the return keeps the button found and ends the wait.
    ASSERT_TRUE(waitUntil([&] {
        const LegalIDECapabilityStrip *strip = stripOnPage();
        for (QPushButton *button : strip ? strip->findChildren<QPushButton *>(QStringLiteral("legalIDEOpenButton"))
                                         : QList<QPushButton *>())
            if (button->isVisible() && button->isEnabled())
                return (open = button) != nullptr;
        return false;
    }));
    root->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(root.get(), varnel::test::windowWaitMs));
    // Qt sets this attribute when the user moves the focus with the keyboard. Here code moves it,
    // so the test sets the attribute itself.
    root->setAttribute(Qt::WA_KeyboardFocusChange);
    open->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&] { return root->focusWidget() == open; }));
    QTest::keyClick(open, Qt::Key_Space);
    LegalIDEView *page = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (page = qobject_cast<LegalIDEView *>(shell()->content())) != nullptr; }));
    auto *confirm = page->findChild<QPushButton *>(QStringLiteral("legalIDEConfirmButton"));
    ASSERT_TRUE(confirm);
    EXPECT_TRUE(waitUntil([&] { return root->focusWidget() == confirm && tabwalk::inView(confirm); }))
        << "the keyboard is on " << tabwalk::describe(root->focusWidget());
    // The focus has arrived once; these extra passes let events posted late run, so that a focus
    // taken away again is noticed.
    for (int pass = 0; pass < 8; ++pass)
        QCoreApplication::processEvents();
    EXPECT_EQ(root->focusWidget(), confirm) << tabwalk::describe(root->focusWidget());
    // A ring belongs to its parent widget, so a visible one is allowed only where that parent has
    // the focus.
    for (const QWidget *ring : root->findChildren<QWidget *>(QStringLiteral("focusRing")))
        EXPECT_FALSE(ring->isVisible() && ring->parentWidget() != root->focusWidget())
            << "a ring shows around " << tabwalk::describe(ring->parentWidget()) << ", the keyboard is on "
            << tabwalk::describe(root->focusWidget());
    // Compares the button drawn with and without the focus: equal images would mean that the user
    // cannot see where the keyboard is.
    const QImage ringed = confirm->grab().toImage();
    confirm->clearFocus();
    EXPECT_NE(confirm->grab().toImage(), ringed) << "确认并提交 shows no ring of its own";
    // The Return below goes to the window's focus widget, so the focus has to be put back first.
    confirm->setFocus(Qt::OtherFocusReason);

    // With the records cleared, a POST found afterwards comes from the key press.
    service.resetRecords();
    QTest::keyClick(root->focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return !service.requests("POST", "/qa/chat").empty(); })) << "Return pressed nothing";
    // The request has arrived but its answer may still be under way, so the test stays until the
    // submission ends.
    ASSERT_TRUE(waitUntil([&] { return !root->legalIDE()->isSubmitting(); }));
}

TEST_F(LegalIDEShell, ARefusedNativeSessionReturnsToTheLoginScreen)
{
    signIn();
    // Scripted after signing in, which has to succeed, and before the section is chosen, so that
    // the page's read of the catalogue meets the 401.
    service.answer("GET", "/qa/ide/capabilities",
                   ScriptedAnswer::json(401, R"({"detail":{"code":"native_session_revoked","message":"会话已撤销"}})"));
    choose(FirmSection::cases);
    ASSERT_TRUE(waitUntil([&] { return root->loginView() != nullptr; }));
    EXPECT_EQ(root->session()->errorMessage(), "原生专业会话已失效，请重新登录。");
    // Showing the login screen is not enough: the cases and capabilities of the ended session must
    // be gone, and the flag asking for a new sign-in must be down again.
    EXPECT_TRUE(root->workspace()->cases().empty());
    EXPECT_TRUE(root->legalIDE()->capabilities().empty());
    EXPECT_FALSE(root->legalIDE()->requiresReauthentication());
    // The keychain item is deleted in the background: wait for that, not for the login screen that comes first.
    EXPECT_TRUE(waitUntil([&] { return !keychain->load(); })) << "the saved session is gone";
    grabScreen(root.get(), QStringLiteral("legal-ide-shell-signed-out"));
}

} // namespace
} // namespace varnel::test
