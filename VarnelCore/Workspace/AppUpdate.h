#pragma once

#include "Transport/FirmAPIClient.h"
#include "Workspace/WorkspaceModels.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace varnel {

class RequestBudget;

// The published desktop update, decoded tolerantly. The URL and the checksum are kept exactly as sent and are not
// checked here: whoever opens the URL must check it first.
struct AppUpdateManifest
{
    std::string version;
    std::string build;
    std::string downloadURL;
    std::string releaseNotes;
    std::optional<std::string> minimumSystemVersion;
    bool mandatory = false;
    std::optional<std::string> checksumSHA256;

    static constexpr bool readsJSONTolerantly = true;
    static AppUpdateManifest fromJSON(const nlohmann::json &object);

    // A greater dotted version; the build decides only when both versions have exactly the same components.
    bool isNewer(std::string_view thanVersion, std::string_view runningBuild) const;

    bool operator==(const AppUpdateManifest &) const = default;
};

struct AppUpdateCheckResult
{
    std::string currentVersion;
    std::string currentBuild;
    AppUpdateManifest manifest;

    bool isUpdateAvailable() const { return manifest.isNewer(currentVersion, currentBuild); }

    bool operator==(const AppUpdateCheckResult &) const = default;
};

// The update check as the shell reaches it; a fake can stand in.
class AppUpdateServicing
{
public:
    virtual ~AppUpdateServicing() = default;
    virtual AppUpdateCheckResult checkForUpdate(const std::string &currentVersion, const std::string &currentBuild,
                                                std::stop_token stop) = 0;
};

// GET "/desktop/varnel/update-intel.json" without credentials; no budget, no permit, no retry.
AppUpdateCheckResult checkForUpdate(const FirmAPIClient &client, const std::string &currentVersion,
                                    const std::string &currentBuild, std::stop_token stop = {});

// The one record of the downloads list, "varnel-<version>-<build>".
FirmRecord makeDownloadsRecord(const AppUpdateManifest &manifest);

// The workspace load's manifest read: one unit of the budget, then the check's request, as the downloads record.
FirmRecord fetchUpdateManifestRecord(const FirmAPIClient &client, RequestBudget &budget, std::stop_token stop = {});

class FirmAPIAppUpdateService : public AppUpdateServicing
{
public:
    explicit FirmAPIAppUpdateService(FirmAPIClient client) : m_client(std::move(client)) { }

    AppUpdateCheckResult checkForUpdate(const std::string &currentVersion, const std::string &currentBuild,
                                        std::stop_token stop) override;

private:
    FirmAPIClient m_client;
};

} // namespace varnel
