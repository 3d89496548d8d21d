#include "Behaviour/KeyboardFocus.h"

#include "Behaviour/KeysDown.h"

#include "Layout/LazyStack.h"
#include "Layout/ScrollAnchor.h"
#include "Theme/MacButtonStyle.h"
#include "Theme/MacTheme.h"
#include "Theme/ServiceText.h"
#include "Theme/ThemeWidgets.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QFocusFrame>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>
#include <QWindow>

#include <algorithm>
#include <functional>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace varnel {

namespace {

constexpr char ownFocusProperty[] = "varnelDrawsOwnFocus";
constexpr char ringName[] = "focusRing";
// Two widgets share a line when they overlap by more than this.
constexpr int lineOverlap = 2;

// Drawn above the widget's own children, never in the way of the pointer. A focus frame, so assistive technology
// reads nothing of it inside the control it surrounds.
class FocusRing : public QFocusFrame
{
public:
    explicit FocusRing(QWidget *owner) : QFocusFrame(owner)
    {
        setObjectName(QString::fromLatin1(ringName));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        setGeometry(owner->rect());
        owner->installEventFilter(this);
        hide();
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Over the whole widget, it follows its size; placed over a part (a list's current row), it stays. A widget
        // resized before it is first shown has no old size: the ring was made over the whole of it.
        if (watched == parent() && event->type() == QEvent::Resize) {
            const QSize old = static_cast<QResizeEvent *>(event)->oldSize();
            if (!old.isValid() || geometry() == QRect(QPoint(0, 0), old))
                setGeometry(parentWidget()->rect());
        }
        return false;
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath outline;
        outline.addRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 10, 10);
        painter.setPen(QPen(MacTheme::focusRing(), 3));
        painter.drawPath(outline);
    }
};

FocusRing *existingRing(const QWidget *widget)
{
    for (QObject *child : widget->children()) {
        if (auto *ring = dynamic_cast<FocusRing *>(child))
            return ring;
    }
    return nullptr;
}

// Brings the ring where the keyboard rests into view, and keeps it there while the page lays out again.
void keepRingInView(QWidget *ring);

// What stands around the part of a place where the keyboard rests: the widget that held that part (the list whose
// row left), and what stood just before and after it there. The ring marks the gap between them wherever the page
// lays them out again, rather than a rectangle that other content moves into.
class RestSurroundings : public QObject
{
public:
    RestSurroundings(QWidget *place, const QRect &part, QObject *parent, std::function<void()> moved);

    // Where the ring goes in `place`; empty when nothing that stood around the part is left.
    QRect mark() const;

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void watch(QWidget *widget);

    QWidget *m_place;
    QPointer<QWidget> m_holder;
    QPointer<QWidget> m_before;
    QPointer<QWidget> m_after;
    // The part in the holder's coordinates.
    QRect m_part;
    std::function<void()> m_moved;
    bool m_scheduled = false;
};

constexpr char restingName[] = "restingPlace";
// How tall the ring is drawn along a place's end, for a part past it.
constexpr int endMarkHeight = 6;

// Where the keyboard waits on a place that takes no keys (see restFocusAt).
class RestingPlace : public QObject
{
public:
    RestingPlace(QWidget *place, const QRect &part)
        : QObject(place), m_place(place), m_part(part), m_whole(part == place->rect())
    {
        setObjectName(QString::fromLatin1(restingName));
        m_ring = focusRingOf(place);
        place->installEventFilter(this);
        if (!isPastTheEnd() && !m_whole)
            m_surroundings = new RestSurroundings(place, part, this, [this] { placeRing(); });
        placeRing();
        // Once the page has laid itself out without the part that left, the place comes into view.
        QMetaObject::invokeMethod(this, [this] {
            if (m_over || !m_ring)
                return;
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            placeRing();
            if (m_ring->isVisible())
                keepRingInView(m_ring);
        }, Qt::QueuedConnection);
    }

    const QRect &part() const noexcept { return m_part; }
    bool isPastTheEnd() const { return m_part.top() >= m_place->height(); }
    bool isOver() const noexcept { return m_over; }

    void end()
    {
        if (std::exchange(m_over, true))
            return;
        if (m_ring)
            m_ring->hide();
        deleteLater();
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_place || m_over)
            return false;
        switch (event->type()) {
        case QEvent::Resize:
            placeRing();
            break;
        case QEvent::FocusIn:
        case QEvent::FocusOut: {
            // A sheet over the window and gone again leaves the keyboard waiting there; focus going anywhere else,
            // or coming back by Tab or the pointer, is a new start.
            const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
            // Focus given while the place was not yet shown arrives once it is.
            const bool arriving = event->type() == QEvent::FocusIn && reason == Qt::OtherFocusReason;
            if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason || arriving) {
                placeRing();
                if (event->type() == QEvent::FocusIn && m_ring && m_ring->isVisible())
                    keepRingInView(m_ring);
            }
            else if (event->type() == QEvent::FocusOut || reason != Qt::OtherFocusReason)
                end();
            break;
        }
        case QEvent::Hide:
            end();
            break;
        default:
            break;
        }
        return false;
    }

private:
    // Over the part, or along the place's end for a part past it; shown while the user works with keys.
    void placeRing()
    {
        if (!m_ring)
            return;
        const QRect bounds = m_place->rect();
        const QRect followed = m_surroundings ? m_surroundings->mark() : QRect();
        // Resting on the place as a whole, the ring follows its size.
        QRect shown = m_whole ? bounds : followed.isEmpty() ? m_part & bounds : followed;
        if (!m_whole && followed.isEmpty() && shown.height() < 2 * endMarkHeight)
            shown = QRect(0, bounds.height() - endMarkHeight, bounds.width(), endMarkHeight) & bounds;
        m_ring->setGeometry(shown);
        const bool visible = m_place->hasFocus() && m_place->window()->testAttribute(Qt::WA_KeyboardFocusChange);
        if (visible)
            m_ring->raise();
        m_ring->setVisible(visible);
    }

    QWidget *m_place;
    QRect m_part;
    bool m_whole;
    QPointer<QWidget> m_ring;
    RestSurroundings *m_surroundings = nullptr;
    bool m_over = false;
};

// The title of the part of the page `place` stands in: the first text shown above it there, in the nearest part
// around it that shows one (a list's panel and its heading).
QString titleAbove(const QWidget *place)
{
    const QWidget *window = place->window();
    const int top = place->mapTo(window, QPoint(0, 0)).y();
    for (const QWidget *part = place->parentWidget(); part; part = part->isWindow() ? nullptr : part->parentWidget()) {
        const QLabel *first = nullptr;
        QPoint firstAt;
        for (const QLabel *label : part->findChildren<const QLabel *>()) {
            if (!label->isVisible() || label->window() != window || place->isAncestorOf(label)
                || spokenText(label->text()).trimmed().isEmpty())
                continue;
            const QPoint at = label->mapTo(window, QPoint(0, 0));
            if (at.y() + label->height() > top + lineOverlap)
                continue;
            if (!first || at.y() < firstAt.y() || (at.y() == firstAt.y() && at.x() < firstAt.x())) {
                first = label;
                firstAt = at;
            }
        }
        if (first)
            return spokenText(first->text()).trimmed();
    }
    return {};
}

RestingPlace *restingPlaceOf(const QWidget *widget)
{
    auto *rest = dynamic_cast<RestingPlace *>(
        widget->findChild<QObject *>(QString::fromLatin1(restingName), Qt::FindDirectChildrenOnly));
    return rest && !rest->isOver() ? rest : nullptr;
}

bool showsOwnFocus(const QWidget *widget)
{
    if (widget->property(ownFocusProperty).toBool())
        return true;
    if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
        return qobject_cast<const MacButtonStyle *>(button->style()) != nullptr;
    // A caret and a tinted frame; a segmented control draws its own ring. A picker's darker border alone is too
    // faint to find: it takes the shared ring.
    return qobject_cast<const QLineEdit *>(widget) || qobject_cast<const QAbstractSpinBox *>(widget)
        || qobject_cast<const SegmentedPicker *>(widget);
}

bool fromKeyboard(const QFocusEvent *event, const QWidget *widget)
{
    switch (event->reason()) {
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason:
    case Qt::ShortcutFocusReason:
        return true;
    case Qt::MouseFocusReason:
    case Qt::PopupFocusReason:
        return false;
    default:
        // Focus that comes back (a window activated again, a busy button enabled) while the user works with keys.
        return widget->window()->testAttribute(Qt::WA_KeyboardFocusChange);
    }
}

// A widget that uses Tab itself: a text being edited, a table moving between its cells.
bool keepsTab(const QWidget *widget)
{
    if (const auto *text = qobject_cast<const QTextEdit *>(widget))
        return !text->isReadOnly() && !text->tabChangesFocus();
    if (const auto *text = qobject_cast<const QPlainTextEdit *>(widget))
        return !text->isReadOnly() && !text->tabChangesFocus();
    if (const auto *view = qobject_cast<const QAbstractItemView *>(widget))
        return view->tabKeyNavigation();
    return false;
}

bool scrolls(const QAbstractScrollArea *area)
{
    return area->verticalScrollBar()->maximum() > 0 || area->horizontalScrollBar()->maximum() > 0;
}

bool takesTab(const QWidget *widget)
{
    if (!(widget->focusPolicy() & Qt::TabFocus) || widget->size().isEmpty() || widget->isWindow())
        return false;
    // Focus given to a widget with a proxy elsewhere (a picker's editor) goes to its proxy.
    const QWidget *proxy = widget->focusProxy();
    return !proxy || widget->isAncestorOf(proxy);
}

struct Part
{
    QRect place;
    std::vector<QWidget *> stops;
};

// Top to bottom in lines of parts that overlap, each line left to right: a tall column and what stands beside it
// share a line, so the column comes first, then the one to its right.
template <class Placed>
void sortInReadingOrder(std::vector<Placed> &parts)
{
    std::stable_sort(parts.begin(), parts.end(), [](const Placed &a, const Placed &b) {
        return a.place.top() != b.place.top() ? a.place.top() < b.place.top() : a.place.left() < b.place.left();
    });
    for (std::size_t begin = 0; begin < parts.size();) {
        int bottom = parts[begin].place.bottom();
        std::size_t end = begin + 1;
        for (; end < parts.size() && parts[end].place.top() + lineOverlap < bottom; ++end)
            bottom = std::max(bottom, parts[end].place.bottom());
        std::stable_sort(parts.begin() + std::ptrdiff_t(begin), parts.begin() + std::ptrdiff_t(end),
                         [](const Placed &a, const Placed &b) { return a.place.left() < b.place.left(); });
        begin = end;
    }
}

// What Tab goes through within a widget: its children shown and enabled (a picker's editor is part of the picker).
bool looksInside(const QWidget *widget)
{
    return !(widget->focusProxy() && widget->isAncestorOf(widget->focusProxy()));
}

bool inReach(const QWidget *child)
{
    return !child->isWindow() && child->isVisible() && child->isEnabled();
}

// The stops of `widget` in reading order: itself when it takes Tab (or has focus, `current`), then what it holds.
void collectStops(QWidget *widget, const QWidget *current, std::vector<QWidget *> &stops)
{
    const std::size_t at = stops.size();
    const bool isStop = widget == current || takesTab(widget);
    if (isStop)
        stops.push_back(widget);
    if (!looksInside(widget))
        return;
    std::vector<Part> parts;
    for (QObject *object : widget->children()) {
        auto *child = qobject_cast<QWidget *>(object);
        if (!child || !inReach(child))
            continue;
        Part part { child->geometry(), {} };
        collectStops(child, current, part.stops);
        if (!part.stops.empty())
            parts.push_back(std::move(part));
    }
    sortInReadingOrder(parts);
    for (const Part &part : parts)
        stops.insert(stops.end(), part.stops.begin(), part.stops.end());
    auto *area = qobject_cast<QScrollArea *>(widget);
    if (isStop && widget != current && area && (stops.size() > at + 1 || !scrolls(area)))
        stops.erase(stops.begin() + std::ptrdiff_t(at));
}

// Whether `widget` is a stop itself, holding stops of its own or not: a scroll area only while it scrolls and holds
// none.
bool isOwnStop(QWidget *widget, const QWidget *current, bool holdsStops)
{
    if (widget == current)
        return true;
    if (!takesTab(widget))
        return false;
    auto *area = qobject_cast<QScrollArea *>(widget);
    return !area || (!holdsStops && scrolls(area));
}

// `widget` is a stop or holds one.
bool holdsStop(QWidget *widget, const QWidget *current)
{
    if (widget == current || (takesTab(widget) && !qobject_cast<QScrollArea *>(widget)))
        return true;
    if (looksInside(widget)) {
        for (QObject *object : widget->children()) {
            auto *child = qobject_cast<QWidget *>(object);
            if (child && inReach(child) && holdsStop(child, current))
                return true;
        }
    }
    return isOwnStop(widget, current, false);
}

struct Holder
{
    QRect place;
    QWidget *child;
};

// The child of `parent` holding stops just after (or before) `child`, or its first (last) with no `child`, in reading
// order. A list that builds its rows as they come into view reads in its rows' own order: the rows around one are
// found without looking at the others.
QWidget *holderNextTo(QWidget *parent, QWidget *child, bool forward, const QWidget *current)
{
    if (!looksInside(parent))
        return nullptr;
    if (auto *list = qobject_cast<LazyStack *>(parent); list && (!child || list->indexOf(child) >= 0)) {
        const std::vector<QWidget *> &rows = list->builtItems();
        const int step = forward ? 1 : -1;
        int index = child ? list->indexOf(child) : forward ? -1 : int(rows.size());
        for (index += step; index >= 0 && index < int(rows.size()); index += step) {
            QWidget *row = rows[std::size_t(index)];
            if (row && inReach(row) && holdsStop(row, current))
                return row;
        }
        return nullptr;
    }
    std::vector<Holder> holders;
    for (QObject *object : parent->children()) {
        auto *widget = qobject_cast<QWidget *>(object);
        if (widget && inReach(widget) && holdsStop(widget, current))
            holders.push_back({ widget->geometry(), widget });
    }
    sortInReadingOrder(holders);
    if (!child) {
        if (holders.empty())
            return nullptr;
        return forward ? holders.front().child : holders.back().child;
    }
    const auto at = std::find_if(holders.begin(), holders.end(),
                                 [child](const Holder &holder) { return holder.child == child; });
    if (at == holders.end())
        return nullptr;
    if (forward)
        return at + 1 != holders.end() ? (at + 1)->child : nullptr;
    return at != holders.begin() ? (at - 1)->child : nullptr;
}

QWidget *firstStopOf(QWidget *widget, const QWidget *current)
{
    // Itself before what it holds; a scroll area that holds stops is none.
    if (widget == current || (takesTab(widget) && !qobject_cast<QScrollArea *>(widget)))
        return widget;
    if (QWidget *first = holderNextTo(widget, nullptr, true, current))
        return firstStopOf(first, current);
    return isOwnStop(widget, current, false) ? widget : nullptr;
}

QWidget *lastStopOf(QWidget *widget, const QWidget *current)
{
    if (QWidget *last = holderNextTo(widget, nullptr, false, current))
        return lastStopOf(last, current);
    return isOwnStop(widget, current, false) ? widget : nullptr;
}

// The stop after (or before) `current` in its window, round to its start (its end), in the order collectStops gives;
// null when `current` is out of the window's reach (hidden, disabled, or within a picker). Found from where the
// keyboard is, looking only at the parts around it: a Tab costs the same however many rows the page has built.
QWidget *stopNextTo(QWidget *current, bool forward)
{
    for (const QWidget *child = current; !child->isWindow(); child = child->parentWidget()) {
        if (!inReach(child) || !looksInside(child->parentWidget()))
            return nullptr;
    }
    if (forward) {
        if (QWidget *first = holderNextTo(current, nullptr, true, current))
            return firstStopOf(first, current);
    }
    for (QWidget *child = current; !child->isWindow(); child = child->parentWidget()) {
        QWidget *parent = child->parentWidget();
        if (QWidget *beside = holderNextTo(parent, child, forward, current))
            return forward ? firstStopOf(beside, current) : lastStopOf(beside, current);
        // Going back, a part comes before what it holds.
        if (!forward && isOwnStop(parent, current, true))
            return parent;
    }
    return forward ? firstStopOf(current->window(), current) : lastStopOf(current->window(), current);
}

// Each page around `widget` scrolls as little as shows it whole (a text field too, not only its caret, which is all
// QScrollArea::ensureWidgetVisible would show of it), or its top part when it is taller than the view. A page holding
// a list that scrolls on its own shows what shows of the widget in the list's view.
void showWhole(QWidget *widget)
{
    constexpr int margin = 12;
    QWidget *from = widget;
    QRect part = widget->rect();
    for (QWidget *ancestor = widget->parentWidget(); ancestor && !ancestor->isWindow();
         ancestor = ancestor->parentWidget()) {
        auto *area = qobject_cast<QAbstractScrollArea *>(ancestor);
        if (!area || !area->viewport()->isAncestorOf(widget))
            continue;
        auto *page = qobject_cast<QScrollArea *>(area);
        if (page && page->widget() && page->widget()->isAncestorOf(widget)) {
            const QRect place(from->mapTo(page->widget(), part.topLeft()), part.size());
            const QRect shown(-page->widget()->pos(), page->viewport()->size());
            const QRect room = place.adjusted(0, -margin, 0, margin);
            QScrollBar *bar = page->verticalScrollBar();
            if (!shown.contains(place)) {
                if (room.height() > shown.height())
                    bar->setValue(place.top());
                else if (room.bottom() > shown.bottom())
                    bar->setValue(room.bottom() - shown.height() + 1);
                else if (room.top() < shown.top())
                    bar->setValue(room.top());
                QScrollBar *across = page->horizontalScrollBar();
                if (place.right() > shown.right())
                    across->setValue(place.right() - shown.width() + 1);
                else if (place.left() < shown.left())
                    across->setValue(place.left());
            }
        }
        // Further out, only what shows in this view counts.
        part = QRect(from->mapTo(area->viewport(), part.topLeft()), part.size()) & area->viewport()->rect();
        from = area->viewport();
        if (part.isEmpty())
            return;
    }
}

// Whether a page around `widget` was sent to its end (End, its bar dragged to the bottom): that wins over keeping
// the widget in view, until the keyboard moves again.
bool sentToItsEnd(const QWidget *widget)
{
    for (QWidget *ancestor = widget->parentWidget(); ancestor && !ancestor->isWindow();
         ancestor = ancestor->parentWidget()) {
        const auto *area = qobject_cast<QScrollArea *>(ancestor);
        const ScrollAnchor *anchor = area ? ScrollAnchor::of(area) : nullptr;
        if (anchor && anchor->followsEnd())
            return true;
    }
    return false;
}

// Keeps a stop Tab reached (or where the keyboard waits) in view while its pages grow (rows built as they come near),
// until focus leaves it or the user scrolls.
class KeptInView : public QObject
{
public:
    explicit KeptInView(QWidget *stop) : QObject(stop), m_stop(stop)
    {
        // Not a Q_OBJECT of its own, so told apart by its type.
        for (QObject *child : stop->children())
            if (auto *previous = dynamic_cast<KeptInView *>(child); previous && previous != this)
                previous->leave();
        stop->installEventFilter(this);
        for (QWidget *ancestor = stop->parentWidget(); ancestor && !ancestor->isWindow();
             ancestor = ancestor->parentWidget()) {
            if (auto *area = qobject_cast<QScrollArea *>(ancestor)) {
                QScrollBar *bar = area->verticalScrollBar();
                connect(bar, &QScrollBar::rangeChanged, this, &KeptInView::schedule);
                connect(bar, &QScrollBar::actionTriggered, this, &KeptInView::leave);
            }
        }
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_stop && (event->type() == QEvent::FocusOut || event->type() == QEvent::Hide))
            leave();
        return false;
    }

private:
    // A follow already queued would still run before the deletion: the page taken back to a stop the keyboard left
    // in the same pass (Shift+Tab building rows on its way) would carry the new one out of view.
    void leave()
    {
        m_left = true;
        deleteLater();
    }

    void schedule()
    {
        if (!std::exchange(m_scheduled, true))
            QMetaObject::invokeMethod(this, &KeptInView::follow, Qt::QueuedConnection);
    }

    void follow()
    {
        m_scheduled = false;
        if (m_left)
            return;
        if (sentToItsEnd(m_stop)) {
            deleteLater();
            return;
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        showWhole(m_stop);
    }

    QWidget *m_stop;
    bool m_scheduled = false;
    bool m_left = false;
};

void keepRingInView(QWidget *ring)
{
    showWhole(ring);
    new KeptInView(ring);
}

bool standsInPlace(const QWidget *widget)
{
    return widget->isVisible() && !widget->isWindow() && widget->objectName() != QLatin1String(ringName);
}

RestSurroundings::RestSurroundings(QWidget *place, const QRect &part, QObject *parent, std::function<void()> moved)
    : QObject(parent), m_place(place), m_part(part), m_moved(std::move(moved))
{
    // The innermost widget still shown that holds the whole part, short of a row (another row may stand there now).
    QWidget *holder = place;
    for (bool deeper = true; deeper && !qobject_cast<LazyStack *>(holder);) {
        deeper = false;
        for (QObject *object : holder->children()) {
            auto *child = qobject_cast<QWidget *>(object);
            if (child && standsInPlace(child) && child->geometry().contains(m_part)
                && !child->property("varnelRowRecord").isValid()) {
                m_part.translate(-child->pos());
                holder = child;
                deeper = true;
                break;
            }
        }
    }
    m_holder = holder;
    int beforeBottom = std::numeric_limits<int>::min();
    int afterTop = std::numeric_limits<int>::max();
    for (QObject *object : holder->children()) {
        auto *child = qobject_cast<QWidget *>(object);
        if (!child || !standsInPlace(child))
            continue;
        const QRect box = child->geometry();
        if (box.right() < m_part.left() || box.left() > m_part.right())
            continue;
        if (box.bottom() < m_part.top() + lineOverlap && box.bottom() > beforeBottom) {
            beforeBottom = box.bottom();
            m_before = child;
        } else if (box.top() > m_part.bottom() - lineOverlap && box.top() < afterTop) {
            afterTop = box.top();
            m_after = child;
        }
    }
    for (QWidget *widget = holder; widget && widget != place; widget = widget->parentWidget())
        watch(widget);
    watch(place);
    if (m_before)
        watch(m_before);
    if (m_after)
        watch(m_after);
}

void RestSurroundings::watch(QWidget *widget)
{
    widget->installEventFilter(this);
}

bool RestSurroundings::eventFilter(QObject *, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::LayoutRequest:
        // Once the whole pass has laid the page out.
        if (!std::exchange(m_scheduled, true))
            QMetaObject::invokeMethod(this, [this] {
                m_scheduled = false;
                m_moved();
            }, Qt::QueuedConnection);
        break;
    default:
        break;
    }
    return false;
}

QRect RestSurroundings::mark() const
{
    if (!m_holder || !m_holder->isVisible() || (m_holder != m_place && !m_place->isAncestorOf(m_holder)))
        return {};
    const bool before = m_before && m_before->isVisible() && m_before->parentWidget() == m_holder;
    const bool after = m_after && m_after->isVisible() && m_after->parentWidget() == m_holder;
    QRect mark = m_holder->rect();
    if (before || after) {
        // With nothing on one side, the gap reaches the part's own edge there: a row rebound in place to the record
        // after (a list's first or last) stands in it, and Tab goes into that row.
        int top = before ? m_before->geometry().bottom() + 1
                         : std::min(std::max(m_part.top(), 0), m_after->geometry().top() - endMarkHeight);
        int bottom = after ? m_after->geometry().top() - 1
                           : std::max(std::min(m_part.bottom(), m_holder->height() - 1),
                                      m_before->geometry().bottom() + endMarkHeight);
        if (bottom - top + 1 < endMarkHeight) {
            top = (top + bottom + 1) / 2 - endMarkHeight / 2;
            bottom = top + endMarkHeight - 1;
        }
        // Within the holder, at its edge when the gap lies at or past it.
        if (top < 0) {
            bottom -= top;
            top = 0;
        }
        if (const int last = m_holder->height() - 1; bottom > last) {
            top = std::max(0, top - (bottom - last));
            bottom = last;
        }
        const int left = std::max(0, m_part.left());
        const int right = std::min(m_holder->width() - 1, m_part.right());
        mark = QRect(QPoint(left, top), QPoint(right, bottom)) & m_holder->rect();
    }
    if (mark.isEmpty())
        return {};
    return QRect(m_holder->mapTo(m_place, mark.topLeft()), mark.size()) & m_place->rect();
}

constexpr int maximumBatchesPerTab = 25;
constexpr char oneStopProperty[] = "varnelHoldsOneStop";

// A list with rows still to build whose stops Tab would miss without them.
bool buildsForTab(const LazyStack *list)
{
    return list && !list->isWhole() && !list->property(oneStopProperty).toBool();
}

// Whether `stop`, within `place`, comes before `part` of it in reading order. Compared where they part: the child of
// `place` that holds the stop, or within that child when it holds the whole part.
bool comesBefore(const QWidget *stop, const QWidget *place, QRect part)
{
    for (const QWidget *level = place;;) {
        const QWidget *child = stop;
        while (child->parentWidget() != level)
            child = child->parentWidget();
        const QRect box = child->geometry();
        if (child == stop || !box.contains(part)) {
            const bool above = box.bottom() < part.top() + lineOverlap;
            const bool beside = box.top() < part.bottom() - lineOverlap && box.right() < part.left() + lineOverlap;
            return above || beside;
        }
        part.translate(-box.topLeft());
        level = child;
    }
}

// Where Tab (or Shift+Tab) goes from `stops[at]`, where the keyboard rests at `part` of it: the first of its stops
// at or after the part, or back to the last before it.
std::size_t stepFrom(const std::vector<QWidget *> &stops, std::size_t at, const QRect &part, bool forward)
{
    const QWidget *place = stops[at];
    std::size_t after = at + 1;
    while (after < stops.size() && place->isAncestorOf(stops[after]) && comesBefore(stops[after], place, part))
        ++after;
    if (forward)
        return after % stops.size();
    return after - 1 == at ? (at + stops.size() - 1) % stops.size() : after - 1;
}

// Where `widget` stands in `list`: the index of its row; before the list's first row, or after its last, when the list
// does not hold it.
int rowIn(const LazyStack *list, const QWidget *widget, bool otherwiseAfter)
{
    const int index = list->isAncestorOf(widget) ? list->indexOf(widget) : -1;
    return index >= 0 ? index : otherwiseAfter ? list->count() : -1;
}

// Builds the rows of a list that Tab from `from` to `to` would pass over without them, a batch of the innermost such
// list: the rows after `from`, up to `to` when the list holds it (the rows after its last one when it holds `from`
// but not `to`). False when Tab misses no row.
bool buildRowsBefore(QWidget *from, const QWidget *to)
{
    for (QWidget *widget = from; widget && !widget->isWindow(); widget = widget->parentWidget()) {
        auto *list = qobject_cast<LazyStack *>(widget);
        if (!buildsForTab(list))
            continue;
        const int after = rowIn(list, from, false);
        const int before = list->isAncestorOf(to) ? rowIn(list, to, true) : list->count();
        for (int index = after + 1; index < before; ++index) {
            if (index >= list->builtCount() || !list->itemAt(index))
                return list->buildMore(after);
        }
    }
    return false;
}

// Builds the row Shift+Tab from `from` back to `to` would pass over: the last row not built before `from`, of the
// outermost list around `to` missing rows between them (the list's last row, entering it from after it), so the
// keyboard reaches the row just before where it was without the list building every row above. False when
// Shift+Tab misses no row. `from`, a list where the keyboard waits, stands at its end when it waits past its end.
bool buildRowAfter(const QWidget *to, const QWidget *from, bool fromPastTheEnd)
{
    std::vector<LazyStack *> around;
    for (QWidget *widget = to->parentWidget(); widget && !widget->isWindow(); widget = widget->parentWidget()) {
        if (auto *list = qobject_cast<LazyStack *>(widget); buildsForTab(list) && (list != from || fromPastTheEnd))
            around.push_back(list);
    }
    for (auto list = around.rbegin(); list != around.rend(); ++list) {
        const int before = rowIn(*list, from, true);
        for (int index = rowIn(*list, to, false) + 1; index < before; ++index) {
            if (index >= (*list)->builtCount() || !(*list)->itemAt(index))
                return (*list)->buildBefore(before);
        }
    }
    return false;
}

// How often the user has moved a page themselves (the wheel, the bar, the paging keys), and how often they had when
// each widget last took the keyboard.
quint64 pagesMoved = 0;
constexpr char movedAtFocusProperty[] = "varnelPagesMovedAtFocus";

bool pageMovedSinceFocus(const QWidget *focus)
{
    return focus->property(movedAtFocusProperty).toULongLong() != pagesMoved;
}

// The outermost page around `focus` that the user has moved, since it took the keyboard, so that its view shows
// nothing of `part` of it (End, the wheel, the bar), else null.
QScrollArea *scrolledAway(const QWidget *focus, const QRect &part)
{
    if (!pageMovedSinceFocus(focus))
        return nullptr;
    QScrollArea *away = nullptr;
    for (QWidget *ancestor = focus->parentWidget(); ancestor && !ancestor->isWindow();
         ancestor = ancestor->parentWidget()) {
        auto *area = qobject_cast<QScrollArea *>(ancestor);
        if (area && area->widget() && area->widget()->isAncestorOf(focus)
            && !QRect(focus->mapTo(area->viewport(), part.topLeft()), part.size()).intersects(area->viewport()->rect()))
            away = area;
    }
    return away;
}

// The page `focus` is itself (its blank space clicked): a scroll area, or a frame it fills (a screen that is one
// scrolling page, where the keyboard waits at its start), else null.
QScrollArea *pageItself(QWidget *focus)
{
    if (auto *area = qobject_cast<QScrollArea *>(focus); area && area->widget())
        return area;
    // Outermost first.
    for (QScrollArea *area : focus->findChildren<QScrollArea *>()) {
        if (area->widget() && area->isVisible()
            && QRect(area->mapTo(focus, QPoint(0, 0)), area->size()).contains(focus->rect()))
            return area;
    }
    return nullptr;
}

// Where Tab (or Shift+Tab) goes from what `page` shows: its first stop in view (its last, going back), else its first
// below the view (its last above it), else the first stop after the page (the last before it).
std::optional<std::size_t> stepFromView(const std::vector<QWidget *> &stops, const QScrollArea *page, bool forward)
{
    const QRect view = page->viewport()->rect();
    std::optional<std::size_t> shown;
    std::optional<std::size_t> beyond;
    std::optional<std::size_t> first;
    std::size_t last = 0;
    for (std::size_t at = 0; at < stops.size(); ++at) {
        if (!page->widget()->isAncestorOf(stops[at]))
            continue;
        if (!first)
            first = at;
        last = at;
        const QRect place(stops[at]->mapTo(page->viewport(), QPoint(0, 0)), stops[at]->size());
        if (place.intersects(view)) {
            if (!forward || !shown)
                shown = at;
        } else if (forward ? place.top() >= view.bottom() && !beyond : place.bottom() <= view.top()) {
            beyond = at;
        }
    }
    if (!first)
        return std::nullopt;
    if (shown)
        return shown;
    if (beyond)
        return beyond;
    return forward ? (last + 1) % stops.size() : (*first + stops.size() - 1) % stops.size();
}

// Moves focus from `focus` to the next (or previous) stop of its window; false when there is none to move to.
bool moveFocus(QWidget *focus, bool forward)
{
    QWidget *current = focus;
    while (!current->isWindow() && current->parentWidget()->focusProxy() == current)
        current = current->parentWidget();
    QWidget *window = current->window();
    const RestingPlace *rest = restingPlaceOf(current);
    // The user moved the page away from where the keyboard is: the keys go on from what the view shows, never back to
    // a control out of sight.
    QScrollArea *away = scrolledAway(current, rest ? focusRingOf(current)->geometry() : current->rect());
    // The page itself has the keyboard: what it shows is all there is to go on from. Waiting at a part of it, the
    // keyboard goes on from there until the user moves the page.
    if (QScrollArea *page = away ? nullptr : pageItself(current); page && (!rest || pageMovedSinceFocus(current)))
        away = page;
    std::vector<QWidget *> stops;
    QWidget *next = nullptr;
    for (int batches = 0;; ++batches) {
        if (!rest && !away) {
            // From the keyboard's own place, only what is around it is looked at.
            next = stopNextTo(current, forward);
            if (!next || next == current)
                return false;
        } else {
            stops.clear();
            collectStops(window, current, stops);
            const auto found = std::find(stops.begin(), stops.end(), current);
            if (found == stops.end() || stops.size() < 2)
                return false;
            const std::size_t count = stops.size();
            if (const auto fromView = away ? stepFromView(stops, away, forward) : std::nullopt;
                fromView && stops[*fromView] != current) {
                next = stops[*fromView];
                break;
            }
            std::size_t index = std::size_t(found - stops.begin());
            if (rest)
                index = stepFrom(stops, index, rest->part(), forward);
            else
                index = forward ? (index + 1) % count : (index + count - 1) % count;
            while (stops[index] == window && stops[index] != current)
                index = forward ? (index + 1) % count : (index + count - 1) % count;
            next = stops[index];
        }
        // Lists that build their rows as they come into view, with rows still to come where the key goes: Tab builds
        // the next ones first, the innermost list's and then each around it; Shift+Tab only the row just before where
        // it comes from (a list's last row, entering it from after it), the outermost list's and then each within it.
        // So the keyboard reaches every row in reading order at once, however fast the keys come. Bounded, so a long
        // run of rows without a control never builds the whole list in one key press. Waiting at a list's end, Tab
        // goes on past that list.
        if (batches == maximumBatchesPerTab)
            break;
        if (forward) {
            if (!buildRowsBefore(rest && rest->isPastTheEnd() ? current->parentWidget() : current, next))
                break;
        } else if (!buildRowAfter(next, current, rest && rest->isPastTheEnd())) {
            break;
        }
    }
    if (next == current)
        return false;
    showWhole(next);
    next->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    new KeptInView(next);
    return true;
}

class KeyboardFocusFilter : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Wheel:
            ++pagesMoved;
            break;
        case QEvent::MouseButtonPress:
            if (qobject_cast<QScrollBar *>(watched))
                ++pagesMoved;
            break;
        case QEvent::KeyPress: {
            const auto *key = static_cast<QKeyEvent *>(event);
            if (key->key() == Qt::Key_Home || key->key() == Qt::Key_End || key->key() == Qt::Key_PageUp
                || key->key() == Qt::Key_PageDown)
                ++pagesMoved;
            auto *widget = qobject_cast<QWidget *>(watched);
            if (!widget || (key->key() != Qt::Key_Tab && key->key() != Qt::Key_Backtab)
                || (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
                || QApplication::activePopupWidget())
                break;
            QWidget *window = widget->window();
            // Once, where the key arrives, not again on its way up to the window.
            if (widget != (window->focusWidget() ? window->focusWidget() : window) || keepsTab(widget))
                break;
            const bool forward = key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier);
            if (moveFocus(widget, forward))
                return true;
            break;
        }
        case QEvent::FocusIn:
            // A window active again gives focus back where it was: no new place for the keys.
            if (auto *widget = qobject_cast<QWidget *>(watched);
                widget && static_cast<QFocusEvent *>(event)->reason() != Qt::ActiveWindowFocusReason
                && static_cast<QFocusEvent *>(event)->reason() != Qt::PopupFocusReason)
                widget->setProperty(movedAtFocusProperty, pagesMoved);
            // Only focus the widget has: a dialog shown with no focus of its own yet tells itself (or its first
            // control) of focus it never gets, and never of its end.
            if (auto *widget = qobject_cast<QWidget *>(watched); widget && widget->hasFocus() && !showsOwnFocus(widget)
                && fromKeyboard(static_cast<QFocusEvent *>(event), widget)) {
                QWidget *ring = focusRingOf(widget);
                ring->raise();
                ring->show();
            }
            break;
        case QEvent::FocusOut:
            if (auto *widget = qobject_cast<QWidget *>(watched); widget && !showsOwnFocus(widget))
                if (FocusRing *ring = existingRing(widget))
                    ring->hide();
            break;
        default:
            break;
        }
        return false;
    }
};

// A window opened by a key (a dialog pressed open from the keyboard) is worked with keys from its start: its first
// focus shows the ring at once, not only after its first Tab.
class WindowsOpenedByKeys : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
            m_keysLast = true;
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            m_keysLast = false;
            break;
        case QEvent::Show:
            if (auto *window = qobject_cast<QWidget *>(watched); window && window->isWindow() && m_keysLast
                && !event->spontaneous() && !(window->windowType() == Qt::Popup || window->windowType() == Qt::ToolTip))
                window->setAttribute(Qt::WA_KeyboardFocusChange);
            break;
        default:
            break;
        }
        return false;
    }

private:
    bool m_keysLast = false;
};

// Keys that press a button with focus: Space as it is let go (Qt's buttons go down and come up with it), Return and
// keypad Enter as they go down, as a dialog's buttons take them.
bool pressesOnRelease(int key)
{
    return key == Qt::Key_Space || key == Qt::Key_Select;
}

bool pressesOnPress(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

bool isArrow(int key)
{
    return key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Left || key == Qt::Key_Right;
}

constexpr char ownArrowsProperty[] = "varnelKeepsOwnArrows";

// Whether the arrows on `button` would go along Qt's chain of widgets, stops or not: a button of no group and in no
// list view, whose arrows nobody takes.
bool arrowsFollowQtsChain(const QAbstractButton *button)
{
    if (button->property(ownArrowsProperty).toBool() || button->autoExclusive() || button->group())
        return false;
    const QWidget *parent = button->parentWidget();
    return !parent || !qobject_cast<const QAbstractItemView *>(parent->parentWidget());
}

// A text that takes Return as a new line.
bool keepsReturn(const QWidget *widget)
{
    if (const auto *text = qobject_cast<const QTextEdit *>(widget))
        return !text->isReadOnly();
    if (const auto *text = qobject_cast<const QPlainTextEdit *>(widget))
        return !text->isReadOnly();
    return false;
}

// The arrow keys on a button go where its own handlers or its list's take them (the sidebar's rows, a group of
// buttons); else nowhere, rather than along Qt's chain of widgets, which holds what is no stop (a page's scroll
// area) and wraps from the page's last button to the sidebar. Watched on every widget from its making, so every
// handler put on it later is asked first.
class ArrowsOnButtons : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress || !isArrow(static_cast<QKeyEvent *>(event)->key()))
            return false;
        const auto *button = qobject_cast<QAbstractButton *>(watched);
        return button && arrowsFollowQtsChain(button);
    }
};

constexpr char arrowsWatchedProperty[] = "varnelArrowsWatched";

void watchArrows(QObject *child)
{
    static QPointer<ArrowsOnButtons> arrows;
    if (!child->isWidgetType() || child->property(arrowsWatchedProperty).toBool())
        return;
    if (!arrows)
        arrows = new ArrowsOnButtons(QCoreApplication::instance());
    child->setProperty(arrowsWatchedProperty, true);
    child->installEventFilter(arrows);
}

// A button acts once for each time its key goes down. A key held on a button is the button's until it is let go:
// its repeats go nowhere, so a button its press disabled (a write under way) and the answer enabled again under the
// still-held key is not pressed again, and what took focus meanwhile does not take them either.
//
// A key that went down is down until its real release, and a press of a key that is down is a repeat however late it
// comes. The X server repeats a held key as a release and a press with one time, which Qt often leaves unmarked: what
// the server sent (seen before Qt routes it) tells such a pair from a release and a new press; where that is not yet
// known, the server is asked whether the key is still down, and a release it still has down waits for the next press
// of the key to tell (the same time: a repeat; another: it was let go and pressed again). Only losing the keyboard
// to another application, or the server's answer that the key is up, forgets a key whose release never came.
class KeysThatPress : public QObject
{
public:
    explicit KeysThatPress(QObject *parent) : QObject(parent)
    {
        // A window opening or closing, or the keyboard going to another application, is where a release goes unseen.
        connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this] { askWhatIsStillDown(); });
        connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this] { askWhatIsStillDown(); });
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (type == QEvent::ChildAdded)
            watchArrows(static_cast<QChildEvent *>(event)->child());
        if (type == QEvent::ShortcutOverride) {
            // Asked just before a press is delivered, with the server's time that the press itself may lack.
            const auto *key = static_cast<QKeyEvent *>(event);
            m_override = { key->nativeScanCode(), key->timestamp() };
            return false;
        }
        if ((type == QEvent::KeyPress || type == QEvent::KeyRelease) && watched->isWindowType() && event->spontaneous()
            && !m_replaying) {
            // Every key event the window system delivers comes to its window first: its server time is known there.
            const auto *key = static_cast<QKeyEvent *>(event);
            ulong stamped = key->timestamp();
            if (type == QEvent::KeyPress && stamped == 0 && m_override.keyCode == key->nativeScanCode())
                stamped = m_override.time;
            m_override = {};
            m_delivered = { key, type, key->nativeScanCode(),
                            serverTimeOfDelivered(key->nativeScanCode(), type == QEvent::KeyPress, stamped) };
            return false;
        }
        auto *widget = qobject_cast<QWidget *>(watched);
        if ((type != QEvent::KeyPress && type != QEvent::KeyRelease) || !widget || m_replaying)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        if (type == QEvent::KeyRelease) {
            // Wherever it arrives (the widget it went down on may have lost the focus meanwhile), but not again on
            // its way up to the window.
            if (key == m_release.event && m_release.on && widget != m_release.on && widget->isAncestorOf(m_release.on)
                && key->key() == m_release.key && timeOf(key) == m_release.time
                && key->isAutoRepeat() == m_release.marked)
                return false;
            m_release = { key, widget, key->key(), timeOf(key), key->isAutoRepeat() };
            return !settled(widget, key) || released(widget, key);
        }
        // Where the key arrives, not again on its way up to the window.
        QWidget *window = widget->window();
        if (widget != (window->focusWidget() ? window->focusWidget() : window))
            return false;
        return !settled(widget, key) || pressed(widget, key);
    }

private:
    // The server's time of `key`: Qt may deliver it unstamped.
    ulong timeOf(const QKeyEvent *key) const
    {
        if (key == m_delivered.event && key->type() == m_delivered.type && key->nativeScanCode() == m_delivered.keyCode
            && key->spontaneous())
            return m_delivered.time;
        return key->timestamp();
    }

    // A key that is down, from its first press to its real release.
    struct Down
    {
        QPointer<QWidget> window; // where it went down
        bool onButton = false;    // it went down on a button it presses
        // The button it presses as it is let go (Space), until then.
        QPointer<QAbstractButton> button;
        quint32 keyCode = 0;
        // The time of a release the server still had down when it came: a repeat's half, unless the key's next
        // press comes at another time.
        std::optional<ulong> releasing;
    };

    // A held key's repeats press nothing: not on a button, not Return in a field that submits, not in another
    // window. Other keys repeat as they do (a held letter types on).
    static bool swallowsRepeat(const QWidget *widget, int code, const Down &down)
    {
        const bool presses = pressesOnPress(code) || pressesOnRelease(code);
        return down.onButton || (pressesOnPress(code) && !keepsReturn(widget))
            || (presses && qobject_cast<const QAbstractButton *>(widget)) || widget->window() != down.window;
    }

    // Other keys' releases may be known for real by now; whether `widget` is left: what they press may take the
    // widget this key came to (then it goes nowhere).
    bool settled(QWidget *widget, const QKeyEvent *key)
    {
        const QPointer<QWidget> receiver = widget;
        settleReleases(key->key());
        return receiver;
    }

    bool pressed(QWidget *widget, const QKeyEvent *key)
    {
        const int code = key->key();
        const ulong time = timeOf(key);
        const quint32 keyCode = key->nativeScanCode();
        auto down = m_down.find(code);
        const ServerSent sent = serverSent(keyCode, time, true);
        bool repeat = false;
        if (key->isAutoRepeat())
            repeat = true;
        else if (sent != ServerSent::unknown)
            repeat = sent == ServerSent::repeat;
        else if (down != m_down.end())
            // Where the server can be neither watched nor asked, the platform marks its own repeats: an unmarked
            // press is a new one, and a release it never delivered holds no key down.
            repeat = keyDownNow(code, keyCode).has_value() && (!down->releasing || time == 0 || *down->releasing == time);
        else if (const auto up = m_up.constFind(code); up != m_up.cend())
            repeat = time != 0 && up->second == time;

        if (repeat) {
            if (down == m_down.end()) {
                // The pair's press after its release was taken for real, or a key held since before this application
                // saw it go down: down again, pressing nothing more.
                const auto up = m_up.constFind(code);
                Down again = up != m_up.cend() && up->second == time ? up->first : Down { widget->window() };
                again.button = nullptr;
                again.keyCode = keyCode;
                down = m_down.insert(code, again);
            }
            down->releasing.reset();
            return swallowsRepeat(widget, code, *down);
        }
        if (down != m_down.end()) {
            // Its release was real after all: let go, and pressed again.
            const QPointer<QWidget> receiver = widget;
            letGo(code);
            if (!receiver)
                return true;
        }

        Down &pressing = *m_down.insert(code, Down { widget->window() });
        pressing.keyCode = keyCode;
        if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
            return false;
        auto *button = qobject_cast<QAbstractButton *>(widget);
        if (!button || !button->isEnabled())
            return false;
        if (pressesOnRelease(code)) {
            pressing.onButton = true;
            pressing.button = button;
        } else if (pressesOnPress(code)) {
            pressing.onButton = true;
            button->click();
            return true;
        }
        return false;
    }

    bool released(QWidget *widget, const QKeyEvent *key)
    {
        const int code = key->key();
        const ulong time = timeOf(key);
        const quint32 keyCode = key->nativeScanCode();
        const ServerSent sent = serverSent(keyCode, time, false);
        std::optional<bool> stillDown;
        if (!key->isAutoRepeat() && sent == ServerSent::unknown)
            stillDown = keyDownNow(code, keyCode);
        const bool repeatHalf = key->isAutoRepeat() || sent == ServerSent::repeatHalf || stillDown == true;

        auto down = m_down.find(code);
        if (down == m_down.end()) {
            if (!repeatHalf)
                return false;
            // Its press went where this application did not see it (a window closing): the key is down still.
            down = m_down.insert(code, Down { widget->window(), false, nullptr, keyCode });
        }
        if (repeatHalf) {
            if (stillDown == true)
                down->releasing = time;
            // Held back from the button: Space presses only as it is let go for real.
            return down->onButton || swallowsRepeat(widget, code, *down);
        }
        const bool heldBack = down->onButton;
        m_up.insert(code, { *down, time });
        letGo(code);
        // Let go: Space reaches the button it went down on, which acts if it has stayed down all along; Return's
        // release is the button's no more.
        return heldBack;
    }

    // The key is let go: a button Space went down on and that is down still is pressed. Once the keys' state is
    // settled: what the press does may open or close windows.
    void letGo(int code)
    {
        const auto down = m_down.find(code);
        if (down == m_down.end())
            return;
        const QPointer<QAbstractButton> button = down->button;
        m_down.erase(down);
        if (!pressesOnRelease(code) || !button || !button->isDown())
            return;
        // A button its window took away meanwhile is not pressed unseen.
        if (!button->isVisible()) {
            button->setDown(false);
            return;
        }
        QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier, QStringLiteral(" "));
        m_replaying = true;
        QCoreApplication::sendEvent(button, &release);
        m_replaying = false;
    }

    // A release still in doubt is settled by what the server sent since, or by its answer that the key is up now.
    void settleReleases(int except)
    {
        std::vector<int> real;
        for (auto down = m_down.begin(); down != m_down.end(); ++down) {
            if (!down->releasing || down.key() == except)
                continue;
            const ServerSent sent = serverSent(down->keyCode, *down->releasing, false);
            if (sent == ServerSent::repeatHalf)
                down->releasing.reset();
            else if (sent == ServerSent::release || keyDownNow(down.key(), down->keyCode) != true)
                real.push_back(down.key());
        }
        for (const int code : real) {
            m_up.insert(code, { m_down.value(code), *m_down.value(code).releasing });
            letGo(code);
        }
    }

    // After a window opened or closed, or the keyboard went elsewhere: a key the server has up now was let go
    // unseen, and where it cannot be asked, a key the keyboard left with is forgotten.
    void askWhatIsStillDown()
    {
        const bool active = QGuiApplication::applicationState() == Qt::ApplicationActive;
        std::vector<int> up;
        for (auto down = m_down.cbegin(); down != m_down.cend(); ++down) {
            const std::optional<bool> now = keyDownNow(down.key(), down->keyCode);
            if (now == false || (!now && !active))
                up.push_back(down.key());
        }
        for (const int code : up) {
            keyLetGoUnseen(m_down.value(code).keyCode);
            m_up.remove(code);
            letGo(code);
        }
    }

    // The release last judged, and where: met again on an ancestor, it is on its way up.
    struct Judged
    {
        const QKeyEvent *event = nullptr;
        QPointer<QWidget> on;
        int key = 0;
        ulong time = 0;
        bool marked = false;
    } m_release;
    // The last shortcut check's key and time, and the key event last delivered to a window with its server time.
    struct
    {
        quint32 keyCode = 0;
        ulong time = 0;
    } m_override;
    struct
    {
        const QKeyEvent *event = nullptr;
        QEvent::Type type = QEvent::None;
        quint32 keyCode = 0;
        ulong time = 0;
    } m_delivered;
    QHash<int, Down> m_down;
    // The last real release of each key, and its time, for a pair's press that comes after its release was taken
    // for real.
    QHash<int, std::pair<Down, ulong>> m_up;
    bool m_replaying = false;
};

} // namespace

void installKeyboardFocus(QApplication &application)
{
    application.installEventFilter(new KeyboardFocusFilter(&application));
    application.installEventFilter(new WindowsOpenedByKeys(&application));
}

QObject *restFocusAt(QWidget *place, const QRect &part)
{
    drawsOwnFocus(place);
    // What the keyboard rests on is read by a name: a place of no name of its own takes its part's title.
    if (place->accessibleName().isEmpty())
        place->setAccessibleName(titleAbove(place));
    place->setFocus(Qt::OtherFocusReason);
    // One place a window: one left while the window was inactive (no focus events then) ends too.
    for (QObject *earlier : place->window()->findChildren<QObject *>(QString::fromLatin1(restingName)))
        if (auto *resting = dynamic_cast<RestingPlace *>(earlier))
            resting->end();
    return new RestingPlace(place, part);
}

bool focusFirstStopIn(QWidget *part)
{
    if (!part->isVisible())
        return false;
    std::vector<QWidget *> stops;
    collectStops(part, nullptr, stops);
    if (stops.empty())
        return false;
    part->window()->setAttribute(Qt::WA_KeyboardFocusChange);
    showWhole(stops.front());
    stops.front()->setFocus(Qt::ShortcutFocusReason);
    new KeptInView(stops.front());
    return true;
}

QWidget *focusRingOf(QWidget *widget)
{
    FocusRing *ring = existingRing(widget);
    return ring ? ring : new FocusRing(widget);
}

void drawsOwnFocus(QWidget *widget)
{
    widget->setProperty(ownFocusProperty, true);
}

void giveRingRoom(QWidget *widget)
{
    widget->setContentsMargins(ringRoomAcross, ringRoomAlong, ringRoomAcross, ringRoomAlong);
}

void installKeysThatPress(QApplication &application)
{
    watchServerKeys(application);
    application.installEventFilter(new KeysThatPress(&application));
}

void keepsOwnArrows(QWidget *button)
{
    button->setProperty(ownArrowsProperty, true);
}

void holdsOneStop(QWidget *list)
{
    list->setProperty(oneStopProperty, true);
}

} // namespace varnel
