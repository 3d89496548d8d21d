#pragma once

#include "Session/SessionPersistence.h"

#include <optional>

namespace varnel::test {

// The session kept for the test's own life: the test never reaches the platform keychain.
class MemorySession : public SessionPersisting
{
public:
    std::optional<AuthenticatedFirmSession> load() override { return m_session; }
    void save(const AuthenticatedFirmSession &session) override { m_session = session; }
    void clear() override { m_session.reset(); }

private:
    std::optional<AuthenticatedFirmSession> m_session;
};

} // namespace varnel::test
