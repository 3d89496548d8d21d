#include "App/FirmShellView.h"
#include "App/LoginView.h"
#include "Operations/OperationsView.h"
#include "Professional/BaseF14DueDiligenceView.h"
#include "Professional/ProfessionalAssignmentsView.h"
#include "Workspace/FirmSection.h"

#include "AppTestSupport.h"
#include "VarnelClient/Theme/WholeTextChecks.h"

#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <map>
#include <string>

using namespace varnel;
using namespace varnel::test;

namespace {

// The page class each section shows; the sections without a screen of their own show the record page.
std::string expectedPage(FirmSection section)
{
    static const std::map<FirmSection, std::string> own {
        { FirmSection::dashboard, "DashboardView" },
        { FirmSection::profile, "AccountSettingsView" },
        { FirmSection::cases, "CasesView" },
        { FirmSection::globalLegal, "GlobalLegalReadinessView" },
        { FirmSection::analysis, "DossierWorkbenchView" },
        { FirmSection::qa, "LegalIDEView" },
        { FirmSection::legalWatcher, "FirmLegalWatcherView" },
        { FirmSection::entityDiligence, "EntityDiligenceWorkbenchView" },
        { FirmSection::enterpriseClients, "EnterpriseClientsView" },
        { FirmSection::knowledgeGraph, "ControlledLawKnowledgeView" },
    };
    const auto found = own.find(section);
    return found == own.end() ? "OperationsView" : found->second;
}

// The feature panels a page holds, each saved on its own (its first 1,400 pixels) so that their rows can be seen.
void grabPanels(QWidget *page, const QString &shot)
{
    static const QStringList panels { "varnel::ProfessionalAssignmentsView", "varnel::JurisdictionPackProfessionalView",
                                      "varnel::LocalCounselProfessionalView", "varnel::LocalCounselServiceOrderView",
                                      "varnel::PrivilegeCustodyProfessionalView", "varnel::LegalIDECapabilityStrip",
                                      "varnel::DlpExceptionLifecycleView", "varnel::ServiceQuoteSection" };
    for (QWidget *panel : page->findChildren<QWidget *>()) {
        const QString name = QString::fromLatin1(panel->metaObject()->className());
        if (panels.contains(name) && panel->isVisible())
            panel->grab(QRect(0, 0, panel->width(), std::min(panel->height(), 1400)))
                .save(QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots/") + shot + QLatin1Char('-')
                      + name.mid(8) + QStringLiteral(".png"));
    }
}

// The sandbox's hostile firm in the real window, walked section by section as a person would click the sidebar.
class HostileWalk : public SignedInWindow, public ::testing::WithParamInterface<QSize>
{
protected:
    void SetUp() override
    {
        SignedInWindow::SetUp();
        sandbox::installHostile(service, credentials);
    }
};

TEST_P(HostileWalk, EverySectionStaysSignedInAndInsideTheWindow)
{
    signIn();
    root->resize(GetParam());
    QCoreApplication::processEvents();

    for (const FirmSection section : allFirmSections) {
        const std::string name(id(section));
        SCOPED_TRACE(name);
        root->workspace()->setSelectedSection(section);
        // Long lists take their time to build on a busy machine.
        ASSERT_TRUE(waitUntil(backgroundCallsSettled, std::chrono::seconds(90))) << name << ": loads still running";
        const QString shot = QStringLiteral("hostile-walk-%1-%2").arg(GetParam().width()).arg(QString::fromStdString(name));
        grabScreen(root.get(), shot);

        // Hostile data, not a hostile session: no page signs the user out.
        ASSERT_TRUE(root->session()->isAuthenticated()) << name << ": signed out";
        ASSERT_TRUE(root->session()->professionalSession().has_value()) << name << ": professional session lost";
        ASSERT_EQ(root->loginView(), nullptr) << name << ": back at the login";
        FirmShellView *shell = root->shellView();
        ASSERT_TRUE(shell && shell->content());
        grabPanels(shell->content(), shot);
        // A text cut on screen keeps its whole text a hover away and in what assistive technology reads.
        const QStringList outOfReach = cutTextsOutOfReach(root.get());
        EXPECT_TRUE(outOfReach.isEmpty()) << name << ":\n" << outOfReach.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(root->workspace()->selectedSection(), section);
        EXPECT_EQ(shell->content()->metaObject()->className(), "varnel::" + expectedPage(section)) << name;
        if (auto *records = qobject_cast<OperationsView *>(shell->content())) {
            EXPECT_EQ(records->section(), section);
        }
        EXPECT_EQ(shell->content()->findChild<QWidget *>(QStringLiteral("signInAgainPlaceholder")), nullptr) << name;
        // The entity workbench's two panes need more than the narrowest window beside the sidebar: that page
        // scrolls sideways on purpose, so its content stays reachable there rather than inside the window.
        auto *sideways = shell->content()->findChild<QScrollArea *>(QStringLiteral("workbenchFrame"));
        if (sideways && sideways->horizontalScrollBar()->isVisible())
            continue;
        expectInsideTheWindow(root.get(), name.c_str());
    }
}

// The hostile firm's F14 review, whose 100 cells carry its texts, is among the assignments the task box reads, and
// its row opens the review with every cell.
TEST_F(HostileWindow, TheTaskBoxReachesTheReviewWithAHundredCells)
{
    signIn();
    root->resize(980, 680);
    QWidget *page = show(FirmSection::globalLegal);
    auto *taskBox = page ? page->findChild<ProfessionalAssignmentsView *>() : nullptr;
    ASSERT_TRUE(taskBox);
    ASSERT_TRUE(waitUntil([&] { return !taskBox->isLoading() && !taskBox->assignments().empty(); }));
    const std::string review = "a1000000-0000-4000-8000-000000000007";
    const auto &read = taskBox->assignments();
    ASSERT_TRUE(std::ranges::any_of(read, [&](const auto &a) { return a.id == review; }))
        << "not among the " << read.size() << " assignments the task box read";

    // Its rows are built as they come into view: the page scrolls down to it.
    QScrollArea *scroll = nullptr;
    for (QWidget *ancestor = taskBox->parentWidget(); ancestor && !scroll; ancestor = ancestor->parentWidget())
        scroll = qobject_cast<QScrollArea *>(ancestor);
    ASSERT_TRUE(scroll);
    ProfessionalAssignmentRow *row = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (ProfessionalAssignmentRow *built : taskBox->rows())
            if (built->assignment().id == review)
                row = built;
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->value() + 60);
        return row != nullptr;
    }));
    scroll->ensureWidgetVisible(row);
    row->actionButton()->click();
    auto *sheet = qobject_cast<BaseF14DueDiligenceView *>(taskBox->sheet());
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(waitUntil([&] { return !sheet->isLoading() && !sheet->cells().empty(); }));
    EXPECT_EQ(sheet->cells().size(), 100u);
    EXPECT_FALSE(sheet->rows().empty());
    EXPECT_FALSE(sheet->message().has_value()) << sheet->message().value_or(QString()).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Sizes, HostileWalk, ::testing::Values(QSize(980, 680), QSize(1440, 900)),
                         [](const auto &test) { return std::to_string(test.param.width()); });

} // namespace
