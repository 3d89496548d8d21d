#pragma once

#include "support/TestSignals.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>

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

} // namespace varnel::test
