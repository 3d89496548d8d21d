#pragma once

// Checks of where a page leaves the user: what a result shows inside the view, and how far a page reaches.

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QWidget>

#include <algorithm>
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

} // namespace varnel::test
