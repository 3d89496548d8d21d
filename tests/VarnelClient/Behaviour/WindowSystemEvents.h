#pragma once

#include "Behaviour/KeysDown.h"
#include "support/TestSignals.h"

#include <xcb/xcb.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScrollBar>
#include <QSet>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>
#include <QtTest/qtestspontaneevent.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

namespace varnel::test {

// Minimises `window` through its platform window, as the window system does when the user minimises it (or the
// window it belongs to), then restores it. Returns whether the window saw the window system's spontaneous hide,
// so a test knows it exercised that path.
inline bool minimiseAndRestore(QWidget *window)
{
    class HideWatcher : public QObject
    {
    public:
        bool hidden = false;
        bool shown = false;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->spontaneous() && event->type() == QEvent::Hide)
                hidden = true;
            if (event->spontaneous() && event->type() == QEvent::Show)
                shown = true;
            return false;
        }
    } watcher;
    window->installEventFilter(&watcher);
    window->winId();
    window->windowHandle()->setWindowState(Qt::WindowMinimized);
    const bool hidden = waitUntil([&] { return watcher.hidden && window->isMinimized(); });
    QCoreApplication::processEvents();
    window->windowHandle()->setWindowState(Qt::WindowNoState);
    const bool shown = waitUntil([&] { return watcher.shown && !window->isMinimized(); });
    window->removeEventFilter(&watcher);
    return hidden && shown;
}

// Turns the wheel by `notches` (positive: towards the user, scrolling down) with the pointer at `at` in `window`,
// as the window system does: a spontaneous event to the window, which hands it to the widget under the pointer
// and, while it is ignored, on to that widget's ancestors.
// A touchpad's wheel comes in phases: from its first turn the window system keeps sending to the same widget.
inline void turnWheel(QWidget *window, QPoint at, int notches = 1, Qt::ScrollPhase phase = Qt::NoScrollPhase)
{
    window->winId();
    QWheelEvent event(QPointF(at), QPointF(window->mapToGlobal(at)), QPoint(), QPoint(0, -120 * notches), Qt::NoButton,
                      Qt::NoModifier, phase, false);
    QSpontaneKeyEvent::setSpontaneous(&event);
    QCoreApplication::instance()->notify(window->windowHandle(), &event);
}

// The middle of the vertical `bar`'s handle, where a user takes hold of it.
inline QPoint handleMiddle(const QScrollBar *bar)
{
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.subControls = QStyle::SC_All;
    option.orientation = Qt::Vertical;
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = bar->sliderPosition();
    option.sliderValue = bar->value();
    option.singleStep = bar->singleStep();
    option.pageStep = bar->pageStep();
    return bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar).center();
}

// Drags the handle of the vertical `bar` with the pointer to `y` in the bar, as a user does: pressed on the handle,
// moved there in `steps` motions with the event loop running between them (the page goes on building meanwhile),
// moved `held` more times there as a hand holding it does, then released.
inline void dragHandleTo(QScrollBar *bar, int y, int steps, int held = 0)
{
    const QPoint grip = handleMiddle(bar);
    const QPoint to(grip.x(), y);
    QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, grip);
    for (int step = 1; step <= steps + held; ++step) {
        QTest::mouseMove(bar, grip + (to - grip) * std::min(step, steps) / steps);
        QCoreApplication::processEvents();
    }
    QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, to);
}

inline void dragToTheBottom(QScrollBar *bar, int steps, int held = 0)
{
    dragHandleTo(bar, bar->height() - 1, steps, held);
}

// The X server's clock, in milliseconds: it stamps every key event, and only goes forward, test after test.
struct ServerClock
{
    // A test starts long after the keys an earlier one sent, as a user's next gesture does: a key whose release
    // reached no window of ours (a sheet closed under it) is let go by then, not held on into this test.
    ServerClock() { advance(60000); }

    static ulong advance(ulong milliseconds = 40)
    {
        // Weeks of server uptime: far past the times QTest stamps its own keys with (milliseconds since the test
        // program started), so no key of one clock reads as a repeat of a key of the other.
        static ulong now = 2000000000;
        return now += milliseconds;
    }
};

// The keyboard under the test's hand, as the X server knows it: which keys are down now (what the application asks
// it), and whether the application's watch on what the server sends sees the key events (off: only what Qt delivers
// is known, as where that watch does not run).
struct ServerKeyboard
{
    static QSet<int> &down()
    {
        static QSet<int> keys;
        return keys;
    }
    static bool &watched()
    {
        static bool on = true;
        return on;
    }
    // Whether Qt's key presses and releases carry the server's time. Off as Qt 6.4's xcb delivers them: stamped 0,
    // only the shortcut check before a press carrying the time.
    static bool &stamped()
    {
        static bool on = true;
        return on;
    }
    // The server answers whether a key is down from the keys held here, and sends back what the application sends
    // itself again (see sendBack below).
    static void answer();
    static void hold(Qt::Key key)
    {
        answer();
        down().insert(key);
    }
    static void letGo(Qt::Key key)
    {
        answer();
        down().remove(key);
    }
};

// The code the X server gives `key` (a keyboard layout has its own; any fixed one will do here).
inline quint32 serverCode(Qt::Key key)
{
    switch (key) {
    case Qt::Key_Return:
        return 36;
    case Qt::Key_Enter:
        return 104;
    case Qt::Key_Space:
        return 65;
    case Qt::Key_Tab:
        return 23;
    default:
        return 128 + (quint32(key) & 0x7f);
    }
}

// The Qt key of the server's `code` (see serverCode).
inline Qt::Key keyOfCode(quint32 code)
{
    switch (code) {
    case 36:
        return Qt::Key_Return;
    case 104:
        return Qt::Key_Enter;
    case 65:
        return Qt::Key_Space;
    case 23:
        return Qt::Key_Tab;
    default:
        return Qt::Key(code - 128);
    }
}

// The X server sends a key event, to the window it last gave the keyboard (`window`, or the one Qt has it in): the
// application's native filter sees it before Qt routes it (or drops it). Returns whether the filter took it, so
// that Qt routes nothing of it. `sentBack`: a client sent it, to be sent on as it is.
inline bool serverSends(QEvent::Type type, Qt::Key key, ulong time, quint64 window = 0, bool sentBack = false)
{
    if (!ServerKeyboard::watched())
        return false;
    xcb_key_press_event_t event {};
    event.response_type = (type == QEvent::KeyPress ? XCB_KEY_PRESS : XCB_KEY_RELEASE) | (sentBack ? 0x80 : 0);
    event.detail = xcb_keycode_t(serverCode(key));
    event.time = xcb_timestamp_t(time);
    if (window == 0 && QGuiApplication::focusWindow())
        window = QGuiApplication::focusWindow()->winId();
    event.event = xcb_window_t(window);
    qintptr result = 0;
    return QAbstractEventDispatcher::instance()->filterNativeEvent(QByteArrayLiteral("xcb_generic_event_t"), &event,
                                                                   &result);
}

// A key event the X server sent a while ago as Qt delivers it now: to the window with the keyboard, which hands it
// to its focus widget, with the server's code, stamped with its `time` (unless unstamped), and marked a repeat only
// when `repeat` says so.
inline void deliverKey(QEvent::Type type, Qt::Key key, ulong time, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                       bool repeat = false)
{
    QWindow *window = QGuiApplication::focusWindow();
    if (!window)
        return;
    const QString text = key == Qt::Key_Return || key == Qt::Key_Enter ? QStringLiteral("\r")
        : key < 0x80                                                    ? QString(QChar(key)).toLower()
                                                                        : QString();
    if (type == QEvent::KeyPress && qt_sendShortcutOverrideEvent(window, time, key, modifiers, text, repeat))
        return;
    QKeyEvent event(type, key, modifiers, serverCode(key), 0, 0, text, repeat);
    event.setTimestamp(ServerKeyboard::stamped() ? time : 0);
    QSpontaneKeyEvent::setSpontaneous(&event);
    QCoreApplication::instance()->notify(window, &event);
}

// A key going down or up as the X server sends it and Qt delivers it at once, unless the application took it.
inline void sendKey(QEvent::Type type, Qt::Key key, ulong time, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                    bool repeat = false)
{
    if (!serverSends(type, key, time))
        deliverKey(type, key, time, modifiers, repeat);
}

// What the application sends itself through the server comes back a moment later, after what the server had
// already: to the window it was sent to, and routed by Qt to the window that has the keyboard then.
inline void ServerKeyboard::answer()
{
    static const bool installed = [] {
        answerKeyDownWith([](int key, quint32) { return std::optional<bool>(down().contains(key)); });
        sendKeysBackWith([](const ServerKeyEvent &sent) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [sent] {
                    const QEvent::Type type = sent.press ? QEvent::KeyPress : QEvent::KeyRelease;
                    const Qt::Key key = keyOfCode(sent.keyCode);
                    if (!serverSends(type, key, sent.time, sent.window, true))
                        deliverKey(type, key, sent.time);
                },
                Qt::QueuedConnection);
        });
        return true;
    }();
    Q_UNUSED(installed);
}

// A key pressed and let go, as a user taps it.
inline void tapKey(Qt::Key key, ServerClock &clock, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    ServerKeyboard::hold(key);
    sendKey(QEvent::KeyPress, key, clock.advance(), modifiers);
    ServerKeyboard::letGo(key);
    sendKey(QEvent::KeyRelease, key, clock.advance(), modifiers);
    QCoreApplication::processEvents();
}

inline void tapKeys(const QString &text, ServerClock &clock)
{
    for (const QChar character : text)
        tapKey(Qt::Key(character.toUpper().unicode()), clock);
}

// How the X server's repeats of a held key reach the client.
enum class Repeats {
    // A release and a press with one time, neither marked a repeat, the press right after the release.
    unmarkedPairs,
    // The same, each press reaching the client only a while after its release (a busy machine).
    latePresses,
    // The same, some halves of the pairs going to a window that takes no keys (one closing, or one a modal sheet
    // blocks), so Qt never delivers them.
    halvesLost,
    // A busy machine, all at once: what the event loop had to do (`meanwhile`: an answer, a window closing) lands
    // between a pair's release and its press, some halves are lost, and the last release comes 300 ms after the
    // key was let go.
    busy,
    // A machine so busy that the whole hold is read from the X server, and the key let go there, before Qt delivers
    // any of its repeats: asked then, the server has the key up.
    readAhead,
};

// The rest of a held key's hold on a machine so busy that all of it is read from the X server, the key let go there
// (`beforeLetGo` just before), before Qt delivers any of its `repeats`; `meanwhile` runs after each delivered repeat.
inline void repeatsReadAhead(Qt::Key key, int repeats, ServerClock &clock, const std::function<void()> &meanwhile = {},
                             Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                             const std::function<void()> &beforeLetGo = {})
{
    std::vector<ulong> times;
    for (int repeat = 0; repeat < repeats; ++repeat) {
        times.push_back(clock.advance());
        serverSends(QEvent::KeyRelease, key, times.back());
        serverSends(QEvent::KeyPress, key, times.back());
    }
    if (beforeLetGo)
        beforeLetGo();
    ServerKeyboard::letGo(key);
    const ulong letGoAt = clock.advance();
    serverSends(QEvent::KeyRelease, key, letGoAt);
    for (const ulong time : times) {
        deliverKey(QEvent::KeyRelease, key, time, modifiers);
        deliverKey(QEvent::KeyPress, key, time, modifiers);
        QCoreApplication::processEvents();
        if (meanwhile)
            meanwhile();
    }
    deliverKey(QEvent::KeyRelease, key, letGoAt, modifiers);
    QCoreApplication::processEvents();
}

// A key held as the X server sends it: pressed, then `repeats` times a release and a press with one time, then let
// go. `meanwhile` runs after the first press and after each repeat (within it, when `busy`), with the event loop
// running; `beforeLetGo` just before the key is let go.
inline void holdKey(Qt::Key key, int repeats, ServerClock &clock, Repeats how = Repeats::unmarkedPairs,
                    const std::function<void()> &meanwhile = {}, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                    const std::function<void()> &beforeLetGo = {})
{
    ServerKeyboard::hold(key);
    sendKey(QEvent::KeyPress, key, clock.advance(), modifiers);
    QCoreApplication::processEvents();
    if (meanwhile)
        meanwhile();
    // The first repeat comes a good while after the key went down.
    clock.advance(660);
    if (how == Repeats::readAhead) {
        repeatsReadAhead(key, repeats, clock, meanwhile, modifiers, beforeLetGo);
        return;
    }
    for (int repeat = 0; repeat < repeats; ++repeat) {
        const ulong time = clock.advance();
        // Busy, the first repeat's release goes to the window the press closed, the next repeat's halves are split by
        // what the event loop has to do, and the press of the one after goes to a window closing.
        const bool loseRelease = (how == Repeats::halvesLost && repeat % 3 == 1) || (how == Repeats::busy && repeat % 4 == 0);
        const bool losePress = (how == Repeats::halvesLost && repeat % 3 == 2) || (how == Repeats::busy && repeat % 4 == 2);
        if (loseRelease)
            serverSends(QEvent::KeyRelease, key, time);
        else
            sendKey(QEvent::KeyRelease, key, time, modifiers);
        if (how == Repeats::latePresses)
            QTest::qWait(200);
        if (how == Repeats::busy && repeat % 4 == 1) {
            QTest::qWait(100);
            if (meanwhile)
                meanwhile();
        }
        if (losePress)
            serverSends(QEvent::KeyPress, key, time);
        else
            sendKey(QEvent::KeyPress, key, time, modifiers);
        QCoreApplication::processEvents();
        if (meanwhile)
            meanwhile();
    }
    if (beforeLetGo)
        beforeLetGo();
    ServerKeyboard::letGo(key);
    const ulong letGoAt = clock.advance();
    if (how == Repeats::busy)
        QTest::qWait(300);
    sendKey(QEvent::KeyRelease, key, letGoAt, modifiers);
    QCoreApplication::processEvents();
}

} // namespace varnel::test
