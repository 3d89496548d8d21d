/*
 * Gives each of three write guards its own plain input struct, which a caller fills and hands over
 * by const reference to get a list of reasons back. The inputs share no state, so the guards can
 * be called in any order. A default-built input claims nothing: flags are false, versions are 0,
 * and texts, lists and optionals are empty, so a fact the caller leaves out is not asserted by
 * accident.
 */
#pragma once

#include "GlobalLegal/GlobalLegalReferences.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Guards of the F05/F06 professional results: a basic contract review, a basic screening release and a park
// result. Each returns the reasons that forbid the write, in a fixed order; empty means allowed. No screen calls
// them: the task box checks its own inputs.
namespace varnel::TradeControlProfessionalReadiness {

// The basic flow says "rejected" where the park lists say "reject", so a decision from one flow
// does not match the other by plain comparison.
inline constexpr std::array<std::string_view, 2> contractReviewDecisions { "approved", "rejected" };
inline constexpr std::array<std::string_view, 2> parkContractDecisions { "reviewed_with_conditions", "reject" };
// "reject" also stands in parkContractDecisions, so the word alone does not tell which kind of
// resource was decided.
inline constexpr std::array<std::string_view, 3> parkScreeningDecisions { "release", "reject", "rescreen" };

struct ContractReviewInput
{
    bool firmVerified = false;
    std::optional<std::string> currentReviewerID;
    bool serverAuthorizationActive = false;
    bool conflictsCleared = false;
    std::string assignmentID;
    std::int64_t expectedAssignmentVersion = 0;
    std::string assignmentStatus;
    std::int64_t expectedVersion = 0;
    std::string decision;
    std::string decisionReason;
    std::optional<std::string> inputSnapshotSHA256;
    std::vector<GlobalLegalEvidenceReference> evidenceReferences;
    bool legalClearanceGranted = false;
};
std::vector<std::string> contractReviewBlockers(const ContractReviewInput &input);

// Carries a reason but no decision field, because the only outcome this guard is asked about is a
// release.
struct ScreeningReleaseInput
{
    bool firmVerified = false;
    std::optional<std::string> currentReviewerID;
    bool serverAuthorizationActive = false;
    bool conflictsCleared = false;
    std::string assignmentID;
    std::int64_t expectedAssignmentVersion = 0;
    std::string assignmentStatus;
    std::int64_t expectedVersion = 0;
    std::string decisionReason;
    bool screeningPerformed = false;
    std::string dataSourceType;
    std::optional<std::string> listVersion;
    std::vector<GlobalLegalScreeningSourceReference> sourceReferences;
    std::optional<GlobalLegalEvidenceReference> externalResultEvidence;
    std::string matchStatus;
    std::optional<std::string> screeningInputSnapshotSHA256;
    std::vector<GlobalLegalEvidenceReference> evidenceReferences;
    bool legalClearanceGranted = false;
};
std::vector<std::string> screeningReleaseBlockers(const ScreeningReleaseInput &input);

// Serves contracts and screenings alike, so the match status and list version are optional.
// Standing is passed as status texts and reviewer identifiers here, not as the ready-made flags of
// the other two inputs.
struct ParkResultInput
{
    std::string tenantID;
    std::string lawFirmWorkspaceID;
    std::string assignedReviewerID;
    std::string currentReviewerID;
    std::optional<std::string> conflictReviewerID;
    std::string assignmentStatus;
    std::string conflictStatus;
    std::int64_t expectedVersion = 0;
    std::string resourceType;
    std::string decision;
    std::optional<std::string> matchStatus;
    std::optional<std::string> resourceInputSnapshotSHA256;
    std::optional<std::string> screeningListVersion;
    std::vector<GlobalLegalEvidenceReference> evidenceReferences;
    bool legalClearanceGranted = false;
};
std::vector<std::string> parkResultBlockers(const ParkResultInput &input);

} // namespace varnel::TradeControlProfessionalReadiness
