#pragma once

#include "SandboxData.h"
#include "SandboxHostileTexts.h"

#include <nlohmann/json.hpp>

#include <string>

namespace varnel::sandbox {

// The whole firm, with every feature's hostile data when `hostile` is given.
SignInCheck installFirm(test::FakeFirmService &service, const Credentials &credentials, SignInOverride signInOverride,
                        const HostileTexts *hostile);

// The hostile workspace lists: 200 cases and 200 records of each list, with the hostile texts in their fields.
nlohmann::json hostileCases(const HostileTexts &texts);
nlohmann::json hostileRecords(const std::string &prefix, const HostileTexts &texts);

} // namespace varnel::sandbox
