#pragma once

#include <QString>

#include <string_view>

namespace varnel {

// How service texts are shown, whatever their length or direction.

// An error text for display: its first 500 user-perceived characters, then "…" when more follow.
QString boundedErrorText(const QString &text);
QString boundedErrorText(std::string_view utf8);

// The first 10 user-perceived characters of a digest, then "…" always (also after a shorter text).
QString shortDigest(const QString &text);
QString shortDigest(std::string_view utf8);

// A service text isolated from its neighbours (U+2068 … U+2069), for joining several on one line: a
// right-to-left mark inside one can no longer reorder the others.
QString isolated(const QString &text);

} // namespace varnel
