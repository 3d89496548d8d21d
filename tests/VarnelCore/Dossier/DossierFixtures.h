/*
 * Builds valid JSON records for the dossier tests and gives them one way to break a record and
 * judge the outcome. Builders return a new Json by value, and larger records are put together from
 * smaller ones, so a test can change its copy freely. A record then passes through decodeJSON into
 * the decoder as text, and errorOf turns a thrown DossierClientError into a value that can be
 * compared. expectMutations joins these steps: it copies a valid record, applies one change,
 * decodes the result and expects either success or invalidContract.
 */
#pragma once

// Small valid fixtures of every dossier record, and the helpers the tests share.

#include "Dossier/DossierClientError.h"
#include "Dossier/DossierContractDecoder.h"
#include "Dossier/DossierExport.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace varnel {

// GoogleTest finds this overload by argument-dependent lookup, so it has to live in the namespace
// of DossierClientError. Failed comparisons then show the kind's number and the message, also for
// an error held in a std::optional.
inline void PrintTo(const DossierClientError &error, std::ostream *out)
{
    *out << "DossierClientError(" << static_cast<int>(error.kind()) << ", " << error.message() << ")";
}

} // namespace varnel

namespace varnel::test {

using Json = nlohmann::json;

// The four digests are fixed values, not hashes of the fixture texts beside them. They differ from
// one another, so a test can tell which field a decoded digest came from.
inline const std::string digestA(64, 'a');
// The 16 hex digits four times over, so 64 characters that use each digit a lower-case digest may
// contain.
inline const std::string digestB = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
inline const std::string digestC(64, 'c');
inline const std::string digestD(64, 'd');

// Works on a whole piece rather than one char, so it can also repeat a character of several UTF-8
// bytes. A count of 0 gives an empty string.
inline std::string repeated(std::string_view piece, std::size_t count)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += piece;
    return text;
}

// Parses a fixture and puts the four digests in place of "$A", "$B", "$C" and "$D".
inline Json fixture(const char *raw)
{
    Json value = Json::parse(raw);
    // A lambda declared with auto cannot name itself in its own body, so the recursion goes
    // through a std::function that is captured by reference.
    const std::function<void(Json &)> fill = [&](Json &node) {
        if (node.is_string()) {
            // The text is copied out before node is overwritten. Only a string equal to a
            // placeholder is replaced; a "$A" within longer text or in an object key stays as it
            // is.
            const auto text = node.get<std::string>();
            if (text == "$A")
                node = digestA;
            else if (text == "$B")
                node = digestB;
            else if (text == "$C")
                node = digestC;
            else if (text == "$D")
                node = digestD;
        } else if (node.is_structured()) {
            // Iterating an object yields its values by reference, so members of nested records and
            // array elements are changed in place.
            for (auto &child : node)
                fill(child);
        }
    };
    fill(value);
    return value;
}

inline Json evidenceJSON()
{
    return fixture(R"({"id": "ev-1", "case_id": "case-1", "name": "借款合同原件", "evidence_type": "书证",
        "file_type": "pdf", "is_processed": true, "source": "委托人提供", "created_at": "2026-01-02T03:04:05Z"})");
}

inline Json documentJSON()
{
    return fixture(R"({"id": "doc-1", "case_id": "case-1", "name": "起诉状", "doc_type": "pleading",
        "status": "draft", "version": 3, "content": "正文", "updated_at": "2026-01-02T03:04:05Z"})");
}

inline Json sourceIndexJSON()
{
    return fixture(R"({"source_version_id": "sv-1", "source_version": 2, "extraction_snapshot_id": "snap-1",
        "source_sha256": "$A", "content_sha256": "$B", "page_count": 4, "locator_count": 0,
        "pagination_kind": "physical", "extraction_engine": "ocr-engine"})");
}

inline Json sourcePageJSON()
{
    return fixture(R"({"source_version": 3, "extraction_snapshot_id": "snap-2", "page_number": 1,
        "page_text": "第一条 借款金额", "page_text_sha256": "$C", "pagination_kind": "logical_sections"})");
}

// Leaves room on both axes: x + width is 0.6 and y + height is 0.5, while a sum above 1 is
// refused.
inline Json boundingBoxJSON()
{
    return fixture(R"({"x": 0.1, "y": 0.2, "width": 0.5, "height": 0.3})");
}

// The evidence form has no quote key and no scope_binding_sha256 key, and even a null quote makes
// it invalid. Its span starts at 0, so a mutation of char_end alone sets the length of the span.
inline Json evidenceLocatorJSON()
{
    Json locator = fixture(R"({"contract_version": "evidence-source-locator-metadata.v1", "resource_kind": "evidence",
        "resource_id": "ev-1", "source_sha256": "$A", "source_version": 2, "extraction_snapshot_id": "snap-1",
        "page_number": 1, "char_start": 0, "char_end": 12, "quote_sha256": "$B", "anchor_sha256": "$C",
        "bounding_boxes": [], "text_direction": "ltr"})");
    locator["bounding_boxes"].push_back(boundingBoxJSON());
    return locator;
}

// The document form must carry both quote and scope_binding_sha256. The quote has 4 characters
// because the span runs from 4 to 8; a test that moves one offset has to change the quote to
// match, or set it to null.
inline Json documentLocatorJSON()
{
    return fixture(R"({"contract_version": "dossier-source-locator.v1", "resource_kind": "document",
        "resource_id": "doc-1", "source_sha256": "$A", "source_version": 3, "extraction_snapshot_id": "snap-2",
        "page_number": 1, "char_start": 4, "char_end": 8, "quote": "借款金额", "quote_sha256": "$B",
        "scope_binding_sha256": "$D", "anchor_sha256": "$C", "bounding_boxes": [], "text_direction": "rtl"})");
}

inline Json locatorEnvelopeJSON()
{
    return Json { { "id", "loc-1" }, { "locator", documentLocatorJSON() } };
}

// One locator with a further page to come; the last page would have a null next_cursor instead.
// Json::array is spelled out so that the single element surely ends up inside an array.
inline Json locatorPageJSON()
{
    return Json { { "items", Json::array({ Json { { "id", "loc-1" }, { "locator", evidenceLocatorJSON() } } }) },
                  { "next_cursor", "cursor-2" } };
}

inline Json documentPreflightJSON()
{
    return fixture(R"({"clearance_id": "clr-1", "status": "approved", "policy_version": "dlp-2026.1",
        "policy_release_id": "rel-1", "policy_release_version": "1.0.0", "policy_scope": "global",
        "policy_sha256": "$A", "expires_at": "2026-06-01T00:00:00Z", "document_snapshot_sha256": "$B",
        "export_format": "source_page_text", "representation": "source_page_text", "recipient_user_id": "user-1",
        "resource_selector": "source:3:page:1", "finding_count": 0, "finding_types": [], "scan_sha256": "$C",
        "exception_status": null})");
}

inline Json selectionJSON()
{
    return fixture(R"({"source_version": 2, "page_number": 1})");
}

inline Json evidencePreflightJSON()
{
    Json preflight = fixture(R"({"clearance_id": "clr-2", "status": "approved", "policy_version": "dlp-2026.1",
        "policy_release_id": "rel-1", "policy_release_version": "1.0.0", "policy_scope": "global",
        "policy_sha256": "$A", "expires_at": "2026-06-01T00:00:00Z", "evidence_id": "ev-1",
        "representation": "source_page", "purpose": "case_review", "selection": null,
        "text_snapshot_sha256": "$B", "finding_count": 0, "finding_types": [], "scan_sha256": "$C"})");
    // The null in the text only holds the place. The nested record comes from its own builder, so
    // its shape is written down once.
    preflight["selection"] = selectionJSON();
    return preflight;
}

// 6 + 1 + 2 + 1 + 6 = 16 scalars.
inline Json controlledPageJSON()
{
    // The watermark stands before and after the text, parted from it by line breaks. The offsets
    // count from 1 and include both ends, so 16 scalars run from 1 to 16; a longer text or
    // watermark needs a new content_end.
    return fixture(R"({"evidence_id": "ev-1", "representation": "source_page", "purpose": "case_review",
        "clearance_id": "clr-2", "watermark": "仅供案件审查", "content": "仅供案件审查\n正文\n仅供案件审查",
        "content_start": 1, "content_end": 16, "content_sha256": "$A", "watermarked_content_sha256": "$B",
        "source_version": 2, "extraction_snapshot_id": "snap-1", "page_number": 1, "pagination_kind": "physical"})");
}

// The figures agree with one another: evidence 2 + 1 = 3, documents 2 + 0 = 2, locators 30 + 90 =
// 120. Indexed resources are 4 of 5, or 8000 basis points, and 120 locators on 20 pages make 600
// per 100 pages. Changing one figure on its own breaks this agreement.
inline Json qualityJSON()
{
    return fixture(R"({"contract_version": "base-dossier-quality.v2", "case_id": "case-1", "case_version": 7,
        "evidence_count": 3, "indexed_evidence_count": 2, "unindexed_evidence_count": 1, "document_count": 2,
        "indexed_document_count": 2, "unindexed_document_count": 0, "ready_source_version_count": 4,
        "superseded_source_version_count": 1, "page_count": 20, "paragraph_locator_count": 30,
        "sentence_locator_count": 90, "locator_count": 120, "source_index_coverage_basis_points": 8000,
        "locators_per_100_pages": 600, "quality_status": "partial", "limitations": ["OCR 置信度低"],
        "quality_sha256": "$A"})");
}

inline Json criteriaJSON()
{
    return fixture(R"({"issues": ["借款"], "people": ["张三"], "date_from": "2025-01-01", "date_to": null,
        "file_types": ["pdf"], "source_versions": [2], "version_policy": "current"})");
}

inline Json decisionJSON()
{
    return fixture(R"({"resource_kind": "evidence", "resource_id": "ev-1", "source_version": 2,
        "source_sha256": "$A", "extraction_snapshot_id": "snap-1", "file_type": "pdf", "event_date": null,
        "decision": "included", "reason_codes": ["issue_match"]})");
}

// audited_source_count equals the included and excluded decisions together, 1 + 0 here, so adding
// a decision calls for a higher count to keep the plan consistent.
inline Json planJSON()
{
    Json plan = fixture(R"({"contract_version": "dossier-retrieval-plan.v1", "case_id": "case-1",
        "scope_binding_sha256": "$A", "criteria": null, "included": [], "excluded": [],
        "audited_source_count": 1, "plan_sha256": "$B"})");
    plan["criteria"] = criteriaJSON();
    plan["included"].push_back(decisionJSON());
    return plan;
}

inline Json statementJSON()
{
    Json statement = fixture(R"({"statement_id": "stmt_1", "subject": "张三", "action": "借款", "object": "十万元",
        "occurred_at": "2025-03-01", "place": null, "knowledge_state": "asserted", "polarity": "affirmed",
        "source_locator_ids": ["loc-1"], "source_locators": []})");
    statement["source_locators"].push_back(documentLocatorJSON());
    return statement;
}

// The basis is an evidence locator while statementJSON carries a document locator, so a bundle
// made of both puts the two locator forms through the decoder.
inline Json relationJSON()
{
    Json relation = fixture(R"({"relation_id": "rel_1", "relation_type": "support",
        "source_statement_id": "stmt_1", "target_statement_id": "stmt_2", "basis_locators": [],
        "omission_fields": []})");
    relation["basis_locators"].push_back(evidenceLocatorJSON());
    return relation;
}

inline Json bundleJSON()
{
    Json bundle = fixture(R"({"contract_version": "dossier-statement-bundle.v1", "case_id": "case-1",
        "scope_binding_sha256": "$A", "statements": [], "relations": [], "relations_truncated": false,
        "omitted_relation_count": 0, "bundle_sha256": "$B"})");
    bundle["statements"].push_back(statementJSON());
    bundle["relations"].push_back(relationJSON());
    return bundle;
}

inline Json stageJSON()
{
    return fixture(R"({"stage_key": "export", "output_kind": "server_export_sha256", "requires_human_review": true})");
}

// A job that has not begun: version 1, no checkpoints and no result, with updated_at one second
// after created_at.
inline Json jobStatusJSON()
{
    Json job = fixture(R"({"contract_version": "base-dossier-export-job-status.v1", "job_id": "job-1",
        "status": "queued", "version": 1, "stage": null, "checkpoint_count": 0, "has_result": false,
        "review_status": "pending_human_review", "signature_status": "unsigned",
        "created_at": "2026-01-02T03:04:05Z", "updated_at": "2026-01-02T03:04:06Z"})");
    job["stage"] = stageJSON();
    return job;
}

inline Json jobListJSON()
{
    return Json { { "contract_version", "base-dossier-export-job-list.v1" },
                  { "items", Json::array({ jobStatusJSON() }) } };
}

// Two of three is 6666.67 basis points, and the fixture holds that value rounded down.
inline Json coverageJSON()
{
    return fixture(R"({"total": 3, "located": 2, "ratio_basis_points": 6666})");
}

// 8 characters and 18 bytes of content.
inline Json manifestItemJSON(DossierExportTemplate exportTemplate = DossierExportTemplate::reviewSheet)
{
    // The counts are those of the decoded text, in which \n is one line break. Two ASCII
    // characters, five Chinese ones and the break make 8 characters, and 2 + 15 + 1 = 18 bytes in
    // UTF-8.
    Json item = fixture(R"({"output_kind": null, "logical_filename": null, "template_id": null,
        "template_version": "1.0.0", "template_sha256": "$A", "generator_version": "gen-1.2",
        "source_locator_ids": ["loc-2", "loc-1"], "summary_coverage": null, "review_status": "pending_human_review",
        "signature_status": "unsigned", "content": "# 案件审查表\n", "content_sha256": "$B",
        "content_characters": 8, "content_bytes": 18})");
    // These three fields follow the template, so they are taken from the export functions instead
    // of being written out. The content and its counts stay the same whichever template is passed.
    item["output_kind"] = toWire(exportTemplate);
    item["logical_filename"] = logicalFilename(exportTemplate);
    item["template_id"] = templateID(exportTemplate);
    item["summary_coverage"] = coverageJSON();
    return item;
}

// The totals are sums over the items: six items of 8 characters and 18 bytes give 48 and 108.
// Another template in allDossierExportTemplates, or other item content, needs new totals.
inline Json manifestJSON()
{
    Json manifest = fixture(R"({"contract_version": "base-dossier-export-manifest.v1", "generator_version": "gen-1.2",
        "edition": "base", "case_id": "case-1", "case_version": 7, "scope_binding_sha256": "$A",
        "review_status": "pending_human_review", "signature_status": "unsigned", "items": [],
        "total_characters": 48, "total_bytes": 108, "manifest_sha256": "$C"})");
    for (const auto exportTemplate : allDossierExportTemplates)
        manifest["items"].push_back(manifestItemJSON(exportTemplate));
    return manifest;
}

inline Json jobResultJSON()
{
    Json result = fixture(R"({"contract_version": "base-dossier-export-job-result.v1", "job_id": "job-1",
        "status": "awaiting_human_review", "version": 2, "review_status": "pending_human_review",
        "signature_status": "unsigned", "manifest": null})");
    result["manifest"] = manifestJSON();
    return result;
}

// Decodes the serialised text and not the Json value itself, so the decoder starts from raw text
// as it does with a response body.
template <typename T>
T decodeJSON(const Json &value)
{
    return DossierContractDecoder::decode<T>(value.dump());
}

// The DossierClientError an action throws, or nothing when it succeeds.
inline std::optional<DossierClientError> errorOf(const std::function<void()> &action)
{
    // Only DossierClientError is caught. Another exception type passes through to the test, so it
    // cannot be mistaken for success.
    try {
        action();
    } catch (const DossierClientError &error) {
        return error;
    }
    return std::nullopt;
}

// This and the next two helpers give the expected side of an errorOf comparison, each built from
// its kind alone.
inline DossierClientError invalidContract()
{
    return DossierClientError(DossierClientError::Kind::invalidContract);
}

inline DossierClientError invalidInput()
{
    return DossierClientError(DossierClientError::Kind::invalidInput);
}

inline DossierClientError resourceMismatch()
{
    return DossierClientError(DossierClientError::Kind::resourceMismatch);
}

// One change to a valid fixture and whether the record still decodes.
struct Mutation
{
    // Goes into the trace, so a failure names the row it came from.
    std::string label;
    std::function<void(Json &)> change;
    // False asks for invalidContract in particular; a rejection of another kind still fails the
    // row.
    bool accepted;
};

template <typename T>
void expectMutations(const Json &valid, const std::vector<Mutation> &mutations)
{
    for (const auto &mutation : mutations) {
        SCOPED_TRACE(mutation.label);
        // A new copy for each row keeps changes from adding up, so the rows can stand in any
        // order.
        Json value = valid;
        mutation.change(value);
        const auto error = errorOf([&] { decodeJSON<T>(value); });
        // The EXPECT macros record a failure and carry on, so one wrong row does not hide those
        // after it.
        if (mutation.accepted)
            EXPECT_EQ(error, std::nullopt);
        else
            EXPECT_EQ(error, invalidContract());
    }
}

// Sets one member; for building mutation rows.
inline std::function<void(Json &)> set(std::string key, Json value)
{
    // Key and value are moved into the closure because it runs after the arguments are gone.
    // operator[] replaces a member or adds an absent one, which is how set("quote", nullptr) gives
    // the evidence form a key it lacks.
    return [key = std::move(key), value = std::move(value)](Json &object) { object[key] = value; };
}

} // namespace varnel::test
