/*
 * Checks the shape of dossier data: the key sets of JSON objects and the form of single strings.
 * The two key checks pass their verdict to dossier::requireContract, while the string checks
 * return a bool and leave the reaction to the caller. Nothing here keeps state, so calls may come
 * in any order.
 */
#include "Dossier/StrictDossier.h"

#include "Dossier/DossierRules.h"
#include "Transport/StrictBaseProfessionalDecoding.h"
#include "Transport/StrictJSON.h"
#include "Transport/UnicodeText.h"
#include "Transport/ValueForms.h"

#include <algorithm>

namespace varnel {

namespace {

constexpr std::size_t maximumIdentifierCharacters = 128;

bool isIdentifierSeparator(char32_t c)
{
    return c == U'.' || c == U'_' || c == U':' || c == U'-';
}

bool isLetterOrNumber(char32_t c)
{
    return unicode::isLetter(c) || unicode::isNumeric(c);
}

bool isASCII(std::string_view text)
{
    // The cast matters where char is signed: byte 0xC3 would read as -61 and pass as below 0x80.
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

} // namespace

void StrictDossier::requireExactKeys(const nlohmann::json &object, std::initializer_list<std::string_view> keys)
{
    dossier::requireContract(strict::hasExactKeys(object, keys));
}

void StrictDossier::requireKnownKeys(const nlohmann::json &object, std::initializer_list<std::string_view> keys)
{
    dossier::requireContract(strict::hasOnlyKnownKeys(object, keys));
}

bool StrictDossier::isText(std::string_view value, std::size_t maximum)
{
    const std::string trimmed = unicode::trimmed(value);
    // Trimming only removes, so equal sizes prove there was nothing to trim; the value is refused,
    // not repaired. Empty or all-blank text fails too.
    if (trimmed.empty() || trimmed.size() != value.size())
        return false;
    if (!dossier::hasAtMostCharacters(value, maximum))
        return false;
    // A line feed inside the text is not refused here, only NUL and carriage return.
    return value.find('\0') == std::string_view::npos && value.find('\r') == std::string_view::npos;
}

bool StrictDossier::isIdentifier(std::string_view value)
{
    if (value.empty())
        return false;
    // ASCII needs no segmentation: every character is one byte (CR LF, the one two-byte cluster, fails anyway).
    if (isASCII(value)) {
        // "a-1" passes, but "-a1" fails here because a separator cannot come first.
        if (value.size() > maximumIdentifierCharacters || !isLetterOrNumber(static_cast<unsigned char>(value[0])))
            return false;
        return std::all_of(value.begin(), value.end(), [](char c) {
            const char32_t scalar = static_cast<unsigned char>(c);
            return isLetterOrNumber(scalar) || isIdentifierSeparator(scalar);
        });
    }
    // A character is judged by its first scalar, so a letter with combining marks is a letter; a separator must
    // stand alone.
    const auto characters = unicode::graphemeClusters(value);
    // The limit counts grapheme clusters, not bytes; the empty test also protects front() below.
    if (characters.empty() || characters.size() > maximumIdentifierCharacters)
        return false;
    if (!isLetterOrNumber(characters.front().front()))
        return false;
    // A hyphen followed by a combining mark is one cluster of two scalars, so it fails.
    return std::all_of(characters.begin(), characters.end(), [](const std::u32string &character) {
        return isLetterOrNumber(character.front())
            || (character.size() == 1 && isIdentifierSeparator(character.front()));
    });
}

bool StrictDossier::isDigest(std::string_view value)
{
    return isLowerHexSHA256(value);
}

bool StrictDossier::isOpaque(std::string_view value)
{
    return StrictBaseProfessionalDecoding::isOpaque(value);
}

} // namespace varnel
