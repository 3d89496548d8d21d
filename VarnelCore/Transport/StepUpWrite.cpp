/*
 * Supplies the non-template parts of the step-up write: the default test of a one-time code and
 * the choice of handler after a failure.
 */
#include "Transport/StepUpWrite.h"

#include "Transport/UnicodeText.h"

namespace varnel {

bool isNumericOneTimeCode(std::string_view code)
{
    const auto characters = unicode::graphemeClusters(code);
    if (characters.size() < 6 || characters.size() > 8)
        return false;
    // A cluster of several scalars fails even when it starts with a digit, so a keycap emoji is
    // refused while a full-width digit passes.
    return std::all_of(characters.begin(), characters.end(), [](const std::u32string &character) {
        return character.size() == 1 && unicode::isNumeric(character.front());
    });
}

void runProfessionalFailureHandlers(const std::exception_ptr &error, const ProfessionalFailureHandlers &handlers)
{
    try {
        std::rethrow_exception(error);
    } catch (const FirmProfessionalHTTPError &http) {
        // An exception from a handler leaves this function, because the catch (...) below covers
        // only the try block and not its sibling clauses.
        if (http.status() == 401 && handlers.onUnauthenticated)
            handlers.onUnauthenticated();
        else if (http.status() == 409 && handlers.onConflict)
            handlers.onConflict();
    } catch (const BaseProfessionalClientError &client) {
        if (client.kind() == BaseProfessionalClientError::Kind::stateDrift && handlers.onConflict)
            handlers.onConflict();
    } catch (...) {
    }
}

} // namespace varnel
