#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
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

// Lets entrance animations finish first, as a person would see the screen, then saves it.
inline bool grabScreen(QWidget *widget, const QString &name)
{
    QDeadlineTimer settle(300);
    while (!settle.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return saveScreenshot(*widget, name);
}

} // namespace varnel::test
