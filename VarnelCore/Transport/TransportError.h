#pragma once

#include "Transport/VarnelError.h"

namespace varnel {

// Failures below HTTP: the request never got a usable answer. invalidRequest means nothing was sent;
// invalidResponse means it was sent and the reply was not HTTP (each channel reports that as its own error).
class TransportError : public VarnelError
{
public:
    enum class Kind { connection, tls, timeout, cancelled, invalidRequest, invalidResponse };

    explicit TransportError(Kind kind);

    Kind kind() const noexcept { return m_kind; }
    bool operator==(const TransportError &other) const noexcept { return m_kind == other.m_kind; }

    static std::string text(Kind kind);

private:
    Kind m_kind;
};

} // namespace varnel
