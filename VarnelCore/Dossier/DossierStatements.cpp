/*
 * Checks statements in both directions: drafts on their way to the service and bundles on their
 * way back. A draft is validated in its constructor and written by toJSON. A bundle is read from
 * the outside in, its fromJSON calling those of its statements and relations, which in turn read
 * their locators. Each reader first fixes the exact set of keys, then reads the members, then
 * checks the rules between them, and a single failure anywhere rejects the whole bundle. Bad
 * drafts throw invalidInput, while bad answers throw the contract failure.
 */
#include "Dossier/DossierStatements.h"

#include "Dossier/DossierRules.h"
#include "Dossier/StrictDossier.h"
#include "Transport/UnicodeText.h"

#include <algorithm>

namespace varnel {

using namespace dossier;

namespace {

// Matched exactly and kept as text in the relation, so a new type from the service is refused
// until it is added here.
constexpr std::array<std::string_view, 4> relationTypes { "support", "conflict", "omission", "chronology" };
constexpr std::size_t maximumBasisLocators = 32;

bool allEgressSafe(const std::vector<DossierSourceLocator> &locators)
{
    // True for an empty list, so callers that need at least one locator check that separately.
    return std::all_of(locators.begin(), locators.end(),
                       [](const DossierSourceLocator &locator) { return locator.isEgressSafe(); });
}

bool optionalIsText(const std::optional<std::string> &value, std::size_t maximum)
{
    // An absent value passes; a present one must meet the same text rule as a required member.
    return !value || StrictDossier::isText(*value, maximum);
}

} // namespace

DossierStatementDraft::DossierStatementDraft(std::string subject, std::string action,
                                             std::optional<std::string> object, std::optional<std::string> occurredAt,
                                             std::optional<std::string> place, DossierKnowledgeState knowledgeState,
                                             DossierStatementPolarity polarity,
                                             const std::vector<std::string> &sourceLocatorIDs)
    : m_subject(std::move(subject)), m_action(std::move(action)), m_object(std::move(object)),
      m_occurredAt(std::move(occurredAt)), m_place(std::move(place)), m_knowledgeState(knowledgeState),
      m_polarity(polarity), m_sourceLocatorIDs(uniqueSortedIdentifiers(sourceLocatorIDs))
{
    // The checks read the members, not the parameters, which have been moved from by now.
    requireInput(StrictDossier::isText(m_subject, 500));
    requireInput(StrictDossier::isText(m_action, 500));
    requireInput(optionalIsText(m_object, 1000));
    requireInput(optionalIsText(m_place, 500));
    // Counted after duplicates are removed: 17 identifiers of which two are equivalent become 16
    // and pass.
    requireInput(!m_sourceLocatorIDs.empty() && m_sourceLocatorIDs.size() <= maximumSourceLocators);
    requireInput(std::all_of(m_sourceLocatorIDs.begin(), m_sourceLocatorIDs.end(), StrictDossier::isIdentifier));
}

nlohmann::ordered_json DossierStatementDraft::toJSON() const
{
    // The ordered type writes members in the order they are added here; the plain json type would
    // sort them by key.
    nlohmann::ordered_json body;
    body["subject"] = m_subject;
    body["action"] = m_action;
    if (m_object)
        body["object"] = *m_object;
    if (m_occurredAt)
        body["occurred_at"] = *m_occurredAt;
    if (m_place)
        body["place"] = *m_place;
    body["knowledge_state"] = toWire(m_knowledgeState);
    body["polarity"] = toWire(m_polarity);
    body["source_locator_ids"] = m_sourceLocatorIDs;
    return body;
}

DossierStatement DossierStatement::fromJSON(const nlohmann::json &object)
{
    // The optional members are listed too, because a key outside this list would be refused.
    StrictDossier::requireExactKeys(object,
                                    { "statement_id", "subject", "action", "object", "occurred_at", "place",
                                      "knowledge_state", "polarity", "source_locator_ids", "source_locators" });
    // Braced initialisers run from left to right and must follow the field order of the struct.
    // The first bad member in this order is the one that throws.
    DossierStatement statement {
        strict::requireString(object, "statement_id"),
        strict::requireString(object, "subject"),
        strict::requireString(object, "action"),
        strict::optionalString(object, "object"),
        strict::optionalString(object, "occurred_at"),
        strict::optionalString(object, "place"),
        requireWire<DossierKnowledgeState>(object, "knowledge_state"),
        requireWire<DossierStatementPolarity>(object, "polarity"),
        strict::requireStringArray(object, "source_locator_ids"),
        requireRecords<DossierSourceLocator>(object, "source_locators"),
    };
    requireContract(unicode::hasCharacterPrefix(statement.statementID, "stmt_"));
    // As many locators as identifiers, and at least one: two identifiers with one locator fail.
    requireContract(!statement.sourceLocatorIDs.empty()
                    && statement.sourceLocatorIDs.size() == statement.sourceLocators.size());
    requireContract(allEgressSafe(statement.sourceLocators));
    return statement;
}

DossierStatementRelation DossierStatementRelation::fromJSON(const nlohmann::json &object)
{
    StrictDossier::requireExactKeys(object,
                                    { "relation_id", "relation_type", "source_statement_id", "target_statement_id",
                                      "basis_locators", "omission_fields" });
    // The cap of 32 basis locators is checked before any of them is decoded.
    DossierStatementRelation relation {
        strict::requireString(object, "relation_id"),
        strict::requireString(object, "relation_type"),
        strict::requireString(object, "source_statement_id"),
        strict::requireString(object, "target_statement_id"),
        requireRecords<DossierSourceLocator>(object, "basis_locators", maximumBasisLocators),
        strict::requireStringArray(object, "omission_fields"),
    };
    requireContract(unicode::hasCharacterPrefix(relation.relationID, "rel_"));
    requireContract(std::find(relationTypes.begin(), relationTypes.end(), relation.relationType)
                    != relationTypes.end());
    // Together with the cap above this leaves 1 to 32 basis locators. The test is needed because
    // allEgressSafe accepts an empty list.
    requireContract(!relation.basisLocators.empty());
    requireContract(allEgressSafe(relation.basisLocators));
    return relation;
}

DossierStatementBundle DossierStatementBundle::fromJSON(const nlohmann::json &object)
{
    StrictDossier::requireExactKeys(object,
                                    { "contract_version", "case_id", "scope_binding_sha256", "statements",
                                      "relations", "relations_truncated", "omitted_relation_count",
                                      "bundle_sha256" });
    // The 64 statements and 512 relations are upper limits checked on the raw arrays, so an
    // oversized answer fails before its records are built.
    DossierStatementBundle bundle {
        strict::requireString(object, "contract_version"),
        strict::requireString(object, "case_id"),
        strict::requireString(object, "scope_binding_sha256"),
        requireRecords<DossierStatement>(object, "statements", maximumStatements),
        requireRecords<DossierStatementRelation>(object, "relations", maximumRelations),
        strict::requireBool(object, "relations_truncated"),
        strict::requireWholeNumber(object, "omitted_relation_count"),
        strict::requireString(object, "bundle_sha256"),
    };
    // Compared as a whole string, so another version of the contract is refused even when its keys
    // happen to match.
    requireContract(bundle.contractVersion == currentContractVersion);
    requireContract(StrictDossier::isIdentifier(bundle.caseID));
    requireContract(StrictDossier::isDigest(bundle.scopeBindingSHA256));
    // At least one statement is required, while the list of relations may be empty.
    requireContract(!bundle.statements.empty());
    // Zero is valid. The number is signed, so a negative count has to be ruled out here.
    requireContract(bundle.omittedRelationCount >= 0);
    requireContract(StrictDossier::isDigest(bundle.bundleSHA256));
    return bundle;
}

} // namespace varnel
