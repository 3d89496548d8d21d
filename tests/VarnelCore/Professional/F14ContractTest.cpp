/*
 * Checks the decoding rules for cells and opinions, the validation of a submission and the exact
 * text of the request body, all without a server. The decoding tests start from a valid fixture,
 * apply one change per row and compare the decoder's message with the expected one. A failing row
 * therefore points at a single field rule.
 */
#include "Professional/BaseF14Contract.h"
#include "Transport/FirmProfessionalNativeSession.h"

#include "ProfessionalFixtures.h"

#include <gtest/gtest.h>

namespace varnel::test {
namespace {

// These must match the decoder's descriptions character for character, since the tables compare
// whole strings. The first stands for a wrong set of keys, the other two for a field value that
// breaks a rule of the cell or the opinion.
constexpr const char *keysText = "F14 响应包含缺失或未知字段";
constexpr const char *cellText = "F14 尽调单元格越过候选状态边界";
constexpr const char *opinionText = "F14 尽调专业意见越过失败关闭边界";

struct Row
{
    const char *label;
    std::function<void(json &)> change;
    // Holds "decoded" for success, one of the three texts above, or "other" for a failure whose
    // wording is left open.
    std::string expected;
};

void runTable(const json &base, const std::vector<Row> &rows, const std::function<void(const json &)> &decode)
{
    for (const auto &row : rows) {
        // A fresh copy for each row, so that one row's change cannot leak into the next.
        json item = base;
        row.change(item);
        const std::string outcome = decodingDescription([&] { decode(item); });
        // For "other" the decoder must still fail, but with none of the three contract texts. This
        // separates a value that cannot be read as its type from one that is read and then
        // refused.
        if (row.expected == "other")
            EXPECT_TRUE(outcome != "decoded" && outcome != keysText && outcome != cellText && outcome != opinionText)
                << row.label << ": " << outcome;
        else
            EXPECT_EQ(outcome, row.expected) << row.label;
    }
}

TEST(F14Contract, CellTable)
{
    // Limits are tested from both sides where it matters: 80 characters of code pass and 81 fail,
    // evidence 0 passes and -1 fails, and an update equal to the creation time passes while one
    // second earlier fails. Null is valid for the conclusion and the latest outcome but the keys
    // must be present. A version of 2.0 is accepted as a whole number, whereas 2.5 fails as
    // "other". An unknown latest outcome also gives "other", unlike an unknown status or risk,
    // which gives the cell text.
    const std::vector<Row> rows = {
        { "valid with nulls present", [](json &) { }, "decoded" },
        { "extra key", [](json &c) { c["extra"] = true; }, keysText },
        { "missing conclusion", [](json &c) { c.erase("conclusion_snapshot_sha256"); }, keysText },
        { "due diligence completed", [](json &c) { c["due_diligence_completed"] = true; }, cellText },
        { "legal clearance granted", [](json &c) { c["legal_clearance_granted"] = true; }, cellText },
        { "review not required", [](json &c) { c["professional_review_required"] = false; }, cellText },
        { "version 0", [](json &c) { c["version"] = 0; }, cellText },
        { "evidence 0", [](json &c) { c["evidence_count"] = 0; }, "decoded" },
        { "evidence -1", [](json &c) { c["evidence_count"] = -1; }, cellText },
        { "updated equals created", [](json &c) { c["updated_at"] = c["created_at"]; }, "decoded" },
        { "updated a second earlier", [](json &c) { c["updated_at"] = "2026-11-01T07:59:59Z"; }, cellText },
        { "fraction and offset", [](json &c) { c["updated_at"] = "2026-11-02T16:00:00.123+08:00"; }, "decoded" },
        { "date only", [](json &c) { c["updated_at"] = "2026-11-02"; }, cellText },
        { "blank separator, no zone", [](json &c) { c["updated_at"] = "2026-11-02 08:00:00"; }, cellText },
        { "upper-case UUID", [](json &c) { c["id"] = "3E0D6F4B-8A5C-4D9E-9F2A-4B5C6D7E8F90"; }, "decoded" },
        { "UUID without hyphens", [](json &c) { c["id"] = "3e0d6f4b8a5c4d9e9f2a4b5c6d7e8f90"; }, cellText },
        { "UUID in braces", [](json &c) { c["review_id"] = "{3e0d6f4b-8a5c-4d9e-9f2a-4b5c6d7e8f90}"; }, cellText },
        { "code starts with hyphen", [](json &c) { c["requirement_code"] = "-DD1"; }, cellText },
        { "code with blank", [](json &c) { c["requirement_code"] = "DD 1"; }, cellText },
        { "code starts with blank", [](json &c) { c["requirement_code"] = " DD1"; }, cellText },
        { "code with final line break", [](json &c) { c["requirement_code"] = "DD1\n"; }, cellText },
        { "code of 80", [](json &c) { c["requirement_code"] = std::string(80, 'D'); }, "decoded" },
        { "code of 81", [](json &c) { c["requirement_code"] = std::string(81, 'D'); }, cellText },
        { "fullwidth code", [](json &c) { c["owner_role_code"] = "ＤＤ１"; }, cellText },
        { "title with outer blanks", [](json &c) { c["requirement_title"] = "  股权结构  "; }, "decoded" },
        { "title with outer tabs", [](json &c) { c["requirement_title"] = "\t股权结构\t"; }, "decoded" },
        { "blank title", [](json &c) { c["requirement_title"] = "   "; }, cellText },
        { "title with a tab inside", [](json &c) { c["requirement_title"] = "股权\t结构"; }, cellText },
        { "title of 301", [](json &c) { c["requirement_title"] = std::string(301, 't'); }, cellText },
        { "category capitalised", [](json &c) { c["requirement_category"] = "Corporate"; }, cellText },
        { "status outside the set", [](json &c) { c["assessment_status"] = "done"; }, cellText },
        { "risk outside the set", [](json &c) { c["risk_candidate"] = "severe"; }, cellText },
        { "outcome prefix", [](json &c) { c["latest_professional_outcome"] = "evidence_sufficient"; }, "other" },
        { "outcome valid", [](json &c) { c["latest_professional_outcome"] = "returned_for_information"; }, "decoded" },
        { "conclusion with upper case", [](json &c) { c["conclusion_snapshot_sha256"] = digest('a').substr(1) + "A"; }, cellText },
        { "conclusion empty", [](json &c) { c["conclusion_snapshot_sha256"] = ""; }, cellText },
        { "conclusion valid", [](json &c) { c["conclusion_snapshot_sha256"] = digest('f'); }, "decoded" },
        { "version as a whole float", [](json &c) { c["version"] = 2.0; }, "decoded" },
        { "version with a fraction", [](json &c) { c["version"] = 2.5; }, "other" },
        { "null title", [](json &c) { c["requirement_title"] = nullptr; }, "other" },
    };
    // The decoded cell is dropped, because the table is about whether decoding throws and with
    // which text.
    runTable(cellJSON(), rows, [](const json &item) { BaseF14DueDiligenceCell::fromJSON(item); });
}

TEST(F14Contract, OpinionTable)
{
    // The upper-case digest has the full 64 characters, so it is the letter case that gets it
    // refused. A null outcome fails as "other", while the remaining bad values give the opinion
    // text.
    const std::vector<Row> rows = {
        { "valid", [](json &) { }, "decoded" },
        { "missing created_at", [](json &o) { o.erase("created_at"); }, keysText },
        { "completed", [](json &o) { o["due_diligence_completed"] = true; }, opinionText },
        { "cleared", [](json &o) { o["legal_clearance_granted"] = true; }, opinionText },
        { "cell version 0", [](json &o) { o["cell_version"] = 0; }, opinionText },
        { "reviewer not UUID", [](json &o) { o["reviewer_user_id"] = "user-1"; }, opinionText },
        { "digest upper case", [](json &o) { o["evidence_snapshot_sha256"] = digest('B'); }, opinionText },
        { "bad timestamp", [](json &o) { o["created_at"] = "yesterday"; }, opinionText },
        { "outcome null", [](json &o) { o["outcome"] = nullptr; }, "other" },
    };
    runTable(opinionJSON(), rows, [](const json &item) { BaseF14DueDiligenceCellOpinion::fromJSON(item); });
}

TEST(F14Contract, SubmissionAndBody)
{
    // One digest is a character short, one is upper case, and one has a blank in place of its
    // first character. The last keeps the length at 64, so a check of length alone would let it
    // through.
    for (const auto &[opinion, evidenceDigest] : std::vector<std::pair<std::string, std::string>> {
             { digest('a'), digest('b').substr(1) }, { digest('a'), digest('B') }, { " " + digest('a').substr(1), digest('b') } })
        EXPECT_EQ(clientErrorKind([&] {
                      BaseF14DueDiligenceCellSubmission(BaseF14DueDiligenceOutcome::evidenceSufficientCandidate, opinion,
                                                        evidenceDigest);
                  }),
                  BaseProfessionalClientError::Kind::invalidDraft);
    // The outcome itself places no limit on a draft: with two valid digests, each listed value can
    // be submitted.
    for (const auto outcome : allBaseF14DueDiligenceOutcomes)
        EXPECT_NO_THROW(BaseF14DueDiligenceCellSubmission(outcome, digest('a'), digest('b')));
    // Compared as text and not as parsed JSON, so the key order counts too. A default nlohmann
    // object sorts its keys and would put evidence_snapshot_sha256 first, which would fail here.
    const BaseF14OpinionRequest body { 4, 2, digest('c'), BaseF14DueDiligenceOutcome::notApplicableSupportedCandidate,
                                       digest('a'), digest('b') };
    EXPECT_EQ(body.encoded(), R"({"expected_assignment_version":4,"expected_cell_version":2,"resource_input_snapshot_sha256":")"
                                  + digest('c') + R"(","outcome":"not_applicable_supported_candidate","opinion_snapshot_sha256":")"
                                  + digest('a') + R"(","evidence_snapshot_sha256":")" + digest('b') + R"("})");
}

} // namespace
} // namespace varnel::test
