#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QPointer>
#include <QTimer>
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
    // Shows what was left where `page` is being laid out until the reads numbered `firstRead` on have answered
    // (for a moment at most); then the page slides in from the trailing edge and fades in while the page left goes
    // out the same way.
    void enter(QWidget *page, quint64 firstRead);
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
    void waitForAnswers();
    void checkAnswers();
    void slide();

    QPointer<QWidget> m_page;
    QPointer<QVariantAnimation> m_animation;
    // Kept from one change to the next: the page left is copied in the pass that builds the next page, where a fresh
    // image of a page's size would cost more to take from the system than to fill.
    QImage m_leaving;
    // Made for each change while the page waits, and let go once it stands in place.
    QImage m_entering;
    bool m_hasLeaving = false;
    bool m_hasEntering = false;
    QRect m_area;
    qreal m_shown = 0;
    // Each change has its own number: what a change left queued is dropped once another has begun.
    quint64 m_change = 0;
    quint64 m_firstRead = 0;
    QTimer m_answers;
    QElapsedTimer m_waited;
    int m_quiet = 0;
};

} // namespace varnel
