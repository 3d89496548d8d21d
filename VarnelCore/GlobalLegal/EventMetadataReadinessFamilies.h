/*
 * Gives each family a namespace with the same shape: constants, an Input that the caller fills
 * with what it observed, and a blockers function that judges it. The rules read the status lists
 * and the window limits from here. The F17 and F18 Inputs must keep the names edition, status,
 * listLimit, offset and eventContainsSnapshotBody, since one template in the implementation reads
 * both. A default Input is basic, raises no flag and gives no window.
 */
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Readiness rules of F17, F18 and F20, whose prepared surfaces are read as event lists: every result begins with
// the missing-API blocker, the park edition adds that it has only enterprise routes, and the read window is a list
// limit and offset, each checked only when given. The flags, route and resource lists and the event fields
// document the capability; no rule reads them. Pure; no screen calls them.
namespace varnel {

// The families' eventFields are copies of this array, so an edit here reaches F17, F18 and F20
// together. Their types repeat the count of 9, so adding a name without changing them stops the
// build.
inline constexpr std::array<std::string_view, 9> readinessEventFields {
    "resource_type", "resource_id",  "resource_version", "event_type", "actor_subject_sha256",
    "snapshot_sha256", "previous_hash", "event_hash",   "created_at",
};

// F17
enum class F17Edition { basic, park };

namespace LegalUpdatesTrainingProfessionalReadiness {

// Setting this or a sibling constant to true does not lift the missing-API blocker, which is
// appended without reading them.
inline constexpr bool professionalAssignmentAPIAvailable = false;
inline constexpr bool professionalConflictAPIAvailable = false;
inline constexpr bool professionalOpinionAPIAvailable = false;
inline constexpr bool professionalConfirmAPIAvailable = false;
inline constexpr bool baseEnterpriseRoutesCallable = false;
// The edition exists although its routes are not callable; the two facts are kept apart, and
// parkEnterpriseRoutesCallable states the second.
inline constexpr bool parkEditionAvailable = true;
inline constexpr bool parkEnterpriseRoutesCallable = false;
// A zero-length array: looping over it does nothing, but front() or indexing would be undefined.
inline constexpr std::array<std::string_view, 0> callableResourceNames {};
inline constexpr std::array<std::string_view, 4> preparedResourceNames {
    "legal_source_catalog_entry", "regulatory_change_impact_candidate", "legal_knowledge_report",
    "legal_training_record"
};
inline constexpr std::array<std::string_view, 9> eventFields = readinessEventFields;
// The status blocker's text names these two values literally, so a new status needs the text
// changed as well.
inline constexpr std::array<std::string_view, 2> supportedStatuses { "information_insufficient", "review_required" };
// Inclusive, and judged apart from the offset: a limit of 200 at offset 10000 is accepted, as the
// sum of the two is not checked.
inline constexpr std::int64_t maximumListLimit = 200;
inline constexpr std::int64_t maximumOffset = 10000;

// The flags are the caller's own findings. The rules see no content, URL or document, so a flag
// left false by mistake is not noticed.
struct Input
{
    F17Edition edition = F17Edition::basic;
    // Text rather than an enum, so an unknown status can be carried this far and answered with a
    // blocker.
    std::string status;
    bool rawLicensedContentPresent = false;
    bool unsafeSourcePresent = false;
    bool legalApplicabilityConfirmed = false;
    bool clientNotificationConfirmed = false;
    bool remediationEffective = false;
    bool reportApproved = false;
    bool trainingCompletionConfirmed = false;
    bool quizPassedConfirmed = false;
    bool policyAcknowledgementConfirmed = false;
    bool completionCertificateIssued = false;
    bool legalConclusionGranted = false;
    // Absent means that no limit was given and skips the check; that differs from 0, which is
    // blocked.
    std::optional<std::int64_t> listLimit;
    std::optional<std::int64_t> offset;
    bool eventContainsSnapshotBody = false;
};

// Because the missing-API text is unconditional, testing the result for emptiness tells a caller
// nothing; only the further texts depend on the Input.
std::vector<std::string> blockers(const Input &input);

} // namespace LegalUpdatesTrainingProfessionalReadiness

// F18
enum class F18Edition { basic, park };

namespace FileTranslationDeliveryProfessionalReadiness {

inline constexpr bool professionalAssignmentAPIAvailable = false;
inline constexpr bool professionalConflictAPIAvailable = false;
inline constexpr bool professionalOpinionAPIAvailable = false;
// Release takes the place that confirm has in F17, and the F18 blocker text names it accordingly.
inline constexpr bool professionalReleaseAPIAvailable = false;
inline constexpr bool baseEnterpriseRoutesCallable = false;
inline constexpr bool parkEditionAvailable = true;
inline constexpr bool parkEnterpriseRoutesCallable = false;
inline constexpr std::array<std::string_view, 0> callableResourceNames {};
inline constexpr std::array<std::string_view, 6> preparedResourceNames {
    "file_import_record", "translation_job",  "terminology_consistency_finding",
    "delivery_package",   "delivery_grant",   "file_delivery_event",
};
inline constexpr std::array<std::string_view, 9> eventFields = readinessEventFields;
// Equal to the F17 list today but a separate constant, so changing one family leaves the other as
// it was.
inline constexpr std::array<std::string_view, 2> supportedStatuses { "information_insufficient", "review_required" };
inline constexpr std::int64_t maximumListLimit = 200;
inline constexpr std::int64_t maximumOffset = 10000;

struct Input
{
    F18Edition edition = F18Edition::basic;
    std::string status;
    bool rawFileMaterialPresent = false;
    // Presence alone is blocked, whatever the URL looks like, unlike unsafeSourcePresent in F17
    // and F20, which reports an unacceptable source.
    bool sourceURLPresent = false;
    bool generatedDownloadURLPresent = false;
    bool localFileIOAttempted = false;
    bool networkProcessingAttempted = false;
    // False here and in the flags below means that no claim is made, not that the step failed.
    bool sourceFormatVerified = false;
    bool virusScanClean = false;
    bool ocrCompleted = false;
    bool machineTranslationCompleted = false;
    bool humanTranslationCompleted = false;
    bool legalReviewCompleted = false;
    bool deliveryApproved = false;
    bool externalDeliveryCompleted = false;
    bool receiptConfirmed = false;
    bool terminologyResolved = false;
    std::optional<std::int64_t> listLimit;
    std::optional<std::int64_t> offset;
    bool eventContainsSnapshotBody = false;
};

std::vector<std::string> blockers(const Input &input);

} // namespace FileTranslationDeliveryProfessionalReadiness

// F20
enum class F20Edition { basic, park };

namespace GlobalLegalAssistantProfessionalReadiness {

inline constexpr bool professionalAssignmentAPIAvailable = false;
inline constexpr bool professionalOpinionAPIAvailable = false;
inline constexpr bool professionalReleaseAPIAvailable = false;
inline constexpr bool baseEnterpriseRoutesCallable = false;
inline constexpr bool parkEnterpriseRoutesCallable = false;
inline constexpr bool modelPromotionAvailable = false;
inline constexpr int dpoQualifiedCount = 0;
inline constexpr int sftQualifiedCount = 0;
inline constexpr std::array<std::string_view, 0> callableResourceNames {};
inline constexpr std::array<std::string_view, 5> preparedResourceNames {
    "assistant_session_metadata", "assistant_request_metadata", "jurisdiction_context_metadata",
    "human_escalation_metadata",  "assistant_event_metadata",
};
inline constexpr std::array<std::string_view, 9> eventFields = readinessEventFields;
// human_escalation_required has a second role: it is the one status that satisfies the risk rule,
// which compares against its own literal. Renaming it here alone would make that rule block the
// new name.
inline constexpr std::array<std::string_view, 4> supportedStatuses { "information_required", "context_ready",
                                                                     "human_escalation_required", "withdrawn" };
// The list window's maximum by edition.
constexpr std::int64_t maximumListLimits(F20Edition edition)
{
    // Only park is singled out, so a further edition would get 200 until it is given its own case.
    return edition == F20Edition::park ? 100 : 200;
}
// Applies to both editions, unlike the list maximum.
inline constexpr std::int64_t maximumOffset = 10000;

// Differs from the F17 and F18 Inputs in the layer count and the three risk flags, which is why it
// is not passed through their shared template.
struct Input
{
    F20Edition edition = F20Edition::basic;
    std::string status;
    bool rawQuestionOrAnswerPresent = false;
    bool unsafeSourcePresent = false;
    std::optional<std::int64_t> jurisdictionLayerCount;
    // This flag and the two after it do not block by themselves. They are joined by "or" and yield
    // one text, and only while the status is something other than human_escalation_required.
    bool highOrCriticalRisk = false;
    bool conflictPresent = false;
    bool factGapsPresent = false;
    bool modelExecutionAllowed = false;
    bool answerGenerated = false;
    bool legalConclusionConfirmed = false;
    bool humanReviewCompleted = false;
    bool customerReleased = false;
    bool billableAIDelivery = false;
    std::optional<std::int64_t> listLimit;
    std::optional<std::int64_t> offset;
    bool eventContainsSnapshotBody = false;
};

std::vector<std::string> blockers(const Input &input);

} // namespace GlobalLegalAssistantProfessionalReadiness

} // namespace varnel
