#pragma once

#include "LawKnowledge/ControlledLawRetrieval.h"
#include "Transport/FirmAPIClient.h"

#include <stop_token>
#include <string_view>

namespace varnel {

inline constexpr std::string_view controlledLawDisclosurePath =
    "/lawyer-knowledge-graph/yuandian/law-search/processing-disclosure";
inline constexpr std::string_view controlledLawSearchPath = "/lawyer-knowledge-graph/yuandian/law-search";

// Blocking calls; run them off the main thread. Each returns only an answer that passed its checks against the
// parameters, and never retries.
ControlledLawSearchDisclosure loadControlledLawSearchDisclosure(const FirmAPIClient &client,
                                                                const ControlledLawSearchParameters &parameters,
                                                                std::string_view token, std::stop_token stop = {});
// Checks the disclosure against the parameters again before anything is sent; a new request id every call.
ControlledLawSearchResult executeControlledLawSearch(const FirmAPIClient &client,
                                                     const ControlledLawSearchParameters &parameters,
                                                     const ControlledLawSearchDisclosure &disclosure,
                                                     std::string_view token, std::stop_token stop = {});

} // namespace varnel
