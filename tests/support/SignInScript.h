/*
 * Supplies fixed answers for the five requests of a two-step sign-in, so a test can walk through
 * it against the substitute service. The account login and read come first, then a professional
 * login that answers with a challenge, a verification that answers with a session and a read of
 * the identity. The answers do not depend on the request, so any password or code passes and the
 * steps work in any order.
 */
#pragma once

#include "support/FakeFirmService.h"

#include <nlohmann/json.hpp>

#include <string>

namespace varnel::test {

// The substitute's answers for a complete two-step sign-in.
struct SignInScript
{
    static constexpr const char *accessToken = "access-token-0123456789";
    static constexpr const char *challenge = "challenge-0123456789abcdef";
    static constexpr const char *sessionJTI = "session-jti-0123456789abcdef";

    // The null `email` and the extra `unknown_key` make a client that parses this meet an absent
    // value and a field outside the others.
    static nlohmann::json account()
    {
        return { { "id", "acct-1" },           { "username", "zhang.san" }, { "email", nullptr },
                 { "account_type", "lawyer" }, { "law_firm_id", "firm-1" }, { "member_role", "partner" },
                 { "firm_name", "北辰律师事务所" }, { "verified", true },  { "unknown_key", 1 } };
    }

    static nlohmann::json identity()
    {
        return { { "principal_id", "6f1c2b8e-3d4a-4c5b-9e7f-0a1b2c3d4e5f" },
                 { "actor_user_id", "7f1c2b8e-3d4a-4c5b-9e7f-0a1b2c3d4e5f" },
                 { "law_firm_id", "8f1c2b8e-3d4a-4c5b-9e7f-0a1b2c3d4e5f" },
                 { "member_role", "partner" },
                 { "transport_kind", "native" },
                 { "client_id", "com.morvale.tavelin.varnel" },
                 { "assurance_level", "mfa" } };
    }

    static void install(FakeFirmService &service)
    {
        service.answer("POST", "/auth/firm/login",
                       ScriptedAnswer::json(200, nlohmann::json { { "access_token", accessToken }, { "token_type", "bearer" } }.dump()));
        // dump() throws on text that is not valid UTF-8, so the firm name must stay in that
        // encoding.
        service.answer("GET", "/auth/firm/me", ScriptedAnswer::json(200, account().dump()));
        // The half-way state: this body carries the challenge, and the session id comes with the
        // verification.
        service.answer("POST", "/auth/firm/professional/login",
                       ScriptedAnswer::json(202, nlohmann::json { { "status", "mfa_required" },
                                                                  { "challenge", challenge },
                                                                  { "transport_kind", "native" } }.dump()));
        service.answer("POST", "/auth/firm/professional/mfa/verify",
                       ScriptedAnswer::json(200, nlohmann::json { { "status", "authenticated" },
                                                                  { "transport_kind", "native" },
                                                                  { "session_jti", sessionJTI } }.dump()));
        service.answer("GET", "/auth/firm/professional/me", ScriptedAnswer::json(200, identity().dump()));
    }
};

} // namespace varnel::test
