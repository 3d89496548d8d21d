#pragma once

#include "GlobalLegal/GlobalLegalReferences.h"
#include "Transport/FirmAPIClient.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

// The park edition's professional assignments, prepared and called by nothing: the record, its two write bodies
// and three token-channel calls that name the park tenant and law-firm workspace in headers of their own (sent
// even when empty). The record is taken as the service sends it, its legal-clearance flag included.
namespace varnel {

struct ParkProfessionalAssignment
{
    std::string id;
    std::string tenantID;
    std::string enterpriseWorkspaceID;
    std::string lawFirmWorkspaceID;
    std::string lawFirmOrganizationID;
    std::string projectID;
    std::string matterID;
    std::string serviceOrderID;
    std::string serviceAssignmentID;
    std::string resourceType;
    std::string resourceID;
    std::string assignedReviewerUserID;
    std::string status;
    std::string conflictStatus;
    std::optional<std::string> conflictCheckID;
    std::optional<std::string> conflictRuleVersion;
    std::optional<std::string> conflictPartySnapshotSHA256;
    std::string validFrom;
    std::string validUntil;
    std::string resourceInputSnapshotSHA256;
    std::optional<std::string> screeningListVersion;
    std::optional<std::string> resultDecision;
    std::optional<std::string> resultReason;
    std::vector<GlobalLegalEvidenceReference> resultEvidenceReferences;
    bool legalClearanceGranted = false;
    std::string decisionBoundary;
    std::int64_t version = 0;
    std::string createdAt;
    std::string updatedAt;

    static ParkProfessionalAssignment fromJSON(const nlohmann::json &json);
    nlohmann::ordered_json toJSON() const;
    bool operator==(const ParkProfessionalAssignment &) const = default;
};

struct ParkProfessionalConflictRequest
{
    // Each party hash is lower-cased.
    ParkProfessionalConflictRequest(std::int64_t expectedVersion, std::string decision, std::string ruleVersion,
                                    const std::vector<std::string> &partySubjectHashes,
                                    std::vector<GlobalLegalEvidenceReference> evidenceReferences,
                                    std::string explanation);

    std::int64_t expectedVersion;
    std::string decision;
    std::string ruleVersion;
    std::vector<std::string> partySubjectHashes;
    std::vector<GlobalLegalEvidenceReference> evidenceReferences; // "evidence_refs"
    std::string explanation;

    nlohmann::ordered_json toJSON() const;
    bool operator==(const ParkProfessionalConflictRequest &) const = default;
};

struct ParkProfessionalResultRequest
{
    ParkProfessionalResultRequest(std::int64_t expectedVersion, std::string decision, std::string decisionReason,
                                  std::string resourceInputSnapshotSHA256,
                                  std::optional<std::string> screeningListVersion,
                                  std::vector<GlobalLegalEvidenceReference> evidenceReferences);
    // Without a screening list version.
    ParkProfessionalResultRequest(std::int64_t expectedVersion, std::string decision, std::string decisionReason,
                                  std::string resourceInputSnapshotSHA256,
                                  std::vector<GlobalLegalEvidenceReference> evidenceReferences);

    std::int64_t expectedVersion = 0;
    std::string decision;
    std::string decisionReason;
    std::string resourceInputSnapshotSHA256;
    std::optional<std::string> screeningListVersion; // left out when absent
    std::vector<GlobalLegalEvidenceReference> evidenceReferences; // "evidence_refs"

    nlohmann::ordered_json toJSON() const;
    bool operator==(const ParkProfessionalResultRequest &) const = default;
};

// "status" (only when given and not empty, untrimmed) then "limit" clamped to 1 to 100; no offset.
std::vector<ParkProfessionalAssignment> loadParkProfessionalAssignments(const FirmAPIClient &client,
                                                                        const std::string &token,
                                                                        const std::string &tenantID,
                                                                        const std::string &lawFirmWorkspaceID,
                                                                        const std::optional<std::string> &status,
                                                                        int limit, std::stop_token stop = {});
// PATCH ".../{id}/conflict" and ".../{id}/result". The identifier is untrimmed and stays one segment; "", "."
// and ".." are refused with LocalCounselUIError::invalidIdentifier before any request.
ParkProfessionalAssignment recordParkProfessionalConflict(const FirmAPIClient &client, const std::string &id,
                                                          const ParkProfessionalConflictRequest &request,
                                                          const std::string &token, const std::string &tenantID,
                                                          const std::string &lawFirmWorkspaceID,
                                                          std::stop_token stop = {});
ParkProfessionalAssignment submitParkProfessionalResult(const FirmAPIClient &client, const std::string &id,
                                                        const ParkProfessionalResultRequest &request,
                                                        const std::string &token, const std::string &tenantID,
                                                        const std::string &lawFirmWorkspaceID,
                                                        std::stop_token stop = {});

} // namespace varnel
