#pragma once

#include "support/FakeFirmService.h"

#include <functional>
#include <optional>
#include <string>

namespace varnel::sandbox {

struct Credentials
{
    std::string username = "demo.lawyer";
    std::string password = "demo-password";
    std::string code = "246810";
    std::string firmName = "北辰律师事务所";
};

// Whether a request carries an access token the sandbox issued.
using SignInCheck = std::function<bool(const test::RecordedRequest &)>;

// An answer that takes the place of the sign-in's own, or none to let the sign-in proceed.
using SignInOverride = std::function<std::optional<test::ScriptedAnswer>(const test::RecordedRequest &)>;

// Installs the demonstration firm: sign-in, workspace lists and the update manifest.
SignInCheck install(test::FakeFirmService &service, const Credentials &credentials, SignInOverride signInOverride = {});

// The same firm serving hostile data, as a careless or compromised service might: HTML in names, runaway and
// right-to-left texts, 200 cases and records per list, HTML error pages (one of 875 KB) and long release notes.
void installHostile(test::FakeFirmService &service, const Credentials &credentials);

} // namespace varnel::sandbox
