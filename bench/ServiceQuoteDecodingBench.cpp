/*
 * Measures what strict decoding of service quotes and of their event chain costs, as a multiple of
 * a plain JSON parse. Each benchmark builds its body in memory once and hands it to measure with a
 * decoding callable; measure times that callable and then the plain parse in the same iteration,
 * and reports the ratio of the two sums. The quotes are parsed strictly and converted element by
 * element, while the events go through the transport's own decodeEvents. No service is contacted.
 */
#include "ServiceQuotes/ServiceQuoteTransport.h"
#include "Transport/StrictJSON.h"

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <string>

using namespace varnel;
using json = nlohmann::json;

namespace {

std::string hex64(char c)
{
    return std::string(64, c);
}

// 100 maximal quotes: four lists of 30 distinct items of 500 characters each.
std::string maximalQuoteList()
{
    json list = json::array();
    for (int q = 0; q < 100; ++q) {
        // By index these become scope_items, assumptions, exclusions and deliverables.
        json lists[4];
        for (int l = 0; l < 4; ++l) {
            for (int i = 0; i < 30; ++i) {
                // The list and item numbers keep the texts distinct: item 7 of list 2 starts with
                // "2-7 ".
                std::string item = std::to_string(l) + "-" + std::to_string(i) + " ";
                // n counts characters, not bytes. The prefix is ASCII, so its size is its
                // character count, and each added character takes three bytes in UTF-8: "2-7 "
                // gets 496 more, making 500 characters in 1492 bytes. Testing item.size() instead
                // would stop at about a third of the length.
                for (std::size_t n = item.size(); n < 500; ++n)
                    item += "项";
                lists[l].push_back(item);
            }
        }
        list.push_back({ { "id", "q-" + std::to_string(q) }, { "case_id", "case-1" }, { "case_version_snapshot", 4 },
                         { "service_type", "litigation" }, { "title", "采购合同争议一审法律服务" }, { "fee_method", "fixed" },
                         { "currency_code", "CNY" }, { "amount_minor", 1288890 }, { "tax_included", true },
                         { "scope_items", lists[0] }, { "assumptions", lists[1] }, { "exclusions", lists[2] },
                         { "deliverables", lists[3] }, { "adjustment_terms", "案情重大变化时另行协商调整费用" },
                         { "validity_days", 30 }, { "counterparty_reference_sha256", hex64('a') },
                         { "terms_sha256", hex64('b') }, { "state_terms_sha256", hex64('b') }, { "status", "draft" },
                         { "version", 1 }, { "review_note", nullptr }, { "conflict_check_reference_sha256", nullptr },
                         { "fee_policy_reference_sha256", nullptr }, { "professional_authority_reference_sha256", nullptr },
                         { "issued_at", nullptr }, { "valid_until", nullptr }, { "is_expired", false },
                         { "external_decision", nullptr }, { "external_decision_evidence_sha256", nullptr },
                         { "external_decision_at", nullptr }, { "withdrawal_reason", nullptr },
                         { "withdrawal_authority_reference_sha256", nullptr }, { "withdrawn_at", nullptr },
                         { "decision_kind", "none" }, { "idempotent_replay", false },
                         { "binding_effect", "requires_separate_engagement_contract" },
                         { "external_delivery_performed", false }, { "payment_created", false },
                         { "creates_engagement", false }, { "created_at", "2026-05-01T08:00:00Z" },
                         { "updated_at", "2026-05-01T08:00:00+08:00" } });
    }
    return list.dump();
}

std::string chainedEvents()
{
    json events = json::array();
    // Empty only before the first event, which therefore gets a null previous_event_sha256.
    std::string previous;
    for (int i = 1; i <= 100; ++i) {
        std::string digest = hex64('0');
        const std::string tail = std::to_string(i);
        // Overwrites as many zeros as the number has digits, so the length stays 64: for 100,
        // three characters from position 61.
        digest.replace(64 - tail.size(), tail.size(), tail);
        events.push_back({ { "sequence", i }, { "action", "submit" }, { "quote_version", i },
                           { "request_sha256", hex64('2') }, { "state_sha256", hex64('3') },
                           { "previous_event_sha256", previous.empty() ? json(nullptr) : json(previous) },
                           { "event_sha256", digest }, { "created_at", "2026-05-01T08:00:00Z" } });
        // Has to follow the push_back above; set earlier, it would make an event name itself as
        // its predecessor.
        previous = digest;
    }
    return events.dump();
}

// Strict decoding against a plain parse of the same bytes, as a ratio.
template <typename Decode>
void measure(benchmark::State &state, const std::string &body, Decode decode)
{
    using Clock = std::chrono::steady_clock;
    Clock::duration strictTime {};
    Clock::duration plainTime {};
    for (auto _ : state) {
        const auto start = Clock::now();
        // The decoded value is a temporary, freed before middle is read, so the strict time
        // includes its release just as the plain time includes that of the parsed tree.
        benchmark::DoNotOptimize(decode(body));
        const auto middle = Clock::now();
        benchmark::DoNotOptimize(json::parse(body));
        plainTime += Clock::now() - middle;
        strictTime += middle - start;
    }
    // Sums are divided rather than per-iteration ratios averaged: 10 ms and 30 ms strict over 10
    // ms and 10 ms plain give 40 / 20 = 2.
    state.counters["strict_over_plain"] = static_cast<double>(strictTime.count()) / static_cast<double>(plainTime.count());
    state.counters["body_bytes"] = static_cast<double>(body.size());
}

// About 18 MB: far past the transport's 1 MiB cap, so the records are decoded directly.
void maximalQuotes(benchmark::State &state)
{
    static const std::string body = maximalQuoteList();
    // Returns the records instead of dropping them, so that measure can keep the conversion from
    // being optimised away.
    measure(state, body, [](const std::string &bytes) {
        std::vector<ServiceQuote> quotes;
        for (const auto &element : strict::parse(bytes))
            quotes.push_back(ServiceQuote::fromJSON(element));
        return quotes;
    });
}

void hundredChainedEvents(benchmark::State &state)
{
    static const std::string body = chainedEvents();
    measure(state, body, FirmServiceQuoteTransport::decodeEvents);
}

} // namespace

BENCHMARK(maximalQuotes)->Unit(benchmark::kMillisecond);
BENCHMARK(hundredChainedEvents)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
