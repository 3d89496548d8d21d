#pragma once

#include "LegalIDE/LegalIDEContracts.h"
#include "Transport/FirmAPIClient.h"

#include <cstddef>
#include <stop_token>
#include <vector>

namespace varnel {

struct FirmProfessionalNativeSession;

// The catalogue read and the chat send of the Legal IDE, over the native professional channel. Blocking: call from
// a worker. Written against by the store, so a test can hand it another implementation.
class LegalIDECapabilityServicing
{
public:
    virtual ~LegalIDECapabilityServicing() = default;
    virtual std::vector<LegalIDECapability> loadLegalIDECapabilities(const FirmProfessionalNativeSession &session,
                                                                     std::stop_token stop = {}) const = 0;
    virtual LegalIDESubmissionReceipt submitLegalIDEIntent(const LegalIDEPendingIntent &intent,
                                                           const FirmProfessionalNativeSession &session,
                                                           std::stop_token stop = {}) const = 0;
};

inline constexpr std::int64_t legalIDECatalogPageSize = 100;
inline constexpr std::size_t legalIDEMaximumRawItems = 1000;
inline constexpr std::size_t legalIDEMaximumResponseBytes = 1'048'576;

// The whole catalogue in the service's order, page after page, within 1000 capabilities and 11 requests.
std::vector<LegalIDECapability> loadLegalIDECapabilities(const FirmAPIClient &client,
                                                         const FirmProfessionalNativeSession &session,
                                                         std::stop_token stop = {});
// Posts the canonical action intent to "/qa/chat"; the registry receipt is judged later, not here.
LegalIDESubmissionReceipt submitLegalIDEIntent(const FirmAPIClient &client, const LegalIDEPendingIntent &intent,
                                               const FirmProfessionalNativeSession &session, std::stop_token stop = {});

// The client's calls as the store's service.
class FirmAPILegalIDEService : public LegalIDECapabilityServicing
{
public:
    explicit FirmAPILegalIDEService(FirmAPIClient client) : m_client(std::move(client)) { }

    std::vector<LegalIDECapability> loadLegalIDECapabilities(const FirmProfessionalNativeSession &session,
                                                             std::stop_token stop = {}) const override;
    LegalIDESubmissionReceipt submitLegalIDEIntent(const LegalIDEPendingIntent &intent,
                                                   const FirmProfessionalNativeSession &session,
                                                   std::stop_token stop = {}) const override;

private:
    FirmAPIClient m_client;
};

} // namespace varnel
