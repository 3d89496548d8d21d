#pragma once

#include "Session/AccountModels.h"
#include "Transport/VarnelError.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace varnel {

// Where the account session outlives the process. Blocking calls: run them off the main thread.
class SessionPersisting
{
public:
    virtual ~SessionPersisting() = default;
    virtual std::optional<AuthenticatedFirmSession> load() = 0;
    virtual void save(const AuthenticatedFirmSession &session) = 0;
    virtual void clear() = 0;
};

class KeychainSessionError : public VarnelError
{
public:
    static KeychainSessionError unhandledStatus(std::int32_t status);
    std::int32_t status() const noexcept { return m_status; }
    bool operator==(const KeychainSessionError &other) const noexcept { return m_status == other.m_status; }

private:
    explicit KeychainSessionError(std::int32_t status);
    std::int32_t m_status;
};

// The status of a keychain call that did not answer within its time limit: the keychain library's "other error".
inline constexpr std::int32_t keychainTimeoutStatus = 7;

// One secret item (service, account) in the platform keychain holding the session's JSON.
class KeychainSessionPersistence : public SessionPersisting
{
public:
    KeychainSessionPersistence(std::string service, std::string account);

    const std::string &service() const noexcept { return m_service; }
    const std::string &account() const noexcept { return m_account; }

    std::optional<AuthenticatedFirmSession> load() override;
    void save(const AuthenticatedFirmSession &session) override;
    void clear() override;

private:
    std::string m_service;
    std::string m_account;
};

// Writes raw bytes as the item (service, account); the building block of save().
void writeKeychainItem(const std::string &service, const std::string &account, std::string_view bytes);

} // namespace varnel
