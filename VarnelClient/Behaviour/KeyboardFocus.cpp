#include "Behaviour/KeyboardFocus.h"

#include "Layout/LazyStack.h"
#include "Theme/MacButtonStyle.h"
#include "Theme/MacTheme.h"
#include "Theme/ThemeWidgets.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>

#include <algorithm>
#include <utility>
#include <vector>

namespace varnel {

namespace {

constexpr char ownFocusProperty[] = "varnelDrawsOwnFocus";
constexpr char ringName[] = "focusRing";
// Two widgets share a line when they overlap by more than this.
constexpr int lineOverlap = 2;

// Drawn above the widget's own children, never in the way of the pointer.
class FocusRing : public QWidget
{
public:
    explicit FocusRing(QWidget *owner) : QWidget(owner)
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
        painter.setPen(QPen(MacTheme::withOpacity(MacTheme::actionBlue(), 0.85), 3));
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

bool showsOwnFocus(const QWidget *widget)
{
    if (widget->property(ownFocusProperty).toBool())
        return true;
    if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
        return qobject_cast<const MacButtonStyle *>(button->style()) != nullptr;
    // A caret and a tinted frame; a segmented control draws its own ring.
    return qobject_cast<const QLineEdit *>(widget) || qobject_cast<const QAbstractSpinBox *>(widget)
        || qobject_cast<const QComboBox *>(widget) || qobject_cast<const SegmentedPicker *>(widget);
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
void sortInReadingOrder(std::vector<Part> &parts)
{
    std::stable_sort(parts.begin(), parts.end(), [](const Part &a, const Part &b) {
        return a.place.top() != b.place.top() ? a.place.top() < b.place.top() : a.place.left() < b.place.left();
    });
    for (std::size_t begin = 0; begin < parts.size();) {
        int bottom = parts[begin].place.bottom();
        std::size_t end = begin + 1;
        for (; end < parts.size() && parts[end].place.top() + lineOverlap < bottom; ++end)
            bottom = std::max(bottom, parts[end].place.bottom());
        std::stable_sort(parts.begin() + std::ptrdiff_t(begin), parts.begin() + std::ptrdiff_t(end),
                         [](const Part &a, const Part &b) { return a.place.left() < b.place.left(); });
        begin = end;
    }
}

// The stops of `widget` in reading order: itself when it takes Tab (or has focus, `current`), then what it holds.
void collectStops(QWidget *widget, const QWidget *current, std::vector<QWidget *> &stops)
{
    const std::size_t at = stops.size();
    const bool isStop = widget == current || takesTab(widget);
    if (isStop)
        stops.push_back(widget);
    // A picker's editor is part of the picker.
    if (widget->focusProxy() && widget->isAncestorOf(widget->focusProxy()))
        return;
    std::vector<Part> parts;
    for (QObject *object : widget->children()) {
        auto *child = qobject_cast<QWidget *>(object);
        if (!child || child->isWindow() || !child->isVisible() || !child->isEnabled())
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

// Keeps a stop Tab reached in view while its pages grow (rows above it built as they come near), until focus
// leaves it or the user scrolls.
class KeptInView : public QObject
{
public:
    explicit KeptInView(QWidget *stop) : QObject(stop), m_stop(stop)
    {
        // Not a Q_OBJECT of its own, so told apart by its type.
        for (QObject *child : stop->children())
            if (auto *previous = dynamic_cast<KeptInView *>(child); previous && previous != this)
                previous->deleteLater();
        stop->installEventFilter(this);
        for (QWidget *ancestor = stop->parentWidget(); ancestor && !ancestor->isWindow();
             ancestor = ancestor->parentWidget()) {
            if (auto *area = qobject_cast<QScrollArea *>(ancestor)) {
                QScrollBar *bar = area->verticalScrollBar();
                connect(bar, &QScrollBar::rangeChanged, this, &KeptInView::schedule);
                connect(bar, &QScrollBar::actionTriggered, this, &QObject::deleteLater);
            }
        }
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_stop && (event->type() == QEvent::FocusOut || event->type() == QEvent::Hide))
            deleteLater();
        return false;
    }

private:
    void schedule()
    {
        if (!std::exchange(m_scheduled, true))
            QMetaObject::invokeMethod(this, &KeptInView::follow, Qt::QueuedConnection);
    }

    void follow()
    {
        m_scheduled = false;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        showWhole(m_stop);
    }

    QWidget *m_stop;
    bool m_scheduled = false;
};

constexpr int maximumBatchesPerTab = 25;

// Moves focus from `focus` to the next (or previous) stop of its window; false when there is none to move to.
bool moveFocus(QWidget *focus, bool forward)
{
    QWidget *current = focus;
    while (!current->isWindow() && current->parentWidget()->focusProxy() == current)
        current = current->parentWidget();
    QWidget *window = current->window();
    // Tab leaving a list that builds its rows as they come into view while rows are still to come: the next ones
    // are built first, so the keyboard reaches the whole list.
    LazyStack *list = nullptr;
    if (forward)
        for (QWidget *ancestor = current->parentWidget(); ancestor && !list; ancestor = ancestor->parentWidget())
            list = qobject_cast<LazyStack *>(ancestor);
    std::vector<QWidget *> stops;
    std::size_t index = 0;
    // Bounded, so a long run of rows without a control never builds the whole list in one key press.
    for (int batches = 0;; ++batches) {
        stops.clear();
        collectStops(window, current, stops);
        const auto found = std::find(stops.begin(), stops.end(), current);
        if (found == stops.end() || stops.size() < 2)
            return false;
        const std::size_t count = stops.size();
        index = std::size_t(found - stops.begin());
        do
            index = forward ? (index + 1) % count : (index + count - 1) % count;
        while (stops[index] == window && stops[index] != current);
        if (!list || list->isAncestorOf(stops[index]) || batches == maximumBatchesPerTab || !list->buildMore())
            break;
    }
    QWidget *next = stops[index];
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
        case QEvent::KeyPress: {
            const auto *key = static_cast<QKeyEvent *>(event);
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
            if (auto *widget = qobject_cast<QWidget *>(watched); widget && !showsOwnFocus(widget)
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

} // namespace

void installKeyboardFocus(QApplication &application)
{
    application.installEventFilter(new KeyboardFocusFilter(&application));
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

} // namespace varnel
