/*
 * Pins the rules for service quotes: normalising text, reading and showing amounts, tying decision
 * and withdrawal fields to the status, linking events, and writing drafts and commands. The first
 * tests call the rules directly; later ones reach them through the transport's decoders by
 * changing a valid body. The kind of error depends on where a fault enters: bad input for a
 * request gives invalidInput, a bad service answer invalidResponse, and fixed boundaries and the
 * event chain have kinds of their own. failureOf reduces a call to that kind, so the tables do not
 * depend on message texts.
 */
#include "ServiceQuotes/ServiceQuoteModels.h"
#include "ServiceQuotes/ServiceQuoteTransport.h"

#include "ServiceQuoteFixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace varnel {
namespace {

using namespace test::quotes;
using Kind = ServiceQuoteClientError::Kind;

// Returns nothing when the call succeeds. An exception of another type is not caught here and
// fails the test, so an error that escapes in a form other than ServiceQuoteClientError does not
// go unnoticed.
std::optional<Kind> failureOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const ServiceQuoteClientError &e) {
        return e.kind();
    }
    return std::nullopt;
}

// Repeats a whole unit, which may be several bytes long: 200 times "字" is 200 characters but 600
// bytes in UTF-8. That is how the tables tell a limit on characters from a limit on bytes.
std::string repeated(std::string_view unit, int count)
{
    std::string out;
    for (int i = 0; i < count; ++i)
        out += unit;
    return out;
}

TEST(ServiceQuoteContractTest, TextSplitsAtEveryWhiteSpaceAndCountsGraphemes)
{
    struct Row { std::string label, input; std::optional<std::string> normalised; std::size_t minimum, maximum; };
    // A run of white space becomes one plain space and blanks at the ends are dropped, but a
    // format character makes the whole text fail rather than being removed. The length is that of
    // the normalised text, counted in graphemes: the flag is two code points yet one character, so
    // the flag and "x" fit bounds of 2 and 2.
    const Row rows[] = {
        { "tab, line break and U+3000 become one space", " 甲\t乙\n丙\u3000丁  ", "甲 乙 丙 丁", 2, 200 },
        { "NEL and U+2028 are white space", "a\u0085b\u2028c", "a b c", 1, 10 },
        { "zero-width joiner is a format character", "a\u200Db", std::nullopt, 1, 10 },
        { "zero-width space is a format character", "a\u200Bb", std::nullopt, 1, 10 },
        { "a right-to-left mark is a format character", "\u200Fab", std::nullopt, 1, 10 },
        { "blanks only normalise to nothing", " \t ", std::nullopt, 1, 10 },
        { "one grapheme below two", "甲", std::nullopt, 2, 10 },
        { "a flag emoji is one character", "\U0001F1E8\U0001F1F3x", "\U0001F1E8\U0001F1F3x", 2, 2 },
        { "200 characters pass", repeated("字", 200), repeated("字", 200), 2, 200 },
        { "201 characters fail", repeated("字", 201), std::nullopt, 2, 200 },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.label);
        // A row without a normalised text expects a refusal.
        if (row.normalised) {
            EXPECT_EQ(ServiceQuoteContract::text(row.input, row.minimum, row.maximum), *row.normalised);
        } else {
            EXPECT_EQ(failureOf([&] { ServiceQuoteContract::text(row.input, row.minimum, row.maximum); }),
                      Kind::invalidInput);
        }
    }
}

TEST(ServiceQuoteContractTest, IdentifierIsRefusedNotTrimmed)
{
    // An identifier comes back unchanged or not at all: a blank at either end is refused, where
    // text() would trim it. A single space inside is kept, and 128 is the longest length that
    // passes.
    EXPECT_EQ(ServiceQuoteContract::identifier(std::string(128, 'x')), std::string(128, 'x'));
    EXPECT_EQ(ServiceQuoteContract::identifier("案件 一"), "案件 一");
    for (const std::string &bad : { std::string(129, 'x'), std::string("case-1 "), std::string("\tcase"),
                                   std::string(""), std::string("ca\u200Bse") }) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(failureOf([&] { ServiceQuoteContract::identifier(bad); }), Kind::invalidInput);
    }
}

TEST(ServiceQuoteContractTest, ItemsBoundsAndDuplicatesAfterNormalising)
{
    // Entries are normalised the way text() does it and come back in the order given.
    EXPECT_EQ(ServiceQuoteContract::items({ " 起诉状 ", "出庭\t一次" }), (std::vector<std::string> { "起诉状", "出庭 一次" }));
    std::vector<std::string> thirty;
    for (int i = 0; i < 30; ++i)
        thirty.push_back("item " + std::to_string(i));
    EXPECT_EQ(ServiceQuoteContract::items(thirty).size(), 30u);
    auto thirtyOne = thirty;
    thirtyOne.push_back("one more");
    // 500 characters is the longest item that passes. size() counts bytes, 1500 on both sides, so
    // the check shows that nothing was cut.
    EXPECT_EQ(ServiceQuoteContract::items({ repeated("字", 500) }).front().size(), repeated("字", 500).size());

    // Duplicates are looked for after normalising, so "a  b" and "a b" are the same item. One
    // blank entry fails the whole list even beside a good one, and an empty list is refused too.
    const std::vector<std::vector<std::string>> refused = {
        {}, thirtyOne, { repeated("字", 501) }, { "a  b", "a b" }, { "ok", "  " },
        { "caf\u00E9", "cafe\u0301" }, // canonically equivalent: the same item
    };
    for (const auto &list : refused)
        EXPECT_EQ(failureOf([&] { ServiceQuoteContract::items(list); }), Kind::invalidInput) << list.size();
}

TEST(ServiceQuoteContractTest, AmountMinorReadsOnlyPlainASCIIDecimals)
{
    // A single decimal counts as tenths: "5.5" gives 5 * 100 + 50 = 550, while "5.05" gives 505.
    // Leading zeros are accepted, so "007" is 700. The last entry is the largest amount allowed,
    // 100000000000000 in minor units.
    const std::pair<const char *, std::int64_t> read[] = {
        { "0.5", 50 }, { "5.5", 550 }, { "5", 500 }, { "007", 700 }, { "9.99", 999 }, { "5.05", 505 },
        { "12888.90", 1288890 }, { "1000000000000", 100000000000000 },
    };
    for (const auto &[text, minor] : read)
        EXPECT_EQ(ServiceQuoteContract::amountMinor(text), minor) << text;
    // Faults of form and of size share one kind. A value too large for 64 bits must be noticed as
    // such and not wrap round into the accepted range. A dot needs digits on both sides, and
    // blanks are refused, not trimmed.
    const char *refused[] = {
        "0", "0.00", "12.345", ".5", "5.", "1,000", "+5", "-5", " 5", "5 ", "5\n", "", "1.2.3",
        "1000000000000.01",      // one past the maximum
        "92233720368547758",     // overflows when multiplied by 100
        "92233720368547758.99",  // fits after the multiplication, overflows with the cents
        "99999999999999999999",  // beyond 64 bits
        "５", "5.５", "٥",       // digits of other scripts
    };
    for (const char *text : refused)
        EXPECT_EQ(failureOf([&] { ServiceQuoteContract::amountMinor(text); }), Kind::invalidInput) << text;
}

TEST(ServiceQuoteContractTest, AmountMajorTextAlwaysHasTwoDecimals)
{
    ServiceQuote q;
    // The cents are padded to two digits and the major part has at least one, so 5 gives "0.05"
    // and not "0.5". The last pair is the largest amount that amountMinor accepts.
    for (const auto &[minor, text] : std::vector<std::pair<std::int64_t, std::string>> {
             { 1, "0.01" }, { 5, "0.05" }, { 50, "0.50" }, { 100, "1.00" }, { 999, "9.99" },
             { 100000000000000, "1000000000000.00" } }) {
        q.amountMinor = minor;
        EXPECT_EQ(q.amountMajorText(), text);
    }
}

TEST(ServiceQuoteContractTest, DecisionRuleTiesTheDecisionToTheStatus)
{
    using S = ServiceQuoteStatus;
    using D = ServiceQuoteExternalDecision;
    // A default Instant counts as a date that is present; absence is expressed by nullopt alone.
    const Instant at {};
    const std::string digest = hex64('e');
    const auto consistent = [&](S status, std::optional<D> decision, std::optional<std::string> evidence,
                                std::optional<Instant> decided, std::string kind) {
        return ServiceQuoteContract::decisionIsConsistent(status, decision, evidence, decided, kind);
    };
    // An accepted or declined quote needs four things together: the decision that matches the
    // status, a digest, a date and the evidenced kind. Each refused line below spoils exactly one
    // of them.
    EXPECT_TRUE(consistent(S::accepted, D::accepted, digest, at, "externally_evidenced_record"));
    EXPECT_FALSE(consistent(S::accepted, D::accepted, digest, at, "none"));
    EXPECT_FALSE(consistent(S::accepted, D::declined, digest, at, "externally_evidenced_record"));
    EXPECT_FALSE(consistent(S::accepted, D::accepted, digest, std::nullopt, "externally_evidenced_record"));
    EXPECT_FALSE(consistent(S::accepted, D::accepted, std::nullopt, at, "externally_evidenced_record"));
    EXPECT_TRUE(consistent(S::declined, D::declined, digest, at, "externally_evidenced_record"));
    EXPECT_FALSE(consistent(S::declined, D::accepted, digest, at, "externally_evidenced_record"));
    // For these six statuses no external decision may show: decision, digest and date must be
    // absent and the kind must be exactly "none". Each refused line sets one value only, and
    // "None" and " none" show that case and blanks count.
    for (S status : { S::draft, S::pendingReview, S::approved, S::rejected, S::issued, S::withdrawn }) {
        SCOPED_TRACE(std::string(toWire(status)));
        EXPECT_TRUE(consistent(status, std::nullopt, std::nullopt, std::nullopt, "none"));
        EXPECT_FALSE(consistent(status, D::accepted, std::nullopt, std::nullopt, "none"));
        EXPECT_FALSE(consistent(status, std::nullopt, digest, std::nullopt, "none"));
        EXPECT_FALSE(consistent(status, std::nullopt, std::nullopt, at, "none"));
        EXPECT_FALSE(consistent(status, std::nullopt, std::nullopt, std::nullopt, "externally_evidenced_record"));
        EXPECT_FALSE(consistent(status, std::nullopt, std::nullopt, std::nullopt, "None"));
        EXPECT_FALSE(consistent(status, std::nullopt, std::nullopt, std::nullopt, " none"));
    }
}

TEST(ServiceQuoteContractTest, WithdrawalRuleWantsANormalisedReasonADigestAndADate)
{
    using S = ServiceQuoteStatus;
    const Instant at {};
    // A call that leaves the date out gets one that is present, so a test has to pass nullopt to
    // take it away.
    const auto withdrawn = [&](std::optional<std::string> reason, std::optional<std::string> digest,
                               std::optional<Instant> date = Instant {}) {
        return ServiceQuoteContract::withdrawalIsConsistent(S::withdrawn, reason, digest, date);
    };
    EXPECT_TRUE(withdrawn("客户撤销委托意向", hex64('f')));
    // Two characters are the least a reason may have, and the 500 in the next line the most.
    EXPECT_TRUE(withdrawn("ab", hex64('f')));
    EXPECT_TRUE(withdrawn(repeated("字", 500), hex64('f')));
    // The reason must already be in normal form. A trailing or double space, a tab, U+3000 or a
    // line break is refused here, although text() would repair it, because this rule only answers
    // yes or no and has no repaired text to give back.
    const std::pair<const char *, std::optional<std::string>> badReasons[] = {
        { "absent", std::nullopt },         { "one character", "字" },         { "501", repeated("字", 501) },
        { "trailing space", "撤回原因 " },  { "double space", "撤回  原因" },  { "tab", "撤回\t原因" },
        { "U+3000", "撤回\u3000原因" },     { "line break", "撤回\n原因" },
    };
    for (const auto &[label, reason] : badReasons)
        EXPECT_FALSE(withdrawn(reason, hex64('f'))) << label;
    // Quote digests must be lower case: 64 times "F" fails, although isSHA256 for service orders
    // accepts it. Do not swap one check for the other.
    for (const std::string &digest : { std::string(63, 'f'), std::string(65, 'f'), std::string(64, 'F'),
                                      std::string(63, 'f') + "g" })
        EXPECT_FALSE(withdrawn("撤回原因", digest)) << digest;
    EXPECT_FALSE(withdrawn("撤回原因", std::nullopt));
    EXPECT_FALSE(withdrawn("撤回原因", hex64('f'), std::nullopt));

    // In every status but withdrawn the reason, the digest and the date must all be absent; any
    // one of them alone is enough for a refusal.
    for (S status : { S::draft, S::pendingReview, S::approved, S::rejected, S::issued, S::accepted, S::declined }) {
        EXPECT_TRUE(ServiceQuoteContract::withdrawalIsConsistent(status, std::nullopt, std::nullopt, std::nullopt));
        EXPECT_FALSE(ServiceQuoteContract::withdrawalIsConsistent(status, "撤回原因", std::nullopt, std::nullopt));
        EXPECT_FALSE(ServiceQuoteContract::withdrawalIsConsistent(status, std::nullopt, hex64('f'), std::nullopt));
        EXPECT_FALSE(ServiceQuoteContract::withdrawalIsConsistent(status, std::nullopt, std::nullopt, at));
    }
}

// Builds bare events from pairs of a sequence and the sequence it links to. Event n gets
// digestOf(n) as its own hash, so { 3, 2 } links event 3 to event 2, { 2, 7 } links to an event
// that is not in the list, and nullopt leaves the link out. Only the sequence and the two digests
// are set, which is all the chain rule needs here.
std::vector<ServiceQuoteEvent> chain(std::initializer_list<std::pair<std::int64_t, std::optional<int>>> links)
{
    std::vector<ServiceQuoteEvent> events;
    for (const auto &[sequence, previous] : links) {
        ServiceQuoteEvent event;
        event.sequence = sequence;
        event.eventSHA256 = digestOf(static_cast<int>(sequence));
        if (previous)
            event.previousEventSHA256 = digestOf(*previous);
        events.push_back(event);
    }
    return events;
}

TEST(ServiceQuoteContractTest, ChainRuleTable)
{
    struct Row { const char *label; std::vector<ServiceQuoteEvent> events; bool passes; };
    // A quote's chain must begin at sequence 1 without a link, unlike a page of service order
    // events, which may begin anywhere. That is why "2, 3" fails although its inner link is right.
    // An empty list passes.
    const Row rows[] = {
        { "empty", {}, true },
        { "first alone", chain({ { 1, std::nullopt } }), true },
        { "1, 2, 3 linked", chain({ { 1, std::nullopt }, { 2, 1 }, { 3, 2 } }), true },
        { "first with a link", chain({ { 1, 0 } }), false },
        { "first numbered 0", chain({ { 0, std::nullopt } }), false },
        { "first numbered 2", chain({ { 2, std::nullopt } }), false },
        { "1, 3", chain({ { 1, std::nullopt }, { 3, 1 } }), false },
        { "2, 3", chain({ { 2, std::nullopt }, { 3, 2 } }), false },
        { "reversed", chain({ { 2, 1 }, { 1, std::nullopt } }), false },
        { "later link missing", chain({ { 1, std::nullopt }, { 2, std::nullopt } }), false },
        { "foreign link", chain({ { 1, std::nullopt }, { 2, 7 } }), false },
    };
    for (const auto &row : rows) {
        const auto failure = failureOf([&] { ServiceQuoteEvent::validateChain(row.events); });
        // A passing row expects no failure at all, and a failing one eventChainInvalid and no
        // other kind.
        EXPECT_EQ(failure, row.passes ? std::nullopt : std::optional(Kind::eventChainInvalid)) << row.label;
    }
}

// The decoder takes text, so the changed value is written out first and goes through the parser
// like a body from the service.
std::optional<Kind> decodeFailure(const Json &json)
{
    return failureOf([&] { FirmServiceQuoteTransport::decodeQuote(json.dump()); });
}

TEST(ServiceQuoteContractTest, QuoteDecodesEveryStatusAndKeepsValuesAsReceived)
{
    // Walks the enum's own table, so a status added there is tested here as well, provided
    // quoteJSON can build a consistent body for it.
    for (const auto &entry : ServiceQuoteEnum<ServiceQuoteStatus>::cases) {
        SCOPED_TRACE(std::string(entry.wire));
        const ServiceQuote q = FirmServiceQuoteTransport::decodeQuote(quoteJSON("q-1", "case-1", std::string(entry.wire)).dump());
        EXPECT_EQ(q.status, entry.value);
    }
    Json json = quoteJSON();
    // 16:00 at +08:00 is 08:00 UTC, the moment the fixture has in updated_at. The two are compared
    // as instants, so the different spelling does not matter.
    json["created_at"] = "2026-05-01T16:00:00+08:00";
    // The review note keeps its outer and double blanks; the normal form demanded of a title does
    // not apply to it.
    json["review_note"] = " 不检查的  复核说明 ";
    json["is_expired"] = true; // no valid_until: the client states what the service says
    const ServiceQuote q = FirmServiceQuoteTransport::decodeQuote(json.dump());
    EXPECT_EQ(q.createdAt, q.updatedAt);
    EXPECT_EQ(q.reviewNote, " 不检查的  复核说明 ");
    EXPECT_TRUE(q.isExpired);
    EXPECT_EQ(q.amountMajorText(), "12888.90");
}

TEST(ServiceQuoteContractTest, QuoteMutationsFailClosed)
{
    // Fields with a fixed value, such as binding_effect or payment_created, have a failure kind of
    // their own. It wins over ordinary field faults: the row that changes payment_created and also
    // shortens the title to one character must still give fixedBoundaryViolated.
    struct Row { const char *label; std::function<void(Json &)> change; Kind kind; };
    // Each body starts out valid, so a row shows what its own change does. The upper-case row
    // changes both terms digests, because changing one would fail for the mismatch and say nothing
    // about case. The amount 100000000000001 is one above the maximum. Version 2.0 is refused
    // here, whereas the service order decoder reads 3.0 as 3. A time with a fraction is refused as
    // well.
    const Row rows[] = {
        { "review_note missing", [](Json &j) { j.erase("review_note"); }, Kind::invalidResponse },
        { "one key more", [](Json &j) { j["note"] = "x"; }, Kind::invalidResponse },
        { "binding effect", [](Json &j) { j["binding_effect"] = "binding"; }, Kind::fixedBoundaryViolated },
        { "boundary beats a bad title",
          [](Json &j) { j["payment_created"] = true; j["title"] = "x"; }, Kind::fixedBoundaryViolated },
        { "delivery", [](Json &j) { j["external_delivery_performed"] = true; }, Kind::fixedBoundaryViolated },
        { "engagement", [](Json &j) { j["creates_engagement"] = true; }, Kind::fixedBoundaryViolated },
        { "title not normalised", [](Json &j) { j["title"] = "采购  合同"; }, Kind::invalidResponse },
        { "title with ZWJ", [](Json &j) { j["title"] = "采购\u200D合同"; }, Kind::invalidResponse },
        { "title of one", [](Json &j) { j["title"] = "采"; }, Kind::invalidResponse },
        { "id with a trailing blank", [](Json &j) { j["id"] = "q-1 "; }, Kind::invalidResponse },
        { "lower-case currency", [](Json &j) { j["currency_code"] = "cny"; }, Kind::invalidResponse },
        { "amount 0", [](Json &j) { j["amount_minor"] = 0; }, Kind::invalidResponse },
        { "amount past the maximum", [](Json &j) { j["amount_minor"] = 100000000000001; }, Kind::invalidResponse },
        { "amount as text", [](Json &j) { j["amount_minor"] = "100"; }, Kind::invalidResponse },
        { "duplicate scope items", [](Json &j) { j["scope_items"] = { "a", "a" }; }, Kind::invalidResponse },
        { "empty deliverables", [](Json &j) { j["deliverables"] = Json::array(); }, Kind::invalidResponse },
        { "terms of 7", [](Json &j) { j["adjustment_terms"] = "1234567"; }, Kind::invalidResponse },
        { "validity 91", [](Json &j) { j["validity_days"] = 91; }, Kind::invalidResponse },
        { "version 0", [](Json &j) { j["version"] = 0; }, Kind::invalidResponse },
        { "version 2.0: integers are JSON integers only", [](Json &j) { j["version"] = 2.0; }, Kind::invalidResponse },
        { "state terms differ", [](Json &j) { j["state_terms_sha256"] = hex64('c'); }, Kind::invalidResponse },
        { "upper-case digest", [](Json &j) { j["terms_sha256"] = hex64('B'); j["state_terms_sha256"] = hex64('B'); },
          Kind::invalidResponse },
        { "optional digest with g",
          [](Json &j) { j["fee_policy_reference_sha256"] = std::string(63, 'a') + "g"; }, Kind::invalidResponse },
        { "fractional created_at", [](Json &j) { j["created_at"] = "2026-05-01T08:00:00.5Z"; }, Kind::invalidResponse },
        { "unknown status", [](Json &j) { j["status"] = "sent"; }, Kind::invalidResponse },
        { "draft with a withdrawal reason", [](Json &j) { j["withdrawal_reason"] = "撤回原因"; }, Kind::invalidResponse },
        { "issued with an evidenced kind",
          [](Json &j) { j["decision_kind"] = "externally_evidenced_record"; }, Kind::invalidResponse },
        { "not an object", [](Json &j) { j = Json::array(); }, Kind::invalidResponse },
    };
    for (const auto &row : rows) {
        Json json = quoteJSON();
        row.change(json);
        EXPECT_EQ(decodeFailure(json), row.kind) << row.label;
    }
    // The fixture's accepted quote has decision fields that fit together, so changing the decision
    // alone shows that the decoder applies the decision rule. The withdrawn quote below loses only
    // its date, for the same reason.
    Json accepted = quoteJSON("q-1", "case-1", "accepted");
    accepted["external_decision"] = "declined";
    EXPECT_EQ(decodeFailure(accepted), Kind::invalidResponse);
    Json withdrawn = quoteJSON("q-1", "case-1", "withdrawn");
    withdrawn["withdrawn_at"] = nullptr;
    EXPECT_EQ(decodeFailure(withdrawn), Kind::invalidResponse);
    // Written as raw text because a Json object cannot hold the same key twice.
    EXPECT_EQ(failureOf([] { FirmServiceQuoteTransport::decodeQuote(R"({"id":"a","id":"b"})"); }), Kind::invalidResponse);
}

TEST(ServiceQuoteContractTest, EventsDecodeStrictlyAndChain)
{
    EXPECT_EQ(FirmServiceQuoteTransport::decodeEvents(eventsJSON(3).dump()).size(), 3u);
    struct Row { const char *label; std::function<void(Json &)> change; Kind kind; };
    // The key for the previous link must be there even in the first event, which has nothing to
    // link to. A malformed field gives invalidResponse, while a well-formed digest that does not
    // match the event before gives eventChainInvalid. A fraction is refused even when it is .000.
    const Row rows[] = {
        { "previous link key missing", [](Json &e) { e[0].erase("previous_event_sha256"); }, Kind::invalidResponse },
        { "action with a double space", [](Json &e) { e[0]["action"] = "create  draft"; }, Kind::invalidResponse },
        { "action of 81", [](Json &e) { e[0]["action"] = std::string(81, 'a'); }, Kind::invalidResponse },
        { "quote version 0", [](Json &e) { e[1]["quote_version"] = 0; }, Kind::invalidResponse },
        { "upper-case digest", [](Json &e) { e[1]["state_sha256"] = hex64('A'); }, Kind::invalidResponse },
        { "fractional date", [](Json &e) { e[2]["created_at"] = "2026-05-01T08:00:00.000Z"; }, Kind::invalidResponse },
        { "broken link", [](Json &e) { e[2]["previous_event_sha256"] = hex64('9'); }, Kind::eventChainInvalid },
        { "not an array", [](Json &e) { e = Json::object(); }, Kind::invalidResponse },
    };
    for (const auto &row : rows) {
        Json events = eventsJSON(3);
        row.change(events);
        EXPECT_EQ(failureOf([&] { FirmServiceQuoteTransport::decodeEvents(events.dump()); }), row.kind) << row.label;
    }
}

// The defaults make a valid draft, but the title, the terms and the first scope item are not yet
// in normal form, so one call shows both that such input is accepted and what becomes of it. A
// test spells out the arguments up to the one it wants to break.
ServiceQuoteDraft makeDraft(std::string caseID = "case-1", std::int64_t version = 4, std::string currency = "CNY",
                            std::string amount = "12888.90", std::int64_t validity = 30,
                            std::string digest = hex64('a'), std::string title = "  采购合同  争议\n",
                            std::string terms = "案情重大变化时\u3000另行协商",
                            std::vector<std::string> scope = { "起诉状  起草", "一审出庭" })
{
    return ServiceQuoteDraft::make(caseID, version, ServiceQuoteType::nonLitigation, title,
                                   ServiceQuoteFeeMethod::hourlyCap, currency, amount, false, scope, { "不含鉴定费" },
                                   { "二审" }, { "起诉状" }, terms, validity, digest);
}

TEST(ServiceQuoteContractTest, DraftNormalisesAndWritesItsSixteenKeysInOrder)
{
    const ServiceQuoteDraft draft = makeDraft();
    // The title loses its outer blanks and line break and keeps one space inside, U+3000 in the
    // terms becomes a plain space, and "12888.90" becomes 1288890. The confirmation at the end is
    // no argument of make(); the draft writes it as true by itself. Adding or moving a key changes
    // this text.
    EXPECT_EQ(draft.encoded(),
              R"({"case_id":"case-1","expected_case_version":4,"service_type":"non_litigation","title":"采购合同 争议",)"
              R"("fee_method":"hourly_cap","currency_code":"CNY","amount_minor":1288890,"tax_included":false,)"
              R"("scope_items":["起诉状 起草","一审出庭"],"assumptions":["不含鉴定费"],"exclusions":["二审"],)"
              R"("deliverables":["起诉状"],"adjustment_terms":"案情重大变化时 另行协商","validity_days":30,)"
              R"("counterparty_reference_sha256":")" + hex64('a') + R"(","confirm_non_binding_draft":true})");
}

TEST(ServiceQuoteContractTest, DraftRefusesEachBadField)
{
    // Values ahead of the broken one are valid, so each row has a single fault. " 采 " has three
    // characters as typed but one after trimming, which shows that the length is checked after
    // normalising; "a b" and "a  b" show the same for duplicates. 2147483648 is one more than a
    // signed 32-bit integer can hold.
    const std::pair<const char *, std::function<void()>> rows[] = {
        { "case id with a trailing blank", [] { makeDraft("case-1 "); } },
        { "case id of 129", [] { makeDraft(std::string(129, 'c')); } },
        { "version 0", [] { makeDraft("case-1", 0); } },
        { "version 2147483648", [] { makeDraft("case-1", 2147483648LL); } },
        { "lower-case currency", [] { makeDraft("case-1", 4, "cny"); } },
        { "amount with a blank", [] { makeDraft("case-1", 4, "CNY", " 5"); } },
        { "validity 0", [] { makeDraft("case-1", 4, "CNY", "5", 0); } },
        { "validity 91", [] { makeDraft("case-1", 4, "CNY", "5", 91); } },
        { "upper-case digest", [] { makeDraft("case-1", 4, "CNY", "5", 30, hex64('A')); } },
        { "title of one", [] { makeDraft("case-1", 4, "CNY", "5", 30, hex64('a'), " 采 "); } },
        { "terms of 7", [] { makeDraft("case-1", 4, "CNY", "5", 30, hex64('a'), "标题", "1234567"); } },
        { "duplicate scope", [] { makeDraft("case-1", 4, "CNY", "5", 30, hex64('a'), "标题", "12345678", { "a b", "a  b" }); } },
        { "no scope", [] { makeDraft("case-1", 4, "CNY", "5", 30, hex64('a'), "标题", "12345678", {}); } },
    };
    for (const auto &[label, call] : rows)
        EXPECT_EQ(failureOf(call), Kind::invalidInput) << label;
    // Three upper bounds pass together: an id of 128 characters, version 2147483647 and a validity
    // of 90 days.
    EXPECT_EQ(makeDraft(std::string(128, 'c'), 2147483647, "CNY", "5", 90).validityDays, 90);
}

TEST(ServiceQuoteContractTest, CommandsWriteTheirKeysInOrderWithTheFlagTrue)
{
    // No caller supplies the confirmation flags: each command adds its own as true when it is
    // encoded, always as the last key.
    EXPECT_EQ(ServiceQuoteSubmitCommand { 3 }.encoded(), R"({"expected_version":3,"confirm_scope_frozen":true})");
    EXPECT_EQ((ServiceQuoteReviewCommand { 3, ServiceQuoteReviewDecision::reject, "说明", hex64('c'), hex64('d') }.encoded()),
              R"({"expected_version":3,"decision":"reject","review_note":"说明","conflict_check_reference_sha256":")"
                  + hex64('c') + R"(","fee_policy_reference_sha256":")" + hex64('d')
                  + R"(","confirm_fee_policy_checked":true})");
    EXPECT_EQ((ServiceQuoteIssueCommand { 3, hex64('1') }.encoded()),
              R"({"expected_version":3,"professional_authority_reference_sha256":")" + hex64('1')
                  + R"(","confirm_no_automatic_delivery":true})");
    // The time is written in UTC with whole seconds: 16:30:45.678 at +08:00 becomes 08:30:45Z. The
    // fraction is cut off, not rounded, as rounding .678 would give 46.
    const Instant decided = *parseRFC3339("2026-05-03T16:30:45.678+08:00");
    EXPECT_EQ((ServiceQuoteExternalDecisionCommand { 3, ServiceQuoteExternalDecision::declined, hex64('e'), decided }.encoded()),
              R"({"expected_version":3,"decision":"declined","decision_evidence_sha256":")" + hex64('e')
                  + R"(","decided_at":"2026-05-03T08:30:45Z","confirm_external_evidence_reviewed":true})");
    EXPECT_EQ((ServiceQuoteWithdrawCommand { 3, "撤回原因", hex64('f') }.encoded()),
              R"({"expected_version":3,"withdrawal_reason":"撤回原因","withdrawal_authority_reference_sha256":")"
                  + hex64('f') + R"(","confirm_no_automatic_external_action":true})");
}

} // namespace
} // namespace varnel
