#pragma once

#include "Transport/StrictJSON.h"
#include "Transport/VarnelError.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <type_traits>
#include <vector>
#include <string>
#include <string_view>

// The data-leak-prevention exception as the service returns it, decoded fail-closed: exactly its 22 keys, every
// field rule, and the table of which decision fields each status may carry. The service owns the lifecycle;
// the client only files requests and decisions and refuses every answer that breaks these rules.
namespace varnel {

enum class DlpExceptionExitKey { officeDelivery, documentDownload, evidenceTextAccess, caseFileDownload };
enum class DlpExceptionStatus { pending, approved, rejected, revoked, expired, consumed };

inline constexpr std::array<DlpExceptionExitKey, 4> allDlpExceptionExitKeys {
    DlpExceptionExitKey::officeDelivery, DlpExceptionExitKey::documentDownload,
    DlpExceptionExitKey::evidenceTextAccess, DlpExceptionExitKey::caseFileDownload
};
inline constexpr std::array<DlpExceptionStatus, 6> allDlpExceptionStatuses {
    DlpExceptionStatus::pending, DlpExceptionStatus::approved, DlpExceptionStatus::rejected,
    DlpExceptionStatus::revoked, DlpExceptionStatus::expired,  DlpExceptionStatus::consumed
};

std::string_view toWire(DlpExceptionExitKey key);
std::string_view toWire(DlpExceptionStatus status);
// Exact, case-sensitive wire values; anything else is nullopt.
std::optional<DlpExceptionExitKey> dlpExceptionExitKeyFromWire(std::string_view text);
std::optional<DlpExceptionStatus> dlpExceptionStatusFromWire(std::string_view text);

class DlpExceptionClientError : public VarnelError
{
public:
    enum class Kind {
        invalidInput,
        invalidContract,
        makerCheckerRequired,
        unexpectedStatus,
        policyBindingMismatch,
        resourceBindingMismatch,
        revisionMismatch,
    };

    explicit DlpExceptionClientError(Kind kind);
    Kind kind() const noexcept { return m_kind; }
    bool operator==(const DlpExceptionClientError &other) const noexcept { return m_kind == other.m_kind; }

    static std::string text(Kind kind);

private:
    Kind m_kind;
};

// The value rules every DLP check shares. Lengths count user-perceived characters; "control" means a scalar
// below U+0020 or U+007F only (C1 controls, format characters and "%" pass).
namespace StrictDlpException {

bool containsControl(std::string_view value);
// 1 to `maximum` characters, no surrounding white space, no control, none of "/", "?", "#".
bool isIdentifier(std::string_view value, std::size_t maximum);
// `minimum` to `maximum` characters, no surrounding white space, no control (so no line break or tab inside).
bool isText(std::string_view value, std::size_t minimum, std::size_t maximum);
// The value unchanged when it is 1 to 8,192 characters without surrounding white space or control; else
// invalidInput.
const std::string &requireCredential(const std::string &value);
// The object's key set must equal `keys`; a DecodingError otherwise.
void requireExactKeys(const nlohmann::json &object, std::span<const std::string_view> keys);
// An internet date-time with a zone, with or without fractional seconds.
bool isTimestamp(std::string_view text);

} // namespace StrictDlpException

// The policy release under which a preflight was refused. Exists only valid: the constructor refuses an
// identifier that breaks the rule, a version outside 3 to 80 characters and any scope but "global" (nothing is
// trimmed).
class DlpExceptionPolicyBinding
{
public:
    DlpExceptionPolicyBinding(std::string releaseID, std::string releaseVersion, std::string scope);

    const std::string &releaseID() const noexcept { return m_releaseID; }
    const std::string &releaseVersion() const noexcept { return m_releaseVersion; }
    const std::string &scope() const noexcept { return m_scope; }
    bool operator==(const DlpExceptionPolicyBinding &) const = default;

private:
    friend struct DlpExceptionRequest;
    struct Checked {};
    DlpExceptionPolicyBinding(Checked, std::string releaseID, std::string releaseVersion, std::string scope);

    std::string m_releaseID;
    std::string m_releaseVersion;
    std::string m_scope;
};

// One exception as the service returns it; decoded only, never sent. Timestamps keep the service's text.
struct DlpExceptionRequest
{
    std::string id;
    std::string scopeUserID;
    DlpExceptionExitKey exitKey = DlpExceptionExitKey::officeDelivery;
    std::string preflightEventID;
    std::string policyReleaseID;
    std::string policyReleaseVersion;
    std::string policyScope;
    std::string requestedByActorID;
    DlpExceptionStatus status = DlpExceptionStatus::pending;
    std::int64_t revision = 1;
    std::optional<std::string> approvedByActorID;
    std::optional<std::string> rejectedByActorID;
    std::optional<std::string> revokedByActorID;
    std::optional<std::string> consumedByActorID;
    std::string expiresAt;
    std::string requestedAt;
    std::optional<std::string> approvedAt;
    std::optional<std::string> rejectedAt;
    std::optional<std::string> revokedAt;
    std::optional<std::string> expiredAt;
    std::optional<std::string> consumedAt;
    std::string updatedAt;

    // The 22 wire keys in declaration order.
    static constexpr std::array<std::string_view, 22> keys {
        "id",
        "scope_user_id",
        "exit_key",
        "preflight_event_id",
        "policy_release_id",
        "policy_release_version",
        "policy_scope",
        "requested_by_actor_id",
        "status",
        "revision",
        "approved_by_actor_id",
        "rejected_by_actor_id",
        "revoked_by_actor_id",
        "consumed_by_actor_id",
        "expires_at",
        "requested_at",
        "approved_at",
        "rejected_at",
        "revoked_at",
        "expired_at",
        "consumed_at",
        "updated_at",
    };

    // Strict decoding; any violation throws DecodingError("DLP 例外严格合同失败") and nothing is produced.
    static DlpExceptionRequest fromJSON(const nlohmann::json &json);
    // The wire form (all 22 keys, optionals as null); for fixtures and the substitute service.
    nlohmann::json toJSON() const;

    DlpExceptionPolicyBinding policyBinding() const;
    // Pending, and the actor is a valid identifier (untrimmed) other than the requester.
    bool canBeReviewed(std::string_view actorID) const;

    bool operator==(const DlpExceptionRequest &) const = default;
};

// Decodes a DLP value from a response body: a DlpExceptionClientError passes, every other failure is
// invalidContract. `Decode` maps parsed JSON to the value.
struct DlpExceptionContractDecoder
{
    DlpExceptionContractDecoder() = delete;

    template <typename Decode>
    static auto decode(std::string_view body, Decode decode) -> std::invoke_result_t<Decode, const nlohmann::json &>
    {
        try {
            return decode(strict::parse(body));
        } catch (const DlpExceptionClientError &) {
            throw;
        } catch (const std::exception &) {
            throw DlpExceptionClientError(DlpExceptionClientError::Kind::invalidContract);
        }
    }

    static DlpExceptionRequest decodeRequest(std::string_view body);
    // A JSON array of records and nothing else.
    static std::vector<DlpExceptionRequest> decodeList(std::string_view body);
};

// The array decoder the list call and the contract decoder share; DecodingError on anything but an array.
std::vector<DlpExceptionRequest> decodeDlpExceptionArray(const nlohmann::json &json);

} // namespace varnel
