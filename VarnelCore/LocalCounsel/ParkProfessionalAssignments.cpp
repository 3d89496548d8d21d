/*
 * Lists park professional assignments and sends the two PATCH writes that act on one of them. A
 * write starts as a request struct, becomes ordered JSON through toJSON, and goes through
 * parkWrite, which checks the identifier, builds the path, adds the park headers and returns the
 * record decoded from the answer. The list call builds its own query but uses the same base path
 * and header pair. Nothing is kept between calls: client, token, tenant and workspace are passed
 * in by the caller.
 */
#include "LocalCounsel/ParkProfessionalAssignments.h"

#include "LocalCounsel/LocalCounselCalls.h"
#include "LocalCounsel/LocalCounselProfessionalContract.h"
#include "LocalCounsel/LocalCounselRecords.h"
#include "LocalCounsel/LocalCounselRequests.h"
#include "LocalCounsel/LocalCounselUIError.h"
#include "Transport/StrictJSON.h"
#include "Transport/ValueForms.h"

#include <algorithm>

namespace varnel {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using strict::optionalString;
using strict::requireString;

// Has no trailing slash: the list call uses it as it stands, and parkWrite adds the "/" before the
// identifier.
constexpr const char *assignmentsPath = "/park/global-legal/professional-assignments";

// An absent value leaves the key out altogether instead of writing null. A present but empty
// string is still written, as "".
void putOptional(ordered_json &object, const char *key, const std::optional<std::string> &value)
{
    if (value)
        object[key] = *value;
}

ordered_json evidenceJSON(const std::vector<GlobalLegalEvidenceReference> &items)
{
    // Starting from array() matters for an empty list: a default-constructed JSON value would go
    // out as null, while this gives [].
    ordered_json array = ordered_json::array();
    for (const auto &item : items)
        array.push_back(item.toJSON());
    return array;
}

// The one place that names the park headers, so the list call and the writes can't drift apart.
// Empty values are passed on as they are.
HttpHeaders parkHeaders(const std::string &tenantID, const std::string &lawFirmWorkspaceID)
{
    return { { "X-Park-Tenant-ID", tenantID }, { "X-Workspace-ID", lawFirmWorkspaceID } };
}

// Common path of both writes. The suffix must bring its own leading "/", since it is appended
// straight after the encoded identifier: "a/b" with "/conflict" ends in "/a%2Fb/conflict".
ParkProfessionalAssignment parkWrite(const FirmAPIClient &client, const std::string &id, const char *suffix,
                                     const ordered_json &body, const std::string &token, const std::string &tenantID,
                                     const std::string &lawFirmWorkspaceID, std::stop_token stop)
{
    // Escaping can't neutralise these three, because dots are ordinary path characters. With "..",
    // a resolver would turn ".../professional-assignments/../conflict" into
    // "/park/global-legal/conflict", and an empty identifier would leave an empty segment.
    if (id.empty() || id == "." || id == "..")
        throw LocalCounselUIError(LocalCounselUIError::invalidIdentifier);
    // "/", "?", "#" and "%" are escaped too, so the identifier stays one segment.
    const std::string path = std::string(assignmentsPath) + "/" + percentEncodePath(id, "/?#%") + suffix;
    HttpRequest request = client.builder().makeAuthorizedJSONRequest(path, token, "PATCH", encodeLocalCounselBody(body));
    // The builder call above is given no extra headers, unlike makeFetchRequest in the list call,
    // so they are added to the finished request before it is sent.
    for (const auto &[name, value] : parkHeaders(tenantID, lawFirmWorkspaceID))
        request.setHeader(name, value);
    return client.send<ParkProfessionalAssignment>(std::move(request), stop);
}

} // namespace

// Reads the members in turn and returns the record only at the end, so an exception from a helper
// leaves the caller with no half-filled record. Keys that aren't asked for here are ignored. A new
// field has to be added both here and in toJSON, or it is lost when a record is written out again.
ParkProfessionalAssignment ParkProfessionalAssignment::fromJSON(const json &o)
{
    strict::requireObject(o);
    ParkProfessionalAssignment a;
    a.id = requireString(o, "id");
    a.tenantID = requireString(o, "tenant_id");
    a.enterpriseWorkspaceID = requireString(o, "enterprise_workspace_id");
    a.lawFirmWorkspaceID = requireString(o, "law_firm_workspace_id");
    a.lawFirmOrganizationID = requireString(o, "law_firm_organization_id");
    a.projectID = requireString(o, "project_id");
    a.matterID = requireString(o, "matter_id");
    a.serviceOrderID = requireString(o, "service_order_id");
    a.serviceAssignmentID = requireString(o, "service_assignment_id");
    a.resourceType = requireString(o, "resource_type");
    a.resourceID = requireString(o, "resource_id");
    a.assignedReviewerUserID = requireString(o, "assigned_reviewer_user_id");
    a.status = requireString(o, "status");
    a.conflictStatus = requireString(o, "conflict_status");
    a.conflictCheckID = optionalString(o, "conflict_check_id");
    a.conflictRuleVersion = optionalString(o, "conflict_rule_version");
    a.conflictPartySnapshotSHA256 = optionalString(o, "conflict_party_snapshot_sha256");
    a.validFrom = requireString(o, "valid_from");
    a.validUntil = requireString(o, "valid_until");
    a.resourceInputSnapshotSHA256 = requireString(o, "resource_input_snapshot_sha256");
    a.screeningListVersion = optionalString(o, "screening_list_version");
    a.resultDecision = optionalString(o, "result_decision");
    a.resultReason = optionalString(o, "result_reason");
    // Element order is kept. An exception from one reference isn't caught here, so it abandons the
    // whole record, not just that element.
    for (const auto &element : strict::requireArrayMember(o, "result_evidence_refs"))
        a.resultEvidenceReferences.push_back(GlobalLegalEvidenceReference::fromJSON(element));
    a.legalClearanceGranted = strict::requireBool(o, "legal_clearance_granted");
    a.decisionBoundary = requireString(o, "decision_boundary");
    a.version = strict::requireWholeNumber(o, "version");
    a.createdAt = requireString(o, "created_at");
    a.updatedAt = requireString(o, "updated_at");
    return a;
}

// Writes the same keys, in the same order, as fromJSON reads them. The members read through
// optionalString go through putOptional, so an absent one disappears from the object.
ordered_json ParkProfessionalAssignment::toJSON() const
{
    ordered_json o = ordered_json::object();
    o["id"] = id;
    o["tenant_id"] = tenantID;
    o["enterprise_workspace_id"] = enterpriseWorkspaceID;
    o["law_firm_workspace_id"] = lawFirmWorkspaceID;
    o["law_firm_organization_id"] = lawFirmOrganizationID;
    o["project_id"] = projectID;
    o["matter_id"] = matterID;
    o["service_order_id"] = serviceOrderID;
    o["service_assignment_id"] = serviceAssignmentID;
    o["resource_type"] = resourceType;
    o["resource_id"] = resourceID;
    o["assigned_reviewer_user_id"] = assignedReviewerUserID;
    o["status"] = status;
    o["conflict_status"] = conflictStatus;
    putOptional(o, "conflict_check_id", conflictCheckID);
    putOptional(o, "conflict_rule_version", conflictRuleVersion);
    putOptional(o, "conflict_party_snapshot_sha256", conflictPartySnapshotSHA256);
    o["valid_from"] = validFrom;
    o["valid_until"] = validUntil;
    o["resource_input_snapshot_sha256"] = resourceInputSnapshotSHA256;
    putOptional(o, "screening_list_version", screeningListVersion);
    putOptional(o, "result_decision", resultDecision);
    putOptional(o, "result_reason", resultReason);
    // Written even when there are no references, as [], because fromJSON reads this member as a
    // required array.
    o["result_evidence_refs"] = evidenceJSON(resultEvidenceReferences);
    o["legal_clearance_granted"] = legalClearanceGranted;
    o["decision_boundary"] = decisionBoundary;
    o["version"] = version;
    o["created_at"] = createdAt;
    o["updated_at"] = updatedAt;
    return o;
}

// The hashes come in by const reference because they are rebuilt one by one in the body; the other
// strings and the evidence list are moved into place unchanged.
ParkProfessionalConflictRequest::ParkProfessionalConflictRequest(std::int64_t expectedVersion_, std::string decision_,
                                                                 std::string ruleVersion_,
                                                                 const std::vector<std::string> &partySubjectHashes_,
                                                                 std::vector<GlobalLegalEvidenceReference> evidenceReferences_,
                                                                 std::string explanation_)
    : expectedVersion(expectedVersion_), decision(std::move(decision_)), ruleVersion(std::move(ruleVersion_)),
      evidenceReferences(std::move(evidenceReferences_)), explanation(std::move(explanation_))
{
    // Order and duplicates survive the mapping: {"AB", "ab"} becomes {"ab", "ab"}, still two
    // entries.
    partySubjectHashes.reserve(partySubjectHashes_.size());
    for (const auto &hash : partySubjectHashes_)
        partySubjectHashes.push_back(unicodeLowercased(hash));
}

ordered_json ParkProfessionalConflictRequest::toJSON() const
{
    ordered_json o = ordered_json::object();
    o["expected_version"] = expectedVersion;
    o["decision"] = decision;
    o["rule_version"] = ruleVersion;
    // The library converts a vector of strings to a JSON array by itself, [] when empty. The
    // evidence references go through evidenceJSON so that their own toJSON decides their form.
    o["party_subject_hashes"] = partySubjectHashes;
    o["evidence_refs"] = evidenceJSON(evidenceReferences);
    o["explanation"] = explanation;
    return o;
}

// The snapshot digest is stored exactly as given, unlike the party hashes of the conflict request:
// "AB12" stays "AB12". A caller who needs a particular letter case has to supply it.
ParkProfessionalResultRequest::ParkProfessionalResultRequest(std::int64_t expectedVersion_, std::string decision_,
                                                             std::string decisionReason_,
                                                             std::string resourceInputSnapshotSHA256_,
                                                             std::optional<std::string> screeningListVersion_,
                                                             std::vector<GlobalLegalEvidenceReference> evidenceReferences_)
    : expectedVersion(expectedVersion_), decision(std::move(decision_)), decisionReason(std::move(decisionReason_)),
      resourceInputSnapshotSHA256(std::move(resourceInputSnapshotSHA256_)),
      screeningListVersion(std::move(screeningListVersion_)), evidenceReferences(std::move(evidenceReferences_))
{
}

// Delegates with nullopt, so the body has no "screening_list_version" key. The overloads are told
// apart by argument count, five here against six above.
ParkProfessionalResultRequest::ParkProfessionalResultRequest(std::int64_t expectedVersion_, std::string decision_,
                                                             std::string decisionReason_,
                                                             std::string resourceInputSnapshotSHA256_,
                                                             std::vector<GlobalLegalEvidenceReference> evidenceReferences_)
    : ParkProfessionalResultRequest(expectedVersion_, std::move(decision_), std::move(decisionReason_),
                                    std::move(resourceInputSnapshotSHA256_), std::nullopt, std::move(evidenceReferences_))
{
}

ordered_json ParkProfessionalResultRequest::toJSON() const
{
    ordered_json o = ordered_json::object();
    o["expected_version"] = expectedVersion;
    o["decision"] = decision;
    o["decision_reason"] = decisionReason;
    o["resource_input_snapshot_sha256"] = resourceInputSnapshotSHA256;
    // Nullopt drops the key, but an empty string is sent as "", so the two are different requests
    // to the service.
    putOptional(o, "screening_list_version", screeningListVersion);
    o["evidence_refs"] = evidenceJSON(evidenceReferences);
    return o;
}

std::vector<ParkProfessionalAssignment> loadParkProfessionalAssignments(const FirmAPIClient &client,
                                                                        const std::string &token,
                                                                        const std::string &tenantID,
                                                                        const std::string &lawFirmWorkspaceID,
                                                                        const std::optional<std::string> &status,
                                                                        int limit, std::stop_token stop)
{
    QueryItems query;
    // The first test guards the dereference. An empty status counts as no filter, while one made
    // of spaces is sent as it is.
    if (status && !status->empty())
        query.emplace_back("status", *status);
    // Out-of-range limits are pulled to the nearest bound, not refused: 0 and -5 become 1, 40
    // stays 40, and 500 becomes 100. The parameter is sent on each call, after any status.
    query.emplace_back("limit", std::to_string(std::clamp(limit, 1, LocalCounselProfessionalContract::parkMaximumListLimit)));
    // The answer holds a list, so a decoder is passed in that builds the records from the body,
    // where the writes decode a single record through send.
    return client.sendDecoding(
        client.makeFetchRequest(assignmentsPath, token, query, parkHeaders(tenantID, lawFirmWorkspaceID)),
        [](const json &body) { return decodeLocalCounselList<ParkProfessionalAssignment>(body); }, stop);
}

ParkProfessionalAssignment recordParkProfessionalConflict(const FirmAPIClient &client, const std::string &id,
                                                          const ParkProfessionalConflictRequest &request,
                                                          const std::string &token, const std::string &tenantID,
                                                          const std::string &lawFirmWorkspaceID, std::stop_token stop)
{
    // The body is built before parkWrite looks at the identifier, but a refused identifier still
    // stops the call before a request exists.
    return parkWrite(client, id, "/conflict", request.toJSON(), token, tenantID, lawFirmWorkspaceID, stop);
}

ParkProfessionalAssignment submitParkProfessionalResult(const FirmAPIClient &client, const std::string &id,
                                                        const ParkProfessionalResultRequest &request,
                                                        const std::string &token, const std::string &tenantID,
                                                        const std::string &lawFirmWorkspaceID, std::stop_token stop)
{
    // Differs from the conflict write only in the suffix and the body; identifier rules, headers
    // and decoding are shared, so a change in parkWrite affects both.
    return parkWrite(client, id, "/result", request.toJSON(), token, tenantID, lawFirmWorkspaceID, stop);
}

} // namespace varnel
