/*
 * Tests how a professional assignment is decoded and how a draft for it becomes a request. The
 * first part changes a valid assignment one way per row and compares the text of the failure. The
 * second part builds evidence and source references, places them in drafts and passes these with a
 * decoded assignment to the encoder or to prepareProfessionalAction. Versions, the snapshot digest
 * and the opinion target come from the assignment, while the decision and references come from the
 * draft.
 */
#include "Professional/BaseProfessionalAssignment.h"
#include "Professional/ProfessionalActionDrafts.h"
#include "Professional/ProfessionalTaskBox.h"

#include "ProfessionalFixtures.h"

#include <gtest/gtest.h>

namespace varnel::test {
namespace {

// The three messages tell apart the key check, the general rules and the opinion target check.
// Comparing the text shows which check refused a row, not only that one did.
constexpr const char *keysText = "响应包含缺失或未知字段";
constexpr const char *ruleText = "F05-F15 discovery 不满足服务端最小严格合同";
constexpr const char *targetText = "专业意见目标必须由服务端同时签发 ID/version";

std::string decode(const json &item)
{
    return decodingDescription([&] { BaseProfessionalAssignment::fromJSON(item); });
}

struct AssignmentRow
{
    const char *label;
    std::function<void(json &)> change;
    // Either "decoded", the exact failure text, or "other" for a failure whose wording is left
    // open.
    std::string expected;
};

TEST(AssignmentContract, OneChangeTable)
{
    // The return type must be written out. Without it the lambda would return a copy, and the rows
    // would change that copy instead of the document.
    const auto pre = [](json &a) -> json & { return a["action_preconditions"]; };
    // The opinion target is checked before the rules for the action. An active opinion without a
    // version gives the target text, though the same row also breaks the action rule. With id and
    // version both present, the action rule decides. An active opinion needs both parts, and an
    // inactive one may carry either part but not both. A version that is present must be above
    // zero, even for an inactive opinion.
    const std::vector<AssignmentRow> rows = {
        { "valid", [](json &) { }, "decoded" },
        { "extra key", [](json &a) { a["extra"] = 1; }, keysText },
        { "missing valid_until", [](json &a) { a.erase("valid_until"); }, keysText },
        { "missing active_opinion_id", [&](json &a) { pre(a).erase("active_opinion_id"); }, keysText },
        { "no action, every flag false", [](json &a) { a = assignmentJSON(""); }, "decoded" },
        { "record_opinion, identity not current", [&](json &a) { pre(a)["identity_current"] = false; }, ruleText },
        { "conflict_check without qualification", [](json &a) { a = assignmentJSON("conflict_check");
              // The whole document is replaced first so that its other flags fit a conflict check.
              // Only the qualification flag is then out of line, and it is tolerated for this
              // action.
              a["action_preconditions"]["qualification_current"] = false; }, "decoded" },
        { "conflict_check, conflict ready", [](json &a) { a = assignmentJSON("conflict_check");
              // A conflict check contradicts a conflict that is already marked ready, so the
              // server may not offer the two together.
              a["action_preconditions"]["conflict_ready"] = true; }, ruleText },
        { "record_opinion, manager separated", [&](json &a) { pre(a)["manager_separated"] = true; }, ruleText },
        { "withdraw_opinion valid", [](json &a) { a = assignmentJSON("withdraw_opinion"); }, "decoded" },
        { "withdraw_opinion, opinion inactive with id only", [](json &a) { a = assignmentJSON("withdraw_opinion");
              // The id that remains is allowed for an inactive opinion, so the target check
              // passes. The refusal comes from the rule that a withdrawal needs an active opinion.
              a["action_preconditions"]["opinion_active"] = false; a["action_preconditions"]["expected_opinion_version"] = nullptr; }, ruleText },
        { "record_opinion, opinion active", [&](json &a) { pre(a)["opinion_active"] = true;
              // Id and version are both set to satisfy the target check. What is left to refuse is
              // the recording of an opinion while one is active.
              pre(a)["active_opinion_id"] = opinionID; pre(a)["expected_opinion_version"] = 2; }, ruleText },
        { "two equal actions", [](json &a) { a["available_actions"] = { "record_opinion", "record_opinion" }; }, ruleText },
        { "two actions", [](json &a) { a["available_actions"] = { "record_opinion", "conflict_check" }; }, ruleText },
        { "unknown action", [](json &a) { a["available_actions"] = { "approve" }; }, "未知专业动作" },
        { "active without version", [&](json &a) { pre(a)["opinion_active"] = true; pre(a)["active_opinion_id"] = opinionID; }, targetText },
        { "inactive with id and version", [&](json &a) { pre(a)["active_opinion_id"] = opinionID; pre(a)["expected_opinion_version"] = 3; }, targetText },
        { "inactive with version only", [&](json &a) { pre(a)["expected_opinion_version"] = 3; }, "decoded" },
        { "inactive with id only", [&](json &a) { pre(a)["active_opinion_id"] = opinionID; }, "decoded" },
        { "active, id not a UUID", [](json &a) { a = assignmentJSON("withdraw_opinion");
              // The id is present but not a UUID, so having a value is not enough for the target.
              a["action_preconditions"]["active_opinion_id"] = "op-1"; }, targetText },
        { "version 0", [&](json &a) { pre(a)["expected_opinion_version"] = 0; }, targetText },
        { "active with no id", [&](json &a) { pre(a)["opinion_active"] = true; pre(a)["expected_opinion_version"] = 3; }, targetText },
        { "digest upper case", [](json &a) { a["resource_input_snapshot_sha256"] = digest('C'); }, ruleText },
        { "digest 63", [](json &a) { a["resource_input_snapshot_sha256"] = digest('c').substr(1); }, ruleText },
        { "digest with g", [](json &a) { a["resource_input_snapshot_sha256"] = digest('c').substr(1) + "g"; }, ruleText },
        { "digest fullwidth lower", [](json &a) { std::string d; for (int i = 0; i < 64; ++i) d += "ｃ";
              // Makes 64 characters of three bytes each. They are accepted, so the check counts
              // characters and takes full-width hex digits, while the next row shows that the
              // lower-case rule reaches them too.
              a["resource_input_snapshot_sha256"] = d; }, "decoded" },
        { "digest fullwidth upper", [](json &a) { std::string d; for (int i = 0; i < 64; ++i) d += "Ｃ";
              a["resource_input_snapshot_sha256"] = d; }, ruleText },
        { "valid_until in the past", [](json &a) { a["valid_until"] = "2020-01-01T00:00:00Z"; }, ruleText },
        { "valid_until with fraction", [](json &a) { a["valid_until"] = "2030-01-01T00:00:00.123Z"; }, "decoded" },
        { "status Active", [](json &a) { a["status"] = "Active"; }, ruleText },
        { "conflict_status blocked", [](json &a) { a["conflict_status"] = "blocked"; }, ruleText },
        { "version 0", [](json &a) { a["version"] = 0; }, ruleText },
        { "resource id not UUID", [](json &a) { a["resource_id"] = "res-1"; }, ruleText },
        { "unknown resource type", [](json &a) { a["resource_type"] = "patent"; }, "未知资源类型" },
        { "version as text", [](json &a) { a["version"] = "4"; }, "other" },
        { "versions written 4.0", [&](json &a) { a["version"] = 4.0; a["resource_version"] = 2.0;
              // A JSON number with a fraction part of zero is read as an integer. 4.5 and the text
              // "4" are refused in the rows around this one.
              pre(a)["expected_opinion_version"] = 3.0; }, "decoded" },
        { "version 4.5", [](json &a) { a["version"] = 4.5; }, "other" },
        { "null status", [](json &a) { a["status"] = nullptr; }, "other" },
    };
    for (const auto &row : rows) {
        json item = assignmentJSON();
        row.change(item);
        const std::string outcome = decode(item);
        // These rows need only a failure, so the wording of a type error can change without
        // breaking the table.
        if (row.expected == "other")
            EXPECT_NE(outcome, "decoded") << row.label;
        else
            EXPECT_EQ(outcome, row.expected) << row.label;
    }
}

TEST(AssignmentContract, KeepsIdentifiersAsReceived)
{
    json item = assignmentJSON("withdraw_opinion", "investment_transaction");
    const std::string upper = "0B7A3C1E-5D2F-4A6B-8C9D-1E2F3A4B5C6D";
    item["id"] = upper;
    const auto a = BaseProfessionalAssignment::fromJSON(item);
    // The id comes back in upper case, so decoding checks its form without normalising it.
    EXPECT_EQ(a.id, upper);
    EXPECT_EQ(a.resourceType, BaseProfessionalResourceType::investmentTransaction);
    EXPECT_EQ(a.availableActions, std::vector { BaseProfessionalAction::withdrawOpinion });
    EXPECT_EQ(a.actionPreconditions.activeOpinionID, std::optional<std::string>(opinionID));
    // Version 3 and opinionID come from the withdraw_opinion fixture. The body and path
    // expectations for a withdrawal further down depend on the same two values.
    EXPECT_EQ(a.actionPreconditions.expectedOpinionVersion, std::optional<std::int64_t>(3));
}

TEST(AssignmentContract, RequireActionNeedsExactlyTheIssuedAction)
{
    const auto a = BaseProfessionalAssignment::fromJSON(assignmentJSON("record_opinion"));
    EXPECT_NO_THROW(a.requireAction(BaseProfessionalAction::recordOpinion));
    EXPECT_EQ(clientErrorKind([&] { a.requireAction(BaseProfessionalAction::conflictCheck); }),
              BaseProfessionalClientError::Kind::actionUnavailable);
    // An assignment that offers no action is still a valid document. The refusal comes only when
    // an action is requested.
    const auto none = BaseProfessionalAssignment::fromJSON(assignmentJSON(""));
    EXPECT_EQ(clientErrorKind([&] { none.requireAction(BaseProfessionalAction::recordOpinion); }),
              BaseProfessionalClientError::Kind::actionUnavailable);
}

// Drafts and bodies.

Instant now()
{
    // This is the real clock, so the drafts use dates far from today: 2099 for a valid expiry and
    // 2020 for a past one.
    return systemNow();
}

// Leaves out the id and the URL, so the encoded reference holds only sha256. The view in the
// default argument points into a temporary string, which lives until the end of the full
// expression that makes the call.
ProfessionalEvidenceReference evidence(std::string_view sha = digest('a'))
{
    return ProfessionalEvidenceReference(std::nullopt, sha, std::nullopt);
}

ProfessionalSourceReference source()
{
    return ProfessionalSourceReference("PRC-DSL", "2021-09", std::nullopt);
}

// The action and resource type shape the assignment, not the draft. A caller can therefore pair a
// draft with an assignment it doesn't belong to and see how the encoder reacts.
std::string bodyFor(const std::string &action, const std::string &type, const BaseProfessionalActionDraft &draft)
{
    return encodeProfessionalActionBody(BaseProfessionalAssignment::fromJSON(assignmentJSON(action, type)), draft, now());
}

TEST(ActionDrafts, ReferencesCheckAndLowerCase)
{
    // An upper-case digest is lowered here, whereas the assignment decoder refuses one in its
    // snapshot field. Lowering also covers full-width letters, as the comparison below shows.
    EXPECT_EQ(evidence(digest('A')).sha256(), digest('a'));
    std::string fullwidth;
    for (int i = 0; i < 64; ++i)
        fullwidth += "Ａ";
    std::string fullwidthLower;
    for (int i = 0; i < 64; ++i)
        fullwidthLower += "ａ";
    EXPECT_EQ(evidence(fullwidth).sha256(), fullwidthLower);
    // True only for the invalidDraft kind, so a refusal for another reason does not count.
    const auto invalid = [](const std::function<void()> &make) {
        return clientErrorKind(make) == BaseProfessionalClientError::Kind::invalidDraft;
    };
    EXPECT_TRUE(invalid([] { evidence(digest('a').substr(1)); }));
    EXPECT_TRUE(invalid([] { evidence(digest('a').substr(1) + "g"); }));
    // A blank id is refused although a missing one is fine, so callers must pass nullopt and not
    // an empty-looking text.
    EXPECT_TRUE(invalid([] { ProfessionalEvidenceReference(std::string("   "), digest('a'), std::nullopt); }));
    EXPECT_NO_THROW(ProfessionalEvidenceReference(std::string(160, 'e'), digest('a'), std::nullopt));
    EXPECT_TRUE(invalid([] { ProfessionalEvidenceReference(std::string(161, 'e'), digest('a'), std::nullopt); }));
    // The reference keeps the outer spaces of the id. They are neither an error nor removed at
    // this stage.
    EXPECT_EQ(ProfessionalEvidenceReference(std::string(" ev-1 "), digest('a'), std::nullopt).evidenceID(), " ev-1 ");
    EXPECT_NO_THROW(ProfessionalSourceReference("\tPRC-DSL\t", "v", std::nullopt));
    // The scheme is compared without regard to case.
    EXPECT_NO_THROW(ProfessionalSourceReference("s", "v", std::string("HTTPS://law.example/a")));
    // The four URLs fail for different reasons: a scheme other than https, user information before
    // the host, no host at all, and length. The last one has 20 + 1990 = 2010 characters.
    for (const std::string &url : std::vector<std::string> { "http://law.example/a", "https://user@law.example/a", "https:///a",
                                   "https://law.example/" + std::string(1990, 'a') })
        EXPECT_TRUE(invalid([&] { ProfessionalSourceReference("s", "v", url); })) << url;
}

TEST(ActionDrafts, BodiesByteForByte)
{
    // This is the snapshot digest of the fixture assignment. The bodies repeat it although no
    // draft supplies it.
    const std::string c = digest('c');
    // Here expected_version is the version of the assignment, 4. In the contract review below, 4
    // moves to expected_assignment_version and expected_version is 7. The conflict reference loses
    // its outer spaces and the digest of 'A' is written in lower case.
    EXPECT_EQ(bodyFor("conflict_check", "screening",
                      ProfessionalConflictDraft { ProfessionalConflictDecision::blocked, "  CR-1  ",
                                                  { ProfessionalEvidenceReference(std::string("ev-1"), digest('A'),
                                                                                  std::string("https://e.example/1")) },
                                                  { ProfessionalSourceReference("PRC-DSL", "2021-09",
                                                                                std::string("https://s.example/1")) } }),
              R"({"expected_version":4,"decision":"blocked","conflict_reference":"CR-1","evidence_refs":[{"evidence_id":"ev-1","sha256":")"
                  + digest('a') + R"(","source_url":"https://e.example/1"}],"resource_input_snapshot_sha256":")" + c
                  + R"(","rule_references":[{"source_id":"PRC-DSL","rule_version":"2021-09","source_url":"https://s.example/1"}]})");
    // The evidence has neither id nor URL, and the encoder leaves those keys out instead of
    // writing null. The decision reason is trimmed.
    EXPECT_EQ(bodyFor("contract_review", "contract",
                      ProfessionalContractReviewDraft { ProfessionalContractDecision::rejected, { evidence() }, " 条款冲突 " }),
              std::string(R"({"assignment_id":")") + assignmentID + R"(","expected_assignment_version":4,"expected_version":7,"resource_input_snapshot_sha256":")"
                  + c + R"(","decision":"rejected","evidence_refs":[{"sha256":")" + digest('a')
                  + R"("}],"decision_reason":"条款冲突"})");
    // The snapshot digest goes out under the name screening_input_snapshot_sha256 in this body, in
    // a different position from the other actions. The list version is trimmed.
    EXPECT_EQ(bodyFor("screening_release", "screening",
                      ProfessionalScreeningReleaseDraft { { evidence() }, " L-2026 ", "误报已核实" }),
              std::string(R"({"assignment_id":")") + assignmentID + R"(","expected_assignment_version":4,"expected_version":7,"evidence_refs":[{"sha256":")"
                  + digest('a') + R"("}],"list_version":"L-2026","screening_input_snapshot_sha256":")" + c
                  + R"(","decision_reason":"误报已核实"})");
    // Both digests given by the draft are lowered, and valid_until is passed on as written. The
    // reference lists have their own key names here, source_references and evidence_references.
    EXPECT_EQ(bodyFor("record_opinion", "tax_exposure",
                      ProfessionalOpinionDraft { ProfessionalOpinionDecision::approveWithConditions, digest('B'),
                                                 digest('D'), { source() }, { evidence() }, "2099-05-01T10:00:00Z" }),
              R"({"expected_assignment_version":4,"resource_input_snapshot_sha256":")" + c
                  + R"(","decision":"approve_with_conditions","opinion_snapshot_sha256":")" + digest('b')
                  + R"(","conditions_snapshot_sha256":")" + digest('d')
                  + R"(","source_references":[{"source_id":"PRC-DSL","rule_version":"2021-09"}],"evidence_references":[{"sha256":")"
                  + digest('a') + R"("}],"valid_until":"2099-05-01T10:00:00Z"})");
    // Without conditions the key has to be missing altogether. The expiry also shows that a
    // fraction and an offset are accepted in a draft.
    EXPECT_EQ(bodyFor("record_opinion", "tax_exposure",
                      ProfessionalOpinionDraft { ProfessionalOpinionDecision::returned, digest('b'), std::nullopt,
                                                 { source() }, { evidence() }, "2099-05-01T10:00:00.5+08:00" })
                  .find("conditions_snapshot_sha256"),
              std::string::npos);
    // The body carries the version of the opinion but not its id, which travels in the path.
    EXPECT_EQ(bodyFor("withdraw_opinion", "contract", ProfessionalOpinionWithdrawDraft { digest('E') }),
              R"({"expected_opinion_version":3,"expected_assignment_version":4,"withdrawal_reason_sha256":")" + digest('e') + R"("})");
}

TEST(ActionDrafts, DraftRulesFailClosed)
{
    // Repeats one reference, so the valid row with 100 pieces of evidence also shows that
    // duplicates are accepted.
    const auto refs = [](std::size_t count) { return std::vector<ProfessionalEvidenceReference>(count, evidence()); };
    const auto sources = [](std::size_t count) { return std::vector<ProfessionalSourceReference>(count, source()); };
    // The decision is fixed, which leaves the length of the reference and the two counts as the
    // only reasons for a refusal.
    const auto conflict = [&](std::string reference, std::size_t evidenceCount, std::size_t ruleCount) {
        return ProfessionalConflictDraft { ProfessionalConflictDecision::cleared, std::move(reference), refs(evidenceCount),
                                           sources(ruleCount) };
    };
    const auto opinion = [&](ProfessionalOpinionDecision decision, std::optional<std::string> conditions,
                             std::string validUntil) {
        return ProfessionalOpinionDraft { decision, digest('b'), std::move(conditions), { source() }, { evidence() },
                                          std::move(validUntil) };
    };
    struct Row
    {
        const char *label;
        std::string action;
        std::string type;
        BaseProfessionalActionDraft draft;
        bool valid;
    };
    // The reference is measured after trimming, so "  abc  " passes as 3 characters while "ab"
    // fails. Evidence may number from 1 to 100, and 101 rules are too many. Conditions depend on
    // the decision: approveWithConditions requires their digest and returned forbids it. The rows
    // with a mismatched resource type use an otherwise complete draft, so the type alone causes
    // the refusal.
    const std::vector<Row> rows = {
        { "reference of 2", "conflict_check", "contract", conflict("ab", 1, 1), false },
        { "reference of 3 with spaces", "conflict_check", "contract", conflict("  abc  ", 1, 1), true },
        { "0 evidence", "conflict_check", "contract", conflict("abc", 0, 1), false },
        { "100 evidence", "conflict_check", "contract", conflict("abc", 100, 100), true },
        { "101 evidence", "conflict_check", "contract", conflict("abc", 101, 1), false },
        { "101 rules", "conflict_check", "contract", conflict("abc", 1, 101), false },
        { "contract review on screening", "contract_review", "screening",
          ProfessionalContractReviewDraft { ProfessionalContractDecision::approved, refs(1), "理由充分" }, false },
        { "screening release on contract", "screening_release", "contract",
          ProfessionalScreeningReleaseDraft { refs(1), "L1", "理由充分" }, false },
        { "conditions missing", "record_opinion", "ip_asset",
          opinion(ProfessionalOpinionDecision::approveWithConditions, std::nullopt, "2099-01-01T00:00:00Z"), false },
        { "returned with conditions", "record_opinion", "ip_asset",
          opinion(ProfessionalOpinionDecision::returned, digest('d'), "2099-01-01T00:00:00Z"), false },
        { "returned without conditions", "record_opinion", "ip_asset",
          opinion(ProfessionalOpinionDecision::returned, std::nullopt, "2099-01-01T00:00:00Z"), true },
        { "valid_until past", "record_opinion", "ip_asset",
          opinion(ProfessionalOpinionDecision::returned, std::nullopt, "2020-01-01T00:00:00Z"), false },
    };
    for (const auto &row : rows) {
        // The drafts in the table were built without an error. Their rules are applied during
        // encoding, which therefore has to run inside the lambda where the exception can be
        // observed.
        const auto call = [&] { bodyFor(row.action, row.type, row.draft); };
        if (row.valid)
            EXPECT_NO_THROW(call()) << row.label;
        else
            EXPECT_EQ(clientErrorKind(call), BaseProfessionalClientError::Kind::invalidDraft) << row.label;
    }
    // A withdrawal needs the issued opinion target.
    json noVersion = assignmentJSON("withdraw_opinion");
    // All three changes are needed for the document to decode. An inactive opinion may keep its id
    // only if the version is gone, and a withdrawal may not be offered for it, so the list of
    // actions is emptied.
    noVersion["action_preconditions"]["opinion_active"] = false;
    noVersion["action_preconditions"]["expected_opinion_version"] = nullptr;
    noVersion["available_actions"] = json::array();
    const auto assignment = BaseProfessionalAssignment::fromJSON(noVersion);
    EXPECT_EQ(clientErrorKind([&] {
                  // The encoder does not ask whether the action was issued. It fails on the
                  // missing target, hence invalidDraft and not actionUnavailable.
                  encodeProfessionalActionBody(assignment, ProfessionalOpinionWithdrawDraft { digest('e') }, now());
              }),
              BaseProfessionalClientError::Kind::invalidDraft);
}

TEST(ActionDrafts, PreparationChecksTheActionBeforeTheDraft)
{
    // Decoding accepts a contract review on a screening resource. The mismatch comes to light only
    // when a draft is prepared.
    const auto screening = BaseProfessionalAssignment::fromJSON(assignmentJSON("contract_review", "screening"));
    // The issued action matches, so the resource-type binding decides: invalidDraft, not actionUnavailable.
    EXPECT_EQ(clientErrorKind([&] {
                  prepareProfessionalAction(screening, ProfessionalContractReviewDraft { ProfessionalContractDecision::approved,
                                                                                         { evidence() }, "理由充分" },
                                            nativeSession(), now());
              }),
              BaseProfessionalClientError::Kind::invalidDraft);
    EXPECT_EQ(clientErrorKind([&] {
                  // The draft asks for a withdrawal while the assignment offers a contract review.
                  // The action is compared first, so the missing opinion target never comes into
                  // play.
                  prepareProfessionalAction(screening, ProfessionalOpinionWithdrawDraft { digest('e') }, nativeSession(), now());
              }),
              BaseProfessionalClientError::Kind::actionUnavailable);
    const auto withdraw = BaseProfessionalAssignment::fromJSON(assignmentJSON("withdraw_opinion"));
    const auto prepared = prepareProfessionalAction(withdraw, ProfessionalOpinionWithdrawDraft { digest('e') }, nativeSession(), now());
    EXPECT_EQ(prepared.method, "PATCH");
    // The opinion id issued by the server becomes part of the path and is repeated in the scope,
    // so the request and its scope name the same opinion.
    EXPECT_EQ(prepared.path, std::string("/company/global-legal/professional/opinions/") + opinionID + "/withdraw");
    EXPECT_EQ(prepared.scope.opinionID, std::optional<std::string>(opinionID));
    EXPECT_EQ(prepared.scope.purpose, "global_legal_professional");
}

} // namespace
} // namespace varnel::test
