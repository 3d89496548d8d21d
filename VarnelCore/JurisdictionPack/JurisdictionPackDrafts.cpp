/*
 * Screens the drafts typed for an F21 write and turns request structs into JSON text. Each draft's
 * validate() tests its own fields, rule or source references and list sizes, while the contents of
 * evidence entries are tested only in makeJurisdictionPackEvidenceReferences, so a draft needs
 * both calls before its data goes into a request. The encoded() methods check nothing and write
 * what the struct holds. Their bodies are ordered_json, so the order of the assignments is the
 * order of the keys sent.
 */
#include "JurisdictionPack/JurisdictionPackDrafts.h"

#include "Transport/UnicodeText.h"

namespace varnel {

namespace {

using Strict = StrictJurisdictionPackDecoding;
using Error = JurisdictionPackProfessionalError;

// Stops at the first bad field. The label names the field but not which reference in the list held
// it.
void requireSourceReference(const JurisdictionPackSourceReference &reference)
{
    if (!Strict::isSafeMetadata(reference.sourceID, 2, 120))
        throw Error::invalidMetadata("法源 ID");
    if (!Strict::isSafeMetadata(reference.ruleVersion, 1, 120))
        throw Error::invalidMetadata("法源版本");
    if (!Strict::isSafeHTTPSURL(reference.sourceURL))
        throw Error::invalidMetadata("法源 URL");
}

// An empty list is refused as well as an oversized one: 0 and 101 fail, 1 and 100 pass.
bool hasOneToHundred(std::size_t count)
{
    return count >= 1 && count <= 100;
}

template <typename Json, typename List>
Json arrayOf(const List &list)
{
    // Starting from an explicit array makes an empty list serialise as []; a default-constructed
    // value would stay null.
    Json array = Json::array();
    for (const auto &item : list)
        array.push_back(item.toJSON());
    return array;
}

std::string dumped(const nlohmann::ordered_json &json)
{
    // With the replace handler, ill-formed UTF-8 in a field becomes U+FFFD; the library's default
    // handler would throw from dump(). The indent of -1 keeps the body on one line.
    return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

} // namespace

nlohmann::ordered_json JurisdictionPackEvidenceReference::toJSON() const
{
    // An absent optional leaves its key out altogether; it is not sent as null.
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["sha256"] = sha256;
    if (evidenceID)
        json["evidence_id"] = *evidenceID;
    if (sourceURL)
        json["source_url"] = *sourceURL;
    return json;
}

void JurisdictionPackConflictDraft::validate() const
{
    if (!Strict::isSafeMetadata(conflictReference, 3, 200))
        throw Error::invalidMetadata("冲突检查引用");
    // Both lists share one label, so the error does not tell which of them was empty or too long.
    if (!hasOneToHundred(ruleReferences.size()) || !hasOneToHundred(evidenceReferences.size()))
        throw Error::invalidMetadata("冲突规则或证据集合");
    for (const auto &reference : ruleReferences)
        requireSourceReference(reference);
}

void JurisdictionPackOpinionDraft::validate() const
{
    if (!Strict::isDigest(opinionSnapshotSHA256))
        throw Error::invalidMetadata("意见 SHA-256");
    // An absent digest passes, but a present one must be well formed, so an empty string is
    // refused.
    if (conditionsSnapshotSHA256 && !Strict::isDigest(*conditionsSnapshotSHA256))
        throw Error::invalidMetadata("条件 SHA-256");
    // Three checks share this label: 101 sources, no evidence and a malformed validity all give
    // the same error. The sizes are settled before the loop below looks at single references.
    if (!hasOneToHundred(sourceReferences.size()) || !hasOneToHundred(evidenceReferences.size())
        || !Strict::isSafeTimestamp(validUntil))
        throw Error::invalidMetadata("意见来源、证据或有效期");
    for (const auto &reference : sourceReferences)
        requireSourceReference(reference);
}

std::vector<JurisdictionPackEvidenceReference>
makeJurisdictionPackEvidenceReferences(const std::vector<JurisdictionPackEvidenceDraft> &drafts)
{
    std::vector<JurisdictionPackEvidenceReference> references;
    references.reserve(drafts.size());
    for (const auto &draft : drafts) {
        if (!Strict::isDigest(draft.sha256))
            throw Error::invalidMetadata("证据 SHA-256");
        if (draft.evidenceID && !Strict::isSafeMetadata(*draft.evidenceID, 2, 120))
            throw Error::invalidMetadata("证据 ID");
        if (draft.sourceURL && !Strict::isSafeHTTPSURL(*draft.sourceURL))
            throw Error::invalidMetadata("证据 URL");
        // isDigest accepts either case, so the digest is folded here and "AB…" goes out as "ab…".
        // The ID and URL are copied as typed, and an absent one stays absent for toJSON to skip.
        references.push_back({ Strict::lowercased(draft.sha256), draft.evidenceID, draft.sourceURL });
    }
    return references;
}

std::string JurisdictionPackConflictRequest::encoded() const
{
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["expected_assignment_version"] = expectedAssignmentVersion;
    body["decision"] = toWire(decision);
    body["conflict_reference"] = conflictReference;
    body["subject_snapshot_sha256"] = subjectSnapshotSHA256;
    body["resource_input_snapshot_sha256"] = resourceInputSnapshotSHA256;
    body["rule_references"] = arrayOf<nlohmann::ordered_json>(ruleReferences);
    body["evidence_references"] = arrayOf<nlohmann::ordered_json>(evidenceReferences);
    return dumped(body);
}

std::string JurisdictionPackOpinionRequest::encoded() const
{
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["expected_assignment_version"] = expectedAssignmentVersion;
    body["expected_profile_version"] = expectedProfileVersion;
    body["expected_offering_version"] = expectedOfferingVersion;
    body["resource_input_snapshot_sha256"] = resourceInputSnapshotSHA256;
    body["decision"] = toWire(decision);
    body["opinion_snapshot_sha256"] = opinionSnapshotSHA256;
    if (conditionsSnapshotSHA256)
        body["conditions_snapshot_sha256"] = *conditionsSnapshotSHA256;
    body["jurisdiction_code"] = jurisdictionCode;
    body["source_references"] = arrayOf<nlohmann::ordered_json>(sourceReferences);
    body["evidence_references"] = arrayOf<nlohmann::ordered_json>(evidenceReferences);
    body["valid_until"] = validUntil;
    return dumped(body);
}

std::string JurisdictionPackOpinionWithdrawRequest::encoded() const
{
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["expected_opinion_version"] = expectedOpinionVersion;
    body["expected_assignment_version"] = expectedAssignmentVersion;
    body["withdrawal_reason_sha256"] = withdrawalReasonSHA256;
    return dumped(body);
}

std::string f21EncodedPathComponent(std::string_view identifier)
{
    // Encoding "%" as well keeps an identifier that already looks encoded literal: "a%2Fb" becomes
    // "a%252Fb", and " a/b " becomes "a%2Fb".
    return percentEncodePath(unicode::trimmed(identifier), "/?#%");
}

} // namespace varnel
