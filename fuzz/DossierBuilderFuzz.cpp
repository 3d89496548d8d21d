// Feeds arbitrary texts (any bytes, not only UTF-8) to the builders the workbench fills from user input, and
// checks that two export contexts share a fingerprint exactly when they are equal.

#include "Dossier/DossierClientError.h"
#include "Dossier/DossierContractDecoder.h"
#include "Dossier/DossierEvidenceText.h"
#include "Dossier/DossierExport.h"
#include "Dossier/DossierLocators.h"
#include "Dossier/DossierStatements.h"
#include "Dossier/StrictDossier.h"
#include "Transport/StrictJSON.h"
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

DossierPersistedLocator boundLocator(const std::string &id, char anchor = 'c')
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
    locator.anchorSHA256 = std::string(64, anchor);
    return DossierPersistedLocator(id, locator, DossierResource::evidence("ev-1", "case-1"));
}

// Identifiers and texts from a small pool, so that differently shaped contexts often flatten to the same
// fields; now and then any bytes instead.
std::string word(FuzzedDataProvider &input)
{
    static constexpr const char *pool[] = {"x1", "y1", "z1", "r1", "r2", "L2", "s2", "a"};
    if (input.ConsumeIntegralInRange(0, 7) == 0)
        return input.ConsumeRandomLengthString(12);
    return pool[input.ConsumeIntegralInRange<std::size_t>(0, std::size(pool) - 1)];
}

// One way to cut the words into rows (row identifier, label, summary, then one to three locator identifiers, the
// last row taking what is left), the first `split` rows going to the review sheet and the rest to the evidence
// list; the other items carry one fixed row. Nullopt when a rule refuses the result.
std::optional<DossierExportContext> contextFrom(const std::vector<std::string> &words, FuzzedDataProvider &input)
{
    std::vector<DossierExportRow> rows;
    std::size_t next = 0;
    while (next < words.size()) {
        std::size_t ids = input.ConsumeIntegralInRange<std::size_t>(1, 3);
        // The last row takes whatever is left.
        if (words.size() < next + 3 + ids + 4)
            ids = words.size() - next - 3;
        const std::vector<std::string> cited(words.begin() + static_cast<std::ptrdiff_t>(next + 3),
                                             words.begin() + static_cast<std::ptrdiff_t>(next + 3 + ids));
        auto row = tryBuild([&] { return DossierExportRow(words[next], words[next + 1], words[next + 2], cited); });
        if (!row)
            return std::nullopt;
        rows.push_back(std::move(*row));
        next += 3 + ids;
    }
    if (rows.size() < 2)
        return std::nullopt;
    const std::size_t split = input.ConsumeIntegralInRange<std::size_t>(1, rows.size() - 1);
    const auto cut = rows.begin() + static_cast<std::ptrdiff_t>(split);
    return tryBuild([&] {
        std::vector<DossierExportItem> items;
        for (const auto exportTemplate : allDossierExportTemplates) {
            if (exportTemplate == DossierExportTemplate::reviewSheet)
                items.emplace_back(exportTemplate, std::vector(rows.begin(), cut));
            else if (exportTemplate == DossierExportTemplate::evidenceList)
                items.emplace_back(exportTemplate, std::vector(cut, rows.end()));
            else
                items.emplace_back(exportTemplate, std::vector {DossierExportRow("r9", "L", "S", {"a"})});
        }
        std::vector<DossierPersistedLocator> locators;
        for (const char *id : {"x1", "y1", "z1", "r1", "r2", "L2", "s2", "a"})
            locators.push_back(boundLocator(id));
        return DossierExportContext("case-1", DossierExportRequest(1, std::move(items)), std::move(locators));
    });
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

    const auto draft = tryBuild([&] {
        return DossierStatementDraft(first, second, third, fourth, std::nullopt, DossierKnowledgeState::hearsay,
                                     DossierStatementPolarity::unknown, {second, third, fourth, "loc-1"});
    });
    // What goes on the wire must read back strictly as the command it encodes, whatever the texts were.
    if (draft) {
        const DossierStatementBundleCommand command {1, std::vector(2, *draft)};
        const auto sent = strict::parse(encodeDossierJSON(command.toJSON()));
        if (sent.size() != 2 || sent.at("drafts").size() != 2 || sent.at("expected_case_version") != 1)
            std::abort();
    }
    (void)isDossierOneTimeCode(first);
    (void)strict::parse(encodeDossierJSON(DossierEvidenceTextStepUpRequest {second, third}.toJSON()));

    // The same words cut into rows and items in two ways: the contexts share a fingerprint exactly when they
    // are the same context.
    FuzzedDataProvider structure(reinterpret_cast<const std::uint8_t *>(fourth.data()), fourth.size());
    std::vector<std::string> words(structure.ConsumeIntegralInRange<std::size_t>(8, 24));
    for (auto &w : words)
        w = word(structure);
    const auto a = contextFrom(words, structure);
    const auto b = contextFrom(words, structure);
    if (a && b && ((a->fingerprint() == b->fingerprint()) != (*a == *b)))
        std::abort();
    return 0;
}
