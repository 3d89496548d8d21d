/*
 * Exercises the signed-in shell as its user does: choosing sections, syncing, checking for updates
 * and signing out, with a scripted service giving the answers. The tests lean on one rule of the
 * shell, that a section change builds a new page and discards the old one, and follow what goes
 * with the page and what stays in the workspace. A group of them turns motion on and compares
 * painted frames of the slide that brings a page in, which requires stepping a paused animation.
 * The last tests need no sign-in and check window geometry and the values read from the bundle.
 */
#include "App/AccountSettingsView.h"
#include "App/BundleInfo.h"
#include "App/DashboardView.h"
#include "App/FirmShellView.h"
#include "App/FirmSidebarView.h"
#include "App/LoginView.h"
#include "App/PageEntrance.h"
#include "App/UpdateNoticeView.h"
#include "App/VarnelClientApp.h"
#include "App/WindowMinimumSizeConfigurator.h"
#include "Cases/CasesView.h"
#include "LegalIDE/LegalIDECapabilityStore.h"
#include "LegalWatcher/FirmLegalWatcherView.h"
#include "Operations/OperationsView.h"
#include "PrivilegeCustody/PrivilegeCustodyProfessionalView.h"
#include "Theme/MacTheme.h"
#include "Theme/UnavailablePlaceholder.h"

#include "AppTestSupport.h"
#include "HeapAccount.h"
#include "support/Motion.h"
#include "support/TestSignals.h"
#include "VarnelClient/Behaviour/SteppedAimClock.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QApplication>
#include <QTest>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QThreadPool>
#include <QVariantAnimation>

#include <algorithm>
#include <cstddef>
#include <chrono>
#include <optional>

using namespace varnel;
using namespace varnel::test;
using json = nlohmann::json;

namespace {

// Gives null when no label has that name. The callers use the result at once, so they first make
// sure the notice itself is there.
QLabel *labelNamed(const QWidget *widget, const char *name)
{
    return widget->findChild<QLabel *>(QString::fromLatin1(name));
}

class ShellTest : public SignedInWindow
{
protected:
    FirmShellView *shell() const { return root->shellView(); }

    // Goes through the sidebar's button and then runs the pending events. Tests that want to see a
    // page before its slide has begun click the button themselves and leave that pass out.
    void choose(FirmSection section)
    {
        shell()->findChild<FirmSidebarView *>()->button(section)->click();
        QCoreApplication::processEvents();
    }

    // Waits for a notice to exist and for the check to have ended. A notice still open from an
    // earlier check would satisfy that at once, so callers close one and run the events before
    // they check again.
    UpdateNoticeView *checkForUpdate()
    {
        shell()->findChild<QPushButton *>(QStringLiteral("updateButton"))->click();
        EXPECT_TRUE(waitUntil([&] { return shell()->noticeView() && !shell()->isCheckingForUpdate(); }));
        return shell()->noticeView();
    }
};

} // namespace

TEST_F(ShellTest, SidebarListsTheGroupsAndSectionsInDeclarationOrder)
{
    signIn();
    auto *sidebar = shell()->findChild<FirmSidebarView *>();
    ASSERT_TRUE(sidebar);
    // Groups in order, and within each group its sections in declaration order.
    int previousY = -1;
    std::map<FirmSectionGroup, int> perGroup;
    for (const FirmSectionGroup g : allFirmSectionGroups) {
        for (const FirmSection section : allFirmSections) {
            if (group(section) != g)
                continue;
            SidebarSectionButton *button = sidebar->button(section);
            ASSERT_TRUE(button) << std::string(id(section));
            // Mapped into the sidebar because a button's own position is relative to its parent,
            // and buttons of different groups could not be compared that way.
            const int y = button->mapTo(sidebar, QPoint(0, 0)).y();
            // The running position carries over from one group to the next, so this also proves
            // that the whole of a group lies below the group before it.
            EXPECT_GT(y, previousY) << std::string(id(section));
            previousY = y;
            ++perGroup[g];
        }
    }
    // The four counts add up to 28 sections. Adding a section, or moving one to another group, has
    // to be followed here.
    EXPECT_EQ(perGroup[FirmSectionGroup::workbench], 1);
    EXPECT_EQ(perGroup[FirmSectionGroup::operations], 10);
    EXPECT_EQ(perGroup[FirmSectionGroup::tavelin], 11);
    EXPECT_EQ(perGroup[FirmSectionGroup::management], 6);
    QStringList headings;
    for (const FirmSectionGroup g : allFirmSectionGroups)
        headings << sidebar->findChild<QLabel *>(QStringLiteral("sidebarGroup.") + QString::fromUtf8(rawValue(g).data()))->text();
    EXPECT_EQ(headings, (QStringList { "工作台", "律所运营", "智能办案", "管理与设置" }));
    EXPECT_TRUE(sidebar->button(FirmSection::dashboard)->isSelected());
}

TEST_F(ShellTest, EverySectionRoutesToItsScreen)
{
    signIn();
    ASSERT_TRUE(qobject_cast<DashboardView *>(shell()->content()));
    grabScreen(root.get(), QStringLiteral("shell-dashboard"));

    choose(FirmSection::clients);
    auto *clients = qobject_cast<OperationsView *>(shell()->content());
    ASSERT_TRUE(clients);
    EXPECT_EQ(clients->section(), FirmSection::clients);
    // One card for each client the workspace holds: none is missing and none is left from another
    // page.
    EXPECT_EQ(clients->findChildren<RecordCard *>().size(), root->workspace()->clients().size());
    EXPECT_TRUE(shell()->findChild<FirmSidebarView *>()->button(FirmSection::clients)->isSelected());
    grabScreen(root.get(), QStringLiteral("shell-clients"));

    choose(FirmSection::profile);
    ASSERT_TRUE(qobject_cast<AccountSettingsView *>(shell()->content()));
    grabScreen(root.get(), QStringLiteral("shell-profile"));

    // Goes through the whole list of sections, so a newly declared one without a screen is caught
    // here by its missing content.
    for (const FirmSection section : allFirmSections) {
        choose(section);
        EXPECT_EQ(root->workspace()->selectedSection(), section);
        EXPECT_TRUE(shell()->content()) << std::string(id(section));
    }
    choose(FirmSection::evidence);
    grabScreen(root.get(), QStringLiteral("shell-evidence"));
    choose(FirmSection::audit);
    grabScreen(root.get(), QStringLiteral("shell-audit"));
}

// Every visit builds a new page and the one left goes; a screen that loads its own data loads again.
TEST_F(ShellTest, LeavingASectionAndComingBackBuildsANewPageThatLoadsAgain)
{
    signIn();
    // The reads each screen starts when it appears (the record pages without a strip read nothing of their own).
    const std::map<FirmSection, std::vector<std::string>> reads {
        { FirmSection::globalLegal,
          { "/company/global-legal/professional/assignments",
            "/company/global-legal/professional/jurisdiction-pack-assignments",
            "/company/global-legal/privilege-custody/professional/queue",
            "/company/global-legal/professional/local-counsel/engagements",
            "/company/global-legal/professional/local-counsel/v2/service-orders", "/qa/ide/capabilities" } },
        { FirmSection::legalWatcher, { "/legal-watchers/candidates", "/legal-watchers/notification-intents" } },
        { FirmSection::entityDiligence, { "/entity-diligence/subjects" } },
        { FirmSection::enterpriseClients, { "/firm/enterprise-provisioning" } },
        { FirmSection::qa, { "/qa/ide/capabilities" } },
        { FirmSection::approvals, { "/dlp-exceptions" } },
        { FirmSection::evidence, { "/qa/ide/capabilities" } },
        { FirmSection::documents, { "/qa/ide/capabilities" } },
        { FirmSection::contracts, { "/qa/ide/capabilities" } },
        { FirmSection::backgroundCheck, { "/qa/ide/capabilities" } },
    };
    // The number of reads of a path so far. The service keeps its requests for the whole test, so
    // a visit is judged by the growth of this number.
    const auto count = [&](const std::string &path) { return service.requests("GET", path).size(); };
    for (const FirmSection section : allFirmSections) {
        SCOPED_TRACE(std::string(id(section)));
        // Leaving has to be a real change of section: the profile is the place to go to, except
        // for the profile itself, which is left for the dashboard.
        const FirmSection elsewhere = section == FirmSection::profile ? FirmSection::dashboard : FirmSection::profile;
        choose(elsewhere);
        // Sections without an entry get an empty list. Their reads are not checked, but their page
        // must still be built and discarded.
        const auto wanted = reads.contains(section) ? reads.at(section) : std::vector<std::string> {};
        for (int visit = 0; visit < 2; ++visit) {
            // Counted afresh before each visit. A path read three times so far must reach four, so
            // the reads of the first visit cannot pass for those of the second.
            std::map<std::string, std::size_t> before;
            for (const auto &path : wanted)
                before[path] = count(path);
            choose(section);
            // A QPointer turns null when its widget is destroyed, which is how the check after
            // leaving can tell that the page has gone.
            const QPointer<QWidget> page = shell()->content();
            ASSERT_TRUE(page);
            EXPECT_TRUE(page->isVisible());
            for (const auto &path : wanted)
                EXPECT_TRUE(waitUntil([&] { return count(path) > before[path]; })) << path << " on visit " << visit;
            // The long-lived catalogue store joins a load still running rather than repeating it.
            EXPECT_TRUE(waitUntil([&] { return !root->legalIDE()->isLoading(); }));
            choose(elsewhere);
            // processEvents() does not carry out the deletion the shell has put off, so those
            // events are sent explicitly before the pointer is looked at.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            EXPECT_FALSE(page) << "the page left is discarded on visit " << visit;
        }
    }
}

TEST_F(ShellTest, ARefreshUpdatesTheShownPageInPlaceAndAVisitStartsAfresh)
{
    signIn();
    choose(FirmSection::approvals);
    auto *page = qobject_cast<OperationsView *>(shell()->content());
    ASSERT_TRUE(page);
    // Input a feature panel keeps on its record page, typed before "同步".
    auto *note = new QLineEdit;
    note->setObjectName(QStringLiteral("typedNote"));
    // A plain field serves as the panel. Its text lives nowhere but in the widget, so it survives
    // only if the page itself does.
    page->setFeaturePanel(note);
    QTest::keyClicks(note, QStringLiteral("agreed, see note 3"));

    // The answer holds one record with a title of its own, so the new data can be told from what
    // the page showed before.
    service.answer("GET", "/firm/approvals", ScriptedAnswer::json(200, json { { "items", json::array({ {
        { "id", "approval-9" }, { "title", "付款审批 1" }, { "status", "待复核" }, { "category", "approval" }, { "owner", "张律师" } } }) } }.dump()));
    shell()->findChild<QPushButton *>(QStringLiteral("syncButton"))->click();
    // Waits for the record as well as for the end of the refresh; the flag alone does not tell
    // that the new answer has arrived.
    ASSERT_TRUE(waitUntil([&] {
        return root->workspace()->approvals().size() == 1 && root->workspace()->approvals()[0].title == "付款审批 1"
            && !root->workspace()->isRefreshing();
    }));
    QCoreApplication::processEvents();
    // Compares the pointers: a page rebuilt with the same records would look alike but would have
    // lost what was typed.
    ASSERT_EQ(shell()->content(), page) << "the same page, not a new one";
    EXPECT_TRUE(page->isVisible());
    EXPECT_EQ(note->text(), "agreed, see note 3");
    auto cards = page->findChildren<RecordCard *>();
    ASSERT_EQ(cards.size(), 1);
    EXPECT_EQ(cards[0]->findChild<QLabel *>(QStringLiteral("recordTitle"))->text(), QStringLiteral("付款审批 1"));

    // Away and back: a new page with the workspace's current records and nothing typed on the old one.
    const QPointer<OperationsView> left = page;
    choose(FirmSection::clients);
    choose(FirmSection::approvals);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(left);
    auto *again = qobject_cast<OperationsView *>(shell()->content());
    ASSERT_TRUE(again);
    // The field was put on the old page by this test, so finding it again would mean that the old
    // page had been kept.
    EXPECT_FALSE(again->findChild<QLineEdit *>(QStringLiteral("typedNote")));
    cards = again->findChildren<RecordCard *>();
    ASSERT_EQ(cards.size(), 1);
    EXPECT_EQ(cards[0]->findChild<QLabel *>(QStringLiteral("recordTitle"))->text(), QStringLiteral("付款审批 1"));
}

// The pressed case goes with the page; the search text and the filter live in the workspace and stay.
TEST_F(ShellTest, ComingBackToCasesForgetsThePressedCaseButKeepsTheSearchAndTheFilter)
{
    signIn();
    choose(FirmSection::cases);
    auto *cases = qobject_cast<CasesView *>(shell()->content());
    ASSERT_TRUE(cases);
    // The second row is pressed below, so at least two have to be built by now.
    ASSERT_TRUE(waitUntil([&] { return cases->findChildren<CaseListRow *>().size() >= 2; }));
    // A page has no selected case ID until a row is pressed, as the new page shows further down,
    // so this press is what creates the state that must be lost.
    QTest::mouseClick(cases->findChildren<CaseListRow *>().at(1), Qt::LeftButton);
    ASSERT_TRUE(cases->selectedCaseID().has_value());
    auto *field = cases->findChild<QLineEdit *>(QStringLiteral("caseSearchField"));
    ASSERT_TRUE(field);
    QTest::keyClicks(field, QStringLiteral("20"));
    // Set on the workspace directly, as that is where the filter lives; the search text is typed
    // into the page's field to prove that it gets there too.
    root->workspace()->setCaseStatusFilter(CaseStatusFilter::active);
    const QPointer<CasesView> left(cases);

    choose(FirmSection::dashboard);
    choose(FirmSection::cases);
    auto *again = qobject_cast<CasesView *>(shell()->content());
    ASSERT_TRUE(again);
    // A new page (the one left may be gone already, its place taken by the new one).
    EXPECT_TRUE(!left || left.data() != again);
    EXPECT_FALSE(again->selectedCaseID().has_value());
    EXPECT_EQ(again->findChild<QLineEdit *>(QStringLiteral("caseSearchField"))->text(), QStringLiteral("20"));
    EXPECT_EQ(root->workspace()->caseStatusFilter(), CaseStatusFilter::active);
}

// An opinion's write is not bound to its card: leaving the page while it runs neither cancels nor repeats it.
TEST_F(ShellTest, AnOpinionSubmittedBeforeLeavingThePageIsRecordedOnceWithItsCode)
{
    signIn();
    const std::string opinionPath = "/company/global-legal/privilege-custody/professional/assignments/"
                                    "d1000000-0000-4000-8000-000000000001/entries/"
                                    "d5000000-0000-4000-8000-000000000001/opinions";
    // The service's own handler is fetched before it is replaced, so the wrapper below can still
    // produce the genuine answers.
    const FakeFirmService::Handler recordOpinion = service.handlerFor("POST", opinionPath);
    ASSERT_TRUE(recordOpinion);
    // The first answer (the step-up demand) waits until the user has left the page.
    auto demandHeld = std::make_shared<AnswerGate>();
    // The lambda copies the handler and the shared gate, since it is called later than this
    // statement. It holds back the answer to a request without the grant and lets the one with the
    // grant through, so the repeated write is not blocked.
    service.answerWith("POST", opinionPath, [=](const RecordedRequest &request) {
        ScriptedAnswer answer = recordOpinion(request);
        if (!request.hasHeader("X-Step-Up-Grant"))
            answer.gate = demandHeld;
        return answer;
    });

    choose(FirmSection::globalLegal);
    PrivilegeCustodyProfessionalView *card = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        // The card is looked up again in each pass, because it may not exist yet, and is accepted
        // once its load has ended with rows.
        card = shell()->content()->findChild<PrivilegeCustodyProfessionalView *>();
        return card && !card->isLoading() && !card->rows().empty();
    }));
    card->rows().front()->selectButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !card->isLoading() && !card->entries().empty(); }));
    const QString digest(64, QLatin1Char('a'));
    card->findChild<QLineEdit *>(QStringLiteral("privilegeCustodyReasoningField"))->setText(digest);
    card->findChild<QLineEdit *>(QStringLiteral("privilegeCustodyEvidenceField"))->setText(digest);
    card->findChild<QLineEdit *>(QStringLiteral("privilegeCustodyCodeField"))
        ->setText(QString::fromStdString(credentials.code));
    card->findChild<QPushButton *>(QStringLiteral("privilegeCustodySubmitButton"))->click();
    // The write must have reached the service before the page is left; otherwise the test would
    // show a write that never began.
    ASSERT_TRUE(waitUntil([&] { return service.requests("POST", opinionPath).size() == 1; }));

    const QPointer<QWidget> left = card;
    choose(FirmSection::dashboard);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(left);
    // Opened after the card is known to be destroyed, so the step-up and the second write run
    // without the widget that started them.
    demandHeld->open();
    ASSERT_TRUE(waitUntil([&] { return service.requests("POST", opinionPath).size() == 2; }));
    // Lets whatever is still running finish, so that the counts below are final and a third write
    // would be seen.
    ASSERT_TRUE(waitForBackgroundWork());

    const auto verified = service.requests("POST", "/auth/firm/professional/action-step-up/verify");
    ASSERT_EQ(verified.size(), 1u);
    // The comparison is done inside EXPECT_TRUE, so a failure prints the expression and not the
    // code itself.
    EXPECT_TRUE(json::parse(verified.front().body).value("code", "") == credentials.code)
        << "the write sends the code typed for it";
    const auto writes = service.requests("POST", opinionPath);
    ASSERT_EQ(writes.size(), 2u);
    // The first write carries no grant and is answered with a demand for one; the second follows
    // the verified code and carries it.
    EXPECT_FALSE(writes[0].hasHeader("X-Step-Up-Grant"));
    EXPECT_TRUE(writes[1].hasHeader("X-Step-Up-Grant")) << "recorded once, with the grant";
    QCoreApplication::processEvents();
    EXPECT_TRUE(qobject_cast<DashboardView *>(shell()->content())) << "its outcome changes no other screen";
}

TEST_F(ShellTest, ThePageGoesWhenTheSignedInAccountChanges)
{
    signIn();
    // A second shell on the same session and workspace. The window swaps its own shell for the
    // login form on sign-out, while this one stays and shows what becomes of its page.
    FirmShellView shell(root->session(), root->workspace(), root->legalIDE(), root->currentAPIClient());
    root->workspace()->setSelectedSection(FirmSection::legalWatcher);
    QPointer<QWidget> watcher = shell.content();
    ASSERT_TRUE(qobject_cast<FirmLegalWatcherView *>(watcher));

    root->session()->signOut();
    // The page goes as a deferred deletion (it may be on the stack that signed out).
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(watcher);
    ASSERT_TRUE(shell.content());
    // Signing out puts the workspace back on the dashboard, so the section has to be chosen again
    // to see what is built without an account.
    root->workspace()->setSelectedSection(FirmSection::legalWatcher);
    EXPECT_TRUE(qobject_cast<UnavailablePlaceholder *>(shell.content())) << "built anew for no account";
}

TEST_F(ShellTest, ANewSectionSlidesInFromTheTrailingEdgeUnlessMotionIsReduced)
{
    signIn();
    // Made after the sign-in, so the pages of the loop below are the first to come in with motion
    // here.
    RealMotion motion;
    for (const FirmSection section : { FirmSection::clients, FirmSection::contacts }) {
        // Clicked directly and not through choose(), whose pass over the events would already
        // start the slide that is to be seen paused.
        shell()->findChild<FirmSidebarView *>()->button(section)->click();
        QWidget *page = shell()->content();
        // The animation is a nameless direct child of the page. Looking no deeper keeps animations
        // of the page's own controls out of the search.
        QPointer<QVariantAnimation> entrance = page->findChild<QVariantAnimation *>(QString(), Qt::FindDirectChildrenOnly);
        auto *change = shell()->findChild<QWidget *>(QStringLiteral("pageChange"));
        ASSERT_TRUE(entrance && change && change->isVisible()) << "the new page comes in with motion";
        EXPECT_EQ(entrance->state(), QAbstractAnimation::Paused)
            << "held still until the page has been shown and laid out";
        // The end shows in two ways, the animation's deletion or the hiding of the widget that
        // covers the change, and either will do.
        ASSERT_TRUE(waitUntil([&] { return !entrance || !change->isVisible(); }));
        // Nothing of the slide may stay behind: neither an offset nor a graphics effect, which
        // would go on redirecting the page's painting.
        EXPECT_EQ(page->x(), 0);
        EXPECT_FALSE(page->graphicsEffect());
    }

    // Without motion a new page stands in place at once.
    MacTheme::setReduceMotion(true);
    // The loop above ended on the contacts, so this one begins elsewhere; choosing the section
    // already shown would be no change.
    for (const FirmSection section : { FirmSection::intakes, FirmSection::contacts }) {
        choose(section);
        EXPECT_EQ(shell()->content()->x(), 0);
        EXPECT_FALSE(shell()->content()->graphicsEffect());
        EXPECT_FALSE(shell()->findChild<QWidget *>(QStringLiteral("pageChange"))->isVisible());
        for (const auto *animation : shell()->content()->findChildren<QVariantAnimation *>(QString(), Qt::FindDirectChildrenOnly))
            EXPECT_EQ(animation->state(), QAbstractAnimation::Stopped);
    }
    // The setting belongs to the application and not to this window, so it is put back for the
    // tests that follow.
    MacTheme::setReduceMotion(false);
}

namespace {

// What the window last painted: its backing store, where a pixel an earlier frame left stays; a fresh render of the
// widgets (grab) would paint over it.
QImage shownFrame(QWidget *window)
{
    // Converted to 32-bit RGB so that pixels can be read as QRgb and compared with a fresh render
    // converted the same way.
    return window->screen()->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

// The pixels of `area` in `frame` that are not `ground`.
int notGround(const QImage &frame, const QRect &area, const QColor &ground)
{
    // Reads whole lines as QRgb, which needs the 32-bit format that shownFrame() gives. The area
    // is not clipped, so it must lie inside the frame. QRect's bottom and right are the last row
    // and column, hence the inclusive loops.
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(frame.constScanLine(y));
        for (int x = area.left(); x <= area.right(); ++x)
            count += line[x] != ground.rgb();
    }
    return count;
}

// The differing pixels of two frames in `area` (a channel off by more than rounding).
int differingPixels(const QImage &a, const QImage &b, const QRect &area)
{
    int differing = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb one = a.pixel(x, y);
            const QRgb other = b.pixel(x, y);
            // Takes the largest difference of the three channels. Red 100 against 103 counts as
            // equal and 100 against 104 as different, so one channel that is clearly off is
            // enough.
            differing += std::max({ std::abs(qRed(one) - qRed(other)), std::abs(qGreen(one) - qGreen(other)),
                                    std::abs(qBlue(one) - qBlue(other)) })
                > 3;
        }
    }
    return differing;
}

// The slide, paused, taken to its last frame and then let end: that frame, and the window once the page stands in
// place.
struct SlideEnding
{
    QImage lastFrame;
    QImage inPlace;
};

// Expects a paused slide and takes the guarded pointer by reference, so it sees the animation
// being deleted. Gives nothing when the slide has gone already or does not end within the wait,
// which keeps callers from comparing empty pictures.
std::optional<SlideEnding> endSlide(QWidget *window, QPointer<QVariantAnimation> &entrance)
{
    // One pass can post further layout or paint events, so three are run before a frame is taken
    // as finished.
    const auto settle = [] {
        for (int pass = 0; pass < 3; ++pass) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    };
    if (!entrance)
        return std::nullopt;
    // One millisecond short of the end, 179 of 180: at the full duration the animation would stop,
    // and there would be no last frame to look at.
    entrance->setCurrentTime(entrance->duration() - 1);
    settle();
    SlideEnding ending;
    ending.lastFrame = shownFrame(window);
    entrance->resume();
    if (!waitUntil([&] { return !entrance; }))
        return std::nullopt;
    settle();
    ending.inPlace = shownFrame(window);
    return ending;
}

} // namespace

// A section change as its frames show it: the page left until the new one comes in, never the bare ground; and
// each frame of the slide exactly what is drawn for that moment, with nothing left of the frames before it.
TEST_F(ShellTest, EveryFrameOfASectionChangeShowsAPageAndNoTrail)
{
    signIn();
    choose(FirmSection::clients);
    // The page must have its answers before its picture is taken, or it could change by itself and
    // differ from that picture later.
    ASSERT_TRUE(waitUntil(backgroundCallsSettled));
    QCoreApplication::processEvents();
    const QRect left(shell()->content()->mapTo(root.get(), QPoint(0, 0)), shell()->content()->size());
    const QImage before = shownFrame(root.get()).copy(left);
    RealMotion motion;
    // Clicked directly, so that the loop below sees the change from its first pass.
    shell()->findChild<FirmSidebarView *>()->button(FirmSection::contacts)->click();
    QWidget *page = shell()->content();
    QPointer<QVariantAnimation> entrance = page->findChild<QVariantAnimation *>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_TRUE(entrance);
    // The window colour of the page's parent, which is what would show if neither page were
    // painted.
    const QColor ground = page->parentWidget()->palette().color(QPalette::Window);
    // Worked out anew at each call, because the new page gets its place and size from a layout
    // that may run later.
    const auto area = [&] { return QRect(page->mapTo(root.get(), QPoint(0, 0)), page->size()); };
    const auto drawnNow = [&] { return root->grab().toImage().convertToFormat(QImage::Format_RGB32); };
    const auto showsAPage = [&](const QImage &frame) {
        // More than one pixel in a hundred must differ from the ground. For an area of 760 by 640
        // that means over 4,864 pixels, so a few stray ones do not count as a page.
        return notGround(frame, area(), ground) > area().width() * area().height() / 100;
    };

    int frames = 0;
    bool stepped = false;
    // Bounds the loop on a slide that does not end; the assertions after it then report the
    // failure.
    QDeadlineTimer deadline(std::chrono::seconds(60));
    while (entrance && !deadline.hasExpired()) {
        QCoreApplication::processEvents();
        const QImage frame = shownFrame(root.get());
        EXPECT_TRUE(showsAPage(frame)) << "frame " << frames << " shows the bare ground";
        // While the new page waits for its answers nothing moves: what is on screen is what is drawn now.
        if (entrance && entrance->state() == QAbstractAnimation::Paused) {
            EXPECT_TRUE(frame.copy(area()) == drawnNow().copy(area())) << "frame " << frames << " is left over";
            EXPECT_TRUE(frame.copy(left) == before) << "frame " << frames << " shows the page left otherwise than it was";
        }
        ++frames;
        // The stepping is done once, in the first pass that finds the slide running. The other
        // passes just look at their frame.
        if (stepped || !entrance || entrance->state() != QAbstractAnimation::Running)
            continue;
        // Its answers are in and the slide has begun: frame by frame, however slow the machine.
        stepped = true;
        // Paused so that the moments are set by hand; otherwise a slow machine could skip from the
        // first frame to the end.
        entrance->pause();
        const int duration = entrance->duration();
        // With a duration of 180 these are 0, 45, 90, 135 and 179 ms. The last stays below the
        // full duration, which would end the slide.
        for (const int time : { 0, duration / 4, duration / 2, duration * 3 / 4, duration - 1 }) {
            entrance->setCurrentTime(time);
            for (int pass = 0; pass < 3; ++pass) {
                QCoreApplication::sendPostedEvents();
                QCoreApplication::processEvents();
            }
            const QImage step = shownFrame(root.get());
            EXPECT_TRUE(step.copy(area()) == drawnNow().copy(area())) << "a trail at " << time << " ms";
            EXPECT_TRUE(showsAPage(step)) << time << " ms";
            // The easing is symmetrical, so half the time is also half the way, and the page's
            // edge can be placed without reading the animation's value.
            if (time == duration / 2) {
                // Halfway, the page is half its width on its way in from the trailing edge: nothing is drawn ahead
                // of it on the leading side, where the page itself has content.
                const QRect leading(area().topLeft(), QSize(area().width() / 2 - 2, area().height()));
                EXPECT_EQ(notGround(step, leading, ground), 0);
                // The same strip of the page drawn by itself, moved into the page's own
                // coordinates. Having content there shows that the empty strip comes from the
                // slide and not from a blank page.
                const QImage own = page->grab().toImage().convertToFormat(QImage::Format_RGB32);
                EXPECT_GT(notGround(own, leading.translated(-area().topLeft()), ground), 0);
            }
        }
        entrance->resume();
    }
    // Without a running slide the comparisons above would never have been made, so that case must
    // fail.
    EXPECT_TRUE(stepped);
    ASSERT_FALSE(entrance) << "the page stands in place";
    EXPECT_TRUE(showsAPage(shownFrame(root.get())));
}

// A primary button's shadow comes in with its page: the slide's last frame shows it as the page in place does, rather
// than the shadow popping in as the slide ends.
TEST_F(ShellTest, APrimaryButtonsShadowComesInWithItsPage)
{
    signIn();
    RealMotion motion;
    shell()->findChild<FirmSidebarView *>()->button(FirmSection::enterpriseClients)->click();
    QWidget *page = shell()->content();
    QPointer<QVariantAnimation> entrance = page->findChild<QVariantAnimation *>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_TRUE(entrance);
    // Waits for the slide to run or to be over; the next assertion tells the two apart, so a slide
    // that was missed gets a message of its own.
    ASSERT_TRUE(waitUntil([&] { return !entrance || entrance->state() == QAbstractAnimation::Running; }));
    ASSERT_TRUE(entrance) << "the slide ended before it could be looked at";
    // Paused before the wait for the reads, which may take longer than the whole slide.
    entrance->pause();
    // With the page's reads answered, as they enable the button.
    ASSERT_TRUE(waitForBackgroundWork());
    const auto ending = endSlide(root.get(), entrance);
    ASSERT_TRUE(ending) << "the slide ended before it could be looked at, or did not end";
    const QImage &sliding = ending->lastFrame;
    const QImage &settled = ending->inPlace;

    auto *primary = page->findChild<QPushButton *>(QStringLiteral("createButton"));
    // The effect is asked for because without a shadow both pictures would agree and the
    // comparison would prove nothing.
    ASSERT_TRUE(primary && primary->isVisible() && primary->graphicsEffect());
    // The band the shadow falls on under the button, clear of the button's own edges.
    const QRect button(primary->mapTo(root.get(), QPoint(0, 0)), primary->size());
    // For a button from 100, 120 wide, with its last row at 200, the band covers rows 202 to 207
    // from 108 and is 104 wide. One row is left free below the button, and 8 pixels at either side
    // keep its rounded ends out.
    const QRect under(button.left() + 8, button.bottom() + 2, button.width() - 16, 6);
    EXPECT_EQ(differingPixels(sliding, settled, under), 0)
        << "the slide's last frame differs from the page in place under its primary button";
}

// A new page comes in at once: its slide starts in the pass after it is built, with the page as it stands (its
// reads still under way), and runs 0.18 s eased in and out. What its reads bring meanwhile lands in place on the way,
// so the slide's last frame is the page in place and nothing pops in as it ends.
TEST_F(ShellTest, ANewPageSlidesInAtOnceAsItStandsAndWhatArrivesOnTheWayLandsInPlace)
{
    signIn();
    auto held = std::make_shared<AnswerGate>();
    const auto candidates = service.handlerFor("GET", "/legal-watchers/candidates");
    ASSERT_TRUE(candidates);
    // Wraps the service's own handler so that the answer keeps its content and merely waits for
    // the gate. The page's reads therefore stay under way until the test opens it.
    service.answerWith("GET", "/legal-watchers/candidates", [candidates, held](const RecordedRequest &request) {
        ScriptedAnswer answer = candidates(request);
        answer.gate = held;
        return answer;
    });
    RealMotion motion;
    // Clicked directly, leaving the first pass over the events to the test, which checks that this
    // single pass is enough to start the slide.
    shell()->findChild<FirmSidebarView *>()->button(FirmSection::legalWatcher)->click();
    QWidget *page = shell()->content();
    QPointer<QVariantAnimation> entrance = page->findChild<QVariantAnimation *>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_TRUE(entrance);
    EXPECT_EQ(entrance->duration(), 180);
    EXPECT_EQ(entrance->easingCurve().type(), QEasingCurve::InOutQuad);
    auto *refresh = page->findChild<QPushButton *>(QStringLiteral("refreshButton"));
    ASSERT_TRUE(refresh);

    QCoreApplication::processEvents();
    ASSERT_TRUE(entrance) << "the slide ended before it could be looked at";
    EXPECT_EQ(entrance->state(), QAbstractAnimation::Running) << "the slide waits for something after the page is built";
    EXPECT_EQ(refresh->text(), QStringLiteral("同步中")) << "the page's reads are under way as it comes in";

    // Halfway its reads answer.
    entrance->pause();
    entrance->setCurrentTime(entrance->duration() / 2);
    held->open();
    // The button's text changes back when the reads have ended, which shows that the new content
    // reached the page during the slide.
    ASSERT_TRUE(waitUntil([&] { return refresh->text() == QStringLiteral("刷新"); }));
    ASSERT_TRUE(waitForBackgroundWork());
    const auto ending = endSlide(root.get(), entrance);
    ASSERT_TRUE(ending) << "the slide ended before it could be looked at, or did not end";
    const QImage &sliding = ending->lastFrame;
    const QImage &settled = ending->inPlace;
    // The page but its primary button, whose antialiased edge the slide's picture draws a shade darker.
    const QRect area(page->mapTo(root.get(), QPoint(0, 0)), page->size());
    // Two pixels are added on each side, so the button's softened edge falls inside the rectangle
    // that is left out.
    const QRect button = QRect(refresh->mapTo(root.get(), QPoint(0, 0)), refresh->size()).adjusted(-2, -2, 2, 2);
    // Subtracts the differences around the button from those of the whole page. With 12 differing
    // pixels, all by the button, the result is 0, and a single one elsewhere makes it 1.
    EXPECT_EQ(differingPixels(sliding, settled, area) - differingPixels(sliding, settled, button), 0)
        << "the slide's last frame is not the page in place";
}

// Once the page stands in place the change lets its picture of it go: a window left open all day does not hold a
// page-sized picture for nothing. The next change still comes in whole.
TEST_F(ShellTest, APageInPlaceLeavesNoPictureOfItBehind)
{
    // The measurement depends on glibc's own account of its heap; with another allocator the
    // numbers would not mean the same, so the test is skipped.
    if (!heapIsGlibc)
        GTEST_SKIP() << "the heap's own account is the allocator's, not this one's";
    signIn();
    RealMotion motion;
    // Looked up once and used for both changes: the shell keeps one such object, and the second
    // round shows that it still works after letting a picture go.
    auto *change = shell()->findChild<PageEntrance *>();
    ASSERT_TRUE(change);
    for (const FirmSection section : { FirmSection::clients, FirmSection::contacts }) {
        shell()->findChild<FirmSidebarView *>()->button(section)->click();
        QWidget *page = shell()->content();
        QPointer<QVariantAnimation> entrance = page->findChild<QVariantAnimation *>(QString(), Qt::FindDirectChildrenOnly);
        ASSERT_TRUE(entrance);
        ASSERT_TRUE(waitUntil([&] { return !entrance || entrance->state() == QAbstractAnimation::Running; }));
        ASSERT_TRUE(entrance && change->isUnderWay()) << "the slide ended before it could be looked at";

        // Measured directly on either side of finish(), with no events run in between, so that
        // what the heap loses is what ending the change released.
        const std::size_t before = heapHeld();
        change->finish();
        const std::size_t after = heapHeld();
        const qreal ratio = page->devicePixelRatioF();
        // Four bytes for each device pixel: a page of 760 by 640 at a ratio of 1 makes 1,945,600
        // bytes, of which nine tenths, 1,751,040, must come back. The ratio counts on both sides,
        // so at 2 the picture is four times as large.
        const std::size_t picture = std::size_t(page->width() * ratio) * std::size_t(page->height() * ratio) * 4;
        // The sizes are unsigned. If the heap had grown, the difference would wrap to a huge
        // number and pass, so that case counts as 0.
        EXPECT_GE(before > after ? before - after : 0, picture * 9 / 10)
            << "the page's picture is still held once the page stands in place";
        EXPECT_EQ(page->x(), 0);
    }
}

// What the user sees is what the pointer acts on: a press while the new page is still coming in presses nothing of
// it, and brings it in place at once for the next press.
TEST_F(ShellTest, APressBeforeTheNewPageIsInPlacePressesNothingOfIt)
{
    signIn();
    RealMotion motion;
    shell()->findChild<FirmSidebarView *>()->button(FirmSection::profile)->click();
    QWidget *page = shell()->content();
    QPointer<QVariantAnimation> entrance = page->findChild<QVariantAnimation *>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_TRUE(entrance);
    // Shown and laid out, as the next pass would, while it still waits for its answers.
    QCoreApplication::sendPostedEvents(page, QEvent::MetaCall);
    page->parentWidget()->layout()->activate();
    auto *save = page->findChild<QPushButton *>(QStringLiteral("saveButton"));
    ASSERT_TRUE(save && save->isVisible());
    ASSERT_EQ(entrance->state(), QAbstractAnimation::Paused);
    QSignalSpy pressed(save, &QAbstractButton::clicked);
    // Taken after the layout has run, as before that the button has no final place. The same point
    // serves both clicks.
    const QPoint at = save->mapTo(root.get(), save->rect().center());
    // The pointer rule's time runs as the user's would between the two clicks, however slow the machine is.
    SteppedAimClock clock;

    // Sent to the native window and not to the button, so the application itself decides which
    // widget is under the pointer.
    QTest::mouseClick(root->windowHandle(), Qt::LeftButton, {}, at);
    EXPECT_EQ(pressed.count(), 0) << "a button not shown was pressed";
    EXPECT_TRUE(!entrance || entrance->state() == QAbstractAnimation::Stopped) << "the page stands in place at once";
    clock.step(300);
    QCoreApplication::processEvents();
    QTest::mouseClick(root->windowHandle(), Qt::LeftButton, {}, at);
    // The second click at the same point reaches the button, so the first one did no more than
    // bring the page in.
    EXPECT_EQ(pressed.count(), 1);
}

// The same for the keyboard: a key the new page takes while it comes in brings it in place first.
TEST_F(ShellTest, AKeyTheNewPageTakesBringsItInPlaceFirst)
{
    signIn();
    choose(FirmSection::clients);
    const auto controls = shell()->content()->findChildren<QWidget *>();
    // Takes the first control that a user could reach with Tab; being visible and enabled matters
    // because other widgets would not take the keyboard.
    const auto control = std::find_if(controls.begin(), controls.end(), [](const QWidget *each) {
        return each->isVisible() && each->isEnabled() && (each->focusPolicy() & Qt::TabFocus);
    });
    ASSERT_NE(control, controls.end());
    (*control)->setFocus(Qt::TabFocusReason);
    // Made after the clients' page has been chosen, so that page already stands in place and the
    // slide under test is the next one.
    RealMotion motion;
    // As a control of the page would choose another section.
    root->workspace()->setSelectedSection(FirmSection::contacts);
    QWidget *page = shell()->content();
    QPointer<QVariantAnimation> entrance = page->findChild<QVariantAnimation *>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_TRUE(entrance);
    // Shown, with the keyboard at its start, as the next pass would, while it still waits for its answers.
    QCoreApplication::sendPostedEvents(page, QEvent::MetaCall);
    QWidget *keyboard = root->focusWidget();
    // The keyboard must have moved from the old page into the new one, or the key pressed below
    // would not be one the new page takes.
    ASSERT_TRUE(keyboard == page || page->isAncestorOf(keyboard));
    ASSERT_EQ(entrance->state(), QAbstractAnimation::Paused);

    QTest::keyClick(keyboard, Qt::Key_Tab);
    // The slide may have been stopped or already deleted; both mean that the page is in place.
    EXPECT_TRUE(!entrance || entrance->state() == QAbstractAnimation::Stopped) << "the page stands in place first";
    EXPECT_FALSE(shell()->findChild<QWidget *>(QStringLiteral("pageChange"))->isVisible());
}

TEST_F(ShellTest, TheWindowKeepsItsMinimumSizeOnEveryScreenChange)
{
    signIn();
    // The minimum has to be removed first, since the window would otherwise refuse to go below it.
    // At 800 by 500 it is too small in both directions, so growing back is visible in each.
    const auto shrink = [&] {
        root->setMinimumSize(0, 0);
        root->resize(800, 500);
        QCoreApplication::processEvents();
    };
    shrink();
    choose(FirmSection::clients);
    EXPECT_GE(root->width(), 980);
    EXPECT_GE(root->height(), 680);
    shrink();
    // The login form is a change of screen too and must bring the same minimum back.
    root->session()->signOut();
    ASSERT_TRUE(waitUntil([&] { return root->loginView() != nullptr; }));
    QCoreApplication::processEvents();
    EXPECT_GE(root->width(), 980);
    EXPECT_GE(root->height(), 680);
}

TEST_F(ShellTest, SyncMeetingAnExpiredTokenEndsOnTheLoginScreen)
{
    signIn();
    // Waiting for the stored session first gives the later check its meaning: an empty keychain
    // proves a removal only if something had been saved.
    ASSERT_TRUE(waitUntil([&] { return keychain->load().has_value(); })) << "the session is saved in the background";
    // One expired answer among the reads of a refresh is enough to end the session.
    service.answer("GET", "/dashboard/stats", ScriptedAnswer::json(401, R"({"detail":"expired"})"));
    shell()->findChild<QPushButton *>(QStringLiteral("syncButton"))->click();
    ASSERT_TRUE(waitUntil([&] { return root->loginView() != nullptr; }));
    EXPECT_EQ(root->session()->errorMessage(), "登录已过期，请重新登录。");
    EXPECT_FALSE(root->session()->isAuthenticated());
    // Waited for, as the stored session need not be gone at the moment the login form appears.
    ASSERT_TRUE(waitUntil([&] { return !keychain->load().has_value(); }));
    EXPECT_TRUE(root->workspace()->clients().empty()) << "signing out empties the workspace";
}

TEST_F(ShellTest, SignOutLeavesNoMessage)
{
    signIn();
    shell()->findChild<QPushButton *>(QStringLiteral("signOutButton"))->click();
    ASSERT_TRUE(waitUntil([&] { return root->loginView() != nullptr; }));
    // Unlike an expired token, which leaves a message on the login form, a sign-out the user asked
    // for needs no explanation.
    EXPECT_FALSE(root->session()->errorMessage());
    EXPECT_EQ(root->workspace()->selectedSection(), FirmSection::dashboard);
}

TEST_F(ShellTest, SyncStatusLabel)
{
    signIn();
    EXPECT_EQ(shell()->syncStatusLabel(), "已同步");
    ScriptedAnswer slow = ScriptedAnswer::json(200, R"({"open_cases":1})");
    // Keeps the refresh under way long enough for the label and the button to be looked at before
    // the answer comes.
    slow.delay = std::chrono::milliseconds(300);
    service.answer("GET", "/dashboard/stats", slow);
    shell()->refresh();
    // No events are run after refresh(), so this also shows that the label changes at once and
    // does not wait for the first answer.
    EXPECT_EQ(shell()->syncStatusLabel(), "同步中");
    EXPECT_FALSE(shell()->findChild<QPushButton *>(QStringLiteral("syncButton"))->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return !root->workspace()->isRefreshing(); }));
    EXPECT_EQ(shell()->syncStatusLabel(), "已同步");
}

TEST_F(ShellTest, UpdateCheckNotices)
{
    signIn();
    const std::string manifestPath = "/desktop/varnel/update-intel.json";
    struct Row
    {
        const char *label;
        ScriptedAnswer answer;
        QString title;
        QString message;
        bool downloadOffered;
    };
    const auto manifest = [](const std::string &version, const std::string &build, bool mandatory, const std::string &url) {
        return json { { "version", version }, { "build", build }, { "download_url", url }, { "release_notes", "修复问题" },
                      { "mandatory", mandatory } }
            .dump();
    };
    const std::string running = currentAppVersion() + " (" + currentBuildNumber() + ")";
    // The rows cover a missing manifest, a failing service, a newer version and the running one.
    // The last takes its version and build from the application itself, so it stays the same
    // version when these change.
    const std::vector<Row> rows = {
        { "not published", ScriptedAnswer::json(404, R"({"detail":"none"})"), "暂未发布更新清单",
          "当前没有可用的客户端更新清单，业务数据同步不受影响。", false },
        { "server error", ScriptedAnswer::json(500, ""), "暂时无法检查更新", "当前网络或更新服务不可用。", false },
        { "newer mandatory", ScriptedAnswer::json(200, manifest("99.0", "7", true, "https://dl.example/v99.dmg")),
          "发现必要更新", "版本 99.0 (7)\n\n修复问题", true },
        { "same version", ScriptedAnswer::json(200, manifest(currentAppVersion(), currentBuildNumber(), false, "https://dl.example/a")),
          "已是最新版本", QString::fromStdString("当前版本 " + running), false },
    };
    std::vector<QUrl> opened;
    // Collects the addresses in place of opening a browser, so the test can see exactly what would
    // have been opened.
    shell()->setURLOpener([&opened](const QUrl &url) { opened.push_back(url); });
    for (const Row &row : rows) {
        service.answer("GET", manifestPath, row.answer);
        UpdateNoticeView *notice = checkForUpdate();
        ASSERT_TRUE(notice) << row.label;
        EXPECT_EQ(labelNamed(notice, "noticeTitle")->text(), row.title) << row.label;
        EXPECT_EQ(labelNamed(notice, "noticeMessage")->text(), row.message) << row.label;
        auto *download = notice->findChild<QPushButton *>(QStringLiteral("downloadButton"));
        // The button's absence is the check for rows that offer no download: it is not there at
        // all, as opposed to being disabled.
        EXPECT_EQ(download != nullptr, row.downloadOffered) << row.label;
        if (download) {
            grabScreen(notice, QStringLiteral("update-notice"));
            download->click();
            // One row offers a download, so exactly one address is expected by this point.
            ASSERT_EQ(opened.size(), 1u);
            EXPECT_EQ(opened.front().toString(), QStringLiteral("https://dl.example/v99.dmg"));
        } else {
            notice->findChild<QPushButton *>(QStringLiteral("closeButton"))->click();
        }
        QCoreApplication::processEvents();
    }

    // A manifest pointing anywhere but a plain https URL is shown, never opened.
    for (const std::string &url : { std::string("file:///etc/passwd"), std::string("https://user:pw@dl.example/x"),
                                  std::string("javascript:alert(1)") }) {
        service.answer("GET", manifestPath, ScriptedAnswer::json(200, manifest("99.1", "1", false, url)));
        UpdateNoticeView *notice = checkForUpdate();
        ASSERT_TRUE(notice);
        // The version is newer but not mandatory, which gives a milder title than the mandatory
        // row above.
        EXPECT_EQ(labelNamed(notice, "noticeTitle")->text(), "发现新版本");
        EXPECT_FALSE(notice->findChild<QPushButton *>(QStringLiteral("downloadButton"))) << url;
        EXPECT_TRUE(labelNamed(notice, "noticeDownloadAddress")->text().endsWith(QString::fromStdString(url)));
        notice->findChild<QPushButton *>(QStringLiteral("closeButton"))->click();
        QCoreApplication::processEvents();
    }
    // Still the single address from the table, so none of the three was passed to the opener.
    EXPECT_EQ(opened.size(), 1u);
}

TEST_F(ShellTest, FocusReturnsToTheButtonThatStartedACheckOrASyncNeverToSignOut)
{
    signIn();
    service.answer("GET", "/desktop/varnel/update-intel.json", ScriptedAnswer::json(404, R"({"detail":"none"})"));
    auto *update = shell()->findChild<QPushButton *>(QStringLiteral("updateButton"));
    auto *sync = shell()->findChild<QPushButton *>(QStringLiteral("syncButton"));
    auto *signOut = shell()->findChild<QPushButton *>(QStringLiteral("signOutButton"));
    QApplication::setActiveWindow(shell()->window());
    // Without an active window no widget has the keyboard, and the focus checks below would
    // compare with null.
    ASSERT_TRUE(QTest::qWaitForWindowActive(shell()->window(), varnel::test::windowWaitMs));

    update->setFocus(Qt::TabFocusReason);
    // Pressed from the keyboard, because the button then holds the focus that has to come back to
    // it.
    QTest::keyClick(update, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return shell()->noticeView() && !shell()->isCheckingForUpdate(); }));
    UpdateNoticeView *notice = shell()->noticeView();
    QApplication::setActiveWindow(notice);
    QTest::keyClick(notice, Qt::Key_Return);
    EXPECT_TRUE(notice->isVisible()) << "Return does not dismiss the notice";
    QTest::keyClick(notice, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !shell()->noticeView(); }));
    // The window is made active again by hand after the notice has closed, so that its own focus
    // widget is the one reported.
    QApplication::setActiveWindow(shell()->window());
    EXPECT_EQ(QApplication::focusWidget(), update);
    EXPECT_NE(QApplication::focusWidget(), signOut);

    sync->setFocus(Qt::TabFocusReason);
    QTest::keyClick(sync, Qt::Key_Space);
    // The sync button is disabled while it works, and Qt moves the keyboard on from a widget that
    // becomes disabled. It must not land on the neighbouring button, where another Space would
    // start a check.
    EXPECT_NE(QApplication::focusWidget(), update) << "not the next button while syncing";
    ASSERT_TRUE(waitUntil([&] { return !root->workspace()->isRefreshing(); }));
    EXPECT_EQ(QApplication::focusWidget(), sync);
}

TEST_F(ShellTest, UpdateCheckDuringASlowWorkspaceLoadFinishesInItsOwnTime)
{
    signIn();
    // Qt's global pool as a one-CPU machine has it.
    struct OneThread
    {
        QThreadPool *pool = QThreadPool::globalInstance();
        const int threads = pool->maxThreadCount();
        // The destructor puts the thread count back even when an assertion leaves the test early.
        // The old count is a member with an initialiser, so it is read before this body changes
        // it.
        OneThread() { pool->setMaxThreadCount(1); }
        ~OneThread() { pool->setMaxThreadCount(threads); }
    } oneCPU;

    ScriptedAnswer slowStats = ScriptedAnswer::json(200, R"({"open_cases":1})");
    slowStats.delay = std::chrono::seconds(30);
    service.answer("GET", "/dashboard/stats", slowStats);
    shell()->refresh();
    ASSERT_TRUE(root->workspace()->isRefreshing());

    const auto start = std::chrono::steady_clock::now();
    UpdateNoticeView *notice = checkForUpdate();
    // Ten seconds lie well below the 30 of the slow answer: a check that had to queue behind it on
    // the single thread would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << "not behind the 30 s answer";
    ASSERT_TRUE(notice);
    EXPECT_FALSE(labelNamed(notice, "noticeTitle")->text().isEmpty());
    // Confirms that the slow load was still running while the check finished; otherwise the time
    // measured above would prove nothing.
    EXPECT_TRUE(root->workspace()->isRefreshing()) << "the load still waits for its slow answer";

    EXPECT_TRUE(waitUntil([&] { return !root->workspace()->isRefreshing(); }));
    // The slow answer's own value, which shows that the check neither cancelled the load nor
    // dropped its result.
    EXPECT_EQ(root->workspace()->dashboardStats().openCases, 1);
}

TEST_F(ShellTest, ScreensThatNeedATokenAskForANewSignIn)
{
    signIn();
    choose(FirmSection::legalWatcher);
    EXPECT_TRUE(qobject_cast<FirmLegalWatcherView *>(shell()->content()));
    // The screen is built for the session it belongs to; without a token it shows the placeholder.
    FirmShellView orphan(root->session(), root->workspace(), root->legalIDE(), root->currentAPIClient());
    root->session()->signOut();
    // Chosen again because signing out returns the workspace to the dashboard.
    root->workspace()->setSelectedSection(FirmSection::legalWatcher);
    QCoreApplication::processEvents();
    auto *placeholder = qobject_cast<UnavailablePlaceholder *>(orphan.content());
    ASSERT_TRUE(placeholder);
    EXPECT_EQ(placeholder->title(), "请重新登录");
    EXPECT_EQ(placeholder->symbol(), "person.crop.circle.badge.exclamationmark");
}

TEST(Window, MinimumSizeAndGrowth)
{
    std::unique_ptr<QWidget> window(VarnelClientApp::createMainWindow());
    EXPECT_EQ(window->minimumSize(), QSize(980, 680));

    const QSize minimum(980, 680);
    // What the window's frame adds to its content: 728 high against 700 in the first row, and
    // nothing in width.
    const QSize extra(0, 28);
    const QRect area(0, 0, 1440, 900);
    struct Row { const char *label; QRect frame; QSize content; QRect expected; };
    // In the second row a content height of 600 grows to 680, and the frame to 708. A window past
    // the right edge moves to 1440 - 980 = 460, one past the bottom to 900 - 708 = 192. A window
    // too large for the area keeps its size: its left edge stops at 0, while its bottom edge stays
    // on the area's, 900 - 1000 = -100.
    const Row rows[] = {
        { "big enough, inside", QRect(100, 100, 1000, 728), QSize(1000, 700), QRect(100, 100, 1000, 728) },
        { "too short grows down", QRect(50, 40, 1200, 628), QSize(1200, 600), QRect(50, 40, 1200, 708) },
        { "near the right edge moves left", QRect(1000, 40, 980, 708), QSize(980, 680), QRect(460, 40, 980, 708) },
        { "near the bottom moves up", QRect(10, 500, 980, 708), QSize(980, 680), QRect(10, 192, 980, 708) },
        { "larger than the area", QRect(30, 30, 1600, 1000), QSize(1600, 972), QRect(0, -100, 1600, 1000) },
    };
    for (const Row &row : rows)
        EXPECT_EQ(WindowMinimumSizeConfigurator::targetFrame(row.frame, row.content, extra, minimum, area), row.expected)
            << row.label;
}

TEST(DistributionChannel, OnlyTheExactStoreValueSelectsTheStore)
{
    EXPECT_EQ(distributionChannelFrom(std::string("app-store")), AppDistributionChannel::appStore);
    // Another case, a missing hyphen, a trailing space, an empty value and no value at all fall
    // back to direct distribution: the text is compared exactly and is not trimmed.
    for (const std::optional<std::string> &value : { std::optional<std::string>("direct"), std::optional<std::string>("App-Store"),
                                                    std::optional<std::string>("appstore"), std::optional<std::string>("app-store "),
                                                    std::optional<std::string>(""), std::optional<std::string>() })
        EXPECT_EQ(distributionChannelFrom(value), AppDistributionChannel::direct) << value.value_or("(none)");
    // An empty bundle still yields a version and a build, so callers have something to show and to
    // compare with a manifest.
    EXPECT_EQ(currentAppVersion(BundleInfo {}), "0.1.23");
    EXPECT_EQ(currentBuildNumber(BundleInfo {}), "0");
    EXPECT_EQ(currentAppVersion(BundleInfo { std::string("2.0"), std::string("9"), std::nullopt }), "2.0");
}
