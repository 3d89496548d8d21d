#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

// References that the local-counsel records carry and the readiness rules take as inputs. They hold whatever
// texts they are given: the records and rules that use them decide what counts as valid. Reading takes the
// declared keys only (others are ignored); a required key must be a string, an optional one missing or null is
// absent. Writing puts the keys in field order and leaves an absent optional out, never null. Failures throw DecodingError.
namespace varnel {

struct GlobalLegalEvidenceReference
{
    std::optional<std::string> evidenceID;
    std::string sha256;
    std::optional<std::string> reviewerID;
    std::optional<std::string> sourceURL;

    static GlobalLegalEvidenceReference fromJSON(const nlohmann::json &json);
    nlohmann::ordered_json toJSON() const;
    bool operator==(const GlobalLegalEvidenceReference &) const = default;
};

struct GlobalLegalScreeningSourceReference
{
    std::string sourceID;
    std::optional<std::string> sourceURL;

    static GlobalLegalScreeningSourceReference fromJSON(const nlohmann::json &json);
    nlohmann::ordered_json toJSON() const;
    bool operator==(const GlobalLegalScreeningSourceReference &) const = default;
};

struct GlobalLegalRuleReference
{
    std::string sourceID;
    std::string ruleVersion;
    std::optional<std::string> sourceURL;

    static GlobalLegalRuleReference fromJSON(const nlohmann::json &json);
    nlohmann::ordered_json toJSON() const;
    bool operator==(const GlobalLegalRuleReference &) const = default;
};

} // namespace varnel
