#pragma once

#include "Session/SessionPersistence.h"

#include <optional>

namespace varnel::bench {

// A saved session in memory, as the keychain would hand it back.
class SavedSession : public SessionPersisting
{
public:
    std::optional<AuthenticatedFirmSession> stored;
    std::optional<AuthenticatedFirmSession> load() override { return stored; }
    void save(const AuthenticatedFirmSession &session) override { stored = session; }
    void clear() override { stored.reset(); }
};

} // namespace varnel::bench
