#pragma once

#include <QObject>

#include <functional>

namespace varnel {

class LazyStack;

// A list whose rows only choose a record for the panel beside or below it is one Tab stop, as the desktop's lists
// are: its chosen row, or its first while none is chosen. Up and Down, Home and End, Page Up and Page Down move the
// keyboard to another row and choose it, building the rows as they come; Space and Return press the row, as the
// pointer does. The chosen row is read as selected. A chosen row not built yet is built when the keyboard arrives:
// until then the list stands for it. Its rows are buttons made with chooseWithKeys(), read as one element.
class ChoiceList : public QObject
{
public:
    // `chosen` says which row is chosen (its index, or -1); `choose` does what choosing a row from the keyboard does,
    // once the keyboard is on it.
    ChoiceList(LazyStack *rows, std::function<int()> chosen, std::function<void(int index)> choose);

    // After the choice changed: Tab reaches the chosen row. The rows built later follow by themselves.
    void update();

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The row that is the list's stop, or -1 for a list without rows.
    int stop() const;
    // The row a key takes the keyboard to from row `from`, or -1 for a key the list leaves alone.
    int target(int key, int from);
    // The row at `index`, built first if it is still to come.
    QWidget *reach(int index);
    void moveTo(int index, int from);
    // The keyboard arrived on the list standing for a chosen row still to build.
    void enter();

    LazyStack *m_rows;
    std::function<int()> m_chosen;
    std::function<void(int)> m_choose;
    bool m_entering = false;
};

} // namespace varnel
