#pragma once

#include "Professional/BaseProfessionalAssignment.h"
#include "Transport/ValueForms.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace varnel {

// Evidence a professional cites; built only through the checking constructor (digest stored lower-cased).
class ProfessionalEvidenceReference
{
public:
    // Throws invalidDraft: the digest must be 64 hexadecimal digits, the identifier a safe text of 1 to 160
    // characters, the URL a safe HTTPS URL.
    ProfessionalEvidenceReference(std::optional<std::string> evidenceID, std::string_view sha256,
                                  std::optional<std::string> sourceURL);

    const std::optional<std::string> &evidenceID() const noexcept { return m_evidenceID; }
    const std::string &sha256() const noexcept { return m_sha256; }
    const std::optional<std::string> &sourceURL() const noexcept { return m_sourceURL; }
    // Keys in order; an absent optional is left out.
    nlohmann::ordered_json toJSON() const;
    bool operator==(const ProfessionalEvidenceReference &) const = default;

private:
    std::optional<std::string> m_evidenceID;
    std::string m_sha256;
    std::optional<std::string> m_sourceURL;
};

// A rule or source a professional cites; stored as given.
class ProfessionalSourceReference
{
public:
    // Throws invalidDraft: identifier and rule version safe texts of 1 to 160 characters, the URL safe HTTPS.
    ProfessionalSourceReference(std::string sourceID, std::string ruleVersion, std::optional<std::string> sourceURL);

    const std::string &sourceID() const noexcept { return m_sourceID; }
    const std::string &ruleVersion() const noexcept { return m_ruleVersion; }
    const std::optional<std::string> &sourceURL() const noexcept { return m_sourceURL; }
    nlohmann::ordered_json toJSON() const;
    bool operator==(const ProfessionalSourceReference &) const = default;

private:
    std::string m_sourceID;
    std::string m_ruleVersion;
    std::optional<std::string> m_sourceURL;
};

enum class ProfessionalConflictDecision { cleared, blocked };
enum class ProfessionalContractDecision { approved, rejected };
enum class ProfessionalOpinionDecision { approveWithConditions, returned };

std::string_view toWire(ProfessionalConflictDecision decision);
std::string_view toWire(ProfessionalContractDecision decision);
std::string_view toWire(ProfessionalOpinionDecision decision);

// The drafts check nothing when made; the preparation of a write checks them.
struct ProfessionalConflictDraft
{
    ProfessionalConflictDecision decision = ProfessionalConflictDecision::cleared;
    std::string conflictReference;
    std::vector<ProfessionalEvidenceReference> evidenceReferences;
    std::vector<ProfessionalSourceReference> ruleReferences;
    bool operator==(const ProfessionalConflictDraft &) const = default;
};

struct ProfessionalContractReviewDraft
{
    ProfessionalContractDecision decision = ProfessionalContractDecision::approved;
    std::vector<ProfessionalEvidenceReference> evidenceReferences;
    std::string decisionReason;
    bool operator==(const ProfessionalContractReviewDraft &) const = default;
};

struct ProfessionalScreeningReleaseDraft
{
    std::vector<ProfessionalEvidenceReference> evidenceReferences;
    std::string listVersion;
    std::string decisionReason;
    bool operator==(const ProfessionalScreeningReleaseDraft &) const = default;
};

struct ProfessionalOpinionDraft
{
    ProfessionalOpinionDecision decision = ProfessionalOpinionDecision::approveWithConditions;
    std::string opinionSnapshotSHA256;
    std::optional<std::string> conditionsSnapshotSHA256;
    std::vector<ProfessionalSourceReference> sourceReferences;
    std::vector<ProfessionalEvidenceReference> evidenceReferences;
    std::string validUntil;
    bool operator==(const ProfessionalOpinionDraft &) const = default;
};

struct ProfessionalOpinionWithdrawDraft
{
    std::string withdrawalReasonSHA256;
    bool operator==(const ProfessionalOpinionWithdrawDraft &) const = default;
};

// The alternative held is the action performed, in the action order.
using BaseProfessionalActionDraft = std::variant<ProfessionalConflictDraft, ProfessionalContractReviewDraft,
                                                 ProfessionalScreeningReleaseDraft, ProfessionalOpinionDraft,
                                                 ProfessionalOpinionWithdrawDraft>;

BaseProfessionalAction actionOf(const BaseProfessionalActionDraft &draft);

// The draft's rules against the freshly read assignment (first failure: invalidDraft), then its request body in
// the wire's key order. The action itself must have been accepted first.
std::string encodeProfessionalActionBody(const BaseProfessionalAssignment &assignment,
                                         const BaseProfessionalActionDraft &draft, Instant now);

} // namespace varnel
