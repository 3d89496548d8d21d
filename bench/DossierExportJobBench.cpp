// What a user waits for after typing the code of an export: two resources and four locators, 20 ms added to every
// answer, against the sequential floor of its 12 answers (the refused first send, the verification, the quality,
// two sources, two evidence resolutions, two document clearances with their resolutions, the granted send). The
// code is given at once. The argument is the answer delay in milliseconds.
#include "Dossier/DossierAPIClient.h"
#include "Dossier/DossierContractDecoder.h"

#include "VarnelCore/Dossier/DossierServiceScript.h"
#include "support/FakeFirmService.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

using namespace varnel;
using namespace varnel::test;
using namespace varnel::test::dossier;

namespace {

// Follows from the two evidence and two document locators set up below, so a change to that set
// has to be carried over here. With 20 ms for each answer the floor is 0.24 s.
constexpr int floorAnswers = 12;

// Decodes the same locatorItem that the service script answers with, so the locator held by the
// context and the one resolved later come from one source. A document resource also needs its
// version; an evidence resource does not.
DossierPersistedLocator persisted(const std::string &id, const std::string &resourceID, bool document)
{
    const Json item = locatorItem(id, resourceID, document);
    const auto resource = document ? DossierResource::document(resourceID, "case-1", documentVersion)
                                   : DossierResource::evidence(resourceID, "case-1");
    return DossierPersistedLocator(id, DossierContractDecoder::decode<DossierSourceLocator>(item["locator"].dump()),
                                   resource);
}

void BM_DossierCreateExportJob(benchmark::State &state)
{
    const std::chrono::milliseconds delay(state.range(0));
    // Every scripted answer goes through this helper, so each one carries the delay and the floor
    // can be worked out as a plain count of answers.
    const auto delayed = [delay](int status, const Json &body) {
        ScriptedAnswer answer = ScriptedAnswer::json(status, body.dump());
        answer.delay = delay;
        return answer;
    };
    // Declared after the helper, and so destroyed before it: the handlers below keep a reference
    // to it.
    FakeFirmService service;
    service.answerWith("POST", "/cases/case-1/dossier/export-jobs", [&](const RecordedRequest &request) {
        // Only the presence of the header decides, and nothing is remembered between calls. A send
        // without a grant is refused however many exports went before, which lets every iteration
        // take the full path.
        if (request.hasHeader("X-Step-Up-Grant"))
            return delayed(201, Json::parse(R"({"contract_version": "base-dossier-export-job-status.v1",
                "job_id": "job-1", "status": "queued", "version": 1, "stage": {"stage_key": "export",
                "output_kind": "server_export_sha256", "requires_human_review": true}, "checkpoint_count": 0,
                "has_result": false, "review_status": "pending_human_review", "signature_status": "unsigned",
                "created_at": "2026-01-02T03:04:05Z", "updated_at": "2026-01-02T03:04:06Z"})"));
        // The refusal carries the challenge in a header. The client needs it for the verification,
        // whose answer supplies the grant for the second send.
        ScriptedAnswer demand = delayed(
            428, { { "detail", { { "code", "firm_ordinary_action_step_up_required" }, { "message", "需要验证" } } } });
        demand.headers = { { "X-Step-Up-Challenge", "export-challenge-0123456789" } };
        return demand;
    });
    service.answer("POST", "/auth/firm/professional/action-step-up/verify",
                   delayed(200, { { "step_up_grant", "export-grant-0123456789abcdef" }, { "expires_in", 120 } }));
    service.answer("GET", "/cases/case-1/dossier/quality", delayed(200, qualityBody("case-1")));
    service.answer("GET", "/evidences/ev-1/source-versions/current", delayed(200, sourceIndexBody(false)));
    service.answer("GET", "/documents/doc-1/source-versions/current", delayed(200, sourceIndexBody(true)));
    // One handler serves both loc-a and loc-b, since it reads the locator id from the request and
    // answers with that same locator.
    service.answerWith("POST", "/evidences/ev-1/source-locators/resolve", [&](const RecordedRequest &request) {
        return delayed(200, locatorItem(Json::parse(request.body).at("locator_id"), "ev-1", false));
    });
    service.answerWith("POST", "/documents/doc-1/representation-preflights", [&](const RecordedRequest &request) {
        const std::string id = Json::parse(request.body).at("locator_id");
        // Ties the clearance to the locator asked for: loc-c gives clr-loc-c and
        // source:3:locator:loc-c. The two fields set next replace those of the general clearance
        // body, so that it covers resolving a locator.
        Json clearance = clearanceBody("clr-" + id, "source:3:locator:" + id);
        clearance["representation"] = "source_locator_resolve";
        clearance["export_format"] = "source_locator_resolve";
        return delayed(200, clearance);
    });
    service.answerWith("POST", "/documents/doc-1/source-locators/resolve", [&](const RecordedRequest &request) {
        return delayed(200, locatorItem(Json::parse(request.body).at("locator_id"), "doc-1", true));
    });

    // One item for each export template, every one citing the same four locators. The floor counts
    // each locator once, however many templates cite it.
    std::vector<DossierExportItem> items;
    for (const auto exportTemplate : allDossierExportTemplates)
        items.emplace_back(exportTemplate, std::vector { DossierExportRow("r1", "借款", "借款十万元",
                                                                          { "loc-a", "loc-b", "loc-c", "loc-d" }) });
    // Each id cited in the rows has its persisted locator here: a and b on the evidence, c and d
    // on the document.
    const DossierExportContext context("case-1", DossierExportRequest(7, std::move(items)),
                                       { persisted("loc-a", "ev-1", false), persisted("loc-b", "ev-1", false),
                                         persisted("loc-c", "doc-1", true), persisted("loc-d", "doc-1", true) });
    const DossierAPIClient client(APIConfiguration { service.baseURL() }, nullptr);
    const auto session = nativeSession();
    const DossierTOTPRequest code = [](std::stop_token) { return std::string("123456"); };
    // This export is outside the loop and its result is dropped, so opening the connection does
    // not weigh on the first measured run.
    client.createExportJob("case-1", context, "dossier.case-1.key", session, code);  // warm the connection

    double wallSeconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // The same key is sent each time; the scripted service does not look at it and answers
        // with the same job.
        benchmark::DoNotOptimize(client.createExportJob("case-1", context, "dossier.case-1.key", session, code));
        wallSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // Without a delay the floor is zero and there is no ratio to form, so the counter is left out.
    if (state.range(0) > 0) {
        const double floorSeconds = floorAnswers * static_cast<double>(state.range(0)) / 1000.0;
        // If 20 iterations take 6 s together, one takes 0.3 s, and over a floor of 0.24 s that
        // gives 1.25.
        state.counters["wallOverFloor"] = wallSeconds / static_cast<double>(state.iterations()) / floorSeconds;
    }
}
// Real time is used because an export mostly waits for answers, which CPU time would not show. The
// run with 0 gives the cost without any added delay.
BENCHMARK(BM_DossierCreateExportJob)->Arg(20)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

} // namespace

BENCHMARK_MAIN();
