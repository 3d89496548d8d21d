/*
 * Answers the service-order routes of the fake firm service from memory, so that reading,
 * confirming and delivering orders can be played through without a backend. The handlers share one
 * `State` and take its mutex before touching it. A write is checked for session, order, version
 * and status, and only then for the step-up. The first attempt therefore ends in a 428 with a
 * challenge, the verification route trades challenge and code for a grant, and the same write
 * repeated with that grant changes the order. An accepted write raises the order's version and
 * adds one event to its chain.
 */
#include "SandboxServiceOrders.h"
#include "SandboxListWindow.h"

#include "Transport/ValueForms.h"

#include <QCryptographicHash>

#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace varnel::sandbox {

namespace {

using json = nlohmann::json;
using test::RecordedRequest;
using test::ScriptedAnswer;

// Has no trailing slash: the list route uses it as it stands, the prefix routes add the slash, and
// `split` skips one character more than its length.
constexpr const char *queuePath = "/company/global-legal/professional/local-counsel/v2/service-orders";
constexpr const char *verifyPath = "/auth/firm/professional/action-step-up/verify";
// Marks the challenges issued here, which is how the shared verification handler tells them from
// those of other features.
constexpr const char *challengePrefix = "sandbox-order-step-up-";

// Nests code and message under `detail`, the error shape used by the refusals in this file.
ScriptedAnswer failure(int status, const std::string &code, const std::string &message)
{
    return ScriptedAnswer::json(status, json { { "detail", { { "code", code }, { "message", message } } } }.dump());
}

// Has the length of a SHA-256 in hex but is the hash of nothing; different characters keep the
// seeded digests apart.
std::string digestOf(char c)
{
    return std::string(64, c);
}

std::string sha256(const std::string &text)
{
    return QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Sha256).toHex().toStdString();
}

// Drops the fraction of a second before widening to microseconds, so two calls within the same
// second give the same text.
std::string now()
{
    return formatRFC3339(std::chrono::time_point_cast<std::chrono::microseconds>(
        std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now())));
}

json milestone(const std::string &order, const std::string &id, int sequence, const std::string &title,
               std::int64_t amount, const std::string &status)
{
    // The nullable fields follow from the status alone. "pending" leaves the digests and times of
    // delivery and decision null at version 1, "submitted" fills only the delivery half, and a
    // further status such as "returned" fills both halves and starts at version 3.
    const bool delivered = status != "pending";
    const bool decided = delivered && status != "submitted";
    return { { "id", id },
             { "order_id", order },
             { "sequence", sequence },
             { "title", title },
             { "amount_minor", amount },
             { "deliverable_requirements_sha256", digestOf('a') },
             { "acceptance_criteria_sha256", digestOf('b') },
             { "due_at", "2027-02-28T00:00:00Z" },
             { "status", status },
             { "delivery_snapshot_sha256", delivered ? json(digestOf('c')) : json(nullptr) },
             { "evidence_bundle_sha256", delivered ? json(digestOf('d')) : json(nullptr) },
             { "decision_snapshot_sha256", decided ? json(digestOf('e')) : json(nullptr) },
             { "submitted_at", delivered ? json("2026-12-01T09:00:00Z") : json(nullptr) },
             { "decided_at", decided ? json("2026-12-03T09:00:00Z") : json(nullptr) },
             { "version", decided ? 3 : 1 } };
}

json order(const std::string &id, const std::string &reference, const std::string &status, std::int64_t total,
           json milestones)
{
    // Any status but the pending one counts as confirmed by the firm, which fills the two
    // confirmation fields and starts the order at version 2 instead of 1.
    const bool confirmed = status != "pending_firm_confirmation";
    // The budget cap is derived from the total, so 4800000 gets a cap of 5300000. The terms bundle
    // digest is 64 characters long and contains upper-case letters; confirming compares it as an
    // exact string, so a client has to send it back with its case unchanged.
    return { { "id", id },
             { "engagement_id", "e5c2a1d0-7b3f-4e8a-9c6d-1f2e3d4c5b6a" },
             { "enterprise_id", "f6d3b2e1-8c4a-4f9b-8d7e-2a3b4c5d6e7f" },
             { "project_id", "a7e4c3f2-9d5b-4a0c-9e8f-3b4c5d6e7f80" },
             { "law_firm_id", "b8f5d4a3-0e6c-4b1d-8f9a-4c5d6e7f8091" },
             { "assigned_reviewer_user_id", "c9a6e5b4-1f7d-4c2e-9a0b-5d6e7f809102" },
             { "order_reference", reference },
             { "status", status },
             { "currency_code", "CNY" },
             { "total_amount_minor", total },
             { "budget_cap_minor", total + 500000 },
             { "budget_consumed_minor", 0 },
             { "contract_snapshot_sha256", digestOf('1') },
             { "offering_terms_snapshot_sha256", digestOf('2') },
             { "nda_snapshot_sha256", digestOf('3') },
             { "terms_bundle_sha256", "4A7C" + std::string(60, '9') },
             { "enterprise_confirmed_by_user_id", "d0b7f6c5-2a8e-4d3f-8b1c-6e7f80910213" },
             { "enterprise_confirmed_at", "2026-11-20T08:00:00Z" },
             { "firm_confirmed_by_user_id", confirmed ? json("e1c8a7d6-3b9f-4e4a-9c2d-7f8091021324") : json(nullptr) },
             { "firm_confirmed_at", confirmed ? json("2026-11-22T08:00:00Z") : json(nullptr) },
             { "valid_until", "2027-06-30T00:00:00Z" },
             { "completed_at", nullptr },
             { "payment_settled", false },
             { "electronic_signature_completed", false },
             { "invoice_issued", false },
             { "version", confirmed ? 2 : 1 },
             { "milestones", std::move(milestones) },
             { "created_at", "2026-11-20T08:00:00Z" },
             { "updated_at", "2026-11-22T08:00:00Z" } };
}

// Held through a shared pointer by the route handlers. It is seeded before any handler is
// registered, so seeding takes no lock.
struct State
{
    // Guards all the members below. The helpers expect it to be held already and must not lock it
    // themselves, since a std::mutex cannot be taken twice by one thread.
    std::mutex mutex;
    // Grows only while seeding, so pointers from `findOrder` are not invalidated by later writes.
    std::vector<json> orders;
    std::map<std::string, std::vector<json>> events;  // by order id
    std::map<std::string, std::string> challenges;    // challenge → write path
    std::map<std::string, std::string> grants;        // unused grant → write path
};

// Links a new event to the last one of the same order. The hash covers the previous hash, type,
// version and order id, but not the milestone, snapshot, actor or time.
void appendEvent(State &state, const std::string &orderID, const std::string &type, const json &milestoneID,
                 std::int64_t version, const std::string &snapshot)
{
    auto &chain = state.events[orderID];
    // The first event of an order has no predecessor and gets an empty `previous_hash`; later ones
    // copy the `event_hash` before them.
    const std::string previous = chain.empty() ? std::string() : chain.back()["event_hash"].get<std::string>();
    chain.push_back({ { "order_id", orderID },
                      { "milestone_id", milestoneID },
                      { "order_version", version },
                      { "event_type", type },
                      { "actor_user_id", "e1c8a7d6-3b9f-4e4a-9c2d-7f8091021324" },
                      { "snapshot_sha256", snapshot },
                      { "previous_hash", previous },
                      { "event_hash", sha256(previous + "|" + type + "|" + std::to_string(version) + "|" + orderID) },
                      { "created_at", now() } });
}

// Keeps each order consistent with its parts: the milestone amounts add up to the total (1800000 +
// 3000000 = 4800000), and the version equals that of the newest event, 1 for the pending order and
// 2 for the active one.
void seed(State &state)
{
    const std::string pendingID = "so-2026-0117";
    const std::string activeID = "so-2026-0093";
    state.orders.push_back(order(pendingID, "LC-2026-0117 新加坡子公司设立法律意见", "pending_firm_confirmation", 4800000,
                                 { milestone(pendingID, "so-2026-0117-m1", 1, "设立前尽调备忘录", 1800000, "pending"),
                                   milestone(pendingID, "so-2026-0117-m2", 2, "当地法律意见书", 3000000, "pending") }));
    state.orders.push_back(order(activeID, "LC-2026-0093 德国劳动合规审查", "active", 3600000,
                                 { milestone(activeID, "so-2026-0093-m1", 1, "劳动合同模板审查", 1600000, "pending"),
                                   milestone(activeID, "so-2026-0093-m2", 2, "工会协商要点", 2000000, "returned") }));
    appendEvent(state, pendingID, "order_created", nullptr, 1, digestOf('5'));
    appendEvent(state, activeID, "order_created", nullptr, 1, digestOf('5'));
    appendEvent(state, activeID, "terms_confirmed", nullptr, 2, digestOf('6'));
}

// 200 orders with the hostile texts in their references and titles; the first with 5,000 events, the second
// with 2,000 milestones.
void seedHostile(State &state, const HostileTexts &texts)
{
    for (int n = 0; n < texts.rows; ++n) {
        const std::string serial = std::to_string(1000 + n);
        const std::string id = "so-h-" + serial;
        // Orders 5, 9, 13 and so on await confirmation. Order 1 would match too but is excepted,
        // so the one with the many milestones stays active and its milestones can take deliveries.
        const bool pending = n % 4 == 1 && n != 1;
        json milestones = json::array();
        std::int64_t total = 0;
        for (int m = 1; m <= (n == 1 ? 2000 : 2); ++m) {
            const std::string title = m == 1 ? texts.longest(2000) : "里程碑 " + std::to_string(m) + " " + texts.pick(n + m);
            // With only two milestones the remainder is never 0, so returned milestones occur just
            // in order 1, at 3, 6, 9 and onwards.
            milestones.push_back(milestone(id, id + "-m" + std::to_string(m), m, title, 100000 + m,
                                           !pending && m % 3 == 0 ? "returned" : "pending"));
            // Sums the same amounts the milestones carry: a two-milestone order totals 100001 +
            // 100002 = 200003.
            total += 100000 + m;
        }
        state.orders.push_back(order(id, n == 0 ? texts.runaway : "LC-H-" + serial + " " + texts.pick(n),
                                     pending ? "pending_firm_confirmation" : "active", total, std::move(milestones)));
        // A pending order has only its creation event; a confirmed one has at least the
        // confirmation as well.
        const int events = n == 0 ? 5000 : pending ? 1 : 2;
        for (int v = 1; v <= events; ++v)
            appendEvent(state, id, v == 1 ? "order_created" : "terms_confirmed", nullptr, v, sha256(id + std::to_string(v)));
        // `order` can only set version 1 or 2, so the version is aligned with the last event here.
        // Otherwise the first order would stand at 2 while its chain ends at 5000.
        state.orders.back()["version"] = events;
    }
}

// Returns a pointer into the state, to be used only while the mutex is held, or null for an
// unknown id.
json *findOrder(State &state, const std::string &id)
{
    for (json &candidate : state.orders)
        if (candidate["id"] == id)
            return &candidate;
    return nullptr;
}

// Text that does not parse becomes an empty object, so the callers' `value` lookups fall back to
// their defaults and the request ends in an ordinary refusal instead of an exception.
json parsed(const std::string &body)
{
    try {
        return json::parse(body);
    } catch (const std::exception &) {
        return json::object();
    }
}

// Without a grant a 428 with a challenge bound to the path; with one, the grant must be unused and for the path.
std::optional<ScriptedAnswer> stepUpGate(State &state, const RecordedRequest &request)
{
    const auto grant = request.header("X-Step-Up-Grant");
    if (!grant) {
        // Each attempt without a grant adds a new challenge and leaves earlier ones for the same
        // path valid.
        const std::string challenge = challengePrefix + makeLowerUUID();
        state.challenges[challenge] = request.path;
        ScriptedAnswer answer = failure(428, "firm_professional_step_up_required", "该订单写入需要动态验证码确认。");
        answer.headers.emplace_back("X-Step-Up-Challenge", challenge);
        return answer;
    }
    // A grant presented for the wrong path is refused but not removed, so it can still be spent on
    // its own path.
    const auto it = state.grants.find(*grant);
    if (it == state.grants.end() || it->second != request.path)
        return failure(403, "step_up_grant_invalid", "step-up grant 无效或已使用。");
    // Erasing makes the grant single-use. Callers therefore run the gate after every other check,
    // so that a version or status conflict does not cost the user a grant.
    state.grants.erase(it);
    return std::nullopt;
}

// The order id and what follows it in a path under the queue.
std::pair<std::string, std::string> split(const std::string &path)
{
    // Expects a path that starts with the queue path and a slash. A path ending in
    // "/so-2026-0117/confirm-terms" gives "so-2026-0117" and "/confirm-terms"; the second part
    // keeps its slash and is empty when nothing follows the id.
    const std::string rest = path.substr(std::string(queuePath).size() + 1);
    const auto slash = rest.find('/');
    if (slash == std::string::npos)
        return { rest, "" };
    return { rest.substr(0, slash), rest.substr(slash) };
}

} // namespace

void installServiceOrders(test::FakeFirmService &service, const std::string &code,
                          std::function<bool(const std::string &sessionJTI)> isNativeSession,
    const HostileTexts *hostile)
{
    // The handlers copy this pointer, so the state lives as long as any of them does.
    auto state = std::make_shared<State>();
    if (hostile)
        seedHostile(*state, *hostile);
    else
        seed(*state);
    const auto signedIn = [isNativeSession](const RecordedRequest &request) {
        // A request without the header is checked as an empty session id rather than refused
        // separately.
        return isNativeSession(request.header("X-Tavelin-Session-JTI").value_or(""));
    };
    const auto lost = [] { return failure(401, "session_invalid", "原生专业会话无效。"); };

    service.answerWith("GET", queuePath, [=](const RecordedRequest &request) {
        if (!signedIn(request))
            return lost();
        std::lock_guard lock(state->mutex);
        return ScriptedAnswer::json(200, listWindow(json(state->orders), request.query, 200).dump());
    });
    service.answerPrefix("GET", std::string(queuePath) + "/", [=](const RecordedRequest &request) {
        if (!signedIn(request))
            return lost();
        std::lock_guard lock(state->mutex);
        const auto [id, rest] = split(request.path);
        // The order is looked up before `events[id]` is read, because that operator would add an
        // empty chain for an unknown id.
        if (rest != "/events" || !findOrder(*state, id))
            return failure(404, "not_found", "订单不存在。");
        return ScriptedAnswer::json(200, listWindow(json(state->events[id]), request.query, 200).dump());
    });
    service.answerPrefix("POST", std::string(queuePath) + "/", hostileWrite(hostile, HostileWrite::redirectOnGrant, [=](const RecordedRequest &request) {
        if (!signedIn(request))
            return lost();
        // Held from the version check to the change, so of two writes that expect the same version
        // only one can succeed.
        std::lock_guard lock(state->mutex);
        const auto [id, rest] = split(request.path);
        json *held = findOrder(*state, id);
        if (!held)
            return failure(404, "not_found", "订单不存在。");
        const json body = parsed(request.body);
        const std::int64_t version = (*held)["version"];
        // An omitted version counts as 0, which no order has, so it is answered as a conflict.
        if (body.value("expected_order_version", std::int64_t(0)) != version)
            return failure(409, "version_conflict", "订单版本已变化，请刷新后重试。");
        if (rest == "/confirm-terms") {
            if ((*held)["status"] != "pending_firm_confirmation" || body.value("terms_bundle_sha256", "") != (*held)["terms_bundle_sha256"])
                return failure(409, "terms_mismatch", "条款包摘要与订单不一致。");
            if (auto gate = stepUpGate(*state, request))
                return *gate;
            (*held)["status"] = "active";
            (*held)["firm_confirmed_by_user_id"] = "e1c8a7d6-3b9f-4e4a-9c2d-7f8091021324";
            (*held)["firm_confirmed_at"] = now();
            (*held)["version"] = version + 1;
            (*held)["updated_at"] = now();
            // The event carries the order's new version and takes the confirmed terms bundle as
            // its snapshot.
            appendEvent(*state, id, "terms_confirmed", nullptr, version + 1, (*held)["terms_bundle_sha256"]);
            return ScriptedAnswer::json(200, held->dump());
        }
        const std::string milestonesPrefix = "/milestones/";
        if (rest.rfind(milestonesPrefix, 0) != 0 || !rest.ends_with("/deliveries"))
            return failure(404, "not_found", "接口不存在。");
        // Cuts the id out from between the two fixed parts:
        // "/milestones/so-2026-0093-m1/deliveries" has 38 characters, and less 12 and 11 the 15 of
        // the id remain.
        const std::string milestoneID =
            rest.substr(milestonesPrefix.size(), rest.size() - milestonesPrefix.size() - std::string("/deliveries").size());
        for (json &m : (*held)["milestones"]) {
            if (m["id"] != milestoneID)
                continue;
            // Milestones count their versions apart from the order, so a delivery must name both
            // current versions.
            if (body.value("expected_milestone_version", std::int64_t(0)) != m["version"].get<std::int64_t>())
                return failure(409, "version_conflict", "里程碑版本已变化，请刷新后重试。");
            // A returned milestone may be delivered again; a submitted one is closed to further
            // deliveries.
            if ((*held)["status"] != "active" || (m["status"] != "pending" && m["status"] != "returned"))
                return failure(409, "milestone_closed", "该里程碑当前不接受交付。");
            if (auto gate = stepUpGate(*state, request))
                return *gate;
            m["status"] = "submitted";
            m["delivery_snapshot_sha256"] = body.value("delivery_snapshot_sha256", "");
            m["evidence_bundle_sha256"] = body.value("evidence_bundle_sha256", "");
            // Clears an earlier decision, since a redelivered milestone is undecided again, as
            // `milestone` builds a submitted one.
            m["decision_snapshot_sha256"] = nullptr;
            m["submitted_at"] = now();
            m["decided_at"] = nullptr;
            // A returned milestone goes from 3 to 4 and a pending one from 1 to 2, whatever the
            // order's own version is.
            m["version"] = m["version"].get<std::int64_t>() + 1;
            (*held)["version"] = version + 1;
            (*held)["updated_at"] = now();
            appendEvent(*state, id, "milestone_submitted", milestoneID, version + 1, m["delivery_snapshot_sha256"]);
            return ScriptedAnswer::json(200, held->dump());
        }
        return failure(404, "not_found", "里程碑不存在。");
    }));

    // The verification is shared: this feature's challenges are answered here, every other one where it was before.
    const test::FakeFirmService::Handler previous = service.handlerFor("POST", verifyPath);
    // Replaces the handler just fetched into `previous`; fetching it after this call would make
    // the fallback lead back here.
    service.answerWith("POST", verifyPath, [=](const RecordedRequest &request) {
        const json body = parsed(request.body);
        const std::string challenge = body.value("challenge", "");
        // Passed on before the session check and the lock, so the earlier handler applies its own
        // rules to its challenges.
        if (challenge.rfind(challengePrefix, 0) != 0)
            return previous ? previous(request) : failure(400, "challenge_invalid", "验证已过期，请重新提交。");
        if (!signedIn(request))
            return lost();
        std::lock_guard lock(state->mutex);
        const auto it = state->challenges.find(challenge);
        if (it == state->challenges.end())
            return failure(400, "challenge_invalid", "验证已过期，请重新提交。");
        // A wrong code leaves the challenge in place, so it can be tried again with the right one.
        if (body.value("code", "") != code)
            return failure(400, "invalid_code", "动态验证码错误，请重新提交。");
        const std::string grant = "sandbox-grant-" + makeLowerUUID();
        // The grant inherits the write path from the challenge, which has to be read before the
        // challenge is erased. After that the challenge cannot yield a second grant.
        state->grants[grant] = it->second;
        state->challenges.erase(it);
        return ScriptedAnswer::json(200, json { { "step_up_grant", grant }, { "expires_in", 300 } }.dump());
    });
}

} // namespace varnel::sandbox
