/*
 * Exercises the controlled law search page and its notice sheet against a fake HTTP service. A
 * search takes two calls: a press of the search button posts the question to the disclosure path,
 * the answer opens the sheet, and confirming there posts to the search path and fills the result
 * card. Between the calls the page holds the pending disclosure and parameters, which the tests
 * watch being set, spent or forgotten. Around that flow the tests check the knowledge cards,
 * layout, keyboard focus, accessibility and repeated keys. The calls finish asynchronously, so the
 * tests wait for a state of the page before judging it.
 */
#include "LawKnowledge/ControlledLawKnowledgeView.h"

#include "App/FirmShellView.h"
#include "App/FirmSidebarView.h"
#include "LawKnowledge/ControlledLawSearchCalls.h"
#include "Layout/AdaptiveStack.h"
#include "Layout/LazyStack.h"
#include "Theme/AccessibleUnit.h"
#include "Theme/ServiceText.h"
#include "Theme/ThemeWidgets.h"
#include "Theme/UnavailablePlaceholder.h"

#include "SandboxHostileTexts.h"
#include "SandboxLawKnowledge.h"
#include "support/FakeFirmService.h"
#include "support/Screenshot.h"
#include "support/TestSignals.h"
#include "VarnelClient/App/AppTestSupport.h"
#include "VarnelClient/Behaviour/HeardPlaces.h"
#include "VarnelClient/Behaviour/WindowSystemEvents.h"
#include "VarnelCore/LawKnowledge/LawSearchFixtures.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

using namespace varnel;
using namespace varnel::test;
using json = nlohmann::json;

namespace {

// The search path is the beginning of this one. Counting one search after a disclosure has also
// been posted relies on the fake service matching the whole path.
const std::string disclosurePath = "/lawyer-knowledge-graph/yuandian/law-search/processing-disclosure";
const std::string searchPath = "/lawyer-knowledge-graph/yuandian/law-search";

// Subtitle and detail may be left empty. The card tests use that to check that an empty line is
// hidden instead of taking up room.
FirmRecord knowledgeRecord(const std::string &id, const std::string &title, const std::string &status,
                           const std::string &subtitle = {}, const std::string &detail = {})
{
    FirmRecord record;
    record.id = id;
    record.title = title;
    record.status = status;
    record.subtitle = subtitle;
    record.detail = detail;
    return record;
}

// The first record has a subtitle and a two-line detail and the second has neither, so one page
// shows both shapes. Tests that go back to these records expect a count of two.
std::vector<FirmRecord> demoRecords()
{
    return { knowledgeRecord("k1", "买卖合同违约金调整裁判要旨", "启用", "合同纠纷 · 裁判规则",
                             "违约金过分高于损失的，可请求适当减少。\n以实际损失为基础，兼顾合同履行情况。"),
             knowledgeRecord("k2", "劳动仲裁时效要点", "待复核") };
}

// The count is of units, not bytes: 500 times "法" makes 1,500 bytes of UTF-8 but 500 characters
// once it is a QString. Zero or a negative count gives an empty string.
std::string repeated(const std::string &unit, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += unit;
    return text;
}

class ControlledLawKnowledgeViewTest : public ::testing::Test
{
protected:
    // The predicate accepts whatever request it is given, so no test has to set up a session. A
    // test that needs another answer scripts the path again afterwards, which replaces this one.
    void SetUp() override { sandbox::installLawKnowledge(service, [](const RecordedRequest &) { return true; }); }

    // The page talks to the fixture's own service, so it must be destroyed before the fixture; the
    // tests keep it in a local variable. The starting size matters: the narrow-layout test begins
    // from a heading that fits side by side at 980, and the hostile test takes 980 as the widest
    // allowed.
    std::unique_ptr<ControlledLawKnowledgeView> makePage(std::vector<FirmRecord> records = demoRecords())
    {
        auto page = std::make_unique<ControlledLawKnowledgeView>(std::move(records),
                                                                 FirmAPIClient { APIConfiguration { service.baseURL() } },
                                                                 "tok");
        page->resize(980, 680);
        page->show();
        QCoreApplication::processEvents();
        return page;
    }

    // Replaces the whole question at once, so what an earlier step typed does not add to it.
    static void type(ControlledLawKnowledgeView &page, const QString &text) { page.queryField()->setPlainText(text); }

    // Presses the search button and waits for the sheet.
    ControlledLawNoticeSheet *openSheet(ControlledLawKnowledgeView &page, const QString &question)
    {
        type(page, question);
        EXPECT_TRUE(page.searchButton()->isEnabled());
        page.searchButton()->click();
        // Waits for either ending, so a refused disclosure gives back null at once instead of
        // running into the time limit; tests of failures check for that null. It counts on the
        // press clearing an earlier error, as one still standing would end the wait too soon.
        EXPECT_TRUE(waitUntil([&] { return page.noticeSheet() != nullptr || page.errorMessage(); }));
        return page.noticeSheet();
    }

    // Switches on both confirmations and confirms.
    static void confirm(ControlledLawNoticeSheet &sheet)
    {
        // A click toggles, so this needs a sheet whose boxes are both still off. A box already on
        // would be switched off, leaving the confirm button disabled and its click without effect.
        sheet.processorBox()->click();
        sheet.minimizationBox()->click();
        sheet.confirmButton()->click();
    }

    // Counts from the start of the test, over every page it makes. A test that searches in rounds
    // has to compare with the size it noted before the round.
    std::vector<RecordedRequest> searches() const { return service.requests("POST", searchPath); }

    FakeFirmService service;
};

} // namespace

TEST_F(ControlledLawKnowledgeViewTest, SearchButtonFollowsTheTrimmedQuestion)
{
    auto page = makePage();
    // The question must have 2 to 500 characters after trimming. "  法律  " passes with exactly two,
    // and 500 characters with two spaces before and a line break after pass although the field
    // holds 503. The last case is two code points and four UTF-16 units but one visible character,
    // so it is refused: the count goes by what the user sees as characters.
    const std::vector<std::pair<QString, bool>> cases {
        { QString(), false },
        { QStringLiteral("法"), false },
        { QStringLiteral("   \n  "), false },
        { QStringLiteral("  法律  "), true },
        { QStringLiteral("  ") + QString::fromStdString(repeated("法", 500)) + QStringLiteral("\n"), true },
        { QString::fromStdString(repeated("法", 501)), false },
        { QStringLiteral("\U0001F44D\U0001F3FD"), false },
    };
    for (const auto &[text, enabled] : cases) {
        // Ten characters are enough to tell the cases apart; a failure would otherwise print 500
        // of them.
        SCOPED_TRACE(text.left(10).toStdString());
        type(*page, text);
        EXPECT_EQ(page->searchButton()->isEnabled(), enabled);
    }
    // Typing leaves the pickers alone, so these are their starting values: the status filters from
    // the outset, the effect level does not.
    EXPECT_EQ(page->statusPicker()->currentText(), "现行有效");
    EXPECT_EQ(page->effectLevelPicker()->currentText(), "不限");
    EXPECT_EQ(page->queryField()->accessibleName(), "外部法条抽象法律问题");
}

// The button's check and the check made when the parameters are built can disagree. The button
// then stays enabled, and the press itself has to refuse the question.
TEST_F(ControlledLawKnowledgeViewTest, AQuestionTheParametersShortenIsRefusedWithoutARequest)
{
    auto page = makePage();
    // One character and a NUL count as two for the button, but the parameters come out shorter
    // than the minimum.
    type(*page, QString(QChar(u'法')) + QChar(u'\0'));
    // If the field drops the NUL, a single character is left and the button would rightly be
    // disabled. The case cannot be set up then, so it is skipped instead of failed.
    if (page->query().size() != 2)
        GTEST_SKIP() << "the text field drops NUL";
    ASSERT_TRUE(page->searchButton()->isEnabled());
    page->searchButton()->click();
    // Checked straight after the click without waiting: the refusal happens within the click,
    // before a task is started.
    EXPECT_EQ(page->errorMessage(), QStringLiteral("请输入2至500字的抽象法律问题。"));
    EXPECT_FALSE(page->isWorking());
    EXPECT_TRUE(page->searchButton()->isEnabled());
    EXPECT_EQ(service.requestCount(), 0u);
}

// Follows one question through the whole consent flow, then starts a second to see what is reset.
// The later steps depend on the state the earlier ones leave behind.
TEST_F(ControlledLawKnowledgeViewTest, ConsentFlowSendsOneSearchAfterBothConfirmations)
{
    auto page = makePage();
    ControlledLawNoticeSheet *sheet = openSheet(*page, QStringLiteral("  格式条款\u3000提示\t义务 "));
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isModal());
    EXPECT_FALSE(page->isWorking());
    // The read has ended, so the page is idle while the sheet is open, yet it keeps the parameters
    // for the search. They hold the tidied question: the ends are trimmed, and the ideographic
    // space and the tab have each become one ordinary space.
    ASSERT_TRUE(page->pendingParameters());
    EXPECT_EQ(page->pendingParameters()->query(), "格式条款 提示 义务");
    const auto disclosureRequests = service.requests("POST", disclosurePath);
    ASSERT_EQ(disclosureRequests.size(), 1u);
    // Compared as text, not as JSON, so the order of the fields is fixed too. The effect level
    // stands at "不限" and adds no key, leaving the status as the one entry in the filter.
    EXPECT_EQ(disclosureRequests[0].body,
              R"({"query":"格式条款 提示 义务","return_num":8,"fatiao_filter":{"sxx":["现行有效"]}})");

    QStringList values;
    // Plain text keeps words from the service from being rendered as markup, and selectable text
    // lets the user copy them. The values are judged by position below, so a row added before the
    // last one shifts these checks.
    for (auto *label : sheet->findChildren<QLabel *>(QStringLiteral("disclosureValue"))) {
        values << label->text();
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        EXPECT_TRUE(label->textInteractionFlags() & Qt::TextSelectableByMouse);
    }
    ASSERT_EQ(values.size(), 4);
    EXPECT_EQ(values[1], QString::fromStdString(ControlledLawSearchDisclosure::expectedOrigin
                                                + ControlledLawSearchDisclosure::expectedEndpoint));
    EXPECT_EQ(values[3], "未从开放平台专用条款独立核验");

    // One box keeps the confirm disabled, and so does switching one off again.
    EXPECT_FALSE(sheet->processorBox()->isChecked());
    EXPECT_FALSE(sheet->minimizationBox()->isChecked());
    EXPECT_FALSE(sheet->confirmButton()->isEnabled());
    sheet->processorBox()->click();
    EXPECT_FALSE(sheet->confirmButton()->isEnabled());
    sheet->minimizationBox()->click();
    EXPECT_TRUE(sheet->confirmButton()->isEnabled());
    sheet->grab().save(QCoreApplication::applicationDirPath() + "/screenshots/law-notice-sheet.png");
    // Takes back the first confirmation after both were on, then gives it again. The confirm
    // button must follow the present state of the boxes, not remember that both were once checked.
    sheet->processorBox()->click();
    EXPECT_FALSE(sheet->confirmButton()->isEnabled());
    sheet->processorBox()->click();

    // Two quick confirms: the first spends the disclosure, the second finds nothing to send.
    const ControlledLawSearchDisclosure shown = *page->pendingDisclosure();
    // The copy above has to be made before this click, which empties the page's pending
    // disclosure.
    sheet->confirmButton()->click();
    // Stands in for the second press. The sheet has already let go of the page, so the page's own
    // method is called with the notice the user saw; with no disclosure pending it must do
    // nothing.
    page->confirmAndSearch(shown);
    EXPECT_FALSE(page->noticeSheet());
    EXPECT_FALSE(page->pendingDisclosure());
    EXPECT_TRUE(page->isWorking());
    EXPECT_EQ(page->searchButton()->text(), "读取告知中");
    ASSERT_TRUE(waitUntil([&] { return page->result().has_value(); }));
    EXPECT_FALSE(page->isWorking());
    // Two confirmations were made, one request arrived. The count is read once the result is
    // there, so the first search has surely been recorded.
    ASSERT_EQ(searches().size(), 1u);
    const json body = json::parse(searches()[0].body);
    EXPECT_EQ(body["fatiao_filter"], json::parse(R"({"sxx":["现行有效"]})"));
    EXPECT_EQ(body["notice_version"], "LEGAL-RETRIEVAL-V1-2026-01");

    const auto names = page->resultCard()->findChildren<NaturalWidthLabel *>(QStringLiteral("lawName"));
    ASSERT_EQ(names.size(), 3);
    EXPECT_EQ(names[0]->text(), "中华人民共和国民法典");
    // The metadata line joins article, status, effect level and jurisdiction with a middle dot.
    EXPECT_EQ(page->resultCard()->findChildren<NaturalWidthLabel *>(QStringLiteral("lawMetadata"))[0]->text(),
              "第四百九十六条 · 现行有效 · 法律 · 全国");
    // Nothing but the lines of a candidate: no link, digest or count.
    for (auto *label : page->resultCard()->findChildren<QLabel *>()) {
        EXPECT_FALSE(label->text().contains("https://"));
        EXPECT_FALSE(label->text().contains(QString(64, 'e')));
    }
    grabScreen(page.get(), QStringLiteral("law-knowledge-result"));

    // Choosing "不限" in both pickers sends no filter values; the next press hides the old result at once.
    page->statusPicker()->setCurrentIndex(0);
    sheet = openSheet(*page, QStringLiteral("格式条款"));
    ASSERT_TRUE(sheet);
    // The new sheet starts with both boxes off: consent given for the first search does not carry
    // over to the second.
    EXPECT_FALSE(sheet->processorBox()->isChecked());
    EXPECT_FALSE(sheet->minimizationBox()->isChecked());
    EXPECT_FALSE(page->result());
    // With both pickers at "不限" the filter is still sent, as an empty object instead of a missing
    // key.
    EXPECT_EQ(json::parse(service.requests("POST", disclosurePath).back().body)["fatiao_filter"], json::object());
}

TEST_F(ControlledLawKnowledgeViewTest, AnyDismissalSendsNothingAndForgetsTheNotice)
{
    auto page = makePage();
    // Both ways out are tried on the same page, so the second round also shows that the first
    // dismissal left the page ready for another search.
    for (const bool byEscape : { false, true }) {
        SCOPED_TRACE(byEscape);
        ControlledLawNoticeSheet *sheet = openSheet(*page, QStringLiteral("格式条款提示"));
        ASSERT_TRUE(sheet);
        // Both boxes are switched on first. The dismissal is tested at the point where a search
        // could have been sent.
        sheet->processorBox()->click();
        sheet->minimizationBox()->click();
        if (byEscape) {
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            // Sent to the sheet itself, so the result does not depend on which control has the
            // keyboard.
            QCoreApplication::sendEvent(sheet, &escape);
        } else {
            sheet->cancelButton()->click();
        }
        QCoreApplication::processEvents();
        EXPECT_FALSE(page->noticeSheet());
        EXPECT_FALSE(page->pendingDisclosure());
        EXPECT_FALSE(page->pendingParameters());
        EXPECT_FALSE(page->errorMessage());
        EXPECT_FALSE(page->result());
        EXPECT_FALSE(page->resultCard()->isVisible());
        EXPECT_TRUE(page->searchButton()->isEnabled());
    }
    EXPECT_TRUE(searches().empty());
}

// Scripts one outcome after another on a single page: no candidates, a long candidate, a refused
// result, then two failed disclosures. Each answer replaces the one before on its path, so the
// order of the steps matters.
TEST_F(ControlledLawKnowledgeViewTest, ResultsAndFailuresAreShownAsTheCallsGiveThem)
{
    auto page = makePage();
    // No candidates.
    auto *sheet = openSheet(*page, QStringLiteral("无结果的问题"));
    ASSERT_TRUE(sheet);
    sheet->processorBox()->click();
    sheet->minimizationBox()->click();
    sheet->confirmButton()->click();
    ASSERT_TRUE(waitUntil([&] { return page->result().has_value(); }));
    auto *none = page->resultCard()->findChild<UnavailablePlaceholder *>(QStringLiteral("noLawCandidates"));
    ASSERT_TRUE(none);
    EXPECT_EQ(none->title(), "未返回候选法条");

    // A candidate's content is cut to 8 lines.
    json candidate = json::parse(R"({"law_name":"甲法","article":"第一条","content":"","status":"","effect_level_1":"法律",
        "effect_level_2":"","jurisdiction":"全国","effective_date":"","source":"yuandian-open-platform","source_url":"",
        "record_sha256":""})");
    // Twenty lines against a limit of eight: eight are laid out, and the label must report that it
    // was shortened.
    candidate["content"] = repeated("第一行内容\n", 20);
    candidate["record_sha256"] = std::string(64, 'a');
    json result = { { "source", "yuandian-open-platform" }, { "items", json::array({ candidate }) }, { "count", 1 },
                    { "max_results", 8 }, { "cache_policy", "disabled" }, { "verification_required", true },
                    { "response_sha256", std::string(64, 'b') } };
    service.answer("POST", searchPath, ScriptedAnswer::json(200, result.dump()));
    sheet = openSheet(*page, QStringLiteral("格式条款"));
    ASSERT_TRUE(sheet);
    sheet->processorBox()->click();
    sheet->minimizationBox()->click();
    sheet->confirmButton()->click();
    ASSERT_TRUE(waitUntil([&] { return page->result().has_value(); }));
    // Lets the layout settle first, because the number of shown lines is worked out from the
    // label's present width.
    QCoreApplication::processEvents();
    auto *content = page->resultCard()->findChild<NaturalWidthLabel *>(QStringLiteral("lawContent"));
    ASSERT_TRUE(content);
    EXPECT_EQ(content->shownLines(content->width()).size(), 8);
    EXPECT_TRUE(content->isElided());
    // The candidate has an empty status and an empty second effect level. Empty parts are left out
    // together with their dot, so three parts remain with no gap between them.
    EXPECT_EQ(page->resultCard()->findChild<NaturalWidthLabel *>(QStringLiteral("lawMetadata"))->text(),
              "第一条 · 法律 · 全国");

    // A refused result shows nothing of itself; a 403 shows its detail; 401 signs nobody out.
    result["items"][0]["source_url"] = "http://" + ControlledLawCandidate::articleHost + "/a";
    // The fake holds the text dumped earlier, so the changed JSON has to be scripted again. Just
    // the source address differs from the result accepted above, which ties the refusal to its
    // plain http scheme.
    service.answer("POST", searchPath, ScriptedAnswer::json(200, result.dump()));
    sheet = openSheet(*page, QStringLiteral("格式条款"));
    ASSERT_TRUE(sheet);
    sheet->processorBox()->click();
    sheet->minimizationBox()->click();
    sheet->confirmButton()->click();
    // Waits for the work to end, not for a result: a refusal leaves the result empty, and waiting
    // for one would run out the time.
    ASSERT_TRUE(waitUntil([&] { return !page->isWorking(); }));
    EXPECT_EQ(page->errorMessage(), "服务响应无效。");
    EXPECT_FALSE(page->result());
    EXPECT_FALSE(page->resultCard()->isVisible());

    service.answer("POST", disclosurePath, ScriptedAnswer::json(403, R"({"detail":"<b>外部检索未开通</b>"})"));
    EXPECT_FALSE(openSheet(*page, QStringLiteral("格式条款")));
    // The service's detail is shown letter for letter, tags included. The accessible name below
    // puts the same words after a fixed introduction, so a listener learns what failed.
    EXPECT_EQ(page->errorMessage(), "<b>外部检索未开通</b>");
    auto *line = page->findChild<MessageLine *>(QStringLiteral("lawSearchError"));
    ASSERT_TRUE(line);
    EXPECT_TRUE(line->isVisible());
    EXPECT_EQ(line->accessibleName(), "外部法条检索失败：<b>外部检索未开通</b>");
    EXPECT_TRUE(page->searchButton()->isEnabled());

    // A huge body that is not JSON and so has no detail to show. The page must still report an
    // error, and its line must stay short: 900,000 characters come in, at most 502 are shown.
    service.answer("POST", disclosurePath, ScriptedAnswer::json(502, std::string(900'000, '<')));
    EXPECT_FALSE(openSheet(*page, QStringLiteral("格式条款")));
    ASSERT_TRUE(page->errorMessage());
    // The line found for the previous error is used again here, so the page must update that
    // widget in place and not build a new one.
    EXPECT_LE(line->text().size(), 502);
    grabScreen(page.get(), QStringLiteral("law-knowledge-huge-error"));
}

TEST_F(ControlledLawKnowledgeViewTest, KnowledgeCardsShowTheirLinesAndStackWhenNarrow)
{
    auto empty = makePage({});
    auto *placeholder = empty->findChild<UnavailablePlaceholder *>(QStringLiteral("noKnowledgeCards"));
    ASSERT_TRUE(placeholder);
    EXPECT_TRUE(placeholder->isVisible());
    EXPECT_EQ(placeholder->title(), "暂无知识卡");
    // A firm without knowledge cards can still search: the button depends on the question alone.
    type(*empty, QStringLiteral("格式条款"));
    EXPECT_TRUE(empty->searchButton()->isEnabled());
    empty.reset();

    // The two cards are opposites: the first has a detail and no subtitle, the second a subtitle
    // and no detail. Each line is thereby checked both shown and hidden.
    auto page = makePage({ knowledgeRecord("k1", "买卖合同违约金调整裁判要旨与举证责任分配（公报案例汇编）", "启用", "",
                                           repeated("违约金调整规则的一行说明\n", 6)),
                           knowledgeRecord("k2", "劳动仲裁时效要点", "待复核", "劳动争议") });
    grabScreen(page.get(), QStringLiteral("law-knowledge-page"));
    const auto subtitles = page->cardList()->findChildren<NaturalWidthLabel *>(QStringLiteral("knowledgeSubtitle"));
    const auto details = page->cardList()->findChildren<NaturalWidthLabel *>(QStringLiteral("knowledgeDetail"));
    // Both cards own a subtitle label even where it is hidden, so the indexes below match the
    // order of the records.
    ASSERT_EQ(subtitles.size(), 2);
    EXPECT_FALSE(subtitles[0]->isVisible());
    EXPECT_TRUE(subtitles[1]->isVisible());
    EXPECT_TRUE(details[0]->isVisible());
    EXPECT_FALSE(details[1]->isVisible());
    // Six lines were given and three are shown, so the card shortens a long detail.
    EXPECT_EQ(details[0]->shownLines(details[0]->width()).size(), 3);

    auto *heading = page->cardList()->findChildren<AdaptiveStack *>(QStringLiteral("knowledgeHeading"))[0];
    EXPECT_TRUE(heading->isSideBySide());
    page->resize(520, 680);
    QCoreApplication::processEvents();
    // The page's real width is printed with a failure, because a minimum width could have kept the
    // window wider than the 520 asked for.
    EXPECT_FALSE(heading->isSideBySide()) << page->width();
    grabScreen(page.get(), QStringLiteral("law-knowledge-narrow"));
}

// New records arrive twice: once with a result on the page, and once with a sheet open and half
// confirmed. Neither the result nor the user's unfinished consent may be lost.
TEST_F(ControlledLawKnowledgeViewTest, NewCardsReplaceTheOldOnesAndKeepEverythingElse)
{
    auto page = makePage();
    auto *sheet = openSheet(*page, QStringLiteral("格式条款"));
    ASSERT_TRUE(sheet);
    sheet->processorBox()->click();
    sheet->minimizationBox()->click();
    sheet->confirmButton()->click();
    ASSERT_TRUE(waitUntil([&] { return page->result().has_value(); }));
    // A copy, taken before the records change, so the comparison below is with the old value.
    const auto result = page->result();

    page->setRecords({ knowledgeRecord("k9", "新的知识卡", "启用") });
    QCoreApplication::processEvents();
    EXPECT_EQ(page->result(), result);
    EXPECT_TRUE(page->resultCard()->isVisible());
    ASSERT_EQ(page->cardList()->count(), 1);

    sheet = openSheet(*page, QStringLiteral("格式条款提示义务"));
    ASSERT_TRUE(sheet);
    // One box on and one off is a state that a rebuilt sheet would not show by chance.
    sheet->processorBox()->click();
    const auto parameters = page->pendingParameters();
    page->setRecords(demoRecords());
    QCoreApplication::processEvents();
    // The same sheet object has to survive. A new one with the same text would have dropped the
    // confirmation just made.
    EXPECT_EQ(page->noticeSheet(), sheet);
    EXPECT_TRUE(sheet->processorBox()->isChecked());
    EXPECT_EQ(page->pendingParameters(), parameters);
    EXPECT_EQ(page->query(), "格式条款提示义务");
    EXPECT_EQ(page->cardList()->count(), 2);
    EXPECT_EQ(page->statusPicker()->currentText(), "现行有效");
}

TEST_F(ControlledLawKnowledgeViewTest, LeavingDuringACallAbortsIt)
{
    ScriptedAnswer slow = ScriptedAnswer::json(200, "{}");
    // The delay keeps the call under way while the page is hidden; a prompt answer could arrive
    // first and leave nothing to abort.
    slow.delay = std::chrono::milliseconds(1500);
    service.answer("POST", disclosurePath, slow);
    auto page = makePage();
    type(*page, QStringLiteral("格式条款"));
    page->searchButton()->click();
    ASSERT_TRUE(page->isWorking());
    // Hiding waits until the service has received the request, so it interrupts a running call and
    // not one still to be sent.
    ASSERT_TRUE(waitUntil([&] { return service.requestCount() == 1; }));
    page->hide();
    // No events are processed in between: hiding must end the task before it returns.
    EXPECT_FALSE(page->hasActiveTask());
    EXPECT_FALSE(page->isWorking());
    // Gives the aborted call time to finish in the background. Had its ending still reached the
    // page, a sheet or an error would show in the checks that follow.
    ASSERT_TRUE(waitForBackgroundWork());
    EXPECT_FALSE(page->noticeSheet());
    EXPECT_FALSE(page->errorMessage()) << "a cancelled call is silent";
}

TEST_F(ControlledLawKnowledgeViewTest, HostileCardsAndAnswersStayInsideThePage)
{
    std::vector<FirmRecord> records;
    // Odd cards carry markup in the title; even ones open with a right-to-left override followed
    // by 9,000 characters. Status, subtitle and detail are overlong in all 200, so a wrong minimum
    // width in any of these lines can show.
    for (int i = 0; i < 200; ++i) {
        records.push_back(knowledgeRecord("h" + std::to_string(i),
                                          i % 2 ? "<b>知识卡</b><script>x</script>" + std::to_string(i)
                                                : "\u202E" + repeated("右到左", 3000),
                                          repeated("待复核", 40), repeated("<i>副标题</i>", 500),
                                          repeated("细节\u202B很长的说明 ", 2000)));
    }
    service.answer("POST", disclosurePath, ScriptedAnswer::json(500, "<html><body>" + repeated("错误", 5000) + "</body></html>"));
    auto page = makePage(std::move(records));
    // 500 characters is the longest question the page accepts, so the field is full as well while
    // the button still works.
    type(*page, QString::fromStdString(repeated("法", 500)));
    page->searchButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !page->isWorking(); }));
    ASSERT_TRUE(page->errorMessage());
    // Text that cannot wrap or be shortened raises a layout's minimum width and would push the
    // window beyond the 980 it was given.
    EXPECT_LE(page->width(), 980);
    grabScreen(page.get(), QStringLiteral("law-knowledge-hostile"));
}

// However often it is shown, the notice with the hostile firm's warnings opens over the page's window and wholly
// on the screen, and its two long warnings scroll in all the height the sheet has.
TEST_F(ControlledLawKnowledgeViewTest, TheNoticeOpensOnScreenEachTimeAndItsWarningsTakeTheRoom)
{
    // Replaces the answers installed by the fixture with the same ones carrying the hostile texts,
    // before a page is made.
    sandbox::installLawKnowledge(service, [](const RecordedRequest &) { return true; }, &sandbox::hostileTexts());
    auto page = makePage();
    for (int showing = 1; showing <= 3; ++showing) {
        ControlledLawNoticeSheet *sheet = openSheet(*page, QStringLiteral("格式条款提示"));
        ASSERT_TRUE(sheet);
        // The frame geometry is not dependable until the window system has shown the sheet, so the
        // position is judged after this.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet, varnel::test::windowWaitMs));
        QCoreApplication::processEvents();
        const QRect screen = sheet->screen()->availableGeometry();
        EXPECT_TRUE(screen.contains(sheet->frameGeometry())) << "showing " << showing;
        EXPECT_TRUE(page->geometry().contains(sheet->geometry().center())) << "showing " << showing;
        // The warnings need more than there is: the sheet takes all its room, and the notice all the sheet has left
        // above the confirmations.
        EXPECT_EQ(sheet->height(), std::min(screen.height(), page->height() - 2 * sheetInset)) << "showing " << showing;
        auto *notice = sheet->findChild<QScrollArea *>(QStringLiteral("noticeScroll"));
        ASSERT_TRUE(notice);
        // Allows two gaps of 8 between the notice and the first box: with the box at y 400, the
        // notice must be at least 384 high.
        EXPECT_GE(notice->height(), sheet->processorBox()->y() - 8 * 2) << "showing " << showing;
        EXPECT_GT(notice->verticalScrollBar()->maximum(), 0);
        if (showing == 3)
            grabScreen(sheet, QStringLiteral("law-notice-sheet-hostile"));
        sheet->cancelButton()->click();
        // The old sheet must be gone before the next round; otherwise the helper could hand back
        // the one just cancelled.
        ASSERT_TRUE(waitUntil([&] { return !page->noticeSheet(); }));
    }
}

// The notice opens on its first control, and Tab goes through its controls only: the fixed texts are read as text,
// by their words, and never stopped at. Where they need more than the sheet's room, Page Down from the keyboard's
// place scrolls them.
TEST_F(ControlledLawKnowledgeViewTest, TheNoticeOpensOnItsFirstControlAndItsTextsAreNoStops)
{
    for (const bool hostile : { false, true }) {
        SCOPED_TRACE(hostile ? "hostile firm" : "demonstration firm");
        // Null texts leave the demonstration firm's own wording. The same checks then run on a
        // notice that fits and on one that has to scroll.
        sandbox::installLawKnowledge(service, [](const RecordedRequest &) { return true; },
                                     hostile ? &sandbox::hostileTexts() : nullptr);
        auto page = makePage();
        // The application reports a focus widget only for its active window, so the page and later
        // the sheet must be active before focus is compared.
        page->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(page.get(), varnel::test::windowWaitMs));
        ControlledLawNoticeSheet *sheet = openSheet(*page, QStringLiteral("格式条款提示"));
        ASSERT_TRUE(sheet);
        ASSERT_TRUE(QTest::qWaitForWindowActive(sheet, varnel::test::windowWaitMs));
        for (int pass = 0; pass < 5; ++pass)
            QCoreApplication::processEvents();
        EXPECT_EQ(QApplication::focusWidget(), sheet->processorBox());

        std::vector<QWidget *> stops;
        // The stop is noted before Tab is pressed, so the first entry is the control the sheet
        // opened on and the fourth shows where the round begins again.
        for (int press = 0; press < 4; ++press) {
            stops.push_back(QApplication::focusWidget());
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        // The confirm button is missing because both boxes are off and it is disabled; Tab passes
        // over disabled controls.
        const std::vector<QWidget *> expected { sheet->processorBox(), sheet->minimizationBox(), sheet->cancelButton(),
                                                sheet->processorBox() };
        EXPECT_EQ(stops, expected);

        for (const char *name : { "minimizationWarning", "verificationWarning" }) {
            auto *warning = sheet->findChild<QLabel *>(QString::fromLatin1(name));
            ASSERT_TRUE(warning) << name;
            QAccessibleInterface *read = QAccessible::queryAccessibleInterface(warning);
            ASSERT_TRUE(read);
            EXPECT_EQ(read->role(), QAccessible::StaticText) << name;
            EXPECT_FALSE(read->state().editable) << name;
            EXPECT_FALSE(read->text(QAccessible::Name).isEmpty()) << name;
            // A screen reader must get the words of the warning itself, not a separate label that
            // could drift away from what is shown.
            EXPECT_EQ(read->text(QAccessible::Name), spokenText(warning->text())) << name;
        }
        auto *notice = sheet->findChild<QScrollArea *>(QStringLiteral("noticeScroll"));
        ASSERT_TRUE(notice);
        EXPECT_EQ(notice->verticalScrollBar()->maximum() > 0, hostile);
        if (hostile) {
            // Four Tabs were pressed but the last landing was not noted: the third returned to the
            // first box, the fourth moved on to the second. Page Down therefore goes to a
            // checkbox, and the notice must scroll while the keyboard stays there.
            QWidget *place = QApplication::focusWidget();
            QTest::keyClick(place, Qt::Key_PageDown);
            EXPECT_GT(notice->verticalScrollBar()->value(), 0) << "Page Down did not scroll the notice";
            EXPECT_EQ(QApplication::focusWidget(), place);
        }
        sheet->cancelButton()->click();
        ASSERT_TRUE(waitUntil([&] { return !page->noticeSheet(); }));
    }
}

// The shell's side: the section shows this page, and a new workspace load hands it the new cards in place.
class ControlledLawKnowledgeShellTest : public SignedInWindow
{
};

// Goes through the real window: the question is typed, a sync replaces the cards, and the search
// is then finished on the same page.
TEST_F(ControlledLawKnowledgeShellTest, RefreshKeepsTheQuestionAndReplacesTheCards)
{
    signIn();
    FirmShellView *shell = root->shellView();
    shell->findChild<FirmSidebarView *>()->button(FirmSection::knowledgeGraph)->click();
    QCoreApplication::processEvents();
    auto *page = qobject_cast<ControlledLawKnowledgeView *>(shell->content());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->records().size(), 2u);
    page->queryField()->setPlainText(QStringLiteral("格式条款提示义务"));

    service.answer("GET", "/lawyer-knowledge-graph/cards", ScriptedAnswer::json(200, R"({"items":[
        {"id":"k-9","title":"新增知识卡","status":"启用"}]})"));
    shell->findChild<QPushButton *>(QStringLiteral("syncButton"))->click();
    // The cards can arrive while other parts of the workspace are still loading, so the wait is
    // for the new count and for the end of the refresh.
    ASSERT_TRUE(waitUntil([&] { return root->workspace()->knowledge().size() == 1 && !root->workspace()->isRefreshing(); }));
    QCoreApplication::processEvents();
    // The shell must keep the page object. Building another for the new cards would lose the typed
    // question.
    ASSERT_EQ(shell->content(), page);
    EXPECT_EQ(page->query(), "格式条款提示义务");
    ASSERT_EQ(page->records().size(), 1u);
    EXPECT_EQ(page->records().front().title, "新增知识卡");
    grabScreen(root.get(), QStringLiteral("law-knowledge-shell"));

    // The demonstration firm answers the whole consent flow for the signed-in account.
    page->searchButton()->click();
    // Waits for an error as well as for the sheet, so a refused notice fails at the assertion
    // below with the page's own message.
    ASSERT_TRUE(waitUntil([&] { return page->noticeSheet() != nullptr || page->errorMessage(); }));
    ControlledLawNoticeSheet *sheet = page->noticeSheet();
    ASSERT_TRUE(sheet) << page->errorMessage()->toStdString();
    sheet->processorBox()->click();
    sheet->minimizationBox()->click();
    sheet->confirmButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !page->isWorking(); }));
    ASSERT_TRUE(page->result());
    EXPECT_EQ(page->result()->items.size(), 3u);
}

// The user confirms having read both warnings: at 2,000 characters each they are whole in the sheet, which
// stays inside its window; the notice scrolls rather than cutting them.
TEST_F(ControlledLawKnowledgeViewTest, LongWarningsAreShownWhole)
{
    // Fifteen characters repeated 133 times make 1,995, and the closing one makes 1,996. That last
    // character occurs nowhere else in the text, so a lost ending is easy to see in the picture.
    const std::string minimization = repeated("请勿输入案件材料或当事人信息。", 133) + "完";
    const std::string verification = repeated("引用前须核验权威原文与现行效力。", 125) + "止";
    ASSERT_EQ(QString::fromStdString(minimization).size(), 1996);
    // Takes the number of results from the request, so the disclosure agrees with what was asked
    // and differs from an ordinary one in its warnings alone. The handler refers to the two
    // strings by reference, so they must outlive the calls.
    service.answerWith("POST", disclosurePath, [&](const RecordedRequest &request) {
        json disclosure = lawDisclosureJSON(json::parse(request.body)["return_num"].get<int>());
        disclosure["data_minimization_warning"] = minimization;
        disclosure["verification_warning"] = verification;
        return ScriptedAnswer::json(200, disclosure.dump());
    });
    auto page = makePage();
    ControlledLawNoticeSheet *sheet = openSheet(*page, QStringLiteral("格式条款提示"));
    ASSERT_TRUE(sheet);
    QCoreApplication::processEvents();
    auto *notice = sheet->findChild<QScrollArea *>(QStringLiteral("noticeScroll"));
    ASSERT_TRUE(notice);
    EXPECT_GT(notice->verticalScrollBar()->maximum(), 0) << "the rest is a scroll away";
    notice->verticalScrollBar()->setValue(notice->verticalScrollBar()->maximum());
    for (const auto &[name, text] : { std::pair { "minimizationWarning", minimization },
                                      std::pair { "verificationWarning", verification } }) {
        auto *label = sheet->findChild<QLabel *>(QString::fromLatin1(name));
        ASSERT_TRUE(label) << name;
        EXPECT_EQ(label->text(), QString::fromStdString(text)) << name << ": nothing is cut";
        EXPECT_TRUE(label->textInteractionFlags() & Qt::TextSelectableByMouse);
        // A label can hold its full text and still be squeezed. Its height must be at least what
        // the text needs at the present width.
        EXPECT_GE(label->height(), label->heightForWidth(label->width())) << name << ": laid out whole";
    }
    // Scrolled to its end, the notice shows the last of the last warning.
    auto *last = sheet->findChild<QLabel *>(QStringLiteral("verificationWarning"));
    // The label's lower edge, in the coordinates of the visible area, may not lie below that area.
    // An edge at 300 in a viewport 320 high is in view; one at 340 would be cut off.
    EXPECT_LE(last->mapTo(notice->viewport(), QPoint(0, last->height())).y(), notice->viewport()->height());
    EXPECT_LE(sheet->height(), page->height());
    EXPECT_LE(sheet->width(), page->width());
    grabScreen(sheet, QStringLiteral("law-notice-sheet-long-warnings"));
}

// Pressed from the keyboard, the search button takes the keyboard back as the notice's read ends: it is read by the
// title it has then, never by the one it showed while the read ran.
TEST_F(ControlledLawKnowledgeViewTest, TheSearchButtonTakesTheKeyboardBackUnderItsOwnTitle)
{
    // A refused disclosure opens no sheet, so the keyboard goes straight back to the search button
    // and nothing else takes it in between.
    service.answer("POST", disclosurePath, ScriptedAnswer::json(403, R"({"detail":"外部检索未开通"})"));
    auto page = makePage();
    page->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(page.get(), varnel::test::windowWaitMs));
    type(*page, QStringLiteral("格式条款提示"));
    QPushButton *search = page->searchButton();
    search->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == search; }));
    QStringList titlesOnTaking;
    // An event filter runs before the button handles the event, so it notes the title at the very
    // moment focus arrives. It returns false to let the event go on as usual.
    struct Taking : QObject
    {
        QStringList *titles;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::FocusIn)
                titles->append(static_cast<QPushButton *>(watched)->text());
            return false;
        }
    } taking;
    taking.titles = &titlesOnTaking;
    search->installEventFilter(&taking);

    QTest::keyClick(search, Qt::Key_Space);
    // The error and the focus may come one after the other, so both are awaited before the titles
    // are compared.
    ASSERT_TRUE(waitUntil([&] { return page->errorMessage().has_value() && QApplication::focusWidget() == search; }));
    search->removeEventFilter(&taking);
    // Joining the titles checks the number too: a second arrival of focus would add a bar and
    // another title.
    EXPECT_EQ(titlesOnTaking.join(QLatin1Char('|')).toStdString(), "读取处理告知并确认");
}

namespace {

// How Qt's X connection hands on one of the server's repeats (a release and a press with one time).
enum class Pair {
    // The press already read as the release is handled: Qt takes it out of its queue, so the application's watch on
    // the server never sees it, and hands both on marked as repeats.
    peeked,
    // The press read only after the release was handled: both go on as sent, unmarked.
    unmarked,
    // Both sent to the sheet's window, gone: Qt drops them, the watch sees them.
    lost,
};

// Plays one repeat the way the given case describes. Release and press share a single time from
// the clock, which is what marks them as one repeat and not as two strokes.
void repeatOnce(Pair pair, ServerClock &clock)
{
    const ulong time = clock.advance();
    // Only the server's side is played here. No key event goes to Qt, so there is nothing to
    // deliver before returning.
    if (pair == Pair::lost) {
        serverSends(QEvent::KeyRelease, Qt::Key_Return, time);
        serverSends(QEvent::KeyPress, Qt::Key_Return, time);
        return;
    }
    const bool marked = pair == Pair::peeked;
    sendKey(QEvent::KeyRelease, Qt::Key_Return, time, Qt::NoModifier, marked);
    // The watch is switched off just for the press, since the release is still seen in this case.
    if (marked)
        ServerKeyboard::watched() = false;
    sendKey(QEvent::KeyPress, Qt::Key_Return, time, Qt::NoModifier, marked);
    // Switched on again in both remaining cases, so one repeat's setting does not reach the next.
    ServerKeyboard::watched() = true;
    QCoreApplication::processEvents();
}

} // namespace

// Return held on the notice's confirm: the sheet closes under the key and gives the keyboard back to the search
// button, which the answer enables while the key is still held. However the server's repeats reach the window, one
// search is sent and no new notice is asked for; the result stays.
TEST_F(ControlledLawKnowledgeViewTest, ReturnHeldOnTheConfirmSendsOneSearchAndAsksNoNewNotice)
{
    // Read ahead: the whole hold read from the server, and the key let go there, before Qt delivers its repeats,
    // unstamped as Qt 6.4's xcb delivers them (asked then, the server has the key up).
    const std::vector<std::pair<const char *, std::vector<Pair>>> orders {
        { "peeked", { Pair::peeked, Pair::peeked, Pair::peeked, Pair::peeked } },
        { "unmarked", { Pair::unmarked, Pair::unmarked, Pair::unmarked, Pair::unmarked } },
        { "lost then peeked", { Pair::lost, Pair::peeked, Pair::unmarked, Pair::peeked } },
        { "mixed", { Pair::peeked, Pair::unmarked, Pair::peeked, Pair::unmarked, Pair::peeked } },
        { "read ahead", {} },
    };
    // One clock serves all the orders, so the times keep rising from one round to the next as they
    // do on a real server.
    ServerClock clock;
    for (const auto &[name, order] : orders) {
        SCOPED_TRACE(name);
        auto page = makePage();
        page->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(page.get(), varnel::test::windowWaitMs));
        type(*page, QStringLiteral("格式条款提示义务"));
        // Focus is placed here before the click so that the closing sheet has this button to give
        // the keyboard back to. That is the dangerous spot: a repeat taken as a new press would
        // ask for another notice.
        page->searchButton()->setFocus(Qt::TabFocusReason);
        page->searchButton()->click();
        ASSERT_TRUE(waitUntil([&] { return page->noticeSheet() != nullptr; }));
        ControlledLawNoticeSheet *sheet = page->noticeSheet();
        ASSERT_TRUE(QTest::qWaitForWindowActive(sheet, varnel::test::windowWaitMs));
        sheet->processorBox()->click();
        sheet->minimizationBox()->click();
        sheet->confirmButton()->setFocus(Qt::TabFocusReason);
        // The key goes where the keyboard is: on a loaded machine the sheet may take it back a moment late.
        ASSERT_TRUE(waitUntil([&] {
            return sheet->confirmButton()->isEnabled() && QApplication::focusWidget() == sheet->confirmButton();
        }));
        // The service keeps its requests over the rounds, so both counts are noted here. This
        // round's own notice is already among them, and the number of disclosures must therefore
        // not change at all.
        const std::size_t disclosures = service.requests("POST", disclosurePath).size();
        const std::size_t searched = searches().size();

        // The server must have the key down before Qt gets the press, so that anything asking
        // about the key meanwhile finds it held.
        ServerKeyboard::hold(Qt::Key_Return);
        sendKey(QEvent::KeyPress, Qt::Key_Return, clock.advance());
        QCoreApplication::processEvents();
        clock.advance(660);
        // The answer comes while the key is held, the search button taking the keyboard back enabled.
        ASSERT_TRUE(waitUntil([&] { return page->result().has_value(); }));
        if (QGuiApplication::focusWindow() != page->windowHandle())
            page->activateWindow();
        ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == page->searchButton(); }));
        // An empty order stands for the read-ahead case. Stamping is switched off for its repeats
        // alone and restored at once, because the setting is shared beyond this round.
        if (order.empty()) {
            ServerKeyboard::stamped() = false;
            repeatsReadAhead(Qt::Key_Return, 5, clock);
            ServerKeyboard::stamped() = true;
        } else {
            for (const Pair pair : order)
                repeatOnce(pair, clock);
            ServerKeyboard::letGo(Qt::Key_Return);
            sendKey(QEvent::KeyRelease, Qt::Key_Return, clock.advance());
        }
        QCoreApplication::processEvents();
        // A second request set off by a repeat would still be on its way; it has to arrive before
        // the counts are compared.
        ASSERT_TRUE(waitForBackgroundWork());

        EXPECT_EQ(searches().size() - searched, 1u);
        EXPECT_EQ(service.requests("POST", disclosurePath).size(), disclosures);
        EXPECT_TRUE(page->result().has_value());
        EXPECT_FALSE(page->noticeSheet());
    }
}

// A search's result is its outcome: a screen reader hears it once as it arrives, in the words the card shows, and
// not again as the page is shown again; the next search's result is heard though it says the same.
TEST_F(ControlledLawKnowledgeViewTest, AResultIsHeardOnceAsItArrives)
{
    // Words of its own: no other test's result, said a moment ago, stands for it.
    json first = lawCandidateJSON();
    first["law_name"] = "示例合同法";
    json second = lawCandidateJSON();
    second["law_name"] = "示例格式条款规定";
    second["article"] = "第二条";
    // The scripted answer stays in place for both searches, so the second result says exactly what
    // the first did.
    service.answer("POST", searchPath, ScriptedAnswer::json(200, lawResultJSON(json::array({ first, second })).dump()));
    auto page = makePage();
    HeardPlaces listening;
    // Several passes, so that an unwanted second announcement has time to be heard before the
    // count is checked.
    const auto settle = [] {
        for (int pass = 0; pass < 10; ++pass)
            QCoreApplication::processEvents();
    };
    // Takes the number of announcements already heard and waits for one more. An assertion failing
    // in here leaves only the lambda, which is why the calls are wrapped to stop the test as well.
    const auto search = [&](qsizetype heardBefore) {
        ControlledLawNoticeSheet *sheet = openSheet(*page, QStringLiteral("格式条款提示义务"));
        ASSERT_TRUE(sheet);
        confirm(*sheet);
        ASSERT_TRUE(waitUntil([&] { return page->result().has_value(); }));
        ASSERT_TRUE(waitUntil([&] { return HeardPlaces::alerts().size() > heardBefore; }));
        settle();
    };
    ASSERT_NO_FATAL_FAILURE(search(0));
    page->hide();
    page->show();
    settle();
    // Still one after hiding and showing again: the announcement belongs to the result's arrival,
    // not to the card becoming visible.
    EXPECT_EQ(HeardPlaces::alerts().size(), 1) << HeardPlaces::alerts().join(QLatin1Char('|')).toStdString();
    ASSERT_NO_FATAL_FAILURE(search(1));

    // The same sentence twice, parted by a bar: the names of the laws in order of the candidates,
    // followed by the caution that they have to be verified. Equal wording must not silence the
    // second search.
    EXPECT_EQ(HeardPlaces::alerts().join(QLatin1Char('|')),
              QStringLiteral("外部法条候选：示例合同法、示例格式条款规定。候选不等于法律结论；使用前必须核验现行效力及立法机关、"
                             "司法机关等权威原文。|外部法条候选：示例合同法、示例格式条款规定。候选不等于法律结论；"
                             "使用前必须核验现行效力及立法机关、司法机关等权威原文。"));
}
