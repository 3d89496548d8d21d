#pragma once

#include "Transport/VarnelError.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The case-access wire contract. Records from the service are decoded fail-closed: a key outside the record's
// set or a broken field rule refuses the whole record. Commands exist only through their validating
// constructors, so an invalid command is never sent.
namespace varnel {

enum class CaseAccessPermission { reader, contributor, manager };
enum class CaseAccessPrincipalKind { lawFirmMember, companyEmployee };
enum class CaseAccessConflictStatus { pending, cleared, blocked };
enum class CaseAccessAssignmentStatus { active, revoked };

inline constexpr std::array<CaseAccessPermission, 3> allCaseAccessPermissions {
    CaseAccessPermission::reader, CaseAccessPermission::contributor, CaseAccessPermission::manager
};

std::string_view toWire(CaseAccessPermission permission);
std::string_view toWire(CaseAccessPrincipalKind kind);
std::string_view toWire(CaseAccessConflictStatus status);
std::string_view toWire(CaseAccessAssignmentStatus status);
// Exact, case-sensitive match of the wire value; anything else is nullopt.
std::optional<CaseAccessPermission> caseAccessPermissionFromWire(std::string_view text);
std::optional<CaseAccessPrincipalKind> caseAccessPrincipalKindFromWire(std::string_view text);
std::optional<CaseAccessConflictStatus> caseAccessConflictStatusFromWire(std::string_view text);
std::optional<CaseAccessAssignmentStatus> caseAccessAssignmentStatusFromWire(std::string_view text);

// A permission is identified by its wire value; the title is what pickers show ("只读", "协作", "管理").
inline std::string_view id(CaseAccessPermission permission) { return toWire(permission); }
std::string_view title(CaseAccessPermission permission);

class CaseAccessContractError : public VarnelError
{
public:
    enum class Kind { invalidIdentifier, invalidDigest, invalidVersion, invalidReason, invalidResponse };

    explicit CaseAccessContractError(Kind kind);
    Kind kind() const noexcept { return m_kind; }
    bool operator==(const CaseAccessContractError &other) const noexcept { return m_kind == other.m_kind; }

private:
    Kind m_kind;
};

// Record and command decoders throw CaseAccessContractError for an unknown key or a broken rule, and
// DecodingError for what a plain decoder refuses (missing key, wrong type, unknown vocabulary value).
struct CaseAccessWire
{
    CaseAccessWire() = delete;

    // Throws invalidResponse when the object has a key outside `allowed`; absent keys are not looked at here.
    // A value that is no object is a DecodingError.
    static void rejectUnknownKeys(const nlohmann::json &object, std::initializer_list<std::string_view> allowed);
    // Trimmed, not empty and at most 128 characters. The identifier itself is always kept untrimmed.
    static bool validID(std::string_view text);
    // Exactly 64 bytes of "0"-"9" and "a"-"f"; nothing is trimmed.
    static bool validDigest(std::string_view text);
};

// A firm member to whom access can be given. Only active law-firm members decode.
struct CaseAccessPrincipal
{
    std::string principalUserID;
    CaseAccessPrincipalKind principalKind = CaseAccessPrincipalKind::lawFirmMember;
    std::string principalRecordID;
    std::string displayName;
    std::string department;
    bool active = true;

    const std::string &id() const noexcept { return principalUserID; }

    static CaseAccessPrincipal fromJSON(const nlohmann::json &json);
    nlohmann::ordered_json toJSON() const;
    bool operator==(const CaseAccessPrincipal &) const = default;
};

// The principal read's answer: at most 200 principals with distinct user identifiers.
struct CaseAccessPrincipalList
{
    static constexpr std::size_t maximumItems = 200;

    std::vector<CaseAccessPrincipal> items;

    static CaseAccessPrincipalList fromJSON(const nlohmann::json &json);
    nlohmann::ordered_json toJSON() const;
    bool operator==(const CaseAccessPrincipalList &) const = default;
};

// One grant of access to one case. Timestamps and the expiry stay the texts the service sent.
struct CaseAccessAssignment
{
    std::string id;
    std::string caseID;
    std::string principalUserID;
    CaseAccessPrincipalKind principalKind = CaseAccessPrincipalKind::lawFirmMember;
    std::string principalRecordID;
    std::string departmentSnapshot;
    CaseAccessPermission permission = CaseAccessPermission::reader;
    CaseAccessConflictStatus conflictStatus = CaseAccessConflictStatus::pending;
    std::optional<std::string> conflictEvidenceSHA256;
    CaseAccessAssignmentStatus status = CaseAccessAssignmentStatus::active;
    std::int64_t version = 1;
    std::optional<std::string> expiresAt;
    std::optional<std::string> revokedAt;
    std::string createdAt;
    std::string updatedAt;

    static CaseAccessAssignment fromJSON(const nlohmann::json &json);
    nlohmann::ordered_json toJSON() const;
    bool operator==(const CaseAccessAssignment &) const = default;
};

// The assignment read's answer is a bare array; this layer sets no count limit.
std::vector<CaseAccessAssignment> decodeCaseAccessAssignments(const nlohmann::json &json);

// Body of a grant. Checks: identifier, then digest, then version.
class CaseAccessAssignmentCreateCommand
{
public:
    CaseAccessAssignmentCreateCommand(std::string principalUserID, CaseAccessPermission permission,
                                      std::string conflictEvidenceSHA256, std::optional<std::string> expiresAt,
                                      std::int64_t expectedCaseVersion);

    const std::string &principalUserID() const noexcept { return m_principalUserID; }
    CaseAccessPermission permission() const noexcept { return m_permission; }
    const std::string &conflictEvidenceSHA256() const noexcept { return m_conflictEvidenceSHA256; }
    const std::optional<std::string> &expiresAt() const noexcept { return m_expiresAt; }
    std::int64_t expectedCaseVersion() const noexcept { return m_expectedCaseVersion; }

    static CaseAccessAssignmentCreateCommand fromJSON(const nlohmann::json &json);
    nlohmann::ordered_json toJSON() const;
    bool operator==(const CaseAccessAssignmentCreateCommand &) const = default;

private:
    std::string m_principalUserID;
    CaseAccessPermission m_permission;
    std::string m_conflictEvidenceSHA256;
    std::optional<std::string> m_expiresAt;
    std::int64_t m_expectedCaseVersion;
};

// Body of a change. Checks: digest, then both versions.
class CaseAccessAssignmentUpdateCommand
{
public:
    CaseAccessAssignmentUpdateCommand(CaseAccessPermission permission, std::string conflictEvidenceSHA256,
                                      std::optional<std::string> expiresAt, std::int64_t expectedCaseVersion,
                                      std::int64_t expectedAssignmentVersion);

    CaseAccessPermission permission() const noexcept { return m_permission; }
    const std::string &conflictEvidenceSHA256() const noexcept { return m_conflictEvidenceSHA256; }
    const std::optional<std::string> &expiresAt() const noexcept { return m_expiresAt; }
    std::int64_t expectedCaseVersion() const noexcept { return m_expectedCaseVersion; }
    std::int64_t expectedAssignmentVersion() const noexcept { return m_expectedAssignmentVersion; }

    static CaseAccessAssignmentUpdateCommand fromJSON(const nlohmann::json &json);
    nlohmann::ordered_json toJSON() const;
    bool operator==(const CaseAccessAssignmentUpdateCommand &) const = default;

private:
    CaseAccessPermission m_permission;
    std::string m_conflictEvidenceSHA256;
    std::optional<std::string> m_expiresAt;
    std::int64_t m_expectedCaseVersion;
    std::int64_t m_expectedAssignmentVersion;
};

// Body of a revocation. The reason is kept, and sent, trimmed. Checks: reason, then both versions.
class CaseAccessAssignmentRevokeCommand
{
public:
    static constexpr std::size_t minimumReasonLength = 2;
    static constexpr std::size_t maximumReasonLength = 1000;

    CaseAccessAssignmentRevokeCommand(std::string_view reason, std::int64_t expectedCaseVersion,
                                      std::int64_t expectedAssignmentVersion);

    const std::string &reason() const noexcept { return m_reason; }
    std::int64_t expectedCaseVersion() const noexcept { return m_expectedCaseVersion; }
    std::int64_t expectedAssignmentVersion() const noexcept { return m_expectedAssignmentVersion; }

    static CaseAccessAssignmentRevokeCommand fromJSON(const nlohmann::json &json);
    nlohmann::ordered_json toJSON() const;
    bool operator==(const CaseAccessAssignmentRevokeCommand &) const = default;

private:
    std::string m_reason;
    std::int64_t m_expectedCaseVersion;
    std::int64_t m_expectedAssignmentVersion;
};

} // namespace varnel
