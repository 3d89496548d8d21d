/*
 * Limits repainting on resize by marking widgets' contents as static, so that Qt repaints just the
 * newly exposed area. Where a widget has a decorated bottom edge, an event filter also repaints
 * the band that the old edge occupied.
 */
#include "Theme/GrowingPaint.h"

#include <QEvent>
#include <QResizeEvent>
#include <QStackedWidget>
#include <QWidget>

#include <algorithm>

namespace varnel {

namespace {

class EdgeBand : public QObject
{
public:
    EdgeBand(QWidget *widget, int edge) : QObject(widget), m_edge(edge) { widget->installEventFilter(this); }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Resize || watched != parent())
            return false;
        auto *widget = static_cast<QWidget *>(watched);
        const QSize old = static_cast<QResizeEvent *>(event)->oldSize();
        // Growing from 100 to 140 with an edge of 12 repaints 88 to 100, clearing the old edge; Qt
        // exposes the rest. Shrinking back repaints the same band, now the new bottom.
        if (!old.isValid() || old.width() != widget->width())
            widget->update();
        else if (old.height() != widget->height())
            widget->update(0, std::min(old.height(), widget->height()) - m_edge, widget->width(), m_edge);
        return false;
    }

private:
    int m_edge;
};

bool paintsNothingOfItsOwn(const QWidget *widget)
{
    if (widget->autoFillBackground() || !widget->styleSheet().isEmpty())
        return false;
    // Compared exactly, because a subclass with its own meta-object may paint something.
    if (widget->metaObject() == &QWidget::staticMetaObject)
        return true;
    const auto *stack = qobject_cast<const QStackedWidget *>(widget);
    return stack && stack->metaObject() == &QStackedWidget::staticMetaObject && stack->frameShape() == QFrame::NoFrame;
}

} // namespace

void paintsWhatItsGrowthUncovers(QWidget *widget, int edge)
{
    widget->setAttribute(Qt::WA_StaticContents);
    // The widget owns the filter; a second call would add another.
    if (edge > 0)
        new EdgeBand(widget, edge);
}

void containersPaintOnlyTheirGrowth(QWidget *list, const QWidget *page)
{
    for (QWidget *widget = list->parentWidget(); widget && widget != page && !widget->isWindow();
         widget = widget->parentWidget()) {
        if (paintsNothingOfItsOwn(widget))
            widget->setAttribute(Qt::WA_StaticContents);
    }
}

} // namespace varnel
