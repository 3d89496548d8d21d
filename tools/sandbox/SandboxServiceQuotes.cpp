/*
 * Answers the service-quote routes of the fake firm service from memory: listing a case's quotes,
 * reading a quote's events, creating drafts and moving quotes through their workflow. The handlers
 * share one `Quotes` under its mutex. A workflow write finds the quote, compares the expected
 * version, checks that the action fits the status, fills in the fields of that action and ends in
 * `step`, which raises the version and records the event. Quotes run from draft through review,
 * approval and issue to an external decision, and can be withdrawn until that decision.
 */
#include "SandboxServiceQuotes.h"
#include "SandboxListWindow.h"

#include "Transport/ValueForms.h"

#include <QCryptographicHash>

#include <nlohmann/json.hpp>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace varnel::sandbox {

namespace {

using json = nlohmann::ordered_json;
using test::RecordedRequest;
using test::ScriptedAnswer;

// The trailing slash belongs to it, so cutting off its length leaves the quote id in front. The
// list and create routes are registered without the slash.
constexpr const char *prefix = "/service-quotes/";

struct Quotes
{
    // Taken by the route handlers before they call the helpers, which rely on it and do not lock
    // themselves.
    std::mutex mutex;
    std::vector<json> quotes; // in creation order
    // One JSON array per quote id, created by the first `appendEvent` for that id.
    std::map<std::string, json> events;
    // Numbers the quotes created at run time; it only goes up, so ids are not repeated.
    int created = 0;
};

// Puts code and message under a `detail` object, the error shape used throughout this file.
ScriptedAnswer detail(int status, const std::string &code, const std::string &message)
{
    return ScriptedAnswer::json(status, json { { "detail", { { "code", code }, { "message", message } } } }.dump());
}

// The offset may be negative: the seeded quotes use -72 to look three days old, while validity
// ends use a positive one.
std::string now(std::chrono::hours later = std::chrono::hours(0))
{
    return formatRFC3339(std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now() + later));
}

std::string digest(const std::string &text)
{
    return QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Sha256).toHex().toStdString();
}

// Stands in for a case store. 0 means that the case is unknown, which `create` relies on to refuse
// it.
std::int64_t caseVersion(const std::string &caseID)
{
    if (caseID == "case-2024-001")
        return 3;
    if (caseID == "case-2023-118")
        return 7;
    return 0;
}

// Records the quote as it is now, so it has to run after the fields of a change are set. The state
// digest covers the whole serialised quote, and ordered_json keeps the key order, so equal
// contents built in the same order give equal digests.
void appendEvent(Quotes &state, const json &quote, const std::string &action, const std::string &request)
{
    // A new id yields a JSON null here, which counts as empty with size 0 and turns into an array
    // on the first push. The first event thus gets sequence 1 and a null predecessor.
    json &chain = state.events[quote["id"].get<std::string>()];
    const json previous = chain.empty() ? json(nullptr) : chain.back()["event_sha256"];
    // The event hash below joins the serialised previous hash with this digest; for a first event
    // the predecessor contributes the text null.
    const std::string stateDigest = digest(quote.dump());
    chain.push_back({ { "sequence", chain.size() + 1 },
                      { "action", action },
                      { "quote_version", quote["version"] },
                      { "request_sha256", digest(request) },
                      { "state_sha256", stateDigest },
                      { "previous_event_sha256", previous },
                      { "event_sha256", digest(previous.dump() + stateDigest) },
                      { "created_at", quote["updated_at"] } });
}

// Builds a draft at version 1 with the workflow fields still unset and placeholder texts for the
// terms. `create` overwrites the terms and times afterwards, while the seeds mostly keep them.
json quote(const std::string &id, const std::string &caseID, const std::string &title, std::int64_t amount)
{
    // Derived from the id, so seeded quotes differ in their terms digest although they share the
    // same texts.
    const std::string terms = digest("terms:" + id);
    return { { "id", id },
             { "case_id", caseID },
             { "case_version_snapshot", caseVersion(caseID) },
             { "service_type", "litigation" },
             { "title", title },
             { "fee_method", "fixed" },
             { "currency_code", "CNY" },
             { "amount_minor", amount },
             { "tax_included", true },
             { "scope_items", { "起诉状与证据目录起草", "一审出庭两次" } },
             { "assumptions", { "不含鉴定、公证等第三方费用" } },
             { "exclusions", { "二审及执行程序" } },
             { "deliverables", { "起诉状", "代理词" } },
             { "adjustment_terms", "案情发生重大变化或新增诉讼请求时，另行协商调整费用。" },
             { "validity_days", 30 },
             { "counterparty_reference_sha256", digest("counterparty:" + caseID) },
             { "terms_sha256", terms },
             { "state_terms_sha256", terms },
             { "status", "draft" },
             { "version", 1 },
             { "review_note", nullptr },
             { "conflict_check_reference_sha256", nullptr },
             { "fee_policy_reference_sha256", nullptr },
             { "professional_authority_reference_sha256", nullptr },
             { "issued_at", nullptr },
             { "valid_until", nullptr },
             { "is_expired", false },
             { "external_decision", nullptr },
             { "external_decision_evidence_sha256", nullptr },
             { "external_decision_at", nullptr },
             { "withdrawal_reason", nullptr },
             { "withdrawal_authority_reference_sha256", nullptr },
             { "withdrawn_at", nullptr },
             { "decision_kind", "none" },
             { "idempotent_replay", false },
             { "binding_effect", "requires_separate_engagement_contract" },
             { "external_delivery_performed", false },
             { "payment_created", false },
             { "creates_engagement", false },
             { "created_at", now(std::chrono::hours(-72)) },
             { "updated_at", now(std::chrono::hours(-72)) } };
}

// Moves a quote one step: new status, next version, a fresh time and one more event.
void step(Quotes &state, json &q, const std::string &status, const std::string &action, const std::string &request)
{
    q["status"] = status;
    q["version"] = q["version"].get<std::int64_t>() + 1;
    q["updated_at"] = now();
    // Comes last so that the digest includes the new status, version and time. For the same reason
    // callers set the fields of their action before calling `step`.
    appendEvent(state, q, action, request);
}

void seed(Quotes &state)
{
    // The six quotes added below fit into the reserved places, so the vector does not reallocate
    // and references to its elements stay valid while more are added.
    state.quotes.reserve(16);
    const auto add = [&](json q) {
        // Must precede the move below, which leaves `q` without its contents.
        appendEvent(state, q, "create_draft", q["title"].get<std::string>());
        state.quotes.push_back(std::move(q));
        return state.quotes.size() - 1;
    };
    // Takes a draft through submission and review in two steps, so it ends at version 3 with three
    // events.
    const auto review = [&](json &q, const std::string &status) {
        q["review_note"] = "范围与收费政策已复核";
        q["conflict_check_reference_sha256"] = digest("conflict:" + q["id"].get<std::string>());
        q["fee_policy_reference_sha256"] = digest("fee-policy");
        step(state, q, "pending_review", "submit", "submit");
        step(state, q, status, "review", "review");
    };
    add(quote("sq-2024-001-draft", "case-2024-001", "买卖合同纠纷一审代理（草稿）", 1288890));
    // Left at version 2, waiting for a review.
    json &pending = state.quotes[add(quote("sq-2024-001-review", "case-2024-001", "买卖合同纠纷一审代理", 1500000))];
    step(state, pending, "pending_review", "submit", "submit");
    review(state.quotes[add(quote("sq-2024-001-approved", "case-2024-001", "证据保全专项服务", 380000))], "approved");
    json &issued = state.quotes[add(quote("sq-2024-001-issued", "case-2024-001", "财产保全申请服务", 260000))];
    review(issued, "approved");
    issued["professional_authority_reference_sha256"] = digest("authority");
    issued["issued_at"] = now();
    // Thirty days match the `validity_days` that `quote` sets, as the issue action would calculate
    // it.
    issued["valid_until"] = now(std::chrono::hours(24 * 30));
    // The fourth event: after drafting, submission and review the issued quote stands at version
    // 4.
    step(state, issued, "issued", "issue", "issue");
    json &withdrawn = state.quotes[add(quote("sq-2024-001-withdrawn", "case-2024-001", "和解谈判专项服务", 200000))];
    withdrawn["withdrawal_reason"] = "客户决定暂缓和解谈判";
    withdrawn["withdrawal_authority_reference_sha256"] = digest("withdrawal-authority");
    withdrawn["withdrawn_at"] = now();
    // Withdrawn straight from the draft, hence version 2 with two events.
    step(state, withdrawn, "withdrawn", "withdraw", "withdraw");
    add(quote("sq-2023-118-draft", "case-2023-118", "股权转让尽职调查顾问服务", 8800000));
}

// The first case's list filled, from its top, to the 100 quotes a list may hold, with the hostile texts as long as the contract
// lets them (normalised, no format characters) in the first and short ones in the rest.
void seedHostile(Quotes &state, const HostileTexts &texts)
{
    // Room for all the insertions, so the vector is not reallocated while it is being filled.
    state.quotes.reserve(state.quotes.size() + 100);
    // The bound counts the quotes of both cases: with six seeded ones already there, 94 are added.
    for (int n = 0; state.quotes.size() < 100; ++n) {
        // After the first, titles alternate by parity: n = 1 gives sq-h-1001 with the markup text
        // and an amount of 100001, n = 2 the combining text.
        json q = quote("sq-h-" + std::to_string(1000 + n), "case-2024-001", n == 0 ? texts.longest(200) : "报价 " + std::to_string(n + 1) + " " + (n % 2 ? texts.markup : texts.combining), 100000 + n);
        if (n == 0) {
            json scope = json::array();
            for (int item = 0; item < 30; ++item)
                scope.push_back(std::to_string(item + 1) + " " + texts.longest(490));
            q["scope_items"] = scope;
            q["adjustment_terms"] = texts.longest(2000);
        } else {
            q["scope_items"] = json::array({ texts.markup, texts.combining });
            q["adjustment_terms"] = texts.markup;
        }
        // The scope and adjustment texts are replaced above first, so the creation event digests
        // the quote as it will be served.
        appendEvent(state, q, "create_draft", q["title"].get<std::string>());
        // Inserting at position n puts the generated quotes before the seeded ones and keeps their
        // own order, with the longest texts at the very top.
        state.quotes.insert(state.quotes.begin() + n, std::move(q));
    }
}

// The pointer leads into the vector and is valid only under the mutex and until a quote is added,
// which may move the elements. It is null for an unknown id.
json *find(Quotes &state, const std::string &id)
{
    for (json &q : state.quotes)
        if (q["id"] == id)
            return &q;
    return nullptr;
}

// Applied to one path segment after the path is split, so an encoded slash inside an id does not
// change where the path is cut.
std::string decoded(const std::string &segment)
{
    return QByteArray::fromPercentEncoding(QByteArray::fromStdString(segment)).toStdString();
}

// One workflow write: checks the expected version and the status it starts from, then applies `change`.
ScriptedAnswer write(Quotes &state, const RecordedRequest &request)
{
    // "/service-quotes/sq-2024-001-draft/submit" leaves the id "sq-2024-001-draft" and the action
    // "submit". A path without an action is answered as not found.
    const std::string rest = request.path.substr(std::string(prefix).size());
    const auto slash = rest.find('/');
    if (slash == std::string::npos)
        return detail(404, "not_found", "报价不存在。");
    const std::string id = decoded(rest.substr(0, slash));
    const std::string action = rest.substr(slash + 1);
    json *q = find(state, id);
    // With exceptions switched off, unparseable text gives a discarded value that is not an
    // object, so it is refused by the next check.
    const json body = json::parse(request.body, nullptr, false);
    if (!q || !body.is_object() || !body.contains("expected_version"))
        return detail(404, "not_found", "报价不存在。");
    // Compares JSON values, so a version sent as a string does not match the number. It comes
    // before the status check, so a client with an outdated quote is told to refresh rather than
    // that its action is not allowed.
    if (body["expected_version"] != (*q)["version"])
        return detail(409, "service_quote_version_conflict", "报价版本已变化，请刷新后重试。");
    // A copy, because `step` overwrites the status in the quote.
    const std::string status = (*q)["status"];
    const auto requireStatus = [&](std::initializer_list<const char *> allowed) {
        for (const char *candidate : allowed)
            if (status == candidate)
                return true;
        return false;
    };
    // Each branch pairs an action with the statuses it may start from. Nothing is changed before a
    // pair matches, so an unknown action and a known one at the wrong time both reach the refusal
    // at the end.
    if (action == "submit" && requireStatus({ "draft" })) {
        step(state, *q, "pending_review", "submit", request.body);
    } else if (action == "review" && requireStatus({ "pending_review" })) {
        (*q)["review_note"] = body.value("review_note", "");
        (*q)["conflict_check_reference_sha256"] = body.value("conflict_check_reference_sha256", "");
        (*q)["fee_policy_reference_sha256"] = body.value("fee_policy_reference_sha256", "");
        // Only "approve" approves; any other decision rejects. No branch starts from "rejected",
        // so that status is final.
        step(state, *q, body.value("decision", "") == "approve" ? "approved" : "rejected", "review", request.body);
    } else if (action == "issue" && requireStatus({ "approved" })) {
        (*q)["professional_authority_reference_sha256"] = body.value("professional_authority_reference_sha256", "");
        (*q)["issued_at"] = now();
        (*q)["valid_until"] = now(std::chrono::hours(24 * (*q)["validity_days"].get<int>()));
        // The validity end above is counted from the moment of issue: 30 validity days become 720
        // hours.
        step(state, *q, "issued", "issue", request.body);
    } else if (action == "external-decisions" && requireStatus({ "issued" })) {
        const std::string decision = body.value("decision", "");
        (*q)["external_decision"] = decision;
        (*q)["external_decision_evidence_sha256"] = body.value("decision_evidence_sha256", "");
        (*q)["external_decision_at"] = body.value("decided_at", "");
        (*q)["decision_kind"] = "externally_evidenced_record";
        // The decision is stored as it was sent, but the status knows two outcomes: whatever is
        // not "accepted" counts as declined.
        step(state, *q, decision == "accepted" ? "accepted" : "declined", "record_external_decision", request.body);
    } else if (action == "withdraw" && requireStatus({ "draft", "pending_review", "approved", "issued" })) {
        (*q)["withdrawal_reason"] = body.value("withdrawal_reason", "");
        (*q)["withdrawal_authority_reference_sha256"] = body.value("withdrawal_authority_reference_sha256", "");
        (*q)["withdrawn_at"] = now();
        // Possible from four statuses; once accepted, declined, rejected or withdrawn, a quote
        // takes no further action.
        step(state, *q, "withdrawn", "withdraw", request.body);
    } else {
        return detail(409, "service_quote_status_conflict", "当前报价状态不允许该操作。");
    }
    // Returns the whole quote, so the client gets the new version it needs for its next write.
    return ScriptedAnswer::json(200, q->dump());
}

// Refuses an unusable body, an unknown case and an outdated case version before it changes
// anything, then builds a default draft and lays the submitted terms over it.
ScriptedAnswer create(Quotes &state, const RecordedRequest &request)
{
    const json body = json::parse(request.body, nullptr, false);
    if (!body.is_object() || !body.contains("case_id") || !body.contains("expected_case_version"))
        return detail(422, "invalid_draft", "报价草稿无效。");
    const std::string caseID = body["case_id"];
    if (caseVersion(caseID) == 0)
        return detail(404, "case_not_found", "案件不存在。");
    if (body["expected_case_version"] != caseVersion(caseID))
        return detail(409, "case_version_conflict", "案件版本已变化，请刷新案件后重试。");
    // The counter is raised only after the checks, so refused requests use up no number and the
    // first accepted draft becomes sq-new-1.
    json q = quote("sq-new-" + std::to_string(++state.created), caseID, body.value("title", ""), body.value("amount_minor", 1));
    for (const char *key : { "service_type", "fee_method", "currency_code", "tax_included", "scope_items", "assumptions",
                             "exclusions", "deliverables", "adjustment_terms", "validity_days",
                             "counterparty_reference_sha256" })
        q[key] = body[key];
    // Replaces the digest derived from the id with one of the raw request body, so the same terms
    // sent with different spacing give a different digest.
    q["terms_sha256"] = q["state_terms_sha256"] = digest(request.body);
    // Both times get the same value, in place of the three-day-old ones from `quote`.
    q["created_at"] = q["updated_at"] = now();
    appendEvent(state, q, "create_draft", request.body);
    // Copied rather than moved, because the answer below still serialises `q`.
    state.quotes.push_back(q);
    return ScriptedAnswer::json(200, q.dump());
}

} // namespace

void installServiceQuotes(test::FakeFirmService &service, std::function<bool(const std::string &sessionJTI)> isNativeSession,
    const HostileTexts *hostile)
{
    // Each handler captures a copy of this pointer, which keeps the quotes alive after this
    // function returns.
    auto state = std::make_shared<Quotes>();
    // Runs in both modes: the hostile quotes are added to the ordinary ones, and their fill count
    // takes these into account.
    seed(*state);
    if (hostile)
        seedHostile(*state, *hostile);
    const auto signedIn = [isNativeSession](const RecordedRequest &request) {
        return isNativeSession(request.header("X-Tavelin-Session-JTI").value_or(""));
    };
    const auto unauthorized = [] { return detail(401, "native_session_required", "原生专业会话已失效，请重新登录。"); };

    service.answerWith("GET", "/service-quotes", [state, signedIn, unauthorized](const RecordedRequest &request) {
        if (!signedIn(request))
            return unauthorized();
        const std::string key = "case_id=";
        // Everything after the key is taken as the case id, so the parameter has to come first and
        // stand alone in the query.
        const std::string caseID = request.query.starts_with(key) ? decoded(request.query.substr(key.size())) : "";
        std::lock_guard lock(state->mutex);
        // Starts as an array, so that a case without quotes gives an empty list and not a JSON
        // null.
        json list = json::array();
        for (const json &q : state->quotes)
            if (q["case_id"] == caseID)
                list.push_back(q);
        // The route takes no window: a list holds at most 100 quotes.
        return ScriptedAnswer::json(200, listWindow(list, {}, 100).dump());
    });
    service.answerPrefix("GET", prefix, [state, signedIn, unauthorized](const RecordedRequest &request) {
        if (!signedIn(request))
            return unauthorized();
        const std::string rest = request.path.substr(std::string(prefix).size());
        const auto slash = rest.find('/');
        std::lock_guard lock(state->mutex);
        // The lookup also keeps `events` clean: reading it below with an unknown id would add an
        // entry.
        if (slash == std::string::npos || rest.substr(slash) != "/events" || !find(*state, decoded(rest.substr(0, slash))))
            return detail(404, "not_found", "报价不存在。");
        // At most 100 events, the chain from its start.
        return ScriptedAnswer::json(200, listWindow(state->events[decoded(rest.substr(0, slash))], {}, 100).dump());
    });
    service.answerWith("POST", "/service-quotes", hostileWrite(hostile, HostileWrite::htmlPage, [state, signedIn, unauthorized](const RecordedRequest &request) {
        if (!signedIn(request))
            return unauthorized();
        // Covers the counter, the new event and the new quote, so a list request never sees a
        // half-created draft.
        std::lock_guard lock(state->mutex);
        return create(*state, request);
    }));
    service.answerPrefix("POST", prefix, hostileWrite(hostile, HostileWrite::emptyForbidden, [state, signedIn, unauthorized](const RecordedRequest &request) {
        if (!signedIn(request))
            return unauthorized();
        // Spans the version check and the change, so two writes that expect the same version
        // cannot both go through.
        std::lock_guard lock(state->mutex);
        return write(*state, request);
    }));
}

} // namespace varnel::sandbox
