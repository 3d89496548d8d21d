/*
 * Lets a caller list candidates and notification intents and act on them. For a command that needs
 * values, the caller builds a request object, whose constructor throws when a check fails, and
 * passes it with an identifier and a token to the matching free function. The request classes have
 * no setters, so the checks made at construction cover the values that toJSON writes later. The
 * functions keep no state between calls: client, token and stop token are handed in each time, and
 * the result is a decoded record or list, or an exception.
 */
#pragma once

#include "LegalWatcher/FirmLegalWatcher.h"
#include "Transport/FirmAPIClient.h"

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

// The legal watcher's request bodies and its ten calls over the token channel. A body exists only when its
// values passed their checks; a refused value, limit, filter or identifier throws FirmAPIError invalidResponse
// before anything is sent.
namespace varnel {

// The version must be at least 1 and the evidence a SHA-256 in lowercase hex. A hash in uppercase
// is refused, not converted.
class FirmLegalWatcherConfirmRequest
{
public:
    FirmLegalWatcherConfirmRequest(std::int64_t expectedVersion, std::string evidenceSHA256);
    std::int64_t expectedVersion() const noexcept { return m_expectedVersion; }
    const std::string &evidenceSHA256() const noexcept { return m_evidenceSHA256; }
    std::string toJSON() const;

private:
    std::int64_t m_expectedVersion;
    std::string m_evidenceSHA256;
};

// Adds a reason to the two values of a confirmation, under the same checks; the reason must also
// have a wire text.
class FirmLegalWatcherDismissRequest
{
public:
    FirmLegalWatcherDismissRequest(std::int64_t expectedVersion, std::string evidenceSHA256,
                                   FirmLegalWatcherDismissReason reasonCode);
    std::int64_t expectedVersion() const noexcept { return m_expectedVersion; }
    const std::string &evidenceSHA256() const noexcept { return m_evidenceSHA256; }
    FirmLegalWatcherDismissReason reasonCode() const noexcept { return m_reasonCode; }
    // The reason is written as its toWire text under "reason_code", not as the enum's number.
    std::string toJSON() const;

private:
    std::int64_t m_expectedVersion;
    std::string m_evidenceSHA256;
    FirmLegalWatcherDismissReason m_reasonCode;
};

// Claim and takeover.
class FirmLegalWatcherLeaseRequest
{
public:
    // leaseSeconds runs from 30 to 3600, both included; a value outside throws and is not pulled
    // into range.
    FirmLegalWatcherLeaseRequest(std::int64_t expectedVersion, std::int64_t leaseSeconds);
    std::int64_t expectedVersion() const noexcept { return m_expectedVersion; }
    std::int64_t leaseSeconds() const noexcept { return m_leaseSeconds; }
    std::string toJSON() const;

private:
    std::int64_t m_expectedVersion;
    std::int64_t m_leaseSeconds;
};

// Carries a fence token where a claim carries a lease length. Both numbers must be at least 1.
class FirmLegalWatcherReleaseRequest
{
public:
    FirmLegalWatcherReleaseRequest(std::int64_t expectedVersion, std::int64_t fenceToken);
    std::int64_t expectedVersion() const noexcept { return m_expectedVersion; }
    std::int64_t fenceToken() const noexcept { return m_fenceToken; }
    std::string toJSON() const;

private:
    std::int64_t m_expectedVersion;
    std::int64_t m_fenceToken;
};

class FirmLegalWatcherHeartbeatRequest
{
public:
    // All three parameters have the same type, so the compiler accepts them in any order. Take
    // version 5, token 2 and 60 seconds: swapping the last two throws because 2 is below 30, but
    // swapping the first two passes the checks.
    FirmLegalWatcherHeartbeatRequest(std::int64_t expectedVersion, std::int64_t fenceToken, std::int64_t leaseSeconds);
    std::int64_t expectedVersion() const noexcept { return m_expectedVersion; }
    std::int64_t fenceToken() const noexcept { return m_fenceToken; }
    std::int64_t leaseSeconds() const noexcept { return m_leaseSeconds; }
    std::string toJSON() const;

private:
    std::int64_t m_expectedVersion;
    std::int64_t m_fenceToken;
    std::int64_t m_leaseSeconds;
};

// Lists: "limit" 1 to 100, then the optional filter; identifiers must be unique.
std::vector<FirmLegalWatcherCandidate> legalWatcherCandidates(const FirmAPIClient &client, const std::string &token,
                                                              const std::optional<std::string> &status,
                                                              std::int64_t limit, std::stop_token stop = {});
// nullopt leaves "state" out of the query; a given value must be one of the three delivery states.
std::vector<FirmLegalWatcherNotificationIntent>
legalWatcherNotificationIntents(const FirmAPIClient &client, const std::string &token,
                                const std::optional<std::string> &state, std::int64_t limit, std::stop_token stop = {});

// The returned record is the service's, not compared with the identifier asked for.
FirmLegalWatcherCandidate confirmLegalWatcherCandidate(const FirmAPIClient &client, const std::string &id,
                                                       const FirmLegalWatcherConfirmRequest &request,
                                                       const std::string &token, std::stop_token stop = {});
FirmLegalWatcherCandidate dismissLegalWatcherCandidate(const FirmAPIClient &client, const std::string &id,
                                                       const FirmLegalWatcherDismissRequest &request,
                                                       const std::string &token, std::stop_token stop = {});
FirmLegalWatcherCandidate claimLegalWatcherCandidate(const FirmAPIClient &client, const std::string &id,
                                                     const FirmLegalWatcherLeaseRequest &request,
                                                     const std::string &token, std::stop_token stop = {});
// Takes the same request type as a claim, so the choice of function is what separates the two.
FirmLegalWatcherCandidate takeoverLegalWatcherCandidate(const FirmAPIClient &client, const std::string &id,
                                                        const FirmLegalWatcherLeaseRequest &request,
                                                        const std::string &token, std::stop_token stop = {});
// Version and fence token are checked for range only; nothing here compares them with the
// candidate's current lease.
FirmLegalWatcherCandidate heartbeatLegalWatcherCandidate(const FirmAPIClient &client, const std::string &id,
                                                         const FirmLegalWatcherHeartbeatRequest &request,
                                                         const std::string &token, std::stop_token stop = {});
FirmLegalWatcherCandidate releaseLegalWatcherCandidate(const FirmAPIClient &client, const std::string &id,
                                                       const FirmLegalWatcherReleaseRequest &request,
                                                       const std::string &token, std::stop_token stop = {});
// There is no request object because the call posts no body; the identifier is all it needs.
FirmLegalWatcherRecalculation recalculateLegalWatcherCandidate(const FirmAPIClient &client, const std::string &id,
                                                               const std::string &token, std::stop_token stop = {});
// id names a notification intent here, not a candidate.
FirmLegalWatcherNotificationIntent acknowledgeLegalWatcherIntent(const FirmAPIClient &client, const std::string &id,
                                                                 const std::string &token, std::stop_token stop = {});

// The two vectors come from separate requests and nothing matches them up, so an intent's
// candidateID need not appear among the candidates.
struct FirmLegalWatcherLists
{
    std::vector<FirmLegalWatcherCandidate> candidates;
    std::vector<FirmLegalWatcherNotificationIntent> intents;
};

// Both lists, unfiltered, 100 each, read at once. The candidate read is awaited first; when it fails, the intent
// read is stopped and joined before the failure goes on. Either failure yields no list.
FirmLegalWatcherLists fetchLegalWatcherLists(const FirmAPIClient &client, const std::string &token,
                                             std::stop_token stop = {});

} // namespace varnel
