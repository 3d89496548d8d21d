/*
 * Prepares the JSON answers of a whole case and registers them by method and path on a fake HTTP
 * service, so a client's loading of a dossier can be run from end to end. The small functions each
 * build one body, and CaseScript::install joins them into routes. Quality, lists and source
 * indexes are fixed answers, while locator pages are chosen by the cursor of each request and
 * clearances are numbered as they are asked for. What the handlers need is copied or shared into
 * them, so the CaseScript need not outlive install.
 */
#pragma once

// Scripts the substitute service with one case's dossier: the quality, both lists, and for every resource its
// current source, its locator pages and, for documents, a clearance before each page.

#include "Transport/FirmProfessionalNativeSession.h"
#include "Transport/ValueForms.h"
#include "support/FakeFirmService.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace varnel::test::dossier {

using Json = nlohmann::json;

// Used both as the session's user and as the default recipient of a clearance, so the two agree
// unless a test passes another recipient.
inline const std::string actorUserID = "7f1c2b8e-3d4a-4c5b-9e7f-0a1b2c3d4e5f";
// One number for the document list, the source index, the locators and the clearance selector.
// They have to agree for a document to be consistent, and evidence sources use it too.
inline constexpr std::int64_t documentVersion = 3;

inline FirmProfessionalNativeSession nativeSession()
{
    return { "jti-0123456789abcdef", FirmProfessionalNativeSession::macOSClientID, "v1.device-0123456789",
             "6f1c2b8e-3d4a-4c5b-9e7f-0a1b2c3d4e5f", actorUserID, "8f1c2b8e-3d4a-4c5b-9e7f-0a1b2c3d4e5f",
             "partner", "mfa" };
}

// Gives text with the length of a SHA-256 digest in hex. The character must be a lower-case hex
// digit, and different letters keep the digests in one body apart.
inline std::string hex64(char c)
{
    return std::string(64, c);
}

// The figures agree with each other: 2 + 1 = 3 evidences, 2 + 0 = 2 documents, 30 + 90 = 120
// locators, and 120 locators on 20 pages make 600 per 100 pages. They are fixed and do not follow
// the lists in CaseScript.
inline Json qualityBody(const std::string &caseID)
{
    return { { "contract_version", "base-dossier-quality.v2" }, { "case_id", caseID }, { "case_version", 7 },
             { "evidence_count", 3 }, { "indexed_evidence_count", 2 }, { "unindexed_evidence_count", 1 },
             { "document_count", 2 }, { "indexed_document_count", 2 }, { "unindexed_document_count", 0 },
             { "ready_source_version_count", 4 }, { "superseded_source_version_count", 1 }, { "page_count", 20 },
             { "paragraph_locator_count", 30 }, { "sentence_locator_count", 90 }, { "locator_count", 120 },
             { "source_index_coverage_basis_points", 8000 }, { "locators_per_100_pages", 600 },
             { "quality_status", "partial" }, { "limitations", Json::array() }, { "quality_sha256", hex64('a') } };
}

inline Json evidenceItem(const std::string &id, const std::string &caseID)
{
    return { { "id", id }, { "case_id", caseID }, { "name", "借款合同" }, { "evidence_type", "书证" },
             { "is_processed", true } };
}

inline Json documentItem(const std::string &id, const std::string &caseID)
{
    return { { "id", id },           { "case_id", caseID }, { "name", "起诉状" },
             { "doc_type", "pleading" }, { "status", "draft" }, { "version", documentVersion } };
}

// The total is the number of items unless one is given, so a test can announce more than it
// delivers, such as two items with a total of 5.
inline Json listBody(Json items, std::optional<std::int64_t> total = std::nullopt)
{
    // Counted before the items are moved into the body, because the moved-from array can't be
    // relied on for its size.
    const auto count = static_cast<std::int64_t>(items.size());
    return { { "items", std::move(items) }, { "total", total.value_or(count) } };
}

// Pagination kind and engine change together, because a document's index must have both logical
// sections and the stored-text engine. The page and locator counts are fixed and independent of
// the locator pages that CaseScript serves.
inline Json sourceIndexBody(bool document)
{
    return { { "source_version_id", "sv-1" },
             { "source_version", documentVersion },
             { "extraction_snapshot_id", "snap-1" },
             { "source_sha256", hex64('a') },
             { "content_sha256", hex64('b') },
             { "page_count", 4 },
             { "locator_count", 0 },
             { "pagination_kind", document ? "logical_sections" : "physical" },
             { "extraction_engine", document ? "stored_document_text" : "ocr-engine" } };
}

inline Json locatorItem(const std::string &locatorID, const std::string &resourceID, bool document)
{
    const char *contract = document ? "dossier-source-locator.v1" : "evidence-source-locator-metadata.v1";
    Json locator = { { "contract_version", contract },
                     { "resource_kind", document ? "document" : "evidence" },
                     { "resource_id", resourceID },
                     { "source_sha256", hex64('a') },
                     { "source_version", documentVersion },
                     { "extraction_snapshot_id", "snap-1" },
                     { "page_number", 1 },
                     { "char_start", 0 },
                     { "char_end", 4 },
                     { "quote_sha256", hex64('b') },
                     { "anchor_sha256", hex64('c') },
                     { "bounding_boxes", Json::array() },
                     { "text_direction", "ltr" } };
    // Only a document's locator carries the quoted text and a scope binding; evidence gets neither
    // key. The quote has four characters, which fits the range from 0 up to but not including 4.
    if (document) {
        locator["quote"] = "借款金额";
        locator["scope_binding_sha256"] = hex64('d');
    }
    return { { "id", locatorID }, { "locator", locator } };
}

// The last page has next_cursor as an explicit null instead of leaving the key out.
inline Json pageBody(Json items, std::optional<std::string> nextCursor)
{
    return { { "items", std::move(items) }, { "next_cursor", nextCursor ? Json(*nextCursor) : Json(nullptr) } };
}

// Blocking changes the status and the finding count together, from approved with 0 to blocked with
// 1, while the list of finding types stays empty. The exception status is null unless given.
inline Json clearanceBody(const std::string &clearanceID, const std::string &selector,
                          const std::string &recipient = actorUserID, bool blocked = false,
                          std::optional<std::string> exceptionStatus = std::nullopt)
{
    return { { "clearance_id", clearanceID },
             { "status", blocked ? "blocked" : "approved" },
             { "policy_version", "dlp-2026.1" },
             { "policy_release_id", "rel-1" },
             { "policy_release_version", "1.0.0" },
             { "policy_scope", "global" },
             { "policy_sha256", hex64('a') },
             { "expires_at", "2026-06-01T00:00:00Z" },
             { "document_snapshot_sha256", hex64('b') },
             { "export_format", "source_locator_list" },
             { "representation", "source_locator_list" },
             { "recipient_user_id", recipient },
             { "resource_selector", selector },
             { "finding_count", blocked ? 1 : 0 },
             { "finding_types", Json::array() },
             { "scan_sha256", hex64('c') },
             { "exception_status", exceptionStatus ? Json(*exceptionStatus) : Json(nullptr) } };
}

// The value of one query item of a recorded query, or nothing.
inline std::optional<std::string> queryValue(const std::string &query, const std::string &name)
{
    std::size_t start = 0;
    while (start <= query.size()) {
        // Without a further separator, find gives npos, and the minimum turns that into the end of
        // the query. For "limit=50&cursor=p1" the first item ends at 8, the next starts at 9 and
        // ends at 18, and the value is p1.
        const std::size_t end = std::min(query.find('&', start), query.size());
        const std::string item = query.substr(start, end - start);
        // The equals sign is part of the comparison, so a longer name that begins the same way
        // does not match. The first match wins, an empty value comes back as empty text, and
        // percent-encoding is left as it is.
        if (item.starts_with(name + "="))
            return item.substr(name.size() + 1);
        // After the last item this moves one past the size, which ends the loop.
        start = end + 1;
    }
    return std::nullopt;
}

// Registration goes through this one function for every route of a resource, with the id encoded
// so that it stays a single path segment.
inline std::string resourcePath(const std::string &id, bool document)
{
    return (document ? "/documents/" : "/evidences/") + percentEncodePath(id);
}

// One case with the given evidences and documents, each with `pages` locator pages of `locatorsPerPage` locators;
// page k is asked for with cursor "p<k>" (none for the first). Every answer waits `delay`.
struct CaseScript
{
    std::string caseID = "case-1";
    std::vector<std::string> evidenceIDs;
    std::vector<std::string> documentIDs;
    // With zero pages there are no bodies, and every request for locators is answered with 404.
    int pages = 1;
    int locatorsPerPage = 1;
    std::chrono::milliseconds delay { 0 };

    void install(FakeFirmService &service) const
    {
        // Copies the delay instead of capturing this, because the clearance handler keeps a copy
        // of this lambda after install has returned.
        const auto answer = [delay = delay](const Json &body) {
            ScriptedAnswer scripted = ScriptedAnswer::json(200, body.dump());
            scripted.delay = delay;
            return scripted;
        };
        service.answer("GET", "/cases/" + percentEncodePath(caseID) + "/dossier/quality", answer(qualityBody(caseID)));
        Json evidences = Json::array();
        for (const auto &id : evidenceIDs)
            evidences.push_back(evidenceItem(id, caseID));
        Json documents = Json::array();
        for (const auto &id : documentIDs)
            documents.push_back(documentItem(id, caseID));
        service.answer("GET", "/evidences", answer(listBody(evidences)));
        service.answer("GET", "/documents/case/" + percentEncodePath(caseID), answer(listBody(documents)));

        // Captures by reference, which is fine only because it is called within install; the
        // handlers it registers capture by value.
        const auto resource = [&](const std::string &id, bool document) {
            const std::string path = resourcePath(id, document);
            service.answer("GET", path + "/source-versions/current", answer(sourceIndexBody(document)));
            // Bodies made once, so a long page costs the substitute nothing per answer.
            auto bodies = std::make_shared<std::vector<ScriptedAnswer>>();
            for (int page = 0; page < pages; ++page) {
                Json items = Json::array();
                // The id joins resource, page and position, as in loc-ev-1-0-2 for the third
                // locator on the first page of ev-1, so ids differ between the pages of a
                // resource.
                for (int i = 0; i < locatorsPerPage; ++i)
                    items.push_back(locatorItem("loc-" + id + "-" + std::to_string(page) + "-" + std::to_string(i),
                                                id, document));
                // With three pages the cursors are p1, p2 and then none, so a client that follows
                // them stops after the last page.
                bodies->push_back(answer(
                    pageBody(items, page + 1 < pages ? std::optional("p" + std::to_string(page + 1)) : std::nullopt)));
            }
            service.answerWith("GET", path + "/source-locators", [bodies](const RecordedRequest &request) {
                const auto cursor = queryValue(request.query, "cursor");
                // No cursor means page 0, and p2 gives index 2 once the first letter is dropped. A
                // cursor has to be a letter followed by a number, since stoul throws on anything
                // else; a number past the last page gets 404.
                const std::size_t page = cursor ? std::stoul(cursor->substr(1)) : 0;
                return page < bodies->size() ? (*bodies)[page] : ScriptedAnswer::json(404, "{}");
            });
            if (document) {
                // Each document has its own counter, shared with the handler and atomic in case
                // requests overlap. Every preflight gets a new id, such as clr-doc-1-1 and then
                // clr-doc-1-2, so a clearance used twice can be noticed.
                auto issued = std::make_shared<std::atomic<int>>(0);
                // With the version above this is source:3:locators, which ties the clearance to
                // the locators of that version.
                const std::string selector = "source:" + std::to_string(documentVersion) + ":locators";
                service.answerWith("POST", path + "/representation-preflights",
                                   [issued, id, selector, answer](const RecordedRequest &) {
                                       return answer(clearanceBody("clr-" + id + "-" + std::to_string(++*issued),
                                                                   selector));
                                   });
            }
        };
        // Evidence gets no preflight route; only documents need a clearance.
        for (const auto &id : evidenceIDs)
            resource(id, false);
        for (const auto &id : documentIDs)
            resource(id, true);
    }
};

} // namespace varnel::test::dossier
