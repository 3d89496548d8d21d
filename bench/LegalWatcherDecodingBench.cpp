/*
 * Measures strict decoding of a full page of watcher candidates against a plain JSON parse of the
 * same text. The page is generated once and reused, and both decoders run in every iteration, so
 * the speed of the machine largely cancels in the ratio.
 */
#include "LegalWatcher/FirmLegalWatcher.h"
#include "Transport/FirmAPIClient.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

using namespace varnel;
using json = nlohmann::json;

namespace {

// A full candidate page: 100 candidates whose labels are 300 characters long.
std::string fullCandidatePage()
{
    std::string label;
    // Every seventh character, from the first on, is an ASCII letter: 43 of them, with 257
    // characters of 3 bytes. A label is thus 300 characters but 814 bytes in UTF-8, which keeps
    // character and byte counts apart.
    for (int i = 0; i < 300; ++i)
        label += i % 7 ? "期" : "A";
    json items = json::array();
    for (int i = 0; i < 100; ++i) {
        // The dismissal fields and the confirmed deadline are null, in keeping with the pending
        // status. candidate_at carries a +08:00 offset while the other times end in Z, so both
        // notations are decoded.
        items.push_back({ { "id", "lw-" + std::to_string(i) },
                          { "watcher_kind", "contract_renewal" },
                          { "source_record_type", "contract" },
                          { "source_record_id", "contract-" + std::to_string(i) },
                          { "source_version", 3 },
                          { "source_snapshot_sha256", std::string(64, 'e') },
                          { "display_label", label },
                          { "candidate_at", "2025-03-01T09:00:00+08:00" },
                          { "confirmed_deadline_at", nullptr },
                          { "status", "pending_confirmation" },
                          { "dismissal_reason_code", nullptr },
                          { "dismissed_at", nullptr },
                          { "version", 4 },
                          { "lease_owner_user_id", "u-" + std::to_string(i) },
                          { "lease_fence_token", 2 },
                          { "lease_expires_at", "2025-03-01T10:00:00Z" },
                          { "external_action_mode", "forbidden" },
                          { "external_delivery_confirmed", false },
                          { "created_at", "2025-02-01T09:00:00Z" },
                          { "updated_at", "2025-02-02T09:00:00Z" } });
    }
    // count repeats the number of items pushed above and must follow a change to the loop bound.
    return json { { "items", items }, { "count", 100 } }.dump();
}

// Strict decoding against a plain parse of the same bytes, as a ratio.
void fullCandidatePageDecoding(benchmark::State &state)
{
    // Static, because the library may enter this function several times while choosing the
    // iteration count.
    static const std::string body = fullCandidatePage();
    using Clock = std::chrono::steady_clock;
    Clock::duration strictTime {};
    Clock::duration plainTime {};
    for (auto _ : state) {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(FirmAPIClient::decodeBody(body, FirmLegalWatcherCandidateList::fromJSON));
        // One reading ends the strict span and starts the plain one; the plain sum is updated
        // first, before the strict sum can add to it.
        const auto middle = Clock::now();
        benchmark::DoNotOptimize(json::parse(body));
        plainTime += Clock::now() - middle;
        strictTime += middle - start;
    }
    state.counters["strict_over_plain"]
        = static_cast<double>(strictTime.count()) / static_cast<double>(plainTime.count());
    state.counters["body_bytes"] = static_cast<double>(body.size());
    // Counts the body once per iteration, while the iteration's time spans both the strict decode
    // and the plain parse.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}

} // namespace

BENCHMARK(fullCandidatePageDecoding)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
