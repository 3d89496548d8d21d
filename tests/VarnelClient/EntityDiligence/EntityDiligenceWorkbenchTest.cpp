/*
 * Tests the entity diligence workbench and its command sheets against a fake service running in
 * the test. Firm holds the JSON the service answers with, the fixture opens a view on it with a
 * fixed clock, and the tests act through widgets, menu actions or the view's store, then read back
 * widgets and recorded requests. The usual order is to fill the firm, call open(), act, and call
 * settle() before checking, because loads and writes finish later. Writes are answered but not
 * stored, so a reload shows whatever the test put in the lists. The value tests near the top need
 * neither service nor view.
 */
#include "EntityDiligence/EntityDiligenceWorkbenchView.h"

#include "EntityDiligenceFixtures.h"
#include "Layout/LazyStack.h"
#include "Layout/WorkClock.h"
#include "support/FakeFirmService.h"
#include "support/Screenshot.h"
#include "support/TestSignals.h"
#include "Theme/MacTheme.h"
#include "Theme/StatusPill.h"
#include "Theme/ThemeWidgets.h"
#include "Theme/UnavailablePlaceholder.h"
#include "Transport/FirmAPIError.h"
#include "VarnelClient/Behaviour/Listening.h"
#include "VarnelClient/Theme/WholeTextChecks.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <map>
#include <mutex>

using namespace varnel;
using namespace varnel::test;
using namespace varnel::test::entity;
using namespace std::chrono_literals;

namespace {

using Kind = FirmEntityDiligenceSheet::Kind;
using Sheet = FirmEntityDiligenceCommandSheet;

// A firm whose subjects and per-subject lists the test sets; writes answer with a valid record.
class Firm
{
public:
    // Public so that tests can count the requests it recorded and clear those records between
    // steps.
    FakeFirmService service;

    Firm()
    {
        // Overrides are looked up before the ordinary data, so an overridden path hides the lists
        // until clearOverride(). The handlers and the setters below take the same mutex because
        // both touch this data.
        service.answerWith("GET", "/entity-diligence/subjects", [this](const RecordedRequest &) {
            std::lock_guard lock(m_mutex);
            if (const auto it = m_overrides.find("/entity-diligence/subjects"); it != m_overrides.end())
                return it->second;
            return ScriptedAnswer::json(200, m_subjects.dump());
        });
        // The prefix ends in a slash, so the ledger's own path stays with the handler above and
        // this one serves paths below a subject.
        service.answerPrefix("GET", "/entity-diligence/subjects/", [this](const RecordedRequest &request) {
            std::lock_guard lock(m_mutex);
            if (const auto it = m_overrides.find(request.path); it != m_overrides.end())
                return it->second;
            // Splits what follows the prefix. `s-1/events` gives the id `s-1` and the tail
            // `events`. A bare `s-1` has no slash, so find() returns npos, the id takes the whole
            // text and the tail is empty, which means the subject's detail is wanted.
            const std::string rest = request.path.substr(std::string("/entity-diligence/subjects/").size());
            const std::string id = rest.substr(0, rest.find('/'));
            const std::string tail = rest.size() > id.size() ? rest.substr(id.size() + 1) : std::string();
            if (tail.empty()) {
                for (const json &subject : m_subjects)
                    if (subject["id"] == id)
                        return ScriptedAnswer::json(200, subject.dump());
                return ScriptedAnswer::json(404, R"({"detail":"无此主体"})");
            }
            // A list that was not set answers as an empty array and not as an error. That is how a
            // subject such as `s-2` in populate() has no records without further setup.
            const auto it = m_lists.find(id + "/" + tail);
            return ScriptedAnswer::json(200, it == m_lists.end() ? "[]" : it->second.dump());
        });
        // This prefix has no trailing slash, so it also takes the creation of a subject, which
        // posts to the ledger path itself.
        service.answerPrefix("POST", "/entity-diligence/subjects", [this](const RecordedRequest &request) {
            std::lock_guard lock(m_mutex);
            // Write overrides carry `POST ` before the path, so failing a write leaves the GET of
            // the same path working.
            if (const auto it = m_overrides.find("POST " + request.path); it != m_overrides.end())
                return it->second;
            const std::string &path = request.path;
            const auto ends = [&](std::string_view end) {
                // The size test comes first because the sizes are unsigned: with an ending longer
                // than the path, the subtraction would wrap around.
                return path.size() >= end.size() && path.compare(path.size() - end.size(), end.size(), end) == 0;
            };
            // The ending of the path picks the kind of record, with a subject as the fallback.
            // `.../authorizations/a1/revoke` ends in `/revoke` and gets an authorization,
            // `.../corrections/c1/resolve` gets a correction. Nothing is added to the lists here,
            // so a test that expects a new record after the reload must set it itself.
            json body = subjectJSON("s-new");
            if (ends("/authorizations") || ends("/revoke"))
                body = authorizationJSON();
            else if (ends("/snapshots"))
                body = snapshotJSON();
            else if (ends("/relationships"))
                body = relationshipJSON();
            else if (ends("/corrections") || ends("/resolve"))
                body = correctionJSON();
            return ScriptedAnswer::json(201, body.dump());
        });
    }

    void setSubjects(json subjects)
    {
        // Takes effect with the next request. A view that is already open shows the new subjects
        // after its store reloads.
        std::lock_guard lock(m_mutex);
        m_subjects = std::move(subjects);
    }
    // `key` is a subject id, "/" and a list name ("s-1/authorizations").
    void setList(const std::string &key, json list)
    {
        std::lock_guard lock(m_mutex);
        m_lists[key] = std::move(list);
    }
    // `key` is a path, or "POST " and a path.
    void override(const std::string &key, ScriptedAnswer answer)
    {
        // The answer stays in force for each matching request until it is replaced or cleared, so
        // a retry meets the same refusal unless the test clears it first.
        std::lock_guard lock(m_mutex);
        m_overrides[key] = std::move(answer);
    }
    void clearOverride(const std::string &key)
    {
        std::lock_guard lock(m_mutex);
        m_overrides.erase(key);
    }
    std::vector<RecordedRequest> posts() const
    {
        // Keeps the order in which the service returns its records and includes refused writes, so
        // tests can compare a first attempt with its retry.
        std::vector<RecordedRequest> found;
        for (const RecordedRequest &request : service.requests())
            if (request.method == "POST")
                found.push_back(request);
        return found;
    }

    // One subject with two authorizations (only the first currently valid), a snapshot, a relationship, two
    // corrections and a short chain.
    void populate()
    {
        // The counter on the subject feeds the ledger pill and the overview, while the correction
        // list is set separately below, so a test that changes one may have to change the other.
        json subject = subjectJSON("s-1");
        subject["pending_correction_count"] = 2;
        json other = subjectJSON("s-2");
        other["legal_name"] = "西南贸易有限公司";
        setSubjects(json::array({ subject, other }));
        json revoked = authorizationJSON("a-2");
        revoked["is_currently_valid"] = false;
        revoked["status"] = "revoked";
        setList("s-1/authorizations", json::array({ authorizationJSON("a1"), revoked }));
        setList("s-1/snapshots", json::array({ snapshotJSON("n-1") }));
        setList("s-1/relationships", json::array({ relationshipJSON("r-1") }));
        json closed = correctionJSON("c-2");
        // Same word as the pending status but in capitals. It must not be taken as pending, which
        // shows that the status is compared exactly.
        closed["status"] = "PENDING_REVIEW";
        setList("s-1/corrections", json::array({ correctionJSON("c1"), closed }));
        setList("s-1/events", eventsJSON(3));
    }

private:
    std::mutex m_mutex;
    json m_subjects = json::array();
    std::map<std::string, json> m_lists;
    std::map<std::string, ScriptedAnswer> m_overrides;
};

ScriptedAnswer delayed(ScriptedAnswer answer, std::chrono::milliseconds delay)
{
    // The answer is taken by value, so the caller's own copy keeps its delay. Tests use this to
    // hold a loading or submitting state long enough to look at it.
    answer.delay = delay;
    return answer;
}

std::chrono::system_clock::time_point fixedInstant()
{
    using namespace std::chrono;
    // The 640 milliseconds are there on purpose: the form must send 15:02:08, where rounding to
    // the nearest second would give 15:02:09.
    return sys_days(year(2026) / 12 / 11) + hours(15) + minutes(2) + seconds(8) + milliseconds(640);
}

class WorkbenchTest : public ::testing::Test
{
protected:
    // Declared before the view, so it is destroyed after it and the service outlives the view and
    // its store.
    Firm firm;
    std::unique_ptr<EntityDiligenceWorkbenchView> view;

    // Returns once the first load is over, so the firm's data has to be set before this call.
    // Later changes need a refresh or a new selection to show. The clock is set before the view is
    // shown, so forms opened from it work out their dates from the fixed instant.
    void open(QSize size = { 900, 640 })
    {
        view = std::make_unique<EntityDiligenceWorkbenchView>(FirmAPIClient(APIConfiguration { firm.service.baseURL() }),
                                                              "T");
        view->setClock(fixedInstant);
        view->resize(size);
        view->show();
        settle();
    }
    void settle()
    {
        // An empty ledger counts as settled here. The assertion leaves this helper alone when it
        // fails, and the calling test runs on. The events processed afterwards let widgets catch
        // up with the store.
        ASSERT_TRUE(waitUntil([&] { return !view->store()->isLoading() && !view->store()->isSubmitting(); }));
        QCoreApplication::processEvents();
    }
    template <typename T = QWidget>
    T *named(const char *name) const
    {
        return view->findChild<T *>(QString::fromLatin1(name));
    }
    bool shown(const char *name) const
    {
        // isVisibleTo() asks whether the widget would show whenever the view does, so the answer
        // does not depend on the state of the window. A widget that does not exist counts as not
        // shown.
        QWidget *widget = named(name);
        return widget && widget->isVisibleTo(view.get());
    }
    std::vector<QWidget *> rows(const char *name) const
    {
        // Hidden rows are left out, so a name gives what the user can see at the moment. Lists
        // that build their rows gradually need waitForLists() first, or the count comes out short.
        std::vector<QWidget *> found;
        for (QWidget *widget : view->findChildren<QWidget *>(QString::fromLatin1(name)))
            if (widget->isVisibleTo(view.get()))
                found.push_back(widget);
        return found;
    }
    static QString labelText(QWidget *row, const char *name)
    {
        auto *label = row->findChild<QLabel *>(QString::fromLatin1(name));
        // A missing label gives a text that no record has, so the comparison fails with a readable
        // message instead of a crash.
        return label ? label->text() : QStringLiteral("<none>");
    }
    QString placeholderTitle() const
    {
        // Several placeholders share one object name, so the first visible one is taken. Title and
        // symbol are joined with a bar, as in `暂无审计事件|list.bullet.rectangle`, and an empty string
        // means that none is showing.
        for (auto *placeholder : view->findChildren<UnavailablePlaceholder *>(QStringLiteral("emptyPlaceholder")))
            if (placeholder->isVisibleTo(view.get()))
                return placeholder->title() + QLatin1Char('|') + placeholder->symbol();
        return {};
    }
    Sheet *openSheet(FirmEntityDiligenceSheet sheet)
    {
        // Sets the sheet on the view directly, past the menu and its enabling, so a sheet can be
        // opened in states where the menu would not offer it.
        view->setActiveSheet(std::move(sheet));
        QCoreApplication::processEvents();
        return view->commandSheet();
    }
    Sheet *openFromMenu(Kind kind)
    {
        // Goes through the menu action, so the link from the action to its sheet is tested along
        // the way.
        view->menuAction(kind)->trigger();
        QCoreApplication::processEvents();
        return view->commandSheet();
    }
    void waitForLists()
    {
        // A lazy stack builds its rows over several passes of the event loop, and it is complete
        // when the built count reaches the full count. An empty stack passes at once with 0 and 0.
        for (auto *stack : view->findChildren<LazyStack *>())
            ASSERT_TRUE(waitUntil([&] { return stack->builtCount() == stack->count(); }));
    }
};

// --- Values and formats ---

TEST(EntityDiligenceValues, TabsAndSheetIdentifiers)
{
    for (FirmEntityDiligenceTab tab : FirmEntityDiligenceTabs::allCases)
        EXPECT_EQ(FirmEntityDiligenceTabs::fromRawValue(FirmEntityDiligenceTabs::rawValue(tab)), tab);
    // Raw values are matched exactly: neither a capital letter nor the title shown on the tab is
    // accepted.
    EXPECT_EQ(FirmEntityDiligenceTabs::fromRawValue("Overview"), std::nullopt);
    EXPECT_EQ(FirmEntityDiligenceTabs::fromRawValue("概览"), std::nullopt);
    QStringList titles;
    for (FirmEntityDiligenceTab tab : FirmEntityDiligenceTabs::allCases)
        titles << FirmEntityDiligenceTabs::title(tab);
    EXPECT_EQ(titles.join(QLatin1Char(',')), QStringLiteral("概览,授权,来源,关系,更正,事件"));

    EntityDiligenceAuthorization authorization;
    authorization.id = "a1";
    EntityDiligenceCorrection correction;
    correction.id = "c1";
    // The id joins the action, the decision if there is one, and the record's id, so two sheets
    // for the same correction still differ by decision.
    EXPECT_EQ(FirmEntityDiligenceSheet::revoke(authorization).id(), "revoke-a1");
    EXPECT_EQ(FirmEntityDiligenceSheet::resolve(correction, "accept").id(), "resolve-accept-c1");
    EXPECT_EQ(FirmEntityDiligenceSheet::resolve(correction, "reject").id(), "resolve-reject-c1");
    const std::pair<Kind, const char *> plain[] = { { Kind::createSubject, "subject" },
                                                    { Kind::createAuthorization, "authorization" },
                                                    { Kind::createSnapshot, "snapshot" },
                                                    { Kind::createRelationship, "relationship" },
                                                    { Kind::createCorrection, "correction" } };
    for (const auto &[kind, id] : plain)
        EXPECT_EQ(FirmEntityDiligenceSheet::make(kind).id(), id);
}

TEST(EntityDiligenceValues, SplitAndNilIfEmpty)
{
    // The parts are trimmed and empty ones dropped: the four pieces between these commas leave
    // three names. The full-width comma in the next line is no separator, and the repeated `a`
    // further down stays twice.
    EXPECT_EQ(Sheet::split("甲公司, 乙公司,,  丙 "), (std::vector<std::string> { "甲公司", "乙公司", "丙" }));
    EXPECT_EQ(Sheet::split("甲公司，乙公司"), (std::vector<std::string> { "甲公司，乙公司" }));
    EXPECT_EQ(Sheet::split(" , ,\t,"), std::vector<std::string> {});
    EXPECT_EQ(Sheet::split(""), std::vector<std::string> {});
    EXPECT_EQ(Sheet::split("a,a"), (std::vector<std::string> { "a", "a" }));
    EXPECT_EQ(Sheet::nilIfEmpty("  s-9 \n"), "s-9");
    EXPECT_EQ(Sheet::nilIfEmpty(" \t "), std::nullopt);
}

TEST(EntityDiligenceValues, OwnershipPercentages)
{
    // The text is a percentage and the result is in hundredths of a percent. 33.333 gives 3333.3
    // and becomes 3333, 0.125 gives 12.5 and becomes 13, 0.0049 gives 0.49 and becomes 0. Negative
    // values and values above 100 pass through unchanged in kind. Empty text means no value and is
    // not a refusal.
    const std::pair<const char *, std::optional<std::int64_t>> sent[] = {
        { "25", 2500 },  { "12.5", 1250 }, { "33.333", 3333 }, { "0.125", 13 }, { "0.0049", 0 },
        { "1e1", 1000 }, { "100", 10000 }, { "-1", -100 },     { "150", 15000 }, { "", std::nullopt },
    };
    for (const auto &[text, basisPoints] : sent)
        EXPECT_EQ(Sheet::ownershipBasisPoints(text), (Sheet::Ownership { false, basisPoints })) << text;
    // Refused means the user typed something that is not a plain number, and that differs from
    // leaving the field empty. 1e20 is a number, but times 100 it is far past the largest 64-bit
    // integer, about 9.2e18.
    for (const char *text : { "25%", " 25", "25 ", "\t25", "inf", "nan", "-inf", "1e20", "２５", "25,5", "abc" })
        EXPECT_EQ(Sheet::ownershipBasisPoints(text), (Sheet::Ownership { true, std::nullopt })) << text;
    // The explicit length keeps the zero byte inside the string. A parser that stopped at it would
    // read a clean 25, so the whole length has to be looked at.
    EXPECT_TRUE(Sheet::ownershipBasisPoints(std::string("25\0", 3)).refused);
}

TEST(EntityDiligenceValues, RecordFormats)
{
    // The direction isolates around service text are stripped before comparing. A timestamp is cut
    // to its day, and text of another shape, like the next one, is shown as it came.
    EXPECT_EQ(EntityDiligenceFormat::date("2027-01-01T00:00:00Z").remove(QChar(0x2068)).remove(QChar(0x2069)),
              QStringLiteral("2027-01-01"));
    EXPECT_EQ(EntityDiligenceFormat::date("20270101").remove(QChar(0x2068)).remove(QChar(0x2069)),
              QStringLiteral("20270101"));
    // Twelve characters of the sixty-four remain, followed by an ellipsis.
    EXPECT_EQ(EntityDiligenceFormat::digest(std::string(64, 'a')).remove(QChar(0x2068)).remove(QChar(0x2069)),
              QStringLiteral("aaaaaaaaaaaa…"));
    EXPECT_EQ(EntityDiligenceFormat::ownership(2500), QStringLiteral("持有 25.00%"));
    // Hundredths of a percent are shown with two decimals, so 1 becomes 0.01 and -150 becomes
    // -1.50 with a single sign in front.
    EXPECT_EQ(EntityDiligenceFormat::ownership(1), QStringLiteral("持有 0.01%"));
    EXPECT_EQ(EntityDiligenceFormat::ownership(0), QStringLiteral("持有 0.00%"));
    EXPECT_EQ(EntityDiligenceFormat::ownership(-150), QStringLiteral("持有 -1.50%"));
    EXPECT_EQ(EntityDiligenceFormat::ownership(std::nullopt), QStringLiteral("不适用持有比例"));
    // The smallest 64-bit value has no positive counterpart, so a format that negates it first
    // would overflow. The exact text does not matter here, just that there is one.
    EXPECT_FALSE(EntityDiligenceFormat::ownership(INT64_MIN).isEmpty());
}

// --- Ledger ---

TEST_F(WorkbenchTest, LedgerLoadingEmptyAndFailedFirstLoad)
{
    // The slow answer keeps the first load running while the loading line is checked. The view is
    // built by hand below because open() waits for the load to end and would miss that state.
    firm.override("/entity-diligence/subjects", delayed(ScriptedAnswer::json(200, "[]"), 400ms));
    view = std::make_unique<EntityDiligenceWorkbenchView>(FirmAPIClient(APIConfiguration { firm.service.baseURL() }), "T");
    view->resize(900, 640);
    view->show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(shown("ledgerLoading"));
    EXPECT_EQ(named<ActivityLine>("ledgerLoading")->text(), QStringLiteral("正在读取主体…"));
    settle();
    EXPECT_TRUE(shown("ledgerEmpty"));
    EXPECT_EQ(named<UnavailablePlaceholder>("ledgerEmpty")->description(), QStringLiteral("创建第一条人工主体登记。"));
    EXPECT_TRUE(shown("noSubjectPlaceholder"));
    EXPECT_FALSE(shown("ledgerFailure"));
    grabScreen(view.get(), QStringLiteral("entity-ledger-empty"));

    // A failed first load says why and offers a retry, instead of "暂无主体" with no way out.
    view.reset();
    // The detail contains tags, and the line must show them as characters. The wording itself
    // sounds like a success, yet it has to appear as the failure.
    firm.override("/entity-diligence/subjects", ScriptedAnswer::json(503, R"({"detail":"该更正已提交复核<b>失败</b>"})"));
    open();
    ASSERT_TRUE(shown("ledgerFailure"));
    EXPECT_EQ(named<MessageLine>("ledgerFailureLine")->text(), QStringLiteral("该更正已提交复核<b>失败</b>"));
    grabScreen(view.get(), QStringLiteral("entity-ledger-failed"));
    // The override would win over the subjects that populate() sets, so it has to go before the
    // retry.
    firm.clearOverride("/entity-diligence/subjects");
    firm.populate();
    named<QPushButton>("ledgerRefreshButton")->click();
    settle();
    EXPECT_FALSE(shown("ledgerFailure"));
    EXPECT_EQ(rows("subjectRow").size(), 2u);
}

TEST_F(WorkbenchTest, LedgerRowsPillsAndSelectionByClickAndKeyboard)
{
    firm.populate();
    open();
    const auto subjectRows = rows("subjectRow");
    ASSERT_EQ(subjectRows.size(), 2u);
    EXPECT_EQ(subjectRows[0]->accessibleName(), QStringLiteral("华东实业有限公司，当前来源 1 条"));
    EXPECT_EQ(subjectRows[0]->findChild<StatusPill *>(QStringLiteral("sourcePill"))->text(), QStringLiteral("来源 1"));
    auto *pending = subjectRows[0]->findChild<StatusPill *>(QStringLiteral("pendingPill"));
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->text(), QStringLiteral("待更正 2"));
    EXPECT_EQ(pending->tone(), MacTheme::warning());
    // `s-2` comes without pending corrections, and the pill is not created for it at all, rather
    // than hidden or shown with a zero.
    EXPECT_FALSE(subjectRows[1]->findChild<StatusPill *>(QStringLiteral("pendingPill"))) << "only from 1";
    EXPECT_EQ(labelText(subjectRows[0], "subjectCode").remove(QChar(0x2068)).remove(QChar(0x2069)),
              QStringLiteral("CN · 9131****0001"));

    view->setTab(FirmEntityDiligenceTab::events);
    // Drops the requests of the first load, among them the events of `s-1`. The counts below start
    // from here, which is why `s-1` can be expected at 0 after the arrow key and at 1 after
    // Return.
    firm.service.resetRecords();
    // A row is a button underneath, so click() follows the same path as a mouse press.
    static_cast<QAbstractButton *>(subjectRows[1])->click();
    settle();
    EXPECT_EQ(view->store()->selectedSubjectID(), "s-2");
    EXPECT_EQ(firm.service.requests("GET", "/entity-diligence/subjects/s-2/events").size(), 1u) << "a click loads";
    EXPECT_EQ(view->tab(), FirmEntityDiligenceTab::events) << "the tab survives a subject change";
    EXPECT_EQ(named<QLabel>("headerLegalName")->text(), QStringLiteral("西南贸易有限公司"));

    // The ledger is one stop, its selected row. The arrows move its own selection: the header follows at once, and
    // the records wait for a press, which Space and Return make.
    EXPECT_EQ(subjectRows[0]->focusPolicy(), Qt::ClickFocus);
    EXPECT_EQ(subjectRows[1]->focusPolicy(), Qt::StrongFocus);
    subjectRows[1]->setFocus(Qt::TabFocusReason);
    QTest::keyClick(subjectRows[1], Qt::Key_Up);
    settle();
    EXPECT_EQ(view->store()->selectedSubjectID(), "s-1");
    EXPECT_EQ(view->focusWidget(), subjectRows[0]);
    EXPECT_EQ(named<QLabel>("headerLegalName")->text(), QStringLiteral("华东实业有限公司"));
    EXPECT_EQ(firm.service.requests("GET", "/entity-diligence/subjects/s-1/events").size(), 0u) << "a key loads nothing";
    QTest::keyClick(subjectRows[0], Qt::Key_Return);
    settle();
    EXPECT_EQ(firm.service.requests("GET", "/entity-diligence/subjects/s-1/events").size(), 1u) << "a press loads";
}

// --- Header, menu and overview ---

// The legal name in the header and the statement a reviewer decides on are read whole, however long: each shows its
// last line and the user can scroll there, while the tabs keep their room.
// A screen reader gets a ledger row and an event as the screen shows them: none of the direction overrides,
// isolates and zero-width characters the service sent, which the screen shows nothing for.
TEST_F(WorkbenchTest, LedgerRowsAndEventsReachAScreenReaderAsShown)
{
    firm.populate();
    json subject = subjectJSON("s-1");
    // An override, an isolate pair, a zero-width space, a joiner, a direction mark and a byte
    // order mark are scattered through the name. What is spoken must be the eight plain characters
    // of the company name.
    subject["legal_name"] = "\u202e华东\u2067实业\u2069\u200b有限\u200d公\u200e司\ufeff";
    firm.setSubjects(json::array({ subject }));
    json chain = eventsJSON(1);
    chain[0]["action"] = "\u202bsnapshot\u2060.create\u2066";
    chain[0]["resource_type"] = "\u200fsubject\u200c";
    firm.setList("s-1/events", chain);
    open();
    const auto subjectRows = rows("subjectRow");
    ASSERT_EQ(subjectRows.size(), 1u);
    EXPECT_EQ(subjectRows[0]->accessibleName().toStdString(), "华东实业有限公司，当前来源 1 条");

    view->setTab(FirmEntityDiligenceTab::events);
    settle();
    // Events are items of a model and not widgets, so their spoken text is read from the model's
    // accessible text role.
    const QAbstractItemModel *events = named<QListView>("eventList")->model();
    ASSERT_EQ(events->rowCount(), 1);
    const QString spoken = events->index(0, 0).data(Qt::AccessibleTextRole).toString();
    EXPECT_TRUE(spoken.contains(QStringLiteral("snapshot.create"))) << spoken.toStdString();
    EXPECT_TRUE(spoken.contains(QStringLiteral("subject · v"))) << spoken.toStdString();
    // The list goes beyond the marks put into this record. U+2068, for one, is not in it, so
    // isolates that the view's own formatting adds must not reach the spoken text either.
    for (const char16_t mark : { u'\u200b', u'\u200c', u'\u200d', u'\u200e', u'\u200f', u'\u202b', u'\u202e',
                                 u'\u2060', u'\u2066', u'\u2067', u'\u2068', u'\u2069', u'\ufeff' })
        EXPECT_FALSE(spoken.contains(QChar(mark))) << "U+" << std::hex << int(mark);
}

TEST_F(WorkbenchTest, TheLegalNameAndACorrectionStatementAreShownWhole)
{
    firm.populate();
    // Known endings make the check possible: a text counts as shown whole when its last line,
    // which carries this ending, can be reached.
    const QString nameEnd = QStringLiteral("（深圳）有限公司");
    const QString statementEnd = QStringLiteral("更正依据：2025 年年报第 3 页。");
    json subject = subjectJSON("s-1");
    subject["legal_name"] = longTextEndingWith(nameEnd, 600).toStdString();
    firm.setSubjects(json::array({ subject }));
    json correction = correctionJSON("c1");
    correction["statement"] = longTextEndingWith(statementEnd, 3000).toStdString();
    firm.setList("s-1/corrections", json::array({ correction }));
    open({ 980, 680 });

    auto *name = named<NaturalWidthLabel>("headerLegalName");
    EXPECT_TRUE(shownWholeToItsLastLine(name, nameEnd));
    QWidget *nameArea = named("headerLegalNameArea");
    ASSERT_TRUE(nameArea);
    // The name may be hundreds of characters long, but its area is held to four lines and scrolls
    // beyond that. Without the bound it would push the tabs off a window 680 high.
    EXPECT_LE(nameArea->height(), 4 * name->fontMetrics().lineSpacing()) << "the tabs keep their room";
    EXPECT_GT(named("tabArea")->height(), 200);
    grabScreen(view.get(), QStringLiteral("entity-long-legal-name"));

    view->setTab(FirmEntityDiligenceTab::corrections);
    waitForLists();
    const auto corrections = rows("correctionRow");
    ASSERT_EQ(corrections.size(), 1u);
    auto *statement = corrections[0]->findChild<NaturalWidthLabel *>(QStringLiteral("rowText"));
    EXPECT_TRUE(shownWholeToItsLastLine(statement, statementEnd));
    grabScreen(view.get(), QStringLiteral("entity-long-correction"));
}

// Two screen readers at once, each speaking the keyboard's place by the name it holds for its object: one keeps the
// name it first read of an object for as long as the object lives, the other takes each change of a name it is told.
struct TwoReaders
{
    // What both readers would say at one focus change. The guarded pointer turns null if the
    // object dies before the test looks at it.
    struct Heard
    {
        QPointer<QObject> object;
        QString kept;
        QString listened;
    };
    // The listener is a plain function without a place for state, so the three stores are function
    // statics. They outlive a single test, which is why the constructor empties them.
    static std::vector<Heard> &focus()
    {
        static std::vector<Heard> heard;
        return heard;
    }
    static QHash<QAccessible::Id, QString> &kept()
    {
        static QHash<QAccessible::Id, QString> names;
        return names;
    }
    static QHash<QAccessible::Id, QString> &listened()
    {
        static QHash<QAccessible::Id, QString> names;
        return names;
    }
    static void listen(QAccessibleEvent *event)
    {
        QAccessibleInterface *accessible = event->accessibleInterface();
        if (!accessible)
            return;
        const QAccessible::Id id = QAccessible::uniqueId(accessible);
        const QString name = accessible->text(QAccessible::Name);
        // A destroyed object is forgotten by both readers, so that a later object under the same
        // id is not announced with an old name.
        if (event->type() == QAccessible::ObjectDestroyed) {
            kept().remove(id);
            listened().remove(id);
            return;
        }
        // The order of these steps carries the meaning. If an object is first heard as A, both
        // readers hold A. A name change to B updates `listened` and leaves `kept` at A. A focus
        // event is recorded last, after the names it brings are stored, and would then give A and
        // B.
        if (!kept().contains(id))
            kept().insert(id, name);
        if (!listened().contains(id) || event->type() == QAccessible::NameChanged)
            listened().insert(id, name);
        if (event->type() == QAccessible::Focus)
            focus().push_back({ event->object(), kept().value(id), listened().value(id) });
    }

    TwoReaders()
    {
        focus().clear();
        kept().clear();
        listened().clear();
    }
    // A member initialiser runs before the constructor's body, so listening has begun by the time
    // the body clears the stores.
    ListenerInstalled installed { &listen };
};

// The subject's name in the header is heard as it shows after another subject is chosen with the arrows in the
// ledger (whose detail is not read): whether the reader takes the changes of names it is told or keeps what it
// first read of an object.
TEST_F(WorkbenchTest, TheHeaderIsHeardByTheNameItShows)
{
    firm.populate();
    const QString firstEnd = QStringLiteral("（第一主体）");
    const QString secondEnd = QStringLiteral("（第二主体）");
    json first = subjectJSON("s-1");
    first["legal_name"] = longTextEndingWith(firstEnd, 400).toStdString();
    json second = subjectJSON("s-2");
    second["legal_name"] = longTextEndingWith(secondEnd, 400).toStdString();
    firm.setSubjects(json::array({ first, second }));
    open({ 980, 680 });
    view->activateWindow();
    // Focus is given to widgets of the active window, so without this wait the focus events the
    // test listens for might not come.
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get(), windowWaitMs));
    TwoReaders readers;
    QWidget *header = named("headerLegalNameArea");
    ASSERT_TRUE(header);
    const auto heardOn = [](QWidget *place) {
        // Old entries go first, so the wait cannot be satisfied by an earlier focus. It checks the
        // last entry because moving the focus may report other objects on the way.
        TwoReaders::focus().clear();
        place->setFocus(Qt::TabFocusReason);
        return waitUntil([&] { return !TwoReaders::focus().empty() && TwoReaders::focus().back().object == place; });
    };
    const auto heardOnHeader = [&](const QString &end) {
        EXPECT_TRUE(heardOn(header));
        // The failed expectation above does not stop the lambda, and back() on an empty list would
        // be undefined, so it leaves here.
        if (TwoReaders::focus().empty())
            return;
        const TwoReaders::Heard heard = TwoReaders::focus().back();
        EXPECT_TRUE(heard.kept.endsWith(end)) << "a reader that keeps names: " << heard.kept.right(20).toStdString();
        EXPECT_TRUE(heard.listened.endsWith(end))
            << "a reader told of changes: " << heard.listened.right(20).toStdString();
    };
    ASSERT_EQ(header->focusPolicy(), Qt::StrongFocus) << "the name scrolls: a stop";
    heardOnHeader(firstEnd);

    const auto subjectRows = rows("subjectRow");
    ASSERT_EQ(subjectRows.size(), 2u);
    // Remembers the object the readers met first. The next check shows that this object is told of
    // the new name. The one after asks more: the reader that keeps names must also say the second
    // name, which works only if the focus arrives under an id it has no name for.
    const QAccessible::Id heardFirst = QAccessible::uniqueId(QAccessible::queryAccessibleInterface(header));
    ASSERT_TRUE(heardOn(subjectRows[0]));
    QTest::keyClick(subjectRows[0], Qt::Key_Down);
    ASSERT_TRUE(named<QLabel>("headerLegalName")->text().endsWith(secondEnd));
    EXPECT_TRUE(TwoReaders::listened().value(heardFirst).endsWith(secondEnd)) << "the change is told as it comes";
    heardOnHeader(secondEnd);
    // Back to the first subject, the name that was heard first: heard as it shows again.
    ASSERT_TRUE(heardOn(subjectRows[1]));
    // Returning to the first subject guards against a leftover from the second: both readers must
    // end on the first name again.
    QTest::keyClick(subjectRows[1], Qt::Key_Up);
    ASSERT_TRUE(named<QLabel>("headerLegalName")->text().endsWith(firstEnd));
    heardOnHeader(firstEnd);
}

TEST_F(WorkbenchTest, MenuEnablingRefreshAndOverviewCounts)
{
    firm.populate();
    open();
    EXPECT_TRUE(view->menuAction(Kind::createAuthorization)->isEnabled());
    EXPECT_TRUE(view->menuAction(Kind::createSnapshot)->isEnabled());
    EXPECT_TRUE(view->menuAction(Kind::createRelationship)->isEnabled());
    QStringList counts;
    for (auto *count : view->findChildren<QLabel *>(QStringLiteral("metricCount")))
        counts << count->text();
    // Of the two authorizations one is valid, so the first number is 1 and not 2. The last one is
    // the counter of 2 that populate() put on the subject.
    EXPECT_EQ(counts.join(QLatin1Char(',')), QStringLiteral("1,1,1,2")) << "valid authorizations, then counters";
    grabScreen(view.get(), QStringLiteral("entity-tab-overview"));

    // s-2 has no records at all: no valid authorization and no snapshot.
    firm.override("/entity-diligence/subjects/s-2/events", delayed(ScriptedAnswer::json(200, "[]"), 300ms));
    // The events of this subject answer after 300 milliseconds, which leaves time to see the
    // refresh button disabled before settle().
    view->store()->select("s-2");
    QCoreApplication::processEvents();
    EXPECT_FALSE(view->refreshButton()->isEnabled()) << "disabled while loading";
    settle();
    EXPECT_TRUE(view->refreshButton()->isEnabled());
    // Recording an authorization needs no earlier record, so it stays possible for a subject that
    // has nothing. The other three entries depend on records and are disabled.
    EXPECT_TRUE(view->menuAction(Kind::createAuthorization)->isEnabled());
    EXPECT_FALSE(view->menuAction(Kind::createSnapshot)->isEnabled());
    EXPECT_FALSE(view->menuAction(Kind::createRelationship)->isEnabled());
    EXPECT_FALSE(view->menuAction(Kind::createCorrection)->isEnabled());
    EXPECT_EQ(view->findChildren<QLabel *>(QStringLiteral("metricCount")).first()->text(), QStringLiteral("0"));
}

// --- Record tabs ---

TEST_F(WorkbenchTest, RecordTabsShowTheirFormatsControlsAndPlaceholders)
{
    firm.populate();
    open();
    view->setTab(FirmEntityDiligenceTab::authorizations);
    waitForLists();
    auto authorizations = rows("authorizationRow");
    ASSERT_EQ(authorizations.size(), 2u);
    // The row wraps service text in direction isolates. They are taken out so that the comparison
    // covers the words and their order.
    EXPECT_EQ(labelText(authorizations[0], "rowMeta").remove(QChar(0x2068)).remove(QChar(0x2069)),
              QStringLiteral("依据 contract · 到期 2027-01-01 · v3"));
    EXPECT_TRUE(authorizations[0]->findChild<QPushButton *>(QStringLiteral("revokeButton")));
    EXPECT_FALSE(authorizations[1]->findChild<QPushButton *>(QStringLiteral("revokeButton"))) << "not currently valid";
    EXPECT_EQ(authorizations[0]->findChild<StatusPill *>()->tone(), MacTheme::actionBlue());
    grabScreen(view.get(), QStringLiteral("entity-tab-authorizations"));
    authorizations[0]->findChild<QPushButton *>(QStringLiteral("revokeButton"))->click();
    QCoreApplication::processEvents();
    ASSERT_TRUE(view->activeSheet());
    EXPECT_EQ(view->activeSheet()->id(), "revoke-a1");
    view->commandSheet()->cancelButton()->click();
    QCoreApplication::processEvents();
    // Cancelling must clear the view's active sheet as well as close the window, or the view would
    // still count a sheet as open.
    EXPECT_FALSE(view->activeSheet());

    view->setTab(FirmEntityDiligenceTab::sources);
    waitForLists();
    ASSERT_EQ(rows("sourceRow").size(), 1u);
    EXPECT_EQ(rows("sourceRow")[0]->findChild<StatusPill *>()->text(), QStringLiteral("当前"));
    EXPECT_EQ(labelText(rows("sourceRow")[0], "rowMeta").remove(QChar(0x2068)).remove(QChar(0x2069)),
              QStringLiteral("载入 2026-01-03 · 有效至 2027-01-03"));
    grabScreen(view.get(), QStringLiteral("entity-tab-sources"));

    view->setTab(FirmEntityDiligenceTab::relationships);
    waitForLists();
    ASSERT_EQ(rows("relationshipRow").size(), 1u);
    EXPECT_EQ(labelText(rows("relationshipRow")[0], "rowText"), QStringLiteral("持有 25.00%"));
    EXPECT_EQ(labelText(rows("relationshipRow")[0], "rowManual"), QStringLiteral("人工记录，系统未推断"));
    grabScreen(view.get(), QStringLiteral("entity-tab-relationships"));

    view->setTab(FirmEntityDiligenceTab::corrections);
    waitForLists();
    auto corrections = rows("correctionRow");
    ASSERT_EQ(corrections.size(), 2u);
    auto *review = corrections[0]->findChild<QPushButton *>(QStringLiteral("reviewMenuButton"));
    ASSERT_TRUE(review);
    // The second correction has its status in capitals, so it gets no review menu.
    EXPECT_FALSE(corrections[1]->findChild<QPushButton *>(QStringLiteral("reviewMenuButton"))) << "exactly pending_review";
    EXPECT_EQ(corrections[0]->findChild<StatusPill *>()->tone(), MacTheme::actionBlue());
    grabScreen(view.get(), QStringLiteral("entity-tab-corrections"));
    // The entries are read once, and the second is triggered after the first sheet was rejected.
    // That relies on rejecting a sheet leaving the row and its menu in place.
    const QList<QAction *> entries = review->menu()->actions();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0]->text(), QStringLiteral("接受"));
    entries[0]->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(view->activeSheet()->id(), "resolve-accept-c1");
    view->commandSheet()->reject();
    QCoreApplication::processEvents();
    entries[1]->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(view->activeSheet()->id(), "resolve-reject-c1");
    view->commandSheet()->reject();
    QCoreApplication::processEvents();

    view->setTab(FirmEntityDiligenceTab::events);
    waitForLists();
    auto *events = named<QListView>("eventList");
    ASSERT_TRUE(events->isVisibleTo(view.get()));
    ASSERT_EQ(events->model()->rowCount(), 3);
    // The spoken text has three lines: number and action, then resource, version and day, then the
    // digest cut to twelve characters.
    const QString third = events->model()->index(2, 0).data(Qt::AccessibleTextRole).toString()
                              .remove(QChar(0x2068)).remove(QChar(0x2069));
    EXPECT_EQ(third, QStringLiteral("#3 · snapshot.create\nsnapshot · v1 · 2026-01-06\n事件摘要 000000000000…"));
    grabScreen(view.get(), QStringLiteral("entity-tab-events"));

    // Another subject with nothing recorded: every tab shows its own placeholder.
    view->store()->select("s-2");
    settle();
    const std::pair<FirmEntityDiligenceTab, const char *> empties[] = {
        { FirmEntityDiligenceTab::authorizations, "暂无查询授权|checkmark.shield" },
        { FirmEntityDiligenceTab::sources, "暂无受控来源快照|doc.text.magnifyingglass" },
        { FirmEntityDiligenceTab::relationships, "暂无主体关系|point.3.connected.trianglepath.dotted" },
        { FirmEntityDiligenceTab::corrections, "暂无更正事项|arrow.triangle.2.circlepath" },
        { FirmEntityDiligenceTab::events, "暂无审计事件|list.bullet.rectangle" },
    };
    for (const auto &[tab, expected] : empties) {
        // No wait is needed after the switch, since the records of `s-2` have been read and an
        // empty tab has no rows to build.
        view->setTab(tab);
        EXPECT_EQ(placeholderTitle(), QString::fromUtf8(expected));
    }
    grabScreen(view.get(), QStringLiteral("entity-tab-events-empty"));
}

// --- Message line ---

TEST_F(WorkbenchTest, MessageToneFollowsTheStoresKindNotItsWording)
{
    firm.populate();
    open();
    // The failure carries the words of a success on purpose. If the view chose the line by its
    // wording, it would show the green one.
    firm.override("/entity-diligence/subjects/s-1/snapshots",
                  ScriptedAnswer::json(409, R"({"detail":"该更正已提交复核"})"));
    view->refreshButton()->click();
    settle();
    EXPECT_TRUE(shown("failureMessageLine"));
    EXPECT_FALSE(shown("successMessageLine"));
    EXPECT_EQ(named<MessageLine>("failureMessageLine")->text(), QStringLiteral("该更正已提交复核"));

    firm.clearOverride("/entity-diligence/subjects/s-1/snapshots");
    firm.override("/entity-diligence/subjects", delayed(ScriptedAnswer::json(200, "[]"), 0ms));
    firm.clearOverride("/entity-diligence/subjects");
    // Slows the reload that follows the write, so there is a moment in which the write has
    // succeeded and the sheet is still open.
    firm.override("/entity-diligence/subjects/s-1/events", delayed(ScriptedAnswer::json(200, eventsJSON(3).dump()), 400ms));
    Sheet *sheet = openFromMenu(Kind::createAuthorization);
    sheet->field(QStringLiteral("purposeDescription"))->setText(QStringLiteral("签约前核查交易对手"));
    sheet->field(QStringLiteral("evidenceSHA"))->setText(QString(64, QLatin1Char('b')));
    sheet->confirmToggle()->setChecked(true);
    sheet->submitButton()->click();
    ASSERT_TRUE(waitUntil([&] { return view->store()->message().has_value() && shown("successMessageLine"); }));
    EXPECT_EQ(named<MessageLine>("successMessageLine")->text(), QStringLiteral("写入已提交并通过严格响应校验。"));
    EXPECT_TRUE(view->commandSheet()) << "the sheet waits for the reload";
    settle();
    ASSERT_TRUE(waitUntil([&] { return !view->commandSheet(); }));
    EXPECT_TRUE(shown("successMessageLine")) << "kept once the sheet has gone, though the reload replaced it";
    view->refreshButton()->click();
    // Checked right after the click and again once the reload is over: the line must go at once
    // and must not come back with the new data.
    EXPECT_FALSE(shown("successMessageLine")) << "gone with what the store does next";
    settle();
    EXPECT_FALSE(shown("successMessageLine"));
}

// The store's reload replaces a write's success while the sheet still covers it: the success shows once the sheet has
// gone and is told then, once for each write, in the same words each time, whichever form wrote it; a reload that
// failed is told instead, as behind the sheet it was not.
TEST_F(WorkbenchTest, EachWritesOutcomeIsShownAndToldOnceTheSheetHasGone)
{
    open({ 980, 680 });
    view->activateWindow();
    Listening listening;
    const QString success = QStringLiteral("写入已提交并通过严格响应校验。");
    const QString failure = QStringLiteral("事件链暂不可读");
    const auto submit = [&](Sheet *sheet) {
        sheet->confirmToggle()->setChecked(true);
        sheet->submitButton()->click();
        // Waits for the sheet and then for the store, because the outcome is shown and announced
        // once the sheet has gone.
        ASSERT_TRUE(waitUntil([&] { return !view->commandSheet(); }));
        settle();
    };
    const auto createSubject = [&] {
        Sheet *sheet = openSheet(FirmEntityDiligenceSheet::make(Kind::createSubject));
        ASSERT_TRUE(sheet);
        sheet->field(QStringLiteral("legalName"))->setText(QStringLiteral("新主体有限公司"));
        sheet->field(QStringLiteral("identifierSHA"))->setText(QString(64, QLatin1Char('d')));
        sheet->field(QStringLiteral("identifierMasked"))->setText(QStringLiteral("9131****0002"));
        submit(sheet);
    };
    const auto createAuthorization = [&] {
        Sheet *sheet = openFromMenu(Kind::createAuthorization);
        ASSERT_TRUE(sheet);
        sheet->field(QStringLiteral("purposeDescription"))->setText(QStringLiteral("签约前核查交易对手"));
        sheet->field(QStringLiteral("evidenceSHA"))->setText(QString(64, QLatin1Char('b')));
        submit(sheet);
    };
    const auto toldTimes = [&](const QString &text, int times) {
        // The events run before the first count is taken. waitUntil() would return as soon as the
        // number is right, so a second announcement still in the queue would go unnoticed without
        // these passes.
        for (int pass = 0; pass < 8; ++pass)
            QCoreApplication::processEvents();
        return waitUntil([&] { return Listening::timesSaid(text) == times; });
    };

    // The first subject of an empty ledger: its detail shows with the success above its tabs.
    firm.setSubjects(json::array({ subjectJSON("s-new") }));
    // The service does not store what is posted, so the new subject was put into the list
    // beforehand under the id `s-new` that the answer carries. The reload then finds it.
    createSubject();
    EXPECT_TRUE(shown("successMessageLine"));
    EXPECT_TRUE(toldTimes(success, 1)) << Listening::transcript();
    createSubject();
    EXPECT_TRUE(toldTimes(success, 2)) << "the same words for a second write" << Listening::transcript();
    createAuthorization();
    EXPECT_TRUE(shown("successMessageLine"));
    EXPECT_TRUE(toldTimes(success, 3)) << "the other form" << Listening::transcript();

    firm.override("/entity-diligence/subjects/s-new/events", ScriptedAnswer::json(500, R"({"detail":"事件链暂不可读"})"));
    // The write itself succeeds and the reload after it fails on the events. The failure must be
    // told once, and the count for the success must stay at 3.
    createAuthorization();
    EXPECT_FALSE(shown("successMessageLine"));
    EXPECT_TRUE(shown("failureMessageLine"));
    EXPECT_TRUE(toldTimes(failure, 1)) << Listening::transcript();
    EXPECT_TRUE(toldTimes(success, 3)) << Listening::transcript();
}

// --- Command sheet ---

TEST_F(WorkbenchTest, SheetsShowTheirTitlesDefaultsAndPreselection)
{
    firm.populate();
    // Only the third authorization is currently valid; the first snapshot is superseded.
    json first = authorizationJSON("a-1"), second = authorizationJSON("a-2"), third = authorizationJSON("a-3");
    // The first two are invalid, so a form that simply took the first entry would pre-select
    // `a-1`. The correct choice is `a-3`.
    first["is_currently_valid"] = false;
    second["is_currently_valid"] = false;
    third["purpose_description"] = "第三项授权";
    firm.setList("s-1/authorizations", json::array({ first, second, third }));
    json old = snapshotJSON("n-0");
    // A superseded snapshot is still offered, and being first in the list it is the one
    // pre-selected, as the expected `n-0` below shows.
    old["is_current"] = false;
    old["source_publisher"] = "旧登记机关";
    firm.setList("s-1/snapshots", json::array({ old, snapshotJSON("n-1") }));
    open({ 980, 680 });

    struct Case
    {
        FirmEntityDiligenceSheet sheet;
        const char *title;
        const char *confirmation;
    };
    // Taken from the loaded store, so the sheets below open on records the view really holds.
    // Index 2 is the valid authorization `a-3`.
    EntityDiligenceAuthorization authorization = view->store()->authorizations()[2];
    EntityDiligenceCorrection correction = view->store()->corrections()[0];
    const Case cases[] = {
        { FirmEntityDiligenceSheet::make(Kind::createSubject), "创建主体", "确认仅创建人工记录，不触发外部查询" },
        { FirmEntityDiligenceSheet::make(Kind::createAuthorization), "登记查询授权", "确认授权范围与数据最小化" },
        { FirmEntityDiligenceSheet::revoke(authorization), "撤销查询授权", "确认撤销不产生外部供应商副作用" },
        { FirmEntityDiligenceSheet::make(Kind::createSnapshot), "录入来源快照", "确认仅导入已取得的受控文档" },
        { FirmEntityDiligenceSheet::make(Kind::createRelationship), "记录主体关系", "确认该关系不是系统推断" },
        { FirmEntityDiligenceSheet::make(Kind::createCorrection), "提交更正申请", "确认保留原快照，不静默覆盖" },
        { FirmEntityDiligenceSheet::resolve(correction, "accept"), "接受更正", "确认历史快照继续保留" },
        { FirmEntityDiligenceSheet::resolve(correction, "reject"), "驳回更正", "确认历史快照继续保留" },
    };
    for (const Case &c : cases) {
        Sheet *sheet = openSheet(c.sheet);
        ASSERT_TRUE(sheet);
        EXPECT_EQ(sheet->title(), QString::fromUtf8(c.title));
        EXPECT_EQ(sheet->confirmToggle()->text(), QString::fromUtf8(c.confirmation));
        EXPECT_FALSE(sheet->submitButton()->isEnabled());
        EXPECT_GE(sheet->minimumWidth(), 600);
        EXPECT_GE(sheet->minimumHeight(), 500);
        grabScreen(sheet, QStringLiteral("entity-sheet-") + QString::fromStdString(c.sheet.id()));
        // A second picture at the smallest size the sheet allows shows whether title, fields and
        // buttons still fit there.
        sheet->resize(sheet->minimumSize());
        grabScreen(sheet, QStringLiteral("entity-sheet-min-") + QString::fromStdString(c.sheet.id()));
        sheet->confirmToggle()->setChecked(true);
        // The confirmation alone enables the button, although required text fields are still
        // empty. Missing or wrong input is therefore refused on submitting and not by the button.
        EXPECT_TRUE(sheet->submitButton()->isEnabled());
        sheet->cancelButton()->click();
        QCoreApplication::processEvents();
        EXPECT_FALSE(view->activeSheet());
    }
    EXPECT_TRUE(firm.posts().empty()) << "取消 sends nothing";

    // Each entry pairs a state name of the form with the raw value behind it, which is what gets
    // sent and differs from the text shown: the type `company` appears as 企业.
    const std::pair<Kind, std::vector<std::pair<const char *, const char *>>> defaults[] = {
        { Kind::createSubject, { { "entityType", "company" }, { "jurisdictionCode", "CN" }, { "legalName", "" } } },
        { Kind::createAuthorization,
          { { "lawfulPurpose", "counterparty_due_diligence" }, { "legalBasis", "legitimate_interest_assessed" },
            { "noticeState", "not_applicable" }, { "categories", "registration,ownership,control" } } },
        { Kind::createSnapshot,
          { { "category", "registration" }, { "sourceType", "official_registry_publication" },
            { "verificationState", "unverified" }, { "authorizationID", "a-3" } } },
        { Kind::createRelationship,
          { { "relationshipType", "affiliate" }, { "authorizationID", "a-3" }, { "snapshotID", "n-0" } } },
        { Kind::createCorrection, { { "reasonCategory", "inaccurate" }, { "snapshotID", "n-0" } } },
    };
    for (const auto &[kind, states] : defaults) {
        Sheet *sheet = openSheet(FirmEntityDiligenceSheet::make(kind));
        for (const auto &[state, value] : states)
            EXPECT_EQ(sheet->state(QString::fromLatin1(state)), value) << state;
        sheet->reject();
        QCoreApplication::processEvents();
    }
    Sheet *sheet = openSheet(FirmEntityDiligenceSheet::make(Kind::createRelationship));
    EXPECT_EQ(sheet->picker(QStringLiteral("authorizationID"))->count(), 1) << "only the currently valid one";
    EXPECT_EQ(sheet->picker(QStringLiteral("authorizationID"))->itemText(0), QStringLiteral("第三项授权"));
    EXPECT_EQ(sheet->picker(QStringLiteral("snapshotID"))->itemText(0), QStringLiteral("旧登记机关 · registration"));
    // Asking for a picker that this form does not have gives null, so tests can use it to check
    // that a field is absent.
    EXPECT_EQ(sheet->picker(QStringLiteral("entityType")), nullptr);
    sheet->reject();
    QCoreApplication::processEvents();

    sheet = openSheet(FirmEntityDiligenceSheet::make(Kind::createSubject));
    EXPECT_EQ(sheet->picker(QStringLiteral("entityType"))->currentText(), QStringLiteral("企业"));
    sheet->reject();
}

TEST_F(WorkbenchTest, RecordPickersFollowTheStoreAndNeverReplaceTheChoice)
{
    firm.populate();
    json second = authorizationJSON("a-2");
    second["purpose_description"] = "第二项授权";
    firm.setList("s-1/authorizations", json::array({ authorizationJSON("a1"), second }));
    firm.setList("s-1/snapshots", json::array({ snapshotJSON("n-1"), snapshotJSON("n-2") }));
    open({ 980, 680 });
    Sheet *sheet = openSheet(FirmEntityDiligenceSheet::make(Kind::createRelationship));
    ASSERT_TRUE(sheet);
    QComboBox *authorizations = sheet->picker(QStringLiteral("authorizationID"));
    QComboBox *snapshots = sheet->picker(QStringLiteral("snapshotID"));
    ASSERT_EQ(authorizations->count(), 2);
    // Picks the second entry in both lists, so that falling back to the first one after a reload
    // would be noticed.
    authorizations->setCurrentIndex(1);
    snapshots->setCurrentIndex(1);

    // Changes the service's lists and reloads the store while the sheet stays open, as happens
    // when somebody else works on the same subject.
    const auto reload = [&](json authorizationList, json snapshotList) {
        firm.setList("s-1/authorizations", std::move(authorizationList));
        firm.setList("s-1/snapshots", std::move(snapshotList));
        view->store()->refresh();
        settle();
    };
    // A new authorization appears and the chosen one is still offered: the choice stays.
    json third = authorizationJSON("a-3");
    third["purpose_description"] = "第三项授权";
    reload(json::array({ authorizationJSON("a1"), second, third }), json::array({ snapshotJSON("n-1"), snapshotJSON("n-2") }));
    // The picker is refilled in place: the pointer taken before the reload still serves, and the
    // choice is kept by id and not by position.
    EXPECT_EQ(authorizations->count(), 3);
    EXPECT_EQ(authorizations->itemText(2), QStringLiteral("第三项授权"));
    EXPECT_EQ(sheet->state(QStringLiteral("authorizationID")), "a-2");
    EXPECT_EQ(sheet->state(QStringLiteral("snapshotID")), "n-2");

    // The chosen authorization is no longer valid and the chosen snapshot is gone: both stay chosen, shown as
    // no longer listed, and the write goes out under them; the service decides.
    second["is_currently_valid"] = false;
    reload(json::array({ authorizationJSON("a1"), second, third }), json::array({ snapshotJSON("n-1") }));
    // The count stays at 3 but the contents differ: `a1` and `a-3` are offered, and the chosen
    // `a-2` is kept as an extra entry with the mark. For snapshots that makes 2, `n-1` and the
    // marked `n-2`.
    EXPECT_EQ(authorizations->count(), 3);
    EXPECT_EQ(authorizations->itemText(1), QStringLiteral("第三项授权"));
    EXPECT_EQ(sheet->state(QStringLiteral("authorizationID")), "a-2");
    EXPECT_TRUE(authorizations->currentText().startsWith(QStringLiteral("已不在列表中 · ")));
    EXPECT_TRUE(authorizations->currentText().contains(QStringLiteral("第二项授权")));
    EXPECT_EQ(snapshots->count(), 2);
    EXPECT_EQ(sheet->state(QStringLiteral("snapshotID")), "n-2");
    EXPECT_TRUE(snapshots->currentText().startsWith(QStringLiteral("已不在列表中 · ")));
    // Another reload keeps the mark once, and the choice.
    reload(json::array({ authorizationJSON("a1"), second, third }), json::array({ snapshotJSON("n-1") }));
    EXPECT_EQ(authorizations->count(), 3);
    // The text is built from an entry that may already carry the mark, so a second reload could
    // put it there twice.
    EXPECT_EQ(authorizations->currentText().count(QStringLiteral("已不在列表中")), 1);
    EXPECT_EQ(sheet->state(QStringLiteral("authorizationID")), "a-2");
    sheet->resize(660, 620);
    grabScreen(sheet, QStringLiteral("entity-sheet-unlisted-choice"));

    sheet->field(QStringLiteral("relatedName"))->setText(QStringLiteral("某关联方"));
    sheet->field(QStringLiteral("relatedSubjectID"))->setText(QStringLiteral("s-9"));
    sheet->confirmToggle()->setChecked(true);
    sheet->submitButton()->click();
    // Ends on a sent write or a refusal. The next assertion then prints the refusal instead of
    // failing on an empty list of posts.
    ASSERT_TRUE(waitUntil([&] { return !firm.posts().empty() || sheet->errorMessage(); }));
    ASSERT_FALSE(sheet->errorMessage()) << sheet->errorMessage()->toStdString();
    const json body = json::parse(firm.posts().back().body);
    EXPECT_EQ(body["authorization_id"], "a-2");
    EXPECT_EQ(body["source_snapshot_id"], "n-2");
    settle();
}

TEST_F(WorkbenchTest, RecordPickersPreselectOnlyWhenTheSheetComesOnScreen)
{
    firm.populate();
    // Replaces the list from populate(), so the sheet opens with nothing to pre-select and its
    // state is empty.
    firm.setList("s-1/authorizations", json::array());
    open({ 980, 680 });
    Sheet *sheet = openSheet(FirmEntityDiligenceSheet::make(Kind::createSnapshot));
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->state(QStringLiteral("authorizationID")), "");
    // A valid authorization that appears later is offered but not chosen for the user.
    firm.setList("s-1/authorizations", json::array({ authorizationJSON("a1") }));
    view->store()->refresh();
    settle();
    QComboBox *authorizations = sheet->picker(QStringLiteral("authorizationID"));
    EXPECT_EQ(authorizations->count(), 1);
    // The entry is offered, but the state stays empty. A record that arrives while the user is
    // filling in the form must not become the choice without a decision.
    EXPECT_EQ(sheet->state(QStringLiteral("authorizationID")), "");
    sheet->reject();
    QCoreApplication::processEvents();
    sheet = openSheet(FirmEntityDiligenceSheet::make(Kind::createSnapshot));
    EXPECT_EQ(sheet->state(QStringLiteral("authorizationID")), "a1") << "a new presentation pre-selects again";
    sheet->reject();
}

// A subject chosen with the arrows in the ledger shows before its records are read: a sheet opened for it then
// offers none of the previous subject's records, only those of the subject it writes for.
TEST_F(WorkbenchTest, RecordPickersOfferOnlyTheRecordsOfTheSubjectWrittenFor)
{
    firm.populate();
    open({ 980, 680 });
    const auto subjectRows = rows("subjectRow");
    ASSERT_EQ(subjectRows.size(), 2u);
    // Each pair names a form and one of its record pickers. The same pairs are checked twice,
    // before and after the selection moves.
    const struct
    {
        Kind sheet;
        const char *picker;
    } pickers[] = {
        { Kind::createSnapshot, "authorizationID" },
        { Kind::createRelationship, "authorizationID" },
        { Kind::createRelationship, "snapshotID" },
        { Kind::createCorrection, "snapshotID" },
    };
    for (const auto &[kind, name] : pickers) {
        SCOPED_TRACE(name);
        Sheet *sheet = openSheet(FirmEntityDiligenceSheet::make(kind));
        ASSERT_TRUE(sheet);
        // One entry proves that the pickers do fill for this subject, so the 0 expected further
        // down is not just an empty form. Of the two authorizations the invalid one is left out.
        EXPECT_EQ(sheet->picker(QString::fromLatin1(name))->count(), 1) << "the loaded subject's own record";
        sheet->reject();
        QCoreApplication::processEvents();
    }

    subjectRows[0]->setFocus(Qt::TabFocusReason);
    // An arrow key changes the selected subject without reading its records. The store then has
    // `s-2` selected while its lists still belong to `s-1`.
    QTest::keyClick(subjectRows[0], Qt::Key_Down);
    ASSERT_EQ(view->store()->selectedSubjectID(), "s-2");
    // If the lists were already empty, the pickers would be empty for the wrong reason and the
    // loop below would prove nothing.
    ASSERT_FALSE(view->store()->authorizations().empty()) << "the lists still hold the previous subject's records";
    for (const auto &[kind, name] : pickers) {
        SCOPED_TRACE(name);
        Sheet *sheet = openSheet(FirmEntityDiligenceSheet::make(kind));
        ASSERT_TRUE(sheet);
        EXPECT_EQ(sheet->picker(QString::fromLatin1(name))->count(), 0);
        EXPECT_EQ(sheet->state(QString::fromLatin1(name)), "");
        sheet->reject();
        QCoreApplication::processEvents();
    }
}

// The review sheet opens with the keyboard in its first field, below a long correction statement: the field is
// scrolled into view, so what the user types shows.
TEST_F(WorkbenchTest, TheReviewSheetShowsTheFieldItOpensOnBelowALongStatement)
{
    firm.populate();
    json correction = correctionJSON("c1");
    // Long enough to overflow the sheet, so that the field below it starts out of view.
    correction["statement"] = longTextEndingWith(QStringLiteral("更正依据：2025 年年报第 3 页。"), 3000).toStdString();
    firm.setList("s-1/corrections", json::array({ correction }));
    open({ 980, 680 });
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get(), windowWaitMs));
    view->setTab(FirmEntityDiligenceTab::corrections);
    waitForLists();
    auto *review = rows("correctionRow")[0]->findChild<QPushButton *>(QStringLiteral("reviewMenuButton"));
    ASSERT_TRUE(review);
    review->menu()->actions()[0]->trigger();
    QCoreApplication::processEvents();
    Sheet *sheet = view->commandSheet();
    ASSERT_TRUE(sheet);
    QLineEdit *note = sheet->field(QStringLiteral("resolutionNote"));
    ASSERT_TRUE(waitUntil([&] { return note->hasFocus(); }));
    // Scrolling to the field may follow the focus by a few passes of the event loop, so these run
    // before positions are measured.
    for (int pass = 0; pass < 5; ++pass)
        QCoreApplication::processEvents();
    auto *scroll = sheet->findChild<QScrollArea *>(QStringLiteral("sheetScroll"));
    ASSERT_TRUE(scroll);
    // Without a scroll range the field would be visible anyway, and the check below would pass
    // without testing the scrolling.
    ASSERT_GT(scroll->verticalScrollBar()->maximum(), 0) << "the statement is longer than the sheet";
    // Maps the field's corner into the coordinates of the visible part. The rectangle must lie
    // inside it completely, so a field cut off at the edge fails.
    const QRect field(note->mapTo(scroll->viewport(), QPoint(0, 0)), note->size());
    EXPECT_TRUE(scroll->viewport()->rect().contains(field))
        << "the field at y " << field.top() << " in a view " << scroll->viewport()->height() << " tall";
    grabScreen(sheet, QStringLiteral("entity-review-sheet-long-statement"));
    sheet->reject();
}

TEST_F(WorkbenchTest, ReturnInASheetSubmitsOnlyWhenItMayAndNeverDismisses)
{
    firm.populate();
    open({ 980, 680 });
    view->activateWindow();
    Sheet *sheet = openSheet(FirmEntityDiligenceSheet::make(Kind::createSubject));
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet, varnel::test::windowWaitMs));
    QLineEdit *name = sheet->field(QStringLiteral("legalName"));
    EXPECT_EQ(sheet->focusWidget(), sheet->picker(QStringLiteral("entityType")))
        << "the sheet starts at its first field, the chosen type";
    // In a dialog, Return presses the default button. Were it the cancel button, Return in a text
    // field would throw the form away.
    EXPECT_FALSE(sheet->cancelButton()->isDefault());
    name->setText(QStringLiteral("东方实业有限公司"));
    // Both keys are tried, since the main Return and the keypad Enter are different key codes. The
    // confirmation is left unchecked, which keeps submitting disabled.
    QTest::keyClick(name, Qt::Key_Return);
    QTest::keyClick(name, Qt::Key_Enter, Qt::KeypadModifier);
    QCoreApplication::processEvents();
    EXPECT_EQ(view->commandSheet(), sheet) << "submit is disabled: Return does nothing";
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(name->text(), QStringLiteral("东方实业有限公司"));
    EXPECT_TRUE(firm.posts().empty());
}

TEST_F(WorkbenchTest, SubmissionBuildsEachCommandFromTheForm)
{
    firm.populate();
    open({ 980, 680 });
    const auto submit = [&](Sheet *sheet) {
        sheet->confirmToggle()->setChecked(true);
        // The count is taken before the click, so the wait is for this write and not an earlier
        // one. If the form refuses, an empty value is returned and the checks on the body fail.
        const std::size_t before = firm.posts().size();
        sheet->submitButton()->click();
        EXPECT_TRUE(waitUntil([&] { return firm.posts().size() > before || sheet->errorMessage(); }));
        settle();
        const auto posts = firm.posts();
        return posts.size() > before ? json::parse(posts.back().body) : json();
    };

    Sheet *sheet = openFromMenu(Kind::createAuthorization);
    sheet->field(QStringLiteral("purposeDescription"))->setText(QStringLiteral("签约前核查交易对手"));
    sheet->field(QStringLiteral("evidenceSHA"))->setText(QString(64, QLatin1Char('b')));
    json body = submit(sheet);
    // The dates follow from the fixed instant, 11 December 2026 at 15:02:08 UTC, with the fraction
    // dropped. The expiry lies thirty days on, at 10 January, and the retention ends after one
    // year.
    EXPECT_EQ(body["valid_from"], "2026-12-11T15:02:08Z");
    EXPECT_EQ(body["expires_at"], "2027-01-10T15:02:08Z");
    EXPECT_EQ(body["retention_until"], "2027-12-11T15:02:08Z");
    EXPECT_FALSE(view->commandSheet()) << "success closes the sheet";

    sheet = openFromMenu(Kind::createSnapshot);
    sheet->field(QStringLiteral("sourcePublisher"))->setText(QStringLiteral("登记机关"));
    for (const char *name : { "referenceSHA", "receiptSHA", "payloadSHA" })
        sheet->field(QString::fromLatin1(name))->setText(QString(64, QLatin1Char('c')));
    sheet->field(QStringLiteral("provenanceNote"))->setText(QStringLiteral("由承办律师从登记机关取得"));
    body = submit(sheet);
    EXPECT_EQ(body["captured_at"], "2026-12-11T15:02:08Z");
    // Ninety days after capture: 20 more in December, 31 in January, 28 in February and 11 in
    // March.
    EXPECT_EQ(body["expires_at"], "2027-03-11T15:02:08Z");
    // An optional date that was not filled in is left out of the body, rather than sent empty.
    EXPECT_FALSE(body.contains("effective_at"));
    // The form was not told which authorization to use. This is the one valid entry, pre-selected
    // when the sheet opened.
    EXPECT_EQ(body["authorization_id"], "a1");

    sheet = openSheet(FirmEntityDiligenceSheet::make(Kind::createSubject));
    sheet->field(QStringLiteral("legalName"))->setText(QStringLiteral("新主体有限公司"));
    sheet->field(QStringLiteral("identifierSHA"))->setText(QString(64, QLatin1Char('d')));
    sheet->field(QStringLiteral("identifierMasked"))->setText(QStringLiteral("9131****0002"));
    sheet->field(QStringLiteral("aliases"))->setText(QStringLiteral("甲公司, 乙公司,,  丙 "));
    body = submit(sheet);
    EXPECT_EQ(body["aliases"], json::array({ "甲公司", "乙公司", "丙" }));

    // Percentages: what is sent, and what refuses submission before anything is sent.
    const std::pair<const char *, std::optional<std::int64_t>> percentages[] = {
        { "25", 2500 }, { "33.333", 3333 }, { "0.0049", 0 }, { "-1", -100 }, { "", std::nullopt },
    };
    for (const auto &[typed, basisPoints] : percentages) {
        sheet = openFromMenu(Kind::createRelationship);
        sheet->field(QStringLiteral("relatedName"))->setText(QStringLiteral("某控股股东"));
        // The spaces around the id must not reach the service, so `s-9` is expected below.
        sheet->field(QStringLiteral("relatedSubjectID"))->setText(QStringLiteral("  s-9  "));
        sheet->field(QStringLiteral("ownershipPercent"))->setText(QString::fromUtf8(typed));
        body = submit(sheet);
        EXPECT_EQ(body["related_subject_id"], "s-9");
        // Zero and nothing are different statements. `0.0049` rounds to 0 and is sent as 0, while
        // an empty field leaves the key out.
        if (basisPoints)
            EXPECT_EQ(body["ownership_basis_points"], *basisPoints) << typed;
        else
            EXPECT_FALSE(body.contains("ownership_basis_points")) << typed;
    }
    for (const char *typed : { "25%", " 25", "inf", "nan", "1e20" }) {
        sheet = openFromMenu(Kind::createRelationship);
        sheet->field(QStringLiteral("relatedName"))->setText(QStringLiteral("某控股股东"));
        sheet->field(QStringLiteral("relatedSubjectID"))->setText(QStringLiteral("s-9"));
        sheet->field(QStringLiteral("ownershipPercent"))->setText(QString::fromUtf8(typed));
        const std::size_t before = firm.posts().size();
        sheet->confirmToggle()->setChecked(true);
        sheet->submitButton()->click();
        // One pass is enough, because the refusal comes from the form itself and no answer is
        // awaited.
        QCoreApplication::processEvents();
        // The text is a view with its own length, so data and size are passed together instead of
        // relying on a terminating zero.
        EXPECT_EQ(sheet->errorMessage(), QString::fromUtf8(Sheet::percentageText.data(), Sheet::percentageText.size()))
            << typed;
        EXPECT_EQ(firm.posts().size(), before) << typed;
        sheet->reject();
        QCoreApplication::processEvents();
    }
    // Both related fields blank: the command's own refusal.
    sheet = openFromMenu(Kind::createRelationship);
    sheet->field(QStringLiteral("relatedName"))->setText(QStringLiteral("某控股股东"));
    // Three spaces count as no id. The name alone does not identify a related party, so the
    // command refuses and its text appears in the sheet.
    sheet->field(QStringLiteral("relatedSubjectID"))->setText(QStringLiteral("   "));
    sheet->confirmToggle()->setChecked(true);
    sheet->submitButton()->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(sheet->errorMessage(), QStringLiteral("关系必须绑定授权、来源快照和唯一的关联主体标识，且不得由系统推断。"));
    sheet->reject();
    QCoreApplication::processEvents();
}

TEST_F(WorkbenchTest, RefusedWriteKeepsTheSheetAndRetriesUnderANewKey)
{
    firm.populate();
    json four = authorizationJSON("a1");
    // The sheet will be opened on version 4 and the list then moved to version 5, so the two can
    // be told apart in what is sent.
    four["version"] = 4;
    firm.setList("s-1/authorizations", json::array({ four }));
    open({ 980, 680 });
    view->setTab(FirmEntityDiligenceTab::authorizations);
    waitForLists();
    rows("authorizationRow")[0]->findChild<QPushButton *>(QStringLiteral("revokeButton"))->click();
    QCoreApplication::processEvents();
    Sheet *sheet = view->commandSheet();
    ASSERT_TRUE(sheet);
    // The service moves on and the lists reload behind the sheet: the version sent is the one the row showed.
    json five = four;
    five["version"] = 5;
    firm.setList("s-1/authorizations", json::array({ five }));
    view->store()->refresh();
    settle();
    // Confirms that the store has moved on. Otherwise a sheet that took the version from the store
    // would send 4 as well and pass.
    ASSERT_EQ(view->store()->authorizations()[0].version, 5);
    firm.override("POST /entity-diligence/subjects/s-1/authorizations/a1/revoke",
                  ScriptedAnswer::json(409, R"({"detail":"版本冲突：授权已变更"})"));
    sheet->field(QStringLiteral("statement"))->setText(QStringLiteral("委托终止"));
    sheet->field(QStringLiteral("evidenceSHA"))->setText(QString(64, QLatin1Char('a')));
    sheet->confirmToggle()->setChecked(true);
    sheet->submitButton()->click();
    ASSERT_TRUE(waitUntil([&] { return sheet->errorMessage().has_value(); }));
    EXPECT_EQ(sheet->errorMessage(), QStringLiteral("版本冲突：授权已变更"));
    EXPECT_EQ(view->commandSheet(), sheet);
    // A refusal leaves the input in place, so the retry below submits the same form without
    // filling it in again.
    EXPECT_EQ(sheet->field(QStringLiteral("statement"))->text(), QStringLiteral("委托终止"));
    grabScreen(sheet, QStringLiteral("entity-sheet-revoke-conflict"));

    firm.clearOverride("POST /entity-diligence/subjects/s-1/authorizations/a1/revoke");
    sheet->submitButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !view->commandSheet(); }));
    const auto posts = firm.posts();
    ASSERT_EQ(posts.size(), 2u);
    // The retry still sends 4. A newer version is not taken over silently, because the user
    // decided on the record as the row showed it.
    EXPECT_EQ(json::parse(posts[1].body)["expected_version"], 4);
    // An idempotency key tells a service that two requests are the same one. After a refusal the
    // retry is a new attempt, so it has to carry a new key.
    EXPECT_NE(posts[0].header("Idempotency-Key"), posts[1].header("Idempotency-Key"));
}

TEST_F(WorkbenchTest, BusyStoreAndPreviousSubjectKeepTheSheetOpenWithAText)
{
    firm.populate();
    open({ 980, 680 });
    // A write from elsewhere is running: the store does not take this one.
    firm.override("POST /entity-diligence/subjects", delayed(ScriptedAnswer::json(201, subjectJSON("s-new").dump()), 500ms));
    // Started on the store directly, without a sheet, and held for 500 milliseconds by the
    // override. The store is busy while the second form is filled in.
    view->store()->createSubject(EntitySubjectCreate::make("company", "某公司", "CN", digest('d'), "91****", {}, true), {});
    Sheet *sheet = openFromMenu(Kind::createCorrection);
    sheet->field(QStringLiteral("statement"))->setText(QStringLiteral("登记地址已于去年变更。"));
    sheet->field(QStringLiteral("evidenceSHA"))->setText(QString(64, QLatin1Char('f')));
    sheet->confirmToggle()->setChecked(true);
    EXPECT_FALSE(sheet->submitButton()->isEnabled()) << "disabled while a write runs";
    // The button is disabled, so submit() is called directly to reach the case in which the store
    // declines. The form then has to stay open and say so.
    sheet->submit();
    ASSERT_TRUE(waitUntil([&] { return sheet->errorMessage().has_value(); }));
    EXPECT_EQ(sheet->errorMessage(), QString::fromUtf8(Sheet::busyText.data(), Sheet::busyText.size()));
    settle();
    sheet->reject();
    QCoreApplication::processEvents();

    // A sheet opened on a record of the previous subject while the next one loads.
    view->setTab(FirmEntityDiligenceTab::corrections);
    waitForLists();
    // Fetched before the selection changes, since the row belongs to `s-1`. The delayed events of
    // `s-2` keep the load running while its menu entry is triggered.
    auto *review = rows("correctionRow")[0]->findChild<QPushButton *>(QStringLiteral("reviewMenuButton"));
    firm.override("/entity-diligence/subjects/s-2/events", delayed(ScriptedAnswer::json(200, "[]"), 500ms));
    view->store()->select("s-2");
    review->menu()->actions()[0]->trigger();
    QCoreApplication::processEvents();
    sheet = view->commandSheet();
    ASSERT_TRUE(sheet);
    sheet->field(QStringLiteral("resolutionNote"))->setText(QStringLiteral("核实无误"));
    sheet->field(QStringLiteral("evidenceSHA"))->setText(QString(64, QLatin1Char('a')));
    sheet->confirmToggle()->setChecked(true);
    sheet->submit();
    ASSERT_TRUE(waitUntil([&] { return sheet->errorMessage().has_value(); }));
    // The correction belongs to `s-1` and the selected subject is now `s-2`. The mismatch is
    // refused with a text, and the last check confirms that nothing was posted for the correction.
    EXPECT_EQ(sheet->errorMessage(), QStringLiteral("主体资信资源标识无效。"));
    settle();
    EXPECT_TRUE(firm.service.requests("POST", "/entity-diligence/subjects/s-1/corrections/c1/resolve").empty());
}

TEST_F(WorkbenchTest, AResultAfterTheSheetClosedIsDroppedAndTheReloadStillRuns)
{
    firm.populate();
    open({ 980, 680 });
    firm.override("POST /entity-diligence/subjects", delayed(ScriptedAnswer::json(201, subjectJSON("s-new").dump()), 300ms));
    Sheet *sheet = openSheet(FirmEntityDiligenceSheet::make(Kind::createSubject));
    sheet->field(QStringLiteral("legalName"))->setText(QStringLiteral("新主体有限公司"));
    sheet->field(QStringLiteral("identifierSHA"))->setText(QString(64, QLatin1Char('d')));
    sheet->field(QStringLiteral("identifierMasked"))->setText(QStringLiteral("9131****0002"));
    sheet->confirmToggle()->setChecked(true);
    sheet->submitButton()->click();
    QCoreApplication::processEvents();
    // The answer is held for 300 milliseconds, so the sheet closes while its write is still under
    // way. The result then arrives for a form that no longer exists.
    sheet->cancelButton()->click();
    QCoreApplication::processEvents();
    EXPECT_FALSE(view->commandSheet());
    // Forgets the requests of the first load, so that the next GET of the ledger can only be the
    // reload that follows the write.
    firm.service.resetRecords();
    ASSERT_TRUE(waitUntil([&] { return !firm.service.requests("GET", "/entity-diligence/subjects").empty(); }));
    settle();
    // Checked once the store is at rest, when the late result has been dealt with: it must not
    // bring a sheet back.
    EXPECT_FALSE(view->activeSheet());
}

// --- Hostile service data ---

TEST_F(WorkbenchTest, HostileTextsManyRowsAndALongChainStayPlainAndResponsive)
{
    // Ten thousand letters without a space, so there is nowhere to wrap. A layout that grows with
    // its text would become far wider than the window.
    const std::string huge(10000, 'W');
    // Tags, an entity, a link and a right-to-left override before Hebrew letters: shown as rich
    // text this would change the look, and without isolation it would reorder what follows.
    const std::string markup = "<b>粗体</b> &amp; <a href='https://x.example'>链接</a> \u202e\u05d0\u05d1";
    json subjects = json::array();
    for (int i = 0; i < 100; ++i) {
        json subject = subjectJSON("s-" + std::to_string(i));
        subject["legal_name"] = i == 0 ? huge : markup + std::to_string(i);
        subject["registration_identifier_masked"] = i == 0 ? huge : "\u200f91&31";
        subject["entity_type"] = markup;
        // Cycles through 0, 1 and 2, so rows with and without the pending pill alternate down the
        // ledger.
        subject["pending_correction_count"] = i % 3;
        subjects.push_back(subject);
    }
    firm.setSubjects(subjects);
    json authorization = authorizationJSON("a-0", "s-0");
    authorization["purpose_description"] = huge;
    authorization["lawful_purpose"] = markup;
    authorization["status"] = huge;
    // Shorter than a date, so cutting out the day must cope with text that ends early. The empty
    // capture time further down is the extreme case.
    authorization["expires_at"] = "2027";
    authorization["legal_basis_code"] = huge;
    json authorizations = json::array();
    for (int i = 0; i < 100; ++i) {
        json row = authorization;
        row["id"] = "a-" + std::to_string(i);
        if (i > 0) {
            // The list's body stays under the cap: one row carries the long texts.
            row["purpose_description"] = markup;
            row["status"] = "active";
            row["legal_basis_code"] = "\u200f" + std::to_string(i);
        }
        authorizations.push_back(row);
    }
    firm.setList("s-0/authorizations", authorizations);
    json snapshot = snapshotJSON("n-0", "s-0");
    snapshot["source_publisher"] = huge;
    snapshot["provenance_note"] = markup + huge;
    snapshot["is_current"] = false;
    snapshot["dispute_state"] = "";
    snapshot["captured_at"] = "";
    firm.setList("s-0/snapshots", json::array({ snapshot }));
    json correction = correctionJSON("c-0", "s-0");
    correction["statement"] = huge;
    correction["reason_category"] = markup;
    firm.setList("s-0/corrections", json::array({ correction }));
    // A chain near the 1 MiB cap.
    json chain = eventsJSON(2000);
    for (auto &event : chain)
        event["action"] = "snapshot.create " + std::string(20, 'x');
    // The two bounds keep the test honest: the chain must stay under 1 MiB, which is 1048576
    // bytes, to be accepted, and above 900000 bytes to be a real load.
    ASSERT_LT(chain.dump().size(), 1048576u);
    ASSERT_GT(chain.dump().size(), 900000u);
    firm.setList("s-0/events", chain);
    open({ 880, 620 });

    auto *ledger = named<QLabel>("headerLegalName");
    EXPECT_EQ(ledger->textFormat(), Qt::PlainText);
    for (QLabel *label : view->findChildren<QLabel *>())
        EXPECT_NE(label->textFormat(), Qt::RichText);
    // The minimum width of the content may exceed the window by 400 at the most, 1280 in all,
    // although one name has ten thousand letters.
    EXPECT_LE(view->findChild<QWidget *>(QStringLiteral("workbenchSplitter"))->minimumSizeHint().width(), 880 + 400);
    EXPECT_LE(named("subjectLedger")->width(), 340);
    grabScreen(view.get(), QStringLiteral("entity-hostile-overview"));

    for (FirmEntityDiligenceTab tab : { FirmEntityDiligenceTab::authorizations, FirmEntityDiligenceTab::sources,
                                        FirmEntityDiligenceTab::corrections }) {
        view->setTab(tab);
        QCoreApplication::processEvents();
        grabScreen(view.get(), QStringLiteral("entity-hostile-") + QString::fromUtf8(FirmEntityDiligenceTabs::rawValue(tab)));
    }
    for (QWidget *row : rows("authorizationRow"))
        EXPECT_LE(row->width(), view->width());

    // The events tab: the window keeps answering while thousands of rows come in. A pass is timed by the window's
    // own work: a busy machine stretches its wall time, not what it does.
    view->setTab(FirmEntityDiligenceTab::events);
    auto *area = named<QScrollArea>("tabArea");
    WorkClock timer;
    qint64 longest = 0;
    for (int pass = 0; pass < 40; ++pass) {
        timer.start();
        // Jumps to the current end in each pass. More rows can move the end further down, so the
        // loop keeps asking for the part that has not been laid out yet.
        area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
        QCoreApplication::processEvents();
        // The limit applies to the slowest single pass and not to the total, since one long stall
        // is what makes a window stop answering.
        longest = std::max(longest, timer.elapsed());
    }
    EXPECT_LT(longest, 250) << "no pass of the event loop stalls for long";
    EXPECT_EQ(named<QListView>("eventList")->model()->rowCount(), 2000);
    // After the last pass the bar still stands at its end, so no further rows are being added
    // below.
    EXPECT_EQ(area->verticalScrollBar()->value(), area->verticalScrollBar()->maximum());
    // 2000 rows at more than 60 pixels each give a range above 120000, so the height covers the
    // whole chain and not just the rows drawn so far.
    EXPECT_GT(area->verticalScrollBar()->maximum(), 2000 * 60) << "every row can be scrolled to";
    grabScreen(view.get(), QStringLiteral("entity-hostile-events"));

    Sheet *sheet = openSheet(FirmEntityDiligenceSheet::revoke(view->store()->authorizations()[0]));
    firm.override("POST /entity-diligence/subjects/s-0/authorizations/a-0/revoke",
                  ScriptedAnswer::json(500, std::string(200000, 'E')));
    sheet->field(QStringLiteral("statement"))->setText(QStringLiteral("委托终止"));
    sheet->field(QStringLiteral("evidenceSHA"))->setText(QString(64, QLatin1Char('a')));
    sheet->confirmToggle()->setChecked(true);
    sheet->submitButton()->click();
    ASSERT_TRUE(waitUntil([&] { return sheet->errorMessage().has_value(); }));
    // The service answers with 200000 characters, of which at most 501 may reach the sheet, or the
    // message would crowd out the form.
    EXPECT_LE(sheet->errorMessage()->size(), 501);
    grabScreen(sheet, QStringLiteral("entity-hostile-sheet-error"));
    sheet->reject();

    // The pickers of records name them by service text, each elided to the picker.
    sheet = openSheet(FirmEntityDiligenceSheet::make(Kind::createRelationship));
    ASSERT_TRUE(sheet);
    // The hundred authorizations are copies of one valid record with different ids, so none is
    // filtered out and the picker has to hold them all.
    EXPECT_EQ(sheet->picker(QStringLiteral("authorizationID"))->count(), 100);
    grabScreen(sheet, QStringLiteral("entity-hostile-relationship-sheet"));
    sheet->reject();
}

} // namespace
