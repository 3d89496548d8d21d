#pragma once

#include <QtGlobal>

#include <functional>
#include <optional>

class QCoreApplication;

namespace varnel {

// What the window system knows of the keyboard, so that a held key's repeats are told from new presses by what the
// server sent and answers, never by the client's own clock (which a busy machine puts far behind the server's).

// How the X server sent one key event (a key's code as the server names it, its server time, press or release),
// judged from everything it sent for that key before Qt routed any of it: Qt drops a key event aimed at a window
// that is gone or blocked, and on a busy machine the server's events are all read long before they are delivered.
enum class ServerSent {
    unknown,   // not sent by the X server, or not yet followed by what tells it
    press,     // the key went down
    repeat,    // a press while the key was held: after a release of the same time, or with no release since
    release,   // the key was let go
    repeatHalf // a release followed by a press of the same time: the key is still held
};
ServerSent serverSent(quint32 keyCode, ulong time, bool press);

// The server's time of a key event Qt delivers now, from its code, press or release, and the time Qt stamped it with
// (Qt 6.4's xcb stamps presses and releases 0). Qt delivers in the order the server sent, so an unstamped event is
// the first of its kind for its key after the last one delivered. Once for each event as Qt delivers it.
ulong serverTimeOfDelivered(quint32 keyCode, bool press, ulong stamped);

// Whether `key` (its Qt key and the server's code for it) is down now, as the window system answers; nothing where
// it cannot tell (offscreen, Wayland: there the platform marks its own repeats).
std::optional<bool> keyDownNow(int key, quint32 keyCode);

// `keyCode` was let go where this application did not see it (with the keyboard at another application): its next
// press is a new one.
void keyLetGoUnseen(quint32 keyCode);

// Watches every key event the X server sends this application, before Qt routes it. A key the server sends to a
// window a modal dialog blocks (the dialog has just opened, and the server still has the keyboard on the window
// beneath: a Tab right after the Return that opened it) reaches the dialog, in the order typed: it is held until the
// dialog has the keyboard, then sent to it again, and the keys that follow go the same way until it is through. So
// too a key read from the server with the one that opened the dialog, which Qt holds for the window beneath and
// drops once the dialog is open.
void watchServerKeys(QCoreApplication &application);

// A key event as the X server sends it, with the window it was sent to.
struct ServerKeyEvent
{
    bool press = false;
    quint32 keyCode = 0;
    quint32 time = 0;
    quint16 state = 0;
    quint64 window = 0;
};

// How a held key event is sent to the dialog again (to `event.window`) replaced by `send` (a test replaying what a
// server does); an empty function gives the window system's own back.
void sendKeysBackWith(std::function<void(const ServerKeyEvent &event)> send);

// The window system's answer to keyDownNow replaced by `answer` (a test replaying what a server sends); an empty
// function gives the window system's own back.
void answerKeyDownWith(std::function<std::optional<bool>(int key, quint32 keyCode)> answer);

} // namespace varnel
