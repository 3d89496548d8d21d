/*
 * Hands the base budget a factory that builds a new requestBudgetExceeded error when called.
 */
#include "Workspace/WorkspacePerformance.h"

namespace varnel {

WorkspaceRequestBudget::WorkspaceRequestBudget(int maximum)
    : RequestBudget(maximum,
                    [] { return std::make_exception_ptr(FirmAPIError(FirmAPIError::Kind::requestBudgetExceeded)); })
{
}

} // namespace varnel
