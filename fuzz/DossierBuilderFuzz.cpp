// Feeds arbitrary texts (any bytes, not only UTF-8) to the builders the workbench fills from user input, and
// checks that only different content gives a different export fingerprint.

#include "Dossier/DossierClientError.h"
#include "Dossier/DossierExport.h"
#include "Dossier/DossierLocators.h"
#include "Dossier/DossierStatements.h"
#include "Dossier/StrictDossier.h"
#include "Transport/UnicodeText.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace varnel;

template <typename Build>
auto tryBuild(Build build) -> std::optional<decltype(build())>
{
    try {
        return build();
    } catch (const DossierClientError &error) {
        if (error.kind() != DossierClientError::Kind::invalidInput)
            std::abort();
        return std::nullopt;
    }
}

DossierPersistedLocator boundLocator(const std::string &id)
{
    DossierSourceLocator locator;
    locator.contractVersion = std::string(DossierSourceLocator::evidenceContractVersion);
    locator.resourceKind = DossierResourceKind::evidence;
    locator.resourceID = "ev-1";
    locator.sourceSHA256 = std::string(64, 'a');
    locator.sourceVersion = 1;
    locator.extractionSnapshotID = "snap-1";
    locator.pageNumber = 1;
    locator.charEnd = 1;
    locator.quoteSHA256 = std::string(64, 'b');
    locator.anchorSHA256 = std::string(64, 'c');
    return DossierPersistedLocator(id, locator, DossierResource::evidence("ev-1", "case-1"));
}

std::optional<std::string> fingerprintWith(const std::string &label, const std::string &summary,
                                           const std::vector<std::string> &ids)
{
    const auto context = tryBuild([&] {
        std::vector<DossierExportItem> items;
        for (const auto exportTemplate : allDossierExportTemplates)
            items.emplace_back(exportTemplate, std::vector {DossierExportRow("r1", label, summary, ids)});
        std::vector<DossierPersistedLocator> locators;
        for (const auto &id : ids)
            locators.push_back(boundLocator(id));
        return DossierExportContext("case-1", DossierExportRequest(1, std::move(items)), std::move(locators));
    });
    if (!context)
        return std::nullopt;
    return context->fingerprint();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    const std::string first = input.ConsumeRandomLengthString(600);
    const std::string second = input.ConsumeRandomLengthString(600);
    const std::string third = input.ConsumeRandomLengthString(600);
    const std::string fourth = input.ConsumeRemainingBytesAsString();

    (void)StrictDossier::isText(first, 200);
    (void)StrictDossier::isIdentifier(second);
    (void)unicode::hasCharacterPrefix(fourth, first);
    (void)unicode::hasCharacterSuffix(fourth, first);

    tryBuild([&] {
        return DossierStatementDraft(first, second, third, fourth, std::nullopt, DossierKnowledgeState::hearsay,
                                     DossierStatementPolarity::unknown, {second, third, fourth, "loc-1"})
            .toJSON()
            .dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    });

    // Two rows that differ only in label and summary: their fingerprints must differ exactly when they do.
    const std::vector<std::string> ids {"loc-1", "loc-2"};
    const auto a = fingerprintWith(first, second, ids);
    const auto b = fingerprintWith(third, fourth, ids);
    if (a && b && ((*a == *b) != (first == third && second == fourth)))
        std::abort();
    return 0;
}
