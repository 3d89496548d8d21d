#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>

class QVariantAnimation;

namespace varnel {

// The change from one page of the detail column to the next, as the eye sees it: the page left and the page that
// comes in are drawn from images of themselves over the column's ground, one whole frame at a time, so nothing of
// an earlier frame stays behind. It covers the new page meanwhile and takes the pointer: nothing is pressed that is
// not shown.
class PageEntrance : public QWidget
{
    Q_OBJECT

public:
    explicit PageEntrance(QWidget *column);
    ~PageEntrance() override;

    // Keeps what the column shows now, `page` or the change under way, before the page goes.
    void leave(QWidget *page);
    // Shows what was left where `page` is being laid out; in the next pass the page slides in from the trailing
    // edge and fades in as it stands then (its loading state where its reads are under way), while the page left
    // goes out the same way. What the page takes meanwhile comes in with it.
    void enter(QWidget *page);
    // The page stands in place at once.
    void finish();
    bool isUnderWay() const { return !isHidden(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QColor ground() const;
    void draw(QImage &image, QWidget *widget) const;
    bool copyShown(QImage &image, QWidget *widget) const;
    void stop();
    void slide();
    void step(qreal shown);

    QPointer<QWidget> m_page;
    QPointer<QVariantAnimation> m_animation;
    // Kept from one change to the next: the page left is copied in the pass that builds the next page, where a fresh
    // image of a page's size would cost more to take from the system than to fill.
    QImage m_leaving;
    // Made for each change as the slide starts, and let go once the page stands in place.
    QImage m_entering;
    bool m_hasLeaving = false;
    bool m_hasEntering = false;
    // The page has changed since its picture was drawn.
    bool m_stale = false;
    bool m_drawing = false;
    QRect m_area;
    qreal m_shown = 0;
    // Each change has its own number: what a change left queued is dropped once another has begun.
    quint64 m_change = 0;
};

} // namespace varnel
