#pragma once

#include "Transport/ValueForms.h"
#include "Transport/VarnelError.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The fee quotes of a case: the strict quote and event records, the fixed boundary, the status ties, the chain
// rule, and the draft and workflow bodies the client sends.
namespace varnel {

enum class ServiceQuoteType { litigation, nonLitigation, annualCounsel };
enum class ServiceQuoteFeeMethod { fixed, hourlyCap, staged, fixedPlusHourly, annualRetainer };
enum class ServiceQuoteStatus { draft, pendingReview, approved, rejected, issued, accepted, declined, withdrawn };
enum class ServiceQuoteReviewDecision { approve, reject };
enum class ServiceQuoteExternalDecision { accepted, declined };

// One case of a quote enumeration: its value, wire text and display title.
template <typename E>
struct ServiceQuoteEnumCase
{
    E value;
    std::string_view wire;
    std::string_view title;
};

// Specialised for each quote enumeration: `static const std::array<ServiceQuoteEnumCase<E>, N> cases`, in
// declaration order (the order pickers list them).
template <typename E>
struct ServiceQuoteEnum;

template <>
struct ServiceQuoteEnum<ServiceQuoteType>
{
    static constexpr std::array<ServiceQuoteEnumCase<ServiceQuoteType>, 3> cases { {
        { ServiceQuoteType::litigation, "litigation", "诉讼" },
        { ServiceQuoteType::nonLitigation, "non_litigation", "非诉" },
        { ServiceQuoteType::annualCounsel, "annual_counsel", "常年顾问" },
    } };
};

template <>
struct ServiceQuoteEnum<ServiceQuoteFeeMethod>
{
    static constexpr std::array<ServiceQuoteEnumCase<ServiceQuoteFeeMethod>, 5> cases { {
        { ServiceQuoteFeeMethod::fixed, "fixed", "固定收费" },
        { ServiceQuoteFeeMethod::hourlyCap, "hourly_cap", "计时封顶" },
        { ServiceQuoteFeeMethod::staged, "staged", "分阶段" },
        { ServiceQuoteFeeMethod::fixedPlusHourly, "fixed_plus_hourly", "固定 + 计时" },
        { ServiceQuoteFeeMethod::annualRetainer, "annual_retainer", "年度顾问费" },
    } };
};

template <>
struct ServiceQuoteEnum<ServiceQuoteStatus>
{
    static constexpr std::array<ServiceQuoteEnumCase<ServiceQuoteStatus>, 8> cases { {
        { ServiceQuoteStatus::draft, "draft", "草稿" },
        { ServiceQuoteStatus::pendingReview, "pending_review", "待异人复核" },
        { ServiceQuoteStatus::approved, "approved", "已批准" },
        { ServiceQuoteStatus::rejected, "rejected", "已驳回" },
        { ServiceQuoteStatus::issued, "issued", "已出具（未自动发送）" },
        { ServiceQuoteStatus::accepted, "accepted", "外部接受证据已记录" },
        { ServiceQuoteStatus::declined, "declined", "外部拒绝证据已记录" },
        { ServiceQuoteStatus::withdrawn, "withdrawn", "已撤回（仅内部审计）" },
    } };
};

template <>
struct ServiceQuoteEnum<ServiceQuoteReviewDecision>
{
    static constexpr std::array<ServiceQuoteEnumCase<ServiceQuoteReviewDecision>, 2> cases { {
        { ServiceQuoteReviewDecision::approve, "approve", "批准" },
        { ServiceQuoteReviewDecision::reject, "reject", "驳回" },
    } };
};

template <>
struct ServiceQuoteEnum<ServiceQuoteExternalDecision>
{
    static constexpr std::array<ServiceQuoteEnumCase<ServiceQuoteExternalDecision>, 2> cases { {
        { ServiceQuoteExternalDecision::accepted, "accepted", "接受" },
        { ServiceQuoteExternalDecision::declined, "declined", "拒绝" },
    } };
};

template <typename E>
concept ServiceQuoteEnumeration = requires { ServiceQuoteEnum<E>::cases; };

template <ServiceQuoteEnumeration E>
constexpr std::string_view toWire(E value)
{
    for (const auto &entry : ServiceQuoteEnum<E>::cases)
        if (entry.value == value)
            return entry.wire;
    return {};
}

template <ServiceQuoteEnumeration E>
constexpr std::string_view title(E value)
{
    for (const auto &entry : ServiceQuoteEnum<E>::cases)
        if (entry.value == value)
            return entry.title;
    return {};
}

// Exact and case-sensitive; nothing for any other text.
template <ServiceQuoteEnumeration E>
constexpr std::optional<E> serviceQuoteFromWire(std::string_view text)
{
    for (const auto &entry : ServiceQuoteEnum<E>::cases)
        if (entry.wire == text)
            return entry.value;
    return std::nullopt;
}

class ServiceQuoteClientError : public VarnelError
{
public:
    enum class Kind { invalidInput, invalidResponse, fixedBoundaryViolated, eventChainInvalid, nativeSessionRequired };

    explicit ServiceQuoteClientError(Kind kind);
    Kind kind() const noexcept { return m_kind; }
    bool operator==(const ServiceQuoteClientError &other) const noexcept { return m_kind == other.m_kind; }

    static std::string text(Kind kind);

private:
    Kind m_kind;
};

struct ServiceQuote
{
    std::string id;
    std::string caseID;
    std::int64_t caseVersionSnapshot = 0;
    ServiceQuoteType serviceType = ServiceQuoteType::litigation;
    std::string title;
    ServiceQuoteFeeMethod feeMethod = ServiceQuoteFeeMethod::fixed;
    std::string currencyCode;
    std::int64_t amountMinor = 0;
    bool taxIncluded = false;
    std::vector<std::string> scopeItems;
    std::vector<std::string> assumptions;
    std::vector<std::string> exclusions;
    std::vector<std::string> deliverables;
    std::string adjustmentTerms;
    std::int64_t validityDays = 0;
    std::string counterpartyReferenceSHA256;
    std::string termsSHA256;
    std::string stateTermsSHA256;
    ServiceQuoteStatus status = ServiceQuoteStatus::draft;
    std::int64_t version = 0;
    std::optional<std::string> reviewNote;
    std::optional<std::string> conflictCheckReferenceSHA256;
    std::optional<std::string> feePolicyReferenceSHA256;
    std::optional<std::string> professionalAuthorityReferenceSHA256;
    std::optional<Instant> issuedAt;
    std::optional<Instant> validUntil;
    bool isExpired = false;
    std::optional<ServiceQuoteExternalDecision> externalDecision;
    std::optional<std::string> externalDecisionEvidenceSHA256;
    std::optional<Instant> externalDecisionAt;
    std::optional<std::string> withdrawalReason;
    std::optional<std::string> withdrawalAuthorityReferenceSHA256;
    std::optional<Instant> withdrawnAt;
    std::string decisionKind;
    bool idempotentReplay = false;
    std::string bindingEffect;
    bool externalDeliveryPerformed = false;
    bool paymentCreated = false;
    bool createsEngagement = false;
    Instant createdAt {};
    Instant updatedAt {};

    // Strict: exactly the 41 keys, the fixed boundary (fixedBoundaryViolated), then every field rule and the two
    // status ties (invalidResponse). A value of the wrong JSON type or an unreadable date throws DecodingError.
    static ServiceQuote fromJSON(const nlohmann::json &object);

    // Major units for display: 999 reads "9.99", 5 reads "0.05".
    std::string amountMajorText() const;

    bool operator==(const ServiceQuote &) const = default;
};

struct ServiceQuoteEvent
{
    std::int64_t sequence = 0;
    std::string action;
    std::int64_t quoteVersion = 0;
    std::string requestSHA256;
    std::string stateSHA256;
    std::optional<std::string> previousEventSHA256;
    std::string eventSHA256;
    Instant createdAt {};

    static ServiceQuoteEvent fromJSON(const nlohmann::json &object);
    // Sequences 1, 2, 3 … in the order given, no link on the first, each later link the previous event's digest.
    // Throws eventChainInvalid; never sorts.
    static void validateChain(const std::vector<ServiceQuoteEvent> &events);

    bool operator==(const ServiceQuoteEvent &) const = default;
};

// The checks shared by the records, the draft and the commands. Each throws invalidInput; the record decoders
// report the same failures as invalidResponse.
struct ServiceQuoteContract
{
    static constexpr std::int64_t maximumAmountMinor = 100'000'000'000'000;
    static constexpr std::int64_t maximumExpectedVersion = 2'147'483'647;

    // 1 to 128 characters, no white space at either end (refused, not trimmed), no control character.
    static std::string identifier(std::string_view value);
    // Split at every white-space character, empty pieces dropped, joined by one space; minimum to maximum
    // characters; no control character.
    static std::string text(std::string_view value, std::size_t minimum, std::size_t maximum);
    // 1 to 30 items, each normalised to 1 to 500 characters; no two equal after normalising.
    static std::vector<std::string> items(const std::vector<std::string> &values);
    // Major-unit text ("12888.90") to minor units: ASCII digits, optionally "." and one or two digits.
    static std::int64_t amountMinor(std::string_view text);
    // Exactly 64 of "0"-"9", "a"-"f".
    static bool isDigest(std::string_view text);
    static bool optionalSHA256(const std::optional<std::string> &text);
    static bool isCurrencyCode(std::string_view text);

    static bool withdrawalIsConsistent(ServiceQuoteStatus status, const std::optional<std::string> &reason,
                                       const std::optional<std::string> &authoritySHA256,
                                       const std::optional<Instant> &withdrawnAt);
    static bool decisionIsConsistent(ServiceQuoteStatus status,
                                     const std::optional<ServiceQuoteExternalDecision> &externalDecision,
                                     const std::optional<std::string> &evidenceSHA256,
                                     const std::optional<Instant> &decidedAt, std::string_view decisionKind);
};

// The body that creates a quote; only made through `make`, which checks and normalises every field.
struct ServiceQuoteDraft
{
    std::string caseID;
    std::int64_t expectedCaseVersion = 0;
    ServiceQuoteType serviceType = ServiceQuoteType::litigation;
    std::string title;
    ServiceQuoteFeeMethod feeMethod = ServiceQuoteFeeMethod::fixed;
    std::string currencyCode;
    std::int64_t amountMinor = 0;
    bool taxIncluded = false;
    std::vector<std::string> scopeItems;
    std::vector<std::string> assumptions;
    std::vector<std::string> exclusions;
    std::vector<std::string> deliverables;
    std::string adjustmentTerms;
    std::int64_t validityDays = 0;
    std::string counterpartyReferenceSHA256;
    bool confirmNonBindingDraft = true;

    // Throws invalidInput at the first failed check.
    static ServiceQuoteDraft make(std::string caseID, std::int64_t expectedCaseVersion, ServiceQuoteType serviceType,
                                  std::string_view title, ServiceQuoteFeeMethod feeMethod, std::string currencyCode,
                                  std::string_view amountMajor, bool taxIncluded,
                                  const std::vector<std::string> &scopeItems,
                                  const std::vector<std::string> &assumptions,
                                  const std::vector<std::string> &exclusions,
                                  const std::vector<std::string> &deliverables, std::string_view adjustmentTerms,
                                  std::int64_t validityDays, std::string counterpartyReferenceSHA256);

    // The 16 keys in their wire order.
    std::string encoded() const;

    bool operator==(const ServiceQuoteDraft &) const = default;
};

// The five workflow bodies; built by the transport after its checks, always with their confirmation flag true.
struct ServiceQuoteSubmitCommand
{
    std::int64_t expectedVersion = 0;
    bool confirmScopeFrozen = true;
    std::string encoded() const;
};

struct ServiceQuoteReviewCommand
{
    std::int64_t expectedVersion = 0;
    ServiceQuoteReviewDecision decision = ServiceQuoteReviewDecision::approve;
    std::string reviewNote;
    std::string conflictCheckReferenceSHA256;
    std::string feePolicyReferenceSHA256;
    bool confirmFeePolicyChecked = true;
    std::string encoded() const;
};

struct ServiceQuoteIssueCommand
{
    std::int64_t expectedVersion = 0;
    std::string professionalAuthorityReferenceSHA256;
    bool confirmNoAutomaticDelivery = true;
    std::string encoded() const;
};

struct ServiceQuoteExternalDecisionCommand
{
    std::int64_t expectedVersion = 0;
    ServiceQuoteExternalDecision decision = ServiceQuoteExternalDecision::accepted;
    std::string decisionEvidenceSHA256;
    Instant decidedAt {};
    bool confirmExternalEvidenceReviewed = true;
    std::string encoded() const;
};

struct ServiceQuoteWithdrawCommand
{
    std::int64_t expectedVersion = 0;
    std::string withdrawalReason;
    std::string withdrawalAuthorityReferenceSHA256;
    bool confirmNoAutomaticExternalAction = true;
    std::string encoded() const;
};

} // namespace varnel
