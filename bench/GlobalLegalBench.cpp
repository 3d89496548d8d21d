/*
 * Times a text scan and a page build, each against a baseline measured in the same iteration. The
 * scan reads ten thousand generated notes and is compared with one regular expression over the
 * same notes; the page is compared with the dashboard, both drawn at the same size from shared
 * session and workspace stores. Times are summed over the iterations, so the ratio counters
 * compare totals. The views need a QApplication, which main sets up, offscreen by default.
 */
#include "App/DashboardView.h"
#include "GlobalLegal/DataAIGovernanceProfessionalReadiness.h"
#include "GlobalLegal/GlobalLegalReadinessView.h"
#include "LegalIDE/LegalIDECapabilityStore.h"
#include "Session/SessionStore.h"
#include "Workspace/WorkspaceStore.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QRegularExpression>

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

using namespace varnel;

namespace {

// Ten thousand ordinary review notes: nothing matches, so every pattern runs over every text.
std::vector<std::string> reviewNotes()
{
    std::vector<std::string> notes;
    notes.reserve(10000);
    for (int i = 0; i < 10000; ++i)
        notes.push_back("第 " + std::to_string(i) + " 号数据流：接收方位于欧盟，依据规则版本 v2026." + std::to_string(i % 12)
                        + "，传输机制为标准合同条款，供应商已提交评估摘要，待复核人确认。");
    return notes;
}

// Works in nanoseconds because a whole-millisecond reading would round short spans away.
double seconds(const QElapsedTimer &timer)
{
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

// The F07 scan against one precompiled single-pattern search over the same texts.
void f07ScanOfTenThousandTexts(benchmark::State &state)
{
    const std::vector<std::string> notes = reviewNotes();
    DataAIGovernanceProfessionalReadiness::Input input;
    input.textValues = notes;
    const QRegularExpression single(QStringLiteral(R"((?i)[A-Z0-9._%+-]+@[A-Z0-9.-]+\.[A-Z]{2,})"),
                                    QRegularExpression::UseUnicodePropertiesOption);
    // Compiles the pattern ahead of the loop, so the baseline pays for matching but not for
    // compilation.
    single.optimize();
    double scan = 0;
    double baseline = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        benchmark::DoNotOptimize(DataAIGovernanceProfessionalReadiness::blockers(input));
        scan += seconds(timer);
        timer.restart();
        bool any = false;
        // The || skips every search after a first hit, so the baseline covers all texts only while
        // none matches. The notes contain no @, which the pattern requires. Converting each note
        // to a QString is part of the baseline time.
        for (const auto &note : notes)
            any = any || single.match(QString::fromStdString(note)).hasMatch();
        benchmark::DoNotOptimize(any);
        baseline += seconds(timer);
    }
    state.counters["scan_ms"] = scan * 1000 / double(state.iterations());
    state.counters["single_pattern_ms"] = baseline * 1000 / double(state.iterations());
    state.counters["ratio"] = scan / baseline;
}

// Building the page and painting its first frame, against the dashboard in the same run.
void pageBuildAndFirstPaint(benchmark::State &state)
{
    // The stores live outside the loop because the views get pointers to them and must not outlive
    // them.
    SessionStore session(nullptr, nullptr, nullptr);
    WorkspaceStore workspace(FirmWorkspaceSnapshot {});
    LegalIDECapabilityStore legalIDE;
    const FirmAPIClient client(APIConfiguration { "https://firm.example/api/v1" });
    FirmAccount account;
    account.id = "acct";
    double page = 0;
    double dashboard = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        {
            GlobalLegalReadinessView view([](FirmSection) {}, client, "token", account,
                                          std::make_shared<GlobalLegalSeats>(
                                              GlobalLegalEnvironment { &session, &workspace, &legalIDE }));
            view.resize(1180, 760);
            // grab() renders the widget into a pixmap, which forces layout and painting without a
            // visible window.
            benchmark::DoNotOptimize(view.grab());
        }
        // Read after the inner block closes, so the view's destruction is counted too; the
        // dashboard is timed the same way.
        page += seconds(timer);
        timer.restart();
        {
            DashboardView view(&session, &workspace);
            view.resize(1180, 760);
            benchmark::DoNotOptimize(view.grab());
        }
        dashboard += seconds(timer);
    }
    state.counters["page_ms"] = page * 1000 / double(state.iterations());
    state.counters["dashboard_ms"] = dashboard * 1000 / double(state.iterations());
    state.counters["ratio"] = page / dashboard;
}

} // namespace

BENCHMARK(f07ScanOfTenThousandTexts)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(pageBuildAndFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(20);

int main(int argc, char **argv)
{
    // Has to happen before QApplication is constructed, since that is when the platform plugin is
    // chosen. A value already set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
