/*
 * Measures how long the root window takes to reach a painted login view, and a painted shell with
 * a loaded workspace when a session is already stored. The second benchmark signs in once against
 * a local substitute service, keeps the result in a shared SavedSession, and gives that to a new
 * RootView in each iteration. A one-millisecond ticker meanwhile records the longest gap in the
 * event loop. main creates the QApplication before any benchmark runs, since widgets cannot exist
 * without it.
 */
#include "App/FirmShellView.h"
#include "App/LoginView.h"
#include "App/RootView.h"
#include "Session/SessionPersistence.h"
#include "Session/SessionStore.h"
#include "Workspace/WorkspaceStore.h"

#include "SandboxData.h"
#include "support/FakeFirmService.h"
#include "support/TestSignals.h"
#include "SavedSession.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

using namespace varnel;

using bench::SavedSession;

namespace {

// From nothing to the login window's first painted frame.
void coldStartToLoginFrame(benchmark::State &state)
{
    for (auto _ : state) {
        // A new SavedSession in each iteration keeps one start from finding what an earlier one
        // stored. The wait below asks only for the login view, not for an answer from this
        // address.
        RootView root(APIConfiguration { "http://127.0.0.1:9/api/v1" }, std::make_shared<SavedSession>());
        root.resize(1180, 760);
        root.show();
        test::waitUntil([&] { return root.loginView() != nullptr; });
        // grab() renders the widget tree into a pixmap, so painting is part of the measured time
        // even on a platform without a screen.
        benchmark::DoNotOptimize(root.grab());
    }
}

// From a stored session to the shell showing a full workspace, and the longest stall of the main thread meanwhile.
void storedSessionToFullShell(benchmark::State &state)
{
    test::FakeFirmService service;
    sandbox::Credentials credentials;
    sandbox::install(service, credentials);
    // Sign in once to get a token the sandbox accepts.
    auto saved = std::make_shared<SavedSession>();
    {
        // This window is gone before the timed loop starts; only saved carries the session over.
        // The code may be sent only once the store asks for it, hence the wait between the two
        // steps.
        RootView root(APIConfiguration { service.baseURL() }, saved);
        root.session()->signIn(credentials.username, credentials.password, std::nullopt);
        test::waitUntil([&] { return root.session()->requiresProfessionalMFA(); });
        root.session()->completeProfessionalMFA(credentials.code);
        test::waitUntil([&] { return root.session()->isAuthenticated(); });
    }
    double worstStallMs = 0;
    for (auto _ : state) {
        RootView root(APIConfiguration { service.baseURL() }, saved);
        QElapsedTimer sinceTick;
        double stall = 0;
        QTimer ticker;
        ticker.setInterval(1);
        bool loading = false;
        // A busy main thread cannot deliver the tick, so 40 ms of blocking shows up as a gap of
        // about 40. loading is updated after the gap is judged, so the first tick that sees the
        // shell only arms the check, and the time spent building the shell is left out.
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            // Only while the shell is up and its workspace load runs.
            if (loading) {
                const double gap = static_cast<double>(sinceTick.nsecsElapsed()) / 1e6;
                if (gap > 10 && qEnvironmentVariableIsSet("VARNEL_BENCH_TRACE"))
                    std::fprintf(stderr, "gap %.1f refreshing=%d note=%d\n", gap, root.workspace()->isRefreshing(),
                                 root.workspace()->lastRefreshNote().has_value());
                stall = std::max(stall, gap);
            }
            loading = root.shellView() != nullptr;
            sinceTick.restart();
        });
        root.resize(1180, 760);
        root.show();
        sinceTick.start();
        ticker.start();
        test::waitUntil([&] { return root.shellView() && root.workspace()->lastRefreshNote().has_value(); });
        // Lets pending events run before the grab, among them a tick that has fallen due and still
        // has a gap to record.
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(root.grab());
        ticker.stop();
        // Keeps the worst iteration, not the mean: stalls of 12, 40 and 15 ms report 40.
        worstStallMs = std::max(worstStallMs, stall);
    }
    state.counters["worst_main_thread_stall_ms"] = worstStallMs;
}

} // namespace

BENCHMARK(coldStartToLoginFrame)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(storedSessionToFullShell)->Unit(benchmark::kMillisecond)->Iterations(20);

int main(int argc, char **argv)
{
    // Has to come before the QApplication, which picks its platform while it is constructed. A
    // value set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QElapsedTimer process;
    process.start();
    QApplication app(argc, argv);
    // Covers the construction of the QApplication alone. It is added to the context before the
    // run, because the report prints its context first.
    const double applicationReadyMs = static_cast<double>(process.nsecsElapsed()) / 1e6;
    benchmark::Initialize(&argc, argv);
    benchmark::AddCustomContext("application_ready_ms", std::to_string(applicationReadyMs));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
