/*
 * Answers the entity-diligence routes of the fake firm service from an in-memory ledger of
 * subjects, each with its authorizations, snapshots, relationships, corrections and a hash-chained
 * event log. Installing it seeds the ledger, optionally adds hostile data, and registers one list
 * route, one read prefix and one write prefix that share the ledger under its mutex. A write needs
 * an idempotency key; it changes one subject, appends an event, refreshes the subject's counts and
 * stores its answer for replay. Reads return what the seeds and earlier writes left behind.
 */
#include "SandboxEntityDiligence.h"

#include "SandboxListWindow.h"

#include "Transport/ValueForms.h"

#include <QCryptographicHash>

#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace varnel::sandbox {

namespace {

using json = nlohmann::json;
using test::RecordedRequest;
using test::ScriptedAnswer;

// Both the route registrations and pieces depend on this prefix; pieces cuts exactly its length
// from the request path.
constexpr std::string_view root = "/entity-diligence/subjects";
// A fixed time instead of the clock keeps the seeded records, and the event hashes computed over
// them, the same on every run.
constexpr const char *now = "2026-12-01T08:00:00Z";
// The records a list of subjects or of a subject's records holds at most; a subject's events are not paged.
constexpr std::size_t listMaximum = 100;

// Returns 64 lower-case hex digits computed over the text's UTF-8 bytes.
std::string sha256(const std::string &text)
{
    return QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Sha256).toHex().toStdString();
}

ScriptedAnswer detail(int status, const std::string &text)
{
    return ScriptedAnswer::json(status, json { { "detail", text } }.dump());
}

// The record is what a list or a single read returns. Its count fields are derived from the
// vectors beside it, so code that changes snapshots, relationships or corrections must call
// refreshCounts afterwards.
struct Subject
{
    json record;
    std::vector<json> authorizations, snapshots, relationships, corrections, events;
};

// The members take no lock themselves. The route handlers lock the mutex and hold it for the whole
// of read or write.
struct Ledger
{
    std::mutex mutex;
    std::vector<Subject> subjects;
    // Holds the status and body of successful writes only, so a refused request may be sent again
    // under the same key.
    std::map<std::string, std::pair<int, json>> replays;  // idempotency key → first answer
    // One counter serves all prefixes: a first created subject is subj-1, and an authorization
    // added after it is auth-2.
    int counter = 0;

    // The pointer leads into the vector and is good only until a subject is added. In write, the
    // branch that uses it never adds one.
    Subject *find(const std::string &id)
    {
        for (Subject &subject : subjects)
            if (subject.record["id"] == id)
                return &subject;
        return nullptr;
    }
    std::string nextID(const std::string &prefix) { return prefix + "-" + std::to_string(++counter); }
};

// Works on its own copy and overwrites fields of the same name, so a request body cannot set these
// values itself. The provider fields go on subjects and snapshots; authorizations are marked
// without them.
json markers(json record, bool provider)
{
    record["external_query_performed"] = false;
    if (provider) {
        record["provider_connection_state"] = "not_connected";
        record["automated_credit_score"] = nullptr;
        record["automated_adverse_action"] = false;
    }
    record["idempotent_replay"] = false;
    record["created_at"] = now;
    return record;
}

// Events form a chain. Each one stores the hash of the event before it, and its own hash covers
// that earlier hash plus its own dump, so altering an old event breaks the link to those after it.
// Sequence numbers start at 1 and have no gaps, because events are only ever appended.
void appendEvent(Subject &subject, const std::string &action, const std::string &type, const std::string &id,
                 std::int64_t version, const std::string &request)
{
    const std::int64_t sequence = static_cast<std::int64_t>(subject.events.size()) + 1;
    // The "#payload" suffix makes the payload hash differ from the request hash, though both come
    // from the same text.
    json event = { { "sequence", sequence }, { "action", action }, { "resource_type", type }, { "resource_id", id },
                   { "resource_version", version }, { "request_sha256", sha256(request) },
                   { "payload_sha256", sha256(request + "#payload") }, { "created_at", now } };
    // Stays empty for a subject's first event, which then carries no previous_event_sha256 key at
    // all.
    std::string previous;
    if (!subject.events.empty()) {
        previous = subject.events.back()["event_sha256"].get<std::string>();
        event["previous_event_sha256"] = previous;
    }
    // The hash is taken before event_sha256 is added, so it does not cover itself. To recompute
    // it, remove that key, dump the rest and put the previous hash in front.
    event["event_sha256"] = sha256(previous + event.dump());
    subject.events.push_back(std::move(event));
}

// Recounts from the vectors instead of adjusting by one, so it can run after any change and be
// repeated without harm. Every snapshot must carry is_current as a boolean and every correction a
// status. For the seeded main subject it finds 2 snapshots, 1 of them current, 2 relationships and
// 1 pending correction.
void refreshCounts(Subject &subject)
{
    int current = 0, pending = 0;
    for (const json &snapshot : subject.snapshots)
        current += snapshot["is_current"].get<bool>();
    for (const json &correction : subject.corrections)
        pending += correction["status"] == "pending_review";
    subject.record["snapshot_count"] = subject.snapshots.size();
    subject.record["current_snapshot_count"] = current;
    subject.record["relationship_count"] = subject.relationships.size();
    subject.record["pending_correction_count"] = pending;
    subject.record["updated_at"] = now;
}

void seed(Ledger &ledger)
{
    Subject main;
    main.record = markers({ { "id", "subj-huadong" }, { "scope_type", "counterparty" }, { "entity_type", "company" },
                            { "legal_name", "华东精密制造有限公司" }, { "jurisdiction_code", "CN-SH" },
                            { "registration_identifier_sha256", sha256("91310000MA1FL0001X") },
                            { "registration_identifier_masked", "9131********001X" },
                            { "aliases", json::array({ "华东精密", "Huadong Precision" }) } },
                          true);
    // The revoked variant has version 2 because a revocation raises the version by one, just as
    // the revoke write does, and it carries the three revocation fields that a valid authorization
    // lacks.
    const auto authorization = [](const std::string &id, bool valid) {
        json a = markers({ { "id", id }, { "subject_id", "subj-huadong" }, { "lawful_purpose", "counterparty_due_diligence" },
                           { "legal_basis_code", "contract_necessity" }, { "purpose_description", "并购交易前对交易对手的尽职调查" },
                           { "allowed_categories", json::array({ "ownership", "registration" }) },
                           { "authorization_evidence_sha256", sha256(id + "#evidence") },
                           { "data_subject_notice_state", "provided" }, { "valid_from", "2026-01-01T00:00:00Z" },
                           { "expires_at", "2027-12-31T00:00:00Z" }, { "retention_until", "2032-12-31T00:00:00Z" },
                           { "status", valid ? "active" : "revoked" }, { "version", valid ? 1 : 2 },
                           { "is_currently_valid", valid } },
                         false);
        if (!valid) {
            a["revocation_reason"] = "委托范围变更";
            a["revocation_evidence_sha256"] = sha256(id + "#revocation");
            a["revoked_at"] = "2026-06-01T00:00:00Z";
        }
        return a;
    };
    main.authorizations = { authorization("auth-current", true), authorization("auth-revoked", false) };
    // The current flag also drives the two state fields: true gives verified and none, false gives
    // superseded and corrected, so they cannot contradict is_current.
    const auto snapshot = [](const std::string &id, bool current, const std::string &note) {
        return markers({ { "id", id }, { "subject_id", "subj-huadong" }, { "authorization_id", "auth-current" },
                         { "category", "registration" }, { "source_type", "official_register_extract" },
                         { "source_publisher", "上海市市场监督管理局" }, { "source_reference_sha256", sha256(id + "#ref") },
                         { "source_receipt_sha256", sha256(id + "#receipt") }, { "payload_sha256", sha256(id + "#payload") },
                         { "captured_at", "2026-03-01T00:00:00Z" }, { "expires_at", "2027-03-01T00:00:00Z" },
                         { "verification_state", current ? "verified" : "superseded" }, { "provenance_note", note },
                         { "dispute_state", current ? "none" : "corrected" }, { "is_current", current } },
                       true);
    };
    main.snapshots = { snapshot("snap-2026", true, "承办律师自登记机关调取的 2026 年登记信息副本"),
                       snapshot("snap-2025", false, "2025 年登记信息副本，已被更正后的快照取代") };
    // Relationships do not go through markers, so they have no provider or external query fields
    // and set their replay flag and creation time here.
    const auto relationship = [](const std::string &id, const std::string &name, const std::string &type) {
        json r = { { "id", id }, { "subject_id", "subj-huadong" }, { "authorization_id", "auth-current" },
                   { "source_snapshot_id", "snap-2026" }, { "related_party_display_name", name },
                   { "relationship_type", type }, { "idempotent_replay", false }, { "created_at", now },
                   { "inferred_by_system", false } };
        return r;
    };
    main.relationships = { relationship("rel-holder", "东海投资控股有限公司", "shareholder"),
                           relationship("rel-affiliate", "华东精密（香港）有限公司", "affiliate") };
    main.relationships[0]["related_party_reference_sha256"] = sha256("东海投资控股");
    // Basis points are hundredths of a percent, so 2500 is a 25 percent holding. Only this
    // relationship has an ownership figure; the other one leaves the key out.
    main.relationships[0]["ownership_basis_points"] = 2500;
    // Points at the second subject seeded below, so following the link finds a subject.
    main.relationships[1]["related_subject_id"] = "subj-empty";
    // The outermost braces are the vector and the next pair is its single JSON object. This
    // pending correction refers to the older snapshot, which stays in the list beside the current
    // one.
    main.corrections = { { { "id", "corr-address" }, { "subject_id", "subj-huadong" }, { "source_snapshot_id", "snap-2025" },
                           { "reason_category", "inaccurate_record" }, { "statement", "2025 年快照中的注册地址已于当年变更。" },
                           { "evidence_sha256", sha256("corr-address#evidence") }, { "status", "pending_review" },
                           { "version", 1 }, { "idempotent_replay", false }, { "created_at", now }, { "updated_at", now },
                           { "historical_snapshot_preserved", true } } };
    // The order of these calls is the order of the chain, giving sequences 1 to 4. The last
    // argument stands in for a request body and is only hashed.
    appendEvent(main, "subject.create", "subject", "subj-huadong", 1, "seed-1");
    appendEvent(main, "authorization.create", "authorization", "auth-current", 1, "seed-2");
    appendEvent(main, "snapshot.create", "snapshot", "snap-2026", 1, "seed-3");
    appendEvent(main, "correction.create", "correction", "corr-address", 1, "seed-4");
    // Runs after all the vectors are filled, otherwise the record would show stale counts.
    refreshCounts(main);

    // Has no records and no events, so its counts are all zero and each of its lists is empty.
    Subject empty;
    empty.record = markers({ { "id", "subj-empty" }, { "scope_type", "counterparty" }, { "entity_type", "law_firm" },
                             { "legal_name", "南岸律师事务所" }, { "jurisdiction_code", "CN" },
                             { "registration_identifier_sha256", sha256("31310000XXXX") },
                             { "registration_identifier_masked", "3131****XXXX" }, { "aliases", json::array() } },
                           true);
    refreshCounts(empty);
    // The main subject must stay first, because seedHostile reaches it through front().
    ledger.subjects = { std::move(main), std::move(empty) };
}

// The demonstration's main subject with hostile texts in its names and notes and a chain of 2,000 events, then
// subjects named with the hostile texts up to the 100 a list may hold.
void seedHostile(Ledger &ledger, const HostileTexts &texts)
{
    // This reference points into the subjects vector, so all work on it has to be finished before
    // the loop at the end adds subjects and may move the storage.
    Subject &main = ledger.subjects.front();
    main.record["legal_name"] = texts.runaway;
    main.record["aliases"] = json::array({ texts.markup, texts.rightToLeft, texts.zeroWidth, texts.combining });
    main.snapshots[0]["provenance_note"] = texts.runaway;
    main.snapshots[1]["source_publisher"] = texts.markup + texts.rightToLeft;
    main.relationships[0]["related_party_display_name"] = texts.longest(2000);
    main.relationships[1]["related_party_display_name"] = texts.rightToLeft + texts.combining;
    main.corrections[0]["statement"] = texts.runaway;
    main.authorizations[0]["purpose_description"] = texts.markup + " " + texts.longest(1000);
    // An action and a resource type no event row holds on its lines.
    appendEvent(main, texts.longest(300), texts.longest(200), "snap-2026", 1, "hostile-long");
    // The chain holds five events here, four seeded and the long one above, so the loop adds 1,995
    // more. The number in the request text equals the event's sequence: the first is hostile-6
    // with sequence 6.
    while (main.events.size() < 2000) {
        const std::string n = std::to_string(main.events.size() + 1);
        appendEvent(main, "snapshot.create", "snapshot", "snap-2026", 1, "hostile-" + n);
    }
    refreshCounts(main);
    // The limit is the size of the list, not n. With two subjects seeded, the loop adds 98, from
    // subj-h-1 to subj-h-98, and the masked numbers end in 1000 to 1097.
    for (int n = 0; ledger.subjects.size() < 100; ++n) {
        Subject subject;
        const std::string id = "subj-h-" + std::to_string(n + 1);
        subject.record = markers({ { "id", id }, { "scope_type", "counterparty" }, { "entity_type", "company" },
                                   { "legal_name", "主体 " + std::to_string(n + 1) + " " + texts.pick(n) },
                                   { "jurisdiction_code", "CN" },
                                   { "registration_identifier_sha256", sha256(id) },
                                   { "registration_identifier_masked", "9131****" + std::to_string(1000 + n) },
                                   { "aliases", json::array({ texts.pick(n + 1) }) } },
                                 true);
        // Needed even though the vectors are empty, since it is what puts the zero counts and
        // updated_at into the record.
        refreshCounts(subject);
        ledger.subjects.push_back(std::move(subject));
    }
}

// Path pieces below the root: {subject}, {kind}, {child}, {verb}.
std::vector<std::string> pieces(const std::string &path)
{
    // The root itself gives no pieces, which write takes as a create.
    // "/subj-huadong/authorizations/auth-current/revoke" below the root gives four. A trailing
    // slash adds an empty last piece, so such a path matches no shorter form.
    std::vector<std::string> out;
    std::string rest = path.substr(root.size());
    // Starts at 1 to step over the slash that follows the root.
    std::size_t start = 1;
    while (start <= rest.size() && !rest.empty()) {
        const std::size_t end = rest.find('/', start);
        out.push_back(rest.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return out;
}

// Dispatches on the number of path pieces: none creates a subject, two add a record to one of its
// lists, and four act on an existing record. Each success ends with status 201, including revoke
// and resolve. The caller must hold the ledger's mutex.
ScriptedAnswer write(Ledger &ledger, const RecordedRequest &request)
{
    const auto key = request.header("Idempotency-Key").value_or("");
    if (key.empty())
        return detail(400, "缺少 Idempotency-Key。");
    // The lookup comes before the body and path are examined, so the key alone decides. A repeat
    // gets the first answer as it was then, even if the record has changed since, and adds no
    // record or event.
    if (const auto it = ledger.replays.find(key); it != ledger.replays.end()) {
        // The flag is set on a copy, so the stored answer keeps its original value.
        json replay = it->second.second;
        replay["idempotent_replay"] = true;
        return ScriptedAnswer::json(it->second.first, replay.dump());
    }
    json body;
    try {
        body = json::parse(request.body);
    } catch (const std::exception &) {
        return detail(422, "请求体无效。");
    }
    const std::vector<std::string> p = pieces(request.path);
    json result;
    if (p.empty()) {
        Subject created;
        // The body is the base of the record, and the assignments after it win over fields of the
        // same name, such as an id sent by the client. The confirmation flag belongs to the
        // request and is dropped.
        created.record = markers(body, true);
        created.record.erase("confirm_manual_record_only");
        created.record["id"] = ledger.nextID("subj");
        created.record["scope_type"] = "counterparty";
        // Must precede the copy into result, or the answer would lack the counts.
        refreshCounts(created);
        appendEvent(created, "subject.create", "subject", created.record["id"].get<std::string>(), 1, request.body);
        // Copied before the subject is moved into the ledger, because the moved-from object can no
        // longer be read for the answer.
        result = created.record;
        ledger.subjects.push_back(std::move(created));
    } else {
        Subject *subject = ledger.find(p[0]);
        if (!subject)
            return detail(404, "主体不存在。");
        const std::string sid = p[0];
        if (p.size() == 2 && p[1] == "authorizations") {
            result = markers(body, false);
            result.erase("confirm_scope_and_minimization");
            // update replaces keys that are already there, so the id, owner, status and version
            // come from the sandbox even when the body names them.
            result.update({ { "id", ledger.nextID("auth") }, { "subject_id", sid }, { "status", "active" },
                            { "version", 1 }, { "is_currently_valid", true } });
            subject->authorizations.push_back(result);
        } else if (p.size() == 4 && p[1] == "authorizations" && p[3] == "revoke") {
            // Points into the subject's own vector, so the assignments below change the stored
            // authorization; null afterwards means no id matched.
            json *target = nullptr;
            for (json &a : subject->authorizations)
                if (a["id"] == p[2])
                    target = &a;
            if (!target)
                return detail(404, "授权不存在。");
            // Optimistic locking: the caller must send the version it last saw. Revoking
            // auth-current with version 1 succeeds and leaves version 2, so a second request under
            // a new key that still says 1 gets 409. An omitted version counts as 0, which no
            // record has, since versions start at 1.
            if ((*target)["version"] != body.value("expected_version", std::int64_t { 0 }))
                return detail(409, "授权已被他人修改，请刷新后重试。");
            (*target)["status"] = "revoked";
            (*target)["is_currently_valid"] = false;
            (*target)["version"] = (*target)["version"].get<std::int64_t>() + 1;
            (*target)["revocation_reason"] = body.value("revocation_reason", "");
            (*target)["revocation_evidence_sha256"] = body.value("revocation_evidence_sha256", "");
            (*target)["revoked_at"] = now;
            result = *target;
        } else if (p.size() == 2 && p[1] == "snapshots") {
            result = markers(body, true);
            result.erase("confirm_document_import_only");
            // The new snapshot starts as current and undisputed, while earlier snapshots are left
            // untouched. One import on the seeded main subject therefore takes its current count
            // from 1 to 2.
            result.update({ { "id", ledger.nextID("snap") }, { "subject_id", sid }, { "dispute_state", "none" },
                            { "is_current", true } });
            subject->snapshots.push_back(result);
        } else if (p.size() == 2 && p[1] == "relationships") {
            // Built straight from the body without markers, so the replay flag and creation time
            // have to be set in the update below.
            result = body;
            result.erase("confirm_no_inference");
            result.update({ { "id", ledger.nextID("rel") }, { "subject_id", sid }, { "idempotent_replay", false },
                            { "created_at", now }, { "inferred_by_system", false } });
            subject->relationships.push_back(result);
        } else if (p.size() == 2 && p[1] == "corrections") {
            result = body;
            result.erase("confirm_no_silent_overwrite");
            // Starting as pending_review raises the subject's pending count at the refresh below,
            // and version 1 is what a later resolve has to quote.
            result.update({ { "id", ledger.nextID("corr") }, { "subject_id", sid }, { "status", "pending_review" },
                            { "version", 1 }, { "idempotent_replay", false }, { "created_at", now },
                            { "updated_at", now }, { "historical_snapshot_preserved", true } });
            subject->corrections.push_back(result);
        } else if (p.size() == 4 && p[1] == "corrections" && p[3] == "resolve") {
            json *target = nullptr;
            for (json &c : subject->corrections)
                if (c["id"] == p[2])
                    target = &c;
            if (!target)
                return detail(404, "更正申请不存在。");
            // Follows the same version rule as a revocation. After it, "accept" gives accepted and
            // any other decision, or none, gives rejected.
            if ((*target)["version"] != body.value("expected_version", std::int64_t { 0 }))
                return detail(409, "更正申请已被他人处理，请刷新后重试。");
            (*target)["status"] = body.value("decision", "") == "accept" ? "accepted" : "rejected";
            (*target)["version"] = (*target)["version"].get<std::int64_t>() + 1;
            (*target)["resolution_note"] = body.value("resolution_note", "");
            (*target)["resolution_evidence_sha256"] = body.value("resolution_evidence_sha256", "");
            // Only the id is noted on the correction, and only if it was sent. The snapshots are
            // not changed by a resolve.
            if (body.contains("replacement_snapshot_id"))
                (*target)["replacement_snapshot_id"] = body["replacement_snapshot_id"];
            (*target)["resolved_at"] = now;
            (*target)["updated_at"] = now;
            result = *target;
        } else {
            return detail(404, "not found");
        }
        // Action and type come from the path: a four-piece path ending in revoke logs
        // authorizations.revoke, and a two-piece one logs, for example, snapshots.create. A result
        // without a version is logged as version 1. Refused requests have returned by now and
        // leave no event.
        appendEvent(*subject, p[1] + (p.size() == 4 ? "." + p[3] : ".create"), p[1], result["id"].get<std::string>(),
                    result.value("version", std::int64_t { 1 }), request.body);
        refreshCounts(*subject);
    }
    // Reached only on success. The stored copy is separate from the ledger's record, so later
    // changes do not alter the replay.
    ledger.replays[key] = { 201, result };
    return ScriptedAnswer::json(201, result.dump());
}

ScriptedAnswer read(Ledger &ledger, const RecordedRequest &request)
{
    // At least one piece is present because the read route's prefix ends with a slash. A bare
    // trailing slash gives an empty id, which finds no subject and ends in 404.
    const std::vector<std::string> p = pieces(request.path);
    Subject *subject = ledger.find(p[0]);
    if (!subject)
        return detail(404, "主体不存在。");
    if (p.size() == 1)
        return ScriptedAnswer::json(200, subject->record.dump());
    if (p.size() != 2)
        return detail(404, "not found");
    // Holds pointers to avoid copying all five lists when one is wanted. They are valid only while
    // the caller keeps the mutex.
    const std::map<std::string, const std::vector<json> *> lists {
        { "authorizations", &subject->authorizations }, { "snapshots", &subject->snapshots },
        { "relationships", &subject->relationships }, { "corrections", &subject->corrections },
        { "events", &subject->events } };
    const auto it = lists.find(p[1]);
    if (it == lists.end())
        return detail(404, "not found");
    if (it->first == "events")
        return ScriptedAnswer::json(200, json(*it->second).dump());
    // The vector is copied into a JSON array first, so windowing works on that copy and not on the
    // ledger.
    return ScriptedAnswer::json(200, listWindow(json(*it->second), request.query, listMaximum).dump());
}

} // namespace

void installEntityDiligence(test::FakeFirmService &service, std::function<bool(const RecordedRequest &)> signedIn,
    const HostileTexts *hostile)
{
    // The handlers capture this pointer by value, so the ledger lives as long as they do. Seeding
    // is finished before any route exists and therefore runs without the lock.
    auto ledger = std::make_shared<Ledger>();
    seed(*ledger);
    if (hostile)
        seedHostile(*ledger, *hostile);
    service.answerWith("GET", std::string(root), [ledger, signedIn](const RecordedRequest &request) {
        if (!signedIn(request))
            return detail(401, "登录已过期");
        std::lock_guard lock(ledger->mutex);
        // Only the records are listed. A subject's authorizations, snapshots and other lists need
        // their own requests.
        json list = json::array();
        for (const Subject &subject : ledger->subjects)
            list.push_back(subject.record);
        return ScriptedAnswer::json(200, listWindow(list, request.query, listMaximum).dump());
    });
    service.answerPrefix("GET", std::string(root) + "/", [ledger, signedIn](const RecordedRequest &request) {
        if (!signedIn(request))
            return detail(401, "登录已过期");
        std::lock_guard lock(ledger->mutex);
        return read(*ledger, request);
    });
    // Unlike the read prefix, this one has no trailing slash, so a single handler receives both
    // the create at the root and the writes below a subject.
    service.answerPrefix("POST", std::string(root), hostileWrite(hostile, HostileWrite::htmlPage, [ledger, signedIn](const RecordedRequest &request) {
        if (!signedIn(request))
            return detail(401, "登录已过期");
        std::lock_guard lock(ledger->mutex);
        return write(*ledger, request);
    }));
}

} // namespace varnel::sandbox
