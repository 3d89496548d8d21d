#include "App/VarnelClientApp.h"

#include <QWidget>

namespace varnel {

QWidget *VarnelClientApp::createMainWindow()
{
    auto *window = new QWidget;
    window->setObjectName(QStringLiteral("rootWindow"));
    window->setWindowTitle(QStringLiteral("Varnel"));
    window->setMinimumSize(minimumWidth, minimumHeight);
    window->resize(minimumWidth, minimumHeight);
    return window;
}

} // namespace varnel
