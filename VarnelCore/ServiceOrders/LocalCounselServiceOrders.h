#pragma once

#include "Transport/FirmEndpointBuilder.h"
#include "Transport/VarnelError.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// The local-counsel service orders as the service sends them, with their fail-closed decoders: exact key sets,
// digests, money conservation and status consistency. Identifiers, timestamps and currency codes are the
// service's and pass unchecked.
namespace varnel {

enum class FirmLocalCounselOrderStatus { pendingFirmConfirmation, active, completed, disputed, cancelled };
enum class FirmLocalCounselMilestoneStatus { pending, submitted, returned, accepted, disputed };
enum class FirmLocalCounselOrderEventType {
    orderCreated,
    termsConfirmed,
    milestoneSubmitted,
    milestoneAccepted,
    milestoneReturned,
    milestoneDisputed,
};

std::string_view toWire(FirmLocalCounselOrderStatus status);
std::string_view toWire(FirmLocalCounselMilestoneStatus status);
std::string_view toWire(FirmLocalCounselOrderEventType type);
std::optional<FirmLocalCounselOrderStatus> orderStatusFromWire(std::string_view text);
std::optional<FirmLocalCounselMilestoneStatus> milestoneStatusFromWire(std::string_view text);
std::optional<FirmLocalCounselOrderEventType> orderEventTypeFromWire(std::string_view text);

struct FirmLocalCounselServiceMilestone
{
    std::string id;
    std::string orderID;
    std::int64_t sequence = 0;
    std::string title;
    std::int64_t amountMinor = 0;
    std::string deliverableRequirementsSHA256;
    std::string acceptanceCriteriaSHA256;
    std::string dueAt;
    FirmLocalCounselMilestoneStatus status = FirmLocalCounselMilestoneStatus::pending;
    std::optional<std::string> deliverySnapshotSHA256;
    std::optional<std::string> evidenceBundleSHA256;
    std::optional<std::string> decisionSnapshotSHA256;
    std::optional<std::string> submittedAt;
    std::optional<std::string> decidedAt;
    std::int64_t version = 0;

    // Throws DecodingError (or nlohmann's error for a wrong type) on any rule broken.
    static FirmLocalCounselServiceMilestone fromJSON(const nlohmann::json &json);
    bool operator==(const FirmLocalCounselServiceMilestone &) const = default;
};

struct FirmLocalCounselServiceOrder
{
    std::string id;
    std::string engagementID;
    std::string enterpriseID;
    std::string projectID;
    std::string lawFirmID;
    std::string assignedReviewerUserID;
    std::string orderReference;
    FirmLocalCounselOrderStatus status = FirmLocalCounselOrderStatus::pendingFirmConfirmation;
    std::string currencyCode;
    std::int64_t totalAmountMinor = 0;
    std::int64_t budgetCapMinor = 0;
    std::int64_t budgetConsumedMinor = 0;
    std::string contractSnapshotSHA256;
    std::string offeringTermsSnapshotSHA256;
    std::string ndaSnapshotSHA256;
    std::string termsBundleSHA256;
    std::string enterpriseConfirmedByUserID;
    std::string enterpriseConfirmedAt;
    std::optional<std::string> firmConfirmedByUserID;
    std::optional<std::string> firmConfirmedAt;
    std::string validUntil;
    std::optional<std::string> completedAt;
    bool paymentSettled = false;
    bool electronicSignatureCompleted = false;
    bool invoiceIssued = false;
    std::int64_t version = 0;
    std::vector<FirmLocalCounselServiceMilestone> milestones;
    std::string createdAt;
    std::string updatedAt;

    static FirmLocalCounselServiceOrder fromJSON(const nlohmann::json &json);
    bool operator==(const FirmLocalCounselServiceOrder &) const = default;
};

// One link of an order's hash chain; its identity is its eventHash.
struct FirmLocalCounselOrderEvent
{
    std::string orderID;
    std::optional<std::string> milestoneID;
    std::int64_t orderVersion = 0;
    FirmLocalCounselOrderEventType eventType = FirmLocalCounselOrderEventType::orderCreated;
    std::string actorUserID;
    std::string snapshotSHA256;
    std::string previousHash;
    std::string eventHash;
    std::string createdAt;

    const std::string &id() const noexcept { return eventHash; }
    static FirmLocalCounselOrderEvent fromJSON(const nlohmann::json &json);
    // One page in the order received: one order, versions one apart, each link the hash before it. Throws
    // DecodingError at the first break. The page's first event may start anywhere in the chain.
    static void validateChain(const std::vector<FirmLocalCounselOrderEvent> &events);
    bool operator==(const FirmLocalCounselOrderEvent &) const = default;
};

// The two write bodies; built unchecked, checked by the sending calls, encoded with their keys in this order.
struct FirmLocalCounselTermsConfirm
{
    std::int64_t expectedOrderVersion = 0;
    std::string idempotencyKey;
    std::string termsBundleSHA256;

    std::string encoded() const;
    bool operator==(const FirmLocalCounselTermsConfirm &) const = default;
};

struct FirmLocalCounselMilestoneDelivery
{
    std::int64_t expectedOrderVersion = 0;
    std::int64_t expectedMilestoneVersion = 0;
    std::string idempotencyKey;
    std::string deliverySnapshotSHA256;
    std::string evidenceBundleSHA256;

    std::string encoded() const;
    bool operator==(const FirmLocalCounselMilestoneDelivery &) const = default;
};

class FirmLocalCounselOrderClientError : public VarnelError
{
public:
    enum class Kind {
        invalidRequest,
        invalidServerResponse,
        missingOrder,
        missingStepUpChallenge,
        invalidTOTP,
        stateDrift,
        secondStepUpRejected,
    };

    explicit FirmLocalCounselOrderClientError(Kind kind);
    Kind kind() const noexcept { return m_kind; }
    bool operator==(const FirmLocalCounselOrderClientError &other) const noexcept { return m_kind == other.m_kind; }

private:
    Kind m_kind;
};

namespace FirmLocalCounselOrderContract {

const std::set<std::string> &orderResponseKeys();
const std::set<std::string> &milestoneResponseKeys();
const std::set<std::string> &eventResponseKeys();

inline constexpr std::string_view stepUpGrantHeader = "X-Step-Up-Grant";
inline constexpr std::string_view queueBasePath = "/company/global-legal/professional/local-counsel/v2/service-orders";

std::string queuePath(std::int64_t limit, std::int64_t offset);
std::string confirmPath(std::string_view orderID);
std::string deliveryPath(std::string_view orderID, std::string_view milestoneID);
std::string eventsPath(std::string_view orderID);

} // namespace FirmLocalCounselOrderContract

namespace FirmLocalCounselStrict {

// Throws DecodingError("响应字段集合不等于严格合同") unless the object has exactly these keys (null counts).
void requireExact(const nlohmann::json &object, const std::set<std::string> &expected);
// 64 bytes, each an ASCII hexadecimal digit of either case.
bool isSHA256(std::string_view text);
// 16 to 4096 UTF-8 bytes without a White_Space character (tab included); other controls pass.
bool isOpaque(std::string_view text);
// "limit" clamped to 1...200, then "offset" clamped to 0...10000.
QueryItems pageQuery(std::int64_t limit, std::int64_t offset);

} // namespace FirmLocalCounselStrict

} // namespace varnel
