#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>

namespace varnel::sandbox {

// The part of `list` a request's query asks for, as the firm's service serves a list: from its "offset" (0 when
// absent) at most its "limit" records, the limit held within 1 to the route's `maximum` and `maximum` when absent.
// A list whose route takes no query is thus held to its maximum.
nlohmann::json listWindow(const nlohmann::json &list, const std::string &query, std::size_t maximum);

} // namespace varnel::sandbox
