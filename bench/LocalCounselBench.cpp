/*
 * Measures two costs of a page of 200 local-counsel engagements: decoding its JSON, and holding up
 * the main thread when a panel shows it. pageBody supplies the bytes for both; one benchmark
 * passes them straight to the decoder, the other lets a fake firm service return them to a real
 * LocalCounselProfessionalView. The results are counters relative to a plain parse or to one
 * frame. The panel is a widget, so main creates the QApplication before any benchmark runs.
 */
#include "LocalCounsel/LocalCounselCalls.h"
#include "LocalCounsel/LocalCounselProfessionalView.h"
#include "LocalCounsel/LocalCounselReviewerModel.h"

#include "LocalCounselFixtures.h"
#include "support/FakeFirmService.h"
#include "support/TestSignals.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>

using namespace varnel;
using namespace varnel::test;
using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

// Numbers the engagements lc-eng-0 to lc-eng-199 and appends four source and four evidence
// references to each, so the body carries at least 800 of each kind.
std::string pageBody()
{
    json items = json::array();
    for (int n = 0; n < 200; ++n) {
        auto engagement = engagementJSON("lc-eng-" + std::to_string(n));
        for (int r = 0; r < 4; ++r) {
            engagement["source_references"].push_back({ { "source_id", "SRC-" + std::to_string(r) },
                                                        { "rule_version", "2026" },
                                                        { "source_url", "https://law.example/" + std::to_string(r) } });
            engagement["evidence_references"].push_back({ { "sha256", digestA }, { "evidence_id", "ev-" + std::to_string(r) } });
        }
        items.push_back(engagement);
    }
    return items.dump();
}

// The 200-engagement page with references: strict decoding against a plain parse of the same bytes.
void engagementPageDecoding(benchmark::State &state)
{
    // Static because the library may call this function several times while it settles the
    // iteration count; the body is built on the first call only, before the timed loop.
    static const std::string body = pageBody();
    Clock::duration strictTime {};
    Clock::duration plainTime {};
    for (auto _ : state) {
        const auto start = Clock::now();
        // The decoded list is a temporary that dies before the next clock reading, so the strict
        // side pays for freeing its result, as the plain parse below does.
        benchmark::DoNotOptimize(FirmAPIClient::decodeBody(
            body, [](const json &value) { return decodeLocalCounselList<LocalCounselEngagement>(value); }));
        const auto middle = Clock::now();
        benchmark::DoNotOptimize(json::parse(body));
        plainTime += Clock::now() - middle;
        strictTime += middle - start;
    }
    state.counters["strict_over_plain"] = static_cast<double>(strictTime.count()) / static_cast<double>(plainTime.count());
    state.counters["body_bytes"] = static_cast<double>(body.size());
}

// The longest single pass of the main thread's event loop while the panel reads and applies that page and builds
// the cards that come into view, against a 16 ms frame.
void panelApplyStall(benchmark::State &state)
{
    FakeFirmService service;
    service.answer("GET", "/company/global-legal/professional/local-counsel/engagements", ScriptedAnswer::json(200, pageBody()));
    service.answer("GET", "/company/global-legal/professional/local-counsel/conflict-checks", ScriptedAnswer::json(200, "[]"));
    const FirmAPIClient client { APIConfiguration { service.baseURL() } };
    FirmAccount account;
    account.id = "acct-1";
    account.accountType = "owner";
    // Both maxima live outside the loop, so the counters give the worst pass over all the panels
    // shown, not an average.
    Clock::duration longest {};
    Clock::duration longestApply {};
    for (auto _ : state) {
        LocalCounselProfessionalView view(client, "bench-token", account);
        view.resize(980, 680);
        view.show();
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (Clock::now() < deadline && (view.model()->isLoading() || view.cards().size() < 3)) {
            // Taken before the pass, so that a change from loading to not loading can be pinned to
            // this very pass.
            const bool loading = view.model()->isLoading();
            const auto start = Clock::now();
            // The 5 ms limit does not interrupt a handler that is already running, so one of 40 ms
            // counts in full and gives 40 / 16 = 2.5 frames.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            longest = std::max(longest, Clock::now() - start);
            // The pass in which the page arrives and is applied.
            if (loading && !view.model()->isLoading())
                longestApply = std::max(longestApply, Clock::now() - start);
        }
    }
    state.counters["longest_stall_over_frame"] =
        std::chrono::duration<double, std::milli>(longest).count() / 16.0;
    state.counters["apply_pass_over_frame"] = std::chrono::duration<double, std::milli>(longestApply).count() / 16.0;
}

} // namespace

BENCHMARK(engagementPageDecoding)->Unit(benchmark::kMillisecond);
BENCHMARK(panelApplyStall)->Unit(benchmark::kMillisecond)->Iterations(10);

int main(int argc, char **argv)
{
    // Qt reads the platform when the application object is constructed, so the default has to be
    // set first; a platform the caller chose is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
