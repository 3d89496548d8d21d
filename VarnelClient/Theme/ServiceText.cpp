#include "Theme/ServiceText.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace varnel {

namespace {

constexpr int shownErrorCharacters = 500;

// The text up to its 500th user-perceived character, then "…" when anything is left out.
QString bounded(const QString &text, bool moreFollows)
{
    // Each user-perceived character is at least one UTF-16 unit, so a short text needs no walk.
    qsizetype end = text.size();
    if (text.size() > shownErrorCharacters) {
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
        int count = 0;
        while (graphemes.toNextBoundary() != -1) {
            if (++count == shownErrorCharacters) {
                end = graphemes.position();
                break;
            }
        }
    }
    if (end == text.size() && !moreFollows)
        return text;
    return text.left(end) + QStringLiteral("…");
}

} // namespace

QString shortDigest(const QString &text)
{
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = text.size();
    for (int count = 0; count < 10; ++count) {
        if (graphemes.toNextBoundary() == -1)
            break;
        end = graphemes.position();
    }
    return text.left(end) + QStringLiteral("…");
}

QString shortDigest(std::string_view utf8)
{
    // Ten characters fit well inside a short prefix; a huge text is never decoded whole.
    constexpr std::size_t prefixBytes = 4096;
    return shortDigest(QString::fromUtf8(utf8.data(), qsizetype(std::min(utf8.size(), prefixBytes))));
}

QString boundedErrorText(const QString &text)
{
    return bounded(text, false);
}

QString boundedErrorText(std::string_view utf8)
{
    // 500 user-perceived characters fit a generous prefix; a huge body is never decoded whole.
    constexpr std::size_t prefixBytes = 64 * 1024;
    if (utf8.size() <= prefixBytes)
        return bounded(QString::fromUtf8(utf8.data(), qsizetype(utf8.size())), false);
    QString prefix = QString::fromUtf8(utf8.data(), qsizetype(prefixBytes));
    // A character cut by the prefix decodes as a replacement character; it is left out with the rest.
    while (prefix.endsWith(QChar(QChar::ReplacementCharacter)))
        prefix.chop(1);
    return bounded(prefix, true);
}

QString isolated(const QString &text)
{
    return QChar(0x2068) + text + QChar(0x2069);
}

} // namespace varnel
