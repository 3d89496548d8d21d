// Feeds arbitrary bytes to the local-counsel decoders, as single records and as the lists the service answers
// (the park assignment list included): each must decode or fail with the channel's decodingFailed. A record that
// decodes must survive its own wire form unchanged, and the bytes taken as an identifier must stay one segment.

#include "LocalCounsel/LocalCounselCalls.h"
#include "LocalCounsel/LocalCounselRecords.h"
#include "LocalCounsel/LocalCounselUIError.h"
#include "LocalCounsel/ParkProfessionalAssignments.h"
#include "Transport/FirmAPIClient.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using namespace varnel;

template <typename T>
void roundTrip(const T &record)
{
    if (!(T::fromJSON(nlohmann::json(record.toJSON())) == record))
        std::abort();
}

template <typename T>
void decodeOne(std::string_view body)
{
    try {
        roundTrip(FirmAPIClient::decodeBody(body, [](const nlohmann::json &value) { return T::fromJSON(value); }));
    } catch (const FirmAPIError &error) {
        if (error.kind() != FirmAPIError::Kind::decodingFailed)
            std::abort();
    } catch (...) {
        std::abort();
    }
}

template <typename T>
void decodeList(std::string_view body)
{
    try {
        for (const T &record : FirmAPIClient::decodeBody(
                 body, [](const nlohmann::json &value) { return decodeLocalCounselList<T>(value); }))
            roundTrip(record);
    } catch (const FirmAPIError &error) {
        if (error.kind() != FirmAPIError::Kind::decodingFailed)
            std::abort();
    } catch (...) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view body(reinterpret_cast<const char *>(data), size);
    decodeOne<LocalCounselConflictResult>(body);
    decodeOne<LocalCounselOpinion>(body);
    decodeOne<ParkProfessionalAssignment>(body);
    decodeList<LocalCounselEngagement>(body);
    decodeList<LocalCounselConflictTodo>(body);
    decodeList<LocalCounselEvent>(body);
    decodeList<ParkProfessionalAssignment>(body);
    try {
        const std::string segment = localCounselPathSegment(std::string(body));
        if (segment.find_first_of("/?#") != std::string::npos || segment.empty() || segment == "." || segment == "..")
            std::abort();
    } catch (const LocalCounselUIError &) {
    } catch (...) {
        std::abort();
    }
    return 0;
}
