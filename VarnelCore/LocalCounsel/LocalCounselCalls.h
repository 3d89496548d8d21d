#pragma once

#include "LocalCounsel/LocalCounselRecords.h"
#include "LocalCounsel/LocalCounselRequests.h"
#include "Transport/FirmAPIClient.h"

#include <stop_token>
#include <string>
#include <vector>

// The local-counsel reviewer's calls on the token channel: reads through fetch, writes built by
// makeAuthorizedJSONRequest and sent through send. No native header, step-up grant or idempotency key; nothing
// is retried. Limits are clamped (1 to 200, offset 0 to 10000), "limit" before "offset". Identifiers are not
// trimmed and are encoded as one path segment; "", "." and ".." are refused with
// LocalCounselUIError::invalidIdentifier before any request. Other failures are the channel's: FirmAPIError
// (a record or list that does not decode is decodingFailed) and TransportError.
namespace varnel {

inline constexpr const char *localCounselPathPrefix = "/company/global-legal/professional/local-counsel/";

std::vector<LocalCounselEngagement> loadLocalCounselEngagements(const FirmAPIClient &client, const std::string &token,
                                                                int limit, int offset, std::stop_token stop = {});
std::vector<LocalCounselConflictTodo> loadLocalCounselConflictChecks(const FirmAPIClient &client,
                                                                     const std::string &token, int limit, int offset,
                                                                     std::stop_token stop = {});
LocalCounselConflictResult recordLocalCounselConflictCheck(const FirmAPIClient &client, const std::string &engagementID,
                                                           const LocalCounselConflictCheckRequest &request,
                                                           const std::string &token, std::stop_token stop = {});
LocalCounselOpinion createLocalCounselOpinion(const FirmAPIClient &client, const std::string &engagementID,
                                              const LocalCounselOpinionRequest &request, const std::string &token,
                                              std::stop_token stop = {});
LocalCounselOpinion withdrawLocalCounselOpinion(const FirmAPIClient &client, const std::string &opinionID,
                                                const LocalCounselOpinionWithdrawRequest &request,
                                                const std::string &token, std::stop_token stop = {});
std::vector<LocalCounselEvent> loadLocalCounselEvents(const FirmAPIClient &client, const std::string &engagementID,
                                                      const std::string &token, int limit, int offset,
                                                      std::stop_token stop = {});

// Compact JSON in the record's key order; text that is not UTF-8 becomes U+FFFD rather than failing.
std::string encodeLocalCounselBody(const nlohmann::ordered_json &body);
// "limit" then "offset", clamped.
QueryItems localCounselListQuery(int limit, int offset);
// The identifier as one path segment (URL-path set less "/"); invalidIdentifier for "", "." and "..".
std::string localCounselPathSegment(const std::string &identifier);

} // namespace varnel
