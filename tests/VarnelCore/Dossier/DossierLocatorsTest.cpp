/*
 * Checks how source locators are decoded, how a page of them is limited and how a locator is bound
 * to its resource. Most decoding rules are rows for expectMutations, many of them placed on either
 * side of a limit. Decoding and binding are separate stages with their own errors: a malformed
 * record gives invalidContract, a decoded one that does not fit the resource gives
 * resourceMismatch, and a faulty resource gives invalidInput. decodeLocator goes through both
 * stages in one call.
 */
#include "Dossier/DossierContractDecoder.h"
#include "Dossier/DossierLocators.h"

#include "DossierFixtures.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace varnel;
using namespace varnel::test;

// The two ends of the 64-bit range serve as character offsets, where careless arithmetic on a span
// would overflow.
constexpr auto maximum = std::numeric_limits<std::int64_t>::max();
constexpr auto minimum = std::numeric_limits<std::int64_t>::min();

// The boxes are identical, so a list of them tests the count alone; repeats are allowed.
Json boxes(std::size_t count)
{
    Json list = Json::array();
    for (std::size_t i = 0; i < count; ++i)
        list.push_back(boundingBoxJSON());
    return list;
}

TEST(DossierSourceLocator, DecodesBothForms)
{
    const auto evidence = decodeJSON<DossierSourceLocator>(evidenceLocatorJSON());
    EXPECT_EQ(evidence.resourceKind, DossierResourceKind::evidence);
    // A key that is absent, as the evidence form requires, reads as an empty optional.
    EXPECT_EQ(evidence.quote, std::nullopt);
    // Comparing doubles exactly works here because dump() writes digits that parse back to the
    // same value.
    EXPECT_EQ(evidence.boundingBoxes, (std::vector<DossierBoundingBox> {{0.1, 0.2, 0.5, 0.3}}));
    EXPECT_TRUE(evidence.isEgressSafe());

    const auto document = decodeJSON<DossierSourceLocator>(documentLocatorJSON());
    EXPECT_EQ(document.quote, "借款金额");
    EXPECT_EQ(document.scopeBindingSHA256, digestD);
    EXPECT_EQ(document.textDirection, DossierTextDirection::rtl);
    EXPECT_TRUE(document.isEgressSafe());
}

TEST(DossierSourceLocator, EvidenceFormRules)
{
    // The fixture's span starts at 0, so char_end is its length: 4000 passes, 4001 and 0 do not.
    // The offsets maximum - 1 and maximum make a span of 1 and pass. From minimum to maximum the
    // length does not fit in 64 bits, so the decoder has to refuse it without relying on an
    // overflowing subtraction.
    expectMutations<DossierSourceLocator>(evidenceLocatorJSON(), {
        {"evidence form with a null quote", set("quote", nullptr), false},
        {"evidence form with a scope binding", set("scope_binding_sha256", digestA), false},
        {"evidence form for a document", set("resource_kind", "document"), false},
        {"unknown resource kind", set("resource_kind", "contract"), false},
        {"other contract version", set("contract_version", "evidence-source-locator-metadata.v2"), false},
        {"span of 4000 from 0", set("char_end", 4000), true},
        {"span of 4001", set("char_end", 4001), false},
        {"empty span", set("char_end", 0), false},
        {"negative start", [](Json &v) { v["char_start"] = -1; v["char_end"] = 5; }, false},
        {"extreme offsets", [](Json &v) { v["char_start"] = maximum - 1; v["char_end"] = maximum; }, true},
        {"span across the whole integer range", [](Json &v) { v["char_start"] = minimum; v["char_end"] = maximum; },
         false},
        {"page number 0", set("page_number", 0), false},
        {"source version 0", set("source_version", 0), false},
        {"resource id of 129", set("resource_id", repeated("r", 129)), false},
        {"upper-case anchor", set("anchor_sha256", repeated("A", 64)), false},
        {"unknown direction", set("text_direction", "ttb"), false},
        {"no boxes", set("bounding_boxes", Json::array()), true},
        {"64 boxes", set("bounding_boxes", boxes(64)), true},
        {"65 boxes", set("bounding_boxes", boxes(65)), false},
        {"a box with an extra key", [](Json &v) { v["bounding_boxes"][0]["z"] = 0; }, false},
    });
}

TEST(DossierSourceLocator, DocumentFormRules)
{
    // A quote must be as long as its span, 8 - 4 = 4, counted in characters as a reader sees them.
    // The accented e is two scalars and the flag is two more, yet each counts once; with the space
    // and the line break that makes 4. The row of three spaces moves char_end to 7 to match. The
    // evidence kind is accepted here because decoding does not tie it to a form; binding does.
    expectMutations<DossierSourceLocator>(documentLocatorJSON(), {
        {"no quote key", [](Json &v) { v.erase("quote"); }, false},
        {"no scope binding key", [](Json &v) { v.erase("scope_binding_sha256"); }, false},
        {"null quote", set("quote", nullptr), true},
        {"quote of 3 for a span of 4", set("quote", "借款金"), false},
        {"quote of 5 for a span of 4", set("quote", "借款金额额"), false},
        {"quote counts characters", set("quote", "e\u0301\U0001F1E8\U0001F1F3 \n"), true},
        {"quote of spaces", [](Json &v) { v["quote"] = "   "; v["char_end"] = 7; }, true},
        {"evidence kind decodes", set("resource_kind", "evidence"), true},
        {"bad scope binding", set("scope_binding_sha256", "abc"), false},
        {"version suffix differs", set("contract_version", "dossier-source-locator.v2"), false},
    });

    // A null quote is valid for decoding, but such a locator is not egress safe. The evidence
    // form, which has no quote at all, is.
    Json quoteless = documentLocatorJSON();
    quoteless["quote"] = nullptr;
    EXPECT_FALSE(decodeJSON<DossierSourceLocator>(quoteless).isEgressSafe());
}

TEST(DossierBoundingBox, Ranges)
{
    // The halves add up to exactly 1 in binary, so that row tests the limit itself without
    // rounding. The row above the limit gives 0.75 + 0.5 = 1.25.
    expectMutations<DossierBoundingBox>(boundingBoxJSON(), {
        {"sum exactly 1", [](Json &v) { v["x"] = 0.5; v["width"] = 0.5; }, true},
        {"integers", [](Json &v) { v["x"] = 0; v["width"] = 1; }, true},
        {"sum above 1", [](Json &v) { v["y"] = 0.75; v["height"] = 0.5; }, false},
        {"width 0", set("width", 0), false},
        {"height 0", set("height", 0.0), false},
        {"negative x", set("x", -0.1), false},
    });
    // Written as raw text because 1e400 is beyond the range of a double, so a Json fixture could
    // not hold it. The decoder has to report the failed number as invalidContract.
    const auto overflowing = R"({"x": 0, "y": 0, "width": 1e400, "height": 1})";
    EXPECT_EQ(errorOf([&] { DossierContractDecoder::decode<DossierBoundingBox>(overflowing); }), invalidContract());
}

TEST(DossierLocatorPage, ItemsCursorAndCaps)
{
    const auto page = decodeJSON<DossierLocatorPage>(locatorPageJSON());
    ASSERT_EQ(page.items.size(), 1U);
    EXPECT_EQ(page.items[0].id, "loc-1");
    EXPECT_EQ(page.nextCursor, "cursor-2");

    // Gives each item its own id, loc-0 upwards, so the row at the limit differs from the next one
    // only in its count.
    const auto items = [](std::size_t count) {
        Json list = Json::array();
        for (std::size_t i = 0; i < count; ++i)
            list.push_back({{"id", "loc-" + std::to_string(i)}, {"locator", evidenceLocatorJSON()}});
        return list;
    };
    // A page holds at most 100 items and may hold none. The next_cursor key has to be present even
    // on the last page, where it is null; an empty string does not stand for the end.
    expectMutations<DossierLocatorPage>(locatorPageJSON(), {
        {"100 items", set("items", items(100)), true},
        {"101 items", set("items", items(101)), false},
        {"empty last page", [](Json &v) { v["items"] = Json::array(); v["next_cursor"] = nullptr; }, true},
        {"no next_cursor key", [](Json &v) { v.erase("next_cursor"); }, false},
        {"empty cursor", set("next_cursor", ""), false},
        {"cursor with a slash", set("next_cursor", "a/b"), false},
        {"item with an empty id", [](Json &v) { v["items"][0]["id"] = ""; }, false},
        {"item with a bad locator", [](Json &v) { v["items"][0]["locator"]["page_number"] = 0; }, false},
    });
}

TEST(DossierLocatorEnvelope, IdentifierIsTestedOnlyWhenBound)
{
    Json envelope = locatorEnvelopeJSON();
    envelope["id"] = "";
    // The plain envelope lets an empty id through, while the view type refuses the same text.
    EXPECT_EQ(decodeJSON<DossierLocatorEnvelope>(envelope).id, "");
    EXPECT_EQ(errorOf([&] { decodeJSON<DossierLocatorEnvelopeView>(envelope); }), invalidContract());
    const auto document = DossierResource::document("doc-1", "case-1", 3);
    // With decodeLocator the empty id surfaces at the binding stage, so the error is
    // resourceMismatch and not invalidContract.
    EXPECT_EQ(errorOf([&] { DossierContractDecoder::decodeLocator(envelope.dump(), document); }), resourceMismatch());
}

TEST(DossierPersistedLocator, BindsOnlyToItsOwnResource)
{
    const auto evidenceLocator = decodeJSON<DossierSourceLocator>(evidenceLocatorJSON());
    const auto documentLocator = decodeJSON<DossierSourceLocator>(documentLocatorJSON());
    const auto evidence = DossierResource::evidence("ev-1", "case-1");
    const auto document = DossierResource::document("doc-1", "case-1", 9); // the version is not compared

    // The locator has source version 3 and the resource version 9, and they still bind.
    const DossierPersistedLocator bound("loc-1", documentLocator, document);
    EXPECT_EQ(bound.id(), "loc-1");
    EXPECT_EQ(bound.locator(), documentLocator);
    EXPECT_EQ(bound.resource(), document);
    EXPECT_NO_THROW(DossierPersistedLocator("loc-2", evidenceLocator, evidence));

    DossierSourceLocator decomposed = documentLocator;
    // Here é is a single scalar, while the resource below spells it as e followed by a combining
    // accent. The two identifiers count as equal, so a comparison of bytes would not do.
    decomposed.resourceID = "doc-\u00E9";
    const auto composedResource = DossierResource::document("doc-e\u0301", "case-1", 1);
    EXPECT_NO_THROW(DossierPersistedLocator("loc-3", decomposed, composedResource));

    DossierSourceLocator quoteless = documentLocator;
    quoteless.quote.reset();
    DossierSourceLocator evidenceKindDocumentForm = documentLocator;
    // Kind and identifier are made to fit the evidence resource, which leaves the document form as
    // the only reason for refusal.
    evidenceKindDocumentForm.resourceKind = DossierResourceKind::evidence;
    evidenceKindDocumentForm.resourceID = "ev-1";

    struct Case {
        const char *label;
        std::string id;
        DossierSourceLocator locator;
        DossierResource resource;
        // Every row expects an error; the bindings that succeed are checked above.
        DossierClientError error;
    };
    // In the row for another kind the identifiers agree, so the kind alone decides. The row with a
    // bad resource also has an empty locator id, which by itself gives resourceMismatch; getting
    // invalidInput shows that the resource is checked first. The resources are built outside
    // errorOf, so creating a faulty one does not throw, only binding to it does.
    const Case cases[] = {
        {"another resource's identifier", "loc-1", documentLocator, DossierResource::document("doc-2", "case-1", 3),
         resourceMismatch()},
        {"identifiers differing in case", "loc-1", documentLocator, DossierResource::document("DOC-1", "case-1", 3),
         resourceMismatch()},
        {"another kind", "loc-1", evidenceLocator, DossierResource::document("ev-1", "case-1", 3), resourceMismatch()},
        {"bad locator id", "loc 1", documentLocator, document, resourceMismatch()},
        {"empty locator id", "", documentLocator, document, resourceMismatch()},
        {"document form without quote", "loc-1", quoteless, document, resourceMismatch()},
        {"document form for evidence", "loc-1", evidenceKindDocumentForm, evidence, resourceMismatch()},
        {"bad resource before anything", "", evidenceLocator, DossierResource::evidence("ev-1", "case 1"),
         invalidInput()},
        {"document version 0", "loc-1", documentLocator, DossierResource::document("doc-1", "case-1", 0),
         invalidInput()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(errorOf([&] { DossierPersistedLocator(c.id, c.locator, c.resource); }), c.error);
    }
}

TEST(DossierContractDecoder, DecodesAndBindsAResolvedLocator)
{
    const auto document = DossierResource::document("doc-1", "case-1", 3);
    const std::string body = locatorEnvelopeJSON().dump();
    const auto bound = DossierContractDecoder::decodeLocator(body, document);
    EXPECT_EQ(bound.id(), "loc-1");
    EXPECT_EQ(bound.resource(), document);

    const auto otherDocument = DossierResource::document("doc-2", "case-1", 3);
    // An empty case id makes the resource itself faulty, so the result is invalidInput even though
    // the document id matches.
    const auto caseless = DossierResource::document("doc-1", "", 3);
    EXPECT_EQ(errorOf([&] { DossierContractDecoder::decodeLocator(body, otherDocument); }), resourceMismatch());
    EXPECT_EQ(errorOf([&] { DossierContractDecoder::decodeLocator(body, caseless); }), invalidInput());
    // The envelope lacks its locator, so decoding fails before there is something to bind.
    EXPECT_EQ(errorOf([&] { DossierContractDecoder::decodeLocator("{\"id\":\"loc-1\"}", document); }),
              invalidContract());
}

} // namespace
