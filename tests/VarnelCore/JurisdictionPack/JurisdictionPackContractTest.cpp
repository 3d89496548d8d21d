/*
 * Checks how assignment and opinion records are decoded, how text, timestamps and URLs are
 * screened, how failures map to dispositions, and how drafts are validated before they become
 * JSON. The decoding tables start from a valid fixture record, apply a change, and compare the
 * outcome as text. The decode helpers and f21Outcome turn exceptions into strings, so most rows
 * pin the exact message and not just the fact of a refusal. Assignment decoding receives a fixed
 * present time from the fixtures, which keeps the expiry rows stable.
 */
#include "JurisdictionPack/JurisdictionPackContract.h"
#include "JurisdictionPack/JurisdictionPackDrafts.h"
#include "Transport/FirmAPIError.h"

#include "JurisdictionPackFixtures.h"

#include <gtest/gtest.h>

namespace varnel::test {
namespace {

using Strict = StrictJurisdictionPackDecoding;
using Case = JurisdictionPackActionPreconditions::Case;

// Flattens a decode into one string for the tables: a DecodingError gives its description, another
// std::exception gives "other " plus its text, and success gives "decoded". The prefix keeps a
// foreign exception from matching one of the contract's own messages.
std::string decodeAssignment(const json &value)
{
    try {
        JurisdictionPackProfessionalAssignment::fromJSON(value, f21Now());
    } catch (const DecodingError &e) {
        return e.description();
    } catch (const std::exception &e) {
        return std::string("other ") + e.what();
    }
    return "decoded";
}

// Same flattening for opinions. This decoder is given no present time, so the outcome cannot
// depend on a clock.
std::string decodeOpinion(const json &value)
{
    try {
        JurisdictionPackProfessionalOpinion::fromJSON(value);
    } catch (const DecodingError &e) {
        return e.description();
    } catch (const std::exception &e) {
        return std::string("other ") + e.what();
    }
    return "decoded";
}

// Compared character for character with the description of the DecodingError. The same text is
// expected for a missing or extra top-level key and for an extra key inside action_preconditions.
constexpr const char *keySet = "F21 响应包含缺失或未知字段";
// One message stands for many field rules, so a row expecting it cannot tell which rule refused.
// Each such row therefore makes a single change to a valid record.
constexpr const char *assignmentRule = "F21 assignment 响应不满足最小严格合同";
constexpr const char *opinionRule = "F21 opinion 响应不满足最小严格合同";

struct Mutation
{
    // Printed when the row fails; it plays no part in the comparison.
    const char *fault;
    // Edits a valid record in place, and may replace it whole, as the record_opinion and
    // withdraw_opinion rows do.
    std::function<void(json &)> change;
    std::string expected; // a description, "decoded", or "" for any decoding failure
};

// The fixture supplies an upper-case digest and the lower-case codes "cn" and "sg". Decoding must
// lower the digest and raise both codes, so later comparisons can be made on one spelling.
TEST(JurisdictionPackAssignmentDecoding, ValidAssignmentIsNormalised)
{
    const auto a = JurisdictionPackProfessionalAssignment::fromJSON(f21AssignmentJSON("record_opinion"), f21Now());
    EXPECT_EQ(a.resourceInputSnapshotSHA256, hex64('c'));
    EXPECT_EQ(a.jurisdictionCode, "CN");
    EXPECT_EQ(a.actionPreconditions.kind, Case::recordOpinion);
    // The preconditions carry a jurisdiction code of their own. SG here against CN on the record
    // is accepted, so the two need not match.
    EXPECT_EQ(a.actionPreconditions.jurisdictionCode, "SG");
    EXPECT_EQ(a.actionPreconditions.action(), JurisdictionPackProfessionalAction::recordOpinion);

    json fullWidth = f21AssignmentJSON();
    // Two full-width letters plus 62 ASCII digits make 64 characters but 68 bytes in UTF-8. The
    // value passes, so the length is counted in characters, full-width hex digits are admitted,
    // and lower-casing turns them into full-width small letters rather than ASCII ones.
    fullWidth["subject_snapshot_sha256"] = "ＡＢ" + hex64('a').substr(2);
    EXPECT_EQ(JurisdictionPackProfessionalAssignment::fromJSON(fullWidth, f21Now()).subjectSnapshotSHA256,
              "ａｂ" + hex64('a').substr(2));
}

// Despite the name, some rows expect "decoded": they mark the permitted side of a boundary next to
// the refused one, such as a jurisdiction code of 20 characters against 21.
TEST(JurisdictionPackAssignmentDecoding, EveryFaultFailsTheWholeRecord)
{
    // The expiry rows are measured against 2026-12-13T00:00:00Z: a valid_until equal to that
    // instant is refused, so it must lie strictly later. Whole floats such as 4.0 count as
    // integers while 4.5 does not. A tab is accepted inside a metadata text but not at its end.
    // The single available action must agree with the preconditions, and an empty list goes only
    // with "none".
    const std::vector<Mutation> rows = {
        { "a sixteenth key", [](json &j) { j["extra"] = 1; }, keySet },
        { "preconditions missing", [](json &j) { j.erase("action_preconditions"); }, keySet },
        { "null still counts as present (type error then)", [](json &j) { j["practice_area"] = nullptr; }, "" },
        { "discriminator in capitals", [](json &j) { j["action_preconditions"]["action"] = "CONFLICT_CHECK"; },
          "F21 action discriminator 未知" },
        { "none with an extra key",
          [](json &j) {
              // The action list is emptied as well, so that "none" and the list agree and the
              // extra key is the only fault left.
              j["action_preconditions"] = { { "action", "none" }, { "jurisdiction_code", "CN" } };
              j["available_actions"] = json::array();
          },
          keySet },
        { "offering version 0",
          [](json &j) {
              // The whole record is swapped because the default conflict_check preconditions hold
              // just the action and have no offering version to spoil.
              j = f21AssignmentJSON("record_opinion");
              // Faults inside the preconditions are reported under the name of their action, not
              // with the general assignment message.
              j["action_preconditions"]["expected_offering_version"] = 0;
          },
          "F21 record_opinion 前置条件无效" },
        { "precondition code of one character",
          [](json &j) {
              j = f21AssignmentJSON("record_opinion");
              // A one-character code at the top level gives assignmentRule; the same fault here
              // gives the record_opinion message.
              j["action_preconditions"]["jurisdiction_code"] = "S";
          },
          "F21 record_opinion 前置条件无效" },
        { "opinion id with a line break",
          [](json &j) {
              j = f21AssignmentJSON("withdraw_opinion");
              // The line break sits in the middle of the identifier, so trimming the ends would
              // not remove it.
              j["action_preconditions"]["active_opinion_id"] = "op\n1";
          },
          "F21 withdraw_opinion 前置条件无效" },
        { "opinion version 0",
          [](json &j) {
              j = f21AssignmentJSON("withdraw_opinion");
              // The fixture's version is 2, which decodes elsewhere; zero is outside the range.
              j["action_preconditions"]["expected_opinion_version"] = 0;
          },
          "F21 withdraw_opinion 前置条件无效" },
        { "digest of 63", [](json &j) { j["subject_snapshot_sha256"] = hex64().substr(1); }, assignmentRule },
        { "digest of 65", [](json &j) { j["subject_snapshot_sha256"] = hex64() + "a"; }, assignmentRule },
        { "digest with g", [](json &j) { j["subject_snapshot_sha256"] = hex64().substr(1) + "g"; }, assignmentRule },
        { "digest upper case", [](json &j) { j["subject_snapshot_sha256"] = hex64('F'); }, "decoded" },
        { "jurisdiction of one", [](json &j) { j["jurisdiction_code"] = "c"; }, assignmentRule },
        { "jurisdiction of 21", [](json &j) { j["jurisdiction_code"] = std::string(21, 'c'); }, assignmentRule },
        { "jurisdiction of 20", [](json &j) { j["jurisdiction_code"] = std::string(20, 'c'); }, "decoded" },
        { "jurisdiction with leading space", [](json &j) { j["jurisdiction_code"] = " cn"; }, assignmentRule },
        { "conflict action with none",
          [](json &j) { j["action_preconditions"] = { { "action", "none" } }; }, assignmentRule },
        { "no action with conflict check", [](json &j) { j["available_actions"] = json::array(); }, assignmentRule },
        { "two actions",
          [](json &j) { j["available_actions"] = json::array({ "conflict_check", "conflict_check" }); }, assignmentRule },
        { "action unknown", [](json &j) { j["available_actions"] = json::array({ "approve" }); }, "" },
        { "valid until in the past", [](json &j) { j["valid_until"] = "2026-12-12T23:59:59Z"; }, assignmentRule },
        { "valid until now", [](json &j) { j["valid_until"] = "2026-12-13T00:00:00Z"; }, assignmentRule },
        { "valid until without zone", [](json &j) { j["valid_until"] = "2030-01-01T00:00:00"; }, assignmentRule },
        { "valid until with negative zone", [](json &j) { j["valid_until"] = "2030-01-01T00:00:00-05:00"; }, "decoded" },
        { "valid until with fraction and plus", [](json &j) { j["valid_until"] = "2030-01-01T00:00:00.5+08:00"; },
          "decoded" },
        { "metadata with @", [](json &j) { j["coverage_level"] = "a@b"; }, assignmentRule },
        { "metadata with Secret", [](json &j) { j["practice_area"] = "Top SeCrEt work"; }, assignmentRule },
        { "metadata with a newline", [](json &j) { j["practice_area"] = "数据\n合规"; }, assignmentRule },
        { "metadata with a carriage return", [](json &j) { j["practice_area"] = "数据\r合规"; }, assignmentRule },
        { "metadata with a tab inside", [](json &j) { j["practice_area"] = "数据\t合规"; }, "decoded" },
        { "metadata ending with a tab", [](json &j) { j["practice_area"] = "数据合规\t"; }, assignmentRule },
        { "pack version of 51", [](json &j) { j["pack_version_snapshot"] = std::string(51, 'v'); }, assignmentRule },
        { "resource type", [](json &j) { j["resource_type"] = "contract"; }, assignmentRule },
        { "status outside its set", [](json &j) { j["status"] = "open"; }, assignmentRule },
        { "conflict status outside its set", [](json &j) { j["conflict_status"] = "unknown"; }, assignmentRule },
        { "version 0", [](json &j) { j["version"] = 0; }, assignmentRule },
        { "version as text", [](json &j) { j["version"] = "4"; }, "" },
        { "version written 4.0", [](json &j) { j["version"] = 4.0; }, "decoded" },
        { "version 4.5", [](json &j) { j["version"] = 4.5; }, "" },
        { "precondition versions written 2.0",
          [](json &j) {
              j = f21AssignmentJSON("record_opinion");
              // Both versions are stored as JSON floats. They follow the same rule as the
              // top-level version written 4.0: a float without a fraction is read as an integer.
              j["action_preconditions"]["expected_profile_version"] = 2.0;
              j["action_preconditions"]["expected_offering_version"] = 2.0;
          },
          "decoded" },
    };
    for (const auto &row : rows) {
        // Built anew for each row, so one row's change cannot leak into the next.
        json value = f21AssignmentJSON();
        row.change(value);
        const std::string outcome = decodeAssignment(value);
        // An empty expectation accepts any failure, including the "other " kind, because those
        // rows do not fix which exception reports a wrong type or an unknown action.
        if (row.expected.empty())
            EXPECT_NE(outcome, "decoded") << row.fault;
        else
            EXPECT_EQ(outcome, row.expected) << row.fault;
    }
}

// The untouched fixture is decoded first. If it failed, the refusals in the table would prove
// nothing about the changes they make.
TEST(JurisdictionPackOpinionDecoding, EveryFaultFailsTheWholeRecord)
{
    const auto o = JurisdictionPackProfessionalOpinion::fromJSON(f21OpinionJSON());
    EXPECT_EQ(o.opinionSnapshotSHA256, hex64('e'));
    // The fixture sends null for this key and for withdrawn_at. Null becomes an empty optional,
    // but leaving the key out is a key-set fault, as the first two rows show.
    EXPECT_EQ(o.conditionsSnapshotSHA256, std::nullopt);
    EXPECT_EQ(o.withdrawnAt, std::nullopt);
    EXPECT_EQ(o.jurisdictionCode, "SG");

    // Both claim flags must be the boolean false: true breaks the opinion rule and the text
    // "false" fails as well. A valid_until in the past decodes, while the timestamps must still be
    // well formed. An unknown decision has its own message.
    const std::vector<Mutation> rows = {
        { "withdrawn_at missing", [](json &j) { j.erase("withdrawn_at"); }, keySet },
        { "conditions key missing", [](json &j) { j.erase("conditions_snapshot_sha256"); }, keySet },
        { "conditions upper case", [](json &j) { j["conditions_snapshot_sha256"] = hex64('A'); }, "decoded" },
        { "conditions of 63", [](json &j) { j["conditions_snapshot_sha256"] = hex64().substr(1); }, opinionRule },
        { "government submission claimed", [](json &j) { j["government_submission_performed"] = true; }, opinionRule },
        { "legal clearance claimed", [](json &j) { j["legal_clearance_granted"] = true; }, opinionRule },
        { "claim flag as text", [](json &j) { j["legal_clearance_granted"] = "false"; }, "" },
        { "status pending", [](json &j) { j["status"] = "pending"; }, opinionRule },
        { "issued_at without T", [](json &j) { j["issued_at"] = "2030-01-01"; }, opinionRule },
        { "withdrawn_at not a timestamp", [](json &j) { j["withdrawn_at"] = "yesterday!"; }, opinionRule },
        { "past valid_until is fine", [](json &j) { j["valid_until"] = "2001-01-01T00:00:00Z"; }, "decoded" },
        { "decision unknown", [](json &j) { j["decision"] = "approved"; }, "F21 opinion decision 未知" },
        { "decision checked after the rules",
          [](json &j) {
              // Two faults at once pin the order of checks. The unknown decision alone gives the
              // decision message; with a bad status beside it the general rule message wins, so
              // the field rules run before the decision is interpreted.
              j["decision"] = "approved";
              j["status"] = "pending";
          },
          opinionRule },
        { "resource type", [](json &j) { j["resource_type"] = "pack"; }, opinionRule },
        { "id with @", [](json &j) { j["id"] = "op@1"; }, opinionRule },
    };
    for (const auto &row : rows) {
        json value = f21OpinionJSON();
        row.change(value);
        const std::string outcome = decodeOpinion(value);
        if (row.expected.empty())
            EXPECT_NE(outcome, "decoded") << row.fault;
        else
            EXPECT_EQ(outcome, row.expected) << row.fault;
    }
}

TEST(JurisdictionPackScreening, TimestampsURLsAndSensitiveWords)
{
    // A zone is required, either Z or a signed offset, and a fraction of a second is allowed.
    for (const char *safe : { "2030-01-01T00:00:00Z", "2030-01-01T00:00:00.5+08:00", "2030-01-01T00:00:00-05:00" })
        EXPECT_TRUE(Strict::isSafeTimestamp(safe)) << safe;
    // The last entry starts with a complete timestamp, so the check must cover the whole text and
    // not just a prefix.
    for (const char *unsafe : { "2030-01-01T00:00:00", "2030-01-01", "2030-01-01T00:00:00Z-secret" })
        EXPECT_FALSE(Strict::isSafeTimestamp(unsafe)) << unsafe;

    // The scheme is matched without regard to case, and a query is allowed.
    EXPECT_TRUE(Strict::isSafeHTTPSURL("HTTPS://law.example.cn/rule?v=1"));
    EXPECT_FALSE(Strict::isSafeHTTPSURL("http://law.example.cn/rule"));
    EXPECT_FALSE(Strict::isSafeHTTPSURL("https://user@law.example.cn/rule"));
    // Three slashes leave the host empty.
    EXPECT_FALSE(Strict::isSafeHTTPSURL("https:///rule"));
    // The part before the run of letters is 23 characters long, so the URL has 23 + 1978 = 2001
    // characters. It is otherwise well formed, which leaves its length as the fault.
    EXPECT_FALSE(Strict::isSafeHTTPSURL("https://law.example.cn/" + std::string(1978, 'a')));
    // The sensitive-word screen applies to URLs too, so an otherwise acceptable path is refused
    // for the word it contains.
    EXPECT_FALSE(Strict::isSafeHTTPSURL("https://law.example.cn/private_key"));

    // Matching ignores case, and a bare @ is enough to trigger it.
    for (const char *word : { "a@b", "PassWord", "passwd", "SECRET", "access_token", "Private_Key", "credentials" })
        EXPECT_TRUE(Strict::containsSensitiveText(word)) << word;
    // The space breaks the word, and the screen does not join the parts.
    EXPECT_FALSE(Strict::containsSensitiveText("pass word"));
}

TEST(JurisdictionPackFailurePolicy, FollowsTheNativePolicy)
{
    using D = JurisdictionPackFailureDisposition;
    // The generic parameter keeps each error's concrete type, so the exception pointer holds the
    // full object and the policy can tell the classes apart when it rethrows or inspects it.
    const auto of = [](auto error) { return JurisdictionPackFailurePolicy::disposition(std::make_exception_ptr(error)); };
    EXPECT_EQ(of(FirmProfessionalHTTPError(409, "c", "m", std::nullopt)), D::refreshResource);
    EXPECT_EQ(of(FirmProfessionalHTTPError(401, "c", "m", std::nullopt)), D::clearSession);
    EXPECT_EQ(of(FirmProfessionalHTTPError(403, "c", "m", std::nullopt)), D::clearAuthorization);
    EXPECT_EQ(of(FirmProfessionalHTTPError(428, "c", "m", std::nullopt)), D::requireStepUp);
    // A 409 leads to the same disposition whether it arrives as this error class or as
    // FirmProfessionalHTTPError.
    EXPECT_EQ(of(FirmAPIError::httpStatus(409, "")), D::refreshResource);
    EXPECT_EQ(of(JurisdictionPackProfessionalError(JurisdictionPackProfessionalError::Kind::stateDrift)), D::clearContext);

    EXPECT_EQ(JurisdictionPackProfessionalError::invalidMetadata("分派 ID").message(), "分派 ID 不是允许的受控元数据。");
    // Equality covers the label as well as the kind: the same kind with labels "a" and "b"
    // compares unequal.
    EXPECT_EQ(JurisdictionPackProfessionalError::invalidMetadata("a"), JurisdictionPackProfessionalError::invalidMetadata("a"));
    EXPECT_FALSE(JurisdictionPackProfessionalError::invalidMetadata("a")
                 == JurisdictionPackProfessionalError::invalidMetadata("b"));
}

JurisdictionPackSourceReference goodSource()
{
    return { "CN-PIPL", "2021", "https://law.example.cn/pipl" };
}

// The digest is upper case and both optional fields are absent, so each draft that passes with it
// also shows that validation accepts this minimal form.
JurisdictionPackEvidenceDraft goodEvidence()
{
    return { hex64('B'), std::nullopt, std::nullopt };
}

std::string validation(const std::function<void()> &validate)
{
    return f21Outcome(validate);
}

TEST(JurisdictionPackDrafts, ConflictDraftNamesTheFirstBadInput)
{
    // Builds a draft in which only the reference, the rules and the number of evidence copies
    // vary. An invalid result can then be traced to the argument that was changed.
    const auto conflict = [](std::string reference, std::vector<JurisdictionPackSourceReference> rules,
                             std::size_t evidence = 1) {
        const JurisdictionPackConflictDraft draft { JurisdictionPackConflictDecision::cleared, std::move(reference),
                                                    std::move(rules),
                                                    std::vector<JurisdictionPackEvidenceDraft>(evidence, goodEvidence()) };
        return validation([&] { draft.validate(); });
    };
    EXPECT_EQ(conflict("CC-1", { goodSource() }), "ok");
    // Two characters are too few, while the four of "CC-1" pass. The upper end lies between 200
    // and 201, and a trailing space is refused rather than trimmed.
    EXPECT_EQ(conflict("CC", { goodSource() }), "f21 invalidMetadata 冲突检查引用");
    EXPECT_EQ(conflict("CC-1 ", { goodSource() }), "f21 invalidMetadata 冲突检查引用");
    EXPECT_EQ(conflict("C@C-1", { goodSource() }), "f21 invalidMetadata 冲突检查引用");
    EXPECT_EQ(conflict(std::string(200, 'r'), { goodSource() }), "ok");
    EXPECT_EQ(conflict(std::string(201, 'r'), { goodSource() }), "f21 invalidMetadata 冲突检查引用");
    // Rules and evidence share one label. Each collection must hold 1 to 100 entries, and the
    // calls below test 0, 100 and 101.
    EXPECT_EQ(conflict("CC-1", {}), "f21 invalidMetadata 冲突规则或证据集合");
    EXPECT_EQ(conflict("CC-1", { goodSource() }, 0), "f21 invalidMetadata 冲突规则或证据集合");
    EXPECT_EQ(conflict("CC-1", { goodSource() }, 101), "f21 invalidMetadata 冲突规则或证据集合");
    EXPECT_EQ(conflict("CC-1", std::vector(100, goodSource()), 100), "ok");
    EXPECT_EQ(conflict("CC-1", std::vector(101, goodSource())), "f21 invalidMetadata 冲突规则或证据集合");

    const JurisdictionPackSourceReference badID { "C", "1", "https://law.example.cn" };
    const JurisdictionPackSourceReference badVersion { "CN-PIPL", "PassWord-1", "https://law.example.cn" };
    const JurisdictionPackSourceReference badURL { "CN-PIPL", "1", "http://law.example.cn" };
    EXPECT_EQ(conflict("CC-1", { badID }), "f21 invalidMetadata 法源 ID");
    // A version of one character passes although an ID of one character does not, and the URL
    // needs no path.
    EXPECT_EQ(conflict("CC-1", { { "CN-PIPL", "1", "https://law.example.cn" } }), "ok");
    EXPECT_EQ(conflict("CC-1", { badVersion }), "f21 invalidMetadata 法源版本");
    EXPECT_EQ(conflict("CC-1", { { "CN-PIPL", "1", "https://u@law.example.cn" } }), "f21 invalidMetadata 法源 URL");
    // Sources are checked one after another. The second has a bad URL and the third a bad ID; the
    // URL is reported, so checking all IDs before all URLs would change the result.
    EXPECT_EQ(conflict("CC-1", { goodSource(), badURL, badID }), "f21 invalidMetadata 法源 URL");
}

TEST(JurisdictionPackDrafts, OpinionDraftAndEvidence)
{
    JurisdictionPackOpinionDraft draft { JurisdictionPackOpinionDecision::returned, hex64('A'), std::nullopt,
                                         { goodSource() }, { goodEvidence() }, "2000-01-01T00:00:00Z" };
    EXPECT_EQ(validation([&] { draft.validate(); }), "ok") << "a past validity passes here";
    draft.opinionSnapshotSHA256 = hex64().substr(1);
    EXPECT_EQ(validation([&] { draft.validate(); }), "f21 invalidMetadata 意见 SHA-256");
    // Each fault is repaired before the next is introduced, so every label is tied to one bad
    // field.
    draft.opinionSnapshotSHA256 = hex64();
    draft.conditionsSnapshotSHA256 = "x";
    EXPECT_EQ(validation([&] { draft.validate(); }), "f21 invalidMetadata 条件 SHA-256");
    draft.conditionsSnapshotSHA256.reset();
    draft.validUntil = "2030-01-01";
    // A malformed expiry shares its label with the source and evidence collections, so the label
    // alone does not identify the field.
    EXPECT_EQ(validation([&] { draft.validate(); }), "f21 invalidMetadata 意见来源、证据或有效期");

    // Building references both validates the drafts and lowers their digests.
    const auto made = makeJurisdictionPackEvidenceReferences(
        { { hex64('B'), std::nullopt, std::nullopt }, { hex64('c'), "EV-1", "https://evidence.example.cn/1" } });
    // Stops the test here on a wrong size, since the following lines index both elements.
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[0].sha256, hex64('b'));
    // Absent optional fields are left out of the JSON altogether, not written as null.
    EXPECT_EQ(made[0].toJSON().dump(), R"({"sha256":")" + hex64('b') + R"("})");
    EXPECT_EQ(made[1].evidenceID, "EV-1");
    EXPECT_EQ(f21Outcome([] { makeJurisdictionPackEvidenceReferences({ { hex64().substr(2), {}, {} } }); }),
              "f21 invalidMetadata 证据 SHA-256");
    EXPECT_EQ(f21Outcome([] { makeJurisdictionPackEvidenceReferences({ { hex64(), "E", {} } }); }),
              "f21 invalidMetadata 证据 ID");
    EXPECT_EQ(f21Outcome([] { makeJurisdictionPackEvidenceReferences({ { hex64(), {}, "ftp://x.cn" } }); }),
              "f21 invalidMetadata 证据 URL");
}

TEST(JurisdictionPackDrafts, PathSegmentKeepsIdentifiersInTheirSegment)
{
    // Outer spaces are trimmed first, then the slash is escaped. Left raw, it would split the
    // identifier into two path segments.
    EXPECT_EQ(f21EncodedPathComponent("  op/7 "), "op%2F7");
    EXPECT_EQ(f21EncodedPathComponent("a?b#c%d;e"), "a%3Fb%23c%25d%3Be");
    // Non-ASCII text is escaped byte by byte from its UTF-8 form: two characters of three bytes
    // each give six escapes with upper-case hex digits.
    EXPECT_EQ(f21EncodedPathComponent("辖区"), "%E8%BE%96%E5%8C%BA");
    EXPECT_EQ(f21EncodedPathComponent("a-b_c.d~e"), "a-b_c.d~e");
}

} // namespace
} // namespace varnel::test
