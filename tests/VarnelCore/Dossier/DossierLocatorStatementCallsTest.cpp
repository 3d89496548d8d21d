/*
 * Runs DossierAPIClient against a scripted service and checks both what it sends and which answers
 * it accepts. A test scripts answers by method and path, makes its calls and then reads the
 * recorded requests; resetting the records lets the next count start from 0. Faulty arguments have
 * to be refused before a request goes out, faulty answers once they arrive. The client's own
 * errors are compared through errorOf, while an HTTP error has another type and is caught
 * separately.
 */
#include "Dossier/DossierAPIClient.h"

#include "DossierFixtures.h"
#include "DossierServiceScript.h"
#include "support/FakeFirmService.h"

#include <gtest/gtest.h>

using namespace varnel;
using namespace varnel::test;
using namespace varnel::test::dossier;

namespace {

// GoogleTest builds a new fixture object for each test, so scripted answers and recorded requests
// do not carry over from one test to the next.
class DossierLocatorStatementCallsTest : public ::testing::Test
{
protected:
    FakeFirmService service;
    // Reads its address from service, which has to be declared first because members are
    // initialised in order of declaration.
    DossierAPIClient client { APIConfiguration { service.baseURL() }, nullptr };
    FirmProfessionalNativeSession session = nativeSession();
};

// The limit tests copy this one draft 64 or 65 times, so a full request consists of identical
// drafts and is still accepted.
DossierStatementDraft draft(std::optional<std::string> occurredAt = std::nullopt)
{
    return DossierStatementDraft("张三", "借款", "十万元", std::move(occurredAt), std::nullopt,
                                 DossierKnowledgeState::asserted, DossierStatementPolarity::affirmed, { "loc-1" });
}

// Starts from the shared clearance body and makes both fields name locator resolution, the same
// value that the client sends as representation in its preflight.
Json resolveClearance(const std::string &selector)
{
    Json clearance = clearanceBody("clr-7", selector);
    clearance["representation"] = "source_locator_resolve";
    clearance["export_format"] = "source_locator_resolve";
    return clearance;
}

} // namespace

// Evidence takes one POST with the locator id in the body and no query. A document takes two: the
// preflight returns a clearance id, and the second request carries it in the query.
TEST_F(DossierLocatorStatementCallsTest, EvidenceResolvesInOneRequestDocumentUnderAClearance)
{
    service.answer("POST", "/evidences/ev-1/source-locators/resolve",
                   ScriptedAnswer::json(200, locatorItem("loc-1", "ev-1", false).dump()));
    const auto evidence = DossierResource::evidence("ev-1", "case-1");
    const auto located = client.resolveLocator(evidence, "loc-1", session);
    EXPECT_EQ(located.id(), "loc-1");
    EXPECT_EQ(located.resource(), evidence);
    ASSERT_EQ(service.requestCount(), 1u);
    EXPECT_EQ(service.requests().at(0).query, "");
    EXPECT_EQ(service.requests().at(0).body, R"({"locator_id":"loc-1"})");

    // Without this reset the evidence request would be counted as well, giving 3 instead of the
    // expected 2.
    service.resetRecords();
    service.answer("POST", "/documents/doc-1/representation-preflights",
                   ScriptedAnswer::json(200, resolveClearance("source:3:locator:loc-1").dump()));
    service.answer("POST", "/documents/doc-1/source-locators/resolve",
                   ScriptedAnswer::json(200, locatorItem("loc-1", "doc-1", true).dump()));
    // The clearance selector joins the source version and the locator id, so documentVersion has
    // to agree with the 3 in source:3:locator:loc-1.
    const auto document = DossierResource::document("doc-1", "case-1", documentVersion);
    EXPECT_EQ(client.resolveLocator(document, "loc-1", session).resource(), document);
    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 2u);
    // Comparing the raw text also fixes the order of the keys, which a comparison of parsed
    // objects would miss.
    EXPECT_EQ(requests[0].body, R"({"representation":"source_locator_resolve","locator_id":"loc-1"})");
    EXPECT_EQ(requests[1].path, "/documents/doc-1/source-locators/resolve");
    EXPECT_EQ(requests[1].query, "clearance_id=clr-7");
}

TEST_F(DossierLocatorStatementCallsTest, ResolutionFailsClosed)
{
    const auto document = DossierResource::document("doc-1", "case-1", documentVersion);
    struct Row
    {
        const char *label;
        std::string selector;
        Json answer;
        // An empty value means that the call has to succeed.
        std::optional<DossierClientError> expected;
        // Shows where the call stopped: 1 when the clearance was refused, so the locator was not
        // requested, and 2 when the refusal or success came after the second answer.
        std::size_t requests;
    };
    const Row rows[] = {
        { "a selector with another version", "source:4:locator:loc-1", locatorItem("loc-1", "doc-1", true),
          resourceMismatch(), 1 },
        { "a selector naming another locator", "source:3:locator:loc-2", locatorItem("loc-1", "doc-1", true),
          resourceMismatch(), 1 },
        { "a locator of another document", "source:3:locator:loc-1", locatorItem("loc-1", "doc-2", true),
          resourceMismatch(), 2 },
        { "an evidence locator", "source:3:locator:loc-1", locatorItem("loc-1", "doc-1", false), resourceMismatch(),
          2 },
        { "another identifier is returned as written", "source:3:locator:loc-1",
          locatorItem("loc-9", "doc-1", true), std::nullopt, 2 },
        { "an extra key", "source:3:locator:loc-1",
          [] {
              // This lambda is called on the spot because the table needs a single expression for
              // a value that takes several steps to build.
              Json item = locatorItem("loc-1", "doc-1", true);
              item["extra"] = 1;
              return item;
          }(),
          invalidContract(), 2 },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.label);
        service.resetRecords();
        service.answer("POST", "/documents/doc-1/representation-preflights",
                       ScriptedAnswer::json(200, resolveClearance(row.selector).dump()));
        service.answer("POST", "/documents/doc-1/source-locators/resolve",
                       ScriptedAnswer::json(200, row.answer.dump()));
        EXPECT_EQ(errorOf([&] { client.resolveLocator(document, "loc-1", session); }), row.expected);
        EXPECT_EQ(service.requestCount(), row.requests);
    }

    service.resetRecords();
    // The identifiers contain a slash, contain a space, or are too long at 129 characters.
    for (const std::string &bad : { std::string("a/b"), std::string("a b"), std::string(129, 'l') })
        EXPECT_EQ(errorOf([&] { client.resolveLocator(document, bad, session); }), invalidInput());
    EXPECT_EQ(errorOf([&] {
                  client.resolveLocator(DossierResource::document("doc-1", "case-1", 0), "loc-1", session);
              }),
              invalidInput());
    // The count covers all four refusals since the reset, so not even a preflight was sent for
    // them.
    EXPECT_EQ(service.requestCount(), 0u);
}

TEST_F(DossierLocatorStatementCallsTest, StatementRequestsCarryOneToSixtyFourDrafts)
{
    const std::string path = "/cases/c1/dossier/statement-bundle";
    Json bundle = bundleJSON();
    bundle["case_id"] = "c1";
    service.answer("POST", path, ScriptedAnswer::json(200, bundle.dump()));

    // The largest number of drafts accepted; one more is refused below, as is an empty list.
    const std::vector<DossierStatementDraft> full(64, draft());
    EXPECT_EQ(client.buildStatementBundle("c1", 7, full, session).caseID, "c1");
    ASSERT_EQ(service.requestCount(), 1u);
    const Json sent = Json::parse(service.requests().at(0).body);
    EXPECT_EQ(sent.at("expected_case_version"), 7);
    EXPECT_EQ(sent.at("drafts").size(), 64u);
    // nlohmann::json sorts object keys, so the parsed copy cannot show the order in which they
    // were sent. The first 33 characters do: expected_case_version comes before drafts.
    EXPECT_EQ(service.requests().at(0).body.substr(0, 33), R"({"expected_case_version":7,"draft)");

    service.resetRecords();
    // Each of these four calls has a single fault: no drafts, 65 drafts, case version 0, or a
    // slash in the case id.
    EXPECT_EQ(errorOf([&] { client.buildStatementBundle("c1", 7, {}, session); }), invalidInput());
    EXPECT_EQ(errorOf([&] { client.buildStatementBundle("c1", 7, std::vector(65, draft()), session); }),
              invalidInput());
    EXPECT_EQ(errorOf([&] { client.buildStatementBundle("c1", 0, { draft() }, session); }), invalidInput());
    EXPECT_EQ(errorOf([&] { client.buildStatementBundle("c/1", 7, { draft() }, session); }), invalidInput());
    EXPECT_EQ(service.requestCount(), 0u);

    // Letter case makes another case; a conflict passes unchanged.
    service.answer("POST", path, ScriptedAnswer::json(200, bundleJSON().dump()));
    // The scripted bundle still names case-1 although the call asked for c1.
    EXPECT_EQ(errorOf([&] { client.buildStatementBundle("c1", 7, { draft() }, session); }), resourceMismatch());
    bundle["case_id"] = "C1";
    service.answer("POST", path, ScriptedAnswer::json(200, bundle.dump()));
    EXPECT_EQ(errorOf([&] { client.buildStatementBundle("c1", 7, { draft() }, session); }), resourceMismatch());
    const Json conflict = { { "detail", { { "code", "case_version_conflict" }, { "message", "案件已更新" } } } };
    service.answer("POST", path, ScriptedAnswer::json(409, conflict.dump()));
    // errorOf catches DossierClientError only, so the HTTP error is caught here. ADD_FAILURE
    // covers a call that returns without throwing.
    try {
        client.buildStatementBundle("c1", 7, { draft() }, session);
        ADD_FAILURE() << "no conflict";
    } catch (const FirmProfessionalHTTPError &error) {
        EXPECT_EQ(error, FirmProfessionalHTTPError(409, "case_version_conflict", "案件已更新", std::nullopt));
    }
}

TEST_F(DossierLocatorStatementCallsTest, RetrievalPlanSendsTheCriteriaAsTheyStand)
{
    const std::string path = "/cases/case-1/dossier/retrieval-plan";
    service.answer("POST", path, ScriptedAnswer::json(200, planJSON().dump()));
    const DossierRetrievalCriteria criteria { { "借款" }, { "张三" }, std::nullopt, std::nullopt, { "pdf" }, { 2 },
                                              "current" };
    EXPECT_EQ(client.buildRetrievalPlan("case-1", criteria, session).caseID, "case-1");
    // The two unset dates are left out of the body instead of being sent as null, and the
    // remaining members keep a fixed order.
    EXPECT_EQ(service.requests().at(0).body,
              R"({"issues":["借款"],"people":["张三"],"file_types":["pdf"],"source_versions":[2],)"
              R"("version_policy":"current"})");

    Json other = planJSON();
    // Differs from the requested id by one capital letter, which is enough for a mismatch.
    other["case_id"] = "Case-1";
    service.answer("POST", path, ScriptedAnswer::json(200, other.dump()));
    EXPECT_EQ(errorOf([&] { client.buildRetrievalPlan("case-1", criteria, session); }), resourceMismatch());
    // One byte above the limit. An answer of this size is reported as invalidContract, the same
    // kind as one that breaks the record's rules.
    service.answer("POST", path, ScriptedAnswer::json(200, std::string(DossierAPIClient::maximumResponseBytes + 1, ' ')));
    EXPECT_EQ(errorOf([&] { client.buildRetrievalPlan("case-1", criteria, session); }), invalidContract());
}
