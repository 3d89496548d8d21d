#pragma once

#include "Dossier/DossierAPIClient.h"
#include "Workspace/RequestLimiter.h"

namespace varnel {

// The places of one workbench load: at most four source bundles run at a time, the rest queue in order.
class DossierRequestLimiter : public RequestLimiter
{
public:
    explicit DossierRequestLimiter(int maxConcurrent = DossierAPIClient::maximumConcurrentRequests)
        : RequestLimiter(maxConcurrent)
    {
    }
};

// The budgeted reads of one workbench load; the 97th fails with requestBudgetExceeded. Clearances before
// document pages are not counted.
class DossierRequestBudget : public RequestBudget
{
public:
    explicit DossierRequestBudget(int maximum = DossierAPIClient::maximumRequestsPerLoad);

    // Reads admitted so far: the snapshot's request count.
    int count() const { return consumed(); }
};

} // namespace varnel
