/*
 * Answers the dossier requests for a given set of cases: resource and locator reads, document
 * clearances, quality, statement bundles and export jobs. Installation builds two evidence items
 * and two documents per case and registers the routes that serve them. Resources and jobs sit in
 * one shared state behind a mutex, while locators are rebuilt from their resource on each call. An
 * export job is stored with the request that made it, and its result is worked out from that
 * request when read.
 */
#include "SandboxDossier.h"

#include "Transport/UnicodeText.h"
#include "Transport/ValueForms.h"
#include "VarnelCore/Dossier/DossierServiceScript.h"

#include <nlohmann/json.hpp>

#include <QUuid>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

namespace varnel::sandbox {

namespace {

using json = nlohmann::json;
using test::RecordedRequest;
using test::ScriptedAnswer;
namespace fixture = test::dossier;

constexpr const char *exportDemand = "firm_ordinary_action_step_up_required";

ScriptedAnswer failure(int status, const std::string &code, const std::string &message)
{
    return ScriptedAnswer::json(status, json { { "detail", { { "code", code }, { "message", message } } } }.dump());
}

// Stands for evidence and documents alike. The document flag decides the route path, the number of
// locators and whether listing them needs a clearance.
struct Resource
{
    std::string id;
    std::string name;
    bool document;
    std::string quote = {}; // a document locator's quote, when not the fixture's
};

// resources is filled during installation and searched when a bundle looks up its locators.
// jobByKey leads from an Idempotency-Key to the job it created, so the same key in two cases makes
// two jobs.
struct CaseDossier
{
    std::vector<Resource> resources;
    std::vector<json> jobs; // newest first
    std::map<std::string, std::string> jobByKey;
};

// nextJob runs across the cases: if the first export is in case c1 and the next in c2, they become
// job-c1-1 and job-c2-2.
struct State
{
    std::mutex mutex;
    std::map<std::string, CaseDossier> cases;
    int nextJob = 1;
};

// A quote of 4,000 characters, the longest span a locator may cover: far more than a locator row's three lines
// and than a tooltip holds.
std::string longQuote()
{
    // The phrase has 12 characters, so the loop stops after 334 copies at 4,008 and the resize
    // trims 8. Working in UTF-32 keeps that cut between code points, where a cut in UTF-8 bytes
    // could split one.
    const std::u32string phrase = U"借款金额及利息约定如下，";
    std::u32string quote;
    while (quote.size() < 4000)
        quote += phrase;
    quote.resize(4000);
    return unicode::toUtf8(quote);
}

// Gives a resource the same identifiers on each call, which is what lets resolve and bundleFor
// find a locator that an earlier list handed out. Evidence ev-c1-1 gets loc-ev-c1-1-1 and
// loc-ev-c1-1-2; a document gets one locator.
json locatorsOf(const Resource &resource)
{
    json items = json::array();
    const int count = resource.document ? 1 : 2;
    for (int i = 1; i <= count; ++i) {
        json item = fixture::locatorItem("loc-" + resource.id + "-" + std::to_string(i), resource.id, resource.document);
        // A document's quote must match its span, so only the evidence locators move.
        if (resource.document && !resource.quote.empty()) {
            item["locator"]["quote"] = resource.quote;
            // The end is counted in graphemes, not bytes: the long quote spans 4,000 positions
            // though it takes 12,000 bytes in UTF-8.
            item["locator"]["char_end"] = item["locator"]["char_start"].get<int>()
                + int(unicode::graphemeCount(resource.quote));
        } else if (!resource.document) {
            // Keeps the two locators apart: page 1 with characters 10 to 42, and page 2 with
            // characters 20 to 52.
            item["locator"]["page_number"] = i;
            item["locator"]["char_start"] = 10 * i;
            item["locator"]["char_end"] = 10 * i + 32;
        }
        items.push_back(item);
    }
    return items;
}

// Turns one draft into a bundle of one statement. Cited identifiers are looked up in the draft's
// order; one that matches nothing stays in source_locator_ids but adds no entry to
// source_locators. The resources belong to the shared state, so the caller holds its lock.
json bundleFor(const std::string &caseID, const json &draft, const std::vector<Resource> &resources)
{
    json sourceLocators = json::array();
    for (const auto &id : draft.value("source_locator_ids", json::array())) {
        for (const auto &resource : resources) {
            for (const auto &item : locatorsOf(resource)) {
                if (item["id"] == id)
                    sourceLocators.push_back(item["locator"]);
            }
        }
    }
    // When the draft omits object, occurred_at or place, the key is still written, with null.
    json statement = { { "statement_id", "stmt_1" },
                       { "subject", draft.value("subject", "") },
                       { "action", draft.value("action", "") },
                       { "object", draft.contains("object") ? draft["object"] : json(nullptr) },
                       { "occurred_at", draft.contains("occurred_at") ? draft["occurred_at"] : json(nullptr) },
                       { "place", draft.contains("place") ? draft["place"] : json(nullptr) },
                       { "knowledge_state", draft.value("knowledge_state", "asserted") },
                       { "polarity", draft.value("polarity", "affirmed") },
                       { "source_locator_ids", draft.value("source_locator_ids", json::array()) },
                       { "source_locators", sourceLocators } };
    return { { "contract_version", "dossier-statement-bundle.v1" },
             { "case_id", caseID },
             { "scope_binding_sha256", fixture::hex64('a') },
             { "statements", json::array({ statement }) },
             { "relations", json::array() },
             { "relations_truncated", false },
             { "omitted_relation_count", 0 },
             { "bundle_sha256", fixture::hex64('b') } };
}

// A job is born finished: it has its result and awaits human review from the start, so a client
// sees no running stage. The version and the review and signature states match those in jobResult.
json jobStatus(const std::string &jobID)
{
    return { { "contract_version", "base-dossier-export-job-status.v1" },
             { "job_id", jobID },
             { "status", "awaiting_human_review" },
             { "version", 2 },
             { "stage", { { "stage_key", "export" }, { "output_kind", "server_export_sha256" }, { "requires_human_review", true } } },
             { "checkpoint_count", 1 },
             { "has_result", true },
             { "review_status", "pending_human_review" },
             { "signature_status", "unsigned" },
             { "created_at", "2026-12-12T09:00:00Z" },
             { "updated_at", "2026-12-12T09:00:05Z" } };
}

// Makes one manifest item for each requested item. The hashes are fixture values, not computed
// from the content, while the lengths and totals are real counts of it.
json jobResult(const std::string &caseID, const json &job, const json &request)
{
    json items = json::array();
    std::int64_t characters = 0;
    std::int64_t bytes = 0;
    for (const auto &item : request.value("items", json::array())) {
        // With the template id t1 this is 16 characters but 36 bytes, as the ten Chinese
        // characters and marks take three bytes each, so the two lengths are counted apart.
        const std::string content = "# " + item.value("template_id", std::string()) + "\n待人工复核，未签署。\n";
        // Characters are code points: every byte that does not continue one starts one.
        const auto length = static_cast<std::int64_t>(
            std::count_if(content.begin(), content.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
        // Collects the rows' locators in first-seen order without repeats: rows citing a, b and
        // then b, c give a, b, c.
        json ids = json::array();
        for (const auto &row : item.value("rows", json::array()))
            for (const auto &id : row.value("source_locator_ids", json::array()))
                if (std::find(ids.begin(), ids.end(), id) == ids.end())
                    ids.push_back(id);
        items.push_back({ { "output_kind", item["output_kind"] },
                          { "logical_filename", item["logical_filename"] },
                          { "template_id", item["template_id"] },
                          { "template_version", item["template_version"] },
                          { "template_sha256", fixture::hex64('a') },
                          { "generator_version", "sandbox-1.0" },
                          { "source_locator_ids", ids },
                          { "summary_coverage", { { "total", 1 }, { "located", 1 }, { "ratio_basis_points", 10000 } } },
                          { "review_status", "pending_human_review" },
                          { "signature_status", "unsigned" },
                          { "content", content },
                          { "content_sha256", fixture::hex64('b') },
                          { "content_characters", length },
                          { "content_bytes", static_cast<std::int64_t>(content.size()) } });
        characters += length;
        bytes += static_cast<std::int64_t>(content.size());
    }
    json manifest = { { "contract_version", "base-dossier-export-manifest.v1" },
                      { "generator_version", "sandbox-1.0" },
                      { "edition", "base" },
                      { "case_id", caseID },
                      { "case_version", request.value("expected_case_version", 1) },
                      { "scope_binding_sha256", fixture::hex64('a') },
                      { "review_status", "pending_human_review" },
                      { "signature_status", "unsigned" },
                      { "items", items },
                      { "total_characters", characters },
                      { "total_bytes", bytes },
                      { "manifest_sha256", fixture::hex64('c') } };
    return { { "contract_version", "base-dossier-export-job-result.v1" },
             { "job_id", job["job_id"] },
             { "status", "awaiting_human_review" },
             { "version", 2 },
             { "review_status", "pending_human_review" },
             { "signature_status", "unsigned" },
             { "manifest", manifest } };
}

// Unreadable JSON becomes an empty object, so lookups fall back to their defaults. Resolve, for
// instance, then searches for an empty locator_id and answers 404.
json parsed(const std::string &body)
{
    try {
        return json::parse(body);
    } catch (const std::exception &) {
        return json::object();
    }
}

} // namespace

void installDossier(test::FakeFirmService &service, const std::vector<std::string> &caseIDs,
                    std::function<bool(const std::string &sessionJTI)> isNativeSession, SandboxStepUpGate gate,
                    test::FakeFirmService::Handler tokenEvidences,
    const HostileTexts *hostile)
{
    // Owned jointly by the handlers, which outlive this call and so capture by value; a reference
    // to a local would dangle.
    auto state = std::make_shared<State>();
    const auto signedIn = [isNativeSession](const RecordedRequest &request) {
        return isNativeSession(request.header("X-Tavelin-Session-JTI").value_or(""));
    };
    const auto lost = [] { return failure(401, "session_invalid", "原生专业会话无效。"); };
    const auto ok = [](const json &body) { return ScriptedAnswer::json(200, body.dump()); };

    // Each resource's identifier carries its case, so one route serves one resource.
    const auto addResource = [&](const std::string &caseID, Resource resource) {
        const std::string path = fixture::resourcePath(resource.id, resource.document);
        service.answerWith("GET", path + "/source-versions/current", [=](const RecordedRequest &request) {
            return signedIn(request) ? ok(fixture::sourceIndexBody(resource.document)) : lost();
        });
        service.answerWith("GET", path + "/source-locators", [=](const RecordedRequest &request) {
            if (!signedIn(request))
                return lost();
            // A document's list needs a clearance_id in the query, which the preflight route below
            // hands out. Evidence lists need none.
            if (resource.document && !fixture::queryValue(request.query, "clearance_id"))
                return failure(403, "clearance_required", "文书定位需要先取得展示许可。");
            return ok(fixture::pageBody(locatorsOf(resource), std::nullopt));
        });
        service.answerWith("POST", path + "/source-locators/resolve", [=](const RecordedRequest &request) {
            if (!signedIn(request))
                return lost();
            const json body = parsed(request.body);
            // Searches this resource alone, so another resource's locator gets 404 even within the
            // same case.
            for (const auto &item : locatorsOf(resource)) {
                if (item["id"] == body.value("locator_id", ""))
                    return ok(item);
            }
            return failure(404, "locator_not_found", "定位不存在。");
        });
        if (resource.document) {
            service.answerWith("POST", path + "/representation-preflights", [=](const RecordedRequest &request) {
                if (!signedIn(request))
                    return lost();
                const json body = parsed(request.body);
                // The selector names what the clearance covers: the locator list, one locator or one page.
                std::string selector = "source:" + std::to_string(fixture::documentVersion);
                // A locator wins over a page when the body names both. With a document version of
                // 3, page_number 2 gives source:3:page:2, and a body with neither gives
                // source:3:locators.
                if (body.contains("locator_id"))
                    selector += ":locator:" + body.value("locator_id", std::string());
                else if (body.contains("page_number"))
                    selector += ":page:" + std::to_string(body.value("page_number", 0));
                else
                    selector += ":locators";
                json clearance = fixture::clearanceBody(
                    "clr-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString(), selector);
                clearance["representation"] = body.value("representation", "source_locator_list");
                clearance["export_format"] = clearance["representation"];
                return ok(clearance);
            });
        }
        std::lock_guard lock(state->mutex);
        // The move has to come last, because the handlers above copy resource as they are created.
        state->cases[caseID].resources.push_back(std::move(resource));
    };

    // Filled case by case in the loop and copied into the "/evidences" handler, so that route must
    // be registered after the loop.
    json evidenceLists = json::object();
    for (const auto &caseID : caseIDs) {
        const std::string dossierPath = "/cases/" + percentEncodePath(caseID) + "/dossier";
        const auto named = [&](const char *name, int n) { return hostile ? name + hostile->pick(n) : std::string(name); };
        addResource(caseID, { "ev-" + caseID + "-1", hostile ? hostile->longest(500) : "买卖合同原件扫描件", false });
        addResource(caseID, { "ev-" + caseID + "-2", named("付款记录", 1), false });
        // The one document with a long quote, and only in the hostile run. An empty quote leaves
        // the fixture's own in place.
        addResource(caseID, { "doc-" + caseID + "-1", named("民事起诉状", 2), true, hostile ? longQuote() : std::string() });
        addResource(caseID, { "doc-" + caseID + "-2", named("证据清单", 3), true });
        json evidences = json::array();
        json documents = json::array();
        for (const auto &resource : state->cases[caseID].resources) {
            json item = resource.document ? fixture::documentItem(resource.id, caseID)
                                          : fixture::evidenceItem(resource.id, caseID);
            item["name"] = resource.name;
            (resource.document ? documents : evidences).push_back(item);
        }
        evidenceLists[caseID] = fixture::listBody(evidences);
        service.answerWith("GET", dossierPath + "/quality", [=](const RecordedRequest &request) {
            return signedIn(request) ? ok(fixture::qualityBody(caseID)) : lost();
        });
        service.answerWith("GET", "/documents/case/" + percentEncodePath(caseID), [=](const RecordedRequest &request) {
            return signedIn(request) ? ok(fixture::listBody(documents)) : lost();
        });
        service.answerWith("POST", dossierPath + "/statement-bundle", [=](const RecordedRequest &request) {
            if (!signedIn(request))
                return lost();
            const json body = parsed(request.body);
            // Compares with the same body the quality route serves, so a client that sends back
            // the version it read there passes. A missing version counts as 0.
            if (body.value("expected_case_version", 0) != fixture::qualityBody(caseID)["case_version"])
                return failure(409, "case_version_conflict", "案件版本已变化，请刷新后重试。");
            std::lock_guard lock(state->mutex);
            return ok(bundleFor(caseID, body.value("drafts", json::array()).at(0), state->cases[caseID].resources));
        });
        service.answerWith("POST", dossierPath + "/export-jobs", hostileWrite(hostile, HostileWrite::redirectOnGrant, [=](const RecordedRequest &request) {
            if (!signedIn(request))
                return lost();
            // Runs before the key is looked up or stored, so a demand leaves no job behind and the
            // client can resend with the same key.
            if (auto demand = gate(request, exportDemand))
                return *demand;
            const std::string key = request.header("Idempotency-Key").value_or("");
            std::lock_guard lock(state->mutex);
            CaseDossier &dossier = state->cases[caseID];
            // A repeated key answers with the job it made the first time and adds none. The lock
            // is held from this lookup to the insert, so two requests with one key can't both
            // create a job.
            if (const auto known = dossier.jobByKey.find(key); known != dossier.jobByKey.end()) {
                for (const auto &job : dossier.jobs) {
                    if (job["job_id"] == known->second)
                        return ScriptedAnswer::json(201, job.dump());
                }
            }
            json job = jobStatus("job-" + caseID + "-" + std::to_string(state->nextJob++));
            // Kept inside the stored job for jobResult to read later. The copy made below has it
            // erased, which leaves the stored one whole.
            job["request"] = parsed(request.body);
            dossier.jobByKey[key] = job["job_id"];
            // Goes in front, because the list's cut to 8 relies on the newest coming first.
            dossier.jobs.insert(dossier.jobs.begin(), job);
            json shown = job;
            shown.erase("request");
            return ScriptedAnswer::json(201, shown.dump());
        }));
        // One prefix serves three reads, told apart by what follows it: nothing is the list,
        // /job-c1-1 a status and /job-c1-1/result its result.
        service.answerPrefix("GET", dossierPath + "/export-jobs", [=](const RecordedRequest &request) {
            if (!signedIn(request))
                return lost();
            std::lock_guard lock(state->mutex);
            const CaseDossier &dossier = state->cases[caseID];
            const std::string rest = request.path.substr((dossierPath + "/export-jobs").size());
            if (rest.empty()) {
                json items = json::array();
                // Of ten jobs the two oldest are left out, though they can still be read by
                // identifier.
                for (std::size_t i = 0; i < std::min<std::size_t>(dossier.jobs.size(), 8); ++i) {
                    json shown = dossier.jobs[i];
                    shown.erase("request");
                    items.push_back(shown);
                }
                return ok({ { "contract_version", "base-dossier-export-job-list.v1" }, { "items", items } });
            }
            const bool result = rest.ends_with("/result");
            // Drops the leading slash and a "/result" ending: /job-c1-1/result has 16 characters,
            // and 16 - 1 - 7 leaves the 8 of job-c1-1.
            const std::string jobID = rest.substr(1, result ? rest.size() - 1 - std::string("/result").size() : std::string::npos);
            for (const auto &job : dossier.jobs) {
                if (job["job_id"] != jobID)
                    continue;
                if (result)
                    return ok(jobResult(caseID, job, job["request"]));
                json shown = job;
                shown.erase("request");
                return ok(shown);
            }
            return failure(404, "job_not_found", "导出任务不存在。");
        });
    }

    // The token channel's list and the dossier's list of one case share "/evidences".
    service.answerWith("GET", "/evidences", [=](const RecordedRequest &request) {
        const auto caseID = fixture::queryValue(request.query, "case_id");
        // Has to come before the session check: a request without a case_id goes to the token
        // channel's handler, with no native session asked for.
        if (!caseID)
            return tokenEvidences(request);
        if (!signedIn(request))
            return lost();
        // An unknown case yields an empty list, not an error. The contains check is needed because
        // the captured object is const, so a lookup can't add a missing key.
        return evidenceLists.contains(*caseID) ? ok(evidenceLists[*caseID]) : ok(fixture::listBody(json::array()));
    });
}

} // namespace varnel::sandbox
