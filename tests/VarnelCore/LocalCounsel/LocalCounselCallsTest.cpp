/*
 * Checks the local-counsel calls and the park professional-assignment calls against a fake
 * service: clamped queries, encoded identifiers, exact headers, and the error each kind of bad
 * answer turns into. The two families differ in their headers, since only the park calls carry a
 * tenant and a workspace. Most tests script an answer, call, and then inspect the recorded
 * requests. One uses a raw socket server instead, because it needs to see the request head as it
 * was sent.
 */
#include "LocalCounsel/LocalCounselCalls.h"
#include "LocalCounsel/LocalCounselUIError.h"
#include "LocalCounsel/ParkProfessionalAssignments.h"

#include "LocalCounselFixtures.h"
#include "support/ErrorOf.h"
#include "support/FakeFirmService.h"
#include "support/RawSocketServer.h"

#include <gtest/gtest.h>

#include <functional>

using namespace varnel;
using namespace varnel::test;
using json = nlohmann::json;

namespace {

constexpr const char *token = "lc-token-0123456789";
const std::string prefix = "/company/global-legal/professional/local-counsel/";

class LocalCounselCallsTest : public ::testing::Test
{
protected:
    // Pass write as true for calls with a body: Content-Type must then be present, and on reads it
    // must be missing. The list of forbidden names includes X-Park-Tenant-ID, which the park calls
    // do send, so this helper does not fit them.
    void expectTokenChannelHeaders(const RecordedRequest &request, bool write)
    {
        EXPECT_EQ(request.header("Authorization"), std::string("Bearer ") + token);
        EXPECT_EQ(request.header("Accept"), "application/json");
        EXPECT_EQ(request.header("Cache-Control"), "no-store");
        EXPECT_EQ(request.hasHeader("Content-Type"), write);
        if (write) {
            EXPECT_EQ(request.header("Content-Type"), "application/json");
        }
        for (const char *never : { "X-Tavelin-Session-JTI", "X-Tavelin-Client-ID", "X-Tavelin-Device-ID",
                                   "X-Step-Up-Grant", "Idempotency-Key", "X-Park-Tenant-ID" })
            EXPECT_FALSE(request.hasHeader(never)) << never;
    }

    // Declared before client, whose initialiser reads the base address from it.
    FakeFirmService service;
    // A base with a trailing "/" still joins with exactly one.
    FirmAPIClient client { APIConfiguration { service.baseURL() + "/" } };
};

// Shared, well-formed bodies, so the tests that pass odd identifiers vary nothing else.
const LocalCounselConflictCheckRequest conflictRequest(2, "cleared", "Ref", digestA, {}, {});
const LocalCounselOpinionRequest opinionRequest(3, 4, 7, digestA, "returned", digestB, std::nullopt, "SG", {}, {},
                                                "2026-12-14T00:00:00Z");
const LocalCounselOpinionWithdrawRequest withdrawRequest(1, 3, digestB);

} // namespace

TEST_F(LocalCounselCallsTest, ReadsClampTheirQueryAndSendOnlyTheTokenChannelHeaders)
{
    service.answer("GET", prefix + "engagements", ScriptedAnswer::json(200, json::array({ engagementJSON() }).dump()));
    service.answer("GET", prefix + "conflict-checks", ScriptedAnswer::json(200, "[]"));
    // Each case is a limit and offset pair with the query it must produce. Limits are pulled into
    // 1 to 200 and offsets into 0 to 10000, without an error: (200, 10001) goes out as
    // limit=200&offset=10000, and (-5, 0) as limit=1&offset=0.
    const std::pair<std::pair<int, int>, std::string> cases[] = {
        { { 0, -1 }, "limit=1&offset=0" },       { { -5, 0 }, "limit=1&offset=0" },
        { { 1, 10000 }, "limit=1&offset=10000" }, { { 200, 10001 }, "limit=200&offset=10000" },
        { { 201, 5 }, "limit=200&offset=5" },     { { 5000, 0 }, "limit=200&offset=0" },
    };
    for (const auto &[arguments, query] : cases) {
        // Clears the recorded requests so that index 0 belongs to this case. The scripted answers
        // survive, as the next call still gets its one engagement.
        service.resetRecords();
        EXPECT_EQ(loadLocalCounselEngagements(client, token, arguments.first, arguments.second).size(), 1u);
        ASSERT_EQ(service.requests().size(), 1u);
        EXPECT_EQ(service.requests()[0].query, query);
    }
    EXPECT_TRUE(loadLocalCounselConflictChecks(client, token, 200, 0).empty());
    // Filtered by path, because the last engagement read of the loop is still on record.
    const auto read = service.requests("GET", prefix + "conflict-checks").at(0);
    // rawPath keeps the /api/v1 part that path leaves out, so a doubled slash from the base
    // address would show up here.
    EXPECT_EQ(read.rawPath, "/api/v1" + prefix + "conflict-checks");
    expectTokenChannelHeaders(read, false);
}

TEST_F(LocalCounselCallsTest, WritesUseTheirMethodsAndEncodeIdentifiersAsOneSegment)
{
    // Two different calls use PATCH under this prefix and decode different records, so the handler
    // picks the answer by the end of the path.
    service.answerPrefix("PATCH", prefix, [](const RecordedRequest &request) {
        return ScriptedAnswer::json(200, request.path.ends_with("/withdraw") ? opinionJSON("op", "e", 2, "withdrawn").dump()
                                                                             : conflictResultJSON().dump());
    });
    service.answerPrefix("POST", prefix, [](const RecordedRequest &) { return ScriptedAnswer::json(200, opinionJSON().dump()); });
    service.answerPrefix("GET", prefix, [](const RecordedRequest &) { return ScriptedAnswer::json(200, "[]"); });

    // Holds characters that would otherwise change the meaning of the path: a slash, a query mark,
    // a fragment mark, a percent sign and a line break. The leading space must survive as %20
    // rather than be trimmed, and the percent sign itself becomes %25.
    const std::string id = " a b/c?d#e%;\r\n";
    const std::string encoded = "%20a%20b%2Fc%3Fd%23e%25%3B%0D%0A";
    EXPECT_EQ(recordLocalCounselConflictCheck(client, id, conflictRequest, token).conflictReference, "CC-9");
    EXPECT_EQ(createLocalCounselOpinion(client, "a b/c?d%", opinionRequest, token).id, "op-1");
    EXPECT_EQ(withdrawLocalCounselOpinion(client, id, withdrawRequest, token).status, "withdrawn");
    // Out of range on purpose: 999 and -3 must arrive as limit=200&offset=0, checked below.
    EXPECT_TRUE(loadLocalCounselEvents(client, id, token, 999, -3).empty());

    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].method, "PATCH");
    EXPECT_EQ(requests[0].path, prefix + "engagements/" + encoded + "/conflict-check");
    // Shows that the call sends exactly what the encoder makes of the request. It does not pin the
    // JSON layout itself.
    EXPECT_EQ(requests[0].body, encodeLocalCounselBody(conflictRequest.toJSON()));
    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_EQ(requests[1].path, prefix + "engagements/a%20b%2Fc%3Fd%25/opinions");
    EXPECT_EQ(requests[1].body, encodeLocalCounselBody(opinionRequest.toJSON()));
    EXPECT_EQ(requests[2].method, "PATCH");
    EXPECT_EQ(requests[2].path, prefix + "opinions/" + encoded + "/withdraw");
    EXPECT_EQ(requests[3].path, prefix + "engagements/" + encoded + "/events");
    EXPECT_EQ(requests[3].query, "limit=200&offset=0");
    for (std::size_t i = 0; i < 3; ++i)
        expectTokenChannelHeaders(requests[i], true);
    expectTokenChannelHeaders(requests[3], false);
}

TEST_F(LocalCounselCallsTest, EmptyAndDotIdentifiersAreRefusedBeforeAnyRequest)
{
    // Percent-encoding cannot help with these. Dots are left as they are, and URL rules read "."
    // and ".." as steps within the path, while an empty identifier leaves an empty segment.
    for (const std::string id : { "", ".", ".." }) {
        const std::function<void()> calls[] = {
            [&] { recordLocalCounselConflictCheck(client, id, conflictRequest, token); },
            [&] { createLocalCounselOpinion(client, id, opinionRequest, token); },
            [&] { withdrawLocalCounselOpinion(client, id, withdrawRequest, token); },
            [&] { loadLocalCounselEvents(client, id, token, 200, 0); },
            [&] { recordParkProfessionalConflict(client, id, ParkProfessionalConflictRequest(1, "d", "v", {}, {}, ""), token, "t", "w"); },
            [&] { submitParkProfessionalResult(client, id, ParkProfessionalResultRequest(1, "d", "r", "s", {}), token, "t", "w"); },
        };
        for (const auto &call : calls) {
            try {
                call();
                ADD_FAILURE() << "no error for '" << id << "'";
            } catch (const LocalCounselUIError &e) {
                // This refusal is a LocalCounselUIError and not a FirmAPIError, which is why the
                // test catches it by hand instead of using apiErrorOf. Any other exception type
                // escapes the loop and fails the test.
                EXPECT_EQ(e.kind(), LocalCounselUIError::invalidIdentifier);
            }
        }
    }
    EXPECT_EQ(service.requestCount(), 0u);
    // Dots inside a longer segment are just text.
    service.answerPrefix("GET", prefix, [](const RecordedRequest &) { return ScriptedAnswer::json(200, "[]"); });
    loadLocalCounselEvents(client, "...", token, 1, 0);
    EXPECT_EQ(service.requests().at(0).path, prefix + "engagements/.../events");
}

TEST_F(LocalCounselCallsTest, FailuresArriveInTheChannelsOrder)
{
    const std::string path = prefix + "engagements";
    // Scripts the same path anew for each case and returns the error the read then throws, so the
    // cases do not affect one another.
    const auto errorFor = [&](ScriptedAnswer answer) {
        service.answer("GET", path, std::move(answer));
        return apiErrorOf([&] { loadLocalCounselEngagements(client, token, 200, 0); });
    };
    ScriptedAnswer oversize = ScriptedAnswer::json(200, "");
    // One byte over the limit, the smallest size that has to be refused. The status is 200, so the
    // size must be what decides the error.
    oversize.oversizeBytes = FirmAPIClient::maximumResponseBytes + 1;
    EXPECT_EQ(errorFor(oversize).kind(), FirmAPIError::Kind::responseTooLarge);
    // A detail text in the answer becomes the message. The empty 500 below has none, so its
    // message is built from the status code.
    EXPECT_EQ(errorFor(ScriptedAnswer::json(409, R"({"detail":"版本已变化"})")).message(), "版本已变化");
    EXPECT_EQ(errorFor(ScriptedAnswer::json(500, "")).message(), "请求失败，状态码 500。");
    EXPECT_EQ(errorFor(ScriptedAnswer::json(401, R"({"detail":"令牌无效"})")).statusCode(), 401);
    // The list must be a bare array; an object with items inside it counts as undecodable.
    EXPECT_EQ(errorFor(ScriptedAnswer::json(200, R"({"items":[]})")).message(), "服务数据解析失败。");
    // One bad element fails the whole read, and the good engagement before it is not returned.
    EXPECT_EQ(errorFor(ScriptedAnswer::json(200, json::array({ engagementJSON(), json::object() }).dump())).kind(),
              FirmAPIError::Kind::decodingFailed);
    // A repeated key is refused by the strict reader.
    EXPECT_EQ(errorFor(ScriptedAnswer::json(200, R"([{"id":"a","id":"b"}])")).kind(), FirmAPIError::Kind::decodingFailed);

    // The reverse case: a withdrawal expects a single record, so an array is refused.
    service.answer("PATCH", prefix + "opinions/op/withdraw", ScriptedAnswer::json(200, "[]"));
    EXPECT_EQ(apiErrorOf([&] { withdrawLocalCounselOpinion(client, "op", withdrawRequest, token); }).kind(),
              FirmAPIError::Kind::decodingFailed);
}

TEST_F(LocalCounselCallsTest, ParkCallsSendTheirHeadersEvenEmpty)
{
    const std::string path = "/park/global-legal/professional-assignments";
    service.answer("GET", path, ScriptedAnswer::json(200, json::array({ parkAssignmentJSON() }).dump()));
    // Limits are pulled into 1 to 100 here, not 200: 0 becomes 1 and 250 becomes 100. An empty
    // status is left out just like std::nullopt, while " active" is sent untrimmed as %20active,
    // ahead of the limit.
    EXPECT_EQ(loadParkProfessionalAssignments(client, token, "", "", std::nullopt, 0).size(), 1u);
    loadParkProfessionalAssignments(client, token, "t-1", "lw-1", std::string(), 250);
    loadParkProfessionalAssignments(client, token, "t-1", "lw-1", std::string(" active"), 50);
    const auto reads = service.requests("GET", path);
    ASSERT_EQ(reads.size(), 3u);
    EXPECT_EQ(reads[0].query, "limit=1");
    EXPECT_EQ(reads[1].query, "limit=100");
    EXPECT_EQ(reads[1].header("X-Workspace-ID"), "lw-1");
    EXPECT_EQ(reads[2].query, "status=%20active&limit=50");
    EXPECT_FALSE(reads[0].hasHeader("Content-Type"));

    // The added slash keeps this handler to paths below the list's own.
    service.answerPrefix("PATCH", path + "/", [](const RecordedRequest &) {
        return ScriptedAnswer::json(200, parkAssignmentJSON().dump());
    });
    recordParkProfessionalConflict(client, " a/b", ParkProfessionalConflictRequest(5, "clear", "v1", { "AB" }, {}, "x"),
                                   token, "t-1", "lw-1");
    submitParkProfessionalResult(client, "r?1", ParkProfessionalResultRequest(5, "ok", "why", "In", {}), token, "", "");
    // Unfiltered, so the three reads take indexes 0 to 2 and the two writes follow at 3 and 4.
    const auto writes = service.requests();
    ASSERT_EQ(writes.size(), 5u);
    EXPECT_EQ(writes[3].path, path + "/%20a%2Fb/conflict");
    EXPECT_EQ(writes[3].method, "PATCH");
    EXPECT_EQ(writes[3].header("X-Park-Tenant-ID"), "t-1");
    EXPECT_EQ(writes[3].header("Content-Type"), "application/json");
    // The request was built with "AB"; party hashes are lower-cased before they are sent.
    EXPECT_EQ(json::parse(writes[3].body)["party_subject_hashes"], json::array({ "ab" }));
    EXPECT_EQ(writes[4].path, path + "/r%3F1/result");

    service.answer("GET", path, ScriptedAnswer::json(200, R"({"items":[]})"));
    EXPECT_EQ(apiErrorOf([&] { loadParkProfessionalAssignments(client, token, "t", "w", std::nullopt, 1); }).message(),
              "服务数据解析失败。");
}

TEST(LocalCounselParkWireTest, EmptyParkHeadersAreStillSent)
{
    // The substitute service drops empty fields, so the raw head is read instead.
    RawSocketServer peer([](const std::string &) {
        // A complete answer written by hand: Content-Length is 2 for the two bytes of the empty
        // array, and the connection closes after it.
        return std::vector<RawSocketServer::Step> { { {}, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n[]" } };
    });
    const FirmAPIClient client { APIConfiguration { peer.baseURL() } };
    EXPECT_TRUE(loadParkProfessionalAssignments(client, token, "", "", std::nullopt, 1).empty());
    const std::string head = peer.lastRequestHead();
    // The search starts with the line break, so the name matches only at the start of a header
    // line. The call has already returned, so the head has been received by now.
    EXPECT_NE(head.find("\r\nX-Park-Tenant-ID:"), std::string::npos) << head;
    EXPECT_NE(head.find("\r\nX-Workspace-ID:"), std::string::npos) << head;
}

// A line break inside a header value would end that header and begin another. Both the full CR LF
// pair and a lone LF must throw, and the zero count shows that the values are refused rather than
// cleaned up and sent.
TEST_F(LocalCounselCallsTest, HostileHeaderValuesNeverReachTheWire)
{
    EXPECT_ANY_THROW(loadParkProfessionalAssignments(client, token, "t\r\nX-Injected: 1", "w", std::nullopt, 1));
    EXPECT_ANY_THROW(loadLocalCounselEngagements(client, "tok\nX-Injected: 1", 200, 0));
    EXPECT_EQ(service.requestCount(), 0u);
}
