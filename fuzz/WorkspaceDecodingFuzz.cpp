// Feeds arbitrary bytes, as a token-channel answer body, to every decoder the workspace load and the update
// check use: each must decode or fail with a FirmAPIError, never crash or throw anything else.

#include "Transport/FirmAPIClient.h"
#include "Workspace/AppUpdate.h"
#include "Workspace/WorkspaceModels.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

using namespace varnel;

template <typename Decode>
void decodeOrFailCleanly(std::string_view body, Decode decode)
{
    try {
        FirmAPIClient::decodeBody(body, decode, JSONReading::tolerant);
    } catch (const FirmAPIError &) {
    } catch (...) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view body(reinterpret_cast<const char *>(data), size);
    decodeOrFailCleanly(body, FlexibleListResponse<FirmCase>::fromJSON);
    decodeOrFailCleanly(body, FlexibleListResponse<FirmRecord>::fromJSON);
    decodeOrFailCleanly(body, DashboardStats::fromJSON);
    decodeOrFailCleanly(body, [](const nlohmann::json &value) {
        const AppUpdateManifest manifest = AppUpdateManifest::fromJSON(value);
        // The comparison and the downloads record take whatever the manifest holds.
        static_cast<void>(manifest.isNewer("1.2.3", "45"));
        return makeDownloadsRecord(manifest);
    });
    return 0;
}
