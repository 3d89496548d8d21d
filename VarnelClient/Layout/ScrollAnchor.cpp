#include "Layout/ScrollAnchor.h"

#include "Behaviour/RowBehaviour.h"
#include "Layout/LazyStack.h"

#include <QApplication>
#include <QEvent>
#include <QLayout>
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

ScrollAnchor::ScrollAnchor(QScrollArea *area) : QObject(area), m_area(area), m_bar(area->verticalScrollBar())
{
    setObjectName(QString::fromLatin1(anchorName));
    QScrollBar *bar = m_bar;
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
    connect(bar, &QScrollBar::valueChanged, this, [this, bar, shown = bar->value()](int value) mutable {
        const int before = std::exchange(shown, value);
        if (std::exchange(m_clamping, false) || m_restoring)
            return;
        m_scrolledOn = std::exchange(m_scrollingTo, std::nullopt) == value;
        if (m_scrolledOn) {
            m_pressedAway.reset();
            movedByUser(before - value);
        }
        m_followingEnd = m_followingEnd && value == bar->maximum();
        takeUpRoom();
        pick();
    });
    // A list in a scrolling page: the page moved by the user (or brought to a place) moves this view with it, which
    // is no move of the pressed control for this view to follow.
    for (QWidget *ancestor = area->parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        auto *outer = qobject_cast<QScrollArea *>(ancestor);
        if (!outer || !outer->widget() || !outer->widget()->isAncestorOf(area))
            continue;
        QScrollBar *outerBar = outer->verticalScrollBar();
        connect(outerBar, &QScrollBar::valueChanged, this, [this, outer, value = outerBar->value()](int now) mutable {
            const int before = std::exchange(value, now);
            const ScrollAnchor *pageAnchor = of(outer);
            if (!pageAnchor || !pageAnchor->m_restoring)
                m_viewTop -= now - before;
        });
    }
    connect(bar, &QScrollBar::sliderReleased, this, [this] {
        takeUpRoom();
        pick();
    });
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar] {
        // The page got shorter than where the view was (room above it corrected, rows removed): the bar is about to
        // take its value down to the new maximum, which moves the view without the user and is followed like any
        // change of the page.
        m_clamping = bar->value() > bar->maximum();
        if (m_followingEnd)
            toEnd();
        schedule();
    });
    pick();
}

void ScrollAnchor::movedByUser(int by)
{
    // The user scrolled this list inside a page (Page Down on a row): what it moved is where the user put it, which
    // the pages around it take as their anchor's place rather than follow it back.
    QWidget *content = by != 0 ? m_area->widget() : nullptr;
    for (QWidget *ancestor = m_area->parentWidget(); ancestor && content; ancestor = ancestor->parentWidget()) {
        auto *outer = qobject_cast<QScrollArea *>(ancestor);
        ScrollAnchor *anchor = outer ? of(outer) : nullptr;
        if (!anchor)
            continue;
        // Nor do they keep the control pressed in it whole in their view: the list clips it, and the user moved it.
        if (anchor->m_pressed && content->isAncestorOf(anchor->m_pressed))
            anchor->m_pressed = nullptr;
        if (anchor->m_anchor && content->isAncestorOf(anchor->m_anchor))
            anchor->pick();
    }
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

void ScrollAnchor::takeUpRoom()
{
    // Scrolled down with room kept at the top: the room goes as far as the page moved, and the page then shows what
    // it would have shown with it. A handle being dragged keeps its page until it is let go.
    QScrollBar *bar = m_area->verticalScrollBar();
    const int value = bar->value();
    if (m_room == 0 || value == 0 || bar->isSliderDown())
        return;
    const int taken = std::min(m_room, value);
    setRoom(m_room - taken);
    m_restoring = true;
    bar->setValue(value - taken);
    m_restoring = false;
}

void ScrollAnchor::dropOutlivedRoom()
{
    // A pressed control whose row was bound to another record is no longer what the user pressed.
    if (m_pressed && recordShownAt(m_pressed) != m_pressedRecord)
        m_pressed = nullptr;
    if (m_room == 0)
        return;
    if (m_roomFor && m_roomFor->isVisible() && recordShownAt(m_roomFor) == m_roomRecord)
        return;
    // What the room kept under the pointer left with its record: a button standing there now is another record's.
    if (!m_roomFor || m_pressed == m_roomFor)
        m_pressed = nullptr;
    setRoom(0);
}

void ScrollAnchor::setRoom(int room)
{
    QLayout *layout = m_content ? m_content->layout() : nullptr;
    if (!layout || room == m_room)
        return;
    QMargins margins = layout->contentsMargins();
    if (m_room == 0)
        m_ownTopMargin = margins.top();
    m_room = room;
    margins.setTop(m_ownTopMargin + room);
    layout->setContentsMargins(margins);
    layout->activate();
    // The page's height in its scroll area follows at once; a value that changes with it is no move of the user's.
    const bool restoring = std::exchange(m_restoring, true);
    QEvent request(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(m_area, &request);
    m_restoring = restoring;
}

void ScrollAnchor::pressed(QWidget *control)
{
    QWidget *content = m_area->widget();
    m_pressed = content && control != content && content->isAncestorOf(control) ? control : nullptr;
    m_pressedRecord = recordShownAt(m_pressed);
    m_pressedAway.reset();
    // What a press shows beside its control stays beside it: the page no longer keeps to its end, which would move
    // the control from under the pointer as the page grows under it.
    if (m_pressed)
        m_followingEnd = false;
    pick(m_scheduled ? unfollowed() : 0);
}

void ScrollAnchor::pressedAt(QWidget *control)
{
    // Within its window: a press in a sheet a page opened leaves the page's pressed control, whose outcome the sheet
    // brings, as it was.
    for (QWidget *ancestor = control->parentWidget(); ancestor;
         ancestor = ancestor->isWindow() ? nullptr : ancestor->parentWidget())
        if (auto *area = qobject_cast<QScrollArea *>(ancestor))
            if (ScrollAnchor *anchor = of(area))
                anchor->pressed(control);
}

void ScrollAnchor::focusChanged(Qt::FocusReason reason)
{
    if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason)
        m_pressed = nullptr;
    pick(m_scheduled ? unfollowed() : 0);
}

void ScrollAnchor::watchWindow()
{
    QWidget *window = m_area->window();
    if (window == m_window)
        return;
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    m_window->installEventFilter(this);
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
    // The window is about to paint: what moved the anchor since (a layout inside the page goes before the page's
    // own) is followed first, so no frame shows it moved.
    if (watched == m_window && event->type() == QEvent::UpdateRequest && (m_scheduled || unfollowed() != 0))
        restore();
    // Compared as an object only: while the page's view goes, its parts still send events from their destructors.
    const bool press = event->type() == QEvent::MouseButtonPress;
    if (watched == m_bar && (press || event->type() == QEvent::MouseMove)) {
        const int y = int(static_cast<QMouseEvent *>(event)->position().y());
        // The handle held at the bottom while the page grows: it shrinks, and the pointer where it was would take
        // it up again. Only a pointer moving up leaves the end; taken hold of again at the end, from there.
        if (press)
            m_endY = m_followingEnd ? y : std::numeric_limits<int>::max();
        else if (m_followingEnd && m_bar->isSliderDown() && y >= m_endY)
            return true;
        m_dragY = y;
    }
    return QObject::eventFilter(watched, event);
}

int ScrollAnchor::heldAt() const
{
    if (m_followingEnd)
        return m_area->viewport()->height();
    return m_anchor && m_anchor->isVisible() ? m_anchor->mapTo(m_area->viewport(), QPoint(0, 0)).y() : 0;
}

int ScrollAnchor::viewTop() const
{
    return m_area->viewport()->mapTo(m_area->window(), QPoint(0, 0)).y();
}

QWidget *ScrollAnchor::followed(int &top) const
{
    if (m_anchor && m_anchor->isVisible()) {
        top = m_top;
        return m_anchor;
    }
    // The pressed control went in the change (a button its answer took away): the row or card it was in keeps its
    // place. Any other anchor gone (a list's room for rows not yet built, as they are) is followed no further.
    if (!m_anchorPressed)
        return nullptr;
    for (const auto &[around, aroundTop] : m_around) {
        if (around && around->isVisible()) {
            top = aroundTop;
            return around;
        }
    }
    return nullptr;
}

int ScrollAnchor::moved() const
{
    int top = 0;
    const QWidget *anchor = followed(top);
    const int inView = anchor->mapTo(m_area->viewport(), QPoint(0, 0)).y() - top;
    // The pressed control stays under the pointer wherever the view itself went (a line shown above a list that
    // scrolls by itself pushes the list down).
    return m_anchorPressed ? inView + viewTop() - m_viewTop : inView;
}

int ScrollAnchor::unfollowed() const
{
    int top = 0;
    return followed(top) ? moved() : 0;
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
    // The pressed control hidden by a change of the page (its list replaced by a placeholder while it is read
    // again): where it was kept is where it comes back.
    if (m_anchor && m_anchor == m_pressed && !m_pressed->isVisible())
        m_pressedAway = m_top + m_viewTop;
    m_anchor = nullptr;
    dropOutlivedRoom();
    if (!m_pressed)
        m_pressedAway.reset();
    QWidget *content = m_area->widget();
    if (content != m_content) {
        if (m_content) {
            setRoom(0);
            m_content->removeEventFilter(this);
        }
        m_room = 0;
        m_content = content;
        if (content)
            content->installEventFilter(this);
    }
    watchWindow();
    if (!content)
        return;
    QWidget *view = m_area->viewport();
    const auto shows = [&](QWidget *control) {
        if (!control || !content->isAncestorOf(control) || !control->isVisible())
            return false;
        const int top = control->mapTo(view, QPoint(0, 0)).y() - shift;
        return top + control->height() > 0 && top < view->height();
    };
    if (shows(m_pressed))
        m_anchor = m_pressed;
    else if (m_area->verticalScrollBar()->value() == 0)
        return;
    else if (QWidget *focus = QApplication::focusWidget(); shows(focus))
        m_anchor = focus;
    if (!m_anchor) {
        // Rows appear in the room a list still building keeps for them. Brought to a place, the page keeps what shows
        // below the lowest end of such a list in the view; scrolling on into a list, what shows at the top.
        int from = 0;
        for (const QPointer<LazyStack> &list : m_lists) {
            if (m_scrolledOn || !list || !list->isVisible() || list->isWhole()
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
    m_around.clear();
    m_anchorPressed = m_anchor && m_anchor == m_pressed;
    if (m_anchor) {
        m_top = m_anchor->mapTo(view, QPoint(0, 0)).y() - shift;
        m_viewTop = viewTop();
        m_wasWhole = m_top >= 0 && m_top + m_anchor->height() <= view->height();
        // The page itself (holding the keyboard) has nothing around it within the page.
        QWidget *around = m_anchor == content ? nullptr : m_anchor->parentWidget();
        for (; around && around != content; around = around->parentWidget())
            m_around.emplace_back(around, around->mapTo(view, QPoint(0, 0)).y() - shift);
    }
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
    dropOutlivedRoom();
    if (m_pressedAway && m_pressed && m_pressed->isVisible()) {
        const int by = m_pressed->mapTo(m_area->viewport(), QPoint(0, 0)).y() + viewTop() - *m_pressedAway;
        m_pressedAway.reset();
        m_restoring = true;
        m_bar->setValue(m_bar->value() + by);
        m_restoring = false;
        pick();
        return;
    }
    int kept = 0;
    if (QWidget *anchor = followed(kept); anchor && m_area->widget()) {
        QScrollBar *bar = m_area->verticalScrollBar();
        const bool pressedItself = m_anchorPressed && anchor == m_anchor;
        // Room where the page cannot scroll up as far as the pressed control moved up; the room kept goes first
        // where it moved down.
        if (moved() < 0 && pressedItself && bar->value() + moved() < 0) {
            if (m_room == 0) {
                m_roomFor = m_pressed;
                m_roomRecord = recordShownAt(m_pressed);
            }
            setRoom(m_room - bar->value() - moved());
        }
        else if (moved() > 0 && m_room > 0)
            setRoom(m_room - std::min(m_room, moved()));
        int by = moved();
        // A pressed control whole in the view stays whole: where the view itself went further than the page can
        // follow (a line shown above a list at its top), the control moves with the view rather than being cut.
        const int top = anchor->mapTo(m_area->viewport(), QPoint(0, 0)).y();
        const int height = anchor->height();
        const int viewHeight = m_area->viewport()->height();
        if (pressedItself && m_wasWhole && height <= viewHeight)
            by = std::clamp(by, top + height - viewHeight, top);
        if (by != 0) {
            m_restoring = true;
            bar->setValue(bar->value() + by);
            m_restoring = false;
        }
    }
    pick();
}

} // namespace varnel
