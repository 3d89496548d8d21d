#pragma once

#include "SandboxProfessional.h"

#include "SandboxHostileTexts.h"
#include "support/FakeFirmService.h"

#include <functional>
#include <string>

namespace varnel::sandbox {

// The demonstration F21 jurisdiction-pack review: one assignment of each action kind and one without an action.
// A conflict check clears (or blocks) the assignment, an opinion then becomes its active opinion, which can be
// withdrawn. Every write goes through `gate`, the sandbox's step-up.
void installJurisdictionPack(test::FakeFirmService &service, SandboxStepUpGate gate,
                             std::function<bool(const std::string &sessionJTI)> isNativeSession,
    const HostileTexts *hostile = nullptr);

} // namespace varnel::sandbox
