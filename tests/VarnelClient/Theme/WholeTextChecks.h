#pragma once

// Checks that a service text meant to be read whole is shown to its last line and that the user can get there.

#include "Theme/ThemeWidgets.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QScrollArea>
#include <QString>

#include <gtest/gtest.h>

namespace varnel::test {

// About `characters` characters of prose in lines of varied length, then a line of its own: a screen that shows the
// text whole shows that line.
inline QString longTextEndingWith(const QString &lastLine, int characters = 6000)
{
    QString text;
    for (int line = 0; text.size() < characters; ++line)
        text += QStringLiteral("第%1段：更新说明与核验记录。").arg(line).repeated(1 + line % 4) + QLatin1Char('\n');
    return text + lastLine;
}

// Whether `label` shows its whole text: every line laid out and none cut, as tall as its lines, and its last line
// inside the window once each scroll area around it is scrolled there.
inline ::testing::AssertionResult shownWholeToItsLastLine(NaturalWidthLabel *label, const QString &lastLine)
{
    if (!label || !label->isVisible())
        return ::testing::AssertionFailure() << "the label is not on screen";
    QCoreApplication::processEvents();
    const QStringList lines = label->shownLines(label->contentsRect().width());
    const QString shownLast = lines.isEmpty() ? QString() : lines.last();
    if (shownLast != lastLine || label->isElided())
        return ::testing::AssertionFailure() << "its last line shows as \"" << shownLast.toStdString()
                                             << "\", elided: " << label->isElided();
    const int needed = label->heightForWidth(label->width());
    if (label->height() < needed)
        return ::testing::AssertionFailure() << "it gets " << label->height() << " of the " << needed
                                             << " points its lines need";
    const int lineSpacing = label->fontMetrics().lineSpacing();
    const QPoint lastLineTop(0, label->contentsRect().top() + (int(lines.size()) - 1) * lineSpacing);
    // Scrolled there from the innermost area out, as a user would.
    for (QWidget *ancestor = label->parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        if (auto *area = qobject_cast<QScrollArea *>(ancestor)) {
            const QPoint inContent = label->mapTo(area->widget(), lastLineTop);
            area->ensureVisible(inContent.x(), inContent.y() + lineSpacing / 2, 0, lineSpacing);
            QCoreApplication::processEvents();
        }
    }
    for (QWidget *ancestor = label->parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        auto *area = qobject_cast<QAbstractScrollArea *>(ancestor);
        QWidget *view = area ? area->viewport() : ancestor;
        const QPoint shown = label->mapTo(view, lastLineTop);
        if (!view->rect().contains(shown))
            return ::testing::AssertionFailure() << "its last line lies outside " << ancestor->metaObject()->className()
                                                 << " \"" << ancestor->objectName().toStdString() << "\" at "
                                                 << shown.y();
    }
    return ::testing::AssertionSuccess();
}

} // namespace varnel::test
