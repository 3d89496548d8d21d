/*
 * Converts case access records and commands to and from JSON and refuses those that break the
 * contract. Each object's fromJSON first rejects unknown keys, then reads the fields with the
 * strict helpers, then applies the value rules through require(), which throws
 * CaseAccessContractError. The commands keep their value rules in their constructors, so one built
 * by the program and one decoded from JSON pass the same checks. One table per enum serves both
 * directions of the wire vocabulary. Writing repeats no checks and leaves out optional fields that
 * are absent.
 */
#include "CaseAccess/CaseAccessManagement.h"

#include "Transport/StrictJSON.h"
#include "Transport/UnicodeText.h"
#include "Transport/ValueForms.h"

#include <set>
#include <utility>

namespace varnel {

namespace {

using Kind = CaseAccessContractError::Kind;
using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

// Pairs each enum value with its wire string. wireOf() and valueOf() read the same table, so the
// two directions cannot disagree.
template <typename E, std::size_t N>
using WireTable = std::array<std::pair<E, std::string_view>, N>;

// Row order matters: wireOf() returns the first row for a value it does not find, so reader stands
// first. title() falls back to the same permission.
constexpr WireTable<CaseAccessPermission, 3> permissionWire { {
    { CaseAccessPermission::reader, "reader" },
    { CaseAccessPermission::contributor, "contributor" },
    { CaseAccessPermission::manager, "manager" },
} };
constexpr WireTable<CaseAccessPrincipalKind, 2> principalKindWire { {
    { CaseAccessPrincipalKind::lawFirmMember, "law_firm_member" },
    { CaseAccessPrincipalKind::companyEmployee, "company_employee" },
} };
// With pending first, a value without a row would be written as pending, not as cleared.
constexpr WireTable<CaseAccessConflictStatus, 3> conflictStatusWire { {
    { CaseAccessConflictStatus::pending, "pending" },
    { CaseAccessConflictStatus::cleared, "cleared" },
    { CaseAccessConflictStatus::blocked, "blocked" },
} };
constexpr WireTable<CaseAccessAssignmentStatus, 2> assignmentStatusWire { {
    { CaseAccessAssignmentStatus::active, "active" },
    { CaseAccessAssignmentStatus::revoked, "revoked" },
} };

// Scans the table for the value. It never fails: an enum value added without a row here is
// silently written as the first row's string, so the table must grow with the enum. The table must
// have at least one row for front() to be valid.
template <typename E, std::size_t N>
std::string_view wireOf(const WireTable<E, N> &table, E value)
{
    for (const auto &[candidate, text] : table) {
        if (candidate == value)
            return text;
    }
    return table.front().second;
}

// The reverse lookup, by exact match: "reader" is found, while "Reader" or "reader " gives
// nullopt. Unlike wireOf(), there is no fallback, so the caller decides what an unknown word
// means.
template <typename E, std::size_t N>
std::optional<E> valueOf(const WireTable<E, N> &table, std::string_view text)
{
    for (const auto &[candidate, wire] : table) {
        if (wire == text)
            return candidate;
    }
    return std::nullopt;
}

// Reads a required string and maps it through the table. An unknown word, such as "owner" for a
// permission, throws DecodingError rather than CaseAccessContractError, so a caller that handles
// bad documents must expect both types.
template <typename E, std::size_t N>
E requireVocabulary(const json &object, std::string_view key, const WireTable<E, N> &table)
{
    const auto value = valueOf(table, strict::requireString(object, key));
    if (!value)
        throw DecodingError("字段取值未知");
    return *value;
}

// Supplies the message the exception hands to its base class. The range 2 to 1000 for a reason is
// written out in the text, so a change to minimumReasonLength or maximumReasonLength must be
// repeated here. The return after the switch covers a value outside the enum.
std::string textFor(Kind kind)
{
    switch (kind) {
    case Kind::invalidIdentifier:
        return "案件授权标识无效。";
    case Kind::invalidDigest:
        return "冲突核查证据必须是 64 位小写 SHA-256。";
    case Kind::invalidVersion:
        return "案件或授权版本无效，请刷新后重试。";
    case Kind::invalidReason:
        return "撤销理由须为 2 至 1000 个字符。";
    case Kind::invalidResponse:
        return "案件授权服务返回了不符合合同的数据。";
    }
    return "案件授权服务返回了不符合合同的数据。";
}

// Throws the contract error of the given kind when the condition is false. The condition is
// evaluated before the call, so a check that needs an optional's value must sit behind its own
// test that the value is there.
void require(bool condition, Kind kind)
{
    if (!condition)
        throw CaseAccessContractError(kind);
}

// Text made only of white space counts as blank. Only the test trims: the caller's text keeps its
// outer spaces.
bool notBlank(std::string_view text)
{
    return !unicode::trimmed(text).empty();
}

// An absent value leaves its key out instead of writing null. A value that is present but empty is
// still written.
void putOptional(ordered_json &object, const char *key, const std::optional<std::string> &value)
{
    if (value)
        object[key] = *value;
}

} // namespace

// This and the other toWire() overloads return views of string literals in the tables, so the
// result stays valid for the whole run.
std::string_view toWire(CaseAccessPermission permission)
{
    return wireOf(permissionWire, permission);
}

std::string_view toWire(CaseAccessPrincipalKind kind)
{
    return wireOf(principalKindWire, kind);
}

std::string_view toWire(CaseAccessConflictStatus status)
{
    return wireOf(conflictStatusWire, status);
}

std::string_view toWire(CaseAccessAssignmentStatus status)
{
    return wireOf(assignmentStatusWire, status);
}

// This and the three lookups after it return nullopt for an unknown word, where
// requireVocabulary() throws.
std::optional<CaseAccessPermission> caseAccessPermissionFromWire(std::string_view text)
{
    return valueOf(permissionWire, text);
}

std::optional<CaseAccessPrincipalKind> caseAccessPrincipalKindFromWire(std::string_view text)
{
    return valueOf(principalKindWire, text);
}

std::optional<CaseAccessConflictStatus> caseAccessConflictStatusFromWire(std::string_view text)
{
    return valueOf(conflictStatusWire, text);
}

std::optional<CaseAccessAssignmentStatus> caseAccessAssignmentStatusFromWire(std::string_view text)
{
    return valueOf(assignmentStatusWire, text);
}

// The wording shown to people, kept apart from toWire(): it must not be sent, since valueOf()
// knows only the wire strings.
std::string_view title(CaseAccessPermission permission)
{
    switch (permission) {
    case CaseAccessPermission::reader:
        return "只读";
    case CaseAccessPermission::contributor:
        return "协作";
    case CaseAccessPermission::manager:
        return "管理";
    }
    return "只读";
}

CaseAccessContractError::CaseAccessContractError(Kind kind) : VarnelError(textFor(kind)), m_kind(kind) { }

// The object check comes first, so a value of another JSON type fails before its keys are looked
// at. One key outside the list fails the whole document, so a field added to the contract must be
// added to the caller's list as well as read there. The kind is invalidResponse even when a
// command is being decoded.
void CaseAccessWire::rejectUnknownKeys(const json &object, std::initializer_list<std::string_view> allowed)
{
    strict::requireObject(object);
    require(strict::hasOnlyKnownKeys(object, allowed), Kind::invalidResponse);
}

// The limit counts user-perceived characters after trimming, not bytes: 128 Chinese characters of
// three UTF-8 bytes each take 384 bytes and still pass. Only the check trims, so " u1 " is valid
// and the caller keeps it with its spaces.
bool CaseAccessWire::validID(std::string_view text)
{
    const std::string trimmedText = unicode::trimmed(text);
    return !trimmedText.empty() && unicode::graphemeCount(trimmedText) <= 128;
}

// The text is passed on as given, without the trimming validID() does.
bool CaseAccessWire::validDigest(std::string_view text)
{
    return isLowerHexSHA256(text);
}

// Decodes one person who may be given access. An employee of a company is a known word in the
// vocabulary, yet is refused by the rules below.
CaseAccessPrincipal CaseAccessPrincipal::fromJSON(const json &object)
{
    CaseAccessWire::rejectUnknownKeys(object, { "principal_user_id", "principal_kind", "principal_record_id",
                                                "display_name", "department", "active" });
    CaseAccessPrincipal principal;
    principal.principalUserID = strict::requireString(object, "principal_user_id");
    principal.principalKind = requireVocabulary(object, "principal_kind", principalKindWire);
    principal.principalRecordID = strict::requireString(object, "principal_record_id");
    principal.displayName = strict::requireString(object, "display_name");
    principal.department = strict::requireString(object, "department");
    principal.active = strict::requireBool(object, "active");

    // The value rules start once every field has been read, so a missing field is reported ahead
    // of a bad value: with a blank principal_user_id and no active field, the failure is about
    // active.
    require(CaseAccessWire::validID(principal.principalUserID), Kind::invalidResponse);
    require(CaseAccessWire::validID(principal.principalRecordID), Kind::invalidResponse);
    require(notBlank(principal.displayName), Kind::invalidResponse);
    // Only active law-firm members can be given access; anything else spoils the whole list.
    require(notBlank(principal.department) && principal.principalKind == CaseAccessPrincipalKind::lawFirmMember
                && principal.active,
            Kind::invalidResponse);
    return principal;
}

// ordered_json keeps keys in the order they are inserted, so the order of these lines is the order
// in the output.
ordered_json CaseAccessPrincipal::toJSON() const
{
    ordered_json object = ordered_json::object();
    object["principal_user_id"] = principalUserID;
    object["principal_kind"] = toWire(principalKind);
    object["principal_record_id"] = principalRecordID;
    object["display_name"] = displayName;
    object["department"] = department;
    object["active"] = active;
    return object;
}

// Decodes the list all or nothing: an exception from one element leaves through here and no
// partial list is returned.
CaseAccessPrincipalList CaseAccessPrincipalList::fromJSON(const json &object)
{
    CaseAccessWire::rejectUnknownKeys(object, { "items" });
    CaseAccessPrincipalList list;
    for (const auto &element : strict::requireArrayMember(object, "items"))
        list.items.push_back(CaseAccessPrincipal::fromJSON(element));

    // A list of exactly maximumItems passes and one more fails. The size is tested after the
    // elements are decoded, so a bad element is reported before an excess of them.
    require(list.items.size() <= maximumItems, Kind::invalidResponse);
    // The set holds views into the strings of list.items, so the vector must not be changed while
    // the set is in use. insert() reports false in second for an identifier already seen. The
    // comparison is exact, so "u1" and "u1 " count as two people.
    std::set<std::string_view> seen;
    for (const auto &principal : list.items)
        require(seen.insert(principal.principalUserID).second, Kind::invalidResponse);
    return list;
}

ordered_json CaseAccessPrincipalList::toJSON() const
{
    ordered_json array = ordered_json::array();
    for (const auto &principal : items)
        array.push_back(principal.toJSON());
    ordered_json object = ordered_json::object();
    object["items"] = std::move(array);
    return object;
}

// Decodes one grant of access to a case. The fields are read first, then the rules for single
// values are applied, and last those that tie two fields together: evidence with conflict status,
// and revocation time with status.
CaseAccessAssignment CaseAccessAssignment::fromJSON(const json &object)
{
    CaseAccessWire::rejectUnknownKeys(
        object, { "id", "case_id", "principal_user_id", "principal_kind", "principal_record_id", "department_snapshot",
                  "permission", "conflict_status", "conflict_evidence_sha256", "status", "version", "expires_at",
                  "revoked_at", "created_at", "updated_at" });
    CaseAccessAssignment assignment;
    assignment.id = strict::requireString(object, "id");
    assignment.caseID = strict::requireString(object, "case_id");
    assignment.principalUserID = strict::requireString(object, "principal_user_id");
    assignment.principalKind = requireVocabulary(object, "principal_kind", principalKindWire);
    assignment.principalRecordID = strict::requireString(object, "principal_record_id");
    assignment.departmentSnapshot = strict::requireString(object, "department_snapshot");
    assignment.permission = requireVocabulary(object, "permission", permissionWire);
    assignment.conflictStatus = requireVocabulary(object, "conflict_status", conflictStatusWire);
    assignment.conflictEvidenceSHA256 = strict::optionalString(object, "conflict_evidence_sha256");
    assignment.status = requireVocabulary(object, "status", assignmentStatusWire);
    assignment.version = strict::requireWholeNumber(object, "version");
    assignment.expiresAt = strict::optionalString(object, "expires_at");
    assignment.revokedAt = strict::optionalString(object, "revoked_at");
    assignment.createdAt = strict::requireString(object, "created_at");
    assignment.updatedAt = strict::requireString(object, "updated_at");

    require(CaseAccessWire::validID(assignment.id), Kind::invalidResponse);
    require(CaseAccessWire::validID(assignment.caseID), Kind::invalidResponse);
    require(CaseAccessWire::validID(assignment.principalUserID), Kind::invalidResponse);
    // Here too only law-firm members are accepted, though the vocabulary also knows company
    // employees. Whether the person is still active is not part of this record.
    require(CaseAccessWire::validID(assignment.principalRecordID)
                && assignment.principalKind == CaseAccessPrincipalKind::lawFirmMember,
            Kind::invalidResponse);
    require(notBlank(assignment.departmentSnapshot), Kind::invalidResponse);
    // Versions count from 1, so 0 and negative numbers are refused.
    require(assignment.version >= 1, Kind::invalidResponse);
    // Times stay text and are not parsed here: the two required ones only have to be non-empty.
    require(!assignment.createdAt.empty(), Kind::invalidResponse);
    require(!assignment.updatedAt.empty(), Kind::invalidResponse);
    // A cleared conflict check must carry its evidence; a digest that is present must be well formed anyway.
    if (assignment.conflictEvidenceSHA256)
        require(CaseAccessWire::validDigest(*assignment.conflictEvidenceSHA256), Kind::invalidResponse);
    else
        require(assignment.conflictStatus != CaseAccessConflictStatus::cleared, Kind::invalidResponse);
    // The rule runs one way: a revoked assignment needs its revocation time, while an active one
    // is not tested for having one.
    if (assignment.status == CaseAccessAssignmentStatus::revoked)
        require(assignment.revokedAt.has_value(), Kind::invalidResponse);
    return assignment;
}

// The three optional fields appear only when set, which fromJSON reads back through
// optionalString.
ordered_json CaseAccessAssignment::toJSON() const
{
    ordered_json object = ordered_json::object();
    object["id"] = id;
    object["case_id"] = caseID;
    object["principal_user_id"] = principalUserID;
    object["principal_kind"] = toWire(principalKind);
    object["principal_record_id"] = principalRecordID;
    object["department_snapshot"] = departmentSnapshot;
    object["permission"] = toWire(permission);
    object["conflict_status"] = toWire(conflictStatus);
    putOptional(object, "conflict_evidence_sha256", conflictEvidenceSHA256);
    object["status"] = toWire(status);
    object["version"] = version;
    putOptional(object, "expires_at", expiresAt);
    putOptional(object, "revoked_at", revokedAt);
    object["created_at"] = createdAt;
    object["updated_at"] = updatedAt;
    return object;
}

// Decodes a bare array, unlike the principals, which come in an object under "items". The first
// element that fails ends the whole decoding, and an empty array gives an empty vector.
std::vector<CaseAccessAssignment> decodeCaseAccessAssignments(const json &value)
{
    // Needed because a loop over a JSON null runs zero times, which would turn a null response
    // into an empty list.
    if (!value.is_array())
        throw DecodingError("响应不是数组");
    std::vector<CaseAccessAssignment> assignments;
    assignments.reserve(value.size());
    for (const auto &element : value)
        assignments.push_back(CaseAccessAssignment::fromJSON(element));
    return assignments;
}

// The parameters are moved into the members first, so the checks must read the members: the
// moved-from strings no longer hold a reliable value. A failed check throws out of the
// constructor, so no command with bad values exists. Evidence is mandatory here, though an
// assignment that is not cleared may lack it.
CaseAccessAssignmentCreateCommand::CaseAccessAssignmentCreateCommand(std::string principalUserID,
                                                                     CaseAccessPermission permission,
                                                                     std::string conflictEvidenceSHA256,
                                                                     std::optional<std::string> expiresAt,
                                                                     std::int64_t expectedCaseVersion)
    : m_principalUserID(std::move(principalUserID)), m_permission(permission),
      m_conflictEvidenceSHA256(std::move(conflictEvidenceSHA256)), m_expiresAt(std::move(expiresAt)),
      m_expectedCaseVersion(expectedCaseVersion)
{
    // The order decides which message the user gets when several values are wrong: identifier,
    // then digest, then version.
    require(CaseAccessWire::validID(m_principalUserID), Kind::invalidIdentifier);
    require(CaseAccessWire::validDigest(m_conflictEvidenceSHA256), Kind::invalidDigest);
    require(m_expectedCaseVersion >= 1, Kind::invalidVersion);
}

// Missing fields and unknown words fail while reading. Bad values fail in the constructor with its
// more specific kinds, such as invalidDigest, instead of invalidResponse.
CaseAccessAssignmentCreateCommand CaseAccessAssignmentCreateCommand::fromJSON(const json &object)
{
    CaseAccessWire::rejectUnknownKeys(object, { "principal_user_id", "permission", "conflict_evidence_sha256",
                                                "expires_at", "expected_case_version" });
    // Fields are read one by one so that a broken document always fails at the same field.
    std::string principalUserID = strict::requireString(object, "principal_user_id");
    const CaseAccessPermission permission = requireVocabulary(object, "permission", permissionWire);
    std::string digest = strict::requireString(object, "conflict_evidence_sha256");
    std::optional<std::string> expiresAt = strict::optionalString(object, "expires_at");
    const std::int64_t expectedCaseVersion = strict::requireWholeNumber(object, "expected_case_version");
    return CaseAccessAssignmentCreateCommand(std::move(principalUserID), permission, std::move(digest),
                                             std::move(expiresAt), expectedCaseVersion);
}

ordered_json CaseAccessAssignmentCreateCommand::toJSON() const
{
    ordered_json object = ordered_json::object();
    object["principal_user_id"] = m_principalUserID;
    object["permission"] = toWire(m_permission);
    object["conflict_evidence_sha256"] = m_conflictEvidenceSHA256;
    // Without an expiry the key is left out of the request. A given one is sent as it came, since
    // the constructor does not examine it.
    putOptional(object, "expires_at", m_expiresAt);
    object["expected_case_version"] = m_expectedCaseVersion;
    return object;
}

// Carries no principal, so an update can change the permission, evidence and expiry but not whom
// the assignment is for. It names two expected versions, one for the case and one for the
// assignment.
CaseAccessAssignmentUpdateCommand::CaseAccessAssignmentUpdateCommand(CaseAccessPermission permission,
                                                                     std::string conflictEvidenceSHA256,
                                                                     std::optional<std::string> expiresAt,
                                                                     std::int64_t expectedCaseVersion,
                                                                     std::int64_t expectedAssignmentVersion)
    : m_permission(permission), m_conflictEvidenceSHA256(std::move(conflictEvidenceSHA256)),
      m_expiresAt(std::move(expiresAt)), m_expectedCaseVersion(expectedCaseVersion),
      m_expectedAssignmentVersion(expectedAssignmentVersion)
{
    require(CaseAccessWire::validDigest(m_conflictEvidenceSHA256), Kind::invalidDigest);
    // Both versions share one kind, so the message does not tell which was wrong: 3 and 0 fail
    // just as 0 and 3 do.
    require(m_expectedCaseVersion >= 1 && m_expectedAssignmentVersion >= 1, Kind::invalidVersion);
}

CaseAccessAssignmentUpdateCommand CaseAccessAssignmentUpdateCommand::fromJSON(const json &object)
{
    CaseAccessWire::rejectUnknownKeys(object, { "permission", "conflict_evidence_sha256", "expires_at",
                                                "expected_case_version", "expected_assignment_version" });
    // Each field goes into a local first, because C++ does not fix the order in which a call's
    // arguments are evaluated. Reading them inside the constructor call could change which error
    // comes first.
    const CaseAccessPermission permission = requireVocabulary(object, "permission", permissionWire);
    std::string digest = strict::requireString(object, "conflict_evidence_sha256");
    std::optional<std::string> expiresAt = strict::optionalString(object, "expires_at");
    const std::int64_t expectedCaseVersion = strict::requireWholeNumber(object, "expected_case_version");
    const std::int64_t expectedAssignmentVersion = strict::requireWholeNumber(object, "expected_assignment_version");
    return CaseAccessAssignmentUpdateCommand(permission, std::move(digest), std::move(expiresAt), expectedCaseVersion,
                                             expectedAssignmentVersion);
}

ordered_json CaseAccessAssignmentUpdateCommand::toJSON() const
{
    ordered_json object = ordered_json::object();
    object["permission"] = toWire(m_permission);
    object["conflict_evidence_sha256"] = m_conflictEvidenceSHA256;
    putOptional(object, "expires_at", m_expiresAt);
    object["expected_case_version"] = m_expectedCaseVersion;
    object["expected_assignment_version"] = m_expectedAssignmentVersion;
    return object;
}

// The reason is stored trimmed, and its length is measured on that stored text. With the limits
// the error message states, "  ok  " is kept as "ok" with length 2 and passes, while " x " has
// length 1 and fails with invalidReason.
CaseAccessAssignmentRevokeCommand::CaseAccessAssignmentRevokeCommand(std::string_view reason,
                                                                     std::int64_t expectedCaseVersion,
                                                                     std::int64_t expectedAssignmentVersion)
    : m_reason(unicode::trimmed(reason)), m_expectedCaseVersion(expectedCaseVersion),
      m_expectedAssignmentVersion(expectedAssignmentVersion)
{
    // Counted in user-perceived characters, so a letter with a combining mark is one. Both limits
    // are inclusive.
    const std::size_t length = unicode::graphemeCount(m_reason);
    require(length >= minimumReasonLength && length <= maximumReasonLength, Kind::invalidReason);
    require(m_expectedCaseVersion >= 1 && m_expectedAssignmentVersion >= 1, Kind::invalidVersion);
}

// The reason is passed on untrimmed, as the constructor trims it. A reason that is too short
// therefore throws invalidReason, not invalidResponse.
CaseAccessAssignmentRevokeCommand CaseAccessAssignmentRevokeCommand::fromJSON(const json &object)
{
    CaseAccessWire::rejectUnknownKeys(object,
                                      { "reason", "expected_case_version", "expected_assignment_version" });
    const std::string reason = strict::requireString(object, "reason");
    const std::int64_t expectedCaseVersion = strict::requireWholeNumber(object, "expected_case_version");
    const std::int64_t expectedAssignmentVersion = strict::requireWholeNumber(object, "expected_assignment_version");
    return CaseAccessAssignmentRevokeCommand(reason, expectedCaseVersion, expectedAssignmentVersion);
}

// Writes the trimmed reason, which can differ from the text the caller supplied.
ordered_json CaseAccessAssignmentRevokeCommand::toJSON() const
{
    ordered_json object = ordered_json::object();
    object["reason"] = m_reason;
    object["expected_case_version"] = m_expectedCaseVersion;
    object["expected_assignment_version"] = m_expectedAssignmentVersion;
    return object;
}

} // namespace varnel
