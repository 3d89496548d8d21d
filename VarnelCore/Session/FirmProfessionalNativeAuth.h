/*
 * Declares a professional sign-in in two steps: a username, password and device identifier give a
 * challenge, and that challenge with a code gives a session. The pair exists as an abstract
 * interface, which the session store works through, and as free functions that take the client
 * explicitly. Contract, enrolment and code failures share one error type and are told apart by
 * kind, while HTTP and transport errors keep their own types.
 */
#pragma once

#include "Transport/FirmProfessionalNativeSession.h"
#include "Transport/VarnelError.h"

#include <stop_token>
#include <string>

namespace varnel {

// A forward declaration is enough, since the client is only taken by reference here.
class FirmAPIClient;

class FirmProfessionalNativeAuthError : public VarnelError
{
public:
    // invalidContract also covers a transport or device identifier refused before sending, and
    // invalidCode is thrown without any request.
    enum class Kind { invalidContract, mfaEnrollmentRequired, invalidCode };

    explicit FirmProfessionalNativeAuthError(Kind kind);
    Kind kind() const noexcept { return m_kind; }
    // The kind alone decides, as the text is derived from it.
    bool operator==(const FirmProfessionalNativeAuthError &other) const noexcept { return m_kind == other.m_kind; }

private:
    Kind m_kind;
};

// The MFA challenge of a first step, bound to the device identifier the sign-in started with.
class FirmProfessionalLoginChallenge
{
public:
    // Throws invalidContract unless both texts are opaque tokens.
    FirmProfessionalLoginChallenge(std::string value, std::string deviceID);

    const std::string &value() const noexcept { return m_value; }
    const std::string &deviceID() const noexcept { return m_deviceID; }
    bool operator==(const FirmProfessionalLoginChallenge &) const = default;

private:
    // Both texts are checked once, by the constructor, and have no setter, so the second step uses
    // them without checking again.
    std::string m_value;
    std::string m_deviceID;
};

class FirmProfessionalNativeAuthServicing
{
public:
    virtual ~FirmProfessionalNativeAuthServicing() = default;
    virtual FirmProfessionalLoginChallenge beginProfessionalNativeSignIn(const std::string &username,
                                                                         const std::string &password,
                                                                         const std::string &deviceID,
                                                                         std::stop_token stop) = 0;
    // The challenge stays with the caller, which lets the session store offer another try after a
    // failure.
    virtual FirmProfessionalNativeSession completeProfessionalNativeSignIn(const FirmProfessionalLoginChallenge &challenge,
                                                                           const std::string &code,
                                                                           std::stop_token stop) = 0;
};

// The default token can never signal a stop, so a caller that leaves it out cannot cancel.
FirmProfessionalLoginChallenge beginProfessionalNativeSignIn(const FirmAPIClient &client, const std::string &username,
                                                             const std::string &password, const std::string &deviceID,
                                                             std::stop_token stop = {});
FirmProfessionalNativeSession completeProfessionalNativeSignIn(const FirmAPIClient &client,
                                                               const FirmProfessionalLoginChallenge &challenge,
                                                               const std::string &code, std::stop_token stop = {});

} // namespace varnel
