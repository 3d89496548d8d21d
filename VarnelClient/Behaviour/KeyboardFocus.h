#pragma once

class QApplication;
class QWidget;

namespace varnel {

// How the keyboard moves through every window, installed with the application's behaviour:
// - Tab and Shift+Tab go through a window's stops in reading order, top to bottom and left to right (a column
//   beside another after it), whatever order the widgets were made in: rows built as they come into view and
//   controls shown later take their place, and Tab from where focus waits (a busy button's place) goes on from
//   there. The page brings each stop into view;
// - a scroll area is a stop only when it scrolls and holds no stop of its own: otherwise its controls are;
// - a stop that draws no focus of its own (a scrolling text, a list, a custom control) shows the shared focus ring
//   while it has focus from the keyboard. Buttons of the shared style, fields and pickers draw their own.
void installKeyboardFocus(QApplication &application);

// The ring over `widget` that shows it has focus from the keyboard, made hidden at first use; it follows the
// widget's size. A widget that shows and hides it itself calls drawsOwnFocus() too.
QWidget *focusRingOf(QWidget *widget);
// `widget` shows its focus itself: the shared rule leaves it alone.
void drawsOwnFocus(QWidget *widget);

} // namespace varnel
