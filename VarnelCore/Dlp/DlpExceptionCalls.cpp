/*
 * Files, lists and decides DLP exceptions, holding each answer against what the caller asked for.
 * A call first trims and checks its arguments, then posts through sendRecord or fetches the list,
 * and both ways end in sendDecoding, which maps a bad body to one error kind. A decision then goes
 * through validateDlpTransition and requireActor, which compare the new record with the one the
 * caller holds. No state is kept here: the held record supplies the identifier, the expected
 * revision and the bindings. Checks on the answer run after the service has acted, so an error
 * from them does not mean that nothing was recorded.
 */
#include "Dlp/DlpExceptionCalls.h"

#include "Transport/UnicodeText.h"
#include "Transport/ValueForms.h"

#include <limits>
#include <set>

namespace varnel {

namespace {

using json = nlohmann::json;
using Kind = DlpExceptionClientError::Kind;
using StrictDlpException::isIdentifier;
using StrictDlpException::isText;
using StrictDlpException::requireCredential;

[[noreturn]] void raise(Kind kind)
{
    throw DlpExceptionClientError(kind);
}

bool same(std::string_view a, std::string_view b)
{
    return unicode::nfcEquals(a, b);
}

// Returns the trimmed form, which callers must use from here on, both for sending and for
// comparing with the answer: " ev-1 " becomes "ev-1". The maximum counts graphemes, not bytes.
std::string requireIdentifier(const std::string &value, std::size_t maximum)
{
    std::string trimmed = unicode::trimmed(value);
    if (!isIdentifier(trimmed, maximum))
        raise(Kind::invalidInput);
    return trimmed;
}

// The 8 to 500 graphemes are counted after trimming, so padding cannot lift a short reason over
// the minimum.
std::string requireReason(const std::string &reason)
{
    std::string trimmed = unicode::trimmed(reason);
    if (!isText(trimmed, 8, 500))
        raise(Kind::invalidInput);
    return trimmed;
}

// The strict reader refuses what a plain parse would let through (a repeated key, ill-formed UTF-8); any failure
// of the body is the channel's decoding failure.
template <typename Decode>
auto sendDecoding(const FirmAPIClient &client, HttpRequest request, Decode decode, std::stop_token stop)
{
    // Sending stays outside the try block so that transport and service errors reach the caller
    // unchanged.
    const std::string body = client.sendForBody(std::move(request), stop);
    try {
        return decode(strict::parse(body));
    } catch (const FirmAPIError &) {
        // Passes on a FirmAPIError raised while decoding with its own kind, ahead of the general
        // handler that would replace it with decodingFailed.
        throw;
    } catch (const std::exception &) {
        throw FirmAPIError(FirmAPIError::Kind::decodingFailed);
    }
}

DlpExceptionRequest sendRecord(const FirmAPIClient &client, const std::string &path, const nlohmann::ordered_json &body,
                               const std::string &token, std::stop_token stop)
{
    HttpRequest request = client.builder().makeAuthorizedJSONRequest(
        path, token, "POST", body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    return sendDecoding(client, std::move(request), [](const json &value) { return DlpExceptionRequest::fromJSON(value); },
                        stop);
}

// Approve and reject: a valid actor, a pending record, and not the requester.
std::string requireDistinctReviewer(const DlpExceptionRequest &request, const std::string &actorID)
{
    // The order of the tests decides which error is reported: a malformed actor first, then a
    // record that is no longer pending, then the requester acting as reviewer.
    std::string actor = requireIdentifier(actorID, 128);
    if (request.status != DlpExceptionStatus::pending)
        raise(Kind::unexpectedStatus);
    if (same(actor, request.requestedByActorID))
        raise(Kind::makerCheckerRequired);
    return actor;
}

// Accepts the answer only as the direct successor of the held record: from revision 1 it must be
// 2, and 3 means that something else happened in between. The test for the largest value comes
// first because adding 1 to it would overflow a signed integer. updatedAt is left out of the
// comparison since a decision may change it.
void validateDlpTransition(const DlpExceptionRequest &from, const DlpExceptionRequest &to, DlpExceptionStatus status)
{
    if (to.status != status)
        raise(Kind::unexpectedStatus);
    // A held revision at the largest value has no successor; it can never match.
    if (from.revision == std::numeric_limits<std::int64_t>::max() || to.revision != from.revision + 1)
        raise(Kind::revisionMismatch);
    // Timestamps compare as the service wrote them, not as instants.
    if (!same(to.id, from.id) || !same(to.scopeUserID, from.scopeUserID) || to.exitKey != from.exitKey
        || !same(to.preflightEventID, from.preflightEventID) || !same(to.requestedByActorID, from.requestedByActorID)
        || !same(to.expiresAt, from.expiresAt) || !same(to.requestedAt, from.requestedAt))
        raise(Kind::resourceBindingMismatch);
    if (!same(to.policyReleaseID, from.policyReleaseID) || !same(to.policyReleaseVersion, from.policyReleaseVersion)
        || !same(to.policyScope, from.policyScope))
        raise(Kind::policyBindingMismatch);
}

void requireActor(const std::optional<std::string> &recorded, const std::string &actor)
{
    // The actor is not part of the request body, so this is where a token belonging to another
    // account than the caller assumed shows up. A missing actor counts as a mismatch.
    if (!recorded || !same(*recorded, actor))
        raise(Kind::resourceBindingMismatch);
}

nlohmann::ordered_json reasonBody(const DlpExceptionRequest &request, const std::string &reason)
{
    nlohmann::ordered_json body;
    body["expected_revision"] = request.revision;
    body["reason"] = reason;
    return body;
}

} // namespace

std::string dlpDecisionPath(const std::string &requestID, const std::string &action)
{
    const std::string id = requireIdentifier(requestID, 64);
    // A dot segment would address another endpoint.
    if (id == "." || id == "..")
        raise(Kind::invalidInput);
    // The action goes into the path unencoded, so it must match one of the three words exactly;
    // "Approve" is refused.
    if (action != "approve" && action != "reject" && action != "revoke")
        raise(Kind::invalidInput);
    // The identifier rule has already refused "/", "?" and "#"; "%" passes it and must be encoded,
    // so "a%b" becomes "a%25b" and is not read as an escape.
    return "/dlp-exceptions/" + percentEncodePath(id, "/?#%") + "/" + action;
}

DlpExceptionRequest requestDlpException(const FirmAPIClient &client, const std::string &preflightEventID,
                                        const DlpExceptionPolicyBinding &policyBinding, const std::string &actorID,
                                        const std::string &reason, const std::string &token, std::stop_token stop)
{
    const std::string preflight = requireIdentifier(preflightEventID, 100);
    const std::string actor = requireIdentifier(actorID, 128);
    const std::string trimmedReason = requireReason(reason);
    // Unlike the arguments above, the token is not trimmed: surrounding whitespace makes it
    // invalid.
    requireCredential(token);

    nlohmann::ordered_json body;
    body["preflight_event_id"] = preflight;
    body["reason"] = trimmedReason;
    const DlpExceptionRequest created = sendRecord(client, "/dlp-exceptions", body, token, stop);

    if (created.status != DlpExceptionStatus::pending)
        raise(Kind::unexpectedStatus);
    if (created.revision != 1)
        raise(Kind::revisionMismatch);
    if (!same(created.preflightEventID, preflight) || !same(created.requestedByActorID, actor))
        raise(Kind::resourceBindingMismatch);
    // The binding is not sent either. Comparing it here reveals that the service applied another
    // policy release than the one the caller's preflight ran under.
    if (!same(created.policyReleaseID, policyBinding.releaseID())
        || !same(created.policyReleaseVersion, policyBinding.releaseVersion())
        || !same(created.policyScope, policyBinding.scope()))
        raise(Kind::policyBindingMismatch);
    return created;
}

std::vector<DlpExceptionRequest> loadPendingDlpExceptions(const FirmAPIClient &client, const std::string &token,
                                                          int limit, std::stop_token stop)
{
    if (limit < 1 || limit > 200)
        raise(Kind::invalidInput);
    requireCredential(token);

    HttpRequest request = client.builder().makeAuthorizedGETRequest(
        "/dlp-exceptions", token, { { "status", "pending" }, { "limit", std::to_string(limit) } });
    std::vector<DlpExceptionRequest> records = sendDecoding(client, std::move(request), decodeDlpExceptionArray, stop);

    if (records.size() > static_cast<std::size_t>(limit))
        raise(Kind::invalidContract);
    std::set<std::string> ids;
    for (const DlpExceptionRequest &record : records) {
        // The set compares bytes, so identifiers are normalised to NFC first; a composed and a
        // decomposed "é" then count as the same identifier, in line with same().
        if (!ids.insert(unicode::nfc(record.id)).second)
            raise(Kind::invalidContract);
    }
    // One record that is not pending refuses the whole list; it is not filtered out.
    for (const DlpExceptionRequest &record : records) {
        if (record.status != DlpExceptionStatus::pending)
            raise(Kind::unexpectedStatus);
    }
    return records;
}

DlpExceptionRequest approveDlpException(const FirmAPIClient &client, const DlpExceptionRequest &request,
                                        const std::string &actorID, const std::string &token, std::stop_token stop)
{
    const std::string actor = requireDistinctReviewer(request, actorID);
    const std::string path = dlpDecisionPath(request.id, "approve");
    requireCredential(token);

    nlohmann::ordered_json body;
    body["expected_revision"] = request.revision;
    const DlpExceptionRequest decided = sendRecord(client, path, body, token, stop);
    validateDlpTransition(request, decided, DlpExceptionStatus::approved);
    requireActor(decided.approvedByActorID, actor);
    return decided;
}

DlpExceptionRequest rejectDlpException(const FirmAPIClient &client, const DlpExceptionRequest &request,
                                       const std::string &actorID, const std::string &reason,
                                       const std::string &token, std::stop_token stop)
{
    const std::string actor = requireDistinctReviewer(request, actorID);
    const std::string path = dlpDecisionPath(request.id, "reject");
    const std::string trimmedReason = requireReason(reason);
    requireCredential(token);

    const DlpExceptionRequest decided = sendRecord(client, path, reasonBody(request, trimmedReason), token, stop);
    validateDlpTransition(request, decided, DlpExceptionStatus::rejected);
    requireActor(decided.rejectedByActorID, actor);
    return decided;
}

DlpExceptionRequest revokeDlpException(const FirmAPIClient &client, const DlpExceptionRequest &request,
                                       const std::string &actorID, const std::string &reason,
                                       const std::string &token, std::stop_token stop)
{
    // Revoking also starts from an approved record, so requireDistinctReviewer does not fit. A
    // status outside these two is reported as invalidInput, where approve and reject report
    // unexpectedStatus.
    if (request.status != DlpExceptionStatus::pending && request.status != DlpExceptionStatus::approved)
        raise(Kind::invalidInput);
    const std::string actor = requireIdentifier(actorID, 128);
    const std::string path = dlpDecisionPath(request.id, "revoke");
    const std::string trimmedReason = requireReason(reason);
    requireCredential(token);

    const DlpExceptionRequest decided = sendRecord(client, path, reasonBody(request, trimmedReason), token, stop);
    // The successor rule covers both starting points: a pending record at revision 1 must come
    // back at 2, an approved one at 2 must come back at 3.
    validateDlpTransition(request, decided, DlpExceptionStatus::revoked);
    requireActor(decided.revokedByActorID, actor);
    return decided;
}

} // namespace varnel
