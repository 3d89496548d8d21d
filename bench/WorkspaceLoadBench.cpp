// What a user waits for after signing in: the whole workspace from the substitute service with 20 ms added to
// every answer, against the floor of five sequential waves (5 x 20 ms); and the CPU time of decoding it.
#include "Workspace/AppUpdate.h"
#include "Workspace/WorkspaceLoader.h"

#include "VarnelCore/Workspace/WorkspaceScript.h"
#include "support/FakeFirmService.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

using namespace varnel;
using namespace varnel::test;
using namespace varnel::test::workspace;

namespace {

// Shared by both benchmarks, so the load and the decoding figures refer to lists of the same
// length.
constexpr int recordsPerList = 200;
constexpr auto answerDelay = std::chrono::milliseconds(20);
// Written out in seconds, not derived from answerDelay: 5 x 0.020 = 0.1 s. Change the two
// together, or wallOverFloor loses its meaning.
constexpr double waveFloorSeconds = 5 * 0.020;

void BM_WorkspaceLoad(benchmark::State &state)
{
    FakeFirmService service;
    scriptFullWorkspace(service, static_cast<int>(state.range(0)), answerDelay);
    const FirmAPIClient client(APIConfiguration { service.baseURL() });
    loadWorkspace(client, "bench-token");  // warm the connections

    double wallSeconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        FirmWorkspaceSnapshot snapshot = loadWorkspace(client, "bench-token");
        wallSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(snapshot);
    }
    // Mean wall time per load over the floor: 30 loads in 3.6 s are 0.12 s each, which gives 1.2.
    // The part above 1 is what the client and the service add to the delays.
    state.counters["wallOverFloor"] = wallSeconds / static_cast<double>(state.iterations()) / waveFloorSeconds;
}
// A load mostly waits, so real time is reported; CPU time would hide the waiting. The run with one
// record per list shows the cost of the waves with hardly any data in them.
BENCHMARK(BM_WorkspaceLoad)->Arg(recordsPerList)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(30);

void BM_WorkspaceDecode(benchmark::State &state)
{
    std::vector<std::string> recordLists;
    for (const ListRoute &r : listRoutes()) {
        // Cases are decoded as FirmCase and not as FirmRecord, so their body is built separately
        // below.
        if (r.name != "cases")
            recordLists.push_back(recordsBody(recordsPerList, r.name));
    }
    const std::string cases = casesBody(recordsPerList);
    const std::string stats = R"({"open_cases":5,"pending_tasks":4,"evidence_items":12})";
    const std::string manifest = manifestBody();

    for (auto _ : state) {
        auto decodedCases = FirmAPIClient::decodeBody(cases, FlexibleListResponse<FirmCase>::fromJSON);
        benchmark::DoNotOptimize(decodedCases);
        for (const std::string &body : recordLists) {
            auto records = FirmAPIClient::decodeBody(body, FlexibleListResponse<FirmRecord>::fromJSON);
            benchmark::DoNotOptimize(records);
        }
        auto decodedStats = FirmAPIClient::decodeBody(stats, DashboardStats::fromJSON);
        auto decodedManifest = FirmAPIClient::decodeBody(manifest, AppUpdateManifest::fromJSON);
        benchmark::DoNotOptimize(decodedStats);
        benchmark::DoNotOptimize(decodedManifest);
    }
    // 17 lists of 200 records make 3400 per iteration, and the flag turns that into a rate: 10 ms
    // per iteration gives 340,000 records per second. The 17 is not taken from listRoutes(), so a
    // change in the routes has to be carried over here.
    state.counters["records"] = benchmark::Counter(static_cast<double>(17 * recordsPerList),
                                                   benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_WorkspaceDecode)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
