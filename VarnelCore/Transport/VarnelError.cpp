/*
 * Turns a stored exception into display text by rethrowing it and letting the handlers sort it by
 * type.
 */
#include "Transport/VarnelError.h"

#include <nlohmann/json.hpp>

namespace varnel {

std::string errorText(const std::exception_ptr &error, std::string_view fallback)
{
    // Decoding and JSON failures are caught before std::exception, their base, so their technical
    // text gives way to the fallback.
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const VarnelError &e) {
        if (!e.message().empty())
            return e.message();
    } catch (const DecodingError &) {
    } catch (const nlohmann::json::exception &) {
    } catch (const std::exception &e) {
        if (*e.what() != '\0')
            return e.what();
    } catch (...) {
    }
    return std::string(fallback);
}

} // namespace varnel
