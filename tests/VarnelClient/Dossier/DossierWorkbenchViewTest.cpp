/*
 * Drives DossierWorkbenchView through real widgets and events, against a FakeFirmService that
 * answers HTTP or a ScriptedDossierService that replaces the client. The usual path is sign in,
 * install the scripted case, build the workspace, open the window and wait for the store to load;
 * then locators are ticked, a statement is built and an export is created behind a one-time code.
 * The checks cover what was sent, what is shown, where the page and the keyboard focus stay, and
 * what assistive technology is told. The window has to go before the session and workspace that
 * its view points to, so tests that build several windows reset the old one first.
 */
#include "Dossier/DossierWorkbenchView.h"

#include "Dossier/DossierInMemoryTOTPBroker.h"
#include "Dossier/DossierStepUpTOTPSheet.h"
#include "Dossier/DossierWorkbenchStore.h"
#include "Layout/AdaptiveStack.h"
#include "Session/FirmAPIAuthService.h"
#include "Session/SessionStore.h"
#include "Theme/ServiceText.h"
#include "Theme/StatusPill.h"
#include "Theme/ThemeWidgets.h"
#include "Workspace/WorkspaceLoader.h"
#include "Workspace/WorkspaceStore.h"

#include "SandboxData.h"

#include "DossierFixtures.h"
#include "DossierScriptedService.h"
#include "DossierServiceScript.h"
#include "support/FakeFirmService.h"
#include "support/Screenshot.h"
#include "support/SignInScript.h"
#include "support/TestSignals.h"
#include "VarnelClient/Behaviour/Listening.h"
#include "VarnelClient/Behaviour/PlaceChecks.h"
#include "VarnelClient/Behaviour/RowKeyboard.h"
#include "VarnelClient/App/Readability.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

using namespace varnel;
using namespace varnel::test;

namespace {

const std::string casePath = "/cases/case-1/dossier";
const std::string verifyPath = "/auth/firm/professional/action-step-up/verify";
// The document, both source indexes and the locators carry this same number, so that they describe
// one version. Expected texts such as "起诉状 · v2" and the fallback selector "source:2:locators"
// repeat it as a literal and have to change with it.
constexpr std::int64_t docVersion = 2;

// Searches the whole tree below the parent by object name and type, and gives null when nothing
// fits. Several tests ASSERT on the result before using it; one of them waits for it to stop being
// null, because the job controls come into being later.
template <typename T = QPushButton>
T *child(const QObject *parent, const char *name)
{
    return parent->findChild<T *>(QString::fromLatin1(name));
}

// Collects label texts first, then line edit texts, hidden widgets included. These are the strings
// the widgets hold, so direction isolates such as U+2068 are still in them and must be spelled out
// in an expected text.
QStringList texts(const QWidget *widget)
{
    QStringList shown;
    for (const QLabel *label : widget->findChildren<QLabel *>())
        shown << label->text();
    for (const QLineEdit *field : widget->findChildren<QLineEdit *>())
        shown << field->text();
    return shown;
}

// A whole text has to match, not a part of one: "99%" is found when some label or field holds
// exactly that.
bool showsText(const QWidget *widget, const QString &text)
{
    return texts(widget).contains(text);
}

// An evidence locator carries a digest of its quote, which is why its row shows a page, a
// character range and a shortened hash. The defaults mean page 1, characters 0 to 4; "loc-2" is
// made with 5, 10 and 42 and is expected to read "物理页 5 · 字符 10–42".
Json evidenceLocatorItem(const std::string &id, int page = 1, int start = 0, int end = 4)
{
    Json item = dossier::locatorItem(id, "ev-1", false);
    item["locator"]["source_version"] = docVersion;
    item["locator"]["page_number"] = page;
    item["locator"]["char_start"] = start;
    item["locator"]["char_end"] = end;
    item["locator"]["quote_sha256"] = digestB;
    return item;
}

// A document locator carries the quote itself, and that quote is what its row shows as the primary
// line.
Json documentLocatorItem(const std::string &id, const std::string &quote)
{
    Json item = dossier::locatorItem(id, "doc-1", true);
    item["locator"]["source_version"] = docVersion;
    item["locator"]["quote"] = quote;
    return item;
}

// Overrides the version of the ready-made index so that it agrees with the locators made above.
Json sourceIndex(bool document)
{
    Json body = dossier::sourceIndexBody(document);
    body["source_version"] = docVersion;
    return body;
}

// One case with an evidence (locators a, b, c and loc-2) and a document (one quoted locator), a quality of
// case version 3, and the export with its step-up.
void installCase(FakeFirmService &service, const std::string &evidenceName = "借款合同",
                 const std::string &documentName = "起诉状", int extraLocators = 0)
{
    // The changed figures come back in later checks: version 3 is shown as "Case v3" and sent as
    // expected_case_version, and 9999 basis points, which is 99.99 percent, has to be shown as
    // "99%" and not rounded up to 100.
    Json quality = dossier::qualityBody("case-1");
    quality["case_version"] = 3;
    quality["source_index_coverage_basis_points"] = 9999;
    service.answer("GET", casePath + "/quality", ScriptedAnswer::json(200, quality.dump()));
    Json evidence = dossier::evidenceItem("ev-1", "case-1");
    evidence["name"] = evidenceName;
    service.answer("GET", "/evidences", ScriptedAnswer::json(200, dossier::listBody(Json::array({ evidence })).dump()));
    Json document = dossier::documentItem("doc-1", "case-1");
    document["name"] = documentName;
    document["version"] = docVersion;
    service.answer("GET", "/documents/case/case-1",
                   ScriptedAnswer::json(200, dossier::listBody(Json::array({ document })).dump()));
    service.answer("GET", "/evidences/ev-1/source-versions/current", ScriptedAnswer::json(200, sourceIndex(false).dump()));
    service.answer("GET", "/documents/doc-1/source-versions/current", ScriptedAnswer::json(200, sourceIndex(true).dump()));
    Json evidenceItems = Json::array({ evidenceLocatorItem("a"), evidenceLocatorItem("b"), evidenceLocatorItem("c"),
                                       evidenceLocatorItem("loc-2", 5, 10, 42) });
    // Pages hold at most 100: the extra locators come on later pages, asked for with cursors "p1", "p2" ….
    std::vector<Json> pages { evidenceItems };
    // Opens a new page at every hundredth extra locator. With 196 extras, i = 0 opens "p1" and i =
    // 100 opens "p2", so the pages hold 4, 100 and 96 items; with the one document locator that
    // makes 201 in the store.
    for (int i = 0; i < extraLocators; ++i) {
        if (i % 100 == 0)
            pages.push_back(Json::array());
        // Starting the number at 1000 keeps the ids equally long and in the same order as text and
        // as numbers: 196 extras run from "x-1000" to "x-1195".
        pages.back().push_back(evidenceLocatorItem("x-" + std::to_string(1000 + i)));
    }
    // The handler runs long after this function has returned, so it takes its own copy of the
    // pages.
    service.answerWith("GET", "/evidences/ev-1/source-locators", [pages](const RecordedRequest &request) {
        const auto cursor = dossier::queryValue(request.query, "cursor");
        // Drops the leading letter of the cursor: "p2" becomes page 2, and a request without a
        // cursor gets page 0.
        const std::size_t page = cursor ? std::stoul(cursor->substr(1)) : 0;
        // The last page names no next cursor, which ends the paging. With three pages, page 1
        // answers "p2" and page 2 answers none.
        const auto next = page + 1 < pages.size() ? std::optional("p" + std::to_string(page + 1)) : std::nullopt;
        return ScriptedAnswer::json(200, dossier::pageBody(pages.at(page), next).dump());
    });
    service.answer("GET", "/documents/doc-1/source-locators",
                   ScriptedAnswer::json(200, dossier::pageBody(Json::array({ documentLocatorItem("d", "借款金额") }),
                                                               std::nullopt)
                                                 .dump()));
    // The clearance echoes what was asked for: the selector if the request has one, and the
    // representation if it has one, written to both the representation and the export format. A
    // fixed clearance would fit one kind of request and not the other.
    service.answerWith("POST", "/documents/doc-1/representation-preflights", [](const RecordedRequest &request) {
        const Json body = Json::parse(request.body);
        Json clearance = dossier::clearanceBody("clr-1", body.value("resource_selector", std::string("source:2:locators")));
        if (body.contains("representation")) {
            clearance["representation"] = body["representation"];
            clearance["export_format"] = body["representation"];
        }
        return ScriptedAnswer::json(200, clearance.dump());
    });

    // The statement bundle echoes the one draft.
    service.answerWith("POST", casePath + "/statement-bundle", [](const RecordedRequest &request) {
        // Takes the first draft of the request, so the answer stands for a build of a single
        // statement.
        const Json draft = Json::parse(request.body)["drafts"][0];
        Json bundle = bundleJSON();
        Json statement = statementJSON();
        statement["subject"] = draft["subject"];
        statement["action"] = draft["action"];
        // A draft without an object is answered with an explicit null, not with the field left
        // out.
        statement["object"] = draft.contains("object") ? draft["object"] : Json(nullptr);
        statement["occurred_at"] = nullptr;
        statement["source_locator_ids"] = draft["source_locator_ids"];
        statement["source_locators"] = Json::array();
        // Rebuilds the full locators from the ids in the draft, in the order they were sent, so
        // that the two lists in the answer agree. They are made as evidence locators with the
        // default page and range, whatever the id.
        for (const auto &id : draft["source_locator_ids"])
            statement["source_locators"].push_back(evidenceLocatorItem(id.get<std::string>())["locator"]);
        bundle["statements"] = Json::array({ statement });
        bundle["relations"] = Json::array();
        return ScriptedAnswer::json(200, bundle.dump());
    });

    // The first attempt at an export is met with 428 and a challenge header, which is what makes
    // the client ask for a code. The second attempt gets the 201, so an export that goes through
    // takes two POSTs to the same path.
    ScriptedAnswer demand { 428, Json { { "detail", { { "code", "firm_ordinary_action_step_up_required" },
                                                      { "message", "需要验证" } } } }
                                     .dump() };
    demand.headers = { { "X-Step-Up-Challenge", "export-challenge-0123456789" } };
    Json job = jobStatusJSON();
    job["has_result"] = true;
    job["checkpoint_count"] = 1;
    service.answerSequence("POST", casePath + "/export-jobs", { demand, ScriptedAnswer::json(201, job.dump()) });
    // The grant that a verified code earns. Tests that need a refused code put another answer on
    // this path after installCase has run.
    service.answer("POST", verifyPath,
                   ScriptedAnswer::json(200, Json { { "step_up_grant", "export-grant-0123456789abcdef" },
                                                    { "expires_in", 120 } }
                                                 .dump()));
    // Echoes the id it was asked to resolve, with the helper's default page and range.
    service.answerWith("POST", "/evidences/ev-1/source-locators/resolve", [](const RecordedRequest &request) {
        const auto id = Json::parse(request.body).at("locator_id").get<std::string>();
        return ScriptedAnswer::json(200, evidenceLocatorItem(id).dump());
    });
    // Lists the same job that the 201 returned. Its has_result is set, and the result itself is
    // served by the next answer.
    service.answer("GET", casePath + "/export-jobs",
                   ScriptedAnswer::json(200, Json { { "contract_version", "base-dossier-export-job-list.v1" },
                                                    { "items", Json::array({ job }) } }
                                                 .dump()));
    service.answer("GET", casePath + "/export-jobs/job-1/result", ScriptedAnswer::json(200, jobResultJSON().dump()));
}

// Sets the id and name and leaves the other fields as FirmCase makes them.
FirmCase firmCase(const std::string &id, const std::string &name)
{
    FirmCase item;
    item.id = id;
    item.name = name;
    return item;
}

// Holds the service, the session, the workspace and the window for one test, with the steps to
// bring them up. The order is signIn, then makeWorkspace, then open, because the view is built
// from pointers to the session and the workspace. Tests that use a ScriptedDossierService build
// the window themselves in place of open.
class DossierWorkbenchViewTest : public ::testing::Test
{
protected:
    // Signs in in two stages, and waits for the session to ask for the second factor before giving
    // it the code. A failed ASSERT here leaves this helper and not the test that called it.
    void signIn()
    {
        SignInScript::install(service);
        auth = std::make_shared<FirmAPIAuthService>(client);
        session = std::make_unique<SessionStore>(auth, auth, nullptr);
        session->signIn("zhang.san", "secret", std::nullopt);
        ASSERT_TRUE(waitUntil([&] { return session->requiresProfessionalMFA(); }));
        session->completeProfessionalMFA("123456");
        ASSERT_TRUE(waitUntil([&] { return session->isAuthenticated() && session->professionalSession(); }));
    }
    // Fills the store straight from a snapshot, without a request. Calling it again destroys the
    // earlier store, so a window whose view points to that store must be reset first.
    void makeWorkspace(std::vector<FirmCase> cases)
    {
        FirmWorkspaceSnapshot snapshot = FirmWorkspaceSnapshot::empty();
        snapshot.cases = std::move(cases);
        workspace = std::make_unique<WorkspaceStore>(snapshot);
    }
    // Needs the session and the workspace to exist already. The layout has no margins, so the view
    // gets the full size of the window and the widths in the tests can be compared with it.
    void open(QSize size = { 980, 680 })
    {
        window = std::make_unique<QWidget>();
        window->resize(size);
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // The layout hands the view to the window as its child, so it is deleted with the window,
        // and this pointer is not to be used after window.reset().
        view = new DossierWorkbenchView(session.get(), workspace.get(), client);
        layout->addWidget(view);
        window->show();
    }
    // Asks for a case as well as for the end of loading: a store that has not taken up a case yet
    // is not loading either, and would otherwise pass as loaded.
    void waitLoaded()
    {
        ASSERT_TRUE(waitUntil([&] { return view->store()->caseID() && !view->store()->isLoading(); }));
    }
    // The case with its locators open and read: its list of locators, two rows or more.
    QListView *openLocators()
    {
        signIn();
        installCase(service);
        makeWorkspace({ firmCase("case-1", "借款纠纷案") });
        open();
        waitLoaded();
        auto *list = child<QListView>(view, "locatorList");
        // EXPECT and not ASSERT, because ASSERT can't be used in a function that returns a value.
        // The callers therefore check the returned pointer themselves.
        EXPECT_TRUE(list && list->model()->rowCount() >= 2);
        return list;
    }
    // Compares method and path exactly and leaves the query out. Each match adds 1, since the
    // comparison is a bool.
    int count(const std::string &method, const std::string &path) const
    {
        int found = 0;
        for (const auto &request : service.requests())
            found += request.method == method && request.path == path;
        return found;
    }
    // The chosen case's name, elided or not, ends inside the picker's text field: never cut mid-character.
    void expectPickerTextWhole()
    {
        // Entry 0 stands before the cases, so the one case of the test is entry 1. Setting the
        // index from code does not send activated, so this changes what the picker displays
        // without acting as a user's choice.
        auto *picker = view->findChild<QComboBox *>(QStringLiteral("casePicker"));
        picker->setCurrentIndex(1);
        QStyleOptionComboBox option;
        // Rebuilds the option a style needs to lay out a combo box. initFrom knows the general
        // widget state but not the combo's frame, which is copied by hand because it changes the
        // room left for the text.
        option.initFrom(picker);
        option.frame = picker->hasFrame();
        const QRect field = picker->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, picker);
        // Measures the text as displayed, in the picker's own font, against the edit field and not
        // against the whole picker, whose width includes the arrow.
        EXPECT_LE(picker->fontMetrics().horizontalAdvance(picker->currentText()), field.width()) << picker->width();
        // Guards against passing by shrinking: the picker must have its hinted width, or its
        // maximum where the hint is larger than that.
        EXPECT_GE(picker->width(), std::min(picker->sizeHint().width(), picker->maximumWidth()));
        // The ending belongs to the long case name of the hostile text test. It shows that the
        // full name is kept under wholeTextRole even where the displayed text is shortened.
        EXPECT_TRUE(picker->itemData(1, wholeTextRole).toString().endsWith(QStringLiteral("N</i>"))) << "the whole name stays with the entry";
    }
    // Where the create button is when it is pressed.
    // pageAtTop: the keyboard on the button, the page then taken back to its top (its own line's place in view).
    enum class PressedAt { scrolledTo, bottomEdge, wholePageInView, pageAtTop };
    // How the service answers the export once the code is typed.
    enum class Answer { codeRefused, exportRefused, accepted };
    QPushButton *exportWithAWrongCode(PressedAt place, Answer answer = Answer::codeRefused);
    // Takes the window down while the session, the workspace and the service it works with still
    // stand.
    void TearDown() override { window.reset(); }

    // Declared before the client, which reads the service's base URL as it is built. Members are
    // destroyed in reverse order, so the service also outlasts the client and the stores below it.
    FakeFirmService service;
    FirmAPIClient client { APIConfiguration { service.baseURL() } };
    std::shared_ptr<FirmAPIAuthService> auth;
    std::unique_ptr<SessionStore> session;
    std::unique_ptr<WorkspaceStore> workspace;
    std::unique_ptr<QWidget> window;
    DossierWorkbenchView *view = nullptr;
    // Where the create button was pressed, in its page's view.
    int createAt = 0;
};

// Follows one case through its whole life: load, tick, build, export behind a code, recover. Later
// steps use what earlier ones left, so the records are reset between stages to let each count
// speak of one stage.
TEST_F(DossierWorkbenchViewTest, EndToEndLoadStatementExportAndRecovery)
{
    signIn();
    installCase(service);
    makeWorkspace({ firmCase("case-1", "借款纠纷案"), firmCase("case-2", "买卖合同案") });
    // Drops the sign-in's requests, so that the single quality request counted below belongs to
    // the opening of the view.
    service.resetRecords();
    open();
    waitLoaded();
    ASSERT_FALSE(view->store()->errorMessage()) << *view->store()->errorMessage();
    EXPECT_EQ(count("GET", casePath + "/quality"), 1);
    EXPECT_EQ(view->selectedCaseID(), "case-1");
    EXPECT_EQ(child<QComboBox>(view, "casePicker")->currentText(), QStringLiteral("借款纠纷案"));
    EXPECT_TRUE(showsText(view, QStringLiteral("99%")));
    EXPECT_EQ(child<StatusPill>(view, "caseVersionPill")->text(), QStringLiteral("Case v3"));
    EXPECT_EQ(view->resourceName(DossierResource::document("doc-1", "case-1", 2)), QStringLiteral("起诉状 · v2"));
    // A document the store does not hold is named by its id, with the version taken from the
    // resource that was passed in.
    EXPECT_EQ(view->resourceName(DossierResource::document("doc-9", "case-1", 4)), QStringLiteral("doc-9 · v4"));
    // The label wraps the name in U+2068 and U+2069, so that a name in right-to-left letters can't
    // reorder the version after it. resourceName above returns the same text without them.
    EXPECT_TRUE(showsText(view, QStringLiteral("\u2068起诉状\u2069 · v2")));

    auto *list = child<QListView>(view, "locatorList");
    ASSERT_NE(list, nullptr);
    const auto &locators = view->store()->locators();
    const auto loc2 = std::ranges::find_if(locators, [](const auto &l) { return l.id() == "loc-2"; });
    ASSERT_NE(loc2, locators.end());
    EXPECT_EQ(view->locatorPrimaryLine(*loc2), QStringLiteral("证据定位元数据"));
    // The digest is cut to its first 12 characters and followed by an ellipsis.
    EXPECT_EQ(view->locatorDescription(*loc2),
              QStringLiteral("loc-2 · 物理页 5 · 字符 10–42 · 原话哈希摘要 ") + QString::fromStdString(digestB.substr(0, 12))
                  + QStringLiteral("…"));
    const auto doc = std::ranges::find_if(locators, [](const auto &l) { return l.id() == "d"; });
    ASSERT_NE(doc, locators.end());
    // A document's description gives its section and no hash, since the quote is shown as the
    // primary line.
    EXPECT_EQ(view->locatorDescription(*doc), QStringLiteral("d · 逻辑节 1 · document"));
    EXPECT_EQ(view->locatorPrimaryLine(*doc), QStringLiteral("借款金额"));
    grabScreen(window.get(), QStringLiteral("dossier-workbench-wide"));

    // Tick b, a, c by clicking their rows.
    for (const char *id : { "b", "a", "c" }) {
        for (int row = 0; row < list->model()->rowCount(); ++row) {
            const QModelIndex index = list->model()->index(row, 0);
            // The full-width comma after the id is part of the match, so "a" does not pick a row
            // whose id merely begins with that letter.
            if (index.data(Qt::AccessibleTextRole).toString().startsWith(QStringLiteral("选择定位 ") + QLatin1String(id) + QStringLiteral("，"))) {
                // The row has to be in view before its rectangle is taken, as a click outside the
                // viewport would not reach it.
                list->scrollTo(index);
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
            }
        }
    }
    // The rows were clicked as b, a, c. The set sorts them, and the request below must list them
    // as a, b, c too.
    EXPECT_EQ(view->selectedLocatorIDs(), (std::set<std::string> { "a", "b", "c" }));
    EXPECT_EQ(child<QLabel>(view, "selectedLocatorCount")->text(), QStringLiteral("已选 3"));

    auto *build = child(view, "buildStatementButton");
    // Three locators are ticked, yet the button stays off until both the subject and the action
    // are filled in.
    EXPECT_FALSE(build->isEnabled());
    child<QLineEdit>(view, "subjectField")->setText(QStringLiteral("甲公司"));
    child<QLineEdit>(view, "actionField")->setText(QStringLiteral("签署"));
    ASSERT_TRUE(build->isEnabled());
    // Makes the build the one request on record, so that index 0 below is sure to be it.
    service.resetRecords();
    QTest::mouseClick(build, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return view->store()->statementBundle().has_value(); }));
    ASSERT_EQ(service.requests().size(), 1U);
    EXPECT_EQ(Json::parse(service.requests()[0].body),
              Json::parse(R"({"expected_case_version":3,"drafts":[{"subject":"甲公司","action":"签署",)"
                          R"("knowledge_state":"asserted","polarity":"affirmed","source_locator_ids":["a","b","c"]}]})"));
    // The same body as raw text. This pins the key order and the spacing byte for byte, where
    // parsing drops the spacing. An empty object field is left out altogether.
    EXPECT_EQ(service.requests()[0].body,
              R"({"expected_case_version":3,"drafts":[{"subject":"甲公司","action":"签署","knowledge_state":"asserted","polarity":"affirmed","source_locator_ids":["a","b","c"]}]})");
    // The store can have its bundle before the labels are made from it. A pass of the event loop
    // lets queued updates run before the texts are read.
    QCoreApplication::processEvents();
    const QStringList shown = texts(view);
    EXPECT_TRUE(shown.contains(QStringLiteral("\u2068甲公司\u2069 · \u2068签署\u2069"))) << shown.join(u'|').toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("定位：a、b、c")));
    EXPECT_TRUE(shown.contains(QStringLiteral("当前单条陈述尚无可计算关系；可继续人工核对后导出。")));
    // Building leaves the form as it was typed.
    EXPECT_EQ(child<QLineEdit>(view, "subjectField")->text(), QStringLiteral("甲公司"));

    // The export: 428, the sheet, the code filtered to digits, verify, re-reads, the granted retry.
    service.resetRecords();
    auto *create = child(view, "createExportButton");
    ASSERT_TRUE(create->isEnabled());
    QTest::mouseClick(create, Qt::LeftButton);
    // Read straight after the click, with no events run in between, so the label must change
    // within the press itself.
    EXPECT_EQ(create->text(), QStringLiteral("创建中"));
    // The broker is waited for before the sheet: a pending code request is what brings the sheet
    // up.
    ASSERT_TRUE(waitUntil([&] { return view->totpBroker()->isPresented(); }));
    auto *sheet = view->codeSheet();
    ASSERT_TRUE(waitUntil([&] { return sheet->isVisible(); }));
    auto *field = sheet->field();
    field->setFocus();
    // Seven keys are typed and six digits arrive: the letter is dropped, and the digits after it
    // still count.
    QTest::keyClicks(field, QStringLiteral("12a3456"));
    EXPECT_EQ(view->totpBroker()->code(), QStringLiteral("123456"));
    grabScreen(sheet, QStringLiteral("dossier-code-sheet"));
    QTest::mouseClick(sheet->submitButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !view->store()->isExporting(); }));
    ASSERT_FALSE(view->store()->errorMessage()) << *view->store()->errorMessage();
    // Two POSTs, the one met with 428 and the one sent with the grant, around a single
    // verification.
    EXPECT_EQ(count("POST", casePath + "/export-jobs"), 2);
    EXPECT_EQ(count("POST", verifyPath), 1);
    // The records were reset before the export, so a quality request here means that the case was
    // read again while exporting.
    EXPECT_GE(count("GET", casePath + "/quality"), 1);
    ASSERT_EQ(view->store()->recentExports().size(), 1U);
    QCoreApplication::processEvents();
    EXPECT_TRUE(showsText(view, QStringLiteral("queued · pending_human_review · unsigned")));

    auto *recover = child(view, "recoverResultButton");
    ASSERT_NE(recover, nullptr);
    ASSERT_TRUE(recover->isEnabled());
    QTest::mouseClick(recover, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !view->store()->exportResults().empty(); }));
    QCoreApplication::processEvents();
    auto *line = child<MessageLine>(view, "exportResultLine");
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->text(), QStringLiteral("已恢复 6 个模板；待人工复核、未签署"));
    grabScreen(window.get(), QStringLiteral("dossier-workbench-exported"));
    // A second, narrower size for the picture. Nothing is asserted about this layout here.
    window->resize(700, 900);
    grabScreen(window.get(), QStringLiteral("dossier-workbench-narrow"));
}

TEST_F(DossierWorkbenchViewTest, LocatorsAreChosenFromTheKeyboard)
{
    QListView *list = openLocators();
    ASSERT_TRUE(list);
    ASSERT_GE(view->store()->locators().size(), 3u);
    // The keyboard checks learn what is chosen through this lambda, which gives the highest ticked
    // row, or -1 with none ticked: ticks on rows 0 and 2 read as 2. It relies on the rows of the
    // list having the order of the store's locators.
    RowList rows { "dossier locators", { list }, [this] {
                      // The last row ticked.
                      const auto &locators = view->store()->locators();
                      int last = -1;
                      for (std::size_t i = 0; i < locators.size(); ++i) {
                          if (view->selectedLocatorIDs().contains(locators[i].id()))
                              last = int(i);
                      }
                      return last;
                  } };
    expectChosenFromKeyboard(rows);
    // Ticks add up in this list, so two locators are left chosen once the shared checks have run.
    EXPECT_EQ(view->selectedLocatorIDs().size(), 2u);
    list->scrollTo(list->currentIndex());
    grabScreen(window.get(), QStringLiteral("dossier-locator-keyboard-focus"));
}

// Tab into the locator list is heard as the locator the ring is on, once, not as the list: on the first entry and on
// coming back to a list whose current row is another.
TEST_F(DossierWorkbenchViewTest, TabIntoTheLocatorsIsHeardAsTheLocatorTheRingIsOn)
{
    QListView *list = openLocators();
    ASSERT_TRUE(list);
    // Focus events go to the active window, so the test can't begin before the window system has
    // made it active.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get(), varnel::test::windowWaitMs));
    QWidget *before = list->previousInFocusChain();
    // Walks back to a widget that Tab can really leave from. The focus chain also holds hidden and
    // disabled widgets and ones that take no Tab focus, and starting on one of those would not
    // lead into the list.
    while (!(before->focusPolicy() & Qt::TabFocus) || !before->isVisible() || !before->isEnabled())
        before = before->previousInFocusChain();
    before->setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();

    // Begun once the starting focus has settled, so that the starting widget is not part of what
    // is heard.
    Listening listening;
    // Waits for the row's name, then runs eight more passes of events before counting, since a
    // repeat could come late. Counting at once would miss it. The list's own name must not have
    // been announced as the focus.
    const auto heardOn = [&](int row) {
        const QString name = list->model()->index(row, 0).data(Qt::AccessibleTextRole).toString();
        EXPECT_TRUE(waitUntil([&] { return Listening::said().contains(QStringLiteral("focus: ") + name); }))
            << "row " << row << " not heard: " << Listening::transcript();
        for (int pass = 0; pass < 8; ++pass)
            QCoreApplication::processEvents();
        EXPECT_EQ(Listening::timesSaid(name), 1) << Listening::transcript();
        EXPECT_FALSE(Listening::said().contains(QStringLiteral("focus: ") + list->accessibleName()))
            << Listening::transcript();
    };
    QTest::keyClick(before, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), list);
    heardOn(0);

    // Moves the ring to row 1 and leaves the list, so that the return has to announce another row
    // than the first entry did.
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Tab);
    ASSERT_NE(QApplication::focusWidget(), list);
    listening.forget();
    // Heard where it went, before it comes back.
    ASSERT_TRUE(waitUntil([] { return !Listening::said().isEmpty(); }));
    listening.forget();
    // Goes back the way it came, from whichever widget Tab led to.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_EQ(QApplication::focusWidget(), list);
    heardOn(1);
}

// A locator row is read as its id and its primary line, with the hint; its page, range and digest are the
// tooltip's, before the line. Each quality figure is one element: its title with its value.
TEST_F(DossierWorkbenchViewTest, LocatorRowsAndQualityFiguresAsAssistiveTechnologyReadsThem)
{
    signIn();
    installCase(service);
    makeWorkspace({ firmCase("case-1", "借款纠纷案") });
    open();
    waitLoaded();
    ASSERT_FALSE(view->store()->errorMessage()) << *view->store()->errorMessage();
    grabScreen(window.get(), QStringLiteral("dossier-workbench-accessible"));

    // Three of the five locators are compared. The document's row "d" is read with its quote, the
    // evidence rows with the general line.
    const std::map<std::string, QString> spoken = {
        { "loc-2", QStringLiteral("选择定位 loc-2，证据定位元数据") },
        { "a", QStringLiteral("选择定位 a，证据定位元数据") },
        { "d", QStringLiteral("选择定位 d，借款金额") },
    };
    auto *list = child<QListView>(view, "locatorList");
    ASSERT_NE(list, nullptr);
    const auto &locators = view->store()->locators();
    std::size_t checked = 0;
    for (int row = 0; row < list->model()->rowCount(); ++row) {
        // Takes the locator by its row number, which holds because the list keeps the order of the
        // store.
        const auto &locator = locators[std::size_t(row)];
        const auto expected = spoken.find(locator.id());
        if (expected == spoken.end())
            continue;
        ++checked;
        SCOPED_TRACE(locator.id());
        const QModelIndex index = list->model()->index(row, 0);
        EXPECT_EQ(index.data(Qt::AccessibleTextRole).toString(), expected->second);
        EXPECT_EQ(index.data(Qt::AccessibleDescriptionRole).toString(),
                  QStringLiteral("证据只显示页码、字符范围与原话哈希摘要；文书保留原话显示"));
        // The tooltip puts the description on the first line and the primary line under it. Both
        // pass through plainToolTip, so the expected text has to go through it as well.
        EXPECT_EQ(index.data(Qt::ToolTipRole).toString(),
                  plainToolTip(view->locatorDescription(locator) + QLatin1Char('\n')
                               + view->locatorPrimaryLine(locator)));
    }
    // Rows without an expected text are skipped in the loop, so this is what fails when one of the
    // three is missing from the list.
    EXPECT_EQ(checked, spoken.size());

    // What the accessibility tree under the quality card holds, and how deep.
    QStringList names;
    // A std::function, because the lambda calls itself and needs a name to do so. It goes through
    // the tree depth first, collects the names that are not empty, and passes over children that
    // have no interface.
    const std::function<void(QAccessibleInterface *)> walk = [&](QAccessibleInterface *node) {
        if (!node)
            return;
        if (!node->text(QAccessible::Name).isEmpty())
            names << node->text(QAccessible::Name);
        for (int i = 0; i < node->childCount(); ++i)
            walk(node->child(i));
    };
    walk(QAccessible::queryAccessibleInterface(child<QWidget>(view, "qualityCard")));
    // QStringList counts whole entries, so "Evidence 2/3" must be there as one name and exactly
    // once.
    for (const QString &figure : { QStringLiteral("Evidence 2/3"), QStringLiteral("Document 2/2"),
                                  QStringLiteral("持久定位 120"), QStringLiteral("覆盖率 99%") })
        EXPECT_EQ(names.count(figure), 1) << figure.toStdString() << " in " << names.join(u'|').toStdString();
    // The title or the value under a name of its own would mean that a reader steps through one
    // figure in two parts.
    for (const QString &part : { QStringLiteral("Evidence"), QStringLiteral("2/3"), QStringLiteral("覆盖率"),
                                QStringLiteral("99%") })
        EXPECT_FALSE(names.contains(part)) << part.toStdString() << " read apart";
    const auto figures = view->findChildren<QWidget *>(QStringLiteral("qualityFigure"));
    ASSERT_EQ(figures.size(), 4);
    QAccessibleInterface *evidence = QAccessible::queryAccessibleInterface(figures.front());
    ASSERT_TRUE(evidence);
    EXPECT_EQ(evidence->text(QAccessible::Name), QStringLiteral("Evidence 2/3"));
    // No children, so a reader can't go into the figure and meet its labels a second time.
    EXPECT_EQ(evidence->childCount(), 0);
}

// Each locator is read as the check box it is, ticked or not, so a reader says "not checked" as it says "checked"; a
// tick from the keyboard is told, as a reader keeps the states it read.
TEST_F(DossierWorkbenchViewTest, ALocatorIsReadAsACheckBoxTickedOrNot)
{
    QListView *list = openLocators();
    ASSERT_TRUE(list);
    // The listener is a lambda without captures, so what it records has to be static. It is
    // cleared first because a static keeps its contents when the test runs again in the same
    // process.
    static std::vector<std::pair<int, bool>> ticksTold;
    ticksTold.clear();
    const ListenerInstalled listening([](QAccessibleEvent *event) {
        // changedStates tells which state changed and not its new value, so the value is read from
        // the interface. Each record is the child's index and whether it is now ticked.
        if (event->type() == QAccessible::StateChanged
            && static_cast<QAccessibleStateChangeEvent *>(event)->changedStates().checked && event->accessibleInterface())
            ticksTold.emplace_back(event->child(), bool(event->accessibleInterface()->state().checked));
    });
    QAccessibleInterface *reading = QAccessible::queryAccessibleInterface(list);
    ASSERT_TRUE(reading);
    // Children and rows must match one to one, as the checks below use the row number as the
    // child's index.
    ASSERT_EQ(reading->childCount(), list->model()->rowCount());
    for (int row = 0; row < reading->childCount(); ++row) {
        QAccessibleInterface *item = reading->child(row);
        ASSERT_TRUE(item);
        EXPECT_EQ(item->role(), QAccessible::CheckBox) << row;
        EXPECT_TRUE(item->state().checkable) << row;
        EXPECT_FALSE(item->state().checked) << row;
        EXPECT_EQ(item->text(QAccessible::Name), list->model()->index(row, 0).data(Qt::AccessibleTextRole).toString());
        // The way back from child to index must agree as well, since the index is how the list's
        // events name a row.
        EXPECT_EQ(reading->indexOfChild(item), row);
    }
    list->setFocus(Qt::TabFocusReason);
    // Row 1 and not row 0, so that a tick applied to the first row by default would be caught.
    list->setCurrentIndex(list->model()->index(1, 0));
    QTest::keyClick(list, Qt::Key_Space);
    ASSERT_EQ(view->selectedLocatorIDs().size(), 1u);
    EXPECT_TRUE(reading->child(1)->state().checked);
    EXPECT_TRUE(reading->child(1)->state().focused);
    EXPECT_FALSE(reading->child(0)->state().checked);
    // One event for one key press, naming child 1 and its new state. A missing or a repeated event
    // fails here.
    EXPECT_EQ(ticksTold, (std::vector<std::pair<int, bool>> { { 1, true } }));
}

// An unticked locator's box is found by its edge on the list's ground, in either appearance (it stood 1.96:1 on
// white in the light).
TEST_F(DossierWorkbenchViewTest, AnUntickedLocatorsBoxStandsOnItsGround)
{
    QListView *list = openLocators();
    ASSERT_TRUE(list);
    for (const auto appearance : { MacTheme::Appearance::light, MacTheme::Appearance::dark }) {
        SCOPED_TRACE(appearance == MacTheme::Appearance::dark ? "dark" : "light");
        MacTheme::setAppearance(appearance);
        // Lets the widgets take up the new appearance before the picture is taken.
        QCoreApplication::processEvents();
        // Grabs the viewport and not the list, so that the row rectangles, which are in viewport
        // coordinates, fit the picture.
        const QImage image = list->viewport()->grab().toImage();
        // The box stands in the row's first 18 px, before the texts.
        const QRect row = list->visualRect(list->model()->index(0, 0)).adjusted(8, 4, -8, -4);
        const QRect box(row.left(), row.top(), 18, row.height());
        const QColor ground = groundAround(image, box);
        // Compares the strongest contrast inside the box area with the colour around it. At least
        // 3.0 is wanted, so a box at the 1.96 named above would fail.
        EXPECT_GE(strongestContrast(image, box, ground), 3.0) << ground.name().toStdString();
    }
    // The appearance is set for the whole process, so it is put back for the tests that run after
    // this one.
    MacTheme::setAppearance(MacTheme::Appearance::light);
}

TEST_F(DossierWorkbenchViewTest, A401SignsOutAfterClearingTheWorkspace)
{
    // The case is scripted by hand here: quality is refused with 401 while the two lists answer
    // normally but empty, so the refusal is the one failure the load meets.
    signIn();
    service.answer("GET", casePath + "/quality",
                   ScriptedAnswer::json(401, Json { { "detail", { { "code", "expired" }, { "message", "会话过期" } } } }.dump()));
    service.answer("GET", "/evidences", ScriptedAnswer::json(200, dossier::listBody(Json::array()).dump()));
    service.answer("GET", "/documents/case/case-1", ScriptedAnswer::json(200, dossier::listBody(Json::array()).dump()));
    makeWorkspace({ firmCase("case-1", "借款纠纷案") });
    open();
    // Waits on the session and not on the store, because the store's finding has to travel through
    // the view to the session.
    ASSERT_TRUE(waitUntil([&] { return !session->isAuthenticated(); }));
    EXPECT_EQ(session->errorMessage(), "原生专业会话已失效，请重新登录。");
    EXPECT_TRUE(workspace->cases().empty());
    // The store's request for a new sign-in is down again by then, so it can't set off a second
    // sign-out.
    EXPECT_FALSE(view->store()->requiresSessionReauthentication());
}

TEST_F(DossierWorkbenchViewTest, EmptyStates)
{
    // No cases: the briefcase panel; no session: the lock panel. Refresh is off in both.
    auto scripted = std::make_shared<ScriptedDossierService>();
    // The sign-in answers are installed but signIn is not called, so the session exists and holds
    // no professional session.
    SignInScript::install(service);
    auth = std::make_shared<FirmAPIAuthService>(client);
    session = std::make_unique<SessionStore>(auth, auth, nullptr);
    makeWorkspace({});
    window = std::make_unique<QWidget>();
    window->resize(980, 680);
    auto *layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    view = new DossierWorkbenchView(session.get(), workspace.get(), scripted);
    layout->addWidget(view);
    window->show();
    // Checked right after show, with no waiting, as the empty panel does not depend on an answer.
    EXPECT_TRUE(child<QWidget>(view, "noCasesPanel")->isVisible());
    EXPECT_FALSE(child<QWidget>(view, "workbenchSections")->isVisible());
    EXPECT_FALSE(child(view, "refreshDossierButton")->isEnabled());
    grabScreen(window.get(), QStringLiteral("dossier-empty-cases"));
    // The window goes before makeWorkspace replaces the store that the old view points to.
    window.reset();

    makeWorkspace({ firmCase("case-1", "借款纠纷案") });
    window = std::make_unique<QWidget>();
    window->resize(980, 680);
    layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    view = new DossierWorkbenchView(session.get(), workspace.get(), scripted);
    layout->addWidget(view);
    window->show();
    EXPECT_TRUE(child<QWidget>(view, "noSessionPanel")->isVisible());
    EXPECT_FALSE(child<QWidget>(view, "noCasesPanel")->isVisible());
    EXPECT_FALSE(child(view, "refreshDossierButton")->isEnabled());
    // A case can still be picked without a session; it is the refresh that is off.
    EXPECT_TRUE(child<QComboBox>(view, "casePicker")->isEnabled());
    // Neither window has asked the service for a dossier.
    EXPECT_EQ(scripted->loads.load(), 0);
    // The identity joins the case and the session, so a change in either gives another one.
    // Without a session a fixed word takes the second place.
    EXPECT_EQ(view->taskIdentity(), QStringLiteral("case-1|no-native-session"));
    grabScreen(window.get(), QStringLiteral("dossier-empty-session"));
}

TEST_F(DossierWorkbenchViewTest, LeavingWithTheSheetUpCancelsTheExport)
{
    signIn();
    makeWorkspace({ firmCase("case-1", "借款纠纷案") });
    auto scripted = std::make_shared<ScriptedDossierService>();
    // Atomic because the export runs on a worker thread while the test reads these from its own.
    std::atomic<bool> returned = false;
    std::atomic<bool> cancelled = false;
    // Blocks inside requestTOTP until the sheet yields a code or is cancelled. On cancel it notes
    // the fact and throws on, so that the store sees a failed export. cancelled is set before
    // returned, so a test that has seen returned can rely on cancelled.
    scripted->onExport = [&](const std::string &, const DossierTOTPRequest &requestTOTP) {
        try {
            requestTOTP({});
        } catch (...) {
            cancelled = true;
            returned = true;
            throw;
        }
        returned = true;
        return jobOf("job-1");
    };
    window = std::make_unique<QWidget>();
    auto *layout = new QVBoxLayout(window.get());
    view = new DossierWorkbenchView(session.get(), workspace.get(), scripted);
    layout->addWidget(view);
    window->show();
    ASSERT_TRUE(waitUntil([&] { return view->store()->caseID().has_value(); }));
    view->setLocatorSelected("loc-1", true);
    child<QLineEdit>(view, "subjectField")->setText(QStringLiteral("甲公司"));
    child<QLineEdit>(view, "actionField")->setText(QStringLiteral("签署"));
    QTest::mouseClick(child(view, "buildStatementButton"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return view->store()->statementBundle().has_value(); }));

    QTest::mouseClick(child(view, "createExportButton"), Qt::LeftButton);
    // With the sheet up, the worker is waiting inside requestTOTP, and the steps below act on that
    // pending request.
    ASSERT_TRUE(waitUntil([&] { return view->codeSheet()->isVisible(); }));
    // A second request while one waits is refused; the typed code stays.
    QTest::keyClicks(view->codeSheet()->field(), QStringLiteral("12"));
    // The refusal comes through the future, so it shows when get is called. The first request and
    // its two typed digits must be untouched by it.
    auto second = view->totpBroker()->requestCode();
    EXPECT_THROW(second.get(), DossierClientError);
    EXPECT_EQ(view->totpBroker()->code(), QStringLiteral("12"));
    // Interactive dismissal is disabled: Escape and the close request leave the sheet up and the request waiting.
    QTest::keyClick(view->codeSheet(), Qt::Key_Escape);
    view->codeSheet()->close();
    QCoreApplication::processEvents();
    EXPECT_TRUE(view->codeSheet()->isVisible());
    EXPECT_TRUE(view->totpBroker()->isPresented());
    EXPECT_EQ(view->totpBroker()->code(), QStringLiteral("12"));
    // The worker is still blocked, so neither Escape nor close was passed on to it as a cancel.
    EXPECT_FALSE(returned.load());
    // "取消" cancels; the worker returns and the key is dropped.
    QTest::mouseClick(view->codeSheet()->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return returned.load() && !view->store()->isExporting(); }));
    EXPECT_TRUE(cancelled.load());
    EXPECT_FALSE(view->codeSheet()->isVisible());
    // A cancelled code request ends in the general failure message.
    EXPECT_EQ(view->store()->errorMessage(), "卷宗请求失败，请刷新后重试。");

    // Leaving the screen with the sheet up: the waiting export ends.
    returned = false;
    QTest::mouseClick(child(view, "createExportButton"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return view->totpBroker()->isPresented(); }));
    // Destroys the view while the worker waits. The wait that follows is needed for the test too:
    // the worker's lambda refers to locals of this function, so it has to be finished before they
    // go.
    window.reset();
    ASSERT_TRUE(waitUntil([&] { return returned.load(); }));
}

TEST_F(DossierWorkbenchViewTest, HostileServiceTextAndManyLocators)
{
    signIn();
    // Names within the contract's 500 characters, with markup and right-to-left letters; the workspace's case
    // name is tolerant, so it carries 10,000 characters and a right-to-left override.
    const std::string hostile = "<b>粗体</b>עברית" + std::string(480, 'W');
    installCase(service, hostile, "<a href='x'>文书</a>مرحبا", 196);
    makeWorkspace({ firmCase("case-1", "<i>\u202E" + std::string(10000, 'N') + "</i>") });
    open({ 980, 680 });
    waitLoaded();
    // 4 evidence locators, 196 extra ones and 1 from the document. A total of 201 shows that the
    // later pages were followed to the end.
    EXPECT_EQ(view->store()->locators().size(), 201U);
    auto *list = child<QListView>(view, "locatorList");
    // Every row is a model row; only the ones in view are painted.
    EXPECT_EQ(list->model()->rowCount(), 201);
    // Long names must not ask for more width than the window has, or the layout would push the
    // window wider.
    EXPECT_LE(view->sizeHint().width(), 980);
    EXPECT_LE(view->minimumSizeHint().width(), 980);
    // Plain text keeps markup in a name visible as typed. A label left on automatic detection
    // could render it as rich text or as a link.
    for (const QLabel *label : view->findChildren<QLabel *>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
    grabScreen(window.get(), QStringLiteral("dossier-workbench-hostile"));
    // Repeated after each change of width, since the shortened text has to be worked out again for
    // the new field.
    expectPickerTextWhole();
    window->resize(1440, 900);
    QCoreApplication::processEvents();
    grabScreen(window.get(), QStringLiteral("dossier-workbench-hostile-1440"));
    expectPickerTextWhole();
    // At 1440 the picker stands beside the title and is held between 300 and 360 wide: the long
    // name uses its room without crowding the title.
    ASSERT_TRUE(child<AdaptiveStack>(view, "workbenchHeaderRow")->isSideBySide());
    EXPECT_LE(child<QWidget>(view, "casePickerBlock")->width(), 360) << "beside the title the picker is at most 360 wide";
    EXPECT_GE(child<QWidget>(view, "casePickerBlock")->width(), 300) << "a long name takes the room it may have";
    window->resize(700, 680);
    grabScreen(window.get(), QStringLiteral("dossier-workbench-hostile-narrow"));
    // At 700 the row is stacked, and the picker may grow past the 360 that holds beside the title.
    ASSERT_FALSE(child<AdaptiveStack>(view, "workbenchHeaderRow")->isSideBySide());
    expectPickerTextWhole();
    EXPECT_GT(child<QComboBox>(view, "casePicker")->width(), 360) << "stacked, the picker has no such limit";
    auto *scroll = view->findChild<QScrollArea *>();
    ASSERT_NE(scroll, nullptr);
    // The page inside the scroll area must fit the window's width, so that nothing has to be
    // reached by scrolling sideways.
    EXPECT_LE(scroll->widget()->width(), 700);
    QCoreApplication::processEvents();
    EXPECT_LE(blankTail(scroll), 4) << "the page ends where its content ends";
    // Widening again checks that the page's height follows its content down as well, and does not
    // keep the taller, narrow layout's length as blank space.
    window->resize(980, 680);
    QCoreApplication::processEvents();
    EXPECT_LE(blankTail(scroll), 4);
}

// The export started from the keyboard, the create button scrolled into view (or down to the view's bottom edge, or
// in a window that holds the whole page), and a refused code: returns the button.
QPushButton *DossierWorkbenchViewTest::exportWithAWrongCode(PressedAt place, Answer answer)
{
    // Sets up everything itself, so callers start from a bare fixture or one whose window has been
    // reset. It returns a value, so its checks are EXPECTs and go on after a failure.
    signIn();
    installCase(service);
    // Comes after installCase so that it replaces the accepting answer on the same path.
    if (answer == Answer::codeRefused)
        service.answer("POST", verifyPath,
                       ScriptedAnswer::json(400, R"({"detail":{"code":"invalid_code","message":"动态验证码错误，请重新提交。"}})"));
    // Here the code is accepted and the export itself fails: the retry with the grant meets a 302
    // where installCase had a 201. The redirect counts as a failure, and its number is looked for
    // in the message.
    if (answer == Answer::exportRefused) {
        ScriptedAnswer demand { 428, Json { { "detail", { { "code", "firm_ordinary_action_step_up_required" },
                                                          { "message", "需要验证" } } } }
                                         .dump() };
        demand.headers = { { "X-Step-Up-Challenge", "export-challenge-0123456789" } };
        ScriptedAnswer redirected { 302, "" };
        redirected.headers = { { "Location", "/elsewhere" } };
        service.answerSequence("POST", casePath + "/export-jobs", { demand, redirected });
    }
    makeWorkspace({ firmCase("case-1", "借款纠纷案") });
    // 2400 is tall enough for the whole page, so there is nothing to scroll. At 680 the export
    // controls lie below the fold.
    open({ 980, place == PressedAt::wholePageInView ? 2400 : 680 });
    waitLoaded();
    view->setLocatorSelected("a", true);
    child<QLineEdit>(view, "subjectField")->setText(QStringLiteral("甲公司"));
    child<QLineEdit>(view, "actionField")->setText(QStringLiteral("签署"));
    QTest::mouseClick(child(view, "buildStatementButton"), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return view->store()->statementBundle().has_value(); }));

    auto *create = child(view, "createExportButton");
    auto *scroll = scrollAreaOf(create);
    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window.get(), varnel::test::windowWaitMs));
    scroll->ensureWidgetVisible(create);
    if (place == PressedAt::bottomEdge) {
        QScrollBar *bar = scroll->verticalScrollBar();
        // Scrolls by the distance between the button's lower edge and the viewport's. With the
        // button's edge at 600 in a viewport 640 high, the sum is 600 - 640 = -40, so the bar goes
        // back 40 and the button moves down to the edge.
        bar->setValue(bar->value() + create->mapTo(scroll->viewport(), QPoint(0, create->height())).y()
                      - scroll->viewport()->height());
    }
    // Confirms the setting before the press: the page is scrolled in every case but the one where
    // it fits whole. For pageAtTop this still holds here, as the page is taken to its top further
    // down.
    EXPECT_EQ(scroll->verticalScrollBar()->value() > 0, place != PressedAt::wholePageInView);
    create->setFocus(Qt::TabFocusReason);
    if (place == PressedAt::pageAtTop)
        scroll->verticalScrollBar()->setValue(0);
    // Noted just before the press, in viewport coordinates, so that a test can tell how far the
    // button has moved once the outcome shows.
    createAt = create->mapTo(scroll->viewport(), QPoint()).y();
    QTest::keyClick(create, Qt::Key_Space);
    EXPECT_TRUE(waitUntil([&] { return view->codeSheet()->isVisible(); }));
    // The same digits are typed for every outcome. What the service was scripted to answer decides
    // what becomes of them.
    QTest::keyClicks(view->codeSheet()->field(), QStringLiteral("000000"));
    QTest::keyClick(view->codeSheet()->field(), Qt::Key_Return);
    // A refused export is finished when its message is there too; an accepted one sets no message,
    // so the end of the export is enough.
    EXPECT_TRUE(waitUntil([&] {
        return !view->store()->isExporting() && (view->store()->errorMessage() || answer == Answer::accepted);
    }));
    // Focus can't return to a disabled button, so the button has to be on again before focus is
    // looked at.
    EXPECT_TRUE(waitUntil([&] { return create->isEnabled(); }));
    // The window system gives the window back its activation once the sheet is gone.
    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window.get(), varnel::test::windowWaitMs));
    QCoreApplication::processEvents();
    return create;
}

TEST_F(DossierWorkbenchViewTest, AWrongExportCodeShowsBesideTheExportAndKeepsThePlace)
{
    QPushButton *create = exportWithAWrongCode(PressedAt::scrolledTo);
    auto *scroll = scrollAreaOf(create);

    auto *line = child<MessageLine>(view, "pressOutcomeError");
    ASSERT_NE(line, nullptr) << "the error shows beside the export controls";
    EXPECT_EQ(line->text(), QStringLiteral("动态验证码错误，请重新提交。"));
    // Counts the copies inside the visible part of the window. The header has the same message,
    // but it is scrolled away.
    EXPECT_EQ(copiesInView(window.get(), line->text()), 1) << "the header's line is out of view";
    auto *exportCard = view->findChild<QWidget *>(QStringLiteral("exportWorkspace"));
    EXPECT_TRUE(exportCard->isAncestorOf(line));
    EXPECT_TRUE(insideTheView(line));
    EXPECT_TRUE(insideTheView(create));
    // The line's own height plus 20 pixels is the most the button may shift. A page that jumped to
    // its top would move it much further.
    EXPECT_LE(std::abs(create->mapTo(scroll->viewport(), QPoint()).y() - createAt), line->height() + 20)
        << "the page moves no further than the line needs";
    EXPECT_EQ(QApplication::focusWidget(), create) << "focus stays with the export";
    grabScreen(window.get(), QStringLiteral("dossier-export-wrong-code"));

    // The next export hides the old error until its own outcome.
    service.answer("POST", verifyPath,
                   ScriptedAnswer::json(200, Json { { "step_up_grant", "export-grant-0123456789abcdef" },
                                                    { "expires_in", 120 } }
                                                 .dump()));
    // The code is accepted from here on, but the old line must be gone at the press itself, before
    // the new export has an outcome.
    QTest::keyClick(create, Qt::Key_Space);
    EXPECT_FALSE(line->isVisible());
}

// 生成关系草案 pressed from the keyboard: the draft that shows is its outcome, heard once, and again for each build,
// though the draft is the same as before.
TEST_F(DossierWorkbenchViewTest, ABuiltDraftIsHeardOnce)
{
    signIn();
    installCase(service);
    makeWorkspace({ firmCase("case-1", "借款纠纷案") });
    // Tall enough to hold the whole page, so that scrolling plays no part in what is heard.
    open({ 980, 2400 });
    waitLoaded();
    view->setLocatorSelected("a", true);
    child<QLineEdit>(view, "subjectField")->setText(QStringLiteral("甲公司"));
    child<QLineEdit>(view, "actionField")->setText(QStringLiteral("签署"));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get(), varnel::test::windowWaitMs));
    auto *build = child(view, "buildStatementButton");
    const QString note = QStringLiteral("当前单条陈述尚无可计算关系；可继续人工核对后导出。");
    Listening listening;
    build->setFocus(Qt::TabFocusReason);
    // The button's own focus is heard first. Waiting for it lets the forget in the loop remove it,
    // so that it does not arrive in the middle of the count.
    ASSERT_TRUE(waitUntil([&] { return !Listening::said().isEmpty(); }));
    for (const char *time : { "first", "again" }) {
        SCOPED_TRACE(time);
        listening.forget();
        QTest::keyClick(build, Qt::Key_Space);
        // In the second round the first bundle may still be in the store, so its presence alone
        // would prove nothing. The end of building is asked for too.
        ASSERT_TRUE(waitUntil([&] { return !view->store()->isBuildingStatement() && view->store()->statementBundle(); }));
        for (int pass = 0; pass < 8; ++pass)
            QCoreApplication::processEvents();
        ASSERT_TRUE(waitUntil([&] { return Listening::transcript().find("alert: ") != std::string::npos; }))
            << Listening::transcript();
        // More passes after the alert has come, to give a second one the chance to show up before
        // the count.
        for (int pass = 0; pass < 8; ++pass)
            QCoreApplication::processEvents();
        const QStringList said = Listening::said();
        const auto alerts = std::count_if(said.cbegin(), said.cend(),
                                          [](const QString &line) { return line.startsWith(QStringLiteral("alert: ")); });
        EXPECT_EQ(alerts, 1) << Listening::transcript();
        const auto alert = std::find_if(said.cbegin(), said.cend(),
                                        [](const QString &line) { return line.startsWith(QStringLiteral("alert: ")); });
        // One alert has to carry both the heading of the draft and the note about its relations.
        EXPECT_TRUE(alert->contains(QStringLiteral("关系草案")) && alert->contains(note)) << Listening::transcript();
    }
}

// Back from the code prompt, a reader hears the export's refusal first, then the button the keyboard is back on, at
// once, wherever the page was when it was pressed; after an accepted code, the button at once as well.
TEST_F(DossierWorkbenchViewTest, BackFromTheCodeTheOutcomeIsHeardThenTheButtonAtOnce)
{
    const struct
    {
        const char *what;
        PressedAt place;
        Answer answer;
        QString refusal;
    } cases[] = {
        { "code refused, the button in view", PressedAt::scrolledTo, Answer::codeRefused, QStringLiteral("动态验证码错误") },
        { "code refused, the page at its top", PressedAt::pageAtTop, Answer::codeRefused, QStringLiteral("动态验证码错误") },
        { "export refused, the button in view", PressedAt::scrolledTo, Answer::exportRefused, QStringLiteral("302") },
        { "export refused, the page at its top", PressedAt::pageAtTop, Answer::exportRefused, QStringLiteral("302") },
        { "accepted, the button in view", PressedAt::scrolledTo, Answer::accepted, QString() },
        { "accepted, the page at its top", PressedAt::pageAtTop, Answer::accepted, QString() },
    };
    for (const auto &press : cases) {
        SCOPED_TRACE(press.what);
        // Made before the setup, so it also hears the draft being built and the button being
        // pressed. The checks below have to tell those from the outcome.
        Listening listening;
        QElapsedTimer sinceTheAnswer;
        QPushButton *create = exportWithAWrongCode(press.place, press.answer);
        // Started after the helper has returned, so it measures the wait for the announcement and
        // not the export.
        sinceTheAnswer.start();
        const QString button = QStringLiteral("focus: ") + create->text();
        // Back on the button, heard last: it may have been heard as it was pressed too, before the prompt.
        ASSERT_TRUE(waitUntil([&] {
            // The button's name alone would prove nothing, as it may have been heard before the
            // prompt. It has to be the last thing said, with at least two others before it.
            const QStringList said = Listening::said();
            return said.size() >= 3 && said.last() == button;
        })) << Listening::transcript();
        EXPECT_LT(sinceTheAnswer.elapsed(), 3000) << "the button is heard as the keyboard is back, not seconds later";
        const QStringList said = Listening::said();
        // The draft built before the export is heard as the build's outcome: the export's comes after it.
        const auto alert = std::find_if(said.begin(), said.end(), [](const QString &line) {
            return line.startsWith(QStringLiteral("alert: ")) && !line.startsWith(QStringLiteral("alert: 关系草案"));
        });
        // A refusal must come as an alert that names it and stands before the last announcement of
        // the button. An accepted export brings no further alert.
        if (!press.refusal.isEmpty()) {
            ASSERT_NE(alert, said.end()) << Listening::transcript();
            EXPECT_TRUE(alert->contains(press.refusal)) << Listening::transcript();
            EXPECT_LT(alert - said.begin(), said.lastIndexOf(button)) << Listening::transcript();
        } else {
            EXPECT_EQ(alert, said.end()) << Listening::transcript();
        }
        // The next round signs in again and replaces the session, so the view that points to the
        // old one has to go first. installCase then scripts the 428 anew.
        window.reset();
        service.resetRecords();
    }
}

// With the header in view, its line is the failure's one place: nothing is repeated under the button.
TEST_F(DossierWorkbenchViewTest, AWrongExportCodeWithTheWholePageInViewShowsOnce)
{
    QPushButton *create = exportWithAWrongCode(PressedAt::wholePageInView);
    const QString error = QStringLiteral("动态验证码错误，请重新提交。");
    auto *header = child<MessageLine>(view, "dossierErrorLine");
    // The header's line is waited for, as it is the place of the message when the page needs no
    // scrolling.
    ASSERT_TRUE(waitUntil([&] { return header->isVisible(); }));
    EXPECT_EQ(header->text(), error);
    EXPECT_TRUE(insideTheView(header));
    // One copy in the whole view, so there is no second line under the button.
    EXPECT_EQ(copiesInView(window.get(), error), 1);
    EXPECT_EQ(QApplication::focusWidget(), create) << "focus stays with the export";
    grabScreen(window.get(), QStringLiteral("dossier-export-wrong-code-whole-page"));
}

// Pressed at the view's bottom edge, the button's place is kept as far as the line under it can show whole.
TEST_F(DossierWorkbenchViewTest, AWrongExportCodePressedAtTheBottomEdgeShowsItsLineWhole)
{
    QPushButton *create = exportWithAWrongCode(PressedAt::bottomEdge);
    QScrollArea *scroll = scrollAreaOf(create);
    auto *line = child<MessageLine>(view, "pressOutcomeError");
    // Still: a few passes of the event loop without the page moving.
    int quietPasses = 0;
    // Starts at a value a scroll bar from 0 upward can't have, so the first reading counts as a
    // change. Five equal readings in a row are needed after it; a move in between sets the count
    // back to 0.
    int value = -1;
    ASSERT_TRUE(waitUntil([&] {
        quietPasses = scroll->verticalScrollBar()->value() == value ? quietPasses + 1 : 0;
        value = scroll->verticalScrollBar()->value();
        return quietPasses >= 5;
    }));
    grabScreen(window.get(), QStringLiteral("dossier-export-wrong-code-bottom-edge"));
    EXPECT_TRUE(insideTheView(line)) << "the line shows whole once the page is still";
    EXPECT_TRUE(insideTheView(create));
}

} // namespace

namespace {

// The demonstration firm end to end, as scripts/run shows it: the printed code passes the export's step-up.
TEST(DossierWorkbenchSandbox, TheDemonstrationCaseExportsAndRecovers)
{
    // Uses the sandbox's own data and credentials in place of installCase, and locals in place of
    // the fixture. The service is declared first and the window late, so the window is destroyed
    // before the stores and the service.
    FakeFirmService service;
    sandbox::Credentials credentials;
    sandbox::install(service, credentials);
    FirmAPIClient client { APIConfiguration { service.baseURL() } };
    auto auth = std::make_shared<FirmAPIAuthService>(client);
    SessionStore session(auth, auth, nullptr);
    session.signIn(credentials.username, credentials.password, std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return session.requiresProfessionalMFA(); }));
    // The same code is typed again for the export further down, so it has to pass both checks.
    session.completeProfessionalMFA(credentials.code);
    ASSERT_TRUE(waitUntil([&] { return session.professionalSession().has_value(); }));
    // Starts empty and is filled by a real refresh through the service, unlike the fixture's
    // workspace, which is given its cases.
    WorkspaceStore workspace(FirmWorkspaceSnapshot::empty());
    bool refreshed = false;
    workspace.refresh(std::make_shared<FirmAPIWorkspaceService>(client), session.token()->accessToken,
                      [&refreshed](WorkspaceStore::RefreshOutcome) { refreshed = true; });
    ASSERT_TRUE(waitUntil([&] { return refreshed; }));
    ASSERT_FALSE(workspace.cases().empty());

    QWidget window;
    window.resize(980, 680);
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *view = new DossierWorkbenchView(&session, &workspace, client);
    layout->addWidget(view);
    window.show();
    ASSERT_TRUE(waitUntil([&] { return view->store()->caseID() && !view->store()->isLoading(); }))
        << view->store()->errorMessage().value_or("");
    EXPECT_EQ(view->store()->evidences().size(), 2U);
    EXPECT_EQ(view->store()->documents().size(), 2U);
    ASSERT_EQ(view->store()->locators().size(), 6U);

    // Ticks all six locators, evidence and document alike, so the statement rests on both kinds of
    // source.
    for (const auto &locator : view->store()->locators())
        view->setLocatorSelected(locator.id(), true);
    child<QLineEdit>(view, "subjectField")->setText(QStringLiteral("华远科技"));
    child<QLineEdit>(view, "actionField")->setText(QStringLiteral("交付货物"));
    QTest::mouseClick(child(view, "buildStatementButton"), Qt::LeftButton);
    // Waits for the end of building and not for the bundle, so that a refused build fails on the
    // next line with its message instead of running into the time limit.
    ASSERT_TRUE(waitUntil([&] { return !view->store()->isBuildingStatement(); }));
    ASSERT_TRUE(view->store()->statementBundle()) << view->store()->errorMessage().value_or("");

    QTest::mouseClick(child(view, "createExportButton"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return view->codeSheet()->isVisible(); }));
    view->codeSheet()->field()->setFocus();
    QTest::keyClicks(view->codeSheet()->field(), QString::fromStdString(credentials.code));
    QTest::mouseClick(view->codeSheet()->submitButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !view->store()->isExporting(); }));
    ASSERT_FALSE(view->store()->errorMessage()) << *view->store()->errorMessage();
    ASSERT_EQ(view->store()->recentExports().size(), 1U);

    QTest::mouseClick(child(view, "recoverRecentButton"), Qt::LeftButton);
    // The recovery button appears with the job rows, which are built when the list of recent jobs
    // has been answered.
    ASSERT_TRUE(waitUntil([&] { return child(view, "recoverResultButton") != nullptr; }));
    // From the keyboard: the answer builds the job rows again, and the keyboard goes back to the same job's control.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, varnel::test::windowWaitMs));
    // A QPointer turns null when its widget is deleted. That is how the wait below knows that the
    // rows were built anew and the pressed button is gone.
    const QPointer<QWidget> pressed = child(view, "recoverResultButton");
    pressed->setFocus(Qt::TabFocusReason);
    QTest::keyClick(pressed, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return !view->store()->exportResults().empty() && !pressed; }));
    QCoreApplication::processEvents();
    // Looked up again, because the control that should now have the keyboard is another object
    // with the same name.
    QWidget *rebuilt = child(view, "recoverResultButton");
    EXPECT_TRUE(waitUntil([&] { return window.focusWidget() == rebuilt; }))
        << "the keyboard is on " << (window.focusWidget() ? window.focusWidget()->objectName().toStdString() : "nothing");
    QCoreApplication::processEvents();
    ASSERT_NE(child<MessageLine>(view, "exportResultLine"), nullptr);
    EXPECT_EQ(child<MessageLine>(view, "exportResultLine")->text(), QStringLiteral("已恢复 6 个模板；待人工复核、未签署"));
    grabScreen(&window, QStringLiteral("dossier-workbench-sandbox"));
}

} // namespace

namespace {

// A workspace service with a fixed list of cases. It ignores the token and the stop request, and
// lets a test change the workspace by a refresh, without HTTP.
class ListedCases : public FirmWorkspaceServicing
{
public:
    explicit ListedCases(std::vector<FirmCase> cases) : m_cases(std::move(cases)) { }
    FirmWorkspaceSnapshot loadWorkspace(const std::string &, std::stop_token) override
    {
        FirmWorkspaceSnapshot snapshot = FirmWorkspaceSnapshot::empty();
        snapshot.cases = m_cases;
        return snapshot;
    }

private:
    std::vector<FirmCase> m_cases;
};

// Returns after the refresh has reported back, so the callers see its result at once. The callback
// writes to a local of this function, which is one more reason to wait for it here.
void refreshWith(WorkspaceStore &workspace, std::vector<FirmCase> cases)
{
    bool done = false;
    workspace.refresh(std::make_shared<ListedCases>(std::move(cases)), "token",
                      [&done](WorkspaceStore::RefreshOutcome) { done = true; });
    ASSERT_TRUE(waitUntil([&done] { return done; }));
}

TEST_F(DossierWorkbenchViewTest, PickerRefreshAndWorkspaceChanges)
{
    signIn();
    makeWorkspace({ firmCase("case-1", "甲案"), firmCase("case-2", "乙案") });
    auto scripted = std::make_shared<ScriptedDossierService>();
    window = std::make_unique<QWidget>();
    auto *layout = new QVBoxLayout(window.get());
    view = new DossierWorkbenchView(session.get(), workspace.get(), scripted);
    layout->addWidget(view);
    window->show();
    ASSERT_TRUE(waitUntil([&] { return view->store()->caseID() == "case-1" && !view->store()->isLoading(); }));
    // The loads are counted through the whole test: 1 for opening, 2 after the other case is
    // picked, still 2 after a refresh that keeps it, 3 when it is dropped, and 4 after the refresh
    // button.
    EXPECT_EQ(scripted->loads.load(), 1);

    // Picking the other case loads it; the ticked locators are emptied.
    view->setLocatorSelected("loc-1", true);
    auto *picker = child<QComboBox>(view, "casePicker");
    // Index 2 is the second case, as entry 0 stands before them. Setting the index does not send
    // activated, the signal of a user's choice, so the test sends it itself.
    picker->setCurrentIndex(2);
    emit picker->activated(2);
    ASSERT_TRUE(waitUntil([&] { return view->store()->caseID() == "case-2" && !view->store()->isLoading(); }));
    EXPECT_TRUE(view->selectedLocatorIDs().empty());
    EXPECT_EQ(scripted->loads.load(), 2);

    // A refresh that keeps the selected case changes nothing; one that drops it moves to the first listed.
    refreshWith(*workspace, { firmCase("case-2", "乙案"), firmCase("case-3", "丙案") });
    // Gives a wrongly started load the chance to begin before the count is compared.
    QCoreApplication::processEvents();
    EXPECT_EQ(view->selectedCaseID(), "case-2");
    EXPECT_EQ(scripted->loads.load(), 2);
    refreshWith(*workspace, { firmCase("case-3", "丙案") });
    // case-2 is no longer listed, so the view moves to the one case left and loads it without a
    // click.
    ASSERT_TRUE(waitUntil([&] { return view->store()->caseID() == "case-3" && !view->store()->isLoading(); }));
    EXPECT_EQ(picker->currentText(), QStringLiteral("丙案"));

    // "刷新卷宗" reloads the case the store holds.
    QTest::mouseClick(child(view, "refreshDossierButton"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return scripted->loads.load() == 4 && !view->store()->isLoading(); }));

    // No case left: the store is cleared and the briefcase panel shows.
    refreshWith(*workspace, {});
    QCoreApplication::processEvents();
    EXPECT_FALSE(view->selectedCaseID());
    // With no case selected the store must not keep the last one, or the old dossier would still
    // be there behind the empty panel.
    EXPECT_FALSE(view->store()->caseID());
    EXPECT_TRUE(child<QWidget>(view, "noCasesPanel")->isVisible());
}

} // namespace
