#pragma once

#include "Transport/VarnelError.h"

#include <cstddef>
#include <functional>

namespace varnel {

// The local-counsel client's own refusals: a write answer that claims an external effect, and an identifier that
// would address another endpoint ("", "." or "..") before anything is sent.
class LocalCounselUIError : public VarnelError
{
public:
    enum class Kind { invalidExternalState, invalidIdentifier };

    static constexpr Kind invalidExternalState = Kind::invalidExternalState;
    static constexpr Kind invalidIdentifier = Kind::invalidIdentifier;

    explicit LocalCounselUIError(Kind kind);
    Kind kind() const noexcept { return m_kind; }
    bool operator==(const LocalCounselUIError &other) const noexcept { return m_kind == other.m_kind; }

    static const char *text(Kind kind);

private:
    Kind m_kind;
};

} // namespace varnel

template <>
struct std::hash<varnel::LocalCounselUIError>
{
    std::size_t operator()(const varnel::LocalCounselUIError &error) const noexcept
    {
        return std::hash<int>()(static_cast<int>(error.kind()));
    }
};
