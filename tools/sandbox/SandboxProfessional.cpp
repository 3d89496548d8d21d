/*
 * Plays the professional-review side of the fake firm service: assignments that each offer at most
 * one action, due-diligence cells, and the step-up exchange that guards writes. All routes share
 * one seeded State under one mutex. A write checks the session, finds its assignment, compares
 * versions and then meets the step-up gate, which answers 428 with a challenge. The verify route
 * trades that challenge and the right code for a grant, and the resend with the grant changes the
 * state. The installer returns the same gate, so other installers' writes use these challenges and
 * grants too.
 */
#include "SandboxProfessional.h"
#include "SandboxListWindow.h"

#include "Transport/ValueForms.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace varnel::sandbox {

namespace {

using json = nlohmann::json;
using test::RecordedRequest;
using test::ScriptedAnswer;

// Handlers cut paths by this prefix's length. The closing slash makes the remainder start at its
// first segment, such as "assignments/".
constexpr const char *professionalPrefix = "/company/global-legal/professional/";
constexpr const char *f14Prefix = "/company/global-legal/due-diligence/professional/assignments/";

ScriptedAnswer failure(int status, const std::string &code, const std::string &message)
{
    return ScriptedAnswer::json(status, json { { "detail", { { "code", code }, { "message", message } } } }.dump());
}

// The character should be a hex digit, so that the result has the shape of a SHA-256 value.
std::string digestOf(char c)
{
    return std::string(64, c);
}

// The flags that make `action` the one the service issues.
json preconditionsFor(const std::string &action, const std::optional<std::string> &opinionID, int opinionVersion)
{
    // Only three cases are special: no action, the conflict check and the withdrawal. Any other
    // action gets the qualification, resource and conflict_ready flags as true and the rest of the
    // conditional ones as false or null. For conflict_check, resource_current and
    // manager_separated are true while qualification_current and conflict_ready are false.
    const bool none = action.empty();
    const bool conflict = action == "conflict_check";
    const bool withdraw = action == "withdraw_opinion";
    return { { "identity_current", true },
             { "assignment_current", true },
             { "authorization_current", true },
             { "qualification_current", !none && !conflict },
             { "resource_current", !none },
             { "manager_separated", conflict },
             { "conflict_ready", !none && !conflict },
             { "opinion_active", withdraw },
             { "active_opinion_id", withdraw && opinionID ? json(*opinionID) : json(nullptr) },
             { "expected_opinion_version", withdraw ? json(opinionVersion) : json(nullptr) } };
}

// One task of the reviewer. It offers a single step at a time, and moveOn replaces that step after
// an accepted write.
struct Assignment
{
    std::string id;
    std::string resourceType;
    std::string resourceID;
    int resourceVersion = 1;
    // Writes name the version they expect and get a 409 when it differs. It starts at 1 and only
    // rises, so 0 can stand for a missing value.
    int version = 1;
    std::string conflictStatus = "cleared";
    char digest = 'a';
    // Empty means no step is on offer; available_actions is then an empty array.
    std::string action;
    // Set only while the action is withdraw_opinion. Recording an opinion fills it and withdrawing
    // clears it, and target uses it to resolve paths under "opinions/".
    std::optional<std::string> opinionID;
    int opinionVersion = 1;

    // The expiry is passed in because one value in State serves every assignment.
    json toJSON(const std::string &validUntil) const
    {
        return { { "id", id },
                 { "resource_type", resourceType },
                 { "resource_id", resourceID },
                 { "resource_version", resourceVersion },
                 { "version", version },
                 { "status", "active" },
                 { "conflict_status", conflictStatus },
                 { "resource_input_snapshot_sha256", digestOf(digest) },
                 { "valid_until", validUntil },
                 { "available_actions", action.empty() ? json::array() : json::array({ action }) },
                 { "action_preconditions", preconditionsFor(action, opinionID, opinionVersion) } };
    }
};

// Everything below the mutex is read and written under it once the routes are registered. That
// includes the challenges and grants, which the returned gate also reaches from outside.
struct State
{
    std::mutex mutex;
    std::vector<Assignment> assignments;
    std::map<std::string, std::vector<json>> cells; // by assignment id
    std::map<std::string, std::string> challenges;   // challenge → write path
    std::map<std::string, std::string> grants;       // unused grant → write path
    std::string validUntil;
    // Counts recorded opinions; moveOn builds the next opinion id from it.
    int made = 0;
};

// A cell starts at version 1 with no professional outcome. An opinion raises the version and fills
// the outcome, but leaves the two closing flags false.
json cellJSON(const std::string &id, const std::string &code, const std::string &title, const std::string &category,
              const std::string &status, const std::string &risk, int evidence)
{
    return { { "id", id },
             { "enterprise_id", "5a2f8b6d-0c7e-4f1a-9b4c-6d7e8f901234" },
             { "project_id", "6b3a9c7e-1d8f-4a2b-8c5d-7e8f90123456" },
             { "review_id", "4f1e7a5c-9b6d-4e0f-8a3b-5c6d7e8f9012" },
             { "investment_transaction_id", "7c4b0d8f-2e9a-4b3c-9d6e-8f9012345678" },
             { "requirement_code", code },
             { "requirement_title", title },
             { "requirement_category", category },
             { "assessment_status", status },
             { "risk_candidate", risk },
             { "owner_role_code", "legal.reviewer" },
             { "conclusion_snapshot_sha256", nullptr },
             { "professional_review_required", true },
             { "due_diligence_completed", false },
             { "legal_clearance_granted", false },
             { "evidence_count", evidence },
             { "latest_professional_outcome", nullptr },
             { "version", 1 },
             { "created_at", "2026-11-20T08:00:00Z" },
             { "updated_at", "2026-11-21T08:00:00Z" } };
}

void seed(State &state)
{
    // Reckoned from the start of the run, 30 days ahead, so the demonstration assignments do not
    // arrive already expired.
    state.validUntil = formatRFC3339(std::chrono::time_point_cast<std::chrono::microseconds>(
        std::chrono::system_clock::now() + std::chrono::hours(24 * 30)));
    // The conflict status defaults to cleared. Only the conflict_check assignment passes
    // "pending", which matches the flags preconditionsFor gives that action.
    const auto add = [&](std::string id, std::string type, std::string resource, std::string action, char digest,
                         std::string conflict = "cleared") {
        Assignment a;
        a.id = std::move(id);
        a.resourceType = std::move(type);
        a.resourceID = std::move(resource);
        a.action = std::move(action);
        a.digest = digest;
        a.conflictStatus = std::move(conflict);
        state.assignments.push_back(std::move(a));
    };
    add("a1000000-0000-4000-8000-000000000001", "screening", "b1000000-0000-4000-8000-000000000001", "conflict_check", 'a', "pending");
    add("a1000000-0000-4000-8000-000000000002", "contract", "b1000000-0000-4000-8000-000000000002", "contract_review", 'b');
    add("a1000000-0000-4000-8000-000000000003", "screening", "b1000000-0000-4000-8000-000000000003", "screening_release", 'c');
    add("a1000000-0000-4000-8000-000000000004", "tax_exposure", "b1000000-0000-4000-8000-000000000004", "record_opinion", 'd');
    add("a1000000-0000-4000-8000-000000000005", "ip_asset", "b1000000-0000-4000-8000-000000000005", "withdraw_opinion", 'e');
    // These two lines patch the assignment added last, so they must directly follow its add. A
    // withdrawal needs an active opinion, and version 2 is what appears as
    // expected_opinion_version.
    state.assignments.back().opinionID = "c1000000-0000-4000-8000-000000000005";
    state.assignments.back().opinionVersion = 2;
    // The empty action makes this the assignment with nothing to do.
    add("a1000000-0000-4000-8000-000000000006", "data_transfer", "b1000000-0000-4000-8000-000000000006", "", 'f');
    add("a1000000-0000-4000-8000-000000000007", "investment_transaction", "b1000000-0000-4000-8000-000000000007", "record_opinion", '1');
    // The key must equal the id of the investment_transaction assignment above: the opinion route
    // looks up both the assignment and its cells. seedHostile refills the same key.
    state.cells["a1000000-0000-4000-8000-000000000007"] = {
        cellJSON("d1000000-0000-4000-8000-000000000001", "DD.corp/01", "股权结构与实际控制人核验", "corporate", "evidence_partial", "medium", 3),
        cellJSON("d1000000-0000-4000-8000-000000000002", "DD.permits/02", "项目用地与环评许可", "permits", "evidence_missing", "high", 0),
        cellJSON("d1000000-0000-4000-8000-000000000003", "DD.sanctions/03", "交易对手制裁名单筛查", "sanctions", "evidence_present", "low", 5),
        cellJSON("d1000000-0000-4000-8000-000000000004", "DD.data/04", "跨境个人信息出境评估", "data", "unassessed", "unassessed", 1),
    };
}

// Pads n with zeros to 12 digits: "a2000000" and 1 give a2000000-0000-4000-8000-000000000001.
std::string serialUUID(const char *head, int n)
{
    const std::string serial = std::to_string(n);
    return head + std::string("-0000-4000-8000-") + std::string(12 - serial.size(), '0') + serial;
}

// 200 assignments of every kind after the demonstration's, whose F14 assignment now holds 100 cells with the hostile
// texts: the task box reads the first 200, so that assignment stays among what it shows.
void seedHostile(State &state, const HostileTexts &texts)
{
    static const char *types[] = { "screening", "contract", "tax_exposure", "ip_asset", "data_transfer" };
    static const char *actions[] = { "conflict_check", "contract_review", "screening_release", "record_opinion", "" };
    // Types and actions are paired by the same index, n % 5, so the checks below replace an action
    // that does not suit its type. With these lists only index 2 changes: tax_exposure would get
    // screening_release and gets record_opinion instead.
    for (int n = 0; n < texts.rows; ++n) {
        Assignment a;
        a.id = serialUUID("a2000000", n + 1);
        a.resourceType = types[n % 5];
        a.resourceID = serialUUID("b2000000", n + 1);
        a.action = actions[n % 5];
        if (a.action == "contract_review" && a.resourceType != "contract")
            a.action = "record_opinion";
        if (a.action == "screening_release" && a.resourceType != "screening")
            a.action = "record_opinion";
        // Other assignments keep the default "cleared", in line with their conflict_ready flag.
        if (a.action == "conflict_check")
            a.conflictStatus = "pending";
        a.digest = "0123456789abcdef"[n % 16];
        state.assignments.push_back(std::move(a));
    }
    static const char *categories[] = { "corporate", "permits", "sanctions", "data" };
    static const char *statuses[] = { "evidence_partial", "evidence_missing", "evidence_present", "unassessed" };
    static const char *risks[] = { "medium", "high", "low", "unassessed" };
    auto &cells = state.cells["a1000000-0000-4000-8000-000000000007"];
    // Drops the four demonstration cells, so the assignment ends with exactly 100.
    cells.clear();
    // Category, status and risk share the index n % 4 and so stay matched: n = 5 gives permits,
    // evidence_missing and high. The evidence count is n itself and runs from 0 to 99.
    for (int n = 0; n < 100; ++n) {
        const std::string title = n == 0 ? texts.longest(300) : "尽调要求 " + std::to_string(n + 1) + " " + texts.pick(n, false);
        cells.push_back(cellJSON(serialUUID("d2000000", n + 1), "DD.h/" + std::to_string(n + 1), title, categories[n % 4],
                                 statuses[n % 4], risks[n % 4], n));
    }
}

// Points into the vector, so the result holds only while the mutex is held and no assignment is
// added. Returns null for an unknown id.
Assignment *find(State &state, const std::string &id)
{
    for (Assignment &a : state.assignments) {
        if (a.id == id)
            return &a;
    }
    return nullptr;
}

// The assignment a write path acts on, by the path's shape.
Assignment *target(State &state, const std::string &path)
{
    // The path must begin with professionalPrefix; the routes using this are registered under it.
    const std::string rest = path.substr(std::string(professionalPrefix).size());
    // Reads from skip up to the next slash. Without one, find returns npos and the huge length
    // makes substr take the remainder. Each skip is the length of the word tested before it: 12
    // for "assignments/", 10 for "contracts/", 16 for "screening-cases/", 9 for "opinions/".
    const auto segment = [&](std::size_t skip) { return rest.substr(skip, rest.find('/', skip) - skip); };
    if (rest.starts_with("assignments/"))
        return find(state, segment(12));
    // Contract and screening paths name the resource and not the assignment. For other shapes this
    // stays empty, and the loop below then leaves resource ids out of the comparison.
    const std::string resource = rest.starts_with("contracts/") ? segment(10)
        : rest.starts_with("screening-cases/")                  ? segment(16)
                                                                : std::string();
    // The first match wins. An opinion path matches only while that opinion is active; after its
    // withdrawal the same path finds nothing.
    for (Assignment &a : state.assignments) {
        if ((!resource.empty() && a.resourceID == resource)
            || (rest.starts_with("opinions/") && a.opinionID && *a.opinionID == segment(9)))
            return &a;
    }
    return nullptr;
}

// The service moves an accepted assignment on to its next step.
void moveOn(State &state, Assignment &a)
{
    // Both versions rise on each accepted write, so a client still holding the earlier number gets
    // a 409. The first demonstration assignment goes from conflict_check at version 1 to
    // record_opinion at 2 and withdraw_opinion at 3.
    ++a.version;
    ++a.resourceVersion;
    if (a.action == "conflict_check") {
        a.conflictStatus = "cleared";
        a.action = "record_opinion";
    } else if (a.action == "record_opinion") {
        const std::string serial = std::to_string(++state.made);
        a.opinionID = "c1000000-0000-4000-8000-" + std::string(12 - serial.size(), '0') + serial;
        a.opinionVersion = 1;
        a.action = "withdraw_opinion";
    } else if (a.action == "withdraw_opinion") {
        // Withdrawing leads back to record_opinion, so recording and withdrawing can alternate
        // without end.
        a.opinionID.reset();
        a.action = "record_opinion";
    } else {
        // A contract review or a screening release is the last step: the assignment stays listed
        // but offers nothing more.
        a.action.clear();
    }
}

// The step-up gate of a write: without a grant a 428 with a challenge bound to the path; with one, the grant
// must be unused and for the same path. Call with the state's mutex held.
std::optional<ScriptedAnswer> stepUpGate(State &state, const RecordedRequest &request,
                                         const std::string &demandCode = "firm_professional_step_up_required")
{
    const auto grant = request.header("X-Step-Up-Grant");
    if (!grant) {
        // The challenge remembers the path it was issued for. The verify route passes that path on
        // to the grant, which ties the grant to this one write.
        const std::string challenge = "sandbox-step-up-" + makeLowerUUID();
        state.challenges[challenge] = request.path;
        ScriptedAnswer answer = failure(428, demandCode, "该动作需要动态验证码确认。");
        answer.headers.emplace_back("X-Step-Up-Challenge", challenge);
        return answer;
    }
    const auto it = state.grants.find(*grant);
    // A grant for another path is refused but not erased, so it still works for its own.
    if (it == state.grants.end() || it->second != request.path)
        return failure(403, "step_up_grant_invalid", "step-up grant 无效或已使用。");
    // Erasing makes the grant single-use: sending it a second time gets the 403 above. The empty
    // result below tells the caller to go on.
    state.grants.erase(it);
    return std::nullopt;
}

// A malformed body becomes an empty object, so callers read their defaults from it instead of
// handling a parse error. What that leads to depends on the default each of them chose.
json parsed(const std::string &body)
{
    try {
        return json::parse(body);
    } catch (const std::exception &) {
        return json::object();
    }
}

} // namespace

SandboxStepUpGate installProfessional(test::FakeFirmService &service, const std::string &code,
                                      std::function<bool(const std::string &sessionJTI)> isNativeSession,
    const HostileTexts *hostile)
{
    auto state = std::make_shared<State>();
    seed(*state);
    if (hostile)
        seedHostile(*state, *hostile);
    // A request without the header is passed to the check as an empty session id rather than
    // refused here.
    const auto signedIn = [isNativeSession](const RecordedRequest &request) {
        return isNativeSession(request.header("X-Tavelin-Session-JTI").value_or(""));
    };
    const auto lost = [] { return failure(401, "session_invalid", "原生专业会话无效。"); };

    service.answerWith("GET", "/company/global-legal/professional/assignments", [=](const RecordedRequest &request) {
        if (!signedIn(request))
            return lost();
        std::lock_guard lock(state->mutex);
        json list = json::array();
        for (const Assignment &a : state->assignments)
            list.push_back(a.toJSON(state->validUntil));
        return ScriptedAnswer::json(200, listWindow(list, request.query, 200).dump());
    });
    service.answerPrefix("GET", "/company/global-legal/professional/assignments/", [=](const RecordedRequest &request) {
        if (!signedIn(request))
            return lost();
        std::lock_guard lock(state->mutex);
        // The 12 skips "assignments/". All that follows must equal an id, so a path with a further
        // segment gets the 404.
        const Assignment *a = find(*state, request.path.substr(std::string(professionalPrefix).size() + 12));
        return a ? ScriptedAnswer::json(200, a->toJSON(state->validUntil).dump()) : failure(404, "not_found", "分派不存在。");
    });
    // Serves both the PATCH and the POST routes below. The lock is held to the end because the
    // assignment pointer refers into the shared vector.
    const auto write = [=](const RecordedRequest &request) {
        if (!signedIn(request))
            return lost();
        std::lock_guard lock(state->mutex);
        Assignment *a = target(*state, request.path);
        if (!a)
            return failure(404, "not_found", "分派不存在。");
        const json body = parsed(request.body);
        // The two expectations treat absence differently. A missing expected_assignment_version
        // defaults to the current one and passes, while a missing expected_version defaults to 0
        // and fails a conflict check: at version 1 an empty body gives 1 against 1, then 0 against
        // 1, and so a 409.
        if (body.value("expected_assignment_version", a->version) != a->version
            || (a->action == "conflict_check" && body.value("expected_version", 0) != a->version))
            return failure(409, "version_conflict", "分派版本已变化，请刷新后重试。");
        // The last check before the change, so a request refused for its session, path or version
        // neither draws a challenge nor spends a grant.
        if (auto gate = stepUpGate(*state, request))
            return *gate;
        moveOn(*state, *a);
        return ScriptedAnswer::json(200, json { { "status", "accepted" } }.dump());
    };
    // PATCH accepts any path shape that target can resolve; POST is limited to paths under
    // "assignments/".
    service.answerPrefix("PATCH", professionalPrefix, hostileWrite(hostile, HostileWrite::redirectOnGrant, write));
    service.answerPrefix("POST", "/company/global-legal/professional/assignments/",
                         hostileWrite(hostile, HostileWrite::redirectOnGrant, write));

    service.answerWith("POST", "/auth/firm/professional/action-step-up/verify", [=](const RecordedRequest &request) {
        if (!signedIn(request))
            return lost();
        const json body = parsed(request.body);
        std::lock_guard lock(state->mutex);
        const auto it = state->challenges.find(body.value("challenge", ""));
        if (it == state->challenges.end())
            return failure(400, "challenge_invalid", "验证已过期，请重新提交。");
        // A wrong code leaves the challenge in place, so the same challenge can be tried again.
        if (body.value("code", "") != code)
            return failure(400, "invalid_code", "动态验证码错误，请重新提交。");
        const std::string grant = "sandbox-grant-" + makeLowerUUID();
        // The path must be copied to the grant before the challenge is erased, since erasing
        // invalidates the iterator. Erasing also means one challenge yields one grant.
        state->grants[grant] = it->second;
        state->challenges.erase(it);
        return ScriptedAnswer::json(200, json { { "step_up_grant", grant }, { "expires_in", 300 } }.dump());
    });

    service.answerPrefix("GET", f14Prefix, [=](const RecordedRequest &request) {
        if (!signedIn(request))
            return lost();
        std::lock_guard lock(state->mutex);
        const std::string rest = request.path.substr(std::string(f14Prefix).size());
        // The assignment id runs up to the first slash of the remainder. Assignments without cells
        // get the same 404 as unknown ones.
        const auto cells = state->cells.find(rest.substr(0, rest.find('/')));
        if (cells == state->cells.end() || !rest.ends_with("/cells"))
            return failure(404, "not_found", "尽调复核不存在。");
        return ScriptedAnswer::json(200, listWindow(json(cells->second), request.query, 100).dump());
    });
    service.answerPrefix("POST", f14Prefix, hostileWrite(hostile, HostileWrite::redirectOnGrant, [=](const RecordedRequest &request) {
        if (!signedIn(request))
            return lost();
        std::lock_guard lock(state->mutex);
        const std::string rest = request.path.substr(std::string(f14Prefix).size());
        const std::string assignmentID = rest.substr(0, rest.find('/'));
        const std::size_t cellsAt = rest.find("/cells/");
        // The 7 is the length of "/cells/". The id ends at the next slash or, without one, at the
        // end of the path. Without "/cells/" it stays empty and the search below finds no cell.
        const std::string cellID = cellsAt == std::string::npos
            ? std::string()
            : rest.substr(cellsAt + 7, rest.find('/', cellsAt + 7) - cellsAt - 7);
        const Assignment *a = find(*state, assignmentID);
        auto cells = state->cells.find(assignmentID);
        if (!a || cells == state->cells.end())
            return failure(404, "not_found", "尽调复核不存在。");
        // Points into the stored vector, so the changes further down reach what the GET route
        // returns.
        json *cell = nullptr;
        for (json &candidate : cells->second) {
            if (candidate["id"] == cellID)
                cell = &candidate;
        }
        if (!cell)
            return failure(404, "not_found", "单元格不存在。");
        const json body = parsed(request.body);
        // Both versions are required here: the default 0 never matches, as assignments and cells
        // start at 1 and only rise.
        if (body.value("expected_assignment_version", 0) != a->version
            || body.value("expected_cell_version", 0) != (*cell)["version"].get<int>())
            return failure(409, "version_conflict", "单元格版本已变化，请刷新后重试。");
        if (auto gate = stepUpGate(*state, request))
            return *gate;
        // Built before the cell is updated, so cell_version records the version the opinion was
        // given on: a first opinion says 1 and leaves the cell at 2. The assignment's own version
        // and action stay as they are, so the same expected_assignment_version serves for opinions
        // on the other cells.
        const json opinion = { { "id", makeLowerUUID() },
                               { "review_id", (*cell)["review_id"] },
                               { "cell_id", cellID },
                               { "assignment_id", assignmentID },
                               { "assignment_version", a->version },
                               { "cell_version", (*cell)["version"] },
                               { "reviewer_user_id", "7f1c2b8e-3d4a-4c5b-9e7f-0a1b2c3d4e5f" },
                               { "outcome", body.value("outcome", "") },
                               { "opinion_snapshot_sha256", body.value("opinion_snapshot_sha256", "") },
                               { "evidence_snapshot_sha256", body.value("evidence_snapshot_sha256", "") },
                               { "due_diligence_completed", false },
                               { "legal_clearance_granted", false },
                               { "created_at", formatRFC3339(std::chrono::time_point_cast<std::chrono::microseconds>(
                                                   std::chrono::system_clock::now())) } };
        (*cell)["version"] = (*cell)["version"].get<int>() + 1;
        (*cell)["latest_professional_outcome"] = body.value("outcome", "");
        (*cell)["updated_at"] = opinion["created_at"];
        return ScriptedAnswer::json(201, opinion.dump());
    }));
    // Takes the mutex itself, since stepUpGate expects it held. A std::mutex cannot be locked
    // twice by one thread, so this must not be called with the same state already locked. The
    // captured pointer keeps that state alive, and demandCode sets the error code of the 428.
    return [state](const RecordedRequest &request, const std::string &demandCode) {
        std::lock_guard lock(state->mutex);
        return stepUpGate(*state, request, demandCode);
    };
}

} // namespace varnel::sandbox
