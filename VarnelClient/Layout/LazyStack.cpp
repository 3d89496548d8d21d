#include "Layout/LazyStack.h"

#include "Layout/ColumnLayout.h"
#include "Layout/ScrollAnchor.h"
#include "Layout/WorkClock.h"
#include "Theme/GrowingPaint.h"

#include <QCoreApplication>
#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>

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
        const std::vector<QPointer<LazyStack>> lists = std::exchange(m_waiting, {});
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

LazyStack::LazyStack(Factory factory, int spacing, QWidget *parent)
    : LazyStack(std::move(factory), new ColumnLayout(spacing), parent)
{
}

LazyStack::LazyStack(Factory factory, QLayout *layout, QWidget *parent)
    : QWidget(parent), m_factory(std::move(factory)), m_layout(layout)
{
    // It grows at its end as rows are built: what it showed already needs no painting again.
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
    build(std::min(m_count, builtAtOnce));
    scheduleFill();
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
    if (index >= int(m_items.size())) {
        m_missing += index - int(m_items.size());
        m_items.resize(std::size_t(index), nullptr);
        m_layout->addWidget(item);
        m_items.push_back(item);
        return item;
    }
    // Between items already built: in its place in the column, and before the next one for whatever reads the
    // list's children in order (assistive technology).
    int position = index;
    if (m_missing > 0)
        position = int(std::count_if(m_items.begin(), m_items.begin() + index, [](QWidget *built) { return built; }));
    static_cast<QBoxLayout *>(m_layout)->insertWidget(position, item);
    const auto next = std::find_if(m_items.begin() + index, m_items.end(), [](QWidget *built) { return built; });
    item->stackUnder(*next);
    m_items[std::size_t(index)] = item;
    --m_missing;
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
    // unless the page shows its end (where the page ends is known only once every list above is built).
    const int screen = m_scroll->viewport()->height();
    if (end >= 2 * screen)
        return false;
    const QScrollBar *bar = m_scroll->verticalScrollBar();
    const ScrollAnchor *anchor = ScrollAnchor::of(m_scroll);
    return end > -screen || bar->value() == bar->maximum() || (anchor && anchor->followsEnd());
}

int LazyStack::missingNearView() const
{
    if (m_missing == 0)
        return -1;
    // Only by what the user sees: a gap is built as the page comes to it, wherever the page's end is.
    const int screen = m_scroll->viewport()->height();
    for (int index = 0; index < int(m_items.size()); ++index) {
        if (m_items[std::size_t(index)])
            continue;
        const int first = index;
        while (!m_items[std::size_t(index)])
            ++index;
        const int at = m_items[std::size_t(index)]->mapTo(m_scroll->viewport(), QPoint()).y();
        if (at > -screen && at < 2 * screen)
            return at < screen / 2 ? index - 1 : first;
    }
    return -1;
}

bool LazyStack::isBuilding() const
{
    return m_scroll && isVisible() && !isWhole()
        && (missingNearView() >= 0 || (int(m_items.size()) < m_count && nearView(endInView())));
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
    if (!qobject_cast<QBoxLayout *>(m_layout))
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

bool LazyStack::fill(const WorkClock &pass)
{
    if (isWhole() || !m_scroll || !isVisible())
        return false;
    // Where this list ends is known only once what was built last (here or above) has been laid out.
    layOutNow();
    // Rows missing between rows built (the keyboard came back into the list from after it), as the page comes to
    // them; each is laid out before the next is placed, the page's anchor keeping what the user sees.
    bool filledGap = false;
    for (int index = missingNearView(); index >= 0; index = missingNearView()) {
        if (pass.elapsed() >= passBudget) {
            emit grew();
            return true;
        }
        showWithoutLayout(buildAt(index));
        layOutNow();
        filledGap = true;
    }
    int end = endInView();
    if (int(m_items.size()) >= m_count || !nearView(end) || (m_above && m_above->isBuilding())) {
        if (filledGap)
            emit grew();
        return false;
    }
    // A column knows the height of a row it adds at its width: the pass builds as many as the view needs without
    // laying the page out after each. Once the user has moved down to its end since it last built (dragging the
    // scroll bar, say), it builds for the whole pass, and a longer one, to keep ahead of them.
    auto *column = qobject_cast<ColumnLayout *>(m_layout);
    const int width = contentsRect().width();
    const ScrollAnchor *anchor = ScrollAnchor::of(m_scroll);
    const qint64 travelled = anchor ? anchor->travelled() : 0;
    const bool caughtUp = end <= m_scroll->viewport()->height() && m_travelledAtFill && travelled > *m_travelledAtFill;
    m_travelledAtFill = travelled;
    const std::size_t before = m_items.size();
    const int budget = caughtUp ? catchUpBudget : passBudget;
    while (int(m_items.size()) < m_count && (caughtUp || nearView(end)) && pass.elapsed() < budget) {
        showWithoutLayout(buildOne());
        if (column) {
            QLayoutItem *placed = column->itemAt(column->count() - 1);
            if (!placed->isEmpty())
                end += (m_items.size() > 1 ? column->spacing() : 0) + column->measureRow(placed, width);
        } else {
            layOutNow();
            end = endInView();
        }
    }
    if (m_items.size() == before) {
        if (filledGap)
            emit grew();
        return true;
    }
    layOutNow();
    emit grew();
    return int(m_items.size()) < m_count;
}

} // namespace varnel
