/*
 * Decodes the service's orders, milestones and events from JSON into checked structs, and builds
 * the request bodies and paths that go back. Each decoder works in one order: exact key set, typed
 * reads, then rules across fields, so a rule can rely on the fields it compares having been read.
 * An order decodes its milestones first and then adds up their amounts; events are decoded singly,
 * and validateChain compares the neighbours of a page afterwards. One table per enum serves both
 * reading and writing. A broken rule throws, so a caller receives a fully checked value or none.
 */
#include "ServiceOrders/LocalCounselServiceOrders.h"

#include "Transport/NeverDestroyed.h"
#include "Transport/StrictJSON.h"
#include "Transport/UnicodeText.h"
#include "Transport/ValueForms.h"

#include <algorithm>
#include <array>
#include <utility>

namespace varnel {

namespace {

using json = nlohmann::json;

// A linear scan with a byte-for-byte comparison: "Active" does not match "active" and yields
// nullopt, which leaves the caller to decide whether an unknown text is an error.
template <typename Enum, std::size_t N>
std::optional<Enum> fromWireTable(const std::array<std::pair<Enum, std::string_view>, N> &table, std::string_view text)
{
    for (const auto &[value, wire] : table)
        if (wire == text)
            return value;
    return std::nullopt;
}

// The reverse scan. A value without a row gives an empty view rather than an exception. The views
// refer to string literals, so callers may keep them.
template <typename Enum, std::size_t N>
std::string_view toWireTable(const std::array<std::pair<Enum, std::string_view>, N> &table, Enum value)
{
    for (const auto &[candidate, wire] : table)
        if (candidate == value)
            return wire;
    return {};
}

using OS = FirmLocalCounselOrderStatus;
using MS = FirmLocalCounselMilestoneStatus;
using ET = FirmLocalCounselOrderEventType;

// A new enumerator needs a row here too: without it requireWire refuses its text and toWire yields
// an empty view. The row count is part of the type, so it must be raised with the row.
constexpr std::array<std::pair<OS, std::string_view>, 5> orderStatuses { {
    { OS::pendingFirmConfirmation, "pending_firm_confirmation" },
    { OS::active, "active" },
    { OS::completed, "completed" },
    { OS::disputed, "disputed" },
    { OS::cancelled, "cancelled" },
} };
constexpr std::array<std::pair<MS, std::string_view>, 5> milestoneStatuses { {
    { MS::pending, "pending" },
    { MS::submitted, "submitted" },
    { MS::returned, "returned" },
    { MS::accepted, "accepted" },
    { MS::disputed, "disputed" },
} };
constexpr std::array<std::pair<ET, std::string_view>, 6> eventTypes { {
    { ET::orderCreated, "order_created" },
    { ET::termsConfirmed, "terms_confirmed" },
    { ET::milestoneSubmitted, "milestone_submitted" },
    { ET::milestoneAccepted, "milestone_accepted" },
    { ET::milestoneReturned, "milestone_returned" },
    { ET::milestoneDisputed, "milestone_disputed" },
} };

// An unknown text fails the whole decode instead of falling back to a default, so a status added
// by the service is refused until its table has a row.
template <typename Enum, std::size_t N>
Enum requireWire(const json &object, std::string_view key, const std::array<std::pair<Enum, std::string_view>, N> &table)
{
    const auto value = fromWireTable(table, strict::requireString(object, key));
    if (!value)
        throw DecodingError("枚举值不在严格合同内");
    return *value;
}

// Takes a plain pointer so that one message can be shared by several checks, as the order decoder
// does. The condition is computed before the call, so checks that depend on one another must be
// joined with && inside it.
void require(bool condition, const char *description)
{
    if (!condition)
        throw DecodingError(description);
}

// Absence passes here because only the form is judged; whether the digest has to be present
// follows from the milestone's status.
bool isDigestOrNull(const std::optional<std::string> &text)
{
    return !text || FirmLocalCounselStrict::isSHA256(*text);
}

// Sums that leave the 64-bit range break conservation rather than wrap.
bool addChecked(std::int64_t &sum, std::int64_t value)
{
    // On overflow the builtin still stores the wrapped result in sum, so sum is meaningless after
    // a false return and the caller must stop, as the order decoder does by throwing.
    return !__builtin_add_overflow(sum, value, &sum);
}

// These four characters would change how the path is parsed: a slash starts a new segment, a
// question mark the query, a hash the fragment and a percent sign an escape.
std::string encodedPathSegment(std::string_view identifier)
{
    return percentEncodePath(identifier, "/?#%");
}

// This is queueBasePath plus a final slash, written out again, so a change to one has to be made
// to the other.
constexpr std::string_view ordersPrefix = "/company/global-legal/professional/local-counsel/v2/service-orders/";

} // namespace

std::string_view toWire(FirmLocalCounselOrderStatus status) { return toWireTable(orderStatuses, status); }
std::string_view toWire(FirmLocalCounselMilestoneStatus status) { return toWireTable(milestoneStatuses, status); }
std::string_view toWire(FirmLocalCounselOrderEventType type) { return toWireTable(eventTypes, type); }

std::optional<FirmLocalCounselOrderStatus> orderStatusFromWire(std::string_view text)
{
    return fromWireTable(orderStatuses, text);
}

std::optional<FirmLocalCounselMilestoneStatus> milestoneStatusFromWire(std::string_view text)
{
    return fromWireTable(milestoneStatuses, text);
}

std::optional<FirmLocalCounselOrderEventType> orderEventTypeFromWire(std::string_view text)
{
    return fromWireTable(eventTypes, text);
}

// Judges a milestone by itself; rules that need its siblings, such as gapless sequences and
// matching sums, belong to the order decoder.
FirmLocalCounselServiceMilestone FirmLocalCounselServiceMilestone::fromJSON(const json &object)
{
    // Nullable fields must still be sent: a reply that leaves out decided_at instead of setting it
    // to null has 14 of the 15 keys and fails here.
    FirmLocalCounselStrict::requireExact(object, FirmLocalCounselOrderContract::milestoneResponseKeys());
    FirmLocalCounselServiceMilestone m;
    m.id = strict::requireString(object, "id");
    m.orderID = strict::requireString(object, "order_id");
    m.sequence = strict::requireWholeNumber(object, "sequence");
    m.title = strict::requireString(object, "title");
    m.amountMinor = strict::requireWholeNumber(object, "amount_minor");
    m.deliverableRequirementsSHA256 = strict::requireString(object, "deliverable_requirements_sha256");
    m.acceptanceCriteriaSHA256 = strict::requireString(object, "acceptance_criteria_sha256");
    m.dueAt = strict::requireString(object, "due_at");
    m.status = requireWire(object, "status", milestoneStatuses);
    m.deliverySnapshotSHA256 = strict::optionalString(object, "delivery_snapshot_sha256");
    m.evidenceBundleSHA256 = strict::optionalString(object, "evidence_bundle_sha256");
    m.decisionSnapshotSHA256 = strict::optionalString(object, "decision_snapshot_sha256");
    m.submittedAt = strict::optionalString(object, "submitted_at");
    m.decidedAt = strict::optionalString(object, "decided_at");
    m.version = strict::requireWholeNumber(object, "version");

    using FirmLocalCounselStrict::isSHA256;
    // An amount of zero is allowed, while sequence and version count from one. Because amounts
    // cannot be negative, the order's running sums never shrink.
    require(m.sequence >= 1 && m.amountMinor >= 0 && m.version >= 1 && isSHA256(m.deliverableRequirementsSHA256)
                && isSHA256(m.acceptanceCriteriaSHA256) && isDigestOrNull(m.deliverySnapshotSHA256)
                && isDigestOrNull(m.evidenceBundleSHA256) && isDigestOrNull(m.decisionSnapshotSHA256),
            "里程碑数值或摘要不符合合同");

    // The status fixes which optional fields exist: pending has none of the five, submitted has
    // the three delivery fields, and returned, accepted and disputed have the two decision fields
    // as well.
    const bool delivered = m.status != MS::pending;
    const bool decided = delivered && m.status != MS::submitted;
    // Equality refuses a surplus field as well as a missing one. A submitted milestone with
    // decided_at set gives decided == false against has_value() == true, and throws.
    require(m.deliverySnapshotSHA256.has_value() == delivered && m.evidenceBundleSHA256.has_value() == delivered
                && m.submittedAt.has_value() == delivered && m.decisionSnapshotSHA256.has_value() == decided
                && m.decidedAt.has_value() == decided,
            "里程碑状态与交付、证据、决定和时间字段不一致");
    return m;
}

FirmLocalCounselServiceOrder FirmLocalCounselServiceOrder::fromJSON(const json &object)
{
    FirmLocalCounselStrict::requireExact(object, FirmLocalCounselOrderContract::orderResponseKeys());
    FirmLocalCounselServiceOrder o;
    o.id = strict::requireString(object, "id");
    o.engagementID = strict::requireString(object, "engagement_id");
    o.enterpriseID = strict::requireString(object, "enterprise_id");
    o.projectID = strict::requireString(object, "project_id");
    o.lawFirmID = strict::requireString(object, "law_firm_id");
    o.assignedReviewerUserID = strict::requireString(object, "assigned_reviewer_user_id");
    o.orderReference = strict::requireString(object, "order_reference");
    o.status = requireWire(object, "status", orderStatuses);
    o.currencyCode = strict::requireString(object, "currency_code");
    o.totalAmountMinor = strict::requireWholeNumber(object, "total_amount_minor");
    o.budgetCapMinor = strict::requireWholeNumber(object, "budget_cap_minor");
    o.budgetConsumedMinor = strict::requireWholeNumber(object, "budget_consumed_minor");
    o.contractSnapshotSHA256 = strict::requireString(object, "contract_snapshot_sha256");
    o.offeringTermsSnapshotSHA256 = strict::requireString(object, "offering_terms_snapshot_sha256");
    o.ndaSnapshotSHA256 = strict::requireString(object, "nda_snapshot_sha256");
    o.termsBundleSHA256 = strict::requireString(object, "terms_bundle_sha256");
    o.enterpriseConfirmedByUserID = strict::requireString(object, "enterprise_confirmed_by_user_id");
    o.enterpriseConfirmedAt = strict::requireString(object, "enterprise_confirmed_at");
    o.firmConfirmedByUserID = strict::optionalString(object, "firm_confirmed_by_user_id");
    o.firmConfirmedAt = strict::optionalString(object, "firm_confirmed_at");
    o.validUntil = strict::requireString(object, "valid_until");
    o.completedAt = strict::optionalString(object, "completed_at");
    o.paymentSettled = strict::requireBool(object, "payment_settled");
    o.electronicSignatureCompleted = strict::requireBool(object, "electronic_signature_completed");
    o.invoiceIssued = strict::requireBool(object, "invoice_issued");
    o.version = strict::requireWholeNumber(object, "version");
    // Each element passes the full milestone decoder, so one bad milestone rejects the whole
    // order. The received order of the list is kept.
    for (const json &element : strict::requireArrayMember(object, "milestones"))
        o.milestones.push_back(FirmLocalCounselServiceMilestone::fromJSON(element));
    o.createdAt = strict::requireString(object, "created_at");
    o.updatedAt = strict::requireString(object, "updated_at");

    // The three flags have to be sent, and sent as false; an order claiming any of them is refused
    // even if the rest of it is consistent.
    require(!o.paymentSettled && !o.electronicSignatureCompleted && !o.invoiceIssued, "外部完成状态必须全部为 false");

    using FirmLocalCounselStrict::isSHA256;
    // Together these give 0 <= consumed <= total <= cap. They compare only the declared figures;
    // the milestones are added up against them below.
    require(o.totalAmountMinor >= 0 && o.budgetCapMinor >= o.totalAmountMinor && o.budgetConsumedMinor >= 0
                && o.budgetConsumedMinor <= o.totalAmountMinor && o.version >= 1 && isSHA256(o.contractSnapshotSHA256)
                && isSHA256(o.offeringTermsSnapshotSHA256) && isSHA256(o.ndaSnapshotSHA256)
                && isSHA256(o.termsBundleSHA256),
            "订单数值、版本或摘要不符合合同");

    const char *conservation = "里程碑序号、订单总额或已消耗预算不守恒";
    // An empty list would slip through the loops below and match an order whose total is zero, so
    // it is refused on its own.
    require(!o.milestones.empty(), conservation);
    // The sequences are copied out so that sorting them leaves the milestones in the order
    // received.
    std::vector<std::int64_t> sequences;
    sequences.reserve(o.milestones.size());
    std::int64_t total = 0;
    std::int64_t accepted = 0;
    for (const auto &milestone : o.milestones) {
        sequences.push_back(milestone.sequence);
        require(addChecked(total, milestone.amountMinor), conservation);
        // Only accepted milestones consume budget: 300 accepted and 200 submitted need a declared
        // total of 500 and a consumed budget of 300.
        if (milestone.status == MS::accepted)
            require(addChecked(accepted, milestone.amountMinor), conservation);
    }
    // After sorting, position i must hold i + 1, which rules out gaps and duplicates at once. 3,
    // 1, 2 passes; 1, 1, 2 fails at i = 1, and 1, 2, 4 fails at i = 2.
    std::sort(sequences.begin(), sequences.end());
    for (std::size_t i = 0; i < sequences.size(); ++i)
        require(sequences[i] == std::int64_t(i) + 1, conservation);
    require(total == o.totalAmountMinor && accepted == o.budgetConsumedMinor, conservation);

    // From here on the user ID alone stands for the confirmation, which is sound only because the
    // next check ties the timestamp to it.
    const bool confirmed = o.firmConfirmedByUserID.has_value();
    require(confirmed == o.firmConfirmedAt.has_value(), "律所确认人和确认时间必须同时存在或同时为空");

    const char *notCompleted = "非完成订单不得有完成时间";
    const char *mustConfirm = "当前订单状态必须已有律所确认";
    const char *completion = "已完成订单必须有完成时间且全部里程碑已验收";
    // There is no default branch, so a new status added without a case would pass with none of
    // these rules applied.
    switch (o.status) {
    case OS::pendingFirmConfirmation:
        require(!confirmed, "待律所确认订单不得已有律所确认");
        require(!o.completedAt, notCompleted);
        break;
    case OS::active:
    case OS::disputed:
        require(confirmed, mustConfirm);
        require(!o.completedAt, notCompleted);
        break;
    case OS::completed:
        require(confirmed, mustConfirm);
        require(o.completedAt.has_value(), completion);
        // With the sums already matched, this also means that a completed order has consumed
        // exactly its total.
        require(std::all_of(o.milestones.begin(), o.milestones.end(),
                            [](const auto &milestone) { return milestone.status == MS::accepted; }),
                completion);
        break;
    // A cancelled order is accepted with or without the firm's confirmation; only a completion
    // time is ruled out.
    case OS::cancelled:
        require(!o.completedAt, notCompleted);
        break;
    }
    return o;
}

// Checks one event by itself. Whether previous_hash really equals the hash before it can be judged
// only with its neighbour at hand, which is validateChain's part.
FirmLocalCounselOrderEvent FirmLocalCounselOrderEvent::fromJSON(const json &object)
{
    FirmLocalCounselStrict::requireExact(object, FirmLocalCounselOrderContract::eventResponseKeys());
    FirmLocalCounselOrderEvent e;
    e.orderID = strict::requireString(object, "order_id");
    e.milestoneID = strict::optionalString(object, "milestone_id");
    e.orderVersion = strict::requireWholeNumber(object, "order_version");
    e.eventType = requireWire(object, "event_type", eventTypes);
    e.actorUserID = strict::requireString(object, "actor_user_id");
    e.snapshotSHA256 = strict::requireString(object, "snapshot_sha256");
    e.previousHash = strict::requireString(object, "previous_hash");
    e.eventHash = strict::requireString(object, "event_hash");
    e.createdAt = strict::requireString(object, "created_at");

    using FirmLocalCounselStrict::isSHA256;
    require(e.orderVersion >= 1 && isSHA256(e.snapshotSHA256) && isSHA256(e.eventHash), "事件版本或摘要不符合合同");
    // Version 1 opens the chain and has nothing to link to, which is marked by an empty string; a
    // null is not accepted, since the field is read as a required string.
    if (e.orderVersion == 1)
        require(e.previousHash.empty(), "首事件 previous_hash 必须为空字符串");
    else
        require(isSHA256(e.previousHash), "非首事件 previous_hash 必须为 64 位 SHA");
    return e;
}

// A page of none or one has no neighbours and passes. Versions 4, 5, 6 pass; 4, 6 fails, and so
// does 6, 5, so events must not be reordered before this call.
void FirmLocalCounselOrderEvent::validateChain(const std::vector<FirmLocalCounselOrderEvent> &events)
{
    // Not the shared walker: a page may begin anywhere in the chain, so neither its first version nor its
    // first link is fixed; only neighbours are compared.
    for (std::size_t i = 1; i < events.size(); ++i) {
        const auto &previous = events[i - 1];
        const auto &current = events[i];
        // The checked addition fills next before the comparison reads it, so the order of the &&
        // terms matters. A version at the 64-bit maximum has no successor and breaks the chain.
        // Hashes are compared byte for byte, letter case included.
        std::int64_t next = 0;
        require(current.orderID == events.front().orderID
                    && !__builtin_add_overflow(previous.orderVersion, std::int64_t(1), &next)
                    && current.orderVersion == next && current.previousHash == previous.eventHash,
                "事件页内版本必须连续且哈希链必须衔接");
    }
}

std::string FirmLocalCounselTermsConfirm::encoded() const
{
    nlohmann::ordered_json body;
    body["expected_order_version"] = expectedOrderVersion;
    body["idempotency_key"] = idempotencyKey;
    body["terms_bundle_sha256"] = termsBundleSHA256;
    // Writes compact JSON on one line. With the replace handler, invalid UTF-8 becomes the
    // replacement character; the default handler would throw.
    return body.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string FirmLocalCounselMilestoneDelivery::encoded() const
{
    // The ordered type keeps insertion order; the plain json type sorts its keys and would put
    // expected_milestone_version first.
    nlohmann::ordered_json body;
    body["expected_order_version"] = expectedOrderVersion;
    body["expected_milestone_version"] = expectedMilestoneVersion;
    body["idempotency_key"] = idempotencyKey;
    body["delivery_snapshot_sha256"] = deliverySnapshotSHA256;
    body["evidence_bundle_sha256"] = evidenceBundleSHA256;
    return body.dump(-1, ' ', false, json::error_handler_t::replace);
}

namespace {

std::string errorDescription(FirmLocalCounselOrderClientError::Kind kind)
{
    using K = FirmLocalCounselOrderClientError::Kind;
    switch (kind) {
    case K::invalidRequest: return "服务订单请求不符合严格合同。";
    case K::invalidServerResponse: return "服务订单响应不符合严格合同，已失败关闭。";
    case K::missingOrder: return "当前服务端队列中找不到该订单，请刷新。";
    case K::missingStepUpChallenge: return "服务端未返回资源绑定的 step-up challenge。";
    case K::invalidTOTP: return "动态验证码必须为 6–8 位数字。";
    case K::stateDrift: return "订单或里程碑版本已变化，请刷新后重试。";
    case K::secondStepUpRejected: return "一次验证后仍要求 step-up，客户端已停止重试。";
    }
    // Reached only by a value outside the enumerators; a new kind without a case would end up here
    // with an empty message.
    return {};
}

} // namespace

// The base is constructed before m_kind, so the message is built from the parameter and not from
// the member.
FirmLocalCounselOrderClientError::FirmLocalCounselOrderClientError(Kind kind)
    : VarnelError(errorDescription(kind)), m_kind(kind)
{
}

namespace FirmLocalCounselOrderContract {

// Must name exactly the keys the order decoder reads. A name missing here makes requireExact
// refuse replies that carry it, and a surplus name makes it refuse replies that don't.
const std::set<std::string> &orderResponseKeys()
{
    static const auto &keys = neverDestroyed(std::set<std::string> {
        "id", "engagement_id", "enterprise_id", "project_id", "law_firm_id", "assigned_reviewer_user_id",
        "order_reference", "status", "currency_code", "total_amount_minor", "budget_cap_minor",
        "budget_consumed_minor", "contract_snapshot_sha256", "offering_terms_snapshot_sha256", "nda_snapshot_sha256",
        "terms_bundle_sha256", "enterprise_confirmed_by_user_id", "enterprise_confirmed_at",
        "firm_confirmed_by_user_id", "firm_confirmed_at", "valid_until", "completed_at", "payment_settled",
        "electronic_signature_completed", "invoice_issued", "version", "milestones", "created_at", "updated_at",
    });
    return keys;
}

const std::set<std::string> &milestoneResponseKeys()
{
    static const auto &keys = neverDestroyed(std::set<std::string> {
        "id", "order_id", "sequence", "title", "amount_minor", "deliverable_requirements_sha256",
        "acceptance_criteria_sha256", "due_at", "status", "delivery_snapshot_sha256", "evidence_bundle_sha256",
        "decision_snapshot_sha256", "submitted_at", "decided_at", "version",
    });
    return keys;
}

const std::set<std::string> &eventResponseKeys()
{
    static const auto &keys = neverDestroyed(std::set<std::string> {
        "order_id", "milestone_id", "order_version", "event_type", "actor_user_id",
        "snapshot_sha256", "previous_hash", "event_hash", "created_at",
    });
    return keys;
}

std::string queuePath(std::int64_t limit, std::int64_t offset)
{
    // The values are taken by position, so this relies on pageQuery putting limit first. They are
    // plain digits and need no encoding: a limit of 500 and an offset of -3 give
    // "?limit=200&offset=0".
    const QueryItems query = FirmLocalCounselStrict::pageQuery(limit, offset);
    return std::string(queueBasePath) + "?limit=" + query[0].second + "&offset=" + query[1].second;
}

std::string confirmPath(std::string_view orderID)
{
    return std::string(ordersPrefix) + encodedPathSegment(orderID) + "/confirm-terms";
}

// Each identifier is encoded on its own before the pieces are joined; encoding the finished path
// would also touch the slashes that separate its segments.
std::string deliveryPath(std::string_view orderID, std::string_view milestoneID)
{
    return std::string(ordersPrefix) + encodedPathSegment(orderID) + "/milestones/" + encodedPathSegment(milestoneID)
        + "/deliveries";
}

std::string eventsPath(std::string_view orderID)
{
    return std::string(ordersPrefix) + encodedPathSegment(orderID) + "/events";
}

} // namespace FirmLocalCounselOrderContract

namespace FirmLocalCounselStrict {

// Object keys are unique, so equal sizes plus every key being expected proves the sets equal. The
// size alone would miss a renamed key, and the loop alone would miss an absent one. The object
// check comes first because key() is not usable on an array.
void requireExact(const json &object, const std::set<std::string> &expected)
{
    strict::requireObject(object);
    bool same = object.size() == expected.size();
    for (auto it = object.begin(); same && it != object.end(); ++it)
        same = expected.count(it.key()) == 1;
    require(same, "响应字段集合不等于严格合同");
}

bool isSHA256(std::string_view text)
{
    // The size is tested before the characters. Explicit ranges keep the test independent of
    // locale and of whether char is signed.
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

bool isOpaque(std::string_view text)
{
    // Counts bytes, not characters: six three-byte characters make 18 bytes and pass the minimum
    // of 16.
    return text.size() >= 16 && text.size() <= 4096 && !unicode::containsWhiteSpaceOrNewline(text);
}

// Out-of-range values are moved to the nearest bound, not refused. The order of the two items is
// part of the contract, since queuePath reads them by index.
QueryItems pageQuery(std::int64_t limit, std::int64_t offset)
{
    return { { "limit", std::to_string(std::clamp<std::int64_t>(limit, 1, 200)) },
             { "offset", std::to_string(std::clamp<std::int64_t>(offset, 0, 10000)) } };
}

} // namespace FirmLocalCounselStrict

} // namespace varnel
