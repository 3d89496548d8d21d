/*
 * Turns the values compiled into the program into optional fields, read once into a shared
 * constant, and answers the version, build number and distribution channel from them, with a
 * fallback for each missing one.
 */
#include "App/BundleInfo.h"

#include "Transport/VarnelCore.h"

#include <BundleInfoValues.h>

namespace varnel {

namespace {

std::optional<std::string> declared(const char *value)
{
    // An empty value counts as missing, so the fallbacks below apply: an empty build gives "0", an
    // empty channel gives direct.
    const std::string text(value);
    return text.empty() ? std::nullopt : std::optional(text);
}

} // namespace

const BundleInfo &BundleInfo::main()
{
    static const BundleInfo info { declared(VARNEL_BUNDLE_VERSION_VALUE), declared(VARNEL_BUNDLE_BUILD_VALUE),
                                   declared(VARNEL_DISTRIBUTION_CHANNEL_VALUE) };
    return info;
}

AppDistributionChannel distributionChannelFrom(const std::optional<std::string> &value)
{
    return value && *value == "app-store" ? AppDistributionChannel::appStore : AppDistributionChannel::direct;
}

AppDistributionChannel currentDistributionChannel()
{
    return distributionChannelFrom(BundleInfo::main().distributionChannel);
}

std::string currentAppVersion(const BundleInfo &bundle)
{
    return bundle.shortVersionString.value_or(std::string(VarnelCore::version));
}

std::string currentBuildNumber(const BundleInfo &bundle)
{
    return bundle.version.value_or("0");
}

} // namespace varnel
