/*
 * Covers the application update check from comparing versions to fetching the manifest over HTTP.
 * The first tests work on plain values: isNewer, the tolerant JSON decoding and the record made
 * for the downloads list. The later ones script answers on FakeFirmService by method and path, run
 * the client against it, and then inspect the requests it received. An answer must be scripted
 * before the call that needs it, and scripting the same path again changes what the next call
 * sees. firmErrorOf turns a thrown error into a value, so kinds and status codes can be compared.
 */
#include "Workspace/AppUpdate.h"

#include "Workspace/WorkspacePerformance.h"

#include "support/FakeFirmService.h"

#include <gtest/gtest.h>

#include <string>

using namespace varnel;
using namespace varnel::test;
using json = nlohmann::json;

namespace {

// Only version and build vary in the comparison rows; the URL is a fixed filler and the other
// fields keep their defaults.
AppUpdateManifest manifest(std::string version, std::string build)
{
    AppUpdateManifest m;
    m.version = std::move(version);
    m.build = std::move(build);
    m.downloadURL = "https://downloads.example.com/varnel.dmg";
    return m;
}

AppUpdateManifest decode(const char *body)
{
    return AppUpdateManifest::fromJSON(json::parse(body));
}

// Returns a copy of the error that call() throws. If nothing or something else is thrown, a test
// failure is recorded and an invalidResponse error is returned, so the caller's comparison still
// has a value to work with.
FirmAPIError firmErrorOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const FirmAPIError &e) {
        return e;
    } catch (...) {
        ADD_FAILURE() << "not a FirmAPIError";
    }
    ADD_FAILURE() << "nothing thrown";
    return FirmAPIError(FirmAPIError::Kind::invalidResponse);
}

} // namespace

TEST(AppUpdateVersionTest, DottedVersionsAndBuildTieBreak)
{
    struct Row
    {
        const char *published;
        const char *publishedBuild;
        const char *running;
        const char *runningBuild;
        bool newer;
    };
    // Versions are split at dots, and each piece counts as the number it starts with, or 0 if it
    // does not start with a plain ASCII number that fits 64 bits. The first difference decides, so
    // 1.10 beats 1.9 because 10 > 9. Missing pieces act as 0 when versions are ordered: 1.2.1
    // beats 1.2, but 1.2.0 does not. Builds break the tie only when both lists are identical, and
    // a build must be numeric as a whole, with at most one sign.
    const Row rows[] = {
        { "1.10", "1", "1.9", "1", true },         // numbers, not text
        { "2", "1", "1.99.99", "1", true },
        { "1.9", "1", "1.10", "1", false },
        { "v2.0", "1", "1.5", "1", false },        // the leading v spoils the component: 0.0
        { "0.6", "1", "v1.5", "1", true },         // running reads as 0.5
        { "1.2", "99", "1.2.0", "1", false },      // different lengths: the builds are never looked at
        { "1.2.0", "99", "1.2", "1", false },
        { "1.2.1", "1", "1.2", "1", true },
        { "1.2", "57", "1.2", "56", true },
        { "1.2", "56", "1.2", "56", false },
        { "1.2", "x", "1.2", "0", false },         // a build that is not a number counts as 0
        { "1.2", "1", "1.2", "", true },           // an empty running build counts as 0
        { "1.2", "+5", "1.2", "4", true },
        { "1.2", "-1", "1.2", "-2", true },
        { "1.2", " 5", "1.2", "0", false },        // surrounding spaces are not a number
        { "1.2", "99999999999999999999", "1.2", "0", false },  // overflow counts as 0
        { "1.2", "+-5", "1.2", "0", false },
        { "3-beta2", "1", "2.9", "1", true },
        { "3 beta", "1", "3", "1", false },        // both give the component 3
        { "3-beta2", "2", "3", "1", true },        // same components: the build decides
        { "1½", "9", "0.0", "1", false },          // a run holding ½ gives 0, not 1
        { "１.0", "1", "0.5", "1", false },         // a full-width digit is numeric but not ASCII: 0
        { "2\u0301", "1", "1", "1", false },       // a digit with a combining mark is one character, not ASCII
        { " 2", "1", "1", "1", false },            // a leading space gives 0
        { "", "1", "0.1.23", "1", false },
        { "1..2", "2", ".1.2.", "1", true },       // empty pieces are dropped
        { "rc1", "1", "0", "1", false },
        { "9223372036854775808", "1", "1", "1", false },  // does not fit: 0
        { "9223372036854775807", "1", "1", "1", true },
    };
    for (const Row &row : rows) {
        EXPECT_EQ(manifest(row.published, row.publishedBuild).isNewer(row.running, row.runningBuild), row.newer)
            << row.published << " (" << row.publishedBuild << ") vs " << row.running << " (" << row.runningBuild
            << ")";
    }

    // The result compares its manifest with the running version it carries itself: 0.2.0 against
    // 0.1.23 is decided by 2 > 1, before the builds matter.
    const AppUpdateCheckResult result { "0.1.23", "1", manifest("0.2.0", "57") };
    EXPECT_TRUE(result.isUpdateAvailable());
}

TEST(AppUpdateManifestTest, TolerantKeys)
{
    // Three fields have two accepted keys, and here both are present with different values. The
    // expected manifest shows which key wins: min_system_version, mandatory and checksum_sha256.
    // Unknown keys are ignored.
    const AppUpdateManifest full = decode(R"({"version":"0.2.0","build":"57","download_url":"https://d.example/v.dmg",
        "release_notes":"修复","min_system_version":"14.0","minimum_system_version":"13.0","mandatory":true,
        "required":false,"checksum_sha256":"abc","sha256":"def","unknown":[1]})");
    EXPECT_EQ(full, (AppUpdateManifest { "0.2.0", "57", "https://d.example/v.dmg", "修复", "14.0", true, "abc" }));

    struct Row
    {
        const char *extra;
        std::function<void(const AppUpdateManifest &)> check;
    };
    // An unusable build never fails the decoding; it becomes "0", as with 57.5, true, null or a
    // number beyond 64 signed bits, while 57.0 is whole and gives "57". A null in the preferred
    // key falls through to the second key, but false is a real answer and stops there. When the
    // preferred key has a value, the second is not examined, so "required":"yes" does no harm
    // beside "mandatory":true.
    const Row rows[] = {
        { R"("build":57)", [](const AppUpdateManifest &m) { EXPECT_EQ(m.build, "57"); } },
        { R"("build":-3)", [](const AppUpdateManifest &m) { EXPECT_EQ(m.build, "-3"); } },
        { R"("build":57.0)", [](const AppUpdateManifest &m) { EXPECT_EQ(m.build, "57"); } },
        { R"("build":57.5)", [](const AppUpdateManifest &m) { EXPECT_EQ(m.build, "0"); } },
        { R"("build":9223372036854775808)", [](const AppUpdateManifest &m) { EXPECT_EQ(m.build, "0"); } },
        { R"("build":true)", [](const AppUpdateManifest &m) { EXPECT_EQ(m.build, "0"); } },
        { R"("build":null)", [](const AppUpdateManifest &m) { EXPECT_EQ(m.build, "0"); } },
        { R"("mandatory":false,"required":true)", [](const AppUpdateManifest &m) { EXPECT_FALSE(m.mandatory); } },
        { R"("mandatory":null,"required":true)", [](const AppUpdateManifest &m) { EXPECT_TRUE(m.mandatory); } },
        { R"("mandatory":true,"required":"yes")", [](const AppUpdateManifest &m) { EXPECT_TRUE(m.mandatory); } },
        { R"("min_system_version":null,"minimum_system_version":"13.0")",
          [](const AppUpdateManifest &m) { EXPECT_EQ(m.minimumSystemVersion, "13.0"); } },
        { R"("release_notes":null)",
          [](const AppUpdateManifest &m) {
              // Null notes become an empty string, whereas an absent system version or checksum
              // stays an empty optional.
              EXPECT_EQ(m.releaseNotes, "");
              EXPECT_FALSE(m.minimumSystemVersion.has_value());
              EXPECT_FALSE(m.mandatory);
              EXPECT_FALSE(m.checksumSHA256.has_value());
          } },
        { R"("sha256":"短")", [](const AppUpdateManifest &m) { EXPECT_EQ(m.checksumSHA256, "短"); } },
        { R"("checksum_sha256":"")", [](const AppUpdateManifest &m) { EXPECT_EQ(m.checksumSHA256, ""); } },
    };
    for (const Row &row : rows) {
        // Supplies the two required keys so that a row needs only the part under test. The URL is
        // plain http, which the decoder accepts.
        const std::string body = std::string(R"({"version":"1","download_url":"http://d.example/v.dmg",)")
            + row.extra + "}";
        SCOPED_TRACE(body);
        row.check(AppUpdateManifest::fromJSON(json::parse(body)));
    }

    // All of these are valid JSON, so the exception comes from fromJSON and not from the parser.
    // Apart from build, a value of the wrong type is an error even in an optional field. The
    // "mandatory":null row also fails, because the null sends the decoder on to "required", where
    // 1 is not a boolean.
    const char *failing[] = {
        R"({"download_url":"https://d"})",
        R"({"version":null,"download_url":"https://d"})",
        R"({"version":2,"download_url":"https://d"})",
        R"({"version":"1"})",
        R"({"version":"1","download_url":""})",
        R"({"version":"1","download_url":"https://d e"})",
        R"({"version":"1","download_url":7})",
        R"({"version":"1","download_url":"https://d","mandatory":"true"})",
        R"({"version":"1","download_url":"https://d","mandatory":null,"required":1})",
        R"({"version":"1","download_url":"https://d","release_notes":5})",
        R"({"version":"1","download_url":"https://d","min_system_version":14})",
        R"({"version":"1","download_url":"https://d","checksum_sha256":null,"sha256":{}})",
        R"(["version"])",
    };
    for (const char *body : failing)
        EXPECT_ANY_THROW(decode(body)) << body;
}

TEST(AppUpdateManifestTest, DownloadsRecord)
{
    // With no minimum system version the subtitle falls back to a general label, and with no
    // checksum the detail has no SHA256 line. The id joins version and build, so two builds of one
    // version get different records.
    AppUpdateManifest m { "0.2.0", "57", "http://d.example/v.dmg", "修复同步问题", std::nullopt, false, std::nullopt };
    FirmRecord expected { .id = "varnel-0.2.0-57", .title = "macOS 律所客户端 0.2.0 (57)", .subtitle = "线上发布包",
                          .status = "可下载", .category = "macOS", .owner = "线上更新服务", .date = "",
                          .amount = std::nullopt, .detail = "修复同步问题\n下载地址：http://d.example/v.dmg" };
    EXPECT_EQ(makeDownloadsRecord(m), expected);

    // Empty notes must not leave a blank first line in the detail. The checksum is set but empty,
    // and its line still appears: whether the optional holds a value decides, not its content.
    m.releaseNotes.clear();
    m.minimumSystemVersion = "14.0";
    m.mandatory = true;
    m.checksumSHA256 = "";
    const FirmRecord record = makeDownloadsRecord(m);
    EXPECT_EQ(record.subtitle, "最低系统版本 14.0");
    EXPECT_EQ(record.status, "必要更新");
    EXPECT_EQ(record.detail, "下载地址：http://d.example/v.dmg\nSHA256：");
    EXPECT_FALSE(record.identifierIsLocal);
}

TEST(AppUpdateCheckTest, ReadsTheManifestWithoutCredentials)
{
    FakeFirmService service;
    service.answer("GET", "/desktop/varnel/update-intel.json",
                   ScriptedAnswer::json(200, R"({"version":"0.2.0","build":57,"download_url":"https://d.example/v"})"));
    FirmAPIAppUpdateService updates(FirmAPIClient(APIConfiguration { service.baseURL() }));

    // The running version and build come back unchanged in the result, next to the decoded
    // manifest, whose numeric build 57 has become text.
    const AppUpdateCheckResult result = updates.checkForUpdate("0.1.23", "12", {});
    EXPECT_EQ(result.currentVersion, "0.1.23");
    EXPECT_EQ(result.currentBuild, "12");
    EXPECT_EQ(result.manifest.build, "57");
    EXPECT_TRUE(result.isUpdateAvailable());

    // One check costs one request. no-store asks caches on the way not to keep the answer, and the
    // missing Authorization header shows that the manifest is read without a token.
    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].query, "");
    EXPECT_EQ(requests[0].header("Accept"), "application/json");
    EXPECT_EQ(requests[0].header("Cache-Control"), "no-store");
    EXPECT_FALSE(requests[0].hasHeader("Authorization"));

    const FirmAPIClient client(APIConfiguration { service.baseURL() });
    // The status is 200 but download_url is missing, so the decoder's failure has to reach the
    // caller as decodingFailed.
    service.answer("GET", "/desktop/varnel/update-intel.json", ScriptedAnswer::json(200, R"({"version":"1"})"));
    EXPECT_EQ(firmErrorOf([&] { checkForUpdate(client, "1", "1"); }),
              FirmAPIError(FirmAPIError::Kind::decodingFailed));
    service.answer("GET", "/desktop/varnel/update-intel.json", ScriptedAnswer::json(404, R"({"detail":"无"})"));
    // The detail text of the error body is carried into the error along with the status.
    EXPECT_EQ(firmErrorOf([&] { checkForUpdate(client, "1", "1"); }), FirmAPIError::httpStatus(404, "无"));
}

TEST(AppUpdateCheckTest, ASpentBudgetSendsNothing)
{
    FakeFirmService service;
    const FirmAPIClient client(APIConfiguration { service.baseURL() });
    // The single unit is spent before the call, so the fetch must fail. The request count of 0
    // shows that the budget is charged before anything is sent.
    WorkspaceRequestBudget budget(1);
    budget.consume();
    EXPECT_EQ(firmErrorOf([&] { fetchUpdateManifestRecord(client, budget); }),
              FirmAPIError(FirmAPIError::Kind::requestBudgetExceeded));
    EXPECT_EQ(service.requestCount(), 0u);
}

TEST(AppUpdateCheckTest, OnlyTheManifestFollowsARedirectToAnotherOrigin)
{
    // Two loopback services on two ports are two origins: the firm service and the host it sends downloads to.
    FakeFirmService service;
    FakeFirmService cdn;
    const FirmAPIClient client(APIConfiguration { service.baseURL() });
    // Builds a redirect with an empty body, its target given only by the Location header.
    const auto movedTo = [](int status, std::string location) {
        ScriptedAnswer moved { status, "", "" };
        moved.headers = { { "Location", std::move(location) } };
        return moved;
    };
    const std::string manifest = R"({"version":"0.2.0","build":"3","download_url":"https://d.example/v"})";
    // The second service is ready to answer the write and the token read as well. If either
    // redirect were followed, the call would succeed and the request would be on record there, so
    // the checks below cannot pass merely because the target was absent.
    cdn.answer("GET", "/manifest.json", ScriptedAnswer::json(200, manifest));
    cdn.answer("GET", "/cases", ScriptedAnswer::json(200, "[]"));
    cdn.answer("POST", "/manifest.json", ScriptedAnswer::json(200, manifest));

    // The manifest carries no credential: it is read from wherever the service sends it.
    service.answer("GET", "/desktop/varnel/update-intel.json", movedTo(302, cdn.baseURL() + "/manifest.json"));
    EXPECT_EQ(checkForUpdate(client, "0.1.23", "1").manifest.version, "0.2.0");
    const auto read = cdn.requests("GET", "/manifest.json");
    ASSERT_EQ(read.size(), 1u);
    EXPECT_FALSE(read[0].hasHeader("Authorization"));
    EXPECT_EQ(read[0].header("Accept"), "application/json");

    // A read carrying the token stays on its origin: the redirect is its answer.
    service.answer("GET", "/cases", movedTo(307, cdn.baseURL() + "/cases"));
    // An unfollowed redirect surfaces as an error with its own status, here 307.
    EXPECT_EQ(firmErrorOf([&] { client.fetch<FlexibleListResponse<FirmCase>>("/cases", "tok"); }).statusCode(), 307);
    EXPECT_TRUE(cdn.requests("GET", "/cases").empty());

    // A write never follows, not even one that carries nothing.
    service.answer("POST", "/desktop/varnel/update-intel.json", movedTo(307, cdn.baseURL() + "/manifest.json"));
    HttpRequest write;
    write.method = "POST";
    write.url = client.configuration().url("/desktop/varnel/update-intel.json");
    write.body = "{}";
    // The request explicitly permits any origin; the method still keeps it from following.
    write.redirects = RedirectScope::anyOrigin;
    EXPECT_EQ(firmErrorOf([&] { client.send<AppUpdateManifest>(write); }).statusCode(), 307);
    EXPECT_TRUE(cdn.requests("POST", "/manifest.json").empty());

    // Still never followed: user information in the Location, plain http to a host that is not loopback, and a
    // chain past the hop limit.
    const std::string cdnHostPort = "127.0.0.1:" + std::to_string(cdn.port());
    // The first target is the second service itself, reachable and ready to answer, so only the
    // user information in the URL can be the reason for refusing it. The differing codes show that
    // the caller gets the status of the redirect actually received.
    const std::pair<std::string, int> refused[] = {
        { "http://u:p@" + cdnHostPort + "/api/v1/manifest.json", 301 },
        { "http://10.0.0.1/api/v1/manifest.json", 302 },
    };
    for (const auto &[location, status] : refused) {
        service.answer("GET", "/desktop/varnel/update-intel.json", movedTo(status, location));
        EXPECT_EQ(firmErrorOf([&] { checkForUpdate(client, "0.1.23", "1"); }).statusCode(), status) << location;
    }
    // Still the one read from the start of the test, so the refused redirects added none.
    EXPECT_EQ(cdn.requests("GET", "/manifest.json").size(), 1u);

    // The two services point at each other, and each hop alone would be allowed, so only the hop
    // limit ends the chain. The redirect reached last is then reported.
    service.answer("GET", "/desktop/varnel/update-intel.json", movedTo(302, cdn.baseURL() + "/loop"));
    cdn.answer("GET", "/loop", movedTo(302, service.baseURL() + "/desktop/varnel/update-intel.json"));
    EXPECT_EQ(firmErrorOf([&] { checkForUpdate(client, "0.1.23", "1"); }).statusCode(), 302);
    // At least one visit shows that the chain was followed at first; the exact number depends on
    // the limit and is left open.
    EXPECT_GE(cdn.requests("GET", "/loop").size(), 1u);
}
