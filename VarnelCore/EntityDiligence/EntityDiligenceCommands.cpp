/*
 * Builds the commands for recording entity diligence data and the idempotency keys that go with
 * them. Each make tests its arguments, throws a contract error on the first failed rule, and only
 * then moves the values into a new command; toJSON writes that command's body without testing
 * again. Confirmations are demanded by make and not stored, so toJSON writes them as a literal
 * true. The key functions are separate: one generates a key from an operation name, the other
 * checks a key of whatever origin. No state is shared between calls.
 */
#include "EntityDiligence/EntityDiligenceCommands.h"

#include "Transport/UnicodeText.h"
#include "Transport/ValueForms.h"

#include <QString>

#include <algorithm>

namespace varnel {

using nlohmann::ordered_json;

namespace {

// One message per command, used by all of its rules, so the text tells the user what the command
// needs as a whole and not which rule failed.
constexpr std::string_view subjectMessage = "请完整填写主体并确认仅作人工登记。";
constexpr std::string_view authorizationMessage = "请补齐授权依据、期限和最小化确认。";
constexpr std::string_view revokeMessage = "撤销授权需要当前版本、原因、证据摘要与无外部副作用确认。";
constexpr std::string_view snapshotMessage = "来源快照必须绑定有效授权、受控文档摘要和溯源说明。";
constexpr std::string_view relationshipMessage =
    "关系必须绑定授权、来源快照和唯一的关联主体标识，且不得由系统推断。";
constexpr std::string_view correctionMessage = "更正申请必须绑定来源、说明、证据摘要并确认不静默覆盖。";
constexpr std::string_view resolveMessage = "更正复核需要当前版本、决定、证据摘要与历史保留确认。";

// Both arguments are evaluated before the call, so a condition that reads an optional must guard
// itself with && or ||. The message is copied into a string only on failure.
void require(bool condition, std::string_view message)
{
    if (!condition)
        throw EntityDiligenceContractError::invalidCommand(std::string(message));
}

// All length limits in these commands count user-perceived characters: a letter followed by a
// combining accent counts as 1, not as 2 code points or 3 bytes.
std::size_t length(std::string_view text)
{
    return unicode::graphemeCount(text);
}

// Looks at one text by itself; the make methods do not compare the timestamps with each other.
bool isTimestamp(std::string_view text)
{
    return EntityDiligenceContract::isISO8601(text);
}

// A user-perceived character is judged by its first scalar, as the platform's character properties are.
bool isLetterOrNumeral(const std::u32string &cluster)
{
    // The emptiness test must stay first, since front() on an empty cluster is undefined. An "e"
    // followed by a combining accent passes because its first scalar is a letter.
    return !cluster.empty() && (unicode::isLetter(cluster.front()) || unicode::isNumeric(cluster.front()));
}

bool isKeyCharacter(const std::u32string &cluster)
{
    if (isLetterOrNumeral(cluster))
        return true;
    // A mark must stand alone. A "-" with a combining accent is a cluster of two scalars and is
    // refused, whereas a letter may carry accents.
    return cluster.size() == 1 && std::u32string_view(U"._:-").find(cluster.front()) != std::u32string_view::npos;
}

// Takes 2 to 32 characters, an uppercase letter first, then uppercase letters, numbers or "-".
// "CN" and "US-CA" pass; "cn", "C" and "1A" fail. The code is not corrected to upper case, just
// refused.
bool isJurisdictionCode(std::string_view code)
{
    const auto clusters = unicode::graphemeClusters(code);
    // The length tests come first so that front() is never called on an empty list.
    if (clusters.size() < 2 || clusters.size() > 32 || !unicode::isUppercaseLetter(clusters.front().front()))
        return false;
    return std::all_of(clusters.begin(), clusters.end(), [](const std::u32string &cluster) {
        // Letters and numbers are judged by their first scalar, but the hyphen is compared as a
        // whole cluster and so cannot carry a combining mark.
        return unicode::isUppercaseLetter(cluster.front()) || unicode::isNumeric(cluster.front())
            || cluster == U"-";
    });
}

// Without a value the key is left out altogether; null is not written. A present but empty string
// is written, so a make that treats empty as absent has to drop it itself.
void putOptional(ordered_json &body, const char *key, const std::optional<std::string> &value)
{
    if (value)
        body[key] = *value;
}

} // namespace

// The legal name is the one argument that is changed, by trimming. The others are stored exactly
// as given once they pass.
EntitySubjectCreate EntitySubjectCreate::make(std::string entityType, std::string legalName,
                                              std::string jurisdictionCode, std::string registrationIdentifierSHA256,
                                              std::string registrationIdentifierMasked,
                                              std::vector<std::string> aliases, bool confirmManualRecordOnly)
{
    // Compared exactly, so "Company" is refused. These strings are also what is sent as
    // entity_type, so a new type must be listed here before a command can carry it.
    static constexpr std::string_view types[] = { "company", "law_firm", "nonprofit", "government_body",
                                                   "other_organization" };
    require(std::find(std::begin(types), std::end(types), entityType) != std::end(types), subjectMessage);
    // Trimmed before it is measured, so surrounding spaces neither help a one-character name reach
    // 2 nor push a long one over 200.
    std::string name = unicode::trimmed(legalName);
    require(length(name) >= 2 && length(name) <= 200, subjectMessage);
    require(isJurisdictionCode(jurisdictionCode), subjectMessage);
    require(isLowerHexSHA256(registrationIdentifierSHA256), subjectMessage);
    // Measured as given, without trimming: 4 to 64 characters. Whether the text really is masked,
    // or belongs to the digest, is not tested.
    const std::size_t maskedLength = length(registrationIdentifierMasked);
    require(maskedLength >= 4 && maskedLength <= 64, subjectMessage);
    // Limits the number of aliases to 20; an empty list is accepted, and the aliases themselves
    // are not looked at.
    require(aliases.size() <= 20, subjectMessage);
    require(confirmManualRecordOnly, subjectMessage);
    // From here on nothing can be refused. The moves empty the parameters, so any further rule has
    // to go above this point.
    EntitySubjectCreate command;
    command.m_entityType = std::move(entityType);
    command.m_legalName = std::move(name);
    command.m_jurisdictionCode = std::move(jurisdictionCode);
    command.m_registrationIdentifierSHA256 = std::move(registrationIdentifierSHA256);
    command.m_registrationIdentifierMasked = std::move(registrationIdentifierMasked);
    command.m_aliases = std::move(aliases);
    return command;
}

ordered_json EntitySubjectCreate::toJSON() const
{
    // Keys appear in the order they are assigned, because ordered_json keeps insertion order. The
    // same holds for the other bodies below.
    ordered_json body = ordered_json::object();
    body["entity_type"] = m_entityType;
    body["legal_name"] = m_legalName;
    body["jurisdiction_code"] = m_jurisdictionCode;
    body["registration_identifier_sha256"] = m_registrationIdentifierSHA256;
    body["registration_identifier_masked"] = m_registrationIdentifierMasked;
    // Written even when there are none, as an empty array.
    body["aliases"] = m_aliases;
    // A literal, as make throws unless this was confirmed. If make ever stopped demanding it, this
    // line would claim a confirmation nobody gave.
    body["confirm_manual_record_only"] = true;
    return body;
}

// Purpose, legal basis and notice state are taken over untested; the rules cover the description,
// categories, evidence digest, three timestamps and the confirmation.
EntityAuthorizationCreate EntityAuthorizationCreate::make(std::string lawfulPurpose, std::string legalBasisCode,
                                                          std::string purposeDescription,
                                                          std::vector<std::string> allowedCategories,
                                                          std::string authorizationEvidenceSHA256,
                                                          std::string dataSubjectNoticeState, std::string validFrom,
                                                          std::string expiresAt, std::string retentionUntil,
                                                          bool confirmScopeAndMinimization)
{
    // The trimmed copy is both tested and stored, so a description of blanks alone is refused and
    // no outer spaces are sent.
    std::string description = unicode::trimmed(purposeDescription);
    require(!description.empty(), authorizationMessage);
    // Tested before duplicates are dropped, which is enough, since removing duplicates never
    // empties a list that has entries.
    require(!allowedCategories.empty(), authorizationMessage);
    require(isLowerHexSHA256(authorizationEvidenceSHA256), authorizationMessage);
    require(isTimestamp(validFrom) && isTimestamp(expiresAt) && isTimestamp(retentionUntil), authorizationMessage);
    require(confirmScopeAndMinimization, authorizationMessage);
    // Code-point order; for the well-formed UTF-8 of user input that is byte order.
    std::sort(allowedCategories.begin(), allowedCategories.end());
    // unique removes only neighbouring duplicates, so the sort above has to come first. b, a, b is
    // sorted to a, b, b and ends as a, b. The result is the same for any order in which the
    // categories were picked.
    allowedCategories.erase(std::unique(allowedCategories.begin(), allowedCategories.end()), allowedCategories.end());
    EntityAuthorizationCreate command;
    command.m_lawfulPurpose = std::move(lawfulPurpose);
    command.m_legalBasisCode = std::move(legalBasisCode);
    command.m_purposeDescription = std::move(description);
    command.m_allowedCategories = std::move(allowedCategories);
    command.m_authorizationEvidenceSHA256 = std::move(authorizationEvidenceSHA256);
    command.m_dataSubjectNoticeState = std::move(dataSubjectNoticeState);
    command.m_validFrom = std::move(validFrom);
    command.m_expiresAt = std::move(expiresAt);
    command.m_retentionUntil = std::move(retentionUntil);
    return command;
}

ordered_json EntityAuthorizationCreate::toJSON() const
{
    ordered_json body = ordered_json::object();
    body["lawful_purpose"] = m_lawfulPurpose;
    body["legal_basis_code"] = m_legalBasisCode;
    body["purpose_description"] = m_purposeDescription;
    // Already sorted and free of duplicates, as make left it.
    body["allowed_categories"] = m_allowedCategories;
    body["authorization_evidence_sha256"] = m_authorizationEvidenceSHA256;
    body["data_subject_notice_state"] = m_dataSubjectNoticeState;
    body["valid_from"] = m_validFrom;
    body["expires_at"] = m_expiresAt;
    body["retention_until"] = m_retentionUntil;
    body["confirm_scope_and_minimization"] = true;
    return body;
}

// Reason, evidence and confirmation are all needed, and the version must be at least 1, so a zero
// left from an unset number is refused.
EntityAuthorizationRevoke EntityAuthorizationRevoke::make(std::int64_t expectedVersion, std::string revocationReason,
                                                          std::string revocationEvidenceSHA256,
                                                          bool confirmNoExternalRevocationSideEffect)
{
    require(expectedVersion >= 1, revokeMessage);
    // Trimmed for the measurement alone. A reason typed as " ab " has 2 characters left and
    // passes, and is then stored with its spaces.
    require(length(unicode::trimmed(revocationReason)) >= 2, revokeMessage);
    require(isLowerHexSHA256(revocationEvidenceSHA256), revokeMessage);
    require(confirmNoExternalRevocationSideEffect, revokeMessage);
    EntityAuthorizationRevoke command;
    command.m_expectedVersion = expectedVersion;
    command.m_revocationReason = std::move(revocationReason);
    command.m_revocationEvidenceSHA256 = std::move(revocationEvidenceSHA256);
    return command;
}

ordered_json EntityAuthorizationRevoke::toJSON() const
{
    ordered_json body = ordered_json::object();
    body["expected_version"] = m_expectedVersion;
    // The reason goes out as it was typed, unlike the trimmed purpose description of an
    // authorization.
    body["revocation_reason"] = m_revocationReason;
    body["revocation_evidence_sha256"] = m_revocationEvidenceSHA256;
    body["confirm_no_external_revocation_side_effect"] = true;
    return body;
}

// Binds a snapshot to an authorization by id. Only a non-empty id is tested here, not that the
// authorization exists or is in force. Category, source type and verification state are passed on
// untested.
EntitySnapshotCreate EntitySnapshotCreate::make(std::string authorizationID, std::string category,
                                                std::string sourceType, std::string sourcePublisher,
                                                std::string sourceReferenceSHA256, std::string sourceReceiptSHA256,
                                                std::string payloadSHA256, std::string capturedAt,
                                                std::optional<std::string> effectiveAt, std::string expiresAt,
                                                std::string verificationState, std::string provenanceNote,
                                                bool confirmDocumentImportOnly)
{
    require(!authorizationID.empty(), snapshotMessage);
    require(length(sourcePublisher) >= 2, snapshotMessage);
    // All three digests must have the same lowercase hexadecimal form, so an uppercase digest has
    // to be lowered by the caller.
    require(isLowerHexSHA256(sourceReferenceSHA256) && isLowerHexSHA256(sourceReceiptSHA256)
                && isLowerHexSHA256(payloadSHA256),
            snapshotMessage);
    require(isTimestamp(capturedAt), snapshotMessage);
    // The effective time may be missing, but once given it must be a timestamp like the others.
    // The || keeps the empty optional from being read.
    require(!effectiveAt || isTimestamp(*effectiveAt), snapshotMessage);
    require(isTimestamp(expiresAt), snapshotMessage);
    // Counted as given, with no trimming, like the publisher above.
    require(length(provenanceNote) >= 8, snapshotMessage);
    require(confirmDocumentImportOnly, snapshotMessage);
    EntitySnapshotCreate command;
    command.m_authorizationID = std::move(authorizationID);
    command.m_category = std::move(category);
    command.m_sourceType = std::move(sourceType);
    command.m_sourcePublisher = std::move(sourcePublisher);
    command.m_sourceReferenceSHA256 = std::move(sourceReferenceSHA256);
    command.m_sourceReceiptSHA256 = std::move(sourceReceiptSHA256);
    command.m_payloadSHA256 = std::move(payloadSHA256);
    command.m_capturedAt = std::move(capturedAt);
    command.m_effectiveAt = std::move(effectiveAt);
    command.m_expiresAt = std::move(expiresAt);
    command.m_verificationState = std::move(verificationState);
    command.m_provenanceNote = std::move(provenanceNote);
    return command;
}

ordered_json EntitySnapshotCreate::toJSON() const
{
    ordered_json body = ordered_json::object();
    body["authorization_id"] = m_authorizationID;
    body["category"] = m_category;
    body["source_type"] = m_sourceType;
    body["source_publisher"] = m_sourcePublisher;
    body["source_reference_sha256"] = m_sourceReferenceSHA256;
    body["source_receipt_sha256"] = m_sourceReceiptSHA256;
    body["payload_sha256"] = m_payloadSHA256;
    body["captured_at"] = m_capturedAt;
    // Keeps its place between captured_at and expires_at when present, and leaves no trace in the
    // body when absent.
    putOptional(body, "effective_at", m_effectiveAt);
    body["expires_at"] = m_expiresAt;
    body["verification_state"] = m_verificationState;
    body["provenance_note"] = m_provenanceNote;
    body["confirm_document_import_only"] = true;
    return body;
}

// The related party is named in exactly one way, either by the id of a recorded subject or by a
// digest reference.
EntityRelationshipCreate EntityRelationshipCreate::make(std::string authorizationID, std::string sourceSnapshotID,
                                                        std::optional<std::string> relatedSubjectID,
                                                        std::optional<std::string> relatedPartyReferenceSHA256,
                                                        std::string relatedPartyDisplayName,
                                                        std::string relationshipType,
                                                        std::optional<std::int64_t> ownershipBasisPoints,
                                                        std::optional<std::string> validFrom,
                                                        std::optional<std::string> validUntil, bool confirmNoInference)
{
    require(!authorizationID.empty() && !sourceSnapshotID.empty(), relationshipMessage);
    // An empty id counts as not given, so a blank form field does not compete with a reference.
    const bool subjectCounts = relatedSubjectID && !relatedSubjectID->empty();
    // A reference that is not a lowercase SHA-256 digest counts as not given instead of being
    // refused by itself.
    const bool referenceCounts = relatedPartyReferenceSHA256 && isLowerHexSHA256(*relatedPartyReferenceSHA256);
    // True when exactly one of the two counts. Both usable or neither usable throws. Subject "s1"
    // with reference "abc" passes, because "abc" does not count.
    require(subjectCounts != referenceCounts, relationshipMessage);
    require(length(relatedPartyDisplayName) >= 2, relationshipMessage);
    require(confirmNoInference, relationshipMessage);
    EntityRelationshipCreate command;
    command.m_authorizationID = std::move(authorizationID);
    command.m_sourceSnapshotID = std::move(sourceSnapshotID);
    // Stores the one that counted, so the unusable other text never reaches the body. In the else
    // branch the reference is known to be valid from the test above.
    if (subjectCounts)
        command.m_relatedSubjectID = std::move(relatedSubjectID);
    else
        command.m_relatedPartyReferenceSHA256 = std::move(relatedPartyReferenceSHA256);
    command.m_relatedPartyDisplayName = std::move(relatedPartyDisplayName);
    command.m_relationshipType = std::move(relationshipType);
    // Taken over without a range test, as are the two validity texts that follow.
    command.m_ownershipBasisPoints = ownershipBasisPoints;
    command.m_validFrom = std::move(validFrom);
    command.m_validUntil = std::move(validUntil);
    return command;
}

ordered_json EntityRelationshipCreate::toJSON() const
{
    ordered_json body = ordered_json::object();
    body["authorization_id"] = m_authorizationID;
    body["source_snapshot_id"] = m_sourceSnapshotID;
    // At most one of these two keys appears, since make fills one member and leaves the other
    // empty.
    putOptional(body, "related_subject_id", m_relatedSubjectID);
    putOptional(body, "related_party_reference_sha256", m_relatedPartyReferenceSHA256);
    body["related_party_display_name"] = m_relatedPartyDisplayName;
    body["relationship_type"] = m_relationshipType;
    // Tests for presence, not for value: a share of 0 is written, an unknown share is left out.
    // The unit is a hundredth of a percent, so 25% is 2500.
    if (m_ownershipBasisPoints)
        body["ownership_basis_points"] = *m_ownershipBasisPoints;
    putOptional(body, "valid_from", m_validFrom);
    putOptional(body, "valid_until", m_validUntil);
    body["confirm_no_inference"] = true;
    return body;
}

// A correction refers to the disputed snapshot by id and needs a statement, a digest of its
// evidence and the confirmation. The reason category is passed on untested.
EntityCorrectionCreate EntityCorrectionCreate::make(std::string sourceSnapshotID, std::string reasonCategory,
                                                    std::string statement, std::string evidenceSHA256,
                                                    bool confirmNoSilentOverwrite)
{
    require(!sourceSnapshotID.empty(), correctionMessage);
    // At least 8 characters, outer spaces included, as the statement is neither trimmed for the
    // test nor for storage.
    require(length(statement) >= 8, correctionMessage);
    require(isLowerHexSHA256(evidenceSHA256), correctionMessage);
    require(confirmNoSilentOverwrite, correctionMessage);
    EntityCorrectionCreate command;
    command.m_sourceSnapshotID = std::move(sourceSnapshotID);
    command.m_reasonCategory = std::move(reasonCategory);
    command.m_statement = std::move(statement);
    command.m_evidenceSHA256 = std::move(evidenceSHA256);
    return command;
}

ordered_json EntityCorrectionCreate::toJSON() const
{
    ordered_json body = ordered_json::object();
    body["source_snapshot_id"] = m_sourceSnapshotID;
    body["reason_category"] = m_reasonCategory;
    body["statement"] = m_statement;
    body["evidence_sha256"] = m_evidenceSHA256;
    // Literal for the same reason as the other confirmations: no command leaves make without it.
    body["confirm_no_silent_overwrite"] = true;
    return body;
}

// Closes a correction with one of two decisions. The replacement snapshot is optional for both;
// accepting does not demand one here.
EntityCorrectionResolve EntityCorrectionResolve::make(std::int64_t expectedVersion, std::string decision,
                                                      std::string resolutionNote, std::string resolutionEvidenceSHA256,
                                                      std::optional<std::string> replacementSnapshotID,
                                                      bool confirmHistoricalSnapshotPreserved)
{
    require(expectedVersion >= 1, resolveMessage);
    // The two words are sent as they are, so the match is exact: "Accept" or "accepted" is
    // refused.
    require(decision == "accept" || decision == "reject", resolveMessage);
    require(length(resolutionNote) >= 2, resolveMessage);
    require(isLowerHexSHA256(resolutionEvidenceSHA256), resolveMessage);
    require(confirmHistoricalSnapshotPreserved, resolveMessage);
    EntityCorrectionResolve command;
    command.m_expectedVersion = expectedVersion;
    command.m_decision = std::move(decision);
    command.m_resolutionNote = std::move(resolutionNote);
    command.m_resolutionEvidenceSHA256 = std::move(resolutionEvidenceSHA256);
    // An empty id is treated as none, which keeps an empty replacement_snapshot_id out of the
    // body.
    if (replacementSnapshotID && !replacementSnapshotID->empty())
        command.m_replacementSnapshotID = std::move(replacementSnapshotID);
    return command;
}

ordered_json EntityCorrectionResolve::toJSON() const
{
    ordered_json body = ordered_json::object();
    body["expected_version"] = m_expectedVersion;
    body["decision"] = m_decision;
    body["resolution_note"] = m_resolutionNote;
    body["resolution_evidence_sha256"] = m_resolutionEvidenceSHA256;
    // Present only when make kept a non-empty id.
    putOptional(body, "replacement_snapshot_id", m_replacementSnapshotID);
    body["confirm_historical_snapshot_preserved"] = true;
    return body;
}

namespace EntityDiligenceIdempotencyKey {

// Makes a new key on each call because of the UUID, even for the same operation. To repeat a
// request under the same key, the caller must keep the key and not call this again.
std::string make(std::string_view operation)
{
    // Invalid UTF-8 turns into replacement characters here, which the filter below drops, so odd
    // input shortens the name but does not fail.
    const std::string lowered = QString::fromUtf8(operation.data(), static_cast<qsizetype>(operation.size()))
                                    .toLower()
                                    .toStdString();
    // Collects the clusters that validate would accept and silently drops the rest, spaces
    // included: "Create Subject" becomes "createsubject".
    std::u32string kept;
    for (const std::u32string &cluster : unicode::graphemeClusters(lowered))
        if (isKeyCharacter(cluster))
            kept += cluster;
    // An operation with nothing left to keep uses "command", so the key has no empty part. "Create
    // Subject" gives "entity-createsubject-" followed by the UUID.
    std::u32string key = U"entity-" + (kept.empty() ? std::u32string(U"command") : kept) + U"-";
    // The UUID is ASCII, so each char can be widened to a code point directly.
    for (const char c : makeLowerUUID())
        key.push_back(static_cast<char32_t>(c));
    // Cut by user-perceived characters.
    const auto clusters = unicode::graphemeClusters(unicode::toUtf8(key));
    // Keeps the first 80 characters, the most validate accepts. The prefix, the hyphen and a
    // 36-character UUID take 44, which leaves 36 for the operation; beyond that the cut shortens
    // the UUID from its end.
    std::u32string cut;
    for (std::size_t i = 0; i < clusters.size() && i < 80; ++i)
        cut += clusters[i];
    return unicode::toUtf8(cut);
}

// Accepts 16 to 80 characters, a letter or number first, then letters, numbers and the marks ".",
// "_", ":" and "-". It returns normally for a valid key and throws otherwise. "entity-ab" has 9
// characters and is refused.
void validate(std::string_view key)
{
    const auto clusters = unicode::graphemeClusters(key);
    // The order matters: the size test guards front() against an empty key. The UTF-8 test is made
    // on the original bytes, not on the decoded clusters.
    const bool valid = unicode::isValidUTF8(key) && clusters.size() >= 16 && clusters.size() <= 80
        && isLetterOrNumeral(clusters.front()) && std::all_of(clusters.begin(), clusters.end(), isKeyCharacter);
    // Thrown with its own kind and without one of the command messages, so callers can tell a bad
    // key from a bad command.
    if (!valid)
        throw EntityDiligenceContractError(EntityDiligenceContractError::Kind::invalidIdempotencyKey);
}

} // namespace EntityDiligenceIdempotencyKey

} // namespace varnel
