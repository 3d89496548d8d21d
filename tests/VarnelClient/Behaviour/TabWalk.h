#pragma once

// Tab through a window as a keyboard user does (real key events): where each press leaves focus, whether that
// stop is in view and shows it has focus, and whether the stops come in reading order.

#include "Theme/AccessibleUnit.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAccessible>
#include <QApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QPointer>
#include <QScrollBar>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <string>
#include <vector>

namespace varnel::test {

struct TabStop
{
    QPointer<QWidget> widget;
    std::string name;
    // Where it is in the window with its page scrolled to its start, so that places compare across scrolling.
    QRect place;
    bool inView = false;
    bool showsFocus = false;
};

namespace tabwalk {

// What shows a stop: a picker's editor is drawn by the picker.
inline QWidget *shownStop(QWidget *focus)
{
    while (focus && focus->parentWidget() && focus->parentWidget()->focusProxy() == focus)
        focus = focus->parentWidget();
    return focus;
}

inline std::string describe(const QWidget *widget)
{
    if (!widget)
        return "(focus nowhere)";
    std::string name = widget->metaObject()->className();
    if (!widget->objectName().isEmpty())
        name += " " + widget->objectName().toStdString();
    for (const QWidget *ancestor = widget->parentWidget(); ancestor && !ancestor->isWindow();
         ancestor = ancestor->parentWidget()) {
        if (!ancestor->objectName().isEmpty() && !ancestor->objectName().startsWith(QLatin1String("qt_"))) {
            name += " in " + ancestor->objectName().toStdString();
            break;
        }
    }
    return name;
}

// All of the widget shows through every view it is in, or as much of it as the view has room for: what a view
// within a view shows of it, the outer view shows whole.
inline bool inView(const QWidget *widget)
{
    if (!widget->isVisible() || widget->size().isEmpty())
        return false;
    const QWidget *window = widget->window();
    const QRect inWindow(widget->mapTo(window, QPoint(0, 0)), widget->size());
    if (!window->rect().intersects(inWindow))
        return false;
    const QWidget *from = widget;
    QRect part = widget->rect();
    for (QWidget *ancestor = widget->parentWidget(); ancestor && !ancestor->isWindow();
         ancestor = ancestor->parentWidget()) {
        auto *area = qobject_cast<QAbstractScrollArea *>(ancestor);
        if (!area || !area->viewport()->isAncestorOf(widget))
            continue;
        const QRect view = area->viewport()->rect();
        const QRect shown(from->mapTo(area->viewport(), part.topLeft()), part.size());
        const QRect seen = view.intersected(shown);
        if (seen.height() < std::min(shown.height(), view.height()) - 1
            || seen.width() < std::min(shown.width(), view.width()) - 1)
            return false;
        from = area->viewport();
        part = seen;
    }
    return true;
}

// A list scrolling within the page counts where it shows the widget: what follows the list in the page comes
// after the list's view, not after all the rows scrolled through in it.
inline QRect unscrolledPlace(const QWidget *widget)
{
    QPoint at = widget->mapTo(widget->window(), QPoint(0, 0));
    QAbstractScrollArea *page = nullptr;
    for (QWidget *ancestor = widget->parentWidget(); ancestor && !ancestor->isWindow();
         ancestor = ancestor->parentWidget()) {
        if (auto *area = qobject_cast<QAbstractScrollArea *>(ancestor); area && area->viewport()->isAncestorOf(widget))
            page = area;
    }
    if (page)
        at += QPoint(page->horizontalScrollBar()->value(), page->verticalScrollBar()->value());
    return { at, widget->size() };
}

inline QImage look(QWidget *widget)
{
    return widget->grab().toImage();
}

} // namespace tabwalk

// Presses Tab (Shift+Tab when `forward` is false) up to `presses` times from wherever focus is, stopping once
// focus is back where the walk started or on a stop already seen. A stop shows focus when it looks different
// with focus than after focus has left it.
inline std::vector<TabStop> walkTabs(QWidget *window, int presses, bool forward = true)
{
    using namespace tabwalk;
    std::vector<TabStop> stops;
    QImage focusedLook;
    QPointer<QWidget> start = window->focusWidget();
    const auto judgeLast = [&] {
        if (!stops.empty() && stops.back().widget)
            stops.back().showsFocus = look(stops.back().widget) != focusedLook;
    };
    for (int press = 0; press < presses; ++press) {
        QWidget *from = window->focusWidget();
        QTest::keyClick(from ? from : window, forward ? Qt::Key_Tab : Qt::Key_Backtab);
        // Rows built as they come into view, the page following focus.
        for (int pass = 0; pass < 3; ++pass)
            QCoreApplication::processEvents();
        judgeLast();
        QWidget *now = shownStop(window->focusWidget());
        const bool seen = std::any_of(stops.begin(), stops.end(), [&](const TabStop &stop) {
            return now && stop.widget == now;
        });
        if (!now || now == start || seen) {
            if (!now)
                stops.push_back({ nullptr, describe(nullptr), {}, false, false });
            if (now == start || seen)
                break;
            continue;
        }
        // In view once the page has settled (rows above it built, the page following it).
        QDeadlineTimer settled(30000);
        while (!inView(now) && !settled.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        TabStop stop;
        stop.widget = now;
        stop.name = describe(now);
        stop.place = unscrolledPlace(now);
        stop.inView = inView(now);
        focusedLook = look(now);
        stops.push_back(stop);
    }
    if (!stops.empty() && stops.back().widget) {
        QWidget *last = stops.back().widget;
        last->clearFocus();
        QCoreApplication::processEvents();
        judgeLast();
        last->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    }
    return stops;
}

// Reading order, top to bottom and left to right: a stop never comes wholly above the one before it unless it
// stands in a column to its right, nor to the left of it on the same line.
inline bool followsInReadingOrder(const QRect &before, const QRect &after)
{
    const bool above = after.bottom() < before.top();
    const bool sameLine = after.top() <= before.bottom() && before.top() <= after.bottom();
    const bool nested = before.contains(after) || after.contains(before);
    if (above)
        return after.left() > before.right();
    if (sameLine && !nested)
        return after.right() >= before.left() + 1 && after.left() >= before.left();
    return true;
}

// What is wrong with where the keyboard rests after an action: it must be in view, read by a name that is what it
// shows (a button's title, else its texts), and ringed, if by the shared ring, only over itself. Empty when all
// holds.
inline std::string restingFaults(QWidget *focus)
{
    if (!focus)
        return "the keyboard rests nowhere";
    std::string faults;
    const std::string where = tabwalk::describe(focus);
    if (!tabwalk::inView(focus))
        faults += where + " is not in view; ";
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(focus);
    const QString name = accessible ? accessible->text(QAccessible::Name) : QString();
    const auto *button = qobject_cast<const QAbstractButton *>(focus);
    const QString shows = button ? QString(button->text()).remove(QLatin1Char('&')) : spokenTexts(focus);
    if (name.trimmed().isEmpty())
        faults += where + " has no name; ";
    else if (name != shows)
        faults += where + " is read as \"" + name.toStdString() + "\" but shows \"" + shows.toStdString() + "\"; ";
    for (const QObject *child : focus->children()) {
        const auto *ring = qobject_cast<const QWidget *>(child);
        if (!ring || ring->objectName() != QLatin1String("focusRing") || !ring->isVisible())
            continue;
        if (ring->geometry() != focus->rect())
            faults += "the ring marks a part of " + where + ", not itself; ";
        const QRect marked(ring->mapTo(focus->window(), QPoint()), ring->size());
        for (const QWidget *other : focus->window()->findChildren<QWidget *>()) {
            if (other == focus || !other->isVisible() || !(other->focusPolicy() & Qt::TabFocus)
                || focus->isAncestorOf(other) || other->isAncestorOf(focus))
                continue;
            if (marked.intersects(QRect(other->mapTo(focus->window(), QPoint()), other->size())))
                faults += "the ring of " + where + " lies over " + tabwalk::describe(other) + "; ";
        }
    }
    return faults;
}

// How many pixels of what `widget` shows (anything off its ground, which its bottom right corner shows, in the room
// a ring leaves) look different while it has the focus: drawn over by its ring. Takes the focus from it.
inline int pixelsUnderTheRing(QWidget *widget)
{
    const QImage focused = widget->grab().toImage();
    widget->clearFocus();
    const QImage unfocused = widget->grab().toImage();
    const QRgb ground = unfocused.pixel(unfocused.width() - 1, unfocused.height() - 1);
    int covered = 0;
    for (int y = 0; y < unfocused.height(); ++y)
        for (int x = 0; x < unfocused.width(); ++x)
            covered += unfocused.pixel(x, y) != ground && focused.pixel(x, y) != unfocused.pixel(x, y);
    return covered;
}

} // namespace varnel::test
