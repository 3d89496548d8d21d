/*
 * Plays scripted bytes and pauses from a raw socket server to a real FirmAPIClient, and checks how
 * the client ends when a peer is slow, silent, malformed or far too large. A test writes its
 * steps, points a client at the server's base URL, sends over the token or native channel, and
 * checks the returned body or the thrown error's kind. Timing checks measure the clock around the
 * call and so leave some slack.
 */
#include "Session/FirmProfessionalNativeAuth.h"
#include "Transport/FirmAPIClient.h"
#include "Transport/FirmProfessionalNativeSession.h"
#include "Transport/TransportError.h"

#include "support/ErrorOf.h"
#include "support/RawSocketServer.h"

#include <gtest/gtest.h>

#include <thread>

using namespace varnel;
using namespace varnel::test;
using namespace std::chrono_literals;
using Step = RawSocketServer::Step;
using Clock = std::chrono::steady_clock;

namespace {

FirmProfessionalNativeSession validSession()
{
    return { "jti-0123456789abcdef", FirmProfessionalNativeSession::macOSClientID, "v1.device-0123456789",
             "6f1c2b8e-3d4a-4c5b-9e7f-0a1b2c3d4e5f", "7f1c2b8e-3d4a-4c5b-9e7f-0a1b2c3d4e5f",
             "8f1c2b8e-3d4a-4c5b-9e7f-0a1b2c3d4e5f", "lawyer", "mfa" };
}

// The declared length is independent of what a script then sends, so a test can stall partway: the
// silence test declares 10 bytes, sends 5 and goes quiet.
std::string head(int status, std::size_t contentLength)
{
    return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: application/json\r\nContent-Length: "
        + std::to_string(contentLength) + "\r\nConnection: close\r\n\r\n";
}

HttpRequest tokenRequest(const FirmAPIClient &client, std::chrono::milliseconds timeout)
{
    HttpRequest request = client.builder().makeAuthorizedGETRequest("/cases", "tok", {});
    request.timeout = timeout;
    return request;
}

} // namespace

TEST(HostileService, SlowButMovingAnswerIsNotCutOff)
{
    // One byte every 1.5 s for 4.5 s against a 3 s timeout: below one byte a second for longer than the
    // timeout, yet never silent for 3 s.
    RawSocketServer server({ { 0ms, head(200, 3) }, { 1500ms, "a" }, { 1500ms, "b" }, { 1500ms, "c" } });
    const FirmAPIClient client(APIConfiguration { server.baseURL() });
    const auto started = Clock::now();
    EXPECT_EQ(client.sendForBody(tokenRequest(client, 3s)), "abc");
    // Three gaps of 1.5 s make 4.5 s, so passing 4 s shows the call outliving its 3 s timeout: the
    // limit applies to silence, not to the whole transfer.
    EXPECT_GT(Clock::now() - started, 4s);
}

TEST(HostileService, SilenceTimesOut)
{
    struct Row { const char *label; std::vector<Step> script; };
    // Each script ends in a 20 s pause at a different stage of the answer, since the timeout has
    // to work at every one of these stages.
    const Row rows[] = {
        { "no byte at all", { { 20s, "" } } },
        { "inside the status line", { { 0ms, "HTTP/1.1 20" }, { 20s, "" } } },
        { "after the head", { { 0ms, head(200, 10) }, { 20s, "" } } },
        { "inside the body", { { 0ms, head(200, 10) }, { 0ms, "{\"id\"" }, { 20s, "" } } },
    };
    for (const auto &row : rows) {
        RawSocketServer server(row.script);
        const FirmAPIClient client(APIConfiguration { server.baseURL() });
        const auto started = Clock::now();
        try {
            client.sendForBody(tokenRequest(client, 500ms));
            ADD_FAILURE() << row.label << ": a silent answer returned";
        } catch (const TransportError &e) {
            EXPECT_EQ(e.kind(), TransportError::Kind::timeout) << row.label;
            EXPECT_EQ(e.message(), "请求超时。") << row.label;
        }
        const auto elapsed = Clock::now() - started;
        EXPECT_GE(elapsed, 450ms) << row.label;
        EXPECT_LT(elapsed, 10s) << row.label; // not after the 20 s stall
    }
}

namespace {

// Well-formed lines, but more of them than any answer needs.
std::string headerFlood()
{
    // 400 lines of a little over 1000 bytes make roughly 400 KB of headers. The length and body
    // after them are valid, so the volume is the one reason to refuse.
    std::string reply = "HTTP/1.1 200 OK\r\n";
    for (int i = 0; i < 400; ++i)
        reply += "X-Pad-" + std::to_string(i) + ": " + std::string(1000, 'p') + "\r\n";
    return reply + "Content-Length: 2\r\n\r\n{}";
}

} // namespace

TEST(HostileService, AReplyThatIsNotHTTPIsEachChannelsInvalidResponse)
{
    // The second entry passes its length, 17, because it holds a zero byte: built from the bare
    // literal, the string would end after three bytes.
    const std::string replies[] = {
        headerFlood(),
        std::string("\x16\x03\x01\x00\xff garbage\r\n\r\n", 17),
        R"({"id":"no status line"})",
        "HTTP/1.1 2x0 OK\r\nContent-Length: 2\r\n\r\n{}",
        "HTTP/1.1 200 OK\r\nContent-Length: many\r\n\r\n{}",
    };
    for (const auto &reply : replies) {
        SCOPED_TRACE(reply.substr(0, 40));
        RawSocketServer server({ { 0ms, reply } });
        const FirmAPIClient client(APIConfiguration { server.baseURL() });

        // The same reply goes through four entry points, and each reports it in its own type, so a
        // caller must catch the one that belongs to the method it uses.
        try {
            client.perform(tokenRequest(client, 5s));
            ADD_FAILURE() << "no error";
        } catch (const TransportError &e) {
            EXPECT_EQ(e.kind(), TransportError::Kind::invalidResponse);
            EXPECT_EQ(e.message(), "服务响应无效。");
        }
        EXPECT_EQ(apiErrorOf([&] { client.sendForBody(tokenRequest(client, 5s)); }),
                  FirmAPIError(FirmAPIError::Kind::invalidResponse));
        try {
            client.sendNativeProfessional(client.makeNativeProfessionalRequest(validSession(), "GET", "/pro"));
            ADD_FAILURE() << "no error";
        } catch (const BaseProfessionalClientError &e) {
            EXPECT_EQ(e.kind(), BaseProfessionalClientError::Kind::invalidServerResponse);
        }
        try {
            beginProfessionalNativeSignIn(client, "zhang.san", "pw", "v1.6f1c2b8e-3d4a-4c5b-9e7f-0a1b2c3d4e5f");
            ADD_FAILURE() << "no error";
        } catch (const FirmProfessionalNativeAuthError &e) {
            EXPECT_EQ(e.kind(), FirmProfessionalNativeAuthError::Kind::invalidContract);
        }
        // Each of them was sent.
        EXPECT_EQ(server.connections(), 4);
        // Sign-in runs last, so the last head the server saw must be its login POST; reordering
        // the calls would break this check.
        EXPECT_TRUE(server.lastRequestHead().starts_with("POST /api/v1/auth/firm/professional/login HTTP/1.1\r\n"));
    }
}

TEST(HostileService, NativeReadStopsAtTheCap)
{
    constexpr std::size_t twentyMiB = 20 * 1024 * 1024;
    // The third field repeats the chunk: 320 times 64 KiB is the 20 MiB that the head declares.
    const std::vector<Step> hugeAnswer { { 0ms, head(200, twentyMiB) }, { 0ms, std::string(64 * 1024, 'x'), 320 } };

    {
        RawSocketServer server(hugeAnswer);
        const FirmAPIClient client(APIConfiguration { server.baseURL() });
        try {
            client.sendNativeProfessional(client.makeNativeProfessionalRequest(validSession(), "GET", "/pro"));
            ADD_FAILURE() << "a body past the default cap was returned";
        } catch (const FirmAPIError &e) {
            EXPECT_EQ(e.kind(), FirmAPIError::Kind::responseTooLarge);
        }
    }

    // A feature's own smaller cap: the transfer stops there rather than reading on and dropping the rest.
    constexpr std::size_t cap = 1024 * 1024;
    {
        RawSocketServer server(hugeAnswer);
        const FirmAPIClient client(APIConfiguration { server.baseURL() });
        EXPECT_THROW(client.sendNativeProfessional(client.makeNativeProfessionalRequest(validSession(), "GET", "/pro"), cap),
                     FirmAPIError);
        // Gives the server time to push out more, if it still can, before the count is read.
        std::this_thread::sleep_for(200ms);
        // What the peer got rid of is bounded by the cap and the sockets' buffers, far below the answer's size.
        EXPECT_LT(server.bytesSent(), 12u * 1024 * 1024);
    }
    RawSocketServer server(hugeAnswer);
    const FirmAPIClient client(APIConfiguration { server.baseURL() });
    // perform reports an overrun through a flag instead of throwing. The caller still gets the
    // status, and must check bodyExceededLimit before using a body that may be cut short.
    const HttpResponse response = client.perform(tokenRequest(client, 5s), cap);
    EXPECT_EQ(response.status, 200);
    EXPECT_TRUE(response.bodyExceededLimit);
    EXPECT_LE(response.body.size(), cap); // nothing past the cap is kept
}
