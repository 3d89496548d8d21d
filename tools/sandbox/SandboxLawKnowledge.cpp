/*
 * Answers the two requests of an external law search: the processing disclosure, and the search
 * itself, which is refused unless its body confirms consent and data minimization. Both check the
 * sign-in, then the body, and keep no state between them, so the search goes by the flags in its
 * own request. The demonstration data is three fixed provisions or an empty result; hostile texts
 * fill the warnings and candidates instead.
 */
#include "SandboxLawKnowledge.h"

#include "LawKnowledge/ControlledLawRetrieval.h"
#include "Transport/ValueForms.h"

#include <nlohmann/json.hpp>

namespace varnel::sandbox {

using json = nlohmann::json;
using test::RecordedRequest;
using test::ScriptedAnswer;

namespace {

// The detail is a bare string here, not the object with code and message that the
// jurisdiction-pack answers use.
ScriptedAnswer lawDetail(int status, const std::string &message)
{
    return ScriptedAnswer::json(status, json { { "detail", message } }.dump());
}

json lawCandidate(const std::string &name, const std::string &article, const std::string &content,
                  const std::string &status, const std::string &level, const std::string &link, char digest)
{
    // Jurisdiction, effective date, source and second effect level are the same for every
    // candidate. `digest` should be a hex digit, as it is repeated to the 64 characters of a
    // SHA-256 in hex.
    return { { "law_name", name },         { "article", article },
             { "content", content },       { "status", status },
             { "effect_level_1", level },  { "effect_level_2", "" },
             { "jurisdiction", "全国" },   { "effective_date", "2021-01-01" },
             { "source", "yuandian-open-platform" }, { "source_url", link },
             { "record_sha256", std::string(64, digest) } };
}

} // namespace

void installLawKnowledge(test::FakeFirmService &service, std::function<bool(const RecordedRequest &)> signedIn,
    const HostileTexts *hostile)
{
    // The handlers keep the bare `hostile` pointer, so the texts have to outlive them; `signedIn`
    // is copied.
    service.answerWith("POST", "/lawyer-knowledge-graph/yuandian/law-search/processing-disclosure",
                       [signedIn, hostile](const RecordedRequest &request) {
                           if (!signedIn(request))
                               return lawDetail(401, "登录已过期");
                           // With exceptions turned off, malformed text parses to a discarded
                           // value, which is not an object and so gets the 422 below.
                           const json body = json::parse(request.body, nullptr, false);
                           if (!body.is_object() || !body.contains("return_num") || !body["return_num"].is_number_integer())
                               return lawDetail(422, "检索参数无效。");
                           // The processor's entity, origin and endpoint come from the constants
                           // of ControlledLawSearchDisclosure, so they change together with that
                           // class. Hostile texts go into the two warnings only, and max_results
                           // repeats the number asked for.
                           const json disclosure {
                               { "processor",
                                 { { "legal_entity", ControlledLawSearchDisclosure::expectedLegalEntity },
                                   { "origin", ControlledLawSearchDisclosure::expectedOrigin },
                                   { "endpoint", ControlledLawSearchDisclosure::expectedEndpoint },
                                   { "retention_and_training", "未从开放平台专用条款独立核验" },
                                   { "processing_region", "未从开放平台专用条款独立核验" } } },
                               { "max_results", body["return_num"] },
                               { "single_use", true },
                               { "data_minimization_warning",
                                 hostile ? hostile->markup + hostile->rightToLeft + hostile->longest(2000)
                                         : "请勿输入案件材料、当事人信息、律师工作成果或任何秘密；本次问题将离开律所系统。" },
                               { "verification_warning", hostile ? hostile->combining + hostile->zeroWidth + hostile->longest(2000)
                                                                 : "外部候选仅供检索线索，引用前须核验权威原文与现行效力。" },
                               { "disclosure_sha256", std::string(64, 'd') },
                               { "notice_version", "LEGAL-RETRIEVAL-V1-2026-01" },
                           };
                           return ScriptedAnswer::json(200, disclosure.dump());
                       });
    service.answerWith("POST", "/lawyer-knowledge-graph/yuandian/law-search", [signedIn, hostile](const RecordedRequest &request) {
        if (!signedIn(request))
            return lawDetail(401, "登录已过期");
        const json body = json::parse(request.body, nullptr, false);
        // is_object has to come first, because value() throws on anything that is not an object. A
        // flag left out counts as false, so both must be sent as true.
        if (!body.is_object() || body.value("consent_confirmed", false) != true
            || body.value("data_minimization_confirmed", false) != true || !body.contains("return_num"))
            return lawDetail(422, "未确认处理告知。");
        json items = json::array();
        // For a return_num of 3, row 0 has the 10,000-character text as name and content, row 1
        // the right-to-left text in its name and row 2 the zero-width one. Article and content are
        // picked one and two places further on, so fields within a row differ. Zero or less gives
        // an empty list, and a number that is not an integer falls through to the demonstration
        // results.
        if (hostile && body["return_num"].is_number_integer()) {
            // As many candidates as asked for, named and written with the hostile texts.
            for (int n = 0; n < body["return_num"].get<int>(); ++n)
                items.push_back(lawCandidate(n == 0 ? hostile->runaway : "法规 " + hostile->pick(n), hostile->pick(n + 1),
                                             n == 0 ? hostile->runaway : hostile->pick(n + 2), hostile->markup,
                                             hostile->rightToLeft, "", "0123456789abcdef"[n % 16]));
        } else if (body.value("query", std::string()).find("无结果") == std::string::npos) {
            // The same provisions come back whatever the query says, unless it contains 无结果, which
            // leaves the list empty so that this case can be tried.
            items.push_back(lawCandidate("中华人民共和国民法典", "第四百九十六条",
                                         "格式条款是当事人为了重复使用而预先拟定，并在订立合同时未与对方协商的条款。"
                                         "采用格式条款订立合同的，提供格式条款的一方应当遵循公平原则确定当事人之间的权利和义务，"
                                         "并采取合理的方式提示对方注意免除或者减轻其责任等与对方有重大利害关系的条款，"
                                         "按照对方的要求，对该条款予以说明。",
                                         "现行有效", "法律", "", 'e'));
            // The one demonstration candidate with a link. Its host is the constant of
            // ControlledLawCandidate, so the link follows a change there.
            items.push_back(lawCandidate("最高人民法院关于适用《中华人民共和国民法典》合同编通则若干问题的解释",
                                         "第十条", "提供格式条款的一方在合同订立时采用通常足以引起对方注意的文字、符号、字体等明显标识，"
                                                   "提示对方注意免除或者减轻其责任、排除或者限制对方权利等与对方有重大利害关系的异常条款的，"
                                                   "可以认定其已经履行提示义务。",
                                         "现行有效", "司法解释",
                                         "https://" + ControlledLawCandidate::articleHost + "/articles/interpretation-10",
                                         'f'));
            items.push_back(lawCandidate("中华人民共和国消费者权益保护法", "第二十六条",
                                         "经营者在经营活动中使用格式条款的，应当以显著方式提请消费者注意商品或者服务的数量和质量、"
                                         "价款或者费用、履行期限和方式、安全注意事项和风险警示、售后服务、民事责任等与消费者有重大利害关系的内容，"
                                         "并按照消费者的要求予以说明。",
                                         "现行有效", "法律", "", '1'));
        }
        // The count is taken from the list while max_results repeats the request, so the two can
        // differ: a query without results gives 0 beside the number asked for.
        const json result {
            { "source", "yuandian-open-platform" },
            { "items", items },
            { "count", items.size() },
            { "max_results", body["return_num"] },
            { "cache_policy", "disabled" },
            { "verification_required", true },
            { "response_sha256", std::string(64, '2') },
        };
        return ScriptedAnswer::json(200, result.dump());
    });
}

} // namespace varnel::sandbox
