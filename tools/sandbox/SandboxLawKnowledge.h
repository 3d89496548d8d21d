#pragma once

#include "SandboxHostileTexts.h"
#include "support/FakeFirmService.h"

#include <functional>

namespace varnel::sandbox {

// The controlled law search: a disclosure with the build's processor values, then three candidates (none for a
// question containing "无结果"). `signedIn` tells whether a request carries a token the sandbox issued.
void installLawKnowledge(test::FakeFirmService &service, std::function<bool(const test::RecordedRequest &)> signedIn,
    const HostileTexts *hostile = nullptr);

} // namespace varnel::sandbox
