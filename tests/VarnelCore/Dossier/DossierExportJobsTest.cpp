/*
 * Checks how the JSON of export jobs, manifests and results is decoded. Each test starts from a
 * valid fixture and applies a table of changes, where the last value of a row says whether the
 * changed JSON must still decode. The contracts nest: a list holds job statuses, a result holds a
 * manifest, a manifest holds items and an item holds a coverage summary, so a fault in an inner
 * value has to refuse the outer one as well.
 */
#include "Dossier/DossierExportJobs.h"

#include "DossierFixtures.h"

#include <gtest/gtest.h>

namespace {

using namespace varnel;
using namespace varnel::test;

// Covers the ranges, the fixed values and the one rule that ties two fields together: has_result
// and checkpoint_count must agree.
TEST(DossierExportJobStatus, VersionCheckpointAndLocks)
{
    const auto job = decodeJSON<DossierExportJobStatus>(jobStatusJSON());
    EXPECT_EQ(job.id(), "job-1");
    EXPECT_EQ(job.status, DossierJobState::queued);
    // All three stage values are fixed: the table below changes each in turn and expects a
    // refusal.
    EXPECT_EQ(job.stage, (DossierExportStage {"export", "server_export_sha256", true}));

    // The version runs from 1 to 256. A checkpoint count of 1 goes with a result and 0 goes
    // without, yet the state is independent of both, so completed without a checkpoint passes.
    // Dates are checked by shape, not parsed: "T123456789" passes with ten characters and a T,
    // "2026-01-02" has ten but no T, and 41 characters are too many. Review and signature states
    // can't be claimed as done.
    expectMutations<DossierExportJobStatus>(jobStatusJSON(), {
        {"version 256", set("version", 256), true},
        {"version 257", set("version", 257), false},
        {"version 0", set("version", 0), false},
        {"checkpoint 2", set("checkpoint_count", 2), false},
        {"result without checkpoint", set("has_result", true), false},
        {"checkpoint without result", set("checkpoint_count", 1), false},
        {"checkpoint with result", [](Json &v) { v["checkpoint_count"] = 1; v["has_result"] = true; }, true},
        {"completed without checkpoint", set("status", "completed"), true},
        {"awaiting human review", set("status", "awaiting_human_review"), true},
        {"unknown state", set("status", "done"), false},
        {"date without T", set("created_at", "2026-01-02"), false},
        {"ten characters with T", set("updated_at", "T123456789"), true},
        {"41 characters", set("created_at", "T" + repeated("0", 40)), false},
        {"review completed", set("review_status", "human_reviewed"), false},
        {"signed", set("signature_status", "signed"), false},
        {"stage without human review", [](Json &v) { v["stage"]["requires_human_review"] = false; }, false},
        {"stage key other than export", [](Json &v) { v["stage"]["stage_key"] = "render"; }, false},
        {"stage output other than server digest", [](Json &v) { v["stage"]["output_kind"] = "pdf"; }, false},
        {"bad job id", set("job_id", "job/1"), false},
        {"other contract version", set("contract_version", "base-dossier-export-job-status.v2"), false},
    });
}

// The list is limited to 8 jobs and may be empty.
TEST(DossierExportJobList, CapAndNestedFailure)
{
    // Repeats one valid job, so all identifiers in the list are equal. That 8 of them pass shows
    // that the list doesn't demand distinct jobs.
    const auto jobs = [](std::size_t count) { return Json(std::vector<Json>(count, jobStatusJSON())); };
    // One invalid job refuses the whole list instead of being dropped. The last row gives a
    // version string that names a job status, which the list doesn't accept as its own.
    expectMutations<DossierExportJobList>(jobListJSON(), {
        {"8 jobs, same id", set("items", jobs(8)), true},
        {"9 jobs", set("items", jobs(9)), false},
        {"no job", set("items", Json::array()), true},
        {"one bad job", [](Json &v) { v["items"][0]["version"] = 0; }, false},
        {"other contract version", set("contract_version", "base-dossier-export-job-status.v1"), false},
    });
}

// The ratio must equal located * 10000 / total in whole-number division; a rounded value is
// refused.
TEST(DossierExportSummaryCoverage, RatioIsRoundedDown)
{
    struct Case {
        std::int64_t total;
        std::int64_t located;
        std::int64_t ratio;
        bool accepted;
    };
    // 2 of 3 is 6666.67, so 6666 passes and 6667 does not; 3 of 7 is 4285.7 and gives 4285. Some
    // rows have the right quotient and still fail on a range: none located, 4 located of 3, and a
    // total of 501, one above the 500 rows an export item may have.
    const Case cases[] = {
        {3, 2, 6666, true}, {3, 2, 6667, false}, {3, 3, 10000, true}, {500, 1, 20, true}, {0, 0, 0, false},
        {3, 0, 0, false},   {3, 4, 13333, false}, {501, 1, 19, false}, {7, 3, 4285, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.located) + " of " + std::to_string(c.total) + " = " + std::to_string(c.ratio));
        const Json value {{"total", c.total}, {"located", c.located}, {"ratio_basis_points", c.ratio}};
        const auto error = errorOf([&] { decodeJSON<DossierExportSummaryCoverage>(value); });
        EXPECT_EQ(error, c.accepted ? std::nullopt : std::optional(invalidContract()));
    }
}

// The names and the version of an item must be those of its output_kind, so changing any one of
// them alone breaks it.
TEST(DossierExportManifestItem, MatchesItsTemplate)
{
    const auto item = decodeJSON<DossierExportManifestItem>(manifestItemJSON(DossierExportTemplate::issueMatrix));
    EXPECT_EQ(item.outputKind, DossierExportTemplate::issueMatrix);
    // The identifiers keep the order of the JSON, loc-2 before loc-1. DossierExportRow, by
    // contrast, sorts its own.
    EXPECT_EQ(item.sourceLocatorIDs, (std::vector<std::string> {"loc-2", "loc-1"}));

    // Distinct identifiers l0 to l10000, since a repeated one would be refused for that reason and
    // hide the limit.
    std::vector<std::string> manyIDs;
    for (int i = 0; i < 10001; ++i)
        manyIDs.push_back("l" + std::to_string(i));
    // The same list without its last entry, exactly at the limit.
    const std::vector<std::string> tenThousand(manyIDs.begin(), manyIDs.end() - 1);
    // Content is limited in characters: 250,000 times 文 passes although it takes 750,000 bytes in
    // UTF-8. The declared content_bytes has its own range, 1 to 400,000. The NUL row needs the
    // explicit length 3, as a string built from the bare literal would end after "a". Two
    // spellings of café, composed and decomposed, may not stand side by side in the identifiers.
    expectMutations<DossierExportManifestItem>(manifestItemJSON(), {
        {"another template's file name", set("logical_filename", "证据清单.md"), false},
        {"another template's identifier", set("template_id", "base.dossier.timeline"), false},
        {"template version 1.0.1", set("template_version", "1.0.1"), false},
        {"repeated locator id", set("source_locator_ids", Json::array({"loc-1", "loc-1"})), false},
        {"canonically equal locator ids", set("source_locator_ids", Json::array({"caf\u00E9", "cafe\u0301"})), false},
        {"no locator id", set("source_locator_ids", Json::array()), false},
        {"10000 locator ids", set("source_locator_ids", tenThousand), true},
        {"10001 locator ids", set("source_locator_ids", manyIDs), false},
        {"bad locator id", set("source_locator_ids", Json::array({"loc 1"})), false},
        {"content with NUL", set("content", std::string("a\0b", 3)), false},
        {"empty content", set("content", ""), false},
        {"content of 250000", set("content", repeated("文", 250'000)), true},
        {"content of 250001", set("content", repeated("文", 250'001)), false},
        {"characters 250001", set("content_characters", 250'001), false},
        {"bytes 400000", set("content_bytes", 400'000), true},
        {"bytes 400001", set("content_bytes", 400'001), false},
        {"bytes 0", set("content_bytes", 0), false},
        {"generator version of 65", set("generator_version", repeated("g", 65)), false},
        {"coverage ratio off", [](Json &v) { v["summary_coverage"]["ratio_basis_points"] = 6667; }, false},
        {"signed", set("signature_status", "signed"), false},
        {"unknown template", set("output_kind", "summary"), false},
    });
}

// A manifest needs the six templates in their fixed order, and totals that equal the sums over its
// items.
TEST(DossierExportManifest, SixItemsInOrderAndTotals)
{
    const auto manifest = decodeJSON<DossierExportManifest>(manifestJSON());
    // Fatal, because the loop below indexes six items.
    ASSERT_EQ(manifest.items.size(), 6U);
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_EQ(manifest.items[i].outputKind, allDossierExportTemplates[i]);

    // Six items of 333,334 bytes and 1 character each: 2,000,004 bytes; one item one byte less for 2,000,000.
    const auto atByteCap = [](std::int64_t extra) {
        // Five items of 333,333 bytes make 1,666,665; the first adds 333,335 to reach 2,000,000.
        // Every item stays below its own limit of 400,000 and the total always matches the sum, so
        // with one byte extra only the limit on the total can refuse.
        return [extra](Json &v) {
            for (auto &item : v["items"])
                item["content_bytes"] = 333'333;
            v["items"][0]["content_bytes"] = 333'335 + extra;
            v["total_bytes"] = 2'000'000 + extra;
        };
    };
    // 49 and 47 characters both fail, so the total is compared for equality and isn't just an
    // upper bound. The swapped, missing and additional items fail on order or number, though each
    // item is valid in itself.
    expectMutations<DossierExportManifest>(manifestJSON(), {
        {"two items swapped", [](Json &v) { std::swap(v["items"][1], v["items"][2]); }, false},
        {"five items", [](Json &v) { v["items"].erase(5); }, false},
        {"seven items", [](Json &v) { v["items"].push_back(v["items"][5]); }, false},
        {"total characters one over", set("total_characters", 49), false},
        {"total characters one under", set("total_characters", 47), false},
        {"total bytes off", set("total_bytes", 107), false},
        {"total bytes 2000000 matching", atByteCap(0), true},
        {"total bytes 2000001 matching", atByteCap(1), false},
        {"edition other than base", set("edition", "pro"), false},
        {"review completed", set("review_status", "approved"), false},
        {"case version 0", set("case_version", 0), false},
        {"one bad item", [](Json &v) { v["items"][3]["content"] = ""; }, false},
        {"other contract version", set("contract_version", "base-dossier-export-manifest.v2"), false},
    });
}

// A result exists only for a running or a completed job; the other states tried here are refused.
TEST(DossierExportJobResult, StatusAndNestedManifest)
{
    const auto result = decodeJSON<DossierExportJobResult>(jobResultJSON());
    EXPECT_EQ(result.id(), "job-1");
    EXPECT_EQ(result.manifest.caseID, "case-1");
    // Fixed strings are compared exactly: "unsigned " fails on its trailing space. An unknown key
    // inside the manifest refuses the result even when its value is null, so the strictness
    // reaches nested objects.
    expectMutations<DossierExportJobResult>(jobResultJSON(), {
        {"running", set("status", "running"), true},
        {"completed", set("status", "completed"), true},
        {"failed", set("status", "failed"), false},
        {"cancelled", set("status", "cancelled"), false},
        {"queued", set("status", "queued"), false},
        {"version 257", set("version", 257), false},
        {"signed", set("signature_status", "unsigned "), false},
        {"manifest with an extra key", [](Json &v) { v["manifest"]["signed_by"] = nullptr; }, false},
        {"bad job id", set("job_id", ""), false},
    });
}

} // namespace
