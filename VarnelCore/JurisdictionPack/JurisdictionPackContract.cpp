/*
 * Turns service JSON into F21 assignments, opinions and action preconditions, or throws
 * DecodingError. The two response types first check the exact key set, then read typed members,
 * then test the values together, and only afterwards fold letter case, so later comparisons see
 * one form. The text rules sit in StrictJurisdictionPackDecoding, which the client uses for its
 * arguments too. The remaining functions map enums to wire words and errors to messages and
 * dispositions; nothing here keeps state between calls.
 */
#include "JurisdictionPack/JurisdictionPackContract.h"

#include "Transport/StrictJSON.h"
#include "Transport/UnicodeText.h"

#include <QString>

#include <algorithm>
#include <array>
#include <utility>

namespace varnel {

namespace {

using Kind = JurisdictionPackProfessionalError::Kind;
using Strict = StrictJurisdictionPackDecoding;

// The label appears only in the invalidMetadata text; other kinds ignore it. There is no default
// branch, so a compiler that warns about unhandled enum values can point at a kind added without a
// message.
std::string messageOf(Kind kind, const std::string &label)
{
    switch (kind) {
    case Kind::invalidMetadata: return label + " 不是允许的受控元数据。";
    case Kind::untrustedFirmSession: return "当前不是服务端核验的基础版律所会话，F21 已失败关闭。";
    case Kind::insufficientPermission: return "当前律所成员缺少该服务端动作所需的最小权限。";
    case Kind::serverActionUnavailable: return "服务端未签发该动作或前置条件已经漂移，请刷新后重试。";
    case Kind::unsafeServerResponse: return "服务端返回了超出 F21 最小合同的数据，客户端已失败关闭。";
    case Kind::missingStepUpChallenge: return "服务端未返回资源绑定的 step-up challenge。";
    case Kind::stateDrift: return "分派或辖区包状态已变化，请刷新后重试。";
    case Kind::invalidTOTP: return "动态验证码格式无效。";
    case Kind::secondStepUpRejected: return "一次验证后仍要求 step-up，客户端已停止重试。";
    }
    return {};
}

// One table serves both directions of the mapping. "none" is absent on purpose of the format: it
// is a word of action_preconditions, so an available_actions list holding "none" is refused as
// unknown.
constexpr std::array<std::pair<JurisdictionPackProfessionalAction, std::string_view>, 3> actionWire { {
    { JurisdictionPackProfessionalAction::conflictCheck, "conflict_check" },
    { JurisdictionPackProfessionalAction::recordOpinion, "record_opinion" },
    { JurisdictionPackProfessionalAction::withdrawOpinion, "withdraw_opinion" },
} };

// Matches whole strings with case, so "Active" is not taken for "active".
template <std::size_t N>
bool oneOf(const std::string &text, const std::array<std::string_view, N> &set)
{
    return std::find(set.begin(), set.end(), text) != set.end();
}

constexpr std::array<std::string_view, 5> assignmentStatuses { "active", "completed", "revoked", "expired", "blocked" };
// "pending" can only be read. A conflict decision is written as "cleared" or "blocked".
constexpr std::array<std::string_view, 3> conflictStatuses { "pending", "cleared", "blocked" };
constexpr std::array<std::string_view, 2> opinionStatuses { "active", "withdrawn" };

// Gives the list that available_actions has to equal: one action for the three working cases, an
// empty list for none.
std::vector<JurisdictionPackProfessionalAction> impliedActions(const JurisdictionPackActionPreconditions &p)
{
    if (const auto action = p.action())
        return { *action };
    return {};
}

} // namespace

// The base class is initialised first and reads the label for the message; only then is the label
// moved into m_label. For kinds other than invalidMetadata m_label stays empty, whatever was
// passed.
JurisdictionPackProfessionalError::JurisdictionPackProfessionalError(Kind kind, std::string label)
    : VarnelError(messageOf(kind, label)), m_kind(kind), m_label(kind == Kind::invalidMetadata ? std::move(label) : "")
{
}

// Delegates the judgement to the shared policy and only renames its result. clearContext leaves
// the switch and is returned at the end, which also makes it the outcome for a value outside the
// listed ones.
JurisdictionPackFailureDisposition JurisdictionPackFailurePolicy::disposition(std::exception_ptr error)
{
    switch (NativeProfessionalAuthFailurePolicy::disposition(std::move(error))) {
    case NativeProfessionalFailureDisposition::clearSession: return JurisdictionPackFailureDisposition::clearSession;
    case NativeProfessionalFailureDisposition::clearAuthorization:
        return JurisdictionPackFailureDisposition::clearAuthorization;
    case NativeProfessionalFailureDisposition::requireStepUp: return JurisdictionPackFailureDisposition::requireStepUp;
    case NativeProfessionalFailureDisposition::refreshResource:
        return JurisdictionPackFailureDisposition::refreshResource;
    case NativeProfessionalFailureDisposition::clearContext: break;
    }
    return JurisdictionPackFailureDisposition::clearContext;
}

// The returned view points at a string literal, so it stays valid for the whole run. A value
// missing from the table gives an empty view.
std::string_view toWire(JurisdictionPackProfessionalAction action)
{
    for (const auto &[value, wire] : actionWire) {
        if (value == action)
            return wire;
    }
    return {};
}

std::string_view toWire(JurisdictionPackConflictDecision decision)
{
    return decision == JurisdictionPackConflictDecision::cleared ? "cleared" : "blocked";
}

std::string_view toWire(JurisdictionPackOpinionDecision decision)
{
    return decision == JurisdictionPackOpinionDecision::approveWithConditions ? "approve_with_conditions" : "returned";
}

// An unknown word yields nullopt and not an error, so the caller chooses the message; the
// assignment decoder throws.
std::optional<JurisdictionPackProfessionalAction> jurisdictionPackActionFromWire(std::string_view text)
{
    for (const auto &[value, wire] : actionWire) {
        if (wire == text)
            return value;
    }
    return std::nullopt;
}

std::optional<JurisdictionPackOpinionDecision> jurisdictionPackOpinionDecisionFromWire(std::string_view text)
{
    if (text == "approve_with_conditions")
        return JurisdictionPackOpinionDecision::approveWithConditions;
    if (text == "returned")
        return JurisdictionPackOpinionDecision::returned;
    return std::nullopt;
}

// The none case has no action, which is how impliedActions arrives at an empty list.
std::optional<JurisdictionPackProfessionalAction> JurisdictionPackActionPreconditions::action() const
{
    switch (kind) {
    case Case::none: return std::nullopt;
    case Case::conflictCheck: return JurisdictionPackProfessionalAction::conflictCheck;
    case Case::recordOpinion: return JurisdictionPackProfessionalAction::recordOpinion;
    case Case::withdrawOpinion: return JurisdictionPackProfessionalAction::withdrawOpinion;
    }
    return std::nullopt;
}

// The action word is read first because it decides which keys are allowed. A "conflict_check"
// object that also carries expected_profile_version is refused, so data cannot arrive for a case
// that does not use it.
JurisdictionPackActionPreconditions JurisdictionPackActionPreconditions::fromJSON(const nlohmann::json &json)
{
    strict::requireObject(json);
    const std::string action = strict::requireString(json, "action");
    JurisdictionPackActionPreconditions p;
    if (action == "none") {
        Strict::requireExactKeys(json, { "action" });
        p.kind = Case::none;
    } else if (action == "conflict_check") {
        Strict::requireExactKeys(json, { "action" });
        p.kind = Case::conflictCheck;
    } else if (action == "record_opinion") {
        Strict::requireExactKeys(json, { "action", "expected_profile_version", "expected_offering_version",
                                         "jurisdiction_code" });
        p.kind = Case::recordOpinion;
        p.expectedProfileVersion = strict::requireWholeNumber(json, "expected_profile_version");
        p.expectedOfferingVersion = strict::requireWholeNumber(json, "expected_offering_version");
        const std::string code = strict::requireString(json, "jurisdiction_code");
        // Versions start at 1, so 0 is refused and stays distinct from a real version. The code is
        // measured before its case is changed: "de" passes with two characters and is stored as
        // "DE".
        if (p.expectedProfileVersion < 1 || p.expectedOfferingVersion < 1 || !Strict::isSafeMetadata(code, 2, 20))
            throw DecodingError("F21 record_opinion 前置条件无效");
        p.jurisdictionCode = Strict::uppercased(code);
    } else if (action == "withdraw_opinion") {
        Strict::requireExactKeys(json, { "action", "active_opinion_id", "expected_opinion_version" });
        p.kind = Case::withdrawOpinion;
        p.activeOpinionID = strict::requireString(json, "active_opinion_id");
        p.expectedOpinionVersion = strict::requireWholeNumber(json, "expected_opinion_version");
        // Checks the identifier as text only; whether it can stand in a path is decided in
        // prepareF21Withdraw.
        if (!Strict::isSafeMetadata(p.activeOpinionID, 1, 120) || p.expectedOpinionVersion < 1)
            throw DecodingError("F21 withdraw_opinion 前置条件无效");
    } else {
        throw DecodingError("F21 action discriminator 未知");
    }
    return p;
}

// Members are collected first and judged together, so a wrong type fails at its own read, while a
// wrong value fails in the combined test. No partly filled assignment is returned, since both
// failures throw.
JurisdictionPackProfessionalAssignment JurisdictionPackProfessionalAssignment::fromJSON(const nlohmann::json &json,
                                                                                        Instant now)
{
    strict::requireObject(json);
    Strict::requireExactKeys(json, { "id", "resource_type", "resource_id", "pack_version_snapshot",
                                     "resource_input_snapshot_sha256", "subject_snapshot_sha256", "jurisdiction_code",
                                     "practice_area", "coverage_level", "status", "conflict_status", "valid_until",
                                     "version", "available_actions", "action_preconditions" });
    // Only compared with the one accepted type and not stored, as it is the same for each
    // assignment that decodes.
    const std::string resourceType = strict::requireString(json, "resource_type");
    JurisdictionPackProfessionalAssignment a;
    a.id = strict::requireString(json, "id");
    a.resourceID = strict::requireString(json, "resource_id");
    a.packVersionSnapshot = strict::requireString(json, "pack_version_snapshot");
    a.resourceInputSnapshotSHA256 = strict::requireString(json, "resource_input_snapshot_sha256");
    a.subjectSnapshotSHA256 = strict::requireString(json, "subject_snapshot_sha256");
    a.jurisdictionCode = strict::requireString(json, "jurisdiction_code");
    a.practiceArea = strict::requireString(json, "practice_area");
    a.coverageLevel = strict::requireString(json, "coverage_level");
    a.status = strict::requireString(json, "status");
    a.conflictStatus = strict::requireString(json, "conflict_status");
    a.validUntil = strict::requireString(json, "valid_until");
    a.version = strict::requireWholeNumber(json, "version");
    // An unknown action fails the whole assignment and is not skipped, since dropping it could
    // make a contradictory answer look consistent.
    for (const std::string &text : strict::requireStringArray(json, "available_actions")) {
        const auto action = jurisdictionPackActionFromWire(text);
        if (!action)
            throw DecodingError("F21 action 未知");
        a.availableActions.push_back(*action);
    }
    a.actionPreconditions = JurisdictionPackActionPreconditions::fromJSON(strict::requireObjectMember(json, "action_preconditions"));

    // The last two conditions tie the offered actions to the preconditions. With
    // ["record_opinion"] and a precondition of "conflict_check" the lists differ and the answer is
    // refused; an empty list with "none" passes. valid_until must lie strictly after now, whatever
    // the status says.
    const bool valid = resourceType == "jurisdiction_pack" && Strict::isSafeMetadata(a.id, 1, 120)
        && Strict::isSafeMetadata(a.resourceID, 1, 120) && Strict::isSafeMetadata(a.packVersionSnapshot, 1, 50)
        && Strict::isDigest(a.resourceInputSnapshotSHA256) && Strict::isDigest(a.subjectSnapshotSHA256)
        && Strict::isSafeMetadata(a.jurisdictionCode, 2, 20) && Strict::isSafeMetadata(a.practiceArea, 1, 120)
        && Strict::isSafeMetadata(a.coverageLevel, 1, 40) && oneOf(a.status, assignmentStatuses)
        && oneOf(a.conflictStatus, conflictStatuses) && Strict::isFutureTimestamp(a.validUntil, now) && a.version >= 1
        && a.availableActions.size() <= 1 && a.availableActions == impliedActions(a.actionPreconditions);
    if (!valid)
        throw DecodingError("F21 assignment 响应不满足最小严格合同");
    // Folding case after the checks keeps the scope comparison stable: a digest sent as "AB..." on
    // one read and "ab..." on the next is the same digest and does not count as drift.
    a.resourceInputSnapshotSHA256 = Strict::lowercased(a.resourceInputSnapshotSHA256);
    a.subjectSnapshotSHA256 = Strict::lowercased(a.subjectSnapshotSHA256);
    a.jurisdictionCode = Strict::uppercased(a.jurisdictionCode);
    return a;
}

// Takes no clock. An opinion may be read after its validity has ended or after it was withdrawn,
// so its times are tested for form and not against the present.
JurisdictionPackProfessionalOpinion JurisdictionPackProfessionalOpinion::fromJSON(const nlohmann::json &json)
{
    strict::requireObject(json);
    Strict::requireExactKeys(json, { "id", "assignment_id", "resource_type", "resource_id", "decision",
                                     "opinion_snapshot_sha256", "conditions_snapshot_sha256",
                                     "qualification_snapshot_sha256", "jurisdiction_code",
                                     "resource_input_snapshot_sha256", "valid_until", "status",
                                     "government_submission_performed", "legal_clearance_granted", "version",
                                     "issued_at", "withdrawn_at" });
    const std::string resourceType = strict::requireString(json, "resource_type");
    // Both flags must be present and false. An opinion that reports a government submission or a
    // granted legal clearance is refused, and neither flag is kept in the result.
    const bool submitted = strict::requireBool(json, "government_submission_performed");
    const bool cleared = strict::requireBool(json, "legal_clearance_granted");
    JurisdictionPackProfessionalOpinion o;
    o.id = strict::requireString(json, "id");
    o.assignmentID = strict::requireString(json, "assignment_id");
    o.resourceID = strict::requireString(json, "resource_id");
    o.opinionSnapshotSHA256 = strict::requireString(json, "opinion_snapshot_sha256");
    // Read as optional although its key belongs to the required set, and withdrawn_at is handled
    // the same way. A value that is present must still pass its check.
    o.conditionsSnapshotSHA256 = strict::optionalString(json, "conditions_snapshot_sha256");
    o.qualificationSnapshotSHA256 = strict::requireString(json, "qualification_snapshot_sha256");
    o.jurisdictionCode = strict::requireString(json, "jurisdiction_code");
    o.resourceInputSnapshotSHA256 = strict::requireString(json, "resource_input_snapshot_sha256");
    o.validUntil = strict::requireString(json, "valid_until");
    o.status = strict::requireString(json, "status");
    o.version = strict::requireWholeNumber(json, "version");
    o.issuedAt = strict::requireString(json, "issued_at");
    o.withdrawnAt = strict::optionalString(json, "withdrawn_at");

    const bool valid = resourceType == "jurisdiction_pack" && !submitted && !cleared
        && Strict::isSafeMetadata(o.id, 1, 120) && Strict::isSafeMetadata(o.assignmentID, 1, 120)
        && Strict::isSafeMetadata(o.resourceID, 1, 120) && Strict::isDigest(o.opinionSnapshotSHA256)
        && (!o.conditionsSnapshotSHA256 || Strict::isDigest(*o.conditionsSnapshotSHA256))
        && Strict::isDigest(o.qualificationSnapshotSHA256) && Strict::isSafeMetadata(o.jurisdictionCode, 2, 20)
        && Strict::isDigest(o.resourceInputSnapshotSHA256) && Strict::isSafeTimestamp(o.validUntil)
        && oneOf(o.status, opinionStatuses) && o.version >= 1 && Strict::isSafeTimestamp(o.issuedAt)
        && (!o.withdrawnAt || Strict::isSafeTimestamp(*o.withdrawnAt));
    if (!valid)
        throw DecodingError("F21 opinion 响应不满足最小严格合同");
    // An unknown decision gets its own message, and only after the other values have passed.
    const auto decision = jurisdictionPackOpinionDecisionFromWire(strict::requireString(json, "decision"));
    if (!decision)
        throw DecodingError("F21 opinion decision 未知");
    o.decision = *decision;
    o.opinionSnapshotSHA256 = Strict::lowercased(o.opinionSnapshotSHA256);
    if (o.conditionsSnapshotSHA256)
        o.conditionsSnapshotSHA256 = Strict::lowercased(*o.conditionsSnapshotSHA256);
    o.qualificationSnapshotSHA256 = Strict::lowercased(o.qualificationSnapshotSHA256);
    o.resourceInputSnapshotSHA256 = Strict::lowercased(o.resourceInputSnapshotSHA256);
    o.jurisdictionCode = Strict::uppercased(o.jurisdictionCode);
    return o;
}

// ordered_json writes keys in the order of insertion: source_id, rule_version, source_url. Plain
// nlohmann::json would sort them and put rule_version first, so changing the type or these lines
// changes the encoded text.
nlohmann::ordered_json JurisdictionPackSourceReference::toJSON() const
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["source_id"] = sourceID;
    json["rule_version"] = ruleVersion;
    json["source_url"] = sourceURL;
    return json;
}

// Adds F21's own message to the shared key check, so the decoders above report a key mismatch with
// the same words.
void StrictJurisdictionPackDecoding::requireExactKeys(const nlohmann::json &object,
                                                      std::initializer_list<std::string_view> expected)
{
    strict::requireObject(object);
    strict::requireExactKeys(object, expected, "F21 响应包含缺失或未知字段");
}

// Searches for parts of words, not whole words, and ignores case: "My_Access_Token_2" is caught by
// "access_token". A single "@" is enough, which keeps mail addresses out of metadata.
bool StrictJurisdictionPackDecoding::containsSensitiveText(std::string_view text)
{
    if (text.find('@') != std::string_view::npos)
        return true;
    const std::string lower = lowercased(text);
    for (const std::string_view word : { "password", "passwd", "secret", "access_token", "private_key", "credential" }) {
        if (lower.find(word) != std::string::npos)
            return true;
    }
    return false;
}

// Lengths are counted in user-visible characters, so a letter with a combining accent counts once
// and the limit does not depend on the number of bytes.
bool StrictJurisdictionPackDecoding::isSafeMetadata(std::string_view text, std::size_t minimumLength,
                                                    std::size_t maximumLength)
{
    // Text with outer white space is refused and not trimmed, so a value that passes is used
    // exactly as it was received.
    if (unicode::trimmed(text) != text)
        return false;
    const std::size_t length = unicode::graphemeCount(text);
    if (length < minimumLength || length > maximumLength)
        return false;
    // Trimming only covers the ends, so line breaks inside the text need this separate search.
    return !containsSensitiveText(text) && text.find_first_of("\n\r") == std::string_view::npos;
}

// Tests the form only: length, a "T" between date and time, and a time zone. Whether the date
// exists is left to the parser in isFutureTimestamp.
bool StrictJurisdictionPackDecoding::isSafeTimestamp(std::string_view text)
{
    const std::size_t length = unicode::graphemeCount(text);
    if (length < 10 || length > 40 || containsSensitiveText(text))
        return false;
    // A bare date such as "2030-01-01" has the minimum ten characters and is stopped here.
    if (text.find('T') == std::string_view::npos)
        return false;
    if (text.ends_with('Z') || text.find('+') != std::string_view::npos)
        return true;
    // The first ten characters are the date with its own hyphens; a zone offset's "-" comes after them.
    const auto clusters = unicode::graphemeClusters(text);
    // In "2030-01-01T09:00:00-05:00" the search starts at the "T" and finds the offset's hyphen at
    // index 19. Without the offset it finds none, and the time is refused because it would not
    // name a definite instant. Starting at 0 would accept the date's own hyphens.
    for (std::size_t i = 10; i < clusters.size(); ++i) {
        if (clusters[i] == U"-")
            return true;
    }
    return false;
}

// A text that has the right form but does not parse counts as not future. An instant equal to now
// is refused too.
bool StrictJurisdictionPackDecoding::isFutureTimestamp(std::string_view text, Instant now)
{
    if (!isSafeTimestamp(text))
        return false;
    const auto instant = parseRFC3339(text);
    return instant && *instant > now;
}

bool StrictJurisdictionPackDecoding::isSafeHTTPSURL(std::string_view text)
{
    // The namespace prefix is needed: without it the name would resolve to this member function,
    // which would then call itself without end.
    return varnel::isSafeHTTPSURL(text) && !containsSensitiveText(text);
}

// Checks without changing the text, so callers that store or send a digest lower its case
// themselves.
bool StrictJurisdictionPackDecoding::isDigest(std::string_view text)
{
    return isSHA256HexAnyForm(text);
}

// The length is passed explicitly because a string_view need not end in a null character. QString
// lowers the text by Unicode rules, independent of the user's locale, so the same input gives the
// same result on each machine.
std::string StrictJurisdictionPackDecoding::lowercased(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size())).toLower().toStdString();
}

// Used for jurisdiction codes, so that "us" and "US" compare as equal once decoded.
std::string StrictJurisdictionPackDecoding::uppercased(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size())).toUpper().toStdString();
}

} // namespace varnel
