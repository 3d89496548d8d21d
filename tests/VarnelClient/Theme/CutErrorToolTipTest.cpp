/*
 * Brings three screens to a scripted 409 whose reason is too long for an error line, then checks
 * that the line shows the cut text while its tool tip keeps all of it. The test walks a table of
 * fixture methods; each scripts the service's answers, puts a screen in a scroll page, waits for
 * the error and returns the widgets to inspect. Those widgets belong to the page, so they are
 * valid only until it is reset at the end of the round.
 */
#include "Dossier/DossierWorkbenchStore.h"
#include "Dossier/DossierWorkbenchView.h"
#include "LegalWatcher/FirmLegalWatcherView.h"
#include "ServiceQuotes/ServiceQuoteSection.h"
#include "ServiceQuotes/ServiceQuoteStore.h"
#include "Theme/ThemeWidgets.h"

#include "CasesTestSupport.h"
#include "ServiceQuoteFixtures.h"
#include "support/Screenshot.h"

#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextDocument>

using namespace varnel;
using namespace varnel::test;
using namespace varnel::test::quotes;

namespace {

// A service's reason past the 500 characters an error line shows.
const QString whole = QStringLiteral("拒").repeated(350) + QString(350, QLatin1Char('x'));

// The firm's refusal carries its reason as the detail; the professional services' as the detail's message.
ScriptedAnswer refusal()
{
    return ScriptedAnswer::json(409, Json { { "detail", whole.toStdString() } }.dump());
}

ScriptedAnswer professionalRefusal()
{
    return ScriptedAnswer::json(409, Json { { "detail", { { "code", "conflict" }, { "message", whole.toStdString() } } } }.dump());
}

// Reads the tool tip as rich text, so markup and escapes don't get in the way of comparing it with
// the plain reason.
QString plainOf(const QString &toolTip)
{
    QTextDocument document;
    document.setHtml(toolTip);
    return document.toPlainText();
}

// Takes either a MessageLine or a widget holding the quote panel's label. Anything else gives an
// empty string, which fails the check for the cut text.
QString lineText(QWidget *line)
{
    if (auto *message = qobject_cast<MessageLine *>(line))
        return message->text();
    if (auto *label = line->findChild<QLabel *>(QStringLiteral("quoteErrorLine")))
        return label->text();
    return {};
}

// Screens brought to a refusal whose reason their error line cuts.
class CutErrorToolTipTest : public ScriptedFirm
{
public:
    // Shows `screen` in a page of `height`: lines far down it are out of view.
    void inPage(QWidget *screen, int height = 680)
    {
        // The page takes ownership of the screen through setWidget, so resetting it deletes the
        // screen too.
        page = std::make_unique<QScrollArea>();
        page->resize(980, height);
        page->setWidgetResizable(true);
        page->setWidget(screen);
        page->show();
        QCoreApplication::processEvents();
    }

    // The panel's own line, and its repeat under the pressed button.
    std::vector<QWidget *> quotePanel()
    {
        service.answer("GET", "/service-quotes",
                       ScriptedAnswer::json(200, Json::array({ quoteJSON("q-1", "case-1", "approved", 2) }).dump()));
        auto *panel = new ServiceQuoteSection(session.get(),
                                              FirmCase::fromJSON(caseJSON("case-1", "acct-1", 4, "买卖合同纠纷")), client);
        inPage(panel, 320);
        const auto settled = [panel] { return !panel->store()->isLoading() && !panel->store()->isMutating(); };
        EXPECT_TRUE(waitUntil(settled));
        // Scripted only once the first load has settled, so that load gets its quote and the
        // refusal meets the refresh.
        service.answer("GET", "/service-quotes", professionalRefusal());
        page->verticalScrollBar()->setValue(0);
        QTest::mouseClick(panel->findChild<QPushButton *>(QStringLiteral("quoteRefreshButton")), Qt::LeftButton);
        EXPECT_TRUE(waitUntil([&] { return settled() && panel->store()->errorMessage(); }));
        QCoreApplication::processEvents();
        // The label's parent is returned, not the label: lineText looks for the label among the
        // children, and the tool tip is read from the parent.
        return { panel->findChild<QLabel *>(QStringLiteral("quoteErrorLine"))->parentWidget(),
                 panel->findChild<MessageLine *>(QStringLiteral("pressOutcomeError")) };
    }

    std::vector<QWidget *> legalWatcher()
    {
        // Must be scripted before the view is built, as the view asks for its candidates with no
        // press from the test.
        service.answer("GET", "/legal-watchers/candidates", refusal());
        auto *view = new FirmLegalWatcherView(client, "watcher-token");
        inPage(view);
        EXPECT_TRUE(waitUntil([view] { return view->errorMessage().has_value() && !view->isWorking(); }));
        return { view->findChild<MessageLine *>(QStringLiteral("errorLine")) };
    }

    std::vector<QWidget *> dossier()
    {
        FirmWorkspaceSnapshot snapshot = FirmWorkspaceSnapshot::empty();
        snapshot.cases = { FirmCase::fromJSON(caseJSON("case-1", "acct-1", 3, "借款纠纷案")) };
        workspace = std::make_unique<WorkspaceStore>(snapshot);
        const Json empty = { { "items", Json::array() }, { "total", 0 }, { "limit", 200 }, { "offset", 0 } };
        // Only the quality request is refused; the evidence and document lists answer empty.
        service.answer("GET", "/cases/case-1/dossier/quality", professionalRefusal());
        service.answer("GET", "/evidences", ScriptedAnswer::json(200, empty.dump()));
        service.answer("GET", "/documents/case/case-1", ScriptedAnswer::json(200, empty.dump()));
        auto *view = new DossierWorkbenchView(session.get(), workspace.get(), client);
        inPage(view);
        EXPECT_TRUE(waitUntil([view] { return view->store()->errorMessage() && !view->store()->isLoading(); }));
        QCoreApplication::processEvents();
        return { view->findChild<MessageLine *>(QStringLiteral("dossierErrorLine")) };
    }

    // If an assertion ends the test early, this goes with the fixture, before the inherited
    // members the screens point to.
    std::unique_ptr<QScrollArea> page;
};

struct Screen
{
    const char *name;
    std::vector<QWidget *> (CutErrorToolTipTest::*refuse)();
};

} // namespace

TEST_F(CutErrorToolTipTest, ACutServiceErrorKeepsItsWholeTextAsItsLinesToolTip)
{
    const Screen screens[] = {
        { "quote-panel", &CutErrorToolTipTest::quotePanel },
        { "legal-watcher", &CutErrorToolTipTest::legalWatcher },
        { "dossier", &CutErrorToolTipTest::dossier },
    };
    for (const Screen &screen : screens) {
        SCOPED_TRACE(screen.name);
        for (QWidget *line : (this->*screen.refuse)()) {
            ASSERT_NE(line, nullptr);
            SCOPED_TRACE(line->objectName().toStdString());
            // Holds for a line scrolled out of view as well, since isVisible does not consider the
            // viewport.
            EXPECT_TRUE(line->isVisible());
            // The reason has 700 characters, 350 of each kind, so the cut keeps all 350 of the
            // first and 150 x. Counting UTF-8 bytes instead would stop within the first run, at
            // three bytes a character.
            EXPECT_TRUE(lineText(line).contains(whole.left(500) + QStringLiteral("…")));
            // A 151st x would mean the cut came too late.
            EXPECT_FALSE(lineText(line).contains(whole.left(501)));
            EXPECT_TRUE(plainOf(line->toolTip()).contains(whole)) << plainOf(line->toolTip()).toStdString();
        }
        grabScreen(page.get(), QStringLiteral("cut-error-tooltip-") + QString::fromLatin1(screen.name));
        page.reset();
    }
}
