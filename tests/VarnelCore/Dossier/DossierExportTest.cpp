/*
 * Checks the values an export is built from: rows go into items, six items into a request, and the
 * request with its case and locators into a context. Every constructor validates its own part and
 * throws invalidInput, so a finished context is consistent throughout. The helpers give valid
 * defaults at each level, which lets a test vary a single value. The later tests fix the encoded
 * JSON and the fingerprint, which must be equal for equal content and differ for any other.
 */
#include "Dossier/DossierContractDecoder.h"
#include "Dossier/DossierExport.h"

#include "DossierFixtures.h"

#include <gtest/gtest.h>

namespace {

using namespace varnel;
using namespace varnel::test;

// The character that joins fingerprint fields; the tests put it inside labels and summaries to try
// to blur the boundaries.
const std::string unitSeparator = "\x1F";

// The identifiers must differ, because a row drops duplicates: 33 equal ones would shrink to one
// and never reach the limit.
std::vector<std::string> identifiers(std::size_t count)
{
    std::vector<std::string> list;
    for (std::size_t i = 0; i < count; ++i)
        list.push_back("loc-" + std::to_string(100 + i));
    return list;
}

// Every default is valid by itself, so a refusal can be traced to the argument a test changed.
DossierExportRow row(std::string rowID = "r1", std::string label = "L", std::string summary = "S",
                     std::vector<std::string> ids = {"a"})
{
    return DossierExportRow(std::move(rowID), std::move(label), std::move(summary), ids);
}

// One item per template; the review sheet carries `first`, the others a row citing "b".
std::vector<DossierExportItem> sixItems(const DossierExportRow &first = row())
{
    std::vector<DossierExportItem> items;
    for (const auto exportTemplate : allDossierExportTemplates) {
        // Only the review sheet varies. With the default row the request cites "a" here and "b"
        // elsewhere, so a context needs both locators.
        if (exportTemplate == DossierExportTemplate::reviewSheet)
            items.emplace_back(exportTemplate, std::vector {first});
        else
            items.emplace_back(exportTemplate,
                               std::vector {row("r-" + std::string(toWire(exportTemplate)), "标签", "摘要", {"b"})});
    }
    return items;
}

// All locators point to ev-1 and differ only in identifier, case and anchor digest. The anchor is
// replaced after decoding, so one fixture can stand for a changed source position.
DossierPersistedLocator persisted(std::string id, std::string caseID = "c1", std::string anchor = digestC)
{
    auto locator = decodeJSON<DossierSourceLocator>(evidenceLocatorJSON());
    locator.anchorSHA256 = std::move(anchor);
    return DossierPersistedLocator(std::move(id), locator, DossierResource::evidence("ev-1", std::move(caseID)));
}

// The default locators are exactly the two that sixItems cites.
DossierExportContext context(const DossierExportRow &first = row(), std::int64_t version = 7,
                             std::vector<DossierPersistedLocator> locators = {persisted("a"), persisted("b")})
{
    return DossierExportContext("c1", DossierExportRequest(version, sixItems(first)), std::move(locators));
}

// Wire names, identifiers and file names are fixed strings of the contract, and the order of the
// table is the order a request must keep.
TEST(DossierExportTemplate, NamesAndOrder)
{
    struct Case {
        DossierExportTemplate value;
        const char *wire;
        const char *identifier;
        const char *filename;
    };
    const Case cases[] = {
        {DossierExportTemplate::reviewSheet, "review_sheet", "base.dossier.review-sheet", "案件审查表.md"},
        {DossierExportTemplate::evidenceList, "evidence_list", "base.dossier.evidence-list", "证据清单.md"},
        {DossierExportTemplate::contradictionTable, "contradiction_table", "base.dossier.contradiction-table",
         "矛盾表.md"},
        {DossierExportTemplate::timeline, "timeline", "base.dossier.timeline", "案件时间线.md"},
        {DossierExportTemplate::issueMatrix, "issue_matrix", "base.dossier.issue-matrix", "争点矩阵.md"},
        {DossierExportTemplate::attachmentList, "attachment_list", "base.dossier.attachment-list", "附件清单.md"},
    };
    // Fatal, so that the loop never indexes past the shorter of the two lists.
    ASSERT_EQ(std::size(cases), allDossierExportTemplates.size());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto &c = cases[i];
        SCOPED_TRACE(c.wire);
        EXPECT_EQ(allDossierExportTemplates[i], c.value);
        EXPECT_EQ(toWire(c.value), c.wire);
        EXPECT_EQ(fromWire<DossierExportTemplate>(c.wire), c.value);
        EXPECT_EQ(templateID(c.value), c.identifier);
        EXPECT_EQ(logicalFilename(c.value), c.filename);
        EXPECT_EQ(templateVersion(c.value), "1.0.0");
    }
    // Near misses give nullopt rather than an exception; neither hyphens nor capitals are
    // tolerated.
    EXPECT_EQ(fromWire<DossierExportTemplate>("review-sheet"), std::nullopt);
    EXPECT_EQ(fromWire<DossierExportTemplate>("Timeline"), std::nullopt);
}

TEST(DossierExportRow, Rules)
{
    // Identifiers are sorted and freed of duplicates on construction: b, a, b becomes a, b.
    // Encoding and fingerprint rely on this to ignore the caller's order.
    EXPECT_EQ(row("r1", "L", "S", {"b", "a", "b"}).sourceLocatorIDs(), (std::vector<std::string> {"a", "b"}));
    struct Case {
        const char *label;
        std::function<void()> make;
        bool accepted;
    };
    // Pairs of values at and just above each limit. The Chinese characters take three bytes each,
    // so 200 of them are 600 bytes: the limits count characters. A label with a leading space is
    // refused, not trimmed.
    const Case cases[] = {
        {"32 identifiers", [] { row("r1", "L", "S", identifiers(32)); }, true},
        {"33 identifiers", [] { row("r1", "L", "S", identifiers(33)); }, false},
        {"no identifier", [] { row("r1", "L", "S", {}); }, false},
        {"bad identifier", [] { row("r1", "L", "S", {"a b"}); }, false},
        {"label of 200", [] { row("r1", repeated("标", 200)); }, true},
        {"label of 201", [] { row("r1", repeated("标", 201)); }, false},
        {"summary of 4000", [] { row("r1", "L", repeated("摘", 4000)); }, true},
        {"summary of 4001", [] { row("r1", "L", repeated("摘", 4001)); }, false},
        {"row id with a space", [] { row("r 1"); }, false},
        {"label with surrounding space", [] { row("r1", " L"); }, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(errorOf(c.make), c.accepted ? std::nullopt : std::optional(invalidInput()));
    }
}

// The constructor takes only the template and the rows, so an item can't carry the file name of
// another template.
TEST(DossierExportItem, TakesItsNamesFromTheTemplate)
{
    const DossierExportItem item(DossierExportTemplate::timeline, {row()});
    EXPECT_EQ(item.logicalFilename(), "案件时间线.md");
    EXPECT_EQ(item.templateID(), "base.dossier.timeline");
    EXPECT_EQ(item.templateVersion(), "1.0.0");

    EXPECT_EQ(errorOf([] { DossierExportItem(DossierExportTemplate::timeline, {}); }), invalidInput());
    // 500 copies of one row are accepted, so row identifiers needn't be unique within an item; the
    // limit concerns only the number of rows, from 1 to 500.
    EXPECT_EQ(errorOf([] { DossierExportItem(DossierExportTemplate::timeline, std::vector(500, row())); }),
              std::nullopt);
    EXPECT_EQ(errorOf([] { DossierExportItem(DossierExportTemplate::timeline, std::vector(501, row())); }),
              invalidInput());
}

TEST(DossierExportRequest, RequiresTheSixTemplatesInOrder)
{
    EXPECT_EQ(errorOf([] { DossierExportRequest(1, sixItems()); }), std::nullopt);
    // The expected case version starts at 1.
    EXPECT_EQ(errorOf([] { DossierExportRequest(0, sixItems()); }), invalidInput());

    auto swapped = sixItems();
    std::swap(swapped[1], swapped[2]);
    auto five = sixItems();
    five.pop_back();
    auto seven = sixItems();
    seven.push_back(seven.back());
    // Replaces the last template with a copy of the fifth. The number stays six, so a check of the
    // size alone would let this pass.
    auto repeatedTemplate = sixItems();
    repeatedTemplate[5] = repeatedTemplate[4];
    for (const auto &items : {swapped, five, seven, repeatedTemplate, std::vector<DossierExportItem> {}})
        EXPECT_EQ(errorOf([&] { DossierExportRequest(3, items); }), invalidInput());
}

// Compares the encoded text, since comparing parsed values could miss a change in key order.
TEST(DossierExportRequest, EncodesEveryKeyInOrder)
{
    const auto encoded = encodeDossierJSON(DossierExportRequest(7, sixItems(row("r1", "L", "S", {"b", "a"}))).toJSON());
    EXPECT_TRUE(encoded.starts_with(
        R"({"expected_case_version":7,"items":[{"output_kind":"review_sheet","logical_filename":"案件审查表.md",)"
        R"("template_id":"base.dossier.review-sheet","template_version":"1.0.0","rows":[{"row_id":"r1",)"
        R"("label":"L","summary":"S","source_locator_ids":["a","b"]}]},{"output_kind":"evidence_list",)"))
        << encoded;
    // The prefix covers only the first item, so parsing the text confirms that it is complete JSON
    // with all six.
    EXPECT_EQ(Json::parse(encoded)["items"].size(), 6U);
}

TEST(DossierExportContext, BindsRequestCaseAndLocators)
{
    // Locators are sorted by identifier, and one that no row cites is kept, not dropped.
    const auto built = context(row(), 7, {persisted("b"), persisted("z-uncited"), persisted("a")});
    std::vector<std::string> order;
    for (const auto &locator : built.locators())
        order.push_back(locator.id());
    EXPECT_EQ(order, (std::vector<std::string> {"a", "b", "z-uncited"}));

    struct Case {
        const char *label;
        std::function<void()> make;
    };
    // Every cited identifier needs a locator. The case check covers all locators, cited or not: x
    // belongs to c2 and is refused although no row uses it.
    const Case refused[] = {
        {"a cited identifier without locator", [] { context(row(), 7, {persisted("b")}); }},
        {"an uncited locator of another case",
         [] { context(row(), 7, {persisted("a"), persisted("b"), persisted("x", "c2")}); }},
        {"a bad case identifier",
         [] { DossierExportContext("c 1", DossierExportRequest(7, sixItems()), {persisted("a"), persisted("b")}); }},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(errorOf(c.make), invalidInput());
    }
}

// The fingerprint is the joined content itself, not a digest, so the test can read its beginning
// and end.
TEST(DossierExportContext, FingerprintFollowsTheContent)
{
    const std::string fingerprint = context().fingerprint();
    // The row closes with U+001E, the item with U+001D, each joined like a field.
    const std::string expectedStart = "c1\x1F" "7\x1F" "review_sheet\x1F" "base.dossier.review-sheet\x1F"
                                      "案件审查表.md\x1F" "r1\x1F" "L\x1F" "S\x1F" "a\x1F" "\x1E\x1F" "\x1D\x1F"
                                      "evidence_list\x1F";
    // PrintToString makes the control characters visible when the comparison fails.
    EXPECT_TRUE(fingerprint.starts_with(expectedStart)) << testing::PrintToString(fingerprint);
    // Locators close the fingerprint, each as its identifier followed by its anchor digest, with
    // no separator after the last. The literals are split after \x1F because a hex escape would
    // swallow a following hex digit such as the b.
    EXPECT_TRUE(fingerprint.ends_with("a\x1F" + digestC + "\x1F" "b\x1F" + digestC));
    EXPECT_EQ(fingerprint, context().fingerprint());

    // Equal content, equal fingerprint.
    EXPECT_EQ(context(row(), 7, {persisted("b"), persisted("a")}).fingerprint(), fingerprint);
    EXPECT_EQ(context(row("r1", "L", "S", {"a", "a"})).fingerprint(), fingerprint);
    EXPECT_EQ(context(row("r1", "L", "S", {"b", "a", "b"})).fingerprint(),
              context(row("r1", "L", "S", {"a", "b"})).fingerprint());

    // Any change of content, case version or locators, another fingerprint.
    EXPECT_NE(context(row("r1", "L2")).fingerprint(), fingerprint);
    EXPECT_NE(context(row(), 8).fingerprint(), fingerprint);
    // Same identifiers, but a has moved to another anchor. The next line adds an uncited locator,
    // which changes the fingerprint as well.
    EXPECT_NE(context(row(), 7, {persisted("a", "c1", digestD), persisted("b")}).fingerprint(), fingerprint);
    EXPECT_NE(context(row(), 7, {persisted("a"), persisted("b"), persisted("c")}).fingerprint(), fingerprint);

    // Labels and summaries may hold the separator; the field boundaries must still be unambiguous.
    EXPECT_NE(context(row("r1", "L" + unitSeparator + "S", "X")).fingerprint(),
              context(row("r1", "L", "S" + unitSeparator + "X")).fingerprint());
    // Tries the same with \x1B next to the separator: joined plainly, both sides give L, \x1B,
    // \x1F, \x1F, X.
    EXPECT_NE(context(row("r1", "L\x1B", unitSeparator + "X")).fingerprint(),
              context(row("r1", "L\x1B" + unitSeparator, "X")).fingerprint());
    // ... and so may they hold the boundary marks.
    EXPECT_NE(context(row("r1", "L", "S\x1F\x1E")).fingerprint(), context(row("r1", "L", "S")).fingerprint());
    EXPECT_NE(context(row("r1", "L\x1F\x1E\x1F\x1D", "S")).fingerprint(),
              context(row("r1", "L", "S")).fingerprint());
}

TEST(DossierExportContext, RowBoundariesTakePartInTheFingerprint)
{
    // r1 citing x1 and y1, then r2 (labelled L2, summarised s2) citing z1, against r1 citing x1, then y1
    // (labelled r2, summarised L2) citing s2 and z1: without boundaries both read r1 L S x1 y1 r2 L2 s2 z1.
    const auto withRows = [](std::vector<DossierExportRow> firstRows) {
        // Only the review sheet receives the rows under test. The other five items are the same in
        // both contexts, so a difference can only come from the row boundaries.
        std::vector<DossierExportItem> items;
        for (const auto exportTemplate : allDossierExportTemplates)
            items.emplace_back(exportTemplate, exportTemplate == DossierExportTemplate::reviewSheet
                                                   ? firstRows
                                                   : std::vector {row("r9", "L", "S", {"x1"})});
        // Both contexts get all four locators, including s2, which the first arrangement uses only
        // as a summary. The locator part of the two fingerprints is thus identical.
        return DossierExportContext("c1", DossierExportRequest(7, std::move(items)),
                                    {persisted("s2"), persisted("x1"), persisted("y1"), persisted("z1")});
    };
    // The identifiers are already in sorted order in both arrangements, so sorting doesn't
    // separate the two sequences by accident.
    const auto split = withRows({row("r1", "L", "S", {"x1", "y1"}), row("r2", "L2", "s2", {"z1"})});
    const auto shifted = withRows({row("r1", "L", "S", {"x1"}), row("y1", "r2", "L2", {"s2", "z1"})});
    EXPECT_NE(split.fingerprint(), shifted.fingerprint());
}

} // namespace
