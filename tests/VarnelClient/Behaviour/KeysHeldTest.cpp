#include "Behaviour/SheetBehaviour.h"
#include "support/TestSignals.h"
#include "VarnelClient/Behaviour/WindowSystemEvents.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

using namespace varnel;
using namespace varnel::test;

namespace {

// A window with a button that stays enabled, a field that takes Return, and a sheet with a field, a cancel and a
// submit; each counts what it was asked to do.
struct KeyTargets
{
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    QPushButton *button = new QPushButton(QStringLiteral("刷新状态"), window.get());
    QLineEdit *field = new QLineEdit(window.get());
    QPushButton *opens = new QPushButton(QStringLiteral("打开"), window.get());
    // A write: disabled while it runs, its answer (on the next pass) enables it and gives it the keyboard back.
    QPushButton *write = new QPushButton(QStringLiteral("批准"), window.get());
    QPointer<QDialog> sheet;
    QLineEdit *sheetField = nullptr;
    QPushButton *cancel = nullptr;
    QPushButton *submit = nullptr;
    QPlainTextEdit *prompt = nullptr;
    int pressed = 0;
    int returned = 0;
    int submitted = 0;
    int cancelled = 0;
    int opened = 0;
    int written = 0;

    KeyTargets()
    {
        auto *column = new QVBoxLayout(window.get());
        column->addWidget(button);
        column->addWidget(field);
        column->addWidget(opens);
        column->addWidget(write);
        QObject::connect(write, &QPushButton::clicked, [this] {
            ++written;
            field->setFocus();
            write->setEnabled(false);
            QTimer::singleShot(0, write, [this] {
                write->setEnabled(true);
                write->setFocus();
            });
        });
        QObject::connect(button, &QPushButton::clicked, [this] { ++pressed; });
        QObject::connect(field, &QLineEdit::returnPressed, [this] { ++returned; });
        // Opens a window whose field takes the keyboard, as a code prompt does.
        QObject::connect(opens, &QPushButton::clicked, [this] {
            ++opened;
            auto *dialog = new QDialog(window.get());
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            prompt = new QPlainTextEdit(dialog);
            (new QVBoxLayout(dialog))->addWidget(prompt);
            dialog->show();
            dialog->activateWindow();
            prompt->setFocus();
        });
        window->show();
        window->activateWindow();
    }

    void openSheet()
    {
        sheet = new QDialog(window.get());
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        auto *column = new QVBoxLayout(sheet);
        sheetField = new QLineEdit(QStringLiteral("东方实业"), sheet);
        cancel = new QPushButton(QStringLiteral("取消"), sheet);
        submit = new QPushButton(QStringLiteral("提交"), sheet);
        column->addWidget(sheetField);
        column->addWidget(cancel);
        column->addWidget(submit);
        QObject::connect(cancel, &QPushButton::clicked, [this] {
            ++cancelled;
            sheet->reject();
        });
        QObject::connect(submit, &QPushButton::clicked, [this] { ++submitted; });
        applySheetBehaviour(sheet, submit);
        sheet->show();
        sheet->activateWindow();
    }
};

// Whether the window system gives `window` the keys.
bool hasTheKeys(const QWidget *window)
{
    return window && window->windowHandle() && QGuiApplication::focusWindow() == window->windowHandle();
}

struct HeldKey
{
    const char *name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    Repeats repeats;
    // Whether the application sees what the X server sends before Qt routes it; without, only what Qt delivers and
    // the server's answer whether a key is down tell a repeat.
    bool watched = true;
    // Whether Qt's key events carry the server's time (Qt 6.4's xcb stamps them 0).
    bool stamped = true;
};

void PrintTo(const HeldKey &row, std::ostream *os)
{
    *os << row.name;
}

class KeysHeld : public ::testing::TestWithParam<HeldKey>
{
protected:
    void SetUp() override
    {
        ServerKeyboard::watched() = GetParam().watched;
        ServerKeyboard::stamped() = GetParam().stamped;
        ASSERT_TRUE(waitUntil([&] { return hasTheKeys(targets.window.get()); }));
    }
    void TearDown() override
    {
        ServerKeyboard::watched() = true;
        ServerKeyboard::stamped() = true;
    }

    void hold(QWidget *on, const std::function<void()> &beforeLetGo = {}, const std::function<void()> &meanwhile = {})
    {
        on->setFocus(Qt::TabFocusReason);
        holdKey(GetParam().key, 8, clock, GetParam().repeats, meanwhile, GetParam().modifiers, beforeLetGo);
    }

    KeyTargets targets;
    ServerClock clock;
};

// Held on a button that stays enabled, the key presses it once; Space as it is finally let go, not at a repeat's
// release, however late that release's press comes.
TEST_P(KeysHeld, OnAButtonThatStaysEnabledItPressesOnce)
{
    const bool onRelease = GetParam().key == Qt::Key_Space;
    int beforeLetGo = -1;
    hold(targets.button, [&] { beforeLetGo = targets.pressed; });
    EXPECT_TRUE(waitUntil([&] { return targets.pressed > 0; }));
    QTest::qWait(200);
    EXPECT_EQ(targets.pressed, 1);
    EXPECT_EQ(beforeLetGo, onRelease ? 0 : 1) << "Space presses as it is let go, Return as it goes down";
    EXPECT_EQ(QApplication::focusWidget(), targets.button);

    // Tapped twice, each tap its own press.
    targets.pressed = 0;
    tapKey(GetParam().key, clock, GetParam().modifiers);
    tapKey(GetParam().key, clock, GetParam().modifiers);
    EXPECT_TRUE(waitUntil([&] { return targets.pressed == 2; })) << targets.pressed << " presses";
}

// Return held in a field that submits submits once; in a sheet's field the sheet's submit is pressed once.
TEST_P(KeysHeld, ReturnHeldInAFieldSubmitsOnce)
{
    if (GetParam().key == Qt::Key_Space)
        GTEST_SKIP() << "Space types in a field";
    hold(targets.field);
    EXPECT_EQ(targets.returned, 1);

    targets.openSheet();
    ASSERT_TRUE(waitUntil([&] { return hasTheKeys(targets.sheet); }));
    hold(targets.sheetField);
    EXPECT_EQ(targets.submitted, 1);
    EXPECT_EQ(targets.cancelled, 0);
    EXPECT_TRUE(targets.sheet && targets.sheet->isVisible()) << "Return in a field never dismisses";
}

// Held on a sheet's cancel: the sheet is cancelled once, nothing is submitted, and the window beneath takes none of
// the repeats.
TEST_P(KeysHeld, OnASheetsCancelItCancelsOnceAndSubmitsNothing)
{
    targets.openSheet();
    ASSERT_TRUE(waitUntil([&] { return hasTheKeys(targets.sheet); }));
    targets.field->setFocus();
    hold(targets.cancel);
    EXPECT_TRUE(waitUntil([&] { return !targets.sheet; })) << "the sheet closes";
    QTest::qWait(200);
    EXPECT_EQ(targets.cancelled, 1);
    EXPECT_EQ(targets.submitted, 0);
    EXPECT_EQ(targets.returned, 0) << "no repeat reached the field beneath";
    EXPECT_EQ(targets.pressed, 0);
}

// The same where the sheet hands the keyboard back to a button (the one that asked for it): the key's repeats and
// its release press that button no more, however late they come.
TEST_P(KeysHeld, OnASheetsCancelTheButtonItHandsTheKeyboardBackToIsNotPressed)
{
    targets.button->setFocus(Qt::TabFocusReason);
    targets.openSheet();
    ASSERT_TRUE(waitUntil([&] { return hasTheKeys(targets.sheet); }));
    // Once the sheet is gone, the window manager gives the window beneath the keyboard, under the held key.
    const auto windowManager = [&] {
        if (!targets.sheet && !hasTheKeys(targets.window.get())) {
            targets.window->activateWindow();
            waitUntil([&] { return hasTheKeys(targets.window.get()); });
        }
    };
    hold(targets.cancel, {}, windowManager);
    EXPECT_TRUE(waitUntil([&] { return !targets.sheet; })) << "the sheet closes";
    windowManager();
    QTest::qWait(200);
    EXPECT_EQ(targets.cancelled, 1);
    EXPECT_EQ(targets.pressed, 0) << "the button the keyboard went back to was pressed";
    EXPECT_EQ(QApplication::focusWidget(), targets.button);
}

// A window the press opened takes none of the held key's repeats: its field stays as it was, and its key presses
// nothing in it.
TEST_P(KeysHeld, AWindowThePressOpenedTakesNoneOfTheRepeats)
{
    hold(targets.opens);
    EXPECT_TRUE(waitUntil([&] { return targets.opened > 0 && targets.prompt; }));
    QTest::qWait(200);
    EXPECT_EQ(targets.opened, 1);
    ASSERT_TRUE(targets.prompt);
    EXPECT_EQ(targets.prompt->toPlainText(), QString()) << "nothing typed into the opened window";
    EXPECT_TRUE(targets.prompt->hasFocus());
}

// Held on a write button: the write's answer enables it again and gives it the keyboard back while the key is held,
// between a repeat's release and its press too; its repeats and its release press it no more. Let go and pressed
// again, it writes again.
TEST_P(KeysHeld, AWriteButtonEnabledAgainUnderTheHeldKeyIsNotPressedAgain)
{
    hold(targets.write, {}, [] { QTest::qWait(20); });
    QTest::qWait(100);
    EXPECT_EQ(targets.written, 1);
    ASSERT_TRUE(waitUntil([&] { return targets.write->isEnabled() && targets.write->hasFocus(); }));
    tapKey(GetParam().key, clock, GetParam().modifiers);
    EXPECT_TRUE(waitUntil([&] { return targets.written == 2; })) << "a new press writes again";
}

const HeldKey heldKeys[] = {
    { "Return", Qt::Key_Return, Qt::NoModifier, Repeats::unmarkedPairs },
    { "keypadEnter", Qt::Key_Enter, Qt::KeypadModifier, Repeats::unmarkedPairs },
    { "Space", Qt::Key_Space, Qt::NoModifier, Repeats::unmarkedPairs },
    { "ReturnLatePresses", Qt::Key_Return, Qt::NoModifier, Repeats::latePresses },
    { "SpaceLatePresses", Qt::Key_Space, Qt::NoModifier, Repeats::latePresses },
    { "ReturnHalvesLost", Qt::Key_Return, Qt::NoModifier, Repeats::halvesLost },
    { "SpaceHalvesLost", Qt::Key_Space, Qt::NoModifier, Repeats::halvesLost },
    { "ReturnBusy", Qt::Key_Return, Qt::NoModifier, Repeats::busy },
    { "SpaceBusy", Qt::Key_Space, Qt::NoModifier, Repeats::busy },
    { "keypadEnterBusy", Qt::Key_Enter, Qt::KeypadModifier, Repeats::busy },
    { "ReturnLatePressesUnwatched", Qt::Key_Return, Qt::NoModifier, Repeats::latePresses, false },
    { "SpaceLatePressesUnwatched", Qt::Key_Space, Qt::NoModifier, Repeats::latePresses, false },
    { "ReturnBusyUnwatched", Qt::Key_Return, Qt::NoModifier, Repeats::busy, false },
    { "SpaceBusyUnwatched", Qt::Key_Space, Qt::NoModifier, Repeats::busy, false },
    { "ReturnReadAhead", Qt::Key_Return, Qt::NoModifier, Repeats::readAhead },
    { "SpaceReadAhead", Qt::Key_Space, Qt::NoModifier, Repeats::readAhead },
    { "ReturnUnstamped", Qt::Key_Return, Qt::NoModifier, Repeats::unmarkedPairs, true, false },
    { "ReturnBusyUnstamped", Qt::Key_Return, Qt::NoModifier, Repeats::busy, true, false },
    { "SpaceBusyUnstamped", Qt::Key_Space, Qt::NoModifier, Repeats::busy, true, false },
    { "ReturnReadAheadUnstamped", Qt::Key_Return, Qt::NoModifier, Repeats::readAhead, true, false },
    { "SpaceReadAheadUnstamped", Qt::Key_Space, Qt::NoModifier, Repeats::readAhead, true, false },
    { "keypadEnterReadAheadUnstamped", Qt::Key_Enter, Qt::KeypadModifier, Repeats::readAhead, true, false },
};

INSTANTIATE_TEST_SUITE_P(Keys, KeysHeld, ::testing::ValuesIn(heldKeys),
                         [](const auto &row) { return std::string(row.param.name); });

// A held letter types on in its own field, as a desktop does: only the keys that press are held to one press.
TEST(KeysHeldElsewhere, AHeldLetterTypesOnInItsField)
{
    KeyTargets targets;
    ASSERT_TRUE(waitUntil([&] { return hasTheKeys(targets.window.get()); }));
    targets.field->setFocus();
    ServerClock clock;
    holdKey(Qt::Key_A, 3, clock);
    EXPECT_EQ(targets.field->text(), QStringLiteral("aaaa"));
}

// Return held on a sheet's cancel closes it, and its release goes to no window Qt delivers to (the sheet is gone):
// the X server's release still lets the key go, and the next press of it presses the button the keyboard is on.
TEST(KeysHeldElsewhere, AKeyWhoseReleaseQtDroppedPressesWhenPressedAgain)
{
    KeyTargets targets;
    ASSERT_TRUE(waitUntil([&] { return hasTheKeys(targets.window.get()); }));
    targets.openSheet();
    ASSERT_TRUE(waitUntil([&] { return hasTheKeys(targets.sheet); }));
    targets.cancel->setFocus(Qt::TabFocusReason);
    ServerClock clock;
    ServerKeyboard::hold(Qt::Key_Return);
    sendKey(QEvent::KeyPress, Qt::Key_Return, clock.advance());
    ASSERT_TRUE(waitUntil([&] { return !targets.sheet; }));
    // The window manager gives the window beneath the keyboard.
    targets.window->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return hasTheKeys(targets.window.get()); }));
    // A repeat's release lost with the sheet, its press to the window beneath: still the held key.
    const ulong repeat = clock.advance(660);
    serverSends(QEvent::KeyRelease, Qt::Key_Return, repeat);
    targets.button->setFocus(Qt::TabFocusReason);
    sendKey(QEvent::KeyPress, Qt::Key_Return, repeat);
    EXPECT_EQ(targets.pressed, 0) << "a repeat presses nothing where the keyboard went";
    ServerKeyboard::letGo(Qt::Key_Return);
    serverSends(QEvent::KeyRelease, Qt::Key_Return, clock.advance());

    tapKey(Qt::Key_Return, clock);
    EXPECT_EQ(targets.pressed, 1) << "the next press presses";
    EXPECT_EQ(targets.cancelled, 1);
}

} // namespace
