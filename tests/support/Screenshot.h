#pragma once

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

} // namespace varnel::test
