/*
 * Exercises the native professional channel against a fake HTTP service: session checks, request
 * headers, failure mapping, read caps, redirects, step-up verification and sign-in. A test
 * registers an answer for a method and path, calls the client, then checks the result or the
 * thrown type and often reads back the recorded requests. A native request is built from a
 * session, which is validated first, and then goes to sendNativeProfessional. Within a test the
 * fixture's service is shared, so a later answer for a route replaces the earlier one, and
 * recorded requests add up until they are reset.
 */
#include "JurisdictionPack/JurisdictionPackClient.h"
#include "LegalIDE/LegalIDECalls.h"
#include "PrivilegeCustody/PrivilegeCustodyCalls.h"
#include "ServiceOrders/LocalCounselServiceOrderCalls.h"
#include "Session/FirmProfessionalNativeAuth.h"
#include "Transport/FirmAPIClient.h"
#include "Transport/FirmProfessionalNativeSession.h"
#include "Transport/ProfessionalStepUp.h"
#include "Transport/StrictBaseProfessionalDecoding.h"
#include "Transport/TransportError.h"

#include "support/FakeFirmService.h"
#include "support/SignInScript.h"

#include <gtest/gtest.h>

#include <functional>

using namespace varnel;
using namespace varnel::test;
using json = nlohmann::json;

namespace {

// A baseline that passes validation. Tests copy it and change a single field, so a rejection can
// be put down to that field.
FirmProfessionalNativeSession validSession()
{
    return { "jti-0123456789abcdef", FirmProfessionalNativeSession::macOSClientID, "v1.device-0123456789",
             "6f1c2b8e-3d4a-4c5b-9e7f-0a1b2c3d4e5f", "7f1c2b8e-3d4a-4c5b-9e7f-0a1b2c3d4e5f",
             "8f1c2b8e-3d4a-4c5b-9e7f-0a1b2c3d4e5f", "lawyer", "mfa" };
}

// Turns the throw into a bool that a table can compare. A wrong kind is recorded as a test failure
// while false is still returned; an exception of another type is not caught here.
bool validates(const FirmProfessionalNativeSession &session)
{
    try {
        session.validate();
        return true;
    } catch (const BaseProfessionalClientError &e) {
        EXPECT_EQ(e.kind(), BaseProfessionalClientError::Kind::invalidNativeSession);
        return false;
    }
}

} // namespace

TEST(FirmProfessionalNativeSession, Validate)
{
    using Edit = std::function<void(FirmProfessionalNativeSession &)>;
    struct Row { const char *label; Edit edit; bool valid; };
    // The jti rows bracket its length from both ends: 15 and 2049 fail, 16 and 2048 pass. Sixteen
    // CJK characters are 48 bytes in UTF-8 and show that the value need not be ASCII. The UUID
    // rows accept upper case but not absent or moved hyphens. A role may carry outer spaces, yet
    // one made of nothing but spaces fails like an empty one.
    const Row rows[] = {
        { "valid", [](auto &) {}, true },
        { "client id case", [](auto &s) { s.clientID = "com.morvale.tavelin.Varnel"; }, false },
        { "assurance upper", [](auto &s) { s.assuranceLevel = "MFA"; }, false },
        { "jti 15", [](auto &s) { s.sessionJTI = std::string(15, 'a'); }, false },
        { "jti 16", [](auto &s) { s.sessionJTI = std::string(16, 'a'); }, true },
        { "jti 2048", [](auto &s) { s.sessionJTI = std::string(2048, 'a'); }, true },
        { "jti 2049", [](auto &s) { s.sessionJTI = std::string(2049, 'a'); }, false },
        { "jti 16 CJK graphemes", [](auto &s) { s.sessionJTI = ""; for (int i = 0; i < 16; ++i) s.sessionJTI += "律"; }, true },
        { "jti space", [](auto &s) { s.sessionJTI = "jti-0123456 789abcdef"; }, false },
        { "jti tab", [](auto &s) { s.sessionJTI = "jti-0123456\t789abcdef"; }, false },
        { "jti newline", [](auto &s) { s.sessionJTI = "jti-0123456789abcdef\n"; }, false },
        { "jti U+200B", [](auto &s) { s.sessionJTI = "jti-0123456\u200b789abcdef"; }, false },
        { "device space", [](auto &s) { s.deviceID = "v1.device 0123456789"; }, false },
        { "principal upper", [](auto &s) { s.principalID = "6F1C2B8E-3D4A-4C5B-9E7F-0A1B2C3D4E5F"; }, true },
        { "principal no hyphens", [](auto &s) { s.principalID = "6f1c2b8e3d4a4c5b9e7f0a1b2c3d4e5f"; }, false },
        { "actor misplaced hyphen", [](auto &s) { s.actorUserID = "7f1c2b8e3-d4a-4c5b-9e7f-0a1b2c3d4e5f"; }, false },
        { "firm not uuid", [](auto &s) { s.lawFirmID = "firm"; }, false },
        { "role padded", [](auto &s) { s.memberRole = "  partner  "; }, true },
        { "role empty", [](auto &s) { s.memberRole = ""; }, false },
        { "role spaces", [](auto &s) { s.memberRole = "    "; }, false },
        // The native checks' white space has no tab: it stays and counts as a control character.
        { "role between tabs", [](auto &s) { s.memberRole = "\tpartner\t"; }, false },
        { "role 40", [](auto &s) { s.memberRole = std::string(40, 'r'); }, true },
        { "role 41", [](auto &s) { s.memberRole = std::string(41, 'r'); }, false },
        { "role bell", [](auto &s) { s.memberRole = "part\x07ner"; }, false },
    };
    for (const auto &row : rows) {
        auto session = validSession();
        row.edit(session);
        EXPECT_EQ(validates(session), row.valid) << row.label;
    }
}

class NativeChannelTest : public ::testing::Test
{
protected:
    // Must stay declared before client: members are initialised in declaration order, and the
    // client's base URL is read from the service.
    FakeFirmService service;
    FirmAPIClient client { APIConfiguration { service.baseURL() } };

    // Scripts one answer for GET /pro, sends a native request to it and hands back the caught
    // error. If the call returns normally, the test is marked as failed and an error with status 0
    // is returned, so the caller's own comparison can still run.
    FirmProfessionalHTTPError failure(int status, std::string body, HttpHeaders headers = {})
    {
        ScriptedAnswer answer { status, std::move(body) };
        answer.headers = std::move(headers);
        service.answer("GET", "/pro", answer);
        try {
            client.sendNativeProfessional(client.makeNativeProfessionalRequest(validSession(), "GET", "/pro"));
        } catch (const FirmProfessionalHTTPError &e) {
            return e;
        }
        ADD_FAILURE() << "no FirmProfessionalHTTPError for " << status;
        return { 0, "", "", std::nullopt };
    }
};

TEST_F(NativeChannelTest, RequestCarriesIdentityAndNoAuthorization)
{
    service.answer("POST", "/pro/write", ScriptedAnswer::json(201, R"({"ok":true})"));
    const auto request = client.makeNativeProfessionalRequest(validSession(), "POST", "/pro/write", std::string("{}"),
                                                              { { "limit", "5" } });
    EXPECT_EQ(client.sendNativeProfessional(request), R"({"ok":true})");
    const auto r = service.requests().at(0);
    EXPECT_EQ(r.query, "limit=5");
    EXPECT_TRUE(r.header("X-Tavelin-Session-JTI") == std::string("jti-0123456789abcdef"));
    EXPECT_EQ(r.header("X-Tavelin-Client-ID"), "com.morvale.tavelin.varnel");
    EXPECT_EQ(r.header("X-Tavelin-Device-ID"), "v1.device-0123456789");
    EXPECT_EQ(r.header("Cache-Control"), "no-store");
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    // The session identifies the caller through the X-Tavelin headers; a bearer token or cookie
    // beside them would mix this channel with the token one.
    EXPECT_FALSE(r.hasHeader("Authorization"));
    EXPECT_FALSE(r.hasHeader("Cookie"));

    service.answer("GET", "/pro/empty", ScriptedAnswer::json(204, ""));
    EXPECT_EQ(client.sendNativeProfessional(client.makeNativeProfessionalRequest(validSession(), "GET", "/pro/empty")), "");

    auto broken = validSession();
    broken.assuranceLevel = "password";
    // Validation happens while the request is being built, so a bad session throws before there is
    // anything to send.
    EXPECT_THROW(client.makeNativeProfessionalRequest(broken, "GET", "/pro"), BaseProfessionalClientError);
}

TEST_F(NativeChannelTest, FailedAnswersBecomeProfessionalHTTPErrors)
{
    // Here detail is a string rather than an object, so there is no code or message to take, and
    // both are derived from the status instead.
    const auto notEnvelope = failure(404, R"({"detail":"gone"})");
    EXPECT_EQ(notEnvelope, FirmProfessionalHTTPError(404, "firm_professional_http_404", "专业请求失败，状态码 404。", std::nullopt));

    // The header is scripted in lower case and still found, as HTTP header names ignore case. Its
    // value travels inside the error, where a caller can take it for verifyProfessionalStepUp.
    const auto stepUp = failure(428, R"({"detail":{"code":"firm_professional_step_up_required","message":"需要验证"}})",
                                { { "x-step-up-challenge", "challenge-0123456789" } });
    EXPECT_EQ(stepUp, FirmProfessionalHTTPError(428, "firm_professional_step_up_required", "需要验证",
                                                std::string("challenge-0123456789")));

    // An envelope without a message is not half used: its code, conflict, is dropped and both
    // parts fall back to the status. The next case shows that an extra key inside detail is
    // tolerated.
    EXPECT_EQ(failure(409, R"({"detail":{"code":"conflict"}})"),
              FirmProfessionalHTTPError(409, "firm_professional_http_409", "专业请求失败，状态码 409。", std::nullopt));
    EXPECT_EQ(failure(500, R"({"detail":{"code":"c","message":"m","extra":1}})"),
              FirmProfessionalHTTPError(500, "c", "m", std::nullopt));
    // The challenge header is read for every failing status.
    EXPECT_EQ(failure(403, "", { { "X-Step-Up-Challenge", "abc" } }).stepUpChallenge(), "abc");
}

TEST_F(NativeChannelTest, AnErrorKeepsItsOwnWords)
{
    // The service's code stays; an empty message becomes the status text, not a contract failure's text.
    const auto empty = failure(403, R"({"detail":{"code":"forbidden","message":""}})");
    // Unlike a missing message, an empty one does not cost the code: forbidden survives and just
    // the text is replaced, so callers can still branch on it.
    EXPECT_EQ(empty.code(), "forbidden");
    EXPECT_EQ(empty.message(), "专业请求失败，状态码 403。");
    // So does a message that shows nothing: white space, control, format and default-ignorable characters, the
    // blank braille pattern.
    for (const std::string blank : { " \\n\\t", "\\u3000\\u00a0", "\\u200b\\ufeff\\u202e", "\\u3164\\u2800",
                                     "\\u115f\\u1160\\ufe0f\\u034f\\uffa0" }) {
        // The doubled backslashes put JSON escapes into the body, so the invisible characters
        // appear once the client has decoded it.
        const auto shown = failure(403, R"({"detail":{"code":"forbidden","message":")" + blank + R"("}})");
        EXPECT_EQ(shown.code(), "forbidden") << blank;
        EXPECT_EQ(shown.message(), "专业请求失败，状态码 403。") << blank;
    }

    const std::string contractText = "服务响应不满足严格合同。";
    // Captures a real parse error, because the table needs the JSON library's own exception type
    // and not just DecodingError.
    std::exception_ptr parseFailure;
    try {
        const json broken = json::parse("{");
        ADD_FAILURE() << broken.dump();
    } catch (...) {
        parseFailure = std::current_exception();
    }
    struct Row
    {
        const char *label;
        std::exception_ptr error;
        std::string text;
    };
    // errorText keeps the wording an error brings along, even that of a foreign runtime_error.
    // Decoding errors and thrown values that are not exceptions get the fallback text, so decoding
    // failures have to be told apart from other exceptions.
    const Row rows[] = {
        { "native, empty message", std::make_exception_ptr(empty), "专业请求失败，状态码 403。" },
        { "token, empty message", std::make_exception_ptr(FirmAPIError::httpStatus(403, "")), "请求失败，状态码 403。" },
        { "service message", std::make_exception_ptr(FirmProfessionalHTTPError(409, "c", "已被他人更新", std::nullopt)),
          "已被他人更新" },
        { "decoding", std::make_exception_ptr(DecodingError("missing key")), contractText },
        { "the JSON library's decoding", parseFailure, contractText },
        { "foreign", std::make_exception_ptr(std::runtime_error("钥匙串不可用")), "钥匙串不可用" },
        { "not an exception", std::make_exception_ptr(42), contractText },
    };
    for (const auto &row : rows)
        EXPECT_EQ(errorText(row.error, contractText), row.text) << row.label;
}

TEST_F(NativeChannelTest, ReadCapStopsTheAnswerAndKeepsAFailuresStatus)
{
    constexpr std::size_t cap = 4096;
    const auto request = client.makeNativeProfessionalRequest(validSession(), "GET", "/pro");
    // Replaces the answer at GET /pro with a body of the given size. The challenge header goes
    // along so that the failing cases below can show that it survives an unread body.
    auto scripted = [&](int status, std::size_t bytes) {
        ScriptedAnswer answer { status, "" };
        answer.oversizeBytes = bytes;
        answer.headers = { { "X-Step-Up-Challenge", "challenge-0123456789" } };
        service.answer("GET", "/pro", answer);
    };

    // The cap is inclusive: 4096 bytes are returned whole, and 4097 are refused.
    scripted(200, cap);
    EXPECT_EQ(client.sendNativeProfessional(request, cap), std::string(cap, 'x'));

    scripted(200, cap + 1);
    try {
        client.sendNativeProfessional(request, cap);
        ADD_FAILURE() << "a body past the cap was returned";
    } catch (const FirmAPIError &e) {
        EXPECT_EQ(e.kind(), FirmAPIError::Kind::responseTooLarge) << "too large, not a broken contract";
    }

    // Past the cap a failure is not read for its envelope, but its status and challenge still steer the caller.
    for (const int status : { 401, 428, 500 }) {
        // For a failing answer the HTTP error wins over responseTooLarge. Otherwise an oversized
        // 401 or 428 would look like a size problem, and the session would not be cleared or the
        // step-up not requested.
        scripted(status, cap + 1);
        try {
            client.sendNativeProfessional(request, cap);
            ADD_FAILURE() << "no error for " << status;
        } catch (const FirmProfessionalHTTPError &e) {
            const std::string code = std::to_string(status);
            EXPECT_EQ(e, FirmProfessionalHTTPError(status, "firm_professional_http_" + code,
                                                   "专业请求失败，状态码 " + code + "。",
                                                   std::string("challenge-0123456789")));
        }
    }
}

TEST_F(NativeChannelTest, NoCredentialsFromAURL)
{
    service.answer("GET", "/target", ScriptedAnswer::json(200, R"({"ok":true})"));
    const std::string hostPort = "127.0.0.1:" + std::to_string(service.port());
    const std::string locations[] = {
        "http://user:secret@" + hostPort + "/api/v1/target",
        "http://user@" + hostPort + "/api/v1/target",
        "//user:secret@" + hostPort + "/api/v1/target",
    };
    for (const auto &location : locations) {
        ScriptedAnswer moved { 302, "", "" };
        moved.headers = { { "Location", location } };
        service.answer("GET", "/pro", moved);
        try {
            client.sendNativeProfessional(client.makeNativeProfessionalRequest(validSession(), "GET", "/pro"));
            ADD_FAILURE() << location << " was followed";
        } catch (const FirmProfessionalHTTPError &e) {
            // A refused redirect surfaces as an ordinary failed answer with its own status, not as
            // a transport error.
            EXPECT_EQ(e.status(), 302) << location;
        }
    }

    // A request whose own URL carries user information never leaves.
    HttpRequest request = client.makeNativeProfessionalRequest(validSession(), "GET", "/pro");
    // Set after building, because makeNativeProfessionalRequest takes a path and not a whole URL.
    request.url = "http://user:secret@" + hostPort + "/api/v1/target";
    try {
        client.sendNativeProfessional(request);
        ADD_FAILURE() << "sent";
    } catch (const TransportError &e) {
        EXPECT_EQ(e.kind(), TransportError::Kind::invalidRequest);
    }

    EXPECT_TRUE(service.requests("GET", "/target").empty());
    // Three redirects make three requests. A fourth would mean that a location was followed or
    // that the request with user information went out.
    EXPECT_EQ(service.requestCount(), std::size(locations));
    for (const auto &r : service.requests())
        EXPECT_FALSE(r.hasHeader("Authorization"));
}

TEST(NativeProfessionalAuthFailurePolicy, Dispositions)
{
    using D = NativeProfessionalFailureDisposition;
    // A 401 clears the session from either error type, while 403, 428 and 409 each have a reaction
    // of their own. A 500 and errors without a status, such as a timeout, end in clearContext.
    // Codes and messages are left empty to show that the status alone decides.
    EXPECT_EQ(NativeProfessionalAuthFailurePolicy::disposition(FirmAPIError::httpStatus(401, "")), D::clearSession);
    EXPECT_EQ(NativeProfessionalAuthFailurePolicy::disposition(FirmProfessionalHTTPError(401, "", "", std::nullopt)), D::clearSession);
    EXPECT_EQ(NativeProfessionalAuthFailurePolicy::disposition(FirmProfessionalHTTPError(403, "", "", std::nullopt)), D::clearAuthorization);
    EXPECT_EQ(NativeProfessionalAuthFailurePolicy::disposition(FirmAPIError::httpStatus(428, "")), D::requireStepUp);
    EXPECT_EQ(NativeProfessionalAuthFailurePolicy::disposition(FirmProfessionalHTTPError(409, "", "", std::nullopt)), D::refreshResource);
    EXPECT_EQ(NativeProfessionalAuthFailurePolicy::disposition(FirmProfessionalHTTPError(500, "", "", std::nullopt)), D::clearContext);
    EXPECT_EQ(NativeProfessionalAuthFailurePolicy::disposition(FirmAPIError(FirmAPIError::Kind::responseTooLarge)), D::clearContext);
    EXPECT_EQ(NativeProfessionalAuthFailurePolicy::disposition(TransportError(TransportError::Kind::timeout)), D::clearContext);
    EXPECT_EQ(NativeProfessionalAuthFailurePolicy::disposition(
                  BaseProfessionalClientError(BaseProfessionalClientError::Kind::stateDrift)),
              D::clearContext);
}

TEST(ProfessionalStepUpGrantResponse, StrictDecoding)
{
    const std::string grant32(32, 'g');
    struct Row { json body; bool valid; };
    // The lifetime must be a whole number from 1 to 300: 30.0 counts as whole, while 30.5 and the
    // string do not. The key set must match exactly, so an extra scope fails just as a missing
    // expires_in does. A grant of 15 characters is too short and one of 2048 fits, but a trailing
    // newline is refused even at an acceptable length.
    const Row rows[] = {
        { { { "step_up_grant", grant32 }, { "expires_in", 300 } }, true },
        { { { "step_up_grant", grant32 }, { "expires_in", 1 } }, true },
        { { { "step_up_grant", grant32 }, { "expires_in", 301 } }, false },
        { { { "step_up_grant", grant32 }, { "expires_in", 0 } }, false },
        { { { "step_up_grant", grant32 }, { "expires_in", -5 } }, false },
        { { { "step_up_grant", grant32 }, { "expires_in", 30.0 } }, true },
        { { { "step_up_grant", grant32 }, { "expires_in", 30.5 } }, false },
        { { { "step_up_grant", grant32 }, { "expires_in", "30" } }, false },
        { { { "step_up_grant", grant32 }, { "expires_in", 30 }, { "scope", "x" } }, false },
        { { { "step_up_grant", grant32 } }, false },
        { { { "step_up_grant", nullptr }, { "expires_in", 30 } }, false },
        { { { "step_up_grant", std::string(15, 'g') }, { "expires_in", 30 } }, false },
        { { { "step_up_grant", std::string(2048, 'g') }, { "expires_in", 30 } }, true },
        { { { "step_up_grant", grant32 + "\n" }, { "expires_in", 30 } }, false },
        { json::array(), false },
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        bool decoded = true;
        try {
            ProfessionalStepUpGrantResponse::fromJSON(rows[i].body);
        } catch (const std::exception &) {
            // Any standard exception counts as a refusal, so the table settles what is accepted,
            // not which error is raised; the check after the loop covers the text for a missing
            // key.
            decoded = false;
        }
        EXPECT_EQ(decoded, rows[i].valid) << "grant row " << i;
    }
    try {
        ProfessionalStepUpGrantResponse::fromJSON({ { "step_up_grant", grant32 } });
    } catch (const DecodingError &e) {
        EXPECT_EQ(e.description(), "响应包含缺失或未知字段");
    }
}

TEST_F(NativeChannelTest, StepUpVerification)
{
    const std::string grant(40, 'G');
    service.answer("POST", "/auth/firm/professional/action-step-up/verify",
                   ScriptedAnswer::json(200, json { { "step_up_grant", grant }, { "expires_in", 120 } }.dump()));
    // The padding around the code is there to show that the client sends it unchanged: the
    // recorded body must hold the spaces too.
    const auto response = client.verifyProfessionalStepUp("challenge-0123456789", " 123456 ", validSession());
    EXPECT_TRUE(response == (ProfessionalStepUpGrantResponse { grant, 120 }));

    const auto r = service.requests().at(0);
    EXPECT_EQ(r.method, "POST");
    EXPECT_TRUE(json::parse(r.body) == (json { { "challenge", "challenge-0123456789" }, { "code", " 123456 " } }));
    EXPECT_FALSE(r.hasHeader("Authorization"));
    EXPECT_FALSE(r.hasHeader("X-Step-Up-Grant"));
    EXPECT_EQ(r.header("X-Tavelin-Client-ID"), "com.morvale.tavelin.varnel");

    // Through the client, a grant that breaks the strict rules does not surface as a
    // DecodingError: it becomes invalidServerResponse with one general text, here because 301 is
    // past the limit of 300.
    service.answer("POST", "/auth/firm/professional/action-step-up/verify",
                   ScriptedAnswer::json(200, json { { "step_up_grant", grant }, { "expires_in", 301 } }.dump()));
    try {
        client.verifyProfessionalStepUp("challenge-0123456789", "123456", validSession());
        ADD_FAILURE() << "a grant of 301 s was accepted";
    } catch (const BaseProfessionalClientError &e) {
        EXPECT_EQ(e.kind(), BaseProfessionalClientError::Kind::invalidServerResponse);
        EXPECT_EQ(e.message(), "专业服务响应不满足严格合同。");
    }

    // A repeated key: another reader of these bytes could take the first grant.
    service.answer("POST", "/auth/firm/professional/action-step-up/verify",
                   ScriptedAnswer::json(200, R"({"step_up_grant": "x", "step_up_grant": ")" + grant
                                                 + R"(", "expires_in": 120})"));
    // A parser that keeps the last of two equal keys would see a valid grant of 40 characters and
    // a lifetime of 120, so the repeat itself has to be detected.
    try {
        client.verifyProfessionalStepUp("challenge-0123456789", "123456", validSession());
        ADD_FAILURE() << "a grant with a repeated key was accepted";
    } catch (const BaseProfessionalClientError &e) {
        EXPECT_EQ(e.kind(), BaseProfessionalClientError::Kind::invalidServerResponse);
    }

    // A refusal by the service is not a contract failure: its code and message reach the caller,
    // who can tell a mistyped code from a malformed answer.
    service.answer("POST", "/auth/firm/professional/action-step-up/verify",
                   ScriptedAnswer::json(400, R"({"detail":{"code":"bad_code","message":"验证码错误"}})"));
    try {
        client.verifyProfessionalStepUp("challenge-0123456789", "000000", validSession());
        ADD_FAILURE() << "a refused code passed";
    } catch (const FirmProfessionalHTTPError &e) {
        EXPECT_EQ(e.status(), 400);
        EXPECT_EQ(e.code(), "bad_code");
        EXPECT_EQ(e.message(), "验证码错误");
    }

    // Clears the records of the four calls above, so that a count of zero means the broken session
    // stopped this call before anything was sent.
    service.resetRecords();
    auto broken = validSession();
    broken.deviceID = "short";
    EXPECT_THROW(client.verifyProfessionalStepUp("challenge-0123456789", "123456", broken), BaseProfessionalClientError);
    EXPECT_EQ(service.requestCount(), 0u);
}

// Every read of the professional channel, sign-in included, takes a valid answer as large as its cap and reads one
// byte more as too large, never as a broken contract. The Legal IDE keeps its own, smaller cap.
TEST_F(NativeChannelTest, EveryFeatureReadsAnAnswerPastItsCapAsTooLarge)
{
    const FirmProfessionalNativeSession session = validSession();
    const std::string device = "v1.6f1c2b8e-3d4a-4c5b-9e7f-0a1b2c3d4e5f";
    // The bodies have to satisfy their feature's own decoding, since the answer exactly at the cap
    // must succeed; otherwise a row would fail for a reason other than size.
    const std::string login =
        json { { "status", "mfa_required" }, { "challenge", SignInScript::challenge }, { "transport_kind", "native" } }.dump();
    const std::string emptyCatalogue =
        json { { "items", json::array() }, { "total", 0 }, { "limit", legalIDECatalogPageSize }, { "offset", 0 } }.dump();
    struct Row
    {
        const char *feature;
        std::string method;
        std::string path;
        int status;
        std::string validBody;
        std::size_t cap;
        std::function<void()> read;
    };
    const std::vector<Row> rows = {
        { "sign-in", "POST", "/auth/firm/professional/login", 202, login, FirmAPIClient::nativeMaximumResponseBytes,
          [&] { beginProfessionalNativeSignIn(client, "u", "p", device); } },
        { "F21", "GET", "/company/global-legal/professional/jurisdiction-pack-assignments", 200, "[]",
          FirmAPIClient::nativeMaximumResponseBytes, [&] { loadJurisdictionPackAssignments(client, session, 50, 0); } },
        { "privilege custody", "GET", std::string(PrivilegeCustodyProfessionalContract::queuePath), 200, "[]",
          FirmAPIClient::nativeMaximumResponseBytes, [&] { loadPrivilegeCustodyProfessionalQueue(client, session); } },
        { "service orders", "GET", std::string(FirmLocalCounselOrderContract::queueBasePath), 200, "[]",
          FirmAPIClient::nativeMaximumResponseBytes, [&] { loadLocalCounselServiceOrders(client, session, 200, 0); } },
        { "Legal IDE", "GET", "/qa/ide/capabilities", 200, emptyCatalogue, legalIDEMaximumResponseBytes,
          [&] { loadLegalIDECapabilities(client, session); } },
    };
    // Turns the result into text so that one comparison serves both sizes. The FirmAPIError
    // handler comes first because the general one would take that error too and report it as not
    // too large.
    const auto outcome = [](const std::function<void()> &read) -> std::string {
        try {
            read();
            return "ok";
        } catch (const FirmAPIError &e) {
            return e.kind() == FirmAPIError::Kind::responseTooLarge ? std::string(e.what()) : "another FirmAPIError";
        } catch (const std::exception &e) {
            return std::string("not too large: ") + e.what();
        }
    };
    for (const Row &row : rows) {
        for (const std::size_t size : { row.cap, row.cap + 1 }) {
            std::string body = row.validBody;
            // JSON allows white space after a value, so the spaces bring the body to an exact size
            // without changing its meaning. The body one byte over is equally valid, which leaves
            // its size as the sole reason to refuse it.
            body.resize(size, ' ');
            service.answer(row.method, row.path, ScriptedAnswer::json(row.status, std::move(body)));
            EXPECT_EQ(outcome(row.read), size == row.cap ? "ok" : "服务响应超过客户端安全上限。")
                << row.feature << ", " << size << " bytes";
        }
    }
}
