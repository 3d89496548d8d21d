#pragma once

#include "JurisdictionPack/JurisdictionPackContract.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the reviewer typed for an F21 write, its local checks, and the three bodies as sent. Versions and snapshot
// digests of a body always come from the assignment just read, never from the form.
namespace varnel {

struct JurisdictionPackEvidenceDraft
{
    std::string sha256;
    std::optional<std::string> evidenceID;
    std::optional<std::string> sourceURL;

    bool operator==(const JurisdictionPackEvidenceDraft &) const = default;
};

struct JurisdictionPackEvidenceReference
{
    std::string sha256; // lower-case
    std::optional<std::string> evidenceID;
    std::optional<std::string> sourceURL;

    nlohmann::ordered_json toJSON() const;
    bool operator==(const JurisdictionPackEvidenceReference &) const = default;
};

struct JurisdictionPackConflictDraft
{
    JurisdictionPackConflictDecision decision = JurisdictionPackConflictDecision::cleared;
    std::string conflictReference;
    std::vector<JurisdictionPackSourceReference> ruleReferences;
    std::vector<JurisdictionPackEvidenceDraft> evidenceReferences;

    // Throws invalidMetadata naming the first input that fails; evidence entries are only counted here.
    void validate() const;
    bool operator==(const JurisdictionPackConflictDraft &) const = default;
};

struct JurisdictionPackOpinionDraft
{
    JurisdictionPackOpinionDecision decision = JurisdictionPackOpinionDecision::approveWithConditions;
    std::string opinionSnapshotSHA256;
    std::optional<std::string> conditionsSnapshotSHA256;
    std::vector<JurisdictionPackSourceReference> sourceReferences;
    std::vector<JurisdictionPackEvidenceDraft> evidenceReferences;
    std::string validUntil;

    // Throws invalidMetadata naming the first input that fails; the validity is tested for shape only.
    void validate() const;
    bool operator==(const JurisdictionPackOpinionDraft &) const = default;
};

// The references as sent, in order, or invalidMetadata ("证据 SHA-256", "证据 ID", "证据 URL") for the first bad one.
std::vector<JurisdictionPackEvidenceReference>
makeJurisdictionPackEvidenceReferences(const std::vector<JurisdictionPackEvidenceDraft> &drafts);

struct JurisdictionPackConflictRequest
{
    std::int64_t expectedAssignmentVersion = 0;
    JurisdictionPackConflictDecision decision = JurisdictionPackConflictDecision::cleared;
    std::string conflictReference;
    std::string subjectSnapshotSHA256;
    std::string resourceInputSnapshotSHA256;
    std::vector<JurisdictionPackSourceReference> ruleReferences;
    std::vector<JurisdictionPackEvidenceReference> evidenceReferences;

    std::string encoded() const;
};

struct JurisdictionPackOpinionRequest
{
    std::int64_t expectedAssignmentVersion = 0;
    std::int64_t expectedProfileVersion = 0;
    std::int64_t expectedOfferingVersion = 0;
    std::string resourceInputSnapshotSHA256;
    JurisdictionPackOpinionDecision decision = JurisdictionPackOpinionDecision::approveWithConditions;
    std::string opinionSnapshotSHA256;
    std::optional<std::string> conditionsSnapshotSHA256; // no key when absent
    std::string jurisdictionCode;
    std::vector<JurisdictionPackSourceReference> sourceReferences;
    std::vector<JurisdictionPackEvidenceReference> evidenceReferences;
    std::string validUntil;

    std::string encoded() const;
};

struct JurisdictionPackOpinionWithdrawRequest
{
    std::int64_t expectedOpinionVersion = 0;
    std::int64_t expectedAssignmentVersion = 0;
    std::string withdrawalReasonSHA256;

    std::string encoded() const;
};

// An identifier as one path segment: trimmed, then every byte outside the URL-path set, and "/", "?", "#", "%",
// percent-encoded.
std::string f21EncodedPathComponent(std::string_view identifier);

} // namespace varnel
