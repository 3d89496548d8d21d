/*
 * Two blocking POST calls that form a fixed sequence: the first obtains a processing disclosure
 * for a set of search parameters, the second runs the search and quotes that disclosure's hash and
 * notice version. The caller carries the disclosure from one to the other and must pass equal
 * parameters to both, because each call validates it against them. Nothing is kept here between
 * calls.
 */
#include "LawKnowledge/ControlledLawSearchCalls.h"

#include "Transport/ValueForms.h"

namespace varnel {

namespace {

std::string encodeBody(const nlohmann::ordered_json &body)
{
    // The replace handler turns invalid UTF-8 into U+FFFD; the library's default handler would
    // throw from dump instead.
    return body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

} // namespace

ControlledLawSearchDisclosure loadControlledLawSearchDisclosure(const FirmAPIClient &client,
                                                                const ControlledLawSearchParameters &parameters,
                                                                std::string_view token, std::stop_token stop)
{
    const ControlledLawDisclosureRequest body { parameters.query(), parameters.returnNumber(), parameters.filter() };
    auto request = client.builder().makeAuthorizedJSONRequest(controlledLawDisclosurePath, token, "POST",
                                                              encodeBody(body.toJSON()));
    auto disclosure = client.send<ControlledLawSearchDisclosure>(std::move(request), stop);
    disclosure.validate(parameters);
    return disclosure;
}

ControlledLawSearchResult executeControlledLawSearch(const FirmAPIClient &client,
                                                     const ControlledLawSearchParameters &parameters,
                                                     const ControlledLawSearchDisclosure &disclosure,
                                                     std::string_view token, std::stop_token stop)
{
    disclosure.validate(parameters);
    // The braces fill fields by position, so reordering ControlledLawSearchRequest could silently
    // swap strings. The two literals are consentConfirmed and dataMinimizationConfirmed.
    const ControlledLawSearchRequest body { parameters.query(), parameters.returnNumber(), parameters.filter(),
                                            true, true, makeLowerUUID(), disclosure.noticeVersion,
                                            disclosure.disclosureSHA256 };
    auto request = client.builder().makeAuthorizedJSONRequest(controlledLawSearchPath, token, "POST",
                                                              encodeBody(body.toJSON()));
    auto result = client.send<ControlledLawSearchResult>(std::move(request), stop);
    result.validate(parameters);
    return result;
}

} // namespace varnel
