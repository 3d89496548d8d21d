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

// The same firm serving hostile data in every feature, as a careless or compromised service might, from the shared
// hostile texts (markup, 10,000 characters, right-to-left, zero-width, combining marks), 200 rows a list (fewer where
// a list's contract caps it) and long event chains, all still valid for each feature's contract; the first attempt of
// each write meets a hostile gateway (an 875 KB HTML page, a 403 with an empty message, a 302 on a step-up resend).
// Hostile in its data, not its session: every read answers a live session.
void installHostile(test::FakeFirmService &service, const Credentials &credentials);

} // namespace varnel::sandbox
