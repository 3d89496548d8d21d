#pragma once

#include "SandboxProfessional.h"

#include <functional>

namespace varnel::sandbox {

// The demonstration privilege-custody queue of the demonstration principal: one active, cleared assignment with two
// candidate entries and one waiting for the administrator's conflict decision. The opinion write passes `stepUp`
// and is recorded on the resend with the grant.
void installPrivilegeCustody(test::FakeFirmService &service, SandboxStepUpGate stepUp,
                             std::function<bool(const test::RecordedRequest &)> isNativeSession,
    const HostileTexts *hostile = nullptr);

} // namespace varnel::sandbox
