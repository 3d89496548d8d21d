/*
 * Measures how reading a provisioning list by its declared keys compares with a plain JSON parse
 * of the same bytes. The body is grown entry by entry until one more would exceed the client's
 * response cap, so it follows that constant if it changes. The benchmark then reads this one body
 * both ways in turn and reports the ratio of the two times.
 */
#include "EnterpriseProvisioning/EnterpriseProvisioningModels.h"
#include "Transport/FirmAPIClient.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

using namespace varnel;
using json = nlohmann::json;

namespace {

// A provisioning list answer just under the token channel's 1 MiB cap.
std::string nearCapListAnswer()
{
    json items = json::array();
    std::string body;
    // Has no end condition of its own; the size check inside ends it.
    for (int i = 0;; ++i) {
        items.push_back({ { "id", "ent-" + std::to_string(i) },
                          { "company_name", "北辰智能制造股份有限公司第" + std::to_string(i) + "分公司" },
                          { "unified_social_credit_code", "91110105MA01ABCD8K" },
                          { "contact_name", "刘洋" },
                          { "contact_phone", "13900001234" },
                          { "contact_email", "liuyang" + std::to_string(i) + "@example.cn" },
                          { "status", i % 2 ? "active" : "pending_activation" },
                          { "plan", { { "id", "plan-pro" }, { "name", "企业专业版" } } },
                          { "service_lawyer", { { "user_id", "lawyer-zhang" }, { "name", "张律师" } } },
                          { "sponsor_start_at", "2026-01-01T00:00:00Z" },
                          { "sponsor_end_at", "2027-12-31T16:00:00Z" },
                          { "invite_expires_at", nullptr },
                          { "unused_extra", "ignored by the reader" } });
        // The whole answer is written out again for every entry, because separators and the digits
        // of total count towards the size too. That is slow, but it happens once per process.
        const std::string next = json { { "items", items }, { "total", items.size() } }.dump();
        // An answer of exactly the cap still counts as fitting. Once the next one is too large,
        // the previous one is returned.
        if (next.size() > FirmAPIClient::maximumResponseBytes)
            return body;
        body = next;
    }
}

// Reading by declared keys against a plain parse of the same bytes, as a ratio.
void listDecoding(benchmark::State &state)
{
    static const std::string body = nearCapListAnswer();
    using Clock = std::chrono::steady_clock;
    Clock::duration declaredTime {};
    Clock::duration plainTime {};
    for (auto _ : state) {
        const auto start = Clock::now();
        // fromJSON is handed over as the reader for the parsed body, so this interval covers both
        // parsing and picking out the fields.
        benchmark::DoNotOptimize(FirmAPIClient::decodeBody(body, EnterpriseProvisioningListResponse::fromJSON));
        const auto middle = Clock::now();
        benchmark::DoNotOptimize(json::parse(body));
        plainTime += Clock::now() - middle;
        declaredTime += middle - start;
    }
    state.counters["declared_over_plain"]
        = static_cast<double>(declaredTime.count()) / static_cast<double>(plainTime.count());
    state.counters["body_bytes"] = static_cast<double>(body.size());
    // The body is counted once per iteration, though both readings run in it.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}

} // namespace

BENCHMARK(listDecoding)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
