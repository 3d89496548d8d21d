/*
 * Decides whether a professional contract review, a screening release or a park result may go
 * ahead, by collecting one message for each failed condition. The two basic entry points first run
 * the shared checks on reviewer, authorisation, assignment and versions, then append their own.
 * The park entry point has a separate sequence and branches on the resource type. No check returns
 * early, so a caller sees the failures together, in the order of the appends, and an empty vector
 * means that no condition failed. No state is kept between calls.
 */
#include "GlobalLegal/TradeControlProfessionalReadiness.h"

#include "GlobalLegal/ReadinessChecks.h"
#include "Transport/UnicodeText.h"

namespace varnel::TradeControlProfessionalReadiness {

namespace {

using readiness::contains;
using readiness::isBlank;
using readiness::isValidSHA256;

constexpr std::string_view evidenceMessage = "专业复核证据必须绑定当前复核人员并包含有效 SHA-256";
constexpr std::string_view clearanceMessage = "专业复核不得声明交易法律通过";
constexpr std::string_view reasonMessage = "复核理由不完整";

// The checks the basic contract review and screening release share, in their order (1 to 8).
struct CommonFacts
{
    // Callers fill this by position, so the order of the fields matters: swapping two adjacent
    // bools would still compile and attach the wrong message. The reference members borrow from
    // the caller's input, so an instance must not outlive it.
    bool firmVerified;
    const std::optional<std::string> &currentReviewerID;
    bool serverAuthorizationActive;
    bool conflictsCleared;
    const std::string &assignmentID;
    std::int64_t expectedAssignmentVersion;
    const std::string &assignmentStatus;
    std::int64_t expectedVersion;
};

// The tests are independent, so one bad input can add up to eight messages. Both basic entry
// points call this first, which puts these ahead of their own.
void appendCommonBlockers(std::vector<std::string> &blockers, const CommonFacts &facts)
{
    if (!facts.firmVerified)
        blockers.emplace_back("律所尚未核验");
    // A reviewer made up of white space counts as missing, just like an absent one.
    if (isBlank(facts.currentReviewerID))
        blockers.emplace_back("缺少当前复核人员");
    if (!facts.serverAuthorizationActive)
        blockers.emplace_back("缺少有效且在期的律所—企业授权");
    if (!facts.conflictsCleared)
        blockers.emplace_back("冲突检查未通过");
    // The length of a UUID in text form; the service owns the identifier, so its characters are not judged.
    if (readiness::characterCount(facts.assignmentID) != 36)
        blockers.emplace_back("真实专业分派 ID 无效");
    // Versions start at 1 here, so zero and negative numbers fail.
    if (facts.expectedAssignmentVersion < 1)
        blockers.emplace_back("专业分派版本无效");
    if (facts.assignmentStatus != "active")
        blockers.emplace_back("专业分派不是可处理状态");
    if (facts.expectedVersion < 1)
        blockers.emplace_back("乐观锁版本无效");
}

bool isReasonIncomplete(const std::string &reason)
{
    // Surrounding white space does not help: " ok " counts as 2 and is incomplete, while " 已复核 "
    // counts as 3 and passes.
    return readiness::trimmedCharacterCount(reason) < 3;
}

// Basic edition: every reference carries a valid digest and names the trimmed current reviewer.
bool basicEvidenceFails(const std::vector<GlobalLegalEvidenceReference> &references,
                        const std::optional<std::string> &currentReviewerID)
{
    // Without this test an empty list would pass, because the loop below would find nothing to
    // reject.
    if (references.empty())
        return true;
    // Only the current reviewer is trimmed: " r1 " matches a reference naming "r1", but a
    // reference naming " r1 " does not match. An absent reviewer becomes an empty string here and
    // is reported by the common checks.
    const std::string reviewer = currentReviewerID ? unicode::trimmed(*currentReviewerID) : std::string();
    for (const auto &reference : references) {
        if (!isValidSHA256(reference.sha256) || !reference.reviewerID || *reference.reviewerID != reviewer)
            return true;
    }
    return false;
}

// Park edition: the same, compared exactly.
bool parkEvidenceFails(const std::vector<GlobalLegalEvidenceReference> &references, const std::string &reviewer)
{
    // Nothing is trimmed on either side, so a current reviewer " r1 " does not match a reference
    // naming "r1", unlike in the basic edition.
    if (references.empty())
        return true;
    for (const auto &reference : references) {
        if (!isValidSHA256(reference.sha256) || !reference.reviewerID || *reference.reviewerID != reviewer)
            return true;
    }
    return false;
}

bool sourcesFail(const std::vector<GlobalLegalScreeningSourceReference> &references)
{
    if (references.empty())
        return true;
    for (const auto &reference : references) {
        // A source ID needs two characters after trimming, so " A " fails and "UN" passes.
        if (readiness::trimmedCharacterCount(reference.sourceID) < 2)
            return true;
        // The URL is optional: a source without one passes, but one that is given must be HTTPS
        // with a host. One failing source fails the whole list.
        if (reference.sourceURL && !readiness::isHTTPSURLWithHost(*reference.sourceURL))
            return true;
    }
    return false;
}

} // namespace

std::vector<std::string> contractReviewBlockers(const ContractReviewInput &input)
{
    std::vector<std::string> blockers;
    appendCommonBlockers(blockers, { input.firmVerified, input.currentReviewerID, input.serverAuthorizationActive,
                                     input.conflictsCleared, input.assignmentID, input.expectedAssignmentVersion,
                                     input.assignmentStatus, input.expectedVersion });
    if (!contains(contractReviewDecisions, input.decision))
        blockers.emplace_back("合同复核决定无效");
    if (isReasonIncomplete(input.decisionReason))
        blockers.emplace_back(reasonMessage);
    if (!isValidSHA256(input.inputSnapshotSHA256))
        blockers.emplace_back("合同输入快照 SHA-256 无效");
    // Runs even when the reviewer is blank, so a missing reviewer can produce this message as well
    // as its own.
    if (basicEvidenceFails(input.evidenceReferences, input.currentReviewerID))
        blockers.emplace_back(evidenceMessage);
    if (input.legalClearanceGranted)
        blockers.emplace_back(clearanceMessage);
    return blockers;
}

std::vector<std::string> screeningReleaseBlockers(const ScreeningReleaseInput &input)
{
    std::vector<std::string> blockers;
    appendCommonBlockers(blockers, { input.firmVerified, input.currentReviewerID, input.serverAuthorizationActive,
                                     input.conflictsCleared, input.assignmentID, input.expectedAssignmentVersion,
                                     input.assignmentStatus, input.expectedVersion });
    if (isReasonIncomplete(input.decisionReason))
        blockers.emplace_back(reasonMessage);
    if (basicEvidenceFails(input.evidenceReferences, input.currentReviewerID))
        blockers.emplace_back(evidenceMessage);
    // Here true is the failure, the reverse of flags such as firmVerified. It comes before the
    // screening checks, and callers see that order.
    if (input.legalClearanceGranted)
        blockers.emplace_back(clearanceMessage);
    if (!isValidSHA256(input.screeningInputSnapshotSHA256))
        blockers.emplace_back("筛查输入快照 SHA-256 无效");
    if (!input.screeningPerformed)
        blockers.emplace_back("尚无正式名单筛查结果");
    // An exact comparison with one marker value; the list version and the source references are
    // tested separately below.
    if (input.dataSourceType == "none")
        blockers.emplace_back("正式名单数据源缺失");
    if (isBlank(input.listVersion))
        blockers.emplace_back("名单版本缺失");
    if (sourcesFail(input.sourceReferences))
        blockers.emplace_back("受控名单来源无效或未使用 HTTPS");
    // The presence test guards the dereference. Only the digest is checked here; the reviewer
    // binding applies to evidenceReferences.
    if (!input.externalResultEvidence || !isValidSHA256(input.externalResultEvidence->sha256))
        blockers.emplace_back("外部筛查结果 SHA-256 无效");
    // Blocks this one status whatever the other facts are, so complete evidence cannot release a
    // confirmed match.
    if (input.matchStatus == "confirmed_match")
        blockers.emplace_back("确认命中必须保持阻断并升级处置");
    return blockers;
}

std::vector<std::string> parkResultBlockers(const ParkResultInput &input)
{
    std::vector<std::string> blockers;
    if (unicode::trimmed(input.tenantID).empty())
        blockers.emplace_back("缺少可信园区租户上下文");
    if (unicode::trimmed(input.lawFirmWorkspaceID).empty())
        blockers.emplace_back("缺少可信律所工作区上下文");
    // Compared exactly, so a difference in case or spacing makes them different members.
    if (input.currentReviewerID != input.assignedReviewerID)
        blockers.emplace_back("当前成员不是服务器指定主办复核人");
    // Not trimmed: only an absent or empty reviewer, or the acting member themself, fails here.
    if (!input.conflictReviewerID || input.conflictReviewerID->empty()
        || *input.conflictReviewerID == input.currentReviewerID)
        blockers.emplace_back("冲突检查必须由独立成员完成");
    // Two conditions share one message, so the caller cannot tell which failed. The assignment
    // must be "ready_for_review" here, whereas the basic edition expects "active".
    if (input.assignmentStatus != "ready_for_review" || input.conflictStatus != "cleared")
        blockers.emplace_back("专业分派未进入可交付状态");
    if (input.expectedVersion < 1)
        blockers.emplace_back("专业分派版本无效");
    if (!isValidSHA256(input.resourceInputSnapshotSHA256))
        blockers.emplace_back("资源输入快照 SHA-256 无效");
    if (parkEvidenceFails(input.evidenceReferences, input.currentReviewerID))
        blockers.emplace_back("专业结果证据必须绑定当前主办复核人");

    // The type selects which decision list applies, so a decision valid for one resource can be
    // invalid for the other.
    if (input.resourceType == "contract") {
        if (!contains(parkContractDecisions, input.decision))
            blockers.emplace_back("合同专业结果决定无效");
    } else if (input.resourceType == "screening") {
        if (!contains(parkScreeningDecisions, input.decision))
            blockers.emplace_back("筛查专业结果决定无效");
        // Releasing a "confirmed_match" adds both messages, since it is also not "possible_match".
        // Releasing any other status except "possible_match" adds just the second.
        if (input.decision == "release") {
            if (input.matchStatus == "confirmed_match")
                blockers.emplace_back("确认命中禁止放行");
            if (input.matchStatus != "possible_match")
                blockers.emplace_back("仅可能命中可进入专业条件放行");
        }
        // Outside the release branch on purpose of scope: a screening result needs a list version
        // whatever its decision.
        if (isBlank(input.screeningListVersion))
            blockers.emplace_back("筛查名单版本缺失");
    } else {
        // An unknown type gets this message alone from the branch; its decision and list version
        // are not examined.
        blockers.emplace_back("专业资源类型无效");
    }

    if (input.legalClearanceGranted)
        blockers.emplace_back("园区专业结果不得声明法律清除");
    return blockers;
}

} // namespace varnel::TradeControlProfessionalReadiness
