#pragma once

#include "SandboxHostileTexts.h"
#include "support/FakeFirmService.h"

#include <functional>
#include <string>

namespace varnel::sandbox {

// The Legal IDE: a catalogue of eight capabilities across the business surfaces (one disabled, one not available,
// one offered on the cases page only through its "litigation" surface), served page by page, and a chat that
// answers with a current legal-source receipt (a stale one for the contract risk review). Both answer only the
// headers of a native session the sandbox issued.
void installLegalIDE(test::FakeFirmService &service, std::function<bool(const std::string &sessionJTI)> isNativeSession,
    const HostileTexts *hostile = nullptr);

} // namespace varnel::sandbox
