/*
 * Opens the capability strip for one surface against a scripted service and checks what it shows,
 * which buttons it enables and what it sends. Opening the strip is what starts the catalogue load,
 * so a test that needs an answer scripts it before openStrip and then waits for the legalIDE store
 * to stop loading. The strip, store, session and workspace come from the shared fixture: a button
 * press shows up as a pending intent in the store and a section in the workspace, and a 401 shows
 * up as a signed-out session.
 */
#include "LegalIDEScreenSupport.h"

namespace varnel::test {
namespace {

const std::string &catalogPath = legalIDECatalogPath;

class LegalIDEStrip : public LegalIDEScreen
{
};

TEST_F(LegalIDEStrip, ShowsTheFirstFourMatchesWithTheEnableRule)
{
    // Seven entries go in and six match: c.contract fits neither a case nor this surface. It is
    // dropped before the cut to four, which is why c.lit becomes the fourth button and c.five and
    // c.six get none.
    answerCatalog({ capabilityJSON("c.one"), capabilityJSON("c.off", { "case" }, "cases", false),
                    capabilityJSON("c.paused", { "case" }, "cases", true, "paused"),
                    capabilityJSON("c.contract", { "contract" }, "contracts"),
                    capabilityJSON("c.lit", { "document" }, "litigation"), capabilityJSON("c.five"),
                    capabilityJSON("c.six") });
    auto *strip = openStrip(LegalIDESurface::cases, LegalIDEServerContext::legalCase(caseWithID("K-1")));
    // Asking for entries as well as the end of loading makes a load that brought nothing stop the
    // test here, not at a button count further down.
    ASSERT_TRUE(waitUntil([&] { return !legalIDE.isLoading() && !legalIDE.capabilities().empty(); }));
    EXPECT_EQ(strip->capabilities().size(), 6U);
    const auto buttons = visibleButtons(strip);
    ASSERT_EQ(buttons.size(), 4U) << "six matches show four";
    EXPECT_TRUE(buttons[0]->isEnabled());
    EXPECT_FALSE(buttons[1]->isEnabled()) << "disabled";
    EXPECT_FALSE(buttons[2]->isEnabled()) << "not available";
    EXPECT_TRUE(buttons[3]->isEnabled()) << "matches only by surface, still enabled";
    EXPECT_FALSE(shows(strip, "legalIDEStripHint"));
    grabScreen(window.get(), QStringLiteral("legal-ide-strip-cases"));

    // Pressing the surface-only entry is refused by the store: nothing staged, no navigation.
    buttons[3]->click();
    EXPECT_FALSE(legalIDE.pendingIntent());
    EXPECT_NE(workspace->selectedSection(), FirmSection::qa);

    // Without a context every button is disabled and the hint shows; nothing is sent for a context change.
    const std::size_t sent = service.requestCount();
    strip->setContext(std::nullopt);
    for (QPushButton *button : visibleButtons(strip))
        EXPECT_FALSE(button->isEnabled());
    EXPECT_TRUE(shows(strip, "legalIDEStripHint"));
    EXPECT_EQ(service.requestCount(), sent);

    strip->setContext(LegalIDEServerContext::legalCase(caseWithID("K-1")));
    visibleButtons(strip)[0]->click();
    ASSERT_TRUE(legalIDE.pendingIntent());
    // The intent's id joins the capability, the context's kind and its source: c.one, case and
    // K-1.
    EXPECT_EQ(legalIDE.pendingIntent()->id(), "c.one:case:K-1");
    EXPECT_EQ(workspace->selectedSection(), FirmSection::qa);
}

TEST_F(LegalIDEStrip, BodiesFollowSessionLoadingAndMatches)
{
    // The catalogue is not empty, but its one entry is for contracts. The evidence strip therefore
    // has to tell "nothing matches" from "nothing loaded". The delay keeps the answer back while
    // the loading body is checked.
    ScriptedAnswer slow = ScriptedAnswer::json(200, catalogOf({ capabilityJSON("c.contract", { "contract" }, "contracts") }).dump());
    slow.delay = std::chrono::milliseconds(300);
    service.answer("GET", catalogPath, slow);
    auto *strip = openStrip(LegalIDESurface::evidence, std::nullopt);
    EXPECT_TRUE(shows(strip, "legalIDEStripLoading"));
    ASSERT_TRUE(waitUntil([&] { return !legalIDE.isLoading(); }));
    EXPECT_TRUE(shows(strip, "legalIDEStripEmpty")) << "nothing matches the evidence surface";
    // There is no context here either, yet the hint stays hidden: with no matches there is no
    // button it could explain.
    EXPECT_FALSE(shows(strip, "legalIDEStripHint"));
    EXPECT_EQ(service.requests("GET", catalogPath).size(), 1U);

    session->signOut();
    // Checked without running the event loop, so the strip has to follow the sign-out within the
    // call itself.
    EXPECT_TRUE(shows(strip, "legalIDEStripNoSession"));
    EXPECT_EQ(service.requests("GET", catalogPath).size(), 1U) << "no session, no request";
}

TEST_F(LegalIDEStrip, WithoutASessionNothingIsSent)
{
    session->signOut();
    auto *strip = openStrip(LegalIDESurface::cases, LegalIDEServerContext::legalCase(caseWithID("K-1")));
    // Work queued by opening the strip gets its turn before the requests are counted.
    QCoreApplication::processEvents();
    EXPECT_TRUE(shows(strip, "legalIDEStripNoSession"));
    EXPECT_EQ(service.requests("GET", catalogPath).size(), 0U);
    grabScreen(window.get(), QStringLiteral("legal-ide-strip-no-session"));
}

TEST_F(LegalIDEStrip, ARefusedSessionClearsEverythingAndSignsOut)
{
    service.answer("GET", catalogPath, ScriptedAnswer::json(401, "{}"));
    openStrip(LegalIDESurface::cases, std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return !session->isAuthenticated(); }));
    EXPECT_EQ(session->errorMessage(), "原生专业会话已失效，请重新登录。");
    EXPECT_TRUE(workspace->requiresReauthentication());
    // The demand to sign in again rests with the session and the workspace. The store ends up
    // empty, with no flag, entries or error of its own.
    EXPECT_FALSE(legalIDE.requiresReauthentication());
    EXPECT_TRUE(legalIDE.capabilities().empty());
    EXPECT_FALSE(legalIDE.errorMessage());
}

TEST_F(LegalIDEStrip, TheSignOutStillHappensWhenTheStripIsGone)
{
    ScriptedAnswer refused = ScriptedAnswer::json(401, "{}");
    // The delay keeps the request under way while the window is destroyed, so the reaction to the
    // 401 cannot depend on a living strip.
    refused.delay = std::chrono::milliseconds(200);
    service.answer("GET", catalogPath, refused);
    openStrip(LegalIDESurface::cases, std::nullopt);
    window.reset();
    ASSERT_TRUE(waitUntil([&] { return !session->isAuthenticated(); }));
    EXPECT_EQ(session->errorMessage(), "原生专业会话已失效，请重新登录。");
}

TEST_F(LegalIDEStrip, HostileServiceTextStaysInsideTheCard)
{
    json html = capabilityJSON("c.html");
    // A QLabel guesses its format by default and would take this name for rich text.
    html["name"] = "<b>加粗</b><img src=x onerror=alert(1)>";
    // A right-to-left mark and Arabic text turn the line's direction, and 480 letters without a
    // space give word wrapping nowhere to break.
    html["description"] = std::string("\xE2\x80\x8F") + "مراجعة العقد " + std::string(480, 'W');
    json longName = capabilityJSON("c.long");
    std::string name;
    for (int i = 0; i < 120; ++i)
        name += "审";
    longName["name"] = name;
    answerCatalog({ html, longName });
    auto *strip = openStrip(LegalIDESurface::cases, LegalIDEServerContext::legalCase(caseWithID("K-1")));
    ASSERT_TRUE(waitUntil([&] { return !legalIDE.isLoading() && !legalIDE.capabilities().empty(); }));
    for (QLabel *label : strip->findChildren<QLabel *>()) {
        if (!label->text().isEmpty()) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().left(40).toStdString();
        }
    }
    EXPECT_LE(strip->width(), window->width());
    grabScreen(window.get(), QStringLiteral("legal-ide-strip-hostile"));
}

} // namespace
} // namespace varnel::test
