/*
 * Declares the values exchanged with the provisioning service: the options offered, the records
 * held and the request for a new one. Response types are plain structs filled by a static
 * fromJSON, with options and records nesting the smaller types. The request is a class without
 * setters that is built in one go and then serialized. Nothing here does any I/O; the call
 * functions pass these types to the client.
 */
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Enterprise client provisioning: what the service offers the firm, the provisionings it holds and the body of a
// new one. Responses are read by their declared keys; unknown keys are ignored, nothing is coerced.
namespace varnel {

// The field order is relied on by fromJSON, which fills the struct by position.
struct EnterprisePlanOption
{
    std::string id;
    std::string name;
    double monthlyPrice = 0;
    // Shown through yearlyPriceSuffix, which drops the fraction; the value here keeps it.
    double yearlyPrice = 0;
    std::int64_t maxUsers = 0;

    static EnterprisePlanOption fromJSON(const nlohmann::json &json);
    bool operator==(const EnterprisePlanOption &) const = default;
};

struct EnterpriseClientOption
{
    std::string id;
    std::string name;
    // The four optional fields are what EnterpriseProvisioningDraft::prefill copies into the form,
    // with an empty text for each one that has no value.
    std::optional<std::string> contactName;
    std::optional<std::string> phone;
    std::optional<std::string> email;
    std::optional<std::string> unifiedSocialCreditCode;

    static EnterpriseClientOption fromJSON(const nlohmann::json &json);
    bool operator==(const EnterpriseClientOption &) const = default;
};

struct EnterpriseServiceLawyerOption
{
    std::string userID;
    std::string name;
    bool isOwner = false;

    // Gives lawyers the same id name the other options have, while the value stays the user id.
    // The reference is valid as long as the object lives.
    const std::string &id() const noexcept { return userID; }
    static EnterpriseServiceLawyerOption fromJSON(const nlohmann::json &json);
    bool operator==(const EnterpriseServiceLawyerOption &) const = default;
};

struct EnterpriseProvisioningOptions
{
    bool canManage = false;
    bool verified = false;
    bool featureEnabled = false;
    // The three quota figures are stored independently; nothing here keeps them consistent with
    // one another.
    std::int64_t quota = 0;
    std::int64_t quotaUsed = 0;
    std::int64_t quotaRemaining = 0;
    std::vector<EnterprisePlanOption> plans;
    std::vector<EnterpriseClientOption> clients;
    std::vector<EnterpriseServiceLawyerOption> serviceLawyers;

    static EnterpriseProvisioningOptions fromJSON(const nlohmann::json &json);
    bool operator==(const EnterpriseProvisioningOptions &) const = default;
};

// The plan or the service lawyer as a provisioning names it.
struct EnterpriseProvisioningReference
{
    // Either identifier can be missing, so code that needs one must test it first; the name is
    // there after a successful read.
    std::optional<std::string> id;
    std::optional<std::string> userID;
    std::string name;

    static EnterpriseProvisioningReference fromJSON(const nlohmann::json &json);
    bool operator==(const EnterpriseProvisioningReference &) const = default;
};

// Like the other response structs it is filled by position, so a new field has to be added at the
// same place in fromJSON.
struct EnterpriseProvisioningRecord
{
    std::string id;
    std::string companyName;
    std::string unifiedSocialCreditCode;
    std::string contactName;
    std::optional<std::string> contactPhone;
    std::string contactEmail;
    // The raw code from the service, kept as text so that unknown values survive; the three
    // methods below interpret it.
    std::string status;
    EnterpriseProvisioningReference plan;
    EnterpriseProvisioningReference serviceLawyer;
    // The timestamps stay text and are not parsed when read. sponsorEndDatePart takes the date
    // part of one by cutting it.
    std::string sponsorStartAt;
    std::string sponsorEndAt;
    std::optional<std::string> inviteExpiresAt;

    // The label of the status; an unknown status is its own label and offers no action.
    std::string statusText() const;
    // Both checks depend on the status alone, not on dates or on the firm's right to manage
    // provisionings.
    bool canResendInvite() const;
    bool canScheduleSuspension() const;

    static EnterpriseProvisioningRecord fromJSON(const nlohmann::json &json);
    bool operator==(const EnterpriseProvisioningRecord &) const = default;
};

struct EnterpriseProvisioningListResponse
{
    std::vector<EnterpriseProvisioningRecord> items;
    // The figure the service reports; it is not compared with the number of items.
    std::int64_t total = 0;

    static EnterpriseProvisioningListResponse fromJSON(const nlohmann::json &json);
    bool operator==(const EnterpriseProvisioningListResponse &) const = default;
};

// The body of a new provisioning, sent exactly as built; the form prepares the values.
class EnterpriseProvisioningCreateRequest
{
public:
    // Stores the values without trimming or testing them. EnterpriseProvisioningDraft::request
    // passes them already normalized.
    EnterpriseProvisioningCreateRequest(std::string firmClientID, std::string planID, std::string serviceLawyerUserID,
                                        std::string unifiedSocialCreditCode, std::string contactName,
                                        std::optional<std::string> contactPhone, std::string contactEmail,
                                        std::string sponsorEndAt);

    // The accessors return references into the request, so they must not outlive it.
    const std::string &firmClientID() const noexcept { return m_firmClientID; }
    const std::string &planID() const noexcept { return m_planID; }
    const std::string &serviceLawyerUserID() const noexcept { return m_serviceLawyerUserID; }
    const std::string &unifiedSocialCreditCode() const noexcept { return m_unifiedSocialCreditCode; }
    const std::string &contactName() const noexcept { return m_contactName; }
    const std::optional<std::string> &contactPhone() const noexcept { return m_contactPhone; }
    const std::string &contactEmail() const noexcept { return m_contactEmail; }
    const std::string &sponsorEndAt() const noexcept { return m_sponsorEndAt; }

    // Compact JSON in declaration order; "contact_phone" only when there is a phone.
    std::string toJSON() const;
    bool operator==(const EnterpriseProvisioningCreateRequest &) const = default;

private:
    // Members are initialized in this order, whatever order the constructor's list has, so keep
    // the two alike.
    std::string m_firmClientID;
    std::string m_planID;
    std::string m_serviceLawyerUserID;
    std::string m_unifiedSocialCreditCode;
    std::string m_contactName;
    // No value means the key is left out of the body; an empty string would still be sent.
    std::optional<std::string> m_contactPhone;
    std::string m_contactEmail;
    std::string m_sponsorEndAt;
};

} // namespace varnel
