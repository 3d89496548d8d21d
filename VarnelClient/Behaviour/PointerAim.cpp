#include "Behaviour/PointerAim.h"

#include "Behaviour/RowBehaviour.h"

#include <QApplication>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QStyleHints>
#include <QVariant>
#include <QWidget>
#include <QWindow>

#include <chrono>
#include <limits>
#include <optional>
#include <utility>

namespace varnel {

namespace {

// What the window settles to under the pointer this soon after the pointer or the wheel moved is aimed at: the page
// may have been caught between a layout and the follow that keeps its place.
constexpr qint64 settling = 100;

std::function<qint64()> &injectedClock()
{
    static std::function<qint64()> clock;
    return clock;
}

qint64 now()
{
    if (const auto &clock = injectedClock())
        return clock();
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

QWidget *widgetOf(const QWindow *window)
{
    const QWidgetList tops = QApplication::topLevelWidgets();
    for (QWidget *top : tops) {
        if (top->windowHandle() == window)
            return top;
    }
    return nullptr;
}

// Judges every press where the window system delivers it, before any widget sees it (nor takes focus from it).
// What is under the pointer is looked at as the pointer moves, as the press comes, and after each paint of the window
// it is over: what the user saw, not the moment a layout and the page's follow are between each other.
class PointerAimFilter : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched->isWidgetType()) {
            // Posted during the paint, so looked at once the window shows what changed.
            if (event->type() == QEvent::UpdateRequest && watched == m_top)
                lookLater();
            return false;
        }
        if (!watched->isWindowType())
            return false;
        auto *window = static_cast<QWindow *>(watched);
        switch (event->type()) {
        case QEvent::MouseMove:
            pointedAt(window, static_cast<QMouseEvent *>(event)->position());
            // The rest of a press taken by nothing: no drag starts from it.
            return m_taken != Qt::NoButton;
        case QEvent::Enter:
            pointedAt(window, static_cast<QEnterEvent *>(event)->position());
            break;
        case QEvent::Wheel:
            // The user moves the page under the pointer: what it brings there is aimed at.
            m_movedAt = now();
            lookLater();
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseButtonRelease:
            return takenByNothing(window, static_cast<QMouseEvent *>(event));
        default:
            break;
        }
        return false;
    }

private:
    bool takenByNothing(QWindow *window, const QMouseEvent *mouse)
    {
        const Qt::MouseButton button = mouse->button();
        if (mouse->type() == QEvent::MouseButtonRelease) {
            const bool taken = m_taken.testFlag(button);
            m_taken.setFlag(button, false);
            return taken;
        }
        // The second press of a double-click goes where its press went; one whose first press reached nothing was
        // sent on as a first press already.
        if (mouse->type() == QEvent::MouseButtonDblClick)
            return m_taken.testFlag(button) || std::exchange(m_firstAgain, false);
        const bool afterTaken = std::exchange(m_lastTaken, false);
        m_firstAgain = false;
        if (QApplication::activePopupWidget())
            return false;
        pointedAt(window, mouse->position());
        if (m_control && !m_aimed && now() - m_since < pointerAim::unseenFor) {
            m_taken.setFlag(button);
            m_lastTaken = true;
            return true;
        }
        if (!afterTaken || !mouse->flags().testFlag(Qt::MouseEventCreatedDoubleClick))
            return false;
        // The window system made it the second press of a double-click with the press that reached nothing: it is the
        // user's first, and goes as one (a write button takes no double-click's second press, and the focus would
        // move where nothing was pressed).
        QMouseEvent first(QEvent::MouseButtonPress, mouse->position(), mouse->scenePosition(), mouse->globalPosition(),
                          button, mouse->buttons(), mouse->modifiers(), mouse->pointingDevice());
        first.setTimestamp(mouse->timestamp());
        QCoreApplication::sendEvent(window, &first);
        m_firstAgain = true;
        return true;
    }

    void pointedAt(QWindow *window, QPointF at)
    {
        const bool otherWindow = window != m_window;
        if (otherWindow) {
            m_window = window;
            m_top = widgetOf(window);
        }
        if (otherWindow || at != m_at) {
            m_at = at;
            m_movedAt = now();
        }
        look();
    }

    void lookLater()
    {
        if (std::exchange(m_lookPosted, true))
            return;
        QMetaObject::invokeMethod(this, &PointerAimFilter::look, Qt::QueuedConnection);
    }

    void look()
    {
        m_lookPosted = false;
        QWidget *top = m_top;
        if (!top || !m_at || !top->isVisible()) {
            m_control = nullptr;
            return;
        }
        QWidget *control = top->childAt(m_at->toPoint());
        if (!control)
            control = top;
        QVariant record = recordShownAt(control);
        const qint64 at = now();
        const bool sameWindow = m_control && m_control->window() == top;
        if (sameWindow && control == m_control && record == m_record) {
            // Moved on over it further than a hand's tremor: the user steers to it.
            const int tremor = QGuiApplication::styleHints()->mouseDoubleClickDistance();
            if (!m_aimed && (*m_at - m_arrivedAt).manhattanLength() > tremor)
                m_aimed = true;
            return;
        }
        m_control = control;
        m_record = std::move(record);
        m_since = at;
        m_arrivedAt = *m_at;
        // A window opening or closing under the pointer is no list moving under it.
        m_aimed = !sameWindow || at - m_movedAt <= settling;
    }

    QPointer<QWindow> m_window;
    QPointer<QWidget> m_top;
    // Where the pointer was last seen in that window: it leaves only by moving, which tells where it went.
    std::optional<QPointF> m_at;
    qint64 m_movedAt = std::numeric_limits<qint64>::min() / 2;
    // What is under the pointer, the record its row shows, since when and where the pointer was then, and whether
    // the pointer (or the wheel) brought it there.
    QPointer<QWidget> m_control;
    QVariant m_record;
    qint64 m_since = 0;
    QPointF m_arrivedAt;
    bool m_aimed = true;
    // Buttons whose press was taken by nothing, until their release.
    Qt::MouseButtons m_taken;
    // The last press was taken by nothing; the window system's double-click that followed it is sent on as a press.
    bool m_lastTaken = false;
    bool m_firstAgain = false;
    bool m_lookPosted = false;
};

} // namespace

void guardPointerAim(QApplication &application)
{
    application.installEventFilter(new PointerAimFilter(&application));
}

void pointerAim::setClock(std::function<qint64()> clock)
{
    injectedClock() = std::move(clock);
}

} // namespace varnel
