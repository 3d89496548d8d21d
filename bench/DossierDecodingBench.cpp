/*
 * Measures how much longer strict decoding of three dossier answers takes than a plain JSON parse
 * of the same bytes. The builders put together one large body for each answer type from shared
 * locator and digest pieces. Each benchmark keeps its body in a static and hands it to one
 * template, which times both readers in the same loop and reports their ratio. The bodies have to
 * satisfy the strict decoder, so fields that depend on each other, such as offsets and quote
 * lengths, must be changed together.
 */
#include "Dossier/DossierContractDecoder.h"
#include "Dossier/DossierLocators.h"
#include "Dossier/DossierPreflights.h"
#include "Dossier/DossierStatements.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

using namespace varnel;
using json = nlohmann::json;

namespace {

// Has the form of a SHA-256 in hex, 64 digits, without being the hash of anything here. The
// callers pass letters from a to f, which are valid hex digits.
std::string digest(char c)
{
    return std::string(64, c);
}

// The count is in pieces, not bytes: 40 times a Chinese character of three UTF-8 bytes gives 120
// bytes.
std::string repeated(std::string_view piece, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += piece;
    return text;
}

json box(double x)
{
    return { { "x", x }, { "y", 0.5 }, { "width", 0.01 }, { "height", 0.02 } };
}

// The range char_start to char_end is as long as the quote in characters: 40 gives 100 to 140. n
// spreads the locators over 8 documents and 40 pages, so 43 gives doc-3, snap-3 and page 4.
json documentLocator(int n, int quoteCharacters, int boxes)
{
    json locator = { { "contract_version", "dossier-source-locator.v1" },
                     { "resource_kind", "document" },
                     { "resource_id", "doc-" + std::to_string(n % 8) },
                     { "source_sha256", digest('a') },
                     { "source_version", 3 },
                     { "extraction_snapshot_id", "snap-" + std::to_string(n % 8) },
                     { "page_number", 1 + n % 40 },
                     { "char_start", 100 },
                     { "char_end", 100 + quoteCharacters },
                     { "quote", repeated("借", quoteCharacters) },
                     { "quote_sha256", digest('b') },
                     { "scope_binding_sha256", digest('c') },
                     { "anchor_sha256", digest('d') },
                     { "bounding_boxes", json::array() },
                     { "text_direction", "ltr" } };
    // For 64 boxes x runs from 0 to 0.63, so with a width of 0.01 the last one ends at about 0.64,
    // still inside a page of width 1.
    for (int i = 0; i < boxes; ++i)
        locator["bounding_boxes"].push_back(box(i / 100.0));
    return locator;
}

// Unlike the document form, this one carries the digest of a quote but neither its text nor a
// scope binding.
json evidenceLocator(int n)
{
    return { { "contract_version", "evidence-source-locator-metadata.v1" },
             { "resource_kind", "evidence" },
             { "resource_id", "ev-" + std::to_string(n % 8) },
             { "source_sha256", digest('a') },
             { "source_version", 2 },
             { "extraction_snapshot_id", "snap-e" },
             { "page_number", 1 + n % 40 },
             { "char_start", 0 },
             { "char_end", 120 },
             { "quote_sha256", digest('b') },
             { "anchor_sha256", digest('d') },
             { "bounding_boxes", json::array({ box(0.1) }) },
             { "text_direction", "ltr" } };
}

// The list caps of a bundle (64 statements, 512 relations), kept under the client's 1 MiB body cap.
std::string maximalStatementBundle()
{
    json statements = json::array();
    for (int s = 0; s < 64; ++s) {
        json statement = { { "statement_id", "stmt_" + std::to_string(s) }, { "subject", "张三" },
                           { "action", "向李四借款" }, { "object", "人民币十万元" },
                           { "occurred_at", "2025-03-01" }, { "place", nullptr },
                           { "knowledge_state", "asserted" }, { "polarity", "affirmed" },
                           { "source_locator_ids", json::array() }, { "source_locators", json::array() } };
        // The number s * 8 + l runs from 0 to 511 without repeats; statement 63 gets 504 to 511.
        // Ids and locators are appended in step, so equal positions in the two arrays belong
        // together.
        for (int l = 0; l < 8; ++l) {
            statement["source_locator_ids"].push_back("loc-" + std::to_string(s * 8 + l));
            statement["source_locators"].push_back(documentLocator(s * 8 + l, 40, 1));
        }
        statements.push_back(statement);
    }
    json relations = json::array();
    // The relations form a ring, so no statement is related to itself: relation 63 joins stmt_63
    // to stmt_0. After 64 relations the pairs come round again, eight times in all, each time
    // under a new relation id.
    for (int r = 0; r < 512; ++r) {
        relations.push_back({ { "relation_id", "rel_" + std::to_string(r) }, { "relation_type", "conflict" },
                              { "source_statement_id", "stmt_" + std::to_string(r % 64) },
                              { "target_statement_id", "stmt_" + std::to_string((r + 1) % 64) },
                              { "basis_locators", json::array({ evidenceLocator(r), evidenceLocator(r + 1) }) },
                              { "omission_fields", json::array() } });
    }
    return json { { "contract_version", "dossier-statement-bundle.v1" }, { "case_id", "case-1" },
                  { "scope_binding_sha256", digest('e') }, { "statements", statements },
                  { "relations", relations }, { "relations_truncated", false }, { "omitted_relation_count", 0 },
                  { "bundle_sha256", digest('f') } }
        .dump();
}

// 100 items of 64 boxes each with long quotes, under the 1 MiB body cap.
std::string maximalLocatorPage()
{
    // The quotes alone take 100 x 1000 x 3 = 300,000 bytes; much of the rest is the 6,400 boxes.
    json items = json::array();
    for (int i = 0; i < 100; ++i)
        items.push_back({ { "id", "loc-" + std::to_string(i) }, { "locator", documentLocator(i, 1000, 64) } });
    return json { { "items", items }, { "next_cursor", "cursor-2" } }.dump();
}

// An evidence page at the content's limit of 2,010,000 scalars, most of them four bytes long: about 8 MiB, under
// the page's 8 MiB body cap.
std::string maximalControlledPage()
{
    const std::string watermark = "仅供案件审查";
    const int scalars = 2'010'000;
    // Takes off the two watermarks of six characters and the two line breaks, leaving 2,009,986
    // filler characters. At four bytes each they make 8,039,944 bytes.
    const int filler = scalars - 2 * 6 - 2;
    const std::string content = watermark + "\n" + repeated("\U0001F4C4", filler) + "\n" + watermark;
    // The offsets count scalars, not bytes. The content starts at 7, after the watermark and its
    // line break, and ends at 2,009,993, which leaves exactly the filler between them.
    return json { { "evidence_id", "ev-1" },       { "representation", "source_page" },
                  { "purpose", "case_review" },    { "clearance_id", "clr-1" },
                  { "watermark", watermark },      { "content", content },
                  { "content_start", 7 },          { "content_end", scalars - 7 },
                  { "content_sha256", digest('a') }, { "watermarked_content_sha256", digest('b') },
                  { "source_version", 2 },         { "extraction_snapshot_id", "snap-1" },
                  { "page_number", 1 },            { "pagination_kind", "physical" } }
        .dump();
}

// Strict decoding against a plain parse of the same bytes, as a ratio.
template <typename Record>
void strictOverPlain(benchmark::State &state, const std::string &body)
{
    using Clock = std::chrono::steady_clock;
    Clock::duration strictTime {};
    Clock::duration plainTime {};
    for (auto _ : state) {
        const auto start = Clock::now();
        // Record selects the type to decode into. The result is a temporary, so the time to
        // destroy it counts here, as it does for the plain parse below.
        benchmark::DoNotOptimize(DossierContractDecoder::decode<Record>(body));
        const auto middle = Clock::now();
        benchmark::DoNotOptimize(json::parse(body));
        plainTime += Clock::now() - middle;
        strictTime += middle - start;
    }
    // Both sums use the same clock ticks, so they divide without conversion: 30 ms strict over 10
    // ms plain gives 3.
    state.counters["strict_over_plain"]
        = static_cast<double>(strictTime.count()) / static_cast<double>(plainTime.count());
    state.counters["body_bytes"] = static_cast<double>(body.size());
    // Counts the body once per iteration although the iteration reads it twice, so the throughput
    // shown is that of the two readings together.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}

void maximalStatementBundleDecoding(benchmark::State &state)
{
    static const std::string body = maximalStatementBundle();
    strictOverPlain<DossierStatementBundle>(state, body);
}

void maximalLocatorPageDecoding(benchmark::State &state)
{
    static const std::string body = maximalLocatorPage();
    strictOverPlain<DossierLocatorPage>(state, body);
}

void maximalControlledPageDecoding(benchmark::State &state)
{
    // Static so that the body of about 8 MB is not built again each time the library enters the
    // function to adjust its iteration count.
    static const std::string body = maximalControlledPage();
    strictOverPlain<DossierEvidenceControlledSourcePage>(state, body);
}

} // namespace

BENCHMARK(maximalControlledPageDecoding)->Unit(benchmark::kMillisecond);
BENCHMARK(maximalStatementBundleDecoding)->Unit(benchmark::kMillisecond);
BENCHMARK(maximalLocatorPageDecoding)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
