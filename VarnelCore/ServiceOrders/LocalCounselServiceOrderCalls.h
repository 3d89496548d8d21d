#pragma once

#include "ServiceOrders/LocalCounselServiceOrders.h"
#include "Transport/StepUpWrite.h"

#include <cstddef>
#include <cstdint>
#include <stop_token>
#include <string_view>
#include <vector>

// The four service-order calls over the native professional channel. Blocking: run them off the main thread.
namespace varnel {

class FirmAPIClient;
struct FirmProfessionalNativeSession;

// The queue page as the service ordered it. Errors of the send pass unchanged; a page that fails strict decoding
// is invalidServerResponse.
std::vector<FirmLocalCounselServiceOrder> loadLocalCounselServiceOrders(const FirmAPIClient &client,
                                                                        const FirmProfessionalNativeSession &session,
                                                                        std::int64_t limit, std::int64_t offset,
                                                                        std::stop_token stop = {});

// One page of an order's events, chain-checked. An HTTP error and a page too large pass unchanged; any other
// failure after the request was built is invalidServerResponse.
std::vector<FirmLocalCounselOrderEvent>
loadLocalCounselServiceOrderEvents(const FirmAPIClient &client, std::string_view orderID,
                                   const FirmProfessionalNativeSession &session, std::int64_t limit,
                                   std::int64_t offset, std::stop_token stop = {});

// The two step-up writes: re-read the order from the queue and check its versions, send without a grant and
// require the step-up demand, take the code from `requestTOTP`, verify, re-read and check again, resend once with
// the grant. Returns the order the service answers with.
FirmLocalCounselServiceOrder confirmLocalCounselServiceOrderTerms(const FirmAPIClient &client,
                                                                  const FirmLocalCounselServiceOrder &order,
                                                                  const FirmLocalCounselTermsConfirm &request,
                                                                  const FirmProfessionalNativeSession &session,
                                                                  const OneTimeCodeProvider &requestTOTP,
                                                                  std::stop_token stop = {});

FirmLocalCounselServiceOrder submitLocalCounselServiceOrderDelivery(
    const FirmAPIClient &client, const FirmLocalCounselServiceOrder &order,
    const FirmLocalCounselServiceMilestone &milestone, const FirmLocalCounselMilestoneDelivery &request,
    const FirmProfessionalNativeSession &session, const OneTimeCodeProvider &requestTOTP, std::stop_token stop = {});

// A queue page's body strictly decoded; any failure is invalidServerResponse.
std::vector<FirmLocalCounselServiceOrder> decodeLocalCounselServiceOrders(std::string_view body);
// An event page's body strictly decoded and chain-checked; any failure is invalidServerResponse.
std::vector<FirmLocalCounselOrderEvent> decodeLocalCounselOrderEvents(std::string_view body);

// The idempotency key's form: 8 to 160 characters, each a letter or number or one of ".", "_", ":", "-".
bool isLocalCounselIdempotencyKey(std::string_view key);

} // namespace varnel
