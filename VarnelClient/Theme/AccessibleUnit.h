#pragma once

#include <QAccessible>
#include <QString>
#include <QWidget>

namespace varnel {

// How long a reader slower than the keys may take to speak an object it was told of, or still ask about one the
// keyboard has left.
inline constexpr int readerLagMs = 3000;

// A widget assistive technology reads as one element, by its accessible name (a figure's title and value, say): the
// labels drawn inside it are not read apart.
class AccessibleUnit : public QWidget
{
    Q_OBJECT

public:
    explicit AccessibleUnit(QWidget *parent = nullptr);
};

// Makes `widget` one element to assistive technology: it is read by its accessible name, else by the texts of the
// labels inside it as spoken, once each, in their order; nothing inside it is read apart (its symbol included). A
// button stays a button that can be pressed. Call it before the widget is first shown.
void readAsOneElement(QWidget *widget);

// Makes `scroll` read as the page it shows, a pane named by its first text, rather than as an unnamed filler: it
// takes the keyboard to scroll.
void readAsPage(QWidget *scroll);

// Makes `row`, a row of a list showing one record, read as an item of its list rather than an unnamed filler, where
// the keyboard rests on it: its name holds the texts it shows, and its children are what is read apart, its
// controls, the rows of a list inside it and its painted lines (a ClippedLines, line by line). A row that is a button
// stays a button. Call it before the row is first shown.
void readAsRow(QWidget *row);

// The texts of the labels inside `widget` (status pills included), as spoken, once each, in their order, joined
// with a blank: how a row is read when nothing else names it.
QString spokenTexts(const QWidget *widget);

// The name a control is read by when none was given: the label that is its buddy, else its title, else its
// placeholder, else the texts inside it as spoken, else its tooltip. Never carries a direction control.
QString defaultAccessibleName(const QWidget *widget);
// Names `widget` by defaultAccessibleName() anew, unless it was given a name of its own: for a widget whose texts
// change while it is shown.
void renameByDefault(QWidget *widget);

// `line` tells the outcome of an action (an error or success line): assistive technology reads it as an alert, and
// each new text is announced, at once while shown, else as it shows; a line shown again with the text already
// announced is no news. Every change of its name or description is told, before its alert. One outcome shown by two
// lines at once is announced once.
void readAsAlert(QWidget *line);
// `line`, an outcome line, repeats beside a control what another line shows: announced only through
// announceOutcome(), never by showing (a page scrolled, the repeat comes back) nor by its text changing.
void readAsRepeat(QWidget *line);
// Where the announcements stand now, for announceOutcome().
quint64 announcementMark();
// `line`, an outcome line, shows the outcome of an action that ended: announced once the pass is over even in the
// words it said last (a new outcome is news), unless those words were announced since `mark`; at once, by its words,
// where the line is hidden before then (the outcome giving way to what follows it).
void announceOutcome(QWidget *line, quint64 mark);
// `line`, an outcome line, is the only one to show the outcome of an action that ended: announced once the pass is
// over, though another line said the same words a moment ago (another action's outcome is not this one's).
void announceOwnOutcome(QWidget *line);
// `line`, made an alert line (a MessageLine), states a fixed note rather than an outcome: read by its text and never
// announced.
void readAsNote(QWidget *line);
// `widget`, a line made with readAsAlert() or a label inside one, was given a new text: its name is told at once and
// the text announced once the pass is over, if the line shows then, else as it shows.
void alertChanged(QWidget *widget);

// From now on, assistive technology hears of the keyboard's focus once the pass that moved it is over, and only where
// it stays: a rebuild that hands the focus to a neighbour and on in the same pass announces the last control only.
// Other events are told at once. Installed once; installed again, it tells what it lets through to the handler
// installed meanwhile (a test's, listening).
void announceFocusWhereItStays();
// `window` (a sheet opening, the window a dialog closed over) is still settling where the keyboard rests in it: while
// it settles, the keyboard's moves within it are not told; once it has settled, where the keyboard is then is told.
void keyboardSettlesIn(QWidget *window, bool settling);
// Where the keyboard rests in `window` is told only once `until` has gone (a read under way that rebuilds what it
// rests on): then as it is then, after the outcome announced meanwhile. A key that moves the keyboard, or a click, in
// the window ends the wait, and so does a time limit.
void keyboardToldAfter(QWidget *window, QObject *until);
// The same until an outcome is told (a write goes on behind a prompt that closed): the outcome first, then the place.
void keyboardToldAfterOutcome(QWidget *window);
// The write `window` waited on has ended with no words to announce (its outcome shows in place, a new row): where the
// keyboard rests is told now.
void outcomeShownInPlace(QWidget *window);
// `standIn` holds the keyboard only for a moment in place of a control (a busy button's): its taking the keyboard is
// not told, and the control taking it back is no news.
// With `untold` false, it is told again, and heard now where it holds the keyboard.
void takesFocusUntold(QWidget *standIn, bool untold = true);
bool focusTakenUntold(const QWidget *widget);

// Whether anything listens to what the window tells assistive technology: the platform's bridge, or a listener
// installed before announceFocusWhereItStays() (a test's).
bool assistiveTechnologyListens();
// The item `child` of `widget` (a list's current row) has the keyboard `widget` has: told to whatever listens.
void tellItemFocus(QWidget *widget, int child);
// `event` reaches whatever listens, as it is: the platform's bridge, or a listener in the process (a test's).
void tellAssistiveTechnology(QAccessibleEvent *event);
// `widget`'s name or description (`change`) is no longer the one last heard: told to whatever listens, while the
// widget shows (a screen reader keeps the name it last heard).
void tellChanged(QWidget *widget, QAccessible::Event change);
// `widget` takes the keyboard. A screen reader keeps what it read of an accessible object, and one that does not ask
// for changes of names never hears of them (the platform's bridge tells them only to readers that asked): where
// `widget` was first read by another name or description than it has now, it is given a new accessible object here,
// read as it is now.
void readAnewWhereChanged(QWidget *widget);
// `row`, a row of a list of choices, is the chosen one or no longer: read as selected while chosen (as the sidebar's
// section is), each change told. A row read as one element.
void readAsChosen(QWidget *row, bool chosen);
// `widget`, shown, became selected or no longer is: told to whatever listens, and read anew from then on (a reader
// keeps the states it read of an object, and the platform's bridge passes no change of selection on): chosen at once,
// left once the keys have rested a while, so a reader slower than them still asks about the object it was told of.
void tellSelectionChanged(QWidget *widget);
// Whether a row was chosen or left, anywhere, less than a reader's lag ago: a row left still reads as heard.
bool selectionChangedJustNow();

// From now on, a label of service text (a NaturalWidthLabel, one clippedToWidth(), any label of plain text) without an
// accessible name of its own is read as its text spoken: without the direction controls and zero-width characters the screen shows
// nothing for; a control or row that takes the keyboard and was given no name is read by defaultAccessibleName()
// (worked out anew each time it is shown or takes the focus, until someone names it); and the lines of a ClippedLines are read one by one.
// Installed once; the widgets concerned install it.
void readServiceTextAsSpoken();

} // namespace varnel
