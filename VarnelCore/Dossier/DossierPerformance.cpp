/*
 * Supplies the shared request budget with the dossier's own error for a read beyond the maximum.
 */
#include "Dossier/DossierPerformance.h"

#include "Dossier/DossierClientError.h"

namespace varnel {

DossierRequestBudget::DossierRequestBudget(int maximum)
    : RequestBudget(maximum, [] {
          return std::make_exception_ptr(DossierClientError(DossierClientError::Kind::requestBudgetExceeded));
      })
{
}

} // namespace varnel
