#include "App/FirmShellView.h"
#include "App/FirmSidebarView.h"
#include "Dlp/DlpExceptionLifecycleStore.h"
#include "Dlp/DlpExceptionLifecycleView.h"
#include "Operations/OperationsView.h"
#include "Theme/StatusPill.h"
#include "Theme/ThemeWidgets.h"
#include "Transport/UnicodeText.h"

#include "../Cases/CasesTestSupport.h"
#include "DlpReviewTestSupport.h"
#include "support/Screenshot.h"
#include "VarnelClient/Behaviour/HeardPlaces.h"
#include "VarnelClient/Behaviour/PlaceChecks.h"
#include "VarnelClient/Behaviour/SteppedAimClock.h"
#include "VarnelClient/Behaviour/TabWalk.h"
#include "support/TestSignals.h"

#include <QApplication>
#include <QPointer>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWindow>

#include <utility>

using namespace varnel;
using namespace varnel::test;
using namespace std::chrono_literals;

namespace {

constexpr const char *unavailableText = "当前会话不可用，未读取或批准任何 DLP 例外。";
constexpr const char *emptyText = "当前没有可显示的待复核 DLP 例外申请。";

QPushButton *refreshButton(const QWidget *view)
{
    return view->findChild<QPushButton *>(QStringLiteral("dlpRefresh"));
}

QString errorLine(const DlpExceptionLifecycleView *view)
{
    auto *line = view->findChild<MessageLine *>(QStringLiteral("dlpError"));
    return line && !line->isHidden() ? line->text() : QString();
}

bool showsEmptyText(const DlpExceptionLifecycleView *view)
{
    auto *label = view->findChild<QLabel *>(QStringLiteral("dlpEmpty"));
    return label && !label->isHidden() && label->text() == QString::fromUtf8(emptyText);
}

struct Buttons
{
    bool approve;
    bool reject;
    bool revoke;
    bool operator==(const Buttons &) const = default;
};

Buttons enabled(const DlpExceptionCard *card)
{
    return { card->approveButton()->isEnabled(), card->rejectButton()->isEnabled(), card->revokeButton()->isEnabled() };
}

// The screen alone over the substitute service, signed in as "acct-1".
class DlpViewTest : public ScriptedFirm
{
protected:
    void answerList(const std::vector<json> &items, std::chrono::milliseconds delay = {})
    {
        ScriptedAnswer answer = ScriptedAnswer::json(200, listBody(items));
        answer.delay = delay;
        service.answer("GET", "/dlp-exceptions", answer);
    }

    // On the approvals page at the window's smallest size (less the sidebar).
    DlpExceptionLifecycleView *show(SessionStore *on, bool waitForLoad = true)
    {
        frame = std::make_unique<OperationsView>(FirmSection::approvals, std::vector<FirmRecord> {}, client, on);
        frame->resize(980 - 220, 680);
        frame->show();
        DlpExceptionLifecycleView *view = frame->review();
        if (waitForLoad) {
            EXPECT_TRUE(waitUntil([&] { return !view->store()->isLoading(); }));
        }
        QCoreApplication::processEvents();
        return view;
    }

    // Listing `listed`, each of `decidable` approved a moment after it is asked, shown in the active window.
    DlpExceptionLifecycleView *showActive(const std::vector<json> &listed, const std::vector<json> &decidable)
    {
        service.resetRecords();
        answerList(listed);
        for (const json &record : decidable)
            answerDecision(service, record, "approve", accountID, 50ms);
        DlpExceptionLifecycleView *view = show(session.get());
        frame->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(frame.get(), varnel::test::windowWaitMs));
        return view;
    }

    void screenshot(const char *name)
    {
        grabScreen(frame.get(), QString::fromLatin1(name));
    }

    std::unique_ptr<OperationsView> frame;
};

TEST_F(DlpViewTest, OwnAndOtherCards)
{
    answerList({ pendingDlpJSON("dlp-own", accountID), pendingDlpJSON("dlp-other", "acct-2") });
    DlpExceptionLifecycleView *view = show(session.get());
    ASSERT_EQ(view->cards().size(), 2u);
    DlpExceptionCard *own = view->card("dlp-own");
    DlpExceptionCard *other = view->card("dlp-other");
    ASSERT_TRUE(own && other);
    EXPECT_EQ(own->pill()->text(), "本人申请 · 不可复核");
    EXPECT_EQ(other->pill()->text(), "异人复核");
    const QStringList texts = labelTexts(other);
    EXPECT_TRUE(texts.contains(QStringLiteral("申请人：\u2068acct-2\u2069 · 修订：1")));
    EXPECT_TRUE(texts.contains(QStringLiteral("出口：evidence_text_access · 预检：\u2068pf-dlp-other\u2069")));
    EXPECT_TRUE(texts.contains(QStringLiteral("策略：\u2068rel-2026-12\u2069 / \u2068v1.4.2\u2069 / \u2068global\u2069")));
    EXPECT_EQ(enabled(own), (Buttons { false, false, false }));
    EXPECT_EQ(enabled(other), (Buttons { true, false, false }));
    screenshot("dlp-own-and-other");

    // The reason rule, counted in characters after trimming.
    struct Row
    {
        const char *label;
        QString typed;
        bool valid;
        qsizetype kept;
    };
    const std::vector<Row> rows {
        { "7 characters", QStringLiteral("七个字符的理由"), false, 7 },
        { "5 inside 10 spaces", QStringLiteral("          五个字符啊          "), false, 25 },
        { "8 after trimming", QStringLiteral("  八个字符的理由啊 \t"), true, 12 },
        { "600 pasted", QString(600, QChar(0x7406)), true, 500 },
        { "600 pasted, two code units each", QString(600, QChar(0xD840)).replace(QChar(0xD840), QStringLiteral("\U00020000")), true, 1000 },
    };
    for (const Row &row : rows) {
        for (DlpExceptionCard *card : { own, other }) {
            card->reasonField()->setText(row.typed);
            EXPECT_EQ(card->reasonField()->text().size(), row.kept) << row.label;
        }
        EXPECT_EQ(enabled(own), (Buttons { false, false, row.valid })) << row.label;
        EXPECT_EQ(enabled(other), (Buttons { true, row.valid, row.valid })) << row.label;
    }
    QTest::keyClicks(other->reasonField(), QStringLiteral("x"));
    EXPECT_EQ(unicode::graphemeCount(other->reasonField()->text().toStdString()), 500u) << "typing past the limit";
    EXPECT_EQ(service.requests("GET", "/dlp-exceptions").size(), 1u);
    EXPECT_TRUE(decisions(service).empty());
}

TEST_F(DlpViewTest, WhileOneCardDecidesOnlyThatCardWaits)
{
    const std::vector<json> records { pendingDlpJSON("a"), pendingDlpJSON("b"), pendingDlpJSON("c") };
    answerList(records);
    answerDecision(service, records[1], "approve", accountID, 400ms);
    DlpExceptionLifecycleView *view = show(session.get());
    view->card("b")->approveButton()->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(enabled(view->card("b")), (Buttons { false, false, false }));
    EXPECT_TRUE(view->card("b")->showsProgress());
    EXPECT_FALSE(view->card("c")->showsProgress());
    EXPECT_TRUE(view->card("c")->approveButton()->isEnabled());
    view->card("c")->approveButton()->click();
    screenshot("dlp-deciding");

    ASSERT_TRUE(waitUntil([&] { return !view->store()->activeRequestID(); }));
    QCoreApplication::processEvents();
    ASSERT_EQ(decisions(service).size(), 1u);
    EXPECT_EQ(decisions(service)[0].path, "/dlp-exceptions/b/approve");
    std::vector<std::string> shown;
    for (const DlpExceptionCard *card : view->cards())
        shown.push_back(card->request().id);
    EXPECT_EQ(shown, (std::vector<std::string> { "a", "c" }));
    EXPECT_EQ(errorLine(view), QString());
    EXPECT_EQ(service.requests("GET", "/dlp-exceptions").size(), 1u) << "no reload after a decision";
}

// A card that leaves with its decision leaves the keyboard where a key writes nothing: on the list, or on the panel
// when the list goes, never on the card that takes its place or on another card's button.
TEST_F(DlpViewTest, AKeyboardDecisionThatRemovesItsCardLeavesTheFocusWhereAKeyWritesNothing)
{
    const std::vector<json> records { pendingDlpJSON("dlp-h-1001"), pendingDlpJSON("dlp-h-1002"),
                                      pendingDlpJSON("dlp-h-1003") };
    struct Case
    {
        const char *name;
        std::vector<json> listed;
        std::string decided;
        const char *focusedAfter;
    };
    const Case cases[] = {
        { "a card in the middle, the next moving up into its place", records, "dlp-h-1002", "dlpExceptionCard" },
        { "the last card, the one above it ending the list", records, "dlp-h-1003", "dlpExceptionCard" },
        { "the only card, the list going with it", { records[1] }, "dlp-h-1002", "dlpContent" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DlpExceptionLifecycleView *view = showActive(c.listed, records);
        QPushButton *approve = view->card(c.decided)->approveButton();
        approve->setFocus(Qt::TabFocusReason);
        QTest::keyClick(approve, Qt::Key_Space);
        ASSERT_TRUE(waitUntil([&] { return !view->store()->activeRequestID(); }));
        QCoreApplication::processEvents();
        ASSERT_EQ(decisions(service).size(), 1u);
        ASSERT_FALSE(view->card(c.decided));

        // The keyboard is handed on a pass or two after the card goes (later on a busy machine).
        waitUntil([] { return QApplication::focusWidget() != nullptr; });
        QWidget *focus = QApplication::focusWidget();
        if (!focus) {
            ADD_FAILURE() << "the keyboard keeps no place";
            continue;
        }
        EXPECT_EQ(focus->objectName().toStdString(), c.focusedAfter);
        // One more Space, and Return, where the focus is.
        QTest::keyClick(focus, Qt::Key_Space);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCoreApplication::processEvents();
        EXPECT_EQ(decisions(service).size(), 1u) << "another card's decision was sent";
    }
}

// The eleventh card approved from the keyboard leaves; the keyboard rests where it was, shown there, and Tab goes on
// to the card now in its place (Shift+Tab back to the card above it), the page staying where it is.
TEST_F(DlpViewTest, AfterACardLeavesTheKeyboardGoesOnFromItsPlace)
{
    std::vector<json> records;
    for (int n = 1; n <= 14; ++n)
        records.push_back(pendingDlpJSON("dlp-h-" + std::to_string(1000 + n)));
    struct Case
    {
        const char *name;
        Qt::Key key;
        // The card the key goes to: to its first stop going on, its last going back.
        const char *reached;
    };
    const Case cases[] = {
        { "Tab", Qt::Key_Tab, "dlp-h-1012" },
        { "Shift+Tab", Qt::Key_Backtab, "dlp-h-1010" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DlpExceptionLifecycleView *view = showActive(records, records);
        view->cards().front()->reasonField()->setFocus(Qt::OtherFocusReason);
        // Down the page with Tab, as a keyboard user gets there.
        QPushButton *approve = nullptr;
        for (int press = 0; press < 80 && !approve; ++press) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCoreApplication::processEvents();
            if (DlpExceptionCard *eleventh = view->card("dlp-h-1011");
                eleventh && QApplication::focusWidget() == eleventh->approveButton())
                approve = eleventh->approveButton();
        }
        ASSERT_TRUE(approve) << "Tab never reached the eleventh card";
        ASSERT_TRUE(waitUntil([&] { return insideTheView(approve); }));
        QScrollArea *area = scrollAreaOf(approve);
        QWidget *card = view->card("dlp-h-1011");
        const int cardTop = card->mapTo(area->widget(), QPoint(0, 0)).y();
        QTest::keyClick(approve, Qt::Key_Space);
        ASSERT_TRUE(waitUntil([&] { return !view->store()->activeRequestID(); }));
        QCoreApplication::processEvents();
        ASSERT_EQ(decisions(service).size(), 1u);
        ASSERT_FALSE(view->card("dlp-h-1011"));
        const int pageAt = area->verticalScrollBar()->value();

        QWidget *rest = QApplication::focusWidget();
        ASSERT_TRUE(rest);
        EXPECT_EQ(rest, view->card("dlp-h-1012")) << "not the card now in its place";
        // Shown where the card was.
        const QWidget *ring = rest->findChild<QWidget *>(QStringLiteral("focusRing"), Qt::FindDirectChildrenOnly);
        EXPECT_TRUE(ring && ring->isVisible()) << "where the keyboard rests shows nothing";
        if (ring) {
            // Where the card stood on the page (from the end of the card above), and wholly in view.
            ASSERT_TRUE(waitUntil([&] { return insideTheView(ring); }));
            EXPECT_NEAR(ring->mapTo(area->widget(), QPoint(0, 0)).y(), cardTop, 16);
            EXPECT_GT(ring->height(), 40);
        }
        screenshot(c.key == Qt::Key_Tab ? "dlp-keyboard-rests-where-the-card-was" : "dlp-keyboard-rests-shift-tab");

        QTest::keyClick(rest, c.key);
        QCoreApplication::processEvents();
        QWidget *focus = QApplication::focusWidget();
        DlpExceptionCard *reached = view->card(c.reached);
        ASSERT_TRUE(focus && reached);
        EXPECT_TRUE(reached->isAncestorOf(focus)) << focus->objectName().toStdString();
        // The first or the last of that card's stops: one more press in the same direction leaves the card.
        QTest::keyClick(focus, c.key == Qt::Key_Tab ? Qt::Key_Backtab : Qt::Key_Tab);
        QCoreApplication::processEvents();
        EXPECT_FALSE(reached->isAncestorOf(QApplication::focusWidget()));
        EXPECT_NEAR(area->verticalScrollBar()->value(), pageAt, 200) << "the page jumped";
        EXPECT_EQ(decisions(service).size(), 1u);
    }
}

// A card approved from the keyboard leaves and the card after it is rebound in its place (or, where it was the last,
// the card above it ends the list): the ring where the keyboard rests surrounds that card, Tab goes through the card's
// own controls in reading order, and where the keyboard rests is read by a name.
TEST_F(DlpViewTest, TheRingWhereACardLeftSurroundsTheCardNowInItsPlace)
{
    const std::vector<json> records { pendingDlpJSON("dlp-h-1001"), pendingDlpJSON("dlp-h-1002"),
                                      pendingDlpJSON("dlp-h-1003") };
    struct Case
    {
        const char *name;
        std::string decided;
        // The card rebound in its place, or the one now last.
        std::string next;
    };
    const Case cases[] = {
        { "the first card", "dlp-h-1001", "dlp-h-1002" },
        { "a card in the middle", "dlp-h-1002", "dlp-h-1003" },
        { "the last card", "dlp-h-1003", "dlp-h-1002" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DlpExceptionLifecycleView *view = showActive(records, records);
        frame->setAttribute(Qt::WA_KeyboardFocusChange);
        QPushButton *approve = view->card(c.decided)->approveButton();
        approve->setFocus(Qt::TabFocusReason);
        QTest::keyClick(approve, Qt::Key_Space);
        ASSERT_TRUE(waitUntil([&] { return !view->store()->activeRequestID(); }));
        ASSERT_FALSE(view->card(c.decided));

        const QWidget *ring = nullptr;
        QWidget *rest = nullptr;
        DlpExceptionCard *next = nullptr;
        // Once the page has laid out what is left.
        const auto surrounds = [&] {
            rest = QApplication::focusWidget();
            next = view->card(c.next);
            ring = rest ? rest->findChild<QWidget *>(QStringLiteral("focusRing"), Qt::FindDirectChildrenOnly) : nullptr;
            if (!ring || !ring->isVisible() || !next)
                return false;
            const QRect drawn(ring->mapTo(frame.get(), QPoint(0, 0)), ring->size());
            const QRect card(next->mapTo(frame.get(), QPoint(0, 0)), next->size());
            return drawn.contains(card) && drawn.height() < card.height() + 2 * 12;
        };
        EXPECT_TRUE(waitUntil(surrounds)) << "the keyboard rests on " << (rest ? rest->objectName().toStdString() : "")
                                          << (ring ? "" : ", no ring");
        ASSERT_TRUE(rest && next);
        EXPECT_FALSE(rest->accessibleName().isEmpty()) << "where the keyboard rests has no name";
        screenshot(c.decided == "dlp-h-1001"   ? "dlp-ring-first-card-left"
                   : c.decided == "dlp-h-1002" ? "dlp-ring-middle-card-left"
                                               : "dlp-ring-last-card-left");

        // Into the card ringed, from its first control on: its reason, then 批准.
        QTest::keyClick(rest, Qt::Key_Tab);
        QCoreApplication::processEvents();
        EXPECT_EQ(QApplication::focusWidget(), next->reasonField())
            << "Tab goes to " << tabwalk::describe(QApplication::focusWidget());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCoreApplication::processEvents();
        EXPECT_EQ(QApplication::focusWidget(), next->approveButton())
            << "then to " << tabwalk::describe(QApplication::focusWidget());
        EXPECT_EQ(decisions(service).size(), 1u);
    }
}

// The last card decided leaves an empty list: the keyboard rests where the list was, on the empty state, ringed whole,
// in view and heard by its words (a flat, nameless line where the list was would be neither seen nor heard); Shift+Tab
// goes back to what comes before it. Approved, or revoked by its own requester.
TEST_F(DlpViewTest, TheLastDecisionLeavesTheKeyboardOnTheEmptyState)
{
    struct Case
    {
        const char *name;
        json record;
        const char *action;
    };
    const Case cases[] = {
        { "approved", pendingDlpJSON("dlp-h-1001"), "approve" },
        { "revoked by its requester", pendingDlpJSON("dlp-own", accountID), "revoke" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        service.resetRecords();
        answerList({ c.record });
        answerDecision(service, c.record, c.action, accountID, 50ms);
        DlpExceptionLifecycleView *view = show(session.get());
        frame->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get(), varnel::test::windowWaitMs));
        frame->setAttribute(Qt::WA_KeyboardFocusChange);
        DlpExceptionCard *card = view->cards().front();
        QPushButton *pressed = std::string(c.action) == "approve" ? card->approveButton() : card->revokeButton();
        card->reasonField()->setText(QStringLiteral("申请人撤回本次例外申请"));
        pressed->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        HeardPlaces heard;
        QTest::keyClick(pressed, Qt::Key_Space);
        ASSERT_TRUE(waitUntil([&] { return !view->store()->activeRequestID() && view->store()->requests().empty(); }));
        ASSERT_EQ(decisions(service).size(), 1u);

        QWidget *focus = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            focus = QApplication::focusWidget();
            const QWidget *ring =
                focus ? focus->findChild<QWidget *>(QStringLiteral("focusRing"), Qt::FindDirectChildrenOnly) : nullptr;
            return focus && restingFaults(focus).empty() && ring && ring->isVisible()
                && !HeardPlaces::places().empty() && HeardPlaces::places().back().object == focus;
        })) << tabwalk::describe(focus) << ": " << restingFaults(focus) << " heard: " << HeardPlaces::spokenPlaces();
        ASSERT_TRUE(focus);
        EXPECT_TRUE(showsEmptyText(view));
        EXPECT_TRUE(focus->isAncestorOf(view->findChild<QLabel *>(QStringLiteral("dlpEmpty"))))
            << "the keyboard rests on " << tabwalk::describe(focus);
        EXPECT_TRUE(!HeardPlaces::places().empty() && HeardPlaces::places().back().name == QString::fromUtf8(emptyText))
            << HeardPlaces::spokenPlaces();
        screenshot(std::string(c.action) == "approve" ? "dlp-emptied-by-approval" : "dlp-emptied-by-revocation");

        QTest::keyClick(focus, Qt::Key_Backtab);
        QCoreApplication::processEvents();
        EXPECT_EQ(QApplication::focusWidget(), refreshButton(view))
            << "Shift+Tab goes to " << tabwalk::describe(QApplication::focusWidget());
        EXPECT_EQ(decisions(service).size(), 1u);
    }
}

// A card decided from the keyboard leaves: a screen reader hears the keyboard's place as the request the ring is on
// now (the card in its place, or the card above that ends the list where it was the last), read by what it shows,
// and hears no part of the page on the way there.
TEST_F(DlpViewTest, WhereACardLeftTheKeyboardIsReadAsTheRequestNowThere)
{
    const std::vector<json> records { pendingDlpJSON("dlp-h-1001"), pendingDlpJSON("dlp-h-1002"),
                                      pendingDlpJSON("dlp-h-1003") };
    struct Case
    {
        const char *name;
        std::string decided;
        std::string heard;
    };
    const Case cases[] = {
        { "a card in the middle", "dlp-h-1002", "dlp-h-1003" },
        { "the last card", "dlp-h-1003", "dlp-h-1002" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DlpExceptionLifecycleView *view = showActive(records, records);
        frame->setAttribute(Qt::WA_KeyboardFocusChange);
        QPushButton *approve = view->card(c.decided)->approveButton();
        approve->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        HeardPlaces heard;
        QTest::keyClick(approve, Qt::Key_Space);
        ASSERT_TRUE(waitUntil([&] { return !view->store()->activeRequestID(); }));
        DlpExceptionCard *there = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            there = view->card(c.heard);
            return there && !HeardPlaces::places().empty() && HeardPlaces::places().back().object == there;
        })) << HeardPlaces::spokenPlaces();
        EXPECT_TRUE(HeardPlaces::endsOnWithNoPassingStop(there)) << HeardPlaces::spokenPlaces();
        if (!HeardPlaces::places().empty()) {
            EXPECT_EQ(HeardPlaces::places().back().role, QAccessible::ListItem);
            EXPECT_TRUE(HeardPlaces::places().back().name.contains(QString::fromStdString(c.heard)))
                << HeardPlaces::spokenPlaces();
        }
        EXPECT_EQ(decisions(service).size(), 1u);
    }
}

// A record that only moves up when a card above it leaves takes the keyboard with it: the reason being typed goes
// on into its own field.
TEST_F(DlpViewTest, TheKeyboardFollowsARecordThatMovesIntoAnotherCard)
{
    const std::vector<json> records { pendingDlpJSON("a"), pendingDlpJSON("b"), pendingDlpJSON("c") };
    answerList(records);
    answerDecision(service, records[0], "approve", accountID, 100ms);
    DlpExceptionLifecycleView *view = show(session.get());
    frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get(), varnel::test::windowWaitMs));
    view->card("a")->approveButton()->click();
    QLineEdit *typing = view->card("c")->reasonField();
    typing->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(typing, QStringLiteral("missing "));
    ASSERT_TRUE(waitUntil([&] { return !view->store()->activeRequestID(); }));
    QCoreApplication::processEvents();
    ASSERT_EQ(ids(view->store()->requests()), (std::vector<std::string> { "b", "c" }));
    // Once the rebuilt cards are shown.
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == view->card("c")->reasonField(); }));
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("evidence"));
    EXPECT_EQ(view->card("c")->reasonField()->text(), QStringLiteral("missing evidence"));
    EXPECT_EQ(view->card("b")->reasonField()->text(), QString());
}

TEST_F(DlpViewTest, AFailedDecisionKeepsTheCardAndItsReason)
{
    const std::vector<json> records { pendingDlpJSON("a"), pendingDlpJSON("b") };
    answerList(records);
    json answer = decidedDlpJSON(records[0], "rejected", accountID);
    answer["revision"] = 3;
    service.answer("POST", "/dlp-exceptions/a/reject", ScriptedAnswer::json(200, answer.dump()));
    DlpExceptionLifecycleView *view = show(session.get());
    view->card("a")->reasonField()->setText(QStringLiteral("材料不全，请补充后再申请"));
    view->card("a")->rejectButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !view->store()->activeRequestID(); }));
    QCoreApplication::processEvents();
    ASSERT_EQ(view->cards().size(), 2u);
    EXPECT_EQ(view->card("a")->reasonField()->text(), QStringLiteral("材料不全，请补充后再申请"));
    EXPECT_EQ(errorLine(view), QStringLiteral("DLP 例外修订已变化，请刷新待复核列表。"));
    ASSERT_EQ(decisions(service).size(), 1u);
    EXPECT_EQ(decisions(service)[0].body, R"({"expected_revision":1,"reason":"材料不全，请补充后再申请"})");
    screenshot("dlp-failed-decision");

    // A list the checks refuse shows its text together with the empty text.
    answerList({ records[0], decidedDlpJSON(records[1], "approved", "acct-9") });
    refreshButton(view)->click();
    ASSERT_TRUE(waitUntil([&] { return !view->store()->isLoading(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(errorLine(view), QStringLiteral("DLP 例外返回了当前动作不允许的状态，未授予任何访问。"));
    EXPECT_TRUE(showsEmptyText(view));
    EXPECT_TRUE(view->cards().empty());
}

// The page's error line heads the list, in view over the first card: the refusal shows there and nowhere else.
TEST_F(DlpViewTest, ARefusalInViewAtThePagesTopShowsOnce)
{
    const std::vector<json> records { pendingDlpJSON("a"), pendingDlpJSON("b") };
    answerList(records);
    service.answer("POST", "/dlp-exceptions/a/reject", ScriptedAnswer::json(403, R"({"detail":"网关拒绝了本次复核。"})"));
    DlpExceptionLifecycleView *view = show(session.get());
    view->card("a")->reasonField()->setText(QStringLiteral("材料不全，请补充后再申请"));
    QTest::mouseClick(view->card("a")->rejectButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !view->store()->activeRequestID() && !errorLine(view).isEmpty(); }));
    ASSERT_TRUE(waitForBackgroundWork());
    QCoreApplication::processEvents();
    screenshot("dlp-refusal-once");
    EXPECT_EQ(copiesInView(frame.get(), errorLine(view)), 1) << errorLine(view).toStdString();
}

// 驳回 pressed again after a refusal, the page at its top where it cannot scroll up: the refusal's line above the
// cards goes as the decision starts, and the button stays under the pointer on every paint, while the decision runs
// and once its refusal shows again.
TEST_F(DlpViewTest, ASecondDecisionLeavesItsButtonUnderThePointerAtThePagesTop)
{
    const std::vector<json> records { pendingDlpJSON("a"), pendingDlpJSON("b") };
    answerList(records);
    ScriptedAnswer refused = ScriptedAnswer::json(403, R"({"detail":"网关拒绝了本次复核。"})");
    service.answer("POST", "/dlp-exceptions/a/reject", refused);
    DlpExceptionLifecycleView *view = show(session.get());
    view->card("a")->reasonField()->setText(QStringLiteral("材料不全，请补充后再申请"));
    QPushButton *reject = view->card("a")->rejectButton();
    QTest::mouseClick(reject, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !view->store()->activeRequestID() && !errorLine(view).isEmpty(); }));
    ASSERT_TRUE(waitForBackgroundWork());
    QCoreApplication::processEvents();
    // The user goes back to the page's top, the button still in view.
    QScrollArea *area = scrollAreaOf(reject);
    ASSERT_TRUE(area);
    area->verticalScrollBar()->setValue(0);
    QCoreApplication::processEvents();
    ASSERT_TRUE(insideTheView(reject));

    refused.gate = std::make_shared<AnswerGate>();
    service.answer("POST", "/dlp-exceptions/a/reject", refused);
    PaintedPlaces places(reject);
    QTest::mouseClick(reject, Qt::LeftButton);
    ASSERT_TRUE(errorLine(view).isEmpty()) << "the line goes as the decision starts";
    ASSERT_TRUE(waitUntil([&] { return places.paints() > 0; }));
    QCoreApplication::processEvents();
    screenshot("dlp-second-decision");
    const int paints = places.paints();
    refused.gate->open();
    ASSERT_TRUE(waitUntil([&] { return !view->store()->activeRequestID() && !errorLine(view).isEmpty(); }));
    ASSERT_TRUE(waitForBackgroundWork());
    ASSERT_TRUE(waitUntil([&] { return places.paints() > paints; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(places.places().size(), 1u) << "moved from " << places.places().front().y() << " to "
                                           << places.places().back().y();
}

// 批准 refused once by the gateway and pressed again: its card leaves, the next card's 批准 comes under the still
// pointer, and a click there 0.7 s or 0.9 s later, as a user makes who has seen nothing happen yet, approves nothing.
// Just past a second it approves that card; a 批准 the pointer was moved onto approves at once.
TEST_F(DlpViewTest, AClickWhereALeavingCardsButtonWasApprovesNothingForASecond)
{
    std::vector<json> records;
    for (int n = 1000; n < 1004; ++n)
        records.push_back(pendingDlpJSON("dlp-h-" + std::to_string(n)));
    DlpExceptionLifecycleView *view = showActive(records, records);
    ScriptedAnswer approved = ScriptedAnswer::json(200, decidedDlpJSON(records[0], "approved", accountID).dump());
    approved.delay = 50ms;
    service.answerSequence("POST", "/dlp-exceptions/dlp-h-1000/approve",
                           { ScriptedAnswer::json(403, R"({"detail":"网关拒绝了本次复核。"})"), approved });
    SteppedAimClock clock;
    QWindow *window = frame->windowHandle();
    const QPoint spot = middleInWindow(view->card("dlp-h-1000")->approveButton());
    QTest::mouseMove(window, spot + QPoint(0, 60));
    QTest::mouseMove(window, spot);
    clock.step(1000);
    const auto clickAndSettle = [&] {
        QTest::mouseClick(window, Qt::LeftButton, {}, spot);
        EXPECT_TRUE(waitUntil([&] { return !view->store()->activeRequestID(); }));
        EXPECT_TRUE(waitForBackgroundWork());
        QCoreApplication::processEvents();
    };
    const auto lastApproved = [&] {
        const auto sent = decisions(service);
        return sent.empty() ? std::string() : sent.back().path;
    };
    clickAndSettle();
    ASSERT_FALSE(errorLine(view).isEmpty()) << "the gateway refused the first press";
    clock.step(1000);
    clickAndSettle();
    ASSERT_EQ(decisions(service).size(), 2u);
    ASSERT_FALSE(view->card("dlp-h-1000"));
    screenshot("dlp-card-left-under-the-pointer");

    // Milliseconds since the next card came up.
    qint64 seen = 0;
    for (const qint64 at : { 700, 900 }) {
        SCOPED_TRACE(at);
        clock.step(at - std::exchange(seen, at));
        clickAndSettle();
        EXPECT_EQ(decisions(service).size(), 2u) << lastApproved();
    }

    clock.step(1001 - seen);
    auto *under = qobject_cast<QPushButton *>(frame->childAt(spot));
    ASSERT_TRUE(under && under == view->card("dlp-h-1001")->approveButton());
    clickAndSettle();
    EXPECT_EQ(decisions(service).size(), 3u);
    EXPECT_EQ(lastApproved(), "/dlp-exceptions/dlp-h-1001/approve");

    // The card that came up is aimed at as soon as the pointer is moved onto its button.
    QTest::mouseMove(window, spot + QPoint(0, 60));
    QTest::mouseMove(window, spot);
    clickAndSettle();
    EXPECT_EQ(decisions(service).size(), 4u);
    EXPECT_EQ(lastApproved(), "/dlp-exceptions/dlp-h-1002/approve");
}

TEST_F(DlpViewTest, WithoutASessionNothingIsSentUntilATokenArrives)
{
    answerList({ pendingDlpJSON("a") });
    std::unique_ptr<SessionStore> signedOut = signedOutSession();
    DlpExceptionLifecycleView *view = show(signedOut.get(), false);
    EXPECT_EQ(errorLine(view), QString::fromUtf8(unavailableText));
    EXPECT_TRUE(showsEmptyText(view));
    EXPECT_FALSE(refreshButton(view)->isEnabled());
    EXPECT_EQ(service.requests("GET", "/dlp-exceptions").size(), 0u);
    screenshot("dlp-no-session");

    signedOut->signIn("zhang.san", "secret", std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return signedOut->requiresProfessionalMFA(); }));
    signedOut->completeProfessionalMFA("123456");
    ASSERT_TRUE(waitUntil([&] { return view->cards().size() == 1; }));
    EXPECT_EQ(errorLine(view), QString());
    EXPECT_TRUE(refreshButton(view)->isEnabled());
    EXPECT_EQ(service.requests("GET", "/dlp-exceptions").size(), 1u);

    // Signing out disables every button at once.
    signedOut->signOut();
    QCoreApplication::processEvents();
    EXPECT_FALSE(refreshButton(view)->isEnabled());
    for (const DlpExceptionCard *card : view->cards())
        EXPECT_EQ(enabled(card), (Buttons { false, false, false }));
}

TEST_F(DlpViewTest, ALoadThatEndsAfterTheTokenChangedIsDropped)
{
    answerList({ pendingDlpJSON("a") }, 400ms);
    DlpExceptionLifecycleView *view = show(session.get(), false);
    ASSERT_TRUE(view->store()->isLoading());
    session->signOut();
    QCoreApplication::processEvents();
    EXPECT_EQ(errorLine(view), QString::fromUtf8(unavailableText));
    ASSERT_TRUE(waitUntil([&] { return !view->store()->isLoading(); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(view->cards().empty());
    EXPECT_EQ(errorLine(view), QString::fromUtf8(unavailableText));
}

TEST_F(DlpViewTest, HostileServiceData)
{
    // The longest texts the contract lets through, markup and right-to-left marks.
    json first = pendingDlpJSON(std::string(60, 'W') + "\u200F<i>", accountID);
    first["requested_by_actor_id"] = accountID;
    first["preflight_event_id"] = "\u202Epf-" + std::string(96, 'P');
    first["policy_release_id"] = "<script>alert(1)<" + std::string(100, 'R');
    first["policy_release_version"] = std::string(80, 'V');
    json second = pendingDlpJSON("\u05D3\u05DC\u05E4-1", std::string(128, 'q'));
    answerList({ first, second });
    service.answer("POST", "/dlp-exceptions/" + percentEncodePath(second["id"].get<std::string>()) + "/approve",
                   ScriptedAnswer::json(500, json { { "detail", "<html><body>" + std::string(10000, 'E') + "</body></html>" } }.dump()));
    DlpExceptionLifecycleView *view = show(session.get());
    ASSERT_EQ(view->cards().size(), 2u);
    view->cards()[0]->reasonField()->setText(QString(10000, QChar(0x5B57)));
    EXPECT_EQ(view->cards()[0]->reasonField()->text().size(), 500);
    view->cards()[1]->approveButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !view->store()->activeRequestID(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(unicode::graphemeCount(errorLine(view).toStdString()), 501u) << "500 characters and an ellipsis";
    EXPECT_TRUE(errorLine(view).endsWith(QStringLiteral("…")));
    EXPECT_LE(view->minimumSizeHint().width(), 760) << "hostile texts never widen the page";
    screenshot("dlp-hostile");
}

// The review on the real approvals page, against the sandbox firm.
class ApprovalsPageTest : public SignedInWindow
{
protected:
    FirmShellView *shell() const { return root->shellView(); }

    DlpExceptionLifecycleView *openApprovals()
    {
        shell()->findChild<FirmSidebarView *>()->button(FirmSection::approvals)->click();
        QCoreApplication::processEvents();
        auto *page = qobject_cast<OperationsView *>(shell()->content());
        EXPECT_TRUE(page && page->review());
        if (!page || !page->review())
            return nullptr;
        EXPECT_TRUE(waitUntil([&] { return page->review()->cards().size() == 3; }));
        QCoreApplication::processEvents();
        return page->review();
    }
};

TEST_F(ApprovalsPageTest, SyncKeepsTheReviewAndATypedReason)
{
    signIn();
    root->resize(980, 680);
    DlpExceptionLifecycleView *review = openApprovals();
    ASSERT_TRUE(review);
    auto *page = shell()->content();
    DlpExceptionLifecycleStore *store = review->store();
    review->card("dlp-2026-0418")->reasonField()->setText(QStringLiteral("驳回：缺少客户书面授权"));

    service.answer("GET", "/firm/approvals",
                   ScriptedAnswer::json(200, json { { "items", json::array({ { { "id", "approval-9" },
                                                                               { "title", "新增用印申请" },
                                                                               { "status", "待复核" } } }) } }
                                                 .dump()));
    shell()->findChild<QPushButton *>(QStringLiteral("syncButton"))->click();
    ASSERT_TRUE(waitUntil([&] { return !root->workspace()->isRefreshing(); }));
    QCoreApplication::processEvents();
    ASSERT_EQ(shell()->content(), page) << "the page is updated in place";
    auto *operations = qobject_cast<OperationsView *>(page);
    ASSERT_TRUE(operations);
    EXPECT_EQ(operations->review(), review);
    EXPECT_EQ(review->store(), store);
    ASSERT_EQ(operations->records().size(), 1u);
    EXPECT_EQ(operations->records()[0].title, "新增用印申请");
    EXPECT_EQ(review->card("dlp-2026-0418")->reasonField()->text(), QStringLiteral("驳回：缺少客户书面授权"));
    grabScreen(root.get(), QStringLiteral("dlp-approvals-page"));

    // Leaving the section and coming back starts the review afresh: a new page and store, nothing typed kept, a
    // new load of the pending requests.
    const QPointer<DlpExceptionLifecycleView> left = review;
    const std::size_t loads = service.requests("GET", "/dlp-exceptions").size();
    shell()->findChild<FirmSidebarView *>()->button(FirmSection::audit)->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(left) << "the review left goes with its page";
    DlpExceptionLifecycleView *again = openApprovals();
    ASSERT_TRUE(again);
    EXPECT_GT(service.requests("GET", "/dlp-exceptions").size(), loads);
    ASSERT_TRUE(again->card("dlp-2026-0418"));
    EXPECT_EQ(again->card("dlp-2026-0418")->reasonField()->text(), QString());
}

// A decision pressed just before the press that leaves waits, if it must, for the connections the leaving holds,
// then reaches the service once; the page it was pressed on is gone by then.
TEST_F(ApprovalsPageTest, ADecisionPressedAsThePageIsLeftReachesTheServiceOnce)
{
    signIn();
    DlpExceptionLifecycleView *review = openApprovals();
    ASSERT_TRUE(review);
    const QPointer<QWidget> page = shell()->content();
    const std::string path = "/dlp-exceptions/dlp-2026-0417/approve";
    ASSERT_TRUE(review->card("dlp-2026-0417"));
    review->card("dlp-2026-0417")->approveButton()->click();
    shell()->findChild<FirmSidebarView *>()->button(FirmSection::audit)->click();
    EXPECT_TRUE(waitUntil([&] { return !page && service.requests("POST", path).size() == 1; }));
    EXPECT_TRUE(waitForBackgroundWork(0, std::chrono::seconds(30)));
    EXPECT_EQ(service.requests("POST", path).size(), 1u);
}

TEST_F(ApprovalsPageTest, ReviewEndToEnd)
{
    signIn();
    DlpExceptionLifecycleView *review = openApprovals();
    ASSERT_TRUE(review);
    DlpExceptionCard *own = review->card("dlp-2026-0419");
    ASSERT_TRUE(own);
    EXPECT_EQ(own->pill()->text(), "本人申请 · 不可复核");

    auto decide = [&](const std::string &id, const char *reason, QPushButton *(DlpExceptionCard::*button)() const) {
        DlpExceptionCard *card = review->card(id);
        ASSERT_TRUE(card) << id;
        if (reason)
            card->reasonField()->setText(QString::fromUtf8(reason));
        (card->*button)()->click();
        ASSERT_TRUE(waitUntil([&] { return !review->store()->activeRequestID(); }));
        QCoreApplication::processEvents();
        EXPECT_FALSE(review->card(id)) << id;
        EXPECT_EQ(errorLine(review), QString()) << id;
    };
    decide("dlp-2026-0417", nullptr, &DlpExceptionCard::approveButton);
    decide("dlp-2026-0418", "驳回：缺少客户书面授权", &DlpExceptionCard::rejectButton);
    decide("dlp-2026-0419", "撤销：已改为线下调阅", &DlpExceptionCard::revokeButton);
    refreshButton(review)->click();
    ASSERT_TRUE(waitUntil([&] { return !review->store()->isLoading(); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(showsEmptyText(review));
}

} // namespace
