/*
 * Works out and applies the frame a window needs to hold a minimum content size. configure()
 * measures the window and its screen, targetFrame() does the arithmetic without touching a widget,
 * and scheduleFor() defers configure() to the event loop.
 */
#include "App/WindowMinimumSizeConfigurator.h"

#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace varnel {

QRect WindowMinimumSizeConfigurator::targetFrame(QRect frame, QSize contentSize, QSize frameExtra,
                                                 QSize minimumContentSize, std::optional<QRect> availableArea)
{
    const QSize target(std::max(contentSize.width(), minimumContentSize.width()),
                       std::max(contentSize.height(), minimumContentSize.height()));
    // With content 900x700, minimum 980x680 and extra 2x30, target is 980x700 and needed 982x730.
    const QSize needed = target + frameExtra;
    const QSize size(std::max(frame.width(), needed.width()), std::max(frame.height(), needed.height()));
    // The top-left corner stays: the window grows downwards and to the right.
    int x = frame.left();
    int y = frame.top();
    if (availableArea) {
        const QRect &v = *availableArea;
        // left() + width() is the true edge; QRect::right() is one less. The left check comes
        // second, so a window wider than the area ends at its left edge.
        if (x + size.width() > v.left() + v.width())
            x = v.left() + v.width() - size.width();
        if (x < v.left())
            x = v.left();
        // Same order as the horizontal checks, seen from the bottom edge: a window taller than the area ends
        // aligned with the area's bottom.
        if (y < v.top())
            y = v.top();
        if (y + size.height() > v.top() + v.height())
            y = v.top() + v.height() - size.height();
    }
    return QRect(QPoint(x, y), size);
}

void WindowMinimumSizeConfigurator::configure(QWidget *window) const
{
    if (!window)
        return;
    window->setMinimumSize(m_minimumContentSize);
    const QRect frame = window->frameGeometry();
    const QSize extra = frame.size() - window->geometry().size();
    std::optional<QRect> area;
    if (const QScreen *screen = window->screen())
        area = screen->availableGeometry();
    const QRect target = targetFrame(frame, window->size(), extra, m_minimumContentSize, area);
    if (target != frame) {
        // resize() takes the size without the frame, move() the position with it, so the extra
        // comes off the size only.
        window->resize(target.size() - extra);
        window->move(target.topLeft());
    }
}

void WindowMinimumSizeConfigurator::scheduleFor(QWidget *widget) const
{
    // The minimum is copied because this object may be gone when the timer fires. With `widget` as
    // context, the call is dropped if the widget is destroyed first.
    QTimer::singleShot(0, widget, [minimum = m_minimumContentSize, widget] {
        WindowMinimumSizeConfigurator(minimum).configure(widget->window());
    });
}

} // namespace varnel
