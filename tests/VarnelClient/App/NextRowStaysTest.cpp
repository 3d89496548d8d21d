#include "Layout/LazyStack.h"
#include "Theme/MacCard.h"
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

// Where the page shows a list whose row is chosen by its record: its panel's title near the top of the view, or the
// list's own view ending at the bottom of the page's (what is under the list out of view).
enum class Place { panelNearTop, listAtBottom };

// One kind of long list whose rows carry a button: its rows, and the button pressed in one row and offered in the
// next. `presses` times in a row (the hostile gateway refuses a route's first write, the next goes through).
struct RowList
{
    const char *name;
    FirmSection section;
    const char *list;
    const char *button;
    int presses;
    // The record whose row is pressed, the list's own view at its start and placed so in the page's; else any row with
    // the next one in view.
    const char *record = nullptr;
    Place place = Place::panelNearTop;
    // The text the press's outcome shows, once, in view.
    const char *outcome = nullptr;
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

    // The card holding `list`.
    static QWidget *panelOf(LazyStack *list)
    {
        QWidget *panel = list;
        while (panel && !qobject_cast<MacCard *>(panel))
            panel = panel->parentWidget();
        return panel;
    }

    // The row showing the kind's record, the list and its panel placed as the kind says, and the next row offering the
    // button.
    bool pickRecord(LazyStack *list, const RowList &kind, QPointer<QAbstractButton> &pressed,
                    QPointer<QAbstractButton> &next)
    {
        QWidget *panel = panelOf(list);
        QScrollArea *page = panel ? scrollAreaOf(panel) : nullptr;
        if (!page)
            return false;
        QScrollArea *own = scrollAreaOf(list);
        if (own != page)
            own->verticalScrollBar()->setValue(0);
        const int ownBottom = own->mapTo(page->widget(), QPoint(0, own->height())).y();
        page->verticalScrollBar()->setValue(kind.place == Place::panelNearTop
                                                ? panel->mapTo(page->widget(), QPoint()).y() - 20
                                                : ownBottom - page->viewport()->height());
        if (!still(root.get()))
            return false;
        for (int index = 0; index + 1 < list->builtCount(); ++index) {
            if (list->itemAt(index)->property("varnelRowRecord").toString() != QLatin1String(kind.record))
                continue;
            pressed = buttonOf(list, index, kind.button);
            for (int after = index + 1; after < list->builtCount() && !next; ++after)
                next = buttonOf(list, after, kind.button);
            return pressed && next && wholeInView(pressed) && wholeInView(next);
        }
        return false;
    }

    // The room the page, and the list's own view, keep above their content.
    static std::vector<int> roomAbove(LazyStack *list)
    {
        std::vector<int> room;
        for (QWidget *ancestor = list->parentWidget(); ancestor; ancestor = ancestor->parentWidget())
            if (auto *area = qobject_cast<QScrollArea *>(ancestor); area && area->widget()->layout())
                room.push_back(area->widget()->layout()->contentsMargins().top());
        return room;
    }
};

// A row's button pressed with the pointer, its answer and outcome shown: the pressed button, which a refused write
// leaves to be clicked again, and the next row's, which the user goes on to, are where they were drawn, to the pixel,
// and no blank band opens above the page or the list.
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
    if (kind.record) {
        ASSERT_TRUE(pickRecord(list, kind, pressed, next)) << "the row and the next are not in view";
    } else {
        ASSERT_TRUE(pickRow(list, kind.button, pressed, next)) << "no two rows in view offer the button";
    }
    ASSERT_TRUE(still(root.get()));
    ASSERT_TRUE(waitForAnimations());
    const QPoint pressedAt = pressed->mapTo(root.get(), QPoint());
    const QPoint nextAt = next->mapTo(root.get(), QPoint());
    const std::vector<int> room = roomAbove(list);
    const QPointer<QWidget> panel = panelOf(list);
    const QPoint panelAt = panel ? panel->mapTo(root.get(), QPoint()) : QPoint();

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
        EXPECT_EQ(roomAbove(list), room) << "a blank band above the page or the list";
        // What the list's own view and its panel show moves neither: the line goes above the pressed button within
        // the list's view, or the panel's own line shows the outcome.
        if (kind.record) {
            EXPECT_EQ(panel->mapTo(root.get(), QPoint()), panelAt) << "the panel moved";
        }
        if (kind.outcome) {
            EXPECT_EQ(copiesInView(root.get(), QString::fromUtf8(kind.outcome)), 1) << "the outcome, once, in view";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Lists, NextRowStays,
                         ::testing::Values(RowList { "enterprise", FirmSection::enterpriseClients, "provisioningRows",
                                                     "resendInviteButton", 2 },
                                           RowList { "custody", FirmSection::globalLegal, "privilegeCustodyQueue",
                                                     "privilegeCustodySelectButton", 2 },
                                           // Its entries' read refused (404), twice: the card's own line in view,
                                           // and out of view under the queue.
                                           RowList { "custodyRefusedNearTheTop", FirmSection::globalLegal,
                                                     "privilegeCustodyQueue", "privilegeCustodySelectButton", 2,
                                                     "d1000000-0000-4000-8000-000000000003", Place::panelNearTop,
                                                     "分派不存在。" },
                                           RowList { "custodyRefusedAtTheBottom", FirmSection::globalLegal,
                                                     "privilegeCustodyQueue", "privilegeCustodySelectButton", 2,
                                                     "d1000000-0000-4000-8000-000000000003", Place::listAtBottom,
                                                     "分派不存在。" },
                                           // Its form opens under the queue.
                                           RowList { "custodyOpenedNearTheTop", FirmSection::globalLegal,
                                                     "privilegeCustodyQueue", "privilegeCustodySelectButton", 1,
                                                     "d1000000-0000-4000-8000-000000000001" },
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
