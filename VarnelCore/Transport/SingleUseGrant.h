#pragma once

#include "Transport/FirmProfessionalNativeSession.h"
#include "Transport/StrictBaseProfessionalDecoding.h"
#include "Transport/ValueForms.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <string>

namespace varnel {

// The current time, as grants and step-up writes read it; tests pass their own.
using InstantClock = std::function<Instant()>;

inline Instant systemNow()
{
    return std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
}

// A step-up grant released at most once, for the one write scope it was made for, before it expires. Two threads
// taking it at once: one gets the text, the other stateDrift.
template <typename Scope>
class SingleUseGrant
{
public:
    // Throws invalidServerResponse unless the text is opaque (16 to 2048 characters, no white space or control
    // character) and `expiresAt` lies after now.
    SingleUseGrant(std::string value, Scope scope, Instant expiresAt, InstantClock now = systemNow)
        : m_value(std::move(value)), m_scope(std::move(scope)), m_expiresAt(expiresAt), m_now(std::move(now))
    {
        if (!StrictBaseProfessionalDecoding::isOpaque(m_value) || !(m_expiresAt > m_now()))
            throw BaseProfessionalClientError(BaseProfessionalClientError::Kind::invalidServerResponse);
    }

    SingleUseGrant(const SingleUseGrant &) = delete;
    SingleUseGrant &operator=(const SingleUseGrant &) = delete;

    // The grant text for `scope`; a second take, another scope or an expired grant throws stateDrift.
    std::string consume(const Scope &scope)
    {
        std::lock_guard lock(m_mutex);
        if (m_consumed || !(m_scope == scope) || !(m_now() < m_expiresAt))
            throw BaseProfessionalClientError(BaseProfessionalClientError::Kind::stateDrift);
        m_consumed = true;
        return m_value;
    }

private:
    const std::string m_value;
    const Scope m_scope;
    const Instant m_expiresAt;
    const InstantClock m_now;
    std::mutex m_mutex;
    bool m_consumed = false;
};

} // namespace varnel
