#pragma once

#include <cstddef>

namespace varnel::MacTheme {

// How many widgets follow the appearance now (see `follow`): a widget deleted no longer counts, nor is anything of
// it kept.
std::size_t followingWidgetCount();

} // namespace varnel::MacTheme
