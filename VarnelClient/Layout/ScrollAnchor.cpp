#include "Layout/ScrollAnchor.h"

#include "Layout/LazyStack.h"

#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <limits>
#include <utility>

namespace varnel {

namespace {

constexpr char anchorName[] = "scrollAnchor";

} // namespace

ScrollAnchor::ScrollAnchor(QScrollArea *area) : QObject(area), m_area(area)
{
    setObjectName(QString::fromLatin1(anchorName));
    QScrollBar *bar = area->verticalScrollBar();
    m_value = bar->value();
    bar->installEventFilter(this);
    // The wheel, the bar, the keys: the user scrolling on, as opposed to the page brought to a place. The handle
    // dragged to the bottom, or the bar's own "bottom", asks for the end as End does.
    connect(bar, &QScrollBar::actionTriggered, this, [this, bar](int action) {
        m_scrollingTo = bar->sliderPosition();
        if (action == QAbstractSlider::SliderToMaximum
            || (action == QAbstractSlider::SliderMove && bar->isSliderDown()
                && bar->sliderPosition() == bar->maximum())) {
            m_followingEnd = true;
            m_endY = m_dragY;
        }
    });
    // Moved by the user or on purpose (a widget brought into view): that place is the one to keep, and what the
    // page lays out after the move is followed from there.
    connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) {
        const int before = std::exchange(m_value, value);
        if (m_restoring)
            return;
        m_scrolledOn = std::exchange(m_scrollingTo, std::nullopt) == value;
        if (m_scrolledOn)
            m_travelled += std::max(0, value - before);
        m_followingEnd = m_followingEnd && value == bar->maximum();
        pick();
    });
    connect(bar, &QScrollBar::rangeChanged, this, [this] {
        if (m_followingEnd)
            toEnd();
        schedule();
    });
    pick();
}

ScrollAnchor *ScrollAnchor::attach(QScrollArea *area)
{
    ScrollAnchor *anchor = of(area);
    return anchor ? anchor : new ScrollAnchor(area);
}

ScrollAnchor *ScrollAnchor::of(const QScrollArea *area)
{
    return area->findChild<ScrollAnchor *>(QString::fromLatin1(anchorName), Qt::FindDirectChildrenOnly);
}

void ScrollAnchor::followEnd()
{
    m_followingEnd = true;
    toEnd();
}

void ScrollAnchor::toEnd()
{
    m_restoring = true;
    m_area->verticalScrollBar()->setValue(m_area->verticalScrollBar()->maximum());
    m_restoring = false;
}

void ScrollAnchor::watch(LazyStack *list)
{
    std::erase_if(m_lists, [](const QPointer<LazyStack> &known) { return !known; });
    if (std::find(m_lists.begin(), m_lists.end(), list) == m_lists.end())
        m_lists.emplace_back(list);
    pick(m_scheduled ? unfollowed() : 0);
}

bool ScrollAnchor::eventFilter(QObject *watched, QEvent *event)
{
    // The page laid out again: its parts may have moved though its length did not.
    if (watched == m_content && event->type() == QEvent::LayoutRequest)
        schedule();
    const bool press = event->type() == QEvent::MouseButtonPress;
    if (watched == m_area->verticalScrollBar() && (press || event->type() == QEvent::MouseMove)) {
        const int y = int(static_cast<QMouseEvent *>(event)->position().y());
        // The handle held at the bottom while the page grows: it shrinks, and the pointer where it was would take
        // it up again. Only a pointer moving up leaves the end; taken hold of again at the end, from there.
        if (press)
            m_endY = m_followingEnd ? y : std::numeric_limits<int>::max();
        else if (m_followingEnd && m_area->verticalScrollBar()->isSliderDown() && y >= m_endY)
            return true;
        m_dragY = y;
    }
    return QObject::eventFilter(watched, event);
}

int ScrollAnchor::unfollowed() const
{
    if (!m_anchor || !m_anchor->isVisible())
        return 0;
    return m_anchor->mapTo(m_area->viewport(), QPoint(0, 0)).y() - m_top;
}

QWidget *ScrollAnchor::firstShownFrom(int from, int shift) const
{
    QWidget *content = m_area->widget();
    QWidget *view = m_area->viewport();
    const int x = view->width() / 2;
    for (int y = from; y < view->height();) {
        // The deepest widget there.
        QWidget *shown = content->childAt(content->mapFrom(view, QPoint(x, y + shift)));
        const int top = shown ? shown->mapTo(view, QPoint(0, 0)).y() - shift : 0;
        if (shown && top >= from)
            return shown;
        // One that starts above `from` holds what moves below it: past its end, or a gap between its parts on.
        const bool leaf = shown && !shown->findChild<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
        y = leaf ? std::max(y + 1, top + shown->height()) : y + 4;
    }
    return nullptr;
}

void ScrollAnchor::pick(int shift)
{
    m_anchor = nullptr;
    QWidget *content = m_area->widget();
    if (content != m_content) {
        if (m_content)
            m_content->removeEventFilter(this);
        m_content = content;
        if (content)
            content->installEventFilter(this);
    }
    if (!content || m_area->verticalScrollBar()->value() == 0)
        return;
    QWidget *view = m_area->viewport();
    QWidget *focus = QApplication::focusWidget();
    if (focus && content->isAncestorOf(focus) && focus->isVisible()) {
        const int top = focus->mapTo(view, QPoint(0, 0)).y() - shift;
        if (top + focus->height() > 0 && top < view->height())
            m_anchor = focus;
    }
    if (!m_anchor) {
        // Rows appear at the end of a list still building. Brought to a place, the page keeps what shows below the
        // lowest such end in the view; scrolling on into a list, what shows at the top.
        int from = 0;
        for (const QPointer<LazyStack> &list : m_lists) {
            if (m_scrolledOn || !list || !list->isVisible() || list->builtCount() >= list->count()
                || !content->isAncestorOf(list))
                continue;
            const int end = list->mapTo(view, QPoint(0, list->height())).y() - shift;
            if (end < view->height())
                from = std::max(from, end);
        }
        m_anchor = firstShownFrom(from, shift);
        if (!m_anchor)
            m_anchor = content->childAt(content->mapFrom(view, QPoint(view->width() / 2, from + shift)));
    }
    if (m_anchor)
        m_top = m_anchor->mapTo(view, QPoint(0, 0)).y() - shift;
}

void ScrollAnchor::schedule()
{
    if (m_scheduled)
        return;
    m_scheduled = true;
    // Once the layout has placed what changed, before the page is painted.
    QMetaObject::invokeMethod(this, &ScrollAnchor::restore, Qt::QueuedConnection);
}

void ScrollAnchor::restore()
{
    m_scheduled = false;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    follow();
}

void ScrollAnchor::follow()
{
    if (m_followingEnd) {
        toEnd();
        return;
    }
    if (m_anchor && m_anchor->isVisible() && m_area->widget()) {
        const int moved = m_anchor->mapTo(m_area->viewport(), QPoint(0, 0)).y() - m_top;
        if (moved != 0) {
            m_restoring = true;
            QScrollBar *bar = m_area->verticalScrollBar();
            bar->setValue(bar->value() + moved);
            m_restoring = false;
        }
    }
    pick();
}

} // namespace varnel
