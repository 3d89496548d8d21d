/*
 * Checks two layouts that depend on width, using widgets of fixed or known sizes so that expected
 * positions are plain arithmetic. One container changes between a row and a column, the other
 * picks its number of columns from the width. Where a host window is shown, the test resizes it
 * and lets events run before reading geometry, because Qt lays widgets out through posted events.
 * The remaining checks ask only for size hints and heights, which need no window.
 */
#include "Layout/AdaptiveGrid.h"
#include "Layout/AdaptiveStack.h"

#include "support/TestSignals.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace varnel;
using namespace varnel::test;

namespace {

// The fixed width makes the room a row needs independent of font and text. The button has no
// parent yet; adding it to a container gives it one.
QPushButton *fixedButton(const QString &text, int width)
{
    auto *button = new QPushButton(text);
    button->setFixedWidth(width);
    return button;
}

} // namespace

TEST(AdaptiveLayout, AdaptiveStackIsARowWhenItFitsAndAColumnOtherwise)
{
    QWidget host;
    auto *layout = new QVBoxLayout(&host);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *stack = new AdaptiveStack;
    // The first number is the gap in the row, the second the gap in the column: 3 × 100 + 2 × 10 =
    // 320 below, and 2 × 6 in the height check.
    stack->setSpacing(10, 6);
    auto *first = fixedButton(QStringLiteral("修改密码"), 100);
    auto *second = fixedButton(QStringLiteral("连接配置"), 100);
    auto *third = fixedButton(QStringLiteral("导出登录日志"), 100);
    stack->addWidget(first);
    stack->addWidget(second);
    stack->addWidget(third);
    layout->addWidget(stack);
    layout->addStretch(1);
    EXPECT_EQ(stack->sideBySideWidth(), 320);

    host.resize(400, 200);
    host.show();
    ASSERT_TRUE(waitUntil([&] { return stack->width() == 400; }));
    EXPECT_TRUE(stack->isSideBySide());
    EXPECT_EQ(first->y(), second->y());
    EXPECT_LT(first->x(), second->x());
    EXPECT_LT(second->x(), third->x());

    host.resize(250, 200);
    ASSERT_TRUE(waitUntil([&] { return !stack->isSideBySide() && stack->width() == 250; }));
    // The wait covers only the mode and the stack's own width, so pending layout events run before
    // the children's positions are read.
    QApplication::processEvents();
    EXPECT_EQ(first->x(), 0);
    EXPECT_EQ(second->x(), 0);
    EXPECT_LT(first->y(), second->y());
    EXPECT_LT(second->y(), third->y());
    EXPECT_GE(stack->height(), 3 * first->height() + 2 * 6) << "the parent gives the column its full height";

    host.resize(320, 200);
    ASSERT_TRUE(waitUntil([&] { return stack->isSideBySide(); })) << "exactly the row's width fits";

    // A child that grows makes the row no longer fit.
    third->setFixedWidth(200);
    // The row now needs 100 + 100 + 200 + 2 × 10 = 420 while the host stays 320 wide, so the
    // switch has to come from the child's change, without a resize.
    ASSERT_TRUE(waitUntil([&] { return !stack->isSideBySide(); }));
}

TEST(AdaptiveLayout, AdaptiveStackCanBeSqueezedBelowItsRow)
{
    AdaptiveStack stack;
    stack.addWidget(fixedButton(QStringLiteral("甲"), 120));
    stack.addWidget(fixedButton(QStringLiteral("乙"), 120));
    // The minimum is the widest child, not the sum of the row; otherwise a parent could never make
    // the stack narrow enough to become a column.
    EXPECT_EQ(stack.minimumSizeHint().width(), 120);
    EXPECT_GT(stack.heightForWidth(150), stack.heightForWidth(400));
}

TEST(AdaptiveLayout, AdaptiveGridFitsAsManyColumnsAsTheMinimumWidthAllows)
{
    QWidget host;
    auto *grid = new AdaptiveGridLayout(260, 12, &host);
    QList<QLabel *> cells;
    for (int i = 0; i < 5; ++i) {
        auto *cell = new QLabel(QStringLiteral("卡片 %1").arg(i));
        cell->setMinimumHeight(40 + 10 * i);
        grid->addWidget(cell);
        cells << cell;
    }
    // Three columns need 3 × 260 + 2 × 12 = 804, and seven need 1892 where eight would need 2164.
    // A width of 100 is below one minimum and still gives one column.
    struct Case {
        int width;
        int columns;
    };
    // Two columns need 260 + 12 + 260 = 532.
    for (const Case c : { Case { 100, 1 }, Case { 531, 1 }, Case { 532, 2 }, Case { 803, 2 }, Case { 804, 3 }, Case { 2000, 7 } })
        EXPECT_EQ(grid->columnCount(c.width), c.columns) << c.width;

    host.resize(560, 400);
    host.show();
    QCoreApplication::processEvents();
    // Spare width is shared; rows are as tall as their tallest cell and 12 apart.
    EXPECT_EQ(cells[0]->geometry(), QRect(0, 0, 274, 50));
    // Two columns share 560 - 12 = 548, so each is 274 wide and the second starts at 286. The
    // cells are at least 40, 50, 60, 70 and 80 high, which makes rows of 50, 70 and 80.
    EXPECT_EQ(cells[1]->geometry(), QRect(286, 0, 274, 50));
    EXPECT_EQ(cells[2]->y(), 62);
    EXPECT_EQ(grid->heightForWidth(560), 50 + 12 + 70 + 12 + 80);
    EXPECT_GE(grid->minimumSize().width(), 0);
    EXPECT_LT(grid->minimumSize().width(), 260) << "a narrow window squeezes the one column instead of growing";

    cells[1]->hide();
    QCoreApplication::processEvents();
    EXPECT_EQ(cells[2]->geometry().topLeft(), QPoint(286, 0)) << "a hidden cell takes no place";
}
