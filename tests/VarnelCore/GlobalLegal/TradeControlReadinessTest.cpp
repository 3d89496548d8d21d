/*
 * Tests three functions that turn a decision's input into an ordered list of Chinese messages, one
 * for each reason it is blocked: contract reviews, screening releases and park results. A builder
 * for each function returns an input that yields an empty list, and the tests spoil fields on a
 * copy of it. One test per function pairs that clear input with a mostly wrong one, while the row
 * tests pin edge cases such as trimming, letter case and character counts. Lists are compared
 * whole, so a changed wording, a changed order or an extra message fails.
 */
#include "GlobalLegal/TradeControlProfessionalReadiness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace varnel;
using namespace varnel::TradeControlProfessionalReadiness;
using Strings = std::vector<std::string>;

// A SHA-256 digest written in hexadecimal has 64 characters, and 'a' is a hexadecimal digit.
// Snapshots and evidence share this one value, so no passing case here relies on them being
// different.
const std::string digest(64, 'a');
// Exactly 36 characters long. Dropping the first one leaves 35, which the contract test uses as an
// invalid ID.
const std::string assignmentID = "0f8fad5b-d9cb-469f-a165-70867728950e";

// Returned by value, so a row can spoil its own copy without affecting the next row. The evidence
// reviewer has to equal currentReviewerID; changing one without the other adds the evidence
// message.
ContractReviewInput clearContractReview()
{
    return { .firmVerified = true,
             .currentReviewerID = "reviewer-1",
             .serverAuthorizationActive = true,
             .conflictsCleared = true,
             .assignmentID = assignmentID,
             .expectedAssignmentVersion = 1,
             .assignmentStatus = "active",
             .expectedVersion = 1,
             .decision = "approved",
             .decisionReason = "abc",
             .inputSnapshotSHA256 = digest,
             .evidenceReferences = { { .sha256 = digest, .reviewerID = "reviewer-1" } } };
}

// "possible_match" does not block a release, whereas "confirmed_match" does. The external evidence
// carries a digest and no reviewer, unlike the entries in evidenceReferences, which must name the
// current reviewer.
ScreeningReleaseInput clearScreeningRelease()
{
    return { .firmVerified = true,
             .currentReviewerID = "reviewer-1",
             .serverAuthorizationActive = true,
             .conflictsCleared = true,
             .assignmentID = assignmentID,
             .expectedAssignmentVersion = 1,
             .assignmentStatus = "active",
             .expectedVersion = 1,
             .decisionReason = "ok!",
             .screeningPerformed = true,
             .dataSourceType = "official_list",
             .listVersion = "2026-01",
             .sourceReferences = { { "ofac", "https://lists.example/sdn" } },
             .externalResultEvidence = GlobalLegalEvidenceReference { .sha256 = digest },
             .matchStatus = "possible_match",
             .screeningInputSnapshotSHA256 = digest,
             .evidenceReferences = { { .sha256 = digest, .reviewerID = "reviewer-1" } } };
}

// The roles must stay in this relation: the current reviewer is the assigned one, the conflict
// reviewer is somebody else, and the evidence names the current reviewer. Breaking the first also
// breaks the evidence binding, as the trailing-space row shows.
ParkResultInput clearParkScreening()
{
    return { .tenantID = "tenant",
             .lawFirmWorkspaceID = "workspace",
             .assignedReviewerID = "lead",
             .currentReviewerID = "lead",
             .conflictReviewerID = "other",
             .assignmentStatus = "ready_for_review",
             .conflictStatus = "cleared",
             .expectedVersion = 1,
             .resourceType = "screening",
             .decision = "release",
             .matchStatus = "possible_match",
             .resourceInputSnapshotSHA256 = digest,
             .screeningListVersion = "v1",
             .evidenceReferences = { { .sha256 = digest, .reviewerID = "lead" } } };
}

// Looks for a complete message; a fragment of one does not count as a match.
bool mentions(const Strings &list, const std::string &message)
{
    return std::find(list.begin(), list.end(), message) != list.end();
}

TEST(ContractReviewBlockers, AllClearAndAllWrong)
{
    EXPECT_EQ(contractReviewBlockers(clearContractReview()), Strings {});
    // Fields that are not named keep their defaults, and those must block too: the missing firm
    // check, authorization, versions, snapshot and evidence each show up below. The named values
    // sit just outside the rules: 35 characters instead of 36, "Active" instead of "active", and a
    // reason of two characters where three pass.
    const ContractReviewInput wrong { .currentReviewerID = std::nullopt,
                                      .assignmentID = assignmentID.substr(1),
                                      .assignmentStatus = "Active",
                                      .decision = "maybe",
                                      .decisionReason = "ab",
                                      .legalClearanceGranted = true };
    // Vector equality also fixes the order of the thirteen messages, so moving a check inside the
    // function breaks this test even if the same set is reported.
    EXPECT_EQ(contractReviewBlockers(wrong),
              (Strings { "律所尚未核验", "缺少当前复核人员", "缺少有效且在期的律所—企业授权", "冲突检查未通过",
                         "真实专业分派 ID 无效", "专业分派版本无效", "专业分派不是可处理状态", "乐观锁版本无效",
                         "合同复核决定无效", "复核理由不完整", "合同输入快照 SHA-256 无效",
                         "专业复核证据必须绑定当前复核人员并包含有效 SHA-256", "专业复核不得声明交易法律通过" }));
}

TEST(ContractReviewBlockers, EdgeRows)
{
    struct Case {
        const char *why;
        // A plain function pointer is enough because the lambdas capture nothing. A row that needs
        // a local variable would not convert to it.
        void (*change)(ContractReviewInput &);
        Strings expected;
    };
    const Case cases[] = {
        { "upper-case digests pass", [](ContractReviewInput &in) {
              // 'E' is a hexadecimal digit, so only the letter case is under test. Both digests
              // change because each has its own message.
              in.inputSnapshotSHA256 = std::string(64, 'E');
              in.evidenceReferences[0].sha256 = std::string(64, 'E');
          }, {} },
        { "a trimmed current reviewer matches the evidence reviewer",
          [](ContractReviewInput &in) { in.currentReviewerID = "reviewer-1 "; }, {} },
        { "the evidence reviewer itself is not trimmed",
          [](ContractReviewInput &in) { in.evidenceReferences[0].reviewerID = " reviewer-1"; },
          { "专业复核证据必须绑定当前复核人员并包含有效 SHA-256" } },
        { "any 36 characters pass as the assignment", [](ContractReviewInput &in) { in.assignmentID = std::string(36, '#'); }, {} },
        { "a blank reviewer", [](ContractReviewInput &in) { in.currentReviewerID = " \u3000\n"; },
          { "缺少当前复核人员", "专业复核证据必须绑定当前复核人员并包含有效 SHA-256" } },
        { "a later reference fails", [](ContractReviewInput &in) {
              // The added reference has a good digest but no reviewer, and the first one is still
              // valid. One bad entry is therefore enough to block, wherever it stands in the list.
              in.evidenceReferences.push_back({ .sha256 = digest });
          }, { "专业复核证据必须绑定当前复核人员并包含有效 SHA-256" } },
        { "a reason of three characters after trimming",
          [](ContractReviewInput &in) { in.decisionReason = "  理由好 \n"; }, {} },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        // Built anew for each row, so changes never add up and the expected list holds only what
        // this row caused.
        ContractReviewInput input = clearContractReview();
        c.change(input);
        EXPECT_EQ(contractReviewBlockers(input), c.expected);
    }
}

TEST(ScreeningReleaseBlockers, AllClearAndAllWrong)
{
    EXPECT_EQ(screeningReleaseBlockers(clearScreeningRelease()), Strings {});
    // The reviewer, versions, reason, snapshot, sources and external evidence are left at their
    // defaults. The list version is a single space, which has to count as missing just as an
    // absent one would.
    const ScreeningReleaseInput wrong { .assignmentID = "x",
                                        .dataSourceType = "none",
                                        .listVersion = " ",
                                        .matchStatus = "confirmed_match",
                                        .legalClearanceGranted = true };
    // The messages shared with contract reviews come first, without the contract's decision and
    // snapshot messages; those specific to screening follow, starting with the screening snapshot.
    EXPECT_EQ(screeningReleaseBlockers(wrong),
              (Strings { "律所尚未核验", "缺少当前复核人员", "缺少有效且在期的律所—企业授权", "冲突检查未通过",
                         "真实专业分派 ID 无效", "专业分派版本无效", "专业分派不是可处理状态", "乐观锁版本无效",
                         "复核理由不完整", "专业复核证据必须绑定当前复核人员并包含有效 SHA-256",
                         "专业复核不得声明交易法律通过", "筛查输入快照 SHA-256 无效", "尚无正式名单筛查结果",
                         "正式名单数据源缺失", "名单版本缺失", "受控名单来源无效或未使用 HTTPS",
                         "外部筛查结果 SHA-256 无效", "确认命中必须保持阻断并升级处置" }));
}

TEST(ScreeningReleaseBlockers, SourcesDataSourceAndMatchRows)
{
    const std::string sourceMessage = "受控名单来源无效或未使用 HTTPS";
    struct Case {
        const char *why;
        void (*change)(ScreeningReleaseInput &);
        Strings expected;
    };
    // The source rows show two separate conditions. The identifier needs two characters after
    // trimming, so " a " fails and "ab" passes; the URL may be absent, but if given it must parse,
    // use https in any letter case and have a host.
    const Case cases[] = {
        { "\"none\" in capitals is a data source", [](ScreeningReleaseInput &in) { in.dataSourceType = "NONE"; }, {} },
        { "no sources", [](ScreeningReleaseInput &in) { in.sourceReferences.clear(); }, { "受控名单来源无效或未使用 HTTPS" } },
        { "a one-character identifier", [](ScreeningReleaseInput &in) { in.sourceReferences = { { " a ", std::nullopt } }; },
          { "受控名单来源无效或未使用 HTTPS" } },
        { "two characters and no URL", [](ScreeningReleaseInput &in) { in.sourceReferences = { { "ab", std::nullopt } }; }, {} },
        { "plain http", [](ScreeningReleaseInput &in) { in.sourceReferences = { { "ab", "http://lists.example" } }; },
          { "受控名单来源无效或未使用 HTTPS" } },
        { "HTTPS in capitals", [](ScreeningReleaseInput &in) { in.sourceReferences = { { "ab", "HTTPS://lists.example" } }; }, {} },
        { "no host", [](ScreeningReleaseInput &in) { in.sourceReferences = { { "ab", "https:///path" } }; },
          { "受控名单来源无效或未使用 HTTPS" } },
        { "user information is not examined here",
          [](ScreeningReleaseInput &in) { in.sourceReferences = { { "ab", "https://u:p@lists.example" } }; }, {} },
        { "not a URL", [](ScreeningReleaseInput &in) { in.sourceReferences = { { "ab", "https://exa mple" } }; },
          { "受控名单来源无效或未使用 HTTPS" } },
        { "confirmed match always blocks",
          [](ScreeningReleaseInput &in) { in.matchStatus = "confirmed_match"; }, { "确认命中必须保持阻断并升级处置" } },
        { "external evidence is judged on its digest alone",
          [](ScreeningReleaseInput &in) { in.externalResultEvidence = GlobalLegalEvidenceReference { .sha256 = "x" }; },
          { "外部筛查结果 SHA-256 无效" } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        ScreeningReleaseInput input = clearScreeningRelease();
        c.change(input);
        EXPECT_EQ(screeningReleaseBlockers(input), c.expected);
    }
    // An absent snapshot and an empty reason must give two messages and nothing more.
    ScreeningReleaseInput absentSnapshot = clearScreeningRelease();
    absentSnapshot.screeningInputSnapshotSHA256.reset();
    absentSnapshot.decisionReason = "";
    const Strings list = screeningReleaseBlockers(absentSnapshot);
    EXPECT_EQ(list, (Strings { "复核理由不完整", "筛查输入快照 SHA-256 无效" }));
    // The equality above already excludes these two. They are named to state the rule that
    // contract messages must not leak into a screening result, even when the matching screening
    // field is bad.
    EXPECT_FALSE(mentions(list, "合同复核决定无效"));
    EXPECT_FALSE(mentions(list, "合同输入快照 SHA-256 无效"));
}

TEST(ParkResultBlockers, AllClearAndAllWrong)
{
    EXPECT_EQ(parkResultBlockers(clearParkScreening()), Strings {});
    // Turns the clear screening into a clear contract. The confirmed match and the missing list
    // version would both block a screening release, so the empty result proves that neither is
    // looked at for contracts.
    ParkResultInput contract = clearParkScreening();
    contract.resourceType = "contract";
    contract.decision = "reviewed_with_conditions";
    contract.matchStatus = "confirmed_match"; // not examined for contracts
    contract.screeningListVersion.reset();
    EXPECT_EQ(parkResultBlockers(contract), Strings {});

    // "me" is both the current and the conflict reviewer while "lead" is assigned, which triggers
    // the wrong-member and the independence message together. The resource type and decision are
    // valid on purpose: the match and list version checks at the end belong to a screening
    // release.
    const ParkResultInput wrong { .tenantID = " ",
                                  .lawFirmWorkspaceID = "\n",
                                  .assignedReviewerID = "lead",
                                  .currentReviewerID = "me",
                                  .conflictReviewerID = "me",
                                  .assignmentStatus = "active",
                                  .conflictStatus = "cleared",
                                  .resourceType = "screening",
                                  .decision = "release",
                                  .matchStatus = "confirmed_match",
                                  .legalClearanceGranted = true };
    // A confirmed match yields two messages in a row, one forbidding the release and one saying
    // that only a possible match may proceed.
    EXPECT_EQ(parkResultBlockers(wrong),
              (Strings { "缺少可信园区租户上下文", "缺少可信律所工作区上下文", "当前成员不是服务器指定主办复核人",
                         "冲突检查必须由独立成员完成", "专业分派未进入可交付状态", "专业分派版本无效",
                         "资源输入快照 SHA-256 无效", "专业结果证据必须绑定当前主办复核人", "确认命中禁止放行",
                         "仅可能命中可进入专业条件放行", "筛查名单版本缺失", "园区专业结果不得声明法律清除" }));
}

TEST(ParkResultBlockers, EdgeRows)
{
    struct Case {
        const char *why;
        void (*change)(ParkResultInput &);
        Strings expected;
    };
    // The reviewer rows show that IDs are compared as they stand: a single space counts as a
    // conflict reviewer, and "lead " is not "lead".
    const Case cases[] = {
        { "conflict reviewer absent", [](ParkResultInput &in) { in.conflictReviewerID.reset(); }, { "冲突检查必须由独立成员完成" } },
        { "conflict reviewer empty", [](ParkResultInput &in) { in.conflictReviewerID = ""; }, { "冲突检查必须由独立成员完成" } },
        { "a one-space conflict reviewer passes", [](ParkResultInput &in) { in.conflictReviewerID = " "; }, {} },
        { "a trailing space is a different reviewer", [](ParkResultInput &in) { in.currentReviewerID = "lead "; },
          { "当前成员不是服务器指定主办复核人", "专业结果证据必须绑定当前主办复核人" } },
        { "conflict status wrong", [](ParkResultInput &in) { in.conflictStatus = "pending"; }, { "专业分派未进入可交付状态" } },
        { "both statuses wrong give one message", [](ParkResultInput &in) {
              // Assignment and conflict status share one message, which must appear once and not
              // twice when both are wrong.
              in.conflictStatus = "pending";
              in.assignmentStatus = "active";
          }, { "专业分派未进入可交付状态" } },
        { "release with no match status", [](ParkResultInput &in) { in.matchStatus.reset(); },
          { "仅可能命中可进入专业条件放行" } },
        { "rescreen does not look at the match", [](ParkResultInput &in) {
              // The confirmed match that blocks "release" is harmless here, since the match rule
              // applies to that decision only.
              in.decision = "rescreen";
              in.matchStatus = "confirmed_match";
          }, {} },
        { "a contract decision on a screening", [](ParkResultInput &in) { in.decision = "reject "; },
          { "筛查专业结果决定无效" } },
        { "contract with a basic decision", [](ParkResultInput &in) {
              // "approved" is accepted by contractReviewBlockers but not here, so the two
              // functions do not share one set of decisions.
              in.resourceType = "contract";
              in.decision = "approved";
          }, { "合同专业结果决定无效" } },
        { "resource type in another case", [](ParkResultInput &in) {
              // With an unknown type, "approved" draws no decision message: there is no set of
              // decisions to judge it against, and the type alone is reported.
              in.resourceType = "Contract";
              in.decision = "approved";
          }, { "专业资源类型无效" } },
        { "empty resource type", [](ParkResultInput &in) { in.resourceType = ""; }, { "专业资源类型无效" } },
        { "fullwidth digest", [](ParkResultInput &in) {
              // Each fullwidth letter takes three bytes in UTF-8, so the string has 192 bytes but
              // 64 characters. It passes, which means the length is counted in characters and
              // fullwidth forms are accepted as hexadecimal digits.
              std::string fullwidth;
              for (int i = 0; i < 64; ++i)
                  fullwidth += "\uFF41";
              in.resourceInputSnapshotSHA256 = fullwidth;
          }, {} },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        ParkResultInput input = clearParkScreening();
        c.change(input);
        EXPECT_EQ(parkResultBlockers(input), c.expected);
    }
}

} // namespace
