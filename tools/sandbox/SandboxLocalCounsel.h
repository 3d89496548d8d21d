#pragma once

#include "SandboxHostileTexts.h"
#include "support/FakeFirmService.h"

#include <functional>
#include <string>

namespace varnel::sandbox {

using LocalCounselSignedInCheck = std::function<bool(const test::RecordedRequest &)>;

// Local-counsel engagements for the demonstration account (a manager): one assigned to it and ready for an opinion,
// one of another reviewer waiting for its conflict check (also in the queue), one claiming an external effect
// (which the panel hides). Conflict
// checks, opinions and withdrawals check the expected versions, change the state and grow the event chain.
void installLocalCounsel(test::FakeFirmService &service, const std::string &accountID, LocalCounselSignedInCheck signedIn,
    const HostileTexts *hostile = nullptr);

} // namespace varnel::sandbox
