#pragma once

#include "support/FakeFirmService.h"

#include <string>

namespace varnel::sandbox {

struct Credentials
{
    std::string username = "demo.lawyer";
    std::string password = "demo-password";
    std::string code = "246810";
    std::string firmName = "北辰律师事务所";
};

// Installs the demonstration firm: sign-in, workspace lists and the update manifest.
void install(test::FakeFirmService &service, const Credentials &credentials);

} // namespace varnel::sandbox
