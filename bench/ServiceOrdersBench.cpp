// Strict decoding of a 200-order queue (ten milestones each) and of a 200-event page with its chain check, each
// against a plain parse of the same bytes, as ratios.

#include "ServiceOrders/LocalCounselServiceOrderCalls.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <string>

using namespace varnel;
using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

// Left-pads the decimal digits with zeros to 64 characters: 12 becomes 62 zeros and then "12". A
// long long prints at most 20 characters, so the subtraction cannot wrap. The result depends on
// the value alone, so an event can work out its predecessor's hash without keeping it.
std::string digestOf(long long value)
{
    const std::string text = std::to_string(value);
    return std::string(64 - text.size(), '0') + text;
}

// The order's id goes into both id and order_id, so milestone 2 of so-3 is so-3-m2 and points back
// to so-3. The status is pending, so the delivery and decision fields are null.
json milestone(const std::string &order, int sequence)
{
    return { { "id", order + "-m" + std::to_string(sequence) }, { "order_id", order }, { "sequence", sequence },
             { "title", "里程碑交付第 " + std::to_string(sequence) + " 部分" }, { "amount_minor", 100000 },
             { "deliverable_requirements_sha256", std::string(64, 'a') }, { "acceptance_criteria_sha256", std::string(64, 'b') },
             { "due_at", "2027-01-15T00:00:00Z" }, { "status", "pending" }, { "delivery_snapshot_sha256", nullptr },
             { "evidence_bundle_sha256", nullptr }, { "decision_snapshot_sha256", nullptr }, { "submitted_at", nullptr },
             { "decided_at", nullptr }, { "version", 1 } };
}

std::string queue()
{
    json orders = json::array();
    for (int i = 0; i < 200; ++i) {
        const std::string id = "so-" + std::to_string(i);
        json milestones = json::array();
        // Ten milestones of 100000 add up to 1000000, the order's total_amount_minor below; change
        // the count or the amount and that total has to follow.
        for (int s = 1; s <= 10; ++s)
            milestones.push_back(milestone(id, s));
        orders.push_back({ { "id", id }, { "engagement_id", "e" }, { "enterprise_id", "e" }, { "project_id", "p" },
                           { "law_firm_id", "f" }, { "assigned_reviewer_user_id", "r" },
                           { "order_reference", "LC-2026-" + std::to_string(i) }, { "status", "active" },
                           { "currency_code", "CNY" }, { "total_amount_minor", 1000000 }, { "budget_cap_minor", 1200000 },
                           { "budget_consumed_minor", 0 }, { "contract_snapshot_sha256", std::string(64, '1') },
                           { "offering_terms_snapshot_sha256", std::string(64, '2') },
                           { "nda_snapshot_sha256", std::string(64, '3') }, { "terms_bundle_sha256", std::string(64, '4') },
                           { "enterprise_confirmed_by_user_id", "u" }, { "enterprise_confirmed_at", "2026-11-01T00:00:00Z" },
                           { "firm_confirmed_by_user_id", "u" }, { "firm_confirmed_at", "2026-11-02T00:00:00Z" },
                           { "valid_until", "2027-06-01T00:00:00Z" }, { "completed_at", nullptr },
                           { "payment_settled", false }, { "electronic_signature_completed", false },
                           { "invoice_issued", false }, { "version", 2 }, { "milestones", milestones },
                           { "created_at", "2026-10-01T00:00:00Z" }, { "updated_at", "2026-11-02T00:00:00Z" } });
    }
    return orders.dump();
}

std::string eventPage()
{
    json events = json::array();
    // Version 1 has no predecessor. From version 2 on, previous_hash repeats the event_hash of the
    // event before, so version 2 carries digestOf(1); skipping or reordering versions would break
    // the chain.
    for (long long version = 1; version <= 200; ++version)
        events.push_back({ { "order_id", "so-1" }, { "milestone_id", nullptr }, { "order_version", version },
                           { "event_type", version == 1 ? "order_created" : "milestone_submitted" },
                           { "actor_user_id", "u" }, { "snapshot_sha256", std::string(64, 'f') },
                           { "previous_hash", version == 1 ? std::string() : digestOf(version - 1) },
                           { "event_hash", digestOf(version) }, { "created_at", "2026-11-01T00:00:00Z" } });
    return events.dump();
}

template <typename Decode>
void againstPlainParse(benchmark::State &state, const std::string &body, Decode decode)
{
    // Both totals grow within the same iterations, so a change in machine speed weighs on both.
    // The result of decode is dropped here, so the callable itself has to keep its work from being
    // optimised away.
    Clock::duration checkedTime {};
    Clock::duration plainTime {};
    for (auto _ : state) {
        const auto start = Clock::now();
        decode(body);
        const auto middle = Clock::now();
        // The parsed value is a temporary that dies in this statement, so freeing it counts as
        // plain time; the callers' lambdas free their decoded value inside decode in the same way.
        benchmark::DoNotOptimize(json::parse(body));
        plainTime += Clock::now() - middle;
        checkedTime += middle - start;
    }
    // Both totals are in the same clock ticks, so the units cancel: 45 ms checked over 15 ms plain
    // gives 3. The casts keep the fraction that an integer division would drop.
    state.counters["checked_over_plain"]
        = static_cast<double>(checkedTime.count()) / static_cast<double>(plainTime.count());
    state.counters["body_bytes"] = static_cast<double>(body.size());
}

void queueDecoding(benchmark::State &state)
{
    // Static because the library may call this function several times while it settles the
    // iteration count; the body is built once, before the timed loop.
    static const std::string body = queue();
    againstPlainParse(state, body, [](const std::string &bytes) {
        benchmark::DoNotOptimize(decodeLocalCounselServiceOrders(bytes));
    });
}
BENCHMARK(queueDecoding)->Unit(benchmark::kMillisecond);

void eventPageWithChain(benchmark::State &state)
{
    static const std::string body = eventPage();
    againstPlainParse(state, body, [](const std::string &bytes) {
        benchmark::DoNotOptimize(decodeLocalCounselOrderEvents(bytes));
    });
}
BENCHMARK(eventPageWithChain)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
