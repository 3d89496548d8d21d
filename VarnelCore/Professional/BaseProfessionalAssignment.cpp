/*
 * Turns the service's JSON for an assignment into typed values and decides whether the action it
 * offers fits the flags sent with it. Decoding goes from the key set to the field types to the
 * rules across fields and throws at the first failure, so a partly filled assignment does not
 * reach the caller. The two wire tables serve both directions of the enum conversions.
 * actionIsConsistent holds the action rules in one place: fromJSON applies them to incoming
 * records, and requireAction applies them again on demand.
 */
#include "Professional/BaseProfessionalAssignment.h"

#include "Professional/ProfessionalText.h"
#include "Transport/FirmProfessionalNativeSession.h"
#include "Transport/StrictBaseProfessionalDecoding.h"
#include "Transport/StrictJSON.h"

#include <algorithm>
#include <set>
#include <utility>

namespace varnel {

namespace {

using D = StrictBaseProfessionalDecoding;

// A type needs its row here for both directions to work: without one, toWire gives an empty view
// and the reverse lookup gives nullopt, which makes fromJSON refuse the assignment.
constexpr std::pair<BaseProfessionalResourceType, std::string_view> resourceTypeWire[] = {
    { BaseProfessionalResourceType::contract, "contract" },
    { BaseProfessionalResourceType::screening, "screening" },
    { BaseProfessionalResourceType::dataTransfer, "data_transfer" },
    { BaseProfessionalResourceType::workforceEngagement, "workforce_engagement" },
    { BaseProfessionalResourceType::taxExposure, "tax_exposure" },
    { BaseProfessionalResourceType::ipAsset, "ip_asset" },
    { BaseProfessionalResourceType::productLaunchReview, "product_launch_review" },
    { BaseProfessionalResourceType::internalInvestigationCase, "internal_investigation_case" },
    { BaseProfessionalResourceType::supplierDueDiligenceAssessment, "supplier_due_diligence_assessment" },
    { BaseProfessionalResourceType::investmentTransaction, "investment_transaction" },
    { BaseProfessionalResourceType::crossBorderDisputeCase, "cross_border_dispute_case" },
};

constexpr std::pair<BaseProfessionalAction, std::string_view> actionWire[] = {
    { BaseProfessionalAction::conflictCheck, "conflict_check" },
    { BaseProfessionalAction::contractReview, "contract_review" },
    { BaseProfessionalAction::screeningRelease, "screening_release" },
    { BaseProfessionalAction::recordOpinion, "record_opinion" },
    { BaseProfessionalAction::withdrawOpinion, "withdraw_opinion" },
};

// One text for the whole rule set in BaseProfessionalAssignment::fromJSON, so the message does not
// tell which rule failed.
constexpr const char *assignmentRuleText = "F05-F15 discovery 不满足服务端最小严格合同";

} // namespace

std::string_view toWire(BaseProfessionalResourceType type)
{
    for (const auto &[value, wire] : resourceTypeWire) {
        if (value == type)
            return wire;
    }
    return {};
}

std::optional<BaseProfessionalResourceType> baseProfessionalResourceTypeFromWire(std::string_view text)
{
    // The match is exact: "Contract" or "contract " with a trailing space gives nullopt.
    for (const auto &[value, wire] : resourceTypeWire) {
        if (wire == text)
            return value;
    }
    return std::nullopt;
}

std::string_view toWire(BaseProfessionalAction action)
{
    for (const auto &[value, wire] : actionWire) {
        if (value == action)
            return wire;
    }
    return {};
}

std::optional<BaseProfessionalAction> baseProfessionalActionFromWire(std::string_view text)
{
    for (const auto &[value, wire] : actionWire) {
        if (wire == text)
            return value;
    }
    return std::nullopt;
}

BaseProfessionalActionPreconditions BaseProfessionalActionPreconditions::fromJSON(const nlohmann::json &json)
{
    D::requireExactKeys(json, { "identity_current", "assignment_current", "authorization_current",
                                "qualification_current", "resource_current", "manager_separated", "conflict_ready",
                                "opinion_active", "active_opinion_id", "expected_opinion_version" });
    BaseProfessionalActionPreconditions p;
    p.identityCurrent = strict::requireBool(json, "identity_current");
    p.assignmentCurrent = strict::requireBool(json, "assignment_current");
    p.authorizationCurrent = strict::requireBool(json, "authorization_current");
    p.qualificationCurrent = strict::requireBool(json, "qualification_current");
    p.resourceCurrent = strict::requireBool(json, "resource_current");
    p.managerSeparated = strict::requireBool(json, "manager_separated");
    p.conflictReady = strict::requireBool(json, "conflict_ready");
    p.opinionActive = strict::requireBool(json, "opinion_active");
    p.activeOpinionID = strict::optionalString(json, "active_opinion_id");
    p.expectedOpinionVersion = strict::optionalWholeNumber(json, "expected_opinion_version");

    // An active opinion needs its full target. With opinionActive true, a missing ID fails in the
    // else branch, an ID without a version fails because true differs from false, and an ID with
    // version 0 passes that comparison but fails the next check. An ID that arrives while
    // opinionActive is false must come without a version.
    bool valid = true;
    if (p.activeOpinionID)
        valid = p.opinionActive == p.expectedOpinionVersion.has_value() && D::isUUID(*p.activeOpinionID);
    else
        valid = !p.opinionActive;
    // Can only turn valid to false, so it has to follow the branches above, which assign valid
    // outright.
    if (p.expectedOpinionVersion && *p.expectedOpinionVersion < 1)
        valid = false;
    if (!valid)
        throw DecodingError("专业意见目标必须由服务端同时签发 ID/version");
    return p;
}

BaseProfessionalAssignment BaseProfessionalAssignment::fromJSON(const nlohmann::json &json)
{
    D::requireExactKeys(json, { "id", "resource_type", "resource_id", "resource_version", "version", "status",
                                "conflict_status", "resource_input_snapshot_sha256", "valid_until",
                                "available_actions", "action_preconditions" });
    BaseProfessionalAssignment a;
    a.id = strict::requireString(json, "id");
    a.resourceID = strict::requireString(json, "resource_id");
    a.resourceVersion = strict::requireWholeNumber(json, "resource_version");
    a.version = strict::requireWholeNumber(json, "version");
    a.status = strict::requireString(json, "status");
    a.conflictStatus = strict::requireString(json, "conflict_status");
    a.resourceInputSnapshotSHA256 = strict::requireString(json, "resource_input_snapshot_sha256");
    a.validUntil = strict::requireString(json, "valid_until");
    // An unknown action is refused rather than skipped: dropping it could leave an empty list,
    // which actionIsConsistent accepts whatever the flags say.
    for (const std::string &text : strict::requireStringArray(json, "available_actions")) {
        const auto action = baseProfessionalActionFromWire(text);
        if (!action)
            throw DecodingError("未知专业动作");
        a.availableActions.push_back(*action);
    }
    a.actionPreconditions = BaseProfessionalActionPreconditions::fromJSON(strict::requireObjectMember(json, "action_preconditions"));

    const std::set<BaseProfessionalAction> distinct(a.availableActions.begin(), a.availableActions.end());
    // front() on an empty vector is undefined behaviour, hence the test. With two or more actions
    // only the first is looked at, which does no harm because the size limit below refuses the
    // record.
    const std::optional<BaseProfessionalAction> issued =
        a.availableActions.empty() ? std::nullopt : std::optional(a.availableActions.front());
    // valid_until is held against the clock at decoding time only, so an assignment kept for long
    // may have expired since. An empty action list passes: such a record can be read, but
    // requireAction throws for whatever action is asked of it.
    const bool valid = D::isUUID(a.id) && D::isUUID(a.resourceID) && a.resourceVersion >= 1 && a.version >= 1
        && a.status == "active" && (a.conflictStatus == "pending" || a.conflictStatus == "cleared")
        && isLowercaseHexDigest(a.resourceInputSnapshotSHA256) && D::isFutureTimestamp(a.validUntil)
        && a.availableActions.size() <= 1 && distinct.size() == a.availableActions.size()
        && actionIsConsistent(issued, a.actionPreconditions);
    if (!valid)
        throw DecodingError(assignmentRuleText);

    // Read after the rules, so a record that breaks a rule and also names an unknown type reports
    // assignmentRuleText.
    const auto type = baseProfessionalResourceTypeFromWire(strict::requireString(json, "resource_type"));
    if (!type)
        throw DecodingError("未知资源类型");
    a.resourceType = *type;
    return a;
}

// Works as a table: four flags that must be true for any issued action, then a row for the action
// itself. Rows demand false as well as true. managerSeparated must be true for a conflict check
// and false for the other four actions, so no set of flags fits both.
bool BaseProfessionalAssignment::actionIsConsistent(std::optional<BaseProfessionalAction> action,
                                                    const BaseProfessionalActionPreconditions &p)
{
    // Offering no action contradicts no flag, so even flags that are all false agree with it.
    if (!action)
        return true;
    if (!(p.identityCurrent && p.assignmentCurrent && p.authorizationCurrent && p.resourceCurrent))
        return false;
    switch (*action) {
    case BaseProfessionalAction::conflictCheck:
        // Fits only while conflictReady is still false, and does not look at qualificationCurrent.
        return p.managerSeparated && !p.conflictReady && !p.opinionActive;
    case BaseProfessionalAction::contractReview:
    case BaseProfessionalAction::screeningRelease:
    case BaseProfessionalAction::recordOpinion:
        // Differs from the withdrawal row only in opinionActive: an active opinion rules out these
        // three actions and is what a withdrawal needs.
        return p.qualificationCurrent && !p.managerSeparated && p.conflictReady && !p.opinionActive;
    case BaseProfessionalAction::withdrawOpinion:
        return p.qualificationCurrent && !p.managerSeparated && p.conflictReady && p.opinionActive;
    }
    // Reached only with a value outside the enumerators, which counts as inconsistent. The switch
    // has no default, so a compiler that warns about unhandled enumerators can point here when one
    // is added.
    return false;
}

void BaseProfessionalAssignment::requireAction(BaseProfessionalAction action) const
{
    // Comparing whole lists refuses three cases at once: no action issued, a different one, or
    // more than one. The flags are tested again because the members are public, so an assignment
    // can be built or changed without fromJSON.
    if (availableActions != std::vector { action } || !actionIsConsistent(action, actionPreconditions))
        throw BaseProfessionalClientError(BaseProfessionalClientError::Kind::actionUnavailable);
}

} // namespace varnel
