#include "Behaviour/KeysDown.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHash>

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

void record(quint32 keyCode, Sent sent)
{
    static quint64 sentSoFar = 0;
    sent.order = ++sentSoFar;
    std::deque<Sent> &events = sentKeys()[keyCode];
    events.push_back(sent);
    if (events.size() > keptPerKey)
        events.pop_front();
}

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
            record(key->detail, Sent { kind == XCB_KEY_PRESS, key->time });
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

} // namespace varnel
