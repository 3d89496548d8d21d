/*
 * Shows a ledger of subjects beside the records of the selected one, and opens the sheets that
 * create, revoke or resolve records. FirmEntityDiligenceStore holds the data and does the loading;
 * its changed signal runs render(), which refreshes both panes from the store. The view keeps
 * copies of the records it last showed, compares them with the store's and rebuilds a list only
 * when they differ, and the row factories read those copies. Pages, placeholders, menu actions and
 * counters are held in vectors addressed by position, so the order in which the make functions
 * fill them is part of the contract. When a sheet is accepted, the outcome is announced and
 * scrolled into view.
 */
#include "EntityDiligence/EntityDiligenceWorkbenchView.h"

#include "Behaviour/ChoiceList.h"
#include "Behaviour/RowBehaviour.h"
#include "Layout/AdaptiveGrid.h"
#include "Layout/LazyStack.h"
#include "Layout/PageScaffold.h"
#include "Theme/AccessibleUnit.h"
#include "Theme/MacButtonStyle.h"
#include "Theme/MacCard.h"
#include "Theme/MacTheme.h"
#include "Theme/ServiceText.h"
#include "Theme/StatusPill.h"
#include "Theme/SymbolIcon.h"
#include "Theme/ThemeWidgets.h"
#include "Theme/UnavailablePlaceholder.h"

#include <QAbstractButton>
#include <QAbstractListModel>
#include <QHelpEvent>
#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTextBoundaryFinder>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <functional>

namespace varnel {

namespace {

using Style = MacTheme::TextStyle;
using SheetKind = FirmEntityDiligenceSheet::Kind;

// The minimum width of 1 lets a label shrink with its pane, so a long service text can't force the
// pane wider. `name` is read as Latin-1, so object names passed here should stay plain ASCII.
NaturalWidthLabel *textLabel(const QString &text, const QFont &font, const MacTheme::ThemeColor &color, int lines,
                             QWidget *parent, const char *name = nullptr)
{
    auto *label = new NaturalWidthLabel(text, font, color, lines, parent);
    label->setMinimumWidth(1);
    if (name)
        label->setObjectName(QString::fromLatin1(name));
    return label;
}

// `menu` opens from `button`: it is read by the button's title, and opens with its first entry that can be chosen
// highlighted, so a screen reader hears where the keyboard is and the arrows start from there.
void opensMenu(QPushButton *button, QMenu *menu)
{
    menu->setTitle(button->text());
    menu->setAccessibleName(button->text());
    QObject::connect(menu, &QMenu::aboutToShow, menu, [menu] {
        // Once it shows: opening it clears what was highlighted.
        QMetaObject::invokeMethod(menu, [menu] {
            // By the time this queued call runs, the menu may have closed again or the user may
            // have highlighted an entry; both are left alone.
            if (!menu->isVisible() || menu->activeAction())
                return;
            const QList<QAction *> entries = menu->actions();
            const auto first = std::find_if(entries.begin(), entries.end(), [](const QAction *entry) {
                return entry->isEnabled() && entry->isVisible() && !entry->isSeparator();
            });
            // A menu whose entries are all disabled opens with nothing highlighted.
            if (first != entries.end())
                menu->setActiveAction(*first);
        }, Qt::QueuedConnection);
    });
    button->setMenu(menu);
}

// The picture is a fixed square of `edge` pixels. Callers pass the height of the neighbouring
// text's font, so the icon lines up with one line of text.
QLabel *symbolLabel(const QString &symbol, const MacTheme::ThemeColor &color, int edge, QWidget *parent)
{
    auto *icon = new QLabel(parent);
    SymbolIcon::setPicture(icon, symbol, edge, MacTheme::mark(color));
    icon->setFixedSize(edge, edge);
    return icon;
}

// The first `count` user-perceived characters of a text.
QString firstCharacters(const QString &text, int count)
{
    // Counting graphemes instead of code units means an emoji made of several units counts as one
    // and is never split. For "2024-05-06T08:00:00Z" and 10, the finder stops after the day and
    // the result is "2024-05-06".
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int seen = 0;
    while (seen < count && finder.toNextBoundary() != -1)
        ++seen;
    // The finder ran out before `count` characters, so the text is short enough to return whole;
    // an empty text ends here too.
    if (seen < count || finder.position() < 0)
        return text;
    return text.left(finder.position());
}

// A wash behind a pane: the colour at its opacity over the window background.
class Wash : public QWidget
{
public:
    // Asked at each paint, so a change of appearance shows at once.
    Wash(std::function<QColor()> color, QWidget *parent = nullptr) : QWidget(parent), m_color(std::move(color)) { }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), m_color()); }

private:
    // Must hold a callable: paintEvent() calls it unchecked, and an empty std::function throws.
    std::function<QColor()> m_color;
};

// A ledger row: one plain button for the whole row.
class SubjectRow : public QAbstractButton
{
public:
    // Everything shown is read from `subject` here and not updated afterwards, apart from the
    // selection. A changed subject therefore needs a new row, which renderLedger() brings about by
    // resetting the stack.
    SubjectRow(const EntityDiligenceSubject &subject, QWidget *parent) : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("subjectRow"));
        setCursor(Qt::PointingHandCursor);
        chooseWithKeys(this);
        readAsOneElement(this);
        setAccessibleName(spokenText(qtText(subject.legalName)) + QStringLiteral("，当前来源 ")
                          + QString::number(subject.currentSnapshotCount) + QStringLiteral(" 条"));
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(12, 5 + 4, 12, 5 + 4);
        column->setSpacing(5);
        m_name = textLabel(qtText(subject.legalName), MacTheme::font(Style::subheadline, QFont::DemiBold),
                           MacTheme::primaryText(), 2, this, "subjectName");
        column->addWidget(m_name);
        column->addWidget(textLabel(isolated(qtText(subject.jurisdictionCode)) + QStringLiteral(" · ")
                                        + isolated(qtText(subject.registrationIdentifierMasked)),
                                    monospacedFont(Style::caption), MacTheme::secondaryText(), 0, this, "subjectCode"));
        auto *pills = new QHBoxLayout;
        pills->setSpacing(6);
        auto *sources = new StatusPill(QStringLiteral("来源 ") + QString::number(subject.currentSnapshotCount),
                                       MacTheme::actionBlue(), this);
        sources->setObjectName(QStringLiteral("sourcePill"));
        pills->addWidget(sources);
        // A count of 0 leaves the pill out, so its presence alone marks a subject with open
        // corrections.
        if (subject.pendingCorrectionCount >= 1) {
            auto *pending = new StatusPill(QStringLiteral("待更正 ") + QString::number(subject.pendingCorrectionCount),
                                           MacTheme::warning(), this);
            pending->setObjectName(QStringLiteral("pendingPill"));
            pills->addWidget(pending);
        }
        pills->addStretch(1);
        column->addLayout(pills);
        // Presses, hovers and tooltip requests over a label then reach the row itself. This has to
        // run after all children are added, since a child created later would take the mouse for
        // itself.
        for (QWidget *child : findChildren<QWidget *>())
            child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    void setSelected(bool selected)
    {
        // renderLedger() calls this for the built rows on every store change, so an unchanged
        // state returns without a repaint.
        if (m_selected == selected)
            return;
        m_selected = selected;
        update();
    }
    bool isSelected() const { return m_selected; }

    // A width of 1 keeps the row from asking for room sideways. The height is worked out for at
    // least 200 pixels: a row not yet laid out may have almost no width, and wrapping its name at
    // that width would give an absurdly tall hint.
    QSize sizeHint() const override { return { 1, layout()->heightForWidth(std::max(width(), 200)) }; }
    QSize minimumSizeHint() const override { return { 1, layout()->minimumSize().height() }; }
    bool hasHeightForWidth() const override { return true; }
    // The name and code can wrap, so the height depends on the width the ledger gives the row. It
    // is left to the layout, which knows the labels.
    int heightForWidth(int width) const override { return layout()->heightForWidth(width); }

protected:
    bool event(QEvent *event) override
    {
        // The row takes its labels' pointer events: a name cut to its two lines shows whole here.
        if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
            // The label reports text here only when it has something cut to show. Otherwise a
            // tooltip still open from another place is hidden, and the event counts as handled
            // either way.
            const QString whole = m_name->elidedToolTip();
            if (whole.isEmpty())
                QToolTip::hideText();
            else
                QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), whole, this);
            return true;
        }
        return QAbstractButton::event(event);
    }

    // QAbstractButton leaves painting to its subclasses. Only the wash behind the labels is drawn
    // here, as the labels paint themselves: 0.14 opacity when selected, 0.06 under the mouse, with
    // selection taking precedence, and nothing at all otherwise.
    void paintEvent(QPaintEvent *) override
    {
        if (!m_selected && !underMouse())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // The inset of 4 pixels at the sides and 1 above and below keeps the washes of
        // neighbouring rows from touching.
        shape.addRoundedRect(QRectF(rect()).adjusted(4, 1, -4, -1), 7, 7);
        painter.fillPath(shape, MacTheme::withOpacity(MacTheme::actionBlue(), m_selected ? 0.14 : 0.06));
    }

private:
    // Kept so that event() can ask it for the text it had to cut.
    NaturalWidthLabel *m_name;
    bool m_selected = false;
};

// The chain as a list model: a 1 MiB chain is thousands of events, so they are painted by one view through a
// delegate, and only the rows on screen are ever drawn.
class EventListModel : public QAbstractListModel
{
public:
    using QAbstractListModel::QAbstractListModel;

    // Takes its own copy, so later changes in the store can't alter rows behind the view's back.
    // The assignment must stay between the two reset calls, which tell the view to drop its old
    // indexes.
    void setEvents(const std::vector<EntityDiligenceEvent> &events)
    {
        beginResetModel();
        m_events = events;
        endResetModel();
    }
    const std::vector<EntityDiligenceEvent> &events() const { return m_events; }

    // The list is flat: a valid parent is itself an event and has no children.
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_events.size()); }

    // All three roles come from lines(), so what is painted, spoken and shown on hover can't drift
    // apart. The display text is joined with a newline and EventDelegate splits it at the same
    // character, so the separator must be changed in both places.
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= int(m_events.size()))
            return {};
        if (role == Qt::DisplayRole)
            return lines(m_events[std::size_t(index.row())]).join(QLatin1Char('\n'));
        if (role == Qt::AccessibleTextRole)
            return spokenText(lines(m_events[std::size_t(index.row())]).join(QLatin1Char('\n')));
        // The row cuts its lines at its width: the whole of them stays a hover away.
        if (role == Qt::ToolTipRole)
            return plainToolTip(lines(m_events[std::size_t(index.row())]).join(QLatin1Char('\n')));
        return {};
    }

    // The order is fixed by EventDelegate, which gives each position its own font and colour:
    // number and action, then resource, version and day, then the shortened digest. Sequence 12
    // and version 3 give lines starting with "#12 · " and containing " · v3 · ". Service texts are
    // isolated so that their direction doesn't disturb the separators.
    static QStringList lines(const EntityDiligenceEvent &event)
    {
        return { QStringLiteral("#") + QString::number(event.sequence) + QStringLiteral(" · ")
                     + isolated(qtText(event.action)),
                 isolated(qtText(event.resourceType)) + QStringLiteral(" · v") + QString::number(event.resourceVersion)
                     + QStringLiteral(" · ") + EntityDiligenceFormat::date(event.createdAt),
                 QStringLiteral("事件摘要 ") + EntityDiligenceFormat::digest(event.eventSHA256) };
    }

private:
    std::vector<EntityDiligenceEvent> m_events;
};

// An event row: the timeline mark (a dot above a bar that joins the next row's), then three lines cut at the
// row's width.
class EventDelegate : public ClippedRowDelegate
{
public:
    // 10 pixels of dot plus 58 of bar make 68, so each bar ends exactly where the next row's dot
    // begins. renderLists() multiplies this by the row count to size the list: 3 events give 204
    // pixels.
    static constexpr int rowHeight = 10 + 58;

    using ClippedRowDelegate::ClippedRowDelegate;

    // The same for every row, which setUniformItemSizes(true) on the list depends on.
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override { return { 240, rowHeight }; }

    // Repeats the clipping of paint() with the same fonts and width and stops at the first line
    // that doesn't fit. A change to the text geometry or the fonts must reach both, or the answer
    // no longer matches what is drawn.
    bool cutsText(const QRect &row, const QModelIndex &index) const override
    {
        const QStringList lines = index.data(Qt::DisplayRole).toString().split(QLatin1Char('\n'));
        const int width = textWidth(row);
        const std::array<QFont, 3> shown = fonts();
        for (int i = 0; i < 3 && i < lines.size(); ++i) {
            bool cut = false;
            clippedLine(lines[i], QFontMetricsF(shown[std::size_t(i)]), width, &cut);
            if (cut)
                return true;
        }
        return false;
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QStringList lines = index.data(Qt::DisplayRole).toString().split(QLatin1Char('\n'));
        const QRect row = option.rect;
        // The view uses one painter for many rows, so the pen, brush, font and render hint changed
        // here are put back by restore().
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(MacTheme::danger());
        painter->drawEllipse(QRectF(row.left(), row.top(), 10, 10));
        // The bar is 2 pixels wide and starts 4 in, which centres it under the 10 pixel dot: 4 + 2
        // + 4.
        painter->fillRect(QRectF(row.left() + 4, row.top() + 10, 2, 58), MacTheme::surfaceStroke());
        const int left = textLeft(row);
        const int width = textWidth(row);
        const QColor colors[] = { MacTheme::primaryText(), MacTheme::secondaryText(), MacTheme::secondaryText() };
        const std::array<QFont, 3> shown = fonts();
        int y = row.top();
        // The second bound covers display text with fewer than three lines, such as the empty text
        // of an invalid index.
        for (int i = 0; i < 3 && i < lines.size(); ++i) {
            const QFont &font = shown[std::size_t(i)];
            const QFontMetrics metrics(font);
            painter->setFont(font);
            painter->setPen(colors[i]);
            bool cut = false;
            painter->drawText(QRect(left, y, width, metrics.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                              clippedLine(lines[i], QFontMetricsF(font), width, &cut));
            // Lines are stacked by the height of their own font plus 4 pixels, so the larger
            // headline pushes the two below it down by its real height.
            y += metrics.height() + 4;
        }
        painter->restore();
    }

private:
    // One font per line, in the order of EventListModel::lines().
    static std::array<QFont, 3> fonts()
    {
        return { MacTheme::font(Style::headline), monospacedFont(Style::caption), monospacedFont(Style::caption) };
    }
    // Leaves the dot's 10 pixels and a gap of 14, so a row starting at 0 has its text at 24.
    static int textLeft(const QRect &row) { return row.left() + 10 + 14; }
    // QRect::right() is the last pixel inside, left + width - 1, so a row 640 wide starting at 0
    // gives 639 - 24 = 615. The floor of 1 keeps a very narrow row from producing a zero or
    // negative width.
    static int textWidth(const QRect &row) { return std::max(1, row.right() - textLeft(row)); }
};

// With `stretchBeforePill` the title takes the free width and the pill sits at the right edge;
// without it the pill follows the title and the stretch comes last.
QWidget *pillRow(QWidget *parent, NaturalWidthLabel *title, const QString &pillText, bool stretchBeforePill)
{
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto *holder = new QWidget(parent);
    // The layout is installed before anything is added, so adding the title moves it from the card
    // it was created in to the holder at once.
    holder->setLayout(row);
    row->addWidget(title, stretchBeforePill ? 1 : 0);
    auto *pill = new StatusPill(pillText, std::nullopt, holder);
    pill->setObjectName(QStringLiteral("statusPill"));
    row->addWidget(pill, 0, Qt::AlignVCenter);
    if (!stretchBeforePill)
        row->addStretch(1);
    return holder;
}

} // namespace

namespace EntityDiligenceFormat {

// Cuts the timestamp's text without parsing it or converting the time zone: "2024-05-06T23:30:00Z"
// shows as 2024-05-06 wherever the user is. A shorter text appears whole.
QString date(const std::string &timestamp)
{
    return isolated(firstCharacters(qtText(timestamp), 10));
}

// The ellipsis is added whatever the length, and stands outside the isolated part so that it stays
// at the end of the line.
QString digest(const std::string &sha256)
{
    return isolated(firstCharacters(qtText(sha256), 12)) + QStringLiteral("…");
}

// Turns hundredths of a percent into a percentage. No value at all gets its own wording, which
// keeps it apart from a recorded 0, shown as "0.00%".
QString ownership(const std::optional<std::int64_t> &basisPoints)
{
    if (!basisPoints)
        return QStringLiteral("不适用持有比例");
    // Integer arithmetic: two decimals of hundredths are exact, and the most negative value has a magnitude.
    const bool negative = *basisPoints < 0;
    // The subtraction is done in unsigned arithmetic, because negating the smallest std::int64_t
    // would overflow.
    const std::uint64_t magnitude = negative ? std::uint64_t(0) - std::uint64_t(*basisPoints) : std::uint64_t(*basisPoints);
    // 2505 gives 25 and 5, padded to "25.05%". The sign is written separately because for -5 the
    // whole part is 0 and would lose it; the result is "-0.05%".
    return QStringLiteral("持有 ") + (negative ? QStringLiteral("-") : QString()) + QString::number(magnitude / 100)
        + QLatin1Char('.') + QStringLiteral("%1").arg(magnitude % 100, 2, 10, QLatin1Char('0')) + QLatin1Char('%');
}

} // namespace EntityDiligenceFormat

// The store is created in the initializer list because makeLedger() and makeDetail() already
// connect buttons to it. Both panes must exist before the first render(), which touches widgets in
// each.
EntityDiligenceWorkbenchView::EntityDiligenceWorkbenchView(FirmAPIClient apiClient, std::string token, QWidget *parent)
    : QWidget(parent), m_store(new FirmEntityDiligenceStore(std::move(apiClient), std::move(token), this))
{
    setObjectName(QStringLiteral("entityDiligenceWorkbench"));
    setAutoFillBackground(true);
    MacTheme::setBackground(this, MacTheme::windowBackground);

    auto *splitter = new QSplitter(Qt::Horizontal);
    splitter->setObjectName(QStringLiteral("workbenchSplitter"));
    splitter->setChildrenCollapsible(false);
    splitter->setHandleWidth(1);
    QWidget *ledger = makeLedger();
    ledger->setMinimumWidth(250);
    ledger->setMaximumWidth(340);
    QWidget *detail = makeDetail();
    detail->setMinimumWidth(620);
    splitter->addWidget(ledger);
    splitter->addWidget(detail);
    // Extra width goes to the detail pane. The ledger starts near 290 and can be dragged between
    // 250 and 340.
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({ 290, 10000 });

    // The two panes need more than the window's minimum beside the sidebar: the page scrolls sideways then,
    // rather than clip or overlap.
    auto *frame = new QScrollArea(this);
    frame->setObjectName(QStringLiteral("workbenchFrame"));
    frame->setFrameShape(QFrame::NoFrame);
    // The splitter fills the frame while there is room. Below the panes' combined minimum, 250 +
    // 620 and a handle of 1, or 871 pixels, it stops shrinking and the frame scrolls.
    frame->setWidgetResizable(true);
    frame->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    frame->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    frame->setWidget(splitter);
    frame->viewport()->setAutoFillBackground(false);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(frame);

    connect(m_store, &FirmEntityDiligenceStore::changed, this, [this] {
        // Whatever the store does next is news of its own: the write's success kept from before goes.
        m_keptSuccess = false;
        // Runs after the flag is cleared, since renderDetail() reads it to decide whether the
        // success line stays.
        render();
    });
    // The store may not have signalled yet, so this settles which pages, placeholders and message
    // lines are visible at the start.
    render();
}

// Stacks the title with its add button, the failure notice and a body that switches between
// loading, empty and list pages; renderLedger() decides which of them shows. The pane is returned
// without a parent, and the splitter takes ownership when it is added.
QWidget *EntityDiligenceWorkbenchView::makeLedger()
{
    auto *ledger = new Wash([] { return MacTheme::withOpacity(MacTheme::brandIvory(), MacTheme::lightWash(0.42)); });
    ledger->setObjectName(QStringLiteral("subjectLedger"));
    auto *column = new QVBoxLayout(ledger);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(16, 16, 16, 16);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(3);
    titles->addWidget(textLabel(QStringLiteral("主体台账"), MacTheme::font(Style::headline), MacTheme::primaryText(), 1,
                                ledger));
    titles->addWidget(textLabel(QStringLiteral("人工登记 · 当前空间"), MacTheme::font(Style::caption),
                                MacTheme::secondaryText(), 1, ledger));
    titleRow->addLayout(titles, 1);
    auto *add = new QPushButton(ledger);
    add->setObjectName(QStringLiteral("newSubjectButton"));
    add->setIcon(SymbolIcon::icon(QStringLiteral("plus"), Qt::white, SymbolIcon::Weight::semibold));
    add->setToolTip(QStringLiteral("创建主体"));
    add->setAccessibleName(QStringLiteral("创建主体"));
    MacPrimaryButtonStyle::apply(add, MacTheme::actionBlue(), Qt::white, 28);
    connect(add, &QPushButton::clicked, this,
            [this] { setActiveSheet(FirmEntityDiligenceSheet::make(SheetKind::createSubject)); });
    titleRow->addWidget(add, 0, Qt::AlignVCenter);
    column->addLayout(titleRow);

    auto *line = new QFrame(ledger);
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(1);
    MacTheme::setThemedStyleSheet(line, [] {
        return QStringLiteral("background: %1; border: none;")
            .arg(MacTheme::withOpacity(MacTheme::primaryText(), 0.10).name(QColor::HexArgb));
    });
    column->addWidget(line);

    // A failed load with nothing selected has no message line on the right: the ledger says it and offers a retry.
    m_ledgerFailure = new QWidget(ledger);
    m_ledgerFailure->setObjectName(QStringLiteral("ledgerFailure"));
    auto *failure = new QVBoxLayout(m_ledgerFailure);
    failure->setContentsMargins(16, 12, 16, 4);
    failure->setSpacing(8);
    m_ledgerFailureLine = new MessageLine(QStringLiteral("exclamationmark.triangle.fill"), MacTheme::danger(),
                                          m_ledgerFailure);
    m_ledgerFailureLine->setObjectName(QStringLiteral("ledgerFailureLine"));
    failure->addWidget(m_ledgerFailureLine);
    auto *retry = new QPushButton(SymbolIcon::icon(QStringLiteral("arrow.clockwise"), MacTheme::actionBlue()),
                                  QStringLiteral("刷新"), m_ledgerFailure);
    retry->setObjectName(QStringLiteral("ledgerRefreshButton"));
    // The same store call as the header's refresh button, which can't be reached while no subject
    // is selected.
    connect(retry, &QPushButton::clicked, m_store, &FirmEntityDiligenceStore::refresh);
    failure->addWidget(retry, 0, Qt::AlignLeft);
    column->addWidget(m_ledgerFailure);

    m_ledgerBody = new QStackedWidget(ledger);
    m_ledgerBody->setObjectName(QStringLiteral("ledgerBody"));
    m_ledgerLoading = new QWidget;
    auto *loading = new QVBoxLayout(m_ledgerLoading);
    loading->addStretch(1);
    auto *activity = new ActivityLine(QStringLiteral("正在读取主体…"), m_ledgerLoading);
    activity->setObjectName(QStringLiteral("ledgerLoading"));
    loading->addWidget(activity, 0, Qt::AlignHCenter);
    loading->addStretch(1);
    m_ledgerBody->addWidget(m_ledgerLoading);
    m_ledgerEmpty = new UnavailablePlaceholder(QStringLiteral("暂无主体"), QStringLiteral("building.2"),
                                               QStringLiteral("创建第一条人工主体登记。"));
    m_ledgerEmpty->setObjectName(QStringLiteral("ledgerEmpty"));
    m_ledgerBody->addWidget(m_ledgerEmpty);
    m_ledgerScroll = new QScrollArea;
    m_ledgerScroll->setFrameShape(QFrame::NoFrame);
    m_ledgerScroll->setWidgetResizable(true);
    m_ledgerScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_ledgerScroll->viewport()->setAutoFillBackground(false);
    m_ledgerList = new QWidget;
    m_ledgerList->setObjectName(QStringLiteral("subjectList"));
    m_ledgerList->setAccessibleName(QStringLiteral("主体台账"));
    m_ledgerList->setAutoFillBackground(false);
    auto *ledgerRows = new QVBoxLayout(m_ledgerList);
    ledgerRows->setContentsMargins(4, 6, 4, 6);
    ledgerRows->setSpacing(0);
    // The service decides how many subjects there are: rows are built as they come into view.
    m_subjectRows = new LazyStack(
        [this](int index) {
            // Indexes the view's own copy, not the store's list, so m_shownSubjects must be
            // replaced before the stack gets a new count. renderLedger() keeps that order.
            const EntityDiligenceSubject &subject = m_shownSubjects.at(std::size_t(index));
            auto *row = new SubjectRow(subject, m_subjectRows);
            const auto &selected = m_store->selectedSubjectID();
            // Set at creation because renderLedger() updates only rows that exist already; a row
            // built later, on scrolling, would otherwise miss the selection.
            row->setSelected(selected && subject.id == *selected);
            // The ID is captured by value: `subject` refers into m_shownSubjects, which is
            // replaced when the ledger changes.
            connect(row, &QAbstractButton::clicked, this, [this, id = subject.id] { m_store->select(id); });
            return row;
        },
        2, m_ledgerList);
    // A row only chooses the subject the right pane shows. The keyboard moves the ledger's own selection, which
    // loads nothing; a press (Space or Return) loads the subject's records.
    m_subjectChoices = new ChoiceList(
        m_subjectRows,
        [this] {
            const auto &selected = m_store->selectedSubjectID();
            const auto at = std::find_if(m_shownSubjects.begin(), m_shownSubjects.end(),
                                         [&](const EntityDiligenceSubject &subject) { return selected == subject.id; });
            // -1 stands for no current row, either because nothing is selected or because the
            // selected subject isn't in the list shown.
            return at == m_shownSubjects.end() ? -1 : int(at - m_shownSubjects.begin());
        },
        [this](int index) { m_store->bindSelection(m_shownSubjects.at(std::size_t(index)).id); });
    ledgerRows->addWidget(m_subjectRows);
    ledgerRows->addStretch(1);
    m_ledgerScroll->setWidget(m_ledgerList);
    m_ledgerBody->addWidget(m_ledgerScroll);
    column->addWidget(m_ledgerBody, 1);
    return ledger;
}

// Builds a stack of two: the placeholder at index 0 and the subject's detail at index 1. Inside
// the detail, header, banner and tab picker stay in place while one scroll area holds the message
// lines and the tab pages.
QWidget *EntityDiligenceWorkbenchView::makeDetail()
{
    m_detail = new QStackedWidget;
    m_detail->setObjectName(QStringLiteral("detailPane"));
    m_noSubject = new UnavailablePlaceholder(QStringLiteral("选择主体"), QStringLiteral("building.2.crop.circle"),
                                             QStringLiteral("从左侧主体台账查看授权、来源、关系、更正和事件。"));
    m_noSubject->setObjectName(QStringLiteral("noSubjectPlaceholder"));
    m_detail->addWidget(m_noSubject);

    auto *subject = new QWidget;
    subject->setObjectName(QStringLiteral("subjectDetail"));
    auto *column = new QVBoxLayout(subject);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeHeader());
    column->addWidget(makeBanner());

    QStringList titles;
    for (FirmEntityDiligenceTab tab : FirmEntityDiligenceTabs::allCases)
        titles << FirmEntityDiligenceTabs::title(tab);
    m_tabPicker = new SegmentedPicker(titles, subject);
    m_tabPicker->setObjectName(QStringLiteral("tabPicker"));
    m_tabPicker->setAccessibleName(QStringLiteral("主体资信栏目"));
    // The titles were added in the order of allCases, so the picker's index leads straight back to
    // the tab.
    connect(m_tabPicker, &SegmentedPicker::activated, this,
            [this](int index) { setTab(FirmEntityDiligenceTabs::allCases[std::size_t(index)]); });
    auto *pickerRow = new QHBoxLayout;
    pickerRow->setContentsMargins(22, 12, 22, 12);
    pickerRow->addWidget(m_tabPicker, 0, Qt::AlignLeft);
    pickerRow->addStretch(1);
    column->addLayout(pickerRow);

    auto *scroll = new QScrollArea(subject);
    scroll->setObjectName(QStringLiteral("tabArea"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("tabContent"));
    auto *tabColumn = new QVBoxLayout(content);
    tabColumn->setContentsMargins(22, 22, 22, 22);
    tabColumn->setSpacing(0);

    // The two message lines come before the tab pages in the same column, so an outcome shows at
    // the top whichever tab is open.
    m_successLine = new MessageLine(QStringLiteral("checkmark.circle.fill"), MacTheme::success(), content);
    m_successLine->setObjectName(QStringLiteral("successMessageLine"));
    m_successLine->setContentsMargins(0, 0, 0, 12);
    tabColumn->addWidget(m_successLine);
    m_failureLine = new MessageLine(QStringLiteral("exclamationmark.triangle.fill"), MacTheme::danger(), content);
    m_failureLine->setObjectName(QStringLiteral("failureMessageLine"));
    m_failureLine->setContentsMargins(0, 0, 0, 12);
    tabColumn->addWidget(m_failureLine);

    m_overview = makeOverview();
    tabColumn->addWidget(m_overview);
    // Position in m_pages must match position in allCases, because renderTab() shows the page at
    // the tab's index. The overview has no placeholder, so m_emptyStates runs one behind from
    // here: the corrections are page 4 but placeholder 3.
    m_pages.push_back(m_overview);
    m_authorizationList = makeList(tabColumn, QStringLiteral("暂无查询授权"), QStringLiteral("checkmark.shield"),
                                   [this](int index) { return authorizationRow(index); });
    m_sourceList = makeList(tabColumn, QStringLiteral("暂无受控来源快照"), QStringLiteral("doc.text.magnifyingglass"),
                            [this](int index) { return sourceRow(index); });
    m_relationshipList = makeList(tabColumn, QStringLiteral("暂无主体关系"),
                                  QStringLiteral("point.3.connected.trianglepath.dotted"),
                                  [this](int index) { return relationshipRow(index); });
    m_correctionList = makeList(tabColumn, QStringLiteral("暂无更正事项"), QStringLiteral("arrow.triangle.2.circlepath"),
                                [this](int index) { return correctionRow(index); });
    auto *eventsPage = new QWidget;
    auto *eventsColumn = new QVBoxLayout(eventsPage);
    eventsColumn->setContentsMargins(0, 0, 0, 0);
    m_eventModel = new EventListModel(this);
    m_eventList = new QListView(eventsPage);
    m_eventList->setObjectName(QStringLiteral("eventList"));
    m_eventList->setModel(m_eventModel);
    // The list gets ownership through the constructor argument, as setItemDelegate() doesn't take
    // it.
    m_eventList->setItemDelegate(new EventDelegate(m_eventList));
    // Lets the view measure one row and reuse the result, which matters with thousands of events.
    // It holds because EventDelegate::sizeHint() is constant.
    m_eventList->setUniformItemSizes(true);
    m_eventList->setSelectionMode(QAbstractItemView::NoSelection);
    m_eventList->setFocusPolicy(Qt::NoFocus);
    m_eventList->setFrameShape(QFrame::NoFrame);
    // The list is given the full height of its rows in renderLists(), so it has nothing to scroll
    // itself; the surrounding tab area does that.
    m_eventList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_eventList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_eventList->viewport()->setAutoFillBackground(false);
    m_eventList->setAutoFillBackground(false);
    m_eventList->setMinimumWidth(1);
    eventsColumn->addWidget(m_eventList);
    auto *noEvents = new UnavailablePlaceholder(QStringLiteral("暂无审计事件"), QStringLiteral("list.bullet.rectangle"),
                                                QString(), eventsPage);
    noEvents->setObjectName(QStringLiteral("emptyPlaceholder"));
    noEvents->setMinimumHeight(180);
    eventsColumn->addWidget(noEvents);
    tabColumn->addWidget(eventsPage);
    m_pages.push_back(eventsPage);
    // Added last, so it is placeholder 4, the index renderLists() uses for the events.
    m_emptyStates.push_back(noEvents);
    // Takes up the spare height, so a short page stays at the top of the area.
    tabColumn->addStretch(1);
    scroll->setWidget(content);
    column->addWidget(scroll, 1);

    // Becomes index 1 of the stack, which renderDetail() selects by number; a page inserted before
    // it would be shown in its place.
    m_detail->addWidget(subject);
    return m_detail;
}

// Holds the subject's name and subtitle, filled by renderDetail(), beside the menu for new records
// and the refresh button. Which entries can be chosen is also decided there, from the records
// loaded.
QWidget *EntityDiligenceWorkbenchView::makeHeader()
{
    auto *header = new Wash([] { return MacTheme::withOpacity(MacTheme::brandIvory(), MacTheme::lightWash(0.58)); });
    header->setObjectName(QStringLiteral("subjectHeader"));
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(22, 22, 22, 22);
    row->setSpacing(16);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(5);
    texts->addWidget(textLabel(QStringLiteral("主体资信治理"), MacTheme::font(Style::caption, QFont::DemiBold),
                               MacTheme::legible(MacTheme::danger()), 1, header));
    // The name in full; past four lines it scrolls, so the tabs keep their room.
    const QFont nameFont = MacTheme::font(Style::title2, QFont::DemiBold);
    // The limit follows the font: with a line spacing of 22 pixels the name may take 88 before it
    // scrolls.
    m_legalName = new ScrollingLabel(nameFont, MacTheme::primaryText(), 4 * QFontMetrics(nameFont).lineSpacing(),
                                     header);
    m_legalName->setObjectName(QStringLiteral("headerLegalNameArea"));
    m_legalName->label()->setObjectName(QStringLiteral("headerLegalName"));
    texts->addWidget(m_legalName);
    m_subtitle = textLabel(QString(), MacTheme::font(Style::subheadline), MacTheme::secondaryText(), 0, header,
                           "headerSubtitle");
    texts->addWidget(m_subtitle);
    row->addLayout(texts, 1);

    m_menuButton = new QPushButton(SymbolIcon::icon(QStringLiteral("square.and.pencil"), Qt::white),
                                   QStringLiteral("新增记录"), header);
    m_menuButton->setObjectName(QStringLiteral("commandMenuButton"));
    MacPrimaryButtonStyle::apply(m_menuButton, MacTheme::danger(), Qt::white, 34);
    auto *menu = new QMenu(m_menuButton);
    menu->setObjectName(QStringLiteral("commandMenu"));
    const std::pair<const char *, SheetKind> entries[] = {
        { "查询授权", SheetKind::createAuthorization },
        { "来源快照", SheetKind::createSnapshot },
        { "主体关系", SheetKind::createRelationship },
        { "更正申请", SheetKind::createCorrection },
    };
    for (const auto &[text, kind] : entries) {
        QAction *action = menu->addAction(QString::fromUtf8(text));
        connect(action, &QAction::triggered, this, [this, kind] { setActiveSheet(FirmEntityDiligenceSheet::make(kind)); });
        // The position is relied on later: 0 is the authorization, 1 the snapshot, 2 the
        // relationship and 3 the correction, both in menuAction() and where renderDetail() enables
        // them. Reordering `entries` means changing those two as well.
        m_menuActions.push_back(action);
    }
    opensMenu(m_menuButton, menu);
    row->addWidget(m_menuButton, 0, Qt::AlignTop);

    m_refresh = new QPushButton(SymbolIcon::icon(QStringLiteral("arrow.clockwise"), MacTheme::primaryText()),
                                QStringLiteral("刷新"), header);
    m_refresh->setObjectName(QStringLiteral("refreshButton"));
    connect(m_refresh, &QPushButton::clicked, m_store, &FirmEntityDiligenceStore::refresh);
    row->addWidget(m_refresh, 0, Qt::AlignTop);
    return header;
}

// The banner's text is fixed and doesn't depend on the store. Its accessible name is a separate,
// shorter wording of the same limits, so a change to one calls for a look at the other.
QWidget *EntityDiligenceWorkbenchView::makeBanner()
{
    auto *banner = new Wash([] { return MacTheme::withOpacity(MacTheme::actionBlue(), 0.08); });
    banner->setObjectName(QStringLiteral("governanceBanner"));
    banner->setAccessibleName(QStringLiteral("治理边界：无外部查询，无信用评分，无自动不利决定"));
    auto *row = new QHBoxLayout(banner);
    row->setContentsMargins(22, 12, 22, 12);
    row->setSpacing(6);
    const QFont font = MacTheme::font(Style::subheadline, QFont::Medium);
    // Sized to the font and aligned to the top, so the icon stays beside the first line when the
    // text wraps.
    row->addWidget(symbolLabel(QStringLiteral("lock.shield.fill"), MacTheme::brandNavy(), QFontMetrics(font).height(),
                               banner),
                   0, Qt::AlignTop);
    row->addWidget(textLabel(QStringLiteral("仅管理人工录入和受控文档来源；不连接外部供应商、不生成信用评分、不作自动不利决定。"
                                            "响应边界异常时整页失败。"),
                             font, MacTheme::brandNavy(), 0, banner, "bannerText"),
                   1);
    return banner;
}

// Creates one card per metric with a count of 0, which renderDetail() overwrites. The connection
// is by position alone.
QWidget *EntityDiligenceWorkbenchView::makeOverview()
{
    auto *overview = new QWidget;
    overview->setObjectName(QStringLiteral("overview"));
    auto *grid = new AdaptiveGridLayout(180, 14, overview);
    grid->setContentsMargins(0, 0, 0, 0);
    const std::pair<const char *, const char *> metrics[] = {
        { "查询授权", "checkmark.shield" },
        { "当前来源", "doc.text.magnifyingglass" },
        { "主体关系", "point.3.connected.trianglepath.dotted" },
        { "待处理更正", "arrow.triangle.2.circlepath" },
    };
    for (const auto &[title, symbol] : metrics) {
        auto *card = new MacCard(16, false, overview);
        card->setObjectName(QStringLiteral("metricCard"));
        readAsOneElement(card);
        auto *titleRow = new QHBoxLayout;
        titleRow->setSpacing(6);
        const QFont font = MacTheme::font(Style::subheadline);
        titleRow->addWidget(symbolLabel(QString::fromLatin1(symbol), MacTheme::secondaryText(), QFontMetrics(font).height(),
                                        card));
        titleRow->addWidget(textLabel(QString::fromUtf8(title), font, MacTheme::secondaryText(), 1, card, "metricTitle"), 1);
        card->contentLayout()->addLayout(titleRow);
        QFont countFont = MacTheme::systemFont(30, QFont::Bold);
        countFont.setStyleHint(QFont::SansSerif);
        auto *count = MacTheme::label(QStringLiteral("0"), countFont, MacTheme::primaryText(), card);
        count->setObjectName(QStringLiteral("metricCount"));
        count->setContentsMargins(0, 8, 0, 0);
        card->contentLayout()->addWidget(count);
        grid->addWidget(card);
        // The order must match the `counts` array in renderDetail(); a fifth card would need a
        // fifth value there, as that loop runs over the labels.
        m_metricCounts.push_back(count);
    }
    return overview;
}

// Makes a tab page holding both the list and its placeholder; renderLists() shows one or the
// other. Every call appends to m_pages and m_emptyStates, so the order of the calls in
// makeDetail() decides which tab and which records a page belongs to.
LazyStack *EntityDiligenceWorkbenchView::makeList(QVBoxLayout *column, const QString &emptyTitle,
                                                  const QString &emptySymbol, const std::function<QWidget *(int)> &factory)
{
    auto *page = new QWidget;
    auto *pageColumn = new QVBoxLayout(page);
    pageColumn->setContentsMargins(0, 0, 0, 0);
    pageColumn->setSpacing(0);
    auto *list = new LazyStack(factory, 12, page);
    pageColumn->addWidget(list);
    auto *empty = new UnavailablePlaceholder(emptyTitle, emptySymbol, QString(), page);
    empty->setObjectName(QStringLiteral("emptyPlaceholder"));
    empty->setMinimumHeight(180);
    pageColumn->addWidget(empty);
    column->addWidget(page);
    m_pages.push_back(page);
    m_emptyStates.push_back(empty);
    return list;
}

// Builds the card for one index of m_authorizations. renderLists() replaces that vector before it
// resets the list's count, so the index fits the records the row is built from.
QWidget *EntityDiligenceWorkbenchView::authorizationRow(int index)
{
    const EntityDiligenceAuthorization &authorization = m_authorizations[std::size_t(index)];
    auto *card = new MacCard(16, true);
    card->setObjectName(QStringLiteral("authorizationRow"));
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    auto *column = new QVBoxLayout;
    column->setSpacing(7);
    column->addWidget(pillRow(card,
                              textLabel(qtText(authorization.lawfulPurpose), MacTheme::font(Style::headline),
                                        MacTheme::primaryText(), 0, card, "rowTitle"),
                              qtText(authorization.status), false));
    column->addWidget(textLabel(qtText(authorization.purposeDescription), MacTheme::font(Style::subheadline),
                                MacTheme::secondaryText(), 0, card, "rowText"));
    column->addWidget(textLabel(QStringLiteral("依据 ") + isolated(qtText(authorization.legalBasisCode))
                                    + QStringLiteral(" · 到期 ") + EntityDiligenceFormat::date(authorization.expiresAt)
                                    + QStringLiteral(" · v") + QString::number(authorization.version),
                                monospacedFont(Style::caption), MacTheme::secondaryText(), 0, card, "rowMeta"));
    row->addLayout(column, 1);
    // Revoking is offered only for an authorization marked as currently valid; the other cards are
    // for reading.
    if (authorization.isCurrentlyValid) {
        auto *revoke = new QPushButton(QStringLiteral("撤销"), card);
        revoke->setObjectName(QStringLiteral("revokeButton"));
        MacSoftButtonStyle::apply(revoke, MacTheme::danger(), 30);
        // The capture copies the whole record, although `authorization` is a reference, so the
        // button keeps working on its own data after the vector has been replaced.
        connect(revoke, &QPushButton::clicked, this,
                [this, authorization] { setActiveSheet(FirmEntityDiligenceSheet::revoke(authorization)); });
        row->addWidget(revoke, 0, Qt::AlignTop);
    }
    card->contentLayout()->addLayout(row);
    return card;
}

// The pill says that a snapshot is current, or else shows its dispute state; a current snapshot's
// dispute state therefore doesn't appear on the card.
QWidget *EntityDiligenceWorkbenchView::sourceRow(int index)
{
    const EntityDiligenceSnapshot &snapshot = m_snapshots[std::size_t(index)];
    auto *card = new MacCard(16, true);
    card->setObjectName(QStringLiteral("sourceRow"));
    QVBoxLayout *column = card->contentLayout();
    column->setSpacing(0);
    column->addWidget(pillRow(card,
                              textLabel(qtText(snapshot.sourcePublisher), MacTheme::font(Style::headline),
                                        MacTheme::primaryText(), 0, card, "rowTitle"),
                              snapshot.isCurrent ? QStringLiteral("当前") : qtText(snapshot.disputeState), true));
    column->addWidget(textLabel(isolated(qtText(snapshot.category)) + QStringLiteral(" · ")
                                    + isolated(qtText(snapshot.sourceType)) + QStringLiteral(" · ")
                                    + isolated(qtText(snapshot.verificationState)),
                                MacTheme::font(Style::subheadline), MacTheme::secondaryText(), 0, card, "rowText"));
    column->addSpacing(4);
    column->addWidget(textLabel(qtText(snapshot.provenanceNote), MacTheme::font(Style::callout), MacTheme::primaryText(),
                                0, card, "rowNote"));
    column->addSpacing(4);
    column->addWidget(textLabel(QStringLiteral("载入 ") + EntityDiligenceFormat::date(snapshot.capturedAt)
                                    + QStringLiteral(" · 有效至 ") + EntityDiligenceFormat::date(snapshot.expiresAt),
                                monospacedFont(Style::caption), MacTheme::secondaryText(), 0, card, "rowMeta"));
    return card;
}

// The holding goes through EntityDiligenceFormat::ownership(), so a relationship without a share
// still gets a line saying so. The note at the bottom is fixed text, the same on each card and not
// read from the record.
QWidget *EntityDiligenceWorkbenchView::relationshipRow(int index)
{
    const EntityDiligenceRelationship &relationship = m_relationships[std::size_t(index)];
    auto *card = new MacCard(16, true);
    card->setObjectName(QStringLiteral("relationshipRow"));
    QVBoxLayout *column = card->contentLayout();
    column->setSpacing(0);
    column->addWidget(pillRow(card,
                              textLabel(qtText(relationship.relatedPartyDisplayName), MacTheme::font(Style::headline),
                                        MacTheme::primaryText(), 0, card, "rowTitle"),
                              qtText(relationship.relationshipType), true));
    column->addWidget(textLabel(EntityDiligenceFormat::ownership(relationship.ownershipBasisPoints),
                                MacTheme::font(Style::subheadline), MacTheme::secondaryText(), 1, card, "rowText"));
    column->addSpacing(4);
    auto *manual = new QHBoxLayout;
    manual->setSpacing(4);
    const QFont caption = MacTheme::font(Style::caption);
    // One tone for both icon and text, adjusted once so that they match.
    const MacTheme::ThemeColor tone = MacTheme::legible(MacTheme::success());
    manual->addWidget(symbolLabel(QStringLiteral("person.crop.circle.badge.checkmark"), tone,
                                  QFontMetrics(caption).height(), card));
    manual->addWidget(textLabel(QStringLiteral("人工记录，系统未推断"), caption, tone, 1, card, "rowManual"), 1);
    column->addLayout(manual);
    return card;
}

// Shows the reason, status and statement of a correction and, while it awaits a decision, a menu
// for deciding it.
QWidget *EntityDiligenceWorkbenchView::correctionRow(int index)
{
    const EntityDiligenceCorrection &correction = m_corrections[std::size_t(index)];
    auto *card = new MacCard(16, true);
    card->setObjectName(QStringLiteral("correctionRow"));
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    auto *column = new QVBoxLayout;
    column->setSpacing(7);
    column->addWidget(pillRow(card,
                              textLabel(qtText(correction.reasonCategory), MacTheme::font(Style::headline),
                                        MacTheme::primaryText(), 0, card, "rowTitle"),
                              qtText(correction.status), false));
    // What the reviewer decides on: the statement whole.
    column->addWidget(textLabel(qtText(correction.statement), MacTheme::font(Style::subheadline),
                                MacTheme::primaryText(), NaturalWidthLabel::wholeText, card, "rowText"));
    column->addWidget(textLabel(QStringLiteral("v") + QString::number(correction.version) + QStringLiteral(" · ")
                                    + EntityDiligenceFormat::date(correction.updatedAt),
                                monospacedFont(Style::caption), MacTheme::secondaryText(), 0, card, "rowMeta"));
    row->addLayout(column, 1);
    // An exact match on the status text: a correction in another state gets no menu, so it can't
    // be decided from here.
    if (correction.status == "pending_review") {
        auto *review = new QPushButton(QStringLiteral("复核"), card);
        review->setObjectName(QStringLiteral("reviewMenuButton"));
        review->setFlat(true);
        auto *menu = new QMenu(review);
        // Both entries open a sheet for the same correction and differ only in the decision passed
        // along. Nothing is sent until that sheet is confirmed. The correction is copied into the
        // handler, so it outlives a rebuild of the list.
        connect(menu->addAction(QStringLiteral("接受")), &QAction::triggered, this,
                [this, correction] { setActiveSheet(FirmEntityDiligenceSheet::resolve(correction, "accept")); });
        connect(menu->addAction(QStringLiteral("驳回")), &QAction::triggered, this,
                [this, correction] { setActiveSheet(FirmEntityDiligenceSheet::resolve(correction, "reject")); });
        opensMenu(review, menu);
        row->addWidget(review, 0, Qt::AlignTop);
    }
    card->contentLayout()->addLayout(row);
    return card;
}

// Finds the header menu's entry for a kind by its fixed position. Kinds that aren't in that menu,
// such as creating a subject, give nullptr, so a caller has to check the result.
QAction *EntityDiligenceWorkbenchView::menuAction(FirmEntityDiligenceSheet::Kind kind) const
{
    switch (kind) {
    case SheetKind::createAuthorization:
        return m_menuActions[0];
    case SheetKind::createSnapshot:
        return m_menuActions[1];
    case SheetKind::createRelationship:
        return m_menuActions[2];
    case SheetKind::createCorrection:
        return m_menuActions[3];
    default:
        return nullptr;
    }
}

// Changes only what is shown. The records of all tabs are already held by the view, so no request
// is needed and the lists aren't compared again.
void EntityDiligenceWorkbenchView::setTab(FirmEntityDiligenceTab tab)
{
    m_tab = tab;
    renderTab();
}

// Allows one sheet at a time: a call made while one is open is dropped, not queued. The result
// arrives later through `finished`, since open() returns at once.
void EntityDiligenceWorkbenchView::setActiveSheet(FirmEntityDiligenceSheet sheet)
{
    if (m_sheet)
        return;
    // Copied before the next statement moves `sheet` into the dialog; the other way round, an
    // emptied value would be kept.
    m_activeSheet = sheet;
    auto *dialog = new FirmEntityDiligenceCommandSheet(std::move(sheet), m_store, m_clock, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    m_sheet = dialog;
    connect(dialog, &QDialog::finished, this, [this, dialog](int result) {
        // The comparison keeps the closing of one dialog from clearing the record of a different
        // one opened since.
        if (m_sheet == dialog) {
            m_sheet = nullptr;
            m_activeSheet.reset();
        }
        if (result != QDialog::Accepted)
            return;
        // The store's reload replaced the write's success while the sheet still covered it: the success stays
        // once the sheet has gone, until the store says something else, and is told then. A reload that failed
        // shows its failure instead, told now too, as behind the sheet it was not.
        m_keptSuccess = !m_store->message();
        // Called directly, not through the store's signal, whose handler would clear m_keptSuccess
        // again before drawing.
        render();
        // Picks the line that can carry the news: the success line, the failure line above the
        // tabs when a subject is selected, or the ledger's failure line when the detail pane shows
        // only its placeholder.
        MessageLine *outcome = m_keptSuccess             ? m_successLine
                               : m_store->selectedSubject() ? m_failureLine
                                                            : m_ledgerFailureLine;
        announceOutcome(outcome, announcementMark());
        // The write's outcome heads the tab, above lists of any length; the row that started it may be gone.
        if (outcome->isVisibleTo(outcome->parentWidget()))
            bringIntoView(outcome);
    });
    dialog->open();
}

// Loads when the page appears with an empty ledger and no load under way. Coming back to a filled
// page keeps its data; an empty ledger is asked for again each time.
void EntityDiligenceWorkbenchView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_store->subjects().empty() && !m_store->isLoading())
        m_store->refreshOnAppearance();
}

// Runs on every change of the store, including mere flag changes, so both halves have to stay
// cheap when the records are the same.
void EntityDiligenceWorkbenchView::render()
{
    renderLedger();
    renderDetail();
}

// Brings the ledger in line with the store: rows first, then the selection, then the page shown
// and the failure notice.
void EntityDiligenceWorkbenchView::renderLedger()
{
    const auto &subjects = m_store->subjects();
    if (subjects != m_shownSubjects) {
        m_shownSubjects = subjects;
        // The count passes through 0 so that rows built from old subjects go even when the number
        // stays the same. Going from 5 subjects to 5 with one renamed would otherwise look like no
        // change.
        m_subjectRows->setCount(0);
        m_subjectRows->setCount(int(m_shownSubjects.size()));
    }
    const auto &selected = m_store->selectedSubjectID();
    // Touches only rows that exist; the factory gives the others their state when they are built.
    m_subjectRows->forEachBuilt<SubjectRow>([&](int index, SubjectRow *row) {
        row->setSelected(selected && m_shownSubjects[std::size_t(index)].id == *selected);
    });
    m_subjectChoices->update();

    // Subjects already loaded stay on screen during a reload. The loading page appears only when
    // there is nothing to show, and the empty page only once no load is running.
    if (!subjects.empty())
        m_ledgerBody->setCurrentWidget(m_ledgerScroll);
    else if (m_store->isLoading())
        m_ledgerBody->setCurrentWidget(m_ledgerLoading);
    else
        m_ledgerBody->setCurrentWidget(m_ledgerEmpty);

    // With a subject selected, the same failure appears in the detail pane's failure line, so it
    // isn't shown twice.
    const bool failed = !m_store->selectedSubject() && m_store->message()
        && m_store->messageKind() == FirmEntityDiligenceStore::MessageKind::failure;
    if (failed) {
        m_ledgerFailureLine->setText(boundedErrorText(*m_store->message()));
        m_ledgerFailureLine->setToolTip(boundedErrorToolTip(*m_store->message()));
    }
    m_ledgerFailure->setVisible(failed);
}

// Refreshes the detail pane: the heading, which commands are allowed, the outcome lines, the
// counters and finally the tabs. Without a subject the placeholder covers the pane, but the rest
// is still updated behind it.
void EntityDiligenceWorkbenchView::renderDetail()
{
    const std::optional<EntityDiligenceSubject> subject = m_store->selectedSubject();
    if (!subject) {
        m_detail->setCurrentWidget(m_noSubject);
    } else {
        m_detail->setCurrentIndex(1);
        m_legalName->setText(qtText(subject->legalName));
        m_subtitle->setText(isolated(qtText(subject->entityType)) + QStringLiteral(" · ")
                            + isolated(qtText(subject->jurisdictionCode)) + QStringLiteral(" · ")
                            + isolated(qtText(subject->registrationIdentifierMasked)));
    }
    const auto &authorizations = m_store->authorizations();
    const auto valid = std::count_if(authorizations.begin(), authorizations.end(),
                                     [](const auto &authorization) { return authorization.isCurrentlyValid; });
    const bool hasSnapshots = !m_store->snapshots().empty();
    // The commands follow the order in which records build on each other: a snapshot needs an
    // authorization that is valid now, and a relationship or correction needs at least one
    // snapshot.
    m_menuActions[1]->setEnabled(valid > 0);
    m_menuActions[2]->setEnabled(hasSnapshots);
    m_menuActions[3]->setEnabled(hasSnapshots);
    m_refresh->setEnabled(!m_store->isLoading() && !m_store->isSubmitting());

    const auto kind = m_store->messageKind();
    const bool hasMessage = m_store->message().has_value();
    const QString message = hasMessage ? boundedErrorText(*m_store->message()) : QString();
    // The kind the store recorded decides the tone, never the wording of the text.
    const bool success = (hasMessage && kind == FirmEntityDiligenceStore::MessageKind::writeSuccess) || m_keptSuccess;
    // A kept success has no message left in the store, because the reload removed it, so the
    // store's standard success text stands in.
    const std::string successText = hasMessage ? *m_store->message()
                                               : std::string(FirmEntityDiligenceStore::writeSuccessText);
    m_successLine->setText(success ? boundedErrorText(successText) : QString());
    m_successLine->setToolTip(success ? boundedErrorToolTip(successText) : QString());
    m_successLine->setVisible(success);
    // Every message that isn't a write success is shown as a failure, so a new message kind would
    // appear here too unless `success` is widened.
    m_failureLine->setText(hasMessage && !success ? message : QString());
    m_failureLine->setToolTip(hasMessage && !success ? boundedErrorToolTip(*m_store->message()) : QString());
    m_failureLine->setVisible(hasMessage && !success);

    // In card order. The first number is counted from the loaded authorizations, while the other
    // three are totals carried by the subject itself and are 0 when none is selected.
    const std::int64_t counts[] = { std::int64_t(valid), subject ? subject->currentSnapshotCount : 0,
                                    subject ? subject->relationshipCount : 0, subject ? subject->pendingCorrectionCount : 0 };
    for (std::size_t i = 0; i < m_metricCounts.size(); ++i)
        m_metricCounts[i]->setText(QString::number(counts[i]));
    renderLists();
    renderTab();
}

// Compares the copies shown with the store's records and resets only the lists that differ. The
// indexes into m_emptyStates follow the order of the makeList() calls in makeDetail().
void EntityDiligenceWorkbenchView::renderLists()
{
    // A list is rebuilt only when its records changed, so a flag flipping never rebuilds thousands of rows.
    const auto update = [](auto &shown, const auto &current, LazyStack *list, UnavailablePlaceholder *empty) {
        // The second test catches a list whose count doesn't fit its records even though the
        // copies are equal.
        if (shown != current || list->count() != int(current.size())) {
            // Replaced before the count is set, because the row factories read this copy as soon
            // as rows are built.
            shown = current;
            list->setCount(0);
            list->setCount(int(shown.size()));
        }
        // Outside the comparison, so the placeholder also appears on the first run, when both
        // sides are empty and nothing is rebuilt.
        list->setVisible(!shown.empty());
        empty->setVisible(shown.empty());
    };
    update(m_authorizations, m_store->authorizations(), m_authorizationList, m_emptyStates[0]);
    update(m_snapshots, m_store->snapshots(), m_sourceList, m_emptyStates[1]);
    update(m_relationships, m_store->relationships(), m_relationshipList, m_emptyStates[2]);
    update(m_corrections, m_store->corrections(), m_correctionList, m_emptyStates[3]);
    // The cast holds because makeDetail() creates the model as an EventListModel; a different
    // model there would make it undefined behaviour.
    auto *events = static_cast<EventListModel *>(m_eventModel);
    if (events->events() != m_store->events()) {
        events->setEvents(m_store->events());
        // The view is as tall as its rows; the tab area scrolls it and only the rows on screen are painted.
        m_eventList->setFixedHeight(events->rowCount() * EventDelegate::rowHeight);
    }
    // As with the other lists, either the rows or the placeholder shows, and this is set even when
    // the events didn't change.
    m_eventList->setVisible(events->rowCount() > 0);
    m_emptyStates[4]->setVisible(events->rowCount() == 0);
}

// Turns m_tab into its position in allCases and uses that number for the picker, the visible page
// and the scroll area's accessible name, so the three always agree.
void EntityDiligenceWorkbenchView::renderTab()
{
    const auto index = std::size_t(std::find(FirmEntityDiligenceTabs::allCases.begin(),
                                             FirmEntityDiligenceTabs::allCases.end(), m_tab)
                                   - FirmEntityDiligenceTabs::allCases.begin());
    // Also needed when the tab was set from code: the picker then hasn't been clicked and wouldn't
    // show the new tab by itself.
    m_tabPicker->setCurrentIndex(int(index));
    // Hidden pages take no room in the column, so the scroll range fits the page shown and not the
    // tallest one.
    for (std::size_t i = 0; i < m_pages.size(); ++i)
        m_pages[i]->setVisible(i == index);
    // The area takes the keyboard to scroll: read by the tab it shows, which may hold no text of its own (the events'
    // list is painted).
    if (auto *area = m_detail->findChild<QScrollArea *>(QStringLiteral("tabArea")))
        area->setAccessibleName(m_tabPicker->titles().value(int(index)));
}

} // namespace varnel
