// Feeds arbitrary bytes to the service-order queue and event-page decoders (the event page with its chain check),
// to the single-record decoders, the challenge test and the path builders. Every decoding failure must be the
// feature's invalid-response error or a DecodingError; anything else aborts.

#include "ServiceOrders/LocalCounselServiceOrderCalls.h"
#include "ServiceOrders/LocalCounselServiceOrders.h"
#include "Transport/StrictJSON.h"

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using namespace varnel;

template <typename Call>
void expectOwnErrors(Call call)
{
    try {
        call();
    } catch (const FirmLocalCounselOrderClientError &error) {
        if (error.kind() != FirmLocalCounselOrderClientError::Kind::invalidServerResponse)
            std::abort();
    } catch (const DecodingError &) {
    } catch (...) {
        std::abort();
    }
}

template <typename T>
void decodeOne(std::string_view bytes)
{
    expectOwnErrors([&] {
        nlohmann::json value = strict::parse(bytes);
        try {
            T::fromJSON(value);
        } catch (const DecodingError &) {
            throw;
        } catch (const nlohmann::json::exception &) {
            // A wrong JSON type is nlohmann's own error, which the calls map like any other decoding failure.
        }
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    expectOwnErrors([&] { decodeLocalCounselServiceOrders(bytes); });
    expectOwnErrors([&] {
        const auto events = decodeLocalCounselOrderEvents(bytes);
        // What passed is a chain: every neighbour one version on and linked.
        for (std::size_t i = 1; i < events.size(); ++i)
            if (events[i].orderVersion != events[i - 1].orderVersion + 1 || events[i].previousHash != events[i - 1].eventHash)
                std::abort();
    });
    decodeOne<FirmLocalCounselServiceOrder>(bytes);
    decodeOne<FirmLocalCounselServiceMilestone>(bytes);
    decodeOne<FirmLocalCounselOrderEvent>(bytes);
    FirmLocalCounselStrict::isOpaque(bytes);
    const std::string path = FirmLocalCounselOrderContract::confirmPath(bytes);
    // An identifier never reaches another path level, the query or the fragment.
    if (path.substr(0, path.size() - std::string_view("/confirm-terms").size()).find_first_of("?#", 0) != std::string::npos
        || std::count(path.begin(), path.end(), '/') != 8)
        std::abort();
    return 0;
}
