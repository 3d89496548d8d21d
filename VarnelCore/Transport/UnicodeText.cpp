/*
 * Answers questions about UTF-8 text at two levels: scalars, decoded here by hand and classified
 * through ICU, and user-perceived characters, segmented by Qt after conversion to UTF-16. The
 * contains and trim functions each hand a predicate to a shared loop over decodeNext. Ill-formed
 * bytes do not throw; they become U+FFFD on the way, and isValidUTF8 is the function that reports
 * them. The prefix and suffix tests compare whole characters, accept canonically equivalent
 * spellings, and try to segment a long text only near the end concerned. No state is kept between
 * calls.
 */
#include "Transport/UnicodeText.h"

#include <QList>
#include <QString>
#include <QTextBoundaryFinder>

#include <unicode/uchar.h>

#include <optional>

namespace varnel::unicode {

namespace {

constexpr char32_t replacementCharacter = 0xFFFD;

QString toQString(std::string_view utf8)
{
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// Decodes the scalar at `index` and moves past it. Each longest ill-formed prefix becomes one U+FFFD, so
// overlong forms, surrogates and values above U+10FFFF never come out as scalars.
char32_t decodeNext(std::string_view utf8, std::size_t &index)
{
    // The caller must ensure that index is inside the text. At least this byte is consumed on
    // every path, which is what makes the decoding loops end.
    const auto lead = static_cast<unsigned char>(utf8[index++]);
    if (lead < 0x80)
        return lead;

    int trailing = 0;
    char32_t scalar = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // C0 and C1 could only start overlong forms, and F5 upwards would exceed U+10FFFF, so both
    // fall to the last branch along with stray continuation bytes.
    if (lead >= 0xC2 && lead <= 0xDF) {
        trailing = 1;
        scalar = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        trailing = 2;
        scalar = lead & 0x0Fu;
        // These limits bind the second byte only. After E0 a byte below A0 would be overlong, and
        // after ED a byte above 9F would give a surrogate.
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        trailing = 3;
        scalar = lead & 0x07u;
        // After F0 a byte below 90 would encode a value under U+10000; after F4 a byte above 8F
        // would pass U+10FFFF.
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return replacementCharacter;
    }

    for (int i = 0; i < trailing; ++i) {
        if (index >= utf8.size())
            return replacementCharacter;
        const auto byte = static_cast<unsigned char>(utf8[index]);
        // The offending byte is not consumed, because it may start the next scalar: E2 82 41 gives
        // U+FFFD and then the letter A.
        if (byte < low || byte > high)
            return replacementCharacter;
        low = 0x80;
        high = 0xBF;
        // Each trailing byte adds six bits: for E2 82 AC the value goes from 0x2 to 0x82 to
        // 0x20AC, the euro sign.
        scalar = (scalar << 6) | (byte & 0x3Fu);
        ++index;
    }
    return scalar;
}

void appendUtf8(std::string &out, char32_t c)
{
    // Neither surrogates nor values above U+10FFFF have a well-formed UTF-8 encoding, so the
    // output stays valid whatever scalars come in.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        c = replacementCharacter;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

int8_t generalCategory(char32_t c)
{
    return u_charType(static_cast<UChar32>(c));
}

template <typename Predicate>
bool containsAny(std::string_view utf8, Predicate predicate)
{
    // Empty text gives false, so a check that something is not contained passes for it.
    std::size_t index = 0;
    while (index < utf8.size()) {
        if (predicate(decodeNext(utf8, index)))
            return true;
    }
    return false;
}

// Works on byte offsets so that whatever lies between the ends is returned untouched.
template <typename Predicate>
std::string trimmedBy(std::string_view utf8, Predicate isSpace)
{
    // These starting values mean that nothing was found yet. If every scalar is white space, or
    // there is none, begin stays at or above end and the result is empty.
    std::size_t begin = utf8.size();
    std::size_t end = 0;
    std::size_t index = 0;
    while (index < utf8.size()) {
        const std::size_t start = index;
        if (!isSpace(decodeNext(utf8, index))) {
            if (begin == utf8.size())
                begin = start;
            // Moves on with every scalar kept, so inner spaces stay: two spaces, "a b" and one
            // space give begin 2 and end 5, hence "a b".
            end = index;
        }
    }
    if (begin >= end)
        return {};
    return std::string(utf8.substr(begin, end - begin));
}

} // namespace

std::u32string codePoints(std::string_view utf8)
{
    std::u32string scalars;
    // A scalar takes at least one byte, so the byte count is always enough room.
    scalars.reserve(utf8.size());
    std::size_t index = 0;
    while (index < utf8.size())
        scalars.push_back(decodeNext(utf8, index));
    return scalars;
}

std::string toUtf8(std::u32string_view scalars)
{
    std::string out;
    out.reserve(scalars.size());
    for (const char32_t c : scalars)
        appendUtf8(out, c);
    return out;
}

std::size_t graphemeCount(std::string_view utf8)
{
    const QString text = toQString(utf8);
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    std::size_t count = 0;
    // The start is not reported but the end is, so boundaries equal characters: "ab" gives 1, 2
    // and then -1. An e followed by U+0301 counts once.
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

std::size_t scalarCount(std::string_view utf8)
{
    std::size_t count = 0;
    std::size_t index = 0;
    while (index < utf8.size()) {
        decodeNext(utf8, index);
        ++count;
    }
    return count;
}

bool isWhiteSpaceOrNewline(char32_t c)
{
    return c == U'\t' || isWhiteSpaceOrNewlineExceptTab(c);
}

bool isWhiteSpaceOrNewlineExceptTab(char32_t c)
{
    // Unicode classes these line breaks as control characters, not separators, so the category
    // switch alone would miss them. Tab has that category too and therefore gives false.
    if ((c >= 0x0A && c <= 0x0D) || c == 0x85)
        return true;
    switch (generalCategory(c)) {
    case U_SPACE_SEPARATOR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
        return true;
    default:
        return false;
    }
}

bool isControlOrFormat(char32_t c)
{
    const auto category = generalCategory(c);
    // The format category includes the zero width joiner U+200D, so a joined emoji sequence counts
    // as containing one.
    return category == U_CONTROL_CHAR || category == U_FORMAT_CHAR;
}

bool isNumeric(char32_t c)
{
    // Wider than isDecimalDigit: the fraction ½, the Roman numeral Ⅷ and the ideograph 五 all have
    // a numeric type.
    return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool isLetter(char32_t c)
{
    switch (generalCategory(c)) {
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
        return true;
    default:
        return false;
    }
}

bool isUppercaseLetter(char32_t c)
{
    return generalCategory(c) == U_UPPERCASE_LETTER;
}

bool isDecimalDigit(char32_t c)
{
    // Digits of other scripts count as well, such as Arabic-Indic U+0663, so a true result does
    // not mean ASCII 0 to 9.
    return generalCategory(c) == U_DECIMAL_DIGIT_NUMBER;
}

bool isAlphanumeric(char32_t c)
{
    if (isLetter(c))
        return true;
    // Marks are included so that a decomposed é, an e followed by U+0301, is alphanumeric in both
    // of its scalars.
    switch (generalCategory(c)) {
    case U_NON_SPACING_MARK:
    case U_ENCLOSING_MARK:
    case U_COMBINING_SPACING_MARK:
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
        return true;
    default:
        return false;
    }
}

bool containsWhiteSpaceOrNewline(std::string_view utf8)
{
    return containsAny(utf8, isWhiteSpaceOrNewline);
}

bool containsWhiteSpaceOrNewlineExceptTab(std::string_view utf8)
{
    return containsAny(utf8, isWhiteSpaceOrNewlineExceptTab);
}

bool containsControlOrFormat(std::string_view utf8)
{
    return containsAny(utf8, isControlOrFormat);
}

bool hasVisibleCharacter(std::string_view utf8)
{
    // U+2800 is a symbol, not an ignorable, yet its pattern has no dot.
    constexpr char32_t blankBraillePattern = 0x2800;
    return containsAny(utf8, [](char32_t c) {
        // The ignorable property is needed beside the categories: the Hangul filler U+3164 is
        // classed as a letter and the variation selector U+FE0F as a mark, yet neither shows
        // anything.
        return !isWhiteSpaceOrNewline(c) && !isControlOrFormat(c) && c != blankBraillePattern
            && !u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
    });
}

std::string trimmed(std::string_view utf8)
{
    return trimmedBy(utf8, isWhiteSpaceOrNewline);
}

std::string trimmedExceptTab(std::string_view utf8)
{
    return trimmedBy(utf8, isWhiteSpaceOrNewlineExceptTab);
}

bool isValidUTF8(std::string_view bytes)
{
    std::size_t index = 0;
    while (index < bytes.size()) {
        const std::size_t start = index;
        // U+FFFD written out as its three bytes is a scalar like any other; only a repair is a failure.
        if (decodeNext(bytes, index) == replacementCharacter && bytes.substr(start, index - start) != "\xEF\xBF\xBD")
            return false;
    }
    return true;
}

std::string nfc(std::string_view utf8)
{
    return toQString(utf8).normalized(QString::NormalizationForm_C).toStdString();
}

bool nfcEquals(std::string_view a, std::string_view b)
{
    // Identical bytes skip both conversions. Otherwise U+00E9 equals e followed by U+0301.
    return a == b || nfc(a) == nfc(b);
}

int compareCodePoints(std::string_view a, std::string_view b)
{
    // Decoding keeps the order right even for ill-formed input; bytes break ties so only equal texts give 0.
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        // Comparing scalars differs from UTF-16 order, where the surrogates of U+10000 and above
        // would sort before U+E000 to U+FFFF.
        const char32_t x = decodeNext(a, i);
        const char32_t y = decodeNext(b, j);
        if (x != y)
            return x < y ? -1 : 1;
    }
    // At least one text is used up here, and the one with scalars left sorts after its own prefix:
    // "ab" against "a" gives 1.
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    // Well-formed texts that get here have the same bytes and give 0. The single bytes FE and FF
    // both decode to U+FFFD, and this gives -1.
    const int bytes = a.compare(b);
    return (bytes > 0) - (bytes < 0);
}

std::vector<std::u32string> graphemeClusters(std::string_view utf8)
{
    const QString text = toQString(utf8);
    std::vector<std::u32string> clusters;
    if (text.isEmpty())
        return clusters;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    qsizetype end = 0;
    while ((end = finder.toNextBoundary()) != -1) {
        // The offsets count UTF-16 units; toUcs4 joins surrogate pairs, so a cluster's size is its
        // number of scalars, on which isNumericOneTimeCode relies.
        const QList<uint> scalars = QStringView(text).mid(start, end - start).toUcs4();
        clusters.emplace_back(scalars.begin(), scalars.end());
        start = end;
    }
    return clusters;
}

namespace {

// Where the first (or last) `count` graphemes of text end (or begin); -1 when text has fewer.
qsizetype graphemeBoundary(const QString &text, std::size_t count, bool fromEnd)
{
    // No characters asked for gives an empty piece at either end, so an empty affix matches every
    // text, the empty one included.
    if (count == 0)
        return fromEnd ? text.size() : 0;
    if (text.isEmpty())
        return -1;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    if (fromEnd)
        finder.toEnd();
    qsizetype position = -1;
    for (std::size_t i = 0; i < count; ++i) {
        position = fromEnd ? finder.toPreviousBoundary() : finder.toNextBoundary();
        if (position == -1)
            return -1;
    }
    return position;
}

// The grapheme rules that look further back than one scalar apply only before a regional indicator or an
// extended pictographic scalar.
bool needsLongLookbehind(char32_t c)
{
    // Flags pair up from the start of a run of regional indicators, so a window opening in mid-run
    // could pair them differently from the whole text.
    return (c >= 0x1F1E6 && c <= 0x1F1FF) || u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_EXTENDED_PICTOGRAPHIC);
}

bool isContinuationByte(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The boundary of the affix's characters in text. A long text (an evidence page of megabytes) is segmented only
// near the end in question when that decides the boundary exactly: at the start, when the window holds a scalar
// past the boundary; at the end, when the boundary falls after the window's first scalar and before a scalar that
// no long lookbehind rule concerns. Otherwise the whole text is segmented.
std::optional<QString> affixPiece(std::string_view text, std::size_t count, std::size_t affixBytes, bool atEnd)
{
    // The size affects cost, not the result, since a window that cannot decide falls through to
    // the whole text. A 3-byte affix gives 76 bytes.
    const std::size_t windowBytes = 4 * affixBytes + 64;
    if (text.size() > windowBytes) {
        std::size_t cut = atEnd ? text.size() - windowBytes : windowBytes;
        // A cut inside a scalar would decode to U+FFFD. Either way the cut moves so that the
        // window shrinks to whole scalars.
        while (cut > 0 && cut < text.size() && isContinuationByte(text[cut])) {
            if (atEnd)
                ++cut;
            else
                --cut;
        }
        const QString window = toQString(atEnd ? text.substr(cut) : text.substr(0, cut));
        const qsizetype boundary = graphemeBoundary(window, count, atEnd);
        // A boundary at the window's very end proves nothing, as a combining mark just past the
        // cut could still belong to the last character.
        if (!atEnd && boundary != -1 && boundary < window.size())
            return window.left(boundary);
        // At 0 the character might begin before the window. The upper bound ensures that a scalar
        // follows, so front() below has something to read.
        if (atEnd && boundary > 0 && boundary < window.size()) {
            const char32_t next = QStringView(window).mid(boundary).toUcs4().front();
            if (!needsLongLookbehind(next))
                return window.mid(boundary);
        }
    }
    const QString whole = toQString(text);
    const qsizetype boundary = graphemeBoundary(whole, count, atEnd);
    if (boundary == -1)
        return std::nullopt;
    return atEnd ? whole.mid(boundary) : whole.left(boundary);
}

bool hasCharacterAffix(std::string_view text, std::string_view affix, bool atEnd)
{
    const QString part = toQString(affix);
    // Taking as many characters as the affix has keeps matches whole: the prefix "e" does not
    // match a text starting with e and U+0301, although its bytes do.
    const auto piece = affixPiece(text, graphemeCount(affix), affix.size(), atEnd);
    if (!piece)
        return false;
    return *piece == part
        || piece->normalized(QString::NormalizationForm_C) == part.normalized(QString::NormalizationForm_C);
}

} // namespace

bool hasCharacterPrefix(std::string_view text, std::string_view prefix)
{
    return hasCharacterAffix(text, prefix, false);
}

bool hasCharacterSuffix(std::string_view text, std::string_view suffix)
{
    return hasCharacterAffix(text, suffix, true);
}

} // namespace varnel::unicode
