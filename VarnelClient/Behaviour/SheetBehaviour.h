#pragma once

class QAbstractButton;
class QApplication;
class QBoxLayout;
class QDialog;
class QHideEvent;
class QLineEdit;
class QString;
class QVBoxLayout;
class QWidget;

namespace varnel {

// How every sheet keeps what the user typed:
// - Return (or Enter) typed in a field of the sheet presses `submit` when it is enabled and otherwise does nothing;
//   it never dismisses the sheet, and no button of the sheet is a default button. With no `submit`, Return only does
//   what the focused field itself does with it. Return on a focused button presses that button (see
//   installKeysThatPress); anywhere else it does nothing.
// - When the sheet opens, focus is in its first field in reading order, a picker included, past text the service
//   filled in already (else the first field), its text left unselected.
void applySheetBehaviour(QDialog *sheet, QAbstractButton *submit);

// Within `region` (a form of a sheet with several, or one field), Return presses `button` in place of the sheet's
// submit button, under the same rule.
void setReturnButton(QWidget *region, QAbstractButton *button);

// A sheet's text field under its title, so a filled field still says what it is; the title is also its
// placeholder. Both are added to `column`.
QLineEdit *titledField(QBoxLayout *column, const QString &title, QWidget *parent);

// The part of a sheet above its buttons and outcome line, added to `column` (the sheet's own layout): as tall as its
// content at the sheet's width, and once the sheet is as tall as its screen lets it be, it scrolls inside the sheet,
// so what follows it stays in view. Its content goes in the layout returned.
QVBoxLayout *addScrollingBody(QBoxLayout *column, QWidget *sheet);

// How every sheet and dialog of the application opens, installed once on the application:
// - over the window it belongs to (else the active window), centred on it, and wholly inside that window's screen,
//   its title bar included, however often it is shown;
// - never wider or taller than that window less sheetInset on each side, nor than its screen;
// - as tall as its content needs at its width, up to that room, and taller as its content grows (a line that
//   appears under a field); past the room, the sheet's own scrolling shows the rest.
void keepDialogsOnScreen(QApplication &application);

// A closed dialog gives the keyboard back to the control that opened it (the one that had the keyboard in the window
// beneath as the dialog opened), once that window is active again; where that control has left meanwhile, the
// keyboard goes where it goes when a row leaves with it (see RowBehaviour.h). Installed once on the application.
void giveKeyboardBackAfterDialogs(QApplication &application);

// Whether a hide ends the sheet (and with it the write waiting on its prompt). A spontaneous hide — the window
// system minimising the sheet or the window it belongs to — ends nothing; closing it, done() or destroying it does.
bool hideEndsSheet(const QDialog *sheet, const QHideEvent *event);

} // namespace varnel
