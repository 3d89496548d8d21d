#pragma once

#include "support/Motion.h"

#include <QCoreApplication>
#include <QDir>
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

// Waits for the screen to settle (every animation ended), as a person would see it, then saves it.
inline bool grabScreen(QWidget *widget, const QString &name)
{
    waitForAnimations();
    return saveScreenshot(*widget, name);
}

} // namespace varnel::test
