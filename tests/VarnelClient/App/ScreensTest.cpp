/*
 * Builds the dashboard, sidebar, account settings and operations pages and checks what they show
 * and how they answer keys, hover, resizing and replaced records. Session state comes either from
 * a real session store over a stub sign-in service or from the shared signed-in window fixture.
 * Parts are looked up by object name, so renaming one in a view changes what these tests find.
 * Where geometry or painting matters, a test shows the view and lets pending events or animations
 * finish before it measures. The motion tests share a fixture that drives animations by hand and
 * resets the process-wide reduce-motion setting afterwards.
 */
#include "App/AccountSettingsView.h"
#include "App/DashboardView.h"
#include "App/FirmSidebarView.h"
#include "Operations/OperationsView.h"
#include "Session/AccountSignIn.h"
#include "Session/SessionStore.h"
#include "Theme/MacCard.h"
#include "Theme/StatusPill.h"
#include "Theme/SymbolIcon.h"
#include "Theme/SymbolTile.h"
#include "Theme/ThemeWidgets.h"
#include "Theme/UnavailablePlaceholder.h"
#include "Workspace/WorkspaceStore.h"

#include "AppTestSupport.h"
#include "support/Motion.h"
#include "VarnelClient/Behaviour/RowKeyboard.h"
#include "VarnelClient/Behaviour/TabWalk.h"
#include "support/TestSignals.h"

#include <QAccessible>
#include <QApplication>
#include <QKeySequence>
#include <QLabel>
#include <QPixmapCache>
#include <QProgressBar>
#include <QTest>
#include <QVariantAnimation>

#include <algorithm>
#include <functional>

using namespace varnel;
using namespace varnel::test;

namespace {

// The search covers descendants at every depth and ignores visibility, so a match in this list
// proves that the text exists, not that the user can see it.
QStringList labelTexts(const QWidget *widget)
{
    QStringList texts;
    for (const QLabel *label : widget->findChildren<QLabel *>())
        texts << label->text();
    return texts;
}

// A named part that is there and not hidden inside `within`.
bool shows(const QWidget *within, const char *name)
{
    // A part that does not exist reads as not shown, the same as a hidden one. isVisibleTo
    // disregards whether `within` itself is on screen, which lets tests ask about views they never
    // called show() on.
    const auto *part = within->findChild<QWidget *>(QString::fromLatin1(name));
    return part && part->isVisibleTo(within);
}

// A session store that is signed in without a service: the account comes from a one-step sign-in.
class SignedInStore : public FirmAuthServicing
{
public:
    explicit SignedInStore(FirmAccount account) : m_account(std::move(account)) { }
    AuthenticatedFirmSession signIn(const std::string &, const std::string &, const std::optional<std::string> &,
                                    std::stop_token) override
    {
        // The account is copied out rather than moved, so the service would give the same answer
        // to a second sign-in.
        return { { "token-for-screens", "bearer" }, m_account };
    }

private:
    FirmAccount m_account;
};

// With no account the store stays signed out: the service is still built, around a default
// account, but signIn is not called. With one, the store is handed back only after the wait for
// authentication has ended.
std::unique_ptr<SessionStore> storeWith(const std::optional<FirmAccount> &account)
{
    auto store = std::make_unique<SessionStore>(
        std::make_shared<SignedInStore>(account.value_or(FirmAccount {})), nullptr, nullptr);
    if (account) {
        store->signIn("u", "p", std::nullopt);
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and this
        // function has to return the store.
        EXPECT_TRUE(waitUntil([&] { return store->isAuthenticated(); }));
    }
    return store;
}

// Sets just some of the fields so the page has to fall back for the rest. The short name is
// deliberately present but empty, which the settings test tells apart from a field that was never
// set.
FirmAccount sparseAccount()
{
    FirmAccount account;
    account.id = "acct";
    account.username = "zhang.san";
    account.accountType = "lawyer";
    account.lawFirmID = "firm";
    account.memberRole = "partner";
    account.firmName = "北辰律师事务所";
    account.firmShortName = "";
    account.verified = false;
    return account;
}

// Gives a record whose date and detail may be empty and whose amount may be absent, the three
// things the card tests vary. Status, category and owner are fixed.
FirmRecord record(std::string title, std::string detail, std::string date, std::optional<double> amount)
{
    FirmRecord r;
    // Has to come before the title is moved from. The id follows from the title, "r-甲" for "甲", so
    // two records with the same title also share an id.
    r.id = "r-" + title;
    r.title = std::move(title);
    r.status = "待复核";
    r.category = "general";
    r.owner = "系统";
    r.date = std::move(date);
    r.amount = amount;
    r.detail = std::move(detail);
    return r;
}

} // namespace

TEST(DashboardView, EmptyWorkspaceShowsZerosAndNoRows)
{
    auto session = storeWith(std::nullopt);
    WorkspaceStore workspace(FirmWorkspaceSnapshot::empty());
    DashboardView view(session.get(), &workspace);
    view.resize(1000, 800);
    view.show();
    QCoreApplication::processEvents();

    QStringList values;
    for (const QLabel *value : view.findChildren<QLabel *>(QStringLiteral("metricValue")))
        values << value->text();
    // Compares the whole list, so this pins the number of metrics at six as well as each value at
    // "0".
    EXPECT_EQ(values, QStringList(6, QStringLiteral("0")));
    EXPECT_EQ(view.findChild<QLabel *>(QStringLiteral("dashboardTitle"))->text(), "律所工作区");
    // findChild gives null when nothing matches, so this asserts that the pill was never created,
    // which is stricter than its being hidden.
    EXPECT_FALSE(view.findChild<StatusPill *>(QStringLiteral("syncNotePill")));
    EXPECT_TRUE(view.findChildren<RecordInlineRow *>().isEmpty());
    EXPECT_TRUE(view.findChildren<QWidget *>(QStringLiteral("panelDivider")).isEmpty());
    grabScreen(&view, QStringLiteral("dashboard-empty"));
}

TEST_F(SignedInWindow, DashboardShowsTheFirstRowsOfEachList)
{
    signIn();
    auto *view = root->findChild<DashboardView *>();
    ASSERT_TRUE(view);
    const auto &workspace = *root->workspace();
    const auto *focus = view->findChild<QWidget *>(QStringLiteral("focusPanel"));
    ASSERT_TRUE(focus);
    // The dashboard caps the list at four. Six tasks would give 4 rows and 3 dividers, one task 1
    // row and no divider; with none, max(0, -1) keeps the expected divider count at 0.
    const int tasks = std::min<int>(4, static_cast<int>(workspace.tasks().size()));
    EXPECT_EQ(focus->findChildren<RecordInlineRow *>().size(), tasks);
    EXPECT_EQ(focus->findChildren<QWidget *>(QStringLiteral("panelDivider")).size(), std::max(0, tasks - 1));
    // Each case row is counted by its one progress bar, under the same cap of four.
    EXPECT_EQ(view->findChild<QWidget *>(QStringLiteral("caseActivityPanel"))->findChildren<QProgressBar *>().size(),
              std::min<int>(4, static_cast<int>(workspace.cases().size())));
    EXPECT_EQ(view->findChild<QLabel *>(QStringLiteral("dashboardTitle"))->text(), "北辰律师事务所");
    EXPECT_EQ(view->findChild<StatusPill *>(QStringLiteral("syncNotePill"))->text(), "已同步");
}

// To the keyboard the sidebar is one list: its one stop is the selected row, and the arrows move to another row and
// choose it, passing over the group headings, to the list's ends and no further. The row with focus shows it, and
// Return and Space choose it as a press does. Assistive technology reads the rows as buttons of a list.
TEST(FirmSidebarView, SectionsAreChosenWithTheArrows)
{
    QWidget window;
    window.resize(240, 680);
    auto *sidebar = new FirmSidebarView(FirmSection::dashboard, &window);
    sidebar->resize(window.size());
    std::vector<FirmSection> chosen;
    // Records every choice and hands it back through setSelection, so the checks below can count
    // the choices and also expect the chosen row to be the selected one.
    QObject::connect(sidebar, &FirmSidebarView::sectionChosen, sidebar, [&](FirmSection section) {
        chosen.push_back(section);
        sidebar->setSelection(section);
    });
    window.show();
    QApplication::setActiveWindow(&window);
    // Qt reports a focus widget only while one of the application's windows is active, so the key
    // presses below mean nothing before this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, varnel::test::windowWaitMs));

    // findChildren follows the object tree, not the screen. Sorting by the y position within the
    // sidebar makes an index mean a place in the list, even where rows have different parents.
    QList<SidebarSectionButton *> rows = sidebar->findChildren<SidebarSectionButton *>();
    std::sort(rows.begin(), rows.end(), [sidebar](const QWidget *a, const QWidget *b) {
        return a->mapTo(sidebar, QPoint()).y() < b->mapTo(sidebar, QPoint()).y();
    });
    // The key table below names the last row as 27, so this count and that table have to change
    // together.
    ASSERT_EQ(rows.size(), 28);
    // The first row of the third group, under its heading.
    const auto third = std::find_if(rows.begin(), rows.end(), [](const SidebarSectionButton *row) {
        return group(row->section()) == allFirmSectionGroups[2];
    });
    // Stops here if no row belongs to the third group, before the index made from this iterator is
    // used.
    ASSERT_NE(third, rows.end());
    const int firstOfThird = int(third - rows.begin());
    rows[firstOfThird]->click();
    ASSERT_EQ(chosen.size(), 1u);

    // Tab into the window lands on the selected row, and it is the window's only stop.
    for (int press = 0; press < 2; ++press) {
        // The first press may find nothing focused and then goes to the window. The second starts
        // on the selected row and has to come back to it, which shows there is no other stop to
        // move to.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &window, Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), rows[firstOfThird]) << "press " << press + 1;
    }

    // The presses form one walk, each starting where the one before ended, so their order matters.
    // Up from the third group's first row crosses its heading into the second group. Down at 27
    // and Up at 0 stay put, as do Left and Right. The walk ends on row 1, which the checks after
    // the loop rely on.
    const struct
    {
        Qt::Key key;
        int row; // where the keyboard is afterwards, that row chosen
    } presses[] = {
        { Qt::Key_Up, firstOfThird - 1 }, { Qt::Key_Down, firstOfThird }, { Qt::Key_End, 27 },
        { Qt::Key_Down, 27 },             { Qt::Key_Home, 0 },            { Qt::Key_Up, 0 },
        { Qt::Key_Left, 0 },              { Qt::Key_Right, 0 },           { Qt::Key_Down, 1 },
    };
    for (const auto &press : presses) {
        SCOPED_TRACE(QKeySequence(press.key).toString().toStdString() + " to row " + std::to_string(press.row));
        const std::size_t before = chosen.size();
        // Has to be read before the key is sent, while focus is still where the last press left
        // it. Up on row 0 expects row 0, so `moves` is false and no further choice may be
        // recorded.
        const bool moves = QApplication::focusWidget() != rows[press.row];
        QTest::keyClick(QApplication::focusWidget(), press.key);
        SidebarSectionButton *row = rows[press.row];
        EXPECT_EQ(QApplication::focusWidget(), row);
        EXPECT_TRUE(row->isSelected());
        EXPECT_EQ(chosen.back(), row->section());
        EXPECT_EQ(chosen.size(), before + (moves ? 1 : 0)) << "a press that moves chooses once; one that stays, never";
        EXPECT_TRUE(rowkeyboard::focusShown(row)) << "the row with focus shows it";
        // The ring is a descendant of the row and its geometry is compared in the row's own
        // coordinates, so equality means it covers the row exactly.
        EXPECT_EQ(row->findChild<QWidget *>(QStringLiteral("focusRing"))->geometry(), row->rect()) << "all round it";
        EXPECT_TRUE(tabwalk::inView(row));
    }
    // Row 1 is already selected when the walk ends. Return and Space still each report a choice,
    // hence two more, unlike an arrow key that cannot move.
    const std::size_t choices = chosen.size();
    QTest::keyClick(rows[1], Qt::Key_Return);
    QTest::keyClick(rows[1], Qt::Key_Space);
    EXPECT_EQ(chosen.size(), choices + 2);
    EXPECT_EQ(chosen.back(), rows[1]->section());

    QAccessibleInterface *row = QAccessible::queryAccessibleInterface(rows[1]);
    // Both the row's interface and its parent are dereferenced below, so a missing one ends the
    // test here instead of crashing it.
    ASSERT_TRUE(row && row->parent());
    EXPECT_EQ(row->role(), QAccessible::Button);
    EXPECT_EQ(row->text(QAccessible::Name), QString::fromUtf8(title(rows[1]->section()).data()));
    EXPECT_EQ(row->parent()->role(), QAccessible::List);
    grabScreen(&window, QStringLiteral("sidebar-row-keyboard-focus"));
}

TEST(AccountSettingsView, Fallbacks)
{
    auto signedOut = storeWith(std::nullopt);
    // Signed out, the page is the placeholder alone: the profile card is not merely hidden but
    // absent from the object tree.
    AccountSettingsView empty(signedOut.get());
    auto *placeholder = empty.findChild<UnavailablePlaceholder *>(QStringLiteral("settingsPlaceholder"));
    ASSERT_TRUE(placeholder);
    EXPECT_EQ(placeholder->description(), "登录后查看律所资料和账号安全。");
    EXPECT_FALSE(empty.findChild<QWidget *>(QStringLiteral("firmProfileCard")));

    auto session = storeWith(sparseAccount());
    AccountSettingsView view(session.get());
    view.resize(900, 900);
    view.show();
    QCoreApplication::processEvents();
    // The values are gathered in the order the object tree gives them, and the checks below go by
    // position. Adding or moving a line on the page shifts those positions.
    QStringList values;
    for (const QLabel *value : view.findChildren<QLabel *>(QStringLiteral("infoValue")))
        values << value->text();
    // Name, short name (present but empty), licence (absent), then the account lines.
    EXPECT_EQ(values.mid(0, 3), (QStringList { "北辰律师事务所", "", "未设置" }));
    // Five account lines starting at index 3. The two reading "未设置" are fields that sparseAccount
    // leaves unset.
    EXPECT_EQ(values.mid(3, 5), (QStringList { "zhang.san", "未设置", "未设置", "lawyer", "partner" }));
    EXPECT_EQ(values.last(), "通过工具栏检查更新");
    EXPECT_EQ(view.findChild<StatusPill *>(QStringLiteral("verificationPill"))->text(), "待认证");
    grabScreen(&view, QStringLiteral("account-settings"));
}

TEST(OperationsView, EmptyListShowsTheEmptyStateOnly)
{
    OperationsView view(FirmSection::archive, {}, FirmAPIClient(APIConfiguration { "http://127.0.0.1:9/api/v1" }));
    // The view has not been shown yet at this point; the check works because it asks for
    // visibility relative to the view.
    EXPECT_TRUE(shows(&view, "moduleEmptyState"));
    EXPECT_FALSE(shows(&view, "moduleInspector"));
    EXPECT_TRUE(view.findChildren<RecordCard *>().isEmpty());
    EXPECT_TRUE(labelTexts(&view).contains("当前账号暂无该模块记录。连接线上后端成功后，真实业务数据会在这里展示。"));
    view.resize(900, 700);
    grabScreen(&view, QStringLiteral("operations-empty"));
}

TEST(OperationsView, CardsAndInspector)
{
    // The first record leaves out every optional part and carries markup and an entity in its
    // title. The second fills them all in, with an amount of exactly 0, to separate "no amount"
    // from "an amount of zero".
    std::vector<FirmRecord> records = {
        record("<b>付款</b> &amp; 审批", "", "", std::nullopt),
        record("第二条", "第一行\n第二行\n第三行", "2026-12-01", 0.0),
    };
    OperationsView view(FirmSection::approvals, records, FirmAPIClient(APIConfiguration { "http://127.0.0.1:9/api/v1" }));
    const auto cards = view.findChildren<RecordCard *>();
    ASSERT_EQ(cards.size(), 2);
    EXPECT_FALSE(shows(cards[0], "recordDate"));
    EXPECT_FALSE(shows(cards[0], "recordAmount"));
    EXPECT_FALSE(shows(cards[0], "recordDetail"));
    EXPECT_TRUE(shows(cards[1], "recordDate"));
    EXPECT_TRUE(shows(cards[1], "recordAmount")) << "an amount of 0 is shown";
    // The expected text is made by the same formatter with the system locale, so the check does
    // not depend on the regional settings of the machine.
    EXPECT_EQ(cards[1]->findChild<SymbolLabel *>(QStringLiteral("recordAmount"))->text(),
              formatCNY(0.0, QLocale::system()));

    // Service text is data: shown literally, never as markup.
    auto *title = cards[0]->findChild<QLabel *>(QStringLiteral("recordTitle"));
    // The tags and the entity have to survive unchanged. Checking the format too matters because
    // text() returns the raw string even when the label would draw it as rich text.
    EXPECT_EQ(title->text(), "<b>付款</b> &amp; 审批");
    EXPECT_EQ(title->textFormat(), Qt::PlainText);

    auto *inspector = view.findChild<ModuleInspector *>();
    ASSERT_TRUE(inspector);
    // This fallback belongs to a record with an empty detail, so it also shows that the inspector
    // opens on the first record and not the second.
    EXPECT_EQ(inspector->findChild<QLabel *>(QStringLiteral("inspectorDetail"))->text(), "暂无详细说明。");
    EXPECT_TRUE(labelTexts(inspector).contains("未设置"));
    EXPECT_FALSE(shows(inspector, "inspectorAmount"));
    EXPECT_EQ(primaryAction(FirmSection::reports), (std::pair { QStringLiteral("导出"), QStringLiteral("square.and.arrow.down") }));
    EXPECT_EQ(moduleSubtitle(FirmSection::approvals), "处理用印、归档、付款和重大事项审批。");
    view.resize(1000, 900);
    grabScreen(&view, QStringLiteral("operations-approvals"));
}

TEST(OperationsView, NewRecordsReplaceTheShownOnesInTheSameWidgets)
{
    OperationsView view(FirmSection::approvals, { record("甲", "", "", std::nullopt), record("乙", "", "", std::nullopt) },
                        FirmAPIClient(APIConfiguration { "http://127.0.0.1:9/api/v1" }));
    // These pointers are kept to be compared after the update: the same address means the widget
    // was reused, not rebuilt.
    const auto before = view.findChildren<RecordCard *>();
    ASSERT_EQ(before.size(), 2);
    auto *inspector = view.findChild<ModuleInspector *>();

    // Covers three changes at once: the first place gets a different record, the second keeps its
    // own, and the third has no card yet and needs a new one.
    view.setRecords({ record("丙", "新说明", "2026-12-02", 5.0), record("乙", "", "", std::nullopt),
                      record("丁", "", "", std::nullopt) });
    const auto after = view.findChildren<RecordCard *>();
    ASSERT_EQ(after.size(), 3);
    EXPECT_EQ(after[0], before[0]) << "a card is reused for the record in its place";
    EXPECT_EQ(after[0]->findChild<QLabel *>(QStringLiteral("recordTitle"))->text(), "丙");
    EXPECT_TRUE(shows(after[0], "recordDate")) << "parts hidden for the old record show for the new one";
    EXPECT_TRUE(shows(after[0], "recordDetail"));
    EXPECT_EQ(view.findChild<ModuleInspector *>(), inspector);
    EXPECT_EQ(inspector->findChild<QLabel *>(QStringLiteral("inspectorTitle"))->text(), "丙");
    EXPECT_TRUE(shows(inspector, "inspectorAmount"));

    // No events are processed before the checks, so the cards have to leave the object tree within
    // setRecords itself; cards waiting on deleteLater would still be found.
    view.setRecords({});
    EXPECT_TRUE(view.findChildren<RecordCard *>().isEmpty());
    EXPECT_TRUE(shows(&view, "moduleEmptyState"));
    EXPECT_FALSE(shows(&view, "moduleInspector"));
    // Goes from empty back to filled, so the empty state and the inspector have to swap in both
    // directions on the same view.
    view.setRecords({ record("戊", "", "", std::nullopt) });
    EXPECT_FALSE(shows(&view, "moduleEmptyState"));
    EXPECT_TRUE(shows(&view, "moduleInspector"));
    EXPECT_EQ(view.records().front().title, "戊");
}

namespace {

// A record as the service sends it for one list, with a long owner that sends the metadata into a column.
FirmRecord tagged(std::string category, std::string owner)
{
    // The title takes in the category before the next line moves it away: "task" gives the title
    // "记录 task". Records tagged with the same category therefore share both title and id.
    FirmRecord r = record("记录 " + category, "", "2026-12-10", std::nullopt);
    r.category = std::move(category);
    r.owner = std::move(owner);
    return r;
}

// `firstCategory` is what the cards show at first; `category` and `owner` come with the second
// list and are what the checks look at. `name` also ends up in the test's name and its screenshot.
struct TagCase
{
    const char *name;
    int width;
    std::string firstCategory;
    std::string category;
    std::string owner;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TagCase. Failures then print the case's name.
void PrintTo(const TagCase &tag, std::ostream *out)
{
    *out << tag.name;
}

class RecordTags : public ::testing::TestWithParam<TagCase>
{
};

// A card laid out for a short tag must not keep that width when a longer one arrives. In the
// "long-owner-980" case the category goes from "t" to "task" and the first owner becomes 300
// characters long.
TEST_P(RecordTags, TakeTheWidthTheyNeedWhileThereIsRoom)
{
    const TagCase &tag = GetParam();
    OperationsView view(FirmSection::contacts, { tagged(tag.firstCategory, "王助理"), tagged(tag.firstCategory, "张律师") },
                        FirmAPIClient(APIConfiguration { "http://127.0.0.1:9/api/v1" }));
    view.resize(tag.width, 680);
    view.show();
    QCoreApplication::processEvents();
    // Hiding first makes the new records arrive while the reused cards are off screen, so their
    // widths have to be worked out again when the page returns.
    view.hide();
    QCoreApplication::processEvents();
    // The list arrives again with other tags, into the same cards, while the page is not shown.
    view.setRecords({ tagged(tag.category, tag.owner), tagged(tag.category, "张律师"), tagged(tag.category, "张律师") });
    QCoreApplication::processEvents();
    view.show();
    // Two cards exist already and the third is new, so the count is polled rather than read once
    // after show().
    ASSERT_TRUE(waitUntil([&] { return view.findChildren<RecordCard *>().size() == 3; }));
    QCoreApplication::processEvents();
    grabScreen(&view, QStringLiteral("record-tags-") + QString::fromLatin1(tag.name));
    for (const SymbolLabel *label : view.findChildren<SymbolLabel *>(QStringLiteral("recordCategory"))) {
        // The symbol label wraps its text in an inner label, and that inner one knows whether the
        // text was cut short.
        const auto *text = label->findChild<NaturalWidthLabel *>();
        EXPECT_EQ(text->text(), QString::fromStdString(tag.category));
        EXPECT_FALSE(text->isElided()) << text->width() << " of " << label->parentWidget()->width();
    }
}

// A card's metadata is one row while it fits; narrower, category and owner share a row and date and amount the one
// below; however long the texts, each label stays inside the card, wrapping within its share of the row.
TEST(OperationsView, NarrowCardMetadataFallsIntoTwoRowsOfTwo)
{
    // `oneRow` is the layout expected at that width with those texts. A wide page alone does not
    // earn it: at 980 pixels with long texts two rows are still expected.
    struct Case
    {
        const char *name;
        int width;
        std::string category;
        std::string owner;
        bool oneRow;
    };
    // Runs of a single letter offer no space to break at, and the narrow hostile owner also
    // carries bidirectional control characters. The empty category next to 4000 characters tests
    // that the short side keeps a visible label.
    const Case cases[] = {
        { "wide", 1100, "contract", "张律师", true },
        { "narrow", 380, "contract", "张律师", false },
        { "narrow-hostile", 380, std::string(300, 'x'), "\u202e王律师\u2067助理\u2069 " + std::string(200, 'y'), false },
        { "wide-hostile", 980, "分类 " + std::string(600, 'x'), std::string(400, 'y'), false },
        { "empty-category", 980, "", std::string(4000, 'y'), false },
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        FirmRecord shown = tagged(test.category, test.owner);
        // `tagged` leaves the amount unset, which would hide the amount label, and the checks
        // below need all four parts visible.
        shown.amount = 12800.5;
        OperationsView view(FirmSection::contracts, { shown },
                            FirmAPIClient(APIConfiguration { "http://127.0.0.1:9/api/v1" }));
        view.resize(test.width, 680);
        view.show();
        ASSERT_TRUE(waitUntil([&] { return view.findChildren<RecordCard *>().size() == 1; }));
        QCoreApplication::processEvents();
        grabScreen(&view, QStringLiteral("record-metadata-") + QString::fromLatin1(test.name));
        auto *card = view.findChildren<RecordCard *>().front();
        auto *metadata = card->findChild<QWidget *>(QStringLiteral("recordMetadata"));
        ASSERT_TRUE(metadata);
        const auto part = [&](const char *name) { return card->findChild<SymbolLabel *>(QString::fromLatin1(name)); };
        SymbolLabel *category = part("recordCategory");
        SymbolLabel *owner = part("recordOwner");
        SymbolLabel *date = part("recordDate");
        SymbolLabel *amount = part("recordAmount");
        ASSERT_TRUE(category && owner && date && amount);
        // The labels may sit in different containers inside the metadata, so their positions are
        // mapped to that one widget before they are compared.
        const auto centre = [&](QWidget *label) { return label->mapTo(metadata, label->rect().center()).y(); };
        const auto top = [&](QWidget *label) { return label->mapTo(metadata, QPoint()).y(); };
        // Centred on one row: a pixel apart at most, where their heights differ by an odd number.
        EXPECT_NEAR(centre(category), centre(owner), 1) << "category and owner share a row";
        EXPECT_NEAR(centre(date), centre(amount), 1) << "date and amount share a row";
        if (test.oneRow) {
            EXPECT_NEAR(centre(category), centre(date), 1) << "all four in one row";
        } else {
            // The second row begins no higher than the lowest bottom edge of the first. If the
            // category spans 0 to 40 and the owner 10 to 30, date and amount may start at 40 or
            // below, not at 30.
            EXPECT_GE(std::min(top(date), top(amount)),
                      std::max(top(category) + category->height(), top(owner) + owner->height()))
                << "date and amount below category and owner";
        }
        // Applies only where both texts are long, so not to the empty category. In metadata 600
        // pixels wide, each of the two then has to get at least 200, so that neither squeezes the
        // other out.
        if (test.category.size() > 100 && test.owner.size() > 100) {
            EXPECT_GE(owner->width(), metadata->width() / 3) << "two long texts share the row";
            EXPECT_GE(category->width(), metadata->width() / 3) << "two long texts share the row";
        }
        for (SymbolLabel *label : { category, owner, date, amount }) {
            SCOPED_TRACE(label->objectName().toStdString());
            EXPECT_TRUE(label->isVisibleTo(card));
            // The mapped x is one past the label's last pixel, so a label flush with the edge
            // passes: starting at 200 and 100 wide, it gives 300 in metadata 300 wide.
            EXPECT_LE(label->mapTo(metadata, QPoint(label->width(), 0)).x(), metadata->width()) << "inside the card";
            const auto *text = label->findChild<NaturalWidthLabel *>();
            EXPECT_FALSE(text->isElided());
            // Asks how tall the text is at the width it really got. A label shorter than that
            // would cut off its last lines without counting as elided.
            EXPECT_GE(text->height(), text->heightForWidth(text->width())) << "every line shown";
        }
    }
}

// Each width is 220 less than the number in the case's name. googletest accepts only letters,
// digits and underscores in names, so "short-980" is registered as "short_980", while the
// screenshot keeps the hyphen.
INSTANTIATE_TEST_SUITE_P(
    OperationsView, RecordTags,
    ::testing::Values(TagCase { "short-980", 760, "a", "contact", "张律师" },
                      TagCase { "short-1440", 1220, "", "conflict", "张律师" },
                      TagCase { "long-owner-980", 760, "t", "task", std::string(300, 'x') },
                      TagCase { "long-owner-1440", 1220, "t", "contract", std::string(600, 'x') }),
    [](const auto &test) { std::string name = test.param.name; std::replace(name.begin(), name.end(), '-', '_'); return name; });

} // namespace

namespace {

// Sends the events straight to the widget, so the result does not depend on where the real pointer
// is or on the window being under it.
void sendHover(QWidget *widget, bool inside)
{
    if (inside) {
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(widget, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(widget, &leave);
    }
}

// Covers animations owned anywhere below `widget`. A paused one is not Running and is left out, so
// callers that pause have to keep the list they got first.
QList<QVariantAnimation *> runningMotion(const QWidget *widget)
{
    QList<QVariantAnimation *> running;
    for (QVariantAnimation *animation : widget->findChildren<QVariantAnimation *>())
        if (animation->state() == QAbstractAnimation::Running)
            running << animation;
    return running;
}

// `from` and `durationMs` matter only to expectEased; expectImmediate uses just the name and `to`.
struct MotionCase
{
    const char *name;
    int durationMs;
    qreal from;
    qreal to;
};

class HoverAndSelectionMotion : public ::testing::Test
{
protected:
    // The setting is shared by the whole process. Resetting it here also covers a test that ended
    // early on a fatal assertion, so later tests do not inherit it.
    void TearDown() override { MacTheme::setReduceMotion(false); }

    // Makes the change on `widget` and checks it eases from `from` to `to` over its duration: held halfway, however
    // slow the machine, the value is between the two; at the end it is `to`.
    void expectEased(const MotionCase &test, QWidget *widget, const std::function<void()> &change,
                     const std::function<qreal()> &value)
    {
        SCOPED_TRACE(test.name);
        // The starting value has to be exact, so calls on the same widget form a chain: "row
        // leaves" begins at the 1 that "row hover" ended on.
        ASSERT_DOUBLE_EQ(value(), test.from);
        change();
        const QList<QVariantAnimation *> running = runningMotion(widget);
        ASSERT_FALSE(running.isEmpty()) << "the change moves";
        bool ownDuration = false;
        for (QVariantAnimation *animation : running) {
            // One animation of the expected length is enough; others started by the same change
            // may last longer or shorter.
            ownDuration = ownDuration || animation->duration() == test.durationMs;
            // Pausing comes before the jump so the clock cannot carry the value on. A 140 ms
            // animation is then held at 70 ms while the value is read.
            animation->pause();
            animation->setCurrentTime(animation->duration() / 2);
        }
        EXPECT_TRUE(ownDuration) << "over " << test.durationMs << " ms";
        // The 0.01 margin keeps rounding from counting as movement. For the chevron, going from
        // 0.32 to 0.84, a value still at 0.32 or already at 0.84 fails.
        EXPECT_GT(std::abs(value() - test.from), 0.01) << "part way";
        EXPECT_GT(std::abs(test.to - value()), 0.01) << "part way";
        for (QVariantAnimation *animation : running)
            animation->resume();
        ASSERT_TRUE(waitForAnimations());
        EXPECT_DOUBLE_EQ(value(), test.to);
    }

    // With reduce motion on the same change is there at once, nothing left running.
    void expectImmediate(const MotionCase &test, QWidget *widget, const std::function<void()> &change,
                         const std::function<qreal()> &value)
    {
        SCOPED_TRACE(std::string(test.name) + " with reduce motion");
        // The caller has to turn reduce motion on first. A fatal assertion here leaves only this
        // helper, not the test that called it.
        ASSERT_TRUE(MacTheme::reduceMotion());
        change();
        // Read straight after the change with no events processed, so the final value has to be
        // set synchronously.
        EXPECT_DOUBLE_EQ(value(), test.to);
        EXPECT_TRUE(runningMotion(widget).isEmpty());
    }
};

} // namespace

// A sidebar row's hover and selection and a record card's chevron ease out when they change, unless the user
// asked for less motion.
TEST_F(HoverAndSelectionMotion, SidebarRowsAndRecordCardsEaseUnlessMotionIsReduced)
{
    // Declared before the window so that it is destroyed after it and stays in force for the life
    // of the widgets.
    RealMotion motion;
    QWidget window;
    window.resize(900, 680);
    auto *sidebar = new FirmSidebarView(FirmSection::dashboard, &window);
    sidebar->setGeometry(0, 0, 240, 680);
    auto *page = new OperationsView(FirmSection::clients, { record("委托人甲", "", "", std::nullopt), record("委托人乙", "", "", std::nullopt) },
                                    FirmAPIClient(APIConfiguration { "http://127.0.0.1:9/api/v1" }), nullptr, nullptr,
                                    nullptr, &window);
    page->setGeometry(240, 0, 660, 680);
    window.show();
    ASSERT_TRUE(waitUntil([&] { return page->findChildren<RecordCard *>().size() == 2; }));
    // Lets any animation started by showing the window finish, so that it is not taken for one
    // caused by the changes below.
    ASSERT_TRUE(waitForAnimations());
    EXPECT_DOUBLE_EQ(sidebar->button(FirmSection::dashboard)->selectionProgress(), 1) << "the first selection stands";

    SidebarSectionButton *clients = sidebar->button(FirmSection::clients);
    SidebarSectionButton *contacts = sidebar->button(FirmSection::contacts);
    const auto cards = page->findChildren<RecordCard *>();
    // Hover is sent to the surface inside the card, while the chevron's opacity is read from the
    // card itself, so the check covers the link between the two.
    const auto cardSurface = [](RecordCard *card) { return card->findChild<MacCard *>(); };
    ASSERT_TRUE(cardSurface(cards[0]) && cardSurface(cards[1]));

    const MotionCase hoverIn { "row hover", 140, 0, 1 };
    expectEased(hoverIn, clients, [&] { sendHover(clients, true); }, [&] { return clients->hoverProgress(); });
    EXPECT_DOUBLE_EQ(clients->scale(), 1.01);
    const MotionCase hoverOut { "row leaves", 140, 1, 0 };
    expectEased(hoverOut, clients, [&] { sendHover(clients, false); }, [&] { return clients->hoverProgress(); });
    const MotionCase select { "row selected", 160, 0, 1 };
    expectEased(select, clients, [&] { sidebar->setSelection(FirmSection::clients); },
                [&] { return clients->selectionProgress(); });
    const MotionCase chevron { "card hover", 140, 0.32, 0.84 };
    expectEased(chevron, cards[0], [&] { sendHover(cardSurface(cards[0]), true); },
                [&] { return cards[0]->chevronOpacity(); });
    // cards[1] has had no hover yet. It has to stay at its resting value here, and it serves as
    // the fresh card for the reduced-motion check below.
    EXPECT_DOUBLE_EQ(cards[1]->chevronOpacity(), 0.32) << "each card's hover is its own";

    // From here on the row and card not yet touched are used, since `clients` is already selected
    // and cards[0] already hovered.
    MacTheme::setReduceMotion(true);
    expectImmediate(hoverIn, contacts, [&] { sendHover(contacts, true); }, [&] { return contacts->hoverProgress(); });
    EXPECT_DOUBLE_EQ(contacts->scale(), 1.0) << "tinted, not scaled";
    expectImmediate(select, contacts, [&] { sidebar->setSelection(FirmSection::contacts); },
                    [&] { return contacts->selectionProgress(); });
    EXPECT_DOUBLE_EQ(clients->selectionProgress(), 0) << "the row left goes at once too";
    expectImmediate(chevron, cards[1], [&] { sendHover(cardSurface(cards[1]), true); },
                    [&] { return cards[1]->chevronOpacity(); });
    grabScreen(&window, QStringLiteral("hover-and-selection-reduced-motion"));
}

// The frames of a row's selection each tint its symbol a colour of their own: none of them stays in the shared
// picture cache, where over a day of sections they would push out the pictures that are drawn again and again.
TEST_F(HoverAndSelectionMotion, ASelectionsPassingTintsLeaveTheSharedPictureCacheAlone)
{
    RealMotion motion;
    // Room for the sidebar's own symbols and a few more: every frame kept would soon push the first ones out.
    struct CacheLimit
    {
        // Read when `restore` is constructed, before the limit is lowered below. The destructor
        // puts it back even if an assertion ends the test early.
        const int limit = QPixmapCache::cacheLimit();
        ~CacheLimit() { QPixmapCache::setCacheLimit(limit); }
    } restore;
    // The limit is in kilobytes. A 16 by 16 picture at four bytes a pixel takes 1 KB, so about 64
    // fit, fewer than the frames drawn below for either row.
    QPixmapCache::setCacheLimit(64);
    FirmSidebarView sidebar(FirmSection::dashboard);
    sidebar.resize(240, 680);
    sidebar.show();
    ASSERT_TRUE(waitForAnimations());
    SidebarSectionButton *clients = sidebar.button(FirmSection::clients);
    // Puts the picture in the cache before the animation starts and keeps a copy, whose cache key
    // is compared at the end.
    const QPixmap drawnAgain = SymbolIcon::pixmap(QStringLiteral("tray"), 16, MacTheme::secondaryText());

    sidebar.setSelection(FirmSection::clients);
    // One selection moves two rows, since `clients` gains it while the dashboard loses it. The
    // list is taken once, because the animations are paused in the loop and would not be found
    // again.
    const QList<QVariantAnimation *> running =
        runningMotion(clients) + runningMotion(sidebar.button(FirmSection::dashboard));
    ASSERT_FALSE(running.isEmpty());
    constexpr int frames = 96;
    for (int frame = 1; frame < frames; ++frame) {
        for (QVariantAnimation *animation : running) {
            animation->pause();
            // Multiplying before dividing matters in integers. At 160 ms, frame 1 lands on 160 * 1
            // / 96 = 1 and frame 95 on 158, whereas dividing first would give 0 each time. No
            // frame reaches the end, so the animations do not finish inside the loop.
            animation->setCurrentTime(animation->duration() * frame / frames);
        }
        // grab() paints at once, so each step really draws both rows in that step's tint instead
        // of merging into a later repaint.
        clients->grab();
        sidebar.button(FirmSection::dashboard)->grab();
    }
    // Taken before the animations resume, since afterwards it would read 1. The check that it lies
    // between 0.5 and 1 proves that the loop did move the selection.
    const qreal lastFrame = clients->selectionProgress();
    for (QVariantAnimation *animation : running)
        animation->resume();
    ASSERT_TRUE(waitForAnimations());
    EXPECT_TRUE(lastFrame > 0.5 && lastFrame < 1) << "the frames went by";
    // Had the frames pushed the picture out, this call would draw a new one with a different cache
    // key.
    EXPECT_EQ(SymbolIcon::pixmap(QStringLiteral("tray"), 16, MacTheme::secondaryText()).cacheKey(),
              drawnAgain.cacheKey())
        << "a picture drawn again is still the one kept";
}
