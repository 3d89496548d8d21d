/*
 * Keeps a queue of watcher candidates and notification intents in memory and serves it through two
 * GET lists and two POST prefixes. One Watcher is seeded at install and shared by the four
 * handlers, which lock its mutex before they touch it. The lists are cut by listWindow and wrapped
 * by envelope; a write finds its record with findByID and changes it in place, so the next GET
 * shows the result. Candidate commands go through runCommand, which checks version, lease or
 * status before it writes anything.
 */
#include "SandboxLegalWatcher.h"
#include "SandboxListWindow.h"

#include "Transport/ValueForms.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

namespace varnel::sandbox {

namespace {

using json = nlohmann::ordered_json;
using test::RecordedRequest;
using test::ScriptedAnswer;

constexpr const char *prefix = "/legal-watchers/candidates/";
constexpr const char *intentPrefix = "/legal-watchers/notification-intents/";
// Leases are written under this account, whichever signed-in request claims them.
constexpr const char *demoUser = "acct-demo-0001";

// The mutex guards both arrays. Seeding runs without it, which works because no handler is
// registered until the arrays are filled.
struct Watcher
{
    std::mutex mutex;
    json candidates = json::array();
    json intents = json::array();
};

ScriptedAnswer detail(int status, const std::string &text)
{
    return ScriptedAnswer::json(status, json { { "detail", text } }.dump());
}

// The offset is added to the current time, so now(std::chrono::seconds(600)) is a lease end ten
// minutes ahead. The cast cuts the clock's own precision down to microseconds.
std::string now(std::chrono::seconds later = std::chrono::seconds(0))
{
    return formatRFC3339(std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now() + later));
}

// A fence above 0 means a lease is held: the owner is then the demo account and the expiry ten
// minutes after seeding. With fence 0 both are null. The two fields must be set and cleared
// together, as runCommand does.
json candidate(const std::string &id, const char *kind, const char *sourceType, const std::string &label,
               const char *status, std::int64_t version, std::int64_t fence)
{
    return { { "id", id },
             { "watcher_kind", kind },
             { "source_record_type", sourceType },
             { "source_record_id", "src-" + id },
             { "source_version", 3 },
             { "source_snapshot_sha256", "9f2c4a1e7b3d5f608a1c2e4b6d8f0a2c4e6b8d0f1a3c5e7b9d1f3a5c7e9b1d3f" },
             { "display_label", label },
             // A time as the service writes it, to the microsecond and with its zone: the kind-and-time line as
             // long as it gets.
             { "candidate_at", "2026-12-20T09:30:00.123456+08:00" },
             { "confirmed_deadline_at", nullptr },
             { "status", status },
             { "dismissal_reason_code", nullptr },
             { "dismissed_at", nullptr },
             { "version", version },
             { "lease_owner_user_id", fence > 0 ? json(demoUser) : json(nullptr) },
             { "lease_fence_token", fence },
             { "lease_expires_at", fence > 0 ? json(now(std::chrono::seconds(600))) : json(nullptr) },
             { "external_action_mode", "forbidden" },
             { "external_delivery_confirmed", false },
             { "created_at", "2026-12-01T08:00:00Z" },
             { "updated_at", "2026-12-02T08:00:00Z" } };
}

// The state is turned into a std::string before the comparison, since comparing two char pointers
// would compare addresses. An acknowledged intent gets a time, the others get null.
json intent(const char *id, const char *candidateID, const char *type, const char *state)
{
    return { { "id", id },
             { "candidate_id", candidateID },
             { "intent_type", type },
             { "channel", "in_app" },
             { "delivery_state", state },
             { "external_action_mode", "forbidden" },
             { "external_delivery_confirmed", false },
             { "acknowledged_at", std::string(state) == "acknowledged" ? json("2026-12-03T10:00:00Z") : json(nullptr) },
             { "created_at", "2026-12-02T09:30:00Z" } };
}

// The last two arguments are version and fence: lw-1002 starts at version 7 with a lease under
// fence 2, lw-1001 at version 4 with none. The first three entries are pending; seedHostile
// relabels exactly those by index, so their order matters.
void seed(Watcher &watcher)
{
    watcher.candidates.push_back(candidate("lw-1001", "case_deadline", "case", "（2026）京0105民初1234号 举证期限届满",
                                           "pending_confirmation", 4, 0));
    watcher.candidates.push_back(candidate("lw-1002", "contract_renewal", "contract", "常年法律顾问合同 自动续约窗口",
                                           "pending_confirmation", 7, 2));
    watcher.candidates.push_back(candidate("lw-1003", "data_room_update", "investment_transaction_data_room",
                                           "星河并购项目 数据室新增 14 份文件", "pending_confirmation", 2, 0));
    json confirmed = candidate("lw-1004", "product_release", "product_launch_review", "华远 App 3.0 上线审查",
                               "confirmed", 5, 1);
    // Set by hand, because the seeded record never went through the confirm command that would
    // fill it.
    confirmed["confirmed_deadline_at"] = "2026-12-28T18:00:00+08:00";
    watcher.candidates.push_back(confirmed);
    json dismissed = candidate("lw-1005", "regulatory_change", "regulatory_change", "数据出境安全评估办法 修订",
                               "dismissed", 3, 0);
    dismissed["dismissal_reason_code"] = "not_actionable";
    dismissed["dismissed_at"] = "2026-12-05T11:00:00Z";
    watcher.candidates.push_back(dismissed);

    // The second argument names a candidate seeded above. These links are plain ids that no code
    // here checks, so renaming a candidate means changing them too.
    watcher.intents.push_back(intent("lwi-1", "lw-1001", "candidate_detected", "pending_local"));
    watcher.intents.push_back(intent("lwi-2", "lw-1004", "deadline_due", "acknowledged"));
    watcher.intents.push_back(intent("lwi-3", "lw-1002", "takeover_required", "withdrawn"));
}

// The lists filled to the 100 items a list may hold, labelled with the hostile texts (no format characters).
void seedHostile(Watcher &watcher, const HostileTexts &texts)
{
    watcher.candidates[0]["display_label"] = texts.longest(300);
    watcher.candidates[1]["display_label"] = texts.markup;
    watcher.candidates[2]["display_label"] = texts.combining;
    static const char *kinds[][2] = { { "case_deadline", "case" }, { "contract_renewal", "contract" },
                                      { "product_release", "product_launch_review" },
                                      { "regulatory_change", "regulatory_change" } };
    // Five candidates exist already, so this adds 95, lw-h-1000 to lw-h-1094. Each row with n
    // divisible by 3 gets fence 1 and with it a lease. A type pair is picked as a whole by n % 4,
    // which keeps kind and source type matching.
    for (int n = 0; watcher.candidates.size() < 100; ++n) {
        const std::string id = "lw-h-" + std::to_string(1000 + n);
        watcher.candidates.push_back(candidate(id, kinds[n % 4][0], kinds[n % 4][1],
                                               "候选 " + std::to_string(n + 1) + " " + texts.pick(n, false),
                                               "pending_confirmation", 1, n % 3 == 0 ? 1 : 0));
    }
    // Three intents exist already, so 97 follow, lwi-h-1 to lwi-h-97, all pointing at lw-1001.
    for (int n = 0; watcher.intents.size() < 100; ++n) {
        const std::string id = "lwi-h-" + std::to_string(n + 1);
        watcher.intents.push_back(intent(id.c_str(), "lw-1001", n % 2 ? "candidate_detected" : "deadline_due", "pending_local"));
    }
}

// Returns a pointer into the list itself, so that writes through it are kept, or nullptr when the
// id is unknown. Use it only while the mutex is held and before anything is appended, since growth
// can move the items.
json *findByID(json &list, const std::string &id)
{
    for (auto &item : list) {
        if (item["id"] == id)
            return &item;
    }
    return nullptr;
}

// The count is the size of the page, not of the whole queue: limit=2 over five candidates answers
// count 2.
json envelope(const json &items)
{
    return { { "items", items }, { "count", items.size() } };
}

// A missing field, a string such as "4" and a fraction all read as 0. Stored versions start at 1
// and a held lease has a fence of at least 1, so that 0 can never pass as a match.
std::int64_t integerField(const json &body, const char *key)
{
    const auto it = body.find(key);
    return it != body.end() && it->is_number_integer() ? it->get<std::int64_t>() : 0;
}

// Call with the mutex held.
ScriptedAnswer runCommand(json &c, const std::string &action, const json &body)
{
    // Stops a write based on an outdated copy: lw-1001 accepts expected_version 4 and moves to 5,
    // after which a second command sent with 4 gets 409. Recalculate is exempt. The check precedes
    // the action lookup, so an unknown action with a wrong version also gets 409, not 404.
    if (action != "recalculate" && integerField(body, "expected_version") != c["version"].get<std::int64_t>())
        return detail(409, "候选版本已变化，请刷新后重试。");
    const std::int64_t fence = c["lease_fence_token"].get<std::int64_t>();
    const bool pending = c["status"] == "pending_confirmation";
    const std::int64_t seconds = integerField(body, "lease_seconds");
    // Both actions do the same and do not ask who holds the lease. Raising the fence is what ends
    // the earlier one: lw-1002 goes from 2 to 3, and a heartbeat that still sends 2 is refused.
    if (action == "claim" || action == "takeover") {
        if (seconds < 30 || seconds > 3600)
            return detail(422, "租约时长超出范围。");
        c["lease_owner_user_id"] = demoUser;
        c["lease_fence_token"] = fence + 1;
        c["lease_expires_at"] = now(std::chrono::seconds(seconds));
    } else if (action == "heartbeat" || action == "release") {
        // After a release the owner is null, so even the right fence number is refused until the
        // next claim. Release leaves the fence as it is, which makes the next claim's number
        // higher than any handed out before.
        if (c["lease_owner_user_id"].is_null() || integerField(body, "fence_token") != fence)
            return detail(409, "租约围栏已失效，请重新领取。");
        if (action == "heartbeat") {
            c["lease_expires_at"] = now(std::chrono::seconds(seconds));
        } else {
            c["lease_owner_user_id"] = nullptr;
            c["lease_expires_at"] = nullptr;
        }
    } else if (action == "confirm" || action == "dismiss") {
        if (!pending)
            return detail(409, "候选已不在待确认状态。");
        if (action == "confirm") {
            c["status"] = "confirmed";
            // A data room update is confirmed without a deadline, so its confirmed_deadline_at
            // stays null. For the other kinds the candidate's own time becomes the deadline.
            if (c["watcher_kind"] != "data_room_update")
                c["confirmed_deadline_at"] = c["candidate_at"];
        } else {
            c["status"] = "dismissed";
            c["dismissal_reason_code"] = body.value("reason_code", "not_actionable");
            c["dismissed_at"] = now();
        }
    } else if (action == "recalculate") {
        c["source_version"] = c["source_version"].get<std::int64_t>() + 1;
    } else {
        return detail(404, "not found");
    }
    // Each successful action reaches this point, while refusals have returned before writing, so a
    // refused command leaves the version and the record untouched.
    c["version"] = c["version"].get<std::int64_t>() + 1;
    c["updated_at"] = now();
    // Recalculate alone wraps the candidate in an object with an action field; the other commands
    // answer with the bare candidate.
    if (action == "recalculate")
        return ScriptedAnswer::json(200, json { { "action", "recalculated" }, { "candidate", c } }.dump());
    return ScriptedAnswer::json(200, c.dump());
}

} // namespace

void installLegalWatcher(test::FakeFirmService &service, std::function<bool(const RecordedRequest &)> signedIn,
    const HostileTexts *hostile)
{
    // The handlers share ownership, so the queue lives as long as one of them does, and each
    // install starts with a fresh one.
    auto watcher = std::make_shared<Watcher>();
    // Must run before seedHostile, which writes to candidates 0 to 2 and would otherwise find an
    // empty array.
    seed(*watcher);
    if (hostile)
        seedHostile(*watcher, *hostile);

    service.answerWith("GET", "/legal-watchers/candidates", [watcher, signedIn](const RecordedRequest &request) {
        if (!signedIn(request))
            return detail(401, "登录已过期");
        std::lock_guard lock(watcher->mutex);
        // listWindow works on nlohmann::json, which sorts its keys, so the list is converted there
        // and back. Listed records therefore have their fields in alphabetical order, while a
        // command's answer keeps the order given in candidate.
        return ScriptedAnswer::json(200, envelope(listWindow(watcher->candidates, request.query, 100)).dump());
    });
    service.answerWith("GET", "/legal-watchers/notification-intents", [watcher, signedIn](const RecordedRequest &request) {
        if (!signedIn(request))
            return detail(401, "登录已过期");
        std::lock_guard lock(watcher->mutex);
        return ScriptedAnswer::json(200, envelope(listWindow(watcher->intents, request.query, 100)).dump());
    });
    service.answerPrefix("POST", prefix, hostileWrite(hostile, HostileWrite::emptyForbidden, [watcher, signedIn](const RecordedRequest &request) {
        if (!signedIn(request))
            return detail(401, "登录已过期");
        const std::string rest = request.path.substr(std::string(prefix).size());
        // For "lw-1001/claim" the part before the slash is the id and all that follows is the
        // action, so a further slash makes an action that runCommand does not know.
        const auto slash = rest.find('/');
        if (slash == std::string::npos)
            return detail(404, "not found");
        // An empty body counts as an empty object, which is enough for recalculate; the other
        // commands then fail on the missing version. Malformed JSON is refused before the lock is
        // taken.
        json body = json::object();
        try {
            if (!request.body.empty())
                body = json::parse(request.body);
        } catch (const std::exception &) {
            return detail(422, "请求体无效。");
        }
        // Held until runCommand has returned, so the version check and the write it permits cannot
        // be split by another request.
        std::lock_guard lock(watcher->mutex);
        json *c = findByID(watcher->candidates, rest.substr(0, slash));
        if (!c)
            return detail(404, "候选不存在。");
        return runCommand(*c, rest.substr(slash + 1), body);
    }));
    service.answerPrefix("POST", intentPrefix, hostileWrite(hostile, HostileWrite::htmlPage, [watcher, signedIn](const RecordedRequest &request) {
        if (!signedIn(request))
            return detail(401, "登录已过期");
        const std::string rest = request.path.substr(std::string(intentPrefix).size());
        const auto slash = rest.find('/');
        // The comparison includes the slash and runs to the end of the path, so
        // "lwi-1/acknowledge/x" is not found.
        if (slash == std::string::npos || rest.substr(slash) != "/acknowledge")
            return detail(404, "not found");
        std::lock_guard lock(watcher->mutex);
        // No version is involved here: acknowledging the same intent again answers 200 and stores
        // a newer time.
        json *found = findByID(watcher->intents, rest.substr(0, slash));
        if (!found)
            return detail(404, "通知意图不存在。");
        (*found)["delivery_state"] = "acknowledged";
        (*found)["acknowledged_at"] = now();
        return ScriptedAnswer::json(200, found->dump());
    }));
}

} // namespace varnel::sandbox
