/*
 * Converts a token, an account and the session that pairs them between C++ values and JSON
 * objects. Reading goes through the strict helpers, which split the keys into required and
 * optional ones, and writing uses the same key names, so what toJSON produces can be read back by
 * fromJSON. The session nests the other two conversions under "token" and "account". A key renamed
 * in one direction only would therefore break stored sessions as well.
 */
#include "Session/AccountModels.h"

#include "Transport/StrictJSON.h"

namespace varnel {

using namespace strict;

AuthToken AuthToken::fromJSON(const nlohmann::json &json)
{
    requireObject(json);
    // Filled by position: both members are strings, so swapping them here or in the struct would
    // still compile.
    return { requireString(json, "access_token"), requireString(json, "token_type") };
}

nlohmann::json AuthToken::toJSON() const
{
    return { { "access_token", accessToken }, { "token_type", tokenType } };
}

FirmAccount FirmAccount::fromJSON(const nlohmann::json &json)
{
    requireObject(json);
    FirmAccount account;
    account.id = requireString(json, "id");
    account.username = requireString(json, "username");
    account.email = optionalString(json, "email");
    account.phone = optionalString(json, "phone");
    account.role = optionalString(json, "role");
    account.accountType = requireString(json, "account_type");
    account.lawFirmID = requireString(json, "law_firm_id");
    account.memberID = optionalString(json, "member_id");
    account.memberRole = requireString(json, "member_role");
    account.firmName = requireString(json, "firm_name");
    account.firmShortName = optionalString(json, "firm_short_name");
    account.licenseNumber = optionalString(json, "license_number");
    account.verified = requireBool(json, "verified");
    account.canManageEnterpriseClients = optionalBool(json, "can_manage_enterprise_clients");
    return account;
}

nlohmann::json FirmAccount::toJSON() const
{
    nlohmann::json json = {
        { "id", id },
        { "username", username },
        { "account_type", accountType },
        { "law_firm_id", lawFirmID },
        { "member_role", memberRole },
        { "firm_name", firmName },
        { "verified", verified },
    };
    // Absent optionals are left out, never written as null.
    auto put = [&json](const char *key, const auto &value) {
        // Tests whether the optional holds a value, not the value itself, so
        // canManageEnterpriseClients holding false is still written as false.
        if (value)
            json[key] = *value;
    };
    put("email", email);
    put("phone", phone);
    put("role", role);
    put("member_id", memberID);
    put("firm_short_name", firmShortName);
    put("license_number", licenseNumber);
    put("can_manage_enterprise_clients", canManageEnterpriseClients);
    return json;
}

AuthenticatedFirmSession AuthenticatedFirmSession::fromJSON(const nlohmann::json &json)
{
    requireObject(json);
    // A braced list is evaluated left to right, so a fault in the token is reported before one in
    // the account.
    return { AuthToken::fromJSON(requireObjectMember(json, "token")),
             FirmAccount::fromJSON(requireObjectMember(json, "account")) };
}

nlohmann::json AuthenticatedFirmSession::toJSON() const
{
    return { { "token", token.toJSON() }, { "account", account.toJSON() } };
}

} // namespace varnel
