#pragma once

#include "Professional/BaseF14Contract.h"
#include "Professional/BaseProfessionalAssignment.h"
#include "Transport/FirmAPIClient.h"
#include "Transport/FirmProfessionalNativeSession.h"
#include "Transport/StepUpWrite.h"

#include <stop_token>
#include <string>
#include <vector>

// The F14 review's calls on the native professional channel. Blocking; run them on a worker.
namespace varnel {

// What one prepared F14 write is bound to; unlike the task box's scope it carries the digest and the whole cell.
struct BaseF14WriteScope
{
    std::string path;
    std::string assignmentID;
    std::int64_t assignmentVersion = 0;
    std::string resourceID;
    std::int64_t resourceVersion = 0;
    std::string resourceInputSnapshotSHA256;
    BaseF14DueDiligenceCell cell;

    bool operator==(const BaseF14WriteScope &) const = default;
};

// The answer bodies as the calls read them: a cell list of at most 100 valid cells with unique identifiers, one
// opinion; any failure is invalidServerResponse.
std::vector<BaseF14DueDiligenceCell> decodeBaseF14Cells(std::string_view body);
BaseF14DueDiligenceCellOpinion decodeBaseF14Opinion(std::string_view body);

// Re-reads the assignment (it must still be the same F14 opinion assignment, else stateDrift), then lists its
// cells: at most 100, unique identifiers, every one valid (else invalidServerResponse).
std::vector<BaseF14DueDiligenceCell> loadBaseF14DueDiligenceCells(const FirmAPIClient &client,
                                                                  const BaseProfessionalAssignment &assignment,
                                                                  const FirmProfessionalNativeSession &session,
                                                                  std::stop_token stop = {});

// Seven requests when all goes well: read, list, send (428), verify, read, list, send with the grant. Both
// preparations require the assignment and the cell the screen holds, unchanged. The answer must echo the write
// (versions it expected, not the ones after it) or it is invalidServerResponse. Apply the failure handlers
// through runProfessionalWrite.
BaseF14DueDiligenceCellOpinion
submitBaseF14DueDiligenceCellOpinion(const FirmAPIClient &client, const BaseProfessionalAssignment &assignment,
                                     const BaseF14DueDiligenceCell &cell,
                                     const BaseF14DueDiligenceCellSubmission &submission,
                                     const FirmProfessionalNativeSession &session,
                                     const OneTimeCodeProvider &requestTOTP, std::stop_token stop = {});

} // namespace varnel
