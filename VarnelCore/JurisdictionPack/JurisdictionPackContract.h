#pragma once

#include "Transport/FirmProfessionalNativeSession.h"
#include "Transport/ValueForms.h"
#include "Transport/VarnelError.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The F21 jurisdiction-pack review's vocabulary: its one error, the records the service returns and their
// fail-closed decoding. A record carries exactly its keys and every value passes its rule, or nothing of it is kept.
namespace varnel {

class JurisdictionPackProfessionalError : public VarnelError
{
public:
    enum class Kind {
        invalidMetadata,
        untrustedFirmSession,
        insufficientPermission,
        serverActionUnavailable,
        unsafeServerResponse,
        missingStepUpChallenge,
        stateDrift,
        invalidTOTP,
        secondStepUpRejected,
    };

    explicit JurisdictionPackProfessionalError(Kind kind, std::string label = {});

    Kind kind() const noexcept { return m_kind; }
    // The rejected input's name; only invalidMetadata carries one.
    const std::string &label() const noexcept { return m_label; }
    bool operator==(const JurisdictionPackProfessionalError &other) const noexcept
    {
        return m_kind == other.m_kind && (m_kind != Kind::invalidMetadata || m_label == other.m_label);
    }

    static JurisdictionPackProfessionalError invalidMetadata(std::string label)
    {
        return JurisdictionPackProfessionalError(Kind::invalidMetadata, std::move(label));
    }

private:
    Kind m_kind;
    std::string m_label;
};

enum class JurisdictionPackFailureDisposition {
    clearSession,
    clearAuthorization,
    requireStepUp,
    refreshResource,
    clearContext,
};

struct JurisdictionPackFailurePolicy
{
    // The native policy's answer under F21's names; an F21 error is clearContext.
    static JurisdictionPackFailureDisposition disposition(std::exception_ptr error);
};

enum class JurisdictionPackProfessionalAction { conflictCheck, recordOpinion, withdrawOpinion };
enum class JurisdictionPackConflictDecision { cleared, blocked };
enum class JurisdictionPackOpinionDecision { approveWithConditions, returned };

std::string_view toWire(JurisdictionPackProfessionalAction action);
std::string_view toWire(JurisdictionPackConflictDecision decision);
std::string_view toWire(JurisdictionPackOpinionDecision decision);
std::optional<JurisdictionPackProfessionalAction> jurisdictionPackActionFromWire(std::string_view text);
std::optional<JurisdictionPackOpinionDecision> jurisdictionPackOpinionDecisionFromWire(std::string_view text);

// What the service says must hold for the one action it issued on an assignment.
struct JurisdictionPackActionPreconditions
{
    enum class Case { none, conflictCheck, recordOpinion, withdrawOpinion };

    Case kind = Case::none;
    // recordOpinion
    std::int64_t expectedProfileVersion = 0;
    std::int64_t expectedOfferingVersion = 0;
    std::string jurisdictionCode; // upper-cased
    // withdrawOpinion
    std::string activeOpinionID;
    std::int64_t expectedOpinionVersion = 0;

    std::optional<JurisdictionPackProfessionalAction> action() const;

    static JurisdictionPackActionPreconditions fromJSON(const nlohmann::json &json);
    bool operator==(const JurisdictionPackActionPreconditions &) const = default;
};

struct JurisdictionPackProfessionalAssignment
{
    std::string id;
    std::string resourceID;
    std::string packVersionSnapshot;
    std::string resourceInputSnapshotSHA256;
    std::string subjectSnapshotSHA256;
    std::string jurisdictionCode;
    std::string practiceArea;
    std::string coverageLevel;
    std::string status;
    std::string conflictStatus;
    std::string validUntil;
    std::int64_t version = 0;
    std::vector<JurisdictionPackProfessionalAction> availableActions;
    JurisdictionPackActionPreconditions actionPreconditions;

    // The fifteen keys exactly; valid_until must lie after `now`. Throws DecodingError.
    static JurisdictionPackProfessionalAssignment fromJSON(const nlohmann::json &json, Instant now);
    bool operator==(const JurisdictionPackProfessionalAssignment &) const = default;
};

struct JurisdictionPackProfessionalOpinion
{
    std::string id;
    std::string assignmentID;
    std::string resourceID;
    JurisdictionPackOpinionDecision decision = JurisdictionPackOpinionDecision::returned;
    std::string opinionSnapshotSHA256;
    std::optional<std::string> conditionsSnapshotSHA256;
    std::string qualificationSnapshotSHA256;
    std::string jurisdictionCode;
    std::string resourceInputSnapshotSHA256;
    std::string validUntil;
    std::string status;
    std::int64_t version = 0;
    std::string issuedAt;
    std::optional<std::string> withdrawnAt;

    // The seventeen keys exactly; a claimed government submission or legal clearance is refused. Throws
    // DecodingError.
    static JurisdictionPackProfessionalOpinion fromJSON(const nlohmann::json &json);
    bool operator==(const JurisdictionPackProfessionalOpinion &) const = default;
};

// A legal-source reference of a write; all three keys always sent.
struct JurisdictionPackSourceReference
{
    std::string sourceID;
    std::string ruleVersion;
    std::string sourceURL;

    nlohmann::ordered_json toJSON() const;
    bool operator==(const JurisdictionPackSourceReference &) const = default;
};

// F21's own screening: texts may hold tabs and other controls, never a line break, "@" or a credential word.
// Kept apart from the task box's predicates on purpose. Lengths are user-perceived characters.
struct StrictJurisdictionPackDecoding
{
    // Throws DecodingError("F21 响应包含缺失或未知字段") unless the object's keys are exactly these.
    static void requireExactKeys(const nlohmann::json &object, std::initializer_list<std::string_view> expected);
    static bool containsSensitiveText(std::string_view text);
    static bool isSafeMetadata(std::string_view text, std::size_t minimumLength, std::size_t maximumLength);
    // Shape only: 10 to 40 characters, a "T", and a zone ("Z", "+", or "-" after the date).
    static bool isSafeTimestamp(std::string_view text);
    static bool isFutureTimestamp(std::string_view text, Instant now);
    static bool isSafeHTTPSURL(std::string_view text);
    // 64 hexadecimal digits of either case, ASCII or full-width.
    static bool isDigest(std::string_view text);
    static std::string lowercased(std::string_view text);
    static std::string uppercased(std::string_view text);
};

} // namespace varnel
