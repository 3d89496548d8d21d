/*
 * Helpers for tests that script a FakeFirmService with DLP exception records and then look at what
 * was sent to it. A test serves records with listBody, queues the reply to a decision with
 * answerDecision, and afterwards reads the recorded requests back through decisions, which keeps
 * their order and leaves out GETs and other paths.
 */
#pragma once

#include "Dlp/DlpExceptionLifecycleStore.h"

#include "DlpFixtures.h"
#include "support/FakeFirmService.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace varnel::test {

using json = nlohmann::json;

inline std::string listBody(const std::vector<json> &records)
{
    return json(records).dump();
}

// The DLP writes that reached the service, in order.
inline std::vector<RecordedRequest> decisions(const FakeFirmService &service)
{
    std::vector<RecordedRequest> found;
    for (const RecordedRequest &request : service.requests()) {
        if (request.method == "POST" && request.path.starts_with("/dlp-exceptions"))
            found.push_back(request);
    }
    return found;
}

inline std::vector<std::string> ids(const std::vector<DlpExceptionRequest> &requests)
{
    std::vector<std::string> result;
    for (const auto &request : requests)
        result.push_back(request.id);
    return result;
}

// Answers a decision as the service does: the held record moved on by the deciding account.
inline void answerDecision(FakeFirmService &service, const json &held, const std::string &action,
                           const std::string &actor, std::chrono::milliseconds delay = {})
{
    // An action other than "approve" or "reject" falls through to "revoked", while the path below
    // keeps the action word as it was given.
    const std::string status = action == "approve" ? "approved" : action == "reject" ? "rejected" : "revoked";
    ScriptedAnswer answer = ScriptedAnswer::json(200, decidedDlpJSON(held, status, actor).dump());
    answer.delay = delay;
    service.answer("POST", "/dlp-exceptions/" + held["id"].get<std::string>() + "/" + action, answer);
}

} // namespace varnel::test
