#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QAbstractButton;
class QWidget;

namespace varnel {

class MessageLine;

// The outcome of a press, shown beside the control that started it. A panel's own error and success lines stay
// where the panel puts them, which may be far from the button (above a long list, below a long event chain): this
// repeats the outcome in a line just above the pressed control, the page keeping the control where it was, so
// neither it nor the rows below move (under it, where above it the line would not show or the page cannot follow).
// A press followed anywhere else in the window, or a later change of the panel's texts, takes the line away. One
// outcome shows once: where the panel's own line for it is in view, that line is the outcome and nothing is
// repeated. That is judged again as the page settles after the answer (the layout puts the panel's line back, the
// page follows its place), until the user moves the page.
class PressOutcome : public QObject
{
public:
    // Where a press happened: the control and the widgets around it, so an outcome still finds its place when an
    // answer rebuilt the part of the row that held the control.
    class Pressed
    {
    public:
        Pressed() = default;
        Pressed(QWidget *control);
        Pressed(const QPointer<QWidget> &control) : Pressed(control.data()) { }

        // The innermost of them still there and not hidden within `panel`.
        QWidget *placeIn(const QWidget *panel) const;
        QWidget *control() const { return m_trail.empty() ? nullptr : m_trail.front().data(); }

    private:
        std::vector<QPointer<QWidget>> m_trail;
    };

    // What the panel shows now: whether its action still runs, and its error and success texts (cut for a line).
    struct State
    {
        bool running = false;
        std::optional<QString> error;
        std::optional<QString> success;
        // Their whole texts where they are cut, for the repeat's tooltips.
        QString errorToolTip;
        QString successToolTip;
    };

    PressOutcome(QWidget *panel, std::function<State()> state);

    // Awaits the outcome of every press of `button`. Connected after the button's own action, so the action has
    // started (or already ended) when the press is seen here.
    void follow(QAbstractButton *button);
    // The same for a read whose success shows in place (the list read again): only its failure is repeated.
    void followRead(QAbstractButton *button);
    // An action started at `control` (a button, or the row whose sheet was just submitted) is under way or done;
    // `successToo` false for a read.
    void expect(const Pressed &control, bool successToo = true);
    // The pressed control's record is shown elsewhere now (a list bound its row to another record): the outcome goes
    // to `control`, the same control of the row showing it.
    void moveTo(const Pressed &control);
    // The control a request from `sender` (a row, as a signal gives it) came from: the row's button that has focus
    // (the one pressed), else the row.
    static QPointer<QWidget> pressedIn(QObject *sender);
    // The panel's state may have changed: the panel calls it whenever it renders.
    void update();
    // The panel's own error and success lines, where its screen puts them. Every panel hands them over: without
    // them every outcome is repeated.
    void setOwnLines(QWidget *error, QWidget *success);
    // Whether any of `line` shows in the view of its page: a copy of its text beside a control would be a second.
    static bool inView(QWidget *line);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place(const Pressed &control);
    // Whether `text` is repeated beside the control, judged by where `own` shows now.
    static bool repeats(const std::optional<QString> &text, QWidget *own);
    // The outcome's copies judged again once the page has laid out what moved; while the outcome settles only.
    void judgeLater();
    void judge();
    // No further judging: another press, a change of the panel's texts, or the user moved the page.
    void stopJudging();
    // Hides the repeated line once the panel's own line for what it repeats comes into view.
    void hideWhenOwnLineShows();
    // The keyboard waits for `control`, left unavailable by its answer: it rests on the outcome shown.
    void restBesideOutcome(QWidget *control);
    // The answer hid the control and the panel's own line shows `state`'s outcome while it is still running: the
    // keyboard Qt handed on rests there at once.
    void restOnEarlyOutcome(const State &state);
    // The line that shows the outcome now: the repeat, else the panel's own error or success line.
    QWidget *shownOutcome() const;
    // The keyboard rests on `line`, an outcome shown, read by it.
    void restOn(QWidget *line);
    // The line goes above the pressed control, the page keeping the control at `top` in its view, where it showed
    // before the line, wherever it shows whole there: the rows below, and the control itself, stay under the pointer.
    void fitAboveItsControl(int top);
    // The line goes beside the pressed control on its own line (the row's text giving it room), else under it, where
    // it moves nothing the user may press and shows whole there; else it waits in the column, hidden. Whether it went.
    bool placeAlongside();
    // The shown line gives way to a blank of its size: what stands below it (the next row, its buttons) stays under
    // the pointer. It goes with this rule's own answer, the user moving the page, or its outcome going for good.
    void keepRoom();
    // The new outcome of the control whose last one this room kept takes the room's place: the row keeps its height
    // and what is below it stays under the pointer, though the line now would go elsewhere (under the control, the
    // view's edge having moved since).
    bool takeRoomsPlace();
    void releaseRoom();

    QWidget *m_panel;
    std::function<State()> m_state;
    Pressed m_pressed;
    QPointer<QWidget> m_line;
    // Where the line stood when a press took it away, kept blank (see keepRoom).
    QPointer<QWidget> m_room;
    // The control beside which the line stood when its room was kept.
    QPointer<QWidget> m_roomControl;
    // The room is kept for what the panel itself started, not awaited here: it goes as that ends.
    bool m_roomWhileRunning = false;
    QPointer<QWidget> m_ownError;
    QPointer<QWidget> m_ownSuccess;
    MessageLine *m_error = nullptr;
    MessageLine *m_success = nullptr;
    bool m_placed = false;
    // The control went with the answer: its outcome line takes the keyboard's place.
    bool m_controlGone = false;
    // Where Qt put the keyboard when the answer hid the control it waited on.
    QPointer<QWidget> m_strayed;
    bool m_awaited = false;
    // Where the announcements stood at the press: an outcome told since needs no telling again.
    quint64 m_announced = 0;
    bool m_successToo = true;
    State m_shown;
    bool m_judging = false;
    bool m_judgeScheduled = false;
    // How often settling brought the repeat back: a page that keeps moving with it is left as it is.
    int m_returns = 0;
};

} // namespace varnel
