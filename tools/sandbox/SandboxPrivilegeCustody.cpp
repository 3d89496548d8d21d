/*
 * Serves an in-memory privilege-custody queue through the fake firm service. The installer seeds
 * one State, swells it when hostile texts are given, and shares it with three route handlers,
 * which lock its mutex before touching the arrays. Each handler checks the session first. The
 * opinion write then checks path and body, passes the step-up gate, and only after that marks the
 * entry. The opinion goes back in the answer and is not stored, so a later read shows it only
 * through the entry's review_status.
 */
#include "SandboxPrivilegeCustody.h"

#include "Transport/ValueForms.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <mutex>

namespace varnel::sandbox {

namespace {

using json = nlohmann::json;
using test::RecordedRequest;
using test::ScriptedAnswer;

// The same id goes into each assignment and each opinion, so an opinion names the reviewer its
// assignment was given to.
constexpr const char *reviewer = "6f1c2b8e-3d4a-4c5b-9e7f-0a1b2c3d4e5f";
constexpr const char *openAssignment = "d1000000-0000-4000-8000-000000000001";
constexpr const char *pendingAssignment = "d1000000-0000-4000-8000-000000000002";
constexpr const char *matter = "d2000000-0000-4000-8000-000000000001";
// Ends in a slash so that an assignment id can be appended directly: prefix, openAssignment and
// "/entries" make the path the read handler compares against.
constexpr const char *prefix = "/company/global-legal/privilege-custody/professional/assignments/";

// Nests the error under "detail": a 404 reads {"detail":{"code":"not_found","message":"..."}}.
ScriptedAnswer failure(int status, const std::string &code, const std::string &message)
{
    return ScriptedAnswer::json(status, json { { "detail", { { "code", code }, { "message", message } } } }.dump());
}

struct State
{
    // Guards both arrays once the routes are registered. Seeding runs before that and takes no
    // lock.
    std::mutex mutex;
    json assignments = json::array();
    json entries = json::array();
};

// The evidence and source version ids borrow the entry id's last 12 characters, so entry
// d5000000-...-000000000002 gets evidence d3000000-...-000000000002. The id needs at least 24
// characters, or substr throws. The digest character is repeated 64 times and should be a hex
// digit to keep the shape of a SHA-256 value.
json entry(const std::string &id, const std::string &summary, const std::string &date, char digest,
           std::vector<std::string> authors, std::vector<std::string> recipients, const std::string &basis,
           const std::string &treatment)
{
    return { { "id", id },
             { "matter_id", matter },
             { "evidence_id", "d3000000-0000-4000-8000-" + id.substr(24) },
             { "source_version_id", "d4000000-0000-4000-8000-" + id.substr(24) },
             { "document_sha256", std::string(64, digest) },
             { "communication_date", date },
             { "author_labels", authors },
             { "recipient_labels", recipients },
             { "subject_summary", summary },
             { "privilege_basis", basis },
             { "requested_treatment", treatment },
             { "review_status", "candidate_pending" },
             { "legal_privilege_established", false },
             { "external_production_completed", false },
             { "created_at", "2026-11-20T08:00:00Z" } };
}

void seed(State &state)
{
    // Status and conflict status are passed separately and not checked against each other, so a
    // caller must keep them in step: active with cleared, pending_conflict with pending.
    const auto assignment = [](const char *id, const char *matterID, const char *status, const char *conflict) {
        return json { { "id", id },
                      { "matter_id", matterID },
                      { "reviewer_id", reviewer },
                      { "status", status },
                      { "conflict_status", conflict },
                      { "assigned_at", "2026-11-20T09:00:00Z" } };
    };
    state.assignments.push_back(assignment(openAssignment, matter, "active", "cleared"));
    // This assignment has no entries of its own; the read handler knows it by id and answers 409
    // for it.
    state.assignments.push_back(
        assignment(pendingAssignment, "d2000000-0000-4000-8000-000000000002", "pending_conflict", "pending"));
    // The two entries carry different RFC 3339 forms, an offset of +08:00 here and fractional
    // seconds in UTC below, so a client's date parsing meets both.
    state.entries.push_back(entry("d5000000-0000-4000-8000-000000000001", "并购交易结构法律意见往来邮件",
                                  "2026-10-18T14:05:00+08:00", 'a', { "外部律师 周律师" },
                                  { "法务总监", "董事会秘书" }, "attorney_client", "withhold_recommended"));
    state.entries.push_back(entry("d5000000-0000-4000-8000-000000000002", "诉讼准备备忘录（第二稿）",
                                  "2026-10-22T09:30:00.250Z", 'b', { "诉讼团队 王律师", "诉讼团队 李助理" },
                                  { "法务总监" }, "work_product", "redact_recommended"));
}

// Pads n with zeros to the 12 digits of a UUID's last group: "d1000000" and 3 give
// d1000000-0000-4000-8000-000000000003. An int has at most 11 characters with its sign, so the
// padding length cannot go below zero.
std::string serialUUID(const char *head, int n)
{
    const std::string serial = std::to_string(n);
    return head + std::string("-0000-4000-8000-") + std::string(12 - serial.size(), '0') + serial;
}

// The queue filled to its 200 assignments and the open one's log to its 100 entries, the hostile texts in every
// summary and label the contract lets them (no format characters there).
void seedHostile(State &state, const HostileTexts &texts)
{
    // Starts at 3 because seed already used serials 1 and 2, and ends with serial 200. Odd serials
    // are active and cleared, even ones wait for the conflict check.
    for (int n = 3; state.assignments.size() < 200; ++n) {
        state.assignments.push_back({ { "id", serialUUID("d1000000", n) },
                                      { "matter_id", serialUUID("d2000000", n) },
                                      { "reviewer_id", reviewer },
                                      { "status", n % 2 ? "active" : "pending_conflict" },
                                      { "conflict_status", n % 2 ? "cleared" : "pending" },
                                      { "assigned_at", "2026-11-20T09:00:00Z" } });
    }
    // Rewrites the first seeded entry in place and keeps its id, so seed must have run before.
    state.entries.front()["subject_summary"] = texts.longest(500);
    state.entries.front()["author_labels"] = json::array({ texts.longest(100), texts.markup, texts.combining });
    for (int n = 3; state.entries.size() < 100; ++n) {
        std::vector<std::string> recipients;
        // Entry 3 gets 50 recipients and the others two. Labels alternate, starting with the
        // combining text for recipient 1 and the markup text for recipient 2.
        for (int r = 0; r < (n == 3 ? 50 : 2); ++r)
            recipients.push_back("收件人 " + std::to_string(r + 1) + " " + (r % 2 ? texts.markup : texts.combining));
        // The digest character cycles through the hex digits: entry 3 gets '3' and entry 16 gets
        // '0'.
        state.entries.push_back(entry(serialUUID("d5000000", n), "沟通摘要 " + std::to_string(n) + " " + texts.pick(n, false),
                                      "2026-10-18T14:05:00+08:00", "0123456789abcdef"[n % 16], { texts.markup },
                                      recipients, n % 2 ? "attorney_client" : "work_product",
                                      n % 2 ? "withhold_recommended" : "redact_recommended"));
    }
}

} // namespace

void installPrivilegeCustody(test::FakeFirmService &service, SandboxStepUpGate stepUp,
                             std::function<bool(const RecordedRequest &)> isNativeSession,
    const HostileTexts *hostile)
{
    // The handlers copy this pointer, so the state outlives the call and they all see the same
    // entries.
    auto state = std::make_shared<State>();
    seed(*state);
    if (hostile)
        seedHostile(*state, *hostile);
    const auto lost = [] { return failure(401, "session_invalid", "原生专业会话无效。"); };

    service.answerWith("GET", "/company/global-legal/privilege-custody/professional/queue",
                       [=](const RecordedRequest &request) {
                           if (!isNativeSession(request))
                               return lost();
                           std::lock_guard lock(state->mutex);
                           return ScriptedAnswer::json(200, state->assignments.dump());
                       });
    service.answerPrefix("GET", prefix, [=](const RecordedRequest &request) {
        if (!isNativeSession(request))
            return lost();
        std::lock_guard lock(state->mutex);
        if (request.path == std::string(prefix) + openAssignment + "/entries")
            return ScriptedAnswer::json(200, state->entries.dump());
        // Tested by id and not by the assignment's stored status.
        if (request.path == std::string(prefix) + pendingAssignment + "/entries")
            return failure(409, "conflict_pending", "冲突尚未由管理员清除。");
        // Only the open assignment has entries, so the additional active ones of the hostile queue
        // end here too.
        return failure(404, "not_found", "分派不存在。");
    });
    service.answerPrefix("POST", prefix, hostileWrite(hostile, HostileWrite::redirectOnGrant, [=](const RecordedRequest &request) {
        if (!isNativeSession(request))
            return lost();
        const std::string entriesAt = std::string(prefix) + openAssignment + "/entries/";
        // Both ends of the path are checked before the entry id is cut out from between them.
        if (!request.path.starts_with(entriesAt) || !request.path.ends_with("/opinions"))
            return failure(404, "not_found", "分派不存在。");
        const std::string entryID =
            request.path.substr(entriesAt.size(), request.path.size() - entriesAt.size() - std::string("/opinions").size());
        json body;
        // Parsing comes before the gate, so a malformed body gets its 422 without drawing a
        // challenge or spending a grant.
        try {
            body = json::parse(request.body);
        } catch (const json::exception &) {
            return failure(422, "invalid_body", "意见元数据无效。");
        }
        // The gate answers a first attempt itself, and nothing has changed by then. It runs before
        // this state's mutex is taken because it locks the mutex of its own state; the two are
        // never held together here.
        if (auto gate = stepUp(request, "firm_professional_step_up_required"))
            return *gate;
        std::lock_guard lock(state->mutex);
        // Iterates by reference, since the status change below must reach the stored entry and
        // show in the next read.
        for (json &candidate : state->entries) {
            if (candidate["id"] != entryID)
                continue;
            candidate["review_status"] = "professionally_reviewed";
            // Fields the body leaves out become empty strings. The two closing flags stay false
            // whatever the outcome says: an opinion here neither establishes privilege nor
            // completes a production.
            const json opinion = { { "id", makeLowerUUID() },
                                   { "matter_id", matter },
                                   { "entry_id", entryID },
                                   { "assignment_id", openAssignment },
                                   { "reviewer_id", reviewer },
                                   { "outcome", body.value("outcome", "") },
                                   { "treatment_recommendation", body.value("treatment_recommendation", "") },
                                   { "reasoning_sha256", body.value("reasoning_sha256", "") },
                                   { "evidence_sha256", body.value("evidence_sha256", "") },
                                   { "legal_privilege_established", false },
                                   { "external_production_completed", false },
                                   { "created_at", formatRFC3339(std::chrono::time_point_cast<std::chrono::microseconds>(
                                                       std::chrono::system_clock::now())) } };
            return ScriptedAnswer::json(201, opinion.dump());
        }
        return failure(404, "not_found", "候选条目不存在。");
    }));
}

} // namespace varnel::sandbox
