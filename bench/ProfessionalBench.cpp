/*
 * Measures the professional task box and the F14 review in two ways. The list benchmarks build
 * numbered records, dump them and let strictOverPlain time the strict decoder against a plain
 * parse. The last benchmark scripts a fake firm service to demand a step-up, then times a complete
 * professional action against bare requests to the same service. All three report ratios, so both
 * sides of each comparison run in the same iteration, one straight after the other.
 */
#include "Professional/BaseF14Review.h"
#include "Professional/ProfessionalTaskBox.h"

#include "support/FakeFirmService.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>

using namespace varnel;
using json = nlohmann::json;

namespace {

using Clock = std::chrono::steady_clock;

// Used for the scripted route, for the id inside the scripted assignment and for the action
// itself; the three have to name the same assignment.
constexpr const char *assignmentID = "0b7a3c1e-5d2f-4a6b-8c9d-1e2f3a4b5c6d";

// Needs a prefix of 23 characters: with the dash and 12 digits that makes 36, and the last of the
// 37 bytes is the terminator. 42 becomes -000000000042 after the prefix.
std::string numbered(const char *prefix, int i)
{
    char id[37];
    std::snprintf(id, sizeof id, "%s-%012d", prefix, i);
    return id;
}

// Describes an active assignment on which no opinion exists yet: opinion_active is false, and the
// active opinion's id and expected version are therefore null. The one available action,
// record_opinion, fits the opinion draft written in the step-up benchmark.
json assignment(const std::string &id)
{
    return { { "id", id },
             { "resource_type", "tax_exposure" },
             { "resource_id", "1c8b4d2f-6e3a-4b7c-9d0e-2f3a4b5c6d7e" },
             { "resource_version", 7 },
             { "version", 4 },
             { "status", "active" },
             { "conflict_status", "cleared" },
             { "resource_input_snapshot_sha256", std::string(64, 'c') },
             { "valid_until", "2099-01-01T00:00:00Z" },
             { "available_actions", json::array({ "record_opinion" }) },
             { "action_preconditions",
               { { "identity_current", true }, { "assignment_current", true }, { "authorization_current", true },
                 { "qualification_current", true }, { "resource_current", true }, { "manager_separated", false },
                 { "conflict_ready", true }, { "opinion_active", false }, { "active_opinion_id", nullptr },
                 { "expected_opinion_version", nullptr } } } };
}

// Only the id, requirement code, evidence count and version vary with i, so cell 0 has no evidence
// and version 1, while cell 99 has 99 and version 100. The two timestamps differ in form on
// purpose of coverage: one in UTC, one with milliseconds and an offset.
json cell(int i)
{
    return { { "id", numbered("3e0d6f4b-8a5c-4d9e-9f2a", i) },
             { "enterprise_id", "5a2f8b6d-0c7e-4f1a-9b4c-6d7e8f901234" },
             { "project_id", "6b3a9c7e-1d8f-4a2b-8c5d-7e8f90123456" },
             { "review_id", "4f1e7a5c-9b6d-4e0f-8a3b-5c6d7e8f9012" },
             { "investment_transaction_id", "7c4b0d8f-2e9a-4b3c-9d6e-8f9012345678" },
             { "requirement_code", "DD.corp/" + std::to_string(i) },
             { "requirement_title", "股权结构与实际控制人核验，含境外架构与代持安排的穿透说明" },
             { "requirement_category", "corporate" },
             { "assessment_status", "evidence_partial" },
             { "risk_candidate", "medium" },
             { "owner_role_code", "legal.reviewer" },
             { "conclusion_snapshot_sha256", std::string(64, 'f') },
             { "professional_review_required", true },
             { "due_diligence_completed", false },
             { "legal_clearance_granted", false },
             { "evidence_count", i },
             { "latest_professional_outcome", "evidence_insufficient" },
             { "version", 1 + i },
             { "created_at", "2026-11-01T08:00:00Z" },
             { "updated_at", "2026-11-02T08:00:00.123+08:00" } };
}

// Both sides read the same string, and each frees its result before its clock stops. The first
// clock reading after the decoder ends one interval and starts the other, so no time falls between
// them.
template <typename Decode>
void strictOverPlain(benchmark::State &state, const std::string &body, Decode decode)
{
    Clock::duration strictTime {};
    Clock::duration plainTime {};
    for (auto _ : state) {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(decode(body));
        const auto middle = Clock::now();
        benchmark::DoNotOptimize(json::parse(body));
        plainTime += Clock::now() - middle;
        strictTime += middle - start;
    }
    state.counters["strict_over_plain"] = static_cast<double>(strictTime.count()) / static_cast<double>(plainTime.count());
    state.counters["body_bytes"] = static_cast<double>(body.size());
}

// The task box's list: 200 assignments, strictly, against a plain parse of the same bytes.
void assignmentListDecoding(benchmark::State &state)
{
    json list = json::array();
    // The assignments differ in their id alone, ending in 000000000000 to 000000000199, so no id
    // occurs twice in the list.
    for (int i = 0; i < 200; ++i)
        list.push_back(assignment(numbered("0b7a3c1e-5d2f-4a6b-8c9d", i)));
    strictOverPlain(state, list.dump(), [](const std::string &body) { return decodeProfessionalAssignments(body); });
}

// The F14 review's list: 100 cells.
void cellListDecoding(benchmark::State &state)
{
    json list = json::array();
    for (int i = 0; i < 100; ++i)
        list.push_back(cell(i));
    // The text is dumped once, before the timed loop, so neither building the cells nor
    // serialising them enters the ratio.
    strictOverPlain(state, list.dump(), [](const std::string &body) { return decodeBaseF14Cells(body); });
}

// A whole step-up write (five requests and the checks between them) against as many bare round trips.
void stepUpWriteAgainstBareRoundTrips(benchmark::State &state)
{
    test::FakeFirmService service;
    // The read and the write share this path; the write adds /opinions to it.
    const std::string readPath = std::string("/company/global-legal/professional/assignments/") + assignmentID;
    service.answer("GET", readPath, test::ScriptedAnswer::json(200, assignment(assignmentID).dump()));
    test::ScriptedAnswer demand = test::ScriptedAnswer::json(
        428, json { { "detail", { { "code", "firm_professional_step_up_required" }, { "message", "step-up" } } } }.dump());
    // The challenge has to be added before the lambda below is created, since the lambda copies
    // the answer as it stands then.
    demand.headers.emplace_back("X-Step-Up-Challenge", "challenge-bound-to-resource-0001");
    // One route plays both halves of the step-up: a POST without the grant header gets the 428
    // with its challenge, and one that carries the header gets 200. The answer is captured by
    // value because demand is declared after the service and so is destroyed before it.
    service.answerWith("POST", readPath + "/opinions", [demand](const test::RecordedRequest &request) {
        return request.hasHeader("X-Step-Up-Grant") ? test::ScriptedAnswer::json(200, "{}") : demand;
    });
    // Supplies the grant that a verified step-up code is exchanged for, so that the write can be
    // repeated with it.
    service.answer("POST", "/auth/firm/professional/action-step-up/verify",
                   test::ScriptedAnswer::json(200, R"({"step_up_grant":"grant-single-use-0123456789","expires_in":300})"));
    service.answer("GET", "/ping", test::ScriptedAnswer::json(200, "{}"));

    // Takes its address from the running service, so the service has to be constructed first;
    // being declared earlier, it also outlives the client.
    const FirmAPIClient client(APIConfiguration { service.baseURL() });
    const FirmProfessionalNativeSession session { "session-jti-0123456789abcdef", FirmProfessionalNativeSession::macOSClientID,
                                                  "device-0123456789abcdef", "6f1c2b8e-3d4a-4c5b-9e7f-0a1b2c3d4e5f",
                                                  "7f1c2b8e-3d4a-4c5b-9e7f-0a1b2c3d4e5f",
                                                  "8f1c2b8e-3d4a-4c5b-9e7f-0a1b2c3d4e5f", "partner", "mfa" };
    const BaseProfessionalActionDraft draft = ProfessionalOpinionDraft {
        ProfessionalOpinionDecision::returned, std::string(64, 'b'), std::nullopt,
        { ProfessionalSourceReference("PRC-DSL", "2021-09", std::nullopt) },
        { ProfessionalEvidenceReference(std::nullopt, std::string(64, 'a'), std::nullopt) }, "2099-01-01T00:00:00Z" };
    // Built once, outside the loop, so the bare side pays for sending only, while the write side
    // also pays for building its own requests.
    const HttpRequest ping = client.makeNativeProfessionalRequest(session, "GET", "/ping");

    Clock::duration writeTime {};
    Clock::duration bareTime {};
    for (auto _ : state) {
        const auto start = Clock::now();
        // The callback returns a code at once, so no waiting for a person enters the measured
        // time.
        performProfessionalAction(client, assignmentID, draft, session, [](std::stop_token) { return std::string("123456"); });
        const auto middle = Clock::now();
        // Five, to match the number of requests in one write. If the write takes 12 ms and the
        // five pings 10 ms, the counter shows 1.2, and the 0.2 is what the write adds to its round
        // trips.
        for (int i = 0; i < 5; ++i)
            benchmark::DoNotOptimize(client.sendNativeProfessional(ping));
        bareTime += Clock::now() - middle;
        writeTime += middle - start;
    }
    state.counters["write_over_bare"] = static_cast<double>(writeTime.count()) / static_cast<double>(bareTime.count());
}

} // namespace

BENCHMARK(assignmentListDecoding)->Unit(benchmark::kMillisecond);
BENCHMARK(cellListDecoding)->Unit(benchmark::kMillisecond);
// The unit changes only how the library prints its own times, which here cover the write and the
// pings together; write_over_bare has no unit.
BENCHMARK(stepUpWriteAgainstBareRoundTrips)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
