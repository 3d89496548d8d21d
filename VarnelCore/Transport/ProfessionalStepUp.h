/*
 * Holds the two messages of the step-up exchange: a challenge with its code goes out as JSON, and
 * a grant with its lifetime comes back from JSON.
 */
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace varnel {

struct ProfessionalStepUpVerifyRequest
{
    std::string challenge;
    std::string code;

    nlohmann::json toJSON() const { return { { "challenge", challenge }, { "code", code } }; }
};

// A short-lived grant for one repeated write; decoded strictly.
struct ProfessionalStepUpGrantResponse
{
    std::string stepUpGrant;
    std::int64_t expiresIn = 0;

    static ProfessionalStepUpGrantResponse fromJSON(const nlohmann::json &json);
    bool operator==(const ProfessionalStepUpGrantResponse &) const = default;
};

} // namespace varnel
