// Feeds arbitrary bytes, as a native answer body, to the queue, entry-list and opinion decoders with their list
// checks: each must decode or fail with invalidServerResponse, never crash or throw anything else. What passes must
// hold to the record rules that the screen relies on.

#include "PrivilegeCustody/PrivilegeCustodyCalls.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string_view>

namespace {

using namespace varnel;

constexpr std::string_view principal = "6f1c2b8e-3d4a-4c5b-9e7f-0a1b2c3d4e5f";
constexpr std::string_view matter = "2b3c4d5e-0000-4000-8000-00000000000a";

template <typename Decode>
void decodeOrFailCleanly(Decode decode)
{
    try {
        decode();
    } catch (const PrivilegeCustodyProfessionalError &error) {
        if (error.kind() != PrivilegeCustodyProfessionalError::Kind::invalidServerResponse)
            std::abort();
    } catch (...) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view body(reinterpret_cast<const char *>(data), size);
    decodeOrFailCleanly([&] {
        const auto queue = decodePrivilegeCustodyQueue(body, principal);
        std::set<std::string> ids;
        for (const auto &assignment : queue) {
            if (assignment.reviewerID != principal || !ids.insert(assignment.id).second
                || (assignment.status != "active" && assignment.status != "pending_conflict"))
                std::abort();
        }
        if (queue.size() > 200)
            std::abort();
    });
    decodeOrFailCleanly([&] {
        const auto entries = decodePrivilegeCustodyEntries(body, matter);
        for (const auto &entry : entries) {
            if (entry.matterID != matter || entry.legalPrivilegeEstablished || entry.externalProductionCompleted
                || entry.authorLabels.empty() || entry.recipientLabels.empty())
                std::abort();
        }
        if (entries.size() > 100)
            std::abort();
    });
    decodeOrFailCleanly([&] {
        const auto opinion = decodePrivilegeCustodyOpinion(body);
        if (opinion.legalPrivilegeEstablished || opinion.externalProductionCompleted
            || !PrivilegeCustodyStrict::isDigest(opinion.reasoningSHA256))
            std::abort();
    });
    return 0;
}
