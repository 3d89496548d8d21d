/*
 * Checks sign-in from the login form to the decoded account, using a scripted fake service. The
 * login answer supplies a token, the token authorises the account read, and the session returned
 * holds both. The install step scripts the good answers for the two requests, and a test that
 * needs a failure replaces one of them afterwards. The last test leaves the network out and pins
 * down how account and token records are decoded and encoded.
 */
#include "Session/AccountSignIn.h"
#include "Transport/FirmAPIClient.h"

#include "support/SignInScript.h"

#include <gtest/gtest.h>

using namespace varnel;
using namespace varnel::test;
using json = nlohmann::json;

TEST(AccountSignIn, SendsTheFormThenReadsTheAccountWithTheNewToken)
{
    FakeFirmService service;
    SignInScript::install(service);
    const FirmAPIClient client(APIConfiguration { service.baseURL() });

    // The inputs carry blanks and a literal %20 to exercise the form encoding, and the firm name
    // has blanks at both ends.
    const auto session = signIn(client, "user one", "p a%20ss", std::string(" 律所 "));
    // Comparing inside EXPECT_TRUE keeps the token out of the test log, since EXPECT_EQ would
    // print both values on failure. The login body and bearer header are compared the same way.
    EXPECT_TRUE(session.token.accessToken == SignInScript::accessToken) << "the login's token";
    EXPECT_EQ(session.account.username, "zhang.san");
    EXPECT_FALSE(session.account.email.has_value());

    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/auth/firm/login");
    // A blank becomes + and a percent sign becomes %25, so p a%20ss is sent as p+a%2520ss and
    // decodes to what was typed. The firm name is not trimmed: its outer blanks arrive as +.
    EXPECT_TRUE(requests[0].body == "username=user+one&password=p+a%2520ss&firm_name=+%E5%BE%8B%E6%89%80+")
        << "login form differs";
    EXPECT_EQ(requests[0].header("Content-Type"), "application/x-www-form-urlencoded; charset=utf-8");
    EXPECT_EQ(requests[0].header("Cache-Control"), "no-store");
    // No token exists yet at login; only the second request carries one.
    EXPECT_FALSE(requests[0].hasHeader("Authorization"));
    EXPECT_EQ(requests[1].method, "GET");
    EXPECT_EQ(requests[1].path, "/auth/firm/me");
    EXPECT_TRUE(requests[1].header("Authorization") == "Bearer " + std::string(SignInScript::accessToken));
}

TEST(AccountSignIn, InsecureBaseIsRefusedBeforeAnyRequest)
{
    FakeFirmService service;
    SignInScript::install(service);
    // The same substitute reached through names the guard does not allow.
    for (const std::string host : { "127.0.0.2", "0.0.0.0" }) {
        const FirmAPIClient client(APIConfiguration { "http://" + host + ":" + std::to_string(service.port()) + "/api/v1" });
        try {
            signIn(client, "u", "p", std::nullopt);
            ADD_FAILURE() << host;
        } catch (const FirmAPIError &e) {
            EXPECT_EQ(e, FirmAPIError(FirmAPIError::Kind::insecureAuthenticationTransport));
        }
    }
    // Must come before the localhost sign-in, which does send requests.
    EXPECT_EQ(service.requestCount(), 0u);
    // Same scheme, port and path as the refused addresses, so the host alone makes the difference.
    const FirmAPIClient localhost(APIConfiguration { "http://localhost:" + std::to_string(service.port()) + "/api/v1" });
    EXPECT_EQ(signIn(localhost, "u", "p", std::nullopt).account.id, "acct-1");
}

TEST(AccountSignIn, FailedLoginStopsBeforeTheAccountRead)
{
    FakeFirmService service;
    SignInScript::install(service);
    // Replaces the good login answer. Here detail is a plain string, and it becomes the error's
    // message.
    service.answer("POST", "/auth/firm/login", ScriptedAnswer::json(401, R"({"detail":"账号或密码错误"})"));
    const FirmAPIClient client(APIConfiguration { service.baseURL() });
    try {
        signIn(client, "u", "p", std::nullopt);
        ADD_FAILURE() << "no error";
    } catch (const FirmAPIError &e) {
        EXPECT_EQ(e, FirmAPIError::httpStatus(401, "账号或密码错误"));
    }
    // The account answer is still scripted and would have succeeded, so an empty record shows that
    // sign-in stopped at the login.
    EXPECT_TRUE(service.requests("GET", "/auth/firm/me").empty());
}

TEST(AccountSignIn, AnAccountWithARepeatedKeyIsRefused)
{
    FakeFirmService service;
    SignInScript::install(service);
    // A json object cannot hold a key twice, so the text itself is edited. The insertion goes just
    // before the closing brace, and the object then ends with a second id, acct-2. The parser by
    // default keeps the last value, so without a check for repeats this account would be read as
    // acct-2.
    std::string account = SignInScript::account().dump();
    account.insert(account.size() - 1, R"(,"id":"acct-2")");
    service.answer("GET", "/auth/firm/me", ScriptedAnswer::json(200, account));
    const FirmAPIClient client(APIConfiguration { service.baseURL() });
    try {
        signIn(client, "u", "p", std::nullopt);
        ADD_FAILURE() << "no error";
    } catch (const FirmAPIError &e) {
        EXPECT_EQ(e, FirmAPIError(FirmAPIError::Kind::decodingFailed));
    }
}

TEST(AccountRecords, DecodingRules)
{
    auto account = SignInScript::account();
    struct Row { const char *label; std::function<void(json &)> edit; bool valid; };
    // Null is accepted for the optional manage flag but not for the required firm name. A value of
    // the wrong type is refused even in an optional field, as with the number for email.
    const Row rows[] = {
        { "as served", [](json &) {}, true },
        { "no member_role", [](json &a) { a.erase("member_role"); }, false },
        { "verified as text", [](json &a) { a["verified"] = "true"; }, false },
        { "null required", [](json &a) { a["firm_name"] = nullptr; }, false },
        { "email number", [](json &a) { a["email"] = 5; }, false },
        { "manage null", [](json &a) { a["can_manage_enterprise_clients"] = nullptr; }, true },
        { "manage text", [](json &a) { a["can_manage_enterprise_clients"] = "yes"; }, false },
    };
    for (const auto &row : rows) {
        // Each row edits its own copy, so changes do not add up.
        json edited = account;
        row.edit(edited);
        bool decoded = true;
        try {
            FirmAccount::fromJSON(edited);
        } catch (const std::exception &) {
            decoded = false;
        }
        EXPECT_EQ(decoded, row.valid) << row.label;
    }

    // A token record with only the access token is refused, while an empty token type is accepted.
    EXPECT_THROW(AuthToken::fromJSON({ { "access_token", "a" } }), std::exception);
    EXPECT_TRUE(AuthToken::fromJSON({ { "access_token", "a" }, { "token_type", "" }, { "expires_in", 5 } }).accessToken == "a");

    // Initialised by position, so the values must follow the declaration order of the fields. Each
    // optional field is left unset.
    FirmAccount minimal { "id", "user", std::nullopt, std::nullopt, std::nullopt, "lawyer", "firm", std::nullopt,
                          "partner", "Firm", std::nullopt, std::nullopt, false, std::nullopt };
    const json encoded = minimal.toJSON();
    std::set<std::string> keys;
    for (const auto &[key, value] : encoded.items())
        keys.insert(key);
    // Unset fields are left out and not written as null, which leaves seven keys.
    EXPECT_EQ(keys, (std::set<std::string> { "id", "username", "account_type", "law_firm_id", "member_role", "firm_name", "verified" }));
    // Reading the short form back gives an equal account, so a missing optional key has to decode
    // as unset.
    EXPECT_EQ(FirmAccount::fromJSON(encoded), minimal);
}
