#pragma once

class QAbstractButton;
class QApplication;
class QLineEdit;
class QScrollArea;
class QWidget;

namespace varnel {

// What every screen of the application does with the user's place, installed once on the application:
// - Qt's own texts (a text field's menu, the standard dialogs) are in Simplified Chinese, as the rest of the
//   window, whatever the desktop's language;
// - a picker (menu, spin box, date field) takes focus from a click or Tab only, and a wheel over one that does not
//   have focus scrolls the page around it instead of changing its choice;
// - a button that is disabled or hidden while it has focus (it started something that is now under way) leaves
//   focus where it was, not on the next control of the chain, and takes it back when it is enabled again;
// - a row that leaves its list with the keyboard in it leaves the keyboard where a key writes nothing, never on
//   another row's button (see RowBehaviour.h);
// - a nested list that cannot scroll further the wheel's way, or the way of Page Up/Down, Home or End, hands them
//   to the page around it; Home and End take a page to its ends, End (or the scroll bar's handle dragged to the
//   bottom) following the end while the page builds;
// - what shows in a page's view (the control last pressed, else the control with focus, else what is at the top)
//   stays where it is while the page changes out of sight, such as a list above it building its rows or a line
//   above the pressed control going, and never paints moved (see ScrollAnchor.h);
// - Tab goes through a window's controls in reading order, each showing its focus; Return, keypad Enter and Space
//   press the focused button once a press, and the arrows never take the keyboard from a button to what is no stop
//   (see KeyboardFocus.h);
// - what has no font of its own (tooltips, menus, a field's own texts) writes in the theme's body font, so Chinese
//   takes its simplified forms everywhere rather than the platform's first CJK fallback.
void installApplicationBehaviour(QApplication &application);

// Lays out the page of `area` now and moves it as it will move once settled, keeping what the user saw in place:
// what shows where, as the user will see it.
void settlePage(QScrollArea *area);

// Where `button`, pressed and about to be busy, sits in its page's view; keepPlace puts the page back so it sits
// there again once what its action showed or took away has been laid out, unless the user has scrolled meanwhile.
void rememberPlace(QAbstractButton *button);
void keepPlace(QAbstractButton *button);

// The keyboard comes back to `control`, which had it before a dialog took it: to the control itself, or, while it is
// a busy button (disabled), to the place where focus waits for it, so it is the button's again once enabled; the
// control is brought into view. Where focus waited for a busy button stands for that button. False when the control
// is not shown.
bool giveKeyboardBack(QWidget *control);

// The busy button whose place `widget` keeps for the keyboard, else null.
QWidget *waitingFor(const QWidget *widget);

// After the service refused a code: the emptied code field takes focus back, unless the user has since moved
// out of `form`.
void focusCodeFieldAgain(QLineEdit *codeField, QWidget *form);

} // namespace varnel
