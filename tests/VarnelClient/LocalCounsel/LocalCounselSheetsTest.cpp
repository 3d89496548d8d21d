/*
 * Drives the conflict-check and opinion sheets with simulated mouse clicks against scripted HTTP
 * answers, checking when a form may be submitted, what JSON goes out, and whether an answer ends
 * as error text, a callback or panel state. The first tests build a sheet directly; the last two
 * open it from a LocalCounselProfessionalView, so the view's model takes part as well. A
 * submitting test scripts its answers first, fills the form, clicks, and then waits for the
 * submission to end before reading results, because answers arrive after the click returns.
 */
#include "LocalCounselTestSupport.h"

#include "Theme/ThemeWidgets.h"
#include "Transport/ValueForms.h"

#include <QDateTimeEdit>
#include <QTest>

using namespace varnel;
using namespace varnel::test;
using json = nlohmann::json;

namespace {

const std::string conflictPath = lcPrefix + "engagements/eng-9/conflict-check";
const std::string opinionPath = lcPrefix + "engagements/eng-1/opinions";

// Switches a picker by clicking the middle of one segment, counted from zero. In the conflict
// picker 1 gives "blocked"; in the opinion picker 0 is "附条件同意" and 1 gives "returned".
void choose(QWidget *sheet, const char *picker, int index)
{
    auto *segments = child<SegmentedPicker>(sheet, picker);
    QTest::mouseClick(segments, Qt::LeftButton, {}, segments->segmentRect(index).center());
}

// The .456 fraction matters: the opinion test expects a default end of 2026-12-14T01:02:03Z, which
// is 24 hours later with the milliseconds dropped.
const Instant opened = *parseRFC3339("2026-12-13T01:02:03.456Z");

} // namespace

// One sheet is refilled for each row, and valid() and the submit button's enabled state must agree
// after each refill. Nothing is submitted here.
TEST_F(LocalCounselFirm, ConflictSheetValidTable)
{
    LocalCounselConflictSheet sheet(client, lcToken, lcAccount(), LocalCounselConflictTodo::fromJSON(conflictTodoJSON()),
                                    {}, nullptr);
    struct Case
    {
        QString reference, sourceID, version, evidence;
        bool valid;
    };
    const QString hex(64, 'a');
    // Each refused row changes a single field of the first, accepted row, so a failure points at
    // one rule. "http" is refused in mixed case too. The last row shows the lenient side: " C"
    // reaches the two-character minimum through its leading space, and 64 full-width "ａ"
    // characters count as hex digits, while hex plus a space is 65 characters and fails.
    const Case cases[] = {
        { "CC", "ID", "1", hex, true },
        { "C", "ID", "1", hex, false },
        { "a@b", "ID", "1", hex, false },
        { "see HtTp-ref", "ID", "1", hex, false },
        { "CC", "I", "1", hex, false },
        { "CC", "ID", "", hex, false },
        { "CC", "ID", "1", QString(63, 'a'), false },
        { "CC", "ID", "1", QString(65, 'a'), false },
        { "CC", "ID", "1", QString(63, 'a') + 'g', false },
        { "CC", "ID", "1", hex + ' ', false },
        { " C", "ID", "1", QString(64, QChar(0xFF41)), true },
    };
    for (const auto &c : cases) {
        fillConflict(&sheet, c.reference, c.sourceID, c.version, c.evidence);
        EXPECT_EQ(sheet.valid(), c.valid) << c.reference.toStdString() << "|" << c.evidence.size();
        EXPECT_EQ(sheet.submitButton()->isEnabled(), c.valid);
    }
}

TEST_F(LocalCounselFirm, ConflictSheetSendsItsRequestAndRefusesAClaimedEffect)
{
    auto flagged = conflictResultJSON();
    // A 200 answer is not enough for success: with this flag set the sheet must show its fixed
    // error, stay open with its fields kept, and leave the completion callback uncalled.
    flagged["outcome_guaranteed"] = true;
    service.answerSequence("PATCH", conflictPath,
                           { ScriptedAnswer::json(200, flagged.dump()), ScriptedAnswer::json(409, R"({"detail":"版本冲突"})"),
                             ScriptedAnswer::json(200, conflictResultJSON().dump()) });
    int completions = 0;
    // The subject hash goes in as 64 capital "D" and is expected in the request as lower-case "d",
    // while the evidence hash below stays capital "E". Only the subject hash is normalised.
    LocalCounselConflictSheet sheet(client, lcToken, lcAccount(), LocalCounselConflictTodo::fromJSON(conflictTodoJSON("eng-9", std::string(64, 'D'))),
                                    [&] { ++completions; }, nullptr);
    sheet.resize(560, 480);
    sheet.show();
    fillConflict(&sheet);
    EXPECT_EQ(sheet.decision(), QStringLiteral("cleared"));
    QTest::mouseClick(sheet.submitButton(), Qt::LeftButton);
    // Read straight after the click, before any waiting, so the submitting state has to be set
    // inside the click itself.
    EXPECT_TRUE(sheet.isSubmitting());
    ASSERT_TRUE(waitUntil([&] { return !sheet.isSubmitting(); }));
    EXPECT_EQ(completions, 0);
    EXPECT_EQ(sheet.errorMessage(), QStringLiteral("服务端返回了禁止的外部完成状态，客户端已失败关闭。"));
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_EQ(child<QLineEdit>(&sheet, "conflictReferenceField")->text(), QStringLiteral("CC-2026"));

    const auto sent = json::parse(service.requests("PATCH", conflictPath).at(0).body);
    // Whole objects are compared, so an extra key in the body fails the test just as a missing one
    // does.
    EXPECT_EQ(sent, (json { { "expected_version", 2 },
                            { "decision", "cleared" },
                            { "conflict_reference", "CC-2026" },
                            { "conflict_subject_sha256", std::string(64, 'd') },
                            { "rule_references", json::array({ { { "source_id", "PRC-LAWYERS" }, { "rule_version", "1" } } }) },
                            { "evidence_references",
                              json::array({ { { "sha256", std::string(64, 'E') }, { "reviewer_id", "acct-1" } } }) } }));

    choose(&sheet, "conflictDecisionPicker", 1);
    QTest::mouseClick(sheet.submitButton(), Qt::LeftButton);
    // The earlier error stays on show until the next one replaces it.
    EXPECT_EQ(sheet.errorMessage(), QStringLiteral("服务端返回了禁止的外部完成状态，客户端已失败关闭。"));
    ASSERT_TRUE(waitUntil([&] { return !sheet.isSubmitting(); }));
    // For the 409 the sheet shows the server's own "detail" text, unlike the fixed message used
    // for the flagged 200.
    EXPECT_EQ(sheet.errorMessage(), QStringLiteral("版本冲突"));
    EXPECT_EQ(json::parse(service.requests("PATCH", conflictPath).at(1).body)["decision"], "blocked");
    grabScreen(&sheet, QStringLiteral("local-counsel-conflict-sheet"));

    // The third submit reuses the fields filled before the first, so two failures must leave the
    // form usable. Only this clean answer raises completions, from 0 to 1.
    QTest::mouseClick(sheet.submitButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !sheet.isSubmitting(); }));
    EXPECT_EQ(completions, 1);
}

TEST_F(LocalCounselFirm, OpinionSheetValidTable)
{
    // The engagement is handed over at construction, so each engagement variant below needs a
    // sheet of its own.
    const auto sheetFor = [&](json engagement, FirmAccount account = lcAccount()) {
        return std::make_unique<LocalCounselOpinionSheet>(client, lcToken, account,
                                                          LocalCounselEngagement::fromJSON(engagement),
                                                          [](const LocalCounselOpinion &) {}, nullptr);
    };
    auto sheet = sheetFor(engagementJSON());
    fillOpinion(sheet.get());
    EXPECT_TRUE(sheet->valid());
    // Under the initial decision the conditions hash is required: emptying it alone makes the form
    // invalid.
    type(sheet.get(), "opinionConditionsField", QString());
    EXPECT_FALSE(sheet->valid());
    type(sheet.get(), "opinionConditionsField", QString(64, 'c'));
    // "退回补充" hides the conditions field; its text still blocks until removed under "附条件同意".
    choose(sheet.get(), "opinionDecisionPicker", 1);
    EXPECT_EQ(sheet->decision(), QStringLiteral("returned"));
    EXPECT_FALSE(child<QLineEdit>(sheet.get(), "opinionConditionsField")->isVisibleTo(sheet.get()));
    EXPECT_FALSE(sheet->valid());
    choose(sheet.get(), "opinionDecisionPicker", 0);
    EXPECT_EQ(child<QLineEdit>(sheet.get(), "opinionConditionsField")->text(), QString(64, 'c'));
    // The text is removed while the field is showing, and only then is the decision switched; the
    // form becomes valid and the request carries no conditions value at all, rather than an empty
    // string.
    type(sheet.get(), "opinionConditionsField", QString());
    choose(sheet.get(), "opinionDecisionPicker", 1);
    EXPECT_TRUE(sheet->valid());
    EXPECT_FALSE(sheet->makeRequest().conditionsSnapshotSHA256.has_value());
    // Each field is put right before the next is tried, so one rule is tested at a time. One
    // character is too short for the jurisdiction ("s") and the source id ("S"), but enough for
    // the rule version ("x").
    type(sheet.get(), "opinionJurisdictionField", QStringLiteral("s"));
    EXPECT_FALSE(sheet->valid());
    type(sheet.get(), "opinionJurisdictionField", QStringLiteral("sg"));
    type(sheet.get(), "opinionSourceIDField", QStringLiteral("S"));
    EXPECT_FALSE(sheet->valid());
    type(sheet.get(), "opinionSourceIDField", QStringLiteral("SG"));
    type(sheet.get(), "opinionRuleVersionField", QStringLiteral("x"));
    EXPECT_TRUE(sheet->valid());

    // Each copy departs in one value from the engagement accepted above: another reviewer than the
    // signed-in "acct-1", an active status, a pending conflict check, or a claimed payment. The
    // form is filled the same way, so the engagement alone must block it.
    auto other = engagementJSON();
    other["assigned_reviewer_user_id"] = "acct-2";
    auto active = engagementJSON();
    active["status"] = "active";
    auto pending = engagementJSON();
    pending["conflict_status"] = "pending";
    auto flagged = engagementJSON();
    flagged["payment_settled"] = true;
    for (const json &engagement : { other, active, pending, flagged }) {
        auto gated = sheetFor(engagement);
        fillOpinion(gated.get());
        EXPECT_FALSE(gated->valid());
        EXPECT_FALSE(gated->submitButton()->isEnabled());
    }
}

// The conditions field hides under "退回补充" and shows again under "附条件同意", its title always with it.
TEST_F(LocalCounselFirm, OpinionSheetConditionsFieldHidesWithItsTitle)
{
    LocalCounselOpinionSheet sheet(client, lcToken, lcAccount(), LocalCounselEngagement::fromJSON(engagementJSON()),
                                   [](const LocalCounselOpinion &) {}, nullptr);
    sheet.resize(600, 760);
    sheet.show();
    auto *field = child<QLineEdit>(&sheet, "opinionConditionsField");
    QLabel *title = nullptr;
    // The title is found by its exact wording. If that wording changes, title stays null and the
    // assertion below stops the test before the pointer is used.
    for (QLabel *label : sheet.findChildren<QLabel *>()) {
        if (label->text() == QStringLiteral("限定条件清单 SHA-256"))
            title = label;
    }
    ASSERT_TRUE(title);
    const auto shown = [&](QWidget *part) { return part->isVisibleTo(&sheet); };
    EXPECT_TRUE(shown(field) && shown(title));
    // Hide, show, hide again: the second hide catches a field or title that only reacts to the
    // first switch.
    for (const auto &[decision, visible] : { std::pair { 1, false }, std::pair { 0, true }, std::pair { 1, false } }) {
        choose(&sheet, "opinionDecisionPicker", decision);
        EXPECT_EQ(shown(field), visible) << decision;
        EXPECT_EQ(shown(title), visible) << decision;
        grabScreen(&sheet, QStringLiteral("local-counsel-opinion-sheet-") + QString::number(decision));
    }
    EXPECT_TRUE(shown(child<QLineEdit>(&sheet, "opinionSHA256Field")));
}

// The injected clock returns a fixed instant, which makes the default validity end predictable;
// the trailing Z requires it in UTC whatever the machine's time zone.
TEST_F(LocalCounselFirm, OpinionSheetBuildsItsRequestWithA24HourDefaultInUTC)
{
    auto flagged = opinionJSON();
    flagged["government_submission_performed"] = true;
    service.answerSequence("POST", opinionPath,
                           { ScriptedAnswer::json(200, flagged.dump()), ScriptedAnswer::json(200, opinionJSON().dump()) });
    std::vector<std::string> delivered;
    LocalCounselOpinionSheet sheet(
        client, lcToken, lcAccount(), LocalCounselEngagement::fromJSON(engagementJSON()),
        [&](const LocalCounselOpinion &opinion) { delivered.push_back(opinion.id); }, nullptr, nullptr,
        [] { return opened; });
    sheet.resize(600, 640);
    sheet.show();
    fillOpinion(&sheet);
    const auto request = sheet.makeRequest();
    EXPECT_EQ(request.validUntil, "2026-12-14T01:02:03Z");
    EXPECT_EQ(request.jurisdictionCode, "SG");
    EXPECT_EQ(request.inputSnapshotSHA256, "abcdef" + std::string(58, '0'));
    EXPECT_EQ(request.opinionSnapshotSHA256, std::string(64, 'a'));
    EXPECT_EQ(request.conditionsSnapshotSHA256, std::string(64, 'c'));
    // The three expected versions are all different (3, 4 and 7), so swapping any two of them in
    // the request fails here.
    EXPECT_EQ(request.expectedEngagementVersion, 3);
    EXPECT_EQ(request.expectedProfileVersion, 4);
    EXPECT_EQ(request.expectedOfferingVersion, 7);
    // Evidence as typed (full-width kept), the reviewer is the signed-in account.
    EXPECT_EQ(request.evidenceReferences,
              (std::vector { GlobalLegalEvidenceReference { std::nullopt, QString(64, QChar(0xFF22)).toStdString(), "acct-1",
                                                            std::nullopt } }));

    QTest::mouseClick(sheet.submitButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !sheet.isSubmitting(); }));
    EXPECT_TRUE(delivered.empty());
    EXPECT_EQ(sheet.errorMessage(), QStringLiteral("服务端返回了禁止的外部完成状态，客户端已失败关闭。"));
    grabScreen(&sheet, QStringLiteral("local-counsel-opinion-sheet"));
    QTest::mouseClick(sheet.submitButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !sheet.isSubmitting(); }));
    EXPECT_EQ(delivered, std::vector<std::string> { "op-1" });
    EXPECT_EQ(json::parse(service.requests("POST", opinionPath).at(0).body)["valid_until"], "2026-12-14T01:02:03Z");
}

TEST_F(LocalCounselFirm, ASheetsWriteOutlivesTheSheetAndLandsInThePanel)
{
    answerLists(array({ engagementJSON("eng-1") }), array({ conflictTodoJSON() }));
    ScriptedAnswer slow = ScriptedAnswer::json(200, opinionJSON("op-7", "eng-1").dump());
    // The delay keeps the POST unanswered while the test closes its sheet and opens another one.
    slow.delay = std::chrono::milliseconds(300);
    service.answer("POST", opinionPath, slow);

    QWidget window;
    auto *view = new LocalCounselProfessionalView(client, lcToken, lcAccount());
    placeInScrollPage(&window, view);
    window.show();
    ASSERT_TRUE(settled(view->model()));
    ASSERT_TRUE(waitUntil([&] { return view->cards().size() == 1; }));
    QTest::mouseClick(view->cards()[0]->opinionButton(), Qt::LeftButton);
    // A QPointer turns null when its object is destroyed, so the test can hold a sheet that the
    // view may delete.
    QPointer<LocalCounselSheet> sheet = view->sheet();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(view->model()->selectedEngagement().has_value());
    fillOpinion(sheet);
    QTest::mouseClick(sheet->submitButton(), Qt::LeftButton);
    // Closing follows the submit with no wait between, so the write is still under way. The
    // selection must clear at once all the same.
    QTest::mouseClick(child(sheet.data(), "closeSheetButton"), Qt::LeftButton);
    EXPECT_FALSE(view->model()->selectedEngagement().has_value());
    // Dropping the records here leaves out the GET of the first load, so the single engagements
    // request counted below is the reload after the write.
    service.resetRecords();

    // Another sheet opened meanwhile stays open when the first one's write lands.
    ASSERT_TRUE(waitUntil([&] { return view->queueRows().size() == 1 && !view->sheet(); }));
    QTest::mouseClick(view->queueRows()[0]->conflictButton(), Qt::LeftButton);
    QPointer<LocalCounselSheet> second = view->sheet();
    ASSERT_TRUE(second);
    ASSERT_TRUE(waitUntil([&] { return view->model()->latestOpinions().contains("eng-1"); }));
    ASSERT_TRUE(settled(view->model()));
    EXPECT_EQ(view->model()->latestOpinions().at("eng-1").id, "op-7");
    EXPECT_EQ(view->model()->successMessage(), QStringLiteral("受控意见已提交；不表示政府提交、代理授权、结算或结果保证。"));
    EXPECT_EQ(service.requests("GET", engagementsPath).size(), 1u);
    EXPECT_TRUE(second);
    EXPECT_TRUE(second->isVisible());
    EXPECT_TRUE(view->model()->selectedConflictTodo().has_value());
    ASSERT_TRUE(waitUntil([&] { return view->cards().size() == 1; }));
    ASSERT_TRUE(view->cards()[0]->withdrawalRow() && view->cards()[0]->withdrawalRow()->isVisibleTo(view->cards()[0]));
}

// A gateway's 502 on 提交受控意见 shows its error line where its room was kept: the button the user may press again
// stays under a still pointer, and the line shows on the screen with it.
TEST_F(LocalCounselFirm, ARefusedOpinionLeavesItsButtonWhereItWas)
{
    answerLists(array({ engagementJSON("eng-1") }));
    service.answer("POST", opinionPath, ScriptedAnswer::json(502, R"({"detail":"网关暂时不可用"})"));
    QWidget window;
    auto *view = new LocalCounselProfessionalView(client, lcToken, lcAccount());
    placeInScrollPage(&window, view);
    window.show();
    ASSERT_TRUE(settled(view->model()));
    ASSERT_TRUE(waitUntil([&] { return view->cards().size() == 1; }));
    QTest::mouseClick(view->cards()[0]->opinionButton(), Qt::LeftButton);
    QPointer<LocalCounselSheet> sheet = view->sheet();
    ASSERT_TRUE(sheet && waitUntil([&] { return sheet->isVisible(); }));
    fillOpinion(sheet);
    // Pending layout events are handled first, so that the position recorded next is the settled
    // one.
    QCoreApplication::processEvents();
    QPushButton *submit = sheet->submitButton();
    ASSERT_TRUE(submit->isEnabled());
    // Taken in screen coordinates, so a shift of the whole sheet counts as well as a shift of the
    // button inside it.
    const QPoint before = submit->mapToGlobal(QPoint(0, 0));

    QTest::mouseClick(submit, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return sheet->errorMessage().has_value() && !sheet->isSubmitting(); }));
    auto *error = child<QWidget>(sheet.data(), "sheetError");
    ASSERT_TRUE(waitUntil([&] { return error->isVisible(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(submit->mapToGlobal(QPoint(0, 0)), before) << "提交受控意见 stays under the pointer";
    const QRect screen = window.screen()->availableGeometry();
    // The whole error rectangle has to lie in the usable screen area: being visible as a widget
    // would not rule out a line that runs off the edge.
    EXPECT_TRUE(screen.contains(QRect(error->mapToGlobal(QPoint(0, 0)), error->size()))) << "the error line shows";
    EXPECT_TRUE(screen.contains(QRect(submit->mapToGlobal(QPoint(0, 0)), submit->size())));
    grabScreen(sheet, QStringLiteral("local-counsel-opinion-sheet-502"));
}
