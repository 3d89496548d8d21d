#include "App/FreedMemory.h"
#include "App/FirmShellView.h"
#include "App/FirmSidebarView.h"
#include "App/RootView.h"
#include "Behaviour/ApplicationBehaviour.h"
#include "Behaviour/KeyboardFocus.h"
#include "Cases/CaseAccessManagementSheet.h"
#include "Cases/CaseDetailView.h"
#include "Cases/CasesView.h"
#include "Layout/LazyStack.h"
#include "LocalCounsel/LocalCounselProfessionalView.h"
#include "LocalCounsel/LocalCounselReviewerModel.h"
#include "Operations/OperationsView.h"
#include "ServiceOrders/LocalCounselServiceOrderView.h"
#include "Session/FirmAPIAuthService.h"
#include "Session/SessionPersistence.h"
#include "Session/SessionStore.h"
#include "Theme/MacTheme.h"
#include "Theme/ThemeWidgets.h"
#include "Workspace/WorkspaceLoader.h"
#include "Workspace/WorkspaceStore.h"

#include "ChosenSections.h"
#include "SandboxData.h"
#include "SavedSession.h"
#include "support/FakeFirmService.h"
#include "support/SignInScript.h"
#include "support/TestSignals.h"
#include "VarnelClient/Behaviour/PlaceChecks.h"
#include "VarnelCore/LocalCounsel/LocalCounselFixtures.h"
#include "VarnelCore/ServiceOrders/ServiceOrderFixtures.h"

#include <QAbstractAnimation>
#include <QAbstractNativeEventFilter>
#include <QAbstractButton>
#include <QAccessible>
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QKeyEvent>
#include <QProcess>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QTimer>
#include <QWindow>

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <xcb/xcb.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

using namespace varnel;

using bench::chosen;
using bench::SavedSession;

namespace {

double threadCPUMs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double monotonicMs()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// When the worst stall of the last measurement began and ended (CLOCK_MONOTONIC, to find it in a profile).
std::pair<double, double> g_worstSpan;

// The main thread's own work between two returns to its event loop, at most (other processes taking the CPU
// meanwhile do not count; on a busy machine the wall-clock gap is printed too).
double g_worstWallMs = 0;
// Of which the call itself, before anything it queued.
double g_worstActionMs = 0;

// The longest the main thread went without returning to its event loop: the action itself (run from the loop,
// as a click would be) and everything it left queued, until the window has been idle for a while.
double worstStallMs(const std::function<void()> &action, int settleMs = 400, const std::function<bool()> &done = {})
{
    double worst = 0;
    QElapsedTimer sinceTick;
    double cpuAtTick = threadCPUMs();
    QTimer ticker;
    ticker.setInterval(1);
    double tickAt = monotonicMs();
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const double cpu = threadCPUMs();
        const double now = monotonicMs();
        if (cpu - cpuAtTick > worst)
            g_worstSpan = { tickAt, now };
        tickAt = now;
        worst = std::max(worst, cpu - cpuAtTick);
        g_worstWallMs = std::max(g_worstWallMs, static_cast<double>(sinceTick.nsecsElapsed()) / 1e6);
        cpuAtTick = cpu;
        sinceTick.restart();
    });
    sinceTick.start();
    ticker.start();
    QTimer::singleShot(0, [&] {
        const double before = threadCPUMs();
        action();
        g_worstActionMs = std::max(g_worstActionMs, threadCPUMs() - before);
    });
    // Until the state the action leads to is reached (a read answered), then for the settling time.
    if (done)
        test::waitUntil(done, std::chrono::seconds(120));
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < settleMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ticker.stop();
    return worst;
}

// The demonstration or the hostile firm (200 cases, 200 records a list, runaway texts) signed in, in a window of
// the minimum size.
struct SignedInWindow
{
    test::FakeFirmService service;
    sandbox::Credentials credentials;
    std::unique_ptr<RootView> root;

    explicit SignedInWindow(bool hostile = true)
    {
        if (hostile)
            sandbox::installHostile(service, credentials);
        else
            sandbox::install(service, credentials);
        root = std::make_unique<RootView>(APIConfiguration { service.baseURL() }, std::make_shared<SavedSession>());
        root->resize(980, 680);
        root->show();
        test::waitUntil([&] { return !root->session()->isRestoring(); });
        root->session()->signIn(credentials.username, credentials.password, std::nullopt);
        test::waitUntil([&] { return root->session()->requiresProfessionalMFA(); });
        root->session()->completeProfessionalMFA(credentials.code);
        test::waitUntil([&] { return root->session()->isAuthenticated(); });
        test::waitUntil([&] { return root->workspace()->lastRefreshNote().has_value(); });
        worstStallMs([] {}, 300);
        g_worstWallMs = 0;
        g_worstActionMs = 0;
    }

    void show(FirmSection section)
    {
        root->workspace()->setSelectedSection(section);
        worstStallMs([] {}, 300);
        g_worstWallMs = 0;
        g_worstActionMs = 0;
    }
};
using HostileWindow = SignedInWindow;

std::unique_ptr<HostileWindow> shared;

HostileWindow &window()
{
    if (!shared)
        shared = std::make_unique<HostileWindow>();
    return *shared;
}

void report(benchmark::State &state, const char *name, double worst)
{
    state.counters["worst_stall_ms"] = worst;
    std::fprintf(stderr, "%s: worst main-thread stall %.1f ms of its own work (the call itself %.1f ms; %.1f ms wall clock)\n",
                 name, worst, g_worstActionMs, g_worstWallMs);
    g_worstWallMs = 0;
    g_worstActionMs = 0;
}

// Point 7: the record page with 200 records, opened and refreshed with a changed list.
void recordPageOpens(benchmark::State &state)
{
    HostileWindow &w = window();
    double worst = 0;
    for (auto _ : state) {
        w.show(FirmSection::clients);
        worst = std::max(worst, worstStallMs([&] { w.root->workspace()->setSelectedSection(FirmSection::approvals); }));
    }
    report(state, "record page, 200 records, opened", worst);
}

void recordPageOpensWithoutMotion(benchmark::State &state)
{
    HostileWindow &w = window();
    MacTheme::setReduceMotion(true);
    double worst = 0;
    for (auto _ : state) {
        w.show(FirmSection::clients);
        worst = std::max(worst, worstStallMs([&] { w.root->workspace()->setSelectedSection(FirmSection::approvals); }));
    }
    MacTheme::setReduceMotion(false);
    report(state, "record page, 200 records, opened with reduced motion", worst);
}

void recordPageTakesAChangedList(benchmark::State &state)
{
    HostileWindow &w = window();
    w.show(FirmSection::approvals);
    auto *page = qobject_cast<OperationsView *>(w.root->shellView()->content());
    std::vector<FirmRecord> records = w.root->workspace()->approvals();
    double worst = 0;
    for (auto _ : state) {
        for (FirmRecord &record : records)
            record.title += "·";
        worst = std::max(worst, worstStallMs([&] { page->setRecords(records); }));
    }
    report(state, "record page, 200 records, refreshed", worst);
}

// Point 7: the case search cleared with 200 cases, and the case list replaced.
void caseSearchCleared(benchmark::State &state)
{
    HostileWindow &w = window();
    w.show(FirmSection::cases);
    double worst = 0;
    for (auto _ : state) {
        worstStallMs([&] { w.root->workspace()->setCaseSearchText("案件 199"); });
        worst = std::max(worst, worstStallMs([&] { w.root->workspace()->setCaseSearchText(""); }));
    }
    report(state, "cases, 200 cases, search cleared", worst);
}

void caseListChanges(benchmark::State &state)
{
    HostileWindow &w = window();
    w.show(FirmSection::cases);
    double worst = 0;
    int round = 0;
    for (auto _ : state) {
        // "同步" against a list whose every case changed.
        nlohmann::json items = nlohmann::json::array();
        for (int n = 0; n < 200; ++n) {
            items.push_back({ { "id", "case-" + std::to_string(n) }, { "user_id", "acct-demo-0001" }, { "version", round + 1 },
                              { "name", "案件 " + std::to_string(n) + " 第 " + std::to_string(round) + " 版" },
                              { "case_type", "民事诉讼" }, { "client_role", "原告" }, { "status", "active" },
                              { "next_action", "提交补充证据目录" }, { "progress", 0.5 } });
        }
        ++round;
        w.service.answer("GET", "/cases", test::ScriptedAnswer::json(200, nlohmann::json { { "items", items } }.dump()));
        worst = std::max(worst, worstStallMs([&] {
            w.root->workspace()->refresh(std::make_shared<FirmAPIWorkspaceService>(w.root->currentAPIClient()),
                                         w.root->session()->token()->accessToken);
        }, 1500));
    }
    report(state, "cases, 200 cases, refreshed", worst);
}

void caseDetailOnSessionSignal(benchmark::State &state)
{
    HostileWindow &w = window();
    w.show(FirmSection::cases);
    double worst = 0;
    for (auto _ : state)
        worst = std::max(worst, worstStallMs([&] { emit w.root->session()->changed(); }));
    report(state, "case detail, session signal", worst);
}

// Point 8: "创建授权" meeting an 875 KB HTML error page.
void createMeetsAHugeErrorPage(benchmark::State &state)
{
    HostileWindow &w = window();
    w.show(FirmSection::cases);
    auto *cases = qobject_cast<CasesView *>(w.root->shellView()->content());
    double worst = 0;
    for (auto _ : state) {
        cases->detailView()->openAccessManagement();
        CaseAccessManagementSheet *sheet = cases->detailView()->accessSheet();
        test::waitUntil([&] { return sheet->store() && !sheet->store()->isLoading(); });
        auto *picker = sheet->findChild<QComboBox *>(QStringLiteral("principalPicker"));
        picker->setCurrentIndex(1);
        emit picker->activated(1);
        sheet->findChild<QLineEdit *>(QStringLiteral("createDigestField"))->setText(QString(64, QLatin1Char('a')));
        auto *create = sheet->findChild<QAbstractButton *>(QStringLiteral("createAssignmentButton"));
        worst = std::max(worst, worstStallMs([&] { create->click(); }, 1500));
        sheet->reject();
        worstStallMs([] {}, 100);
    }
    report(state, "case access, 875 KB error page", worst);
}

double residentMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').front().toDouble() / 1024;
    }
    return 0;
}

void traceHeading(FirmSection section, bool hostile, int round)
{
    if (qEnvironmentVariableIsSet("VARNEL_BENCH_TRACE"))
        std::fprintf(stderr, "%s, %s data, visit %d:\n", std::string(rawValue(section)).c_str(),
                     hostile ? "hostile" : "demonstration", round + 1);
}

void traceWorstSpan()
{
    if (qEnvironmentVariableIsSet("VARNEL_BENCH_TRACE"))
        std::fprintf(stderr, "  worst stall from %.3f to %.3f s (CLOCK_MONOTONIC)\n", g_worstSpan.first / 1e3,
                     g_worstSpan.second / 1e3);
}

// Every section of the sidebar, in its order, clicked from the one before it (the dashboard from the last):
// the worst stall of each visit, with the demonstration and the hostile firm. Every visit builds a new page, so
// each is a first visit; the worst of VARNEL_BENCH_ROUNDS rounds (2 unless set) is reported. Each click waits out
// the page's own reads.
void sectionSwitches(benchmark::State &state)
{
    struct Cell
    {
        double own = -1;
        double wall = -1;
    };
    std::map<FirmSection, std::array<Cell, 2>> table;
    double resident[2] {};
    const int asked = qEnvironmentVariableIntValue("VARNEL_BENCH_ROUNDS");
    const int rounds = asked > 0 ? asked : 2;
    for (auto _ : state) {
        for (int hostile = 0; hostile < 2; ++hostile) {
            SignedInWindow w(hostile == 1);
            std::fprintf(stderr, "%s signed in: resident %.0f MiB\n", hostile ? "hostile" : "demonstration", residentMiB());
            w.show(allFirmSections.back());
            for (int round = 0; round < rounds; ++round) {
                for (FirmSection section : allFirmSections) {
                    if (!chosen(section))
                        continue;
                    // A section is left before it is visited (only some are visited when sections are chosen).
                    if (w.root->workspace()->selectedSection() == section)
                        w.show(section == FirmSection::dashboard ? FirmSection::profile : FirmSection::dashboard);
                    Cell &cell = table[section][std::size_t(hostile)];
                    traceHeading(section, hostile == 1, round);
                    g_worstWallMs = 0;
                    const double own = worstStallMs([&] { w.root->workspace()->setSelectedSection(section); }, 700);
                    traceWorstSpan();
                    cell.own = std::max(cell.own, own);
                    cell.wall = std::max(cell.wall, g_worstWallMs);
                }
            }
            resident[hostile] = std::max(resident[hostile], residentMiB());
        }
    }
    std::fprintf(stderr, "%-18s %13s %13s   (worst main-thread stall of a visit, ms: its own work, and wall clock)\n",
                 "section", "demonstration", "hostile");
    double worst = 0;
    for (const auto &[section, cells] : table) {
        const auto cell = [](const Cell &c) {
            char text[32];
            std::snprintf(text, sizeof text, "%.1f (%.0f)", c.own, c.wall);
            return std::string(text);
        };
        std::fprintf(stderr, "%-18s %13s %13s\n", std::string(rawValue(section)).c_str(), cell(cells[0]).c_str(),
                     cell(cells[1]).c_str());
        worst = std::max({ worst, cells[0].own, cells[1].own });
    }
    std::fprintf(stderr, "resident after every section: demonstration %.0f MiB, hostile %.0f MiB\n", resident[0],
                 resident[1]);
    state.counters["worst_visit_ms"] = worst;
    state.counters["resident_hostile_mib"] = resident[1];
    g_worstWallMs = 0;
    g_worstActionMs = 0;
}

// A page column of the minimum window size scrolling `card`, as the global-legal page does.
std::unique_ptr<QWidget> scrollingWindow(QWidget *card)
{
    auto window = std::make_unique<QWidget>();
    window->resize(980, 680);
    auto *outer = new QVBoxLayout(window.get());
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(window.get());
    scroll->setWidgetResizable(true);
    auto *page = new QWidget(scroll);
    auto *column = new QVBoxLayout(page);
    column->addWidget(card);
    column->addStretch(1);
    scroll->setWidget(page);
    outer->addWidget(scroll);
    window->show();
    return window;
}

// The service-order card reading an order of 8,000 milestones, then an order's 20,000 events.
void serviceOrderLongLists(benchmark::State &state)
{
    test::FakeFirmService service;
    test::SignInScript::install(service);
    const FirmAPIClient client { APIConfiguration { service.baseURL() } };
    auto auth = std::make_shared<FirmAPIAuthService>(client);
    SessionStore session(auth, auth, nullptr);
    session.signIn("zhang.san", "secret", std::nullopt);
    test::waitUntil([&] { return session.requiresProfessionalMFA(); });
    session.completeProfessionalMFA("123456");
    test::waitUntil([&] { return session.isAuthenticated() && session.professionalSession(); });
    WorkspaceStore workspace(FirmWorkspaceSnapshot::empty());
    const std::string orders = "/company/global-legal/professional/local-counsel/v2/service-orders";
    const std::string milestones = nlohmann::json::array({ test::orderWithMilestonesJSON(test::orderID, 8000) }).dump();
    const std::string events = test::eventChainJSON(20000).dump();
    double worstMilestones = 0;
    double worstEvents = 0;
    for (auto _ : state) {
        service.answer("GET", orders, test::ScriptedAnswer::json(200, milestones));
        auto *card = new LocalCounselServiceOrderView(&session, &workspace, client);
        auto window = scrollingWindow(card);
        worstMilestones = std::max(worstMilestones, worstStallMs([] {}, 400, [&] {
            return !card->isLoading() && !card->rows().empty();
        }));
        service.answer("GET", orders, test::ScriptedAnswer::json(200, nlohmann::json::array({ test::orderJSON() }).dump()));
        card->load();
        test::waitUntil([&] { return !card->isLoading(); });
        worstStallMs([] {}, 200);
        service.answer("GET", orders + "/" + test::orderID + "/events", test::ScriptedAnswer::json(200, events));
        worstEvents = std::max(worstEvents, worstStallMs([&] { card->loadEvents(card->orders().front()); }, 400, [&] {
            return !card->eventsByOrder().empty();
        }));
    }
    state.counters["milestones_8000_worst_stall_ms"] = worstMilestones;
    state.counters["events_20000_worst_stall_ms"] = worstEvents;
    std::fprintf(stderr, "service order, 8,000 milestones: worst stall %.1f ms; 20,000 events (%.1f MB): %.1f ms\n",
                 worstMilestones, double(events.size()) / 1e6, worstEvents);
    g_worstWallMs = 0;
    g_worstActionMs = 0;
}

// The local-counsel card with 2,547 events (about 1 MiB): their arrival, then the window resized.
void localCounselLongEvents(benchmark::State &state)
{
    test::FakeFirmService service;
    const std::string prefix = "/company/global-legal/professional/local-counsel/";
    service.answer("GET", prefix + "engagements",
                   test::ScriptedAnswer::json(200, nlohmann::json::array({ test::engagementJSON("eng-1") }).dump()));
    service.answer("GET", prefix + "conflict-checks", test::ScriptedAnswer::json(200, "[]"));
    nlohmann::json chain = nlohmann::json::array();
    std::string previous(64, '0');
    for (int version = 1; version <= 2547; ++version) {
        const std::string number = std::to_string(version);
        const std::string hash = std::string(64 - number.size(), 'a') + number;
        chain.push_back(test::eventJSON(version, "opinion_recorded_" + std::string(12, 'x'), hash, previous));
        previous = hash;
    }
    const std::string events = chain.dump();
    service.answer("GET", prefix + "engagements/eng-1/events", test::ScriptedAnswer::json(200, events));
    const FirmAPIClient client { APIConfiguration { service.baseURL() } };
    FirmAccount account;
    account.id = "acct-1";
    account.accountType = "owner";
    double worstApply = 0;
    double worstResize = 0;
    for (auto _ : state) {
        auto *panel = new LocalCounselProfessionalView(client, "bench-token", account);
        auto window = scrollingWindow(panel);
        test::waitUntil([&] { return !panel->model()->isLoading() && !panel->cards().empty(); });
        LocalCounselEngagementCard *card = panel->cards().front();
        worstApply = std::max(worstApply, worstStallMs([&] { card->eventsButton()->click(); }, 400, [&] {
            return !card->eventList()->lines().isEmpty() || panel->model()->errorMessage().has_value();
        }));
        if (card->eventList()->lines().size() != 2547)
            std::fprintf(stderr, "the events were not shown\n");
        for (const int width : { 1280, 980, 1180, 980 })
            worstResize = std::max(worstResize, worstStallMs([&] { window->resize(width, 760); }, 300));
    }
    state.counters["apply_worst_stall_ms"] = worstApply;
    state.counters["resize_worst_stall_ms"] = worstResize;
    std::fprintf(stderr, "local counsel, 2,547 events (%.2f MiB): applied with a worst stall of %.1f ms, resized %.1f ms\n",
                 double(events.size()) / 1048576, worstApply, worstResize);
    g_worstWallMs = 0;
    g_worstActionMs = 0;
}

// The hostile firm's global-legal page with its first order's 5,000 events read, flipped to the dark appearance
// and back: every widget the page holds draws again from its colours' roles.
void appearanceFlipWithLongEvents(benchmark::State &state)
{
    SignedInWindow w(true);
    w.show(FirmSection::globalLegal);
    QWidget *page = w.root->shellView()->content();
    LocalCounselServiceOrderView *card = nullptr;
    test::waitUntil([&] {
        card = page->findChild<LocalCounselServiceOrderView *>();
        return card && !card->isLoading() && !card->orders().empty();
    }, std::chrono::seconds(120));
    if (!card || card->orders().empty()) {
        state.SkipWithError("the service orders were not shown");
        return;
    }
    worstStallMs([&] { card->loadEvents(card->orders().front()); }, 1000, [&] { return !card->eventsByOrder().empty(); });
    const std::size_t widgets = page->findChildren<QWidget *>().size();
    double worstToDark = 0;
    double worstToLight = 0;
    for (auto _ : state) {
        worstToDark = std::max(worstToDark, worstStallMs([] { MacTheme::setAppearance(MacTheme::Appearance::dark); }, 600));
        worstToLight = std::max(worstToLight, worstStallMs([] { MacTheme::setAppearance(MacTheme::Appearance::light); }, 600));
    }
    state.counters["to_dark_worst_stall_ms"] = worstToDark;
    state.counters["to_light_worst_stall_ms"] = worstToLight;
    std::fprintf(stderr, "appearance flip, global-legal page with 5,000 events (%zu widgets): to dark %.1f ms, to light %.1f ms "
                 "(the call itself at most %.1f ms; %.1f ms wall clock)\n",
                 widgets, worstToDark, worstToLight, g_worstActionMs, g_worstWallMs);
    g_worstWallMs = 0;
    g_worstActionMs = 0;
}

// The hostile firm's global-legal page in a window of `size`, its order of 2,000 milestones at the top of the view.
struct LongOrder
{
    std::unique_ptr<SignedInWindow> w = std::make_unique<SignedInWindow>(true);
    QScrollArea *scroll = nullptr;
    LocalCounselServiceOrderRow *order = nullptr;
    LazyStack *milestones = nullptr;
    QScrollBar *bar = nullptr;
    QWidget *view = nullptr;

    explicit LongOrder(QSize size)
    {
        w->root->resize(size);
        w->show(FirmSection::globalLegal);
        QWidget *page = w->root->shellView()->content();
        for (auto *area : page->findChildren<QScrollArea *>())
            if (area->widget() && area->widget()->findChild<LocalCounselServiceOrderView *>())
                scroll = area;
        LocalCounselServiceOrderView *card = nullptr;
        test::waitUntil([&] {
            card = scroll ? scroll->widget()->findChild<LocalCounselServiceOrderView *>() : nullptr;
            if (card)
                scroll->ensureWidgetVisible(card, 0, 0);
            return card && card->rows().size() >= 2;
        }, std::chrono::seconds(120));
        if (!card || card->rows().size() < 2)
            return;
        order = card->rows()[1];
        milestones = order->milestoneList();
        bar = scroll->verticalScrollBar();
        view = scroll->viewport();
        const auto orderTop = [&] { return order->mapTo(view, QPoint(0, 0)).y(); };
        test::waitUntil([&] {
            bar->setValue(bar->value() + orderTop());
            QCoreApplication::processEvents();
            return orderTop() == 0;
        });
        worstStallMs([] {}, 300);
    }

    // Its last milestone shows.
    bool lastShows() const
    {
        if (milestones->builtCount() < milestones->count())
            return false;
        const QWidget *last = milestones->itemAt(milestones->count() - 1);
        return last->mapTo(view, QPoint(0, last->height())).y() <= view->height();
    }

    // The lists the page scrolls (a list in a view of its own builds as that view scrolls).
    std::vector<const LazyStack *> lists() const
    {
        std::vector<const LazyStack *> found;
        for (const LazyStack *list : scroll->widget()->findChildren<LazyStack *>()) {
            const QWidget *area = list->parentWidget();
            while (area && !qobject_cast<const QScrollArea *>(area))
                area = area->parentWidget();
            if (area == scroll && list->isVisible())
                found.push_back(list);
        }
        return found;
    }

    // The page's end shows, with the rows near it built.
    bool pageEndShows() const
    {
        const auto all = lists();
        return bar->value() == bar->maximum()
            && std::none_of(all.begin(), all.end(), [](const LazyStack *list) { return list->isBuilding(); });
    }

    // The page built whole, as reading it through leaves it.
    bool buildWhole()
    {
        return test::waitUntil([&] {
            test::readOn(scroll);
            const auto all = lists();
            return std::all_of(all.begin(), all.end(), [](const LazyStack *list) { return list->isWhole(); });
        }, std::chrono::seconds(600));
    }
};

// The rows `list` has built.
int rowsBuilt(const LazyStack *list)
{
    int rows = 0;
    list->forEachBuilt([&](int, QWidget *) { ++rows; });
    return rows;
}

// The order at the window's smallest size, then its scroll bar dragged down as a person would: the slider held on
// the order's current end, moved with every motion of the pointer (60 a second), until its last milestone shows.
// Reports how long that took, the longest pass of the event loop meanwhile, and what a row costs while the first
// tenth of the rows is built against while the last tenth is (the same when a row's cost does not grow with the
// rows already built). Run it with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 on a real display for the accessibility
// bridge's share.
void longOrderDraggedToItsEnd(benchmark::State &state)
{
    for (auto _ : state) {
        LongOrder o(QSize(980, 680));
        if (!o.order) {
            state.SkipWithError("the service orders were not shown");
            return;
        }
        LazyStack *milestones = o.milestones;
        QScrollBar *bar = o.bar;
        QWidget *view = o.view;

        // Rows built and the main thread's own time spent, at each motion of the pointer.
        std::vector<std::pair<int, double>> progress { { rowsBuilt(milestones), threadCPUMs() } };
        QTimer pointer;
        pointer.setInterval(16);
        QObject::connect(&pointer, &QTimer::timeout, [&] {
            progress.emplace_back(rowsBuilt(milestones), threadCPUMs());
            const int end = o.order->mapTo(view, QPoint(0, o.order->height())).y();
            bar->setSliderPosition(std::min(bar->maximum(), bar->value() + std::max(0, end - view->height())));
        });
        QElapsedTimer dragging;
        const double worst = worstStallMs([&] {
            dragging.start();
            bar->setSliderDown(true);
            pointer.start();
        }, 0, [&] { return o.lastShows(); });
        const double seconds = double(dragging.elapsed()) / 1e3;
        pointer.stop();
        bar->setSliderDown(false);
        progress.emplace_back(rowsBuilt(milestones), threadCPUMs());

        // Own time per row over the first and the last tenth of the rows.
        const int count = milestones->count();
        const auto perRow = [&](int from, int to) {
            double cpuFrom = -1;
            double cpuTo = -1;
            int rowsFrom = 0;
            int rowsTo = 0;
            for (const auto &[rows, cpu] : progress) {
                if (cpuFrom < 0 && rows >= from) {
                    cpuFrom = cpu;
                    rowsFrom = rows;
                }
                if (cpuTo < 0 && rows >= to) {
                    cpuTo = cpu;
                    rowsTo = rows;
                }
            }
            return rowsTo > rowsFrom ? (cpuTo - cpuFrom) / (rowsTo - rowsFrom) : 0.0;
        };
        const double first = perRow(0, count / 10);
        const double last = perRow(count - count / 10, count);
        state.counters["seconds_to_end"] = seconds;
        state.counters["worst_pass_ms"] = worst;
        state.counters["row_ms_first_tenth"] = first;
        state.counters["row_ms_last_tenth"] = last;
        std::fprintf(stderr,
                     "order of %d milestones dragged to its end: %.1f s%s; worst pass %.1f ms of its own work (%.1f ms "
                     "wall clock); a row %.2f ms of own work over the first tenth, %.2f ms over the last%s\n",
                     count, seconds, o.lastShows() ? "" : " (not reached)", worst, g_worstWallMs, first, last,
                     qEnvironmentVariableIsSet("QT_LINUX_ACCESSIBILITY_ALWAYS_ON") ? " (accessibility bridge on)" : "");
        g_worstWallMs = 0;
        g_worstActionMs = 0;
    }
}

// The order at 1440 by 900, its page's scroll bar set to its maximum again and again (60 times a second), as an
// assistive tool, a click that jumps to a position or a program sets a bar's value, until the page's end shows
// with the rows near it built, and a while after. A pass over 50 ms is a failure.
void longOrderSetToItsMaximum(benchmark::State &state)
{
    for (auto _ : state) {
        LongOrder o(QSize(1440, 900));
        if (!o.order) {
            state.SkipWithError("the service orders were not shown");
            return;
        }
        QTimer setter;
        setter.setObjectName(QStringLiteral("setter"));
        setter.setInterval(16);
        QObject::connect(&setter, &QTimer::timeout, [&] { o.bar->setValue(o.bar->maximum()); });
        QElapsedTimer setting;
        const double worst = worstStallMs([&] {
            setting.start();
            setter.start();
        }, 1000, [&] { return o.pageEndShows(); });
        const double seconds = double(setting.elapsed()) / 1e3;
        setter.stop();
        state.counters["seconds_to_end"] = seconds;
        state.counters["worst_pass_ms"] = worst;
        std::fprintf(stderr,
                     "page of the order of %d milestones, its bar set to its maximum: the end in %.1f s%s; worst pass "
                     "%.1f ms of its own work (%.1f ms wall clock)%s\n",
                     o.milestones->count(), seconds, o.pageEndShows() ? "" : " (not reached)", worst, g_worstWallMs,
                     worst > 50 ? ": FAILED, over 50 ms" : "");
        if (worst > 50)
            state.SkipWithError("a pass of the event loop over 50 ms");
        g_worstWallMs = 0;
        g_worstActionMs = 0;
    }
}

// A screen reader on the accessibility bus (bench/AccessibilityListener.py): it listens as one does, asks about
// what takes the focus or shows, and asks the application how it is every 50 ms.
class ScreenReader
{
public:
    struct Answers
    {
        double slowestMs = 0;
        int asked = 0;
        // Questions the accessibility library gave up on (about 0.8 s): it calls the application hung.
        int unanswered = 0;
    };

    // A focus it heard: when the event came, when it had asked about its object, and what it was told it is.
    struct Heard
    {
        double cameMs = 0;
        double describedMs = 0;
        QString name;
        QString description;
    };

    // `timed`: it tells each focus it hears as it hears it (see heard()).
    bool start(bool timed = false)
    {
        m_process.setProgram(QStringLiteral("/usr/bin/python3"));
        QStringList arguments { QStringLiteral(VARNEL_BENCH_LISTENER), QCoreApplication::applicationName() };
        if (timed)
            arguments << QStringLiteral("--timed");
        m_process.setArguments(arguments);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        return m_process.waitForStarted(10000) && readLine() == "ready";
    }

    ~ScreenReader()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }

    // What it met since the last time it was asked.
    Answers answers()
    {
        m_process.write("report\n");
        const QList<QByteArray> fields = readLine().split(' ');
        if (fields.size() != 3)
            return { -1, 0, 0 };
        return { fields[0].toDouble(), fields[1].toInt(), fields[2].toInt() };
    }

    // Every focus heard so far, in the order heard (with start(true)).
    const std::vector<Heard> &heard()
    {
        takeHeard();
        return m_heard;
    }

private:
    // The window keeps answering the listener's questions meanwhile.
    QByteArray readLine()
    {
        QElapsedTimer waited;
        waited.start();
        for (;;) {
            takeHeard();
            if (!m_lines.isEmpty())
                return m_lines.takeFirst();
            if (waited.elapsed() >= 30000 || m_process.state() != QProcess::Running)
                return {};
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            m_process.waitForReadyRead(1);
        }
    }

    // Sorts what it wrote: the focuses it heard, and its answers.
    void takeHeard()
    {
        while (m_process.canReadLine()) {
            const QByteArray line = m_process.readLine().trimmed();
            if (!line.startsWith("heard ")) {
                m_lines.append(line);
                continue;
            }
            const QList<QByteArray> fields = line.split(' ');
            if (fields.size() < 4)
                continue;
            const qsizetype nameAt = fields[0].size() + fields[1].size() + fields[2].size() + 3;
            const QJsonArray told = QJsonDocument::fromJson(line.mid(nameAt)).array();
            m_heard.push_back(
                { fields[1].toDouble(), fields[2].toDouble(), told.at(0).toString(), told.at(1).toString() });
        }
    }

    QProcess m_process;
    QList<QByteArray> m_lines;
    std::vector<Heard> m_heard;
};

// The hostile firm's sidebar arrowed down from its first section to its last, as a screen reader's user walks it,
// with the accessibility bridge on and a screen reader listening and asking: each step leaves a page (涉外业务's
// long cards, the lists of 200 records) while the listener asks about it and the next one is built. For each step,
// the main thread's worst pass (its own work, and wall clock), and the listener's slowest answer. A pass over 50 ms
// of own work, or a question left unanswered (the listener calls the window hung), is a failure. The listener needs a
// display, the accessibility bus and QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1; without them the same walk is measured
// without the bridge, to compare.
void sidebarArrowedWithAScreenReader(benchmark::State &state)
{
    for (auto _ : state) {
        SignedInWindow w(true);
        // Without the bridge (offscreen, or QT_LINUX_ACCESSIBILITY_ALWAYS_ON unset) the same walk, for comparison.
        const bool bridge = QAccessible::isActive();
        std::optional<ScreenReader> reader;
        if (bridge && !reader.emplace().start()) {
            state.SkipWithError("the listener did not start (python3 with pyatspi, on the accessibility bus)");
            return;
        }
        const auto answers = [&] { return reader ? reader->answers() : ScreenReader::Answers {}; };
        w.root->activateWindow();
        test::waitUntil([&] { return w.root->isActiveWindow(); }, std::chrono::seconds(5));
        FirmShellView *shell = w.root->shellView();
        const auto rows = shell->findChildren<SidebarSectionButton *>();
        if (rows.isEmpty()) {
            state.SkipWithError("no sidebar");
            return;
        }
        w.show(rows.front()->section());
        shell->takeKeyboard();
        worstStallMs([] {}, 700);
        answers();
        std::fprintf(stderr, "%-36s %9s %9s %12s   (the hostile firm's sidebar arrowed %s: worst pass, ms: own work, "
                             "wall clock; the listener's slowest answer)\n",
                     "from -> to", "own", "wall", "listener",
                     bridge ? "with a screen reader asking" : "without the accessibility bridge");
        double worstOwn = 0;
        double slowest = 0;
        int unanswered = 0;
        bool failed = false;
        // VARNEL_BENCH_STEPS walks only so far (to profile one step).
        const int steps = qEnvironmentVariableIsSet("VARNEL_BENCH_STEPS")
            ? std::min(int(rows.size()), qEnvironmentVariableIntValue("VARNEL_BENCH_STEPS") + 1)
            : int(rows.size());
        for (int step = 1; step < steps; ++step) {
            const FirmSection from = w.root->workspace()->selectedSection();
            QWidget *focus = QApplication::focusWidget();
            if (!qobject_cast<SidebarSectionButton *>(focus)) {
                shell->takeKeyboard();
                focus = QApplication::focusWidget();
            }
            if (!focus)
                break;
            g_worstWallMs = 0;
            const double own = worstStallMs([focus] {
                QKeyEvent press(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
                QCoreApplication::sendEvent(focus, &press);
                QKeyEvent release(QEvent::KeyRelease, Qt::Key_Down, Qt::NoModifier);
                QCoreApplication::sendEvent(focus, &release);
            }, 1500);
            const double wall = g_worstWallMs;
            const ScreenReader::Answers heard = answers();
            const bool over = own > 50 || heard.unanswered > 0 || heard.slowestMs < 0;
            failed = failed || over;
            const std::string label
                = std::string(rawValue(from)) + " -> " + std::string(rawValue(w.root->workspace()->selectedSection()));
            std::fprintf(stderr, "%-36s %9.1f %9.0f %9.0f ms%s%s\n", label.c_str(), own, wall, heard.slowestMs,
                         heard.unanswered ? " unanswered" : "", over ? ": FAILED" : "");
            worstOwn = std::max(worstOwn, own);
            slowest = std::max(slowest, heard.slowestMs);
            unanswered += heard.unanswered;
        }
        state.counters["worst_pass_ms"] = worstOwn;
        state.counters["slowest_answer_ms"] = slowest;
        state.counters["unanswered"] = unanswered;
        g_worstWallMs = 0;
        g_worstActionMs = 0;
        if (failed)
            state.SkipWithError("a pass over 50 ms, or the screen reader left without an answer");
    }
}

// Tab typed through the X server (its XTest extension), as a keyboard's keys reach the window, a held key repeated by
// the server itself. The X libraries are loaded as the bench runs, so building it needs nothing of X.
class ServerKeyboard
{
public:
    ServerKeyboard()
    {
        // Loaded for the program's life: Qt's own X connection may share them.
        void *x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        void *test = dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
        if (!x11 || !test)
            return;
        const auto open = reinterpret_cast<void *(*)(const char *)>(dlsym(x11, "XOpenDisplay"));
        const auto code = reinterpret_cast<unsigned char (*)(void *, unsigned long)>(dlsym(x11, "XKeysymToKeycode"));
        m_flush = reinterpret_cast<int (*)(void *)>(dlsym(x11, "XFlush"));
        m_fake = reinterpret_cast<int (*)(void *, unsigned, int, unsigned long)>(dlsym(test, "XTestFakeKeyEvent"));
        if (!open || !code || !m_flush || !m_fake)
            return;
        m_display = open(nullptr);
        constexpr unsigned long tabSymbol = 0xff09;
        if (m_display)
            m_tab = code(m_display, tabSymbol);
    }

    bool isOpen() const { return m_display && m_tab; }
    quint32 tabCode() const { return m_tab; }

    // From one thread only.
    void tab(bool down)
    {
        m_fake(m_display, m_tab, down ? 1 : 0, 0);
        m_flush(m_display);
    }

private:
    void *m_display = nullptr;
    quint32 m_tab = 0;
    int (*m_flush)(void *) = nullptr;
    int (*m_fake)(void *, unsigned, int, unsigned long) = nullptr;
};

// One Tab as the window took it: when it was typed (the server's time, for each of a held key's repeats), when the
// keyboard reached its stop and how much of the main thread's own work finding it took, and when the screen reader
// was told of the stop and had asked about it.
struct TabTimes
{
    double typedMs = 0;
    double reachedMs = -1;
    double searchMs = -1;
    QPointer<QWidget> stop;
    double toldMs = -1;
    double heardMs = -1;
};

// Follows the Tabs a run types, in the order the window takes them.
class TabFollower : public QObject, public QAbstractNativeEventFilter
{
public:
    // `serverTab`: the X server's code for Tab, when the keys come through it.
    explicit TabFollower(quint32 serverTab) : m_serverTab(serverTab)
    {
        QCoreApplication::instance()->installNativeEventFilter(this);
        QCoreApplication::instance()->installEventFilter(this);
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
            if (m_current && m_current->reachedMs < 0 && now) {
                m_current->reachedMs = monotonicMs();
                m_current->searchMs = threadCPUMs() - m_arrivedCpuMs;
                m_current->stop = now;
            }
        });
    }

    ~TabFollower() override { QCoreApplication::instance()->removeNativeEventFilter(this); }

    // A press typed (through X) or posted at `ms`; from the typist's thread.
    void typed(double ms)
    {
        const std::lock_guard lock(m_mutex);
        m_sent.push_back(ms);
        if (m_firstSentMs < 0)
            m_firstSentMs = ms;
    }

    std::deque<TabTimes> &tabs() { return m_tabs; }

    // Every Tab the server sends, with its time, read before Qt routes it.
    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override
    {
        if (!m_serverTab || type != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        if ((event->response_type & 0x7f) != XCB_KEY_PRESS)
            return false;
        const auto *key = static_cast<const xcb_key_press_event_t *>(message);
        if (key->detail != m_serverTab)
            return false;
        // The server's clock, set against ours by the first press the run typed.
        if (!m_firstServerTime) {
            const std::lock_guard lock(m_mutex);
            m_firstServerTime = key->time;
            m_serverOffsetMs = m_firstSentMs;
        }
        m_serverTyped.push_back(m_serverOffsetMs + double(qint32(key->time - *m_firstServerTime)));
        return false;
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress || static_cast<QKeyEvent *>(event)->key() != Qt::Key_Tab)
            return false;
        auto *widget = qobject_cast<QWidget *>(watched);
        // Where it arrives first, not again on its way up.
        if (!widget || widget != (widget->window()->focusWidget() ? widget->window()->focusWidget() : widget->window()))
            return false;
        double typedMs = monotonicMs();
        if (m_serverTab && !m_serverTyped.empty()) {
            typedMs = m_serverTyped.front();
            m_serverTyped.pop_front();
        } else if (!m_serverTab) {
            const std::lock_guard lock(m_mutex);
            if (!m_sent.empty()) {
                typedMs = m_sent.front();
                m_sent.pop_front();
            }
        }
        m_tabs.push_back({ typedMs });
        m_current = &m_tabs.back();
        m_arrivedCpuMs = threadCPUMs();
        return false;
    }

private:
    quint32 m_serverTab;
    std::mutex m_mutex;
    std::deque<double> m_sent;
    double m_firstSentMs = -1;
    std::optional<quint32> m_firstServerTime;
    double m_serverOffsetMs = 0;
    std::deque<double> m_serverTyped;
    std::deque<TabTimes> m_tabs;
    TabTimes *m_current = nullptr;
    double m_arrivedCpuMs = 0;
};

double percentile(std::vector<double> values, double share)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(share * double(values.size())))];
}

// Runs the event loop as the application's own does, asleep while nothing comes, until `done` holds: a wait that
// spun would take the processor the window and the screen reader need on a loaded machine.
void runUntil(const std::function<bool()> &done)
{
    QEventLoop loop;
    QTimer check;
    check.setInterval(10);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    check.start();
    if (!done())
        loop.exec();
}

// The hostile firm's global-legal page, the biggest, loaded anew: every panel in its place and its reads answered.
QScrollArea *showLoadedGlobalLegal(SignedInWindow &w)
{
    w.show(FirmSection::dashboard);
    w.show(FirmSection::globalLegal);
    QWidget *page = w.root->shellView()->content();
    test::waitUntil([&] {
        const auto widgets = page->findChildren<QWidget *>();
        return std::count_if(widgets.begin(), widgets.end(), [](const QWidget *widget) {
            return widget->objectName().startsWith(QStringLiteral("globalLegalSeat."));
        }) >= 6;
    }, std::chrono::seconds(120));
    for (std::size_t before = 0; before != w.service.requests().size();) {
        before = w.service.requests().size();
        worstStallMs([] {}, 1500);
    }
    for (auto *area : page->findChildren<QScrollArea *>()) {
        if (area->widget() && area->widget()->findChild<QWidget *>(QStringLiteral("globalLegalSeat.serviceOrders")))
            return area;
    }
    return nullptr;
}

// The page scrolled through to its end a view at a time, each step once its lists have built what came near, so
// that every list it scrolls has built its rows (they build only near the view), then the screen reader given the
// time to ask about all that showed.
void scrollThroughToItsEnd(QScrollArea *scroll, ScreenReader *reader)
{
    QScrollBar *bar = scroll->verticalScrollBar();
    const auto building = [scroll] {
        for (const LazyStack *list : scroll->widget()->findChildren<LazyStack *>()) {
            const QWidget *area = list->parentWidget();
            while (area && !qobject_cast<const QScrollArea *>(area))
                area = area->parentWidget();
            if (area == scroll && list->isVisible() && list->isBuilding())
                return true;
        }
        return false;
    };
    QTimer setter;
    setter.setInterval(16);
    QObject::connect(&setter, &QTimer::timeout, [&] {
        if (!building())
            bar->setValue(std::min(bar->maximum(), bar->value() + scroll->viewport()->height()));
    });
    setter.start();
    runUntil([&] { return bar->value() == bar->maximum() && !building(); });
    setter.stop();
    // Until it asks no more than it does of a window at rest (about 20 questions a second).
    for (int seconds = 0; reader && seconds < 300; ++seconds) {
        QElapsedTimer second;
        second.start();
        runUntil([&] { return second.elapsed() >= 1000; });
        if (reader->answers().asked < 40)
            break;
    }
}

struct TabRun
{
    std::string title;
    // The objectName of the part whose first stop the keyboard starts from; empty for the page's first.
    QString from;
    int presses = 0;
    // Held this long instead of pressed.
    std::chrono::milliseconds held {};
    // The page was scrolled through to its end first, so that every list on it has built its rows.
    bool everyListBuilt = false;
};

// One run on the page loaded anew: Tabs typed 100 ms apart, or Tab held (the server repeating it at its own rate),
// from the first stop of `run.from`. Prints how long each Tab took to reach its stop and to be heard; false when a
// stop came later than 100 ms after its key, or was not reached or not heard.
bool tabRun(SignedInWindow &w, ServerKeyboard &keyboard, ScreenReader *reader, const TabRun &run)
{
    QScrollArea *scroll = showLoadedGlobalLegal(w);
    w.root->activateWindow();
    test::waitUntil([&] { return w.root->isActiveWindow(); }, std::chrono::seconds(5));
    if (run.everyListBuilt && scroll)
        scrollThroughToItsEnd(scroll, reader);
    QWidget *page = w.root->shellView()->content();
    QWidget *from = run.from.isEmpty() ? page : page->findChild<QWidget *>(run.from);
    if (!from || !focusFirstStopIn(from)) {
        std::fprintf(stderr, "%s: no stop to start from: FAILED\n", run.title.c_str());
        return false;
    }
    worstStallMs([] {}, 700);
    const std::size_t heardBefore = reader ? reader->heard().size() : 0;
    if (reader)
        reader->answers();
    const std::size_t widgets = page->findChildren<QWidget *>().size();
    QWidget *window = w.root->window();

    TabFollower follower(keyboard.isOpen() ? keyboard.tabCode() : 0);
    const double cpuBefore = threadCPUMs();
    std::atomic<bool> done = false;
    std::thread typist([&] {
        using Clock = std::chrono::steady_clock;
        const auto post = [&](QEvent::Type type, bool repeat) {
            QCoreApplication::postEvent(window->windowHandle(), new QKeyEvent(type, Qt::Key_Tab, Qt::NoModifier,
                                                                              QStringLiteral("\t"), repeat));
        };
        const auto press = [&](bool repeat) {
            follower.typed(monotonicMs());
            if (keyboard.isOpen())
                keyboard.tab(true);
            else
                post(QEvent::KeyPress, repeat);
        };
        const auto release = [&] {
            if (keyboard.isOpen())
                keyboard.tab(false);
            else
                post(QEvent::KeyRelease, false);
        };
        const auto start = Clock::now();
        if (run.held.count() == 0) {
            for (int n = 0; n < run.presses; ++n) {
                std::this_thread::sleep_until(start + n * std::chrono::milliseconds(100));
                press(false);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                release();
            }
        } else {
            press(false);
            // Without X, repeated as the X server does by default: after 660 ms, 25 times a second.
            for (auto next = start + std::chrono::milliseconds(660); !keyboard.isOpen() && next < start + run.held;
                 next += std::chrono::milliseconds(40)) {
                std::this_thread::sleep_until(next);
                press(true);
            }
            std::this_thread::sleep_until(start + run.held);
            release();
        }
        done = true;
    });
    runUntil([&] { return done.load(); });
    typist.join();
    // Until the window has taken every key and the screen reader has heard all it will: nothing more for 2 s.
    std::size_t heardCount = 0;
    QElapsedTimer quiet;
    quiet.start();
    runUntil([&] {
        if (const std::size_t now = reader ? reader->heard().size() : 0; now != heardCount) {
            heardCount = now;
            quiet.restart();
        }
        return quiet.elapsed() >= 2000;
    });
    const double ownMs = threadCPUMs() - cpuBefore;
    const ScreenReader::Answers answers = reader ? reader->answers() : ScreenReader::Answers {};

    std::deque<TabTimes> &tabs = follower.tabs();
    if (reader) {
        // Each stop against the focus heard for it, by its name and description (the controls of a list's rows share
        // their name and say their row in their description): not heard when the screen reader was told of none.
        const std::vector<ScreenReader::Heard> &heard = reader->heard();
        std::size_t next = heardBefore;
        for (TabTimes &tab : tabs) {
            if (!tab.stop)
                continue;
            QAccessibleInterface *spoken = QAccessible::queryAccessibleInterface(tab.stop);
            const QString name = spoken ? spoken->text(QAccessible::Name) : QString();
            const QString description = spoken ? spoken->text(QAccessible::Description) : QString();
            for (std::size_t at = next; at < heard.size(); ++at) {
                if (heard[at].cameMs >= tab.reachedMs && heard[at].name == name
                    && heard[at].description == description) {
                    tab.toldMs = heard[at].cameMs;
                    tab.heardMs = heard[at].describedMs;
                    next = at + 1;
                    break;
                }
            }
        }
    }
    std::vector<double> searched;
    std::vector<double> reached;
    std::vector<double> spoken;
    int late = 0;
    int missed = 0;
    const bool trace = qEnvironmentVariableIsSet("VARNEL_BENCH_TRACE");
    if (trace && !tabs.empty())
        std::fprintf(stderr, "  %s, from %.3f to %.3f s (CLOCK_MONOTONIC):\n", run.title.c_str(),
                     tabs.front().typedMs / 1e3, tabs.back().typedMs / 1e3);
    for (std::size_t n = 0; n < tabs.size(); ++n) {
        const TabTimes &tab = tabs[n];
        const double toStop = tab.reachedMs < 0 ? -1 : tab.reachedMs - tab.typedMs;
        const double toSpeech = tab.heardMs < 0 ? -1 : tab.heardMs - tab.typedMs;
        if (toStop >= 0) {
            reached.push_back(toStop);
            searched.push_back(tab.searchMs);
        }
        if (toSpeech >= 0)
            spoken.push_back(toSpeech);
        const bool missing = toStop < 0 || (reader && toSpeech < 0);
        missed += missing ? 1 : 0;
        late += !missing && std::max(toStop, toSpeech) > 100 ? 1 : 0;
        if (trace)
            std::fprintf(stderr, "  Tab %zu: stop %.1f ms (found in %.1f ms), told %.1f ms, heard %.1f ms: %s %s\n",
                         n + 1, toStop, tab.searchMs, tab.toldMs < 0 ? -1 : tab.toldMs - tab.typedMs, toSpeech,
                         tab.stop ? tab.stop->metaObject()->className() : "-",
                         tab.stop ? tab.stop->objectName().toStdString().c_str() : "");
    }
    const bool failed = late > 0 || missed > 0 || tabs.empty() || answers.unanswered > 0;
    std::fprintf(stderr,
                 "%s (%zu widgets): %zu Tabs taken; to the stop %.1f / %.1f / %.1f ms (median, 95th, worst), "
                 "finding it %.1f / %.1f / %.1f ms of own work; heard %.1f / %.1f / %.1f ms; %d over 100 ms, %d not "
                 "reached%s; the main thread's own work %.1f ms a Tab; the screen reader's slowest answer %.0f ms"
                 "%s%s\n",
                 run.title.c_str(), widgets, tabs.size(), percentile(reached, 0.5), percentile(reached, 0.95),
                 percentile(reached, 1), percentile(searched, 0.5), percentile(searched, 0.95), percentile(searched, 1),
                 percentile(spoken, 0.5), percentile(spoken, 0.95), percentile(spoken, 1), late, missed,
                 reader ? " or not heard" : "", tabs.empty() ? 0.0 : ownMs / double(tabs.size()), answers.slowestMs,
                 answers.unanswered ? ", some unanswered" : "", failed ? ": FAILED" : "");
    return !failed;
}

// The hostile firm's global-legal page, the biggest, walked by Tab with the accessibility bridge on and a screen reader
// listening, each run on the page loaded anew: 400 Tabs a tenth of a second apart from its first stop
// (VARNEL_BENCH_TABS), then Tab held for 10 s (VARNEL_BENCH_HOLD_SECONDS) as the X server repeats it (25 times a
// second) from its first stop, from the first milestone of the order of 2,000 (built as the keyboard comes), and from
// there again with every list on the page built (scrolled through to its end first). For each key, how long until
// the keyboard reached its stop and until the screen reader had heard of it and asked about it, from when it was
// typed: a stop later than 100 ms, or not reached or not heard, is a failure. Keys go through the X server (XTest) on
// an X display, else are posted to the window. Run it as the sidebar walk is run; without the bridge it measures the
// stops alone.
void biggestPageTabbedWithAScreenReader(benchmark::State &state)
{
    for (auto _ : state) {
        SignedInWindow w(true);
        std::optional<ScreenReader> reader;
        if (QAccessible::isActive() && !reader.emplace().start(true)) {
            state.SkipWithError("the listener did not start (python3 with pyatspi, on the accessibility bus)");
            return;
        }
        ServerKeyboard keyboard;
        const int presses
            = qEnvironmentVariableIsSet("VARNEL_BENCH_TABS") ? qEnvironmentVariableIntValue("VARNEL_BENCH_TABS") : 400;
        const std::chrono::seconds held(qEnvironmentVariableIsSet("VARNEL_BENCH_HOLD_SECONDS")
                                            ? qEnvironmentVariableIntValue("VARNEL_BENCH_HOLD_SECONDS")
                                            : 10);
        const std::string holding = "Tab held " + std::to_string(held.count()) + " s from ";
        const QString orders = QStringLiteral("globalLegalSeat.serviceOrders");
        std::vector<TabRun> runs;
        if (presses > 0)
            runs.push_back({ std::to_string(presses) + " Tabs 100 ms apart from the page's first stop", {}, presses });
        if (held.count() > 0) {
            runs.push_back({ holding + "the page's first stop", {}, 0, held });
            runs.push_back({ holding + "the first of 2,000 milestones", orders, 0, held });
            runs.push_back({ holding + "there, every list built", orders, 0, held, true });
        }
        std::fprintf(stderr, "the hostile global-legal page, Tab %s, %s:\n",
                     keyboard.isOpen() ? "typed through the X server" : "posted to the window",
                     reader ? "with a screen reader asking" : "without the accessibility bridge");
        bool kept = true;
        for (const TabRun &run : runs)
            kept = tabRun(w, keyboard, reader ? &*reader : nullptr, run) && kept;
        g_worstWallMs = 0;
        g_worstActionMs = 0;
        if (!kept)
            state.SkipWithError("a stop later than 100 ms after its key, or not reached or heard");
    }
}

// Counts the frames the page change paints while its slide runs, and when the first and the last were painted.
class SlideFrames : public QObject
{
public:
    void follow(QAbstractAnimation *slide)
    {
        m_slide = slide;
        frames = 0;
        firstMs = lastMs = -1;
    }

    int frames = 0;
    double firstMs = -1;
    double lastMs = -1;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && m_slide && m_slide->state() == QAbstractAnimation::Running) {
            lastMs = monotonicMs();
            if (firstMs < 0)
                firstMs = lastMs;
            ++frames;
        }
        return false;
    }

private:
    QPointer<QAbstractAnimation> m_slide;
};

// The hostile firm's sections changed one after another in a window of 1440x900, with motion, as on a large
// screen: the frames each change's slide paints, the frames a second that makes, and the change's worst pass. Run
// it on a display (QT_QPA_PLATFORM=xcb) to count what reaches the screen.
void sectionSlideFrames(benchmark::State &state)
{
    for (auto _ : state) {
        SignedInWindow w(true);
        w.root->resize(1440, 900);
        w.show(FirmSection::dashboard);
        auto *change = w.root->shellView()->findChild<QWidget *>(QStringLiteral("pageChange"));
        if (!change) {
            state.SkipWithError("no page change");
            return;
        }
        SlideFrames counter;
        change->installEventFilter(&counter);
        std::fprintf(stderr, "%-18s %7s %9s %11s %9s   (window %dx%d)\n", "section", "frames", "slide ms",
                     "frames/s", "worst ms", w.root->width(), w.root->height());
        double fewest = -1;
        for (const FirmSection section : { FirmSection::cases, FirmSection::clients, FirmSection::globalLegal,
                                           FirmSection::approvals, FirmSection::legalWatcher, FirmSection::profile,
                                           FirmSection::dashboard }) {
            if (!chosen(section))
                continue;
            const double own = worstStallMs([&] {
                w.root->workspace()->setSelectedSection(section);
                counter.follow(w.root->shellView()->content()->findChild<QAbstractAnimation *>(
                    QStringLiteral("pageEntrance"), Qt::FindDirectChildrenOnly));
            }, 900);
            const double span = counter.lastMs - counter.firstMs;
            const double rate = counter.frames > 1 && span > 0 ? (counter.frames - 1) * 1000.0 / span : 0;
            fewest = fewest < 0 ? rate : std::min(fewest, rate);
            std::fprintf(stderr, "%-18s %7d %9.0f %11.1f %9.1f\n", std::string(rawValue(section)).c_str(),
                         counter.frames, span, rate, own);
        }
        state.counters["fewest_frames_a_second"] = fewest;
        g_worstWallMs = 0;
        g_worstActionMs = 0;
    }
}

// The order's page at 1440 by 900 built whole (brought down a screen at a time until every list holds all its
// rows), then left for each of the dashboard and the invoices, as a click on the sidebar leaves it: the click's
// worst pass, and how long after the click the column first paints the next page on its way in (the page left
// gives way in that frame). A first frame later than 150 ms is a failure.
void biggestPageLeft(benchmark::State &state)
{
    for (auto _ : state) {
        double worstFirst = 0;
        double worstPass = 0;
        for (const FirmSection next : { FirmSection::dashboard, FirmSection::finance }) {
            LongOrder o(QSize(1440, 900));
            if (!o.order) {
                state.SkipWithError("the service orders were not shown");
                return;
            }
            o.buildWhole();
            const std::size_t widgets = o.w->root->shellView()->content()->findChildren<QWidget *>().size();
            worstStallMs([] {}, 500);
            auto *change = o.w->root->shellView()->findChild<QWidget *>(QStringLiteral("pageChange"));
            SlideFrames counter;
            change->installEventFilter(&counter);
            double clickedAt = 0;
            const double worst = worstStallMs([&] {
                clickedAt = monotonicMs();
                o.w->root->workspace()->setSelectedSection(next);
                counter.follow(o.w->root->shellView()->content()->findChild<QAbstractAnimation *>(
                    QStringLiteral("pageEntrance"), Qt::FindDirectChildrenOnly));
            }, 1500);
            const double first = counter.firstMs < 0 ? -1 : counter.firstMs - clickedAt;
            std::fprintf(stderr, "global legal (%zu widgets) left for %s: first frame of the next page %.0f ms after "
                                 "the click; worst pass %.1f ms of own work (%.1f ms wall clock)%s\n",
                         widgets, std::string(rawValue(next)).c_str(), first, worst, g_worstWallMs,
                         first < 0 || first > 150 ? ": FAILED" : "");
            worstFirst = first < 0 ? 1e9 : std::max(worstFirst, first);
            worstPass = std::max(worstPass, worst);
            g_worstWallMs = 0;
            g_worstActionMs = 0;
        }
        state.counters["first_frame_ms"] = worstFirst;
        state.counters["worst_pass_ms"] = worstPass;
        if (worstFirst > 150)
            state.SkipWithError("the next page came later than 150 ms after the click");
    }
}

// With VARNEL_BENCH_TRACE set, every event that keeps the main thread over 8 ms (VARNEL_BENCH_TRACE_MS) by the
// wall clock is printed, and every pass of the event loop that took over 4 ms of its own work, each with the time
// it ended (CLOCK_MONOTONIC, to find it in a profile).
class TracingApplication : public QApplication
{
public:
    TracingApplication(int &argc, char **argv) : QApplication(argc, argv)
    {
        if (!tracing)
            return;
        if (qEnvironmentVariableIsSet("VARNEL_BENCH_TRACE_MS"))
            threshold = qEnvironmentVariable("VARNEL_BENCH_TRACE_MS").toDouble();
        connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake, this, [this] {
            const double now = threadCPUMs();
            if (now - passBegan > 4)
                std::fprintf(stderr, "  %.3f pass of the event loop: %.1f ms\n", monotonicMs() / 1e3, now - passBegan);
            passBegan = now;
        });
    }

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (!tracing)
            return QApplication::notify(receiver, event);
        // The receiver may be gone afterwards (a deferred delete): name it first.
        const char *className = receiver->metaObject()->className();
        const QString objectName = receiver->objectName();
        const int type = event->type();
        const double before = monotonicMs();
        const bool result = QApplication::notify(receiver, event);
        const double spent = monotonicMs() - before;
        if (spent > threshold)
            std::fprintf(stderr, "  %.3f event %d to %s %s: %.1f ms\n", monotonicMs() / 1e3, type, className,
                         objectName.toStdString().c_str(), spent);
        return result;
    }

private:
    bool tracing = qEnvironmentVariableIsSet("VARNEL_BENCH_TRACE");
    double threshold = 8;
    double passBegan = threadCPUMs();
};

} // namespace

BENCHMARK(sectionSwitches)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(sidebarArrowedWithAScreenReader)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(biggestPageTabbedWithAScreenReader)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(sectionSlideFrames)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(biggestPageLeft)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(serviceOrderLongLists)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(localCounselLongEvents)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(longOrderDraggedToItsEnd)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(longOrderSetToItsMaximum)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(recordPageOpens)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(recordPageOpensWithoutMotion)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(recordPageTakesAChangedList)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(caseSearchCleared)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(caseListChanges)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(caseDetailOnSessionSignal)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(createMeetsAHugeErrorPage)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(appearanceFlipWithLongEvents)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TracingApplication app(argc, argv);
    // As the application starts.
    installApplicationBehaviour(app);
    reserveAccessibilityEntries();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The window goes before the application does.
    shared.reset();
    return 0;
}
