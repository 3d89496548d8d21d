#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace varnel {

template <typename E>
struct DossierWireName
{
    E value;
    std::string_view text;
};

// Specialised for every dossier enumeration with its wire values, in declaration order:
// `static constexpr std::array<DossierWireName<E>, N> names`.
template <typename E>
struct DossierWireNames;

template <typename E>
concept DossierWireEnum = requires { DossierWireNames<E>::names; };

template <DossierWireEnum E>
constexpr std::string_view toWire(E value)
{
    for (const auto &name : DossierWireNames<E>::names) {
        if (name.value == value)
            return name.text;
    }
    return {};
}

// Exact, case-sensitive; nothing for any other text.
template <DossierWireEnum E>
constexpr std::optional<E> fromWire(std::string_view text)
{
    for (const auto &name : DossierWireNames<E>::names) {
        if (name.text == text)
            return name.value;
    }
    return std::nullopt;
}

} // namespace varnel
