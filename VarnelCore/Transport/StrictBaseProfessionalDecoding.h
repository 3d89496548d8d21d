#pragma once

#include "Transport/StrictJSON.h"

#include <cstddef>
#include <initializer_list>
#include <string_view>

namespace varnel {

// The predicates of the native session, the step-up grant and the professional records.
// Lengths are user-perceived characters.
struct StrictBaseProfessionalDecoding
{
    // 16 to 2048 characters, no white space, line break or control character.
    static bool isOpaque(std::string_view text);
    static bool isUUID(std::string_view text);
    enum class Trimming { exceptTab, withTab };
    // Trimmed length within the bounds, no control character. The native session's own fields trim the set
    // without tab; the professional records' texts trim the general white-space set, tab included.
    static bool isSafeMetadata(std::string_view text, std::size_t minimumLength, std::size_t maximumLength,
                               Trimming trimming = Trimming::exceptTab);
    // Throws DecodingError("响应包含缺失或未知字段") unless the key sets are equal.
    static void requireExactKeys(const nlohmann::json &object, std::initializer_list<std::string_view> expected);
    static bool isFutureTimestamp(std::string_view text);
    static bool isSafeHTTPSURL(std::string_view text);
};

} // namespace varnel
