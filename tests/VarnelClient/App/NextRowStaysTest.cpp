#include "Layout/LazyStack.h"
#include "Theme/MacCard.h"
#include "Workspace/FirmSection.h"

#include "AppTestSupport.h"
#include "support/Motion.h"
#include "VarnelClient/Behaviour/PlaceChecks.h"

#include <QAbstractButton>
#include <QDialog>
#include <QLineEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTest>

#include <algorithm>
#include <ostream>

#include <string>
#include <utility>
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

// Where the page shows a list whose row is chosen by its record: its panel's title near the top of the view, the
// list's own view ending at the bottom of the page's (what is under the list out of view), or the row near the top of
// the view (what is above it, the panel's own lines, out of view).
enum class Place { panelNearTop, listAtBottom, rowNearTop };

// One kind of long list whose rows carry a button: its rows, and the button pressed in one row and offered in the
// next. `presses` times in a row (the hostile gateway refuses a route's first write, the next goes through).
struct RowList
{
    const char *name;
    FirmSection section;
    const char *list;
    const char *button;
    int presses;
    // The page sent to its end (End) before the rows are picked.
    bool atEnd = false;
    // Then the next row's button of this name is pressed as often, and checked with the row below it.
    const char *thenNext = nullptr;
    // What the user does in the sheet a press opens, until it closes.
    void (*inSheet)(QDialog *sheet) = nullptr;
    // The answer adds a part to the pressed row under its button (the opinion to withdraw): the next row moves down by
    // as much as the row's bottom does, no more.
    bool answerAddsToRow = false;
    // The record whose row is pressed, the list's own view at its start and placed so in the page's; else any row with
    // the next one in view.
    const char *record = nullptr;
    Place place = Place::panelNearTop;
    // The text the press's outcome shows, once, in view.
    const char *outcome = nullptr;
    // The window's size.
    QSize window { 980, 680 };
    // The buttons of the rows above the pressed one, in view, stay too: the user may press one of them next.
    bool rowsAboveStay = false;
    // The last press's answer takes its row away: the next row comes where the pressed one was.
    bool nextTakesItsPlace = false;
};

// A controlled opinion written in full and submitted with the pointer until the service takes it.
void submitOpinion(QDialog *sheet)
{
    const std::pair<const char *, QString> fields[] = {
        { "opinionJurisdictionField", QStringLiteral("sg") },       { "opinionSHA256Field", QString(64, u'A') },
        { "opinionConditionsField", QString(64, u'C') },            { "opinionSourceIDField", QStringLiteral("SG-PDPA") },
        { "opinionRuleVersionField", QStringLiteral("2") },         { "opinionEvidenceField", QString(64, u'b') },
    };
    for (const auto &[name, text] : fields)
        sheet->findChild<QLineEdit *>(QString::fromLatin1(name))->setText(text);
    const QPointer<QDialog> shown(sheet);
    QPointer<QAbstractButton> submit = sheet->findChild<QAbstractButton *>(QStringLiteral("submitOpinionButton"));
    // The gateway refuses the first; the sheet stays, and the user submits again.
    for (int attempt = 0; attempt < 2 && shown && shown->isVisible(); ++attempt) {
        ASSERT_TRUE(waitUntil([&] { return !shown || !shown->isVisible() || (submit && submit->isEnabled()); }));
        if (!shown || !shown->isVisible())
            break;
        QTest::mouseClick(submit, Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return !shown || !shown->isVisible() || submit->isEnabled(); }));
    }
    ASSERT_TRUE(waitUntil([&] { return !shown || !shown->isVisible(); })) << "the sheet stayed";
}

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
    // above it, and the row after the second, its top in view; the page and the list are scrolled on until such rows
    // show.
    bool pickRow(LazyStack *list, const RowList &kind, QPointer<QAbstractButton> &pressed,
                 QPointer<QAbstractButton> &next, QPointer<QWidget> &afterNext)
    {
        const char *nextName = kind.thenNext ? kind.thenNext : kind.button;
        return waitUntil(
            [&] {
                for (int index = 0; index + 1 < list->builtCount(); ++index) {
                    QAbstractButton *first = buttonOf(list, index, kind.button);
                    if (!first || !wholeInView(first) || belowViewTop(first) <= 80)
                        continue;
                    if (kind.rowsAboveStay && !pressableAbove(list, index))
                        continue;
                    // The next row offering it (a row whose record allows no press offers none).
                    for (int after = index + 1; after < std::min(index + 4, list->builtCount()); ++after) {
                        QAbstractButton *second = buttonOf(list, after, nextName);
                        QWidget *third = after + 1 < list->builtCount() ? list->itemAt(after + 1) : nullptr;
                        if (!second || !wholeInView(second))
                            continue;
                        if (kind.thenNext && !(third && topInView(third)))
                            continue;
                        pressed = first;
                        next = second;
                        afterNext = third;
                        return true;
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

    // Whether a row above row `index` offers a button whole in view.
    static bool pressableAbove(LazyStack *list, int index)
    {
        for (int above = 0; above < index; ++above)
            if (QWidget *row = list->itemAt(above))
                for (QAbstractButton *button : row->findChildren<QAbstractButton *>())
                    if (button->isVisible() && button->isEnabled() && wholeInView(button))
                        return true;
        return false;
    }

    // Whether the top of `widget` (where a probe of `probeOf` goes) shows in its view.
    static bool topInView(const QWidget *widget)
    {
        const QScrollArea *area = scrollAreaOf(widget);
        const int top = belowViewTop(widget);
        return widget->isVisible() && area && top >= 0 && top + probeOf(widget).y() < area->viewport()->height();
    }

    // Where a widget is probed for what the pointer finds there: its middle, no further down than a line's height.
    static QPoint probeOf(const QWidget *widget) { return { widget->width() / 2, std::min(widget->height() / 2, 8) }; }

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
        QScrollArea *page = panel ? scrollAreaOf(panel) : kind.place == Place::rowNearTop ? scrollAreaOf(list) : nullptr;
        if (!page)
            return false;
        QScrollArea *own = scrollAreaOf(list);
        if (own != page)
            own->verticalScrollBar()->setValue(0);
        QWidget *shown = nullptr;
        for (int index = 0; index < list->builtCount() && !shown; ++index)
            if (QWidget *item = list->itemAt(index);
                item && item->property("varnelRowRecord").toString() == QLatin1String(kind.record))
                shown = item;
        if (kind.place == Place::rowNearTop && !shown)
            return false;
        page->verticalScrollBar()->setValue(kind.place == Place::panelNearTop ? panel->mapTo(page->widget(), QPoint()).y() - 20
                                            : kind.place == Place::rowNearTop ? shown->mapTo(page->widget(), QPoint()).y() - 100
                                                                              : own->mapTo(page->widget(), QPoint(0, own->height())).y()
                                                    - page->viewport()->height());
        if (!still(root.get()))
            return false;
        for (int index = 0; index + 1 < list->builtCount(); ++index) {
            if (!list->itemAt(index) || list->itemAt(index)->property("varnelRowRecord").toString() != QLatin1String(kind.record))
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
// leaves to be clicked again, and the next row's, which the user goes on to, are where they were drawn, to the pixel.
// Where the next row's button is pressed in turn, it and the row below it stay, whatever the first row's outcome does.
// No blank band opens above the page or the list.
TEST_P(NextRowStays, APressesOutcomeMovesNeitherItsButtonNorTheNextRows)
{
    const RowList &kind = GetParam();
    signIn();
    root->resize(kind.window);
    QCoreApplication::processEvents();
    QWidget *page = show(kind.section);
    LazyStack *list = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        list = page->findChild<LazyStack *>(QString::fromLatin1(kind.list));
        return list && list->isVisible() && list->count() > 2;
    }));
    if (kind.atEnd) {
        QScrollArea *outer = scrollAreaOf(list);
        while (outer && scrollAreaOf(outer))
            outer = scrollAreaOf(outer);
        ASSERT_TRUE(outer);
        QTest::keyClick(outer, Qt::Key_End);
        ASSERT_TRUE(still(root.get()));
        ASSERT_EQ(outer->verticalScrollBar()->value(), outer->verticalScrollBar()->maximum());
    }
    QPointer<QAbstractButton> pressed;
    QPointer<QAbstractButton> next;
    QPointer<QWidget> afterNext;
    if (kind.record) {
        ASSERT_TRUE(pickRecord(list, kind, pressed, next)) << "the row and the next are not in view";
    } else {
        ASSERT_TRUE(pickRow(list, kind, pressed, next, afterNext)) << "no two rows in view offer the button";
    }
    ASSERT_TRUE(still(root.get()));
    ASSERT_TRUE(waitForAnimations());
    const std::vector<int> room = roomAbove(list);
    const QPointer<QWidget> panel = panelOf(list);
    const QPoint panelAt = panel ? panel->mapTo(root.get(), QPoint()) : QPoint();

    // Where each widget is, and a check that each still there is where it was, a row also under the pointer (not
    // covered by another). A button its answer took away is not checked: its row's place is the next row's top.
    using Places = std::vector<std::pair<QPointer<QWidget>, QPoint>>;
    const auto placesOf = [&](std::initializer_list<QWidget *> widgets) {
        Places places;
        for (QWidget *widget : widgets)
            places.emplace_back(widget, widget->mapTo(root.get(), QPoint()));
        return places;
    };
    // `grown`: how far the answer moved the pressed row's bottom, which the last widget, below it, follows.
    const auto expectStill = [&](const Places &places, int grown = 0) {
        for (const auto &[widget, placed] : places) {
            ASSERT_TRUE(widget);
            if (!widget->isVisible() && widget != places.back().first)
                continue;
            const int shift = widget == places.back().first ? grown : 0;
            EXPECT_EQ(widget->mapTo(root.get(), QPoint()), placed + QPoint(0, shift))
                << widget->objectName().toStdString() << " moved";
            if (shift != 0)
                continue;
            const QWidget *under = root->childAt(placed + probeOf(widget));
            EXPECT_TRUE(under == widget || widget->isAncestorOf(under))
                << widget->objectName().toStdString() << " is covered";
        }
    };
    const auto settle = [&](const QString &label) {
        ASSERT_TRUE(still(root.get()));
        ASSERT_TRUE(waitForAnimations());
        QCoreApplication::processEvents();
        grabScreen(root.get(), QStringLiteral("next-row-stays-%1-%2").arg(QString::fromLatin1(kind.name), label));
        EXPECT_EQ(roomAbove(list), room) << "a blank band above the page or the list";
        // What the list's own view and its panel show moves neither: the line goes above the pressed button within
        // the list's view, or the panel's own line shows the outcome.
        if (kind.record && kind.place != Place::rowNearTop) {
            ASSERT_TRUE(panel);
            EXPECT_EQ(panel->mapTo(root.get(), QPoint()), panelAt) << "the panel moved";
        }
        if (kind.outcome) {
            EXPECT_EQ(copiesInView(root.get(), QString::fromUtf8(kind.outcome)), 1) << "the outcome, once, in view";
        }
    };
    // `button` pressed `times`, the sheet it opens done; after each answer it and `below` are where they were.
    const auto pressTimes = [&](const QPointer<QAbstractButton> &button, QWidget *below, const char *label,
                                int times) {
        SCOPED_TRACE(label);
        const Places places = placesOf({ button.data(), below });
        QPointer<QWidget> row;
        for (QWidget *item : list->builtItems())
            row = item && item->isAncestorOf(button) ? item : row.data();
        ASSERT_TRUE(row);
        // The rows' buttons above the pressed one, whole in view.
        Places above;
        if (kind.rowsAboveStay) {
            for (QWidget *item : list->builtItems()) {
                if (!item || item == row.data() || item->y() > row->y())
                    continue;
                for (QAbstractButton *other : item->findChildren<QAbstractButton *>())
                    if (other->isVisible() && other->isEnabled() && wholeInView(other))
                        above.emplace_back(other, other->mapTo(root.get(), QPoint()));
            }
            ASSERT_FALSE(above.empty()) << "no row above the pressed one in view";
        }
        // The record shown after the pressed one, and where the pressed row's top is.
        QString nextRecord;
        for (int index = 0; index + 1 < list->builtCount() && nextRecord.isEmpty(); ++index)
            if (list->itemAt(index) == row.data() && list->itemAt(index + 1))
                nextRecord = list->itemAt(index + 1)->property("varnelRowRecord").toString();
        const int rowTop = row->mapTo(root.get(), QPoint()).y();
        const auto bottomOf = [&] { return row->mapTo(root.get(), QPoint(0, row->height())).y(); };
        const int bottom = bottomOf();
        for (int press = 1; press <= times; ++press) {
            SCOPED_TRACE(press);
            ASSERT_TRUE(button && button->isEnabled());
            QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
            if (kind.inSheet) {
                QDialog *sheet = nullptr;
                ASSERT_TRUE(waitUntil([&] { return (sheet = shownDialog()) != nullptr; }));
                kind.inSheet(sheet);
                if (HasFatalFailure())
                    return;
                root->activateWindow();
            }
            settle(QStringLiteral("%1-%2").arg(QString::fromLatin1(label)).arg(press));
            for (const auto &[other, placed] : above) {
                ASSERT_TRUE(other);
                EXPECT_EQ(other->mapTo(root.get(), QPoint()), placed) << "a button of a row above moved";
            }
            if (kind.nextTakesItsPlace && press == times) {
                ASSERT_FALSE(nextRecord.isEmpty());
                QWidget *taking = nullptr;
                for (QWidget *item : list->builtItems())
                    taking = item && item->property("varnelRowRecord").toString() == nextRecord ? item : taking;
                ASSERT_TRUE(taking) << "the next row is not built";
                EXPECT_EQ(taking->mapTo(root.get(), QPoint()).y(), rowTop) << "the next row is not where the pressed one was";
                continue;
            }
            ASSERT_TRUE(row);
            expectStill(places, kind.answerAddsToRow ? bottomOf() - bottom : 0);
        }
    };
    if (!kind.thenNext) {
        pressTimes(pressed, next, "first", kind.presses);
        return;
    }
    // The gateway's refusals one row after the other; then both rows' writes go through, the next row's pressed as
    // the first row's write reaches the service, before its answer shows.
    pressTimes(pressed, next, "first", kind.presses - 1);
    pressTimes(next, afterNext, "then the next", kind.presses - 1);
    const Places places = placesOf({ pressed.data(), next.data(), afterNext.data() });
    const auto writes = [&] {
        const auto sent = service.requests();
        return std::count_if(sent.begin(), sent.end(), [](const RecordedRequest &request) { return request.method != "GET"; });
    };
    const auto written = writes();
    QTest::mouseClick(pressed, Qt::LeftButton, Qt::NoModifier, pressed->rect().center());
    ASSERT_TRUE(waitUntil([&] { return writes() > written; }));
    QTest::mouseClick(next, Qt::LeftButton, Qt::NoModifier, next->rect().center());
    settle(QStringLiteral("both"));
    EXPECT_EQ(writes(), written + 2);
    expectStill(places);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, NextRowStays,
    ::testing::Values(
        RowList { "enterprise", FirmSection::enterpriseClients, "provisioningRows", "resendInviteButton", 2 },
        RowList { "custody", FirmSection::globalLegal, "privilegeCustodyQueue", "privilegeCustodySelectButton", 2 },
        // Its entries' read refused (404), twice: the card's own line in view, and out of view under the queue.
        RowList { .name = "custodyRefusedNearTheTop", .section = FirmSection::globalLegal,
                  .list = "privilegeCustodyQueue", .button = "privilegeCustodySelectButton", .presses = 2,
                  .record = "d1000000-0000-4000-8000-000000000003", .place = Place::panelNearTop,
                  .outcome = "分派不存在。" },
        RowList { .name = "custodyRefusedAtTheBottom", .section = FirmSection::globalLegal,
                  .list = "privilegeCustodyQueue", .button = "privilegeCustodySelectButton", .presses = 2,
                  .record = "d1000000-0000-4000-8000-000000000003", .place = Place::listAtBottom,
                  .outcome = "分派不存在。" },
        // Its form opens under the queue.
        RowList { .name = "custodyOpenedNearTheTop", .section = FirmSection::globalLegal,
                  .list = "privilegeCustodyQueue", .button = "privilegeCustodySelectButton", .presses = 1,
                  .record = "d1000000-0000-4000-8000-000000000001" },
        RowList { "legalWatcher", FirmSection::legalWatcher, "intentRows", "acknowledgeButton", 1 },
        RowList { "dlp", FirmSection::approvals, "dlpList", "dlpApprove", 1 },
        RowList { .name = "legalWatcherAtTheEnd", .section = FirmSection::legalWatcher, .list = "intentRows",
                  .button = "acknowledgeButton", .presses = 1, .atEnd = true },
        RowList { .name = "enterpriseTwoRows", .section = FirmSection::enterpriseClients, .list = "provisioningRows",
                  .button = "resendInviteButton", .presses = 2, .thenNext = "scheduleSuspensionButton" },
        RowList { .name = "localCounselThroughItsSheet", .section = FirmSection::globalLegal,
                  .list = "localCounselCards", .button = "opinionButton", .presses = 1, .inSheet = submitOpinion,
                  .answerAddsToRow = true },
        // Nothing the user may press next moves under a still pointer: the rows above the pressed one stay too, and
        // a card its answer took away gives its place to the next one.
        RowList { .name = "custodyRefusedRowsAboveStay", .section = FirmSection::globalLegal,
                  .list = "privilegeCustodyQueue", .button = "privilegeCustodySelectButton", .presses = 2,
                  .record = "d1000000-0000-4000-8000-000000000003", .place = Place::listAtBottom,
                  .outcome = "分派不存在。", .window = { 1440, 900 }, .rowsAboveStay = true },
        // A row's outcome goes in the room its texts leave under its buttons.
        RowList { .name = "enterpriseRowsAboveStay", .section = FirmSection::enterpriseClients,
                  .list = "provisioningRows", .button = "resendInviteButton", .presses = 2, .rowsAboveStay = true },
        RowList { .name = "dlpRefusedThenDecided", .section = FirmSection::approvals, .list = "dlpList",
                  .button = "dlpApprove", .presses = 2, .record = "dlp-h-1001", .place = Place::rowNearTop,
                  .nextTakesItsPlace = true }),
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

