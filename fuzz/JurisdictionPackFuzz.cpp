// Feeds arbitrary bytes, as a native answer body, to the F21 assignment-list, assignment and opinion decoders:
// each must decode or fail with F21's one contract error, never crash or throw anything else. Whatever decodes
// must still hold the rules that keep identifiers inside their path segment.

#include "JurisdictionPack/JurisdictionPackClient.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

using namespace varnel;

template <typename Decode>
void decodeOrFailCleanly(Decode decode)
{
    try {
        decode();
    } catch (const JurisdictionPackProfessionalError &error) {
        if (error.kind() != JurisdictionPackProfessionalError::Kind::unsafeServerResponse)
            std::abort();
    } catch (...) {
        std::abort();
    }
}

void requireSafe(const JurisdictionPackProfessionalAssignment &assignment)
{
    if (!StrictJurisdictionPackDecoding::isSafeMetadata(assignment.id, 1, 120)
        || f21EncodedPathComponent(assignment.id).find('/') != std::string::npos)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view body(reinterpret_cast<const char *>(data), size);
    const Instant now = *parseRFC3339("2026-12-13T00:00:00Z");
    decodeOrFailCleanly([&] {
        for (const auto &assignment : decodeJurisdictionPackAssignments(body, now))
            requireSafe(assignment);
    });
    decodeOrFailCleanly([&] { requireSafe(decodeJurisdictionPackAssignment(body, now)); });
    decodeOrFailCleanly([&] { decodeJurisdictionPackOpinion(body); });
    return 0;
}
