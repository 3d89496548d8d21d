#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnel {

// The resource an assignment names (capabilities F05 to F15).
enum class BaseProfessionalResourceType {
    contract,
    screening,
    dataTransfer,
    workforceEngagement,
    taxExposure,
    ipAsset,
    productLaunchReview,
    internalInvestigationCase,
    supplierDueDiligenceAssessment,
    investmentTransaction,
    crossBorderDisputeCase,
};

inline constexpr std::array allBaseProfessionalResourceTypes {
    BaseProfessionalResourceType::contract,
    BaseProfessionalResourceType::screening,
    BaseProfessionalResourceType::dataTransfer,
    BaseProfessionalResourceType::workforceEngagement,
    BaseProfessionalResourceType::taxExposure,
    BaseProfessionalResourceType::ipAsset,
    BaseProfessionalResourceType::productLaunchReview,
    BaseProfessionalResourceType::internalInvestigationCase,
    BaseProfessionalResourceType::supplierDueDiligenceAssessment,
    BaseProfessionalResourceType::investmentTransaction,
    BaseProfessionalResourceType::crossBorderDisputeCase,
};

std::string_view toWire(BaseProfessionalResourceType type);
std::optional<BaseProfessionalResourceType> baseProfessionalResourceTypeFromWire(std::string_view text);

// The one action the service may issue for an assignment; also the order of the drafts.
enum class BaseProfessionalAction { conflictCheck, contractReview, screeningRelease, recordOpinion, withdrawOpinion };

std::string_view toWire(BaseProfessionalAction action);
std::optional<BaseProfessionalAction> baseProfessionalActionFromWire(std::string_view text);

// The flags the service evaluated, and the active opinion the withdrawal targets.
struct BaseProfessionalActionPreconditions
{
    bool identityCurrent = false;
    bool assignmentCurrent = false;
    bool authorizationCurrent = false;
    bool qualificationCurrent = false;
    bool resourceCurrent = false;
    bool managerSeparated = false;
    bool conflictReady = false;
    bool opinionActive = false;
    std::optional<std::string> activeOpinionID;
    std::optional<std::int64_t> expectedOpinionVersion;

    // Strict: the ten keys exactly (null counts as present); the opinion target rule. Throws DecodingError.
    static BaseProfessionalActionPreconditions fromJSON(const nlohmann::json &json);
    bool operator==(const BaseProfessionalActionPreconditions &) const = default;
};

// Work the service assigned to the signed-in professional. Identifiers, versions and the digest are the
// service's, kept as received and sent back unchanged.
struct BaseProfessionalAssignment
{
    std::string id;
    BaseProfessionalResourceType resourceType = BaseProfessionalResourceType::contract;
    std::string resourceID;
    std::int64_t resourceVersion = 0;
    std::int64_t version = 0;
    std::string status;
    std::string conflictStatus;
    std::string resourceInputSnapshotSHA256;
    std::string validUntil;
    std::vector<BaseProfessionalAction> availableActions;
    BaseProfessionalActionPreconditions actionPreconditions;

    // Strict, fail-closed; "valid_until" must lie after now. Throws DecodingError.
    static BaseProfessionalAssignment fromJSON(const nlohmann::json &json);

    // Whether the issued action (none for an empty list) agrees with the flags.
    static bool actionIsConsistent(std::optional<BaseProfessionalAction> action,
                                   const BaseProfessionalActionPreconditions &preconditions);
    // Throws actionUnavailable unless exactly this action is issued and its row of the table holds.
    void requireAction(BaseProfessionalAction action) const;

    bool operator==(const BaseProfessionalAssignment &) const = default;
};

} // namespace varnel
