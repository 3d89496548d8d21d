#pragma once

#include "EnterpriseProvisioning/EnterpriseProvisioningModels.h"

#include <optional>
#include <string>

// What the provisioning form holds while the user fills it, and the rules that turn it into a request.
namespace varnel {

struct EnterpriseProvisioningDraft
{
    std::string clientID;
    std::string planID;
    std::string lawyerID;
    std::string creditCode;
    std::string contactName;
    std::string contactPhone;
    std::string contactEmail;
    // The end of the sponsorship as "YYYY-MM-DDTHH:MM:SSZ" in UTC.
    std::string sponsorEndAt;

    // Three choices made, a credit code of at least 8 characters and a contact name once trimmed, an "@" in
    // the e-mail. Phone and date are not checked.
    bool isValid() const;
    // Overwrites the four contact fields from the chosen client (empty where the option has none).
    void prefill(const EnterpriseClientOption &client);
    // Credit code trimmed and upper-cased, name trimmed, e-mail trimmed and lower-cased; a blank phone is left
    // out, any other phone is sent exactly as typed.
    EnterpriseProvisioningCreateRequest request() const;
};

// " · ¥" and the yearly price cut towards zero, then "/年"; nothing when the price is not a finite number
// within int64 (the choice then shows the plan's name alone).
std::optional<std::string> yearlyPriceSuffix(double yearlyPrice);

// The first ten characters (the date part of a timestamp), or the whole text when shorter.
std::string sponsorEndDatePart(const std::string &sponsorEndAt);

} // namespace varnel
