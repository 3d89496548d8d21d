#pragma once

#include <QtGlobal>

#include <functional>

class QApplication;

namespace varnel {

// A click acts on what the user aimed at, or on nothing. A control that arrived under a still pointer (a card that
// slid up as the one above it left, a row bound to another record as its list was read again, a page that scrolled
// by itself) later than the user could have seen it takes no click: the press, its double-click and its release
// reach no widget, so nothing is pressed, focused or written. What the pointer was moved onto, or the wheel brought
// under it, is aimed at however recently it came. Judged within a window: one opening or closing under the pointer
// starts afresh. Menus and other popups open where the user clicked and are theirs to choose from at once.
// Installed once on the application.
void guardPointerAim(QApplication &application);

namespace pointerAim {

// How long a control that arrived under a still pointer takes no click, in milliseconds: a user who saw nothing
// happen clicks again about a second later, and security dialogs hold their buttons about as long.
constexpr qint64 unseenFor = 1000;

// The clock the rule reads, in milliseconds; an empty function gives the steady clock back (tests step their own).
void setClock(std::function<qint64()> clock);

} // namespace pointerAim

} // namespace varnel
