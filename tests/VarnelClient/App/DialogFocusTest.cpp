#include "App/FirmShellView.h"
#include "App/FirmSidebarView.h"
#include "JurisdictionPack/F21StepUpTOTPSheet.h"
#include "JurisdictionPack/JurisdictionPackActionSheet.h"
#include "JurisdictionPack/JurisdictionPackPanelModel.h"
#include "JurisdictionPack/JurisdictionPackProfessionalView.h"
#include "LawKnowledge/ControlledLawKnowledgeView.h"
#include "LegalIDE/LegalIDEView.h"
#include "Professional/ProfessionalAssignmentsView.h"
#include "Workspace/FirmSection.h"

#include "AppTestSupport.h"
#include "VarnelClient/Behaviour/TabWalk.h"
#include "support/TestSignals.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include <functional>
#include <tuple>

using namespace varnel;
using namespace varnel::test;

namespace {

class DialogFocus;

// A control that opens a dialog (or, for 打开 IDE, another page), pressed from the keyboard, and how the user ends
// what it opened.
struct Opener
{
    const char *name;
    FirmSection section;
    // Brings the page to where the control is offered, as a user would, and returns it.
    std::function<QWidget *(DialogFocus &)> prepare;
    // Ends what the press opened, as the user does, and waits until it is over.
    std::function<void(DialogFocus &)> close;
    // Where the keyboard belongs afterwards, when not on the control itself (it left with its row, or with its page).
    std::function<QWidget *(DialogFocus &)> place = {};
};

void PrintTo(const Opener &opener, std::ostream *os)
{
    *os << opener.name;
}

// Whether a dialog is shown.
bool dialogShown()
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (qobject_cast<QDialog *>(window) && window->isVisible())
            return true;
    }
    return false;
}

// When the window system activates the window beneath again: as soon as its dialog has gone, while what the dialog
// started still runs, or only once all of that is over.
enum class Activated { atOnce, late };

void PrintTo(Activated when, std::ostream *os)
{
    *os << (when == Activated::atOnce ? "activated at once" : "activated late");
}

// The demonstration firm in a window of the smallest size, signed in.
class DialogFocus : public SignedInWindow, public ::testing::WithParamInterface<std::tuple<Opener, Activated>>
{
public:
    using SignedInWindow::credentials;

    FirmShellView *shell() const { return root->shellView(); }
    QWidget *page() const { return root->shellView()->content(); }

    template <typename T>
    T *panel() const
    {
        T *found = nullptr;
        EXPECT_TRUE(waitUntil([&] { return (found = page()->findChild<T *>()) != nullptr; })) << "the page holds it";
        return found;
    }

    // Space on `control`, reached from the keyboard.
    static void press(QWidget *control)
    {
        ASSERT_TRUE(control);
        control->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == control; })) << tabwalk::describe(control);
        QTest::keyClick(control, Qt::Key_Space);
    }

    // The next dialog in front, once it has the keyboard.
    static QDialog *awaitDialog(const QDialog *over = nullptr)
    {
        QDialog *dialog = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            dialog = qobject_cast<QDialog *>(QApplication::activeWindow());
            return dialog && dialog != over;
        })) << "a dialog opens";
        return dialog;
    }

    // No dialog is left, and what they started has been answered.
    void awaitClosed()
    {
        ASSERT_TRUE(waitUntil([] { return !dialogShown(); }));
        if (std::get<Activated>(GetParam()) == Activated::atOnce)
            activateWindow();
        ASSERT_TRUE(waitUntil(backgroundCallsSettled));
    }

    void activateWindow()
    {
        root->windowHandle()->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(root.get(), varnel::test::windowWaitMs));
    }
};

// The control is pressed from the keyboard and what it opened is ended as the user ends it; once the window beneath is
// active again, the keyboard is on that control (or where it went: the control left with its row or its page), never
// on the sidebar.
TEST_P(DialogFocus, AClosedDialogGivesTheKeyboardBackToItsOpener)
{
    const Opener &opener = std::get<Opener>(GetParam());
    signIn();
    root->resize(980, 680);
    root->workspace()->setSelectedSection(opener.section);
    ASSERT_TRUE(waitUntil(backgroundCallsSettled, std::chrono::seconds(90)));
    QApplication::setActiveWindow(root.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(root.get(), varnel::test::windowWaitMs));

    const QPointer<QWidget> control = opener.prepare(*this);
    ASSERT_NO_FATAL_FAILURE(press(control));
    opener.close(*this);
    ASSERT_FALSE(HasFailure());
    if (std::get<Activated>(GetParam()) == Activated::late)
        activateWindow();

    const QPointer<QWidget> expected = opener.place ? opener.place(*this) : control.data();
    ASSERT_TRUE(expected);
    waitUntil([&] { return QApplication::focusWidget() == expected; }, std::chrono::seconds(5));
    QWidget *focus = QApplication::focusWidget();
    EXPECT_EQ(focus, expected) << "the keyboard is on " << tabwalk::describe(focus) << ", not "
                               << tabwalk::describe(expected);
    QWidget *sidebar = shell()->findChild<FirmSidebarView *>();
    EXPECT_FALSE(focus && (focus == sidebar || sidebar->isAncestorOf(focus))) << tabwalk::describe(focus);
    grabScreen(root.get(), QStringLiteral("dialog-focus-%1").arg(QString::fromLatin1(opener.name)));
}

QWidget *lawSearch(DialogFocus &w)
{
    auto *page = qobject_cast<ControlledLawKnowledgeView *>(w.page());
    if (!page)
        return nullptr;
    page->queryField()->setPlainText(QStringLiteral("格式条款提示义务"));
    return page->searchButton();
}

ControlledLawNoticeSheet *noticeSheet()
{
    QDialog *dialog = DialogFocus::awaitDialog();
    auto *sheet = qobject_cast<ControlledLawNoticeSheet *>(dialog);
    EXPECT_TRUE(sheet);
    return sheet;
}

JurisdictionPackProfessionalView *f21Panel(DialogFocus &w)
{
    auto *f21 = w.panel<JurisdictionPackProfessionalView>();
    EXPECT_TRUE(f21 && waitUntil([&] { return f21->rowCount() == 4 && !f21->rows().empty(); }));
    return f21;
}

// The first assignment's action.
QWidget *f21Action(DialogFocus &w)
{
    auto *f21 = f21Panel(w);
    return f21 ? f21->rows().at(0)->actionButton() : nullptr;
}

// The first assignment's action sheet, its conflict check typed and sent; the code prompt is next.
F21StepUpTOTPSheet *sendF21ConflictCheck()
{
    auto *sheet = qobject_cast<JurisdictionPackActionSheet *>(DialogFocus::awaitDialog());
    if (!sheet)
        return nullptr;
    for (const auto &[field, text] : std::initializer_list<std::pair<const char *, QString>> {
             { "conflictReferenceField", QStringLiteral("CC-2026-001") },
             { "sourceIDField", QStringLiteral("CN-PIPL") },
             { "ruleVersionField", QStringLiteral("2021") },
             { "sourceURLField", QStringLiteral("https://law.example.cn/pipl") },
             { "evidenceSHA256Field", QString(64, QLatin1Char('a')) } })
        sheet->findChild<QLineEdit *>(QString::fromLatin1(field))->setText(text);
    DialogFocus::press(sheet->submitButton());
    auto *prompt = qobject_cast<F21StepUpTOTPSheet *>(DialogFocus::awaitDialog(sheet));
    EXPECT_TRUE(prompt);
    return prompt;
}

// Presses the button of that name in the dialog in front, and waits until no dialog is left.
std::function<void(DialogFocus &)> closedWith(const char *button)
{
    return [button](DialogFocus &w) {
        if (QDialog *dialog = DialogFocus::awaitDialog()) {
            DialogFocus::press(dialog->findChild<QPushButton *>(QString::fromLatin1(button)));
            w.awaitClosed();
        }
    };
}

const Opener openers[] = {
    { "lawSearchCancelled", FirmSection::knowledgeGraph, lawSearch,
      [](DialogFocus &w) {
          if (ControlledLawNoticeSheet *sheet = noticeSheet()) {
              QTest::keyClick(sheet->focusWidget() ? sheet->focusWidget() : sheet, Qt::Key_Escape);
              w.awaitClosed();
          }
      } },
    { "lawSearchConfirmed", FirmSection::knowledgeGraph, lawSearch,
      [](DialogFocus &w) {
          if (ControlledLawNoticeSheet *sheet = noticeSheet()) {
              DialogFocus::press(sheet->processorBox());
              DialogFocus::press(sheet->minimizationBox());
              DialogFocus::press(sheet->confirmButton());
              w.awaitClosed();
              auto *page = qobject_cast<ControlledLawKnowledgeView *>(w.page());
              ASSERT_TRUE(waitUntil([&] { return !page->isWorking(); }));
              EXPECT_TRUE(page->result());
          }
      } },
    { "f21SheetClosed", FirmSection::globalLegal, f21Action, closedWith("closeActionSheetButton") },
    { "f21CodeAnswered", FirmSection::globalLegal, f21Action,
      [](DialogFocus &w) {
          if (F21StepUpTOTPSheet *prompt = sendF21ConflictCheck()) {
              QTest::keyClicks(prompt->field(), QString::fromStdString(w.credentials.code));
              QTest::keyClick(prompt->field(), Qt::Key_Return);
              w.awaitClosed();
              auto *f21 = w.panel<JurisdictionPackProfessionalView>();
              EXPECT_TRUE(waitUntil([&] { return !f21->model()->isLoading(); }));
          }
      } },
    // A write that fails (no code given) empties the list: the keyboard rests in the panel.
    { "f21CodeCancelled", FirmSection::globalLegal, f21Action,
      [](DialogFocus &w) {
          if (F21StepUpTOTPSheet *prompt = sendF21ConflictCheck()) {
              DialogFocus::press(prompt->cancelButton());
              w.awaitClosed();
              auto *f21 = w.panel<JurisdictionPackProfessionalView>();
              EXPECT_TRUE(waitUntil([&] { return !f21->model()->isLoading(); }));
          }
      },
      [](DialogFocus &w) -> QWidget * {
          auto *f21 = w.panel<JurisdictionPackProfessionalView>();
          EXPECT_TRUE(f21->rows().empty());
          // The emptied list's place: the pages it is one of.
          return f21->findChild<QWidget *>(QStringLiteral("jurisdictionPackList"))->parentWidget();
      } },
    { "taskBoxSheetClosed", FirmSection::globalLegal,
      [](DialogFocus &w) -> QWidget * {
          auto *taskBox = w.panel<ProfessionalAssignmentsView>();
          EXPECT_TRUE(taskBox && waitUntil([&] { return !taskBox->rows().empty(); }));
          return taskBox ? taskBox->rows().at(0)->actionButton() : nullptr;
      },
      closedWith("closeActionSheetButton") },
    { "caseAccessSheetClosed", FirmSection::cases,
      [](DialogFocus &w) -> QWidget * {
          QWidget *access = nullptr;
          EXPECT_TRUE(waitUntil([&] {
              return (access = w.page()->findChild<QPushButton *>(QStringLiteral("caseAccessButton"))) != nullptr;
          }));
          return access;
      },
      closedWith("closeSheetButton") },
    { "updateNoticeClosed", FirmSection::dashboard,
      [](DialogFocus &w) -> QWidget * { return w.shell()->findChild<QPushButton *>(QStringLiteral("updateButton")); },
      closedWith("closeButton") },
    // 打开 IDE opens the IDE page in place of the page it is on: the keyboard goes on to that page's 确认并提交.
    { "openIDE", FirmSection::cases,
      [](DialogFocus &w) -> QWidget * {
          QPushButton *open = nullptr;
          EXPECT_TRUE(waitUntil([&] {
              for (QPushButton *button : w.page()->findChildren<QPushButton *>(QStringLiteral("legalIDEOpenButton")))
                  if (button->isVisible() && button->isEnabled())
                      return (open = button) != nullptr;
              return false;
          }));
          return open;
      },
      [](DialogFocus &w) {
          EXPECT_TRUE(waitUntil([&] { return qobject_cast<LegalIDEView *>(w.page()) && backgroundCallsSettled(); }));
      },
      [](DialogFocus &w) -> QWidget * {
          return w.page()->findChild<QPushButton *>(QStringLiteral("legalIDEConfirmButton"));
      } },
};

INSTANTIATE_TEST_SUITE_P(Openers, DialogFocus,
                         ::testing::Combine(::testing::ValuesIn(openers),
                                            ::testing::Values(Activated::atOnce, Activated::late)),
                         [](const ::testing::TestParamInfo<std::tuple<Opener, Activated>> &param) {
                             return std::string(std::get<Opener>(param.param).name)
                                 + (std::get<Activated>(param.param) == Activated::atOnce ? "AtOnce" : "Late");
                         });

} // namespace
