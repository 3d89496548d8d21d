/*
 * Exercises FirmCaseAccessService over HTTP against FakeFirmService and checks what goes out on
 * the wire and which error comes back. Each test scripts answers by method and path, makes calls
 * through the fixture's api, then inspects the result, the exception or the recorded requests.
 * Answers must be registered before the call that needs them, and records have to be reset where a
 * loop expects a single request. GoogleTest builds a new fixture for each test, so neither
 * scripted answers nor recorded requests carry over between tests.
 */
#include "CaseAccess/FirmCaseAccessService.h"

#include "CaseAccessFixtures.h"
#include "support/ErrorOf.h"
#include "support/FakeFirmService.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <set>

using namespace varnel;
using namespace varnel::test;
using json = nlohmann::json;

namespace {

// HTTP header names are case-insensitive, so they are lowered before comparison. The set drops
// order and repetition: a header sent twice appears once here.
std::set<std::string> headerNames(const RecordedRequest &request)
{
    std::set<std::string> names;
    for (const auto &[name, value] : request.headers) {
        std::string lower = name;
        // The parameter is unsigned char because std::tolower is undefined for negative values
        // other than EOF, which a plain char can hold.
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        names.insert(lower);
    }
    return names;
}

class CaseAccessEndpointsTest : public ::testing::Test
{
protected:
    // Must stay declared before api: members are initialised in declaration order, and api's
    // initialiser reads service.baseURL().
    FakeFirmService service;
    FirmCaseAccessService api { FirmAPIClient { APIConfiguration { service.baseURL() } } };

    // The nullopt is the expiry, which must vanish from the body rather than appear as null. The 3
    // goes out as expected_case_version.
    const CaseAccessAssignmentCreateCommand createCommand { "u1", CaseAccessPermission::reader, validDigest,
                                                            std::nullopt, 3 };
    // The last two numbers differ so that a swap would show: 3 is sent as expected_case_version
    // and 2 as expected_assignment_version.
    const CaseAccessAssignmentUpdateCommand updateCommand { CaseAccessPermission::manager, validDigest,
                                                            "2025-01-01T00:00:00Z", 3, 2 };
    // The tabs and spaces around the reason must be gone from the body that the wire test expects.
    const CaseAccessAssignmentRevokeCommand revokeCommand { "\t 人员退出项目组 \t", 3, 2 };

    // The five calls with the given identifiers.
    std::vector<std::pair<const char *, std::function<void()>>> calls(const std::string &caseID,
                                                                      const std::string &assignmentID)
    {
        // The lambdas run after this function has returned, so the identifiers are captured by
        // copy; callers pass temporaries built from literals. Only update and revoke use
        // assignmentID.
        return {
            { "principals", [=, this] { api.loadCaseAccessPrincipals(caseID, "tok"); } },
            { "assignments", [=, this] { api.loadCaseAccessAssignments(caseID, "tok"); } },
            { "create", [=, this] { api.createCaseAccessAssignment(caseID, createCommand, "tok"); } },
            { "update", [=, this] { api.updateCaseAccessAssignment(caseID, assignmentID, updateCommand, "tok"); } },
            { "revoke", [=, this] { api.revokeCaseAccessAssignment(caseID, assignmentID, revokeCommand, "tok"); } },
        };
    }
};

} // namespace

TEST_F(CaseAccessEndpointsTest, FiveCallsCarryTheExactWire)
{
    // "a/b c;v=1" and "x?y#z%;" must each stay one path segment; a ";" would start a path parameter.
    const std::string casePath = "/cases/a%2Fb%20c%3Bv=1";
    const std::string assignmentPath = casePath + "/access-assignments/x%3Fy%23z%25%3B";
    // The answer carries the raw identifiers, and the checks below read them back unchanged:
    // percent-encoding belongs to the path alone and must not leak into the records.
    const json returned = assignmentJSON("x?y#z%;", "a/b c;v=1", 3);
    service.answer("GET", casePath + "/access-principals", ScriptedAnswer::json(200, principalListJSON(2).dump()));
    service.answer("GET", casePath + "/access-assignments",
                   ScriptedAnswer::json(200, json::array({ returned }).dump()));
    service.answer("POST", casePath + "/access-assignments", ScriptedAnswer::json(201, returned.dump()));
    service.answer("PUT", assignmentPath, ScriptedAnswer::json(200, returned.dump()));
    service.answer("POST", assignmentPath + "/revoke", ScriptedAnswer::json(200, returned.dump()));

    const std::string token = "secret-token";
    // The order of these five calls has to match the rows of expected[], because the requests are
    // compared by index.
    EXPECT_EQ(api.loadCaseAccessPrincipals("a/b c;v=1", token).items.size(), 2u);
    EXPECT_EQ(api.loadCaseAccessAssignments("a/b c;v=1", token).at(0).id, "x?y#z%;");
    EXPECT_EQ(api.createCaseAccessAssignment("a/b c;v=1", createCommand, token).caseID, "a/b c;v=1");
    EXPECT_EQ(api.updateCaseAccessAssignment("a/b c;v=1", "x?y#z%;", updateCommand, token).version, 3);
    EXPECT_EQ(api.revokeCaseAccessAssignment("a/b c;v=1", "x?y#z%;", revokeCommand, token).id, "x?y#z%;");

    const auto requests = service.requests();
    // Fatal on purpose: the loop below runs over requests and indexes expected[], so a sixth
    // request would read past its end.
    ASSERT_EQ(requests.size(), 5u);
    struct Expected
    {
        const char *method;
        std::string path;
        std::string body;
    };
    // Bodies are compared as text, so key order and the absence of whitespace are part of the
    // contract. The create body has no expires_at because createCommand holds no expiry, while the
    // update body carries one.
    const Expected expected[] = {
        { "GET", casePath + "/access-principals", "" },
        { "GET", casePath + "/access-assignments", "" },
        { "POST", casePath + "/access-assignments",
          R"({"principal_user_id":"u1","permission":"reader","conflict_evidence_sha256":")" + validDigest
              + R"(","expected_case_version":3})" },
        { "PUT", assignmentPath,
          R"({"permission":"manager","conflict_evidence_sha256":")" + validDigest
              + R"(","expires_at":"2025-01-01T00:00:00Z","expected_case_version":3,"expected_assignment_version":2})" },
        { "POST", assignmentPath + "/revoke",
          R"({"reason":"人员退出项目组","expected_case_version":3,"expected_assignment_version":2})" },
    };
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const auto &r = requests[i];
        SCOPED_TRACE(expected[i].path);
        EXPECT_EQ(r.method, expected[i].method);
        EXPECT_EQ(r.path, expected[i].path);
        EXPECT_EQ(r.query, "");
        EXPECT_EQ(r.body, expected[i].body);
        // A plain boolean check with a label: on failure GoogleTest does not print the header
        // value that was received, as EXPECT_EQ would.
        EXPECT_TRUE(r.header("Authorization") == std::string("Bearer secret-token")) << "Authorization";
        EXPECT_EQ(r.header("Accept"), "application/json");
        EXPECT_EQ(r.header("Cache-Control"), "no-store");
        const bool write = r.method != "GET";
        // A GET must have no Content-Type at all, which is why the expected value is nullopt
        // rather than an empty string.
        EXPECT_EQ(r.header("Content-Type"), write ? std::optional<std::string>("application/json") : std::nullopt);
        // The whole set of names is compared, so one additional header, such as a User-Agent,
        // fails the test. Writes add the two headers that describe a body.
        std::set<std::string> names { "accept", "authorization", "cache-control", "host" };
        if (write)
            names.insert({ "content-type", "content-length" });
        EXPECT_EQ(headerNames(r), names);
    }
}

TEST_F(CaseAccessEndpointsTest, IdentifiersThatWouldChangeTheEndpointNeverLeave)
{
    // An empty identifier would leave an empty segment, and dot segments are removed when a URL is
    // normalised: "/cases/../access-principals" would turn into "/access-principals", a different
    // endpoint.
    for (const std::string bad : { "", ".", ".." }) {
        for (const auto &[label, call] : calls(bad, "a1")) {
            try {
                call();
                // Reached only if the call returned normally. An exception of another type is not
                // caught here and fails the test as well.
                ADD_FAILURE() << label << " sent for case id '" << bad << "'";
            } catch (const CaseAccessContractError &e) {
                EXPECT_EQ(e.kind(), CaseAccessContractError::Kind::invalidIdentifier) << label;
            }
        }
        for (const auto &[label, call] : calls("case-1", bad)) {
            // The other three calls ignore the assignment id and would send a valid request for
            // "case-1", breaking the zero count below. The labels are C strings, so string_view is
            // needed to compare text instead of pointers.
            if (std::string_view(label) != "update" && std::string_view(label) != "revoke")
                continue;
            EXPECT_THROW(call(), CaseAccessContractError) << label << " assignment id '" << bad << "'";
        }
    }
    // One count covers both loops: refusal has to happen before anything is sent, not after a
    // server error.
    EXPECT_EQ(service.requestCount(), 0u);

    // Anything else is encoded into one segment and sent.
    const std::pair<std::string, std::string> encoded[] = {
        { "../admin", "/cases/..%2Fadmin/access-principals" },
        { "%2e%2e", "/cases/%252e%252e/access-principals" },
        { "...", "/cases/.../access-principals" },
        { " .. ", "/cases/%20..%20/access-principals" },
        { "案件\r\n1", "/cases/%E6%A1%88%E4%BB%B6%0D%0A1/access-principals" },
    };
    // No answer is scripted for these paths, so the call is expected to end in FirmAPIError; the
    // recorded path is what matters. In "%2e%2e" the percent sign itself is encoded to %25, so one
    // decoding step gives back the literal text and not "..".
    for (const auto &[caseID, path] : encoded) {
        // Without this the earlier rounds would still be recorded, and the check for exactly one
        // request would fail from the second round on.
        service.resetRecords();
        EXPECT_THROW(api.loadCaseAccessPrincipals(caseID, "tok"), FirmAPIError);
        const auto requests = service.requests();
        ASSERT_EQ(requests.size(), 1u) << caseID;
        EXPECT_EQ(requests[0].path, path);
    }
}

TEST_F(CaseAccessEndpointsTest, FailuresArriveInTheChannelsOrder)
{
    const std::string principals = "/cases/c1/access-principals";
    const std::string assignments = "/cases/c1/access-assignments";
    const std::string revoke = "/cases/c1/access-assignments/a1/revoke";

    // Both too large and a 403. The row below expects responseTooLarge, so the size limit has to
    // win over the status.
    ScriptedAnswer oversize403;
    oversize403.status = 403;
    oversize403.oversizeBytes = 2 * 1024 * 1024;
    json unknownKey = principalListJSON(1);
    unknownKey["items"][0]["email"] = "x@y.z";
    std::string repeatedKey = principalListJSON(1).dump();
    // Inserts before the final brace, giving {"items":[...],"items":[]}. This has to be done on
    // the text because a json object cannot hold the same key twice.
    repeatedKey.insert(repeatedKey.size() - 1, R"(,"items":[])");

    // The path also selects the call to make: principals and assignments have their own branches,
    // anything else is a revoke.
    struct Row
    {
        const char *label;
        std::string method;
        std::string path;
        ScriptedAnswer answer;
        FirmAPIError::Kind kind;
        std::string text;
    };
    // The rows pin the order of checks: size, then status, then decoding. For an error status the
    // text is the body's detail if there is one, otherwise a sentence with the number. A 204 is a
    // success status, so its empty body fails only at decoding.
    const Row rows[] = {
        { "2 MB 403", "GET", principals, oversize403, FirmAPIError::Kind::responseTooLarge,
          "服务响应超过客户端安全上限。" },
        { "empty 500", "GET", assignments, ScriptedAnswer { 500, "", "" }, FirmAPIError::Kind::httpStatus,
          "请求失败，状态码 500。" },
        { "409 with detail", "POST", revoke, ScriptedAnswer::json(409, R"({"detail":"授权版本已变化"})"),
          FirmAPIError::Kind::httpStatus, "授权版本已变化" },
        { "409 empty", "POST", revoke, ScriptedAnswer { 409, "", "" }, FirmAPIError::Kind::httpStatus,
          "请求失败，状态码 409。" },
        { "revoke answered 204", "POST", revoke, ScriptedAnswer { 204, "", "" }, FirmAPIError::Kind::decodingFailed,
          "服务数据解析失败。" },
        { "assignments wrapped in an object", "GET", assignments, ScriptedAnswer::json(200, R"({"items":[]})"),
          FirmAPIError::Kind::decodingFailed, "服务数据解析失败。" },
        { "201 principals", "GET", principals, ScriptedAnswer::json(200, principalListJSON(201).dump()),
          FirmAPIError::Kind::decodingFailed, "服务数据解析失败。" },
        { "principal with unknown key", "GET", principals, ScriptedAnswer::json(200, unknownKey.dump()),
          FirmAPIError::Kind::decodingFailed, "服务数据解析失败。" },
        { "principals with a repeated key", "GET", principals, ScriptedAnswer::json(200, repeatedKey),
          FirmAPIError::Kind::decodingFailed, "服务数据解析失败。" },
        { "not JSON", "GET", principals, ScriptedAnswer { 200, "<html/>", "text/html" },
          FirmAPIError::Kind::decodingFailed, "服务数据解析失败。" },
    };
    for (const auto &row : rows) {
        // Several rows script the same method and path, so each row depends on its answer
        // replacing the one before.
        service.answer(row.method, row.path, row.answer);
        const FirmAPIError error = apiErrorOf([&] {
            if (row.path == principals)
                api.loadCaseAccessPrincipals("c1", "tok");
            else if (row.path == assignments)
                api.loadCaseAccessAssignments("c1", "tok");
            else
                api.revokeCaseAccessAssignment("c1", "a1", revokeCommand, "tok");
        });
        EXPECT_EQ(error.kind(), row.kind) << row.label;
        EXPECT_EQ(error.message(), row.text) << row.label;
    }

    // This layer has no count limit on assignments; the store applies its own.
    service.answer("GET", assignments, ScriptedAnswer::json(200, assignmentArrayJSON(500, "c1").dump()));
    EXPECT_EQ(api.loadCaseAccessAssignments("c1", "tok").size(), 500u);
}

TEST_F(CaseAccessEndpointsTest, EmptyTokenIsStillSentAsBearer)
{
    service.answer("POST", "/cases/c1/access-assignments",
                   ScriptedAnswer::json(201, assignmentJSON("a1", "c1").dump()));
    api.createCaseAccessAssignment("c1", createCommand, "");
    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto authorization = requests[0].header("Authorization");
    ASSERT_TRUE(authorization.has_value());
    // The trailing space of "Bearer " may be dropped by the server's header parser.
    EXPECT_TRUE(*authorization == "Bearer " || *authorization == "Bearer") << "Authorization";
    // With no expiry the key is left out entirely; a null value would also contain the name and
    // fail here.
    EXPECT_EQ(requests[0].body.find("expires_at"), std::string::npos);
}
