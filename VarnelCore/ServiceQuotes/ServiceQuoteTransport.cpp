/*
 * Turns quote operations into HTTP requests on the native professional channel and the answers
 * back into checked models. A write checks its arguments, builds its path and encoded command, and
 * goes through post, which adds an idempotency key, sends the request with receive and decodes the
 * body. The two reads build a GET and call receive themselves. The writes and list then compare
 * the decoded result with what was asked for, so a well-formed answer about another quote,
 * version, status or case is refused. Nothing is kept between calls apart from the API client.
 */
#include "ServiceQuotes/ServiceQuoteTransport.h"

#include "Transport/FirmProfessionalNativeSession.h"
#include "Transport/StrictJSON.h"
#include "Transport/TransportError.h"
#include "Transport/ValueForms.h"

#include <set>

namespace varnel {

namespace {

using Kind = ServiceQuoteClientError::Kind;
using C = ServiceQuoteContract;

// Used on the caller's arguments before a request is built, so a failure raised here means that
// this call sent nothing.
void requireInput(bool condition)
{
    if (!condition)
        throw ServiceQuoteClientError(Kind::invalidInput);
}

// On the write path the request has already gone out when this fails, so the service may have
// applied the change even though the call throws.
void requireAnswer(bool condition)
{
    if (!condition)
        throw ServiceQuoteClientError(Kind::invalidResponse);
}

// The lower bound fits create, which accepts a new quote only at version 1. The upper bound limits
// the value before requireWriteAnswer adds 1 to it.
void checkExpectedVersion(std::int64_t expectedVersion)
{
    requireInput(expectedVersion >= 1 && expectedVersion <= C::maximumExpectedVersion);
}

void checkDigest(const std::string &digest)
{
    requireInput(C::isDigest(digest));
}

// The quote identifier goes into the path as one segment. "." and ".." pass the identifier form and are left
// as they are by the encoder, so they would address another endpoint: refused like any other bad input.
std::string quotePath(const std::string &quoteID, std::string_view action)
{
    // Called for its check alone; the ID is used exactly as the caller gave it.
    C::identifier(quoteID);
    requireInput(quoteID != "." && quoteID != "..");
    // Example: the ID q1 with the action submit gives /service-quotes/q1/submit. The action is not
    // encoded, because callers pass only fixed literals.
    return "/service-quotes/" + percentEncodePath(quoteID) + "/" + std::string(action);
}

// Runs a decoder over the parsed body and narrows what goes wrong to ServiceQuoteClientError. The
// return type is taken from the decoder, so one wrapper serves a single quote, a quote list and an
// event list.
template <typename Decode>
auto decodeMapped(std::string_view body, Decode decode) -> decltype(decode(nlohmann::json {}))
{
    // Checked here as well as in receive, because the public decoders can be given a body that did
    // not come through it. A body of exactly 1,048,576 bytes passes, one byte more does not.
    requireAnswer(body.size() <= FirmServiceQuoteTransport::maximumResponseBytes);
    try {
        return decode(strict::parse(body));
    } catch (const ServiceQuoteClientError &) {
        // Keeps the kind the decoder chose; other exceptions are turned into invalidResponse
        // below.
        throw;
    } catch (const std::exception &) {
        throw ServiceQuoteClientError(Kind::invalidResponse);
    }
}

// Keeps the order of the answer. An exception from one element ends the whole decode, so a caller
// gets the full list or none of it.
template <typename Record>
std::vector<Record> decodeArray(const nlohmann::json &body)
{
    // An empty array is valid and gives an empty vector; 100 elements pass and 101 are refused,
    // not cut short. The array test matters for null too: nlohmann::json gives null a size of 0,
    // so it would otherwise pass as an empty list.
    requireAnswer(body.is_array() && body.size() <= FirmServiceQuoteTransport::maximumListItems);
    std::vector<Record> records;
    records.reserve(body.size());
    for (const auto &element : body)
        records.push_back(Record::fromJSON(element));
    return records;
}

// Ties a write's answer to its request: the same quote, exactly one version further, in the status
// the action leads to. Example: submit with expected version 3 accepts only version 4 in
// pendingReview; version 5 is refused even if the status fits.
void requireWriteAnswer(const ServiceQuote &quote, const std::string &quoteID, std::int64_t expectedVersion,
                        ServiceQuoteStatus status)
{
    requireAnswer(quote.id == quoteID && quote.version == expectedVersion + 1 && quote.status == status);
}

} // namespace

FirmServiceQuoteTransport::FirmServiceQuoteTransport(FirmAPIClient apiClient) : m_apiClient(std::move(apiClient)) { }

ServiceQuote FirmServiceQuoteTransport::decodeQuote(std::string_view body)
{
    return decodeMapped(body, [](const nlohmann::json &value) { return ServiceQuote::fromJSON(value); });
}

std::vector<ServiceQuote> FirmServiceQuoteTransport::decodeQuoteList(std::string_view body)
{
    return decodeMapped(body, [](const nlohmann::json &value) { return decodeArray<ServiceQuote>(value); });
}

std::vector<ServiceQuoteEvent> FirmServiceQuoteTransport::decodeEvents(std::string_view body)
{
    auto events = decodeMapped(body, [](const nlohmann::json &value) { return decodeArray<ServiceQuoteEvent>(value); });
    // Looks at the list as a whole, so it runs once every event has been decoded. It stands
    // outside decodeMapped, so what it throws is not remapped.
    ServiceQuoteEvent::validateChain(events);
    return events;
}

// Returns the body of a 2xx answer; every other outcome leaves as an exception.
std::string FirmServiceQuoteTransport::receive(const HttpRequest &request, std::stop_token stop) const
{
    using NativeError = BaseProfessionalClientError;
    HttpResponse response;
    try {
        response = m_apiClient.perform(request, maximumResponseBytes, stop);
    } catch (const TransportError &e) {
        // Only this kind is translated. Other transport errors go on as TransportError, so callers
        // must be ready for that type as well.
        if (e.kind() == TransportError::Kind::invalidResponse)
            throw NativeError(NativeError::Kind::invalidServerResponse);
        throw;
    }
    // HTTP status codes start at 100, so a lower value such as 0 is no real answer and is kept
    // away from the HTTP error mapping below.
    if (response.status < 100)
        throw NativeError(NativeError::Kind::invalidServerResponse);
    // Anything outside 200 to 299 is a failure, including a redirect such as 302.
    if (response.status < 200 || response.status > 299)
        throw FirmAPIClient::nativeProfessionalHTTPError(response);
    // Tested after the status, so an error answer with an oversized body is still reported by its
    // status.
    requireAnswer(!response.bodyExceededLimit);
    // A member of a local object is not moved implicitly on return; without std::move the body
    // would be copied.
    return std::move(response.body);
}

// Shared by the six writes. It decodes the quote but does not compare it with the request; each
// caller has to do that with its own expectations.
ServiceQuote FirmServiceQuoteTransport::post(const std::string &path, std::string body,
                                             const FirmProfessionalNativeSession &session, std::stop_token stop) const
{
    // Drawn anew for each call, so repeating a write with equal arguments sends a different key.
    std::string key = "service-quote." + makeLowerUUID();
    HttpRequest request = m_apiClient.makeNativeProfessionalRequest(session, "POST", path, std::move(body));
    request.setHeader("Idempotency-Key", std::move(key));
    return decodeQuote(receive(request, stop));
}

ServiceQuote FirmServiceQuoteTransport::create(const ServiceQuoteDraft &draft,
                                               const FirmProfessionalNativeSession &session,
                                               std::stop_token stop) const
{
    ServiceQuote quote = post("/service-quotes", draft.encoded(), session, stop);
    // The ID of a new quote is not known beforehand, so the answer is matched by case, case
    // version and starting state instead of through requireWriteAnswer.
    requireAnswer(quote.caseID == draft.caseID && quote.caseVersionSnapshot == draft.expectedCaseVersion
                  && quote.status == ServiceQuoteStatus::draft && quote.version == 1);
    return quote;
}

std::vector<ServiceQuote> FirmServiceQuoteTransport::list(const std::string &caseID,
                                                          const FirmProfessionalNativeSession &session,
                                                          std::stop_token stop) const
{
    C::identifier(caseID);
    const HttpRequest request
        = m_apiClient.makeNativeProfessionalRequest(session, "GET", "/service-quotes", std::nullopt, { { "case_id", caseID } });
    std::vector<ServiceQuote> quotes = decodeQuoteList(receive(request, stop));
    // The set finds repeated IDs: insert reports false in second when the ID is already there. One
    // repeat, or one quote of another case, fails the whole list and is not filtered out.
    std::set<std::string> identifiers;
    for (const auto &quote : quotes)
        requireAnswer(identifiers.insert(quote.id).second && quote.caseID == caseID);
    return quotes;
}

ServiceQuote FirmServiceQuoteTransport::submit(const std::string &quoteID, std::int64_t expectedVersion,
                                               const FirmProfessionalNativeSession &session,
                                               std::stop_token stop) const
{
    checkExpectedVersion(expectedVersion);
    // Built ahead of the post call, so the ID is checked before the command is encoded; the
    // arguments of a single call have no fixed order of evaluation.
    const std::string path = quotePath(quoteID, "submit");
    ServiceQuote quote = post(path, ServiceQuoteSubmitCommand { expectedVersion, true }.encoded(), session, stop);
    requireWriteAnswer(quote, quoteID, expectedVersion, ServiceQuoteStatus::pendingReview);
    return quote;
}

ServiceQuote FirmServiceQuoteTransport::review(const std::string &quoteID, std::int64_t expectedVersion,
                                               ServiceQuoteReviewDecision decision, const std::string &reviewNote,
                                               const std::string &conflictCheckReferenceSHA256,
                                               const std::string &feePolicyReferenceSHA256,
                                               const FirmProfessionalNativeSession &session,
                                               std::stop_token stop) const
{
    checkExpectedVersion(expectedVersion);
    // The command carries the string that text returns, not reviewNote itself. The bounds passed
    // are 2 and 500.
    std::string note = C::text(reviewNote, 2, 500);
    checkDigest(conflictCheckReferenceSHA256);
    checkDigest(feePolicyReferenceSHA256);
    const std::string path = quotePath(quoteID, "review");
    const ServiceQuoteReviewCommand command { expectedVersion, decision, std::move(note), conflictCheckReferenceSHA256,
                                              feePolicyReferenceSHA256, true };
    ServiceQuote quote = post(path, command.encoded(), session, stop);
    // The expected status follows the decision sent: approve must come back as approved, any other
    // value as rejected.
    requireWriteAnswer(quote, quoteID, expectedVersion,
                       decision == ServiceQuoteReviewDecision::approve ? ServiceQuoteStatus::approved
                                                                       : ServiceQuoteStatus::rejected);
    return quote;
}

ServiceQuote FirmServiceQuoteTransport::issue(const std::string &quoteID, std::int64_t expectedVersion,
                                              const std::string &professionalAuthorityReferenceSHA256,
                                              const FirmProfessionalNativeSession &session,
                                              std::stop_token stop) const
{
    checkExpectedVersion(expectedVersion);
    checkDigest(professionalAuthorityReferenceSHA256);
    const std::string path = quotePath(quoteID, "issue");
    const ServiceQuoteIssueCommand command { expectedVersion, professionalAuthorityReferenceSHA256, true };
    ServiceQuote quote = post(path, command.encoded(), session, stop);
    requireWriteAnswer(quote, quoteID, expectedVersion, ServiceQuoteStatus::issued);
    return quote;
}

ServiceQuote FirmServiceQuoteTransport::recordExternalDecision(const std::string &quoteID,
                                                               std::int64_t expectedVersion,
                                                               ServiceQuoteExternalDecision decision,
                                                               const std::string &decisionEvidenceSHA256,
                                                               Instant decidedAt,
                                                               const FirmProfessionalNativeSession &session,
                                                               std::stop_token stop) const
{
    checkExpectedVersion(expectedVersion);
    checkDigest(decisionEvidenceSHA256);
    const std::string path = quotePath(quoteID, "external-decisions");
    const ServiceQuoteExternalDecisionCommand command { expectedVersion, decision, decisionEvidenceSHA256, decidedAt,
                                                        true };
    ServiceQuote quote = post(path, command.encoded(), session, stop);
    // An accepted decision must come back as an accepted quote, any other value as a declined one.
    requireWriteAnswer(quote, quoteID, expectedVersion,
                       decision == ServiceQuoteExternalDecision::accepted ? ServiceQuoteStatus::accepted
                                                                          : ServiceQuoteStatus::declined);
    return quote;
}

ServiceQuote FirmServiceQuoteTransport::withdraw(const std::string &quoteID, std::int64_t expectedVersion,
                                                 const std::string &withdrawalReason,
                                                 const std::string &withdrawalAuthorityReferenceSHA256,
                                                 const FirmProfessionalNativeSession &session,
                                                 std::stop_token stop) const
{
    checkExpectedVersion(expectedVersion);
    // Handled like the review note: the returned string is what gets sent, with the same bounds.
    std::string reason = C::text(withdrawalReason, 2, 500);
    checkDigest(withdrawalAuthorityReferenceSHA256);
    const std::string path = quotePath(quoteID, "withdraw");
    const ServiceQuoteWithdrawCommand command { expectedVersion, std::move(reason), withdrawalAuthorityReferenceSHA256,
                                                true };
    ServiceQuote quote = post(path, command.encoded(), session, stop);
    requireWriteAnswer(quote, quoteID, expectedVersion, ServiceQuoteStatus::withdrawn);
    return quote;
}

std::vector<ServiceQuoteEvent> FirmServiceQuoteTransport::events(const std::string &quoteID,
                                                                 const FirmProfessionalNativeSession &session,
                                                                 std::stop_token stop) const
{
    // quotePath checks the ID. No expected version is needed, since a read changes nothing.
    const std::string path = quotePath(quoteID, "events");
    const HttpRequest request = m_apiClient.makeNativeProfessionalRequest(session, "GET", path);
    return decodeEvents(receive(request, stop));
}

} // namespace varnel
