// Feeds arbitrary bytes, as a token-channel answer body, to the enterprise provisioning decoders: each must
// decode or fail with a FirmAPIError, never crash or throw anything else; what decodes is read whole.

#include "EnterpriseProvisioning/EnterpriseProvisioningDraft.h"
#include "EnterpriseProvisioning/EnterpriseProvisioningModels.h"
#include "Transport/FirmAPIClient.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

using namespace varnel;

// Three decoders, for the options, the record list and the single record, get the same bytes one
// after the other. A FirmAPIError ends only its own attempt, so the next decoder still runs, while
// any other exception becomes an abort that libFuzzer reports as a crash. Each callback also reads
// derived values from what it decoded, so those reads are held to the same rule.
template <typename Decode>
void decodeOrFailCleanly(std::string_view body, Decode decode)
{
    try {
        FirmAPIClient::decodeBody(body, decode);
    } catch (const FirmAPIError &) {
    } catch (...) {
        std::abort();
    }
}

void touch(const EnterpriseProvisioningRecord &record)
{
    static_cast<void>(record.statusText());
    // The || stops early: canScheduleSuspension() runs only for a record whose canResendInvite()
    // is false.
    static_cast<void>(record.canResendInvite() || record.canScheduleSuspension());
    static_cast<void>(sponsorEndDatePart(record.sponsorEndAt));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view body(reinterpret_cast<const char *>(data), size);
    decodeOrFailCleanly(body, [](const nlohmann::json &value) {
        const auto options = EnterpriseProvisioningOptions::fromJSON(value);
        // The loop runs inside the decode callback, so an exception from yearlyPriceSuffix() meets
        // the same catch clauses as one from fromJSON().
        for (const auto &plan : options.plans)
            static_cast<void>(yearlyPriceSuffix(plan.yearlyPrice));
        return options;
    });
    decodeOrFailCleanly(body, [](const nlohmann::json &value) {
        const auto list = EnterpriseProvisioningListResponse::fromJSON(value);
        for (const auto &record : list.items)
            touch(record);
        return list;
    });
    decodeOrFailCleanly(body, [](const nlohmann::json &value) {
        const auto record = EnterpriseProvisioningRecord::fromJSON(value);
        touch(record);
        return record;
    });
    return 0;
}
