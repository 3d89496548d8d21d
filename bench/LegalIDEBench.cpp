/*
 * Measures the capability catalogue twice: decoding one page under its rules against a plain
 * parse, and reading a whole catalogue against bare fetches of the same pages. A fake service cuts
 * pages on demand from a generated catalogue of 1000 entries, so both sides of the second
 * comparison cause the same page building. Each side's time is summed over the iterations and the
 * counters are ratios of the totals.
 */
#include "LegalIDE/LegalIDECalls.h"
#include "Transport/FirmProfessionalNativeSession.h"

#include "support/FakeFirmService.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>

using namespace varnel;
using json = nlohmann::json;

namespace {

using Clock = std::chrono::steady_clock;

json capability(int i)
{
    const std::string code = "ide.capability." + std::to_string(i);
    return { { "code", code },
             { "name", "合同风险审查 " + std::to_string(i) },
             { "description", "标注违约责任、争议解决与保密条款风险，并提示需要承办律师复核的条款。" },
             { "enabled", true },
             { "availability", "available" },
             { "primary_surface", "contracts" },
             { "context_kinds", { "contract", "document" } } };
}

// Cuts the range from offset up to offset + limit, stopped at total: offset 950 with limit 100 of
// 1000 gives 50 items. The total field keeps the size of the whole catalogue, even on a short
// page.
json page(int offset, int limit, int total)
{
    // An explicit array keeps an empty page as []; a default json value would be written as null.
    // The probe at offset 1000 gets such a page.
    json items = json::array();
    for (int i = offset; i < offset + limit && i < total; ++i)
        items.push_back(capability(i));
    return { { "items", items }, { "total", total }, { "limit", limit }, { "offset", offset } };
}

// One catalogue page of 100 capabilities, decoded with its key sets and rules, against a plain parse of it.
void capabilityPageDecoding(benchmark::State &state)
{
    const std::string body = page(0, 100, 100).dump();
    Clock::duration strictTime {};
    Clock::duration plainTime {};
    for (auto _ : state) {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(FirmAPIClient::decodeBody(
            body, [](const json &value) { return LegalIDECapabilityEnvelope::fromJSON(value); }));
        const auto middle = Clock::now();
        benchmark::DoNotOptimize(json::parse(body));
        plainTime += Clock::now() - middle;
        strictTime += middle - start;
    }
    state.counters["strict_over_plain"] = static_cast<double>(strictTime.count()) / static_cast<double>(plainTime.count());
    state.counters["body_bytes"] = static_cast<double>(body.size());
}

// A 1000-capability catalogue read from the substitute (ten pages and the probe), against 11 raw fetches of the
// same pages.
void catalogAgainstRawFetches(benchmark::State &state)
{
    test::FakeFirmService service;
    service.answerWith("GET", "/qa/ide/capabilities", [](const test::RecordedRequest &request) {
        // Both start at 0 because sscanf leaves a variable untouched when its part does not match.
        // The format expects limit before offset; a query in another order would produce an empty
        // page with limit 0.
        int limit = 0;
        int offset = 0;
        std::sscanf(request.query.c_str(), "limit=%d&offset=%d", &limit, &offset);
        return test::ScriptedAnswer::json(200, page(offset, limit, 1000).dump());
    });
    const FirmAPIClient client(APIConfiguration { service.baseURL() });
    const FirmProfessionalNativeSession session { "session-jti-0123456789abcdef", FirmProfessionalNativeSession::macOSClientID,
                                                  "device-0123456789abcdef", "6f1c2b8e-3d4a-4c5b-9e7f-0a1b2c3d4e5f",
                                                  "7f1c2b8e-3d4a-4c5b-9e7f-0a1b2c3d4e5f",
                                                  "8f1c2b8e-3d4a-4c5b-9e7f-0a1b2c3d4e5f", "partner", "mfa" };
    std::vector<HttpRequest> raw;
    // Offsets 0 to 900 give ten requests, and the probe for one entry past the end makes eleven.
    // They are built before the loop, so the raw time covers sending alone.
    for (int offset = 0; offset < 1000; offset += 100)
        raw.push_back(client.makeNativeProfessionalRequest(session, "GET", "/qa/ide/capabilities", std::nullopt,
                                                           { { "limit", "100" }, { "offset", std::to_string(offset) } }));
    raw.push_back(client.makeNativeProfessionalRequest(session, "GET", "/qa/ide/capabilities", std::nullopt,
                                                       { { "limit", "1" }, { "offset", "1000" } }));
    Clock::duration catalogTime {};
    Clock::duration rawTime {};
    for (auto _ : state) {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(loadLegalIDECapabilities(client, session));
        const auto middle = Clock::now();
        // The raw fetches run one after another on this thread, so their times add up.
        for (const HttpRequest &request : raw)
            benchmark::DoNotOptimize(client.sendNativeProfessional(request));
        rawTime += Clock::now() - middle;
        catalogTime += middle - start;
    }
    // 60 ms for the catalogue against 50 ms raw reads as 1.2, the part above 1 being what the load
    // costs beyond the fetches.
    state.counters["catalog_over_raw"] = static_cast<double>(catalogTime.count()) / static_cast<double>(rawTime.count());
}

} // namespace

BENCHMARK(capabilityPageDecoding)->Unit(benchmark::kMillisecond);
BENCHMARK(catalogAgainstRawFetches)->Unit(benchmark::kMillisecond);

// The generated main is enough here, since no widget is created.
BENCHMARK_MAIN();
