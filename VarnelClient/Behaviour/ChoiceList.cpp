#include "Behaviour/ChoiceList.h"

#include "Behaviour/KeyboardFocus.h"
#include "Behaviour/RowBehaviour.h"
#include "Layout/LazyStack.h"
#include "Theme/AccessibleUnit.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QScrollArea>

#include <algorithm>
#include <utility>

namespace varnel {

namespace {

constexpr char watchedRowProperty[] = "varnelChoiceRow";

// How far Page Up and Page Down go: the view the list scrolls in.
int pageHeight(const QWidget *list)
{
    for (const QWidget *ancestor = list->parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        if (const auto *area = qobject_cast<const QScrollArea *>(ancestor))
            return area->viewport()->height();
    }
    return list->height();
}

} // namespace

ChoiceList::ChoiceList(LazyStack *rows, std::function<int()> chosen, std::function<void(int)> choose)
    : QObject(rows), m_rows(rows), m_chosen(std::move(chosen)), m_choose(std::move(choose))
{
    holdsOneStop(rows);
    // Standing for a row still to build, it hands the keyboard on at once: no ring of its own.
    drawsOwnFocus(rows);
    rows->installEventFilter(this);
    connect(rows, &LazyStack::grew, this, &ChoiceList::update);
    update();
}

int ChoiceList::stop() const
{
    const int count = m_rows->count();
    if (count == 0)
        return -1;
    const int chosen = m_chosen();
    return chosen >= 0 && chosen < count ? chosen : 0;
}

void ChoiceList::update()
{
    const int at = stop();
    const int chosen = m_chosen();
    m_rows->forEachBuilt([&](int index, QWidget *row) {
        if (!row->property(watchedRowProperty).toBool()) {
            row->setProperty(watchedRowProperty, true);
            row->installEventFilter(this);
        }
        // Tab reaches the chosen row only; the pointer reaches any.
        row->setFocusPolicy(index == at ? Qt::StrongFocus : Qt::ClickFocus);
        readAsChosen(row, index == chosen);
    });
    // The list stands for its stop while that row is not built.
    const bool stopMissing = at >= 0 && (at >= m_rows->builtCount() || !m_rows->itemAt(at));
    m_rows->setFocusPolicy(stopMissing ? Qt::TabFocus : Qt::NoFocus);
}

int ChoiceList::target(int key, int from)
{
    const int last = m_rows->count() - 1;
    switch (key) {
    case Qt::Key_Up:
        return std::max(from - 1, 0);
    case Qt::Key_Down:
        return std::min(from + 1, last);
    case Qt::Key_Home:
        return 0;
    case Qt::Key_End:
        return last;
    case Qt::Key_PageDown: {
        // The last row that ends within a view's height below the top of this one; one row at least.
        const int limit = reach(from)->geometry().top() + pageHeight(m_rows);
        int to = std::min(from + 1, last);
        while (to < last && reach(to + 1)->geometry().bottom() <= limit)
            ++to;
        return to;
    }
    case Qt::Key_PageUp: {
        const int limit = reach(from)->geometry().bottom() - pageHeight(m_rows);
        int to = std::max(from - 1, 0);
        while (to > 0 && reach(to - 1)->geometry().top() >= limit)
            --to;
        return to;
    }
    case Qt::Key_Left:
    case Qt::Key_Right:
        // The rows lie one under the other: nothing to the side, and the page does not scroll sideways instead.
        return from;
    default:
        return -1;
    }
}

QWidget *ChoiceList::reach(int index)
{
    if (index < 0 || index >= m_rows->count())
        return nullptr;
    // Rows are built where the view is: one between those built (the page sent to its end) is built in its place.
    if (index >= m_rows->builtCount() || !m_rows->itemAt(index))
        m_rows->buildMore(index - 1);
    return index < m_rows->builtCount() ? m_rows->itemAt(index) : nullptr;
}

void ChoiceList::moveTo(int index, int from)
{
    QWidget *row = reach(index);
    if (!row || (index == from && row->hasFocus()))
        return;
    row->setFocus(Qt::OtherFocusReason);
    bringIntoView(row);
    if (index != m_chosen())
        m_choose(index);
    update();
}

void ChoiceList::enter()
{
    m_entering = false;
    if (!m_rows->hasFocus() || stop() < 0)
        return;
    QWidget *row = reach(stop());
    if (!row)
        return;
    update();
    row->setFocus(Qt::TabFocusReason);
    bringIntoView(row);
}

bool ChoiceList::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_rows && event->type() == QEvent::FocusIn) {
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        // After the move that brought it here is done with the list.
        if ((reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) && !std::exchange(m_entering, true))
            QMetaObject::invokeMethod(this, &ChoiceList::enter, Qt::QueuedConnection);
        return false;
    }
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    if (key->modifiers() & ~Qt::KeypadModifier)
        return false;
    int from = -1;
    if (watched == m_rows) {
        // Resting on the list, where a row left: the keys go on from the chosen row.
        from = stop();
    } else {
        from = m_rows->indexOf(static_cast<QWidget *>(watched));
    }
    if (from < 0)
        return false;
    const int to = target(key->key(), from);
    if (to < 0)
        return false;
    moveTo(to, from);
    return true;
}

} // namespace varnel
