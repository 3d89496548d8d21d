#include "Workspace/WorkspaceLoader.h"

#include "Workspace/AppUpdate.h"
#include "Workspace/WorkspacePerformance.h"

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <system_error>
#include <thread>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace varnel {

namespace {

constexpr std::size_t readCount = 19;
static_assert(std::tuple_size_v<std::remove_cvref_t<decltype(workspaceRecordLists())>> + 2 == readCount);
constexpr std::size_t workspaceReadCount = 18;  // the manifest does not count as a workspace read

// Read indices (0-based) that start together; a wave starts only when the one before has finished.
constexpr std::array<std::pair<std::size_t, std::size_t>, 5> waves { {
    { 0, 4 }, { 4, 8 }, { 8, 12 }, { 12, 15 }, { 15, 19 } } };

bool isStoppingError(const FirmAPIError &error)
{
    switch (error.kind()) {
    case FirmAPIError::Kind::httpStatus:
        return error.statusCode() == 401 || error.statusCode() == 403;
    case FirmAPIError::Kind::responseTooLarge:
    case FirmAPIError::Kind::listTooLarge:
    case FirmAPIError::Kind::requestBudgetExceeded:
        return true;
    case FirmAPIError::Kind::insecureAuthenticationTransport:
    case FirmAPIError::Kind::invalidResponse:
    case FirmAPIError::Kind::decodingFailed:
        return false;
    }
    return false;
}

// Anything but a FirmAPIError (a transport failure, a cancellation) is judged as an invalid response.
FirmAPIError asFirmAPIError(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const FirmAPIError &e) {
        return e;
    } catch (...) {
        return FirmAPIError(FirmAPIError::Kind::invalidResponse);
    }
}

// The first path that answers wins; a stopping error ends the walk at once, otherwise the last path's error stands.
template <typename T>
std::vector<T> fetchFirstWorkspaceList(const FirmAPIClient &client, const std::vector<std::string_view> &paths,
                                       const std::string &token, const QueryItems &queryItems, RequestBudget &budget,
                                       std::stop_token stop)
{
    if (paths.empty())
        throw FirmAPIError(FirmAPIError::Kind::invalidResponse);
    for (std::size_t i = 0;; ++i) {
        try {
            budget.consume();
            return client.fetch<FlexibleListResponse<T>>(paths[i], token, queryItems, {}, stop).items;
        } catch (...) {
            FirmAPIError error = asFirmAPIError(std::current_exception());
            if (isStoppingError(error) || i + 1 == paths.size())
                throw error;
        }
    }
}

FirmAPIError preferredWorkspaceError(const std::vector<FirmAPIError> &errors)
{
    if (errors.empty())
        return FirmAPIError(FirmAPIError::Kind::invalidResponse);
    for (const FirmAPIError &error : errors) {
        if (error.isHTTPStatus(401) || error.isHTTPStatus(403))
            return error;
    }
    return errors.front();
}

// A wave's reads start together; the next wave starts only when every read of this one has finished.
void runInWaves(const std::vector<std::function<void()>> &reads)
{
    for (const auto &[first, last] : waves) {
        std::vector<std::jthread> running;
        for (std::size_t index = first; index < last; ++index) {
            try {
                running.emplace_back(reads[index]);
            } catch (const std::system_error &) {
                reads[index]();  // no thread to be had: the wave just gets narrower
            }
        }
        for (std::jthread &thread : running)
            thread.join();
    }
}

} // namespace

FirmWorkspaceSnapshot loadWorkspace(const FirmAPIClient &client, const std::string &token, std::stop_token stop)
{
    const QueryItems queryItems { { "page_size", "100" } };
    WorkspaceRequestLimiter limiter;
    WorkspaceRequestBudget budget;

    // Each read writes only its own field and its own error slot, so the reads share nothing else.
    FirmWorkspaceSnapshot fetched;
    std::array<std::optional<FirmAPIError>, readCount> errors;

    auto read = [&](std::size_t index, auto work) {
        return [&, index, work] {
            try {
                // One permit across all of a list's candidate paths.
                limiter.withPermit(work, stop);
            } catch (...) {
                errors[index] = asFirmAPIError(std::current_exception());
            }
        };
    };
    std::vector<std::function<void()>> reads;
    reads.reserve(readCount);
    reads.push_back(read(0, [&] {
        budget.consume();
        fetched.dashboardStats = client.fetch<DashboardStats>("/dashboard/stats", token, {}, {}, stop);
    }));
    reads.push_back(read(1, [&] {
        fetched.cases = fetchFirstWorkspaceList<FirmCase>(client, { "/cases", "/cases/", "/firm/cases" }, token,
                                                          queryItems, budget, stop);
    }));
    // Reads 3 to 19: the record lists, the downloads (the update manifest) last.
    for (const WorkspaceRecordList &list : workspaceRecordLists()) {
        const std::size_t index = reads.size();
        if (list.paths.empty()) {
            reads.push_back(read(index, [&, field = list.field] {
                fetched.*field = { fetchUpdateManifestRecord(client, budget, stop) };
            }));
        } else {
            reads.push_back(read(index, [&, list = &list] {
                fetched.*(list->field) = fetchFirstWorkspaceList<FirmRecord>(client, list->paths, token, queryItems,
                                                                              budget, stop);
            }));
        }
    }

    runInWaves(reads);

    std::vector<FirmAPIError> collected;
    std::size_t successes = 0;
    for (std::size_t index = 0; index < readCount; ++index) {
        if (errors[index])
            collected.push_back(*errors[index]);
        else if (index < workspaceReadCount)
            ++successes;
    }
    for (const FirmAPIError &error : collected) {
        if (isStoppingError(error))
            throw error;
    }
    if (successes == 0)
        throw preferredWorkspaceError(collected);

    // Metrics the statistics did not report come from the lists; reported ones stay, even where they differ.
    DashboardStats &stats = fetched.dashboardStats;
    if (!stats.hasPendingTasksMetric) {
        stats.pendingTasks = static_cast<std::int64_t>(fetched.tasks.size());
        stats.hasPendingTasksMetric = true;
    }
    if (!stats.hasActiveContractsMetric) {
        stats.activeContracts = static_cast<std::int64_t>(fetched.contracts.size());
        stats.hasActiveContractsMetric = true;
    }
    if (!stats.hasPendingInvoicesMetric) {
        stats.pendingInvoices = static_cast<std::int64_t>(fetched.invoices.size());
        stats.hasPendingInvoicesMetric = true;
    }
    return fetched;
}

FirmWorkspaceSnapshot FirmAPIWorkspaceService::loadWorkspace(const std::string &token, std::stop_token stop)
{
    return varnel::loadWorkspace(m_client, token, stop);
}

} // namespace varnel
