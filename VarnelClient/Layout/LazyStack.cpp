#include "Layout/LazyStack.h"

#include <QCoreApplication>
#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace varnel {

LazyStack::LazyStack(Factory factory, int spacing, QWidget *parent)
    : LazyStack(std::move(factory), new QVBoxLayout, parent)
{
    m_layout->setSpacing(spacing);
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
        delete m_items.back();
        m_items.pop_back();
    }
    build(std::min(m_count, builtAtOnce));
    scheduleFill();
}

void LazyStack::build(int upTo)
{
    const std::size_t before = m_items.size();
    for (int index = int(m_items.size()); index < std::min(upTo, m_count); ++index) {
        QWidget *item = m_factory(index);
        m_layout->addWidget(item);
        m_items.push_back(item);
    }
    if (m_items.size() > before)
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
    if (m_fillScheduled || int(m_items.size()) >= m_count)
        return;
    m_fillScheduled = true;
    // After the layout has placed what was built last.
    QTimer::singleShot(0, this, [this] {
        m_fillScheduled = false;
        fill();
    });
}

bool LazyStack::endsNearView() const
{
    if (!m_scroll || !isVisible())
        return false;
    const QWidget *view = m_scroll->viewport();
    // Built one screen ahead of what the user sees.
    return mapTo(view, QPoint(0, height())).y() < 2 * view->height();
}

namespace {

// Lays out `widget` and every widget around it up to the scrolled page, from the inside out, as the layout requests
// climbing one pass of the event loop at a time would.
void layOutUpTo(QWidget *widget, const QWidget *page)
{
    for (; widget; widget = widget->parentWidget()) {
        if (QLayout *layout = widget->layout())
            layout->activate();
        if (widget == page)
            return;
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
    // The page's height in its scroll area follows its layout.
    QEvent request(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(m_scroll, &request);
}

bool LazyStack::buildMore()
{
    if (int(m_items.size()) >= m_count)
        return false;
    const std::size_t before = m_items.size();
    build(int(m_items.size()) + batch);
    // Shown now, not when the layout's queued show comes round: the next Tab stop must already be there.
    for (std::size_t index = before; index < m_items.size(); ++index)
        if (!m_items[index]->testAttribute(Qt::WA_WState_ExplicitShowHide))
            m_items[index]->show();
    if (m_scroll)
        layOutNow();
    scheduleFill();
    return true;
}

void LazyStack::fill()
{
    if (int(m_items.size()) >= m_count || (m_above && m_above->builtCount() < m_above->count()) || !m_scroll
        || !isVisible())
        return;
    // Where this list ends is known only once what was built last (here or above) has been laid out.
    layOutNow();
    if (!endsNearView())
        return;
    build(int(m_items.size()) + batch);
    scheduleFill();
}

} // namespace varnel
