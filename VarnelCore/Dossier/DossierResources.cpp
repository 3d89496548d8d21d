/*
 * Reads evidence items, documents, source indexes and source pages from JSON, and defines the
 * address by which a source is requested and looked up. The record readers test the keys, fill a
 * struct by position and then check its values, so a struct's member order and its braced list
 * must change together. A DossierResource is instead made in code and holds unchecked values until
 * validate() is called. DossierSourceIndex::validated() joins the two sides by testing a parsed
 * index against the resource it was requested for. The hash at the end lets resources serve as
 * keys in unordered containers.
 */
#include "Dossier/DossierResources.h"

#include "Dossier/DossierRules.h"
#include "Dossier/StrictDossier.h"

namespace varnel {

using namespace dossier;

namespace {

constexpr std::string_view storedDocumentTextEngine = "stored_document_text";

} // namespace

DossierEvidence DossierEvidence::fromJSON(const nlohmann::json &object)
{
    // The test is for known keys, not an exact set, so a key that is listed but never read can be
    // missing. A key the service adds has to be listed here before items carrying it are accepted.
    StrictDossier::requireKnownKeys(object, {
        "id", "case_id", "name", "evidence_type", "source", "event_date", "proof_purpose", "original_status",
        "collection_method", "collected_at", "file_type", "content_text", "summary", "file_hash_sha256",
        "integrity_status", "verification_notes", "custody_notes", "is_processed", "extraction_engine",
        "extracted_at", "created_at", "updated_at",
    });
    DossierEvidence evidence {
        strict::requireString(object, "id"),
        strict::requireString(object, "case_id"),
        strict::requireString(object, "name"),
        strict::requireString(object, "evidence_type"),
        strict::optionalString(object, "file_type"),
        strict::requireBool(object, "is_processed"),
    };
    // The file type is optional: when absent, the left side of the || settles the test and the
    // empty optional is never dereferenced.
    requireContract(StrictDossier::isIdentifier(evidence.id) && StrictDossier::isIdentifier(evidence.caseID)
                    && StrictDossier::isText(evidence.name, 500) && StrictDossier::isText(evidence.evidenceType, 100)
                    && (!evidence.fileType || StrictDossier::isText(*evidence.fileType, 100)));
    return evidence;
}

DossierDocument DossierDocument::fromJSON(const nlohmann::json &object)
{
    // The content key is accepted but not copied, so a listed document does not hold its text.
    StrictDossier::requireKnownKeys(object,
                                    { "id", "case_id", "name", "doc_type", "content", "status", "version",
                                      "created_at", "updated_at" });
    DossierDocument document {
        strict::requireString(object, "id"),
        strict::requireString(object, "case_id"),
        strict::requireString(object, "name"),
        strict::requireString(object, "doc_type"),
        strict::requireString(object, "status"),
        strict::requireWholeNumber(object, "version"),
    };
    requireContract(StrictDossier::isIdentifier(document.id) && StrictDossier::isIdentifier(document.caseID)
                    && StrictDossier::isText(document.name, 500) && StrictDossier::isText(document.documentType, 128)
                    && StrictDossier::isText(document.status, 64) && document.version >= 1);
    return document;
}

// Private, so evidence() and document() are the ways to build a resource from parts. They keep
// kind and version in step: evidence gets no version, a document gets the one it is given.
DossierResource::DossierResource(DossierResourceKind kind, std::string id, std::string caseID,
                                 std::optional<std::int64_t> version)
    : m_kind(kind), m_id(std::move(id)), m_caseID(std::move(caseID)), m_version(version)
{
}

DossierResource DossierResource::evidence(std::string id, std::string caseID)
{
    return DossierResource(DossierResourceKind::evidence, std::move(id), std::move(caseID), std::nullopt);
}

DossierResource DossierResource::document(std::string id, std::string caseID, std::int64_t version)
{
    return DossierResource(DossierResourceKind::document, std::move(id), std::move(caseID), version);
}

DossierPaginationKind DossierResource::expectedPaginationKind() const noexcept
{
    return m_kind == DossierResourceKind::evidence ? DossierPaginationKind::physicalPages
                                                   : DossierPaginationKind::logicalSections;
}

void DossierResource::validate() const
{
    // A version is demanded of documents only. A missing one counts as 0 and so fails the >= 1
    // test, just as an explicit 0 does.
    requireInput(StrictDossier::isIdentifier(m_id) && StrictDossier::isIdentifier(m_caseID)
                 && (m_kind == DossierResourceKind::evidence || m_version.value_or(0) >= 1));
}

DossierSourceIndex DossierSourceIndex::fromJSON(const nlohmann::json &object)
{
    StrictDossier::requireExactKeys(object,
                                    { "source_version_id", "source_version", "extraction_snapshot_id",
                                      "source_sha256", "content_sha256", "page_count", "locator_count",
                                      "pagination_kind", "extraction_engine" });
    DossierSourceIndex index {
        strict::requireString(object, "source_version_id"),
        strict::requireWholeNumber(object, "source_version"),
        strict::requireString(object, "extraction_snapshot_id"),
        strict::requireString(object, "source_sha256"),
        strict::requireString(object, "content_sha256"),
        strict::requireWholeNumber(object, "page_count"),
        strict::requireWholeNumber(object, "locator_count"),
        requireWire<DossierPaginationKind>(object, "pagination_kind"),
        strict::requireString(object, "extraction_engine"),
    };
    // An index must have at least one page but may have no locators. Whether the pagination kind
    // suits the source is left to validated(), since the record does not say if it belongs to
    // evidence or a document.
    requireContract(StrictDossier::isIdentifier(index.sourceVersionID) && index.sourceVersion >= 1
                    && StrictDossier::isIdentifier(index.extractionSnapshotID)
                    && StrictDossier::isDigest(index.sourceSHA256) && StrictDossier::isDigest(index.contentSHA256)
                    && index.pageCount >= 1 && index.locatorCount >= 0
                    && StrictDossier::isText(index.extractionEngine, 128));
    return index;
}

DossierSourceIndex DossierSourceIndex::validated(const DossierResource &resource) const
{
    // Comes first so that a malformed address is reported as bad input and not as a mismatch.
    resource.validate();
    // Evidence needs physical pages and may name any engine. A document needs logical sections and
    // also the stored text engine, so a document index with logical sections but another engine is
    // a mismatch.
    const bool fits = paginationKind == resource.expectedPaginationKind()
        && (resource.kind() == DossierResourceKind::evidence || extractionEngine == storedDocumentTextEngine);
    if (!fits)
        throw DossierClientError(DossierClientError::Kind::resourceMismatch);
    return *this;
}

DossierSourcePage DossierSourcePage::fromJSON(const nlohmann::json &object)
{
    StrictDossier::requireExactKeys(object,
                                    { "source_version", "extraction_snapshot_id", "page_number", "page_text",
                                      "page_text_sha256", "pagination_kind" });
    DossierSourcePage page {
        strict::requireWholeNumber(object, "source_version"),
        strict::requireString(object, "extraction_snapshot_id"),
        strict::requireWholeNumber(object, "page_number"),
        strict::requireString(object, "page_text"),
        strict::requireString(object, "page_text_sha256"),
        requireWire<DossierPaginationKind>(object, "pagination_kind"),
    };
    // Pages count from 1. The text has an upper limit but no lower one, so an empty page passes
    // the length test.
    requireContract(page.sourceVersion >= 1 && StrictDossier::isIdentifier(page.extractionSnapshotID)
                    && page.pageNumber >= 1 && hasAtMostCharacters(page.pageText, 250'000)
                    && StrictDossier::isDigest(page.pageTextSHA256));
    return page;
}

} // namespace varnel

// Equal resources must give equal hashes, so only values that operator== also compares may go in.
// A member added to the class can be left out here at the cost of more collisions, but nothing
// outside the comparison may be added.
std::size_t std::hash<varnel::DossierResource>::operator()(const varnel::DossierResource &resource) const noexcept
{
    std::size_t seed = std::hash<std::string>()(resource.id());
    const auto combine = [&seed](std::size_t value) {
        // The shifted seed makes the result depend on the order of the calls, so swapping the id
        // and the case id generally gives another hash. The arithmetic is unsigned, where overflow
        // simply wraps.
        seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    };
    combine(std::hash<std::string>()(resource.caseID()));
    combine(static_cast<std::size_t>(resource.kind()));
    // Evidence has no version and contributes the hash of 0. A document with version 0 contributes
    // the same here, but the two still differ in kind and never compare equal.
    combine(std::hash<std::int64_t>()(resource.version().value_or(0)));
    return seed;
}
