/*
 * Decodes the evidence and document lists through one shared template and writes the body of a
 * representation preflight. A broken list rule throws, so a caller gets either a checked list or
 * none.
 */
#include "Dossier/DossierClientRecords.h"

#include "Dossier/DossierRules.h"
#include "Dossier/StrictDossier.h"

namespace varnel {

using namespace dossier;

namespace {

// The item count is bounded before any item is decoded.
template <typename List, typename Item>
List decodeList(const nlohmann::json &object)
{
    StrictDossier::requireExactKeys(object, { "items", "total" });
    List list;
    list.items = requireRecords<Item>(object, "items", static_cast<std::size_t>(List::maximumTotal));
    list.total = strict::requireWholeNumber(object, "total");
    // The total may exceed the items received, such as 10 items of 25, but not the reverse. The
    // size is cast to signed so that a negative total fails here instead of turning into a huge
    // unsigned number.
    requireContract(static_cast<std::int64_t>(list.items.size()) <= list.total && list.total <= List::maximumTotal);
    return list;
}

} // namespace

DossierEvidenceList DossierEvidenceList::fromJSON(const nlohmann::json &object)
{
    return decodeList<DossierEvidenceList, DossierEvidence>(object);
}

DossierDocumentList DossierDocumentList::fromJSON(const nlohmann::json &object)
{
    return decodeList<DossierDocumentList, DossierDocument>(object);
}

nlohmann::ordered_json DossierDocumentRepresentationPreflightRequest::toJSON() const
{
    // ordered_json keeps insertion order, so members go out in the order they are set here.
    nlohmann::ordered_json body;
    body["representation"] = toWire(representation);
    if (sourceVersion)
        body["source_version"] = *sourceVersion;
    if (pageNumber)
        body["page_number"] = *pageNumber;
    if (locatorID)
        body["locator_id"] = *locatorID;
    return body;
}

} // namespace varnel
