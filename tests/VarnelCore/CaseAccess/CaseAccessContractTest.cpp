/*
 * Checks how case access JSON is decoded and encoded, and which inputs its command constructors
 * refuse. The table tests take a fresh valid payload for each row, let the row change it, decode
 * the result and compare the outcome with the expected one, so a failing row does not disturb the
 * next. Two helpers turn exceptions into comparable values: outcomeOf separates unreadable JSON
 * from readable JSON that breaks a rule, and commandError gives the exact kind of refusal. The
 * remaining tests pin message texts, wire bodies byte for byte, and the order in which a command's
 * arguments are checked.
 */
#include "CaseAccess/CaseAccessManagement.h"

#include "CaseAccessFixtures.h"

#include <gtest/gtest.h>

#include <functional>

using namespace varnel;
using namespace varnel::test;
using json = nlohmann::json;
using Kind = CaseAccessContractError::Kind;

namespace {

// A decodingError means a value could not be read at all, such as a missing key, a wrong type or
// an unknown word. A contractError means the JSON was readable but broke a rule.
enum class Outcome { accepted, contractError, decodingError };

// Rows compare these texts rather than the enum values, so a failure prints words instead of raw
// numbers. contractError reads "invalidResponse" because that is the one kind outcomeOf expects
// there.
const char *name(Outcome outcome)
{
    switch (outcome) {
    case Outcome::accepted:
        return "accepted";
    case Outcome::contractError:
        return "invalidResponse";
    case Outcome::decodingError:
        return "decoding error";
    }
    // Reached only for a value outside the enum; it keeps the function returning on every path.
    return "?";
}

// Runs the decoder and maps how it ended to an Outcome; the decoded object itself is dropped. An
// exception of another type passes through and ends the calling test, so its remaining rows do not
// run.
template <typename Decode>
Outcome outcomeOf(Decode decode)
{
    try {
        decode();
        return Outcome::accepted;
    } catch (const CaseAccessContractError &e) {
        // Decoding a response must report invalidResponse even when the fault is a digest or a
        // version. The check is non-fatal, so a wrong kind is recorded and the row still gets its
        // outcome.
        EXPECT_EQ(e.kind(), Kind::invalidResponse);
        return Outcome::contractError;
    } catch (const DecodingError &) {
        return Outcome::decodingError;
    }
}

// Returns the kind that `build` was refused with, or nullopt when it finished without throwing. A
// DecodingError is not caught here, so a test that expects one needs EXPECT_THROW instead.
std::optional<Kind> commandError(const std::function<void()> &build)
{
    try {
        build();
    } catch (const CaseAccessContractError &e) {
        return e.kind();
    }
    return std::nullopt;
}

// One table row: the change made to a valid payload and the outcome that decoding must then have.
struct Mutation
{
    const char *label;
    // Takes the payload by reference so a row can edit one key or replace the whole value, for
    // instance with an array. Lambdas that capture locals by reference need those locals to
    // outlive the table.
    std::function<void(json &)> change;
    Outcome expected;
};

// Changes one character and keeps the length, so a refusal comes from the letter's case and not
// from the digest's size.
std::string upperCaseDigest()
{
    std::string digest = validDigest;
    digest[10] = 'A';
    return digest;
}

} // namespace

TEST(CaseAccessContract, VocabulariesAndTexts)
{
    // Fatal on purpose: the next lines index elements 0 to 2, which must exist. The order is part
    // of what is checked.
    ASSERT_EQ(allCaseAccessPermissions.size(), 3u);
    EXPECT_EQ(id(allCaseAccessPermissions[0]), "reader");
    EXPECT_EQ(id(allCaseAccessPermissions[1]), "contributor");
    EXPECT_EQ(id(allCaseAccessPermissions[2]), "manager");
    EXPECT_EQ(title(CaseAccessPermission::reader), "只读");
    EXPECT_EQ(title(CaseAccessPermission::contributor), "协作");
    EXPECT_EQ(title(CaseAccessPermission::manager), "管理");
    EXPECT_EQ(toWire(CaseAccessPrincipalKind::companyEmployee), "company_employee");
    EXPECT_EQ(caseAccessConflictStatusFromWire("blocked"), CaseAccessConflictStatus::blocked);
    EXPECT_EQ(caseAccessAssignmentStatusFromWire("revoked"), CaseAccessAssignmentStatus::revoked);
    // Exact match only.
    EXPECT_EQ(caseAccessPermissionFromWire("Reader"), std::nullopt);
    EXPECT_EQ(caseAccessPrincipalKindFromWire("law_firm_member "), std::nullopt);

    // The texts are compared byte for byte, full-width punctuation included, so rewording a
    // message means changing it here as well.
    const std::pair<Kind, const char *> texts[] = {
        { Kind::invalidIdentifier, "案件授权标识无效。" },
        { Kind::invalidDigest, "冲突核查证据必须是 64 位小写 SHA-256。" },
        { Kind::invalidVersion, "案件或授权版本无效，请刷新后重试。" },
        { Kind::invalidReason, "撤销理由须为 2 至 1000 个字符。" },
        { Kind::invalidResponse, "案件授权服务返回了不符合合同的数据。" },
    };
    for (const auto &[kind, text] : texts)
        EXPECT_STREQ(CaseAccessContractError(kind).what(), text);
}

TEST(CaseAccessContract, PrincipalIsRefusedAsAWhole)
{
    // Exactly at the length limit. With a space on each side the raw text has 130 characters, yet
    // it is accepted because the length is taken after trimming.
    const std::string id128(128, 'p');
    // An extra key is a contract error even when its value is null, while a missing key is a
    // decoding error. An inactive person or a company employee decodes as a value but is refused
    // by rule, whereas the unknown kind "partner" cannot be decoded.
    const Mutation rows[] = {
        { "valid", [](json &) {}, Outcome::accepted },
        { "extra key email", [](json &j) { j["email"] = "a@b.c"; }, Outcome::contractError },
        { "extra key even when null", [](json &j) { j["email"] = nullptr; }, Outcome::contractError },
        { "missing department", [](json &j) { j.erase("department"); }, Outcome::decodingError },
        { "user id of spaces", [](json &j) { j["principal_user_id"] = "   "; }, Outcome::contractError },
        { "user id of a tab", [](json &j) { j["principal_user_id"] = "\t"; }, Outcome::contractError },
        { "user id of 129 characters", [](json &j) { j["principal_user_id"] = std::string(129, 'p'); },
          Outcome::contractError },
        { "user id of 128 characters between spaces", [&](json &j) { j["principal_user_id"] = " " + id128 + " "; },
          Outcome::accepted },
        { "user id of 128 CJK characters", [](json &j) {
              // The limit counts characters, not bytes: this sign takes three bytes in UTF-8, so
              // the text is 384 bytes long and still passes as 128 characters.
              std::string text;
              for (int i = 0; i < 128; ++i)
                  text += "律";
              j["principal_user_id"] = text;
          },
          Outcome::accepted },
        { "record id empty", [](json &j) { j["principal_record_id"] = ""; }, Outcome::contractError },
        { "display name blank", [](json &j) { j["display_name"] = "\n\u3000 "; }, Outcome::contractError },
        { "department blank", [](json &j) { j["department"] = " "; }, Outcome::contractError },
        { "inactive", [](json &j) { j["active"] = false; }, Outcome::contractError },
        { "company employee", [](json &j) { j["principal_kind"] = "company_employee"; }, Outcome::contractError },
        { "unknown kind", [](json &j) { j["principal_kind"] = "partner"; }, Outcome::decodingError },
        { "active as text", [](json &j) { j["active"] = "true"; }, Outcome::decodingError },
        { "active as number", [](json &j) { j["active"] = 1; }, Outcome::decodingError },
        { "user id as number", [](json &j) { j["principal_user_id"] = 7; }, Outcome::decodingError },
        { "record id null", [](json &j) { j["principal_record_id"] = nullptr; }, Outcome::decodingError },
        { "not an object", [](json &j) { j = json::array({ j }); }, Outcome::decodingError },
    };
    for (const auto &row : rows) {
        // Built anew for each row, so one row's change cannot leak into the next.
        json principal = principalJSON("u1");
        row.change(principal);
        EXPECT_STREQ(name(outcomeOf([&] { CaseAccessPrincipal::fromJSON(principal); })), name(row.expected))
            << row.label;
    }

    // The identifier keeps its spaces: trimming only serves the length test.
    json spaced = principalJSON("u1");
    spaced["principal_user_id"] = " " + id128 + " ";
    EXPECT_EQ(CaseAccessPrincipal::fromJSON(spaced).id(), " " + id128 + " ");
}

TEST(CaseAccessContract, PrincipalListLimitsAndUniqueness)
{
    // The limit lies between 200 and 201 entries, and an empty list is valid. One bad element
    // refuses the whole list instead of being skipped. User ids must be unique within the list, so
    // adding a second "u0" to the starting three is refused.
    const Mutation rows[] = {
        { "200 distinct", [](json &j) { j = principalListJSON(200); }, Outcome::accepted },
        { "201", [](json &j) { j = principalListJSON(201); }, Outcome::contractError },
        { "empty items", [](json &j) { j = { { "items", json::array() } }; }, Outcome::accepted },
        { "duplicate user id", [](json &j) { j["items"].push_back(principalJSON("u0", "other")); },
          Outcome::contractError },
        { "extra key next", [](json &j) { j["next"] = "cursor"; }, Outcome::contractError },
        { "one inactive element", [](json &j) { j["items"][1]["active"] = false; }, Outcome::contractError },
        { "items missing", [](json &j) { j = json::object(); }, Outcome::decodingError },
        { "items not a list", [](json &j) { j["items"] = json::object(); }, Outcome::decodingError },
        { "bare array", [](json &j) { j = j["items"]; }, Outcome::decodingError },
    };
    for (const auto &row : rows) {
        // Three entries give the rows something to work on: one edits items[1] and another repeats
        // the id "u0". The first three rows replace the list altogether.
        json list = principalListJSON(3);
        row.change(list);
        EXPECT_STREQ(name(outcomeOf([&] { CaseAccessPrincipalList::fromJSON(list); })), name(row.expected))
            << row.label;
    }
}

TEST(CaseAccessContract, AssignmentFieldRules)
{
    // Versions start at 1 and must be whole: 1.0 is taken as 1, while 1.5 cannot be decoded.
    // Timestamps are only tested for being non-empty, without trimming or parsing, so a single
    // space passes in created_at although it is refused as an id.
    const Mutation rows[] = {
        { "valid", [](json &) {}, Outcome::accepted },
        { "unknown key", [](json &j) { j["note"] = "x"; }, Outcome::contractError },
        { "key differing in case", [](json &j) { j["Version"] = 1; }, Outcome::contractError },
        { "id blank", [](json &j) { j["id"] = " "; }, Outcome::contractError },
        { "case id 129 characters", [](json &j) { j["case_id"] = std::string(129, 'c'); }, Outcome::contractError },
        { "principal id empty", [](json &j) { j["principal_user_id"] = ""; }, Outcome::contractError },
        { "company employee", [](json &j) { j["principal_kind"] = "company_employee"; }, Outcome::contractError },
        { "department snapshot blank", [](json &j) { j["department_snapshot"] = "\u3000"; },
          Outcome::contractError },
        { "version 0", [](json &j) { j["version"] = 0; }, Outcome::contractError },
        { "version written 1.0", [](json &j) { j["version"] = 1.0; }, Outcome::accepted },
        { "version 1.5", [](json &j) { j["version"] = 1.5; }, Outcome::decodingError },
        { "version as text", [](json &j) { j["version"] = "2"; }, Outcome::decodingError },
        { "created_at empty", [](json &j) { j["created_at"] = ""; }, Outcome::contractError },
        { "created_at a single space", [](json &j) { j["created_at"] = " "; }, Outcome::accepted },
        { "updated_at empty", [](json &j) { j["updated_at"] = ""; }, Outcome::contractError },
        { "expires_at no timestamp", [](json &j) { j["expires_at"] = "下周"; }, Outcome::accepted },
        { "cleared without digest", [](json &j) { j.erase("conflict_evidence_sha256"); }, Outcome::contractError },
        { "cleared with null digest", [](json &j) { j["conflict_evidence_sha256"] = nullptr; },
          Outcome::contractError },
        { "pending without digest", [](json &j) {
              // The digest is mandatory only for a cleared assignment; pending and blocked ones
              // may lack it.
              j["conflict_status"] = "pending";
              j.erase("conflict_evidence_sha256");
          },
          Outcome::accepted },
        { "blocked with null digest", [](json &j) {
              // A null digest counts as an absent one, which is fine for blocked but was refused
              // for cleared above.
              j["conflict_status"] = "blocked";
              j["conflict_evidence_sha256"] = nullptr;
          },
          Outcome::accepted },
        { "upper-case digest while pending", [](json &j) {
              // Optional does not mean unchecked: a digest that is present must be well formed
              // whatever the conflict status.
              j["conflict_status"] = "pending";
              j["conflict_evidence_sha256"] = upperCaseDigest();
          },
          Outcome::contractError },
        { "digest with a space", [](json &j) { j["conflict_evidence_sha256"] = " " + validDigest.substr(1); },
          Outcome::contractError },
        { "revoked without revoked_at", [](json &j) { j["status"] = "revoked"; }, Outcome::contractError },
        { "revoked with null revoked_at", [](json &j) {
              // Null does not satisfy the rule that a revoked assignment carries revoked_at.
              j["status"] = "revoked";
              j["revoked_at"] = nullptr;
          },
          Outcome::contractError },
        { "revoked with revoked_at", [](json &j) {
              // The rule runs one way: revoked needs revoked_at, but the next row shows that an
              // active assignment may carry it too.
              j["status"] = "revoked";
              j["revoked_at"] = "2024-06-01T00:00:00Z";
          },
          Outcome::accepted },
        { "active with revoked_at", [](json &j) { j["revoked_at"] = "2024-06-01T00:00:00Z"; }, Outcome::accepted },
        { "unknown permission", [](json &j) { j["permission"] = "owner"; }, Outcome::decodingError },
        { "unknown status", [](json &j) { j["status"] = "expired"; }, Outcome::decodingError },
        { "missing updated_at", [](json &j) { j.erase("updated_at"); }, Outcome::decodingError },
    };
    for (const auto &row : rows) {
        json assignment = assignmentJSON("a1");
        row.change(assignment);
        EXPECT_STREQ(name(outcomeOf([&] { CaseAccessAssignment::fromJSON(assignment); })), name(row.expected))
            << row.label;
    }

    // Assignments arrive as a bare array, so the "items" wrapper that the principal list requires
    // is refused here.
    EXPECT_EQ(outcomeOf([] { decodeCaseAccessAssignments(json { { "items", json::array() } }); }),
              Outcome::decodingError);
    // The 200-entry limit on principals does not apply to assignments.
    EXPECT_EQ(decodeCaseAccessAssignments(assignmentArrayJSON(500)).size(), 500u);
}

TEST(CaseAccessContract, AssignmentEncodesInDeclarationOrderWithoutAbsentOptionals)
{
    json wire = assignmentJSON("a1");
    wire["conflict_status"] = "pending";
    // One optional is removed and the next is set to null, to show that both decode to nullopt and
    // both are left out when encoding.
    wire.erase("conflict_evidence_sha256");
    wire["expires_at"] = nullptr;
    const CaseAccessAssignment assignment = CaseAccessAssignment::fromJSON(wire);
    EXPECT_EQ(assignment.conflictEvidenceSHA256, std::nullopt);
    EXPECT_EQ(assignment.expiresAt, std::nullopt);
    // A plain nlohmann::json sorts its keys, which would put case_id before id. This text
    // therefore holds only while toJSON() returns a type that keeps insertion order.
    EXPECT_EQ(assignment.toJSON().dump(),
              R"({"id":"a1","case_id":"case-1","principal_user_id":"u-a1","principal_kind":"law_firm_member",)"
              R"("principal_record_id":"rec-a1","department_snapshot":"争议解决部","permission":"reader",)"
              R"("conflict_status":"pending","status":"active","version":1,"created_at":"2024-05-01T08:00:00Z",)"
              R"("updated_at":"2024-05-02T08:00:00Z"})");
    // Parsing into the sorting json type loses the key order, and the assignment must still
    // compare equal, so decoding may not depend on order.
    EXPECT_EQ(CaseAccessAssignment::fromJSON(json::parse(assignment.toJSON().dump())), assignment);
}

TEST(CaseAccessContract, CommandsCheckInOrder)
{
    const std::string digest = validDigest;
    // `expected` is the first rule to fail, or nullopt when the command can be built. Creation
    // checks identifier, then digest, then version: an empty id with "BAD" and version 0 breaks
    // all three and reports invalidIdentifier. Update checks the digest before its versions, and
    // revoke checks the reason before them.
    struct Row
    {
        const char *label;
        std::function<void()> build;
        std::optional<Kind> expected;
    };
    // Reasons are trimmed before counting, so " a " has one character and misses the minimum of
    // two. The letter e followed by U+0301 is two code points and three bytes but one visible
    // character, so it is refused too; counting code points would let it through. The expiry is
    // not checked for being a date.
    const Row rows[] = {
        { "create with case version 0",
          [&] { CaseAccessAssignmentCreateCommand("u1", CaseAccessPermission::reader, digest, std::nullopt, 0); },
          Kind::invalidVersion },
        { "create: identifier before digest",
          [] { CaseAccessAssignmentCreateCommand("", CaseAccessPermission::reader, "BAD", std::nullopt, 0); },
          Kind::invalidIdentifier },
        { "create with blank identifier",
          [&] { CaseAccessAssignmentCreateCommand(" \n", CaseAccessPermission::reader, digest, std::nullopt, 1); },
          Kind::invalidIdentifier },
        { "create with a tab for identifier",
          [&] { CaseAccessAssignmentCreateCommand("\t", CaseAccessPermission::reader, digest, std::nullopt, 1); },
          Kind::invalidIdentifier },
        { "create with upper-case digest",
          [] { CaseAccessAssignmentCreateCommand("u1", CaseAccessPermission::reader, upperCaseDigest(), {}, 1); },
          Kind::invalidDigest },
        { "create with 63-character digest",
          [&] { CaseAccessAssignmentCreateCommand("u1", CaseAccessPermission::reader, digest.substr(1), {}, 1); },
          Kind::invalidDigest },
        { "create with digest and trailing space",
          [&] { CaseAccessAssignmentCreateCommand("u1", CaseAccessPermission::reader, digest + " ", {}, 1); },
          Kind::invalidDigest },
        { "create with expiry that is no date",
          [&] { CaseAccessAssignmentCreateCommand("u1", CaseAccessPermission::manager, digest, "明天", 1); },
          std::nullopt },
        { "update: digest before versions",
          [] { CaseAccessAssignmentUpdateCommand(CaseAccessPermission::reader, "bad", std::nullopt, 0, 0); },
          Kind::invalidDigest },
        { "update with assignment version 0",
          [&] { CaseAccessAssignmentUpdateCommand(CaseAccessPermission::reader, digest, std::nullopt, 1, 0); },
          Kind::invalidVersion },
        { "revoke with one character between spaces", [] { CaseAccessAssignmentRevokeCommand(" a ", 1, 1); },
          Kind::invalidReason },
        { "revoke with one character between tabs", [] { CaseAccessAssignmentRevokeCommand("\tA\t", 1, 1); },
          Kind::invalidReason },
        { "revoke: reason before versions", [] { CaseAccessAssignmentRevokeCommand("", 0, 0); },
          Kind::invalidReason },
        { "revoke counts characters, not bytes", [] { CaseAccessAssignmentRevokeCommand(" e\u0301 ", 1, 1); },
          Kind::invalidReason },
        { "revoke with 1000 characters", [] { CaseAccessAssignmentRevokeCommand(std::string(1000, 'r'), 1, 1); },
          std::nullopt },
        { "revoke with 1001 characters", [] { CaseAccessAssignmentRevokeCommand(std::string(1001, 'r'), 1, 1); },
          Kind::invalidReason },
        { "revoke with assignment version 0", [] { CaseAccessAssignmentRevokeCommand("人员退出", 1, 0); },
          Kind::invalidVersion },
    };
    for (const auto &row : rows)
        EXPECT_EQ(commandError(row.build), row.expected) << row.label;
}

TEST(CaseAccessContract, CommandBodiesAreExact)
{
    // The identifier is sent with its spaces, since trimming only serves the blank and length
    // checks. The absent expiry is left out of the body and not written as null.
    const CaseAccessAssignmentCreateCommand create(" u1 ", CaseAccessPermission::contributor, validDigest,
                                                   std::nullopt, 3);
    EXPECT_EQ(create.toJSON().dump(), R"({"principal_user_id":" u1 ","permission":"contributor",)"
                                      R"("conflict_evidence_sha256":")" + validDigest
                                          + R"(","expected_case_version":3})");

    // When an expiry is given, it goes between the digest and the case version.
    const CaseAccessAssignmentCreateCommand expiring("u1", CaseAccessPermission::reader, validDigest,
                                                     "2025-01-01T00:00:00Z", 3);
    EXPECT_EQ(expiring.toJSON().dump(), R"({"principal_user_id":"u1","permission":"reader",)"
                                        R"("conflict_evidence_sha256":")" + validDigest
                                            + R"(","expires_at":"2025-01-01T00:00:00Z","expected_case_version":3})");

    // The two versions are neighbouring integers, so they differ here (4 and 2) to expose a swap.
    const CaseAccessAssignmentUpdateCommand update(CaseAccessPermission::manager, validDigest, std::nullopt, 4, 2);
    EXPECT_EQ(update.toJSON().dump(), R"({"permission":"manager","conflict_evidence_sha256":")" + validDigest
                                          + R"(","expected_case_version":4,"expected_assignment_version":2})");

    // Unlike an identifier, the reason is stored and sent trimmed. The trimming covers tabs, line
    // feeds and the line separator U+2028 in any mixture.
    const CaseAccessAssignmentRevokeCommand revoke("\t \n离职 \u2028\t", 4, 2);
    EXPECT_EQ(revoke.reason(), "离职");
    EXPECT_EQ(revoke.toJSON().dump(),
              R"({"reason":"离职","expected_case_version":4,"expected_assignment_version":2})");
}

TEST(CaseAccessContract, CommandsDecodeStrictlyThroughTheirConstructors)
{
    const json create = { { "principal_user_id", "u1" }, { "permission", "reader" },
                          { "conflict_evidence_sha256", validDigest }, { "expires_at", nullptr },
                          { "expected_case_version", 2 } };
    EXPECT_EQ(CaseAccessAssignmentCreateCommand::fromJSON(create),
              CaseAccessAssignmentCreateCommand("u1", CaseAccessPermission::reader, validDigest, std::nullopt, 2));

    json whole = create;
    // A whole number written as 2.0 must decode to the same command as 2.
    whole["expected_case_version"] = 2.0;
    EXPECT_EQ(CaseAccessAssignmentCreateCommand::fromJSON(whole), CaseAccessAssignmentCreateCommand::fromJSON(create));

    json extra = create;
    // This key belongs to update and revoke. In a create body it is an unknown key, so it is
    // refused as invalidResponse.
    extra["expected_assignment_version"] = 1;
    EXPECT_EQ(commandError([&] { CaseAccessAssignmentCreateCommand::fromJSON(extra); }), Kind::invalidResponse);
    json badDigest = create;
    // The kind is invalidDigest because the constructor refuses the value. The same digest inside
    // an assignment response is reported as invalidResponse.
    badDigest["conflict_evidence_sha256"] = upperCaseDigest();
    EXPECT_EQ(commandError([&] { CaseAccessAssignmentCreateCommand::fromJSON(badDigest); }), Kind::invalidDigest);

    // The 0 is a readable integer, so decoding succeeds and the constructor then reports
    // invalidVersion.
    const json update = { { "permission", "manager" }, { "conflict_evidence_sha256", validDigest },
                          { "expected_case_version", 2 }, { "expected_assignment_version", 0 } };
    EXPECT_EQ(commandError([&] { CaseAccessAssignmentUpdateCommand::fromJSON(update); }), Kind::invalidVersion);

    const json revoke = { { "reason", "  项目结束  " }, { "expected_case_version", 2 },
                          { "expected_assignment_version", 5 } };
    // Decoding trims the reason just as direct construction does.
    EXPECT_EQ(CaseAccessAssignmentRevokeCommand::fromJSON(revoke).reason(), "项目结束");
    json revokeMissing = revoke;
    revokeMissing.erase("expected_case_version");
    // A missing key fails while the JSON is being read, before a constructor can judge the values.
    EXPECT_THROW(CaseAccessAssignmentRevokeCommand::fromJSON(revokeMissing), DecodingError);
}
