/*
 * Answers the enterprise-provisioning routes of the fake firm service from an in-memory book of
 * options and provisionings. Installing it seeds the book, adds the hostile rows when hostile
 * texts are given, and then registers four handlers that share the book. Each handler checks the
 * sign-in first and holds the book's mutex while it reads or changes the data. A create looks up
 * its client, plan and lawyer in the options, appends a record and moves the quota, while the
 * per-record actions edit a record in place, so a later list shows both kinds of change.
 */
#include "SandboxEnterpriseProvisioning.h"

#include "Transport/ValueForms.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace varnel::sandbox {

namespace {

using json = nlohmann::json;
using test::RecordedRequest;
using test::ScriptedAnswer;

struct Book
{
    // One lock covers both members because a create checks the options, appends a provisioning and
    // updates the quota as a single step.
    std::mutex mutex;
    json options;
    std::vector<json> provisionings;
};

// Refusals share this body shape, an object with a single "detail" text, whatever their status.
ScriptedAnswer detail(int status, const std::string &text)
{
    return ScriptedAnswer::json(status, json { { "detail", text } }.dump());
}

// The credit code is built from the last three characters of the id: ent-001 gives
// 91110105MA0001XY. An id shorter than three characters makes substr throw. Any plan name other
// than 企业标准版 gets the id plan-pro, so a new plan needs its own case here.
json provisioning(const std::string &id, const std::string &company, const std::string &status,
                  const std::string &plan, const std::string &endAt)
{
    return { { "id", id },
             { "company_name", company },
             { "unified_social_credit_code", "91110105MA0" + id.substr(id.size() - 3) + "XY" },
             { "contact_name", "刘洋" },
             { "contact_phone", "13900001234" },
             { "contact_email", "liuyang@" + id + ".example" },
             { "status", status },
             { "plan", { { "id", plan == "企业标准版" ? "plan-standard" : "plan-pro" }, { "name", plan } } },
             { "service_lawyer", { { "user_id", "lawyer-zhang" }, { "name", "张律师" } } },
             { "sponsor_start_at", "2026-01-01T00:00:00Z" },
             { "sponsor_end_at", endAt },
             { "invite_expires_at", "2026-12-20T00:00:00Z" } };
}

void seed(Book &book)
{
    book.options = json::parse(R"({
        "can_manage": true, "verified": true, "feature_enabled": true,
        "quota": 10, "quota_used": 3, "quota_remaining": 7,
        "plans": [
            {"id": "plan-standard", "name": "企业标准版", "monthly_price": 299, "yearly_price": 2999.0, "max_users": 20},
            {"id": "plan-pro", "name": "企业专业版", "monthly_price": 699.5, "yearly_price": 6999.9, "max_users": 80}
        ],
        "clients": [
            {"id": "client-huayuan", "name": "华远科技有限公司", "contact_name": "陈静", "phone": "13800001111",
             "email": "chenjing@huayuan.example", "unified_social_credit_code": "91110108MA01HUAY8K"},
            {"id": "client-xinghe", "name": "星河贸易集团"}
        ],
        "service_lawyers": [
            {"user_id": "lawyer-zhang", "name": "张律师", "is_owner": true},
            {"user_id": "lawyer-wang", "name": "王律师", "is_owner": false}
        ]
    })");
    // The order matters to the index used below and to seedHostile, which puts its rows in front
    // of these.
    book.provisionings = {
        provisioning("ent-001", "华远科技有限公司", "pending_activation", "企业标准版", "2027-06-30T16:00:00Z"),
        provisioning("ent-002", "星河贸易集团", "pending_enterprise_consent", "企业专业版", "2027-03-31T16:00:00Z"),
        provisioning("ent-003", "北辰智能制造股份有限公司", "active", "企业专业版", "2027-12-31T16:00:00Z"),
        provisioning("ent-004", "东方物流有限公司", "suspension_scheduled", "企业标准版", "2027-01-31T16:00:00Z"),
        provisioning("ent-005", "远山文化传媒", "expired", "企业标准版", "2026-10-31T16:00:00Z"),
        provisioning("ent-006", "青禾生物科技", "under_review", "企业标准版", "2027-09-30T16:00:00Z"),
    };
    // Index 4 is ent-005. Erasing the key, rather than blanking it, gives the list one record
    // without a contact phone, the same shape a create leaves when no phone is sent.
    book.provisionings[4].erase("contact_phone");
}

// Hostile names in the options and 200 more provisionings, first in the list.
void seedHostile(Book &book, const HostileTexts &texts)
{
    // The fixed indexes rely on seed having filled the options first. Only names change and the
    // ids stay, so a create that picks these entries still finds them and copies the hostile names
    // into its record.
    book.options["clients"][0]["name"] = texts.runaway;
    book.options["clients"][1]["name"] = texts.markup + texts.rightToLeft;
    book.options["clients"].push_back({ { "id", "client-hostile" }, { "name", texts.combining + texts.zeroWidth },
                                        { "contact_name", texts.rightToLeft } });
    book.options["plans"][1]["name"] = texts.markup;
    book.options["service_lawyers"][1]["name"] = texts.rightToLeft + "王律师";
    static const char *statuses[] = { "pending_activation", "pending_enterprise_consent", "active",
                                      "suspension_scheduled", "expired", "under_review" };
    // Row 7, for example, becomes ent-h1007 with the status pending_enterprise_consent (7 % 6 =
    // 1), the standard plan's id, and a name starting with "企业 8". Row 0 alone takes the runaway
    // text as its whole company name.
    for (int n = 0; n < texts.rows; ++n) {
        const std::string id = "ent-h" + std::to_string(1000 + n);
        json record = provisioning(id, n == 0 ? texts.runaway : "企业 " + std::to_string(n + 1) + " " + texts.pick(n),
                                   statuses[n % 6], n % 2 ? "企业标准版" : "企业专业版", "2027-06-30T16:00:00Z");
        record["contact_name"] = texts.pick(n + 1);
        // Only the displayed name is replaced; the plan id chosen by provisioning stays valid.
        record["plan"]["name"] = n % 2 ? texts.markup : texts.combining;
        record["service_lawyer"]["name"] = texts.pick(n + 2);
        // Inserting at position n keeps the hostile rows in ascending order and pushes the
        // ordinary seeds behind them.
        book.provisionings.insert(book.provisionings.begin() + n, std::move(record));
    }
}

// The action route also uses the length of this path to cut the record id out of a request, so
// routes and parsing change together.
constexpr std::string_view base = "/firm/enterprise-provisioning";

} // namespace

void installEnterpriseProvisioning(test::FakeFirmService &service,
                                   std::function<bool(const RecordedRequest &)> signedIn,
    const HostileTexts *hostile)
{
    // Each install makes its own book. The handlers capture the shared pointer by value, which
    // keeps the book alive after this function returns. Seeding needs no lock because no handler
    // is registered yet.
    auto book = std::make_shared<Book>();
    seed(*book);
    if (hostile)
        seedHostile(*book, *hostile);

    service.answerWith("GET", std::string(base) + "/options", [book, signedIn](const RecordedRequest &request) {
        if (!signedIn(request))
            return detail(401, "登录已过期");
        std::lock_guard lock(book->mutex);
        return ScriptedAnswer::json(200, book->options.dump());
    });
    service.answerWith("GET", std::string(base), [book, signedIn](const RecordedRequest &request) {
        if (!signedIn(request))
            return detail(401, "登录已过期");
        std::lock_guard lock(book->mutex);
        return ScriptedAnswer::json(
            200, json { { "items", book->provisionings }, { "total", book->provisionings.size() } }.dump());
    });
    service.answerWith("POST", std::string(base), hostileWrite(hostile, HostileWrite::htmlPage, [book, signedIn](const RecordedRequest &request) {
        if (!signedIn(request))
            return detail(401, "登录已过期");
        // The body is parsed before the lock is taken, so malformed JSON is refused without
        // holding up other requests.
        json body;
        try {
            body = json::parse(request.body);
        } catch (const std::exception &) {
            return detail(422, "请求体无效。");
        }
        std::lock_guard lock(book->mutex);
        // All the checks come before the first change, so a refused create leaves the list and the
        // quota as they were. With 7 places left at the start, seven creates succeed and the
        // eighth gets 409.
        if (book->options["quota_remaining"].get<int>() < 1)
            return detail(409, "律所企业版名额已用完。");
        // A default json is null, and it stays null when no option matches. A missing id in the
        // body is compared as an empty text, which matches no seeded option, so it ends in the
        // same 422 as an unknown one.
        json client;
        for (const json &option : book->options["clients"]) {
            if (option["id"] == body.value("firm_client_id", ""))
                client = option;
        }
        json plan;
        for (const json &option : book->options["plans"]) {
            if (option["id"] == body.value("plan_id", ""))
                plan = option;
        }
        json lawyer;
        for (const json &option : book->options["service_lawyers"]) {
            if (option["user_id"] == body.value("service_lawyer_user_id", ""))
                lawyer = option;
        }
        if (client.is_null() || plan.is_null() || lawyer.is_null())
            return detail(422, "企业客户、套餐或服务律师无效。");
        // The records are read through a const reference, where operator[] must not be given an
        // absent key. Every record therefore has to carry the credit code, even an empty one, as
        // the create below does.
        for (const json &existing : book->provisionings) {
            if (existing["unified_social_credit_code"] == body.value("unified_social_credit_code", ""))
                return detail(409, "该统一社会信用代码已开通企业版。");
        }
        // Client, plan and lawyer names are copied from the options, not taken from the body. The
        // invitation expiry stays null until a resend sets it.
        json created = { { "id", "ent-" + makeLowerUUID().substr(0, 8) },
                         { "company_name", client["name"] },
                         { "unified_social_credit_code", body.value("unified_social_credit_code", "") },
                         { "contact_name", body.value("contact_name", "") },
                         { "contact_email", body.value("contact_email", "") },
                         { "status", "pending_activation" },
                         { "plan", { { "id", plan["id"] }, { "name", plan["name"] } } },
                         { "service_lawyer", { { "user_id", lawyer["user_id"] }, { "name", lawyer["name"] } } },
                         { "sponsor_start_at", formatRFC3339(std::chrono::time_point_cast<std::chrono::microseconds>(
                                                   std::chrono::system_clock::now())) },
                         { "sponsor_end_at", body.value("sponsor_end_at", "") },
                         { "invite_expires_at", nullptr } };
        // The key is copied only when it was sent, so an omitted phone stays absent instead of
        // turning into an empty text.
        if (body.contains("contact_phone"))
            created["contact_phone"] = body["contact_phone"];
        book->provisionings.push_back(created);
        // Both counters move together so that used plus remaining still equals the quota: 3 + 7
        // becomes 4 + 6 after the first create.
        book->options["quota_used"] = book->options["quota_used"].get<int>() + 1;
        book->options["quota_remaining"] = book->options["quota_remaining"].get<int>() - 1;
        return ScriptedAnswer::json(201, created.dump());
    }));
    service.answerPrefix("POST", std::string(base) + "/", hostileWrite(hostile, HostileWrite::emptyForbidden, [book, signedIn](const RecordedRequest &request) {
        if (!signedIn(request))
            return detail(401, "登录已过期");
        // Skips the base path and its slash, leaving for example "ent-001/resend-invite", which is
        // split at the first slash into id and action. Anything after a second slash stays in the
        // action and so matches none of them.
        const std::string rest = request.path.substr(base.size() + 1);
        const std::size_t slash = rest.find('/');
        if (slash == std::string::npos)
            return detail(404, "not found");
        const std::string id = rest.substr(0, slash);
        const std::string action = rest.substr(slash + 1);
        std::lock_guard lock(book->mutex);
        // The loop takes a non-const reference, so the edits below change the stored record and
        // not a copy.
        for (json &record : book->provisionings) {
            if (record["id"] != id)
                continue;
            if (action == "resend-invite") {
                record["invite_expires_at"] = "2026-12-31T00:00:00Z";
                return ScriptedAnswer::json(200, record.dump());
            }
            if (action == "schedule-suspension") {
                record["status"] = "suspension_scheduled";
                return ScriptedAnswer::json(200, record.dump());
            }
            // The record exists but the action is unknown. An unknown record gets the other 404
            // below, whatever its action.
            return detail(404, "not found");
        }
        return detail(404, "开通记录不存在。");
    }));
}

} // namespace varnel::sandbox
