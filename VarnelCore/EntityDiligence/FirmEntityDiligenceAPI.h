/*
 * Declares the client for entity-diligence subjects and the resources beneath them:
 * authorizations, snapshots, relationships, corrections and events. An endpoint call builds a
 * request, sends it through the held client with the held token and returns decoded records. Reads
 * need at most a subject identifier, while writes also take a command and an idempotency key
 * chosen by the caller. The class keeps no results between calls, so callers hold on to what they
 * need.
 */
#pragma once

#include "EntityDiligence/EntityDiligenceCommands.h"
#include "EntityDiligence/EntityDiligenceRecords.h"
#include "Transport/FirmAPIClient.h"

#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace varnel {

namespace EntityDiligenceContract {

// Trimmed, 1 to 128 characters, no CR, LF or NUL, not "." or ".."; percent-encoded with the path set less
// "/?#%" (";" encoded too). Throws invalidPathSegment.
std::string pathSegment(std::string_view identifier);

} // namespace EntityDiligenceContract

// The entity-diligence endpoints over the token channel. Calls block; run them off the main thread. Lists and
// event chains are checked after the channel returns, so a broken list is invalidResponse, not decodingFailed.
class FirmEntityDiligenceAPI
{
public:
    // Starts with a slash and ends without one, since the path builder adds "/" before each
    // segment. It is also used alone, to list and to create subjects.
    static constexpr std::string_view root = "/entity-diligence/subjects";

    // The token stays as given here; there is no setter, so a new token means a new object.
    FirmEntityDiligenceAPI(FirmAPIClient client, std::string token);

    // Refers to a member, so the reference must not outlive this object.
    const FirmAPIClient &client() const noexcept { return m_client; }

    // A default stop token has no stop source behind it, so a call made without one cannot be
    // cancelled. Returns 100 subjects at most.
    std::vector<EntityDiligenceSubject> listSubjects(std::stop_token stop = {}) const;
    EntityDiligenceSubject subject(std::string_view id, std::stop_token stop = {}) const;
    EntityDiligenceSubject createSubject(const EntitySubjectCreate &command, std::string_view idempotencyKey,
                                         std::stop_token stop = {}) const;
    std::vector<EntityDiligenceAuthorization> authorizations(std::string_view subjectID,
                                                             std::stop_token stop = {}) const;
    EntityDiligenceAuthorization createAuthorization(std::string_view subjectID,
                                                     const EntityAuthorizationCreate &command,
                                                     std::string_view idempotencyKey, std::stop_token stop = {}) const;
    EntityDiligenceAuthorization revokeAuthorization(std::string_view subjectID, std::string_view authorizationID,
                                                     const EntityAuthorizationRevoke &command,
                                                     std::string_view idempotencyKey, std::stop_token stop = {}) const;
    std::vector<EntityDiligenceSnapshot> snapshots(std::string_view subjectID, std::stop_token stop = {}) const;
    EntityDiligenceSnapshot createSnapshot(std::string_view subjectID, const EntitySnapshotCreate &command,
                                           std::string_view idempotencyKey, std::stop_token stop = {}) const;
    std::vector<EntityDiligenceRelationship> relationships(std::string_view subjectID,
                                                           std::stop_token stop = {}) const;
    EntityDiligenceRelationship createRelationship(std::string_view subjectID, const EntityRelationshipCreate &command,
                                                   std::string_view idempotencyKey, std::stop_token stop = {}) const;
    std::vector<EntityDiligenceCorrection> corrections(std::string_view subjectID, std::stop_token stop = {}) const;
    EntityDiligenceCorrection createCorrection(std::string_view subjectID, const EntityCorrectionCreate &command,
                                               std::string_view idempotencyKey, std::stop_token stop = {}) const;
    EntityDiligenceCorrection resolveCorrection(std::string_view subjectID, std::string_view correctionID,
                                                const EntityCorrectionResolve &command,
                                                std::string_view idempotencyKey, std::stop_token stop = {}) const;
    // Unlike the lists above, this is neither paged nor capped.
    std::vector<EntityDiligenceEvent> events(std::string_view subjectID, std::stop_token stop = {}) const;

private:
    // `paged` adds the fixed limit and offset; without it the query is empty.
    HttpRequest readRequest(const std::string &path, bool paged) const;
    HttpRequest writeRequest(const std::string &path, const nlohmann::ordered_json &body,
                             std::string_view idempotencyKey) const;
    // Defined in the .cpp file, where its uses are. A call from another source file would compile
    // but not link.
    template <typename T>
    std::vector<T> readList(const std::string &path, std::stop_token stop) const;

    FirmAPIClient m_client;
    std::string m_token;
};

} // namespace varnel
