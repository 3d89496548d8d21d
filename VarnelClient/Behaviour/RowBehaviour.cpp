#include "Behaviour/RowBehaviour.h"

#include "Behaviour/ApplicationBehaviour.h"
#include "Behaviour/KeyboardFocus.h"
#include "Layout/LazyStack.h"
#include "Theme/AccessibleUnit.h"
#include "Theme/MacButtonStyle.h"
#include "Theme/MacTheme.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QFocusFrame>
#include <QKeyEvent>
#include <QLayout>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <utility>

namespace varnel {

namespace {

class RowKeys : public QObject
{
public:
    // A button of the shared look draws its own focus ring; a row, or a button the platform draws (whose own mark
    // is a thin outline), shows the shared one.
    explicit RowKeys(QAbstractButton *row)
        : QObject(row), m_row(row),
          m_ring(qobject_cast<const MacButtonStyle *>(row->style()) ? nullptr : focusRingOf(row))
    {
        drawsOwnFocus(row);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_row)
            return false;
        switch (event->type()) {
        case QEvent::KeyPress: {
            const auto *key = static_cast<QKeyEvent *>(event);
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !key->isAutoRepeat()) {
                if (m_row->isEnabled())
                    m_row->click();
                return true;
            }
            break;
        }
        case QEvent::FocusIn:
        case QEvent::FocusOut:
            if (m_ring) {
                m_ring->setVisible(event->type() == QEvent::FocusIn
                                   && static_cast<QFocusEvent *>(event)->reason() != Qt::MouseFocusReason);
                m_ring->raise();
            }
            break;
        default:
            break;
        }
        return false;
    }

private:
    QAbstractButton *m_row;
    QWidget *m_ring;
};

// The same for a list view whose rows are items: Return chooses the current row as Space does, and the ring sits
// over that row while the list has focus from the keyboard.
class ItemKeys : public QObject
{
public:
    explicit ItemKeys(QAbstractItemView *list) : QObject(list), m_list(list), m_ring(focusRingOf(list->viewport()))
    {
        drawsOwnFocus(list);
        list->installEventFilter(this);
        list->viewport()->installEventFilter(this);
        connect(list->verticalScrollBar(), &QScrollBar::valueChanged, this, &ItemKeys::place);
        connect(list->horizontalScrollBar(), &QScrollBar::valueChanged, this, &ItemKeys::place);
    }

    // The model may be set or replaced after the list is made.
    void follow(QItemSelectionModel *selection)
    {
        if (selection && selection != m_selection) {
            m_selection = selection;
            connect(selection, &QItemSelectionModel::currentChanged, this, &ItemKeys::place);
            connect(m_list->model(), &QAbstractItemModel::modelReset, this, &ItemKeys::place);
            connect(m_list->model(), &QAbstractItemModel::layoutChanged, this, &ItemKeys::place);
        }
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
            if (watched == m_list) {
                const auto *key = static_cast<QKeyEvent *>(event);
                if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !key->isAutoRepeat()) {
                    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
                    QCoreApplication::sendEvent(m_list, &space);
                    return true;
                }
            }
            break;
        case QEvent::FocusIn:
            m_fromKeyboard = static_cast<QFocusEvent *>(event)->reason() != Qt::MouseFocusReason;
            follow(m_list->selectionModel());
            place();
            // A reader hears the row the ring is on, not only the list: the list tells its current row only as it
            // changes, and a list entered again keeps the row it had. Once the list has taken its current row.
            if (m_fromKeyboard && watched == m_list)
                QMetaObject::invokeMethod(this, &ItemKeys::tellCurrent, Qt::QueuedConnection);
            break;
        case QEvent::FocusOut:
        case QEvent::Resize:
        case QEvent::LayoutRequest:
            place();
            break;
        default:
            break;
        }
        return false;
    }

private:
    void tellCurrent()
    {
        const QModelIndex current = m_list->currentIndex();
        if (m_list->hasFocus() && current.isValid())
            tellItemFocus(m_list, current.row());
    }

    void place()
    {
        const QModelIndex current = m_list->currentIndex();
        const bool shown = m_fromKeyboard && m_list->hasFocus() && current.isValid();
        if (shown) {
            m_ring->setGeometry(m_list->visualRect(current));
            m_ring->raise();
        }
        m_ring->setVisible(shown);
    }

    QAbstractItemView *m_list;
    QWidget *m_ring;
    QItemSelectionModel *m_selection = nullptr;
    bool m_fromKeyboard = false;
};

constexpr char viewAnchorName[] = "viewAnchor";

// Scrolls `area` as little as needed to show `widget` whole, or its top part when it is taller than the view.
void scrollToShow(QScrollArea *area, QWidget *widget)
{
    QScrollBar *bar = area->verticalScrollBar();
    const int top = widget->mapTo(area->widget(), QPoint(0, 0)).y();
    const int shown = area->viewport()->height();
    const int bottom = top + std::min(widget->height(), shown);
    int value = bar->value();
    if (top < value)
        value = top;
    else if (bottom > value + shown)
        value = bottom - shown;
    bar->setValue(value);
}

// Holds a widget where it was brought into view while what is above it grows (a list building its rows as they
// come near): the page follows each move once the layout has settled, until the user scrolls it themselves.
class ViewAnchor : public QObject
{
public:
    ViewAnchor(QWidget *widget, QScrollArea *area)
        : QObject(widget), m_widget(widget), m_area(area)
    {
        setObjectName(QString::fromLatin1(viewAnchorName));
        keep();
        widget->installEventFilter(this);
        connect(area->verticalScrollBar(), &QScrollBar::rangeChanged, this, &ViewAnchor::schedule);
        // What the same pass does after (a busy button put back where it was pressed) may move the page again:
        // once it has settled, the widget is shown whole again.
        m_settling = true;
        schedule();
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_widget && event->type() == QEvent::Move)
            schedule();
        return false;
    }

private:
    void schedule()
    {
        if (m_scheduled)
            return;
        m_scheduled = true;
        QMetaObject::invokeMethod(this, &ViewAnchor::follow, Qt::QueuedConnection);
    }

    void keep()
    {
        m_value = m_area->verticalScrollBar()->value();
        m_offset = m_widget->mapTo(m_area->widget(), QPoint(0, 0)).y() - m_value;
    }

    void follow()
    {
        m_scheduled = false;
        if (std::exchange(m_settling, false)) {
            settlePage(m_area);
            if (m_widget->isVisible())
                scrollToShow(m_area, m_widget);
            keep();
            return;
        }
        QScrollBar *bar = m_area->verticalScrollBar();
        if (bar->value() != m_value) {
            // The user moved the page.
            deleteLater();
            return;
        }
        // Where the pending layout will leave it; short of the range the content will have once laid out, it goes
        // on when the range grows.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        bar->setValue(m_widget->mapTo(m_area->widget(), QPoint(0, 0)).y() - m_offset);
        m_value = bar->value();
    }

    QWidget *m_widget;
    QScrollArea *m_area;
    // Where the widget's top sits in the view.
    int m_offset = 0;
    int m_value = 0;
    bool m_scheduled = false;
    bool m_settling = false;
};

constexpr char recordProperty[] = "varnelRowRecord";

// Rows that said what they show, and the items of a lazily built list.
bool isRow(const QWidget *widget)
{
    return qobject_cast<const LazyStack *>(widget->parentWidget()) || widget->property(recordProperty).isValid();
}

// The innermost row `widget` is part of (itself included), or null.
QWidget *rowAround(QWidget *widget)
{
    for (; widget && !widget->isWindow(); widget = widget->parentWidget()) {
        if (isRow(widget))
            return widget;
    }
    return nullptr;
}

// The description a row gave its controls, told apart from one the code gave.
constexpr char rowDescriptionProperty[] = "varnelRowDescription";
// What a row was last read as, and whether it is due to be read again.
constexpr char rowReadingProperty[] = "varnelRowReading";
constexpr char rowDueProperty[] = "varnelRowDue";
// The keyboard has rested on the row itself, which is named for it.
constexpr char restedOnProperty[] = "varnelRowRestedOn";

// A row as it reads: its name where it has one, else its texts as shown.
QString readingOf(const QWidget *row)
{
    return row->accessibleName().isEmpty() ? spokenTexts(row) : row->accessibleName();
}

// A control in a row says which record it acts on: the row, as it reads, is its description, so that of a hundred
// "选择" each says its own.
void describeByRow(QWidget *control)
{
    if (!(control->focusPolicy() & Qt::TabFocus) || isRow(control))
        return;
    QWidget *row = rowAround(control->parentWidget());
    if (!row)
        return;
    const QString given = control->accessibleDescription();
    const QVariant byRow = control->property(rowDescriptionProperty);
    if (!given.isEmpty() && (!byRow.isValid() || byRow.toString() != given))
        return;
    const QString description = readingOf(row);
    if (description == given)
        return;
    control->setProperty(rowDescriptionProperty, description);
    control->setAccessibleDescription(description);
    // Qt tells the platform's bridge of a description given; a listener in the process hears it from here.
    if (!QAccessible::isActive())
        tellChanged(control, QAccessible::DescriptionChanged);
}

// The keyboard comes to a control in a row: one whose row has since been bound to another record or version, or
// whose title is now its next action, is read by what it says now.
void readRowControlAnew(QWidget *control)
{
    if (!assistiveTechnologyListens() || !(control->focusPolicy() & Qt::TabFocus) || isRow(control)
        || !rowAround(control->parentWidget()))
        return;
    // Named as it is named on taking the focus anyway, whichever filter hears of the focus first.
    renameByDefault(control);
    readAnewWhereChanged(control);
}

// `row` shows what it shows now: it and its controls read so, and a change of what it reads as is told (a screen
// reader keeps what it heard last: a button kept on after its write would be read with the record it had before).
void readRowAnew(QWidget *row)
{
    // A row the keyboard has rested on is read by what it shows now, as its controls are.
    if (row->property(restedOnProperty).toBool())
        renameByDefault(row);
    const QString reading = readingOf(row);
    const QVariant heard = row->property(rowReadingProperty);
    row->setProperty(rowReadingProperty, reading);
    // A name given is told by Qt as it is given; one read from the row's texts is told here.
    if (heard.isValid() && heard.toString() != reading && (row->accessibleName().isEmpty() || !QAccessible::isActive()))
        tellChanged(row, QAccessible::NameChanged);
    for (QWidget *control : row->findChildren<QWidget *>()) {
        if (!control->isVisibleTo(row))
            continue;
        // A button given a new title (its next action) is read by it.
        if (control->focusPolicy() & Qt::TabFocus)
            renameByDefault(control);
        describeByRow(control);
    }
}

// The same once what binds the row to its record has set its texts, at most once a pass. A row not shown is read as
// it shows.
void readRowLater(QWidget *row)
{
    if (!assistiveTechnologyListens() || row->property(rowDueProperty).toBool())
        return;
    row->setProperty(rowDueProperty, true);
    QMetaObject::invokeMethod(
        row,
        [row] {
            row->setProperty(rowDueProperty, false);
            if (row->isVisible())
                readRowAnew(row);
        },
        Qt::QueuedConnection);
}

bool holds(const QWidget *widget, const QWidget *focus)
{
    return focus && (focus == widget || widget->isAncestorOf(focus));
}

// The first of `widget` and its ancestors still shown: the list of a row that left, else the part of the page
// around it.
QWidget *shownFrom(QWidget *widget)
{
    for (; widget; widget = widget->isWindow() ? nullptr : widget->parentWidget()) {
        if (widget->isVisible() && widget->isEnabled())
            return widget;
    }
    return nullptr;
}

// `part` of `widget` in the coordinates of `place`, `widget` itself or an ancestor of it, shown or not.
QRect partIn(const QWidget *place, const QWidget *widget, const QRect &part)
{
    return { widget->mapTo(place, part.topLeft()), part.size() };
}

// The row of `list` other than `except` showing `key`, or null.
QWidget *rowShowing(const QWidget *list, const QVariant &key, const QWidget *except)
{
    for (QObject *object : list->children()) {
        auto *row = qobject_cast<QWidget *>(object);
        if (row && row != except && row->property(recordProperty) == key)
            return row;
    }
    return nullptr;
}

} // namespace

void restOnRow(QWidget *row)
{
    row->setProperty(restedOnProperty, true);
    renameByDefault(row);
    restFocusAt(row, row->rect());
}

namespace {

// Where the keyboard follows its record into `row`: the row itself when the row had it, else its one control named
// as the control that had it, when that takes the keyboard.
QWidget *followingControl(QWidget *row, bool rowHadIt, const QString &name)
{
    QWidget *same = rowHadIt ? row : nullptr;
    if (!rowHadIt && !name.isEmpty()) {
        const QList<QWidget *> named = row->findChildren<QWidget *>(name);
        same = named.size() == 1 ? named.front() : nullptr;
    }
    return same && same->focusPolicy() != Qt::NoFocus && same->isVisible() && same->isEnabled() ? same : nullptr;
}

// The row of `list` now standing where `part` of it was (another record's, bound in place or moved up), else the
// last row above it (the list's end, where the row was its last): null when the list shows none, or where its rows
// are buttons, which a key would press.
QWidget *rowStandingAt(const QWidget *list, const QRect &part)
{
    if (!list->isVisible())
        return nullptr;
    QWidget *above = nullptr;
    QWidget *there = nullptr;
    for (QObject *object : list->children()) {
        auto *row = qobject_cast<QWidget *>(object);
        if (!row || row->isHidden() || row->isWindow() || !isRow(row) || qobject_cast<QFocusFrame *>(row))
            continue;
        if (qobject_cast<QAbstractButton *>(row))
            return nullptr;
        const QRect box = row->geometry();
        QWidget *&nearest = box.bottom() >= part.top() ? there : above;
        if (!nearest || (box.bottom() >= part.top()) == (box.top() < nearest->geometry().top()))
            nearest = row;
    }
    return there ? there : above;
}

// A list hidden with its rows that is not read again for now (emptied, its place showing why).
constexpr char staysAwayProperty[] = "varnelListStaysAway";

// The keyboard waits on `place` for a record of `list`, which went at `part` of it: where the list stays away, it rests
// there whole, read by what the place shows, as there is nothing to return.
QObject *waitFor(QWidget *place, const QWidget *list, const QRect &part)
{
    const bool away = !list->isVisible() && list->property(staysAwayProperty).toBool();
    return restFocusAt(place, away ? place->rect() : partIn(place, list, part));
}

// The keyboard leaves a row of `list` (other than `row`, still there) whose record was `key` and which stood at
// `part` of the list: it follows the record into another row of `list` showing it now (onto that row itself where
// its control takes the keyboard no more), else it waits there, where a key writes nothing: on the row that stands
// there now (or the list's last row, where it was the last), ringed whole and read by what it shows, Tab going on
// through that row's own controls; else on the list or the nearest part of the page still shown, Tab going on from
// the row's place.
void leave(QWidget *list, const QVariant &key, const QWidget *row, bool rowHadIt, const QString &name,
           const QRect &part)
{
    QWidget *moved = key.isValid() ? rowShowing(list, key, row) : nullptr;
    if (QWidget *same = moved ? followingControl(moved, rowHadIt, name) : nullptr)
        same->setFocus(Qt::OtherFocusReason);
    else if (moved && moved->isVisible())
        restOnRow(moved);
    else if (QWidget *standing = rowStandingAt(list, part))
        restOnRow(standing);
    else if (QWidget *place = shownFrom(list))
        waitFor(place, list, part);
}

// How many records return through a place, and whether their returning made it untold.
constexpr char returningProperty[] = "varnelRecordsReturning";
constexpr char untoldForReturnProperty[] = "varnelUntoldForReturn";

// What the keyboard was on in a row that went from view with its list (the list hidden while it reloads, say): once
// the list shows again, and while the keyboard still waits where it went, it leaves that row as rows leave, following
// its record.
class ReturningRecord : public QObject
{
public:
    ReturningRecord(QObject *rest, QWidget *place, QWidget *list, const QWidget *row, const QWidget *focus)
        : ReturningRecord(rest, place, list, row->property(recordProperty), focus == row, focus->objectName(),
                          row->geometry())
    {
    }

    ReturningRecord(QObject *rest, QWidget *place, QWidget *list, QVariant key, bool rowHadIt, QString name,
                    const QRect &part)
        : QObject(rest), m_place(place), m_list(list), m_key(std::move(key)), m_rowHadIt(rowHadIt),
          m_name(std::move(name)), m_part(part)
    {
        list->installEventFilter(this);
        setReturning(!list->property(staysAwayProperty).toBool());
    }
    ~ReturningRecord() override { setReturning(false); }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_list)
            return false;
        // Once what shows it again (a stack turning to it) is done.
        if (event->type() == QEvent::Show && !std::exchange(m_due, true))
            QMetaObject::invokeMethod(this, &ReturningRecord::follow, Qt::QueuedConnection);
        else if (event->type() == QEvent::DynamicPropertyChange
                 && static_cast<QDynamicPropertyChangeEvent *>(event)->propertyName() == staysAwayProperty
                 && m_list->property(staysAwayProperty).toBool()) {
            setReturning(false);
            restWhole();
        }
        return false;
    }

private:
    void follow()
    {
        deleteLater();
        setReturning(false);
        if (m_place && m_list && m_list->isVisible() && m_place->window()->focusWidget() == m_place)
            leave(m_list, m_key, nullptr, m_rowHadIt, m_name, m_part);
    }

    // The list stays away: the keyboard rests on its place as a whole, which is what a reader hears, and waits no
    // more (this goes with the wait).
    void restWhole()
    {
        if (m_place && m_place->window()->focusWidget() == m_place)
            restFocusAt(m_place, m_place->rect());
    }

    // The keyboard only passes here on its way back to the record while the list returns: a reader hears where it
    // lands, not the place it waits on. A list that stays away leaves the keyboard there, told by what the place
    // shows. A record returning there already made the place untold, or not.
    void setReturning(bool returning)
    {
        if (!m_place || m_returning == returning)
            return;
        m_returning = returning;
        const int was = m_place->property(returningProperty).toInt();
        if (returning && was == 0)
            m_place->setProperty(untoldForReturnProperty, !focusTakenUntold(m_place));
        const int now = was + (returning ? 1 : -1);
        m_place->setProperty(returningProperty, now);
        if (m_place->property(untoldForReturnProperty).toBool() && (now == 0 || (returning && was == 0)))
            takesFocusUntold(m_place, now > 0);
    }

    QPointer<QWidget> m_place;
    QPointer<QWidget> m_list;
    QVariant m_key;
    bool m_rowHadIt;
    QString m_name;
    QRect m_part;
    bool m_returning = false;
    bool m_due = false;
};

// `row`, holding the keyboard (`focus`), goes from view: the keyboard waits on `place` (by default its list, or the
// nearest part of the page still shown) where the row was. A row going with its list follows its record once the
// list shows again.
void handOn(QWidget *row, QWidget *focus, QWidget *place = nullptr)
{
    QWidget *list = row->parentWidget();
    if (!place)
        place = shownFrom(list);
    if (!place)
        return;
    QObject *rest = waitFor(place, list, row->geometry());
    if (!row->isHidden())
        new ReturningRecord(rest, place, list, row, focus);
}

// A part of a page other than a row (a step area done with, a form that gives way) hides with the keyboard in it: the
// keyboard waits where it was, on the nearest part of the page still shown, rather than going down the window's chain
// to whatever follows (another section, the sidebar). In a row within the part, it follows that row's record.
void restInPlaceOf(QWidget *leaving, QWidget *focus)
{
    QWidget *place = shownFrom(leaving->parentWidget());
    if (!place)
        return;
    QWidget *row = rowAround(focus);
    if (row && holds(leaving, row))
        handOn(row, focus, place);
    else if (row && row->isVisible() && holds(row, place))
        restOnRow(row);
    else
        restFocusAt(place, partIn(place, leaving, leaving->rect()));
}

class LeavingRows : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::FocusIn:
            // Before assistive technology hears of the focus.
            if (watched->isWidgetType()) {
                // Described by its row first: what it says now includes the record.
                describeByRow(static_cast<QWidget *>(watched));
                readRowControlAnew(static_cast<QWidget *>(watched));
            }
            break;
        case QEvent::Show:
            // Read as shown, by a reader that walks the page, not only where the keyboard goes.
            if (watched->isWidgetType() && !event->spontaneous() && assistiveTechnologyListens()) {
                auto *widget = static_cast<QWidget *>(watched);
                if (isRow(widget))
                    widget->setProperty(rowReadingProperty, readingOf(widget));
                describeByRow(widget);
            }
            break;
        case QEvent::Hide:
            // Before Qt hands the focus down the chain, to whatever control follows the row. Asked first where the
            // keyboard is, so the many widgets that hide cost nothing more.
            if (auto *widget = qobject_cast<QWidget *>(watched); widget && !event->spontaneous()) {
                QWidget *focus = widget->window()->focusWidget();
                if (holds(widget, focus) && isRow(widget))
                    handOn(widget, focus);
                else if (holds(widget, focus) && !widget->isWindow())
                    restInPlaceOf(widget, focus);
            }
            break;
        case QEvent::FocusOut:
            // Focus gone nowhere: the widget holding it may be going with its row. Judged once that is over (not at
            // all when the list goes too): a row still there only had its focus taken away.
            if (static_cast<QFocusEvent *>(event)->reason() == Qt::OtherFocusReason && !QApplication::focusWidget()) {
                auto *widget = qobject_cast<QWidget *>(watched);
                QWidget *row = widget ? rowAround(widget) : nullptr;
                if (QWidget *list = row ? row->parentWidget() : nullptr) {
                    // Read now, while the row is still there to say.
                    const QPointer<QWidget> left(row);
                    const QVariant key = row->property(recordProperty);
                    const bool rowHadIt = widget == row;
                    const QString name = widget->objectName();
                    const QRect part = row->geometry();
                    // Two passes on: rows built in place of the one that went show a pass after they are added.
                    QMetaObject::invokeMethod(
                        list,
                        [list, left, key, rowHadIt, name, part] {
                            QMetaObject::invokeMethod(
                                list,
                                [list, left, key, rowHadIt, name, part] {
                                    // The window's own keyboard, active or not: a window activated with
                                    // none would hand it to its first stop, far from the row.
                                    if (!left && !list->window()->focusWidget())
                                        leave(list, key, nullptr, rowHadIt, name, part);
                                },
                                Qt::QueuedConnection);
                        },
                        Qt::QueuedConnection);
                }
            }
            break;
        default:
            break;
        }
        return false;
    }
};

} // namespace

QVariant recordShownAt(const QWidget *widget)
{
    for (; widget && !widget->isWindow(); widget = widget->parentWidget()) {
        QVariant record = widget->property(recordProperty);
        if (record.isValid())
            return record;
    }
    return {};
}

void showsRecord(QWidget *row, const QString &key)
{
    const QVariant shown = row->property(recordProperty);
    if (!shown.isValid())
        readAsRow(row);
    row->setProperty(recordProperty, key);
    readRowLater(row);
    // The window's keyboard, while a sheet over it has the application's too.
    const QWidget *focus = row->window()->focusWidget();
    if (shown.isValid() && shown.toString() != key && holds(row, focus))
        leave(row->parentWidget(), shown, row, focus == row, focus->objectName(), row->geometry());
}

void keepKeyboardOffLeavingPart(QWidget *leaving, QWidget *place)
{
    QWidget *focus = leaving->window()->focusWidget();
    if (!holds(leaving, focus))
        return;
    if (QWidget *row = rowAround(focus); row && holds(leaving, row))
        handOn(row, focus, place);
    else
        restFocusAt(place, partIn(place, focus, focus->rect()));
}

void listStaysAway(QWidget *list, bool away)
{
    if (list->property(staysAwayProperty).toBool() != away)
        list->setProperty(staysAwayProperty, away);
}

void keepKeyboardOffLeavingRows(QApplication &application)
{
    application.installEventFilter(new LeavingRows(&application));
}

void chooseWithKeys(QAbstractButton *row)
{
    row->setFocusPolicy(Qt::StrongFocus);
    row->installEventFilter(new RowKeys(row));
}

void chooseWithKeys(QAbstractItemView *list)
{
    list->setFocusPolicy(Qt::StrongFocus);
    new ItemKeys(list);
}

void bringIntoView(QWidget *widget)
{
    QScrollArea *area = nullptr;
    for (QWidget *ancestor = widget->parentWidget(); ancestor && !area; ancestor = ancestor->parentWidget())
        area = qobject_cast<QScrollArea *>(ancestor);
    if (!area || !area->widget() || !area->widget()->isAncestorOf(widget))
        return;
    // Positions as the pending layout will leave them.
    if (QLayout *layout = area->widget()->layout())
        layout->activate();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    scrollToShow(area, widget);
    for (QObject *previous : widget->findChildren<QObject *>(QString::fromLatin1(viewAnchorName), Qt::FindDirectChildrenOnly))
        delete previous;
    new ViewAnchor(widget, area);
}

KeyboardPlace::KeyboardPlace(QWidget *control) : m_control(control)
{
    QWidget *row = rowAround(control);
    if (row) {
        m_list = row->parentWidget();
        m_key = row->property(recordProperty);
        m_rowHadIt = row == control;
        m_name = control->objectName();
    }
    // A row may be reused for another record meanwhile: the keyboard rests on its list, at the row's place.
    QWidget *from = row ? row : control;
    for (QWidget *ancestor = from->parentWidget(); ancestor && !ancestor->isWindow();
         ancestor = ancestor->parentWidget())
        m_around.push_back({ ancestor, partIn(ancestor, from, from->rect()) });
}

QWidget *KeyboardPlace::control() const
{
    if (!m_key.isValid())
        return m_control;
    if (m_control) {
        const QWidget *row = rowAround(m_control);
        if (row && row->parentWidget() == m_list && row->property(recordProperty) == m_key)
            return m_control;
    }
    QWidget *moved = m_list ? rowShowing(m_list, m_key, nullptr) : nullptr;
    return moved ? followingControl(moved, m_rowHadIt, m_name) : nullptr;
}

void KeyboardPlace::rest() const
{
    // The row's list is away (read again while a dialog was up): the keyboard waits where it was, and follows the
    // record once the list shows again.
    if (m_list && !m_list->isVisible() && !m_around.empty() && m_around.front().first == m_list) {
        if (QWidget *place = shownFrom(m_list)) {
            const QRect part = m_around.front().second;
            QObject *rest = waitFor(place, m_list, part);
            new ReturningRecord(rest, place, m_list, m_key, m_rowHadIt, m_name, part);
            return;
        }
    }
    // The row's list shows: the keyboard rests on the record's row, or on the row standing where it was.
    if (m_list && m_list->isVisible() && !m_around.empty() && m_around.front().first == m_list) {
        leave(m_list, m_key, nullptr, m_rowHadIt, m_name, m_around.front().second);
        return;
    }
    for (const auto &[around, part] : m_around) {
        if (around) {
            if (QWidget *place = shownFrom(around))
                restFocusAt(place, partIn(place, around, part));
            return;
        }
    }
}

void replaceWithResult(QWidget *leaving, QWidget *result)
{
    const QWidget *focus = leaving->window()->focusWidget();
    const bool hadFocus = leaving->isVisible() && focus && leaving->isAncestorOf(focus);
    if (hadFocus) {
        if (result->focusPolicy() == Qt::NoFocus)
            result->setFocusPolicy(Qt::ClickFocus);
        result->setFocus(Qt::OtherFocusReason);
    }
    leaving->hide();
    if (hadFocus)
        bringIntoView(result);
}

} // namespace varnel
