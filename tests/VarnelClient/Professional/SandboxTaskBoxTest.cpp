#include "Behaviour/OneTimeCodeSheet.h"
#include "Professional/BaseF14DueDiligenceView.h"
#include "Professional/ProfessionalActionSheet.h"
#include "Session/FirmAPIAuthService.h"

#include "SandboxData.h"
#include "TaskBoxTestSupport.h"
#include "VarnelClient/Behaviour/Listening.h"
#include "VarnelClient/Behaviour/PlaceChecks.h"

#include <QAccessible>
#include <QApplication>
#include <QPushButton>

#include <algorithm>

using namespace varnel;
using namespace varnel::test;

namespace {

// The demonstration firm end to end: every action kind, the step-up with the printed code, the F14 review.
class SandboxTaskBoxTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        sandbox::install(service, credentials);
        auth = std::make_shared<FirmAPIAuthService>(client);
        session = std::make_unique<SessionStore>(auth, auth, nullptr);
        session->signIn(credentials.username, credentials.password, std::nullopt);
        ASSERT_TRUE(waitUntil([&] { return session->requiresProfessionalMFA(); }));
        session->completeProfessionalMFA(credentials.code);
        ASSERT_TRUE(waitUntil([&] { return session->professionalSession().has_value(); }));
        window = std::make_unique<QWidget>();
        view = new ProfessionalAssignmentsView(session.get(), &workspace, client);
        placeInScrollPage(window.get(), view);
        window->show();
        // Every row built: a row not built yet is null.
        ASSERT_TRUE(waitUntil([&] {
            const auto rows = view->rows();
            return !view->isLoading() && rows.size() == 7 && std::find(rows.begin(), rows.end(), nullptr) == rows.end();
        }));
    }

    void TearDown() override { window.reset(); }

    QDialog *open(std::size_t row)
    {
        view->rows().at(row)->actionButton()->click();
        return view->sheet();
    }

    // The conflict check's form filled, and submitted.
    static void submitConflictCheck(ProfessionalActionSheet *sheet)
    {
        child<QLineEdit>(sheet, "conflictReferenceField")->setText(QStringLiteral("CR-2026-001"));
        child<QLineEdit>(sheet, "sourceIDField")->setText(QStringLiteral("PRC-LPL"));
        child<QLineEdit>(sheet, "ruleVersionField")->setText(QStringLiteral("2017"));
        child<QLineEdit>(sheet, "evidenceSHA256Field")->setText(QString(64, QLatin1Char('a')));
        QTest::mouseClick(sheet->submitButton(), Qt::LeftButton);
    }

    FakeFirmService service;
    sandbox::Credentials credentials;
    FirmAPIClient client { APIConfiguration { service.baseURL() } };
    std::shared_ptr<FirmAPIAuthService> auth;
    std::unique_ptr<SessionStore> session;
    WorkspaceStore workspace { FirmWorkspaceSnapshot::empty() };
    std::unique_ptr<QWidget> window;
    ProfessionalAssignmentsView *view = nullptr;
};

TEST_F(SandboxTaskBoxTest, AConflictCheckMovesTheAssignmentOn)
{
    EXPECT_EQ(view->rows()[5]->actionButton()->text(), QStringLiteral("不可操作"));
    auto *sheet = qobject_cast<ProfessionalActionSheet *>(open(0));
    ASSERT_NE(sheet, nullptr);
    submitConflictCheck(sheet);
    const QPointer<ProfessionalActionSheet> guard(sheet);
    enterCode(sheet->totpBroker(), sheet->codeSheet(), QString::fromStdString(credentials.code));
    ASSERT_TRUE(waitUntil([&] { return !guard && !view->isLoading() && view->successMessage(); }));
    EXPECT_EQ(view->rows()[0]->actionButton()->text(), QStringLiteral("记录专业意见"));
    EXPECT_EQ(view->rows()[0]->assignment().version, 2);
}

// The box's success line shows under its header, in view above the first row: the outcome is not repeated there.
TEST_F(SandboxTaskBoxTest, AnActionsSuccessShowsOnceOnScreen)
{
    QTest::mouseClick(view->rows()[0]->actionButton(), Qt::LeftButton);
    auto *sheet = qobject_cast<ProfessionalActionSheet *>(view->sheet());
    ASSERT_NE(sheet, nullptr);
    QTest::keyClicks(child<QLineEdit>(sheet, "conflictReferenceField"), QStringLiteral("CR-2026-001"));
    QTest::keyClicks(child<QLineEdit>(sheet, "sourceIDField"), QStringLiteral("PRC-LPL"));
    QTest::keyClicks(child<QLineEdit>(sheet, "ruleVersionField"), QStringLiteral("2017"));
    QTest::keyClicks(child<QLineEdit>(sheet, "evidenceSHA256Field"), QString(64, QLatin1Char('a')));
    QTest::mouseClick(sheet->submitButton(), Qt::LeftButton);
    const QPointer<ProfessionalActionSheet> guard(sheet);
    enterCode(sheet->totpBroker(), sheet->codeSheet(), QString::fromStdString(credentials.code));
    ASSERT_TRUE(waitUntil([&] { return !guard && !view->isLoading() && view->successMessage() && backgroundCallsSettled(); }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();
    grabScreen(window.get(), QStringLiteral("task-box-success-once"));
    EXPECT_EQ(copiesInView(window.get(), QStringLiteral("服务端已接受受控动作；任务箱正在刷新。")), 1);
}

TEST_F(SandboxTaskBoxTest, AnF14OpinionIsEchoedAndTheCellMovesOn)
{
    auto *review = qobject_cast<BaseF14DueDiligenceView *>(open(6));
    ASSERT_NE(review, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !review->isLoading() && review->rows().size() == 4; }));
    child<QLineEdit>(review, "f14OpinionDigest")->setText(QString(64, QLatin1Char('a')));
    child<QLineEdit>(review, "f14EvidenceDigest")->setText(QString(64, QLatin1Char('b')));
    QTest::mouseClick(review->submitButton(), Qt::LeftButton);
    enterCode(review->totpBroker(), review->codeSheet(), QString::fromStdString(credentials.code));
    ASSERT_TRUE(waitUntil([&] { return !review->isSubmitting() && !review->isLoading(); }));
    EXPECT_EQ(review->message(), std::optional<QString>(QStringLiteral("单元格专业候选意见已提交；系统未声明尽调完成或法律放行。")));
    EXPECT_EQ(review->selectedCell()->version, 2);
    EXPECT_EQ(view->successMessage(), std::optional<QString>(QStringLiteral("F14 单元格专业候选意见已提交；任务箱正在刷新。")));
}

// Written from the keyboard: the pressed submit stays off once its fields are cleared, and the keyboard rests on the
// review's outcome, which a screen reader names, not on the place where it waited for the busy submit, nor on a cell
// the user did not choose.
TEST_F(SandboxTaskBoxTest, AfterAnF14OpinionPressedFromTheKeyboardTheKeyboardRestsOnItsOutcome)
{
    auto *review = qobject_cast<BaseF14DueDiligenceView *>(open(6));
    ASSERT_NE(review, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !review->isLoading() && review->rows().size() == 4; }));
    child<QLineEdit>(review, "f14OpinionDigest")->setText(QString(64, QLatin1Char('a')));
    child<QLineEdit>(review, "f14EvidenceDigest")->setText(QString(64, QLatin1Char('b')));
    review->submitButton()->setFocus(Qt::TabFocusReason);
    // Every place the keyboard is put meanwhile, but the busy button's stand-in, which is never told.
    QStringList unnamed;
    const QMetaObject::Connection watch = QObject::connect(qApp, &QApplication::focusChanged, [&](QWidget *, QWidget *now) {
        QAccessibleInterface *accessible = now ? QAccessible::queryAccessibleInterface(now) : nullptr;
        if (accessible && review->isAncestorOf(now) && now->objectName() != QStringLiteral("busyFocusAnchor")
            && accessible->text(QAccessible::Name).isEmpty())
            unnamed << QString::fromLatin1(now->metaObject()->className());
    });
    QTest::keyClick(review->submitButton(), Qt::Key_Space);
    enterCode(review->totpBroker(), review->codeSheet(), QString::fromStdString(credentials.code));
    ASSERT_TRUE(waitUntil([&] { return !review->isSubmitting() && !review->isLoading() && backgroundCallsSettled(); }));
    QCoreApplication::processEvents();
    QObject::disconnect(watch);
    EXPECT_TRUE(unnamed.isEmpty()) << "the keyboard waited on nameless " << unnamed.join(QLatin1Char(' ')).toStdString();
    QWidget *focus = review->window()->focusWidget();
    ASSERT_EQ(focus, child<QWidget>(review, "f14Message"))
        << "the keyboard is on " << (focus ? focus->metaObject()->className() : "nothing") << " "
        << (focus ? focus->objectName().toStdString() : std::string());
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(focus);
    ASSERT_TRUE(accessible);
    EXPECT_EQ(accessible->text(QAccessible::Name), *review->message());
}

// A conflict check accepted: the sheet closes and the keyboard is back on its row's button while the list is read
// again. A reader hears the outcome first, then the button once, as its row shows it once read again: its next
// action and version, never the row as it was.
TEST_F(SandboxTaskBoxTest, AConflictChecksOutcomeIsHeardThenItsRowAsItIsNow)
{
    QPushButton *button = view->rows()[0]->actionButton();
    ASSERT_EQ(button->text(), QStringLiteral("登记冲突检查"));
    QApplication::setActiveWindow(window.get());
    button->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&] { return button->hasFocus(); }));
    Listening listening;
    QTest::keyClick(button, Qt::Key_Space);
    auto *sheet = qobject_cast<ProfessionalActionSheet *>(view->sheet());
    ASSERT_NE(sheet, nullptr);
    submitConflictCheck(sheet);
    const QPointer<ProfessionalActionSheet> guard(sheet);
    ASSERT_TRUE(waitUntil([&] { return sheet->totpBroker()->isPresented(); }));
    // The write waits for the code meanwhile.
    ASSERT_TRUE(waitForBackgroundWork(1));
    // The window system makes the task box's window active again as the sheet closes, before the list is read.
    QObject::connect(sheet, &QDialog::finished, window.get(), [this] { QApplication::setActiveWindow(window.get()); });
    listening.forget();
    enterCode(sheet->totpBroker(), sheet->codeSheet(), QString::fromStdString(credentials.code));
    ASSERT_TRUE(waitUntil([&] { return !view->isLoading() && view->successMessage() && backgroundCallsSettled(); }));
    ASSERT_TRUE(waitUntil([&] { return Listening::said().size() >= 2; })) << Listening::transcript();
    for (int pass = 0; pass < 8; ++pass)
        QCoreApplication::processEvents();
    EXPECT_EQ(view->window()->focusWidget(), view->rows()[0]->actionButton());
    EXPECT_EQ(Listening::transcript(), "alert: 服务端已接受受控动作；任务箱正在刷新。 | focus: 记录专业意见");
}

} // namespace
