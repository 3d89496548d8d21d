/*
 * Checks how local-counsel and park records are decoded from JSON and how request bodies are
 * encoded. The record tests take a complete fixture, change one key through small helpers, and
 * observe either the decoded value or a DecodingError. They draw a line between type and meaning:
 * a wrong type or a missing required key fails, while an odd value is kept for a later check such
 * as externalStateIsSafe(). The request tests compare whole encoded strings, so key order, letter
 * case and omitted optionals are all fixed.
 */
#include "LocalCounsel/LocalCounselCalls.h"
#include "LocalCounsel/LocalCounselRecords.h"
#include "LocalCounsel/LocalCounselRequests.h"
#include "LocalCounsel/LocalCounselUIError.h"
#include "LocalCounsel/ParkProfessionalAssignments.h"

#include "LocalCounselFixtures.h"

#include <gtest/gtest.h>

#include <functional>

using namespace varnel;
using namespace varnel::test;
using json = nlohmann::json;

namespace {

// Turns the outcome of fromJSON into a bool. Just DecodingError counts as a refusal; another
// exception, such as one leaking from the JSON library, escapes and fails the test.
template <typename T>
bool decodes(const json &value)
{
    try {
        T::fromJSON(value);
        return true;
    } catch (const DecodingError &) {
        return false;
    }
}

// Takes the object by value, so the fixture passed in stays untouched. An existing key is replaced
// and a new one added, and a nullptr argument becomes JSON null, which is not the same input as a
// missing key.
json with(json object, const std::string &key, json value)
{
    object[key] = std::move(value);
    return object;
}

// Works on a copy as well. Erasing a key that is not there does nothing, so a misspelt name would
// leave the fixture complete.
json without(json object, const std::string &key)
{
    object.erase(key);
    return object;
}

} // namespace

TEST(LocalCounselRecordsTest, EngagementReadsDeclaredKeysOnly)
{
    // An undeclared key is ignored whatever its value, so the service may add fields without
    // breaking decoding.
    const auto engagement = LocalCounselEngagement::fromJSON(with(engagementJSON(), "surplus", json::object()));
    EXPECT_EQ(engagement.id, "eng-1");
    EXPECT_EQ(engagement.version, 3);
    EXPECT_EQ(engagement.sourceReferences, (std::vector { GlobalLegalRuleReference { "sg-pdpa", "2024", std::nullopt } }));
    EXPECT_EQ(engagement.evidenceReferences.at(0).reviewerID, "acct-1");
    EXPECT_TRUE(engagement.externalStateIsSafe());
    // Written back with the same keys, absent optionals left out.
    EXPECT_EQ(json(LocalCounselEngagement::fromJSON(engagement.toJSON()).toJSON()), json(engagement.toJSON()));

    // For these four keys, absent and null both decode to an empty optional and are left out on
    // writing. A value of the wrong type is still refused, not treated as absent.
    for (const char *optional : { "conflict_reference", "conflict_subject_sha256", "conflict_checked_by_user_id",
                                  "conflict_checked_at" }) {
        for (const json &decoded : { without(engagementJSON(), optional), with(engagementJSON(), optional, nullptr) }) {
            const auto e = LocalCounselEngagement::fromJSON(decoded);
            EXPECT_FALSE(e.toJSON().contains(optional)) << optional;
            // Guards against a decoder that drops the value: the fixture with the key must differ
            // from the one without it.
            EXPECT_NE(e, LocalCounselEngagement::fromJSON(engagementJSON())) << optional;
        }
        EXPECT_FALSE(decodes<LocalCounselEngagement>(with(engagementJSON(), optional, 1))) << optional;
    }
}

TEST(LocalCounselRecordsTest, AnIntegerIsANumberWithAnIntegerValue)
{
    // 3.0 is the integer 3 in every record of these lists, so one such value no longer fails the list.
    auto engagement = engagementJSON();
    // JSON has one number type, and the library stores 3.0 as floating point, so a decoder that
    // asks for a stored integer would refuse it.
    engagement["version"] = 3.0;
    engagement["profile_version_snapshot"] = 2.0;
    const auto engagements = decodeLocalCounselList<LocalCounselEngagement>(json::array({ engagement }));
    ASSERT_EQ(engagements.size(), 1u);
    EXPECT_EQ(engagements[0].version, 3);
    EXPECT_EQ(engagements[0].profileVersionSnapshot, 2);
    EXPECT_EQ(LocalCounselConflictTodo::fromJSON(with(conflictTodoJSON(), "engagement_version", 4.0)).engagementVersion, 4);
    EXPECT_EQ(LocalCounselConflictResult::fromJSON(with(conflictResultJSON(), "engagement_version", 5.0)).engagementVersion,
              5);
    EXPECT_EQ(LocalCounselOpinion::fromJSON(with(opinionJSON(), "version", 6.0)).version, 6);
    EXPECT_EQ(LocalCounselEvent::fromJSON(with(eventJSON(1, "created", digestA), "engagement_version", 7.0))
                  .engagementVersion,
              7);
    // A fraction is refused, not rounded: 6.5 becomes neither 6 nor 7.
    EXPECT_FALSE(decodes<LocalCounselOpinion>(with(opinionJSON(), "version", 6.5)));
    EXPECT_EQ(ParkProfessionalAssignment::fromJSON(with(parkAssignmentJSON(), "version", 8.0)).version, 8);
    EXPECT_FALSE(decodes<ParkProfessionalAssignment>(with(parkAssignmentJSON(), "version", 8.5)));
}

TEST(LocalCounselRecordsTest, EngagementRefusesWrongTypesButNoValueForm)
{
    // Each row breaks one key. 9.3e18 has an integer value but lies above the 64-bit signed
    // maximum of about 9.22e18, so it is refused instead of overflowing. true is no number and 1
    // is no boolean. The last two rows fail inside a list element, which lacks sha256 or
    // rule_version.
    const std::pair<const char *, json> refused[] = {
        { "budget_band", nullptr },
        { "version", "3" },
        { "version", 2.5 },
        { "version", 9.3e18 },
        { "version", true },
        { "payment_settled", 1 },
        { "nda_status", 7 },
        { "source_references", json::object() },
        { "evidence_references", json::array({ { { "reviewer_id", "x" } } }) },
        { "source_references", json::array({ { { "source_id", "x" } } }) },
    };
    for (const auto &[key, value] : refused)
        EXPECT_FALSE(decodes<LocalCounselEngagement>(with(engagementJSON(), key, value))) << key << value.dump();
    // Required keys have no default, so leaving one out fails even for a list, where an empty
    // array would be accepted.
    for (const char *key : { "budget_band", "nda_status", "source_references", "created_at" })
        EXPECT_FALSE(decodes<LocalCounselEngagement>(without(engagementJSON(), key))) << key;

    // Right types with odd contents decode: a negative version, an empty status and a malformed
    // digest are kept as sent. The forbidden true flag does not fail decoding either;
    // externalStateIsSafe() reports it, so a caller has to ask.
    auto odd = engagementJSON();
    odd["version"] = -4;
    odd["status"] = "";
    odd["input_snapshot_sha256"] = "not-a-digest";
    odd["outcome_guaranteed"] = true;
    odd["source_references"] = json::array();
    const auto e = LocalCounselEngagement::fromJSON(odd);
    EXPECT_EQ(e.version, -4);
    EXPECT_EQ(e.inputSnapshotSHA256, "not-a-digest");
    EXPECT_TRUE(e.sourceReferences.empty());
    EXPECT_FALSE(e.externalStateIsSafe());

    // One bad element fails the whole list.
    EXPECT_THROW(decodeLocalCounselList<LocalCounselEngagement>(
                     json::array({ engagementJSON("a"), without(engagementJSON("b"), "title") })),
                 DecodingError);
    // The top level must be an array. An empty one is a valid, empty result.
    EXPECT_THROW(decodeLocalCounselList<LocalCounselEngagement>(json::object()), DecodingError);
    EXPECT_TRUE(decodeLocalCounselList<LocalCounselEngagement>(json::array()).empty());
}

TEST(LocalCounselRecordsTest, ConflictRecordsOpinionAndEventDecodeByTheirTables)
{
    EXPECT_EQ(LocalCounselConflictTodo::fromJSON(conflictTodoJSON("eng-9", digestA)).id(),
              LocalCounselConflictTodo::fromJSON(conflictTodoJSON("eng-9", digestB)).id());
    EXPECT_FALSE(decodes<LocalCounselConflictTodo>(with(conflictTodoJSON(), "engagement_version", "2")));
    // A null under an undeclared key does no harm, since the key is never looked up.
    EXPECT_TRUE(decodes<LocalCounselConflictTodo>(with(conflictTodoJSON(), "x", nullptr)));

    // The result's conflict reference is required, unlike the engagement's.
    EXPECT_FALSE(decodes<LocalCounselConflictResult>(without(conflictResultJSON(), "conflict_reference")));
    EXPECT_FALSE(decodes<LocalCounselConflictResult>(with(conflictResultJSON(), "conflict_reference", nullptr)));
    EXPECT_FALSE(LocalCounselConflictResult::fromJSON(with(conflictResultJSON(), "representation_authorized", true))
                     .externalStateIsSafe());

    // The fixture holds a digest for the first key and null for the other two; missing or null,
    // none of them reappears on writing.
    for (const char *optional : { "conditions_snapshot_sha256", "withdrawal_reason_sha256", "withdrawn_at" }) {
        EXPECT_FALSE(LocalCounselOpinion::fromJSON(without(opinionJSON(), optional)).toJSON().contains(optional));
        EXPECT_FALSE(LocalCounselOpinion::fromJSON(with(opinionJSON(), optional, nullptr)).toJSON().contains(optional));
    }
    for (const char *required : { "jurisdiction_code", "qualification_valid_until", "issued_at", "version" }) {
        EXPECT_FALSE(decodes<LocalCounselOpinion>(without(opinionJSON(), required))) << required;
        EXPECT_FALSE(decodes<LocalCounselOpinion>(with(opinionJSON(), required, nullptr))) << required;
    }
    // The decision is kept as plain text, so an unknown word decodes and judging it is left to the
    // caller.
    EXPECT_EQ(LocalCounselOpinion::fromJSON(with(opinionJSON(), "decision", "granted")).decision, "granted");
    EXPECT_FALSE(LocalCounselOpinion::fromJSON(with(opinionJSON(), "outcome_guaranteed", true)).externalStateIsSafe());
    // An evidence reference needs its sha256; an evidence_id alone does not replace it.
    EXPECT_FALSE(decodes<LocalCounselOpinion>(
        with(opinionJSON(), "evidence_references", json::array({ { { "evidence_id", "e" } } }))));

    // Version 2 comes before version -1 and stays there: decoding neither sorts the events nor
    // checks their links.
    const auto chain = decodeLocalCounselList<LocalCounselEvent>(
        json::array({ eventJSON(2, "opinion_created", "h2", "unrelated"), eventJSON(-1, "created", "h1", "") }));
    ASSERT_EQ(chain.size(), 2u);
    EXPECT_EQ(chain[0].previousHash, "unrelated"); // the chain is the service's: kept as received
    // The id joins version and event hash with a dash, so version -1 and hash h1 give "-1-h1". The
    // next line shows that the event type plays no part in it.
    EXPECT_EQ(chain[1].id(), "-1-h1");
    EXPECT_EQ(LocalCounselEvent::fromJSON(eventJSON(3, "a", "h")).id(), LocalCounselEvent::fromJSON(eventJSON(3, "b", "h")).id());
    EXPECT_THROW(decodeLocalCounselList<LocalCounselEvent>(
                     json::array({ eventJSON(1, "a", "h"), without(eventJSON(2, "b", "h"), "previous_hash") })),
                 DecodingError);
}

TEST(LocalCounselRecordsTest, ParkAssignmentIsTakenAsSent)
{
    auto bare = parkAssignmentJSON();
    for (const char *optional : { "conflict_check_id", "conflict_rule_version", "conflict_party_snapshot_sha256",
                                  "screening_list_version", "result_decision", "result_reason" })
        bare.erase(optional);
    // Granted clearance is decoded as sent, unlike a wrong type, which would be refused.
    bare["legal_clearance_granted"] = true;
    bare["surplus"] = 1;
    const auto assignment = ParkProfessionalAssignment::fromJSON(bare);
    EXPECT_TRUE(assignment.legalClearanceGranted);
    EXPECT_FALSE(assignment.conflictCheckID.has_value());
    // 29 declared keys minus the six erased ones leave 23. The surplus key is not written back, or
    // the count would be 24.
    EXPECT_EQ(assignment.toJSON().size(), 23u);
    EXPECT_EQ(ParkProfessionalAssignment::fromJSON(parkAssignmentJSON()).toJSON().size(), 29u);
    EXPECT_FALSE(decodes<ParkProfessionalAssignment>(without(parkAssignmentJSON(), "decision_boundary")));
    EXPECT_FALSE(decodes<ParkProfessionalAssignment>(with(parkAssignmentJSON(), "version", "5")));
    EXPECT_FALSE(decodes<ParkProfessionalAssignment>(without(parkAssignmentJSON(), "result_evidence_refs")));
}

TEST(LocalCounselRequestsTest, BodiesAreWrittenByteForByte)
{
    const GlobalLegalRuleReference rule { "sg-pdpa", "2024", std::nullopt };
    // The second member is the sha256, the one key written for this reference. Its "ABC" keeps its
    // case in the bodies below, whereas the requests lower-case their own digests.
    const GlobalLegalEvidenceReference evidence { std::nullopt, "ABC", std::nullopt, std::nullopt };
    const std::string upper(64, 'F');
    const std::string lower(64, 'f');

    const LocalCounselConflictCheckRequest conflict(2, "cleared", "Ref-A", upper, { rule }, { evidence });
    // The order of keys is part of the expected text: expected_version stands before decision,
    // which alphabetical sorting would reverse. The digest comes out in lower case, but "Ref-A" is
    // kept.
    EXPECT_EQ(encodeLocalCounselBody(conflict.toJSON()),
              R"({"expected_version":2,"decision":"cleared","conflict_reference":"Ref-A","conflict_subject_sha256":")" + lower
                  + R"(","rule_references":[{"source_id":"sg-pdpa","rule_version":"2024"}],"evidence_references":[{"sha256":"ABC"}]})");
    // Empty reference lists are written as [] and not omitted.
    EXPECT_EQ(encodeLocalCounselBody(LocalCounselConflictCheckRequest(1, "blocked", "r", "x", {}, {}).toJSON()),
              R"({"expected_version":1,"decision":"blocked","conflict_reference":"r","conflict_subject_sha256":"x","rule_references":[],"evidence_references":[]})");
    // A request built from the upper-case digest equals one built from the lower-case digest, so
    // case is settled before comparison.
    EXPECT_EQ(conflict, LocalCounselConflictCheckRequest(2, "cleared", "Ref-A", lower, { rule }, { evidence }));

    // Only the conditions digest varies, which isolates its effect on the body.
    const auto opinion = [&](std::optional<std::string> conditions) {
        return LocalCounselOpinionRequest(3, 4, 7, upper, "approve_with_conditions", upper, conditions, "sg", { rule },
                                          { evidence }, "2026-12-14T01:02:03Z");
    };
    // Without conditions the key is left out, not written as null, giving 10 keys; with them there
    // are 11. Within this test the name hides the helper function without().
    const auto without = opinion(std::nullopt).toJSON();
    EXPECT_EQ(without.size(), 10u);
    EXPECT_FALSE(without.contains("conditions_snapshot_sha256"));
    const auto withConditions = opinion(upper).toJSON();
    EXPECT_EQ(withConditions.size(), 11u);
    EXPECT_EQ(encodeLocalCounselBody(withConditions),
              R"({"expected_engagement_version":3,"expected_profile_version":4,"expected_offering_version":7,"input_snapshot_sha256":")"
                  + lower + R"(","decision":"approve_with_conditions","opinion_snapshot_sha256":")" + lower
                  + R"(","conditions_snapshot_sha256":")" + lower
                  + R"(","jurisdiction_code":"SG","source_references":[{"source_id":"sg-pdpa","rule_version":"2024"}],"evidence_references":[{"sha256":"ABC"}],"valid_until":"2026-12-14T01:02:03Z"})");
    // Full case mappings, not byte-wise ASCII.
    EXPECT_EQ(LocalCounselOpinionRequest(1, 1, 1, "ÄB", "returned", "x", std::nullopt, "straße", {}, {}, "").jurisdictionCode,
              "STRASSE");
    // An ASCII-only conversion would change B and leave Ä as it was.
    EXPECT_EQ(LocalCounselOpinionRequest(1, 1, 1, "ÄB", "returned", "x", std::nullopt, "x", {}, {}, "").inputSnapshotSHA256,
              "äb");

    // Both leading arguments are integers, opinion version first; the different values 2 and 5
    // make a swap visible.
    EXPECT_EQ(encodeLocalCounselBody(LocalCounselOpinionWithdrawRequest(2, 5, upper).toJSON()),
              R"({"expected_opinion_version":2,"expected_engagement_version":5,"withdrawal_reason_sha256":")" + lower + R"("})");

    // Each hash in the party list is lower-cased by itself, and the list keeps its order.
    const ParkProfessionalConflictRequest park(5, "clear", "v1", { "AB", "Cd" }, { evidence }, "none");
    EXPECT_EQ(encodeLocalCounselBody(park.toJSON()),
              R"({"expected_version":5,"decision":"clear","rule_version":"v1","party_subject_hashes":["ab","cd"],"evidence_refs":[{"sha256":"ABC"}],"explanation":"none"})");
    const ParkProfessionalResultRequest result(5, "approve", "ok", "In", { evidence });
    EXPECT_EQ(result.toJSON().size(), 5u);
    // One more text argument gives one more key. The count of six includes the evidence list,
    // though it is empty.
    EXPECT_EQ(ParkProfessionalResultRequest(5, "approve", "ok", "In", "s1", {}).toJSON().size(), 6u);
}

TEST(LocalCounselRequestsTest, UIErrorTextsNeverVary)
{
    // Errors with the same reason are equal and must also hash alike, or hashed containers would
    // treat them as different.
    const LocalCounselUIError external(LocalCounselUIError::invalidExternalState);
    EXPECT_EQ(external, LocalCounselUIError(LocalCounselUIError::invalidExternalState));
    EXPECT_EQ(std::hash<LocalCounselUIError>()(external),
              std::hash<LocalCounselUIError>()(LocalCounselUIError(LocalCounselUIError::invalidExternalState)));
    EXPECT_EQ(external.message(), "服务端返回了禁止的外部完成状态，客户端已失败关闭。");
    EXPECT_EQ(LocalCounselUIError(LocalCounselUIError::invalidIdentifier).message(), "当地律师事项标识无效。");
}
