/*
 * Turns dossier operations into HTTP calls on the native professional channel and hands back
 * decoded records that have been matched against what was asked for. Arguments are checked before
 * a path is built, send applies the size cap and sorts failures, the contract decoder builds the
 * record, and requireBound compares its identifiers with the request. Document reads first obtain
 * a clearance from a preflight, while evidence text and export jobs go through the step-up runner.
 * loadWorkbench combines the single reads on several threads that share one stop source, one
 * request budget and one limiter.
 */
#include "Dossier/DossierAPIClient.h"

#include "Dlp/DlpExceptionCalls.h"
#include "Dossier/DossierClientRecords.h"
#include "Dossier/DossierContractDecoder.h"
#include "Dossier/DossierEvidenceText.h"
#include "Dossier/DossierPerformance.h"
#include "Dossier/DossierRules.h"
#include "Dossier/StrictDossier.h"
#include "Transport/ProfessionalStepUp.h"
#include "Transport/StepUpWrite.h"
#include "Transport/TransportError.h"
#include "Transport/UnicodeText.h"
#include "Transport/ValueForms.h"

#include <array>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <span>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

namespace varnel {

using namespace dossier;

// loadWorkbench cuts its lists to the client's limits and passes them to the snapshot, so the two
// pairs of limits have to agree. Changing one side alone stops the build here.
static_assert(DossierAPIClient::maximumEvidenceResources == DossierWorkbenchSnapshot::maximumEvidences);
static_assert(DossierAPIClient::maximumDocumentResources == DossierWorkbenchSnapshot::maximumDocuments);

// Everything one resource contributes to a workbench. A child thread fills it in loadSourceBundle,
// and the parent merges it into the snapshot's collections once all the children have ended.
struct DossierAPIClient::DossierSourceBundle
{
    DossierResource resource;
    DossierSourceIndex index;
    std::vector<DossierPersistedLocator> locators;
    std::vector<DossierCursorObservation> cursorObservations;
};

namespace {

constexpr std::string_view locatorPageSize = "100";

// An identifier as one path segment. Identifiers have passed the identifier rule, so encoding never yields
// nothing and never a dot segment.
std::string segment(std::string_view identifier)
{
    return percentEncodePath(identifier, "/?#%");
}

// The common root of a resource's routes, to which callers append the source version, locator,
// page or preflight part. An evidence "e1" gives "/evidences/e1"; a resource of any other kind
// goes under "/documents/".
std::string resourcePath(const DossierResource &resource)
{
    return (resource.kind() == DossierResourceKind::evidence ? "/evidences/" : "/documents/") + segment(resource.id());
}

// For answers that decode properly but speak of something other than what was asked for. Bad
// arguments go through requireInput instead, and a malformed answer is invalidContract, so callers
// can tell the three apart.
void requireBound(bool holds)
{
    if (!holds)
        throw DossierClientError(DossierClientError::Kind::resourceMismatch);
}

// Runs the work on a thread of its own, or here and now when no thread can be had.
std::jthread startChild(const std::function<void()> &work)
{
    // The work has to catch its own exceptions, because one that leaves a thread function ends the
    // process. It takes no stop token, so the jthread's own stop request does not reach it;
    // cancellation comes through the token the work has captured.
    try {
        return std::jthread(work);
    } catch (const std::system_error &) {
        // The caller is blocked until the work is done, and the returned jthread is empty. That is
        // why the joins in this code ask joinable() first.
        work();
        return {};
    }
}

// Joining an empty or already joined thread would throw, so those are passed over. Error paths can
// therefore call this when some threads have been joined before.
void joinAll(std::span<std::jthread> threads)
{
    for (std::jthread &thread : threads) {
        if (thread.joinable())
            thread.join();
    }
}

} // namespace

DossierAPIClient::DossierAPIClient(APIConfiguration configuration, std::shared_ptr<HttpSession> session)
    : m_client(std::move(configuration), std::move(session))
{
}

// Runs before the identifier is placed in a path, since segment() relies on the identifier rule
// having been met.
void DossierAPIClient::validateCaseID(std::string_view caseID)
{
    requireInput(StrictDossier::isIdentifier(caseID));
}

HttpRequest DossierAPIClient::makeRequest(const FirmProfessionalNativeSession &session, std::string method,
                                          std::string_view path, std::optional<std::string> jsonBody,
                                          const QueryItems &queryItems, const HttpHeaders &extraHeaders) const
{
    HttpRequest request
        = m_client.makeNativeProfessionalRequest(session, std::move(method), path, std::move(jsonBody), queryItems);
    // Applied after the channel has built the request, so these headers go on top of the ones it
    // set itself.
    for (const auto &[name, value] : extraHeaders)
        request.setHeader(name, value);
    return request;
}

// The native channel with the dossier's own read cap. Nothing is read past the limit: a 2xx over it breaks the
// contract (the channel itself would call it an invalid server response), and an error body over it is treated
// as having no envelope, its status and challenge header still reaching the caller.
std::string DossierAPIClient::send(const HttpRequest &request, std::size_t limit, std::stop_token stop) const
{
    HttpResponse response;
    try {
        response = m_client.perform(request, limit, stop);
    } catch (const TransportError &error) {
        // Only an unusable response is translated into the channel's error. Other transport
        // failures, cancellation among them, pass through with their own kind.
        if (error.kind() == TransportError::Kind::invalidResponse)
            throw BaseProfessionalClientError(BaseProfessionalClientError::Kind::invalidServerResponse);
        throw;
    }
    if (response.status < 100)
        throw BaseProfessionalClientError(BaseProfessionalClientError::Kind::invalidServerResponse);
    if (response.status < 200 || response.status > 299) {
        // An error body is read for its envelope only within the ordinary cap, whatever this read allows.
        if (response.body.size() > maximumResponseBytes)
            response.bodyExceededLimit = true;
        throw FirmAPIClient::nativeProfessionalHTTPError(response);
    }
    // Reached only by a 2xx. The flag covers a body that was cut off while reading, the size a
    // body that arrived whole but is longer than this call allows.
    if (response.bodyExceededLimit || response.body.size() > limit)
        throw DossierClientError(DossierClientError::Kind::invalidContract);
    // The body is a member of a local object, which a plain return would copy; the explicit move
    // avoids copying what may be a large text.
    return std::move(response.body);
}

// Sends and decodes in one step under the ordinary cap. Calls that need a larger cap, a decoder
// that knows the resource, or their own reading of the status use send or a step-up policy
// directly.
template <typename T>
T DossierAPIClient::read(const HttpRequest &request, std::stop_token stop) const
{
    return DossierContractDecoder::decode<T>(send(request, maximumResponseBytes, stop));
}

// Besides serving callers directly, this is the first read of a workbench load and the first check
// before an export is sent again, where its case version is compared with the one in the export
// request.
DossierQuality DossierAPIClient::loadQuality(const std::string &caseID, const FirmProfessionalNativeSession &session,
                                             std::stop_token stop) const
{
    validateCaseID(caseID);
    auto quality = read<DossierQuality>(makeRequest(session, "GET", "/cases/" + segment(caseID) + "/dossier/quality"),
                                        stop);
    requireBound(unicode::nfcEquals(quality.caseID, caseID));
    return quality;
}

// The resource is validated before its identifier goes into the path, and the caller receives the
// index that validated(resource) yields, not the freshly decoded one.
DossierSourceIndex DossierAPIClient::loadCurrentSource(const DossierResource &resource,
                                                       const FirmProfessionalNativeSession &session,
                                                       std::stop_token stop) const
{
    resource.validate();
    const auto index = read<DossierSourceIndex>(
        makeRequest(session, "GET", resourcePath(resource) + "/source-versions/current"), stop);
    return index.validated(resource);
}

// Asks the service to clear one particular view of a document and returns the clearance
// identifier, which the following request carries as "clearance_id". The caller builds the
// selector it expects to be cleared, such as "source:3:page:12", and the answer has to name the
// same view.
std::string DossierAPIClient::documentRepresentationClearance(
    const DossierResource &resource, DossierDocumentRepresentation representation,
    std::optional<std::int64_t> sourceVersion, std::optional<std::int64_t> pageNumber,
    const std::optional<std::string> &locatorID, const std::string &expectedSelector,
    const FirmProfessionalNativeSession &session, std::stop_token stop) const
{
    requireInput(resource.kind() == DossierResourceKind::document);
    const DossierDocumentRepresentationPreflightRequest body { representation, sourceVersion, pageNumber, locatorID };
    const auto preflight = read<DossierDocumentRepresentationPreflight>(
        makeRequest(session, "POST", resourcePath(resource) + "/representation-preflights",
                    encodeDossierJSON(body.toJSON())),
        stop);
    // The representation, the recipient and the selector are compared before the clearance is used
    // in any way, so an answer for another user or another page cannot supply the identifier, not
    // even to the approval error below.
    requireBound(preflight.representation == representation);
    requireBound(unicode::nfcEquals(preflight.recipientUserID, session.actorUserID));
    requireBound(unicode::nfcEquals(preflight.resourceSelector, expectedSelector));
    // A clearance that is not usable still has an identifier. It travels in the exception, which
    // lets the caller refer to the clearance that needs approval.
    if (!preflight.isUsable())
        throw DossierClientError::documentRepresentationApprovalRequired(preflight.clearanceID);
    return preflight.clearanceID;
}

std::vector<DossierEvidence> DossierAPIClient::listEvidence(const std::string &caseID,
                                                            const FirmProfessionalNativeSession &session,
                                                            std::stop_token stop) const
{
    auto list = read<DossierEvidenceList>(
        makeRequest(session, "GET", "/evidences", std::nullopt, { { "case_id", caseID } }), stop);
    // A single item from another case refuses the whole list; foreign items are not filtered out.
    for (const DossierEvidence &evidence : list.items)
        requireBound(unicode::nfcEquals(evidence.caseID, caseID));
    return std::move(list.items);
}

std::vector<DossierDocument> DossierAPIClient::listDocuments(const std::string &caseID,
                                                             const FirmProfessionalNativeSession &session,
                                                             std::stop_token stop) const
{
    // The case is part of the path here, whereas the evidence list takes it as a query item. The
    // check on the answer is the same for both.
    auto list = read<DossierDocumentList>(makeRequest(session, "GET", "/documents/case/" + segment(caseID)), stop);
    for (const DossierDocument &document : list.items)
        requireBound(unicode::nfcEquals(document.caseID, caseID));
    return std::move(list.items);
}

// Fetches one page of locators; without a cursor it is the first. For a document this means two
// requests, the clearance preflight and then the page itself, and a refused clearance ends the
// call before the page is requested.
DossierLocatorPage DossierAPIClient::loadLocatorPage(const DossierResource &resource,
                                                     const std::optional<std::string> &cursor,
                                                     const FirmProfessionalNativeSession &session,
                                                     std::stop_token stop) const
{
    QueryItems queryItems { { "page_size", std::string(locatorPageSize) } };
    if (cursor)
        queryItems.emplace_back("cursor", *cursor);
    if (resource.kind() == DossierResourceKind::document) {
        // Every page of a document is cleared on its own.
        const std::string selector = "source:" + std::to_string(resource.version().value_or(0)) + ":locators";
        // The selector names the source version but not the cursor, so for version 3 each page is
        // cleared under the same text, "source:3:locators". The clearance still comes from a new
        // preflight for each page.
        queryItems.emplace_back("clearance_id",
                                documentRepresentationClearance(resource,
                                                                DossierDocumentRepresentation::sourceLocatorList,
                                                                std::nullopt, std::nullopt, std::nullopt, selector,
                                                                session, stop));
    }
    return read<DossierLocatorPage>(
        makeRequest(session, "GET", resourcePath(resource) + "/source-locators", std::nullopt, queryItems), stop);
}

// A cursor cycle longer than one step is not recognised here: the load's budget ends it.
DossierAPIClient::DossierSourceBundle DossierAPIClient::loadSourceBundle(const DossierResource &resource,
                                                                         const FirmProfessionalNativeSession &session,
                                                                         DossierRequestBudget &budget,
                                                                         std::stop_token stop) const
{
    // One consume() precedes the source read and one precedes each locator page. The clearance
    // preflight of a document page is not counted separately: a document with two locator pages
    // calls consume() three times and sends five requests, one for the source and two for each
    // page.
    budget.consume();
    DossierSourceBundle bundle { resource, loadCurrentSource(resource, session, stop), {}, {} };
    std::unordered_set<std::string> seen;
    std::optional<std::string> cursor;
    for (;;) {
        budget.consume();
        DossierLocatorPage page = loadLocatorPage(resource, cursor, session, stop);
        for (DossierLocatorEnvelopeView &item : page.items) {
            // A locator that turns up again on a later page is kept once, in its first form. The
            // key is computed before the identifier is moved out of the item, so the order of
            // these two lines matters.
            if (seen.insert(canonicalKey(item.id)).second)
                bundle.locators.emplace_back(std::move(item.id), std::move(item.locator), resource);
        }
        DossierCursorObservation observation { cursor, page.nextCursor };
        // Checked before another request is made. A page requested with cursor A that names A as
        // the next one would otherwise be fetched again and again; a loop from A to B and back to
        // A passes here and runs until the budget is used up.
        if (!observation.advanced())
            throw DossierClientError(DossierClientError::Kind::cursorDidNotAdvance);
        bundle.cursorObservations.push_back(std::move(observation));
        // The last page's observation has been stored by now, so the recorded chain includes the
        // step that ended it.
        if (!page.nextCursor)
            return bundle;
        cursor = std::move(page.nextCursor);
    }
}

// Loads the case's quality, evidence and documents, then the source index and locators of each
// resource, and builds the snapshot after all threads have been joined. There is no partial
// result: the first failure picked up by the parent is rethrown and everything gathered so far is
// dropped.
DossierWorkbenchSnapshot DossierAPIClient::loadWorkbench(const std::string &caseID,
                                                         const FirmProfessionalNativeSession &session,
                                                         std::stop_token stop) const
{
    validateCaseID(caseID);

    // The load's own stop: the caller's stop reaches it, and the first failure stops every other read.
    std::stop_source loadStop;
    // The link runs one way. A stop by the caller reaches the load, at once if it was requested
    // before this line, while stopping the load after a failure leaves the caller's token
    // untouched.
    const std::stop_callback forwardStop(stop, [&loadStop] { loadStop.request_stop(); });
    const std::stop_token childStop = loadStop.get_token();
    // Shared by reference among all child threads, so both phases draw on the same allowance. Its
    // final count is handed to the snapshot.
    DossierRequestBudget budget;

    // Phase one: quality, evidence list and document list at once; failures ranked in that order.
    std::optional<DossierQuality> quality;
    std::vector<DossierEvidence> evidences;
    std::vector<DossierDocument> documents;
    std::array<std::exception_ptr, 3> caseReadErrors;
    {
        // Wraps a read so that its exception is kept for the parent and does not leave the thread.
        // Each read writes only its own result and its own error slot, and the parent looks at
        // them after joining that thread, so no lock is needed.
        const auto caseRead = [&](std::size_t slot, std::function<void()> work) {
            return [&, slot, work = std::move(work)] {
                try {
                    budget.consume();
                    work();
                } catch (...) {
                    caseReadErrors[slot] = std::current_exception();
                }
            };
        };
        std::array<std::jthread, 3> caseReads {
            startChild(caseRead(0, [&] { quality = loadQuality(caseID, session, childStop); })),
            startChild(caseRead(1, [&] { evidences = listEvidence(caseID, session, childStop); })),
            startChild(caseRead(2, [&] { documents = listDocuments(caseID, session, childStop); })),
        };
        // Joining in slot order is what ranks the failures. If evidence and documents both fail,
        // the evidence error is thrown, even if the document read failed earlier. It also means
        // that a failure in slot 2 is noticed only after slots 0 and 1 have ended.
        for (std::size_t slot = 0; slot < caseReads.size(); ++slot) {
            if (caseReads[slot].joinable())
                caseReads[slot].join();
            if (caseReadErrors[slot]) {
                loadStop.request_stop();
                // The children hold references to local variables of this function, so they must
                // have ended before the exception unwinds them. The stop request just before keeps
                // this wait short.
                joinAll(caseReads);
                std::rethrow_exception(caseReadErrors[slot]);
            }
        }
    }

    // A list over the limit is cut, not refused. It happens before the queue is built, so
    // resources beyond the cut cause no reads and do not appear in the snapshot either.
    if (evidences.size() > maximumEvidenceResources)
        evidences.resize(maximumEvidenceResources);
    if (documents.size() > maximumDocumentResources)
        documents.resize(maximumDocumentResources);

    // One index per identifier: a repeated one would let one resource's source stand in for another's.
    std::vector<DossierResource> queue;
    std::unordered_set<std::string> identifiers;
    for (const DossierEvidence &evidence : evidences)
        queue.push_back(DossierResource::evidence(evidence.id, evidence.caseID));
    for (const DossierDocument &document : documents)
        queue.push_back(DossierResource::document(document.id, document.caseID, document.version));
    // Evidence and documents share one set, because the source indices are later keyed by
    // identifier alone, without the kind. An evidence "a1" next to a document "a1" therefore ends
    // the load before any source is read.
    for (const DossierResource &resource : queue) {
        if (!identifiers.insert(canonicalKey(resource.id())).second)
            throw DossierClientError(DossierClientError::Kind::invalidContract);
    }

    // Phase two: one child per resource, four at a time; bundles gathered in the order they finish.
    DossierRequestLimiter limiter;
    // Both vectors get their full size before a thread starts. Each child writes to its own
    // element and nothing is appended later, so elements do not move while other threads use them.
    std::vector<std::optional<DossierSourceBundle>> bundles(queue.size());
    std::vector<std::exception_ptr> bundleErrors(queue.size());
    std::mutex finishedMutex;
    // The parent waits here without a stop token. That works because a stopped child still
    // reports, with an error, so the parent is woken after a cancellation too.
    std::condition_variable finishedChanged;
    std::deque<std::size_t> finished;
    std::vector<std::size_t> collected;
    {
        // Children reach the limiter in queue order: each waits until the one before it holds a place. Racing
        // threads would queue in any order, and a document admitted among the shorter evidence loads can leave
        // places idle at the end of the load.
        std::mutex turnMutex;
        // The _any variant is needed for the wait that takes a stop token; the plain condition
        // variable has none.
        std::condition_variable_any turnChanged;
        // The slot that may ask the limiter next, guarded by turnMutex. It moves on only when a
        // child has obtained its place.
        std::size_t turn = 0;
        std::vector<std::jthread> children;
        children.reserve(queue.size());
        // The error is stored and the slot queued under one lock. When the parent takes a slot
        // from the queue it therefore also sees that slot's error and the bundle written before
        // the report.
        const auto report = [&](std::size_t slot, std::exception_ptr error) {
            {
                const std::lock_guard lock(finishedMutex);
                bundleErrors[slot] = std::move(error);
                finished.push_back(slot);
            }
            finishedChanged.notify_one();
        };
        for (std::size_t slot = 0; slot < queue.size(); ++slot) {
            children.push_back(startChild([&, slot] {
                try {
                    {
                        std::unique_lock lock(turnMutex);
                        // The wait yields false only if the load was stopped and it is not this
                        // child's turn. If a child is stopped while waiting in the limiter, the
                        // turn stays where it is, and those behind it leave through this branch.
                        if (!turnChanged.wait(lock, childStop, [&] { return turn == slot; }))
                            throw TransportError(TransportError::Kind::cancelled);
                    }
                    // With six resources and four places, slots 0 to 3 enter one after another,
                    // slot 4 waits in the limiter, and slot 5 is still held at the turn check
                    // until slot 4 has its place.
                    limiter.withPermit(
                        [&] {
                            {
                                const std::lock_guard lock(turnMutex);
                                // Advanced before the bundle is loaded. Doing it afterwards would
                                // let the next child in only when this one had finished, and the
                                // loads would run one at a time.
                                ++turn;
                            }
                            // All waiters have to wake, since each looks for its own slot number;
                            // waking a single one could pick a child whose turn it is not and
                            // leave the right one asleep.
                            turnChanged.notify_all();
                            try {
                                bundles[slot] = loadSourceBundle(queue[slot], session, budget, childStop);
                                report(slot, nullptr);
                            } catch (...) {
                                // Reported and stopped while the place is still held: no queued bundle starts
                                // after a failure, and this error is the first the parent meets.
                                report(slot, std::current_exception());
                                loadStop.request_stop();
                            }
                        },
                        childStop);
                } catch (...) {
                    report(slot, std::current_exception());  // stopped while waiting for a place
                }
            }));
        }
        // Counts successful bundles. The loop ends when each slot has reported without an error,
        // or through the throw below.
        while (collected.size() < queue.size()) {
            std::size_t slot = 0;
            {
                std::unique_lock lock(finishedMutex);
                finishedChanged.wait(lock, [&] { return !finished.empty(); });
                slot = finished.front();
                finished.pop_front();
            }
            // Slots arrive in the order they finished, so the failure that set off the stop is met
            // before the cancellations it causes in the other children. The element can be read
            // without the lock because its child wrote it before reporting.
            if (bundleErrors[slot]) {
                loadStop.request_stop();
                // The children use the queue, the budget and the mutexes by reference, so all of
                // them are joined before the exception leaves this scope.
                joinAll(children);
                std::rethrow_exception(bundleErrors[slot]);
            }
            collected.push_back(slot);
        }
        // A child reports a little before its thread ends and may still be giving back its place
        // in the limiter. Joining here makes sure that nothing touches the shared state any more.
        joinAll(children);
    }

    std::map<std::string, DossierSourceIndex> sourceIndices;
    std::vector<DossierPersistedLocator> locators;
    std::vector<DossierCursorObservation> observations;
    // Merging follows the finishing order, so the sequence of locators and observations can differ
    // from one load to the next. Callers should not read the order of the lists into it; the
    // source indices are sorted by identifier.
    for (const std::size_t slot : collected) {
        // The optional is filled for each collected slot, because a slot enters this list only
        // after its child reported success.
        DossierSourceBundle &bundle = *bundles[slot];
        // No entry can be lost to an existing key here, since repeated identifiers were refused
        // before the second phase.
        sourceIndices.emplace(bundle.resource.id(), std::move(bundle.index));
        locators.insert(locators.end(), bundle.locators.begin(), bundle.locators.end());
        observations.insert(observations.end(), bundle.cursorObservations.begin(), bundle.cursorObservations.end());
    }
    return DossierWorkbenchSnapshot(caseID, std::move(quality), std::move(evidences), std::move(documents),
                                    std::move(sourceIndices), locators, std::move(observations), budget.count());
}

// Asks the service for the present state of one locator. A document needs a clearance for that
// single locator first, and the resource is passed to the decoder because the answer is read in
// relation to it.
DossierPersistedLocator DossierAPIClient::resolveLocator(const DossierResource &resource, const std::string &locatorID,
                                                         const FirmProfessionalNativeSession &session,
                                                         std::stop_token stop) const
{
    resource.validate();
    requireInput(StrictDossier::isIdentifier(locatorID));
    nlohmann::ordered_json body;
    body["locator_id"] = locatorID;
    QueryItems queryItems;
    // For version 3 and locator "loc-7" the expected selector is "source:3:locator:loc-7". The
    // locator identifier also goes into the preflight, so the clearance is asked for this locator
    // and not for the whole list.
    if (resource.kind() == DossierResourceKind::document) {
        const std::string selector = "source:" + std::to_string(resource.version().value_or(0)) + ":locator:" + locatorID;
        queryItems.emplace_back("clearance_id",
                                documentRepresentationClearance(resource,
                                                                DossierDocumentRepresentation::sourceLocatorResolve,
                                                                std::nullopt, std::nullopt, locatorID, selector,
                                                                session, stop));
    }
    const std::string answer = send(makeRequest(session, "POST", resourcePath(resource) + "/source-locators/resolve",
                                                encodeDossierJSON(body), queryItems),
                                    maximumResponseBytes, stop);
    return DossierContractDecoder::decodeLocator(answer, resource);
}

DossierRetrievalPlan DossierAPIClient::buildRetrievalPlan(const std::string &caseID,
                                                          const DossierRetrievalCriteria &criteria,
                                                          const FirmProfessionalNativeSession &session,
                                                          std::stop_token stop) const
{
    validateCaseID(caseID);
    auto plan = read<DossierRetrievalPlan>(makeRequest(session, "POST",
                                                       "/cases/" + segment(caseID) + "/dossier/retrieval-plan",
                                                       encodeDossierJSON(criteria.toJSON())),
                                           stop);
    // The plan has to name the case it was requested for; the same rule holds for the statement
    // bundle below.
    requireBound(unicode::nfcEquals(plan.caseID, caseID));
    return plan;
}

DossierStatementBundle DossierAPIClient::buildStatementBundle(const std::string &caseID,
                                                              std::int64_t expectedCaseVersion,
                                                              const std::vector<DossierStatementDraft> &drafts,
                                                              const FirmProfessionalNativeSession &session,
                                                              std::stop_token stop) const
{
    validateCaseID(caseID);
    // Refused before anything is sent: a case version below 1, an empty list of drafts, and more
    // drafts than one command may hold.
    requireInput(expectedCaseVersion >= 1 && !drafts.empty()
                 && drafts.size() <= DossierStatementBundleCommand::maximumDrafts);
    const DossierStatementBundleCommand command { expectedCaseVersion, drafts };
    auto bundle = read<DossierStatementBundle>(makeRequest(session, "POST",
                                                           "/cases/" + segment(caseID) + "/dossier/statement-bundle",
                                                           encodeDossierJSON(command.toJSON())),
                                               stop);
    requireBound(unicode::nfcEquals(bundle.caseID, caseID));
    return bundle;
}

// Creates an export job through the step-up runner. This method supplies the policy: the request
// to send, how a challenge and a code are recognised, what must still be true before sending
// again, and how failures are named. The final answer is decoded into the job's status.
DossierExportJobStatus DossierAPIClient::createExportJob(const std::string &caseID, const DossierExportContext &context,
                                                         const std::string &idempotencyKey,
                                                         const FirmProfessionalNativeSession &session,
                                                         const DossierTOTPRequest &requestTOTP,
                                                         std::stop_token stop) const
{
    using Kind = DossierClientError::Kind;
    validateCaseID(caseID);
    session.validate();
    // The context carries its own case identifier, and a context prepared for another case is
    // turned away before its request is encoded under this path.
    requireInput(unicode::nfcEquals(context.caseID(), caseID));
    requireInput(StrictDossier::isIdentifier(idempotencyKey));

    // Encoded once: every attempt sends these bytes under the same key. The case, its sources and locators are
    // what the write is bound to; they are read again after the verification instead of being prepared twice.
    const PreparedStepUpWrite<int> write { 0, "POST", "/cases/" + segment(caseID) + "/dossier/export-jobs",
                                           encodeDossierJSON(context.request().toJSON()) };
    // The callbacks below capture local variables and parameters by reference. That holds because
    // the policy is used up by runStepUpWrite before this method returns.
    StepUpWritePolicy<int> policy;
    policy.stepUpCode = std::string(exportStepUpCode);
    policy.isChallenge = StrictDossier::isOpaque;
    policy.isCode = isDossierOneTimeCode;
    policy.prepare = [&write] { return write; };
    // Kept by the runner along with the write, so that repeated attempts reach the service under
    // the key given by the caller.
    policy.keptHeaders = { { "Idempotency-Key", idempotencyKey } };
    // Goes through this class's send, so the export has the same size cap and error sorting as the
    // ordinary reads.
    policy.send = [this](const HttpRequest &request, std::stop_token sendStop) {
        return send(request, maximumResponseBytes, sendStop);
    };
    policy.confirmUnchanged = [&] { requireExportStateUnchanged(context, session, stop); };
    // A repeat carries the same bytes and the same Idempotency-Key as the attempt before it,
    // because prepare returns the one write encoded above.
    policy.repeatResendAfterUnavailable = true;
    // Four kinds have a counterpart among the dossier errors and are translated. The others keep
    // their base kind, unlike in the evidence text preflight, where the rest becomes
    // invalidContract.
    policy.failure = [](BaseProfessionalClientError::Kind kind) {
        switch (kind) {
        case BaseProfessionalClientError::Kind::missingStepUpChallenge:
            return std::make_exception_ptr(DossierClientError(Kind::missingStepUpChallenge));
        case BaseProfessionalClientError::Kind::invalidTOTP:
            return std::make_exception_ptr(DossierClientError(Kind::invalidTOTP));
        case BaseProfessionalClientError::Kind::stateDrift:
            return std::make_exception_ptr(DossierClientError(Kind::stateDrift));
        case BaseProfessionalClientError::Kind::secondStepUpRejected:
            return std::make_exception_ptr(DossierClientError(Kind::secondStepUpRejected));
        default:
            return std::make_exception_ptr(BaseProfessionalClientError(kind));
        }
    };
    // The runner asks for a code whenever the demand came; without a callback there is none to give.
    const DossierTOTPRequest noCode = [](std::stop_token) { return std::string(); };
    return DossierContractDecoder::decode<DossierExportJobStatus>(
        runStepUpWrite(m_client, session, policy, requestTOTP ? requestTOTP : noCode, stop));
}

// One read after another, stopping at the first difference; each resource's source is read once.
void DossierAPIClient::requireExportStateUnchanged(const DossierExportContext &context,
                                                   const FirmProfessionalNativeSession &session,
                                                   std::stop_token stop) const
{
    // A difference is reported as stateDrift. A read that fails, or an answer bound to another
    // resource, keeps its own error and is not presented as drift.
    const auto drift = [] { return DossierClientError(DossierClientError::Kind::stateDrift); };
    // An export prepared at case version 7 is stopped here if the case is now at version 8, before
    // any source is read.
    if (loadQuality(context.caseID(), session, stop).caseVersion != context.request().expectedCaseVersion())
        throw drift();
    // Keeps the source index of each resource for the duration of the check. Three locators of one
    // document cost one source read and three resolves.
    std::unordered_map<DossierResource, DossierSourceIndex> sources;
    for (const DossierPersistedLocator &persisted : context.locators()) {
        auto source = sources.find(persisted.resource());
        if (source == sources.end())
            source = sources.emplace(persisted.resource(), loadCurrentSource(persisted.resource(), session, stop)).first;
        const DossierSourceIndex &index = source->second;
        const DossierSourceLocator &locator = persisted.locator();
        // The locator must still point at the current source in three respects: the version, the
        // file's hash and the extraction snapshot. A new extraction of an unchanged file is
        // therefore drift as well.
        if (index.sourceVersion != locator.sourceVersion || !unicode::nfcEquals(index.sourceSHA256, locator.sourceSHA256)
            || !unicode::nfcEquals(index.extractionSnapshotID, locator.extractionSnapshotID))
            throw drift();
        // Matching the source is not enough, as the locator itself may have changed. It is
        // resolved again, and its identifier, content and resource are compared with the ones in
        // the context.
        const DossierPersistedLocator resolved = resolveLocator(persisted.resource(), persisted.id(), session, stop);
        if (!unicode::nfcEquals(resolved.id(), persisted.id()) || resolved.locator() != locator
            || resolved.resource() != persisted.resource())
            throw drift();
    }
}

std::vector<DossierExportJobStatus> DossierAPIClient::listRecentExportJobs(const std::string &caseID, int limit,
                                                                           const FirmProfessionalNativeSession &session,
                                                                           std::stop_token stop) const
{
    validateCaseID(caseID);
    // An out-of-range limit is adjusted, not refused: 0 asks for 1 job and 20 asks for 8.
    const int clamped = std::clamp(limit, 1, maximumRecentExports);
    auto list = read<DossierExportJobList>(makeRequest(session, "GET", "/cases/" + segment(caseID) + "/dossier/export-jobs",
                                                       std::nullopt, { { "limit", std::to_string(clamped) } }),
                                           stop);
    // The record already refuses more than 8; the cut stays as a guard.
    if (list.items.size() > static_cast<std::size_t>(maximumRecentExports))
        list.items.resize(maximumRecentExports);
    return std::move(list.items);
}

DossierExportJobStatus DossierAPIClient::getExportJobStatus(const std::string &caseID, const std::string &jobID,
                                                            const FirmProfessionalNativeSession &session,
                                                            std::stop_token stop) const
{
    validateCaseID(caseID);
    // The job identifier becomes a path segment, so it has to pass the identifier rule like the
    // case identifier before it.
    requireInput(StrictDossier::isIdentifier(jobID));
    auto status = read<DossierExportJobStatus>(
        makeRequest(session, "GET", "/cases/" + segment(caseID) + "/dossier/export-jobs/" + segment(jobID)), stop);
    requireBound(unicode::nfcEquals(status.jobID, jobID));
    return status;
}

DossierExportJobResult DossierAPIClient::getExportJobResult(const std::string &caseID, const std::string &jobID,
                                                            const FirmProfessionalNativeSession &session,
                                                            std::stop_token stop) const
{
    validateCaseID(caseID);
    requireInput(StrictDossier::isIdentifier(jobID));
    auto result = read<DossierExportJobResult>(
        makeRequest(session, "GET",
                    "/cases/" + segment(caseID) + "/dossier/export-jobs/" + segment(jobID) + "/result"),
        stop);
    // The job identifier comes from the result and the case identifier from its manifest, so both
    // parts are tied to the request before the result is handed out.
    requireBound(unicode::nfcEquals(result.jobID, jobID) && unicode::nfcEquals(result.manifest.caseID, caseID));
    return result;
}

// Marks an error body above the ordinary cap as exceeded, so that the error is built without
// reading an envelope from it. The response is taken by value because the flag is changed on it.
FirmProfessionalHTTPError DossierAPIClient::evidenceTextHTTPError(HttpResponse response)
{
    if (response.body.size() > maximumResponseBytes)
        response.bodyExceededLimit = true;
    return FirmAPIClient::nativeProfessionalHTTPError(response);
}

// Obtains the evidence text preflight and returns its body undecoded; loadPage decodes it. If the
// service asks for verification, the challenge is taken from the 428 body, exchanged with the
// user's code for a grant, and the write goes out again through the runner.
std::string DossierAPIClient::createEvidenceTextPreflight(const std::string &evidenceID, const std::string &body,
                                                          const FirmProfessionalNativeSession &session,
                                                          const DossierTOTPRequest &requestTOTP,
                                                          std::stop_token stop) const
{
    using Kind = DossierClientError::Kind;
    // The preflight's answers are judged here, not by the channel: its 428 body carries the challenge, and a
    // first answer of 2xx is the clearance itself.
    StepUpWritePolicy<int> policy;
    policy.stepUpCode = std::string(DossierEvidenceTextStepUpEnvelope::stepUpCode);
    policy.isCode = isDossierOneTimeCode;
    policy.prepare = [&] {
        return PreparedStepUpWrite<int> { 0, "POST", "/evidences/" + segment(evidenceID) + "/text-access-preflights",
                                          body };
    };
    policy.firstAnswerMayBeFinal = true;
    // The order of the checks matters: 428 is taken out before the general test for statuses
    // outside 2xx, which would otherwise turn the demand for a code into an ordinary HTTP error.
    policy.send = [this](const HttpRequest &request, std::stop_token sendStop) {
        HttpResponse response;
        try {
            response = m_client.perform(request, maximumResponseBytes, sendStop);
        } catch (const TransportError &error) {
            if (error.kind() == TransportError::Kind::invalidResponse)
                throw DossierClientError(Kind::invalidContract);
            throw;
        }
        if (response.status < 100)
            throw DossierClientError(Kind::invalidContract);
        // Thrown as a value of its own so that it can reach challengeFromBody. The second member
        // tells whether the body was read whole.
        if (response.status == 428)
            throw StepUpDemandInBody { std::move(response.body), !response.bodyExceededLimit };
        if (response.status < 200 || response.status > 299)
            throw evidenceTextHTTPError(std::move(response));
        if (response.bodyExceededLimit || response.body.size() > maximumResponseBytes)
            throw DossierClientError(Kind::invalidContract);
        return std::move(response.body);
    };
    policy.challengeFromBody = [&](const StepUpDemandInBody &demand) {
        // A truncated body is refused without trying to decode it, as its challenge could not be
        // relied on.
        if (!demand.complete)
            throw DossierClientError(Kind::invalidContract);
        const auto envelope = DossierContractDecoder::decode<DossierEvidenceTextStepUpEnvelope>(demand.body);
        // The demand has to be about the evidence being opened; a code is not requested for a
        // challenge that names another one. A caller without a code callback ends here too, with
        // invalidContract.
        if (!unicode::nfcEquals(envelope.detail.evidenceID, evidenceID) || !requestTOTP)
            throw DossierClientError(Kind::invalidContract);
        return envelope.detail.challenge;
    };
    policy.verify = [&](const std::string &challenge, const std::string &code, std::stop_token verifyStop) {
        std::string exchangeBody = encodeDossierJSON(DossierEvidenceTextStepUpRequest { challenge, code }.toJSON());
        HttpRequest request = makeRequest(session, "POST", "/evidences/" + segment(evidenceID) + "/text-access-step-up",
                                          exchangeBody);
        // makeRequest received a copy, so overwriting this string does not change the request that
        // is sent next.
        std::fill(exchangeBody.begin(), exchangeBody.end(), '\0');
        const auto grant = DossierContractDecoder::decode<DossierEvidenceTextStepUpGrant>(
            send(request, maximumResponseBytes, verifyStop));
        return ProfessionalStepUpGrantResponse { grant.stepUpGrant, grant.expiresIn };
    };
    // Only a wrong code and a rejected second step keep their meaning for the caller. Whatever
    // else the runner reports counts as a breach of the preflight's contract.
    policy.failure = [](BaseProfessionalClientError::Kind kind) {
        switch (kind) {
        case BaseProfessionalClientError::Kind::invalidTOTP:
            return std::make_exception_ptr(DossierClientError(Kind::invalidTOTP));
        case BaseProfessionalClientError::Kind::secondStepUpRejected:
            return std::make_exception_ptr(DossierClientError(Kind::secondStepUpRejected));
        default:
            return std::make_exception_ptr(DossierClientError(Kind::invalidContract));
        }
    };
    // Without a callback the envelope check above refuses the demand before any code is asked.
    const DossierTOTPRequest noCode = [](std::stop_token) { return std::string(); };
    return runStepUpWrite(m_client, session, policy, requestTOTP ? requestTOTP : noCode, stop);
}

DossierLoadedSourcePage DossierAPIClient::loadEvidencePage(const DossierResource &resource, std::int64_t sourceVersion,
                                                           std::int64_t pageNumber,
                                                           const std::string &preflightEventID,
                                                           const FirmProfessionalNativeSession &session,
                                                           std::stop_token stop) const
{
    const std::string path = resourcePath(resource) + "/source-versions/" + std::to_string(sourceVersion) + "/pages/"
                           + std::to_string(pageNumber);
    // Calls send directly because evidence text has a cap of its own, which read does not offer.
    auto page = DossierContractDecoder::decode<DossierEvidenceControlledSourcePage>(
        send(makeRequest(session, "GET", path, std::nullopt, { { "clearance_id", preflightEventID } }),
             maximumEvidenceTextResponseBytes, stop));
    // Evidence is counted in physical pages and documents in logical sections, so the pagination
    // kind is part of the match. Along with the evidence, clearance, version and page number, it
    // ensures that the text belongs to the page asked for.
    requireBound(unicode::nfcEquals(page.evidenceID, resource.id())
                 && unicode::nfcEquals(page.clearanceID, preflightEventID) && page.sourceVersion == sourceVersion
                 && page.pageNumber == pageNumber && page.paginationKind == DossierPaginationKind::physicalPages);
    return page;
}

// Reads the page with the clearance from an earlier preflight and makes no new one. The identifier
// is the clearance that loadPage passes along in its exception when it files a request, and it
// serves as "clearance_id" here. Documents are refused, as they have their own preflight.
DossierLoadedSourcePage DossierAPIClient::resumeEvidencePageAfterExceptionApproval(
    const DossierResource &resource, std::int64_t sourceVersion, std::int64_t pageNumber,
    const std::string &preflightEventID, const FirmProfessionalNativeSession &session, std::stop_token stop) const
{
    resource.validate();
    requireInput(resource.kind() == DossierResourceKind::evidence && sourceVersion >= 1 && pageNumber >= 1
                 && StrictDossier::isIdentifier(preflightEventID));
    return loadEvidencePage(resource, sourceVersion, pageNumber, preflightEventID, session, stop);
}

// Reads one page of source text by one of two routes. A document gets a clearance and then the
// page. Evidence gets a preflight, possibly with a one-time code, and then either the page or a
// filed exception request, which reaches the caller as an exception.
DossierLoadedSourcePage DossierAPIClient::loadPage(const DossierResource &resource, std::int64_t sourceVersion,
                                                   std::int64_t pageNumber,
                                                   const FirmProfessionalNativeSession &session,
                                                   const std::optional<std::string> &accessToken,
                                                   const DossierTOTPRequest &requestTOTP,
                                                   const DossierExceptionReasonRequest &requestExceptionReason,
                                                   std::stop_token stop) const
{
    resource.validate();
    requireInput(sourceVersion >= 1 && pageNumber >= 1);

    if (resource.kind() == DossierResourceKind::document) {
        // Version 3, page 12 is expected as "source:3:page:12". A clearance answer with any other
        // selector is refused before the page is requested.
        const std::string selector
            = "source:" + std::to_string(sourceVersion) + ":page:" + std::to_string(pageNumber);
        const std::string clearanceID
            = documentRepresentationClearance(resource, DossierDocumentRepresentation::sourcePageText, sourceVersion,
                                              pageNumber, std::nullopt, selector, session, stop);
        const std::string path = resourcePath(resource) + "/source-versions/" + std::to_string(sourceVersion)
                               + "/pages/" + std::to_string(pageNumber);
        auto page = read<DossierSourcePage>(
            makeRequest(session, "GET", path, std::nullopt, { { "clearance_id", clearanceID } }), stop);
        requireBound(page.sourceVersion == sourceVersion && page.pageNumber == pageNumber
                     && page.paginationKind == DossierPaginationKind::logicalSections);
        return page;
    }

    const DossierEvidenceTextAccessPreflightRequest body { sourceVersion, pageNumber };
    const auto preflight = DossierContractDecoder::decode<DossierEvidenceTextAccessPreflight>(
        createEvidenceTextPreflight(resource.id(), encodeDossierJSON(body.toJSON()), session, requestTOTP, stop));
    // Checked before the status is looked at, so neither the page read nor an exception request
    // can rest on a preflight for another page.
    requireBound(unicode::nfcEquals(preflight.evidenceID, resource.id())
                 && preflight.selection.sourceVersion == sourceVersion
                 && preflight.selection.pageNumber == pageNumber);
    // Approval is the single status that leads to the text. Any other one continues to the
    // exception request.
    if (preflight.status == DossierEvidenceTextAccessStatus::approved)
        return loadEvidencePage(resource, sourceVersion, pageNumber, preflight.clearanceID, session, stop);
    // Each path through this call ends in a throw, so control does not come back here and no page
    // has to be returned.
    fileEvidenceTextException(preflight, session, accessToken, requestExceptionReason, stop);
}

// The reason is asked for before the token is looked at, as the filing rules have it.
void DossierAPIClient::fileEvidenceTextException(const DossierEvidenceTextAccessPreflight &preflight,
                                                 const FirmProfessionalNativeSession &session,
                                                 const std::optional<std::string> &accessToken,
                                                 const DossierExceptionReasonRequest &requestExceptionReason,
                                                 std::stop_token stop) const
{
    using Kind = DossierClientError::Kind;
    if (!requestExceptionReason)
        throw DossierClientError(Kind::missingEvidenceTextExceptionReason);
    // The callback receives the preflight, so it can show what the reason is for. An empty
    // optional means that no reason was given and is handled like a missing callback.
    const std::optional<std::string> given = requestExceptionReason(preflight, stop);
    if (!given)
        throw DossierClientError(Kind::missingEvidenceTextExceptionReason);
    // Trimmed before it is measured, so spaces do not help to reach the minimum: "  urgent  "
    // counts as 6 characters and is refused. The trimmed text is also the one that gets filed.
    const std::string reason = unicode::trimmed(*given);
    if (!hasCharactersBetween(reason, 8, 500))
        throw DossierClientError(Kind::invalidEvidenceTextExceptionReason);
    if (!accessToken || accessToken->empty())
        throw DossierClientError(Kind::missingEvidenceTextExceptionAccessToken);
    // The binding's constructor throws if the identifier, version or scope breaks its rules, so a
    // preflight with an unusable policy release stops here and nothing is filed.
    const DlpExceptionPolicyBinding binding(preflight.policyReleaseID, preflight.policyReleaseVersion,
                                            preflight.policyScope);
    // Over the token channel with the account token, on this client's session.
    const DlpExceptionRequest filed = requestDlpException(m_client, preflight.clearanceID, binding,
                                                          session.actorUserID, reason, *accessToken, stop);
    // Successful filing also ends in an exception, because there is no page to show yet. It
    // carries the request's identifier for following the decision and the clearance identifier
    // needed to resume the page after approval.
    throw DossierClientError::evidenceTextExceptionRequested(filed.id, preflight.clearanceID);
}

} // namespace varnel
