/*
 * Opens the page that shows the session, the catalogue and the pending intent, and follows an
 * intent from staging through confirmation or cancelling to the answer or error that replaces it.
 * The legalIDE store lives in the fixture, apart from the page: a test stages an intent there
 * first, opens the page, waits for the catalogue load that opening starts, and then presses the
 * page's buttons. Confirming posts to the chat path, whose scripted reply decides between an
 * answer with its verdict, an error line and a sign-out. Several tests also measure geometry,
 * scrolling and keyboard focus, so they let layout and queued work settle before they look.
 */
#include "LegalIDE/LegalIDECalls.h"
#include "LegalIDE/LegalIDEView.h"
#include "Operations/OperationsView.h"
#include "Theme/StatusPill.h"
#include "Theme/ThemeWidgets.h"

#include "LegalIDEScreenSupport.h"
#include "VarnelClient/Behaviour/PlaceChecks.h"
#include "VarnelClient/Behaviour/TabWalk.h"
#include "VarnelClient/Theme/WholeTextChecks.h"
#include "support/TestSignals.h"

#include <QApplication>
#include <QClipboard>
#include <QScrollBar>
#include <QTest>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <algorithm>

namespace varnel::test {
namespace {

const std::string chatPath = "/qa/chat";

// Gives each test a page in a plain window and finds its widgets by object name. Closing or
// replacing the window destroys the page but leaves the store, session and scripted service as
// they were, which the tests on returning to the page build on.
class LegalIDEPage : public LegalIDEScreen
{
protected:
    // The window owns the page through its layout, so pointers into an earlier page are dead once
    // this is called again. The size is fixed because later checks compare against the width of
    // 790.
    LegalIDEView *openPage()
    {
        window = std::make_unique<QWidget>();
        window->resize(790, 600);
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        auto *page = new LegalIDEView(environment(), client);
        layout->addWidget(page);
        window->show();
        return page;
    }

    // Matches both the name and the type and gives null when either differs. The default fits
    // labels; a button, pill or text view has to be asked for by its own type.
    template <typename T = QLabel>
    static T *named(const QWidget *page, const char *name)
    {
        return page->findChild<T *>(QString::fromLatin1(name));
    }

    static QString text(const QWidget *page, const char *name) { return named(page, name)->text(); }

    // The answer, a blank line, then the verdict: the verdict's text starts one line of the answer's type below the
    // answer's text, wherever the page is scrolled, and in line with it.
    static ::testing::AssertionResult verdictFollowsTheAnswer(const QWidget *page)
    {
        // Both ends of the gap are mapped to the page's coordinates, so a scroll offset moves them
        // alike and cancels out. Margins are taken off on both sides, because the distance that
        // counts is between the texts and not between the widgets' edges.
        const auto *answer = named<WholeTextView>(page, "legalIDESubmissionAnswer");
        const auto *verdict = named<NaturalWidthLabel>(page, "legalIDESubmissionVerdict");
        if (!answer->isVisibleTo(page) || !verdict->isVisibleTo(page))
            return ::testing::AssertionFailure() << "the answer or the verdict is not shown";
        const int answerBottom = answer->mapTo(page, QPoint(0, answer->height() - WholeTextView::innerMargin)).y();
        const int verdictTop = verdict->mapTo(page, QPoint(0, verdict->contentsRect().top())).y();
        const int answerLeft = answer->mapTo(page, QPoint(WholeTextView::innerMargin, 0)).x();
        if (verdict->mapTo(page, verdict->contentsRect().topLeft()).x() != answerLeft)
            return ::testing::AssertionFailure() << "the verdict does not start in line with the answer";
        const int blankLine = answer->fontMetrics().lineSpacing();
        // Two pixels of slack absorb rounding in the layout. With a line spacing of 17, a gap of
        // 17 to 19 passes, while 16 or 20 fails.
        if (verdictTop - answerBottom < blankLine || verdictTop - answerBottom > blankLine + 2)
            return ::testing::AssertionFailure() << "the verdict starts " << verdictTop - answerBottom
                                                 << " points below the answer, not a blank line of " << blankLine;
        return ::testing::AssertionSuccess();
    }

    // Whether a label or a read-only text view of the page holds `text` whole.
    static bool showsWhole(const QWidget &page, const QString &text)
    {
        // QTextEdit and QPlainTextEdit share no text accessor, hence three searches. Hidden
        // widgets are found too, so a match says the page holds the text, not that it is on
        // screen.
        const auto labels = page.findChildren<QLabel *>();
        const auto views = page.findChildren<QTextEdit *>();
        const auto plainViews = page.findChildren<QPlainTextEdit *>();
        return std::any_of(labels.begin(), labels.end(), [&](const QLabel *l) { return l->text().contains(text); })
            || std::any_of(views.begin(), views.end(), [&](const QTextEdit *v) { return v->toPlainText().contains(text); })
            || std::any_of(plainViews.begin(), plainViews.end(),
                           [&](const QPlainTextEdit *v) { return v->toPlainText().contains(text); });
    }

    // c.review staged on case K-1 from a loaded catalogue.
    void stageReview(const json &capability = capabilityJSON("c.review"))
    {
        answerCatalog({ capability });
        bool ended = false;
        // The session is dereferenced here, so a test that signs out has to do it after staging.
        // The load must have ended before the next step, which takes its capability from the
        // loaded catalogue.
        legalIDE.load(std::make_shared<FirmAPILegalIDEService>(client), *session->professionalSession(), [&] { ended = true; });
        ASSERT_TRUE(waitUntil([&] { return ended; }));
        legalIDE.stage(legalIDE.capabilities().at(0), LegalIDEServerContext::legalCase(caseWithID("K-1")));
    }
};

TEST_F(LegalIDEPage, ShowsSessionCatalogAndCalibration)
{
    FirmWorkspaceSnapshot snapshot = FirmWorkspaceSnapshot::empty();
    // Three approvals are what the calibration text counts further down. The workspace is replaced
    // before the page opens, because the page receives its surroundings at construction.
    snapshot.approvals = { recordWithID("A1"), recordWithID("A2"), recordWithID("A3") };
    workspace = std::make_unique<WorkspaceStore>(snapshot);
    std::vector<json> entries;
    for (int i = 0; i < 6; ++i)
        entries.push_back(capabilityJSON("c." + std::to_string(i)));
    // The seventh entry is disabled and has no description, and it still counts in the total of 7.
    json bare = capabilityJSON("c.bare", { "contract" }, "contracts", false);
    bare["description"] = "";
    entries.push_back(bare);
    answerCatalog(entries);
    LegalIDEView *page = openPage();
    ASSERT_TRUE(waitUntil([&] { return legalIDE.capabilities().size() == 7; }));
    EXPECT_EQ(named<StatusPill>(page, "legalIDESessionPill")->text(), "JTI · Client · Device");
    EXPECT_EQ(text(page, "legalIDECatalogCount"), "7 项");
    const auto pills = page->findChildren<StatusPill *>(QStringLiteral("legalIDECatalogPill"));
    ASSERT_FALSE(pills.empty());
    EXPECT_EQ(pills.front()->text(), "可用于业务对象");
    EXPECT_EQ(text(page, "legalIDESubmissionText"),
              "从案件、证据、分析、文书、合同、背调或涉外业务面选择服务端能力后返回这里确认。");

    EXPECT_EQ(text(page, "legalIDECalibrationDetail"), "目录版本与能力代码由服务端响应签发；客户端不猜测或改写能力版本。");
    auto *picker = named<SegmentedPicker>(page, "legalIDECalibrationPicker");
    // Emitting the signal stands in for a user picking the third segment; index 2 is the approvals
    // area.
    emit picker->activated(2);
    EXPECT_EQ(text(page, "legalIDECalibrationDetail"), "当前工作区已同步 3 条审批记录；403 保留上下文并提示权限不足。");
    // The text function is called directly for zero approvals: it writes out the 0 rather than
    // dropping the sentence.
    EXPECT_EQ(calibrationDetail(CalibrationArea::approvals, 0), "当前工作区已同步 0 条审批记录；403 保留上下文并提示权限不足。");
    EXPECT_EQ(page->calibrationSelection(), CalibrationArea::approvals);
}

TEST_F(LegalIDEPage, ConfirmsThePendingIntentAndShowsTheAnswer)
{
    stageReview();
    // The blanks and the line break around the answer are there to be trimmed: the page must show
    // the two characters alone. The delay leaves time to see the button in its submitting state.
    ScriptedAnswer answer = ScriptedAnswer::json(
        200, json({ { "answer", "  结论\n" }, { "legal_source_registry", currentRegistryJSON() } }).dump());
    answer.delay = std::chrono::milliseconds(150);
    service.answer("POST", chatPath, answer);
    LegalIDEView *page = openPage();
    // Opening the page loads the catalogue again although staging has loaded it already. The
    // intent has to survive that second load.
    ASSERT_TRUE(waitUntil([&] { return !legalIDE.isLoading(); }));
    EXPECT_EQ(text(page, "legalIDEIntentName"), "审查 c.review");
    auto *intentLine = named<QLineEdit>(page, "legalIDEIntentLine");
    // U+2068 and U+2069 isolate the identifier, so that its own direction cannot reorder the rest
    // of the line.
    EXPECT_EQ(intentLine->text(), QStringLiteral("ide.capability.execute · case · \u2068K-1\u2069"));
    // The isolation is for display: a copy carries the identifier as the service sent it.
    intentLine->selectAll();
    intentLine->copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "ide.capability.execute · case · K-1");
    grabScreen(window.get(), QStringLiteral("legal-ide-page-pending"));

    auto *confirm = named<QPushButton>(page, "legalIDEConfirmButton");
    confirm->click();
    // Read straight after the click, before any event runs: the button has to change within the
    // click itself, which also closes it to a second press.
    EXPECT_EQ(confirm->text(), "提交中");
    EXPECT_FALSE(confirm->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return !legalIDE.isSubmitting(); }));
    EXPECT_FALSE(named<QWidget>(page, "legalIDEConfirmButton")->isVisibleTo(page)) << "no buttons after the answer";
    EXPECT_FALSE(named<QWidget>(page, "legalIDESubmissionText")->isVisibleTo(page));
    EXPECT_EQ(named<WholeTextView>(page, "legalIDESubmissionAnswer")->toPlainText(), "结论");
    EXPECT_EQ(text(page, "legalIDESubmissionVerdict"), "法源版本已核验 · 截至 2025-01-01T00:00:00Z · 3 项");
    EXPECT_TRUE(verdictFollowsTheAnswer(page));
    EXPECT_EQ(service.requests("POST", chatPath).size(), 1U);
    grabScreen(window.get(), QStringLiteral("legal-ide-page-answer"));
}

// An override the service put in a capability's name does not reverse it on the confirmation.
TEST_F(LegalIDEPage, TheIntentNameReadsInItsNaturalOrder)
{
    json hostile = capabilityJSON("c.review");
    hostile["name"] = "\u202Epartner 付款审批";
    stageReview(hostile);
    LegalIDEView *page = openPage();
    ASSERT_TRUE(waitUntil([&] { return !legalIDE.isLoading(); }));
    // The expected text has no U+202E left in it: the character is removed from what is shown, not
    // merely balanced by a closing mark.
    EXPECT_EQ(text(page, "legalIDEIntentName"), "partner 付款审批");
}

TEST_F(LegalIDEPage, TheAnswerTakesThePlaceOfTheConfirmationAndThePageStays)
{
    std::vector<json> capabilities;
    // Enough entries to make the page taller than its window, without which there would be nothing
    // to scroll. stageReview loads a single entry, so loading and staging are written out here.
    for (int i = 0; i < 24; ++i)
        capabilities.push_back(capabilityJSON("c.review-" + std::to_string(i)));
    answerCatalog(capabilities);
    bool ended = false;
    legalIDE.load(std::make_shared<FirmAPILegalIDEService>(client), *session->professionalSession(), [&] { ended = true; });
    ASSERT_TRUE(waitUntil([&] { return ended; }));
    legalIDE.stage(legalIDE.capabilities().at(0), LegalIDEServerContext::legalCase(caseWithID("K-1")));
    service.answer("POST", chatPath,
                   ScriptedAnswer::json(200, json({ { "answer", "结论" }, { "legal_source_registry", currentRegistryJSON() } })
                                                 .dump()));
    LegalIDEView *page = openPage();
    window->resize(980, 680);
    window->activateWindow();
    // QApplication reports no focus widget unless one of its windows is active, so the focus check
    // at the end depends on this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get(), varnel::test::windowWaitMs));
    auto *confirm = named<QPushButton>(page, "legalIDEConfirmButton");
    auto *scroll = scrollAreaOf(confirm);
    // Scrolled down as far as the button still shows, once the resized page has settled (its lists built ahead,
    // a pass at a time, fewer on a busy machine).
    ASSERT_TRUE(waitUntil([&] { return scroll->verticalScrollBar()->maximum() > 0 && backgroundCallsSettled(); }));
    ASSERT_TRUE(waitForAnimations());
    // Layout requests still in the queue could move the button after its position has been read.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // Leaves the button 12 pixels below the top of the view: at 900 in the page's content, the bar
    // goes to 888.
    scroll->verticalScrollBar()->setValue(confirm->mapTo(scroll->widget(), QPoint()).y() - 12);
    const int scrolled = scroll->verticalScrollBar()->value();
    ASSERT_GT(scrolled, 0);
    // The answer takes the place of the confirmation, whose start is above the view by this much.
    const int confirmationAbove = scrolled - confirm->parentWidget()->mapTo(scroll->widget(), QPoint()).y();
    confirm->setFocus(Qt::TabFocusReason);
    QTest::keyClick(confirm, Qt::Key_Space);
    // The end of submitting alone would also be true after a refusal; the intent being gone tells
    // that the answer was taken.
    ASSERT_TRUE(waitUntil([&] { return !legalIDE.isSubmitting() && !legalIDE.pendingIntent(); }));
    QCoreApplication::processEvents();

    auto *answer = named<WholeTextView>(page, "legalIDESubmissionAnswer");
    EXPECT_TRUE(insideTheView(answer)) << "the answer shows where the confirmation was";
    // If the card starts at 840 and the bar stands at 888, the start is 48 above the view and the
    // page may move by up to 88. A card that starts inside the view gives a negative number, which
    // counts as 0 and leaves the 40.
    EXPECT_LE(std::abs(scroll->verticalScrollBar()->value() - scrolled), std::max(confirmationAbove, 0) + 40)
        << "the page moves no further than to the answer's start: from " << scrolled << ", the confirmation "
        << confirmationAbove << " above the view";
    EXPECT_EQ(QApplication::focusWidget(), answer) << "focus goes to the result, not down the page";
    grabScreen(window.get(), QStringLiteral("legal-ide-page-answer-in-place"));
}

// 取消 pressed from the keyboard: the intent and its buttons go, and the keyboard rests on what the card says now,
// read by its words, in view, its ring around them and not across them.
TEST_F(LegalIDEPage, AfterCancellingTheKeyboardRestsOnWhatTheCardSays)
{
    stageReview();
    LegalIDEView *page = openPage();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get(), varnel::test::windowWaitMs));
    // Reached with Tab, as a user working with keys does.
    window->setAttribute(Qt::WA_KeyboardFocusChange);
    auto *cancel = named<QPushButton>(page, "legalIDECancelButton");
    cancel->setFocus(Qt::TabFocusReason);
    QTest::keyClick(cancel, Qt::Key_Space);
    // No wait is needed: cancelling is over when the key is released. The focus is looked at after
    // the next pass of events, once the buttons have gone.
    ASSERT_FALSE(legalIDE.pendingIntent());
    QCoreApplication::processEvents();

    QWidget *rests = QApplication::focusWidget();
    ASSERT_TRUE(rests);
    EXPECT_EQ(restingFaults(rests), "");
    EXPECT_TRUE(spokenTexts(rests).startsWith(QStringLiteral("尚无待确认操作"))) << tabwalk::describe(rests);
    // Direct children alone are searched, so a ring around something deeper inside does not count
    // for the widget that has the focus.
    const QWidget *ring = rests->findChild<QWidget *>(QStringLiteral("focusRing"), Qt::FindDirectChildrenOnly);
    EXPECT_TRUE(ring && ring->isVisible()) << "no ring shows where the keyboard rests";
    EXPECT_EQ(pixelsUnderTheRing(rests), 0) << "pixels of the card's texts drawn over by the ring";
}

TEST_F(LegalIDEPage, ReturningKeepsIntentAndAnswerButResetsTheTab)
{
    stageReview();
    LegalIDEView *page = openPage();
    // Picks the second tab, so that finding the first one after the return shows a reset and not a
    // tab that never changed.
    emit named<SegmentedPicker>(page, "legalIDECalibrationPicker")->activated(1);
    window.reset();
    page = openPage();
    EXPECT_EQ(page->calibrationSelection(), CalibrationArea::versions);
    // The chosen tab belongs to the page and goes with it, while the intent belongs to the store
    // and is still there for the new page.
    EXPECT_EQ(named<SegmentedPicker>(page, "legalIDECalibrationPicker")->currentIndex(), 0);
    ASSERT_TRUE(legalIDE.pendingIntent());
    EXPECT_EQ(text(page, "legalIDEIntentName"), "审查 c.review");

    named<QPushButton>(page, "legalIDECancelButton")->click();
    EXPECT_FALSE(legalIDE.pendingIntent());
    EXPECT_TRUE(named<QWidget>(page, "legalIDESubmissionText")->isVisibleTo(page));
}

TEST_F(LegalIDEPage, WithoutASessionNothingLoadsOrConfirms)
{
    stageReview();
    session->signOut();
    // Staging has already fetched the catalogue. Clearing the record lets the count of zero at the
    // end speak for this page alone.
    service.resetRecords();
    LegalIDEView *page = openPage();
    EXPECT_EQ(named<StatusPill>(page, "legalIDESessionPill")->text(), "原生会话未建立");
    auto *confirm = named<QPushButton>(page, "legalIDEConfirmButton");
    EXPECT_FALSE(confirm->isEnabled());
    // Calls the page directly, past the disabled button: the page has to refuse by itself when
    // there is no session.
    page->confirm(*legalIDE.pendingIntent());
    EXPECT_FALSE(legalIDE.isSubmitting());
    // Dropping an intent sends nothing, so it stays possible without a session.
    EXPECT_TRUE(named<QPushButton>(page, "legalIDECancelButton")->isEnabled());

    // Empties the store under the open page, which then has to say that there is no session rather
    // than that the catalogue is empty.
    legalIDE.cancelAndClear();
    EXPECT_TRUE(named<QWidget>(page, "legalIDECatalogNoSession")->isVisibleTo(page));
    QCoreApplication::processEvents();
    EXPECT_EQ(service.requestCount(), 0U);
    grabScreen(window.get(), QStringLiteral("legal-ide-page-no-session"));
}

TEST_F(LegalIDEPage, ARefusedConfirmationSignsOut)
{
    stageReview();
    service.answer("POST", chatPath, ScriptedAnswer::json(401, "{}"));
    LegalIDEView *page = openPage();
    ASSERT_TRUE(waitUntil([&] { return !legalIDE.isLoading(); }));
    named<QPushButton>(page, "legalIDEConfirmButton")->click();
    ASSERT_TRUE(waitUntil([&] { return !session->isAuthenticated(); }));
    EXPECT_EQ(session->errorMessage(), "原生专业会话已失效，请重新登录。");
    // The sign-out takes the intent with it, so nothing waits for confirmation when someone signs
    // in next. The store's own flag is down again as well, its message having reached the session.
    EXPECT_FALSE(legalIDE.pendingIntent());
    EXPECT_FALSE(legalIDE.requiresReauthentication());
}

// A long answer is shown whole, and the verdict on its receipt follows it whole, in reach right below the answer's box.
TEST_F(LegalIDEPage, ALongAnswerIsWholeAndItsVerdictShows)
{
    stageReview();
    json registry = currentRegistryJSON();
    // A receipt that counts no sources fails its check. The answer is still shown, and the verdict
    // under it turns into the warning expected below.
    registry["source_count"] = 0;
    std::string longAnswer;
    // Each 50th character is a line break: 100 rows of 49 characters, then one last character on a
    // row of its own. That makes 5,001 in all and gives the end a mark that can be recognised.
    for (int i = 0; i < 5'000; ++i)
        longAnswer += i % 50 == 49 ? "\n" : "答";
    longAnswer += "末";
    service.answer("POST", chatPath,
                   ScriptedAnswer::json(200, json({ { "answer", longAnswer }, { "legal_source_registry", registry } }).dump()));
    LegalIDEView *page = openPage();
    ASSERT_TRUE(waitUntil([&] { return !legalIDE.isLoading(); }));
    named<QPushButton>(page, "legalIDEConfirmButton")->click();
    ASSERT_TRUE(waitUntil([&] { return legalIDE.submissionAnswer().has_value(); }));
    QCoreApplication::processEvents();
    auto *verdict = named<NaturalWidthLabel>(page, "legalIDESubmissionVerdict");
    EXPECT_TRUE(verdict->isVisibleTo(page));
    EXPECT_EQ(verdict->text(), "法源版本回执校验失败，相关来源不可依赖");
    EXPECT_FALSE(verdict->isElided());
    auto *answer = named<WholeTextView>(page, "legalIDESubmissionAnswer");
    EXPECT_EQ(answer->toPlainText(), QString::fromStdString(longAnswer)) << "the answer whole, to its last character";
    // The limit is 360 pixels for the content, plus the frame above and below.
    EXPECT_LE(answer->height(), 360 + 2 * answer->frameWidth()) << "it scrolls rather than running down the page";
    EXPECT_TRUE(verdictFollowsTheAnswer(page));
    window->resize(980, 680);
    EXPECT_TRUE(shownWholeToItsLastLine(verdict, verdict->text()));
    answer->verticalScrollBar()->setValue(answer->verticalScrollBar()->maximum());
    // textCursor() returns a copy, and moving a copy does not scroll the view. The position
    // checked next therefore comes from the scroll bar alone.
    QTextCursor end = answer->textCursor();
    end.movePosition(QTextCursor::End);
    EXPECT_TRUE(answer->viewport()->rect().contains(answer->cursorRect(end).center()))
        << "the answer's last line is a scroll away";
    EXPECT_TRUE(insideTheView(answer) && insideTheView(verdict)) << "the answer's end and the verdict show together";
    grabScreen(window.get(), QStringLiteral("legal-ide-page-long-answer"));
    answer->selectAll();
    // Selected text has a paragraph separator for each line break, still one character each, so
    // the length stays 5,000 plus the last one.
    EXPECT_EQ(answer->textCursor().selectedText().size(), qsizetype(5'001));
}

TEST_F(LegalIDEPage, HostileAnswersAndErrorsStayBounded)
{
    stageReview();
    // Markup and a right-to-left mark come first, where they could sway how the format and
    // direction of the whole text are guessed. The reply carries no source registry.
    std::string longAnswer = "<script>alert(1)</script>\xE2\x80\x8F";
    for (int i = 0; i < 10'000; ++i)
        longAnswer += "答";
    service.answer("POST", chatPath, ScriptedAnswer::json(200, json({ { "answer", longAnswer } }).dump()));
    LegalIDEView *page = openPage();
    ASSERT_TRUE(waitUntil([&] { return !legalIDE.isLoading(); }));
    named<QPushButton>(page, "legalIDEConfirmButton")->click();
    ASSERT_TRUE(waitUntil([&] { return legalIDE.submissionMessage().has_value(); }));
    grabScreen(window.get(), QStringLiteral("legal-ide-page-hostile-answer"));
    EXPECT_TRUE(showsWhole(*page, QString(10'000, QChar(u'答')))) << "the whole answer is on the page";
    // A row of 10,000 characters must wrap or scroll inside the page; growing with it would push
    // the window past the 790 it was opened with.
    EXPECT_EQ(window->width(), 790) << "a long answer does not widen the window";
    EXPECT_LE(page->geometry().right(), window->rect().right());

    // The answer has used up the first intent, so a second one is staged before the reply is
    // switched to an error.
    legalIDE.stage(legalIDE.capabilities().at(0), LegalIDEServerContext::legalCase(caseWithID("K-1")));
    service.answer("POST", chatPath,
                   ScriptedAnswer::json(500, json({ { "detail", { { "code", "x" }, { "message", std::string(20'000, 'E') } } } }).dump()));
    named<QPushButton>(page, "legalIDEConfirmButton")->click();
    ASSERT_TRUE(waitUntil([&] { return legalIDE.errorMessage().has_value(); }));
    // Of the 20,000 characters in the service's message, at most 501 reach the error line.
    EXPECT_LE(text(page, "legalIDEErrorText").size(), 501);
    for (QLabel *label : page->findChildren<QLabel *>()) {
        if (!label->text().isEmpty()) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().left(40).toStdString();
        }
    }
    grabScreen(window.get(), QStringLiteral("legal-ide-page-hostile-error"));
}

// The page's error line, under the catalogue, is in view with the button: the refusal shows there alone.
TEST_F(LegalIDEPage, ARefusedConfirmationInViewShowsOnce)
{
    stageReview();
    service.answer("POST", chatPath,
                   ScriptedAnswer::json(500, json({ { "detail", { { "code", "x" }, { "message", "答疑服务暂不可用" } } } }).dump()));
    LegalIDEView *page = openPage();
    ASSERT_TRUE(waitUntil([&] { return !legalIDE.isLoading(); }));
    QTest::mouseClick(named<QPushButton>(page, "legalIDEConfirmButton"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return legalIDE.errorMessage().has_value() && !legalIDE.isSubmitting(); }));
    // Work still running could move the page or add another notice, so the copies are counted once
    // it has come to rest.
    ASSERT_TRUE(waitForBackgroundWork());
    QCoreApplication::processEvents();
    const QString error = text(page, "legalIDEErrorText");
    // Without this, an empty error line would turn the count below into a search for nothing.
    ASSERT_FALSE(error.isEmpty());
    grabScreen(window.get(), QStringLiteral("legal-ide-refusal-once"));
    EXPECT_EQ(copiesInView(window.get(), error), 1) << error.toStdString();
}

TEST_F(LegalIDEPage, RecordPagesBindTheirFirstServiceRecord)
{
    answerCatalog({ capabilityJSON("c.evidence", { "evidence" }, "evidence") });
    window = std::make_unique<QWidget>();
    window->resize(790, 600);
    auto *layout = new QVBoxLayout(window.get());
    // The first record has a local, made-up identifier and the second a real one. The page looks
    // at the first and does not fall back to E2, so there is no context.
    auto *page = new OperationsView(FirmSection::evidence, { recordWithID("E-local", true), recordWithID("E2") }, client,
                                    session.get(), workspace.get(), &legalIDE);
    layout->addWidget(page);
    window->show();
    ASSERT_TRUE(page->legalIDEStrip());
    ASSERT_TRUE(waitUntil([&] { return !legalIDE.isLoading() && !legalIDE.capabilities().empty(); }));
    EXPECT_FALSE(page->legalIDEStrip()->context()) << "a made-up identifier gives no context";
    EXPECT_TRUE(shows(page->legalIDEStrip(), "legalIDEStripHint"));

    const std::size_t sent = service.requestCount();
    // The new list starts with a record of the service, which gives the strip its context. The
    // catalogue is already in the store, so binding a record needs no request.
    page->setRecords({ recordWithID("E1") });
    ASSERT_TRUE(page->legalIDEStrip()->context());
    EXPECT_EQ(page->legalIDEStrip()->context()->sourceID(), "E1");
    EXPECT_EQ(page->legalIDEStrip()->context()->kind(), LegalIDEContextKind::evidence);
    EXPECT_EQ(service.requestCount(), sent) << "a new list sends nothing";
    grabScreen(window.get(), QStringLiteral("legal-ide-strip-evidence-page"));

    // Shares the session, workspace and store with the page above, so the missing strip comes from
    // the section alone.
    OperationsView approvals(FirmSection::approvals, {}, client, session.get(), workspace.get(), &legalIDE);
    EXPECT_FALSE(approvals.legalIDEStrip());
    EXPECT_TRUE(approvals.review()) << "the review keeps its panel";
}

} // namespace
} // namespace varnel::test
