#pragma once

#include <string>
#include <string_view>

namespace varnel {

// Unicode's lower-casing (fullwidth "Ａ" becomes "ａ").
std::string unicodeLowercased(std::string_view text);
// 64 hexadecimal digits (ASCII or fullwidth) that equal their own lower-case form.
bool isLowercaseHexDigest(std::string_view text);

} // namespace varnel
