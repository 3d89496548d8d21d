#pragma once

#include "GlobalLegal/GlobalLegalReferences.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QRegularExpression;
class QString;

// Readiness rules of F07 (data privacy and AI governance). Unlike the other families it has no edition, takes the
// API's availability and the rule pack's publication as inputs (so its list can be empty), checks the rule pack,
// sources and evidence an action relies on, and scans every free text the action would store for raw personal
// data, account values and credentials. Pure; no screen calls it.
namespace varnel {

// Same layout and wire form as the rule reference.
using DataAIGovernanceSourceReference = GlobalLegalRuleReference;

// One revision in the append-only history of an F07 resource; reads its declared keys only, writes in field
// order without an absent reason.
struct ComplianceRevisionMetadata
{
    std::int64_t version = 0;
    std::vector<std::string> changeTypes;
    std::optional<std::string> reason;
    std::string snapshotSHA256;
    std::string createdAt;

    static ComplianceRevisionMetadata fromJSON(const nlohmann::json &object);
    nlohmann::ordered_json toJSON() const;
    bool operator==(const ComplianceRevisionMetadata &) const = default;
};

namespace DataAIGovernanceProfessionalReadiness {

inline constexpr std::array<std::string_view, 4> preparedResourceNames { "data-assets", "data-transfers", "data-flows",
                                                                         "ai-systems" };
inline constexpr std::array<std::string_view, 2> supportedStatuses { "information_insufficient", "review_required" };
inline constexpr std::int64_t maximumRevisionLimit = 200;

struct Input
{
    bool professionalAPIAvailable = false;
    bool jurisdictionPackPublished = false;
    std::string status;
    std::optional<std::string> rulePackID;
    std::optional<std::string> ruleVersion;
    std::vector<DataAIGovernanceSourceReference> sourceReferences;
    std::vector<GlobalLegalEvidenceReference> evidenceReferences;
    std::vector<std::string> textValues;
    bool governmentSubmissionPerformed = false;
    bool legalClearanceGranted = false;
    bool aiComplianceConfirmed = false;
    std::int64_t revisionLimit = 0;
    bool revisionContainsSnapshotBody = false;
};

std::vector<std::string> blockers(const Input &input);

namespace detail {
// One search over the whole text. An engine failure (a match or stack limit) counts as a hit: fail closed.
bool findsOrFails(const QRegularExpression &expression, const QString &text);
} // namespace detail

} // namespace DataAIGovernanceProfessionalReadiness

} // namespace varnel
