/*
 * Groups eight capability families, F08 to F15, each in its own namespace with the same layout:
 * constants, an input record and a blockers function. A caller fills the family's Input with an
 * edition, a status, claim flags and a history window, passes it to blockers in that namespace and
 * receives message strings. The input goes in by const reference and a fresh vector comes back, so
 * the result belongs to the caller. Separate edition enums and Input types make the compiler
 * reject one family's data handed to another's rules. Nothing at namespace level is mutable, so
 * families can be evaluated in any order.
 */
#pragma once

#include "GlobalLegal/RevisionMetadata.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Readiness rules of the capabilities F08 to F15, which the service has not opened to the firm: each family says
// what a firm-side action on one of its prepared resources must never do (keep raw material, claim an outcome
// that only the service, an authority or a professional can establish, read outside the history window). Every
// result begins with the missing-API blocker, so no list is empty. The flags, route and permission lists below
// document the capability; no rule reads them. Pure; no screen calls them.
namespace varnel {

// F08
enum class WorkforceEdition { basic, park };

namespace WorkforceProfessionalReadiness {

// One flag covers the professional API of this family, where the later ones split it into
// assignment, conflict, opinion writeback and release. Being constexpr, a changed value takes
// effect only in code that is rebuilt against this header.
inline constexpr bool professionalAPIAvailable = false;
inline constexpr bool baseEnterpriseRoutesCallable = false;
inline constexpr bool parkEnterpriseRoutesCallable = false;
// The length is part of the type: a fourth name without a new length does not compile, while a
// larger length without a new name would leave an empty view at the end.
inline constexpr std::array<std::string_view, 3> preparedResourceNames { "workforce_engagement", "immigration_case", "personnel_safety_plan" };
// "inventory_only" occurs in this family alone; the others accept just the last two values. An
// array padded with an empty view would turn an empty status into a member, so the length and the
// entries must change together.
inline constexpr std::array<std::string_view, 3> supportedStatuses { "inventory_only", "information_insufficient", "review_required" };
// The maximum depends on the edition: a window of 150 lies within the basic 200 but above the park
// 100, so the two must not be swapped. The type matches revisionLimit, so comparing them needs no
// conversion and a negative limit stays negative.
inline constexpr std::int64_t basicMaximumRevisionLimit = 200;
inline constexpr std::int64_t parkMaximumRevisionLimit = 100;

// The flags run opposite to ordinary approvals: true means that forbidden data is present or that
// an outcome is being claimed, so visaApproved = true is an objection and not progress. They
// default to false, and a caller must set each one that applies. Designated initialisers have to
// follow the declaration order, so moving a field can break callers.
struct Input
{
    // Defaults to basic, so a park caller has to set it explicitly; otherwise the input describes
    // the edition with the larger window.
    WorkforceEdition edition = WorkforceEdition::basic;
    // Starts empty, which is not among supportedStatuses, so a default-built Input does not carry
    // a supported status.
    std::string status;
    bool rawWorkerIdentityPresent = false;
    bool governmentSubmissionPerformed = false;
    bool immigrationAuthorizationObtained = false;
    bool visaApproved = false;
    bool employmentComplianceConfirmed = false;
    bool legalClearanceGranted = false;
    bool localCounselSigned = false;
    // Absent and zero are different inputs: nullopt means that no limit was given, while 0 is a
    // limit that was given. Test for presence before reading the value.
    std::optional<std::int64_t> revisionLimit;
    // Revision records carry a digest of the snapshot and have no field for its body, so true
    // describes content outside that record layout.
    bool revisionContainsSnapshotBody = false;
};

// The names Input and blockers recur in each family. An unqualified blockers(input) still finds
// the right function through argument-dependent lookup, because Input lives in the same namespace.
std::vector<std::string> blockers(const Input &input);

} // namespace WorkforceProfessionalReadiness

// F09
enum class TaxFinanceEdition { basic, park };

namespace TaxFinanceProfessionalReadiness {

// The four professional steps have separate flags, so one can be switched on without implying the
// others.
inline constexpr bool professionalAssignmentAPIAvailable = false;
inline constexpr bool professionalConflictAPIAvailable = false;
inline constexpr bool professionalOpinionWritebackAPIAvailable = false;
inline constexpr bool professionalReleaseAPIAvailable = false;
inline constexpr bool baseEnterpriseRoutesCallable = false;
inline constexpr bool parkEnterpriseRoutesCallable = false;
inline constexpr std::array<std::string_view, 4> preparedResourceNames { "tax_exposure", "tax_obligation", "transfer_pricing", "fund_flow" };
// Shorter than the F08 list: code shared between the two families cannot assume that
// "inventory_only" is acceptable here.
inline constexpr std::array<std::string_view, 2> supportedStatuses { "information_insufficient", "review_required" };
inline constexpr std::int64_t basicMaximumRevisionLimit = 200;
inline constexpr std::int64_t parkMaximumRevisionLimit = 100;

struct Input
{
    TaxFinanceEdition edition = TaxFinanceEdition::basic;
    std::string status;
    bool rawTaxOrBankIdentifierPresent = false;
    // Separate from the identifier flag above: material with an exact figure but no bank number
    // sets this one alone. It concerns what the data contains, whereas taxAmountCalculated
    // concerns a claimed result.
    bool exactAmountPresent = false;
    bool taxAmountCalculated = false;
    bool returnFiled = false;
    bool kycApproved = false;
    bool fxApprovalObtained = false;
    bool fundsTransferred = false;
    bool transferPricingProfessionallyConfirmed = false;
    bool legalClearanceGranted = false;
    // Signed, so zero and negative limits can be represented and reach the rules unchanged instead
    // of wrapping to large values.
    std::optional<std::int64_t> revisionLimit;
    bool revisionContainsSnapshotBody = false;
};

std::vector<std::string> blockers(const Input &input);

} // namespace TaxFinanceProfessionalReadiness

// F10
enum class IntellectualPropertyEdition { basic, park };

namespace IntellectualPropertyProfessionalReadiness {

inline constexpr bool professionalAssignmentAPIAvailable = false;
inline constexpr bool professionalConflictAPIAvailable = false;
inline constexpr bool professionalOpinionWritebackAPIAvailable = false;
inline constexpr bool professionalReleaseAPIAvailable = false;
inline constexpr bool baseEnterpriseRoutesCallable = false;
inline constexpr bool parkEnterpriseRoutesCallable = false;
inline constexpr std::array<std::string_view, 4> preparedResourceNames { "ip_asset", "ip_protection_action", "technology_license_review", "ip_enforcement_matter" };
inline constexpr std::array<std::string_view, 2> supportedStatuses { "information_insufficient", "review_required" };
inline constexpr std::int64_t basicMaximumRevisionLimit = 200;
inline constexpr std::int64_t parkMaximumRevisionLimit = 100;

struct Input
{
    IntellectualPropertyEdition edition = IntellectualPropertyEdition::basic;
    std::string status;
    bool rawProtectedMaterialPresent = false;
    // F08 and F09 have no counterpart to this flag; from this family on, each has one. It is
    // independent of the raw-material flag, so either or both may be true.
    bool unsafeSourcePresent = false;
    bool officialSearchPerformed = false;
    bool applicationSubmitted = false;
    // One bool stands for two alternatives, so the input cannot tell a claimed registration from a
    // claimed renewal. Splitting it would change what callers must fill in.
    bool registrationOrRenewalConfirmed = false;
    bool customsRecordalCompleted = false;
    bool licenseOrAssignmentEffective = false;
    bool takedownOrRemedyConfirmed = false;
    bool legalClearanceGranted = false;
    std::optional<std::int64_t> revisionLimit;
    bool revisionContainsSnapshotBody = false;
};

std::vector<std::string> blockers(const Input &input);

} // namespace IntellectualPropertyProfessionalReadiness

// F11
enum class ProductConsumerEdition { basic, park };

namespace ProductConsumerProfessionalReadiness {

inline constexpr bool professionalAssignmentAPIAvailable = false;
inline constexpr bool professionalConflictAPIAvailable = false;
inline constexpr bool professionalOpinionWritebackAPIAvailable = false;
inline constexpr bool professionalReleaseAPIAvailable = false;
inline constexpr bool baseEnterpriseRoutesCallable = false;
inline constexpr bool parkEnterpriseRoutesCallable = false;
inline constexpr std::array<std::string_view, 4> preparedResourceNames { "product_launch_review", "consumer_practice_review", "marketing_content_review", "product_incident_case" };
inline constexpr std::array<std::string_view, 2> supportedStatuses { "information_insufficient", "review_required" };
inline constexpr std::int64_t basicMaximumRevisionLimit = 200;
inline constexpr std::int64_t parkMaximumRevisionLimit = 100;

// Adding a claim takes a new bool here and a rule that reads it in blockers; the field alone
// changes no result. A row in a FlagMessage table can point only at bool members, so status and
// revisionLimit need checks of their own.
struct Input
{
    ProductConsumerEdition edition = ProductConsumerEdition::basic;
    std::string status;
    bool rawProductConsumerMaterialPresent = false;
    bool unsafeSourcePresent = false;
    bool productCertificationConfirmed = false;
    bool labelOrInstructionApproved = false;
    bool consumerTermsApproved = false;
    bool marketingClaimApproved = false;
    bool platformOrStoreAcceptanceConfirmed = false;
    // Set for either a recall or a refund; claiming both still gives a single true.
    bool recallOrRefundExecuted = false;
    bool regulatorNotificationSubmitted = false;
    bool legalClearanceGranted = false;
    std::optional<std::int64_t> revisionLimit;
    bool revisionContainsSnapshotBody = false;
};

std::vector<std::string> blockers(const Input &input);

} // namespace ProductConsumerProfessionalReadiness

// F12
enum class IntegrityCompetitionEdition { basic, park };

namespace IntegrityCompetitionProfessionalReadiness {

inline constexpr bool professionalAssignmentAPIAvailable = false;
inline constexpr bool professionalConflictAPIAvailable = false;
inline constexpr bool professionalOpinionWritebackAPIAvailable = false;
inline constexpr bool professionalReleaseAPIAvailable = false;
inline constexpr bool baseEnterpriseRoutesCallable = false;
inline constexpr bool parkEnterpriseRoutesCallable = false;
inline constexpr std::array<std::string_view, 4> preparedResourceNames { "third_party_risk_assessment", "gift_hospitality_request", "competition_contact_review", "internal_investigation_case" };
inline constexpr std::array<std::string_view, 2> supportedStatuses { "information_insufficient", "review_required" };
inline constexpr std::int64_t basicMaximumRevisionLimit = 200;
inline constexpr std::int64_t parkMaximumRevisionLimit = 100;

// Names ending in Cleared, Verified or Approved are claims made by the action, not evidence
// supplied to the rules. Setting sanctionsCleared to true therefore does not satisfy a
// requirement.
struct Input
{
    IntegrityCompetitionEdition edition = IntegrityCompetitionEdition::basic;
    std::string status;
    bool rawIntegrityMaterialPresent = false;
    bool unsafeSourcePresent = false;
    bool beneficialOwnerVerified = false;
    bool pepOrAdverseMediaCleared = false;
    bool sanctionsCleared = false;
    bool giftOrHospitalityApproved = false;
    bool paymentApproved = false;
    // Distinct from legalClearanceGranted below: the two can be true together or separately, and
    // neither implies the other in this type.
    bool competitionClearanceGranted = false;
    bool disciplinaryActionConfirmed = false;
    bool regulatoryReportSubmitted = false;
    bool legalClearanceGranted = false;
    std::optional<std::int64_t> revisionLimit;
    bool revisionContainsSnapshotBody = false;
};

std::vector<std::string> blockers(const Input &input);

} // namespace IntegrityCompetitionProfessionalReadiness

// F13
enum class ESGSupplyChainEdition { basic, park };

namespace ESGSupplyChainProfessionalReadiness {

inline constexpr bool professionalAssignmentAPIAvailable = false;
inline constexpr bool professionalConflictAPIAvailable = false;
inline constexpr bool professionalOpinionWritebackAPIAvailable = false;
inline constexpr bool professionalReleaseAPIAvailable = false;
inline constexpr bool baseEnterpriseRoutesCallable = false;
inline constexpr bool parkEnterpriseRoutesCallable = false;
inline constexpr std::array<std::string_view, 4> preparedResourceNames { "supplier_due_diligence_assessment", "environmental_compliance_review", "sustainability_disclosure_review", "supply_chain_remediation_plan" };
// The read and write lists share "compliance:view" and differ only in the second entry, view
// against execute. F14 and F15 follow the same pattern with their own prefix.
inline constexpr std::array<std::string_view, 2> parkReadPermissions { "compliance:view", "esg_supply_chain:view" };
inline constexpr std::array<std::string_view, 2> parkWritePermissions { "compliance:view", "esg_supply_chain:execute" };
inline constexpr std::array<std::string_view, 2> supportedStatuses { "information_insufficient", "review_required" };
inline constexpr std::int64_t basicMaximumRevisionLimit = 200;
inline constexpr std::int64_t parkMaximumRevisionLimit = 100;

// Forced labour, human rights and conflict minerals are three separate claims, so a caller
// asserting several sets several flags; no combined flag summarises them.
struct Input
{
    ESGSupplyChainEdition edition = ESGSupplyChainEdition::basic;
    std::string status;
    bool rawESGMaterialPresent = false;
    bool unsafeSourcePresent = false;
    bool forcedLaborCleared = false;
    bool humanRightsCleared = false;
    bool conflictMineralsCleared = false;
    bool responsibleSourcingConfirmed = false;
    bool environmentalPermitConfirmed = false;
    bool emissionsOrWasteComplianceConfirmed = false;
    bool sustainabilityDisclosureApproved = false;
    bool greenClaimApproved = false;
    bool remediationCompleted = false;
    bool importClearanceGranted = false;
    bool legalClearanceGranted = false;
    std::optional<std::int64_t> revisionLimit;
    bool revisionContainsSnapshotBody = false;
};

std::vector<std::string> blockers(const Input &input);

} // namespace ESGSupplyChainProfessionalReadiness

// F14
enum class InvestmentTransactionEdition { basic, park };

namespace InvestmentTransactionProfessionalReadiness {

inline constexpr bool professionalAssignmentAPIAvailable = false;
inline constexpr bool professionalConflictAPIAvailable = false;
inline constexpr bool professionalOpinionWritebackAPIAvailable = false;
inline constexpr bool professionalReleaseAPIAvailable = false;
inline constexpr bool baseEnterpriseRoutesCallable = false;
inline constexpr bool parkEnterpriseRoutesCallable = false;
inline constexpr std::array<std::string_view, 4> preparedResourceNames { "investment_transaction", "transaction_due_diligence_review", "investment_regulatory_approval_plan", "transaction_closing_plan" };
inline constexpr std::array<std::string_view, 2> parkReadPermissions { "compliance:view", "investment_transaction:view" };
inline constexpr std::array<std::string_view, 2> parkWritePermissions { "compliance:view", "investment_transaction:execute" };
inline constexpr std::array<std::string_view, 2> supportedStatuses { "information_insufficient", "review_required" };
inline constexpr std::int64_t basicMaximumRevisionLimit = 200;
inline constexpr std::int64_t parkMaximumRevisionLimit = 100;

// The stages are not tied together: closingCompleted can be true while signingCompleted is false.
// A caller sets each claim it makes instead of relying on a later stage to imply an earlier one.
struct Input
{
    InvestmentTransactionEdition edition = InvestmentTransactionEdition::basic;
    std::string status;
    bool rawTransactionMaterialPresent = false;
    bool unsafeSourcePresent = false;
    bool dataRoomComplete = false;
    bool dueDiligenceCompleted = false;
    bool investmentApprovalConfirmed = false;
    bool nationalSecurityClearanceConfirmed = false;
    bool mergerControlClearanceConfirmed = false;
    bool industryApprovalConfirmed = false;
    bool financingCommitted = false;
    bool fundsTransferCompleted = false;
    bool signingCompleted = false;
    bool closingCompleted = false;
    bool postClosingIntegrationCompleted = false;
    bool legalClearanceGranted = false;
    std::optional<std::int64_t> revisionLimit;
    bool revisionContainsSnapshotBody = false;
};

std::vector<std::string> blockers(const Input &input);

} // namespace InvestmentTransactionProfessionalReadiness

// F15
enum class DisputeCrisisExitEdition { basic, park };

namespace DisputeCrisisExitProfessionalReadiness {

inline constexpr bool professionalAssignmentAPIAvailable = false;
inline constexpr bool professionalConflictAPIAvailable = false;
inline constexpr bool professionalOpinionWritebackAPIAvailable = false;
inline constexpr bool professionalReleaseAPIAvailable = false;
inline constexpr bool baseEnterpriseRoutesCallable = false;
inline constexpr bool parkEnterpriseRoutesCallable = false;
inline constexpr std::array<std::string_view, 4> preparedResourceNames { "cross_border_dispute_case", "regulatory_crisis_incident", "enforcement_recovery_plan", "exit_wind_down_plan" };
inline constexpr std::array<std::string_view, 2> parkReadPermissions { "compliance:view", "dispute_crisis_exit:view" };
inline constexpr std::array<std::string_view, 2> parkWritePermissions { "compliance:view", "dispute_crisis_exit:execute" };
// A zero-length array is valid: iterating it does nothing, and readiness::contains returns false
// for any name. Calling front() on it would be undefined behaviour.
inline constexpr std::array<std::string_view, 0> callableResourceNames {};
inline constexpr std::array<std::string_view, 2> supportedStatuses { "information_insufficient", "review_required" };
inline constexpr std::int64_t basicMaximumRevisionLimit = 200;
inline constexpr std::int64_t parkMaximumRevisionLimit = 100;

// The largest input of the eight, with the same split as the others: two data flags, then outcome
// claims, then the history window. Keeping new claims among the bools preserves that layout.
struct Input
{
    DisputeCrisisExitEdition edition = DisputeCrisisExitEdition::basic;
    std::string status;
    bool rawDisputeMaterialPresent = false;
    bool unsafeSourcePresent = false;
    bool jurisdictionConfirmed = false;
    bool governingLawConfirmed = false;
    bool limitationPeriodConfirmed = false;
    bool filingOrServiceCompleted = false;
    bool interimReliefGranted = false;
    bool privilegeConfirmed = false;
    bool regulatoryNotificationSubmitted = false;
    bool judgmentOrAwardRecognized = false;
    bool enforcementOrRecoveryCompleted = false;
    bool settlementExecuted = false;
    bool windDownOrLiquidationCompleted = false;
    bool redundancyOrTerminationCompleted = false;
    // Independent of redundancyOrTerminationCompleted above, so a claim about a contract has to be
    // set here and not there.
    bool contractTerminationCompleted = false;
    bool dataDeletionCompleted = false;
    bool fundsRepatriated = false;
    bool legalClearanceGranted = false;
    std::optional<std::int64_t> revisionLimit;
    bool revisionContainsSnapshotBody = false;
};

std::vector<std::string> blockers(const Input &input);

} // namespace DisputeCrisisExitProfessionalReadiness

} // namespace varnel
