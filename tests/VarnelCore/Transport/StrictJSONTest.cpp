/*
 * Checks the strict layer over JSON: a parser that refuses malformed text and repeated keys,
 * getters that accept a member in its exact type, and checks on the set of keys an object holds.
 * Much of it is table-driven: a shared document or a list of cases is run through the functions,
 * and the table names what must pass, so the rest must fail. Refusals are expected as
 * DecodingError. The optional getters, presentMember and the has... checks also have answers
 * without an exception, for null, absent keys or values that are not objects.
 */
#include "Transport/StrictJSON.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace varnel;
using strict::json;

// One member of every shape the getters must tell apart.
const json &sample()
{
    // Built once and kept, so references and member addresses stay the same between calls. "over"
    // is 2^63, one more than a signed 64-bit integer holds, and "overFloat" is the same value as a
    // float. "minFloat" is -2^63, which still fits.
    static const json value = json::parse(R"({
        "s": "x", "i": 3, "f": 3.0, "half": 2.5, "si": "3", "b": true, "n": null, "o": {"k": 1}, "a": [1],
        "zero": 0, "max": 9223372036854775807, "min": -9223372036854775808, "over": 9223372036854775808,
        "overFloat": 9223372036854775808.0, "minFloat": -9223372036854775808.0
    })");
    return value;
}

TEST(StrictJSON, RequireGettersAcceptOnlyTheirType)
{
    // Lists the keys a getter must accept; it has to throw on the remaining ones, so a getter that
    // becomes more lenient fails here.
    struct Case {
        const char *name;
        std::function<void(const json &, std::string_view)> getter;
        std::vector<const char *> accepted;
    };
    // The two number getters differ on floats: 3.0 and -2^63 written as a float are whole numbers
    // but not integers. 2.5 and 2^63 are refused by both.
    const Case cases[] = {
        {"string", [](const json &o, std::string_view k) { strict::requireString(o, k); }, {"s", "si"}},
        {"integer", [](const json &o, std::string_view k) { strict::requireInteger(o, k); },
         {"i", "zero", "max", "min"}},
        {"whole number", [](const json &o, std::string_view k) { strict::requireWholeNumber(o, k); },
         {"i", "f", "zero", "max", "min", "minFloat"}},
        {"bool", [](const json &o, std::string_view k) { strict::requireBool(o, k); }, {"b"}},
        {"object", [](const json &o, std::string_view k) { strict::requireObjectMember(o, k); }, {"o"}},
        {"array", [](const json &o, std::string_view k) { strict::requireArrayMember(o, k); }, {"a"}},
    };
    const char *keys[] = {"s",    "i",   "f",   "half", "si",   "b",         "n",        "o",
                          "a",    "zero", "max", "min", "over", "overFloat", "minFloat", "absent"};
    for (const auto &c : cases) {
        for (const char *key : keys) {
            SCOPED_TRACE(std::string(c.name) + " getter on " + key);
            // The string_view makes find compare the characters; with two plain char pointers it
            // would compare addresses.
            const bool accepted = std::find(c.accepted.begin(), c.accepted.end(), std::string_view(key))
                != c.accepted.end();
            if (accepted)
                EXPECT_NO_THROW(c.getter(sample(), key));
            else
                EXPECT_THROW(c.getter(sample(), key), DecodingError);
        }
        SCOPED_TRACE(std::string(c.name) + " getter on a non-object");
        // The container is checked too: asking an array for a named member is a decoding error
        // like a wrong type.
        EXPECT_THROW(c.getter(json::array({1}), "s"), DecodingError);
    }
}

TEST(StrictJSON, RequireGettersReturnValues)
{
    EXPECT_EQ(strict::requireString(sample(), "s"), "x");
    EXPECT_EQ(strict::requireInteger(sample(), "i"), 3);
    // The limits must come back exactly. A detour through double would round 2^63 - 1 up to 2^63,
    // out of range.
    EXPECT_EQ(strict::requireInteger(sample(), "max"), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(strict::requireInteger(sample(), "min"), std::numeric_limits<std::int64_t>::min());
    EXPECT_TRUE(strict::requireBool(sample(), "b"));
    EXPECT_EQ(strict::requireObjectMember(sample(), "o").at("k"), 1);
    EXPECT_EQ(strict::requireArrayMember(sample(), "a").size(), 1U);
}

TEST(StrictJSON, OptionalsTreatNullAsAbsentButRejectOtherTypes)
{
    // An explicit null and a missing key give the same answer, so callers of these functions
    // cannot tell them apart.
    for (const char *key : {"n", "absent"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(strict::optionalString(sample(), key), std::nullopt);
        EXPECT_EQ(strict::optionalWholeNumber(sample(), key), std::nullopt);
        EXPECT_EQ(strict::optionalBool(sample(), key), std::nullopt);
        EXPECT_EQ(strict::presentMember(sample(), key), nullptr);
    }

    EXPECT_EQ(strict::optionalString(sample(), "s"), "x");
    EXPECT_EQ(strict::optionalWholeNumber(sample(), "i"), 3);
    EXPECT_EQ(strict::optionalWholeNumber(sample(), "f"), 3);
    EXPECT_EQ(strict::optionalBool(sample(), "b"), true);
    // A present value of the wrong type throws and is not reported as absent, so bad data cannot
    // pass for a field left out.
    EXPECT_THROW(strict::optionalString(sample(), "i"), DecodingError);
    for (const char *key : {"half", "si", "over", "overFloat", "b"})
        EXPECT_THROW(strict::optionalWholeNumber(sample(), key), DecodingError) << key;
    EXPECT_THROW(strict::optionalBool(sample(), "i"), DecodingError);

    const json *member = strict::presentMember(sample(), "o");
    ASSERT_NE(member, nullptr);
    // The pointer leads to the member inside the document, not to a copy, so it may be used only
    // while that document lives unchanged.
    EXPECT_EQ(member, &sample().at("o"));
    EXPECT_EQ(strict::presentMember(json::array({1}), "o"), nullptr);
}

TEST(StrictJSON, KeySetChecksCountNullAsPresent)
{
    // In each row exact is true just when onlyKnown and all both are. { "a", "c" } lacks one key
    // and adds another, so it fails all three. An array holding the texts "a" and "b" has
    // elements, not keys, and fails too.
    struct Case {
        json value;
        bool exact, onlyKnown, all;
    };
    // Every row is checked against the keys "a" and "b".
    const Case cases[] = {
        {json{{"a", 1}, {"b", 2}}, true, true, true},
        {json{{"a", 1}, {"b", nullptr}}, true, true, true},
        {json{{"a", 1}}, false, true, false},
        {json::object(), false, true, false},
        {json{{"a", 1}, {"c", 2}}, false, false, false},
        {json{{"a", 1}, {"b", 2}, {"c", 3}}, false, false, true},
        {json::array({"a", "b"}), false, false, false},
        {json(nullptr), false, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value.dump());
        EXPECT_EQ(strict::hasExactKeys(c.value, {"a", "b"}), c.exact);
        EXPECT_EQ(strict::hasOnlyKnownKeys(c.value, {"a", "b"}), c.onlyKnown);
        EXPECT_EQ(strict::hasAllKeys(c.value, {"a", "b"}), c.all);
        // The throwing form must agree with hasExactKeys on every row.
        if (c.exact)
            EXPECT_NO_THROW(strict::requireExactKeys(c.value, {"a", "b"}, "bad keys"));
        else
            EXPECT_THROW(strict::requireExactKeys(c.value, {"a", "b"}, "bad keys"), DecodingError);
    }
    EXPECT_TRUE(strict::hasExactKeys(json::object(), {}));
}

TEST(StrictJSON, RequireChecksThrowTheGivenDescription)
{
    // Returns the description of the error, or a fixed text if nothing was thrown, so a missing
    // exception shows up as an unequal string.
    const auto descriptionOf = [](const std::function<void()> &check) {
        try {
            check();
        } catch (const DecodingError &error) {
            return error.description();
        }
        return std::string("no error");
    };
    EXPECT_EQ(descriptionOf([] { strict::requireObject(json::array(), "不是对象"); }), "不是对象");
    EXPECT_EQ(descriptionOf([] { strict::requireExactKeys(json{{"x", 1}}, {"a"}, "字段不符"); }), "字段不符");
    EXPECT_NO_THROW(strict::requireObject(json::object()));
    // A JSON string whose text looks like an object is still a string; it is not parsed a second
    // time.
    EXPECT_THROW(strict::requireObject(json("{}")), DecodingError);
}

TEST(StrictJSON, ParseAcceptsJSONAndRejectsEverythingElse)
{
    const json parsed = strict::parse(R"({"名称": "律所", "n": [1, 2.5, null]})");
    EXPECT_EQ(parsed.at("名称"), "律所");
    EXPECT_EQ(parsed.at("n").size(), 3U);
    // A bare value is a complete document, and white space around it is allowed.
    EXPECT_EQ(strict::parse(" 7 "), 7);
    // The same key in different objects is no repetition.
    EXPECT_EQ(strict::parse(R"({"a": {"a": 1, "b": {}}, "b": [{"a": 2}, {"a": 3}]})").at("b").size(), 2U);

    const std::string rejected[] = {
        "",
        "   ",
        "{",
        "{\"a\":1} x",
        "{\"a\":1,}",
        "[1,]",
        "{'a':1}",
        "{\"a\":\"\xFF\"}",
        "{\"a\":\"\xC0\xAF\"}",
        "{\"a\":\"\\ud800\"}",
        "NaN",
        "{\"a\":01}",
        "/* c */ {}",
        "{\"n\": 1e818}", // out of range, not a syntax error
        // A repeated key at any depth: another reader may keep the other value.
        R"({"a": 1, "a": 1})",
        R"({"a": 1, "\u0061": 2})",
        R"({"x": {"a": null, "b": 1, "a": null}})",
        R"([{"a": 1}, {"a": 1, "a": 2}])",
        R"({"x": [[{"k": {"k": 1, "k": 1}}]]})",
    };
    for (const auto &bytes : rejected) {
        // PrintToString escapes the invalid bytes, which keeps the failure message readable.
        SCOPED_TRACE(testing::PrintToString(bytes));
        EXPECT_THROW(strict::parse(bytes), DecodingError);
    }
}

TEST(StrictJSON, NumbersAndTypedArrays)
{
    const json value = json::parse(R"({"f": 0.25, "i": 1, "big": 1e300, "s": "1", "n": null,
        "strings": ["a", "律"], "ints": [1.0, -2], "mixed": ["a", 1], "nulls": [null], "empty": []})");
    // Exact comparison is sound here because 0.25 has an exact binary form. requireNumber takes
    // integers and floats alike, and 1e300 shows that the 64-bit range does not bind it.
    EXPECT_EQ(strict::requireNumber(value, "f"), 0.25);
    EXPECT_EQ(strict::requireNumber(value, "i"), 1.0);
    EXPECT_EQ(strict::requireNumber(value, "big"), 1e300);
    for (const char *key : {"s", "n", "absent", "strings"})
        EXPECT_THROW(strict::requireNumber(value, key), DecodingError) << key;

    EXPECT_EQ(strict::requireStringArray(value, "strings"), (std::vector<std::string> {"a", "律"}));
    // Elements follow the whole-number rule, so 1.0 is read as 1, while 1.5 below is refused and
    // not cut to 1.
    EXPECT_EQ(strict::requireWholeNumberArray(value, "ints"), (std::vector<std::int64_t> {1, -2}));
    EXPECT_TRUE(strict::requireStringArray(value, "empty").empty());
    // One wrong element rejects the whole array: "mixed" fails as strings because of its 1 and as
    // numbers because of its "a". A null element is not skipped, and unlike the empty array an
    // absent one throws.
    for (const char *key : {"mixed", "nulls", "s", "n", "absent"}) {
        EXPECT_THROW(strict::requireStringArray(value, key), DecodingError) << key;
        EXPECT_THROW(strict::requireWholeNumberArray(value, key), DecodingError) << key;
    }
    EXPECT_THROW(strict::requireWholeNumberArray(json::parse(R"({"a": [1.5]})"), "a"), DecodingError);
}

} // namespace
