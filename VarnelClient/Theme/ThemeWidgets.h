#pragma once

#include "Theme/MacTheme.h"

#include <QColor>
#include <QFontMetricsF>
#include <QLabel>
#include <QScrollArea>
#include <QStaticText>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QTextEdit>
#include <QWidget>

#include <array>
#include <memory>
#include <utility>
#include <vector>

class QComboBox;
class QFrame;
class QLineEdit;
class QProgressBar;
class QVariantAnimation;

namespace varnel {

// The label for service text: plain text, top-aligned, wrapping inside the width it gets (anywhere when a word is
// longer than the line), at most `maximumLines` lines with the last one ended by "…" when text is left out, its
// whole text then its tooltip; 0 (or `wholeText`) lays out and shows every character, as tall as the text needs. Its preferred width is the
// text unbroken, so a row that switches to a column when its parts do not fit does so exactly when a text would
// otherwise wrap; its minimum width is its own, never its text's.
class NaturalWidthLabel : public QLabel
{
    Q_OBJECT

public:
    // For a text shown whole: no line limit and no character limit.
    static constexpr int wholeText = -1;

    NaturalWidthLabel(const QString &text, const QFont &font, const MacTheme::ThemeColor &color, int maximumLines = 0,
                      QWidget *parent = nullptr);

    int maximumLines() const noexcept { return m_maximumLines; }
    // The lines shown at `width` (the last one elided when text is left out).
    QStringList shownLines(int width) const;
    // Whether text is left out at the label's current width.
    bool isElided() const;
    // The whole text as a plain tooltip while text is left out, else nothing: for a parent that takes the label's
    // pointer events (a row button) to show.
    QString elidedToolTip() const;

    // The height of each of its lines: as tall as the tallest glyphs of its text, whichever font draws them.
    int lineHeight() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    struct Layout
    {
        QString text;
        int width = -1;
        QStringList lines;
        bool elided = false;
        // The lines shaped once for painting, each at the first paint that shows it, with how far each reaches
        // above its baseline.
        std::vector<QStaticText> shaped;
        std::vector<qreal> ascents;
        std::vector<bool> isShaped;
    };
    // A long text is shaped once, as clusters (a character with its marks, and the spaces after it) with their
    // advances in 1/64 points: each width a layout probes then only adds them up.
    struct Cluster
    {
        int start = 0;
        int width = 0;   // its ink's reach, without the spaces after it
        int advance = 0; // to the next cluster
        bool breakBefore = false;
        bool endsLine = false;
    };
    const Layout &layoutFor(int width) const;
    const std::vector<Cluster> *clustersOf(const QString &shown) const;
    static std::shared_ptr<const std::vector<Cluster>> shapedClusters(const QString &shown, const QFont &font);
    static std::vector<std::pair<int, int>> clusteredLines(const std::vector<Cluster> &clusters, int size, int width,
                                                           int maximumLines, bool *more);
    int naturalWidth() const;
    qsizetype laidOutLimit() const;
    // How far its text reaches above its baseline, and its line height.
    qreal ascent() const;

    int m_maximumLines;
    mutable std::array<Layout, 8> m_layouts;
    mutable std::size_t m_nextLayout = 0;
    mutable QString m_naturalText;
    mutable int m_naturalWidth = -1;
    mutable QString m_clustersText;
    mutable std::shared_ptr<const std::vector<Cluster>> m_clusters;
    mutable QString m_extentText;
    mutable bool m_hasExtent = false;
    mutable qreal m_ascent = 0;
    mutable int m_lineHeight = 0;
};

// Service text a user must read whole to act (an answer, a warning they confirm): plain, read-only and
// selectable, as tall as its text up to `maximumHeight`, past which it scrolls. Never cut, never elided. A sheet
// short of room may give it less, down to three lines: the rest is still a scroll away.
class WholeTextView : public QTextEdit
{
    Q_OBJECT

public:
    WholeTextView(const QFont &font, const MacTheme::ThemeColor &color, int maximumHeight, QWidget *parent = nullptr);

    // Between the text and each edge.
    static constexpr int innerMargin = 6;

    // The service's text as given; it is shown as shownText() shows it.
    QString serviceText() const { return m_text; }
    void setServiceText(const QString &text);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void fitHeight();

    int m_maximumHeight;
    int m_wantedHeight = 0;
    QString m_text;
};

// Service text shown whole where the room is bounded (a sheet, a fixed card, a header): a label of every line,
// as tall as its text up to `maximumHeight`, past which it scrolls. Its height follows the width it gets and the
// text given to setText(). A text that fits shows whole, with no bar and no stop for the keyboard, whatever it held
// before; one that scrolls keeps its words clear of the ring it shows as a stop. Assistive technology reads it as
// the text it shows, told again at each change.
class ScrollingLabel : public QScrollArea
{
    Q_OBJECT

public:
    ScrollingLabel(const QFont &font, const MacTheme::ThemeColor &color, int maximumHeight, QWidget *parent = nullptr);

    NaturalWidthLabel *label() const noexcept { return m_label; }
    QString text() const { return m_label->text(); }
    void setText(const QString &text);
    void setMaximumTextHeight(int height);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;

private:
    void fitRoom();

    NaturalWidthLabel *m_label;
    int m_maximumHeight;
    bool m_nameUntold = false;
};

// How far a sheet keeps from its window's edges (see keepDialogsOnScreen).
inline constexpr int sheetInset = 16;

// The theme's font of `style` in a monospaced family, for identifiers and digests.
QFont monospacedFont(MacTheme::TextStyle style, QFont::Weight weight = QFont::Normal);

// A one-line label clipped at the width it gets: a long service text neither widens its row nor is measured for
// every width, so a long list lays out cheaply. It is shown as shown text, ends in "…" where it is cut, and then
// shows its whole text as a plain tooltip; text() stays the whole text.
QLabel *clippedToWidth(QLabel *label);
// Whether clippedToWidth() made `label` one.
bool isClippedToWidth(const QLabel *label);

// `text` on one line as a clipped label shows it: as shown, line breaks as spaces, elided where `width` cuts it
// (`*cut` then). Never more than a line holds is measured.
QString clippedLine(const QString &text, const QFontMetricsF &metrics, qreal width, bool *cut);
// The lines `text` takes at `width` as a wrapping label of `maximumLines` shows them: the last ends in "…" when
// text is left out (`*elided` then).
QStringList wrappedLines(const QString &text, const QFont &font, int width, int maximumLines, bool *elided);

// Lines of service text, each shown as a clipped label shows it (one line, "…" where cut, the whole text as a
// tooltip then). One widget paints however many lines there are, only those a paint reaches, so a chain of
// thousands of events costs a string per line rather than a widget.
class ClippedLines : public QWidget
{
    Q_OBJECT

public:
    ClippedLines(const QFont &font, const MacTheme::ThemeColor &color, int spacing, QWidget *parent = nullptr);

    void setLines(QStringList lines);
    const QStringList &lines() const noexcept { return m_lines; }
    // The line at `y` in this widget's coordinates, or -1 between lines and past the last.
    int lineAt(int y) const;
    int lineHeight() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    QStringList m_lines;
    int m_spacing;
};

// A delegate painting list rows of service text, each cut where its row ends: while a row cuts a text, hovering it
// shows its item's tooltip (Qt::ToolTipRole, which holds its texts whole); a row shown whole shows none.
class ClippedRowDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Whether the row, painted at `row`, cuts any of its texts.
    virtual bool cutsText(const QRect &row, const QModelIndex &index) const = 0;

    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;
};

// A card title: the symbol and the text in the headline font.
QWidget *sectionTitle(const QString &title, const QString &symbol, QWidget *parent = nullptr);

// A faint horizontal line between the parts of a card. Coloured by its palette, not a style sheet: a list may
// hold a line in each of its rows.
QFrame *faintDivider(QWidget *parent = nullptr);

// A rounded-border text field.
QLineEdit *roundedField(const QString &placeholder, QWidget *parent = nullptr);
// Adds an entry to a picker, elided to the text field the picker has at its maximum width (420 when it has none;
// the whole text is its tooltip), so a long service text is never cut mid-character nor widens the menu past its
// sheet. The picker shows its entry elided again to the width it has, always ending in "…", and then its own
// tooltip shows the whole entry.
void addPickerItem(QComboBox *picker, const QString &text);
// The same for a list of entries: the picker is measured once, not once per entry (each entry added makes it
// measure all its entries again).
// With each entry's value (Qt::UserRole), if given; `wholeTextTips`: every entry's tooltip is its whole text, not only
// a cut one's.
void addPickerItems(QComboBox *picker, const QStringList &texts, const QStringList &values = {}, bool wholeTextTips = false);
// The item data role holding a picker entry's whole text as given (its tooltip shows it as plain text).
inline constexpr int wholeTextRole = Qt::UserRole + 64;
// A labelled menu picker row; the combo box is returned through `picker`.
QWidget *labelledPicker(const QString &label, QComboBox **picker, QWidget *parent = nullptr);
// A thin bar of `progress` (0 to 1) tinted action blue.
QProgressBar *progressBar(double progress, QWidget *parent = nullptr);

// A status line: a symbol in the given colour before a wrapping plain text in a legible shade of it.
class MessageLine : public QWidget
{
    Q_OBJECT

public:
    MessageLine(const QString &symbol, const MacTheme::ThemeColor &color, QWidget *parent = nullptr);
    // A line whose text is shown whole: past `maximumTextHeight` it scrolls.
    MessageLine(const QString &symbol, const MacTheme::ThemeColor &color, int maximumTextHeight, QWidget *parent = nullptr);

    QString text() const { return m_text->text(); }
    void setText(const QString &text);
    // What it was made with: a line repeating it elsewhere looks the same.
    const QString &symbol() const { return m_symbol; }
    const MacTheme::ThemeColor &color() const { return m_color; }

private:
    QString m_symbol;
    MacTheme::ThemeColor m_color;
    NaturalWidthLabel *m_text;
    ScrollingLabel *m_scroll = nullptr;
};

// A small spinning arc beside a text: something is under way. Still when motion is reduced.
class ActivityLine : public QWidget
{
    Q_OBJECT

public:
    explicit ActivityLine(const QString &text, QWidget *parent = nullptr);

    QString text() const { return m_text->text(); }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    class Arc;

    Arc *m_arc;
    QLabel *m_text;
};

// A segmented control: one segment per title, exactly one chosen. Pointer and arrow keys choose. Assistive
// technology reads it as a list of tabs named by its label (its buddy) or its name, its value the chosen title, and
// hears each new choice.
class SegmentedPicker : public QWidget
{
    Q_OBJECT

public:
    explicit SegmentedPicker(const QStringList &titles, QWidget *parent = nullptr);

    const QStringList &titles() const noexcept { return m_titles; }
    int currentIndex() const noexcept { return m_current; }
    // Changes the choice without emitting `activated`.
    void setCurrentIndex(int index);
    // Chooses as the user does: `activated` when the choice changes.
    void choose(int index);
    QRect segmentRect(int index) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

Q_SIGNALS:
    // The user chose a segment.
    void activated(int index);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;

private:
    // Tells assistive technology which segment is chosen (and, with the keyboard here, that it is the one spoken).
    void announceChoice();

    QStringList m_titles;
    int m_current = 0;
};

} // namespace varnel
