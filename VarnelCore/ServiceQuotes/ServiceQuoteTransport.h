/*
 * Separates what the quote store needs from how the service is reached: an abstract interface, and
 * an implementation that speaks HTTP through FirmAPIClient. The store holds a pointer to the
 * interface, so another implementation can take its place. Writes on an existing quote name the
 * version they act on and return the quote as the service answered it. Failures leave as
 * exceptions, which the code running the blocking call has to catch. The answer decoders are
 * static, so they work on a body without a client or a session.
 */
#pragma once

#include "ServiceQuotes/ServiceQuoteModels.h"
#include "Transport/FirmAPIClient.h"

#include <cstddef>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace varnel {

// Only references to the session appear here, so a declaration is enough; the .cpp includes the
// full type.
struct FirmProfessionalNativeSession;

// The quote service as the store sees it: eight blocking calls, meant for a worker thread.
class ServiceQuoteServicing
{
public:
    // Virtual, so deleting an implementation through a pointer to this interface also runs its own
    // destructor.
    virtual ~ServiceQuoteServicing() = default;

    // Takes no quote version, because the quote does not exist yet; the draft carries the case
    // version it was written against.
    virtual ServiceQuote create(const ServiceQuoteDraft &draft, const FirmProfessionalNativeSession &session,
                                std::stop_token stop = {}) const = 0;
    // The HTTP implementation may return an empty list, but no repeated ID and no quote of another
    // case.
    virtual std::vector<ServiceQuote> list(const std::string &caseID, const FirmProfessionalNativeSession &session,
                                           std::stop_token stop = {}) const = 0;
    // expectedVersion is the quote version the caller is acting on. The HTTP implementation
    // accepts only an answer at the next version, for example 4 after 3. The same holds for the
    // four writes that follow.
    virtual ServiceQuote submit(const std::string &quoteID, std::int64_t expectedVersion,
                                const FirmProfessionalNativeSession &session, std::stop_token stop = {}) const = 0;
    // Ends in approved or rejected, depending on the decision. In the HTTP implementation the note
    // and both digests are checked before anything is sent.
    virtual ServiceQuote review(const std::string &quoteID, std::int64_t expectedVersion,
                                ServiceQuoteReviewDecision decision, const std::string &reviewNote,
                                const std::string &conflictCheckReferenceSHA256,
                                const std::string &feePolicyReferenceSHA256,
                                const FirmProfessionalNativeSession &session, std::stop_token stop = {}) const = 0;
    virtual ServiceQuote issue(const std::string &quoteID, std::int64_t expectedVersion,
                               const std::string &professionalAuthorityReferenceSHA256,
                               const FirmProfessionalNativeSession &session, std::stop_token stop = {}) const = 0;
    // Ends in accepted or declined. The decision comes with the digest of its evidence and the
    // time it was made, and both go into the command.
    virtual ServiceQuote recordExternalDecision(const std::string &quoteID, std::int64_t expectedVersion,
                                                ServiceQuoteExternalDecision decision,
                                                const std::string &decisionEvidenceSHA256, Instant decidedAt,
                                                const FirmProfessionalNativeSession &session,
                                                std::stop_token stop = {}) const = 0;
    virtual ServiceQuote withdraw(const std::string &quoteID, std::int64_t expectedVersion,
                                  const std::string &withdrawalReason,
                                  const std::string &withdrawalAuthorityReferenceSHA256,
                                  const FirmProfessionalNativeSession &session, std::stop_token stop = {}) const = 0;
    // The HTTP implementation returns the events in the order of the answer, once the chain check
    // has passed.
    virtual std::vector<ServiceQuoteEvent> events(const std::string &quoteID,
                                                  const FirmProfessionalNativeSession &session,
                                                  std::stop_token stop = {}) const = 0;
};

// The quote endpoints over the native professional channel. Arguments are checked before the session; every
// answer is capped at 1 MiB while it is read, decoded strictly and checked to be the one asked for.
class FirmServiceQuoteTransport final : public ServiceQuoteServicing
{
public:
    // Applies to quote lists and event lists alike. A longer list is refused as a whole, so
    // callers do not get a shortened one.
    static constexpr std::size_t maximumListItems = 100;
    // 1024 times 1024 bytes. It limits the read in receive and is checked again in decodeMapped,
    // so a change here moves both.
    static constexpr std::size_t maximumResponseBytes = 1'048'576;

    // Takes the client by value and moves it into the member, so the transport owns its own client
    // object.
    explicit FirmServiceQuoteTransport(FirmAPIClient apiClient);

    ServiceQuote create(const ServiceQuoteDraft &draft, const FirmProfessionalNativeSession &session,
                        std::stop_token stop = {}) const override;
    std::vector<ServiceQuote> list(const std::string &caseID, const FirmProfessionalNativeSession &session,
                                   std::stop_token stop = {}) const override;
    ServiceQuote submit(const std::string &quoteID, std::int64_t expectedVersion,
                        const FirmProfessionalNativeSession &session, std::stop_token stop = {}) const override;
    ServiceQuote review(const std::string &quoteID, std::int64_t expectedVersion, ServiceQuoteReviewDecision decision,
                        const std::string &reviewNote, const std::string &conflictCheckReferenceSHA256,
                        const std::string &feePolicyReferenceSHA256, const FirmProfessionalNativeSession &session,
                        std::stop_token stop = {}) const override;
    ServiceQuote issue(const std::string &quoteID, std::int64_t expectedVersion,
                       const std::string &professionalAuthorityReferenceSHA256,
                       const FirmProfessionalNativeSession &session, std::stop_token stop = {}) const override;
    ServiceQuote recordExternalDecision(const std::string &quoteID, std::int64_t expectedVersion,
                                        ServiceQuoteExternalDecision decision,
                                        const std::string &decisionEvidenceSHA256, Instant decidedAt,
                                        const FirmProfessionalNativeSession &session,
                                        std::stop_token stop = {}) const override;
    ServiceQuote withdraw(const std::string &quoteID, std::int64_t expectedVersion,
                          const std::string &withdrawalReason,
                          const std::string &withdrawalAuthorityReferenceSHA256,
                          const FirmProfessionalNativeSession &session, std::stop_token stop = {}) const override;
    std::vector<ServiceQuoteEvent> events(const std::string &quoteID, const FirmProfessionalNativeSession &session,
                                          std::stop_token stop = {}) const override;

    // The answer decoders, with the error mapping every call uses: a ServiceQuoteClientError passes, any other
    // failure is invalidResponse. The lists apply the 100-item cap; the events also the chain rule.
    static ServiceQuote decodeQuote(std::string_view body);
    // Repeated IDs and quotes of another case are not looked for here; list does that, because a
    // body alone does not tell which case was asked for.
    static std::vector<ServiceQuote> decodeQuoteList(std::string_view body);
    // An empty array also goes through the chain check.
    static std::vector<ServiceQuoteEvent> decodeEvents(std::string_view body);

private:
    // Takes the body by value so that the encoded command can be moved into the request. The
    // returned quote is decoded but not yet matched against the request.
    ServiceQuote post(const std::string &path, std::string body, const FirmProfessionalNativeSession &session,
                      std::stop_token stop) const;
    // Used by reads and writes, so the status and size rules are the same for both.
    std::string receive(const HttpRequest &request, std::stop_token stop) const;

    // The only data member. The calls are const, so they leave no result or progress in this
    // object for a later call.
    FirmAPIClient m_apiClient;
};

} // namespace varnel
