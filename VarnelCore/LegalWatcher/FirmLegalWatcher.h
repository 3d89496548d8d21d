#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The legal watcher's records: candidates the service detected, in-app notification intents, the list envelope
// and a recalculation's answer. Decoded strictly, never encoded; a record that breaks its contract is refused
// whole with FirmAPIError (invalidResponse, or listTooLarge for the envelope's count and size). A wrong JSON type
// or a null where a value is required throws DecodingError, which the token channel reports as decodingFailed.
namespace varnel {

namespace FirmLegalWatcherContract {

inline constexpr std::string_view basePath = "/legal-watchers";
inline constexpr std::size_t maximumListItems = 100;
inline constexpr std::string_view candidateNotice = "候选时间不等于法律期限；必须由独立复核人确认。";
inline constexpr std::string_view effectNotice = "外部动作被禁止；仅生成站内意图，不提交、不取消、不发布。";
inline constexpr std::string_view confirmActionTitle = "确认候选";

inline constexpr std::array<std::string_view, 5> candidateStatuses { "confirmed", "dismissed", "pending_confirmation",
                                                                     "superseded", "withdrawn" };
inline constexpr std::array<std::string_view, 7> candidateActions { "confirm",   "dismiss", "claim",      "takeover",
                                                                    "heartbeat", "release", "recalculate" };
inline constexpr std::array<std::string_view, 3> intentTypes { "candidate_detected", "deadline_due",
                                                               "takeover_required" };
inline constexpr std::array<std::string_view, 1> intentChannels { "in_app" };
inline constexpr std::array<std::string_view, 3> deliveryStates { "acknowledged", "pending_local", "withdrawn" };
inline constexpr std::array<std::string_view, 1> externalActionModes { "forbidden" };
inline constexpr std::array<std::string_view, 4> recalculationOutcomes { "created", "duplicate", "recalculated",
                                                                         "withdrawn" };

// The source record type a watcher kind watches; nothing for a kind outside the table.
std::optional<std::string> sourceType(std::string_view kind);
// The kind's Chinese title, or the kind itself when it is not in the table.
std::string kindTitle(std::string_view kind);

// "/legal-watchers/candidates"[/<id>[/<action>]]. Throws FirmAPIError invalidResponse for an identifier that may
// not go into a path, an action without an identifier, or an action outside the seven.
std::string candidatePath(const std::optional<std::string> &id = std::nullopt,
                          const std::optional<std::string> &action = std::nullopt);
// "/legal-watchers/notification-intents"[/<id>][/acknowledge]; acknowledging needs an identifier.
std::string intentPath(const std::optional<std::string> &id = std::nullopt, bool acknowledge = false);

} // namespace FirmLegalWatcherContract

enum class FirmLegalWatcherDismissReason { duplicateBusinessEvent, notActionable, sourceCorrected };

inline constexpr std::array<FirmLegalWatcherDismissReason, 3> allFirmLegalWatcherDismissReasons {
    FirmLegalWatcherDismissReason::duplicateBusinessEvent, FirmLegalWatcherDismissReason::notActionable,
    FirmLegalWatcherDismissReason::sourceCorrected
};

std::string_view toWire(FirmLegalWatcherDismissReason reason);
std::optional<FirmLegalWatcherDismissReason> dismissReasonFromWire(std::string_view raw);

struct FirmLegalWatcherCandidate
{
    std::string id;
    std::string watcherKind;
    std::string sourceRecordType;
    std::string sourceRecordID;
    std::int64_t sourceVersion = 0;
    std::string sourceSnapshotSHA256;
    std::string displayLabel;
    std::string candidateAt;
    std::optional<std::string> confirmedDeadlineAt;
    std::string status;
    // Kept as the raw text the service sent (one of the three reasons).
    std::optional<std::string> dismissalReasonCode;
    std::optional<std::string> dismissedAt;
    std::int64_t version = 0;
    std::optional<std::string> leaseOwnerUserID;
    std::int64_t leaseFenceToken = 0;
    std::optional<std::string> leaseExpiresAt;
    std::string externalActionMode;
    bool externalDeliveryConfirmed = false;
    std::string createdAt;
    std::string updatedAt;

    bool operator==(const FirmLegalWatcherCandidate &) const = default;

    static FirmLegalWatcherCandidate fromJSON(const nlohmann::json &json);
};

struct FirmLegalWatcherNotificationIntent
{
    std::string id;
    std::string candidateID;
    std::string intentType;
    std::string channel;
    std::string deliveryState;
    std::string externalActionMode;
    bool externalDeliveryConfirmed = false;
    std::optional<std::string> acknowledgedAt;
    std::string createdAt;

    bool operator==(const FirmLegalWatcherNotificationIntent &) const = default;

    static FirmLegalWatcherNotificationIntent fromJSON(const nlohmann::json &json);
};

// The envelope of both list reads: at most 100 items, and "count" equal to their number.
template <typename T>
struct FirmLegalWatcherList
{
    std::vector<T> items;
    std::int64_t count = 0;

    static FirmLegalWatcherList fromJSON(const nlohmann::json &json);
};

using FirmLegalWatcherCandidateList = FirmLegalWatcherList<FirmLegalWatcherCandidate>;
using FirmLegalWatcherIntentList = FirmLegalWatcherList<FirmLegalWatcherNotificationIntent>;

template <>
FirmLegalWatcherCandidateList FirmLegalWatcherCandidateList::fromJSON(const nlohmann::json &json);
template <>
FirmLegalWatcherIntentList FirmLegalWatcherIntentList::fromJSON(const nlohmann::json &json);

struct FirmLegalWatcherRecalculation
{
    std::string action;
    FirmLegalWatcherCandidate candidate;

    static FirmLegalWatcherRecalculation fromJSON(const nlohmann::json &json);
};

} // namespace varnel
