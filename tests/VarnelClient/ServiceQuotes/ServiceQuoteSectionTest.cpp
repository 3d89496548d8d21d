/*
 * Checks the quote panel of a case: when it reads, what it offers for each status, how it refuses
 * input and how it tells an outcome to eye and ear. The tests script the service, show the panel
 * alone or inside a scrolling page, let it settle, then find fields and buttons by object name and
 * use them. A successful write is followed by a read of that quote's events, so tests that post
 * script both answers. Loads and writes run in the background and are tracked by the store, whose
 * flags decide when the panel may be examined.
 */
#include "ServiceQuotes/ServiceQuoteSection.h"
#include "ServiceQuotes/ServiceQuoteStore.h"
#include "Theme/MacTheme.h"
#include "Theme/StatusPill.h"
#include "Theme/ThemeWidgets.h"

#include "CasesTestSupport.h"
#include "ServiceQuoteFixtures.h"
#include "support/Screenshot.h"
#include "VarnelClient/Behaviour/Listening.h"
#include "VarnelClient/Behaviour/PlaceChecks.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <atomic>
#include <functional>

using namespace varnel;
using namespace varnel::test;
using namespace varnel::test::quotes;

namespace {

// The refusal given on the client, before anything is sent. Several tests compare it word for
// word, so it has to change together with the panel's own text.
const QString invalidInput = QStringLiteral("报价输入不满足严格合同，已停止提交。");

// Builds the panel around a case and gathers the look-ups that the tests share. ScriptedFirm
// supplies the service, the client and the signed-in session.
class ServiceQuoteSectionTest : public ScriptedFirm
{
protected:
    // Without a version the case stands for one whose version the service did not send, and a null
    // store means the fixture's signed-in session. The caller owns the panel, which must be
    // destroyed before a store passed in here.
    std::unique_ptr<ServiceQuoteSection> panel(std::optional<int> version = 4, SessionStore *store = nullptr, int width = 720)
    {
        auto view = std::make_unique<ServiceQuoteSection>(store ? store : session.get(),
                                                          FirmCase::fromJSON(caseJSON("case-1", "acct-1", version, "买卖合同纠纷")),
                                                          client);
        view->resize(width, 900);
        // The panel has to be shown, because the visibility checks below would be false for
        // everything in a window that was never opened.
        view->show();
        QCoreApplication::processEvents();
        return view;
    }

    // The panel, loaded, in a page of the minimum window size, as the case detail shows it.
    ServiceQuoteSection *inPage(QScrollArea &page)
    {
        page.resize(980, 680);
        page.setWidgetResizable(true);
        auto *view = new ServiceQuoteSection(session.get(), FirmCase::fromJSON(caseJSON("case-1", "acct-1", 4, "买卖合同纠纷")),
                                             client);
        // The scroll area takes ownership of the panel here, so the returned pointer is good only
        // as long as the page lives.
        page.setWidget(view);
        page.show();
        // Keyboard focus and what is told about it depend on the window being active.
        page.activateWindow();
        settle(*view);
        return view;
    }

    void answerQuotes(const Json &list)
    {
        // The path carries no query, so this one list answers whichever case is asked for. A test
        // that needs a list for each case looks at the query through answerWith.
        service.answer("GET", "/service-quotes", ScriptedAnswer::json(200, list.dump()));
    }

    std::size_t quoteReads() const { return service.requests("GET", "/service-quotes").size(); }

    static void settle(ServiceQuoteSection &view)
    {
        // Both flags are watched because a write and a load are tracked apart. On a timeout the
        // assertion leaves only this function: the test is marked as failed, but its caller goes
        // on.
        ASSERT_TRUE(waitUntil([&] { return !view.store()->isLoading() && !view.store()->isMutating(); }));
        // The widgets get a turn to follow the store's last change before they are examined.
        QCoreApplication::processEvents();
    }

    template <typename T = QWidget>
    static T *child(const QWidget &view, const char *name)
    {
        // The type counts as well as the name: a widget with this name but another class is not
        // found. The check names what is missing and returns null, so a caller that uses the
        // pointer at once relies on the widget being there.
        auto *found = view.findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // The whole panel at its width, as the case detail's scroll area shows it.
    static void snap(QWidget &view, const QString &name)
    {
        QCoreApplication::processEvents();
        // Takes the larger of the two heights, so that text wrapped at this width is not cut off
        // in the picture. The panel keeps the new height afterwards.
        view.resize(view.width(), std::max(view.minimumSizeHint().height(), view.heightForWidth(view.width())));
        grabScreen(&view, name);
    }

    static QString lineText(const QWidget &view, const char *name)
    {
        auto *line = child<QLabel>(view, name);
        // A hidden line counts as empty even if it still holds an old text, so an empty result
        // means that nothing is shown to the user.
        return line && line->isVisible() ? line->text() : QString();
    }

    static bool shown(const QWidget &view, const char *name)
    {
        auto *widget = child(view, name);
        // isVisible also needs every parent to be shown, so a widget inside a closed area counts
        // as not shown.
        return widget && widget->isVisible();
    }

    // A form the draft accepts.
    static void fillDraft(ServiceQuoteSection &view)
    {
        child<QToolButton>(view, "quoteEditorToggle")->setChecked(true);
        child<QLineEdit>(view, "quoteTitleField")->setText(QStringLiteral("采购合同争议一审法律服务"));
        child<QLineEdit>(view, "quoteAmountField")->setText(QStringLiteral("12888.90"));
        // The empty line and the spaces around the second item are there to be cleaned away; the
        // saved draft must hold two trimmed items.
        child<QPlainTextEdit>(view, "quoteScopeItems")->setPlainText(QStringLiteral("起诉状起草\n\n  一审出庭 \n"));
        child<QPlainTextEdit>(view, "quoteAssumptions")->setPlainText(QStringLiteral("不含鉴定费"));
        child<QPlainTextEdit>(view, "quoteExclusions")->setPlainText(QStringLiteral("二审"));
        child<QPlainTextEdit>(view, "quoteDeliverables")->setPlainText(QStringLiteral("起诉状"));
        child<QPlainTextEdit>(view, "quoteAdjustmentTerms")->setPlainText(QStringLiteral("案情重大变化时另行协商调整费用"));
        // The validity field is left as it is, so that a test can set it to a value of its own.
        child<QLineEdit>(view, "quoteCounterpartyHash")->setText(QString::fromStdString(hex64('a')));
    }
};

TEST_F(ServiceQuoteSectionTest, GatesShowTheirTextsAndReadNothing)
{
    auto signedOut = signedOutSession();
    // This panel lacks both the version and the session, and the text about the version wins. The
    // next panel lacks only the session and gets the other text.
    auto noVersion = panel(std::nullopt, signedOut.get());
    EXPECT_EQ(child<MessageLine>(*noVersion, "quoteGate")->text(), QStringLiteral("案件缺少服务端 version，报价入口已失败关闭；刷新案件后重试。"));
    EXPECT_TRUE(child<NaturalWidthLabel>(*noVersion, "quoteBindingLine")->text().endsWith(QStringLiteral("缺失")));
    // The load identity joins case id, version and actor. A missing version is written as 0 and a
    // missing actor as signed-out.
    EXPECT_EQ(noVersion->loadIdentity(), QStringLiteral("case-1|0|signed-out"));
    EXPECT_FALSE(shown(*noVersion, "quoteEditor"));
    EXPECT_TRUE(shown(*noVersion, "quoteBoundaryNotice"));
    snap(*noVersion, QStringLiteral("service-quote-gate"));

    auto noSession = panel(4, signedOut.get());
    EXPECT_EQ(child<MessageLine>(*noSession, "quoteGate")->text(), QStringLiteral("请先完成原生专业 MFA 会话；本功能不会保存或另行采集 token。"));
    EXPECT_TRUE(noSession->loadIdentity().endsWith(QStringLiteral("|signed-out")));
    // Covers both panels: a closed gate also keeps the list from being read.
    EXPECT_EQ(quoteReads(), 0u);
}

TEST_F(ServiceQuoteSectionTest, LoadsOnceForEachLoadIdentity)
{
    answerQuotes(Json::array({ quoteJSON() }));
    auto view = panel();
    settle(*view);
    EXPECT_EQ(quoteReads(), 1u);
    const QString identity = view->loadIdentity();
    // The panel reads again when this string changes. It is made of the case id, the case version
    // and the actor's id.
    EXPECT_EQ(identity, QStringLiteral("case-1|4|") + QString::fromStdString(SignInScript::identity()["actor_user_id"]));
    // The session's own id stays out of the identity, so a fresh session id alone does not make it
    // a different one.
    EXPECT_FALSE(identity.contains(QString::fromLatin1(SignInScript::sessionJTI)));

    // The session store publishing without a new actor, and the same case again, read nothing.
    emit session->changed();
    // An equal case in a new object gives the same identity, so it must not count as a change.
    view->setCase(FirmCase::fromJSON(caseJSON("case-1", "acct-1", 4, "买卖合同纠纷")));
    QCoreApplication::processEvents();
    EXPECT_EQ(quoteReads(), 1u);

    // A new case version reads again.
    view->setCase(FirmCase::fromJSON(caseJSON("case-1", "acct-1", 5, "买卖合同纠纷")));
    settle(*view);
    EXPECT_EQ(quoteReads(), 2u);

    // Signing out clears the panel; another actor's session reads again.
    session->signOut();
    ASSERT_TRUE(waitUntil([&] { return !session->professionalSession(); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(view->store()->quotes().empty());
    EXPECT_TRUE(shown(*view, "quoteGate"));
    Json other = SignInScript::identity();
    // The rest of the identity stays as in the usual sign-in, so the actor at the end of the load
    // identity is the part that differs.
    other["actor_user_id"] = "9f1c2b8e-3d4a-4c5b-9e7f-0a1b2c3d4e5f";
    service.answer("GET", "/auth/firm/professional/me", ScriptedAnswer::json(200, other.dump()));
    session->signIn("zhang.san", "secret", std::nullopt);
    // Signing in takes two steps, and the professional session that the panel needs exists only
    // after the second. The code may be sent only once the first step has asked for it.
    ASSERT_TRUE(waitUntil([&] { return session->requiresProfessionalMFA(); }));
    session->completeProfessionalMFA("123456");
    // Waiting for the request itself comes first: settle alone could return before the new read
    // has begun, when neither flag is set yet.
    ASSERT_TRUE(waitUntil([&] { return quoteReads() == 3u; }));
    settle(*view);
    EXPECT_TRUE(view->loadIdentity().endsWith(QStringLiteral("9f1c2b8e-3d4a-4c5b-9e7f-0a1b2c3d4e5f")));
    EXPECT_EQ(view->store()->quotes().size(), 1u);
}

TEST_F(ServiceQuoteSectionTest, DraftEditorRefusesLocallyAndSavesACheckedDraft)
{
    answerQuotes(Json::array());
    auto view = panel();
    settle(*view);
    EXPECT_TRUE(shown(*view, "quoteEmpty"));
    const auto posts = [&] { return service.requests("POST", "/service-quotes").size(); };

    child<QToolButton>(*view, "quoteEditorToggle")->setChecked(true);
    // The first press is on an empty form; the loop below then spoils an otherwise valid form
    // through its validity alone.
    child<QPushButton>(*view, "quoteSaveDraftButton")->click();
    EXPECT_EQ(lineText(*view, "quoteErrorLine"), invalidInput);
    // A leading space, a trailing unit and an empty field are each refused. The text has to be a
    // whole number as it stands, though a plus sign is accepted further down.
    for (const char *validity : { " 30", "30天", "" }) {
        fillDraft(*view);
        child<QLineEdit>(*view, "quoteValidityField")->setText(QString::fromUtf8(validity));
        child<QPushButton>(*view, "quoteSaveDraftButton")->click();
        EXPECT_EQ(lineText(*view, "quoteErrorLine"), invalidInput) << validity;
    }
    // Four presses so far and no request: the refusals came from the client.
    EXPECT_EQ(posts(), 0u);

    Json created = quoteJSON("q-new");
    service.answer("POST", "/service-quotes", ScriptedAnswer::json(200, created.dump()));
    // The saved draft is at version 1, so its chain consists of a single event.
    service.answer("GET", "/service-quotes/q-new/events", ScriptedAnswer::json(200, eventsJSON(1).dump()));
    child<QLineEdit>(*view, "quoteValidityField")->setText(QStringLiteral("+30"));
    snap(*view, QStringLiteral("service-quote-draft-editor"));
    child<QPushButton>(*view, "quoteSaveDraftButton")->click();
    // Looked at before settling: the old refusal goes with the press that is accepted, not with
    // the answer.
    EXPECT_EQ(lineText(*view, "quoteErrorLine"), QString());
    settle(*view);
    ASSERT_EQ(posts(), 1u);
    const Json body = Json::parse(service.requests("POST", "/service-quotes").front().body);
    EXPECT_EQ(body["validity_days"], 30);
    // The typed 12888.90 is sent as minor units: 12888.90 x 100 = 1288890.
    EXPECT_EQ(body["amount_minor"], 1288890);
    EXPECT_EQ(body["scope_items"], Json({ "起诉状起草", "一审出庭" }));
    // The version of the case that the panel was opened with, sent along with the draft.
    EXPECT_EQ(body["expected_case_version"], 4);
    EXPECT_FALSE(shown(*view, "quoteEditor"));
    // The editor closes after saving but keeps what was typed.
    EXPECT_EQ(child<QLineEdit>(*view, "quoteTitleField")->text(), QStringLiteral("采购合同争议一审法律服务"));
    EXPECT_EQ(lineText(*view, "quoteSuccessLine"), QStringLiteral("报价草稿已保存；当前不具约束力。"));
    EXPECT_EQ(view->store()->selectedQuoteID(), std::optional<std::string>("q-new"));
    EXPECT_EQ(view->findChildren<QWidget *>(QStringLiteral("quoteEventRow")).size(), 1);
}

TEST_F(ServiceQuoteSectionTest, LinesKeepNonBlankPiecesUntrimmed)
{
    // A line may end with a line feed, with a carriage return and line feed, or with U+2028, and
    // no carriage return stays behind on the piece. The spaces around b are kept here, since
    // trimming happens later, when the draft is made.
    EXPECT_EQ(ServiceQuoteSection::lines(QStringLiteral("a\n  \n b \r\nc\u2028d\n")),
              (QStringList { QStringLiteral("a"), QStringLiteral(" b "), QStringLiteral("c"), QStringLiteral("d") }));
    EXPECT_TRUE(ServiceQuoteSection::lines(QStringLiteral(" \n\t\n")).isEmpty());
}

TEST_F(ServiceQuoteSectionTest, DetailShowsItsDigestsAndAWithdrawnQuotesReason)
{
    answerQuotes(Json::array({ quoteJSON("d", "case-1", "draft", 1, "2026-05-03T08:00:00Z"),
                               quoteJSON("w", "case-1", "withdrawn", 5, "2026-05-01T08:00:00Z") }));
    auto view = panel();
    settle(*view);
    // These two belong to the draft, which is selected on load. The withdrawn quote carries more
    // digests, so the count changes with the selection further down.
    EXPECT_EQ(view->findChildren<QWidget *>(QStringLiteral("quoteDigestRow")).size(), 2);
    EXPECT_EQ(child<QComboBox>(*view, "quotePicker")->count(), 2);

    // The selection is made in the store and not in the picker, so this also checks that the panel
    // follows the store.
    view->store()->select("w");
    QCoreApplication::processEvents();
    auto *pill = child<StatusPill>(*view, "quoteStatusPill");
    EXPECT_EQ(pill->text(), QStringLiteral("已撤回（仅内部审计）"));
    EXPECT_EQ(pill->tone(), MacTheme::danger());
    EXPECT_EQ(child<NaturalWidthLabel>(*view, "quoteWithdrawalReasonLine")->text(), QStringLiteral("撤回原因：客户撤销委托意向"));
    EXPECT_TRUE(shown(*view, "quoteBoundaryLine"));
    EXPECT_EQ(view->findChildren<QWidget *>(QStringLiteral("quoteDigestRow")).size(), 5); // with the review digests and "撤回授权"
    // A quote that is already withdrawn cannot be withdrawn a second time.
    EXPECT_FALSE(shown(*view, "quoteWithdrawArea"));
    snap(*view, QStringLiteral("service-quote-withdrawn"));
}

TEST_F(ServiceQuoteSectionTest, ActionCardFollowsTheStatus)
{
    Json list = Json::array();
    // There is one quote for each status the enum knows, and the status's wire text doubles as its
    // id. That lets the loop below select a quote by naming its status.
    for (const auto &entry : ServiceQuoteEnum<ServiceQuoteStatus>::cases)
        list.push_back(quoteJSON(std::string(entry.wire), "case-1", std::string(entry.wire), 2));
    answerQuotes(list);
    auto view = panel();
    settle(*view);
    // area names the one part of the card that the status shows; withdraw tells whether withdrawal
    // is offered beside it. The four statuses that end a quote have only the closing note and no
    // withdrawal.
    struct Row { const char *status; const char *area; bool withdraw; };
    const Row rows[] = {
        { "draft", "quoteSubmitArea", true },          { "pending_review", "quoteReviewArea", true },
        { "approved", "quoteIssueArea", true },        { "issued", "quoteExternalArea", true },
        { "rejected", "quoteTerminalNote", false },    { "accepted", "quoteTerminalNote", false },
        { "declined", "quoteTerminalNote", false },    { "withdrawn", "quoteTerminalNote", false },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.status);
        view->store()->select(row.status);
        QCoreApplication::processEvents();
        // All five areas are checked for each status, so an area left over from the quote selected
        // before would be noticed.
        for (const char *area : { "quoteSubmitArea", "quoteReviewArea", "quoteIssueArea", "quoteExternalArea", "quoteTerminalNote" })
            EXPECT_EQ(shown(*view, area), std::string_view(area) == row.area) << area;
        EXPECT_EQ(shown(*view, "quoteWithdrawArea"), row.withdraw);
    }
    view->store()->select("issued");
    QCoreApplication::processEvents();
    snap(*view, QStringLiteral("service-quote-external-decision"));
}

TEST_F(ServiceQuoteSectionTest, ReviewWaitsForTheSeparationTickAndResetsAfterSuccess)
{
    answerQuotes(Json::array({ quoteJSON("q-1", "case-1", "pending_review", 2) }));
    service.answer("POST", "/service-quotes/q-1/review",
                   ScriptedAnswer::json(200, quoteJSON("q-1", "case-1", "rejected", 3).dump()));
    service.answer("GET", "/service-quotes/q-1/events", ScriptedAnswer::json(200, eventsJSON(3).dump()));
    auto view = panel();
    settle(*view);
    auto *button = child<QPushButton>(*view, "quoteReviewButton");
    EXPECT_FALSE(button->isEnabled());
    // The outer spaces and the doubled space inside are deliberate: the posted note must come out
    // trimmed, with a single space between its parts.
    child<QLineEdit>(*view, "quoteReviewNote")->setText(QStringLiteral("  范围与  收费政策已复核 "));
    child<QLineEdit>(*view, "quoteConflictHash")->setText(QString::fromStdString(hex64('c')));
    child<QLineEdit>(*view, "quoteFeePolicyHash")->setText(QString::fromStdString(hex64('d')));
    // Index 1 is the rejecting decision, which matches the rejected quote scripted as the answer.
    child<SegmentedPicker>(*view, "quoteReviewDecision")->setCurrentIndex(1);
    // The tick that the reviewer is another person is set last, after the note and both digests,
    // and the button is then enabled.
    child<QCheckBox>(*view, "quoteSeparatedReviewer")->setChecked(true);
    EXPECT_TRUE(button->isEnabled());
    snap(*view, QStringLiteral("service-quote-review"));
    button->click();
    settle(*view);
    const auto posted = service.requests("POST", "/service-quotes/q-1/review");
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(Json::parse(posted[0].body)["review_note"], "范围与 收费政策已复核");
    EXPECT_EQ(lineText(*view, "quoteSuccessLine"), QStringLiteral("异人复核已驳回。"));
    // After a success the tick, the note and the digest are emptied, so the next review has to be
    // confirmed afresh. The decision is the exception and keeps index 1.
    EXPECT_FALSE(child<QCheckBox>(*view, "quoteSeparatedReviewer")->isChecked());
    EXPECT_TRUE(child<QLineEdit>(*view, "quoteReviewNote")->text().isEmpty());
    EXPECT_TRUE(child<QLineEdit>(*view, "quoteConflictHash")->text().isEmpty());
    EXPECT_EQ(child<SegmentedPicker>(*view, "quoteReviewDecision")->currentIndex(), 1);
    EXPECT_TRUE(shown(*view, "quoteTerminalNote"));
    EXPECT_EQ(view->findChildren<QWidget *>(QStringLiteral("quoteEventRow")).size(), 3);
}

TEST_F(ServiceQuoteSectionTest, ErrorLineStandsAboveTheSuccessLine)
{
    answerQuotes(Json::array({ quoteJSON("q-1", "case-1", "approved", 2) }));
    service.answer("POST", "/service-quotes/q-1/issue", ScriptedAnswer::json(200, quoteJSON("q-1", "case-1", "issued", 3).dump()));
    Json broken = eventsJSON(2);
    // The second event now names a predecessor other than the first event's hash, which breaks the
    // chain while the rest of the answer stays as it was.
    broken[1]["previous_event_sha256"] = hex64('9');
    service.answer("GET", "/service-quotes/q-1/events", ScriptedAnswer::json(200, broken.dump()));
    auto view = panel();
    settle(*view);
    child<QLineEdit>(*view, "quoteAuthorityHash")->setText(QString::fromStdString(hex64('1')));
    child<QPushButton>(*view, "quoteIssueButton")->click();
    settle(*view);
    // The write succeeded and only the read after it failed. Both facts are shown, since an error
    // alone would suggest that the quote had not been issued.
    EXPECT_EQ(lineText(*view, "quoteErrorLine"), QStringLiteral("状态已更新，但事件链读取失败：报价事件链不连续或摘要无效，已停止展示。"));
    EXPECT_EQ(lineText(*view, "quoteSuccessLine"), QStringLiteral("报价已出具；系统未自动外发。"));
    // Both positions are taken relative to the panel, so they can be compared even if the lines
    // have different parents; the smaller y is the higher one.
    EXPECT_LT(child(*view, "quoteErrorLine")->mapTo(view.get(), QPoint()).y(),
              child(*view, "quoteSuccessLine")->mapTo(view.get(), QPoint()).y());
    // The digest is cleared because the issue went through, although reading the events failed.
    EXPECT_TRUE(child<QLineEdit>(*view, "quoteAuthorityHash")->text().isEmpty());
}

// One copy of an outcome on screen: the feedback line when it shows below a short event chain, else a line beside
// the pressed button, or beside its card when the answer took the button away.
TEST_F(ServiceQuoteSectionTest, AnOutcomeShowsOnceOnScreen)
{
    answerQuotes(Json::array({ quoteJSON("q-1", "case-1", "approved", 2) }));
    service.answer("POST", "/service-quotes/q-1/issue", ScriptedAnswer::json(200, quoteJSON("q-1", "case-1", "issued", 3).dump()));
    service.answer("GET", "/service-quotes/q-1/events", ScriptedAnswer::json(200, eventsJSON(3).dump()));
    QScrollArea page;
    ServiceQuoteSection *view = inPage(page);
    auto *issue = child<QPushButton>(*view, "quoteIssueButton");
    // Layout requests are delivered before the button's position is read, otherwise the page would
    // be scrolled to a place that is out of date.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // The button near the top of the view, the feedback lines below it in view.
    page.verticalScrollBar()->setValue(issue->mapTo(view, QPoint()).y() - 40);
    // The first round presses with an empty digest and is refused. The second types a valid one
    // into the field that is still empty, and the quote is issued.
    for (const auto &[digest, outcome] : { std::pair { std::string(), invalidInput },
                                           std::pair { hex64('1'), QStringLiteral("报价已出具；系统未自动外发。") } }) {
        QTest::keyClicks(child<QLineEdit>(*view, "quoteAuthorityHash"), QString::fromStdString(digest));
        QTest::mouseClick(issue, Qt::LeftButton);
        settle(*view);
        grabScreen(&page, QStringLiteral("service-quote-outcome-once"));
        // Counts the copies in the visible part of the page, so a line scrolled out of view does
        // not count as a second one.
        EXPECT_EQ(copiesInView(&page, outcome), 1) << digest;
    }
}

// A step that ends a quote takes its button away with the answer: its outcome is told once, and the keyboard rests
// on the line that shows it, read by it. A refusal in the words of the one before is told again.
TEST_F(ServiceQuoteSectionTest, AnEndingStepIsToldOnceWhereTheKeyboardRests)
{
    // One way for a quote to end: from and to are its status before and after, path is the last
    // part of the address posted to, and fill completes the form that button sends.
    struct Step
    {
        const char *from;
        const char *path;
        const char *to;
        const char *button;
        // Refused while it holds a digest in capitals.
        const char *digestField;
        QString outcome;
        std::function<void(ServiceQuoteSection &)> fill;
    };
    const auto withdrawal = [](ServiceQuoteSection &view) {
        child<QLineEdit>(view, "quoteWithdrawalReason")->setText(QStringLiteral("客户撤销委托意向"));
        child<QLineEdit>(view, "quoteWithdrawalAuthorityHash")->setText(QString::fromStdString(hex64('f')));
    };
    // Returns a filler for the given choice: 0 goes with the accepted quote below and 1 with the
    // declined one.
    const auto decision = [](int choice) {
        return [choice](ServiceQuoteSection &view) {
            child<SegmentedPicker>(view, "quoteExternalDecision")->setCurrentIndex(choice);
            child<QLineEdit>(view, "quoteExternalEvidenceHash")->setText(QString::fromStdString(hex64('e')));
        };
    };
    const Step steps[] = {
        { "approved", "withdraw", "withdrawn", "quoteWithdrawButton", "quoteWithdrawalAuthorityHash",
          QStringLiteral("报价已撤回，仅形成内部审计记录；系统未执行任何外部动作。"), withdrawal },
        { "issued", "external-decisions", "accepted", "quoteExternalButton", "quoteExternalEvidenceHash",
          QStringLiteral("外部决定证据已记录；这不构成线上签约。"), decision(0) },
        { "issued", "external-decisions", "declined", "quoteExternalButton", "quoteExternalEvidenceHash",
          QStringLiteral("外部决定证据已记录；这不构成线上签约。"), decision(1) },
        { "pending_review", "review", "rejected", "quoteReviewButton", "quoteFeePolicyHash", QStringLiteral("异人复核已驳回。"),
          [](ServiceQuoteSection &view) {
              child<QLineEdit>(view, "quoteReviewNote")->setText(QStringLiteral("范围与收费政策已复核"));
              child<QLineEdit>(view, "quoteConflictHash")->setText(QString::fromStdString(hex64('c')));
              child<QLineEdit>(view, "quoteFeePolicyHash")->setText(QString::fromStdString(hex64('d')));
              child<SegmentedPicker>(view, "quoteReviewDecision")->setCurrentIndex(1);
              child<QCheckBox>(view, "quoteSeparatedReviewer")->setChecked(true);
          } },
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.to);
        answerQuotes(Json::array({ quoteJSON("q-1", "case-1", step.from, 2) }));
        service.answer("POST", std::string("/service-quotes/q-1/") + step.path,
                       ScriptedAnswer::json(200, quoteJSON("q-1", "case-1", step.to, 3).dump()));
        // The events read after the write waits: the success shows, and its button is gone, meanwhile.
        ScriptedAnswer events = ScriptedAnswer::json(200, eventsJSON(3).dump());
        events.gate = std::make_shared<AnswerGate>();
        // The gate is made anew for each step, because one that was opened for the step before
        // would no longer hold the events back.
        service.answer("GET", "/service-quotes/q-1/events", events);
        QScrollArea page;
        ServiceQuoteSection *view = inPage(page);
        // Listening begins once the panel has loaded, so what was told on opening stays out of the
        // counts.
        Listening listening;
        auto *button = child<QPushButton>(*view, step.button);
        step.fill(*view);
        auto *digest = child<QLineEdit>(*view, step.digestField);
        const QString typed = digest->text();
        // Capitals change the digest only because the ones used here are made of letters; a digest
        // of digits alone would stay valid and the press would go through.
        digest->setText(typed.toUpper());
        button->setFocus(Qt::TabFocusReason);
        // Two refusals in the same words have to be heard twice, so the count must equal the
        // number of the press, 1 and then 2.
        for (int press = 1; press <= 2; ++press) {
            QTest::keyClick(button, Qt::Key_Return);
            settle(*view);
            ASSERT_TRUE(waitForBackgroundWork());
            EXPECT_EQ(Listening::timesSaid(invalidInput), press) << Listening::transcript();
        }
        // With the digest as first typed the form is valid again. Background work is awaited so
        // that nothing from the refusals arrives after the transcript is emptied.
        digest->setText(typed);
        ASSERT_TRUE(waitForBackgroundWork());
        // From here the transcript holds only what the accepted press causes, which the exact
        // counts below rely on.
        listening.forget();
        QTest::keyClick(button, Qt::Key_Return);
        // Where the keyboard went as the button did is told before the events come.
        ASSERT_TRUE(waitUntil([] { return Listening::transcript().find("focus: ") != std::string::npos; }))
            << Listening::transcript();
        // Only now may the events arrive, so the outcome has been tested both during the read and
        // after it.
        events.gate->open();
        settle(*view);
        ASSERT_TRUE(waitForBackgroundWork());
        EXPECT_EQ(Listening::timesSaid(step.outcome), 1) << Listening::transcript();
        // Nowhere else on the way: not the card Qt handed the keyboard to as the button went.
        EXPECT_EQ(Listening::said().size(), 1) << Listening::transcript();
        QWidget *focus = page.focusWidget();
        ASSERT_NE(focus, nullptr);
        EXPECT_TRUE(focus->isVisible());
        QAccessibleInterface *rest = QAccessible::queryAccessibleInterface(focus);
        // The focused widget's accessible name is the outcome itself, so a reader that asks where
        // the keyboard is hears the result and not just the name of a container.
        EXPECT_EQ(rest ? rest->text(QAccessible::Name) : QString(), step.outcome) << Listening::transcript();
    }
}

// Two steps in a row that each take their button away: the keyboard rests on the success line each time, and a
// reader hears it by the second outcome's words, not by the name it kept of the line from the first.
TEST_F(ServiceQuoteSectionTest, TheSecondEndingStepIsHeardInItsOwnWords)
{
    // The quote goes from draft to pending review to rejected, and each step replaces the area
    // that held the pressed button.
    answerQuotes(Json::array({ quoteJSON("q-1", "case-1", "draft", 1) }));
    service.answer("POST", "/service-quotes/q-1/submit",
                   ScriptedAnswer::json(200, quoteJSON("q-1", "case-1", "pending_review", 2).dump()));
    service.answer("POST", "/service-quotes/q-1/review",
                   ScriptedAnswer::json(200, quoteJSON("q-1", "case-1", "rejected", 3).dump()));
    service.answer("GET", "/service-quotes/q-1/events", ScriptedAnswer::json(200, eventsJSON(2).dump()));
    QScrollArea page;
    ServiceQuoteSection *view = inPage(page);
    Listening listening;
    auto *submit = child<QPushButton>(*view, "quoteSubmitButton");
    submit->setFocus(Qt::TabFocusReason);
    QTest::keyClick(submit, Qt::Key_Return);
    settle(*view);
    ASSERT_TRUE(waitForBackgroundWork());
    const QString submitted = QStringLiteral("已提交异人复核，范围已冻结。");
    // The first outcome has to be the name kept for the focused line before the second step
    // starts; otherwise there would be no old name for the second to replace.
    ASSERT_TRUE(waitUntil([&] { return Listening::focusKeptName() == submitted; })) << Listening::transcript();

    child<QLineEdit>(*view, "quoteReviewNote")->setText(QStringLiteral("范围与收费政策已复核"));
    child<QLineEdit>(*view, "quoteConflictHash")->setText(QString::fromStdString(hex64('c')));
    child<QLineEdit>(*view, "quoteFeePolicyHash")->setText(QString::fromStdString(hex64('d')));
    child<SegmentedPicker>(*view, "quoteReviewDecision")->setCurrentIndex(1);
    child<QCheckBox>(*view, "quoteSeparatedReviewer")->setChecked(true);
    auto *review = child<QPushButton>(*view, "quoteReviewButton");
    review->setFocus(Qt::TabFocusReason);
    // The keyboard has to leave the success line for the review button and the move has to be
    // heard, so that it is over before the transcript is emptied.
    ASSERT_TRUE(waitUntil([] { return Listening::timesSaid(QStringLiteral("提交复核决定")) == 1; })) << Listening::transcript();
    listening.forget();
    QTest::keyClick(review, Qt::Key_Return);
    settle(*view);
    ASSERT_TRUE(waitForBackgroundWork());
    const QString rejected = QStringLiteral("异人复核已驳回。");
    // The kept name may follow a little after the words on screen, so it is waited for, with a
    // longer limit than usual.
    EXPECT_TRUE(waitUntil([&] { return Listening::focusKeptName() == rejected; }, std::chrono::seconds(30)))
        << Listening::focusKeptName().toStdString() << " | " << Listening::transcript();
    EXPECT_EQ(Listening::timesSaid(rejected), 1) << Listening::transcript();
}

TEST_F(ServiceQuoteSectionTest, AWriteAnsweredAfterTheCaseChangedShowsNothingOnTheOtherCase)
{
    // Set by the handler that answers the issue request and read by the test and the list handler,
    // which may be on different threads, hence atomic.
    std::atomic<bool> issued { false };
    // The list is made when it is asked for: the query tells which case is meant, and case-1 turns
    // from approved at version 2 to issued at version 3 once the write has arrived.
    service.answerWith("GET", "/service-quotes", [&](const RecordedRequest &request) {
        const Json list = request.query.find("case-2") != std::string::npos
            ? Json::array({ quoteJSON("q-2", "case-2", "draft", 1) })
            : Json::array({ quoteJSON("q-1", "case-1", issued ? "issued" : "approved", issued ? 3 : 2) });
        return ScriptedAnswer::json(200, list.dump());
    });
    auto gate = std::make_shared<AnswerGate>();
    ScriptedAnswer issueAnswer = ScriptedAnswer::json(200, quoteJSON("q-1", "case-1", "issued", 3).dump());
    issueAnswer.gate = gate;
    service.answerWith("POST", "/service-quotes/q-1/issue", [&, issueAnswer](const RecordedRequest &) {
        // The flag changes when the request arrives, while the gate still holds the answer. The
        // service has thus carried out the write before the panel hears of it.
        issued = true;
        return issueAnswer;
    });
    service.answer("GET", "/service-quotes/q-1/events", ScriptedAnswer::json(200, eventsJSON(3).dump()));
    auto view = panel();
    settle(*view);
    child<QLineEdit>(*view, "quoteAuthorityHash")->setText(QString::fromStdString(hex64('1')));
    child<QPushButton>(*view, "quoteIssueButton")->click();
    ASSERT_TRUE(waitUntil([&] { return issued.load(); }));

    // The panel moves to another case before the service answers.
    view->setCase(FirmCase::fromJSON(caseJSON("case-2", "acct-1", 7, "借款合同纠纷")));
    // Only loading is awaited here. The write is still held by the gate, so settle, which also
    // waits for writes to end, could wait in vain.
    ASSERT_TRUE(waitUntil([&] { return !view->store()->isLoading(); }));
    gate->open();
    settle(*view);
    // The answer that came late belongs to case-1, so neither its success nor an error may appear
    // while case-2 is shown.
    EXPECT_EQ(lineText(*view, "quoteErrorLine"), QString());
    EXPECT_EQ(lineText(*view, "quoteSuccessLine"), QString());
    ASSERT_NE(view->store()->selectedQuote(), nullptr);
    EXPECT_EQ(view->store()->selectedQuote()->id, "q-2");

    // Back on the case the write was for, the panel shows the service's state.
    view->setCase(FirmCase::fromJSON(caseJSON("case-1", "acct-1", 4, "买卖合同纠纷")));
    settle(*view);
    ASSERT_NE(view->store()->selectedQuote(), nullptr);
    // The list read on returning brings the issued quote, so the outcome that was not announced is
    // still not lost.
    EXPECT_EQ(view->store()->selectedQuote()->status, ServiceQuoteStatus::issued);
    EXPECT_TRUE(shown(*view, "quoteExternalArea"));
    EXPECT_EQ(lineText(*view, "quoteErrorLine"), QString());
}

TEST_F(ServiceQuoteSectionTest, HostileServiceDataStaysInsideTheNarrowPanel)
{
    Json list = Json::array();
    for (int i = 0; i < 100; ++i) {
        // The first quote is the withdrawn one, because it is the one given a withdrawal reason
        // below; the other 99 are issued.
        Json item = quoteJSON("q-" + std::to_string(i), "case-1", i == 0 ? "withdrawn" : "issued", 2);
        // 39 characters of markup and right-to-left script, then filled to the 200-character limit.
        std::string title = "<b>标题</b><a href='x'>链接</a> عربي עברית ";
        // The character takes several bytes in UTF-8 but counts as one, so 39 + 161 = 200
        // characters.
        for (int n = 0; n < 161; ++n)
            title += "长";
        item["title"] = title;
        if (i == 0)
            item["withdrawal_reason"] = std::string(500, 'W');
        list.push_back(item);
    }
    answerQuotes(list);
    auto view = panel(4, nullptr, 480);
    settle(*view);
    ASSERT_EQ(view->store()->quotes().size(), 100u);
    // A minimum above 480 would mean that some text from the service forces the panel wider than
    // the space it was given.
    EXPECT_LE(view->minimumSizeHint().width(), 480);
    snap(*view, QStringLiteral("service-quote-hostile"));

    const std::string huge = "<html>" + std::string(100000, 'E') + "</html>";
    service.answer("GET", "/service-quotes",
                   ScriptedAnswer::json(409, Json { { "detail", { { "code", "conflict" }, { "message", huge } } } }.dump()));
    child<QPushButton>(*view, "quoteRefreshButton")->click();
    settle(*view);
    const QString error = lineText(*view, "quoteErrorLine");
    // The tag at the front is still there as text, and of the 100000 letters at most 501
    // characters remain.
    EXPECT_TRUE(error.startsWith(QStringLiteral("<html>EEE")));
    EXPECT_LE(error.size(), 501);
    // A refresh that fails leaves the quotes that were already loaded in place.
    EXPECT_EQ(view->store()->quotes().size(), 100u);
    snap(*view, QStringLiteral("service-quote-hostile-error"));
}

} // namespace
