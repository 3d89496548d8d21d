#include "Layout/LazyStack.h"
#include "Workspace/FirmSection.h"

#include "AppTestSupport.h"
#include "support/Motion.h"
#include "VarnelClient/Behaviour/PlaceChecks.h"

#include <QAbstractButton>
#include <QPointer>
#include <QScrollBar>
#include <QTest>

#include <algorithm>
#include <ostream>

#include <string>
#include <vector>

using namespace varnel;
using namespace varnel::test;

namespace {

// How far below the top of the innermost view `widget` shows.
int belowViewTop(const QWidget *widget)
{
    const QScrollArea *area = scrollAreaOf(widget);
    return area ? widget->mapTo(area->viewport(), QPoint()).y() : 0;
}

// One kind of long list whose rows carry a button: its rows, and the button pressed in one row and offered in the
// next. `presses` times in a row (the hostile gateway refuses a route's first write, the next goes through).
struct RowList
{
    const char *name;
    FirmSection section;
    const char *list;
    const char *button;
    int presses;
};

void PrintTo(const RowList &kind, std::ostream *out)
{
    *out << kind.name;
}

class NextRowStays : public HostileWindow, public ::testing::WithParamInterface<RowList>
{
protected:
    // The enabled button of row `index` of `list`, if that row is built and offers it.
    static QAbstractButton *buttonOf(LazyStack *list, int index, const char *name)
    {
        QWidget *row = index < list->builtCount() ? list->itemAt(index) : nullptr;
        if (!row)
            return nullptr;
        for (QAbstractButton *button : row->findChildren<QAbstractButton *>(QString::fromLatin1(name)))
            if (button->isVisible() && button->isEnabled())
                return button;
        return nullptr;
    }

    // A row's button and the next row's, both whole in view, the first far enough below its view's top for a line
    // above it; the page and the list are scrolled on until two such rows show.
    bool pickRow(LazyStack *list, const char *name, QPointer<QAbstractButton> &pressed, QPointer<QAbstractButton> &next)
    {
        return waitUntil(
            [&] {
                for (int index = 0; index + 1 < list->builtCount(); ++index) {
                    QAbstractButton *first = buttonOf(list, index, name);
                    if (!first || !wholeInView(first) || belowViewTop(first) <= 80)
                        continue;
                    // The next row offering it (a row whose record allows no press offers none).
                    for (int after = index + 1; after < std::min(index + 4, list->builtCount()); ++after) {
                        QAbstractButton *second = buttonOf(list, after, name);
                        if (second && wholeInView(second)) {
                            pressed = first;
                            next = second;
                            return true;
                        }
                    }
                }
                // Scrolled on, innermost view first.
                for (QWidget *ancestor = list->parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
                    if (auto *area = qobject_cast<QScrollArea *>(ancestor)) {
                        QScrollBar *bar = area->verticalScrollBar();
                        if (bar->value() < bar->maximum()) {
                            bar->setValue(bar->value() + 60);
                            break;
                        }
                    }
                }
                return false;
            },
            std::chrono::seconds(90));
    }
};

// A row's button pressed with the pointer, its answer and outcome shown: the pressed button, which a refused write
// leaves to be clicked again, and the next row's, which the user goes on to, are where they were drawn, to the pixel.
TEST_P(NextRowStays, APressesOutcomeMovesNeitherItsButtonNorTheNextRows)
{
    const RowList &kind = GetParam();
    signIn();
    root->resize(980, 680);
    QCoreApplication::processEvents();
    QWidget *page = show(kind.section);
    LazyStack *list = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        list = page->findChild<LazyStack *>(QString::fromLatin1(kind.list));
        return list && list->isVisible() && list->count() > 2;
    }));
    QPointer<QAbstractButton> pressed;
    QPointer<QAbstractButton> next;
    ASSERT_TRUE(pickRow(list, kind.button, pressed, next)) << "no two rows in view offer the button";
    ASSERT_TRUE(still(root.get()));
    ASSERT_TRUE(waitForAnimations());
    const QPoint pressedAt = pressed->mapTo(root.get(), QPoint());
    const QPoint nextAt = next->mapTo(root.get(), QPoint());

    for (int press = 1; press <= kind.presses; ++press) {
        SCOPED_TRACE(press);
        ASSERT_TRUE(pressed && pressed->isEnabled());
        QTest::mouseClick(pressed, Qt::LeftButton, Qt::NoModifier, pressed->rect().center());
        ASSERT_TRUE(still(root.get()));
        ASSERT_TRUE(waitForAnimations());
        QCoreApplication::processEvents();
        grabScreen(root.get(), QStringLiteral("next-row-stays-%1-%2").arg(QString::fromLatin1(kind.name)).arg(press));
        ASSERT_TRUE(pressed && next);
        EXPECT_EQ(pressed->mapTo(root.get(), QPoint()), pressedAt) << "the pressed button moved";
        EXPECT_EQ(next->mapTo(root.get(), QPoint()), nextAt) << "the next row's button moved";
        EXPECT_EQ(root->childAt(nextAt + next->rect().center()), next.data()) << "the next row's button is covered";
    }
}

INSTANTIATE_TEST_SUITE_P(Lists, NextRowStays,
                         ::testing::Values(RowList { "enterprise", FirmSection::enterpriseClients, "provisioningRows",
                                                     "resendInviteButton", 2 },
                                           RowList { "custody", FirmSection::globalLegal, "privilegeCustodyQueue",
                                                     "privilegeCustodySelectButton", 2 },
                                           RowList { "legalWatcher", FirmSection::legalWatcher, "intentRows",
                                                     "acknowledgeButton", 1 },
                                           RowList { "dlp", FirmSection::approvals, "dlpList", "dlpApprove", 1 }),
                         [](const ::testing::TestParamInfo<RowList> &row) { return std::string(row.param.name); });

} // namespace

namespace {

// 用印审批 with the page at its top: the first card's 批准 refused once by the gateway, its refusal's line shown above
// the cards, then pressed again: the line goes as the decision starts and the card leaves with its answer, the next
// request taking its place. The room the page kept so the button stayed under the pointer goes with the card it was
// kept for: the panel's header is back where it was, with no blank band above it.
TEST_F(HostileWindow, NoBlankBandStaysAboveTheDlpHeaderOnceTheDecidedCardLeft)
{
    signIn();
    root->resize(980, 680);
    QCoreApplication::processEvents();
    QWidget *page = show(FirmSection::approvals);
    LazyStack *list = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        list = page->findChild<LazyStack *>(QStringLiteral("dlpList"));
        return list && list->isVisible() && list->builtCount() > 2;
    }));
    ASSERT_TRUE(still(root.get()));
    QWidget *title = page->findChild<QWidget *>(QStringLiteral("dlpTitle"));
    ASSERT_TRUE(title);
    QScrollArea *area = scrollAreaOf(title);
    ASSERT_TRUE(area);
    ASSERT_EQ(area->verticalScrollBar()->value(), 0);
    const int titleAt = title->mapTo(root.get(), QPoint()).y();
    const int ownTop = area->widget()->layout()->contentsMargins().top();
    const QString decided = list->itemAt(0)->property("varnelRowRecord").toString();
    QPointer<QAbstractButton> approve = list->itemAt(0)->findChild<QAbstractButton *>(QStringLiteral("dlpApprove"));
    for (int press = 1; press <= 2; ++press) {
        SCOPED_TRACE(press);
        ASSERT_TRUE(approve && approve->isEnabled());
        QTest::mouseClick(approve, Qt::LeftButton);
        ASSERT_TRUE(still(root.get()));
    }
    ASSERT_NE(list->itemAt(0)->property("varnelRowRecord").toString(), decided) << "the decided card is still listed";
    QCoreApplication::processEvents();
    grabScreen(root.get(), QStringLiteral("dlp-no-band-above-the-header"));
    EXPECT_EQ(title->mapTo(root.get(), QPoint()).y() - titleAt, 0) << "a blank band above the header";
    EXPECT_EQ(area->widget()->layout()->contentsMargins().top(), ownTop) << "room kept above the page";
}

} // namespace
