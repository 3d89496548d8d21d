/*
 * Pins down how evidence, documents, source indexes and source pages are decoded, and how a
 * resource address is checked and compared. Length limits are tested at the last accepted size and
 * one beyond it, so a limit that moves by one is noticed. Decoding checks each record by itself;
 * whether an index suits a given resource is a separate step, tested by passing the resource to
 * validated(). Failures outside decoding are told apart by their error, either invalid input or a
 * resource mismatch.
 */
#include "Dossier/DossierResources.h"

#include "DossierFixtures.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace {

using namespace varnel;
using namespace varnel::test;

TEST(DossierEvidence, DecodesItsReadFieldsAndBounds)
{
    const auto evidence = decodeJSON<DossierEvidence>(evidenceJSON());
    // Compares the whole record, so the order of the values must follow the order of the fields in
    // the struct.
    EXPECT_EQ(evidence, (DossierEvidence {"ev-1", "case-1", "借款合同原件", "书证", "pdf", true}));

    // Gives the other known keys an array, whatever type they would normally have. Decoding must
    // still give an equal record, which shows that their values have no influence on it.
    Json everyKey = evidenceJSON();
    for (const char *key : {"event_date", "proof_purpose", "original_status", "collection_method", "collected_at",
                            "content_text", "summary", "file_hash_sha256", "integrity_status", "verification_notes",
                            "custody_notes", "extraction_engine", "extracted_at", "updated_at"})
        everyKey[key] = Json::array(); // accepted and never looked at
    EXPECT_EQ(decodeJSON<DossierEvidence>(everyKey), evidence);

    // Removes keys that a record can do without. A missing file type becomes an empty optional and
    // not an error.
    Json onlyRead = evidenceJSON();
    onlyRead.erase("source");
    onlyRead.erase("created_at");
    onlyRead.erase("file_type");
    EXPECT_EQ(decodeJSON<DossierEvidence>(onlyRead).fileType, std::nullopt);

    // The name limit counts characters and not bytes: the repeated character takes three bytes in
    // UTF-8, so 500 of them fill 1500 bytes and must still pass. A file type may be missing, but
    // one that is given has to keep the length and spacing rules.
    expectMutations<DossierEvidence>(evidenceJSON(), {
        {"name of 500", set("name", repeated("证", 500)), true},
        {"name of 501", set("name", repeated("证", 501)), false},
        {"evidence type of 100", set("evidence_type", repeated("a", 100)), true},
        {"evidence type of 101", set("evidence_type", repeated("a", 101)), false},
        {"file type of 101", set("file_type", repeated("a", 101)), false},
        {"file type with trailing space", set("file_type", "pdf "), false},
        {"id with a slash", set("id", "ev/1"), false},
        {"case id of 129", set("case_id", repeated("c", 129)), false},
        {"case id of 128", set("case_id", repeated("c", 128)), true},
    });
}

TEST(DossierDocument, DecodesItsReadFieldsAndBounds)
{
    EXPECT_EQ(decodeJSON<DossierDocument>(documentJSON()),
              (DossierDocument {"doc-1", "case-1", "起诉状", "pleading", "draft", 3}));
    expectMutations<DossierDocument>(documentJSON(), {
        {"document type of 128", set("doc_type", repeated("t", 128)), true},
        {"document type of 129", set("doc_type", repeated("t", 129)), false},
        {"status of 64", set("status", repeated("s", 64)), true},
        {"status of 65", set("status", repeated("s", 65)), false},
        {"version 0", set("version", 0), false},
        {"version 1", set("version", 1), true},
        {"document_type instead of doc_type",
         [](Json &value) {
             // Copies the value before erasing the old key, so the record differs from the fixture
             // in the key's name alone. The decoder must not take document_type as a substitute.
             value["document_type"] = value["doc_type"];
             value.erase("doc_type");
         },
         false},
    });
}

// Evidence has no version of its own and expects physical pages; a document carries a version and
// expects logical sections.
TEST(DossierResource, ValidatesItsAddress)
{
    const auto evidence = DossierResource::evidence("ev-1", "case-1");
    const auto document = DossierResource::document("doc-1", "case-1", 2);
    EXPECT_EQ(evidence.version(), std::nullopt);
    EXPECT_EQ(document.version(), 2);
    EXPECT_EQ(evidence.expectedPaginationKind(), DossierPaginationKind::physicalPages);
    EXPECT_EQ(document.expectedPaginationKind(), DossierPaginationKind::logicalSections);
    EXPECT_NO_THROW(evidence.validate());
    EXPECT_NO_THROW(document.validate());

    // The factories build these addresses without complaint; the check comes only with validate().
    // The four cases are an empty id, a space in the case id, version 0 and an id that begins with
    // a dot.
    for (const auto &bad : {DossierResource::evidence("", "case-1"), DossierResource::evidence("ev-1", "case 1"),
                            DossierResource::document("doc-1", "case-1", 0),
                            DossierResource::document(".doc", "case-1", 1)}) {
        // Names the address in a failure message, since all four pass through the same check.
        SCOPED_TRACE(bad.id() + " / " + bad.caseID());
        EXPECT_EQ(errorOf([&] { bad.validate(); }), invalidInput());
    }

    // Equality covers the version and the kind as well as the ids.
    EXPECT_NE(DossierResource::document("d", "c", 1), DossierResource::document("d", "c", 2));
    EXPECT_NE(DossierResource::evidence("d", "c"), DossierResource::document("d", "c", 1));
    // Two of the three entries are equal documents built separately, so the set keeps 2. This
    // needs a hash that gives equal resources equal values.
    const std::unordered_set<DossierResource> resources {document, DossierResource::document("doc-1", "case-1", 2),
                                                         evidence};
    EXPECT_EQ(resources.size(), 2U);
}

TEST(DossierSourceIndex, DecodesAndBounds)
{
    const auto index = decodeJSON<DossierSourceIndex>(sourceIndexJSON());
    EXPECT_EQ(index.sourceVersion, 2);
    EXPECT_EQ(index.paginationKind, DossierPaginationKind::physicalPages);
    // Digests must be in lower case, so one capital letter is enough to refuse an otherwise
    // unchanged digest.
    std::string upper = digestA;
    upper[0] = 'A';
    // An index needs at least one page but may have no locators at all. The text physical_pages is
    // refused, so the enumerator's name must not be taken for the JSON value.
    expectMutations<DossierSourceIndex>(sourceIndexJSON(), {
        {"page count 0", set("page_count", 0), false},
        {"locator count 0", set("locator_count", 0), true},
        {"locator count -1", set("locator_count", -1), false},
        {"source version 0", set("source_version", 0), false},
        {"upper-case source digest", set("source_sha256", upper), false},
        {"63-character content digest", set("content_sha256", digestA.substr(1)), false},
        {"unknown pagination kind", set("pagination_kind", "physical_pages"), false},
        {"engine of 129", set("extraction_engine", repeated("e", 129)), false},
        {"blank engine", set("extraction_engine", " "), false},
    });
}

TEST(DossierSourceIndex, FitsOnlyItsKindOfResource)
{
    const auto evidenceIndex = decodeJSON<DossierSourceIndex>(sourceIndexJSON());
    // Turns the evidence index into two document indexes that differ only in the extraction
    // engine, so the engine rule is tested apart from the pagination rule.
    Json documentJSONIndex = sourceIndexJSON();
    documentJSONIndex["pagination_kind"] = "logical_sections";
    documentJSONIndex["extraction_engine"] = "stored_document_text";
    const auto documentIndex = decodeJSON<DossierSourceIndex>(documentJSONIndex);
    documentJSONIndex["extraction_engine"] = "ocr-engine";
    const auto otherEngineIndex = decodeJSON<DossierSourceIndex>(documentJSONIndex);

    const auto evidence = DossierResource::evidence("ev-1", "case-1");
    // The document is at version 3 while the index fixture is at source version 2, and the pair is
    // still accepted below. The two versions are therefore not compared by validated().
    const auto document = DossierResource::document("doc-1", "case-1", 3);
    // An index that fits is handed back with equal contents, which lets a caller check and use it
    // in one expression.
    EXPECT_EQ(evidenceIndex.validated(evidence), evidenceIndex);
    EXPECT_EQ(documentIndex.validated(document), documentIndex);
    EXPECT_EQ(errorOf([&] { documentIndex.validated(evidence); }), resourceMismatch());
    EXPECT_EQ(errorOf([&] { evidenceIndex.validated(document); }), resourceMismatch());
    // Logical sections are not enough for a document; the engine must be the one for stored
    // document text too.
    EXPECT_EQ(errorOf([&] { otherEngineIndex.validated(document); }), resourceMismatch());
    // The index has the right kind and engine, so the failure comes from version 0 in the address
    // and is reported as invalid input, not as a mismatch.
    EXPECT_EQ(errorOf([&] { documentIndex.validated(DossierResource::document("doc-1", "case-1", 0)); }),
              invalidInput());
}

TEST(DossierSourcePage, DecodesAndBounds)
{
    EXPECT_EQ(decodeJSON<DossierSourcePage>(sourcePageJSON()).pageText, "第一条 借款金额");
    // The text limit also counts characters, since 250000 of these three-byte characters make
    // 750000 bytes. Empty text and text of nothing but white space are valid, so a blank page is
    // not an error.
    expectMutations<DossierSourcePage>(sourcePageJSON(), {
        {"page text of 250000", set("page_text", repeated("律", 250'000)), true},
        {"page text of 250001", set("page_text", repeated("律", 250'001)), false},
        {"empty page text", set("page_text", ""), true},
        {"page text with control characters", set("page_text", " \r\n\t"), true},
        {"page number 0", set("page_number", 0), false},
        {"source version 0", set("source_version", 0), false},
        {"snapshot id with a space", set("extraction_snapshot_id", "snap 1"), false},
    });
}

} // namespace
