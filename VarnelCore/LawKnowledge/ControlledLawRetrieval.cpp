/*
 * Prepares a law search and checks what comes back. ControlledLawSearchParameters::make cleans the
 * query and filters, the request types write them as JSON, and the fromJSON functions decode the
 * disclosure and the result. Decoding covers only the presence and type of members; the rules on
 * their values sit in the validate methods, which must be called afterwards with the same
 * parameters the request was built from. A failed rule here ends in refuse(), whether the value
 * came from the user or from the service.
 */
#include "LawKnowledge/ControlledLawRetrieval.h"

#include "LawSearchPins.h"
#include "Transport/FirmAPIError.h"
#include "Transport/NeverDestroyed.h"
#include "Transport/StrictJSON.h"
#include "Transport/UnicodeText.h"
#include "Transport/ValueForms.h"

#include <QUrl>

#include <algorithm>

namespace varnel {

// Read by decoders on worker threads: never destroyed.
const std::string &ControlledLawSearchDisclosure::expectedLegalEntity =
    neverDestroyed(std::string(lawsearchpins::legalEntity));
const std::string &ControlledLawSearchDisclosure::expectedOrigin = neverDestroyed(std::string(lawsearchpins::origin));
const std::string &ControlledLawSearchDisclosure::expectedEndpoint =
    neverDestroyed(std::string(lawsearchpins::endpoint));
const std::string &ControlledLawCandidate::articleHost = neverDestroyed(std::string(lawsearchpins::articleHost));

namespace {

// Gives one error kind for every refusal, so a caller cannot tell a bad query from a bad answer by
// the kind alone.
[[noreturn]] void refuse()
{
    throw FirmAPIError(FirmAPIError::Kind::invalidResponse);
}

// Trims the values, drops blanks and repeats, sorts the rest and holds them to the allowed list.
// With "a" and "b" allowed, {" b ", "", "a", "b"} becomes {"a", "b"}. Repeats and allowed values
// are matched byte for byte, after trimming.
template <std::size_t N>
std::optional<std::vector<std::string>> normalisedFilter(const std::vector<std::string> &raw,
                                                         const std::array<std::string_view, N> &allowed)
{
    std::vector<std::string> values;
    for (const auto &value : raw) {
        std::string text = unicode::trimmed(value);
        if (!text.empty() && std::find(values.begin(), values.end(), text) == values.end())
            values.push_back(std::move(text));
    }
    // Sorting makes the array independent of the order in which the values were picked. Comparing
    // NFC forms by code point keeps composed and decomposed spellings from sorting apart.
    std::sort(values.begin(), values.end(), [](const std::string &a, const std::string &b) {
        return unicode::compareCodePoints(unicode::nfc(a), unicode::nfc(b)) < 0;
    });
    for (const auto &value : values) {
        // One value outside the list refuses the whole filter; it is not silently dropped, which
        // would widen the search.
        if (std::find(allowed.begin(), allowed.end(), value) == allowed.end())
            refuse();
    }
    // toJSON tests whether the optional is set, so an empty vector would be sent as an empty array
    // instead of leaving the key out.
    if (values.empty())
        return std::nullopt;
    return values;
}

// Shared by the disclosure request and the search request, so both describe a search with the same
// keys in the same order. A change here alters both bodies.
nlohmann::ordered_json bodyPrefix(const std::string &query, int returnNumber, const ControlledLawFilter &filter)
{
    nlohmann::ordered_json body;
    body["query"] = query;
    body["return_num"] = returnNumber;
    body["fatiao_filter"] = filter.toJSON();
    return body;
}

} // namespace

nlohmann::ordered_json ControlledLawFilter::toJSON() const
{
    // Built as an object from the start, so a filter with nothing set is sent as {} and not as
    // null.
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    if (statuses)
        object["sxx"] = *statuses;
    if (effectLevels)
        object["effect1"] = *effectLevels;
    return object;
}

ControlledLawFilter ControlledLawFilter::fromJSON(const nlohmann::json &json)
{
    strict::requireObject(json);
    ControlledLawFilter filter;
    // A missing key leaves the optional unset. Values are taken as received: the trimming, sorting
    // and allowed lists of make() are not applied here.
    if (strict::presentMember(json, "sxx"))
        filter.statuses = strict::requireStringArray(json, "sxx");
    if (strict::presentMember(json, "effect1"))
        filter.effectLevels = strict::requireStringArray(json, "effect1");
    return filter;
}

ControlledLawSearchParameters ControlledLawSearchParameters::make(std::string_view query, int returnNumber,
                                                                  const std::vector<std::string> &statuses,
                                                                  const std::vector<std::string> &effectLevels)
{
    // Collapses each run of white space to one space and drops it at both ends, so "  a \n b "
    // becomes "a b". A space is written only when another character follows it, which is why a
    // trailing run never reaches the query.
    std::u32string joined;
    bool pendingSpace = false;
    for (const char32_t c : unicode::codePoints(query)) {
        // Skipped before the white-space test, so a NUL neither separates words nor cancels a
        // pending space: "a\0b" becomes "ab".
        if (c == U'\0')
            continue;
        if (unicode::isWhiteSpaceOrNewline(c)) {
            // Still false while nothing has been kept, which removes leading white space.
            pendingSpace = !joined.empty();
            continue;
        }
        if (pendingSpace)
            joined.push_back(U' ');
        pendingSpace = false;
        joined.push_back(c);
    }
    ControlledLawSearchParameters parameters;
    parameters.m_query = unicode::toUtf8(joined);
    // Counted after the clean-up and in graphemes, so "a" followed by ten spaces counts as one
    // character and is refused, and a letter with a combining mark counts once.
    const std::size_t characters = unicode::graphemeCount(parameters.m_query);
    if (characters < 2 || characters > maximumQueryCharacters)
        refuse();
    // An out-of-range number is refused, not clamped, since validate() later compares the
    // service's max_results with this exact value.
    if (returnNumber < 1 || returnNumber > maximumResults)
        refuse();
    parameters.m_returnNumber = returnNumber;
    parameters.m_filter.statuses = normalisedFilter(statuses, allowedStatuses);
    parameters.m_filter.effectLevels = normalisedFilter(effectLevels, allowedEffectLevels);
    return parameters;
}

nlohmann::ordered_json ControlledLawDisclosureRequest::toJSON() const
{
    return bodyPrefix(query, returnNumber, filter);
}

nlohmann::ordered_json ControlledLawSearchRequest::toJSON() const
{
    // The confirmations, request ID, notice version and disclosure digest are written as held, so
    // the caller fills them in before this call.
    nlohmann::ordered_json body = bodyPrefix(query, returnNumber, filter);
    body["consent_confirmed"] = consentConfirmed;
    body["data_minimization_confirmed"] = dataMinimizationConfirmed;
    body["client_request_id"] = clientRequestID;
    body["notice_version"] = noticeVersion;
    body["disclosure_sha256"] = disclosureSHA256;
    return body;
}

ControlledLawProcessor ControlledLawProcessor::fromJSON(const nlohmann::json &json)
{
    strict::requireObject(json);
    // The values are matched to members by position. All are strings, so swapping two lines would
    // still compile and put the text in the wrong member.
    return ControlledLawProcessor {
        strict::requireString(json, "legal_entity"),
        strict::requireString(json, "origin"),
        strict::requireString(json, "endpoint"),
        strict::requireString(json, "retention_and_training"),
        strict::requireString(json, "processing_region"),
    };
}

ControlledLawSearchDisclosure ControlledLawSearchDisclosure::fromJSON(const nlohmann::json &json)
{
    strict::requireObject(json);
    ControlledLawSearchDisclosure disclosure;
    disclosure.processor = ControlledLawProcessor::fromJSON(strict::requireObjectMember(json, "processor"));
    disclosure.maxResults = strict::requireWholeNumber(json, "max_results");
    disclosure.singleUse = strict::requireBool(json, "single_use");
    disclosure.dataMinimizationWarning = strict::requireString(json, "data_minimization_warning");
    disclosure.verificationWarning = strict::requireString(json, "verification_warning");
    disclosure.disclosureSHA256 = strict::requireString(json, "disclosure_sha256");
    disclosure.noticeVersion = strict::requireString(json, "notice_version");
    return disclosure;
}

void ControlledLawSearchDisclosure::validate(const ControlledLawSearchParameters &parameters) const
{
    // The processor must match the pinned entity, origin and endpoint, and both of its terms must
    // carry the unverified marker; any other wording is refused. The limit must equal the one
    // requested: after asking for 5, a disclosure stating 10 fails. The digest is tested for form
    // only, not recomputed.
    const bool valid = processor.legalEntity == expectedLegalEntity && processor.origin == expectedOrigin
        && processor.endpoint == expectedEndpoint && processor.retentionAndTraining == controlledLawUnverifiedTerms
        && processor.processingRegion == controlledLawUnverifiedTerms && maxResults == parameters.returnNumber()
        && singleUse && !dataMinimizationWarning.empty() && !verificationWarning.empty()
        && noticeVersion.starts_with("LEGAL-RETRIEVAL-V1-") && isLowerHexSHA256(disclosureSHA256);
    if (!valid)
        refuse();
}

bool isCandidateSourceURL(std::string_view url, std::string_view host)
{
    constexpr std::string_view scheme = "https://";
    if (!url.starts_with(scheme))
        return false;
    const std::string_view rest = url.substr(scheme.size());
    // Takes everything up to the first "/", "?" or "#", or the whole rest if there is none. The
    // comparison with the host is exact, so a port, user info or different letter case makes the
    // URL fail: "host:443" is not "host".
    const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (authority.empty() || authority != host)
        return false;
    // The host is compared on the raw text first because QUrl normalises what it parses; strict
    // parsing then rejects malformed characters elsewhere in the URL.
    return QUrl(QString::fromUtf8(url.data(), static_cast<qsizetype>(url.size())), QUrl::StrictMode).isValid();
}

bool ControlledLawCandidate::isValid() const
{
    // An empty source URL is accepted, but a present one must point to the article host. Status,
    // effect levels, jurisdiction and effective date may be empty, as displayMetadata allows for.
    return !lawName.empty() && !article.empty() && !content.empty() && source == controlledLawPlatform
        && isLowerHexSHA256(recordSHA256) && (sourceURL.empty() || isCandidateSourceURL(sourceURL, articleHost));
}

std::string ControlledLawCandidate::displayMetadata() const
{
    std::string line;
    // Empty parts are skipped before the separator is added, so article "A", no status, level "B"
    // and jurisdiction "C" give "A · B · C" with no doubled dot.
    for (const std::string *part : { &article, &status, &effectLevel1, &jurisdiction }) {
        if (part->empty())
            continue;
        if (!line.empty())
            line += " · ";
        line += *part;
    }
    return line;
}

ControlledLawCandidate ControlledLawCandidate::fromJSON(const nlohmann::json &json)
{
    strict::requireObject(json);
    // Filled by position like the processor above, so the order of these strings must follow the
    // members' order.
    return ControlledLawCandidate {
        strict::requireString(json, "law_name"),
        strict::requireString(json, "article"),
        strict::requireString(json, "content"),
        strict::requireString(json, "status"),
        strict::requireString(json, "effect_level_1"),
        strict::requireString(json, "effect_level_2"),
        strict::requireString(json, "jurisdiction"),
        strict::requireString(json, "effective_date"),
        strict::requireString(json, "source"),
        strict::requireString(json, "source_url"),
        strict::requireString(json, "record_sha256"),
    };
}

ControlledLawSearchResult ControlledLawSearchResult::fromJSON(const nlohmann::json &json)
{
    strict::requireObject(json);
    ControlledLawSearchResult result;
    result.source = strict::requireString(json, "source");
    // An item that fails to decode throws out of the loop, so no partial result is returned.
    for (const auto &item : strict::requireArrayMember(json, "items"))
        result.items.push_back(ControlledLawCandidate::fromJSON(item));
    result.count = strict::requireWholeNumber(json, "count");
    result.maxResults = strict::requireWholeNumber(json, "max_results");
    result.cachePolicy = strict::requireString(json, "cache_policy");
    result.verificationRequired = strict::requireBool(json, "verification_required");
    result.responseSHA256 = strict::requireString(json, "response_sha256");
    return result;
}

void ControlledLawSearchResult::validate(const ControlledLawSearchParameters &parameters) const
{
    const auto itemCount = static_cast<long long>(items.size());
    // For a request of 5, three items need count 3 and max_results 5; a count of 4 is refused. No
    // items with count 0 passes, while a single invalid candidate refuses the whole result.
    const bool valid = source == controlledLawPlatform && verificationRequired && cachePolicy == "disabled"
        && maxResults == parameters.returnNumber() && count == itemCount && itemCount <= parameters.returnNumber()
        && isLowerHexSHA256(responseSHA256)
        && std::all_of(items.begin(), items.end(), [](const ControlledLawCandidate &c) { return c.isValid(); });
    if (!valid)
        refuse();
}

} // namespace varnel
