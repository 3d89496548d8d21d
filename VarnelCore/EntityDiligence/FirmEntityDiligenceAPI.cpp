/*
 * Turns each entity-diligence call into an HTTP request and its decoded answer. Caller identifiers
 * go through pathSegment while the path is built, then readRequest or writeRequest adds the token
 * and, for writes, the body and idempotency key. All of this happens before the send, so an
 * identifier or key that is refused stops the call before the channel is used. Paged lists share
 * readList, which checks size and distinct identifiers after decoding; events take their own route
 * because their check needs the whole chain. The methods read the client and token set by the
 * constructor and change neither.
 */
#include "EntityDiligence/FirmEntityDiligenceAPI.h"

#include "Transport/NeverDestroyed.h"
#include "Transport/UnicodeText.h"
#include "Transport/ValueForms.h"

namespace varnel {

namespace EntityDiligenceContract {

// Returns the identifier as one encoded path segment: " ab/c " is trimmed to "ab/c" and becomes
// "ab%2Fc", so its slash cannot start a further segment.
std::string pathSegment(std::string_view identifier)
{
    // Throws every time it is called. The lines after each use rely on that, as there is no return
    // beside it.
    const auto refuse = [] {
        throw EntityDiligenceContractError(EntityDiligenceContractError::Kind::invalidPathSegment);
    };
    // Comes first so that trimming and counting work on well-formed text.
    if (!unicode::isValidUTF8(identifier))
        refuse();
    // The tests below and the result all use the trimmed text, so a blank identifier counts as
    // empty and " .. " is caught as "..". The character search then finds line breaks left inside,
    // as in "a\nb". Its view is given the length 3 because one built from the literal alone would
    // end before the NUL and not look for it.
    const std::string text = unicode::trimmed(identifier);
    // "." and ".." would address another endpoint once the path is resolved.
    if (text.empty() || text == "." || text == ".." || unicode::graphemeCount(text) > 128
        || text.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
        refuse();
    // Encoding comes last so that the limit of 128 applies to the characters of the identifier and
    // not to their longer encoded form; one Chinese character alone becomes nine bytes such as
    // %E4%B8%AD.
    return percentEncodePath(text);
}

} // namespace EntityDiligenceContract

namespace {

// Joins the root, the subject and any further components: "s1" with { "authorizations", "a1",
// "revoke" } gives /entity-diligence/subjects/s1/authorizations/a1/revoke. Throws
// invalidPathSegment if any part is refused.
std::string subjectPath(std::string_view subjectID, std::initializer_list<std::string_view> components = {})
{
    std::string path = std::string(FirmEntityDiligenceAPI::root) + "/" + EntityDiligenceContract::pathSegment(subjectID);
    // The separators are added outside pathSegment and so stay plain slashes. Fixed words take the
    // same route as identifiers and come out unchanged.
    for (const std::string_view component : components)
        path += "/" + EntityDiligenceContract::pathSegment(component);
    return path;
}

} // namespace

FirmEntityDiligenceAPI::FirmEntityDiligenceAPI(FirmAPIClient client, std::string token)
    : m_client(std::move(client)), m_token(std::move(token))
{
}

HttpRequest FirmEntityDiligenceAPI::readRequest(const std::string &path, bool paged) const
{
    // Built once, on the first call. The limit equals the 100 that readList passes to
    // validateList, and the two must change together: a larger page would be refused as
    // invalidResponse. The offset is fixed at 0, so a list call asks for the first page.
    static const auto &page = neverDestroyed(QueryItems { { "limit", "100" }, { "offset", "0" } });
    return m_client.builder().makeAuthorizedGETRequest(path, m_token, paged ? page : QueryItems {});
}

// Builds the POST that the create, revoke and resolve methods share. The caller supplies the key;
// to repeat a write as the same operation it has to pass the same key again.
HttpRequest FirmEntityDiligenceAPI::writeRequest(const std::string &path, const nlohmann::ordered_json &body,
                                                 std::string_view idempotencyKey) const
{
    // The result is not used, so a refusal has to come as an exception, and it comes before the
    // request is built.
    EntityDiligenceIdempotencyKey::validate(idempotencyKey);
    // Compact output with non-ASCII text left as UTF-8. The replace handler writes U+FFFD for
    // invalid bytes, where the default handler would throw. ordered_json keeps the order in which
    // the command added its keys.
    HttpRequest request = m_client.builder().makeAuthorizedJSONRequest(
        path, m_token, "POST", body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    request.setHeader("Idempotency-Key", std::string(idempotencyKey));
    return request;
}

// Fetches, decodes and checks one page of any record type that has fromJSON and a string id.
template <typename T>
std::vector<T> FirmEntityDiligenceAPI::readList(const std::string &path, std::stop_token stop) const
{
    std::vector<T> records
        = m_client.sendDecoding(readRequest(path, true), decodeEntityDiligenceArray<T>, std::move(stop));
    // A reply with more than 100 records is refused as a whole, not cut to size.
    EntityDiligenceContract::validateList(records, 100);
    return records;
}

std::vector<EntityDiligenceSubject> FirmEntityDiligenceAPI::listSubjects(std::stop_token stop) const
{
    return readList<EntityDiligenceSubject>(std::string(root), std::move(stop));
}

EntityDiligenceSubject FirmEntityDiligenceAPI::subject(std::string_view id, std::stop_token stop) const
{
    // An empty id is refused by pathSegment, so this cannot turn into a request for the list at
    // the root.
    return m_client.send<EntityDiligenceSubject>(readRequest(subjectPath(id), false), std::move(stop));
}

EntityDiligenceSubject FirmEntityDiligenceAPI::createSubject(const EntitySubjectCreate &command,
                                                             std::string_view idempotencyKey,
                                                             std::stop_token stop) const
{
    // Posts to the path that listSubjects reads. No identifier goes into it, so the key is the one
    // argument checked here besides whatever toJSON checks.
    return m_client.send<EntityDiligenceSubject>(writeRequest(std::string(root), command.toJSON(), idempotencyKey),
                                                 std::move(stop));
}

std::vector<EntityDiligenceAuthorization> FirmEntityDiligenceAPI::authorizations(std::string_view subjectID,
                                                                                 std::stop_token stop) const
{
    return readList<EntityDiligenceAuthorization>(subjectPath(subjectID, { "authorizations" }), std::move(stop));
}

EntityDiligenceAuthorization FirmEntityDiligenceAPI::createAuthorization(std::string_view subjectID,
                                                                         const EntityAuthorizationCreate &command,
                                                                         std::string_view idempotencyKey,
                                                                         std::stop_token stop) const
{
    // Built as a separate statement ahead of the request: when both the subject identifier and the
    // key are bad, the caller sees invalidPathSegment. The other writes beneath a subject keep
    // this order.
    const std::string path = subjectPath(subjectID, { "authorizations" });
    return m_client.send<EntityDiligenceAuthorization>(writeRequest(path, command.toJSON(), idempotencyKey),
                                                       std::move(stop));
}

EntityDiligenceAuthorization FirmEntityDiligenceAPI::revokeAuthorization(std::string_view subjectID,
                                                                         std::string_view authorizationID,
                                                                         const EntityAuthorizationRevoke &command,
                                                                         std::string_view idempotencyKey,
                                                                         std::stop_token stop) const
{
    // Revoking is a POST to an action path under the authorization, and the answer is decoded as a
    // full authorization record. Both identifiers are checked and encoded separately.
    const std::string path = subjectPath(subjectID, { "authorizations", authorizationID, "revoke" });
    return m_client.send<EntityDiligenceAuthorization>(writeRequest(path, command.toJSON(), idempotencyKey),
                                                       std::move(stop));
}

std::vector<EntityDiligenceSnapshot> FirmEntityDiligenceAPI::snapshots(std::string_view subjectID,
                                                                       std::stop_token stop) const
{
    return readList<EntityDiligenceSnapshot>(subjectPath(subjectID, { "snapshots" }), std::move(stop));
}

EntityDiligenceSnapshot FirmEntityDiligenceAPI::createSnapshot(std::string_view subjectID,
                                                               const EntitySnapshotCreate &command,
                                                               std::string_view idempotencyKey,
                                                               std::stop_token stop) const
{
    const std::string path = subjectPath(subjectID, { "snapshots" });
    return m_client.send<EntityDiligenceSnapshot>(writeRequest(path, command.toJSON(), idempotencyKey),
                                                  std::move(stop));
}

std::vector<EntityDiligenceRelationship> FirmEntityDiligenceAPI::relationships(std::string_view subjectID,
                                                                               std::stop_token stop) const
{
    return readList<EntityDiligenceRelationship>(subjectPath(subjectID, { "relationships" }), std::move(stop));
}

EntityDiligenceRelationship FirmEntityDiligenceAPI::createRelationship(std::string_view subjectID,
                                                                       const EntityRelationshipCreate &command,
                                                                       std::string_view idempotencyKey,
                                                                       std::stop_token stop) const
{
    const std::string path = subjectPath(subjectID, { "relationships" });
    return m_client.send<EntityDiligenceRelationship>(writeRequest(path, command.toJSON(), idempotencyKey),
                                                      std::move(stop));
}

std::vector<EntityDiligenceCorrection> FirmEntityDiligenceAPI::corrections(std::string_view subjectID,
                                                                           std::stop_token stop) const
{
    return readList<EntityDiligenceCorrection>(subjectPath(subjectID, { "corrections" }), std::move(stop));
}

EntityDiligenceCorrection FirmEntityDiligenceAPI::createCorrection(std::string_view subjectID,
                                                                   const EntityCorrectionCreate &command,
                                                                   std::string_view idempotencyKey,
                                                                   std::stop_token stop) const
{
    const std::string path = subjectPath(subjectID, { "corrections" });
    return m_client.send<EntityDiligenceCorrection>(writeRequest(path, command.toJSON(), idempotencyKey),
                                                    std::move(stop));
}

EntityDiligenceCorrection FirmEntityDiligenceAPI::resolveCorrection(std::string_view subjectID,
                                                                    std::string_view correctionID,
                                                                    const EntityCorrectionResolve &command,
                                                                    std::string_view idempotencyKey,
                                                                    std::stop_token stop) const
{
    // Same shape as revokeAuthorization: the correction is addressed beneath its subject, with the
    // action as the last segment.
    const std::string path = subjectPath(subjectID, { "corrections", correctionID, "resolve" });
    return m_client.send<EntityDiligenceCorrection>(writeRequest(path, command.toJSON(), idempotencyKey),
                                                    std::move(stop));
}

// Reads the chain without limit or offset and bypasses readList, so the cap of 100 does not apply.
// validateEvents expects an unbroken run from sequence 1, which a page from further on could not
// satisfy.
std::vector<EntityDiligenceEvent> FirmEntityDiligenceAPI::events(std::string_view subjectID,
                                                                 std::stop_token stop) const
{
    std::vector<EntityDiligenceEvent> events = m_client.sendDecoding(
        readRequest(subjectPath(subjectID, { "events" }), false), decodeEntityDiligenceArray<EntityDiligenceEvent>,
        std::move(stop));
    // Checked before the return, so a break anywhere in the chain throws and the caller does not
    // receive the sound part before it.
    EntityDiligenceContract::validateEvents(events);
    return events;
}

} // namespace varnel
