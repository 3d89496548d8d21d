// Feeds arbitrary bytes to every dossier decoder entry point: the first byte picks the entry point (letters from
// "a" in the order of the table below), the rest is the response body. Every failure must be a
// DossierClientError; anything else escapes and ends the run.

#include "Dossier/DossierClientRecords.h"
#include "Dossier/DossierContractDecoder.h"
#include "Dossier/DossierEvidenceText.h"
#include "Dossier/DossierExportJobs.h"
#include "Dossier/DossierLocators.h"
#include "Dossier/DossierPreflights.h"
#include "Dossier/DossierQuality.h"
#include "Dossier/DossierResources.h"
#include "Dossier/DossierStatements.h"
#include "Dossier/DossierWorkbenchSnapshot.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string_view>
#include <vector>

namespace {

using namespace varnel;

template <typename Record>
std::optional<Record> tryDecode(std::string_view body)
{
    try {
        return DossierContractDecoder::decode<Record>(body);
    } catch (const DossierClientError &) {
        return std::nullopt;
    }
}

void tryBindLocator(std::string_view body, const DossierResource &resource)
{
    try {
        (void)DossierContractDecoder::decodeLocator(body, resource);
    } catch (const DossierClientError &) {
    }
}

// A decoded page goes on the way the client takes it: each item bound, then one snapshot.
void bindPage(const DossierLocatorPage &page)
{
    std::vector<DossierPersistedLocator> bound;
    for (const auto &item : page.items) {
        const auto resource = item.locator.resourceKind == DossierResourceKind::evidence
            ? DossierResource::evidence(item.locator.resourceID, "case-1")
            : DossierResource::document(item.locator.resourceID, "case-1", item.locator.sourceVersion);
        try {
            bound.emplace_back(item.id, item.locator, resource);
        } catch (const DossierClientError &) {
        }
    }
    const DossierWorkbenchSnapshot snapshot("case-1", std::nullopt, {}, {}, {}, bound, {}, 1);
    (void)snapshot.locators().size();
}

template <typename Record>
void decodeOnly(std::string_view body)
{
    tryDecode<Record>(body);
}

void decodePageAndBind(std::string_view body)
{
    if (const auto page = tryDecode<DossierLocatorPage>(body))
        bindPage(*page);
}

using EntryPoint = void (*)(std::string_view);

constexpr EntryPoint entryPoints[] = {
    decodeOnly<DossierEvidence>,                        // a
    decodeOnly<DossierDocument>,                        // b
    decodeOnly<DossierSourceIndex>,                     // c
    decodeOnly<DossierSourcePage>,                      // d
    decodeOnly<DossierBoundingBox>,                     // e
    decodeOnly<DossierSourceLocator>,                   // f
    decodeOnly<DossierLocatorEnvelope>,                 // g
    decodePageAndBind,                                  // h
    [](std::string_view body) { tryBindLocator(body, DossierResource::evidence("ev-1", "case-1")); },     // i
    [](std::string_view body) { tryBindLocator(body, DossierResource::document("doc-1", "case-1", 3)); }, // j
    decodeOnly<DossierDocumentRepresentationPreflight>, // k
    decodeOnly<DossierEvidenceTextAccessPreflight>,     // l
    decodeOnly<DossierEvidenceControlledSourcePage>,    // m
    decodeOnly<DossierQuality>,                         // n
    decodeOnly<DossierRetrievalPlan>,                   // o
    decodeOnly<DossierStatementBundle>,                 // p
    decodeOnly<DossierExportJobStatus>,                 // q
    decodeOnly<DossierExportJobList>,                   // r
    decodeOnly<DossierExportManifest>,                  // s
    decodeOnly<DossierExportJobResult>,                 // t
    decodeOnly<DossierEvidenceList>,                    // u
    decodeOnly<DossierDocumentList>,                    // v
    decodeOnly<DossierEvidenceTextStepUpEnvelope>,      // w
    decodeOnly<DossierEvidenceTextStepUpGrant>,         // x
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::size_t choice = static_cast<std::size_t>(data[0] - 'a') % std::size(entryPoints);
    entryPoints[choice](std::string_view(reinterpret_cast<const char *>(data + 1), size - 1));
    return 0;
}
