#pragma once

#include "Dossier/DossierResources.h"
#include "Dossier/DossierWire.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace varnel {

enum class DossierEvidenceTextRepresentation { sourcePage };
template <>
struct DossierWireNames<DossierEvidenceTextRepresentation>
{
    static constexpr std::array<DossierWireName<DossierEvidenceTextRepresentation>, 1> names { {
        { DossierEvidenceTextRepresentation::sourcePage, "source_page" },
    } };
};

enum class DossierEvidenceTextPurpose { caseReview };
template <>
struct DossierWireNames<DossierEvidenceTextPurpose>
{
    static constexpr std::array<DossierWireName<DossierEvidenceTextPurpose>, 1> names { {
        { DossierEvidenceTextPurpose::caseReview, "case_review" },
    } };
};

// The outcome of both preflights.
enum class DossierEvidenceTextAccessStatus { approved, blocked };
template <>
struct DossierWireNames<DossierEvidenceTextAccessStatus>
{
    static constexpr std::array<DossierWireName<DossierEvidenceTextAccessStatus>, 2> names { {
        { DossierEvidenceTextAccessStatus::approved, "approved" },
        { DossierEvidenceTextAccessStatus::blocked, "blocked" },
    } };
};

// What a document preflight clears: page text, the locator list, or locator resolution.
enum class DossierDocumentRepresentation { sourcePageText, sourceLocatorList, sourceLocatorResolve };
template <>
struct DossierWireNames<DossierDocumentRepresentation>
{
    static constexpr std::array<DossierWireName<DossierDocumentRepresentation>, 3> names { {
        { DossierDocumentRepresentation::sourcePageText, "source_page_text" },
        { DossierDocumentRepresentation::sourceLocatorList, "source_locator_list" },
        { DossierDocumentRepresentation::sourceLocatorResolve, "source_locator_resolve" },
    } };
};

// The clearance and policy fields every preflight answer opens with; read only as part of a preflight.
struct DossierPreflightPolicy
{
    std::string clearanceID;
    DossierEvidenceTextAccessStatus status = DossierEvidenceTextAccessStatus::blocked;
    std::string policyVersion;
    std::string policyReleaseID;
    std::string policyReleaseVersion;
    std::string policyScope;
    std::string policySHA256;
    std::string expiresAt;

    bool operator==(const DossierPreflightPolicy &) const = default;
};

// The service's policy answer before a document's text or locators are read.
struct DossierDocumentRepresentationPreflight : DossierPreflightPolicy
{
    std::string documentSnapshotSHA256;
    DossierDocumentRepresentation exportFormat = DossierDocumentRepresentation::sourcePageText;
    DossierDocumentRepresentation representation = DossierDocumentRepresentation::sourcePageText;
    std::string recipientUserID;
    std::string resourceSelector;
    std::int64_t findingCount = 0;
    std::vector<std::string> findingTypes;
    std::string scanSHA256;
    std::optional<std::string> exceptionStatus;

    static DossierDocumentRepresentationPreflight fromJSON(const nlohmann::json &object);
    // Approved, or blocked with an approved exception.
    bool isUsable() const;
    bool operator==(const DossierDocumentRepresentationPreflight &) const = default;
};

// The evidence page a text-access preflight covers.
struct DossierEvidenceTextAccessSelection
{
    std::int64_t sourceVersion = 0;
    std::int64_t pageNumber = 0;

    static DossierEvidenceTextAccessSelection fromJSON(const nlohmann::json &object);
    bool operator==(const DossierEvidenceTextAccessSelection &) const = default;
};

// The service's policy answer before an evidence page's text is read; approved exactly without findings.
struct DossierEvidenceTextAccessPreflight : DossierPreflightPolicy
{
    std::string evidenceID;
    DossierEvidenceTextRepresentation representation = DossierEvidenceTextRepresentation::sourcePage;
    DossierEvidenceTextPurpose purpose = DossierEvidenceTextPurpose::caseReview;
    DossierEvidenceTextAccessSelection selection;
    std::string textSnapshotSHA256;
    std::int64_t findingCount = 0;
    std::vector<std::string> findingTypes;
    std::string scanSHA256;

    static DossierEvidenceTextAccessPreflight fromJSON(const nlohmann::json &object);
    bool operator==(const DossierEvidenceTextAccessPreflight &) const = default;
};

// One evidence page released under a clearance, wrapped in its watermark. The offsets count Unicode scalars.
struct DossierEvidenceControlledSourcePage
{
    std::string evidenceID;
    DossierEvidenceTextRepresentation representation = DossierEvidenceTextRepresentation::sourcePage;
    DossierEvidenceTextPurpose purpose = DossierEvidenceTextPurpose::caseReview;
    std::string clearanceID;
    std::string watermark;
    std::string content;
    std::int64_t contentStart = 0;
    std::int64_t contentEnd = 0;
    std::string contentSHA256;
    std::string watermarkedContentSHA256;
    std::int64_t sourceVersion = 0;
    std::string extractionSnapshotID;
    std::int64_t pageNumber = 0;
    DossierPaginationKind paginationKind = DossierPaginationKind::physicalPages;

    static DossierEvidenceControlledSourcePage fromJSON(const nlohmann::json &object);
    bool operator==(const DossierEvidenceControlledSourcePage &) const = default;
};

// The client's result of loading one page: a controlled evidence page or a document page.
using DossierLoadedSourcePage = std::variant<DossierEvidenceControlledSourcePage, DossierSourcePage>;

} // namespace varnel
