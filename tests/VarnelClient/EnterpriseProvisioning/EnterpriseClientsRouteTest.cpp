#include "EnterpriseProvisioning/EnterpriseClientsView.h"

#include "../App/AppTestSupport.h"
#include "App/FirmShellView.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

using namespace varnel;
using namespace varnel::test;

namespace {

class EnterpriseClientsRouteTest : public SignedInWindow
{
};

} // namespace

TEST_F(EnterpriseClientsRouteTest, TheSectionShowsTheSandboxFirmAndKeepsTheSheetAcrossASync)
{
    signIn();
    root->workspace()->setSelectedSection(FirmSection::enterpriseClients);
    QCoreApplication::processEvents();
    auto *view = qobject_cast<EnterpriseClientsView *>(root->shellView()->content());
    ASSERT_TRUE(view);
    ASSERT_TRUE(waitUntil([&] { return !view->isLoading() && !view->records().empty(); }));
    EXPECT_EQ(view->records().size(), 6u);
    EXPECT_TRUE(view->canCreate());
    grabScreen(root.get(), QStringLiteral("enterprise-in-shell"));

    // What the user typed into the sheet survives "同步": the page is updated in place, not rebuilt.
    view->presentCreate();
    auto *sheet = view->createView();
    ASSERT_TRUE(sheet);
    sheet->findChild<QComboBox *>(QStringLiteral("clientPicker"))->setCurrentIndex(1);
    sheet->findChild<QLineEdit *>(QStringLiteral("contactNameField"))->setText(QStringLiteral("陈静主任"));
    root->shellView()->refresh();
    ASSERT_TRUE(waitUntil([&] { return !root->workspace()->isRefreshing(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(root->shellView()->content(), view);
    ASSERT_TRUE(view->isPresentingCreate());
    EXPECT_EQ(sheet->findChild<QLineEdit *>(QStringLiteral("contactNameField"))->text(), QStringLiteral("陈静主任"));

    // The sandbox takes the provisioning: a new record pending activation, one place fewer.
    sheet->findChild<QComboBox *>(QStringLiteral("planPicker"))->setCurrentIndex(1);
    sheet->findChild<QComboBox *>(QStringLiteral("lawyerPicker"))->setCurrentIndex(1);
    grabScreen(sheet, QStringLiteral("enterprise-form-filled"));
    sheet->findChild<QPushButton *>(QStringLiteral("submitButton"))->click();
    ASSERT_TRUE(waitUntil([&] { return !view->isPresentingCreate(); }));
    EXPECT_EQ(view->records().size(), 7u);
    EXPECT_EQ(view->records().back().status, "pending_activation");
    EXPECT_EQ(view->options()->quotaRemaining, 6);
    grabScreen(root.get(), QStringLiteral("enterprise-in-shell-created"));
}
