/*
 * Reads F21 assignments and carries out three step-up writes: conflict check, opinion and
 * withdrawal. A write checks its arguments, then performF21Action gives runStepUpWrite a policy
 * whose prepare step loads the assignment and builds scope, path and body from it. The latest
 * assignment stays in lastRead, and the decoded answer must match it before it is returned. Errors
 * of the shared layer become F21 errors on the way, and a failure inside performF21Action runs the
 * screen's callbacks before it is rethrown.
 */
#include "JurisdictionPack/JurisdictionPackClient.h"

#include "Transport/StrictJSON.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <algorithm>
#include <functional>
#include <future>
#include <memory>

namespace varnel {

namespace {

using Kind = JurisdictionPackProfessionalError::Kind;
using Error = JurisdictionPackProfessionalError;
using Strict = StrictJurisdictionPackDecoding;

// Also the root of the withdrawal path, which names an opinion instead of an assignment.
constexpr std::string_view assignmentsPath = "/company/global-legal/professional/jurisdiction-pack-assignments";

// Encodes the identifier as one path component but does not refuse dot segments;
// loadJurisdictionPackAssignment does that before an identifier gets here.
std::string assignmentPath(std::string_view id)
{
    return std::string(assignmentsPath) + "/" + f21EncodedPathComponent(id);
}

// "." and ".." would address another path however they are encoded.
bool isDotSegment(std::string_view id)
{
    return id == "." || id == "..";
}

// Gives the decoders one error contract: an F21 error keeps its own kind, while a parse, type or
// contract failure becomes unsafeServerResponse, so callers need not know the JSON library's
// exceptions.
template <typename Decode>
auto decodedOrUnsafe(Decode decode) -> decltype(decode())
{
    try {
        return decode();
    } catch (const JurisdictionPackProfessionalError &) {
        throw;
    } catch (const std::exception &) {
        throw Error(Kind::unsafeServerResponse);
    }
}

// Copies the identity fields of the session and the whole assignment into the scope. Because
// scopes are compared member by member, an assignment that moves from version 4 to 5 between two
// reads gives an unequal scope, even if path and method stay the same. The opinion fields stay
// empty; only the withdrawal fills them.
F21ActionScope scopeOf(const FirmProfessionalNativeSession &session, std::string method, std::string path,
                       JurisdictionPackProfessionalAction action, const JurisdictionPackProfessionalAssignment &assignment)
{
    F21ActionScope scope;
    scope.principalID = session.principalID;
    scope.actorUserID = session.actorUserID;
    scope.lawFirmID = session.lawFirmID;
    scope.sessionJTI = session.sessionJTI;
    scope.clientID = session.clientID;
    scope.deviceID = session.deviceID;
    scope.method = std::move(method);
    scope.path = std::move(path);
    scope.action = action;
    scope.assignment = assignment;
    return scope;
}

// The callbacks belong to screens: they run on the main thread, and the write waits for them. A callback the
// main thread will never run (the application is closing) drops its promise, which ends the wait too.
void awaitOnMainThread(const std::function<void()> &callback)
{
    // Running directly is required on the main thread: queuing the callback there and then waiting
    // would block the very loop that has to run it. Without an application object there is no loop
    // to queue on.
    QCoreApplication *application = QCoreApplication::instance();
    if (!application || QThread::currentThread() == application->thread()) {
        callback();
        return;
    }
    // The promise is moved into the lambda, so this function keeps no owner of its own. If Qt
    // discards the queued call, the lambda's destruction destroys the promise and makes the future
    // ready. A second owner held here would leave the wait hanging.
    auto ran = std::make_unique<std::promise<void>>();
    std::future<void> finished = ran->get_future();
    // The callback is captured by reference, which holds because this frame stays alive until
    // set_value has been called, and the lambda does not use the callback after that.
    QMetaObject::invokeMethod(
        application,
        [&callback, ran = std::shared_ptr<std::promise<void>>(std::move(ran))] {
            callback();
            ran->set_value();
        },
        Qt::QueuedConnection);
    // wait() is used and not get(), since get() would throw broken_promise when the queued call
    // was dropped.
    finished.wait();
}

// Rethrows the stored exception only to learn its type. F21's stateDrift is singled out here and
// leads to onConflict; other errors go to the shared handler, which receives the original
// exception pointer.
void runF21FailureStep(const std::exception_ptr &error, const ProfessionalFailureHandlers &handlers)
{
    bool drift = false;
    try {
        std::rethrow_exception(error);
    } catch (const JurisdictionPackProfessionalError &f21) {
        drift = f21.kind() == Kind::stateDrift;
    } catch (...) {
    }
    // The choice of handler is made inside the awaited callback, so the shared handler function
    // runs on the main thread as well. A missing onConflict is skipped without falling back to the
    // shared handlers.
    awaitOnMainThread([&] {
        if (drift) {
            if (handlers.onConflict)
                handlers.onConflict();
        } else {
            runProfessionalFailureHandlers(error, handlers);
        }
    });
}

// Runs the shared step-up write with F21's re-read, code rule, grant and errors; `check` turns the resend's answer
// and the second re-read into the result.
template <typename Result, typename Prepare, typename Check>
Result performF21Action(const FirmAPIClient &client, const std::string &assignmentID,
                        const FirmProfessionalNativeSession &session, const OneTimeCodeProvider &requestTOTP,
                        const ProfessionalFailureHandlers &failureHandlers, const InstantClock &now,
                        std::stop_token stop, Prepare prepare, Check check)
{
    // The try block covers the reads, the preparation, the sending and the final check, so a
    // failure in any of them reaches the failure step. Argument checks made by the callers before
    // this function do not.
    try {
        // Written by the prepare step and read by check after the write, so it must outlive both.
        // It is empty until the first load succeeds.
        std::optional<JurisdictionPackProfessionalAssignment> lastRead;
        StepUpWritePolicy<F21ActionScope> policy;
        policy.isChallenge = StrictBaseProfessionalDecoding::isOpaque;
        policy.isCode = isNumericOneTimeCode;
        policy.now = now;
        // Loading and preparing form one step, so a body carries the versions and digests of the
        // assignment read just before it. A repeated call overwrites lastRead, and check then
        // compares the answer with the newest read. If the service has moved on to another action,
        // prepare throws serverActionUnavailable.
        policy.prepare = [&] {
            lastRead = loadJurisdictionPackAssignment(client, assignmentID, session, now, stop);
            return prepare(*lastRead);
        };
        // Turns the relative lifetime into an absolute expiry: with current at 10:00:00 and
        // expiresIn at 120, the grant ends at 10:02:00. It is built and consumed with the same
        // scope, so the value and expiry checks of the grant apply before the text is handed on.
        policy.grantPolicy = [&](const ProfessionalStepUpGrantResponse &grant, const F21ActionScope &scope,
                                 Instant current) {
            SingleUseF21Grant single(grant.stepUpGrant, scope, current + std::chrono::seconds(grant.expiresIn), now);
            return single.consume(scope);
        };
        // Translates the shared client's kinds one by one, so screens see F21 kinds and F21
        // messages. A shared kind without an F21 counterpart becomes unsafeServerResponse.
        policy.failure = [](BaseProfessionalClientError::Kind kind) {
            using K = BaseProfessionalClientError::Kind;
            switch (kind) {
            case K::missingStepUpChallenge: return std::make_exception_ptr(Error(Kind::missingStepUpChallenge));
            case K::invalidTOTP: return std::make_exception_ptr(Error(Kind::invalidTOTP));
            case K::stateDrift: return std::make_exception_ptr(Error(Kind::stateDrift));
            case K::secondStepUpRejected: return std::make_exception_ptr(Error(Kind::secondStepUpRejected));
            default: return std::make_exception_ptr(Error(Kind::unsafeServerResponse));
            }
        };
        const std::string body = runStepUpWrite(client, session, policy, requestTOTP, stop);
        // Uses the lastRead left by the prepare step; runStepUpWrite must have prepared the
        // request before it returns a body.
        return check(body, *lastRead);
    } catch (...) {
        // Keeps the exception itself, so that after the handlers have finished the caller receives
        // the same error with its type and details. The rethrow waits for the handlers, so a
        // screen has already reacted when the caller sees the error.
        const std::exception_ptr error = std::current_exception();
        runF21FailureStep(error, failureHandlers);
        std::rethrow_exception(error);
    }
}

} // namespace

// The grant sits in an optional so that it can be built inside the try block and its refusal
// translated. After a successful construction it holds a value, which consume relies on.
SingleUseF21Grant::SingleUseF21Grant(std::string value, F21ActionScope scope, Instant expiresAt, InstantClock now)
{
    try {
        m_grant.emplace(std::move(value), std::move(scope), expiresAt, std::move(now));
    } catch (const BaseProfessionalClientError &) {
        throw Error(Kind::unsafeServerResponse);
    }
}

// A refusal at this point means the grant no longer fits the action, hence stateDrift and not the
// constructor's unsafeServerResponse.
std::string SingleUseF21Grant::consume(const F21ActionScope &scope)
{
    try {
        return m_grant->consume(scope);
    } catch (const BaseProfessionalClientError &) {
        throw Error(Kind::stateDrift);
    }
}

// The same instant is used for the whole page, so elements are not judged against different
// clocks. An empty array gives an empty list; an object or a null is refused.
std::vector<JurisdictionPackProfessionalAssignment> decodeJurisdictionPackAssignments(std::string_view body, Instant now)
{
    return decodedOrUnsafe([&] {
        const nlohmann::json json = strict::parse(body);
        if (!json.is_array())
            throw DecodingError("F21 列表响应不是数组");
        std::vector<JurisdictionPackProfessionalAssignment> assignments;
        assignments.reserve(json.size());
        for (const auto &item : json)
            assignments.push_back(JurisdictionPackProfessionalAssignment::fromJSON(item, now));
        return assignments;
    });
}

// Needs the current time because an assignment whose valid_until has passed does not decode.
JurisdictionPackProfessionalAssignment decodeJurisdictionPackAssignment(std::string_view body, Instant now)
{
    return decodedOrUnsafe([&] { return JurisdictionPackProfessionalAssignment::fromJSON(strict::parse(body), now); });
}

// Takes no time, since an opinion's valid_until is checked for form only.
JurisdictionPackProfessionalOpinion decodeJurisdictionPackOpinion(std::string_view body)
{
    return decodedOrUnsafe([&] { return JurisdictionPackProfessionalOpinion::fromJSON(strict::parse(body)); });
}

std::vector<JurisdictionPackProfessionalAssignment>
loadJurisdictionPackAssignments(const FirmAPIClient &client, const FirmProfessionalNativeSession &session,
                                std::int64_t limit, std::int64_t offset, const InstantClock &now, std::stop_token stop)
{
    // Out-of-range paging is adjusted instead of refused: a limit of 500 becomes 200, a limit of 0
    // becomes 1, and an offset of -5 becomes 0.
    const std::int64_t clampedLimit = std::clamp<std::int64_t>(limit, 1, 200);
    const std::int64_t clampedOffset = std::clamp<std::int64_t>(offset, 0, 10000);
    const HttpRequest request =
        client.makeNativeProfessionalRequest(session, "GET", assignmentsPath, std::nullopt,
                                             { { "limit", std::to_string(clampedLimit) },
                                               { "offset", std::to_string(clampedOffset) } });
    const std::string body = client.sendNativeProfessional(request, FirmAPIClient::nativeMaximumResponseBytes, stop);
    // The clock is read after the answer has arrived, so an assignment that lapses while the
    // request is under way is refused.
    return decodeJurisdictionPackAssignments(body, now());
}

JurisdictionPackProfessionalAssignment loadJurisdictionPackAssignment(const FirmAPIClient &client,
                                                                      const std::string &id,
                                                                      const FirmProfessionalNativeSession &session,
                                                                      const InstantClock &now, std::stop_token stop)
{
    // The dot check is separate because "." and ".." pass isSafeMetadata: both are within 1 to 120
    // characters and hold no forbidden text.
    if (!Strict::isSafeMetadata(id, 1, 120) || isDotSegment(id))
        throw Error::invalidMetadata("分派 ID");
    const HttpRequest request = client.makeNativeProfessionalRequest(session, "GET", assignmentPath(id));
    const std::string body = client.sendNativeProfessional(request, FirmAPIClient::nativeMaximumResponseBytes, stop);
    JurisdictionPackProfessionalAssignment assignment = decodeJurisdictionPackAssignment(body, now());
    // The comparison is exact. It also lets the preparations build paths from assignment.id, which
    // now equals the identifier that passed the check above.
    if (assignment.id != id)
        throw Error(Kind::unsafeServerResponse);
    return assignment;
}

// Takes the version and both snapshot digests from the assignment and only the reviewer's own
// input from the draft, so the request refers to what the service last reported.
PreparedF21Action prepareF21Conflict(const JurisdictionPackProfessionalAssignment &assignment,
                                     const JurisdictionPackConflictDraft &draft,
                                     const FirmProfessionalNativeSession &session)
{
    if (assignment.actionPreconditions.kind != JurisdictionPackActionPreconditions::Case::conflictCheck)
        throw Error(Kind::serverActionUnavailable);
    const JurisdictionPackConflictRequest body { assignment.version,
                                                 draft.decision,
                                                 draft.conflictReference,
                                                 assignment.subjectSnapshotSHA256,
                                                 assignment.resourceInputSnapshotSHA256,
                                                 draft.ruleReferences,
                                                 makeJurisdictionPackEvidenceReferences(draft.evidenceReferences) };
    std::string path = assignmentPath(assignment.id) + "/conflict-check";
    // The session is validated before its identity is copied into the scope, so an invalid session
    // ends the preparation here.
    session.validate();
    // The scope receives a copy of path, because the original is moved into the result on the next
    // line. Both must hold the same text, or the grant would be bound to another address than the
    // one sent.
    F21ActionScope scope = scopeOf(session, "PATCH", path, JurisdictionPackProfessionalAction::conflictCheck, assignment);
    return { std::move(scope), "PATCH", std::move(path), body.encoded() };
}

// The profile version, offering version and jurisdiction code come from the action preconditions,
// which hold them only in the recordOpinion case. That is why the case is tested before they are
// used.
PreparedF21Action prepareF21Opinion(const JurisdictionPackProfessionalAssignment &assignment,
                                    const JurisdictionPackOpinionDraft &draft,
                                    const FirmProfessionalNativeSession &session)
{
    const auto &p = assignment.actionPreconditions;
    if (p.kind != JurisdictionPackActionPreconditions::Case::recordOpinion)
        throw Error(Kind::serverActionUnavailable);
    // Absent conditions stay absent in the request; a digest that is present is brought to lower
    // case like the opinion digest.
    std::optional<std::string> conditions;
    if (draft.conditionsSnapshotSHA256)
        conditions = Strict::lowercased(*draft.conditionsSnapshotSHA256);
    const JurisdictionPackOpinionRequest body { assignment.version,
                                                p.expectedProfileVersion,
                                                p.expectedOfferingVersion,
                                                assignment.resourceInputSnapshotSHA256,
                                                draft.decision,
                                                Strict::lowercased(draft.opinionSnapshotSHA256),
                                                conditions,
                                                p.jurisdictionCode,
                                                draft.sourceReferences,
                                                makeJurisdictionPackEvidenceReferences(draft.evidenceReferences),
                                                draft.validUntil };
    std::string path = assignmentPath(assignment.id) + "/opinions";
    session.validate();
    F21ActionScope scope = scopeOf(session, "POST", path, JurisdictionPackProfessionalAction::recordOpinion, assignment);
    return { std::move(scope), "POST", std::move(path), body.encoded() };
}

// Needs two versions: that of the active opinion and that of the assignment. Both come from the
// same read.
PreparedF21Action prepareF21Withdraw(const JurisdictionPackProfessionalAssignment &assignment,
                                     std::string_view withdrawalReasonSHA256,
                                     const FirmProfessionalNativeSession &session)
{
    const auto &p = assignment.actionPreconditions;
    if (p.kind != JurisdictionPackActionPreconditions::Case::withdrawOpinion)
        throw Error(Kind::serverActionUnavailable);
    // The decoder accepts "." as an opinion identifier of length 1, so it has to be stopped before
    // it enters a path. The kind is unsafeServerResponse because the value came from the service,
    // not from the caller.
    if (isDotSegment(p.activeOpinionID))
        throw Error(Kind::unsafeServerResponse);
    const JurisdictionPackOpinionWithdrawRequest body { p.expectedOpinionVersion, assignment.version,
                                                        Strict::lowercased(withdrawalReasonSHA256) };
    // The opinion hangs directly below the collection, without the assignment identifier in the
    // path. The assignment is still part of the scope.
    std::string path = std::string(assignmentsPath) + "/opinions/" + f21EncodedPathComponent(p.activeOpinionID)
        + "/withdraw";
    session.validate();
    F21ActionScope scope = scopeOf(session, "PATCH", path, JurisdictionPackProfessionalAction::withdrawOpinion, assignment);
    // Ties the grant to one version of one opinion.
    scope.opinionID = p.activeOpinionID;
    scope.opinionVersion = p.expectedOpinionVersion;
    return { std::move(scope), "PATCH", std::move(path), body.encoded() };
}

JurisdictionPackProfessionalAssignment
recordJurisdictionPackConflict(const FirmAPIClient &client, const std::string &assignmentID,
                               const JurisdictionPackConflictDraft &draft, const FirmProfessionalNativeSession &session,
                               const OneTimeCodeProvider &requestTOTP, const ProfessionalFailureHandlers &failureHandlers,
                               const InstantClock &now, std::stop_token stop)
{
    // Done before the first request, so an invalid draft costs no network traffic and does not
    // trigger the failure handlers.
    draft.validate();
    return performF21Action<JurisdictionPackProfessionalAssignment>(
        client, assignmentID, session, requestTOTP, failureHandlers, now, stop,
        [&](const JurisdictionPackProfessionalAssignment &read) { return prepareF21Conflict(read, draft, session); },
        [&](const std::string &body, const JurisdictionPackProfessionalAssignment &read) {
            JurisdictionPackProfessionalAssignment updated = decodeJurisdictionPackAssignment(body, now());
            // Identity is compared, while the version and conflict status are returned as decoded.
            if (updated.id != read.id || updated.resourceID != read.resourceID)
                throw Error(Kind::unsafeServerResponse);
            return updated;
        });
}

JurisdictionPackProfessionalOpinion
recordJurisdictionPackOpinion(const FirmAPIClient &client, const std::string &assignmentID,
                              const JurisdictionPackOpinionDraft &draft, const FirmProfessionalNativeSession &session,
                              const OneTimeCodeProvider &requestTOTP, const ProfessionalFailureHandlers &failureHandlers,
                              const InstantClock &now, std::stop_token stop)
{
    draft.validate();
    return performF21Action<JurisdictionPackProfessionalOpinion>(
        client, assignmentID, session, requestTOTP, failureHandlers, now, stop,
        [&](const JurisdictionPackProfessionalAssignment &read) { return prepareF21Opinion(read, draft, session); },
        [&](const std::string &body, const JurisdictionPackProfessionalAssignment &read) {
            JurisdictionPackProfessionalOpinion opinion = decodeJurisdictionPackOpinion(body);
            // The answer must belong to the assignment and resource last read and be in force; an
            // opinion that comes back "withdrawn" is not accepted as the result of recording one.
            if (opinion.assignmentID != read.id || opinion.resourceID != read.resourceID || opinion.status != "active")
                throw Error(Kind::unsafeServerResponse);
            return opinion;
        });
}

JurisdictionPackProfessionalOpinion
withdrawJurisdictionPackOpinion(const FirmAPIClient &client, const std::string &assignmentID,
                                const std::string &withdrawalReasonSHA256,
                                const FirmProfessionalNativeSession &session, const OneTimeCodeProvider &requestTOTP,
                                const ProfessionalFailureHandlers &failureHandlers, const InstantClock &now,
                                std::stop_token stop)
{
    // Checked here because this write has no draft object to validate. Upper-case digits can be
    // passed in, as prepareF21Withdraw lowers them before the body is built.
    if (!Strict::isDigest(withdrawalReasonSHA256))
        throw Error::invalidMetadata("撤回理由 SHA-256");
    return performF21Action<JurisdictionPackProfessionalOpinion>(
        client, assignmentID, session, requestTOTP, failureHandlers, now, stop,
        [&](const JurisdictionPackProfessionalAssignment &read) {
            return prepareF21Withdraw(read, withdrawalReasonSHA256, session);
        },
        [&](const std::string &body, const JurisdictionPackProfessionalAssignment &read) {
            JurisdictionPackProfessionalOpinion opinion = decodeJurisdictionPackOpinion(body);
            // The opinion must be the one that the last read named as active, now with status
            // "withdrawn". Another opinion of the same assignment is refused.
            if (opinion.id != read.actionPreconditions.activeOpinionID || opinion.assignmentID != read.id
                || opinion.resourceID != read.resourceID || opinion.status != "withdrawn")
                throw Error(Kind::unsafeServerResponse);
            return opinion;
        });
}

} // namespace varnel
