/*
 * Checks blockers, which turns an Input into the ordered list of messages that stand in the way of
 * readiness, and the JSON form of the revision metadata. Most tests start from allClear, an input
 * with no blockers, change one thing and expect exactly the messages that follow from it. The raw
 * data scan gets the most attention: which texts it finds, which fields it reads, how it copes
 * with very long input, with several threads and with a pattern that the engine gives up on. The
 * last test covers decoding, encoding and refused fields.
 */
#include "GlobalLegal/DataAIGovernanceProfessionalReadiness.h"
#include "Transport/VarnelError.h"

#include <QRegularExpression>
#include <QString>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <string>
#include <vector>

namespace {

using namespace varnel;
using namespace varnel::DataAIGovernanceProfessionalReadiness;
using nlohmann::json;
using Strings = std::vector<std::string>;

// These three texts are compared literally with the output of blockers, so a change of wording
// there has to be repeated here.
const std::string rawDataMessage = "不得保存原始个人数据、账号值或凭据";
const std::string sourceMessage = "受控来源必须包含标识、规则版本及安全 HTTPS URL（如提供）";
const std::string evidenceMessage = "证据必须包含有效 SHA-256 及安全 HTTPS URL（如提供）";

// Returns a new input that gives an empty list. Designated initializers must follow the order in
// which Input declares its fields. The revision limit sits at 200, the upper end of the accepted
// range.
Input allClear()
{
    return { .professionalAPIAvailable = true,
             .jurisdictionPackPublished = true,
             .status = "review_required",
             .rulePackID = std::string(36, 'r'),
             .ruleVersion = "2026.1",
             .sourceReferences = { { "eu", "1" } },
             .evidenceReferences = { { .sha256 = std::string(64, 'a') } },
             .revisionLimit = 200 };
}

TEST(DataAIGovernanceReadiness, AllClearAndAllWrong)
{
    EXPECT_EQ(blockers(allClear()), Strings {});
    // Six fields are left at their defaults, from the API and rule pack flags to the source and
    // evidence lists, and those defaults must block as well. All 13 messages are compared in
    // order, so the order of the checks in blockers is part of what is tested.
    const Input wrong { .status = "approved",
                        .textValues = { "password=hunter2" },
                        .governmentSubmissionPerformed = true,
                        .legalClearanceGranted = true,
                        .aiComplianceConfirmed = true,
                        .revisionLimit = 201,
                        .revisionContainsSnapshotBody = true };
    EXPECT_EQ(blockers(wrong), (Strings { "F07 尚无律所专业待办、批准或回写 API", "辖区规则包未发布",
                                          "F07 状态只能是 information_insufficient 或 review_required", "规则包标识无效",
                                          "规则版本缺失", sourceMessage, evidenceMessage, rawDataMessage,
                                          "客户端不得声明已完成政务提交", "客户端不得声明已取得法律批准",
                                          "园区 AI 合规不得由律所客户端本地确认", "历史版本读取上限必须为 1...200",
                                          "历史版本只允许审计元数据，不得包含快照正文" }));
}

TEST(DataAIGovernanceReadiness, RulePackSourceEvidenceAndWindowRows)
{
    struct Case {
        const char *why;
        // A plain function pointer is enough, because the lambdas in the table capture nothing.
        void (*change)(Input &);
        Strings expected;
    };
    // The rule pack identifier is trimmed, including the ideographic space U+3000, and must then
    // have 36 characters; 36 hyphens pass, so its form is not checked. A source identifier needs
    // two characters after trimming, which leaves " a " too short. URLs need the https scheme in
    // either letter case, a host and no user information: https:/rules has just one slash and
    // therefore no host.
    const Case cases[] = {
        { "36 characters inside white space pass", [](Input &in) { in.rulePackID = " \n" + std::string(36, '-') + "\u3000"; }, {} },
        { "35 characters", [](Input &in) { in.rulePackID = std::string(35, 'r'); }, { "规则包标识无效" } },
        { "37 characters", [](Input &in) { in.rulePackID = std::string(37, 'r'); }, { "规则包标识无效" } },
        { "blank rule version", [](Input &in) { in.ruleVersion = " "; }, { "规则版本缺失" } },
        { "no sources", [](Input &in) { in.sourceReferences.clear(); }, { sourceMessage } },
        { "no evidence", [](Input &in) { in.evidenceReferences.clear(); }, { evidenceMessage } },
        { "one-character source inside spaces", [](Input &in) { in.sourceReferences = { { " a ", "1" } }; }, { sourceMessage } },
        { "blank source rule version", [](Input &in) { in.sourceReferences = { { "ab", "\n" } }; }, { sourceMessage } },
        { "http source", [](Input &in) { in.sourceReferences[0].sourceURL = "http://rules.example"; }, { sourceMessage } },
        { "HTTPS source", [](Input &in) { in.sourceReferences[0].sourceURL = "HTTPS://rules.example/eu"; }, {} },
        { "source with user information", [](Input &in) { in.sourceReferences[0].sourceURL = "https://me@rules"; },
          { sourceMessage } },
        { "source without host", [](Input &in) { in.sourceReferences[0].sourceURL = "https:/rules"; }, { sourceMessage } },
        { "upper-case evidence digest", [](Input &in) { in.evidenceReferences[0].sha256 = std::string(64, 'A'); }, {} },
        { "63-character digest", [](Input &in) { in.evidenceReferences[0].sha256 = std::string(63, 'a'); }, { evidenceMessage } },
        { "digest with a g", [](Input &in) { in.evidenceReferences[0].sha256 = std::string(63, 'a') + "g"; }, { evidenceMessage } },
        { "evidence URL with a password", [](Input &in) { in.evidenceReferences[0].sourceURL = "https://a:b@intranet"; },
          { evidenceMessage } },
        { "window 1", [](Input &in) { in.revisionLimit = 1; }, {} },
        { "window 0", [](Input &in) { in.revisionLimit = 0; }, { "历史版本读取上限必须为 1...200" } },
        { "window 201", [](Input &in) { in.revisionLimit = 201; }, { "历史版本读取上限必须为 1...200" } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        // Each row starts from a new input, so a change does not carry over to the next one.
        Input input = allClear();
        c.change(input);
        EXPECT_EQ(blockers(input), c.expected);
    }
}

TEST(DataAIGovernanceReadiness, RawDataScanFindsEachPatternOnce)
{
    struct Case {
        const char *text;
        bool hit;
    };
    // A bare "password" is a hit, but "secret" and the account words need a separator with a value
    // after it, and "sk-" needs something following. Digit runs must have the exact length:
    // 13912345678 is found, but the 12 digits of 139123456789 and a run of 19 digits are not, even
    // though shorter numbers could be cut out of them.
    const Case cases[] = {
        { "联系 li.lei+ops@firm-mail.example.cn 获取", true },
        { "PassWord 已更换", true },
        { "Authorization: Bearer abc", true },
        { "sk-9xyz", true },
        { "SK-A", true },
        { "api_key", true },
        { "APIKEY", true },
        { "secret =x", true },
        { "账号：zhang", true },
        { "Account = x", true },
        { "手机 13912345678。", true },
        { "电话 13912345678 或 19912345678", true },
        { "身份证 11010519491231002X", true },
        { "身份证 110105194912310021", true },
        { "13９１２３４５６７８", true }, // \d takes any decimal digit, fullwidth ones too
        { "编号 139123456789", false },       // 12 digits: not a mobile number
        { "编号 12912345678", false },
        { "1101051949123100211", false },    // 19 digits
        { "sk-", false },
        { "secret", false },
        { "bearer", false },
        { "账号:", false },
        { "user@localhost", false },
        { "规则 v2026.1 依据第 13 条", false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        Input input = allClear();
        // The harmless first text shows that the scan goes on to later ones. The sample appears
        // twice, yet a hit must give its message only once.
        input.textValues = { "无敏感内容", c.text, c.text };
        const Strings list = blockers(input);
        EXPECT_EQ(list, c.hit ? Strings { rawDataMessage } : Strings {});
    }
}

TEST(DataAIGovernanceReadiness, ScansReferenceFieldsButNotVersionsOrDigests)
{
    const std::string mail = "a@b.example";
    struct Case {
        const char *why;
        // The address is passed as an argument because a lambda that captured the local variable
        // could not convert to a function pointer.
        void (*change)(Input &, const std::string &);
        bool hit;
    };
    const Case cases[] = {
        { "source identifier", [](Input &in, const std::string &m) { in.sourceReferences[0].sourceID = m; }, true },
        { "source URL", [](Input &in, const std::string &) { in.sourceReferences[0].sourceURL = "https://x.example/?password=1"; }, true },
        { "evidence identifier", [](Input &in, const std::string &m) { in.evidenceReferences[0].evidenceID = m; }, true },
        { "reviewer identifier", [](Input &in, const std::string &) { in.evidenceReferences[0].reviewerID = "账户=13912345678"; }, true },
        { "evidence URL", [](Input &in, const std::string &) { in.evidenceReferences[0].sourceURL = "https://x.example/sk-1"; }, true },
        { "source rule version", [](Input &in, const std::string &m) { in.sourceReferences[0].ruleVersion = m; }, false },
        { "evidence digest", [](Input &in, const std::string &m) { in.evidenceReferences[0].sha256 = m; }, false },
        { "rule pack and version arguments", [](Input &in, const std::string &m) {
              in.ruleVersion = m;
              // 8 characters of "password" and 28 more make 36, so the identifier has a valid
              // length and still contains a word that the scan would find in a scanned field.
              in.rulePackID = "password" + std::string(28, 'x');
          }, false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        Input input = allClear();
        c.change(input, mail);
        const Strings list = blockers(input);
        // Counts one message and does not compare the list, because some changes block for another
        // reason too: an e-mail address in place of the digest also makes the evidence invalid.
        EXPECT_EQ(std::count(list.begin(), list.end(), rawDataMessage), c.hit ? 1 : 0);
    }
}

TEST(DataAIGovernanceReadiness, HostileTextsFinishPromptly)
{
    // 1 << 20 is 1,048,576 characters. A pattern that rescanned the rest of the run from each
    // starting position would need on the order of 2^40 steps for such a text.
    const std::string letters(1 << 20, 'a');
    const std::string digits(1 << 20, '7');
    std::string combining;
    for (int i = 0; i < 100000; ++i)
        combining += "a\u0301";
    // Each of these characters takes two UTF-16 units in a QString.
    std::string nonBMP;
    for (int i = 0; i < 100000; ++i)
        nonBMP += "\U0001F600";
    std::string dotted;
    for (int i = 0; i < (1 << 19); ++i)
        dotted += "a.";
    // These are near misses: an address without a domain, with a one-letter ending or with nothing
    // after the last dot, digit runs that are too long, and an account word without a value. The
    // four bytes before the letters are not valid UTF-8.
    const std::vector<std::string> texts {
        letters + "@",  letters + "@" + letters + ".b",  "a@" + letters + ".",        digits,
        "1" + digits,   digits + "X",                    combining + "@x",           nonBMP,
        dotted + "@a.", std::string("\xFF\xFE\xC0\x80", 4) + letters, std::string(1 << 20, ' ') + "account",
    };
    // Started after the texts are built, so the limit covers the scans of all the texts together.
    // The steady clock is not affected by changes to the system time.
    const auto start = std::chrono::steady_clock::now();
    for (const auto &text : texts) {
        Input input = allClear();
        input.textValues = { text };
        // The failure message shows only the first 16 bytes, not a megabyte of text.
        EXPECT_EQ(blockers(input), Strings {}) << text.substr(0, 16);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST(DataAIGovernanceReadiness, ScansFromSeveralThreadsAtOnce)
{
    // The compiled patterns are shared by every caller, whatever its thread.
    std::vector<std::thread> threads;
    // Atomic because the four threads add to it at the same time.
    std::atomic<int> hits = 0;
    for (int t = 0; t < 4; ++t) {
        // The counter is shared by reference, but t is copied, since the loop changes it while the
        // threads run.
        threads.emplace_back([&hits, t] {
            for (int i = 0; i < 200; ++i) {
                Input input = allClear();
                // Adding t shifts the alternation, so neighbouring threads scan different texts at
                // the same step.
                input.textValues = { (i + t) % 2 ? "普通说明" : "Bearer x" };
                hits += blockers(input).size();
            }
        });
    }
    // Waits for the threads before the total is read; destroying a thread that is still joinable
    // would end the program.
    for (auto &thread : threads)
        thread.join();
    // Each thread has 100 hits in its 200 rounds, and a hit adds exactly one blocker to the clear
    // input, so four threads give 400.
    EXPECT_EQ(hits, 400);
}

TEST(DataAIGovernanceReadiness, AnEngineFailureCountsAsAHit)
{
    // Nested quantifiers on a near miss exhaust the engine's match limit.
    const QRegularExpression explosive(QStringLiteral("(a+)+$"), QRegularExpression::UseUnicodePropertiesOption);
    // 64 letters can be split into groups in 2^63 ways, and the final b makes each of them fail. A
    // search the engine abandons has not shown that the text lacks the pattern, so it must be
    // reported as found.
    EXPECT_TRUE(detail::findsOrFails(explosive, QString(64, u'a') + u'b'));
    // Without an a the search ends at once with a plain no, which must not be mistaken for a
    // failure.
    EXPECT_FALSE(detail::findsOrFails(explosive, QStringLiteral("b")));
}

TEST(ComplianceRevisionMetadata, ReadsDeclaredKeysAndWritesWithoutAbsentReason)
{
    // The undeclared resource_id is dropped, and the missing reason becomes an empty optional.
    const auto record = ComplianceRevisionMetadata::fromJSON(json::parse(
        R"({"version": 2, "change_types": ["purpose"], "snapshot_sha256": "s", "created_at": "t", "resource_id": "ignored"})"));
    EXPECT_EQ(record, (ComplianceRevisionMetadata { 2, { "purpose" }, std::nullopt, "s", "t" }));
    EXPECT_EQ(ComplianceRevisionMetadata::fromJSON(json::parse(
                  R"({"version": 2.0, "change_types": ["purpose"], "snapshot_sha256": "s", "created_at": "t"})")),
              record);
    // Comparing the text also fixes the order of the keys, with version first; a plain
    // nlohmann::json would sort them by name and begin with change_types. An absent reason is left
    // out and not written as null.
    EXPECT_EQ(record.toJSON().dump(), R"({"version":2,"change_types":["purpose"],"snapshot_sha256":"s","created_at":"t"})");
    EXPECT_EQ((ComplianceRevisionMetadata { 1, {}, "why", "s", "t" }).toJSON().dump(),
              R"({"version":1,"change_types":[],"reason":"why","snapshot_sha256":"s","created_at":"t"})");
    // The digits of "3" do not make the text a number, and the null digest below is refused
    // because that field is required.
    EXPECT_THROW(ComplianceRevisionMetadata::fromJSON(json::parse(R"({"version": "3", "change_types": [], "snapshot_sha256": "s", "created_at": "t"})")),
                 DecodingError);
    EXPECT_THROW(ComplianceRevisionMetadata::fromJSON(json::parse(R"({"version": 3, "change_types": [], "snapshot_sha256": null, "created_at": "t"})")),
                 DecodingError);
    EXPECT_EQ(DataAIGovernanceSourceReference::fromJSON(json::parse(R"({"source_id": "s", "rule_version": "v"})")).sourceURL,
              std::nullopt);
}

} // namespace
