/*
 * Drives the privilege-custody client calls against a fake service and checks both the outcome
 * text and the exact requests made. Reading entries starts with the reviewer's queue and goes on
 * if the assignment is there, active and cleared. Submitting an opinion does both reads, tries the
 * write, and on a step-up demand asks for a code, verifies it, reads both again and repeats the
 * write with the grant. Tables pair scripted answers with the expected stopping point, so a
 * request sent too early or too often fails a row.
 */
#include "PrivilegeCustody/PrivilegeCustodyCalls.h"

#include "PrivilegeCustodyFixtures.h"

#include <gtest/gtest.h>

#include <atomic>

namespace varnel::test {
namespace {

// The counter gives each assignment its own id; equal ids would make the queue invalid and spoil
// the 200 row.
json queueOf(int count)
{
    json queue = json::array();
    for (int i = 0; i < count; ++i)
        queue.push_back(assignmentJSON(numberedUUID("1a2b3c4d-0000-4000-8000", 1000 + i)));
    return queue;
}

// Shared setup for the tests below. The service must be declared before the client, because
// members are initialised in declaration order and the client's configuration needs the service's
// address. They are destroyed in reverse, so the client goes first.
class PrivilegeCustodyCalls : public ::testing::Test
{
protected:
    FakeFirmService service;
    FirmAPIClient client { APIConfiguration { service.baseURL() } };
};

TEST_F(PrivilegeCustodyCalls, QueueBoundsReviewerAndUniqueness)
{
    // One assignment of another reviewer among two is enough to reject the whole queue; it is not
    // filtered out.
    json foreign = queueOf(2);
    foreign[1]["reviewer_id"] = "9f1c2b8e-3d4a-4c5b-9e7f-0a1b2c3d4e5f";
    json duplicate = queueOf(2);
    duplicate[1]["id"] = duplicate[0]["id"];
    // The same reviewer id in upper case is refused, so the comparison is literal although UUID
    // text is often treated as case-insensitive.
    json otherCase = queueOf(1);
    otherCase[0]["reviewer_id"] = "6F1C2B8E-3D4A-4C5B-9E7F-0A1B2C3D4E5F";
    // A pending assignment is a valid queue element. It is the later read of its entries that is
    // refused.
    json withPending = json::array({ assignmentJSON(), assignmentJSON(pendingAssignmentID, "pending_conflict", "pending") });
    const std::string invalid = "特权候选响应不满足严格合同。";
    // The limit is inclusive: 200 assignments pass and 201 fail. The duplicate-key row is raw text
    // because a JSON value in memory cannot hold one key twice. A 401 keeps its status and the
    // service's message instead of turning into the contract error.
    const struct
    {
        const char *label;
        ScriptedAnswer answer;
        std::string outcome;
    } rows[] = {
        { "empty", ok(json::array()), "success" },
        { "200", ok(queueOf(200)), "success" },
        { "with a pending one", ok(withPending), "success" },
        { "201", ok(queueOf(201)), invalid },
        { "foreign reviewer", ok(foreign), invalid },
        { "reviewer in another case", ok(otherCase), invalid },
        { "duplicate id", ok(duplicate), invalid },
        { "an object", ok(json::object({ { "items", queueOf(1) } })), invalid },
        { "one bad element", ok(json::array({ assignmentJSON(), json { { "id", 1 } } })), invalid },
        { "duplicate key", ScriptedAnswer::json(200, R"([{"id":"x","id":"y"}])"), invalid },
        { "401", serviceError(401, "会话已失效。"), "http 401 会话已失效。" },
    };
    for (const auto &row : rows) {
        // Clears the recorded requests, so the count of one below belongs to this row alone.
        service.resetRecords();
        service.answer("GET", queuePath, row.answer);
        EXPECT_EQ(outcomeOf([&] { loadPrivilegeCustodyProfessionalQueue(client, nativeSession()); }), row.outcome)
            << row.label;
        // One request even for failing rows: neither an invalid body nor a 401 leads to a retry.
        const auto requests = service.requests();
        ASSERT_EQ(requests.size(), 1u) << row.label;
        EXPECT_EQ(requests[0].method, "GET");
        EXPECT_EQ(requests[0].path, queuePath);
        EXPECT_EQ(requests[0].query, "") << "the queue is read without any query";
    }

    service.answer("GET", queuePath, ok(withPending));
    const auto queue = loadPrivilegeCustodyProfessionalQueue(client, nativeSession());
    ASSERT_EQ(queue.size(), 2u);
    // The pending assignment is returned in its received position, not dropped.
    EXPECT_EQ(queue[1].id, pendingAssignmentID);
    // The last request is taken because the record still holds the one from the final table row.
    const auto request = service.requests().back();
    EXPECT_EQ(request.header("X-Tavelin-Session-JTI"), std::optional<std::string>("session-jti-0123456789abcdef"));
    EXPECT_EQ(request.header("X-Tavelin-Device-ID"), std::optional<std::string>("device-0123456789abcdef"));
    EXPECT_EQ(request.header("Cache-Control"), std::optional<std::string>("no-store"));
    EXPECT_EQ(request.header("Accept"), std::optional<std::string>("application/json"));
    // Session and device travel in their own headers, and no Authorization header is sent beside
    // them.
    EXPECT_FALSE(request.hasHeader("Authorization"));
}

TEST_F(PrivilegeCustodyCalls, EntriesNeedAnOpenAssignmentAndItsMatter)
{
    // The second entry belongs to another matter. Like a foreign reviewer in the queue, it
    // invalidates the whole answer.
    json foreignMatter = json::array({ entryJSON(), entryJSON(secondEntryID) });
    foreignMatter[1]["matter_id"] = "2b3c4d5e-0000-4000-8000-00000000000b";
    // An entry that claims established privilege breaks the contract, so it must not reach the
    // caller.
    json claimed = json::array({ entryJSON() });
    claimed[0]["legal_privilege_established"] = true;
    json tooMany = json::array();
    for (int i = 0; i < 101; ++i)
        tooMany.push_back(entryJSON(numberedUUID("3c4d5e6f-0000-4000-8000", 5000 + i)));
    // Dropping the last of 101 entries gives the largest list accepted, which puts the boundary
    // between 100 and 101.
    json hundred = tooMany;
    hundred.erase(hundred.size() - 1);
    const json queue = json::array({ assignmentJSON(), assignmentJSON(pendingAssignmentID, "pending_conflict", "pending") });
    const std::string invalid = "特权候选响应不满足严格合同。";
    const std::string unavailable = "分派未激活或冲突未由管理员清除。";
    // The pending assignment's entries are answered as well, so a request for them would show up
    // among the recorded paths.
    const std::string pendingEntries = PrivilegeCustodyProfessionalContract::entryPath(pendingAssignmentID);
    // The paths column shows where each case stops. A malformed id sends nothing; a slash in place
    // of a dash counts as malformed, as it would change the request path. An upper-case UUID is
    // well formed, so the queue is read, but it matches no assignment. An assignment listed twice
    // makes the queue itself invalid, which differs from not being found.
    const struct
    {
        const char *label;
        std::string assignment;
        json queue;
        ScriptedAnswer entries;
        std::string outcome;
        std::vector<std::string> paths;
    } rows[] = {
        { "two entries", assignmentID, queue, ok(json::array({ entryJSON(), entryJSON(secondEntryID) })), "success",
          { queuePath, entriesPath } },
        { "none", assignmentID, queue, ok(json::array()), "success", { queuePath, entriesPath } },
        { "100", assignmentID, queue, ok(hundred), "success", { queuePath, entriesPath } },
        { "101", assignmentID, queue, ok(tooMany), invalid, { queuePath, entriesPath } },
        { "foreign matter", assignmentID, queue, ok(foreignMatter), invalid, { queuePath, entriesPath } },
        { "privilege claimed", assignmentID, queue, ok(claimed), invalid, { queuePath, entriesPath } },
        { "pending conflict", pendingAssignmentID, queue, ok(json::array()), unavailable, { queuePath } },
        { "not in the queue", assignmentID, json::array(), ok(json::array()), unavailable, { queuePath } },
        { "twice in the queue", assignmentID, json::array({ assignmentJSON(), assignmentJSON() }), ok(json::array()),
          invalid, { queuePath } },
        { "upper-case id", "1A2B3C4D-0000-4000-8000-000000000001", queue, ok(json::array()), unavailable,
          { queuePath } },
        { "not a UUID", "../queue", queue, ok(json::array()), "意见元数据无效，已失败关闭。", {} },
        { "UUID with a slash", "1a2b3c4d-0000-4000-8000/000000000001", queue, ok(json::array()),
          "意见元数据无效，已失败关闭。", {} },
    };
    for (const auto &row : rows) {
        service.resetRecords();
        service.answer("GET", queuePath, ok(row.queue));
        service.answer("GET", entriesPath, row.entries);
        service.answer("GET", pendingEntries, row.entries);
        EXPECT_EQ(outcomeOf([&] { loadPrivilegeCustodyProfessionalEntries(client, row.assignment, nativeSession()); }),
                  row.outcome)
            << row.label;
        std::vector<std::string> paths;
        for (const auto &request : service.requests())
            paths.push_back(request.path);
        // The order is compared too: the queue comes before the entries, since it decides whether
        // they may be read.
        EXPECT_EQ(paths, row.paths) << row.label;
    }
}

// Builds an equal draft on each call, so the body sent can be compared with the encoding of a
// fresh one.
const auto draft = [] {
    return PrivilegeCustodyProfessionalOpinionDraft(PrivilegeCustodyProfessionalOutcome::needsInformation,
                                                    PrivilegeCustodyProfessionalTreatment::undetermined, digest('a'),
                                                    digest('b'));
};

// Adds scripting and counting for the submission. A test calls script(), then submit(), then looks
// at codes and steps().
class PrivilegeCustodyOpinion : public PrivilegeCustodyCalls
{
protected:
    // Answers in a list are given out in order. A list with one answer serves both reads of a
    // submission, so a second element is needed just where the second read should differ.
    // Verification succeeds unless another answer is passed.
    void script(std::vector<ScriptedAnswer> queues, std::vector<ScriptedAnswer> entries,
                std::vector<ScriptedAnswer> writes, ScriptedAnswer verify = grantAnswer())
    {
        service.resetRecords();
        service.answerSequence("GET", queuePath, std::move(queues));
        service.answerSequence("GET", entriesPath, std::move(entries));
        service.answerSequence("POST", opinionPath, std::move(writes));
        service.answer("POST", verifyPath, std::move(verify));
    }

    // Returns the outcome text and counts how often the code is asked for. The counter is set to
    // zero first, so each table row sees its own count.
    std::string submit(const std::string &code = "123456")
    {
        codes = 0;
        return outcomeOf([&] {
            submitPrivilegeCustodyProfessionalOpinion(client, assignmentID, entryID, draft(), nativeSession(),
                                                      [&, code](std::stop_token) {
                                                          ++codes;
                                                          return code;
                                                      });
        });
    }

    // The requests as "METHOD path", in order.
    std::vector<std::string> steps() const
    {
        std::vector<std::string> made;
        // A query is appended when there is one, so an unexpected query makes the step differ from
        // the expected path.
        for (const auto &request : service.requests())
            made.push_back(request.method + " " + request.path + (request.query.empty() ? "" : "?" + request.query));
        return made;
    }

    // Atomic, so the count stays well defined if the code provider runs on another thread.
    std::atomic<int> codes = 0;
};

// Follows one successful submission through its seven requests and checks what each write and the
// verification carry.
TEST_F(PrivilegeCustodyOpinion, SevenRequestsByteForByte)
{
    // The first write is answered with the step-up demand and the second with the recorded
    // opinion. Queue and entries have one answer each, so the second read finds nothing changed.
    script({ ok(json::array({ assignmentJSON() })) }, { ok(json::array({ entryJSON() })) },
           { stepUpDemand(), ok(opinionJSON(), 201) });
    // Assigned inside the callback, so its value means something once the outcome is "success".
    PrivilegeCustodyProfessionalOpinion recorded;
    EXPECT_EQ(outcomeOf([&] {
                  recorded = submitPrivilegeCustodyProfessionalOpinion(client, assignmentID, entryID, draft(),
                                                                       nativeSession(),
                                                                       [](std::stop_token) { return std::string("123456"); });
              }),
              "success");
    EXPECT_EQ(recorded, PrivilegeCustodyProfessionalOpinion::fromJSON(opinionJSON()));
    // Queue and entries are read again after the verification, because the assignment or the entry
    // may have changed while the code was being entered.
    const std::vector<std::string> expected = { "GET " + queuePath,   "GET " + entriesPath, "POST " + opinionPath,
                                                "POST " + verifyPath, "GET " + queuePath,   "GET " + entriesPath,
                                                "POST " + opinionPath };
    EXPECT_EQ(steps(), expected);

    const auto writes = service.requests("POST", opinionPath);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].body, draft().encoded());
    // Both writes carry the same bytes; what the second adds is the grant header.
    EXPECT_EQ(writes[0].body, writes[1].body);
    EXPECT_FALSE(writes[0].hasHeader("X-Step-Up-Grant"));
    EXPECT_EQ(writes[1].header("X-Step-Up-Grant"), std::optional<std::string>(grantText));
    for (const auto &write : writes) {
        EXPECT_EQ(write.header("Content-Type"), std::optional<std::string>("application/json"));
        EXPECT_EQ(write.header("X-Tavelin-Client-ID"), std::optional<std::string>("com.morvale.tavelin.varnel"));
        EXPECT_FALSE(write.hasHeader("Authorization"));
    }
    const auto verify = service.requests("POST", verifyPath);
    ASSERT_EQ(verify.size(), 1u);
    // Compared as parsed JSON, so the order of the two keys is left open, unlike the write body,
    // which is compared byte for byte.
    EXPECT_EQ(json::parse(verify[0].body), (json { { "challenge", challengeText }, { "code", "123456" } }));
}

TEST_F(PrivilegeCustodyOpinion, OutcomesAndTheRequestsEachSent)
{
    const auto queue = ok(json::array({ assignmentJSON() }));
    const auto entries = ok(json::array({ entryJSON() }));
    // Same entry id with another summary: the entry still exists, but it is no longer what the
    // first read showed.
    json changed = json::array({ entryJSON(entryID, "董事会法律意见往来邮件（已更正）") });
    const std::string q = "GET " + queuePath, e = "GET " + entriesPath, w = "POST " + opinionPath,
                      v = "POST " + verifyPath;
    // Each list is a prefix of the full sequence q, e, w, v, q, e, w, so its length tells at which
    // step the submission stopped.
    const std::vector<std::string> firstRead { q, e, w };
    const std::vector<std::string> verified { q, e, w, v };
    const std::vector<std::string> reread { q, e, w, v, q, e };
    const std::vector<std::string> all { q, e, w, v, q, e, w };
    const std::string invalid = "特权候选响应不满足严格合同。";
    // codesAsked separates failures before the prompt from those after it. An unusable challenge,
    // such as 15 characters or one with a space, leaves the 428 as a plain error without asking.
    // Codes of 6 and 8 digits pass while 5 and 9 fail before verification, and full-width digits
    // count as digits. A first answer of 201 is an error, because no challenge was demanded. A
    // second 428 ends the attempt, so there is no loop of prompts.
    const struct
    {
        const char *label;
        std::vector<ScriptedAnswer> entries;
        std::vector<ScriptedAnswer> writes;
        std::string code;
        std::string outcome;
        int codesAsked;
        std::vector<std::string> steps;
    } rows[] = {
        { "first answer 201", { entries }, { ok(opinionJSON(), 201) }, "123456",
          "服务端未返回资源绑定的 step-up challenge。", 0, firstRead },
        { "428 without challenge", { entries }, { stepUpDemand("") }, "123456", "http 428 需要 step-up 验证。", 0,
          firstRead },
        { "428 with a 15-character challenge", { entries }, { stepUpDemand(std::string(15, 'c')) }, "123456",
          "http 428 需要 step-up 验证。", 0, firstRead },
        { "428 with a space in the challenge", { entries }, { stepUpDemand("challenge with-space") }, "123456",
          "http 428 需要 step-up 验证。", 0, firstRead },
        { "428 with another code", { entries }, { stepUpDemand(challengeText, "other_code") }, "123456",
          "http 428 需要 step-up 验证。", 0, firstRead },
        { "first 409", { entries }, { serviceError(409, "候选已有意见。") }, "123456", "http 409 候选已有意见。", 0,
          firstRead },
        { "first 401", { entries }, { serviceError(401, "会话已失效。") }, "123456", "http 401 会话已失效。", 0,
          firstRead },
        { "5 digits", { entries }, { stepUpDemand() }, "12345", "动态验证码格式无效。", 1, firstRead },
        { "9 digits", { entries }, { stepUpDemand() }, "123456789", "动态验证码格式无效。", 1, firstRead },
        { "a letter", { entries }, { stepUpDemand() }, "12345a", "动态验证码格式无效。", 1, firstRead },
        { "a space", { entries }, { stepUpDemand() }, "123 456", "动态验证码格式无效。", 1, firstRead },
        { "untrimmed", { entries }, { stepUpDemand() }, " 123456", "动态验证码格式无效。", 1, firstRead },
        { "empty", { entries }, { stepUpDemand() }, "", "动态验证码格式无效。", 1, firstRead },
        { "8 digits", { entries }, { stepUpDemand(), ok(opinionJSON()) }, "12345678", "success", 1, all },
        { "full-width digits", { entries }, { stepUpDemand(), ok(opinionJSON()) }, "１２３４５６", "success", 1, all },
        { "summary changed between the reads", { entries, ok(changed) }, { stepUpDemand(), ok(opinionJSON()) },
          "123456", "分派状态已变化，请刷新后重试。", 1, reread },
        { "entry gone after the verification", { entries, ok(json::array()) }, { stepUpDemand(), ok(opinionJSON()) },
          "123456", "分派未激活或冲突未由管理员清除。", 1, reread },
        { "second answer 428", { entries }, { stepUpDemand(), stepUpDemand() }, "123456",
          "一次验证后仍要求 step-up，客户端已停止重试。", 1, all },
        { "second answer 409", { entries }, { stepUpDemand(), serviceError(409, "版本冲突。") }, "123456",
          "http 409 版本冲突。", 1, all },
        { "opinion of another reviewer", { entries },
          { stepUpDemand(), ok(opinionJSON(entryID, "9f1c2b8e-3d4a-4c5b-9e7f-0a1b2c3d4e5f")) }, "123456", invalid, 1,
          all },
        { "opinion of another entry", { entries }, { stepUpDemand(), ok(opinionJSON(secondEntryID)) }, "123456",
          invalid, 1, all },
        { "opinion claiming privilege", { entries },
          { stepUpDemand(), ok([] {
                // Built by a function called in place, since a table row needs an expression; the
                // change touches this copy alone.
                json claimed = opinionJSON();
                claimed["legal_privilege_established"] = true;
                return claimed;
            }()) },
          "123456", invalid, 1, all },
    };
    for (const auto &row : rows) {
        // The queue answer stays the same for all rows; entries and writes come from the row.
        script({ queue }, row.entries, row.writes);
        EXPECT_EQ(submit(row.code), row.outcome) << row.label;
        EXPECT_EQ(codes.load(), row.codesAsked) << row.label;
        EXPECT_EQ(steps(), row.steps) << row.label;
    }

    // A refused code ends the submission after four requests: the service's message is passed on,
    // the code is not asked for again, and nothing is read or written afterwards.
    script({ queue }, { entries }, { stepUpDemand() }, serviceError(400, "动态验证码错误。"));
    EXPECT_EQ(submit(), "http 400 动态验证码错误。");
    EXPECT_EQ(steps(), verified);
}

TEST_F(PrivilegeCustodyOpinion, IdentifiersAreCheckedBeforeAnythingIsSent)
{
    // Valid answers are in place, so a missing identifier check would show up as recorded requests
    // instead of another error.
    script({ ok(json::array({ assignmentJSON() })) }, { ok(json::array({ entryJSON() })) }, { stepUpDemand() });
    // One malformed id at a time, first the assignment, then the entry. Put into a path, the slash
    // would add a segment and the question mark would start a query.
    for (const auto &[assignment, entry] : { std::pair { std::string("x/y"), std::string(entryID) },
                                             std::pair { std::string(assignmentID), std::string("3c4d?") } }) {
        EXPECT_EQ(outcomeOf([&] {
                      submitPrivilegeCustodyProfessionalOpinion(client, assignment, entry, draft(), nativeSession(),
                                                                [](std::stop_token) { return std::string("123456"); });
                  }),
                  "意见元数据无效，已失败关闭。");
    }
    // Counts over both rounds, as the record is not cleared between them.
    EXPECT_EQ(service.requestCount(), 0u);

    // Well-formed ids get as far as the queue. The pending conflict stops the submission there,
    // before the entries are read or an opinion is sent.
    script({ ok(json::array({ assignmentJSON(assignmentID, "pending_conflict", "pending") })) },
           { ok(json::array({ entryJSON() })) }, { stepUpDemand() });
    EXPECT_EQ(submit(), "分派未激活或冲突未由管理员清除。");
    EXPECT_EQ(steps(), std::vector<std::string> { "GET " + queuePath });
}

} // namespace
} // namespace varnel::test
