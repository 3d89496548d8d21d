#pragma once

#include "support/FakeFirmService.h"

#include <functional>
#include <optional>
#include <string>

namespace varnel::sandbox {

// The step-up gate of a demonstration write: nothing when it may go on, else the answer to give (a 428 with a
// challenge bound to the path, or a 403 for a grant not issued for it).
using StepUpGate = std::function<std::optional<test::ScriptedAnswer>(const test::RecordedRequest &)>;

// The demonstration task box: assignments of every action kind, one without an action and one F14 assignment with
// its cells. Writes demand a step-up; `code` is the one-time code the verification accepts. Returns the gate, so
// other demonstration writes share the one verification.
StepUpGate installProfessional(test::FakeFirmService &service, const std::string &code,
                         std::function<bool(const std::string &sessionJTI)> isNativeSession);

} // namespace varnel::sandbox
