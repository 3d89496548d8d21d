#include "Behaviour/WriteButton.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QStyleHints>

namespace varnel {

namespace {

constexpr char guardedProperty[] = "varnelWriteButton";

// One watcher for every write button: the second press of a double-click may land on another write button than
// the first (the list under the pointer moved when the first write was answered), and it is the same gesture.
class WritePresses : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick)
            return false;
        const auto *mouse = static_cast<const QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        // A widget takes a double-click event as a second press; a window system may also deliver the second
        // press as a plain one, judged then by the platform's own interval and distance: at the same place on the
        // screen, or at the same place on the button pressed first, which the first write's answer moved and the
        // pointer followed. An event without a time (a synthetic one) is never judged by one.
        const quint64 at = mouse->timestamp();
        const QPointF where = mouse->globalPosition();
        const QStyleHints *hints = QGuiApplication::styleHints();
        const bool inTime = m_lastPress != 0 && at != 0 && at >= m_lastPress
            && at - m_lastPress < quint64(hints->mouseDoubleClickInterval());
        const QPointF onButton = mouse->position();
        const auto near = [hints](QPointF a, QPointF b) {
            return (a - b).manhattanLength() <= hints->mouseDoubleClickDistance();
        };
        const bool secondPress = type == QEvent::MouseButtonDblClick
            || (inTime && (near(where, m_lastPlace) || (watched == m_lastButton && near(onButton, m_lastOnButton))));
        m_lastPress = at;
        m_lastPlace = where;
        m_lastButton = watched;
        m_lastOnButton = onButton;
        return secondPress;
    }

private:
    quint64 m_lastPress = 0;
    QPointF m_lastPlace;
    QPointer<QObject> m_lastButton;
    QPointF m_lastOnButton;
};

WritePresses *writePresses()
{
    static QPointer<WritePresses> watcher;
    if (!watcher)
        watcher = new WritePresses(QCoreApplication::instance());
    return watcher;
}

} // namespace

void guardWriteButton(QAbstractButton *button)
{
    if (button->property(guardedProperty).toBool())
        return;
    button->setProperty(guardedProperty, true);
    button->installEventFilter(writePresses());
}

} // namespace varnel
