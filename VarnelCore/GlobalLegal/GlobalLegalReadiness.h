#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The F-series capability catalogue of the global-legal page, and the delivery guards. A guard returns the
// reasons that forbid the action; an empty list means allowed. Pure and callable from any thread.
namespace varnel {

enum class GlobalLegalCapabilityState { available, blocked, notApplicable };

// The case name; construction from text is exact (letter case counts).
std::string_view rawValue(GlobalLegalCapabilityState state);
std::optional<GlobalLegalCapabilityState> globalLegalCapabilityStateFromRawValue(std::string_view text);
std::string_view title(GlobalLegalCapabilityState state);

struct GlobalLegalCapability
{
    std::string id;
    std::string title;
    std::string summary;
    GlobalLegalCapabilityState state = GlobalLegalCapabilityState::blocked;

    bool operator==(const GlobalLegalCapability &) const = default;
};

namespace GlobalLegalReadiness {

// The 18 rows in display order (not sorted by code), built once.
const std::vector<GlobalLegalCapability> &capabilities();

// 64 hexadecimal digits, ASCII or fullwidth, either case; absent fails.
bool isValidSHA256(const std::optional<std::string> &text);

struct DeliveryInput
{
    bool jurisdictionPackPublished = false;
    bool sourceLicenseVerified = false;
    bool conflictsCleared = false;
    std::optional<std::string> credentialSHA256;
    std::optional<std::string> signedRecordSHA256;
};
std::vector<std::string> deliveryBlockers(const DeliveryInput &input);

struct F03F04DeliveryInput
{
    std::optional<std::string> reviewEvidenceSHA256;
    std::int64_t expectedVersion = 0;
    bool externalResultRecorded = false;
    std::optional<std::string> externalAuthorizationReference;
    std::optional<std::string> externalResultSummary;
    bool governmentSubmissionPerformed = false;
    bool licenseObtainedClaimed = false;
};
std::vector<std::string> f03F04DeliveryBlockers(const F03F04DeliveryInput &input);

} // namespace GlobalLegalReadiness

} // namespace varnel
