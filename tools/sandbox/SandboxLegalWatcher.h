#pragma once

#include "SandboxHostileTexts.h"
#include "support/FakeFirmService.h"

#include <functional>

namespace varnel::sandbox {

// The legal watcher's demonstration queue: five candidates, three in-app intents and the candidate commands.
// `signedIn` tells whether a request carries a token the sandbox issued.
void installLegalWatcher(test::FakeFirmService &service,
                         std::function<bool(const test::RecordedRequest &)> signedIn,
    const HostileTexts *hostile = nullptr);

} // namespace varnel::sandbox
