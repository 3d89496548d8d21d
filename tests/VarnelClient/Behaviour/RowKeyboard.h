#pragma once

// The check every list of rows a pointer can choose from passes: the keyboard reaches its rows and chooses them,
// and shows which row has focus.

#include "support/TestSignals.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace varnel::test {

struct RowList
{
    std::string name;
    // What takes focus for each of at least three rows: the row itself or the button that chooses it. For a list
    // view of item rows, the one entry is the view.
    std::vector<QWidget *> rows;
    // The index of the row chosen last, or -1.
    std::function<int()> chosen;
    // What follows a choice before the next (closing the sheet it opened); may be empty.
    std::function<void()> afterChoice = {};
};

namespace rowkeyboard {

inline QWidget *focused(QWidget *anyRow)
{
    return anyRow->window()->focusWidget();
}

// Tab, from wherever focus is, until `row` has it. Rows are shown (and enabled after a read) by queued work of
// their own, which a busy machine runs late: Tab only once the row can take focus.
inline bool tabTo(QWidget *row)
{
    if (!waitUntil([&] { return row->isVisible() && row->isEnabled(); }))
        return false;
    for (int presses = 0; presses < 60 && focused(row) != row; ++presses) {
        QTest::keyClick(focused(row) ? focused(row) : row->window(), Qt::Key_Tab);
        QCoreApplication::processEvents();
    }
    return focused(row) == row;
}

// The focus is drawn: a push button's style draws it itself; any other row carries the shared ring.
inline bool focusShown(QWidget *row)
{
    if (qobject_cast<QPushButton *>(row))
        return row->hasFocus();
    const auto *ring = row->findChild<QWidget *>(QStringLiteral("focusRing"));
    return ring && ring->isVisible();
}

} // namespace rowkeyboard

// Tab from the first row reaches the second and Space chooses it; Tab on reaches the third and Return chooses it.
// For a list view: Tab reaches it, Down moves to the second row, Space chooses, Down and Return choose the third.
inline void expectChosenFromKeyboard(const RowList &list)
{
    using namespace rowkeyboard;
    SCOPED_TRACE(list.name);
    ASSERT_FALSE(list.rows.empty());
    QWidget *window = list.rows.front()->window();
    window->activateWindow();
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window, varnel::test::windowWaitMs));
    auto *view = qobject_cast<QAbstractItemView *>(list.rows.front());
    if (view) {
        ASSERT_EQ(list.rows.size(), 1u);
        ASSERT_GE(view->model()->rowCount(), 3);
    } else {
        ASSERT_GE(list.rows.size(), 3u);
    }
    const auto next = [&](int index) {
        if (!view)
            return tabTo(list.rows[std::size_t(index)]);
        if (index == 0)
            return tabTo(view);
        QTest::keyClick(view, Qt::Key_Down);
        return view->currentIndex().row() == index;
    };
    QWidget *first = list.rows.front();
    first->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(view ? next(0) : focused(first) == first);

    ASSERT_TRUE(next(1)) << "Tab reaches the second row";
    QWidget *target = view ? view : list.rows[1];
    EXPECT_TRUE(focusShown(view ? view->viewport() : target)) << "the row with focus shows it";
    QTest::keyClick(target, Qt::Key_Space);
    EXPECT_TRUE(waitUntil([&] { return list.chosen() == 1; })) << "Space chooses the row";
    if (list.afterChoice)
        list.afterChoice();

    if (!view)
        list.rows[1]->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(next(2)) << "Tab reaches the third row";
    target = view ? view : list.rows[2];
    QTest::keyClick(target, Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return list.chosen() == 2; })) << "Return chooses the row";
    if (list.afterChoice)
        list.afterChoice();
}

} // namespace varnel::test
