#pragma once

#include <QString>

#include <string_view>

namespace varnel {

// How service texts are shown, whatever their length or direction.

// An error text for display: its first 500 user-perceived characters, then "…" when more follow.
QString boundedErrorText(const QString &text);
QString boundedErrorText(std::string_view utf8);
// The tooltip of an error line showing boundedErrorText(text): the whole text when that cut it, else nothing.
QString boundedErrorToolTip(const QString &text);
QString boundedErrorToolTip(std::string_view utf8);

// The first 10 user-perceived characters of a digest, then "…" always (also after a shorter text).
QString shortDigest(const QString &text);
QString shortDigest(std::string_view utf8);

// A service text as shown: the embeddings and overrides (U+202A–U+202E) it carries are dropped, and so are its
// isolates (U+2066–U+2069) except a first-strong isolate closed within it, so each field reads in its own
// order however the service marked it up. Idempotent; the data itself is left as it is.
QString shownText(const QString &text);

// A service text as shown, isolated from its neighbours (U+2068 … U+2069), for joining several on one line: a
// right-to-left text inside one can no longer reorder the others. The marks are for display only: copies the
// application makes leave them out (see keepIsolationOutOfCopies).
QString isolated(const QString &text);

// The text without isolation marks (U+2066–U+2069): what a copy of a shown text carries.
QString withoutIsolation(QString text);

// A service text as a screen reader gets it: the text as shown, without the direction controls and marks and the
// zero-width characters, of which the screen shows nothing.
QString spokenText(const QString &text);

// From now on, text this application puts on the clipboard (or the selection) carries no isolation marks, so
// a copied identifier is the service's own. Installed once per clipboard; isolated() installs it.
void keepIsolationOutOfCopies();

// A tooltip showing `text` as shown, never read as markup (empty for an empty text).
QString plainToolTip(const QString &text);

} // namespace varnel
