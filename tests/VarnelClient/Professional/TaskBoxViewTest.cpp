/*
 * Drives the task box by mouse and keyboard against scripted answers, and checks what it lists,
 * which sheet an assignment opens and where the keyboard ends up. A test scripts the list, opens
 * the box through the fixture, and waits for rows apart from the load, since they are built
 * afterwards. Sheets that a test opens are rejected and awaited until the view lets go of them, so
 * that the next round starts on an unblocked window.
 */
#include "Professional/BaseF14DueDiligenceView.h"
#include "Professional/ProfessionalActionSheet.h"
#include "Theme/StatusPill.h"
#include "Theme/ThemeWidgets.h"

#include "TaskBoxTestSupport.h"
#include "VarnelClient/Behaviour/RowKeyboard.h"
#include "VarnelClient/Behaviour/WindowSystemEvents.h"
#include "support/TestSignals.h"

using namespace varnel;
using namespace varnel::test;

namespace {

// Takes the item by value, so the caller's fixture keeps its own id.
json withID(json item, const std::string &id)
{
    item["id"] = id;
    return item;
}

std::string numberedID(int i)
{
    // 36 characters and the terminating null: the prefix is 24 long and the number is padded to
    // 12, so 3 ends in 000000000003.
    char id[37];
    std::snprintf(id, sizeof id, "0b7a3c1e-5d2f-4a6b-8c9d-%012d", i);
    return id;
}

class TaskBoxViewTest : public TaskBoxFirm
{
};

TEST_F(TaskBoxViewTest, WithoutANativeSessionItIsLockedAndSendsNothing)
{
    // The fixture's own session is signed in, so the locked state needs a second store that never
    // was.
    auto signedOut = std::make_unique<SessionStore>(auth, auth, nullptr);
    // Scripted although no request is expected: a zero count then comes from the view holding
    // back, not from an answer that was not there.
    answerList(json::array({ assignmentJSON() }));
    ProfessionalAssignmentsView *view = openTaskBox(signedOut.get());
    EXPECT_EQ(child<StatusPill>(view, "nativeSessionPill")->text(), QStringLiteral("原生专业会话未建立"));
    EXPECT_FALSE(child(view, "refreshAssignmentsButton")->isEnabled());
    EXPECT_TRUE(child<QWidget>(view, "assignmentsLocked")->isVisible());
    EXPECT_TRUE(labelTexts(view).contains(QStringLiteral("专业写入保持关闭")));
    // The refresh button is disabled, so load is called directly to show that the refusal does not
    // rest on the button.
    view->load(false);
    EXPECT_EQ(service.requestCount(), 0u);
    grabScreen(window.get(), QStringLiteral("taskbox-locked"));
    // The view points at signedOut, a local that dies when the body ends, before TearDown would
    // drop the window.
    window.reset();
}

TEST_F(TaskBoxViewTest, ALoneRowIsAsTallAsItsTextsFromTheFirstLoad)
{
    answerList(json::array({ assignmentJSON() }));
    ProfessionalAssignmentsView *view = openTaskBox();
    ASSERT_TRUE(waitUntil([&] { return view->rows().size() == 1; }));
    // A height read while an animation still runs could be a passing one.
    waitForAnimations();
    const ProfessionalAssignmentRow *row = view->rows().front();
    // A row whose texts wrap gets its height from its width, any other from its size hint; one
    // pixel is left for rounding.
    EXPECT_NEAR(row->height(), row->hasHeightForWidth() ? row->heightForWidth(row->width()) : row->sizeHint().height(), 1);
    grabScreen(window.get(), QStringLiteral("taskbox-one-row"));
}

TEST_F(TaskBoxViewTest, ListsWhatTheServiceIssuedWithTheirLabels)
{
    // The four rows differ in what decides their texts: an opinion to record, a check still
    // pending, no action at all, and an opinion to withdraw. The first keeps the fixture's own id,
    // which the identifier line below relies on.
    json pending = withID(assignmentJSON("conflict_check", "screening"), numberedID(2));
    pending["conflict_status"] = "pending";
    answerList(json::array({ assignmentJSON("record_opinion", "investment_transaction"), pending,
                             withID(assignmentJSON("", "ip_asset"), numberedID(3)),
                             withID(assignmentJSON("withdraw_opinion", "cross_border_dispute_case"), numberedID(4)) }));
    ProfessionalAssignmentsView *view = openTaskBox();
    const auto requests = service.requests("GET", listPath);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].query, "status=active&limit=200&offset=0");
    // The account is signed in at this point, yet the list request must carry no such header.
    EXPECT_FALSE(requests[0].hasHeader("Authorization"));
    EXPECT_EQ(child<StatusPill>(view, "nativeSessionPill")->text(), QStringLiteral("JTI · MFA · 设备已绑定"));
    ASSERT_TRUE(waitUntil([&] { return view->rows().size() == 4; }));
    const auto &rows = view->rows();
    EXPECT_EQ(rows[0]->actionButton()->text(), QStringLiteral("记录专业意见"));
    EXPECT_EQ(child<QLabel>(rows[0], "assignmentTitle")->text(), QStringLiteral("F14 跨境投资专业意见"));
    // Of each identifier only the last eight characters are shown, after an ellipsis.
    EXPECT_EQ(child<QLabel>(rows[0], "assignmentIdentifiers")->text(), QStringLiteral("资源 …4b5c6d7e · 分派 …3a4b5c6d"));
    EXPECT_EQ(child<QLabel>(rows[0], "assignmentVersions")->text(), QStringLiteral("分派 v4 · 资源 v7 · 冲突已清"));
    EXPECT_EQ(child<QLabel>(rows[1], "assignmentVersions")->text(), QStringLiteral("分派 v4 · 资源 v7 · 待异人冲突检查"));
    // An assignment with an empty action is still listed, but its button says so and cannot be
    // pressed.
    EXPECT_EQ(rows[2]->actionButton()->text(), QStringLiteral("不可操作"));
    EXPECT_FALSE(rows[2]->actionButton()->isEnabled());
    EXPECT_EQ(rows[3]->actionButton()->text(), QStringLiteral("撤回专业意见"));
    grabScreen(window.get(), QStringLiteral("taskbox-list"));
}

TEST_F(TaskBoxViewTest, TwoHundredRowsAndTheServicesErrors)
{
    // 200 is exactly the limit the list request asks for. Even numbers have no action and odd ones
    // record an opinion, so both kinds of button occur.
    json many = json::array();
    for (int i = 0; i < 200; ++i)
        many.push_back(withID(assignmentJSON(i % 2 ? "record_opinion" : "", "data_transfer"), numberedID(i)));
    answerList(many);
    ProfessionalAssignmentsView *view = openTaskBox();
    // rowCount covers the whole list, while rows() holds just the rows built so far.
    EXPECT_EQ(view->rowCount(), 200);
    // Rows are built as they come near the view, not all at once.
    ASSERT_TRUE(waitUntil([&] { return view->rows().size() >= 4; }));
    EXPECT_LT(view->rows().size(), 200u);

    // 403 and 500 empty the list and show the service's text; the refresh stays available.
    for (int status : { 403, 500 }) {
        service.answer("GET", listPath, professionalError(status, "<b>拒绝</b> " + std::string(3000, 'x')));
        QTest::mouseClick(child(view, "refreshAssignmentsButton"), Qt::LeftButton);
        // The click has to start the load before it returns, or this wait would end at once on the
        // earlier state.
        ASSERT_TRUE(waitUntil([&] { return !view->isLoading(); }));
        EXPECT_TRUE(view->assignments().empty());
        ASSERT_TRUE(view->errorMessage());
        // The tags stay in the message as plain characters; they are not stripped from it.
        EXPECT_TRUE(view->errorMessage()->startsWith(QStringLiteral("<b>拒绝</b>")));
        // The text sent is 3,010 characters long, 10 before the run of x's and then 3,000; what
        // the view holds is cut to 501.
        EXPECT_EQ(view->errorMessage()->size(), 501);
        EXPECT_TRUE(child(view, "refreshAssignmentsButton")->isEnabled());
    }
    grabScreen(window.get(), QStringLiteral("taskbox-hostile-error"));

    // 401 clears the workspace and signs out; no error line.
    service.answer("GET", listPath, professionalError(401));
    QTest::mouseClick(child(view, "refreshAssignmentsButton"), Qt::LeftButton);
    // Waits on the session, not on the load, because signing out is the effect looked for.
    ASSERT_TRUE(waitUntil([&] { return !session->isAuthenticated(); }));
    EXPECT_EQ(session->errorMessage(), std::optional<std::string>("原生专业会话已失效，请重新登录。"));
    EXPECT_FALSE(view->errorMessage());
    // The session and the workspace each carry their own wording, and the view itself carries
    // none.
    EXPECT_EQ(workspace->refreshErrorMessage(), std::optional<std::string>("登录已过期，请重新登录。"));
}

TEST_F(TaskBoxViewTest, RoutesF14OpinionAssignmentsToTheReviewAndEveryOtherToTheActionSheet)
{
    // The label only names the case in a failure message.
    struct Row
    {
        const char *label;
        json assignment;
        bool f14;
    };
    // The review needs both the investment resource and the opinion action; each of the other two
    // cases changes just one of them.
    const std::vector<Row> rows = {
        { "investment + record_opinion", assignmentJSON("record_opinion", "investment_transaction"), true },
        { "investment + conflict_check", assignmentJSON("conflict_check", "investment_transaction"), false },
        { "contract + record_opinion", assignmentJSON("record_opinion", "contract"), false },
    };
    for (const Row &row : rows) {
        answerList(json::array({ row.assignment }));
        // The assignment keeps the fixture's id here, so readPath and cellsPath match what a sheet
        // asks for.
        service.answer("GET", readPath, ScriptedAnswer::json(200, row.assignment.dump()));
        service.answer("GET", cellsPath, ScriptedAnswer::json(200, json::array().dump()));
        ProfessionalAssignmentsView *view = openTaskBox();
        ASSERT_TRUE(waitUntil([&] { return view->rows().size() == 1; }));
        view->rows().front()->actionButton()->click();
        // Checked without waiting: the sheet has to be there as soon as the click returns.
        ASSERT_NE(view->sheet(), nullptr) << row.label;
        // Together with the next check, exactly one of the two sheet types may be open.
        EXPECT_EQ(qobject_cast<BaseF14DueDiligenceView *>(view->sheet()) != nullptr, row.f14) << row.label;
        EXPECT_EQ(qobject_cast<ProfessionalActionSheet *>(view->sheet()) != nullptr, !row.f14) << row.label;
        view->sheet()->reject();
        ASSERT_TRUE(waitUntil([&] { return view->sheet() == nullptr; }));
        window.reset();
        // Lets what is still queued for the old window run before the next case opens its own.
        QCoreApplication::processEvents();
    }
}

TEST_F(TaskBoxViewTest, AssignmentsAreChosenFromTheKeyboard)
{
    json assignments = json::array();
    for (int i = 0; i < 3; ++i)
        assignments.push_back(withID(assignmentJSON("conflict_check", "contract"), numberedID(i)));
    answerList(assignments);
    ProfessionalAssignmentsView *view = openTaskBox();
    ASSERT_TRUE(waitUntil([&] { return view->rows().size() == 3; }));
    // The list starts without rows, which are filled in below; its function tells which row is
    // chosen, or -1 when none is.
    RowList list { "task box", {}, [view] {
                      for (int i = 0; i < 3; ++i) {
                          // Matched by id and not by widget, so the answer is the assignment the
                          // view selected, whichever button was pressed.
                          if (view->selectedAssignment() && view->selectedAssignment()->id == numberedID(i))
                              return i;
                      }
                      return -1;
                  } };
    for (ProfessionalAssignmentRow *row : view->rows())
        list.rows.push_back(row->actionButton());
    // Runs after a choice and closes the sheet, which would otherwise block the task box for the
    // next key.
    list.afterChoice = [view] {
        ASSERT_NE(view->sheet(), nullptr);
        view->sheet()->reject();
        ASSERT_TRUE(waitUntil([&] { return view->sheet() == nullptr; }));
    };
    expectChosenFromKeyboard(list);
}

// The keyboard on an assignment's button as the task box reloads (its sheet met a conflict): once the sheet is closed
// it is on that assignment's button when the assignment only moved, else on the list where a key opens nothing, Tab
// going on from where its row was; never on the button of the assignment now in its place.
TEST_F(TaskBoxViewTest, AReloadNeverHandsTheKeyboardToAnotherAssignmentsButton)
{
    // The assignments differ in id but share one opinion, so a single withdrawPath answers for
    // whichever is submitted.
    const auto withdrawal = [](int i) { return withID(assignmentJSON("withdraw_opinion"), numberedID(i)); };
    const std::string withdrawPath =
        std::string("/company/global-legal/professional/opinions/") + opinionID + "/withdraw";
    struct Case
    {
        const char *name;
        std::vector<int> reloaded;
        // The row whose button has the keyboard after, or -1 for the row now standing in the record's place.
        int row;
    };
    // Assignment 1, in the second row, is the one pressed. With 0, 2, 3 reloaded, assignment 2
    // stands in that row and must not get the keyboard on its button; with 1, 2, 3, assignment 1
    // is found again in row 0.
    const Case cases[] = {
        { "the assignment gone, the next one in its place", { 0, 2, 3 }, -1 },
        { "the assignment moved up a row", { 1, 2, 3 }, 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case counts list requests from zero, and the wait for two of them below depends on
        // it.
        service.resetRecords();
        answerList(json::array({ withdrawal(0), withdrawal(1), withdrawal(2), withdrawal(3) }));
        service.answer("GET", listPath + "/" + numberedID(1), ScriptedAnswer::json(200, withdrawal(1).dump()));
        service.answer("PATCH", withdrawPath, professionalError(409, "意见版本已变化。"));
        ProfessionalAssignmentsView *view = openTaskBox();
        ASSERT_TRUE(waitUntil([&] { return view->rows().size() == 4; }));
        window->activateWindow();
        // QApplication has a focus widget only while one of its windows is active, so nothing
        // about the keyboard can be checked before this.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get(), varnel::test::windowWaitMs));
        QPushButton *pressed = view->rows()[1]->actionButton();
        // Starts one row above and tabs down, so the button gets the keyboard as it would from a
        // user.
        view->rows()[0]->actionButton()->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(rowkeyboard::tabTo(pressed));
        QTest::keyClick(pressed, Qt::Key_Space);
        auto *sheet = qobject_cast<ProfessionalActionSheet *>(view->sheet());
        ASSERT_TRUE(sheet);

        json reloaded = json::array();
        for (int i : c.reloaded)
            reloaded.push_back(withdrawal(i));
        // Scripted only now, with the sheet already open: the first load needed the old list, and
        // the reload after the 409 needs this one.
        answerList(reloaded);
        child<QLineEdit>(sheet, "withdrawalReasonSHA256Field")->setText(QString::fromStdString(digest('e')));
        QTest::mouseClick(sheet->submitButton(), Qt::LeftButton);
        // All three are needed. Before the reload starts the view is not loading either, and the
        // second request is counted before its answer has been applied.
        ASSERT_TRUE(waitUntil(
            [&] { return sheet->errorMessage().has_value() && !view->isLoading() && count("GET", listPath) == 2; }));
        QTest::mouseClick(child(sheet, "closeActionSheetButton"), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return view->sheet() == nullptr; }));
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get(), varnel::test::windowWaitMs));
        // Lets the move of the focus after closing finish before it is read.
        QCoreApplication::processEvents();
        grabScreen(window.get(), QStringLiteral("taskbox-keyboard-after-reload-%1").arg(c.row));

        QWidget *focus = QApplication::focusWidget();
        ASSERT_TRUE(focus);
        if (c.row >= 0) {
            EXPECT_EQ(focus, view->rows()[std::size_t(c.row)]->actionButton());
            QTest::keyClick(focus, Qt::Key_Space);
            ASSERT_TRUE(view->selectedAssignment());
            // The right button alone does not prove it, so the id shows that it still opens the
            // same record.
            EXPECT_EQ(view->selectedAssignment()->id, numberedID(1)) << "Space opened another assignment's sheet";
            view->sheet()->reject();
        } else {
            // The row itself holds the keyboard, not its button, so Space has nothing to press.
            EXPECT_EQ(focus, view->rows()[1]) << focus->objectName().toStdString();
            QTest::keyClick(focus, Qt::Key_Space);
            QCoreApplication::processEvents();
            EXPECT_EQ(view->sheet(), nullptr) << "Space opened another assignment's sheet";
            if (view->sheet())
                view->sheet()->reject();
            // From the row the next stop is its own button, so assignment 2 is reached by a
            // deliberate Tab and not by the reload.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            EXPECT_EQ(QApplication::focusWidget(), view->rows()[1]->actionButton())
                << "Tab goes on from the row's place";
        }
        ASSERT_TRUE(waitUntil([&] { return view->sheet() == nullptr; }));
        window.reset();
        QCoreApplication::processEvents();
    }
}

} // namespace

// Return on an assignment opens its sheet, and the keys typed right after it reach the server while it still has
// the keyboard on the task box, a window the sheet now blocks: they reach the sheet in the order typed, as if it had
// been open already. Tab moves on from the first field, and what follows goes into the field the user aimed at. So
// too when they came a few milliseconds after the Return and were read from the server with it, before Qt delivered
// the Return: once the sheet is open Qt drops what it still holds for the task box.
TEST_F(TaskBoxViewTest, KeysTypedAsASheetOpensReachItInOrder)
{
    // Both orders of arrival have to end alike: all keys read before the Return is delivered, or
    // the rest sent once the sheet is open.
    for (const bool readWithTheReturn : { false, true }) {
        SCOPED_TRACE(readWithTheReturn ? "read with the Return" : "read once the sheet was open");
        answerList(json::array({ withID(assignmentJSON("conflict_check", "contract"), numberedID(0)) }));
        ProfessionalAssignmentsView *view = openTaskBox();
        ASSERT_TRUE(waitUntil([&] { return view->rows().size() == 1; }));
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get(), varnel::test::windowWaitMs));
        view->rows()[0]->actionButton()->setFocus(Qt::TabFocusReason);

        ServerClock clock;
        struct Typed
        {
            QEvent::Type type;
            Qt::Key key;
            ulong time;
        };
        // Braced lists are evaluated left to right, so the times rise in the order written. With
        // the loop below there are six events, the last 60 ms after the first.
        std::vector<Typed> typed { { QEvent::KeyPress, Qt::Key_Return, clock.advance() },
                                   // 12 ms later, with nothing of the opening handled yet: the server still sends
                                   // to the task box's window.
                                   { QEvent::KeyRelease, Qt::Key_Return, clock.advance(12) } };
        for (const Qt::Key key : { Qt::Key_Tab, Qt::Key_X }) {
            typed.push_back({ QEvent::KeyPress, key, clock.advance(12) });
            typed.push_back({ QEvent::KeyRelease, key, clock.advance(12) });
        }
        // Sets the keyboard's held state before sending, so that it agrees with the event. The
        // result is true when the event was taken on the way and must not be delivered to Qt as
        // well.
        const auto send = [](const Typed &key) {
            if (key.type == QEvent::KeyPress)
                ServerKeyboard::hold(key.key);
            else
                ServerKeyboard::letGo(key.key);
            return serverSends(key.type, key.key, key.time);
        };
        if (readWithTheReturn) {
            // Read together; Qt delivers the Return, which opens the sheet, and drops the rest.
            for (const Typed &key : typed)
                ASSERT_FALSE(send(key)) << "taken before any sheet was open";
            // Only the Return is delivered. The other five events are left out here as Qt would
            // drop them, so the sheet has to get them some other way.
            deliverKey(QEvent::KeyPress, Qt::Key_Return, typed.front().time);
        } else {
            if (!send(typed.front()))
                deliverKey(QEvent::KeyPress, Qt::Key_Return, typed.front().time);
        }
        auto *sheet = qobject_cast<ProfessionalActionSheet *>(view->sheet());
        ASSERT_TRUE(sheet);
        // The case only means something while the keyboard is still elsewhere; a sheet that had it
        // at once would get the keys anyway.
        ASSERT_NE(QGuiApplication::focusWindow(), sheet->windowHandle()) << "the sheet had the keyboard at once";
        if (!readWithTheReturn) {
            // Begins after the Return press, which has already been sent, and delivers only what
            // was not taken.
            for (auto key = typed.begin() + 1; key != typed.end(); ++key)
                if (!send(*key))
                    deliverKey(key->type, key->key, key->time);
        }
        auto *first = child<QLineEdit>(sheet, "conflictReferenceField");
        auto *second = child<QLineEdit>(sheet, "sourceIDField");
        EXPECT_TRUE(waitUntil([&] { return !second->text().isEmpty(); })) << "the keys were lost";
        // A few more passes give a key that arrives twice the time to show up as a second x.
        for (int pass = 0; pass < 5; ++pass)
            QCoreApplication::processEvents();
        EXPECT_EQ(second->text(), QStringLiteral("x"));
        // An x in this field would mean that it arrived ahead of the Tab, or without it.
        EXPECT_EQ(first->text(), QString()) << "the Tab was lost";
        EXPECT_EQ(QApplication::focusWidget(), second);
        sheet->reject();
        ASSERT_TRUE(waitUntil([&] { return view->sheet() == nullptr; }));
    }
}
