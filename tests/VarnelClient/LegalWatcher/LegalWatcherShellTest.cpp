#include "App/FirmShellView.h"
#include "App/FirmSidebarView.h"
#include "LegalWatcher/FirmLegalWatcherView.h"
#include "Theme/ServiceText.h"
#include "Theme/ThemeWidgets.h"

#include "VarnelClient/App/AppTestSupport.h"
#include "VarnelClient/Behaviour/PlaceChecks.h"

#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

using namespace varnel;
using namespace varnel::test;

namespace {

const QString demoDigest = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");

class LegalWatcherShellTest : public SignedInWindow
{
protected:
    FirmLegalWatcherView *openWatcher()
    {
        signIn();
        root->shellView()->findChild<FirmSidebarView *>()->button(FirmSection::legalWatcher)->click();
        auto *page = qobject_cast<FirmLegalWatcherView *>(root->shellView()->content());
        EXPECT_TRUE(page);
        if (page) {
            EXPECT_TRUE(waitUntil([&] { return !page->isWorking() && !page->candidates().empty(); }));
        }
        return page;
    }
};

} // namespace

TEST_F(LegalWatcherShellTest, SyncKeepsThePageAndWhatTheUserTyped)
{
    FirmLegalWatcherView *page = openWatcher();
    ASSERT_TRUE(page);
    page->select("lw-1002");
    page->findChild<QLineEdit *>(QStringLiteral("digestField"))->setText(demoDigest);

    root->shellView()->findChild<QPushButton *>(QStringLiteral("syncButton"))->click();
    ASSERT_TRUE(root->workspace()->isRefreshing()) << "sync starts a refresh at once";
    ASSERT_TRUE(waitUntil([&] { return !root->workspace()->isRefreshing(); }));
    QCoreApplication::processEvents();

    ASSERT_EQ(root->shellView()->content(), page) << "the same page, not a new one";
    EXPECT_EQ(page->evidenceSHA256(), demoDigest);
    EXPECT_EQ(page->selectedID(), "lw-1002");
}

// Against the demonstration queue: claim, renew and release, then confirm, as scripts/run shows them.
TEST_F(LegalWatcherShellTest, DemoQueueEndToEnd)
{
    FirmLegalWatcherView *page = openWatcher();
    ASSERT_TRUE(page);
    const auto run = [&](const char *button, const QString &expected) {
        auto *target = page->findChild<QPushButton *>(QString::fromLatin1(button));
        ASSERT_TRUE(target->isEnabled()) << button;
        target->click();
        ASSERT_TRUE(waitUntil([&] { return !page->isWorking(); }));
        EXPECT_EQ(page->message(), expected) << (page->errorMessage() ? page->errorMessage()->toStdString() : "");
    };
    ASSERT_EQ(page->selectedID(), "lw-1001");
    run("claimButton", QStringLiteral("领取已完成。"));
    EXPECT_EQ(page->selected()->leaseFenceToken, 1);
    run("heartbeatButton", QStringLiteral("心跳续租已完成。"));
    run("releaseButton", QStringLiteral("释放已完成。"));
    page->findChild<QLineEdit *>(QStringLiteral("digestField"))->setText(demoDigest);
    root->resize(980, 680);
    QCoreApplication::processEvents();
    grabScreen(root.get(), QStringLiteral("legal-watcher-shell-980"));
    // A label takes one line in the narrow queue, cut with "…" where it does not fit: whole in the row's tooltip and
    // in what the row reads out.
    for (const NaturalWidthLabel *label : page->findChildren<NaturalWidthLabel *>(QStringLiteral("candidateLabel"))) {
        EXPECT_EQ(label->shownLines(label->width()).size(), 1) << label->text().toStdString();
        if (label->isElided()) {
            EXPECT_EQ(label->elidedToolTip(), plainToolTip(label->text()));
        }
        const QWidget *row = label->parentWidget();
        EXPECT_TRUE(row->accessibleName().startsWith(spokenText(label->text()))) << label->text().toStdString();
        EXPECT_EQ(row->height(), row->heightForWidth(row->width())) << "the row holds its lines";
    }
    run("confirmButton", QStringLiteral("确认候选已完成。"));
    EXPECT_EQ(page->selected()->status, "confirmed");
    grabScreen(root.get(), QStringLiteral("legal-watcher-shell-confirmed"));
}

// Renewing with the page's own lines scrolled away: the reload the answer brings moves the page as it settles, and
// the outcome is judged where the lines end up, not where they stood when the answer came.
TEST_F(LegalWatcherShellTest, ARenewalsOutcomeShowsOnceWhereThePageSettles)
{
    FirmLegalWatcherView *page = openWatcher();
    ASSERT_TRUE(page);
    root->resize(980, 680);
    auto *claim = page->findChild<QPushButton *>(QStringLiteral("claimButton"));
    auto *heartbeat = page->findChild<QPushButton *>(QStringLiteral("heartbeatButton"));
    QTest::mouseClick(claim, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !page->isWorking() && backgroundCallsSettled(); }));
    ASSERT_EQ(page->message(), QStringLiteral("领取已完成。"));
    QScrollBar *bar = scrollAreaOf(heartbeat)->verticalScrollBar();
    QWidget *view = scrollAreaOf(heartbeat)->viewport();
    // The user scrolls down until the renewal button is near the view's top, the page's line long gone.
    bar->setValue(heartbeat->mapTo(scrollAreaOf(heartbeat)->widget(), QPoint()).y() - 120);
    QCoreApplication::processEvents();
    ASSERT_LT(page->findChild<QWidget *>(QStringLiteral("messageLine"))->mapTo(view, QPoint()).y(), 0);
    const int at = heartbeat->mapTo(view, QPoint()).y();

    QTest::mouseClick(heartbeat, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !page->isWorking(); }));
    // Settled: the page has kept still for a few passes.
    int quiet = 0;
    int last = -1;
    ASSERT_TRUE(waitUntil([&] {
        const int now = backgroundCallsSettled() ? bar->value() * 8192 + bar->maximum() : -2;
        quiet = now == last ? quiet + 1 : 0;
        last = now;
        return quiet >= 5;
    }));
    grabScreen(root.get(), QStringLiteral("legal-watcher-renewal-settled"));
    EXPECT_EQ(copiesInView(page, QStringLiteral("心跳续租已完成。")), 1);
    EXPECT_TRUE(insideTheView(heartbeat));
    EXPECT_LE(heartbeat->mapTo(view, QPoint()).y(), at) << "the page moved back";
}
