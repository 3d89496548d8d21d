/*
 * Drives the two-call native sign-in against a scripted fake service and checks both what goes
 * over the wire and how each answer becomes a session or an error. The begin call posts name and
 * password and returns a challenge bound to a device; the complete call posts the code with that
 * challenge and then fetches the identity. The tests keep three failures apart: a broken contract,
 * a refused HTTP status and an answer over the size limit. A scripted answer stays in force until
 * it is replaced, and resetRecords() drops only the recorded requests, so the order of steps
 * within a test matters.
 */
#include "Session/FirmProfessionalNativeAuth.h"
#include "Transport/FirmAPIClient.h"

#include "support/SignInScript.h"

#include <gtest/gtest.h>

using namespace varnel;
using namespace varnel::test;
using json = nlohmann::json;

namespace {

// Takes base by value, so the caller's object stays intact. update() overwrites a key that exists
// and adds one that doesn't, so the same helper serves for changed fields and for extra ones.
json with(json base, const json &patch)
{
    base.update(patch);
    return base;
}

const std::string device = "v1.6f1c2b8e-3d4a-4c5b-9e7f-0a1b2c3d4e5f";

class NativeSignInTest : public ::testing::Test
{
protected:
    // Installs answers for a whole successful sign-in; a test then replaces just the ones it is
    // about.
    void SetUp() override { SignInScript::install(service); }

    // Must stay above client, whose initialiser asks the service for its address.
    FakeFirmService service;
    FirmAPIClient client { APIConfiguration { service.baseURL() } };

    FirmProfessionalLoginChallenge challenge() const { return { SignInScript::challenge, device }; }

    // Returns the kind of a native error. Any other exception gives nullopt, which then fails the
    // caller's comparison with a kind, and a call that doesn't throw is recorded as a failure on
    // the spot. The specific handler has to stay ahead of the std::exception one.
    template <typename Call>
    std::optional<FirmProfessionalNativeAuthError::Kind> nativeErrorOf(Call call)
    {
        try {
            call();
        } catch (const FirmProfessionalNativeAuthError &e) {
            return e.kind();
        } catch (const std::exception &) {
            return std::nullopt;
        }
        ADD_FAILURE() << "no error";
        return std::nullopt;
    }
};

} // namespace

TEST_F(NativeSignInTest, FullSignInWire)
{
    // White space around the name is trimmed before sending, while the spaces around the password
    // belong to it and are kept.
    const auto issued = beginProfessionalNativeSignIn(client, "  zhang.san \n", " pass word ", device);
    EXPECT_EQ(issued, challenge());
    const auto session = completeProfessionalNativeSignIn(client, issued, "123456");
    EXPECT_TRUE(session.sessionJTI == SignInScript::sessionJTI);
    EXPECT_EQ(session.deviceID, device);
    EXPECT_EQ(session.clientID, "com.morvale.tavelin.varnel");
    EXPECT_EQ(session.memberRole, "partner");
    EXPECT_NO_THROW(session.validate());

    const auto requests = service.requests();
    // Stops the test on a wrong count, since the lines below index the requests in the order
    // login, verify, identity.
    ASSERT_EQ(requests.size(), 3u);
    const auto login = json::parse(requests[0].body);
    EXPECT_EQ(login["username"], "zhang.san");
    EXPECT_TRUE(login["password"] == " pass word ") << "password must be sent unchanged";
    EXPECT_EQ(login["transport_kind"], "native");
    // Exactly three keys: the device identifier travels in a header and must not turn up in the
    // body.
    EXPECT_EQ(login.size(), 3u);
    const auto verify = json::parse(requests[1].body);
    EXPECT_TRUE(verify == (json { { "challenge", SignInScript::challenge }, { "code", "123456" }, { "transport_kind", "native" } }));
    for (const auto &r : requests) {
        EXPECT_EQ(r.header("X-Tavelin-Client-ID"), "com.morvale.tavelin.varnel") << r.path;
        EXPECT_EQ(r.header("X-Tavelin-Device-ID"), device) << r.path;
        EXPECT_EQ(r.header("Cache-Control"), "no-store") << r.path;
        EXPECT_FALSE(r.hasHeader("Authorization")) << r.path;
    }
    // The session identifier comes from the verify answer, so the identity request is the first
    // that can carry it.
    EXPECT_FALSE(requests[0].hasHeader("X-Tavelin-Session-JTI"));
    EXPECT_FALSE(requests[1].hasHeader("X-Tavelin-Session-JTI"));
    EXPECT_TRUE(requests[2].header("X-Tavelin-Session-JTI") == std::string(SignInScript::sessionJTI));
    EXPECT_EQ(requests[2].method, "GET");
    EXPECT_FALSE(requests[2].hasHeader("Content-Type"));
}

TEST_F(NativeSignInTest, FirstStepAnswers)
{
    using K = FirmProfessionalNativeAuthError::Kind;
    const json ok { { "status", "mfa_required" }, { "challenge", SignInScript::challenge }, { "transport_kind", "native" } };
    struct Row { const char *label; int status; std::string body; std::optional<K> error; };
    // The enrolment row has a foreign key and is still reported as enrolment, so that status is
    // recognised before the key set is checked. With the normal status an extra key breaks the
    // contract. The short challenge has 15 characters; the one with a space has 20, so its length
    // can't be what refuses it.
    const std::vector<Row> rows = {
        { "enrolment", 202, R"({"status":"mfa_enrollment_required","other":1})", K::mfaEnrollmentRequired },
        { "extra key", 202, with(ok, { { "extra", 1 } }).dump(), K::invalidContract },
        { "web transport", 202, with(ok, { { "transport_kind", "web" } }).dump(), K::invalidContract },
        { "empty body", 202, "", K::invalidContract },
        { "short challenge", 202, with(ok, { { "challenge", "short-chall-15c" } }).dump(), K::invalidContract },
        { "challenge with space", 202, with(ok, { { "challenge", "challenge 0123456789" } }).dump(), K::invalidContract },
    };
    for (const auto &row : rows) {
        service.answer("POST", "/auth/firm/professional/login", ScriptedAnswer::json(row.status, row.body));
        EXPECT_EQ(nativeErrorOf([&] { beginProfessionalNativeSignIn(client, "u", "p", device); }), row.error) << row.label;
    }

    // The body is the valid one, so the status alone refuses it: this step takes 202, not 200.
    // With no error detail in the body, the code is built from the status number and the message
    // is the generic one.
    service.answer("POST", "/auth/firm/professional/login", ScriptedAnswer::json(200, ok.dump()));
    try {
        beginProfessionalNativeSignIn(client, "u", "p", device);
        ADD_FAILURE() << "200 accepted";
    } catch (const FirmProfessionalHTTPError &e) {
        EXPECT_EQ(e, FirmProfessionalHTTPError(200, "firm_professional_http_200", "原生专业认证失败。", std::nullopt));
    }

    // Cleared so that the final count of zero covers just the three calls below, which must fail
    // before anything is sent.
    service.resetRecords();
    for (const std::string &bad : { std::string("short-device-15"), std::string("v1.device with space") })
        EXPECT_EQ(nativeErrorOf([&] { beginProfessionalNativeSignIn(client, "u", "p", bad); }), K::invalidContract);
    const FirmAPIClient insecure(APIConfiguration { "http://127.0.0.2:" + std::to_string(service.port()) + "/api/v1" });
    EXPECT_EQ(nativeErrorOf([&] { beginProfessionalNativeSignIn(insecure, "u", "p", device); }), K::invalidContract);
    EXPECT_EQ(service.requestCount(), 0u);
}

TEST_F(NativeSignInTest, CodeFormIsCheckedBeforeSending)
{
    struct Row { std::string code; bool accepted; };
    // The rows bracket the length on both sides: 5 and 9 digits fail, 6 and 8 pass. A letter or a
    // leading space is refused, not stripped. The full-width row holds six characters in 18 bytes
    // of UTF-8, so the length is counted in characters and not in bytes.
    const Row rows[] = {
        { "12345", false }, { "123456789", false }, { "12345a", false }, { " 123456", false },
        { "123456", true }, { "12345678", true }, { "１２３４５６", true },
    };
    for (const auto &row : rows) {
        service.resetRecords();
        bool invalidCode = false;
        try {
            completeProfessionalNativeSignIn(client, challenge(), row.code);
        } catch (const FirmProfessionalNativeAuthError &e) {
            invalidCode = e.kind() == FirmProfessionalNativeAuthError::Kind::invalidCode;
            EXPECT_EQ(e.message(), "动态验证码格式无效。");
        }
        EXPECT_EQ(!invalidCode, row.accepted) << "code row of length " << row.code.size();
        // An accepted code leads to two requests, verify and identity; a refused one to none.
        EXPECT_EQ(service.requestCount(), row.accepted ? 2u : 0u);
    }
    // A full-width code goes out unchanged.
    service.resetRecords();
    completeProfessionalNativeSignIn(client, challenge(), "１２３４５６");
    EXPECT_TRUE(json::parse(service.requests().at(0).body)["code"] == "１２３４５６");
}

TEST_F(NativeSignInTest, SecondStepAnswers)
{
    using K = FirmProfessionalNativeAuthError::Kind;
    const json verifyOK { { "status", "authenticated" }, { "transport_kind", "native" }, { "session_jti", SignInScript::sessionJTI } };
    // The status is compared exactly: one capital letter is enough to break the contract.
    const std::vector<std::pair<const char *, json>> badVerify = {
        { "no jti", json { { "status", "authenticated" }, { "transport_kind", "native" } } },
        { "status case", with(verifyOK, { { "status", "Authenticated" } }) },
    };
    for (const auto &[label, body] : badVerify) {
        service.answer("POST", "/auth/firm/professional/mfa/verify", ScriptedAnswer::json(200, body.dump()));
        EXPECT_EQ(nativeErrorOf([&] { completeProfessionalNativeSignIn(client, challenge(), "123456"); }), K::invalidContract) << label;
    }

    service.resetRecords();
    service.answer("POST", "/auth/firm/professional/mfa/verify",
                   ScriptedAnswer::json(401, R"({"detail":{"code":"invalid_code","message":"验证码错误"}})"));
    try {
        completeProfessionalNativeSignIn(client, challenge(), "123456");
        ADD_FAILURE() << "no error";
    } catch (const FirmProfessionalHTTPError &e) {
        EXPECT_EQ(e, FirmProfessionalHTTPError(401, "invalid_code", "验证码错误", std::nullopt));
    }
    // A refused code ends the call before the identity is asked for.
    EXPECT_TRUE(service.requests("GET", "/auth/firm/professional/me").empty());

    // Verify succeeds from here on, so the failures below come from the identity answer.
    service.answer("POST", "/auth/firm/professional/mfa/verify", ScriptedAnswer::json(200, verifyOK.dump()));
    // Each row starts from the valid identity and changes or adds a single key, so a refusal can
    // be pinned on that key.
    const std::vector<std::pair<const char *, json>> badIdentity = {
        { "other client", with(SignInScript::identity(), { { "client_id", "com.other" } }) },
        { "password assurance", with(SignInScript::identity(), { { "assurance_level", "password" } }) },
        { "role 41", with(SignInScript::identity(), { { "member_role", std::string(41, 'r') } }) },
        { "firm not uuid", with(SignInScript::identity(), { { "law_firm_id", "firm-1" } }) },
        { "eighth key", with(SignInScript::identity(), { { "extra", "x" } }) },
    };
    for (const auto &[label, body] : badIdentity) {
        service.answer("GET", "/auth/firm/professional/me", ScriptedAnswer::json(200, body.dump()));
        EXPECT_EQ(nativeErrorOf([&] { completeProfessionalNativeSignIn(client, challenge(), "123456"); }), K::invalidContract) << label;
    }
    // A repeated key fails even when both values would pass.
    std::string repeated = SignInScript::identity().dump();
    // Puts a second member_role just before the closing brace, the last character of the dump.
    // This is done on the text because a json object can't hold the same key twice.
    repeated.insert(repeated.size() - 1, R"(,"member_role":"partner")");
    service.answer("GET", "/auth/firm/professional/me", ScriptedAnswer::json(200, repeated));
    EXPECT_EQ(nativeErrorOf([&] { completeProfessionalNativeSignIn(client, challenge(), "123456"); }), K::invalidContract);

    // A role of spaces passes the sign-in but not validate(): later native requests fail closed.
    service.answer("GET", "/auth/firm/professional/me",
                   ScriptedAnswer::json(200, with(SignInScript::identity(), { { "member_role", "   " } }).dump()));
    const auto session = completeProfessionalNativeSignIn(client, challenge(), "123456");
    EXPECT_THROW(session.validate(), BaseProfessionalClientError);
}

TEST_F(NativeSignInTest, AnswersAreReadUpToTheNativeCap)
{
    // Valid answers padded with white space past the cap: only the cap can refuse them.
    const std::string padding(FirmAPIClient::nativeMaximumResponseBytes, ' ');
    const json login { { "status", "mfa_required" }, { "challenge", SignInScript::challenge }, { "transport_kind", "native" } };
    service.answer("POST", "/auth/firm/professional/login", ScriptedAnswer::json(202, login.dump() + padding));
    try {
        beginProfessionalNativeSignIn(client, "u", "p", device);
        ADD_FAILURE() << "an answer past the cap was read";
    } catch (const FirmAPIError &e) {
        EXPECT_EQ(e.kind(), FirmAPIError::Kind::responseTooLarge) << "too large, not a broken contract";
    }

    // An oversized answer to a refused status isn't reported as too large. Its detail is dropped
    // instead, so the error keeps the 401 but carries the generic code and message, not
    // invalid_code.
    service.answer("POST", "/auth/firm/professional/mfa/verify",
                   ScriptedAnswer::json(401, R"({"detail":{"code":"invalid_code","message":"验证码错误"}})" + padding));
    try {
        completeProfessionalNativeSignIn(client, challenge(), "123456");
        ADD_FAILURE() << "no error";
    } catch (const FirmProfessionalHTTPError &e) {
        EXPECT_EQ(e, FirmProfessionalHTTPError(401, "firm_professional_http_401", "原生专业认证失败。", std::nullopt));
    }

    // Up to the cap the same answer is read whole.
    const std::string fits = login.dump();
    // The body and its padding add up to exactly the cap, so the limit is inclusive.
    service.answer("POST", "/auth/firm/professional/login",
                   ScriptedAnswer::json(202, fits + std::string(FirmAPIClient::nativeMaximumResponseBytes - fits.size(), ' ')));
    EXPECT_EQ(beginProfessionalNativeSignIn(client, "u", "p", device), challenge());
}
