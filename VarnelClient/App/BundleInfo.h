#pragma once

#include <optional>
#include <string>

namespace varnel {

// What the application bundle declares about itself, fixed when the program is built.
struct BundleInfo
{
    std::optional<std::string> shortVersionString; // "CFBundleShortVersionString"
    std::optional<std::string> version;            // "CFBundleVersion"
    std::optional<std::string> distributionChannel; // "FirmDistributionChannel"

    static const BundleInfo &main();
};

enum class AppDistributionChannel { direct, appStore };

// Exact comparison: only "app-store" selects the store channel; anything else, or nothing, is direct.
AppDistributionChannel distributionChannelFrom(const std::optional<std::string> &declared);
AppDistributionChannel currentDistributionChannel();

// The running version and build; without bundle values the core version and "0".
std::string currentAppVersion(const BundleInfo &bundle = BundleInfo::main());
std::string currentBuildNumber(const BundleInfo &bundle = BundleInfo::main());

} // namespace varnel
