/*
 * Runs FirmLegalWatcherView against a scripted FakeFirmService and checks what the page shows,
 * what it sends and where the keyboard rests. Answers are scripted first, since the page starts
 * loading as it is shown; a test then acts on child widgets found by object name, waits until the
 * page is idle again, and reads its accessors, its widgets and the recorded requests. Scripting a
 * route again replaces its answer, which is how a test makes a reload bring something different.
 * Tests about focus or scrolling also wait for an active window and a settled layout, as positions
 * and focus mean nothing before that.
 */
#include "LegalWatcher/FirmLegalWatcherView.h"

#include "Layout/LazyStack.h"
#include "support/FakeFirmService.h"
#include "support/Screenshot.h"
#include "support/TestSignals.h"
#include "Theme/MacTheme.h"
#include "Theme/ServiceText.h"
#include "Theme/ThemeWidgets.h"
#include "Behaviour/RowBehaviour.h"
#include "VarnelClient/Behaviour/HeardPlaces.h"
#include "VarnelClient/Behaviour/Listening.h"
#include "VarnelClient/Behaviour/PlaceChecks.h"
#include "VarnelClient/Behaviour/TabWalk.h"
#include "VarnelCore/LegalWatcher/LegalWatcherFixtures.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QScrollBar>
#include <QTest>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>

using namespace varnel;
using namespace varnel::test;
using json = nlohmann::json;

namespace {

// Both paths serve as the list to read and as the prefix of the actions on one entry, such as
// candidatesPath + "/c1/claim".
const std::string candidatesPath = "/legal-watchers/candidates";
const std::string intentsPath = "/legal-watchers/notification-intents";

// Declared ahead because the fixture's own members call them, while their definitions stand below
// it.
json demoCandidates();
json demoIntents();

// Each test gets a fresh fixture, so scripted answers and recorded requests do not carry over from
// one test to the next.
class LegalWatcherViewTest : public ::testing::Test
{
protected:
    // Declared before the page so that it is destroyed after it: the page never outlives the
    // service it talks to.
    FakeFirmService service;
    std::unique_ptr<FirmLegalWatcherView> view;

    // The demonstration lists, a claim of c1 that goes through and a takeover the service refuses.
    void serveAClaimAndARefusedTakeover()
    {
        serve(demoCandidates(), demoIntents());
        // The answer carries version 5 where the list has c1 at 4, as a claim that went through
        // would.
        service.answer("POST", candidatesPath + "/c1/claim",
                       ScriptedAnswer::json(200, watcherCandidateJSON("c1", "pending_confirmation", 5, 1).dump()));
        // The detail of this refusal is the text the page is expected to show as its error.
        service.answer("POST", candidatesPath + "/c1/takeover",
                       ScriptedAnswer::json(409, R"({"detail":"候选已被他人领取。"})"));
    }

    // Only scripts the next reads of both lists. A page already open keeps what it has until it
    // reloads, so a test can call this between the first load and a press.
    void serve(const json &candidates, const json &intents)
    {
        service.answer("GET", candidatesPath, ScriptedAnswer::json(200, watcherListJSON(candidates).dump()));
        service.answer("GET", intentsPath, ScriptedAnswer::json(200, watcherListJSON(intents).dump()));
    }

    // Builds and shows the page, and waits for its first load.
    void open(QSize size = { 790, 640 })
    {
        // Assigning over an earlier page destroys it, so a second open() in one test starts from a
        // new page with no selection, digest or message left over. The function returns nothing
        // because the ASSERT macros need a void function; the page is handed over in the member.
        view = std::make_unique<FirmLegalWatcherView>(FirmAPIClient { APIConfiguration { service.baseURL() } },
                                                      "watcher-token");
        view->resize(size);
        view->show();
        // The first load starts as the page is shown.
        ASSERT_TRUE(view->isWorking());
        ASSERT_TRUE(waitIdle());
        // Rows added to a shown page are shown by a queued call of their own.
        QCoreApplication::processEvents();
    }

    // Tests wrap this in ASSERT_TRUE, so a page that does not come to rest stops the test before
    // it reads half-loaded state.
    bool waitIdle() { return waitUntil([&] { return !view->isWorking(); }); }

    // Searches the whole tree below the page and gives the first match, or null if there is none.
    // Where a name occurs once per row, as with acknowledgeButton, that is one of several.
    template <typename T = QWidget>
    T *find(const char *name) const
    {
        return view->findChild<T *>(QString::fromLatin1(name));
    }

    QPushButton *button(const char *name) const { return find<QPushButton>(name); }

    void press(const char *name)
    {
        QPushButton *target = button(name);
        ASSERT_NE(target, nullptr) << name;
        // click() does nothing on a disabled button, so without this check the test would fail
        // later, on a request that was not sent, with no hint of the cause.
        ASSERT_TRUE(target->isEnabled()) << name;
        target->click();
    }

    // Rows replaced by a reload are deleted later; only the shown ones count.
    int shownAcknowledgeButtons() const
    {
        int shown = 0;
        // isVisibleTo asks whether the button is hidden anywhere between itself and the page, so a
        // row merely scrolled out of the window still counts.
        for (auto *candidate : view->findChildren<QPushButton *>(QStringLiteral("acknowledgeButton")))
            shown += candidate->isVisibleTo(view.get()) ? 1 : 0;
        return shown;
    }

    // Counts from the last resetRecords(), so a test that resets before a press sees only the
    // reads that press caused.
    std::size_t reads(const std::string &path) const { return service.requests("GET", path).size(); }
};

// Three candidates that between them cover the button rules: c1 is pending with a last argument of
// 0, c2 pending with 2, c3 confirmed with 1. The order matters as well: c1 is the one selected on
// load, and c3 must stay at index 2 for the test that erases it there.
json demoCandidates()
{
    json leased = watcherCandidateJSON("c2", "pending_confirmation", 7, 2);
    json confirmed = watcherCandidateJSON("c3", "confirmed", 5, 1);
    confirmed["confirmed_deadline_at"] = "2025-04-01T00:00:00Z";
    return json::array({ watcherCandidateJSON("c1", "pending_confirmation", 4, 0), leased, confirmed });
}

// One intent in each of three states, of which only i1 is still waiting to be marked read; tests
// that press acknowledgeButton count on that.
json demoIntents()
{
    return json::array({ watcherIntentJSON("i1", "pending_local"), watcherIntentJSON("i2", "acknowledged", "deadline_due"),
                         watcherIntentJSON("i3", "withdrawn", "takeover_required") });
}

} // namespace

// Covers a fresh page twice, first with the demonstration lists and then with empty ones,
// including the defaults for lease and dismissal reason that later tests change.
TEST_F(LegalWatcherViewTest, FirstLoadSelectsTheFirstCandidateAndAnEmptyQueueAsksForNone)
{
    serve(demoCandidates(), demoIntents());
    open();
    EXPECT_EQ(view->selectedID(), "c1");
    EXPECT_EQ(view->candidates().size(), 3u);
    EXPECT_TRUE(find("actionPanel")->isVisible());
    EXPECT_FALSE(find("noSelection")->isVisible());
    EXPECT_FALSE(find("emptyQueue")->isVisible());
    EXPECT_EQ(find<QLabel>("candidateCount")->text(), QStringLiteral("3 项"));
    EXPECT_EQ(find<QLabel>("intentCount")->text(), QStringLiteral("3 项 · 仅 in_app"));
    EXPECT_EQ(find<QLabel>("selectedLabel")->text(), QStringLiteral("举证期限 c1"));
    // Only the intent still waiting locally can be marked read.
    EXPECT_EQ(shownAcknowledgeButtons(), 1);
    EXPECT_EQ(button("refreshButton")->text(), QStringLiteral("刷新"));
    EXPECT_EQ(view->leaseSeconds(), 300);
    EXPECT_EQ(view->dismissalReason(), FirmLegalWatcherDismissReason::notActionable);

    // Exactly two requests, one per list, whatever their order: both must carry the same limit and
    // the token given to the page.
    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 2u);
    for (const auto &request : requests) {
        EXPECT_EQ(request.query, "limit=100");
        EXPECT_TRUE(request.header("Authorization") == std::string("Bearer watcher-token"));
    }

    // The second open() makes a new page, so the missing selection comes from an empty first load
    // and not from a reload dropping c1.
    serve(json::array(), json::array());
    open();
    EXPECT_EQ(view->selectedID(), std::nullopt);
    EXPECT_TRUE(find("emptyQueue")->isVisible());
    EXPECT_TRUE(find("noSelection")->isVisible());
    EXPECT_TRUE(find("noIntents")->isVisible());
}

// A hundred entries is as many as the page asks for with limit=100, so this is the longest list
// one read is meant to bring.
TEST_F(LegalWatcherViewTest, FullListsBuildTheirRowsAsTheyComeIntoView)
{
    json candidates = json::array();
    json intents = json::array();
    for (int n = 1; n <= 100; ++n) {
        candidates.push_back(watcherCandidateJSON("c" + std::to_string(n)));
        intents.push_back(watcherIntentJSON("i" + std::to_string(n)));
    }
    serve(candidates, intents);
    open();
    auto *queue = find<LazyStack>("candidateRows");
    auto *intentRows = find<LazyStack>("intentRows");
    EXPECT_EQ(queue->count(), 100);
    EXPECT_EQ(intentRows->count(), 100);
    EXPECT_LT(queue->builtCount(), 100) << "rows far below the window wait";
    EXPECT_LT(intentRows->builtCount(), 100);

    // Read through, every row is built, in order.
    auto *scroll = scrollAreaOf(queue);
    // Reading on has to be repeated, since each step builds further rows and so makes the page
    // longer. One scroll area is enough for both lists: going through it to the end must make the
    // queue and the intents whole.
    ASSERT_TRUE(waitUntil([&] {
        readOn(scroll);
        return queue->isWhole() && intentRows->isWhole();
    }));
    // Rows count from 0 and the candidates from 1, so item 99 is c100; finding it there shows that
    // the order was kept.
    const auto *last = queue->itemAt(99)->findChild<NaturalWidthLabel *>(QStringLiteral("candidateLabel"));
    EXPECT_EQ(last->text(), QStringLiteral("举证期限 c100"));
    EXPECT_EQ(view->findChildren<QPushButton *>(QStringLiteral("acknowledgeButton")).size(), 100);
}

// The queue is one stop, its chosen candidate. Shift+Tab from the digest field, the first control after the queue,
// lands on that candidate (built as the keyboard arrives), and shows it; Tab from there is back at the field. The
// arrows, Home, End, Page Up and Page Down choose as a press does (the digest cleared), building the rows as they come.
TEST_F(LegalWatcherViewTest, ShiftTabIntoTheQueueLandsOnTheChosenCandidateWhoseRowsTheArrowsChoose)
{
    json candidates = json::array();
    for (int n = 1; n <= 100; ++n)
        candidates.push_back(watcherCandidateJSON("c" + std::to_string(n)));
    serve(candidates, demoIntents());
    open({ 760, 680 });
    auto *queue = find<LazyStack>("candidateRows");
    // The test says something only if the row of c41, item 40, is not built yet: it has to be the
    // arriving keyboard that builds it.
    ASSERT_LT(queue->builtCount(), 41);
    view->select("c41");
    // Qt gives keyboard focus only within the active window, so focusWidget() could not be relied
    // on before this wait.
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get(), varnel::test::windowWaitMs));
    auto *digest = find<QLineEdit>("digestField");
    digest->setFocus(Qt::TabFocusReason);

    QTest::keyClick(digest, Qt::Key_Backtab);
    // The count is tested first because item 40 exists only once more than 40 rows are built; the
    // focus is compared after that.
    ASSERT_TRUE(waitUntil([&] { return queue->builtCount() > 40 && QApplication::focusWidget() == queue->itemAt(40); }))
        << "the keyboard went to candidate " << queue->builtItems().size() << " of 100, or nowhere";
    QWidget *chosen = queue->itemAt(40);
    EXPECT_LT(queue->builtCount(), 100) << "only the rows up to the chosen one are built for it";
    EXPECT_TRUE(waitUntil([&] { return insideTheView(chosen); }));
    // Looks among the row's direct children only, so a ring belonging to a control inside the row
    // is not taken for the row's own.
    const auto ringShown = [](const QWidget *row) {
        const QWidget *ring = row->findChild<QWidget *>(QStringLiteral("focusRing"), Qt::FindDirectChildrenOnly);
        return ring && ring->isVisible();
    };
    EXPECT_TRUE(ringShown(chosen));
    EXPECT_TRUE(grabScreen(view.get(), QStringLiteral("legal-watcher-shift-tab-into-the-queue")));

    QTest::keyClick(chosen, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), digest) << "the action panel is one stop away";
    QTest::keyClick(digest, Qt::Key_Backtab);
    ASSERT_EQ(QApplication::focusWidget(), chosen);

    // The keys run on from one another, starting at row 40. Down at 99 and Up at 0 must stay put,
    // and Right must not move at all. Page Down has -1 because the length of a page depends on the
    // window and the row heights.
    const struct
    {
        Qt::Key key;
        int row; // where the keyboard is afterwards, that candidate chosen
    } presses[] = {
        { Qt::Key_Down, 41 }, { Qt::Key_Up, 40 },   { Qt::Key_End, 99 },    { Qt::Key_Down, 99 },
        { Qt::Key_Home, 0 },  { Qt::Key_Up, 0 },    { Qt::Key_Right, 0 },   { Qt::Key_PageDown, -1 },
    };
    // The row before the coming press, against which the loop tells a move from a key that stayed.
    int at = 40;
    for (const auto &press : presses) {
        SCOPED_TRACE(QKeySequence(press.key).toString().toStdString());
        // Filled again before each key, as otherwise an already empty field would look as if this
        // key had cleared it.
        digest->setText(QString::fromStdString(watcherDigest));
        QTest::keyClick(QApplication::focusWidget(), press.key);
        QCoreApplication::processEvents();
        auto *row = qobject_cast<QWidget *>(QApplication::focusWidget());
        // Rows are built from the top without gaps, so the place in builtItems() is the row number
        // and row n holds candidate c(n+1).
        const auto index = std::find(queue->builtItems().begin(), queue->builtItems().end(), row);
        ASSERT_NE(index, queue->builtItems().end()) << "the keyboard stays in the queue";
        const int now = int(index - queue->builtItems().begin());
        // From row 0, Page Down has to reach row 2 or beyond; row 1 would be no more than the Down
        // key does.
        if (press.row >= 0)
            EXPECT_EQ(now, press.row);
        else
            EXPECT_GT(now, at + 1) << "a page on, not a row";
        EXPECT_EQ(view->selectedID(), "c" + std::to_string(now + 1));
        // Both directions in one check. Down from 40 to 41 must leave the field empty, while Down
        // at 99, where now equals at, must leave the digest in place.
        EXPECT_EQ(digest->text().isEmpty(), now != at) << "a choice clears the digest; a key that stays, never";
        EXPECT_TRUE(ringShown(row));
        EXPECT_TRUE(waitUntil([&] { return insideTheView(row); }));
        at = now;
    }
    // Page Down was the last key and started at row 0, so one Page Up has to undo it exactly.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageUp);
    EXPECT_EQ(QApplication::focusWidget(), queue->itemAt(0));
    EXPECT_EQ(view->selectedID(), "c1");
}

// Confirm and dismiss need a well-formed digest and a pending candidate; heartbeat and release
// depend on the candidate alone. The table varies one condition at a time.
TEST_F(LegalWatcherViewTest, ButtonsFollowTheDigestStatusAndFence)
{
    serve(demoCandidates(), demoIntents());
    open();
    // Same length as the good digest but with a capital letter, so it is the letter case that must
    // be refused.
    std::string upper = watcherDigest;
    upper[0] = 'A';
    struct Row
    {
        const char *candidate;
        std::string digest;
        bool decide;
        bool lease;
    };
    // The bad digests are one character short, one too long, with a capital, with a blank added
    // and with a blank in place of the first character. The last keeps the right length, so a
    // check of length alone would let it through. The c3 row has a good digest and still allows no
    // decision, because its status is confirmed; c1 is the only one without lease buttons.
    const std::vector<Row> rows {
        { "c1", watcherDigest, true, false },
        { "c1", watcherDigest.substr(1), false, false },
        { "c1", watcherDigest + "0", false, false },
        { "c1", upper, false, false },
        { "c1", watcherDigest + " ", false, false },
        { "c1", " " + watcherDigest.substr(1), false, false },
        { "c2", watcherDigest, true, true },
        { "c3", watcherDigest, false, true },
    };
    for (const auto &row : rows) {
        // The first six rows select c1 again and again, so select() must clear the digest even for
        // the candidate already chosen. That differs from the arrow keys, where a key that stays
        // leaves the field alone.
        view->select(row.candidate);
        EXPECT_EQ(find<QLineEdit>("digestField")->text(), QString()) << "a new selection clears the digest";
        find<QLineEdit>("digestField")->setText(QString::fromStdString(row.digest));
        const std::string label = std::string(row.candidate) + " [" + row.digest + "]";
        EXPECT_EQ(button("confirmButton")->isEnabled(), row.decide) << label;
        EXPECT_EQ(button("dismissButton")->isEnabled(), row.decide) << label;
        EXPECT_EQ(button("heartbeatButton")->isEnabled(), row.lease) << label;
        EXPECT_EQ(button("releaseButton")->isEnabled(), row.lease) << label;
        for (const char *always : { "claimButton", "takeoverButton", "recalculateButton" })
            EXPECT_TRUE(button(always)->isEnabled()) << label << always;
    }
    EXPECT_EQ(button("confirmButton")->text(), QStringLiteral("确认候选"));

    // One step is 30 seconds, 300 to 330. At 3600 and at 30 a further step must change nothing, so
    // these are the two ends of the range.
    auto *stepper = find<QSpinBox>("leaseStepper");
    stepper->stepUp();
    EXPECT_EQ(view->leaseSeconds(), 330);
    stepper->setValue(3600);
    stepper->stepUp();
    EXPECT_EQ(view->leaseSeconds(), 3600);
    stepper->setValue(30);
    stepper->stepDown();
    EXPECT_EQ(view->leaseSeconds(), 30);
}

// After a successful action both lists are read again and the digest is dropped, while the
// dismissal reason, the lease length and the selection are the user's choices and stay.
TEST_F(LegalWatcherViewTest, ClaimReloadsBothListsClearsTheDigestAndKeepsTheChoices)
{
    serve(demoCandidates(), demoIntents());
    service.answer("POST", candidatesPath + "/c1/claim",
                   ScriptedAnswer::json(200, watcherCandidateJSON("c1", "pending_confirmation", 5, 1).dump()));
    open();
    find<QLineEdit>("digestField")->setText(QString::fromStdString(watcherDigest));
    // Index 2 stands for sourceCorrected, checked below; it has to differ from the default
    // notActionable, or keeping the choice could not be told from resetting it.
    find<QComboBox>("reasonPicker")->setCurrentIndex(2);
    find<QSpinBox>("leaseStepper")->stepUp();
    // Forgets the two reads of the first load, so the counts at the end belong to the claim alone.
    service.resetRecords();

    press("claimButton");
    // Checked without letting events run in between: the page must count as working from within
    // the click itself, or a second press could slip in.
    EXPECT_TRUE(view->isWorking());
    EXPECT_EQ(button("refreshButton")->text(), QStringLiteral("同步中"));
    for (const char *name : { "refreshButton", "claimButton", "takeoverButton", "recalculateButton", "confirmButton",
                              "heartbeatButton", "acknowledgeButton" })
        EXPECT_FALSE(button(name)->isEnabled()) << name;
    ASSERT_TRUE(waitIdle());

    EXPECT_EQ(view->message(), QStringLiteral("领取已完成。"));
    EXPECT_TRUE(find("messageLine")->isVisible());
    EXPECT_EQ(view->errorMessage(), std::nullopt);
    EXPECT_EQ(view->evidenceSHA256(), QString());
    EXPECT_EQ(view->dismissalReason(), FirmLegalWatcherDismissReason::sourceCorrected);
    EXPECT_EQ(view->leaseSeconds(), 330);
    EXPECT_EQ(view->selectedID(), "c1");
    const auto claims = service.requests("POST", candidatesPath + "/c1/claim");
    ASSERT_EQ(claims.size(), 1u);
    // Compared as text, so key order and spacing count too. The 4 is the version of c1 in the
    // loaded list, not the 5 of the answer, and 330 is the stepped lease.
    EXPECT_EQ(claims[0].body, R"({"expected_version":4,"lease_seconds":330})");
    // One read of each list since the reset: the reload that follows the claim.
    EXPECT_EQ(reads(candidatesPath), 1u);
    EXPECT_EQ(reads(intentsPath), 1u);
}

// Here the page is scrolled away from its top, so the outcome has to appear next to the buttons; a
// success and a refusal are tried one after the other on the same page.
TEST_F(LegalWatcherViewTest, AnActionsOutcomeShowsUnderItsButtonsAndThePageStays)
{
    serveAClaimAndARefusedTakeover();
    open({ 980, 680 });
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get(), varnel::test::windowWaitMs));
    auto *claim = button("claimButton");
    auto *scroll = scrollAreaOf(claim);
    // The rows' layout settles in posted events: scroll only once the page is taller than its window.
    ASSERT_TRUE(waitUntil([&] { return scroll->verticalScrollBar()->maximum() > 0; }));
    // The button's place in the content less 200 puts it 200 pixels below the top edge of the
    // window: a button at 700 gives a scroll value of 500. The value must end up above 0, or the
    // page would still be at its top and the case would not arise.
    scroll->verticalScrollBar()->setValue(claim->mapTo(scroll->widget(), QPoint()).y() - 200);
    ASSERT_GT(scroll->verticalScrollBar()->value(), 0);

    struct Case
    {
        const char *button;
        const char *line;
        QString text;
    };
    // The takeover runs on the page the claim left behind, so its error must also take the place
    // of the earlier success.
    for (const Case &c : { Case { "claimButton", "pressOutcomeSuccess", QStringLiteral("领取已完成。") },
                           Case { "takeoverButton", "pressOutcomeError", QStringLiteral("候选已被他人领取。") } }) {
        QPushButton *pressed = button(c.button);
        // Measured against the viewport, so both a scroll and a change in layout above the button
        // would show as a difference afterwards.
        const int at = pressed->mapTo(scroll->viewport(), QPoint()).y();
        pressed->setFocus(Qt::TabFocusReason);
        QTest::keyClick(pressed, Qt::Key_Space);
        ASSERT_TRUE(waitIdle()) << c.button;
        QCoreApplication::processEvents();
        auto *line = find<MessageLine>(c.line);
        EXPECT_EQ(line->text(), c.text) << c.button;
        EXPECT_TRUE(insideTheView(line)) << c.button << ": the outcome shows beside the buttons";
        EXPECT_EQ(pressed->mapTo(scroll->viewport(), QPoint()).y(), at) << c.button << ": the page does not jump";
        // The button is unavailable while the page works, which costs it the focus; this checks
        // that it has the keyboard back after the answer.
        EXPECT_EQ(QApplication::focusWidget(), pressed) << c.button;
    }
    grabScreen(view.get(), QStringLiteral("legal-watcher-outcome-beside-buttons"));
}

// A decision from the keyboard uses its digest up: the button stays unavailable after the answer, and the keyboard,
// which waited in its place, rests on the outcome in view and is read by it, never on a nameless place. The outcome
// is told once: the line taking the keyboard is read by it, and announces it no more.
TEST_F(LegalWatcherViewTest, AButtonItsAnswerLeavesUnavailableHandsTheKeyboardToItsOutcome)
{
    serve(demoCandidates(), demoIntents());
    // Both answers leave c1 pending, and the reload lists it as pending too, so the only thing
    // that can keep the buttons unavailable afterwards is the digest having been cleared.
    service.answer("POST", candidatesPath + "/c1/dismiss",
                   ScriptedAnswer::json(200, watcherCandidateJSON("c1", "pending_confirmation", 5, 0).dump()));
    service.answer("POST", candidatesPath + "/c1/confirm",
                   ScriptedAnswer::json(200, watcherCandidateJSON("c1", "pending_confirmation", 6, 0).dump()));
    open({ 980, 680 });
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get(), varnel::test::windowWaitMs));
    // Set up before the first press, so that the announcements of both decisions are heard.
    Listening listening;
    for (const auto &[name, text] : { std::pair { "dismissButton", QStringLiteral("驳回候选已完成。") },
                                      std::pair { "confirmButton", QStringLiteral("确认候选已完成。") } }) {
        // The first decision cleared the field, so the second needs the digest entered again.
        find<QLineEdit>("digestField")->setText(QString::fromStdString(watcherDigest));
        QPushButton *pressed = button(name);
        ASSERT_TRUE(pressed->isEnabled()) << name;
        pressed->setFocus(Qt::TabFocusReason);
        QTest::keyClick(pressed, Qt::Key_Space);
        ASSERT_TRUE(waitIdle()) << name;
        EXPECT_FALSE(pressed->isEnabled()) << name << ": the digest is used up";
        QWidget *focus = nullptr;
        // The focus moves after the page is idle, so this polls until it rests somewhere without
        // faults that speaks exactly the outcome. The last widget seen is kept in focus for the
        // failure text and the checks below.
        EXPECT_TRUE(waitUntil([&] {
            focus = QApplication::focusWidget();
            return focus && restingFaults(focus).empty() && spokenTexts(focus) == text;
        })) << name << ": " << tabwalk::describe(focus) << ": " << restingFaults(focus);
        // A second announcement could still be on its way; counting before pending work is done
        // would miss it.
        ASSERT_TRUE(waitForBackgroundWork());
        EXPECT_EQ(Listening::timesSaid(text), 1) << name << ": " << Listening::transcript();
        // Falls back to the page if nothing has the focus, because keyClick needs a widget to send
        // to.
        QTest::keyClick(focus ? focus : view.get(), Qt::Key_Tab);
        EXPECT_TRUE(QApplication::focusWidget() && QApplication::focusWidget()->isEnabled()
                    && QApplication::focusWidget() != focus)
            << name << ": Tab goes on from the outcome";
    }
}

// The pointer pressing an action again finds the page where it left it: the button stays under it through the
// outcome of the first press being taken away and shown again.
TEST_F(LegalWatcherViewTest, PressingAnActionAgainNeverMovesThePageUnderThePointer)
{
    serve(demoCandidates(), demoIntents());
    service.answer("POST", candidatesPath + "/c2/heartbeat",
                   ScriptedAnswer::json(200, watcherCandidateJSON("c2", "pending_confirmation", 7, 2).dump()));
    open({ 980, 680 });
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get(), varnel::test::windowWaitMs));
    view->select("c2");
    auto *heartbeat = button("heartbeatButton");
    auto *scroll = scrollAreaOf(heartbeat);
    ASSERT_TRUE(waitUntil([&] { return scroll->verticalScrollBar()->maximum() > 0; }));
    // Handles layout requests still queued, so the position read on the next line is the final
    // one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    scroll->verticalScrollBar()->setValue(heartbeat->mapTo(scroll->widget(), QPoint()).y() - 400);
    ASSERT_GT(scroll->verticalScrollBar()->value(), 0);
    QCoreApplication::processEvents();

    // The first press starts with no outcome shown; the second and third each begin by replacing
    // one, which is where the page could shift.
    for (int press = 1; press <= 3; ++press) {
        SCOPED_TRACE(press);
        const int at = heartbeat->mapTo(view.get(), QPoint()).y();
        QTest::mouseClick(heartbeat, Qt::LeftButton);
        QCoreApplication::processEvents();
        ASSERT_TRUE(waitIdle());
        // isVisible() is true for a shown widget even when it is scrolled out of the window, so
        // this waits for the outcome to be set without needing the top of the page in view.
        ASSERT_TRUE(waitUntil([&] { return find<MessageLine>("messageLine")->isVisible(); }));
        QCoreApplication::processEvents();
        EXPECT_EQ(heartbeat->mapTo(view.get(), QPoint()).y(), at) << "the page moved under the pointer";
    }
    // Three requests for three presses: the button was available again each time, so the equal
    // positions above come from real presses.
    EXPECT_EQ(service.requests("POST", candidatesPath + "/c2/heartbeat").size(), 3u);
}

// With the page's own lines in view at its top, the panel does not repeat them under its buttons.
TEST_F(LegalWatcherViewTest, AnOutcomeInViewAtThePagesTopShowsOnce)
{
    serveAClaimAndARefusedTakeover();
    open({ 980, 680 });
    for (const auto &[name, text] : { std::pair { "claimButton", QStringLiteral("领取已完成。") },
                                      std::pair { "takeoverButton", QStringLiteral("候选已被他人领取。") } }) {
        QTest::mouseClick(button(name), Qt::LeftButton);
        ASSERT_TRUE(waitIdle()) << name;
        QCoreApplication::processEvents();
        // The page is not scrolled here, so the lines at its top are in view; a count of 2 would
        // mean the panel repeats them, 0 that neither shows.
        EXPECT_EQ(copiesInView(view.get(), text), 1) << name;
        EXPECT_TRUE(insideTheView(button(name))) << name;
    }
    grabScreen(view.get(), QStringLiteral("legal-watcher-outcome-once"));
}

// A refused decision leaves everything as it was, the digest included, so the user can decide
// again without entering it anew. A successful one clears it and reloads.
TEST_F(LegalWatcherViewTest, ConflictOnConfirmIsOnlyShown)
{
    serve(demoCandidates(), demoIntents());
    service.answer("POST", candidatesPath + "/c1/confirm", ScriptedAnswer::json(409, R"({"detail":"版本冲突"})"));
    open();
    find<QLineEdit>("digestField")->setText(QString::fromStdString(watcherDigest));
    service.resetRecords();

    press("confirmButton");
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(view->errorMessage(), QStringLiteral("版本冲突"));
    EXPECT_TRUE(find("errorLine")->isVisible());
    EXPECT_EQ(view->message(), std::nullopt);
    EXPECT_EQ(view->evidenceSHA256(), QString::fromStdString(watcherDigest));
    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 1u) << "no reload and no second send";
    // The version is that of the loaded list; the page does not fetch a newer one by itself after
    // the conflict.
    EXPECT_EQ(requests[0].body, R"({"expected_version":4,"evidence_sha256":")" + watcherDigest + "\"}");
    EXPECT_TRUE(button("confirmButton")->isEnabled());
}

// The two lists are taken over together or not at all: when one read fails, the page keeps both
// old lists and the selection.
TEST_F(LegalWatcherViewTest, FailedCandidateReadStopsTheIntentReadAndKeepsEverything)
{
    serve(demoCandidates(), demoIntents());
    open();
    view->select("c2");
    service.answer("GET", candidatesPath, ScriptedAnswer::json(500, R"({"detail":"队列暂不可用"})"));
    // An empty list that would arrive after 30 seconds. Waiting for it would break the time limit
    // below, and taking it would leave no intents where three are expected.
    ScriptedAnswer slow = ScriptedAnswer::json(200, watcherListJSON(json::array()).dump());
    slow.delay = std::chrono::seconds(30);
    service.answer("GET", intentsPath, slow);

    const auto started = std::chrono::steady_clock::now();
    press("refreshButton");
    ASSERT_TRUE(waitIdle());
    // Ten seconds lies far below the delay of 30, so passing shows the page did not sit the slow
    // read out.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10)) << "the intent read was stopped";
    EXPECT_EQ(view->errorMessage(), QStringLiteral("队列暂不可用"));
    EXPECT_EQ(view->candidates().size(), 3u);
    EXPECT_EQ(view->intents().size(), 3u);
    EXPECT_EQ(view->selectedID(), "c2");

    // A broken list is refused whole and changes nothing either.
    json broken = demoCandidates();
    // One wrong field in the first of three candidates is enough to have the whole list refused.
    broken[0]["external_delivery_confirmed"] = true;
    // The intents served here are valid and empty, and also replace the slow answer. That three
    // intents remain shows a good list is not taken over beside a refused one.
    serve(broken, json::array());
    press("refreshButton");
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(view->errorMessage(), QStringLiteral("服务响应无效。"));
    EXPECT_EQ(view->intents().size(), 3u);
}

// One action or load at a time: whatever is asked for while the page works is dropped, not kept
// for later.
TEST_F(LegalWatcherViewTest, PressesWhileWorkingSendNothing)
{
    serve(demoCandidates(), demoIntents());
    open();
    ScriptedAnswer slow = ScriptedAnswer::json(200, watcherListJSON(demoIntents()).dump());
    // Long enough for the calls below to arrive while the reload is still under way.
    slow.delay = std::chrono::milliseconds(600);
    service.answer("GET", intentsPath, slow);
    service.resetRecords();

    view->reload();
    ASSERT_TRUE(view->isWorking());
    bool ran = false;
    // Calls the page directly, past the buttons, so execute() itself has to turn the work away
    // rather than rely on a disabled button.
    view->execute(QStringLiteral("领取"), [&](const FirmAPIClient &, const std::string &, std::stop_token) { ran = true; });
    view->reload();
    // Uses click() and not press(), which would fail the test on a disabled button.
    button("claimButton")->click();
    ASSERT_TRUE(waitIdle());
    // Read only once the page is idle, so work put off until after the reload would have been
    // noticed as well.
    EXPECT_FALSE(ran);
    EXPECT_EQ(view->message(), std::nullopt);
    EXPECT_EQ(service.requests("POST", candidatesPath + "/c1/claim").size(), 0u);
    // Two reloads asked for, one read of the candidates: the second was dropped.
    EXPECT_EQ(reads(candidatesPath), 1u);
}

// The reload after an acknowledgement brings a queue without the selected candidate, so the page
// has to fall back to the first one.
TEST_F(LegalWatcherViewTest, AcknowledgeAndASelectionThatLeavesTheQueue)
{
    serve(demoCandidates(), demoIntents());
    service.answer("POST", intentsPath + "/i1/acknowledge",
                   ScriptedAnswer::json(200, watcherIntentJSON("i1", "acknowledged").dump()));
    open();
    view->select("c3");
    json remaining = demoCandidates();
    // Index 2 is c3, the candidate selected just above. These lists are served after open(), so
    // the first load still had it.
    remaining.erase(2);
    serve(remaining, json::array({ watcherIntentJSON("i1", "acknowledged") }));

    press("acknowledgeButton");
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(view->message(), QStringLiteral("标记已读已完成。"));
    const auto acknowledged = service.requests("POST", intentsPath + "/i1/acknowledge");
    ASSERT_EQ(acknowledged.size(), 1u);
    // The request has no body, yet it still names JSON as its content type.
    EXPECT_EQ(acknowledged[0].body, "");
    EXPECT_EQ(acknowledged[0].header("Content-Type"), "application/json");
    EXPECT_EQ(view->selectedID(), "c1");
    EXPECT_EQ(shownAcknowledgeButtons(), 0);
}

// A notification marked read from the keyboard: the keyboard goes on to the next notification (the one now where
// the read one stood, where the service drops it; the one before, where the read one was the last; the empty state,
// where none is left), ringed whole, in view and heard by what it shows, and Tab goes on into it; its outcome is told,
// and shows beside the read notification where it is still listed, never at the list's far end with the keyboard
// taken there.
TEST_F(LegalWatcherViewTest, MarkingANotificationReadGoesOnToTheNextOne)
{
    const int listed = 12;
    // Builds the list before and after the press. With read -1 no entry matches and every one is
    // pending; intents(5, true, 12) gives eleven entries without lwi-5, and intents(5, false, 12)
    // gives twelve with lwi-5 acknowledged.
    const auto intents = [&](int read, bool dropped, int count) {
        json list = json::array();
        for (int n = 0; n < count; ++n) {
            if (n != read)
                list.push_back(watcherIntentJSON("lwi-" + std::to_string(n), "pending_local"));
            else if (!dropped)
                list.push_back(watcherIntentJSON("lwi-" + std::to_string(n), "acknowledged"));
        }
        return list;
    };
    struct Case
    {
        const char *name;
        int count;
        int read;
        bool dropped;
        // The intent the keyboard goes on to; none: the empty state.
        std::optional<int> next;
    };
    // With twelve listed, reading 5 leads on to 6 whether 5 is kept or dropped. Reading 11, the
    // last, leads back to 10, and reading the only one leaves no row to go to.
    const Case cases[] = {
        { "one in the middle, kept as read", listed, 5, false, 6 },
        { "the last, kept as read", listed, listed - 1, false, listed - 2 },
        { "one in the middle, dropped", listed, 5, true, 6 },
        { "the last, dropped", listed, listed - 1, true, listed - 2 },
        { "the only one, dropped", 1, 0, true, std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        serve(demoCandidates(), intents(-1, false, c.count));
        const std::string readID = "lwi-" + std::to_string(c.read);
        service.answer("POST", intentsPath + "/" + readID + "/acknowledge",
                       ScriptedAnswer::json(200, watcherIntentJSON(readID, "acknowledged").dump()));
        open({ 980, 680 });
        view->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(view.get(), varnel::test::windowWaitMs));
        // Marks the window as one whose focus is moved by keyboard, the state Qt sets itself when
        // a user tabs through it.
        view->setAttribute(Qt::WA_KeyboardFocusChange);
        // Finds a row by the end of its spoken name. Matching from "意图 lwi-" onward keeps lwi-1
        // apart from lwi-11, and the visibility check passes over rows a reload has replaced but
        // not yet deleted.
        const auto rowOf = [&](int n) -> QWidget * {
            const QString name = QStringLiteral("意图 lwi-") + QString::number(n);
            for (QWidget *row : view->findChildren<QWidget *>(QStringLiteral("intentRow")))
                if (row->isVisible() && row->accessibleName().endsWith(name))
                    return row;
            return nullptr;
        };
        QPushButton *pressed = nullptr;
        // Looked up afresh on each turn, because scrolling a row into view can build others and
        // move it. The press comes only when the button itself is in view.
        ASSERT_TRUE(waitUntil([&] {
            QWidget *row = rowOf(c.read);
            if (row)
                bringIntoView(row);
            pressed = row ? row->findChild<QPushButton *>(QStringLiteral("acknowledgeButton")) : nullptr;
            return pressed && tabwalk::inView(pressed);
        }));
        pressed->setFocus(Qt::TabFocusReason);
        // Served after the first load and before the press, so it is the reload following the
        // acknowledgement that brings the changed list.
        serve(demoCandidates(), intents(c.read, c.dropped, c.count));
        QCoreApplication::processEvents();
        // Starts listening after the focus was put on the button and its events have run, so the
        // last place heard comes from the press.
        HeardPlaces heard;
        QTest::keyClick(pressed, Qt::Key_Space);
        // Waits for the message as well as for idleness, so it cannot pass on a moment before the
        // press has taken effect.
        ASSERT_TRUE(waitUntil([&] { return view->message() == QStringLiteral("标记已读已完成。") && !view->isWorking(); }));

        QWidget *expected = nullptr;
        QWidget *focus = nullptr;
        // The expected row is searched for on each turn since the reload may replace it. Focus,
        // ring, view and the last place heard must agree at the same moment; any of them alone
        // could be true of a state in passing.
        EXPECT_TRUE(waitUntil([&] {
            expected = c.next ? rowOf(*c.next) : find("intentContent");
            focus = QApplication::focusWidget();
            const QWidget *ring =
                focus ? focus->findChild<QWidget *>(QStringLiteral("focusRing"), Qt::FindDirectChildrenOnly) : nullptr;
            return focus && focus == expected && tabwalk::inView(focus) && ring && ring->isVisible()
                && !HeardPlaces::places().empty() && HeardPlaces::places().back().object == focus;
        })) << tabwalk::describe(focus) << (focus && tabwalk::inView(focus) ? "" : " out of view")
            << " heard: " << HeardPlaces::spokenPlaces();
        // Told, and shown in view beside the notification read where it is still listed.
        EXPECT_TRUE(HeardPlaces::alerts().contains(QStringLiteral("标记已读已完成。"))) << HeardPlaces::alerts().join(u'|').toStdString();
        // A dropped notification has no row left for the outcome to stand beside, so there only
        // the announcement is checked.
        if (!c.dropped) {
            EXPECT_EQ(copiesInView(view.get(), QStringLiteral("标记已读已完成。")), 1) << "the outcome shows once, in view";
        }
        grabScreen(view.get(), QString::fromLatin1("legal-watcher-read-") + QString::number(c.read)
                                   + QLatin1String(c.dropped ? "-dropped" : "-kept"));
        // The empty state has no row for Tab to enter, and a wrong focus was reported above
        // already; going on would use a null row.
        if (!c.next || !focus || focus != expected)
            continue;
        EXPECT_TRUE(HeardPlaces::places().back().name.endsWith(QStringLiteral("意图 lwi-") + QString::number(*c.next)))
            << HeardPlaces::spokenPlaces();
        // The row itself holds the keyboard, so one Tab has to reach the button inside it, not the
        // next row.
        QTest::keyClick(focus, Qt::Key_Tab);
        QCoreApplication::processEvents();
        EXPECT_EQ(QApplication::focusWidget(), expected->findChild<QPushButton *>(QStringLiteral("acknowledgeButton")))
            << "Tab goes to " << tabwalk::describe(QApplication::focusWidget());
    }
}

// A candidate row is read as one element by all it shows, in its order (label, status, kind and time, versions),
// without the isolates that keep its time in its place on screen nor any direction control the label carried.
TEST_F(LegalWatcherViewTest, ACandidateRowIsReadWithoutTheMarksTheScreenHides)
{
    json candidate = watcherCandidateJSON("c1");
    // Right-to-left letters inside the label, which is the case where a time shown on the same row
    // could be drawn out of its place.
    candidate["display_label"] = "举证期限 שלום c1";
    serve(json::array({ candidate }), demoIntents());
    open();
    auto *row = find("candidateRow");
    ASSERT_TRUE(row);
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(row);
    ASSERT_TRUE(accessible);
    const QString name = accessible->text(QAccessible::Name);
    // The expected start stops at "源 v", so the check covers the order of the parts without fixing
    // the version numbers of the fixture.
    EXPECT_TRUE(name.startsWith(QStringLiteral("举证期限 שלום c1 待确认，案件期限 · 候选时间 2025-03-01T09:00:00Z，源 v")))
        << name.toStdString();
    EXPECT_TRUE(name.contains(QStringLiteral(" · 记录 v"))) << name.toStdString();
    EXPECT_EQ(accessible->childCount(), 0) << "its lines are not read apart";
    // U+2066 to U+2069 are the Unicode isolates, U+202A to U+202E the embeddings and overrides
    // with their closing mark.
    for (const QChar c : name)
        EXPECT_FALSE((c >= QChar(0x2066) && c <= QChar(0x2069)) || (c >= QChar(0x202A) && c <= QChar(0x202E)))
            << "U+" << std::hex << int(c.unicode());
    // The same time that is spoken bare stands between U+2068 and U+2069 on screen, so the marks
    // must be removed for speech and not from the label itself.
    const QString shownTime = QStringLiteral("\u20682025-03-01T09:00:00Z\u2069");
    EXPECT_TRUE(find<QLabel>("candidateKindAndTime")->text().contains(shownTime)) << "on screen the time stays isolated";
}

// A status or type the client does not know is shown as it came, "archived" as "archived", and a
// status without a colour of its own gets that of secondary text. No page is needed for these
// functions.
TEST_F(LegalWatcherViewTest, TitlesAndTones)
{
    EXPECT_EQ(legalWatcherStatusTitle("pending_confirmation"), QStringLiteral("待确认"));
    EXPECT_EQ(legalWatcherStatusTitle("superseded"), QStringLiteral("已替代"));
    EXPECT_EQ(legalWatcherStatusTitle("archived"), QStringLiteral("archived"));
    EXPECT_EQ(legalWatcherIntentTypeTitle("takeover_required"), QStringLiteral("租约过期需接管"));
    EXPECT_EQ(legalWatcherIntentTypeTitle("other"), QStringLiteral("other"));
    EXPECT_EQ(legalWatcherStatusColor("pending_confirmation"), MacTheme::warning());
    EXPECT_EQ(legalWatcherStatusColor("confirmed"), MacTheme::success());
    EXPECT_EQ(legalWatcherStatusColor("withdrawn"), MacTheme::secondaryText());
    EXPECT_EQ(legalWatcherStatusColor("archived"), MacTheme::secondaryText());
}

// Pictures of the page at two sizes, then checks that oversized labels and errors are cut short
// and that markup in them is shown as letters.
TEST_F(LegalWatcherViewTest, ScreensWithDemoAndHostileData)
{
    serve(demoCandidates(), demoIntents());
    for (const QSize size : { QSize(790, 636), QSize(1250, 850) }) {
        open(size);
        view->select("c2");
        find<QLineEdit>("digestField")->setText(QString::fromStdString(watcherDigest));
        EXPECT_TRUE(grabScreen(view.get(), QStringLiteral("legal-watcher-%1").arg(size.width())));
    }

    // Hostile: 100 rows of 300-character labels with markup and right-to-left letters, and a huge error body.
    json many = json::array();
    // Statuses alternate, and every third row, beginning with h0, is filled with wide Latin
    // letters instead of Chinese ones, so both kinds of text are cut.
    for (int i = 0; i < 100; ++i) {
        json c = watcherCandidateJSON("h" + std::to_string(i), i % 2 ? "withdrawn" : "pending_confirmation", 9, i);
        QString label = QStringLiteral("<b>粗体</b><a href='https://evil.example'>链接</a> שלום עולם ");
        // The filler may run past 300, so the label is cut to exactly that length afterwards.
        while (label.size() < 300)
            label += i % 3 ? QStringLiteral("长标签") : QStringLiteral("Wwwwwwwwww");
        c["display_label"] = label.left(300).toStdString();
        many.push_back(c);
    }
    serve(many, demoIntents());
    open({ 790, 636 });
    ASSERT_EQ(view->candidates().size(), 100u);
    EXPECT_LE(view->findChild<QWidget *>(QStringLiteral("candidateQueue"))->width(), 790);
    EXPECT_TRUE(grabScreen(view.get(), QStringLiteral("legal-watcher-hostile-rows")));
    // A label cut on its one line is whole in its row's tooltip, as plain text, and in what the row reads out.
    auto *label = find<NaturalWidthLabel>("candidateLabel");
    ASSERT_TRUE(label->isElided());
    EXPECT_EQ(label->shownLines(label->width()).size(), 1);
    EXPECT_EQ(label->elidedToolTip(), plainToolTip(label->text()));
    EXPECT_TRUE(label->parentWidget()->accessibleName().startsWith(spokenText(label->text())));

    // Ends the heading with a right-to-left mark, so the error text carries a direction control as
    // well as tags.
    std::string huge = "<h1>错误</h1>\u200F";
    while (huge.size() < 30000)
        huge += "服务端错误详情 <script>alert(1)</script> ";
    service.answer("GET", candidatesPath, ScriptedAnswer::json(503, json { { "detail", huge } }.dump()));
    press("refreshButton");
    ASSERT_TRUE(waitIdle());
    ASSERT_TRUE(view->errorMessage().has_value());
    EXPECT_TRUE(view->errorMessage()->endsWith(QStringLiteral("…")));
    // The body has at least 30000 bytes, of which the page may keep no more than 520 characters,
    // with the closing "…" showing that something was left out.
    EXPECT_LE(view->errorMessage()->size(), 520);
    auto *errorText = find<MessageLine>("errorLine")->findChild<QLabel *>(QStringLiteral("messageText"));
    // With plain text Qt does not interpret the tags, so the heading and script appear as written.
    EXPECT_EQ(errorText->textFormat(), Qt::PlainText);
    // The failed refresh leaves the hundred rows in place beside the error.
    EXPECT_EQ(view->candidates().size(), 100u);
    EXPECT_TRUE(grabScreen(view.get(), QStringLiteral("legal-watcher-hostile-error")));
}
