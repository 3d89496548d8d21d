/*
 * Reads the provisioning responses from JSON, answers what a record's status allows, and writes
 * the body of a new provisioning. Each fromJSON first demands an object and then takes its members
 * through the strict helpers, with lists and nested objects handed to the fromJSON of their own
 * type, so one bad member fails the whole response. The status methods share one constant table.
 * Requests go the other way, from constructor to toJSON, without any checks.
 */
#include "EnterpriseProvisioning/EnterpriseProvisioningModels.h"

#include "Transport/FirmAPIClient.h"
#include "Transport/StrictJSON.h"

namespace varnel {

namespace {

using json = nlohmann::json;

// Counts here take any JSON number with a whole value within int64, so 3.0 reads as 3; 2.5, "3" and true fail.
using strict::requireWholeNumber;

// T needs a static fromJSON. Elements keep their order, and the first one that throws ends the
// read: a bad entry is not skipped and no partial list is returned.
template <typename T>
std::vector<T> requireList(const json &object, std::string_view key)
{
    const json &array = strict::requireArrayMember(object, key);
    std::vector<T> values;
    values.reserve(array.size());
    for (const json &element : array)
        values.push_back(T::fromJSON(element));
    return values;
}

// One row per known status: its code, the label shown and the two actions it permits.
struct StatusRule
{
    const char *status;
    const char *text;
    bool canResendInvite;
    bool canScheduleSuspension;
};

// Codes are compared exactly, including case. Adding a status means adding a row here; the label
// and both action checks then follow. "active", for instance, permits scheduling a suspension but
// no further invite.
constexpr StatusRule statusRules[] = {
    { "pending_activation", "待新企业激活", true, true },
    { "pending_enterprise_consent", "待企业确认", true, true },
    { "active", "服务中", false, true },
    { "suspension_scheduled", "到期停止赞助", false, false },
    { "expired", "已到期", false, false },
};

// The pointer refers to the constant table, so it stays valid; null means the status has no row.
const StatusRule *ruleFor(const std::string &status)
{
    for (const StatusRule &rule : statusRules) {
        if (status == rule.status)
            return &rule;
    }
    return nullptr;
}

} // namespace

EnterprisePlanOption EnterprisePlanOption::fromJSON(const json &json)
{
    strict::requireObject(json);
    // Values are matched to fields by position, so their order must be that of the struct.
    // Swapping the two prices would still compile and show the wrong amounts. Inside these
    // functions json names the parameter, not the type alias.
    return EnterprisePlanOption {
        strict::requireString(json, "id"),
        strict::requireString(json, "name"),
        strict::requireNumber(json, "monthly_price"),
        strict::requireNumber(json, "yearly_price"),
        requireWholeNumber(json, "max_users"),
    };
}

EnterpriseClientOption EnterpriseClientOption::fromJSON(const json &json)
{
    strict::requireObject(json);
    // Only id and name are demanded; a client without contact details can still be offered.
    return EnterpriseClientOption {
        strict::requireString(json, "id"),
        strict::requireString(json, "name"),
        strict::optionalString(json, "contact_name"),
        strict::optionalString(json, "phone"),
        strict::optionalString(json, "email"),
        strict::optionalString(json, "unified_social_credit_code"),
    };
}

EnterpriseServiceLawyerOption EnterpriseServiceLawyerOption::fromJSON(const json &json)
{
    strict::requireObject(json);
    return EnterpriseServiceLawyerOption {
        strict::requireString(json, "user_id"),
        strict::requireString(json, "name"),
        strict::requireBool(json, "is_owner"),
    };
}

EnterpriseProvisioningOptions EnterpriseProvisioningOptions::fromJSON(const json &json)
{
    strict::requireObject(json);
    // The remaining quota is read as its own member and not calculated from the other two, so the
    // three figures are whatever the service sent.
    return EnterpriseProvisioningOptions {
        strict::requireBool(json, "can_manage"),
        strict::requireBool(json, "verified"),
        strict::requireBool(json, "feature_enabled"),
        requireWholeNumber(json, "quota"),
        requireWholeNumber(json, "quota_used"),
        requireWholeNumber(json, "quota_remaining"),
        requireList<EnterprisePlanOption>(json, "plans"),
        requireList<EnterpriseClientOption>(json, "clients"),
        requireList<EnterpriseServiceLawyerOption>(json, "service_lawyers"),
    };
}

EnterpriseProvisioningReference EnterpriseProvisioningReference::fromJSON(const json &json)
{
    strict::requireObject(json);
    // Plan and service lawyer share this shape, hence both identifiers are optional and the name
    // is the one member demanded.
    return EnterpriseProvisioningReference {
        strict::optionalString(json, "id"),
        strict::optionalString(json, "user_id"),
        strict::requireString(json, "name"),
    };
}

EnterpriseProvisioningRecord EnterpriseProvisioningRecord::fromJSON(const json &json)
{
    strict::requireObject(json);
    // The status is accepted as any string and not checked against the table, so a code without a
    // row does not make the record unreadable.
    return EnterpriseProvisioningRecord {
        strict::requireString(json, "id"),
        strict::requireString(json, "company_name"),
        strict::requireString(json, "unified_social_credit_code"),
        strict::requireString(json, "contact_name"),
        strict::optionalString(json, "contact_phone"),
        strict::requireString(json, "contact_email"),
        strict::requireString(json, "status"),
        EnterpriseProvisioningReference::fromJSON(strict::requireObjectMember(json, "plan")),
        EnterpriseProvisioningReference::fromJSON(strict::requireObjectMember(json, "service_lawyer")),
        strict::requireString(json, "sponsor_start_at"),
        strict::requireString(json, "sponsor_end_at"),
        strict::optionalString(json, "invite_expires_at"),
    };
}

std::string EnterpriseProvisioningRecord::statusText() const
{
    const StatusRule *rule = ruleFor(status);
    // A code without a row, say "archived", is shown as "archived".
    return rule ? rule->text : status;
}

bool EnterpriseProvisioningRecord::canResendInvite() const
{
    const StatusRule *rule = ruleFor(status);
    // The null test comes first, so an unknown status gives false without touching a row.
    return rule && rule->canResendInvite;
}

bool EnterpriseProvisioningRecord::canScheduleSuspension() const
{
    const StatusRule *rule = ruleFor(status);
    return rule && rule->canScheduleSuspension;
}

EnterpriseProvisioningListResponse EnterpriseProvisioningListResponse::fromJSON(const json &json)
{
    strict::requireObject(json);
    EnterpriseProvisioningListResponse response;
    response.items = requireList<EnterpriseProvisioningRecord>(json, "items");
    // Read after the items, and required even though the list call returns the items alone.
    response.total = requireWholeNumber(json, "total");
    return response;
}

// Most parameters are strings, so the compiler cannot notice two swapped arguments; the order must
// be kept at the call. Values are taken by copy and moved into place.
EnterpriseProvisioningCreateRequest::EnterpriseProvisioningCreateRequest(
    std::string firmClientID, std::string planID, std::string serviceLawyerUserID, std::string unifiedSocialCreditCode,
    std::string contactName, std::optional<std::string> contactPhone, std::string contactEmail,
    std::string sponsorEndAt)
    : m_firmClientID(std::move(firmClientID))
    , m_planID(std::move(planID))
    , m_serviceLawyerUserID(std::move(serviceLawyerUserID))
    , m_unifiedSocialCreditCode(std::move(unifiedSocialCreditCode))
    , m_contactName(std::move(contactName))
    , m_contactPhone(std::move(contactPhone))
    , m_contactEmail(std::move(contactEmail))
    , m_sponsorEndAt(std::move(sponsorEndAt))
{
}

std::string EnterpriseProvisioningCreateRequest::toJSON() const
{
    // ordered_json keeps insertion order, so the order of the assignments below is the order of
    // the keys sent; a plain json object would sort them.
    nlohmann::ordered_json body;
    body["firm_client_id"] = m_firmClientID;
    body["plan_id"] = m_planID;
    body["service_lawyer_user_id"] = m_serviceLawyerUserID;
    body["unified_social_credit_code"] = m_unifiedSocialCreditCode;
    body["contact_name"] = m_contactName;
    if (m_contactPhone)
        body["contact_phone"] = *m_contactPhone;
    body["contact_email"] = m_contactEmail;
    body["sponsor_end_at"] = m_sponsorEndAt;
    // Indent -1 writes everything on one line, and false leaves non-ASCII text as UTF-8. The
    // replace handler puts U+FFFD in place of invalid UTF-8, where the default handler would
    // throw.
    return body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

} // namespace varnel
