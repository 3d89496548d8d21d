#pragma once

#include "Transport/StrictJSON.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One revision of a prepared resource in an append-only history: what changed, in which version, how, why and
// when, with the digest of the stored snapshot but never its body. Each readiness family has its own record type
// of this layout (the tag keeps them apart). Reading takes the seven declared keys only, each with its JSON type,
// `reason` missing or null being absent; no value is judged. Writing keeps field order and leaves an absent
// reason out.
namespace varnel {

template <typename Tag>
struct RevisionMetadata
{
    std::string resourceType;
    std::string resourceID;
    std::int64_t version = 0;
    std::vector<std::string> changeTypes;
    std::optional<std::string> reason;
    std::string snapshotSHA256;
    std::string createdAt;

    static RevisionMetadata fromJSON(const nlohmann::json &object)
    {
        strict::requireObject(object);
        return { strict::requireString(object, "resource_type"),
                 strict::requireString(object, "resource_id"),
                 strict::requireWholeNumber(object, "version"),
                 strict::requireStringArray(object, "change_types"),
                 strict::optionalString(object, "reason"),
                 strict::requireString(object, "snapshot_sha256"),
                 strict::requireString(object, "created_at") };
    }

    nlohmann::ordered_json toJSON() const
    {
        nlohmann::ordered_json object = nlohmann::ordered_json::object();
        object["resource_type"] = resourceType;
        object["resource_id"] = resourceID;
        object["version"] = version;
        object["change_types"] = changeTypes;
        if (reason)
            object["reason"] = *reason;
        object["snapshot_sha256"] = snapshotSHA256;
        object["created_at"] = createdAt;
        return object;
    }

    bool operator==(const RevisionMetadata &) const = default;
};

using WorkforceRevisionMetadata = RevisionMetadata<struct WorkforceRevisionTag>;
using TaxFinanceRevisionMetadata = RevisionMetadata<struct TaxFinanceRevisionTag>;
using IntellectualPropertyRevisionMetadata = RevisionMetadata<struct IntellectualPropertyRevisionTag>;
using ProductConsumerRevisionMetadata = RevisionMetadata<struct ProductConsumerRevisionTag>;
using IntegrityCompetitionRevisionMetadata = RevisionMetadata<struct IntegrityCompetitionRevisionTag>;
using ESGSupplyChainRevisionMetadata = RevisionMetadata<struct ESGSupplyChainRevisionTag>;
using InvestmentTransactionRevisionMetadata = RevisionMetadata<struct InvestmentTransactionRevisionTag>;
using DisputeCrisisExitRevisionMetadata = RevisionMetadata<struct DisputeCrisisExitRevisionTag>;

} // namespace varnel
