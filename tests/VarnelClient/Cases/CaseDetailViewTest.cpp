/*
 * Shows a case detail pane against a scripted firm service and checks its buttons, texts, sample
 * cards and layout. The tests describe a case as JSON and hand it to a helper that builds the pane
 * on the fixture's workspace and client, shows it and waits until it has finished loading.
 * Assertions then find widgets by object name, so renaming one in the pane breaks them. The
 * service's request log is shared by every pane in a test, so a test that checks traffic clears
 * the log first.
 */
#include "Cases/CaseAccessManagementSheet.h"
#include "Cases/CaseDetailView.h"
#include "Layout/AdaptiveStack.h"
#include "Theme/StatusPill.h"

#include "CasesTestSupport.h"
#include "VarnelClient/Theme/WholeTextChecks.h"

#include <QPushButton>

using namespace varnel;
using namespace varnel::test;

namespace {

class CaseDetailViewTest : public ScriptedFirm
{
protected:
    // A null session means the fixture's signed-in one. Session and workspace are passed as raw
    // pointers that the fixture or the test still owns, so the returned pane has to be destroyed
    // before them.
    std::unique_ptr<CaseDetailView> detailFor(const json &item, SessionStore *signedIn = nullptr, int width = 860)
    {
        auto view = std::make_unique<CaseDetailView>(signedIn ? signedIn : session.get(), workspace.get(),
                                                     FirmCase::fromJSON(item), client);
        // heightForWidth gives -1 when nothing in the widget ties height to width; 1200 is used
        // then.
        view->resize(width, view->heightForWidth(width) > 0 ? view->heightForWidth(width) : 1200);
        view->show();
        // Whole: the quote panel comes a pass after the pane, and reads what it reads.
        EXPECT_TRUE(waitUntil([&] {
            // Both halves are needed: calls can be settled before the panel exists, and the panel
            // can exist while its read is still running. A timeout records a failure but still
            // returns the pane.
            return view->findChild<QWidget *>(QStringLiteral("serviceQuoteSection")) && backgroundCallsSettled();
        }));
        return view;
    }

    static QStringList buttonOrder(const CaseDetailView &view)
    {
        auto buttons = view.findChild<QWidget *>(QStringLiteral("caseDetailButtons"))->findChildren<QPushButton *>();
        // findChildren follows the order of the object tree, so sorting by x gives the order seen
        // on screen. This needs a laid-out pane and buttons with a common parent, because x() is
        // relative to the parent.
        std::sort(buttons.begin(), buttons.end(), [](const QWidget *a, const QWidget *b) { return a->x() < b->x(); });
        QStringList texts;
        for (const QPushButton *button : buttons)
            texts << button->text();
        return texts;
    }
};

} // namespace

TEST_F(CaseDetailViewTest, OnlyTheOwnerOfAVersionedCaseSeesTheAccessButton)
{
    auto signedOut = signedOutSession();
    // Drops the sign-in requests made by SetUp, which would otherwise fail the path check at the
    // end.
    service.resetRecords();
    for (const OwnerGateRow &row : ownerGateRows("c", accountID, session.get(), signedOut.get())) {
        auto view = detailFor(row.item, row.session);
        const QStringList expected = row.owner ? QStringList { "案件授权", "生成文书" } : QStringList { "生成文书" };
        EXPECT_EQ(buttonOrder(*view), expected) << row.label;
    }
    // Only the quote panel of a versioned case reads, and only its own list.
    for (const RecordedRequest &request : service.requests())
        EXPECT_EQ(request.path, "/service-quotes") << request.method;
}

TEST_F(CaseDetailViewTest, PillsProgressAndSampleCardsFollowTheCase)
{
    struct Row
    {
        double progress;
        const char *text;
    };
    // The percentage is cut, not rounded: 0.999 gives 99, since 100% is kept for a finished case.
    // Cutting must still tolerate binary fractions: 0.29 * 100 comes out just below 29 as a
    // double, and a bare cast would show 28.
    for (const Row &row : { Row { 0.36, "36% 已完成" }, Row { 0.999, "99% 已完成" }, Row { 0.29, "29% 已完成" }, Row { 0, "0% 已完成" },
                            Row { 1, "100% 已完成" } }) {
        json item = caseJSON("c", "acct-1", 1, "案件");
        item["progress"] = row.progress;
        auto view = detailFor(item);
        EXPECT_EQ(view->findChild<QLabel *>(QStringLiteral("caseProgressText"))->text(), row.text) << row.progress;
    }

    // With nothing but an id, each text checked below is a fallback, including the 36% progress.
    json sparse = { { "id", "sparse" } };
    auto first = detailFor(sparse);
    EXPECT_EQ(first->findChild<QLabel *>(QStringLiteral("caseDetailName"))->text(), "未命名案件");
    EXPECT_EQ(first->findChild<StatusPill *>(QStringLiteral("caseTypePill"))->text(), "未分类");
    EXPECT_EQ(first->findChild<StatusPill *>(QStringLiteral("clientRolePill"))->text(), "委托人");
    EXPECT_EQ(first->findChild<StatusPill *>(QStringLiteral("caseStatusPill"))->text(), "审理中");
    EXPECT_EQ(first->findChild<StatusPill *>(QStringLiteral("riskLevelPill"))->text(), "中风险");
    EXPECT_EQ(first->findChild<QLabel *>(QStringLiteral("caseProgressText"))->text(), "36% 已完成");
    // The three value labels share one object name, so they are told apart by their order in the
    // object tree.
    const QStringList infoValues = [&] {
        QStringList values;
        for (const QLabel *value : first->findChildren<QLabel *>(QStringLiteral("infoValue")))
            values << value->text();
        return values;
    }();
    EXPECT_EQ(infoValues, (QStringList { "未分配", "待确定法院", "同步案件进展" }));

    // Evidence chain and next actions are the same for every case; their buttons do nothing.
    auto second = detailFor(caseJSON("other", "acct-2", 4, "另一件案件"));
    const auto sampleTexts = [](const CaseDetailView &view) {
        return labelTexts(view.findChild<QWidget *>(QStringLiteral("evidenceChainCard")))
            + labelTexts(view.findChild<QWidget *>(QStringLiteral("nextActionsCard")));
    };
    // One case has only an id and the other is fully filled in, so equal texts mean the cards take
    // nothing from the case. The check after it rules out two lists that match because both are
    // empty.
    EXPECT_EQ(sampleTexts(*first), sampleTexts(*second));
    EXPECT_TRUE(sampleTexts(*first).contains("违约与损失"));
    EXPECT_EQ(second->findChildren<QWidget *>(QStringLiteral("actionRow")).size(), 3);
    // Cleared once both panes have loaded, so that a request counted below can come only from the
    // clicks.
    service.resetRecords();
    second->findChild<QPushButton *>(QStringLiteral("generateDocumentButton"))->click();
    for (QPushButton *run : second->findChildren<QPushButton *>(QStringLiteral("runActionButton")))
        run->click();
    // Gives work queued by the clicks a chance to run before the test concludes that nothing
    // happened.
    QCoreApplication::processEvents();
    EXPECT_FALSE(second->showsAccessManagement());
    EXPECT_EQ(service.requestCount(), 0u);
    // The service-quote panel sits in its seat; without a professional session it asks for one and reads nothing.
    auto *seat = second->findChild<QWidget *>(QStringLiteral("serviceQuoteSectionSeat"));
    EXPECT_TRUE(seat->isVisible());
    EXPECT_NE(seat->findChild<QWidget *>(QStringLiteral("serviceQuoteSection")), nullptr);
}

TEST_F(CaseDetailViewTest, HeaderAndCardsStackWhenTheyDoNotFitUnbroken)
{
    auto view = detailFor(caseJSON("c", "acct-1", 2, "华远科技与星河贸易买卖合同纠纷"), nullptr, 860);
    auto *header = view->findChild<AdaptiveStack *>(QStringLiteral("caseDetailHeader"));
    auto *cards = view->findChild<AdaptiveStack *>(QStringLiteral("caseDetailCards"));
    EXPECT_TRUE(header->isSideBySide());
    EXPECT_TRUE(cards->isSideBySide());
    // Side by side the summary takes what the 250-point risk card leaves.
    const QWidget *summary = view->findChild<QWidget *>(QStringLiteral("summaryCard"));
    const QWidget *risk = view->findChild<QWidget *>(QStringLiteral("riskCard"));
    EXPECT_GE(risk->width(), 250);
    EXPECT_LE(risk->width(), 262);
    EXPECT_EQ(summary->y(), risk->y());
    // The 16 is the gap between the cards and the 1 allows for rounding: in a row 800 wide with a
    // risk card of 250, the summary must be at least 533 wide.
    EXPECT_GE(summary->width() + risk->width() + 16, cards->width() - 1);
    grabScreen(view.get(), QStringLiteral("case-detail-wide"));

    // The same pane is narrowed rather than rebuilt, so the pointers found above stay valid and
    // the switch from side by side to stacked is covered too.
    view->resize(420, 1800);
    QCoreApplication::processEvents();
    EXPECT_FALSE(header->isSideBySide());
    EXPECT_FALSE(cards->isSideBySide());
    EXPECT_EQ(risk->width(), summary->width());
    EXPECT_GT(risk->y(), summary->y());
    grabScreen(view.get(), QStringLiteral("case-detail-narrow"));

    // A summary that does not fit unbroken stacks the cards at any width, and stays plain text.
    json wordy = caseJSON("c", "acct-1", 2, "案件");
    // The 400 letters offer no place to break, so the cards stack even at 1100, although a short
    // summary kept them side by side at 860.
    wordy["summary"] = std::string(400, 'S') + " <script>alert(1)</script>";
    auto wide = detailFor(wordy, nullptr, 1100);
    EXPECT_FALSE(wide->findChild<AdaptiveStack *>(QStringLiteral("caseDetailCards"))->isSideBySide());
    EXPECT_EQ(wide->findChild<QLabel *>(QStringLiteral("caseSummary"))->text().toStdString(), wordy["summary"]);
    // The long word must not push the card wider than the pane.
    EXPECT_LE(wide->findChild<QWidget *>(QStringLiteral("summaryCard"))->width(), 1100);

    // A summary of thousands of characters is shown to its last line.
    const QString lastLine = QStringLiteral("下次开庭：2026-03-18");
    json lengthy = caseJSON("c", "acct-1", 2, "案件");
    lengthy["summary"] = longTextEndingWith(lastLine).toStdString();
    auto tall = detailFor(lengthy, nullptr, 980);
    EXPECT_TRUE(shownWholeToItsLastLine(tall->findChild<NaturalWidthLabel *>(QStringLiteral("caseSummary")), lastLine));
}
