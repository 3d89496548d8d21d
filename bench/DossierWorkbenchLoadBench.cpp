// What a user waits for when opening a case's dossier: 8 evidences and 8 documents with one page of 100 locators
// each, from the substitute service with 20 ms added to every answer. The floor is 11 answer times: the three
// case reads together, then 8 x 2 evidence reads and 8 x 3 document reads (clearance included) four at a time.
// The argument is the answer delay in milliseconds; at 0 the time is the client's and the loopback's own share.
#include "Dossier/DossierAPIClient.h"

#include "VarnelCore/Dossier/DossierServiceScript.h"
#include "support/FakeFirmService.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

using namespace varnel;
using namespace varnel::test;
using namespace varnel::test::dossier;

namespace {

constexpr int floorAnswers = 1 + (8 * 2 + 8 * 3) / 4;

void BM_DossierWorkbenchLoad(benchmark::State &state)
{
    FakeFirmService service;
    CaseScript script { .locatorsPerPage = 100, .delay = std::chrono::milliseconds(state.range(0)) };
    for (int i = 1; i <= 8; ++i) {
        script.evidenceIDs.push_back("ev-" + std::to_string(i));
        script.documentIDs.push_back("doc-" + std::to_string(i));
    }
    script.install(service);
    const DossierAPIClient client(APIConfiguration { service.baseURL() }, nullptr);
    const auto session = nativeSession();
    client.loadWorkbench(script.caseID, session);  // warm the connections

    double wallSeconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        DossierWorkbenchSnapshot snapshot = client.loadWorkbench(script.caseID, session);
        wallSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(snapshot);
    }
    if (state.range(0) > 0) {
        const double floorSeconds = floorAnswers * static_cast<double>(state.range(0)) / 1000.0;
        state.counters["wallOverFloor"] = wallSeconds / static_cast<double>(state.iterations()) / floorSeconds;
    }
}
BENCHMARK(BM_DossierWorkbenchLoad)->Arg(20)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

} // namespace

BENCHMARK_MAIN();
