/*
 * Reads pages of service orders and order events, and sends two writes, the terms confirmation and
 * the milestone delivery, behind a one-time code. Each write first checks its request against the
 * order the caller holds, without any network traffic. Both then go through one shared routine,
 * whose prepare step finds the order in the queue again and compares versions. The caller's copy
 * thus supplies identifiers and expected versions, while the queue decides whether they still
 * hold.
 */
#include "ServiceOrders/LocalCounselServiceOrderCalls.h"

#include "Transport/FirmAPIClient.h"
#include "Transport/FirmProfessionalNativeSession.h"
#include "Transport/StrictJSON.h"
#include "Transport/UnicodeText.h"

#include <algorithm>
#include <optional>

namespace varnel {

namespace {

using ClientError = FirmLocalCounselOrderClientError;
using Kind = ClientError::Kind;
namespace Contract = FirmLocalCounselOrderContract;

// The noreturn attribute lets value-returning functions such as decodeOrder end in a call to this
// without a return statement.
[[noreturn]] void fail(Kind kind)
{
    throw ClientError(kind);
}

// A dot segment is never encoded and would address another endpoint under the professional identity.
bool isAddressableIdentifier(std::string_view id)
{
    return !id.empty() && id != "." && id != "..";
}

FirmLocalCounselServiceOrder decodeOrder(std::string_view body)
{
    try {
        return FirmLocalCounselServiceOrder::fromJSON(strict::parse(body));
    } catch (const std::exception &) {
        fail(Kind::invalidServerResponse);
    }
}

// Looks the order up in one queue page, asking for 200 entries from offset 0; an order not on that
// page is missingOrder. Identifiers are compared exactly, letter case included.
FirmLocalCounselServiceOrder requireLocalCounselOrder(const FirmAPIClient &client, const std::string &id,
                                                      const FirmProfessionalNativeSession &session,
                                                      std::stop_token stop)
{
    const auto orders = loadLocalCounselServiceOrders(client, session, 200, 0, stop);
    const auto found = std::find_if(orders.begin(), orders.end(), [&](const auto &order) { return order.id == id; });
    if (found == orders.end())
        fail(Kind::missingOrder);
    return *found;
}

// Serves as the scope of the step-up write. Confirming an order at version 3 gives 3 with no
// milestone; delivering its milestone at version 2 gives 3 and 2.
struct WriteVersions
{
    std::int64_t order = 0;
    std::optional<std::int64_t> milestone;
    bool operator==(const WriteVersions &) const = default;
};

// Only versions are compared: status, digests, money and the other milestones may all have moved.
void requireVersions(const FirmLocalCounselServiceOrder &fresh, const std::optional<std::string> &milestoneID,
                     const WriteVersions &expected)
{
    // Milestone identifier and expected milestone version must be both present or both absent; the
    // dereference of expected.milestone further down relies on it.
    if (fresh.version != expected.order || milestoneID.has_value() != expected.milestone.has_value())
        fail(Kind::stateDrift);
    if (!milestoneID)
        return;
    const auto found = std::find_if(fresh.milestones.begin(), fresh.milestones.end(),
                                    [&](const auto &milestone) { return milestone.id == *milestoneID; });
    // A milestone that has vanished from the order counts as drift, just like one whose version
    // moved.
    if (found == fresh.milestones.end() || found->version != *expected.milestone)
        fail(Kind::stateDrift);
}

FirmLocalCounselServiceOrder performLocalCounselServiceOrderWrite(const FirmAPIClient &client,
                                                                  const std::string &orderID,
                                                                  const std::optional<std::string> &milestoneID,
                                                                  const WriteVersions &expected, std::string path,
                                                                  std::string body,
                                                                  const FirmProfessionalNativeSession &session,
                                                                  const OneTimeCodeProvider &requestTOTP,
                                                                  std::stop_token stop)
{
    StepUpWritePolicy<WriteVersions> policy;
    // These settings replace the policy's defaults, which performProfessionalAction leaves in
    // place.
    policy.isChallenge = FirmLocalCounselStrict::isOpaque;
    policy.isCode = isNumericOneTimeCode;
    policy.grantHeader = std::string(Contract::stepUpGrantHeader);
    policy.prepare = [&] {
        session.validate();
        requireVersions(requireLocalCounselOrder(client, orderID, session, stop), milestoneID, expected);
        // Path and body are copied, not moved, because prepare runs again before the resend. The
        // body was encoded once by the caller, so both sends carry the same bytes and the same
        // idempotency key. Returning the expected versions is enough: requireVersions has already
        // thrown if the queue's differ.
        return PreparedStepUpWrite<WriteVersions> { expected, "POST", path, body };
    };
    // Translates the step-up runner's error kinds into this API's own error type. Kinds without a
    // counterpart here keep the BaseProfessionalClientError type, so callers of the writes must be
    // ready for both.
    policy.failure = [](BaseProfessionalClientError::Kind kind) {
        using B = BaseProfessionalClientError::Kind;
        switch (kind) {
        case B::missingStepUpChallenge: return std::make_exception_ptr(ClientError(Kind::missingStepUpChallenge));
        case B::invalidTOTP: return std::make_exception_ptr(ClientError(Kind::invalidTOTP));
        case B::stateDrift: return std::make_exception_ptr(ClientError(Kind::stateDrift));
        case B::secondStepUpRejected: return std::make_exception_ptr(ClientError(Kind::secondStepUpRejected));
        default: return std::make_exception_ptr(BaseProfessionalClientError(kind));
        }
    };
    FirmLocalCounselServiceOrder updated = decodeOrder(runStepUpWrite(client, session, policy, requestTOTP, stop));
    // Another order's answer would be appended to the queue and reported as this write's success.
    if (updated.id != orderID)
        fail(Kind::invalidServerResponse);
    return updated;
}

bool isDigest(std::string_view text)
{
    return FirmLocalCounselStrict::isSHA256(text);
}

} // namespace

bool isLocalCounselIdempotencyKey(std::string_view key)
{
    // Length is counted in user-perceived characters, not bytes: eight times "e" plus a combining
    // accent is 24 bytes in UTF-8 but passes as 8.
    const auto characters = unicode::graphemeClusters(key);
    if (characters.size() < 8 || characters.size() > 160)
        return false;
    return std::all_of(characters.begin(), characters.end(), [](const std::u32string &character) {
        // The first code point decides for a letter or number, so combining marks may follow it.
        // Punctuation must stand alone: a hyphen with a combining accent is two code points and is
        // refused.
        const char32_t first = character.front();
        if (first == U'.' || first == U'_' || first == U':' || first == U'-')
            return character.size() == 1;
        return unicode::isLetter(first) || unicode::isNumeric(first);
    });
}

std::vector<FirmLocalCounselServiceOrder> decodeLocalCounselServiceOrders(std::string_view body)
{
    std::vector<FirmLocalCounselServiceOrder> orders;
    try {
        const nlohmann::json page = strict::parse(body);
        // An empty array is a valid page and gives an empty queue; an empty object is refused,
        // although the loop would find nothing in it either.
        if (!page.is_array())
            throw DecodingError("订单队列不是数组");
        orders.reserve(page.size());
        for (const auto &element : page)
            orders.push_back(FirmLocalCounselServiceOrder::fromJSON(element));
    } catch (const std::exception &) {
        fail(Kind::invalidServerResponse);
    }
    return orders;
}

std::vector<FirmLocalCounselOrderEvent> decodeLocalCounselOrderEvents(std::string_view body)
{
    std::vector<FirmLocalCounselOrderEvent> events;
    try {
        const nlohmann::json page = strict::parse(body);
        if (!page.is_array())
            throw DecodingError("事件页不是数组");
        events.reserve(page.size());
        for (const auto &element : page)
            events.push_back(FirmLocalCounselOrderEvent::fromJSON(element));
        // Needs the whole page, so it runs after the last event is decoded. Being inside the try,
        // a broken chain also becomes invalidServerResponse and none of the page's events are
        // returned.
        FirmLocalCounselOrderEvent::validateChain(events);
    } catch (const std::exception &) {
        fail(Kind::invalidServerResponse);
    }
    return events;
}

std::vector<FirmLocalCounselServiceOrder> loadLocalCounselServiceOrders(const FirmAPIClient &client,
                                                                        const FirmProfessionalNativeSession &session,
                                                                        std::int64_t limit, std::int64_t offset,
                                                                        std::stop_token stop)
{
    const HttpRequest request = client.makeNativeProfessionalRequest(
        session, "GET", Contract::queueBasePath, std::nullopt, FirmLocalCounselStrict::pageQuery(limit, offset));
    return decodeLocalCounselServiceOrders(
        client.sendNativeProfessional(request, FirmAPIClient::nativeMaximumResponseBytes, stop));
}

std::vector<FirmLocalCounselOrderEvent>
loadLocalCounselServiceOrderEvents(const FirmAPIClient &client, std::string_view orderID,
                                   const FirmProfessionalNativeSession &session, std::int64_t limit,
                                   std::int64_t offset, std::stop_token stop)
{
    if (!isAddressableIdentifier(orderID))
        fail(Kind::invalidRequest);
    // Built outside the try, so an exception raised here keeps its own type.
    const HttpRequest request = client.makeNativeProfessionalRequest(
        session, "GET", Contract::eventsPath(orderID), std::nullopt, FirmLocalCounselStrict::pageQuery(limit, offset));
    std::string body;
    try {
        body = client.sendNativeProfessional(request, FirmAPIClient::nativeMaximumResponseBytes, stop);
    } catch (const FirmProfessionalHTTPError &) {
        // The first matching handler wins, so the two types that must pass unchanged stand before
        // the catch-all. A bare throw keeps the original exception object with its details.
        throw;
    } catch (const FirmAPIError &) {
        throw; // too large
    } catch (...) {
        fail(Kind::invalidServerResponse);
    }
    return decodeLocalCounselOrderEvents(body);
}

FirmLocalCounselServiceOrder confirmLocalCounselServiceOrderTerms(const FirmAPIClient &client,
                                                                  const FirmLocalCounselServiceOrder &order,
                                                                  const FirmLocalCounselTermsConfirm &request,
                                                                  const FirmProfessionalNativeSession &session,
                                                                  const OneTimeCodeProvider &requestTOTP,
                                                                  std::stop_token stop)
{
    // Compares with the copy the caller holds. A request expecting 3 on a copy at 4 is
    // invalidRequest and nothing is sent; if the copy is at 3 but the queue has 4, the prepare
    // step reports stateDrift instead.
    if (request.expectedOrderVersion < 1 || request.expectedOrderVersion != order.version
        || !isLocalCounselIdempotencyKey(request.idempotencyKey) || !isDigest(request.termsBundleSHA256)
        || !isAddressableIdentifier(order.id))
        fail(Kind::invalidRequest);
    // The absent milestone is given twice, as identifier and as version, which is the pairing
    // requireVersions demands.
    return performLocalCounselServiceOrderWrite(client, order.id, std::nullopt, { request.expectedOrderVersion, {} },
                                                Contract::confirmPath(order.id), request.encoded(), session,
                                                requestTOTP, stop);
}

FirmLocalCounselServiceOrder submitLocalCounselServiceOrderDelivery(
    const FirmAPIClient &client, const FirmLocalCounselServiceOrder &order,
    const FirmLocalCounselServiceMilestone &milestone, const FirmLocalCounselMilestoneDelivery &request,
    const FirmProfessionalNativeSession &session, const OneTimeCodeProvider &requestTOTP, std::stop_token stop)
{
    // The milestone must belong to this order, or the path would join one order's identifier to
    // another's milestone. Both versions must be at least 1 and match the copies passed in.
    if (milestone.orderID != order.id || request.expectedOrderVersion != order.version
        || request.expectedMilestoneVersion < 1 || request.expectedOrderVersion < 1
        || request.expectedMilestoneVersion != milestone.version || !isLocalCounselIdempotencyKey(request.idempotencyKey)
        || !isDigest(request.deliverySnapshotSHA256) || !isDigest(request.evidenceBundleSHA256)
        || !isAddressableIdentifier(order.id) || !isAddressableIdentifier(milestone.id))
        fail(Kind::invalidRequest);
    // The order's version comes first and the milestone's second; swapped, they would still
    // compile and be checked against the wrong records.
    return performLocalCounselServiceOrderWrite(
        client, order.id, milestone.id, { request.expectedOrderVersion, request.expectedMilestoneVersion },
        Contract::deliveryPath(order.id, milestone.id), request.encoded(), session, requestTOTP, stop);
}

} // namespace varnel
