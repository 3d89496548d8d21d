/*
 * Decodes a locator answer, binds it to the resource it was requested for, and serialises request
 * bodies.
 */
#include "Dossier/DossierContractDecoder.h"

namespace varnel {

DossierPersistedLocator DossierContractDecoder::decodeLocator(std::string_view body,
                                                              const DossierResource &expectedResource)
{
    auto envelope = decode<DossierLocatorEnvelope>(body);
    // This runs outside the try block of decode, so an error thrown by the binding keeps its own
    // kind.
    return DossierPersistedLocator(std::move(envelope.id), std::move(envelope.locator), expectedResource);
}

std::string encodeDossierJSON(const nlohmann::ordered_json &body)
{
    return body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

} // namespace varnel
