/*
 * Answers two routes from one capability catalog that is built at install time and does not change
 * afterwards: a paged GET list and a POST that executes a capability by its code. Both handlers
 * hold their own copy of that catalog, so what the list shows as enabled is what the chat accepts,
 * and no lock is needed. A request passes the native-session check first, then the check of its
 * query or body, and only then reaches the catalog.
 */
#include "SandboxLegalIDE.h"

#include "Transport/FirmProfessionalNativeSession.h"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace varnel::sandbox {

using json = nlohmann::json;
using test::RecordedRequest;
using test::ScriptedAnswer;

namespace {

// The enabled flag and the availability text are independent: the chat handler executes a
// capability only when the flag is true and the text is exactly "available".
json capability(const std::string &code, const std::string &name, const std::string &description, bool enabled,
                const std::string &availability, const std::string &surface, const std::vector<std::string> &kinds)
{
    return { { "code", code },
             { "name", name },
             { "description", description },
             { "enabled", enabled },
             { "availability", availability },
             { "primary_surface", surface },
             { "context_kinds", kinds } };
}

// The order matters: hostileCatalog replaces texts in entries 0, 1, 3 and 4 by index, so an entry
// inserted near the top would move those texts to other capabilities.
json catalog()
{
    return json::array({
        capability("ide.case.issue_map", "案件争点梳理", "按诉请、抗辩与证据整理争点清单。", true, "available", "cases", { "case" }),
        capability("ide.case.timeline", "案件时间线", "从已同步材料生成程序时间线。", false, "available", "cases", { "case" }),
        capability("ide.litigation.strategy", "诉讼策略备忘", "", true, "available", "litigation", { "document" }),
        capability("ide.evidence.chain", "证据链校验", "核对证据之间的印证关系与缺口。", true, "available", "evidence", { "evidence" }),
        capability("ide.document.review", "文书要素复核", "检查文书的当事人、请求与落款要素。", true, "available", "documents", { "document" }),
        capability("ide.contract.risk", "合同风险审查", "标注违约责任、争议解决与保密条款风险。", true, "available", "contracts", { "contract" }),
        capability("ide.background.screen", "主体背景筛查", "核对交易主体的登记与涉诉信息。", true, "maintenance", "background_check", { "contract" }),
        capability("ide.global.ip_watch", "知识产权合规提示", "提示跨境业务中的知识产权风险点。", true, "available", "intellectual_property", { "evidence" }),
    });
}

// The demonstration's catalog with hostile names and descriptions, and 200 more capabilities.
json hostileCatalog(const HostileTexts &texts)
{
    json all = catalog();
    all[0]["name"] = texts.longest(120);
    all[0]["description"] = texts.longest(500);
    all[1]["name"] = texts.markup;
    all[3]["description"] = texts.rightToLeft + texts.zeroWidth;
    all[4]["name"] = texts.combining;
    static const char *surfaces[] = { "cases", "evidence", "documents", "contracts", "litigation" };
    static const char *kinds[] = { "case", "evidence", "document", "contract", "document" };
    // The remainders spread the variants: n = 7 gives ide.hostile.c8, named with the markup text,
    // disabled because 7 % 7 is 0, still "available" because 7 % 11 is not 0, on the documents
    // surface. Surface and kind share n % 5, so the two arrays must keep the same length and
    // matching order.
    for (int n = 0; n < texts.rows; ++n)
        all.push_back(capability("ide.hostile.c" + std::to_string(n + 1), "能力 " + std::to_string(n + 1) + " " + (n % 2 ? texts.markup : texts.combining),
                                 texts.pick(n + 1), n % 7 != 0, n % 11 ? "available" : "maintenance", surfaces[n % 5],
                                 { kinds[n % 5] }));
    return all;
}

// A receipt that names a current registry but breaks its own rules: its check fails.
json brokenReceipt()
{
    // The status says current, yet a reason code is listed, and listed twice, and the digest is
    // not 64 hexadecimal characters as it is in receipt.
    return { { "contract_version", "base-qa-legal-source-registry.v1" },
             { "status", "current" },
             { "freshness_status", "fresh" },
             { "as_of", "2025-01-01T00:00:00Z" },
             { "freshness_valid_until", "2099-01-01T00:00:00Z" },
             { "source_count", 99 },
             { "stale_reason_codes", { "source_amended", "source_amended" } },
             { "sources_suppressed", false },
             { "binding_set_sha256", "<b>not-a-digest</b>" } };
}

json receipt(bool stale)
{
    if (stale) {
        return { { "contract_version", "base-qa-legal-source-registry.v1" },
                 { "status", "stale" },
                 { "freshness_status", "stale" },
                 { "as_of", "2025-01-01T00:00:00Z" },
                 { "freshness_valid_until", "2025-02-01T00:00:00Z" },
                 { "source_count", 2 },
                 { "stale_reason_codes", { "source_amended" } },
                 { "sources_suppressed", true },
                 { "binding_set_sha256", std::string(64, 'b') } };
    }
    // json::array() is written out because empty braces would not produce an empty JSON array.
    return { { "contract_version", "base-qa-legal-source-registry.v1" },
             { "status", "current" },
             { "freshness_status", "fresh" },
             { "as_of", "2025-01-01T00:00:00Z" },
             { "freshness_valid_until", "2099-01-01T00:00:00Z" },
             { "source_count", 3 },
             { "stale_reason_codes", json::array() },
             { "sources_suppressed", false },
             { "binding_set_sha256", std::string(64, 'a') } };
}

// Both texts are nested under detail, so a caller reads detail.code to tell invalid_page from
// native_session_invalid.
ScriptedAnswer refusal(int status, const std::string &code, const std::string &message)
{
    return ScriptedAnswer::json(status, json { { "detail", { { "code", code }, { "message", message } } } }.dump());
}

} // namespace

// The chat handler keeps hostile as a raw pointer and reads it while answering, so the texts must
// outlive the service's use of that handler.
void installLegalIDE(test::FakeFirmService &service, std::function<bool(const std::string &sessionJTI)> isNativeSession,
    const HostileTexts *hostile)
{
    // All four conditions must hold. A request that also carries an Authorization header is turned
    // away even when its session is known, and a missing session header is looked up as an empty
    // string.
    const auto signedIn = [isNativeSession](const RecordedRequest &request) {
        return request.header("X-Tavelin-Client-ID") == FirmProfessionalNativeSession::macOSClientID
            && request.hasHeader("X-Tavelin-Device-ID") && !request.hasHeader("Authorization")
            && isNativeSession(request.header("X-Tavelin-Session-JTI").value_or(""));
    };
    const json offered = hostile ? hostileCatalog(*hostile) : catalog();
    service.answerWith("GET", "/qa/ide/capabilities", [signedIn, offered](const RecordedRequest &request) {
        if (!signedIn(request))
            return refusal(401, "native_session_invalid", "原生专业会话无效。");
        int limit = 0;
        int offset = 0;
        char end = 0;
        // sscanf must return exactly 2. The extra %c catches anything after the second number:
        // "limit=20&offset=0" gives 2, while "limit=20&offset=0&x" gives 3 and is refused. The
        // parameters must also come in this order, and an empty query is refused.
        if (std::sscanf(request.query.c_str(), "limit=%d&offset=%d%c", &limit, &offset, &end) != 2 || limit < 1
            || limit > 100 || offset < 0)
            return refusal(422, "invalid_page", "分页参数无效。");
        const json &all = offered;
        json items = json::array();
        // With the eight demonstration entries, limit=5&offset=5 yields entries 5, 6 and 7, and
        // offset=8 yields an empty page with status 200. The total stays 8 in both, so a caller
        // can tell when to stop.
        for (int i = offset; i < offset + limit && i < int(all.size()); ++i)
            items.push_back(all[std::size_t(i)]);
        return ScriptedAnswer::json(
            200, json { { "items", items }, { "total", all.size() }, { "limit", limit }, { "offset", offset } }.dump());
    });
    service.answerWith("POST", "/qa/chat", hostileWrite(hostile, HostileWrite::emptyForbidden, [signedIn, offered, hostile](const RecordedRequest &request) {
        if (!signedIn(request))
            return refusal(401, "native_session_invalid", "原生专业会话无效。");
        // With exceptions switched off, malformed JSON becomes a discarded value that is not an
        // object, so it ends in the same 422 as a body without an action_intent.
        const json body = json::parse(request.body, nullptr, false);
        const json *intent = body.is_object() && body.contains("action_intent") ? &body["action_intent"] : nullptr;
        if (!intent || !intent->is_object() || intent->value("code", "") != "ide.capability.execute"
            || !(*intent)["capability_code"].is_string() || !(*intent)["context"].is_object())
            return refusal(422, "invalid_action_intent", "操作意图格式无效。");
        const std::string code = (*intent)["capability_code"];
        const json context = (*intent)["context"];
        // A code found here is either executed or refused with 409, as ide.case.timeline
        // (disabled) and ide.background.screen (maintenance) are. Only a code that matches no
        // entry falls out of the loop to the 404.
        for (const json &entry : offered) {
            if (entry["code"] != code)
                continue;
            if (!entry["enabled"].get<bool>() || entry["availability"] != "available")
                return refusal(409, "capability_unavailable", "该能力当前不可执行。");
            const std::string subject = context.value("kind", "") + " " + context.value("source_id", "");
            if (hostile)
                return ScriptedAnswer::json(200, json { { "answer", hostile->runaway }, { "legal_source_registry", brokenReceipt() },
                                                        { "trace_id", "sandbox-trace" } }
                                                     .dump());
            // The stale receipt still comes with status 200 and a normal answer, so the caller
            // learns of it only from the receipt.
            return ScriptedAnswer::json(
                200, json { { "answer", "「" + entry["name"].get<std::string>() + "」已针对 " + subject
                                            + " 生成初步意见：请结合卷宗核对关键事实，并由承办律师复核后使用。" },
                            { "legal_source_registry", receipt(code == "ide.contract.risk") },
                            { "trace_id", "sandbox-trace" } }
                         .dump());
        }
        return refusal(404, "capability_not_found", "服务端未签发该能力。");
    }));
}

} // namespace varnel::sandbox
