#include "Theme/ServiceText.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTextLayout>
#include <QToolTip>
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

namespace {

constexpr char16_t firstStrongIsolate = 0x2068;
constexpr char16_t popDirectionalIsolate = 0x2069;

bool isEmbeddingOrOverride(char16_t c)
{
    return c >= 0x202A && c <= 0x202E;
}

bool isIsolateMark(char16_t c)
{
    return c >= 0x2066 && c <= 0x2069;
}

} // namespace

QString shownText(const QString &text)
{
    const auto control = [](QChar c) { return isEmbeddingOrOverride(c.unicode()) || isIsolateMark(c.unicode()); };
    if (std::none_of(text.cbegin(), text.cend(), control))
        return text;
    QString shown;
    shown.reserve(text.size());
    // Where the first-strong isolate being kept opened in `shown`, or -1.
    qsizetype open = -1;
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        if (!control(c)) {
            shown += c;
        } else if (unit == firstStrongIsolate && open < 0) {
            open = shown.size();
            shown += c;
        } else if (unit == popDirectionalIsolate && open >= 0) {
            shown += c;
            open = -1;
        }
    }
    // An isolate left open would take in what follows the text.
    if (open >= 0)
        shown.remove(open, 1);
    return shown;
}

QString isolated(const QString &text)
{
    keepIsolationOutOfCopies();
    return QChar(firstStrongIsolate) + shownText(text) + QChar(popDirectionalIsolate);
}

QString withoutIsolation(QString text)
{
    text.removeIf([](QChar c) { return isIsolateMark(c.unicode()); });
    return text;
}

QString spokenText(const QString &text)
{
    // What shows nothing: the direction marks and the characters of no width.
    const auto silent = [](QChar c) {
        switch (c.unicode()) {
        case 0x061C: // Arabic letter mark
        case 0x200B: // zero-width space
        case 0x200C: // zero-width non-joiner
        case 0x200D: // zero-width joiner
        case 0x200E: // left-to-right mark
        case 0x200F: // right-to-left mark
        case 0x2060: // word joiner
        case 0xFEFF: // zero-width no-break space
            return true;
        default:
            return isEmbeddingOrOverride(c.unicode()) || isIsolateMark(c.unicode());
        }
    };
    QString spoken = text;
    spoken.removeIf(silent);
    return spoken;
}

void keepIsolationOutOfCopies()
{
    static QPointer<QClipboard> watched;
    if (!qGuiApp || !watched.isNull())
        return;
    QClipboard *clipboard = QGuiApplication::clipboard();
    watched = clipboard;
    QObject::connect(clipboard, &QClipboard::changed, clipboard, [clipboard](QClipboard::Mode mode) {
        // Only our own copies: another application's clipboard is never rewritten. Without a system clipboard
        // (offscreen) everything on it is ours.
        const QString platform = QGuiApplication::platformName();
        const bool ownClipboard = platform == u"offscreen" || platform == u"minimal"
            || (mode == QClipboard::Clipboard && clipboard->ownsClipboard())
            || (mode == QClipboard::Selection && clipboard->ownsSelection());
        if (!ownClipboard)
            return;
        const QString copied = clipboard->text(mode);
        const QString plain = withoutIsolation(copied);
        // Setting the text changes the clipboard again, this time without marks.
        if (plain != copied)
            clipboard->setText(plain, mode);
    });
}

namespace {

// The part of `text` a tooltip can show on the smallest screen, ended by "…" when the rest is left out. A tooltip
// lays a long text out 80 "x" wide; its lines are counted as it breaks them, paragraph by paragraph, and only what
// the screen can hold is ever laid out.
QString fittingTheScreen(const QString &text)
{
    int screenHeight = 0;
    for (const QScreen *screen : QGuiApplication::screens()) {
        const int height = screen->availableGeometry().height();
        screenHeight = screenHeight == 0 ? height : std::min(screenHeight, height);
    }
    if (screenHeight <= 0)
        return text;
    const QFont font = QToolTip::font();
    const QFontMetricsF metrics(font);
    const qreal width = 80 * metrics.horizontalAdvance(QLatin1Char('x'));
    // Room for the tooltip's frame and margins, and for the line of "…".
    const qreal room = screenHeight - 4 * metrics.lineSpacing();
    const int lines = std::max(1, int(room / metrics.lineSpacing()));
    // No character is narrower than a pixel or two: a text this short cannot fill the room.
    const qsizetype perLine = qsizetype(width / 2) + 1;
    if (text.size() <= perLine && text.count(QLatin1Char('\n')) < lines)
        return text;

    qreal height = 0;
    qsizetype start = 0;
    while (start <= text.size()) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), start);
        if (end < 0)
            end = text.size();
        // Never more than the remaining lines can hold is laid out.
        const qsizetype laidOut = std::min(end - start, perLine * lines);
        QTextLayout layout(text.mid(start, laidOut), font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            height += line.height();
            if (height > room) {
                layout.endLayout();
                return text.left(start + line.textStart()) + QChar(0x2026);
            }
        }
        layout.endLayout();
        // What was left out of a runaway paragraph is cut there.
        if (laidOut < end - start)
            return text.left(start + laidOut) + QChar(0x2026);
        if (laidOut == 0)
            height += metrics.lineSpacing();
        if (height > room)
            return text.left(start) + QChar(0x2026);
        start = end + 1;
    }
    return text;
}

} // namespace

QString plainToolTip(const QString &text)
{
    if (text.isEmpty())
        return {};
    // Escaped inside a paragraph: Qt takes it for markup, so it never guesses the service's own text is.
    return QStringLiteral("<p style='white-space:pre-wrap'>") + fittingTheScreen(shownText(text)).toHtmlEscaped()
        + QStringLiteral("</p>");
}

QString boundedErrorToolTip(const QString &text)
{
    // 500 code units hold at most 500 characters: nothing was cut.
    if (text.size() <= shownErrorCharacters)
        return {};
    return boundedErrorText(text) == text ? QString() : plainToolTip(text);
}

QString boundedErrorToolTip(std::string_view utf8)
{
    if (utf8.size() <= std::size_t(shownErrorCharacters))
        return {};
    return boundedErrorToolTip(QString::fromUtf8(utf8.data(), qsizetype(utf8.size())));
}

} // namespace varnel
