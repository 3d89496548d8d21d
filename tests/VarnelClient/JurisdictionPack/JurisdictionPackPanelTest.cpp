/*
 * Checks the F21 panel together with the sheet it opens, from the first list read to the reload
 * after a write. A press on a row's button selects its assignment in the model and opens the
 * sheet; the outcome of the write goes back to the model, which clears or reloads the list, and
 * the sheet closes. Service answers are scripted before the step that asks for them, because
 * opening the panel already reads the list. Later tests follow where the keyboard rests and what a
 * screen reader hears when rows vanish.
 */
#include "JurisdictionPackScreenSupport.h"
#include "VarnelClient/Behaviour/HeardPlaces.h"
#include "VarnelClient/Behaviour/PlaceChecks.h"
#include "VarnelClient/Behaviour/RowKeyboard.h"
#include "VarnelClient/Behaviour/TabWalk.h"
#include "VarnelClient/Behaviour/WindowSystemEvents.h"
#include "VarnelClient/Theme/WholeTextChecks.h"

#include "Behaviour/RowBehaviour.h"
#include "GlobalLegal/GlobalLegalSeats.h"
#include "Theme/StatusPill.h"
#include "Theme/ThemeWidgets.h"
#include "Transport/TransportError.h"
#include "support/TestSignals.h"

#include <QPushButton>

namespace varnel::test {
namespace {

// The shared ring shows over `focus`, the keyboard being worked with keys.
bool ringShown(const QWidget *focus)
{
    // Looks only at direct children, so a ring drawn over another widget does not count. No focus
    // gives an empty list and so false.
    for (const QObject *child : focus ? focus->children() : QObjectList())
        if (const auto *ring = qobject_cast<const QWidget *>(child);
            ring && ring->objectName() == QLatin1String("focusRing") && ring->isVisible())
            return true;
    return false;
}

class F21Panel : public F21Firm
{
protected:
    // The panel with one conflict-check assignment whose write asks for a code, its sheet open and filled.
    void openFilledConflictSheet(const std::string &conflictPath, JurisdictionPackProfessionalView **view,
                                 JurisdictionPackActionSheet **sheet)
    {
        answerList(json::array({ f21AssignmentJSON() }));
        service.answer("GET", f21Base + "/" + f21AssignmentID, f21OK(f21AssignmentJSON()));
        // The first write is answered with a demand for a code, and the one sent after it returns
        // the assignment at version 5 with no action left.
        service.answerSequence("PATCH", conflictPath, { f21StepUp(), f21OK(f21AssignmentJSON("none", 5)) });
        service.answer("POST", f21VerifyPath, f21GrantAnswer());
        *view = openPanel();
        ASSERT_TRUE(waitUntil([&] { return (*view)->rows().size() == 1; }));
        QTest::mouseClick((*view)->rows()[0]->actionButton(), Qt::LeftButton);
        *sheet = (*view)->sheet();
        // A fatal failure returns from this helper only and not from the test, so callers wrap the
        // call in ASSERT_NO_FATAL_FAILURE before they use the two pointers.
        ASSERT_NE(*sheet, nullptr);
        typeInto(*sheet, "conflictReferenceField", QStringLiteral("CC-2026-17"));
        typeInto(*sheet, "sourceIDField", QStringLiteral("CN-PIPL"));
        typeInto(*sheet, "ruleVersionField", QStringLiteral("2021"));
        typeInto(*sheet, "sourceURLField", QStringLiteral("https://law.example.cn/pipl"));
        typeInto(*sheet, "evidenceSHA256Field", QString::fromStdString(hex64('B')));
    }

    // `rows` withdrawal rows on a page that goes on below the panel, the window worked with keys and the keyboard on
    // the button of the row at `pressed`, in view, which `open` is given.
    JurisdictionPackProfessionalView *withdrawalRows(int rows, int pressed, QPushButton **open)
    {
        // The ids run from "jp-0" upwards, so the row at `pressed` is "jp-" plus that index; the
        // detail path in withdrawFromKeys() relies on it.
        json assignments = json::array();
        for (int i = 0; i < rows; ++i)
            assignments.push_back(f21AssignmentJSON("withdraw_opinion", 4, "jp-" + std::to_string(i)));
        answerList(assignments);
        auto *view = openPanel();
        // The page goes on below the panel, as the global-legal page does: a list emptied leaves it as long.
        auto *below = new QWidget(view->parentWidget());
        below->setMinimumHeight(1600);
        static_cast<QBoxLayout *>(view->parentWidget()->layout())->insertWidget(1, below);
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get(), varnel::test::windowWaitMs));
        // Asks for the full number of rows and also for a row at `pressed`, since its button is
        // dereferenced right after.
        EXPECT_TRUE(waitUntil(
            [&] { return int(view->rows().size()) == rows && view->rows().at(std::size_t(pressed)); }));
        *open = view->rows().at(std::size_t(pressed))->actionButton();
        // Worked with keys, as by a user who Tabbed to the row, whatever key the program pressed last (Qt takes a
        // focus given for Tab as from the keyboard only during a Tab or arrow key's press).
        window->setAttribute(Qt::WA_KeyboardFocusChange);
        (*open)->setFocus(Qt::TabFocusReason);
        bringIntoView(*open);
        EXPECT_TRUE(waitUntil([&] { return tabwalk::inView(*open); }));
        return view;
    }

    // withdrawalRows(), the detail of the one at `pressed` answered by `detail`: its withdrawal sent from the keyboard
    // (Space on the row's button, the reason typed, Space on submit), heard from the submit on.
    JurisdictionPackProfessionalView *withdrawFromKeys(int rows, int pressed, const ScriptedAnswer &detail,
                                                       HeardPlaces &heard)
    {
        // Must be in place before the submit, which reads this row's detail first; an error given
        // here therefore refuses the decision before any write is sent.
        service.answer("GET", f21Base + "/jp-" + std::to_string(pressed), detail);
        QPushButton *open = nullptr;
        auto *view = withdrawalRows(rows, pressed, &open);
        QTest::keyClick(open, Qt::Key_Space);
        EXPECT_TRUE(waitUntil([&] { return view->sheet() != nullptr; }));
        JurisdictionPackActionSheet *sheet = view->sheet();
        // ASSERT_* works only in functions returning void, so the missing sheet is recorded above
        // as a failure and the helper leaves before using it.
        if (!sheet)
            return view;
        typeInto(sheet, "withdrawalReasonSHA256Field", QString::fromStdString(hex64()));
        sheet->submitButton()->setFocus(Qt::TabFocusReason);
        // Cleared just before the key press, so that places heard and requests counted start with
        // the submit. The conflict test relies on this when it expects exactly one list read.
        heard.clear();
        service.resetRecords();
        QTest::keyClick(sheet->submitButton(), Qt::Key_Space);
        return view;
    }

    // The list emptied for good by a refusal: the keyboard rests where it was, in view, ringed whole and heard last, by
    // the empty state it shows, with the refusal in view.
    void expectRestingOnTheEmptyList(JurisdictionPackProfessionalView *view)
    {
        QWidget *focus = nullptr;
        // All the conditions must hold in the same pass, since focus, ring and announcement may
        // settle at different times. `focus` is declared outside so that the failure message can
        // describe the last place seen.
        EXPECT_TRUE(waitUntil([&] {
            focus = QApplication::focusWidget();
            return focus && view->isAncestorOf(focus) && restingFaults(focus).empty() && ringShown(focus)
                && !HeardPlaces::places().empty() && HeardPlaces::places().back().object == focus;
        })) << tabwalk::describe(focus) << ": " << restingFaults(focus) << " ring " << ringShown(focus)
            << " heard: " << HeardPlaces::spokenPlaces();
        EXPECT_TRUE(!HeardPlaces::places().empty()
                    && HeardPlaces::places().back().name.contains(QStringLiteral("当前没有 F21 可见动作")))
            << HeardPlaces::spokenPlaces();
        bool errorShown = false;
        // The refusal may stand in the panel's own error line or in the line for the outcome of a
        // press; one of them in view is enough.
        for (QWidget *line : window->findChildren<QWidget *>()) {
            const QString name = line->objectName();
            if ((name == QLatin1String("jurisdictionPackError") || name == QLatin1String("pressOutcomeError"))
                && tabwalk::inView(line) && spokenTexts(line).contains(QStringLiteral("无权执行")))
                errorShown = true;
        }
        EXPECT_TRUE(errorShown) << "the refusal shows in view";
    }
};

TEST_F(F21Panel, NoSessionSendsNothing)
{
    // A store without a professional session. The panel must then refuse before it sends anything,
    // so the count of requests is checked as well as the text.
    SessionStore signedOut(auth, auth, nullptr);
    auto *view = openPanel(&signedOut);
    EXPECT_EQ(service.requestCount(), 0u);
    EXPECT_EQ(view->model()->errorMessage(), QStringLiteral("当前不是服务端核验的基础版律所会话，F21 已失败关闭。"));
    EXPECT_EQ(view->rowCount(), 0);
    EXPECT_TRUE(grabScreen(window.get(), QStringLiteral("f21-panel-no-session")));
}

TEST_F(F21Panel, RowsShowTheMinimalFieldsAndTheIssuedAction)
{
    json withdraw = f21AssignmentJSON("withdraw_opinion", 9, "jp-2");
    withdraw["subject_snapshot_sha256"] = "ＡＢ" + hex64().substr(2);
    answerList(json::array({ f21AssignmentJSON("conflict_check"), f21AssignmentJSON("record_opinion", 5, "jp-1"),
                             withdraw, f21AssignmentJSON("none", 2, "jp-3") }));
    auto *view = openPanel();
    ASSERT_EQ(view->rowCount(), 4);
    // The number of rows is known as soon as the list is in, while the row widgets may be built
    // later, so they are waited for on their own.
    ASSERT_TRUE(waitUntil([&] { return view->rows().size() == 4; }));
    const auto rows = view->rows();
    EXPECT_EQ(rows[0]->titleText(), QStringLiteral("\u2068CN\u2069 · \u2068数据合规\u2069"));
    EXPECT_EQ(rows[0]->versionsText(),
              QStringLiteral("覆盖 \u2068core\u2069 · 包 \u20682026.11-r2\u2069 · assignment v4"));
    // Each digest is cut to ten characters. The full-width "ＡＢ" comes out as full-width "ａｂ":
    // letters are lowered in case but not narrowed, and two of them plus eight others make the
    // ten.
    EXPECT_EQ(rows[2]->digestsText(), QStringLiteral("输入 cccccccccc… · 主体 ａｂaaaaaaaa…"));
    const QStringList titles { QStringLiteral("登记异人冲突"), QStringLiteral("出具元数据意见"), QStringLiteral("撤回活动意见") };
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(rows[std::size_t(i)]->actionButton()->text(), titles[i]);
        EXPECT_TRUE(rows[std::size_t(i)]->actionButton()->isEnabled());
        EXPECT_FALSE(rows[std::size_t(i)]->noActionPill()->isVisibleTo(rows[std::size_t(i)]));
    }
    // An assignment whose action is "none" shows a pill in place of the button, the reverse of the
    // three rows checked above.
    EXPECT_FALSE(rows[3]->actionButton()->isVisibleTo(rows[3]));
    EXPECT_TRUE(rows[3]->noActionPill()->isVisibleTo(rows[3]));
    // One read asks for up to 200 assignments from the start of the list.
    EXPECT_EQ(service.requests("GET", f21Base).at(0).query, "limit=200&offset=0");
    EXPECT_TRUE(grabScreen(window.get(), QStringLiteral("f21-panel-rows")));

    QTest::mouseClick(rows[0]->actionButton(), Qt::LeftButton);
    ASSERT_NE(view->sheet(), nullptr);
    EXPECT_EQ(view->sheet()->title(), QStringLiteral("F21 异人冲突检查"));
    view->sheet()->done(QDialog::Rejected);
    // Closing the sheet must also clear the selection in the model, or the row would go on
    // counting as chosen.
    EXPECT_TRUE(waitUntil([&] { return !view->model()->selectedAssignment(); }));

    // Signing out elsewhere turns every action off.
    session->signOut();
    // The row is still there and no new list was needed: its button follows the session directly.
    EXPECT_FALSE(view->rows()[0]->actionButton()->isEnabled());
}

TEST_F(F21Panel, EmptyAnswerShowsTheEmptyState)
{
    answerList(json::array());
    auto *view = openPanel();
    EXPECT_EQ(view->rowCount(), 0);
    EXPECT_TRUE(f21Child<QWidget>(view, "jurisdictionPackEmpty")->isVisible());
    EXPECT_TRUE(grabScreen(window.get(), QStringLiteral("f21-panel-empty")));
}

TEST_F(F21Panel, ALoneRowIsAsTallAsItsTextsFromTheFirstLoad)
{
    answerList(json::array({ f21AssignmentJSON() }));
    auto *view = openPanel();
    ASSERT_TRUE(waitUntil([&] { return view->rows().size() == 1; }));
    waitForAnimations();
    const JurisdictionPackAssignmentRow *row = view->rows()[0];
    // When texts wrap, the height depends on the width and sizeHint() does not tell it, so
    // heightForWidth() is used where the row supports it. One pixel either way is allowed for
    // rounding.
    EXPECT_NEAR(row->height(), row->hasHeightForWidth() ? row->heightForWidth(row->width()) : row->sizeHint().height(), 1);
    const auto *title = f21Child<QWidget>(row, "jurisdictionPackRowTitle");
    const auto *versions = f21Child<QWidget>(row, "jurisdictionPackRowVersions");
    EXPECT_EQ(versions->y() - title->geometry().bottom() - 1, 5) << "texts 5 points apart";
    EXPECT_TRUE(grabScreen(window.get(), QStringLiteral("f21-panel-one-row")));
}

TEST_F(F21Panel, EachShowingReadsTheListAgainButARestoredWindowDoesNot)
{
    answerList(json::array({ f21AssignmentJSON() }));
    auto *view = openPanel();
    ASSERT_TRUE(waitUntil([&] { return !view->model()->isLoading() && count("GET", f21Base) == 1; }));
    // Qt marks show and hide events that come from the window system as spontaneous, unlike those
    // from hide() and show() called below. Only the latter may lead to a new read.
    ASSERT_TRUE(minimiseAndRestore(window.get()));
    // Gives a read wrongly started by the restore the chance to be sent before the count is taken.
    QCoreApplication::processEvents();
    EXPECT_EQ(count("GET", f21Base), 1u) << "a window restored from the dock is not a new showing";
    view->hide();
    view->show();
    EXPECT_TRUE(waitUntil([&] { return count("GET", f21Base) == 2 && !view->model()->isLoading(); }));
}

TEST_F(F21Panel, HandleTable)
{
    answerList(json::array({ f21AssignmentJSON() }));
    auto *view = openPanel();
    auto *model = view->model();
    const struct
    {
        std::exception_ptr error;
        QString text;
    } rows[] = {
        { std::make_exception_ptr(FirmProfessionalHTTPError(403, "c", "m", std::nullopt)),
          QStringLiteral("F21 当前专业主体无权执行该动作；会话已保留，旧动作上下文已清除。") },
        { std::make_exception_ptr(FirmProfessionalHTTPError(428, "c", "m", std::nullopt)),
          QStringLiteral("F21 需要重新完成本次资源绑定验证，写入保持关闭。") },
        { std::make_exception_ptr(FirmProfessionalHTTPError(404, "c", "m", std::nullopt)),
          QStringLiteral("该 F21 动作当前不可见或已失效。") },
        { std::make_exception_ptr(FirmProfessionalHTTPError(500, "c", "<b>m</b>", std::nullopt)),
          QStringLiteral("F21 待办已过期或响应不符合严格合同，旧上下文已清除。") },
        { std::make_exception_ptr(JurisdictionPackProfessionalError(JurisdictionPackProfessionalError::Kind::stateDrift)),
          QStringLiteral("F21 待办已过期或响应不符合严格合同，旧上下文已清除。") },
        { std::make_exception_ptr(TransportError(TransportError::Kind::cancelled)),
          QStringLiteral("F21 待办已过期或响应不符合严格合同，旧上下文已清除。") },
    };
    // 403, 428 and 404 have texts of their own; 500, a drifted state and a cancelled transport
    // share one text, and the service's "<b>m</b>" is not shown. Every row ends with an empty
    // list, so the next must load it again before it has a button to press.
    for (const auto &row : rows) {
        model->load(false);
        ASSERT_TRUE(waitUntil([&] { return !model->isLoading() && !model->assignments().empty(); }));
        QTest::mouseClick(view->rows()[0]->actionButton(), Qt::LeftButton);
        ASSERT_NE(view->sheet(), nullptr);
        // Clears the read made by load(), so the zero below speaks only of what handle() did.
        service.resetRecords();
        model->handle(row.error);
        EXPECT_EQ(model->errorMessage(), row.text);
        EXPECT_TRUE(model->assignments().empty());
        // The sheet closes through the event loop and not inside handle(), hence the wait.
        EXPECT_TRUE(waitUntil([&] { return view->sheet() == nullptr; })) << "the sheet closes";
        ASSERT_TRUE(waitForBackgroundWork());
        EXPECT_EQ(service.requestCount(), 0u) << "no reload";
        EXPECT_TRUE(session->isAuthenticated());
    }
}

TEST_F(F21Panel, ConflictReadsOnceMoreAndNoMore)
{
    answerList(json::array({ f21AssignmentJSON() }));
    auto *view = openPanel();
    auto *model = view->model();
    service.resetRecords();
    model->handle(std::make_exception_ptr(FirmProfessionalHTTPError(409, "c", "m", std::nullopt)));
    // Checked before the event loop runs again: a reload that succeeds clears this text, as the
    // last check of this part shows.
    EXPECT_EQ(model->errorMessage(), QStringLiteral("F21 服务端分派或资源版本已变化，请刷新详情后重试。"));
    ASSERT_TRUE(waitUntil([&] { return count("GET", f21Base) == 1 && !model->isLoading(); }));
    EXPECT_EQ(model->assignments().size(), 1u);
    EXPECT_FALSE(model->errorMessage().has_value());

    // The reload itself meets a 409: its text stays and nothing more is read.
    service.resetRecords();
    service.answer("GET", f21Base, f21HTTPError(409));
    // Here the reload is refused with a 409 as well. Were it handled like the first, each refusal
    // would start another read without end.
    model->handle(std::make_exception_ptr(FirmProfessionalHTTPError(409, "c", "m", std::nullopt)));
    ASSERT_TRUE(waitUntil([&] { return count("GET", f21Base) == 1 && !model->isLoading(); }));
    // Without this wait a second read could start after the count was taken and go unnoticed.
    ASSERT_TRUE(waitForBackgroundWork());
    EXPECT_EQ(count("GET", f21Base), 1u);
    EXPECT_EQ(model->errorMessage(), QStringLiteral("F21 服务端分派或资源版本已变化，请刷新详情后重试。"));
    EXPECT_TRUE(model->assignments().empty());

    // A reload asked for during a read is ignored.
    service.answer("GET", f21Base, [] {
        ScriptedAnswer slow = f21OK(json::array());
        // Keeps the first read unanswered while load() is called a second time; an instant answer
        // could leave nothing to ignore.
        slow.delay = std::chrono::milliseconds(200);
        return slow;
    }());
    service.resetRecords();
    model->load(false);
    model->load(false);
    EXPECT_FALSE(view->refreshButton()->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return !model->isLoading(); }));
    EXPECT_EQ(count("GET", f21Base), 1u);
}

TEST_F(F21Panel, UnauthenticatedListSignsOut)
{
    service.answer("GET", f21Base, f21HTTPError(401));
    openPanel();
    // A 401 on the list ends the session itself, unlike the refusals in HandleTable, which leave
    // the user signed in.
    ASSERT_TRUE(waitUntil([&] { return !session->isAuthenticated(); }));
    EXPECT_EQ(session->errorMessage(), "F21 原生专业会话已失效，请重新登录。");
    EXPECT_EQ(workspace->refreshErrorMessage(), "登录已过期，请重新登录。");
}

TEST_F(F21Panel, CompletedWriteKeepsItsTextThroughTheReload)
{
    const std::string conflictPath = f21Base + "/" + f21AssignmentID + "/conflict-check";
    JurisdictionPackProfessionalView *view = nullptr;
    JurisdictionPackActionSheet *sheet = nullptr;
    ASSERT_NO_FATAL_FAILURE(openFilledConflictSheet(conflictPath, &view, &sheet));
    // Replaces the list before the submit, so that the reload after the write finds version 5.
    // With the records reset as well, one list read below can only be that reload.
    answerList(json::array({ f21AssignmentJSON("none", 5) }));
    service.resetRecords();
    QTest::mouseClick(sheet->submitButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return sheet->totpBroker()->isPresented(); }));
    QTest::keyClicks(f21Child<QLineEdit>(sheet->codeSheet(), "codeField"), QStringLiteral("123456"));
    QTest::keyClick(f21Child<QLineEdit>(sheet->codeSheet(), "codeField"), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return count("GET", f21Base) == 1 && !view->model()->isLoading(); }));
    EXPECT_TRUE(waitUntil([&] { return view->sheet() == nullptr; }));
    EXPECT_EQ(view->model()->successMessage(), QStringLiteral("服务端已接受 F21 受控动作，待办已重新读取。"));
    ASSERT_EQ(view->model()->assignments().size(), 1u);
    EXPECT_EQ(view->model()->assignments()[0].version, 5);
    // The list read is one of the six; the sheet's own exchange, with the code and the second
    // write, makes up the other five.
    EXPECT_EQ(service.requestCount(), 6u);
    ASSERT_TRUE(waitForBackgroundWork());
    QCoreApplication::processEvents();
    EXPECT_TRUE(grabScreen(window.get(), QStringLiteral("f21-panel-after-write")));
    // The panel's success line is in view above the row: the outcome shows there once.
    EXPECT_EQ(copiesInView(window.get(), QStringLiteral("服务端已接受 F21 受控动作，待办已重新读取。")), 1);
}

TEST_F(F21Panel, AClosedSheetsLateOutcomeLeavesTheOpenSheetAlone)
{
    const std::string readPath = f21Base + "/" + f21AssignmentID;
    const std::string conflictPath = readPath + "/conflict-check";
    // The delay leaves time to close the sheet and open another while the write is still
    // unanswered.
    ScriptedAnswer lateSuccess = f21OK(f21AssignmentJSON("none", 5));
    lateSuccess.delay = std::chrono::milliseconds(600);
    ScriptedAnswer lateFailure = f21HTTPError(500);
    lateFailure.delay = std::chrono::milliseconds(600);
    const struct
    {
        const char *label;
        std::vector<ScriptedAnswer> writes;
        // Decides which write is the delayed one: with a code it is the second PATCH, without one
        // the first. The test waits for that count before it closes the sheet.
        bool asksForACode;
    } rows[] = {
        { "late success of the resend", { f21StepUp(), lateSuccess }, true },
        { "late failure of the first send", { lateFailure }, false },
    };
    for (const auto &row : rows) {
        answerList(json::array({ f21AssignmentJSON() }));
        service.answer("GET", readPath, f21OK(f21AssignmentJSON()));
        service.answerSequence("PATCH", conflictPath, row.writes);
        service.answer("POST", f21VerifyPath, f21GrantAnswer());
        auto *view = openPanel();
        ASSERT_TRUE(waitUntil([&] { return view->rows().size() == 1; })) << row.label;
        QTest::mouseClick(view->rows()[0]->actionButton(), Qt::LeftButton);
        // The sheet may be deleted once it is closed, so it is held by a pointer that turns null
        // with it.
        QPointer<JurisdictionPackActionSheet> first = view->sheet();
        ASSERT_TRUE(first) << row.label;
        typeInto(first, "conflictReferenceField", QStringLiteral("CC-2026-17"));
        typeInto(first, "sourceIDField", QStringLiteral("CN-PIPL"));
        typeInto(first, "ruleVersionField", QStringLiteral("2021"));
        typeInto(first, "sourceURLField", QStringLiteral("https://law.example.cn/pipl"));
        typeInto(first, "evidenceSHA256Field", QString::fromStdString(hex64('B')));
        ASSERT_TRUE(first->submitButton()->isEnabled()) << row.label;
        service.resetRecords();
        QTest::mouseClick(first->submitButton(), Qt::LeftButton);
        if (row.asksForACode) {
            ASSERT_TRUE(waitUntil([&] { return first->totpBroker()->isPresented(); })) << row.label;
            QTest::keyClicks(f21Child<QLineEdit>(first->codeSheet(), "codeField"), QStringLiteral("123456"));
            QTest::keyClick(f21Child<QLineEdit>(first->codeSheet(), "codeField"), Qt::Key_Return);
            ASSERT_TRUE(waitUntil([&] { return count("PATCH", conflictPath) == 2; })) << row.label;
        } else {
            ASSERT_TRUE(waitUntil([&] { return count("PATCH", conflictPath) == 1; })) << row.label;
        }
        // The write is on its way; the user closes its sheet and opens the action again.
        first->reject();
        // The old selection must be gone before the next press; otherwise the selection checked at
        // the end could be the first sheet's and not the second's.
        ASSERT_TRUE(waitUntil([&] { return !view->model()->selectedAssignment(); })) << row.label;
        QTest::mouseClick(view->rows()[0]->actionButton(), Qt::LeftButton);
        QPointer<JurisdictionPackActionSheet> second = view->sheet();
        ASSERT_TRUE(second && second != first) << row.label;

        // The first write's outcome arrives: the open sheet and its selection stay.
        ASSERT_TRUE(waitUntil([&] {
            return view->model()->successMessage().has_value() || view->model()->errorMessage().has_value();
        })) << row.label;
        ASSERT_TRUE(waitForBackgroundWork()) << row.label;
        // In HandleTable a 500 for the open sheet closes it and empties the list. The same outcome
        // from a sheet already closed must leave the new sheet and its selection as they are.
        EXPECT_EQ(view->sheet(), second.data()) << row.label;
        EXPECT_TRUE(view->model()->selectedAssignment()) << row.label;
        ASSERT_TRUE(second) << row.label;
        second->reject();
        // Each row opens a panel of its own, so the last sheet and any reload must be finished
        // before the next one scripts new answers.
        ASSERT_TRUE(waitUntil([&] { return !view->sheet() && !view->model()->isLoading(); })) << row.label;
    }
}

TEST_F(F21Panel, MinimisingWhileTheCodeIsAskedKeepsTheWriteAndTheList)
{
    const std::string conflictPath = f21Base + "/" + f21AssignmentID + "/conflict-check";
    JurisdictionPackProfessionalView *view = nullptr;
    JurisdictionPackActionSheet *sheet = nullptr;
    ASSERT_NO_FATAL_FAILURE(openFilledConflictSheet(conflictPath, &view, &sheet));
    QTest::mouseClick(sheet->submitButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return sheet->totpBroker()->isPresented(); }));
    // Minimising hides the panel and then the sheet. Neither may count as closing, which would
    // cancel the code request, or as a new showing, which would read the list again.
    ASSERT_TRUE(minimiseAndRestore(window.get()));
    ASSERT_TRUE(minimiseAndRestore(sheet));
    QCoreApplication::processEvents();
    EXPECT_TRUE(sheet->totpBroker()->isPresented());
    EXPECT_EQ(view->sheet(), sheet);
    EXPECT_EQ(view->rowCount(), 1) << "the list is kept";
    EXPECT_FALSE(view->model()->errorMessage());
    // Changed only now, after the old row was seen to be kept, so that the reload following the
    // write has something new to bring.
    answerList(json::array({ f21AssignmentJSON("none", 5) }));
    QTest::keyClicks(f21Child<QLineEdit>(sheet->codeSheet(), "codeField"), QStringLiteral("123456"));
    QTest::keyClick(f21Child<QLineEdit>(sheet->codeSheet(), "codeField"), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return view->sheet() == nullptr && !view->model()->isLoading(); }));
    EXPECT_EQ(view->model()->successMessage(), QStringLiteral("服务端已接受 F21 受控动作，待办已重新读取。"));
    // The write that asked for the code and the one sent after it: minimising neither lost the
    // write nor sent it again.
    EXPECT_EQ(count("PATCH", conflictPath), 2u);
}

TEST_F(F21Panel, HostileServiceTextsStayInTheirRows)
{
    json items = json::array();
    for (int i = 0; i < 200; ++i) {
        // Every fourth row has no action, and versions run from 1 to 200. The practice area
        // alternates between HTML markup and text opening with U+202E, which forces right-to-left
        // order, followed by a long word without a break.
        json item = f21AssignmentJSON(i % 4 == 0 ? "none" : "conflict_check", i + 1, "jp-" + std::to_string(i));
        item["practice_area"] = i % 2 ? std::string("<b>加粗</b><a href='https://x.cn'>链接</a>")
                                      : std::string("\u202Eمرحبا ") + std::string(110, 'W');
        item["coverage_level"] = std::string(40, 'M');
        item["pack_version_snapshot"] = "\u200F" + std::string(45, 'v');
        items.push_back(item);
    }
    answerList(items);
    auto *view = openPanel();
    EXPECT_EQ(view->rowCount(), 200);
    // Rows are built as they are needed, so this waits for some of them and not for all 200; the
    // checks below cover those built.
    ASSERT_TRUE(waitUntil([&] { return !view->rows().empty(); }));
    EXPECT_LE(view->width(), window->width());
    for (const QLabel *label : view->findChildren<QLabel *>()) {
        if (!label->text().isEmpty()) {
            // QLabel's default format guesses and would turn "<b>" from the service into real
            // markup, so plain text must be set explicitly.
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().left(40).toStdString();
        }
    }
    EXPECT_TRUE(grabScreen(window.get(), QStringLiteral("f21-panel-hostile")));
    // The longest valid coverage and pack texts wrap whole: the assignment's version stays in view.
    for (const JurisdictionPackAssignmentRow *row : view->rows()) {
        for (const char *name : { "jurisdictionPackRowTitle", "jurisdictionPackRowVersions" }) {
            const auto *line = row->findChild<NaturalWidthLabel *>(QString::fromLatin1(name));
            EXPECT_FALSE(line->isElided()) << name;
            // A label lower than its text needs at this width would clip its last line without an
            // ellipsis, which isElided() need not notice.
            EXPECT_GE(line->height(), line->heightForWidth(line->width())) << name;
        }
        const auto *line = row->findChild<NaturalWidthLabel *>(QStringLiteral("jurisdictionPackRowVersions"));
        const QString version = QStringLiteral("v") + QString::number(row->assignment().version);
        // The version stands at the end of the line, so it is the first thing to be lost if the
        // texts before it push it out.
        EXPECT_TRUE(line->shownLines(line->width()).last().endsWith(version));
        EXPECT_EQ(row->versionsText(), line->text());
    }

    // A huge error from a write shows verbatim in the sheet, every word a scroll away; the button keeps its place.
    const QString lastLine = QStringLiteral("请联系 F21 复核负责人。");
    const QString huge = longTextEndingWith(lastLine, 10000);
    service.answer("GET", f21Base + "/" + f21AssignmentID, f21HTTPError(500, huge.toStdString()));
    // Made outside the panel with callbacks that do nothing, so the failure stays in this sheet.
    // Through the panel it would reach the model, which closes the sheet.
    JurisdictionPackActionSheet standalone(client, f21Assignment(), [] {}, [](std::exception_ptr) {}, session.get(),
                                           workspace.get(), nullptr, f21Clock);
    auto *sheet = &standalone;
    typeInto(sheet, "conflictReferenceField", QStringLiteral("CC-2026-17"));
    typeInto(sheet, "sourceIDField", QStringLiteral("CN-PIPL"));
    typeInto(sheet, "ruleVersionField", QStringLiteral("2021"));
    typeInto(sheet, "sourceURLField", QStringLiteral("https://law.example.cn/pipl"));
    typeInto(sheet, "evidenceSHA256Field", QString::fromStdString(hex64('B')));
    sheet->submit();
    ASSERT_TRUE(waitUntil([&] { return !sheet->isSubmitting(); }));
    EXPECT_EQ(sheet->errorMessage(), huge);
    sheet->resize(980, 680);
    sheet->show();
    QCoreApplication::processEvents();
    auto *error = sheet->findChild<MessageLine *>(QStringLiteral("actionSheetError"));
    auto *errorText = error->findChild<NaturalWidthLabel *>(QStringLiteral("messageText"));
    EXPECT_TRUE(shownWholeToItsLastLine(errorText, lastLine));
    auto *submit = sheet->findChild<QPushButton *>(QStringLiteral("submitActionButton"));
    // The button's lower edge in the sheet's own coordinates: the long error must scroll within
    // its space instead of pushing the button out at the bottom.
    EXPECT_LE(submit->mapTo(sheet, QPoint(0, submit->height())).y(), sheet->height());
    EXPECT_TRUE(grabScreen(sheet, QStringLiteral("f21-sheet-huge-error")));
}

TEST_F(F21Panel, SeatHoldsThePanel)
{
    GlobalLegalSeats seats({ session.get(), workspace.get(), nullptr });
    // The test owns the returned widget. It is declared after `seats` and so is destroyed before
    // it.
    std::unique_ptr<QWidget> seat(seats.f21(client));
    EXPECT_EQ(seat->objectName(), QStringLiteral("globalLegalSeat.f21"));
    // The seat is the panel itself and not a wrapper around it.
    EXPECT_NE(qobject_cast<JurisdictionPackProfessionalView *>(seat.get()), nullptr);
}

// A decision the service refuses empties the list and closes the sheet: the keyboard, which started it on a row far
// down the page, rests where the list was, in view, ringed whole and heard there by what shows there now, after the
// refusal is told, with the refusal in view.
TEST_F(F21Panel, ARefusedDecisionLeavesTheKeyboardInViewBesideItsRefusal)
{
    HeardPlaces heard;
    // Row 7 of 8 is the last, so the place where the keyboard started disappears as the list
    // empties.
    auto *view = withdrawFromKeys(8, 7, f21HTTPError(403, "denied"), heard);
    ASSERT_TRUE(waitUntil([&] { return !view->sheet() && view->model()->errorMessage() && !view->model()->isLoading(); }));
    ASSERT_TRUE(waitForBackgroundWork());
    // The sheet gone, the window is the user's again.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get(), varnel::test::windowWaitMs));
    expectRestingOnTheEmptyList(view);
    EXPECT_TRUE(HeardPlaces::alerts().join(QLatin1Char('|')).contains(QStringLiteral("无权执行")))
        << HeardPlaces::alerts().join(QLatin1Char('|')).toStdString();
}

// The same refusal met in the order a loaded machine may deliver it: the window still active as the sheet closes (its
// activation late), the keyboard back on the row as the list empties, and another window active for a moment then.
// Once the window is the user's again the keyboard rests where the list was, ringed whole and heard there, never on
// the page's first stop.
TEST_F(F21Panel, ARefusalInAnyOrderOfActivationsRestsWhereTheListWas)
{
    QPushButton *open = nullptr;
    auto *view = withdrawalRows(8, 7, &open);
    QWidget other;
    other.show();
    // The other window becomes active inside the model's signal, while the panel is reacting to
    // the emptied list; this is the moment the case is about.
    QObject::connect(view->model(), &JurisdictionPackPanelModel::changed, &other,
                     [&] { QApplication::setActiveWindow(&other); });
    HeardPlaces heard;
    // Handled directly and without a sheet, so the window is still active and the keyboard still
    // on the row when the refusal arrives.
    view->model()->handle(std::make_exception_ptr(FirmProfessionalHTTPError(403, "c", "m", std::nullopt)));
    ASSERT_TRUE(waitForBackgroundWork());
    // Must come before the window is made active again, or a later change of the model would hand
    // activation to the other window once more.
    QObject::disconnect(view->model(), nullptr, &other, nullptr);
    QApplication::setActiveWindow(window.get());
    expectRestingOnTheEmptyList(view);
}

// A conflict reads the list again: the conflict is told, and a reader hears the keyboard land back on the record's
// row, never the loading or empty state shown meanwhile, nor a nameless place on the way; whether the window is
// still active as the sheet closes (its activation late, the keyboard back on the row), active again before the list
// is read, or after.
TEST_F(F21Panel, AConflictIsHeardBackOnItsRowNotAsTheEmptyList)
{
    enum class Order { activeAtClose, activeBeforeRead, readBeforeActive };
    for (const Order order : { Order::activeAtClose, Order::activeBeforeRead, Order::readBeforeActive }) {
        SCOPED_TRACE(int(order));
        HeardPlaces heard;
        JurisdictionPackProfessionalView *view = nullptr;
        // No sheet is opened in this order: the conflict is given to the model directly, so the
        // window never loses its activation. The records are cleared here because
        // withdrawFromKeys(), which does it for the other orders, is not used.
        if (order == Order::activeAtClose) {
            QPushButton *open = nullptr;
            view = withdrawalRows(3, 1, &open);
            heard.clear();
            service.resetRecords();
        } else {
            view = withdrawFromKeys(3, 1, f21HTTPError(409, "conflict"), heard);
        }
        // The list read again is held until the window is the user's again, or answered at once.
        auto gate = std::make_shared<AnswerGate>();
        ScriptedAnswer list = f21OK(json::array({ f21AssignmentJSON("withdraw_opinion", 4, "jp-0"),
                                                  f21AssignmentJSON("withdraw_opinion", 4, "jp-1"),
                                                  f21AssignmentJSON("withdraw_opinion", 4, "jp-2") }));
        // The gate holds the list back until the window is active again. In readBeforeActive the
        // answer comes at once, so the list is in before the window is active.
        if (order != Order::readBeforeActive)
            list.gate = gate;
        service.answer("GET", f21Base, list);
        // Handling a 409 starts the list read, so the gated answer above has to be in place first.
        if (order == Order::activeAtClose)
            view->model()->handle(std::make_exception_ptr(FirmProfessionalHTTPError(409, "c", "m", std::nullopt)));
        // The expected loading state depends on the order: true while the gate holds the list,
        // false in readBeforeActive, where it has been read. Either way exactly one list read has
        // been sent.
        ASSERT_TRUE(waitUntil([&] {
            return !view->sheet() && count("GET", f21Base) == 1
                && view->model()->isLoading() == (order != Order::readBeforeActive);
        }));
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get(), varnel::test::windowWaitMs));
        // Has no effect in readBeforeActive, whose answer does not wait for the gate.
        gate->open();
        QPushButton *same = nullptr;
        // The reload may replace the row widgets, so the button is looked up by its assignment's
        // id in each pass and not kept from before.
        EXPECT_TRUE(waitUntil([&] {
            for (JurisdictionPackAssignmentRow *row : view->rows())
                if (row->assignment().id == "jp-1")
                    same = row->actionButton();
            return same && QApplication::focusWidget() == same && !HeardPlaces::places().empty()
                && HeardPlaces::places().back().object == same;
        })) << "heard: " << HeardPlaces::spokenPlaces() << " focus " << tabwalk::describe(QApplication::focusWidget());
        // Ending on the right button is not enough: a stop announced on the way there would also
        // be read out to the user.
        EXPECT_TRUE(HeardPlaces::endsOnWithNoPassingStop(same)) << HeardPlaces::spokenPlaces();
        for (const char *filler : { "当前没有 F21 可见动作", "读取 F21 当前用户最小待办" })
            EXPECT_EQ(HeardPlaces::spokenPlaces().find(filler), std::string::npos) << HeardPlaces::spokenPlaces();
        if (order != Order::activeAtClose) {
            EXPECT_TRUE(HeardPlaces::alerts().join(QLatin1Char('|')).contains(QStringLiteral("资源版本已变化")))
                << HeardPlaces::alerts().join(QLatin1Char('|')).toStdString();
        }
    }
}

TEST_F(F21Panel, AssignmentsAreChosenFromTheKeyboard)
{
    const std::vector<std::string> ids { "jp-0", "jp-1", "jp-2" };
    json assignments = json::array();
    for (const std::string &id : ids)
        assignments.push_back(f21AssignmentJSON("conflict_check", 4, id));
    answerList(assignments);
    auto *view = openPanel();
    ASSERT_TRUE(waitUntil([&] { return view->rows().size() == 3; }));
    // The last member tells the shared keyboard check which row is chosen: the index of the
    // selected id, or -1 when nothing is selected. It asks the model, so a press that merely moved
    // the focus does not count. The ids are captured by value.
    RowList list { "F21 assignments", {}, [view, ids] {
                      const auto &selected = view->model()->selectedAssignment();
                      for (std::size_t i = 0; i < ids.size(); ++i) {
                          if (selected && selected->id == ids[i])
                              return int(i);
                      }
                      return -1;
                  } };
    for (JurisdictionPackAssignmentRow *row : view->rows())
        list.rows.push_back(row->actionButton());
    // Each choice opens a sheet, which would keep the keyboard from the list. It is closed, and
    // the selection seen to go, before the next row is tried.
    list.afterChoice = [view] {
        ASSERT_NE(view->sheet(), nullptr);
        view->sheet()->done(QDialog::Rejected);
        ASSERT_TRUE(waitUntil([&] { return !view->model()->selectedAssignment(); }));
    };
    expectChosenFromKeyboard(list);
}

} // namespace
} // namespace varnel::test
