#pragma once

#include "SandboxHostileTexts.h"
#include "support/FakeFirmService.h"

#include <functional>

namespace varnel::sandbox {

// The demonstration firm's enterprise clients: options with a quota, provisionings in every status, and the
// create, resend and schedule writes. `signedIn` tells whether a request carries a token the sandbox issued.
void installEnterpriseProvisioning(test::FakeFirmService &service,
                                   std::function<bool(const test::RecordedRequest &)> signedIn,
    const HostileTexts *hostile = nullptr);

} // namespace varnel::sandbox
