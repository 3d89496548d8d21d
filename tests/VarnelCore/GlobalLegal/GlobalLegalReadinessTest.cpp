/*
 * Checks the capability catalogue, the delivery gates and the JSON reference types by their
 * visible results alone. The catalogue tests read the static rows in place. The gate tests build
 * an input aggregate and compare the returned texts as a whole vector, so a missing, extra or
 * reordered blocker fails. The reference tests decode JSON, expect DecodingError for bad shapes,
 * and compare dumped text to fix key order. The only shared state is one constant digest, so the
 * tests can run in any order.
 */
#include "GlobalLegal/GlobalLegalReadiness.h"
#include "GlobalLegal/GlobalLegalReferences.h"
#include "Transport/VarnelError.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using namespace varnel;
using nlohmann::json;
using Strings = std::vector<std::string>;

// Sixty-four copies of one hex digit meet the length and alphabet rules. Only the shape matters
// here; the value need not be the hash of anything.
const std::string validDigest(64, 'a');

TEST(GlobalLegalCatalogue, HoldsTheEighteenRowsInDisplayOrder)
{
    const auto &rows = GlobalLegalReadiness::capabilities();
    // A fatal check, because the code below indexes rows[17] and must not run on a shorter list.
    ASSERT_EQ(rows.size(), 18u);
    std::set<std::string> ids;
    int available = 0, blocked = 0, notApplicable = 0;
    for (const auto &row : rows) {
        // insert() reports false in second when the id is already in the set, so a duplicate fails
        // here and the message names it.
        EXPECT_TRUE(ids.insert(row.id).second) << row.id;
        EXPECT_FALSE(row.title.empty());
        EXPECT_FALSE(row.summary.empty());
        // Each comparison adds 0 or 1. With 18 rows and expected totals of 5, 12 and 1, a row in
        // some other state would leave one of the sums short.
        available += row.state == GlobalLegalCapabilityState::available;
        blocked += row.state == GlobalLegalCapabilityState::blocked;
        notApplicable += row.state == GlobalLegalCapabilityState::notApplicable;
    }
    EXPECT_EQ(available, 5);
    EXPECT_EQ(blocked, 12);
    EXPECT_EQ(notApplicable, 1);
    // Compares the whole row, texts included, so a wording change in the first row must be made
    // here as well.
    EXPECT_EQ(rows[0], (GlobalLegalCapability { "F00/F01", "企业项目与国家选择",
                                                "企业拥有项目；律所只承接未来经授权分派的事项，不读取或复制企业项目工作台。",
                                                GlobalLegalCapabilityState::notApplicable }));
    EXPECT_EQ(rows[2].id, "F19");
    EXPECT_EQ(rows[2].state, GlobalLegalCapabilityState::available);
    EXPECT_EQ(rows[17].id, "F20");
    EXPECT_EQ(rows[17].title, "AI 全球法律助手人工升级工作面");
    EXPECT_EQ(rows[17].state, GlobalLegalCapabilityState::blocked);
}

TEST(GlobalLegalCatalogue, StateRawValuesAreCaseSensitive)
{
    EXPECT_EQ(globalLegalCapabilityStateFromRawValue("notApplicable"), GlobalLegalCapabilityState::notApplicable);
    EXPECT_EQ(globalLegalCapabilityStateFromRawValue("available"), GlobalLegalCapabilityState::available);
    // Near misses in case, spelling and trailing space, plus the empty string. The lookup has to
    // match exactly, without trimming or case folding, and answers with an empty optional instead
    // of a default state.
    for (const char *text : { "Available", "not_applicable", "blocked ", "BLOCKED", "" })
        EXPECT_FALSE(globalLegalCapabilityStateFromRawValue(text).has_value()) << text;
    EXPECT_EQ(title(GlobalLegalCapabilityState::available), "客户端已承接");
    EXPECT_EQ(title(GlobalLegalCapabilityState::blocked), "服务端未开放");
    EXPECT_EQ(title(GlobalLegalCapabilityState::notApplicable), "不复制到律所端");
}

TEST(GlobalLegalReadiness, DigestTestAcceptsEitherCaseButNothingElse)
{
    EXPECT_TRUE(GlobalLegalReadiness::isValidSHA256(validDigest));
    EXPECT_TRUE(GlobalLegalReadiness::isValidSHA256(std::string(64, 'B')));
    // An absent digest counts as invalid, so callers can pass an optional straight through.
    EXPECT_FALSE(GlobalLegalReadiness::isValidSHA256(std::nullopt));
    EXPECT_FALSE(GlobalLegalReadiness::isValidSHA256(std::string(63, 'a')));
    EXPECT_FALSE(GlobalLegalReadiness::isValidSHA256(std::string(65, 'a')));
    // The length is right at 64, so only the alphabet check can reject this one; g is the first
    // letter past the hex range. The next line does the same with a space, which shows that
    // nothing is trimmed.
    EXPECT_FALSE(GlobalLegalReadiness::isValidSHA256(std::string(63, 'a') + "g"));
    EXPECT_FALSE(GlobalLegalReadiness::isValidSHA256(std::string(63, 'a') + " "));
}

TEST(GlobalLegalReadiness, DeliveryBlockersListEveryFailedGateInOrder)
{
    // Positional initialisation: three gate flags, then the two digests. Reordering the fields of
    // the input type would silently change what this line tests.
    EXPECT_EQ(GlobalLegalReadiness::deliveryBlockers({ true, true, true, validDigest, std::string(64, 'C') }), Strings {});
    // Empty braces leave the input at its defaults, and those fail all five gates. A forgotten
    // field therefore blocks delivery.
    EXPECT_EQ(GlobalLegalReadiness::deliveryBlockers({}),
              (Strings { "辖区包未发布", "来源许可未核验", "冲突检查未通过", "律师资质 SHA-256 无效", "签署记录 SHA-256 无效" }));
}

TEST(GlobalLegalReadiness, F03F04ReportsExternalGapsOnlyWhenAResultIsRecorded)
{
    using Input = GlobalLegalReadiness::F03F04DeliveryInput;
    struct Case {
        const char *why;
        Input input;
        Strings expected;
    };
    // The second row leaves out the authorization and the summary yet expects no blocker, because
    // externalResultRecorded is false. Once it is true, both are required, and a summary made only
    // of whitespace counts as missing, including the ideographic space U+3000. The version must be
    // at least 1: 0 and -2 are refused, 1 and 3 pass.
    const Case cases[] = {
        { "all clear", { .reviewEvidenceSHA256 = validDigest, .expectedVersion = 1 }, {} },
        { "no external result: gaps unreported",
          { .reviewEvidenceSHA256 = validDigest, .expectedVersion = 3, .externalResultRecorded = false }, {} },
        { "recorded with a blank summary",
          { .reviewEvidenceSHA256 = validDigest, .expectedVersion = 1, .externalResultRecorded = true,
            .externalAuthorizationReference = "auth-1", .externalResultSummary = "  \n" },
          { "缺少外部结果摘要" } },
        { "everything wrong",
          { .expectedVersion = -2, .externalResultRecorded = true, .externalResultSummary = "\u3000",
            .governmentSubmissionPerformed = true, .licenseObtainedClaimed = true },
          { "专业复核证据 SHA-256 无效", "乐观锁版本无效", "缺少独立外部办理授权引用", "缺少外部结果摘要",
            "客户端不得声明已完成政务提交", "客户端不得声明已取得许可证" } },
        { "version zero", { .reviewEvidenceSHA256 = validDigest, .expectedVersion = 0 }, { "乐观锁版本无效" } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(GlobalLegalReadiness::f03F04DeliveryBlockers(c.input), c.expected);
    }
}

TEST(GlobalLegalReferences, ReadDeclaredKeysAndTreatNullOptionalsAsAbsent)
{
    // The one-letter digest is accepted: decoding checks that the key is present and is a string,
    // not that it has the shape of a SHA-256.
    const auto onlyDigest = GlobalLegalEvidenceReference::fromJSON(json { { "sha256", "x" } });
    EXPECT_EQ(onlyDigest, (GlobalLegalEvidenceReference { std::nullopt, "x", std::nullopt, std::nullopt }));

    // A null optional reads as absent, the undeclared key is ignored, and the URL is kept as plain
    // text without being parsed.
    const auto full = GlobalLegalEvidenceReference::fromJSON(json::parse(
        R"({"evidence_id": null, "sha256": "d", "reviewer_id": "r", "source_url": "not a url", "extra": [1]})"));
    EXPECT_EQ(full, (GlobalLegalEvidenceReference { std::nullopt, "d", "r", "not a url" }));

    EXPECT_EQ(GlobalLegalRuleReference::fromJSON(json::parse(R"({"source_id": "s", "rule_version": "v1", "source_url": null})")),
              (GlobalLegalRuleReference { "s", "v1", std::nullopt }));
    EXPECT_EQ(GlobalLegalScreeningSourceReference::fromJSON(json::parse(R"({"source_id": "s", "z": 1})")),
              (GlobalLegalScreeningSourceReference { "s", std::nullopt }));
}

TEST(GlobalLegalReferences, MissingNullOrMistypedKeysFail)
{
    // The required key is tried missing, null and as a number. The fourth case shows that an
    // optional may be null but not of the wrong type, and the last that the top level must be an
    // object.
    const char *evidence[] = { R"({})", R"({"sha256": null})", R"({"sha256": 7})", R"({"sha256": "d", "reviewer_id": 1})",
                               R"([])" };
    for (const char *text : evidence)
        EXPECT_THROW(GlobalLegalEvidenceReference::fromJSON(json::parse(text)), DecodingError) << text;
    const char *rules[] = { R"({"source_id": "s"})", R"({"source_id": "s", "rule_version": null})",
                            R"({"rule_version": "v"})", R"({"source_id": "s", "rule_version": 3})" };
    for (const char *text : rules)
        EXPECT_THROW(GlobalLegalRuleReference::fromJSON(json::parse(text)), DecodingError) << text;
    EXPECT_THROW(GlobalLegalScreeningSourceReference::fromJSON(json::parse(R"({"source_url": "https://a"})")), DecodingError);
}

TEST(GlobalLegalReferences, WriteFieldOrderAndLeaveAbsentOptionalsOut)
{
    // An absent optional must leave its key out altogether, not write null.
    EXPECT_EQ((GlobalLegalEvidenceReference { .sha256 = "d" }).toJSON().dump(), R"({"sha256":"d"})");
    // Comparing text fixes the key order. A plain nlohmann::json object sorts its keys, which
    // would put reviewer_id before sha256, so toJSON has to keep insertion order.
    EXPECT_EQ((GlobalLegalEvidenceReference { "e", "d", "r", "https://x" }).toJSON().dump(),
              R"({"evidence_id":"e","sha256":"d","reviewer_id":"r","source_url":"https://x"})");
    EXPECT_EQ((GlobalLegalRuleReference { "s", "v" }).toJSON().dump(), R"({"source_id":"s","rule_version":"v"})");
    EXPECT_EQ((GlobalLegalScreeningSourceReference { "s", "https://x" }).toJSON().dump(),
              R"({"source_id":"s","source_url":"https://x"})");
    const GlobalLegalRuleReference rule { "s", "v", "u" };
    // Goes through dumped text, not the JSON object, so the round trip covers the serialised form
    // too.
    EXPECT_EQ(GlobalLegalRuleReference::fromJSON(json::parse(rule.toJSON().dump())), rule);
}

} // namespace
