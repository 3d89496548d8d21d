#pragma once

#include "Dossier/DossierExport.h"
#include "Dossier/DossierWire.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnel {

// Every export is generated for human review and never signed: these single-case statuses are all a record
// may claim, and a record claiming a completed review or a signature is refused.
enum class DossierReviewStatus { pendingHumanReview };
template <>
struct DossierWireNames<DossierReviewStatus>
{
    static constexpr std::array<DossierWireName<DossierReviewStatus>, 1> names { {
        { DossierReviewStatus::pendingHumanReview, "pending_human_review" },
    } };
};

// `unsigned_`: the wire value "unsigned" is a C++ keyword.
enum class DossierSignatureStatus { unsigned_ };
template <>
struct DossierWireNames<DossierSignatureStatus>
{
    static constexpr std::array<DossierWireName<DossierSignatureStatus>, 1> names { {
        { DossierSignatureStatus::unsigned_, "unsigned" },
    } };
};

enum class DossierJobState { queued, running, awaitingHumanReview, completed, failed, cancelled };
template <>
struct DossierWireNames<DossierJobState>
{
    static constexpr std::array<DossierWireName<DossierJobState>, 6> names { {
        { DossierJobState::queued, "queued" },
        { DossierJobState::running, "running" },
        { DossierJobState::awaitingHumanReview, "awaiting_human_review" },
        { DossierJobState::completed, "completed" },
        { DossierJobState::failed, "failed" },
        { DossierJobState::cancelled, "cancelled" },
    } };
};

struct DossierExportStage
{
    std::string stageKey;
    std::string outputKind;
    bool requiresHumanReview = true;

    static DossierExportStage fromJSON(const nlohmann::json &object);
    bool operator==(const DossierExportStage &) const = default;
};

// One export job as the service reports it; identified by jobID.
struct DossierExportJobStatus
{
    static constexpr std::string_view currentContractVersion = "base-dossier-export-job-status.v1";

    std::string contractVersion;
    std::string jobID;
    DossierJobState status = DossierJobState::queued;
    std::int64_t version = 0;
    DossierExportStage stage;
    std::int64_t checkpointCount = 0;
    bool hasResult = false;
    DossierReviewStatus reviewStatus = DossierReviewStatus::pendingHumanReview;
    DossierSignatureStatus signatureStatus = DossierSignatureStatus::unsigned_;
    std::string createdAt;
    std::string updatedAt;

    static DossierExportJobStatus fromJSON(const nlohmann::json &object);
    const std::string &id() const noexcept { return jobID; }
    bool operator==(const DossierExportJobStatus &) const = default;
};

// A case's recent jobs, at most 8.
struct DossierExportJobList
{
    static constexpr std::string_view currentContractVersion = "base-dossier-export-job-list.v1";
    static constexpr std::size_t maximumItems = 8;

    std::string contractVersion;
    std::vector<DossierExportJobStatus> items;

    static DossierExportJobList fromJSON(const nlohmann::json &object);
    bool operator==(const DossierExportJobList &) const = default;
};

// How many summary entries of one document are located, and the ratio in basis points (rounded down).
struct DossierExportSummaryCoverage
{
    std::int64_t total = 0;
    std::int64_t located = 0;
    std::int64_t ratioBasisPoints = 0;

    static DossierExportSummaryCoverage fromJSON(const nlohmann::json &object);
    bool operator==(const DossierExportSummaryCoverage &) const = default;
};

// One generated document with its content inline.
struct DossierExportManifestItem
{
    DossierExportTemplate outputKind = DossierExportTemplate::reviewSheet;
    std::string logicalFilename;
    std::string templateID;
    std::string templateVersion;
    std::string templateSHA256;
    std::string generatorVersion;
    std::vector<std::string> sourceLocatorIDs;
    DossierExportSummaryCoverage summaryCoverage;
    DossierReviewStatus reviewStatus = DossierReviewStatus::pendingHumanReview;
    DossierSignatureStatus signatureStatus = DossierSignatureStatus::unsigned_;
    std::string content;
    std::string contentSHA256;
    std::int64_t contentCharacters = 0;
    std::int64_t contentBytes = 0;

    static DossierExportManifestItem fromJSON(const nlohmann::json &object);
    bool operator==(const DossierExportManifestItem &) const = default;
};

// The output of an export job: the six documents in export order with their totals.
struct DossierExportManifest
{
    static constexpr std::string_view currentContractVersion = "base-dossier-export-manifest.v1";

    std::string contractVersion;
    std::string generatorVersion;
    std::string edition;
    std::string caseID;
    std::int64_t caseVersion = 0;
    std::string scopeBindingSHA256;
    DossierReviewStatus reviewStatus = DossierReviewStatus::pendingHumanReview;
    DossierSignatureStatus signatureStatus = DossierSignatureStatus::unsigned_;
    std::vector<DossierExportManifestItem> items;
    std::int64_t totalCharacters = 0;
    std::int64_t totalBytes = 0;
    std::string manifestSHA256;

    static DossierExportManifest fromJSON(const nlohmann::json &object);
    bool operator==(const DossierExportManifest &) const = default;
};

// The result of a job: running, awaiting human review or completed; identified by jobID.
struct DossierExportJobResult
{
    static constexpr std::string_view currentContractVersion = "base-dossier-export-job-result.v1";

    std::string contractVersion;
    std::string jobID;
    DossierJobState status = DossierJobState::running;
    std::int64_t version = 0;
    DossierReviewStatus reviewStatus = DossierReviewStatus::pendingHumanReview;
    DossierSignatureStatus signatureStatus = DossierSignatureStatus::unsigned_;
    DossierExportManifest manifest;

    static DossierExportJobResult fromJSON(const nlohmann::json &object);
    const std::string &id() const noexcept { return jobID; }
    bool operator==(const DossierExportJobResult &) const = default;
};

} // namespace varnel
