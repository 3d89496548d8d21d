#pragma once

#include <string>
#include <string_view>
#include <vector>

// The local-counsel feature's switches and limits, and the park edition prepared as a contract: its paths can be
// built and its guard rules evaluated, but nothing in the client builds those paths, runs those guards or calls
// the park routes. Text comparisons are canonical (NFC) equality.
namespace varnel::LocalCounselProfessionalContract {

inline constexpr bool basicProfessionalAvailable = true;
inline constexpr bool parkBackendContractAvailable = true;
inline constexpr bool parkProfessionalAvailable = false;
inline constexpr bool parkTrustedSessionAvailable = false;
inline constexpr bool parkRoutesCallable = false;
inline constexpr int maximumListLimit = 200;
inline constexpr int parkMaximumListLimit = 100;
inline constexpr int parkMaximumOffset = 10000;

const std::vector<std::string> &parkReadPermissions();
const std::vector<std::string> &parkWritePermissions();

std::string parkReviewerEngagementsPath(int limit, int offset);
std::string parkConflictChecksPath(int limit, int offset);
std::string parkConflictPath(std::string_view engagementID);
std::string parkOpinionPath(std::string_view engagementID);
std::string parkOpinionWithdrawPath(std::string_view opinionID);
std::string parkEventsPath(std::string_view engagementID, int limit, int offset);

// Blocker texts in the order of the checks; empty means allowed.
std::vector<std::string> parkContextBlockers(std::string_view source, std::string_view tenantID,
                                             std::string_view lawFirmWorkspaceID, std::string_view workspaceType,
                                             const std::vector<std::string> &permissions, bool write);
std::vector<std::string> parkActionBlockers(std::string_view source, std::string_view tenantID,
                                            std::string_view lawFirmWorkspaceID, std::string_view workspaceType,
                                            const std::vector<std::string> &permissions, std::string_view action,
                                            std::string_view currentUserID, std::string_view assignedReviewerID,
                                            std::string_view assignmentRole, bool assignmentActive,
                                            bool assignmentUniqueLead, bool canAssignService);

} // namespace varnel::LocalCounselProfessionalContract
