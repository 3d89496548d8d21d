/*
 * Feeds the professional readiness checks for F08 to F15, F17, F18 and F20 with
 * designated-initialiser inputs and compares the blocker texts they return. Even a clean input
 * yields the family's missing-API text, so that entry is the baseline in the expected lists.
 * Further entries follow a fixed order: for F17, F18 and F20 the park blocker, then status,
 * claims, read windows and last the snapshot ban. Revision metadata is tested apart from this, by
 * decoding JSON and dumping it again. The tests share only constant texts and do not depend on
 * each other.
 */
#include "GlobalLegal/EventMetadataReadinessFamilies.h"
#include "GlobalLegal/HistoryReadinessFamilies.h"
#include "Transport/VarnelError.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace varnel;
using nlohmann::json;
using Strings = std::vector<std::string>;

// These three texts are compared character for character with what the checks return, so a wording
// change has to be made on both sides.
constexpr const char *snapshotMessage = "历史版本只允许审计元数据，不得包含快照正文";
constexpr const char *basicWindow = "基础版历史读取上限必须为 1...200";
// The park window is narrower: 150 is fine in the basic edition and refused in the park edition.
constexpr const char *parkWindow = "园区版历史读取上限必须为 1...100";

TEST(WorkforceReadiness, AllClearIsOnlyTheMissingAPI)
{
    // F08 accepts three statuses, inventory_only among them, unlike F09 to F15 further down.
    for (const char *status : { "review_required", "inventory_only", "information_insufficient" }) {
        EXPECT_EQ(WorkforceProfessionalReadiness::blockers({ .edition = WorkforceEdition::basic, .status = status }),
                  Strings { "F08 尚无律所专业待办、批准或结果回写 API" })
            << status;
    }
    // The expected size of 2 is the API entry plus the status entry. Case and leading space count,
    // and an empty status is refused like any unknown one.
    for (const char *status : { "Review_required", " review_required", "" }) {
        EXPECT_EQ(WorkforceProfessionalReadiness::blockers({ .status = status }).size(), 2u) << status;
    }
}

TEST(WorkforceReadiness, AllWrongGivesElevenEntriesInOrder)
{
    // Ten bad inputs plus the fixed API entry make the eleven texts. A limit of 0 lies below
    // 1...100, and because the edition is park, the park wording must appear.
    const auto list = WorkforceProfessionalReadiness::blockers({ .edition = WorkforceEdition::park,
                                                                 .status = "approved",
                                                                 .rawWorkerIdentityPresent = true,
                                                                 .governmentSubmissionPerformed = true,
                                                                 .immigrationAuthorizationObtained = true,
                                                                 .visaApproved = true,
                                                                 .employmentComplianceConfirmed = true,
                                                                 .legalClearanceGranted = true,
                                                                 .localCounselSigned = true,
                                                                 .revisionLimit = 0,
                                                                 .revisionContainsSnapshotBody = true });
    EXPECT_EQ(list, (Strings { "F08 尚无律所专业待办、批准或结果回写 API",
                               "F08 状态只能是 inventory_only、information_insufficient 或 review_required",
                               "不得保存原始人员身份信息，只允许服务端生成的 SHA-256 标识",
                               "客户端不得声明已完成政府提交", "客户端不得声明已取得移民或入境授权",
                               "客户端不得声明签证已获批", "客户端不得声明就业合规", "客户端不得声明已取得法律放行",
                               "F08 无当地律师专业 API，不得生成或伪造当地律师签署", parkWindow, snapshotMessage }));
}

// Every history family (F08 to F15) reads its window through the same frame; F08 and F09 stand in for the rest.
TEST(HistoryReadiness, RevisionWindowBoundariesByEdition)
{
    // One limit with its expected verdict for each edition, since the upper bound depends on the
    // edition.
    struct Case {
        std::int64_t limit;
        bool basicPasses;
        bool parkPasses;
    };
    // The values sit on both sides of each edge: 0 and 1 at the bottom, 100 and 101 for park, 200
    // and 201 for basic. A negative limit must fail as well and not be read as unlimited.
    const Case cases[] = { { -5, false, false }, { 0, false, false }, { 1, true, true },    { 100, true, true },
                           { 101, true, false }, { 150, true, false }, { 200, true, false }, { 201, false, false } };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.limit);
        // The status is valid and no flag is set, so the window is the only thing that can add a
        // second entry.
        const Strings basic[] = {
            WorkforceProfessionalReadiness::blockers({ .edition = WorkforceEdition::basic, .status = "review_required", .revisionLimit = c.limit }),
            TaxFinanceProfessionalReadiness::blockers({ .edition = TaxFinanceEdition::basic, .status = "review_required", .revisionLimit = c.limit }),
        };
        const Strings park[] = {
            WorkforceProfessionalReadiness::blockers({ .edition = WorkforceEdition::park, .status = "review_required", .revisionLimit = c.limit }),
            TaxFinanceProfessionalReadiness::blockers({ .edition = TaxFinanceEdition::park, .status = "review_required", .revisionLimit = c.limit }),
        };
        for (const auto &list : basic) {
            // Must be fatal, because back() on an empty vector is undefined behaviour.
            ASSERT_EQ(list.size(), c.basicPasses ? 1u : 2u);
            // Compares two booleans, so it checks both directions: the window text is last exactly
            // when the limit should fail. For 101 the basic lists hold one entry and pass, while
            // the park lists hold two and end with the park text.
            EXPECT_EQ(list.back() == basicWindow, !c.basicPasses);
        }
        for (const auto &list : park) {
            ASSERT_EQ(list.size(), c.parkPasses ? 1u : 2u);
            EXPECT_EQ(list.back() == parkWindow, !c.parkPasses);
        }
    }
    // Leaving the limit out is different from 0: an absent optional skips the window check, while
    // 0 is reported.
    EXPECT_EQ(WorkforceProfessionalReadiness::blockers({ .status = "inventory_only" }).size(), 1u)
        << "an absent window is never reported";
}

// Each family has its own input type, so a single table cannot hold the inputs themselves. The
// callable hides the type and takes only the status, which lets one loop drive all seven families.
struct FamilyCase {
    const char *name;
    const char *apiBlocker;
    std::function<Strings(const std::string &status)> run;
};

TEST(HistoryReadiness, F09ToF15AcceptOnlyTheTwoStatuses)
{
    // Only the status is set in these lambdas. Everything else stays at its default, which must
    // add no entry of its own, or the single-entry comparisons below would fail.
    const FamilyCase families[] = {
        { "F09", "F09 尚无律所专业待办、冲突、意见写回或 release API",
          [](const std::string &s) { return TaxFinanceProfessionalReadiness::blockers({ .status = s }); } },
        { "F10", "F10 尚无律所 assignment、conflict、opinion 或 release API",
          [](const std::string &s) { return IntellectualPropertyProfessionalReadiness::blockers({ .status = s }); } },
        { "F11", "F11 尚无律所 assignment、conflict、opinion 或 release API",
          [](const std::string &s) { return ProductConsumerProfessionalReadiness::blockers({ .status = s }); } },
        { "F12", "F12 尚无律所 assignment、conflict、opinion 或 release API",
          [](const std::string &s) { return IntegrityCompetitionProfessionalReadiness::blockers({ .status = s }); } },
        { "F13", "F13 尚无律所 assignment、conflict、opinion 或 release API",
          [](const std::string &s) { return ESGSupplyChainProfessionalReadiness::blockers({ .status = s }); } },
        { "F14", "F14 尚无律所 assignment、conflict、opinion 或 release API",
          [](const std::string &s) { return InvestmentTransactionProfessionalReadiness::blockers({ .status = s }); } },
        { "F15", "F15 尚无律所 assignment、conflict、opinion 或 release API",
          [](const std::string &s) { return DisputeCrisisExitProfessionalReadiness::blockers({ .status = s }); } },
    };
    for (const auto &family : families) {
        SCOPED_TRACE(family.name);
        EXPECT_EQ(family.run("information_insufficient"), Strings { family.apiBlocker });
        EXPECT_EQ(family.run("review_required"), Strings { family.apiBlocker });
        // The status that F08 accepts is refused here. The expected text is put together from the
        // family name, so F12 gives a message starting with "F12 ", and a family that reports
        // another family's number fails.
        EXPECT_EQ(family.run("inventory_only"),
                  (Strings { family.apiBlocker,
                             std::string(family.name) + " 状态只能是 information_insufficient 或 review_required" }));
    }
}

TEST(HistoryReadiness, F15AllWrongGivesTwentyTwoEntries)
{
    // The 22 entries are the API text, the status text, two on stored material and sources,
    // sixteen refused claims, the window and the snapshot ban. A limit of 101 is the first value
    // over the park maximum, so an off-by-one in the bound would drop an entry.
    const auto list = DisputeCrisisExitProfessionalReadiness::blockers({ .edition = DisputeCrisisExitEdition::park,
                                                                         .status = "closed",
                                                                         .rawDisputeMaterialPresent = true,
                                                                         .unsafeSourcePresent = true,
                                                                         .jurisdictionConfirmed = true,
                                                                         .governingLawConfirmed = true,
                                                                         .limitationPeriodConfirmed = true,
                                                                         .filingOrServiceCompleted = true,
                                                                         .interimReliefGranted = true,
                                                                         .privilegeConfirmed = true,
                                                                         .regulatoryNotificationSubmitted = true,
                                                                         .judgmentOrAwardRecognized = true,
                                                                         .enforcementOrRecoveryCompleted = true,
                                                                         .settlementExecuted = true,
                                                                         .windDownOrLiquidationCompleted = true,
                                                                         .redundancyOrTerminationCompleted = true,
                                                                         .contractTerminationCompleted = true,
                                                                         .dataDeletionCompleted = true,
                                                                         .fundsRepatriated = true,
                                                                         .legalClearanceGranted = true,
                                                                         .revisionLimit = 101,
                                                                         .revisionContainsSnapshotBody = true });
    // The texts stand in the same order as the input fields above, which makes a mismatch easy to
    // trace: the seventh field after edition, limitationPeriodConfirmed being the sixth, is
    // filingOrServiceCompleted and matches the eighth text, one place later because the API entry
    // comes first.
    EXPECT_EQ(list, (Strings {
                        "F15 尚无律所 assignment、conflict、opinion 或 release API",
                        "F15 状态只能是 information_insufficient 或 review_required",
                        "不得保存原始案情、当事人/员工/证人/举报人信息、诉状/证据/沟通/特权材料、账户/银行/精确金额、个人信息或凭据",
                        "受控来源只能使用无 userinfo 的 HTTPS URL 与 SHA-256 摘要",
                        "客户端不得生成或声明管辖权已经确认",
                        "客户端不得生成或声明适用法已经确认",
                        "客户端不得生成或声明时效期间已经确认",
                        "客户端不得生成或声明提交或送达已经完成",
                        "客户端不得生成或声明保全或临时救济已经取得",
                        "客户端不得生成或声明特权已经确认",
                        "客户端不得生成或声明监管通知已经提交",
                        "客户端不得生成或声明判决或裁决已经承认",
                        "客户端不得生成或声明执行或追偿已经完成",
                        "客户端不得生成或声明和解已经执行",
                        "客户端不得生成或声明退出或清算已经完成",
                        "客户端不得生成或声明裁员或解约已经完成",
                        "客户端不得生成或声明合同终止已经完成",
                        "客户端不得生成或声明数据删除已经完成",
                        "客户端不得生成或声明资金已经汇回",
                        "客户端不得生成或声明已取得法律放行",
                        parkWindow,
                        snapshotMessage,
                    }));
}

// Where back() is used, the input has a valid status, no limit and no snapshot flag, so nothing
// can follow the claim's own text and the last entry is the one under test.
TEST(HistoryReadiness, EachFamilysFlagsMapToItsOwnTextsInOrder)
{
    // One flag per family, chosen where the texts are easiest to confuse.
    EXPECT_EQ(ProductConsumerProfessionalReadiness::blockers({ .status = "review_required", .regulatorNotificationSubmitted = true }).back(),
              "客户端不得生成或声明监管通知已经提交");
    // F09 mixes two phrasings: the transfer pricing text lacks the words 生成或, while the legal
    // clearance text has them. Merging the texts into one template would break this comparison.
    EXPECT_EQ(TaxFinanceProfessionalReadiness::blockers({ .status = "review_required", .transferPricingProfessionallyConfirmed = true, .legalClearanceGranted = true }),
              (Strings { "F09 尚无律所专业待办、冲突、意见写回或 release API", "客户端不得声明转让定价方法已经专业确认",
                         "客户端不得生成或声明已取得法律放行" }));
    // Checks the count only: the API entry plus one for each of the two flags.
    EXPECT_EQ(IntellectualPropertyProfessionalReadiness::blockers({ .status = "review_required", .unsafeSourcePresent = true, .takedownOrRemedyConfirmed = true }).size(), 3u);
    EXPECT_EQ(IntegrityCompetitionProfessionalReadiness::blockers({ .status = "review_required", .competitionClearanceGranted = true }).back(),
              "客户端不得生成或声明已取得竞争法放行");
    EXPECT_EQ(ESGSupplyChainProfessionalReadiness::blockers({ .status = "review_required", .importClearanceGranted = true }).back(),
              "客户端不得生成或声明已取得进口放行");
    EXPECT_EQ(InvestmentTransactionProfessionalReadiness::blockers({ .status = "review_required", .postClosingIntegrationCompleted = true }).back(),
              "客户端不得生成或声明投后整合已经完成");
    // The same flag as in F09, but F08 words its text without 生成或, so the two families cannot
    // share one string.
    EXPECT_EQ(WorkforceProfessionalReadiness::blockers({ .status = "review_required", .legalClearanceGranted = true }).back(),
              "客户端不得声明已取得法律放行");
}

TEST(RevisionMetadata, ReadsDeclaredKeysAndWritesWithoutAbsentReason)
{
    // Holds a null reason, an undeclared key, a digest that is not one and a timestamp that is not
    // a date. All of it decodes, because the reader checks types and presence, not the content of
    // the strings.
    const json full = json::parse(R"({"resource_type": "immigration_case", "resource_id": "r1", "version": 3,
        "change_types": ["created"], "reason": null, "snapshot_sha256": "not checked", "created_at": "whenever", "x": 1})");
    const auto record = WorkforceRevisionMetadata::fromJSON(full);
    EXPECT_EQ(record, (WorkforceRevisionMetadata { "immigration_case", "r1", 3, { "created" }, std::nullopt, "not checked", "whenever" }));
    // The null reason does not come back as null: its key is gone from the output, and so is the
    // undeclared x. The text also fixes the key order.
    EXPECT_EQ(record.toJSON().dump(),
              R"({"resource_type":"immigration_case","resource_id":"r1","version":3,"change_types":["created"],"snapshot_sha256":"not checked","created_at":"whenever"})");
    // Covers the other way for a reason to be absent, the key not being there at all, together
    // with an empty list of change types, which is valid and stays empty.
    json noReason = full;
    noReason.erase("reason");
    noReason["change_types"] = json::array();
    EXPECT_EQ(DisputeCrisisExitRevisionMetadata::fromJSON(noReason).changeTypes, Strings {});
    // The case above had no reason to write, so this one sets it and sends the record through text
    // and back to show that it survives.
    json withReason = full;
    withReason["reason"] = "fix";
    const auto reasoned = TaxFinanceRevisionMetadata::fromJSON(withReason);
    EXPECT_EQ(TaxFinanceRevisionMetadata::fromJSON(json::parse(reasoned.toJSON().dump())), reasoned);

    // One fault to plant in an otherwise good record: either the value to put under the key or,
    // with erase, the removal of the key.
    struct Broken {
        const char *key;
        json value; // null with erase: the key is missing
        bool erase;
    };
    // A version is refused as a string, as a fraction and as null. The list is checked element by
    // element, so a number inside it fails. A reason may be null or missing, but a number in its
    // place is still an error.
    const Broken broken[] = {
        { "version", "3", false },           { "version", 3.5, false },       { "version", nullptr, false },
        { "change_types", json::array({ 1 }), false }, { "reason", 1, false }, { "created_at", nullptr, true },
        { "resource_id", nullptr, false },
    };
    for (const auto &b : broken) {
        SCOPED_TRACE(std::string(b.key) + " " + b.value.dump());
        // Starts again from the good record on each pass, so exactly one fault is present and the
        // exception can only come from that.
        json mutated = full;
        if (b.erase)
            mutated.erase(b.key);
        else
            mutated[b.key] = b.value;
        EXPECT_THROW(WorkforceRevisionMetadata::fromJSON(mutated), DecodingError);
    }
    // The rule for version is a whole value, not an integer literal: 3.0 is stored by the JSON
    // library as a float and still equals 3, while 3.5 is refused above.
    json whole = full;
    whole["version"] = 3.0;
    EXPECT_EQ(WorkforceRevisionMetadata::fromJSON(whole), record) << "3.0 reads as 3";
}

TEST(EventReadiness, F17AndF18AddTheParkBlockerAndCheckTheirWindows)
{
    const std::string f17 = "F17 尚无律所 assignment、conflict、opinion 或 confirm API";
    const std::string f17Park = "园区 F17 仅有企业工作区路由，律所无专业 API 或可信 tenant + law-firm workspace 会话";
    using F17 = LegalUpdatesTrainingProfessionalReadiness::Input;
    EXPECT_EQ(LegalUpdatesTrainingProfessionalReadiness::blockers(F17 { .status = "review_required" }), Strings { f17 });
    // A list limit of 200 passes in the park edition, so F17 does not use the narrower 1...100
    // bound of the history families. The park edition adds its own entry right after the API text.
    EXPECT_EQ(LegalUpdatesTrainingProfessionalReadiness::blockers(F17 { .edition = F17Edition::park, .status = "review_required", .listLimit = 200 }),
              (Strings { f17, f17Park }));
    // Limit and offset are separate optionals, and an absent one is not checked. The extra texts
    // are what the pair should add after the fixed entries.
    struct Window {
        std::optional<std::int64_t> limit, offset;
        Strings extra;
    };
    // Limits run from 1 to 200 and offsets from 0 to 10000, both ends included. Zero is therefore
    // a valid offset but not a valid limit.
    const Window windows[] = {
        { 0, std::nullopt, { "基础版列表读取上限必须为 1...200" } },
        { 201, std::nullopt, { "基础版列表读取上限必须为 1...200" } },
        { 1, 0, {} },
        { std::nullopt, 10000, {} },
        { std::nullopt, -1, { "基础版列表偏移必须为 0...10000" } },
        { 200, 10001, { "基础版列表偏移必须为 0...10000" } },
    };
    for (const auto &w : windows) {
        // Both editions run through the same windows with the same expected texts, even though
        // those texts name the basic edition. A limit of 201 gives two entries in basic (API,
        // window) and three in park (API, park, window).
        for (const auto edition : { F18Edition::basic, F18Edition::park }) {
            Strings expected { "F18 尚无律所 assignment、conflict、opinion 或 release API" };
            if (edition == F18Edition::park)
                expected.push_back("园区 F18 仅有企业工作区路由，律所无专业 API 或可信 tenant + law-firm workspace 会话");
            // Window texts go last because the comparison is ordered; putting them before the park
            // entry would fail for park.
            expected.insert(expected.end(), w.extra.begin(), w.extra.end());
            EXPECT_EQ(FileTranslationDeliveryProfessionalReadiness::blockers(
                          { .edition = edition, .status = "information_insufficient", .listLimit = w.limit, .offset = w.offset }),
                      expected);
        }
    }
    // No edition is set and no park entry is expected, so the default must act like basic. The
    // resolved-terminology flag has its own wording instead of the usual claim text, and the
    // snapshot entry comes after the window.
    const auto terminology = FileTranslationDeliveryProfessionalReadiness::blockers(
        { .status = "x", .receiptConfirmed = true, .terminologyResolved = true, .listLimit = 0, .eventContainsSnapshotBody = true });
    EXPECT_EQ(terminology, (Strings { "F18 尚无律所 assignment、conflict、opinion 或 release API",
                                      "F18 状态只能是 information_insufficient 或 review_required",
                                      "客户端不得生成或声明收件已经确认",
                                      "术语一致性发现必须保持 review_required 且 resolved=false",
                                      "基础版列表读取上限必须为 1...200", "事件只允许审计元数据，不得包含快照正文" }));
}

TEST(EventReadiness, F20EscalatesAfterTheClaimsAndOnce)
{
    using Input = GlobalLegalAssistantProfessionalReadiness::Input;
    const std::string api = "F20 尚无律所 professional assignment、opinion 或 release API";
    const std::string escalate = "高/严重风险、冲突或事实缺口必须进入 human_escalation_required";
    // With none of the three risk flags set, context_ready is an accepted status and only the API
    // entry is left.
    EXPECT_EQ(GlobalLegalAssistantProfessionalReadiness::blockers(Input { .status = "context_ready" }), Strings { api });
    // Three triggers are set at once, yet the escalation text appears a single time. It also comes
    // after both claim texts, not at the place of the risk flags in the input.
    EXPECT_EQ(GlobalLegalAssistantProfessionalReadiness::blockers(
                  Input { .status = "context_ready", .highOrCriticalRisk = true, .conflictPresent = true, .factGapsPresent = true,
                          .modelExecutionAllowed = true, .billableAIDelivery = true }),
              (Strings { api, "客户端不得允许或声明模型已经执行", "客户端不得生成或声明存在可计费 AI 交付", escalate }));
    // The same risk adds nothing once the status is already human_escalation_required, since the
    // demanded state has been reached.
    EXPECT_EQ(GlobalLegalAssistantProfessionalReadiness::blockers(
                  Input { .status = "human_escalation_required", .highOrCriticalRisk = true }),
              Strings { api });
    // This status is valid for F09 to F15 and for F18 but not for F20, which has its own set of
    // four.
    EXPECT_EQ(GlobalLegalAssistantProfessionalReadiness::blockers(Input { .status = "information_insufficient" }).back(),
              "F20 状态只能是 information_required、context_ready、human_escalation_required 或 withdrawn");

    // Each row changes one number against a valid withdrawn status, so the extra text can only
    // come from that number.
    struct Row {
        const char *why;
        Input input;
        Strings extra;
    };
    // The layer count must be 1 to 8, with both ends accepted. A limit of 150 passes here because
    // no edition is set, and the offset text has no edition prefix, unlike the one for F18.
    const Row rows[] = {
        { "0 layers", { .status = "withdrawn", .jurisdictionLayerCount = 0 }, { "辖区上下文层级数必须为 1...8" } },
        { "1 layer", { .status = "withdrawn", .jurisdictionLayerCount = 1 }, {} },
        { "8 layers", { .status = "withdrawn", .jurisdictionLayerCount = 8 }, {} },
        { "9 layers", { .status = "withdrawn", .jurisdictionLayerCount = 9 }, { "辖区上下文层级数必须为 1...8" } },
        { "150 in basic", { .status = "withdrawn", .listLimit = 150 }, {} },
        { "0 in basic", { .status = "withdrawn", .listLimit = 0 }, { "基础版列表读取上限必须为 1...200" } },
        { "offset 10001", { .status = "withdrawn", .offset = 10001 }, { "列表偏移必须为 0...10000" } },
        { "offset -1", { .status = "withdrawn", .offset = -1 }, { "列表偏移必须为 0...10000" } },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.why);
        Strings expected { api };
        expected.insert(expected.end(), row.extra.begin(), row.extra.end());
        EXPECT_EQ(GlobalLegalAssistantProfessionalReadiness::blockers(row.input), expected);
    }
    // The limit of 150 that passed in the table above fails under park, where F20 stops at 100.
    // The order is API, park, window, snapshot.
    EXPECT_EQ(GlobalLegalAssistantProfessionalReadiness::blockers(
                  Input { .edition = F20Edition::park, .status = "withdrawn", .listLimit = 150, .eventContainsSnapshotBody = true }),
              (Strings { api, "园区 F20 仅有企业工作区路由，律所无专业 API 或可信 tenant + law-firm workspace 会话",
                         "园区版列表读取上限必须为 1...100", "事件只允许审计元数据，不得包含快照正文" }));
}

} // namespace
