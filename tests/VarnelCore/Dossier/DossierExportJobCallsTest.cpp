/*
 * Runs createExportJob and the job reads of DossierAPIClient against a fake service and checks the
 * exact requests that arrive. A successful creation posts once without a grant, takes the
 * challenge from the 428 answer, has the user's code verified for a grant, rereads case quality,
 * sources and locators, and only then posts again with the grant. SetUp scripts that whole path; a
 * test replaces the answers it cares about, makes the call, and reads the recorded requests and
 * the codesAsked counter. Scripted sequences are used up by a call, so they have to be set again
 * before the next one.
 */
#include "Dossier/DossierAPIClient.h"

#include "DossierFixtures.h"
#include "DossierServiceScript.h"
#include "support/FakeFirmService.h"
#include "Transport/TransportError.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

using namespace varnel;
using namespace varnel::test;
using namespace varnel::test::dossier;

namespace {

// Serves both to script the answers and to spell the expected trail, so the two can't drift apart.
// It names case-1, the case that exportContext and the create helper also use.
const std::string exportsPath = "/cases/case-1/dossier/export-jobs";
const std::string verifyPath = "/auth/firm/professional/action-step-up/verify";
// Long enough and without spaces, which the client requires: a 15-character challenge and one
// holding a space are both refused below.
const std::string challenge = "export-challenge-0123456789";
const std::string grant = "export-grant-0123456789abcdef";
const std::string key = "dossier.case-1.0f8e6c1a-2b3d-4e5f-8a9b-0c1d2e3f4a5b";

// The client takes an answer as a demand only when three things agree: status 428, this error code
// and an acceptable X-Step-Up-Challenge header. The parameters let a test break the code or the
// header while the rest stays valid.
ScriptedAnswer stepUpDemand(const std::string &code = "firm_ordinary_action_step_up_required",
                            std::optional<std::string> offered = challenge)
{
    ScriptedAnswer answer { 428, Json { { "detail", { { "code", code }, { "message", "需要验证" } } } }.dump() };
    // With nullopt the header is left out altogether, which is a different case from a header with
    // a bad value.
    if (offered)
        answer.headers = { { "X-Step-Up-Challenge", *offered } };
    return answer;
}

// The error code is "busy" for any status, so a test that needs to tell two failures apart has to
// replace the body.
ScriptedAnswer status(int code)
{
    return ScriptedAnswer::json(code, Json { { "detail", { { "code", "busy" }, { "message", "繁忙" } } } }.dump());
}

// A test that scripts several answers gives each job its own identifier, to see from the result
// which answer the client returned.
ScriptedAnswer created(const std::string &jobID = "job-1")
{
    Json job = jobStatusJSON();
    job["job_id"] = jobID;
    return ScriptedAnswer::json(201, job.dump());
}

// Built from the same locatorItem fixture that the resolve answers use. What the client holds and
// what it rereads therefore match until a test alters one side, and a drift error can only come
// from that alteration.
DossierPersistedLocator persisted(const std::string &id, const std::string &resourceID, bool document)
{
    const Json item = locatorItem(id, resourceID, document);
    // A document resource carries a version besides its identifier and case; an evidence resource
    // does not.
    const auto resource = document ? DossierResource::document(resourceID, "case-1", documentVersion)
                                   : DossierResource::evidence(resourceID, "case-1");
    return DossierPersistedLocator(id, decodeJSON<DossierSourceLocator>(item["locator"]), resource);
}

// Two evidence locators on ev-1 and one on doc-1, all cited by every template's one row.
DossierExportContext exportContext(std::int64_t caseVersion = 7)
{
    // Two locators share ev-1 so that the trail can show one source index read serving both, while
    // each is still resolved separately. doc-1 adds the path that needs a clearance first.
    const std::vector<DossierPersistedLocator> locators { persisted("loc-a", "ev-1", false),
                                                          persisted("loc-b", "ev-1", false),
                                                          persisted("loc-c", "doc-1", true) };
    std::vector<DossierExportItem> items;
    // DossierExportRequest refuses anything but the six templates in their fixed order, so the
    // items follow allDossierExportTemplates.
    for (const auto exportTemplate : allDossierExportTemplates)
        items.emplace_back(exportTemplate,
                           std::vector { DossierExportRow("r1", "借款", "借款十万元", { "loc-a", "loc-b", "loc-c" }) });
    return DossierExportContext("case-1", DossierExportRequest(caseVersion, std::move(items)), locators);
}

class DossierExportJobCallsTest : public ::testing::Test
{
protected:
    // Has to stay above client: members are initialised in declaration order, and the client's
    // configuration reads service.baseURL().
    FakeFirmService service;
    DossierAPIClient client { APIConfiguration { service.baseURL() }, nullptr };
    FirmProfessionalNativeSession session = nativeSession();
    // Counts how often the client asked for a code. It is atomic, so the count holds whichever
    // thread runs the callback.
    std::atomic<int> codesAsked { 0 };

    // The service as it stands when the context was built; each test changes what it needs.
    void SetUp() override
    {
        // Consumed in order: the first POST gets the demand, the second the job. The drift test
        // also calls SetUp by hand, to put this sequence and all the answers below back to their
        // starting state.
        service.answerSequence("POST", exportsPath, { stepUpDemand(), created() });
        service.answer("POST", verifyPath,
                       ScriptedAnswer::json(200, Json { { "step_up_grant", grant }, { "expires_in", 120 } }.dump()));
        service.answer("GET", "/cases/case-1/dossier/quality", ScriptedAnswer::json(200, qualityBody("case-1").dump()));
        service.answer("GET", "/evidences/ev-1/source-versions/current",
                       ScriptedAnswer::json(200, sourceIndexBody(false).dump()));
        service.answer("GET", "/documents/doc-1/source-versions/current",
                       ScriptedAnswer::json(200, sourceIndexBody(true).dump()));
        // Both ev-1 locators are resolved through this one path, so the answer has to echo the
        // identifier asked for. A fixed answer would be right for loc-a and count as drift for
        // loc-b.
        service.answerWith("POST", "/evidences/ev-1/source-locators/resolve", [](const RecordedRequest &request) {
            const auto id = Json::parse(request.body).at("locator_id").get<std::string>();
            return ScriptedAnswer::json(200, locatorItem(id, "ev-1", false).dump());
        });
        // A document locator is resolved only after a preflight has issued a clearance. The
        // identifier clr-9 must come back as the clearance_id query value of the resolve call.
        Json clearance = clearanceBody("clr-9", "source:3:locator:loc-c");
        // The shared fixture is turned into a clearance for resolving a source locator; both
        // fields name that same purpose.
        clearance["representation"] = "source_locator_resolve";
        clearance["export_format"] = "source_locator_resolve";
        service.answer("POST", "/documents/doc-1/representation-preflights",
                       ScriptedAnswer::json(200, clearance.dump()));
        service.answer("POST", "/documents/doc-1/source-locators/resolve",
                       ScriptedAnswer::json(200, locatorItem("loc-c", "doc-1", true).dump()));
    }

    // The callback captures the fixture to count the request, so it must not outlive the test. The
    // value is returned unchecked, which lets tests hand the client malformed codes.
    DossierTOTPRequest code(std::string value = "123456")
    {
        return [this, value](std::stop_token) {
            ++codesAsked;
            return value;
        };
    }

    // Fixes the case and the session. The code source comes first here but last in the client's
    // own call, which leaves room for the default key.
    DossierExportJobStatus create(const DossierTOTPRequest &requestTOTP, const DossierExportContext &context,
                                  const std::string &idempotencyKey = key)
    {
        return client.createExportJob("case-1", context, idempotencyKey, session, requestTOTP);
    }

    // Gives nullopt when the creation succeeds, so it can also assert that a code was accepted.
    std::optional<DossierClientError> createError(const std::string &value = "123456")
    {
        return errorOf([&] { create(code(value), exportContext()); });
    }

    // Returns the caught error for inspection; an exception of another type passes through and
    // fails the test.
    FirmProfessionalHTTPError createHTTPError()
    {
        try {
            create(code(), exportContext());
        } catch (const FirmProfessionalHTTPError &error) {
            return error;
        }
        // ADD_FAILURE is used because the fatal ASSERT macros can't be used in a function that
        // returns a value. The return below only satisfies the signature, and its status 0 matches
        // none of the statuses the tests expect.
        ADD_FAILURE() << "no FirmProfessionalHTTPError";
        return { 0, "", "", std::nullopt };
    }

    // Lists requests in the order recorded, by method and path. Query strings are left out, so
    // clearance_id and limit have to be checked separately.
    std::vector<std::string> trail() const
    {
        std::vector<std::string> lines;
        for (const RecordedRequest &request : service.requests())
            lines.push_back(request.method + " " + request.path);
        return lines;
    }
};

} // namespace

// Fixes the complete order of a successful creation. The rereads come after verification and
// before the second POST, so the grant is spent only on a state that was just confirmed.
TEST_F(DossierExportJobCallsTest, StepUpThenRereadsThenTheGrantedRetry)
{
    const auto job = create(code(), exportContext());
    EXPECT_EQ(job.jobID, "job-1");
    EXPECT_EQ(codesAsked, 1);
    // Resources follow the order of the context's locators, and each is finished before the next
    // begins: ev-1 is read once and resolved twice, then doc-1 goes through index, preflight and
    // resolve.
    const std::vector<std::string> expected {
        "POST " + exportsPath,
        "POST " + verifyPath,
        "GET /cases/case-1/dossier/quality",
        "GET /evidences/ev-1/source-versions/current",  // once for both locators of ev-1
        "POST /evidences/ev-1/source-locators/resolve",
        "POST /evidences/ev-1/source-locators/resolve",
        "GET /documents/doc-1/source-versions/current",
        "POST /documents/doc-1/representation-preflights",
        "POST /documents/doc-1/source-locators/resolve",
        "POST " + exportsPath,
    };
    EXPECT_EQ(trail(), expected);

    const auto posts = service.requests("POST", exportsPath);
    // Fatal, because the lines below index both posts.
    ASSERT_EQ(posts.size(), 2u);
    // Both posts carry the caller's key and the same body, so the service can recognise the second
    // as the same request. The grant header is the one difference checked between them.
    EXPECT_EQ(posts[0].header("Idempotency-Key"), key);
    EXPECT_EQ(posts[1].header("Idempotency-Key"), key);
    EXPECT_FALSE(posts[0].hasHeader("X-Step-Up-Grant"));
    EXPECT_EQ(posts[1].header("X-Step-Up-Grant"), grant);
    EXPECT_EQ(posts[0].body, posts[1].body);
    EXPECT_EQ(Json::parse(posts[0].body).at("expected_case_version"), 7);
    // Challenge and code travel together to the verify call, and the code stays a string, so
    // leading zeros would survive.
    EXPECT_EQ(Json::parse(service.requests("POST", verifyPath).at(0).body),
              (Json { { "challenge", challenge }, { "code", "123456" } }));
    // Shows that the clearance from the preflight is really used by the resolve call and not
    // merely fetched.
    const auto resolve = service.requests("POST", "/documents/doc-1/source-locators/resolve").at(0);
    EXPECT_EQ(queryValue(resolve.query, "clearance_id"), "clr-9");
}

// Anything other than a proper demand ends the call after one POST, before the user is troubled
// for a code.
TEST_F(DossierExportJobCallsTest, AFirstAnswerThatIsNotTheDemandAsksForNoCode)
{
    // A job created at once, without a demand, counts as a failure too: the client insists on the
    // step-up and reports missingStepUpChallenge instead of returning job-1.
    service.answer("POST", exportsPath, created());
    const auto error = createError();
    ASSERT_EQ(error, DossierClientError(DossierClientError::Kind::missingStepUpChallenge));
    EXPECT_EQ(error->message(), "服务端未签发卷宗导出验证挑战。");
    EXPECT_EQ(codesAsked, 0);
    EXPECT_EQ(trail(), std::vector<std::string> { "POST " + exportsPath });

    struct Row
    {
        const char *label;
        ScriptedAnswer answer;
    };
    // Each answer has status 428 but fails one other condition, so the client passes it on as a
    // plain HTTP error. "export challenge 01" has 19 characters, more than the refused 15, which
    // leaves the space as its flaw.
    const Row rows[] = {
        { "another step-up code", stepUpDemand("firm_professional_step_up_required") },
        { "a 15-character challenge", stepUpDemand("firm_ordinary_action_step_up_required", std::string(15, 'c')) },
        { "a challenge with a space", stepUpDemand("firm_ordinary_action_step_up_required", "export challenge 01") },
        { "no challenge", stepUpDemand("firm_ordinary_action_step_up_required", std::nullopt) },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.label);
        // Clears the recorded requests but leaves the scripted answers in place, so requestCount
        // below covers this row alone.
        service.resetRecords();
        service.answer("POST", exportsPath, row.answer);
        EXPECT_EQ(createHTTPError().status(), 428);
        EXPECT_EQ(codesAsked, 0);
        EXPECT_EQ(service.requestCount(), 1u);
    }
}

// The rule is checked on the client once the code has been supplied: the demand has been received,
// but no verify request follows.
TEST_F(DossierExportJobCallsTest, ACodeBreakingTheRuleIsNeverVerified)
{
    // One digit short, one too many, a letter inside, a space bringing five digits up to six
    // characters, and nothing at all. The fourth shows that the client doesn't trim the code.
    for (const char *value : { "12345", "1234567", "12a456", " 12345", "" }) {
        SCOPED_TRACE(value);
        service.resetRecords();
        // Set again for each value, because the previous round has used up the demand.
        service.answerSequence("POST", exportsPath, { stepUpDemand(), created() });
        const auto error = createError(value);
        ASSERT_EQ(error, DossierClientError(DossierClientError::Kind::invalidTOTP));
        EXPECT_EQ(error->message(), "动态验证码必须为 6 位数字。");
        EXPECT_EQ(trail(), std::vector<std::string> { "POST " + exportsPath });
    }
    // Number characters of any script count, as the service decides what it accepts.
    service.answerSequence("POST", exportsPath, { stepUpDemand(), created() });
    // Six Arabic-Indic digits take twelve bytes in UTF-8, so the length must be counted in
    // characters and not in bytes.
    EXPECT_EQ(createError("١٢٣٤٥٦"), std::nullopt);

    // A code source that throws ends the call with its error and sends nothing further.
    service.resetRecords();
    service.answerSequence("POST", exportsPath, { stepUpDemand(), created() });
    // The lambda needs its explicit return type: a body that only throws would be deduced as
    // returning void and wouldn't fit the callback.
    EXPECT_THROW(create([](std::stop_token) -> std::string { throw TransportError(TransportError::Kind::cancelled); },
                        exportContext()),
                 TransportError);
    EXPECT_EQ(service.requestCount(), 1u);
}

// After a verified code the client compares what it rereads with the context. Each row changes one
// part of that state, and the grant must then remain unused.
TEST_F(DossierExportJobCallsTest, AnyDriftStopsBeforeTheSecondPost)
{
    struct Row
    {
        const char *label;
        std::function<void(FakeFirmService &)> change;
    };
    // The rows cover the case version (4 against the expected 7), the digest of a source, the
    // content of a locator and its identity. In the last row loc-z still belongs to ev-1, so it
    // passes the resource check and is caught as drift.
    const Row rows[] = {
        { "case version moved",
          [](FakeFirmService &s) {
              Json quality = qualityBody("case-1");
              quality["case_version"] = 4;
              s.answer("GET", "/cases/case-1/dossier/quality", ScriptedAnswer::json(200, quality.dump()));
          } },
        { "a new source digest",
          [](FakeFirmService &s) {
              Json index = sourceIndexBody(true);
              index["source_sha256"] = hex64('e');
              s.answer("GET", "/documents/doc-1/source-versions/current", ScriptedAnswer::json(200, index.dump()));
          } },
        { "a changed quote",
          [](FakeFirmService &s) {
              Json item = locatorItem("loc-c", "doc-1", true);
              item["locator"]["quote"] = "还款金额";
              s.answer("POST", "/documents/doc-1/source-locators/resolve", ScriptedAnswer::json(200, item.dump()));
          } },
        { "another identifier",
          [](FakeFirmService &s) {
              s.answer("POST", "/evidences/ev-1/source-locators/resolve",
                       ScriptedAnswer::json(200, locatorItem("loc-z", "ev-1", false).dump()));
          } },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.label);
        // The order matters: SetUp undoes the previous row's change and renews the POST sequence,
        // then the row applies its own change on top.
        SetUp();
        row.change(service);
        service.resetRecords();
        const auto error = createError();
        ASSERT_EQ(error, DossierClientError(DossierClientError::Kind::stateDrift));
        EXPECT_EQ(error->message(), "案件、来源或定位已变化，请刷新后重新验证。");
        // Only the first POST went out, the one without a grant.
        EXPECT_EQ(service.requests("POST", exportsPath).size(), 1u);
    }

    // A locator of another resource is refused by the resolution itself.
    SetUp();
    // Here the locator itself names ev-2 although ev-1 was asked, so the error is a resource
    // mismatch and not stateDrift.
    service.answer("POST", "/evidences/ev-1/source-locators/resolve",
                   ScriptedAnswer::json(200, locatorItem("loc-a", "ev-2", false).dump()));
    service.resetRecords();
    EXPECT_EQ(createError(), resourceMismatch());
    EXPECT_EQ(service.requests("POST", exportsPath).size(), 1u);
}

// A 503 on the granted POST is retried once with the same grant, key and body. A further 503 is
// handed to the caller, and a renewed demand stops the call without asking for another code.
TEST_F(DossierExportJobCallsTest, TheGrantedRetryIsRepeatedOnceAfter503)
{
    // Three posts in all: the demand, the 503, then the repeat that yields job-2.
    service.answerSequence("POST", exportsPath, { stepUpDemand(), status(503), created("job-2") });
    EXPECT_EQ(create(code(), exportContext()).jobID, "job-2");
    auto posts = service.requests("POST", exportsPath);
    ASSERT_EQ(posts.size(), 3u);
    EXPECT_EQ(posts[2].header("X-Step-Up-Grant"), grant);
    EXPECT_EQ(posts[2].header("Idempotency-Key"), key);
    EXPECT_EQ(posts[2].body, posts[0].body);

    service.resetRecords();
    ScriptedAnswer second503 = status(503);
    // A code of its own proves that the error reported is the one from the last attempt, not from
    // the first 503.
    second503.body = Json { { "detail", { { "code", "still_busy" }, { "message", "仍繁忙" } } } }.dump();
    // The unused created() at the end would turn a fourth POST into a success, so one retry too
    // many would show.
    service.answerSequence("POST", exportsPath, { stepUpDemand(), status(503), second503, created() });
    const auto error = createHTTPError();
    EXPECT_EQ(error.status(), 503);
    EXPECT_EQ(error.code(), "still_busy");
    EXPECT_EQ(service.requests("POST", exportsPath).size(), 3u);

    service.resetRecords();
    // The demand arrives on the repeat after the 503; the block below sends it directly on the
    // granted POST. Both end in secondStepUpRejected.
    service.answerSequence("POST", exportsPath, { stepUpDemand(), status(503), stepUpDemand(), created() });
    const auto rejected = createError();
    ASSERT_EQ(rejected, DossierClientError(DossierClientError::Kind::secondStepUpRejected));
    EXPECT_EQ(rejected->message(), "一次验证后仍要求 step-up，客户端已停止重试。");

    service.resetRecords();
    service.answerSequence("POST", exportsPath, { stepUpDemand(), stepUpDemand(), created() });
    EXPECT_EQ(createError(), DossierClientError(DossierClientError::Kind::secondStepUpRejected));
    // Two posts: a demand, unlike a 503, earns the granted POST no repeat.
    EXPECT_EQ(service.requests("POST", exportsPath).size(), 2u);
}

// Malformed arguments are refused locally, which the request count of zero after all these calls
// confirms.
TEST_F(DossierExportJobCallsTest, InputsAreCheckedBeforeAnything)
{
    const std::string longest(128, 'k');
    // One character over the limit of 128, empty, a leading dot, a slash and a space. The same
    // values are tried as idempotency key, as job identifier and as case identifier.
    for (const std::string &bad : { std::string(129, 'k'), std::string(), std::string(".x"), std::string("a/b"),
                                   std::string("a b") }) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(errorOf([&] { create(code(), exportContext(), bad); }), invalidInput());
        EXPECT_EQ(errorOf([&] { client.getExportJobStatus("case-1", bad, session); }), invalidInput());
        EXPECT_EQ(errorOf([&] { client.getExportJobResult("case-1", bad, session); }), invalidInput());
        EXPECT_EQ(errorOf([&] { client.listRecentExportJobs(bad, 8, session); }),
                  invalidInput());
    }
    // The context must be the case's.
    EXPECT_EQ(errorOf([&] { client.createExportJob("case-2", exportContext(), key, session, code()); }),
              invalidInput());
    // A session with a foreign client identifier fails with a different error type,
    // BaseProfessionalClientError.
    auto broken = session;
    broken.clientID = "other";
    EXPECT_THROW(client.createExportJob("case-1", exportContext(), key, broken, code()), BaseProfessionalClientError);
    EXPECT_EQ(service.requestCount(), 0u);

    // Exactly 128 characters pass, and the key reaches the service unchanged.
    create(code(), exportContext(), longest);
    EXPECT_EQ(service.requests("POST", exportsPath).at(0).header("Idempotency-Key"), longest);
}

// An answer is accepted only if it names the job and the case that were requested; a well-formed
// answer about something else is a mismatch.
TEST_F(DossierExportJobCallsTest, JobReadsAreBoundToWhatWasAsked)
{
    // The limit is brought into the range 1 to 8 rather than refused: 0 and -3 are sent as 1, 5
    // stays 5 and 50 becomes 8. Eight is also the most jobs a decoded list may hold.
    for (const auto &[limit, sent] : std::vector<std::pair<int, std::string>> { { 0, "1" }, { -3, "1" }, { 5, "5" },
                                                                               { 50, "8" } }) {
        service.resetRecords();
        service.answer("GET", exportsPath, ScriptedAnswer::json(200, jobListJSON().dump()));
        EXPECT_EQ(client.listRecentExportJobs("case-1", limit, session).size(), 1u);
        EXPECT_EQ(service.requests().at(0).query, "limit=" + sent);
    }

    service.answer("GET", exportsPath + "/job-1", ScriptedAnswer::json(200, jobStatusJSON().dump()));
    EXPECT_EQ(client.getExportJobStatus("case-1", "job-1", session).jobID, "job-1");
    // Valid JSON for a job, only not for the one in the path.
    Json other = jobStatusJSON();
    other["job_id"] = "job-2";
    service.answer("GET", exportsPath + "/job-1", ScriptedAnswer::json(200, other.dump()));
    EXPECT_EQ(errorOf([&] { client.getExportJobStatus("case-1", "job-1", session); }), resourceMismatch());

    // jobResultJSON names "case-1"; asked under "case-2" it belongs to another case.
    service.answer("GET", exportsPath + "/job-1/result", ScriptedAnswer::json(200, jobResultJSON().dump()));
    EXPECT_EQ(client.getExportJobResult("case-1", "job-1", session).manifest.caseID, "case-1");
    // The job identifier matches here, so the refusal has to come from the case named in the
    // manifest.
    service.answer("GET", "/cases/case-2/dossier/export-jobs/job-1/result",
                   ScriptedAnswer::json(200, jobResultJSON().dump()));
    EXPECT_EQ(errorOf([&] { client.getExportJobResult("case-2", "job-1", session); }), resourceMismatch());
    Json foreign = jobResultJSON();
    foreign["job_id"] = "job-2";
    service.answer("GET", exportsPath + "/job-1/result", ScriptedAnswer::json(200, foreign.dump()));
    EXPECT_EQ(errorOf([&] { client.getExportJobResult("case-1", "job-1", session); }), resourceMismatch());
}

// Calls through the abstract interface, giving the trailing argument explicitly, to show that both
// operations arrive at the client's implementation.
TEST_F(DossierExportJobCallsTest, TheServicingInterfaceReachesTheClient)
{
    // A copy of the fixture's client, which still talks to the same fake service.
    std::shared_ptr<DossierServicing> servicing = std::make_shared<DossierAPIClient>(client);
    service.answer("GET", exportsPath, ScriptedAnswer::json(200, jobListJSON().dump()));
    EXPECT_EQ(servicing->listRecentExportJobs("case-1", 3, session, {}).size(), 1u);
    EXPECT_EQ(servicing->createExportJob("case-1", exportContext(), key, session, code(), {}).jobID, "job-1");
}
