/*
 * Checks the rules a DLP exception record must meet to be decoded, along with the small value
 * checks around it. Most cases start from one valid JSON record, apply a mutation and ask whether
 * strict decoding still accepts it, so each row isolates one rule. The mutations are small
 * functions that can be combined, since a status change usually has to alter several fields
 * together. The remaining tests cover round trips, who may review a record, credential and text
 * limits, and the list decoder that reports its failures as a single error kind.
 */
#include "Dlp/DlpExceptionLifecycle.h"

#include "DlpFixtures.h"

#include <gtest/gtest.h>

#include <functional>

using namespace varnel;
using namespace varnel::test;
using json = nlohmann::json;

namespace {

using Mutation = std::function<void(json &)>;

// One table case: the mutation is applied to a new fixture record, and the flag says whether the
// result must still decode.
struct RecordRow
{
    const char *label;
    Mutation mutate;
    bool decodes;
};

// The lambda captures key and value by copy because it runs long after this function has returned.
// Setting null keeps the key present, which is a different case from erasing it.
Mutation set(std::string key, json value)
{
    return [key, value](json &record) { record[key] = value; };
}

// Applies the mutations in order, so a later one wins on the same key. The unreadable instant row
// relies on this: pair writes a valid rejected_at, then set replaces it with "yesterday".
Mutation all(std::vector<Mutation> mutations)
{
    return [mutations](json &record) {
        for (const Mutation &mutation : mutations)
            mutation(record);
    };
}

// Also moves updated_at to a day after the request, as a real transition would. It does not fill
// in the actor and instant that the status requires, so used alone for revoked or expired it gives
// an invalid record.
Mutation status(const char *name, int revision)
{
    return all({ set("status", name), set("revision", revision), set("updated_at", "2026-12-13T09:00:00Z") });
}

// Builds both key names from the prefix: "approved" sets approved_by_actor_id and approved_at. A
// decision counts as complete only with both.
Mutation pair(const std::string &prefix, const char *actor)
{
    return all({ set(prefix + "_by_actor_id", actor), set(prefix + "_at", "2026-12-13T09:00:00Z") });
}

// Only a DecodingError means refusal; another exception type escapes and fails the test. Each
// refusal must also carry the same fixed description, whichever rule was broken.
bool decodes(const json &record)
{
    try {
        DlpExceptionRequest::fromJSON(record);
        return true;
    } catch (const DecodingError &e) {
        EXPECT_EQ(e.description(), "DLP 例外严格合同失败");
        return false;
    }
}

// The key set is exact: a record has 22 keys, and an optional one that has no value must still be
// present, so leaving it out is refused just like adding an unknown key.
TEST(DlpExceptionRecord, OneChangeFromAValidRecord)
{
    const std::string id64(64, 'a');
    // Revisions count the transitions: pending is 1, approved, rejected or expired 2, consumed 3,
    // and revoked 2 or, after an approval, 3. The approver and rejecter must differ from the
    // requester acct-2, while the consumer must be the requester. Expiry has an instant but no
    // actor. Literals such as "\x7F" "1" are split because a hex escape takes in every hex digit
    // that follows it.
    const std::vector<RecordRow> rows {
        { "the fixture", [](json &) {}, true },
        // keys
        { "a 23rd key", set("note", "x"), false },
        { "an optional key left out", [](json &r) { r.erase("approved_at"); }, false },
        { "a required key left out", [](json &r) { r.erase("updated_at"); }, false },
        { "a required field null", set("scope_user_id", nullptr), false },
        // identifiers
        { "id of 64 characters", set("id", id64), true },
        { "id of 65 characters", set("id", id64 + "a"), false },
        { "id with %", set("id", "ex%1"), true },
        { "id with an inner space", set("id", "ex 1"), true },
        { "id with a C1 control", set("id", "ex\xC2\x80" "1"), true },
        { "id with a right-to-left mark", set("id", "ex\xE2\x80\x8F" "1"), true },
        { "id with /", set("id", "a/b"), false },
        { "id with #", set("id", "a#b"), false },
        { "id with ?", set("id", "a?b"), false },
        { "id with a trailing space", set("id", "ex1 "), false },
        { "id with a tab inside", set("id", "ex\t1"), false },
        { "id with DEL", set("id", "ex\x7F" "1"), false },
        { "empty id", set("id", ""), false },
        { "id as a number", set("id", 7), false },
        { "preflight of 101 characters", set("preflight_event_id", std::string(101, 'p')), false },
        { "requester of 129 characters", set("requested_by_actor_id", std::string(129, 'r')), false },
        { "exit key outside the four", set("exit_key", "print"), false },
        { "status outside the six", set("status", "Pending"), false },
        // policy
        { "scope Global", set("policy_scope", "Global"), false },
        { "release version of 2 characters", set("policy_release_version", "v1"), false },
        { "release version of 80 characters", set("policy_release_version", std::string(80, 'v')), true },
        { "release version with a line break", set("policy_release_version", "v1\n.4"), false },
        // revision
        { "revision 0", set("revision", 0), false },
        { "revision as text", set("revision", "1"), false },
        { "revision as 1.0 reads as 1", set("revision", 1.0), true },
        { "revision as 1.5", set("revision", 1.5), false },
        // timestamps
        { "fractional seconds with Z", set("requested_at", "2026-12-12T08:59:59.123456Z"), true },
        { "an offset zone", set("expires_at", "2026-12-20T17:00:00+08:00"), true },
        { "no zone", set("requested_at", "2026-12-12T09:00:00"), false },
        { "a date alone", set("expires_at", "2026-12-20"), false },
        { "expires at the request instant", set("expires_at", "2026-12-12T09:00:00Z"), false },
        { "updated one second before the request", set("updated_at", "2026-12-12T08:59:59Z"), false },
        // status table
        { "pending at revision 2", set("revision", 2), false },
        { "pending with an approval", all({ set("revision", 2), pair("approved", "acct-9") }), false },
        { "approved at revision 2", all({ status("approved", 2), pair("approved", "acct-9") }), true },
        { "approved at revision 1", all({ status("approved", 1), pair("approved", "acct-9") }), false },
        { "approved by the requester", all({ status("approved", 2), pair("approved", "acct-2") }), false },
        { "approved without its instant", all({ status("approved", 2), set("approved_by_actor_id", "acct-9") }), false },
        { "approved and rejected", all({ status("approved", 2), pair("approved", "acct-9"), pair("rejected", "acct-9") }), false },
        { "rejected by another", all({ status("rejected", 2), pair("rejected", "acct-9") }), true },
        { "rejected by the requester", all({ status("rejected", 2), pair("rejected", "acct-2") }), false },
        { "revoked unapproved", all({ status("revoked", 2), pair("revoked", "acct-2") }), true },
        { "revoked after approval", all({ status("revoked", 3), pair("approved", "acct-9"), pair("revoked", "acct-2") }), true },
        { "revoked with half an approval", all({ status("revoked", 2), pair("revoked", "acct-2"), set("approved_by_actor_id", "acct-9") }), false },
        { "revoked without its pair", status("revoked", 2), false },
        { "expired", all({ status("expired", 2), set("expired_at", "2026-12-20T09:00:00Z") }), true },
        { "expired without its instant", status("expired", 2), false },
        { "expired and revoked", all({ status("expired", 2), set("expired_at", "2026-12-20T09:00:00Z"), pair("revoked", "acct-2") }), false },
        { "consumed at revision 3", all({ status("consumed", 3), pair("approved", "acct-9"), pair("consumed", "acct-2") }), true },
        { "consumed at revision 2", all({ status("consumed", 2), pair("approved", "acct-9"), pair("consumed", "acct-2") }), false },
        { "consumed by another", all({ status("consumed", 3), pair("approved", "acct-9"), pair("consumed", "acct-9") }), false },
        { "consumed without approval", all({ status("consumed", 3), pair("consumed", "acct-2") }), false },
        { "an unreadable optional instant", all({ status("rejected", 2), pair("rejected", "acct-9"), set("rejected_at", "yesterday") }), false },
        // requester equal to approver only under canonical equivalence
        { "approved by the requester written decomposed",
          all({ set("requested_by_actor_id", "caf\xC3\xA9"), status("approved", 2), pair("approved", "cafe\xCC\x81") }), false },
    };
    for (const RecordRow &row : rows) {
        // Built anew for each row, so that no mutation leaks into the next case.
        json record = pendingDlpJSON();
        row.mutate(record);
        EXPECT_EQ(decodes(record), row.decodes) << row.label;
    }
    EXPECT_FALSE(decodes(json::array({ pendingDlpJSON() }))) << "an array";
}

TEST(DlpExceptionRecord, KeepsTheServiceTextsAndOffersItsBinding)
{
    json record = pendingDlpJSON("ex%1");
    // This is 08:59:59.5Z. The text must survive as written, with its offset and fraction, because
    // later answers are compared with the held record by text and not by instant.
    record["requested_at"] = "2026-12-12T16:59:59.5+08:00";
    const DlpExceptionRequest decoded = DlpExceptionRequest::fromJSON(record);
    EXPECT_EQ(decoded.id, "ex%1");
    EXPECT_EQ(decoded.requestedAt, "2026-12-12T16:59:59.5+08:00");
    EXPECT_EQ(decoded.exitKey, DlpExceptionExitKey::evidenceTextAccess);
    EXPECT_EQ(decoded.policyBinding(), DlpExceptionPolicyBinding("rel-2026-12", "v1.4.2", "global"));
    // Writing the record out and decoding it again must give an equal record, so toJSON has to
    // emit every key the strict decoder demands, including optional ones without a value.
    EXPECT_EQ(DlpExceptionRequest::fromJSON(decoded.toJSON()), decoded);
}

TEST(DlpExceptionRecord, ReviewerRule)
{
    const DlpExceptionRequest pending = pendingDlp("dlp-1", "acct-2");
    DlpExceptionRequest approved = DlpExceptionRequest::fromJSON(decidedDlpJSON(pendingDlpJSON(), "approved", "acct-9"));
    EXPECT_TRUE(pending.canBeReviewed("acct-1"));
    EXPECT_TRUE(pending.canBeReviewed(std::string(128, 'r')));
    EXPECT_FALSE(pending.canBeReviewed(std::string(129, 'r')));
    EXPECT_FALSE(pending.canBeReviewed("acct-2")) << "the requester";
    // The record's own check takes the actor exactly as given, whereas the approve call trims it
    // first. Code that asks this question directly has to trim beforehand.
    EXPECT_FALSE(pending.canBeReviewed(" acct-1")) << "not trimmed";
    EXPECT_FALSE(pending.canBeReviewed(""));
    EXPECT_FALSE(approved.canBeReviewed("acct-1")) << "not pending";
}

TEST(DlpExceptionRecord, ValueRules)
{
    using namespace StrictDlpException;
    // The longest credential accepted; one more character is refused below. A valid credential is
    // returned unchanged.
    const std::string token8192(8192, 't');
    EXPECT_EQ(requireCredential(token8192), token8192);
    // Surrounding whitespace is refused here and not trimmed, unlike actors and reasons. A line
    // break inside a credential would otherwise end up in a header value.
    for (const std::string &bad : { std::string(), std::string("tok\n"), std::string(8193, 't'), std::string(" tok"),
                                    std::string("to\x01k") }) {
        EXPECT_THROW(requireCredential(bad), DlpExceptionClientError) << bad.size();
    }
    // 0x1F and 0x7F are the edges of the ASCII control range. The C1 character below is encoded as
    // the two bytes C2 9F, neither of which falls in that range.
    EXPECT_TRUE(containsControl("a\x1F"));
    EXPECT_TRUE(containsControl("a\x7F"));
    EXPECT_FALSE(containsControl("a\xC2\x9F")) << "C1 passes";
    // Nine characters in 27 bytes, checked against limits counted in characters. The next text has
    // ten characters including its line break, so its length is fine and the break alone makes it
    // fail.
    EXPECT_TRUE(isText("八个中文字符的理由", 8, 500));
    EXPECT_FALSE(isText("理由\n包含换行符号的", 8, 500));

    EXPECT_NO_THROW(DlpExceptionPolicyBinding(std::string(128, 'r'), "v1.0", "global"));
    EXPECT_THROW(DlpExceptionPolicyBinding(std::string(129, 'r'), "v1.0", "global"), DlpExceptionClientError);
    // The scope must match exactly; a trailing space is not trimmed away.
    EXPECT_THROW(DlpExceptionPolicyBinding("rel", "v1.0", "global "), DlpExceptionClientError);
    EXPECT_THROW(DlpExceptionPolicyBinding("rel", "v1", "global"), DlpExceptionClientError);
}

TEST(DlpExceptionRecord, ContractDecoderMapsEveryFailureToInvalidContract)
{
    const std::string valid = json::array({ pendingDlpJSON("a"), pendingDlpJSON("b") }).dump();
    EXPECT_EQ(DlpExceptionContractDecoder::decodeList(valid).size(), 2u);
    // A repeated key: another reader of the same bytes could see the other value.
    std::string repeated = json::array({ pendingDlpJSON("a") }).dump();
    // Puts a second id in front of the first, giving "id":"b","id":"a". A parser that keeps the
    // last value would see a perfectly valid record, so the repetition has to be detected while
    // parsing.
    repeated.insert(repeated.find("\"id\""), R"("id":"b",)");
    // Covers broken syntax, an object instead of a list, a valid record without its array, a byte
    // that is not UTF-8, and an item that is not an object. The caller gets the same kind and
    // message for each, with no hint of which rule failed.
    for (const std::string &body : { std::string("{"), std::string("{}"), pendingDlpJSON().dump(), std::string("\xFF"),
                                     json::array({ 1 }).dump(), repeated }) {
        try {
            DlpExceptionContractDecoder::decodeList(body);
            ADD_FAILURE() << body;
        } catch (const DlpExceptionClientError &e) {
            EXPECT_EQ(e.kind(), DlpExceptionClientError::Kind::invalidContract);
            EXPECT_EQ(e.message(), "DLP 例外响应不满足严格字段与状态合同，已失败关闭。");
        }
    }
}

} // namespace
