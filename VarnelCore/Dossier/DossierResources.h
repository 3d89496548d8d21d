#pragma once

#include "Dossier/DossierWire.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace varnel {

enum class DossierResourceKind { evidence, document };
template <>
struct DossierWireNames<DossierResourceKind>
{
    static constexpr std::array<DossierWireName<DossierResourceKind>, 2> names { {
        { DossierResourceKind::evidence, "evidence" },
        { DossierResourceKind::document, "document" },
    } };
};

// Evidence is paginated by physical pages, documents by logical sections.
enum class DossierPaginationKind { physicalPages, logicalSections };
template <>
struct DossierWireNames<DossierPaginationKind>
{
    static constexpr std::array<DossierWireName<DossierPaginationKind>, 2> names { {
        { DossierPaginationKind::physicalPages, "physical" },
        { DossierPaginationKind::logicalSections, "logical_sections" },
    } };
};

// One evidence item of a case. The list item may carry any of its 22 known keys; six are read.
struct DossierEvidence
{
    std::string id;
    std::string caseID;
    std::string name;
    std::string evidenceType;
    std::optional<std::string> fileType;
    bool isProcessed = false;

    static DossierEvidence fromJSON(const nlohmann::json &object);
    bool operator==(const DossierEvidence &) const = default;
};

// One document of a case. The list item may carry any of its 9 known keys; six are read.
struct DossierDocument
{
    std::string id;
    std::string caseID;
    std::string name;
    std::string documentType;
    std::string status;
    std::int64_t version = 0;

    static DossierDocument fromJSON(const nlohmann::json &object);
    bool operator==(const DossierDocument &) const = default;
};

// The address of one source: an evidence item, or one version of a document, of a case. Made in code only.
class DossierResource
{
public:
    static DossierResource evidence(std::string id, std::string caseID);
    static DossierResource document(std::string id, std::string caseID, std::int64_t version);

    DossierResourceKind kind() const noexcept { return m_kind; }
    const std::string &id() const noexcept { return m_id; }
    const std::string &caseID() const noexcept { return m_caseID; }
    // The document's version; none for evidence.
    std::optional<std::int64_t> version() const noexcept { return m_version; }
    DossierPaginationKind expectedPaginationKind() const noexcept;

    // Throws invalidInput unless both identifiers follow the identifier rule and a document's version is >= 1.
    void validate() const;

    bool operator==(const DossierResource &) const = default;

private:
    DossierResource(DossierResourceKind kind, std::string id, std::string caseID, std::optional<std::int64_t> version);

    DossierResourceKind m_kind;
    std::string m_id;
    std::string m_caseID;
    std::optional<std::int64_t> m_version;
};

// The index of one source version.
struct DossierSourceIndex
{
    std::string sourceVersionID;
    std::int64_t sourceVersion = 0;
    std::string extractionSnapshotID;
    std::string sourceSHA256;
    std::string contentSHA256;
    std::int64_t pageCount = 0;
    std::int64_t locatorCount = 0;
    DossierPaginationKind paginationKind = DossierPaginationKind::physicalPages;
    std::string extractionEngine;

    static DossierSourceIndex fromJSON(const nlohmann::json &object);
    // This index, unchanged, when it fits the kind of resource. Throws invalidInput for a bad resource, else
    // resourceMismatch.
    DossierSourceIndex validated(const DossierResource &resource) const;
    bool operator==(const DossierSourceIndex &) const = default;
};

// One page of a document's stored text.
struct DossierSourcePage
{
    std::int64_t sourceVersion = 0;
    std::string extractionSnapshotID;
    std::int64_t pageNumber = 0;
    std::string pageText;
    std::string pageTextSHA256;
    DossierPaginationKind paginationKind = DossierPaginationKind::logicalSections;

    static DossierSourcePage fromJSON(const nlohmann::json &object);
    bool operator==(const DossierSourcePage &) const = default;
};

} // namespace varnel

// Resources are looked up by value (kind, identifiers and version).
template <>
struct std::hash<varnel::DossierResource>
{
    std::size_t operator()(const varnel::DossierResource &resource) const noexcept;
};
