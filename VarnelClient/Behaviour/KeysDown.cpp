#include "Behaviour/KeysDown.h"

#include <QAbstractEventDispatcher>
#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHash>
#include <QPointer>
#include <QWindow>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <memory>

#if VARNEL_HAS_XCB
#include <xcb/xcb.h>
#endif

namespace varnel {

namespace {

// One key event the server sent, or the mark of a release this application never saw.
struct Sent
{
    bool press = false;
    quint32 time = 0;
    bool letGoUnseen = false;
    // Its place among every key event the server sent.
    quint64 order = 0;
};

// Enough of each key's events to judge those Qt has still to deliver on a busy machine: a hold of seconds.
constexpr std::size_t keptPerKey = 512;

QHash<quint32, std::deque<Sent>> &sentKeys()
{
    static QHash<quint32, std::deque<Sent>> sent;
    return sent;
}

// The place of the last event Qt delivered.
quint64 &lastDelivered()
{
    static quint64 order = 0;
    return order;
}

// Its place among every key event the server sent.
quint64 record(quint32 keyCode, Sent sent)
{
    static quint64 sentSoFar = 0;
    sent.order = ++sentSoFar;
    std::deque<Sent> &events = sentKeys()[keyCode];
    events.push_back(sent);
    if (events.size() > keptPerKey)
        events.pop_front();
    return sent.order;
}

std::function<void(const ServerKeyEvent &)> &replacedSending()
{
    static std::function<void(const ServerKeyEvent &)> send;
    return send;
}

void sendWithTheServer([[maybe_unused]] const ServerKeyEvent &sent)
{
#if VARNEL_HAS_XCB
    auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    auto *x11 = application ? application->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return;
    xcb_key_press_event_t event {};
    event.response_type = sent.press ? XCB_KEY_PRESS : XCB_KEY_RELEASE;
    event.detail = xcb_keycode_t(sent.keyCode);
    event.time = sent.time;
    event.state = sent.state;
    event.event = xcb_window_t(sent.window);
    event.same_screen = 1;
    // To this application, which made the window; it comes back marked as sent, after what the server had before.
    xcb_send_event(connection, 0, event.event, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
    xcb_flush(connection);
#endif
}

// Keys the server sent to a window a modal dialog blocks, on their way to the dialog. Qt drops a key aimed at a
// blocked window before anything of the application sees it, and routes each key to the window the server last said
// has the keyboard: a key is sent to the dialog again only once it has the keyboard, and until every key sent again
// is back, the keys that follow are sent after them, so none overtakes another. Keys read from the server before the
// dialog opened but not yet delivered (a Tab a few milliseconds after the Return that opens it, read with it) are
// dropped as well once it has: they go to the dialog the same way.
class KeysToDialog : public QObject
{
public:
    static KeysToDialog &instance()
    {
        // Never destroyed, as the filter that uses it.
        static auto *const keys = new KeysToDialog;
        return *keys;
    }

    // Whether `sent`, marked as sent by a client, is one sent again from here coming back: Qt routes it now.
    bool comingBack(const ServerKeyEvent &sent)
    {
        if (m_sentAgain.empty() || !sameKey(m_sentAgain.front(), sent))
            return false;
        m_sentAgain.pop_front();
        return true;
    }

    // Whether `sent` is held here on its way to the dialog rather than routed by Qt now.
    bool take(const ServerKeyEvent &sent)
    {
        QWindow *dialog = QGuiApplication::modalWindow();
        if (dialog != m_dialog) {
            // The dialog these were for has gone (or another came over it): what waited for it goes too.
            m_held.clear();
            m_sentAgain.clear();
            m_dialog = dialog;
        }
        if (!dialog || !dialog->isVisible())
            return false;
        if (m_held.empty() && m_sentAgain.empty() && !blockedBy(dialog, sent.window))
            return false;
        m_held.push_back(sent);
        sendOn();
        return true;
    }

    // `sent`, the `order`th key event the server sent, is left to Qt to route.
    void routed(const ServerKeyEvent &sent, quint64 order) { m_routed.push_back({ sent, order }); }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && watched->isWindowType())
            opening(static_cast<QWindow *>(watched));
        return false;
    }

private:
    KeysToDialog()
    {
        if (auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
            connect(application, &QGuiApplication::focusWindowChanged, this, &KeysToDialog::sendOn);
            application->installEventFilter(this);
        }
        // Qt delivers what it reads from the server in the same pass: by the time the loop waits, every key routed
        // has been delivered or dropped.
        if (auto *dispatcher = QAbstractEventDispatcher::instance())
            connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] { m_routed.clear(); });
    }

    // A modal dialog opens while Qt still holds keys it read for a window the dialog now blocks: taken here, in the
    // order typed, before what the server sends the blocked window from now on.
    void opening(QWindow *dialog)
    {
        if (dialog->modality() == Qt::NonModal)
            return;
        std::deque<ServerKeyEvent> pending;
        for (const auto &[sent, order] : m_routed)
            if (order > lastDelivered() && blockedBy(dialog, sent.window))
                pending.push_back(sent);
        m_routed.clear();
        if (pending.empty())
            return;
        if (dialog != m_dialog) {
            m_held.clear();
            m_sentAgain.clear();
            m_dialog = dialog;
        }
        m_held.insert(m_held.begin(), pending.begin(), pending.end());
        sendOn();
    }

    static bool sameKey(const ServerKeyEvent &one, const ServerKeyEvent &other)
    {
        return one.press == other.press && one.keyCode == other.keyCode && one.time == other.time;
    }

    // Whether the window the server sent a key to is one of this application's that `dialog` blocks.
    static bool blockedBy(const QWindow *dialog, quint64 window)
    {
        for (const QWindow *shown : QGuiApplication::topLevelWindows()) {
            if (shown == dialog || !shown->handle() || shown->winId() != window)
                continue;
            if (dialog->modality() == Qt::ApplicationModal)
                return true;
            for (const QWindow *parent = dialog->transientParent(); parent; parent = parent->transientParent())
                if (parent == shown)
                    return true;
        }
        return false;
    }

    void sendOn()
    {
        if (!m_dialog || m_held.empty() || QGuiApplication::focusWindow() != m_dialog)
            return;
        const auto window = quint64(m_dialog->winId());
        while (!m_held.empty()) {
            ServerKeyEvent sent = m_held.front();
            m_held.pop_front();
            sent.window = window;
            m_sentAgain.push_back(sent);
            if (const auto &send = replacedSending())
                send(sent);
            else
                sendWithTheServer(sent);
        }
    }

    QPointer<QWindow> m_dialog;
    std::deque<ServerKeyEvent> m_held;
    std::deque<ServerKeyEvent> m_sentAgain;
    // What was left to Qt since the loop last waited, each with its place among the server's key events.
    std::deque<std::pair<ServerKeyEvent, quint64>> m_routed;
};

class ServerKeys : public QAbstractNativeEventFilter
{
public:
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
#if VARNEL_HAS_XCB
        if (eventType != "xcb_generic_event_t" || !message)
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        const uint8_t kind = event->response_type & 0x7f;
        if (kind == XCB_KEY_PRESS || kind == XCB_KEY_RELEASE) {
            const auto *key = static_cast<const xcb_key_press_event_t *>(message);
            const ServerKeyEvent sent { kind == XCB_KEY_PRESS, key->detail, key->time, key->state, key->event };
            KeysToDialog &toDialog = KeysToDialog::instance();
            // Sent again from here: recorded as the server first sent it.
            const bool fromAClient = event->response_type & 0x80;
            if (fromAClient && toDialog.comingBack(sent))
                return false;
            const quint64 order = record(key->detail, Sent { sent.press, key->time });
            // Only what the server itself sent is held and sent again: a key a client sent (one of ours that came back
            // out of turn, say) sent again would come back and be sent again without end.
            if (fromAClient)
                return false;
            if (toDialog.take(sent))
                return true;
            toDialog.routed(sent, order);
            return false;
        }
#else
        Q_UNUSED(eventType);
        Q_UNUSED(message);
#endif
        return false;
    }
};

std::function<std::optional<bool>(int, quint32)> &replacedAnswer()
{
    static std::function<std::optional<bool>(int, quint32)> answer;
    return answer;
}

std::optional<bool> askTheServer([[maybe_unused]] quint32 keyCode)
{
#if VARNEL_HAS_XCB
    auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    auto *x11 = application ? application->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection || keyCode == 0 || keyCode > 255)
        return std::nullopt;
    std::unique_ptr<xcb_query_keymap_reply_t, decltype(&std::free)> keymap(
        xcb_query_keymap_reply(connection, xcb_query_keymap(connection), nullptr), &std::free);
    if (!keymap)
        return std::nullopt;
    return (keymap->keys[keyCode / 8] & (1u << (keyCode % 8))) != 0;
#else
    return std::nullopt;
#endif
}

} // namespace

ServerSent serverSent(quint32 keyCode, ulong time, bool press)
{
    const auto found = sentKeys().constFind(keyCode);
    if (keyCode == 0 || found == sentKeys().cend())
        return ServerSent::unknown;
    const std::deque<Sent> &events = *found;
    const auto serverTime = quint32(time);
    // The latest such event: a server time comes back only after some fifty days.
    auto at = events.size();
    while (at > 0) {
        const Sent &event = events[at - 1];
        if (!event.letGoUnseen && event.press == press && event.time == serverTime)
            break;
        --at;
    }
    if (at == 0)
        return ServerSent::unknown;
    const std::size_t index = at - 1;
    if (press) {
        // What came before: a release of the same time makes it a repeat; a press with no release between, too,
        // unless the key was let go unseen meanwhile.
        bool letGoUnseen = false;
        for (std::size_t before = index; before > 0; --before) {
            const Sent &event = events[before - 1];
            if (event.letGoUnseen) {
                letGoUnseen = true;
                continue;
            }
            if (!event.press)
                return event.time == serverTime ? ServerSent::repeat : ServerSent::press;
            return letGoUnseen ? ServerSent::press : ServerSent::repeat;
        }
        return ServerSent::press;
    }
    for (std::size_t after = index + 1; after < events.size(); ++after) {
        const Sent &event = events[after];
        if (event.letGoUnseen)
            continue;
        return event.press && event.time == serverTime ? ServerSent::repeatHalf : ServerSent::release;
    }
    return ServerSent::unknown;
}

ulong serverTimeOfDelivered(quint32 keyCode, bool press, ulong stamped)
{
    const auto found = sentKeys().constFind(keyCode);
    if (keyCode == 0 || found == sentKeys().cend())
        return stamped;
    const std::deque<Sent> &events = *found;
    const Sent *delivered = nullptr;
    if (stamped != 0) {
        for (auto at = events.size(); at > 0 && !delivered; --at)
            if (!events[at - 1].letGoUnseen && events[at - 1].press == press && events[at - 1].time == quint32(stamped))
                delivered = &events[at - 1];
    } else {
        // One Qt dropped (its window gone or blocked) lies before a later one delivered, and is passed over.
        for (const Sent &event : events)
            if (!event.letGoUnseen && event.press == press && event.order > lastDelivered()) {
                delivered = &event;
                break;
            }
    }
    if (!delivered)
        return stamped;
    lastDelivered() = std::max(lastDelivered(), delivered->order);
    return delivered->time;
}

std::optional<bool> keyDownNow(int key, quint32 keyCode)
{
    if (const auto &answer = replacedAnswer())
        return answer(key, keyCode);
    return askTheServer(keyCode);
}

void keyLetGoUnseen(quint32 keyCode)
{
    if (keyCode != 0 && sentKeys().contains(keyCode))
        record(keyCode, Sent { false, 0, true });
}

void watchServerKeys(QCoreApplication &application)
{
    // Never destroyed: a filter's end reaches for the event dispatcher, which is gone once the application is.
    static auto *const watcher = new ServerKeys;
    application.installNativeEventFilter(watcher);
}

void answerKeyDownWith(std::function<std::optional<bool>(int key, quint32 keyCode)> answer)
{
    replacedAnswer() = std::move(answer);
}

void sendKeysBackWith(std::function<void(const ServerKeyEvent &event)> send)
{
    replacedSending() = std::move(send);
}

} // namespace varnel
