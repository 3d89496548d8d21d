/*
 * Answers the families' small questions about digests, blanks, lengths and URLs by delegating to
 * the Unicode and value-form helpers, so that they share one reading of text.
 */
#include "GlobalLegal/ReadinessChecks.h"

#include "Transport/UnicodeText.h"
#include "Transport/ValueForms.h"

namespace varnel::readiness {

bool isValidSHA256(const std::optional<std::string> &text)
{
    // The presence test comes first, so an absent value returns false without being dereferenced.
    return text && isSHA256HexAnyForm(*text);
}

bool isBlank(const std::optional<std::string> &text)
{
    return !text || unicode::trimmed(*text).empty();
}

std::size_t characterCount(std::string_view text)
{
    return unicode::graphemeCount(text);
}

std::size_t trimmedCharacterCount(std::string_view text)
{
    // Trimming precedes counting: " ab " gives 2, not 4.
    return unicode::graphemeCount(unicode::trimmed(text));
}

bool isHTTPSURLWithHost(std::string_view text)
{
    const URLForm form = inspectURL(text);
    return form.parsed && form.schemeIsHTTPS && form.hasHost;
}

std::string windowMessage(std::string_view label, std::string_view rule, std::int64_t maximum)
{
    std::string message(label);
    message += rule;
    message += std::to_string(maximum);
    return message;
}

} // namespace varnel::readiness
