// Feeds arbitrary bytes to the entity-diligence decoders through the token channel's decoding, to the list and
// chain checks, the timestamp test, the path-segment encoder and the idempotency-key check. Every failure must be
// a FirmAPIError or an EntityDiligenceContractError; anything else aborts.

#include "EntityDiligence/EntityDiligenceCommands.h"
#include "EntityDiligence/EntityDiligenceRecords.h"
#include "EntityDiligence/FirmEntityDiligenceAPI.h"
#include "Transport/FirmAPIClient.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

using namespace varnel;

template <typename Call>
void expectOwnErrors(Call call)
{
    try {
        call();
    } catch (const FirmAPIError &) {
    } catch (const EntityDiligenceContractError &) {
    } catch (...) {
        std::abort();
    }
}

template <typename T>
void decodeList(std::string_view body)
{
    expectOwnErrors([&] {
        const auto records = FirmAPIClient::decodeBody(body, decodeEntityDiligenceArray<T>);
        if constexpr (std::is_same_v<T, EntityDiligenceEvent>)
            EntityDiligenceContract::validateEvents(records);
        else
            EntityDiligenceContract::validateList(records, 100);
    });
    expectOwnErrors([&] { FirmAPIClient::decodeBody(body, [](const nlohmann::json &j) { return T::fromJSON(j); }); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    decodeList<EntityDiligenceSubject>(bytes);
    decodeList<EntityDiligenceAuthorization>(bytes);
    decodeList<EntityDiligenceSnapshot>(bytes);
    decodeList<EntityDiligenceRelationship>(bytes);
    decodeList<EntityDiligenceCorrection>(bytes);
    decodeList<EntityDiligenceEvent>(bytes);
    EntityDiligenceContract::isISO8601(bytes);
    expectOwnErrors([&] {
        const std::string segment = EntityDiligenceContract::pathSegment(bytes);
        // An accepted segment never reaches another path level or the query.
        if (segment.empty() || segment.find_first_of("/?#") != std::string::npos || segment == "." || segment == "..")
            std::abort();
    });
    expectOwnErrors([&] { EntityDiligenceIdempotencyKey::validate(bytes); });
    return 0;
}
