#pragma once

// Checks that a service text meant to be read whole is shown to its last line and that the user can get there.

#include "Theme/ServiceText.h"
#include "Theme/StatusPill.h"
#include "Theme/ThemeWidgets.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAccessible>
#include <QCoreApplication>
#include <QHelpEvent>
#include <QScrollArea>
#include <QString>
#include <QToolTip>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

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

// The tooltip a pointer resting at `local` in `widget` shows: the event goes where a real one would (the topmost
// widget there that takes pointer events, then its parents), and nothing shown reads as empty.
inline QString toolTipAt(QWidget *widget, const QPoint &local)
{
    QWidget *window = widget->window();
    const QPoint inWindow = widget->mapTo(window, local);
    const QPoint global = window->mapToGlobal(inWindow);
    // A tooltip being hidden keeps its text a while: a marker tells "nothing shown" from the last one.
    const QString marker = QStringLiteral("\u2063no tooltip\u2063");
    QToolTip::showText(global, marker);
    QWidget *target = window->childAt(inWindow);
    if (!target)
        target = window;
    QHelpEvent help(QEvent::ToolTip, target->mapFrom(window, inWindow), global);
    QCoreApplication::sendEvent(target, &help);
    const QString shown = QToolTip::isVisible() ? QToolTip::text() : QString();
    QToolTip::hideText();
    return shown == marker ? QString() : shown;
}

// Whether a tooltip holds `whole` as plainToolTip() writes it, to what a tooltip can hold: whole, or, in a tooltip
// the screen cut, from its start to the cut, the tooltip being what plainToolTip() writes for the text before it
// and `whole`.
inline bool holdsWhole(const QString &toolTip, const QString &whole)
{
    const auto paragraph = [](const QString &written) {
        const qsizetype open = written.indexOf(QLatin1Char('>')) + 1;
        return written.mid(open, written.size() - open - qsizetype(qstrlen("</p>")));
    };
    const QString escaped = paragraph(plainToolTip(whole));
    if (escaped.isEmpty())
        return false;
    if (toolTip.contains(escaped))
        return true;
    QString shown = paragraph(toolTip);
    if (!shown.endsWith(QChar(0x2026)))
        return false;
    shown.chop(1);
    shown.replace(QLatin1String("&lt;"), QLatin1String("<"))
        .replace(QLatin1String("&gt;"), QLatin1String(">"))
        .replace(QLatin1String("&quot;"), QLatin1String("\""))
        .replace(QLatin1String("&amp;"), QLatin1String("&"));
    const QString text = shownText(whole);
    for (qsizetype start = shown.indexOf(text.front()); start >= 0; start = shown.indexOf(text.front(), start + 1)) {
        if (text.startsWith(QStringView(shown).mid(start)) && plainToolTip(shown.left(start) + text) == toolTip)
            return true;
    }
    return false;
}

// The accessible name of `widget` or of one of its parents up to `reader` (the widget a user points at) holds
// `whole` as spoken. Accessibility drops mnemonic ampersands from a label's text: they are left out on both sides.
inline bool readWhole(QWidget *widget, QWidget *reader, const QString &whole)
{
    QString wanted = spokenText(whole);
    wanted.remove(QLatin1Char('&'));
    for (QWidget *at = widget; at; at = at->parentWidget()) {
        if (QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(at)) {
            if (accessible->text(QAccessible::Name).remove(QLatin1Char('&')).contains(wanted))
                return true;
        }
        if (at == reader || at->isWindow())
            break;
    }
    return false;
}

// Whether `label` shows less than its text at its width: a label of many lines or one clipped to its width by
// their own rule; any other label by the width its text needs on one line.
inline bool cutsItsText(const QLabel *label)
{
    if (auto *natural = qobject_cast<const NaturalWidthLabel *>(label))
        return natural->isElided();
    bool cut = false;
    if (isClippedToWidth(label)) {
        clippedLine(label->text(), QFontMetricsF(label->font()), label->contentsRect().width(), &cut);
        return cut;
    }
    if (label->wordWrap() || label->text().isEmpty() || label->textFormat() == Qt::RichText)
        return false;
    const QFontMetricsF metrics(label->font());
    for (const QString &line : label->text().split(QLatin1Char('\n')))
        cut = cut || metrics.horizontalAdvance(line) > label->contentsRect().width() + 0.5;
    return cut;
}

// Every text on `page` that is shown cut, where it is in view, and whose whole text neither the tooltip under the
// pointer nor the accessible name holds: labels, status pills and the painted rows of lists.
inline QStringList cutTextsOutOfReach(QWidget *page)
{
    QStringList found;
    const auto describe = [](QWidget *widget, const QString &whole) {
        return QStringLiteral("%1 \"%2\" (%3…)")
            .arg(QString::fromLatin1(widget->metaObject()->className()), widget->objectName(), whole.left(24));
    };
    const auto check = [&](QWidget *widget, const QPoint &at, const QString &whole, bool readsWhole) {
        const QString tip = toolTipAt(widget, at);
        QStringList missing;
        if (!holdsWhole(tip, whole))
            missing << (tip.isEmpty() ? QStringLiteral("no tooltip") : QStringLiteral("a tooltip without it"));
        if (!readsWhole)
            missing << QStringLiteral("an accessible name without it");
        if (!missing.isEmpty())
            found << describe(widget, whole) + QStringLiteral(": cut, with ") + missing.join(QStringLiteral(" and "));
    };
    QCoreApplication::processEvents();
    for (QWidget *widget : page->findChildren<QWidget *>()) {
        if (!widget->isVisible())
            continue;
        const QRegion shown = widget->visibleRegion();
        if (shown.isEmpty())
            continue;
        const QPoint at = shown.begin()->center();
        QWidget *window = widget->window();
        QWidget *reader = window->childAt(widget->mapTo(window, at));
        if (auto *label = qobject_cast<QLabel *>(widget)) {
            if (cutsItsText(label))
                check(label, at, label->text(), readWhole(label, reader, label->text()));
        } else if (auto *pill = qobject_cast<StatusPill *>(widget)) {
            if (pill->isElided())
                check(pill, at, pill->text(), readWhole(pill, reader, pill->text()));
        } else if (auto *list = qobject_cast<QAbstractItemView *>(widget)) {
            QAbstractItemModel *model = list->model();
            auto *rows = dynamic_cast<ClippedRowDelegate *>(list->itemDelegate());
            for (int row = 0; model && row < model->rowCount(); ++row) {
                const QModelIndex index = model->index(row, 0);
                const QRect rect = list->visualRect(index) & list->viewport()->rect();
                const QString whole = index.data(Qt::DisplayRole).toString();
                // A row whose delegate keeps no account of its cuts may cut at any width.
                if (rect.isEmpty() || whole.isEmpty() || (rows && !rows->cutsText(list->visualRect(index), index)))
                    continue;
                const bool readsWhole = index.data(Qt::AccessibleTextRole).toString().contains(spokenText(whole));
                check(list->viewport(), rect.center(), whole, readsWhole);
            }
        }
    }
    return found;
}

// What a screen reader reaches of `window` walking its accessibility tree from the window's object down, child by
// child: the names of what it passes, and each list named `listName` read as the names of its items, in order. An
// item that does not know its place in its list, or a list whose parent is not where it was found, reads as a fault.
struct ReadFromWindow
{
    QStringList names;
    std::vector<QStringList> lists;
};

inline ReadFromWindow readFromWindow(QWidget *window, const QString &listName)
{
    ReadFromWindow read;
    const std::function<void(QAccessibleInterface *)> walk = [&](QAccessibleInterface *node) {
        for (int i = 0; i < node->childCount(); ++i) {
            QAccessibleInterface *child = node->child(i);
            if (!child)
                continue;
            const QString name = child->text(QAccessible::Name);
            if (child->role() != QAccessible::List || name != listName) {
                if (!name.isEmpty())
                    read.names << name;
                walk(child);
                continue;
            }
            QStringList items;
            if (child->parent() != node)
                items << QStringLiteral("<fault: its parent is elsewhere>");
            for (int index = 0; index < child->childCount(); ++index) {
                QAccessibleInterface *item = child->child(index);
                const bool placed = item && item->parent() == child && child->indexOfChild(item) == index;
                items << (placed ? item->text(QAccessible::Name) : QStringLiteral("<fault: item %1 lost>").arg(index));
            }
            read.lists.push_back(items);
        }
    };
    if (QAccessibleInterface *top = QAccessible::queryAccessibleInterface(window))
        walk(top);
    return read;
}

// `lines` as assistive technology reads them: each as spoken.
inline QStringList spokenLines(const QStringList &lines)
{
    QStringList spoken;
    for (const QString &line : lines)
        spoken << spokenText(line);
    return spoken;
}

} // namespace varnel::test
