#pragma once

#include "SandboxHostileTexts.h"
#include "support/FakeFirmService.h"

#include <functional>
#include <string>

namespace varnel::sandbox {

// The demonstration service-order queue: an order awaiting the firm's confirmation and an active order with a
// pending and a returned milestone, each with its hash-chained events. Both writes demand a step-up; `code` is the
// one-time code the shared verification accepts for them. Install after the task box: it chains the verification.
void installServiceOrders(test::FakeFirmService &service, const std::string &code,
                          std::function<bool(const std::string &sessionJTI)> isNativeSession,
    const HostileTexts *hostile = nullptr);

} // namespace varnel::sandbox
