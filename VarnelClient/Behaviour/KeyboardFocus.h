#pragma once

class QApplication;
class QObject;
class QRect;
class QWidget;

namespace varnel {

// How the keyboard moves through every window, installed with the application's behaviour:
// - Tab and Shift+Tab go through a window's stops in reading order, top to bottom and left to right (a column
//   beside another after it), whatever order the widgets were made in: rows built as they come into view and
//   controls shown later take their place, and Tab from where focus waits (a busy button's place) goes on from
//   there. The page brings each stop into view;
// - once the user has moved a page away from the control with the keyboard (End, the wheel, the bar) so that its view
//   shows none of it, Tab goes on from what the view shows: its first stop (Shift+Tab its last), else the first below
//   the view (the last above it), never back to the control out of sight. So too from the page itself (its blank
//   space clicked, or the frame it fills), wherever it is scrolled, and from a place where the keyboard waits in it
//   once the user has moved it;
// - a scroll area is a stop only when it scrolls and holds no stop of its own: otherwise its controls are;
// - a stop that draws no focus of its own (a scrolling text, a list, a custom control) shows the shared focus ring
//   while it has focus from the keyboard. Buttons of the shared style, fields and pickers draw their own;
// - leaving a list that builds its rows as they come into view, Tab builds the rows still to come first, of every
//   list it leaves, the innermost first; Shift+Tab going back into such a list builds its last row only (and within
//   it, the last row of each list it holds), and on back the row before each time, so the keyboard reaches its last
//   row at once and every row after that, however fast the keys come.
void installKeyboardFocus(QApplication &application);

// The keyboard goes to the first stop of `part` in reading order (as Tab would reach it), brought into view with its
// ring. False when `part` holds no stop.
bool focusFirstStopIn(QWidget *part);

// The keyboard waits on `place`, which has focus and takes no keys (a list whose row left), at `part` of it (where the
// row was, in its coordinates; a part past its end stands for its end): the ring shows that part while the user
// works with keys, and Tab goes on from there to the first stop at or after it, Shift+Tab back to the last before it.
// Until focus leaves `place`; the object returned lives as long (what depends on the wait can be its child).
QObject *restFocusAt(QWidget *place, const QRect &part);

// The ring over `widget` that shows it has focus from the keyboard, made hidden at first use; it follows the
// widget's size. A widget that shows and hides it itself calls drawsOwnFocus() too.
QWidget *focusRingOf(QWidget *widget);
// `widget` shows its focus itself: the shared rule leaves it alone.
void drawsOwnFocus(QWidget *widget);
// The ring is drawn inside a widget's edges, three pixels wide with rounded corners: what the widget shows keeps
// this far from its edges, so that no glyph lies under the ring.
inline constexpr int ringRoomAcross = 6;
inline constexpr int ringRoomAlong = 4;
// Keeps what `widget` lays out (its layout's content, a label's text) that far from its edges.
void giveRingRoom(QWidget *widget);

// How keys press a button with focus, installed with the application's behaviour, after what watches presses:
// - Space presses it as it is let go, Return and keypad Enter as they go down, in a sheet too (a cancel cancels);
// - once for each time the key goes down: the key's repeats while it is held press nothing, wherever they arrive,
//   and a button disabled meanwhile (its write under way) and enabled again is not pressed by that key's repeats or
//   its release. Return's repeats elsewhere (a field that submits) do nothing either, and no key's repeats reach a
//   window other than the one it went down in (a prompt its press opened). A key is down until its real release: a
//   repeat is what Qt marks as one, a press of a key that is down, or a release and a press of the key with one
//   server time, as the X server sends a held key. Whether a release is real is known from what the server sent or,
//   before that is known, from its answer whether the key is still down; never from the client's clock;
// - the arrow keys move the keyboard nowhere from a button, unless the button or its list takes them (a group's
//   buttons, a row of a list the user chooses from), rather than along Qt's chain to what is not a stop.
void installKeysThatPress(QApplication &application);
// The arrow keys on `button` are its own or its list's (a row of a list the user chooses from).
void keepsOwnArrows(QWidget *button);
// `list`, built as its rows come into view, is one stop however many rows it has (its rows only choose): Tab builds
// none of its rows to leave it, nor Shift+Tab to enter it from its end.
void holdsOneStop(QWidget *list);

} // namespace varnel
