#include "EnterpriseProvisioning/EnterpriseClientsView.h"

#include "VarnelCore/EnterpriseProvisioning/EnterpriseProvisioningFixtures.h"
#include "support/FakeFirmService.h"
#include "support/Screenshot.h"
#include "support/TestSignals.h"
#include "Behaviour/ApplicationBehaviour.h"
#include "Theme/AccessibleUnit.h"
#include "Theme/ThemeWidgets.h"
#include "Theme/UnavailablePlaceholder.h"
#include "VarnelClient/Behaviour/Listening.h"
#include "VarnelClient/Behaviour/TabWalk.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>

using namespace varnel;
using namespace varnel::test;
using json = nlohmann::json;
using namespace std::chrono_literals;

namespace {

constexpr const char *optionsPath = "/firm/enterprise-provisioning/options";
constexpr const char *listPath = "/firm/enterprise-provisioning";

class EnterpriseClientsViewTest : public ::testing::Test
{
protected:
    void answerOptions(const json &options, std::chrono::milliseconds delay = 0ms)
    {
        ScriptedAnswer answer = ScriptedAnswer::json(200, options.dump());
        answer.delay = delay;
        service.answer("GET", optionsPath, answer);
    }
    void answerList(const json &items, std::chrono::milliseconds delay = 0ms)
    {
        ScriptedAnswer answer = ScriptedAnswer::json(200, enterpriseListJSON(items).dump());
        answer.delay = delay;
        service.answer("GET", listPath, answer);
    }

    // The screen as the shell builds it, shown, with its first load finished.
    EnterpriseClientsView &open(QSize size = { 980, 680 })
    {
        view = std::make_unique<EnterpriseClientsView>(FirmAPIClient { APIConfiguration { service.baseURL() } },
                                                       "tok");
        view->resize(size);
        view->show();
        EXPECT_TRUE(waitUntil([&] { return !view->isLoading(); }));
        return *view;
    }

    // Opens the sheet, chooses the first client, plan and lawyer (the client's option fills in the rest) and submits.
    EnterpriseProvisioningCreateView *submitCreation()
    {
        QTest::mouseClick(child<QPushButton>("createButton"), Qt::LeftButton);
        auto *sheet = view->createView();
        EXPECT_NE(sheet, nullptr);
        if (!sheet)
            return nullptr;
        for (const char *picker : { "clientPicker", "planPicker", "lawyerPicker" })
            sheet->findChild<QComboBox *>(QString::fromLatin1(picker))->setCurrentIndex(1);
        QTest::mouseClick(sheet->findChild<QPushButton *>(QStringLiteral("submitButton")), Qt::LeftButton);
        return sheet;
    }

    template <typename T = QWidget>
    T *child(const char *name) const
    {
        return view->findChild<T *>(QString::fromLatin1(name));
    }
    bool shown(const char *name) const
    {
        const QWidget *widget = child(name);
        return widget && widget->isVisibleTo(view.get());
    }
    QString text(const char *name) const { return child<QLabel>(name)->text(); }

    FakeFirmService service;
    std::unique_ptr<EnterpriseClientsView> view;
};

json records(std::initializer_list<std::pair<const char *, const char *>> idsAndStatuses)
{
    json items = json::array();
    for (const auto &[id, status] : idsAndStatuses)
        items.push_back(enterpriseRecordJSON(id, status));
    return items;
}

} // namespace

TEST_F(EnterpriseClientsViewTest, CreatingIsOfferedOnlyWhenEverythingAllowsIt)
{
    struct Row
    {
        const char *label;
        std::function<void(json &)> change;
        bool canCreate;
        QString warning;
    };
    const QString notVerified = QStringLiteral("律所完成核验后才能开通企业版。");
    const QString notEnabled = QStringLiteral("平台尚未为本所开启企业版客户功能。");
    const Row rows[] = {
        { "all allowed", [](json &) {}, true, {} },
        { "cannot manage", [](json &o) { o["can_manage"] = false; }, false, {} },
        { "not verified", [](json &o) { o["verified"] = false; }, false, notVerified },
        { "not verified nor enabled", [](json &o) { o["verified"] = o["feature_enabled"] = false; }, false,
          notVerified },
        { "not enabled", [](json &o) { o["feature_enabled"] = false; }, false, notEnabled },
        { "no place left", [](json &o) { o["quota_remaining"] = 0; }, false, {} },
        { "no clients", [](json &o) { o["clients"] = json::array(); }, false, {} },
        { "no plans", [](json &o) { o["plans"] = json::array(); }, false, {} },
        { "no lawyers", [](json &o) { o["service_lawyers"] = json::array(); }, false, {} },
    };
    answerList(json::array());
    for (const Row &row : rows) {
        SCOPED_TRACE(row.label);
        json options = enterpriseOptionsJSON();
        row.change(options);
        answerOptions(options);
        open();
        EXPECT_EQ(view->canCreate(), row.canCreate);
        EXPECT_EQ(child<QPushButton>("createButton")->isEnabled(), row.canCreate);
        EXPECT_EQ(shown("featureWarning"), !row.warning.isEmpty());
        if (!row.warning.isEmpty()) {
            EXPECT_EQ(child("featureWarning")->findChild<QLabel *>(QStringLiteral("messageText"))->text(),
                      row.warning);
        }
        if (std::string(row.label) == "not verified")
            grabScreen(view.get(), QStringLiteral("enterprise-not-verified"));
    }
    EXPECT_EQ(text("quotaLabel"), QStringLiteral("名额 3 / 10"));
    EXPECT_EQ(text("quotaRemainingLabel"), QStringLiteral("剩余 7"));
    EXPECT_TRUE(shown("emptyPlaceholder"));
    grabScreen(view.get(), QStringLiteral("enterprise-empty"));
}

TEST_F(EnterpriseClientsViewTest, FirstLoadShowsProgressThenTheListOrTheFailure)
{
    answerOptions(enterpriseOptionsJSON(), 400ms);
    answerList(records({ { "p1", "active" } }));
    view = std::make_unique<EnterpriseClientsView>(FirmAPIClient { APIConfiguration { service.baseURL() } }, "tok");
    view->resize(980, 680);
    view->show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(view->isLoading());
    EXPECT_TRUE(shown("loadingIndicator"));
    EXPECT_FALSE(shown("emptyPlaceholder"));
    EXPECT_FALSE(shown("provisioningList"));
    EXPECT_FALSE(shown("quotaLabel"));
    EXPECT_FALSE(child<QPushButton>("refreshButton")->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return !view->isLoading(); }));
    EXPECT_EQ(view->records().size(), 1u);

    // The list fails after good options: the quota is known, the failure fills the page.
    answerOptions(enterpriseOptionsJSON());
    service.answer("GET", listPath, ScriptedAnswer::json(500, R"({"detail":"列表\"暂停\"\n维护"})"));
    open();
    EXPECT_TRUE(shown("quotaLabel"));
    EXPECT_EQ(text("quotaLabel"), QStringLiteral("名额 3 / 10"));
    // The panel is added to the shown page, which shows it on a queued call of its own.
    ASSERT_TRUE(waitUntil([&] { return shown("errorPanel"); }));
    const auto *panel = child<UnavailablePlaceholder>("errorPanel");
    EXPECT_EQ(panel->title(), QStringLiteral("暂时无法加载"));
    EXPECT_EQ(panel->description(), QStringLiteral(R"(httpStatus(500, "列表\"暂停\"\n维护"))"));
    grabScreen(view.get(), QStringLiteral("enterprise-error"));
}

TEST_F(EnterpriseClientsViewTest, RowsShowWhatTheirStatusAllows)
{
    answerOptions(enterpriseOptionsJSON());
    json items = records({ { "p1", "pending_activation" }, { "p2", "pending_enterprise_consent" }, { "p3", "active" },
                           { "p4", "suspension_scheduled" }, { "p5", "expired" }, { "p6", "ACTIVE" } });
    items[5]["sponsor_end_at"] = "2027-1";
    answerList(items);
    open();
    // Rows in view are built a few at a time.
    ASSERT_TRUE(waitUntil([&] { return view->rows().size() == 6; }));
    const auto &rows = view->rows();
    struct Expected
    {
        QString status;
        bool resend;
        bool schedule;
        QString end;
    };
    const Expected expected[] = {
        { QStringLiteral("待新企业激活"), true, true, QStringLiteral("赞助期至 2027-01-01") },
        { QStringLiteral("待企业确认"), true, true, QStringLiteral("赞助期至 2027-01-01") },
        { QStringLiteral("服务中"), false, true, QStringLiteral("赞助期至 2027-01-01") },
        { QStringLiteral("到期停止赞助"), false, false, QStringLiteral("赞助期至 2027-01-01") },
        { QStringLiteral("已到期"), false, false, QStringLiteral("赞助期至 2027-01-01") },
        { QStringLiteral("ACTIVE"), false, false, QStringLiteral("赞助期至 2027-1") },
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i]->findChild<QLabel *>(QStringLiteral("statusPill"))->text(), expected[i].status);
        EXPECT_EQ(rows[i]->findChild<QPushButton *>(QStringLiteral("resendInviteButton"))->isVisibleTo(rows[i]),
                  expected[i].resend);
        EXPECT_EQ(rows[i]->findChild<QPushButton *>(QStringLiteral("scheduleSuspensionButton"))->isVisibleTo(rows[i]),
                  expected[i].schedule);
        EXPECT_EQ(rows[i]->findChild<QLabel *>(QStringLiteral("sponsorEndLine"))->text(), expected[i].end);
    }
    EXPECT_NE(rows[0]->findChild<QLabel *>(QStringLiteral("planLine"))->text().indexOf(QStringLiteral(" · 服务律师：")),
              -1);
    grabScreen(view.get(), QStringLiteral("enterprise-list"));
}

TEST_F(EnterpriseClientsViewTest, ActionsReloadAndTellWhatHappened)
{
    answerOptions(enterpriseOptionsJSON());
    answerList(records({ { "a/b", "pending_activation" } }));
    service.answer("POST", "/firm/enterprise-provisioning/a%2Fb/resend-invite",
                   ScriptedAnswer::json(200, enterpriseRecordJSON("a/b").dump()));
    service.answer("POST", "/firm/enterprise-provisioning/a%2Fb/schedule-suspension",
                   ScriptedAnswer::json(200, enterpriseRecordJSON("a/b", "suspension_scheduled").dump()));
    open();
    service.resetRecords();

    QTest::mouseClick(view->rows().at(0)->findChild<QPushButton *>(QStringLiteral("resendInviteButton")),
                      Qt::LeftButton);
    EXPECT_TRUE(view->isLoading());
    EXPECT_FALSE(view->rows().at(0)->findChild<QPushButton *>(QStringLiteral("resendInviteButton"))->isEnabled())
        << "row actions wait for the running one";
    ASSERT_TRUE(waitUntil([&] { return !view->isLoading(); }));
    EXPECT_EQ(view->notice(), "已重新生成企业邀请；旧邀请立即失效。");
    EXPECT_FALSE(shown("noticeLabel")) << "a row's success shows beside its row alone";
    EXPECT_EQ(service.requests("POST", "/firm/enterprise-provisioning/a%2Fb/resend-invite").size(), 1u);
    EXPECT_EQ(service.requests("GET", listPath).size(), 1u) << "the list is reloaded, not patched";

    answerList(records({ { "a/b", "suspension_scheduled" } }));
    view->perform(EnterpriseProvisioningAction::scheduleSuspension, view->records().at(0));
    ASSERT_TRUE(waitUntil([&] { return !view->isLoading(); }));
    EXPECT_EQ(view->notice(), "已安排在赞助期满后停止，不删除企业或业务数据。");
    EXPECT_EQ(view->records().at(0).status, "suspension_scheduled");

    QTest::mouseClick(child<QPushButton>("refreshButton"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !view->isLoading(); }));
    EXPECT_FALSE(view->notice());
    EXPECT_FALSE(shown("noticeLabel"));
}

// A row whose record is gone from the reloaded list after its action leaves the keyboard on the list: the row that
// takes its place never receives the next key.
TEST_F(EnterpriseClientsViewTest, ARowThatLeavesWithItsActionLeavesTheKeyboardWhereAKeyWritesNothing)
{
    answerOptions(enterpriseOptionsJSON());
    answerList(records({ { "a", "pending_activation" }, { "b", "pending_activation" }, { "c", "pending_activation" } }));
    for (const char *id : { "a", "b", "c" })
        service.answer("POST", std::string(listPath) + "/" + id + "/resend-invite",
                       ScriptedAnswer::json(200, enterpriseRecordJSON(id).dump()));
    open();
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get(), varnel::test::windowWaitMs));
    // The service's answer to the reload no longer lists the record.
    answerList(records({ { "a", "pending_activation" }, { "c", "pending_activation" } }));
    auto *resend = view->rows().at(1)->findChild<QPushButton *>(QStringLiteral("resendInviteButton"));
    // The user presses a row they see: a row just built is shown once its list has been laid out.
    ASSERT_TRUE(waitUntil([&] { return resend->isVisible(); }));
    resend->setFocus(Qt::TabFocusReason);
    QTest::keyClick(resend, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return !view->isLoading() && view->records().size() == 2; }));
    QCoreApplication::processEvents();

    QWidget *focus = QApplication::focusWidget();
    ASSERT_TRUE(focus) << "the keyboard keeps a place";
    // The row now standing in the record's place, which a key does not press.
    EXPECT_EQ(focus->objectName().toStdString(), "enterpriseProvisioningRow");
    QTest::keyClick(focus, Qt::Key_Space);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(service.requests("POST", std::string(listPath) + "/b/resend-invite").size(), 1u);
    EXPECT_TRUE(service.requests("POST", std::string(listPath) + "/c/resend-invite").empty())
        << "the next key wrote to the record that moved into the row";
}

// 到期停止 pressed from the keyboard, refused and then done: the keyboard stays on the button while it can be pressed
// again, beside the error; once the button has gone (the row shows 到期停止赞助 where it stood), it rests on the row
// itself, in view, read as an item of its list by what the row shows now and ringed whole rather than over the pill.
TEST_F(EnterpriseClientsViewTest, WhereTheKeyboardRestsAfterARowsActionIsInViewAndNamed)
{
    answerOptions(enterpriseOptionsJSON());
    answerList(records({ { "a", "active" }, { "b", "active" }, { "c", "active" } }));
    const std::string schedulePath = std::string(listPath) + "/b/schedule-suspension";
    service.answer("POST", schedulePath, ScriptedAnswer::json(409, R"({"detail":"赞助期状态已变化"})"));
    open();
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get(), varnel::test::windowWaitMs));
    QWidget *row = view->rows().at(1);
    auto *schedule = row->findChild<QPushButton *>(QStringLiteral("scheduleSuspensionButton"));
    ASSERT_TRUE(waitUntil([&] { return schedule->isVisible(); }));
    schedule->setFocus(Qt::TabFocusReason);

    QTest::keyClick(schedule, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return view->errorMessage() && !view->isLoading(); }));
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == schedule; })) << "refused: the button again";
    EXPECT_EQ(restingFaults(QApplication::focusWidget()), "");
    EXPECT_TRUE(shown("errorLine") || !view->findChildren<QWidget *>(QStringLiteral("pressOutcomeError")).isEmpty());

    service.answer("POST", schedulePath, ScriptedAnswer::json(200, enterpriseRecordJSON("b", "suspension_scheduled").dump()));
    answerList(records({ { "a", "active" }, { "b", "suspension_scheduled" }, { "c", "active" } }));
    QTest::keyClick(schedule, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return view->notice() && !view->isLoading(); }));
    ASSERT_TRUE(waitForBackgroundWork());
    QCoreApplication::processEvents();
    EXPECT_FALSE(schedule->isVisible());
    QWidget *focus = QApplication::focusWidget();
    // The row read by what it shows now, or the outcome line beside where the button stood, read by the outcome.
    ASSERT_TRUE(focus == row || (focus && row->isAncestorOf(focus) && focus->objectName() == QStringLiteral("pressOutcome")))
        << tabwalk::describe(focus);
    EXPECT_EQ(restingFaults(focus), "");
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(focus);
    ASSERT_TRUE(accessible);
    if (focus == row) {
        EXPECT_TRUE(accessible->text(QAccessible::Name).contains(QStringLiteral("到期停止赞助")))
            << accessible->text(QAccessible::Name).toStdString();
        EXPECT_EQ(accessible->role(), QAccessible::ListItem) << "an item of its list, not a bare filler";
    } else {
        EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("已安排在赞助期满后停止，不删除企业或业务数据。"));
    }
    // Nothing is written by the next key.
    QTest::keyClick(focus, Qt::Key_Space);
    QCoreApplication::processEvents();
    EXPECT_EQ(service.requests("POST", schedulePath).size(), 2u);
}

TEST_F(EnterpriseClientsViewTest, FailuresKeepWhatIsShownAndSayWhy)
{
    answerOptions(enterpriseOptionsJSON());
    answerList(records({ { "p1", "active" } }));
    service.answer("POST", "/firm/enterprise-provisioning/p1/schedule-suspension",
                   ScriptedAnswer::json(200, enterpriseRecordJSON("p1", "suspension_scheduled").dump()));
    open();
    view->perform(EnterpriseProvisioningAction::scheduleSuspension, view->records().at(0));
    ASSERT_TRUE(waitUntil([&] { return !view->isLoading(); }));
    ASSERT_TRUE(view->notice());

    // A failed options read changes nothing and drops the list read.
    service.answer("GET", optionsPath, ScriptedAnswer::json(503, ""));
    answerList(records({ { "p9", "expired" } }), 300ms);
    view->refresh();
    ASSERT_TRUE(waitUntil([&] { return !view->isLoading(); }));
    ASSERT_TRUE(waitForBackgroundWork()) << "the slow list read has ended and been dropped";
    EXPECT_EQ(view->errorMessage(), R"(httpStatus(503, ""))");
    EXPECT_EQ(view->records().at(0).id, "p1");
    EXPECT_EQ(view->options()->quota, 10);
    EXPECT_TRUE(view->notice()) << "the notice stays";
    // With rows on screen the failure is still told, on one line above them.
    EXPECT_TRUE(shown("errorLine"));
    EXPECT_EQ(text("errorLine"), QStringLiteral(R"(httpStatus(503, ""))"));
    EXPECT_FALSE(shown("errorPanel"));

    // An action that succeeds but whose reload fails shows no notice for it.
    answerOptions(enterpriseOptionsJSON());
    service.answer("POST", "/firm/enterprise-provisioning/p1/resend-invite",
                   ScriptedAnswer::json(200, enterpriseRecordJSON("p1").dump()));
    service.answer("GET", listPath, ScriptedAnswer::json(200, "{"));
    view->refresh(std::string("旧通知"));
    ASSERT_TRUE(waitUntil([&] { return !view->isLoading(); }));
    view->perform(EnterpriseProvisioningAction::resendInvite, view->records().at(0));
    ASSERT_TRUE(waitUntil([&] { return !view->isLoading(); }));
    EXPECT_EQ(view->errorMessage(), "decodingFailed");
    EXPECT_EQ(view->records().size(), 1u);
    EXPECT_NE(view->notice(), "已重新生成企业邀请；旧邀请立即失效。");

    // A failed action: its own text, no reload.
    service.resetRecords();
    ScriptedAnswer huge = ScriptedAnswer::json(500, "");
    huge.oversizeBytes = FirmAPIClient::maximumResponseBytes + 1;
    service.answer("POST", "/firm/enterprise-provisioning/p1/resend-invite", huge);
    view->perform(EnterpriseProvisioningAction::resendInvite, view->records().at(0));
    ASSERT_TRUE(waitUntil([&] { return !view->isLoading(); }));
    EXPECT_EQ(view->errorMessage(), "responseTooLarge");
    EXPECT_EQ(service.requests("GET", listPath).size(), 0u);
}

TEST_F(EnterpriseClientsViewTest, AnActionsFailureIsToldWhileAnotherReloadRuns)
{
    // The reload that a creation starts finishes before or after the action's refusal arrives.
    for (const auto listDelay : { 0ms, 900ms }) {
        answerOptions(enterpriseOptionsJSON());
        answerList(records({ { "p1", "active" } }));
        open();
        ScriptedAnswer conflict = ScriptedAnswer::json(409, R"({"detail":"已安排停止"})");
        conflict.delay = 400ms;
        service.answer("POST", "/firm/enterprise-provisioning/p1/schedule-suspension", conflict);
        answerList(records({ { "p1", "active" }, { "n1", "pending_activation" } }), listDelay);
        view->perform(EnterpriseProvisioningAction::scheduleSuspension, view->records().at(0));
        view->refresh(std::string("企业邀请已生成。"));
        ASSERT_TRUE(waitUntil([&] { return view->errorMessage() && !view->isLoading(); })) << listDelay.count();
        EXPECT_EQ(view->errorMessage(), R"(httpStatus(409, "已安排停止"))") << listDelay.count();
        EXPECT_EQ(view->records().size(), 2u) << "the newer reload's list applies";
        // Told beside the row pressed.
        MessageLine *error = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            error = view->rows().at(0)->findChild<MessageLine *>(QStringLiteral("pressOutcomeError"));
            return error && error->isVisible();
        })) << listDelay.count();
        EXPECT_EQ(error->text(), QStringLiteral(R"(httpStatus(409, "已安排停止"))"));
    }
}

TEST_F(EnterpriseClientsViewTest, AnOlderRefreshNeverOverwritesANewerOne)
{
    answerOptions(enterpriseOptionsJSON());
    std::atomic<int> reads = 0;
    service.answerWith("GET", listPath, [&reads](const RecordedRequest &) {
        // The first read is slow and old; the second is quick and new.
        ScriptedAnswer answer = ScriptedAnswer::json(
            200, enterpriseListJSON(records({ { reads == 0 ? "old" : "new", "active" } })).dump());
        if (reads++ == 0)
            answer.delay = 600ms;
        return answer;
    });
    view = std::make_unique<EnterpriseClientsView>(FirmAPIClient { APIConfiguration { service.baseURL() } }, "tok");
    view->refresh();
    // The first read has been answered as the old one (a request is recorded before it is answered).
    ASSERT_TRUE(waitUntil([&] { return reads == 1; }));
    view->refresh(std::string("新"));
    ASSERT_TRUE(waitUntil([&] { return !view->isLoading(); }));
    ASSERT_TRUE(waitForBackgroundWork()) << "the old read has ended too";
    ASSERT_EQ(view->records().size(), 1u);
    EXPECT_EQ(view->records().at(0).id, "new");
    EXPECT_EQ(view->notice(), "新");
    EXPECT_FALSE(view->isLoading());
}

TEST_F(EnterpriseClientsViewTest, CreatingReloadsBeforeTheSheetCloses)
{
    answerOptions(enterpriseOptionsJSON());
    answerList(json::array());
    open();
    ASSERT_TRUE(view->canCreate());

    const auto fill = [&] {
        auto *sheet = view->createView();
        sheet->findChild<QComboBox *>(QStringLiteral("clientPicker"))->setCurrentIndex(1);
        sheet->findChild<QComboBox *>(QStringLiteral("planPicker"))->setCurrentIndex(1);
        sheet->findChild<QComboBox *>(QStringLiteral("lawyerPicker"))->setCurrentIndex(1);
        return sheet;
    };

    // A conflict keeps the sheet open with the service's text in red.
    service.answer("POST", listPath, ScriptedAnswer::json(409, R"({"detail":"名额已满"})"));
    QTest::mouseClick(child<QPushButton>("createButton"), Qt::LeftButton);
    ASSERT_TRUE(view->isPresentingCreate());
    auto *sheet = fill();
    QTest::mouseClick(sheet->findChild<QPushButton *>(QStringLiteral("submitButton")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !sheet->isSubmitting(); }));
    EXPECT_TRUE(view->isPresentingCreate());
    EXPECT_EQ(sheet->errorMessage(), R"(httpStatus(409, "名额已满"))");
    EXPECT_EQ(sheet->findChild<QLineEdit *>(QStringLiteral("creditCodeField"))->text(),
              QStringLiteral("91310000MA1K00001X"));

    // Success: the list is reloaded first, then the sheet closes and the notice shows.
    ScriptedAnswer created = ScriptedAnswer::json(201, enterpriseRecordJSON("n1").dump());
    service.answer("POST", listPath, created);
    answerList(records({ { "n1", "pending_activation" } }), 300ms);
    QTest::mouseClick(sheet->findChild<QPushButton *>(QStringLiteral("submitButton")), Qt::LeftButton);
    EXPECT_EQ(sheet->findChild<QPushButton *>(QStringLiteral("submitButton"))->text(), QStringLiteral("提交中…"));
    ASSERT_TRUE(waitUntil([&] { return view->isLoading(); }));
    EXPECT_TRUE(view->isPresentingCreate()) << "still open while the list reloads";
    ASSERT_TRUE(waitUntil([&] { return !view->isPresentingCreate(); }));
    EXPECT_FALSE(view->isLoading());
    EXPECT_EQ(view->records().size(), 1u);
    EXPECT_EQ(view->notice(), "企业邀请已生成。生产环境不会在客户端展示邀请令牌，请按已配置通知渠道交付。");

    // "取消" during a slow create: the request, the reload and the notice still complete.
    view->refresh();
    ASSERT_TRUE(waitUntil([&] { return !view->isLoading(); }));
    created.delay = 300ms;
    service.answer("POST", listPath, created);
    answerList(records({ { "n1", "pending_activation" }, { "n2", "pending_activation" } }));
    QTest::mouseClick(child<QPushButton>("createButton"), Qt::LeftButton);
    sheet = fill();
    QTest::mouseClick(sheet->findChild<QPushButton *>(QStringLiteral("submitButton")), Qt::LeftButton);
    QTest::mouseClick(sheet->findChild<QPushButton *>(QStringLiteral("cancelButton")), Qt::LeftButton);
    EXPECT_FALSE(view->isPresentingCreate());
    ASSERT_TRUE(waitUntil([&] { return view->records().size() == 2; }));
    EXPECT_EQ(view->notice(), "企业邀请已生成。生产环境不会在客户端展示邀请令牌，请按已配置通知渠道交付。");
    EXPECT_EQ(service.requests("POST", listPath).size(), 3u);
}

TEST_F(EnterpriseClientsViewTest, HostileServiceDataStaysInsideThePage)
{
    json options = enterpriseOptionsJSON();
    options["quota"] = -5;
    answerOptions(options);
    json items = json::array();
    const std::string longName(10'000, 'W');
    for (int i = 0; i < 200; ++i) {
        // Under the 1 MiB cap: the runaway texts go on some rows only.
        const bool runaway = i % 10 == 1;
        json record = enterpriseRecordJSON("h" + std::to_string(i), runaway ? longName : "active");
        record["company_name"] = i % 3 == 0 ? "<b>加粗</b><script>alert(1)</script>" : runaway ? longName
                                                                                              : "\u202Eشركة\u200F 公司";
        record["plan"]["name"] = runaway ? "\u202E" + longName : "\u202Eخطة";
        record["contact_email"] = "<a href=\"https://evil.example\">x</a>";
        items.push_back(record);
    }
    answerList(items);
    open({ 760, 620 });
    ASSERT_EQ(view->records().size(), 200u);
    // Only the rows near the view are built; scrolling down builds the rest.
    EXPECT_LT(view->rows().size(), 200u);
    auto *scroll = child<QScrollArea>("provisioningList");
    ASSERT_TRUE(waitUntil([&] {
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        return view->rows().size() == 200;
    }));
    EXPECT_EQ(view->rows().back()->record().id, "h199");
    scroll->verticalScrollBar()->setValue(0);
    EXPECT_LE(view->sizeHint().width(), 1400);
    EXPECT_LE(view->minimumSizeHint().width(), 760);
    EXPECT_EQ(view->rows().at(0)->findChild<QLabel *>(QStringLiteral("companyName"))->textFormat(), Qt::PlainText);
    grabScreen(view.get(), QStringLiteral("enterprise-hostile-760"));
    view->resize(1280, 820);
    grabScreen(view.get(), QStringLiteral("enterprise-hostile-full"));

    // A huge error body is bounded on screen.
    service.answer("GET", listPath, ScriptedAnswer::json(500, std::string(900'000, 'E')));
    open({ 760, 620 });
    const QString description = child<UnavailablePlaceholder>("errorPanel")->description();
    EXPECT_EQ(description.size(), 501);
    EXPECT_TRUE(description.endsWith(QStringLiteral("…")));
    grabScreen(view.get(), QStringLiteral("enterprise-hostile-error"));
}

// The panel, and the line above rows, cut a long failure at 500 characters; the whole text stays for the pointer
// and for a screen reader.
TEST_F(EnterpriseClientsViewTest, ACutLoadFailureKeepsItsWholeText)
{
    const QString reason = QStringLiteral("拒").repeated(350) + QString(350, QLatin1Char('x'));
    const ScriptedAnswer refusal = ScriptedAnswer::json(409, json { { "detail", reason.toStdString() } }.dump());
    const QString whole = QStringLiteral("httpStatus(409, \"") + reason + QStringLiteral("\")");
    const auto expectWhole = [&](QLabel *label) {
        ASSERT_TRUE(label);
        EXPECT_EQ(label->text(), whole.left(500) + QStringLiteral("…"));
        QTextDocument toolTip;
        toolTip.setHtml(label->toolTip());
        EXPECT_EQ(toolTip.toPlainText(), whole);
        EXPECT_EQ(label->accessibleName(), whole);
    };
    answerOptions(enterpriseOptionsJSON());
    service.answer("GET", listPath, refusal);
    open();
    ASSERT_TRUE(waitUntil([&] { return shown("errorPanel"); }));
    expectWhole(
        child<UnavailablePlaceholder>("errorPanel")->findChild<QLabel *>(QStringLiteral("placeholderDescription")));
    grabScreen(view.get(), QStringLiteral("enterprise-cut-error"));

    answerList(records({ { "p1", "active" } }));
    view->refresh();
    ASSERT_TRUE(waitUntil([&] { return !view->isLoading() && !view->records().empty(); }));
    service.answer("GET", listPath, refusal);
    view->refresh();
    ASSERT_TRUE(waitUntil([&] { return !view->isLoading() && shown("errorLine"); }));
    expectWhole(child<QLabel>("errorLine"));
    grabScreen(view.get(), QStringLiteral("enterprise-cut-error-line"));
}

// Only "刷新" waits for a load: a row's action may be pressed while one runs, is sent once, and the list that
// shows once both have ended is the service's after the action, however late the older load's answer comes.
TEST_F(EnterpriseClientsViewTest, ARowActionPressedDuringALoadIsSentOnceAndTheServicesStateShows)
{
    answerOptions(enterpriseOptionsJSON());
    const auto held = std::make_shared<AnswerGate>();
    std::atomic<bool> resent = false;
    std::atomic<int> reads = 0;
    service.answerWith("GET", listPath, [&, held](const RecordedRequest &) {
        ScriptedAnswer answer = ScriptedAnswer::json(
            200, enterpriseListJSON(records({ { "p1", resent ? "active" : "pending_activation" } })).dump());
        // The second read, started by "刷新", answers only after the action and its reload.
        if (++reads == 2)
            answer.gate = held;
        return answer;
    });
    service.answerWith("POST", "/firm/enterprise-provisioning/p1/resend-invite", [&](const RecordedRequest &) {
        resent = true;
        return ScriptedAnswer::json(200, enterpriseRecordJSON("p1", "active").dump());
    });
    open();
    QTest::mouseClick(child<QPushButton>("refreshButton"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return reads == 2; }));
    ASSERT_TRUE(view->isLoading());
    EXPECT_FALSE(child<QPushButton>("refreshButton")->isEnabled()) << "only the refresh waits";
    auto *resend = view->rows().at(0)->findChild<QPushButton *>(QStringLiteral("resendInviteButton"));
    ASSERT_TRUE(resend->isEnabled()) << "a row's actions stay open while the list loads";
    grabScreen(view.get(), QStringLiteral("enterprise-row-actions-while-loading"));

    QTest::mouseClick(resend, Qt::LeftButton);
    QTest::mouseClick(resend, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return reads == 3; })) << "the action reloads";
    held->open();
    ASSERT_TRUE(waitUntil([&] { return !view->isLoading(); }));
    ASSERT_TRUE(waitForBackgroundWork());
    EXPECT_FALSE(view->isLoading());
    EXPECT_EQ(service.requests("POST", "/firm/enterprise-provisioning/p1/resend-invite").size(), 1u);
    ASSERT_EQ(view->records().size(), 1u);
    EXPECT_EQ(view->records().at(0).status, "active") << "the service's state after the action";
    EXPECT_EQ(view->rows().at(0)->findChild<QLabel *>(QStringLiteral("statusPill"))->text(), QStringLiteral("服务中"));
    EXPECT_EQ(view->notice(), "已重新生成企业邀请；旧邀请立即失效。");
}

namespace {

// A load under way when a row's action is pressed: the list the user asked for, or the one a creation reloads.
struct Overlap
{
    const char *name;
    bool creation;
    bool writeSucceeds;
};

void PrintTo(const Overlap &overlap, std::ostream *out)
{
    *out << overlap.name;
}

class ALoadRunsWhenARowIsPressed : public EnterpriseClientsViewTest, public ::testing::WithParamInterface<Overlap>
{
};

} // namespace

// The press stops no load: the one under way still shows the company it brings, however the action ends, and a
// list read after the action is never replaced by the older one.
TEST_P(ALoadRunsWhenARowIsPressed, ItsListAndNoticeStillArriveAndTheActionsStateShows)
{
    const Overlap overlap = GetParam();
    const auto held = std::make_shared<AnswerGate>();
    std::atomic<bool> grown = false;
    std::atomic<bool> resent = false;
    std::atomic<int> reads = 0;
    std::atomic<int> heldRead = 0;
    answerOptions(enterpriseOptionsJSON());
    service.answerWith("GET", listPath, [&, held](const RecordedRequest &) {
        json items = records({ { "p1", resent ? "active" : "pending_activation" } });
        if (grown)
            items.push_back(enterpriseRecordJSON("p9"));
        ScriptedAnswer answer = ScriptedAnswer::json(200, enterpriseListJSON(items).dump());
        if (++reads == heldRead)
            answer.gate = held;
        return answer;
    });
    service.answerWith("POST", listPath, [&](const RecordedRequest &) {
        grown = true;
        return ScriptedAnswer::json(201, enterpriseRecordJSON("p9").dump());
    });
    service.answerWith("POST", "/firm/enterprise-provisioning/p1/resend-invite", [&](const RecordedRequest &) {
        if (!overlap.writeSucceeds)
            return ScriptedAnswer::json(409, R"({"detail":"邀请状态已变化"})");
        resent = true;
        return ScriptedAnswer::json(200, enterpriseRecordJSON("p1", "active").dump());
    });
    open();
    ASSERT_EQ(view->records().size(), 1u);

    heldRead = reads + 1;
    if (overlap.creation) {
        auto *sheet = submitCreation();
        ASSERT_NE(sheet, nullptr);
        QTest::mouseClick(sheet->findChild<QPushButton *>(QStringLiteral("cancelButton")), Qt::LeftButton);
    } else {
        // The service gained a company since the list was read.
        grown = true;
        QTest::mouseClick(child<QPushButton>("refreshButton"), Qt::LeftButton);
    }
    ASSERT_TRUE(waitUntil([&] { return reads == heldRead; })) << "the load's list read is held";
    ASSERT_TRUE(view->isLoading());

    auto *resend = view->rows().at(0)->findChild<QPushButton *>(QStringLiteral("resendInviteButton"));
    ASSERT_TRUE(resend->isEnabled());
    QTest::mouseClick(resend, Qt::LeftButton);
    if (overlap.writeSucceeds) {
        // The action's own reload is answered and shown before the older load's answer comes.
        ASSERT_TRUE(waitUntil([&] { return !view->records().empty() && view->records().at(0).status == "active"; }));
    } else {
        ASSERT_TRUE(waitUntil([&] { return view->errorMessage().has_value(); }));
    }
    EXPECT_TRUE(view->isLoading()) << "the held load still runs";
    EXPECT_FALSE(child<QPushButton>("refreshButton")->isEnabled());

    held->open();
    ASSERT_TRUE(waitUntil([&] { return !view->isLoading(); }));
    ASSERT_TRUE(waitForBackgroundWork());
    EXPECT_FALSE(view->isLoading());
    EXPECT_TRUE(child<QPushButton>("refreshButton")->isEnabled());
    ASSERT_EQ(view->records().size(), 2u) << "the new company shows";
    EXPECT_EQ(view->records().at(1).id, "p9");
    EXPECT_EQ(view->records().at(0).status, overlap.writeSucceeds ? "active" : "pending_activation")
        << "the list read after the action wins over the older one";
    ASSERT_TRUE(waitUntil([&] { return view->rows().size() == 2; }));
    EXPECT_EQ(view->rows().at(0)->findChild<QLabel *>(QStringLiteral("statusPill"))->text(),
              overlap.writeSucceeds ? QStringLiteral("服务中") : QStringLiteral("待新企业激活"));

    std::optional<std::string> notice;
    if (overlap.creation)
        notice = "企业邀请已生成。生产环境不会在客户端展示邀请令牌，请按已配置通知渠道交付。";
    else if (overlap.writeSucceeds)
        notice = "已重新生成企业邀请；旧邀请立即失效。";
    EXPECT_EQ(view->notice(), notice);
    // Above the list only the creation's: a row's success shows beside its row.
    EXPECT_EQ(shown("noticeLabel"), overlap.creation);
    if (overlap.writeSucceeds)
        EXPECT_FALSE(view->errorMessage());
    else
        EXPECT_EQ(view->errorMessage(), R"(httpStatus(409, "邀请状态已变化"))");
    EXPECT_EQ(service.requests("POST", listPath).size(), overlap.creation ? 1u : 0u);
    EXPECT_EQ(service.requests("POST", "/firm/enterprise-provisioning/p1/resend-invite").size(), 1u);
    if (overlap.creation && !overlap.writeSucceeds)
        grabScreen(view.get(), QStringLiteral("enterprise-creation-outlives-failed-row"));
}

INSTANTIATE_TEST_SUITE_P(
    EnterpriseClientsViewTest, ALoadRunsWhenARowIsPressed,
    ::testing::Values(Overlap { "refreshThenRowFails", false, false }, Overlap { "refreshThenRowSucceeds", false, true },
                      Overlap { "creationThenRowFails", true, false },
                      Overlap { "creationThenRowSucceeds", true, true }),
    [](const ::testing::TestParamInfo<Overlap> &row) { return std::string(row.param.name); });

// A row far down the list pressed while an earlier action's success still stands at the list's top, out of view:
// under the button shows what this press came to, and only that. Its write refused, or its write done but the
// reload that follows refused, when the notice standing is word for word the one this press would have earned.
TEST_F(EnterpriseClientsViewTest, UnderAPressedButtonShowsThatPressesOutcomeAlone)
{
    const struct
    {
        const char *name;
        int writeStatus;
        int reloadStatus;
        const char *error;
    } cases[] = {
        { "write refused", 403, 200, R"(httpStatus(403, "无权操作"))" },
        { "reload refused after the write", 200, 503, R"(httpStatus(503, ""))" },
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        json items = json::array();
        for (int n = 0; n < 30; ++n)
            items.push_back(enterpriseRecordJSON("p" + std::to_string(n), "pending_activation"));
        answerOptions(enterpriseOptionsJSON());
        answerList(items);
        service.answer("POST", "/firm/enterprise-provisioning/p0/resend-invite",
                       ScriptedAnswer::json(200, enterpriseRecordJSON("p0").dump()));
        service.answer("POST", "/firm/enterprise-provisioning/p29/resend-invite",
                       each.writeStatus == 200 ? ScriptedAnswer::json(200, enterpriseRecordJSON("p29").dump())
                                               : ScriptedAnswer::json(403, R"({"detail":"无权操作"})"));
        open();
        QTest::mouseClick(view->rows().at(0)->resendButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return !view->isLoading(); }));
        ASSERT_EQ(view->notice(), "已重新生成企业邀请；旧邀请立即失效。");

        auto *list = child<QScrollArea>("provisioningList");
        QScrollBar *bar = list->verticalScrollBar();
        ASSERT_TRUE(waitUntil([&] {
            bar->setValue(bar->maximum());
            return view->rows().size() == 30 && view->rows().back()->isVisible() && bar->value() == bar->maximum();
        }));
        if (each.reloadStatus != 200)
            service.answer("GET", listPath, ScriptedAnswer::json(each.reloadStatus, ""));
        QPushButton *button = view->rows().back()->resendButton();
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return !view->isLoading(); }));
        ASSERT_TRUE(waitForBackgroundWork());
        QCoreApplication::processEvents();

        EXPECT_EQ(view->errorMessage(), each.error);
        EXPECT_EQ(view->notice(), "已重新生成企业邀请；旧邀请立即失效。") << "the earlier notice stands at the top";
        QWidget *row = view->rows().back();
        auto *line = row->findChild<QWidget *>(QStringLiteral("pressOutcome"));
        ASSERT_TRUE(line && line->isVisible()) << "no outcome under the button";
        auto *error = line->findChild<MessageLine *>(QStringLiteral("pressOutcomeError"));
        EXPECT_TRUE(error->isVisible());
        EXPECT_EQ(error->text(), QString::fromUtf8(each.error));
        EXPECT_FALSE(line->findChild<QWidget *>(QStringLiteral("pressOutcomeSuccess"))->isVisible())
            << "another press's success under this button";
        grabScreen(view.get(), QStringLiteral("enterprise-own-outcome-") + QString::number(each.writeStatus));
        view.reset();
        service.resetRecords();
    }
}

namespace {

// What a screen reader hears of outcomes: each alert, and each control taking the keyboard (an outcome line the
// keyboard lands on is heard by its words, in place of an alert); the object each came from and its words.
std::vector<std::pair<QPointer<QObject>, QString>> &alertsHeard()
{
    static std::vector<std::pair<QPointer<QObject>, QString>> alerts;
    return alerts;
}

void hearAlerts(QAccessibleEvent *event)
{
    if (event->type() != QAccessible::Alert && event->type() != QAccessible::Focus)
        return;
    QAccessibleInterface *accessible = event->accessibleInterface();
    alertsHeard().emplace_back(event->object(), accessible ? accessible->text(QAccessible::Name) : QString());
}

// A screen reader listening from where the platform's bridge would, for the length of a test.
class HeardOutcomes : public EnterpriseClientsViewTest
{
protected:
    void SetUp() override
    {
        alertsHeard().clear();
        QAccessible::setActive(true);
        QAccessible::installUpdateHandler(&hearAlerts);
        announceFocusWhereItStays();
    }
    void TearDown() override
    {
        view.reset();
        QAccessible::installUpdateHandler(nullptr);
        announceFocusWhereItStays();
        QAccessible::setActive(false);
    }

    // How often `words` was heard, from a line inside `within`.
    static int heard(const QString &words, const QWidget *within)
    {
        return int(std::count_if(alertsHeard().begin(), alertsHeard().end(), [&](const auto &alert) {
            auto *line = qobject_cast<QWidget *>(alert.first.data());
            return alert.second == words && line && (line == within || within->isAncestorOf(line));
        }));
    }
    static int heard(const QString &words)
    {
        return int(std::count_if(alertsHeard().begin(), alertsHeard().end(),
                                 [&](const auto &alert) { return alert.second == words; }));
    }
    static void settle()
    {
        for (int pass = 0; pass < 10; ++pass)
            QCoreApplication::processEvents();
    }

    // The row showing provisioning `id`.
    EnterpriseProvisioningRow *rowOf(const std::string &id) const
    {
        for (EnterpriseProvisioningRow *row : view->rows())
            if (row && row->record().id == id)
                return row;
        return nullptr;
    }
    // The outcome line shown inside `row`, if one shows.
    static QWidget *outcomeIn(const QWidget *row)
    {
        if (!row)
            return nullptr;
        for (QWidget *line : row->findChildren<QWidget *>(QStringLiteral("pressOutcome")))
            if (line->isVisible())
                return line;
        return nullptr;
    }
    static bool says(const QWidget *line, const char *part, const QString &words)
    {
        auto *message = line->findChild<MessageLine *>(QString::fromLatin1(part));
        return message && message->isVisible() && message->text() == words;
    }
};

json pendingRecords(int count)
{
    json items = json::array();
    for (int n = 0; n < count; ++n)
        items.push_back(enterpriseRecordJSON("p" + std::to_string(n), "pending_activation"));
    return items;
}

} // namespace

// A creation with the list scrolled to its end: the notice saying how the invitation reaches the company shows above
// the list, in view, and is heard once.
TEST_F(HeardOutcomes, TheNoticeStandsAboveTheListWhateverItsScroll)
{
    answerOptions(enterpriseOptionsJSON());
    answerList(pendingRecords(40));
    service.answer("POST", listPath, ScriptedAnswer::json(201, enterpriseRecordJSON("p40").dump()));
    open();
    QScrollBar *bar = child<QScrollArea>("provisioningList")->verticalScrollBar();
    ASSERT_TRUE(waitUntil([&] {
        bar->setValue(bar->maximum());
        return view->rows().size() == 40 && view->rows().back()->isVisible() && bar->value() == bar->maximum();
    }));
    ASSERT_GT(bar->value(), 2000) << "the list's top is far out of view";

    answerList(pendingRecords(41));
    ASSERT_NE(submitCreation(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return view->records().size() == 41 && !view->isLoading(); }));
    ASSERT_TRUE(waitForBackgroundWork());
    settle();

    const QString created = QStringLiteral("企业邀请已生成。生产环境不会在客户端展示邀请令牌，请按已配置通知渠道交付。");
    auto *notice = child<QLabel>("noticeLabel");
    ASSERT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->text(), created);
    EXPECT_GT(bar->value(), 2000) << "the list stays where the user left it";
    const QRect shown(notice->mapTo(view.get(), QPoint()), notice->size());
    EXPECT_TRUE(view->rect().contains(shown)) << "the notice lies at " << shown.y() << " in a view "
                                               << view->height() << " tall";
    EXPECT_EQ(heard(created), 1);
    grabScreen(view.get(), QStringLiteral("enterprise-notice-above-scrolled-list"));
}

// A row's success is shown and heard once, beside its row (where its row was, when the service's fresh list no longer
// shows the record): the notice above the list holds it without drawing it again.
TEST_F(HeardOutcomes, ARowsSuccessShowsAndIsHeardOnceBesideItsRow)
{
    const QString resent = QStringLiteral("已重新生成企业邀请；旧邀请立即失效。");
    for (const bool recordStays : { true, false }) {
        SCOPED_TRACE(recordStays ? "the record stays" : "the record left");
        alertsHeard().clear();
        answerOptions(enterpriseOptionsJSON());
        answerList(records({ { "a", "pending_activation" }, { "b", "pending_activation" } }));
        service.answer("POST", std::string(listPath) + "/b/resend-invite",
                       ScriptedAnswer::json(200, enterpriseRecordJSON("b").dump()));
        open();
        answerList(recordStays ? records({ { "a", "pending_activation" }, { "b", "pending_activation" } })
                               : records({ { "a", "pending_activation" } }));
        QPushButton *resend = rowOf("b")->resendButton();
        ASSERT_TRUE(waitUntil([&] { return resend->isVisible(); }));
        QTest::mouseClick(resend, Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return view->notice() && !view->isLoading(); }));
        ASSERT_TRUE(waitForBackgroundWork());
        settle();

        EXPECT_EQ(view->notice(), resent.toStdString());
        QWidget *beside = outcomeIn(rowOf("b"));
        EXPECT_FALSE(shown("noticeLabel")) << "the notice above the list draws the success again";
        if (recordStays) {
            EXPECT_TRUE(beside && says(beside, "pressOutcomeSuccess", resent)) << "no success beside the row";
        }
        int drawn = shown("noticeLabel") && text("noticeLabel") == resent;
        for (MessageLine *line : view->findChildren<MessageLine *>(QStringLiteral("pressOutcomeSuccess")))
            drawn += line->isVisible() && line->text() == resent;
        EXPECT_EQ(drawn, 1) << "the success is drawn " << drawn << " times";
        EXPECT_EQ(heard(resent), 1);
        view.reset();
        service.resetRecords();
    }
}

namespace {

// Two rows pressed, the second before the first has its answer; the answers come in the order pressed.
struct TwoPresses
{
    const char *name;
    int firstStatus;
    int secondStatus;
};

void PrintTo(const TwoPresses &presses, std::ostream *out)
{
    *out << presses.name;
}

class OverlappingPresses : public HeardOutcomes, public ::testing::WithParamInterface<TwoPresses>
{
};

} // namespace

// Each press's outcome, done or refused, shows beside its own row and is heard once, whichever ended first and
// whatever the other came to; the later reload does not take a refusal away.
TEST_P(OverlappingPresses, EachPressIsToldBesideItsOwnRow)
{
    const TwoPresses presses = GetParam();
    answerOptions(enterpriseOptionsJSON());
    answerList(pendingRecords(8));
    const std::pair<std::string, int> pressed[] = { { "p2", presses.firstStatus }, { "p5", presses.secondStatus } };
    std::vector<std::shared_ptr<AnswerGate>> gates;
    for (const auto &[id, status] : pressed) {
        ScriptedAnswer answer = status == 200 ? ScriptedAnswer::json(200, enterpriseRecordJSON(id).dump())
                                              : ScriptedAnswer::json(status, R"({"detail":"邀请状态已变化"})");
        answer.gate = gates.emplace_back(std::make_shared<AnswerGate>());
        service.answer("POST", std::string(listPath) + "/" + id + "/resend-invite", answer);
    }
    open();
    ASSERT_TRUE(waitUntil([&] { return view->rows().size() == 8 && view->rows().back()->isVisible(); }));
    settle();
    alertsHeard().clear();

    for (const auto &[id, status] : pressed)
        QTest::mouseClick(rowOf(id)->resendButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return service.requests().size() >= 4; })) << "both writes are on their way";
    for (std::size_t n = 0; n < gates.size(); ++n) {
        gates[n]->open();
        ASSERT_TRUE(waitUntil([&] { return outcomeIn(rowOf(pressed[n].first)) != nullptr; }))
            << pressed[n].first << ": its outcome never shows";
    }
    ASSERT_TRUE(waitUntil([&] { return !view->isLoading(); }));
    ASSERT_TRUE(waitForBackgroundWork());
    settle();

    const QString resent = QStringLiteral("已重新生成企业邀请；旧邀请立即失效。");
    const QString refused = QStringLiteral(R"(httpStatus(409, "邀请状态已变化"))");
    for (const auto &[id, status] : pressed) {
        SCOPED_TRACE(id);
        EnterpriseProvisioningRow *row = rowOf(id);
        ASSERT_TRUE(row);
        QWidget *line = outcomeIn(row);
        ASSERT_TRUE(line) << "no outcome beside the row";
        const QString words = status == 200 ? resent : refused;
        EXPECT_TRUE(says(line, status == 200 ? "pressOutcomeSuccess" : "pressOutcomeError", words));
        EXPECT_FALSE(says(line, status == 200 ? "pressOutcomeError" : "pressOutcomeSuccess",
                          status == 200 ? refused : resent))
            << "the other press's outcome";
        EXPECT_EQ(heard(words, row), 1) << words.toStdString();
        // Beside its row: under the button pressed, within the row.
        EXPECT_LT(line->mapTo(row, QPoint()).y() - row->resendButton()->mapTo(row, QPoint()).y(), 120);
    }
    EXPECT_FALSE(shown("errorLine")) << "a press's refusal is told beside its row only";
    grabScreen(view.get(), QStringLiteral("enterprise-overlapping-") + QString::fromLatin1(presses.name));
}

INSTANTIATE_TEST_SUITE_P(EnterpriseClientsViewTest, OverlappingPresses,
                         ::testing::Values(TwoPresses { "doneThenRefused", 200, 409 },
                                           TwoPresses { "refusedThenDone", 409, 200 },
                                           TwoPresses { "bothDone", 200, 200 }),
                         [](const ::testing::TestParamInfo<TwoPresses> &row) { return std::string(row.param.name); });

// A row whose company name runs for screens, its 到期停止 done and its buttons gone with the answer: the outcome
// shows at the row's top, beside the texts where the buttons were, wide enough to read as a sentence.
TEST_F(HeardOutcomes, ATallRowsOutcomeShowsAtItsTop)
{
    json items = json::array();
    json tall = enterpriseRecordJSON("tall", "active");
    tall["company_name"] = std::string(6'000, 'W') + " " + std::string(6'000, 'M');
    items.push_back(tall);
    items.push_back(enterpriseRecordJSON("p1", "active"));
    answerOptions(enterpriseOptionsJSON());
    answerList(items);
    service.answer("POST", std::string(listPath) + "/tall/schedule-suspension",
                   ScriptedAnswer::json(200, enterpriseRecordJSON("tall", "suspension_scheduled").dump()));
    open();
    EnterpriseProvisioningRow *row = view->rows().at(0);
    ASSERT_TRUE(waitUntil([&] { return row->scheduleButton()->isVisible(); }));
    ASSERT_GT(row->height(), 1000) << "the row is tall";

    items[0]["status"] = "suspension_scheduled";
    answerList(items);
    // Clicked in the active window, as a user does: the button takes the keyboard, which the outcome then holds.
    view->window()->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWindow() == view->window()->windowHandle(); }));
    row->scheduleButton()->setFocus(Qt::MouseFocusReason);
    QTest::mouseClick(row->scheduleButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return view->notice() && !view->isLoading(); }));
    ASSERT_TRUE(waitForBackgroundWork());
    settle();
    ASSERT_FALSE(row->scheduleButton()->isVisible()) << "the button went with the answer";

    const QString scheduled = QStringLiteral("已安排在赞助期满后停止，不删除企业或业务数据。");
    QWidget *line = outcomeIn(row);
    ASSERT_TRUE(line) << "no outcome in the row";
    EXPECT_TRUE(says(line, "pressOutcomeSuccess", scheduled));
    EXPECT_LT(line->mapTo(row, QPoint()).y(), 120) << "the outcome is far from the row's top";
    EXPECT_GE(line->width(), 200) << "too narrow to read";
    auto *company = row->findChild<QWidget *>(QStringLiteral("companyName"));
    EXPECT_GE(line->mapTo(row, QPoint()).x(), company->mapTo(row, QPoint(company->width(), 0)).x())
        << "the outcome lies over the texts";
    EXPECT_EQ(heard(scheduled, row), 1);
    grabScreen(view.get(), QStringLiteral("enterprise-tall-row-outcome"));
}

namespace {

// A row pressed while an earlier press's outcome stands, its write held; meanwhile the 到期停止 of another row is
// clicked where it was drawn before the press.
struct HeldPress
{
    const char *name;
    int rows;
    // The row whose earlier press left an outcome, and what that press came to.
    const char *earlier;
    int earlierStatus;
    std::string earlierDetail;
    // The row pressed while the earlier outcome stands, and which of its buttons.
    const char *pressed;
    bool pressesResend;
    // The row whose 到期停止 is clicked while the write runs.
    const char *next;
};

void PrintTo(const HeldPress &press, std::ostream *out)
{
    *out << press.name;
}

class PressesKeepThePage : public HeardOutcomes, public ::testing::WithParamInterface<HeldPress>
{
protected:
    // Where each row built, and each button shown, stands in the view.
    std::map<QWidget *, QRect> places() const
    {
        std::map<QWidget *, QRect> found;
        for (EnterpriseProvisioningRow *row : view->rows()) {
            if (!row || !row->isVisible())
                continue;
            found[row] = QRect(row->mapTo(view.get(), QPoint()), row->size());
            for (QPushButton *button : { row->resendButton(), row->scheduleButton() })
                if (button->isVisible())
                    found[button] = QRect(button->mapTo(view.get(), QPoint()), button->size());
        }
        return found;
    }
    static std::string moved(const std::map<QWidget *, QRect> &before, const std::map<QWidget *, QRect> &after)
    {
        std::string faults;
        for (const auto &[widget, place] : before) {
            const auto now = after.find(widget);
            const QRect there = now == after.end() ? QRect() : now->second;
            if (there != place) {
                const auto *row = qobject_cast<EnterpriseProvisioningRow *>(widget);
                faults += (row ? "row " + row->record().id : widget->objectName().toStdString() + " of "
                                      + qobject_cast<EnterpriseProvisioningRow *>(widget->parentWidget()->parentWidget())
                                            ->record().id)
                    + " at y " + std::to_string(place.y()) + " h " + std::to_string(place.height()) + " now y "
                    + std::to_string(there.y()) + " h " + std::to_string(there.height()) + "; ";
            }
        }
        return faults;
    }
};

std::string actionPath(const std::string &id, bool resend)
{
    return std::string(listPath) + "/" + id + (resend ? "/resend-invite" : "/schedule-suspension");
}

} // namespace

// Nothing the user may press next moves while a press awaits its answer: not the pressed row's other button, not the
// rows below it (nor, at the list's end, those above), whatever outcome stood in the pressed row or another before;
// a click on the next row's 到期停止 where it was drawn presses it, and its write is sent.
TEST_P(PressesKeepThePage, UntilTheAnswerComes)
{
    const HeldPress press = GetParam();
    const json items = pendingRecords(press.rows);
    answerOptions(enterpriseOptionsJSON());
    answerList(items);
    service.answer("POST", actionPath(press.earlier, true),
                   press.earlierStatus == 200
                       ? ScriptedAnswer::json(200, enterpriseRecordJSON(press.earlier).dump())
                       : ScriptedAnswer::json(press.earlierStatus, json { { "detail", press.earlierDetail } }.dump()));
    open();
    QScrollBar *bar = child<QScrollArea>("provisioningList")->verticalScrollBar();
    ASSERT_TRUE(waitUntil([&] {
        bar->setValue(bar->maximum());
        return int(view->rows().size()) == press.rows && view->rows().back()->isVisible()
            && bar->value() == bar->maximum();
    }));
    if (press.rows < 10)
        bar->setValue(0);
    QTest::mouseClick(rowOf(press.earlier)->resendButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !view->isLoading() && outcomeIn(rowOf(press.earlier)); }));
    ASSERT_TRUE(waitForBackgroundWork());
    settle();

    const auto held = std::make_shared<AnswerGate>();
    ScriptedAnswer refused = ScriptedAnswer::json(409, R"({"detail":"邀请状态已变化"})");
    refused.gate = held;
    const std::string pressedPath = actionPath(press.pressed, press.pressesResend);
    service.answer("POST", pressedPath, refused);
    ScriptedAnswer scheduled = ScriptedAnswer::json(200, enterpriseRecordJSON(press.next).dump());
    scheduled.gate = held;
    const std::string nextPath = actionPath(press.next, false);
    service.answer("POST", nextPath, scheduled);
    const std::size_t pressedBefore = service.requests("POST", pressedPath).size();
    EnterpriseProvisioningRow *pressedRow = rowOf(press.pressed);
    QPushButton *nextButton = rowOf(press.next)->scheduleButton();
    ASSERT_TRUE(nextButton->isVisible());
    const QPoint nextAt = nextButton->mapTo(view.get(), nextButton->rect().center());
    const std::map<QWidget *, QRect> before = places();

    QTest::mouseClick(press.pressesResend ? pressedRow->resendButton() : pressedRow->scheduleButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return service.requests("POST", pressedPath).size() > pressedBefore; }));
    settle();
    EXPECT_EQ(moved(before, places()), "") << "moved while the write runs";
    // Where the keyboard waits for the busy button, and so its ring, is over that button.
    for (QWidget *anchor : view->findChildren<QWidget *>(QStringLiteral("busyFocusAnchor"))) {
        if (anchor->isVisible()) {
            EXPECT_EQ(anchor->geometry(), waitingFor(anchor)->geometry()) << "a ring beside the busy button";
        }
    }
    grabScreen(view.get(), QStringLiteral("enterprise-held-") + QString::fromLatin1(press.name));

    QWidget *under = view->childAt(nextAt);
    ASSERT_EQ(under, nextButton) << "under the pointer: " << (under ? under->objectName().toStdString() : "nothing");
    QTest::mouseClick(under, Qt::LeftButton, {}, under->mapFrom(view.get(), nextAt));
    EXPECT_TRUE(waitUntil([&] { return service.requests("POST", nextPath).size() == 1; }))
        << "the second press sent nothing";
    settle();
    EXPECT_EQ(moved(before, places()), "") << "moved by the second press";

    held->open();
    ASSERT_TRUE(waitUntil([&] { return !view->isLoading(); }));
    ASSERT_TRUE(waitForBackgroundWork());
    settle();
    EXPECT_TRUE(says(outcomeIn(rowOf(press.pressed)), "pressOutcomeError",
                     QStringLiteral(R"(httpStatus(409, "邀请状态已变化"))")));
}

INSTANTIATE_TEST_SUITE_P(
    EnterpriseClientsViewTest, PressesKeepThePage,
    ::testing::Values(
        HeldPress { "refusedThenTheSameButton", 6, "p1", 409, "邀请状态已变化", "p1", true, "p2" },
        HeldPress { "doneThenTheSameButton", 6, "p1", 200, "", "p1", true, "p2" },
        HeldPress { "wrappingRefusalThenTheOtherButton", 6, "p1", 409,
                    "服务拒绝了这次操作，因为企业的邀请状态在你打开页面之后已经被另一位同事改变，请刷新后再核对企业联系人与"
                    "赞助期，再决定是否重新发送邀请或者安排到期停止。",
                    "p1", false, "p2" },
        HeldPress { "anotherRowsOutcomeAbove", 6, "p1", 409, "邀请状态已变化", "p3", true, "p4" },
        HeldPress { "theLastRowAtTheListsEnd", 30, "p29", 409, "邀请状态已变化", "p29", true, "p28" }),
    [](const ::testing::TestParamInfo<HeldPress> &row) { return std::string(row.param.name); });

// A button pressed at the view's bottom edge shows its outcome beside or above it. Pressed again, quicker than the user's next
// click, the new outcome comes back to that place: the row keeps its height, and the next row's 到期停止 is where it
// was drawn before the press, refused again in the same words or done.
TEST_F(PressesKeepThePage, AnOutcomeShownAboveItsButtonComesBackThere)
{
    const struct
    {
        const char *name;
        int status;
    } cases[] = { { "refused again", 409 }, { "done", 200 } };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        answerOptions(enterpriseOptionsJSON());
        answerList(pendingRecords(12));
        const std::string path = actionPath("p5", true);
        service.answer("POST", path, ScriptedAnswer::json(409, R"({"detail":"邀请状态已变化"})"));
        open();
        auto *list = child<QScrollArea>("provisioningList");
        QScrollBar *bar = list->verticalScrollBar();
        ASSERT_TRUE(waitUntil([&] { return view->rows().size() >= 7 && rowOf("p6")->isVisible(); }));
        QPushButton *button = rowOf("p5")->resendButton();
        // The button's lower edge two pixels above the view's.
        bar->setValue(bar->value() + button->mapTo(list->viewport(), QPoint(0, button->height())).y()
                      - list->viewport()->height() + 2);
        settle();
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return !view->isLoading() && outcomeIn(rowOf("p5")); }));
        ASSERT_TRUE(waitForBackgroundWork());
        settle();
        // Beside the button on its line where the row has room, else above it: never under, past the view's edge.
        ASSERT_LE(outcomeIn(rowOf("p5"))->mapTo(view.get(), QPoint()).y(), button->mapTo(view.get(), QPoint()).y())
            << "the first outcome is under its button";

        // Scrolled on by the user: the line now fits under the button.
        bar->setValue(bar->value() + 250);
        settle();
        QPushButton *next = rowOf("p6")->scheduleButton();
        ASSERT_TRUE(next->isVisible());
        const QPoint nextAt = next->mapTo(view.get(), next->rect().center());
        const std::map<QWidget *, QRect> before = places();
        service.answer("POST", path,
                       each.status == 200 ? ScriptedAnswer::json(200, enterpriseRecordJSON("p5").dump())
                                          : ScriptedAnswer::json(409, R"({"detail":"邀请状态已变化"})"));
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return !view->isLoading() && outcomeIn(rowOf("p5")); }));
        ASSERT_TRUE(waitForBackgroundWork());
        settle();

        EXPECT_EQ(moved(before, places()), "") << "moved by the answer";
        EXPECT_EQ(view->childAt(nextAt), next) << "the next row's 到期停止 is no longer under the pointer";
        EXPECT_TRUE(says(outcomeIn(rowOf("p5")), each.status == 200 ? "pressOutcomeSuccess" : "pressOutcomeError",
                         each.status == 200 ? QStringLiteral("已重新生成企业邀请；旧邀请立即失效。")
                                            : QStringLiteral(R"(httpStatus(409, "邀请状态已变化"))")));

        // The next row pressed in turn takes that outcome away: its answer leaves the row above, and the room of the
        // outcome it took, where they were.
        QPushButton *above = rowOf("p4")->scheduleButton();
        const QPoint aboveAt = above->mapTo(view.get(), above->rect().center());
        ASSERT_EQ(view->childAt(aboveAt), above);
        service.answer("POST", actionPath("p6", false), ScriptedAnswer::json(409, R"({"detail":"赞助期状态已变化"})"));
        QTest::mouseClick(next, Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return !view->isLoading() && outcomeIn(rowOf("p6")); }));
        ASSERT_TRUE(waitForBackgroundWork());
        settle();
        EXPECT_FALSE(outcomeIn(rowOf("p5"))) << "two outcomes at once";
        EXPECT_EQ(view->childAt(aboveAt), above) << "the row above moved with the next row's answer";
        EXPECT_EQ(next->mapTo(view.get(), next->rect().center()), nextAt);
        grabScreen(view.get(), QStringLiteral("enterprise-outcome-back-above-") + QString::number(each.status));
        view.reset();
        service.resetRecords();
    }
}

namespace {

struct HeardPress
{
    const char *name;
    const char *status;
    bool resend;
    int writeStatus;
    // The status the list read after the write shows.
    const char *after;
    const char *words;
};

void PrintTo(const HeardPress &press, std::ostream *out)
{
    *out << press.name;
}

class OutcomesHeardOnce : public EnterpriseClientsViewTest, public ::testing::WithParamInterface<HeardPress>
{
};

} // namespace

// Pressed from the keyboard, an outcome is heard once, in its own words, whether its button stays or went with the
// answer; the keyboard then rests on something read for what it is, never a nameless filler.
TEST_P(OutcomesHeardOnce, WhereverTheKeyboardRests)
{
    const HeardPress press = GetParam();
    answerOptions(enterpriseOptionsJSON());
    answerList(records({ { "a", press.status }, { "b", press.status } }));
    const std::string path = actionPath("a", press.resend);
    service.answer("POST", path,
                   press.writeStatus == 200 ? ScriptedAnswer::json(200, enterpriseRecordJSON("a", press.after).dump())
                                            : ScriptedAnswer::json(press.writeStatus, R"({"detail":"赞助期状态已变化"})"));
    Listening listening;
    open();
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get(), varnel::test::windowWaitMs));
    EnterpriseProvisioningRow *row = view->rows().at(0);
    QPushButton *button = press.resend ? row->resendButton() : row->scheduleButton();
    ASSERT_TRUE(waitUntil([&] { return button->isVisible(); }));
    button->setFocus(Qt::TabFocusReason);
    answerList(records({ { "a", press.after }, { "b", press.status } }));
    for (int pass = 0; pass < 10; ++pass)
        QCoreApplication::processEvents();
    listening.forget();

    QTest::keyClick(button, Qt::Key_Space);
    const QString words = QString::fromUtf8(press.words);
    ASSERT_TRUE(waitUntil([&] { return !view->isLoading() && Listening::timesSaid(words) > 0; }))
        << Listening::transcript();
    ASSERT_TRUE(waitForBackgroundWork());
    for (int pass = 0; pass < 20; ++pass)
        QCoreApplication::processEvents();
    EXPECT_EQ(Listening::timesSaid(words), 1) << Listening::transcript();
    QWidget *focus = QApplication::focusWidget();
    ASSERT_TRUE(focus);
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(focus);
    ASSERT_TRUE(accessible);
    EXPECT_NE(accessible->role(), QAccessible::Client) << "a nameless filler: " << tabwalk::describe(focus);
    EXPECT_FALSE(accessible->text(QAccessible::Name).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    EnterpriseClientsViewTest, OutcomesHeardOnce,
    ::testing::Values(HeardPress { "scheduledButtonsGone", "active", false, 200, "suspension_scheduled",
                                   "已安排在赞助期满后停止，不删除企业或业务数据。" },
                      HeardPress { "resentButtonsStay", "pending_activation", true, 200, "pending_activation",
                                   "已重新生成企业邀请；旧邀请立即失效。" },
                      HeardPress { "refusedButtonStays", "active", false, 409, "active",
                                   R"(httpStatus(409, "赞助期状态已变化"))" }),
    [](const ::testing::TestParamInfo<HeardPress> &row) { return std::string(row.param.name); });
