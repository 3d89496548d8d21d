#pragma once

#include "SandboxHostileTexts.h"
#include "support/FakeFirmService.h"

#include <functional>
#include <string>

namespace varnel::sandbox {

// The demonstration cases' fee quotes: one in each open status and a withdrawn one, each with its event chain.
// Create and the five workflow writes move status and version and append an event; a stale version gets 409.
void installServiceQuotes(test::FakeFirmService &service, std::function<bool(const std::string &sessionJTI)> isNativeSession,
    const HostileTexts *hostile = nullptr);

} // namespace varnel::sandbox
