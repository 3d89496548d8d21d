/*
 * Maps three small reference structs to and from JSON. Each read checks that the value is an
 * object before it looks up keys, and each write builds an ordered_json, which keeps insertion
 * order. Reading and writing back therefore drops unknown keys and turns a null optional into a
 * missing one.
 */
#include "GlobalLegal/GlobalLegalReferences.h"

#include "Transport/StrictJSON.h"

namespace varnel {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// A new key goes to the end, so the place of the call decides the key order. An empty string is
// still a value and is written.
void putOptional(ordered_json &object, const char *key, const std::optional<std::string> &value)
{
    if (value)
        object[key] = *value;
}

} // namespace

GlobalLegalEvidenceReference GlobalLegalEvidenceReference::fromJSON(const json &object)
{
    strict::requireObject(object);
    // Values fill the fields by position; the optional ones share a type, so swapping two of them
    // would compile unnoticed.
    return { strict::optionalString(object, "evidence_id"), strict::requireString(object, "sha256"),
             strict::optionalString(object, "reviewer_id"), strict::optionalString(object, "source_url") };
}

ordered_json GlobalLegalEvidenceReference::toJSON() const
{
    ordered_json object = ordered_json::object();
    putOptional(object, "evidence_id", evidenceID);
    object["sha256"] = sha256;
    putOptional(object, "reviewer_id", reviewerID);
    putOptional(object, "source_url", sourceURL);
    return object;
}

GlobalLegalScreeningSourceReference GlobalLegalScreeningSourceReference::fromJSON(const json &object)
{
    strict::requireObject(object);
    return { strict::requireString(object, "source_id"), strict::optionalString(object, "source_url") };
}

ordered_json GlobalLegalScreeningSourceReference::toJSON() const
{
    ordered_json object = ordered_json::object();
    object["source_id"] = sourceID;
    putOptional(object, "source_url", sourceURL);
    return object;
}

GlobalLegalRuleReference GlobalLegalRuleReference::fromJSON(const json &object)
{
    strict::requireObject(object);
    return { strict::requireString(object, "source_id"), strict::requireString(object, "rule_version"),
             strict::optionalString(object, "source_url") };
}

ordered_json GlobalLegalRuleReference::toJSON() const
{
    ordered_json object = ordered_json::object();
    object["source_id"] = sourceID;
    object["rule_version"] = ruleVersion;
    putOptional(object, "source_url", sourceURL);
    return object;
}

} // namespace varnel
