#pragma once

#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <utility>
#include <vector>

class QAbstractButton;
class QAbstractItemView;
class QApplication;

namespace varnel {

// A row of a list the user chooses from is chosen from the keyboard as from the pointer: Tab reaches it, Space,
// Return and Enter choose it, and a ring shows which row has focus.
void chooseWithKeys(QAbstractButton *row);
// The same for a list view of item rows: Tab reaches the list, the arrows move among its rows, and Space, Return
// and Enter choose the current one, as its delegate chooses on Space.
void chooseWithKeys(QAbstractItemView *list);

// Scrolls the page around `widget` (its nearest scroll area) as little as needed to show it, or its top part when
// it is taller than the view, and keeps it there while what is above it grows, until the user scrolls. Other
// scroll areas stay where they are.
void bringIntoView(QWidget *widget);

// `row`, a row of a list, shows the record `key`: said as the row is built and again whenever the list binds it to
// another record in place or what it shows of its record changes (a new version). Its controls are described by what
// the row shows then, and the change is told. A row whose record leaves it while it holds the keyboard (a control of it, or the place
// where focus waits for a busy button of it) hands the keyboard on: to the same control of the row now showing that
// record when the record only moved, else to a place where a key writes nothing, never to another row's button: the
// row that now stands where it was (the list's last row, where it was the last), ringed whole and read by what it
// shows, unless the list's rows are buttons (see restOnRow); else its list, or the nearest part of the page still
// shown, where the keyboard waits where the row was, and Tab goes on from that place (Shift+Tab back), see
// restFocusAt.
void showsRecord(QWidget *row, const QString &key);
// The record the row holding `widget` shows, as showsRecord() has it (invalid outside such a row): a control is the
// one the user aimed at only while its row shows the same record.
QVariant recordShownAt(const QWidget *widget);

// The keyboard rests on `row`, a row of a list, as a whole: ringed, brought into view and read by what it shows now.
// It takes no Tab or click of its own for it: Tab goes on into the row's first control, Shift+Tab back to what
// comes before the row.
void restOnRow(QWidget *row);

// The same for a row hidden or deleted with the keyboard in it, on every page: rows that said what they show, and
// every item of a lazily built list. A row hidden with its list (the list hidden while it reloads) is left as rows
// leave once the list shows again. Installed once on the application.
void keepKeyboardOffLeavingRows(QApplication &application);

// `list`, hidden with its rows, is away for now (`away`: emptied, its place showing why) rather than read again: the
// keyboard left waiting on its place for a record it showed waits no more, and rests on the place as a whole, ringed
// and told as the place reads.
void listStaysAway(QWidget *list, bool away);

// `leaving`, about to go from view (a page of a stack giving way to another), may hold its window's keyboard: then
// it waits on `place`, a part that stays, where a key writes nothing, and a row's keyboard follows that row's record
// once its list shows again, as when a row leaves; rather than Qt's handing it to the control the page shown next had
// last (a row reused for another record since).
void keepKeyboardOffLeavingPart(QWidget *leaving, QWidget *place);

// Where the keyboard was, taken as a dialog takes it from `control`, to give it back once the dialog has closed. The
// control's row may have been bound to another record meanwhile, or have left: the keyboard then follows the record
// as showsRecord() has it, else rests where a key writes nothing (its list, or the nearest part of the page still
// shown).
class KeyboardPlace
{
public:
    explicit KeyboardPlace(QWidget *control);

    // The control to give the keyboard back to: the one it was taken from, while that still shows the same record,
    // else the same control of the row now showing that record; null when there is none.
    QWidget *control() const;
    // Puts the keyboard where a key writes nothing, near where it was taken.
    void rest() const;

private:
    QPointer<QWidget> m_control;
    // Around the control, innermost first (its list when it is in a row, then the parts of the page around it), each
    // with where the control, or its row, was in it.
    std::vector<std::pair<QPointer<QWidget>, QRect>> m_around;
    // Where the control's row was, and the record it showed.
    QPointer<QWidget> m_list;
    QVariant m_key;
    QString m_name;
    bool m_rowHadIt = false;
};

// Hides `leaving` (the part of a screen that started an action, now done) in favour of `result`, which shows its
// outcome. When focus was within `leaving`, it goes to `result` rather than down the focus chain (which would
// carry the page with it), and `result` comes into view.
void replaceWithResult(QWidget *leaving, QWidget *result);

} // namespace varnel
