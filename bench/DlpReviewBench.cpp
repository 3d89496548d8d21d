/*
 * Measures two costs of the pending exception list: strict decoding against a plain JSON parse,
 * and the time from opening the approvals page to having its cards laid out. Both benchmarks use
 * the same generated records; the second has a fake service answer with them and shows them in a
 * real page over one signed-in session. The main results are ratios, which depend less on the
 * speed of the machine than raw times do. The page is a widget, so main creates the QApplication
 * before it runs any benchmark.
 */
#include "Dlp/DlpExceptionLifecycle.h"
#include "Dlp/DlpExceptionLifecycleStore.h"
#include "Dlp/DlpExceptionLifecycleView.h"
#include "Operations/OperationsView.h"
#include "Session/FirmAPIAuthService.h"
#include "Session/SessionStore.h"

#include "support/FakeFirmService.h"
#include "support/SignInScript.h"
#include "support/TestSignals.h"

#include <QApplication>
#include <QLayout>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

using namespace varnel;
using namespace varnel::test;
using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

// Only the id, the member and the exit key depend on n: 9 gives dlp-2026-1009, acct-member-2 (9 %
// 7) and, being odd, document_download. The actors and times of later steps stay null, in keeping
// with the pending status.
json pending(int n)
{
    const std::string id = "dlp-2026-" + std::to_string(1000 + n);
    return { { "id", id },
             { "scope_user_id", "acct-member-" + std::to_string(n % 7) },
             { "exit_key", n % 2 ? "document_download" : "evidence_text_access" },
             { "preflight_event_id", "preflight-" + id },
             { "policy_release_id", "dlp-release-2026-12" },
             { "policy_release_version", "2026.12.1" },
             { "policy_scope", "global" },
             { "requested_by_actor_id", "acct-member-" + std::to_string(n % 7) },
             { "status", "pending" },
             { "revision", 1 },
             { "approved_by_actor_id", nullptr },
             { "rejected_by_actor_id", nullptr },
             { "revoked_by_actor_id", nullptr },
             { "consumed_by_actor_id", nullptr },
             { "expires_at", "2026-12-18T09:30:00Z" },
             { "requested_at", "2026-12-11T09:30:00.125Z" },
             { "approved_at", nullptr },
             { "rejected_at", nullptr },
             { "revoked_at", nullptr },
             { "expired_at", nullptr },
             { "consumed_at", nullptr },
             { "updated_at", "2026-12-11T09:30:00.125Z" } };
}

std::string listBody(int count)
{
    // Starting from json::array() makes a count of 0 serialize as [] where a default json value
    // would give null.
    json items = json::array();
    for (int n = 0; n < count; ++n)
        items.push_back(pending(n));
    return items.dump();
}

// The 200-record list (the call's largest limit): strict decoding against a plain parse of the same bytes.
void pendingListDecoding(benchmark::State &state)
{
    // Static because the library may enter this function several times while it settles on an
    // iteration count; the body is built once, outside the loop.
    static const std::string body = listBody(200);
    Clock::duration strictTime {};
    Clock::duration plainTime {};
    for (auto _ : state) {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(DlpExceptionContractDecoder::decodeList(body));
        // One reading closes the strict interval and opens the plain one. Each decoded temporary
        // dies at the end of its own statement, so its destruction is timed with it.
        const auto middle = Clock::now();
        benchmark::DoNotOptimize(json::parse(body));
        plainTime += Clock::now() - middle;
        strictTime += middle - start;
    }
    state.counters["strict_over_plain"] = static_cast<double>(strictTime.count()) / static_cast<double>(plainTime.count());
    state.counters["body_bytes"] = static_cast<double>(body.size());
}

// A signed-in session over the substitute, shared by every run.
struct Firm
{
    Firm()
    {
        SignInScript::install(service);
        auth = std::make_shared<FirmAPIAuthService>(client);
        session = std::make_unique<SessionStore>(auth, auth, nullptr);
        session->signIn("zhang.san", "secret", std::nullopt);
        waitUntil([&] { return session->requiresProfessionalMFA(); });
        session->completeProfessionalMFA("123456");
        waitUntil([&] { return session->isAuthenticated(); });
    }

    // The client's initializer reads service.baseURL(), so the service must stay declared before
    // it.
    FakeFirmService service;
    FirmAPIClient client { APIConfiguration { service.baseURL() } };
    std::shared_ptr<FirmAPIAuthService> auth;
    std::unique_ptr<SessionStore> session;
};

Firm &firm()
{
    // Built on the first call, which needs the QApplication to exist. loadAndShowPending makes
    // that call before loadAndShow takes its start time, so signing in is not part of shown_ms.
    static Firm instance;
    return instance;
}

// From the approvals page asking for the list to the cards in view laid out, at the window's smallest width.
Clock::duration loadAndShow()
{
    const auto start = Clock::now();
    OperationsView page(FirmSection::approvals, {}, firm().client, firm().session.get());
    page.resize(760, 680);
    page.show();
    DlpExceptionLifecycleView *view = page.review();
    // An idle store could also mean that loading has not begun, so at least one card is required
    // too. An empty list can't meet this condition.
    waitUntil([&] { return !view->store()->isLoading() && !view->cards().empty(); });
    // Cards are built as they come into view: let the view fill, then lay it out.
    for (std::size_t built = 0; built != view->cards().size();) {
        // Ends after the first pass that adds no card: with 4 cards at the start and 9 after one
        // pass, a second pass that leaves 9 stops the loop.
        built = view->cards().size();
        QCoreApplication::processEvents();
    }
    // Delivers the layout requests still queued for every receiver, so that their cost falls
    // before the final clock reading. The page is destroyed after that reading and is not timed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();
    return Clock::now() - start;
}

// Loading and showing the exceptions against decoding the same body alone, and against a tenth as many.
void loadAndShowPending(benchmark::State &state)
{
    const int count = static_cast<int>(state.range(0));
    const std::string body = listBody(count);
    // The registered argument of 100 gives 10 records here. An argument below 10 would give an
    // empty list, which loadAndShow can't wait for.
    const std::string tenth = listBody(count / 10);
    Clock::duration shownTime {};
    Clock::duration decodeTime {};
    Clock::duration tenthTime {};
    for (auto _ : state) {
        firm().service.answer("GET", "/dlp-exceptions", ScriptedAnswer::json(200, body));
        shownTime += loadAndShow();
        const auto start = Clock::now();
        benchmark::DoNotOptimize(DlpExceptionContractDecoder::decodeList(body));
        decodeTime += Clock::now() - start;
        firm().service.answer("GET", "/dlp-exceptions", ScriptedAnswer::json(200, tenth));
        tenthTime += loadAndShow();
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["shown_ms"] = std::chrono::duration<double, std::milli>(shownTime).count() / iterations;
    state.counters["shown_over_decoding"] = static_cast<double>(shownTime.count()) / static_cast<double>(decodeTime.count());
    // With ten times the records, a value near 10 means the cost follows the length of the list,
    // and a value near 1 means it hardly depends on it.
    state.counters["cards_over_tenth"] = static_cast<double>(shownTime.count()) / static_cast<double>(tenthTime.count());
}

} // namespace

BENCHMARK(pendingListDecoding)->Unit(benchmark::kMillisecond);
// The library's own time per iteration covers both loads and the separate decoding; shown_ms holds
// the full load alone.
BENCHMARK(loadAndShowPending)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(10);

int main(int argc, char **argv)
{
    // Must come before the QApplication, which picks its platform plugin when constructed. A
    // platform already set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
