#pragma once

#include <QRect>
#include <QSize>

#include <optional>

class QWidget;

namespace varnel {

// Holds a window at a minimum content size: grows it (never shrinks) downwards and to the right, then moves it
// back inside the screen's available area without changing its size.
class WindowMinimumSizeConfigurator
{
public:
    explicit WindowMinimumSizeConfigurator(QSize minimumContentSize) : m_minimumContentSize(minimumContentSize) { }

    void configure(QWidget *window) const;
    // Configures the window that holds `widget` once the event loop is back: after every change of screen, as
    // the window's content may have changed what it needs.
    void scheduleFor(QWidget *widget) const;

    // The frame a window should get; `frameExtra` is the frame's size minus the content's (title bar, borders).
    // Screen coordinates with y growing downwards.
    static QRect targetFrame(QRect frame, QSize contentSize, QSize frameExtra, QSize minimumContentSize,
                             std::optional<QRect> availableArea);

private:
    QSize m_minimumContentSize;
};

} // namespace varnel
