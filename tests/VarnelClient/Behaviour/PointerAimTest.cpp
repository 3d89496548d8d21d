#include "Behaviour/PointerAim.h"
#include "Behaviour/RowBehaviour.h"
#include "Behaviour/WriteButton.h"
#include "support/TestSignals.h"
#include "VarnelClient/Behaviour/SteppedAimClock.h"
#include "VarnelClient/Behaviour/WindowSystemEvents.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <utility>

using namespace varnel;
using namespace varnel::test;

namespace {

// A field holding the keyboard over a page with a banner and two rows, each showing a record and holding a write
// button. A row and the gap below it are as tall as the banner and its gap: the banner gone, the second row stands
// where the first was.
struct Column
{
    QWidget window;
    QLineEdit *field = new QLineEdit(&window);
    QScrollArea *page = new QScrollArea(&window);
    QLabel *banner = nullptr;
    QWidget *rows[2] {};
    QPushButton *buttons[2] {};
    int clicks[2] {};

    Column()
    {
        window.resize(400, 320);
        auto *outer = new QVBoxLayout(&window);
        outer->addWidget(field);
        outer->addWidget(page);
        page->setWidgetResizable(true);
        auto *content = new QWidget;
        auto *column = new QVBoxLayout(content);
        column->setSpacing(10);
        banner = new QLabel(QStringLiteral("已批准。"), content);
        banner->setFixedHeight(40);
        column->addWidget(banner);
        for (int index = 0; index < 2; ++index) {
            rows[index] = new QWidget(content);
            auto *line = new QHBoxLayout(rows[index]);
            line->setContentsMargins(0, 0, 0, 0);
            buttons[index] = new QPushButton(QStringLiteral("批准"), rows[index]);
            buttons[index]->setFixedHeight(40);
            line->addWidget(buttons[index]);
            showsRecord(rows[index], QStringLiteral("request-%1").arg(index));
            QObject::connect(buttons[index], &QPushButton::clicked, buttons[index], [this, index] { ++clicks[index]; });
            column->addWidget(rows[index]);
        }
        // Room below, so the page can scroll.
        auto *below = new QWidget(content);
        below->setFixedHeight(600);
        column->addWidget(below);
        page->setWidget(content);
    }

    QWindow *handle() const { return window.windowHandle(); }

    // Shown and active, with the keyboard in the field.
    bool shownWithTheKeyboardInTheField()
    {
        window.show();
        window.activateWindow();
        if (!QTest::qWaitForWindowActive(&window, windowWaitMs))
            return false;
        field->setFocus();
        return true;
    }
};

// Something else comes under the pointer resting on the first row's button; it returns the button now there.
struct Change
{
    const char *name;
    std::function<QPushButton *(Column &)> apply;
};

const Change changes[] = {
    { "the banner above leaves and the next row slides up",
      [](Column &column) {
          column.banner->hide();
          return column.buttons[1];
      } },
    { "the list is read again and the row is bound to another record",
      [](Column &column) {
          showsRecord(column.rows[0], QStringLiteral("request-9"));
          return column.buttons[0];
      } },
    { "the page scrolls by itself",
      [](Column &column) {
          column.page->verticalScrollBar()->setValue(50);
          return column.buttons[1];
      } },
};

} // namespace

// A control that came under a still pointer takes no click, nor double-click, for a second, as a user clicks again
// who saw nothing happen: at 0.7 s and 0.9 s nothing is pressed and the keyboard stays where it was. Just past the
// second it takes one. What the pointer was moved onto takes the click at once, whatever moved there just before.
TEST(PointerAim, AControlThatArrivedUnderAStillPointerTakesNoClickForASecond)
{
    enum class Gesture { still, stillDoubleClick, movedOnto };
    for (const Change &change : changes) {
        for (const Gesture gesture : { Gesture::still, Gesture::stillDoubleClick, Gesture::movedOnto }) {
            SCOPED_TRACE(change.name + std::string(gesture == Gesture::movedOnto ? ", the pointer moved onto it"
                                                   : gesture == Gesture::stillDoubleClick ? ", double-clicked"
                                                                                          : ""));
            Column column;
            ASSERT_TRUE(column.shownWithTheKeyboardInTheField());
            SteppedAimClock clock;
            const QPoint spot = middleInWindow(column.buttons[0]);
            // From elsewhere: the window system tells no move to where the pointer already is.
            QTest::mouseMove(column.handle(), spot + QPoint(0, 120));
            QTest::mouseMove(column.handle(), spot);
            clock.step(1000);

            QPushButton *arrived = change.apply(column);
            ASSERT_TRUE(waitUntil([&] {
                QCoreApplication::processEvents();
                return column.window.childAt(spot) == arrived;
            }));
            const int index = arrived == column.buttons[0] ? 0 : 1;
            if (gesture == Gesture::movedOnto) {
                QTest::mouseMove(column.handle(), spot + QPoint(0, 120));
                QTest::mouseMove(column.handle(), spot);
                QTest::mouseClick(column.handle(), Qt::LeftButton, {}, spot);
                EXPECT_EQ(column.clicks[index], 1);
                continue;
            }
            // Milliseconds since it arrived.
            qint64 seen = 0;
            for (const qint64 at : { 700, 900 }) {
                SCOPED_TRACE(at);
                clock.step(at - std::exchange(seen, at));
                if (gesture == Gesture::stillDoubleClick)
                    QTest::mouseDClick(column.handle(), Qt::LeftButton, {}, spot);
                else
                    QTest::mouseClick(column.handle(), Qt::LeftButton, {}, spot);
                EXPECT_EQ(column.clicks[0] + column.clicks[1], 0);
                EXPECT_TRUE(column.field->hasFocus());
                EXPECT_FALSE(arrived->isDown());
            }

            clock.step(1001 - seen);
            QTest::mouseClick(column.handle(), Qt::LeftButton, {}, spot);
            EXPECT_EQ(column.clicks[index], 1);
            EXPECT_EQ(column.clicks[1 - index], 0);
        }
    }
}

// The wheel turned under a still pointer brings the next row's button there: the user moved the page, so what it
// brought takes the click at once.
TEST(PointerAim, WhatTheWheelBroughtUnderThePointerTakesTheClickAtOnce)
{
    Column column;
    column.window.show();
    column.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&column.window, windowWaitMs));
    SteppedAimClock clock;
    const QPoint spot = middleInWindow(column.buttons[0]);
    QTest::mouseMove(column.handle(), spot + QPoint(0, 120));
    QTest::mouseMove(column.handle(), spot);
    clock.step(1000);

    ASSERT_TRUE(waitUntil([&] {
        if (column.window.childAt(spot) == column.buttons[1])
            return true;
        turnWheel(&column.window, spot);
        QCoreApplication::processEvents();
        return false;
    }));
    QTest::mouseClick(column.handle(), Qt::LeftButton, {}, spot);
    EXPECT_EQ(column.clicks[1], 1);
    EXPECT_EQ(column.clicks[0], 0);
}

namespace {

// A press and its release as the window system sends them, `at` milliseconds after the test's last mouse event: two
// such within the platform's interval and distance make a double-click.
void clickAt(QWindow *window, QPoint spot, int at)
{
    const int time = QTest::lastMouseTimestamp + at;
    const QPointF global = window->mapToGlobal(QPointF(spot));
    qt_handleMouseEvent(window, spot, global, Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress, {}, time);
    qt_handleMouseEvent(window, spot, global, Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease, {}, time + 40);
    QCoreApplication::processEvents();
}

} // namespace

// A click taken by nothing, the next row's write button having just slid under the still pointer, and the next click
// 0.22 s later, once the second is over: the window system makes the two a double-click, but the first reached
// nothing, so the second is the user's first press. It presses the button once and takes the keyboard with it,
// rather than being dropped as a double-click's second press that still moves the keyboard.
TEST(PointerAim, TheClickAfterOneTakenByNothingIsAFirstClick)
{
    Column column;
    for (QPushButton *button : column.buttons)
        guardWriteButton(button);
    ASSERT_TRUE(column.shownWithTheKeyboardInTheField());
    SteppedAimClock clock;
    const QPoint spot = middleInWindow(column.buttons[0]);
    QTest::mouseMove(column.handle(), spot + QPoint(0, 120));
    QTest::mouseMove(column.handle(), spot);
    clock.step(1000);

    column.banner->hide();
    ASSERT_TRUE(waitUntil([&] {
        QCoreApplication::processEvents();
        return column.window.childAt(spot) == column.buttons[1];
    }));
    clock.step(990);
    clickAt(column.handle(), spot, 1000);
    EXPECT_EQ(column.clicks[1], 0);
    EXPECT_TRUE(column.field->hasFocus());

    clock.step(230);
    clickAt(column.handle(), spot, 1220);
    EXPECT_EQ(column.clicks[1], 1);
    EXPECT_EQ(column.clicks[0], 0);
    EXPECT_TRUE(column.buttons[1]->hasFocus());
}
