/*
 * Shared scaffolding for tests that drive the jurisdiction pack panel through real widgets against
 * a fake firm service. The fixture scripts the service, signs in through both steps and then
 * clears the request record; a test scripts the list with answerList(), calls openPanel(), and
 * checks widgets or counts requests. The free helpers find widgets by object name and fill in
 * fields. Client, session and view all talk to the one service the fixture owns.
 */
#pragma once

#include "JurisdictionPack/F21StepUpTOTPSheet.h"
#include "JurisdictionPack/JurisdictionPackActionSheet.h"
#include "JurisdictionPack/JurisdictionPackPanelModel.h"
#include "JurisdictionPack/JurisdictionPackProfessionalView.h"
#include "Session/FirmAPIAuthService.h"
#include "Session/SessionStore.h"
#include "Workspace/WorkspaceStore.h"

#include "../../VarnelCore/JurisdictionPack/JurisdictionPackFixtures.h"
#include "support/FakeFirmService.h"
#include "support/Screenshot.h"
#include "support/SignInScript.h"
#include "support/TestSignals.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace varnel::test {

// Searches the whole subtree by objectName and yields null when nothing of type T has that name,
// so callers check before dereferencing.
template <typename T = QPushButton>
T *f21Child(const QObject *parent, const char *name)
{
    return parent->findChild<T *>(QString::fromLatin1(name));
}

inline JurisdictionPackProfessionalAssignment f21Assignment(const std::string &action = "conflict_check",
                                                            int version = 4)
{
    return JurisdictionPackProfessionalAssignment::fromJSON(f21AssignmentJSON(action, version), f21Now());
}

// Being fatal, the assertion ends only this helper; the caller carries on with the field unfilled.
inline void typeInto(QWidget *sheet, const char *field, const QString &text)
{
    auto *edit = f21Child<QLineEdit>(sheet, field);
    ASSERT_NE(edit, nullptr) << field;
    edit->setText(text);
}

// A signed-in firm over loopback (both sign-in steps, so a native session is held) and a workspace.
class F21Firm : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SignInScript::install(service);
        auth = std::make_shared<FirmAPIAuthService>(client);
        session = std::make_unique<SessionStore>(auth, auth, nullptr);
        session->signIn("zhang.san", "secret", std::nullopt);
        ASSERT_TRUE(waitUntil([&] { return session->requiresProfessionalMFA(); }));
        session->completeProfessionalMFA("123456");
        ASSERT_TRUE(waitUntil([&] { return session->isAuthenticated() && session->professionalSession(); }));
        workspace = std::make_unique<WorkspaceStore>(FirmWorkspaceSnapshot::empty());
        // Must come last: sign-in has already made requests, and count() should start from what
        // the test itself causes.
        service.resetRecords();
    }

    // The view holds raw pointers to the session and workspace, so the window goes while both
    // still exist.
    void TearDown() override { window.reset(); }

    void answerList(const json &items) { service.answer("GET", f21Base, ScriptedAnswer::json(200, items.dump())); }

    // The panel in a scrolling page column of the minimum window size, shown and loaded.
    JurisdictionPackProfessionalView *openPanel(SessionStore *store = nullptr)
    {
        // A second call replaces the window and deletes the earlier view with it, leaving
        // previously returned pointers dangling.
        window = std::make_unique<QWidget>();
        window->resize(980, 680);
        auto *outer = new QVBoxLayout(window.get());
        outer->setContentsMargins(0, 0, 0, 0);
        auto *scroll = new QScrollArea(window.get());
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        auto *page = new QWidget(scroll);
        auto *column = new QVBoxLayout(page);
        auto *view = new JurisdictionPackProfessionalView(store ? store : session.get(), workspace.get(), client,
                                                          nullptr, f21Clock);
        column->addWidget(view);
        // Takes up the spare height, so a short panel keeps its natural size at the top.
        column->addStretch(1);
        scroll->setWidget(page);
        outer->addWidget(scroll);
        window->show();
        // Non-fatal because gtest's ASSERT macros need a function returning void; on timeout the
        // view is still returned.
        EXPECT_TRUE(waitUntil([&] { return !view->model()->isLoading(); }));
        return view;
    }

    std::size_t count(const std::string &method, const std::string &path) const
    {
        return service.requests(method, path).size();
    }

    // Declared before the client, whose initialiser reads baseURL(); reverse destruction also lets
    // the service outlive its users.
    FakeFirmService service;
    FirmAPIClient client { APIConfiguration { service.baseURL() } };
    std::shared_ptr<FirmAPIAuthService> auth;
    std::unique_ptr<SessionStore> session;
    std::unique_ptr<WorkspaceStore> workspace;
    std::unique_ptr<QWidget> window;
};

} // namespace varnel::test
