/*
 * Drives the privilege custody card through its widgets against a fake firm service, and checks
 * both what it shows and which requests it sends. The fixture signs in and passes MFA, then clears
 * the request log, so a test sees just the card's own traffic. A test scripts the queue and
 * entries, opens the card, chooses an assignment, fills the form and submits. A submission is a
 * first write answered with a step-up demand, a code verification and a second write. The keyboard
 * tests also need the window to be active.
 */
#include "PrivilegeCustodyViewSupport.h"

#include "support/SignInScript.h"
#include "VarnelClient/App/Readability.h"
#include "VarnelClient/Behaviour/PlaceChecks.h"
#include "VarnelClient/Behaviour/RowKeyboard.h"
#include "VarnelClient/Behaviour/TabWalk.h"
#include "support/TestSignals.h"

#include <QApplication>
#include <QScrollBar>
#include <QTest>

using namespace varnel;
using namespace varnel::test;

namespace {

// Expected on-screen texts, compared as a whole, so a new wording on the card has to be carried
// over here.
const QString noSession = QStringLiteral("当前没有经过 MFA 的原生专业会话，队列保持不可用。");
const QString recorded = QStringLiteral("专业意见已通过资源绑定单次 step-up 登记。");

class PrivilegeCustodyViewTest : public ::testing::Test
{
protected:
    // Sign-in takes two steps, and each is waited for because the next depends on it. A failed
    // assertion here keeps the test body from running.
    void SetUp() override
    {
        SignInScript::install(service);
        auth = std::make_shared<FirmAPIAuthService>(client);
        session = std::make_unique<SessionStore>(auth, auth, nullptr);
        session->signIn("zhang.san", "secret", std::nullopt);
        ASSERT_TRUE(waitUntil([&] { return session->requiresProfessionalMFA(); }));
        session->completeProfessionalMFA("123456");
        ASSERT_TRUE(waitUntil([&] { return session->professionalSession().has_value(); }));
        // Drops the sign-in requests from the log, so the counts and sequences in the tests start
        // with the card.
        service.resetRecords();
        // Verifying a code succeeds unless a test says otherwise, so most tests script just the
        // opinion path.
        service.answer("POST", verifyPath, grantAnswer());
    }

    // Takes the card down while the fixture's session and client still exist. It does nothing if a
    // test has already closed the window.
    void TearDown() override { window.reset(); }

    // Sets the standing answer, so calling it again changes what the next read of the queue gets.
    void answerQueue(const json &queue) { service.answer("GET", queuePath, ok(queue)); }

    // Shows a new card in a new window and waits for its first read. The window owns the card
    // through the page, so the returned pointer lasts until the window is reset or this is called
    // again, which destroys the earlier card.
    PrivilegeCustodyProfessionalView *openCard(SessionStore *store)
    {
        window = std::make_unique<QWidget>();
        auto *view = new PrivilegeCustodyProfessionalView(store, client);
        placeInScrollPage(window.get(), view);
        window->show();
        EXPECT_TRUE(waitUntil([&] { return !view->isLoading(); }));
        return view;
    }

    // The card with its queue read and the open assignment's entries read.
    PrivilegeCustodyProfessionalView *openForm(const json &entries = json::array({ entryJSON(), entryJSON(secondEntryID) }))
    {
        // Both answers are in place before the card exists, because it starts reading as soon as
        // it is opened.
        answerQueue(json::array({ assignmentJSON() }));
        service.answer("GET", entriesPath, ok(entries));
        auto *view = openCard(session.get());
        EXPECT_EQ(view->rows().size(), 1u);
        view->rows().front()->selectButton()->click();
        // Choosing the row starts a second round of reads, and the form is ready for use only when
        // that is over.
        EXPECT_TRUE(waitUntil([&] { return !view->isLoading(); }));
        return view;
    }

    // Sets all three fields and presses nothing, so a test can still change one of them or submit
    // in its own way.
    void fill(QWidget *view, const QString &reasoning, const QString &evidence, const QString &code)
    {
        child<QLineEdit>(view, "privilegeCustodyReasoningField")->setText(reasoning);
        child<QLineEdit>(view, "privilegeCustodyEvidenceField")->setText(evidence);
        child<QLineEdit>(view, "privilegeCustodyCodeField")->setText(code);
    }

    // Gives one "METHOD path" string per request, in the order the service recorded them.
    // Comparing the whole list catches an extra, missing or reordered call; bodies and headers
    // have to be checked separately.
    std::vector<std::string> steps() const
    {
        std::vector<std::string> made;
        for (const auto &request : service.requests())
            made.push_back(request.method + " " + request.path);
        return made;
    }

    // The order of these members matters. The client is built from the service's address, and
    // destruction runs from the bottom up, so the window goes before the session and the service
    // goes last.
    FakeFirmService service;
    FirmAPIClient client { APIConfiguration { service.baseURL() } };
    std::shared_ptr<FirmAPIAuthService> auth;
    std::unique_ptr<SessionStore> session;
    std::unique_ptr<QWidget> window;
};

// Two digests in the accepted form, 64 lower-case hex characters. They differ so that a mix-up of
// the reasoning and evidence fields would show.
const QString digestA = QString(64, QLatin1Char('a'));
const QString digestB = QString(64, QLatin1Char('b'));

TEST_F(PrivilegeCustodyViewTest, WithoutANativeSessionNothingIsRequested)
{
    // A store of its own that never signs in. It shares the auth service with the fixture, but the
    // professional session belongs to the store, so this one has none.
    SessionStore signedOut(auth, auth, nullptr);
    auto *view = openCard(&signedOut);
    EXPECT_EQ(view->errorMessage(), noSession);
    EXPECT_EQ(shownText(view, "privilegeCustodyError"), noSession);
    EXPECT_TRUE(child<QLabel>(view, "privilegeCustodyEmptyQueue")->isVisible());
    EXPECT_TRUE(child(view, "privilegeCustodyRefreshButton")->isEnabled());
    child(view, "privilegeCustodyRefreshButton")->click();
    // Counts from the end of SetUp, so it covers the opening of the card as well as the press on
    // refresh.
    EXPECT_EQ(service.requestCount(), 0u);
    EXPECT_TRUE(grabScreen(window.get(), QStringLiteral("privilege-custody-no-session")));
}

TEST_F(PrivilegeCustodyViewTest, RowsShowTheConflictStateAndOnlyAClearedOneCanBeChosen)
{
    answerQueue(json::array({ assignmentJSON(), assignmentJSON(pendingAssignmentID, "pending_conflict", "pending") }));
    auto *view = openCard(session.get());
    ASSERT_EQ(view->rows().size(), 2u);
    auto *open = view->rows()[0];
    auto *pending = view->rows()[1];
    EXPECT_EQ(open->pill()->text(), QStringLiteral("冲突已清除"));
    // The expected tone comes from a pill built with the theme's colour, so the test does not
    // repeat how a colour is turned into a tone.
    EXPECT_EQ(open->pill()->tone(), StatusPill(QString(), MacTheme::success()).tone());
    EXPECT_TRUE(open->selectButton()->isEnabled());
    EXPECT_EQ(pending->statusLine(), QStringLiteral("分派 pending_conflict · 冲突 pending"));
    EXPECT_EQ(pending->pill()->text(), QStringLiteral("等待管理员冲突结论"));
    EXPECT_EQ(pending->pill()->tone(), StatusPill(QString(), MacTheme::warning()).tone());
    EXPECT_FALSE(pending->selectButton()->isEnabled());
    // Goes past the disabled button and calls the card directly, which must refuse an uncleared
    // assignment by itself.
    view->select(pending->assignment());
    EXPECT_FALSE(view->selectedAssignmentID());
    // The single read of the queue shows that the refused choice did not ask for any entries.
    EXPECT_EQ(steps(), std::vector<std::string> { "GET " + queuePath });
}

// Choosing an assignment from the keyboard opens its form under the queue: the page brings as much of the form into
// view as it can while the 选择 pressed, where the keyboard stays, stays in view with its ring; whether that row is the
// queue's first or one far down it, scrolled to within the queue.
TEST_F(PrivilegeCustodyViewTest, ChoosingAnAssignmentBringsItsFormIntoViewAndKeepsTheKeyboardInView)
{
    // Enough rows for the queue to overflow its own view, so that row 30 can be reached only by
    // scrolling inside it.
    const int listed = 40;
    json queue = json::array();
    // The first row keeps the fixture's id and the others are numbered from 101, so row 30 gets
    // number 130. The ids have to differ because each is part of an entries path.
    for (int i = 0; i < listed; ++i)
        queue.push_back(assignmentJSON(i == 0 ? std::string(assignmentID) : numberedUUID("1a2b3c4d-0000-4000-8000", 100 + i)));
    answerQueue(queue);
    for (const json &assignment : queue)
        service.answer("GET", PrivilegeCustodyProfessionalContract::entryPath(assignment["id"].get<std::string>()),
                       ok(json::array({ entryJSON() })));
    struct Case
    {
        const char *name;
        int row;
    };
    // Opening the card again on each pass replaces the window, so the second case starts with
    // nothing chosen and nothing scrolled.
    for (const Case &c : { Case { "the first row", 0 }, Case { "a row far down the queue", 30 } }) {
        SCOPED_TRACE(c.name);
        auto *view = openCard(session.get());
        // Another panel of the page under this one, with a control of its own.
        auto *page = scrollAreaOf(view)->widget();
        auto *other = new QWidget(page);
        // Taller than the window, so the page can scroll well past the card and the form could end
        // up out of view.
        other->setFixedHeight(900);
        auto *otherButton = new QPushButton(QStringLiteral("同步"), other);
        // Index 1 is right after the card and before the stretch that ends the column.
        static_cast<QVBoxLayout *>(page->layout())->insertWidget(1, other);
        // Keyboard focus is given only to widgets of the active window, so the test has to wait
        // for activation before it sets any.
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get(), varnel::test::windowWaitMs));
        // Qt sets this attribute when the focus is moved with keys. Setting it by hand puts the
        // window in the state in which the buttons draw their rings.
        window->setAttribute(Qt::WA_KeyboardFocusChange);
        ASSERT_TRUE(waitUntil([&] { return !view->rows().empty(); }));

        // The row at the top of the queue's own view, the queue at the bottom of the page's view.
        auto *queueView = child<QScrollArea>(view, "privilegeCustodyQueueScroll");
        auto *scroll = scrollAreaOf(view);
        // Holds when the wanted row exists and the page has something to scroll. The null check is
        // needed because the list can be long enough while the row itself is still to be built.
        ASSERT_TRUE(waitUntil([&] {
            // A row not built yet is null: scroll on until the one pressed is built.
            const bool built = int(view->rows().size()) > c.row && view->rows().at(std::size_t(c.row));
            if (!built)
                queueView->verticalScrollBar()->setValue(queueView->verticalScrollBar()->maximum());
            return built && scroll->verticalScrollBar()->maximum() > 0;
        }));
        QPushButton *choose = view->rows().at(std::size_t(c.row))->selectButton();
        queueView->verticalScrollBar()->setValue(view->rows().at(std::size_t(c.row))->y());
        // Puts the queue's lower edge 8 pixels above the viewport's. With that edge at 900 on the
        // page and a viewport 680 high, the bar goes to 900 - 680 + 8 = 228 and the edge shows at
        // 672. The form opening below it is then out of sight unless the page scrolls.
        scroll->verticalScrollBar()->setValue(queueView->mapTo(page, QPoint()).y() + queueView->height()
                                              - scroll->viewport()->height() + 8);
        // Checks the starting position: if the button were already out of view here, the later
        // check would say nothing about the choice.
        ASSERT_TRUE(waitUntil([&] { return tabwalk::inView(choose); }));
        choose->setFocus(Qt::TabFocusReason);
        QTest::keyClick(choose, Qt::Key_Space);
        // Waits for the selection as well as for loading to end, because right after the key press
        // the card may not have begun to load.
        ASSERT_TRUE(waitUntil([&] { return !view->isLoading() && view->selectedAssignmentID(); }));

        auto *form = child<QWidget>(view, "privilegeCustodyForm");
        // The button draws its own ring while the window is worked with keys.
        QWidget *focus = nullptr;
        // The focus is kept in a variable outside the wait so that a failure can name the widget
        // that had it last.
        EXPECT_TRUE(waitUntil([&] {
            focus = QApplication::focusWidget();
            return focus == choose && tabwalk::inView(choose) && window->testAttribute(Qt::WA_KeyboardFocusChange);
        })) << tabwalk::describe(focus) << (focus && tabwalk::inView(focus) ? " in view" : " out of view");
        // What the choice opened shows under the button.
        const int formTop = form->mapTo(scroll->viewport(), QPoint()).y();
        // At least the top 60 pixels of the form must fit. In a viewport 680 high, its top may
        // therefore lie anywhere from 0 to 620.
        EXPECT_TRUE(formTop >= 0 && formTop + 60 <= scroll->viewport()->height()) << "the form's top at " << formTop;
        // The button of the panel below must not have taken the keyboard while the page was
        // scrolling.
        EXPECT_NE(QApplication::focusWidget(), otherButton);
        EXPECT_TRUE(grabScreen(window.get(), QStringLiteral("privilege-custody-chosen-form-in-view-") + QString::number(c.row)));
    }
}

// While the keyboard is on a row's 选择, it shows the ring every button shows, in either appearance: in the light,
// around it, at least two pixels thick, each standing 3:1 against the button at rest.
TEST_F(PrivilegeCustodyViewTest, ChooseShowsTheRingEveryButtonShows)
{
    answerQueue(json::array({ assignmentJSON() }));
    auto *view = openCard(session.get());
    ASSERT_EQ(view->rows().size(), 1u);
    QPushButton *choose = view->rows().front()->selectButton();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get(), varnel::test::windowWaitMs));
    window->setAttribute(Qt::WA_KeyboardFocusChange);
    // Both appearances must show the ring widget, but its thickness is measured in the light one
    // alone.
    for (const auto appearance : { MacTheme::Appearance::light, MacTheme::Appearance::dark }) {
        MacTheme::setAppearance(appearance);
        // The second pass starts with the focus still on the button, so it is taken away before
        // the resting picture is made.
        choose->clearFocus();
        QCoreApplication::processEvents();
        // At rest means with no ring left from the last pass, which a loaded machine may take a while to take away.
        ASSERT_TRUE(waitUntil([&] {
            const auto *left = choose->findChild<QWidget *>(QStringLiteral("focusRing"), Qt::FindDirectChildrenOnly);
            return !left || !left->isVisible();
        }));
        // Lets pending layout and paint events run out, since any later change in the picture
        // would be counted as part of the ring.
        for (int pass = 0; pass < 8; ++pass)
            QCoreApplication::processEvents();
        // The button's own picture: wherever a late layout puts it, with the ring it holds inside its edges.
        const QRect area(QPoint(0, 0), choose->size());
        // Must be taken before the focus is set, because the thickness is worked out from the
        // difference between this picture and the focused one.
        const QImage resting = choose->grab().toImage();
        choose->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(waitUntil([&] { return choose->hasFocus(); }));
        QCoreApplication::processEvents();
        const auto *ring = choose->findChild<QWidget *>(QStringLiteral("focusRing"), Qt::FindDirectChildrenOnly);
        EXPECT_TRUE(ring && ring->isVisible()) << "the shared ring";
        if (appearance == MacTheme::Appearance::light) {
            // The ring may come in with the next passes of the event loop on a loaded machine.
            int thickness = 0;
            // Grabs a new picture on each try and keeps the last thickness for the failure
            // message.
            EXPECT_TRUE(waitUntil([&] {
                thickness = focusThickness(resting, choose->grab().toImage(), area);
                return thickness >= 2;
            })) << "a ring two pixels thick, not " << thickness;
        }
    }
    // The appearance is shared by the whole process, so it is put back for the tests that run
    // after this one.
    MacTheme::setAppearance(MacTheme::Appearance::light);
}

TEST_F(PrivilegeCustodyViewTest, AnEmptyEntryListShowsItsTextAndNoForm)
{
    auto *view = openForm(json::array());
    // The assignment stays chosen even though it has no entries; a text stands where the form
    // would be.
    EXPECT_EQ(view->selectedAssignmentID(), std::optional<std::string>(assignmentID));
    EXPECT_TRUE(child<QLabel>(view, "privilegeCustodyNoEntries")->isVisible());
    EXPECT_FALSE(child<QWidget>(view, "privilegeCustodyForm")->isVisible());
}

TEST_F(PrivilegeCustodyViewTest, TheFirstEntryIsPreselectedAndNoChoiceDisablesSubmit)
{
    auto *view = openForm();
    ASSERT_EQ(view->entries().size(), 2u);
    auto *picker = child<QComboBox>(view, "privilegeCustodyEntryPicker");
    auto *submit = child(view, "privilegeCustodySubmitButton");
    EXPECT_TRUE(child<QWidget>(view, "privilegeCustodyForm")->isVisible());
    // Two entries make three items: index 0 stands for no choice, and the entries follow at 1 and
    // 2. That is why the preselected first entry is at index 1.
    EXPECT_EQ(picker->count(), 3);
    EXPECT_EQ(picker->currentIndex(), 1);
    EXPECT_EQ(view->selectedEntryID(), std::optional<std::string>(entryID));
    EXPECT_TRUE(submit->isEnabled());
    EXPECT_EQ(child<QComboBox>(view, "privilegeCustodyOutcomePicker")->currentText(), QStringLiteral("需要补充信息"));
    EXPECT_EQ(child<QComboBox>(view, "privilegeCustodyTreatmentPicker")->currentText(), QStringLiteral("待进一步判断"));
    EXPECT_EQ(child<QLineEdit>(view, "privilegeCustodyCodeField")->echoMode(), QLineEdit::Password);
    // Qt sends this signal for a choice made by the user and not for setCurrentIndex, so the tests
    // send it themselves to act as the user.
    Q_EMIT picker->activated(0);
    EXPECT_FALSE(view->selectedEntryID());
    EXPECT_FALSE(submit->isEnabled());
    Q_EMIT picker->activated(2);
    EXPECT_EQ(view->selectedEntryID(), std::optional<std::string>(secondEntryID));
    EXPECT_TRUE(submit->isEnabled());
    EXPECT_TRUE(grabScreen(window.get(), QStringLiteral("privilege-custody-open-form")));
}

TEST_F(PrivilegeCustodyViewTest, AMalformedDigestSendsNothingAndEmptiesOnlyTheCode)
{
    auto *view = openForm();
    // Forgets the reads made while opening, so that the count of zero at the end is about the
    // submissions alone.
    service.resetRecords();
    // Three near misses of a valid digest: right length in upper case, 65 characters with a
    // trailing space, and 63 characters. The second shows that the text is not trimmed before it
    // is checked.
    for (const QString &reasoning : QStringList { digestA.toUpper(), digestA + QLatin1Char(' '), digestA.left(63) }) {
        fill(view, reasoning, digestB, QStringLiteral("123456"));
        child(view, "privilegeCustodySubmitButton")->click();
        EXPECT_EQ(view->errorMessage(), QStringLiteral("意见元数据无效，已失败关闭。"));
        // The code has to be typed again after a refusal, while both digests stay as they were for
        // correction.
        EXPECT_EQ(child<QLineEdit>(view, "privilegeCustodyCodeField")->text(), QString());
        EXPECT_EQ(child<QLineEdit>(view, "privilegeCustodyReasoningField")->text(), reasoning);
        EXPECT_EQ(child<QLineEdit>(view, "privilegeCustodyEvidenceField")->text(), digestB);
        EXPECT_FALSE(view->isSubmitting());
    }
    EXPECT_EQ(service.requestCount(), 0u);
}

TEST_F(PrivilegeCustodyViewTest, AnEmptyCodeStillSendsTheFirstWrite)
{
    auto *view = openForm();
    // A standing answer, so any write to this path is met with the step-up demand.
    service.answer("POST", opinionPath, stepUpDemand());
    service.resetRecords();
    fill(view, digestA, digestB, QString());
    child(view, "privilegeCustodySubmitButton")->click();
    // Checked straight after the click, before the event loop runs again, so the locked state has
    // to be set by the click itself and not by an answer from the service.
    EXPECT_EQ(child(view, "privilegeCustodySubmitButton")->text(), QStringLiteral("提交中…"));
    EXPECT_FALSE(child(view, "privilegeCustodySubmitButton")->isEnabled());
    EXPECT_FALSE(view->rows().front()->selectButton()->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return !view->isSubmitting(); }));
    EXPECT_EQ(view->errorMessage(), QStringLiteral("动态验证码格式无效。"));
    // The queue and the entries are read again before the write. No verification follows, because
    // the empty code is refused on the client once the demand has arrived.
    EXPECT_EQ(steps(), (std::vector<std::string> { "GET " + queuePath, "GET " + entriesPath, "POST " + opinionPath }));
    EXPECT_EQ(child(view, "privilegeCustodySubmitButton")->text(), QStringLiteral("通过 step-up 登记专业意见"));
    EXPECT_EQ(view->selectedEntryID(), std::optional<std::string>(entryID));
}

// Return typed in the code field submits, as in every other code field; typed elsewhere, or while the button may
// not be pressed, it sends nothing.
TEST_F(PrivilegeCustodyViewTest, ReturnInTheCodeFieldSubmits)
{
    auto *view = openForm();
    // Each write gets the demand, including one made with a grant, so this submission is not
    // expected to succeed. The test looks just at whether Return starts it and which code is sent.
    service.answer("POST", opinionPath, stepUpDemand());
    fill(view, digestA, digestB, QStringLiteral("654321"));
    auto *code = child<QLineEdit>(view, "privilegeCustodyCodeField");
    auto *evidence = child<QLineEdit>(view, "privilegeCustodyEvidenceField");
    window->activateWindow();
    evidence->setFocus(Qt::TabFocusReason);
    service.resetRecords();
    QTest::keyClick(evidence, Qt::Key_Return);
    // Gives a submission that might have been put off to the event loop the chance to start before
    // its absence is checked.
    QCoreApplication::processEvents();
    EXPECT_FALSE(view->isSubmitting()) << "Return in a digest field submits nothing";
    // Index 0 takes the entry away and with it the right to submit, although all three fields are
    // filled.
    Q_EMIT child<QComboBox>(view, "privilegeCustodyEntryPicker")->activated(0);
    code->setFocus(Qt::TabFocusReason);
    QTest::keyClick(code, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_FALSE(view->isSubmitting()) << "with no entry chosen the button may not be pressed";
    EXPECT_TRUE(service.requests("POST", opinionPath).empty());

    // Choosing the first entry again is the one thing that changes, so it must be what lets the
    // same key submit now.
    Q_EMIT child<QComboBox>(view, "privilegeCustodyEntryPicker")->activated(1);
    QTest::keyClick(code, Qt::Key_Return);
    EXPECT_TRUE(view->isSubmitting());
    ASSERT_TRUE(waitUntil([&] { return !view->isSubmitting(); }));
    ASSERT_FALSE(service.requests("POST", verifyPath).empty());
    EXPECT_EQ(json::parse(service.requests("POST", verifyPath).front().body)["code"], "654321");
}

TEST_F(PrivilegeCustodyViewTest, ASuccessReloadsAndReopensKeepingItsText)
{
    auto *view = openForm();
    Q_EMIT child<QComboBox>(view, "privilegeCustodyOutcomePicker")->activated(0);
    Q_EMIT child<QComboBox>(view, "privilegeCustodyEntryPicker")->activated(2);
    // The answers are used in order: the first write gets the demand and the second is recorded.
    // The path names the second entry, which also proves that the picker's choice reached the
    // request.
    service.answerSequence("POST", PrivilegeCustodyProfessionalContract::opinionPath(assignmentID, secondEntryID),
                           { stepUpDemand(), ok(opinionJSON(secondEntryID), 201) });
    service.resetRecords();
    fill(view, digestA, digestB, QStringLiteral("654321"));
    child(view, "privilegeCustodySubmitButton")->click();
    ASSERT_TRUE(waitUntil([&] { return !view->isSubmitting(); }));
    EXPECT_EQ(view->successMessage(), recorded);
    EXPECT_EQ(view->errorMessage(), std::nullopt);
    const std::string write = "POST " + PrivilegeCustodyProfessionalContract::opinionPath(assignmentID, secondEntryID);
    const std::string q = "GET " + queuePath, e = "GET " + entriesPath;
    // The queue and entries are read before each of the two writes, with the verification between
    // the first write and the second pair of reads. After the recorded write the queue is read for
    // the reload, then queue and entries once more as the assignment is reopened.
    EXPECT_EQ(steps(), (std::vector<std::string> { q, e, write, "POST " + verifyPath, q, e, write, q, q, e }));
    EXPECT_EQ(json::parse(service.requests("POST", verifyPath).front().body)["code"], "654321");
    for (const char *field : { "privilegeCustodyReasoningField", "privilegeCustodyEvidenceField", "privilegeCustodyCodeField" })
        EXPECT_EQ(child<QLineEdit>(view, field)->text(), QString()) << field;
    // Reopening preselects the first entry again, although the opinion was written for the second.
    EXPECT_EQ(view->selectedEntryID(), std::optional<std::string>(entryID));
    EXPECT_EQ(view->outcome(), PrivilegeCustodyProfessionalOutcome::claimSupported) << "the pickers keep the last choice";
    EXPECT_EQ(shownText(view, "privilegeCustodySuccess"), recorded);
    EXPECT_TRUE(grabScreen(window.get(), QStringLiteral("privilege-custody-recorded")));
}

TEST_F(PrivilegeCustodyViewTest, ASuccessWhoseReloadDropsOrFailsKeepsTheSuccessText)
{
    auto *view = openForm();
    service.answerSequence("POST", opinionPath, { stepUpDemand(), ok(opinionJSON(), 201) });
    const auto queue = ok(json::array({ assignmentJSON() }));
    // The first two reads are the ones made before each write. The third is the reload after the
    // success, and there the assignment is gone from the queue.
    service.answerSequence("GET", queuePath, { queue, queue, ok(json::array()) });
    fill(view, digestA, digestB, QStringLiteral("123456"));
    child(view, "privilegeCustodySubmitButton")->click();
    ASSERT_TRUE(waitUntil([&] { return !view->isSubmitting(); }));
    EXPECT_EQ(view->successMessage(), recorded);
    // With the assignment gone, the selection, its entries and the form go too, but the success
    // text must survive.
    EXPECT_FALSE(view->selectedAssignmentID());
    EXPECT_TRUE(view->entries().empty());
    EXPECT_FALSE(child<QWidget>(view, "privilegeCustodyForm")->isVisible());

    answerQueue(json::array({ assignmentJSON() }));
    // The empty reload left no row to click, so the assignment is handed to the card directly.
    view->select(PrivilegeCustodyProfessionalAssignment::fromJSON(assignmentJSON()));
    ASSERT_TRUE(waitUntil([&] { return !view->isLoading(); }));
    service.answerSequence("POST", opinionPath, { stepUpDemand(), ok(opinionJSON(), 201) });
    // Same order as before, but now the reload fails, with the opinion already recorded. Both
    // texts must show: the success of the write and the error of the read.
    service.answerSequence("GET", queuePath, { queue, queue, serviceError(503, "服务暂不可用。") });
    fill(view, digestA, digestB, QStringLiteral("123456"));
    child(view, "privilegeCustodySubmitButton")->click();
    ASSERT_TRUE(waitUntil([&] { return !view->isSubmitting(); }));
    EXPECT_EQ(view->successMessage(), recorded);
    EXPECT_EQ(view->errorMessage(), QStringLiteral("服务暂不可用。"));
    EXPECT_TRUE(view->assignments().empty());
    // A failed reload empties the list but does not mean that the assignment is gone, so the
    // choice and its form stay.
    EXPECT_EQ(view->selectedAssignmentID(), std::optional<std::string>(assignmentID));
    EXPECT_TRUE(child<QWidget>(view, "privilegeCustodyForm")->isVisible());
    // Asks for the label's own flag, so the answer does not depend on whether the widgets around
    // it are shown.
    EXPECT_FALSE(child<QLabel>(view, "privilegeCustodyEmptyQueue")->isHidden());
}

TEST_F(PrivilegeCustodyViewTest, A401OnlyShowsItsTextAndKeepsTheSession)
{
    auto *view = openForm();
    // The refusal comes on the write itself, before any step-up.
    service.answer("POST", opinionPath, serviceError(401, "原生专业会话已过期。"));
    fill(view, digestA, digestB, QStringLiteral("123456"));
    child(view, "privilegeCustodySubmitButton")->click();
    ASSERT_TRUE(waitUntil([&] { return !view->isSubmitting(); }));
    EXPECT_EQ(view->errorMessage(), QStringLiteral("原生专业会话已过期。"));
    // The card reports the 401 and leaves the store alone; ending the session is not its decision.
    EXPECT_TRUE(session->professionalSession().has_value());
    EXPECT_TRUE(session->isAuthenticated());
    EXPECT_EQ(view->selectedAssignmentID(), std::optional<std::string>(assignmentID));
    EXPECT_EQ(child<QLineEdit>(view, "privilegeCustodyReasoningField")->text(), digestA);
}

TEST_F(PrivilegeCustodyViewTest, TheCodeSentIsTheFieldsTextWhenTheChallengeArrives)
{
    auto *view = openForm();
    ScriptedAnswer slowDemand = stepUpDemand();
    // The delay leaves time to change the field while the first write is still waiting for its
    // answer.
    slowDemand.delay = std::chrono::milliseconds(400);
    service.answerSequence("POST", opinionPath, { slowDemand, ok(opinionJSON(), 201) });
    fill(view, digestA, digestB, QStringLiteral("111111"));
    child(view, "privilegeCustodySubmitButton")->click();
    // The write has reached the service but the demand has not come back, which is the moment the
    // next line needs.
    ASSERT_TRUE(waitUntil([&] { return service.requests("POST", opinionPath).size() == 1; }));
    child<QLineEdit>(view, "privilegeCustodyCodeField")->setText(QStringLiteral("222222"));
    ASSERT_TRUE(waitUntil([&] { return !view->isSubmitting(); }));
    ASSERT_EQ(service.requests("POST", verifyPath).size(), 1u);
    // The code is read when the demand arrives, not when the button is pressed, so the later text
    // is the one sent.
    EXPECT_EQ(json::parse(service.requests("POST", verifyPath).front().body)["code"], "222222");
    EXPECT_EQ(view->successMessage(), recorded);
}

TEST_F(PrivilegeCustodyViewTest, ACardGoneBeforeTheChallengeLetsTheWriteFinishWithItsCode)
{
    auto *view = openForm();
    ScriptedAnswer slowDemand = stepUpDemand();
    // Long enough for the window to be closed before the demand comes back.
    slowDemand.delay = std::chrono::milliseconds(300);
    service.answerSequence("POST", opinionPath, { slowDemand, ok(opinionJSON(), 201) });
    fill(view, digestA, digestB, QStringLiteral("123456"));
    child(view, "privilegeCustodySubmitButton")->click();
    ASSERT_TRUE(waitUntil([&] { return service.requests("POST", opinionPath).size() == 1; }));
    // Destroys the card in the middle of its submission. The view pointer is dangling from here
    // on, so the rest of the test asks only the service.
    window.reset();
    ASSERT_TRUE(waitUntil([&] { return service.requests("POST", opinionPath).size() == 2; }));
    // The second write has been received, but its answer may still be on the way. Waiting here
    // keeps the work from outliving the client and service of this test.
    ASSERT_TRUE(waitForBackgroundWork());
    ASSERT_EQ(service.requests("POST", verifyPath).size(), 1u);
    // With the field gone, the code sent is the one it held before the card was destroyed.
    EXPECT_EQ(json::parse(service.requests("POST", verifyPath).front().body)["code"], "123456");
    EXPECT_TRUE(service.requests("POST", opinionPath).back().hasHeader("X-Step-Up-Grant"));
}

TEST_F(PrivilegeCustodyViewTest, HostileServiceDataStaysPlainAndBounded)
{
    json queue = json::array();
    // Each third assignment, counting from 0, is pending, which makes 67 of the 200. The others
    // are cleared.
    for (int i = 0; i < 200; ++i)
        queue.push_back(assignmentJSON(i == 0 ? std::string(assignmentID) : numberedUUID("1a2b3c4d-0000-4000-8000", 9000 + i),
                                       i % 3 ? "active" : "pending_conflict", i % 3 ? "cleared" : "pending"));
    // Row 0 falls among the pending ones, so it is opened by hand; the test needs to choose it.
    queue[0]["status"] = "active";
    queue[0]["conflict_status"] = "cleared";
    // One entry carries HTML tags and a run of 440 letters without a break, the other mixes
    // right-to-left and left-to-right scripts.
    json entries = json::array({ entryJSON(entryID, "<b>粗体</b><a href='https://x.example'>链接</a> " + std::string(440, 'W')),
                                 entryJSON(secondEntryID, "עברית مرحبا RTL 文本在右到左环境中") });
    answerQueue(queue);
    service.answer("GET", entriesPath, ok(entries));
    auto *view = openCard(session.get());
    EXPECT_EQ(view->assignments().size(), 200u);
    view->rows().front()->selectButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !view->isLoading(); }));
    ASSERT_EQ(view->entries().size(), 2u);
    auto *picker = child<QComboBox>(view, "privilegeCustodyEntryPicker");
    EXPECT_LE(picker->width(), 420);
    // A QLabel left on its default format would render text that looks like HTML, so each one has
    // to be set to plain text explicitly.
    for (QLabel *label : view->findChildren<QLabel *>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();

    service.answer("POST", opinionPath, serviceError(409, std::string(10000, 'E') + "\u202E"));
    fill(view, digestA, digestB, QStringLiteral("123456"));
    child(view, "privilegeCustodySubmitButton")->click();
    ASSERT_TRUE(waitUntil([&] { return !view->isSubmitting(); }));
    ASSERT_TRUE(view->errorMessage().has_value());
    // Of the 10000 letters sent, 500 are shown, followed by one ellipsis.
    EXPECT_EQ(*view->errorMessage(), QString(500, QLatin1Char('E')) + QStringLiteral("…"));
    EXPECT_LE(child<QWidget>(view, "privilegeCustodyQueueScroll")->height(), 330) << "the queue scrolls inside the card";
    EXPECT_TRUE(grabScreen(window.get(), QStringLiteral("privilege-custody-hostile-queue")));
    // Looks at direct children only, so it finds the page's scroll area and not the queue's, which
    // is nested deeper.
    auto *page = window->findChild<QScrollArea *>(QString(), Qt::FindDirectChildrenOnly);
    page->ensureWidgetVisible(child<QWidget>(view, "privilegeCustodyError"));
    EXPECT_TRUE(grabScreen(window.get(), QStringLiteral("privilege-custody-hostile-form")));
}

TEST_F(PrivilegeCustodyViewTest, AssignmentsAreChosenFromTheKeyboard)
{
    std::vector<std::string> ids;
    json queue = json::array();
    for (int i = 0; i < 3; ++i) {
        ids.push_back(numberedUUID("1a2b3c4d-0000-4000-8000", 100 + i));
        queue.push_back(assignmentJSON(ids.back()));
        // Each assignment needs its own entries answer, since walking the list with keys chooses
        // them one after another.
        service.answer("GET", PrivilegeCustodyProfessionalContract::entryPath(ids.back()), ok(json::array({ entryJSON() })));
    }
    answerQueue(queue);
    auto *view = openCard(session.get());
    ASSERT_EQ(view->rows().size(), 3u);
    // The function tells the shared keyboard check which row is chosen now: its index, or -1 when
    // there is none. An empty selection compares unequal to each id, so it ends at -1.
    RowList list { "privilege custody queue", {}, [view, ids] {
                      for (std::size_t i = 0; i < ids.size(); ++i) {
                          if (view->selectedAssignmentID() == ids[i])
                              return int(i);
                      }
                      return -1;
                  } };
    for (PrivilegeCustodyAssignmentRow *row : view->rows())
        list.rows.push_back(row->selectButton());
    // A choice starts reads, and the next key must wait until they are over.
    list.afterChoice = [view] { ASSERT_TRUE(waitUntil([&] { return !view->isLoading(); })); };
    expectChosenFromKeyboard(list);
    // The walk ends on the last row, and the reload after its choice must not have taken the focus
    // away.
    EXPECT_TRUE(view->rows()[2]->selectButton()->hasFocus());
    grabScreen(window.get(), QStringLiteral("privilege-custody-row-keyboard-focus"));
}

} // namespace

namespace {

// No call is running and no view of `window` has moved or grown for a few passes.
bool settled(QWidget *window)
{
    const auto places = [window] {
        std::vector<int> values;
        for (const QScrollArea *area : window->findChildren<QScrollArea *>())
            values.push_back(area->verticalScrollBar()->maximum() * 2 + area->verticalScrollBar()->value());
        return values;
    };
    int quiet = 0;
    return waitUntil([&] {
        const auto before = places();
        // A running call sets the count back to zero, as a moved view does below, so the five
        // quiet passes must come in a row.
        if (!backgroundCallsSettled())
            return (quiet = 0), false;
        quiet = places() == before ? quiet + 1 : 0;
        return quiet >= 5;
    });
}

// A 选择 refused, chosen from the keyboard, in a queue longer than its own view, the queue at the bottom of the page's
// view: each Page Down takes the queue and the page on down, never the page up to what is above the card.
TEST_F(PrivilegeCustodyViewTest, PageDownFromARefusedChoiceScrollsDown)
{
    json queue = json::array();
    for (int i = 0; i < 30; ++i)
        queue.push_back(assignmentJSON(numberedUUID("1a2b3c4d-0000-4000-8000", 100 + i)));
    answerQueue(queue);
    // The queue has its own answer, so this fallback is what meets the request for the chosen
    // assignment's entries.
    service.setFallback(ScriptedAnswer::json(404, R"({"detail":"分派不存在。"})"));
    auto *view = openCard(session.get());
    auto *page = scrollAreaOf(view)->widget();
    // Panels above this one, with controls of their own.
    auto *above = new QWidget(page);
    // Gives the page 900 pixels of content above the card, so a jump upwards would show clearly in
    // the bar's value.
    above->setFixedHeight(900);
    new QPushButton(QStringLiteral("同步"), above);
    // Index 0 puts the panel before the card, unlike the test above, where the extra panel comes
    // after it.
    static_cast<QVBoxLayout *>(page->layout())->insertWidget(0, above);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get(), varnel::test::windowWaitMs));
    window->setAttribute(Qt::WA_KeyboardFocusChange);
    ASSERT_TRUE(waitUntil([&] { return view->rows().size() > 2 && view->rows().at(2); }));

    auto *queueView = child<QScrollArea>(view, "privilegeCustodyQueueScroll");
    auto *scroll = scrollAreaOf(view);
    QScrollBar *pageBar = scroll->verticalScrollBar();
    ASSERT_TRUE(waitUntil([&] { return pageBar->maximum() > 0; }));
    // Leaves the queue's lower edge 8 pixels above the bottom of the viewport, with room to scroll
    // in both directions of interest: the queue inside its view and the page around it.
    pageBar->setValue(queueView->mapTo(page, QPoint()).y() + queueView->height() - scroll->viewport()->height() + 8);
    QPushButton *choose = view->rows().at(2)->selectButton();
    ASSERT_TRUE(waitUntil([&] { return tabwalk::inView(choose); }));
    choose->setFocus(Qt::TabFocusReason);
    // Counted before the key press, so the wait below cannot pass on the idle state from before
    // the request.
    const std::size_t asked = service.requests().size();
    QTest::keyClick(choose, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return service.requests().size() > asked && !view->isLoading(); }));
    // After the refusal the focus has to be on the pressed button again, because Page Down goes to
    // whichever widget has it.
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == choose; }));
    // Any scrolling caused by the refusal must be over, or it would be mistaken for the effect of
    // the first Page Down.
    ASSERT_TRUE(settled(window.get()));

    QScrollBar *queueBar = queueView->verticalScrollBar();
    for (int press = 1; press <= 3; ++press) {
        SCOPED_TRACE(press);
        // Both positions are taken afresh for each press, so each one is judged by its own
        // movement.
        const int pageAt = pageBar->value();
        const int queueAt = queueBar->value();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown);
        ASSERT_TRUE(settled(window.get()));
        EXPECT_GE(pageBar->value(), pageAt) << "the page went up";
        // The page may stand still while the queue scrolls, or the other way round, but one of
        // them has to move down with each press.
        EXPECT_TRUE(pageBar->value() > pageAt || queueBar->value() > queueAt) << "nothing went down";
    }
}

} // namespace
