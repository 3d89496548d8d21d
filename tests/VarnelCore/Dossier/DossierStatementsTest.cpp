/*
 * Checks the rules for dossier statements on both paths by which they arise: drafts built by
 * constructor, and statements, relations and bundles decoded from JSON. The draft tests look at
 * the stored identifiers, the error raised and the exact encoded text. The decoding tests start
 * from an accepted fixture body, change one aspect per row and state whether the result must still
 * decode. Limits are tested from both sides, so a bound that moves by one makes a row fail.
 */
#include "Dossier/DossierContractDecoder.h"
#include "Dossier/DossierStatements.h"

#include "DossierFixtures.h"

#include <gtest/gtest.h>

namespace {

using namespace varnel;
using namespace varnel::test;

// The numbers start at 100, so up to 900 identifiers share one length and their sorted order
// equals the order in which they were made: 3 gives loc-100, loc-101, loc-102.
std::vector<std::string> identifiers(std::size_t count)
{
    std::vector<std::string> list;
    for (std::size_t i = 0; i < count; ++i)
        list.push_back("loc-" + std::to_string(100 + i));
    return list;
}

// Fixes action, knowledge state and polarity, so that a failing row points at the argument it
// varies. Being positional, a place can only be given after an explicit object and occurredAt,
// hence the std::nullopt fillers below.
DossierStatementDraft draft(std::vector<std::string> ids, std::string subject = "张三",
                            std::optional<std::string> object = std::nullopt,
                            std::optional<std::string> occurredAt = std::nullopt,
                            std::optional<std::string> place = std::nullopt)
{
    return DossierStatementDraft(std::move(subject), "借款", std::move(object), std::move(occurredAt),
                                 std::move(place), DossierKnowledgeState::asserted, DossierStatementPolarity::affirmed,
                                 ids);
}

TEST(DossierStatementDraft, KeepsUniqueSortedIdentifiers)
{
    EXPECT_EQ(draft({"b", "a", "b"}).sourceLocatorIDs(), (std::vector<std::string> {"a", "b"}));
    // Case is significant and order follows character codes: B (0x42) sorts before a (0x61), and b
    // remains a separate identifier.
    EXPECT_EQ(draft({"b", "B", "a"}).sourceLocatorIDs(), (std::vector<std::string> {"B", "a", "b"}));
    // Canonically equivalent identifiers are one identifier; the first given is kept.
    EXPECT_EQ(draft({"caf\u00E9", "cafe\u0301"}).sourceLocatorIDs(), std::vector<std::string> {"caf\u00E9"});

    // Seventeen entries go in, but the last repeats loc-100, leaving 16 distinct ones. The draft
    // is accepted, so the limit of 16 applies after duplicates are removed.
    auto seventeen = identifiers(16);
    seventeen.push_back(seventeen.front());
    EXPECT_EQ(draft(seventeen).sourceLocatorIDs().size(), 16U);
}

TEST(DossierStatementDraft, RefusesInvalidInput)
{
    struct Case {
        const char *label;
        // The draft that is built gets discarded; a row only cares whether its construction raises
        // an error.
        std::function<void()> make;
        bool accepted;
    };
    // Length limits count characters, not bytes: 物 takes three bytes in UTF-8, so the accepted
    // object of 1000 is already 3000 bytes long. occurredAt is free text, so an empty value or one
    // with surrounding blanks and a line break passes, while the subject may be neither blank nor
    // end in a space.
    const Case cases[] = {
        {"17 distinct identifiers", [] { draft(identifiers(17)); }, false},
        {"16 distinct identifiers", [] { draft(identifiers(16)); }, true},
        {"no identifier", [] { draft({}); }, false},
        {"identifier of 129", [] { draft({repeated("a", 129)}); }, false},
        {"identifier starting with a full stop", [] { draft({".a"}); }, false},
        {"identifier with a slash", [] { draft({"a/b"}); }, false},
        {"identifier with a space", [] { draft({"a b"}); }, false},
        {"object of 1000", [] { draft({"a"}, "s", repeated("物", 1000)); }, true},
        {"object of 1001", [] { draft({"a"}, "s", repeated("物", 1001)); }, false},
        {"place of 500", [] { draft({"a"}, "s", std::nullopt, std::nullopt, repeated("地", 500)); }, true},
        {"place of 501", [] { draft({"a"}, "s", std::nullopt, std::nullopt, repeated("地", 501)); }, false},
        {"subject of 501", [] { draft({"a"}, repeated("主", 501)); }, false},
        {"subject with a trailing space", [] { draft({"a"}, "张三 "); }, false},
        {"blank subject", [] { draft({"a"}, ""); }, false},
        {"empty occurredAt", [] { draft({"a"}, "s", std::nullopt, ""); }, true},
        {"any occurredAt", [] { draft({"a"}, "s", std::nullopt, " 去年\r\n "); }, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // An accepted row must raise nothing, which errorOf reports as std::nullopt; a refused one
        // must raise exactly the invalid-input error, not just some error.
        EXPECT_EQ(errorOf(c.make), c.accepted ? std::nullopt : std::optional(invalidInput()));
    }
}

TEST(DossierStatementDraft, EncodesPresentFieldsInOrder)
{
    // Comparing text rather than parsed JSON pins the key order too. Absent optional fields are
    // left out instead of being written as null, and the identifiers given as b, a come out
    // sorted.
    EXPECT_EQ(encodeDossierJSON(draft({"b", "a"}).toJSON()),
              R"({"subject":"张三","action":"借款","knowledge_state":"asserted","polarity":"affirmed",)"
              R"("source_locator_ids":["a","b"]})");
    const DossierStatementDraft full("张三", "借款", "十万元", "2025-03-01", "北京", DossierKnowledgeState::hearsay,
                                     DossierStatementPolarity::negated, {"loc-1"});
    EXPECT_EQ(encodeDossierJSON(full.toJSON()),
              R"({"subject":"张三","action":"借款","object":"十万元","occurred_at":"2025-03-01","place":"北京",)"
              R"("knowledge_state":"hearsay","polarity":"negated","source_locator_ids":["loc-1"]})");
}

TEST(DossierStatement, Rules)
{
    const auto statement = decodeJSON<DossierStatement>(statementJSON());
    EXPECT_EQ(statement.object, "十万元");
    EXPECT_EQ(statement.place, std::nullopt);
    // The combining mark row starts with the bytes of "stmt_", but U+0301 merges with the
    // underscore into one character, so the prefix no longer matches. A plain byte comparison
    // would let it through.
    expectMutations<DossierStatement>(statementJSON(), {
        {"identifier stmt", set("statement_id", "stmt"), false},
        {"identifier statement_1", set("statement_id", "statement_1"), false},
        {"any identifier after stmt_", set("statement_id", "stmt_ anything/"), true},
        {"prefix broken by a combining mark", set("statement_id", "stmt_\u0301x"), false},
        {"two identifiers, one locator", set("source_locator_ids", Json::array({"a", "b"})), false},
        {"no identifiers and no locators", [](Json &v) {
             // Both lists are emptied together so their lengths still agree. The refusal therefore
             // comes from having no source at all, not from the length mismatch tested in the row
             // above.
             v["source_locator_ids"] = Json::array();
             v["source_locators"] = Json::array();
         }, false},
        {"document locator without quote", [](Json &v) { v["source_locators"][0]["quote"] = nullptr; }, false},
        {"evidence locator with a scope binding", [](Json &v) {
             // Swaps in a whole evidence locator before adding the binding. The same locator
             // without these three changes is accepted in the next row, which ties the refusal to
             // them.
             Json locator = evidenceLocatorJSON();
             locator["contract_version"] = "dossier-source-locator.v1";
             locator["quote"] = nullptr;
             locator["scope_binding_sha256"] = digestA;
             v["source_locators"][0] = locator;
         }, false},
        {"evidence locator", [](Json &v) { v["source_locators"][0] = evidenceLocatorJSON(); }, true},
        {"knowledge state in capitals", set("knowledge_state", "Asserted"), false},
        {"unknown polarity", set("polarity", "positive"), false},
    });
}

Json relations(std::size_t count)
{
    // The copies are identical, relation_id included. Since 512 of them are accepted in a bundle,
    // decoding limits the number of relations but does not demand distinct identifiers.
    return Json(std::vector<Json>(count, relationJSON()));
}

TEST(DossierStatementRelation, Rules)
{
    // The type must match exactly: both "supports" and "Support" are refused. Basis locators must
    // number from 1 to 32, and repeated ones count towards that limit.
    expectMutations<DossierStatementRelation>(relationJSON(), {
        {"supports", set("relation_type", "supports"), false},
        {"Support", set("relation_type", "Support"), false},
        {"chronology", set("relation_type", "chronology"), true},
        {"identifier without rel_", set("relation_id", "relation_1"), false},
        {"no basis locator", set("basis_locators", Json::array()), false},
        {"32 basis locators", set("basis_locators", Json(std::vector<Json>(32, evidenceLocatorJSON()))), true},
        {"33 basis locators", set("basis_locators", Json(std::vector<Json>(33, evidenceLocatorJSON()))), false},
        {"untested statement ids and fields", [](Json &v) {
             // Statement references and omission fields are taken as they come, so code using a
             // decoded relation can't assume that they are filled in or point to an existing
             // statement.
             v["source_statement_id"] = "";
             v["omission_fields"] = Json::array({" "});
         }, true},
    });
}

TEST(DossierStatementBundle, Rules)
{
    const auto bundle = decodeJSON<DossierStatementBundle>(bundleJSON());
    EXPECT_EQ(bundle.caseID, "case-1");
    // Stops the test here if the count is wrong, before the mutation rows build on the same body.
    ASSERT_EQ(bundle.statements.size(), 1U);
    EXPECT_EQ(bundle.relations.size(), 1U);
    // Statements must number 1 to 64, relations 0 to 512. The omitted count must not be negative,
    // but it isn't compared with the truncation flag: 5 omitted in an untruncated bundle passes.
    // Unknown keys are refused at each nested level tried here, and one trailing space is enough
    // to spoil the contract version.
    expectMutations<DossierStatementBundle>(bundleJSON(), {
        {"64 statements", set("statements", Json(std::vector<Json>(64, statementJSON()))), true},
        {"65 statements", set("statements", Json(std::vector<Json>(65, statementJSON()))), false},
        {"no statement", set("statements", Json::array()), false},
        {"512 relations", set("relations", relations(512)), true},
        {"513 relations", set("relations", relations(513)), false},
        {"no relation", set("relations", Json::array()), true},
        {"not truncated but omitted 5", [](Json &v) { v["omitted_relation_count"] = 5; }, true},
        {"omitted -1", set("omitted_relation_count", -1), false},
        {"contract version changed", set("contract_version", "dossier-statement-bundle.v1 "), false},
        {"extra key in a statement", [](Json &v) { v["statements"][0]["extra"] = 1; }, false},
        {"extra key in a relation", [](Json &v) { v["relations"][0]["extra"] = 1; }, false},
        {"extra key in a locator", [](Json &v) { v["statements"][0]["source_locators"][0]["extra"] = 1; }, false},
        {"bad case id", set("case_id", "case 1"), false},
        {"bad bundle digest", set("bundle_sha256", digestA + "a"), false},
    });
}

} // namespace
