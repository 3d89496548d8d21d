/*
 * Plain value types for a signed-in firm member: a token, the account behind it, and the session
 * joining the two. Each one converts to and from JSON and compares member by member. Optional
 * members stand for keys that may be missing when reading, and the rest are required.
 */
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace varnel {

struct AuthToken
{
    std::string accessToken;
    std::string tokenType;

    static AuthToken fromJSON(const nlohmann::json &json);
    nlohmann::json toJSON() const;
    bool operator==(const AuthToken &) const = default;
};

// The signed-in member and its firm, as "/auth/firm/me" returns it.
struct FirmAccount
{
    std::string id;
    std::string username;
    std::optional<std::string> email;
    std::optional<std::string> phone;
    std::optional<std::string> role;
    std::string accountType;
    std::string lawFirmID;
    std::optional<std::string> memberID;
    std::string memberRole;
    std::string firmName;
    std::optional<std::string> firmShortName;
    std::optional<std::string> licenseNumber;
    bool verified = false;
    // Three states: true, false and not stated. Both equality and the JSON keep the last two
    // apart.
    std::optional<bool> canManageEnterpriseClients;

    static FirmAccount fromJSON(const nlohmann::json &json);
    nlohmann::json toJSON() const;
    bool operator==(const FirmAccount &) const = default;
};

// The account session; its JSON is what the keychain holds.
struct AuthenticatedFirmSession
{
    AuthToken token;
    FirmAccount account;

    static AuthenticatedFirmSession fromJSON(const nlohmann::json &json);
    nlohmann::json toJSON() const;
    bool operator==(const AuthenticatedFirmSession &) const = default;
};

} // namespace varnel
