/*
 * Drives the F14 review by clicks and keys against a scripted service, and checks what it sends,
 * what it shows and what a screen reader hears. The fixture scripts one assignment and two cells;
 * a test opens the task box, presses the row's button and gets the review as the box's sheet. A
 * submission re-reads the cells, posts the opinion, is asked for a step-up, verifies the typed
 * code and posts again, so one accepted opinion counts two POSTs. Answers must be scripted before
 * the step that asks for them, and records are reset just before the requests a test counts.
 */
#include "Behaviour/OneTimeCodeSheet.h"
#include "Professional/BaseF14DueDiligenceView.h"

#include "TaskBoxTestSupport.h"
#include "VarnelClient/Behaviour/Listening.h"
#include "VarnelClient/Behaviour/PlaceChecks.h"
#include "VarnelClient/Behaviour/WindowSystemEvents.h"

#include "Layout/LazyStack.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QScrollArea>
#include <QScrollBar>

using namespace varnel;
using namespace varnel::test;

namespace {

// Serves only tests that choose cellID first. A test that keeps the cell the review opens on has
// to build its path from numberedCellID(1).
const std::string opinionPath = cellsPath + "/" + cellID + "/opinions";

// The action and resource type together must lead the task box to the F14 review: openReview casts
// the sheet it gets to that type.
json f14Assignment()
{
    return assignmentJSON("record_opinion", "investment_transaction");
}

// Ids that differ only in their last group, so a row can be told by its number: 1 ends in
// 000000000001 and 99 in 000000000099.
std::string numberedCellID(int i)
{
    // 36 characters of a UUID and the closing null: the fixed part takes 24 and the padded number
    // 12.
    char id[37];
    std::snprintf(id, sizeof id, "3e0d6f4b-8a5c-4d9e-9f2a-%012d", i);
    return id;
}

// Shares the scripted assignment and cells among the tests, with helpers that bring the review to
// the state a test starts from.
class F14ReviewTest : public TaskBoxFirm
{
protected:
    void SetUp() override
    {
        TaskBoxFirm::SetUp();
        answerList(json::array({ f14Assignment() }));
        service.answer("GET", readPath, ScriptedAnswer::json(200, f14Assignment().dump()));
        // The numbered cell comes first, so it is the one the review opens on. cellID is second
        // and has to be chosen by a click, which lets a test tell a kept selection from a fallback
        // to the first row.
        service.answer("GET", cellsPath,
                       ScriptedAnswer::json(200, json::array({ cellJSON(numberedCellID(1), 1), cellJSON() }).dump()));
    }

    // Goes the user's way: the task box, its single row's button, then the sheet that opens. It
    // returns once the cells are loaded, so callers can use the rows at once. A caller that also
    // checks the task box passes viewOut.
    BaseF14DueDiligenceView *openReview(ProfessionalAssignmentsView **viewOut = nullptr)
    {
        ProfessionalAssignmentsView *view = openTaskBox();
        // EXPECT and not ASSERT in here: a failed ASSERT returns without a value, which a function
        // returning a pointer cannot do.
        EXPECT_TRUE(waitUntil([&] { return view->rows().size() == 1; }));
        view->rows().front()->actionButton()->click();
        auto *review = qobject_cast<BaseF14DueDiligenceView *>(view->sheet());
        EXPECT_NE(review, nullptr);
        // The null check keeps the wait from dereferencing a sheet that was not an F14 review; the
        // wait then fails instead of crashing.
        EXPECT_TRUE(waitUntil([&] { return review && !review->isLoading(); }));
        if (viewOut)
            *viewOut = view;
        return review;
    }

    // Looks only among the rows already built, and clicks nothing if none has the id, so a long
    // list would have to be scrolled to the row first.
    static void selectCellRow(BaseF14DueDiligenceView *review, const std::string &id)
    {
        for (BaseF14CellRow *row : review->rows()) {
            if (row->cell().id == id) {
                // A row just built is clicked once the layout has placed it.
                EXPECT_TRUE(waitUntil([&] { return !row->rect().isEmpty(); }));
                QTest::mouseClick(row, Qt::LeftButton);
            }
        }
    }

    // The review open on the cell, its digests typed, the service to accept the opinion after a step-up.
    BaseF14DueDiligenceView *readyToAccept(ProfessionalAssignmentsView **view)
    {
        BaseF14DueDiligenceView *review = openReview(view);
        selectCellRow(review, cellID);
        // The first POST is met with the step-up demand and the second, sent after the code is
        // verified, with 201. A test that submits through this helper expects two POSTs for one
        // opinion.
        service.answerSequence("POST", opinionPath, { stepUpDemand(), ScriptedAnswer::json(201, opinionJSON(4, 2).dump()) });
        service.answer("POST", verifyPath, grantAnswer());
        typeDigests(review);
        return review;
    }

    // Both fields get valid digests, which is what turns the submit button on. The letters differ
    // so that the two fields cannot be mistaken for one another.
    static void typeDigests(BaseF14DueDiligenceView *review)
    {
        child<QLineEdit>(review, "f14OpinionDigest")->setText(QString::fromStdString(digest('a')));
        child<QLineEdit>(review, "f14EvidenceDigest")->setText(QString::fromStdString(digest('b')));
    }

    // The chosen cell changes on the service before its opinion is submitted: the submission stops at the re-read
    // and the review says so (its message above the list).
    void submitAfterTheCellChanged(BaseF14DueDiligenceView *review, ProfessionalAssignmentsView *view)
    {
        // The cell is chosen while the service still gives its first state. Changing the answer
        // before this would leave the review with nothing to find changed.
        selectCellRow(review, cellID);
        // Both the version and the update time differ from what the review holds; the version, 3,
        // is what a test can look for after the refresh.
        json changed = cellJSON(cellID, 3);
        changed["updated_at"] = "2026-11-05T08:00:00Z";
        service.answer("GET", cellsPath,
                       ScriptedAnswer::json(200, json::array({ cellJSON(numberedCellID(1), 1), changed }).dump()));
        typeDigests(review);
        // Forgets the requests made while opening, but the scripted answers stay, so the counts
        // that follow belong to this submission alone.
        service.resetRecords();
        QTest::mouseClick(review->submitButton(), Qt::LeftButton);
        // Waits for the task box too, since the stopped submission makes it read its list again.
        EXPECT_TRUE(waitUntil([&] { return !review->isSubmitting() && !view->isLoading(); }));
    }
};

// Takes the submit button through its conditions: off with empty digests, off with each malformed
// one, on with two valid ones.
TEST_F(F14ReviewTest, OpensOnTheFirstCellWithTheOutcomeAtEvidenceInsufficient)
{
    BaseF14DueDiligenceView *review = openReview();
    ASSERT_EQ(review->rows().size(), 2u);
    EXPECT_EQ(review->selectedCell()->id, numberedCellID(1));
    EXPECT_EQ(child<QComboBox>(review, "f14OutcomePicker")->currentText(), QStringLiteral("证据不足"));
    EXPECT_FALSE(review->submitButton()->isEnabled());
    // Digests must be lower-case 64-hex as typed.
    for (const std::string &bad : { digest('a').substr(1), digest('a') + "a", digest('A'), digest('a').substr(1) + "g" }) {
        // The four bad values are 63 characters, 65 characters, 64 in upper case, and 64 with a
        // last letter g, which is no hex digit.
        child<QLineEdit>(review, "f14OpinionDigest")->setText(QString::fromStdString(bad));
        // The other digest is valid each time, so only the bad one can be what keeps the button
        // off.
        child<QLineEdit>(review, "f14EvidenceDigest")->setText(QString::fromStdString(digest('b')));
        EXPECT_FALSE(review->submitButton()->isEnabled()) << bad;
    }
    typeDigests(review);
    EXPECT_TRUE(review->submitButton()->isEnabled());
    // Another row clears the message but keeps the outcome and the digests.
    child<QComboBox>(review, "f14OutcomePicker")->setCurrentIndex(2);
    selectCellRow(review, cellID);
    EXPECT_EQ(review->selectedCell()->id, cellID);
    // Index 2 of the picker is this outcome. It differs from the one the review opens with, so a
    // reset on changing rows would show here.
    EXPECT_EQ(review->outcome(), BaseF14DueDiligenceOutcome::returnedForInformation);
    EXPECT_EQ(child<QLineEdit>(review, "f14OpinionDigest")->text().toStdString(), digest('a'));
    grabScreen(review, QStringLiteral("f14-review"));
}

// A cell row is read as one element by all it shows, in its order: code, version, title, evidence, status, risk.
TEST_F(F14ReviewTest, ACellRowIsReadByAllItShows)
{
    BaseF14DueDiligenceView *review = openReview();
    // Stops the test before front() is called on an empty list.
    ASSERT_FALSE(review->rows().empty());
    BaseF14CellRow *row = review->rows().front();
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(row);
    ASSERT_TRUE(accessible);
    const BaseF14DueDiligenceCell &cell = row->cell();
    // Built from the row's own cell rather than written out, so it follows the scripted data and
    // pins only the order and the words between the values.
    const QString expected = QString::fromStdString(cell.requirementCode) + QStringLiteral(" v")
        + QString::number(cell.version) + QLatin1Char(' ') + QString::fromStdString(cell.requirementTitle)
        + QStringLiteral(" 证据 ") + QString::number(cell.evidenceCount) + QStringLiteral(" · ")
        + QString::fromStdString(cell.assessmentStatus) + QStringLiteral(" · 风险候选 ")
        + QString::fromStdString(cell.riskCandidate);
    EXPECT_EQ(accessible->text(QAccessible::Name).toStdString(), expected.toStdString());
    EXPECT_EQ(accessible->role(), QAccessible::Button);
    // With no children, a reader cannot step into the labels and hear the same values a second
    // time.
    EXPECT_EQ(accessible->childCount(), 0);
}

// Each case holds the answer to a load at a gate, takes the screen away, and checks that the load
// ends without that answer and that nothing is sent after it.
TEST_F(F14ReviewTest, TheLoadAScreensAppearanceStartedStopsWhenTheScreenGoes)
{
    struct Case
    {
        const char *screen;
        std::string held;      // the answer held while the screen goes
        // Counted from before the screen opens. For the review it is 2, the task box's list and
        // the assignment's read; a third would be the cells, asked for after the review had gone.
        std::size_t sent;      // requests in all: nothing after the held one
        std::function<void()> open;
        std::function<void()> close;
    };
    ProfessionalAssignmentsView *view = nullptr;
    const std::vector<Case> cases = {
        { "F14 review", readPath, 2,
          [&] {
              view = openTaskBox();
              // A failed ASSERT in this lambda leaves the lambda only, and the test goes on to its
              // next line.
              ASSERT_TRUE(waitUntil([&] { return view->rows().size() == 1; }));
              view->rows().front()->actionButton()->click();
          },
          [&] { QTest::mouseClick(child(view->sheet(), "closeF14Button"), Qt::LeftButton); } },
        { "task box", listPath, 1,
          [&] {
              window = std::make_unique<QWidget>();
              placeInScrollPage(window.get(), new ProfessionalAssignmentsView(session.get(), workspace.get(), client));
              window->show();
          },
          [&] { window.reset(); } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.screen);
        // The list path answers with an array of assignments and the read path with a single one,
        // so the body has to fit the path held.
        ScriptedAnswer held = ScriptedAnswer::json(200, (c.held == listPath ? json::array({ f14Assignment() })
                                                                             : f14Assignment()).dump());
        // The gate is set before the answer is handed to the service, so the very first request
        // for the path is held.
        held.gate = std::make_shared<AnswerGate>();
        service.answer("GET", c.held, held);
        service.resetRecords();
        c.open();
        // The screen may go only once the request has arrived; closing sooner would test a load
        // that had not started.
        ASSERT_TRUE(waitUntil([&] { return count("GET", c.held) == 1; }));
        c.close();
        // The gate is still shut here, so the work can come down to none only by giving the
        // request up, not by finishing it.
        EXPECT_TRUE(waitForBackgroundWork(0, std::chrono::seconds(10))) << "the held request is given up";
        // Letting the answer out now gives a load that was still alive its chance to go on, which
        // the two counts below would show.
        held.gate->open();
        EXPECT_TRUE(waitForBackgroundWork());
        EXPECT_EQ(count("GET", c.held), 1u);
        EXPECT_EQ(service.requestCount(), c.sent);
        // Puts the same body back without the gate, so later requests for this path are answered
        // at once.
        service.answer("GET", c.held, ScriptedAnswer::json(200, held.body));
        // The review's case closes only its sheet and leaves the task box open; it goes here so
        // that the next case starts without a window. For the task box's own case this does
        // nothing.
        window.reset();
    }
}

TEST_F(F14ReviewTest, ALoadDuringALoadEmptiesTheListAndTheRunningLoadRefillsIt)
{
    BaseF14DueDiligenceView *review = openReview();
    service.resetRecords();
    review->loadCells();
    review->loadCells();
    // Looked at before the event loop runs again, so no answer can have refilled the list yet.
    EXPECT_TRUE(review->cells().empty());
    ASSERT_TRUE(waitUntil([&] { return !review->isLoading(); }));
    EXPECT_EQ(review->cells().size(), 2u);
    // One request for two calls: the second call joined the load already running instead of
    // starting its own.
    EXPECT_EQ(count("GET", cellsPath), 1u);
}

TEST_F(F14ReviewTest, SuccessClearsTheDigestsKeepsTheOutcomeAndTellsTheTaskBox)
{
    ProfessionalAssignmentsView *view = nullptr;
    BaseF14DueDiligenceView *review = readyToAccept(&view);
    service.resetRecords();
    QTest::mouseClick(review->submitButton(), Qt::LeftButton);
    // A second click while the first submission runs must add nothing. The count of 2 below is the
    // demanded POST and its repeat; another submission would raise it.
    QTest::mouseClick(review->submitButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return review->totpBroker()->isPresented(); }));
    grabScreen(review->codeSheet(), QStringLiteral("code-sheet-f14"));
    enterCode(review->totpBroker(), review->codeSheet(), QStringLiteral("135790"));
    ASSERT_TRUE(waitUntil([&] { return !review->isSubmitting() && !view->isLoading(); }));
    EXPECT_EQ(count("POST", opinionPath), 2u);
    EXPECT_EQ(view->successMessage(), std::optional<QString>(QStringLiteral("F14 单元格专业候选意见已提交；任务箱正在刷新。")));
    // The review stays open after a success, so a further opinion can be given from it.
    EXPECT_EQ(view->sheet(), review);
    EXPECT_EQ(review->message(), std::optional<QString>(QStringLiteral("单元格专业候选意见已提交；系统未声明尽调完成或法律放行。")));
    EXPECT_TRUE(child<QLineEdit>(review, "f14OpinionDigest")->text().isEmpty());
    EXPECT_TRUE(child<QLineEdit>(review, "f14EvidenceDigest")->text().isEmpty());
    // The picker was not touched in this test, so the outcome kept is the one the review opened
    // with.
    EXPECT_EQ(review->outcome(), BaseF14DueDiligenceOutcome::evidenceInsufficient);
    EXPECT_EQ(review->selectedCell()->id, cellID);
    // Off again because the digests were cleared: the same opinion cannot be sent twice by one
    // more click.
    EXPECT_FALSE(review->submitButton()->isEnabled());
    // The records were reset after opening, so this one read is the refresh that the success set
    // off.
    EXPECT_EQ(count("GET", listPath), 1u);
}

// The review holds the keyboard over the task box: an opinion's outcome is told once, by the review's line, not also
// by the task box's line behind it, neither while the review is open nor once it closes.
TEST_F(F14ReviewTest, AnOpinionsOutcomeIsToldOnceByTheReview)
{
    ProfessionalAssignmentsView *view = nullptr;
    BaseF14DueDiligenceView *review = readyToAccept(&view);
    Listening listening;
    review->submitButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(review->submitButton(), Qt::Key_Return);
    enterCode(review->totpBroker(), review->codeSheet(), QStringLiteral("135790"));
    ASSERT_TRUE(waitUntil([&] { return !review->isSubmitting() && !view->isLoading(); }));
    // Lets the task box's refresh finish as well, since a line told twice or by the wrong view
    // could come with it.
    ASSERT_TRUE(waitForBackgroundWork());
    const QString reviewOutcome = QStringLiteral("单元格专业候选意见已提交；系统未声明尽调完成或法律放行。");
    const QString taskBoxOutcome = QStringLiteral("F14 单元格专业候选意见已提交；任务箱正在刷新。");
    ASSERT_EQ(view->successMessage(), std::optional<QString>(taskBoxOutcome));
    EXPECT_EQ(Listening::timesSaid(reviewOutcome), 1) << Listening::transcript();
    EXPECT_EQ(Listening::timesSaid(taskBoxOutcome), 0) << Listening::transcript();

    // Closing gives the task box the screen again, which is when its own waiting line could be
    // told late.
    QTest::mouseClick(child(review, "closeF14Button"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return view->sheet() == nullptr; }));
    ASSERT_TRUE(waitForBackgroundWork());
    EXPECT_EQ(Listening::timesSaid(taskBoxOutcome), 0) << Listening::transcript();
}

// In one open review the message line keeps its last words while a write runs: each outcome is told all the same,
// once, whether its words are the last one's (a second accepted opinion, the same refusal again) or not.
TEST_F(F14ReviewTest, EveryOutcomeInOneOpenReviewIsToldOnce)
{
    ProfessionalAssignmentsView *view = nullptr;
    BaseF14DueDiligenceView *review = openReview(&view);
    selectCellRow(review, cellID);
    service.answer("POST", verifyPath, grantAnswer());
    const QString accepted = QStringLiteral("单元格专业候选意见已提交；系统未声明尽调完成或法律放行。");
    const QString refused = QStringLiteral("单元格已被另一复核锁定。");
    const struct
    {
        bool accept;
        const char *heard;
    } steps[] = {
        { true, "accepted once" },
        { true, "a second accepted opinion" },
        { true, "a third" },
        { false, "a refusal after a success" },
        { false, "the same refusal again" },
        { true, "a success after a refusal" },
    };
    Listening listening;
    int accepts = 0;
    int refusals = 0;
    for (const auto &step : steps) {
        SCOPED_TRACE(step.heard);
        if (step.accept)
            service.answerSequence("POST", opinionPath,
                                   { stepUpDemand(), ScriptedAnswer::json(201, opinionJSON(4, 2).dump()) });
        else
            service.answer("POST", opinionPath, professionalError(409, refused.toStdString()));
        // An accepted opinion empties the digests, so they are typed anew before each step.
        typeDigests(review);
        ASSERT_TRUE(waitUntil([&] { return review->submitButton()->isEnabled(); }));
        QTest::mouseClick(review->submitButton(), Qt::LeftButton);
        // A refusal answers the first POST with 409, so no step-up is asked for and there is no
        // code to enter.
        if (step.accept)
            enterCode(review->totpBroker(), review->codeSheet(), QStringLiteral("135790"));
        ASSERT_TRUE(waitUntil([&] { return !review->isSubmitting() && !view->isLoading(); }));
        ASSERT_TRUE(waitForBackgroundWork());
        ASSERT_EQ(review->message(), std::optional<QString>(step.accept ? accepted : refused));
        (step.accept ? accepts : refusals) += 1;
        // The counts are running totals: after the fourth step the acceptance must have been told
        // 3 times and the refusal once. Both are checked at each step, so a message told in place
        // of the other is caught.
        EXPECT_TRUE(waitUntil([&] { return Listening::timesSaid(accepted) == accepts; })) << Listening::transcript();
        EXPECT_TRUE(waitUntil([&] { return Listening::timesSaid(refused) == refusals; })) << Listening::transcript();
    }
    // Nothing told late, nor twice.
    for (int pass = 0; pass < 8; ++pass)
        QCoreApplication::processEvents();
    // The waits above end as soon as a count is right, so a repeat told later would slip by them.
    // After the extra passes the totals must still be 4 acceptances and 2 refusals.
    EXPECT_EQ(Listening::timesSaid(accepted), accepts) << Listening::transcript();
    EXPECT_EQ(Listening::timesSaid(refused), refusals) << Listening::transcript();
}

TEST_F(F14ReviewTest, AChangedCellIsADriftBeforeAnyWriteOneRefreshSelectionKept)
{
    ProfessionalAssignmentsView *view = nullptr;
    BaseF14DueDiligenceView *review = openReview(&view);
    submitAfterTheCellChanged(review, view);
    // The change is found by reading the cells before the write, so not even the POST that would
    // bring the step-up demand is sent.
    EXPECT_EQ(count("POST", opinionPath), 0u);
    EXPECT_EQ(count("GET", listPath), 1u);
    EXPECT_EQ(review->message(), std::optional<QString>(QStringLiteral("分派或资源状态已变化，请刷新后重试。")));
    EXPECT_EQ(review->selectedCell()->id, cellID);
    // The refresh brought in the new version while the same cell stayed chosen, so a retry starts
    // from the current state.
    EXPECT_EQ(review->selectedCell()->version, 3);
    // Unlike after a success, the digests stay, and the user need not type them again.
    EXPECT_EQ(child<QLineEdit>(review, "f14OpinionDigest")->text().toStdString(), digest('a'));
}

// A cell row pressed while the review shows a message: the message goes as the row is chosen, and the row stays under
// the pointer on every paint, though nothing above it can scroll.
TEST_F(F14ReviewTest, ChoosingACellLeavesItsRowUnderThePointerAsTheMessageGoes)
{
    ProfessionalAssignmentsView *view = nullptr;
    BaseF14DueDiligenceView *review = openReview(&view);
    submitAfterTheCellChanged(review, view);
    ASSERT_TRUE(review->message());
    BaseF14CellRow *row = nullptr;
    // The submission left cellID chosen, so this waits for the other row, built and given a size,
    // which the press will newly choose.
    ASSERT_TRUE(waitUntil([&] {
        for (BaseF14CellRow *candidate : review->rows())
            if (candidate->cell().id == numberedCellID(1) && !candidate->rect().isEmpty())
                row = candidate;
        return row != nullptr;
    }));
    QCoreApplication::processEvents();

    // Set up before the press, so that the paint in which the message goes is among those
    // recorded.
    PaintedPlaces places(row);
    // Press and release are sent apart because the message goes on the press: the row has to hold
    // its place while the button is still down.
    QTest::mousePress(row, Qt::LeftButton, Qt::NoModifier, row->rect().center());
    ASSERT_FALSE(review->message()) << "the message goes as the row is chosen";
    // Without at least one paint there would be no place to compare, and front() and back() below
    // would have nothing to read.
    ASSERT_TRUE(waitUntil([&] { return places.paints() > 0; }));
    for (int pass = 0; pass < 5; ++pass)
        QCoreApplication::processEvents();
    QTest::mouseRelease(row, Qt::LeftButton, Qt::NoModifier, row->rect().center());
    EXPECT_EQ(review->selectedCell()->id, numberedCellID(1));
    grabScreen(review, QStringLiteral("f14-row-chosen-after-a-message"));
    // One place in all means each paint found the row where the first one did; otherwise the first
    // and last heights are printed.
    EXPECT_EQ(places.places().size(), 1u) << "moved from " << places.places().front().y() << " to "
                                           << places.places().back().y();
}

TEST_F(F14ReviewTest, DismissingTheCodeSheetCancelsAndAnEmptyReturnIsRefusedByTheWrite)
{
    BaseF14DueDiligenceView *review = openReview();
    // No row is chosen in this test, so the opinion goes to the cell the review opened on.
    service.answer("POST", cellsPath + "/" + numberedCellID(1) + "/opinions", stepUpDemand());
    service.answer("POST", verifyPath, grantAnswer());
    typeDigests(review);

    QTest::mouseClick(review->submitButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return review->totpBroker()->isPresented(); }));
    QTest::keyClick(review->codeSheet(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !review->isSubmitting(); }));
    EXPECT_EQ(review->message(), std::optional<QString>(QStringLiteral("操作已取消。")));
    EXPECT_FALSE(review->codeSheet()->isVisible());

    // The digests are not typed again: they outlive the cancel, and the button can be pressed at
    // once.
    QTest::mouseClick(review->submitButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return review->totpBroker()->isPresented(); }));
    EXPECT_FALSE(review->codeSheet()->submitButton()->isEnabled());
    // The sheet's button is off for an empty field, but Return in the field still passes the empty
    // code on, and it is the write that refuses it by its format.
    QTest::keyClick(review->codeSheet()->field(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !review->isSubmitting(); }));
    EXPECT_EQ(review->message(), std::optional<QString>(QStringLiteral("动态验证码格式无效。")));
    // Holds for both halves: neither a dismissed prompt nor an empty code reaches the verify
    // request.
    EXPECT_EQ(count("POST", verifyPath), 0u);
}

TEST_F(F14ReviewTest, ClosingTheReviewMidWaitSendsNoVerifyAndNoWrite)
{
    BaseF14DueDiligenceView *review = openReview();
    const std::string path = cellsPath + "/" + numberedCellID(1) + "/opinions";
    service.answer("POST", path, stepUpDemand());
    service.answer("POST", verifyPath, grantAnswer());
    typeDigests(review);
    QTest::mouseClick(review->submitButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return review->totpBroker()->isPresented(); }));
    QTest::mouseClick(child(review, "closeF14Button"), Qt::LeftButton);
    // The write was waiting for a code; that the work ends at all shows that closing the review
    // released it.
    ASSERT_TRUE(waitForBackgroundWork());
    EXPECT_EQ(count("POST", verifyPath), 0u);
    // The one POST is the one answered with the step-up demand. The repeat that would carry the
    // opinion was not sent.
    EXPECT_EQ(count("POST", path), 1u);
}

TEST_F(F14ReviewTest, MinimisingWhileTheCodeIsAskedKeepsTheWriteWaiting)
{
    BaseF14DueDiligenceView *review = openReview();
    const std::string path = cellsPath + "/" + numberedCellID(1) + "/opinions";
    // The body of the 201 is empty because this test checks only that the second POST goes out,
    // not what the review says of it.
    service.answerSequence("POST", path, { stepUpDemand(), ScriptedAnswer::json(201, "{}") });
    service.answer("POST", verifyPath, grantAnswer());
    typeDigests(review);
    QTest::mouseClick(review->submitButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return review->totpBroker()->isPresented(); }));
    // Hiding the window must not be taken for dismissing the prompt, which would cancel the write.
    ASSERT_TRUE(minimiseAndRestore(review));
    QCoreApplication::processEvents();
    EXPECT_TRUE(review->totpBroker()->isPresented());
    EXPECT_TRUE(review->isSubmitting());
    QTest::keyClicks(review->codeSheet()->field(), QStringLiteral("123456"));
    QTest::keyClick(review->codeSheet()->field(), Qt::Key_Return);
    // The second POST shows that the write which was waiting before the window was minimised is
    // the one that went on.
    ASSERT_TRUE(waitUntil([&] { return count("POST", path) == 2 && !review->isSubmitting(); }));
    EXPECT_EQ(count("POST", verifyPath), 1u);
}

// Fills the list with a hundred cells whose texts carry markup, mixed writing directions and long
// unbroken words, and checks width, plain display and building on demand.
TEST_F(F14ReviewTest, HostileCellsStayInsideTheList)
{
    json cells = json::array();
    for (int i = 0; i < 100; ++i) {
        json cell = cellJSON(numberedCellID(i), i + 1);
        cell["requirement_title"] = i == 0 ? "<b>股权</b> تحقق من الملكية " + std::string(270, 'W')
                                            : "<a href='https://evil.example'>link</a> 第 " + std::to_string(i) + " 项";
        // Eighty letters with no place to break, so the row has to cut or wrap them itself to keep
        // the review within its width.
        cell["requirement_code"] = std::string(80, 'C');
        cells.push_back(cell);
    }
    service.answer("GET", cellsPath, ScriptedAnswer::json(200, cells.dump()));
    BaseF14DueDiligenceView *review = openReview();
    // Rows are built as they come into view: a screenful and the next, not the whole list.
    auto *list = review->findChild<LazyStack *>();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->count(), 100);
    auto *scroll = child<QScrollArea>(review, "f14CellList");
    // The list must be over two screens tall before rows are counted, or a low count would say
    // only that the layout was not done.
    ASSERT_TRUE(waitUntil([&] { return list->height() > 2 * scroll->viewport()->height(); }));
    EXPECT_LT(review->rows().size(), 50u);
    for (const BaseF14CellRow *row : review->rows()) {
        // Plain text shows tags as the letters they are; a label left to detect the format by
        // itself would render them.
        for (const QLabel *label : row->findChildren<QLabel *>())
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
    }
    EXPECT_LE(review->width(), 980);
    grabScreen(review, QStringLiteral("f14-hostile"));
    // Nothing is dropped: scrolled to its end, the list holds every cell.
    ASSERT_TRUE(waitUntil([&] {
        // Set again on each pass, because the end of the range can move as more rows are built and
        // measured.
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        return review->rows().size() == 100u;
    }));
    EXPECT_EQ(review->rows().back()->cell().id, numberedCellID(99));
}

// The list is one stop, its chosen cell: Tab leaves it from there, the arrows choose among its rows, and Space and
// Return press the row with the keyboard.
TEST_F(F14ReviewTest, RowsAreReachedAndChosenFromTheKeyboard)
{
    json cells = json::array();
    for (int i = 0; i < 4; ++i)
        cells.push_back(cellJSON(numberedCellID(i), i + 1));
    service.answer("GET", cellsPath, ScriptedAnswer::json(200, cells.dump()));
    BaseF14DueDiligenceView *review = openReview();
    ASSERT_TRUE(waitUntil([&] { return review->rows().size() == 4u; }));
    const auto rows = review->rows();
    EXPECT_EQ(review->selectedCell()->id, numberedCellID(0));
    // Tab stops at a StrongFocus widget and passes over a ClickFocus one, so giving the first only
    // to the chosen row makes the whole list a single stop.
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i]->focusPolicy(), i == 0 ? Qt::StrongFocus : Qt::ClickFocus) << "row " << i;
    rows[0]->setFocus(Qt::TabFocusReason);
    QTest::keyClick(rows[0], Qt::Key_Tab);
    EXPECT_FALSE(qobject_cast<BaseF14CellRow *>(review->focusWidget())) << "Tab leaves the list";
    // Going back must land on the chosen row, not on the last one, though the last is nearest in
    // order.
    QTest::keyClick(review->focusWidget(), Qt::Key_Backtab);
    ASSERT_EQ(review->focusWidget(), rows[0]);

    QTest::keyClick(rows[0], Qt::Key_Down);
    EXPECT_EQ(review->focusWidget(), rows[1]);
    EXPECT_EQ(review->selectedCell()->id, numberedCellID(1));
    EXPECT_TRUE(rows[1]->isSelected());
    // End goes from row 1 to row 3, the last of four, and the selection moves with the keyboard.
    QTest::keyClick(rows[1], Qt::Key_End);
    EXPECT_EQ(review->focusWidget(), rows[3]);
    EXPECT_EQ(review->selectedCell()->id, numberedCellID(3));
    QTest::keyClick(rows[3], Qt::Key_Up);
    EXPECT_EQ(review->selectedCell()->id, numberedCellID(2));
    EXPECT_FALSE(rows[1]->isSelected());

    // Moves the choice back to row 0 from code, so that the key on row 2 has something to change.
    // It is done again before Return, as Space has by then chosen row 2.
    review->selectCell(review->cells().front());
    QTest::keyClick(rows[2], Qt::Key_Space);
    EXPECT_EQ(review->selectedCell()->id, numberedCellID(2));
    review->selectCell(review->cells().front());
    QTest::keyClick(rows[2], Qt::Key_Return);
    EXPECT_EQ(review->selectedCell()->id, numberedCellID(2));
    // Return chose the cell and left the review open.
    EXPECT_TRUE(review->isVisible());
}

} // namespace

namespace {

// What a reader heard after the code prompt closed, in order: "alert: …" and "focus: …".
std::string heardSince(const QStringList &before)
{
    QStringList since = Listening::said();
    since.erase(since.begin(), since.begin() + std::min(before.size(), since.size()));
    return since.join(QStringLiteral(" | ")).toStdString();
}

} // namespace

// An opinion submitted from the keyboard, whatever its outcome: the outcome is heard first and once, then where the
// keyboard rests, as it is then, once: back in the field Return was typed in (emptied by an accepted opinion), or on
// the outcome itself, read by it, where the pressed submit stays off. Never on a cell the user did not choose.
TEST_F(F14ReviewTest, TheOutcomeIsHeardFirstThenWhereTheKeyboardRests)
{
    // The starting place matters because it decides where the keyboard can return: a field stays
    // usable, while the submit button goes off once the digests are cleared.
    enum class From { returnInTheField, theSubmitButton };
    enum class Answer { accepted, redirected, cancelled };
    const struct
    {
        const char *what;
        From from;
        Answer answer;
        const char *restsOn;
    } cases[] = {
        { "accepted, Return typed in the field", From::returnInTheField, Answer::accepted, "f14EvidenceDigest" },
        { "accepted, the submit pressed", From::theSubmitButton, Answer::accepted, "f14Message" },
        { "a redirect refused, Return typed in the field", From::returnInTheField, Answer::redirected, "f14EvidenceDigest" },
        { "the prompt cancelled, Return typed in the field", From::returnInTheField, Answer::cancelled, "f14EvidenceDigest" },
    };
    ProfessionalAssignmentsView *view = nullptr;
    BaseF14DueDiligenceView *review = openReview(&view);
    selectCellRow(review, cellID);
    service.answer("POST", verifyPath, grantAnswer());
    Listening listening;
    for (const auto &step : cases) {
        SCOPED_TRACE(step.what);
        // In the cancelled case only the demand is used, since no second POST follows an Escape.
        service.answerSequence("POST", opinionPath,
                               { stepUpDemand(), step.answer == Answer::redirected
                                     ? ScriptedAnswer::json(302, "{}")
                                     : ScriptedAnswer::json(201, opinionJSON(4, 2).dump()) });
        typeDigests(review);
        ASSERT_TRUE(waitUntil([&] { return review->submitButton()->isEnabled(); }));
        QWidget *control = step.from == From::returnInTheField ? child<QWidget>(review, "f14EvidenceDigest")
                                                               : review->submitButton();
        // A widget has the keyboard focus only in the active window, so without this the wait on
        // hasFocus could not end.
        QApplication::setActiveWindow(review);
        control->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(waitUntil([&] { return control->hasFocus(); }));
        QTest::keyClick(control, step.from == From::returnInTheField ? Qt::Key_Return : Qt::Key_Space);
        ASSERT_TRUE(waitUntil([&] { return review->totpBroker()->isPresented(); }));
        // The write waits for the code meanwhile.
        ASSERT_TRUE(waitForBackgroundWork(1));
        // Taken once the prompt is up, so what was heard as it opened is left out of the
        // comparison.
        const QStringList before = Listening::said();
        if (step.answer == Answer::cancelled)
            QTest::keyClick(review->codeSheet(), Qt::Key_Escape);
        else
            enterCode(review->totpBroker(), review->codeSheet(), QStringLiteral("135790"));
        // The window system makes the review active again as the prompt closes.
        ASSERT_TRUE(waitUntil([&] { return !review->codeSheet()->isVisible(); }));
        QApplication::setActiveWindow(review);
        ASSERT_TRUE(waitUntil([&] { return !review->isSubmitting() && !review->isLoading() && !view->isLoading(); }));
        ASSERT_TRUE(waitForBackgroundWork());
        QWidget *rest = child<QWidget>(review, step.restsOn);
        ASSERT_TRUE(waitUntil([&] { return review->focusWidget() == rest && heardSince(before).find("focus") != std::string::npos; }))
            << "the keyboard is on " << (review->focusWidget() ? review->focusWidget()->objectName().toStdString() : "nothing")
            << "; heard: " << heardSince(before);
        // A repeated alert or a second focus report would come in these passes and be joined to
        // the text compared below.
        for (int pass = 0; pass < 8; ++pass)
            QCoreApplication::processEvents();
        ASSERT_TRUE(review->message());
        const QString outcome = *review->message();
        // Where the keyboard rests on the message, reading that focus tells the outcome, so an
        // alert besides would say it twice. Where it rests in the field, an alert tells the
        // outcome and the field's name follows.
        const std::string expected = rest == review->findChild<QWidget *>(QStringLiteral("f14Message"))
            ? QString(QStringLiteral("focus: ") + outcome).toStdString()
            : QString(QStringLiteral("alert: ") + outcome + QStringLiteral(" | focus: 证据快照 SHA-256")).toStdString();
        EXPECT_EQ(heardSince(before), expected);
    }
}
