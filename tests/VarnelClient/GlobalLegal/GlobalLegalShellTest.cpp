#include "App/FirmShellView.h"
#include "App/FirmSidebarView.h"
#include "Dossier/DossierWorkbenchView.h"
#include "GlobalLegal/GlobalLegalReadinessView.h"
#include "LocalCounsel/LocalCounselCalls.h"
#include "PrivilegeCustody/PrivilegeCustodyProfessionalView.h"
#include "PrivilegeCustody/PrivilegeCustodyRecords.h"
#include "Professional/ProfessionalAssignmentsView.h"
#include "ServiceOrders/LocalCounselServiceOrderView.h"
#include "ServiceOrders/LocalCounselServiceOrders.h"
#include "Theme/UnavailablePlaceholder.h"
#include "Transport/BackgroundTask.h"
#include "Transport/HttpSession.h"

#include "VarnelClient/App/AppTestSupport.h"
#include "VarnelClient/Behaviour/PlaceChecks.h"
#include "VarnelClient/Behaviour/WindowSystemEvents.h"

#include <QDeadlineTimer>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <chrono>
#include <thread>

using namespace varnel;
using namespace varnel::test;

namespace {

class GlobalLegalShell : public SignedInWindow
{
protected:
    FirmShellView *shell() const { return root->shellView(); }

    void choose(FirmSection section)
    {
        shell()->findChild<FirmSidebarView *>()->button(section)->click();
        QCoreApplication::processEvents();
    }

    // The service holds every first read of the page's panels until `m_gate` opens; returns the service-order
    // queue's path, the last of them to start.
    std::string holdPanelReads()
    {
        const std::string counsel = localCounselPathPrefix;
        const std::string orders(FirmLocalCounselOrderContract::queueBasePath);
        m_reads = { "/qa/ide/capabilities",
                    std::string(PrivilegeCustodyProfessionalContract::queuePath),
                    "/company/global-legal/professional/assignments",
                    "/company/global-legal/professional/jurisdiction-pack-assignments",
                    counsel + "engagements",
                    counsel + "conflict-checks",
                    orders };
        m_gate = std::make_shared<AnswerGate>();
        for (const std::string &path : m_reads) {
            const FakeFirmService::Handler served = service.handlerFor("GET", path);
            if (!served) {
                ADD_FAILURE() << "no answer to hold for " << path;
                continue;
            }
            service.answerWith("GET", path, [served, gate = m_gate](const RecordedRequest &request) {
                ScriptedAnswer answer = served(request);
                answer.gate = gate;
                return answer;
            });
        }
        service.resetRecords();
        return orders;
    }

    // The page, once its reads hold every connection the client has and the service-order card still loads.
    QPointer<QWidget> openWithEveryConnectionHeld()
    {
        choose(FirmSection::globalLegal);
        const QPointer<QWidget> page = shell()->content();
        const bool held = waitUntil([&] {
            const auto *card =
                page->findChild<LocalCounselServiceOrderView *>(QStringLiteral("globalLegalSeat.serviceOrders"));
            return card && card->isLoading()
                && receivedPanelReads() >= std::size_t(HttpSession::maximumConnectionsPerHost);
        });
        return held ? page : QPointer<QWidget>();
    }

    std::size_t receivedPanelReads() const
    {
        std::size_t count = 0;
        for (const std::string &path : m_reads)
            count += service.requests("GET", path).size();
        return count;
    }

    std::vector<std::string> m_reads;
    std::shared_ptr<AnswerGate> m_gate;
};

TEST_F(GlobalLegalShell, RoutesToThePageWhichSendsNothingAndNavigatesAway)
{
    signIn();
    root->resize(980, 680);
    // The hosted task box, Legal IDE strip and privilege-custody card read their own data; the page itself sends
    // nothing.
    const auto pageRequests = [&] {
        std::size_t count = 0;
        for (const RecordedRequest &request : service.requests())
            count += request.path.rfind("/company/global-legal/professional/", 0) == 0
                    || request.path.rfind("/company/global-legal/privilege-custody/", 0) == 0
                    || request.path.rfind("/qa/ide/", 0) == 0
                ? 0
                : 1;
        return count;
    };
    const std::size_t before = pageRequests();
    choose(FirmSection::globalLegal);
    auto *page = qobject_cast<GlobalLegalReadinessView *>(shell()->content());
    ASSERT_TRUE(page);
    grabScreen(root.get(), QStringLiteral("global-legal-shell-minimum"));
    root->resize(1600, 1000);
    grabScreen(root.get(), QStringLiteral("global-legal-shell-large"));
    EXPECT_TRUE(waitUntil([&] {
        return page->findChild<ProfessionalAssignmentsView *>(QStringLiteral("globalLegalSeat.taskBox"))
            && page->findChild<PrivilegeCustodyProfessionalView *>(QStringLiteral("globalLegalSeat.privilegeCustody"));
    }));
    EXPECT_EQ(pageRequests(), before) << "the page and its placeholders send no request";

    QPushButton *analysis = page->findChild<QPushButton *>(QStringLiteral("navigation.analysis"));
    ASSERT_TRUE(analysis);
    EXPECT_EQ(analysis->text(), "证据链分析");
    analysis->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(root->workspace()->selectedSection(), FirmSection::analysis);
    EXPECT_FALSE(qobject_cast<GlobalLegalReadinessView *>(shell()->content()));
    EXPECT_TRUE(qobject_cast<DossierWorkbenchView *>(shell()->content()));
    EXPECT_TRUE(shell()->findChild<FirmSidebarView *>()->button(FirmSection::analysis)->isSelected());
}

// Each list read a hosted panel's showing starts, held by the service while the user comes and goes: every visit
// reads at once, and the reads of the pages left are given up while the service still holds them.
TEST_F(GlobalLegalShell, LeavingThePageStopsTheReadsItsShowingStartedAndComingBackReadsAtOnce)
{
    signIn();
    const std::string counsel = localCounselPathPrefix;
    const std::vector<std::pair<const char *, std::string>> reads = {
        { "F21 panel", "/company/global-legal/professional/jurisdiction-pack-assignments" },
        { "local-counsel engagements", counsel + "engagements" },
        { "local-counsel conflict queue", counsel + "conflict-checks" },
        { "service-order card", std::string(FirmLocalCounselOrderContract::queueBasePath) },
    };
    // More visits than the client has connections to the service, each read well inside the 60 s after which a
    // read left running would give its connection up by itself.
    const std::size_t visits = HttpSession::maximumConnectionsPerHost + 1;
    const auto atOnce = std::chrono::seconds(30);
    for (const auto &[panel, path] : reads) {
        SCOPED_TRACE(panel);
        const FakeFirmService::Handler served = service.handlerFor("GET", path);
        ASSERT_TRUE(served);
        const auto gate = std::make_shared<AnswerGate>();
        service.answerWith("GET", path, [served, gate](const RecordedRequest &request) {
            ScriptedAnswer answer = served(request);
            answer.gate = gate;
            return answer;
        });
        service.resetRecords();
        for (std::size_t visit = 1; visit <= visits; ++visit) {
            choose(FirmSection::globalLegal);
            const QPointer<QWidget> page = shell()->content();
            EXPECT_TRUE(waitUntil([&] { return service.requests("GET", path).size() >= visit; }, atOnce))
                << "visit " << visit << " reads while the earlier ones are held";
            choose(FirmSection::dashboard);
            // What the main loop does once the press has been handled: the page left is deleted.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            ASSERT_FALSE(page);
        }
        EXPECT_TRUE(waitForBackgroundWork(0)) << "the held reads are given up";
        gate->open();
        service.answerWith("GET", path, served);
    }
}

// The service holds the panels' first reads on every connection the client has, the service-order card's last
// among them to start; a read still waiting for a connection when the user leaves goes with the page and never
// reaches the service, however the page's going frees the connections.
TEST_F(GlobalLegalShell, AReadWaitingForAConnectionWhenThePageGoesIsNeverSent)
{
    signIn();
    const std::string orders = holdPanelReads();
    const auto received = [&] { return receivedPanelReads(); };
    const std::shared_ptr<AnswerGate> gate = m_gate;

    const QPointer<QWidget> page = openWithEveryConnectionHeld();
    ASSERT_TRUE(page);
    const std::size_t sent = received();
    const bool ordersWaited = service.requests("GET", orders).empty();

    choose(FirmSection::dashboard);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(page);
    gate->open();
    EXPECT_TRUE(waitForBackgroundWork(0, std::chrono::seconds(30)));
    EXPECT_EQ(received(), sent) << "a read given up with its page was sent";
    EXPECT_TRUE(!ordersWaited || service.requests("GET", orders).empty()) << "the service-order read was sent";
}

// The press that leaves holds the connections at once: the next page is built and the page left is still there
// (its reads not stopped yet) when the service answers the held reads; the connections they free carry none of
// the reads still waiting, then or once the page has gone.
TEST_F(GlobalLegalShell, AnswersBetweenThePressThatLeavesAndThePagesDeletionSendNothingMore)
{
    signIn();
    const std::string orders = holdPanelReads();
    const auto received = [&] { return receivedPanelReads(); };
    const std::shared_ptr<AnswerGate> gate = m_gate;

    const QPointer<QWidget> page = openWithEveryConnectionHeld();
    ASSERT_TRUE(page);
    const std::size_t sent = received();
    const int running = blockingPool()->activeThreadCount();
    ASSERT_GT(running, int(sent)) << "some of the page's reads wait for a connection";

    // The press alone, no pass of the event loop after it: the next page stands, the page left is only hidden.
    shell()->findChild<FirmSidebarView *>()->button(FirmSection::dashboard)->click();
    ASSERT_TRUE(page);
    EXPECT_NE(shell()->content(), page.data());
    EXPECT_FALSE(page->isVisible());
    gate->open();
    // Still before the deletion, with no event handled: an answered read ends, its connection given back first.
    QDeadlineTimer deadline(std::chrono::seconds(30));
    while (received() == sent && blockingPool()->activeThreadCount() >= running && !deadline.hasExpired())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(deadline.hasExpired()) << "no held read was answered";
    ASSERT_TRUE(page) << "the page left is still there";
    EXPECT_EQ(received(), sent) << "a read of the page left took a connection an answer freed";

    EXPECT_TRUE(waitUntil([&] { return !page; }));
    EXPECT_TRUE(waitForBackgroundWork(0, std::chrono::seconds(30)));
    EXPECT_EQ(received(), sent) << "a read given up with its page was sent";

    // Two pages left in one pass, and the page shown again: once both have gone, nothing is held any more.
    auto *sidebar = shell()->findChild<FirmSidebarView *>();
    sidebar->button(FirmSection::clients)->click();
    sidebar->button(FirmSection::globalLegal)->click();
    EXPECT_TRUE(waitUntil([&] { return received() > sent; }, std::chrono::seconds(30))) << "the page shown again reads";
}

// The hostile firm fills every hosted panel with its longest lists; the page still reaches its end.
class HostileGlobalLegal : public GlobalLegalShell
{
protected:
    void SetUp() override
    {
        GlobalLegalShell::SetUp();
        sandbox::installHostile(service, credentials);
    }

    QScrollArea *openPage()
    {
        signIn();
        root->resize(980, 680);
        choose(FirmSection::globalLegal);
        auto *page = qobject_cast<GlobalLegalReadinessView *>(shell()->content());
        // The hosted panels follow the page's first frame; their reads start as each is built.
        const auto built = [page] {
            return page->findChild<QWidget *>(QStringLiteral("globalLegalSeat.serviceOrders"))
                && page->findChild<QScrollArea *>(QStringLiteral("privilegeCustodyQueueScroll"));
        };
        if (!page || !waitUntil(built) || !waitForBackgroundWork())
            return nullptr;
        return scrollAreaOf(page->findChild<QWidget *>(QStringLiteral("globalLegal.header")));
    }

    // Whether some of `widget` shows in the page's view.
    static bool showing(QScrollArea *page, const QWidget *widget)
    {
        const int top = widget->mapTo(page->viewport(), QPoint(0, 0)).y();
        return widget->isVisible() && top < page->viewport()->height() && top + widget->height() > 0;
    }
};

TEST_F(HostileGlobalLegal, TheWheelCarriesOnPastTheNestedListsToTheServiceOrders)
{
    QScrollArea *page = openPage();
    ASSERT_TRUE(page);
    auto *orders = page->findChild<QWidget *>(QStringLiteral("globalLegalSeat.serviceOrders"));
    auto *queue = page->findChild<QScrollArea *>(QStringLiteral("privilegeCustodyQueueScroll"));
    ASSERT_TRUE(orders && queue);
    const QPoint pointer = page->viewport()->mapTo(root.get(), page->viewport()->rect().center());
    bool queueUnderPointer = false;
    bool pageMovedOverQueueEnd = false;
    // Three notches a turn, as a brisk hand turns it; the bound is far above what the page needs.
    for (int turn = 0; turn < 1500 && !showing(page, orders); ++turn) {
        QWidget *under = root->childAt(pointer);
        const bool overQueue = under && queue->isAncestorOf(under);
        const bool queueAtEnd = queue->verticalScrollBar()->value() == queue->verticalScrollBar()->maximum();
        const int before = page->verticalScrollBar()->value();
        turnWheel(root.get(), pointer, 3);
        QCoreApplication::processEvents();
        queueUnderPointer = queueUnderPointer || overQueue;
        pageMovedOverQueueEnd = pageMovedOverQueueEnd || (overQueue && queueAtEnd && page->verticalScrollBar()->value() > before);
    }
    EXPECT_TRUE(showing(page, orders)) << "the service-order card is reached";
    EXPECT_TRUE(queueUnderPointer) << "on the way the privilege-custody list came under the pointer";
    EXPECT_TRUE(pageMovedOverQueueEnd) << "and, at its end, handed the wheel to the page";
    grabScreen(root.get(), QStringLiteral("global-legal-hostile-wheel-service-orders"));
}

TEST_F(HostileGlobalLegal, EndReachesTheLastCardAndPageDownCarriesOnPastANestedList)
{
    QScrollArea *page = openPage();
    ASSERT_TRUE(page);
    auto *last = page->findChild<QWidget *>(QStringLiteral("globalLegal.collaboration"));
    auto *queue = page->findChild<QScrollArea *>(QStringLiteral("privilegeCustodyQueueScroll"));
    auto *f21 = page->findChild<QWidget *>(QStringLiteral("globalLegalSeat.f21"));
    ASSERT_TRUE(last && queue && f21);
    page->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(page, Qt::Key_End);
    EXPECT_TRUE(waitWhileAdvancing([&] { return insideTheView(last); }, [&] { return page->widget()->height(); }))
        << "End: the page follows its end while the lists above it are built";
    grabScreen(root.get(), QStringLiteral("global-legal-hostile-end"));

    // From a row of the privilege-custody list, Page Down pages the list to its end and then the page.
    page->ensureWidgetVisible(queue);
    auto *row = queue->widget()->findChild<QPushButton *>(QStringLiteral("privilegeCustodySelectButton"));
    ASSERT_TRUE(row);
    row->setFocus(Qt::TabFocusReason);
    const int listEnd = [&] {
        for (int press = 0; press < 200; ++press) {
            if (queue->verticalScrollBar()->value() == queue->verticalScrollBar()->maximum())
                return press;
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown);
            QCoreApplication::processEvents();
        }
        return -1;
    }();
    ASSERT_GE(listEnd, 0) << "the list reaches its end";
    const int pageAtListEnd = page->verticalScrollBar()->value();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown);
    EXPECT_GT(page->verticalScrollBar()->value(), pageAtListEnd) << "at the list's end, the page moves";
    for (int press = 0; press < 200 && !showing(page, f21); ++press) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown);
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(showing(page, f21)) << "and carries on past the cards below";
}

TEST_F(GlobalLegalShell, WithoutTokenOrAccountTheSignInPlaceholderStays)
{
    signIn();
    FirmShellView orphan(root->session(), root->workspace(), root->legalIDE(), root->currentAPIClient());
    root->session()->signOut();
    root->workspace()->setSelectedSection(FirmSection::globalLegal);
    QCoreApplication::processEvents();
    auto *placeholder = qobject_cast<UnavailablePlaceholder *>(orphan.content());
    ASSERT_TRUE(placeholder);
    EXPECT_EQ(placeholder->title(), "请重新登录");
    EXPECT_EQ(placeholder->symbol(), "person.crop.circle.badge.exclamationmark");
    EXPECT_FALSE(orphan.findChild<GlobalLegalReadinessView *>());
}

} // namespace
