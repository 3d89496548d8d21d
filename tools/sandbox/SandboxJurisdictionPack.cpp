/*
 * Plays the server side of the jurisdiction-pack review: a list, a single read and three kinds of
 * write over assignments held in memory. Each assignment names the one action it allows next, and
 * a write moves it on: a cleared conflict check leads to recording an opinion, that to withdrawing
 * it, and the withdrawal ends it. A write passes the session, action and version checks and then
 * the step-up gate, in that order, before anything changes. The handlers share one State and hold
 * its mutex while they use the assignments.
 */
#include "SandboxJurisdictionPack.h"
#include "SandboxListWindow.h"

#include "Transport/ValueForms.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace varnel::sandbox {

namespace {

using json = nlohmann::json;
using test::RecordedRequest;
using test::ScriptedAnswer;

// The handlers take what follows this and one slash as the rest of the path, so it must not end in
// a slash itself.
constexpr std::string_view base = "/company/global-legal/professional/jurisdiction-pack-assignments";

ScriptedAnswer failure(int status, const std::string &code, const std::string &message)
{
    return ScriptedAnswer::json(status, json { { "detail", { { "code", code }, { "message", message } } } }.dump());
}

std::string timestamp(std::chrono::hours offset = std::chrono::hours(0))
{
    return formatRFC3339(std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now() + offset));
}

struct Opinion
{
    json record;
};

// An aggregate that installJurisdictionPack fills by position, so the order of the fields matters;
// a seed that stops early takes the defaults.
struct Assignment
{
    std::string id;
    std::string jurisdiction;
    std::string practiceArea;
    std::string coverage;
    std::string action; // "none", "conflict_check", "record_opinion", "withdraw_opinion"
    std::string conflictStatus = "pending";
    std::string status = "active";
    int version = 1;
    // Must be set while the action is withdraw_opinion, because toJSON dereferences it then. It
    // keeps its value after the withdrawal.
    std::optional<std::string> opinionID;

    std::string resourceID() const { return "pack-" + id; }

    json toJSON(const std::string &validUntil) const
    {
        json preconditions = { { "action", action } };
        if (action == "record_opinion") {
            preconditions["expected_profile_version"] = 2;
            preconditions["expected_offering_version"] = 3;
            preconditions["jurisdiction_code"] = jurisdiction;
        } else if (action == "withdraw_opinion") {
            preconditions["active_opinion_id"] = *opinionID;
            preconditions["expected_opinion_version"] = 1;
        }
        // The digests are one hex digit repeated to 64 characters, the length of a SHA-256 in hex.
        // resource_input_snapshot_sha256 uses the same digit in opinionJSON, so an opinion agrees
        // with its assignment.
        return { { "id", id },
                 { "resource_type", "jurisdiction_pack" },
                 { "resource_id", resourceID() },
                 { "pack_version_snapshot", "2026.11-r2" },
                 { "resource_input_snapshot_sha256", std::string(64, 'c') },
                 { "subject_snapshot_sha256", std::string(64, 'd') },
                 { "jurisdiction_code", jurisdiction },
                 { "practice_area", practiceArea },
                 { "coverage_level", coverage },
                 { "status", status },
                 { "conflict_status", conflictStatus },
                 { "valid_until", validUntil },
                 { "version", version },
                 { "available_actions", action == "none" ? json::array() : json::array({ action }) },
                 { "action_preconditions", preconditions } };
    }
};

struct State
{
    std::mutex mutex;
    // Fixed once: an assignment that reads differently from one second to the next would look changed to a write.
    std::string validUntil = timestamp(std::chrono::hours(24 * 30));
    std::vector<Assignment> assignments;
    std::vector<json> opinions;
};

json opinionJSON(const Assignment &a, const std::string &id, const json &body, const std::string &status)
{
    // Some fields come from the request, with defaults for those left out: an empty object gives
    // the decision "returned", null conditions and a validity of five days. Jurisdiction and
    // resource come from the assignment, never from the request.
    return { { "id", id },
             { "assignment_id", a.id },
             { "resource_type", "jurisdiction_pack" },
             { "resource_id", a.resourceID() },
             { "decision", body.value("decision", "returned") },
             { "opinion_snapshot_sha256", body.value("opinion_snapshot_sha256", std::string(64, 'e')) },
             { "conditions_snapshot_sha256",
               body.contains("conditions_snapshot_sha256") ? body["conditions_snapshot_sha256"] : json(nullptr) },
             { "qualification_snapshot_sha256", std::string(64, 'f') },
             { "jurisdiction_code", a.jurisdiction },
             { "resource_input_snapshot_sha256", std::string(64, 'c') },
             { "valid_until", body.value("valid_until", timestamp(std::chrono::hours(24 * 5))) },
             { "status", status },
             { "government_submission_performed", false },
             { "legal_clearance_granted", false },
             { "version", 1 },
             { "issued_at", timestamp() },
             { "withdrawn_at", nullptr } };
}

json parsed(const std::string &body)
{
    try {
        return json::parse(body);
    } catch (const std::exception &) {
        // With an empty object the expected version reads as 0, which no assignment has, so an
        // unreadable body ends in a 409 if the write gets that far.
        return json::object();
    }
}

// The pointer leads into the vector, so the caller must hold the mutex while using it. Nothing is
// inserted after installation, and writes change the elements in place.
Assignment *find(State &state, std::string_view id)
{
    for (Assignment &a : state.assignments) {
        if (a.id == id)
            return &a;
    }
    return nullptr;
}

} // namespace

void installJurisdictionPack(test::FakeFirmService &service, SandboxStepUpGate gate,
                             std::function<bool(const std::string &sessionJTI)> isNativeSession,
    const HostileTexts *hostile)
{
    // The handlers hold copies of this pointer, which keep the state alive after the function
    // returns.
    auto state = std::make_shared<State>();
    state->assignments = {
        { "jp-cn-data-01", "CN", "数据合规", "core", "conflict_check" },
        { "jp-sg-pdpa-02", "SG", "个人数据保护", "standard", "record_opinion", "cleared" },
        { "jp-hk-corp-03", "HK", "公司治理", "extended", "withdraw_opinion", "cleared", "active", 2, "op-hk-0001" },
        { "jp-us-ny-04", "US-NY", "劳动用工", "core", "none", "cleared" },
    };
    // Index 2 is the seed whose opinion is active. This has to run before the hostile rows go in
    // front, which would move that seed to 202.
    state->opinions.push_back(opinionJSON(state->assignments[2], "op-hk-0001", json::object(), "active"));
    if (hostile) {
        // 200 more, first, the hostile texts in their practice areas, coverage levels and jurisdictions as long as those go.
        static const char *actions[] = { "conflict_check", "record_opinion", "none" };
        // n = 0 gives jp-h-1000 with marks on its jurisdiction, a 120-character practice area and
        // a conflict check to do; n = 1 gives jp-h-1001 in plain SG with markup, a long coverage
        // level and an opinion to record. No row starts at withdraw_opinion, so none needs an
        // opinionID.
        for (int n = 0; n < hostile->rows; ++n) {
            Assignment a { "jp-h-" + std::to_string(1000 + n),
                           n % 3 ? "SG" : "S\u0351\u0352G\u0300\u0301",
                           n == 0 ? hostile->longest(120) : (n % 2 ? hostile->markup : hostile->rightToLeft),
                           n % 2 ? hostile->longest(40) : "core",
                           actions[n % 3] };
            a.conflictStatus = a.action == "conflict_check" ? "pending" : "cleared";
            // Inserting at n keeps the rows in order and the four seeds behind them.
            state->assignments.insert(state->assignments.begin() + n, std::move(a));
        }
    }

    const auto signedIn = [isNativeSession](const RecordedRequest &request) {
        // A missing header is looked up as an empty session id.
        return isNativeSession(request.header("X-Tavelin-Session-JTI").value_or(""));
    };
    const auto lost = [] { return failure(401, "session_invalid", "原生专业会话无效。"); };

    service.answerWith("GET", std::string(base), [=](const RecordedRequest &request) {
        if (!signedIn(request))
            return lost();
        std::lock_guard lock(state->mutex);
        json list = json::array();
        for (const Assignment &a : state->assignments)
            list.push_back(a.toJSON(state->validUntil));
        return ScriptedAnswer::json(200, listWindow(list, request.query, 200).dump());
    });
    service.answerPrefix("GET", std::string(base) + "/", [=](const RecordedRequest &request) {
        if (!signedIn(request))
            return lost();
        std::lock_guard lock(state->mutex);
        const Assignment *a = find(*state, request.path.substr(base.size() + 1));
        return a ? ScriptedAnswer::json(200, a->toJSON(state->validUntil).dump()) : failure(404, "not_found", "分派不存在。");
    });

    const auto write = [=](const RecordedRequest &request) {
        if (!signedIn(request))
            return lost();
        std::lock_guard lock(state->mutex);
        const std::string rest = request.path.substr(base.size() + 1);
        const json body = parsed(request.body);
        Assignment *a = nullptr;
        std::string kind;
        if (rest.starts_with("opinions/") && rest.ends_with("/withdraw")) {
            // Prefix and suffix have nine characters each: opinions/op-hk-0001/withdraw has 28,
            // which leaves the ten of op-hk-0001. This path names the opinion, the other two name
            // the assignment.
            const std::string opinionID = rest.substr(9, rest.size() - 9 - 9);
            for (Assignment &candidate : state->assignments) {
                // An unset opinionID equals no string, and the action test leaves out opinions
                // already withdrawn.
                if (candidate.opinionID == opinionID && candidate.action == "withdraw_opinion")
                    a = &candidate;
            }
            kind = "withdraw_opinion";
        } else if (rest.ends_with("/conflict-check")) {
            a = find(*state, rest.substr(0, rest.size() - 15));
            kind = "conflict_check";
        } else if (rest.ends_with("/opinions")) {
            a = find(*state, rest.substr(0, rest.size() - 9));
            kind = "record_opinion";
        }
        // An unknown path, an unknown id and an action that is not the current one all get this
        // 404.
        if (!a || a->action != kind)
            return failure(404, "not_found", "该动作当前不可见。");
        if (body.value("expected_assignment_version", 0) != a->version)
            return failure(409, "version_conflict", "分派版本已变化，请刷新后重试。");
        // The gate comes after the checks, so no step-up is demanded for a write they refuse, and
        // before the increment, so the resend can quote the same version: a demand at version 1
        // leaves it at 1, and the resend passes and makes it 2.
        if (auto demanded = gate(request, "firm_professional_step_up_required"))
            return *demanded;
        ++a->version;
        if (kind == "conflict_check") {
            // Any decision but "cleared", a missing one included, blocks the assignment and leaves
            // it no further action.
            const bool cleared = body.value("decision", "") == "cleared";
            a->conflictStatus = cleared ? "cleared" : "blocked";
            a->action = cleared ? "record_opinion" : "none";
            return ScriptedAnswer::json(200, a->toJSON(state->validUntil).dump());
        }
        // The answer is the opinion, so the assignment's new version and action are seen only when
        // it is read again.
        if (kind == "record_opinion") {
            const std::string id = "op-" + makeLowerUUID().substr(0, 8);
            json opinion = opinionJSON(*a, id, body, "active");
            state->opinions.push_back(opinion);
            a->opinionID = id;
            a->action = "withdraw_opinion";
            return ScriptedAnswer::json(201, opinion.dump());
        }
        // opinionID is set here, since the search above matched on it.
        json withdrawn = opinionJSON(*a, *a->opinionID, json::object(), "withdrawn");
        withdrawn["withdrawn_at"] = timestamp();
        a->action = "none";
        a->status = "completed";
        return ScriptedAnswer::json(200, withdrawn.dump());
    };
    // Both methods share one handler, which goes by the path alone. With hostile texts the first
    // send with a grant to a path is redirected before `write` runs, so the gate is not asked and
    // the version stays.
    service.answerPrefix("PATCH", std::string(base) + "/", hostileWrite(hostile, HostileWrite::redirectOnGrant, write));
    service.answerPrefix("POST", std::string(base) + "/", hostileWrite(hostile, HostileWrite::redirectOnGrant, write));
}

} // namespace varnel::sandbox
