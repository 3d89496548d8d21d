/*
 * Measures two costs of the transport layer: strict decoding of a list answer of about 1 MiB, as a
 * ratio to a plain parse, and a complete two-step sign-in against a local substitute service. The
 * decoding benchmark passes generated bytes straight to FirmAPIClient::decodeBody, with no network
 * involved. The sign-in benchmark scripts its answers once and then drives a new SessionStore
 * through password and code in each iteration. main keeps a QCoreApplication alive throughout, for
 * the event loop the sign-in depends on.
 */
#include "Session/FirmAPIAuthService.h"
#include "Session/SessionStore.h"
#include "Transport/FirmAPIClient.h"
#include "Transport/StrictJSON.h"

#include "support/FakeFirmService.h"
#include "support/TestSignals.h"

#include <QCoreApplication>

#include <chrono>

#include <benchmark/benchmark.h>

using namespace varnel;
using json = nlohmann::json;

namespace {

struct ListItem
{
    std::string id;
    std::string title;
    std::int64_t count = 0;
    std::optional<std::string> note;

    static ListItem fromJSON(const json &value)
    {
        // These are the four keys megabyteList writes; a field added there has to be added here
        // too. note is listed although it may be null: the key stays, only its value is empty.
        strict::requireExactKeys(value, { "id", "title", "count", "note" });
        return { strict::requireString(value, "id"), strict::requireString(value, "title"),
                 strict::requireInteger(value, "count"), strict::optionalString(value, "note") };
    }
};

// About 1 MiB of list answer, the token channel's cap.
std::string megabyteList()
{
    json items = json::array();
    std::string body;
    // Has no bound of its own; the size check below ends it.
    for (int i = 0;; ++i) {
        items.push_back({ { "id", "item-" + std::to_string(i) },
                          { "title", "北辰律师事务所 案件 " + std::to_string(i) },
                          { "count", i },
                          { "note", i % 2 ? json(nullptr) : json("备注内容") } });
        // The check serialises the whole list, so it runs only on every 256th item. The last
        // stretch can overshoot by 256 items of roughly 96 bytes, about 25 KB, which still leaves
        // the body under 1 MiB (1,048,576 bytes).
        if (i % 256 == 0 && json { { "items", items } }.dump().size() > 1'000'000)
            break;
    }
    return json { { "items", items } }.dump();
}

// Strict decoding of a 1 MiB list answer, and its cost as a ratio to a plain parse of the same bytes.
void strictDecodingAgainstPlainParse(benchmark::State &state)
{
    using Clock = std::chrono::steady_clock;
    const std::string body = megabyteList();
    Clock::duration strictTime {};
    Clock::duration plainTime {};
    for (auto _ : state) {
        const auto start = Clock::now();
        // The callable maps the parsed body to records, and at() throws if "items" is absent.
        // parsed lives to the end of the iteration, so freeing the records falls into neither of
        // the two sums.
        auto parsed = FirmAPIClient::decodeBody(body, [](const json &value) {
            std::vector<ListItem> decoded;
            for (const auto &element : value.at("items"))
                decoded.push_back(ListItem::fromJSON(element));
            return decoded;
        });
        benchmark::DoNotOptimize(parsed);
        const auto middle = Clock::now();
        benchmark::DoNotOptimize(json::parse(body));
        plainTime += Clock::now() - middle;
        strictTime += middle - start;
    }
    state.counters["strict_over_plain"] = static_cast<double>(strictTime.count()) / static_cast<double>(plainTime.count());
    // The byte rate counts one body per iteration, but the iteration also holds the plain parse:
    // 30 ms strict and 10 ms plain for 1 MB show as 25 MB/s. The ratio above is what isolates the
    // strict part.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}

// The two-step sign-in through the store against the substitute, as a user waits for it.
void signInRoundTrip(benchmark::State &state)
{
    test::FakeFirmService service;
    const json identity = { { "principal_id", "6f1c2b8e-3d4a-4c5b-9e7f-0a1b2c3d4e5f" },
                            { "actor_user_id", "7f1c2b8e-3d4a-4c5b-9e7f-0a1b2c3d4e5f" },
                            { "law_firm_id", "8f1c2b8e-3d4a-4c5b-9e7f-0a1b2c3d4e5f" },
                            { "member_role", "partner" }, { "transport_kind", "native" },
                            { "client_id", "com.morvale.tavelin.varnel" }, { "assurance_level", "mfa" } };
    service.answer("POST", "/auth/firm/login", test::ScriptedAnswer::json(200, R"({"access_token":"bench-token-0123456789","token_type":"bearer"})"));
    service.answer("GET", "/auth/firm/me", test::ScriptedAnswer::json(200, R"({"id":"a","username":"u","account_type":"lawyer","law_firm_id":"f","member_role":"partner","firm_name":"F","verified":true})"));
    // The 202 answer carries a challenge instead of a session, which is why a second step with a
    // code follows.
    service.answer("POST", "/auth/firm/professional/login", test::ScriptedAnswer::json(202, R"({"status":"mfa_required","challenge":"challenge-0123456789","transport_kind":"native"})"));
    service.answer("POST", "/auth/firm/professional/mfa/verify", test::ScriptedAnswer::json(200, R"({"status":"authenticated","transport_kind":"native","session_jti":"session-0123456789abcdef"})"));
    service.answer("GET", "/auth/firm/professional/me", test::ScriptedAnswer::json(200, identity.dump()));
    auto auth = std::make_shared<FirmAPIAuthService>(FirmAPIClient(APIConfiguration { service.baseURL() }));
    for (auto _ : state) {
        // A new store in each iteration starts signed out, so the whole exchange is repeated; the
        // one service object fills both of its first parameters.
        SessionStore store(auth, auth, nullptr);
        store.signIn("u", "p", std::nullopt);
        // signIn does not wait for the answers, so the code may be given only after this step has
        // ended.
        test::waitUntil([&] { return !store.isSigningIn(); });
        store.completeProfessionalMFA("123456");
        test::waitUntil([&] { return !store.isSigningIn(); });
        // isSigningIn also turns false when a step fails, so without this check a quick failure
        // would pass for a fast sign-in.
        if (!store.isAuthenticated())
            state.SkipWithError("sign-in failed");
    }
}

} // namespace

BENCHMARK(strictDecodingAgainstPlainParse)->Unit(benchmark::kMillisecond);
BENCHMARK(signInRoundTrip)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
