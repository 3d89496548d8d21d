/*
 * Plays the local-counsel routes from a CounselBook held in memory: engagements, a queue of open
 * conflict checks, opinions, and a hash-linked list of events for each engagement. GET requests
 * list these, while PATCH and POST share one handler that splits the path and hands over to
 * conflictCheck, createOpinion or withdrawOpinion. Each of those compares the versions the caller
 * expects, changes the records, calls touch on the engagement and then addEvent, in that order, so
 * that an event captures the state after the change. The handlers work under the book's mutex.
 */
#include "SandboxLocalCounsel.h"
#include "SandboxListWindow.h"

#include "Transport/ValueForms.h"

#include <QCryptographicHash>

#include <nlohmann/json.hpp>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace varnel::sandbox {

namespace {

using json = nlohmann::json;
using test::RecordedRequest;
using test::ScriptedAnswer;

constexpr const char *prefix = "/company/global-legal/professional/local-counsel/";

// Shared by the handlers and guarded by its mutex. Opinions are keyed by their own id, events by
// the id of their engagement.
struct CounselBook
{
    std::mutex mutex;
    std::vector<json> engagements;
    std::vector<json> queue;
    std::map<std::string, json> opinions;
    // Each list is only appended to, oldest first, because an event's hash builds on the one
    // before it.
    std::map<std::string, std::vector<json>> events;
    int nextOpinion = 1;
};

ScriptedAnswer detail(int status, const std::string &text)
{
    return ScriptedAnswer::json(status, json { { "detail", text } }.dump());
}

std::string now()
{
    return formatRFC3339(std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now()));
}

// Yields 64 lower-case hexadecimal characters, the same length as the run of zeros that starts an
// event chain.
std::string sha256(const std::string &text)
{
    return QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Sha256).toHex().toStdString();
}

// Call after the engagement has its final values and new version, since the snapshot hash is taken
// from the record as it stands now.
void addEvent(CounselBook &book, const json &engagement, const std::string &type, const std::string &actor)
{
    // The index operator creates an empty list for an engagement's first event.
    auto &chain = book.events[engagement["id"]];
    // The first event has no predecessor and uses 64 zeros in its place.
    const std::string previous = chain.empty() ? std::string(64, '0') : chain.back()["event_hash"].get<std::string>();
    // nlohmann::json keeps object keys sorted, so equal content always dumps to the same text and
    // gives the same hash.
    const std::string snapshot = sha256(engagement.dump());
    // The event hash covers the previous hash, the type and the snapshot. Changing one of these in
    // an early event would therefore make that event's hash, and the link to it in the next one,
    // disagree with the data.
    chain.push_back({ { "engagement_id", engagement["id"] },
                      { "engagement_version", engagement["version"] },
                      { "event_type", type },
                      { "actor_user_id", actor },
                      { "snapshot_sha256", snapshot },
                      { "previous_hash", previous },
                      { "event_hash", sha256(previous + type + snapshot) },
                      { "created_at", now() } });
}

// Digests are made from the id plus a word, so they differ between engagements and stay the same
// from run to run. A new engagement starts at version 1 with its four outcome flags false.
json engagement(const std::string &id, const std::string &title, const std::string &reference, const std::string &reviewer,
                const std::string &status, const std::string &conflict)
{
    json e = {
        { "id", id },
        { "enterprise_id", "ent-hy-001" },
        { "project_id", "proj-sg-2026" },
        { "engagement_reference", reference },
        { "title", title },
        { "offering_id", "offering-sg-data" },
        { "profile_id", "profile-sg-001" },
        { "law_firm_id", "8f1c2b8e-3d4a-4c5b-9e7f-0a1b2c3d4e5f" },
        { "assigned_reviewer_user_id", reviewer },
        { "provisioning_id", "prov-0001" },
        { "authorization_start_at", "2026-12-01T00:00:00Z" },
        { "authorization_end_at", "2027-06-30T00:00:00Z" },
        { "profile_version_snapshot", 3 },
        { "offering_version_snapshot", 5 },
        { "offering_scope_snapshot_sha256", sha256(id + "scope") },
        { "qualification_snapshot_sha256", sha256(id + "qualification") },
        { "nda_status", "signed" },
        { "nda_snapshot_sha256", sha256(id + "nda") },
        { "input_snapshot_sha256", sha256(id + "input") },
        { "question_list_snapshot_sha256", sha256(id + "questions") },
        { "legal_source_snapshot_sha256", sha256(id + "sources") },
        { "evidence_bundle_snapshot_sha256", sha256(id + "evidence") },
        { "source_references", json::array({ { { "source_id", "SG-PDPA-2012" }, { "rule_version", "2024-rev" } } }) },
        { "evidence_references", json::array({ { { "sha256", sha256(id + "bundle") }, { "evidence_id", "ev-1" } } }) },
        { "budget_band", "B2" },
        { "sla_due_at", "2026-12-24T10:00:00Z" },
        { "valid_until", "2027-01-31T00:00:00Z" },
        { "status", status },
        { "conflict_status", conflict },
        { "payment_settled", false },
        { "government_submission_performed", false },
        { "representation_authorized", false },
        { "outcome_guaranteed", false },
        { "version", 1 },
        { "created_at", "2026-12-01T08:00:00Z" },
        { "updated_at", "2026-12-01T08:00:00Z" },
    };
    return e;
}

// The pointer leads into the vector, so changes through it are kept, but an insertion would
// invalidate it. The handlers never insert engagements, and they hold the mutex while using it.
json *findEngagement(CounselBook &book, const std::string &id)
{
    for (auto &e : book.engagements) {
        if (e["id"] == id)
            return &e;
    }
    return nullptr;
}

// "<kind>/<id>/<action>" below the prefix.
bool split(const std::string &path, std::string &kind, std::string &id, std::string &action)
{
    // "engagements/lc-eng-de-002/conflict-check" gives the kind "engagements", the id and the
    // action "conflict-check". A third slash stays inside the action, which then matches no route.
    // With fewer than two slashes the result is false and the three outputs are left as they were.
    const std::string rest = path.substr(std::string(prefix).size());
    const auto first = rest.find('/');
    const auto second = first == std::string::npos ? std::string::npos : rest.find('/', first + 1);
    if (second == std::string::npos)
        return false;
    kind = rest.substr(0, first);
    id = rest.substr(first + 1, second - first - 1);
    action = rest.substr(second + 1);
    return true;
}

// Malformed JSON becomes an empty object. The commands then read their default of -1 as the
// expected version, which no stored version equals, so such a request is refused without a check
// of its own.
json bodyOf(const RecordedRequest &request)
{
    try {
        return json::parse(request.body);
    } catch (const json::exception &) {
        return json::object();
    }
}

// Goes before addEvent, otherwise the event would record the old version number.
void touch(json &engagement)
{
    engagement["version"] = engagement["version"].get<int>() + 1;
    engagement["updated_at"] = now();
}

// On success the engagement leaves the queue and moves up one version: lc-eng-de-002 goes from 1
// to 2, and the answer already carries the 2.
ScriptedAnswer conflictCheck(CounselBook &book, json &e, const json &body, const std::string &actor)
{
    if (body.value("expected_version", -1) != e["version"].get<int>())
        return detail(409, "事项版本已变化，请刷新后重试。");
    // The assigned reviewer may not check their own conflict. The demonstration account is
    // therefore refused on lc-eng-sg-001 but accepted on lc-eng-de-002, which is assigned to
    // someone else.
    if (e["assigned_reviewer_user_id"] == actor)
        return detail(403, "冲突检查人必须与指定 reviewer 不同。");
    // Only the exact word "cleared" clears; another word or a missing decision blocks the
    // engagement.
    const bool cleared = body.value("decision", "") == "cleared";
    e["status"] = cleared ? "conflict_cleared" : "conflict_blocked";
    e["conflict_status"] = cleared ? "cleared" : "blocked";
    e["conflict_reference"] = body.value("conflict_reference", "");
    e["conflict_subject_sha256"] = body.value("conflict_subject_sha256", "");
    e["conflict_checked_by_user_id"] = actor;
    e["conflict_checked_at"] = now();
    touch(e);
    // The open check is removed from the queue whichever way it was decided.
    std::erase_if(book.queue, [&](const json &todo) { return todo["engagement_id"] == e["id"]; });
    addEvent(book, e, cleared ? "conflict_cleared" : "conflict_blocked", actor);
    return ScriptedAnswer::json(200, json { { "engagement_id", e["id"] },
                                            { "engagement_version", e["version"] },
                                            { "conflict_status", e["conflict_status"] },
                                            { "conflict_reference", e["conflict_reference"] },
                                            { "conflict_checked_by_user_id", actor },
                                            { "conflict_checked_at", e["conflict_checked_at"] },
                                            { "payment_settled", false },
                                            { "government_submission_performed", false },
                                            { "representation_authorized", false },
                                            { "outcome_guaranteed", false } }
                                          .dump());
}

// Files an opinion on an engagement whose conflict check was cleared. The engagement's status
// stays "conflict_cleared", so further opinions can follow, each needing the version left by the
// last.
ScriptedAnswer createOpinion(CounselBook &book, json &e, const json &body, const std::string &actor)
{
    // Here the actor must be the assigned reviewer, the reverse of the rule in conflictCheck. Both
    // conditions share one refusal, which comes before the version is compared.
    if (e["assigned_reviewer_user_id"] != actor || e["status"] != "conflict_cleared")
        return detail(403, "当前账号不是该事项的指定 reviewer，或冲突检查尚未通过。");
    if (body.value("expected_engagement_version", -1) != e["version"].get<int>())
        return detail(409, "事项版本已变化，请刷新后重试。");
    // The number is taken only after the checks have passed, so a refused request does not use one
    // up. The first id is lc-opinion-1.
    const std::string id = "lc-opinion-" + std::to_string(book.nextOpinion++);
    // Who and what the opinion concerns, including the input and qualification digests, is copied
    // from the engagement. The decision, jurisdiction, references and validity come from the
    // request, with empty defaults when they are missing.
    json opinion = {
        { "id", id },
        { "engagement_id", e["id"] },
        { "enterprise_id", e["enterprise_id"] },
        { "project_id", e["project_id"] },
        { "law_firm_id", e["law_firm_id"] },
        { "reviewer_user_id", actor },
        { "profile_id", e["profile_id"] },
        { "decision", body.value("decision", "") },
        { "opinion_snapshot_sha256", body.value("opinion_snapshot_sha256", "") },
        { "qualification_snapshot_sha256", e["qualification_snapshot_sha256"] },
        { "jurisdiction_code", body.value("jurisdiction_code", "") },
        { "qualification_valid_until", "2027-06-30T00:00:00Z" },
        { "input_snapshot_sha256", e["input_snapshot_sha256"] },
        { "source_references", body.value("source_references", json::array()) },
        { "evidence_references", body.value("evidence_references", json::array()) },
        { "valid_until", body.value("valid_until", "") },
        { "status", "active" },
        { "payment_settled", false },
        { "government_submission_performed", false },
        { "representation_authorized", false },
        { "outcome_guaranteed", false },
        { "version", 1 },
        { "issued_at", now() },
        { "updated_at", now() },
    };
    // Left out altogether when the request has none, so a reader must test for the key.
    if (body.contains("conditions_snapshot_sha256"))
        opinion["conditions_snapshot_sha256"] = body["conditions_snapshot_sha256"];
    book.opinions[id] = opinion;
    // The new opinion also raises the engagement's version: lc-eng-sg-001 goes from 1 to 2, while
    // the opinion itself starts at 1.
    touch(e);
    addEvent(book, e, "opinion_created", actor);
    return ScriptedAnswer::json(200, opinion.dump());
}

ScriptedAnswer withdrawOpinion(CounselBook &book, const std::string &id, const json &body, const std::string &actor)
{
    const auto found = book.opinions.find(id);
    if (found == book.opinions.end())
        return detail(404, "意见不存在。");
    json &opinion = found->second;
    // The path names only the opinion, so its engagement is found through the id stored when it
    // was created.
    json *e = findEngagement(book, opinion["engagement_id"]);
    // A second withdrawal ends here, because the status is no longer "active".
    if (!e || opinion["status"] != "active")
        return detail(409, "意见已撤回或事项已变化。");
    // Both records change, so both versions must match. After one opinion on lc-eng-sg-001 the
    // caller sends opinion version 1 and engagement version 2; afterwards they stand at 2 and 3.
    if (body.value("expected_opinion_version", -1) != opinion["version"].get<int>()
        || body.value("expected_engagement_version", -1) != (*e)["version"].get<int>())
        return detail(409, "意见或事项版本已变化，请刷新后重试。");
    opinion["status"] = "withdrawn";
    opinion["withdrawal_reason_sha256"] = body.value("withdrawal_reason_sha256", "");
    opinion["withdrawn_at"] = now();
    opinion["version"] = opinion["version"].get<int>() + 1;
    opinion["updated_at"] = now();
    touch(*e);
    // The withdrawal is recorded in the engagement's event list; opinions have none of their own.
    addEvent(book, *e, "opinion_withdrawn", actor);
    return ScriptedAnswer::json(200, opinion.dump());
}

} // namespace

void installLocalCounsel(test::FakeFirmService &service, const std::string &accountID, LocalCounselSignedInCheck signedIn,
    const HostileTexts *hostile)
{
    // The handlers share ownership, which keeps the book alive after this function returns.
    auto book = std::make_shared<CounselBook>();
    book->engagements.push_back(engagement("lc-eng-sg-001", "新加坡子公司个人数据跨境传输合规意见", "LC-2026-SG-001",
                                           accountID, "conflict_cleared", "cleared"));
    // Assigned to another account and still pending, so the demonstration account is allowed to
    // decide its conflict check.
    book->engagements.push_back(engagement("lc-eng-de-002", "德国分销协议当地法审阅", "LC-2026-DE-002", "acct-lawyer-0005",
                                           "conflict_pending", "pending"));
    json claiming = engagement("lc-eng-us-003", "美国州税登记代办", "LC-2026-US-003", accountID, "conflict_cleared",
                               "cleared");
    // The only seeded engagement with one of the four outcome flags set to true.
    claiming["government_submission_performed"] = true;
    book->engagements.push_back(claiming);
    // Every engagement gets its first event here, so none of these event lists starts out empty.
    for (const auto &e : book->engagements)
        addEvent(*book, e, "engagement_created", "acct-ops-0002");
    // Written after the first event and without touch, so the version stays 1 and that event's
    // snapshot does not contain these two fields. Index 0 is still lc-eng-sg-001 here; the rows
    // added below would take its place.
    book->engagements[0]["conflict_reference"] = "CC-2026-118";
    book->engagements[0]["conflict_checked_by_user_id"] = "acct-partner-0003";
    // The version repeats that of lc-eng-de-002. conflictCheck compares against the engagement and
    // not this entry, so the two must agree for a caller who sends the number shown in the queue.
    book->queue.push_back({ { "engagement_id", "lc-eng-de-002" },
                            { "engagement_version", 1 },
                            { "enterprise_subject_sha256", sha256("enterprise") },
                            { "project_subject_sha256", sha256("project") },
                            { "engagement_subject_sha256", sha256("engagement-de") },
                            { "conflict_status", "pending" },
                            { "valid_until", "2027-01-31T00:00:00Z" },
                            { "sla_due_at", "2026-12-20T10:00:00Z" } });

    if (hostile) {
        // 200 more, first, with the hostile texts in their titles and references; the first with 2,500 events.
        for (int n = 0; n < hostile->rows; ++n) {
            const std::string id = "lc-eng-h-" + std::to_string(1000 + n);
            // Even rows belong to the demonstration account and are cleared, so it can file
            // opinions on them. Odd rows belong to another lawyer and are pending.
            json e = engagement(id, n == 0 ? hostile->runaway : "当地法意见 " + hostile->pick(n),
                                n == 1 ? hostile->longest(2000) : "LC-H-" + std::to_string(1000 + n) + " " + hostile->pick(n + 1),
                                n % 2 ? "acct-lawyer-0005" : accountID, n % 2 ? "conflict_pending" : "conflict_cleared",
                                n % 2 ? "pending" : "cleared");
            // The record's version rises with its events, so row 0 ends at version 2500 and a
            // write to it must expect that number. Only the first event of a row is
            // "engagement_created".
            for (int version = 1; version <= (n == 0 ? 2500 : 1); ++version) {
                e["version"] = version;
                addEvent(*book, e, version == 1 ? "engagement_created" : "conflict_cleared", "acct-ops-0002");
            }
            if (n == 3) {
                // A reference and a status past any line: the card shows them whole.
                e["engagement_reference"] = hostile->longest(300);
                // Replaces the status after the row's event was added, so the snapshot in that
                // event still reflects "conflict_pending".
                e["status"] = hostile->longest(200);
            }
            // Even rows are the cleared ones, so only they name a reference and the person who
            // checked.
            if (n % 2 == 0) {
                e["conflict_reference"] = hostile->pick(n, false);
                e["conflict_checked_by_user_id"] = "acct-partner-0003";
            }
            // Row n lands at index n, which keeps the rows in order and pushes the three
            // demonstration engagements behind them. The record is moved from, so it must not be
            // used after this.
            book->engagements.insert(book->engagements.begin() + n, std::move(e));
        }
    }

    // The request is ignored: whoever is signed in acts as the account given at install.
    const auto actorOf = [accountID](const RecordedRequest &) { return accountID; };
    service.answerPrefix("GET", prefix, [book, signedIn](const RecordedRequest &request) {
        if (!signedIn(request))
            return detail(401, "登录已过期");
        std::lock_guard lock(book->mutex);
        const std::string rest = request.path.substr(std::string(prefix).size());
        // Lists go out as bare arrays with no count, at most 200 records at a time.
        if (rest == "engagements")
            return ScriptedAnswer::json(200, listWindow(json(book->engagements), request.query, 200).dump());
        if (rest == "conflict-checks")
            return ScriptedAnswer::json(200, listWindow(json(book->queue), request.query, 200).dump());
        std::string kind, id, action;
        if (split(request.path, kind, id, action) && kind == "engagements" && action == "events") {
            // Checked first, because indexing the events with an unknown id would add an empty
            // list for it.
            if (!findEngagement(*book, id))
                return detail(404, "事项不存在。");
            // The 2,500 events of lc-eng-h-1000 take several requests: offset=2400 returns the
            // last 100.
            return ScriptedAnswer::json(200, listWindow(json(book->events[id]), request.query, 200).dump());
        }
        return detail(404, "not found");
    });
    // Registered for both PATCH and POST, so each branch tests the method itself.
    const auto write = [book, signedIn, actorOf](const RecordedRequest &request) {
        if (!signedIn(request))
            return detail(401, "登录已过期");
        // Held until the command has answered, so the version it compared cannot change before it
        // writes.
        std::lock_guard lock(book->mutex);
        std::string kind, id, action;
        if (!split(request.path, kind, id, action))
            return detail(404, "not found");
        const json body = bodyOf(request);
        const std::string actor = actorOf(request);
        // Comes before the engagement lookup, because the id in this path is that of an opinion.
        if (kind == "opinions" && action == "withdraw" && request.method == "PATCH")
            return withdrawOpinion(*book, id, body, actor);
        json *e = kind == "engagements" ? findEngagement(*book, id) : nullptr;
        if (!e)
            return detail(404, "事项不存在。");
        if (action == "conflict-check" && request.method == "PATCH")
            return conflictCheck(*book, *e, body, actor);
        if (action == "opinions" && request.method == "POST")
            return createOpinion(*book, *e, body, actor);
        // A known engagement with an unknown action, or with the wrong method for it, ends here.
        return detail(404, "not found");
    };
    // Both methods run the same handler and differ only in the HostileWrite mode they are wrapped
    // with.
    service.answerPrefix("PATCH", prefix, hostileWrite(hostile, HostileWrite::emptyForbidden, write));
    service.answerPrefix("POST", prefix, hostileWrite(hostile, HostileWrite::htmlPage, write));
}

} // namespace varnel::sandbox
