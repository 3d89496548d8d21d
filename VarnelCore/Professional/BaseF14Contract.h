#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

// The F14 investment-transaction due-diligence records. A cell or an opinion that claims due diligence complete,
// legal clearance granted, or (a cell) no professional review required is refused: the client never learns such
// an effect from this service.
namespace varnel {

enum class BaseF14DueDiligenceOutcome {
    evidenceSufficientCandidate,
    evidenceInsufficient,
    returnedForInformation,
    notApplicableSupportedCandidate,
};

inline constexpr std::array allBaseF14DueDiligenceOutcomes {
    BaseF14DueDiligenceOutcome::evidenceSufficientCandidate,
    BaseF14DueDiligenceOutcome::evidenceInsufficient,
    BaseF14DueDiligenceOutcome::returnedForInformation,
    BaseF14DueDiligenceOutcome::notApplicableSupportedCandidate,
};

std::string_view toWire(BaseF14DueDiligenceOutcome outcome);
std::optional<BaseF14DueDiligenceOutcome> baseF14OutcomeFromWire(std::string_view text);

struct BaseF14DueDiligenceCell
{
    std::string id;
    std::string enterpriseID;
    std::string projectID;
    std::string reviewID;
    std::string investmentTransactionID;
    std::string requirementCode;
    std::string requirementTitle;
    std::string requirementCategory;
    std::string assessmentStatus;
    std::string riskCandidate;
    std::string ownerRoleCode;
    std::optional<std::string> conclusionSnapshotSHA256;
    bool professionalReviewRequired = true;
    bool dueDiligenceCompleted = false;
    bool legalClearanceGranted = false;
    std::int64_t evidenceCount = 0;
    std::optional<BaseF14DueDiligenceOutcome> latestProfessionalOutcome;
    std::int64_t version = 0;
    std::string createdAt;
    std::string updatedAt;

    // Strict, the twenty keys exactly. Throws DecodingError.
    static BaseF14DueDiligenceCell fromJSON(const nlohmann::json &json);
    bool operator==(const BaseF14DueDiligenceCell &) const = default;
};

struct BaseF14DueDiligenceCellOpinion
{
    std::string id;
    std::string reviewID;
    std::string cellID;
    std::string assignmentID;
    std::int64_t assignmentVersion = 0;
    std::int64_t cellVersion = 0;
    std::string reviewerUserID;
    BaseF14DueDiligenceOutcome outcome = BaseF14DueDiligenceOutcome::evidenceInsufficient;
    std::string opinionSnapshotSHA256;
    std::string evidenceSnapshotSHA256;
    bool dueDiligenceCompleted = false;
    bool legalClearanceGranted = false;
    std::string createdAt;

    // Strict, the thirteen keys exactly. Throws DecodingError.
    static BaseF14DueDiligenceCellOpinion fromJSON(const nlohmann::json &json);
    bool operator==(const BaseF14DueDiligenceCellOpinion &) const = default;
};

// The reviewer's input for one cell; both digests are lower-case SHA-256 digests.
class BaseF14DueDiligenceCellSubmission
{
public:
    // Throws invalidDraft unless both digests (untrimmed) pass BaseF14Contract::isLowercaseSHA256.
    BaseF14DueDiligenceCellSubmission(BaseF14DueDiligenceOutcome outcome, std::string opinionSnapshotSHA256,
                                      std::string evidenceSnapshotSHA256);

    BaseF14DueDiligenceOutcome outcome() const noexcept { return m_outcome; }
    const std::string &opinionSnapshotSHA256() const noexcept { return m_opinionSnapshotSHA256; }
    const std::string &evidenceSnapshotSHA256() const noexcept { return m_evidenceSnapshotSHA256; }
    bool operator==(const BaseF14DueDiligenceCellSubmission &) const = default;

private:
    BaseF14DueDiligenceOutcome m_outcome;
    std::string m_opinionSnapshotSHA256;
    std::string m_evidenceSnapshotSHA256;
};

// The opinion write's body: six keys in this order, no identifier of anyone.
struct BaseF14OpinionRequest
{
    std::int64_t expectedAssignmentVersion = 0;
    std::int64_t expectedCellVersion = 0;
    std::string resourceInputSnapshotSHA256;
    BaseF14DueDiligenceOutcome outcome = BaseF14DueDiligenceOutcome::evidenceInsufficient;
    std::string opinionSnapshotSHA256;
    std::string evidenceSnapshotSHA256;

    std::string encoded() const;
};

namespace BaseF14Contract {

// Throws DecodingError("F14 响应包含缺失或未知字段") unless the object's keys are exactly these.
void requireExactKeys(const nlohmann::json &object, std::initializer_list<std::string_view> expected);
// Trimmed length 1 to maximum, no Cc or Cf character.
bool isMetadata(std::string_view text, std::size_t maximumLength);
// isMetadata, and the whole untrimmed text is a letter or digit followed by letters, digits and "._/-" (ASCII);
// a final line break fails too.
bool isCode(std::string_view text, std::size_t maximumLength);
// 64 hexadecimal digits (ASCII or fullwidth) equal to their own lower-case form.
bool isLowercaseSHA256(std::string_view text);
// 16 to 2048 characters without white space, line break, control or format character.
bool isOpaque(std::string_view text);

} // namespace BaseF14Contract

} // namespace varnel
