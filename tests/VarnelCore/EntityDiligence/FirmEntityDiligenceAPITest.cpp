/*
 * Runs the entity diligence API against a scripted local service and checks both what is sent and
 * how a call ends. A test first registers answers by method and path, then calls the API, then
 * reads the recorded requests back. Failures are reduced to one Outcome value, so a contract
 * error, a channel error and a success can be compared in the same way. Identifier and key faults
 * must surface before anything is sent, which the request count proves; faults in a response
 * surface only after it arrives.
 */
#include "EntityDiligence/FirmEntityDiligenceAPI.h"

#include "EntityDiligenceFixtures.h"
#include "support/FakeFirmService.h"

#include <gtest/gtest.h>

#include <functional>
#include <variant>

using namespace varnel;
using namespace varnel::test;
using namespace varnel::test::entity;

namespace {

using Kind = EntityDiligenceContractError::Kind;

// The error a call ended with: the feature's, the channel's, or none.
using Outcome = std::variant<std::monostate, Kind, FirmAPIError>;

// A contract error is reduced to its kind, but a channel error is kept whole, so that a comparison
// also covers details such as the HTTP status and the text from the server.
Outcome outcomeOf(const std::function<void()> &call)
{
    try {
        call();
        return std::monostate {};
    } catch (const EntityDiligenceContractError &error) {
        return error.kind();
    } catch (const FirmAPIError &error) {
        return error;
    }
}

std::string key() { return EntityDiligenceIdempotencyKey::make("subject-create"); }

EntitySubjectCreate subjectCommand()
{
    return EntitySubjectCreate::make("company", "华东实业", "CN", digest(), "9131****", {}, true);
}

class FirmEntityDiligenceAPITest : public ::testing::Test
{
protected:
    // The service must be declared before the API: members are initialized in order of
    // declaration, and the API's initializer asks the service for its base URL.
    FakeFirmService service;
    FirmEntityDiligenceAPI api { FirmAPIClient(APIConfiguration { service.baseURL() }), "T" };

    // Scripts one answer for each of the seven reads. The list answers hold a single record,
    // wrapped with json::array so that the body is an array, and the events answer holds a chain
    // of three.
    void answerAll()
    {
        service.answer("GET", "/entity-diligence/subjects", ScriptedAnswer::json(200, json::array({ subjectJSON() }).dump()));
        service.answer("GET", "/entity-diligence/subjects/s-1", ScriptedAnswer::json(200, subjectJSON().dump()));
        service.answer("GET", "/entity-diligence/subjects/s-1/authorizations",
                       ScriptedAnswer::json(200, json::array({ authorizationJSON() }).dump()));
        service.answer("GET", "/entity-diligence/subjects/s-1/snapshots",
                       ScriptedAnswer::json(200, json::array({ snapshotJSON() }).dump()));
        service.answer("GET", "/entity-diligence/subjects/s-1/relationships",
                       ScriptedAnswer::json(200, json::array({ relationshipJSON() }).dump()));
        service.answer("GET", "/entity-diligence/subjects/s-1/corrections",
                       ScriptedAnswer::json(200, json::array({ correctionJSON() }).dump()));
        service.answer("GET", "/entity-diligence/subjects/s-1/events", ScriptedAnswer::json(200, eventsJSON(3).dump()));
    }
};

TEST_F(FirmEntityDiligenceAPITest, ReadsCarryOnlyTheirHeadersAndTheListsThePageQuery)
{
    answerAll();
    EXPECT_EQ(api.listSubjects().size(), 1u);
    EXPECT_EQ(api.subject("s-1").id, "s-1");
    EXPECT_EQ(api.authorizations("s-1").size(), 1u);
    EXPECT_EQ(api.snapshots("s-1").size(), 1u);
    EXPECT_EQ(api.relationships("s-1").size(), 1u);
    EXPECT_EQ(api.corrections("s-1").size(), 1u);
    EXPECT_EQ(api.events("s-1").size(), 3u);

    const auto requests = service.requests();
    // The loop below uses the request's index to look up the expected pair, so a different number
    // of requests has to stop the test here.
    ASSERT_EQ(requests.size(), 7u);
    // Listed in the order of the calls above. The single subject and the events carry no page
    // query; the five lists ask for 100 entries from offset 0.
    const std::vector<std::pair<std::string, std::string>> expected {
        { "/entity-diligence/subjects", "limit=100&offset=0" },
        { "/entity-diligence/subjects/s-1", "" },
        { "/entity-diligence/subjects/s-1/authorizations", "limit=100&offset=0" },
        { "/entity-diligence/subjects/s-1/snapshots", "limit=100&offset=0" },
        { "/entity-diligence/subjects/s-1/relationships", "limit=100&offset=0" },
        { "/entity-diligence/subjects/s-1/corrections", "limit=100&offset=0" },
        { "/entity-diligence/subjects/s-1/events", "" },
    };
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const RecordedRequest &request = requests[i];
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.path, expected[i].first);
        EXPECT_EQ(request.query, expected[i].second) << request.path;
        // Collects the names to compare the whole set, so that an additional header fails the test
        // as well as a missing one. Host is left out because HTTP itself requires it. The
        // comparison depends on order.
        std::vector<std::string> names;
        for (const auto &[name, value] : request.headers)
            if (name != "Host")
                names.push_back(name);
        EXPECT_EQ(names, (std::vector<std::string> { "Accept", "Authorization", "Cache-Control" })) << request.path;
        EXPECT_EQ(request.header("Authorization"), "Bearer T");
        EXPECT_EQ(request.header("Accept"), "application/json");
        EXPECT_EQ(request.header("Cache-Control"), "no-store");
        EXPECT_TRUE(request.body.empty());
    }
}

TEST_F(FirmEntityDiligenceAPITest, WritesSendTheKeyAndTheBodyUnderTheRightPath)
{
    // This answer has status 201 and the other writes get 200; both must count as success.
    service.answer("POST", "/entity-diligence/subjects", ScriptedAnswer::json(201, subjectJSON("s-9").dump()));
    // The identifier a/1 must arrive as a%2F1. An unescaped slash would split it into two path
    // segments and miss this scripted answer.
    service.answer("POST", "/entity-diligence/subjects/s-1/authorizations/a%2F1/revoke",
                   ScriptedAnswer::json(200, authorizationJSON().dump()));
    service.answer("POST", "/entity-diligence/subjects/s-1/corrections/c-1/resolve",
                   ScriptedAnswer::json(200, correctionJSON().dump()));
    service.answer("POST", "/entity-diligence/subjects/s-1/snapshots", ScriptedAnswer::json(200, snapshotJSON().dump()));

    // The key is kept in a variable so that the recorded header can be compared with the very key
    // that was passed in.
    const std::string subjectKey = key();
    EXPECT_EQ(api.createSubject(subjectCommand(), subjectKey).id, "s-9");
    const auto revoke = EntityAuthorizationRevoke::make(3, "到期", digest(), true);
    // The subject identifier has spaces around it that must be trimmed. The answer carries the
    // identifier a-1 although a/1 was asked for, and the call must still succeed.
    api.revokeAuthorization(" s-1 ", "a/1", revoke, key());
    api.resolveCorrection("s-1", "c-1", EntityCorrectionResolve::make(1, "accept", "已核实", digest(), "", true), key());
    api.createSnapshot("s-1",
                       EntitySnapshotCreate::make("a-1", "registration", "extract", "登记机关", digest('c'), digest('d'),
                                                  digest('e'), "2026-01-01T00:00:00Z", std::nullopt,
                                                  "2027-01-01T00:00:00Z", "verified", "从登记机关取得副本", true),
                       key());

    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].header("Idempotency-Key"), subjectKey);
    // subjectCommand builds the command from fixed values, so calling it again gives the same JSON
    // text to compare with.
    EXPECT_EQ(requests[0].body, subjectCommand().toJSON().dump());
    EXPECT_EQ(requests[1].path, "/entity-diligence/subjects/s-1/authorizations/a%2F1/revoke");
    EXPECT_EQ(requests[1].body, revoke.toJSON().dump());
    for (const RecordedRequest &request : requests) {
        EXPECT_EQ(request.method, "POST");
        EXPECT_TRUE(request.query.empty());
        std::vector<std::string> names;
        // A request with a body also has Content-Length, which belongs to the HTTP message and not
        // to the API's own headers.
        for (const auto &[name, value] : request.headers)
            if (name != "Host" && name != "Content-Length")
                names.push_back(name);
        EXPECT_EQ(names, (std::vector<std::string> { "Accept", "Authorization", "Cache-Control", "Content-Type",
                                                     "Idempotency-Key" }))
            << request.path;
        EXPECT_EQ(request.header("Content-Type"), "application/json");
        EXPECT_EQ(request.header("Authorization"), "Bearer T");
    }
}

TEST_F(FirmEntityDiligenceAPITest, IdentifiersAreTrimmedEncodedOrRefusedBeforeSending)
{
    // Answers whatever subject path arrives, so the test can look at the encoding without
    // scripting each path.
    service.answerPrefix("GET", "/entity-diligence/subjects/",
                         [](const RecordedRequest &) { return ScriptedAnswer::json(200, subjectJSON().dump()); });
    // Reserved characters are percent-encoded, and other text byte by byte in UTF-8: 中 becomes
    // %E4%B8%AD. An identifier of 128 characters is the longest accepted. Three dots form an
    // ordinary name, unlike one or two, which mean the current and the parent directory in a URL
    // path.
    const std::vector<std::pair<std::string, std::string>> encoded {
        { " s-1 ", "s-1" },
        { "a/b c;中", "a%2Fb%20c%3B%E4%B8%AD" },
        { "?#%", "%3F%23%25" },
        { std::string(128, 'x'), std::string(128, 'x') },
        { "...", "..." },
    };
    for (const auto &[identifier, path] : encoded) {
        // Clears the requests of the previous round, so that the count is 1 and index 0 is the
        // current request. The scripted answer stays in place.
        service.resetRecords();
        api.subject(identifier);
        ASSERT_EQ(service.requestCount(), 1u);
        EXPECT_EQ(service.requests()[0].path, "/entity-diligence/subjects/" + path);
    }

    service.resetRecords();
    // The NUL case passes its length of 3; without it the string would end at the NUL and become
    // the valid identifier "a". The padded ".." shows that trimming comes before the check for
    // dots, and the lone byte FF is not valid UTF-8.
    for (const std::string &identifier :
         { std::string(129, 'x'), std::string(), std::string("   "), std::string("a\nb"), std::string("a\rb"),
           std::string("a\0b", 3), std::string("."), std::string(" .. "), std::string("\xFF") }) {
        EXPECT_EQ(outcomeOf([&] { api.subject(identifier); }), Outcome(Kind::invalidPathSegment));
        EXPECT_EQ(outcomeOf([&] { api.events(identifier); }), Outcome(Kind::invalidPathSegment));
    }
    const auto revoke = EntityAuthorizationRevoke::make(3, "到期", digest(), true);
    // The empty identifier must be reported even though this key is a poor one too, so the path is
    // judged before the key.
    EXPECT_EQ(outcomeOf([&] { api.revokeAuthorization("s-1", "", revoke, "bad key"); }),
              Outcome(Kind::invalidPathSegment));
    EXPECT_EQ(outcomeOf([&] { api.createSubject(subjectCommand(), std::string(15, 'k')); }),
              Outcome(Kind::invalidIdempotencyKey));
    // Counts from the reset before the loop, so it covers the refused identifiers as well as the
    // refused key.
    EXPECT_EQ(service.requestCount(), 0u);
}

TEST(FirmEntityDiligenceAPIBase, ABaseEndingInSlashGivesOneSlash)
{
    FakeFirmService service;
    service.answer("GET", "/entity-diligence/subjects", ScriptedAnswer::json(200, "[]"));
    FirmEntityDiligenceAPI api { FirmAPIClient(APIConfiguration { service.baseURL() + "/" }), "T" };
    EXPECT_TRUE(api.listSubjects().empty());
    ASSERT_EQ(service.requestCount(), 1u);
    // The raw path includes the /api/v1 prefix that the scripted paths omit, so a doubled slash at
    // the join would show up here.
    EXPECT_EQ(service.requests()[0].rawPath, "/api/v1/entity-diligence/subjects");
}

TEST_F(FirmEntityDiligenceAPITest, FailuresArriveInTheChannelsOrder)
{
    json hundred = json::array();
    for (int i = 0; i < 100; ++i)
        hundred.push_back(authorizationJSON("a-" + std::to_string(i)));
    // The added a-x differs from a-0 to a-99, so the list breaks the maximum but not the rule on
    // distinct identifiers.
    json hundredAndOne = hundred;
    hundredAndOne.push_back(authorizationJSON("a-x"));
    json twins = json::array({ authorizationJSON(), authorizationJSON() });
    json gap = eventsJSON(3);
    // Turns the sequence into 1, 2, 4 and leaves the digests linked, so that the number is the
    // only fault.
    gap[2]["sequence"] = 4;
    json marker = json::array({ authorizationJSON() });
    marker[0]["external_query_performed"] = "false";

    // The answers are handed out one per call, so the calls below must keep this order. Too many
    // entries and repeated identifiers are contract errors; the textual marker and an object in
    // place of the array already fail in decoding.
    service.answerSequence("GET", "/entity-diligence/subjects/s-1/authorizations",
                           { ScriptedAnswer::json(200, hundred.dump()), ScriptedAnswer::json(200, hundredAndOne.dump()),
                             ScriptedAnswer::json(200, twins.dump()), ScriptedAnswer::json(200, marker.dump()),
                             ScriptedAnswer::json(200, R"({"items":[]})") });
    EXPECT_EQ(api.authorizations("s-1").size(), 100u);
    EXPECT_EQ(outcomeOf([&] { api.authorizations("s-1"); }), Outcome(Kind::invalidResponse));
    EXPECT_EQ(outcomeOf([&] { api.authorizations("s-1"); }), Outcome(Kind::invalidResponse));
    EXPECT_EQ(outcomeOf([&] { api.authorizations("s-1"); }),
              Outcome(FirmAPIError(FirmAPIError::Kind::decodingFailed)));
    EXPECT_EQ(outcomeOf([&] { api.authorizations("s-1"); }),
              Outcome(FirmAPIError(FirmAPIError::Kind::decodingFailed)));

    service.answerSequence("GET", "/entity-diligence/subjects/s-1/events",
                           { ScriptedAnswer::json(200, eventsJSON(150).dump()), ScriptedAnswer::json(200, gap.dump()) });
    // Events are not held to the 100 entries that limit the lists.
    EXPECT_EQ(api.events("s-1").size(), 150u);
    EXPECT_EQ(outcomeOf([&] { api.events("s-1"); }), Outcome(Kind::invalidResponse));

    service.answer("GET", "/entity-diligence/subjects/s-404",
                   ScriptedAnswer::json(404, R"({"detail":"主体不存在"})"));
    // The text from the detail field must reach the error, because the comparison covers it along
    // with the status 404.
    EXPECT_EQ(outcomeOf([&] { api.subject("s-404"); }), Outcome(FirmAPIError::httpStatus(404, "主体不存在")));

    ScriptedAnswer huge = ScriptedAnswer::json(200, "");
    // 2 * 1024 * 1024 is 2,097,152 bytes, which must exceed what the client accepts.
    huge.oversizeBytes = 2 * 1024 * 1024;
    service.answer("POST", "/entity-diligence/subjects", huge);
    const auto tooLarge = outcomeOf([&] { api.createSubject(subjectCommand(), key()); });
    // Stops the test if the call ended in another way, since std::get below would then throw.
    ASSERT_TRUE(std::holds_alternative<FirmAPIError>(tooLarge));
    EXPECT_EQ(std::get<FirmAPIError>(tooLarge).kind(), FirmAPIError::Kind::responseTooLarge);
    EXPECT_EQ(std::get<FirmAPIError>(tooLarge).message(), "服务响应超过客户端安全上限。");
}

} // namespace
