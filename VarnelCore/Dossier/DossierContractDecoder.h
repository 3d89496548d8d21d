#pragma once

#include "Dossier/DossierClientError.h"
#include "Dossier/DossierLocators.h"
#include "Dossier/DossierResources.h"
#include "Transport/StrictJSON.h"

#include <nlohmann/json.hpp>

#include <exception>
#include <string>
#include <string_view>

namespace varnel {

// The one entry point for dossier response bodies. The body is the response bytes (a text is taken as its
// UTF-8). Fails closed: a DossierClientError raised by a record passes through unchanged, any other failure
// (malformed JSON, wrong type, missing or extra key, a broken field rule) becomes invalidContract.
struct DossierContractDecoder
{
    // T is any record with `static T fromJSON(const nlohmann::json &)`.
    template <typename T>
    static T decode(std::string_view body)
    {
        try {
            return T::fromJSON(strict::parse(body));
        } catch (const DossierClientError &) {
            throw;
        } catch (const std::exception &) {
            throw DossierClientError(DossierClientError::Kind::invalidContract);
        }
    }

    // A locator resolution's answer, bound to the resource it was asked for: invalidContract from decoding,
    // then the binding's invalidInput or resourceMismatch unchanged.
    static DossierPersistedLocator decodeLocator(std::string_view body, const DossierResource &expectedResource);
};

// Compact JSON of a request body; text that is not UTF-8 is replaced rather than thrown on.
std::string encodeDossierJSON(const nlohmann::ordered_json &body);

} // namespace varnel
