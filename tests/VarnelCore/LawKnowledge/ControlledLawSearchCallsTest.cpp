/*
 * Drives the two calls of the controlled law search over HTTP against a scripted local service and
 * checks both what goes out and what comes back. The normal order is to load a disclosure for a
 * set of parameters and then pass both to the search, which repeats the disclosure's digest and
 * notice version in its body. Several tests skip the load and build the disclosure from the same
 * fixture JSON, so the search can be tested alone. Refusals show up as typed errors, and the
 * service's record of requests proves whether anything was sent.
 */
#include "LawKnowledge/ControlledLawSearchCalls.h"

#include "LawSearchFixtures.h"
#include "Transport/TransportError.h"
#include "Transport/ValueForms.h"
#include "support/ErrorOf.h"
#include "support/FakeFirmService.h"

#include <gtest/gtest.h>

#include <thread>

using namespace varnel;
using namespace varnel::test;
using json = nlohmann::json;

namespace {

// Answers are scripted under the path without a prefix, while the recorded rawPath has "/api/v1"
// in front, so the assertions add it themselves.
const std::string disclosurePath = "/lawyer-knowledge-graph/yuandian/law-search/processing-disclosure";
const std::string searchPath = "/lawyer-knowledge-graph/yuandian/law-search";

class ControlledLawSearchCallsTest : public ::testing::Test
{
protected:
    // The service must stay declared before the client: members are initialised in declaration
    // order, and the client's configuration reads the service's base URL.
    FakeFirmService service;
    FirmAPIClient client { APIConfiguration { service.baseURL() } };
    // The untidy spacing is deliberate input. The outer blanks are dropped, and the ideographic
    // space and the tab each turn into one plain space, giving "格式条款 提示 义务" on the wire. The empty
    // last list adds no key to fatiao_filter.
    const ControlledLawSearchParameters parameters =
        ControlledLawSearchParameters::make("  格式条款\u3000提示\t义务 ", 8, { "现行有效" }, {});

    // Decodes the same JSON that the tests script as the service's answer, so a loaded disclosure
    // can be compared with it as a whole.
    ControlledLawSearchDisclosure disclosure() const
    {
        return ControlledLawSearchDisclosure::fromJSON(lawDisclosureJSON());
    }
};

} // namespace

TEST_F(ControlledLawSearchCallsTest, DisclosureAndSearchCarryTheExactWire)
{
    service.answer("POST", disclosurePath, ScriptedAnswer::json(200, lawDisclosureJSON().dump()));
    // One scripted answer serves both searches below.
    service.answer("POST", searchPath,
                   ScriptedAnswer::json(200, lawResultJSON(json::array({ lawCandidateJSON(articleURL()) })).dump()));

    const auto loaded = loadControlledLawSearchDisclosure(client, parameters, "tok");
    EXPECT_EQ(loaded, disclosure());
    const auto first = executeControlledLawSearch(client, parameters, loaded, "tok");
    ASSERT_EQ(first.items.size(), 1u);
    // The second search repeats the first with an empty token, to show that a new request id is
    // made and what the Authorization header then holds.
    executeControlledLawSearch(client, parameters, loaded, "");

    const auto sent = service.requests();
    // Fatal on purpose, because the checks below index the list: 0 is the disclosure, 1 and 2 are
    // the searches.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].rawPath, "/api/v1" + disclosurePath);
    EXPECT_EQ(sent[0].body, R"({"query":"格式条款 提示 义务","return_num":8,"fatiao_filter":{"sxx":["现行有效"]}})");
    for (const auto &request : sent) {
        EXPECT_EQ(request.header("Accept"), "application/json");
        EXPECT_EQ(request.header("Content-Type"), "application/json");
        EXPECT_EQ(request.header("Cache-Control"), "no-store");
        EXPECT_FALSE(request.hasHeader("Idempotency-Key"));
    }
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer tok");
    const auto bare = sent[2].header("Authorization");  // the wire may drop the trailing space
    EXPECT_TRUE(bare == "Bearer " || bare == "Bearer");

    std::vector<std::string> ids;
    for (const auto &request : { sent[1], sent[2] }) {
        EXPECT_EQ(request.rawPath, "/api/v1" + searchPath);
        // Parsed just to pull out the id. nlohmann::json sorts object keys, so the order of keys
        // has to be checked on the raw text.
        const json body = json::parse(request.body);
        // The raw body keeps the declared order.
        EXPECT_EQ(request.body.find(R"({"query":"格式条款 提示 义务","return_num":8,"fatiao_filter":{"sxx":["现行有效"]},)"
                                    R"("consent_confirmed":true,"data_minimization_confirmed":true,"client_request_id":")"),
                  0u);
        const std::string id = body.at("client_request_id");
        // A UUID in text form has 32 hex digits and 4 hyphens, 36 characters, and the client must
        // write the digits in lower case.
        EXPECT_EQ(id.size(), 36u);
        EXPECT_TRUE(isUUIDText(id));
        EXPECT_EQ(id.find_first_of("ABCDEF"), std::string::npos);
        // The notice version and the 64 b's come from the loaded disclosure. The closing quote and
        // brace in the pattern make the digest the last value in its object.
        EXPECT_NE(request.body.find(R"(","notice_version":"LEGAL-RETRIEVAL-V1-2026-01","disclosure_sha256":")"
                                    + std::string(64, 'b') + "\"}"),
                  std::string::npos);
        ids.push_back(id);
    }
    // The id belongs to the call, not to the parameters: two identical searches still get
    // different ids.
    EXPECT_NE(ids[0], ids[1]);
}

TEST_F(ControlledLawSearchCallsTest, TrailingSlashBaseGivesOneSlash)
{
    service.answer("POST", disclosurePath, ScriptedAnswer::json(200, lawDisclosureJSON().dump()));
    // Two extra slashes at the end of the base must not leak into the path, which would otherwise
    // start with more than one.
    FirmAPIClient slashed { APIConfiguration { service.baseURL() + "//" } };
    loadControlledLawSearchDisclosure(slashed, parameters, "tok");
    ASSERT_EQ(service.requestCount(), 1u);
    EXPECT_EQ(service.requests()[0].rawPath, "/api/v1" + disclosurePath);
}

TEST_F(ControlledLawSearchCallsTest, RefusedAnswersReachNoCaller)
{
    // Each altered notice differs from a valid one in a single place, so the refusal can be traced
    // to that change.
    json otherOrigin = lawDisclosureJSON();
    otherOrigin["processor"]["origin"] = "https://elsewhere.example:443";
    json reusable = lawDisclosureJSON();
    reusable["single_use"] = false;
    json missing = lawDisclosureJSON();
    missing.erase("verification_warning");
    struct Case
    {
        const char *name;
        ScriptedAnswer answer;
        FirmAPIError expected;
    };
    // A notice that decodes but holds a value the client does not accept gives invalidResponse,
    // while text that cannot be decoded gives decodingFailed. An HTTP error keeps its status and
    // the service's detail, or an empty text if the body is empty. The oversized answer is
    // 1,048,577 bytes, one more than 1 MiB.
    const std::vector<Case> cases {
        { "another origin", ScriptedAnswer::json(200, otherOrigin.dump()),
          FirmAPIError(FirmAPIError::Kind::invalidResponse) },
        { "reusable notice", ScriptedAnswer::json(200, reusable.dump()),
          FirmAPIError(FirmAPIError::Kind::invalidResponse) },
        { "missing key", ScriptedAnswer::json(200, missing.dump()), FirmAPIError(FirmAPIError::Kind::decodingFailed) },
        { "not JSON", ScriptedAnswer::json(200, "<html>"), FirmAPIError(FirmAPIError::Kind::decodingFailed) },
        { "duplicate key", ScriptedAnswer::json(200, R"({"max_results":8,"max_results":8})"),
          FirmAPIError(FirmAPIError::Kind::decodingFailed) },
        { "403 detail", ScriptedAnswer::json(403, R"({"detail":"外部检索未开通"})"),
          FirmAPIError::httpStatus(403, "外部检索未开通") },
        { "401", ScriptedAnswer::json(401, ""), FirmAPIError::httpStatus(401, "") },
        { "oversized", ScriptedAnswer { 200, "", "application/json", {}, {}, 1'048'577 },
          FirmAPIError(FirmAPIError::Kind::responseTooLarge) },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The same route is scripted again on each pass, so the new answer has to take the place
        // of the one before.
        service.answer("POST", disclosurePath, c.answer);
        EXPECT_EQ(apiErrorOf([&] { loadControlledLawSearchDisclosure(client, parameters, "tok"); }), c.expected);
    }
    EXPECT_EQ(FirmAPIError::httpStatus(403, "外部检索未开通").message(), "外部检索未开通");

    // The second link has the expected host but uses http instead of https. That one candidate
    // fails the whole search; it is not dropped from the list.
    json httpLink = lawResultJSON(json::array({ lawCandidateJSON(), lawCandidateJSON("http://"
                                                                                   + ControlledLawCandidate::articleHost
                                                                                   + "/a") }));
    service.answer("POST", searchPath, ScriptedAnswer::json(200, httpLink.dump()));
    EXPECT_EQ(apiErrorOf([&] { executeControlledLawSearch(client, parameters, disclosure(), "tok"); }).kind(),
              FirmAPIError::Kind::invalidResponse);
}

TEST_F(ControlledLawSearchCallsTest, SearchChecksTheDisclosureAgainBeforeSending)
{
    // A good answer is ready, so the errors below can't come from the service.
    service.answer("POST", searchPath, ScriptedAnswer::json(200, lawResultJSON(json::array()).dump()));
    // The disclosure states max_results 8 and these parameters ask for 3, so the notice does not
    // cover this search.
    const auto otherCount = ControlledLawSearchParameters::make("格式条款", 3, {}, {});
    EXPECT_EQ(apiErrorOf([&] { executeControlledLawSearch(client, otherCount, disclosure(), "tok"); }).kind(),
              FirmAPIError::Kind::invalidResponse);
    auto tampered = disclosure();
    // The change is made after fromJSON has run its checks, so the search has to check the object
    // again itself.
    tampered.noticeVersion = "legal-retrieval-v1-x";
    EXPECT_EQ(apiErrorOf([&] { executeControlledLawSearch(client, parameters, tampered, "tok"); }).kind(),
              FirmAPIError::Kind::invalidResponse);
    EXPECT_EQ(service.requestCount(), 0u);
}

TEST_F(ControlledLawSearchCallsTest, StoppingTheCallCancelsItSilently)
{
    ScriptedAnswer slow = ScriptedAnswer::json(200, lawDisclosureJSON().dump());
    slow.delay = std::chrono::milliseconds(5000);
    service.answer("POST", disclosurePath, slow);
    std::stop_source stop;
    // The load blocks the test's own thread, so the stop request has to come from another one.
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        stop.request_stop();
    });
    const auto started = std::chrono::steady_clock::now();
    try {
        loadControlledLawSearchDisclosure(client, parameters, "tok", stop.get_token());
        ADD_FAILURE() << "no error";
    } catch (const TransportError &e) {
        EXPECT_EQ(e.kind(), TransportError::Kind::cancelled);
    }
    stopper.join();
    // The stop comes after about 100 ms and the answer after 5000 ms. Ending below 3000 ms shows
    // that the call was broken off and did not wait for the answer.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(3000));
}
