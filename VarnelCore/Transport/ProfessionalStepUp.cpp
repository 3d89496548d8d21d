/*
 * Exchanges a challenge and the typed code for a short-lived grant. The verify call posts both as
 * JSON over the native professional session, then parses the answer strictly and returns the grant
 * only if its shape, token and lifetime pass.
 */
#include "Transport/ProfessionalStepUp.h"

#include "Transport/FirmAPIClient.h"
#include "Transport/FirmProfessionalNativeSession.h"
#include "Transport/StrictBaseProfessionalDecoding.h"
#include "Transport/StrictJSON.h"

namespace varnel {

ProfessionalStepUpGrantResponse ProfessionalStepUpGrantResponse::fromJSON(const nlohmann::json &json)
{
    StrictBaseProfessionalDecoding::requireExactKeys(json, { "step_up_grant", "expires_in" });
    ProfessionalStepUpGrantResponse grant { strict::requireString(json, "step_up_grant"),
                                            strict::requireWholeNumber(json, "expires_in") };
    // Both ends of the lifetime range are valid: 1 and 300 pass, 0 and 301 are rejected.
    if (!StrictBaseProfessionalDecoding::isOpaque(grant.stepUpGrant) || grant.expiresIn < 1 || grant.expiresIn > 300)
        throw DecodingError("step-up grant 响应无效");
    return grant;
}

ProfessionalStepUpGrantResponse FirmAPIClient::verifyProfessionalStepUp(const std::string &challenge,
                                                                       const std::string &code,
                                                                       const FirmProfessionalNativeSession &session,
                                                                       std::stop_token stop) const
{
    const std::string body = encodeJSON(ProfessionalStepUpVerifyRequest { challenge, code }.toJSON());
    const HttpRequest request =
        makeNativeProfessionalRequest(session, "POST", "/auth/firm/professional/action-step-up/verify", body);
    const std::string answer = sendNativeProfessional(request, nativeMaximumResponseBytes, stop);
    // Only parsing and validation sit inside the try, so a malformed answer becomes
    // invalidServerResponse while an error thrown by the send above reaches the caller unchanged.
    try {
        return ProfessionalStepUpGrantResponse::fromJSON(strict::parse(answer));
    } catch (const std::exception &) {
        throw BaseProfessionalClientError(BaseProfessionalClientError::Kind::invalidServerResponse);
    }
}

} // namespace varnel
