#pragma once

#include "support/FakeFirmService.h"

#include <functional>
#include <string>

namespace varnel::sandbox {

// The demonstration task box: assignments of every action kind, one without an action and one F14 assignment with
// its cells. Writes demand a step-up; `code` is the one-time code the verification accepts.
void installProfessional(test::FakeFirmService &service, const std::string &code,
                         std::function<bool(const std::string &sessionJTI)> isNativeSession);

} // namespace varnel::sandbox
