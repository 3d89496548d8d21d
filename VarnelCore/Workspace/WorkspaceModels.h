#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The workspace's values, decoded tolerantly from the service's statistics and list endpoints. Decoders throw
// on a present value of the wrong JSON type; on the token channel that becomes FirmAPIError::decodingFailed and
// one bad record fails its whole list.
namespace varnel {

// A case's status and the case list's filter. `all` is a filter value only: decoding never yields it.
enum class CaseStatusFilter { all, draft, active, completed };

inline constexpr std::array<CaseStatusFilter, 4> allCaseStatusFilters {
    CaseStatusFilter::all, CaseStatusFilter::draft, CaseStatusFilter::active, CaseStatusFilter::completed
};

std::string_view rawValue(CaseStatusFilter filter);
std::string_view id(CaseStatusFilter filter);
std::string_view title(CaseStatusFilter filter);
std::optional<CaseStatusFilter> caseStatusFilterFromRawValue(std::string_view text);
// The service's status words: trimmed and lower-cased, then matched; anything unknown counts as active.
CaseStatusFilter normalizedCaseStatus(std::string_view statusText);

// Built field by field (designated initializers); the decoder normalizes the status and bounds the progress.
struct FirmCase
{
    std::string id;
    std::optional<std::string> userID;
    // The case's server version, the expected version of case-access writes.
    std::optional<std::int64_t> caseVersion;
    std::string name;
    std::string caseType;
    std::string clientRole;
    CaseStatusFilter status = CaseStatusFilter::active;
    std::string owner;
    std::string court;
    std::string nextAction;
    std::string updatedAt;  // as sent, never parsed
    std::string summary;
    std::string riskLevel;
    double progress = 0;  // fraction 0 to 1

    static constexpr bool readsJSONTolerantly = true;
    static FirmCase fromJSON(const nlohmann::json &object);

    // Only the case's owner, and only for a case that carries a server version of at least 1.
    bool canManageAccess(const std::optional<std::string> &accountUserID) const;

    bool operator==(const FirmCase &) const = default;
};

struct DashboardStats
{
    std::int64_t openCases = 0;
    std::int64_t pendingTasks = 0;
    std::int64_t evidenceItems = 0;
    std::int64_t generatedDocuments = 0;
    std::int64_t activeContracts = 0;
    std::int64_t pendingInvoices = 0;
    // Whether the service reported the metric at all; the loader fills unreported ones from list lengths.
    bool hasPendingTasksMetric = false;
    bool hasActiveContractsMetric = false;
    bool hasPendingInvoicesMetric = false;

    // All zero, no metric reported: the statistics of the empty snapshot.
    DashboardStats() = default;
    // Six counters, every metric reported.
    DashboardStats(std::int64_t open, std::int64_t tasks, std::int64_t evidence, std::int64_t documents,
                   std::int64_t contracts, std::int64_t invoices);

    static constexpr bool readsJSONTolerantly = true;
    static DashboardStats fromJSON(const nlohmann::json &object);

    bool operator==(const DashboardStats &) const = default;
};

// The one display record of every record list.
struct FirmRecord
{
    std::string id;
    std::string title;
    std::string subtitle;
    std::string status;    // as sent, never normalized
    std::string category;
    std::string owner;
    std::string date;      // as sent, never parsed
    std::optional<double> amount;
    std::string detail;
    // The service sent no identifier and `id` is a random UUID made here: it names nothing on the service and
    // must never be sent back as a record identifier.
    bool identifierIsLocal = false;

    static constexpr bool readsJSONTolerantly = true;
    static FirmRecord fromJSON(const nlohmann::json &object);

    bool operator==(const FirmRecord &) const = default;
};

// The whole workspace in memory; no wire form.
struct FirmWorkspaceSnapshot
{
    DashboardStats dashboardStats;
    std::vector<FirmCase> cases;
    std::vector<FirmRecord> clients;
    std::vector<FirmRecord> contacts;
    std::vector<FirmRecord> intakes;
    std::vector<FirmRecord> conflicts;
    std::vector<FirmRecord> tasks;
    std::vector<FirmRecord> invoices;
    std::vector<FirmRecord> approvals;
    std::vector<FirmRecord> evidence;
    std::vector<FirmRecord> documents;
    std::vector<FirmRecord> knowledge;
    std::vector<FirmRecord> contracts;
    std::vector<FirmRecord> downloads;
    std::vector<FirmRecord> members;
    std::vector<FirmRecord> resources;
    std::vector<FirmRecord> archive;
    std::vector<FirmRecord> audit;
    std::vector<FirmRecord> reports;

    // Every counter 0, no metric flag set, every list empty.
    static const FirmWorkspaceSnapshot &empty();

    bool operator==(const FirmWorkspaceSnapshot &) const = default;
};

// One record list of the snapshot and the paths it is read from, first answer wins.
struct WorkspaceRecordList
{
    std::vector<FirmRecord> FirmWorkspaceSnapshot::*field;
    std::vector<std::string_view> paths;  // none for the downloads: they come from the update manifest
};

// The seventeen record lists, in the loader's read order; the downloads come last.
const std::array<WorkspaceRecordList, 17> &workspaceRecordLists();

} // namespace varnel
