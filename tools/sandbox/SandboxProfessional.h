#pragma once

#include "SandboxHostileTexts.h"
#include "support/FakeFirmService.h"

#include <functional>
#include <optional>
#include <string>

namespace varnel::sandbox {

// What another write's step-up goes through: no grant gives a 428 with `demandCode` and a challenge bound to the
// path, which the shared verification turns into a single-use grant for that path.
using SandboxStepUpGate
    = std::function<std::optional<test::ScriptedAnswer>(const test::RecordedRequest &, const std::string &demandCode)>;

// The demonstration task box: assignments of every action kind, one without an action and one F14 assignment with
// its cells. Writes demand a step-up; `code` is the one-time code the verification accepts. Returns its gate.
SandboxStepUpGate installProfessional(test::FakeFirmService &service, const std::string &code,
                                      std::function<bool(const std::string &sessionJTI)> isNativeSession,
    const HostileTexts *hostile = nullptr);

} // namespace varnel::sandbox
