/*
 * Checks the decoders for service orders, milestones and events, and the code that builds paths,
 * queries and request bodies. Most of the checks take a valid body from the fixtures, change a
 * little of it and compare the text of the outcome with the expected one. The decoding helper maps
 * success to "valid" and an exception to its text, so rows that pass and rows that fail share one
 * comparison. The expected text also pins which rule answers when a body could break several.
 */
#include "ServiceOrders/LocalCounselServiceOrders.h"

#include "ServiceOrderFixtures.h"

#include <gtest/gtest.h>

#include <limits>

namespace varnel::test {
namespace {

// Separates a broken contract rule from other failures: a DecodingError gives its plain
// description, any other std::exception its text behind "type: ". Tables rely on that prefix to
// tell the two apart.
std::string decoding(const std::function<void()> &call)
{
    try {
        call();
    } catch (const DecodingError &error) {
        return error.description();
    } catch (const std::exception &error) {
        return std::string("type: ") + error.what();
    }
    return "valid";
}

std::string decodeOrder(const json &order)
{
    // The decoded order is dropped; what counts is whether fromJSON throws, and with which text.
    return decoding([&] { FirmLocalCounselServiceOrder::fromJSON(order); });
}

// These texts are compared whole, so rewording a message in the decoder needs the same change
// here.
const std::string keys = "响应字段集合不等于严格合同";
const std::string orderNumbers = "订单数值、版本或摘要不符合合同";
const std::string conservation = "里程碑序号、订单总额或已消耗预算不守恒";
const std::string milestoneNumbers = "里程碑数值或摘要不符合合同";
const std::string presence = "里程碑状态与交付、证据、决定和时间字段不一致";

TEST(ServiceOrderRecords, FixtureDecodesEveryField)
{
    const auto order = FirmLocalCounselServiceOrder::fromJSON(orderJSON());
    EXPECT_EQ(order.id, orderID);
    EXPECT_EQ(order.status, FirmLocalCounselOrderStatus::active);
    EXPECT_EQ(order.budgetConsumedMinor, 400);
    EXPECT_EQ(order.firmConfirmedAt, std::optional<std::string>("2026-11-02T00:00:00Z"));
    EXPECT_EQ(order.completedAt, std::nullopt);
    ASSERT_EQ(order.milestones.size(), 2u);
    EXPECT_EQ(order.milestones[0].status, FirmLocalCounselMilestoneStatus::accepted);
    EXPECT_EQ(order.milestones[0].decisionSnapshotSHA256, std::optional(hex('e')));
    // The second milestone is pending and so has no digests, while the accepted first one carries
    // a decision digest.
    EXPECT_EQ(order.milestones[1].deliverySnapshotSHA256, std::nullopt);
    // The counts match the keys the fixtures write: 29 for an order, 15 for a milestone, 9 for an
    // event. As the decoders want the exact key set, a new field means changing the contract set,
    // the fixture and the count together.
    EXPECT_EQ(FirmLocalCounselOrderContract::orderResponseKeys().size(), 29u);
    EXPECT_EQ(FirmLocalCounselOrderContract::milestoneResponseKeys().size(), 15u);
    EXPECT_EQ(FirmLocalCounselOrderContract::eventResponseKeys().size(), 9u);
}

TEST(ServiceOrderRecords, OrderRulesInTheirOrder)
{
    using Mutation = std::function<void(json &)>;
    const auto milestones = [](std::vector<json> list) {
        // Captures the list by value, because the returned mutation runs later, in the loop, when
        // the argument no longer exists.
        return [list](json &o) { o["milestones"] = list; };
    };
    const std::int64_t max = std::numeric_limits<std::int64_t>::max();
    struct Row
    {
        const char *label;
        Mutation mutate;
        std::string expected;
    };
    // The rows go from shape to meaning: key set, types, status, external flags, numbers and
    // digests, milestone sums, confirmation and completion. The key set must match exactly, so
    // completed_at may be null but not absent, and "ID" does not stand for "id". The cap may equal
    // the total, as 1000 of 1000 passes and 999 does not.
    const std::vector<Row> rows = {
        { "completed_at absent", [](json &o) { o.erase("completed_at"); }, keys },
        { "an extra key", [](json &o) { o["note"] = "x"; }, keys },
        { "a key in another case", [](json &o) { o["ID"] = o["id"]; o.erase("id"); }, keys },
        { "an extra milestone key", [](json &o) { o["milestones"][1]["note"] = 1; }, keys },
        { "a missing milestone key", [](json &o) { o["milestones"][1].erase("decided_at"); }, keys },
        { "version as text", [](json &o) { o["version"] = "3"; }, "type: 字段类型不符合严格合同" },
        { "version 3.5", [](json &o) { o["version"] = 3.5; }, "type: 字段类型不符合严格合同" },
        { "integral numbers written 3.0", [](json &o) {
              // A number with a zero fraction counts as an integer, so 3.0 is read as 3, whereas
              // the 3.5 in the row above is refused.
              o["version"] = 3.0;
              o["total_amount_minor"] = 1000.0;
              o["milestones"][0]["sequence"] = 1.0;
          }, "valid" },
        { "unknown status", [](json &o) { o["status"] = "Active"; }, "枚举值不在严格合同内" },
        { "payment settled", [](json &o) { o["payment_settled"] = true; }, "外部完成状态必须全部为 false" },
        { "signature completed", [](json &o) { o["electronic_signature_completed"] = true; }, "外部完成状态必须全部为 false" },
        { "invoice issued", [](json &o) { o["invoice_issued"] = true; }, "外部完成状态必须全部为 false" },
        { "upper-case digest", [](json &o) { o["terms_bundle_sha256"] = std::string(64, 'A'); }, "valid" },
        { "63-digit digest", [](json &o) { o["terms_bundle_sha256"] = std::string(63, 'a'); }, orderNumbers },
        { "65-digit digest", [](json &o) { o["nda_snapshot_sha256"] = std::string(65, 'a'); }, orderNumbers },
        { "a g in the digest", [](json &o) { o["contract_snapshot_sha256"] = std::string(63, 'a') + "g"; }, orderNumbers },
        { "digest with trailing space", [](json &o) { o["offering_terms_snapshot_sha256"] = std::string(63, 'a') + " "; }, orderNumbers },
        { "version 0", [](json &o) { o["version"] = 0; }, orderNumbers },
        { "cap 999 of 1000", [](json &o) { o["budget_cap_minor"] = 999; }, orderNumbers },
        { "cap 1000 of 1000", [](json &o) { o["budget_cap_minor"] = 1000; }, "valid" },
        { "consumed over total", [](json &o) { o["budget_consumed_minor"] = 1001; }, orderNumbers },
        { "no milestones", milestones({}), conservation },
        { "sequences 2,3,1", [](json &o) {
              // Milestones need not arrive sorted: 2, 3, 1 still cover 1 to 3 without a gap. The
              // sums hold too, with 300 + 300 + 400 = 1000 and the accepted 400 equal to the
              // consumed budget.
              o["milestones"] = { milestoneJSON("a", 2, 300), milestoneJSON("b", 3, 300), milestoneJSON("c", 1, 400, "accepted") };
          }, "valid" },
        { "sequences 1,2,2", [](json &o) {
              // The amounts still add up to 1000 and 400 is accepted, so the repeated 2 is the
              // only reason for the refusal.
              o["milestones"] = { milestoneJSON("a", 1, 400, "accepted"), milestoneJSON("b", 2, 300), milestoneJSON("c", 2, 300) };
          }, conservation },
        { "sequences 1,3", milestones({ milestoneJSON("a", 1, 400, "accepted"), milestoneJSON("b", 3, 600) }), conservation },
        { "sequence 0", milestones({ milestoneJSON("a", 0, 400, "accepted"), milestoneJSON("b", 1, 600) }), milestoneNumbers },
        { "400+500 of 1000", milestones({ milestoneJSON("a", 1, 400, "accepted"), milestoneJSON("b", 2, 500) }), conservation },
        { "overflowing sum", [max](json &o) {
              // The milestones add up to max + 2, which 64 bits cannot hold, and signed overflow
              // is undefined in C++. Total and cap are raised to max so that the order's own
              // number checks pass and the sum is reached.
              o["total_amount_minor"] = max;
              o["budget_cap_minor"] = max;
              o["budget_consumed_minor"] = 0;
              o["milestones"] = { milestoneJSON("a", 1, max), milestoneJSON("b", 2, 2) };
          }, conservation },
        { "consumed 400, nothing accepted", milestones({ milestoneJSON("a", 1, 400), milestoneJSON("b", 2, 600) }), conservation },
        { "firm confirmer without time", [](json &o) { o["firm_confirmed_at"] = nullptr; }, "律所确认人和确认时间必须同时存在或同时为空" },
        { "active without firm confirmation", [](json &o) {
              // Both fields go null, since one alone would be caught by the pairing rule of the
              // row above and never reach the status rule.
              o["firm_confirmed_at"] = nullptr;
              o["firm_confirmed_by_user_id"] = nullptr;
          }, "当前订单状态必须已有律所确认" },
        { "active with completed_at", [](json &o) { o["completed_at"] = "2026-12-01T00:00:00Z"; }, "非完成订单不得有完成时间" },
        { "pending confirmation already confirmed", [](json &o) { o["status"] = "pending_firm_confirmation"; }, "待律所确认订单不得已有律所确认" },
        { "cancelled with confirmation", [](json &o) { o["status"] = "cancelled"; }, "valid" },
        { "cancelled without confirmation", [](json &o) {
              // A cancelled order is valid with the firm's confirmation, as in the row above, and
              // also without it, so both halves of the pair are removed here.
              o["status"] = "cancelled";
              o["firm_confirmed_at"] = nullptr;
              o["firm_confirmed_by_user_id"] = nullptr;
          }, "valid" },
        { "cancelled with completed_at", [](json &o) {
              // Cancelling is not completing: the completion time is refused just as it is for an
              // active order.
              o["status"] = "cancelled";
              o["completed_at"] = "2026-12-01T00:00:00Z";
          }, "非完成订单不得有完成时间" },
        { "completed, all accepted", [](json &o) {
              // Completion needs several changes at once: the status, the time, the second
              // milestone accepted, and the consumed budget raised from 400 to 400 + 600 = 1000.
              o["status"] = "completed";
              o["completed_at"] = "2026-12-01T00:00:00Z";
              o["budget_consumed_minor"] = 1000;
              o["milestones"][1] = milestoneJSON(milestoneID, 2, 600, "accepted");
          }, "valid" },
        { "completed, one returned", [](json &o) {
              // The consumed budget stays at 400 because a returned milestone does not count as
              // accepted. That keeps the sums right, so the completion rule is the one that
              // answers.
              o["status"] = "completed";
              o["completed_at"] = "2026-12-01T00:00:00Z";
              o["milestones"][1] = milestoneJSON(milestoneID, 2, 600, "returned");
          }, "已完成订单必须有完成时间且全部里程碑已验收" },
        { "completed without completed_at", [](json &o) {
              // All milestones are accepted and the budget matches, which leaves the null
              // completed_at as the only fault.
              o["status"] = "completed";
              o["budget_consumed_minor"] = 1000;
              o["milestones"][1] = milestoneJSON(milestoneID, 2, 600, "accepted");
          }, "已完成订单必须有完成时间且全部里程碑已验收" },
        { "milestone of another order kept", [](json &o) { o["milestones"][1]["order_id"] = "elsewhere"; }, "valid" },
        { "empty identifiers kept", [](json &o) { o["id"] = ""; o["currency_code"] = ""; }, "valid" },
    };
    for (const auto &row : rows) {
        // A fresh order for each row keeps one row's change from leaking into the next.
        json order = orderJSON();
        row.mutate(order);
        const std::string outcome = decodeOrder(order);
        // A wrong type carries nlohmann's or the reader's text; only the category matters there.
        if (row.expected.rfind("type: ", 0) == 0)
            EXPECT_NE(outcome, "valid") << row.label;
        else
            EXPECT_EQ(outcome, row.expected) << row.label;
    }
}

TEST(ServiceOrderRecords, MilestonePresenceByStatus)
{
    struct Row
    {
        const char *label;
        std::string status;
        const char *key;
        json value;
        std::string expected;
    };
    // Every base milestone agrees with its status, and a row then overwrites one field. One field
    // present too early, or null when the status calls for it, is enough for a refusal. "nope" is
    // reported as a digest fault rather than a presence fault, because the field is there but
    // malformed. An amount of 10.0 reads as 10, while 10.5 is no integer.
    const std::vector<Row> rows = {
        { "pending with a delivery digest", "pending", "delivery_snapshot_sha256", hex('c'), presence },
        { "pending with submitted_at", "pending", "submitted_at", "2026-12-01T00:00:00Z", presence },
        { "submitted with a decision digest", "submitted", "decision_snapshot_sha256", hex('e'), presence },
        { "submitted without evidence", "submitted", "evidence_bundle_sha256", nullptr, presence },
        { "returned without decided_at", "returned", "decided_at", nullptr, presence },
        { "disputed without decision", "disputed", "decision_snapshot_sha256", nullptr, presence },
        { "submitted with a bad evidence digest", "submitted", "evidence_bundle_sha256", "nope", milestoneNumbers },
        { "negative amount", "pending", "amount_minor", -1, milestoneNumbers },
        { "version 0", "pending", "version", 0, milestoneNumbers },
        { "amount written 10.0", "pending", "amount_minor", 10.0, "valid" },
        { "amount 10.5", "pending", "amount_minor", 10.5, "字段缺失或类型无效" },
        { "returned as it should be", "returned", "title", "", "valid" },
    };
    for (const auto &row : rows) {
        json milestone = milestoneJSON("m", 1, 10, row.status);
        milestone[row.key] = row.value;
        // The text is compared exactly even for the wrong type: the amount of 10.5 comes back as a
        // DecodingError, without the "type: " prefix.
        EXPECT_EQ(decoding([&] { FirmLocalCounselServiceMilestone::fromJSON(milestone); }), row.expected) << row.label;
    }
}

TEST(ServiceOrderRecords, EventDecoderAndChain)
{
    const auto decodeEvent = [](const json &event) {
        return decoding([&] { FirmLocalCounselOrderEvent::fromJSON(event); });
    };
    // An event has no id field in this contract, so sending one is an extra key. milestone_id may
    // be null, as the fixture has it, but the key must be there.
    json withID = eventJSON(1, "", '1');
    withID["id"] = "x";
    json withoutMilestone = eventJSON(1, "", '1');
    withoutMilestone.erase("milestone_id");
    EXPECT_EQ(decodeEvent(withID), keys);
    EXPECT_EQ(decodeEvent(withoutMilestone), keys);
    EXPECT_EQ(decodeEvent(eventJSON(1, "", '1')), "valid");
    // Being accepted is not enough: 2.0 has to decode to an event equal to the one with 2. The 2.5
    // further down is refused.
    json wholeVersion = eventJSON(2, hex('0'), '1');
    wholeVersion["order_version"] = 2.0;
    EXPECT_EQ(FirmLocalCounselOrderEvent::fromJSON(wholeVersion),
              FirmLocalCounselOrderEvent::fromJSON(eventJSON(2, hex('0'), '1')));
    wholeVersion["order_version"] = 2.5;
    EXPECT_NE(decodeEvent(wholeVersion), "valid");
    // Version 1 demands an exactly empty previous_hash, so neither a well-formed digest nor a
    // single space will do. From version 2 on the empty text is the one refused, and version 0 is
    // out of range.
    EXPECT_EQ(decodeEvent(eventJSON(1, hex('0'), '1')), "首事件 previous_hash 必须为空字符串");
    EXPECT_EQ(decodeEvent(eventJSON(1, " ", '1')), "首事件 previous_hash 必须为空字符串");
    EXPECT_EQ(decodeEvent(eventJSON(2, "", '1')), "非首事件 previous_hash 必须为 64 位 SHA");
    EXPECT_EQ(decodeEvent(eventJSON(0, "", '1')), "事件版本或摘要不符合合同");
    json badType = eventJSON(2, hex('0'), '1');
    badType["event_type"] = "order_cancelled";
    // Asks only for a refusal, not for a certain text.
    EXPECT_NE(decodeEvent(badType), "valid");

    // Each event is decoded first and so is valid in itself; what can fail afterwards is the link
    // between neighbours.
    const auto event = [](int version, const std::string &previous, char hash, const std::string &order = orderID) {
        return FirmLocalCounselOrderEvent::fromJSON(eventJSON(version, previous, hash, order));
    };
    const auto chain = [](const std::vector<FirmLocalCounselOrderEvent> &events) {
        return decoding([&] { FirmLocalCounselOrderEvent::validateChain(events); });
    };
    const std::string broken = "事件页内版本必须连续且哈希链必须衔接";
    EXPECT_EQ(chain({}), "valid");
    // A page may start at any version: a single event 7 has no predecessor in the page to be
    // compared with, and 3, 4, 5 pass as long as each links to the one before.
    EXPECT_EQ(chain({ event(7, hex('0'), '7') }), "valid");
    EXPECT_EQ(chain({ event(3, hex('0'), '3'), event(4, hex('3'), '4'), event(5, hex('4'), '5') }), "valid");
    // In this pair and the next three the hashes link correctly. What breaks is a gap from 3 to 5,
    // a step back from 4 to 3, a repeated 3 and a different order id, so versions and order ids
    // have to be checked apart from the hashes.
    EXPECT_EQ(chain({ event(3, hex('0'), '3'), event(5, hex('3'), '5') }), broken);
    EXPECT_EQ(chain({ event(4, hex('0'), '4'), event(3, hex('4'), '3') }), broken);
    EXPECT_EQ(chain({ event(3, hex('0'), '3'), event(3, hex('3'), '4') }), broken);
    EXPECT_EQ(chain({ event(3, hex('0'), '3'), event(4, hex('3'), '4', "other-order") }), broken);
    // Linked to the snapshot digest rather than the event hash.
    EXPECT_EQ(chain({ event(3, hex('0'), '3'), event(4, hex('f'), '4') }), broken);
    // Case counts: hashes compare as exact text.
    EXPECT_EQ(chain({ event(3, hex('0'), 'a'), event(4, hex('A'), '4') }), broken);
    // No version can follow the largest 64-bit value, so the pair must come out as broken. The
    // version is set by hand because eventJSON takes an int.
    const std::int64_t max = std::numeric_limits<std::int64_t>::max();
    json last = eventJSON(2, hex('0'), '8');
    last["order_version"] = max;
    EXPECT_EQ(chain({ FirmLocalCounselOrderEvent::fromJSON(last), FirmLocalCounselOrderEvent::fromJSON(last) }), broken);
}

TEST(ServiceOrderRecords, FormsPathsAndQueries)
{
    using namespace FirmLocalCounselOrderContract;
    using FirmLocalCounselStrict::isOpaque;
    using FirmLocalCounselStrict::isSHA256;
    EXPECT_TRUE(isSHA256(std::string(64, 'F')));
    // The full-width letter takes 3 bytes in UTF-8, so together with 61 letters the text is 64
    // bytes long and would pass a check of the length alone.
    EXPECT_FALSE(isSHA256("\xEF\xBC\xA1" + std::string(61, 'a'))); // a full-width A is not a digit here
    // Opaque values run from 16 to 4096 bytes, both ends included. The samples with a tab and with
    // U+0085 are 20 and 21 bytes long, so it is the white space that gets them refused, not the
    // length.
    EXPECT_FALSE(isOpaque(std::string(15, 'x')));
    EXPECT_TRUE(isOpaque(std::string(16, 'x')));
    EXPECT_TRUE(isOpaque(std::string(4096, 'x')));
    EXPECT_FALSE(isOpaque(std::string(4097, 'x')));
    EXPECT_FALSE(isOpaque(std::string(10, 'x') + "\t" + std::string(9, 'x')));
    EXPECT_FALSE(isOpaque(std::string(10, 'x') + "\xC2\x85" + std::string(9, 'x')));  // U+0085
    EXPECT_TRUE(isOpaque(std::string(10, 'x') + "\x01" + std::string(9, 'x')));      // a control, not a space

    const std::string base = "/company/global-legal/professional/local-counsel/v2/service-orders/";
    // An id is encoded as one path segment: "/" becomes %2F and "?" becomes %3F, so an id can
    // neither add a segment nor begin the query. Other scripts are encoded byte by byte from their
    // UTF-8 form.
    EXPECT_EQ(confirmPath("a/b?c"), base + "a%2Fb%3Fc/confirm-terms");
    EXPECT_EQ(confirmPath(" id;x#%"), base + "%20id%3Bx%23%25/confirm-terms");
    EXPECT_EQ(deliveryPath("o", "m/1"), base + "o/milestones/m%2F1/deliveries");
    EXPECT_EQ(eventsPath("订单"), base + "%E8%AE%A2%E5%8D%95/events");
    // Values out of range are moved to the nearest bound instead of failing: limit 0 becomes 1 and
    // 500 becomes 200, offset -5 becomes 0 and 20000 becomes 10000.
    EXPECT_EQ(queuePath(0, -5), std::string(queueBasePath) + "?limit=1&offset=0");
    EXPECT_EQ(queuePath(500, 20000), std::string(queueBasePath) + "?limit=200&offset=10000");
    EXPECT_EQ(FirmLocalCounselStrict::pageQuery(37, 12), (QueryItems { { "limit", "37" }, { "offset", "12" } }));
}

TEST(ServiceOrderRecords, BodiesKeepTheirKeyOrder)
{
    // Comparing text rather than parsed JSON is what makes the key order count, as two JSON
    // objects are equal whatever the order of their keys.
    EXPECT_EQ((FirmLocalCounselTermsConfirm { 3, "firm-confirm-1", hex('4') }.encoded()),
              R"({"expected_order_version":3,"idempotency_key":"firm-confirm-1","terms_bundle_sha256":")" + hex('4') + "\"}");
    EXPECT_EQ((FirmLocalCounselMilestoneDelivery { 3, 1, "k", hex('c'), hex('d') }.encoded()),
              R"({"expected_order_version":3,"expected_milestone_version":1,"idempotency_key":"k","delivery_snapshot_sha256":")"
                  + hex('c') + R"(","evidence_bundle_sha256":")" + hex('d') + "\"}");
}

} // namespace
} // namespace varnel::test
