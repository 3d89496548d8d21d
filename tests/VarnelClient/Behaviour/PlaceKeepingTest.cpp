#include "Behaviour/KeyboardFocus.h"
#include "Behaviour/PressOutcome.h"
#include "Behaviour/RowBehaviour.h"
#include "Behaviour/SheetBehaviour.h"
#include "Behaviour/WriteButton.h"
#include "Layout/LazyStack.h"
#include "support/Screenshot.h"
#include "support/TestSignals.h"
#include "Theme/AccessibleUnit.h"
#include "Theme/MacTheme.h"
#include "Theme/ThemeWidgets.h"
#include "VarnelClient/Behaviour/PlaceChecks.h"
#include "VarnelClient/Behaviour/TabWalk.h"
#include "VarnelClient/Behaviour/WindowSystemEvents.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyleHints>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

using namespace varnel;
using namespace varnel::test;

namespace {

// A page taller than its window, with something tall above and below what the test touches.
struct ScrollPage
{
    std::unique_ptr<QScrollArea> area = std::make_unique<QScrollArea>();
    QWidget *content = new QWidget;
    QVBoxLayout *column = new QVBoxLayout(content);

    ScrollPage()
    {
        area->setWidgetResizable(true);
        area->resize(400, 300);
        spacer();
    }
    void spacer()
    {
        auto *tall = new QWidget(content);
        tall->setFixedHeight(600);
        column->addWidget(tall);
    }
    template <typename T>
    T *add(T *widget)
    {
        column->addWidget(widget);
        return widget;
    }
    // With something tall below what the test touches, or ending with it.
    void show(bool tail = true)
    {
        if (tail)
            spacer();
        area->setWidget(content);
        area->show();
        area->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(area.get(), varnel::test::windowWaitMs));
    }
    int scrolled() const { return area->verticalScrollBar()->value(); }
    // A list that builds its rows as they come near the view, as the screens' service-decided lists do.
    LazyStack *lazyRows()
    {
        return add(new LazyStack(
            [](int index) {
                auto *row = new QLabel(QStringLiteral("行 %1").arg(index + 1));
                row->setMinimumHeight(50);
                return row;
            },
            8));
    }
};

// A row drawn by its own list, as the list rows of the screens are.
class PlainRow : public QAbstractButton
{
public:
    PlainRow() { setMinimumHeight(40); }

protected:
    void paintEvent(QPaintEvent *) override { }
};

void wheel(QWidget *target, int steps)
{
    const QPointF at = QPointF(target->rect().center());
    QWheelEvent event(at, target->mapToGlobal(at), QPoint(), QPoint(0, -120 * steps), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
}

} // namespace

TEST(PlaceKeeping, AWheelOverAPickerWithoutFocusScrollsThePageAndLeavesTheChoice)
{
    ScrollPage page;
    auto *menu = page.add(new QComboBox);
    menu->addItems({ QStringLiteral("候选条目 1"), QStringLiteral("候选条目 2"), QStringLiteral("候选条目 3") });
    auto *count = page.add(new QSpinBox);
    count->setValue(5);
    auto *date = page.add(new QDateEdit(QDate(2026, 5, 1)));
    auto *other = page.add(new QLineEdit);
    page.show();
    for (QWidget *picker : { static_cast<QWidget *>(menu), static_cast<QWidget *>(count), static_cast<QWidget *>(date) })
        EXPECT_EQ(picker->focusPolicy(), Qt::StrongFocus) << "a wheel never gives a picker focus";
    page.area->verticalScrollBar()->setValue(400);
    other->setFocus();

    struct Case
    {
        const char *name;
        QWidget *receiver;
        std::function<QString()> choice;
    };
    const Case cases[] = {
        { "menu", menu, [&] { return menu->currentText(); } },
        { "spin box", count, [&] { return count->text(); } },
        { "spin box's editor", count->findChild<QLineEdit *>(), [&] { return count->text(); } },
        { "date", date, [&] { return date->text(); } },
    };
    for (const Case &c : cases) {
        const QString before = c.choice();
        const int scrolled = page.scrolled();
        wheel(c.receiver, 1);
        EXPECT_EQ(c.choice(), before) << c.name;
        EXPECT_GT(page.scrolled(), scrolled) << c.name << ": the page scrolls instead";
        page.area->verticalScrollBar()->setValue(400);
    }

    // With focus, the picker takes the wheel as it always did.
    menu->setFocus();
    wheel(menu, 1);
    EXPECT_EQ(menu->currentIndex(), 1);
}

TEST(PlaceKeeping, ABusyButtonKeepsFocusAndThePageAndGetsItBackWhenDone)
{
    ScrollPage page;
    auto *start = page.add(new QPushButton(QStringLiteral("同步")));
    auto *result = page.add(new QLineEdit);
    result->setReadOnly(true);
    page.spacer();
    page.spacer();
    auto *leave = page.add(new QPushButton(QStringLiteral("退出")));
    QObject::connect(start, &QPushButton::clicked, start, [start] { start->setEnabled(false); });
    page.show();
    page.area->verticalScrollBar()->setValue(500);
    const int scrolled = page.scrolled();
    start->setFocus();
    QTest::keyClick(start, Qt::Key_Space);
    ASSERT_FALSE(start->isEnabled());
    EXPECT_NE(QApplication::focusWidget(), leave);
    EXPECT_NE(QApplication::focusWidget(), result) << "not the next control of the chain either";
    EXPECT_EQ(page.scrolled(), scrolled) << "the page stays where the user is";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_TRUE(leave->isVisible());

    start->setEnabled(true);
    EXPECT_EQ(QApplication::focusWidget(), start);
    EXPECT_EQ(page.scrolled(), scrolled);

    // Moved away meanwhile: focus stays where the user put it.
    QTest::keyClick(start, Qt::Key_Space);
    result->setFocus();
    start->setEnabled(true);
    EXPECT_EQ(QApplication::focusWidget(), result);
}

// Return typed in a field submits when it may and never dismisses; Return on a focused button presses that button, a
// cancel cancelling.
TEST(PlaceKeeping, ReturnInASheetSubmitsWhenItMayAndNeverDismisses)
{
    QDialog sheet;
    auto *column = new QVBoxLayout(&sheet);
    auto *cancel = new QPushButton(QStringLiteral("取消"), &sheet);
    QObject::connect(cancel, &QPushButton::clicked, &sheet, &QDialog::reject);
    column->addWidget(cancel);
    auto *name = new QLineEdit(&sheet);
    auto *notes = new QPlainTextEdit(&sheet);
    auto *submit = new QPushButton(QStringLiteral("提交"), &sheet);
    submit->setEnabled(false);
    column->addWidget(name);
    column->addWidget(notes);
    column->addWidget(submit);
    int submitted = 0;
    QObject::connect(submit, &QPushButton::clicked, [&] { ++submitted; });
    applySheetBehaviour(&sheet, submit);
    sheet.show();
    sheet.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet, varnel::test::windowWaitMs));
    EXPECT_EQ(sheet.focusWidget(), name) << "the first field, not a button";

    name->setText(QStringLiteral("东方实业"));
    QTest::keyClick(name, Qt::Key_Return);
    QTest::keyClick(name, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_EQ(sheet.result(), 0);
    EXPECT_EQ(name->text(), QStringLiteral("东方实业"));
    EXPECT_EQ(submitted, 0);

    submit->setEnabled(true);
    QTest::keyClick(name, Qt::Key_Return);
    EXPECT_EQ(submitted, 1);
    QTest::keyClick(notes, Qt::Key_Return);
    EXPECT_EQ(submitted, 1) << "a text of several lines keeps its Return";
    EXPECT_EQ(notes->toPlainText(), QStringLiteral("\n"));
    submit->setFocus();
    QTest::keyClick(submit, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(submitted, 2);
    EXPECT_TRUE(sheet.isVisible());

    cancel->setFocus();
    QTest::keyClick(cancel, Qt::Key_Return);
    EXPECT_EQ(submitted, 2) << "Return on the cancel submits nothing";
    EXPECT_FALSE(sheet.isVisible()) << "it cancels";
    EXPECT_EQ(sheet.result(), QDialog::Rejected);
}

TEST(PlaceKeeping, MinimisingASheetIsNotClosingIt)
{
    QWidget owner;
    owner.show();
    struct Watched : QDialog
    {
        using QDialog::QDialog;
        bool ended = false;
        void hideEvent(QHideEvent *event) override
        {
            ended = ended || hideEndsSheet(this, event);
            QDialog::hideEvent(event);
        }
    } sheet(&owner);
    sheet.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet, varnel::test::windowWaitMs));
    ASSERT_TRUE(minimiseAndRestore(&sheet));
    EXPECT_FALSE(sheet.ended);
    sheet.reject();
    EXPECT_TRUE(sheet.ended);
}

TEST(PlaceKeeping, RowsAreChosenFromTheKeyboard)
{
    ScrollPage page;
    int chosen = -1;
    std::vector<QAbstractButton *> rows;
    for (int i = 0; i < 3; ++i) {
        auto *row = page.add(new PlainRow);
        row->setFocusPolicy(Qt::NoFocus);
        QObject::connect(row, &QAbstractButton::clicked, [&chosen, i] { chosen = i; });
        chooseWithKeys(row);
        rows.push_back(row);
    }
    page.show();
    rows[0]->setFocus(Qt::TabFocusReason);
    QTest::keyClick(rows[0], Qt::Key_Return);
    EXPECT_EQ(chosen, 0);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), rows[1]) << "Tab reaches the next row";
    EXPECT_TRUE(rows[1]->findChild<QWidget *>(QStringLiteral("focusRing"))->isVisible());
    QTest::keyClick(rows[1], Qt::Key_Space);
    EXPECT_EQ(chosen, 1);
    QTest::keyClick(rows[1], Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(chosen, 1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClick(rows[2], Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(chosen, 2);
}

// A sheet opens on its first field, a picker included, past text already filled in: the first key typed must not
// replace it. With every text filled it opens on the first, its text kept whole and unselected.
TEST(PlaceKeeping, ASheetOpensOnItsFirstFieldAndLeavesAFilledOneAsItIs)
{
    struct Case
    {
        const char *name;
        bool secondFilled;
        bool pickerFirst;
    };
    for (const Case &c : { Case { "an empty field after a filled one", false, false },
                           Case { "every field filled", true, false },
                           Case { "a picker before the fields", false, true } }) {
        QDialog sheet;
        auto *column = new QVBoxLayout(&sheet);
        auto *picker = new QComboBox(&sheet);
        picker->addItems({ QStringLiteral("读取"), QStringLiteral("管理") });
        picker->setVisible(c.pickerFirst);
        auto *digest = new QLineEdit(QStringLiteral("9f2c4e"), &sheet);
        auto *code = new QLineEdit(c.secondFilled ? QStringLiteral("123456") : QString(), &sheet);
        column->addWidget(picker);
        column->addWidget(digest);
        column->addWidget(code);
        applySheetBehaviour(&sheet, nullptr);
        sheet.show();
        sheet.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet, varnel::test::windowWaitMs));
        QWidget *first = c.pickerFirst ? static_cast<QWidget *>(picker) : c.secondFilled ? digest : code;
        // The keyboard is placed once the opening has laid out, later than activation on a busy machine.
        EXPECT_TRUE(QTest::qWaitFor([&] { return sheet.focusWidget() == first; }, varnel::test::windowWaitMs)) << c.name;
        QCoreApplication::processEvents();
        EXPECT_FALSE(digest->hasSelectedText()) << c.name;
        if (c.pickerFirst)
            continue;
        QTest::keyClicks(sheet.focusWidget(), QStringLiteral("a"));
        EXPECT_EQ(digest->text(), c.secondFilled ? QStringLiteral("9f2c4ea") : QStringLiteral("9f2c4e"))
            << c.name << ": the first key adds to the text it lands in, never replaces any";
        EXPECT_EQ(code->text(), c.secondFilled ? QStringLiteral("123456") : QStringLiteral("a")) << c.name;
    }
}

TEST(PlaceKeeping, AWriteButtonTakesOnePressPerGesture)
{
    struct Press
    {
        int at;       // milliseconds after the gesture's first press
        int across;   // pixels from the button's middle
        int down = 0; // pixels below it
    };
    struct Gesture
    {
        const char *name;
        std::vector<Press> presses;
        // The first write moves another write button under the pointer, as a list does when its row is done.
        bool listMoves;
        int writes;
        // The first write moves its button down by as much, as an answer shown above it would.
        int buttonMoves = 0;
    };
    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    const int far = QGuiApplication::styleHints()->mouseDoubleClickDistance() + 40;
    const Gesture gestures[] = {
        { "a double-click", { { 0, 0 }, { interval / 2, 0 } }, false, 1 },
        { "a triple-click", { { 0, 0 }, { interval / 3, 0 }, { 2 * interval / 3, 0 } }, false, 1 },
        { "a double-click whose second press meets the next row's button",
          { { 0, 0 }, { interval / 2, 0 } },
          true,
          1 },
        { "two clicks a second apart", { { 0, 0 }, { interval + 600, 0 } }, false, 2 },
        { "two quick clicks on both ends of the button", { { 0, -far / 2 }, { interval / 2, far / 2 } }, false, 2 },
        { "a double-click whose second press follows the button the answer moved",
          { { 0, 0 }, { interval / 2, 0, far } },
          false,
          1,
          far },
    };
    for (const Gesture &gesture : gestures) {
        QWidget window;
        window.resize(400, 200);
        QPushButton *rows[] = { new QPushButton(QStringLiteral("批准"), &window),
                                new QPushButton(QStringLiteral("批准"), &window) };
        int writes = 0;
        for (QPushButton *row : rows) {
            row->setGeometry(50, 80, 300, 40);
            guardWriteButton(row);
            QObject::connect(row, &QPushButton::clicked, row, [&, row] {
                ++writes;
                if (gesture.listMoves && row == rows[0]) {
                    rows[0]->hide();
                    rows[1]->show();
                }
                if (row == rows[0])
                    rows[0]->move(rows[0]->x(), 80 + gesture.buttonMoves);
            });
        }
        rows[1]->hide();
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, varnel::test::windowWaitMs));
        QTest::lastMouseTimestamp += 10 * interval;
        const int start = QTest::lastMouseTimestamp;
        for (const Press &press : gesture.presses) {
            const QPointF local(200 + press.across, 100 + press.down);
            const QPointF global = window.mapToGlobal(local);
            qt_handleMouseEvent(window.windowHandle(), local, global, Qt::LeftButton, Qt::LeftButton,
                                QEvent::MouseButtonPress, Qt::NoModifier, start + press.at);
            qt_handleMouseEvent(window.windowHandle(), local, global, Qt::NoButton, Qt::LeftButton,
                                QEvent::MouseButtonRelease, Qt::NoModifier, start + press.at + 20);
        }
        QTest::lastMouseTimestamp += 10 * interval;
        EXPECT_EQ(writes, gesture.writes) << gesture.name;
    }
}

TEST(PlaceKeeping, ANestedListAtItsEndHandsTheWheelAndThePagingKeysToThePage)
{
    ScrollPage page;
    auto *list = page.add(new QScrollArea);
    list->setFixedHeight(150);
    list->setWidgetResizable(true);
    auto *rows = new QWidget;
    auto *column = new QVBoxLayout(rows);
    for (int i = 0; i < 12; ++i) {
        auto *row = new QPushButton(QStringLiteral("条目 %1").arg(i + 1));
        row->setMinimumHeight(40);
        column->addWidget(row);
    }
    list->setWidget(rows);
    page.show();
    QScrollBar *inner = list->verticalScrollBar();
    ASSERT_GT(inner->maximum(), 0);
    page.area->verticalScrollBar()->setValue(450);
    const int start = page.scrolled();
    // Over the list, where the pointer rests while the wheel turns.
    const auto pointer = [&] { return list->viewport()->mapTo(page.area.get(), list->viewport()->rect().center()); };
    const auto wheelUntil = [&](int notches, const std::function<bool()> &done, Qt::ScrollPhase phase = Qt::NoScrollPhase) {
        for (int turned = 0; turned < 100 && !done(); ++turned) {
            QWidget *under = page.area->childAt(pointer());
            if (!under || !list->isAncestorOf(under))
                return false;
            turnWheel(page.area.get(), pointer(), notches, phase);
        }
        return done();
    };

    ASSERT_TRUE(wheelUntil(1, [&] { return inner->value() == inner->maximum(); }));
    EXPECT_EQ(page.scrolled(), start) << "the list scrolls first";
    turnWheel(page.area.get(), pointer(), 1);
    EXPECT_GT(page.scrolled(), start) << "at its end, the page";
    EXPECT_EQ(inner->value(), inner->maximum());

    page.area->verticalScrollBar()->setValue(start);
    ASSERT_TRUE(wheelUntil(-1, [&] { return inner->value() == 0; }));
    EXPECT_EQ(page.scrolled(), start);
    turnWheel(page.area.get(), pointer(), -1);
    EXPECT_LT(page.scrolled(), start) << "at its start, the page upwards";

    // A touchpad's stroke that began in the list carries on to the page once the list is at its end.
    page.area->verticalScrollBar()->setValue(start);
    turnWheel(page.area.get(), pointer(), 0, Qt::ScrollBegin);
    ASSERT_TRUE(wheelUntil(1, [&] { return inner->value() == inner->maximum(); }, Qt::ScrollUpdate));
    turnWheel(page.area.get(), pointer(), 1, Qt::ScrollMomentum);
    turnWheel(page.area.get(), pointer(), 0, Qt::ScrollEnd);
    EXPECT_GT(page.scrolled(), start);

    // The same from the keyboard, with focus on a row of the list.
    page.area->verticalScrollBar()->setValue(start);
    inner->setValue(0);
    rows->findChildren<QPushButton *>()[0]->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
    EXPECT_EQ(inner->value(), inner->maximum()) << "End takes the list to its end";
    EXPECT_EQ(page.scrolled(), start);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown);
    EXPECT_GT(page.scrolled(), start) << "Page Down at the list's end moves the page";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
    EXPECT_EQ(page.scrolled(), page.area->verticalScrollBar()->maximum()) << "End at the list's end: the page's end";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home);
    EXPECT_EQ(inner->value(), 0);
    EXPECT_EQ(page.scrolled(), page.area->verticalScrollBar()->maximum());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home);
    EXPECT_EQ(page.scrolled(), 0);
}

TEST(PlaceKeeping, EndReachesTheLastCardOfAPageThatBuildsItsRowsAsTheyComeNear)
{
    ScrollPage page;
    LazyStack *rows = page.lazyRows();
    rows->setCount(300);
    page.show(false);
    ASSERT_LT(rows->builtCount(), 50);
    page.area->setFocus();
    QTest::keyClick(page.area.get(), Qt::Key_End);
    EXPECT_TRUE(waitUntil([&] { return rows->builtCount() == rows->count(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(page.scrolled(), page.area->verticalScrollBar()->maximum()) << "the page keeps to its end";
    EXPECT_TRUE(insideTheView(rows->itemAt(rows->count() - 1)));
}

// The user takes the page far from the control with the keyboard (End, the wheel): Tab and Shift+Tab go on from what
// the view shows, never back to the control out of sight.
TEST(PlaceKeeping, AfterEndOrTheWheelTheKeysGoOnFromWhatTheViewShows)
{
    // In a window, as every page is.
    ScrollPage page;
    std::vector<QPushButton *> buttons;
    for (int index = 0; index < 30; ++index)
        buttons.push_back(page.add(new QPushButton(QStringLiteral("按钮 %1").arg(index + 1))));
    QWidget window;
    QScrollArea *area = page.area.release();
    area->setWidget(page.content);
    (new QVBoxLayout(&window))->addWidget(area);
    window.resize(400, 300);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, varnel::test::windowWaitMs));
    const auto inView = [&](const QWidget *widget) {
        return area->viewport()->rect().contains(
            QRect(widget->mapTo(area->viewport(), QPoint(0, 0)), widget->size()));
    };
    const auto focus = [&] { return qobject_cast<QPushButton *>(QApplication::focusWidget()); };
    const auto index = [&](const QPushButton *button) {
        return int(std::find(buttons.begin(), buttons.end(), button) - buttons.begin());
    };
    window.setAttribute(Qt::WA_KeyboardFocusChange);
    const auto start = [&] {
        area->verticalScrollBar()->setValue(0);
        area->ensureWidgetVisible(buttons[0]);
        buttons[0]->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        ASSERT_TRUE(inView(buttons[0]));
    };

    // End, then Shift+Tab: the last control the view shows.
    ASSERT_NO_FATAL_FAILURE(start());
    QTest::keyClick(buttons[0], Qt::Key_End);
    ASSERT_TRUE(waitUntil([&] { return area->verticalScrollBar()->value() == area->verticalScrollBar()->maximum(); }));
    QTest::keyClick(focus(), Qt::Key_Backtab);
    ASSERT_TRUE(focus());
    EXPECT_EQ(focus(), buttons.back()) << "Shift+Tab went to 按钮 " << index(focus()) + 1;
    EXPECT_TRUE(inView(focus()));

    // End, then Tab: the first control the view shows.
    ASSERT_NO_FATAL_FAILURE(start());
    QTest::keyClick(buttons[0], Qt::Key_End);
    ASSERT_TRUE(waitUntil([&] { return area->verticalScrollBar()->value() == area->verticalScrollBar()->maximum(); }));
    QTest::keyClick(focus(), Qt::Key_Tab);
    ASSERT_TRUE(focus());
    EXPECT_TRUE(inView(focus())) << "Tab went to 按钮 " << index(focus()) + 1 << ", out of view";
    EXPECT_GT(index(focus()), 1);

    // The wheel takes the page a few controls on: Tab goes to the first one it shows, Shift+Tab to the last.
    for (const bool forward : { true, false }) {
        ASSERT_NO_FATAL_FAILURE(start());
        wheel(area->viewport(), 8);
        QCoreApplication::processEvents();
        ASSERT_FALSE(inView(buttons[0]));
        std::vector<int> shown;
        for (QPushButton *button : buttons)
            if (area->viewport()->rect().intersects(QRect(button->mapTo(area->viewport(), QPoint(0, 0)), button->size())))
                shown.push_back(index(button));
        ASSERT_FALSE(shown.empty());
        QTest::keyClick(focus(), forward ? Qt::Key_Tab : Qt::Key_Backtab);
        EXPECT_EQ(index(focus()), forward ? shown.front() : shown.back()) << (forward ? "Tab" : "Shift+Tab");
    }

    // With the keyboard's control still in view, Tab goes on from it.
    ASSERT_NO_FATAL_FAILURE(start());
    QTest::keyClick(buttons[0], Qt::Key_Tab);
    EXPECT_EQ(focus(), buttons[1]);
}

// The page itself holds the keyboard: its blank space clicked, the frame it fills (a screen that is one page), the
// keyboard waiting at its start after the section changed. Moved by End or the wheel, or scrolled before the click,
// Tab goes on from what it shows and Shift+Tab back from there, rather than to its top or out to the toolbar.
TEST(PlaceKeeping, FromThePageItselfTheKeysGoOnFromWhatItShows)
{
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    auto *toolbar = new QPushButton(QStringLiteral("同步"), &window);
    column->addWidget(toolbar);
    auto *frame = new QWidget(&window);
    frame->setFocusPolicy(Qt::ClickFocus);
    column->addWidget(frame, 1);
    auto *inFrame = new QVBoxLayout(frame);
    inFrame->setContentsMargins(0, 0, 0, 0);
    auto *area = new QScrollArea(frame);
    area->setWidgetResizable(true);
    inFrame->addWidget(area);
    auto *content = new QWidget;
    auto *rows = new QVBoxLayout(content);
    std::vector<QPushButton *> buttons;
    for (int index = 0; index < 30; ++index)
        buttons.push_back(new QPushButton(QStringLiteral("按钮 %1").arg(index + 1), content));
    for (QPushButton *button : buttons)
        rows->addWidget(button);
    area->setWidget(content);
    window.resize(400, 300);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, varnel::test::windowWaitMs));
    window.setAttribute(Qt::WA_KeyboardFocusChange);
    QScrollBar *bar = area->verticalScrollBar();
    const auto shown = [&] {
        std::vector<QPushButton *> inView;
        for (QPushButton *button : buttons) {
            const QRect place(button->mapTo(area->viewport(), QPoint(0, 0)), button->size());
            if (area->viewport()->rect().intersects(place))
                inView.push_back(button);
        }
        return inView;
    };
    const auto name = [](const QWidget *widget) {
        const auto *button = qobject_cast<const QPushButton *>(widget);
        return button ? button->text().toStdString() : tabwalk::describe(widget);
    };

    const struct
    {
        const char *holder;
        std::function<void()> hold;
        bool waitsAtAPart = false;
    } holders[] = {
        { "the page, its blank space clicked", [&] { area->setFocus(Qt::MouseFocusReason); } },
        { "the frame the page fills", [&] { frame->setFocus(Qt::MouseFocusReason); } },
        { "the page's start, where the keyboard waits", [&] { restFocusAt(frame, QRect(0, 0, frame->width(), 0)); },
          true },
    };
    const struct
    {
        const char *move;
        std::function<void()> scroll;
        bool beforeTheKeyboard;
    } moves[] = {
        { "End", [&] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_End); }, false },
        { "the wheel", [&] { wheel(area->viewport(), 6); }, false },
        { "the wheel, then the page clicked", [&] { wheel(area->viewport(), 6); }, true },
    };
    for (const auto &holder : holders) {
        for (const auto &move : moves) {
            // Waiting at a part of the page, the keyboard goes on from there while the user has not moved it since.
            if (move.beforeTheKeyboard && holder.waitsAtAPart)
                continue;
            for (const bool forward : { true, false }) {
                SCOPED_TRACE(std::string(holder.holder) + ", " + move.move + (forward ? ", Tab" : ", Shift+Tab"));
                bar->setValue(0);
                if (move.beforeTheKeyboard)
                    move.scroll();
                holder.hold();
                QCoreApplication::processEvents();
                if (!move.beforeTheKeyboard)
                    move.scroll();
                ASSERT_TRUE(waitUntil([&] { return bar->value() > 0 && !shown().empty(); }));
                QCoreApplication::processEvents();
                const std::vector<QPushButton *> inView = shown();
                ASSERT_NE(inView.front(), buttons.front());
                QTest::keyClick(QApplication::focusWidget(), forward ? Qt::Key_Tab : Qt::Key_Backtab);
                QCoreApplication::processEvents();
                EXPECT_EQ(QApplication::focusWidget(), forward ? inView.front() : inView.back())
                    << "went to " << name(QApplication::focusWidget());
                EXPECT_TRUE(tabwalk::inView(QApplication::focusWidget()));
            }
        }
    }
}

// Tab and Shift+Tab in a list of many rows built go to the next and the previous row without looking at the rows
// around them (each look asks what kind of widget it is): a key costs the same however many rows the page has built.
TEST(PlaceKeeping, TabInALongListLooksOnlyAtTheRowsBesideTheKeyboard)
{
    class WatchedRow : public QWidget
    {
    public:
        explicit WatchedRow(int index)
        {
            auto *line = new QHBoxLayout(this);
            line->addWidget(new QPushButton(QStringLiteral("处理 %1").arg(index + 1)));
        }
        const QMetaObject *metaObject() const override
        {
            ++looks;
            return QWidget::metaObject();
        }
        mutable int looks = 0;
    };
    ScrollPage page;
    auto *rows = page.add(new LazyStack([](int index) { return new WatchedRow(index); }, 8));
    rows->setCount(400, 400);
    page.show();
    const auto button = [&](int index) { return rows->itemAt(index)->findChild<QPushButton *>(); };
    const auto row = [&](int index) { return static_cast<WatchedRow *>(rows->itemAt(index)); };
    for (const bool forward : { true, false }) {
        SCOPED_TRACE(forward ? "Tab" : "Shift+Tab");
        page.area->ensureWidgetVisible(button(200));
        button(200)->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        for (int index = 0; index < rows->count(); ++index)
            row(index)->looks = 0;
        QTest::keyClick(button(200), forward ? Qt::Key_Tab : Qt::Key_Backtab);
        EXPECT_EQ(QApplication::focusWidget(), button(forward ? 201 : 199));
        int looked = 0;
        for (int index = 0; index < rows->count(); ++index)
            looked += std::abs(index - 200) > 1 && row(index)->looks > 0 ? 1 : 0;
        EXPECT_EQ(looked, 0) << "rows away from the keyboard were looked at";
    }
}

// The handle dragged to the bottom asks for the end, as End does: the page keeps to it while its rows are built, the
// hand still holding the handle there or not, until the user takes the handle up again.
TEST(PlaceKeeping, AScrollBarDraggedToItsBottomKeepsThePageAtItsEndWhileItBuilds)
{
    struct Case
    {
        const char *name;
        std::function<void(ScrollPage &)> toTheEnd;
    };
    const Case cases[] = {
        { "dragged", [](ScrollPage &page) { dragToTheBottom(page.area->verticalScrollBar(), 3); } },
        { "dragged and held there", [](ScrollPage &page) { dragToTheBottom(page.area->verticalScrollBar(), 3, 6); } },
        { "End", [](ScrollPage &page) { QTest::keyClick(page.area.get(), Qt::Key_End); } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScrollPage page;
        LazyStack *rows = page.lazyRows();
        rows->setCount(300);
        page.show(false);
        page.area->setFocus();
        QScrollBar *bar = page.area->verticalScrollBar();
        ASSERT_LT(rows->builtCount(), 50);
        c.toTheEnd(page);
        EXPECT_TRUE(waitUntil([&] { return rows->builtCount() == rows->count(); }));
        QCoreApplication::processEvents();
        EXPECT_EQ(page.scrolled(), bar->maximum()) << "the page followed its end as it grew";

        // The handle taken up a little: what the page shows stays as rows are added below it.
        dragHandleTo(bar, handleMiddle(bar).y() - 2, 2);
        const int moved = page.scrolled();
        ASSERT_LT(moved, bar->maximum());
        rows->setCount(320);
        EXPECT_TRUE(waitUntil([&] { return rows->builtCount() > 300 && !rows->isBuilding(); }));
        QCoreApplication::processEvents();
        EXPECT_EQ(page.scrolled(), moved);
    }
}

// A line above the control just pressed goes while the page is at its top, where it cannot scroll up (with room to
// scroll down or none): the page keeps the room the line left, so the control stays under the pointer on every paint.
// The line coming back takes its room again; the user scrolling down takes it up, the page showing what it would have
// shown with it.
TEST(PlaceKeeping, ALineGoingAboveThePressedControlAtThePagesTopLeavesItsRoom)
{
    for (const bool scrolls : { true, false }) {
        SCOPED_TRACE(scrolls ? "a page that scrolls" : "a page that fits its view");
        QScrollArea area;
        area.setWidgetResizable(true);
        area.resize(400, 300);
        auto *content = new QWidget;
        auto *column = new QVBoxLayout(content);
        auto *line = new QLabel(QStringLiteral("服务拒绝了这次复核。"));
        column->addWidget(line);
        auto *press = new QPushButton(QStringLiteral("驳回"));
        column->addWidget(press);
        if (scrolls) {
            auto *tall = new QWidget;
            tall->setFixedHeight(600);
            column->addWidget(tall);
        }
        column->addStretch(1);
        area.setWidget(content);
        area.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&area, varnel::test::windowWaitMs));
        QObject::connect(press, &QPushButton::clicked, line, [line] { line->hide(); });
        QScrollBar *bar = area.verticalScrollBar();
        const int ownMargin = column->contentsMargins().top();
        const auto shownAt = [&] { return press->mapTo(&area, QPoint()).y(); };
        const int at = shownAt();

        PaintedPlaces places(press);
        QTest::mouseClick(press, Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return places.paints() > 0; }));
        QCoreApplication::processEvents();
        EXPECT_EQ(places.places().size(), 1u) << "moved to " << places.places().back().y() << " from " << at;
        EXPECT_EQ(bar->value(), 0);

        line->show();
        QCoreApplication::processEvents();
        EXPECT_EQ(shownAt(), at) << "the line takes its room back";
        EXPECT_EQ(column->contentsMargins().top(), ownMargin);
        if (!scrolls)
            continue;

        QTest::mouseClick(press, Qt::LeftButton);
        QCoreApplication::processEvents();
        const int room = column->contentsMargins().top() - ownMargin;
        ASSERT_GT(room, 0);
        turnWheel(&area, area.viewport()->geometry().center(), 1);
        QCoreApplication::processEvents();
        EXPECT_EQ(column->contentsMargins().top(), ownMargin) << "scrolled away";
        EXPECT_EQ(shownAt(), at - room - bar->value()) << "the page moved only as far as the wheel took it";
    }
}

TEST(PlaceKeeping, APressesOutcomeShowsBesideItsButtonWhileThePanelsLinesStayWhereTheyAre)
{
    ScrollPage page;
    auto *panel = page.add(new QWidget);
    auto *column = new QVBoxLayout(panel);
    auto *row = new QWidget(panel);
    auto *buttons = new QHBoxLayout(row);
    auto *write = new QPushButton(QStringLiteral("提交"), row);
    auto *read = new QPushButton(QStringLiteral("读取"), row);
    buttons->addWidget(write);
    buttons->addWidget(read);
    column->addWidget(row);
    auto *tall = new QWidget(panel);
    tall->setFixedHeight(900);
    column->addWidget(tall);
    auto *ownLine = new QLabel(panel);
    column->addWidget(ownLine);

    PressOutcome::State state;
    auto *outcome = new PressOutcome(panel, [&] { return state; });
    const auto render = [&] {
        ownLine->setText(state.error.value_or(QString()));
        outcome->update();
    };
    QObject::connect(write, &QPushButton::clicked, [&] {
        state = { true, std::nullopt, std::nullopt };
        render();
    });
    QObject::connect(read, &QPushButton::clicked, [&] {
        state.running = true;
        render();
    });
    outcome->follow(write);
    outcome->followRead(read);
    page.show();
    page.area->verticalScrollBar()->setValue(500);
    QCoreApplication::processEvents();
    const auto line = [&] { return panel->findChild<QWidget *>(QStringLiteral("pressOutcome")); };
    const auto error = [&] { return line()->findChild<MessageLine *>(QStringLiteral("pressOutcomeError")); };

    const QPoint writeAt = write->mapTo(page.area.get(), QPoint());
    QTest::mouseClick(write, Qt::LeftButton);
    ASSERT_TRUE(line());
    EXPECT_FALSE(line()->isVisible()) << "nothing until the write ends";
    state = { false, QStringLiteral("专业请求失败，状态码 403。"), std::nullopt };
    render();
    ASSERT_TRUE(line()->isVisible());
    EXPECT_EQ(error()->text(), QStringLiteral("专业请求失败，状态码 403。"));
    EXPECT_TRUE(insideTheView(line()));
    EXPECT_TRUE(insideTheView(write)) << "the page moves no further than the line needs";
    // Beside the row of buttons, which stays where it was pressed, and before what follows it.
    const int lineTop = line()->mapTo(panel, QPoint()).y();
    const int rowTop = row->mapTo(panel, QPoint()).y();
    EXPECT_TRUE(lineTop + line()->height() <= rowTop || lineTop >= rowTop + row->height()) << "over the row of buttons";
    EXPECT_EQ(write->mapTo(page.area.get(), QPoint()), writeAt) << "the button left the pointer";
    EXPECT_LT(lineTop, tall->mapTo(panel, QPoint()).y());
    EXPECT_FALSE(insideTheView(ownLine)) << "the panel's own line stays where it is";

    // The panel says something else (a reload cleared it): the line goes.
    state.error.reset();
    render();
    EXPECT_FALSE(line()->isVisible());

    // A read repeats only its failure; its success is the page itself.
    state.success = QStringLiteral("已保存。");
    QTest::mouseClick(read, Qt::LeftButton);
    state.running = false;
    render();
    EXPECT_FALSE(line()->isVisible());
    QTest::mouseClick(read, Qt::LeftButton);
    state = { false, QStringLiteral("读取失败。"), QStringLiteral("已保存。") };
    render();
    ASSERT_TRUE(line()->isVisible());
    EXPECT_EQ(error()->text(), QStringLiteral("读取失败。"));
    EXPECT_FALSE(line()->findChild<MessageLine *>(QStringLiteral("pressOutcomeSuccess"))->isVisible());

    // Another press in the window takes it away until its own outcome.
    QTest::mouseClick(write, Qt::LeftButton);
    EXPECT_FALSE(line()->isVisible());
}

// A panel on the page whose write is refused at once: it shows the refusal in its own line (placed by the test) and
// renders, then runs `afterwards`.
struct RefusingPanel
{
    explicit RefusingPanel(ScrollPage &page)
        : panel(page.add(new QWidget)), column(new QVBoxLayout(panel)),
          own(new MessageLine(QStringLiteral("exclamationmark.triangle.fill"), MacTheme::danger(), panel)),
          outcome(new PressOutcome(panel, [this] { return PressOutcome::State { false, error, std::nullopt }; }))
    {
        own->hide();
        outcome->setOwnLines(own, nullptr);
    }

    void refuse(QPushButton *write, const QString &text, std::function<void()> afterwards = {})
    {
        QObject::connect(write, &QPushButton::clicked, panel, [this, text, afterwards] {
            error = text;
            own->setText(text);
            own->show();
            outcome->update();
            if (afterwards)
                afterwards();
        });
        outcome->follow(write);
    }

    QWidget *panel;
    QVBoxLayout *column;
    MessageLine *own;
    PressOutcome *outcome;
    std::optional<QString> error;
};

// One outcome, one copy on screen: the panel's own line when it is in view, else the line beside the button, which
// goes once the user scrolls the panel's line into view.
TEST(PlaceKeeping, AnOutcomeIsRepeatedBesideItsButtonOnlyWhileThePanelsOwnLineIsOutOfView)
{
    const QString refused = QStringLiteral("服务拒绝了这次写入。");
    for (const int gap : { 40, 150 }) {
        SCOPED_TRACE(gap);
        ScrollPage page;
        RefusingPanel refusing(page);
        QWidget *panel = refusing.panel;
        MessageLine *own = refusing.own;
        refusing.column->addWidget(own);
        refusing.column->addSpacing(gap);
        auto *write = new QPushButton(QStringLiteral("提交"), panel);
        refusing.column->addWidget(write);
        refusing.refuse(write, refused);
        page.show();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // The user has the button in the middle of the view.
        page.area->verticalScrollBar()->setValue(write->mapTo(page.content, QPoint()).y()
                                                 - page.area->viewport()->height() / 2);
        QTest::mouseClick(write, Qt::LeftButton);
        QCoreApplication::processEvents();
        auto *line = panel->findChild<QWidget *>(QStringLiteral("pressOutcome"));
        EXPECT_EQ(copiesInView(page.area.get(), refused), 1);
        if (PressOutcome::inView(own)) {
            EXPECT_TRUE(insideTheView(own));
            EXPECT_FALSE(line && line->isVisible()) << "repeated under the panel's own line";
            continue;
        }
        ASSERT_TRUE(line && line->isVisible());
        EXPECT_TRUE(insideTheView(line));
        // The wheel turns the page back up to the panel's line, which then shows with the button.
        const QPoint middle = page.area->viewport()->mapTo(page.area.get(), page.area->viewport()->rect().center());
        for (int turn = 0; turn < 40 && !PressOutcome::inView(own); ++turn) {
            turnWheel(page.area.get(), middle, -1);
            QCoreApplication::processEvents();
            EXPECT_LE(copiesInView(page.area.get(), refused), 1);
        }
        ASSERT_TRUE(PressOutcome::inView(own));
        EXPECT_TRUE(insideTheView(write));
        EXPECT_EQ(copiesInView(page.area.get(), refused), 1);
    }
}

// What the answer changed is laid out after the panel rendered (its rows placed on a later pass, pushing the panel's
// line away): the outcome is judged again where the line ends up, and shows once, beside the button.
TEST(PlaceKeeping, AnOutcomeIsJudgedAgainOnceThePageHasSettled)
{
    const QString refused = QStringLiteral("服务拒绝了这次写入。");
    ScrollPage page;
    RefusingPanel refusing(page);
    QWidget *panel = refusing.panel;
    MessageLine *own = refusing.own;
    auto *write = new QPushButton(QStringLiteral("提交"), panel);
    refusing.column->addWidget(write);
    auto *rows = new QWidget(panel);
    rows->setFixedHeight(10);
    refusing.column->addWidget(rows);
    refusing.column->addWidget(own);
    refusing.refuse(write, refused, [rows] {
        QMetaObject::invokeMethod(rows, [rows] { rows->setFixedHeight(800); }, Qt::QueuedConnection);
    });
    page.show();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    page.area->verticalScrollBar()->setValue(write->mapTo(page.content, QPoint()).y() - 40);
    QTest::mouseClick(write, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return rows->height() == 800 && !PressOutcome::inView(own); }));
    EXPECT_TRUE(waitUntil([&] { return copiesInView(page.area.get(), refused) == 1; }));
    auto *line = panel->findChild<QWidget *>(QStringLiteral("pressOutcome"));
    ASSERT_TRUE(line && line->isVisible());
    EXPECT_TRUE(insideTheView(line));
    EXPECT_TRUE(insideTheView(write));
}

// A write button that goes with its answer leaves the keyboard on the outcome line under where it was: the line shows
// it has the focus without drawing over its own words.
TEST(PlaceKeeping, TheOutcomeLineHoldingTheFocusDrawsNothingOverItsText)
{
    ScrollPage page;
    auto *panel = page.add(new QWidget);
    auto *column = new QVBoxLayout(panel);
    auto *field = new QLineEdit(panel);
    column->addWidget(field);
    auto *milestone = new QWidget(panel);
    auto *parts = new QHBoxLayout(milestone);
    parts->addWidget(new QLabel(QStringLiteral("396. 交付"), milestone));
    auto *write = new QPushButton(QStringLiteral("提交交付"), milestone);
    parts->addWidget(write);
    column->addWidget(milestone);
    PressOutcome::State state;
    auto *outcome = new PressOutcome(panel, [&] { return state; });
    QObject::connect(write, &QPushButton::clicked, panel, [&] {
        state = { true, std::nullopt, std::nullopt };
        outcome->update();
    });
    outcome->follow(write);
    page.show();
    page.area->verticalScrollBar()->setValue(450);
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), write);
    QTest::keyClick(write, Qt::Key_Space);
    // The answer: the milestone is submitted, its button goes.
    state = { false, std::nullopt, QStringLiteral("里程碑交付已通过 step-up 写入。") };
    delete write;
    outcome->update();
    auto *line = panel->findChild<QWidget *>(QStringLiteral("pressOutcome"));
    ASSERT_TRUE(line && line->isVisible());
    ASSERT_EQ(QApplication::focusWidget(), line) << "the keyboard stays beside the outcome";
    EXPECT_EQ(line->accessibleName(), QStringLiteral("里程碑交付已通过 step-up 写入。")) << "where it rests is named";
    saveScreenshot(*page.area, QStringLiteral("outcome-line-with-focus"));
    EXPECT_EQ(pixelsUnderTheRing(line), 0) << "pixels of the line's symbol and text drawn over while it has the focus";
}

// The keyboard rests on the outcome beside a card whose button went with its answer; the wheel then turns the page up
// to the panel's own line for it. The view moves, the keyboard does not: it stays on the line, not on the card around
// it, whose whole text a reader would speak.
TEST(PlaceKeeping, TheWheelMovesTheViewNeverTheKeyboardOffTheOutcomeItRestsOn)
{
    const QString accepted = QStringLiteral("意见已撤回并保留事件留痕。");
    ScrollPage page;
    auto *panel = page.add(new QWidget);
    auto *column = new QVBoxLayout(panel);
    auto *own = new MessageLine(QStringLiteral("checkmark.shield.fill"), MacTheme::success(), panel);
    own->hide();
    column->addWidget(own);
    auto *gap = new QWidget(panel);
    gap->setFixedHeight(900);
    column->addWidget(gap);
    auto *card = new QWidget(panel);
    auto *parts = new QVBoxLayout(card);
    parts->addWidget(new QLabel(QStringLiteral("当地法意见 合同纠纷审查 LC-H-1002"), card));
    auto *write = new QPushButton(QStringLiteral("撤回"), card);
    parts->addWidget(write);
    column->addWidget(card);
    readAsRow(card);
    showsRecord(card, QStringLiteral("lc-1002"));
    PressOutcome::State state;
    auto *outcome = new PressOutcome(panel, [&] { return state; });
    outcome->setOwnLines(nullptr, own);
    QObject::connect(write, &QPushButton::clicked, panel, [&] {
        state = { true, std::nullopt, std::nullopt };
        outcome->update();
    });
    outcome->follow(write);
    page.show();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    page.area->verticalScrollBar()->setValue(page.area->verticalScrollBar()->maximum());
    write->setFocus(Qt::TabFocusReason);
    QTest::keyClick(write, Qt::Key_Space);
    state = { false, std::nullopt, accepted };
    own->setText(accepted);
    own->show();
    delete write;
    outcome->update();
    auto *line = panel->findChild<QWidget *>(QStringLiteral("pressOutcome"));
    ASSERT_TRUE(waitUntil([&] { return line && QApplication::focusWidget() == line; }));
    ASSERT_FALSE(PressOutcome::inView(own));

    const QPoint middle = page.area->viewport()->mapTo(page.area.get(), page.area->viewport()->rect().center());
    for (int turn = 0; turn < 40 && !PressOutcome::inView(own); ++turn) {
        turnWheel(page.area.get(), middle, -1);
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(PressOutcome::inView(own));
    for (int pass = 0; pass < 8; ++pass)
        QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), line) << "the keyboard went to "
                                                 << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "nowhere");
}

// A line repeated beside the pressed button looks as the panel's own line for the outcome does: a refusal the panel
// shows as a warning is a warning beside the button too.
TEST(PlaceKeeping, ARepeatedOutcomeTakesTheLookOfThePanelsOwnLine)
{
    for (const auto &[tone, label] : { std::pair { MacTheme::ThemeColor(MacTheme::warning()), "a warning" },
                                       std::pair { MacTheme::ThemeColor(MacTheme::danger()), "a danger" } }) {
        SCOPED_TRACE(label);
        ScrollPage page;
        auto *panel = page.add(new QWidget);
        auto *column = new QVBoxLayout(panel);
        auto *own = new MessageLine(QStringLiteral("exclamationmark.triangle.fill"), tone, panel);
        own->hide();
        column->addWidget(own);
        auto *gap = new QWidget(panel);
        gap->setFixedHeight(900);
        column->addWidget(gap);
        auto *write = new QPushButton(QStringLiteral("验证并创建六模板"), panel);
        column->addWidget(write);
        std::optional<QString> error;
        auto *outcome = new PressOutcome(panel, [&] { return PressOutcome::State { false, error, std::nullopt }; });
        outcome->setOwnLines(own, nullptr);
        QObject::connect(write, &QPushButton::clicked, panel, [&] {
            error = QStringLiteral("卷宗导出被拒绝。");
            own->setText(*error);
            own->show();
            outcome->update();
        });
        outcome->follow(write);
        page.show();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        page.area->verticalScrollBar()->setValue(page.area->verticalScrollBar()->maximum());
        QTest::mouseClick(write, Qt::LeftButton);
        auto *repeat = panel->findChild<MessageLine *>(QStringLiteral("pressOutcomeError"));
        ASSERT_TRUE(repeat && repeat->isVisible());
        EXPECT_EQ(repeat->color()().name(), tone().name());
        EXPECT_EQ(repeat->symbol(), own->symbol());
    }
}

TEST(PlaceKeeping, WhatThePageShowsStaysWhileAListAboveItBuildsItsRows)
{
    ScrollPage page;
    LazyStack *rows = page.lazyRows();
    auto *button = page.add(new QPushButton(QStringLiteral("刷新")));
    page.show();
    // The rows are counted once the page is shown, as a reply arrives; the user is already further down.
    rows->setCount(200);
    QCoreApplication::processEvents();
    page.area->verticalScrollBar()->setValue(button->mapTo(page.area->widget(), QPoint()).y() - 100);
    button->setFocus();
    const int shownAt = button->mapTo(page.area->viewport(), QPoint()).y();
    ASSERT_TRUE(insideTheView(button));
    ASSERT_LT(rows->builtCount(), rows->count());
    EXPECT_TRUE(waitUntil([&] { return rows->builtCount() == rows->count(); }));
    // The page keeps its place in the pass after the last rows are laid out; a busy machine may need more than one.
    EXPECT_TRUE(waitUntil([&] { return button->mapTo(page.area->viewport(), QPoint()).y() == shownAt; }))
        << button->mapTo(page.area->viewport(), QPoint()).y() << " against " << shownAt;
}

// The user has wheeled the page up from its end; what is above the view gets shorter by more than the view is from the
// page's end (room kept for rows not built, corrected as they are): the bar brings its value down to the new end, and
// the page follows what it showed rather than staying at its end.
TEST(PlaceKeeping, WhatThePageShowsStaysWhenThePageAboveItGetsShorterThanTheWayToItsEnd)
{
    ScrollPage page;
    auto *above = page.add(new QWidget);
    above->setFixedHeight(1500);
    std::vector<QLabel *> lines;
    for (int index = 0; index < 12; ++index)
        lines.push_back(page.add(new QLabel(QStringLiteral("行 %1").arg(index + 1))));
    page.show(false);
    QScrollBar *bar = page.area->verticalScrollBar();
    bar->setValue(bar->maximum());
    wheel(page.area->viewport(), -2);
    QCoreApplication::processEvents();
    ASSERT_GT(bar->maximum() - bar->value(), 0);
    QLabel *line = nullptr;
    for (QLabel *each : lines)
        if (!line && insideTheView(each))
            line = each;
    ASSERT_TRUE(line);
    const int shownAt = line->mapTo(page.area->viewport(), QPoint()).y();

    above->setFixedHeight(1500 - 2 * (bar->maximum() - bar->value()));
    QCoreApplication::processEvents();
    EXPECT_EQ(line->mapTo(page.area->viewport(), QPoint()).y(), shownAt);
    EXPECT_LT(bar->value(), bar->maximum()) << "the page went to its end";
}

TEST(PlaceKeeping, ABusyButtonDoneWhileThePageAboveItGrowsIsWhereItWasPressed)
{
    ScrollPage page;
    // A list above, growing as its rows are built.
    auto *above = page.add(new QWidget);
    above->setFixedHeight(100);
    // The button in its panel's heading, as the screens' refresh buttons are.
    auto *heading = page.add(new QWidget);
    auto *refresh = new QPushButton(QStringLiteral("刷新"), heading);
    (new QHBoxLayout(heading))->addWidget(refresh);
    QObject::connect(refresh, &QPushButton::clicked, refresh, [refresh] { refresh->setEnabled(false); });
    page.show();
    QScrollBar *bar = page.area->verticalScrollBar();
    bar->setValue(refresh->mapTo(page.area->widget(), QPoint()).y() - 100);
    const int shownAt = refresh->mapTo(page.area->viewport(), QPoint()).y();
    QTest::mouseClick(refresh, Qt::LeftButton);
    ASSERT_FALSE(refresh->isEnabled());

    // The list grows; its answer lands before the page has followed, and the list grows again meanwhile.
    bool answered = false;
    QObject::connect(bar, &QScrollBar::rangeChanged, refresh, [&] {
        if (std::exchange(answered, true))
            return;
        refresh->setEnabled(true);
        above->setFixedHeight(500);
    });
    above->setFixedHeight(300);
    ASSERT_TRUE(waitUntil([&] { return refresh->isEnabled(); }));
    EXPECT_EQ(QApplication::focusWidget(), refresh);
    EXPECT_TRUE(waitUntil([&] { return refresh->mapTo(page.area->viewport(), QPoint()).y() == shownAt; }))
        << refresh->mapTo(page.area->viewport(), QPoint()).y() << " against " << shownAt;
}

// A refusal told beside the middle one of three rows, each a row of its own with a 重试: on a page that scrolls, the
// line stands above the pressed button and the page follows, so the pressed button and the next row's stay where
// they were drawn; on a page that fits its view and cannot follow, the pressed button stays and the line goes under.
TEST(PlaceKeeping, ARefusalBesideARowMovesNeitherItsButtonNorTheNextRowsWhereThePageCanFollow)
{
    for (const bool fits : { false, true }) {
        SCOPED_TRACE(fits ? "a page that fits its view" : "a page that scrolls");
        QScrollArea area;
        area.setWidgetResizable(true);
        area.resize(400, 300);
        auto *content = new QWidget;
        auto *column = new QVBoxLayout(content);
        const auto spacer = [&] {
            auto *tall = new QWidget(content);
            tall->setFixedHeight(600);
            column->addWidget(tall);
        };
        if (!fits)
            spacer();
        std::vector<QPushButton *> buttons;
        for (int index = 0; index < 3; ++index) {
            auto *row = new QWidget(content);
            auto *parts = new QVBoxLayout(row);
            parts->addWidget(new QLabel(QStringLiteral("委托 %1").arg(index), row));
            buttons.push_back(new QPushButton(QStringLiteral("重试"), row));
            parts->addWidget(buttons.back());
            column->addWidget(row);
        }
        if (!fits)
            spacer();
        column->addStretch(1);
        PressOutcome::State state;
        auto *outcome = new PressOutcome(content, [&] { return state; });
        QPushButton *pressed = buttons[1];
        QObject::connect(pressed, &QPushButton::clicked, [&] {
            state = { true, std::nullopt, std::nullopt };
            outcome->update();
        });
        outcome->follow(pressed);
        area.setWidget(content);
        area.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&area, varnel::test::windowWaitMs));
        if (!fits)
            area.verticalScrollBar()->setValue(600 - 80);
        QCoreApplication::processEvents();
        ASSERT_EQ(area.verticalScrollBar()->maximum() == 0, fits);
        const QPoint pressedAt = pressed->mapTo(&area, QPoint());
        const QPoint nextAt = buttons[2]->mapTo(&area, QPoint());

        QTest::mouseClick(pressed, Qt::LeftButton);
        state = { false, QStringLiteral("专业请求失败，状态码 403。"), std::nullopt };
        outcome->update();
        QCoreApplication::processEvents();
        auto *line = content->findChild<QWidget *>(QStringLiteral("pressOutcome"));
        ASSERT_TRUE(line && line->isVisible());
        EXPECT_TRUE(insideTheView(line));
        EXPECT_EQ(pressed->mapTo(&area, QPoint()), pressedAt) << "the pressed button left the pointer";
        if (!fits) {
            EXPECT_EQ(buttons[2]->mapTo(&area, QPoint()), nextAt) << "the next row's button moved";
            EXPECT_LT(line->mapTo(&area, QPoint()).y(), pressedAt.y()) << "the line is not above the button";
        } else {
            EXPECT_GT(line->mapTo(&area, QPoint()).y(), pressedAt.y()) << "the line is not under the button";
        }
    }
}
