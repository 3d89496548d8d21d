/*
 * Checks how a base URL, a path and a token become a request, without sending anything. The first
 * tests run tables of base URLs through APIConfiguration, for the way it joins a path and for its
 * decision on which URLs may carry credentials. The later ones wrap a configuration in a
 * FirmEndpointBuilder and compare the fields of the HttpRequest it returns. Each test builds its
 * own objects, so they can run in any order.
 */
#include "Transport/APIConfiguration.h"
#include "Transport/FirmEndpointBuilder.h"
#include "Transport/VarnelCore.h"

#include <gtest/gtest.h>

using namespace varnel;

TEST(APIConfiguration, JoinsBaseAndPathWithExactlyOneSlash)
{
    struct Row { const char *base; const char *path; const char *url; };
    // Slashes at the end of the base and at the start of the path shrink to one: "/api/v1///" and
    // "///cases" meet as "/api/v1/cases". Double slashes and dot segments inside the path stay
    // untouched, and an empty path still leaves the joining slash at the end.
    const Row rows[] = {
        { "https://firm.example/api/v1/", "/auth/firm/login", "https://firm.example/api/v1/auth/firm/login" },
        { "https://firm.example/api/v1", "auth/firm/login", "https://firm.example/api/v1/auth/firm/login" },
        { "https://firm.example/api/v1///", "///cases", "https://firm.example/api/v1/cases" },
        { "https://firm.example/api/v1", "", "https://firm.example/api/v1/" },
        { "https://firm.example/api/v1", "///", "https://firm.example/api/v1/" },
        { "https://firm.example/api/v1", "a//b", "https://firm.example/api/v1/a//b" },
        { "https://firm.example/api/v1", "/a/../b", "https://firm.example/api/v1/a/../b" },
    };
    for (const auto &row : rows)
        EXPECT_EQ(APIConfiguration { row.base }.url(row.path), row.url) << row.base << " + " << row.path;
}

TEST(APIConfiguration, CredentialsGuard)
{
    struct Row { const char *base; bool allowed; };
    const Row rows[] = {
        { "https://firm.example/api/v1", true },
        { "https://10.0.0.1:8443/api/v1", true },
        { "HTTPS://firm.example/api/v1", false },
        { "http://localhost/api/v1", true },
        { "http://LocalHost:8080/api/v1", true },
        { "http://127.0.0.1:5000/api/v1", true },
        { "http://[::1]:5000/api/v1", true },
        { "http://127.0.0.2/api/v1", false },
        { "http://192.168.1.10/api/v1", false },
        { "http://10.0.0.1/api/v1", false },
        { "http://firm.example/api/v1", false },
        { "ftp://localhost/api/v1", false },
        { "localhost/api/v1", false },
        { "http:///api/v1", false },
    };
    for (const auto &row : rows)
        EXPECT_EQ(APIConfiguration { row.base }.allowsAuthenticationTransport(), row.allowed) << row.base;
}

TEST(APIConfiguration, ProductionIsHttpsApiV1AndCoreVersionIsFixed)
{
    // Should production() return by value, binding a reference to its member keeps the whole
    // temporary alive until the test ends.
    const std::string &base = APIConfiguration::production().baseURL;
    EXPECT_TRUE(base.starts_with("https://")) << base;
    EXPECT_TRUE(base.ends_with("/api/v1")) << base;
    EXPECT_EQ(VarnelCore::version, "0.1.23");
}

TEST(FirmEndpointBuilder, AuthorizedRequests)
{
    const FirmEndpointBuilder builder { APIConfiguration { "https://firm.example/api/v1" } };

    const HttpRequest plain = builder.makeAuthorizedGETRequest("/dashboard/stats", "");
    EXPECT_EQ(plain.method, "GET");
    EXPECT_EQ(plain.url, "https://firm.example/api/v1/dashboard/stats");
    // An empty token still gives the header, with the space after Bearer. Comparing inside
    // EXPECT_TRUE keeps the header's actual value out of a failure report, which EXPECT_EQ would
    // print.
    EXPECT_TRUE(plain.header("Authorization") == std::string("Bearer ")) << "empty token";
    EXPECT_EQ(plain.header("Accept"), "application/json");
    EXPECT_EQ(plain.timeout, std::chrono::seconds(60));
    EXPECT_FALSE(plain.body.has_value());

    const HttpRequest query = builder.makeAuthorizedGETRequest("cases", "tok", { { "page_size", "100" }, { "q", "a&b=c+d e" } });
    // Pairs keep the order given. Inside a value & becomes %26, = becomes %3D, + becomes %2B and a
    // space becomes %20, not the + that the login form uses.
    EXPECT_EQ(query.url, "https://firm.example/api/v1/cases?page_size=100&q=a%26b%3Dc%2Bd%20e");

    const HttpRequest write = builder.makeAuthorizedJSONRequest("/x", "tok", "PUT", std::nullopt);
    EXPECT_EQ(write.method, "PUT");
    EXPECT_EQ(write.header("Content-Type"), "application/json");
    EXPECT_TRUE(write.header("Authorization") == std::string("Bearer tok")) << "token header";
    // With nullopt there is no body at all, yet the JSON content type is set.
    EXPECT_FALSE(write.body.has_value());
}

TEST(FirmEndpointBuilder, LoginFormBody)
{
    const FirmEndpointBuilder builder { APIConfiguration { "https://firm.example/api/v1/" } };
    struct Row { const char *user; const char *password; std::optional<std::string> firm; const char *body; };
    // A firm name that is absent, empty or only white space leaves firm_name out; any other is
    // sent untrimmed, so its outer tabs arrive as %09 and its outer spaces as +. A percent sign is
    // itself escaped, which turns %20 in a password into %2520.
    const Row rows[] = {
        { "user one", "p", std::nullopt, "username=user+one&password=p" },
        { "u", "p", std::string(""), "username=u&password=p" },
        { "u", "p", std::string("   \n"), "username=u&password=p" },
        { "u", "p", std::string("\t"), "username=u&password=p" },
        { "u", "p", std::string("\t律\t"), "username=u&password=p&firm_name=%09%E5%BE%8B%09" },
        { "u", "a+b&c=d%20e", std::string(" 律所 "), "username=u&password=a%2Bb%26c%3Dd%2520e&firm_name=+%E5%BE%8B%E6%89%80+" },
        { "-._*~", "!", std::nullopt, "username=-._*%7E&password=%21" },
    };
    // Bodies carry passwords: compare without printing them.
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const HttpRequest request = builder.makeFirmLoginRequest(rows[i].user, rows[i].password, rows[i].firm);
        EXPECT_TRUE(request.body == std::string(rows[i].body)) << "login form row " << i;
    }
    const HttpRequest request = builder.makeFirmLoginRequest("u", "p", std::nullopt);
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.url, "https://firm.example/api/v1/auth/firm/login");
    EXPECT_EQ(request.header("Content-Type"), "application/x-www-form-urlencoded; charset=utf-8");
    // The header is absent here, unlike the empty token above, which still sends one.
    EXPECT_FALSE(request.header("Authorization"));
}
