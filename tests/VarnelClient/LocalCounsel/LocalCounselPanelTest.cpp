#include "LocalCounselTestSupport.h"
#include "VarnelClient/App/Readability.h"
#include "VarnelClient/Behaviour/Listening.h"
#include "VarnelClient/Behaviour/PlaceChecks.h"
#include "VarnelClient/Theme/WholeTextChecks.h"

#include <QSignalSpy>
#include "Behaviour/ApplicationBehaviour.h"
#include "Behaviour/PressOutcome.h"
#include "Theme/ThemeWidgets.h"

#include <QScrollBar>
#include <QTest>

using namespace varnel;
using namespace varnel::test;
using json = nlohmann::json;

namespace {

const std::string withdrawPath = lcPrefix + "opinions/op-1/withdraw";
const std::string eventsPath = lcPrefix + "engagements/eng-1/events";

std::size_t count(const FakeFirmService &service, const std::string &path)
{
    return service.requests("GET", path).size();
}

// The panel in `window`, active, its lists read.
LocalCounselProfessionalView *shownPanel(QWidget &window, const FirmAPIClient &client)
{
    auto *view = new LocalCounselProfessionalView(client, lcToken, lcAccount());
    placeInScrollPage(&window, view);
    window.show();
    window.activateWindow();
    // Keys reach only an active window.
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window, varnel::test::windowWaitMs));
    EXPECT_TRUE(settled(view->model()));
    return view;
}

// The sheet `button` opens, pressed while it has the keyboard (how keys press a button is tested with the keys).
QPointer<LocalCounselSheet> openWithKeyboardOn(const LocalCounselProfessionalView *view, QPushButton *button)
{
    button->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(waitUntil([&] { return button->hasFocus(); }));
    button->click();
    // A loaded machine may open it a few passes later.
    QPointer<LocalCounselSheet> sheet;
    EXPECT_TRUE(waitUntil([&] {
        sheet = view->sheet();
        return sheet && sheet->isActiveWindow();
    }));
    return sheet;
}

// A model whose list holds eng-1 (version 3) and which obtained opinion op-1 for it through a sheet.
class WithdrawalFirm : public LocalCounselFirm
{
protected:
    void SetUp() override
    {
        answerLists(array({ engagementJSON("eng-1"), engagementJSON("eng-2") }));
        service.answer("GET", eventsPath, ScriptedAnswer::json(200, array({ eventJSON(3, "opinion_created", digestA) })));
        model.load(false);
        ASSERT_TRUE(settled(&model));
        model.completeOpinion(model.selectEngagement(model.engagements()[0]), "eng-1",
                              LocalCounselOpinion::fromJSON(opinionJSON("op-1", "eng-1", 1)));
        ASSERT_TRUE(settled(&model));
        service.resetRecords();
    }

    LocalCounselReviewerModel model { client, lcToken, lcAccount() };
};

} // namespace

TEST_F(LocalCounselFirm, ManagerTestDecidesTheQueueRead)
{
    answerLists(array({ engagementJSON() }), array({ conflictTodoJSON() }));
    struct Case
    {
        std::optional<bool> canManage;
        const char *type;
        bool manager;
    };
    for (const Case c : { Case { true, "member", true }, Case { false, "owner", false }, Case { std::nullopt, "owner", true },
                          Case { std::nullopt, "Owner", false }, Case { std::nullopt, "member", false } }) {
        service.resetRecords();
        LocalCounselProfessionalView view(client, lcToken, lcAccount(c.canManage, c.type));
        view.model()->load(false);
        ASSERT_TRUE(settled(view.model()));
        EXPECT_EQ(LocalCounselReviewerModel::isManager(lcAccount(c.canManage, c.type)), c.manager) << c.type;
        EXPECT_EQ(view.model()->conflictTodos().size(), c.manager ? 1u : 0u) << c.type;
        EXPECT_EQ(view.queueSection()->isVisibleTo(&view), c.manager) << c.type;
        const auto requests = service.requests();
        ASSERT_EQ(requests.size(), c.manager ? 2u : 1u) << c.type;
        // The queue is read only after the engagements.
        EXPECT_EQ(requests[0].path, engagementsPath);
        if (c.manager) {
            EXPECT_EQ(requests[1].path, queuePath);
            EXPECT_EQ(requests[1].query, "limit=200&offset=0");
        }
    }
}

TEST_F(LocalCounselFirm, EffectClaimsAndRepeatedIdentifiersAreLeftOutSilently)
{
    auto claiming = engagementJSON("eng-2");
    claiming["outcome_guaranteed"] = true;
    auto repeated = engagementJSON("eng-1");
    repeated["version"] = 9;
    answerLists(array({ engagementJSON("eng-1"), claiming, engagementJSON("eng-3"), repeated }));
    LocalCounselReviewerModel model(client, lcToken, lcAccount());
    model.load(false);
    ASSERT_TRUE(settled(&model));
    ASSERT_EQ(model.engagements().size(), 2u);
    EXPECT_EQ(model.engagements()[0].id, "eng-1");
    EXPECT_EQ(model.engagements()[1].id, "eng-3");
    EXPECT_EQ(model.latestEngagementVersions(), (std::map<std::string, std::int64_t> { { "eng-1", 3 }, { "eng-3", 3 } }));
    EXPECT_FALSE(model.errorMessage().has_value());
}

TEST_F(LocalCounselFirm, AFailedReadEmptiesBothListsAndShowsTheChannelsText)
{
    answerLists(array({ engagementJSON() }), array({ conflictTodoJSON() }));
    LocalCounselReviewerModel model(client, lcToken, lcAccount());
    model.load(false);
    ASSERT_TRUE(settled(&model));
    ASSERT_EQ(model.conflictTodos().size(), 1u);

    auto moved = engagementJSON();
    moved["version"] = 4;
    service.answer("GET", engagementsPath, ScriptedAnswer::json(200, array({ moved })));
    service.answer("GET", queuePath, ScriptedAnswer::json(403, R"({"detail":"无权读取冲突队列"})"));
    model.load(false);
    ASSERT_TRUE(settled(&model));
    EXPECT_TRUE(model.engagements().empty());
    EXPECT_TRUE(model.conflictTodos().empty());
    EXPECT_EQ(model.errorMessage(), QStringLiteral("无权读取冲突队列"));
    EXPECT_EQ(model.latestEngagementVersions().at("eng-1"), 4); // the map of the read that succeeded

    service.answer("GET", engagementsPath, ScriptedAnswer::json(200, R"({"items":[]})"));
    model.load(false);
    ASSERT_TRUE(settled(&model));
    EXPECT_EQ(model.errorMessage(), QStringLiteral("服务数据解析失败。"));
    EXPECT_EQ(model.latestEngagementVersions().at("eng-1"), 4);
}

TEST_F(LocalCounselFirm, ALoadAskedForDuringALoadDoesNothing)
{
    ScriptedAnswer slow = ScriptedAnswer::json(200, array({ engagementJSON() }));
    slow.delay = std::chrono::milliseconds(300);
    service.answer("GET", engagementsPath, slow);
    LocalCounselProfessionalView view(client, lcToken, lcAccount(false));
    view.model()->load(false);
    EXPECT_FALSE(view.refreshButton()->isEnabled());
    view.model()->load(false);
    view.model()->completeConflictCheck(view.model()->currentTicket());
    ASSERT_TRUE(settled(view.model()));
    EXPECT_EQ(count(service, engagementsPath), 1u);
    EXPECT_EQ(view.model()->successMessage(), QStringLiteral("冲突检查已写入服务端连续事件链。"));
}

TEST_F(LocalCounselFirm, ACompletionsSuccessTextSurvivesItsReload)
{
    service.answer("GET", engagementsPath, ScriptedAnswer::json(500, ""));
    LocalCounselReviewerModel model(client, lcToken, lcAccount(false));
    model.load(false);
    ASSERT_TRUE(settled(&model));
    EXPECT_EQ(model.errorMessage(), QStringLiteral("请求失败，状态码 500。"));

    answerLists(array({ engagementJSON() }));
    const int ticket = model.selectEngagement(LocalCounselEngagement::fromJSON(engagementJSON()));
    QSignalSpy closed(&model, &LocalCounselReviewerModel::selectionClosed);
    model.completeOpinion(ticket, "eng-1", LocalCounselOpinion::fromJSON(opinionJSON()));
    ASSERT_TRUE(settled(&model));
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(model.selectedEngagement().has_value());
    EXPECT_FALSE(model.errorMessage().has_value());
    EXPECT_EQ(model.successMessage(), QStringLiteral("受控意见已提交；不表示政府提交、代理授权、结算或结果保证。"));
    EXPECT_EQ(model.latestOpinions().at("eng-1").id, "op-1");
    EXPECT_EQ(model.engagements().size(), 1u);

    // A plain refresh clears it.
    model.load(false);
    ASSERT_TRUE(settled(&model));
    EXPECT_FALSE(model.successMessage().has_value());
}

TEST_F(WithdrawalFirm, WithdrawalGateTable)
{
    const LocalCounselEngagement &engagement = model.engagements()[0];
    const QString fullwidth = QString(64, QChar(0xFF21));
    const std::pair<QString, bool> cases[] = {
        { QString(63, 'a'), false },
        { QString(65, 'a'), false },
        { QString(63, 'a') + 'g', false },
        { QString(63, 'a') + ' ', false },
        { QString(64, 'A'), true },
        { fullwidth, true },
        { QString(), false },
    };
    for (const auto &[text, passes] : cases) {
        model.setWithdrawalReason(engagement.id, text);
        EXPECT_EQ(model.passesWithdrawalGate(engagement), passes) << text.toStdString();
    }
    // No version of the engagement from the last read.
    auto unknown = engagement;
    unknown.id = "eng-9";
    model.setWithdrawalReason("eng-9", QString(64, 'a'));
    EXPECT_FALSE(model.passesWithdrawalGate(unknown));
}

TEST_F(LocalCounselFirm, ALongEventTypeIsCutOnlyByItsLineAndKeptWholeInItsTooltip)
{
    const std::string type = "type-" + std::string(295, 'x');
    answerLists(array({ engagementJSON("eng-1") }));
    service.answer("GET", eventsPath, ScriptedAnswer::json(200, array({ eventJSON(3, type, digestA) })));
    LocalCounselProfessionalView view(client, lcToken, lcAccount());
    view.resize(700, 900);
    view.show();
    ASSERT_TRUE(settled(view.model()));
    ASSERT_TRUE(waitUntil([&] { return view.cards().size() == 1; }));
    LocalCounselEngagementCard *card = view.cards()[0];
    QTest::mouseClick(card->eventsButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !card->eventLines().isEmpty(); }));
    const QString whole = card->eventLines().front();
    EXPECT_TRUE(whole.startsWith(QStringLiteral("\u2068") + QString::fromStdString(type) + QStringLiteral("\u2069 · v3 · ")));
    auto *lines = card->findChild<ClippedLines *>();
    ASSERT_TRUE(lines);
    ASSERT_TRUE(waitUntil([&] { return lines->isVisible() && lines->width() > 0; }));
    EXPECT_TRUE(holdsWhole(toolTipAt(lines, QPoint(10, lines->lineHeight() / 2)), whole));
}

// Every event line an engagement shows is reached by a screen reader walking the window's tree, beside the card's
// buttons, each read by its text, the last of a long trail too; the next card's lines under that card.
TEST_F(LocalCounselFirm, EveryEventLineIsReachedFromTheWindowByItsText)
{
    answerLists(array({ engagementJSON("eng-1"), engagementJSON("eng-2") }));
    json trail = json::array();
    for (int version = 1; version <= 2547; ++version)
        trail.push_back(eventJSON(version, version == 2547 ? "type-" + std::string(295, 'z') : "opinion_created", digestA));
    service.answer("GET", eventsPath, ScriptedAnswer::json(200, trail.dump()));
    service.answer("GET", lcPrefix + "engagements/eng-2/events",
                   ScriptedAnswer::json(200, array({ eventJSON(3, "conflict_recorded", digestA, std::string(64, '0'), "eng-2") })));
    QWidget window;
    auto *view = new LocalCounselProfessionalView(client, lcToken, lcAccount());
    placeInScrollPage(&window, view);
    window.show();
    ASSERT_TRUE(settled(view->model()));
    ASSERT_TRUE(waitUntil([&] { return view->cards().size() == 2; }));
    LocalCounselEngagementCard *first = view->cards()[0];
    LocalCounselEngagementCard *next = view->cards()[1];
    QTest::mouseClick(first->eventsButton(), Qt::LeftButton);
    QTest::mouseClick(next->eventsButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return first->eventLines().size() == 2547 && next->eventLines().size() == 1; }));
    ASSERT_TRUE(waitUntil([&] { return first->eventList()->isVisible() && next->eventList()->isVisible(); }));

    const ReadFromWindow read = readFromWindow(&window, QStringLiteral("连续哈希事件"));
    ASSERT_EQ(read.lists.size(), 2u);
    EXPECT_EQ(read.lists[0], spokenLines(first->eventLines()));
    ASSERT_EQ(read.lists[0].size(), 2547);
    // The last line, cut on screen, is read whole.
    EXPECT_TRUE(read.lists[0].back().startsWith(QStringLiteral("type-") + QString(295, QLatin1Char('z')) + QStringLiteral(" · v2547 · ")))
        << read.lists[0].back().left(40).toStdString();
    EXPECT_EQ(read.lists[1], spokenLines(next->eventLines()));
    EXPECT_EQ(read.names.count(QStringLiteral("读取连续哈希事件")), 2) << "each card's button, as before";
}

// The events button reached by Tab shows the ring inside its edges, with room for it: the ring is drawn over none
// of its text.
TEST_F(LocalCounselFirm, TheEventsButtonsRingCrossesNoneOfItsText)
{
    answerLists(array({ engagementJSON("eng-1") }));
    LocalCounselProfessionalView view(client, lcToken, lcAccount());
    view.resize(700, 900);
    view.show();
    ASSERT_TRUE(settled(view.model()));
    ASSERT_TRUE(waitUntil([&] { return view.cards().size() == 1; }));
    QPushButton *button = view.cards()[0]->eventsButton();
    view.activateWindow();
    view.setAttribute(Qt::WA_KeyboardFocusChange);
    button->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&] { return button->hasFocus() && ringPixelsOverGlyphs(button) >= 0; })) << "its ring shows";
    EXPECT_EQ(ringPixelsOverGlyphs(button), 0);
}

TEST_F(WithdrawalFirm, WithdrawalSendsTheLowerCasedDigestThenRereadsTheEvents)
{
    ScriptedAnswer withdrawn = ScriptedAnswer::json(200, opinionJSON("op-1", "eng-1", 2, "withdrawn").dump());
    withdrawn.delay = std::chrono::milliseconds(200);
    service.answer("PATCH", withdrawPath, withdrawn);
    LocalCounselProfessionalView view(client, lcToken, lcAccount());
    // The panel's own model is used from here, loaded the same way.
    LocalCounselReviewerModel *panel = view.model();
    panel->load(false);
    ASSERT_TRUE(settled(panel));
    panel->completeOpinion(panel->selectEngagement(panel->engagements()[0]), "eng-1",
                           LocalCounselOpinion::fromJSON(opinionJSON("op-1", "eng-1", 1)));
    ASSERT_TRUE(settled(panel));
    view.resize(900, 900);
    view.show();
    // Showing the panel loads it once more: that read is over before the write's requests are counted.
    ASSERT_TRUE(settled(panel));
    ASSERT_TRUE(waitUntil([&] { return view.cards().size() == 2; }));
    LocalCounselEngagementCard *card = view.cards()[0];
    ASSERT_TRUE(card->withdrawalRow() && card->withdrawalRow()->isVisibleTo(card));
    EXPECT_EQ(view.cards()[1]->withdrawalRow(), nullptr) << "no opinion of this session, no withdrawal row";
    // Made once the opinion came, the row still takes its place in the keyboard's order.
    EXPECT_EQ(card->opinionButton()->nextInFocusChain(), card->withdrawalField());
    EXPECT_EQ(card->withdrawalField()->nextInFocusChain(), card->withdrawButton());
    EXPECT_EQ(card->withdrawButton()->nextInFocusChain(), card->eventsButton());
    QTest::keyClicks(card->withdrawalField(), QString(64, 'C'));
    EXPECT_TRUE(card->withdrawButton()->isEnabled());
    service.resetRecords();

    QTest::mouseClick(card->withdrawButton(), Qt::LeftButton);
    EXPECT_EQ(panel->submittingID(), "op-1");
    EXPECT_FALSE(card->withdrawButton()->isEnabled());
    EXPECT_FALSE(panel->passesWithdrawalGate(panel->engagements()[0]));
    ASSERT_TRUE(waitUntil([&] { return !panel->submittingID().has_value(); }));

    const auto patch = service.requests("PATCH", withdrawPath);
    ASSERT_EQ(patch.size(), 1u);
    EXPECT_EQ(json::parse(patch[0].body),
              (json { { "expected_opinion_version", 1 }, { "expected_engagement_version", 3 },
                      { "withdrawal_reason_sha256", std::string(64, 'c') } }));
    // The events are read again after the write ends; that read goes out on a worker.
    ASSERT_TRUE(waitUntil([&] { return count(service, eventsPath) == 1u; }));
    EXPECT_EQ(count(service, engagementsPath), 0u); // no reload of the lists
    EXPECT_EQ(panel->latestOpinions().at("eng-1").version, 2);
    EXPECT_EQ(panel->successMessage(), QStringLiteral("意见已撤回并保留事件留痕。"));
    // The row stays, with the returned version and the typed digest; the events show under the card.
    ASSERT_TRUE(card->withdrawalRow() && card->withdrawalRow()->isVisibleTo(card));
    EXPECT_TRUE(card->findChild<QLabel *>(QStringLiteral("opinionLabel"))->text().endsWith(QStringLiteral(" · v2")));
    EXPECT_EQ(card->withdrawalField()->text(), QString(64, 'C'));
    ASSERT_TRUE(waitUntil([&] { return !card->eventLines().isEmpty(); }));
    EXPECT_TRUE(card->eventLines().front().startsWith(QStringLiteral("\u2068opinion_created\u2069 · v3 · ")));
    grabScreen(&view, QStringLiteral("local-counsel-card-withdrawn"));
    // The panel's success line is in view above the card: the outcome shows there once.
    EXPECT_EQ(copiesInView(&view, QStringLiteral("意见已撤回并保留事件留痕。")), 1);

    // Withdrawn, the opinion is offered no second withdrawal, which the service would refuse: the row stays, its
    // "撤回" disabled however sound the digest typed, and a press sends nothing.
    EXPECT_FALSE(panel->passesWithdrawalGate(panel->engagements()[0]));
    EXPECT_FALSE(card->withdrawButton()->isEnabled());
    service.resetRecords();
    QTest::mouseClick(card->withdrawButton(), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_TRUE(service.requests("PATCH", withdrawPath).empty());
    // A new opinion on the engagement can be withdrawn again.
    panel->completeOpinion(panel->selectEngagement(panel->engagements()[0]), "eng-1",
                           LocalCounselOpinion::fromJSON(opinionJSON("op-2", "eng-1", 1)));
    EXPECT_TRUE(waitUntil([&] { return panel->passesWithdrawalGate(panel->engagements()[0]); }));
}

// A withdrawal pressed from the keyboard leaves "撤回" disabled: the keyboard rests on the outcome as the service
// accepts it, while the events are still read again, and a screen reader hears it there once, not again as they
// arrive. The same with the panel's own line in view and out of it (a manager's queue between them, and a copy beside
// the button), and again for the next opinion's withdrawal.
TEST_F(WithdrawalFirm, AWithdrawalIsHeardOnceWhereTheKeyboardRests)
{
    const QString withdrawn = QStringLiteral("意见已撤回并保留事件留痕。");
    for (const bool manager : { false, true }) {
        std::vector<nlohmann::json> todos;
        for (int todo = 0; todo < (manager ? 12 : 0); ++todo)
            todos.push_back(conflictTodoJSON("eng-q" + std::to_string(todo)));
        answerLists(array({ engagementJSON("eng-1"), engagementJSON("eng-2") }), json(todos).dump());
        ScriptedAnswer events = ScriptedAnswer::json(200, array({ eventJSON(3, "opinion_withdrawn", digestA) }));
        events.gate = std::make_shared<AnswerGate>();
        service.answer("GET", eventsPath, events);
        QWidget window;
        auto *view = new LocalCounselProfessionalView(client, lcToken, lcAccount(manager));
        placeInScrollPage(&window, view);
        window.show();
        window.activateWindow();
        LocalCounselReviewerModel *panel = view->model();
        ASSERT_TRUE(settled(panel));
        Listening listening;
        for (const char *opinion : { "op-1", "op-2" }) {
            service.answer("PATCH", lcPrefix + "opinions/" + opinion + "/withdraw",
                           ScriptedAnswer::json(200, opinionJSON(opinion, "eng-1", 2, "withdrawn").dump()));
            panel->completeOpinion(panel->selectEngagement(panel->engagements()[0]), "eng-1",
                                   LocalCounselOpinion::fromJSON(opinionJSON(opinion, "eng-1", 1)));
            ASSERT_TRUE(settled(panel));
            ASSERT_TRUE(waitUntil([&] { return view->cards().size() == 2 && view->cards()[0]->withdrawButton(); }));
            LocalCounselEngagementCard *card = view->cards()[0];
            card->withdrawalField()->setFocus(Qt::TabFocusReason);
            QTest::keyClick(card->withdrawalField(), Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(card->withdrawalField(), QString(64, 'c'));
            card->withdrawButton()->setFocus(Qt::TabFocusReason);
            ASSERT_TRUE(waitUntil([&] { return Listening::focusKeptName() == QStringLiteral("撤回"); }))
                << Listening::transcript();
            listening.forget();
            QTest::keyClick(card->withdrawButton(), Qt::Key_Space);
            // The write is answered; its events are still being read.
            ASSERT_TRUE(waitUntil([&] { return panel->latestOpinions().at("eng-1").version == 2; }));
            ASSERT_TRUE(waitUntil([&] { return count(service, eventsPath) > 0; }));
            ASSERT_TRUE(waitUntil([&] { return Listening::focusKeptName() == withdrawn; }))
                << manager << " " << opinion << ": " << Listening::transcript();
            EXPECT_EQ(panel->submittingID(), opinion) << "told before the events read ends";
            events.gate->open();
            ASSERT_TRUE(waitUntil([&] { return !panel->submittingID().has_value(); }));
            ASSERT_TRUE(waitForBackgroundWork());
            for (int pass = 0; pass < 8; ++pass)
                QCoreApplication::processEvents();
            const auto *copy = view->findChild<QWidget *>(QStringLiteral("pressOutcomeSuccess"));
            EXPECT_EQ(copy && copy->isVisible(), manager) << "the copy beside the button shows only where the panel's line is out of view";
            EXPECT_EQ(Listening::transcript(), "focus: " + withdrawn.toStdString())
                << manager << " " << opinion << ": " << Listening::transcript();
            events.gate = std::make_shared<AnswerGate>();
            service.answer("GET", eventsPath, events);
            service.resetRecords();
        }
    }
}

// The success shows as the service accepts the withdrawal, with its events read still held, and a refresh pressed
// meanwhile does not take it: the withdrawal has not ended yet. Heard once, though pressed by the pointer.
TEST_F(WithdrawalFirm, AWithdrawalsSuccessShowsAtOnceAndOutlivesARefreshMeanwhile)
{
    const QString withdrawn = QStringLiteral("意见已撤回并保留事件留痕。");
    ScriptedAnswer events = ScriptedAnswer::json(200, array({ eventJSON(3, "opinion_withdrawn", digestA) }));
    events.gate = std::make_shared<AnswerGate>();
    service.answer("GET", eventsPath, events);
    service.answer("PATCH", withdrawPath, ScriptedAnswer::json(200, opinionJSON("op-1", "eng-1", 2, "withdrawn").dump()));
    QWidget window;
    auto *view = new LocalCounselProfessionalView(client, lcToken, lcAccount(false));
    placeInScrollPage(&window, view);
    window.show();
    window.activateWindow();
    LocalCounselReviewerModel *panel = view->model();
    ASSERT_TRUE(settled(panel));
    panel->completeOpinion(panel->selectEngagement(panel->engagements()[0]), "eng-1",
                           LocalCounselOpinion::fromJSON(opinionJSON("op-1", "eng-1", 1)));
    ASSERT_TRUE(settled(panel));
    ASSERT_TRUE(waitUntil([&] { return view->cards().size() == 2 && view->cards()[0]->withdrawButton(); }));
    LocalCounselEngagementCard *card = view->cards()[0];
    QTest::keyClicks(card->withdrawalField(), QString(64, 'c'));
    const auto *success = child<QWidget>(view, "localCounselSuccess");
    Listening listening;

    QTest::mouseClick(card->withdrawButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return count(service, eventsPath) > 0; }));
    ASSERT_TRUE(waitUntil([&] { return success->isVisible(); }));
    EXPECT_EQ(panel->submittingID(), "op-1");
    EXPECT_EQ(child<MessageLine>(view, "localCounselSuccess")->text(), withdrawn);

    QTest::mouseClick(view->refreshButton(), Qt::LeftButton);
    ASSERT_TRUE(settled(panel));
    EXPECT_TRUE(success->isVisible());
    events.gate->open();
    ASSERT_TRUE(waitUntil([&] { return !panel->submittingID().has_value(); }));
    ASSERT_TRUE(waitForBackgroundWork());
    for (int pass = 0; pass < 8; ++pass)
        QCoreApplication::processEvents();
    EXPECT_TRUE(success->isVisible());
    EXPECT_EQ(panel->successMessage(), withdrawn);
    EXPECT_EQ(Listening::timesSaid(withdrawn), 1) << Listening::transcript();
}

// A conflict check recorded through its sheet, whose queue item the lists read again no longer hold: the keyboard
// comes back from the sheet onto the success, heard once, and the row's "登记异人冲突", about to go, is not spoken.
TEST_F(LocalCounselFirm, AConflictChecksSuccessIsHeardOnceAndNothingOfTheRowItLeaves)
{
    const QString recorded = QStringLiteral("冲突检查已写入服务端连续事件链。");
    answerLists(array({ engagementJSON("eng-1") }), array({ conflictTodoJSON() }));
    service.answer("PATCH", lcPrefix + "engagements/eng-9/conflict-check",
                   ScriptedAnswer::json(200, conflictResultJSON().dump()));
    QWidget window;
    LocalCounselProfessionalView *view = shownPanel(window, client);
    ASSERT_TRUE(waitUntil([&] { return view->queueRows().size() == 1; }));
    Listening listening;
    QPointer<LocalCounselSheet> sheet = openWithKeyboardOn(view, view->queueRows()[0]->conflictButton());
    ASSERT_TRUE(sheet);
    fillConflict(sheet);
    answerLists(array({ engagementJSON("eng-1") }));
    listening.forget();

    QTest::mouseClick(sheet->submitButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !sheet; }));
    // The window is active again, as a desktop makes it once the sheet has gone: the keyboard comes back.
    window.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return view->queueRows().empty() && !view->model()->isLoading(); }));
    ASSERT_TRUE(waitForBackgroundWork());
    ASSERT_TRUE(waitUntil([&] { return child<QWidget>(view, "localCounselSuccess")->isVisible(); }));
    for (int pass = 0; pass < 8; ++pass)
        QCoreApplication::processEvents();
    EXPECT_EQ(Listening::timesSaid(recorded), 1) << Listening::transcript();
    EXPECT_EQ(Listening::timesSaid(QStringLiteral("登记异人冲突")), 0) << Listening::transcript();
}

// A controlled opinion recorded through its sheet, opened from the card's button by the keyboard: the keyboard comes
// back while the lists are read again, and the success, shown on the panel's own line (in view), is heard once, as
// the conflict check's is.
TEST_F(LocalCounselFirm, AnOpinionsSuccessIsHeardOnce)
{
    const QString recorded = QStringLiteral("受控意见已提交；不表示政府提交、代理授权、结算或结果保证。");
    answerLists(array({ engagementJSON("eng-1") }));
    service.answer("POST", lcPrefix + "engagements/eng-1/opinions", ScriptedAnswer::json(200, opinionJSON("op-7", "eng-1").dump()));
    QWidget window;
    LocalCounselProfessionalView *view = shownPanel(window, client);
    ASSERT_TRUE(waitUntil([&] { return view->cards().size() == 1; }));
    Listening listening;
    QPointer<LocalCounselSheet> sheet = openWithKeyboardOn(view, view->cards()[0]->opinionButton());
    ASSERT_TRUE(sheet);
    fillOpinion(sheet);
    // The lists read again after the opinion are held: the keyboard comes back while they are read.
    ScriptedAnswer reread = ScriptedAnswer::json(200, array({ engagementJSON("eng-1") }));
    reread.gate = std::make_shared<AnswerGate>();
    service.answer("GET", engagementsPath, reread);
    listening.forget();

    QTest::mouseClick(sheet->submitButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !sheet; }));
    // The window is active again, as a desktop makes it once the sheet has gone: the keyboard comes back.
    window.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return view->model()->latestOpinions().contains("eng-1") && view->model()->isLoading(); }));
    for (int pass = 0; pass < 8; ++pass)
        QCoreApplication::processEvents();
    reread.gate->open();
    ASSERT_TRUE(settled(view->model()));
    ASSERT_TRUE(waitForBackgroundWork());
    ASSERT_TRUE(waitUntil([&] { return child<QWidget>(view, "localCounselSuccess")->isVisible(); }));
    for (int pass = 0; pass < 8; ++pass)
        QCoreApplication::processEvents();
    EXPECT_EQ(copiesInView(&window, recorded), 1);
    EXPECT_EQ(Listening::timesSaid(recorded), 1) << Listening::transcript();
}

// "读取连续哈希事件" opens the card's event lines: the pressed link stays under the pointer, and where the lines show whole
// above it the page gives them room from above, so the next card, where the user may click next, stays where it was in
// the window too. A chain taller than the view goes under the link and pushes what is below.
TEST_F(LocalCounselFirm, EventLinesTakeNoRoomFromUnderTheNextCard)
{
    struct Case
    {
        const char *name;
        int scrolledTo;
        int events;
    };
    for (const Case &c : { Case { "the page at its top", 0, 1 }, Case { "the page scrolled", 150, 3 },
                           Case { "a chain past the view", 150, 200 } }) {
        std::vector<json> engagements;
        for (int n = 1; n <= 6; ++n)
            engagements.push_back(engagementJSON("eng-" + std::to_string(n)));
        answerLists(json(engagements).dump());
        std::vector<json> chain;
        for (int version = 1; version <= c.events; ++version)
            chain.push_back(eventJSON(version, "conflict_cleared", digestA));
        service.answer("GET", lcPrefix + "engagements/eng-2/events", ScriptedAnswer::json(200, json(chain).dump()));
        QWidget window;
        auto *view = new LocalCounselProfessionalView(client, lcToken, lcAccount(false));
        placeInScrollPage(&window, view);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(settled(view->model()));
        ASSERT_TRUE(waitUntil([&] { return view->cards().size() >= 3; }));
        auto *page = window.findChild<QScrollArea *>();
        page->verticalScrollBar()->setValue(c.scrolledTo);
        QCoreApplication::processEvents();
        LocalCounselEngagementCard *pressed = view->cards()[1];
        QPushButton *next = view->cards()[2]->opinionButton();
        const QPoint before = next->mapTo(&window, QPoint(0, 0));
        ASSERT_LT(before.y() + next->height(), page->viewport()->height()) << c.name;

        const QPoint linkAt = pressed->eventsButton()->mapTo(&window, QPoint(0, 0));
        QTest::mouseClick(pressed->eventsButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return pressed->eventLines().size() == c.events; })) << c.name;
        settlePage(page);
        QCoreApplication::processEvents();
        // The link pressed stays under the pointer: a second click reads again, not on an event line.
        EXPECT_EQ(pressed->eventsButton()->mapTo(&window, QPoint(0, 0)), linkAt) << c.name;
        if (c.events < 100) {
            EXPECT_EQ(next->mapTo(&window, QPoint(0, 0)), before) << c.name;
        }
    }
}

TEST_F(WithdrawalFirm, AFlaggedOrFailedWithdrawalKeepsTheEarlierOpinion)
{
    auto flagged = opinionJSON("op-1", "eng-1", 2, "withdrawn");
    flagged["payment_settled"] = true;
    service.answer("PATCH", withdrawPath, ScriptedAnswer::json(200, flagged.dump()));
    model.setWithdrawalReason("eng-1", QString(64, 'a'));
    model.withdraw(model.engagements()[0], model.latestOpinions().at("eng-1"));
    ASSERT_TRUE(waitUntil([&] { return !model.submittingID().has_value(); }));
    EXPECT_EQ(model.errorMessage(), QStringLiteral("服务端返回了禁止的外部完成状态，客户端已失败关闭。"));
    EXPECT_EQ(model.latestOpinions().at("eng-1").version, 1);
    EXPECT_EQ(count(service, eventsPath), 0u);

    service.answer("PATCH", withdrawPath, ScriptedAnswer::json(409, R"({"detail":"意见版本已变化"})"));
    model.withdraw(model.engagements()[0], model.latestOpinions().at("eng-1"));
    ASSERT_TRUE(waitUntil([&] { return model.errorMessage() == QStringLiteral("意见版本已变化"); }));
    EXPECT_FALSE(model.submittingID().has_value());
    EXPECT_EQ(model.withdrawalReason("eng-1"), QString(64, 'a')); // nothing typed is lost

    // A withdrawal clears no message, as it starts or as it ends: only a load does. After a refusal, a success shows
    // beside it; after a success, a refusal.
    const QString withdrawn = QStringLiteral("意见已撤回并保留事件留痕。");
    service.answer("PATCH", withdrawPath,
                   ScriptedAnswer::json(200, opinionJSON("op-1", "eng-1", 2, "withdrawn").dump()));
    model.withdraw(model.engagements()[0], model.latestOpinions().at("eng-1"));
    EXPECT_EQ(model.errorMessage(), QStringLiteral("意见版本已变化")) << "cleared as the withdrawal started";
    ASSERT_TRUE(waitUntil([&] { return !model.submittingID().has_value(); }));
    EXPECT_EQ(model.errorMessage(), QStringLiteral("意见版本已变化"));
    EXPECT_EQ(model.successMessage(), withdrawn);
    service.answer("PATCH", withdrawPath, ScriptedAnswer::json(409, R"({"detail":"意见已撤回"})"));
    model.withdraw(model.engagements()[0], model.latestOpinions().at("eng-1"));
    EXPECT_EQ(model.successMessage(), withdrawn) << "cleared as the withdrawal started";
    ASSERT_TRUE(waitUntil([&] { return model.errorMessage() == QStringLiteral("意见已撤回"); }));
    EXPECT_EQ(model.successMessage(), withdrawn);

    // Without a version from the last read nothing is sent.
    service.resetRecords();
    auto unknown = model.engagements()[0];
    unknown.id = "eng-9";
    model.withdraw(unknown, model.latestOpinions().at("eng-1"));
    EXPECT_EQ(model.errorMessage(), QStringLiteral("缺少服务端刷新后的 engagement 版本。"));
    EXPECT_EQ(service.requestCount(), 0u);
}

TEST_F(WithdrawalFirm, EventReadsReplaceOnlyTheirEngagementsLines)
{
    const std::string otherPath = lcPrefix + "engagements/eng-2/events";
    service.answer("GET", otherPath, ScriptedAnswer::json(200, array({ eventJSON(1, "created", digestB) })));
    model.loadEvents(model.engagements()[1]);
    model.loadEvents(model.engagements()[0]);
    ASSERT_TRUE(waitUntil([&] { return model.events().size() == 2; }));
    service.answer("GET", eventsPath,
                   ScriptedAnswer::json(200, array({ eventJSON(3, "a", "h1"), eventJSON(4, "b", "h2", "not-h1") })));
    model.loadEvents(model.engagements()[0]);
    ASSERT_TRUE(waitUntil([&] { return model.events().at("eng-1").size() == 2; }));
    EXPECT_EQ(model.events().at("eng-2").size(), 1u);

    service.answer("GET", eventsPath, ScriptedAnswer::json(500, ""));
    model.loadEvents(model.engagements()[0]);
    ASSERT_TRUE(waitUntil([&] { return model.errorMessage().has_value(); }));
    EXPECT_EQ(model.events().at("eng-1").size(), 2u);
}

TEST_F(LocalCounselFirm, OpinionGateNeedsTheReviewerAndClearedStatusesExactly)
{
    LocalCounselReviewerModel model(client, lcToken, lcAccount());
    const auto engagement = [](const char *key, json value) {
        auto object = engagementJSON();
        object[key] = std::move(value);
        return LocalCounselEngagement::fromJSON(object);
    };
    EXPECT_TRUE(model.passesOpinionGate(LocalCounselEngagement::fromJSON(engagementJSON())));
    EXPECT_FALSE(model.passesOpinionGate(engagement("assigned_reviewer_user_id", "acct-2")));
    EXPECT_FALSE(model.passesOpinionGate(engagement("conflict_status", "pending")));
    EXPECT_FALSE(model.passesOpinionGate(engagement("status", "Conflict_Cleared")));
    EXPECT_FALSE(model.passesOpinionGate(engagement("government_submission_performed", true)));
}

TEST_F(LocalCounselFirm, RebuiltCardsKeepTheTypedWithdrawalDigest)
{
    answerLists(array({ engagementJSON("eng-1") }));
    LocalCounselProfessionalView view(client, lcToken, lcAccount(false));
    view.resize(900, 700);
    view.show();
    ASSERT_TRUE(settled(view.model()));
    view.model()->completeOpinion(0, "eng-1", LocalCounselOpinion::fromJSON(opinionJSON()));
    ASSERT_TRUE(settled(view.model()));
    ASSERT_TRUE(waitUntil([&] { return view.cards().size() == 1; }));
    QTest::keyClicks(view.cards()[0]->withdrawalField(), QStringLiteral("abc"));

    answerLists("[]");
    view.model()->load(false);
    ASSERT_TRUE(settled(view.model()));
    EXPECT_TRUE(view.cards().empty());
    answerLists(array({ engagementJSON("eng-1") }));
    view.model()->load(false);
    ASSERT_TRUE(settled(view.model()));
    ASSERT_TRUE(waitUntil([&] { return view.cards().size() == 1; }));
    EXPECT_EQ(view.cards()[0]->withdrawalField()->text(), QStringLiteral("abc"));
}

TEST_F(LocalCounselFirm, ScreensWithHostileServiceData)
{
    const QString rtl = QStringLiteral("\u202E");
    std::vector<json> engagements;
    for (int i = 0; i < 200; ++i) {
        auto e = engagementJSON("eng-" + std::to_string(i));
        if (i == 0)
            e["title"] = "<b>粗体</b> <a href='https://evil.example'>链接</a> " + std::string(10000, 'W') + "\n委托结束";
        if (i == 1)
            e["engagement_reference"] = rtl.toStdString() + "LC-\u05D0\u05D1-" + std::string(3000, 'x');
        if (i == 2)
            e["status"] = "active";
        if (i == 3)
            e["input_snapshot_sha256"] = "\u202Eabc";
        engagements.push_back(e);
    }
    std::vector<json> queue;
    for (int i = 0; i < 200; ++i)
        queue.push_back(conflictTodoJSON("eng-q" + std::to_string(i), i == 0 ? "\u202E" + std::string(80, 'z') : digestA));
    answerLists(json(engagements).dump(), json(queue).dump());

    QWidget window;
    auto *view = new LocalCounselProfessionalView(client, lcToken, lcAccount());
    placeInScrollPage(&window, view);
    window.show();
    ASSERT_TRUE(settled(view->model()));
    ASSERT_TRUE(waitUntil([&] { return view->cards().size() >= 3; }));
    for (QLabel *label : view->findChildren<QLabel *>())
        EXPECT_TRUE(label->textFormat() == Qt::PlainText || label->text().isEmpty()) << label->text().left(40).toStdString() << label->metaObject()->className() << label->objectName().toStdString();
    EXPECT_LE(view->width(), window.width());
    EXPECT_TRUE(view->cards()[0]->opinionButton()->isEnabled());
    EXPECT_FALSE(view->cards()[2]->opinionButton()->isEnabled());
    grabScreen(&window, QStringLiteral("local-counsel-manager-hostile"));

    service.answer("GET", engagementsPath, ScriptedAnswer::json(502, std::string(200000, 'E') + "<script>"));
    view->model()->load(false);
    ASSERT_TRUE(settled(view->model()));
    EXPECT_LE(view->model()->errorMessage()->size(), 501);
    grabScreen(&window, QStringLiteral("local-counsel-huge-error"));

    QWidget plain;
    answerLists(json(engagements).dump());
    auto *reviewer = new LocalCounselProfessionalView(client, lcToken, lcAccount(false, "owner", "acct-1"));
    placeInScrollPage(&plain, reviewer);
    plain.show();
    ASSERT_TRUE(settled(reviewer->model()));
    EXPECT_FALSE(reviewer->queueSection()->isVisibleTo(reviewer));
    EXPECT_EQ(service.requests("GET", queuePath).size(), 1u); // the manager's read only
    ASSERT_TRUE(waitUntil([&] { return reviewer->cards().size() >= 3; }));
    EXPECT_LE(reviewer->cards()[0]->width(), plain.width());
    // The 10,000-character title is shown verbatim, to its last line, as the card grows for it.
    auto *title = reviewer->cards()[0]->findChild<NaturalWidthLabel *>(QStringLiteral("engagementTitle"));
    ASSERT_TRUE(waitUntil([&] { return title->height() == title->heightForWidth(title->width()); }));
    EXPECT_TRUE(shownWholeToItsLastLine(title, QStringLiteral("委托结束")));
    grabScreen(&plain, QStringLiteral("local-counsel-reviewer"));
}

// A controlled opinion recorded through its sheet, opened from a card's button with the pointer, the panel's top in
// view: its outcome shows on the panel's own success line, once, and the button stays where it was pressed; the
// queue above makes room for the line rather than be pushed down, and the cards below move only by the row the
// answer adds to the card (its opinion, to withdraw).
TEST_F(LocalCounselFirm, AnOpinionsSuccessThroughItsSheetMovesNothingAboveTheCard)
{
    std::vector<json> engagements;
    for (int n = 1; n <= 4; ++n)
        engagements.push_back(engagementJSON("eng-" + std::to_string(n)));
    answerLists(json(engagements).dump(), array({ conflictTodoJSON() }));
    service.answer("POST", lcPrefix + "engagements/eng-1/opinions",
                   ScriptedAnswer::json(200, opinionJSON("op-7", "eng-1").dump()));
    QWidget window;
    LocalCounselProfessionalView *view = shownPanel(window, client);
    ASSERT_TRUE(waitUntil([&] {
        return view->cards().size() >= 2 && view->cards()[1] && view->queueRows().size() == 1 && view->queueRows()[0];
    }));
    auto *page = window.findChild<QScrollArea *>();
    settlePage(page);
    QCoreApplication::processEvents();
    ASSERT_EQ(page->verticalScrollBar()->value(), 0);
    const QPointer<QPushButton> pressed = view->cards()[0]->opinionButton();
    const QPointer<QWidget> pressedCard = view->cards()[0];
    const QPointer<QWidget> queueRow = view->queueRows()[0];
    const QPointer<QWidget> nextCard = view->cards()[1];
    ASSERT_TRUE(insideTheView(pressed));
    const QPoint pressedAt = pressed->mapTo(&window, QPoint());
    const QPoint queueAt = queueRow->mapTo(&window, QPoint());
    // How far below the pressed card's bottom the next card starts.
    const auto belowTheCard = [&] {
        return nextCard->mapTo(&window, QPoint()).y() - pressedCard->mapTo(&window, QPoint(0, pressedCard->height())).y();
    };
    const int nextBelowCard = belowTheCard();

    QTest::mouseClick(pressed, Qt::LeftButton);
    QPointer<LocalCounselSheet> sheet;
    ASSERT_TRUE(waitUntil([&] { return (sheet = view->sheet()) != nullptr; }));
    fillOpinion(sheet);
    QTest::mouseClick(sheet->submitButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !sheet; }));
    window.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return view->model()->latestOpinions().contains("eng-1"); }));
    ASSERT_TRUE(settled(view->model()));
    ASSERT_TRUE(waitForBackgroundWork());
    for (int pass = 0; pass < 8; ++pass)
        QCoreApplication::processEvents();
    grabScreen(&window, QStringLiteral("local-counsel-opinion-outcome"));
    ASSERT_TRUE(pressed && pressedCard && queueRow && nextCard) << "the rows were built again";
    const QString recorded = QStringLiteral("受控意见已提交；不表示政府提交、代理授权、结算或结果保证。");
    EXPECT_EQ(pressed->mapTo(&window, QPoint()), pressedAt) << "the pressed button moved";
    EXPECT_LE(queueRow->mapTo(&window, QPoint()).y(), queueAt.y()) << "the queue above was pushed down";
    EXPECT_EQ(belowTheCard(), nextBelowCard) << "the next card moved apart from the card";
    EXPECT_EQ(copiesInView(&window, recorded), 1);
    // The panel's own success line, in view, is where it shows: nothing is repeated beside the button.
    const auto *own = child<QWidget>(view, "localCounselSuccess");
    EXPECT_TRUE(own->isVisible() && PressOutcome::inView(const_cast<QWidget *>(own))) << "not on the panel's line";
    const auto *copy = view->findChild<QWidget *>(QStringLiteral("pressOutcomeSuccess"));
    EXPECT_FALSE(copy && copy->isVisible()) << "repeated beside the button though the panel's line is in view";
}

namespace {

// 撤回 pressed with the pointer at 1440×900, the card deep in the page (the panel's own lines out of view, a manager's
// queue between them): refused, then pressed again and accepted, its events read again. After each answer the button
// is where it was pressed, the outcome shows once in view beside it, and the next card stays as far below the card as
// it was: the page does not jump to the panel's lines, and no event line comes under the pointer.
TEST_F(LocalCounselFirm, AWithdrawalRefusedThenAcceptedKeepsItsButtonUnderThePointer)
{
    std::vector<json> engagements;
    std::vector<json> todos;
    for (int n = 1; n <= 12; ++n) {
        engagements.push_back(engagementJSON("eng-" + std::to_string(n)));
        todos.push_back(conflictTodoJSON("eng-q" + std::to_string(n)));
    }
    answerLists(json(engagements).dump(), json(todos).dump());
    service.answer("GET", lcPrefix + "engagements/eng-6/events",
                   ScriptedAnswer::json(200, array({ eventJSON(2, "opinion_created", digestA),
                                                     eventJSON(3, "opinion_withdrawn", digestB) })));
    const std::string withdrawSix = lcPrefix + "opinions/op-6/withdraw";
    service.answer("PATCH", withdrawSix, ScriptedAnswer::json(403, R"({"detail":"无权撤回该意见。"})"));
    QWidget window;
    auto *view = new LocalCounselProfessionalView(client, lcToken, lcAccount());
    placeInScrollPage(&window, view, { 1440, 900 });
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, varnel::test::windowWaitMs));
    LocalCounselReviewerModel *panel = view->model();
    ASSERT_TRUE(settled(panel));
    panel->completeOpinion(panel->selectEngagement(panel->engagements()[5]), "eng-6",
                           LocalCounselOpinion::fromJSON(opinionJSON("op-6", "eng-6", 1)));
    ASSERT_TRUE(settled(panel));
    auto *page = window.findChild<QScrollArea *>();
    // The cards are built as the page comes near them.
    const QWidget *list = child<QWidget>(view, "localCounselCards");
    page->verticalScrollBar()->setValue(list->mapTo(page->widget(), QPoint()).y());
    ASSERT_TRUE(waitUntil([&] {
        const auto built = view->cards();
        return built.size() >= 7 && built[5] && built[6] && built[5]->withdrawButton();
    }));
    const QPointer<LocalCounselEngagementCard> card = view->cards()[5];
    const QPointer<QWidget> nextCard = view->cards()[6];
    settlePage(page);
    page->verticalScrollBar()->setValue(card->mapTo(page->widget(), QPoint()).y() - 400);
    settlePage(page);
    QCoreApplication::processEvents();
    ASSERT_FALSE(PressOutcome::inView(child<QWidget>(view, "localCounselSuccess"))) << "the panel's line is in view";
    QTest::keyClicks(card->withdrawalField(), QString(64, 'c'));
    const QPointer<QPushButton> withdraw = card->withdrawButton();
    const QPoint pressedAt = withdraw->mapTo(&window, QPoint());
    const auto belowTheCard = [&] {
        return nextCard->mapTo(&window, QPoint()).y() - card->mapTo(&window, QPoint(0, card->height())).y();
    };
    const int nextBelowCard = belowTheCard();
    const auto answered = [&](const char *label, const QString &outcome) {
        SCOPED_TRACE(label);
        ASSERT_TRUE(waitUntil([&] { return !panel->submittingID().has_value(); }));
        ASSERT_TRUE(waitForBackgroundWork());
        for (int pass = 0; pass < 8; ++pass)
            QCoreApplication::processEvents();
        grabScreen(&window, QStringLiteral("local-counsel-withdrawal-%1").arg(QString::fromLatin1(label)));
        ASSERT_TRUE(withdraw && card && nextCard);
        EXPECT_EQ(withdraw->mapTo(&window, QPoint()), pressedAt) << "the pressed button moved";
        EXPECT_EQ(belowTheCard(), nextBelowCard) << "the next card moved apart from the card";
        EXPECT_EQ(copiesInView(&window, outcome), 1);
    };

    QTest::mouseClick(withdraw, Qt::LeftButton);
    answered("refused", QStringLiteral("无权撤回该意见。"));
    service.answer("PATCH", withdrawSix,
                   ScriptedAnswer::json(200, opinionJSON("op-6", "eng-6", 2, "withdrawn").dump()));
    ASSERT_TRUE(withdraw->isEnabled());
    QTest::mouseClick(withdraw, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return card->eventLines().size() == 2; }));
    answered("accepted", QStringLiteral("意见已撤回并保留事件留痕。"));
    // The refusal before it is still the panel's to show.
    EXPECT_EQ(panel->errorMessage(), QStringLiteral("无权撤回该意见。"));
}

} // namespace
