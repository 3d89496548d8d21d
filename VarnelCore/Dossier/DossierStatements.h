/*
 * Defines what goes to the service as a statement draft and what comes back as a bundle of
 * statements and relations. The draft is a class with read-only access, since its constructor is
 * what guarantees its rules. The returned records are plain structs whose rules are checked in
 * their fromJSON functions, so one filled in by hand has passed no check. The two enumerations
 * gain their wire texts through DossierWireNames, which both directions share.
 */
#pragma once

#include "Dossier/DossierLocators.h"
#include "Dossier/DossierWire.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnel {

// A new value needs an entry in the table below as well, or toWire returns an empty text for it
// and fromWire cannot produce it.
enum class DossierKnowledgeState { asserted, denied, uncertain, hearsay, inferred };
template <>
struct DossierWireNames<DossierKnowledgeState>
{
    // The count must equal the number of entries. A spare slot would be value-initialised, with
    // the first enumerator and an empty text, and fromWire would then read an empty string as
    // asserted.
    static constexpr std::array<DossierWireName<DossierKnowledgeState>, 5> names { {
        { DossierKnowledgeState::asserted, "asserted" },
        { DossierKnowledgeState::denied, "denied" },
        { DossierKnowledgeState::uncertain, "uncertain" },
        { DossierKnowledgeState::hearsay, "hearsay" },
        { DossierKnowledgeState::inferred, "inferred" },
    } };
};

// Unknown is a wire value of its own; a text outside the table is refused by requireWire and does
// not fall back to it.
enum class DossierStatementPolarity { affirmed, negated, unknown };
template <>
struct DossierWireNames<DossierStatementPolarity>
{
    static constexpr std::array<DossierWireName<DossierStatementPolarity>, 3> names { {
        { DossierStatementPolarity::affirmed, "affirmed" },
        { DossierStatementPolarity::negated, "negated" },
        { DossierStatementPolarity::unknown, "unknown" },
    } };
};

// A statement the user drafts; it cannot exist in an invalid form.
class DossierStatementDraft
{
public:
    // Applies to the list after equivalent identifiers have been merged.
    static constexpr std::size_t maximumSourceLocators = 16;

    // Throws invalidInput at the first broken rule. The locator identifiers are kept unique and sorted.
    DossierStatementDraft(std::string subject, std::string action, std::optional<std::string> object,
                          std::optional<std::string> occurredAt, std::optional<std::string> place,
                          DossierKnowledgeState knowledgeState, DossierStatementPolarity polarity,
                          const std::vector<std::string> &sourceLocatorIDs);

    const std::string &subject() const noexcept { return m_subject; }
    const std::string &action() const noexcept { return m_action; }
    const std::optional<std::string> &object() const noexcept { return m_object; }
    const std::optional<std::string> &occurredAt() const noexcept { return m_occurredAt; }
    const std::optional<std::string> &place() const noexcept { return m_place; }
    DossierKnowledgeState knowledgeState() const noexcept { return m_knowledgeState; }
    DossierStatementPolarity polarity() const noexcept { return m_polarity; }
    const std::vector<std::string> &sourceLocatorIDs() const noexcept { return m_sourceLocatorIDs; }

    // The absent optionals are left out, never written as null.
    nlohmann::ordered_json toJSON() const;
    // Compares the stored, sorted identifiers, so two drafts given the same identifiers in a
    // different order are equal. The spelling kept for each identifier still counts.
    bool operator==(const DossierStatementDraft &) const = default;

private:
    std::string m_subject;
    std::string m_action;
    std::optional<std::string> m_object;
    std::optional<std::string> m_occurredAt;
    std::optional<std::string> m_place;
    DossierKnowledgeState m_knowledgeState;
    DossierStatementPolarity m_polarity;
    // Holds 1 to 16 identifiers, unique by canonical key and sorted by code point after NFC.
    std::vector<std::string> m_sourceLocatorIDs;
};

// One statement as the service recorded it, with its full, egress-safe locators.
struct DossierStatement
{
    // Starts with "stmt_" once read by fromJSON.
    std::string statementID;
    std::string subject;
    std::string action;
    std::optional<std::string> object;
    std::optional<std::string> occurredAt;
    std::optional<std::string> place;
    // Keeps the field from being indeterminate in a default-made record; fromJSON sets it from a
    // required member.
    DossierKnowledgeState knowledgeState = DossierKnowledgeState::asserted;
    DossierStatementPolarity polarity = DossierStatementPolarity::unknown;
    std::vector<std::string> sourceLocatorIDs;
    // Has the same length as sourceLocatorIDs after fromJSON.
    std::vector<DossierSourceLocator> sourceLocators;

    static DossierStatement fromJSON(const nlohmann::json &object);
    bool operator==(const DossierStatement &) const = default;
};

// A typed relation from one statement to another: "support", "conflict", "omission" or "chronology".
struct DossierStatementRelation
{
    std::string relationID;
    std::string relationType;
    std::string sourceStatementID;
    std::string targetStatementID;
    // Holds 1 to 32 entries after fromJSON.
    std::vector<DossierSourceLocator> basisLocators;
    std::vector<std::string> omissionFields;

    static DossierStatementRelation fromJSON(const nlohmann::json &object);
    bool operator==(const DossierStatementRelation &) const = default;
};

// The service's answer to the drafts: the statements, the relations it found and the digests binding them.
struct DossierStatementBundle
{
    // Must equal the received contract_version exactly; a change here makes answers of the former
    // version fail.
    static constexpr std::string_view currentContractVersion = "dossier-statement-bundle.v1";
    static constexpr std::size_t maximumStatements = 64;
    static constexpr std::size_t maximumRelations = 512;

    std::string contractVersion;
    std::string caseID;
    std::string scopeBindingSHA256;
    std::vector<DossierStatement> statements;
    std::vector<DossierStatementRelation> relations;
    bool relationsTruncated = false;
    // Never negative after fromJSON.
    std::int64_t omittedRelationCount = 0;
    std::string bundleSHA256;

    static DossierStatementBundle fromJSON(const nlohmann::json &object);
    bool operator==(const DossierStatementBundle &) const = default;
};

} // namespace varnel
