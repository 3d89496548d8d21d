#pragma once

class QAbstractButton;
class QWidget;

namespace varnel {

// A row of a list the user chooses from is chosen from the keyboard as from the pointer: Tab reaches it, Space,
// Return and Enter choose it, and a ring shows which row has focus.
void chooseWithKeys(QAbstractButton *row);

// Scrolls the page around `widget` (its nearest scroll area) as little as needed to show it, or its top part when
// it is taller than the view, and keeps it there while what is above it grows, until the user scrolls. Other
// scroll areas stay where they are.
void bringIntoView(QWidget *widget);

} // namespace varnel
