/*
 * Stands in for the dossier service inside one process, so that callers can be tested for waiting,
 * cancellation, repeated calls and changed answers. The builder functions patch shared JSON
 * fixtures and run them through the decoders, so the records obey the same rules as decoded
 * answers. Each service call adds to a counter, waits at a common gate, and then returns what the
 * test's handler gives or, without a handler, a default record. Handlers are read without a lock,
 * so they should be set before another thread can make a call.
 */
#pragma once

// A DossierServicing whose answers the test scripts, with records built from the shared fixtures. Every call is
// counted; a call can be held until the test opens its gate, and a held call ends with a cancellation when its
// stop token is stopped.

#include "Dossier/DossierServicing.h"
#include "Dossier/DossierWorkbenchSnapshot.h"
#include "Transport/TransportError.h"

#include "DossierFixtures.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace varnel::test {

// Only the session's JTI varies, so a test can tell which session a call was made with.
inline FirmProfessionalNativeSession scriptedSession(const std::string &jti = "jti-0123456789abcdef")
{
    return { jti, FirmProfessionalNativeSession::macOSClientID, "v1.device-0123456789",
             "6f1c2b8e-3d4a-4c5b-9e7f-0a1b2c3d4e5f", "7f1c2b8e-3d4a-4c5b-9e7f-0a1b2c3d4e5f",
             "8f1c2b8e-3d4a-4c5b-9e7f-0a1b2c3d4e5f", "partner", "mfa" };
}

// Patches the JSON before decoding, so an id or version the decoder refuses fails here and not
// later in the test.
inline DossierQuality qualityOf(const std::string &caseID, std::int64_t caseVersion = 7)
{
    Json body = qualityJSON();
    body["case_id"] = caseID;
    body["case_version"] = caseVersion;
    return decodeJSON<DossierQuality>(body);
}

// The resource id is written into the locator as well as into its address, so the two name the
// same resource. The case id goes into the address alone.
inline DossierPersistedLocator evidenceLocator(const std::string &id, const std::string &caseID = "case-1",
                                               const std::string &resourceID = "ev-1")
{
    auto decoded = decodeJSON<DossierSourceLocator>(evidenceLocatorJSON());
    decoded.resourceID = resourceID;
    return DossierPersistedLocator(id, decoded, DossierResource::evidence(resourceID, caseID));
}

// Makes one locator for each id, in the given order and without removing duplicates. The counts in
// the quality record stay those of the fixture, whatever the number of locators.
inline DossierWorkbenchSnapshot snapshotOf(const std::string &caseID, const std::vector<std::string> &locatorIDs,
                                           int requestCount = 12,
                                           std::vector<DossierCursorObservation> cursors = {})
{
    std::vector<DossierPersistedLocator> locators;
    for (const auto &id : locatorIDs)
        locators.push_back(evidenceLocator(id, caseID));
    // The id ev-1 must stay the same as the default resource id of evidenceLocator, since the
    // locators above point to this evidence.
    std::vector<DossierEvidence> evidences { { "ev-1", caseID, "借款合同", "书证", std::nullopt, true } };
    return DossierWorkbenchSnapshot(caseID, qualityOf(caseID), std::move(evidences), {}, {}, locators,
                                    std::move(cursors), requestCount);
}

inline DossierExportJobStatus jobOf(const std::string &jobID, bool hasResult = false)
{
    Json body = jobStatusJSON();
    body["job_id"] = jobID;
    body["has_result"] = hasResult;
    // The service counts one checkpoint exactly when a result exists.
    body["checkpoint_count"] = hasResult ? 1 : 0;
    return decodeJSON<DossierExportJobStatus>(body);
}

// The case id sits inside the manifest and not at the top of the body; everything else is left as
// in the fixture.
inline DossierExportJobResult resultOf(const std::string &jobID, const std::string &caseID = "case-1")
{
    Json body = jobResultJSON();
    body["job_id"] = jobID;
    body["manifest"]["case_id"] = caseID;
    return decodeJSON<DossierExportJobResult>(body);
}

inline DossierStatementBundle bundleOf(const std::string &caseID, const std::vector<std::string> &locatorIDs)
{
    Json body = bundleJSON();
    body["case_id"] = caseID;
    // The ids and the locators are filled as lists of equal length: two ids give two locators. The
    // locators are copies of one fixture and differ from each other only in the id at the same
    // position.
    body["statements"][0]["source_locator_ids"] = locatorIDs;
    body["statements"][0]["source_locators"] = Json::array();
    for (std::size_t i = 0; i < locatorIDs.size(); ++i)
        body["statements"][0]["source_locators"].push_back(documentLocatorJSON());
    body["relations"] = Json::array();
    return decodeJSON<DossierStatementBundle>(body);
}

// A handler runs on the caller's thread after the gate and outside the mutex, so it may itself
// call open() or close(). What it throws reaches the caller as if the service had failed.
class ScriptedDossierService : public DossierServicing
{
public:
    std::function<DossierWorkbenchSnapshot(const std::string &caseID)> onLoad;
    std::function<DossierExportJobStatus(const std::string &key, const DossierTOTPRequest &)> onExport;
    std::function<DossierStatementBundle(std::int64_t version, const std::vector<DossierStatementDraft> &)> onStatement;
    std::function<std::vector<DossierExportJobStatus>()> onList;
    std::function<DossierExportJobStatus(const std::string &jobID)> onStatus;
    std::function<DossierExportJobResult(const std::string &jobID)> onResult;

    // Counters go up before the gate, so a test can wait for a count to change and know that a
    // call has arrived while it is still held.
    std::atomic<int> loads { 0 };
    std::atomic<int> exports { 0 };
    std::atomic<int> statements { 0 };
    // Counts listing, status and result calls together, so it tells how much recovery work was
    // done but not of which kind.
    std::atomic<int> recoveries { 0 };
    // Both lists are appended to under the mutex and before the gate, so a call that is later
    // cancelled has still left its entry.
    std::vector<std::string> keys;
    std::vector<std::string> sessionJTIs;

    // While closed, every call waits (and a stop ends it with a cancellation).
    void close()
    {
        std::lock_guard lock(m_mutex);
        m_open = false;
    }
    void open()
    {
        {
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        // Wakes every held call, since one opening lets them all through. The lock is released
        // first so that they can take it at once.
        m_changed.notify_all();
    }

    DossierWorkbenchSnapshot loadWorkbench(const std::string &caseID, const FirmProfessionalNativeSession &session,
                                           std::stop_token stop) override
    {
        ++loads;
        {
            std::lock_guard lock(m_mutex);
            sessionJTIs.push_back(session.sessionJTI);
        }
        waitOpen(stop);
        return onLoad ? onLoad(caseID) : snapshotOf(caseID, { "loc-1", "loc-2" });
    }
    DossierExportJobStatus createExportJob(const std::string &, const DossierExportContext &,
                                           const std::string &idempotencyKey, const FirmProfessionalNativeSession &,
                                           const DossierTOTPRequest &requestTOTP, std::stop_token stop) override
    {
        ++exports;
        {
            std::lock_guard lock(m_mutex);
            keys.push_back(idempotencyKey);
        }
        waitOpen(stop);
        // The default answer never asks for a one-time code; a test that needs the request made
        // has to do so in onExport.
        return onExport ? onExport(idempotencyKey, requestTOTP) : jobOf("job-1");
    }
    DossierStatementBundle buildStatementBundle(const std::string &caseID, std::int64_t expectedCaseVersion,
                                                const std::vector<DossierStatementDraft> &drafts,
                                                const FirmProfessionalNativeSession &, std::stop_token stop) override
    {
        ++statements;
        waitOpen(stop);
        // Without a handler the bundle takes the locator ids of the first draft, so drafts must
        // not be empty in that case.
        return onStatement ? onStatement(expectedCaseVersion, drafts)
                           : bundleOf(caseID, drafts.front().sourceLocatorIDs());
    }
    std::vector<DossierExportJobStatus> listRecentExportJobs(const std::string &, int,
                                                             const FirmProfessionalNativeSession &,
                                                             std::stop_token stop) override
    {
        ++recoveries;
        waitOpen(stop);
        // The default is a list with a single job that has no result yet.
        return onList ? onList() : std::vector { jobOf("job-1") };
    }
    DossierExportJobStatus getExportJobStatus(const std::string &, const std::string &jobID,
                                              const FirmProfessionalNativeSession &, std::stop_token stop) override
    {
        ++recoveries;
        waitOpen(stop);
        return onStatus ? onStatus(jobID) : jobOf(jobID);
    }
    DossierExportJobResult getExportJobResult(const std::string &caseID, const std::string &jobID,
                                              const FirmProfessionalNativeSession &, std::stop_token stop) override
    {
        ++recoveries;
        waitOpen(stop);
        return onResult ? onResult(jobID) : resultOf(jobID, caseID);
    }

private:
    // Checks the gate before the stop token: with the gate open, a call goes through even if a
    // stop was already requested. With it closed, a stop ends the call with the cancelled error,
    // and its handler does not run.
    void waitOpen(std::stop_token stop)
    {
        std::unique_lock lock(m_mutex);
        while (!m_open) {
            if (stop.stop_requested())
                throw TransportError(TransportError::Kind::cancelled);
            // Stopping the token does not notify this condition variable, so the wait is limited
            // to 10 ms to look at the token again. The loop also covers wake-ups without cause.
            m_changed.wait_for(lock, std::chrono::milliseconds(10));
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    // Starts open, so tests that don't use the gate are not held up.
    bool m_open = true;
};

} // namespace varnel::test
