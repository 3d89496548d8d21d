/*
 * Builds text checks from Unicode counting and classification, and hands the UUID, timestamp, URL
 * and key-set tests on to shared helpers.
 */
#include "Transport/StrictBaseProfessionalDecoding.h"

#include "Transport/UnicodeText.h"
#include "Transport/ValueForms.h"

namespace varnel {

bool StrictBaseProfessionalDecoding::isOpaque(std::string_view text)
{
    // The white-space test lets a tab through, but a tab is a control character, so the last test
    // refuses it.
    const std::size_t length = unicode::graphemeCount(text);
    return length >= 16 && length <= 2048 && !unicode::containsWhiteSpaceOrNewlineExceptTab(text)
        && !unicode::containsControlOrFormat(text);
}

bool StrictBaseProfessionalDecoding::isUUID(std::string_view text)
{
    return isUUIDText(text);
}

bool StrictBaseProfessionalDecoding::isSafeMetadata(std::string_view text, std::size_t minimumLength,
                                                    std::size_t maximumLength, Trimming trimming)
{
    // Only the trimmed copy is judged. A leading tab is cut off under withTab; under exceptTab it
    // stays and fails the control-character test.
    const std::string trimmedText =
        trimming == Trimming::withTab ? unicode::trimmed(text) : unicode::trimmedExceptTab(text);
    const std::size_t length = unicode::graphemeCount(trimmedText);
    return length >= minimumLength && length <= maximumLength && !unicode::containsControlOrFormat(trimmedText);
}

void StrictBaseProfessionalDecoding::requireExactKeys(const nlohmann::json &object,
                                                      std::initializer_list<std::string_view> expected)
{
    // Gives a value that is not an object its own description instead of the one for missing or
    // unknown keys.
    strict::requireObject(object);
    strict::requireExactKeys(object, expected, "响应包含缺失或未知字段");
}

bool StrictBaseProfessionalDecoding::isFutureTimestamp(std::string_view text)
{
    // The qualifier is needed: the bare name would find this member function and recurse without
    // end.
    return varnel::isFutureTimestamp(text);
}

bool StrictBaseProfessionalDecoding::isSafeHTTPSURL(std::string_view text)
{
    return varnel::isSafeHTTPSURL(text);
}

} // namespace varnel
