/*
 * Checks the two stages an entity diligence response passes: decoding into a record, then the
 * contract rules on lists, event chains and timestamps. Decoding runs through the channel's
 * decodeBody, so a bad field is expected as a FirmAPIError, while a broken contract rule is
 * expected as an EntityDiligenceContractError. Two helpers turn those exceptions into optional
 * kinds, which lets the tables compare passing and failing rows alike. The rows start from the
 * shared fixtures and change them just before decoding.
 */
#include "EntityDiligence/EntityDiligenceRecords.h"
#include "Transport/FirmAPIClient.h"

#include "EntityDiligenceFixtures.h"

#include <gtest/gtest.h>

#include <functional>

using namespace varnel;
using namespace varnel::test::entity;

namespace {

using Kind = EntityDiligenceContractError::Kind;

// Dumps the body to text and has the channel parse it again, so that fromJSON sees what a received
// response would give it and its failures come out as channel errors.
template <typename T>
T decodeThroughChannel(const json &body)
{
    return FirmAPIClient::decodeBody(body.dump(), [](const json &value) { return T::fromJSON(value); });
}

// Returns the kind of channel error, or an empty optional when decoding succeeds. Another type of
// exception is not caught and fails the test, so a row cannot pass for the wrong reason.
template <typename T>
std::optional<FirmAPIError::Kind> channelFailure(const json &body)
{
    try {
        decodeThroughChannel<T>(body);
        return std::nullopt;
    } catch (const FirmAPIError &error) {
        return error.kind();
    }
}

// Does for contract errors what channelFailure does for channel errors. The check is passed as a
// callable because it has to run inside the try block.
std::optional<Kind> contractFailure(const std::function<void()> &check)
{
    try {
        check();
        return std::nullopt;
    } catch (const EntityDiligenceContractError &error) {
        return error.kind();
    }
}

TEST(EntityDiligenceRecords, DecodesEveryRecordByItsDeclaredKeys)
{
    json subject = subjectJSON();
    // The extra key must neither stop the decoding nor leave a trace: the record is compared below
    // with one decoded from the unchanged fixture.
    subject["undeclared"] = { { "anything", 1 } };
    const auto decoded = decodeThroughChannel<EntityDiligenceSubject>(subject);
    EXPECT_EQ(decoded.id, "s-1");
    EXPECT_EQ(decoded.aliases, std::vector<std::string> { "华东实业" });
    EXPECT_EQ(decoded.pendingCorrectionCount, 0);
    EXPECT_EQ(decoded, decodeThroughChannel<EntityDiligenceSubject>(subjectJSON()));

    const auto relationship = decodeThroughChannel<EntityDiligenceRelationship>(relationshipJSON());
    EXPECT_EQ(relationship.ownershipBasisPoints, 2500);
    EXPECT_FALSE(relationship.relatedSubjectID);
    EXPECT_EQ(decodeThroughChannel<EntityDiligenceCorrection>(correctionJSON()).version, 1);
    EXPECT_TRUE(decodeThroughChannel<EntityDiligenceSnapshot>(snapshotJSON()).isCurrent);
    EXPECT_TRUE(decodeThroughChannel<EntityDiligenceAuthorization>(authorizationJSON()).isCurrentlyValid);
    EXPECT_EQ(decodeThroughChannel<EntityDiligenceEvent>(eventsJSON(1)[0]).id(), 1);

    // A whole JSON number reads as that integer, in required and optional fields alike.
    json wholeSubject = subjectJSON();
    // dump() writes this value as 2.0, so the decoder meets a floating-point number and not an
    // integer. It must still give 2, while 2.5 is refused in the next test.
    wholeSubject["snapshot_count"] = 2.0;
    EXPECT_EQ(decodeThroughChannel<EntityDiligenceSubject>(wholeSubject).snapshotCount, 2);
    json wholeRelationship = relationshipJSON();
    wholeRelationship["ownership_basis_points"] = 2500.0;
    EXPECT_EQ(decodeThroughChannel<EntityDiligenceRelationship>(wholeRelationship), relationship);

    // An optional field absent and the same field null give the same record.
    json withNull = snapshotJSON();
    withNull["effective_at"] = nullptr;
    EXPECT_EQ(decodeThroughChannel<EntityDiligenceSnapshot>(withNull),
              decodeThroughChannel<EntityDiligenceSnapshot>(snapshotJSON()));
}

TEST(EntityDiligenceRecords, RefusedMarkersAndMistypedFieldsFailTheWholeResponse)
{
    // A row pairs a body with the decoder of the matching record type. The body is a callable so
    // that it is built when the loop reaches the row.
    struct Case
    {
        const char *name;
        std::function<json()> body;
        std::function<std::optional<FirmAPIError::Kind>(const json &)> decode;
    };
    const auto subject = [](const char *key, json value) {
        json body = subjectJSON();
        body[key] = std::move(value);
        return body;
    };
    // Takes the body by value, so the erase works on a copy.
    const auto without = [](json body, const char *key) {
        body.erase(key);
        return body;
    };
    // The markers are matched by exact type and value: a score of 0 is not null, the text "false"
    // is not false, and Not_Connected is not not_connected. 18446744073709551615 is the largest
    // unsigned 64-bit number; a plain cast to int64 would turn it into -1, so it must be refused
    // and not converted.
    const std::vector<Case> cases {
        { "credit score absent", [&] { return without(subjectJSON(), "automated_credit_score"); },
          channelFailure<EntityDiligenceSubject> },
        { "credit score 0", [&] { return subject("automated_credit_score", 0); }, channelFailure<EntityDiligenceSubject> },
        { "other letter case", [&] { return subject("provider_connection_state", "Not_Connected"); },
          channelFailure<EntityDiligenceSubject> },
        { "false as text", [&] { return subject("external_query_performed", "false"); },
          channelFailure<EntityDiligenceSubject> },
        { "adverse action true", [&] { return subject("automated_adverse_action", true); },
          channelFailure<EntityDiligenceSubject> },
        { "snapshot with a score", [] { json b = snapshotJSON(); b["automated_credit_score"] = 710; return b; },
          channelFailure<EntityDiligenceSnapshot> },
        { "authorization queried outside",
          [] { json b = authorizationJSON(); b["external_query_performed"] = true; return b; },
          channelFailure<EntityDiligenceAuthorization> },
        { "preserved false", [] { json b = correctionJSON(); b["historical_snapshot_preserved"] = false; return b; },
          channelFailure<EntityDiligenceCorrection> },
        { "inferred true", [] { json b = relationshipJSON(); b["inferred_by_system"] = true; return b; },
          channelFailure<EntityDiligenceRelationship> },
        { "required null", [&] { return subject("legal_name", nullptr); }, channelFailure<EntityDiligenceSubject> },
        { "integer with a fraction", [&] { return subject("snapshot_count", 2.5); },
          channelFailure<EntityDiligenceSubject> },
        { "integer past int64", [] { json b = correctionJSON(); b["version"] = 18446744073709551615ULL; return b; },
          channelFailure<EntityDiligenceCorrection> },
        { "alias not text", [&] { return subject("aliases", json::array({ 1 })); },
          channelFailure<EntityDiligenceSubject> },
        { "not an object", [] { return json::array(); }, channelFailure<EntityDiligenceEvent> },
    };
    // A body that decodes gives an empty optional, which differs from decodingFailed, so a row
    // that is wrongly accepted is reported under its name.
    for (const Case &c : cases)
        EXPECT_EQ(c.decode(c.body()), FirmAPIError::Kind::decodingFailed) << c.name;
}

TEST(EntityDiligenceContract, ListsHoldAtMostTheMaximumOfDistinctIdentifiers)
{
    // Numbers the identifiers from s-0 upwards. They are all distinct, so a refusal of 101 entries
    // can come only from the count.
    const auto subjects = [](int count) {
        std::vector<EntityDiligenceSubject> list;
        for (int i = 0; i < count; ++i)
            list.push_back(EntityDiligenceSubject::fromJSON(subjectJSON("s-" + std::to_string(i))));
        return list;
    };
    EXPECT_EQ(contractFailure([&] { EntityDiligenceContract::validateList(subjects(0), 100); }), std::nullopt);
    EXPECT_EQ(contractFailure([&] { EntityDiligenceContract::validateList(subjects(100), 100); }), std::nullopt);
    EXPECT_EQ(contractFailure([&] { EntityDiligenceContract::validateList(subjects(101), 100); }),
              Kind::invalidResponse);
    // Two records with the same identifier a-1 are far below the maximum, which leaves the
    // repetition as the reason for refusal.
    const std::vector<EntityDiligenceAuthorization> pair { EntityDiligenceAuthorization::fromJSON(authorizationJSON()),
                                                           EntityDiligenceAuthorization::fromJSON(authorizationJSON()) };
    EXPECT_EQ(contractFailure([&] { EntityDiligenceContract::validateList(pair, 100); }), Kind::invalidResponse);
}

TEST(EntityDiligenceContract, EventsMustFormOneUnbrokenChain)
{
    struct Case
    {
        const char *name;
        std::function<void(json &)> change;
        bool passes;
    };
    // Sequences must run 1, 2, 3 and each link must equal the digest before it. The swap gives 1,
    // 3, 2, and the link that is one character off ends in 2 where eventDigest(1) ends in 1. The
    // 63-character event digest sits on the last event, where no later link could mismatch, so its
    // length alone must cause the refusal.
    const std::vector<Case> cases {
        { "linked chain", [](json &) {}, true },
        { "first numbered 0", [](json &e) { e[0]["sequence"] = 0; }, false },
        { "first numbered 2", [](json &e) { e[0]["sequence"] = 2; }, false },
        { "gap", [](json &e) { e[2]["sequence"] = 4; }, false },
        { "repeat", [](json &e) { e[2]["sequence"] = 2; }, false },
        { "out of order", [](json &e) { std::swap(e[1], e[2]); }, false },
        { "first with empty previous", [](json &e) { e[0]["previous_event_sha256"] = ""; }, false },
        { "second with null previous", [](json &e) { e[1]["previous_event_sha256"] = nullptr; }, false },
        { "link one character off",
          [](json &e) { e[1]["previous_event_sha256"] = std::string(63, '0') + "2"; }, false },
        { "event digest of 63", [](json &e) { e[2]["event_sha256"] = std::string(63, 'a'); }, false },
        { "request digest of 65", [](json &e) { e[0]["request_sha256"] = std::string(65, 'a'); }, false },
        { "payload digest upper case", [](json &e) { e[1]["payload_sha256"] = "A" + std::string(63, 'a'); }, false },
        { "sequence at int64 maximum",
          [](json &e) {
              // The array is cut to two events and the first gets the largest int64. Adding one to
              // that number would overflow, so the check must refuse the chain without depending
              // on such a sum.
              e = json::array({ e[0], e[1] });
              e[0]["sequence"] = std::numeric_limits<std::int64_t>::max();
          },
          false },
    };
    for (const Case &c : cases) {
        json events = eventsJSON(3);
        c.change(events);
        // Decoding stays outside contractFailure, so an exception here ends the test. Each altered
        // body must therefore decode, and the refusal must come from validateEvents.
        const auto decoded = decodeEntityDiligenceArray<EntityDiligenceEvent>(events);
        EXPECT_EQ(contractFailure([&] { EntityDiligenceContract::validateEvents(decoded); }),
                  c.passes ? std::nullopt : std::optional(Kind::invalidResponse))
            << c.name;
    }
    // No events at all is a valid chain.
    EXPECT_NO_THROW(EntityDiligenceContract::validateEvents({}));
    // 150 events pass although the lists above stop at 100: the chain check has no such maximum.
    EXPECT_NO_THROW(EntityDiligenceContract::validateEvents(decodeEntityDiligenceArray<EntityDiligenceEvent>(eventsJSON(150))));
}

TEST(EntityDiligenceContract, TimestampsAreInternetDateTimes)
{
    // A time zone is required, as Z or as an offset, and fractions of a second are allowed.
    for (const char *text : { "2026-03-01T08:00:00Z", "2026-03-01T08:00:00+08:00", "2026-03-01T08:00:00.123Z" })
        EXPECT_TRUE(EntityDiligenceContract::isISO8601(text)) << text;
    // Refused are a date alone, a time without a zone, a space in place of the T, and empty text.
    for (const char *text : { "2026-03-01", "2026-03-01T08:00:00", "2026-03-01 08:00:00Z", "" })
        EXPECT_FALSE(EntityDiligenceContract::isISO8601(text)) << text;
}

TEST(EntityDiligenceContract, ErrorsCarryTheirTexts)
{
    EXPECT_EQ(EntityDiligenceContractError(Kind::invalidResponse).message(), "主体资信响应未通过失败关闭契约校验。");
    EXPECT_EQ(EntityDiligenceContractError(Kind::invalidPathSegment).message(), "主体资信资源标识无效。");
    EXPECT_EQ(EntityDiligenceContractError(Kind::invalidIdempotencyKey).message(),
              "主体资信写命令缺少合规的 Idempotency-Key。");
    EXPECT_EQ(EntityDiligenceContractError::invalidCommand("x").message(), "x");
    // Equality takes the text into account, so two command errors with different texts are not
    // equal.
    EXPECT_FALSE(EntityDiligenceContractError::invalidCommand("x") == EntityDiligenceContractError::invalidCommand("y"));
}

} // namespace
