#pragma once

// Checks of where a page leaves the user: what a result shows inside the view, and how far a page reaches.

#include "Layout/LazyStack.h"

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QWidget>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace varnel::test {

// The scroll area a widget is shown in.
inline QScrollArea *scrollAreaOf(const QWidget *widget)
{
    for (QWidget *ancestor = widget->parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        if (auto *area = qobject_cast<QScrollArea *>(ancestor))
            return area;
    }
    return nullptr;
}

// Whether the whole of `widget` (or as much of it as the view holds) is inside its scroll area's view.
inline bool insideTheView(const QWidget *widget)
{
    const QScrollArea *area = scrollAreaOf(widget);
    if (!widget->isVisible() || !area)
        return false;
    const QPoint top = widget->mapTo(area->viewport(), QPoint(0, 0));
    const int shown = area->viewport()->height();
    return top.y() >= 0 && top.y() + std::min(widget->height(), shown) <= shown;
}

// How many labels within `root` show `text` with some of it in their page's view: one outcome, one copy.
inline int copiesInView(const QWidget *root, const QString &text)
{
    int copies = 0;
    for (const QLabel *label : root->findChildren<QLabel *>()) {
        if (!label->isVisible() || label->text() != text)
            continue;
        const QScrollArea *area = scrollAreaOf(label);
        const int top = area ? label->mapTo(area->viewport(), QPoint(0, 0)).y() : 0;
        copies += !area || (top + label->height() > 0 && top < area->viewport()->height());
    }
    return copies;
}

// How far the page's content reaches past its last visible part (0 when the page ends where its content ends, or
// when the content is shorter than the view, which the page then fills).
inline int blankTail(const QScrollArea *area)
{
    const QWidget *content = area->widget();
    int bottom = 0;
    for (const QWidget *child : content->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (child->isVisibleTo(content))
            bottom = std::max(bottom, child->geometry().bottom() + 1);
    }
    if (content->layout())
        bottom += content->layout()->contentsMargins().bottom();
    return std::max(0, content->height() - std::max(bottom, area->viewport()->height()));
}

// Where `control` shows in its window each time the window paints, from its construction on: the places the user
// saw it in, one entry per move. A control that never moves under the pointer has one.
class PaintedPlaces : public QObject
{
public:
    explicit PaintedPlaces(QWidget *control) : m_control(control), m_window(control->window())
    {
        m_places.push_back(place());
        QApplication::instance()->installEventFilter(this);
    }
    ~PaintedPlaces() override { QApplication::instance()->removeEventFilter(this); }

    const std::vector<QPoint> &places() const { return m_places; }
    // How many widgets of the window have painted since.
    int paints() const { return m_paints; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Paint || !m_control || !m_window || !watched->isWidgetType()
            || static_cast<QWidget *>(watched)->window() != m_window)
            return false;
        ++m_paints;
        if (place() != m_places.back())
            m_places.push_back(place());
        return false;
    }

private:
    QPoint place() const { return m_control->mapTo(m_window, QPoint(0, 0)); }

    QPointer<QWidget> m_control;
    QPointer<QWidget> m_window;
    std::vector<QPoint> m_places;
    int m_paints = 0;
};

// One step of a user reading the page of `area` through: down a screen once none of its lists builds rows near the view
// any more, back to its top from its end. Called pass after pass until every list holds all its rows.
inline void readOn(QScrollArea *area)
{
    const auto lists = area->widget()->findChildren<LazyStack *>();
    if (std::any_of(lists.begin(), lists.end(), [](const LazyStack *list) { return list->isBuilding(); }))
        return;
    QScrollBar *bar = area->verticalScrollBar();
    bar->setValue(bar->value() < bar->maximum() ? bar->value() + bar->pageStep() : 0);
}

// The rows of the lazily built lists in `page`, watched pass after pass (look() at each) from the page entered at its
// end (End, Shift+Tab from below, the bar dragged down): of each list, the rows its view shows are consecutive records,
// ending at its last where the list's end shows, and a row stays where it was first seen in the window, showing the
// same record. fault() tells the first time they did not.
class RowsAtRest
{
public:
    explicit RowsAtRest(QWidget *page) : m_page(page) { }

    void look()
    {
        if (!m_page || !m_fault.empty())
            return;
        for (const LazyStack *list : m_page->findChildren<LazyStack *>()) {
            const QScrollArea *area = scrollAreaOf(list);
            if (!list->isVisible() || !area)
                continue;
            std::vector<int> shown;
            list->forEachBuilt([&](int index, QWidget *row) {
                if (!row->isVisible() || !showsThroughEveryView(row))
                    return;
                shown.push_back(index);
                const QPoint at = row->mapTo(row->window(), QPoint(0, 0));
                const auto [seen, first] = m_seen.try_emplace({ list, index }, row, at);
                if (!first && (seen->second.first != row || seen->second.second != at))
                    fail(list, "row " + std::to_string(index + 1) + " moved from y=" + std::to_string(seen->second.second.y())
                             + " to y=" + std::to_string(at.y()) + (seen->second.first != row ? " as another row" : ""));
            });
            if (shown.empty())
                continue;
            const bool endShows = list->mapTo(area->viewport(), QPoint(0, list->height())).y() <= area->viewport()->height();
            if (shown.back() - shown.front() + 1 != int(shown.size()) || (endShows && shown.back() != list->count() - 1)) {
                std::string rows;
                for (const int index : shown)
                    rows += " " + std::to_string(index + 1);
                fail(list, "the view shows rows" + rows + " of " + std::to_string(list->count()));
            }
        }
    }

    const std::string &fault() const { return m_fault; }

private:
    // Some of `widget` shows through each view it is in, up to the window.
    static bool showsThroughEveryView(const QWidget *widget)
    {
        for (const QWidget *ancestor = widget->parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
            const auto *area = qobject_cast<const QAbstractScrollArea *>(ancestor);
            if (area && area->viewport()->isAncestorOf(widget)
                && !area->viewport()->rect().intersects(
                    QRect(widget->mapTo(area->viewport(), QPoint(0, 0)), widget->size())))
                return false;
        }
        return true;
    }

    void fail(const LazyStack *list, const std::string &what)
    {
        if (m_fault.empty())
            m_fault = list->objectName().toStdString() + ": " + what;
    }

    QPointer<QWidget> m_page;
    std::map<std::pair<const LazyStack *, int>, std::pair<QPointer<QWidget>, QPoint>> m_seen;
    std::string m_fault;
};

} // namespace varnel::test
