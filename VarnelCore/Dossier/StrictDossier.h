#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <initializer_list>
#include <string_view>

namespace varnel {

// The rules every dossier record shares. Lengths are user-perceived characters.
struct StrictDossier
{
    // The description of the one decoding failure every dossier rule raises (a DecodingError).
    static constexpr std::string_view contractFailure = "卷宗严格合同失败";

    // The object carries exactly these keys; a key whose value is null is present.
    static void requireExactKeys(const nlohmann::json &object, std::initializer_list<std::string_view> keys);
    // The object carries no key outside these; any of them may be absent.
    static void requireKnownKeys(const nlohmann::json &object, std::initializer_list<std::string_view> keys);

    // Not blank, no surrounding white space or line break, at most `maximum` characters, no NUL and no CR.
    // A line feed or a tab inside is allowed.
    static bool isText(std::string_view value, std::size_t maximum);
    // 1 to 128 characters; the first a letter or number, the rest letters, numbers or ".", "_", ":", "-".
    // Letters and numbers of any script count.
    static bool isIdentifier(std::string_view value);
    // Exactly 64 characters from 0-9 and a-f.
    static bool isDigest(std::string_view value);
    // A challenge or grant: the professional channel's opaque-token rule.
    static bool isOpaque(std::string_view value);
};

} // namespace varnel
