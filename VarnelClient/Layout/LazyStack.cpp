#include "Layout/LazyStack.h"

#include "Layout/ColumnLayout.h"
#include "Layout/ScrollAnchor.h"
#include "Layout/WorkClock.h"
#include "Theme/GrowingPaint.h"

#include <QCoreApplication>
#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpacerItem>
#include <QTimer>

#include <algorithm>
#include <iterator>
#include <limits>

namespace varnel {

// The lists of one window waiting to build rows, served in the order they asked, one time budget a pass of the
// event loop for all of them: a page of many lists costs a pass no more than a page of one.
class RowBuilder : public QObject
{
public:
    explicit RowBuilder(QWidget *window) : QObject(window)
    {
        setObjectName(QStringLiteral("rowBuilder"));
        m_timersTurn.setObjectName(QStringLiteral("timersTurn"));
        m_timersTurn.setSingleShot(true);
        m_timersTurn.setInterval(0);
        // The timers' turn only starts the next chain: a batch run from here would share the pass (and its
        // painting) with the batch posted before it.
        connect(&m_timersTurn, &QTimer::timeout, this, [this] {
            m_chain.invalidate();
            if (std::exchange(m_waitsForTimers, false))
                QTimer::singleShot(0, this, &RowBuilder::run);
        });
    }

    static void request(LazyStack *list)
    {
        QWidget *window = list->window();
        auto *builder = window->findChild<RowBuilder *>(QStringLiteral("rowBuilder"), Qt::FindDirectChildrenOnly);
        if (!builder)
            builder = new RowBuilder(window);
        builder->add(list);
    }

private:
    // About one batch: how long the batches may run back to back before the window's timers (its animations, what
    // an assistive tool drives) have their turn.
    static constexpr int chainBudget = LazyStack::passBudget;

    void add(LazyStack *list)
    {
        if (std::find(m_waiting.begin(), m_waiting.end(), list) == m_waiting.end())
            m_waiting.emplace_back(list);
        // A list asking while a batch runs (one that grew above it, say) waits for the batch's end: posted from
        // within, the next batch would run in the same pass of the event loop.
        if (!m_running && !m_scheduled)
            schedule();
    }

    void schedule()
    {
        m_scheduled = true;
        if (m_chain.isValid() && m_chain.elapsed() >= chainBudget) {
            m_waitsForTimers = true;
            return;
        }
        // After the layout has placed what was built last.
        QTimer::singleShot(0, this, &RowBuilder::run);
    }

    void run()
    {
        if (!m_scheduled)
            return;
        m_scheduled = false;
        m_waitsForTimers = false;
        // A posted call runs ahead of every timer: the window's timers are due a turn since the chain began.
        if (!m_chain.isValid()) {
            m_chain.start();
            m_timersTurn.start();
        }
        WorkClock pass;
        pass.start();
        m_running = true;
        std::vector<QPointer<LazyStack>> lists = std::exchange(m_waiting, {});
        // A list with no row built has no estimate of its rows' room: its first rows go first, before rows placed
        // around it take their places.
        std::stable_partition(lists.begin(), lists.end(),
                              [](const QPointer<LazyStack> &list) { return list && list->builtCount() == 0; });
        for (const QPointer<LazyStack> &list : lists) {
            if (!list)
                continue;
            // What the pass has no time for waits for the next one; a list that built rows looks again then,
            // its rows laid out.
            if (pass.elapsed() >= LazyStack::passBudget || list->fill(pass))
                add(list);
        }
        m_running = false;
        if (!m_waiting.empty())
            schedule();
    }

    std::vector<QPointer<LazyStack>> m_waiting;
    bool m_scheduled = false;
    bool m_running = false;
    bool m_waitsForTimers = false;
    WorkClock m_chain;
    QTimer m_timersTurn;
};

// The room of a run of rows not built yet: spaced in its column as the rows it stands for.
class LazyStack::Reserve : public QSpacerItem
{
public:
    explicit Reserve(int count) : QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), rows(count) { }

    bool isEmpty() const override { return false; }
    // Whether it changed.
    bool setHeight(int tall)
    {
        if (sizeHint().height() == tall)
            return false;
        changeSize(0, tall, QSizePolicy::Minimum, QSizePolicy::Fixed);
        return true;
    }

    int rows;
};

namespace {

// The rows a row's estimated height is taken from: the first ones built, so the room of the rest stops changing once
// they are.
constexpr int sampleRows = 8;

} // namespace

LazyStack::LazyStack(Factory factory, int spacing, QWidget *parent)
    : LazyStack(std::move(factory), new ColumnLayout(spacing), parent)
{
}

LazyStack::LazyStack(Factory factory, QLayout *layout, QWidget *parent)
    : QWidget(parent), m_factory(std::move(factory)), m_layout(layout), m_column(qobject_cast<ColumnLayout *>(layout))
{
    // Rows are built into room already painted blank: what it showed needs no painting again.
    setAttribute(Qt::WA_StaticContents);
    setLayout(m_layout);
    m_layout->setContentsMargins(0, 0, 0, 0);
}

void LazyStack::setCount(int count, int builtAtOnce)
{
    m_count = std::max(count, 0);
    while (int(m_items.size()) > m_count) {
        if (QWidget *item = m_items.back())
            delete item;
        else
            --m_missing;
        m_items.pop_back();
    }
    // The items kept end with one built.
    while (!m_items.empty() && !m_items.back()) {
        m_items.pop_back();
        --m_missing;
    }
    fitReserves();
    build(std::min(m_count, builtAtOnce));
    sizeReserves();
    scheduleFill();
}

void LazyStack::fitReserves()
{
    if (!m_column)
        return;
    // The runs from the first row past those kept on went with the rows removed, or stood for the end: one of them,
    // after every row kept, stands for the end now.
    const int kept = int(m_items.size());
    Reserve *end = nullptr;
    for (auto run = m_reserves.lower_bound(kept); run != m_reserves.end(); run = m_reserves.erase(run)) {
        if (!end) {
            end = run->second;
            continue;
        }
        m_column->removeItem(run->second);
        delete run->second;
    }
    if (kept < m_count) {
        if (!end) {
            end = new Reserve(0);
            m_column->addItem(end);
        }
        end->rows = m_count - kept;
        m_reserves.emplace(kept, end);
    } else if (end) {
        m_column->removeItem(end);
        delete end;
    }
}

int LazyStack::rowEstimate()
{
    // Rows measured at a width the list has not been given yet would be as tall as that width makes them.
    const int width = contentsRect().width();
    if (!testAttribute(Qt::WA_Resized))
        return m_estimate;
    std::erase_if(m_sample, [](const QPointer<QWidget> &row) { return row.isNull(); });
    if (width == m_estimateWidth && int(m_sample.size()) == sampleRows)
        return m_estimate;
    // Short of its rows (some removed, or not built yet): the first rows built that it lacks join it, in the order
    // the column holds them, with a reserve for each run missing and whatever else was put beside a row.
    int next = 0;
    for (int at = 0; at < m_column->count() && int(m_sample.size()) < sampleRows; ++at) {
        QLayoutItem *item = m_column->itemAt(at);
        if (auto *reserve = dynamic_cast<Reserve *>(item)) {
            next += reserve->rows;
            continue;
        }
        if (next >= int(m_items.size()) || item->widget() != m_items[std::size_t(next)])
            continue;
        ++next;
        if (!item->isEmpty() && std::find(m_sample.begin(), m_sample.end(), item->widget()) == m_sample.end())
            m_sample.emplace_back(item->widget());
    }
    // The middle of their heights: a row far taller than the others (one holding a long list of its own) would make
    // every row's room its share.
    std::vector<int> heights;
    for (const QPointer<QWidget> &row : m_sample)
        heights.push_back(ColumnLayout::rowHeight(m_column->itemAt(m_column->indexOf(row)), width));
    const auto middle = heights.begin() + std::ptrdiff_t(heights.size() / 2);
    std::nth_element(heights.begin(), middle, heights.end());
    m_estimate = heights.empty() ? 0 : *middle;
    m_estimateWidth = width;
    return m_estimate;
}

void LazyStack::sizeReserves()
{
    if (m_reserves.empty())
        return;
    const int row = rowEstimate();
    const int spacing = std::max(0, m_column->spacing());
    bool changed = false;
    for (const auto &[first, reserve] : m_reserves)
        changed = reserve->setHeight(reserve->rows * row + (reserve->rows - 1) * spacing) || changed;
    if (changed)
        m_column->invalidate();
}

QSize LazyStack::sizeHint() const
{
    QSize hint = m_layout->sizeHint();
    if (m_layout->hasHeightForWidth() && testAttribute(Qt::WA_Resized))
        hint.setHeight(m_layout->totalHeightForWidth(width()));
    return hint;
}

QWidget *LazyStack::buildOne()
{
    return buildAt(int(m_items.size()));
}

QWidget *LazyStack::buildAt(int index)
{
    QWidget *item = m_factory(index);
    // Before the next one built, for whatever reads the list's children in order (assistive technology).
    QWidget *next = nullptr;
    if (index >= int(m_items.size())) {
        m_missing += index - int(m_items.size());
        m_items.resize(std::size_t(index), nullptr);
        m_items.push_back(item);
    } else {
        next = *std::find_if(m_items.begin() + index, m_items.end(), [](QWidget *built) { return built; });
        m_items[std::size_t(index)] = item;
        --m_missing;
    }
    if (!m_column) {
        m_layout->addWidget(item);
        return item;
    }
    // In the room kept for it, which splits around it.
    const auto run = std::prev(m_reserves.upper_bound(index));
    const int first = run->first;
    Reserve *reserve = run->second;
    const int end = first + reserve->rows;
    m_reserves.erase(run);
    const int place = m_column->indexOf(reserve);
    if (index > first) {
        reserve->rows = index - first;
        m_reserves.emplace(first, reserve);
        m_column->insertWidget(place + 1, item);
        if (index + 1 < end) {
            auto *after = new Reserve(end - index - 1);
            m_column->insertItem(place + 2, after);
            m_reserves.emplace(index + 1, after);
        }
    } else {
        m_column->insertWidget(place, item);
        if (index + 1 < end) {
            reserve->rows = end - index - 1;
            m_reserves.emplace(index + 1, reserve);
        } else {
            delete m_column->takeAt(place + 1);
        }
    }
    if (next)
        item->stackUnder(next);
    sizeReserves();
    return item;
}

int LazyStack::firstMissing(int from) const
{
    for (int index = std::max(from, 0); index < int(m_items.size()); ++index) {
        if (!m_items[std::size_t(index)])
            return index;
    }
    return std::min(std::max(from, int(m_items.size())), m_count);
}

int LazyStack::indexOf(const QWidget *widget) const
{
    while (widget && widget->parentWidget() != this)
        widget = widget->parentWidget();
    if (!widget)
        return -1;
    const auto found = std::find(m_items.begin(), m_items.end(), widget);
    return found == m_items.end() ? -1 : int(found - m_items.begin());
}

void LazyStack::showWithoutLayout(QWidget *item)
{
    if (item->testAttribute(Qt::WA_WState_ExplicitShowHide))
        return;
    // A widget shown lays out every widget around it at once: the rows a pass builds are laid out together after.
    // Until then it waits below the rows shown, not over the list's first ones, which would be painted again.
    m_layout->setEnabled(false);
    item->move(0, height());
    item->show();
    m_layout->setEnabled(true);
}

void LazyStack::build(int upTo)
{
    bool built = false;
    for (int index = firstMissing(); index < std::min(upTo, m_count); index = firstMissing(index + 1)) {
        buildAt(index);
        built = true;
    }
    if (built)
        emit grew();
}

void LazyStack::setAbove(LazyStack *above)
{
    m_above = above;
    connect(above, &LazyStack::grew, this, &LazyStack::scheduleFill);
}

void LazyStack::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_scroll) {
        for (QWidget *ancestor = parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
            if (auto *scroll = qobject_cast<QScrollArea *>(ancestor)) {
                m_scroll = scroll;
                connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &LazyStack::scheduleFill);
                m_viewport = scroll->viewport();
                m_viewport->installEventFilter(this);
                ScrollAnchor::attach(scroll)->watch(this);
                // Rows built below the view leave what it shows unpainted.
                containersPaintOnlyTheirGrowth(this, scroll->widget());
                break;
            }
        }
    }
    scheduleFill();
}

void LazyStack::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Its rows' room at the new width.
    sizeReserves();
    scheduleFill();
}

bool LazyStack::eventFilter(QObject *watched, QEvent *event)
{
    // Compared as an object only: while the page goes, its view still sends events from within its destructor.
    if (event->type() == QEvent::Resize && watched == m_viewport)
        scheduleFill();
    return QWidget::eventFilter(watched, event);
}

void LazyStack::scheduleFill()
{
    if (isWhole() || !m_scroll || !isVisible())
        return;
    RowBuilder::request(this);
}

int LazyStack::endInView() const
{
    return mapTo(m_scroll->viewport(), QPoint(0, height())).y();
}

bool LazyStack::nearView(int end) const
{
    // Built a screen ahead of what the user sees; a list the user has gone a screen past waits until they come back,
    // unless the page shows its end (where the page ends is known only once it is built).
    const int screen = m_scroll->viewport()->height();
    if (end >= 2 * screen)
        return false;
    const QScrollBar *bar = m_scroll->verticalScrollBar();
    const ScrollAnchor *anchor = ScrollAnchor::of(m_scroll);
    return end > -screen || bar->value() == bar->maximum() || (anchor && anchor->followsEnd());
}

LazyStack::Near LazyStack::missingNearView() const
{
    Near nearest;
    if (m_reserves.empty() || !m_scroll)
        return nearest;
    // A screen ahead of what the user sees, above and below; the row nearest where the page holds still first, and
    // from there away from it, so a row built moves no row built before it.
    const QWidget *view = m_scroll->viewport();
    const int screen = view->height();
    const ScrollAnchor *anchor = ScrollAnchor::of(m_scroll);
    const int line = anchor ? anchor->heldAt() : 0;
    const int pitch = m_estimate + std::max(0, m_column->spacing());
    const int offset = mapTo(view, QPoint(0, 0)).y();
    int nearestDistance = std::numeric_limits<int>::max();
    for (const auto &[first, reserve] : m_reserves) {
        const QRect room = reserve->geometry();
        const int top = offset + room.top();
        const int bottom = top + room.height();
        if (bottom <= -screen || top >= 2 * screen)
            continue;
        const int last = reserve->rows - 1;
        const auto rowAt = [&](int y) { return pitch > 0 ? std::clamp((y - top) / pitch, 0, last) : 0; };
        Near near;
        int distance = 0;
        if (bottom <= line) {
            const int row = pitch > 0 ? rowAt(std::min(bottom, 2 * screen) - 1) : last;
            near = { first + row, -1, std::min(bottom, top + row * pitch + m_estimate) };
            distance = line - near.edge;
        } else if (top >= line) {
            const int row = rowAt(std::max(top, -screen));
            near = { first + row, 1, top + row * pitch };
            distance = near.edge - line;
        } else {
            near = { first + rowAt(line), 0, 0 };
        }
        if (distance < nearestDistance) {
            nearestDistance = distance;
            nearest = near;
        }
    }
    return nearest;
}

bool LazyStack::showsRoomInView() const
{
    const int offset = mapTo(m_scroll->viewport(), QPoint(0, 0)).y();
    const int screen = m_scroll->viewport()->height();
    return std::any_of(m_reserves.begin(), m_reserves.end(), [&](const auto &run) {
        const QRect room = run.second->geometry().translated(0, offset);
        return room.height() > 0 && room.bottom() >= 0 && room.top() < screen;
    });
}

bool LazyStack::isBuilding() const
{
    if (!m_scroll || !isVisible() || isWhole())
        return false;
    if (!m_column)
        return int(m_items.size()) < m_count && nearView(endInView());
    return missingNearView().index >= 0;
}

namespace {

// Lays out `widget` and every widget around it up to the scrolled page, not the page itself, from the inside out, as
// the layout requests climbing one pass of the event loop at a time would.
void layOutUpTo(QWidget *widget, const QWidget *page)
{
    for (; widget && widget != page; widget = widget->parentWidget()) {
        if (QLayout *layout = widget->layout())
            layout->activate();
    }
}

} // namespace

void LazyStack::layOutNow()
{
    // Sending the posted layout requests from here instead would also let this pass of the event loop take in
    // everything queued since it began, so a page's batches would all run in one pass.
    if (m_above)
        layOutUpTo(m_above, m_scroll->widget());
    layOutUpTo(this, m_scroll->widget());
    // The page takes its new height from its scroll area, then lays itself out once at that height: laid out at its
    // old height first, it would squeeze the parts beside the one that grew and let them go again, moving all below
    // them (the view's whole content, painted again each time) up and back.
    QEvent request(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(m_scroll, &request);
    if (QLayout *layout = m_scroll->widget()->layout())
        layout->activate();
    // What the rows moved, the page follows before it is painted.
    if (ScrollAnchor *anchor = ScrollAnchor::of(m_scroll))
        anchor->follow();
}

bool LazyStack::buildMore(int after)
{
    int index = firstMissing(after + 1);
    if (index >= m_count)
        return false;
    std::vector<QWidget *> built;
    for (; int(built.size()) < batch && index < m_count; index = firstMissing(index + 1))
        built.push_back(buildAt(index));
    emit grew();
    // Shown now, not when the layout's queued show comes round: the next Tab stop must already be there.
    for (QWidget *item : built)
        showWithoutLayout(item);
    if (m_scroll)
        layOutNow();
    scheduleFill();
    return true;
}

bool LazyStack::buildBefore(int before)
{
    int index = std::min(before, m_count) - 1;
    while (index >= 0 && index < int(m_items.size()) && m_items[std::size_t(index)])
        --index;
    if (index < 0)
        return false;
    // A grid places its items in order only.
    if (!m_column)
        return buildMore();
    QWidget *item = buildAt(index);
    emit grew();
    showWithoutLayout(item);
    // Built above the view (the page below the list), it moves nothing the user sees: the page's anchor follows.
    if (m_scroll)
        layOutNow();
    scheduleFill();
    return true;
}

void LazyStack::buildRun(Near near, const WorkClock &pass, int budget)
{
    // A column knows the height of a row it places at its width: the run builds as many rows as the view needs without
    // laying the page out after each.
    const int screen = m_scroll->viewport()->height();
    const int spacing = std::max(0, m_column->spacing());
    const int width = contentsRect().width();
    for (int index = near.index;; index += near.step) {
        QWidget *item = buildAt(index);
        showWithoutLayout(item);
        if (near.step == 0)
            return;
        near.edge += near.step * (m_column->measureRow(m_column->itemAt(m_column->indexOf(item)), width) + spacing);
        const int next = index + near.step;
        if (next < 0 || next >= m_count || (next < int(m_items.size()) && m_items[std::size_t(next)])
            || pass.elapsed() >= budget || (near.step < 0 ? near.edge <= -screen : near.edge >= 2 * screen))
            return;
    }
}

bool LazyStack::fill(const WorkClock &pass)
{
    if (isWhole() || !m_scroll || !isVisible())
        return false;
    // Where the rows' room is is known only once what was built last (here or above) has been laid out.
    layOutNow();
    if (!m_column)
        return fillAtEnd(pass);
    // The user looks at room whose rows are still to come: it builds for the whole pass, and a longer one, and on
    // until the view shows rows rather than room, however slow the machine; before that it waits for the list above.
    const bool roomInView = showsRoomInView();
    if (m_above && m_above->isBuilding() && !roomInView)
        return false;
    const int budget = roomInView ? catchUpBudget : passBudget;
    bool built = false;
    for (Near near = missingNearView(); near.index >= 0; near = missingNearView()) {
        if (pass.elapsed() >= budget && !showsRoomInView()) {
            emit grew();
            return true;
        }
        buildRun(near, pass, budget);
        // Laid out before the next run is placed; the page's anchor keeps what the user sees.
        layOutNow();
        built = true;
    }
    if (built)
        emit grew();
    return false;
}

bool LazyStack::fillAtEnd(const WorkClock &pass)
{
    if (m_above && m_above->isBuilding())
        return false;
    const std::size_t before = m_items.size();
    while (int(m_items.size()) < m_count && nearView(endInView()) && pass.elapsed() < passBudget) {
        showWithoutLayout(buildOne());
        layOutNow();
    }
    if (m_items.size() != before)
        emit grew();
    return int(m_items.size()) < m_count && nearView(endInView());
}

} // namespace varnel
