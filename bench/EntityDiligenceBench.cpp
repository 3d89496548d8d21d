/*
 * Measures how entity diligence data is decoded, loaded and displayed, and reports each cost as a
 * ratio to a reference, not as a bare time. JSON fixtures go either straight to the decoders,
 * timed against a plain parse, or to a fake service that a store or the workbench view reads
 * through its client. The last two benchmarks pump the Qt event loop by hand, so main creates the
 * QApplication before any of them runs. Subject ids and service paths must agree, because the
 * workbench run waits in a loop until events arrive.
 */
#include "EntityDiligence/EntityDiligenceWorkbenchView.h"
#include "EntityDiligence/FirmEntityDiligenceAPI.h"
#include "EntityDiligence/FirmEntityDiligenceStore.h"
#include "Transport/FirmAPIClient.h"
#include "support/FakeFirmService.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QScrollArea>
#include <QScrollBar>

#include <chrono>
#include <ctime>
#include <string>

using namespace varnel;
using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

// Left-pads the decimal number with zeros to 64 characters, the length of a SHA-256 in hex: 12
// becomes 62 zeros followed by 12. Distinct sequences give distinct digests, and digestOf(sequence
// - 1) rebuilds the previous event's digest without storing it. The value must not be negative, or
// the minus sign lands among the zeros.
std::string digestOf(long long value)
{
    const std::string text = std::to_string(value);
    return std::string(64 - text.size(), '0') + text;
}

// A linked event chain just under the token channel's 1 MiB cap.
std::string nearCapChain()
{
    std::string body = "[";
    // The loop has no bound of its own; it ends through the return below, once one more event
    // would not fit.
    for (long long sequence = 1;; ++sequence) {
        json event = { { "sequence", sequence }, { "action", "snapshot.create" }, { "resource_type", "snapshot" },
                       { "resource_id", "snap-" + std::to_string(sequence) }, { "resource_version", 1 },
                       { "request_sha256", std::string(64, 'a') }, { "payload_sha256", std::string(64, 'b') },
                       { "event_sha256", digestOf(sequence) }, { "created_at", "2026-12-01T08:00:00Z" } };
        // The first event has no predecessor, so the key is absent instead of null.
        if (sequence > 1)
            event["previous_event_sha256"] = digestOf(sequence - 1);
        // The text is kept without its closing bracket, and the + 1 in the check reserves that
        // byte, so the returned body is at most maximumResponseBytes long. The event that would
        // exceed it is dropped along with next.
        const std::string next = body + (sequence > 1 ? "," : "") + event.dump();
        if (next.size() + 1 > FirmAPIClient::maximumResponseBytes)
            return body + "]";
        body = next;
    }
}

// Only id and legal_name depend on i. Index 0 gives subj-0, the id that detailLoad and showEvents
// write into their service paths, so those must change together.
json subject(int i)
{
    return { { "id", "subj-" + std::to_string(i) }, { "scope_type", "counterparty" }, { "entity_type", "company" },
             { "legal_name", "华东精密制造有限公司第" + std::to_string(i) + "分公司" }, { "jurisdiction_code", "CN-SH" },
             { "registration_identifier_sha256", std::string(64, 'c') },
             { "registration_identifier_masked", "9131********001X" }, { "aliases", json::array({ "华东精密" }) },
             { "snapshot_count", 2 }, { "current_snapshot_count", 1 }, { "relationship_count", 2 },
             { "pending_correction_count", 1 }, { "idempotent_replay", false },
             { "created_at", "2026-12-01T08:00:00Z" }, { "updated_at", "2026-12-01T08:00:00Z" },
             { "external_query_performed", false }, { "provider_connection_state", "not_connected" },
             { "automated_credit_score", nullptr }, { "automated_adverse_action", false } };
}

// The 100 rows equal the limit that subjectListDecoding passes to validateList.
std::string subjectList()
{
    json list = json::array();
    for (int i = 0; i < 100; ++i)
        list.push_back(subject(i));
    return list.dump();
}

// Decoding by declared keys plus the chain or list check, against a plain parse of the same bytes, as a ratio.
template <typename Decode>
void againstPlainParse(benchmark::State &state, const std::string &body, Decode decode)
{
    // Both sums run over all iterations and are divided once at the end. With 30 ms checked and 10
    // ms plain in total, the counter reads 3.
    Clock::duration checkedTime {};
    Clock::duration plainTime {};
    for (auto _ : state) {
        const auto start = Clock::now();
        // The callback returns nothing, so it has to pass its own result to DoNotOptimize or the
        // compiler could drop work.
        decode(body);
        const auto middle = Clock::now();
        benchmark::DoNotOptimize(json::parse(body));
        plainTime += Clock::now() - middle;
        checkedTime += middle - start;
    }
    state.counters["checked_over_plain"]
        = static_cast<double>(checkedTime.count()) / static_cast<double>(plainTime.count());
    state.counters["body_bytes"] = static_cast<double>(body.size());
}

void eventChain(benchmark::State &state)
{
    // Static, because the library may call this function several times while it settles the
    // iteration count, and the chain needs building only once.
    static const std::string body = nearCapChain();
    againstPlainParse(state, body, [](const std::string &bytes) {
        auto events = FirmAPIClient::decodeBody(bytes, decodeEntityDiligenceArray<EntityDiligenceEvent>);
        // The chain check needs the whole decoded list, so it follows decoding; both count as
        // checked time.
        EntityDiligenceContract::validateEvents(events);
        benchmark::DoNotOptimize(events);
    });
}
BENCHMARK(eventChain)->Unit(benchmark::kMillisecond);

void subjectListDecoding(benchmark::State &state)
{
    static const std::string body = subjectList();
    againstPlainParse(state, body, [](const std::string &bytes) {
        auto subjects = FirmAPIClient::decodeBody(bytes, decodeEntityDiligenceArray<EntityDiligenceSubject>);
        EntityDiligenceContract::validateList(subjects, 100);
        benchmark::DoNotOptimize(subjects);
    });
}
BENCHMARK(subjectListDecoding)->Unit(benchmark::kMillisecond);

// The six detail reads with a fixed answer delay, against their floor: two waves of four connections.
void detailLoad(benchmark::State &state)
{
    constexpr auto delay = std::chrono::milliseconds(50);
    test::FakeFirmService service;
    // Registers one delayed GET answer below the subject's path; an empty path stands for the
    // subject itself.
    const auto answer = [&](const std::string &path, json body) {
        test::ScriptedAnswer scripted = test::ScriptedAnswer::json(200, body.dump());
        scripted.delay = delay;
        service.answer("GET", "/entity-diligence/subjects/subj-0" + path, scripted);
    };
    answer("", subject(0));
    for (const char *list : { "/authorizations", "/snapshots", "/relationships", "/corrections", "/events" })
        answer(list, json::array());
    FirmEntityDiligenceStore store(FirmAPIClient(APIConfiguration { service.baseURL() }), "T");
    Clock::duration total {};
    for (auto _ : state) {
        const auto start = Clock::now();
        store.select("subj-0");
        // Waiting here measures a load only if isLoading() is already true when select returns;
        // otherwise the loop ends at once. Pumping events keeps this thread's queued work running
        // meanwhile.
        while (store.isLoading())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        total += Clock::now() - start;
    }
    // Two waves of 50 ms make 0.1 s, so a mean load of 0.12 s reads as 1.2.
    const double floor = 2.0 * std::chrono::duration<double>(delay).count();
    state.counters["load_over_floor"]
        = std::chrono::duration<double>(total).count() / static_cast<double>(state.iterations()) / floor;
}
BENCHMARK(detailLoad)->Unit(benchmark::kMillisecond)->Iterations(20);

// A linked chain of `count` events.
std::string shortChain(int count)
{
    json events = json::array();
    for (long long sequence = 1; sequence <= count; ++sequence) {
        json event = { { "sequence", sequence }, { "action", "snapshot.create" }, { "resource_type", "snapshot" },
                       { "resource_id", "snap-" + std::to_string(sequence) }, { "resource_version", 1 },
                       { "request_sha256", std::string(64, 'a') }, { "payload_sha256", std::string(64, 'b') },
                       { "event_sha256", digestOf(sequence) }, { "created_at", "2026-12-01T08:00:00Z" } };
        if (sequence > 1)
            event["previous_event_sha256"] = digestOf(sequence - 1);
        events.push_back(std::move(event));
    }
    return events.dump();
}

// The main thread's own CPU time: other processes on a busy machine do not count as a stall of ours.
double threadCPUMs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

struct Showing
{
    double showMs = 0;
    double worstGapMs = 0;
};

// The workbench on one subject whose chain is `events`: the main thread's work from choosing the events tab to
// its first frame, and the longest it went without returning to its loop, from the detail load through
// scrolling the list to its end (its own CPU time, so a busy machine does not count).
Showing showEvents(const std::string &events)
{
    test::FakeFirmService service;
    service.answer("GET", "/entity-diligence/subjects", test::ScriptedAnswer::json(200, json::array({ subject(0) }).dump()));
    service.answer("GET", "/entity-diligence/subjects/subj-0", test::ScriptedAnswer::json(200, subject(0).dump()));
    for (const char *list : { "/authorizations", "/snapshots", "/relationships", "/corrections" })
        service.answer("GET", std::string("/entity-diligence/subjects/subj-0") + list, test::ScriptedAnswer::json(200, "[]"));
    service.answer("GET", "/entity-diligence/subjects/subj-0/events", test::ScriptedAnswer::json(200, events));

    Showing result;
    // Baseline for the first tick; each tick then replaces it, so a gap is the CPU time between
    // two neighbouring ticks.
    double cpuAtTick = threadCPUMs();
    QTimer ticker;
    // While the thread is busy outside its loop no tick can run, so a long piece of work shows up
    // as one large gap.
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const double cpu = threadCPUMs();
        result.worstGapMs = std::max(result.worstGapMs, cpu - cpuAtTick);
        cpuAtTick = cpu;
    });
    EntityDiligenceWorkbenchView view(FirmAPIClient(APIConfiguration { service.baseURL() }), "T");
    view.resize(980, 680);
    ticker.start();
    view.show();
    // The events must be in the store before the tab is chosen, or showMs would time an empty
    // list.
    while (view.store()->events().empty())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double before = threadCPUMs();
    view.setTab(FirmEntityDiligenceTab::events);
    // Runs the layout and paint events that the tab change has queued, so that they fall inside
    // the measured span.
    QCoreApplication::processEvents();
    result.showMs = threadCPUMs() - before;
    // The name must match a scroll area inside the view: findChild returns null otherwise, and the
    // loop below dereferences it.
    auto *area = view.findChild<QScrollArea *>(QStringLiteral("tabArea"));
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 600) {
        // The maximum is read afresh on each pass, because the range can grow while the content is
        // being laid out.
        area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    ticker.stop();
    return result;
}

// The events tab of a chain at the 1 MiB cap against one of 100 events, and its worst stall against a frame.
void eventsTab(benchmark::State &state)
{
    static const std::string full = nearCapChain();
    static const std::string small = shortChain(100);
    // Show times are summed over the runs, while stalls keep their maximum, so a single bad run
    // decides the stall counters.
    double fullShow = 0, smallShow = 0, worst = 0, worstSmall = 0;
    for (auto _ : state) {
        const Showing large = showEvents(full);
        const Showing base = showEvents(small);
        fullShow += large.showMs;
        smallShow += base.showMs;
        worst = std::max(worst, large.worstGapMs);
        worstSmall = std::max(worstSmall, base.worstGapMs);
    }
    // Both sums cover the same runs, so the iteration count cancels. The lower bound of 1e-3
    // prevents a division by zero.
    state.counters["show_full_over_100"] = fullShow / std::max(smallShow, 1e-3);
    // A stall of 24 ms reads as 1.5; a value above 1 means the loop was held for longer than a
    // frame.
    state.counters["worst_stall_over_16ms_frame"] = worst / 16.0;
    // The same stall with 100 events: what the window costs whatever the chain.
    state.counters["worst_stall_100_over_16ms_frame"] = worstSmall / 16.0;
}
// Each iteration calls showEvents twice and each call scrolls for 600 ms, so three iterations take
// at least 3.6 s.
BENCHMARK(eventsTab)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

// Written out instead of using BENCHMARK_MAIN, because a QApplication has to exist before the
// first widget is built.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
