/*
 * Runs the enterprise provisioning calls against a local HTTP service and compares what goes over
 * the wire, what comes back and which error is raised. The fixture points its client at the fake
 * service; a test scripts the answers first, makes the calls and then reads the recorded requests,
 * clearing the records between rounds. One test uses a raw socket instead, because it needs the
 * request head exactly as sent. The last test turns errors into text without any network.
 */
#include "EnterpriseProvisioning/EnterpriseProvisioningCalls.h"

#include "EnterpriseProvisioningFixtures.h"
#include "support/ErrorOf.h"
#include "support/FakeFirmService.h"
#include "support/RawSocketServer.h"
#include "Transport/TransportError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <set>

using namespace varnel;
using namespace varnel::test;
using json = nlohmann::json;

namespace {

// Header names are case-insensitive, so they are lowered before comparison. The set also drops
// order and repeats, leaving just the question of which headers were sent.
std::set<std::string> headerNames(const RecordedRequest &request)
{
    std::set<std::string> names;
    for (const auto &[name, value] : request.headers) {
        std::string lower = name;
        // Taking the character as unsigned matters: std::tolower is undefined for negative values
        // other than EOF.
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        names.insert(lower);
    }
    return names;
}

class EnterpriseProvisioningCallsTest : public ::testing::Test
{
protected:
    // Must stay before the client, whose initialiser asks the service for its address.
    FakeFirmService service;
    FirmAPIClient client { APIConfiguration { service.baseURL() } };
    // The one field without a value has to vanish from the JSON altogether; the expected body
    // below has no key for it, not even a null.
    const EnterpriseProvisioningCreateRequest createRequest { "c1",     "plan-basic", "u1",
                                                              "91ABCDEF", "王敏",     std::nullopt,
                                                              "a@x.cn", "2027-01-01T00:00:00Z" };
};

} // namespace

// Checks method, path, query, body and the full set of headers for each call, once with a token
// and once with an empty one.
TEST_F(EnterpriseProvisioningCallsTest, FiveCallsCarryTheExactWire)
{
    // The id needs encoding in a path but not in JSON: the same record is read back as "a/b c"
    // while the requests go to a%2Fb%20c.
    const std::string record = enterpriseRecordJSON("a/b c").dump();
    service.answer("GET", "/firm/enterprise-provisioning/options",
                   ScriptedAnswer::json(200, enterpriseOptionsJSON().dump()));
    service.answer("GET", "/firm/enterprise-provisioning",
                   ScriptedAnswer::json(200, R"({"items":[)" + record + R"(],"total":40})"));
    service.answer("POST", "/firm/enterprise-provisioning", ScriptedAnswer::json(201, record));
    service.answer("POST", "/firm/enterprise-provisioning/a%2Fb%20c/resend-invite", ScriptedAnswer::json(200, record));
    service.answer("POST", "/firm/enterprise-provisioning/a%2Fb%20c/schedule-suspension",
                   ScriptedAnswer::json(200, record));

    // An empty token is not a reason to leave the header out or to refuse the call; both rounds
    // must send an Authorization header.
    for (const std::string token : { "secret-token", "" }) {
        SCOPED_TRACE(token.empty() ? "empty token" : "token");
        // Clears the recorded requests, so each round counts five of its own. The scripted answers
        // remain and serve the second round too.
        service.resetRecords();
        EXPECT_EQ(loadEnterpriseProvisioningOptions(client, token).quotaRemaining, 7);
        const auto items = loadEnterpriseProvisionings(client, token);
        ASSERT_EQ(items.size(), 1u) << "total is not compared with the items";
        EXPECT_EQ(createEnterpriseProvisioning(client, createRequest, token).id, "a/b c");
        EXPECT_EQ(resendEnterpriseProvisioningInvite(client, "a/b c", token).id, "a/b c");
        EXPECT_EQ(scheduleEnterpriseProvisioningSuspension(client, "a/b c", token).id, "a/b c");

        const auto requests = service.requests();
        ASSERT_EQ(requests.size(), 5u);
        struct Expected
        {
            const char *method;
            const char *path;
            std::optional<std::string> body;
        };
        // In the order of the calls above, since requests and expectations are matched by index.
        const Expected expected[] = {
            { "GET", "/firm/enterprise-provisioning/options", std::nullopt },
            { "GET", "/firm/enterprise-provisioning", std::nullopt },
            { "POST", "/firm/enterprise-provisioning",
              R"({"firm_client_id":"c1","plan_id":"plan-basic","service_lawyer_user_id":"u1",)"
              R"("unified_social_credit_code":"91ABCDEF","contact_name":"王敏","contact_email":"a@x.cn",)"
              R"("sponsor_end_at":"2027-01-01T00:00:00Z"})" },
            { "POST", "/firm/enterprise-provisioning/a%2Fb%20c/resend-invite", std::nullopt },
            { "POST", "/firm/enterprise-provisioning/a%2Fb%20c/schedule-suspension", std::nullopt },
        };
        for (std::size_t i = 0; i < requests.size(); ++i) {
            const auto &r = requests[i];
            SCOPED_TRACE(expected[i].path);
            EXPECT_EQ(r.method, expected[i].method);
            EXPECT_EQ(r.path, expected[i].path);
            EXPECT_EQ(r.query, "");
            EXPECT_EQ(r.body, expected[i].body.value_or(""));
            // The server's parser may drop the trailing space of "Bearer "; the raw head is checked below.
            const auto authorization = r.header("Authorization");
            EXPECT_TRUE(authorization == "Bearer " + token || (token.empty() && authorization == "Bearer"))
                << "Authorization";
            EXPECT_EQ(r.header("Accept"), "application/json");
            EXPECT_EQ(r.header("Cache-Control"), "no-store");
            // Content-Type goes with the method, not with the body: the two POSTs without a body
            // carry it as well, and the GETs do not.
            const bool write = r.method != "GET";
            EXPECT_EQ(r.header("Content-Type"), write ? std::optional<std::string>("application/json") : std::nullopt);
            // Compared as a complete set, so an additional header, such as a User-Agent added by
            // the HTTP library, fails the test just like a missing one.
            std::set<std::string> names { "accept", "authorization", "cache-control", "host" };
            if (write)
                names.insert({ "content-type", "content-length" });
            EXPECT_EQ(headerNames(r), names);
            if (expected[i].body == std::nullopt && write) {
                EXPECT_EQ(r.header("Content-Length"), "0") << "no body at all";
            }
        }
    }
}

// Reads the raw request head, where the blank after "Bearer" is still present when the token is
// empty.
TEST(EnterpriseProvisioningCalls, EmptyTokenSendsBearerAlone)
{
    // The answer {} is valid JSON but not a record, so the call throws. By then the request has
    // been sent and its head can be examined.
    RawSocketServer raw(std::vector<RawSocketServer::Step> {
        RawSocketServer::Step { {}, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}", 1 } });
    const FirmAPIClient client { APIConfiguration { raw.baseURL() } };
    EXPECT_THROW(scheduleEnterpriseProvisioningSuspension(client, "p1", ""), FirmAPIError);
    // The line breaks on both sides pin the whole header line, including its trailing blank.
    EXPECT_NE(raw.lastRequestHead().find("\r\nAuthorization: Bearer \r\n"), std::string::npos);
}

// An id must stay a single path segment whatever it contains, and one that cannot do so is refused
// before anything is sent.
TEST_F(EnterpriseProvisioningCallsTest, IdentifiersAreOneEncodedSegment)
{
    // Answers any path, so a wrongly encoded id shows up as a differing path and not as an
    // unanswered request.
    service.setFallback(ScriptedAnswer::json(200, enterpriseRecordJSON().dump()));
    // Slash, question mark, hash, percent, semicolon and blank are escaped, and Chinese characters
    // become their UTF-8 bytes, as in 企 to %E4%BC%81. Colon and at sign stay as they are.
    const std::pair<std::string, std::string> rows[] = {
        { "a/b c", "a%2Fb%20c" },
        { "企业", "%E4%BC%81%E4%B8%9A" },
        { "x?y#z%", "x%3Fy%23z%25" },
        { "...", "..." },
        { "a:b@c", "a:b@c" },
        { "a;b", "a%3Bb" },
    };
    for (const auto &[id, encoded] : rows) {
        service.resetRecords();
        resendEnterpriseProvisioningInvite(client, id, "t");
        ASSERT_EQ(service.requestCount(), 1u) << id;
        EXPECT_EQ(service.requests().at(0).path, "/firm/enterprise-provisioning/" + encoded + "/resend-invite") << id;
    }

    service.resetRecords();
    // An empty id would leave a gap in the path, and "." and ".." are dot segments that URL
    // handling resolves away. Three dots have no such meaning and were accepted above.
    for (const std::string bad : { "", ".", ".." }) {
        EXPECT_EQ(apiErrorOf([&] { resendEnterpriseProvisioningInvite(client, bad, "t"); }),
                  FirmAPIError(FirmAPIError::Kind::invalidResponse))
            << "'" << bad << "'";
        EXPECT_EQ(apiErrorOf([&] { scheduleEnterpriseProvisioningSuspension(client, bad, "t"); }),
                  FirmAPIError(FirmAPIError::Kind::invalidResponse))
            << "'" << bad << "'";
    }
    EXPECT_EQ(service.requestCount(), 0u);
}

// Shows which check wins when several could apply: size comes before status, and status before
// decoding.
TEST_F(EnterpriseProvisioningCallsTest, FailuresComeFromSendInItsOrder)
{
    struct Row
    {
        const char *label;
        ScriptedAnswer answer;
        FirmAPIError expected;
    };
    // One byte over the limit, on a failure and on a success alike; the 500 is reported as too
    // large and not as a 500.
    ScriptedAnswer oversized = ScriptedAnswer::json(500, "");
    oversized.oversizeBytes = FirmAPIClient::maximumResponseBytes + 1;
    ScriptedAnswer oversizedSuccess = ScriptedAnswer::json(200, "");
    oversizedSuccess.oversizeBytes = FirmAPIClient::maximumResponseBytes + 1;
    // The error detail is taken from the JSON "detail" field if there is one, otherwise from the
    // raw body, as with the HTML of the 502. A success status with an empty body or an incomplete
    // record is a decoding failure.
    const Row rows[] = {
        { "1,048,577 bytes on a 500", oversized, FirmAPIError(FirmAPIError::Kind::responseTooLarge) },
        { "1,048,577 bytes on a 200", oversizedSuccess, FirmAPIError(FirmAPIError::Kind::responseTooLarge) },
        { "404 with detail", ScriptedAnswer::json(404, R"({"detail":"记录不存在"})"),
          FirmAPIError::httpStatus(404, "记录不存在") },
        { "409 empty", ScriptedAnswer::json(409, ""), FirmAPIError::httpStatus(409, "") },
        { "502 not JSON", ScriptedAnswer::json(502, "<h1>bad gateway</h1>"),
          FirmAPIError::httpStatus(502, "<h1>bad gateway</h1>") },
        { "401 is only an error", ScriptedAnswer::json(401, R"({"detail":"expired"})"),
          FirmAPIError::httpStatus(401, "expired") },
        { "resend answered {}", ScriptedAnswer::json(200, "{}"), FirmAPIError(FirmAPIError::Kind::decodingFailed) },
        { "empty 2xx", ScriptedAnswer::json(200, ""), FirmAPIError(FirmAPIError::Kind::decodingFailed) },
    };
    for (const Row &row : rows) {
        // Each row scripts the same path again and so replaces the answer of the row before.
        service.answer("POST", "/firm/enterprise-provisioning/p1/resend-invite", row.answer);
        EXPECT_EQ(apiErrorOf([&] { resendEnterpriseProvisioningInvite(client, "p1", "t"); }), row.expected)
            << row.label;
    }

    // The total must be present even though its value is not compared with the number of items.
    service.answer("GET", "/firm/enterprise-provisioning", ScriptedAnswer::json(200, R"({"items":[]})"));
    EXPECT_EQ(apiErrorOf([&] { loadEnterpriseProvisionings(client, "t"); }),
              FirmAPIError(FirmAPIError::Kind::decodingFailed))
        << "no total";
}

// Errors without data are described by their bare kind. A status error adds its number and the
// detail in quotes, escaped so that it cannot break the line.
TEST(EnterpriseProvisioningErrorDescription, GenericFormOnOneLine)
{
    const auto of = [](auto error) { return genericErrorDescription(std::make_exception_ptr(error)); };
    EXPECT_EQ(of(FirmAPIError(FirmAPIError::Kind::decodingFailed)), "decodingFailed");
    EXPECT_EQ(of(FirmAPIError(FirmAPIError::Kind::responseTooLarge)), "responseTooLarge");
    EXPECT_EQ(of(FirmAPIError(FirmAPIError::Kind::invalidResponse)), "invalidResponse");
    EXPECT_EQ(of(FirmAPIError::httpStatus(409, "")), R"(httpStatus(409, ""))");
    EXPECT_EQ(of(FirmAPIError::httpStatus(409, "名额已满")), R"(httpStatus(409, "名额已满"))");
    EXPECT_EQ(of(FirmAPIError::httpStatus(400, "say \"no\"\\\nnext\r\tend\x01")),
              R"(httpStatus(400, "say \"no\"\\\nnext\r\tend\u{1}"))");
    // U+2028 and U+0085 also act as line breaks in Unicode, so they are escaped although they lie
    // outside ASCII, whereas the Chinese text above is left readable.
    EXPECT_EQ(of(FirmAPIError::httpStatus(500, "a\u2028b\u0085c")), R"(httpStatus(500, "a\u{2028}b\u{85}c"))");
    EXPECT_EQ(of(TransportError(TransportError::Kind::connection)), "connection");
    EXPECT_EQ(of(TransportError(TransportError::Kind::tls)), "tls");
    EXPECT_EQ(of(TransportError(TransportError::Kind::timeout)), "timeout");
    EXPECT_EQ(of(TransportError(TransportError::Kind::cancelled)), "cancelled");
}
