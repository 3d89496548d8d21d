/*
 * Exercises what happens when a server asks for a second proof before a write. A grant text is
 * released once and for one scope; a broker passes a typed code to whoever waits on its future; a
 * runner sends the write, answers a 428 with a code, and resends. The grant and the broker are
 * tested alone, the grant with a movable clock and both with real threads. The runner works
 * through a client against a scripted service whose answers are taken in order, so the number of
 * requests shows which path was followed.
 */
#include "Transport/OneTimeCodeBroker.h"
#include "Transport/SingleUseGrant.h"
#include "Transport/StepUpWrite.h"
#include "Transport/TransportError.h"
#include "Transport/ValueForms.h"

#include "support/FakeFirmService.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace varnel::test {
namespace {

using Kind = BaseProfessionalClientError::Kind;

// Equality covers both members, so a grant made for { "/w", 1 } does not fit { "/w", 2 } although
// the path is the same.
struct Scope
{
    std::string path;
    int version = 0;
    bool operator==(const Scope &) const = default;
};

// Runs the call and returns the kind of the client error it throws; an exception of another type
// passes through to GoogleTest. If nothing is thrown, the failure is recorded here, and
// invalidDraft merely supplies a return value that no caller below expects.
Kind kindOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const BaseProfessionalClientError &error) {
        return error.kind();
    }
    ADD_FAILURE() << "no client error";
    return Kind::invalidDraft;
}

TEST(SingleUseGrant, ReleasedOnceForItsScopeBeforeItExpires)
{
    // The lambda shares this instant by pointer, so advancing it later also moves time for grants
    // already built, with no sleeping.
    auto clock = std::make_shared<Instant>(systemNow());
    const InstantClock now = [clock] { return *clock; };
    const std::string text = "grant-0123456789abcdef";

    SingleUseGrant<Scope> grant(text, { "/w", 1 }, *clock + std::chrono::seconds(300), now);
    // A wrong scope is refused without spending the grant: the matching call after it still gets
    // the text. Once released, even the right scope meets the same stateDrift.
    EXPECT_EQ(kindOf([&] { grant.consume({ "/w", 2 }); }), Kind::stateDrift);
    EXPECT_EQ(grant.consume({ "/w", 1 }), text);
    EXPECT_EQ(kindOf([&] { grant.consume({ "/w", 1 }); }), Kind::stateDrift);

    // The expiry instant itself is already too late. The grant ends at clock + 1 s, the clock
    // moves by exactly 1 s, and consume refuses.
    SingleUseGrant<Scope> expiring(text, { "/w", 1 }, *clock + std::chrono::seconds(1), now);
    *clock += std::chrono::seconds(1);
    EXPECT_EQ(kindOf([&] { expiring.consume({ "/w", 1 }); }), Kind::stateDrift);

    // The constructor checks the text before a grant exists: too short, containing a space, 2049
    // characters long, or holding a line break, which could begin a new line inside a header.
    for (const std::string &bad : std::vector<std::string> { std::string("short"), std::string("grant with space 0123"), std::string(2049, 'g'),
                                   std::string("grant-0123456789\r\nX: y") })
        EXPECT_EQ(kindOf([&] { SingleUseGrant<Scope>(bad, { "/w", 1 }, *clock + std::chrono::seconds(60), now); }),
                  Kind::invalidServerResponse);
    // A lifetime of zero is refused at construction, in line with the expiry rule above.
    EXPECT_EQ(kindOf([&] { SingleUseGrant<Scope>(text, { "/w", 1 }, *clock, now); }), Kind::invalidServerResponse);
}

TEST(SingleUseGrant, OfTwoRacingThreadsOneWins)
{
    // One round could pass by lucky timing, so the race is repeated with a fresh grant each time.
    for (int round = 0; round < 50; ++round) {
        SingleUseGrant<Scope> grant("grant-0123456789abcdef", { "/w", 1 }, systemNow() + std::chrono::seconds(60));
        std::atomic<int> wins = 0;
        std::atomic<int> drifts = 0;
        // Both threads run this same lambda, hence the atomic counters. The loser must get a
        // client error; another exception type would leave the thread function and end the
        // process.
        const auto take = [&] {
            try {
                grant.consume({ "/w", 1 });
                ++wins;
            } catch (const BaseProfessionalClientError &) {
                ++drifts;
            }
        };
        std::thread a(take);
        std::thread b(take);
        // Both joins come before the assertions, because the threads refer to locals of this round
        // and a failed ASSERT returns at once.
        a.join();
        b.join();
        ASSERT_EQ(wins, 1);
        ASSERT_EQ(drifts, 1);
    }
}

TEST(OneTimeCodeBroker, HandsOverOnceAndRefusesASecondRequest)
{
    OneTimeCodeBroker broker;
    // Idle: nothing changes, not even a typed code.
    broker.setCode(QStringLiteral("123"));
    broker.submit();
    broker.cancel();
    EXPECT_EQ(broker.code(), QStringLiteral("123"));
    EXPECT_FALSE(broker.isPresented());
    // Removes the text typed while idle, so the request below starts with an empty code.
    broker.setCode({});

    std::future<std::string> first = broker.requestCode();
    EXPECT_TRUE(broker.isPresented());
    // A request made while another is pending gets a future that fails at once. The first request
    // stays presented and still receives its code.
    std::future<std::string> second = broker.requestCode();
    EXPECT_EQ(kindOf([&] { second.get(); }), Kind::secondStepUpRejected);
    EXPECT_TRUE(broker.isPresented());
    // The surrounding spaces must survive: the broker hands over what was typed and leaves judging
    // its form to others.
    broker.setCode(QStringLiteral(" 123456 "));
    broker.submit();
    EXPECT_EQ(first.get(), " 123456 ");
    EXPECT_FALSE(broker.isPresented());
    EXPECT_TRUE(broker.code().isEmpty());

    // The broker can be used again after a hand-over. Cancelling empties the typed code too, so it
    // cannot turn up in a later request.
    std::future<std::string> third = broker.requestCode();
    EXPECT_TRUE(broker.code().isEmpty());
    broker.setCode(QStringLiteral("654321"));
    broker.cancel();
    EXPECT_TRUE(broker.code().isEmpty());
    try {
        third.get();
        ADD_FAILURE() << "no cancellation";
    } catch (const TransportError &error) {
        EXPECT_EQ(error.message(), "操作已取消。");
    }
}

TEST(OneTimeCodeBroker, WorkerWaitsAndDestructionCancels)
{
    auto broker = std::make_unique<OneTimeCodeBroker>();
    // Obtained while the broker lives but called again after its destruction below, so the
    // provider has to cope with a broker that is gone.
    OneTimeCodeProvider provider = broker->codeProvider();
    std::promise<std::string> outcome;
    // The provider blocks this thread until the code is submitted. Errors become text with a
    // prefix, so they cannot be mistaken for the expected digits.
    std::thread worker([&] {
        try {
            outcome.set_value(provider({}));
        } catch (const std::exception &error) {
            outcome.set_value(std::string("error: ") + error.what());
        }
    });
    // Submitting must wait for the request: submit does nothing on an idle broker, so an early one
    // would be lost and the worker would keep waiting.
    ASSERT_TRUE(waitUntil([&] { return broker->isPresented(); }));
    broker->setCode(QStringLiteral("246810"));
    broker->submit();
    std::future<std::string> result = outcome.get_future();
    ASSERT_TRUE(waitUntil([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(result.get(), "246810");
    worker.join();

    std::promise<std::string> cancelled;
    std::thread waiting([&] {
        try {
            cancelled.set_value(provider({}));
        } catch (const std::exception &error) {
            cancelled.set_value(error.what());
        }
    });
    ASSERT_TRUE(waitUntil([&] { return broker->isPresented(); }));
    // Destroys the broker while the second thread is still waiting on it. The destructor has to
    // end that wait, or the get below would block for good.
    broker.reset();
    EXPECT_EQ(cancelled.get_future().get(), "操作已取消。");
    waiting.join();

    // A broker gone before the worker asks: cancelled, no hang.
    std::promise<std::string> late;
    std::thread asking([&] {
        try {
            late.set_value(provider({}));
        } catch (const std::exception &error) {
            late.set_value(error.what());
        }
    });
    std::future<std::string> lateResult = late.get_future();
    ASSERT_TRUE(waitUntil([&] { return lateResult.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(lateResult.get(), "操作已取消。");
    asking.join();
}

TEST(StepUpForms, HexDigestsAndCodes)
{
    // Each of these characters takes three bytes in UTF-8, so 64 of them make 192 bytes. Accepting
    // them shows that length is counted in characters. The second text consists of full-width
    // nines.
    std::string fullwidthLower;
    std::string fullwidthUpper;
    for (int i = 0; i < 64; ++i) {
        fullwidthLower += "ａ";
        fullwidthUpper += "９";
    }
    EXPECT_TRUE(isSHA256HexAnyForm(std::string(64, 'a')));
    EXPECT_TRUE(isSHA256HexAnyForm(std::string(64, 'F')));
    EXPECT_TRUE(isSHA256HexAnyForm(fullwidthLower));
    EXPECT_TRUE(isSHA256HexAnyForm(fullwidthUpper));
    // One character short, one too many, then 64 characters whose last is no hex digit: neither
    // length nor alphabet is enough alone.
    EXPECT_FALSE(isSHA256HexAnyForm(std::string(63, 'a')));
    EXPECT_FALSE(isSHA256HexAnyForm(std::string(65, 'a')));
    EXPECT_FALSE(isSHA256HexAnyForm(std::string(63, 'a') + "g"));
    EXPECT_FALSE(isSHA256HexAnyForm(std::string(63, 'a') + " "));

    // Six and eight digits pass, five and nine do not. Arabic-Indic and full-width digits count as
    // digits, and nothing is trimmed before the check.
    for (const std::string &good : std::vector<std::string> { "123456", "12345678", "١٢٣٤٥٦", "１２３４５６" })
        EXPECT_TRUE(isNumericOneTimeCode(good)) << good;
    for (const std::string &bad : std::vector<std::string> { "12345", "123456789", " 123456", "12345a", "123456\n", "" })
        EXPECT_FALSE(isNumericOneTimeCode(bad)) << bad;
}

// The resend is repeated after HTTP 503 only when the policy asks for it; a feature's send, confirmation and
// failures take the runner's places.
TEST(StepUpWrite, RepeatsTheResendOnlyWhenAskedAndUsesTheFeaturesHooks)
{
    FakeFirmService service;
    const FirmAPIClient client(APIConfiguration { service.baseURL() });
    const FirmProfessionalNativeSession session { "jti-0123456789abcdef", FirmProfessionalNativeSession::macOSClientID,
                                                  "v1.device-0123456789", "6f1c2b8e-3d4a-4c5b-9e7f-0a1b2c3d4e5f",
                                                  "7f1c2b8e-3d4a-4c5b-9e7f-0a1b2c3d4e5f",
                                                  "8f1c2b8e-3d4a-4c5b-9e7f-0a1b2c3d4e5f", "lawyer", "mfa" };
    ScriptedAnswer demand { 428, R"({"detail":{"code":"firm_professional_step_up_required","message":"m"}})" };
    demand.headers = { { "X-Step-Up-Challenge", "challenge-0123456789" } };
    const ScriptedAnswer unavailable { 503, "{}" };
    service.answer("POST", "/auth/firm/professional/action-step-up/verify",
                   ScriptedAnswer::json(200, R"({"step_up_grant":"grant-0123456789abcdef","expires_in":60})"));
    // Left at its defaults apart from prepare, so the first run uses the runner's own send and
    // does not repeat the resend.
    StepUpWritePolicy<Scope> policy;
    policy.prepare = [] { return PreparedStepUpWrite<Scope> { { "/w", 1 }, "POST", "/w", "{}" }; };
    const OneTimeCodeProvider code = [](std::stop_token) { return std::string("123456"); };

    // First run: the write gets 428, the code is verified, the resend gets 503 and that error is
    // thrown. The scripted 200 is not reached, which is why two requests are counted.
    service.answerSequence("POST", "/w", { demand, unavailable, ScriptedAnswer::json(200, "ok") });
    try {
        runStepUpWrite(client, session, policy, code);
        ADD_FAILURE() << "repeated without being asked";
    } catch (const FirmProfessionalHTTPError &error) {
        EXPECT_EQ(error.status(), 503);
    }
    EXPECT_EQ(service.requests("POST", "/w").size(), 2u);

    // Records and script are set up anew, so the second run begins with the 428 and not with the
    // 200 left over above.
    service.resetRecords();
    service.answerSequence("POST", "/w", { demand, unavailable, ScriptedAnswer::json(200, "ok") });
    int sends = 0;
    int confirmations = 0;
    policy.repeatResendAfterUnavailable = true;
    policy.send = [&](const HttpRequest &request, std::stop_token stop) {
        ++sends;
        return client.sendNativeProfessional(request, FirmAPIClient::nativeMaximumResponseBytes, stop);
    };
    policy.confirmUnchanged = [&] { ++confirmations; };
    EXPECT_EQ(runStepUpWrite(client, session, policy, code), "ok");
    // The three sends are the first write (428), the resend (503) and its repetition (200). All
    // pass through the policy's hook, while the confirmation runs once for the whole write.
    EXPECT_EQ(sends, 3);
    EXPECT_EQ(confirmations, 1);

    // After the 503 the repeated resend is met by a second 428. That does not start another round
    // of codes but fails as secondStepUpRejected, which the hook turns into an exception carrying
    // the kind's number.
    service.answerSequence("POST", "/w", { demand, unavailable, demand });
    policy.failure = [](Kind kind) { return std::make_exception_ptr(std::runtime_error(std::to_string(static_cast<int>(kind)))); };
    try {
        runStepUpWrite(client, session, policy, code);
        ADD_FAILURE() << "no failure";
    } catch (const std::runtime_error &error) {
        EXPECT_EQ(error.what(), std::to_string(static_cast<int>(Kind::secondStepUpRejected)));
    }
}


} // namespace
} // namespace varnel::test
