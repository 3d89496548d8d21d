#include "App/FirmShellView.h"
#include "App/FirmSidebarView.h"
#include "Dossier/DossierWorkbenchView.h"
#include "PrivilegeCustody/PrivilegeCustodyProfessionalView.h"
#include "Professional/ProfessionalAssignmentsView.h"
#include "GlobalLegal/GlobalLegalReadinessView.h"
#include "Theme/UnavailablePlaceholder.h"

#include "VarnelClient/App/AppTestSupport.h"

#include <QPushButton>

using namespace varnel;
using namespace varnel::test;

namespace {

class GlobalLegalShell : public SignedInWindow
{
protected:
    FirmShellView *shell() const { return root->shellView(); }

    void choose(FirmSection section)
    {
        shell()->findChild<FirmSidebarView *>()->button(section)->click();
        QCoreApplication::processEvents();
    }
};

TEST_F(GlobalLegalShell, RoutesToThePageWhichSendsNothingAndNavigatesAway)
{
    signIn();
    root->resize(980, 680);
    // The hosted task box, Legal IDE strip and privilege-custody card read their own data; the page itself sends
    // nothing.
    const auto pageRequests = [&] {
        std::size_t count = 0;
        for (const RecordedRequest &request : service.requests())
            count += request.path.rfind("/company/global-legal/professional/", 0) == 0
                    || request.path.rfind("/company/global-legal/privilege-custody/", 0) == 0
                    || request.path.rfind("/qa/ide/", 0) == 0
                ? 0
                : 1;
        return count;
    };
    const std::size_t before = pageRequests();
    choose(FirmSection::globalLegal);
    auto *page = qobject_cast<GlobalLegalReadinessView *>(shell()->content());
    ASSERT_TRUE(page);
    grabScreen(root.get(), QStringLiteral("global-legal-shell-minimum"));
    root->resize(1600, 1000);
    grabScreen(root.get(), QStringLiteral("global-legal-shell-large"));
    EXPECT_TRUE(waitUntil([&] {
        return page->findChild<ProfessionalAssignmentsView *>(QStringLiteral("globalLegalSeat.taskBox"))
            && page->findChild<PrivilegeCustodyProfessionalView *>(QStringLiteral("globalLegalSeat.privilegeCustody"));
    }));
    EXPECT_EQ(pageRequests(), before) << "the page and its placeholders send no request";

    QPushButton *analysis = page->findChild<QPushButton *>(QStringLiteral("navigation.analysis"));
    ASSERT_TRUE(analysis);
    EXPECT_EQ(analysis->text(), "证据链分析");
    analysis->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(root->workspace()->selectedSection(), FirmSection::analysis);
    EXPECT_FALSE(qobject_cast<GlobalLegalReadinessView *>(shell()->content()));
    EXPECT_TRUE(qobject_cast<DossierWorkbenchView *>(shell()->content()));
    EXPECT_TRUE(shell()->findChild<FirmSidebarView *>()->button(FirmSection::analysis)->isSelected());
}

TEST_F(GlobalLegalShell, WithoutTokenOrAccountTheSignInPlaceholderStays)
{
    signIn();
    FirmShellView orphan(root->session(), root->workspace(), root->legalIDE(), root->currentAPIClient());
    root->session()->signOut();
    root->workspace()->setSelectedSection(FirmSection::globalLegal);
    QCoreApplication::processEvents();
    auto *placeholder = qobject_cast<UnavailablePlaceholder *>(orphan.content());
    ASSERT_TRUE(placeholder);
    EXPECT_EQ(placeholder->title(), "请重新登录");
    EXPECT_EQ(placeholder->symbol(), "person.crop.circle.badge.exclamationmark");
    EXPECT_FALSE(orphan.findChild<GlobalLegalReadinessView *>());
}

} // namespace
