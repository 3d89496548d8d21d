/*
 * Turns the service's Legal IDE JSON into typed values, and workspace records back into a chat
 * request. Decoding goes in two steps: strict readers pull out the fields, then rules on length,
 * characters and uniqueness throw DecodingError. For a request, a record becomes a
 * LegalIDEServerContext, which joins a capability in a LegalIDEPendingIntent that
 * legalIDEChatRequestBody serialises. Each stage refuses bad input when its value is made, and the
 * next one does not check again. Registry receipts work differently: decoding looks at types
 * alone, and isValid judges the content when it is asked.
 */
#include "LegalIDE/LegalIDEContracts.h"

#include "Transport/StrictJSON.h"
#include "Transport/UnicodeText.h"
#include "Transport/ValueForms.h"
#include "Workspace/WorkspaceModels.h"

#include <algorithm>
#include <set>

namespace varnel {

namespace {

// Shared by require and requireExactKeys, so the message does not tell which rule failed.
constexpr const char *invalidContract = "Invalid legal IDE contract";

std::string clientErrorText(LegalIDEClientError::Kind kind)
{
    switch (kind) {
    case LegalIDEClientError::Kind::invalidContract: return "司法答疑 IDE 服务契约无效。";
    case LegalIDEClientError::Kind::unavailableCapability: return "该能力当前不可执行。";
    case LegalIDEClientError::Kind::unsupportedContext: return "该能力不支持当前业务对象。";
    case LegalIDEClientError::Kind::missingServerContext: return "请先从已同步的业务对象进入司法答疑 IDE。";
    }
    return {};
}

bool isServerIDScalar(char32_t c)
{
    return c == U'-' || c == U'_' || c == U'.' || c == U':' || unicode::isAlphanumeric(c);
}

// Holds for empty text, because all_of over nothing is true. Both callers pair it with a minimum
// length of 1.
bool hasOnlyServerIDScalars(std::string_view text)
{
    const std::u32string scalars = unicode::codePoints(text);
    return std::all_of(scalars.begin(), scalars.end(), isServerIDScalar);
}

bool hasNoSurroundingWhiteSpace(std::string_view text)
{
    return unicode::trimmed(text) == text;
}

// Length is counted in grapheme clusters, what a reader sees as one character: "e" followed by a
// combining accent is three bytes and two code points, but counts as 1.
bool hasLength(std::string_view text, std::size_t minimum, std::size_t maximum)
{
    // Counting stops mattering past the maximum; bytes bound characters from above.
    if (text.size() < minimum)
        return false;
    const std::size_t count = unicode::graphemeCount(text);
    return count >= minimum && count <= maximum;
}

// Codes, availability and surfaces: 1 to 120 characters of the server-identifier set.
bool isServerToken(std::string_view text)
{
    return hasLength(text, 1, 120) && hasOnlyServerIDScalars(text);
}

void require(bool rule)
{
    if (!rule)
        throw DecodingError(invalidContract);
}

void requireExactKeys(const nlohmann::json &object, std::initializer_list<std::string_view> keys)
{
    strict::requireObject(object, invalidContract);
    strict::requireExactKeys(object, keys, invalidContract);
}

// An absent value fails, so rules that want a field to be missing test the optional itself instead
// of negating this.
bool isTimestamp(const std::optional<std::string> &text)
{
    return text && parseRFC3339(*text, RFC3339Fraction::refused).has_value();
}

// 64 characters, each a Unicode number or "a" to "f": looser than the usual digest form on purpose.
bool isRegistryDigest(const std::optional<std::string> &text)
{
    if (!text)
        return false;
    // Counting clusters instead of bytes lets a digit of another script fill one of the 64 places
    // although it takes several bytes.
    const auto clusters = unicode::graphemeClusters(*text);
    if (clusters.size() != 64)
        return false;
    // A cluster of two or more code points fails, so a digit carrying a combining mark is refused.
    // Upper-case "A" to "F" fail too.
    return std::all_of(clusters.begin(), clusters.end(), [](const std::u32string &cluster) {
        return cluster.size() == 1 && ((cluster[0] >= U'a' && cluster[0] <= U'f') || unicode::isNumeric(cluster[0]));
    });
}

} // namespace

LegalIDEClientError::LegalIDEClientError(Kind kind) : VarnelError(clientErrorText(kind)), m_kind(kind) { }

// The same strings are written into requests and intent identifiers and read from the catalogue,
// so changing one affects all three.
std::string_view toWire(LegalIDEContextKind kind)
{
    switch (kind) {
    case LegalIDEContextKind::legalCase: return "case";
    case LegalIDEContextKind::evidence: return "evidence";
    case LegalIDEContextKind::document: return "document";
    case LegalIDEContextKind::contract: return "contract";
    }
    return {};
}

// Inverts toWire by trying each kind, so both directions rest on one table. A new kind must also
// join allLegalIDEContextKinds, or its wire form will not decode. The comparison is exact: "case"
// gives legalCase, "Case" gives nothing.
std::optional<LegalIDEContextKind> legalIDEContextKindFromWire(std::string_view wire)
{
    for (LegalIDEContextKind kind : allLegalIDEContextKinds) {
        if (toWire(kind) == wire)
            return kind;
    }
    return std::nullopt;
}

bool isSafeServerID(std::string_view id)
{
    return hasNoSurroundingWhiteSpace(id) && hasLength(id, 1, 160) && hasOnlyServerIDScalars(id);
}

LegalIDEServerContext LegalIDEServerContext::legalCase(const FirmCase &firmCase)
{
    if (!isSafeServerID(firmCase.id))
        throw LegalIDEClientError(LegalIDEClientError::Kind::missingServerContext);
    return LegalIDEServerContext(LegalIDEContextKind::legalCase, firmCase.id);
}

// The kind is the caller's choice and is stored without being compared with the record, so the
// caller must pass the one that fits.
LegalIDEServerContext LegalIDEServerContext::record(const FirmRecord &record, LegalIDEContextKind kind)
{
    // A locally made identifier can have a perfectly good form, so the flag has to be tested as
    // well.
    if (record.identifierIsLocal || !isSafeServerID(record.id))
        throw LegalIDEClientError(LegalIDEClientError::Kind::missingServerContext);
    return LegalIDEServerContext(kind, record.id);
}

nlohmann::ordered_json LegalIDEServerContext::toJSON() const
{
    nlohmann::ordered_json object;
    object["kind"] = std::string(toWire(m_kind));
    object["source_id"] = m_sourceID;
    return object;
}

bool LegalIDECapability::supports(LegalIDEContextKind kind) const
{
    return std::find(contextKinds.begin(), contextKinds.end(), kind) != contextKinds.end();
}

// Fields are read first and judged afterwards, so a wrong type is reported before a broken length
// or character rule. Failure throws; a partly filled capability is never returned.
LegalIDECapability LegalIDECapability::fromJSON(const nlohmann::json &object)
{
    requireExactKeys(object,
                     { "code", "name", "description", "enabled", "availability", "primary_surface", "context_kinds" });
    LegalIDECapability capability;
    capability.code = strict::requireString(object, "code");
    capability.name = strict::requireString(object, "name");
    capability.description = strict::requireString(object, "description");
    capability.enabled = strict::requireBool(object, "enabled");
    capability.availability = strict::requireString(object, "availability");
    capability.primarySurface = strict::requireString(object, "primary_surface");
    // The array's order is kept, and equality compares the vectors, so the same kinds in another
    // order make an unequal capability.
    for (const std::string &wire : strict::requireStringArray(object, "context_kinds")) {
        const auto kind = legalIDEContextKindFromWire(wire);
        // An unknown kind is not skipped: it rejects the capability, and with it the page that
        // LegalIDECapabilityEnvelope is decoding.
        if (!kind)
            throw DecodingError("未知业务对象类型");
        capability.contextKinds.push_back(*kind);
    }

    require(isServerToken(capability.code));
    require(hasNoSurroundingWhiteSpace(capability.name) && hasLength(capability.name, 1, 120));
    // A minimum of 0 allows an empty description, while the trim test still refuses one made only
    // of spaces.
    require(hasNoSurroundingWhiteSpace(capability.description) && hasLength(capability.description, 0, 500));
    // Any well-formed token passes here. Only isSelectable compares it with "available", so an
    // unfamiliar availability still decodes but cannot be staged.
    require(isServerToken(capability.availability));
    require(isServerToken(capability.primarySurface));
    // Duplicates collapse in the set: "case", "case", "evidence" gives 2 distinct kinds against 3
    // listed and is refused.
    const std::set<LegalIDEContextKind> distinct(capability.contextKinds.begin(), capability.contextKinds.end());
    require(!capability.contextKinds.empty() && distinct.size() == capability.contextKinds.size());
    return capability;
}

LegalIDECapabilityEnvelope LegalIDECapabilityEnvelope::fromJSON(const nlohmann::json &object)
{
    requireExactKeys(object, { "items", "total", "limit", "offset" });
    LegalIDECapabilityEnvelope envelope;
    const nlohmann::json &items = strict::requireArrayMember(object, "items");
    envelope.items.reserve(items.size());
    for (const nlohmann::json &item : items)
        envelope.items.push_back(LegalIDECapability::fromJSON(item));
    envelope.total = strict::requireWholeNumber(object, "total");
    envelope.limit = strict::requireWholeNumber(object, "limit");
    envelope.offset = strict::requireWholeNumber(object, "offset");
    // The limit is tested before the cast, because a negative one would turn into a huge unsigned
    // number and let any page through. Items are measured against the limit, not the total: 21
    // items with a limit of 20 fail.
    require(envelope.total >= 0 && envelope.limit > 0 && envelope.offset >= 0
            && envelope.items.size() <= static_cast<std::uint64_t>(envelope.limit));
    return envelope;
}

// Copies the code and name, so the intent outlives the catalogue entry it came from. The checks
// throw from the constructor, so no intent is created for a refused pair; the members are public,
// and later changes to them are not checked again.
LegalIDEPendingIntent::LegalIDEPendingIntent(const LegalIDECapability &capability, const LegalIDEServerContext &object)
    : capabilityCode(capability.code), capabilityName(capability.name), context(object)
{
    // Availability first: a disabled capability reports that even for a kind it does not cover.
    if (!capability.isSelectable())
        throw LegalIDEClientError(LegalIDEClientError::Kind::unavailableCapability);
    if (!capability.supports(object))
        throw LegalIDEClientError(LegalIDEClientError::Kind::unsupportedContext);
}

// For example, "review" on case "c-17" gives "review:case:c-17". Both the code and the source
// identifier may contain ":", so use the result whole and do not split it back into parts.
std::string LegalIDEPendingIntent::id() const
{
    return capabilityCode + ":" + std::string(toWire(context.kind())) + ":" + context.sourceID();
}

std::string legalIDEChatRequestBody(const LegalIDEPendingIntent &intent)
{
    // Insertion order is what gets written. A plain nlohmann::json would sort the keys and put
    // "capability_code" before "code".
    nlohmann::ordered_json actionIntent;
    actionIntent["code"] = std::string(LegalIDEPendingIntent::canonicalCode);
    actionIntent["capability_code"] = intent.capabilityCode;
    actionIntent["context"] = intent.context.toJSON();
    nlohmann::ordered_json body;
    body["action_intent"] = std::move(actionIntent);
    // An indent of -1 gives compact output on one line, and false leaves non-ASCII text unescaped.
    // With replace, invalid UTF-8 becomes U+FFFD, where the default handler would throw.
    return body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Keys beyond the declared ones are ignored here, unlike in the capability decoders. Contradictory
// values are kept too, so that displayText can answer them with a warning.
FirmQALegalSourceRegistryReceipt FirmQALegalSourceRegistryReceipt::fromJSON(const nlohmann::json &object)
{
    strict::requireObject(object);
    FirmQALegalSourceRegistryReceipt receipt;
    receipt.contractVersion = strict::requireString(object, "contract_version");
    receipt.status = strict::requireString(object, "status");
    receipt.freshnessStatus = strict::requireString(object, "freshness_status");
    receipt.asOf = strict::optionalString(object, "as_of");
    receipt.freshnessValidUntil = strict::optionalString(object, "freshness_valid_until");
    receipt.sourceCount = strict::requireWholeNumber(object, "source_count");
    receipt.staleReasonCodes = strict::requireStringArray(object, "stale_reason_codes");
    receipt.sourcesSuppressed = strict::requireBool(object, "sources_suppressed");
    receipt.bindingSetSHA256 = strict::optionalString(object, "binding_set_sha256");
    return receipt;
}

// Each of the four statuses allows one fixed combination of the other fields, and any other status
// fails. Nothing is corrected: "current" with one stale reason is invalid, not stale.
bool FirmQALegalSourceRegistryReceipt::isValid() const
{
    if (contractVersion != expectedContractVersion || sourceCount < 0 || sourceCount > 32)
        return false;
    // An empty code is refused, so a list holding only "" cannot count as having reasons.
    const std::set<std::string> distinct(staleReasonCodes.begin(), staleReasonCodes.end());
    if (distinct.size() != staleReasonCodes.size() || distinct.contains(std::string()))
        return false;
    const bool hasSources = sourceCount >= 1;
    const bool hasReasons = !staleReasonCodes.empty();
    if (status == "current") {
        return freshnessStatus == "fresh" && hasSources && !hasReasons && !sourcesSuppressed && isTimestamp(asOf)
            && isTimestamp(freshnessValidUntil) && isRegistryDigest(bindingSetSHA256);
    }
    // Times and digest are required just as for "current", but here at least one reason must be
    // given and the sources must be suppressed.
    if (status == "stale") {
        return freshnessStatus == "stale" && hasSources && hasReasons && sourcesSuppressed && isTimestamp(asOf)
            && isTimestamp(freshnessValidUntil) && isRegistryDigest(bindingSetSHA256);
    }
    // Times and digest must be absent, not merely malformed: even a well-formed as_of makes this
    // status invalid.
    if (status == "unknown") {
        return freshnessStatus == "unknown" && sourceCount == 0 && hasReasons && sourcesSuppressed && !asOf
            && !freshnessValidUntil && !bindingSetSHA256;
    }
    // The time and digest stay required although no source is counted, while an expiry must be
    // absent.
    if (status == "not_applicable") {
        return freshnessStatus == "not_applicable" && sourceCount == 0 && !hasReasons && !sourcesSuppressed
            && isTimestamp(asOf) && !freshnessValidUntil && isRegistryDigest(bindingSetSHA256);
    }
    return false;
}

std::string FirmQALegalSourceRegistryReceipt::displayText() const
{
    // This test also guards the dereference of asOf below, since a valid "current" receipt has
    // that timestamp.
    if (!isValid())
        return "法源版本回执校验失败，相关来源不可依赖";
    if (status == "current")
        return "法源版本已核验 · 截至 " + *asOf + " · " + std::to_string(sourceCount) + " 项";
    if (status == "not_applicable")
        return "本回答未引用需绑定的本地法源";
    // Only "stale" and "unknown" get here, and isValid requires suppressed sources for both, which
    // is what the text tells the user.
    return "法源状态已变化或无法确认，相关来源已隐藏；请按当前规则重新生成";
}

LegalIDESubmissionReceipt LegalIDESubmissionReceipt::fromJSON(const nlohmann::json &object)
{
    strict::requireObject(object);
    LegalIDESubmissionReceipt receipt;
    receipt.answer = strict::requireString(object, "answer");
    // Without a registry member the optional stays empty, which differs from a receipt that fails
    // isValid. A member of the wrong shape throws, and the answer is lost with it.
    if (const nlohmann::json *registry = strict::presentMember(object, "legal_source_registry"))
        receipt.legalSourceRegistry = FirmQALegalSourceRegistryReceipt::fromJSON(*registry);
    return receipt;
}

} // namespace varnel
