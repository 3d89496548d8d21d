#include "App/VarnelClientApp.h"

#include "App/RootView.h"
#include "App/WindowMinimumSizeConfigurator.h"
#include "Theme/MacTheme.h"

#include <QTimer>

namespace varnel {

QWidget *VarnelClientApp::createMainWindow()
{
    MacTheme::applyPalette();
    auto *window = new RootView;
    window->setWindowTitle(QStringLiteral("Varnel"));
    window->setMinimumSize(minimumContentSize);
    window->resize(minimumContentSize);
    // The frame is known only once the window is on screen.
    QTimer::singleShot(0, window, [window] { WindowMinimumSizeConfigurator(minimumContentSize).configure(window); });
    return window;
}

} // namespace varnel
