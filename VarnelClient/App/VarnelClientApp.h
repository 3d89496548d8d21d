#pragma once

#include <QSize>

#include <memory>

class QWidget;

namespace varnel {

// The application's one window.
class VarnelClientApp
{
public:
    static constexpr QSize minimumContentSize { 980, 680 };

    // The root view as a top-level window, held at the minimum content size.
    static QWidget *createMainWindow();

    // Shows `window` and runs the application until it closes. The window goes first, and every load with it; a
    // write the user pressed runs on to its end or its own timeout, and only then does this return.
    static int run(std::unique_ptr<QWidget> window);
};

} // namespace varnel
