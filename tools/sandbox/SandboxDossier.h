#pragma once

#include "SandboxProfessional.h"
#include "SandboxHostileTexts.h"
#include "support/FakeFirmService.h"

#include <functional>
#include <string>
#include <vector>

namespace varnel::sandbox {

// The mixed dossier of every demonstration case: a quality baseline, two evidences and two documents with their
// current sources and locators (the documents' behind a clearance), statement bundles from the sent draft, and
// the six-template export behind the shared step-up gate with its job list, status and result. `tokenEvidences`
// answers the token channel's "/evidences" list, which shares its path with the dossier's evidence list.
void installDossier(test::FakeFirmService &service, const std::vector<std::string> &caseIDs,
                    std::function<bool(const std::string &sessionJTI)> isNativeSession, SandboxStepUpGate gate,
                    test::FakeFirmService::Handler tokenEvidences,
    const HostileTexts *hostile = nullptr);

} // namespace varnel::sandbox
