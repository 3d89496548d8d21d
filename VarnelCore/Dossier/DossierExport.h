#pragma once

#include "Dossier/DossierLocators.h"
#include "Dossier/DossierWire.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnel {

// The six documents of every export; declaration order is the export order.
enum class DossierExportTemplate {
    reviewSheet,
    evidenceList,
    contradictionTable,
    timeline,
    issueMatrix,
    attachmentList,
};

inline constexpr std::array<DossierExportTemplate, 6> allDossierExportTemplates {
    DossierExportTemplate::reviewSheet, DossierExportTemplate::evidenceList,
    DossierExportTemplate::contradictionTable, DossierExportTemplate::timeline,
    DossierExportTemplate::issueMatrix, DossierExportTemplate::attachmentList,
};

template <>
struct DossierWireNames<DossierExportTemplate>
{
    static constexpr std::array<DossierWireName<DossierExportTemplate>, 6> names { {
        { DossierExportTemplate::reviewSheet, "review_sheet" },
        { DossierExportTemplate::evidenceList, "evidence_list" },
        { DossierExportTemplate::contradictionTable, "contradiction_table" },
        { DossierExportTemplate::timeline, "timeline" },
        { DossierExportTemplate::issueMatrix, "issue_matrix" },
        { DossierExportTemplate::attachmentList, "attachment_list" },
    } };
};

// "base.dossier." and the wire value with "_" written as "-".
std::string_view templateID(DossierExportTemplate exportTemplate);
// "1.0.0" for every template.
std::string_view templateVersion(DossierExportTemplate exportTemplate);
std::string_view logicalFilename(DossierExportTemplate exportTemplate);

// One row of one export document, pointing into the sources by locator identifiers.
class DossierExportRow
{
public:
    static constexpr std::size_t maximumSourceLocators = 32;

    // Throws invalidInput at the first broken rule. The locator identifiers are kept unique and sorted.
    DossierExportRow(std::string rowID, std::string label, std::string summary,
                     const std::vector<std::string> &sourceLocatorIDs);

    const std::string &rowID() const noexcept { return m_rowID; }
    const std::string &label() const noexcept { return m_label; }
    const std::string &summary() const noexcept { return m_summary; }
    const std::vector<std::string> &sourceLocatorIDs() const noexcept { return m_sourceLocatorIDs; }

    nlohmann::ordered_json toJSON() const;
    bool operator==(const DossierExportRow &) const = default;

private:
    std::string m_rowID;
    std::string m_label;
    std::string m_summary;
    std::vector<std::string> m_sourceLocatorIDs;
};

// One export document: the template's own names and 1 to 500 rows in the caller's order.
class DossierExportItem
{
public:
    static constexpr std::size_t maximumRows = 500;

    DossierExportItem(DossierExportTemplate exportTemplate, std::vector<DossierExportRow> rows);

    DossierExportTemplate outputKind() const noexcept { return m_outputKind; }
    std::string_view logicalFilename() const { return varnel::logicalFilename(m_outputKind); }
    std::string_view templateID() const { return varnel::templateID(m_outputKind); }
    std::string_view templateVersion() const { return varnel::templateVersion(m_outputKind); }
    const std::vector<DossierExportRow> &rows() const noexcept { return m_rows; }

    nlohmann::ordered_json toJSON() const;
    bool operator==(const DossierExportItem &) const = default;

private:
    DossierExportTemplate m_outputKind;
    std::vector<DossierExportRow> m_rows;
};

// The body of an export-job creation: the case version last read and the six items in export order.
class DossierExportRequest
{
public:
    DossierExportRequest(std::int64_t expectedCaseVersion, std::vector<DossierExportItem> items);

    std::int64_t expectedCaseVersion() const noexcept { return m_expectedCaseVersion; }
    const std::vector<DossierExportItem> &items() const noexcept { return m_items; }

    nlohmann::ordered_json toJSON() const;
    bool operator==(const DossierExportRequest &) const = default;

private:
    std::int64_t m_expectedCaseVersion;
    std::vector<DossierExportItem> m_items;
};

// A request bound to its case and to the persisted locators its rows cite; no wire form.
class DossierExportContext
{
public:
    // Throws invalidInput unless the case identifier is valid, the rows cite at least one locator, every cited
    // identifier is among the locators and every locator belongs to the case. Keeps the locators sorted by id.
    DossierExportContext(std::string caseID, DossierExportRequest request,
                         std::vector<DossierPersistedLocator> locators);

    const std::string &caseID() const noexcept { return m_caseID; }
    const DossierExportRequest &request() const noexcept { return m_request; }
    const std::vector<DossierPersistedLocator> &locators() const noexcept { return m_locators; }

    // The canonical text of the whole content, the key of an export's idempotency intent: fields joined by
    // U+001F, each row closed by U+001E and each item by U+001D (marks joined like fields), with U+001B,
    // U+001D, U+001E and U+001F inside a field escaped by a preceding U+001B. Different contexts never share one.
    std::string fingerprint() const;

    bool operator==(const DossierExportContext &) const = default;

private:
    std::string m_caseID;
    DossierExportRequest m_request;
    std::vector<DossierPersistedLocator> m_locators;
};

} // namespace varnel
