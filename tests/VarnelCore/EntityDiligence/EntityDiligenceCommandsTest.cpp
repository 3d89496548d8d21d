/*
 * Pins the checks that diligence commands make when built, the JSON they write, and the form of
 * idempotency keys. Small builders supply valid defaults, so a test case can spoil one argument at
 * a time. The cases run through a shared helper that turns a refusal into its message and compares
 * it with the one message expected for that command. Accepted commands are then serialised and
 * compared as text, which also pins trimming, key order and the omission of optional keys.
 */
#include "EntityDiligence/EntityDiligenceCommands.h"

#include "EntityDiligenceFixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>

using namespace varnel;
using namespace varnel::test::entity;

namespace {

const std::string T0 = "2026-01-01T00:00:00Z";

// The message a refusal carries, or nothing when the command is made.
template <typename Make>
std::optional<std::string> refusal(Make make)
{
    // Just the contract error is caught; another exception type would escape and fail the running
    // test instead of passing as a refusal.
    try {
        make();
        return std::nullopt;
    } catch (const EntityDiligenceContractError &error) {
        // A wrong kind is reported without stopping, so the message is still returned and compared
        // by the caller.
        EXPECT_EQ(error.kind(), EntityDiligenceContractError::Kind::invalidCommand);
        return error.message();
    }
}

// One attempt to build a command. The result is discarded, since a case is judged by whether
// building it throws.
struct Case
{
    const char *name;
    std::function<void()> make;
    bool passes;
};

// A passing case expects an empty optional and a failing one expects exactly this message. A
// command therefore gives the same text whichever argument was wrong, and the case name shows
// which one it was.
void expectCases(const std::vector<Case> &cases, const std::string &message)
{
    for (const Case &c : cases)
        EXPECT_EQ(refusal(c.make), c.passes ? std::nullopt : std::optional(message)) << c.name;
}

// The ordered JSON type keeps keys in insertion order, and dump() without an indent adds no
// whitespace, so whole bodies can be compared as strings.
std::string body(const nlohmann::ordered_json &json) { return json.dump(); }

// The digest comes after the aliases here but before the masked identifier in make(). Both are
// strings, so swapping them would still compile.
EntitySubjectCreate subject(std::string type = "company", std::string name = "华东实业", std::string code = "CN",
                            std::string masked = "9131****", std::vector<std::string> aliases = {},
                            std::string digestText = digest(), bool confirm = true)
{
    return EntitySubjectCreate::make(type, name, code, digestText, masked, aliases, confirm);
}

TEST(EntityDiligenceCommands, SubjectCreate)
{
    // The name is trimmed before its length is checked: 200 letters with a space on both sides
    // pass, while one character among spaces fails. The jurisdiction code is not trimmed, and its
    // capitals may come from another script, as the Greek letters show. Masked identifiers run
    // from 4 to 64 characters. Twenty aliases pass even when identical, and 21 are refused. The
    // digest must be 64 lower-case hexadecimal digits.
    expectCases(
        {
            { "company", [] { subject("company"); }, true },
            { "law firm", [] { subject("law_firm"); }, true },
            { "nonprofit", [] { subject("nonprofit"); }, true },
            { "government body", [] { subject("government_body"); }, true },
            { "other organization", [] { subject("other_organization"); }, true },
            { "type in other case", [] { subject("Company"); }, false },
            { "unknown type", [] { subject("person"); }, false },
            { "one-character name", [] { subject("company", "华"); }, false },
            { "one character between spaces", [] { subject("company", "  华 \t"); }, false },
            { "200 characters", [] { subject("company", " " + std::string(200, 'x') + " "); }, true },
            { "201 characters", [] { subject("company", std::string(201, 'x')); }, false },
            { "code with hyphen", [] { subject("company", "华东实业", "CN-SH"); }, true },
            { "upper-case letters of another script", [] { subject("company", "华东实业", "ΑΒ"); }, true },
            { "code in lower case", [] { subject("company", "华东实业", "cn"); }, false },
            { "single letter", [] { subject("company", "华东实业", "C"); }, false },
            { "starts with a digit", [] { subject("company", "华东实业", "1CN"); }, false },
            { "underscore", [] { subject("company", "华东实业", "CN_SH"); }, false },
            { "space", [] { subject("company", "华东实业", "CN SH"); }, false },
            { "leading space", [] { subject("company", "华东实业", " CN"); }, false },
            { "33 characters", [] { subject("company", "华东实业", std::string(33, 'A')); }, false },
            { "masked 3", [] { subject("company", "华东实业", "CN", "***"); }, false },
            { "masked 4", [] { subject("company", "华东实业", "CN", "****"); }, true },
            { "masked 64", [] { subject("company", "华东实业", "CN", std::string(64, '*')); }, true },
            { "masked 65", [] { subject("company", "华东实业", "CN", std::string(65, '*')); }, false },
            { "20 aliases", [] { subject("company", "华东实业", "CN", "****", std::vector<std::string>(20, "a")); }, true },
            { "21 aliases", [] { subject("company", "华东实业", "CN", "****", std::vector<std::string>(21, "a")); }, false },
            { "digest upper case", [] { subject("company", "华东实业", "CN", "****", {}, "A" + std::string(63, 'a')); }, false },
            { "digest with g", [] { subject("company", "华东实业", "CN", "****", {}, "g" + std::string(63, 'a')); }, false },
            { "digest of 63", [] { subject("company", "华东实业", "CN", "****", {}, std::string(63, 'a')); }, false },
            { "not confirmed", [] { subject("company", "华东实业", "CN", "****", {}, digest(), false); }, false },
        },
        "请完整填写主体并确认仅作人工登记。");
    // The legal name is written trimmed, while the aliases keep the order given: "b" stays ahead
    // of "a".
    EXPECT_EQ(body(subject("company", "  华东实业 ", "CN", "9131****", { "b", "a" }).toJSON()),
              R"({"entity_type":"company","legal_name":"华东实业","jurisdiction_code":"CN","registration_identifier_sha256":")"
                  + digest()
                  + R"(","registration_identifier_masked":"9131****","aliases":["b","a"],"confirm_manual_record_only":true})");
}

// The expiry is fixed a year before the default start, so the accepted case shows that creation
// does not compare the two dates.
EntityAuthorizationCreate authorization(std::string description = "签约前核查",
                                        std::vector<std::string> categories = { "registration" },
                                        std::string validFrom = T0, bool confirm = true)
{
    return EntityAuthorizationCreate::make("due_diligence", "contract", description, categories, digest('b'),
                                           "provided", validFrom, "2025-01-01T00:00:00Z", T0, confirm);
}

TEST(EntityDiligenceCommands, AuthorizationCreate)
{
    // Dates are checked for form: a calendar date without a time is refused. A description made of
    // spaces counts as empty.
    expectCases(
        {
            { "expiry before start", [] { authorization(); }, true },
            { "no category", [] { authorization("签约前核查", {}); }, false },
            { "description of spaces", [] { authorization("   "); }, false },
            { "date without time", [] { authorization("签约前核查", { "x" }, "2026-01-01"); }, false },
            { "not confirmed", [] { authorization("签约前核查", { "x" }, T0, false); }, false },
        },
        "请补齐授权依据、期限和最小化确认。");
    // The repeated "ownership" is written once, and the line break after the description is
    // trimmed away.
    EXPECT_EQ(body(authorization(" 签约前核查\n", { "ownership", "registration", "ownership" }).toJSON()),
              R"({"lawful_purpose":"due_diligence","legal_basis_code":"contract","purpose_description":"签约前核查","allowed_categories":["ownership","registration"],"authorization_evidence_sha256":")"
                  + digest('b')
                  + R"(","data_subject_notice_state":"provided","valid_from":"2026-01-01T00:00:00Z","expires_at":"2025-01-01T00:00:00Z","retention_until":"2026-01-01T00:00:00Z","confirm_scope_and_minimization":true})");
}

TEST(EntityDiligenceCommands, AuthorizationRevoke)
{
    // The confirmation defaults to true, so a case that leaves it out is judged on version and
    // reason.
    const auto revoke = [](std::int64_t version, std::string reason, bool confirm = true) {
        return EntityAuthorizationRevoke::make(version, reason, digest(), confirm);
    };
    // The reason is measured after trimming: " a " and "ab " are both three characters long, but
    // just the second has the two that are needed. Version 0 is refused.
    expectCases(
        {
            { "version 0", [&] { revoke(0, "到期"); }, false },
            { "one letter between spaces", [&] { revoke(1, " a "); }, false },
            { "two letters and a space", [&] { revoke(1, "ab "); }, true },
            { "not confirmed", [&] { revoke(1, "到期", false); }, false },
        },
        "撤销授权需要当前版本、原因、证据摘要与无外部副作用确认。");
    // The reason is trimmed for the length check alone; the body keeps its trailing space, unlike
    // the authorization's description.
    EXPECT_EQ(body(revoke(4, "ab ").toJSON()),
              R"({"expected_version":4,"revocation_reason":"ab ","revocation_evidence_sha256":")" + digest()
                  + R"(","confirm_no_external_revocation_side_effect":true})");
}

// The three digests are filled with different letters, so they remain distinguishable in the
// serialised command.
EntitySnapshotCreate snapshot(std::string authorizationID = "a-1", std::optional<std::string> effectiveAt = std::nullopt,
                              std::string note = "从登记机关取得的副本", bool confirm = true)
{
    return EntitySnapshotCreate::make(authorizationID, "registration", "official_register_extract", "登记机关",
                                      digest('c'), digest('d'), digest('e'), T0, effectiveAt, T0, "verified", note,
                                      confirm);
}

TEST(EntityDiligenceCommands, SnapshotCreate)
{
    // The effective time may be absent, but once given it must be a full date-time. A note of
    // seven characters is too short.
    expectCases(
        {
            { "no effective time", [] { snapshot(); }, true },
            { "effective time not a date-time", [] { snapshot("a-1", "2026-01-01"); }, false },
            { "note of 7", [] { snapshot("a-1", std::nullopt, "1234567"); }, false },
            { "empty authorization", [] { snapshot(""); }, false },
            { "not confirmed", [] { snapshot("a-1", std::nullopt, "12345678", false); }, false },
        },
        "来源快照必须绑定有效授权、受控文档摘要和溯源说明。");
    // With no effective time the key is left out entirely instead of being written as null.
    EXPECT_EQ(body(snapshot().toJSON()).find("effective_at"), std::string::npos);
    // When present, the key follows captured_at directly, which fixes its place in the body.
    EXPECT_NE(body(snapshot("a-1", T0).toJSON()).find(R"("captured_at":"2026-01-01T00:00:00Z","effective_at":)"),
              std::string::npos);
}

// The two optionals are alternative ways to name the related party: a subject id, or a digest that
// refers to it.
EntityRelationshipCreate relationship(std::optional<std::string> subjectID, std::optional<std::string> reference,
                                      std::optional<std::int64_t> basisPoints = std::nullopt, bool confirm = true)
{
    return EntityRelationshipCreate::make("a-1", "n-1", subjectID, reference, "某控股股东", "shareholder", basisPoints,
                                          std::nullopt, std::nullopt, confirm);
}

TEST(EntityDiligenceCommands, RelationshipCreate)
{
    // Exactly one usable identifier must remain. An empty subject and a malformed digest both
    // count as absent, so that pair is refused like passing neither. Ownership has no range check
    // here: 15000 basis points, or 150%, passes, and so does -1.
    expectCases(
        {
            { "subject only", [] { relationship("s-2", std::nullopt); }, true },
            { "reference only", [] { relationship(std::nullopt, digest()); }, true },
            { "both", [] { relationship("s-2", digest()); }, false },
            { "neither", [] { relationship(std::nullopt, std::nullopt); }, false },
            { "empty subject, malformed reference", [] { relationship("", "abc"); }, false },
            { "15000 basis points", [] { relationship("s-2", std::nullopt, 15000); }, true },
            { "negative basis points", [] { relationship("s-2", std::nullopt, -1); }, true },
            { "not confirmed", [] { relationship("s-2", std::nullopt, std::nullopt, false); }, false },
        },
        "关系必须绑定授权、来源快照和唯一的关联主体标识，且不得由系统推断。");
    // "abc" is not a valid digest, so it is treated as absent and left out of the body instead of
    // clashing with the subject.
    EXPECT_EQ(body(relationship("s-2", "abc", 2500).toJSON()),
              R"({"authorization_id":"a-1","source_snapshot_id":"n-1","related_subject_id":"s-2","related_party_display_name":"某控股股东","relationship_type":"shareholder","ownership_basis_points":2500,"confirm_no_inference":true})");
    // The reverse case: the empty subject is dropped and the valid digest identifies the party.
    EXPECT_EQ(body(relationship("", digest()).toJSON()),
              R"({"authorization_id":"a-1","source_snapshot_id":"n-1","related_party_reference_sha256":")" + digest()
                  + R"(","related_party_display_name":"某控股股东","relationship_type":"shareholder","confirm_no_inference":true})");
}

TEST(EntityDiligenceCommands, CorrectionCreateAndResolve)
{
    const auto correction = [](std::string statement) {
        return EntityCorrectionCreate::make("n-1", "inaccurate", statement, digest(), true);
    };
    // Seven characters fall short of the minimum and eight meet it. The last case calls make()
    // directly because the lambda fixes the confirmation to true.
    expectCases({ { "statement of 7", [&] { correction("1234567"); }, false },
                  { "statement of 8", [&] { correction("12345678"); }, true },
                  { "not confirmed", [] { EntityCorrectionCreate::make("n-1", "x", "12345678", digest(), false); }, false } },
                "更正申请必须绑定来源、说明、证据摘要并确认不静默覆盖。");

    const auto resolve = [](std::string decision, std::optional<std::string> replacement = std::nullopt,
                            std::int64_t version = 2) {
        return EntityCorrectionResolve::make(version, decision, "已核实", digest(), replacement, true);
    };
    // The decision is compared exactly, so "Accept" is refused where "accept" passes. A rejection
    // is as valid a decision as an acceptance.
    expectCases({ { "accept", [&] { resolve("accept"); }, true },
                  { "reject", [&] { resolve("reject"); }, true },
                  { "capitalised", [&] { resolve("Accept"); }, false },
                  { "version 0", [&] { resolve("accept", std::nullopt, 0); }, false } },
                "更正复核需要当前版本、决定、证据摘要与历史保留确认。");
    // An empty replacement id is treated as none, so its key does not appear in the body.
    EXPECT_EQ(body(resolve("reject", "").toJSON()),
              R"({"expected_version":2,"decision":"reject","resolution_note":"已核实","resolution_evidence_sha256":")"
                  + digest() + R"(","confirm_historical_snapshot_preserved":true})");
    // A replacement snapshot is kept even when the decision is a rejection.
    EXPECT_EQ(resolve("reject", "n-2").replacementSnapshotID(), "n-2");
}

TEST(EntityDiligenceIdempotencyKey, MakesFreshKeysFromTheOperation)
{
    const std::string key = EntityDiligenceIdempotencyKey::make("subject-create");
    // The last 36 characters may be hexadecimal digits or hyphens in any arrangement; the pattern
    // does not fix where the hyphens fall.
    EXPECT_TRUE(std::regex_match(key, std::regex("^entity-subject-create-[0-9a-f-]{36}$"))) << key;
    // "entity-" is 7 characters, "subject-create" 14, the joining hyphen 1 and the suffix 36,
    // which makes 58.
    EXPECT_EQ(key.size(), 58u);
    // The same operation must give a different key on a second call, so a key cannot be recomputed
    // and has to be kept if it is to be used again.
    EXPECT_NE(key, EntityDiligenceIdempotencyKey::make("subject-create"));
    // Letters are lowered, and the space and "!" are removed without a hyphen taking their place.
    // When nothing usable remains, "command" stands in for the operation.
    EXPECT_TRUE(EntityDiligenceIdempotencyKey::make("Subject Create!").starts_with("entity-subjectcreate-"));
    EXPECT_TRUE(EntityDiligenceIdempotencyKey::make("").starts_with("entity-command-"));
    EXPECT_TRUE(EntityDiligenceIdempotencyKey::make(" !!").starts_with("entity-command-"));
    // Uncut, this key would have 7 + 60 + 1 + 36 = 104 characters; it is shortened to 80, the
    // longest that validate accepts.
    EXPECT_EQ(EntityDiligenceIdempotencyKey::make(std::string(60, 'x')).size(), 80u);
    // Keys from make() must pass validate() even when the operation is empty, overlong or written
    // in Chinese.
    for (const std::string &operation : { std::string("subject-create"), std::string("authorization-revoke"), std::string(), std::string("主体"), std::string(60, 'x') })
        EXPECT_NO_THROW(EntityDiligenceIdempotencyKey::validate(EntityDiligenceIdempotencyKey::make(operation)));
}

TEST(EntityDiligenceIdempotencyKey, ValidateRefusesMalformedKeys)
{
    // The first two keys sit just outside the limits of 16 and 80. The next three have an allowed
    // length, so they fail on a leading hyphen, a space and a slash.
    for (const std::string &key : { std::string(15, 'a'), std::string(81, 'a'), "-" + std::string(20, 'a'),
                                    std::string("abc def-ghijklmnopq"), std::string("abc/def-ghijklmnopq"), std::string() }) {
        try {
            EntityDiligenceIdempotencyKey::validate(key);
            // Reached just when validate() did not throw; without it, an accepted malformed key
            // would pass unnoticed.
            ADD_FAILURE() << key;
        } catch (const EntityDiligenceContractError &error) {
            EXPECT_EQ(error.kind(), EntityDiligenceContractError::Kind::invalidIdempotencyKey);
        }
    }
    EXPECT_NO_THROW(EntityDiligenceIdempotencyKey::validate(std::string(16, 'a')));
    // Two Chinese characters and 78 dots make 80 characters but 84 bytes in UTF-8, so the limit
    // counts characters, and letters outside ASCII are allowed.
    EXPECT_NO_THROW(EntityDiligenceIdempotencyKey::validate("主体" + std::string(78, '.')));
}

} // namespace
