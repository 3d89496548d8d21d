#include "Layout/ShownPageStack.h"

#include "Behaviour/RowBehaviour.h"

#include <QStackedLayout>

#include <algorithm>

namespace varnel {

namespace {

// Widths as any page needs them; heights as the shown page alone needs them.
class ShownPageLayout : public QStackedLayout
{
public:
    QSize sizeHint() const override { return withShownHeight(QStackedLayout::sizeHint(), &QLayoutItem::sizeHint); }
    QSize minimumSize() const override
    {
        return withShownHeight(QStackedLayout::minimumSize(), &QLayoutItem::minimumSize);
    }
    int heightForWidth(int width) const override
    {
        const QLayoutItem *page = itemAt(currentIndex());
        if (!page)
            return QStackedLayout::heightForWidth(width);
        const int wanted = page->hasHeightForWidth() ? page->heightForWidth(width) : page->sizeHint().height();
        return std::max(wanted, page->minimumSize().height());
    }

private:
    QSize withShownHeight(QSize size, QSize (QLayoutItem::*measure)() const) const
    {
        if (const QLayoutItem *page = itemAt(currentIndex()))
            size.setHeight((page->*measure)().height());
        return size;
    }
};

} // namespace

ShownPageStack::ShownPageStack(QWidget *parent)
    : QWidget(parent), m_pages(new ShownPageLayout)
{
    setLayout(m_pages);
    m_pages->setContentsMargins(0, 0, 0, 0);
}

void ShownPageStack::addWidget(QWidget *page)
{
    m_pages->addWidget(page);
}

void ShownPageStack::setCurrentWidget(QWidget *page)
{
    // The keyboard on the page that goes waits on the stack, never on a control the next page had last.
    if (QWidget *shown = m_pages->currentWidget(); shown && shown != page)
        keepKeyboardOffLeavingPart(shown, this);
    m_pages->setCurrentWidget(page);
    // The height the stack asks for changes with the page.
    m_pages->invalidate();
    updateGeometry();
}

QWidget *ShownPageStack::currentWidget() const
{
    return m_pages->currentWidget();
}

int ShownPageStack::count() const
{
    return m_pages->count();
}

QWidget *ShownPageStack::widget(int index) const
{
    return m_pages->widget(index);
}

} // namespace varnel
