/*
 * Defines what a valid DLP exception record is and converts it between JSON and typed form.
 * DlpExceptionRequest::fromJSON checks the key set, reads the fields, applies the limits on
 * identifiers, texts and times, and last tests whether the decision fields fit the status. The
 * list decoder and the contract decoder both go through it, so a record is held to the same rules
 * on either route. Breaches in a decoded record raise DecodingError with one fixed message, while
 * bad caller input to a credential or policy binding raises DlpExceptionClientError. The
 * identifier and text rules are shared with the code that sends the calls.
 */
#include "Dlp/DlpExceptionLifecycle.h"

#include "Transport/UnicodeText.h"
#include "Transport/ValueForms.h"

#include <set>

namespace varnel {

namespace {

using json = nlohmann::json;
using Kind = DlpExceptionClientError::Kind;

constexpr const char *contractFailure = "DLP 例外严格合同失败";

// One message serves all breaches, so the error does not tell which field or rule failed.
[[noreturn]] void fail()
{
    throw DecodingError(contractFailure);
}

void require(bool condition)
{
    if (!condition)
        fail();
}

// Texts compare under canonical equivalence, as everywhere in the DLP rules.
bool same(std::string_view a, std::string_view b)
{
    return unicode::nfcEquals(a, b);
}

// Tells a complete or wholly absent pair from a half one; an actor without a time, or the reverse,
// gives false.
bool bothOrNeither(const std::optional<std::string> &actor, const std::optional<std::string> &at)
{
    return actor.has_value() == at.has_value();
}

bool both(const std::optional<std::string> &actor, const std::optional<std::string> &at)
{
    return actor && at;
}

bool neither(const std::optional<std::string> &actor, const std::optional<std::string> &at)
{
    return !actor && !at;
}

// Which decision fields each status carries, its least revision, and who may have decided it.
bool statusFieldsAreValid(const DlpExceptionRequest &r)
{
    // The both and neither flags are not opposites. With an actor but no time, approved and
    // notApproved are both false, so a half-filled pair fails each status below, whichever flag
    // that status asks for.
    const bool approved = both(r.approvedByActorID, r.approvedAt);
    const bool notApproved = neither(r.approvedByActorID, r.approvedAt);
    const bool rejected = both(r.rejectedByActorID, r.rejectedAt);
    const bool notRejected = neither(r.rejectedByActorID, r.rejectedAt);
    const bool revoked = both(r.revokedByActorID, r.revokedAt);
    const bool notRevoked = neither(r.revokedByActorID, r.revokedAt);
    const bool consumed = both(r.consumedByActorID, r.consumedAt);
    const bool notConsumed = neither(r.consumedByActorID, r.consumedAt);
    const bool expired = r.expiredAt.has_value();
    // True when there is no approver, which lets revoked and expired records that were never
    // approved pass. Where approval is required, the approved flag demands it separately.
    const bool approverIsOther = !r.approvedByActorID || !same(*r.approvedByActorID, r.requestedByActorID);

    switch (r.status) {
    case DlpExceptionStatus::pending:
        // A record starts at revision 1 and each decision adds 1, so pending allows exactly 1 and
        // no decision field.
        return r.revision == 1 && notApproved && notRejected && notRevoked && !expired && notConsumed;
    case DlpExceptionStatus::approved:
        return r.revision >= 2 && approved && notRejected && notRevoked && !expired && notConsumed && approverIsOther;
    case DlpExceptionStatus::rejected:
        // The dereference relies on rejected being tested earlier in the chain; moving it forward
        // would read an empty optional.
        return r.revision >= 2 && notApproved && rejected && notRevoked && !expired && notConsumed
            && !same(*r.rejectedByActorID, r.requestedByActorID);
    case DlpExceptionStatus::revoked:
        // Revocation can follow either pending or approved, so an approval may be present or
        // absent but not half-filled. The least revision is 2, reached by revoking a pending
        // record.
        return r.revision >= 2 && bothOrNeither(r.approvedByActorID, r.approvedAt) && notRejected && revoked
            && !expired && notConsumed && approverIsOther;
    case DlpExceptionStatus::expired:
        return r.revision >= 2 && bothOrNeither(r.approvedByActorID, r.approvedAt) && notRejected && notRevoked
            && expired && notConsumed && approverIsOther;
    case DlpExceptionStatus::consumed:
        // Consumption needs an approval before it, hence at least 3: filed at 1, approved at 2,
        // consumed at 3. The consumer must be the requester, and the consumed flag earlier in the
        // chain guards that dereference.
        return r.revision >= 3 && approved && notRejected && notRevoked && !expired && consumed && approverIsOther
            && same(*r.consumedByActorID, r.requestedByActorID);
    }
    // Reached only by a value outside the enumerators, which is treated as invalid.
    return false;
}

std::optional<Instant> instant(std::string_view text)
{
    return StrictDlpException::isTimestamp(text) ? parseRFC3339(text) : std::nullopt;
}

} // namespace

// These spellings are used in both directions, since the lookup from wire text searches through
// this function. A value outside the enumerators gives an empty view.
std::string_view toWire(DlpExceptionExitKey key)
{
    switch (key) {
    case DlpExceptionExitKey::officeDelivery: return "office_delivery";
    case DlpExceptionExitKey::documentDownload: return "document_download";
    case DlpExceptionExitKey::evidenceTextAccess: return "evidence_text_access";
    case DlpExceptionExitKey::caseFileDownload: return "case_file_download";
    }
    return {};
}

std::string_view toWire(DlpExceptionStatus status)
{
    switch (status) {
    case DlpExceptionStatus::pending: return "pending";
    case DlpExceptionStatus::approved: return "approved";
    case DlpExceptionStatus::rejected: return "rejected";
    case DlpExceptionStatus::revoked: return "revoked";
    case DlpExceptionStatus::expired: return "expired";
    case DlpExceptionStatus::consumed: return "consumed";
    }
    return {};
}

// Compares exactly, including case, and knows only the keys listed in allDlpExceptionExitKeys: a
// new enumerator must be added there as well as to toWire, or its text is rejected on decoding.
std::optional<DlpExceptionExitKey> dlpExceptionExitKeyFromWire(std::string_view text)
{
    for (const DlpExceptionExitKey key : allDlpExceptionExitKeys) {
        if (toWire(key) == text)
            return key;
    }
    return std::nullopt;
}

// Depends on allDlpExceptionStatuses in the same way; unknown text gives nullopt, which fromJSON
// turns into a failure instead of a default status.
std::optional<DlpExceptionStatus> dlpExceptionStatusFromWire(std::string_view text)
{
    for (const DlpExceptionStatus status : allDlpExceptionStatuses) {
        if (toWire(status) == text)
            return status;
    }
    return std::nullopt;
}

DlpExceptionClientError::DlpExceptionClientError(Kind kind) : VarnelError(text(kind)), m_kind(kind) { }

std::string DlpExceptionClientError::text(Kind kind)
{
    switch (kind) {
    case Kind::invalidInput: return "DLP 例外请求输入无效，已失败关闭。";
    case Kind::invalidContract: return "DLP 例外响应不满足严格字段与状态合同，已失败关闭。";
    case Kind::makerCheckerRequired: return "申请人与复核人必须不同，当前账号不能复核自己的例外申请。";
    case Kind::unexpectedStatus: return "DLP 例外返回了当前动作不允许的状态，未授予任何访问。";
    case Kind::policyBindingMismatch: return "DLP 策略发布绑定已变化，请重新预检。";
    case Kind::resourceBindingMismatch: return "DLP 例外的申请人、预检或作用域绑定不匹配。";
    case Kind::revisionMismatch: return "DLP 例外修订已变化，请刷新待复核列表。";
    }
    return {};
}

namespace StrictDlpException {

bool containsControl(std::string_view value)
{
    // Tab (0x09) and line feed (0x0A) lie below 0x20, so a reason that spans several lines is
    // refused by isText.
    for (const char32_t c : unicode::codePoints(value)) {
        if (c < 0x20 || c == 0x7F)
            return true;
    }
    return false;
}

// Length is counted in graphemes, so "e" with a combining accent counts as one. Surrounding
// whitespace is refused here, not removed; callers that want to tolerate it trim first. "/", "?"
// and "#" are excluded because they delimit parts of a URL.
bool isIdentifier(std::string_view value, std::size_t maximum)
{
    const std::size_t length = unicode::graphemeCount(value);
    if (length < 1 || length > maximum)
        return false;
    if (unicode::trimmed(value) != value || containsControl(value))
        return false;
    return value.find_first_of("/?#") == std::string_view::npos;
}

// Looser than isIdentifier: "/", "?" and "#" are allowed, and the caller sets the minimum length.
bool isText(std::string_view value, std::size_t minimum, std::size_t maximum)
{
    const std::size_t length = unicode::graphemeCount(value);
    return length >= minimum && length <= maximum && unicode::trimmed(value) == value && !containsControl(value);
}

// Returns the argument itself by reference, so the result must not outlive the string passed in.
// The error carries only its kind, which keeps the token out of messages.
const std::string &requireCredential(const std::string &value)
{
    const std::string trimmed = unicode::trimmed(value);
    const std::size_t length = unicode::graphemeCount(trimmed);
    if (length < 1 || length > 8192 || trimmed != value || containsControl(value))
        throw DlpExceptionClientError(Kind::invalidInput);
    return value;
}

// Equal size plus presence of each listed key means the sets are equal, provided the list has no
// repeats. With keys a and b, an object holding a, b and c fails on size, and one holding a and c
// fails on the missing b.
void requireExactKeys(const nlohmann::json &object, std::span<const std::string_view> keys)
{
    if (!object.is_object() || object.size() != keys.size())
        fail();
    for (const std::string_view key : keys) {
        if (!object.contains(key))
            fail();
    }
}

bool isTimestamp(std::string_view text)
{
    return parseRFC3339(text).has_value();
}

} // namespace StrictDlpException

DlpExceptionPolicyBinding::DlpExceptionPolicyBinding(std::string releaseID, std::string releaseVersion,
                                                     std::string scope)
    : m_releaseID(std::move(releaseID)), m_releaseVersion(std::move(releaseVersion)), m_scope(std::move(scope))
{
    // Checks the members, not the parameters, because those have been moved from by now.
    if (!StrictDlpException::isIdentifier(m_releaseID, 128) || !StrictDlpException::isText(m_releaseVersion, 3, 80)
        || m_scope != "global")
        throw DlpExceptionClientError(Kind::invalidInput);
}

// Applies no rules: the tag states that the values have been checked elsewhere, so pass it only
// with fields that already passed decoding.
DlpExceptionPolicyBinding::DlpExceptionPolicyBinding(Checked, std::string releaseID, std::string releaseVersion,
                                                     std::string scope)
    : m_releaseID(std::move(releaseID)), m_releaseVersion(std::move(releaseVersion)), m_scope(std::move(scope))
{
}

DlpExceptionRequest DlpExceptionRequest::fromJSON(const json &object)
{
    using namespace StrictDlpException;
    // Comes before the reads so that an unknown extra field is refused too, which reading the
    // fields by name would not notice.
    requireExactKeys(object, keys);

    DlpExceptionRequest r;
    // Errors from the field readers are replaced by the common contract message.
    try {
        r.id = strict::requireString(object, "id");
        r.scopeUserID = strict::requireString(object, "scope_user_id");
        const auto exit = dlpExceptionExitKeyFromWire(strict::requireString(object, "exit_key"));
        require(exit.has_value());
        r.exitKey = *exit;
        r.preflightEventID = strict::requireString(object, "preflight_event_id");
        r.policyReleaseID = strict::requireString(object, "policy_release_id");
        r.policyReleaseVersion = strict::requireString(object, "policy_release_version");
        r.policyScope = strict::requireString(object, "policy_scope");
        r.requestedByActorID = strict::requireString(object, "requested_by_actor_id");
        const auto status = dlpExceptionStatusFromWire(strict::requireString(object, "status"));
        require(status.has_value());
        r.status = *status;
        r.revision = strict::requireWholeNumber(object, "revision");
        r.approvedByActorID = strict::optionalString(object, "approved_by_actor_id");
        r.rejectedByActorID = strict::optionalString(object, "rejected_by_actor_id");
        r.revokedByActorID = strict::optionalString(object, "revoked_by_actor_id");
        r.consumedByActorID = strict::optionalString(object, "consumed_by_actor_id");
        r.expiresAt = strict::requireString(object, "expires_at");
        r.requestedAt = strict::requireString(object, "requested_at");
        r.approvedAt = strict::optionalString(object, "approved_at");
        r.rejectedAt = strict::optionalString(object, "rejected_at");
        r.revokedAt = strict::optionalString(object, "revoked_at");
        r.expiredAt = strict::optionalString(object, "expired_at");
        r.consumedAt = strict::optionalString(object, "consumed_at");
        r.updatedAt = strict::requireString(object, "updated_at");
    } catch (const DecodingError &) {
        fail();
    }

    // The limits for the record, preflight and actor identifiers match those the calls apply to
    // their arguments: 64, 100 and 128.
    require(isIdentifier(r.id, 64));
    require(isIdentifier(r.scopeUserID, 128));
    require(isIdentifier(r.preflightEventID, 100));
    require(isIdentifier(r.policyReleaseID, 128));
    require(isText(r.policyReleaseVersion, 3, 80));
    require(r.policyScope == "global");
    require(isIdentifier(r.requestedByActorID, 128) && r.revision >= 1);
    // The loop holds pointers to optionals, so *actor is the optional and **actor its text; absent
    // actors are skipped here and judged by status later.
    for (const auto *actor : { &r.approvedByActorID, &r.rejectedByActorID, &r.revokedByActorID, &r.consumedByActorID })
        require(!*actor || isIdentifier(**actor, 128));

    // Times are parsed because text order would ignore offsets: 10:00:00+02:00 is earlier than
    // 09:00:00Z on the same day.
    const auto expires = instant(r.expiresAt);
    const auto requested = instant(r.requestedAt);
    const auto updated = instant(r.updatedAt);
    // Must precede the next line, which dereferences all three. Expiry has to be strictly later
    // than the request, while the update time may equal it, as on a record nobody has touched
    // since filing.
    require(expires && requested && updated);
    require(*expires > *requested && *updated >= *requested);
    // Only the form is checked here; whether a time may be present at all is decided by
    // statusFieldsAreValid.
    for (const auto *at : { &r.approvedAt, &r.rejectedAt, &r.revokedAt, &r.expiredAt, &r.consumedAt })
        require(!*at || isTimestamp(**at));

    require(statusFieldsAreValid(r));
    return r;
}

json DlpExceptionRequest::toJSON() const
{
    // Absent values are written as null, not left out, so the output has the same keys whatever
    // the status. Times go out as the text that was read.
    auto optional = [](const std::optional<std::string> &value) { return value ? json(*value) : json(nullptr); };
    return { { "id", id },
             { "scope_user_id", scopeUserID },
             { "exit_key", toWire(exitKey) },
             { "preflight_event_id", preflightEventID },
             { "policy_release_id", policyReleaseID },
             { "policy_release_version", policyReleaseVersion },
             { "policy_scope", policyScope },
             { "requested_by_actor_id", requestedByActorID },
             { "status", toWire(status) },
             { "revision", revision },
             { "approved_by_actor_id", optional(approvedByActorID) },
             { "rejected_by_actor_id", optional(rejectedByActorID) },
             { "revoked_by_actor_id", optional(revokedByActorID) },
             { "consumed_by_actor_id", optional(consumedByActorID) },
             { "expires_at", expiresAt },
             { "requested_at", requestedAt },
             { "approved_at", optional(approvedAt) },
             { "rejected_at", optional(rejectedAt) },
             { "revoked_at", optional(revokedAt) },
             { "expired_at", optional(expiredAt) },
             { "consumed_at", optional(consumedAt) },
             { "updated_at", updatedAt } };
}

DlpExceptionPolicyBinding DlpExceptionRequest::policyBinding() const
{
    // Decoding has applied the binding's rules already.
    return DlpExceptionPolicyBinding(DlpExceptionPolicyBinding::Checked {}, policyReleaseID, policyReleaseVersion,
                                     policyScope);
}

// Answers without throwing the question that approve and reject enforce. It does not trim, so " u1
// " gives false here although those calls would accept it as "u1".
bool DlpExceptionRequest::canBeReviewed(std::string_view actorID) const
{
    return status == DlpExceptionStatus::pending && StrictDlpException::isIdentifier(actorID, 128)
        && !same(actorID, requestedByActorID);
}

// One invalid element fails the whole array, and an empty array gives an empty list. Repeated
// identifiers are not looked for here; loadPendingDlpExceptions does that.
std::vector<DlpExceptionRequest> decodeDlpExceptionArray(const json &value)
{
    if (!value.is_array())
        fail();
    std::vector<DlpExceptionRequest> records;
    records.reserve(value.size());
    for (const json &element : value)
        records.push_back(DlpExceptionRequest::fromJSON(element));
    return records;
}

// Applies the record rules to a body already at hand, with no client or request involved.
DlpExceptionRequest DlpExceptionContractDecoder::decodeRequest(std::string_view body)
{
    return decode(body, [](const json &value) { return DlpExceptionRequest::fromJSON(value); });
}

// The body must be an array; a single record object is refused.
std::vector<DlpExceptionRequest> DlpExceptionContractDecoder::decodeList(std::string_view body)
{
    return decode(body, decodeDlpExceptionArray);
}

} // namespace varnel
