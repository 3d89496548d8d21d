/*
 * Signs an account in against a scripted service on loopback and gives tests a loaded task box to
 * work on. SetUp waits for each sign-in step in turn, then clears the recorded requests, so a test
 * counts only its own. A test scripts its answers before it calls openTaskBox, since the view
 * loads without being asked. The free helpers find widgets by object name and host the view in a
 * scrolling page.
 */
#pragma once

#include "Professional/ProfessionalAssignmentsView.h"
#include "Session/FirmAPIAuthService.h"
#include "Session/SessionStore.h"
#include "Transport/OneTimeCodeBroker.h"
#include "Workspace/WorkspaceStore.h"

#include "../../VarnelCore/Professional/ProfessionalFixtures.h"
#include "support/FakeFirmService.h"
#include "support/Screenshot.h"
#include "support/SignInScript.h"
#include "support/TestSignals.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QScrollArea>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace varnel::test {

inline const std::string listPath = "/company/global-legal/professional/assignments";
// Must stay below listPath: inline variables are initialised in the order they are defined.
inline const std::string readPath = listPath + "/" + assignmentID;
inline const std::string verifyPath = "/auth/firm/professional/action-step-up/verify";
inline const std::string cellsPath =
    std::string("/company/global-legal/due-diligence/professional/assignments/") + assignmentID + "/cells";

// Searches all descendants and gives null when none has both the type and the name.
template <typename T = QPushButton>
T *child(const QObject *parent, const char *name)
{
    return parent->findChild<T *>(QString::fromLatin1(name));
}

// Hidden labels count too, since findChildren does not look at visibility.
inline QStringList labelTexts(const QWidget *widget)
{
    QStringList texts;
    for (const QLabel *label : widget->findChildren<QLabel *>())
        texts << label->text();
    return texts;
}

// The panel in a scrolling page column of the minimum window size, as the global-legal page hosts it.
inline void placeInScrollPage(QWidget *window, QWidget *panel)
{
    window->resize(980, 680);
    auto *outer = new QVBoxLayout(window);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(window);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *page = new QWidget(scroll);
    auto *column = new QVBoxLayout(page);
    // The layout hands the panel to the page, so destroying the window destroys the panel as well.
    column->addWidget(panel);
    column->addStretch(1);
    scroll->setWidget(page);
    outer->addWidget(scroll);
}

// Types into the open code sheet and presses "验证".
inline void enterCode(OneTimeCodeBroker *broker, QWidget *sheet, const QString &code)
{
    // A failed ASSERT leaves this helper only; the calling test runs on unless it checks for the
    // failure.
    ASSERT_TRUE(waitUntil([&] { return broker->isPresented(); }));
    auto *field = child<QLineEdit>(sheet, "codeField");
    field->setFocus();
    QTest::keyClicks(field, code);
    QTest::mouseClick(child(sheet, "codeSubmitButton"), Qt::LeftButton);
}

// A firm over loopback, an account signed in through both steps (so a native session is held), and a workspace.
class TaskBoxFirm : public ::testing::Test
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
        service.resetRecords();
    }

    void TearDown() override
    {
        // The view works on raw pointers to the session and workspace, so it goes while both still
        // live.
        window.reset();
    }

    // A later call replaces the answer, which is how a test gives the next reload another list.
    void answerList(const json &items)
    {
        service.answer("GET", listPath, ScriptedAnswer::json(200, items.dump()));
    }

    // The task box in a window of the minimum size, shown and loaded.
    ProfessionalAssignmentsView *openTaskBox(SessionStore *store = nullptr)
    {
        window = std::make_unique<QWidget>();
        auto *view = new ProfessionalAssignmentsView(store ? store : session.get(), workspace.get(), client);
        placeInScrollPage(window.get(), view);
        window->show();
        // EXPECT, because ASSERT cannot be used in a function that returns a value. Rows may still
        // be unbuilt here, so callers wait for them separately.
        EXPECT_TRUE(waitUntil([&] { return !view->isLoading(); }));
        return view;
    }

    std::size_t count(const std::string &method, const std::string &path) const
    {
        return service.requests(method, path).size();
    }

    // Declared first because the client's initialiser reads its address; it is also destroyed
    // last, after everything that talks to it.
    FakeFirmService service;
    FirmAPIClient client { APIConfiguration { service.baseURL() } };
    std::shared_ptr<FirmAPIAuthService> auth;
    std::unique_ptr<SessionStore> session;
    std::unique_ptr<WorkspaceStore> workspace;
    std::unique_ptr<QWidget> window;
};

} // namespace varnel::test
