/*
 * Submits and lists through the real client against a scripted HTTP service, then checks both the
 * outcome and the requests that reached the service. The fixture holds an assignment and a cell as
 * a caller would have them from an earlier load, while a test decides what the service answers
 * now. A difference between the two must stop the call, and the request count shows at which step
 * it stopped.
 */
#include "Professional/BaseF14Review.h"
#include "Professional/ProfessionalTaskBox.h"

#include "ProfessionalFixtures.h"

#include <gtest/gtest.h>

#include <atomic>

namespace varnel::test {
namespace {

using Kind = BaseProfessionalClientError::Kind;

const std::string readPath = std::string("/company/global-legal/professional/assignments/") + assignmentID;
const std::string cellsPath =
    std::string("/company/global-legal/due-diligence/professional/assignments/") + assignmentID + "/cells";
// Built from cellsPath, so it must stay below it: namespace-scope strings in one source file are
// initialised from top to bottom.
const std::string writePath = cellsPath + "/" + cellID + "/opinions";
const std::string verifyPath = "/auth/firm/professional/action-step-up/verify";

json f14Assignment()
{
    // Listing needs this pair of action and type; ListingRequiresTheSameOpinionAssignment shows
    // that changing either one is refused.
    return assignmentJSON("record_opinion", "investment_transaction");
}

ScriptedAnswer ok(const json &body)
{
    return ScriptedAnswer::json(200, body.dump());
}

class F14Protocol : public ::testing::Test
{
protected:
    void SetUp() override
    {
        held = BaseProfessionalAssignment::fromJSON(f14Assignment());
        heldCell = BaseF14DueDiligenceCell::fromJSON(cellJSON());
    }

    void script(std::vector<ScriptedAnswer> reads, std::vector<ScriptedAnswer> lists, std::vector<ScriptedAnswer> writes)
    {
        // A submission that gets past the step-up reads the assignment and the list twice. The
        // success case scripts one answer for each, so it relies on that answer serving both
        // requests; a row that needs the second list to differ passes two.
        service.answerSequence("GET", readPath, std::move(reads));
        service.answerSequence("GET", cellsPath, std::move(lists));
        service.answerSequence("POST", writePath, std::move(writes));
        service.answer("POST", verifyPath, grantAnswer(300));
    }

    // Folds the result into one string so that a table can compare it: "http 409" for an HTTP
    // error, the exception text for other failures, "success" otherwise. The HTTP clause has to
    // come first, or the general one could take its exceptions and the status would be lost.
    std::string submit(std::string code = "123456")
    {
        try {
            submitBaseF14DueDiligenceCellOpinion(
                client, held, heldCell,
                BaseF14DueDiligenceCellSubmission(BaseF14DueDiligenceOutcome::evidenceInsufficient, digest('a'), digest('b')),
                nativeSession(), [&, code](std::stop_token) {
                    ++codes;
                    return code;
                });
        } catch (const FirmProfessionalHTTPError &e) {
            return "http " + std::to_string(e.status());
        } catch (const std::exception &e) {
            return e.what();
        }
        return "success";
    }

    FakeFirmService service;
    FirmAPIClient client { APIConfiguration { service.baseURL() } };
    BaseProfessionalAssignment held;
    BaseF14DueDiligenceCell heldCell;
    std::atomic<int> codes = 0;
};

TEST_F(F14Protocol, WriteIsSevenRequestsInOrder)
{
    script({ ok(f14Assignment()) }, { ok(json::array({ cellJSON() })) }, { stepUpDemand(), ok(opinionJSON()) });
    EXPECT_EQ(submit(), "success");
    std::vector<std::string> steps;
    for (const auto &request : service.requests())
        steps.push_back(request.method + " " + request.path + (request.query.empty() ? "" : "?" + request.query));
    const std::vector<std::string> expected = { "GET " + readPath, "GET " + cellsPath + "?limit=100&offset=0",
                                                "POST " + writePath, "POST " + verifyPath,
                                                "GET " + readPath, "GET " + cellsPath + "?limit=100&offset=0",
                                                "POST " + writePath };
    EXPECT_EQ(steps, expected);
    const auto writes = service.requests("POST", writePath);
    ASSERT_EQ(writes.size(), 2u);
    // The resend must carry the same bytes as the first write, with the grant travelling in a
    // header and not in the body. The expected version 2 is the one cellJSON gives the held cell.
    EXPECT_EQ(writes[0].body, writes[1].body);
    EXPECT_FALSE(writes[0].hasHeader("X-Step-Up-Grant"));
    EXPECT_EQ(writes[1].header("X-Step-Up-Grant"), std::optional<std::string>(grantText));
    EXPECT_EQ(json::parse(writes[0].body)["expected_cell_version"], 2);
}

TEST_F(F14Protocol, FailuresStopWhereTheyShould)
{
    json changedCell = cellJSON();
    // The version stays at 2, so the rows using this cell prove that drift is found from more than
    // the version number. The changed digest below does the same for the assignment.
    changedCell["updated_at"] = "2026-11-03T08:00:00Z";
    json changedDigest = f14Assignment();
    changedDigest["resource_input_snapshot_sha256"] = digest('e');
    json bumped = f14Assignment();
    bumped["version"] = 5;
    json tooMany = json::array();
    // The list is requested with limit=100, so 101 entries break the contract. The ids differ,
    // which keeps this row from failing as a duplicate instead. The prefix has 24 characters and
    // the number 12, so 37 leaves room for the terminating null.
    for (int i = 0; i < 101; ++i) {
        char id[37];
        std::snprintf(id, sizeof id, "3e0d6f4b-8a5c-4d9e-9f2a-%012d", i);
        tooMany.push_back(cellJSON(id));
    }
    struct Row
    {
        const char *label;
        std::vector<ScriptedAnswer> reads;
        std::vector<ScriptedAnswer> lists;
        std::vector<ScriptedAnswer> writes;
        std::string code;
        std::string outcome;
        // Tells where the call stopped: 1 after the assignment read, 2 after the list, 3 after the
        // first write, 6 after verification and the repeated read and list, 7 after the second
        // write.
        std::size_t requests;
    };
    // json::array is spelled out because plain braces around a single json value may yield that
    // value and not a list of one.
    const auto cells = ok(json::array({ cellJSON() }));
    const std::string drift = "分派或资源状态已变化，请刷新后重试。";
    const std::string invalid = "专业服务响应不满足严格合同。";
    // The rows follow the order of the protocol. A 428 with an unusable challenge or a different
    // code surfaces as the plain HTTP error, and a malformed one-time code is refused before the
    // verify request, hence 3 requests in both cases. Once the write has been resent, a further
    // 428 ends the call without another verification, and an opinion that does not echo what was
    // sent is rejected: version 2 went out, so an answer with 3 is invalid.
    const std::vector<Row> rows = {
        { "version raised since the list", { ok(bumped) }, { cells }, { stepUpDemand() }, "123456", drift, 1 },
        { "digest changed since the list", { ok(changedDigest) }, { cells }, { stepUpDemand() }, "123456", drift, 1 },
        { "cell changed before the first send", { ok(f14Assignment()) }, { ok(json::array({ changedCell })) },
          { stepUpDemand() }, "123456", drift, 2 },
        { "cell changed after the 428", { ok(f14Assignment()) }, { cells, ok(json::array({ changedCell })) },
          { stepUpDemand() }, "123456", drift, 6 },
        { "cell gone", { ok(f14Assignment()) }, { ok(json::array()) }, { stepUpDemand() }, "123456", drift, 2 },
        { "first send 201", { ok(f14Assignment()) }, { cells }, { ScriptedAnswer::json(201, "{}") }, "123456",
          "服务端未返回资源绑定的 step-up challenge。", 3 },
        { "15-character challenge", { ok(f14Assignment()) }, { cells }, { stepUpDemand("challenge-15chr") }, "123456", "http 428", 3 },
        { "blank in challenge", { ok(f14Assignment()) }, { cells }, { stepUpDemand("challenge with blank") }, "123456", "http 428", 3 },
        { "another code", { ok(f14Assignment()) }, { cells }, { stepUpDemand(challengeText, "x") }, "123456", "http 428", 3 },
        { "five digits", { ok(f14Assignment()) }, { cells }, { stepUpDemand() }, "12345", "动态验证码格式无效。", 3 },
        { "nine digits", { ok(f14Assignment()) }, { cells }, { stepUpDemand() }, "123456789", "动态验证码格式无效。", 3 },
        { "a letter", { ok(f14Assignment()) }, { cells }, { stepUpDemand() }, "12345x", "动态验证码格式无效。", 3 },
        { "second 428", { ok(f14Assignment()) }, { cells }, { stepUpDemand(), stepUpDemand("", "other") }, "123456",
          "一次验证后仍要求 step-up，客户端已停止重试。", 7 },
        { "409 on resend", { ok(f14Assignment()) }, { cells }, { stepUpDemand(), professionalError(409) }, "123456", "http 409", 7 },
        { "opinion echoes cell version + 1", { ok(f14Assignment()) }, { cells }, { stepUpDemand(), ok(opinionJSON(4, 3)) },
          "123456", invalid, 7 },
        { "opinion with another outcome", { ok(f14Assignment()) }, { cells },
          { stepUpDemand(), ok(opinionJSON(4, 2, "evidence_sufficient_candidate")) }, "123456", invalid, 7 },
        { "101 cells", { ok(f14Assignment()) }, { ok(tooMany) }, { stepUpDemand() }, "123456", invalid, 2 },
        { "duplicate cells", { ok(f14Assignment()) }, { ok(json::array({ cellJSON(), cellJSON() })) }, { stepUpDemand() },
          "123456", invalid, 2 },
        { "envelope instead of array", { ok(f14Assignment()) }, { ok(json { { "items", json::array({ cellJSON() }) } }) },
          { stepUpDemand() }, "123456", invalid, 2 },
    };
    for (const auto &row : rows) {
        // Requests are counted per row, so those of the row before must be cleared first.
        service.resetRecords();
        codes = 0;
        script(row.reads, row.lists, row.writes);
        EXPECT_EQ(submit(row.code), row.outcome) << row.label;
        EXPECT_EQ(service.requestCount(), row.requests) << row.label;
    }
}

TEST_F(F14Protocol, ListingRequiresTheSameOpinionAssignment)
{
    // The caller's copy and the service's answer are identical here, so the refusal comes from the
    // action or the type and not from a difference between them. It must happen before the cells
    // are requested.
    for (const json &other : { assignmentJSON("record_opinion", "contract"), assignmentJSON("", "investment_transaction"),
                               assignmentJSON("conflict_check", "investment_transaction") }) {
        service.resetRecords();
        service.answer("GET", readPath, ok(other));
        service.answer("GET", cellsPath, ok(json::array({ cellJSON() })));
        const auto assignment = BaseProfessionalAssignment::fromJSON(other);
        EXPECT_EQ(clientErrorKind([&] { loadBaseF14DueDiligenceCells(client, assignment, nativeSession()); }), Kind::stateDrift);
        EXPECT_EQ(service.requests("GET", cellsPath).size(), 0u);
    }
    service.answer("GET", readPath, ok(f14Assignment()));
    EXPECT_EQ(loadBaseF14DueDiligenceCells(client, held, nativeSession()), std::vector { heldCell });
}

} // namespace
} // namespace varnel::test
