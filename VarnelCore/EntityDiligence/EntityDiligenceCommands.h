/*
 * Carries the bodies of write requests as values whose fields can't be set one by one after
 * construction. A caller hands raw arguments to a class's make, reads them back through const
 * accessors and obtains the request body from toJSON. Confirmation flags have no field; their
 * accessors return a constant true. The key functions at the end stand apart and work on plain
 * strings. By the documented layout, an operation with no usable characters gives
 * "entity-command-" plus 36 UUID characters, 51 in all, which fits the 16 to 80 that validate
 * accepts.
 */
#pragma once

#include "EntityDiligence/EntityDiligenceRecords.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnel {

// The seven write commands. Each exists only through its validating factory `make`, which refuses with the
// command's one message (invalidCommand); toJSON writes the fields in order, absent optionals left out.

class EntitySubjectCreate
{
public:
    // Strings come in by value, so callers can move them. The five in a row share one type, so two
    // swapped arguments still compile; when the order changes, every call site has to change with
    // it.
    static EntitySubjectCreate make(std::string entityType, std::string legalName, std::string jurisdictionCode,
                                    std::string registrationIdentifierSHA256, std::string registrationIdentifierMasked,
                                    std::vector<std::string> aliases, bool confirmManualRecordOnly);
    // The accessors that return references point into the command itself, so such a reference must
    // not outlive it or be kept from a temporary.
    const std::string &entityType() const { return m_entityType; }
    const std::string &legalName() const { return m_legalName; }
    const std::string &jurisdictionCode() const { return m_jurisdictionCode; }
    // Digest and masked form travel side by side, and no member exists for a plain identifier; the
    // reduction has to happen before make is called.
    const std::string &registrationIdentifierSHA256() const { return m_registrationIdentifierSHA256; }
    const std::string &registrationIdentifierMasked() const { return m_registrationIdentifierMasked; }
    const std::vector<std::string> &aliases() const { return m_aliases; }
    // Needs no field because the answer is constant, which is true to the input as long as make
    // refuses a false flag. If that check is ever relaxed, the flag has to be stored.
    bool confirmManualRecordOnly() const { return true; }
    // ordered_json keeps keys in insertion order, where the default nlohmann::json sorts them, so
    // the order of writes in the implementation shows in the output text.
    nlohmann::ordered_json toJSON() const;
    // Compares member by member, aliases in sequence: {"A","B"} and {"B","A"} give unequal
    // commands.
    bool operator==(const EntitySubjectCreate &) const = default;

private:
    // Private so that outside code can't obtain an instance with empty fields; make, being a
    // member, can still start from one and fill it in.
    EntitySubjectCreate() = default;
    std::string m_entityType, m_legalName, m_jurisdictionCode, m_registrationIdentifierSHA256,
        m_registrationIdentifierMasked;
    std::vector<std::string> m_aliases;
};

// Ties a purpose and legal basis to a list of categories and three points in time. The times are
// plain strings with no order among them in the type, so a rule such as start before expiry can be
// enforced only in make.
class EntityAuthorizationCreate
{
public:
    // The vector parts a run of three strings from a run of five. Inside a run the compiler can't
    // notice a swap, for instance of validFrom and expiresAt.
    static EntityAuthorizationCreate make(std::string lawfulPurpose, std::string legalBasisCode,
                                          std::string purposeDescription, std::vector<std::string> allowedCategories,
                                          std::string authorizationEvidenceSHA256, std::string dataSubjectNoticeState,
                                          std::string validFrom, std::string expiresAt, std::string retentionUntil,
                                          bool confirmScopeAndMinimization);
    const std::string &lawfulPurpose() const { return m_lawfulPurpose; }
    const std::string &legalBasisCode() const { return m_legalBasisCode; }
    const std::string &purposeDescription() const { return m_purposeDescription; }
    const std::vector<std::string> &allowedCategories() const { return m_allowedCategories; }
    const std::string &authorizationEvidenceSHA256() const { return m_authorizationEvidenceSHA256; }
    const std::string &dataSubjectNoticeState() const { return m_dataSubjectNoticeState; }
    const std::string &validFrom() const { return m_validFrom; }
    const std::string &expiresAt() const { return m_expiresAt; }
    const std::string &retentionUntil() const { return m_retentionUntil; }
    bool confirmScopeAndMinimization() const { return true; }
    nlohmann::ordered_json toJSON() const;
    bool operator==(const EntityAuthorizationCreate &) const = default;

private:
    EntityAuthorizationCreate() = default;
    std::string m_lawfulPurpose, m_legalBasisCode, m_purposeDescription;
    std::vector<std::string> m_allowedCategories;
    std::string m_authorizationEvidenceSHA256, m_dataSubjectNoticeState, m_validFrom, m_expiresAt, m_retentionUntil;
};

// Holds what the revocation says but not which authorization it is for; that has to be supplied
// outside this body.
class EntityAuthorizationRevoke
{
public:
    static EntityAuthorizationRevoke make(std::int64_t expectedVersion, std::string revocationReason,
                                          std::string revocationEvidenceSHA256,
                                          bool confirmNoExternalRevocationSideEffect);
    // Counterpart of the version decoded into EntityDiligenceAuthorization: a caller acting on a
    // record at version 3 passes 3.
    std::int64_t expectedVersion() const { return m_expectedVersion; }
    const std::string &revocationReason() const { return m_revocationReason; }
    const std::string &revocationEvidenceSHA256() const { return m_revocationEvidenceSHA256; }
    bool confirmNoExternalRevocationSideEffect() const { return true; }
    nlohmann::ordered_json toJSON() const;
    bool operator==(const EntityAuthorizationRevoke &) const = default;

private:
    EntityAuthorizationRevoke() = default;
    // Without the initialiser the defaulted constructor would leave this integer indeterminate;
    // the strings start empty by themselves.
    std::int64_t m_expectedVersion = 0;
    std::string m_revocationReason, m_revocationEvidenceSHA256;
};

class EntitySnapshotCreate
{
public:
    // Three digests stand next to each other and share one form, so a check of form can't reveal
    // that two were swapped; the order at the call site is what keeps them apart.
    static EntitySnapshotCreate make(std::string authorizationID, std::string category, std::string sourceType,
                                     std::string sourcePublisher, std::string sourceReferenceSHA256,
                                     std::string sourceReceiptSHA256, std::string payloadSHA256, std::string capturedAt,
                                     std::optional<std::string> effectiveAt, std::string expiresAt,
                                     std::string verificationState, std::string provenanceNote,
                                     bool confirmDocumentImportOnly);
    const std::string &authorizationID() const { return m_authorizationID; }
    const std::string &category() const { return m_category; }
    const std::string &sourceType() const { return m_sourceType; }
    const std::string &sourcePublisher() const { return m_sourcePublisher; }
    const std::string &sourceReferenceSHA256() const { return m_sourceReferenceSHA256; }
    const std::string &sourceReceiptSHA256() const { return m_sourceReceiptSHA256; }
    const std::string &payloadSHA256() const { return m_payloadSHA256; }
    const std::string &capturedAt() const { return m_capturedAt; }
    // nullopt and an empty string are different states: the first drops the key from the JSON, the
    // second is a value that is present.
    const std::optional<std::string> &effectiveAt() const { return m_effectiveAt; }
    const std::string &expiresAt() const { return m_expiresAt; }
    const std::string &verificationState() const { return m_verificationState; }
    const std::string &provenanceNote() const { return m_provenanceNote; }
    bool confirmDocumentImportOnly() const { return true; }
    nlohmann::ordered_json toJSON() const;
    bool operator==(const EntitySnapshotCreate &) const = default;

private:
    EntitySnapshotCreate() = default;
    std::string m_authorizationID, m_category, m_sourceType, m_sourcePublisher, m_sourceReferenceSHA256,
        m_sourceReceiptSHA256, m_payloadSHA256, m_capturedAt;
    std::optional<std::string> m_effectiveAt;
    std::string m_expiresAt, m_verificationState, m_provenanceNote;
};

// Links a party to a source snapshot under an authorization. The party has a required display name
// and two optional ways to be identified, by subject ID or by reference digest.
class EntityRelationshipCreate
{
public:
    static EntityRelationshipCreate make(std::string authorizationID, std::string sourceSnapshotID,
                                         std::optional<std::string> relatedSubjectID,
                                         std::optional<std::string> relatedPartyReferenceSHA256,
                                         std::string relatedPartyDisplayName, std::string relationshipType,
                                         std::optional<std::int64_t> ownershipBasisPoints,
                                         std::optional<std::string> validFrom, std::optional<std::string> validUntil,
                                         bool confirmNoInference);
    const std::string &authorizationID() const { return m_authorizationID; }
    const std::string &sourceSnapshotID() const { return m_sourceSnapshotID; }
    const std::optional<std::string> &relatedSubjectID() const { return m_relatedSubjectID; }
    const std::optional<std::string> &relatedPartyReferenceSHA256() const { return m_relatedPartyReferenceSHA256; }
    const std::string &relatedPartyDisplayName() const { return m_relatedPartyDisplayName; }
    const std::string &relationshipType() const { return m_relationshipType; }
    // Whole basis points avoid floating-point rounding: a share of 25.5 % is 2550. An absent value
    // means no figure was given, which is not the same as 0.
    const std::optional<std::int64_t> &ownershipBasisPoints() const { return m_ownershipBasisPoints; }
    const std::optional<std::string> &validFrom() const { return m_validFrom; }
    const std::optional<std::string> &validUntil() const { return m_validUntil; }
    bool confirmNoInference() const { return true; }
    nlohmann::ordered_json toJSON() const;
    // Two absent optionals compare equal, while an absent ownership figure and a figure of 0 do
    // not.
    bool operator==(const EntityRelationshipCreate &) const = default;

private:
    EntityRelationshipCreate() = default;
    std::string m_authorizationID, m_sourceSnapshotID;
    std::optional<std::string> m_relatedSubjectID, m_relatedPartyReferenceSHA256;
    std::string m_relatedPartyDisplayName, m_relationshipType;
    std::optional<std::int64_t> m_ownershipBasisPoints;
    std::optional<std::string> m_validFrom, m_validUntil;
};

// Refers to the disputed snapshot by ID and carries no replacement data; a replacement can be
// named later, through EntityCorrectionResolve.
class EntityCorrectionCreate
{
public:
    static EntityCorrectionCreate make(std::string sourceSnapshotID, std::string reasonCategory, std::string statement,
                                       std::string evidenceSHA256, bool confirmNoSilentOverwrite);
    const std::string &sourceSnapshotID() const { return m_sourceSnapshotID; }
    const std::string &reasonCategory() const { return m_reasonCategory; }
    const std::string &statement() const { return m_statement; }
    const std::string &evidenceSHA256() const { return m_evidenceSHA256; }
    bool confirmNoSilentOverwrite() const { return true; }
    nlohmann::ordered_json toJSON() const;
    bool operator==(const EntityCorrectionCreate &) const = default;

private:
    EntityCorrectionCreate() = default;
    std::string m_sourceSnapshotID, m_reasonCategory, m_statement, m_evidenceSHA256;
};

// Closes a correction with a decision, a note and evidence. As with the revocation, the correction
// being resolved is not among the fields.
class EntityCorrectionResolve
{
public:
    static EntityCorrectionResolve make(std::int64_t expectedVersion, std::string decision, std::string resolutionNote,
                                        std::string resolutionEvidenceSHA256,
                                        std::optional<std::string> replacementSnapshotID,
                                        bool confirmHistoricalSnapshotPreserved);
    std::int64_t expectedVersion() const { return m_expectedVersion; }
    const std::string &decision() const { return m_decision; }
    const std::string &resolutionNote() const { return m_resolutionNote; }
    const std::string &resolutionEvidenceSHA256() const { return m_resolutionEvidenceSHA256; }
    // Optional because a decision need not bring a new snapshot; callers must test it before
    // dereferencing.
    const std::optional<std::string> &replacementSnapshotID() const { return m_replacementSnapshotID; }
    bool confirmHistoricalSnapshotPreserved() const { return true; }
    nlohmann::ordered_json toJSON() const;
    bool operator==(const EntityCorrectionResolve &) const = default;

private:
    EntityCorrectionResolve() = default;
    // Zero is just a defined starting value until make sets the caller's number.
    std::int64_t m_expectedVersion = 0;
    std::string m_decision, m_resolutionNote, m_resolutionEvidenceSHA256;
    std::optional<std::string> m_replacementSnapshotID;
};

namespace EntityDiligenceIdempotencyKey {

// "entity-", the operation reduced to its letters, numerals and "._:-" (lower case; "command" when nothing is
// left), "-" and a fresh lower-case UUID, cut to 80 characters.
std::string make(std::string_view operation);
// 16 to 80 characters, a letter or numeral first, only letters, numerals and "._:-"; throws invalidIdempotencyKey.
void validate(std::string_view key);

} // namespace EntityDiligenceIdempotencyKey

} // namespace varnel
