#pragma once

class QApplication;
class QLineEdit;
class QWidget;

namespace varnel {

// What every screen of the application does with the user's place, installed once on the application:
// - a picker (menu, spin box, date field) takes focus from a click or Tab only, and a wheel over one that does not
//   have focus scrolls the page around it instead of changing its choice;
// - a button that is disabled or hidden while it has focus (it started something that is now under way) leaves
//   focus where it was, not on the next control of the chain, and takes it back when it is enabled again.
void installApplicationBehaviour(QApplication &application);

// After the service refused a code: the emptied code field takes focus back, unless the user has since moved
// out of `form`.
void focusCodeFieldAgain(QLineEdit *codeField, QWidget *form);

} // namespace varnel
