// Feeds arbitrary bytes, as a native answer body, to the assignment, assignment-list, F14 cell-list and opinion
// decoders: each must decode or fail with the client's own error, never crash or throw anything else. Hostile
// challenge and grant texts must never pass the opaque test that guards their headers.

#include "Professional/BaseF14Review.h"
#include "Professional/ProfessionalTaskBox.h"
#include "Transport/StrictBaseProfessionalDecoding.h"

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
    } catch (const BaseProfessionalClientError &error) {
        if (error.kind() != BaseProfessionalClientError::Kind::invalidServerResponse)
            std::abort();
    } catch (...) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view body(reinterpret_cast<const char *>(data), size);
    decodeOrFailCleanly([&] { decodeProfessionalAssignment(body); });
    decodeOrFailCleanly([&] { decodeProfessionalAssignments(body); });
    decodeOrFailCleanly([&] { decodeBaseF14Cells(body); });
    decodeOrFailCleanly([&] { decodeBaseF14Opinion(body); });
    if (StrictBaseProfessionalDecoding::isOpaque(body) && body.find_first_of("\r\n", 0) != std::string_view::npos)
        std::abort();
    return 0;
}
