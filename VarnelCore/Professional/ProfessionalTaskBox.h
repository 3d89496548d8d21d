#pragma once

#include "Professional/BaseProfessionalAssignment.h"
#include "Professional/ProfessionalActionDrafts.h"
#include "Transport/FirmAPIClient.h"
#include "Transport/FirmProfessionalNativeSession.h"
#include "Transport/SingleUseGrant.h"
#include "Transport/StepUpWrite.h"

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

// The task box's calls on the native professional channel. Blocking; run them on a worker.
namespace varnel {

// What one prepared professional write is bound to; the digest is deliberately not part of it.
struct BaseProfessionalActionScope
{
    std::string firmMemberID;
    std::string actorUserID;
    std::string lawFirmID;
    std::string sessionJTI;
    std::string clientID;
    std::string deviceID;
    std::string transport;
    std::string purpose;
    std::string method;
    std::string path;
    BaseProfessionalAction action = BaseProfessionalAction::conflictCheck;
    std::string assignmentID;
    std::int64_t assignmentVersion = 0;
    BaseProfessionalResourceType resourceType = BaseProfessionalResourceType::contract;
    std::string resourceID;
    std::int64_t resourceVersion = 0;
    std::optional<std::string> opinionID;
    std::optional<std::int64_t> opinionVersion;

    bool operator==(const BaseProfessionalActionScope &) const = default;
};

using SingleUseNativeGrant = SingleUseGrant<BaseProfessionalActionScope>;

// The answer bodies as the calls read them: any failure is invalidServerResponse.
std::vector<BaseProfessionalAssignment> decodeProfessionalAssignments(std::string_view body);
BaseProfessionalAssignment decodeProfessionalAssignment(std::string_view body);

// GET the professional's assignments: limit held within 1 to 200, offset within 0 to 10000. One bad item fails the
// whole list with invalidServerResponse.
std::vector<BaseProfessionalAssignment>
loadProfessionalAssignments(const FirmAPIClient &client, const FirmProfessionalNativeSession &session,
                            std::optional<BaseProfessionalResourceType> resourceType, std::string_view status,
                            std::int64_t limit, std::int64_t offset, std::stop_token stop = {});

// GET one assignment. A non-UUID identifier sends nothing (invalidDraft); an answer for another assignment
// (letter case aside) is invalidServerResponse, so a faulty answer cannot retarget the user's decision.
BaseProfessionalAssignment loadProfessionalAssignment(const FirmAPIClient &client, const std::string &id,
                                                      const FirmProfessionalNativeSession &session,
                                                      std::stop_token stop = {});

// The issued action must be the draft's (actionUnavailable), then the draft's rules (invalidDraft).
PreparedStepUpWrite<BaseProfessionalActionScope>
prepareProfessionalAction(const BaseProfessionalAssignment &assignment, const BaseProfessionalActionDraft &draft,
                          const FirmProfessionalNativeSession &session, Instant now);

// Re-reads the assignment, prepares, and runs the step-up write; the grant is single-use, bound to the second
// scope and to now + expires_in. Returns on acceptance. Apply the failure handlers through runProfessionalWrite.
void performProfessionalAction(const FirmAPIClient &client, const std::string &assignmentID,
                               const BaseProfessionalActionDraft &draft, const FirmProfessionalNativeSession &session,
                               const OneTimeCodeProvider &requestTOTP, const InstantClock &now = systemNow,
                               std::stop_token stop = {});

} // namespace varnel
