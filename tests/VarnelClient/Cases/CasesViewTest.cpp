/*
 * Drives the cases page with real mouse, key and resize events and checks what its rows, its
 * detail pane and the workspace store hold afterwards. Case JSON goes into the store first, a view
 * is opened over it, and the helpers then read the live widget tree instead of cached pointers.
 * The search text lives in the store and outlasts a page, while the pressed case belongs to the
 * page and goes with it. Layout and lazy row building run from the event loop, so events are
 * processed between an action and the checks on geometry or row counts. Two tests run the same
 * page inside a whole signed-in window.
 */
#include "Cases/CaseDetailView.h"
#include "Cases/CasesView.h"
#include "Layout/AdaptiveStack.h"
#include "Layout/LazyStack.h"
#include "Theme/StatusPill.h"
#include "Theme/ThemeWidgets.h"
#include "Theme/UnavailablePlaceholder.h"

#include "CasesTestSupport.h"
#include "VarnelClient/Behaviour/PlaceChecks.h"
#include "VarnelClient/Behaviour/TabWalk.h"
#include "support/TestSignals.h"

#include <QApplication>
#include <QKeySequence>
#include <QLineEdit>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <cstdlib>

using namespace varnel;
using namespace varnel::test;

namespace {

class CasesViewTest : public ScriptedFirm
{
protected:
    std::unique_ptr<CasesView> openView()
    {
        // The view gets raw pointers to the fixture's session and workspace. A test holds the
        // returned view in a local variable, so the view is destroyed before the fixture members
        // it points to.
        auto view = std::make_unique<CasesView>(session.get(), workspace.get(), client);
        view->resize(900, 1400);
        view->show();
        // Lets the pending show and layout events run, because rows() sorts by y and needs real
        // positions.
        QCoreApplication::processEvents();
        return view;
    }

    static std::vector<CaseListRow *> rows(const CasesView &view)
    {
        std::vector<CaseListRow *> found;
        // A row widget can exist while hidden, so visibility is tested relative to the view; this
        // works whether or not the view itself is on screen.
        for (CaseListRow *row : view.findChildren<CaseListRow *>()) {
            if (row->isVisibleTo(&view))
                found.push_back(row);
        }
        // findChildren returns rows in object tree order, which need not be the order on screen.
        // Comparing y() is sound because the rows share one parent, the list.
        std::sort(found.begin(), found.end(), [](const QWidget *a, const QWidget *b) { return a->y() < b->y(); });
        return found;
    }

    static QStringList rowIDs(const CasesView &view)
    {
        QStringList ids;
        for (const CaseListRow *row : rows(view))
            ids << QString::fromStdString(row->firmCase().id);
        return ids;
    }

    static QStringList selectedIDs(const CasesView &view)
    {
        // Returns a list, not a single id, because selection goes by identifier and two rows may
        // carry the same one.
        QStringList ids;
        for (const CaseListRow *row : rows(view)) {
            if (row->isSelected())
                ids << QString::fromStdString(row->firmCase().id);
        }
        return ids;
    }

    static std::string shownCaseID(const CasesView &view)
    {
        const CaseDetailView *detail = view.detailView();
        // A missing detail and a hidden one both give "(none)". isVisible() also needs the view
        // and its other ancestors to be shown, so call this only on an opened view.
        return detail && detail->isVisible() ? detail->firmCase().id : std::string("(none)");
    }

    static void search(CasesView &view, const QString &text)
    {
        auto *field = view.findChild<QLineEdit *>(QStringLiteral("caseSearchField"));
        // Replaces the text by key events, as typing does; setText() would not emit textEdited.
        // With an empty text only the Backspace acts, which clears the field.
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
        QCoreApplication::processEvents();
    }

    static void press(CasesView &view, int index)
    {
        // The index counts the visible rows from the top, not the store's cases: after a search, 0
        // is the first match. An index out of range makes at() throw, which fails the test.
        QTest::mouseClick(rows(view).at(static_cast<std::size_t>(index)), Qt::LeftButton);
        QCoreApplication::processEvents();
    }
};

json threeCases()
{
    // The third case leaves out both optional values, so the tests also cover a case without them.
    // "charlie" matches only that case.
    return json::array({ caseJSON("case-a", "acct-1", 3, "Alpha 合同纠纷"),
                         caseJSON("case-b", "acct-2", 1, "Bravo 劳动仲裁", "海淀仲裁委"),
                         caseJSON("case-c", std::nullopt, std::nullopt, "Charlie 股权转让") });
}

} // namespace

TEST_F(CasesViewTest, TheActiveCaseFollowsThePressedRowWhileItPassesTheFilter)
{
    ASSERT_EQ(loadCases(threeCases()), WorkspaceStore::RefreshOutcome::applied);
    auto view = openView();
    EXPECT_EQ(rowIDs(*view), (QStringList { "case-a", "case-b", "case-c" }));
    // Before any press the first filtered case is active and highlighted.
    EXPECT_EQ(selectedIDs(*view), QStringList { "case-a" });
    EXPECT_EQ(shownCaseID(*view), "case-a");

    // This one press has to last until the page is destroyed. The case shown is the pressed one if
    // it passes the filter, else the first match, else the workspace's first case: "charlie" gives
    // case-c, "zzz" gives case-a, and an empty text gives case-b again.
    press(*view, 1);
    EXPECT_EQ(view->selectedCaseID(), "case-b");
    EXPECT_EQ(selectedIDs(*view), QStringList { "case-b" });
    EXPECT_EQ(shownCaseID(*view), "case-b");

    // Typing writes the store at once; the pressed case filtered out falls back to the first match.
    search(*view, QStringLiteral("charlie"));
    // The lower-case text finds "Charlie", so matching ignores case.
    EXPECT_EQ(workspace->caseSearchText(), "charlie");
    EXPECT_EQ(rowIDs(*view), QStringList { "case-c" });
    EXPECT_EQ(shownCaseID(*view), "case-c");
    // Nothing matches: no row, but the detail shows the workspace's first case and no placeholder.
    search(*view, QStringLiteral("zzz"));
    EXPECT_TRUE(rowIDs(*view).isEmpty());
    EXPECT_EQ(shownCaseID(*view), "case-a");
    EXPECT_FALSE(view->findChild<UnavailablePlaceholder *>(QStringLiteral("noMatchingCasePlaceholder"))->isVisible());
    // Clearing the text brings the pressed case back without another press.
    search(*view, QString());
    EXPECT_EQ(shownCaseID(*view), "case-b");

    // The status picker writes the store's filter.
    auto *picker = view->findChild<SegmentedPicker *>(QStringLiteral("caseStatusPicker"));
    // The picker is one widget with several segments, so the click position decides the choice:
    // segment 1 is draft, segment 0 is all. None of the three cases is a draft, hence the empty
    // list in between.
    QTest::mouseClick(picker, Qt::LeftButton, {}, picker->segmentRect(1).center());
    EXPECT_EQ(workspace->caseStatusFilter(), CaseStatusFilter::draft);
    EXPECT_TRUE(rowIDs(*view).isEmpty());
    QTest::mouseClick(picker, Qt::LeftButton, {}, picker->segmentRect(0).center());
    EXPECT_EQ(workspace->caseStatusFilter(), CaseStatusFilter::all);

    // A refresh without the pressed case falls back silently; one that brings it back shows its new values.
    ASSERT_EQ(loadCases(json::array({ threeCases()[0], threeCases()[2] })), WorkspaceStore::RefreshOutcome::applied);
    EXPECT_EQ(shownCaseID(*view), "case-a");
    json renamed = threeCases();
    renamed[1]["name"] = "Bravo 劳动仲裁（二审）";
    ASSERT_EQ(loadCases(renamed), WorkspaceStore::RefreshOutcome::applied);
    EXPECT_EQ(shownCaseID(*view), "case-b");
    EXPECT_EQ(view->detailView()->findChild<QLabel *>(QStringLiteral("caseDetailName"))->text(), "Bravo 劳动仲裁（二审）");

    // Coming back to the section builds a new page: the press is forgotten, the search text kept.
    search(*view, QStringLiteral("a"));
    // The old page is destroyed before the new one opens, so whatever the new page knows must come
    // from the store. The search text does; the pressed case does not, and the first match is
    // active again.
    view.reset();
    auto again = openView();
    EXPECT_FALSE(again->selectedCaseID().has_value());
    EXPECT_EQ(again->findChild<QLineEdit *>(QStringLiteral("caseSearchField"))->text(), "a");
    EXPECT_EQ(shownCaseID(*again), "case-a");
}

TEST_F(CasesViewTest, TwoCasesWithOneIdentifierAreBothHighlightedAndTheFirstIsShown)
{
    ASSERT_EQ(loadCases(json::array({ caseJSON("dup", "acct-1", 1, "第一件"), caseJSON("other", "acct-1", 1, "其他"),
                                      caseJSON("dup", "acct-1", 2, "第二件") })),
              WorkspaceStore::RefreshOutcome::applied);
    auto view = openView();
    // Presses the third row, whose identifier "dup" is also that of the first. The selection holds
    // only the identifier, so both rows light up and the lookup for the detail stops at the first
    // match, "第一件".
    press(*view, 2);
    EXPECT_EQ(selectedIDs(*view), (QStringList { "dup", "dup" }));
    EXPECT_EQ(view->detailView()->firmCase().name, "第一件");
}

TEST_F(CasesViewTest, AnEmptyWorkspaceShowsThePlaceholderInsteadOfTheDetail)
{
    // Nothing is loaded, so there is no first case to fall back on. That is what sets this apart
    // from a search without matches, where the detail stays and the placeholder is hidden.
    auto view = openView();
    EXPECT_TRUE(rowIDs(*view).isEmpty());
    EXPECT_EQ(shownCaseID(*view), "(none)");
    auto *placeholder = view->findChild<UnavailablePlaceholder *>(QStringLiteral("noMatchingCasePlaceholder"));
    // findChild also returns hidden widgets, so existence and visibility are checked apart; the
    // ASSERT stops the test before a null pointer is used.
    ASSERT_TRUE(placeholder);
    EXPECT_TRUE(placeholder->isVisible());
    EXPECT_EQ(placeholder->title(), "没有匹配案件");
    EXPECT_EQ(placeholder->description(), "调整关键词或状态筛选后重试。");
    EXPECT_GE(placeholder->height(), 280);
    // The Legal IDE strip has its place but shows nothing yet.
    EXPECT_FALSE(view->findChild<QWidget *>(QStringLiteral("legalIDECapabilityStripSeat"))->isVisible());
    grabScreen(view.get(), QStringLiteral("cases-empty"));
}

TEST_F(CasesViewTest, RowsShowTheCaseAsTheWorkspaceHoldsIt)
{
    // The name mixes markup, an entity, a right-to-left override and an ampersand, each of which a
    // label could interpret. The row must show them as plain characters.
    json hostile = caseJSON("../x?y#z%", "acct-1", 1, "<b>粗体</b> &amp; \u202e反向 &名称");
    hostile["updated_at"] = "2026-12-10T09:30:00.123456+08:00 <i>下午</i>";
    hostile["next_action"] = std::string(3000, 'W');
    hostile["status"] = "archived-unknown";
    hostile["progress"] = 0;
    json done = caseJSON("case-done", "acct-1", 1, "已结案件");
    done["status"] = "completed";
    // Progress runs from 0 to 1 and the bar counts in thousandths: 0 gives the value 0, 1 gives
    // 1000.
    done["progress"] = 1;
    ASSERT_EQ(loadCases(json::array({ hostile, done })), WorkspaceStore::RefreshOutcome::applied);
    auto view = openView();
    const auto list = rows(*view);
    ASSERT_EQ(list.size(), 2u);
    const CaseListRow *row = list[0];
    EXPECT_EQ(row->toolTip(), "查看案件详情");
    EXPECT_EQ(row->findChild<QLabel *>(QStringLiteral("caseRowName"))->text(), "<b>粗体</b> &amp; \u202e反向 &名称");
    // text() returns the raw string even when the label renders it as rich text, so only the
    // format proves that the markup is not interpreted.
    EXPECT_EQ(row->findChild<QLabel *>(QStringLiteral("caseRowName"))->textFormat(), Qt::PlainText);
    // Each part sits between a first-strong isolate (U+2068) and its closing mark (U+2069), so
    // right-to-left text in one part cannot reorder the separator or the other part.
    EXPECT_EQ(row->findChild<QLabel *>(QStringLiteral("caseRowKind"))->text(), "\u2068民事诉讼\u2069 · \u2068原告\u2069");
    // The time is shown exactly as received, neither parsed nor shortened.
    EXPECT_EQ(row->findChild<QLabel *>(QStringLiteral("caseRowUpdatedAt"))->text(), "2026-12-10T09:30:00.123456+08:00 <i>下午</i>");
    // An unknown service status counts as active.
    EXPECT_EQ(row->findChild<StatusPill *>(QStringLiteral("caseRowStatus"))->text(), "审理中");
    EXPECT_EQ(row->findChild<QProgressBar *>(QStringLiteral("caseRowProgress"))->value(), 0);
    EXPECT_EQ(list[1]->findChild<StatusPill *>(QStringLiteral("caseRowStatus"))->text(), "已结案");
    EXPECT_EQ(list[1]->findChild<QProgressBar *>(QStringLiteral("caseRowProgress"))->value(), 1000);
    // A text without break opportunities never widens the page.
    EXPECT_LE(row->width(), view->width());

    // Too narrow for one metadata line: type and role above the update text.
    view->resize(360, 1400);
    QCoreApplication::processEvents();
    auto *metadata = row->findChild<AdaptiveStack *>(QStringLiteral("caseRowMetadata"));
    EXPECT_FALSE(metadata->isSideBySide());
    // Widening again proves that the stacked layout is not a one-way switch.
    view->resize(900, 1400);
    QCoreApplication::processEvents();
    EXPECT_TRUE(metadata->isSideBySide());
}

TEST_F(SignedInWindow, CasesSectionShowsTheSandboxCasesWithTheOwnersAccessButton)
{
    signIn();
    root->workspace()->setSelectedSection(FirmSection::cases);
    QCoreApplication::processEvents();
    auto *view = root->findChild<CasesView *>();
    ASSERT_TRUE(view);
    // This list is short enough for all its rows to be built at once, so widgets and cases can be
    // compared by count.
    EXPECT_EQ(view->findChildren<CaseListRow *>().size(), static_cast<qsizetype>(root->workspace()->cases().size()));
    CaseDetailView *detail = view->detailView();
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->firmCase().id, "case-2024-001");
    EXPECT_TRUE(detail->findChild<QAbstractButton *>(QStringLiteral("caseAccessButton")));
    grabScreen(root.get(), QStringLiteral("cases-page"));
    grabScreen(detail, QStringLiteral("case-detail"));

    // Another account's case: no access button at all.
    for (CaseListRow *row : view->findChildren<CaseListRow *>()) {
        if (row->firmCase().id == "case-2024-002")
            row->click();
    }
    QCoreApplication::processEvents();
    // The detail pointer was taken before the click. Choosing another case must refill the same
    // widget, not replace it.
    EXPECT_EQ(detail->firmCase().id, "case-2024-002");
    // findChild would find a hidden button too, so a null result means that the button does not
    // exist.
    EXPECT_FALSE(detail->findChild<QAbstractButton *>(QStringLiteral("caseAccessButton")));
}

TEST_F(CasesViewTest, ALongListIsBuiltAsItComesIntoViewAndUpdatedInPlace)
{
    json many = json::array();
    for (int i = 0; i < 200; ++i)
        many.push_back(caseJSON("case-" + std::to_string(i), "acct-1", 1, "案件 " + std::to_string(i)));
    ASSERT_EQ(loadCases(many), WorkspaceStore::RefreshOutcome::applied);
    auto view = openView();
    view->resize(900, 700);
    // About a screenful is built; scrolling down builds the rest as it comes into view.
    for (int pass = 0; pass < 20; ++pass)
        QCoreApplication::processEvents();
    // Counts created widgets, hidden ones included. The passes above give the list time to go on
    // building by itself; if it did, the count would pass 60 on its way to 200.
    const auto built = view->findChildren<CaseListRow *>().size();
    EXPECT_GE(built, 1);
    EXPECT_LT(built, 60);
    EXPECT_EQ(selectedIDs(*view), QStringList { "case-0" });
    auto *scroll = view->findChild<QScrollArea *>();
    // The condition also does the work: each try scrolls on and then counts, because rows are
    // built only as they come near the view.
    ASSERT_TRUE(waitUntil([&] {
        readOn(scroll);
        return view->findChildren<CaseListRow *>().size() == 200;
    }));
    QCoreApplication::processEvents();
    EXPECT_LE(blankTail(scroll), 4) << "the page ends where its content ends";

    // A changed list updates the rows it has in place.
    const CaseListRow *first = rows(*view).front();
    many[0]["name"] = "改名后的案件";
    // Dropping the last 50 leaves case-0 to case-149. The surplus widgets must be gone, not just
    // hidden, as the count of 150 includes hidden ones.
    many.erase(many.end() - 50, many.end());
    ASSERT_EQ(loadCases(many), WorkspaceStore::RefreshOutcome::applied);
    QCoreApplication::processEvents();
    EXPECT_EQ(rows(*view).front(), first);
    EXPECT_EQ(first->findChild<QLabel *>(QStringLiteral("caseRowName"))->text(), "改名后的案件");
    EXPECT_EQ(view->findChildren<CaseListRow *>().size(), 150);

    search(*view, QStringLiteral("149"));
    EXPECT_EQ(rowIDs(*view), QStringList { "case-149" });
    EXPECT_EQ(shownCaseID(*view), "case-149");
}

TEST_F(CasesViewTest, ChoosingACaseFarDownTheListBringsItsDetailIntoView)
{
    json many = json::array();
    for (int i = 0; i < 200; ++i)
        many.push_back(caseJSON("case-" + std::to_string(i), "acct-1", 1, "案件 " + std::to_string(i)));
    ASSERT_EQ(loadCases(many), WorkspaceStore::RefreshOutcome::applied);
    auto view = openView();
    view->resize(980, 680);
    // Keyboard focus is given only in an active window; without this wait focusWidget() could be
    // null below.
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get(), varnel::test::windowWaitMs));
    auto *scroll = view->findChild<QScrollArea *>();
    // Scrolled down as a user does, until row 30 is built.
    ASSERT_TRUE(waitUntil([&] {
        // Moves by half a viewport so that no stretch is skipped. The scroll bar clamps at its
        // current maximum, which grows as rows are built. More than 30 rows are needed for index
        // 30 to exist.
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->value() + scroll->viewport()->height() / 2);
        QCoreApplication::processEvents();
        return rows(*view).size() > 30;
    }));
    // Row 30 from the keyboard: Tab reaches it, Return chooses it.
    CaseListRow *row = rows(*view).at(30);
    scroll->ensureWidgetVisible(row);
    row->setFocus(Qt::TabFocusReason);
    QTest::keyClick(row, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(shownCaseID(*view), "case-30");
    // The rows near it go on building; the detail stays in view meanwhile.
    const auto *list = view->findChild<LazyStack *>(QStringLiteral("caseList"));
    // Rows still being built above the detail push it down, so its position is measured only once
    // the list has settled.
    ASSERT_TRUE(waitUntil([&] { return !list->isBuilding(); }));
    QCoreApplication::processEvents();
    const QWidget *detail = view->detailView();
    // The detail's rectangle in viewport coordinates, where a top of 0 is the viewport's upper
    // edge. With a viewport 600 high and a detail 1500 high, a top of -700 would still intersect
    // but fail the second check, since 700 is more than 600.
    const QRect shown(detail->mapTo(scroll->viewport(), QPoint(0, 0)), detail->size());
    EXPECT_TRUE(scroll->viewport()->rect().intersects(shown)) << "the detail is in the viewport";
    EXPECT_LE(std::abs(shown.top()), scroll->viewport()->height()) << "its top, not somewhere in its middle";
    // The row is out of view now: the keyboard went with the user to the case that opened, shown with its ring.
    const auto restsOnTheDetail = [&] {
        QWidget *focus = QApplication::focusWidget();
        EXPECT_TRUE(focus && view->detailView()->isAncestorOf(focus)) << tabwalk::describe(focus);
        EXPECT_EQ(restingFaults(focus), "");
    };
    restsOnTheDetail();
    grabScreen(view.get(), QStringLiteral("cases-detail-of-case-30"));

    // Space chooses too.
    scroll->ensureWidgetVisible(rows(*view).at(5));
    rows(*view).at(5)->setFocus(Qt::TabFocusReason);
    QTest::keyClick(rows(*view).at(5), Qt::Key_Space);
    QCoreApplication::processEvents();
    EXPECT_EQ(shownCaseID(*view), "case-5");
    restsOnTheDetail();
}

// The hostile firm's cases are one Tab stop, the active case's row, however many there are. Up and Down, Home and
// End, Page Up and Page Down choose another case, building the rows as they come: the keyboard stays on the chosen
// row, shown with its ring and in view, and the detail below follows it.
TEST_F(HostileWindow, TheCaseListIsOneStopWhoseRowsTheArrowsChoose)
{
    signIn();
    root->resize(980, 680);
    show(FirmSection::cases);
    auto *view = root->findChild<CasesView *>();
    ASSERT_TRUE(view);
    auto *list = view->findChild<LazyStack *>(QStringLiteral("caseList"));
    ASSERT_TRUE(list);
    ASSERT_GE(list->count(), 200);
    // Makes sure that rows are still unbuilt, so that End has to build its target before it can
    // focus it.
    ASSERT_LT(list->builtCount(), list->count());
    root->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(root.get(), varnel::test::windowWaitMs));

    // Starts the walk at the search field. With 200 or more rows, a list whose rows were separate
    // stops would give far more than one entry.
    view->findChild<QLineEdit *>(QStringLiteral("caseSearchField"))->setFocus(Qt::TabFocusReason);
    const std::vector<TabStop> stops = walkTabs(root.get(), 150);
    std::vector<QWidget *> inList;
    for (const TabStop &stop : stops)
        if (stop.widget && list->isAncestorOf(stop.widget))
            inList.push_back(stop.widget);
    ASSERT_EQ(inList.size(), 1u) << "of " << stops.size() << " stops in the window";
    EXPECT_EQ(inList.front(), list->itemAt(0)) << "before any choice, the first case is active";

    inList.front()->setFocus(Qt::TabFocusReason);
    const int last = list->count() - 1;
    // Each press starts where the one before left the keyboard, so the order matters. With 200
    // rows: Down goes from 0 to 1, End to 199, Down stays at 199, Up gives 198, Home 0, and Up
    // stays at 0. The ends hold and do not wrap round. How far a page goes depends on the layout,
    // so -1 asks only for a move of more than one row.
    const struct
    {
        Qt::Key key;
        int row; // where the keyboard is afterwards, that case active; -1: further on than the next row
    } presses[] = {
        { Qt::Key_Down, 1 }, { Qt::Key_PageDown, -1 }, { Qt::Key_End, last }, { Qt::Key_Down, last },
        { Qt::Key_Up, last - 1 }, { Qt::Key_PageUp, -1 }, { Qt::Key_Home, 0 }, { Qt::Key_Up, 0 },
    };
    int at = 0;
    for (const auto &press : presses) {
        SCOPED_TRACE(QKeySequence(press.key).toString().toStdString());
        // The focus widget is read anew for each press, because the previous key moved the focus
        // to another row.
        QTest::keyClick(QApplication::focusWidget(), press.key);
        QCoreApplication::processEvents();
        auto *row = qobject_cast<CaseListRow *>(QApplication::focusWidget());
        ASSERT_TRUE(row && row->parentWidget() == list) << tabwalk::describe(QApplication::focusWidget());
        // The position among the built rows serves as the row number; after End it must equal
        // count - 1, so by then the whole list is built.
        const auto found = std::find(list->builtItems().begin(), list->builtItems().end(), row);
        const int now = int(found - list->builtItems().begin());
        if (press.row >= 0)
            EXPECT_EQ(now, press.row);
        else
            EXPECT_GT(std::abs(now - at), 1) << "a page, not a row";
        EXPECT_TRUE(row->isSelected());
        EXPECT_EQ(view->detailView()->firmCase().id, row->firmCase().id);
        const QWidget *ring = row->findChild<QWidget *>(QStringLiteral("focusRing"), Qt::FindDirectChildrenOnly);
        EXPECT_TRUE(ring && ring->isVisible());
        // Scrolling may finish later than the key press, so this waits where the other checks look
        // at once.
        EXPECT_TRUE(waitUntil([&] { return tabwalk::inView(row); }));
        at = now;
        if (press.key == Qt::Key_End)
            grabScreen(root.get(), QStringLiteral("cases-hostile-last-case-from-the-keyboard"));
    }
}
