#pragma once

#include <string_view>

namespace varnel {

// The core library's own version; the app shows it when the bundle declares none.
struct VarnelCore
{
    static constexpr std::string_view version = "0.1.23";
};

} // namespace varnel
