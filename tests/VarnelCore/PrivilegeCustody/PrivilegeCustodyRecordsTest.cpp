/*
 * Checks the decoding of assignments, entries and opinions, the encoding of an opinion draft, the
 * escaping of identifiers in paths and the form of a step-up challenge. The table tests share one
 * pattern: take a valid fixture document, let the row change it, decode it and compare how that
 * ended. Two kinds of refusal are kept apart, the contract's own error and a DecodingError,
 * because the decoders use both and a row pins which one applies.
 */
#include "PrivilegeCustody/PrivilegeCustodyRecords.h"

#include "PrivilegeCustodyFixtures.h"

#include <gtest/gtest.h>

namespace varnel::test {
namespace {

using Kind = PrivilegeCustodyProfessionalError::Kind;

// Separates a document that breaks the contract from one whose value could not be read. An
// assignment with status "closed" ends as invalid, but one with conflict_status "done" ends as
// decodingError.
enum class Decoded { ok, invalid, decodingError };

// Drops the decoded record and reports only how decoding ended. A contract error of another kind
// is recorded as a failure but still returns invalid, so the table goes on. Exceptions of other
// types are not caught and end the test.
template <typename Record>
Decoded decode(const json &object)
{
    try {
        Record::fromJSON(object);
    } catch (const PrivilegeCustodyProfessionalError &e) {
        EXPECT_EQ(e.kind(), Kind::invalidServerResponse);
        return Decoded::invalid;
    } catch (const DecodingError &) {
        return Decoded::decodingError;
    }
    return Decoded::ok;
}

// The number at the end keeps the labels distinct. Equal labels are refused for their own sake, so
// a row about the count must not contain duplicates. labels(20) runs from 标签0 to 标签19.
std::vector<std::string> labels(int count, const std::string &stem = "标签")
{
    std::vector<std::string> made;
    for (int i = 0; i < count; ++i)
        made.push_back(stem + std::to_string(i));
    return made;
}

struct Row
{
    const char *label;
    // Edits the document in place and may replace it entirely, as the "not an object" row does
    // with an empty array.
    std::function<void(json &)> change;
    Decoded expected;
};

TEST(PrivilegeCustodyRecords, AssignmentRules)
{
    // The key set is exact: a seventh key is refused even when its value is null. Status and
    // conflict status are checked as a pair, where active goes with cleared and pending_conflict
    // goes with pending. A timestamp needs a time and a zone, either Z or an offset, and may carry
    // a fraction. It may also lie in the future, as the 2099 row shows.
    const std::vector<Row> rows = {
        { "valid", [](json &) {}, Decoded::ok },
        { "seventh key", [](json &j) { j["note"] = "x"; }, Decoded::invalid },
        { "seventh key as null", [](json &j) { j["note"] = nullptr; }, Decoded::invalid },
        { "no assigned_at", [](json &j) { j.erase("assigned_at"); }, Decoded::invalid },
        { "blocked with active", [](json &j) { j["conflict_status"] = "blocked"; }, Decoded::invalid },
        { "blocked with pending_conflict",
          [](json &j) {
              // The status changes too, so that the row proves blocked is refused under
              // pending_conflict as well and not merely for clashing with active.
              j["status"] = "pending_conflict";
              j["conflict_status"] = "blocked";
          },
          Decoded::invalid },
        { "active with pending", [](json &j) { j["conflict_status"] = "pending"; }, Decoded::invalid },
        { "pending_conflict with cleared", [](json &j) { j["status"] = "pending_conflict"; }, Decoded::invalid },
        { "pending_conflict with pending",
          [](json &j) {
              // Both fields have to move together. The rows on either side of this one change a
              // single field and are refused.
              j["status"] = "pending_conflict";
              j["conflict_status"] = "pending";
          },
          Decoded::ok },
        { "unknown status", [](json &j) { j["status"] = "closed"; }, Decoded::invalid },
        { "unknown conflict status", [](json &j) { j["conflict_status"] = "done"; }, Decoded::decodingError },
        { "null matter", [](json &j) { j["matter_id"] = nullptr; }, Decoded::decodingError },
        { "reviewer not a UUID", [](json &j) { j["reviewer_id"] = "reviewer-1"; }, Decoded::invalid },
        { "upper-case UUID", [](json &j) { j["id"] = "1A2B3C4D-0000-4000-8000-00000000000F"; }, Decoded::ok },
        { "bare date", [](json &j) { j["assigned_at"] = "2026-11-02"; }, Decoded::invalid },
        { "no zone", [](json &j) { j["assigned_at"] = "2026-11-02T09:30:00"; }, Decoded::invalid },
        { "offset with fraction", [](json &j) { j["assigned_at"] = "2026-11-02T09:30:00.250+08:00"; }, Decoded::ok },
        { "Z with fraction", [](json &j) { j["assigned_at"] = "2026-11-02T09:30:00.5Z"; }, Decoded::ok },
        { "offset", [](json &j) { j["assigned_at"] = "2026-11-02T09:30:00+08:00"; }, Decoded::ok },
        { "far future", [](json &j) { j["assigned_at"] = "2099-01-01T00:00:00Z"; }, Decoded::ok },
        { "not an object", [](json &j) { j = json::array(); }, Decoded::invalid },
    };
    for (const Row &row : rows) {
        // A fresh document per row keeps the changes from piling up, so a failure belongs to the
        // row whose label is printed.
        json object = assignmentJSON();
        row.change(object);
        EXPECT_EQ(decode<PrivilegeCustodyProfessionalAssignment>(object), row.expected) << row.label;
    }

    const auto active = PrivilegeCustodyProfessionalAssignment::fromJSON(assignmentJSON());
    // A pending assignment decodes without error but does not allow an opinion, so callers have to
    // ask canSubmitOpinion and can't rely on decoding alone.
    EXPECT_TRUE(active.canSubmitOpinion());
    const auto pending = PrivilegeCustodyProfessionalAssignment::fromJSON(
        assignmentJSON(pendingAssignmentID, "pending_conflict", "pending"));
    EXPECT_FALSE(pending.canSubmitOpinion());
    json upper = assignmentJSON("1A2B3C4D-0000-4000-8000-00000000000F");
    // The identifier keeps its upper-case letters. Code that compares ids must not expect them to
    // be lowered on the way in.
    EXPECT_EQ(PrivilegeCustodyProfessionalAssignment::fromJSON(upper).id, "1A2B3C4D-0000-4000-8000-00000000000F");
}

TEST(PrivilegeCustodyRecords, EntryRules)
{
    std::string fullWidth; // full-width "a" and "0", 64 characters
    // Each pass adds two characters of three UTF-8 bytes each, which makes 64 characters in 192
    // bytes. The row that accepts this text shows that digest length is counted in characters, not
    // bytes.
    for (int i = 0; i < 32; ++i)
        fullWidth += "ａ０";
    // Labels and summaries are measured after trimming. The "label of 100" row passes with 103
    // characters because three are outer spaces, and "四个字符" in spaces fails as 4 although it takes
    // 12 bytes. Labels must also differ after trimming and under canonical equivalence, so "é" as
    // one code point equals "e" with a combining accent. In the full-width upper-case row,
    // replace(0, 3, ...) swaps three bytes, which is exactly one character.
    const std::vector<Row> rows = {
        { "valid", [](json &) {}, Decoded::ok },
        { "sixteenth key", [](json &j) { j["body"] = "正文"; }, Decoded::invalid },
        { "no created_at", [](json &j) { j.erase("created_at"); }, Decoded::invalid },
        { "privilege established", [](json &j) { j["legal_privilege_established"] = true; }, Decoded::invalid },
        { "production completed", [](json &j) { j["external_production_completed"] = true; }, Decoded::invalid },
        { "claim as a string", [](json &j) { j["legal_privilege_established"] = "false"; }, Decoded::decodingError },
        { "no author", [](json &j) { j["author_labels"] = json::array(); }, Decoded::invalid },
        { "20 authors", [](json &j) { j["author_labels"] = labels(20); }, Decoded::ok },
        { "21 authors", [](json &j) { j["author_labels"] = labels(21); }, Decoded::invalid },
        { "50 recipients", [](json &j) { j["recipient_labels"] = labels(50); }, Decoded::ok },
        { "51 recipients", [](json &j) { j["recipient_labels"] = labels(51); }, Decoded::invalid },
        { "label of 100", [](json &j) { j["author_labels"] = { "  " + std::string(100, 'x') + " " }; }, Decoded::ok },
        { "label of 101", [](json &j) { j["author_labels"] = { std::string(101, 'x') }; }, Decoded::invalid },
        { "blank label", [](json &j) { j["author_labels"] = { " \t" }; }, Decoded::invalid },
        { "labels equal after trimming", [](json &j) { j["recipient_labels"] = { "法务总监", " 法务总监\t" }; },
          Decoded::invalid },
        { "canonically equivalent labels", [](json &j) { j["author_labels"] = { "Caf\u00E9 法务", "Cafe\u0301 法务" }; },
          Decoded::invalid },
        { "label with a format character", [](json &j) { j["author_labels"] = { "律师\u200B" }; }, Decoded::invalid },
        { "null label", [](json &j) { j["author_labels"] = { nullptr }; }, Decoded::decodingError },
        { "summary of 4 inside spaces", [](json &j) { j["subject_summary"] = "  四个字符  "; }, Decoded::invalid },
        { "summary of 5 inside spaces", [](json &j) { j["subject_summary"] = "\t 五个字符了 \n"; }, Decoded::ok },
        { "summary of 501", [](json &j) { j["subject_summary"] = std::string(501, 's'); }, Decoded::invalid },
        { "summary with a control", [](json &j) { j["subject_summary"] = "邮件\u0007往来记录"; }, Decoded::invalid },
        { "digest with an upper-case letter",
          [](json &j) { j["document_sha256"] = digest('c').replace(10, 1, "C"); }, Decoded::invalid },
        { "digest of 63", [](json &j) { j["document_sha256"] = std::string(63, 'c'); }, Decoded::invalid },
        { "full-width digest", [&](json &j) { j["document_sha256"] = fullWidth; }, Decoded::ok },
        { "full-width upper-case digest",
          [&](json &j) { j["document_sha256"] = std::string(fullWidth).replace(0, 3, "Ａ"); }, Decoded::invalid },
        { "unknown basis", [](json &j) { j["privilege_basis"] = "joint_defense"; }, Decoded::invalid },
        { "unknown treatment", [](json &j) { j["requested_treatment"] = "produce"; }, Decoded::invalid },
        { "reviewed", [](json &j) { j["review_status"] = "professionally_reviewed"; }, Decoded::ok },
        { "unknown review status", [](json &j) { j["review_status"] = "reviewed"; }, Decoded::invalid },
        { "bare date", [](json &j) { j["communication_date"] = "2026-10-18"; }, Decoded::invalid },
        { "Z with fraction", [](json &j) { j["communication_date"] = "2026-10-18T06:05:00.123456Z"; }, Decoded::ok },
        { "evidence id not a UUID", [](json &j) { j["evidence_id"] = "EV-1"; }, Decoded::invalid },
    };
    for (const Row &row : rows) {
        json object = entryJSON();
        row.change(object);
        EXPECT_EQ(decode<PrivilegeCustodyProfessionalEntry>(object), row.expected) << row.label;
    }

    // Trimming serves the checks only. The record must hold the text as it was received, outer
    // spaces included.
    json spaced = entryJSON(entryID, "  五个字符了  ");
    spaced["author_labels"] = { " 外部律师 A " };
    const auto entry = PrivilegeCustodyProfessionalEntry::fromJSON(spaced);
    EXPECT_EQ(entry.subjectSummary, "  五个字符了  ");
    EXPECT_EQ(entry.authorLabels, std::vector<std::string> { " 外部律师 A " });
}

TEST(PrivilegeCustodyRecords, OpinionRules)
{
    // Unknown words for outcome and treatment end in a DecodingError here, whereas an entry's
    // unknown basis or treatment ends as invalid. The reasoning digest of 'A' has the full 64
    // characters, so it fails on letter case alone.
    const std::vector<Row> rows = {
        { "valid", [](json &) {}, Decoded::ok },
        { "thirteenth key", [](json &j) { j["version"] = 1; }, Decoded::invalid },
        { "no outcome", [](json &j) { j.erase("outcome"); }, Decoded::invalid },
        { "privilege established", [](json &j) { j["legal_privilege_established"] = true; }, Decoded::invalid },
        { "production completed", [](json &j) { j["external_production_completed"] = true; }, Decoded::invalid },
        { "unknown outcome", [](json &j) { j["outcome"] = "privileged"; }, Decoded::decodingError },
        { "unknown treatment", [](json &j) { j["treatment_recommendation"] = "withhold"; }, Decoded::decodingError },
        { "reasoning digest upper-case", [](json &j) { j["reasoning_sha256"] = digest('A'); }, Decoded::invalid },
        { "entry not a UUID", [](json &j) { j["entry_id"] = "entry"; }, Decoded::invalid },
        { "bare date", [](json &j) { j["created_at"] = "2026-11-02"; }, Decoded::invalid },
    };
    for (const Row &row : rows) {
        json object = opinionJSON();
        row.change(object);
        EXPECT_EQ(decode<PrivilegeCustodyProfessionalOpinion>(object), row.expected) << row.label;
    }
}

TEST(PrivilegeCustodyRecords, DraftTakesDigestsAsGivenAndEncodesFourKeysInOrder)
{
    using Outcome = PrivilegeCustodyProfessionalOutcome;
    using Treatment = PrivilegeCustodyProfessionalTreatment;
    // True only if the constructor throws the contract error with both the expected kind and the
    // expected message. A draft that is accepted gives false, and so does a refusal for another
    // reason.
    const auto refused = [](const std::string &reasoning, const std::string &evidence) {
        try {
            // The temporary exists only for the checks that its constructor runs.
            PrivilegeCustodyProfessionalOpinionDraft(Outcome::claimSupported, Treatment::redactRecommended, reasoning,
                                                     evidence);
        } catch (const PrivilegeCustodyProfessionalError &e) {
            return e.kind() == Kind::invalidDraft && e.message() == "意见元数据无效，已失败关闭。";
        }
        return false;
    };
    // With the space this has 65 characters and would pass if the draft trimmed its input. The
    // next two cases show the same for a leading space and for lowering the case.
    EXPECT_TRUE(refused(digest('a') + " ", digest('b')));
    EXPECT_TRUE(refused(digest('a'), " " + digest('b')));
    EXPECT_TRUE(refused(digest('A'), digest('b')));
    EXPECT_TRUE(refused(std::string(63, 'a'), digest('b')));

    const PrivilegeCustodyProfessionalOpinionDraft draft(Outcome::claimNotSupported, Treatment::produceRecommended,
                                                         digest('a'), digest('0'));
    // The whole text is compared, so key order and the lack of white space count. A plain nlohmann
    // object would sort its keys and put evidence_sha256 first.
    EXPECT_EQ(draft.encoded(),
              R"({"outcome":"claim_not_supported","treatment_recommendation":"produce_recommended","reasoning_sha256":")"
                  + digest('a') + R"(","evidence_sha256":")" + digest('0') + R"("})");
}

TEST(PrivilegeCustodyRecords, PathsEncodeEveryIdentifierCharacterOutsideThePathSet)
{
    // An escaped slash stays inside its segment, so an identifier cannot add a level to the path.
    EXPECT_EQ(PrivilegeCustodyProfessionalContract::entryPath("a/b?c"),
              "/company/global-legal/privilege-custody/professional/assignments/a%2Fb%3Fc/entries");
    // The dots are left alone, while "/", "#", ";", "%" and the space become %2F, %23, %3B, %25
    // and %20. Escaping the percent sign itself keeps an identifier that already looks escaped
    // from being decoded into something else.
    EXPECT_EQ(PrivilegeCustodyProfessionalContract::opinionPath("a?b", "../x#;% "),
              "/company/global-legal/privilege-custody/professional/assignments/a%3Fb/entries/..%2Fx%23%3B%25%20/opinions");
    EXPECT_EQ(PrivilegeCustodyProfessionalContract::entryPath(assignmentID),
              std::string("/company/global-legal/privilege-custody/professional/assignments/") + assignmentID
                  + "/entries");
}

TEST(PrivilegeCustodyRecords, ChallengeForm)
{
    // Both limits are inclusive: 16 and 2048 pass, 15 and 2049 fail.
    EXPECT_TRUE(PrivilegeCustodyStrict::isChallenge(std::string(16, 'c')));
    EXPECT_TRUE(PrivilegeCustodyStrict::isChallenge(std::string(2048, 'c')));
    EXPECT_FALSE(PrivilegeCustodyStrict::isChallenge(std::string(15, 'c')));
    EXPECT_FALSE(PrivilegeCustodyStrict::isChallenge(std::string(2049, 'c')));
    // This text and the three after it are long enough, so their refusal comes from the character
    // in the middle.
    EXPECT_FALSE(PrivilegeCustodyStrict::isChallenge("challenge-with a-space"));
    EXPECT_FALSE(PrivilegeCustodyStrict::isChallenge("challenge-with\ta-tab"));
    EXPECT_FALSE(PrivilegeCustodyStrict::isChallenge("challenge\u00A0nbsp-text"));
    EXPECT_FALSE(PrivilegeCustodyStrict::isChallenge("challenge\u200Dformat-text"));
}

} // namespace
} // namespace varnel::test
