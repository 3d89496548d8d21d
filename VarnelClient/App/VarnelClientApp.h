#pragma once

#include <QSize>

class QWidget;

namespace varnel {

// The application's one window.
class VarnelClientApp
{
public:
    static constexpr QSize minimumContentSize { 980, 680 };

    // The root view as a top-level window, held at the minimum content size.
    static QWidget *createMainWindow();
};

} // namespace varnel
