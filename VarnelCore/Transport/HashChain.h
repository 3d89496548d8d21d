#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

namespace varnel {

// What the walker reads of one event. Each feature maps its event record onto this and names its own rules.
struct HashChainLink
{
    std::int64_t sequence = 0;
    // Digests that must each have the feature's digest form, in the order they are tested.
    std::vector<std::string_view> formedDigests;
    // The link to the preceding event; absent (or null) for the first.
    std::optional<std::string_view> previousDigest;
    std::string_view digest;
};

struct HashChainRules
{
    std::int64_t firstSequence = 1;
    bool (*isDigest)(std::string_view) = nullptr;
};

// True when the events form one unbroken chain: sequences firstSequence, +1, +2 …, every listed digest in
// form, no link on the first event and, on each later one, a link equal to the preceding event's digest.
// An empty list is a chain. `link` maps an event to its HashChainLink.
template <typename Events, typename Link>
bool isUnbrokenHashChain(const Events &events, const HashChainRules &rules, Link link)
{
    std::optional<HashChainLink> previous;
    for (const auto &event : events) {
        HashChainLink current = link(event);
        if (!previous) {
            if (current.sequence != rules.firstSequence)
                return false;
        } else if (previous->sequence == std::numeric_limits<std::int64_t>::max()
                   || current.sequence != previous->sequence + 1) {
            return false;
        }
        for (const std::string_view digest : current.formedDigests)
            if (!rules.isDigest(digest))
                return false;
        if (previous ? current.previousDigest != previous->digest : current.previousDigest.has_value())
            return false;
        previous = std::move(current);
    }
    return true;
}

} // namespace varnel
