/*
 * Compares the strict privilege-custody decoders with a plain JSON parse of the same text. Each
 * benchmark builds its records before the timed loop, dumps them to a string and hands that to
 * strictOverPlain with a lambda that adds the principal or matter the decoder is to expect. The
 * records carry those same ids, so the two must be changed together. The result is a ratio of
 * times, given beside the size of the body.
 */
#include "PrivilegeCustody/PrivilegeCustodyCalls.h"

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <string>

using namespace varnel;
using json = nlohmann::json;

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char *principal = "6f1c2b8e-3d4a-4c5b-9e7f-0a1b2c3d4e5f";
constexpr const char *matter = "2b3c4d5e-0000-4000-8000-00000000000a";

// The buffer holds the 36 characters of a UUID and the terminator: a prefix of 23, a dash and 12
// zero-padded digits, so 7 ends in -000000000007. A longer prefix would be cut off by snprintf,
// losing the digits that make ids differ.
std::string numbered(const char *prefix, int i)
{
    char id[37];
    std::snprintf(id, sizeof id, "%s-%012d", prefix, i);
    return id;
}

// The index keeps the labels of one list distinct; a count of zero gives an empty array, not null.
json labels(int count, const char *stem)
{
    json list = json::array();
    for (int i = 0; i < count; ++i)
        list.push_back(std::string(stem) + " " + std::to_string(i));
    return list;
}

// The three ids of one entry share the number i and differ in their prefix. The label count goes
// to authors and recipients alike, and the Chinese texts make the body larger in bytes than in
// characters.
json entry(int i, int labelCount)
{
    return { { "id", numbered("3c4d5e6f-0000-4000-8000", i) },
             { "matter_id", matter },
             { "evidence_id", numbered("4d5e6f70-0000-4000-8000", i) },
             { "source_version_id", numbered("5e6f7081-0000-4000-8000", i) },
             { "document_sha256", std::string(64, 'c') },
             { "communication_date", "2026-10-18T14:05:00.250+08:00" },
             { "author_labels", labels(labelCount, "外部律师事务所合伙人") },
             { "recipient_labels", labels(labelCount, "集团法务与合规部门负责人") },
             { "subject_summary", "关于跨境并购交易结构、监管审批路径与交割前条件的法律意见往来邮件，含附件清单说明" },
             { "privilege_basis", "attorney_client" },
             { "requested_treatment", "withhold_recommended" },
             { "review_status", "candidate_pending" },
             { "legal_privilege_established", false },
             { "external_production_completed", false },
             { "created_at", "2026-11-02T09:31:00Z" } };
}

// The decoder is a template parameter, so its lambda is called directly. Times are summed over all
// iterations before dividing: 30 ms strict against 10 ms plain gives 3.
template <typename Decode>
void strictOverPlain(benchmark::State &state, const std::string &body, Decode decode)
{
    Clock::duration strictTime {};
    Clock::duration plainTime {};
    for (auto _ : state) {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(decode(body));
        const auto middle = Clock::now();
        benchmark::DoNotOptimize(json::parse(body));
        plainTime += Clock::now() - middle;
        strictTime += middle - start;
    }
    state.counters["strict_over_plain"] = static_cast<double>(strictTime.count()) / static_cast<double>(plainTime.count());
    state.counters["body_bytes"] = static_cast<double>(body.size());
}

// The reviewer's whole queue: 200 assignments, strictly, against a plain parse of the same bytes.
void queueDecoding(benchmark::State &state)
{
    json list = json::array();
    // Every fourth assignment, from 0 on, is pending, which makes 50 of the 200; status and
    // conflict_status use the same test so that they agree.
    for (int i = 0; i < 200; ++i)
        list.push_back({ { "id", numbered("1a2b3c4d-0000-4000-8000", i) },
                         { "matter_id", matter },
                         { "reviewer_id", principal },
                         { "status", i % 4 ? "active" : "pending_conflict" },
                         { "conflict_status", i % 4 ? "cleared" : "pending" },
                         { "assigned_at", "2026-11-02T09:30:00Z" } });
    strictOverPlain(state, list.dump(), [](const std::string &body) { return decodePrivilegeCustodyQueue(body, principal); });
}

// A full entry page: 100 entries with 20 and with 50 labels in each label list (the recipients' bound).
void entryPageDecoding(benchmark::State &state)
{
    const int labelCount = int(state.range(0));
    json list = json::array();
    for (int i = 0; i < 100; ++i) {
        json made = entry(i, labelCount);
        // Author lists stay at 20 labels when the argument is 50; only the recipients grow. A page
        // then holds 100 × (20 + 50) = 7,000 labels, against 4,000 for the argument 20.
        if (labelCount > 20)
            made["author_labels"] = labels(20, "外部律师事务所合伙人");
        list.push_back(std::move(made));
    }
    strictOverPlain(state, list.dump(), [](const std::string &body) { return decodePrivilegeCustodyEntries(body, matter); });
}

} // namespace

BENCHMARK(queueDecoding)->Unit(benchmark::kMillisecond);
BENCHMARK(entryPageDecoding)->Arg(20)->Arg(50)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
