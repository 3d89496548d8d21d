/*
 * Checks the controlled law search from its input parameters through the disclosure to the
 * returned candidates. Parameters are normalised and bounded, then written into request bodies
 * whose exact text is compared. Disclosures and results pass two stages, decoding of the JSON and
 * validation against the parameters that were asked for. The mutation tables change a valid body
 * in one respect at a time, so each rule is shown to refuse by itself.
 */
#include "LawKnowledge/ControlledLawRetrieval.h"

#include "LawSearchFixtures.h"
#include "Transport/FirmAPIError.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <optional>

using namespace varnel;
using namespace varnel::test;
using json = nlohmann::json;

namespace {

using Mutation = std::pair<const char *, std::function<void(json &)>>;

// Repeats a whole string, which the std::string fill constructor cannot do for a character of
// several bytes.
std::string repeated(const std::string &unit, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += unit;
    return text;
}

// Turns a refusal into nullopt and checks on the way that it has the kind invalidResponse. An
// exception of another type is not caught and fails the calling test.
std::optional<ControlledLawSearchParameters> tryMake(const std::string &query, int count = 8,
                                                     const std::vector<std::string> &statuses = {},
                                                     const std::vector<std::string> &levels = {})
{
    try {
        return ControlledLawSearchParameters::make(query, count, statuses, levels);
    } catch (const FirmAPIError &e) {
        EXPECT_EQ(e.kind(), FirmAPIError::Kind::invalidResponse);
        return std::nullopt;
    }
}

// Decodes and validates in one step. The count is what the request asked for, and the disclosure
// must state the same maximum, so a caller that changes one has to change the other.
bool disclosurePasses(const json &body, int count = 8)
{
    try {
        ControlledLawSearchDisclosure::fromJSON(body).validate(lawParameters("问题文本", count));
        return true;
    } catch (const FirmAPIError &e) {
        EXPECT_EQ(e.kind(), FirmAPIError::Kind::invalidResponse);
        return false;
    }
}

// Always validates against a request for 3 results, so a body meant to pass must state a maximum
// of 3.
bool resultPasses(const json &body)
{
    try {
        ControlledLawSearchResult::fromJSON(body).validate(lawParameters("问题文本", 3));
        return true;
    } catch (const FirmAPIError &e) {
        EXPECT_EQ(e.kind(), FirmAPIError::Kind::invalidResponse);
        return false;
    }
}

} // namespace

TEST(ControlledLawParametersTest, QuestionIsNormalisedAndBounded)
{
    struct Case
    {
        const char *name;
        std::string query;
        std::optional<std::string> normalised;  // nullopt: refused
    };
    // Length is counted in visible characters after normalisation: 500 Chinese characters pass
    // although they take 1500 bytes, and a thumb with a skin tone counts as one although it is two
    // code points. NUL is removed, not turned into a space, so "a\0b" gives "ab". Its explicit
    // length 3, and the 4 for one three-byte character plus NUL, keep the literal from ending
    // early. Two ill-formed bytes become two replacement characters and so reach the minimum of
    // two.
    const std::vector<Case> cases {
        { "only spaces and line breaks", "   \n\r\n  ", std::nullopt },
        { "one character", "法", std::nullopt },
        { "two characters", "法律", "法律" },
        { "500 Chinese characters", repeated("法", 500), repeated("法", 500) },
        { "501 Chinese characters", repeated("法", 501), std::nullopt },
        { "skin-tone emoji counts one", "\U0001F44D\U0001F3FD", std::nullopt },
        { "emoji plus one", "\U0001F44D\U0001F3FD法", "\U0001F44D\U0001F3FD法" },
        { "tabs, line breaks and U+3000 collapse", "  格式条款\u3000提示\t\t义务 \n", "格式条款 提示 义务" },
        { "long runs between three characters", "甲" + std::string(300, ' ') + "乙\t\t\t丙", "甲 乙 丙" },
        { "NUL joins words", std::string("a\0b", 3), "ab" },
        { "NUL leaves one character", std::string("法\0", 4), std::nullopt },
        { "U+0085 and U+2028 split", "a\u0085b\u2028c", "a b c" },
        { "ill-formed UTF-8 still normalised", "\xff\xfe", "\uFFFD\uFFFD" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto made = tryMake(c.query);
        // Must hold before the value is read: it settles whether both sides have a text to
        // compare.
        ASSERT_EQ(made.has_value(), c.normalised.has_value());
        if (made) {
            EXPECT_EQ(made->query(), *c.normalised);
        }
    }
}

// Covers both ends of the range and the value just outside each, plus a negative count.
TEST(ControlledLawParametersTest, ResultCountMustBeOneToEight)
{
    for (const auto &[count, passes] :
         std::vector<std::pair<int, bool>> { { 0, false }, { 1, true }, { 8, true }, { 9, false }, { -1, false } }) {
        SCOPED_TRACE(count);
        EXPECT_EQ(tryMake("法律问题", count).has_value(), passes);
    }
}

TEST(ControlledLawParametersTest, FiltersAreTrimmedDeduplicatedSortedAndChecked)
{
    // Three entries become one: trimming makes the first equal to the second, and the tab is blank
    // and is dropped.
    const auto statuses = tryMake("法律问题", 8, { " 现行有效 ", "现行有效", "\t" }, {});
    ASSERT_TRUE(statuses);
    EXPECT_EQ(statuses->filter().statuses, (std::vector<std::string> { "现行有效" }));
    // A filter that was not given stays absent instead of becoming an empty list.
    EXPECT_FALSE(statuses->filter().effectLevels);

    const auto both = tryMake("法律问题", 8, { "现行有效", "尚未生效" }, { "行政法规", "法律", "司法解释" });
    ASSERT_TRUE(both);
    // Sorted by code point, not by input order: 尚 is U+5C1A and 现 is U+73B0. The levels below
    // follow the same rule with 司, 法 and 行.
    EXPECT_EQ(both->filter().statuses, (std::vector<std::string> { "尚未生效", "现行有效" }));
    EXPECT_EQ(both->filter().effectLevels, (std::vector<std::string> { "司法解释", "法律", "行政法规" }));

    // If only blanks are given, both filters vanish and the object is empty, the same as when no
    // filter was passed.
    const auto empties = tryMake("法律问题", 8, { "", "  \u3000" }, { "" });
    ASSERT_TRUE(empties);
    EXPECT_EQ(empties->filter().toJSON().dump(), "{}");

    // A filter must equal an accepted value in full. "现行" and "法" are mere beginnings of accepted
    // ones and are refused.
    EXPECT_FALSE(tryMake("法律问题", 8, { "现行" }, {}));
    EXPECT_FALSE(tryMake("法律问题", 8, {}, { "法" }));
    EXPECT_FALSE(tryMake("法律问题", 8, {}, { "部门规章" }));
}

TEST(ControlledLawBodiesTest, BodiesCarryTheirKeysInOrder)
{
    const auto parameters = ControlledLawSearchParameters::make("  格式条款\u3000提示\t义务 ", 8, { "现行有效" }, {});
    const ControlledLawDisclosureRequest disclosure { parameters.query(), parameters.returnNumber(),
                                                      parameters.filter() };
    // Comparing the dumped text fixes the key order as well as the content. Plain nlohmann::json
    // would sort fatiao_filter before query, so toJSON has to keep insertion order.
    EXPECT_EQ(disclosure.toJSON().dump(),
              R"({"query":"格式条款 提示 义务","return_num":8,"fatiao_filter":{"sxx":["现行有效"]}})");

    const auto bare = ControlledLawSearchParameters::make("法律问题", 3, {}, {});
    // With no filters set, the body still carries fatiao_filter as an empty object. The two
    // booleans are matched by position to the consent and minimisation keys.
    const ControlledLawSearchRequest search { bare.query(), 3, bare.filter(), true, true, "id", "V", "D" };
    EXPECT_EQ(search.toJSON().dump(),
              R"({"query":"法律问题","return_num":3,"fatiao_filter":{},"consent_confirmed":true,)"
              R"("data_minimization_confirmed":true,"client_request_id":"id","notice_version":"V",)"
              R"("disclosure_sha256":"D"})");
    // A filter with only levels writes effect1 and leaves sxx out.
    const ControlledLawFilter levels { std::nullopt, std::vector<std::string> { "法律" } };
    EXPECT_EQ(levels.toJSON().dump(), R"({"effect1":["法律"]})");
}

TEST(ControlledLawDisclosureTest, EachRuleRefusesAlone)
{
    // The unchanged body must pass first; otherwise the refusals below could have a cause other
    // than the change made.
    ASSERT_TRUE(disclosurePasses(lawDisclosureJSON()));
    // The region statement is compared exactly: a full stop added at the end or a space in front
    // is enough for a refusal.
    const std::string region = "未从开放平台专用条款独立核验";
    const std::vector<Mutation> breaks {
        { "legal entity", [](json &d) { d["processor"]["legal_entity"] = "其他公司"; } },
        { "origin without port",
          [](json &d) {
              const std::string origin = ControlledLawSearchDisclosure::expectedOrigin;
              // Cuts at the last colon, which removes the port. This depends on the expected
              // origin having one, since otherwise the colon after the scheme would be found.
              d["processor"]["origin"] = origin.substr(0, origin.rfind(':'));
          } },
        { "endpoint with trailing slash",
          [](json &d) { d["processor"]["endpoint"] = ControlledLawSearchDisclosure::expectedEndpoint + "/"; } },
        { "retention statement", [](json &d) { d["processor"]["retention_and_training"] = "不留存"; } },
        { "region one character off", [=](json &d) { d["processor"]["processing_region"] = region + "。"; } },
        { "region padded", [=](json &d) { d["processor"]["processing_region"] = " " + region; } },
        { "max results", [](json &d) { d["max_results"] = 7; } },
        { "not single use", [](json &d) { d["single_use"] = false; } },
        { "empty minimisation warning", [](json &d) { d["data_minimization_warning"] = ""; } },
        { "empty verification warning", [](json &d) { d["verification_warning"] = ""; } },
        { "version prefix in lower case", [](json &d) { d["notice_version"] = "legal-retrieval-v1-2026"; } },
        { "version without the prefix", [](json &d) { d["notice_version"] = "LEGAL-RETRIEVAL-V2-1"; } },
        { "upper-case digest", [](json &d) { d["disclosure_sha256"] = std::string(64, 'B'); } },
        { "63-character digest", [](json &d) { d["disclosure_sha256"] = std::string(63, 'b'); } },
        { "65-character digest", [](json &d) { d["disclosure_sha256"] = std::string(65, 'b'); } },
    };
    for (const auto &[name, apply] : breaks) {
        SCOPED_TRACE(name);
        // A new body for each rule keeps the faults from adding up.
        json body = lawDisclosureJSON();
        apply(body);
        EXPECT_FALSE(disclosurePasses(body));
    }
    json bare = lawDisclosureJSON();
    // The version needs the exact upper-case prefix, but nothing has to follow it.
    bare["notice_version"] = "LEGAL-RETRIEVAL-V1-";
    EXPECT_TRUE(disclosurePasses(bare));
    // The maximum is compared with the requested count and not with a constant 8.
    EXPECT_TRUE(disclosurePasses(lawDisclosureJSON(3), 3));
}

TEST(ControlledLawDecodingTest, DeclaredKeysMustBePresentNonNullAndTyped)
{
    // Unknown keys are ignored at the top level, in the processor and in a candidate. The F21
    // records differ here, as their decoders refuse an extra key.
    json extra = lawDisclosureJSON();
    extra["unknown"] = 1;
    extra["processor"]["note"] = "x";
    EXPECT_NO_THROW(ControlledLawSearchDisclosure::fromJSON(extra));
    json extraResult = lawResultJSON(json::array({ lawCandidateJSON() }));
    extraResult["items"][0]["extra"] = true;
    EXPECT_NO_THROW(ControlledLawSearchResult::fromJSON(extraResult));
    json wholeDisclosure = lawDisclosureJSON();
    // Stores the same number as a JSON float. A whole float is read as an integer, whereas the 8.5
    // in the table below is refused.
    wholeDisclosure["max_results"] = wholeDisclosure["max_results"].get<double>();
    EXPECT_EQ(ControlledLawSearchDisclosure::fromJSON(wholeDisclosure).maxResults,
              lawDisclosureJSON()["max_results"].get<std::int64_t>()) << "8.0 reads as 8";
    json wholeResult = lawResultJSON(json::array({ lawCandidateJSON() }));
    wholeResult["count"] = wholeResult["count"].get<double>();
    wholeResult["max_results"] = wholeResult["max_results"].get<double>();
    EXPECT_NO_THROW(ControlledLawSearchResult::fromJSON(wholeResult));

    const std::vector<Mutation> disclosureBreaks {
        { "missing key", [](json &d) { d.erase("single_use"); } },
        { "null", [](json &d) { d["notice_version"] = nullptr; } },
        { "wrong type", [](json &d) { d["max_results"] = "8"; } },
        { "float count", [](json &d) { d["max_results"] = 8.5; } },
        { "processor key missing", [](json &d) { d["processor"].erase("endpoint"); } },
        { "processor not an object", [](json &d) { d["processor"] = json::array(); } },
    };
    for (const auto &[name, apply] : disclosureBreaks) {
        SCOPED_TRACE(name);
        json body = lawDisclosureJSON();
        apply(body);
        // Accepts any exception type, as the point here is that decoding fails, not how it reports
        // the failure.
        EXPECT_ANY_THROW(ControlledLawSearchDisclosure::fromJSON(body));
    }
    const std::vector<Mutation> resultBreaks {
        { "items null", [](json &r) { r["items"] = nullptr; } },
        { "candidate key missing", [](json &r) { r["items"][0].erase("source_url"); } },
        { "candidate null", [](json &r) { r["items"][0]["content"] = nullptr; } },
        { "candidate not an object", [](json &r) { r["items"][0] = "x"; } },
        { "bool as string", [](json &r) { r["verification_required"] = "true"; } },
    };
    for (const auto &[name, apply] : resultBreaks) {
        SCOPED_TRACE(name);
        // Holds one candidate so that the changes to items[0] have an element to work on.
        json body = lawResultJSON(json::array({ lawCandidateJSON() }));
        apply(body);
        EXPECT_ANY_THROW(ControlledLawSearchResult::fromJSON(body));
    }
}

TEST(ControlledLawResultTest, ResultRulesRefuseTheWholeAnswer)
{
    // The first and third candidates are identical, and the middle one carries a link. Several
    // rows spoil just one of them, which shows that a single bad candidate refuses the whole
    // result.
    const json three = json::array({ lawCandidateJSON(), lawCandidateJSON(articleURL()), lawCandidateJSON() });
    EXPECT_TRUE(resultPasses(lawResultJSON(three, 3)));  // record digests may repeat
    // No hits is a valid answer, provided the count agrees with the empty list.
    EXPECT_TRUE(resultPasses(lawResultJSON(json::array(), 3)));

    const std::vector<Mutation> breaks {
        { "source", [](json &r) { r["source"] = "other"; } },
        { "verification not required", [](json &r) { r["verification_required"] = false; } },
        { "cache policy", [](json &r) { r["cache_policy"] = "private"; } },
        { "max results", [](json &r) { r["max_results"] = 8; } },
        { "count 3 with two items", [](json &r) { r["items"].erase(0); } },
        { "more items than asked",
          [](json &r) {
              // The list and the count both go to 4, so they agree with each other and only the
              // requested limit of 3 is exceeded. The row above does the reverse, leaving the
              // count at 3 with two items.
              r["items"].push_back(lawCandidateJSON());
              r["count"] = 4;
          } },
        { "digest upper case", [](json &r) { r["response_sha256"] = std::string(64, 'C'); } },
        { "one candidate from another source", [](json &r) { r["items"][2]["source"] = "other"; } },
        { "one candidate with plain http",
          [](json &r) { r["items"][1]["source_url"] = "http://" + ControlledLawCandidate::articleHost + "/a"; } },
        { "one candidate without law name", [](json &r) { r["items"][0]["law_name"] = ""; } },
        { "one candidate without article", [](json &r) { r["items"][0]["article"] = ""; } },
        { "one candidate without content", [](json &r) { r["items"][0]["content"] = ""; } },
        { "one candidate digest short", [](json &r) { r["items"][0]["record_sha256"] = std::string(63, 'a'); } },
    };
    for (const auto &[name, apply] : breaks) {
        SCOPED_TRACE(name);
        json body = lawResultJSON(three, 3);
        apply(body);
        EXPECT_FALSE(resultPasses(body));
    }
}

// The link is judged as written, without normalising it. An empty link is valid; otherwise it
// needs lower-case https and the exact host, with no user part and no port, not even 443 or a bare
// colon. The row with a longer domain shows that a host which merely begins with the expected name
// is refused.
TEST(ControlledLawCandidateTest, SourceLinkMustBeHttpsOnTheArticleHostAsWritten)
{
    const std::string host = ControlledLawCandidate::articleHost;
    std::string upper = host;
    for (auto &c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::vector<std::pair<std::string, bool>> links {
        { "", true },
        { "https://" + host, true },
        { "https://" + host + "/law/1?q=2#art", true },
        { "http://" + host + "/law/1", false },
        { "HTTPS://" + host + "/law/1", false },
        { "https://other.example/law/1", false },
        { "https://" + host + ".evil.example/law", false },
        { "https://" + upper + "/law/1", false },
        { "https://" + host + ":443/law/1", false },
        { "https://" + host + ":/law/1", false },
        { "https://user@" + host + "/law/1", false },
        { "https://user:pw@" + host + "/law/1", false },
        { "https:///" + host, false },
        { "https://" + host + "/law 1", false },
        { "javascript:alert(1)", false },
    };
    for (const auto &[link, valid] : links) {
        SCOPED_TRACE(link);
        const auto candidate = ControlledLawCandidate::fromJSON(lawCandidateJSON(link));
        EXPECT_EQ(candidate.isValid(), valid);
        // Stays true even for a refused link, so it cannot stand in for isValid().
        EXPECT_TRUE(candidate.isCandidate());
    }
}

// The parts appear in the order article, status, effect level, jurisdiction.
TEST(ControlledLawCandidateTest, DisplayMetadataJoinsThePresentParts)
{
    auto candidate = ControlledLawCandidate::fromJSON(lawCandidateJSON());
    EXPECT_EQ(candidate.displayMetadata(), "第四百九十六条 · 现行有效 · 法律 · 全国");
    // Clearing the status removes its separator too, so no doubled dot is left between article and
    // level.
    candidate.status.clear();
    EXPECT_EQ(candidate.displayMetadata(), "第四百九十六条 · 法律 · 全国");
    // Once the remaining parts are cleared the text is empty, without a stray separator.
    candidate.article.clear();
    candidate.effectLevel1.clear();
    candidate.jurisdiction.clear();
    EXPECT_EQ(candidate.displayMetadata(), "");
}
