#pragma once

#include "Transport/VarnelError.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The privilege-custody review's records. Entries describe privilege candidates by metadata only; an entry or an
// opinion that claims privilege established or an external production completed is refused: only the service
// and the reviewer's professional judgement decide those, never this client.
namespace varnel {

class PrivilegeCustodyProfessionalError : public VarnelError
{
public:
    enum class Kind {
        invalidDraft,
        invalidServerResponse,
        assignmentUnavailable,
        stateDrift,
        missingStepUpChallenge,
        invalidTOTP,
        secondStepUpRejected,
    };

    explicit PrivilegeCustodyProfessionalError(Kind kind);
    Kind kind() const noexcept { return m_kind; }
    bool operator==(const PrivilegeCustodyProfessionalError &other) const noexcept { return m_kind == other.m_kind; }

private:
    Kind m_kind;
};

enum class PrivilegeCustodyConflictStatus { pending, cleared, blocked };

enum class PrivilegeCustodyProfessionalOutcome { claimSupported, claimNotSupported, needsInformation };
inline constexpr std::array allPrivilegeCustodyOutcomes {
    PrivilegeCustodyProfessionalOutcome::claimSupported,
    PrivilegeCustodyProfessionalOutcome::claimNotSupported,
    PrivilegeCustodyProfessionalOutcome::needsInformation,
};

enum class PrivilegeCustodyProfessionalTreatment {
    withholdRecommended,
    redactRecommended,
    produceRecommended,
    undetermined,
};
inline constexpr std::array allPrivilegeCustodyTreatments {
    PrivilegeCustodyProfessionalTreatment::withholdRecommended,
    PrivilegeCustodyProfessionalTreatment::redactRecommended,
    PrivilegeCustodyProfessionalTreatment::produceRecommended,
    PrivilegeCustodyProfessionalTreatment::undetermined,
};

std::string_view toWire(PrivilegeCustodyConflictStatus status);
std::string_view toWire(PrivilegeCustodyProfessionalOutcome outcome);
std::string_view toWire(PrivilegeCustodyProfessionalTreatment treatment);
std::optional<PrivilegeCustodyConflictStatus> privilegeCustodyConflictStatusFromWire(std::string_view text);
std::optional<PrivilegeCustodyProfessionalOutcome> privilegeCustodyOutcomeFromWire(std::string_view text);
std::optional<PrivilegeCustodyProfessionalTreatment> privilegeCustodyTreatmentFromWire(std::string_view text);

// Strict decoding, for each record: the exact key set (null counts as present) and every rule fail with
// invalidServerResponse; a wrong JSON type, a null or an unknown enumeration value throw DecodingError.
struct PrivilegeCustodyProfessionalAssignment
{
    std::string id;
    std::string matterID;
    std::string reviewerID;
    std::string status;
    PrivilegeCustodyConflictStatus conflictStatus = PrivilegeCustodyConflictStatus::pending;
    std::string assignedAt;

    bool canSubmitOpinion() const noexcept
    {
        return status == "active" && conflictStatus == PrivilegeCustodyConflictStatus::cleared;
    }

    static PrivilegeCustodyProfessionalAssignment fromJSON(const nlohmann::json &json);
    bool operator==(const PrivilegeCustodyProfessionalAssignment &) const = default;
};

struct PrivilegeCustodyProfessionalEntry
{
    std::string id;
    std::string matterID;
    std::string evidenceID;
    std::string sourceVersionID;
    std::string documentSHA256;
    std::string communicationDate;
    std::vector<std::string> authorLabels;
    std::vector<std::string> recipientLabels;
    std::string subjectSummary;
    std::string privilegeBasis;
    std::string requestedTreatment;
    std::string reviewStatus;
    bool legalPrivilegeEstablished = false;
    bool externalProductionCompleted = false;
    std::string createdAt;

    static PrivilegeCustodyProfessionalEntry fromJSON(const nlohmann::json &json);
    bool operator==(const PrivilegeCustodyProfessionalEntry &) const = default;
};

struct PrivilegeCustodyProfessionalOpinion
{
    std::string id;
    std::string matterID;
    std::string entryID;
    std::string assignmentID;
    std::string reviewerID;
    PrivilegeCustodyProfessionalOutcome outcome = PrivilegeCustodyProfessionalOutcome::needsInformation;
    PrivilegeCustodyProfessionalTreatment treatmentRecommendation = PrivilegeCustodyProfessionalTreatment::undetermined;
    std::string reasoningSHA256;
    std::string evidenceSHA256;
    bool legalPrivilegeEstablished = false;
    bool externalProductionCompleted = false;
    std::string createdAt;

    static PrivilegeCustodyProfessionalOpinion fromJSON(const nlohmann::json &json);
    bool operator==(const PrivilegeCustodyProfessionalOpinion &) const = default;
};

// The reviewer's opinion as sent: the whole body of the write. Only the validating constructor makes one.
class PrivilegeCustodyProfessionalOpinionDraft
{
public:
    // Throws invalidDraft unless both digests, exactly as given (untrimmed, case kept), are in digest form.
    PrivilegeCustodyProfessionalOpinionDraft(PrivilegeCustodyProfessionalOutcome outcome,
                                             PrivilegeCustodyProfessionalTreatment treatmentRecommendation,
                                             std::string reasoningSHA256, std::string evidenceSHA256);

    PrivilegeCustodyProfessionalOutcome outcome() const noexcept { return m_outcome; }
    PrivilegeCustodyProfessionalTreatment treatmentRecommendation() const noexcept { return m_treatment; }
    const std::string &reasoningSHA256() const noexcept { return m_reasoningSHA256; }
    const std::string &evidenceSHA256() const noexcept { return m_evidenceSHA256; }
    // Exactly "outcome", "treatment_recommendation", "reasoning_sha256", "evidence_sha256", in this order.
    std::string encoded() const;
    bool operator==(const PrivilegeCustodyProfessionalOpinionDraft &) const = default;

private:
    PrivilegeCustodyProfessionalOutcome m_outcome;
    PrivilegeCustodyProfessionalTreatment m_treatment;
    std::string m_reasoningSHA256;
    std::string m_evidenceSHA256;
};

namespace PrivilegeCustodyProfessionalContract {

inline constexpr std::string_view queuePath = "/company/global-legal/privilege-custody/professional/queue";
inline constexpr std::string_view candidateNotice =
    "仅为特权候选；不自主确立法律特权，不包含沟通正文。冲突状态只读。";
// The identifiers are percent-encoded ("/", "?", "#" and "%" included), never trimmed.
std::string entryPath(std::string_view assignmentID);
std::string opinionPath(std::string_view assignmentID, std::string_view entryID);

} // namespace PrivilegeCustodyProfessionalContract

// This feature's own value forms; other features keep other rules. Lengths are user-perceived characters; white
// space is the general set (tab included); a control character is of category Cc or Cf.
namespace PrivilegeCustodyStrict {

// Throws invalidServerResponse unless the object's key set is exactly `expected`.
void requireExactKeys(const nlohmann::json &object, std::initializer_list<std::string_view> expected);
// 1 to `maximum` labels; each trimmed label 1 to 100 characters without control character; trimmed labels distinct.
bool validLabels(const std::vector<std::string> &labels, std::size_t maximum);
// Trimmed, `minimum` to `maximum` characters without control character.
bool isSafeText(std::string_view text, std::size_t minimum, std::size_t maximum);
// RFC 3339 with a zone, with or without fraction.
bool isTimestamp(std::string_view text);
// 8-4-4-4-12 hexadecimal digits of either case.
bool isUUID(std::string_view text);
// 64 hexadecimal digits (ASCII or full-width) that lower-casing leaves unchanged.
bool isDigest(std::string_view text);
// A usable step-up challenge: 16 to 2048 characters without white space, line break or control character.
bool isChallenge(std::string_view text);

} // namespace PrivilegeCustodyStrict

} // namespace varnel
