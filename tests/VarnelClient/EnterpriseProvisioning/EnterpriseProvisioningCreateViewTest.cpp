/*
 * Drives the sheet that creates an enterprise provisioning through its named child widgets and
 * checks the request it hands over. The fixture passes a send callback that stores the request in
 * `sent` and the completion in `pending`, so a submission stays open until a test calls `pending`,
 * with an exception for a failure or null for a success. It also passes a clock that reads the
 * member `now`, so a test moves the sheet's day by assigning to it. build() has to come first,
 * because the helpers look their widgets up in `sheet`.
 */
#include "EnterpriseProvisioning/EnterpriseProvisioningCreateView.h"

#include "VarnelCore/EnterpriseProvisioning/EnterpriseProvisioningFixtures.h"
#include "support/Screenshot.h"
#include "Transport/FirmAPIError.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace varnel;
using namespace varnel::test;
using json = nlohmann::json;

namespace {

class EnterpriseProvisioningCreateViewTest : public ::testing::Test
{
protected:
    void build(json options = enterpriseOptionsJSON())
    {
        sheet = std::make_unique<EnterpriseProvisioningCreateView>(
            EnterpriseProvisioningOptions::fromJSON(options),
            [this](const EnterpriseProvisioningCreateRequest &request, EnterpriseProvisioningCreateView::Completion done) {
                // Nothing here answers the sheet, so it stays submitting until the test runs the
                // stored completion. A second submission overwrites both values.
                sent = request;
                pending = std::move(done);
            },
            nullptr, [this] { return now; });
        sheet->show();
    }

    template <typename T>
    T *child(const char *name) const
    {
        // findChild matches object name and type together and gives null when nothing fits, so a
        // widget renamed or given another class in the sheet has to change here too.
        return sheet->findChild<T *>(QString::fromLatin1(name));
    }
    void type(const char *field, const QString &text) { child<QLineEdit>(field)->setText(text); }
    // Entry 0 is the 请选择 placeholder, so real choices start at 1.
    void choose(const char *picker, int index) { child<QComboBox>(picker)->setCurrentIndex(index); }
    QPushButton *submit() const { return child<QPushButton>("submitButton"); }
    // Chooses the second client (no contact fields), the plan and the lawyer.
    void chooseAll()
    {
        choose("clientPicker", 2);
        choose("planPicker", 1);
        choose("lawyerPicker", 1);
    }

    // A UTC instant turned into local time, so the local day depends on the machine's zone. At
    // UTC+8 it is 06:35:58 on 13 December; one year later there is again 22:35:58 on 12 December
    // in UTC, which is what the request must carry.
    QDateTime now = QDateTime(QDate(2026, 12, 12), QTime(22, 35, 58), QTimeZone::utc()).toLocalTime();
    std::unique_ptr<EnterpriseProvisioningCreateView> sheet;
    std::optional<EnterpriseProvisioningCreateRequest> sent;
    EnterpriseProvisioningCreateView::Completion pending;
};

} // namespace

TEST_F(EnterpriseProvisioningCreateViewTest, OnlyCompleteInputCanBeSubmittedAndIsSentNormalised)
{
    build();
    chooseAll();
    type("contactNameField", QStringLiteral("  王敏\t\n"));
    type("contactEmailField", QStringLiteral(" A@X.CN "));
    // The length is taken after trimming: the spaces would make this eleven characters, but seven
    // remain and are refused. The next code trims to `91abcdef`, whose eight are enough.
    type("creditCodeField", QStringLiteral("  1234567  "));
    EXPECT_FALSE(submit()->isEnabled()) << "seven characters";
    type("creditCodeField", QStringLiteral(" \r\n\t91abcdef \n "));
    EXPECT_TRUE(submit()->isEnabled());
    type("contactEmailField", QStringLiteral("ax.cn"));
    EXPECT_FALSE(submit()->isEnabled()) << "no @";
    type("contactEmailField", QStringLiteral(" A@X.CN "));
    type("contactPhoneField", QStringLiteral("   "));

    QTest::mouseClick(submit(), Qt::LeftButton);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->firmClientID(), "c2");
    EXPECT_EQ(sent->planID(), "plan-basic");
    EXPECT_EQ(sent->serviceLawyerUserID(), "u1");
    EXPECT_EQ(sent->unifiedSocialCreditCode(), "91ABCDEF");
    EXPECT_EQ(sent->contactName(), "王敏");
    EXPECT_EQ(sent->contactEmail(), "a@x.cn");
    EXPECT_FALSE(sent->contactPhone()) << "a blank phone is left out";
    EXPECT_EQ(sent->sponsorEndAt(), "2027-12-12T22:35:58Z") << "one year ahead, in UTC";
    EXPECT_TRUE(sheet->isSubmitting());
    EXPECT_FALSE(submit()->isEnabled());
    EXPECT_EQ(submit()->text(), QStringLiteral("提交中…"));

    // A failure stays in the sheet, in red, with every field as it was.
    pending(std::make_exception_ptr(FirmAPIError::httpStatus(409, "")));
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_FALSE(sheet->isSubmitting());
    EXPECT_EQ(child<QLabel>("formError")->text(), QStringLiteral(R"(httpStatus(409, ""))"));
    EXPECT_TRUE(child<QLabel>("formError")->isVisible());
    EXPECT_EQ(child<QLineEdit>("contactEmailField")->text(), QStringLiteral(" A@X.CN "));

    type("contactPhoneField", QStringLiteral(" 138 "));
    QTest::mouseClick(submit(), Qt::LeftButton);
    EXPECT_EQ(sent->contactPhone(), " 138 ") << "the phone goes as typed";
    EXPECT_FALSE(child<QLabel>("formError")->isVisible()) << "a new attempt clears the old failure";
    // A null exception pointer is the success answer, and it makes the sheet close itself as
    // accepted.
    pending(nullptr);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(sheet->result(), QDialog::Accepted);
}

TEST_F(EnterpriseProvisioningCreateViewTest, ChoosingAClientPrefillsItsContact)
{
    build();
    // Typed before a client is chosen, to show that the prefill replaces text already in a field.
    type("contactPhoneField", QStringLiteral("typed"));
    choose("clientPicker", 1);
    EXPECT_EQ(child<QLineEdit>("creditCodeField")->text(), QStringLiteral("91310000MA1K00001X"));
    EXPECT_EQ(child<QLineEdit>("contactNameField")->text(), QStringLiteral("王敏"));
    EXPECT_EQ(child<QLineEdit>("contactPhoneField")->text(), QStringLiteral("13800000000"));
    EXPECT_EQ(child<QLineEdit>("contactEmailField")->text(), QStringLiteral("wang@xinghe.cn"));

    type("contactNameField", QStringLiteral("赵"));
    choose("clientPicker", 0);
    EXPECT_EQ(child<QLineEdit>("contactNameField")->text(), QStringLiteral("赵")) << "请选择 keeps the fields";
    choose("planPicker", 1);
    choose("lawyerPicker", 1);
    EXPECT_FALSE(submit()->isEnabled()) << "no client chosen";

    // This client has no contact data, and choosing it empties the four fields. The placeholder
    // above left them alone, so "no client" and "a client without contact" are different cases.
    choose("clientPicker", 2);
    for (const char *field : { "creditCodeField", "contactNameField", "contactPhoneField", "contactEmailField" })
        EXPECT_EQ(child<QLineEdit>(field)->text(), QString()) << field;
}

TEST_F(EnterpriseProvisioningCreateViewTest, PlanChoicesShowTheYearlyPriceCutTowardsZero)
{
    json options = enterpriseOptionsJSON();
    // 12.9 must give 12 and -12.9 must give -12, where rounding down would give -13. 1e300 fits no
    // integer type, so that plan is listed by its name without a price.
    options["plans"] = json::array({ { { "id", "a" }, { "name", "甲" }, { "monthly_price", 1 }, { "yearly_price", 12.9 }, { "max_users", 1 } },
                                     { { "id", "b" }, { "name", "乙" }, { "monthly_price", 1 }, { "yearly_price", -12.9 }, { "max_users", 1 } },
                                     { { "id", "c" }, { "name", "丙" }, { "monthly_price", 1 }, { "yearly_price", 1e300 }, { "max_users", 1 } } });
    build(options);
    auto *plans = child<QComboBox>("planPicker");
    ASSERT_EQ(plans->count(), 4);
    EXPECT_EQ(plans->itemText(0), QStringLiteral("请选择"));
    // U+2068 opens a first-strong isolate and U+2069 closes it. They wrap the plan name alone, so
    // a right-to-left name cannot reorder the price after it.
    const QString lri = QChar(0x2068), pdi = QChar(0x2069);
    EXPECT_EQ(plans->itemText(1), lri + QStringLiteral("甲") + pdi + QStringLiteral(" · ¥12/年"));
    EXPECT_EQ(plans->itemText(2), lri + QStringLiteral("乙") + pdi + QStringLiteral(" · ¥-12/年"));
    EXPECT_EQ(plans->itemText(3), lri + QStringLiteral("丙") + pdi);
    EXPECT_EQ(plans->itemData(3).toString(), QStringLiteral("c"));
}

TEST_F(EnterpriseProvisioningCreateViewTest, TheDateStartsTodayAndKeepsItsTimeOfDay)
{
    build();
    auto *picker = child<QDateEdit>("sponsorEndPicker");
    EXPECT_EQ(picker->minimumDate(), now.date());
    EXPECT_EQ(picker->date(), now.date().addYears(1));
    picker->setDate(now.date().addDays(-3));
    EXPECT_EQ(picker->date(), now.date()) << "no day before today";
    picker->setDate(QDate(2028, 2, 29));
    EXPECT_EQ(sheet->sponsorEndAt().date(), QDate(2028, 2, 29));
    EXPECT_EQ(sheet->sponsorEndAt().time(), now.time());

    // The lower bound follows the clock each time the sheet is shown.
    sheet->hide();
    // The clock moves while the sheet is hidden, so the new lower bound can only come from showing
    // it again. The picked day, 29 February 2028, lies past that bound and stays.
    now = now.addDays(2);
    sheet->show();
    EXPECT_EQ(picker->minimumDate(), now.date());

    chooseAll();
    type("creditCodeField", QStringLiteral("91ABCDEF"));
    type("contactNameField", QStringLiteral("王敏"));
    type("contactEmailField", QStringLiteral("a@x.cn"));
    grabScreen(sheet.get(), QStringLiteral("enterprise-form"));
    QTest::mouseClick(submit(), Qt::LeftButton);
    ASSERT_TRUE(sent);
    // Built from the picked local day and the clock's local time, then converted, so the
    // expectation holds in whichever zone the test runs. Moving `now` by whole days left its time
    // of day unchanged.
    EXPECT_EQ(sent->sponsorEndAt(),
              QDateTime(QDate(2028, 2, 29), now.time()).toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")).toStdString());
}
