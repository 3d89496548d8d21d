#include "App/FirmShellView.h"
#include "App/FirmSidebarView.h"
#include "EntityDiligence/EntityDiligenceWorkbenchView.h"
#include "EntityDiligence/FirmEntityDiligenceValues.h"
#include "Behaviour/KeyboardFocus.h"
#include "JurisdictionPack/JurisdictionPackPanelModel.h"
#include "JurisdictionPack/JurisdictionPackProfessionalView.h"
#include "LawKnowledge/ControlledLawKnowledgeView.h"
#include "LegalIDE/LegalIDEView.h"
#include "Professional/BaseF14DueDiligenceView.h"
#include "Professional/ProfessionalAssignmentsView.h"
#include "ServiceQuotes/ServiceQuoteSection.h"
#include "ServiceQuotes/ServiceQuoteStore.h"
#include "Theme/AccessibleUnit.h"
#include "Workspace/FirmSection.h"

#include "AppTestSupport.h"
#include "Readability.h"
#include "VarnelClient/Behaviour/TabWalk.h"
#include "support/TestSignals.h"

#include <QAccessible>
#include <QHash>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWindow>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

using namespace varnel;
using namespace varnel::test;

namespace {

// The ring that shows `widget` has the keyboard, when it shows.
QWidget *shownRing(const QWidget *widget)
{
    for (QWidget *ring : widget->findChildren<QWidget *>(QStringLiteral("focusRing"), Qt::FindDirectChildrenOnly))
        if (ring->isVisible())
            return ring;
    return nullptr;
}

// Where the keyboard is: the window's focus, which a test can read whether or not its window is the active one.
QWidget *keyboardIn(const QWidget *window)
{
    return window->focusWidget();
}

// The label that `ring` strikes through: one it crosses without holding it whole.
const QLabel *struckThrough(const QWidget *ring)
{
    const QWidget *window = ring->window();
    const QRect drawn(ring->mapTo(window, QPoint(0, 0)), ring->size());
    for (const QLabel *label : ring->parentWidget()->findChildren<QLabel *>()) {
        if (!label->isVisible() || label->text().isEmpty())
            continue;
        const QRect text(label->mapTo(window, QPoint(0, 0)), label->size());
        if (drawn.intersects(text) && !drawn.contains(text))
            return label;
    }
    return nullptr;
}

class KeyboardLanding : public SignedInWindow
{
public:
    QWidget *page() const { return root->shellView()->content(); }

protected:
    FirmSidebarView *sidebar() const { return root->shellView()->findChild<FirmSidebarView *>(); }

    void openSection(FirmSection section)
    {
        root->workspace()->setSelectedSection(section);
        ASSERT_TRUE(waitUntil(backgroundCallsSettled, std::chrono::seconds(90)));
        activate(root.get());
    }

    static void activate(QWidget *window)
    {
        window->windowHandle()->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window, varnel::test::windowWaitMs));
    }

    // Space on `control`, the keyboard brought there by Tab.
    static void press(QWidget *control)
    {
        ASSERT_TRUE(control);
        control->window()->setAttribute(Qt::WA_KeyboardFocusChange);
        control->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(waitUntil([&] { return keyboardIn(control->window()) == control; })) << tabwalk::describe(control);
        QTest::keyClick(control, Qt::Key_Space);
    }

    static QDialog *awaitDialog()
    {
        QDialog *dialog = nullptr;
        EXPECT_TRUE(waitUntil([&] { return (dialog = qobject_cast<QDialog *>(QApplication::activeWindow())) != nullptr; }))
            << "a dialog opens";
        return dialog;
    }

    // The keyboard rests in the page, where its ring shows whole in view and strikes through no text.
    void expectRestingInView(const char *what)
    {
        QWidget *focus = nullptr;
        QWidget *ring = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            focus = keyboardIn(root.get());
            ring = focus ? shownRing(focus) : nullptr;
            return ring && tabwalk::inView(ring) && backgroundCallsSettled();
        })) << what << ": the keyboard is on " << tabwalk::describe(focus)
            << (ring ? ", its ring out of view" : ", no ring shows");
        ASSERT_TRUE(focus && ring) << what;
        EXPECT_TRUE(page()->isAncestorOf(focus) || focus == page()) << what << ": " << tabwalk::describe(focus);
        const QLabel *label = struckThrough(ring);
        EXPECT_FALSE(label) << what << ": the ring strikes through " << (label ? label->text().toStdString() : "");
    }
};

// Signed in, the keyboard is on the shell: the sidebar's selected row, its ring showing.
TEST_F(KeyboardLanding, AfterSignInTheKeyboardIsOnTheSidebarsSelectedRow)
{
    signIn();
    QWidget *row = sidebar()->button(root->workspace()->selectedSection());
    ASSERT_TRUE(row);
    EXPECT_TRUE(waitUntil([&] { return keyboardIn(root.get()) == row; }))
        << "the keyboard is on " << tabwalk::describe(keyboardIn(root.get()));
    EXPECT_TRUE(waitUntil([&] { return shownRing(row) != nullptr; })) << "the row shows its ring";
    EXPECT_TRUE(tabwalk::inView(row));
}

// A step area of a quote that hides once its write is done hands the keyboard on within the page, where its ring
// shows: never down the window's chain to the sidebar.
TEST_F(KeyboardLanding, AQuoteStepDoneKeepsTheKeyboardInThePage)
{
    struct Step
    {
        const char *quote;
        std::vector<std::pair<const char *, QString>> typed;
        const char *button;
    };
    const Step steps[] = {
        { "sq-2024-001-draft", {}, "quoteSubmitButton" },
        { "sq-2024-001-review",
          { { "quoteReviewNote", QStringLiteral("范围与收费政策已复核") },
            { "quoteConflictHash", QString(64, QLatin1Char('b')) },
            { "quoteFeePolicyHash", QString(64, QLatin1Char('c')) } },
          "quoteReviewButton" },
    };
    signIn();
    root->resize(980, 680);
    openSection(FirmSection::cases);
    for (const Step &step : steps) {
        SCOPED_TRACE(step.button);
        ServiceQuoteSection *panel = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            panel = page()->findChild<ServiceQuoteSection *>();
            return panel && !panel->store()->quotes().empty() && backgroundCallsSettled();
        }));
        panel->store()->select(step.quote);
        ASSERT_TRUE(waitUntil(backgroundCallsSettled));
        QCoreApplication::processEvents();
        if (auto *reviewer = panel->findChild<QAbstractButton *>(QStringLiteral("quoteSeparatedReviewer"));
            reviewer && reviewer->isVisible())
            reviewer->setChecked(true);
        for (const auto &[name, text] : step.typed)
            panel->findChild<QLineEdit *>(QString::fromLatin1(name))->setText(text);
        auto *button = panel->findChild<QAbstractButton *>(QString::fromLatin1(step.button));
        ASSERT_TRUE(button && button->isVisible() && button->isEnabled());
        const QPointer<QWidget> area = button->parentWidget();
        ASSERT_NO_FATAL_FAILURE(press(button));
        ASSERT_TRUE(waitUntil([&] { return backgroundCallsSettled() && area && !area->isVisible(); }))
            << "the step is done";
        QWidget *focus = keyboardIn(root.get());
        EXPECT_TRUE(focus && panel->isAncestorOf(focus)) << "the keyboard is on " << tabwalk::describe(focus);
        expectRestingInView(step.button);
        // The line that now holds the keyboard keeps its words clear of the ring drawn inside its edges.
        EXPECT_EQ(ringPixelsOverGlyphs(keyboardIn(root.get())), 0)
            << step.button << ": the ring of " << tabwalk::describe(keyboardIn(root.get())) << " is drawn over its glyphs";
        grabScreen(root.get(), QStringLiteral("keyboard-landing-%1").arg(QString::fromLatin1(step.button)));
    }
}

// The rings shown in `window` other than the one of the widget with its focus.
int strayRings(const QWidget *window)
{
    int stray = 0;
    for (const QWidget *ring : window->findChildren<QWidget *>(QStringLiteral("focusRing")))
        stray += ring->isVisible() && ring->parentWidget() != window->focusWidget();
    return stray;
}

// The first field of `sheet` in reading order, a picker included: the topmost, the leftmost of a line.
QWidget *firstFieldRead(const QDialog *sheet)
{
    QWidget *first = nullptr;
    QPoint firstAt;
    for (QWidget *widget : sheet->findChildren<QWidget *>()) {
        const auto *line = qobject_cast<const QLineEdit *>(widget);
        const auto *plain = qobject_cast<const QPlainTextEdit *>(widget);
        const bool field = (line && !line->isReadOnly()) || (plain && !plain->isReadOnly()) || qobject_cast<QComboBox *>(widget);
        if (!field || widget->window() != sheet || !widget->isVisible() || !widget->isEnabled()
            || !(widget->focusPolicy() & Qt::TabFocus))
            continue;
        const QPoint at = widget->mapTo(sheet, QPoint(0, 0));
        if (!first || at.y() < firstAt.y() || (at.y() == firstAt.y() && at.x() < firstAt.x())) {
            first = widget;
            firstAt = at;
        }
    }
    return first;
}

// A sheet opened from the keyboard starts at its first field in reading order, a picker included (once the sheet has
// read what it offers), and the one ring that shows is that of what has the keyboard, never one around the whole
// sheet.
TEST_F(KeyboardLanding, ASheetOpenedByKeysShowsOneRingOnItsFirstField)
{
    struct Opening
    {
        const char *name;
        FirmSection section;
        // The control that opens it, brought into view; none where the opener opened it itself (a menu's entry).
        std::function<QWidget *(KeyboardLanding &)> opener;
        // The field the keyboard lands on; none for a sheet of choices only.
        const char *field;
    };
    const Opening openings[] = {
        { "case access", FirmSection::cases,
          [](KeyboardLanding &w) -> QWidget * {
              QWidget *access = nullptr;
              EXPECT_TRUE(waitUntil([&] { return (access = w.page()->findChild<QPushButton *>(QStringLiteral("caseAccessButton"))); }));
              return access;
          },
          "principalPicker" },
        { "law search consent", FirmSection::knowledgeGraph,
          [](KeyboardLanding &w) -> QWidget * {
              auto *page = qobject_cast<ControlledLawKnowledgeView *>(w.page());
              if (!page)
                  return nullptr;
              page->queryField()->setPlainText(QStringLiteral("格式条款提示义务"));
              return page->searchButton();
          },
          nullptr },
        { "F14 review", FirmSection::globalLegal,
          [](KeyboardLanding &w) -> QWidget * {
              ProfessionalAssignmentsView *box = nullptr;
              EXPECT_TRUE(waitUntil([&] { return (box = w.page()->findChild<ProfessionalAssignmentsView *>()); }));
              if (!box)
                  return nullptr;
              QScrollArea *scroll = nullptr;
              for (QWidget *around = box->parentWidget(); around && !scroll; around = around->parentWidget())
                  scroll = qobject_cast<QScrollArea *>(around);
              // The seventh assignment, built as the page comes to it.
              EXPECT_TRUE(waitUntil([&] {
                  if (scroll)
                      scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->value() + 60);
                  return box->rows().size() >= 7 && box->rows().at(6);
              }));
              return box->rows().size() >= 7 && box->rows().at(6) ? box->rows().at(6)->actionButton() : nullptr;
          },
          "f14OutcomePicker" },
        { "entity authorization", FirmSection::entityDiligence,
          [](KeyboardLanding &w) -> QWidget * {
              EntityDiligenceWorkbenchView *page = nullptr;
              EXPECT_TRUE(waitUntil([&] { return (page = qobject_cast<EntityDiligenceWorkbenchView *>(w.page())); }));
              if (page)
                  page->menuAction(FirmEntityDiligenceSheet::Kind::createAuthorization)->trigger();
              return nullptr;
          },
          "lawfulPurpose" },
    };
    signIn();
    root->resize(980, 680);
    for (const Opening &o : openings) {
        SCOPED_TRACE(o.name);
        openSection(o.section);
        if (QWidget *opener = o.opener(*this)) {
            ASSERT_NO_FATAL_FAILURE(press(opener));
        }
        QDialog *sheet = awaitDialog();
        ASSERT_TRUE(sheet);
        if (auto *review = qobject_cast<BaseF14DueDiligenceView *>(sheet)) {
            ASSERT_TRUE(waitUntil([&] { return !review->isLoading() && !review->rows().empty(); }));
        }
        QWidget *field = o.field ? sheet->findChild<QWidget *>(QString::fromLatin1(o.field)) : nullptr;
        EXPECT_TRUE(waitUntil([&] { return sheet->focusWidget() && (!o.field || sheet->focusWidget() == field); }))
            << "the sheet opens on " << tabwalk::describe(sheet->focusWidget());
        if (o.field) {
            EXPECT_EQ(field, firstFieldRead(sheet)) << "the first field read is " << tabwalk::describe(firstFieldRead(sheet));
        }
        QCoreApplication::processEvents();
        EXPECT_EQ(strayRings(sheet), 0) << "a ring shows around what has no focus";
        // Tab on through the sheet: still one ring, the one of where the keyboard is.
        QTest::keyClick(sheet->focusWidget(), Qt::Key_Tab);
        QCoreApplication::processEvents();
        EXPECT_EQ(strayRings(sheet), 0) << "after Tab, on " << tabwalk::describe(sheet->focusWidget());
        grabScreen(sheet, QStringLiteral("keyboard-landing-sheet-%1").arg(QString::fromLatin1(o.field ? o.field : "choices")));
        sheet->reject();
        ASSERT_TRUE(waitUntil([&] { return !qobject_cast<QDialog *>(QApplication::activeWindow()); }));
        activate(root.get());
    }
}

// A row's write done from the keyboard (its sheet filled, the code typed): once the dialogs are gone and the list is
// read again, the keyboard is on the control of the row showing the same record (its new action), which says what
// it does, and the one ring shown is its own.
TEST_F(KeyboardLanding, AfterARowsWriteTheKeyboardIsOnItsRecordsControl)
{
    struct Write
    {
        const char *name;
        // The rows' action buttons with the record each shows, once the list has settled.
        std::function<std::vector<std::pair<std::string, QPushButton *>>(KeyboardLanding &)> rows;
    };
    const Write writes[] = {
        { "task box conflict check",
          [](KeyboardLanding &w) {
              std::vector<std::pair<std::string, QPushButton *>> found;
              auto *box = w.page()->findChild<ProfessionalAssignmentsView *>();
              if (box && !box->isLoading())
                  for (ProfessionalAssignmentRow *row : box->rows())
                      found.emplace_back(row->assignment().id, row->actionButton());
              return found;
          } },
        { "F21 conflict check",
          [](KeyboardLanding &w) {
              std::vector<std::pair<std::string, QPushButton *>> found;
              auto *f21 = w.page()->findChild<JurisdictionPackProfessionalView *>();
              if (f21 && !f21->model()->isLoading())
                  for (JurisdictionPackAssignmentRow *row : f21->rows())
                      found.emplace_back(row->assignment().id, row->actionButton());
              return found;
          } },
    };
    signIn();
    root->resize(980, 680);
    for (const Write &write : writes) {
        SCOPED_TRACE(write.name);
        openSection(FirmSection::globalLegal);
        std::vector<std::pair<std::string, QPushButton *>> rows;
        ASSERT_TRUE(waitUntil([&] { return !(rows = write.rows(*this)).empty(); }));
        const std::string record = rows.front().first;
        ASSERT_NO_FATAL_FAILURE(press(rows.front().second));
        QDialog *sheet = awaitDialog();
        ASSERT_TRUE(sheet);
        for (const auto &[field, text] : std::initializer_list<std::pair<const char *, QString>> {
                 { "conflictReferenceField", QStringLiteral("CC-2026-001") },
                 { "sourceIDField", QStringLiteral("CN-PIPL") },
                 { "ruleVersionField", QStringLiteral("2021") },
                 { "sourceURLField", QStringLiteral("https://law.example.cn/pipl") },
                 { "evidenceSHA256Field", QString(64, QLatin1Char('a')) } }) {
            if (auto *line = sheet->findChild<QLineEdit *>(QString::fromLatin1(field)))
                line->setText(text);
        }
        QPushButton *submit = nullptr;
        for (QPushButton *button : sheet->findChildren<QPushButton *>()) {
            if (button->isVisible() && button->isEnabled() && button->objectName().contains(QStringLiteral("ubmit")))
                submit = button;
        }
        ASSERT_NO_FATAL_FAILURE(press(submit));
        QDialog *prompt = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            prompt = qobject_cast<QDialog *>(QApplication::activeWindow());
            return prompt && prompt != sheet && qobject_cast<QLineEdit *>(prompt->focusWidget());
        })) << "the code prompt has the keyboard";
        QTest::keyClicks(prompt->focusWidget(), QString::fromStdString(credentials.code));
        QTest::keyClick(prompt->focusWidget(), Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return !qobject_cast<QDialog *>(QApplication::activeWindow()) && backgroundCallsSettled(); }));
        activate(root.get());

        QPushButton *same = nullptr;
        const auto onSame = [&] {
            same = nullptr;
            for (const auto &[id, button] : write.rows(*this))
                if (id == record)
                    same = button;
            return same && keyboardIn(root.get()) == same;
        };
        EXPECT_TRUE(waitUntil(onSame)) << "the keyboard is on " << tabwalk::describe(keyboardIn(root.get()));
        ASSERT_TRUE(same);
        EXPECT_FALSE(same->text().isEmpty() && same->accessibleName().isEmpty()) << "it says nothing";
        EXPECT_EQ(strayRings(root.get()), 0) << "a ring shows around what has no focus";
        grabScreen(root.get(), QStringLiteral("keyboard-landing-after-%1").arg(QString::fromStdString(record)));
    }
}

// 打开 IDE from the keyboard: the IDE page shows the keyboard on 确认并提交, the control the user came to press, in
// view, with the one ring shown; and the sidebar's row for it is in view.
TEST_F(KeyboardLanding, OpenIDEShowsTheKeyboardAndTheSidebarRow)
{
    signIn();
    root->resize(980, 680);
    openSection(FirmSection::cases);
    QPushButton *open = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (QPushButton *button : page()->findChildren<QPushButton *>(QStringLiteral("legalIDEOpenButton")))
            if (button->isVisible() && button->isEnabled())
                return (open = button) != nullptr;
        return false;
    }));
    ASSERT_NO_FATAL_FAILURE(press(open));
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<LegalIDEView *>(page()) && backgroundCallsSettled(); }));
    QWidget *row = sidebar()->button(root->workspace()->selectedSection());
    ASSERT_TRUE(row);
    EXPECT_TRUE(waitUntil([&] { return tabwalk::inView(row); })) << "the sidebar's selected row is in view";
    QWidget *confirm = page()->findChild<QPushButton *>(QStringLiteral("legalIDEConfirmButton"));
    ASSERT_TRUE(confirm);
    EXPECT_TRUE(waitUntil([&] { return keyboardIn(root.get()) == confirm && tabwalk::inView(confirm); }))
        << "the keyboard is on " << tabwalk::describe(keyboardIn(root.get()));
    EXPECT_EQ(strayRings(root.get()), 0) << "a ring shows around what has no focus";
    EXPECT_EQ(QAccessible::queryAccessibleInterface(confirm)->text(QAccessible::Name), QStringLiteral("确认并提交"));
    grabScreen(root.get(), QStringLiteral("keyboard-landing-open-ide"));
}

// A row leaving while the page shows another part of it: the keyboard rests at the row's place, which the page brings
// into view, and the ring follows that place, between the rows around it, as the page lays out again.
class HostileLanding : public KeyboardLanding
{
protected:
    void SetUp() override
    {
        KeyboardLanding::SetUp();
        sandbox::installHostile(service, credentials);
    }
};

// The update notice opened from the keyboard: its first focus, the long notes' text area, shows its ring at once.
TEST_F(HostileLanding, TheUpdateNoticeOpenedByKeysShowsItsFirstFocus)
{
    signIn();
    root->resize(980, 680);
    openSection(FirmSection::dashboard);
    ASSERT_NO_FATAL_FAILURE(press(root->shellView()->findChild<QPushButton *>(QStringLiteral("updateButton"))));
    QDialog *notice = awaitDialog();
    ASSERT_TRUE(notice);
    QWidget *first = nullptr;
    EXPECT_TRUE(waitUntil([&] { return (first = notice->focusWidget()) && !qobject_cast<QPushButton *>(first); }))
        << "the notice opens on " << tabwalk::describe(first);
    EXPECT_TRUE(waitUntil([&] { return first && shownRing(first); })) << "no ring on " << tabwalk::describe(first);
    grabScreen(notice, QStringLiteral("keyboard-landing-update-notice"));
    notice->reject();
}

TEST_F(HostileLanding, ARestingPlaceComesIntoViewAndItsRingFollowsIt)
{
    signIn();
    root->resize(980, 680);
    openSection(FirmSection::enterpriseClients);
    // A row well into the list, with a row before and after it.
    QWidget *row = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        const QList<QPushButton *> buttons = page()->findChildren<QPushButton *>(QStringLiteral("scheduleSuspensionButton"));
        for (QPushButton *button : buttons) {
            // The row whose part holds the button.
            QWidget *around = button->parentWidget();
            while (around && around->objectName() != QStringLiteral("enterpriseProvisioningRow"))
                around = around->parentWidget();
            if (button->isVisible() && around && around->y() > 400)
                return (row = around) != nullptr;
        }
        return false;
    }));
    QWidget *list = row->parentWidget();
    QWidget *before = nullptr;
    QWidget *after = nullptr;
    for (QObject *object : list->children()) {
        auto *other = qobject_cast<QWidget *>(object);
        if (!other || !other->isVisible() || other == row || other->objectName() != row->objectName())
            continue;
        if (other->y() < row->y() && (!before || other->y() > before->y()))
            before = other;
        if (other->y() > row->y() && (!after || other->y() < after->y()))
            after = other;
    }
    ASSERT_TRUE(before && after);
    QWidget *control = row->findChild<QPushButton *>(QStringLiteral("scheduleSuspensionButton"));
    root->setAttribute(Qt::WA_KeyboardFocusChange);
    control->setFocus(Qt::TabFocusReason);
    // The user scrolls on to the page's end meanwhile, then the row leaves.
    auto *scroll = qobject_cast<QScrollArea *>(list->parentWidget());
    for (QWidget *ancestor = list->parentWidget(); ancestor && !scroll; ancestor = ancestor->parentWidget())
        scroll = qobject_cast<QScrollArea *>(ancestor);
    ASSERT_TRUE(scroll);
    // The end moves on as the list builds ahead (a pass at a time, fewer on a busy machine).
    ASSERT_TRUE(waitUntil([&] {
        scroll->verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
        QCoreApplication::processEvents();
        return !tabwalk::inView(row);
    }));
    row->hide();
    expectRestingInView("a row left out of view");

    // The ring marks the gap between the rows around the one that left, wherever the page lays them out.
    const auto between = [&] {
        QWidget *focus = keyboardIn(root.get());
        QWidget *ring = focus ? shownRing(focus) : nullptr;
        if (!ring)
            return false;
        const int middle = ring->mapTo(list, ring->rect().center()).y();
        return before->geometry().bottom() - 6 <= middle && middle <= after->geometry().top() + 6;
    };
    EXPECT_TRUE(waitUntil(between)) << "the ring marks the row's place";
    grabScreen(root.get(), QStringLiteral("keyboard-landing-rest-in-view"));
    root->resize(1180, 760);
    EXPECT_TRUE(waitUntil([&] { return between() && backgroundCallsSettled(); })) << "the ring follows the place";
    root->resize(980, 680);
    EXPECT_TRUE(waitUntil(between)) << "the ring follows the place";
    expectRestingInView("after the page laid out again");
    grabScreen(root.get(), QStringLiteral("keyboard-landing-rest-relaid"));
}

// What a screen reader heard take the keyboard, by the name it was read by then.
std::vector<std::pair<QPointer<QObject>, QString>> &focusHeard()
{
    static std::vector<std::pair<QPointer<QObject>, QString>> heard;
    return heard;
}

// Each sidebar row heard to take the keyboard, and whether it read as selected then.
std::vector<std::pair<QPointer<QObject>, bool>> &rowsHeard()
{
    static std::vector<std::pair<QPointer<QObject>, bool>> heard;
    return heard;
}

void hearFocus(QAccessibleEvent *event)
{
    if (event->type() != QAccessible::Focus || event->child() >= 0)
        return;
    QAccessibleInterface *accessible = event->accessibleInterface();
    focusHeard().emplace_back(event->object(), accessible ? accessible->text(QAccessible::Name) : QString());
    if (accessible && qobject_cast<SidebarSectionButton *>(event->object()))
        rowsHeard().emplace_back(event->object(), accessible->state().selected);
}

// A screen reader listening while it lives.
struct Listening
{
    Listening()
    {
        focusHeard().clear();
        rowsHeard().clear();
        QAccessible::installUpdateHandler(&hearFocus);
        announceFocusWhereItStays();
    }
    ~Listening()
    {
        QAccessible::installUpdateHandler(nullptr);
        announceFocusWhereItStays();
    }
};

// The demonstration firm, or the hostile one, on the global-legal page: four panels and hundreds of stops.
class PaneKeys : public KeyboardLanding, public ::testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        KeyboardLanding::SetUp();
        if (GetParam())
            sandbox::installHostile(service, credentials);
    }

    // F6, or Shift+F6, where the keyboard is.
    void paneKey(bool forward)
    {
        QWidget *at = keyboardIn(root.get());
        ASSERT_TRUE(at);
        QTest::keyClick(at, Qt::Key_F6, forward ? Qt::NoModifier : Qt::ShiftModifier);
    }

    // The keyboard is on `expected` (or, with none, somewhere in the page), in view, and a screen reader heard it
    // take the keyboard last, by its name.
    QWidget *landsOn(QWidget *expected, const std::string &what)
    {
        QWidget *focus = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            focus = keyboardIn(root.get());
            const bool there = expected ? focus == expected : focus && page()->isAncestorOf(focus);
            return there && !focusHeard().empty() && focusHeard().back().first == focus;
        })) << what << ": the keyboard is on " << tabwalk::describe(focus) << ", heard last on "
            << (focusHeard().empty() || !focusHeard().back().first ? std::string("nothing")
                                                                   : focusHeard().back().first->objectName().toStdString());
        if (!focus)
            return nullptr;
        EXPECT_TRUE(tabwalk::inView(focus)) << what << ": " << tabwalk::describe(focus);
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(focus);
        EXPECT_TRUE(accessible && !accessible->text(QAccessible::Name).trimmed().isEmpty())
            << what << ": " << tabwalk::describe(focus) << " has no name";
        if (!focusHeard().empty() && accessible) {
            EXPECT_EQ(focusHeard().back().second.toStdString(), accessible->text(QAccessible::Name).toStdString()) << what;
        }
        return focus;
    }
};

// F6 goes to the next pane, Shift+F6 to the one before: sidebar, toolbar, page, around. Each lands on its own resting
// control, heard by its name: the chosen section, the toolbar's first button, and in the page the control the
// keyboard was last on there, else its first.
TEST_P(PaneKeys, F6AndShiftF6GoAroundTheSidebarTheToolbarAndThePage)
{
    signIn();
    root->resize(980, 680);
    openSection(FirmSection::globalLegal);
    QWidget *row = sidebar()->button(FirmSection::globalLegal);
    auto *sync = root->shellView()->findChild<QPushButton *>(QStringLiteral("syncButton"));
    auto *signOut = root->shellView()->findChild<QPushButton *>(QStringLiteral("signOutButton"));
    ASSERT_TRUE(row && sync && signOut);
    // The page's first control: where Tab goes from the toolbar's last.
    signOut->setFocus(Qt::TabFocusReason);
    QTest::keyClick(signOut, Qt::Key_Tab);
    QWidget *first = keyboardIn(root.get());
    ASSERT_TRUE(first && page()->isAncestorOf(first)) << tabwalk::describe(first);
    row->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&] { return keyboardIn(root.get()) == row; }));

    const Listening listening;
    ASSERT_NO_FATAL_FAILURE(paneKey(true));
    landsOn(sync, "F6 from the sidebar");
    ASSERT_NO_FATAL_FAILURE(paneKey(true));
    landsOn(first, "F6 from the toolbar");
    // Further into the page: F6 comes back there.
    QTest::keyClick(first, Qt::Key_Tab);
    QTest::keyClick(keyboardIn(root.get()), Qt::Key_Tab);
    QWidget *deeper = keyboardIn(root.get());
    ASSERT_TRUE(deeper && deeper != first && page()->isAncestorOf(deeper)) << tabwalk::describe(deeper);
    ASSERT_NO_FATAL_FAILURE(paneKey(true));
    landsOn(row, "F6 from the page");
    ASSERT_NO_FATAL_FAILURE(paneKey(false));
    landsOn(deeper, "Shift+F6 from the sidebar");
    ASSERT_NO_FATAL_FAILURE(paneKey(false));
    landsOn(sync, "Shift+F6 from the page");
    ASSERT_NO_FATAL_FAILURE(paneKey(false));
    landsOn(row, "Shift+F6 from the toolbar");
    ASSERT_NO_FATAL_FAILURE(paneKey(false));
    landsOn(deeper, "Shift+F6 from the sidebar, again");
}

INSTANTIATE_TEST_SUITE_P(Firms, PaneKeys, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &firm) {
                             return firm.param ? "hostile" : "demonstration";
                         });

// A reader that reads an object's states once, when it first meets it, and after that only the changes the platform's
// bridge passes on, which are not those of being selected: the sidebar rows it hears take the keyboard, each with
// whether it keeps them selected then.
QHash<QAccessible::Id, bool> &selectedKept()
{
    static QHash<QAccessible::Id, bool> kept;
    return kept;
}

std::vector<std::pair<QPointer<QObject>, bool>> &rowsHeardKept()
{
    static std::vector<std::pair<QPointer<QObject>, bool>> heard;
    return heard;
}

void keepStates(QAccessibleInterface *accessible)
{
    const QAccessible::Id id = QAccessible::uniqueId(accessible);
    if (!selectedKept().contains(id))
        selectedKept().insert(id, accessible->state().selected);
}

void hearKeepingStates(QAccessibleEvent *event)
{
    QAccessibleInterface *accessible = event->accessibleInterface();
    if (!accessible)
        return;
    if (event->type() == QAccessible::ObjectDestroyed) {
        selectedKept().remove(QAccessible::uniqueId(accessible));
        return;
    }
    keepStates(accessible);
    if (event->type() == QAccessible::Focus && event->child() < 0 && qobject_cast<SidebarSectionButton *>(event->object()))
        rowsHeardKept().emplace_back(event->object(), selectedKept().value(QAccessible::uniqueId(accessible)));
}

// Such a reader listening while it lives.
struct KeepingStates
{
    KeepingStates()
    {
        selectedKept().clear();
        rowsHeardKept().clear();
        QAccessible::installUpdateHandler(&hearKeepingStates);
        announceFocusWhereItStays();
    }
    ~KeepingStates()
    {
        QAccessible::installUpdateHandler(nullptr);
        announceFocusWhereItStays();
    }
};

// A reader that read the sidebar's rows once (walking the window as it opened) hears each row the arrows choose
// selected as it takes the keyboard, however many rows it read unselected before: a row chosen is read anew.
TEST_F(KeyboardLanding, ARowChosenIsHeardSelectedByAReaderThatKeptItsStatesFromBefore)
{
    signIn();
    root->resize(980, 680);
    FirmSidebarView *bar = sidebar();
    const FirmSection first = root->workspace()->selectedSection();
    ASSERT_TRUE(waitUntil([&] { return keyboardIn(root.get()) == bar->button(first) && backgroundCallsSettled(); }));
    const KeepingStates reader;
    for (const FirmSection section : allFirmSections) {
        if (QAccessibleInterface *row = QAccessible::queryAccessibleInterface(bar->button(section)))
            keepStates(row);
    }
    for (int step = 1; step <= 3; ++step) {
        SCOPED_TRACE(step);
        QWidget *from = keyboardIn(root.get());
        QTest::keyClick(from, Qt::Key_Down);
        QWidget *row = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            row = keyboardIn(root.get());
            return row != from && !rowsHeardKept().empty() && rowsHeardKept().back().first == row;
        })) << tabwalk::describe(row);
        EXPECT_TRUE(rowsHeardKept().back().second) << "heard unselected";
        ASSERT_TRUE(waitUntil(backgroundCallsSettled, std::chrono::seconds(90)));
    }
}

// A screen reader hears the sidebar's chosen row selected as it takes the keyboard, however it was chosen: with the
// arrows, with the pointer (pressed and held a moment before it is let go), by F6 after a section was chosen in the
// page, and by a section chosen elsewhere while the keyboard is in the sidebar, which goes on to the chosen row.
TEST_F(KeyboardLanding, TheSidebarsChosenRowIsHeardSelectedAsItTakesTheKeyboard)
{
    signIn();
    root->resize(980, 680);
    FirmSidebarView *bar = sidebar();
    const FirmSection first = root->workspace()->selectedSection();
    ASSERT_TRUE(waitUntil([&] { return keyboardIn(root.get()) == bar->button(first) && backgroundCallsSettled(); }));
    const auto sectionAfter = [](FirmSection section, std::size_t steps) {
        const auto at = std::find(std::begin(allFirmSections), std::end(allFirmSections), section);
        return allFirmSections[(std::size_t(at - std::begin(allFirmSections)) + steps) % std::size(allFirmSections)];
    };
    const Listening listening;
    // The keyboard on the row of `section`, heard there last, and every row heard was selected as it was heard.
    const auto heardSelected = [&](FirmSection section, const char *how) {
        SidebarSectionButton *row = bar->button(section);
        EXPECT_TRUE(waitUntil([&] {
            return keyboardIn(root.get()) == row && !rowsHeard().empty() && rowsHeard().back().first == row;
        })) << how << ": the keyboard is on " << tabwalk::describe(keyboardIn(root.get()));
        EXPECT_TRUE(row->isSelected()) << how;
        for (const auto &[heard, selected] : rowsHeard())
            EXPECT_TRUE(selected) << how << ": " << (heard ? heard->objectName().toStdString() : "a row") << " heard unselected";
        rowsHeard().clear();
        ASSERT_TRUE(waitUntil(backgroundCallsSettled, std::chrono::seconds(90)));
    };

    const FirmSection down = sectionAfter(first, 1);
    QTest::keyClick(keyboardIn(root.get()), Qt::Key_Down);
    heardSelected(down, "Down");

    const FirmSection clicked = sectionAfter(first, 3);
    QTest::mousePress(bar->button(clicked), Qt::LeftButton);
    // Held while the window tells what took the keyboard, if anything did.
    waitUntil([&] { return !rowsHeard().empty(); }, std::chrono::milliseconds(500));
    QTest::mouseRelease(bar->button(clicked), Qt::LeftButton);
    heardSelected(clicked, "a click");

    ASSERT_TRUE(focusFirstStopIn(page()));
    const FirmSection fromThePage = sectionAfter(first, 5);
    root->workspace()->setSelectedSection(fromThePage);
    ASSERT_TRUE(waitUntil(backgroundCallsSettled, std::chrono::seconds(90)));
    rowsHeard().clear();
    QTest::keyClick(keyboardIn(root.get()) ? keyboardIn(root.get()) : root.get(), Qt::Key_F6);
    heardSelected(fromThePage, "F6 after a section chosen in the page");

    const FirmSection elsewhere = sectionAfter(first, 2);
    root->workspace()->setSelectedSection(elsewhere);
    heardSelected(elsewhere, "a section chosen elsewhere with the keyboard in the sidebar");
}

} // namespace
