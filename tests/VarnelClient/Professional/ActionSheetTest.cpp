/*
 * Tests the professional action sheet against scripted answers of a fake firm service, both on its
 * own and opened from the task box. The first tests cover which inputs and which moment in time
 * enable the submit button. The later ones follow a submission through the step-up demand, the
 * one-time code and the repeated write to the success note, or to a conflict, a lost session or a
 * cancellation. Answers must be scripted before the press that uses them, and the request counts
 * show how far a submission got.
 */
#include "Behaviour/OneTimeCodeSheet.h"
#include "Professional/ProfessionalActionSheet.h"
#include "Professional/ProfessionalTaskBox.h"
#include "Theme/ThemeWidgets.h"

#include "TaskBoxTestSupport.h"
#include "VarnelClient/Behaviour/WindowSystemEvents.h"

#include <QDateTimeEdit>
#include <QRegularExpression>

using namespace varnel;
using namespace varnel::test;

namespace {

const std::string opinionsPath = readPath + "/opinions";

QLineEdit *field(const QWidget *sheet, const char *name)
{
    return child<QLineEdit>(sheet, name);
}

// Clicks the centre of the segment with the mouse, so the picker changes through its own input
// handling. The index starts at 0.
void choose(SegmentedPicker *picker, int index)
{
    QTest::mouseClick(picker, Qt::LeftButton, {}, picker->segmentRect(index).center());
}

// Gives an opinion sheet enough valid input to enable submit, leaving the decision and the
// validity at their defaults. Two digests are built from capitals on purpose: they have to be
// accepted here, and the step-up test expects 'B' to be sent as 'b'.
void fillOpinion(ProfessionalActionSheet *sheet)
{
    field(sheet, "opinionSHA256Field")->setText(QString::fromStdString(digest('B')));
    field(sheet, "conditionsSHA256Field")->setText(QString::fromStdString(digest('d')));
    field(sheet, "sourceIDField")->setText(QStringLiteral("PRC-DSL"));
    field(sheet, "ruleVersionField")->setText(QStringLiteral("2021-09"));
    field(sheet, "evidenceSHA256Field")->setText(QString::fromStdString(digest('A')));
}

class ActionSheetTest : public TaskBoxFirm
{
protected:
    // Builds a sheet without a task box. Its two callbacks only count, and they capture the
    // fixture, so the sheet must not outlive the test. A test that needs to see the task box
    // reload uses openFromTaskBox instead.
    std::unique_ptr<ProfessionalActionSheet> makeSheet(const json &item)
    {
        return std::make_unique<ProfessionalActionSheet>(
            client, BaseProfessionalAssignment::fromJSON(item), [this] { ++completed; }, [this] { ++refreshes; },
            session.get(), workspace.get());
    }

    // The task box with one assignment, its sheet open.
    ProfessionalActionSheet *openFromTaskBox(const json &item, ProfessionalAssignmentsView **viewOut = nullptr)
    {
        // The list and the single read answer with the same item, so the sheet works on the
        // assignment that its row showed.
        answerList(json::array({ item }));
        service.answer("GET", readPath, ScriptedAnswer::json(200, item.dump()));
        ProfessionalAssignmentsView *view = openTaskBox();
        EXPECT_TRUE(waitUntil([&] { return view->rows().size() == 1; }));
        view->rows().front()->actionButton()->click();
        if (viewOut)
            *viewOut = view;
        // The sheet exists as soon as the click returns, so there is no wait here. The cast gives
        // null when no sheet or one of another type is open, which is why callers assert on the
        // result.
        return qobject_cast<ProfessionalActionSheet *>(view->sheet());
    }

    // The withdrawal of the sheet on screen, submitted and waiting for its code.
    void askForTheCodeOfAWithdrawal(ProfessionalActionSheet *sheet)
    {
        // An ASSERT in a helper only leaves the helper. Callers therefore wrap this call in
        // ASSERT_NO_FATAL_FAILURE, or they would go on with a sheet that never asked for its code.
        sheet->show();
        service.answer("GET", readPath, ScriptedAnswer::json(200, assignmentJSON("withdraw_opinion").dump()));
        // The first PATCH meets the step-up demand and the second is accepted. One PATCH counted
        // thus means the write is still held at the code, two mean it was repeated with a grant.
        service.answerSequence("PATCH", withdrawPath, { stepUpDemand(), ScriptedAnswer::json(200, "{}") });
        service.answer("POST", verifyPath, grantAnswer());
        field(sheet, "withdrawalReasonSHA256Field")->setText(QString::fromStdString(digest('e')));
        QTest::mouseClick(sheet->submitButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return sheet->totpBroker()->isPresented(); }));
    }

    const std::string withdrawPath = std::string("/company/global-legal/professional/opinions/") + opinionID + "/withdraw";
    // Counts the calls of the first callback given to makeSheet; refreshes counts those of the
    // second.
    int completed = 0;
    int refreshes = 0;
};

// Each row of the table fills a new sheet and states whether submit must then be enabled. Rows
// come in near pairs that differ in one input, so a failure points to one rule: "  ab  " fails and
// "  abc  " passes, which shows that spaces around the reference do not count towards its least
// length of 3.
TEST_F(ActionSheetTest, InputsEnableSubmitOnlyWhenTheyHold)
{
    struct Row
    {
        // Printed when the expectation fails, as the loop would not show otherwise which row it
        // was.
        const char *label;
        std::string action;
        std::string type;
        std::function<void(ProfessionalActionSheet *)> fill;
        bool enabled;
    };
    // Returns a function that fills a conflict check later. The inner lambda captures by value,
    // which copies the strings behind the reference parameters; captured by reference, they would
    // be gone by the time the loop calls it.
    const auto conflict = [](const QString &reference, const QString &sourceID, const QString &url, const QString &evidence) {
        return [=](ProfessionalActionSheet *sheet) {
            field(sheet, "conflictReferenceField")->setText(reference);
            field(sheet, "sourceIDField")->setText(sourceID);
            field(sheet, "ruleVersionField")->setText(QStringLiteral("v1"));
            field(sheet, "sourceURLField")->setText(url);
            field(sheet, "evidenceSHA256Field")->setText(evidence);
        };
    };
    // A valid digest of 64 characters. The rows below cut it to 63, lengthen it to 65, or keep 64
    // with a space as the last one, and each of these must be refused.
    const QString hex = QString::fromStdString(digest('a'));
    const QString upper = QString::fromStdString(digest('F'));
    const std::vector<Row> rows = {
        { "no action", "", "contract", [](ProfessionalActionSheet *) { }, false },
        { "reference of 2 in spaces", "conflict_check", "contract", conflict(QStringLiteral("  ab  "), QStringLiteral("src"), {}, hex), false },
        { "reference of 3 in spaces", "conflict_check", "contract", conflict(QStringLiteral("  abc  "), QStringLiteral("src"), {}, hex), true },
        { "source id of 1", "conflict_check", "contract", conflict(QStringLiteral("abc"), QStringLiteral("s"), {}, hex), false },
        { "HTTPS in capitals", "conflict_check", "contract", conflict(QStringLiteral("abc"), QStringLiteral("src"), QStringLiteral("HTTPS://law.example/a"), hex), true },
        { "plain http", "conflict_check", "contract", conflict(QStringLiteral("abc"), QStringLiteral("src"), QStringLiteral("http://law.example/a"), hex), false },
        { "user name", "conflict_check", "contract", conflict(QStringLiteral("abc"), QStringLiteral("src"), QStringLiteral("https://me@law.example/a"), hex), false },
        { "not a URL", "conflict_check", "contract", conflict(QStringLiteral("abc"), QStringLiteral("src"), QStringLiteral("law example"), hex), false },
        { "blank URL", "conflict_check", "contract", conflict(QStringLiteral("abc"), QStringLiteral("src"), QStringLiteral("   "), hex), true },
        { "upper-case digest", "conflict_check", "contract", conflict(QStringLiteral("abc"), QStringLiteral("src"), {}, upper), true },
        { "digest of 63", "conflict_check", "contract", conflict(QStringLiteral("abc"), QStringLiteral("src"), {}, hex.left(63)), false },
        { "digest of 65", "conflict_check", "contract", conflict(QStringLiteral("abc"), QStringLiteral("src"), {}, hex + QLatin1Char('a')), false },
        { "digest with trailing space", "conflict_check", "contract", conflict(QStringLiteral("abc"), QStringLiteral("src"), {}, hex.left(63) + QLatin1Char(' ')), false },
        { "opinion complete", "record_opinion", "tax_exposure", fillOpinion, true },
        { "opinion, conditions invalid", "record_opinion", "tax_exposure",
          [](ProfessionalActionSheet *sheet) { fillOpinion(sheet); field(sheet, "conditionsSHA256Field")->setText(QStringLiteral("x")); }, false },
        { "opinion returned, hidden conditions invalid", "record_opinion", "tax_exposure",
          [](ProfessionalActionSheet *sheet) {
              fillOpinion(sheet);
              field(sheet, "conditionsSHA256Field")->setText(QStringLiteral("x"));
              // Segment 1 is the returned decision, which hides the conditions field. The invalid
              // "x" stays in the field but no longer counts, so submit is enabled, unlike in the
              // row before.
              choose(child<SegmentedPicker>(sheet, "opinionDecisionPicker"), 1);
          }, true },
        { "withdrawal digest only", "withdraw_opinion", "contract",
          [hex](ProfessionalActionSheet *sheet) { field(sheet, "withdrawalReasonSHA256Field")->setText(hex); }, true },
        { "contract review reason of 2", "contract_review", "contract",
          [hex](ProfessionalActionSheet *sheet) { field(sheet, "reasonField")->setText(QStringLiteral("ab"));
              // The evidence digest is valid, so the reason of two characters is what keeps submit
              // disabled.
              field(sheet, "evidenceSHA256Field")->setText(hex); }, false },
        { "screening release complete", "screening_release", "screening",
          [hex](ProfessionalActionSheet *sheet) { field(sheet, "listVersionField")->setText(QStringLiteral("L1"));
              field(sheet, "reasonField")->setText(QStringLiteral("误报已核实"));
              field(sheet, "evidenceSHA256Field")->setText(hex); }, true },
    };
    for (const Row &row : rows) {
        // A new sheet for each row keeps the input of one row from reaching the next.
        auto sheet = makeSheet(assignmentJSON(row.action, row.type));
        row.fill(sheet.get());
        EXPECT_EQ(sheet->submitButton()->isEnabled(), row.enabled) << row.label;
    }
    // A past validity keeps it disabled: the clock moves past what the picker offers.
    auto later = std::make_shared<std::chrono::hours>(0);
    // The last argument is the clock of the sheet. It reads the shared offset at each call, so the
    // test can move time after the sheet was built.
    auto opinion = std::make_unique<ProfessionalActionSheet>(
        client, BaseProfessionalAssignment::fromJSON(assignmentJSON()), [] { }, [] { }, session.get(), workspace.get(),
        nullptr, [later] { return systemNow() + *later; });
    fillOpinion(opinion.get());
    EXPECT_TRUE(opinion->submitButton()->isEnabled());
    *later = std::chrono::hours(24 * 8);
    // Moving the clock does not make the sheet judge its input again, but an edit does. The new
    // digest is valid too, so only the validity can disable the button: the default is 7 days
    // ahead and the clock is now 8 days on.
    field(opinion.get(), "evidenceSHA256Field")->setText(QString::fromStdString(digest('c')));
    EXPECT_FALSE(opinion->submitButton()->isEnabled());
}

// Covers the two ways a validity can run out without an edit: the sheet notices it when the moment
// comes, or it first learns of it from the press.
TEST_F(ActionSheetTest, TheChosenValidityPassingDisablesSubmitThenAndAPressAfterItOnlyTurnsItOff)
{
    // Builds a filled sheet whose clock is the system time plus an offset the caller keeps. The
    // lambda shares ownership of the offset, so the clock stays valid as long as the sheet holds
    // it.
    const auto sheetAt = [&](std::shared_ptr<std::chrono::milliseconds> offset) {
        auto sheet = std::make_unique<ProfessionalActionSheet>(
            client, BaseProfessionalAssignment::fromJSON(assignmentJSON()), [] { }, [] { }, session.get(),
            workspace.get(), nullptr, [offset] { return systemNow() + *offset; });
        fillOpinion(sheet.get());
        return sheet;
    };
    // The clock reaches a second before the default validity of a week: the button turns off at that moment.
    auto soon = std::make_shared<std::chrono::milliseconds>(0);
    auto waiting = sheetAt(soon);
    *soon = std::chrono::hours(24 * 7) - std::chrono::seconds(1);
    // This edit makes the sheet judge the validity with about one second left. The offset stays
    // fixed from here while the system time runs on.
    field(waiting.get(), "evidenceSHA256Field")->setText(QString::fromStdString(digest('c')));
    EXPECT_TRUE(waiting->submitButton()->isEnabled());
    // Nothing touches the sheet during this wait, so the button has to turn off by itself. The
    // limit of 20 seconds leaves room for a slow machine, though about one second is expected.
    EXPECT_TRUE(waitUntil([&] { return !waiting->submitButton()->isEnabled(); }, std::chrono::seconds(20)));

    // The moment passed with nothing judged since (a suspended machine): the press sends nothing, shows nothing
    // and leaves the button off.
    auto passed = std::make_shared<std::chrono::milliseconds>(0);
    auto refused = sheetAt(passed);
    refused->show();
    // The button was judged before the clock jumps, and no edit follows the jump. It is therefore
    // still on when the press comes, which is the case under test.
    ASSERT_TRUE(refused->submitButton()->isEnabled());
    *passed = std::chrono::hours(24 * 8);
    QTest::mouseClick(refused->submitButton(), Qt::LeftButton);
    EXPECT_EQ(refused->errorMessage(), std::nullopt);
    EXPECT_FALSE(child<MessageLine>(refused.get(), "actionSheetError")->isVisible());
    for (QWidget *sheet : { static_cast<QWidget *>(waiting.get()), static_cast<QWidget *>(refused.get()) })
        EXPECT_FALSE(labelTexts(sheet).join(QString()).contains(QStringLiteral("有效期已过"))) << "no text of its own";
    EXPECT_FALSE(refused->submitButton()->isEnabled());
    EXPECT_FALSE(refused->isSubmitting());
    // Both counts are unsigned, so a sum of 0 means that neither sheet sent a read or a write.
    EXPECT_EQ(count("GET", readPath) + count("POST", opinionsPath), 0u);
}

// Opens the sheet once for each action, including the empty one, at a fixed size so that the
// pictures can be compared.
TEST_F(ActionSheetTest, ScreensOfEveryAction)
{
    const std::vector<std::pair<std::string, std::string>> actions = { { "", "contract" },
                                                                      { "conflict_check", "screening" },
                                                                      { "contract_review", "contract" },
                                                                      { "screening_release", "screening" },
                                                                      { "record_opinion", "tax_exposure" },
                                                                      { "withdraw_opinion", "ip_asset" } };
    for (const auto &[action, type] : actions) {
        auto sheet = makeSheet(assignmentJSON(action, type));
        sheet->resize(680, 620);
        sheet->show();
        if (action.empty()) {
            EXPECT_EQ(sheet->title(), QStringLiteral("专业动作不可用"));
        }
        // The subtitle is the same for all the actions, as it comes from the assignment and not
        // from what is to be done.
        EXPECT_EQ(sheet->subtitle(), QStringLiteral("分派 …3a4b5c6d · v4 · 资源 v7"));
        // The empty action would leave the picture without a name of its own, so it is saved as
        // "none".
        grabScreen(sheet.get(), QStringLiteral("action-sheet-") + QString::fromStdString(action.empty() ? "none" : action));
    }
}

TEST_F(ActionSheetTest, StepUpThroughTheTaskBoxOneWriteAndASuccessNoteThatSurvivesTheReload)
{
    ProfessionalAssignmentsView *view = nullptr;
    ProfessionalActionSheet *sheet = openFromTaskBox(assignmentJSON("record_opinion", "tax_exposure"), &view);
    ASSERT_NE(sheet, nullptr);
    // The first POST is answered with the step-up demand, the repeated one with 201.
    service.answerSequence("POST", opinionsPath, { stepUpDemand(), ScriptedAnswer::json(201, "{}") });
    service.answer("POST", verifyPath, grantAnswer());
    fillOpinion(sheet);
    choose(child<SegmentedPicker>(sheet, "opinionDecisionPicker"), 1);
    // The returned decision hides this field, so the invalid text must neither block the press nor
    // reach the body, as checked below.
    field(sheet, "conditionsSHA256Field")->setText(QStringLiteral("not a digest"));
    grabScreen(sheet, QStringLiteral("action-sheet-filled"));
    // A double press starts one write.
    QTest::mouseClick(sheet->submitButton(), Qt::LeftButton);
    // Were this press to start a write of its own, more than the two expected POSTs would be
    // recorded.
    QTest::mouseClick(sheet->submitButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return sheet->totpBroker()->isPresented(); }));
    EXPECT_TRUE(sheet->codeSheet()->isVisible());
    grabScreen(sheet->codeSheet(), QStringLiteral("code-sheet-taskbox"));
    // Turns null when the sheet is destroyed, so the wait below can see that without touching the
    // dead object through the plain pointer.
    const QPointer<ProfessionalActionSheet> guard(sheet);
    enterCode(sheet->totpBroker(), sheet->codeSheet(), QStringLiteral("246810"));
    // The first list request came from opening the task box and the second from the reload after
    // the write. Waiting for both the count and the idle view avoids reading the note in the
    // middle of that reload.
    ASSERT_TRUE(waitUntil([&] { return !guard && !view->isLoading() && count("GET", listPath) == 2; }));
    EXPECT_EQ(view->successMessage(), std::optional<QString>(QStringLiteral("服务端已接受受控动作；任务箱正在刷新。")));
    EXPECT_EQ(view->sheet(), nullptr);
    const auto writes = service.requests("POST", opinionsPath);
    ASSERT_EQ(writes.size(), 2u);
    // The repeated write must carry the same body as the one that met the demand; nothing may be
    // built anew while the code is asked.
    EXPECT_EQ(writes[0].body, writes[1].body);
    const json body = json::parse(writes[1].body);
    EXPECT_FALSE(body.contains("conditions_snapshot_sha256"));
    EXPECT_EQ(body["opinion_snapshot_sha256"], digest('b'));
    const std::string validUntil = body["valid_until"];
    // The service is sent whole seconds in UTC: no fraction and no offset other than Z.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$"))
                    .match(QString::fromStdString(validUntil)).hasMatch()) << validUntil;
    const auto sent = parseRFC3339(validUntil);
    ASSERT_TRUE(sent);
    // The default validity is a week from when the sheet was built. The two minutes allow for the
    // time the test has taken since then.
    EXPECT_GT(*sent, systemNow() + std::chrono::hours(24 * 7) - std::chrono::minutes(2));
    // Compared as text, so the order of the keys and the lack of spaces count as well.
    EXPECT_EQ(service.requests("POST", verifyPath).front().body,
              std::string(R"({"challenge":")") + challengeText + R"(","code":"246810"})");
    // A later refresh clears the note.
    QTest::mouseClick(child(view, "refreshAssignmentsButton"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !view->isLoading(); }));
    EXPECT_FALSE(view->successMessage());
}

TEST_F(ActionSheetTest, AWriteEndingAfterItsSheetClosedStillReachesTheTaskBox)
{
    ProfessionalAssignmentsView *view = nullptr;
    ProfessionalActionSheet *sheet = openFromTaskBox(assignmentJSON("record_opinion", "tax_exposure"), &view);
    ASSERT_NE(sheet, nullptr);
    ScriptedAnswer slowAcceptance = ScriptedAnswer::json(201, "{}");
    // The delay holds the second answer back, so that the sheet can be closed between the write
    // and its acceptance.
    slowAcceptance.delay = std::chrono::milliseconds(400);
    service.answerSequence("POST", opinionsPath, { stepUpDemand(), slowAcceptance });
    service.answer("POST", verifyPath, grantAnswer());
    fillOpinion(sheet);
    QTest::mouseClick(sheet->submitButton(), Qt::LeftButton);
    enterCode(sheet->totpBroker(), sheet->codeSheet(), QStringLiteral("246810"));
    // Two requests counted mean that the repeated write has left the client. Closing the sheet
    // earlier could cancel the write instead.
    ASSERT_TRUE(waitUntil([&] { return count("POST", opinionsPath) == 2; }));
    sheet->reject();
    ASSERT_TRUE(waitUntil([&] { return view->successMessage().has_value() && !view->isLoading(); }));
    // One request from opening the task box and one from the reload that the accepted write
    // caused, although its sheet was closed by then.
    EXPECT_EQ(count("GET", listPath), 2u);
}

TEST_F(ActionSheetTest, ConflictKeepsTheSheetOpenAndReloadsTheTaskBoxOnce)
{
    ProfessionalAssignmentsView *view = nullptr;
    ProfessionalActionSheet *sheet = openFromTaskBox(assignmentJSON("withdraw_opinion"), &view);
    ASSERT_NE(sheet, nullptr);
    // The conflict comes at once, without a step-up demand before it, so no code sheet takes part
    // in this test.
    service.answer("PATCH", withdrawPath, professionalError(409, "意见版本已变化。"));
    field(sheet, "withdrawalReasonSHA256Field")->setText(QString::fromStdString(digest('e')));
    QTest::mouseClick(sheet->submitButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return sheet->errorMessage().has_value() && !view->isLoading(); }));
    EXPECT_EQ(sheet->errorMessage(), std::optional<QString>(QStringLiteral("意见版本已变化。")));
    // The reload must not replace the sheet either: the task box still holds the same object, with
    // the message on it.
    EXPECT_EQ(view->sheet(), sheet);
    EXPECT_EQ(count("GET", listPath), 2u);
    EXPECT_FALSE(sheet->isSubmitting());
}

// The refusal of the session belongs to the session store: it signs out and carries the message,
// while the sheet shows none and calls neither callback.
TEST_F(ActionSheetTest, UnauthenticatedSignsOutWithoutAnErrorLine)
{
    auto sheet = makeSheet(assignmentJSON("withdraw_opinion"));
    sheet->show();
    service.answer("GET", readPath, ScriptedAnswer::json(200, assignmentJSON("withdraw_opinion").dump()));
    service.answer("PATCH", std::string("/company/global-legal/professional/opinions/") + opinionID + "/withdraw",
                   professionalError(401));
    field(sheet.get(), "withdrawalReasonSHA256Field")->setText(QString::fromStdString(digest('e')));
    QTest::mouseClick(sheet->submitButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !session->isAuthenticated(); }));
    EXPECT_EQ(session->errorMessage(), std::optional<std::string>("原生专业会话已失效，请重新登录。"));
    EXPECT_FALSE(sheet->errorMessage());
    EXPECT_EQ(completed + refreshes, 0);
}

TEST_F(ActionSheetTest, ClosingTheSheetWhileTheCodeIsAskedSendsNothingMore)
{
    auto sheet = makeSheet(assignmentJSON("withdraw_opinion"));
    ASSERT_NO_FATAL_FAILURE(askForTheCodeOfAWithdrawal(sheet.get()));
    // Escape on the code sheet is blocked; closing the action sheet cancels.
    QTest::keyClick(sheet->codeSheet(), Qt::Key_Escape);
    EXPECT_TRUE(sheet->totpBroker()->isPresented());
    QTest::mouseClick(child(sheet.get(), "closeActionSheetButton"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !sheet->isSubmitting(); }));
    EXPECT_EQ(sheet->errorMessage(), std::optional<QString>(QStringLiteral("操作已取消。")));
    // Lets work still running in the background finish first; otherwise a late request would be
    // missed by the counts below.
    ASSERT_TRUE(waitForBackgroundWork());
    EXPECT_EQ(count("POST", verifyPath), 0u);
    // The one PATCH is the write that met the demand. A second would mean that it was repeated
    // without a code.
    EXPECT_EQ(count("PATCH", withdrawPath), 1u);
}

// A minimised window gets hide events much like a closed one, so the test makes sure that they do
// not count as a cancellation. Both windows are taken through it, and the write must still
// complete afterwards.
TEST_F(ActionSheetTest, MinimisingWhileTheCodeIsAskedKeepsTheWriteWaiting)
{
    auto sheet = makeSheet(assignmentJSON("withdraw_opinion"));
    ASSERT_NO_FATAL_FAILURE(askForTheCodeOfAWithdrawal(sheet.get()));
    ASSERT_TRUE(minimiseAndRestore(sheet.get()));
    ASSERT_TRUE(minimiseAndRestore(sheet->codeSheet()));
    // Delivers events still queued from the restoring, so that a cancellation they might cause
    // shows in the checks below.
    QCoreApplication::processEvents();
    EXPECT_TRUE(sheet->totpBroker()->isPresented());
    EXPECT_TRUE(sheet->isSubmitting());
    EXPECT_FALSE(sheet->errorMessage());
    QTest::keyClicks(sheet->codeSheet()->field(), QStringLiteral("123456"));
    QTest::keyClick(sheet->codeSheet()->field(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return completed == 1; }));
    // The write that met the demand and its repetition after the code.
    EXPECT_EQ(count("PATCH", withdrawPath), 2u);
}

} // namespace
