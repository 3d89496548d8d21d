#include "SandboxData.h"

#include "CaseAccess/CaseAccessManagement.h"

#include <nlohmann/json.hpp>

#include <QString>

#include <string>
#include <vector>

namespace varnel::sandbox {

namespace {

using json = nlohmann::json;
using test::RecordedRequest;
using test::ScriptedAnswer;

const std::string html = "<b>付款</b> &amp; <script>alert(1)</script><img src=x onerror=alert(1)>";
// A right-to-left override left open, and zero-width characters.
const std::string rightToLeft = "\u202Eمحكمة\u200B\u200D";

std::string repeated(const std::string &piece, std::size_t characters)
{
    std::string out;
    std::size_t count = 0;
    while (count < characters) {
        out += piece;
        count += std::size_t(QString::fromStdString(piece).size());
    }
    return out;
}

const std::string runaway = repeated("华远科技与星河贸易买卖合同纠纷", 10000);

std::string htmlPage(std::size_t bytes)
{
    std::string page = "<!DOCTYPE html>\n<html><head><title>502 Bad Gateway</title></head>\n<body>";
    while (page.size() < bytes)
        page += "<p>upstream timed out (110: Connection timed out) while reading response header</p>\n";
    return page + "</body></html>\n";
}

ScriptedAnswer htmlError(int status, std::size_t bytes)
{
    ScriptedAnswer answer;
    answer.status = status;
    answer.body = htmlPage(bytes);
    answer.contentType = "text/html";
    return answer;
}

json hostileAccount(const Credentials &credentials)
{
    return { { "id", "acct-demo-0001" },
             { "username", credentials.username },
             { "email", repeated("very.long.mailbox.", 300) + "@beichen.example" },
             { "phone", rightToLeft + "+86 138 0000 0000" },
             { "role", "lawyer" },
             { "account_type", html },
             { "law_firm_id", "8f1c2b8e-3d4a-4c5b-9e7f-0a1b2c3d4e5f" },
             { "member_id", "member-0001" },
             { "member_role", rightToLeft + "partner" },
             { "firm_name", "北辰<b>律师</b>事务所" + rightToLeft },
             { "firm_short_name", runaway },
             { "license_number", "11101200910000000" },
             { "verified", false },
             { "can_manage_enterprise_clients", true } };
}

json hostileCases()
{
    static const char *statuses[] = { "active", "draft", "completed" };
    json list = json::array();
    for (int n = 0; n < 200; ++n) {
        json item = { { "id", n == 0 ? std::string("case-2024-001") : "case-h-" + std::to_string(n) },
                      { "user_id", n % 2 ? "acct-other" : "acct-demo-0001" },
                      { "version", 3 },
                      { "name", "案件 " + std::to_string(n + 1) + " 星河贸易合同纠纷" },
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
        if (n == 0) {
            item["name"] = runaway;
            item["summary"] = runaway;
            item["next_action"] = "第一行\n第二行\n第三行\n第四行";
            item["progress"] = 0.99999999999;
            item["court"] = runaway;
        } else if (n == 1) {
            item["name"] = html;
            item["case_type"] = html;
        } else if (n == 2) {
            item["case_type"] = rightToLeft + "دعوى";
            item["client_role"] = "被告";
            item["next_action"] = repeated("准备答辩意见并核对证据目录", 600);
        }
        list.push_back(std::move(item));
    }
    return list;
}

json hostileRecords(const std::string &prefix)
{
    static const char *statuses[] = { "In progress", "online", "Signed", "v2 草稿", "待复核", "完成" };
    json list = json::array();
    for (int n = 0; n < 200; ++n) {
        json item = { { "id", prefix + "-" + std::to_string(n + 1) },
                      { "title", prefix + " 记录 " + std::to_string(n + 1) },
                      { "subtitle", n % 2 ? "华远科技与星河贸易买卖合同纠纷" : "" },
                      { "status", statuses[n % 6] },
                      { "category", prefix },
                      { "owner", n % 2 ? "张律师" : "王助理" },
                      { "date", "2026-12-1" + std::to_string(n % 10) },
                      { "amount", n % 3 == 0 ? json(12800.5 * (n + 1)) : json(nullptr) },
                      { "description", "第一行说明\n第二行说明\n第三行说明" } };
        if (n == 0) {
            item["title"] = runaway;
            item["description"] = runaway;
            item["status"] = repeated("待复核", 400);
            item["owner"] = runaway;
        } else if (n == 1) {
            item["title"] = html;
            item["subtitle"] = html;
            item["category"] = html;
        } else if (n == 2) {
            item["title"] = rightToLeft + " 付款审批";
            item["owner"] = rightToLeft;
            item["category"] = rightToLeft + "类别";
        }
        list.push_back(std::move(item));
    }
    return list;
}

json hostilePrincipals()
{
    const auto member = [](const char *id, const char *record, const std::string &name, const std::string &department) {
        return CaseAccessPrincipal { id, CaseAccessPrincipalKind::lawFirmMember, record, name, department, true };
    };
    const CaseAccessPrincipalList list { { member("acct-member-0002", "member-0002", "王助理\u202E", "诉讼部"),
                                           member("acct-member-0003", "member-0003", runaway, "公司与并购部"),
                                           member("acct-member-0004", "member-0004", html, rightToLeft),
                                           member("acct-member-0005", "member-0005", "赵财务", "财务部") } };
    return json::parse(list.toJSON().dump());
}

} // namespace

void installHostile(test::FakeFirmService &service, const Credentials &credentials)
{
    // A wrong password meets an HTML gateway page; the user name "huge.error" an 875 KB one.
    const SignInCheck signedIn = install(service, credentials, [password = credentials.password](const RecordedRequest &request) {
        if (request.body.find("username=huge.error") != std::string::npos)
            return std::optional(htmlError(502, 875 * 1024));
        if (request.body.find("password=" + password) == std::string::npos)
            return std::optional(htmlError(502, 200));
        return std::optional<ScriptedAnswer>();
    });
    const auto guarded = [signedIn](json body) {
        return [signedIn, body = std::move(body)](const RecordedRequest &request) {
            return signedIn(request) ? ScriptedAnswer::json(200, body.dump())
                                     : ScriptedAnswer::json(401, R"({"detail":"登录已过期"})");
        };
    };

    service.answerWith("GET", "/auth/firm/me", guarded(hostileAccount(credentials)));
    service.answerWith("GET", "/dashboard/stats",
                       guarded(json { { "open_cases", 2147483647 }, { "pending_tasks", 200 }, { "evidence_items", 200 },
                                      { "generated_documents", 200 } }));
    service.answerWith("GET", "/cases", guarded(json { { "items", hostileCases() } }));
    for (const auto &[path, prefix] : std::vector<std::pair<std::string, std::string>> {
             { "/firm/clients", "client" }, { "/firm/contacts", "contact" }, { "/firm/intakes", "intake" },
             { "/firm/conflicts", "conflict" }, { "/firm/schedule/tasks", "task" }, { "/firm/finance/invoices", "invoice" },
             { "/firm/approvals", "approval" }, { "/evidences", "evidence" }, { "/documents", "document" },
             { "/lawyer-knowledge-graph/cards", "knowledge" }, { "/contracts", "contract" }, { "/members", "member" },
             { "/firm/resources", "resource" }, { "/firm/archive", "archive" }, { "/firm/audit", "audit" },
             { "/firm/reports", "report" } })
        service.answerWith("GET", path, guarded(json { { "items", hostileRecords(prefix) } }));

    service.answerWith("GET", "/cases/case-2024-001/access-principals", guarded(hostilePrincipals()));
    // Creating a grant meets the 875 KB gateway page.
    service.answerWith("POST", "/cases/case-2024-001/access-assignments",
                       [signedIn](const RecordedRequest &request) {
                           return signedIn(request) ? htmlError(502, 875 * 1024)
                                                    : ScriptedAnswer::json(401, R"({"detail":"登录已过期"})");
                       });

    std::string notes;
    for (int line = 1; line <= 80; ++line)
        notes += "第 " + std::to_string(line) + " 项：修复与改进 <b>详见</b> 发布说明。\n";
    notes += runaway;
    service.answer("GET", "/desktop/varnel/update-intel.json",
                   ScriptedAnswer::json(200, json { { "version", "9.9.9" },
                                                    { "build", "999" },
                                                    { "download_url", "https://downloads.beichen.example/varnel-9.9.9.dmg" },
                                                    { "release_notes", notes },
                                                    { "mandatory", true } }
                                                  .dump()));
}

} // namespace varnel::sandbox
