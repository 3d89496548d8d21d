/*
 * Builds the paths, queries and bodies of the local-counsel reviewer's requests and sends them
 * through the client. The list calls clamp their paging with localCounselListQuery and share
 * readList; the writes share a helper that serialises the request and decodes one record. An
 * identifier passes through localCounselPathSegment before it joins a path, so a refused one
 * throws before the client is used. The message texts of LocalCounselUIError are kept here too.
 */
#include "LocalCounsel/LocalCounselCalls.h"

#include "LocalCounsel/LocalCounselProfessionalContract.h"
#include "LocalCounsel/LocalCounselUIError.h"
#include "Transport/ValueForms.h"

#include <algorithm>

namespace varnel {

// The base class is built before m_kind is set, so the message has to be picked from the
// parameter.
LocalCounselUIError::LocalCounselUIError(Kind kind) : VarnelError(text(kind)), m_kind(kind) { }

const char *LocalCounselUIError::text(Kind kind)
{
    // With no default case, a compiler that checks switches can warn about a kind without a text.
    // A value outside the enumerators ends at the empty string below.
    switch (kind) {
    case Kind::invalidExternalState: return "服务端返回了禁止的外部完成状态，客户端已失败关闭。";
    case Kind::invalidIdentifier: return "当地律师事项标识无效。";
    }
    return "";
}

namespace {

// T cannot be deduced from the arguments, so callers name the record type, and the lambda passes
// it on to the list decoder.
template <typename T>
std::vector<T> readList(const FirmAPIClient &client, const std::string &path, const std::string &token,
                        const QueryItems &query, std::stop_token stop)
{
    return client.sendDecoding(client.makeFetchRequest(path, token, query, {}),
                               [](const nlohmann::json &body) { return decodeLocalCounselList<T>(body); }, stop);
}

// T comes first so that callers name only the result while Request is deduced. The method is a
// parameter because a new opinion is a POST and the other writes are PATCH.
template <typename T, typename Request>
T write(const FirmAPIClient &client, const std::string &path, const std::string &method, const Request &request,
        const std::string &token, std::stop_token stop)
{
    HttpRequest http = client.builder().makeAuthorizedJSONRequest(path, token, method, encodeLocalCounselBody(request.toJSON()));
    return client.send<T>(std::move(http), stop);
}

} // namespace

std::string encodeLocalCounselBody(const nlohmann::ordered_json &body)
{
    return body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Paging out of range is corrected without an error: limit 0 becomes 1, offset -5 becomes 0 and
// offset 12000 becomes 10000.
QueryItems localCounselListQuery(int limit, int offset)
{
    return { { "limit", std::to_string(std::clamp(limit, 1, LocalCounselProfessionalContract::maximumListLimit)) },
             { "offset", std::to_string(std::clamp(offset, 0, 10000)) } };
}

std::string localCounselPathSegment(const std::string &identifier)
{
    // An empty or dot segment would address another endpoint.
    if (identifier.empty() || identifier == "." || identifier == "..")
        throw LocalCounselUIError(LocalCounselUIError::invalidIdentifier);
    // "/" is encoded as well, so "a/b" becomes "a%2Fb" and stays one segment instead of splitting
    // into two.
    return percentEncodePath(identifier, "/");
}

std::vector<LocalCounselEngagement> loadLocalCounselEngagements(const FirmAPIClient &client, const std::string &token,
                                                                int limit, int offset, std::stop_token stop)
{
    return readList<LocalCounselEngagement>(client, std::string(localCounselPathPrefix) + "engagements", token,
                                            localCounselListQuery(limit, offset), stop);
}

// The path is fixed, as for the engagements, so no identifier can be refused here.
std::vector<LocalCounselConflictTodo> loadLocalCounselConflictChecks(const FirmAPIClient &client,
                                                                     const std::string &token, int limit, int offset,
                                                                     std::stop_token stop)
{
    return readList<LocalCounselConflictTodo>(client, std::string(localCounselPathPrefix) + "conflict-checks", token,
                                              localCounselListQuery(limit, offset), stop);
}

LocalCounselConflictResult recordLocalCounselConflictCheck(const FirmAPIClient &client, const std::string &engagementID,
                                                           const LocalCounselConflictCheckRequest &request,
                                                           const std::string &token, std::stop_token stop)
{
    const std::string path = std::string(localCounselPathPrefix) + "engagements/" + localCounselPathSegment(engagementID)
        + "/conflict-check";
    return write<LocalCounselConflictResult>(client, path, "PATCH", request, token, stop);
}

LocalCounselOpinion createLocalCounselOpinion(const FirmAPIClient &client, const std::string &engagementID,
                                              const LocalCounselOpinionRequest &request, const std::string &token,
                                              std::stop_token stop)
{
    const std::string path =
        std::string(localCounselPathPrefix) + "engagements/" + localCounselPathSegment(engagementID) + "/opinions";
    return write<LocalCounselOpinion>(client, path, "POST", request, token, stop);
}

// The opinion is addressed by its own identifier, without its engagement, and comes back as the
// same record type that creation returns.
LocalCounselOpinion withdrawLocalCounselOpinion(const FirmAPIClient &client, const std::string &opinionID,
                                                const LocalCounselOpinionWithdrawRequest &request,
                                                const std::string &token, std::stop_token stop)
{
    const std::string path =
        std::string(localCounselPathPrefix) + "opinions/" + localCounselPathSegment(opinionID) + "/withdraw";
    return write<LocalCounselOpinion>(client, path, "PATCH", request, token, stop);
}

std::vector<LocalCounselEvent> loadLocalCounselEvents(const FirmAPIClient &client, const std::string &engagementID,
                                                      const std::string &token, int limit, int offset,
                                                      std::stop_token stop)
{
    // The path is built first, so a refused identifier throws before the paging is worked out.
    const std::string path =
        std::string(localCounselPathPrefix) + "engagements/" + localCounselPathSegment(engagementID) + "/events";
    return readList<LocalCounselEvent>(client, path, token, localCounselListQuery(limit, offset), stop);
}

} // namespace varnel
