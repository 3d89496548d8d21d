/*
 * Builds and checks an export request and derives the text that identifies its content. Data is
 * assembled upwards: rows form an item, items form a request, and a context binds the request to a
 * case and its locators. The constructors throw on a broken rule, so toJSON and fingerprint repeat
 * no checks. Template names come from one table, which serves both the wire form and the
 * fingerprint.
 */
#include "Dossier/DossierExport.h"

#include "Dossier/DossierRules.h"
#include "Dossier/StrictDossier.h"
#include "Transport/UnicodeText.h"

#include <algorithm>
#include <unordered_set>

namespace varnel {

using namespace dossier;

namespace {

struct TemplateNames
{
    DossierExportTemplate value;
    std::string_view identifier;
    std::string_view filename;
};

// The manifest decoder compares the server's names with this table too, so a changed entry alters
// both what is sent and what is accepted back. The file names are non-ASCII literals and must be
// compiled as UTF-8, because JSON text is UTF-8.
constexpr std::array<TemplateNames, 6> templates { {
    { DossierExportTemplate::reviewSheet, "base.dossier.review-sheet", "案件审查表.md" },
    { DossierExportTemplate::evidenceList, "base.dossier.evidence-list", "证据清单.md" },
    { DossierExportTemplate::contradictionTable, "base.dossier.contradiction-table", "矛盾表.md" },
    { DossierExportTemplate::timeline, "base.dossier.timeline", "案件时间线.md" },
    { DossierExportTemplate::issueMatrix, "base.dossier.issue-matrix", "争点矩阵.md" },
    { DossierExportTemplate::attachmentList, "base.dossier.attachment-list", "附件清单.md" },
} };

const TemplateNames &namesOf(DossierExportTemplate exportTemplate)
{
    const auto found = std::find_if(templates.begin(), templates.end(),
                                    [&](const TemplateNames &names) { return names.value == exportTemplate; });
    // Each declared template has an entry, so the fallback is reached only by a value outside the
    // enum.
    return found != templates.end() ? *found : templates.front();
}

// Joins fields and boundary marks with U+001F. A row is closed by the mark U+001E and an item by U+001D, so a
// field can never pass for the start of the next row or item. Fields may hold any of these characters (labels
// and summaries allow control characters), so U+001B, U+001D, U+001E and U+001F inside a field are escaped by
// U+001B; a mark is thus never the same as a field.
class FingerprintWriter
{
public:
    void field(std::string_view text)
    {
        next();
        // A field holding a, U+001F, b is written as a, U+001B, U+001F, b. Going byte by byte is
        // enough for UTF-8, since the bytes of a multi-byte character are all 0x80 or above and
        // cannot equal one of these marks.
        for (const char c : text) {
            if (c == separator || c == rowEnd || c == itemEnd || c == escape)
                m_text.push_back(escape);
            m_text.push_back(c);
        }
    }

    void endRow() { mark(rowEnd); }
    void endItem() { mark(itemEnd); }

    // Moves the text out, so the writer is finished after this call.
    std::string take() { return std::move(m_text); }

private:
    static constexpr char separator = '\x1F';
    static constexpr char rowEnd = '\x1E';
    static constexpr char itemEnd = '\x1D';
    static constexpr char escape = '\x1B';

    void next()
    {
        // Counts tokens instead of testing for empty text, so an empty first field still gets its
        // separator. The fields a, empty, b give a, two separators, b.
        if (m_tokens++ > 0)
            m_text.push_back(separator);
    }

    void mark(char boundary)
    {
        // The boundary is joined like a field but written without the escape, which is what tells
        // it from a field holding the same character.
        next();
        m_text.push_back(boundary);
    }

    std::string m_text;
    std::size_t m_tokens = 0;
};

} // namespace

std::string_view templateID(DossierExportTemplate exportTemplate)
{
    return namesOf(exportTemplate).identifier;
}

std::string_view templateVersion(DossierExportTemplate)
{
    return "1.0.0";
}

std::string_view logicalFilename(DossierExportTemplate exportTemplate)
{
    return namesOf(exportTemplate).filename;
}

DossierExportRow::DossierExportRow(std::string rowID, std::string label, std::string summary,
                                   const std::vector<std::string> &sourceLocatorIDs)
    : m_rowID(std::move(rowID)), m_label(std::move(label)), m_summary(std::move(summary)),
      m_sourceLocatorIDs(uniqueSortedIdentifiers(sourceLocatorIDs))
{
    requireInput(StrictDossier::isIdentifier(m_rowID));
    requireInput(StrictDossier::isText(m_label, 200));
    requireInput(StrictDossier::isText(m_summary, 4000));
    // The limit applies after duplicates are removed: 40 entries that name 20 different
    // identifiers pass.
    requireInput(!m_sourceLocatorIDs.empty() && m_sourceLocatorIDs.size() <= maximumSourceLocators);
    requireInput(std::all_of(m_sourceLocatorIDs.begin(), m_sourceLocatorIDs.end(), StrictDossier::isIdentifier));
}

nlohmann::ordered_json DossierExportRow::toJSON() const
{
    nlohmann::ordered_json row;
    row["row_id"] = m_rowID;
    row["label"] = m_label;
    row["summary"] = m_summary;
    row["source_locator_ids"] = m_sourceLocatorIDs;
    return row;
}

DossierExportItem::DossierExportItem(DossierExportTemplate exportTemplate, std::vector<DossierExportRow> rows)
    : m_outputKind(exportTemplate), m_rows(std::move(rows))
{
    // Tests the member, because the parameter rows has already been moved from.
    requireInput(!m_rows.empty() && m_rows.size() <= maximumRows);
}

nlohmann::ordered_json DossierExportItem::toJSON() const
{
    nlohmann::ordered_json item;
    item["output_kind"] = toWire(m_outputKind);
    item["logical_filename"] = logicalFilename();
    item["template_id"] = templateID();
    item["template_version"] = templateVersion();
    item["rows"] = nlohmann::ordered_json::array();
    for (const auto &row : m_rows)
        item["rows"].push_back(row.toJSON());
    return item;
}

DossierExportRequest::DossierExportRequest(std::int64_t expectedCaseVersion, std::vector<DossierExportItem> items)
    : m_expectedCaseVersion(expectedCaseVersion), m_items(std::move(items))
{
    requireInput(m_expectedCaseVersion >= 1);
    // Given both end iterators, std::equal also compares the lengths. A missing, surplus, repeated
    // or reordered item therefore fails.
    requireInput(std::equal(m_items.begin(), m_items.end(), allDossierExportTemplates.begin(),
                            allDossierExportTemplates.end(),
                            [](const DossierExportItem &item, DossierExportTemplate expected) {
                                return item.outputKind() == expected;
                            }));
}

nlohmann::ordered_json DossierExportRequest::toJSON() const
{
    nlohmann::ordered_json request;
    request["expected_case_version"] = m_expectedCaseVersion;
    request["items"] = nlohmann::ordered_json::array();
    for (const auto &item : m_items)
        request["items"].push_back(item.toJSON());
    return request;
}

DossierExportContext::DossierExportContext(std::string caseID, DossierExportRequest request,
                                           std::vector<DossierPersistedLocator> locators)
    : m_caseID(std::move(caseID)), m_request(std::move(request)), m_locators(std::move(locators))
{
    // Citations and locators are both keyed by canonicalKey, so they match by that key and not by
    // their raw bytes. Both sets must keep using the same key, or the lookup below would miss
    // valid citations.
    std::unordered_set<std::string> cited;
    for (const auto &item : m_request.items()) {
        for (const auto &row : item.rows()) {
            for (const auto &identifier : row.sourceLocatorIDs())
                cited.insert(canonicalKey(identifier));
        }
    }
    std::unordered_set<std::string> available;
    for (const auto &locator : m_locators)
        available.insert(canonicalKey(locator.id()));

    requireInput(StrictDossier::isIdentifier(m_caseID));
    // all_of is true for an empty set, so having no citations needs its own test.
    requireInput(!cited.empty());
    requireInput(std::all_of(cited.begin(), cited.end(),
                             [&](const std::string &identifier) { return available.contains(identifier); }));
    // Uncited locators may come along, but even they must belong to the case.
    requireInput(std::all_of(m_locators.begin(), m_locators.end(), [&](const DossierPersistedLocator &locator) {
        // Compared in NFC, so composed and decomposed spellings of one case identifier match.
        return unicode::nfcEquals(locator.resource().caseID(), m_caseID);
    }));
    // Sorting makes equality and the fingerprint independent of the order in which locators with
    // different ids were passed. Locators whose ids compare equal keep the caller's order.
    std::stable_sort(m_locators.begin(), m_locators.end(),
                     [](const DossierPersistedLocator &a, const DossierPersistedLocator &b) {
                         return canonicalLess(a.id(), b.id());
                     });
}

std::string DossierExportContext::fingerprint() const
{
    FingerprintWriter writer;
    writer.field(m_caseID);
    // The version is part of the key, so the same items at case versions 3 and 4 give different
    // texts.
    writer.field(std::to_string(m_request.expectedCaseVersion()));
    for (const auto &item : m_request.items()) {
        writer.field(toWire(item.outputKind()));
        writer.field(item.templateID());
        writer.field(item.logicalFilename());
        for (const auto &row : item.rows()) {
            writer.field(row.rowID());
            writer.field(row.label());
            writer.field(row.summary());
            for (const auto &identifier : row.sourceLocatorIDs())
                writer.field(identifier);
            // A row cites between 1 and 32 locators, so its end cannot be found by counting
            // fields; the mark shows where the next row begins.
            writer.endRow();
        }
        writer.endItem();
    }
    for (const auto &locator : m_locators) {
        writer.field(locator.id());
        // A locator that keeps its id but has another anchor digest changes the fingerprint.
        writer.field(locator.locator().anchorSHA256);
    }
    return writer.take();
}

} // namespace varnel
