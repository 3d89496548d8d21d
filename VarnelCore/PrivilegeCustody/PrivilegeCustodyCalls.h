#pragma once

#include "PrivilegeCustody/PrivilegeCustodyRecords.h"
#include "Transport/FirmAPIClient.h"
#include "Transport/FirmProfessionalNativeSession.h"
#include "Transport/StepUpWrite.h"

#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

// The privilege-custody calls on the native professional channel. Blocking; run them on a worker. Identifiers are
// compared as exact text: another letter case is another identifier.
namespace varnel {

// The answer bodies as the calls read them; every failure is invalidServerResponse. A queue: at most 200
// assignments, unique identifiers, all of `principalID`. Entries: at most 100, unique identifiers, all of
// `matterID`.
std::vector<PrivilegeCustodyProfessionalAssignment> decodePrivilegeCustodyQueue(std::string_view body,
                                                                                std::string_view principalID);
std::vector<PrivilegeCustodyProfessionalEntry> decodePrivilegeCustodyEntries(std::string_view body,
                                                                             std::string_view matterID);
PrivilegeCustodyProfessionalOpinion decodePrivilegeCustodyOpinion(std::string_view body);

// The reviewer's whole queue, asked for without any query.
std::vector<PrivilegeCustodyProfessionalAssignment>
loadPrivilegeCustodyProfessionalQueue(const FirmAPIClient &client, const FirmProfessionalNativeSession &session,
                                      std::stop_token stop = {});

// Checks the identifier (invalidDraft, nothing sent), re-reads the queue (the assignment must be there once,
// active and cleared, else assignmentUnavailable), then reads its entries.
std::vector<PrivilegeCustodyProfessionalEntry>
loadPrivilegeCustodyProfessionalEntries(const FirmAPIClient &client, std::string_view assignmentID,
                                        const FirmProfessionalNativeSession &session, std::stop_token stop = {});

// Seven requests when all goes well: queue, entries, write (428), verification, queue, entries, write with the
// grant. The body is encoded once and sent twice; the assignment and the entry must read the same before and after
// the verification (stateDrift); the recorded opinion must be this assignment's, entry's, matter's and reviewer's.
PrivilegeCustodyProfessionalOpinion submitPrivilegeCustodyProfessionalOpinion(
    const FirmAPIClient &client, std::string_view assignmentID, std::string_view entryID,
    const PrivilegeCustodyProfessionalOpinionDraft &draft, const FirmProfessionalNativeSession &session,
    const OneTimeCodeProvider &requestTOTP, std::stop_token stop = {});

} // namespace varnel
