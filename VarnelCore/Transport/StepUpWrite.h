#pragma once

#include "Transport/BackgroundTask.h"
#include "Transport/FirmAPIClient.h"
#include "Transport/FirmProfessionalNativeSession.h"
#include "Transport/ProfessionalStepUp.h"
#include "Transport/SingleUseGrant.h"
#include "Transport/StrictBaseProfessionalDecoding.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <future>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

// The step-up write every controlled professional write follows: send without a grant, expect the service's
// step-up demand with a challenge, ask the user for a one-time code, exchange challenge and code for a grant,
// prepare again and require the same binding, resend once with the grant. A second demand ends it; nothing is
// retried. Blocking: run it on a worker of blockingPool(), never on the main thread.
namespace varnel {

// The user's one-time code, asked for on the write's worker; a cancel throws TransportError(cancelled).
using OneTimeCodeProvider = std::function<std::string(std::stop_token)>;

// 6 to 8 characters, each numeric in Unicode's sense; untrimmed.
bool isNumericOneTimeCode(std::string_view code);

// Thrown by a feature's own `send` when the service demanded a step-up with the challenge in the answer's body
// (read to the feature's cap; `complete` is false when the body was cut there). On the first send the policy's
// challengeFromBody reads it; on the resend it is a second demand like any 428.
struct StepUpDemandInBody
{
    std::string body;
    bool complete = true;
};

// One write as prepared from what was just read: what it is bound to and what goes on the wire.
template <typename Scope>
struct PreparedStepUpWrite
{
    Scope scope;
    std::string method;
    std::string path;
    std::string body;
};

// What a feature decides; the runner does the rest.
template <typename Scope>
struct StepUpWritePolicy
{
    // The service's error code of the step-up demand on the first send.
    std::string stepUpCode = "firm_professional_step_up_required";
    std::function<bool(std::string_view)> isChallenge = StrictBaseProfessionalDecoding::isOpaque;
    std::function<bool(std::string_view)> isCode = isNumericOneTimeCode;
    // Reads afresh and prepares the write; called before each send. Its errors end the write.
    std::function<PreparedStepUpWrite<Scope>()> prepare;
    // The resend goes out only when the second preparation is bound to the same as the first (else stateDrift).
    std::function<bool(const Scope &, const Scope &)> sameScope = [](const Scope &a, const Scope &b) { return a == b; };
    // The header value of the resend from the verified grant, the second scope and the current time. The
    // default sends the grant text as it came.
    std::function<std::string(const ProfessionalStepUpGrantResponse &, const Scope &, Instant)> grantPolicy =
        [](const ProfessionalStepUpGrantResponse &grant, const Scope &, Instant) { return grant.stepUpGrant; };
    InstantClock now = systemNow;
    // Sent on both attempts, e.g. an idempotency key.
    HttpHeaders keptHeaders;
    std::string grantHeader = "X-Step-Up-Grant";
    // Sends one built request and returns its 2xx body; unset, the native channel at its general cap. A feature
    // with a cap and contract error of its own passes its own send.
    std::function<std::string(const HttpRequest &, std::stop_token)> send;
    // Reads that must find the state unchanged, run after the verification and before the second preparation;
    // they throw to stop the write.
    std::function<void()> confirmUnchanged;
    // The resend goes out once more when the service answers it with HTTP 503.
    bool repeatResendAfterUnavailable = false;
    // The challenge of a demand the feature's send reported with StepUpDemandInBody; it throws the feature's own
    // error for a body it refuses. Unset, such a demand passes to the caller unchanged.
    std::function<std::string(const StepUpDemandInBody &)> challengeFromBody;
    // A 2xx first send is the answer itself (the service needed no step-up) instead of missingStepUpChallenge.
    bool firstAnswerMayBeFinal = false;
    // Exchanges challenge and code for a grant at the feature's own endpoint; unset, the shared verification.
    std::function<ProfessionalStepUpGrantResponse(const std::string &challenge, const std::string &code,
                                                  std::stop_token)>
        verify;
    // The runner's own failures as the feature reports them; unset, as BaseProfessionalClientError.
    std::function<std::exception_ptr(BaseProfessionalClientError::Kind)> failure;
};

// Runs the write and returns the 2xx body of the resend (or of the first send, when the policy allows). Errors (by
// step): the preparation's own; a 2xx first send is missingStepUpChallenge unless it may be final; any error of the first send other than the step-up demand with a valid challenge
// passes unchanged; the provider's error; a code failing the test is invalidTOTP (nothing sent); the
// verification's errors; the confirmation's own; differing scopes are stateDrift; the grant policy's; a 428 on the
// resend (or on its one repeat after 503, when the policy asks for it) is secondStepUpRejected. The runner's own
// failures go through the policy's `failure`. No failure handler runs here: see runProfessionalWrite.
template <typename Scope>
std::string runStepUpWrite(const FirmAPIClient &client, const FirmProfessionalNativeSession &session,
                           const StepUpWritePolicy<Scope> &policy, const OneTimeCodeProvider &requestCode,
                           std::stop_token stop = {})
{
    using Kind = BaseProfessionalClientError::Kind;
    const auto fail = [&](Kind kind) {
        if (policy.failure)
            std::rethrow_exception(policy.failure(kind));
        throw BaseProfessionalClientError(kind);
    };
    const auto send = [&](const PreparedStepUpWrite<Scope> &write, const std::optional<std::string> &grant) {
        HttpRequest request = client.makeNativeProfessionalRequest(session, write.method, write.path, write.body);
        for (const auto &[name, value] : policy.keptHeaders)
            request.setHeader(name, value);
        if (grant)
            request.setHeader(policy.grantHeader, *grant);
        if (policy.send)
            return policy.send(request, stop);
        return client.sendNativeProfessional(request, FirmAPIClient::nativeMaximumResponseBytes, stop);
    };

    const PreparedStepUpWrite<Scope> first = policy.prepare();
    std::string challenge;
    try {
        std::string answer = send(first, std::nullopt);
        if (policy.firstAnswerMayBeFinal)
            return answer;
    } catch (const StepUpDemandInBody &demand) {
        if (!policy.challengeFromBody)
            throw;
        challenge = policy.challengeFromBody(demand);
    } catch (const FirmProfessionalHTTPError &error) {
        const auto &offered = error.stepUpChallenge();
        if (error.status() != 428 || error.code() != policy.stepUpCode || !offered || !policy.isChallenge(*offered))
            throw;
        challenge = *offered;
    }
    if (challenge.empty())
        fail(Kind::missingStepUpChallenge);

    std::string code = requestCode(stop);
    if (!policy.isCode(code))
        fail(Kind::invalidTOTP);
    std::optional<ProfessionalStepUpGrantResponse> grant;
    try {
        grant = policy.verify ? policy.verify(challenge, code, stop)
                              : client.verifyProfessionalStepUp(challenge, code, session, stop);
    } catch (...) {
        std::fill(code.begin(), code.end(), '\0');
        throw;
    }
    std::fill(code.begin(), code.end(), '\0');

    if (policy.confirmUnchanged)
        policy.confirmUnchanged();
    const PreparedStepUpWrite<Scope> second = policy.prepare();
    if (!policy.sameScope(first.scope, second.scope))
        fail(Kind::stateDrift);
    const std::string grantValue = policy.grantPolicy(*grant, second.scope, policy.now());
    for (bool repeated = false;; repeated = true) {
        try {
            return send(second, grantValue);
        } catch (const StepUpDemandInBody &) {
            fail(Kind::secondStepUpRejected);
        } catch (const FirmProfessionalHTTPError &error) {
            if (error.status() == 428)
                fail(Kind::secondStepUpRejected);
            if (error.status() != 503 || !policy.repeatResendAfterUnavailable || repeated)
                throw;
        }
    }
}

// The disposition of a failed professional write: HTTP 401 runs onUnauthenticated, HTTP 409 or stateDrift runs
// onConflict, anything else runs nothing. Call it on the main thread before the caller sees the error.
void runProfessionalFailureHandlers(const std::exception_ptr &error, const ProfessionalFailureHandlers &handlers);

// Runs a professional write on blockingPool() (a write waiting for a code holds none of the loads' threads);
// back on the main thread a failure first goes through the handlers, then `done` gets the ready future. Both are
// dropped when `context` is gone.
template <typename Work, typename Done>
void runProfessionalWrite(QObject *context, Work work, ProfessionalFailureHandlers handlers, Done done)
{
    runInBackground(context, blockingPool(), std::move(work),
                    [handlers = std::move(handlers), done = std::move(done)](auto future) mutable {
                        try {
                            future.get();
                        } catch (...) {
                            runProfessionalFailureHandlers(std::current_exception(), handlers);
                        }
                        done(future);
                    });
}

} // namespace varnel
