/*
 * Builds the global legal page as a live widget and checks its block order, hosted panels, card
 * texts and colours, reflow at a narrow width, staged building and navigation. A fixture owns the
 * stores, API client and account, and collects the sections the page reports through its callback.
 * Because fixed cards and hosted panels are built late, tests that need them must first scroll the
 * page through or wait for the panels, and only then look widgets up. Lookups go by object name,
 * so those names act as a contract between the page and these checks. The recording seats and the
 * paint watcher observe what the page does without changing what it builds.
 */
#include "GlobalLegal/GlobalLegalReadinessView.h"
#include "JurisdictionPack/JurisdictionPackProfessionalView.h"
#include "Layout/AdaptiveGrid.h"
#include "Layout/AdaptiveStack.h"
#include "Layout/LazyStack.h"
#include "LegalIDE/LegalIDECapabilityStore.h"
#include "LegalIDE/LegalIDECapabilityStrip.h"
#include "LocalCounsel/LocalCounselProfessionalView.h"
#include "PrivilegeCustody/PrivilegeCustodyProfessionalView.h"
#include "Professional/ProfessionalAssignmentsView.h"
#include "ServiceOrders/LocalCounselServiceOrderView.h"
#include "Session/SessionStore.h"
#include "Theme/MacCard.h"
#include "Theme/MacTheme.h"
#include "Theme/StatusPill.h"
#include "Workspace/WorkspaceStore.h"

#include "support/Screenshot.h"
#include "support/TestSignals.h"
#include "VarnelClient/Behaviour/PlaceChecks.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <vector>

using namespace varnel;
using namespace varnel::test;

namespace {

// Passes the length explicitly, because a string_view need not end in a null character; the bytes
// are decoded as UTF-8 so the Chinese texts compare correctly.
QString qt(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// Reads the colour from the palette's WindowText role, so a colour applied by some other route,
// such as a style sheet, may not show up here.
QColor textColor(const QWidget *widget)
{
    return widget->palette().color(QPalette::WindowText);
}

// Seats that record what each panel was handed, and otherwise build the real seats.
class RecordingSeats : public GlobalLegalSeats
{
public:
    using GlobalLegalSeats::GlobalLegalSeats;

    // What one seat call received. The client is kept as its session's raw address, for identity
    // comparison only, and both optionals stay empty for seats that take no credentials.
    struct Handed {
        const HttpSession *client;
        std::optional<std::string> token;
        std::optional<std::string> accountID;
    };
    // Mutable because the seat methods are const and the page holds its seats through a pointer to
    // const. Entries are in call order, which the seat test checks.
    mutable std::vector<std::pair<std::string, Handed>> handed;

    // The qualified base call avoids calling this override again. It is an argument to note, so in
    // these one-line overrides the real panel is already built when the call is recorded.
    QWidget *legalIDEStrip(const FirmAPIClient &c) const override { return note("legalIDEStrip", c, GlobalLegalSeats::legalIDEStrip(c)); }
    QWidget *privilegeCustody(const FirmAPIClient &c) const override { return note("privilegeCustody", c, GlobalLegalSeats::privilegeCustody(c)); }
    QWidget *taskBox(const FirmAPIClient &c) const override { return note("taskBox", c, GlobalLegalSeats::taskBox(c)); }
    QWidget *f21(const FirmAPIClient &c) const override { return note("f21", c, GlobalLegalSeats::f21(c)); }
    QWidget *serviceOrders(const FirmAPIClient &c) const override { return note("serviceOrders", c, GlobalLegalSeats::serviceOrders(c)); }
    // The one seat that receives the token and account, so it records them itself instead of going
    // through note, and does so before the real panel is built.
    QWidget *localCounsel(const FirmAPIClient &c, const std::string &token, const FirmAccount &account) const override
    {
        handed.push_back({ "localCounsel", { c.httpSession().get(), token, account.id } });
        return GlobalLegalSeats::localCounsel(c, token, account);
    }

private:
    // Hands the widget back untouched, so the page gets exactly what the base seat built; the
    // empty optionals state that this seat was given no credentials.
    QWidget *note(const char *seat, const FirmAPIClient &c, QWidget *widget) const
    {
        handed.push_back({ seat, { c.httpSession().get(), std::nullopt, std::nullopt } });
        return widget;
    }
};

// Calls `painted` as `widget` is about to be painted.
class PaintWatch : public QObject
{
public:
    // The watcher only observes the widget and does not own it. Qt drops an event filter when the
    // filter object is destroyed, so no explicit removal is needed.
    PaintWatch(QWidget *widget, std::function<void()> painted) : m_painted(std::move(painted))
    {
        widget->installEventFilter(this);
    }

    // Filters run before the widget handles the event, so the callback sees the state just before
    // painting. Returning false lets the event go on to the widget; true would swallow it and
    // nothing would be drawn.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            m_painted();
        return false;
    }

private:
    std::function<void()> m_painted;
};

// Everything a page needs, made afresh for each test. The tests hold their pages in local
// variables, so a page is gone before the fixture members it refers to.
class GlobalLegalPage : public ::testing::Test
{
protected:
    // Starts from an empty workspace snapshot and a known account id, which the seat test expects
    // to see again. Reduced motion is switched on before any page exists.
    GlobalLegalPage() : session(nullptr, nullptr, nullptr), workspace(FirmWorkspaceSnapshot {})
    {
        account.id = "acct-1";
        account.firmName = "北辰律师事务所";
        MacTheme::setReduceMotion(true);
    }

    // The callback captures the fixture and appends to its list of chosen sections, so the page
    // must not outlive the fixture. The literal token is the value the seat test looks for in the
    // local counsel call.
    std::unique_ptr<GlobalLegalReadinessView> makePage(std::shared_ptr<const GlobalLegalSeats> seats)
    {
        auto page = std::make_unique<GlobalLegalReadinessView>([this](FirmSection s) { chosen.push_back(s); }, client,
                                                               "token-for-page", account, std::move(seats));
        return page;
    }

    std::unique_ptr<GlobalLegalReadinessView> makePage()
    {
        return makePage(std::make_shared<GlobalLegalSeats>(environment()));
    }

    // The hosted panels on the page, in the order of the seats.
    static std::vector<QWidget *> seatsOn(const GlobalLegalReadinessView &page)
    {
        // The result has five entries whatever has been built: findChild gives null for a missing
        // panel, so callers can count or compare the nulls. The Legal IDE strip is left out
        // because it is built together with the page.
        std::vector<QWidget *> found;
        for (const char *seat : { "privilegeCustody", "taskBox", "f21", "localCounsel", "serviceOrders" })
            found.push_back(page.findChild<QWidget *>(QStringLiteral("globalLegalSeat.") + QLatin1String(seat)));
        return found;
    }

    // True only when none of the five entries is null. Tests poll it through waitUntil, since the
    // panels arrive after the page is first painted.
    static bool everySeatBuilt(const GlobalLegalReadinessView &page)
    {
        const auto seats = seatsOn(page);
        return std::all_of(seats.begin(), seats.end(), [](const QWidget *seat) { return seat != nullptr; });
    }

    // The environment holds plain pointers to fixture members, so the seats built from it depend
    // on the fixture staying alive.
    GlobalLegalEnvironment environment() { return { &session, &workspace, &legalIDE }; }

    // Lays the page out at `width` and returns its scrolled content, sized to show everything.
    static QWidget *layOut(GlobalLegalReadinessView &page, int width, int height = 680)
    {
        // The order matters: the page is resized and shown, and events are processed so the
        // content gets its real width. Only then can heightForWidth give the matching height, and
        // the second round of events settles the children in it.
        page.resize(width, height);
        page.show();
        QCoreApplication::processEvents();
        QWidget *content = page.findChild<QScrollArea *>()->widget();
        content->resize(content->width(), content->heightForWidth(content->width()));
        QCoreApplication::processEvents();
        return content;
    }

    // The page's own lists of cards, which build their cards as the page scrolls to them.
    static std::vector<LazyStack *> cardLists(const GlobalLegalReadinessView &page)
    {
        // Listed from top to bottom of the page, and tests index into it: 0 is the capability
        // grid, 1 the review cards, 2 the closing cards. A list that isn't found leaves a null
        // entry.
        std::vector<LazyStack *> lists;
        for (const char *name : { "globalLegal.capabilityGrid", "globalLegal.reviewCards", "globalLegal.closingCards" })
            lists.push_back(page.findChild<LazyStack *>(QString::fromLatin1(name)));
        return lists;
    }

    // Shows the page at `width` and scrolls it down a screen at a time, each once the cards near it are built, until
    // every card exists; returns the scrolled content, sized to show everything.
    static QWidget *showWhole(GlobalLegalReadinessView &page, int width)
    {
        layOut(page, width);
        QScrollArea *scroll = page.findChild<QScrollArea *>();
        // Each poll reads on one step and then tests for completion, so the scrolling itself
        // drives the building. It needs the page shown and laid out first, and the panels are
        // awaited along with the lists.
        const bool built = waitUntil([&] {
            readOn(scroll);
            const auto lists = cardLists(page);
            return everySeatBuilt(page)
                && std::all_of(lists.begin(), lists.end(), [](const LazyStack *list) { return list->isWhole(); });
        });
        // EXPECT is used because the ASSERT macros return without a value, which a function
        // returning a pointer doesn't allow. A failure is therefore recorded and the layout below
        // still runs.
        EXPECT_TRUE(built) << "every card and panel is built once the page has been scrolled through";
        // Back to the top and laid out a second time, because the cards built while scrolling have
        // changed the height the content needs.
        scroll->verticalScrollBar()->setValue(0);
        return layOut(page, width);
    }

    SessionStore session;
    WorkspaceStore workspace;
    LegalIDECapabilityStore legalIDE;
    FirmAPIClient client { APIConfiguration { "https://firm.example/api/v1" } };
    FirmAccount account;
    // Sections passed to the page's callback, in the order they were chosen.
    std::vector<FirmSection> chosen;
};

// Flattens the column into a list of object names and compares it with the full expected sequence,
// so a missing, extra or misplaced block fails. The page must be shown whole first, or the lists
// would contribute too few cards.
TEST_F(GlobalLegalPage, ShowsTheTwentyFiveBlocksInOrder)
{
    auto page = makePage();
    showWhole(*page, 1180);
    const QStringList expected {
        "globalLegal.header",           "globalLegal.notice",          "globalLegalSeat.legalIDEStrip",
        "globalLegal.capabilityGrid",   "globalLegalCard.F03/F04",     "globalLegalCard.F08",
        "globalLegalCard.F09",          "globalLegalCard.F10",         "globalLegalCard.F11",
        "globalLegalCard.F12",          "globalLegalCard.F13",         "globalLegalCard.F14",
        "globalLegalCard.F15",          "globalLegalCard.F17",         "globalLegalCard.F18",
        "globalLegalCard.F20",          "globalLegalSeat.privilegeCustody", "globalLegalSeat.taskBox",
        "globalLegalSeat.f21",          "globalLegalSeat.localCounsel", "globalLegalSeat.serviceOrders",
        "globalLegalCard.F07",          "globalLegalCard.F05/F06",     "globalLegalCard.gate",
        "globalLegal.collaboration",
    };
    // The order the column actually lays out, found by objectName so a landed panel keeps its place.
    auto *column = qobject_cast<QVBoxLayout *>(page->findChild<QScrollArea *>()->widget()->layout());
    ASSERT_TRUE(column);
    // The fixed cards' lists stand in the column for the cards they hold.
    QStringList shown;
    // A layout item without a widget, such as a spacer, gives null here and is skipped by both
    // branches.
    for (int i = 0; i < column->count(); ++i) {
        QWidget *widget = column->itemAt(i)->widget();
        auto *list = qobject_cast<LazyStack *>(widget);
        // The capability grid counts as one block under its own name, while the other two lists
        // are replaced by their cards: 12 review cards and 3 closing cards among the 25 entries.
        if (list && list->objectName() != "globalLegal.capabilityGrid") {
            // A list inside the column must space its cards as the column does, or the gaps
            // between blocks would differ depending on which side of a list's edge they fall.
            EXPECT_EQ(list->layout()->spacing(), column->spacing());
            for (const QWidget *card : list->builtItems())
                shown << card->objectName();
        } else if (widget) {
            shown << widget->objectName();
        }
    }
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(column->contentsMargins(), QMargins(24, 24, 24, 24));
    EXPECT_EQ(column->spacing(), 18);

    const auto *header = page->findChild<QWidget *>("globalLegal.header");
    EXPECT_EQ(header->findChild<QLabel *>("pageTitle")->text(), "涉外业务协作");
    auto *pill = header->findChild<StatusPill *>("failClosedPill");
    EXPECT_EQ(pill->text(), "L0 失败关闭");
    EXPECT_EQ(pill->tone(), MacTheme::danger());
}

TEST_F(GlobalLegalPage, SeatsHoldTheirOwnPanelsAndOnlyLocalCounselGetsTheCredentials)
{
    auto recording = std::make_shared<RecordingSeats>(environment());
    // The test keeps its own shared pointer as well as passing one to the page, so the record can
    // be read at any time after the page has used the seats.
    const RecordingSeats &seats = *recording;
    auto page = makePage(recording);
    layOut(*page, 1180);
    ASSERT_TRUE(waitUntil([&] { return everySeatBuilt(*page); }));
    // Five hosted panels plus the Legal IDE strip. An exact count also catches a seat being asked
    // for twice.
    ASSERT_EQ(seats.handed.size(), 6u);
    // Each seat's card on the page is that feature's own panel.
    const std::map<std::string, std::function<bool(const QObject *)>> panels = {
        { "legalIDEStrip", [](const QObject *o) { return qobject_cast<const LegalIDECapabilityStrip *>(o) != nullptr; } },
        { "privilegeCustody", [](const QObject *o) { return qobject_cast<const PrivilegeCustodyProfessionalView *>(o) != nullptr; } },
        { "taskBox", [](const QObject *o) { return qobject_cast<const ProfessionalAssignmentsView *>(o) != nullptr; } },
        { "f21", [](const QObject *o) { return qobject_cast<const JurisdictionPackProfessionalView *>(o) != nullptr; } },
        { "localCounsel", [](const QObject *o) { return qobject_cast<const LocalCounselProfessionalView *>(o) != nullptr; } },
        { "serviceOrders", [](const QObject *o) { return qobject_cast<const LocalCounselServiceOrderView *>(o) != nullptr; } },
    };
    // Gathers the seat names in call order; the final comparison proves the panels were requested
    // from top to bottom, with the strip first.
    QStringList order;
    for (const auto &[seat, handed] : seats.handed) {
        order << qt(seat);
        // Compares addresses, so a different client with an equal configuration but its own
        // session would fail.
        EXPECT_EQ(handed.client, client.httpSession().get()) << seat << ": every panel gets the page's client";
        if (seat == "localCounsel") {
            // An empty optional never equals a string, so this also fails if no token was
            // recorded.
            EXPECT_EQ(handed.token, "token-for-page");
            EXPECT_EQ(handed.accountID, "acct-1");
        }
        const auto *card = page->findChild<MacCard *>(QStringLiteral("globalLegalSeat.") + qt(seat));
        ASSERT_TRUE(card) << seat;
        // Guards the lookup below, since at would throw for a seat name missing from the map.
        ASSERT_TRUE(panels.count(seat)) << seat;
        EXPECT_TRUE(panels.at(seat)(card)) << seat << " holds its own panel";
    }
    EXPECT_EQ(order, (QStringList { "legalIDEStrip", "privilegeCustody", "taskBox", "f21", "localCounsel", "serviceOrders" }));
}

TEST_F(GlobalLegalPage, CapabilityGridShowsTheCatalogueWithStatePills)
{
    auto page = makePage();
    QWidget *content = showWhole(*page, 1180);
    const auto *grid = page->findChild<QWidget *>("globalLegal.capabilityGrid");
    // Only direct children are counted, so a card nested inside another would not distort the
    // comparison with the catalogue size.
    const auto cards = grid->findChildren<MacCard *>(Qt::FindDirectChildrenOnly);
    const auto &catalogue = GlobalLegalReadiness::capabilities();
    ASSERT_EQ(cards.size(), qsizetype(catalogue.size()));
    for (std::size_t i = 0; i < catalogue.size(); ++i) {
        const auto &row = catalogue[i];
        SCOPED_TRACE(row.id);
        // Takes the card from the layout by index, not from the child list, so row i of the
        // catalogue is checked against the card displayed in position i.
        auto *card = qobject_cast<MacCard *>(grid->layout()->itemAt(int(i))->widget());
        EXPECT_FALSE(card->isInteractive());
        EXPECT_EQ(card->findChild<QLabel *>("capabilityCode")->text(), qt(row.id));
        EXPECT_EQ(textColor(card->findChild<QLabel *>("capabilityCode")), MacTheme::legibleText(MacTheme::actionBlue()));
        EXPECT_EQ(card->findChild<QLabel *>("capabilityTitle")->text(), qt(row.title));
        EXPECT_EQ(card->findChild<QLabel *>("capabilitySummary")->text(), qt(row.summary));
        auto *pill = card->findChild<StatusPill *>("capabilityState");
        // Each state has its own wording and tone, and both are checked so that a card can't pair
        // one state's text with another state's colour.
        switch (row.state) {
        case GlobalLegalCapabilityState::available:
            EXPECT_EQ(pill->text(), "客户端已承接");
            EXPECT_EQ(pill->tone(), MacTheme::success());
            break;
        case GlobalLegalCapabilityState::blocked:
            EXPECT_EQ(pill->text(), "服务端未开放");
            EXPECT_EQ(pill->tone(), MacTheme::warning());
            break;
        case GlobalLegalCapabilityState::notApplicable:
            EXPECT_EQ(pill->text(), "不复制到律所端");
            EXPECT_EQ(pill->tone(), MacTheme::secondaryText());
            break;
        }
    }
    // Wide: several columns at least 260 apart by 12; the first row's cards share one top edge.
    auto *layout = static_cast<AdaptiveGridLayout *>(grid->layout());
    EXPECT_GE(layout->columnCount(), 2);
    EXPECT_EQ(cards[0]->y(), cards[1]->y());
    EXPECT_GE(cards[0]->width(), 260);
    // QRect's right edge is x plus width minus 1, hence the extra subtraction. With a first card
    // at x 0 and 300 wide, right is 299; a second card at x 312 gives 312 - 299 - 1 = 12.
    EXPECT_EQ(cards[1]->x() - cards[0]->geometry().right() - 1, 12);
    grabScreen(cards[0], QStringLiteral("global-legal-capability-card"));
    saveScreenshot(*content, QStringLiteral("global-legal-page-full-width"));
}

// Walks the page's own card specifications and checks each card against its entry, then pins
// counts and a few texts to literals, because a comparison with the specification alone would
// still pass if an entry were dropped from it.
TEST_F(GlobalLegalPage, FixedCardsShowEveryListWholeWithTheirColours)
{
    auto page = makePage();
    showWhole(*page, 1180);
    // Counts the locked cards that carry the model wording. Only F20 may have it, so the final
    // value of 1 also proves that F20 was visited as a locked card.
    int lockedWithModelLabel = 0;
    for (const auto &spec : GlobalLegalReadinessView::fixedCards()) {
        SCOPED_TRACE(std::string(spec.code));
        auto *card = page->findChild<MacCard *>(QStringLiteral("globalLegalCard.") + qt(spec.code));
        ASSERT_TRUE(card);
        EXPECT_FALSE(card->isInteractive());
        EXPECT_EQ(card->findChild<QLabel *>("cardTitle")->text(), qt(spec.title));

        auto *status = card->findChild<StatusPill *>("cardStatus");
        using Kind = GlobalLegalFixedCard::Kind;
        if (spec.kind == Kind::lockedCard) {
            ASSERT_TRUE(status);
            EXPECT_EQ(status->tone(), MacTheme::danger());
            const bool f20 = spec.code == "F20";
            EXPECT_EQ(status->text(), f20 ? "模型未晋级 · 不可调用" : "契约准备 · 不可调用");
            lockedWithModelLabel += status->text() == "模型未晋级 · 不可调用";
        } else if (spec.kind == Kind::tradeControlCard) {
            ASSERT_TRUE(status);
            EXPECT_EQ(status->text(), "未发布线上");
            EXPECT_EQ(status->tone(), MacTheme::warning());
        } else {
            // The remaining kinds must have no status pill at all, not merely an empty one.
            EXPECT_FALSE(status);
        }

        const auto rows = card->findChildren<QWidget *>("surfaceRow");
        // Sizes are asserted before the loop so that indexing rows by surface number stays in
        // range. A card without surfaces must show no rows.
        ASSERT_EQ(rows.size(), qsizetype(spec.surfaces.size()));
        for (std::size_t i = 0; i < spec.surfaces.size(); ++i) {
            // Collects the text of every label in the row, so the name and detail checks don't
            // depend on which label holds which text.
            const QStringList texts = [&] {
                QStringList all;
                for (const QLabel *label : rows[qsizetype(i)]->findChildren<QLabel *>())
                    all << label->text();
                return all;
            }();
            EXPECT_TRUE(texts.contains(qt(spec.surfaces[i].name))) << spec.surfaces[i].name;
            EXPECT_TRUE(texts.contains(qt(spec.surfaces[i].detail))) << spec.surfaces[i].detail;
            if (spec.kind == Kind::tradeControlCard) {
                auto *label = rows[qsizetype(i)]->findChild<QLabel *>("surfaceStatus");
                EXPECT_EQ(label->text(), qt(spec.surfaces[i].statusLabel));
                EXPECT_EQ(textColor(label), MacTheme::legibleText(MacTheme::warning()));
            }
        }
        const auto gateLines = card->findChildren<QWidget *>("gateItem");
        // The same rule for gate lines: a card whose specification has no items must show none,
        // and the loop is then skipped.
        ASSERT_EQ(gateLines.size(), qsizetype(spec.items.size()));
        for (std::size_t i = 0; i < spec.items.size(); ++i)
            EXPECT_EQ(gateLines[qsizetype(i)]->findChild<QLabel *>("symbolText")->text(), qt(spec.items[i]));

        auto *note = card->findChild<QLabel *>("cardNote");
        EXPECT_EQ(note->text(), qt(spec.note));
        // Expected colours go through legibleText, because that adjusted shade is what the label
        // shows. F03/F04 is the one card whose note is a warning; the others use the danger
        // colour.
        EXPECT_EQ(textColor(note), MacTheme::legibleText(spec.code == "F03/F04" ? MacTheme::warning() : MacTheme::danger()));
        // The note closes the card.
        EXPECT_EQ(card->contentLayout()->itemAt(card->contentLayout()->count() - 1)->widget(), note);
    }
    EXPECT_EQ(lockedWithModelLabel, 1);

    // Counts named children of one card. It dereferences the card directly, so the code must be
    // one whose card exists on the page.
    const auto count = [&](const char *code, const char *child) {
        return page->findChild<MacCard *>(QStringLiteral("globalLegalCard.") + code)->findChildren<QWidget *>(child).size();
    };
    EXPECT_EQ(count("gate", "gateItem"), 28);
    for (const char *code : { "F03/F04", "F05/F06", "F07", "F08" })
        EXPECT_EQ(count(code, "surfaceRow"), 3) << code;
    for (const char *code : { "F09", "F10", "F11", "F12", "F13", "F14", "F15", "F17", "F18", "F20" })
        EXPECT_EQ(count(code, "surfaceRow"), 4) << code;
    // Character for character, including the en dash and the mixed words.
    EXPECT_EQ(qt(GlobalLegalReadinessView::globalLegalAssistantSurfaces()[1].detail),
              "未来只核对 1–8 层辖区、规则包版本、受控 HTTPS 来源与证据 SHA。");
    EXPECT_TRUE(qt(GlobalLegalReadinessView::fixedCards()[11].note).endsWith("DPO=0、SFT=0。"));

    for (const char *code : { "F03/F04", "F08", "F05/F06", "gate" }) {
        auto *card = page->findChild<MacCard *>(QStringLiteral("globalLegalCard.") + code);
        // The slash in codes such as F03/F04 would act as a path separator in a file name, so it
        // becomes a dash: F03-F04.
        saveScreenshot(*card, QStringLiteral("global-legal-card-") + QString::fromLatin1(code).replace('/', '-'));
    }
}

TEST_F(GlobalLegalPage, NarrowWidthGivesOneColumnAndStackedButtons)
{
    auto page = makePage();
    showWhole(*page, 1180);
    // These pointers are fetched once and used at both widths, so the test shows that the same
    // grid and button stack reflow when the page is resized.
    auto *grid = static_cast<AdaptiveGridLayout *>(page->findChild<QWidget *>("globalLegal.capabilityGrid")->layout());
    auto *buttons = page->findChild<AdaptiveStack *>("navigationButtons");
    // Three columns of at least 260 with gaps of 12 need 3 x 260 + 2 x 12 = 804, which fits
    // comfortably in a page 1180 wide.
    EXPECT_GE(grid->columnCount(), 3);
    EXPECT_TRUE(buttons->isSideBySide());

    QWidget *content = showWhole(*page, 460);
    // Two columns would need 2 x 260 + 12 = 532, more than the 460 available, so only one can
    // remain.
    EXPECT_EQ(grid->columnCount(), 1);
    EXPECT_FALSE(buttons->isSideBySide());
    const auto navigation = page->navigationButtons();
    // Equal x with a larger y is what stacked means here: the second button sits directly below
    // the first.
    EXPECT_EQ(navigation[0]->x(), navigation[1]->x());
    EXPECT_GT(navigation[1]->y(), navigation[0]->y());
    EXPECT_LE(content->width(), 460) << "nothing widens the page";
    saveScreenshot(*content, QStringLiteral("global-legal-page-narrow"));
}

TEST_F(GlobalLegalPage, CardsAreBuiltAsThePageScrollsToThem)
{
    auto page = makePage();
    const auto lists = cardLists(*page);
    // Checks for null first, because the three lists are dereferenced straight away below.
    ASSERT_TRUE(std::all_of(lists.begin(), lists.end(), [](const LazyStack *list) { return list; }));
    LazyStack *grid = lists[0];
    LazyStack *review = lists[1];
    LazyStack *closing = lists[2];
    EXPECT_EQ(grid->count(), int(GlobalLegalReadiness::capabilities().size()));
    EXPECT_EQ(review->count(), 12);
    EXPECT_EQ(closing->count(), 3);
    // Built with the page: every capability card (they head the first screen), the Legal IDE strip and the
    // navigation; no fixed card and no hosted panel yet.
    EXPECT_EQ(grid->builtCount(), grid->count());
    EXPECT_EQ(review->builtCount(), 0);
    EXPECT_EQ(closing->builtCount(), 0);
    EXPECT_FALSE(page->findChild<MacCard *>(QStringLiteral("globalLegalCard.F03/F04")));
    EXPECT_TRUE(page->findChild<LegalIDECapabilityStrip *>(QStringLiteral("globalLegalSeat.legalIDEStrip")));
    // A fresh page that has not been shown must give five null entries, meaning no hosted panel
    // exists yet.
    EXPECT_EQ(seatsOn(*page), std::vector<QWidget *>(5, nullptr));
    EXPECT_EQ(page->navigationButtons().size(), 4);

    // Shown, the page's first frame comes before the hosted panels, which follow right after it; the cards fill
    // the screen and the next, and stop there; a list starts only once the one above it is whole.
    page->resize(1180, 900);
    QScrollArea *scroll = page->findChild<QScrollArea *>();
    // Empty until the first paint, after which later paints leave it alone, so it keeps the number
    // of panels missing at the first frame only.
    std::optional<std::size_t> missingAtFirstFrame;
    // Must be installed before the page is shown, or the first paint would be missed. The watcher
    // is declared after the page and the variable it writes to, so it is destroyed before them.
    PaintWatch firstFrame(scroll->widget(), [&] {
        if (!missingAtFirstFrame) {
            const auto seats = seatsOn(*page);
            missingAtFirstFrame = std::size_t(std::count(seats.begin(), seats.end(), nullptr));
        }
    });
    page->show();
    ASSERT_TRUE(waitUntil([&] { return everySeatBuilt(*page); }));
    // An optional that is still empty doesn't equal 5, so this also fails if the content was never
    // painted.
    EXPECT_EQ(missingAtFirstFrame, 5u) << "no panel was there when the page was first painted";
    QWidget *viewport = scroll->viewport();
    // A list is settled when it is whole or when its bottom edge lies at least two viewport
    // heights below the viewport's top. With a viewport 900 high, that means y of 1800 or more.
    const auto settled = [&](const LazyStack *list) {
        return list->builtCount() == list->count()
            || list->mapTo(viewport, QPoint(0, list->height())).y() >= 2 * viewport->height();
    };
    // The extra condition on the review list is needed because a list with nothing built counts as
    // settled if its bottom already lies beyond the limit.
    ASSERT_TRUE(
        waitUntil([&] { return std::all_of(lists.begin(), lists.end(), settled) && review->builtCount() > 0; }));
    // Lets events already queued run, so that a batch built too eagerly would show up in the
    // counts that follow.
    QCoreApplication::processEvents();
    EXPECT_EQ(grid->builtCount(), grid->count());
    EXPECT_LT(review->builtCount(), review->count());
    EXPECT_EQ(closing->builtCount(), 0);
    // Only the last batch may reach past the next screen.
    for (const LazyStack *list : lists) {
        const auto past = std::count_if(list->builtItems().begin(), list->builtItems().end(), [&](const QWidget *card) {
            return card->mapTo(viewport, QPoint(0, 0)).y() >= 2 * viewport->height();
        });
        // Strictly less than a batch: even if the last batch ran past the limit, at least one of
        // its cards must start before it.
        EXPECT_LT(past, LazyStack::batch) << list->objectName().toStdString();
    }
    // F20 and the gate are the last cards of their lists, so their absence confirms that neither
    // list was built to its end.
    EXPECT_FALSE(page->findChild<MacCard *>(QStringLiteral("globalLegalCard.F20")));
    EXPECT_FALSE(page->findChild<MacCard *>(QStringLiteral("globalLegalCard.gate")));

    // Read on down the page, the rest appear in their order.
    ASSERT_TRUE(waitUntil([&] {
        readOn(scroll);
        return review->isWhole() && closing->isWhole();
    }));
    // Together with the count checks above, the last built item shows that each list grew to its
    // final card.
    EXPECT_EQ(review->builtItems().back()->objectName(), "globalLegalCard.F20");
    EXPECT_EQ(closing->builtItems().back()->objectName(), "globalLegalCard.gate");
}

// The page is never shown here; the buttons are built with it and can be clicked at once.
TEST_F(GlobalLegalPage, NavigationButtonsOnlySelectTheirSection)
{
    auto page = makePage();
    const auto buttons = page->navigationButtons();
    ASSERT_EQ(buttons.size(), 4);
    const FirmSection sections[] = { FirmSection::conflicts, FirmSection::evidence, FirmSection::analysis, FirmSection::audit };
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(buttons[i]->text(), qt(title(sections[i])));
        buttons[i]->click();
    }
    // Comparing the whole vector proves one callback per click, in click order, with no extra
    // selections.
    EXPECT_EQ(chosen, std::vector<FirmSection>(std::begin(sections), std::end(sections)));
    // The page's seats can reach this workspace through the environment, so an unchanged section
    // shows that the clicks went through the callback and did not alter the store directly.
    EXPECT_EQ(workspace.selectedSection(), FirmSection::dashboard) << "the page writes only through its selection";
}

} // namespace
