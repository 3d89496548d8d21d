/*
 * Exercises the sheet where a case's owner grants, changes and revokes access, checking what is
 * sent, shown, focused and announced. Most tests script the service's answers, open the sheet
 * through the cases page, start a write by key, pointer or click(), wait until the store stops
 * saving, then inspect widgets and recorded requests. Scripted answers and the page outlive one
 * sheet, so looping tests set the answers again and close the sheet before the next round. After a
 * 409 the workspace is refreshed and both access lists are read again, which replaces the cards:
 * look them up again afterwards. One test runs against the sandbox instead.
 */
#include "VarnelClient/Behaviour/HeardPlaces.h"
#include "CaseAccess/CaseAccessManagementStore.h"
#include "CaseAccess/FirmCaseAccessService.h"
#include "Cases/CaseAccessManagementSheet.h"
#include "Cases/CaseDetailView.h"
#include "Theme/ThemeWidgets.h"
#include "Cases/CasesView.h"
#include "Theme/StatusPill.h"
#include "Theme/UnavailablePlaceholder.h"
#include "Transport/FirmAPIError.h"

#include "CasesTestSupport.h"
#include "support/Screenshot.h"
#include "VarnelClient/Behaviour/PlaceChecks.h"
#include "support/TestSignals.h"
#include "VarnelClient/Behaviour/TabWalk.h"
#include "VarnelClient/Behaviour/WindowSystemEvents.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>
#include <cstring>

using namespace varnel;
using namespace varnel::test;

namespace {

// The two outcomes of a 409. This one is expected when the workspace refresh went through and the
// lists were read again; the next when the refresh was refused, which leaves the lists empty.
constexpr const char *recoveredText = "案件或授权版本已变化，已刷新最新状态；本次写操作未重放。";
constexpr const char *unrecoveredText = "案件版本刷新失败，授权状态已清空；请恢复连接后重新进入。";

// Steps down with real key presses, because they make a combo emit activated() as a user's choice
// does, which setCurrentIndex() does not. It moves in one direction: an index at or above the
// current one is left alone, so choosing an earlier entry needs Key_Up first. The index must exist
// in the combo, since reaching it is what ends the loop.
void chooseIndex(QComboBox *combo, int index)
{
    while (combo->currentIndex() < index)
        QTest::keyClick(combo, Qt::Key_Down);
}

// Searches all descendants by object name and gives null when none matches. The cards use the same
// object names for their controls, so pass a card rather than the sheet to reach the controls of
// one assignment.
QPushButton *button(const QWidget *widget, const char *name)
{
    return widget->findChild<QPushButton *>(QString::fromLatin1(name));
}

// Same lookup as button(), for line edits: scope it to a card for "assignmentDigest" and
// "revokeReasonField", which several cards have at once. A revoked card has no line edit, so there
// the result is null.
QLineEdit *field(const QWidget *widget, const char *name)
{
    return widget->findChild<QLineEdit *>(QString::fromLatin1(name));
}

// One owned case with two listed principals and three assignments, and helpers that open its sheet
// as the owner would. The helpers build on one another: pressAccessButton() presses, openSheet()
// adds the wait for the first load, openActiveSheet() adds a small active window for tests of
// focus and scrolling.
class CaseAccessSheetTest : public ScriptedFirm
{
protected:
    // The scripted paths spell this identifier out as /cases/case-7/..., so changing it here means
    // changing them too.
    static constexpr const char *caseID = "case-7";

    // Prepares the state most tests start from: case version 3; a1 active for p1 at version 2; a2
    // revoked at version 3; a3 active for p2 at version 1. These numbers come back in the tests as
    // expected_case_version and expected_assignment_version, so a change here shows up in the
    // expected request bodies. A test that needs other data calls service.answer() again for the
    // same path before opening the sheet.
    void SetUp() override
    {
        ScriptedFirm::SetUp();
        // The page is built later from this workspace, so the case has to be in place first.
        // Version 3 is what writes send as expected_case_version until a refresh brings a newer
        // one.
        ASSERT_EQ(loadCases(json::array({ caseJSON(caseID, accountID, 3, "华远科技买卖合同纠纷") })),
                  WorkspaceStore::RefreshOutcome::applied);
        service.answer("GET", "/cases/case-7/access-principals",
                       ScriptedAnswer::json(200, json { { "items", json::array({ principalJSON("p1", "王助理", "诉讼部"),
                                                                                 principalJSON("p2", "李律师", "公司与并购部") }) } }
                                                     .dump()));
        // a2 belongs to acct-gone, which the principals answer does not list, so its card has no
        // name to take from there and must show the identifier itself.
        service.answer("GET", "/cases/case-7/access-assignments",
                       ScriptedAnswer::json(200, json::array({ assignmentJSON("a1", caseID, "p1", 2),
                                                               assignmentJSON("a2", caseID, "acct-gone", 3, true),
                                                               assignmentJSON("a3", caseID, "p2", 1) })
                                                     .dump()));
    }

    // Opens the sheet the way the owner does, from the case detail of the cases page.
    CaseAccessManagementSheet *pressAccessButton()
    {
        // Built at the first press and kept for the rest of the test, so a later press opens a new
        // sheet on the same page. Building it this late also lets a test load other cases after
        // SetUp() and still have the page start from them.
        if (!page) {
            page = std::make_unique<CasesView>(session.get(), workspace.get(), client);
            page->resize(900, 1200);
            page->show();
        }
        button(page->detailView(), "caseAccessButton")->click();
        return page->detailView()->accessSheet();
    }

    // …and waits for its first load.
    CaseAccessManagementSheet *openSheet()
    {
        // Uses EXPECT and a null return because GoogleTest's ASSERT macros need a function
        // returning void. Callers therefore assert on the returned pointer themselves before using
        // it.
        CaseAccessManagementSheet *sheet = pressAccessButton();
        EXPECT_TRUE(sheet);
        if (!sheet)
            return nullptr;
        // The store is tested first because a sheet can be without one, as for a user who is not
        // the owner. The pass of the event loop afterwards lets what the load posted run before a
        // test looks at the cards.
        EXPECT_TRUE(waitUntil([&] { return sheet->store() && !sheet->store()->isLoading(); }));
        QCoreApplication::processEvents();
        return sheet;
    }

    // …at its smallest, its window active.
    CaseAccessManagementSheet *openActiveSheet()
    {
        // Qt gives a widget the application's focus only while its window is active, so tests
        // reading QApplication::focusWidget() need the wait for activation, not just the call. The
        // fixed size makes the content taller than the view, which the tests of scrolling and of
        // results being in view rely on.
        CaseAccessManagementSheet *sheet = openSheet();
        if (!sheet)
            return nullptr;
        sheet->resize(720, 560);
        sheet->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(sheet, varnel::test::windowWaitMs));
        return sheet;
    }

    // Finds a card by its record's identifier, not by position, and returns null when that record
    // has none. A plain successful write keeps the card object, but the reload after a conflict
    // makes new ones, so a pointer taken before a 409 must be fetched again through here.
    static CaseAccessAssignmentCard *card(const CaseAccessManagementSheet *sheet, const std::string &id)
    {
        for (CaseAccessAssignmentCard *candidate : sheet->content()->cards()) {
            if (candidate->assignment().id == id)
                return candidate;
        }
        return nullptr;
    }

    // Keeps the order in which content()->cards() gives the cards, so comparing with a list checks
    // their order as well as which ones are there.
    static QStringList cardIDs(const CaseAccessManagementSheet *sheet)
    {
        QStringList ids;
        for (const CaseAccessAssignmentCard *candidate : sheet->content()->cards())
            ids << QString::fromStdString(candidate->assignment().id);
        return ids;
    }

    // What the assignments read answers from now on, held until the gate returned opens.
    std::shared_ptr<AnswerGate> holdAssignments(const json &items)
    {
        ScriptedAnswer answer = ScriptedAnswer::json(200, items.dump());
        // The scripted answer and the caller share this gate. Until the caller opens it, a load
        // that reached the service stays unfinished, so open it before waiting for the write to
        // end. Call this after the sheet's first load, or that load is held as well.
        answer.gate = std::make_shared<AnswerGate>();
        service.answer("GET", "/cases/case-7/access-assignments", answer);
        return answer.gate;
    }

    // Waits for the store's saving state, which after a conflict lasts through the workspace
    // refresh and the second read of the lists: tests check those requests straight after this
    // returns. It returns at once when nothing is being saved, so the write must have started
    // before the call.
    static void waitForWrite(const CaseAccessManagementSheet *sheet)
    {
        EXPECT_TRUE(waitUntil([&] { return !sheet->store()->isSaving(); }));
        QCoreApplication::processEvents();
    }

    // Picks the POST and PUT requests out of the service's record, oldest first, so back() is the
    // latest write. The count runs from the last service.resetRecords(); a test comparing sizes
    // resets first.
    std::vector<RecordedRequest> writes() const
    {
        std::vector<RecordedRequest> found;
        for (const RecordedRequest &request : service.requests()) {
            if (request.method == "POST" || request.method == "PUT")
                found.push_back(request);
        }
        return found;
    }

    // Empty until pressAccessButton() fills it. As a member of the derived fixture it is destroyed
    // before the members of ScriptedFirm, whose session and workspace it was given as plain
    // pointers.
    std::unique_ptr<CasesView> page;
};

} // namespace

// Goes through the gate's rows that are not the owner's and opens a sheet directly for each, since
// the page's own button is not what is tested here. The refusal has to come without a store being
// made and without a request to the access paths, and the placeholder's description must be the
// very text bootstrapError() holds.
TEST_F(CaseAccessSheetTest, TheOwnerGateRefusesWithoutAStoreOrARequest)
{
    // Declared before the loop because sheets made inside it hold a plain pointer to this session.
    auto signedOut = signedOutSession();
    // Clears what SetUp() caused, so that the check after the loop is about the refused sheets
    // alone.
    service.resetRecords();
    for (const OwnerGateRow &row : ownerGateRows(caseID, accountID, session.get(), signedOut.get())) {
        if (row.owner)
            continue;
        CaseAccessManagementSheet sheet(FirmCase::fromJSON(row.item), row.session, workspace.get(), client);
        // open() returns at once, unlike exec(), which would run its own event loop and block the
        // test until the sheet closed.
        sheet.open();
        QCoreApplication::processEvents();
        EXPECT_FALSE(sheet.store()) << row.label;
        EXPECT_TRUE(sheet.bootstrapError() == QStringLiteral("仅案件所有者可管理授权，且案件必须带有有效服务端版本。")) << row.label;
        auto *refusal = sheet.findChild<UnavailablePlaceholder *>(QStringLiteral("caseAccessRefusal"));
        ASSERT_TRUE(refusal) << row.label;
        EXPECT_EQ(refusal->title(), "无法管理授权") << row.label;
        EXPECT_EQ(refusal->description(), *sheet.bootstrapError()) << row.label;
        EXPECT_FALSE(sheet.findChild<QWidget *>(QStringLiteral("ownerCheckProgress"))->isVisible()) << row.label;
        if (row.session == signedOut.get())
            grabScreen(&sheet, QStringLiteral("case-access-refusal"));
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(caseAccessRequests(service).empty());
}

// Checks the conditions of the write buttons one input at a time, then sends a single slow grant
// and presses two other write buttons meanwhile. The grant's recorded body, the new card at the
// end and the inputs left in the form show that one write went out, with what was chosen before
// it.
TEST_F(CaseAccessSheetTest, ButtonsFollowTheirInputsAndEveryWriteButtonWaitsForTheRunningWrite)
{
    CaseAccessManagementSheet *sheet = openSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(cardIDs(sheet), (QStringList { "a1", "a2", "a3" }));
    auto *picker = sheet->findChild<QComboBox *>(QStringLiteral("principalPicker"));
    EXPECT_EQ(picker->itemText(0), "请选择");
    // U+2068 and U+2069 are Unicode's first strong isolate and pop directional isolate. With each
    // service text wrapped in its own pair, right-to-left characters in a name cannot reorder the
    // separator or the department next to it.
    EXPECT_EQ(picker->itemText(1), "\u2068王助理\u2069 · \u2068诉讼部\u2069") << "each service text isolated";
    EXPECT_EQ(picker->currentIndex(), 0);

    QPushButton *create = button(sheet, "createAssignmentButton");
    QLineEdit *digest = field(sheet, "createDigestField");
    // A filled digest field still says what it is: each has its title above it.
    for (QLineEdit *titled : { digest, field(card(sheet, "a1"), "assignmentDigest") }) {
        // Several titles may share the object name, so the field is matched through the label's
        // buddy. Comparing the title with the placeholder matters because the placeholder
        // disappears once the field is filled, and the title has to go on saying the same.
        const auto titles = titled->parentWidget()->findChildren<QLabel *>(QStringLiteral("fieldTitle"));
        EXPECT_TRUE(std::any_of(titles.begin(), titles.end(), [&](const QLabel *title) {
            return title->buddy() == titled && title->text() == titled->placeholderText();
        })) << titled->objectName().toStdString();
    }
    // principal is an index in the picker, where 0 is the 请选择 entry and stands for nobody chosen;
    // 2 is p2.
    struct Row
    {
        const char *label;
        int principal;
        std::string digest;
        bool enabled;
    };
    // Each refused row breaks one condition: a principal must be chosen and the digest must be
    // exactly 64 lower-case hexadecimal digits. For example, 63 times c followed by C has the
    // right length and still fails on its last character, and 63 times c alone fails on length.
    const Row rows[] = {
        { "nothing chosen, valid digest", 0, digestOf('c'), false },
        { "chosen, no digest", 2, "", false },
        { "upper-case hex", 2, std::string(63, 'c') + "C", false },
        { "63 characters", 2, std::string(63, 'c'), false },
        { "not hex", 2, std::string(63, 'c') + "g", false },
        { "64 lower-case hex", 2, digestOf('c'), true },
    };
    for (const Row &row : rows) {
        // chooseIndex() only moves down, so a row with a smaller index than the one before it is
        // reached by going up first. This keeps the rows free to stand in any order.
        while (picker->currentIndex() > row.principal)
            QTest::keyClick(picker, Qt::Key_Up);
        chooseIndex(picker, row.principal);
        digest->setText(QString::fromStdString(row.digest));
        EXPECT_EQ(create->isEnabled(), row.enabled) << row.label;
    }

    CaseAccessAssignmentCard *first = card(sheet, "a1");
    QPushButton *save = button(first, "saveAssignmentButton");
    QLineEdit *reason = field(first, "revokeReasonField");
    QPushButton *revoke = button(first, "revokeAssignmentButton");
    EXPECT_EQ(reason->text(), "人员退出项目组");
    EXPECT_TRUE(save->isEnabled());
    EXPECT_TRUE(revoke->isEnabled());
    // The card's own digest field follows the same rule as the form's: 64 characters, the last one
    // upper-case, must disable 保存变更.
    field(first, "assignmentDigest")->setText(QString::fromStdString(std::string(63, 'a') + "A"));
    EXPECT_FALSE(save->isEnabled());
    field(first, "assignmentDigest")->setText(QString::fromStdString(digestOf('d')));
    EXPECT_TRUE(save->isEnabled());
    // What counts is the reason without the white space around it: " 撤 " leaves one character,
    // which is too short, and the other two leave nothing. Two characters are enough, as 调岗 is
    // accepted in another test.
    for (const char *text : { " 撤 ", "   ", "\n\t" }) {
        reason->setText(QString::fromUtf8(text));
        EXPECT_FALSE(revoke->isEnabled()) << text;
    }
    // A long reason is no ground for disabling the button: setting 1001 characters leaves 撤销
    // enabled.
    reason->setText(QString(1001, QLatin1Char('r')));
    EXPECT_TRUE(revoke->isEnabled());
    reason->setText(QStringLiteral("项目结束"));

    // A revoked assignment: pill, caption, its principal's identifier as title, no controls.
    CaseAccessAssignmentCard *revoked = card(sheet, "a2");
    EXPECT_EQ(revoked->findChild<StatusPill *>(QStringLiteral("assignmentStatus"))->text(), "已撤销");
    EXPECT_EQ(revoked->findChild<QLabel *>(QStringLiteral("assignmentCaption"))->text(), "\u2068诉讼部\u2069 · v3");
    EXPECT_EQ(revoked->findChild<QLabel *>(QStringLiteral("assignmentName"))->text(), "acct-gone");
    // With no name given, findChild() matches any descendant of the type, so these two hold only
    // when the card has no button and no line edit at all.
    EXPECT_FALSE(revoked->findChild<QPushButton *>());
    EXPECT_FALSE(revoked->findChild<QLineEdit *>());
    EXPECT_EQ(first->findChild<QLabel *>(QStringLiteral("assignmentName"))->text(), "王助理");
    EXPECT_EQ(first->findChild<StatusPill *>(QStringLiteral("assignmentStatus"))->text(), "有效");
    grabScreen(sheet, QStringLiteral("case-access-sheet"));

    // While the grant is under way every write button is disabled, the form's and every card's.
    chooseIndex(sheet->findChild<QComboBox *>(QStringLiteral("createPermissionPicker")), 2);
    // The scripted record repeats what the form is about to send: permission index 2, which is
    // manager, p2 and the digest of c. It brings the new identifier a4, by which its card is
    // recognised below.
    json created = assignmentJSON("a4", caseID, "p2", 1);
    created["permission"] = "manager";
    created["conflict_evidence_sha256"] = digestOf('c');
    ScriptedAnswer slow = ScriptedAnswer::json(201, created.dump());
    // Keeps the write running long enough for the checks and clicks below to happen during it.
    // Without the delay the answer could arrive first and the buttons would be enabled again.
    slow.delay = std::chrono::milliseconds(400);
    service.answer("POST", "/cases/case-7/access-assignments", slow);
    service.resetRecords();
    create->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(sheet->store()->isSaving());
    // Goes by type instead of a list of names, so a write button added later is covered too.
    // Closing is not a write, which is why its button is left out.
    for (const QPushButton *writeButton : sheet->findChildren<QPushButton *>()) {
        if (writeButton->objectName() != "closeSheetButton") {
            EXPECT_FALSE(writeButton->isEnabled()) << writeButton->objectName().toStdString();
        }
    }
    // click() does nothing on a disabled button. That exactly one write is recorded afterwards
    // confirms that neither press got through while the grant was running.
    save->click();
    revoke->click();
    waitForWrite(sheet);

    ASSERT_EQ(writes().size(), 1u);
    const json body = json::parse(writes().front().body);
    EXPECT_EQ(body, (json { { "principal_user_id", "p2" }, { "permission", "manager" },
                            { "conflict_evidence_sha256", digestOf('c') }, { "expected_case_version", 3 } }));
    // The new assignment gets its card at the end and the three existing ones stay in place.
    EXPECT_EQ(cardIDs(sheet), (QStringList { "a1", "a2", "a3", "a4" }));
    EXPECT_EQ(sheet->findChild<MessageLine *>(QStringLiteral("caseAccessSuccess"))->text(), "案件授权已创建。");
    // The form keeps what it held.
    EXPECT_EQ(picker->currentIndex(), 2);
    EXPECT_EQ(sheet->findChild<QComboBox *>(QStringLiteral("createPermissionPicker"))->currentText(), "管理");
    EXPECT_EQ(digest->text().toStdString(), digestOf('c'));
    EXPECT_TRUE(create->isEnabled());
}

// Follows the keyboard through two refused writes. The pressed button is disabled while its write
// runs, and Qt moves the focus on from a widget that becomes disabled, along the tab order,
// possibly into an unrelated card. The sheet must instead hold it on the form or card the write
// belongs to and give it back to the button afterwards.
TEST_F(CaseAccessSheetTest, AWriteKeepsTheFocusOnItsFormAndBringsItsResultIntoView)
{
    CaseAccessManagementSheet *sheet = openActiveSheet();
    ASSERT_TRUE(sheet);
    chooseIndex(sheet->findChild<QComboBox *>(QStringLiteral("principalPicker")), 2);
    field(sheet, "createDigestField")->setText(QString::fromStdString(digestOf('c')));
    ScriptedAnswer slow = ScriptedAnswer::json(422, R"({"detail":"该成员已有有效授权，请直接修改。"})");
    // The delay leaves time to look at the focus while the write is still running.
    slow.delay = std::chrono::milliseconds(300);
    service.answer("POST", "/cases/case-7/access-assignments", slow);

    QPushButton *create = button(sheet, "createAssignmentButton");
    QWidget *form = sheet->findChild<QWidget *>(QStringLiteral("createAssignmentCard"));
    Listening listening;
    create->setFocus(Qt::TabFocusReason);
    // Waits until the button itself has been announced before forgetting. Otherwise that
    // announcement could arrive after forget() and count as something heard because of the write.
    ASSERT_TRUE(waitUntil([&] { return Listening::focusKeptName() == create->text(); })) << Listening::transcript();
    listening.forget();
    QTest::keyClick(create, Qt::Key_Space);
    ASSERT_TRUE(sheet->store()->isSaving());
    QWidget *focused = QApplication::focusWidget();
    EXPECT_TRUE(focused == form || form->isAncestorOf(focused))
        << "the focus waits on the form, not in a card below: " << (focused ? focused->objectName().toStdString() : "none");

    waitForWrite(sheet);
    QCoreApplication::processEvents();
    auto *error = sheet->findChild<MessageLine *>(QStringLiteral("caseAccessError"));
    EXPECT_EQ(error->text(), "该成员已有有效授权，请直接修改。");
    EXPECT_EQ(QApplication::focusWidget(), create) << "back on the button once it can be pressed again";
    // visibleRegion() is clipped by the ancestors, the scroll area's viewport among them. Its
    // height equals the line's own height only when no part is scrolled out of view vertically.
    const QRect shown = error->visibleRegion().boundingRect();
    EXPECT_EQ(shown.height(), error->height()) << "the result line is in view";
    EXPECT_EQ(QAccessible::queryAccessibleInterface(form)->text(QAccessible::Name), "新增授权")
        << "where the keyboard waited is read by its title";
    // The form held the keyboard unheard, and the button taking it back is no news: the outcome alone is heard.
    for (int pass = 0; pass < 8; ++pass)
        QCoreApplication::processEvents();
    // Compares the whole transcript, so a focus announcement for the form or for the returning
    // button would fail it as much as a second alert. The passes before it give late announcements
    // time to arrive.
    EXPECT_EQ(Listening::transcript(), "alert: 该成员已有有效授权，请直接修改。");

    // A refused 撤销 gives the keyboard back to its button, in view, not to the whole card.
    CaseAccessAssignmentCard *first = card(sheet, "a1");
    QPushButton *revoke = button(first, "revokeAssignmentButton");
    // A new answer replaces the old one as a whole, its delay included, so the delay has to be set
    // again.
    slow = ScriptedAnswer::json(403, R"({"detail":"只有案件所有者可以撤销授权"})");
    slow.delay = std::chrono::milliseconds(300);
    service.answer("POST", "/cases/case-7/access-assignments/a1/revoke", slow);
    revoke->setFocus(Qt::TabFocusReason);
    QTest::keyClick(revoke, Qt::Key_Space);
    ASSERT_TRUE(sheet->store()->isSaving());
    EXPECT_EQ(QApplication::focusWidget(), first) << "the card holds the keyboard while the write runs";
    waitForWrite(sheet);
    QCoreApplication::processEvents();
    EXPECT_EQ(error->text(), "只有案件所有者可以撤销授权");
    EXPECT_EQ(QApplication::focusWidget(), revoke) << "back on 撤销 once it can be pressed again";
    EXPECT_EQ(revoke->visibleRegion().boundingRect().height(), revoke->height()) << "撤销 is in view";
}

// 保存变更 pressed again after a refused save: the refusal's line above the cards goes as the write starts, and the
// sheet follows before it paints, so the button stays under the pointer on every paint.
TEST_F(CaseAccessSheetTest, ASecondSaveLeavesItsButtonUnderThePointer)
{
    CaseAccessManagementSheet *sheet = openActiveSheet();
    ASSERT_TRUE(sheet);
    CaseAccessAssignmentCard *first = card(sheet, "a1");
    field(first, "assignmentDigest")->setText(QString::fromStdString(digestOf('e')));
    ScriptedAnswer refused = ScriptedAnswer::json(422, R"({"detail":"冲突核查证据不匹配。"})");
    service.answer("PUT", "/cases/case-7/access-assignments/a1", refused);
    QPushButton *save = button(first, "saveAssignmentButton");
    QScrollArea *area = scrollAreaOf(save);
    ASSERT_TRUE(area);
    // Brings the button into view and clicks it. Pending layout requests are delivered first,
    // because ensureWidgetVisible() scrolls by the current geometry and would stop at an old
    // position if the cards were still to be moved. The margin of 60 keeps the button off the
    // view's edges.
    const auto pressOnceInView = [&] {
        // The user scrolls to the button and presses it with the pointer.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        area->ensureWidgetVisible(save, 0, 60);
        QCoreApplication::processEvents();
        QTest::mouseClick(save, Qt::LeftButton);
    };
    // The first press meets the refusal without a gate and puts the error line above the cards.
    // The second press needs that line there, as its disappearance is what could shift the button.
    pressOnceInView();
    waitForWrite(sheet);
    auto *error = sheet->findChild<MessageLine *>(QStringLiteral("caseAccessError"));
    ASSERT_TRUE(waitUntil([&] { return error->isVisible() && !save->isHidden() && save->isEnabled(); }));
    QCoreApplication::processEvents();

    // This time the answer is held, so the sheet can be painted in its saving state for as long as
    // the checks need. Opening the gate later lets the write end.
    refused.gate = std::make_shared<AnswerGate>();
    service.answer("PUT", "/cases/case-7/access-assignments/a1", refused);
    std::unique_ptr<PaintedPlaces> places;
    // Recording starts with the press itself: after the scrolling to the button, which
    // legitimately moves it, and before the click starts the write and hides the error line.
    QObject::connect(save, &QPushButton::pressed, sheet, [&] { places = std::make_unique<PaintedPlaces>(save); });
    pressOnceInView();
    ASSERT_TRUE(places);
    ASSERT_TRUE(sheet->store()->isSaving());
    ASSERT_FALSE(error->isVisible()) << "the line goes as the write starts";
    ASSERT_TRUE(waitUntil([&] { return places->paints() > 0; }));
    // Further passes give a late layout or scroll the chance to paint the button elsewhere.
    // Stopping at the first paint would miss a jump in the second.
    for (int pass = 0; pass < 5; ++pass)
        QCoreApplication::processEvents();
    grabScreen(sheet, QStringLiteral("case-access-second-save"));
    EXPECT_EQ(places->places().size(), 1u) << "moved from " << places->places().front().y() << " to "
                                            << places->places().back().y();
    refused.gate->open();
    waitForWrite(sheet);
}

// The last card's buttons, pressed from the keyboard with the card at the view's bottom, each meeting a gateway's
// refusal first, as the hostile firm does. Each outcome shows where the card is (not only in the sheet's line above
// the cards), the button keeps the keyboard and its place, the card its name in view, and the outcome is heard once.
TEST_F(CaseAccessSheetTest, ACardsOutcomeShowsBesideItAndTheCardStaysWhereItWas)
{
    CaseAccessManagementSheet *sheet = openActiveSheet();
    ASSERT_TRUE(sheet);
    // An HTML page with status 502, as a proxy in front of the service would give, instead of the
    // service's JSON. The store still has to turn it into a message for the card.
    ScriptedAnswer gateway;
    gateway.status = 502;
    gateway.contentType = "text/html";
    gateway.body = "<!DOCTYPE html><html><head><title>502 Bad Gateway</title></head><body>502</body></html>";
    // Requests to one path are answered in turn: the first save is refused by the gateway, the
    // second accepted. The versions follow from that: a3 goes from 1 to 2 with the accepted save,
    // and from 2 to 3 with the accepted revocation.
    service.answerSequence("PUT", "/cases/case-7/access-assignments/a3",
                           { gateway, ScriptedAnswer::json(200, assignmentJSON("a3", caseID, "p2", 2).dump()) });
    service.answerSequence("POST", "/cases/case-7/access-assignments/a3/revoke",
                           { gateway, ScriptedAnswer::json(200, assignmentJSON("a3", caseID, "p2", 3, true).dump()) });
    CaseAccessAssignmentCard *last = card(sheet, "a3");
    const QWidget *name = last->findChild<QLabel *>(QStringLiteral("assignmentName"));
    QScrollArea *area = scrollAreaOf(last);
    ASSERT_TRUE(area);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // Scrolls with no margin, so the button ends at the view's edge and a line added to the card
    // or above it would push it out unless the sheet scrolls along. The two assertions after it
    // make sure the starting position is the intended one.
    area->ensureWidgetVisible(button(last, "revokeAssignmentButton"), 0, 0);
    QCoreApplication::processEvents();
    ASSERT_TRUE(insideTheView(button(last, "revokeAssignmentButton")));
    ASSERT_TRUE(insideTheView(name));
    // Measures in the viewport's coordinates, which is where the user sees the widget. Its
    // position in the scrolled content may change, as long as the scroll position changes by the
    // same amount.
    const auto where = [&](const QWidget *widget) { return widget->mapTo(area->viewport(), QPoint(0, 0)); };
    struct Press
    {
        const char *label;
        const char *button;
        bool refused;
    };
    Listening listening;
    // The order matters: each refusal comes before its acceptance, matching the scripted
    // sequences, and the accepted revocation is last because it removes the card's controls.
    for (const Press &press : { Press { "保存变更 refused", "saveAssignmentButton", true },
                                Press { "保存变更", "saveAssignmentButton", false },
                                Press { "撤销 refused", "revokeAssignmentButton", true },
                                Press { "撤销", "revokeAssignmentButton", false } }) {
        SCOPED_TRACE(press.label);
        // Looked up for each press by name within the same card, as saving and revoking use
        // different buttons.
        QPushButton *pressed = button(last, press.button);
        ASSERT_TRUE(pressed);
        pressed->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(waitUntil([&] { return Listening::focusKeptName() == pressed->text(); })) << Listening::transcript();
        const QPoint before = where(pressed);
        listening.forget();
        QTest::keyClick(pressed, Qt::Key_Space);
        waitForWrite(sheet);
        // The keyboard stays with what was pressed: the button, or the card once a revocation took its controls.
        QWidget *rest = press.refused || !std::strcmp(press.button, "saveAssignmentButton") ? static_cast<QWidget *>(pressed) : last;
        // After the accepted revocation the card no longer has the pressed button. From here on
        // pressed is used as a widget only where rest is the same pointer; in the last round it is
        // merely compared.
        ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == rest; }))
            << tabwalk::describe(QApplication::focusWidget());
        for (int pass = 0; pass < 8; ++pass)
            QCoreApplication::processEvents();
        // Takes the text from the store, so the test does not fix the wording for a gateway's
        // answer. A missing message becomes an empty string and is caught by the assertion below.
        const QString outcome = QString::fromStdString(press.refused ? sheet->store()->errorMessage().value_or("")
                                                                     : sheet->store()->successMessage().value_or(""));
        ASSERT_FALSE(outcome.isEmpty());
        EXPECT_EQ(QApplication::focusWidget(), rest) << tabwalk::describe(QApplication::focusWidget());
        // A revocation takes the card's controls: the page, at its end, follows the shorter card.
        if (rest == pressed) {
            EXPECT_TRUE(insideTheView(pressed)) << "the button left the view";
            EXPECT_EQ(where(pressed), before) << "the button moved";
        }
        EXPECT_TRUE(insideTheView(name)) << "the card's name left the view";
        EXPECT_EQ(copiesInView(sheet, outcome), 1) << outcome.toStdString();
        // Whichever line shows it is in view with the card.
        bool shown = false;
        for (const QLabel *label : sheet->findChildren<QLabel *>())
            shown = shown || (label->isVisible() && label->text() == outcome && insideTheView(label));
        EXPECT_TRUE(shown) << outcome.toStdString();
        EXPECT_EQ(Listening::timesSaid(outcome), 1) << Listening::transcript();
        // Nothing the keyboard held while the write ran is heard before the outcome.
        EXPECT_EQ(Listening::said().value(0).toStdString(), "alert: " + outcome.toStdString())
            << Listening::transcript();
    }
}

// The sheet's own error line shows above the first card, in view: it is the outcome, and the card, clicked with the
// pointer, stays under it, so a second click at the same place presses the same button again. With the form's
// button near the view's top (the accepted write's line then takes the refused one's place), and with the card's
// button near the view's bottom (the line pushes it past the bottom).
TEST_F(CaseAccessSheetTest, ARefusedCardsButtonStaysUnderThePointerAndPressesAgain)
{
    ScriptedAnswer gateway;
    gateway.status = 502;
    gateway.contentType = "text/html";
    gateway.body = "<!DOCTYPE html><html><head><title>502 Bad Gateway</title></head><body>502</body></html>";
    // Two scroll positions for the same pair of clicks, because the line above the cards appears
    // inside the view in both but has different room around it: much content below the button in
    // one, almost none in the other.
    const struct
    {
        const char *label;
        bool nearTheBottom;
    } cases[] = {
        { "the form's button near the top", false },
        { "the card's button near the bottom", true },
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.label);
        // puts() counts from zero in each round, and press is compared with that count.
        service.resetRecords();
        // The first PUT is refused and the second accepted with version 3. A new sheet is opened
        // in each round and reads a1 at version 2 again, so the same sequence suits both.
        service.answerSequence("PUT", "/cases/case-7/access-assignments/a1",
                               { gateway, ScriptedAnswer::json(200, assignmentJSON("a1", caseID, "p1", 3).dump()) });
        CaseAccessManagementSheet *sheet = openActiveSheet();
        ASSERT_TRUE(sheet);
        CaseAccessAssignmentCard *first = card(sheet, "a1");
        QPushButton *save = button(first, "saveAssignmentButton");
        ASSERT_TRUE(save && save->isEnabled());
        auto *error = sheet->findChild<MessageLine *>(QStringLiteral("caseAccessError"));
        QScrollArea *area = scrollAreaOf(first);
        ASSERT_TRUE(area);
        // An unfinished scroll or size animation would make the positions measured below wrong by
        // the time of the click.
        ASSERT_TRUE(waitForAnimations());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // Near the bottom, the button's lower edge is put 12 pixels above the viewport's: with
        // that edge at 900 in the content and a viewport 500 high, the value is 900 + 12 - 500 =
        // 412, and the edge shows at 488. Otherwise the form's button is put 20 pixels below the
        // viewport's top: at 400 in the content, the value is 380.
        const int value = each.nearTheBottom
            ? save->mapTo(area->widget(), QPoint(0, save->height())).y() + 12 - area->viewport()->height()
            : button(sheet, "createAssignmentButton")->mapTo(area->widget(), QPoint(0, 0)).y() - 20;
        area->verticalScrollBar()->setValue(value);
        ASSERT_TRUE(waitForAnimations());
        QCoreApplication::processEvents();
        // The scroll bar clamps what it is given. A value of 0 would mean the sheet had not
        // scrolled at all, and neither starting position would be the one described.
        ASSERT_GT(area->verticalScrollBar()->value(), 0);
        ASSERT_TRUE(insideTheView(save));
        // Where the line goes is in view: between the form and the heading above the cards.
        const QWidget *heading = nullptr;
        for (const QLabel *label : sheet->findChildren<QLabel *>())
            heading = label->text() == QStringLiteral("现有授权") ? label : heading;
        ASSERT_TRUE(heading && insideTheView(heading));
        // The middle of the button is kept in the sheet's coordinates, which scrolling does not
        // affect. It stands for a pointer that stays still between the two clicks.
        const QPoint middle = save->rect().center();
        const QPoint pressedAt = save->mapTo(sheet, middle);
        // Counts the saves of this one card by method and path, so other requests do not matter.
        // Waiting for the count to equal the press shows that the click really sent a request.
        const auto puts = [&] {
            const auto sent = writes();
            return std::count_if(sent.begin(), sent.end(), [](const RecordedRequest &request) {
                return request.method == "PUT" && request.path.ends_with("/access-assignments/a1");
            });
        };
        for (int press = 1; press <= 2; ++press) {
            SCOPED_TRACE(press);
            // Asks what lies at the pointer's place now instead of clicking save directly. A click
            // aimed at the widget would succeed wherever the button had gone, and would hide the
            // very movement this test is about.
            QWidget *under = sheet->childAt(pressedAt);
            ASSERT_TRUE(under == save || save->isAncestorOf(under))
                << "the pointer is on " << (under ? under->metaObject()->className() : "nothing") << " "
                << (under ? under->objectName().toStdString() : std::string());
            // Sends the click to whatever was found there, with the position converted from the
            // sheet's coordinates to that widget's.
            QTest::mouseClick(under, Qt::LeftButton, Qt::NoModifier, under->mapFrom(sheet, pressedAt));
            ASSERT_TRUE(waitUntil([&] { return puts() == press; }));
            waitForWrite(sheet);
            ASSERT_TRUE(waitForAnimations());
            for (int pass = 0; pass < 8; ++pass)
                QCoreApplication::processEvents();
            // Only the first press is refused; after the second the error gives way to the success
            // message.
            if (press == 1) {
                ASSERT_TRUE(error->isVisible());
                EXPECT_TRUE(insideTheView(error)) << "the sheet's own line is the outcome";
                EXPECT_EQ(copiesInView(sheet, error->text()), 1);
            }
            EXPECT_EQ(save->mapTo(sheet, middle), pressedAt) << "the button moved";
            EXPECT_TRUE(insideTheView(save)) << "the button left the view";
        }
        EXPECT_TRUE(sheet->store()->successMessage().has_value()) << "the second click saved";
        // The next round must open a new sheet, so wait until the page has let go of this one.
        sheet->reject();
        ASSERT_TRUE(waitUntil([&] { return !page->detailView()->accessSheet(); }));
    }
}

// Sends two refusals whose detail is an object, not a plain string. The line then shows the
// answer's body as it came, cut after 500 characters, and a body that was cut is kept whole in the
// tooltip.
TEST_F(CaseAccessSheetTest, ARefusalShowsTheServicesReasonAndALongOneKeepsItsWholeTextReachable)
{
    CaseAccessManagementSheet *sheet = openSheet();
    ASSERT_TRUE(sheet);
    chooseIndex(sheet->findChild<QComboBox *>(QStringLiteral("principalPicker")), 2);
    field(sheet, "createDigestField")->setText(QString::fromStdString(digestOf('c')));
    auto *error = sheet->findChild<MessageLine *>(QStringLiteral("caseAccessError"));

    const std::string forbidden = R"({"detail":{"code":"forbidden","message":"只有案件所有者可以授权"}})";
    service.answer("POST", "/cases/case-7/access-assignments", ScriptedAnswer::json(403, forbidden));
    button(sheet, "createAssignmentButton")->click();
    waitForWrite(sheet);
    EXPECT_EQ(error->text().toStdString(), forbidden) << "the service's reason, not only its status";
    EXPECT_TRUE(error->toolTip().isEmpty());

    // The body is 725 characters long: 22 before the run of x, the 700 x and 3 closing ones. The
    // line shows the first 500, that is those 22 and 478 x, and an ellipsis. As it is plain ASCII,
    // cutting by bytes here equals cutting by characters.
    const std::string longBody = json { { "detail", { { "message", std::string(700, 'x') } } } }.dump();
    service.answer("POST", "/cases/case-7/access-assignments", ScriptedAnswer::json(403, longBody));
    button(sheet, "createAssignmentButton")->click();
    waitForWrite(sheet);
    EXPECT_EQ(error->text(), QString::fromStdString(longBody.substr(0, 500)) + QStringLiteral("…"));
    EXPECT_TRUE(error->toolTip().contains(QString::fromStdString(std::string(700, 'x')))) << "the whole text is its tooltip";
}

// Saves one card while two cards hold unsaved input, then revokes the other. An accepted write
// must update the existing card objects in place: recreating them would lose what was typed, and
// that is why the pointers are compared as well as the texts.
TEST_F(CaseAccessSheetTest, TypedDigestsAndReasonsSurviveAListReplacement)
{
    CaseAccessManagementSheet *sheet = openSheet();
    ASSERT_TRUE(sheet);
    CaseAccessAssignmentCard *first = card(sheet, "a1");
    CaseAccessAssignmentCard *third = card(sheet, "a3");
    field(first, "assignmentDigest")->setText(QString::fromStdString(digestOf('e')));
    field(first, "revokeReasonField")->setText(QStringLiteral("调岗"));
    field(third, "assignmentDigest")->setText(QString::fromStdString(digestOf('f')));
    chooseIndex(third->findChild<QComboBox *>(QStringLiteral("assignmentPermission")), 1);

    // Repeats the permission and digest just entered for a3, with the version raised from 1 to 2.
    json changed = assignmentJSON("a3", caseID, "p2", 2);
    changed["permission"] = "contributor";
    changed["conflict_evidence_sha256"] = digestOf('f');
    service.answer("PUT", "/cases/case-7/access-assignments/a3", ScriptedAnswer::json(200, changed.dump()));
    button(third, "saveAssignmentButton")->click();
    waitForWrite(sheet);

    EXPECT_EQ(writes().back().path, "/cases/case-7/access-assignments/a3");
    EXPECT_EQ(json::parse(writes().back().body),
              (json { { "permission", "contributor" }, { "conflict_evidence_sha256", digestOf('f') },
                      { "expected_case_version", 3 }, { "expected_assignment_version", 1 } }));
    // Same cards, newer assignment, typed state untouched.
    EXPECT_EQ(card(sheet, "a1"), first);
    EXPECT_EQ(card(sheet, "a3"), third);
    // The department comes from the assignment record and not from the principals list, where p2
    // is in 公司与并购部. The version beside it shows that the card took the answer in.
    EXPECT_EQ(third->findChild<QLabel *>(QStringLiteral("assignmentCaption"))->text(), "\u2068诉讼部\u2069 · v2");
    EXPECT_EQ(field(first, "assignmentDigest")->text().toStdString(), digestOf('e'));
    EXPECT_EQ(field(first, "revokeReasonField")->text(), "调岗");
    EXPECT_EQ(field(third, "assignmentDigest")->text().toStdString(), digestOf('f'));

    // A revocation removes the card's controls; the reason is sent trimmed.
    json revoked = assignmentJSON("a1", caseID, "p1", 3, true);
    service.answer("POST", "/cases/case-7/access-assignments/a1/revoke", ScriptedAnswer::json(200, revoked.dump()));
    field(first, "revokeReasonField")->setText(QStringLiteral("  调岗 \n"));
    button(first, "revokeAssignmentButton")->click();
    waitForWrite(sheet);
    // White space around the reason is gone from the request. The case version is still 3, as
    // saving a3 did not change it, and a1 is sent at the version 2 it was loaded with.
    EXPECT_EQ(json::parse(writes().back().body),
              (json { { "reason", "调岗" }, { "expected_case_version", 3 }, { "expected_assignment_version", 2 } }));
    EXPECT_EQ(first->findChild<StatusPill *>(QStringLiteral("assignmentStatus"))->text(), "已撤销");
    EXPECT_FALSE(first->findChild<QPushButton *>());
    EXPECT_EQ(sheet->findChild<MessageLine *>(QStringLiteral("caseAccessSuccess"))->text(), "案件授权已撤销。");
    // The card held the keyboard while the revoke ran, and keeps it with its controls gone: read by what it shows.
    const QString name = first->accessibleName();
    // The accessible name starts with the principal and ends with the status, and holds no isolate
    // character, though the visible caption does.
    EXPECT_TRUE(name.startsWith(QStringLiteral("王助理 ")) && name.endsWith(QStringLiteral(" 已撤销"))) << name.toStdString();
    EXPECT_FALSE(name.contains(QChar(0x2068))) << name.toStdString();
}

// Checks the recovery from a 409 by the order of requests: the refused write, the workspace's
// reads, then the two access lists. Reading the lists last means they belong to the refreshed
// case, whose version 8 the next write has to carry instead of 3.
TEST_F(CaseAccessSheetTest, AConflictRefreshesTheWorkspaceThenReloadsAndTheNextWriteCarriesTheNewVersion)
{
    CaseAccessManagementSheet *sheet = openSheet();
    ASSERT_TRUE(sheet);
    field(card(sheet, "a1"), "assignmentDigest")->setText(QString::fromStdString(digestOf('b')));
    answerCases(json::array({ caseJSON(caseID, accountID, 8, "华远科技买卖合同纠纷") }));
    service.answer("PUT", "/cases/case-7/access-assignments/a1",
                   ScriptedAnswer::json(409, json { { "detail", "案件版本已变化" } }.dump()));
    // The pane's quote panel, built a few passes after it, has read its quotes: what follows is the sheet's alone.
    ASSERT_TRUE(waitUntil([&] { return !service.requests("GET", "/service-quotes").empty(); }));
    // From here the first recorded request has to be the sheet's own PUT, which the order checks
    // below take for granted.
    service.resetRecords();
    button(card(sheet, "a1"), "saveAssignmentButton")->click();
    waitForWrite(sheet);

    const auto requests = service.requests();
    // The least there can be: the PUT, the case list and the two access reads.
    ASSERT_GE(requests.size(), 4u);
    EXPECT_EQ(requests.front().method, "PUT");
    EXPECT_EQ(writes().size(), 1u);
    // The workspace reads come between the write and the two access reads, which come last.
    const std::size_t last = requests.size();
    // A set, because the principals and the assignments may reach the service in either order.
    std::set<std::string> reloaded { requests[last - 1].path, requests[last - 2].path };
    EXPECT_EQ(reloaded, (std::set<std::string> { "/cases/case-7/access-principals", "/cases/case-7/access-assignments" }));
    bool sawCaseList = false;
    // Walks what lies between the write and the last two reads. With 5 requests that is indices 1
    // and 2. No access path may appear there, or the lists would have been read before the refresh
    // ended.
    for (std::size_t i = 1; i + 2 < last; ++i) {
        EXPECT_EQ(requests[i].path.find("/access-"), std::string::npos) << requests[i].path;
        sawCaseList = sawCaseList || requests[i].path == "/cases";
    }
    EXPECT_TRUE(sawCaseList);
    EXPECT_EQ(sheet->store()->caseVersion(), 8);
    EXPECT_EQ(sheet->findChild<MessageLine *>(QStringLiteral("caseAccessError"))->text(), recoveredText);
    // The page behind follows the refreshed workspace; the sheet stays open.
    EXPECT_EQ(page->detailView()->firmCase().caseVersion, 8);
    EXPECT_EQ(page->detailView()->accessSheet(), sheet);
    EXPECT_TRUE(sheet->isVisible());
    // The cards after the reload start again from the reloaded assignments.
    EXPECT_EQ(cardIDs(sheet), (QStringList { "a1", "a2", "a3" }));
    // The typed digest of b is gone and the reloaded record's digest of a stands in the field.
    // This differs from an accepted write, which leaves typed text alone.
    EXPECT_EQ(field(card(sheet, "a1"), "assignmentDigest")->text().toStdString(), digestOf('a'));

    service.answer("PUT", "/cases/case-7/access-assignments/a1",
                   ScriptedAnswer::json(200, assignmentJSON("a1", caseID, "p1", 3).dump()));
    // Saves the reloaded card once more to see that version 8 is really sent, and that success
    // hides the conflict's message.
    button(card(sheet, "a1"), "saveAssignmentButton")->click();
    waitForWrite(sheet);
    EXPECT_EQ(json::parse(writes().back().body)["expected_case_version"], 8);
    EXPECT_EQ(sheet->findChild<MessageLine *>(QStringLiteral("caseAccessSuccess"))->text(), "案件授权已更新。");
    EXPECT_FALSE(sheet->findChild<MessageLine *>(QStringLiteral("caseAccessError"))->isVisible());
}

// 保存变更 pressed from the keyboard meets a 409: the card holding the keyboard goes as the lists empty, and the
// keyboard waits, unannounced, until the outcome shows. The outcome is heard once; the keyboard is back on the same
// record's button if the record is read again, else on the outcome's line, read by it. No nameless item or the
// sheet's whole content is heard on the way, and the card heard while the write ran lives on while a reader may still
// read it: one gone is heard with no name.
TEST_F(CaseAccessSheetTest, AfterAConflictOnASaveTheKeyboardRestsOnTheRecordElseTheOutcome)
{
    // In the second round the page's case is already at version 8, so no newer case version is
    // needed: the 409 by itself starts the recovery.
    for (const bool recordReadAgain : { true, false }) {
        SCOPED_TRACE(recordReadAgain ? "the record read again" : "the record gone");
        CaseAccessManagementSheet *sheet = openSheet();
        ASSERT_TRUE(sheet);
        sheet->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(sheet, varnel::test::windowWaitMs));
        field(card(sheet, "a1"), "assignmentDigest")->setText(QString::fromStdString(digestOf('b')));
        answerCases(json::array({ caseJSON(caseID, accountID, 8, "华远科技买卖合同纠纷") }));
        ScriptedAnswer conflict = ScriptedAnswer::json(409, json { { "detail", "案件版本已变化" } }.dump());
        // This gate holds the write and a second one the reload, which splits the sequence into
        // stages: saving, lists emptied, lists read again. Each can then be checked without
        // depending on timing.
        conflict.gate = std::make_shared<AnswerGate>();
        service.answer("PUT", "/cases/case-7/access-assignments/a1", conflict);
        // Read again, the record is as another user left it, or gone.
        json reread = json::array({ assignmentJSON("a3", caseID, "p2", 1) });
        // Puts a1 back in front of a3 at a newer version. Without it the list holds a3 alone and
        // the pressed button has no counterpart to return to.
        if (recordReadAgain)
            reread.insert(reread.begin(), assignmentJSON("a1", caseID, "p1", 3));
        const std::shared_ptr<AnswerGate> rereadGate = holdAssignments(reread);
        QPushButton *save = button(card(sheet, "a1"), "saveAssignmentButton");
        save->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        // Created once the focus on the button has settled, so what it records begins with the key
        // press.
        HeardPlaces heard;
        QTest::keyClick(save, Qt::Key_Space);
        // The card holds the keyboard while the write runs, unheard: what is heard next is the outcome.
        CaseAccessAssignmentCard *running = card(sheet, "a1");
        ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == running; }));
        EXPECT_TRUE(HeardPlaces::places().empty()) << HeardPlaces::spokenPlaces();
        // A QPointer becomes null when its object is destroyed. It tells a card that was merely
        // taken out of cards() from one already deleted.
        const QPointer<QObject> heardCard(running);
        conflict.gate->open();
        // The lists empty before the reload is answered, as that answer is still held. This is the
        // moment when the old card has left the list and must nevertheless exist.
        ASSERT_TRUE(waitUntil([&] { return sheet->content()->cards().empty(); }));
        EXPECT_FALSE(heardCard.isNull()) << "the card a reader is reading is gone";
        rereadGate->open();
        waitForWrite(sheet);
        auto *error = sheet->findChild<MessageLine *>(QStringLiteral("caseAccessError"));
        ASSERT_EQ(error->text(), recoveredText);
        QWidget *rest = error;
        if (recordReadAgain) {
            rest = button(card(sheet, "a1"), "saveAssignmentButton");
            ASSERT_TRUE(rest);
        }
        // Where the keyboard rests depends on the round: the new card's button if a1 came back,
        // otherwise the error line itself.
        EXPECT_TRUE(waitUntil([&] { return HeardPlaces::endsOnWithNoPassingStop(rest); })) << HeardPlaces::spokenPlaces();
        EXPECT_EQ(QApplication::focusWidget(), rest);
        // Announced, or heard as the keyboard takes its line.
        EXPECT_EQ(HeardPlaces::alerts().size() + (rest == error ? 1 : 0), 1) << HeardPlaces::alerts().join(u'|').toStdString();
        if (rest == error) {
            EXPECT_EQ(HeardPlaces::places().back().name, recoveredText);
        }
        QTest::keyClick(sheet, Qt::Key_Escape);
        ASSERT_TRUE(waitUntil([&] { return !page->detailView()->showsAccessManagement(); }));
        // Closing the sheet schedules its deletion. Plain event processing may leave such
        // deletions pending, so they are delivered explicitly and no old sheet remains when the
        // next round opens one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Replaces the gated list, so that the next round's first load finds a1 at version 2 again
        // and finishes at once.
        service.answer("GET", "/cases/case-7/access-assignments",
                       ScriptedAnswer::json(200, json::array({ assignmentJSON("a1", caseID, "p1", 2),
                                                               assignmentJSON("a3", caseID, "p2", 1) })
                                                     .dump()));
    }
}

// A card's write done from the keyboard: its outcome is heard first, then where the keyboard rests, once, as it is
// now: back on 保存变更, which says the card's new version, or on the revoked card, read by what it shows.
TEST_F(CaseAccessSheetTest, AfterACardsWriteTheOutcomeIsHeardThenWhereTheKeyboardRestsAsItIsNow)
{
    // Inside this test the array's name hides the fixture's writes().
    const struct
    {
        const char *what;
        const char *button;
        const char *method;
        std::string path;
        bool revoked;
        const char *outcome;
    } writes[] = {
        { "saved", "saveAssignmentButton", "PUT", "/cases/case-7/access-assignments/a1", false, "案件授权已更新。" },
        { "revoked", "revokeAssignmentButton", "POST", "/cases/case-7/access-assignments/a1/revoke", true,
          "案件授权已撤销。" },
    };
    for (const auto &write : writes) {
        SCOPED_TRACE(write.what);
        CaseAccessManagementSheet *sheet = openActiveSheet();
        ASSERT_TRUE(sheet);
        ScriptedAnswer answer = ScriptedAnswer::json(200, assignmentJSON("a1", caseID, "p1", 3, write.revoked).dump());
        // Lets the focus move to the card and back in a separate step from the key press, as with
        // a real service.
        answer.delay = std::chrono::milliseconds(200);
        service.answer(write.method, write.path, answer);
        QPushButton *pressed = button(card(sheet, "a1"), write.button);
        ASSERT_TRUE(pressed && pressed->isEnabled());
        Listening listening;
        pressed->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(waitUntil([&] { return Listening::focusKeptName() == pressed->text(); })) << Listening::transcript();
        listening.forget();
        QTest::keyClick(pressed, Qt::Key_Space);
        waitForWrite(sheet);
        // After a revocation the button no longer exists, so the card itself is where the keyboard
        // stays.
        QWidget *rest = write.revoked ? static_cast<QWidget *>(card(sheet, "a1")) : pressed;
        ASSERT_TRUE(rest);
        // Two entries are expected, the alert and then the focus. The passes that follow let a
        // third one arrive, which the comparison of the full transcript would then reveal.
        EXPECT_TRUE(waitUntil([&] { return Listening::said().size() >= 2; })) << Listening::transcript();
        for (int pass = 0; pass < 8; ++pass)
            QCoreApplication::processEvents();
        EXPECT_EQ(QApplication::focusWidget(), rest) << tabwalk::describe(QApplication::focusWidget());
        QAccessibleInterface *heard = QAccessible::queryAccessibleInterface(rest);
        EXPECT_EQ(Listening::transcript(), std::string("alert: ") + write.outcome + " | focus: "
                                               + heard->text(QAccessible::Name).toStdString());
        // Read as the card is now: its new version, revoked or not.
        const QString reading = heard->text(QAccessible::Name) + heard->text(QAccessible::Description);
        EXPECT_TRUE(reading.contains(QStringLiteral("v3"))) << reading.toStdString();
        EXPECT_EQ(reading.contains(QStringLiteral("已撤销")), write.revoked) << reading.toStdString();
        sheet->reject();
        ASSERT_TRUE(waitUntil([&] { return !page->detailView()->showsAccessManagement(); }));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Return in a card's digest field saves; the save meets a 409 and the lists are read again. Meanwhile the keyboard
// waits unheard, hopping onto no card, form or loading line; then it is back in the same record's digest field, after
// the outcome, heard once.
TEST_F(CaseAccessSheetTest, WhileTheListsAreReadAgainAfterAWriteTheKeyboardStaysInItsField)
{
    CaseAccessManagementSheet *sheet = openSheet();
    ASSERT_TRUE(sheet);
    sheet->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet, varnel::test::windowWaitMs));
    answerCases(json::array({ caseJSON(caseID, accountID, 8, "华远科技买卖合同纠纷") }));
    service.answer("PUT", "/cases/case-7/access-assignments/a3",
                   ScriptedAnswer::json(409, json { { "detail", "案件版本已变化" } }.dump()));
    // Set after the sheet's first load, so only the reload waits at this gate. a3 comes back at
    // version 2, the newer record that the refused save had missed.
    const std::shared_ptr<AnswerGate> reread =
        holdAssignments(json::array({ assignmentJSON("a1", caseID, "p1", 2), assignmentJSON("a3", caseID, "p2", 2) }));
    QLineEdit *digest = field(card(sheet, "a3"), "assignmentDigest");
    digest->setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();
    HeardPlaces heard;
    QTest::keyClick(digest, Qt::Key_Return);
    // Saving has now reached the point where the lists are being read and the old cards are gone.
    // The passes below would let a stop on some passing widget be heard.
    ASSERT_TRUE(waitUntil([&] { return sheet->store()->isLoading(); }));
    for (int pass = 0; pass < 5; ++pass)
        QCoreApplication::processEvents();
    EXPECT_TRUE(HeardPlaces::places().empty()) << "while the lists are read: " << HeardPlaces::spokenPlaces();
    reread->open();
    waitForWrite(sheet);
    ASSERT_EQ(sheet->findChild<MessageLine *>(QStringLiteral("caseAccessError"))->text(), recoveredText);
    // The reload built a new card, so the field is looked up again; digest must not be used after
    // this.
    QLineEdit *again = field(card(sheet, "a3"), "assignmentDigest");
    ASSERT_TRUE(again);
    EXPECT_TRUE(waitUntil([&] { return HeardPlaces::endsOnWithNoPassingStop(again); })) << HeardPlaces::spokenPlaces();
    EXPECT_EQ(QApplication::focusWidget(), again) << tabwalk::describe(QApplication::focusWidget());
    EXPECT_EQ(HeardPlaces::alerts(), QStringList { QString::fromUtf8(recoveredText) });
    // One place heard in total: the field the keyboard came back to.
    EXPECT_EQ(HeardPlaces::places().size(), 1u) << HeardPlaces::spokenPlaces();
}

// 保存变更 clicked on a card whose grant another sign-in changed first: the 409 empties the lists and reads them
// again. The same record's button is back where it was pressed, in view, with the outcome shown once, and the cards
// below stay: on the first card with cards below it, and on the last card at the view's bottom.
TEST_F(CaseAccessSheetTest, AfterAConflictThePressedSaveIsBackWhereItWasPressed)
{
    // below names a card whose position must not change. The last card has none under it, and its
    // row also selects the scroll position at the view's bottom.
    const struct
    {
        const char *label;
        const char *record;
        const char *below;
    } cases[] = { { "a card with cards below", "a1", "a3" }, { "the last card at the view's bottom", "a3", nullptr } };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.label);
        const std::string path = std::string("/cases/case-7/access-assignments/") + each.record;
        service.answer("PUT", path, ScriptedAnswer::json(409, json { { "detail", "授权已被他人修改" } }.dump()));
        CaseAccessManagementSheet *sheet = openActiveSheet();
        ASSERT_TRUE(sheet);
        answerCases(json::array({ caseJSON(caseID, accountID, 8, "华远科技买卖合同纠纷") }));
        // Answered from now on, after the sheet has loaded. In the first round it therefore opens
        // on a1 at version 2 and a3 at version 1, and finds 3 and 2 when it reads the list again.
        service.answer("GET", "/cases/case-7/access-assignments",
                       ScriptedAnswer::json(200, json::array({ assignmentJSON("a1", caseID, "p1", 3),
                                                               assignmentJSON("a2", caseID, "acct-gone", 3, true),
                                                               assignmentJSON("a3", caseID, "p2", 2) })
                                                     .dump()));
        QPushButton *save = button(card(sheet, each.record), "saveAssignmentButton");
        QScrollArea *area = scrollAreaOf(save);
        ASSERT_TRUE(area);
        ASSERT_TRUE(waitForAnimations());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // The button in the middle of the view, else at its bottom.
        const int bottom = save->mapTo(area->widget(), QPoint(0, save->height())).y();
        // With the button's lower edge at 900 in the content and a viewport 500 high, the first
        // value is 650, which shows that edge at 250, the middle. The second is 408, which shows
        // it at 492, 8 pixels above the view's bottom.
        area->verticalScrollBar()->setValue(each.below ? bottom - area->viewport()->height() / 2
                                                       : bottom + 8 - area->viewport()->height());
        ASSERT_TRUE(waitForAnimations());
        QCoreApplication::processEvents();
        ASSERT_TRUE(insideTheView(save));
        // Kept in the sheet's coordinates, so that the new button can be compared with it after
        // the old card is gone and the scroll position has changed.
        const QPoint pressedAt = save->mapTo(sheet, QPoint());
        const QPointer<QWidget> below = each.below ? card(sheet, each.below) : nullptr;
        const QPoint belowAt = below ? below->mapTo(sheet, QPoint()) : QPoint();

        QTest::mouseClick(save, Qt::LeftButton);
        waitForWrite(sheet);
        ASSERT_TRUE(waitForAnimations());
        for (int pass = 0; pass < 8; ++pass)
            QCoreApplication::processEvents();
        grabScreen(sheet, QStringLiteral("case-access-conflict-%1").arg(QString::fromLatin1(each.record)));
        ASSERT_EQ(sheet->findChild<MessageLine *>(QStringLiteral("caseAccessError"))->text(), recoveredText);
        // A new button on a new card for the same record; comparing its place with the old one's
        // shows whether the user still has it under the pointer.
        QPushButton *again = button(card(sheet, each.record), "saveAssignmentButton");
        ASSERT_TRUE(again);
        EXPECT_EQ(again->mapTo(sheet, QPoint()), pressedAt) << "the pressed button moved";
        EXPECT_TRUE(insideTheView(again)) << "the pressed button left the view";
        if (below) {
            EXPECT_EQ(below->mapTo(sheet, QPoint()), belowAt) << "the card below moved";
        }
        EXPECT_EQ(copiesInView(sheet, QString::fromUtf8(recoveredText)), 1);
        sheet->reject();
        ASSERT_TRUE(waitUntil([&] { return !page->detailView()->accessSheet(); }));
    }
}

// Two active cards, 赵财务's above 王助理's. 赵财务's 保存变更 is clicked and meets a 409 while the user has gone on to
// type in 王助理's 撤销理由: the outcome stands beside the button that was pressed, in 赵财务's card, not in the card
// holding the keyboard, which goes back to 王助理's field.
TEST_F(CaseAccessSheetTest, AConflictsOutcomeStandsByThePressedCardNotTheOneTypedIn)
{
    service.answer("GET", "/cases/case-7/access-principals",
                   ScriptedAnswer::json(200, json { { "items", json::array({ principalJSON("p1", "王助理", "诉讼部"),
                                                                             principalJSON("p5", "赵财务", "财务部") }) } }
                                                 .dump()));
    // The order of the list puts b5 above b1, so the card that is pressed is above the one typed
    // in.
    const json listed = json::array({ assignmentJSON("b5", caseID, "p5", 1), assignmentJSON("b1", caseID, "p1", 1) });
    service.answer("GET", "/cases/case-7/access-assignments", ScriptedAnswer::json(200, listed.dump()));
    CaseAccessManagementSheet *sheet = openActiveSheet();
    ASSERT_TRUE(sheet);
    ScriptedAnswer conflict = ScriptedAnswer::json(409, json { { "detail", "授权已被他人修改" } }.dump());
    // Holds the conflict back until the user has moved on to the other card, which is the
    // situation under test.
    conflict.gate = std::make_shared<AnswerGate>();
    service.answer("PUT", "/cases/case-7/access-assignments/b5", conflict);
    answerCases(json::array({ caseJSON(caseID, accountID, 8, "华远科技买卖合同纠纷") }));
    // The first load has already used the earlier list. The reload finds b5 at version 2, changed
    // by someone else, and b1 as it was.
    service.answer("GET", "/cases/case-7/access-assignments",
                   ScriptedAnswer::json(200, json::array({ assignmentJSON("b5", caseID, "p5", 2),
                                                           assignmentJSON("b1", caseID, "p1", 1) })
                                                 .dump()));
    // Both buttons' rows in view, the sheet's own line above the cards out of it.
    QPushButton *save = button(card(sheet, "b5"), "saveAssignmentButton");
    QScrollArea *area = scrollAreaOf(save);
    ASSERT_TRUE(area);
    ASSERT_TRUE(waitForAnimations());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // Puts the button's upper edge 80 pixels below the viewport's top. That is low enough to leave
    // room for its row and high enough to keep the line above the cards out of sight, so the
    // outcome has to appear in a card.
    area->verticalScrollBar()->setValue(save->mapTo(area->widget(), QPoint()).y() - 80);
    ASSERT_TRUE(waitForAnimations());
    QCoreApplication::processEvents();
    QLineEdit *reason = field(card(sheet, "b1"), "revokeReasonField");
    ASSERT_TRUE(insideTheView(save) && insideTheView(reason));
    const QPoint pressedAt = save->mapTo(sheet, QPoint());

    QTest::mouseClick(save, Qt::LeftButton);
    ASSERT_TRUE(sheet->store()->isSaving());
    // Moves the keyboard out of the pressed card while its save is running. From here on the
    // pressed card and the focused card are different ones.
    QTest::mouseClick(reason, Qt::LeftButton);
    QTest::keyClicks(reason, QStringLiteral(" x"));
    conflict.gate->open();
    waitForWrite(sheet);
    ASSERT_TRUE(waitForAnimations());
    for (int pass = 0; pass < 8; ++pass)
        QCoreApplication::processEvents();
    grabScreen(sheet, QStringLiteral("case-access-conflict-pressed-card"));
    const QString outcome = QString::fromUtf8(recoveredText);
    ASSERT_EQ(sheet->findChild<MessageLine *>(QStringLiteral("caseAccessError"))->text(), outcome);
    QWidget *pressedCard = card(sheet, "b5");
    QWidget *typedCard = card(sheet, "b1");
    ASSERT_TRUE(pressedCard && typedCard);
    EXPECT_EQ(button(pressedCard, "saveAssignmentButton")->mapTo(sheet, QPoint()), pressedAt) << "the pressed button moved";
    // Looks for a visible label with the outcome's text inside the given card and within the view.
    // A label that exists but is hidden or scrolled away does not count.
    const auto shownIn = [&](const QWidget *where) {
        const auto labels = where->findChildren<QLabel *>();
        return std::any_of(labels.begin(), labels.end(), [&](const QLabel *label) {
            return label->isVisible() && label->text() == outcome && insideTheView(label);
        });
    };
    EXPECT_TRUE(shownIn(pressedCard)) << "no outcome beside the pressed button";
    EXPECT_FALSE(shownIn(typedCard)) << "the outcome stands in the card typed in";
    EXPECT_EQ(copiesInView(sheet, outcome), 1);
    // Looked up again because the conflict replaced the cards: the keyboard has to be in the new
    // card's field for the same record.
    EXPECT_EQ(QApplication::focusWidget(), field(card(sheet, "b1"), "revokeReasonField"))
        << tabwalk::describe(QApplication::focusWidget());
}

// The workspace refresh after the 409 fails with a 401, so there is no newer case to read the
// lists for. The sheet must then clear what it shows, since it can no longer be relied on, and
// stop there without reading the lists.
TEST_F(CaseAccessSheetTest, AConflictWhoseWorkspaceRefreshIsRefusedEmptiesTheListsAndReadsNothingMore)
{
    CaseAccessManagementSheet *sheet = openSheet();
    ASSERT_TRUE(sheet);
    service.answer("GET", "/cases", ScriptedAnswer::json(401, json { { "detail", "登录已过期" } }.dump()));
    // The body is empty: the status alone has to be enough to recognise a conflict.
    service.answer("POST", "/cases/case-7/access-assignments/a3/revoke", ScriptedAnswer::json(409, ""));
    service.resetRecords();
    button(card(sheet, "a3"), "revokeAssignmentButton")->click();
    waitForWrite(sheet);

    EXPECT_EQ(writes().size(), 1u);
    // The one request to the access paths is the revocation itself. A reload would add the
    // principals and the assignments.
    EXPECT_EQ(caseAccessRequests(service).size(), 1u);
    EXPECT_EQ(service.requests("GET", "/cases").size(), 1u);
    EXPECT_EQ(sheet->findChild<MessageLine *>(QStringLiteral("caseAccessError"))->text(), unrecoveredText);
    EXPECT_TRUE(sheet->content()->cards().empty());
    EXPECT_TRUE(sheet->findChild<QLabel *>(QStringLiteral("noAssignmentsNote"))->isVisible());
    // With no applied refresh, the version stays the one the sheet was opened with.
    EXPECT_EQ(sheet->store()->caseVersion(), 3);
    // Gives a read posted for later the chance to run before the count is taken again.
    QCoreApplication::processEvents();
    EXPECT_EQ(caseAccessRequests(service).size(), 1u);
}

// Closes the sheet at two awkward moments, during its first load and during a conflict's workspace
// refresh. Answers still under way must find nothing to update, while the workspace, which belongs
// to the page, finishes its refresh regardless.
TEST_F(CaseAccessSheetTest, ClosingTheSheetDropsWhatArrivesLaterAndTheNextOpeningStartsAgain)
{
    ScriptedAnswer slow = ScriptedAnswer::json(200, json { { "items", json::array() } }.dump());
    slow.delay = std::chrono::milliseconds(300);
    service.answer("GET", "/cases/case-7/access-principals", slow);
    CaseAccessManagementSheet *loading = pressAccessButton();
    ASSERT_TRUE(loading);
    QCoreApplication::processEvents();
    ASSERT_TRUE(loading->store() && loading->store()->isLoading());
    const QPointer<QDialog> closed(loading);
    button(loading, "closeSheetButton")->click();
    EXPECT_FALSE(page->detailView()->showsAccessManagement());
    // Runs the scheduled deletion now, so that the sheet and its store are really gone before the
    // delayed answer arrives.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(closed.isNull());
    ASSERT_TRUE(waitForBackgroundWork()); // its late answer finds no store

    // Closed in the middle of a conflict's workspace refresh: its answer finds no store.
    service.answer("GET", "/cases/case-7/access-principals",
                   ScriptedAnswer::json(200, json { { "items", json::array({ principalJSON("p1", "王助理", "诉讼部") }) } }.dump()));
    CaseAccessManagementSheet *sheet = openSheet();
    // A new sheet (the closed one is gone, so its address may come back).
    ASSERT_TRUE(sheet);
    EXPECT_FALSE(sheet->store()->errorMessage().has_value());
    ScriptedAnswer slowCases = ScriptedAnswer::json(200, json { { "items", json::array({ caseJSON(caseID, accountID, 9, "案件") }) } }.dump());
    slowCases.delay = std::chrono::milliseconds(300);
    service.answer("GET", "/cases", slowCases);
    service.answer("PUT", "/cases/case-7/access-assignments/a1", ScriptedAnswer::json(409, ""));
    button(card(sheet, "a1"), "saveAssignmentButton")->click();
    // Waits until the 409 has led to the refresh, whose answer takes another 300 ms. Escape then
    // closes the sheet in the middle of it.
    ASSERT_TRUE(waitUntil([&] { return workspace->isRefreshing(); }));
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_FALSE(page->detailView()->showsAccessManagement());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(waitUntil([&] { return !workspace->isRefreshing(); }));
    // The page took version 9 over although the sheet that asked for the refresh no longer exists.
    EXPECT_EQ(page->detailView()->firmCase().caseVersion, 9);
    ASSERT_TRUE(waitForBackgroundWork());
    // One read of the assignments for each of the two openings. A third would mean that the closed
    // sheet had gone on to its reload.
    EXPECT_EQ(service.requests("GET", "/cases/case-7/access-assignments").size(), 2u);
}

// Calls caseVersionAfterRefresh() directly on a store made from a snapshot. A version is given
// only if the refresh was applied, the case is in the workspace and it has a version; in other
// rows the result must be empty even where the store still holds version 5.
TEST_F(CaseAccessSheetTest, TheVersionIsLearnedOnlyFromAnAppliedRefreshListingTheCase)
{
    FirmWorkspaceSnapshot snapshot;
    // The second case has no version, so that "listed but without a version" can be told from "not
    // listed".
    snapshot.cases = { FirmCase::fromJSON(caseJSON("x", accountID, 5, "甲")),
                       FirmCase::fromJSON(caseJSON("bare", accountID, std::nullopt, "乙")) };
    const WorkspaceStore loaded(snapshot);
    using Outcome = WorkspaceStore::RefreshOutcome;
    struct Row
    {
        Outcome outcome;
        const char *caseID;
        std::optional<std::int64_t> version;
    };
    for (const Row &row : { Row { Outcome::applied, "x", 5 }, Row { Outcome::failed, "x", std::nullopt },
                            Row { Outcome::superseded, "x", std::nullopt }, Row { Outcome::cancelled, "x", std::nullopt },
                            Row { Outcome::applied, "missing", std::nullopt }, Row { Outcome::applied, "bare", std::nullopt } }) {
        EXPECT_EQ(caseVersionAfterRefresh(loaded, row.caseID, row.outcome), row.version)
            << row.caseID << " outcome " << static_cast<int>(row.outcome);
    }
}

// Uses identifiers full of characters that have a meaning in URLs, and names that look like
// markup. The former must reach the service as a single path segment each, the latter must appear
// on screen character by character.
TEST_F(CaseAccessSheetTest, HostileIdentifiersAndNamesAreEncodedAndShownAsPlainText)
{
    // Encoded, each / becomes %2F, ? becomes %3F, # becomes %23 and % becomes %25, while the dots
    // stay. Left as they are, the slashes would split the path and ? and # would end it.
    const std::string hostileID = "../a/b?c#d%";
    // Replaces the case from SetUp(). The page does not exist yet, so it is built with this one.
    // U+202E in the name switches the text direction to right-to-left and has to be kept in the
    // label as it is.
    ASSERT_EQ(loadCases(json::array({ caseJSON(hostileID, accountID, 1, "<img src=x onerror=alert(1)>\u202e案件") })),
              WorkspaceStore::RefreshOutcome::applied);
    const std::string base = "/cases/..%2Fa%2Fb%3Fc%23d%25";
    service.answer("GET", base + "/access-principals",
                   ScriptedAnswer::json(200, json { { "items", json::array({ principalJSON("p&1", "<b>王</b>&&助理", "诉讼&部") }) } }.dump()));
    json item = assignmentJSON("a/1", hostileID, "p&1", 1);
    service.answer("GET", base + "/access-assignments", ScriptedAnswer::json(200, json::array({ item }).dump()));
    service.resetRecords();

    CaseAccessManagementSheet *sheet = openSheet();
    ASSERT_TRUE(sheet);
    // Both lists were asked for once. Their scripted answers exist under the encoded path only, so
    // the card looked up below also shows that the path was right.
    EXPECT_EQ(caseAccessRequests(service).size(), 2u);
    EXPECT_EQ(sheet->findChild<QLabel *>(QStringLiteral("sheetCaseName"))->text(), "<img src=x onerror=alert(1)>\u202e案件");
    EXPECT_EQ(sheet->findChild<QComboBox *>(QStringLiteral("principalPicker"))->itemText(1), "\u2068<b>王</b>&&助理\u2069 · \u2068诉讼&部\u2069");
    const QLabel *name = card(sheet, "a/1")->findChild<QLabel *>(QStringLiteral("assignmentName"));
    EXPECT_EQ(name->text(), "<b>王</b>&&助理");
    // A QLabel left at its default format guesses and may render text such as <b> as rich text.
    // Requiring plain text on every label covers those whose content comes from the service.
    for (const QLabel *label : sheet->findChildren<QLabel *>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();

    // The assignment's identifier is encoded as well: the slash in a/1 must not add a path
    // segment.
    service.answer("PUT", base + "/access-assignments/a%2F1",
                   ScriptedAnswer::json(200, assignmentJSON("a/1", hostileID, "p&1", 2).dump()));
    button(card(sheet, "a/1"), "saveAssignmentButton")->click();
    waitForWrite(sheet);
    EXPECT_EQ(writes().back().path, base + "/access-assignments/a%2F1");
}

// Runs the same sheet in a signed-in window against the sandbox instead of scripted answers:
// grant, change and revoke in a row on one new assignment. It then calls the service directly with
// an outdated version and with another account's case, which the sheet's own buttons would not do.
TEST_F(SignedInWindow, TheSandboxGrantsChangesAndRevokesAccessOnTheDemoCase)
{
    signIn();
    root->workspace()->setSelectedSection(FirmSection::cases);
    QCoreApplication::processEvents();
    auto *view = root->findChild<CasesView *>();
    ASSERT_TRUE(view && view->detailView());
    view->detailView()->findChild<QPushButton *>(QStringLiteral("caseAccessButton"))->click();
    CaseAccessManagementSheet *sheet = view->detailView()->accessSheet();
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(waitUntil([&] { return sheet->store() && !sheet->store()->isLoading(); }));
    QCoreApplication::processEvents();
    ASSERT_FALSE(sheet->store()->errorMessage().has_value()) << *sheet->store()->errorMessage();
    // Later steps depend on these counts: the picker needs a third member to choose, and the new
    // grant must make the third card.
    ASSERT_EQ(sheet->store()->principals().size(), 4u);
    ASSERT_EQ(sheet->content()->cards().size(), 2u);
    grabScreen(sheet, QStringLiteral("case-access-sheet-sandbox"));

    // Grant the third member; the sandbox answers with a record the strict contract accepts.
    auto *picker = sheet->findChild<QComboBox *>(QStringLiteral("principalPicker"));
    chooseIndex(picker, 3);
    // 64 times the digit 7 meets the digest rule, being hexadecimal without upper-case letters;
    // the create button would stay disabled otherwise.
    sheet->findChild<QLineEdit *>(QStringLiteral("createDigestField"))->setText(QString(64, QLatin1Char('7')));
    sheet->findChild<QPushButton *>(QStringLiteral("createAssignmentButton"))->click();
    ASSERT_TRUE(waitUntil([&] { return !sheet->store()->isSaving(); }));
    QCoreApplication::processEvents();
    ASSERT_EQ(sheet->store()->successMessage(), std::optional<std::string>("案件授权已创建。"));
    ASSERT_EQ(sheet->content()->cards().size(), 3u);

    // Change and then revoke the new grant.
    CaseAccessAssignmentCard *granted = sheet->content()->cards().back();
    granted->findChild<QPushButton *>(QStringLiteral("saveAssignmentButton"))->click();
    ASSERT_TRUE(waitUntil([&] { return !sheet->store()->isSaving(); }));
    EXPECT_EQ(sheet->store()->successMessage(), std::optional<std::string>("案件授权已更新。"));
    // The accepted change raised the new grant's version to 2, and the same card object shows it.
    EXPECT_EQ(granted->assignment().version, 2);
    // Copied before the revocation, so it keeps version 2 while the record in the sandbox moves
    // on. The refused write below uses exactly this outdated version.
    const CaseAccessAssignment before = granted->assignment();
    granted->findChild<QPushButton *>(QStringLiteral("revokeAssignmentButton"))->click();
    ASSERT_TRUE(waitUntil([&] { return !sheet->store()->isSaving(); }));
    EXPECT_EQ(sheet->store()->successMessage(), std::optional<std::string>("案件授权已撤销。"));
    EXPECT_EQ(granted->assignment().status, CaseAccessAssignmentStatus::revoked);

    // A write carrying a version the sandbox has moved past is refused as a conflict.
    FirmCaseAccessService access(root->currentAPIClient());
    const std::string token = root->session()->token()->accessToken;
    // The call is expected to throw; getting past it is reported as a failure. Catching the error
    // by hand allows its status to be checked, which EXPECT_THROW would not.
    try {
        access.updateCaseAccessAssignment("case-2024-001", before.id,
                                          CaseAccessAssignmentUpdateCommand(CaseAccessPermission::reader,
                                                                            std::string(64, '7'), std::nullopt, 3,
                                                                            before.version),
                                          token);
        ADD_FAILURE() << "a stale write was accepted";
    } catch (const FirmAPIError &error) {
        EXPECT_TRUE(error.isHTTPStatus(409));
    }
    // Another account's case is not the demo account's to manage.
    EXPECT_THROW(access.loadCaseAccessPrincipals("case-2024-002", token), FirmAPIError);
}


// The sheet's scroll bar dragged, as the wheel scrolls it, leaves the keyboard in the digest field typed in: what is
// typed next lands there.
TEST_F(CaseAccessSheetTest, DraggingTheScrollBarLeavesTheKeyboardInItsField)
{
    CaseAccessManagementSheet *sheet = openActiveSheet();
    ASSERT_TRUE(sheet);
    QLineEdit *digest = field(sheet, "createDigestField");
    digest->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&] { return digest->hasFocus(); }));
    // Short enough that the sheet scrolls.
    sheet->resize(720, 360);
    // The content widget may hold other scroll areas deeper down, so only its direct children are
    // searched for the one that scrolls the sheet.
    QScrollBar *bar = sheet->findChild<QWidget *>(QStringLiteral("caseAccessContent"))
                          ->findChild<QScrollArea *>(QString(), Qt::FindDirectChildrenOnly)
                          ->verticalScrollBar();
    // The bar gets its range when the layout reacts to the smaller size. Before that there is no
    // handle position to take hold of.
    ASSERT_TRUE(waitUntil([&] { return bar->isVisible() && bar->maximum() > 0; }));

    const QPoint grip = handleMiddle(bar);
    QTest::mousePress(bar, Qt::LeftButton, {}, grip);
    // Moves in four steps of 20 pixels, up to 80 below the grip, which is also where the button is
    // released. The handle thus stays where the last motion left it.
    for (int step = 1; step <= 4; ++step)
        QTest::mouseMove(bar, grip + QPoint(0, step * 20));
    QTest::mouseRelease(bar, Qt::LeftButton, {}, grip + QPoint(0, 80));
    QCoreApplication::processEvents();
    // Guards the test itself: if the press had missed the handle, the focus would have stayed put
    // for the wrong reason.
    ASSERT_GT(bar->value(), 0) << "the drag scrolled the sheet";
    EXPECT_EQ(QApplication::focusWidget(), digest) << tabwalk::describe(QApplication::focusWidget());

    // Types into whichever widget has the focus, as a keyboard does. Sending the keys to digest
    // directly would succeed even if the focus had gone elsewhere.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("ab12"));
    EXPECT_EQ(digest->text(), QStringLiteral("ab12")) << "what is typed lands in the field";
}
