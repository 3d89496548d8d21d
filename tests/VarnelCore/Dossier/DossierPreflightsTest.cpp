/*
 * Checks which JSON bodies decode into preflights and controlled evidence pages, and when a
 * decoded preflight may be used. Tests start from a valid fixture body and apply one change per
 * row; the flag in an expectMutations row says whether the changed body still decodes. Many rows
 * come in pairs on either side of a limit, so moving a limit means changing both. Decoding and
 * usability are separate questions: a blocked preflight can be well formed and still not permit
 * access.
 */
#include "Dossier/DossierPreflights.h"

#include "DossierFixtures.h"

#include <gtest/gtest.h>

namespace {

using namespace varnel;
using namespace varnel::test;

// Repeats one and the same value, so an accepted list of 64 also shows that duplicates are
// allowed.
Json findingTypes(std::size_t count)
{
    Json list = Json::array();
    for (std::size_t i = 0; i < count; ++i)
        list.push_back("身份证号");
    return list;
}

// Returns a change that sets the blocking fields together, since status alone would leave a body
// that does not decode. It always lists one finding type whatever the count, so the number of
// types need not equal the number of findings. Passing nullptr as the exception status writes JSON
// null. The values are captured by copy, so the change can be kept and run later.
std::function<void(Json &)> blocked(std::int64_t findings, Json exceptionStatus)
{
    return [=](Json &value) {
        value["status"] = "blocked";
        value["finding_count"] = findings;
        value["finding_types"] = findingTypes(1);
        value["exception_status"] = exceptionStatus;
    };
}

TEST(DossierDocumentRepresentationPreflight, StatusRulesAndUsability)
{
    const auto approved = decodeJSON<DossierDocumentRepresentationPreflight>(documentPreflightJSON());
    EXPECT_EQ(approved.status, DossierEvidenceTextAccessStatus::approved);
    EXPECT_TRUE(approved.isUsable());

    struct Case {
        const char *label;
        std::function<void(Json &)> change;
        bool usable;
    };
    // Both bodies decode; only an approved exception turns a blocked preflight into a usable one.
    const Case decodable[] = {
        {"blocked with an approved exception", blocked(2, "approved"), true},
        {"blocked without exception", blocked(2, nullptr), false},
    };
    for (const auto &c : decodable) {
        SCOPED_TRACE(c.label);
        Json value = documentPreflightJSON();
        c.change(value);
        EXPECT_EQ(decodeJSON<DossierDocumentRepresentationPreflight>(value).isUsable(), c.usable);
    }

    // What the client reports for a preflight it cannot use names the clearance.
    Json unusable = documentPreflightJSON();
    blocked(2, nullptr)(unusable);
    const auto refused = decodeJSON<DossierDocumentRepresentationPreflight>(unusable);
    ASSERT_FALSE(refused.isUsable());
    // The message is built from the decoded clearance id, here "clr-1", so the user can quote the
    // preflight.
    EXPECT_EQ(DossierClientError::documentRepresentationApprovalRequired(refused.clearanceID).message(),
              "文书正文命中数据出口策略（预检 clr-1）；必须在脱敏例外中心完成异人复核后重新执行。");

    // A past expiry still decodes, so decoding does not compare it with the clock; it checks form
    // and length only. The 9- and 41-character values both contain a T, so it is their length that
    // fails them. For the finding count, 256 passes and 257 does not.
    expectMutations<DossierDocumentRepresentationPreflight>(documentPreflightJSON(), {
        {"blocked with a pending exception", blocked(2, "pending"), false},
        {"blocked with an exception in capitals", blocked(2, "Approved"), false},
        {"blocked without findings", blocked(0, nullptr), false},
        {"approved with a finding", [](Json &v) { v["finding_count"] = 1; }, false},
        {"approved with an exception status", set("exception_status", "approved"), false},
        {"export format differs", set("export_format", "source_locator_list"), false},
        {"both representations alike", [](Json &v) {
             // Representation and export format must be equal: changing one alone fails in the row
             // above, changing both to the same value passes.
             v["export_format"] = "source_locator_resolve";
             v["representation"] = "source_locator_resolve";
         }, true},
        {"scope in capitals", set("policy_scope", "Global"), false},
        {"expiry without T", set("expires_at", "2026-06-01 00:00:00Z"), false},
        {"expiry in the past", set("expires_at", "2001-01-01T00:00:00Z"), true},
        {"expiry of 9 characters", set("expires_at", "2026-06-T"), false},
        {"expiry of 41 characters", set("expires_at", "T" + repeated("0", 40)), false},
        {"release version with a leading space", set("policy_release_version", " 1.0"), true},
        {"release version of 2", set("policy_release_version", "v1"), false},
        {"release version of 81", set("policy_release_version", repeated("1", 81)), false},
        {"256 findings", blocked(256, nullptr), true},
        {"257 findings", [](Json &v) { blocked(256, nullptr)(v); v["finding_count"] = 257; }, false},
        {"negative findings", set("finding_count", -1), false},
        {"65 finding types", [](Json &v) { blocked(2, nullptr)(v); v["finding_types"] = findingTypes(65); }, false},
        {"64 finding types", [](Json &v) { blocked(2, nullptr)(v); v["finding_types"] = findingTypes(64); }, true},
        {"finding type with a trailing space", [](Json &v) {
             // Makes the body a valid blocked one first, so the trailing space is the only thing
             // left to refuse.
             blocked(1, nullptr)(v);
             v["finding_types"][0] = "身份证号 ";
         }, false},
        {"selector of 321", set("resource_selector", repeated("s", 321)), false},
        {"bad recipient", set("recipient_user_id", "user 1"), false},
    });
}

TEST(DossierEvidenceTextAccessPreflight, ApprovedExactlyWithoutFindings)
{
    const auto preflight = decodeJSON<DossierEvidenceTextAccessPreflight>(evidencePreflightJSON());
    // The order is source version, then page number: version 2, page 1.
    EXPECT_EQ(preflight.selection, (DossierEvidenceTextAccessSelection {2, 1}));
    // Stricter than the document preflight on one point: a release version with a leading space is
    // refused here and accepted there. The upper bounds are inclusive, 1,000,000 for pages and
    // 2147483647, the largest signed 32-bit value, for source versions; the LL suffix keeps the
    // next number a 64-bit literal.
    expectMutations<DossierEvidenceTextAccessPreflight>(evidencePreflightJSON(), {
        {"blocked with findings", [](Json &v) { v["status"] = "blocked"; v["finding_count"] = 3; }, true},
        {"blocked without findings", set("status", "blocked"), false},
        {"approved with findings", set("finding_count", 1), false},
        {"purpose other than case review", set("purpose", "export"), false},
        {"representation other than source page", set("representation", "source_page_text"), false},
        {"release version with a leading space", set("policy_release_version", " 1.0"), false},
        {"release version of 80", set("policy_release_version", repeated("1", 80)), true},
        {"release version of 2", set("policy_release_version", "v1"), false},
        {"selection with an extra key", [](Json &v) { v["selection"]["x"] = 1; }, false},
        {"page number 1000000", [](Json &v) { v["selection"]["page_number"] = 1000000; }, true},
        {"page number 1000001", [](Json &v) { v["selection"]["page_number"] = 1000001; }, false},
        {"source version 2147483647", [](Json &v) { v["selection"]["source_version"] = 2147483647; }, true},
        {"source version 2147483648", [](Json &v) { v["selection"]["source_version"] = 2147483648LL; }, false},
        {"source version 0", [](Json &v) { v["selection"]["source_version"] = 0; }, false},
    });
}

TEST(DossierEvidenceControlledSourcePage, WatermarkAndScalarOffsets)
{
    const auto page = decodeJSON<DossierEvidenceControlledSourcePage>(controlledPageJSON());
    // The fixture's content has 16 scalars, so an end of 16 is the last that fits and 17 lies past
    // the text.
    EXPECT_EQ(page.contentEnd, 16);

    expectMutations<DossierEvidenceControlledSourcePage>(controlledPageJSON(), {
        {"start 0", set("content_start", 0), false},
        {"start equal to end", set("content_start", 16), false},
        {"end past the scalars", set("content_end", 17), false},
        {"watermark with a line feed", [](Json &v) {
             // The offsets are kept right, 5 + 2 + 5 = 12 scalars, so the line feed inside the
             // watermark is the only fault.
             v["watermark"] = "仅供\n审查";
             v["content"] = "仅供\n审查正文仅供\n审查";
             v["content_end"] = 12;
         }, false},
        {"content not ending with the watermark", [](Json &v) {
             // Ends in a shortened watermark. The end is again correct, 6 + 1 + 2 + 1 + 4 = 14, so
             // the offsets cannot be the cause of the refusal.
             v["content"] = "仅供案件审查\n正文\n仅供案件";
             v["content_end"] = 14;
         }, false},
        {"content not beginning with the watermark", set("content", "正文\n仅供案件审查\n仅供案件审查"), false},
        {"watermark alone at both ends", [](Json &v) {
             v["watermark"] = "e";
             v["content"] = "exe";
             v["content_end"] = 3;
         }, true},
        {"watermark split inside a character", [](Json &v) {
             // Scalar by scalar the text does start with "e", but the accent after it joins it
             // into one character. The watermark must cover whole characters, so this start does
             // not match.
             v["watermark"] = "e";
             v["content"] = "e\u0301xe";
             v["content_end"] = 4;
         }, false},
        {"canonically equivalent watermark", [](Json &v) {
             // The text opens with the decomposed form and closes with the composed one; both
             // match the watermark because they are canonically equivalent. The end still counts
             // the scalars as written: 5 + 6 + 4 = 15.
             v["watermark"] = "caf\u00E9";
             v["content"] = "cafe\u0301 text caf\u00E9";
             v["content_end"] = 15;
         }, true},
        {"logical sections", set("pagination_kind", "logical_sections"), false},
        {"page number 1000001", set("page_number", 1000001), false},
        {"source version 2147483648", set("source_version", 2147483648LL), false},
        {"bad snapshot id", set("extraction_snapshot_id", "snap/1"), false},
        {"upper-case watermarked digest", set("watermarked_content_sha256", repeated("A", 64)), false},
    });

    // A flag (two scalars) and a combining accent count as several in the offsets.
    Json multiScalar = controlledPageJSON();
    // Two scalars for the flag, two for the accented letter and two for the flag again give an end
    // of 6, though a reader sees three characters. An end of 7 is past the text.
    multiScalar["watermark"] = "\U0001F1E8\U0001F1F3";
    multiScalar["content"] = "\U0001F1E8\U0001F1F3e\u0301\U0001F1E8\U0001F1F3";
    multiScalar["content_end"] = 6;
    EXPECT_EQ(decodeJSON<DossierEvidenceControlledSourcePage>(multiScalar).contentEnd, 6);
    multiScalar["content_end"] = 7;
    EXPECT_EQ(errorOf([&] { decodeJSON<DossierEvidenceControlledSourcePage>(multiScalar); }), invalidContract());
}

TEST(DossierEvidenceControlledSourcePage, ContentCapCountsScalars)
{
    // 2,010,000 scalars in all pass; one more fails.
    const std::string watermark = "W";
    Json page = controlledPageJSON();
    page["watermark"] = watermark;
    // 1 + 2,009,998 + 1 = 2,010,000 scalars. The filler takes two bytes in UTF-8, so the text is
    // about 4 MB and a cap counted in bytes would give another result.
    page["content"] = watermark + repeated("\u00E9", 2'009'998) + watermark;
    page["content_end"] = 2'010'000;
    EXPECT_EQ(decodeJSON<DossierEvidenceControlledSourcePage>(page).contentEnd, 2'010'000);
    // Now 2,010,001 scalars, while content_end stays at 2,010,000 and so still lies within the
    // text.
    page["content"] = watermark + repeated("\u00E9", 2'009'999) + watermark;
    EXPECT_EQ(errorOf([&] { decodeJSON<DossierEvidenceControlledSourcePage>(page); }), invalidContract());
}

TEST(DossierLoadedSourcePage, HoldsEitherKind)
{
    const DossierLoadedSourcePage evidencePage = decodeJSON<DossierEvidenceControlledSourcePage>(controlledPageJSON());
    const DossierLoadedSourcePage documentPage = decodeJSON<DossierSourcePage>(sourcePageJSON());
    EXPECT_TRUE(std::holds_alternative<DossierEvidenceControlledSourcePage>(evidencePage));
    EXPECT_TRUE(std::holds_alternative<DossierSourcePage>(documentPage));
    // Variants that hold different alternatives compare unequal whatever their contents.
    EXPECT_NE(evidencePage, documentPage);
}

} // namespace
