/*
 * Puts an abstract class between the workbench store and the code that carries out its dossier
 * calls. Each call takes the case, the session and a stop token, blocks, and returns a finished
 * record. An export begins with createExportJob, and the job ID it returns leads on to the status
 * and result calls. Statement drafts go in through buildStatementBundle and come back as one
 * bundle.
 */
#pragma once

#include "Dossier/DossierExport.h"
#include "Dossier/DossierExportJobs.h"
#include "Dossier/DossierStatements.h"
#include "Dossier/DossierWorkbenchSnapshot.h"
#include "Transport/FirmProfessionalNativeSession.h"

#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

namespace varnel {

// Asks the user for the six-digit one-time code; throws when the user cancels or the stop token is stopped.
using DossierTOTPRequest = std::function<std::string(std::stop_token)>;

// The dossier calls as the workbench store reaches them; another implementation can stand in.
// Blocking: run them off the main thread.
class DossierServicing
{
public:
    // Virtual, so deleting an implementation through this base destroys it fully.
    virtual ~DossierServicing() = default;

    virtual DossierWorkbenchSnapshot loadWorkbench(const std::string &caseID,
                                                   const FirmProfessionalNativeSession &session,
                                                   std::stop_token stop) = 0;
    // The caller picks the key: the store passes the same one again when it retries an unchanged
    // context after a transport failure or a 503.
    virtual DossierExportJobStatus createExportJob(const std::string &caseID, const DossierExportContext &context,
                                                   const std::string &idempotencyKey,
                                                   const FirmProfessionalNativeSession &session,
                                                   const DossierTOTPRequest &requestTOTP, std::stop_token stop) = 0;
    // The store passes the case version of its loaded quality record, which ties the drafts to the
    // case as the user saw it.
    virtual DossierStatementBundle buildStatementBundle(const std::string &caseID, std::int64_t expectedCaseVersion,
                                                        const std::vector<DossierStatementDraft> &drafts,
                                                        const FirmProfessionalNativeSession &session,
                                                        std::stop_token stop) = 0;
    virtual std::vector<DossierExportJobStatus> listRecentExportJobs(const std::string &caseID, int limit,
                                                                     const FirmProfessionalNativeSession &session,
                                                                     std::stop_token stop) = 0;
    virtual DossierExportJobStatus getExportJobStatus(const std::string &caseID, const std::string &jobID,
                                                      const FirmProfessionalNativeSession &session,
                                                      std::stop_token stop) = 0;
    // The store compares the job and case IDs in the answer with those it asked for before it
    // keeps the result.
    virtual DossierExportJobResult getExportJobResult(const std::string &caseID, const std::string &jobID,
                                                      const FirmProfessionalNativeSession &session,
                                                      std::stop_token stop) = 0;
};

} // namespace varnel
