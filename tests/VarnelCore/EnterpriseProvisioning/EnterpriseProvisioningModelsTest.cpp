/*
 * Pins how provisioning JSON is decoded, how record statuses map to text and permitted actions,
 * and how a draft becomes a create request. The decoding tests start from a valid fixture, change
 * one thing and record whether decoding throws, then check the decoded values separately. The
 * draft tests follow user input from prefill through validation to the trimmed and case-folded
 * request. Price and date formatting are checked at the end, with values chosen at the edges of
 * number range and character counting.
 */
#include "EnterpriseProvisioning/EnterpriseProvisioningDraft.h"
#include "EnterpriseProvisioning/EnterpriseProvisioningModels.h"

#include "EnterpriseProvisioningFixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using namespace varnel;
using namespace varnel::test;
using json = nlohmann::json;

TEST(EnterpriseProvisioningModels, OptionsDecodeByDeclaredKeysWithoutCoercion)
{
    struct Row
    {
        const char *label;
        // Edits the valid document in place, so a row differs from the fixture by just the change
        // its label names.
        std::function<void(json &)> change;
        bool decodes;
    };
    // Types are matched strictly: 1 is no boolean and "10" is no number. Whole numbers may still
    // arrive as floating point, so max_users takes 3.0 but refuses 2.5 and 1e300. The large quota
    // is 2^64 - 1, above the signed 64-bit maximum of 2^63 - 1. A negative remaining quota is
    // accepted, since sign is not checked there.
    const Row rows[] = {
        { "as sent", [](json &) {}, true },
        { "extra key ignored", [](json &o) { o["unexpected"] = { 1, 2 }; }, true },
        { "no quota_used", [](json &o) { o.erase("quota_used"); }, false },
        { "can_manage null", [](json &o) { o["can_manage"] = nullptr; }, false },
        { "can_manage as 1", [](json &o) { o["can_manage"] = 1; }, false },
        { "quota as text", [](json &o) { o["quota"] = "10"; }, false },
        { "quota beyond int64", [](json &o) { o["quota"] = 18446744073709551615ull; }, false },
        { "monthly_price as text", [](json &o) { o["plans"][0]["monthly_price"] = "10"; }, false },
        { "monthly_price whole", [](json &o) { o["plans"][0]["monthly_price"] = 10; }, true },
        { "max_users fractional", [](json &o) { o["plans"][0]["max_users"] = 2.5; }, false },
        { "max_users 3.0", [](json &o) { o["plans"][0]["max_users"] = 3.0; }, true },
        { "max_users 1e300", [](json &o) { o["plans"][0]["max_users"] = 1e300; }, false },
        { "client contact_name null", [](json &o) { o["clients"][0]["contact_name"] = nullptr; }, true },
        { "client phone a number", [](json &o) { o["clients"][0]["phone"] = 138; }, false },
        { "lawyer without is_owner", [](json &o) { o["service_lawyers"][0].erase("is_owner"); }, false },
        { "one bad plan fails all", [](json &o) { o["plans"].push_back(json { { "id", "x" } }); }, false },
        { "plans null", [](json &o) { o["plans"] = nullptr; }, false },
        { "empty lists", [](json &o) { o["plans"] = o["clients"] = o["service_lawyers"] = json::array(); }, true },
        { "negative quota kept", [](json &o) { o["quota_remaining"] = -4; }, true },
    };
    for (const Row &row : rows) {
        // Rebuilt for each row, because the change would otherwise carry over into the rows after
        // it.
        json document = enterpriseOptionsJSON();
        row.change(document);
        bool decoded = true;
        // Any std::exception counts as a refusal, so the table does not pin which error type the
        // decoder throws.
        try {
            EnterpriseProvisioningOptions::fromJSON(document);
        } catch (const std::exception &) {
            decoded = false;
        }
        EXPECT_EQ(decoded, row.decodes) << row.label;
    }

    json document = enterpriseOptionsJSON();
    document["plans"][0]["max_users"] = 3.0;
    document["clients"][0]["contact_name"] = nullptr;
    const auto options = EnterpriseProvisioningOptions::fromJSON(document);
    EXPECT_EQ(options.plans[0].maxUsers, 3);
    EXPECT_DOUBLE_EQ(options.plans[0].yearlyPrice, 999.9);
    // A null contact_name and, on the next line, a missing phone both decode to an empty optional.
    EXPECT_FALSE(options.clients[0].contactName);
    EXPECT_FALSE(options.clients[1].phone);
    EXPECT_EQ(options.serviceLawyers[0].id(), "u1");
}

TEST(EnterpriseProvisioningModels, ListDecodesWholeOrNotAtAll)
{
    struct Row
    {
        const char *label;
        std::function<void(json &)> change;
        bool decodes;
    };
    // The total must be present but is not compared with the items: 99 passes for two records. A
    // plan needs its name yet may lack its id, and contact_phone is optional while contact_email
    // is required. Timestamps are not parsed here, so an empty sponsor_end_at still decodes.
    const Row rows[] = {
        { "as sent", [](json &) {}, true },
        { "no total", [](json &l) { l.erase("total"); }, false },
        { "total disagrees", [](json &l) { l["total"] = 99; }, true },
        { "items empty", [](json &l) { l["items"] = json::array(); }, true },
        { "plan null", [](json &l) { l["items"][1]["plan"] = nullptr; }, false },
        { "plan without name", [](json &l) { l["items"][0]["plan"].erase("name"); }, false },
        { "plan with only name", [](json &l) { l["items"][0]["plan"] = json { { "name", "基础版" } }; }, true },
        { "no contact_phone", [](json &l) { l["items"][0].erase("contact_phone"); }, true },
        { "no contact_email", [](json &l) { l["items"][0].erase("contact_email"); }, false },
        { "status a number", [](json &l) { l["items"][0]["status"] = 1; }, false },
        { "sponsor_end_at not a timestamp", [](json &l) { l["items"][0]["sponsor_end_at"] = ""; }, true },
        { "items an object", [](json &l) { l["items"] = json::object(); }, false },
    };
    for (const Row &row : rows) {
        // Two records let a row damage the second one and show that a single bad item fails the
        // whole list.
        json document = enterpriseListJSON(json::array({ enterpriseRecordJSON("p1"), enterpriseRecordJSON("p2", "active") }));
        row.change(document);
        bool decoded = true;
        try {
            EnterpriseProvisioningListResponse::fromJSON(document);
        } catch (const std::exception &) {
            decoded = false;
        }
        EXPECT_EQ(decoded, row.decodes) << row.label;
    }

    json document = enterpriseListJSON(json::array({ enterpriseRecordJSON("p1") }));
    document["items"][0]["plan"] = json { { "name", "基础版" } };
    document["items"][0]["sponsor_start_at"] = "不是时间";
    // Declared as a value, so the record is copied out and outlives the temporary response it came
    // from.
    const auto record = EnterpriseProvisioningListResponse::fromJSON(document).items.at(0);
    // With just a name sent, both identifiers stay empty; the lawyer below is identified by
    // user_id instead of id.
    EXPECT_FALSE(record.plan.id);
    EXPECT_FALSE(record.plan.userID);
    EXPECT_EQ(record.plan.name, "基础版");
    EXPECT_EQ(record.serviceLawyer.userID, "u1");
    EXPECT_EQ(record.sponsorStartAt, "不是时间");
}

TEST(EnterpriseProvisioningModels, StatusTable)
{
    struct Row
    {
        const char *status;
        const char *text;
        bool resend;
        bool schedule;
    };
    // Matching is exact, with no trimming or case folding. An unrecognised status such as "ACTIVE"
    // is shown as its own text and permits neither action. An active record can still be scheduled
    // for suspension, but its invite cannot be resent.
    const Row rows[] = {
        { "pending_activation", "待新企业激活", true, true },
        { "pending_enterprise_consent", "待企业确认", true, true },
        { "active", "服务中", false, true },
        { "suspension_scheduled", "到期停止赞助", false, false },
        { "expired", "已到期", false, false },
        { "ACTIVE", "ACTIVE", false, false },
        { " active", " active", false, false },
        { "", "", false, false },
    };
    for (const Row &row : rows) {
        const auto record = EnterpriseProvisioningRecord::fromJSON(enterpriseRecordJSON("p1", row.status));
        EXPECT_EQ(record.statusText(), row.text) << row.status;
        EXPECT_EQ(record.canResendInvite(), row.resend) << row.status;
        EXPECT_EQ(record.canScheduleSuspension(), row.schedule) << row.status;
    }
}

TEST(EnterpriseProvisioningModels, CreateRequestWritesItsKeysInOrder)
{
    const EnterpriseProvisioningCreateRequest withPhone("c1", "plan", "u1", "CODE", "王敏", " 138 ", "a@x.cn",
                                                        "2027-01-01T00:00:00Z");
    // The adjacent literals join into one string and are compared as text, so key order and the
    // lack of whitespace matter. The phone keeps its outer spaces because the request writes what
    // it was given.
    EXPECT_EQ(withPhone.toJSON(),
              R"({"firm_client_id":"c1","plan_id":"plan","service_lawyer_user_id":"u1",)"
              R"("unified_social_credit_code":"CODE","contact_name":"王敏","contact_phone":" 138 ",)"
              R"("contact_email":"a@x.cn","sponsor_end_at":"2027-01-01T00:00:00Z"})");
    const EnterpriseProvisioningCreateRequest withoutPhone("c1", "plan", "u1", "CODE", "王敏", std::nullopt, "a@x.cn",
                                                           "2027-01-01T00:00:00Z");
    const json written = json::parse(withoutPhone.toJSON());
    // Eight keys less the phone leaves 7: an absent phone drops its key and is not written as
    // null.
    EXPECT_EQ(written.size(), 7u);
    EXPECT_FALSE(written.contains("contact_phone"));
}

TEST(EnterpriseProvisioningDraft, ValidityAndNormalisation)
{
    // The trimmed code has 8 characters, while the 7-character row further down is refused.
    // Leading and trailing tabs and line breaks are stripped along with spaces.
    EnterpriseProvisioningDraft draft { "c1", "plan", "u1", " \n\t91abcdef\r\n ", "  王敏\t", "", " A@X.CN ",
                                        "2027-01-01T00:00:00Z" };
    // ASSERT rather than EXPECT ends the test here if the draft is invalid, before a request is
    // built from it.
    ASSERT_TRUE(draft.isValid());
    auto request = draft.request();
    EXPECT_EQ(request.unifiedSocialCreditCode(), "91ABCDEF");
    EXPECT_EQ(request.contactName(), "王敏");
    EXPECT_EQ(request.contactEmail(), "a@x.cn");
    EXPECT_FALSE(request.contactPhone());

    // A phone made of whitespace counts as none, but one with content is passed on untrimmed,
    // unlike the name and email.
    draft.contactPhone = " \t ";
    EXPECT_FALSE(draft.request().contactPhone());
    draft.contactPhone = " 138 ";
    EXPECT_EQ(draft.request().contactPhone(), " 138 ");

    struct Row
    {
        const char *label;
        std::function<void(EnterpriseProvisioningDraft &)> change;
    };
    const Row invalid[] = {
        { "no client", [](auto &d) { d.clientID.clear(); } },
        { "no plan", [](auto &d) { d.planID.clear(); } },
        { "no lawyer", [](auto &d) { d.lawyerID.clear(); } },
        { "seven characters in spaces", [](auto &d) { d.creditCode = "  1234567  "; } },
        { "blank name", [](auto &d) { d.contactName = " \t\n"; } },
        { "no @", [](auto &d) { d.contactEmail = "a.x.cn"; } },
    };
    for (const Row &row : invalid) {
        // The draft is still valid at this point, so the one change made to the copy is what must
        // cause the refusal.
        EnterpriseProvisioningDraft copy = draft;
        row.change(copy);
        EXPECT_FALSE(copy.isValid()) << row.label;
    }
    EnterpriseProvisioningDraft chinese = draft;
    chinese.creditCode = "统一社会信用代码号";
    EXPECT_TRUE(chinese.isValid()) << "characters, not bytes";
}

TEST(EnterpriseProvisioningDraft, PrefillOverwritesFourFields)
{
    EnterpriseProvisioningDraft draft;
    draft.contactPhone = "typed";
    const auto options = EnterpriseProvisioningOptions::fromJSON(enterpriseOptionsJSON());
    draft.prefill(options.clients[0]);
    EXPECT_EQ(draft.creditCode, "91310000MA1K00001X");
    EXPECT_EQ(draft.contactName, "王敏");
    EXPECT_EQ(draft.contactPhone, "13800000000");
    EXPECT_EQ(draft.contactEmail, "wang@xinghe.cn");
    // This client has no contact details, so prefill clears the values left by the first client
    // instead of keeping them.
    draft.prefill(options.clients[1]);
    EXPECT_EQ(draft.creditCode, "");
    EXPECT_EQ(draft.contactPhone, "");
}

TEST(EnterpriseProvisioningDraft, YearlyPriceAndDatePart)
{
    // The fraction is cut toward zero, not rounded down: -12.9 gives -12, where a floor would give
    // -13.
    EXPECT_EQ(yearlyPriceSuffix(12.9), " · ¥12/年");
    EXPECT_EQ(yearlyPriceSuffix(-12.9), " · ¥-12/年");
    EXPECT_EQ(yearlyPriceSuffix(999), " · ¥999/年");
    EXPECT_EQ(yearlyPriceSuffix(1e300), std::nullopt);
    EXPECT_EQ(yearlyPriceSuffix(std::numeric_limits<double>::quiet_NaN()), std::nullopt);
    EXPECT_EQ(yearlyPriceSuffix(-std::numeric_limits<double>::infinity()), std::nullopt);
    // This is 2^63, one above the largest signed 64-bit integer and exactly representable as a
    // double. Converting that maximum to double rounds it up to the same value, so a range check
    // using "greater than" would let it through.
    EXPECT_EQ(yearlyPriceSuffix(9223372036854775808.0), std::nullopt);

    EXPECT_EQ(sponsorEndDatePart("2027-01-01T00:00:00Z"), "2027-01-01");
    // Input shorter than ten characters comes back whole.
    EXPECT_EQ(sponsorEndDatePart("2027-01"), "2027-01");
    EXPECT_EQ(sponsorEndDatePart("二〇二七年一月一日零时整"), "二〇二七年一月一日零");
    // The cut counts characters as a reader sees them. Each e with its combining accent is two
    // code points but one character, so ten pairs are kept and the "!" in eleventh place is
    // dropped. Cutting at ten code points would leave five pairs.
    EXPECT_EQ(sponsorEndDatePart("e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301!"),
              "e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301");
}
