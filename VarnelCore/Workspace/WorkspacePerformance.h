#pragma once

#include "Transport/FirmAPIClient.h"
#include "Workspace/RequestLimiter.h"

namespace varnel {

// The permits of one workspace load: as many as the HTTP session's connections per host.
class WorkspaceRequestLimiter : public RequestLimiter
{
public:
    explicit WorkspaceRequestLimiter(int maxConcurrent = FirmAPIClient::workspaceMaximumConcurrentRequests)
        : RequestLimiter(maxConcurrent)
    {
    }
};

// The requests of one workspace load: statistics, every list's candidate paths and the manifest make exactly 52.
// Spent: FirmAPIError::requestBudgetExceeded.
class WorkspaceRequestBudget : public RequestBudget
{
public:
    explicit WorkspaceRequestBudget(int maximum = FirmAPIClient::workspaceMaximumRequestCount);
};

} // namespace varnel
