/*
 * Decodes quotes and their events from JSON under strict rules, and turns user input into drafts
 * and command bodies for sending. ServiceQuoteContract holds the shared rules and throws
 * invalidInput; the decoders reach its throwing checks through small predicates, so a bad reply is
 * reported as invalidResponse instead. A quote passes its exact key set, typed reads, the fixed
 * boundary and then the field rules, in that order. Events are decoded one by one before
 * validateChain checks their links. Drafts are checked and normalised in make, while the encoders
 * write whatever their fields hold.
 */
#include "ServiceQuotes/ServiceQuoteModels.h"

#include "Transport/HashChain.h"
#include "Transport/StrictJSON.h"
#include "Transport/UnicodeText.h"

#include <cstdio>
#include <set>

namespace varnel {

namespace {

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;
using Kind = ServiceQuoteClientError::Kind;

// For values supplied by the caller. Being noreturn, it lets a check stand as a plain if without a
// return after it.
[[noreturn]] void invalidInput()
{
    throw ServiceQuoteClientError(Kind::invalidInput);
}

// The counterpart for server replies; keeping the two apart tells a caller whether the input or
// the answer was at fault.
[[noreturn]] void invalidResponse()
{
    throw ServiceQuoteClientError(Kind::invalidResponse);
}

void requireResponse(bool condition)
{
    if (!condition)
        invalidResponse();
}

// A record must carry its texts already normalised: a check that would rewrite the value refuses it.
bool isNormalisedText(const std::string &value, std::size_t minimum, std::size_t maximum)
{
    // text() throws invalidInput for a value it refuses. Catching that here lets the decoder
    // report a response error. "A  B" is not refused by text() but comes back as "A B", which
    // differs from the value and so gives false.
    try {
        return ServiceQuoteContract::text(value, minimum, maximum) == value;
    } catch (const ServiceQuoteClientError &) {
        return false;
    }
}

bool isNormalisedItems(const std::vector<std::string> &values)
{
    // Brings in the list rules too: an empty list, more than 30 items or a duplicate gives false,
    // just as an item that is not normalised does.
    try {
        return ServiceQuoteContract::items(values) == values;
    } catch (const ServiceQuoteClientError &) {
        return false;
    }
}

// No comparison is needed here, because identifier() returns its argument unchanged or throws.
bool isIdentifier(const std::string &value)
{
    try {
        ServiceQuoteContract::identifier(value);
        return true;
    } catch (const ServiceQuoteClientError &) {
        return false;
    }
}

// A date that does not parse raises DecodingError, not ServiceQuoteClientError, so callers of the
// decoders have to expect both types.
Instant requireDate(const json &object, std::string_view key)
{
    const auto date = parseRFC3339(strict::requireString(object, key), RFC3339Fraction::refused);
    if (!date)
        throw DecodingError("报价日期无效");
    return *date;
}

// Only null gives nullopt. A text that is present goes through requireDate, so a malformed date
// throws and cannot pass for a missing one.
std::optional<Instant> optionalDate(const json &object, std::string_view key)
{
    const auto text = strict::optionalString(object, key);
    if (!text)
        return std::nullopt;
    return requireDate(object, key);
}

// The target enum is given explicitly at the call and selects the wire table; a text outside it
// fails the decode and has no fallback.
template <ServiceQuoteEnumeration E>
E requireEnum(const json &object, std::string_view key)
{
    const auto value = serviceQuoteFromWire<E>(strict::requireString(object, key));
    if (!value)
        throw DecodingError("报价枚举值无效");
    return *value;
}

std::string dump(const ordered_json &body)
{
    // Compact output in insertion order. Invalid UTF-8 is replaced, where the default handler
    // would throw.
    return body.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

// Refusing the empty text is what makes amountMinor reject ".5" and "5.", where one side of the
// point is missing.
bool isASCIIDigits(std::string_view text)
{
    if (text.empty())
        return false;
    for (const char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

} // namespace

// text is static and so can be called while the base is being built, before this object and its
// m_kind exist.
ServiceQuoteClientError::ServiceQuoteClientError(Kind kind) : VarnelError(text(kind)), m_kind(kind) { }

std::string ServiceQuoteClientError::text(Kind kind)
{
    switch (kind) {
    case Kind::invalidInput:
        return "报价输入不满足严格合同，已停止提交。";
    case Kind::invalidResponse:
        return "报价服务响应不满足严格合同，已失败关闭。";
    case Kind::fixedBoundaryViolated:
        return "报价响应越过不建委托、不发送、不付款的固定边界，已失败关闭。";
    case Kind::eventChainInvalid:
        return "报价事件链不连续或摘要无效，已停止展示。";
    case Kind::nativeSessionRequired:
        return "请先完成原生专业 MFA 会话。";
    }
    // Reached only by a value outside the enumerators, so a new kind needs a case above to get a
    // message.
    return {};
}

// Refuses where text() would repair: an identifier with a space at either end is an error, since
// changing it could name another record. The length of 1 to 128 counts graphemes, not bytes.
std::string ServiceQuoteContract::identifier(std::string_view value)
{
    const std::string trimmed = unicode::trimmed(value);
    const std::size_t length = unicode::graphemeCount(trimmed);
    if (length < 1 || length > 128 || trimmed != value || unicode::containsControlOrFormat(value))
        invalidInput();
    return std::string(value);
}

// Normalises first and measures afterwards, so surplus spaces don't count towards the limits. "  a
// \t b " becomes "a b": three graphemes.
std::string ServiceQuoteContract::text(std::string_view value, std::size_t minimum, std::size_t maximum)
{
    std::u32string joined;
    bool pendingSpace = false;
    for (const char32_t c : unicode::codePoints(value)) {
        if (unicode::isWhiteSpaceOrNewline(c)) {
            // Whitespace is only remembered here and written once the next visible character
            // arrives. Leading whitespace is dropped because joined is still empty, trailing
            // whitespace because nothing follows it, and a run inside shrinks to one space.
            pendingSpace = !joined.empty();
            continue;
        }
        if (pendingSpace)
            joined.push_back(U' ');
        pendingSpace = false;
        joined.push_back(c);
    }
    std::string normalised = unicode::toUtf8(joined);
    const std::size_t length = unicode::graphemeCount(normalised);
    // Tested after the folding, so a tab or line break between words has already become a space
    // and is accepted, while other control or format characters are refused.
    if (length < minimum || length > maximum || unicode::containsControlOrFormat(normalised))
        invalidInput();
    return normalised;
}

// Each item is normalised before the duplicate test, so "a  b" and "a b" count as the same item. A
// duplicate fails the list and is not dropped, and the order of the items is kept.
std::vector<std::string> ServiceQuoteContract::items(const std::vector<std::string> &values)
{
    if (values.empty() || values.size() > 30)
        invalidInput();
    std::vector<std::string> kept;
    std::set<std::string> seen;
    kept.reserve(values.size());
    for (const auto &value : values) {
        std::string item = text(value, 1, 500);
        // Canonically equivalent items are one item, whatever their bytes.
        if (!seen.insert(unicode::nfc(item)).second)
            invalidInput();
        // The item is kept as text() returned it; the NFC form serves only as the key for
        // comparison.
        kept.push_back(std::move(item));
    }
    return kept;
}

// Works on digits and integers throughout, so no amount is rounded by floating point. "12.5" grows
// as 1, 12, 125 and is then padded to 1250.
std::int64_t ServiceQuoteContract::amountMinor(std::string_view text)
{
    if (unicode::trimmed(text) != text)
        invalidInput();
    // Without a point, find returns npos, and substr(0, npos) makes the whole text the integer
    // part.
    const auto point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction = point == std::string_view::npos ? std::string_view {} : text.substr(point + 1);
    if (!isASCIIDigits(whole))
        invalidInput();
    if (point != std::string_view::npos && (fraction.size() > 2 || !isASCIIDigits(fraction)))
        invalidInput(); // also a second "." (not a digit) and an empty fraction
    // Every step is checked: an amount past the integer range is refused, never wrapped.
    std::int64_t minor = 0;
    // The builtins store a wrapped result on overflow, but invalidInput leaves the function at
    // once, so that value is never used.
    const auto append = [&minor](char digit) {
        if (__builtin_mul_overflow(minor, 10, &minor) || __builtin_add_overflow(minor, digit - '0', &minor))
            invalidInput();
    };
    for (const char c : whole)
        append(c);
    // Two fraction digits are appended whatever was typed, which does the multiplication by 100:
    // "7" gives 700, "7.5" gives 750 and "7.05" gives 705.
    for (std::size_t i = 0; i < 2; ++i)
        append(i < fraction.size() ? fraction[i] : '0');
    // Zero is caught here and not by the syntax checks: "0.00" is well formed but gives 0.
    if (minor < 1 || minor > maximumAmountMinor)
        invalidInput();
    return minor;
}

// validateChain passes this function by address, so its signature has to stay fit for
// HashChainRules.
bool ServiceQuoteContract::isDigest(std::string_view text)
{
    return isLowerHexSHA256(text);
}

// Checks form only. Where a digest must be present, or must be absent, the two consistency
// functions below decide it from the status.
bool ServiceQuoteContract::optionalSHA256(const std::optional<std::string> &text)
{
    return !text || isDigest(*text);
}

// Checks the form of three ASCII capitals and not membership of a currency list, so "ZZZ" passes
// and "usd" does not.
bool ServiceQuoteContract::isCurrencyCode(std::string_view text)
{
    if (text.size() != 3)
        return false;
    for (const char c : text)
        if (c < 'A' || c > 'Z')
            return false;
    return true;
}

bool ServiceQuoteContract::withdrawalIsConsistent(ServiceQuoteStatus status, const std::optional<std::string> &reason,
                                                  const std::optional<std::string> &authoritySHA256,
                                                  const std::optional<Instant> &withdrawnAt)
{
    // Any other status must carry none of the three fields, so a leftover reason on an issued
    // quote is refused.
    if (status != ServiceQuoteStatus::withdrawn)
        return !reason && !authoritySHA256 && !withdrawnAt;
    // All three are needed together. Each optional is tested before it is dereferenced, so the
    // order within each pair matters.
    return reason && isNormalisedText(*reason, 2, 500) && authoritySHA256 && isDigest(*authoritySHA256)
        && withdrawnAt;
}

bool ServiceQuoteContract::decisionIsConsistent(ServiceQuoteStatus status,
                                                const std::optional<ServiceQuoteExternalDecision> &externalDecision,
                                                const std::optional<std::string> &evidenceSHA256,
                                                const std::optional<Instant> &decidedAt,
                                                std::string_view decisionKind)
{
    // Stays empty for every status but accepted and declined, a withdrawn quote included, and the
    // empty case then demands that no decision field is set.
    std::optional<ServiceQuoteExternalDecision> expected;
    if (status == ServiceQuoteStatus::accepted)
        expected = ServiceQuoteExternalDecision::accepted;
    else if (status == ServiceQuoteStatus::declined)
        expected = ServiceQuoteExternalDecision::declined;
    if (!expected)
        return !externalDecision && !evidenceSHA256 && !decidedAt && decisionKind == "none";
    // The external decision must agree with the status: accepted with a declined decision fails.
    // Only the presence of the evidence digest is tested here; fromJSON checks its form.
    return externalDecision == expected && evidenceSHA256 && decidedAt
        && decisionKind == "externally_evidenced_record";
}

// Can throw in three ways: DecodingError for an unreadable date or enum, fixedBoundaryViolated,
// and invalidResponse for the key set and the field rules.
ServiceQuote ServiceQuote::fromJSON(const json &object)
{
    // Nullable fields must still appear as keys, with null as their value; an unknown extra key is
    // refused as well.
    if (!strict::hasExactKeys(
            object, { "id",
                      "case_id",
                      "case_version_snapshot",
                      "service_type",
                      "title",
                      "fee_method",
                      "currency_code",
                      "amount_minor",
                      "tax_included",
                      "scope_items",
                      "assumptions",
                      "exclusions",
                      "deliverables",
                      "adjustment_terms",
                      "validity_days",
                      "counterparty_reference_sha256",
                      "terms_sha256",
                      "state_terms_sha256",
                      "status",
                      "version",
                      "review_note",
                      "conflict_check_reference_sha256",
                      "fee_policy_reference_sha256",
                      "professional_authority_reference_sha256",
                      "issued_at",
                      "valid_until",
                      "is_expired",
                      "external_decision",
                      "external_decision_evidence_sha256",
                      "external_decision_at",
                      "withdrawal_reason",
                      "withdrawal_authority_reference_sha256",
                      "withdrawn_at",
                      "decision_kind",
                      "idempotent_replay",
                      "binding_effect",
                      "external_delivery_performed",
                      "payment_created",
                      "creates_engagement",
                      "created_at",
                      "updated_at" }))
        invalidResponse();

    ServiceQuote q;
    q.id = strict::requireString(object, "id");
    q.caseID = strict::requireString(object, "case_id");
    q.caseVersionSnapshot = strict::requireInteger(object, "case_version_snapshot");
    q.serviceType = requireEnum<ServiceQuoteType>(object, "service_type");
    q.title = strict::requireString(object, "title");
    q.feeMethod = requireEnum<ServiceQuoteFeeMethod>(object, "fee_method");
    q.currencyCode = strict::requireString(object, "currency_code");
    q.amountMinor = strict::requireInteger(object, "amount_minor");
    q.taxIncluded = strict::requireBool(object, "tax_included");
    q.scopeItems = strict::requireStringArray(object, "scope_items");
    q.assumptions = strict::requireStringArray(object, "assumptions");
    q.exclusions = strict::requireStringArray(object, "exclusions");
    q.deliverables = strict::requireStringArray(object, "deliverables");
    q.adjustmentTerms = strict::requireString(object, "adjustment_terms");
    q.validityDays = strict::requireInteger(object, "validity_days");
    q.counterpartyReferenceSHA256 = strict::requireString(object, "counterparty_reference_sha256");
    q.termsSHA256 = strict::requireString(object, "terms_sha256");
    q.stateTermsSHA256 = strict::requireString(object, "state_terms_sha256");
    q.status = requireEnum<ServiceQuoteStatus>(object, "status");
    q.version = strict::requireInteger(object, "version");
    q.reviewNote = strict::optionalString(object, "review_note");
    q.conflictCheckReferenceSHA256 = strict::optionalString(object, "conflict_check_reference_sha256");
    q.feePolicyReferenceSHA256 = strict::optionalString(object, "fee_policy_reference_sha256");
    q.professionalAuthorityReferenceSHA256 = strict::optionalString(object, "professional_authority_reference_sha256");
    q.issuedAt = optionalDate(object, "issued_at");
    q.validUntil = optionalDate(object, "valid_until");
    q.isExpired = strict::requireBool(object, "is_expired");
    // requireEnum needs a string, so null is ruled out first and leaves externalDecision empty. A
    // text that is present but unknown still throws.
    if (strict::optionalString(object, "external_decision"))
        q.externalDecision = requireEnum<ServiceQuoteExternalDecision>(object, "external_decision");
    q.externalDecisionEvidenceSHA256 = strict::optionalString(object, "external_decision_evidence_sha256");
    q.externalDecisionAt = optionalDate(object, "external_decision_at");
    q.withdrawalReason = strict::optionalString(object, "withdrawal_reason");
    q.withdrawalAuthorityReferenceSHA256 = strict::optionalString(object, "withdrawal_authority_reference_sha256");
    q.withdrawnAt = optionalDate(object, "withdrawn_at");
    q.decisionKind = strict::requireString(object, "decision_kind");
    q.idempotentReplay = strict::requireBool(object, "idempotent_replay");
    q.bindingEffect = strict::requireString(object, "binding_effect");
    q.externalDeliveryPerformed = strict::requireBool(object, "external_delivery_performed");
    q.paymentCreated = strict::requireBool(object, "payment_created");
    q.createsEngagement = strict::requireBool(object, "creates_engagement");
    q.createdAt = requireDate(object, "created_at");
    q.updatedAt = requireDate(object, "updated_at");

    // The boundary is reported before any field rule, even when the record breaks both.
    if (q.bindingEffect != "requires_separate_engagement_contract" || q.externalDeliveryPerformed
        || q.paymentCreated || q.createsEngagement)
        throw ServiceQuoteClientError(Kind::fixedBoundaryViolated);

    using C = ServiceQuoteContract;
    // These rules judge the values as received and correct nothing, so the returned quote holds
    // exactly what the service sent.
    requireResponse(isIdentifier(q.id) && isIdentifier(q.caseID));
    requireResponse(q.caseVersionSnapshot >= 1);
    requireResponse(isNormalisedText(q.title, 2, 200));
    requireResponse(C::isCurrencyCode(q.currencyCode));
    // The same bounds as in amountMinor(), so the decoder accepts any amount a draft can carry.
    // The limits on title, terms and validity days also match those in ServiceQuoteDraft::make,
    // and each pair should be changed together.
    requireResponse(q.amountMinor >= 1 && q.amountMinor <= C::maximumAmountMinor);
    // All four lists need between 1 and 30 items; an empty list of exclusions is refused like an
    // empty scope.
    requireResponse(isNormalisedItems(q.scopeItems) && isNormalisedItems(q.assumptions)
                    && isNormalisedItems(q.exclusions) && isNormalisedItems(q.deliverables));
    requireResponse(isNormalisedText(q.adjustmentTerms, 8, 2000));
    requireResponse(q.validityDays >= 1 && q.validityDays <= 90);
    requireResponse(q.version >= 1);
    requireResponse(C::isDigest(q.counterpartyReferenceSHA256) && C::isDigest(q.termsSHA256));
    // termsSHA256 has just passed the digest check, so equality also settles the form of
    // stateTermsSHA256.
    requireResponse(q.stateTermsSHA256 == q.termsSHA256);
    // The withdrawal digest is missing from this group because withdrawalIsConsistent checks its
    // form together with its presence.
    requireResponse(C::optionalSHA256(q.conflictCheckReferenceSHA256) && C::optionalSHA256(q.feePolicyReferenceSHA256)
                    && C::optionalSHA256(q.professionalAuthorityReferenceSHA256)
                    && C::optionalSHA256(q.externalDecisionEvidenceSHA256));
    requireResponse(C::withdrawalIsConsistent(q.status, q.withdrawalReason, q.withdrawalAuthorityReferenceSHA256,
                                              q.withdrawnAt));
    // Runs after the digest checks, so an evidence digest that is required here is already known
    // to be well formed.
    requireResponse(C::decisionIsConsistent(q.status, q.externalDecision, q.externalDecisionEvidenceSHA256,
                                            q.externalDecisionAt, q.decisionKind));
    return q;
}

// Inverts amountMinor(): 123405 gives 1234 and 5, and the padding to two digits makes "1234.05"
// where plain joining would give "1234.5". Expects a non-negative amount, as the decoder ensures;
// a negative remainder would put a sign after the point.
std::string ServiceQuote::amountMajorText() const
{
    char fraction[8];
    std::snprintf(fraction, sizeof fraction, "%02lld", static_cast<long long>(amountMinor % 100));
    return std::to_string(amountMinor / 100) + "." + fraction;
}

// Checks the form of a single event. Its position and its link to the event before are left to
// validateChain, which needs the whole list.
ServiceQuoteEvent ServiceQuoteEvent::fromJSON(const json &object)
{
    if (!strict::hasExactKeys(object, { "sequence", "action", "quote_version", "request_sha256", "state_sha256",
                                        "previous_event_sha256", "event_sha256", "created_at" }))
        invalidResponse();
    ServiceQuoteEvent e;
    e.sequence = strict::requireInteger(object, "sequence");
    e.action = strict::requireString(object, "action");
    e.quoteVersion = strict::requireInteger(object, "quote_version");
    e.requestSHA256 = strict::requireString(object, "request_sha256");
    e.stateSHA256 = strict::requireString(object, "state_sha256");
    // Null is accepted at any sequence here, since one event alone does not show what came before
    // it.
    e.previousEventSHA256 = strict::optionalString(object, "previous_event_sha256");
    e.eventSHA256 = strict::requireString(object, "event_sha256");
    e.createdAt = requireDate(object, "created_at");

    using C = ServiceQuoteContract;
    requireResponse(e.sequence >= 1 && e.quoteVersion >= 1);
    // The action stays free text of 1 to 80 graphemes, not an enum, so an action name new to this
    // client still decodes.
    requireResponse(isNormalisedText(e.action, 1, 80));
    requireResponse(C::isDigest(e.requestSHA256) && C::isDigest(e.stateSHA256)
                    && C::optionalSHA256(e.previousEventSHA256) && C::isDigest(e.eventSHA256));
    return e;
}

void ServiceQuoteEvent::validateChain(const std::vector<ServiceQuoteEvent> &events)
{
    // The digests' form is the event decoder's; the chain only compares them.
    const HashChainRules rules { 1, &ServiceQuoteContract::isDigest };
    // The lambda maps each event to the neutral link type of the shared chain walker, so the rules
    // of continuity live in one place.
    const bool unbroken = isUnbrokenHashChain(events, rules, [](const ServiceQuoteEvent &event) {
        HashChainLink link;
        link.sequence = event.sequence;
        // When the event names no predecessor, previousDigest keeps its default, so the walker can
        // tell a missing link from one that is given.
        if (event.previousEventSHA256)
            link.previousDigest = *event.previousEventSHA256;
        link.digest = event.eventSHA256;
        return link;
    });
    if (!unbroken)
        throw ServiceQuoteClientError(Kind::eventChainInvalid);
}

// Every failure throws invalidInput, so a caller gets a complete draft or none, and the order of
// the checks does not show. The strings taken by value are moved into the draft at the end.
ServiceQuoteDraft ServiceQuoteDraft::make(std::string caseID, std::int64_t expectedCaseVersion,
                                          ServiceQuoteType serviceType, std::string_view title,
                                          ServiceQuoteFeeMethod feeMethod, std::string currencyCode,
                                          std::string_view amountMajor, bool taxIncluded,
                                          const std::vector<std::string> &scopeItems,
                                          const std::vector<std::string> &assumptions,
                                          const std::vector<std::string> &exclusions,
                                          const std::vector<std::string> &deliverables,
                                          std::string_view adjustmentTerms, std::int64_t validityDays,
                                          std::string counterpartyReferenceSHA256)
{
    using C = ServiceQuoteContract;
    ServiceQuoteDraft draft;
    draft.caseID = C::identifier(caseID);
    // The normalised text is stored, not the argument, so the draft may differ from what was
    // typed; the decoder would refuse the same text if it came back unnormalised.
    draft.title = C::text(title, 2, 200);
    draft.adjustmentTerms = C::text(adjustmentTerms, 8, 2000);
    // The version has an upper bound as well as a lower one, so a number outside the contract is
    // stopped before it is sent.
    if (expectedCaseVersion < 1 || expectedCaseVersion > C::maximumExpectedVersion
        || !C::isCurrencyCode(currencyCode))
        invalidInput();
    if (validityDays < 1 || validityDays > 90 || !C::isDigest(counterpartyReferenceSHA256))
        invalidInput();
    // The amount arrives as major-unit text and is stored in minor units: "1500" becomes 150000.
    draft.amountMinor = C::amountMinor(amountMajor);
    draft.scopeItems = C::items(scopeItems);
    draft.assumptions = C::items(assumptions);
    draft.exclusions = C::items(exclusions);
    draft.deliverables = C::items(deliverables);
    draft.expectedCaseVersion = expectedCaseVersion;
    draft.serviceType = serviceType;
    draft.feeMethod = feeMethod;
    // The moves come after the checks because those read the same parameters, and a moved-from
    // string no longer has a dependable value.
    draft.currencyCode = std::move(currencyCode);
    draft.taxIncluded = taxIncluded;
    draft.validityDays = validityDays;
    draft.counterpartyReferenceSHA256 = std::move(counterpartyReferenceSHA256);
    // Set here and not taken from the caller, so each draft returned by make carries the
    // confirmation.
    draft.confirmNonBindingDraft = true;
    return draft;
}

std::string ServiceQuoteDraft::encoded() const
{
    // The ordered type writes the keys in the order of these assignments; a plain json object
    // would sort them. Nothing is checked here, so the limits hold only for fields that still
    // carry what make put there.
    ordered_json body;
    body["case_id"] = caseID;
    body["expected_case_version"] = expectedCaseVersion;
    // Enums go out as their wire text, the same spelling requireEnum reads back.
    body["service_type"] = toWire(serviceType);
    body["title"] = title;
    body["fee_method"] = toWire(feeMethod);
    body["currency_code"] = currencyCode;
    body["amount_minor"] = amountMinor;
    body["tax_included"] = taxIncluded;
    body["scope_items"] = scopeItems;
    body["assumptions"] = assumptions;
    body["exclusions"] = exclusions;
    body["deliverables"] = deliverables;
    body["adjustment_terms"] = adjustmentTerms;
    body["validity_days"] = validityDays;
    body["counterparty_reference_sha256"] = counterpartyReferenceSHA256;
    body["confirm_non_binding_draft"] = confirmNonBindingDraft;
    return dump(body);
}

// Like the other commands below, writes its fields unchecked: a confirmation that is false goes
// out as false and does not stop the encoding.
std::string ServiceQuoteSubmitCommand::encoded() const
{
    ordered_json body;
    body["expected_version"] = expectedVersion;
    body["confirm_scope_frozen"] = confirmScopeFrozen;
    return dump(body);
}

// The decision and both references are written as they stand; no rule here ties a reference to the
// decision taken.
std::string ServiceQuoteReviewCommand::encoded() const
{
    ordered_json body;
    body["expected_version"] = expectedVersion;
    body["decision"] = toWire(decision);
    body["review_note"] = reviewNote;
    body["conflict_check_reference_sha256"] = conflictCheckReferenceSHA256;
    body["fee_policy_reference_sha256"] = feePolicyReferenceSHA256;
    body["confirm_fee_policy_checked"] = confirmFeePolicyChecked;
    return dump(body);
}

std::string ServiceQuoteIssueCommand::encoded() const
{
    ordered_json body;
    body["expected_version"] = expectedVersion;
    body["professional_authority_reference_sha256"] = professionalAuthorityReferenceSHA256;
    body["confirm_no_automatic_delivery"] = confirmNoAutomaticDelivery;
    return dump(body);
}

std::string ServiceQuoteExternalDecisionCommand::encoded() const
{
    ordered_json body;
    body["expected_version"] = expectedVersion;
    body["decision"] = toWire(decision);
    body["decision_evidence_sha256"] = decisionEvidenceSHA256;
    // The instant is turned into RFC 3339 text, the format requireDate parses when dates come
    // back.
    body["decided_at"] = formatRFC3339(decidedAt);
    body["confirm_external_evidence_reviewed"] = confirmExternalEvidenceReviewed;
    return dump(body);
}

// The reason is not normalised here. The decoder accepts a withdrawn quote only with a normalised
// reason of 2 to 500 graphemes, so the text should be put through ServiceQuoteContract::text
// beforehand.
std::string ServiceQuoteWithdrawCommand::encoded() const
{
    ordered_json body;
    body["expected_version"] = expectedVersion;
    body["withdrawal_reason"] = withdrawalReason;
    body["withdrawal_authority_reference_sha256"] = withdrawalAuthorityReferenceSHA256;
    body["confirm_no_automatic_external_action"] = confirmNoAutomaticExternalAction;
    return dump(body);
}

} // namespace varnel
