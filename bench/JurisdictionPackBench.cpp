/*
 * Measures two costs of jurisdiction pack assignments: decoding a list strictly, and recording a
 * conflict check over HTTP. The first is divided by a plain parse of the same bytes, the second by
 * the delay that five round trips add. For the write, a fake service scripts a read, a refusal
 * that demands a step-up, the grant, and the accepted retry. Its PATCH answer depends only on the
 * request's grant header, so every iteration can replay the same exchange.
 */
#include "JurisdictionPack/JurisdictionPackClient.h"

#include "support/FakeFirmService.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

using namespace varnel;
using json = nlohmann::json;

namespace {

using Clock = std::chrono::steady_clock;

// Shared by the service path, the scripted body and the call under test, which must all name the
// same assignment.
constexpr const char *assignmentID = "jp-assign-0001";

// Only the id varies between assignments. valid_until lies decades ahead, so that the fixture does
// not expire against the systemNow() passed to the decoder.
json assignment(const std::string &id)
{
    return { { "id", id },
             { "resource_type", "jurisdiction_pack" },
             { "resource_id", "jp-pack-cn-2026" },
             { "pack_version_snapshot", "2026.11-r2" },
             { "resource_input_snapshot_sha256", std::string(64, 'C') },
             { "subject_snapshot_sha256", std::string(64, 'd') },
             { "jurisdiction_code", "cn" },
             { "practice_area", "数据合规与跨境传输" },
             { "coverage_level", "core" },
             { "status", "active" },
             { "conflict_status", "pending" },
             { "valid_until", "2099-01-01T00:00:00Z" },
             { "version", 4 },
             { "available_actions", json::array({ "conflict_check" }) },
             { "action_preconditions", { { "action", "conflict_check" } } } };
}

// The list of 200 assignments, strictly decoded, against a plain parse of the same bytes.
void assignmentPageDecoding(benchmark::State &state)
{
    json list = json::array();
    for (int i = 0; i < 200; ++i)
        list.push_back(assignment("jp-assign-" + std::to_string(i)));
    // Serialised once before the loop, so building the 200 assignments is not part of either time.
    const std::string body = list.dump();
    Clock::duration strictTime {};
    Clock::duration plainTime {};
    for (auto _ : state) {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(decodeJurisdictionPackAssignments(body, systemNow()));
        const auto middle = Clock::now();
        benchmark::DoNotOptimize(json::parse(body));
        plainTime += Clock::now() - middle;
        strictTime += middle - start;
    }
    // Both totals come from the same iterations: 12 ms strict and 4 ms plain give 3.
    state.counters["strict_over_plain"] = static_cast<double>(strictTime.count()) / static_cast<double>(plainTime.count());
    state.counters["body_bytes"] = static_cast<double>(body.size());
}

// One conflict-check write against the substitute with 20 ms added to every answer, against the floor of five
// round trips at that delay.
void writeAgainstFiveRoundTrips(benchmark::State &state)
{
    constexpr std::chrono::milliseconds delay(20);
    test::FakeFirmService service;
    const std::string readPath = std::string("/company/global-legal/professional/jurisdiction-pack-assignments/") + assignmentID;
    test::ScriptedAnswer read = test::ScriptedAnswer::json(200, assignment(assignmentID).dump());
    read.delay = delay;
    service.answer("GET", readPath, read);
    // Status 428 together with the challenge header is the service's demand for a second factor
    // before the write.
    test::ScriptedAnswer demand = test::ScriptedAnswer::json(
        428, json { { "detail", { { "code", "firm_professional_step_up_required" }, { "message", "step-up" } } } }.dump());
    demand.headers.emplace_back("X-Step-Up-Challenge", "challenge-bound-to-resource-0001");
    demand.delay = delay;
    // Copied after the delay was set on read, so the accepted write also takes 20 ms. A copy made
    // earlier would answer at once and drop below the floor's assumption.
    test::ScriptedAnswer accepted = read;
    // The first PATCH carries no grant and gets the demand; a retry with the X-Step-Up-Grant
    // header gets the assignment. Both answers are captured by value, so their delays must be set
    // before this line.
    service.answerWith("PATCH", readPath + "/conflict-check", [demand, accepted](const test::RecordedRequest &request) {
        return request.hasHeader("X-Step-Up-Grant") ? accepted : demand;
    });
    test::ScriptedAnswer grant =
        test::ScriptedAnswer::json(200, R"({"step_up_grant":"grant-single-use-0123456789","expires_in":300})");
    grant.delay = delay;
    service.answer("POST", "/auth/firm/professional/action-step-up/verify", grant);

    const FirmAPIClient client(APIConfiguration { service.baseURL() });
    const FirmProfessionalNativeSession session { "session-jti-0123456789abcdef", FirmProfessionalNativeSession::macOSClientID,
                                                  "device-0123456789abcdef", "6f1c2b8e-3d4a-4c5b-9e7f-0a1b2c3d4e5f",
                                                  "7f1c2b8e-3d4a-4c5b-9e7f-0a1b2c3d4e5f",
                                                  "8f1c2b8e-3d4a-4c5b-9e7f-0a1b2c3d4e5f", "partner", "mfa" };
    const JurisdictionPackConflictDraft draft { JurisdictionPackConflictDecision::cleared,
                                                "CC-2026-17",
                                                { { "CN-PIPL", "2021", "https://law.example.cn/pipl" } },
                                                { { std::string(64, 'b'), std::nullopt, std::nullopt } } };

    Clock::duration writeTime {};
    for (auto _ : state) {
        const auto start = Clock::now();
        // The callback returns a fixed code immediately, so no time for typing enters the
        // measurement.
        benchmark::DoNotOptimize(recordJurisdictionPackConflict(client, assignmentID, draft, session,
                                                                [](std::stop_token) { return std::string("123456"); }));
        writeTime += Clock::now() - start;
    }
    // For 20 iterations the floor is 5 * 20 ms * 20 = 2000 ms, so a total of 2200 ms reads as 1.1.
    // The cast brings it to the clock's own unit, as the raw counts are divided.
    const auto floor = 5 * delay * state.iterations();
    state.counters["write_over_floor"] =
        static_cast<double>(writeTime.count()) / static_cast<double>(std::chrono::duration_cast<Clock::duration>(floor).count());
}

} // namespace

BENCHMARK(assignmentPageDecoding)->Unit(benchmark::kMillisecond);
// The count is fixed because nearly all the time is waiting: at the floor, 20 writes already take
// 2 s.
BENCHMARK(writeAgainstFiveRoundTrips)->Unit(benchmark::kMillisecond)->Iterations(20);

BENCHMARK_MAIN();
