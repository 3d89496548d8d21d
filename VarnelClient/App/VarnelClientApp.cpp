/*
 * Creates the main window at its minimum size and runs the event loop around it.
 * createMainWindow() returns a window without a parent, which the caller owns and can pass to
 * run().
 */
#include "App/VarnelClientApp.h"

#include "App/RootView.h"
#include "App/WindowMinimumSizeConfigurator.h"
#include "Theme/MacTheme.h"
#include "Transport/BackgroundTask.h"

#include <QApplication>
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

int VarnelClientApp::run(std::unique_ptr<QWidget> window)
{
    window->show();
    const int status = QApplication::exec();
    // Destroyed explicitly, not at the end of scope, so the window is gone before
    // finishBackgroundWork() runs.
    window.reset();
    finishBackgroundWork();
    return status;
}

} // namespace varnel
