#pragma once

#include "SandboxHostileTexts.h"
#include "support/FakeFirmService.h"

#include <functional>
#include <string>

namespace varnel::sandbox {

// Whether a request carries a signed-in account token.
using SignedInCheck = std::function<bool(const test::RecordedRequest &)>;

// Pending DLP exceptions (one filed by the demonstration account) and their decisions: each decision checks the
// expected revision, refuses the requester's own approval or rejection, and answers with the status, revision
// + 1 and the deciding account recorded, every binding unchanged.
void installDlpExceptions(test::FakeFirmService &service, const std::string &accountID, SignedInCheck signedIn,
    const HostileTexts *hostile = nullptr);

} // namespace varnel::sandbox
