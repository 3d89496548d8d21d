#pragma once

#include "support/FakeFirmService.h"

#include <functional>
#include <optional>
#include <string>

namespace varnel::sandbox {

// The sandbox's step-up gate for a professional write: without a grant, the 428 with a challenge that the shared
// verification accepts; with one, nothing when the grant was issued for this path (it is then used up), else 403.
using StepUpGate = std::function<std::optional<test::ScriptedAnswer>(const test::RecordedRequest &)>;

// The demonstration task box: assignments of every action kind, one without an action and one F14 assignment with
// its cells. Writes demand a step-up; `code` is the one-time code the verification accepts. Returns the gate, for
// the other professional writes of the sandbox.
StepUpGate installProfessional(test::FakeFirmService &service, const std::string &code,
                         std::function<bool(const std::string &sessionJTI)> isNativeSession);

} // namespace varnel::sandbox
