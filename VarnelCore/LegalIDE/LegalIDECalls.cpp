/*
 * Reads the capability catalogue page by page and posts one chat intent, both over the native
 * professional session. Both paths go through one capped send, which turns the body into the
 * wanted type by its fromJSON. The catalogue comes back whole or the call throws, so a caller does
 * not receive a partial list. The service class at the end forwards to the free functions with its
 * own client.
 */
#include "LegalIDE/LegalIDECalls.h"

#include "Transport/FirmProfessionalNativeSession.h"

#include <string>

namespace varnel {

namespace {

constexpr std::string_view capabilitiesPath = "/qa/ide/capabilities";
constexpr std::string_view chatPath = "/qa/chat";

// Reads at most the cap: a 2xx past it is too large, any other status keeps its status error.
template <typename T>
T sendCapped(const FirmAPIClient &client, const HttpRequest &request, std::stop_token stop)
{
    // A body of exactly 1,048,576 bytes is accepted; one byte more throws.
    const std::string body = client.sendNativeProfessional(request, legalIDEMaximumResponseBytes, stop);
    if (body.size() > legalIDEMaximumResponseBytes)
        throw FirmAPIError(FirmAPIError::Kind::responseTooLarge);
    return FirmAPIClient::decodeBody(body, [](const nlohmann::json &value) { return T::fromJSON(value); });
}

LegalIDECapabilityEnvelope loadLegalIDECapabilityPage(const FirmAPIClient &client, std::int64_t limit,
                                                      std::int64_t offset,
                                                      const FirmProfessionalNativeSession &session,
                                                      std::stop_token stop)
{
    const HttpRequest request = client.makeNativeProfessionalRequest(
        session, "GET", capabilitiesPath, std::nullopt,
        { { "limit", std::to_string(limit) }, { "offset", std::to_string(offset) } });
    // For offset 200 and 50 items the total must be at least 250, otherwise the page counts as
    // undecodable. A larger total is allowed here.
    LegalIDECapabilityEnvelope page = sendCapped<LegalIDECapabilityEnvelope>(client, request, stop);
    // The page must answer the request it was read for.
    if (page.limit != limit || page.offset != offset
        || page.total < offset + static_cast<std::int64_t>(page.items.size()))
        throw FirmAPIError(FirmAPIError::Kind::decodingFailed);
    return page;
}

} // namespace

// Offsets advance by the items received, not by the page size. With 250 entries the pages hold
// 100, 100 and 50, and the short one ends the read. With 200 entries the second page is full, but
// next equals the total, so no third request is made. Going on needs at least 100 items, so every
// round moves forward and the loop ends.
std::vector<LegalIDECapability> loadLegalIDECapabilities(const FirmAPIClient &client,
                                                         const FirmProfessionalNativeSession &session,
                                                         std::stop_token stop)
{
    constexpr auto ceiling = static_cast<std::int64_t>(legalIDEMaximumRawItems);
    std::vector<LegalIDECapability> all;
    std::int64_t offset = 0;
    for (;;) {
        LegalIDECapabilityEnvelope page = loadLegalIDECapabilityPage(client, legalIDECatalogPageSize, offset, session, stop);
        const auto count = static_cast<std::int64_t>(page.items.size());
        all.insert(all.end(), std::make_move_iterator(page.items.begin()), std::make_move_iterator(page.items.end()));
        // A page may hold more items than were asked for, so the sum is checked apart from the
        // offset.
        if (all.size() > legalIDEMaximumRawItems)
            throw FirmAPIError(FirmAPIError::Kind::listTooLarge);
        const std::int64_t next = offset + count;
        if (next < ceiling) {
            // A short page ends the catalogue whatever its total promises.
            if (count < legalIDECatalogPageSize || next >= page.total)
                return all;
            offset = next;
            continue;
        }
        // At the ceiling only a probe past it tells whether the service holds more.
        const LegalIDECapabilityEnvelope probe = loadLegalIDECapabilityPage(client, 1, ceiling, session, stop);
        // The page check has already required a total of at least 1000 at this offset, so success
        // here means exactly 1000 entries.
        if (probe.items.empty() && probe.total <= ceiling)
            return all;
        throw FirmAPIError(FirmAPIError::Kind::listTooLarge);
    }
}

LegalIDESubmissionReceipt submitLegalIDEIntent(const FirmAPIClient &client, const LegalIDEPendingIntent &intent,
                                               const FirmProfessionalNativeSession &session, std::stop_token stop)
{
    const HttpRequest request
        = client.makeNativeProfessionalRequest(session, "POST", chatPath, legalIDEChatRequestBody(intent));
    return sendCapped<LegalIDESubmissionReceipt>(client, request, stop);
}

std::vector<LegalIDECapability> FirmAPILegalIDEService::loadLegalIDECapabilities(
    const FirmProfessionalNativeSession &session, std::stop_token stop) const
{
    // The qualifier is needed: inside the class the unqualified name finds the member, which hides
    // the free function.
    return varnel::loadLegalIDECapabilities(m_client, session, stop);
}

LegalIDESubmissionReceipt FirmAPILegalIDEService::submitLegalIDEIntent(const LegalIDEPendingIntent &intent,
                                                                       const FirmProfessionalNativeSession &session,
                                                                       std::stop_token stop) const
{
    return varnel::submitLegalIDEIntent(m_client, intent, session, stop);
}

} // namespace varnel
