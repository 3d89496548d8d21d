/*
 * Builds workbench snapshots directly from lists, without a client or service, and checks what the
 * constructor does to them. It keeps the first eight evidences and the first eight documents,
 * refuses an identifier shared between the two, and removes repeated locators before ordering
 * them. Identifiers are compared by canonical equivalence in these steps, so composed and
 * decomposed spellings count as one. The last tests cover the empty snapshot and the rule by which
 * a cursor counts as advanced.
 */
#include "Dossier/DossierWorkbenchSnapshot.h"

#include "DossierFixtures.h"

#include <gtest/gtest.h>

namespace {

using namespace varnel;
using namespace varnel::test;

// Numbering starts at 0, so evidences(9) ends with ev-8, which is the ninth item and the first to
// be dropped.
std::vector<DossierEvidence> evidences(std::size_t count)
{
    std::vector<DossierEvidence> list;
    for (std::size_t i = 0; i < count; ++i)
        list.push_back({"ev-" + std::to_string(i), "case-1", "证据", "书证", std::nullopt, true});
    return list;
}

std::vector<DossierDocument> documents(std::size_t count)
{
    std::vector<DossierDocument> list;
    for (std::size_t i = 0; i < count; ++i)
        list.push_back({"doc-" + std::to_string(i), "case-1", "文书", "pleading", "draft", 1});
    return list;
}

// The resource identifier is written into the decoded locator as well as the resource, so the two
// agree whichever evidence a test names.
DossierPersistedLocator locator(const std::string &id, const std::string &resourceID = "ev-1")
{
    auto decoded = decodeJSON<DossierSourceLocator>(evidenceLocatorJSON());
    decoded.resourceID = resourceID;
    return DossierPersistedLocator(id, decoded, DossierResource::evidence(resourceID, "case-1"));
}

// The 35 has no link to the lists passed in; a test reads it back to show that the count is stored
// as given, not computed.
DossierWorkbenchSnapshot snapshot(std::vector<DossierEvidence> evidenceList, std::vector<DossierDocument> documentList,
                                  const std::vector<DossierPersistedLocator> &locators = {})
{
    return DossierWorkbenchSnapshot("case-1", decodeJSON<DossierQuality>(qualityJSON()), std::move(evidenceList),
                                    std::move(documentList), {}, locators, {}, 35);
}

std::vector<std::string> idsOf(const DossierWorkbenchSnapshot &value)
{
    std::vector<std::string> ids;
    for (const auto &item : value.locators())
        ids.push_back(item.id());
    return ids;
}

TEST(DossierWorkbenchSnapshot, KeepsTheFirstEightSources)
{
    const auto twelve = snapshot(evidences(12), documents(12));
    ASSERT_EQ(twelve.evidences().size(), 8U);
    ASSERT_EQ(twelve.documents().size(), 8U);
    EXPECT_EQ(twelve.evidences().back().id, "ev-7");
    EXPECT_EQ(twelve.documents().front().id, "doc-0");
    // A list of exactly eight comes through whole and in its original order.
    EXPECT_EQ(snapshot(evidences(8), documents(3)).evidences(), evidences(8));
    EXPECT_TRUE(snapshot({}, {}).documents().empty());
    EXPECT_EQ(twelve.requestCount(), 35);
    EXPECT_EQ(twelve.caseID(), "case-1");
}

TEST(DossierWorkbenchSnapshot, LocatorsUniqueAndOrdered)
{
    EXPECT_EQ(idsOf(snapshot({}, {}, {locator("b"), locator("a"), locator("c")})),
              (std::vector<std::string> {"a", "b", "c"}));
    // Locators that differ only in case are distinct, and capitals sort first.
    EXPECT_EQ(idsOf(snapshot({}, {}, {locator("b"), locator("B")})), (std::vector<std::string> {"B", "b"}));
    // The decomposed é sorts after "f" once normalised; byte order would put it first.
    EXPECT_EQ(idsOf(snapshot({}, {}, {locator("e\u0301"), locator("f")})),
              (std::vector<std::string> {"f", "e\u0301"}));
    EXPECT_TRUE(snapshot({}, {}).locators().empty());

    const auto duplicated = snapshot({}, {}, {locator("a", "ev-1"), locator("a", "ev-2"), locator("caf\u00E9", "ev-3"),
                                              locator("cafe\u0301", "ev-4")});
    // Of several locators with one identifier the first given stays. The resources tell them
    // apart: "a" remains with ev-1 and the composed spelling with ev-3, while ev-2 and ev-4 are
    // gone.
    ASSERT_EQ(duplicated.locators().size(), 2U);
    EXPECT_EQ(duplicated.locators()[0].resource().id(), "ev-1");
    EXPECT_EQ(duplicated.locators()[1].resource().id(), "ev-3");
}

TEST(DossierWorkbenchSnapshot, RefusesAnEvidenceAndADocumentSharingAnIdentifier)
{
    auto documentList = documents(2);
    // Clashes with ev-0, the only evidence. The matching document is the second one, so a check
    // limited to the first item of each list would miss it.
    documentList[1].id = "ev-0";
    EXPECT_EQ(errorOf([&] { snapshot(evidences(1), documentList); }), invalidContract());
    documentList[1].id = "caf\u00E9";
    auto evidenceList = evidences(1);
    evidenceList[0].id = "cafe\u0301";
    EXPECT_EQ(errorOf([&] { snapshot(evidenceList, documentList); }), invalidContract());

    // A dropped ninth evidence has no index to overwrite.
    documentList[1].id = "ev-8";
    // Only ev-0 to ev-7 remain when the identifiers are compared, so a document named ev-8 clashes
    // with nothing. Comparing before cutting the list would wrongly refuse it.
    EXPECT_EQ(errorOf([&] { snapshot(evidences(9), documentList); }), std::nullopt);
}

TEST(DossierWorkbenchSnapshot, EmptyHoldsNothing)
{
    const auto &empty = DossierWorkbenchSnapshot::empty();
    // No case and no quality are told apart from blank ones: both are std::nullopt, so callers
    // have to test for presence before using them.
    EXPECT_EQ(empty.caseID(), std::nullopt);
    EXPECT_EQ(empty.quality(), std::nullopt);
    EXPECT_TRUE(empty.evidences().empty() && empty.documents().empty() && empty.sourceIndices().empty());
    EXPECT_TRUE(empty.locators().empty() && empty.cursorObservations().empty());
    EXPECT_EQ(empty.requestCount(), 0);
}

TEST(DossierCursorObservation, AdvancedUnlessTheSameCursorCameBack)
{
    struct Case {
        std::optional<std::string> previous;
        std::optional<std::string> next;
        bool advanced;
    };
    // Only two present and equal cursors count as not advanced. Two absent ones are a source with
    // a single page, which is a normal end and must not be taken for a repeated cursor.
    const Case cases[] = {
        {std::nullopt, "A", true}, {"A", std::nullopt, true}, {std::nullopt, std::nullopt, true},
        {"A", "B", true},          {"A", "A", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.previous.value_or("-") + " -> " + c.next.value_or("-"));
        EXPECT_EQ((DossierCursorObservation {c.previous, c.next}).advanced(), c.advanced);
    }
    EXPECT_EQ((DossierCursorObservation {std::nullopt, "A"}), (DossierCursorObservation {std::nullopt, "A"}));
    // Equality looks at both positions, so the same cursor received and the same cursor sent are
    // different observations.
    EXPECT_NE((DossierCursorObservation {std::nullopt, "A"}), (DossierCursorObservation {"A", std::nullopt}));
}

} // namespace
