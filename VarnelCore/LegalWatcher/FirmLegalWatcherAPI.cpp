/*
 * Turns legal watcher request values into HTTP calls and hands back decoded records. A request
 * body checks its values in its constructor, so toJSON can write the fields without looking at
 * them again. The commands build a path from the identifier, serialise the body if there is one
 * and go through post. The two list reads check limit and filter, then go through readList, which
 * also refuses repeated identifiers. fetchLegalWatcherLists runs both list reads at once on two
 * threads that share one client and token.
 */
#include "LegalWatcher/FirmLegalWatcherAPI.h"

#include "Transport/ValueForms.h"

#include <algorithm>
#include <future>
#include <set>
#include <thread>

namespace varnel {

namespace {

using ordered_json = nlohmann::ordered_json;

// A false condition becomes FirmAPIError invalidResponse. The same kind covers a caller's bad
// argument and a bad list from the service, so the kind alone does not tell them apart.
void require(bool condition)
{
    if (!condition)
        throw FirmAPIError(FirmAPIError::Kind::invalidResponse);
}

// Both ends are included: 30 and 3600 pass, 29 and 3601 do not.
bool isLeaseLength(std::int64_t seconds)
{
    return seconds >= 30 && seconds <= 3600;
}

// An indent of -1 puts the JSON on one line, and ordered_json keeps the keys in the order they
// were added. Bytes that are not valid UTF-8 become U+FFFD; the library's default strict handler
// would throw on them.
std::string dump(const ordered_json &body)
{
    return body.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

// An absent filter passes. A present one must equal a table entry exactly, case included:
// "confirmed" is accepted as a status and "Confirmed" is refused. N is deduced, so tables of
// different lengths share this check.
template <std::size_t N>
void requireFilter(const std::optional<std::string> &value, const std::array<std::string_view, N> &allowed)
{
    require(!value || std::find(allowed.begin(), allowed.end(), *value) != allowed.end());
}

// Limit and filter are not checked here, so callers must do that first. With limit 50 and a
// "status" filter of "confirmed" the query is limit=50, then status=confirmed; without a filter
// only the limit is sent.
template <typename T>
std::vector<T> readList(const FirmAPIClient &client, const std::string &path, const std::string &token,
                        const char *filterName, const std::optional<std::string> &filter, std::int64_t limit,
                        std::stop_token stop)
{
    QueryItems query { { "limit", std::to_string(limit) } };
    if (filter)
        query.emplace_back(filterName, *filter);
    auto list = client.send<FirmLegalWatcherList<T>>(client.builder().makeAuthorizedGETRequest(path, token, query),
                                                     stop);
    // insert gives false in second when the identifier is already in the set, so one repeat
    // refuses the whole list rather than dropping the duplicate. For a, b, a the third insert
    // fails; an empty list passes.
    std::set<std::string> seen;
    for (const T &item : list.items)
        require(seen.insert(item.id).second);
    // items is a member of a local object, so a plain return would copy the vector.
    return std::move(list.items);
}

// A body of nullopt is handed on as it is, for the calls that need nothing beyond their path.
template <typename T>
T post(const FirmAPIClient &client, const std::string &path, const std::string &token, std::optional<std::string> body,
       std::stop_token stop)
{
    return client.send<T>(client.builder().makeAuthorizedJSONRequest(path, token, "POST", std::move(body)), stop);
}

// Callers evaluate this while preparing the arguments of post, so an identifier that candidatePath
// refuses throws before a request is built.
std::string commandPath(const std::string &id, const char *action)
{
    return FirmLegalWatcherContract::candidatePath(id, std::string(action));
}

} // namespace

FirmLegalWatcherConfirmRequest::FirmLegalWatcherConfirmRequest(std::int64_t expectedVersion,
                                                               std::string evidenceSHA256)
    : m_expectedVersion(expectedVersion), m_evidenceSHA256(std::move(evidenceSHA256))
{
    // The member is checked because the parameter has already been moved from and no longer holds
    // the hash.
    require(m_expectedVersion >= 1 && isLowerHexSHA256(m_evidenceSHA256));
}

// For version 3 the text starts {"expected_version":3,"evidence_sha256": and ends with the hash as
// it was given.
std::string FirmLegalWatcherConfirmRequest::toJSON() const
{
    ordered_json body;
    body["expected_version"] = m_expectedVersion;
    body["evidence_sha256"] = m_evidenceSHA256;
    return dump(body);
}

FirmLegalWatcherDismissRequest::FirmLegalWatcherDismissRequest(std::int64_t expectedVersion,
                                                               std::string evidenceSHA256,
                                                               FirmLegalWatcherDismissReason reasonCode)
    : m_expectedVersion(expectedVersion), m_evidenceSHA256(std::move(evidenceSHA256)), m_reasonCode(reasonCode)
{
    // A cast can put a value outside the named reasons into the enum. Refusing a reason with no
    // wire text keeps toJSON from sending an empty reason_code.
    require(m_expectedVersion >= 1 && isLowerHexSHA256(m_evidenceSHA256) && !toWire(m_reasonCode).empty());
}

std::string FirmLegalWatcherDismissRequest::toJSON() const
{
    ordered_json body;
    body["expected_version"] = m_expectedVersion;
    body["evidence_sha256"] = m_evidenceSHA256;
    body["reason_code"] = std::string(toWire(m_reasonCode));
    return dump(body);
}

FirmLegalWatcherLeaseRequest::FirmLegalWatcherLeaseRequest(std::int64_t expectedVersion, std::int64_t leaseSeconds)
    : m_expectedVersion(expectedVersion), m_leaseSeconds(leaseSeconds)
{
    require(m_expectedVersion >= 1 && isLeaseLength(m_leaseSeconds));
}

std::string FirmLegalWatcherLeaseRequest::toJSON() const
{
    ordered_json body;
    body["expected_version"] = m_expectedVersion;
    body["lease_seconds"] = m_leaseSeconds;
    return dump(body);
}

FirmLegalWatcherReleaseRequest::FirmLegalWatcherReleaseRequest(std::int64_t expectedVersion, std::int64_t fenceToken)
    : m_expectedVersion(expectedVersion), m_fenceToken(fenceToken)
{
    // A candidate's leaseFenceToken defaults to 0, and passing that value on is refused here.
    require(m_expectedVersion >= 1 && m_fenceToken >= 1);
}

// Version 4 and token 2 give {"expected_version":4,"fence_token":2}.
std::string FirmLegalWatcherReleaseRequest::toJSON() const
{
    ordered_json body;
    body["expected_version"] = m_expectedVersion;
    body["fence_token"] = m_fenceToken;
    return dump(body);
}

FirmLegalWatcherHeartbeatRequest::FirmLegalWatcherHeartbeatRequest(std::int64_t expectedVersion,
                                                                   std::int64_t fenceToken, std::int64_t leaseSeconds)
    : m_expectedVersion(expectedVersion), m_fenceToken(fenceToken), m_leaseSeconds(leaseSeconds)
{
    // A heartbeat must meet the rules of a release and also the lease bounds of a claim.
    require(m_expectedVersion >= 1 && m_fenceToken >= 1 && isLeaseLength(m_leaseSeconds));
}

std::string FirmLegalWatcherHeartbeatRequest::toJSON() const
{
    ordered_json body;
    body["expected_version"] = m_expectedVersion;
    body["fence_token"] = m_fenceToken;
    body["lease_seconds"] = m_leaseSeconds;
    return dump(body);
}

std::vector<FirmLegalWatcherCandidate> legalWatcherCandidates(const FirmAPIClient &client, const std::string &token,
                                                              const std::optional<std::string> &status,
                                                              std::int64_t limit, std::stop_token stop)
{
    // An out-of-range limit is refused, not clamped: 0 and 101 both throw. The cast keeps the
    // comparison between signed values, as maximumListItems is a std::size_t.
    require(limit >= 1 && limit <= static_cast<std::int64_t>(FirmLegalWatcherContract::maximumListItems));
    requireFilter(status, FirmLegalWatcherContract::candidateStatuses);
    return readList<FirmLegalWatcherCandidate>(client, FirmLegalWatcherContract::candidatePath(), token, "status",
                                               status, limit, stop);
}

std::vector<FirmLegalWatcherNotificationIntent>
legalWatcherNotificationIntents(const FirmAPIClient &client, const std::string &token,
                                const std::optional<std::string> &state, std::int64_t limit, std::stop_token stop)
{
    require(limit >= 1 && limit <= static_cast<std::int64_t>(FirmLegalWatcherContract::maximumListItems));
    // Intents are filtered by delivery state under the name "state", so "pending_local" passes
    // here while the candidate status "confirmed" is refused.
    requireFilter(state, FirmLegalWatcherContract::deliveryStates);
    return readList<FirmLegalWatcherNotificationIntent>(client, FirmLegalWatcherContract::intentPath(), token, "state",
                                                        state, limit, stop);
}

FirmLegalWatcherCandidate confirmLegalWatcherCandidate(const FirmAPIClient &client, const std::string &id,
                                                       const FirmLegalWatcherConfirmRequest &request,
                                                       const std::string &token, std::stop_token stop)
{
    return post<FirmLegalWatcherCandidate>(client, commandPath(id, "confirm"), token, request.toJSON(), stop);
}

FirmLegalWatcherCandidate dismissLegalWatcherCandidate(const FirmAPIClient &client, const std::string &id,
                                                       const FirmLegalWatcherDismissRequest &request,
                                                       const std::string &token, std::stop_token stop)
{
    return post<FirmLegalWatcherCandidate>(client, commandPath(id, "dismiss"), token, request.toJSON(), stop);
}

FirmLegalWatcherCandidate claimLegalWatcherCandidate(const FirmAPIClient &client, const std::string &id,
                                                     const FirmLegalWatcherLeaseRequest &request,
                                                     const std::string &token, std::stop_token stop)
{
    return post<FirmLegalWatcherCandidate>(client, commandPath(id, "claim"), token, request.toJSON(), stop);
}

// The body has the same form as for a claim; only the last path segment tells the service which of
// the two is meant.
FirmLegalWatcherCandidate takeoverLegalWatcherCandidate(const FirmAPIClient &client, const std::string &id,
                                                        const FirmLegalWatcherLeaseRequest &request,
                                                        const std::string &token, std::stop_token stop)
{
    return post<FirmLegalWatcherCandidate>(client, commandPath(id, "takeover"), token, request.toJSON(), stop);
}

FirmLegalWatcherCandidate heartbeatLegalWatcherCandidate(const FirmAPIClient &client, const std::string &id,
                                                         const FirmLegalWatcherHeartbeatRequest &request,
                                                         const std::string &token, std::stop_token stop)
{
    return post<FirmLegalWatcherCandidate>(client, commandPath(id, "heartbeat"), token, request.toJSON(), stop);
}

FirmLegalWatcherCandidate releaseLegalWatcherCandidate(const FirmAPIClient &client, const std::string &id,
                                                       const FirmLegalWatcherReleaseRequest &request,
                                                       const std::string &token, std::stop_token stop)
{
    return post<FirmLegalWatcherCandidate>(client, commandPath(id, "release"), token, request.toJSON(), stop);
}

// No body is posted, so no expected version goes along. The answer wraps the candidate together
// with an action and therefore has its own type.
FirmLegalWatcherRecalculation recalculateLegalWatcherCandidate(const FirmAPIClient &client, const std::string &id,
                                                               const std::string &token, std::stop_token stop)
{
    return post<FirmLegalWatcherRecalculation>(client, commandPath(id, "recalculate"), token, std::nullopt, stop);
}

FirmLegalWatcherNotificationIntent acknowledgeLegalWatcherIntent(const FirmAPIClient &client, const std::string &id,
                                                                 const std::string &token, std::stop_token stop)
{
    return post<FirmLegalWatcherNotificationIntent>(client, FirmLegalWatcherContract::intentPath(id, true), token,
                                                    std::nullopt, stop);
}

FirmLegalWatcherLists fetchLegalWatcherLists(const FirmAPIClient &client, const std::string &token,
                                             std::stop_token stop)
{
    // The intent read must stop when the caller asks and also when the candidate read fails, so it
    // gets its own stop source. The callback forwards the caller's request, and runs at once if
    // that request was made earlier.
    std::stop_source intentStop;
    std::stop_callback forwardStop(stop, [&intentStop] { intentStop.request_stop(); });
    // The packaged task stores the result or the exception in the future; an exception leaving a
    // bare thread function would end the program. The lambda holds references, so client, token
    // and intentStop must outlive the thread. child is declared after intentStop and is therefore
    // joined before it is destroyed.
    std::packaged_task<std::vector<FirmLegalWatcherNotificationIntent>()> readIntents(
        [&] { return legalWatcherNotificationIntents(client, token, std::nullopt, 100, intentStop.get_token()); });
    auto intents = readIntents.get_future();
    std::jthread child(std::move(readIntents));

    FirmLegalWatcherLists lists;
    try {
        lists.candidates = legalWatcherCandidates(client, token, std::nullopt, 100, stop);
    } catch (...) {
        // Without this request the join would wait for the intent read to run its full course. Any
        // exception that read left in the future is not fetched, so the caller sees the candidate
        // failure.
        intentStop.request_stop();
        child.join();
        throw;
    }
    // get waits for the intent read and rethrows its failure, in which case the candidates already
    // read are dropped.
    lists.intents = intents.get();
    return lists;
}

} // namespace varnel
