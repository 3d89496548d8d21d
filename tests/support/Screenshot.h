#pragma once

#include "support/Motion.h"

#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace varnel::test {

// Saves a picture of the widget next to the test binary (build tree only) for a person to look at.
inline bool saveScreenshot(QWidget &widget, const QString &name)
{
    const QString directory = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(directory);
    return widget.grab().save(directory + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// Waits for the screen to settle (every animation ended), as a person would see it, then saves it. The wait runs
// the event loop, which may close and delete the widget (a sheet its write closed): one gone by then is not
// drawn, and nothing is saved.
inline bool grabScreen(QWidget *widget, const QString &name)
{
    const QPointer<QWidget> shown(widget);
    waitForAnimations();
    return shown && saveScreenshot(*shown, name);
}

} // namespace varnel::test
