/*
 * Starts the client: process-wide setup comes first, then the main window goes to run(), whose
 * result is the exit code.
 */
#include "App/FreedMemory.h"
#include "App/VarnelClientApp.h"
#include "Behaviour/ApplicationBehaviour.h"
#include "Behaviour/DesktopSettings.h"

#include <QApplication>
#include <QWidget>

#include <memory>

int main(int argc, char **argv)
{
    varnel::limitAllocatorHeaps();
    QApplication app(argc, argv);
    varnel::installApplicationBehaviour(app);
    varnel::reserveAccessibilityEntries();
    // A local of main, so it outlives the run() call below.
    varnel::DesktopSettings desktopSettings(QDBusConnection::sessionBus());
    return varnel::VarnelClientApp::run(std::unique_ptr<QWidget>(varnel::VarnelClientApp::createMainWindow()));
}
