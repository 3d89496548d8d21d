/*
 * Runs the legal-watcher client calls against a fake HTTP service and checks both directions: the
 * query, path, body and headers that go out, and the record or FirmAPIError that comes back. A
 * test scripts answers on the fixture's service, makes its calls through the shared client, then
 * reads the recorded requests by index, so the order of calls matters. Arguments and bodies that
 * break a rule must fail locally with invalidResponse. The last test covers the combined fetch,
 * where a failed candidate read must not wait for the intent read.
 */
#include "LegalWatcher/FirmLegalWatcherAPI.h"

#include "LegalWatcherFixtures.h"
#include "support/ErrorOf.h"
#include "support/FakeFirmService.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

using namespace varnel;
using namespace varnel::test;
using json = nlohmann::json;
using Kind = FirmAPIError::Kind;

namespace {

class LegalWatcherEndpointsTest : public ::testing::Test
{
protected:
    // Must stay above client: members are initialised in declaration order, and client's
    // initialiser reads the service's base address.
    FakeFirmService service;
    FirmAPIClient client { APIConfiguration { service.baseURL() } };
    const std::string token = "watcher-token";

    // Scripts both list endpoints at once. A later call takes over from earlier answers on the
    // same paths, which the fetch test relies on to turn a 500 into a success.
    void serveLists(const json &candidates, const json &intents)
    {
        service.answer("GET", "/legal-watchers/candidates", ScriptedAnswer::json(200, watcherListJSON(candidates).dump()));
        service.answer("GET", "/legal-watchers/notification-intents",
                       ScriptedAnswer::json(200, watcherListJSON(intents).dump()));
    }
};

} // namespace

// Queries are compared as whole strings, so the order of parameters is fixed: limit, then the
// filter. The filter is called status for candidates and state for intents, and std::nullopt
// leaves it out altogether.
TEST_F(LegalWatcherEndpointsTest, ListsSendLimitFirstThenTheFilter)
{
    serveLists(json::array({ watcherCandidateJSON("a"), watcherCandidateJSON("b") }),
               json::array({ watcherIntentJSON("i1") }));
    EXPECT_EQ(legalWatcherCandidates(client, token, std::nullopt, 100).size(), 2u);
    EXPECT_EQ(legalWatcherCandidates(client, token, "pending_confirmation", 100).at(1).id, "b");
    EXPECT_EQ(legalWatcherNotificationIntents(client, token, "pending_local", 100).at(0).id, "i1");

    const auto requests = service.requests();
    // An ASSERT, because the indexing below would run past the end if a request were missing.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].query, "limit=100");
    EXPECT_EQ(requests[1].query, "limit=100&status=pending_confirmation");
    EXPECT_EQ(requests[2].query, "limit=100&state=pending_local");
    for (const auto &request : requests) {
        EXPECT_EQ(request.method, "GET");
        // Compared inside EXPECT_TRUE, so a failure prints the expression and not the header's
        // value.
        EXPECT_TRUE(request.header("Authorization") == "Bearer " + token);
        EXPECT_EQ(request.header("Accept"), "application/json");
        EXPECT_EQ(request.header("Cache-Control"), "no-store");
        EXPECT_FALSE(request.hasHeader("Content-Type"));
    }
}

TEST_F(LegalWatcherEndpointsTest, BadArgumentsSendNothing)
{
    // The limits 0 and 101 sit just outside a range whose upper end, 100, is used successfully
    // above. "pending" is only the start of a real status, and "Pending_Local" differs from a real
    // state only in case. The lease body (4, 300) is valid, so the claim calls can fail only on
    // the identifier: a trailing space, nothing at all, or 129 characters.
    const std::vector<std::function<void()>> calls {
        [&] { legalWatcherCandidates(client, token, std::nullopt, 0); },
        [&] { legalWatcherCandidates(client, token, std::nullopt, 101); },
        [&] { legalWatcherCandidates(client, token, "pending", 100); },
        [&] { legalWatcherNotificationIntents(client, token, "Pending_Local", 100); },
        [&] { legalWatcherNotificationIntents(client, token, std::nullopt, -1); },
        [&] { claimLegalWatcherCandidate(client, "c1 ", FirmLegalWatcherLeaseRequest(4, 300), token); },
        [&] { claimLegalWatcherCandidate(client, "", FirmLegalWatcherLeaseRequest(4, 300), token); },
        [&] { claimLegalWatcherCandidate(client, std::string(129, 'c'), FirmLegalWatcherLeaseRequest(4, 300), token); },
        [&] { recalculateLegalWatcherCandidate(client, ".", token); },
        [&] { acknowledgeLegalWatcherIntent(client, "..", token); },
    };
    for (std::size_t i = 0; i < calls.size(); ++i)
        EXPECT_EQ(apiErrorOf(calls[i]).kind(), Kind::invalidResponse) << "call " << i;
    // The error kind alone would not prove an early refusal, because a malformed answer from the
    // service also gives invalidResponse. The zero count does.
    EXPECT_EQ(service.requestCount(), 0u);
}

TEST_F(LegalWatcherEndpointsTest, BodiesAreCheckedAndWrittenInContractOrder)
{
    // These are exact string comparisons, so key order and the lack of spaces are part of the
    // contract. A default nlohmann::json object sorts its keys and would write evidence_sha256
    // before expected_version, which fails the confirm and dismiss checks.
    EXPECT_EQ(FirmLegalWatcherLeaseRequest(4, 300).toJSON(), R"({"expected_version":4,"lease_seconds":300})");
    EXPECT_EQ(FirmLegalWatcherConfirmRequest(4, watcherDigest).toJSON(),
              R"({"expected_version":4,"evidence_sha256":")" + watcherDigest + R"("})");
    EXPECT_EQ(FirmLegalWatcherDismissRequest(4, watcherDigest, FirmLegalWatcherDismissReason::notActionable).toJSON(),
              R"({"expected_version":4,"evidence_sha256":")" + watcherDigest + R"(","reason_code":"not_actionable"})");
    EXPECT_EQ(FirmLegalWatcherReleaseRequest(4, 2).toJSON(), R"({"expected_version":4,"fence_token":2})");
    EXPECT_EQ(FirmLegalWatcherHeartbeatRequest(4, 2, 3600).toJSON(),
              R"({"expected_version":4,"fence_token":2,"lease_seconds":3600})");
    // The lowest values accepted: version 1 and 30 seconds. The refused list holds their
    // neighbours, version 0 and 29 seconds. At the upper end 3600 passes in the heartbeat above
    // and 3601 does not.
    EXPECT_NO_THROW(FirmLegalWatcherLeaseRequest(1, 30));

    std::string upper = watcherDigest;
    // Position 10 of the digest is 'a', so the hex value stays the same and only the lower-case
    // rule can refuse it.
    upper[10] = 'A';
    // Each body is checked in its constructor, so a bad one throws before there is anything to
    // send. The last two digests miss the required 64 characters by one: the added space makes 65,
    // and substr(1) leaves 63.
    const std::vector<std::function<void()>> refused {
        [] { FirmLegalWatcherLeaseRequest(4, 29); },
        [] { FirmLegalWatcherLeaseRequest(4, 3601); },
        [] { FirmLegalWatcherLeaseRequest(0, 300); },
        [] { FirmLegalWatcherReleaseRequest(4, 0); },
        [] { FirmLegalWatcherHeartbeatRequest(0, 1, 300); },
        [] { FirmLegalWatcherHeartbeatRequest(4, 0, 300); },
        [] { FirmLegalWatcherHeartbeatRequest(4, 1, 3601); },
        [&] { FirmLegalWatcherConfirmRequest(4, upper); },
        [] { FirmLegalWatcherConfirmRequest(4, watcherDigest + " "); },
        [] { FirmLegalWatcherDismissRequest(4, watcherDigest.substr(1), FirmLegalWatcherDismissReason::sourceCorrected); },
    };
    for (std::size_t i = 0; i < refused.size(); ++i)
        EXPECT_EQ(apiErrorOf(refused[i]).kind(), Kind::invalidResponse) << "body " << i;
}

TEST_F(LegalWatcherEndpointsTest, CommandsPostTheirBodyToTheEncodedPath)
{
    // The service's record comes back as it is, even for another identifier.
    const json other = watcherCandidateJSON("other");
    // One handler serves the candidate commands. Recalculate needs its own branch because its
    // answer wraps the candidate next to an action, while the others return the bare record.
    service.answerPrefix("POST", "/legal-watchers/candidates/", [&](const RecordedRequest &request) {
        if (request.path.ends_with("/recalculate"))
            return ScriptedAnswer::json(200, json { { "action", "duplicate" }, { "candidate", other } }.dump());
        return ScriptedAnswer::json(200, other.dump());
    });
    // The fake service matches the path as it was sent, so the identifier "i;1" has to be scripted
    // in its encoded form, i%3B1.
    service.answer("POST", "/legal-watchers/notification-intents/i%3B1/acknowledge",
                   ScriptedAnswer::json(200, watcherIntentJSON("i;1", "acknowledged").dump()));

    EXPECT_EQ(claimLegalWatcherCandidate(client, "a/b", FirmLegalWatcherLeaseRequest(4, 300), token).id, "other");
    takeoverLegalWatcherCandidate(client, "a;b", FirmLegalWatcherLeaseRequest(4, 600), token);
    heartbeatLegalWatcherCandidate(client, "c1", FirmLegalWatcherHeartbeatRequest(4, 2, 300), token);
    releaseLegalWatcherCandidate(client, "c1", FirmLegalWatcherReleaseRequest(4, 2), token);
    confirmLegalWatcherCandidate(client, "c1", FirmLegalWatcherConfirmRequest(4, watcherDigest), token);
    dismissLegalWatcherCandidate(client, "c1",
                                 FirmLegalWatcherDismissRequest(4, watcherDigest, FirmLegalWatcherDismissReason::notActionable),
                                 token);
    EXPECT_EQ(recalculateLegalWatcherCandidate(client, "c1", token).action, "duplicate");
    EXPECT_EQ(acknowledgeLegalWatcherIntent(client, "i;1", token).deliveryState, "acknowledged");

    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 8u);
    // Listed in the order of the calls above, since the loop pairs entry i with request i. The
    // slash in "a/b" must arrive as %2F, otherwise the identifier would split into two path
    // segments.
    const std::vector<std::pair<std::string, std::string>> expected {
        { "/legal-watchers/candidates/a%2Fb/claim", R"({"expected_version":4,"lease_seconds":300})" },
        { "/legal-watchers/candidates/a%3Bb/takeover", R"({"expected_version":4,"lease_seconds":600})" },
        { "/legal-watchers/candidates/c1/heartbeat", R"({"expected_version":4,"fence_token":2,"lease_seconds":300})" },
        { "/legal-watchers/candidates/c1/release", R"({"expected_version":4,"fence_token":2})" },
        { "/legal-watchers/candidates/c1/confirm", R"({"expected_version":4,"evidence_sha256":")" + watcherDigest + "\"}" },
        { "/legal-watchers/candidates/c1/dismiss",
          R"({"expected_version":4,"evidence_sha256":")" + watcherDigest + R"(","reason_code":"not_actionable"})" },
        { "/legal-watchers/candidates/c1/recalculate", "" },
        { "/legal-watchers/notification-intents/i%3B1/acknowledge", "" },
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(requests[i].method, "POST");
        EXPECT_EQ(requests[i].path, expected[i].first);
        EXPECT_EQ(requests[i].body, expected[i].second) << expected[i].first;
        EXPECT_EQ(requests[i].query, "");
        // Holds for recalculate and acknowledge too: they send an empty body but still declare a
        // JSON content type.
        EXPECT_EQ(requests[i].header("Content-Type"), "application/json") << expected[i].first;
        EXPECT_EQ(requests[i].header("Accept"), "application/json");
        EXPECT_TRUE(requests[i].header("Authorization") == "Bearer " + token);
        EXPECT_FALSE(requests[i].hasHeader("Idempotency-Key"));
    }
}

TEST_F(LegalWatcherEndpointsTest, ServiceRefusalsAndBrokenAnswers)
{
    service.answer("POST", "/legal-watchers/candidates/c1/heartbeat",
                   ScriptedAnswer::json(409, R"({"detail":"租约围栏已变化"})"));
    const auto conflict = apiErrorOf(
        [&] { heartbeatLegalWatcherCandidate(client, "c1", FirmLegalWatcherHeartbeatRequest(4, 2, 300), token); });
    // Compares the whole error: the status is kept, and the text of the answer's detail field
    // becomes the message unchanged.
    EXPECT_EQ(conflict, FirmAPIError::httpStatus(409, "租约围栏已变化"));
    EXPECT_EQ(conflict.message(), "租约围栏已变化");

    // Each item and the count are fine; the repeated identifier is not.
    serveLists(json::array({ watcherCandidateJSON("a"), watcherCandidateJSON("a") }),
               json::array({ watcherIntentJSON("i1"), watcherIntentJSON("i1") }));
    EXPECT_EQ(apiErrorOf([&] { legalWatcherCandidates(client, token, std::nullopt, 100); }).kind(),
              Kind::invalidResponse);
    EXPECT_EQ(apiErrorOf([&] { legalWatcherNotificationIntents(client, token, std::nullopt, 100); }).kind(),
              Kind::invalidResponse);

    ScriptedAnswer huge;
    // 2 * 1024 * 1024 is 2,097,152 bytes, which has to stay above the client's response limit. If
    // that limit were raised past it, this call would no longer end in responseTooLarge.
    huge.oversizeBytes = 2 * 1024 * 1024;
    service.answer("POST", "/legal-watchers/candidates/c1/recalculate", huge);
    EXPECT_EQ(apiErrorOf([&] { recalculateLegalWatcherCandidate(client, "c1", token); }).kind(),
              Kind::responseTooLarge);
}

TEST_F(LegalWatcherEndpointsTest, FetchStopsTheIntentReadWhenTheCandidateReadFails)
{
    service.answer("GET", "/legal-watchers/candidates", ScriptedAnswer::json(500, R"({"detail":"队列不可用"})"));
    ScriptedAnswer slow = ScriptedAnswer::json(200, watcherListJSON(json::array()).dump());
    // Twice the 10 seconds allowed below. A fetch that waited for this answer would take at least
    // 20 seconds and fail the timing check, while a slow machine still has plenty of room.
    slow.delay = std::chrono::seconds(20);
    service.answer("GET", "/legal-watchers/notification-intents", slow);

    const auto started = std::chrono::steady_clock::now();
    // The caller must see the candidate read's own 500, not an error caused by stopping the other
    // read.
    EXPECT_EQ(apiErrorOf([&] { fetchLegalWatcherLists(client, token); }), FirmAPIError::httpStatus(500, "队列不可用"));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));

    // The same client is used again, which shows that a stopped read does not spoil later fetches.
    serveLists(json::array({ watcherCandidateJSON("a") }), json::array({ watcherIntentJSON("i1") }));
    const auto lists = fetchLegalWatcherLists(client, token);
    EXPECT_EQ(lists.candidates.size(), 1u);
    EXPECT_EQ(lists.intents.size(), 1u);
}
