/*
 * Pins down which legal watcher payloads the client accepts and which error kind each refusal
 * carries. Most tests take a valid fixture, alter it, serialise it and decode the bytes through
 * FirmAPIClient::decodeBody into the type under test. Two refusals recur: invalidResponse for
 * well-typed values that break a contract rule, and decodingFailed for malformed JSON or a wrong
 * type, with listTooLarge added for list counts. The remaining tests check field mapping, the kind
 * and reason tables, and the request paths.
 */
#include "LegalWatcher/FirmLegalWatcher.h"

#include "LegalWatcherFixtures.h"
#include "Transport/FirmAPIClient.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace varnel;
using namespace varnel::test;
using json = nlohmann::json;
using Kind = FirmAPIError::Kind;

namespace {

// The outcome of decoding bytes as the token channel does: nothing when accepted, else the error's kind.
template <typename T>
std::optional<Kind> outcome(const std::string &bytes)
{
    // Just FirmAPIError is turned into a kind. An exception of another type, such as one from the
    // JSON library, leaves this function and fails the test, so the rows also check that such
    // errors are translated.
    try {
        FirmAPIClient::decodeBody(bytes, [](const json &value) { return T::fromJSON(value); });
        return std::nullopt;
    } catch (const FirmAPIError &e) {
        return e.kind();
    }
}

// One case of a table: change edits a fresh copy of the fixture, expected is the outcome after
// decoding, and label identifies the row when the check fails.
struct Row
{
    const char *label;
    std::function<void(json &)> change;
    std::optional<Kind> expected;
};

constexpr std::optional<Kind> accepted = std::nullopt;
constexpr std::optional<Kind> invalid = Kind::invalidResponse;
constexpr std::optional<Kind> decoding = Kind::decodingFailed;

// Adds the key or overwrites it. The value is copied into the closure, so temporaries are fine,
// but the key is kept as a pointer and must outlive the row, as string literals do.
auto set(const char *key, json value)
{
    return [key, value](json &object) { object[key] = value; };
}

} // namespace

TEST(LegalWatcherContract, CandidateRowsEachWithTheirOutcome)
{
    const std::string id128(128, 'a');
    const std::string id129(129, 'a');
    std::string label300;
    // Each of these characters takes three bytes in UTF-8, so the label is 300 characters but 900
    // bytes long. Accepting it, and refusing one more character, shows that the limit counts
    // characters and not bytes.
    for (int i = 0; i < 300; ++i)
        label300 += "期";
    // A data room update has no deadline, so it may be confirmed while the deadline is null. A
    // case deadline in the same state is refused, as a later row shows.
    const auto confirmedDataRoom = [](json &c) {
        c["watcher_kind"] = "data_room_update";
        c["source_record_type"] = "investment_transaction_data_room";
        c["status"] = "confirmed";
    };
    // Integer fields go by value, not spelling: 4.0 is accepted as 4, while 4.5 and text fail to
    // decode, as does 18446744073709551615, which exceeds a signed 64-bit integer. Integers that
    // decode but fall below their minimum are invalid instead: 0 for a version, -1 for the fence.
    // Timestamps are checked by shape, not as calendar dates: "xxxxTxxxxx" has ten characters and
    // a T and passes, whereas nine characters, 65 characters or a missing T are refused.
    const std::vector<Row> rows {
        { "the fixture", [](json &) {}, accepted },
        { "extra key note", set("note", "x"), invalid },
        { "deadline key missing", [](json &c) { c.erase("confirmed_deadline_at"); }, invalid },
        { "deadline null", set("confirmed_deadline_at", nullptr), accepted },
        { "data room with a deadline",
          [](json &c) {
              // Kind and source type are changed together because a mismatched pair is refused by
              // itself. This way the deadline is the sole reason for the refusal.
              c["watcher_kind"] = "data_room_update";
              c["source_record_type"] = "investment_transaction_data_room";
              c["confirmed_deadline_at"] = "2025-04-01T00:00:00Z";
          },
          invalid },
        { "data room confirmed without a deadline", confirmedDataRoom, accepted },
        { "case deadline confirmed without a deadline", set("status", "confirmed"), invalid },
        { "case deadline confirmed with a deadline",
          [](json &c) {
              // The offset form +08:00 is used here, so the row also shows that a timestamp need
              // not end in Z.
              c["status"] = "confirmed";
              c["confirmed_deadline_at"] = "2025-04-01T00:00:00+08:00";
          },
          accepted },
        { "dismissed without reason",
          [](json &c) {
              // Dismissal needs both a reason and a time. This row and the next each leave one
              // out, and the third supplies both.
              c["status"] = "dismissed";
              c["dismissed_at"] = "2025-04-01T00:00:00Z";
          },
          invalid },
        { "dismissed without dismissed_at",
          [](json &c) {
              c["status"] = "dismissed";
              c["dismissal_reason_code"] = "source_corrected";
          },
          invalid },
        { "dismissed with both",
          [](json &c) {
              c["status"] = "dismissed";
              c["dismissal_reason_code"] = "source_corrected";
              c["dismissed_at"] = "2025-04-01T00:00:00Z";
          },
          accepted },
        { "pending with a reason", set("dismissal_reason_code", "not_actionable"), accepted },
        { "reason outside the three", set("dismissal_reason_code", "Not_Actionable"), invalid },
        { "kind and source type differ",
          [](json &c) {
              // Both values are altered so that the pair disagrees: the source type "case" does
              // not belong to a regulatory change.
              c["watcher_kind"] = "regulatory_change";
              c["source_record_type"] = "case";
          },
          invalid },
        { "unknown kind", set("watcher_kind", "tax_filing"), invalid },
        { "unknown status", set("status", "pending"), invalid },
        { "fence -1", set("lease_fence_token", -1), invalid },
        { "fence 0", set("lease_fence_token", 0), accepted },
        { "version 0", set("version", 0), invalid },
        { "source version 0", set("source_version", 0), invalid },
        { "delivery confirmed", set("external_delivery_confirmed", true), invalid },
        { "mode in another case", set("external_action_mode", "Forbidden"), invalid },
        { "id with a leading space", set("id", " c1"), invalid },
        { "id with a trailing tab", set("id", "c1\t"), invalid },
        { "empty id", set("id", ""), invalid },
        { "id of 129", set("id", id129), invalid },
        { "id of 128", set("id", id128), accepted },
        { "id with inner spaces", set("id", "c 1 2"), accepted },
        { "id with a format character", set("id", "c\u200E1"), invalid },
        { "label of 300", set("display_label", label300), accepted },
        { "label of 301", set("display_label", label300 + "期"), invalid },
        { "label with a line break", set("display_label", "a\nb"), invalid },
        { "upper-case digest", set("source_snapshot_sha256", "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF"), invalid },
        { "digest of 63", set("source_snapshot_sha256", watcherDigest.substr(1)), invalid },
        { "bare date", set("candidate_at", "2025-03-01"), invalid },
        { "nine characters with T", set("candidate_at", "2025-03T1"), invalid },
        { "any ten characters with T", set("candidate_at", "xxxxTxxxxx"), accepted },
        { "timestamp of 65", set("updated_at", std::string(64, '1') + "T"), invalid },
        { "lease owner with a space", set("lease_owner_user_id", "u1 "), invalid },
        { "source version as text", set("source_version", "1"), decoding },
        { "source version written 1.0", set("source_version", 1.0), accepted },
        { "fence 1.5", set("lease_fence_token", 1.5), decoding },
        { "version written 4.0", set("version", 4.0), accepted },
        { "version 4.5", set("version", 4.5), decoding },
        { "null status", set("status", nullptr), decoding },
        { "delivery flag as text", set("external_delivery_confirmed", "false"), decoding },
        { "huge integer", set("version", 18446744073709551615ull), decoding },
    };
    for (const auto &row : rows) {
        // A new fixture for each row keeps one row's change from reaching the next.
        json candidate = watcherCandidateJSON("c1");
        row.change(candidate);
        EXPECT_EQ(outcome<FirmLegalWatcherCandidate>(candidate.dump()), row.expected) << row.label;
    }
}

TEST(LegalWatcherContract, AcceptedCandidateKeepsTheServiceValues)
{
    // The last two arguments are the version, 4, and the lease fence token, 2. Different numbers
    // are used so that swapping the two fields during decoding would be noticed.
    json source = watcherCandidateJSON("c1", "pending_confirmation", 4, 2);
    // A reason on a candidate that is not dismissed is kept as sent, neither refused nor dropped.
    source["dismissal_reason_code"] = "not_actionable";
    source["lease_owner_user_id"] = "u-9";
    const auto candidate = FirmLegalWatcherCandidate::fromJSON(source);
    EXPECT_EQ(candidate.id, "c1");
    EXPECT_EQ(candidate.version, 4);
    EXPECT_EQ(candidate.leaseFenceToken, 2);
    EXPECT_EQ(candidate.dismissalReasonCode, "not_actionable");
    EXPECT_EQ(candidate.leaseOwnerUserID, "u-9");
    EXPECT_EQ(candidate.confirmedDeadlineAt, std::nullopt);
    EXPECT_EQ(candidate.sourceSnapshotSHA256, watcherDigest);
}

TEST(LegalWatcherContract, IntentRowsEachWithTheirOutcome)
{
    // Acknowledgement state and time are not tied together: either may appear without the other.
    // An unknown key is refused even when its value is null, and a missing key is invalid, whereas
    // a number in place of a text fails to decode.
    const std::vector<Row> rows {
        { "the fixture", [](json &) {}, accepted },
        { "channel email", set("channel", "email"), invalid },
        { "state delivered", set("delivery_state", "delivered"), invalid },
        { "type reminder", set("intent_type", "reminder"), invalid },
        { "acknowledged without a time", set("delivery_state", "acknowledged"), accepted },
        { "pending with a time", set("acknowledged_at", "2025-02-04T00:00:00Z"), accepted },
        { "delivery confirmed", set("external_delivery_confirmed", true), invalid },
        { "extra key", set("note", nullptr), invalid },
        { "missing created_at", [](json &i) { i.erase("created_at"); }, invalid },
        { "candidate id empty", set("candidate_id", ""), invalid },
        { "created_at as a number", set("created_at", 20250203), decoding },
    };
    for (const auto &row : rows) {
        json intent = watcherIntentJSON("i1");
        row.change(intent);
        EXPECT_EQ(outcome<FirmLegalWatcherNotificationIntent>(intent.dump()), row.expected) << row.label;
    }
}

TEST(LegalWatcherContract, ListEnvelopeCountsAndKeys)
{
    json two = json::array({ watcherCandidateJSON("a"), watcherCandidateJSON("b") });
    json many = json::array();
    for (int i = 0; i < 101; ++i)
        many.push_back(watcherCandidateJSON("c" + std::to_string(i)));
    // Dropping the last of the 101 entries gives exactly 100, the largest list accepted.
    json hundred = many;
    hundred.erase(hundred.size() - 1);
    json badItem = two;
    // Just the second entry is spoiled, which shows that one bad candidate refuses the whole list
    // and that checking goes past the first.
    badItem[1]["status"] = "open";

    // The rows hold raw bytes because the last three cannot be written as a json value: a
    // truncated object, a repeated count key and a byte that is not valid UTF-8. The JSON
    // library's plain parse would let the repeated key through, so that row guards a stricter
    // check. A count that disagrees with the items, 3 for two entries, gives the same kind as a
    // list of 101.
    const std::vector<std::pair<std::string, std::optional<Kind>>> rows {
        { json { { "items", two }, { "count", 2 } }.dump(), accepted },
        { json { { "items", json::array() }, { "count", 0 } }.dump(), accepted },
        { json { { "items", two }, { "count", 3 } }.dump(), Kind::listTooLarge },
        { json { { "items", many }, { "count", 101 } }.dump(), Kind::listTooLarge },
        { json { { "items", hundred }, { "count", 100 } }.dump(), accepted },
        { json { { "items", two }, { "count", 2 }, { "total", 2 } }.dump(), invalid },
        { json { { "items", badItem }, { "count", 2 } }.dump(), invalid },
        { json { { "items", nullptr }, { "count", 0 } }.dump(), decoding },
        { json { { "items", two }, { "count", "2" } }.dump(), decoding },
        { json { { "items", two }, { "count", 2.0 } }.dump(), accepted },
        { json::array().dump(), decoding },
        { "{\"items\":[],\"count\":0", decoding },
        { "{\"items\":[],\"count\":0,\"count\":0}", decoding },
        { std::string("{\"items\":[],\"count\":0,\"x\":\"\xff\"}"), decoding },
    };
    // A list body can hold a hundred candidates, so the failure message shows its first 120 bytes.
    for (const auto &[bytes, expected] : rows)
        EXPECT_EQ(outcome<FirmLegalWatcherCandidateList>(bytes), expected) << bytes.substr(0, 120);
}

TEST(LegalWatcherContract, RecalculationNeedsAKnownOutcomeAndAStrictCandidate)
{
    const json candidate = watcherCandidateJSON("c1");
    EXPECT_EQ(outcome<FirmLegalWatcherRecalculation>(json { { "action", "recalculated" }, { "candidate", candidate } }.dump()),
              accepted);
    EXPECT_EQ(outcome<FirmLegalWatcherRecalculation>(json { { "action", "updated" }, { "candidate", candidate } }.dump()),
              invalid);
    // The nested candidate obeys the same rules as a standalone one: version 0 is invalid, and
    // null in place of the object fails to decode.
    json badCandidate = candidate;
    badCandidate["version"] = 0;
    EXPECT_EQ(outcome<FirmLegalWatcherRecalculation>(json { { "action", "created" }, { "candidate", badCandidate } }.dump()),
              invalid);
    EXPECT_EQ(outcome<FirmLegalWatcherRecalculation>(json { { "action", "created" }, { "candidate", nullptr } }.dump()),
              decoding);
}

TEST(LegalWatcherContract, KindTableAndReasons)
{
    EXPECT_EQ(FirmLegalWatcherContract::kindTitle("product_release"), "产品上线审查");
    // An unknown kind is shown under its wire name, but it has no source type, so a caller must
    // handle the empty result.
    EXPECT_EQ(FirmLegalWatcherContract::kindTitle("tax_filing"), "tax_filing");
    EXPECT_EQ(FirmLegalWatcherContract::sourceType("data_room_update"), "investment_transaction_data_room");
    EXPECT_EQ(FirmLegalWatcherContract::sourceType("tax_filing"), std::nullopt);
    // Every reason must survive the trip to its wire text and back. The reverse lookup is
    // case-sensitive, so the capitalised form finds nothing.
    for (const auto reason : allFirmLegalWatcherDismissReasons)
        EXPECT_EQ(dismissReasonFromWire(toWire(reason)), reason);
    EXPECT_EQ(dismissReasonFromWire("Not_Actionable"), std::nullopt);
}

TEST(LegalWatcherContract, PathsEncodeOneSegmentAndRefuseWhatWouldMoveThePath)
{
    using namespace FirmLegalWatcherContract;
    EXPECT_EQ(candidatePath(), "/legal-watchers/candidates");
    // A slash inside an id is escaped so that the id stays one path segment. Non-ASCII text is
    // escaped byte by byte in UTF-8, which turns é into %C3%A9, and a percent sign becomes %25.
    // The semicolon is escaped although other punctuation such as the comma and the equals sign
    // stays as it is.
    EXPECT_EQ(candidatePath("a/b"), "/legal-watchers/candidates/a%2Fb");
    EXPECT_EQ(candidatePath("a;b", "claim"), "/legal-watchers/candidates/a%3Bb/claim");
    EXPECT_EQ(candidatePath("x?y#z%é", "confirm"), "/legal-watchers/candidates/x%3Fy%23z%25%C3%A9/confirm");
    EXPECT_EQ(candidatePath("-._~!$&'()*+,=:@"), "/legal-watchers/candidates/-._~!$&'()*+,=:@");
    EXPECT_EQ(intentPath(), "/legal-watchers/notification-intents");
    EXPECT_EQ(intentPath("i 1", true), "/legal-watchers/notification-intents/i%201/acknowledge");

    // Refused are an action without an id, an action outside the known ones, and ids that break
    // the limits applied to candidates. "." and ".." are refused too, because escaping leaves dots
    // unchanged and they would be read as steps within the path.
    const std::vector<std::function<void()>> refused {
        [] { candidatePath(std::nullopt, std::string("confirm")); },
        [] { candidatePath(std::string("c1"), std::string("approve")); },
        [] { candidatePath(std::string("c1 ")); },
        [] { candidatePath(std::string("")); },
        [] { candidatePath(std::string(129, 'a')); },
        [] { candidatePath(std::string(".")); },
        [] { candidatePath(std::string(".."), std::string("claim")); },
        [] { candidatePath(std::string("a\nb")); },
        [] { intentPath(std::nullopt, true); },
        [] { intentPath(std::string("..")); },
    };
    for (std::size_t i = 0; i < refused.size(); ++i) {
        try {
            refused[i]();
            // Reached when the call did not throw. ADD_FAILURE does not stop the test, so the
            // remaining rows still run.
            ADD_FAILURE() << "row " << i << " was accepted";
        } catch (const FirmAPIError &e) {
            EXPECT_EQ(e.kind(), Kind::invalidResponse) << "row " << i;
        }
    }
}
