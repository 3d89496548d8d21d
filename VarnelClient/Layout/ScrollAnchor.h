#pragma once

#include <QObject>
#include <QPointer>
#include <QVariant>

#include <optional>
#include <utility>
#include <vector>

class QScrollArea;
class QScrollBar;
class QWidget;

namespace varnel {

class LazyStack;

// Keeps what a page's view shows where it is while the page changes out of the user's sight, as browsers anchor
// their scrolling: rows built, resized or removed above the view, a list growing at an end inside the view, a reply
// replacing a list with a placeholder and back, a line going above the control just pressed. The anchor is the
// control the user last pressed when it shows, kept where it was in the window, so a list that scrolls by itself
// also follows a line shown above it that pushed its view down, as far as the control stays whole in view (hidden
// for a while, its list read again behind a placeholder, it comes back where it was kept); else the control with
// focus when it shows; else, when the page was brought to a place, the first thing the view shows below the ends of
// the lists still building there (their new rows go above it), and while the user scrolls on, the first thing at its
// top. After each change of the page the page moves by as much as the anchor did, before the window paints. At the
// top the page starts where it starts, except under the pointer: where the page cannot scroll up as far as a pressed
// control moved up, it keeps that much room above its content, which goes first when the page grows above the
// control again or the user scrolls. Sent to its end (End, or its scroll bar dragged to the bottom), it keeps to its
// end until a control on it is pressed.
class ScrollAnchor : public QObject
{
public:
    // The anchor of `area`, made the first time.
    static ScrollAnchor *attach(QScrollArea *area);
    // The anchor of `area`, if it has one.
    static ScrollAnchor *of(const QScrollArea *area);

    // A list on the page that builds its rows as they come near.
    void watch(LazyStack *list);
    // The page goes to its end and keeps to it while what is above it changes (rows built in the room their lists
    // keep, their room corrected), until the user moves it.
    void followEnd();
    bool followsEnd() const noexcept { return m_followingEnd; }
    // Where in the view the page holds still as it changes: the anchor's top, the view's bottom while it keeps to
    // its end, the view's top (0) while it shows its start.
    int heldAt() const;
    // The page's pending layout applied now rather than once the event loop comes round, and followed.
    void settle() { restore(); }
    // The page was just laid out (rows built): followed in the same pass.
    void follow();
    // Focus moved: the control the user works with is the better anchor, and Tab takes them on from the control
    // they pressed. While the page has yet to follow a change, the new anchor is counted where it will show once it
    // has.
    void focusChanged(Qt::FocusReason reason);
    // The user pressed `control` (the pointer, or a key on it); a press on the page around its controls lets the
    // last one go.
    void pressed(QWidget *control);
    // `control` was pressed: told to the anchor of every page and list it is in.
    static void pressedAt(QWidget *control);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit ScrollAnchor(QScrollArea *area);

    // Where the view's top is in the window.
    int viewTop() const;
    // What the page follows: the anchor, else, where it went, the innermost part around it still shown, and where
    // that showed as the anchor was taken.
    QWidget *followed(int &top) const;
    // How far the anchor has moved since it was taken.
    int moved() const;
    // How far the page has moved what it shows since the anchor was taken, and not yet followed.
    int unfollowed() const;
    // Takes the anchor as the page will show it once it has followed `shift` more.
    void pick(int shift = 0);
    // The first widget the view shows from `from` down whose top is not above `from`.
    QWidget *firstShownFrom(int from, int shift) const;
    void schedule();
    void restore();
    void toEnd();
    void takeUpRoom();
    // The user moved this page's view by `by` (negative: its content up): the pages around it keep it there.
    void movedByUser(int by);
    // The pressed control is let go once its row shows another record; the room goes once the control it was kept
    // for is gone or its row shows another record.
    void dropOutlivedRoom();
    // Keeps `room` above the page's content (on top of its layout's own margin), laid out at once.
    void setRoom(int room);
    // Follows before the window paints.
    void watchWindow();

    QScrollArea *m_area;
    QScrollBar *m_bar;
    QPointer<QWidget> m_content;
    QPointer<QWidget> m_window;
    std::vector<QPointer<LazyStack>> m_lists;
    QPointer<QWidget> m_anchor;
    // The parts around the anchor within the page and where they showed as it was taken, innermost first.
    std::vector<std::pair<QPointer<QWidget>, int>> m_around;
    // Whether the anchor is the control pressed last.
    bool m_anchorPressed = false;
    QPointer<QWidget> m_pressed;
    // The record the pressed control's row showed as it was pressed.
    QVariant m_pressedRecord;
    // Where in the window the pressed control was kept before the page hid it for a while.
    std::optional<int> m_pressedAway;
    int m_room = 0;
    // The control the room is kept for, and the record its row showed then: the room outlives neither.
    QPointer<QWidget> m_roomFor;
    QVariant m_roomRecord;
    int m_ownTopMargin = 0;
    // Where the anchor's top shows in the view, and where the view's top was in the window then.
    int m_top = 0;
    int m_viewTop = 0;
    // Whether the anchor showed whole in the view then.
    bool m_wasWhole = false;
    bool m_scheduled = false;
    bool m_restoring = false;
    // The bar's value is about to be brought within its new range.
    bool m_clamping = false;
    bool m_followingEnd = false;
    // Where the scroll action under way takes the page; whether the last move was one.
    std::optional<int> m_scrollingTo;
    bool m_scrolledOn = false;
    // Where the pointer dragging the bar's handle last was, and where it was when it took the handle to the bottom.
    int m_dragY = 0;
    int m_endY = 0;
};

} // namespace varnel
