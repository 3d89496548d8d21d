/*
 * Checks the provisioning form, fills its contact fields from a chosen client and turns it into
 * the request body, with two helpers that shorten a price and a timestamp for display. The form's
 * path is prefill, edits by the user, isValid, then request; request does not call isValid itself.
 * Trimming happens on the way out, so the draft keeps what was typed.
 */
#include "EnterpriseProvisioning/EnterpriseProvisioningDraft.h"

#include "Transport/UnicodeText.h"

#include <QString>

#include <cmath>

namespace varnel {

namespace {

// QString maps case for letters beyond ASCII too and does not depend on the user's locale.
std::string upper(const std::string &text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toUpper().toStdString();
}

std::string lower(const std::string &text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toLower().toStdString();
}

} // namespace

bool EnterpriseProvisioningDraft::isValid() const
{
    // The code is measured after trimming, in user-perceived characters: seven digits with a space
    // on each side count as 7 and fail.
    return !clientID.empty() && !planID.empty() && !lawyerID.empty()
        && unicode::graphemeCount(unicode::trimmed(creditCode)) >= 8 && !unicode::trimmed(contactName).empty()
        && contactEmail.find('@') != std::string::npos;
}

void EnterpriseProvisioningDraft::prefill(const EnterpriseClientOption &client)
{
    // Each field is assigned even when the client has no value, so a phone from a previously
    // chosen client cannot stay behind. The three chosen ids are left alone.
    creditCode = client.unifiedSocialCreditCode.value_or("");
    contactName = client.contactName.value_or("");
    contactPhone = client.phone.value_or("");
    contactEmail = client.email.value_or("");
}

EnterpriseProvisioningCreateRequest EnterpriseProvisioningDraft::request() const
{
    // Left unset for a blank phone, which makes toJSON omit the key instead of sending an empty
    // string.
    std::optional<std::string> phone;
    if (!unicode::trimmed(contactPhone).empty())
        phone = contactPhone;
    return EnterpriseProvisioningCreateRequest(clientID, planID, lawyerID, upper(unicode::trimmed(creditCode)),
                                               unicode::trimmed(contactName), std::move(phone),
                                               lower(unicode::trimmed(contactEmail)), sponsorEndAt);
}

std::optional<std::string> yearlyPriceSuffix(double yearlyPrice)
{
    const double whole = std::trunc(yearlyPrice);
    // Tested before the cast, because converting a double outside int64 is undefined. The upper
    // bound is excluded since 2^63 itself does not fit, while -2^63 does. NaN and infinity pass
    // through trunc unchanged and fail isfinite. A price of 1999.9 gives " · ¥1999/年".
    if (!std::isfinite(whole) || whole < -9223372036854775808.0 || whole >= 9223372036854775808.0)
        return std::nullopt;
    return " · ¥" + std::to_string(static_cast<long long>(whole)) + "/年";
}

std::string sponsorEndDatePart(const std::string &sponsorEndAt)
{
    // Cutting by clusters never splits a character. "YYYY-MM-DDTHH:MM:SSZ" yields "YYYY-MM-DD";
    // ten characters or fewer come back untouched.
    const std::vector<std::u32string> characters = unicode::graphemeClusters(sponsorEndAt);
    if (characters.size() <= 10)
        return sponsorEndAt;
    std::u32string prefix;
    for (std::size_t i = 0; i < 10; ++i)
        prefix += characters[i];
    return unicode::toUtf8(prefix);
}

} // namespace varnel
