/*
 * Drives DossierAPIClient against a scripted HTTP service and checks what it sends, returns and
 * throws when a source page is read. An evidence read is a preflight POST, an optional step-up
 * exchange followed by a repeated preflight, then a page GET that carries the clearance from the
 * preflight; a blocked preflight leads to an exception filing instead of the GET. Document reads
 * go through the same loadPage call but use their own preflight endpoint. SetUp scripts an
 * evidence read that succeeds, and a test replaces the answers it wants to differ before it calls.
 * The recorded requests and the two callback counters show how far a call got before it stopped.
 */
#include "Dossier/DossierAPIClient.h"

#include "DossierFixtures.h"
#include "DossierServiceScript.h"
#include "VarnelCore/Dlp/DlpFixtures.h"
#include "support/FakeFirmService.h"
#include "Transport/TransportError.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

using namespace varnel;
using namespace varnel::test;
using namespace varnel::test::dossier;

namespace {

// The evidence id, version 2 and page 1 in these paths match the arguments in readEvidence. Change
// one side alone and the client asks for a path that has no scripted answer.
const std::string preflightPath = "/evidences/ev-1/text-access-preflights";
const std::string stepUpPath = "/evidences/ev-1/text-access-step-up";
const std::string pagePath = "/evidences/ev-1/source-versions/2/pages/1";
// 25 characters with no space, so it passes the form check that the 15-character and the spaced
// challenge fail in ABadStepUpDemandAsksForNoCode.
const std::string textChallenge = "text-challenge-0123456789";
const std::string textGrant = "text-grant-0123456789abcdef";

// A complete, acceptable demand for ev-1. The client holds it to its exact form: one altered value
// or one additional key is enough for refusal, so tests start from this body and change a single
// thing.
Json stepUpDetail()
{
    return { { "code", "evidence_text_step_up_required" },
             { "message", "需要动态验证码" },
             { "challenge", textChallenge },
             { "auth_method", "totp" },
             { "expires_in", 300 },
             { "evidence_id", "ev-1" },
             { "representation", "source_page" },
             { "purpose", "case_review" } };
}

// The demand counts only as the "detail" member of a 428 body; the default argument is built
// afresh on each call, so a changed detail in one test does not carry over.
ScriptedAnswer stepUpAnswer(const Json &detail = stepUpDetail())
{
    return ScriptedAnswer::json(428, Json { { "detail", detail } }.dump());
}

// 300 seconds is the longest lifetime the client accepts, so the default sits on the limit and
// grantAnswer(301) is just past it.
ScriptedAnswer grantAnswer(std::int64_t expiresIn = 300)
{
    return ScriptedAnswer::json(200, Json { { "step_up_grant", textGrant }, { "expires_in", expiresIn } }.dump());
}

// Status and findings have to change together, because a blocked preflight with no findings does
// not decode. The clearance id "pf1" is what the client later files as preflight_event_id, and its
// difference from the approved "clr-2" shows which preflight a request came from.
Json blockedPreflight()
{
    Json preflight = evidencePreflightJSON();
    preflight["status"] = "blocked";
    preflight["clearance_id"] = "pf1";
    preflight["finding_count"] = 1;
    preflight["finding_types"] = Json::array({ "身份证号" });
    return preflight;
}

// Whitespace after the JSON brings the body to exactly `size` bytes.
std::string paddedTo(const Json &value, std::size_t size)
{
    // The size must be at least the length of the dumped JSON; a smaller one would cut the body
    // and make it fail for its syntax instead of its size.
    std::string body = value.dump();
    body.resize(size, ' ');
    return body;
}

class DossierPageReadTest : public ::testing::Test
{
protected:
    FakeFirmService service;
    // Declared after service because members are initialised in declaration order and the base URL
    // is read here. On teardown the client is destroyed before the service it talks to.
    DossierAPIClient client { APIConfiguration { service.baseURL() }, nullptr };
    FirmProfessionalNativeSession session = nativeSession();
    DossierResource evidence = DossierResource::evidence("ev-1", "case-1");
    // Atomic so that counting stays well defined whichever thread the client runs a callback on.
    std::atomic<int> codesAsked { 0 };
    std::atomic<int> reasonsAsked { 0 };

    // The step-up answer is scripted too but stays unused until a test makes the preflight answer
    // 428. Tests override single routes and inherit the rest.
    void SetUp() override
    {
        service.answer("POST", preflightPath, ScriptedAnswer::json(200, evidencePreflightJSON().dump()));
        service.answer("POST", stepUpPath, grantAnswer());
        service.answer("GET", pagePath, ScriptedAnswer::json(200, controlledPageJSON().dump()));
    }

    // Counts each time the client asks for a code, which separates a demand refused early from one
    // that reached the user. The value is copied into the callback, but the fixture is captured by
    // pointer, so the callback must not outlive the test.
    DossierTOTPRequest code(std::string value = "654321")
    {
        return [this, value](std::stop_token) {
            ++codesAsked;
            return value;
        };
    }

    // A nullopt value stands for a user who was asked and gave no reason. That differs from
    // passing an empty callback, where nobody can be asked, though both end in
    // missingEvidenceTextExceptionReason.
    DossierExceptionReasonRequest reason(std::optional<std::string> value)
    {
        return [this, value](const DossierEvidenceTextAccessPreflight &, std::stop_token) {
            ++reasonsAsked;
            return value;
        };
    }

    // By default there is no code or reason callback, so a read that unexpectedly needs one fails.
    // The token is present by default because only the exception filing is tested without it.
    DossierLoadedSourcePage readEvidence(const DossierTOTPRequest &requestTOTP = {},
                                         const DossierExceptionReasonRequest &requestReason = {},
                                         std::optional<std::string> token = std::string("account-token"))
    {
        return client.loadPage(evidence, 2, 1, session, token, requestTOTP, requestReason);
    }

    // Only this error type is caught; another exception leaves the helper and fails the test
    // through gtest. If nothing is thrown, the returned status 0 and empty code make the caller's
    // comparison fail as well as the recorded failure.
    FirmProfessionalHTTPError httpErrorOf(const std::function<void()> &action)
    {
        try {
            action();
        } catch (const FirmProfessionalHTTPError &error) {
            return error;
        }
        ADD_FAILURE() << "no FirmProfessionalHTTPError";
        return { 0, "", "", std::nullopt };
    }
};

} // namespace

TEST_F(DossierPageReadTest, AnApprovedPreflightReadsThePageUnderItsClearance)
{
    const auto page = readEvidence();
    ASSERT_TRUE(std::holds_alternative<DossierEvidenceControlledSourcePage>(page));
    EXPECT_EQ(std::get<DossierEvidenceControlledSourcePage>(page).clearanceID, "clr-2");
    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 2u);
    // Compared as raw text, so the order of the keys and the absence of spaces are part of the
    // check, not just the values.
    EXPECT_EQ(requests[0].body, R"({"representation":"source_page","purpose":"case_review","source_version":2,)"
                                R"("page_number":1})");
    EXPECT_EQ(requests[1].path, pagePath);
    // The clearance id comes from the preflight answer and is repeated by the page, which ties the
    // two requests together.
    EXPECT_EQ(requests[1].query, "clearance_id=clr-2");
    EXPECT_EQ(codesAsked, 0);
}

TEST_F(DossierPageReadTest, TheStepUpDemandIsAnsweredAtTheEvidencesOwnEndpoint)
{
    // The sequence is used up in order: the first preflight gets the 428, the repeated one the
    // approval. With the code exchange between them and the page GET last, that makes four
    // requests.
    service.answerSequence("POST", preflightPath,
                           { stepUpAnswer(), ScriptedAnswer::json(200, evidencePreflightJSON().dump()) });
    readEvidence(code());
    EXPECT_EQ(codesAsked, 1);
    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[1].path, stepUpPath);
    EXPECT_EQ(requests[1].body, R"({"challenge":")" + textChallenge + R"(","code":"654321"})");
    EXPECT_EQ(requests[2].path, preflightPath);
    // The repeated preflight must ask for exactly the same thing; the grant travels in a header
    // and leaves the body alone.
    EXPECT_EQ(requests[2].body, requests[0].body);
    EXPECT_FALSE(requests[0].hasHeader("X-Step-Up-Grant"));
    EXPECT_EQ(requests[2].header("X-Step-Up-Grant"), textGrant);
    EXPECT_EQ(requests[3].path, pagePath);

    // The grant's lifetime is held to its form: 300 seconds pass, also written 300.0, and 301 do not.
    service.resetRecords();
    // Resetting clears the recorded requests but keeps the scripted answers, so the page GET needs
    // no new script while the preflight sequence does.
    service.answerSequence("POST", preflightPath,
                           { stepUpAnswer(), ScriptedAnswer::json(200, evidencePreflightJSON().dump()) });
    // A lifetime written 300.0 is a whole number and passes, unlike the 2.5 refused in a demand.
    service.answer("POST", stepUpPath,
                   ScriptedAnswer::json(200, Json { { "step_up_grant", textGrant }, { "expires_in", 300.0 } }.dump()));
    EXPECT_EQ(errorOf([&] { readEvidence(code()); }), std::nullopt);
    service.resetRecords();
    service.answerSequence("POST", preflightPath,
                           { stepUpAnswer(), ScriptedAnswer::json(200, evidencePreflightJSON().dump()) });
    service.answer("POST", stepUpPath, grantAnswer(301));
    EXPECT_EQ(errorOf([&] { readEvidence(code()); }), invalidContract());
    // One preflight only: the 301-second grant was refused before it could be used for the repeat.
    EXPECT_EQ(service.requests("POST", preflightPath).size(), 1u);
}

TEST_F(DossierPageReadTest, ABadStepUpDemandAsksForNoCode)
{
    // Takes a fresh valid demand and replaces one value, so a row can fail for that value alone.
    const auto with = [](const char *key, Json value) {
        Json detail = stepUpDetail();
        detail[key] = std::move(value);
        return detail;
    };
    struct Row
    {
        const char *label;
        Json detail;
        bool withCode = true;
    };
    Json extra = stepUpDetail();
    extra["hint"] = "x";
    // The lifetimes 0 and 301 lie just outside the two ends of the accepted range. The last row
    // keeps a valid demand but supplies no callback, and that is reported as the same contract
    // error.
    const Row rows[] = {
        { "another auth method", with("auth_method", "sms") },
        { "expires in 0", with("expires_in", 0) },
        { "expires in 301", with("expires_in", 301) },
        { "expires in 2.5", with("expires_in", 2.5) },
        { "a 15-character challenge", with("challenge", std::string(15, 'c')) },
        { "a challenge with a space", with("challenge", "text challenge 0123") },
        { "another step-up code", with("code", "firm_ordinary_action_step_up_required") },
        { "an extra key", extra },
        { "another evidence", with("evidence_id", "ev-2") },
        { "no code callback", stepUpDetail(), false },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.label);
        service.resetRecords();
        service.answer("POST", preflightPath, stepUpAnswer(row.detail));
        const auto error = errorOf([&] { readEvidence(row.withCode ? code() : DossierTOTPRequest {}); });
        EXPECT_EQ(error, invalidContract());
        // The counter is not reset between rows; since each row expects zero, one code request
        // anywhere would show here and in the rows after it.
        EXPECT_EQ(codesAsked, 0);
        // Only the preflight went out, so a refused demand never reaches the step-up endpoint.
        EXPECT_EQ(service.requestCount(), 1u);
    }

    // A 428 with a valid header challenge and no envelope is still no demand of this endpoint.
    ScriptedAnswer headerOnly { 428, "{}" };
    headerOnly.headers = { { "X-Step-Up-Challenge", textChallenge } };
    service.answer("POST", preflightPath, headerOnly);
    EXPECT_EQ(errorOf([&] { readEvidence(code()); }), invalidContract());
    EXPECT_EQ(codesAsked, 0);
}

TEST_F(DossierPageReadTest, CodesAndTheRetryAnswer)
{
    // A code is exactly six digits. "12345 " is six characters long and still refused, so codes
    // are not trimmed, whereas exception reasons are.
    for (const char *value : { "12345", "1234567", "12a456", "12345 " }) {
        SCOPED_TRACE(value);
        service.resetRecords();
        service.answer("POST", preflightPath, stepUpAnswer());
        const auto error = errorOf([&] { readEvidence(code(value)); });
        ASSERT_EQ(error, DossierClientError(DossierClientError::Kind::invalidTOTP));
        // The check is made locally: the malformed code is not sent to the step-up endpoint.
        EXPECT_EQ(service.requestCount(), 1u);
    }

    // A 428 on the repeated preflight, after the grant was sent, ends the call instead of asking
    // for another code. This keeps the exchange from looping.
    service.answerSequence("POST", preflightPath, { stepUpAnswer(), stepUpAnswer() });
    EXPECT_EQ(errorOf([&] { readEvidence(code()); }),
              DossierClientError(DossierClientError::Kind::secondStepUpRejected));
    // Other failures of the repeated preflight are reported as ordinary HTTP errors with their own
    // status.
    service.answerSequence("POST", preflightPath, { stepUpAnswer(), ScriptedAnswer::json(403, "{}") });
    EXPECT_EQ(httpErrorOf([&] { readEvidence(code()); }).status(), 403);

    // A code source that stops the call passes its error on; nothing further is sent.
    service.resetRecords();
    service.answer("POST", preflightPath, stepUpAnswer());
    // The callback throws in place of returning a code, and the same error type must arrive at the
    // caller without being turned into a DossierClientError.
    EXPECT_THROW(readEvidence([](std::stop_token) -> std::string {
                     throw TransportError(TransportError::Kind::cancelled);
                 }),
                 TransportError);
    EXPECT_EQ(service.requestCount(), 1u);
}

TEST_F(DossierPageReadTest, PreflightAnswersAreJudgedHere)
{
    // The body is no JSON envelope, so code and message fall back to texts built from the status.
    // The challenge header is kept in the error, but only a 428 starts a step-up: a code callback
    // is supplied here and the counter further down stays at zero.
    ScriptedAnswer unavailable { 503, "service unavailable" };
    unavailable.headers = { { "X-Step-Up-Challenge", textChallenge } };
    service.answer("POST", preflightPath, unavailable);
    EXPECT_EQ(httpErrorOf([&] { readEvidence(code()); }),
              FirmProfessionalHTTPError(503, "firm_professional_http_503", "专业请求失败，状态码 503。", textChallenge));

    // With a proper envelope the server's own code and message replace the status-based ones.
    const Json envelope = { { "detail", { { "code", "policy_denied" }, { "message", "策略拒绝" } } } };
    service.answer("POST", preflightPath, ScriptedAnswer::json(403, envelope.dump()));
    EXPECT_EQ(httpErrorOf([&] { readEvidence(); }),
              FirmProfessionalHTTPError(403, "policy_denied", "策略拒绝", std::nullopt));

    // The limit is inclusive: a body of exactly this size passes and one byte more is a contract
    // error. The padding is valid JSON whitespace, so size alone decides.
    const std::size_t limit = DossierAPIClient::maximumResponseBytes;
    service.answer("POST", preflightPath, ScriptedAnswer::json(200, paddedTo(evidencePreflightJSON(), limit)));
    EXPECT_EQ(errorOf([&] { readEvidence(); }), std::nullopt);
    service.answer("POST", preflightPath, ScriptedAnswer::json(200, paddedTo(evidencePreflightJSON(), limit + 1)));
    EXPECT_EQ(errorOf([&] { readEvidence(); }), invalidContract());
    // An oversized 428 is refused although its demand is valid, and so no code is requested.
    service.answer("POST", preflightPath, ScriptedAnswer::json(428, paddedTo(Json { { "detail", stepUpDetail() } },
                                                                             limit + 1)));
    EXPECT_EQ(errorOf([&] { readEvidence(code()); }), invalidContract());
    EXPECT_EQ(codesAsked, 0);

    // The preflight must cover the page asked for, before anything else happens.
    for (const auto &[key, value] : std::vector<std::pair<std::string, Json>> {
             { "evidence_id", "ev-2" }, { "selection", { { "source_version", 2 }, { "page_number", 2 } } } }) {
        SCOPED_TRACE(key);
        service.resetRecords();
        // Starting from a blocked preflight exposes the order of the checks: if the coverage check
        // came after the handling of the block, the reason callback would run first and
        // reasonsAsked would be 1.
        Json preflight = blockedPreflight();
        preflight[key] = value;
        service.answer("POST", preflightPath, ScriptedAnswer::json(200, preflight.dump()));
        EXPECT_EQ(errorOf([&] { readEvidence({}, reason("需要核对合同签署页内容")); }), resourceMismatch());
        EXPECT_EQ(reasonsAsked, 0);
        EXPECT_EQ(service.requestCount(), 1u);
    }
}

TEST_F(DossierPageReadTest, PagesUpToEightMebibytesAndBoundToTheClearance)
{
    // Evidence pages have a limit of their own, apart from maximumResponseBytes, and it is
    // inclusive as well.
    const std::size_t limit = DossierAPIClient::maximumEvidenceTextResponseBytes;
    service.answer("GET", pagePath, ScriptedAnswer::json(200, paddedTo(controlledPageJSON(), limit)));
    EXPECT_EQ(errorOf([&] { readEvidence(); }), std::nullopt);
    service.answer("GET", pagePath, ScriptedAnswer::json(200, paddedTo(controlledPageJSON(), limit + 1)));
    EXPECT_EQ(errorOf([&] { readEvidence(); }), invalidContract());

    for (const auto &[key, value] : std::vector<std::pair<std::string, Json>> {
             { "clearance_id", "clr-3" }, { "evidence_id", "ev-2" }, { "source_version", 3 }, { "page_number", 2 } }) {
        SCOPED_TRACE(key);
        Json page = controlledPageJSON();
        // Each value is well formed by itself, so the page decodes and only the comparison with
        // the request and its clearance fails. That is why resourceMismatch is expected and not
        // invalidContract.
        page[key] = value;
        service.answer("GET", pagePath, ScriptedAnswer::json(200, page.dump()));
        EXPECT_EQ(errorOf([&] { readEvidence(); }), resourceMismatch());
    }

    // An error body is read for its envelope within 1 MiB only, though the page may be larger.
    const Json envelope = { { "detail", { { "code", "page_gone" }, { "message", "页面不存在" } } } };
    service.answer("GET", pagePath, ScriptedAnswer::json(404, envelope.dump()));
    EXPECT_EQ(httpErrorOf([&] { readEvidence(); }).code(), "page_gone");
    // One byte over the limit, the envelope is ignored and the code comes from the status. The
    // call still ends as an HTTP error, so the caller learns of the 404.
    service.answer("GET", pagePath,
                   ScriptedAnswer::json(404, paddedTo(envelope, DossierAPIClient::maximumResponseBytes + 1)));
    EXPECT_EQ(httpErrorOf([&] { readEvidence(); }).code(), "firm_professional_http_404");
}

TEST_F(DossierPageReadTest, ResumeChecksItsInputsFirst)
{
    service.answer("GET", pagePath, ScriptedAnswer::json(200, controlledPageJSON().dump()));
    // Resuming skips the preflight: the given identifier goes straight into the page GET as its
    // clearance_id, which is why the first recorded request is already the GET.
    EXPECT_EQ(errorOf([&] { client.resumeEvidencePageAfterExceptionApproval(evidence, 2, 1, "clr-2", session); }),
              std::nullopt);
    EXPECT_EQ(service.requests().at(0).query, "clearance_id=clr-2");

    struct Row
    {
        const char *label;
        DossierResource resource;
        std::int64_t version;
        std::int64_t page;
        std::string preflightEventID;
    };
    const auto document = DossierResource::document("doc-1", "case-1", 3);
    // Each row spoils one argument and leaves the others valid, so the row's label names the only
    // possible reason for invalidInput.
    const Row rows[] = {
        { "page 0", evidence, 2, 0, "clr-2" },
        { "version 0", evidence, 0, 1, "clr-2" },
        { "a document", document, 2, 1, "clr-2" },
        { "a 129-character identifier", evidence, 2, 1, std::string(129, 'p') },
        { "an identifier starting with -", evidence, 2, 1, "-clr" },
        { "an invalid evidence", DossierResource::evidence("ev 1", "case-1"), 2, 1, "clr-2" },
    };
    service.resetRecords();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(errorOf([&] {
                      client.resumeEvidencePageAfterExceptionApproval(row.resource, row.version, row.page,
                                                                      row.preflightEventID, session);
                  }),
                  invalidInput());
    }
    // loadPage makes the same checks for both kinds of resource: version 0 for evidence here, page
    // 0 for a document on the next line.
    EXPECT_EQ(errorOf([&] { client.loadPage(evidence, 0, 1, session, std::nullopt, {}, {}); }), invalidInput());
    EXPECT_EQ(errorOf([&] { client.loadPage(document, 3, 0, session, std::nullopt, {}, {}); }), invalidInput());
    // Counted once after all the rows and both loadPage calls, so this proves that none of them
    // sent anything.
    EXPECT_EQ(service.requestCount(), 0u);
}

TEST_F(DossierPageReadTest, DocumentPagesAreReadUnderAPageClearance)
{
    const auto document = DossierResource::document("doc-1", "case-1", 3);
    // The selector names version and page, "source:3:page:1" for version 3, page 1, and has to
    // match the page being loaded. Representation and export format are then set to the same
    // value, as the two must agree.
    Json clearance = clearanceBody("clr-5", "source:3:page:1");
    clearance["representation"] = "source_page_text";
    clearance["export_format"] = "source_page_text";
    service.answer("POST", "/documents/doc-1/representation-preflights", ScriptedAnswer::json(200, clearance.dump()));
    service.answer("GET", "/documents/doc-1/source-versions/3/pages/1",
                   ScriptedAnswer::json(200, sourcePageJSON().dump()));
    // Neither a token nor a callback is needed to read a document page.
    const auto page = client.loadPage(document, 3, 1, session, std::nullopt, {}, {});
    ASSERT_TRUE(std::holds_alternative<DossierSourcePage>(page));
    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 2u);
    // Unlike the evidence preflight, this body carries no purpose.
    EXPECT_EQ(requests[0].body, R"({"representation":"source_page_text","source_version":3,"page_number":1})");
    EXPECT_EQ(requests[1].query, "clearance_id=clr-5");

    Json physical = sourcePageJSON();
    // Physical pagination is not accepted for a document page; it is reported as a mismatch even
    // though the GET succeeded.
    physical["pagination_kind"] = "physical";
    service.answer("GET", "/documents/doc-1/source-versions/3/pages/1", ScriptedAnswer::json(200, physical.dump()));
    EXPECT_EQ(errorOf([&] { client.loadPage(document, 3, 1, session, std::nullopt, {}, {}); }), resourceMismatch());

    service.resetRecords();
    // A clearance for page 2 is refused when page 1 was asked for, and the single request shows
    // that the page GET was not sent.
    clearance["resource_selector"] = "source:3:page:2";
    service.answer("POST", "/documents/doc-1/representation-preflights", ScriptedAnswer::json(200, clearance.dump()));
    EXPECT_EQ(errorOf([&] { client.loadPage(document, 3, 1, session, std::nullopt, {}, {}); }), resourceMismatch());
    EXPECT_EQ(service.requestCount(), 1u);
}

TEST_F(DossierPageReadTest, ABlockedPageNeedsAReasonOfEightToFiveHundredCharacters)
{
    service.answer("POST", preflightPath, ScriptedAnswer::json(200, blockedPreflight().dump()));
    struct Row
    {
        const char *label;
        std::optional<std::string> reason;
        std::optional<std::string> token;
        DossierClientError::Kind expected;
    };
    // The first reason has ten characters but seven once blanks are trimmed, one below the minimum
    // of eight. The 501 characters are one above the maximum; length is counted in characters,
    // since each of these takes three bytes.
    const Row rows[] = {
        { "no reason", std::nullopt, "account-token", DossierClientError::Kind::missingEvidenceTextExceptionReason },
        { "seven characters after trimming", " \t1234567\n", "account-token",
          DossierClientError::Kind::invalidEvidenceTextExceptionReason },
        { "501 characters", repeated("理", 501), "account-token",
          DossierClientError::Kind::invalidEvidenceTextExceptionReason },
        { "no token", "需要核对合同签署页内容", std::nullopt,
          DossierClientError::Kind::missingEvidenceTextExceptionAccessToken },
        { "an empty token", "需要核对合同签署页内容", "", DossierClientError::Kind::missingEvidenceTextExceptionAccessToken },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.label);
        reasonsAsked = 0;
        const auto error = errorOf([&] { readEvidence({}, reason(row.reason), row.token); });
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->kind(), row.expected);
        // The reason is asked for in every row, including those without a token, so the token is
        // checked only after the callback has run.
        EXPECT_EQ(reasonsAsked, 1);
    }
    EXPECT_EQ(errorOf([&] { readEvidence({}, reason("需要核对合同签署页内容"), std::nullopt); })->message(),
              "提交 DLP 例外申请需要当前登录会话，未提交申请且未授予访问。");
    // An empty callback counts as no reason given.
    EXPECT_EQ(errorOf([&] { readEvidence({}, {}); }),
              DossierClientError(DossierClientError::Kind::missingEvidenceTextExceptionReason));
    // Checked over all the calls above: a failed reason or token neither files an exception nor
    // reads the page.
    EXPECT_TRUE(service.requests("POST", "/dlp-exceptions").empty());
    EXPECT_TRUE(service.requests("GET", pagePath).empty());
}

TEST_F(DossierPageReadTest, ABlockedPageFilesAnExceptionBoundToItsPreflight)
{
    service.answer("POST", preflightPath, ScriptedAnswer::json(200, blockedPreflight().dump()));
    // The filed record has to repeat the preflight's event id and policy release. The client
    // compares them, as the changed version at the end of this test shows.
    Json filed = pendingDlpJSON("dlp-7", actorUserID);
    filed["preflight_event_id"] = "pf1";
    filed["policy_release_id"] = "rel-1";
    filed["policy_release_version"] = "1.0.0";
    service.answer("POST", "/dlp-exceptions", ScriptedAnswer::json(201, filed.dump()));

    // A successful filing still ends in an error, because there is no page to return. The error
    // carries both the exception id and the preflight id, which the user needs to follow it up.
    const auto error = errorOf([&] { readEvidence({}, reason("  需要核对合同签署页内容  ")); });
    ASSERT_EQ(error, DossierClientError::evidenceTextExceptionRequested("dlp-7", "pf1"));
    EXPECT_EQ(error->message(), "DLP 例外申请 dlp-7 已提交（预检 pf1）；须由另一名有权人员复核，批准后由原申请人重新执行。");
    const auto requests = service.requests("POST", "/dlp-exceptions");
    ASSERT_EQ(requests.size(), 1u);
    // The filing is authorised by the account token passed to loadPage, and no session header goes
    // with it.
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer account-token");
    EXPECT_FALSE(requests[0].hasHeader("X-Tavelin-Session-JTI"));
    // The spaces around the reason are trimmed before it is sent.
    EXPECT_EQ(requests[0].body, R"({"preflight_event_id":"pf1","reason":"需要核对合同签署页内容"})");
    EXPECT_TRUE(service.requests("GET", pagePath).empty());

    // 500 characters are filed as they are.
    service.resetRecords();
    const std::string longest = repeated("理", 500);
    EXPECT_EQ(errorOf([&] { readEvidence({}, reason(longest)); })->kind(),
              DossierClientError::Kind::evidenceTextExceptionRequested);
    // Parsed and compared whole, so a reason of the maximum length must arrive uncut: 500
    // characters, 1,500 bytes in UTF-8.
    EXPECT_EQ(Json::parse(service.requests("POST", "/dlp-exceptions").at(0).body).at("reason"), longest);

    // A record that is not the one asked for is the DLP call's own error.
    filed["policy_release_version"] = "2.0.0";
    service.answer("POST", "/dlp-exceptions", ScriptedAnswer::json(201, filed.dump()));
    // The error keeps its own type and is not wrapped in a DossierClientError, so callers of
    // loadPage have to handle both.
    EXPECT_THROW(readEvidence({}, reason(longest)), DlpExceptionClientError);
}
