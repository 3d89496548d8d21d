/*
 * Checks the rules that decide whether a dossier answer is accepted and what the user is told when
 * it is not. The first tests fix the text and equality of the client's errors. The next ones run
 * the text, identifier, digest and key-set rules over accepted and refused inputs. The last one
 * covers the decoder, which lets the client's own error through unchanged and turns other failures
 * into invalidContract.
 */
#include "Dossier/DossierContractDecoder.h"
#include "Dossier/DossierClientError.h"
#include "Dossier/DossierQuality.h"
#include "Dossier/StrictDossier.h"
#include "Transport/VarnelError.h"

#include "DossierFixtures.h"

#include <gtest/gtest.h>

namespace {

using namespace varnel;
using namespace varnel::test;
using Kind = DossierClientError::Kind;

TEST(DossierClientError, DescribesEveryCase)
{
    struct Case {
        DossierClientError error;
        const char *text;
    };
    // The two 503 rows separate an empty message from a blank one: only the empty one is replaced
    // by the generic text with the status, and two spaces are kept as sent.
    const Case cases[] = {
        {DossierClientError::evidenceTextExceptionRequested("req-1", "pre-1"),
         "DLP 例外申请 req-1 已提交（预检 pre-1）；须由另一名有权人员复核，批准后由原申请人重新执行。"},
        {DossierClientError::documentRepresentationApprovalRequired("clr-1"),
         "文书正文命中数据出口策略（预检 clr-1）；必须在脱敏例外中心完成异人复核后重新执行。"},
        {DossierClientError::httpStatus(503, ""), "卷宗请求失败（503）。"},
        {DossierClientError::httpStatus(503, "  "), "  "},
        {DossierClientError::httpStatus(409, "版本冲突"), "版本冲突"},
        {DossierClientError(Kind::invalidContract), "卷宗服务响应不满足严格合同。"},
        {DossierClientError(Kind::invalidInput), "卷宗输入无效，已失败关闭。"},
        {DossierClientError(Kind::resourceMismatch), "卷宗来源与案件资源不匹配。"},
        {DossierClientError(Kind::requestBudgetExceeded), "卷宗请求超过客户端安全预算。"},
        {DossierClientError(Kind::cursorDidNotAdvance), "卷宗游标没有前进，已停止加载。"},
        {DossierClientError(Kind::missingStepUpChallenge), "服务端未签发卷宗导出验证挑战。"},
        {DossierClientError(Kind::invalidTOTP), "动态验证码必须为 6 位数字。"},
        {DossierClientError(Kind::stateDrift), "案件、来源或定位已变化，请刷新后重新验证。"},
        {DossierClientError(Kind::secondStepUpRejected), "一次验证后仍要求 step-up，客户端已停止重试。"},
        {DossierClientError(Kind::missingEvidenceTextExceptionReason),
         "证据来源页含敏感标识，必须由调用方提供 8 至 500 字理由后提交异人例外申请。"},
        {DossierClientError(Kind::missingEvidenceTextExceptionAccessToken),
         "提交 DLP 例外申请需要当前登录会话，未提交申请且未授予访问。"},
        {DossierClientError(Kind::invalidEvidenceTextExceptionReason),
         "证据来源页例外理由必须去除首尾空白后为 8 至 500 字。"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.error.message(), c.text);
        EXPECT_STREQ(c.error.what(), c.text);
    }
}

TEST(DossierClientError, EqualOnlyWithTheSameCaseAndPayload)
{
    EXPECT_EQ(DossierClientError::httpStatus(500, "a"), DossierClientError::httpStatus(500, "a"));
    EXPECT_NE(DossierClientError::httpStatus(500, "a"), DossierClientError::httpStatus(500, "b"));
    EXPECT_NE(DossierClientError::httpStatus(500, "a"), DossierClientError::httpStatus(501, "a"));
    // The first id is the same on both sides, so the second must take part in the comparison.
    EXPECT_NE(DossierClientError::evidenceTextExceptionRequested("r", "p"),
              DossierClientError::evidenceTextExceptionRequested("r", "q"));
    EXPECT_NE(DossierClientError::documentRepresentationApprovalRequired("c1"),
              DossierClientError::documentRepresentationApprovalRequired("c2"));
    EXPECT_NE(DossierClientError(Kind::invalidInput), DossierClientError(Kind::invalidContract));
    EXPECT_EQ(DossierClientError(Kind::stateDrift), DossierClientError(Kind::stateDrift));
}

TEST(StrictDossier, TextRule)
{
    struct Case {
        std::string text;
        std::size_t maximum;
        bool accepted;
    };
    // Whitespace is refused at either end. Inside, a tab or a newline is accepted but a carriage
    // return is not, even before a newline. The maximum is in characters, not bytes: ten letters
    // with a combining accent are 30 bytes and still fit in 10. The text with NUL gets an explicit
    // length, since a plain literal would stop at it.
    const Case cases[] = {
        {"", 10, false},
        {" ", 10, false},
        {" a", 10, false},
        {"a ", 10, false},
        {"a\n", 10, false},
        {"\u3000a", 10, false}, // ideographic space
        {"a\rb", 10, false},
        {"a\r\nb", 10, false},
        {std::string("a\0b", 3), 10, false},
        {"a\nb", 10, true},
        {"a\tb", 10, true},
        {"a b", 10, true},
        {repeated("律", 10), 10, true},
        {repeated("律", 11), 10, false},
        {repeated("e\u0301", 10), 10, true}, // one character each, though two scalars
        {repeated("x", 4000), 4000, true},
        {repeated("x", 4001), 4000, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text) + " max " + std::to_string(c.maximum));
        EXPECT_EQ(StrictDossier::isText(c.text, c.maximum), c.accepted);
    }
}

TEST(StrictDossier, IdentifierRule)
{
    struct Case {
        std::string text;
        bool accepted;
    };
    // The first character must be a letter or number; the separators . - _ : may follow. Length is
    // limited to 128 characters, so 128 of the three-byte 案 pass although they take 384 bytes.
    const Case cases[] = {
        {"", false},
        {"a", true},
        {"7", true},
        {"case-1.v2_x:y", true},
        {repeated("a", 128), true},
        {repeated("a", 129), false},
        {repeated("案", 128), true},
        {repeated("案", 129), false},
        {".a", false},
        {"-a", false},
        {"_a", false},
        {":a", false},
        {"a b", false},
        {"a/b", false},
        {"a\u00A0b", false},
        {"a#b", false},
        {"a\u200Bb", false},   // a format character is a character of its own
        {"案件-甲", true},
        {"\u0661\u0662", true}, // Arabic-Indic digits
        {"e\u0301x", true},    // a letter with a combining mark is a letter
        {".\u0301", false},    // a separator must stand alone
        {"a.\u0301", false},
        {"\u2167", true},      // Roman numeral eight: numeric
        {"\xFF", false},       // not UTF-8
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        EXPECT_EQ(StrictDossier::isIdentifier(c.text), c.accepted);
    }
}

TEST(StrictDossier, DigestRule)
{
    EXPECT_TRUE(StrictDossier::isDigest(digestA));
    EXPECT_TRUE(StrictDossier::isDigest(digestB));
    // An upper-case A is a hex digit but is refused, as only the lower-case form counts. The
    // letter g is the first one past the hex range.
    std::string upper = digestB;
    upper[10] = 'A';
    std::string afterF = digestB;
    afterF[10] = 'g';
    // The list adds a digest one character short, one a character too long, and full-width zeros,
    // which are digits in Unicode but not in ASCII.
    const std::string refused[] = {upper, afterF, digestB.substr(1), digestB + "0", "", repeated("０", 64)};
    for (const std::string &text : refused) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(StrictDossier::isDigest(text));
    }
}

TEST(StrictDossier, KeySetChecksCountNullAsPresent)
{
    const Json withNull = Json::parse(R"({"a": 1, "b": null})");
    // Exact works in both directions: a key in the object but not in the list fails, and so does a
    // listed key that is absent. An object is required, so an empty array fails even against an
    // empty list.
    EXPECT_NO_THROW(StrictDossier::requireExactKeys(withNull, {"a", "b"}));
    EXPECT_THROW(StrictDossier::requireExactKeys(withNull, {"a"}), DecodingError);
    EXPECT_THROW(StrictDossier::requireExactKeys(withNull, {"a", "b", "c"}), DecodingError);
    EXPECT_THROW(StrictDossier::requireExactKeys(Json::array(), {}), DecodingError);

    // Known keys are an upper bound: listed keys may be absent, and an empty object passes, but an
    // unlisted key still fails.
    EXPECT_NO_THROW(StrictDossier::requireKnownKeys(withNull, {"a", "b", "c"}));
    EXPECT_NO_THROW(StrictDossier::requireKnownKeys(Json::object(), {"a"}));
    EXPECT_THROW(StrictDossier::requireKnownKeys(withNull, {"a"}), DecodingError);
    EXPECT_THROW(StrictDossier::requireKnownKeys(Json::array(), {"a"}), DecodingError);

    // The same call was shown to throw above; here the text is checked, which does not name the
    // offending key.
    try {
        StrictDossier::requireExactKeys(withNull, {"a"});
    } catch (const DecodingError &error) {
        EXPECT_EQ(error.description(), "卷宗严格合同失败");
    }
}

// A record whose decoder raises the client's own error, as a nested binding would.
struct RaisingRecord
{
    static RaisingRecord fromJSON(const nlohmann::json &)
    {
        throw DossierClientError::documentRepresentationApprovalRequired("clr-9");
    }
};

// Its decoder fails inside the JSON library: at() on an absent key throws the library's own
// exception, not a client error.
struct ThrowingRecord
{
    static ThrowingRecord fromJSON(const nlohmann::json &value)
    {
        (void)value.at("missing");
        return {};
    }
};

TEST(DossierContractDecoder, FailsClosedExceptForItsOwnErrors)
{
    EXPECT_EQ(errorOf([] { DossierContractDecoder::decode<RaisingRecord>("{}"); }),
              DossierClientError::documentRepresentationApprovalRequired("clr-9"));
    EXPECT_EQ(errorOf([] { DossierContractDecoder::decode<ThrowingRecord>("{}"); }), invalidContract());

    // These fail at different points: text that does not parse, a root that is not an object,
    // bytes that are not UTF-8, and content after a complete object.
    const std::string bodies[] = {"", "{", "[]", "\"x\"", "null", "{\"a\":\"\xFF\"}", "{} trailing"};
    for (const auto &body : bodies) {
        SCOPED_TRACE(testing::PrintToString(body));
        EXPECT_EQ(errorOf([&] { DossierContractDecoder::decode<DossierQuality>(body); }), invalidContract());
    }

    // A body nested as deep as the size cap allows fails closed too.
    const std::string deep = std::string(524'288, '[') + std::string(524'288, ']');
    // The 524,288 brackets each way make 1,048,576 bytes. The text is balanced JSON, so the
    // decoder must survive the depth and report an ordinary error.
    EXPECT_EQ(errorOf([&] { DossierContractDecoder::decode<DossierQuality>(deep); }), invalidContract());

    // The same record from a text and from the bytes of a response.
    const std::string text = qualityJSON().dump();
    // A vector has no terminating NUL, so the view carries the length and the decoder must keep to
    // it.
    const std::vector<char> bytes(text.begin(), text.end());
    EXPECT_EQ(DossierContractDecoder::decode<DossierQuality>(text),
              DossierContractDecoder::decode<DossierQuality>(std::string_view(bytes.data(), bytes.size())));
}

} // namespace
