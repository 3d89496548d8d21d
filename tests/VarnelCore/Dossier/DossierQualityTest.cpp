/*
 * Pins down which JSON records for dossier quality, retrieval criteria, retrieval decisions and
 * retrieval plans decode, and how criteria are written back as text. The tables start from a
 * fixture that decodes, change one or more keys, and pair each change with a flag that says
 * whether decoding must still succeed. Rows marked true matter as much as those marked false:
 * several of them hold values that pass unchecked, so a stricter decoder would fail here too. A
 * plan contains criteria and decisions, so its test also shows that a fault inside one of them
 * refuses the whole plan.
 */
#include "Dossier/DossierContractDecoder.h"
#include "Dossier/DossierQuality.h"

#include "DossierFixtures.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace varnel;
using namespace varnel::test;

// The ends of the signed 64-bit range, used to build parts whose sum does not fit in the type.
constexpr auto maximum = std::numeric_limits<std::int64_t>::max();
constexpr auto minimum = std::numeric_limits<std::int64_t>::min();

TEST(DossierQuality, SumRules)
{
    const auto quality = decodeJSON<DossierQuality>(qualityJSON());
    EXPECT_EQ(quality.caseVersion, 7);
    EXPECT_EQ(quality.sourceIndexCoverageBasisPoints, 8000);

    // Sets every count to zero, so each total still equals its parts (0 + 0 = 0) and a case with
    // nothing in it is accepted.
    const auto emptyBaseline = [](Json &v) {
        for (const char *key : {"evidence_count", "indexed_evidence_count", "unindexed_evidence_count",
                                "document_count", "indexed_document_count", "unindexed_document_count",
                                "ready_source_version_count", "superseded_source_version_count", "page_count",
                                "paragraph_locator_count", "sentence_locator_count", "locator_count",
                                "source_index_coverage_basis_points", "locators_per_100_pages"})
            v[key] = 0;
        v["quality_status"] = "empty";
        v["limitations"] = Json::array();
    };
    // The rules seen here are that a total equals the sum of its two parts and that some totals
    // may not be negative. Text and the other counts are checked less strictly or not at all.
    expectMutations<DossierQuality>(qualityJSON(), {
        {"empty baseline", emptyBaseline, true},
        {"evidence parts one short", set("unindexed_evidence_count", 0), false},
        {"document parts one over", set("unindexed_document_count", 1), false},
        {"locator parts off", set("locator_count", 119), false},
        {"negative part, sum right", [](Json &v) {
             // The fixture's evidence total is 3, and -1 + 4 = 3, so the sum rule holds. A
             // negative part alone is no reason to refuse the record.
             v["indexed_evidence_count"] = -1;
             v["unindexed_evidence_count"] = 4;
         }, true},
        {"negative evidence total", [](Json &v) {
             // The parts add up, since -1 + 0 = -1, so only the sign of the total can refuse this
             // record.
             v["evidence_count"] = -1;
             v["indexed_evidence_count"] = -1;
             v["unindexed_evidence_count"] = 0;
         }, false},
        {"negative document total", [](Json &v) {
             // The same for documents: 0 + -1 = -1 satisfies the sum, which leaves the negative
             // total as the reason.
             v["document_count"] = -1;
             v["indexed_document_count"] = 0;
             v["unindexed_document_count"] = -1;
         }, false},
        {"negative untested counts", [](Json &v) {
             // These three counts take part in no sum and have no lower bound, so negative values
             // must decode.
             v["page_count"] = -5;
             v["locators_per_100_pages"] = -1;
             v["ready_source_version_count"] = -1;
         }, true},
        {"overflowing evidence parts", [](Json &v) {
             // A sum that wrapped round would turn maximum + 1 into minimum and seem to match the
             // total. The addition has to be checked for overflow, which is undefined for signed
             // integers in C++.
             v["evidence_count"] = minimum;
             v["indexed_evidence_count"] = maximum;
             v["unindexed_evidence_count"] = 1;
         }, false},
        {"overflowing locator parts", [](Json &v) {
             v["locator_count"] = minimum;
             v["paragraph_locator_count"] = maximum;
             v["sentence_locator_count"] = maximum;
         }, false},
        {"largest parts that fit", [](Json &v) {
             // The parts add up to exactly maximum, the largest sum that does not overflow, so the
             // overflow check must not refuse it.
             v["document_count"] = maximum;
             v["indexed_document_count"] = maximum - 1;
             v["unindexed_document_count"] = 1;
         }, true},
        {"coverage 10000", set("source_index_coverage_basis_points", 10000), true},
        {"coverage 10001", set("source_index_coverage_basis_points", 10001), false},
        {"coverage -1", set("source_index_coverage_basis_points", -1), false},
        {"status in capitals", set("quality_status", "READY"), false},
        {"status needs_index", set("quality_status", "needs_index"), true},
        {"three limitations", set("limitations", Json::array({"a", "b", "c"})), true},
        {"four limitations", set("limitations", Json::array({"a", "b", "c", "d"})), false},
        {"untested limitation text", set("limitations", Json::array({" ", ""})), true},
        {"case version 0", set("case_version", 0), false},
        {"other contract version", set("contract_version", "base-dossier-quality.v1"), false},
    });
}

// Compares encoded text rather than parsed JSON, so a changed key order fails the test even when
// the values are the same.
TEST(DossierRetrievalCriteria, EncodesInOrderAndReadsDeclaredKeys)
{
    // The values are given by position: issues, people, the two dates, file types, source versions
    // and version policy. Reordering the fields of the struct would change what this sets.
    const DossierRetrievalCriteria required {
        {"借款"}, {}, std::nullopt, std::nullopt, {"pdf", "docx"}, {1, 2}, "current"};
    // Dates that are not set are left out altogether instead of being written as null, while an
    // empty people list is still written as [].
    EXPECT_EQ(encodeDossierJSON(required.toJSON()),
              R"({"issues":["借款"],"people":[],"file_types":["pdf","docx"],"source_versions":[1,2],)"
              R"("version_policy":"current"})");
    // With both dates set, their keys stand between people and file_types, and the text decodes
    // back to an equal value.
    DossierRetrievalCriteria dated = required;
    dated.dateFrom = "2025-01-01";
    dated.dateTo = "2025-12-31";
    EXPECT_EQ(encodeDossierJSON(dated.toJSON()),
              R"({"issues":["借款"],"people":[],"date_from":"2025-01-01","date_to":"2025-12-31",)"
              R"("file_types":["pdf","docx"],"source_versions":[1,2],"version_policy":"current"})");
    EXPECT_EQ(decodeJSON<DossierRetrievalCriteria>(Json::parse(encodeDossierJSON(dated.toJSON()))), dated);

    const auto decoded = decodeJSON<DossierRetrievalCriteria>(criteriaJSON());
    EXPECT_EQ(decoded.dateFrom, "2025-01-01");
    EXPECT_EQ(decoded.dateTo, std::nullopt);
    // Elements must have the right JSON type, but the text of a string is not examined: empty,
    // blank and 5000-character people all pass.
    expectMutations<DossierRetrievalCriteria>(criteriaJSON(), {
        {"a source version as text", set("source_versions", Json::array({"2"})), false},
        {"a null issue", set("issues", Json::array({nullptr})), false},
        {"unbounded, untested values", set("people", Json::array({"", " ", repeated("x", 5000)})), true},
    });
}

// Builds a list of decisions from one fixture, giving each its own resource id from ev-0 to
// ev-(count - 1), so that no resource appears twice. A count of zero gives an empty array.
Json decisions(std::size_t count, const char *decision)
{
    Json list = Json::array();
    for (std::size_t i = 0; i < count; ++i) {
        Json entry = decisionJSON();
        entry["resource_id"] = "ev-" + std::to_string(i);
        entry["decision"] = decision;
        list.push_back(entry);
    }
    return list;
}

TEST(DossierRetrievalDecision, Rules)
{
    const auto decision = decodeJSON<DossierRetrievalDecision>(decisionJSON());
    EXPECT_EQ(decision.resourceKind, DossierResourceKind::evidence);
    EXPECT_EQ(decision.eventDate, std::nullopt);
    // Between 1 and 10 reason codes are allowed, and repeated codes count separately and are
    // accepted. The event date and the file type are free text here, while the snapshot id may not
    // begin with a hyphen.
    expectMutations<DossierRetrievalDecision>(decisionJSON(), {
        {"decision in capitals", set("decision", "Included"), false},
        {"excluded", set("decision", "excluded"), true},
        {"no reason code", set("reason_codes", Json::array()), false},
        {"10 reason codes", set("reason_codes", Json(std::vector<std::string>(10, "r"))), true},
        {"11 reason codes", set("reason_codes", Json(std::vector<std::string>(11, "r"))), false},
        {"event date given", set("event_date", "anything"), true},
        {"untested file type", set("file_type", ""), true},
        {"document kind", set("resource_kind", "document"), true},
        {"source version 0", set("source_version", 0), false},
        {"bad snapshot id", set("extraction_snapshot_id", "-snap"), false},
    });
}

TEST(DossierRetrievalPlan, CapsAndAuditedCount)
{
    const auto plan = decodeJSON<DossierRetrievalPlan>(planJSON());
    EXPECT_EQ(plan.included.size(), 1U);
    EXPECT_EQ(plan.criteria.issues, std::vector<std::string> {"借款"});
    // The audited count must equal the lengths of both lists together. Which list an entry stands
    // in is not compared with its own decision, so an excluded entry among the included still
    // decodes.
    expectMutations<DossierRetrievalPlan>(planJSON(), {
        {"100 included and 256 excluded", [](Json &v) {
             // Both lists are at their limits, and the audited count is their sum, 100 + 256 =
             // 356.
             v["included"] = decisions(100, "included");
             v["excluded"] = decisions(256, "excluded");
             v["audited_source_count"] = 356;
         }, true},
        {"101 included", [](Json &v) {
             v["included"] = decisions(101, "included");
             v["audited_source_count"] = 101;
         }, false},
        {"257 excluded", [](Json &v) {
             // Emptying the included list makes the audited count right, 0 + 257 = 257, so the cap
             // of 256 is the only rule this breaks.
             v["included"] = Json::array();
             v["excluded"] = decisions(257, "excluded");
             v["audited_source_count"] = 257;
         }, false},
        {"audited count off by one", set("audited_source_count", 2), false},
        {"excluded entry among the included", set("included", decisions(1, "excluded")), true},
        {"criteria with an extra key", [](Json &v) { v["criteria"]["extra"] = true; }, true},
        {"criteria missing a required key", [](Json &v) { v["criteria"].erase("people"); }, false},
        {"one bad decision", [](Json &v) { v["included"][0]["reason_codes"] = Json::array(); }, false},
        {"other contract version", set("contract_version", "dossier-retrieval-plan.v2"), false},
    });
}

} // namespace
