/*
 * A fixture that signs an account in against a fake service on loopback and can show one
 * capability strip in a scrolling window. SetUp goes through both sign-in steps with the real
 * client and stores, then forgets the requests recorded so far. A test can then script the
 * catalogue answer, open a strip and ask which of its parts show. The strip works on the fixture's
 * own stores through borrowed pointers, so the window must not outlive them.
 */
#pragma once

#include "LegalIDE/LegalIDECapabilityStore.h"
#include "LegalIDE/LegalIDECapabilityStrip.h"
#include "Session/FirmAPIAuthService.h"
#include "Session/SessionStore.h"
#include "Workspace/WorkspaceStore.h"

#include "../../VarnelCore/LegalIDE/LegalIDEFixtures.h"
#include "support/FakeFirmService.h"
#include "support/Screenshot.h"
#include "support/SignInScript.h"
#include "support/TestSignals.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace varnel::test {

inline const std::string legalIDECatalogPath = "/qa/ide/capabilities";

// The list is not cut to the limit: 120 items would all be sent, with total 120 and limit 100.
inline json catalogOf(const std::vector<json> &items)
{
    return { { "items", items }, { "total", items.size() }, { "limit", 100 }, { "offset", 0 } };
}

// A firm over loopback with an account signed in through both steps, the two other stores, and a window.
class LegalIDEScreen : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SignInScript::install(service);
        auth = std::make_shared<FirmAPIAuthService>(client);
        session = std::make_unique<SessionStore>(auth, auth, nullptr);
        session->signIn("zhang.san", "secret", std::nullopt);
        // The second step follows from the answer to the first, so the code is sent only once the
        // session asks for it.
        ASSERT_TRUE(waitUntil([&] { return session->requiresProfessionalMFA(); }));
        session->completeProfessionalMFA("123456");
        ASSERT_TRUE(waitUntil([&] { return session->isAuthenticated() && session->professionalSession(); }));
        workspace = std::make_unique<WorkspaceStore>(FirmWorkspaceSnapshot::empty());
        // Drops the requests made by signing in, so a test counts only its own.
        service.resetRecords();
    }

    // The strip was given raw pointers to the stores, so the window goes while they still live.
    void TearDown() override { window.reset(); }

    void answerCatalog(const std::vector<json> &items)
    {
        service.answer("GET", legalIDECatalogPath, ScriptedAnswer::json(200, catalogOf(items).dump()));
    }

    LegalIDEEnvironment environment() { return { session.get(), workspace.get(), &legalIDE }; }

    // The strip in a scrolling column of the minimum content width, shown.
    LegalIDECapabilityStrip *openStrip(LegalIDESurface surface, std::optional<LegalIDEServerContext> context)
    {
        // The window owns the strip returned, so a second call destroys the earlier strip and
        // leaves its pointer dangling.
        window = std::make_unique<QWidget>();
        window->resize(790, 600);
        auto *outer = new QVBoxLayout(window.get());
        auto *scroll = new QScrollArea(window.get());
        scroll->setWidgetResizable(true);
        auto *page = new QWidget(scroll);
        auto *column = new QVBoxLayout(page);
        auto *strip = new LegalIDECapabilityStrip(surface, std::move(context), client, environment());
        column->addWidget(strip);
        column->addStretch(1);
        scroll->setWidget(page);
        outer->addWidget(scroll);
        window->show();
        return strip;
    }

    static std::vector<QPushButton *> visibleButtons(const QWidget *strip)
    {
        std::vector<QPushButton *> shown;
        for (QPushButton *button : strip->findChildren<QPushButton *>(QStringLiteral("legalIDEOpenButton"))) {
            // Judged relative to the strip, so a button scrolled out of the view still counts,
            // while one inside a hidden part does not.
            if (button->isVisibleTo(strip))
                shown.push_back(button);
        }
        return shown;
    }

    // False means either hidden or not there at all, so a mistyped name also reads as not shown.
    static bool shows(const QWidget *strip, const char *name)
    {
        const auto *widget = strip->findChild<QWidget *>(QString::fromLatin1(name));
        return widget && widget->isVisibleTo(strip);
    }

    FakeFirmService service;
    // Reads the service's address while being constructed, so the service has to stay declared
    // above it.
    FirmAPIClient client { APIConfiguration { service.baseURL() } };
    std::shared_ptr<FirmAPIAuthService> auth;
    std::unique_ptr<SessionStore> session;
    std::unique_ptr<WorkspaceStore> workspace;
    LegalIDECapabilityStore legalIDE;
    std::unique_ptr<QWidget> window;
};

} // namespace varnel::test
