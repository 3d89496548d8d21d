/*
 * Carries the values of a local-counsel write from the caller to the request body: a constructor
 * takes them, and toJSON turns them into ordered JSON. The expected version numbers are supplied
 * by the caller and have no defaults here. Equality is member by member, so two bodies built from
 * digests that differ only in letter case compare equal. The Unicode helpers at the end are also
 * used for the park conflict request's party hashes.
 */
#pragma once

#include "GlobalLegal/GlobalLegalReferences.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The three local-counsel write bodies. Each constructor brings the digests to one written form (full Unicode
// case mappings) and nothing else: no trimming, no form check. Later assignments are not normalised.
namespace varnel {

struct LocalCounselConflictCheckRequest
{
    // A digest given as "AB12" is held as "ab12", while " AB12" keeps its leading space.
    LocalCounselConflictCheckRequest(std::int64_t expectedVersion, std::string decision, std::string conflictReference,
                                     const std::string &conflictSubjectSHA256,
                                     std::vector<GlobalLegalRuleReference> ruleReferences,
                                     std::vector<GlobalLegalEvidenceReference> evidenceReferences);

    std::int64_t expectedVersion;
    std::string decision;
    std::string conflictReference;
    std::string conflictSubjectSHA256; // lower-cased
    std::vector<GlobalLegalRuleReference> ruleReferences;
    std::vector<GlobalLegalEvidenceReference> evidenceReferences;

    nlohmann::ordered_json toJSON() const;
    // The vectors compare element by element, so the same references in another order make two
    // requests unequal.
    bool operator==(const LocalCounselConflictCheckRequest &) const = default;
};

struct LocalCounselOpinionRequest
{
    LocalCounselOpinionRequest(std::int64_t expectedEngagementVersion, std::int64_t expectedProfileVersion,
                               std::int64_t expectedOfferingVersion, const std::string &inputSnapshotSHA256,
                               std::string decision, const std::string &opinionSnapshotSHA256,
                               const std::optional<std::string> &conditionsSnapshotSHA256,
                               const std::string &jurisdictionCode,
                               std::vector<GlobalLegalRuleReference> sourceReferences,
                               std::vector<GlobalLegalEvidenceReference> evidenceReferences, std::string validUntil);

    std::int64_t expectedEngagementVersion;
    std::int64_t expectedProfileVersion;
    std::int64_t expectedOfferingVersion;
    std::string inputSnapshotSHA256;   // lower-cased
    std::string decision;
    std::string opinionSnapshotSHA256; // lower-cased
    // An empty string is a present value, not an absent one: it compares unequal to nullopt.
    std::optional<std::string> conditionsSnapshotSHA256; // lower-cased; left out of the body when absent
    std::string jurisdictionCode;      // upper-cased
    std::vector<GlobalLegalRuleReference> sourceReferences;
    std::vector<GlobalLegalEvidenceReference> evidenceReferences;
    std::string validUntil;

    // ordered_json keeps keys in the order they are inserted, so equal requests serialise to the
    // same text.
    nlohmann::ordered_json toJSON() const;
    bool operator==(const LocalCounselOpinionRequest &) const = default;
};

struct LocalCounselOpinionWithdrawRequest
{
    LocalCounselOpinionWithdrawRequest(std::int64_t expectedOpinionVersion, std::int64_t expectedEngagementVersion,
                                       const std::string &withdrawalReasonSHA256);

    std::int64_t expectedOpinionVersion;
    std::int64_t expectedEngagementVersion;
    std::string withdrawalReasonSHA256; // lower-cased

    nlohmann::ordered_json toJSON() const;
    bool operator==(const LocalCounselOpinionWithdrawRequest &) const = default;
};

// Full Unicode case mappings ("ß" upper-cases to "SS").
std::string unicodeLowercased(const std::string &text);
// The number of characters can grow: a one-character "ß" comes back as two, so a length checked
// before the call may not hold afterwards.
std::string unicodeUppercased(const std::string &text);

} // namespace varnel
