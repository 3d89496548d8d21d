/*
 * Signs an account in to a fake service filled with sandbox data and holds what an order list
 * needs to run. A derived SetUp calls signIn first, then puts its view in the window. The view is
 * given plain pointers to session and workspace, so TearDown destroys the window while both still
 * exist.
 */
#pragma once

#include "SandboxData.h"
#include "ServiceOrderScreenSupport.h"

namespace varnel::test {

// The sandbox firm, demonstration or hostile, with its account signed in through both steps and a window for the
// order list.
class SandboxOrdersFirm : public ::testing::Test
{
protected:
    void signIn(bool hostile)
    {
        if (hostile)
            sandbox::installHostile(service, credentials);
        else
            sandbox::install(service, credentials);
        auth = std::make_shared<FirmAPIAuthService>(client);
        session = std::make_unique<SessionStore>(auth, auth, nullptr);
        session->signIn(credentials.username, credentials.password, std::nullopt);
        // The code may go out only after the password step has been answered, hence a wait between
        // the steps.
        ASSERT_TRUE(waitUntil([&] { return session->requiresProfessionalMFA(); }));
        session->completeProfessionalMFA(credentials.code);
        ASSERT_TRUE(waitUntil([&] { return session->professionalSession().has_value(); }));
        window = std::make_unique<QWidget>();
    }

    void TearDown() override { window.reset(); }

    FakeFirmService service;
    sandbox::Credentials credentials;
    FirmAPIClient client { APIConfiguration { service.baseURL() } };
    std::shared_ptr<FirmAPIAuthService> auth;
    std::unique_ptr<SessionStore> session;
    WorkspaceStore workspace { FirmWorkspaceSnapshot::empty() };
    std::unique_ptr<QWidget> window;
    LocalCounselServiceOrderView *view = nullptr;
};

} // namespace varnel::test
