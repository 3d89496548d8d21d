#pragma once

#include "SandboxHostileTexts.h"
#include "support/FakeFirmService.h"

#include <functional>

namespace varnel::sandbox {

// The demonstration firm's entity diligence: a subject with current and revoked authorizations, current and
// superseded snapshots, a shareholder, an affiliate and a pending correction, and an empty subject; the seven
// writes (409 on a stale version, a replay for a repeated key) and a linked audit chain per subject.
void installEntityDiligence(test::FakeFirmService &service, std::function<bool(const test::RecordedRequest &)> signedIn,
    const HostileTexts *hostile = nullptr);

} // namespace varnel::sandbox
