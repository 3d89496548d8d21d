/*
 * Validates the legal watcher's responses and builds the paths of its requests. Decoding demands
 * the exact key set, checks fields as they are read, then tests the rules that tie fields
 * together. Lists and recalculations pass their nested objects through the same decoders, so one
 * bad element rejects the whole response. The path builders check identifiers and encode them
 * before joining. The only lasting state is a constant table of watcher kinds, built on first use.
 */
#include "LegalWatcher/FirmLegalWatcher.h"

#include "Transport/FirmAPIError.h"
#include "Transport/NeverDestroyed.h"
#include "Transport/StrictJSON.h"
#include "Transport/UnicodeText.h"
#include "Transport/ValueForms.h"

#include <algorithm>
#include <initializer_list>
#include <map>

namespace varnel {

namespace {

using json = nlohmann::json;

// Rule failures share this one error kind, so it does not tell which field was wrong. decodeList
// reports its count failures as listTooLarge instead.
[[noreturn]] void invalid()
{
    throw FirmAPIError(FirmAPIError::Kind::invalidResponse);
}

template <std::size_t N>
bool isOneOf(const std::array<std::string_view, N> &values, std::string_view value)
{
    return std::find(values.begin(), values.end(), value) != values.end();
}

// The views do not own their text. They stay valid because the table is filled from string
// literals, so do not fill a row from a temporary string.
struct KindRow
{
    std::string_view sourceType;
    std::string_view title;
};

// Decides which kinds are known: a candidate whose kind has no row here fails to decode.
const std::map<std::string_view, KindRow> &kindTable()
{
    // A function-local static is initialised once, on the first call, even when several threads
    // arrive together.
    static const auto &table = neverDestroyed(std::map<std::string_view, KindRow> {
        { "case_deadline", { "case", "案件期限" } },
        { "contract_renewal", { "contract", "合同续约" } },
        { "data_room_update", { "investment_transaction_data_room", "数据室更新" } },
        { "product_release", { "product_launch_review", "产品上线审查" } },
        { "regulatory_change", { "regulatory_change", "法规变化" } },
    });
    return table;
}

// Every key present, none other; null-valued keys count. A value that is not an object is a type error.
void requireExactKeys(const json &value, std::initializer_list<std::string_view> keys)
{
    strict::requireObject(value);
    if (!strict::hasExactKeys(value, keys))
        invalid();
}

bool isTrimmedText(const std::string &value, std::size_t maximumLength)
{
    // Graphemes are counted, not bytes, so 128 accented letters fit an identifier's limit of 128
    // although they take more bytes.
    const std::size_t length = unicode::graphemeCount(value);
    return length >= 1 && length <= maximumLength && unicode::trimmed(value) == value
        && !unicode::containsControlOrFormat(value);
}

// Hands back its own argument, so a check can wrap a read in one expression. Given a temporary,
// the reference is valid only until that expression ends: copy the result at once, as the decoders
// do, and never keep the reference.
const std::string &identifier(const std::string &value)
{
    if (!isTrimmedText(value, 128))
        invalid();
    return value;
}

const std::string &text(const std::string &value)
{
    if (!isTrimmedText(value, 300))
        invalid();
    return value;
}

const std::string &digest(const std::string &value)
{
    if (!isLowerHexSHA256(value))
        invalid();
    return value;
}

// Only the form is tested: 10 to 64 characters, a "T", no control character.
const std::string &timestamp(const std::string &value)
{
    // Ten characters with a "T" anywhere are enough, so "abcdefghiT" passes. Parse the text before
    // using it as a point in time.
    const std::size_t length = unicode::graphemeCount(value);
    if (length < 10 || length > 64 || value.find('T') == std::string::npos || unicode::containsControlOrFormat(value))
        invalid();
    return value;
}

// The validator runs only when there is a value. It works by throwing, so its return value is
// ignored.
template <typename Validate>
std::optional<std::string> optionalChecked(const json &object, std::string_view key, Validate validate)
{
    auto value = strict::optionalString(object, key);
    if (value)
        validate(*value);
    return value;
}

} // namespace

namespace FirmLegalWatcherContract {

std::optional<std::string> sourceType(std::string_view kind)
{
    const auto it = kindTable().find(kind);
    if (it == kindTable().end())
        return std::nullopt;
    return std::string(it->second.sourceType);
}

// An unknown kind is shown as its raw code instead of failing, unlike sourceType, which returns
// nothing for it.
std::string kindTitle(std::string_view kind)
{
    const auto it = kindTable().find(kind);
    return std::string(it == kindTable().end() ? kind : it->second.title);
}

namespace {

// "." and ".." pass the identifier form but would address another path once sent.
std::string segment(const std::string &id)
{
    if (!isTrimmedText(id, 128) || id == "." || id == "..")
        invalid();
    std::string encoded = percentEncodePath(id);
    // The identifier has at least one character here, so an empty result means the encoding
    // produced nothing. Joining it would leave a path that ends in "/".
    if (encoded.empty())
        invalid();
    return encoded;
}

} // namespace

// Yields the collection, one candidate, or an action on one candidate. An action without an
// identifier is refused, because dropping it silently would address the whole collection.
std::string candidatePath(const std::optional<std::string> &id, const std::optional<std::string> &action)
{
    std::string path = std::string(basePath) + "/candidates";
    if (!id) {
        if (action)
            invalid();
        return path;
    }
    path += '/' + segment(*id);
    if (action) {
        // The action is appended without encoding, so this list is what limits it to known path
        // words.
        if (!isOneOf(candidateActions, *action))
            invalid();
        path += '/' + *action;
    }
    return path;
}

// Has the same three forms as candidatePath. Acknowledging is a flag with a fixed path word, so no
// list of actions is needed, but it still requires an identifier.
std::string intentPath(const std::optional<std::string> &id, bool acknowledge)
{
    std::string path = std::string(basePath) + "/notification-intents";
    if (!id) {
        if (acknowledge)
            invalid();
        return path;
    }
    path += '/' + segment(*id);
    if (acknowledge)
        path += "/acknowledge";
    return path;
}

} // namespace FirmLegalWatcherContract

std::string_view toWire(FirmLegalWatcherDismissReason reason)
{
    switch (reason) {
    case FirmLegalWatcherDismissReason::duplicateBusinessEvent:
        return "duplicate_business_event";
    case FirmLegalWatcherDismissReason::notActionable:
        return "not_actionable";
    case FirmLegalWatcherDismissReason::sourceCorrected:
        return "source_corrected";
    }
    return {};
}

// The candidate decoder uses this only as a test and keeps the raw text in dismissalReasonCode.
std::optional<FirmLegalWatcherDismissReason> dismissReasonFromWire(std::string_view raw)
{
    for (const auto reason : allFirmLegalWatcherDismissReasons) {
        if (toWire(reason) == raw)
            return reason;
    }
    return std::nullopt;
}

FirmLegalWatcherCandidate FirmLegalWatcherCandidate::fromJSON(const json &object)
{
    using namespace FirmLegalWatcherContract;
    // A field without a value must arrive as null, not be left out. A key the service adds later
    // makes decoding fail until it is listed here.
    requireExactKeys(object, { "id", "watcher_kind", "source_record_type", "source_record_id", "source_version",
                             "source_snapshot_sha256", "display_label", "candidate_at", "confirmed_deadline_at",
                             "status", "dismissal_reason_code", "dismissed_at", "version", "lease_owner_user_id",
                             "lease_fence_token", "lease_expires_at", "external_action_mode",
                             "external_delivery_confirmed", "created_at", "updated_at" });
    FirmLegalWatcherCandidate c;
    c.id = identifier(strict::requireString(object, "id"));
    // Kind, source type, status and action mode are taken as they come. Their values are judged
    // below, once the fields they depend on have been read.
    c.watcherKind = strict::requireString(object, "watcher_kind");
    c.sourceRecordType = strict::requireString(object, "source_record_type");
    c.sourceRecordID = identifier(strict::requireString(object, "source_record_id"));
    c.sourceVersion = strict::requireWholeNumber(object, "source_version");
    c.sourceSnapshotSHA256 = digest(strict::requireString(object, "source_snapshot_sha256"));
    c.displayLabel = text(strict::requireString(object, "display_label"));
    c.candidateAt = timestamp(strict::requireString(object, "candidate_at"));
    c.confirmedDeadlineAt = optionalChecked(object, "confirmed_deadline_at", timestamp);
    c.status = strict::requireString(object, "status");
    c.dismissalReasonCode = strict::optionalString(object, "dismissal_reason_code");
    c.dismissedAt = optionalChecked(object, "dismissed_at", timestamp);
    c.version = strict::requireWholeNumber(object, "version");
    c.leaseOwnerUserID = optionalChecked(object, "lease_owner_user_id", identifier);
    c.leaseFenceToken = strict::requireWholeNumber(object, "lease_fence_token");
    c.leaseExpiresAt = optionalChecked(object, "lease_expires_at", timestamp);
    c.externalActionMode = strict::requireString(object, "external_action_mode");
    c.externalDeliveryConfirmed = strict::requireBool(object, "external_delivery_confirmed");
    c.createdAt = timestamp(strict::requireString(object, "created_at"));
    c.updatedAt = timestamp(strict::requireString(object, "updated_at"));

    // The kind fixes the source type: "case_deadline" with "case" passes, with "contract" it is
    // refused, and so is a kind missing from the table.
    const auto expectedSource = sourceType(c.watcherKind);
    if (!expectedSource || *expectedSource != c.sourceRecordType)
        invalid();
    if (!isOneOf(candidateStatuses, c.status))
        invalid();
    // A data-room update is never a deadline; any other kind needs one once confirmed.
    if (c.watcherKind == "data_room_update" ? c.confirmedDeadlineAt.has_value()
                                            : c.status == "confirmed" && !c.confirmedDeadlineAt)
        invalid();
    // The reason is checked whatever the status, so an unknown code is refused even on a candidate
    // that is not dismissed.
    if (c.dismissalReasonCode && !dismissReasonFromWire(*c.dismissalReasonCode))
        invalid();
    // This holds in one direction only: a dismissed candidate needs both the reason and the time,
    // but having them does not require that status.
    if (c.status == "dismissed" && (!c.dismissalReasonCode || !c.dismissedAt))
        invalid();
    // Versions count from 1, while a fence token of 0 is accepted.
    if (c.sourceVersion < 1 || c.version < 1 || c.leaseFenceToken < 0)
        invalid();
    // A response claiming confirmed external delivery is refused, so the flag is false in every
    // candidate this returns.
    if (!isOneOf(externalActionModes, c.externalActionMode) || c.externalDeliveryConfirmed)
        invalid();
    return c;
}

// Reads first and judges afterwards, like the candidate decoder. The candidate identifier is
// checked for form only; it is not matched against a known candidate.
FirmLegalWatcherNotificationIntent FirmLegalWatcherNotificationIntent::fromJSON(const json &object)
{
    using namespace FirmLegalWatcherContract;
    requireExactKeys(object, { "id", "candidate_id", "intent_type", "channel", "delivery_state", "external_action_mode",
                             "external_delivery_confirmed", "acknowledged_at", "created_at" });
    FirmLegalWatcherNotificationIntent intent;
    intent.id = identifier(strict::requireString(object, "id"));
    intent.candidateID = identifier(strict::requireString(object, "candidate_id"));
    intent.intentType = strict::requireString(object, "intent_type");
    intent.channel = strict::requireString(object, "channel");
    intent.deliveryState = strict::requireString(object, "delivery_state");
    intent.externalActionMode = strict::requireString(object, "external_action_mode");
    intent.externalDeliveryConfirmed = strict::requireBool(object, "external_delivery_confirmed");
    intent.acknowledgedAt = optionalChecked(object, "acknowledged_at", timestamp);
    intent.createdAt = timestamp(strict::requireString(object, "created_at"));

    if (!isOneOf(intentTypes, intent.intentType) || !isOneOf(intentChannels, intent.channel)
        || !isOneOf(deliveryStates, intent.deliveryState))
        invalid();
    // The same rule as for candidates: a confirmed external delivery is refused.
    if (!isOneOf(externalActionModes, intent.externalActionMode) || intent.externalDeliveryConfirmed)
        invalid();
    return intent;
}

namespace {

// T needs only a static fromJSON that takes an element. Items are decoded before the count is
// read, so a bad item raises its own error ahead of a wrong count.
template <typename T>
FirmLegalWatcherList<T> decodeList(const json &object)
{
    requireExactKeys(object, { "items", "count" });
    FirmLegalWatcherList<T> list;
    for (const auto &item : strict::requireArrayMember(object, "items"))
        list.items.push_back(T::fromJSON(item));
    list.count = strict::requireWholeNumber(object, "count");
    // The sign is tested before the cast, since -1 would become a huge unsigned number. The count
    // must equal the items received, so it is never a larger total: a count of 3 with 2 items
    // fails. That mismatch also raises listTooLarge, so the error does not prove that the list was
    // long.
    if (list.count < 0 || static_cast<std::size_t>(list.count) != list.items.size()
        || list.items.size() > FirmLegalWatcherContract::maximumListItems)
        throw FirmAPIError(FirmAPIError::Kind::listTooLarge);
    return list;
}

} // namespace

// The specialisation only chooses the element type; the checks are in decodeList.
template <>
FirmLegalWatcherCandidateList FirmLegalWatcherCandidateList::fromJSON(const json &object)
{
    return decodeList<FirmLegalWatcherCandidate>(object);
}

template <>
FirmLegalWatcherIntentList FirmLegalWatcherIntentList::fromJSON(const json &object)
{
    return decodeList<FirmLegalWatcherNotificationIntent>(object);
}

// The nested candidate meets the same rules as a listed one. It is decoded before the action's
// value is judged, so its error comes first when both are wrong.
FirmLegalWatcherRecalculation FirmLegalWatcherRecalculation::fromJSON(const json &object)
{
    requireExactKeys(object, { "action", "candidate" });
    FirmLegalWatcherRecalculation recalculation;
    recalculation.action = strict::requireString(object, "action");
    recalculation.candidate = FirmLegalWatcherCandidate::fromJSON(strict::requireObjectMember(object, "candidate"));
    // These are outcomes the service reports, kept in a list separate from candidateActions, which
    // holds the words allowed in a request path.
    if (!isOneOf(FirmLegalWatcherContract::recalculationOutcomes, recalculation.action))
        invalid();
    return recalculation;
}

} // namespace varnel
