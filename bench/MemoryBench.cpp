// The client's own memory: the sandbox firm service runs as its own process (as `scripts/run` starts it), so the
// figures hold only what the window keeps. Each data set is measured in a fresh process of this program, so one
// run's heap does not carry into the next.
#include "App/FirmShellView.h"
#include "App/FreedMemory.h"
#include "App/RootView.h"
#include "Session/SessionPersistence.h"
#include "Session/SessionStore.h"
#include "Workspace/WorkspaceStore.h"

#include "Behaviour/ApplicationBehaviour.h"
#include "Layout/LazyStack.h"

#include "ChosenSections.h"
#include "SandboxData.h"
#include "SavedSession.h"
#include "support/TestSignals.h"
#include "VarnelClient/Behaviour/PlaceChecks.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

using namespace varnel;

using bench::chosen;
using bench::SavedSession;

namespace {

// A field of /proc/self/status in MiB: VmRSS is all that is resident, RssAnon what the program allocated (heap,
// stacks, images), RssFile the mapped files (libraries, fonts) it touched.
double statusMiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').front().toDouble() / 1024;
    }
    return 0;
}

// What the program holds in the allocator, over every arena (worker threads decode in arenas of their own):
// what the arenas took from the system less what lies free in them.
double heapInUseMiB()
{
    char *text = nullptr;
    std::size_t size = 0;
    FILE *stream = open_memstream(&text, &size);
    if (!stream)
        return 0;
    malloc_info(0, stream);
    std::fclose(stream);
    const QByteArray info(text, qsizetype(size));
    std::free(text);
    // The totals follow the last arena.
    const QByteArray totals = info.mid(info.lastIndexOf("</heap>"));
    const auto sizeOf = [&](const QByteArray &element) {
        const qsizetype at = totals.indexOf(element);
        if (at < 0)
            return 0.0;
        const qsizetype start = totals.indexOf("size=\"", at) + 6;
        return totals.mid(start, totals.indexOf('"', start) - start).toDouble();
    };
    const double held = sizeOf("<system type=\"current\"") - sizeOf("<total type=\"fast\"")
        - sizeOf("<total type=\"rest\"") + sizeOf("<total type=\"mmap\"");
    return held / (1024 * 1024);
}

// The mappings holding the most resident memory, largest first: which libraries, fonts and heaps they are.
void largestMappings(int shown)
{
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly))
        return;
    std::map<QByteArray, double> residentByName;
    QByteArray name;
    for (const QByteArray &line : smaps.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 5 && fields.at(0).contains('-')) {
            name = fields.size() >= 6 ? fields.at(5) : QByteArrayLiteral("[anonymous]");
        } else if (line.startsWith("Rss:")) {
            residentByName[name] += fields.value(1).toDouble() / 1024;
        }
    }
    std::vector<std::pair<double, QByteArray>> largest;
    for (const auto &[mapping, resident] : residentByName)
        largest.emplace_back(resident, mapping);
    std::sort(largest.rbegin(), largest.rend());
    for (int i = 0; i < shown && i < int(largest.size()); ++i)
        std::fprintf(stderr, "    %7.1f MiB  %s\n", largest[std::size_t(i)].first, largest[std::size_t(i)].second.constData());
}

// A running event loop, as the application's: objects whose deletion was deferred are deleted.
void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// One line of the table: resident as the system sees it, then after the allocator gave back what it could, of which
// the program's own allocations and mapped files, and what the heap holds.
void reading(benchmark::State &state, const char *counter, const char *what)
{
    const double resident = statusMiB("VmRSS");
    malloc_trim(0);
    const double trimmed = statusMiB("VmRSS");
    const double heap = heapInUseMiB();
    std::fprintf(stderr, "  %-28s %7.1f %7.1f %7.1f %7.1f %7.1f %7lld\n", what, resident, trimmed, statusMiB("RssAnon"),
                 statusMiB("RssFile"), heap, static_cast<long long>(QApplication::allWidgets().size()));
    // The allocator's own account (free chunks by size, per arena), to tell scattered survivors from held memory.
    if (qEnvironmentVariableIsSet("VARNEL_BENCH_MALLOC_INFO"))
        malloc_info(0, stderr);
    state.counters[counter] = resident;
    state.counters[std::string(counter) + "_heap"] = heap;
}

// The sandbox executable on a free port; its first line names the address it listens at.
struct SandboxProcess
{
    QProcess process;
    std::string baseURL;

    explicit SandboxProcess(bool hostile)
    {
        QStringList arguments { QStringLiteral("--port"), QStringLiteral("0") };
        if (hostile)
            arguments << QStringLiteral("--hostile");
        process.start(QStringLiteral(VARNEL_SANDBOX_EXECUTABLE), arguments);
        test::waitUntil([&] { return process.canReadLine(); }, std::chrono::seconds(30));
        const QString first = QString::fromUtf8(process.readLine());
        const auto found = QRegularExpression(QStringLiteral("(http://\\S+)")).match(first);
        baseURL = found.captured(1).toStdString();
    }

    ~SandboxProcess()
    {
        process.terminate();
        process.waitForFinished(5000);
    }
};

// The rows the page's lists have built, and whether every list holds all its rows.
std::pair<long, bool> builtRows(const QWidget *page)
{
    long built = 0;
    bool whole = true;
    for (const LazyStack *list : page->findChildren<LazyStack *>()) {
        list->forEachBuilt([&](int, QWidget *) { ++built; });
        whole = whole && (!list->isVisible() || list->isWhole());
    }
    return { built, whole };
}

// Every scroll area of the page, nested ones included, read through until each list holds all its rows (or none has
// grown for a while with no read running: a list out of every view builds nothing).
void scrollEveryListToItsEnd(QWidget *page, std::chrono::seconds limit = std::chrono::seconds(600))
{
    QDeadlineTimer deadline(limit);
    long built = -1;
    int unchanged = 0;
    while (!deadline.hasExpired() && unchanged < 200) {
        for (QScrollArea *area : page->findChildren<QScrollArea *>()) {
            if (area->isVisible() && area->widget())
                test::readOn(area);
        }
        QCoreApplication::processEvents();
        const auto [now, whole] = builtRows(page);
        const bool settled = test::backgroundCallsSettled();
        if (whole && settled)
            return;
        unchanged = now == built && settled ? unchanged + 1 : 0;
        built = now;
    }
}

// The long event chains a page opens on request: the first local-counsel card's and the first service order's.
void openLongEventLists(QWidget *page)
{
    for (const char *name : { "eventsButton", "orderEventsButton" }) {
        if (auto *button = page->findChild<QPushButton *>(QString::fromLatin1(name)); button && button->isEnabled())
            button->click();
    }
    test::waitUntil(test::backgroundCallsSettled, std::chrono::seconds(120));
}

// Sign-in, every section of the sidebar in its order, then every section again, then every section with each of
// its lists scrolled to its end, with the demonstration or the hostile firm; each page is given time for its reads.
void clientMemory(benchmark::State &state, bool hostile)
{
    for (auto _ : state) {
        std::fprintf(stderr, "%s firm (sandbox in its own process), MiB\n", hostile ? "hostile" : "demonstration");
        std::fprintf(stderr, "  %-28s %7s %7s %7s %7s %7s %7s\n", "", "rss", "trimmed", "anon", "files", "heap",
                     "widgets");
        reading(state, "started_mib", "started, nothing shown");
        SandboxProcess sandbox(hostile);
        if (sandbox.baseURL.empty()) {
            state.SkipWithError("the sandbox did not start");
            return;
        }
        const sandbox::Credentials credentials;
        {
            RootView root(APIConfiguration { sandbox.baseURL }, std::make_shared<SavedSession>());
            root.resize(980, 680);
            root.show();
            test::waitUntil([&] { return !root.session()->isRestoring(); });
            root.session()->signIn(credentials.username, credentials.password, std::nullopt);
            test::waitUntil([&] { return root.session()->requiresProfessionalMFA(); });
            root.session()->completeProfessionalMFA(credentials.code);
            test::waitUntil([&] { return root.session()->isAuthenticated(); });
            test::waitUntil([&] { return root.workspace()->lastRefreshNote().has_value(); }, std::chrono::seconds(60));
            settle(1000);
            reading(state, "signed_in_mib", "signed in, dashboard shown");

            const bool perSection = qEnvironmentVariableIsSet("VARNEL_BENCH_TRACE");
            for (FirmSection section : allFirmSections) {
                root.workspace()->setSelectedSection(section);
                settle(800);
                if (perSection)
                    reading(state, "section_mib", std::string(rawValue(section)).c_str());
            }
            reading(state, "every_section_mib", "after every section once");
            if (perSection)
                largestMappings(16);
            for (FirmSection section : allFirmSections) {
                root.workspace()->setSelectedSection(section);
                settle(500);
            }
            reading(state, "revisited_mib", "after every section again");
            for (FirmSection section : allFirmSections) {
                if (!chosen(section))
                    continue;
                root.workspace()->setSelectedSection(section);
                // A running event loop deletes the page left.
                settle(300);
                test::waitUntil(test::backgroundCallsSettled, std::chrono::seconds(120));
                QWidget *page = root.shellView()->content();
                scrollEveryListToItsEnd(page);
                openLongEventLists(page);
                scrollEveryListToItsEnd(page);
                if (perSection) {
                    std::fprintf(stderr, "  %s: %ld rows built\n", std::string(rawValue(section)).c_str(),
                                 builtRows(page).first);
                    reading(state, "scrolled_section_mib", std::string(rawValue(section)).c_str());
                }
            }
            settle(500);
            reading(state, "scrolled_mib", "after every list scrolled");
            if (perSection)
                largestMappings(16);
            root.session()->signOut();
            settle(1000);
            reading(state, "signed_out_mib", "signed out");
            std::fprintf(stderr, "  %-28s %7.1f\n", "peak resident", statusMiB("VmHWM"));
            state.counters["peak_mib"] = statusMiB("VmHWM");
        }
    }
}

void demonstration(benchmark::State &state)
{
    clientMemory(state, false);
}

void hostile(benchmark::State &state)
{
    clientMemory(state, true);
}

} // namespace

BENCHMARK(demonstration)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(hostile)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Unless one data set was asked for, each runs in a process of its own.
    bool filtered = false;
    for (int i = 1; i < argc; ++i)
        filtered = filtered || std::string(argv[i]).starts_with("--benchmark_filter");
    if (!filtered) {
        QCoreApplication parent(argc, argv);
        int failed = 0;
        for (const char *name : { "demonstration", "hostile" }) {
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedChannels);
            QStringList arguments { QStringLiteral("--benchmark_filter=^") + QLatin1String(name) + QLatin1Char('/') };
            for (int i = 1; i < argc; ++i)
                arguments << QString::fromLocal8Bit(argv[i]);
            child.start(QString::fromLocal8Bit(argv[0]), arguments);
            child.waitForFinished(-1);
            failed += child.exitCode() != 0;
        }
        return failed == 0 ? 0 : 1;
    }
    // As the application starts.
    limitAllocatorHeaps();
    QApplication app(argc, argv);
    installApplicationBehaviour(app);
    {
        QElapsedTimer reserving;
        reserving.start();
        reserveAccessibilityEntries();
        std::fprintf(stderr, "accessibility tables reserved in %lld ms\n", static_cast<long long>(reserving.elapsed()));
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
