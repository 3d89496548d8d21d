/*
 * Gives the order screen tests a signed-in session, a scripted service and helpers for finding
 * widgets. SetUp completes both sign-in steps and then clears the request records. A test scripts
 * its queue with answerQueue, calls openCard to build and load the view, and reaches a row through
 * rowAt. The order matters, since the view asks for the queue as it opens.
 */
#pragma once

#include "ServiceOrders/LocalCounselServiceOrderView.h"
#include "Session/FirmAPIAuthService.h"
#include "Session/SessionStore.h"
#include "Workspace/WorkspaceStore.h"

#include "../../VarnelCore/ServiceOrders/ServiceOrderFixtures.h"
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

inline const std::string ordersPath = "/company/global-legal/professional/local-counsel/v2/service-orders";
// Built from ordersPath during initialization, so ordersPath has to stay defined above it.
inline const std::string orderEventsPath = ordersPath + "/" + orderID + "/events";
inline const std::string termsPath = ordersPath + "/" + orderID + "/confirm-terms";
inline const std::string stepUpVerifyPath = "/auth/firm/professional/action-step-up/verify";

// Searches all depths and returns the first match, or null when there is none. Where several
// widgets share a name, as delivery buttons do, use findChildren to choose one.
template <typename T = QPushButton>
T *child(const QObject *parent, const char *name)
{
    return parent->findChild<T *>(QString::fromLatin1(name));
}

// Collects labels at every depth, hidden ones included, so a match does not prove that the text is
// on screen.
inline QStringList labelTexts(const QWidget *widget)
{
    QStringList texts;
    for (const QLabel *label : widget->findChildren<QLabel *>())
        texts << label->text();
    return texts;
}

// A firm over loopback with an account signed in through both steps (a native session is held) and a workspace.
class ServiceOrderFirm : public ::testing::Test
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
        // Requests made by signing in are dropped, so the counts in a test cover only what the
        // card and its sheets send.
        service.resetRecords();
    }

    // The view in the window uses session and workspace through plain pointers, so it has to go
    // before them.
    void TearDown() override { window.reset(); }

    void answerQueue(const json &orders) { service.answer("GET", ordersPath, ScriptedAnswer::json(200, orders.dump())); }

    // The card in a scrolling page column of the minimum window size, shown and loaded.
    LocalCounselServiceOrderView *openCard(SessionStore *store = nullptr, bool waitForLoad = true)
    {
        // A second call destroys the earlier window together with its view, and pointers taken
        // from that view are then dangling.
        window = std::make_unique<QWidget>();
        window->resize(980, 680);
        auto *outer = new QVBoxLayout(window.get());
        outer->setContentsMargins(0, 0, 0, 0);
        auto *scroll = new QScrollArea(window.get());
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        auto *page = new QWidget(scroll);
        auto *column = new QVBoxLayout(page);
        auto *view = new LocalCounselServiceOrderView(store ? store : session.get(), workspace.get(), client);
        column->addWidget(view);
        // The stretch takes the spare height, which keeps the card at its own height at the top of
        // the page.
        column->addStretch(1);
        scroll->setWidget(page);
        outer->addWidget(scroll);
        window->show();
        if (waitForLoad) {
            // A fatal assertion cannot be used in a function that returns a value, so after a
            // timeout the failure is recorded and the view is still returned.
            EXPECT_TRUE(waitUntil([&] { return !view->isLoading(); }));
        }
        return view;
    }

    // Returns null when the row is missing or still unbuilt after the wait, so a caller should
    // check before using it.
    LocalCounselServiceOrderRow *rowAt(LocalCounselServiceOrderView *view, std::size_t index)
    {
        // A row not built yet is null: wait for this one.
        EXPECT_TRUE(waitUntil([&] { return view->rows().size() > index && view->rows()[index]; }));
        return view->rows().size() > index ? view->rows()[index] : nullptr;
    }

    FakeFirmService service;
    // Takes its address from service while being constructed, so service must stay declared above
    // it.
    FirmAPIClient client { APIConfiguration { service.baseURL() } };
    std::shared_ptr<FirmAPIAuthService> auth;
    std::unique_ptr<SessionStore> session;
    std::unique_ptr<WorkspaceStore> workspace;
    std::unique_ptr<QWidget> window;
};

} // namespace varnel::test
