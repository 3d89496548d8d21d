#pragma once

#include "JurisdictionPack/JurisdictionPackContract.h"
#include "JurisdictionPack/JurisdictionPackDrafts.h"
#include "Transport/FirmAPIClient.h"
#include "Transport/FirmProfessionalNativeSession.h"
#include "Transport/SingleUseGrant.h"
#include "Transport/StepUpWrite.h"

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

// The F21 review's reads and controlled writes on the native professional channel. Blocking; run them on a
// worker. No call sends Authorization or an Idempotency-Key.
namespace varnel {

// Everything an F21 step-up grant is bound to; any change between the two re-reads ends the write.
struct F21ActionScope
{
    std::string principalID;
    std::string actorUserID;
    std::string lawFirmID;
    std::string sessionJTI;
    std::string clientID;
    std::string deviceID;
    std::string transport = "native";
    std::string purpose = "global_legal_professional";
    std::string method;
    std::string path;
    JurisdictionPackProfessionalAction action = JurisdictionPackProfessionalAction::conflictCheck;
    JurisdictionPackProfessionalAssignment assignment;
    std::optional<std::string> opinionID;
    std::optional<std::int64_t> opinionVersion;

    bool operator==(const F21ActionScope &) const = default;
};

// The shared single-use grant under F21's errors: a refused value or expiry is unsafeServerResponse; a second
// take, another scope or an expired grant is stateDrift.
class SingleUseF21Grant
{
public:
    SingleUseF21Grant(std::string value, F21ActionScope scope, Instant expiresAt, InstantClock now = systemNow);
    std::string consume(const F21ActionScope &scope);

private:
    std::optional<SingleUseGrant<F21ActionScope>> m_grant;
};

using PreparedF21Action = PreparedStepUpWrite<F21ActionScope>;

// The answers as the calls read them; any decoding failure is unsafeServerResponse.
std::vector<JurisdictionPackProfessionalAssignment> decodeJurisdictionPackAssignments(std::string_view body, Instant now);
JurisdictionPackProfessionalAssignment decodeJurisdictionPackAssignment(std::string_view body, Instant now);
JurisdictionPackProfessionalOpinion decodeJurisdictionPackOpinion(std::string_view body);

// Limit held within 1 to 200, offset within 0 to 10000. One bad element fails the page.
std::vector<JurisdictionPackProfessionalAssignment>
loadJurisdictionPackAssignments(const FirmAPIClient &client, const FirmProfessionalNativeSession &session,
                                std::int64_t limit, std::int64_t offset, const InstantClock &now = systemNow,
                                std::stop_token stop = {});

// An identifier that is not safe metadata of 1 to 120 characters, or is "." or "..", sends nothing
// (invalidMetadata "分派 ID"); an answer for another identifier is unsafeServerResponse.
JurisdictionPackProfessionalAssignment loadJurisdictionPackAssignment(const FirmAPIClient &client,
                                                                      const std::string &id,
                                                                      const FirmProfessionalNativeSession &session,
                                                                      const InstantClock &now = systemNow,
                                                                      std::stop_token stop = {});

// The three preparations from an assignment as just read; the write's case must be the one the service issued
// (serverActionUnavailable).
PreparedF21Action prepareF21Conflict(const JurisdictionPackProfessionalAssignment &assignment,
                                     const JurisdictionPackConflictDraft &draft,
                                     const FirmProfessionalNativeSession &session);
PreparedF21Action prepareF21Opinion(const JurisdictionPackProfessionalAssignment &assignment,
                                    const JurisdictionPackOpinionDraft &draft,
                                    const FirmProfessionalNativeSession &session);
PreparedF21Action prepareF21Withdraw(const JurisdictionPackProfessionalAssignment &assignment,
                                     std::string_view withdrawalReasonSHA256,
                                     const FirmProfessionalNativeSession &session);

// Each write: re-read, send (428 and a challenge expected), code, verify, re-read and compare, resend once with the
// single-use grant; five requests when all goes well. From the first re-read on, a failure passes the failure
// step first: HTTP 401 awaits onUnauthenticated, HTTP 409 or stateDrift awaits onConflict, each on the main
// thread; then the error is thrown unchanged.
JurisdictionPackProfessionalAssignment
recordJurisdictionPackConflict(const FirmAPIClient &client, const std::string &assignmentID,
                               const JurisdictionPackConflictDraft &draft, const FirmProfessionalNativeSession &session,
                               const OneTimeCodeProvider &requestTOTP,
                               const ProfessionalFailureHandlers &failureHandlers = {},
                               const InstantClock &now = systemNow, std::stop_token stop = {});
JurisdictionPackProfessionalOpinion
recordJurisdictionPackOpinion(const FirmAPIClient &client, const std::string &assignmentID,
                              const JurisdictionPackOpinionDraft &draft, const FirmProfessionalNativeSession &session,
                              const OneTimeCodeProvider &requestTOTP,
                              const ProfessionalFailureHandlers &failureHandlers = {},
                              const InstantClock &now = systemNow, std::stop_token stop = {});
JurisdictionPackProfessionalOpinion
withdrawJurisdictionPackOpinion(const FirmAPIClient &client, const std::string &assignmentID,
                                const std::string &withdrawalReasonSHA256,
                                const FirmProfessionalNativeSession &session, const OneTimeCodeProvider &requestTOTP,
                                const ProfessionalFailureHandlers &failureHandlers = {},
                                const InstantClock &now = systemNow, std::stop_token stop = {});

} // namespace varnel
