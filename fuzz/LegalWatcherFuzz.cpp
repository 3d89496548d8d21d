// Feeds arbitrary bytes to the legal watcher's four decoders, as a token-channel answer body, and to the path
// builders as an identifier: each decodes or fails with a FirmAPIError, and every path it builds stays one
// segment below its own prefix.

#include "LegalWatcher/FirmLegalWatcher.h"
#include "Transport/FirmAPIClient.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using namespace varnel;

template <typename Decode>
void decodeOrFailCleanly(std::string_view body, Decode decode)
{
    try {
        FirmAPIClient::decodeBody(body, decode);
    } catch (const FirmAPIError &) {
    } catch (...) {
        std::abort();
    }
}

// The built path must be the prefix, one segment without "/", "?", "#", ";" or a dot segment, then the suffix.
void checkPath(const std::string &path, std::string_view prefix, std::string_view suffix)
{
    if (!path.starts_with(prefix) || !path.ends_with(suffix) || path.size() <= prefix.size() + suffix.size())
        std::abort();
    const std::string_view segment(path.data() + prefix.size(), path.size() - prefix.size() - suffix.size());
    if (segment.find_first_of("/?#; ") != std::string_view::npos || segment == "." || segment == "..")
        std::abort();
}

template <typename Build>
void buildOrRefuse(Build build)
{
    try {
        build();
    } catch (const FirmAPIError &e) {
        if (e.kind() != FirmAPIError::Kind::invalidResponse)
            std::abort();
    } catch (...) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view body(reinterpret_cast<const char *>(data), size);
    decodeOrFailCleanly(body, FirmLegalWatcherCandidate::fromJSON);
    decodeOrFailCleanly(body, FirmLegalWatcherNotificationIntent::fromJSON);
    decodeOrFailCleanly(body, FirmLegalWatcherCandidateList::fromJSON);
    decodeOrFailCleanly(body, FirmLegalWatcherIntentList::fromJSON);
    decodeOrFailCleanly(body, FirmLegalWatcherRecalculation::fromJSON);

    const std::string id(body);
    buildOrRefuse([&] {
        checkPath(FirmLegalWatcherContract::candidatePath(id, std::string("claim")), "/legal-watchers/candidates/",
                  "/claim");
    });
    buildOrRefuse([&] {
        checkPath(FirmLegalWatcherContract::intentPath(id, true), "/legal-watchers/notification-intents/",
                  "/acknowledge");
    });
    return 0;
}
