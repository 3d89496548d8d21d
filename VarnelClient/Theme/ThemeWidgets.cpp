#include "Theme/ThemeWidgets.h"

#include "Behaviour/Animation.h"
#include "Behaviour/KeyboardFocus.h"
#include "Theme/AccessibleUnit.h"
#include "Theme/MacTheme.h"
#include "Theme/Marks.h"
#include "Theme/ServiceText.h"
#include "Theme/SymbolIcon.h"

#include <QAccessible>
#include <QComboBox>
#include <QStandardItemModel>
#include <QEvent>
#include <QFontInfo>
#include <QFrame>
#include <QHash>
#include <QSet>
#include <QHelpEvent>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QRawFont>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolTip>
#include <QVariantAnimation>

#include <algorithm>
#include <climits>
#include <limits>
#include <optional>
#include <cmath>

namespace varnel {

namespace {

QString rgba(const QColor &color)
{
    return color.name(QColor::HexArgb);
}

constexpr int segmentPadding = 12;
constexpr int segmentHeight = 26;

} // namespace

namespace {

// More than any screen's lines hold: a runaway text is laid out only this far.
constexpr qsizetype charactersPerLine = 512;
constexpr qsizetype laidOutCharacters = 4096;
constexpr int naturalWidthCap = 4000;

QString lineBreaksAsSeparators(QString text)
{
    text.replace(QStringLiteral("\r\n"), QString(QChar::LineSeparator));
    for (const QChar breaker : { QChar(u'\n'), QChar(u'\r'), QChar(0x0B), QChar(0x0C), QChar(0x85), QChar(QChar::ParagraphSeparator) })
        text.replace(breaker, QChar::LineSeparator);
    return text;
}

// At most `limit` UTF-16 units, never ending inside a surrogate pair.
QString prefixOf(const QString &text, qsizetype limit, bool *cut)
{
    *cut = text.size() > limit;
    if (!*cut)
        return text;
    qsizetype end = limit;
    if (text.at(end - 1).isHighSurrogate())
        --end;
    return text.left(end);
}

// `text` elided to `width` as the metrics elide it, shaping no more of a long text than a line can hold: an
// elision ends inside the first part of the text that does not fit, and a longer text is elided the same.
QString elidedHead(const auto &metrics, const QString &text, auto width)
{
    for (qsizetype head = 64; head < text.size(); head *= 2) {
        bool cut = false;
        const QString part = prefixOf(text, head, &cut);
        QString elided = metrics.elidedText(part, Qt::ElideRight, width);
        if (elided != part)
            return elided;
    }
    return metrics.elidedText(text, Qt::ElideRight, width);
}

// Longer texts than this are shaped once and broken into lines by their clusters' advances; shorter ones are laid
// out afresh for each width, which costs less than shaping them once does.
constexpr qsizetype clusteredFrom = 256;

int inFixedPoint(qreal points)
{
    return qRound(points * 64);
}

bool isTrailingSpace(QChar c)
{
    return c.isSpace() && c != QChar::LineSeparator;
}

QString withoutTrailingBreaks(QString line)
{
    while (!line.isEmpty() && (line.back() == QChar::LineSeparator || line.back().isSpace()))
        line.chop(1);
    return line;
}

} // namespace

QFont monospacedFont(MacTheme::TextStyle style, QFont::Weight weight)
{
    // The platform's monospaced face by its own name (a generic name in a list is not looked up), then the theme's
    // Chinese faces: left to the platform's fallback, Chinese in a digest line takes another language's forms.
    static const QString fixedFamily = [] {
        QFont generic(QStringLiteral("monospace"));
        generic.setStyleHint(QFont::Monospace);
        return QFontInfo(generic).family();
    }();
    QFont font = MacTheme::font(style, weight);
    font.setFamilies(QStringList { fixedFamily } + MacTheme::chineseFamilies());
    font.setStyleHint(QFont::Monospace);
    return font;
}

namespace {

void takeOnlyTheWidthGiven(QLabel *label)
{
    label->setMinimumWidth(1);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

} // namespace

QString clippedLine(const QString &text, const QFontMetricsF &metrics, qreal width, bool *cut)
{
    bool tooLong = false;
    QString line = shownText(prefixOf(text, laidOutCharacters, &tooLong));
    for (QChar &c : line) {
        if (c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = u' ';
    }
    if (tooLong)
        line += QChar(0x2026);
    const QString elided = elidedHead(metrics, line, width);
    *cut = tooLong || elided != line;
    return elided;
}

namespace {

QString clippedLabelLine(const QLabel *label, bool *cut)
{
    return clippedLine(label->text(), QFontMetricsF(label->font()), label->contentsRect().width(), cut);
}

// Paints clipped labels with "…" where they are cut and shows the whole text as a tooltip then, so no cut text
// is out of the user's reach. One filter serves every such label.
class ClippedLinePainter : public QObject
{
protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *label = qobject_cast<QLabel *>(watched);
        if (!label)
            return false;
        if (event->type() == QEvent::Paint) {
            bool cut = false;
            const QString line = clippedLabelLine(label, &cut);
            QPainter painter(label);
            painter.setFont(label->font());
            painter.setPen(label->palette().color(label->isEnabled() ? QPalette::Active : QPalette::Disabled,
                                                  label->foregroundRole()));
            painter.drawText(label->contentsRect(), int(label->alignment()) | Qt::TextSingleLine, line);
            return true;
        }
        if (event->type() == QEvent::ToolTip && label->toolTip().isEmpty()) {
            bool cut = false;
            clippedLabelLine(label, &cut);
            if (cut)
                QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), plainToolTip(label->text()), label);
            else
                QToolTip::hideText();
            return true;
        }
        return false;
    }
};

} // namespace

namespace {

constexpr const char *clippedProperty = "varnelClippedToWidth";

} // namespace

QLabel *clippedToWidth(QLabel *label)
{
    static ClippedLinePainter painter;
    readServiceTextAsSpoken();
    takeOnlyTheWidthGiven(label);
    label->installEventFilter(&painter);
    label->setProperty(clippedProperty, true);
    return label;
}

bool isClippedToWidth(const QLabel *label)
{
    return label && label->property(clippedProperty).toBool();
}

ClippedLines::ClippedLines(const QFont &font, const MacTheme::ThemeColor &color, int spacing, QWidget *parent)
    : QWidget(parent), m_spacing(spacing)
{
    // Each line is read as its text, one by one.
    readServiceTextAsSpoken();
    setFont(font);
    MacTheme::setTextColor(this, color);
    setMinimumWidth(1);
    // Not static contents: a new width elides every line anew, so a resize paints them all.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void ClippedLines::setLines(QStringList lines)
{
    if (lines == m_lines)
        return;
    m_lines = std::move(lines);
    updateGeometry();
    update();
}

int ClippedLines::lineHeight() const
{
    return fontMetrics().height();
}

int ClippedLines::lineAt(int y) const
{
    const int pitch = lineHeight() + m_spacing;
    if (y < 0 || pitch <= 0)
        return -1;
    const int index = y / pitch;
    // The spacing between two lines belongs to neither.
    if (index >= m_lines.size() || y - index * pitch >= lineHeight())
        return -1;
    return index;
}

QSize ClippedLines::sizeHint() const
{
    const qsizetype count = m_lines.size();
    const qint64 height = count == 0 ? 0 : count * lineHeight() + (count - 1) * qint64(m_spacing);
    return { 1, int(std::min<qint64>(height, QWIDGETSIZE_MAX)) };
}

QSize ClippedLines::minimumSizeHint() const
{
    return sizeHint();
}

void ClippedLines::paintEvent(QPaintEvent *event)
{
    if (m_lines.isEmpty())
        return;
    QPainter painter(this);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    const QFontMetricsF metrics(font());
    const int pitch = lineHeight() + m_spacing;
    // Only the lines the paint reaches are measured: a chain may hold tens of thousands.
    const int first = std::max(0, event->rect().top() / pitch);
    const int last = std::min(int(m_lines.size()) - 1, event->rect().bottom() / pitch);
    for (int index = first; index <= last; ++index) {
        bool cut = false;
        const QRect line(0, index * pitch, width(), lineHeight());
        painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         clippedLine(m_lines.at(index), metrics, width(), &cut));
    }
}

bool ClippedLines::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const int index = lineAt(help->pos().y());
        bool cut = false;
        if (index >= 0)
            clippedLine(m_lines.at(index), QFontMetricsF(font()), width(), &cut);
        // A cut line shows its whole text, as a clipped label does.
        if (cut)
            QToolTip::showText(help->globalPos(), plainToolTip(m_lines.at(index)), this,
                               QRect(0, index * (lineHeight() + m_spacing), width(), lineHeight()));
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

bool ClippedRowDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                   const QModelIndex &index)
{
    if (event && event->type() == QEvent::ToolTip && index.isValid() && !cutsText(option.rect, index)) {
        QToolTip::hideText();
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

NaturalWidthLabel::NaturalWidthLabel(const QString &text, const QFont &font, const MacTheme::ThemeColor &color, int maximumLines,
                                     QWidget *parent)
    : QLabel(parent), m_maximumLines(maximumLines)
{
    readServiceTextAsSpoken();
    setTextFormat(Qt::PlainText);
    setText(text);
    setFont(font);
    MacTheme::setTextColor(this, color);
    setWordWrap(true);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Its height follows the width it gets.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

namespace {

struct LineExtent
{
    qreal ascent = 0;
    qreal descent = 0;
};

// How far a line of `text` in `font` reaches above and below its baseline: as far as the font's own line, or
// further where a font it falls back to for characters it lacks reaches further (Chinese in a monospaced face is
// drawn by a taller Chinese face).
LineExtent lineExtentOf(const QString &text, const QFont &font)
{
    const QFontMetricsF metrics(font);
    LineExtent extent { metrics.ascent(), metrics.descent() };
    // The font's own face, for the characters it draws itself (the metrics' own answer counts its fallbacks too).
    static QHash<QString, QRawFont> faces;
    auto face = faces.constFind(font.key());
    if (face == faces.cend())
        face = faces.insert(font.key(), QRawFont::fromFont(font));
    // Which font draws a character depends on the character alone: each is laid out once, so a long text costs
    // no more than the characters it uses, and a text the font draws whole costs no layout at all.
    QString characters;
    QSet<char32_t> seen;
    bool fallsBack = false;
    for (const char32_t c : text.toUcs4()) {
        if (!seen.contains(c)) {
            seen.insert(c);
            characters += QString::fromUcs4(&c, 1);
            fallsBack = fallsBack || (QChar::isPrint(c) && !face->supportsCharacter(c));
        }
    }
    if (!fallsBack)
        return extent;
    QTextLayout layout(characters, font);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::numeric_limits<int>::max() / 256);
        extent.ascent = std::max(extent.ascent, line.ascent());
        extent.descent = std::max(extent.descent, line.descent());
    }
    layout.endLayout();
    return extent;
}

// How much of a text is laid out for `maximumLines` (0 or wholeText: all of it).
qsizetype laidOutLimitFor(int maximumLines)
{
    // Without a line limit every character is laid out: a text with no limit is shown whole.
    if (maximumLines <= 0)
        return std::numeric_limits<qsizetype>::max();
    return std::min(laidOutCharacters, charactersPerLine * maximumLines);
}

} // namespace

qsizetype NaturalWidthLabel::laidOutLimit() const
{
    return laidOutLimitFor(m_maximumLines);
}

namespace {

// The lines (start, length) of all of `shown` at `width`, at most `maximumLines` (0: no limit).
std::vector<std::pair<int, int>> linesLaidOut(const QString &shown, const QFont &font, int width, int maximumLines,
                                              bool *more)
{
    std::vector<std::pair<int, int>> ranges;
    QTextLayout layout(shown, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        if (maximumLines > 0 && int(ranges.size()) == maximumLines) {
            *more = true;
            break;
        }
        line.setLineWidth(width);
        ranges.emplace_back(line.textStart(), line.textLength());
    }
    layout.endLayout();
    return ranges;
}

// The lines (start, length) `shown` takes at `width`, wrapping at word boundaries or else anywhere; `*more` when
// text is left past `maximumLines` (0: no limit). With a limit only the start of a long text is laid out, and more
// of it while its lines end before the limit: lines that text follows within the start break as in the whole text.
std::vector<std::pair<int, int>> laidOutLines(const QString &shown, const QFont &font, int width, int maximumLines,
                                              bool *more)
{
    for (qsizetype head = 256; maximumLines > 0 && head < shown.size(); head *= 2) {
        bool cut = false;
        bool beyond = false;
        auto lines = linesLaidOut(prefixOf(shown, head, &cut), font, width, maximumLines, &beyond);
        if (beyond) {
            *more = true;
            return lines;
        }
    }
    return linesLaidOut(shown, font, width, maximumLines, more);
}

// The texts of `ranges` of `shown`; when text is left out the last ends with "…": after its own text when that
// still fits, else cut short.
QStringList linesOf(const QString &shown, const std::vector<std::pair<int, int>> &ranges, bool more, const QFont &font,
                    int width)
{
    QStringList lines;
    for (const auto &[start, length] : ranges)
        lines << withoutTrailingBreaks(shown.mid(start, length));
    if (more && !lines.isEmpty()) {
        const QFontMetrics metrics(font);
        const QString ellipsis = QStringLiteral("…");
        QString &last = lines.last();
        if (metrics.horizontalAdvance(last + ellipsis) <= width) {
            last += ellipsis;
        } else {
            QString rest = shown.mid(ranges.back().first, 512);
            rest.replace(QChar::LineSeparator, QLatin1Char(' '));
            last = elidedHead(metrics, rest + ellipsis, width);
        }
    }
    return lines;
}

} // namespace

const NaturalWidthLabel::Layout &NaturalWidthLabel::layoutFor(int width) const
{
    width = std::max(width, 1);
    // Layouts probe several widths in turn (natural, least, row or column, with or without a scroll bar): keep
    // enough that each is laid out once.
    for (const Layout &known : m_layouts) {
        if (known.width == width && known.text == text())
            return known;
    }
    m_nextLayout = (m_nextLayout + 1) % m_layouts.size();
    Layout &entry = m_layouts[m_nextLayout];
    entry = Layout { text(), width, {}, false, {}, {}, {} };
    bool cut = false;
    const QString shown = lineBreaksAsSeparators(shownText(prefixOf(entry.text, laidOutLimit(), &cut)));
    if (shown.isEmpty())
        return entry;

    std::vector<std::pair<int, int>> ranges;
    bool more = false;
    if (const std::vector<Cluster> *clusters = clustersOf(shown))
        ranges = clusteredLines(*clusters, int(shown.size()), width, m_maximumLines, &more);
    else
        ranges = laidOutLines(shown, font(), width, m_maximumLines, &more);
    entry.lines = linesOf(shown, ranges, more || cut, font(), width);
    entry.elided = (more || cut) && !entry.lines.isEmpty();
    return entry;
}

QStringList wrappedLines(const QString &text, const QFont &font, int width, int maximumLines, bool *elided)
{
    width = std::max(width, 1);
    bool cut = false;
    const QString shown = lineBreaksAsSeparators(shownText(prefixOf(text, laidOutLimitFor(maximumLines), &cut)));
    if (shown.isEmpty()) {
        *elided = false;
        return {};
    }
    bool more = false;
    const auto ranges = laidOutLines(shown, font, width, maximumLines, &more);
    QStringList lines = linesOf(shown, ranges, more || cut, font, width);
    *elided = (more || cut) && !lines.isEmpty();
    return lines;
}

// The lines (start, length) of `size` characters made of `clusters` at `width`, as a text layout wrapping at word
// boundaries or else anywhere breaks them: a cluster goes on the line while what the line holds before it and its
// own ink fit, else the line ends at the last break opportunity on it, or before this cluster when there is none.
// At most `maximumLines` (0: all); `more` tells whether text was left.
std::vector<std::pair<int, int>> NaturalWidthLabel::clusteredLines(const std::vector<Cluster> &clusters, int size,
                                                                   int width, int maximumLines, bool *more)
{
    std::vector<std::pair<int, int>> lines;
    const qint64 room = qint64(width) * 64;
    std::size_t first = 0;
    while (first < clusters.size()) {
        if (maximumLines > 0 && int(lines.size()) == maximumLines) {
            *more = true;
            return lines;
        }
        qint64 held = 0;
        std::size_t lastBreak = first;
        std::size_t end = clusters.size();
        for (std::size_t i = first; i < clusters.size(); ++i) {
            if (i > first && clusters[i].breakBefore)
                lastBreak = i;
            if (i > first && held + clusters[i].width > room) {
                end = lastBreak > first ? lastBreak : i;
                break;
            }
            held += clusters[i].advance;
            if (clusters[i].endsLine) {
                end = i + 1;
                break;
            }
        }
        const int start = clusters[first].start;
        lines.emplace_back(start, (end < clusters.size() ? clusters[end].start : size) - start);
        first = end;
    }
    *more = false;
    return lines;
}

const std::vector<NaturalWidthLabel::Cluster> *NaturalWidthLabel::clustersOf(const QString &shown) const
{
    if (shown.size() < clusteredFrom)
        return nullptr;
    if (!m_clusters || m_clustersText != shown) {
        m_clustersText = shown;
        m_clusters = shapedClusters(shown, font());
    }
    return m_clusters.get();
}

std::shared_ptr<const std::vector<NaturalWidthLabel::Cluster>> NaturalWidthLabel::shapedClusters(const QString &shown,
                                                                                                 const QFont &font)
{
    // The texts shaped last, shared by the labels that show the same text (a name in a list and in its detail).
    struct Shaped
    {
        QString text;
        QString font;
        std::shared_ptr<const std::vector<Cluster>> clusters;
    };
    static std::vector<Shaped> recent;
    constexpr std::size_t kept = 16;
    const QString fontKey = font.key();
    const auto known = std::find_if(recent.begin(), recent.end(),
                                    [&](const Shaped &each) { return each.font == fontKey && each.text == shown; });
    if (known != recent.end()) {
        std::rotate(recent.begin(), known, known + 1);
        return recent.front().clusters;
    }

    auto clusters = std::make_shared<std::vector<Cluster>>();
    // Laid out at no width at all, every line holds one cluster and the spaces after it.
    QTextLayout layout(shown, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAnywhere);
    layout.setTextOption(option);
    const QFontMetricsF metrics(font);
    // How far a character's ink reaches past its advance, as a line ending on it must leave room for.
    QHash<char16_t, int> overhangs;
    const auto overhang = [&](QChar c) {
        auto found = overhangs.constFind(c.unicode());
        if (found == overhangs.cend())
            found = overhangs.insert(c.unicode(), inFixedPoint(std::max<qreal>(0, -metrics.rightBearing(c))));
        return *found;
    };
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, shown);
    bool spaceBefore = false;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(0);
        const int start = line.textStart();
        const int end = start + line.textLength();
        int ink = end;
        while (ink > start && isTrailingSpace(shown.at(ink - 1)))
            --ink;
        Cluster cluster;
        cluster.start = start;
        cluster.advance = inFixedPoint(line.horizontalAdvance());
        cluster.width = cluster.advance;
        if (ink > start)
            cluster.width = std::max(inFixedPoint(line.naturalTextWidth()), cluster.advance + overhang(shown.at(ink - 1)));
        // A line's own advance leaves out the spaces it ends with.
        if (ink < end)
            cluster.advance += inFixedPoint(metrics.horizontalAdvance(shown.mid(ink, end - ink)));
        cluster.endsLine = end > start && shown.at(end - 1) == QChar::LineSeparator;
        // A line may also end after any spaces.
        breaks.setPosition(start);
        cluster.breakBefore = start > 0 && (breaks.isAtBoundary() || spaceBefore);
        spaceBefore = ink < end;
        clusters->push_back(cluster);
    }
    layout.endLayout();
    clusters->shrink_to_fit();

    if (recent.size() == kept)
        recent.pop_back();
    recent.insert(recent.begin(), Shaped { shown, fontKey, clusters });
    return clusters;
}

QStringList NaturalWidthLabel::shownLines(int width) const
{
    return layoutFor(width).lines;
}

bool NaturalWidthLabel::isElided() const
{
    return layoutFor(contentsRect().width()).elided;
}

QString NaturalWidthLabel::elidedToolTip() const
{
    return isElided() ? plainToolTip(text()) : QString();
}

bool NaturalWidthLabel::event(QEvent *event)
{
    // A cut text stays reachable whole; a tooltip of the caller's own comes first.
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        const QString whole = elidedToolTip();
        if (whole.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), whole, this);
        }
        return true;
    }
    return QLabel::event(event);
}

int NaturalWidthLabel::naturalWidth() const
{
    if (m_naturalWidth >= 0 && m_naturalText == text())
        return m_naturalWidth;
    m_naturalText = text();
    bool cut = false;
    const QString shown = lineBreaksAsSeparators(shownText(prefixOf(m_naturalText, laidOutLimit(), &cut)));
    qreal widest = 0;
    if (const std::vector<Cluster> *clusters = clustersOf(shown)) {
        qint64 line = 0;
        for (const Cluster &cluster : *clusters) {
            line += cluster.advance;
            widest = std::max(widest, qreal(line) / 64);
            if (cluster.endsLine)
                line = 0;
        }
    } else {
        const QFontMetricsF metrics(font());
        for (const QString &line : shown.split(QChar::LineSeparator))
            widest = std::max(widest, metrics.horizontalAdvance(line));
    }
    // Rounded up: a width rounded down would wrap or elide the text it was measured for.
    m_naturalWidth = std::min(int(std::ceil(widest)) + 1, naturalWidthCap);
    return m_naturalWidth;
}

qreal NaturalWidthLabel::ascent() const
{
    if (!m_hasExtent || m_extentText != text()) {
        m_extentText = text();
        m_hasExtent = true;
        bool cut = false;
        QString shown = shownText(prefixOf(m_extentText, laidOutLimit(), &cut));
        // The "…" that ends a cut text is drawn too.
        if (cut || m_maximumLines > 0)
            shown += QChar(0x2026);
        const LineExtent extent = lineExtentOf(shown, font());
        m_ascent = extent.ascent;
        m_lineHeight = std::max(fontMetrics().lineSpacing(), int(std::ceil(extent.ascent + extent.descent)));
    }
    return m_ascent;
}

int NaturalWidthLabel::lineHeight() const
{
    ascent();
    return m_lineHeight;
}

QSize NaturalWidthLabel::sizeHint() const
{
    const QMargins margins = contentsMargins();
    const int width = std::min(naturalWidth() + margins.left() + margins.right(), maximumWidth());
    return { width, heightForWidth(width) };
}

QSize NaturalWidthLabel::minimumSizeHint() const
{
    // A few characters at most: the text never sets the width of the page; the height follows the width given.
    const QMargins margins = contentsMargins();
    const int narrow = std::min(naturalWidth(), fontMetrics().horizontalAdvance(QChar(0x4E00)) * 3);
    return { narrow + margins.left() + margins.right(), lineHeight() + margins.top() + margins.bottom() };
}

int NaturalWidthLabel::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    const auto lines = qsizetype(layoutFor(width - margins.left() - margins.right()).lines.size());
    const int height = text().isEmpty() ? fontMetrics().height() : int(std::max<qsizetype>(lines, 1)) * lineHeight();
    return height + margins.top() + margins.bottom();
}

void NaturalWidthLabel::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    const QRect area = contentsRect();
    painter.setFont(font());
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    const int lineSpacing = lineHeight();
    // Every line on one baseline, as far below its top as the tallest glyphs of the text reach.
    const qreal baseline = ascent();
    // Repaints (hover, scrolling, animation frames) reuse the shaped lines instead of laying the text out again.
    auto &shown = const_cast<Layout &>(layoutFor(area.width()));
    const auto count = std::size_t(shown.lines.size());
    if (shown.shaped.size() != count) {
        shown.shaped.assign(count, QStaticText());
        shown.ascents.assign(count, 0);
        shown.isShaped.assign(count, false);
    }
    // Only the lines in the exposed band: a text shown whole may run to thousands of lines.
    const QRect exposed = event->rect() & area;
    const auto first = std::size_t(std::max(0, (exposed.top() - area.top()) / lineSpacing));
    for (std::size_t index = first; index < count; ++index) {
        const int y = area.top() + int(index) * lineSpacing;
        if (y >= area.bottom() || y > exposed.bottom())
            break;
        if (!shown.isShaped[index]) {
            QStaticText &text = shown.shaped[index];
            text.setText(shown.lines[qsizetype(index)]);
            text.setTextFormat(Qt::PlainText);
            text.prepare(QTransform(), font());
            // A line is drawn from its top, its baseline as far below as its own glyphs reach.
            shown.ascents[index] = lineExtentOf(shown.lines[qsizetype(index)], font()).ascent;
            shown.isShaped[index] = true;
        }
        painter.drawStaticText(QPointF(area.left(), y + baseline - shown.ascents[index]), shown.shaped[index]);
    }
}

void NaturalWidthLabel::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange) {
        m_layouts = {};
        m_hasExtent = false;
        m_naturalWidth = -1;
        m_clustersText.clear();
        m_clusters.reset();
    }
    QLabel::changeEvent(event);
}

QWidget *sectionTitle(const QString &title, const QString &symbol, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    const QFont font = MacTheme::font(MacTheme::TextStyle::headline);
    const int edge = QFontMetrics(font).height();
    auto *icon = new QLabel(row);
    icon->setTextFormat(Qt::PlainText);
    SymbolIcon::setPicture(icon, symbol, edge, MacTheme::mark(MacTheme::actionBlue()));
    icon->setFixedSize(edge, edge);
    auto *text = MacTheme::label(title, font, MacTheme::primaryText(), row);
    text->setObjectName(QStringLiteral("sectionTitle"));
    layout->addWidget(icon);
    layout->addWidget(text);
    layout->addStretch(1);
    return row;
}

QFrame *faintDivider(QWidget *parent)
{
    auto *divider = new QFrame(parent);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    MacTheme::follow(divider, "stroke", [divider] {
        QPalette palette = divider->palette();
        palette.setColor(QPalette::WindowText, MacTheme::withOpacity(MacTheme::primaryText(), 0.12));
        divider->setPalette(palette);
    });
    return divider;
}

QLineEdit *roundedField(const QString &placeholder, QWidget *parent)
{
    auto *field = new QLineEdit(parent);
    field->setPlaceholderText(placeholder);
    field->setFont(MacTheme::font(MacTheme::TextStyle::body));
    field->setMinimumHeight(30);
    setRoundedFieldLook(field, QStringLiteral("QLineEdit"), 7, 4, 9);
    return field;
}

void setRoundedFieldLook(QWidget *field, const QString &type, int radius, int vertical, int horizontal)
{
    // Its edge is shaded against the ground under it, so the sheet is written once the grounds are drawn, and again
    // where the field is shown: a sheet polishes the field anew, so it is only set when it changes.
    MacTheme::followGround(field, "styleSheet", [field, type, radius, vertical, horizontal] {
        const QWidget *holder = field->parentWidget();
        const QColor ground = holder ? MacTheme::groundUnder(holder) : MacTheme::windowBackground();
        const QColor fill = MacTheme::panelBackground();
        // Focused, the edge gives way to the ring every control shares, as wide as a button's, inside the field: its
        // padding gives up what the ring takes, so the text stays where it was.
        const int ring = focusedFieldEdgeWidth - 1;
        const QString sheet =
            QStringLiteral("%1 { background: %2; border: 1px solid %3; border-radius: %4px; padding: %5px %6px; }"
                           "%1:focus { border: %7px solid %8; padding: %9px %10px; }")
                .arg(type, rgba(fill), rgba(MacTheme::fieldEdge(ground, fill)))
                .arg(radius)
                .arg(vertical)
                .arg(horizontal)
                .arg(focusedFieldEdgeWidth)
                .arg(rgba(MacTheme::over(MacTheme::focusRing(), fill)))
                .arg(std::max(vertical - ring, 0))
                .arg(std::max(horizontal - ring, 0));
        if (field->styleSheet() == sheet)
            return;
        // Taken away first, so the field gives back the palette the old sheet fixed (see setThemedStyleSheet).
        if (!field->styleSheet().isEmpty())
            field->setStyleSheet(QString());
        field->setStyleSheet(sheet);
    });
}

namespace {

// The width of the text in a picker's field as `option` lays the picker out.
int pickerTextRoom(const QComboBox *picker, const QStyleOptionComboBox &option)
{
    const QRect field = picker->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, picker);
    const int icon = option.currentIcon.isNull() ? 0 : option.iconSize.width() + 4;
    // The style draws the text a few pixels inside the field; a margin keeps the last character whole.
    return std::max(field.width() - icon - 8, 1);
}

// The width a picker's text field has when the picker is at its widest: an entry elided to it is never cut.
int pickerTextRoom(const QComboBox *picker)
{
    // A picker without a width of its own keeps its menu narrow enough for a sheet.
    const int widest = picker->maximumWidth() < QWIDGETSIZE_MAX ? picker->maximumWidth() : 420;
    QStyleOptionComboBox option;
    option.initFrom(picker);
    option.editable = picker->isEditable();
    option.frame = picker->hasFrame();
    option.rect = QRect(0, 0, widest, std::max(picker->minimumHeight(), picker->sizeHint().height()));
    return pickerTextRoom(picker, option);
}

class PickerOption : public QComboBox
{
public:
    static void of(const QComboBox *picker, QStyleOptionComboBox *option)
    {
        const auto initStyleOption = &PickerOption::initStyleOption;
        (picker->*initStyleOption)(option);
    }
};

// A picker narrower than its widest shows its entry elided to the width it has, always ending in "…", and its
// tooltip then shows the whole entry. It draws as the picker itself does, but for the elided text.
class PickerElision : public QObject
{
public:
    explicit PickerElision(QComboBox *picker) : QObject(picker) { picker->installEventFilter(this); }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *picker = static_cast<QComboBox *>(watched);
        if (picker->isEditable())
            return false;
        if (event->type() == QEvent::Paint) {
            paint(picker);
            return true;
        }
        if (event->type() == QEvent::ToolTip && picker->toolTip().isEmpty() && picker->currentIndex() >= 0) {
            QStyleOptionComboBox option;
            PickerOption::of(picker, &option);
            const QVariant whole = picker->currentData(wholeTextRole);
            const QString text = whole.isValid() ? whole.toString() : picker->currentText();
            if (shown(picker, option) != shownText(text)) {
                QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), plainToolTip(text), picker);
                return true;
            }
        }
        return false;
    }

private:
    static QString shown(const QComboBox *picker, const QStyleOptionComboBox &option)
    {
        return picker->fontMetrics().elidedText(option.currentText, Qt::ElideRight, pickerTextRoom(picker, option));
    }

    static void paint(QComboBox *picker)
    {
        QStylePainter painter(picker);
        painter.setPen(picker->palette().color(QPalette::Text));
        QStyleOptionComboBox option;
        PickerOption::of(picker, &option);
        painter.drawComplexControl(QStyle::CC_ComboBox, option);
        if (picker->currentIndex() < 0 && !picker->placeholderText().isEmpty()) {
            option.palette.setBrush(QPalette::ButtonText, option.palette.placeholderText());
            option.currentText = picker->placeholderText();
        }
        option.currentText = shown(picker, option);
        painter.drawControl(QStyle::CE_ComboBoxLabel, option);
    }
};

constexpr char pickerElisionProperty[] = "varnelPickerElision";

// An entry's whole text as its tooltip, laid out the first time it is asked for: a long list of long names is not
// laid out all over again as it is built.
class PickerItem : public QStandardItem
{
public:
    PickerItem(const QString &shown, bool tip) : QStandardItem(shown), m_tip(tip) {}

    QVariant data(int role) const override
    {
        if (role != Qt::ToolTipRole || !m_tip)
            return QStandardItem::data(role);
        if (!m_toolTip)
            m_toolTip = plainToolTip(QStandardItem::data(wholeTextRole).toString());
        return *m_toolTip;
    }

private:
    bool m_tip;
    mutable std::optional<QString> m_toolTip;
};

} // namespace

void addPickerItems(QComboBox *picker, const QStringList &texts, const QStringList &values, bool wholeTextTips)
{
    if (texts.isEmpty())
        return;
    if (!picker->property(pickerElisionProperty).toBool()) {
        picker->setProperty(pickerElisionProperty, true);
        new PickerElision(picker);
    }
    const int room = pickerTextRoom(picker);
    const QFontMetrics metrics = picker->fontMetrics();
    QList<QStandardItem *> items;
    items.reserve(texts.size());
    for (qsizetype i = 0; i < texts.size(); ++i) {
        const QString &text = texts[i];
        const QString whole = shownText(text);
        // Only what a line can hold is measured: a longer text is cut there first, and ends in "…" either way.
        bool cut = false;
        const QString head = prefixOf(whole, charactersPerLine, &cut);
        const QString shown = elidedHead(metrics, cut ? head + QChar(0x2026) : head, room);
        auto *item = new PickerItem(shown, wholeTextTips || shown != whole);
        item->setData(text, wholeTextRole);
        item->setData(spokenText(text), Qt::AccessibleTextRole);
        if (i < values.size())
            item->setData(values[i], Qt::UserRole);
        items.push_back(item);
    }
    // All at once: each entry added alone is a change the picker, its view and the accessibility bridge each take.
    // Every picker keeps the item model it was built with.
    static_cast<QStandardItemModel *>(picker->model())->invisibleRootItem()->appendRows(items);
}

void addPickerItem(QComboBox *picker, const QString &text)
{
    addPickerItems(picker, { text });
}

QWidget *labelledPicker(const QString &label, QComboBox **picker, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto *title = MacTheme::label(label, MacTheme::font(MacTheme::TextStyle::body), MacTheme::primaryText(), row);
    title->setMinimumWidth(56);
    layout->addWidget(title);
    auto *combo = new QComboBox(row);
    combo->setFont(MacTheme::font(MacTheme::TextStyle::body));
    combo->setMinimumHeight(28);
    combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    combo->setMinimumContentsLength(12);
    combo->setMaximumWidth(420);
    layout->addWidget(combo);
    layout->addStretch(1);
    // Read by its label, not by the entry it shows.
    title->setBuddy(combo);
    *picker = combo;
    return row;
}

namespace {

// Painted by hand: a style sheet per bar costs a style of its own per widget, felt in lists of 200 rows.
class ThinProgressBar : public QProgressBar
{
public:
    using QProgressBar::QProgressBar;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF track = rect();
        const qreal radius = track.height() / 2;
        painter.setPen(Qt::NoPen);
        painter.setBrush(MacTheme::withOpacity(MacTheme::primaryText(), 0.08));
        painter.drawRoundedRect(track, radius, radius);
        const qreal span = maximum() > minimum() ? qreal(value() - minimum()) / (maximum() - minimum()) : 0;
        if (span <= 0)
            return;
        painter.setBrush(MacTheme::actionBlue());
        painter.drawRoundedRect(QRectF(track.left(), track.top(), track.width() * span, track.height()), radius, radius);
    }
};

} // namespace

QProgressBar *progressBar(double progress, QWidget *parent)
{
    auto *bar = new ThinProgressBar(parent);
    bar->setRange(0, 1000);
    bar->setValue(static_cast<int>(std::clamp(progress, 0.0, 1.0) * 1000));
    bar->setTextVisible(false);
    bar->setFixedHeight(6);
    return bar;
}

MessageLine::MessageLine(const QString &symbol, const MacTheme::ThemeColor &color, QWidget *parent)
    : MessageLine(symbol, color, 0, parent)
{
}

MessageLine::MessageLine(const QString &symbol, const MacTheme::ThemeColor &color, int maximumTextHeight, QWidget *parent)
    : QWidget(parent), m_symbol(symbol), m_color(color)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    const QFont font = MacTheme::font(MacTheme::TextStyle::callout);
    const int edge = QFontMetrics(font).height();
    auto *icon = new QLabel(this);
    icon->setTextFormat(Qt::PlainText);
    SymbolIcon::setPicture(icon, symbol, edge, MacTheme::mark(color));
    icon->setFixedSize(edge, edge);
    layout->addWidget(icon, 0, Qt::AlignTop);
    // A service error may be one unbroken run (a digest, a URL): it wraps anywhere rather than running past the edge.
    if (maximumTextHeight > 0) {
        m_scroll = new ScrollingLabel(font, MacTheme::legible(color), maximumTextHeight, this);
        m_text = m_scroll->label();
        layout->addWidget(m_scroll, 1);
    } else {
        m_text = new NaturalWidthLabel(QString(), font, MacTheme::legible(color), 0, this);
        m_text->setMinimumWidth(1);
        layout->addWidget(m_text, 1);
    }
    m_text->setObjectName(QStringLiteral("messageText"));
    readAsAlert(this);
}

void MessageLine::setText(const QString &text)
{
    if (text == m_text->text())
        return;
    if (m_scroll)
        m_scroll->setText(text);
    else
        m_text->setText(text);
    alertChanged(this);
}

class ActivityLine::Arc : public QWidget
{
public:
    explicit Arc(QWidget *parent) : QWidget(parent)
    {
        setFixedSize(16, 16);
        m_spin.setStartValue(0.0);
        m_spin.setEndValue(360.0);
        m_spin.setDuration(900);
        m_spin.setLoopCount(-1);
        QObject::connect(&m_spin, &QVariantAnimation::valueChanged, this, [this] { update(); });
    }

    void setRunning(bool running)
    {
        if (running && !MacTheme::reduceMotion())
            MacTheme::startAnimation(&m_spin);
        else
            m_spin.stop();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF ring = QRectF(rect()).adjusted(2, 2, -2, -2);
        painter.setPen(QPen(MacTheme::withOpacity(MacTheme::secondaryText(), 0.35), 2));
        painter.drawEllipse(ring);
        painter.setPen(QPen(MacTheme::actionBlue(), 2, Qt::SolidLine, Qt::RoundCap));
        const int start = static_cast<int>(-m_spin.currentValue().toReal() * 16);
        painter.drawArc(ring, start + 90 * 16, -100 * 16);
    }

private:
    QVariantAnimation m_spin;
};

ActivityLine::ActivityLine(const QString &text, QWidget *parent) : QWidget(parent), m_arc(new Arc(this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(m_arc);
    m_text = MacTheme::label(text, MacTheme::font(MacTheme::TextStyle::callout), MacTheme::secondaryText(), this);
    layout->addWidget(m_text);
    layout->addStretch(1);
    // Read as one element by what it says: the keyboard may wait on it while what it stands for is read.
    readAsOneElement(this);
    setAccessibleName(spokenText(text));
}

void ActivityLine::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_arc->setRunning(true);
}

void ActivityLine::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_arc->setRunning(false);
}

SegmentedPicker::SegmentedPicker(const QStringList &titles, QWidget *parent) : QWidget(parent), m_titles(titles)
{
    readServiceTextAsSpoken();
    setFont(MacTheme::font(MacTheme::TextStyle::callout, QFont::Medium));
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
}

void SegmentedPicker::setCurrentIndex(int index)
{
    if (index < 0 || index >= m_titles.size() || index == m_current)
        return;
    m_current = index;
    update();
    announceChoice();
}

void SegmentedPicker::announceChoice()
{
    if (!QAccessible::isActive())
        return;
    if (hasFocus()) {
        QAccessibleEvent focus(this, QAccessible::Focus);
        focus.setChild(m_current);
        QAccessible::updateAccessibility(&focus);
    }
    QAccessibleEvent selection(this, QAccessible::Selection);
    selection.setChild(m_current);
    QAccessible::updateAccessibility(&selection);
}

void SegmentedPicker::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    // The list is read, then the segment the arrows start from: once the list's own focus has been told.
    QMetaObject::invokeMethod(this, [this] {
        if (hasFocus())
            announceChoice();
    }, Qt::QueuedConnection);
}

QRect SegmentedPicker::segmentRect(int index) const
{
    const QFontMetrics metrics(font());
    int x = 2;
    for (int i = 0; i < m_titles.size(); ++i) {
        const int width = metrics.horizontalAdvance(m_titles[i]) + 2 * segmentPadding;
        if (i == index)
            return { x, 2, width, segmentHeight - 4 };
        x += width;
    }
    return {};
}

QSize SegmentedPicker::sizeHint() const
{
    const QFontMetrics metrics(font());
    int width = 4;
    for (const QString &title : m_titles)
        width += metrics.horizontalAdvance(title) + 2 * segmentPadding;
    return { width, segmentHeight };
}

void SegmentedPicker::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath track;
    track.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
    painter.fillPath(track, MacTheme::withOpacity(MacTheme::primaryText(), 0.06));
    painter.setPen(QPen(MacTheme::withOpacity(MacTheme::primaryText(), 0.08), 1));
    painter.drawPath(track);

    for (int i = 0; i < m_titles.size(); ++i) {
        const QRectF segment = segmentRect(i);
        const bool chosen = i == m_current;
        if (chosen) {
            MacTheme::paintShadow(painter, segment, 5, MacTheme::withOpacity(MacTheme::brandNavy(), 0.12), 2,
                                  QPointF(0, 1));
            QPainterPath pill;
            pill.addRoundedRect(segment, 5, 5);
            painter.fillPath(pill, MacTheme::panelBackground());
        } else if (i > 0 && i - 1 != m_current) {
            painter.setPen(QPen(MacTheme::withOpacity(MacTheme::primaryText(), 0.12), 1));
            painter.drawLine(QPointF(segment.left(), segment.top() + 5), QPointF(segment.left(), segment.bottom() - 5));
        }
        painter.setPen(chosen ? MacTheme::primaryText() : MacTheme::secondaryText());
        painter.drawText(segment, Qt::AlignCenter | Qt::TextSingleLine, m_titles[i]);
    }
    if (hasFocus()) {
        painter.setPen(QPen(MacTheme::withOpacity(MacTheme::actionBlue(), 0.5), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 7, 7);
    }
}

void SegmentedPicker::mousePressEvent(QMouseEvent *event)
{
    for (int i = 0; i < m_titles.size(); ++i) {
        if (segmentRect(i).contains(event->position().toPoint())) {
            choose(i);
            return;
        }
    }
    QWidget::mousePressEvent(event);
}

void SegmentedPicker::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Left && m_current > 0)
        choose(m_current - 1);
    else if (event->key() == Qt::Key_Right && m_current + 1 < m_titles.size())
        choose(m_current + 1);
    else
        QWidget::keyPressEvent(event);
}

void SegmentedPicker::choose(int index)
{
    const bool changed = index != m_current;
    setCurrentIndex(index);
    if (changed)
        emit activated(index);
}

WholeTextView::WholeTextView(const QFont &font, const MacTheme::ThemeColor &color, int maximumHeight, QWidget *parent)
    : QTextEdit(parent), m_maximumHeight(maximumHeight)
{
    setAcceptRichText(false);
    setReadOnly(true);
    // Selected by the pointer; the keyboard selects all and copies, and moves the text, with no caret in it.
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFont(font);
    // Room around the text for the ring that shows its focus: no glyph under it.
    document()->setDocumentMargin(innerMargin);
    MacTheme::setTextColor(this, color);
    QPalette colors = palette();
    colors.setColor(QPalette::Base, Qt::transparent);
    setPalette(colors);
    viewport()->setAutoFillBackground(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    setMinimumWidth(1);
    fitHeight();
}

void WholeTextView::setServiceText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    setPlainText(shownText(text));
    fitHeight();
    // Read by its text, whenever that comes.
    renameByDefault(this);
}

QSize WholeTextView::sizeHint() const
{
    return { QTextEdit::sizeHint().width(), m_wantedHeight };
}

QSize WholeTextView::minimumSizeHint() const
{
    return { 1, std::min(m_wantedHeight, 3 * fontMetrics().lineSpacing() + 2 * (frameWidth() + innerMargin)) };
}

void WholeTextView::resizeEvent(QResizeEvent *event)
{
    QTextEdit::resizeEvent(event);
    fitHeight();
}

void WholeTextView::fitHeight()
{
    const int frame = 2 * frameWidth();
    const int text = int(std::ceil(document()->size().height()));
    const int oneLine = fontMetrics().lineSpacing() + 2 * innerMargin;
    const int wanted = std::clamp(text, oneLine, std::max(m_maximumHeight, oneLine)) + frame;
    if (wanted != m_wantedHeight) {
        m_wantedHeight = wanted;
        setMaximumHeight(wanted);
        updateGeometry();
    }
}

ScrollingLabel::ScrollingLabel(const QFont &font, const MacTheme::ThemeColor &color, int maximumHeight, QWidget *parent)
    : QScrollArea(parent),
      m_label(new NaturalWidthLabel(QString(), font, color, NaturalWidthLabel::wholeText)),
      m_maximumHeight(maximumHeight)
{
    m_label->setMinimumWidth(1);
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setWidget(m_label);
    // The text lies on whatever is behind it (setWidget fills the label's background).
    viewport()->setAutoFillBackground(false);
    m_label->setAutoFillBackground(false);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setMinimumWidth(1);
    // Read as the text it shows, not as an unnamed filler around a label: a stop for the keyboard only while there
    // is something to scroll to.
    readAsOneElement(this);
    setFocusPolicy(Qt::NoFocus);
}

void ScrollingLabel::setText(const QString &text)
{
    if (text == m_label->text())
        return;
    m_label->setText(text);
    verticalScrollBar()->setValue(0);
    fitRoom();
    updateGeometry();
    // A screen reader keeps the name it last heard: the new text is told, now or as it shows.
    m_nameUntold = !isVisible();
    tellChanged(this, QAccessible::NameChanged);
    alertChanged(m_label);
}

void ScrollingLabel::setMaximumTextHeight(int height)
{
    if (height == m_maximumHeight)
        return;
    m_maximumHeight = height;
    updateGeometry();
}

int ScrollingLabel::heightForWidth(int width) const
{
    const int whole = m_label->heightForWidth(width);
    const int room = std::max(m_maximumHeight, m_label->lineHeight());
    if (whole <= room)
        return whole;
    // Past its room the rest is a scroll away (and the scroll bar's width no longer matters); a line shows whole
    // inside the room kept for the ring.
    return std::max(room, m_label->lineHeight() + 2 * ringRoomAlong);
}

QSize ScrollingLabel::sizeHint() const
{
    const int width = m_label->sizeHint().width();
    return { width, heightForWidth(width) };
}

QSize ScrollingLabel::minimumSizeHint() const
{
    return { 1, std::min(heightForWidth(std::max(width(), 1)), 3 * m_label->lineHeight() + 2 * ringRoomAlong) };
}

void ScrollingLabel::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    fitRoom();
}

void ScrollingLabel::showEvent(QShowEvent *event)
{
    QScrollArea::showEvent(event);
    if (std::exchange(m_nameUntold, false))
        tellChanged(this, QAccessible::NameChanged);
}

void ScrollingLabel::focusInEvent(QFocusEvent *event)
{
    // Before a screen reader hears of the focus: one that kept what it read of another text reads it anew.
    readAnewWhereChanged(this);
    QScrollArea::focusInEvent(event);
}

void ScrollingLabel::fitRoom()
{
    // Judged by the whole height it has, not by the view's range: the room kept for the ring takes from the view,
    // and a text that fits without it must not keep it because of it.
    const bool scrolls = m_label->heightForWidth(width()) > height();
    const int across = scrolls ? ringRoomAcross : 0;
    const int along = scrolls ? ringRoomAlong : 0;
    if (viewportMargins() != QMargins(across, along, across, along))
        setViewportMargins(across, along, across, along);
    setFocusPolicy(scrolls ? Qt::StrongFocus : Qt::NoFocus);
}


} // namespace varnel
