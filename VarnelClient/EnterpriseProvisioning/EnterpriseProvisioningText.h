#pragma once

#include "Theme/PageScaffold.h"

#include <QString>
#include <QTextBoundaryFinder>

#include <string>

namespace varnel {

// A service text joined into a line of ours keeps its own direction (U+2068 … U+2069).
inline QString isolatedText(const std::string &text)
{
    return QChar(0x2068) + qtText(text) + QChar(0x2069);
}

// An error text is shown to at most 500 user-perceived characters, then "…".
inline QString boundedErrorText(const std::string &text)
{
    const QString full = qtText(text);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, full);
    int characters = 0;
    while (finder.toNextBoundary() != -1) {
        if (++characters == 500)
            return finder.position() < full.size() ? full.left(finder.position()) + QStringLiteral("…") : full;
    }
    return full;
}

} // namespace varnel
