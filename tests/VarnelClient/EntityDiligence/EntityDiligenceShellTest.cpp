/*
 * Walks the entity diligence page of a signed-in window through one subject's life: created,
 * authorized, given a snapshot, corrected, the correction accepted, the authorization revoked.
 * Each write goes through submit(), which fills the open sheet and waits for it to close, and
 * settle(), which waits for the store to come to rest. The steps build on each other, since later
 * sheets use records that earlier ones wrote, so their order matters. The end checks that a sync
 * keeps the page, while leaving it destroys page and store.
 */
#include "App/FirmShellView.h"
#include "App/FirmSidebarView.h"
#include "EntityDiligence/EntityDiligenceWorkbenchView.h"

#include "VarnelClient/App/AppTestSupport.h"

#include <QPointer>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

using namespace varnel;
using namespace varnel::test;

namespace {

using Kind = FirmEntityDiligenceSheet::Kind;

class EntityDiligenceShellTest : public SignedInWindow
{
protected:
    EntityDiligenceWorkbenchView *openWorkbench()
    {
        root->shellView()->findChild<FirmSidebarView *>()->button(FirmSection::entityDiligence)->click();
        // The cast gives null when the shell shows some other page. The failure is recorded here
        // and the null returned, so callers assert on it before going on.
        auto *page = qobject_cast<EntityDiligenceWorkbenchView *>(root->shellView()->content());
        EXPECT_TRUE(page);
        if (page)
            settle(page);
        return page;
    }
    static void settle(EntityDiligenceWorkbenchView *page)
    {
        // An idle store without subjects does not count as settled, so a page whose first load has
        // yet to begin is not taken for a loaded one. A firm with an empty ledger would run into
        // the timeout.
        EXPECT_TRUE(waitUntil([&] {
            return !page->store()->isLoading() && !page->store()->isSubmitting() && !page->store()->subjects().empty();
        }));
        QCoreApplication::processEvents();
    }
    // Fills the open sheet, confirms and submits; true once it closed after the store's reload.
    static bool submit(EntityDiligenceWorkbenchView *page, const std::vector<std::pair<const char *, QString>> &fields)
    {
        FirmEntityDiligenceCommandSheet *sheet = page->commandSheet();
        if (!sheet)
            return false;
        // Fields not named by the caller keep the values the sheet opened with, pickers included.
        for (const auto &[name, text] : fields)
            sheet->field(QString::fromLatin1(name))->setText(text);
        sheet->confirmToggle()->setChecked(true);
        sheet->submitButton()->click();
        // The wait ends on closing or on an error, whichever comes first. A refused write
        // therefore fails with the service's text rather than as a bare timeout.
        const bool closed = waitUntil([&] { return !page->commandSheet() || page->commandSheet()->errorMessage(); });
        if (page->commandSheet() && page->commandSheet()->errorMessage())
            ADD_FAILURE() << page->commandSheet()->errorMessage()->toStdString();
        settle(page);
        return closed && !page->commandSheet();
    }
};

// Sixty-four characters, the length of a SHA-256 digest in hex. The test uses it for each digest
// field it fills.
const QString digestA = QString(64, QLatin1Char('a'));

// Against the demonstration firm, as scripts/run shows it.
TEST_F(EntityDiligenceShellTest, DemoWorkbenchEndToEnd)
{
    signIn();
    root->resize(980, 680);
    EntityDiligenceWorkbenchView *page = openWorkbench();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->tab(), FirmEntityDiligenceTab::overview);
    grabScreen(root.get(), QStringLiteral("entity-shell-980-overview"));
    for (FirmEntityDiligenceTab tab : FirmEntityDiligenceTabs::allCases) {
        page->setTab(tab);
        grabScreen(root.get(), QStringLiteral("entity-shell-980-") + QString::fromUtf8(FirmEntityDiligenceTabs::rawValue(tab)));
    }

    // The demonstration firm already has subjects, so the test compares with a count taken
    // beforehand instead of a fixed number.
    const std::size_t subjects = page->store()->subjects().size();
    page->setActiveSheet(FirmEntityDiligenceSheet::make(Kind::createSubject));
    QCoreApplication::processEvents();
    grabScreen(root.get(), QStringLiteral("entity-shell-980-sheet-subject"));
    ASSERT_TRUE(submit(page, { { "legalName", QStringLiteral("南岭咨询有限公司") },
                               { "identifierSHA", digestA },
                               { "identifierMasked", QStringLiteral("9144****0007") },
                               { "aliases", QStringLiteral("南岭咨询, 南岭") } }));
    ASSERT_EQ(page->store()->subjects().size(), subjects + 1);
    const std::string created = page->store()->subjects().back().id;
    page->store()->select(created);
    settle(page);
    // Taken after the new subject is selected, since the events belong to the selected subject.
    // Authorization, snapshot, correction, resolution and revocation add one each, hence `events +
    // 5` at the end.
    const std::size_t events = page->store()->events().size();

    page->menuAction(Kind::createAuthorization)->trigger();
    ASSERT_TRUE(submit(page, { { "purposeDescription", QStringLiteral("签约前核查交易对手资信") }, { "evidenceSHA", digestA } }));
    EXPECT_EQ(page->store()->events().size(), events + 1);
    ASSERT_TRUE(page->menuAction(Kind::createSnapshot)->isEnabled());
    page->menuAction(Kind::createSnapshot)->trigger();
    ASSERT_TRUE(submit(page, { { "sourcePublisher", QStringLiteral("市场监督管理局") },
                               { "referenceSHA", digestA },
                               { "receiptSHA", digestA },
                               { "payloadSHA", digestA },
                               { "provenanceNote", QStringLiteral("由承办律师从登记机关取得") } }));
    page->menuAction(Kind::createCorrection)->trigger();
    ASSERT_TRUE(submit(page, { { "statement", QStringLiteral("登记地址已于去年变更。") }, { "evidenceSHA", digestA } }));
    ASSERT_EQ(page->store()->corrections().size(), 1u);
    page->setActiveSheet(FirmEntityDiligenceSheet::resolve(page->store()->corrections()[0], "accept"));
    ASSERT_TRUE(submit(page, { { "resolutionNote", QStringLiteral("核实无误") }, { "evidenceSHA", digestA } }));
    EXPECT_NE(page->store()->corrections()[0].status, "pending_review");
    // Revoking comes last because the snapshot step above needs an authorization that is still
    // valid.
    page->setActiveSheet(FirmEntityDiligenceSheet::revoke(page->store()->authorizations()[0]));
    ASSERT_TRUE(submit(page, { { "statement", QStringLiteral("委托终止") }, { "evidenceSHA", digestA } }));
    EXPECT_FALSE(page->store()->authorizations()[0].isCurrentlyValid);
    EXPECT_EQ(page->store()->events().size(), events + 5);
    page->setTab(FirmEntityDiligenceTab::events);
    grabScreen(root.get(), QStringLiteral("entity-shell-980-events-after"));

    // A sync keeps the screen; leaving and coming back creates a new one: the overview tab, a new store and a
    // new load.
    root->shellView()->findChild<QPushButton *>(QStringLiteral("syncButton"))->click();
    ASSERT_TRUE(waitUntil([&] { return !root->workspace()->isRefreshing(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(root->shellView()->content(), page);
    EXPECT_EQ(page->tab(), FirmEntityDiligenceTab::events);
    // QPointer turns null when the page is destroyed, which lets the test see the deletion without
    // touching a dead object.
    const QPointer<EntityDiligenceWorkbenchView> left = page;
    const std::size_t loads = service.requests("GET", "/entity-diligence/subjects").size();
    root->shellView()->findChild<FirmSidebarView *>()->button(FirmSection::dashboard)->click();
    // Objects passed to deleteLater() are not reliably deleted by a plain processEvents() call, so
    // the deferred deletions are sent explicitly before the pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(left) << "the screen left goes with its store";
    EntityDiligenceWorkbenchView *again = openWorkbench();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->tab(), FirmEntityDiligenceTab::overview);
    EXPECT_TRUE(waitUntil([&] { return service.requests("GET", "/entity-diligence/subjects").size() > loads; }));
}

} // namespace
