#pragma once

#include <QObject>
#include <QPointer>

#include <optional>
#include <vector>

class QScrollArea;
class QWidget;

namespace varnel {

class LazyStack;

// Keeps what a page's view shows where it is while the page changes out of the user's sight, as browsers anchor
// their scrolling: rows built, resized or removed above the view, a list growing at an end inside the view, a reply
// replacing a list with a placeholder and back. The anchor is the control with focus when it shows; else, when the
// page was brought to a place, the first thing the view shows below the ends of the lists still building there
// (their new rows go above it), and while the user scrolls on, the first thing at its top. After each change of the
// page the page moves by as much as the anchor did, before it is painted. At the top the page starts where it
// starts; sent to its end (End, or its scroll bar dragged to the bottom), it keeps to its end.
class ScrollAnchor : public QObject
{
public:
    // The anchor of `area`, made the first time.
    static ScrollAnchor *attach(QScrollArea *area);
    // The anchor of `area`, if it has one.
    static ScrollAnchor *of(const QScrollArea *area);

    // A list on the page that builds its rows as they come near.
    void watch(LazyStack *list);
    // The page goes to its end and keeps to it while it grows (every list on it building its rows, as the end is
    // known only once they have), until the user moves it.
    void followEnd();
    bool followsEnd() const noexcept { return m_followingEnd; }
    // How far the user has scrolled the page down so far (the wheel, the bar, the keys); the page brought to a
    // place or following its anchor does not count.
    qint64 travelled() const noexcept { return m_travelled; }
    // The page's pending layout applied now rather than once the event loop comes round, and followed.
    void settle() { restore(); }
    // The page was just laid out (rows built): followed in the same pass.
    void follow();
    // Focus moved: the control the user works with is the better anchor. While the page has yet to follow a
    // change, the new anchor is counted where it will show once it has.
    void focusChanged() { pick(m_scheduled ? unfollowed() : 0); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit ScrollAnchor(QScrollArea *area);

    // How far the page has moved what it shows since the anchor was taken, and not yet followed.
    int unfollowed() const;
    // Takes the anchor as the page will show it once it has followed `shift` more.
    void pick(int shift = 0);
    // The first widget the view shows from `from` down whose top is not above `from`.
    QWidget *firstShownFrom(int from, int shift) const;
    void schedule();
    void restore();
    void toEnd();

    QScrollArea *m_area;
    QPointer<QWidget> m_content;
    std::vector<QPointer<LazyStack>> m_lists;
    QPointer<QWidget> m_anchor;
    // Where the anchor's top shows in the view.
    int m_top = 0;
    bool m_scheduled = false;
    bool m_restoring = false;
    bool m_followingEnd = false;
    int m_value = 0;
    qint64 m_travelled = 0;
    // Where the scroll action under way takes the page; whether the last move was one.
    std::optional<int> m_scrollingTo;
    bool m_scrolledOn = false;
    // Where the pointer dragging the bar's handle last was, and where it was when it took the handle to the bottom.
    int m_dragY = 0;
    int m_endY = 0;
};

} // namespace varnel
