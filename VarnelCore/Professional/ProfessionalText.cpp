/*
 * Lower-cases UTF-8 text through QString's Unicode mapping and accepts a digest only if that
 * mapping leaves it unchanged.
 */
#include "Professional/ProfessionalText.h"

#include "Transport/ValueForms.h"

#include <QString>

namespace varnel {

std::string unicodeLowercased(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toLower().toStdString();
}

bool isLowercaseHexDigest(std::string_view text)
{
    return isSHA256HexAnyForm(text) && unicodeLowercased(text) == text;
}

} // namespace varnel
