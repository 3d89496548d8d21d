#pragma once

class QAbstractButton;
class QBoxLayout;
class QDialog;
class QHideEvent;
class QLineEdit;
class QString;
class QWidget;

namespace varnel {

// How every sheet keeps what the user typed:
// - Return (or Enter) in the sheet presses `submit` when it is enabled and otherwise does nothing; it never
//   dismisses the sheet, and no button of the sheet is a default button. With no `submit`, Return only does what
//   the focused field itself does with it.
// - When the sheet opens, its first field has focus.
void applySheetBehaviour(QDialog *sheet, QAbstractButton *submit);

// Within `region` (a form of a sheet with several, or one field), Return presses `button` in place of the sheet's
// submit button, under the same rule.
void setReturnButton(QWidget *region, QAbstractButton *button);

// A sheet's text field under its title, so a filled field still says what it is; the title is also its
// placeholder. Both are added to `column`.
QLineEdit *titledField(QBoxLayout *column, const QString &title, QWidget *parent);

// Whether a hide ends the sheet (and with it the write waiting on its prompt). A spontaneous hide — the window
// system minimising the sheet or the window it belongs to — ends nothing; closing it, done() or destroying it does.
bool hideEndsSheet(const QDialog *sheet, const QHideEvent *event);

} // namespace varnel
