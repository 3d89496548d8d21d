/*
 * Fills the fake firm service with awkward data: overlong, tagged, right-to-left and zero-width
 * texts in account, case and record fields. installHostile first installs the whole firm with the
 * shared hostile texts, keeps the sign-in check this returns, and then registers further answers,
 * most of them behind that check. The list builders put their extreme values in the first four
 * rows and milder variety below. The bodies are built once, at installation, so no request changes
 * them.
 */
#include "SandboxData.h"
#include "SandboxFirm.h"

#include "CaseAccess/CaseAccessManagement.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace varnel::sandbox {

namespace {

using json = nlohmann::json;
using test::RecordedRequest;
using test::ScriptedAnswer;

// Counts repeats of the piece, unlike the function of the same name in SandboxHostileTexts.cpp,
// which counts code points; the unnamed namespaces keep the two apart.
std::string repeated(const std::string &piece, int times)
{
    std::string out;
    for (int n = 0; n < times; ++n)
        out += piece;
    return out;
}

json hostileAccount(const Credentials &credentials, const HostileTexts &texts)
{
    // The mail address has a local part of 5,400 characters, an 18-character piece 300 times. The
    // phone number and member role follow the right-to-left text, whose override is left open, so
    // they are displayed under it.
    return { { "id", "acct-demo-0001" },
             { "username", credentials.username },
             { "email", repeated("very.long.mailbox.", 300) + "@beichen.example" },
             { "phone", texts.rightToLeft + "+86 138 0000 0000" },
             { "role", "lawyer" },
             { "account_type", texts.markup },
             { "law_firm_id", "8f1c2b8e-3d4a-4c5b-9e7f-0a1b2c3d4e5f" },
             { "member_id", "member-0001" },
             { "member_role", texts.rightToLeft + "partner" },
             { "firm_name", "北辰<b>律师</b>事务所" + texts.rightToLeft },
             { "firm_short_name", texts.runaway },
             { "license_number", "11101200910000000" },
             { "verified", false },
             { "can_manage_enterprise_clients", true } };
}

json hostilePrincipals(const HostileTexts &texts)
{
    const auto member = [](const char *id, const char *record, const std::string &name, const std::string &department) {
        return CaseAccessPrincipal { id, CaseAccessPrincipalKind::lawFirmMember, record, name, department, true };
    };
    // The first name ends in a right-to-left override, so text that a view sets after it on the
    // same line is affected too.
    const CaseAccessPrincipalList list { { member("acct-member-0002", "member-0002", "王助理\u202E", "诉讼部"),
                                           member("acct-member-0003", "member-0003", texts.runaway, "公司与并购部"),
                                           member("acct-member-0004", "member-0004", texts.markup, texts.rightToLeft),
                                           member("acct-member-0005", "member-0005", "赵财务", texts.combining) } };
    // Going through text yields a nlohmann value for `guarded` whatever type toJSON returns, and
    // the field names follow toJSON instead of being spelled out here.
    return json::parse(list.toJSON().dump());
}

} // namespace

json hostileCases(const HostileTexts &texts)
{
    static const char *statuses[] = { "active", "draft", "completed" };
    json list = json::array();
    for (int n = 0; n < texts.rows; ++n) {
        // Row 0 has the fixed id case-2024-001 because installHostile answers that case's access
        // principals; with 200 rows the others run from case-h-1 to case-h-199. Odd rows belong to
        // another user, even ones to the id in hostileAccount.
        json item = { { "id", n == 0 ? std::string("case-2024-001") : "case-h-" + std::to_string(n) },
                      { "user_id", n % 2 ? "acct-other" : "acct-demo-0001" },
                      { "version", 3 },
                      { "name", "案件 " + std::to_string(n + 1) + " 星河贸易合同纠纷 " + texts.pick(n) },
                      { "case_type", "民事诉讼" },
                      { "client_role", "原告" },
                      { "status", statuses[n % 3] },
                      { "owner", "张律师" },
                      { "court", "北京市朝阳区人民法院" },
                      { "next_action", "提交补充证据目录" },
                      { "updated_at", "2026-12-10T09:30:00Z" },
                      { "summary", "货款逾期支付，主张本金及违约金。" },
                      { "risk_level", "高" },
                      { "progress", 0.5 } };
        // Rows 0 to 3 overwrite chosen fields after the common ones are set, so each row still has
        // the full set of keys. The progress of row 0 lies just below 1 but rounds to 100 percent.
        if (n == 0) {
            item["name"] = texts.runaway;
            item["summary"] = texts.runaway;
            item["next_action"] = "第一行\n第二行\n第三行\n第四行";
            item["progress"] = 0.99999999999;
            item["court"] = texts.runaway;
        } else if (n == 1) {
            item["name"] = texts.markup;
            item["case_type"] = texts.markup;
        } else if (n == 2) {
            item["case_type"] = texts.rightToLeft + "دعوى";
            item["client_role"] = "被告";
            // Thirteen characters 600 times make 7,800, with no space to break at.
            item["next_action"] = repeated("准备答辩意见并核对证据目录", 600);
        } else if (n == 3) {
            item["name"] = texts.zeroWidth;
            item["owner"] = texts.combining;
        }
        list.push_back(std::move(item));
    }
    return list;
}

json hostileRecords(const std::string &prefix, const HostileTexts &texts)
{
    static const char *statuses[] = { "In progress", "online", "Signed", "v2 草稿", "待复核", "完成" };
    json list = json::array();
    for (int n = 0; n < texts.rows; ++n) {
        // The prefix goes into the id, so ids differ between lists: client-1, contact-1. The date
        // gets a single last digit, n % 10, which keeps the day between 10 and 19. Every third row
        // has an amount, 12800.5 on row 0 and 51202 on row 3; the others have null.
        json item = { { "id", prefix + "-" + std::to_string(n + 1) },
                      { "title", prefix + " 记录 " + std::to_string(n + 1) + " " + texts.pick(n) },
                      { "subtitle", n % 2 ? "华远科技与星河贸易买卖合同纠纷" : "" },
                      { "status", statuses[n % 6] },
                      { "category", prefix },
                      { "owner", n % 2 ? "张律师" : "王助理" },
                      { "date", "2026-12-1" + std::to_string(n % 10) },
                      { "amount", n % 3 == 0 ? json(12800.5 * (n + 1)) : json(nullptr) },
                      { "description", "第一行说明\n第二行说明\n第三行说明" } };
        if (n == 0) {
            item["title"] = texts.runaway;
            item["description"] = texts.runaway;
            // 1,200 characters in a field that holds a short label on the other rows.
            item["status"] = repeated("待复核", 400);
            item["owner"] = texts.runaway;
        } else if (n == 1) {
            item["title"] = texts.markup;
            item["subtitle"] = texts.markup;
            item["category"] = texts.markup;
        } else if (n == 2) {
            item["title"] = texts.rightToLeft + " 付款审批";
            item["owner"] = texts.rightToLeft;
            item["category"] = texts.rightToLeft + "类别";
        } else if (n == 3) {
            item["title"] = texts.zeroWidth;
            item["subtitle"] = texts.combining;
        }
        list.push_back(std::move(item));
    }
    return list;
}

void installHostile(test::FakeFirmService &service, const Credentials &credentials)
{
    // The texts live in a function-local static, so the pointer handed to installFirm stays valid
    // for handlers that keep it.
    const HostileTexts &texts = hostileTexts();
    // A wrong password meets an HTML gateway page; the user name "huge.error" an 875 KB one.
    const SignInCheck signedIn = installFirm(
        service, credentials,
        [password = credentials.password](const RecordedRequest &request) {
            // Tested before the password, so this user name gets the large page whatever password
            // comes with it.
            if (request.body.find("username=huge.error") != std::string::npos)
                return std::optional(htmlError(502, 875 * 1024));
            // The body is searched as raw text, so the password has to be one that form encoding
            // leaves unchanged.
            if (request.body.find("password=" + password) == std::string::npos)
                return std::optional(htmlError(502, 200));
            return std::optional<ScriptedAnswer>();
        },
        &texts);
    // Puts a fixed body behind the firm's sign-in check, so these reads answer 401 once the
    // session is gone. The handler holds its own copies of check and body, as it outlives this
    // function.
    const auto guarded = [signedIn](json body) {
        return [signedIn, body = std::move(body)](const RecordedRequest &request) {
            return signedIn(request) ? ScriptedAnswer::json(200, body.dump())
                                     : ScriptedAnswer::json(401, R"({"detail":"登录已过期"})");
        };
    };

    service.answerWith("GET", "/auth/firm/me", guarded(hostileAccount(credentials, texts)));
    // 2147483647 is the largest signed 32-bit integer: a client that adds to it in an int
    // overflows.
    service.answerWith("GET", "/dashboard/stats",
                       guarded(json { { "open_cases", 2147483647 }, { "pending_tasks", 200 }, { "evidence_items", 200 },
                                      { "generated_documents", 200 } }));
    // "/cases" and "/evidences" come with the firm: the dossier reads the same cases and shares the evidence path.
    for (const auto &[path, prefix] : std::vector<std::pair<std::string, std::string>> {
             { "/firm/clients", "client" }, { "/firm/contacts", "contact" }, { "/firm/intakes", "intake" },
             { "/firm/conflicts", "conflict" }, { "/firm/schedule/tasks", "task" }, { "/firm/finance/invoices", "invoice" },
             { "/firm/approvals", "approval" }, { "/documents", "document" },
             { "/lawyer-knowledge-graph/cards", "knowledge" }, { "/contracts", "contract" }, { "/members", "member" },
             { "/firm/resources", "resource" }, { "/firm/archive", "archive" }, { "/firm/audit", "audit" },
             { "/firm/reports", "report" } })
        service.answerWith("GET", path, guarded(json { { "items", hostileRecords(prefix, texts) } }));

    // The path carries the id of row 0 in hostileCases; if one changes, the other has to follow.
    service.answerWith("GET", "/cases/case-2024-001/access-principals", guarded(hostilePrincipals(texts)));

    std::string notes;
    // Eighty short lines, then 10,000 characters without a line break, try both the height and the
    // wrapping of the notes.
    for (int line = 1; line <= 80; ++line)
        notes += "第 " + std::to_string(line) + " 项：修复与改进 <b>详见</b> 发布说明。\n";
    notes += texts.runaway;
    // Registered without `guarded`, so it is served without a session.
    service.answer("GET", "/desktop/varnel/update-intel.json",
                   ScriptedAnswer::json(200, json { { "version", "9.9.9" },
                                                    { "build", "999" },
                                                    { "download_url", "https://downloads.beichen.example/varnel-9.9.9.dmg" },
                                                    { "release_notes", notes },
                                                    { "mandatory", true } }
                                                  .dump()));
}

} // namespace varnel::sandbox
