/*
 * Measures what loading a dossier workbench costs the main thread: the CPU time to apply and paint
 * a snapshot, and the longest stretch of work between two returns to the event loop. A stub
 * service hands out a prepared snapshot, so the measured loads involve no network and no decoding.
 * Both benchmarks share one Bench with the session, the stores and a visible window, built on
 * first use. It must be created after the QApplication and destroyed before it, which main takes
 * care of.
 */
#include "Dossier/DossierWorkbenchStore.h"
#include "Dossier/DossierWorkbenchView.h"
#include "Session/FirmAPIAuthService.h"
#include "Session/SessionStore.h"
#include "Workspace/WorkspaceStore.h"

#include "SandboxData.h"
#include "support/FakeFirmService.h"
#include "support/TestSignals.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <stdexcept>

using namespace varnel;

namespace {

// The snapshot, its locators, the listed case and the load call all use this id and have to agree
// on it.
const std::string caseID = "case-2024-001";

// The index makes the id unique and varies the position: 130 on ev-2 gives loc-ev-2-130, page 31
// and characters 30 to 42. The fields are filled in directly, without the contract decoder.
DossierPersistedLocator evidenceLocator(const std::string &evidenceID, int index)
{
    DossierSourceLocator locator;
    locator.contractVersion = std::string(DossierSourceLocator::evidenceContractVersion);
    locator.resourceKind = DossierResourceKind::evidence;
    locator.resourceID = evidenceID;
    locator.sourceSHA256 = std::string(64, 'a');
    locator.sourceVersion = 1;
    locator.extractionSnapshotID = "snap-1";
    locator.pageNumber = 1 + index % 50;
    locator.charStart = index % 100;
    locator.charEnd = index % 100 + 12;
    locator.quoteSHA256 = std::string(64, 'b');
    locator.anchorSHA256 = std::string(64, 'c');
    return DossierPersistedLocator("loc-" + evidenceID + "-" + std::to_string(index), locator,
                                   DossierResource::evidence(evidenceID, caseID));
}

// 8 evidences and 8 documents; the locators spread over the evidences.
DossierWorkbenchSnapshot snapshot(int locatorCount)
{
    DossierQuality quality;
    quality.contractVersion = std::string(DossierQuality::currentContractVersion);
    quality.caseID = caseID;
    quality.caseVersion = 3;
    quality.locatorCount = locatorCount;
    std::vector<DossierEvidence> evidences;
    std::vector<DossierDocument> documents;
    for (int i = 0; i < 8; ++i) {
        evidences.push_back({ "ev-" + std::to_string(i), caseID, "证据 " + std::to_string(i), "书证", std::nullopt, true });
        documents.push_back({ "doc-" + std::to_string(i), caseID, "文书 " + std::to_string(i), "pleading", "draft", 1 });
    }
    std::vector<DossierPersistedLocator> locators;
    // 7700 locators don't divide evenly by 8: ev-0 to ev-3 get 963 each and the others 962.
    for (int i = 0; i < locatorCount; ++i)
        locators.push_back(evidenceLocator("ev-" + std::to_string(i % 8), i));
    return DossierWorkbenchSnapshot(caseID, quality, evidences, documents, {}, locators, {}, 40);
}

// Only loading a workbench and listing recent jobs give an answer. The other operations throw, so
// a call that is not part of the measurement fails instead of adding to the time unnoticed.
class SnapshotService : public DossierServicing
{
public:
    // Read by a load on a worker and not guarded by a lock, so it may be replaced only while no
    // load is running. loadAndPaint keeps to this by setting it first and then waiting for the
    // load to finish.
    DossierWorkbenchSnapshot answer = DossierWorkbenchSnapshot::empty();

    DossierWorkbenchSnapshot loadWorkbench(const std::string &, const FirmProfessionalNativeSession &,
                                           std::stop_token) override
    {
        return answer;
    }
    DossierExportJobStatus createExportJob(const std::string &, const DossierExportContext &, const std::string &,
                                           const FirmProfessionalNativeSession &, const DossierTOTPRequest &,
                                           std::stop_token) override
    {
        throw std::runtime_error("not measured");
    }
    DossierStatementBundle buildStatementBundle(const std::string &, std::int64_t,
                                                const std::vector<DossierStatementDraft> &,
                                                const FirmProfessionalNativeSession &, std::stop_token) override
    {
        throw std::runtime_error("not measured");
    }
    std::vector<DossierExportJobStatus> listRecentExportJobs(const std::string &, int,
                                                             const FirmProfessionalNativeSession &,
                                                             std::stop_token) override
    {
        return {};
    }
    DossierExportJobStatus getExportJobStatus(const std::string &, const std::string &,
                                              const FirmProfessionalNativeSession &, std::stop_token) override
    {
        throw std::runtime_error("not measured");
    }
    DossierExportJobResult getExportJobResult(const std::string &, const std::string &,
                                              const FirmProfessionalNativeSession &, std::stop_token) override
    {
        throw std::runtime_error("not measured");
    }
};


// Counts only the CPU time of the calling thread, so waiting and the work of other threads are
// left out. Only the difference of two readings on the same thread means anything; 2 s and
// 500,000,000 ns read as 2500 ms.
double threadCPUMs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The demonstration firm signed in (a native session held) and the workbench in a window of the minimum size.
struct Bench
{
    test::FakeFirmService firm;
    sandbox::Credentials credentials;
    FirmAPIClient client { APIConfiguration { firm.baseURL() } };
    std::shared_ptr<FirmAPIAuthService> auth;
    std::unique_ptr<SessionStore> session;
    std::unique_ptr<WorkspaceStore> workspace;
    std::shared_ptr<SnapshotService> service = std::make_shared<SnapshotService>();
    // Members are destroyed in reverse order, so the window and the view inside it go before the
    // service, the workspace and the session. The view was given plain pointers to the last two.
    std::unique_ptr<QWidget> window;
    // Not owned here: adding the view to the layout makes it a child of the window, which deletes
    // it.
    DossierWorkbenchView *view = nullptr;

    Bench()
    {
        // Comes before the sign-in, which needs both the scripted answers and the credentials
        // passed here.
        sandbox::install(firm, credentials);
        auth = std::make_shared<FirmAPIAuthService>(client);
        session = std::make_unique<SessionStore>(auth, auth, nullptr);
        session->signIn(credentials.username, credentials.password, std::nullopt);
        test::waitUntil([&] { return session->requiresProfessionalMFA(); });
        session->completeProfessionalMFA(credentials.code);
        // Waits for the native session itself, because loadAndPaint dereferences that optional
        // without a check.
        test::waitUntil([&] { return session->professionalSession().has_value(); });
        FirmWorkspaceSnapshot listed = FirmWorkspaceSnapshot::empty();
        FirmCase item;
        item.id = caseID;
        item.name = "华远科技与星河贸易买卖合同纠纷";
        listed.cases = { item };
        workspace = std::make_unique<WorkspaceStore>(listed);
        // Set before the view exists, because the view opens the listed case by itself and would
        // otherwise receive the empty snapshot.
        service->answer = snapshot(8);
        window = std::make_unique<QWidget>();
        window->resize(980, 680);
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        view = new DossierWorkbenchView(session.get(), workspace.get(), service);
        layout->addWidget(view);
        window->show();
        // Lets the view take up its case before any measurement starts.
        test::waitUntil([&] { return view->store()->caseID().has_value(); });
    }

    // One load of the given snapshot, applied and painted.
    void loadAndPaint(const DossierWorkbenchSnapshot &answer)
    {
        service->answer = answer;
        bool done = false;
        // The callback writes to a local variable by reference, so this function must not return
        // before it has run; the wait below is there for that.
        view->store()->load(caseID, *session->professionalSession(), service, [&done] { done = true; });
        test::waitUntil([&done] { return done; });
        // repaint draws at once, where update would only queue the drawing and could leave it
        // outside the measured time.
        window->repaint();
    }
};

// Held at namespace level instead of as a function static, so that main can destroy it while the
// application still exists.
std::unique_ptr<Bench> shared;

Bench &bench()
{
    if (!shared)
        shared = std::make_unique<Bench>();
    return *shared;
}

// The main thread's own time to apply and paint a load (the worker's reading and copying do not count).
void applyAndRender(benchmark::State &state)
{
    // Fetched before the loop, so that building the window and signing in are not charged to the
    // first iteration.
    Bench &b = bench();
    const DossierWorkbenchSnapshot answer = snapshot(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const double before = threadCPUMs();
        b.loadAndPaint(answer);
        // The library expects seconds, so a difference of 5 ms is passed on as 0.005.
        state.SetIterationTime((threadCPUMs() - before) / 1e3);
    }
}

// The longest the main thread went without returning to its event loop while a maximal load ran and applied.
void longestStall(benchmark::State &state)
{
    Bench &b = bench();
    const DossierWorkbenchSnapshot answer = snapshot(7700);
    double worst = 0;
    for (auto _ : state) {
        // Empties the store so that every iteration applies the load from nothing. It runs before
        // the first CPU reading and does not count as a stall.
        b.view->store()->cancelAndClear();
        double cpuAtTick = threadCPUMs();
        QTimer ticker;
        ticker.setInterval(1);
        // Each tick adds up the CPU time spent since the one before. Readings of 10, 11 and 35 ms
        // give a worst stretch of 24 ms, while a thread that merely waits adds almost nothing.
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const double cpu = threadCPUMs();
            worst = std::max(worst, cpu - cpuAtTick);
            cpuAtTick = cpu;
        });
        ticker.start();
        b.loadAndPaint(answer);
        QElapsedTimer settle;
        settle.start();
        // Work is recorded only at the next tick, so the loop has to keep running after the load.
        // The 200 ms also catch work that was queued while the snapshot was applied.
        while (settle.elapsed() < 200)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        ticker.stop();
    }
    // The worst value over all iterations, not a mean; 24 ms would be 1.5 frames.
    state.counters["worst_stall_frames"] = worst / 16.0;
    std::fprintf(stderr, "workbench: worst main-thread stall %.1f ms (%.2f of a 16 ms frame)\n", worst, worst / 16.0);
}

} // namespace

// The same work with 8 and with 7700 locators, to show how the cost grows with the case.
// UseManualTime makes the library report the CPU times set in the loop.
BENCHMARK(applyAndRender)->Arg(8)->Arg(7700)->UseManualTime()->Unit(benchmark::kMillisecond);
// Each iteration includes the 200 ms of settling, so the time shown by the library says little;
// the counter holds the result.
BENCHMARK(longestStall)->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    // Has to precede the QApplication, which reads the variable when constructed; a value set by
    // the caller stays.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The window goes before the application does.
    shared.reset();
    return 0;
}
