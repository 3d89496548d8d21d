/*
 * Shows legal watcher candidates and in-app notification intents fetched from the service, and
 * sends the user's decisions on them. The first show and the refresh button fetch both lists in
 * the background; applyLists stores the answer, and render draws the queue, panel, intents and
 * buttons from the stored state. The action buttons go through pressAction to execute, which runs
 * the operation and then fetches the lists again, so its effect is shown from a new answer. One
 * m_isWorking flag keeps a reload and an action from overlapping. Rows are rebuilt only when an
 * answer has marked them stale.
 */
#include "LegalWatcher/FirmLegalWatcherView.h"

#include "Behaviour/ChoiceList.h"
#include "Behaviour/KeyboardFocus.h"
#include "Behaviour/PressOutcome.h"
#include "Behaviour/RowBehaviour.h"
#include "Behaviour/WriteButton.h"
#include "Layout/LazyStack.h"
#include "Layout/PageScaffold.h"
#include "Layout/ShownPageStack.h"
#include "Theme/AccessibleUnit.h"
#include "Theme/MacButtonStyle.h"
#include "Theme/MacCard.h"
#include "Theme/MacTheme.h"
#include "Theme/ServiceText.h"
#include "Theme/StatusPill.h"
#include "Theme/SymbolIcon.h"
#include "Theme/ThemeWidgets.h"
#include "Theme/UnavailablePlaceholder.h"
#include "Transport/BackgroundTask.h"
#include "Transport/FirmAPIError.h"
#include "Transport/PressedTask.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSpinBox>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace varnel {

namespace {

using Style = MacTheme::TextStyle;

// Dynamic property holding an action button's title. makeAction writes it and pressAction reads it
// back for the success message, so that message does not depend on the text the button shows when
// it is pressed.
constexpr const char *actionTitleProperty = "actionTitle";

// The full text of a failure, used for the error line's tooltip; failureText below bounds the same
// text for the line itself. Both take the exception pointer, so callers can derive the two from
// one std::current_exception() inside a catch block.
std::string wholeFailureText(const std::exception_ptr &error)
{
    return errorText(error, FirmAPIError(FirmAPIError::Kind::invalidResponse).message());
}

QString failureText(const std::exception_ptr &error)
{
    return boundedErrorText(wholeFailureText(error));
}

QLabel *plainLabel(const QString &text, Style style, const QColor &color, QWidget *parent, int lines = 0,
                   QFont::Weight weight = QFont::Normal)
{
    // Normal stands for "no weight asked for" and leaves the choice to the style. A caller
    // therefore cannot force a normal weight on a style that has a heavier one of its own.
    const QFont font = weight == QFont::Normal ? MacTheme::font(style) : MacTheme::font(style, weight);
    auto *label = new NaturalWidthLabel(text, font, color, lines, parent);
    // One and not zero: Qt takes a minimum width of zero as unset and falls back to the minimum
    // size hint. An explicit one lets a layout make the label narrower than its text would ask
    // for.
    label->setMinimumWidth(1);
    return label;
}

QLabel *symbolLabel(const QString &symbol, const QColor &color, int edge, QWidget *parent)
{
    auto *icon = new QLabel(parent);
    icon->setTextFormat(Qt::PlainText);
    SymbolIcon::setPicture(icon, symbol, edge, MacTheme::mark(color));
    // Fixed to the edge it was drawn at, so neither a stretching row nor a long text beside it
    // changes the symbol's square.
    icon->setFixedSize(edge, edge);
    return icon;
}

// One of the two notices: a symbol and a wrapping text in its colour on a faint wash of it.
class NoticeBox : public QWidget
{
public:
    NoticeBox(const QString &text, const QString &symbol, const QColor &color, QWidget *parent)
        : QWidget(parent), m_color(color)
    {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(12, 12, 12, 12);
        row->setSpacing(6);
        const QFont font = MacTheme::font(Style::footnote, QFont::Medium);
        // The symbol is as high as one line of the notice's font and aligned to the top, so it
        // stands beside the first line when the text wraps onto several.
        row->addWidget(symbolLabel(symbol, color, QFontMetrics(font).height(), this), 0, Qt::AlignTop);
        auto *label = new NaturalWidthLabel(text, font, MacTheme::legible(color), 0, this);
        label->setMinimumWidth(1);
        row->addWidget(label, 1);
    }

protected:
    // Painted by hand in the notice's own colour at 8 percent opacity. The text takes the legible
    // variant of that colour instead, because it has to be read on top of this wash.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 10, 10);
        painter.fillPath(shape, MacTheme::withOpacity(m_color, 0.08));
    }

private:
    QColor m_color;
};

// A queue row: a plain button with the selection bar, the label and status, the kind and time, the versions.
class CandidateRow : public QAbstractButton
{
public:
    CandidateRow(const FirmLegalWatcherCandidate &candidate, QWidget *parent) : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("candidateRow"));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        auto *row = new QHBoxLayout(this);
        // The left margin leaves room for the bar that paintEvent draws: 10 to the bar, 4 for its
        // width and 10 after it, so the texts start at 24. A change to the bar's position or width
        // has to be made in both places.
        row->setContentsMargins(10 + 4 + 10, 10, 10, 10);
        auto *column = new QVBoxLayout;
        column->setSpacing(4);
        auto *top = new QHBoxLayout;
        top->setSpacing(8);
        // One line, cut with "…": the whole label is its tooltip and what assistive technology reads.
        m_title = new NaturalWidthLabel(qtText(candidate.displayLabel), MacTheme::font(Style::headline, QFont::DemiBold),
                                        MacTheme::primaryText(), 1, this);
        m_title->setMinimumWidth(1);
        m_title->setObjectName(QStringLiteral("candidateLabel"));
        top->addWidget(m_title, 1);
        auto *pill = new StatusPill(legalWatcherStatusTitle(candidate.status), legalWatcherStatusColor(candidate.status),
                                    this);
        pill->setObjectName(QStringLiteral("candidateStatus"));
        top->addWidget(pill, 0, Qt::AlignVCenter);
        column->addLayout(top);
        const QString meta = qtText(FirmLegalWatcherContract::kindTitle(candidate.watcherKind))
            + QStringLiteral(" · 候选时间 ") + isolated(qtText(candidate.candidateAt));
        m_meta = new NaturalWidthLabel(meta, MacTheme::font(Style::caption), MacTheme::secondaryText(), 1, this);
        m_meta->setMinimumWidth(1);
        m_meta->setObjectName(QStringLiteral("candidateKindAndTime"));
        column->addWidget(m_meta);
        const QString versions = QStringLiteral("源 v%1 · 记录 v%2 · 围栏 %3")
                                     .arg(candidate.sourceVersion)
                                     .arg(candidate.version)
                                     .arg(candidate.leaseFenceToken);
        QFont small = MacTheme::font(Style::caption);
        // One pixel smaller than the caption but never under 9: a caption of 11 gives 10, one of 9
        // stays at 9.
        small.setPixelSize(std::max(9, small.pixelSize() - 1));
        auto *versionLabel = new NaturalWidthLabel(versions, small, MacTheme::secondaryText(), 0, this);
        versionLabel->setObjectName(QStringLiteral("candidateVersions"));
        versionLabel->setMinimumWidth(1);
        column->addWidget(versionLabel);
        row->addLayout(column, 1);
        // The row is one element to assistive technology, read by all it shows in its order, its lines whole
        // however the row cuts them. (One element before it is named: naming it may have it read already.)
        readAsOneElement(this);
        setAccessibleName(spokenText(qtText(candidate.displayLabel) + QLatin1Char(' ') + pill->text()
                                     + QStringLiteral("，") + meta + QStringLiteral("，") + versions));
        // Clicks and hovering over a label or the pill then reach the row itself, which makes the
        // whole area one button. This has to come after the last child is created, since it covers
        // only the children that exist at this point.
        for (QWidget *child : findChildren<QWidget *>())
            child->setAttribute(Qt::WA_TransparentForMouseEvents);
        // 50 for the bar and 10 above and below it: paintEvent draws the bar at height() - 20, so
        // a row of the minimum height of 70 has a bar of 50.
        setMinimumHeight(50 + 20);
        // As tall as its texts at the width it gets (a button's own height is fixed).
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    // Only repaints. The row does not decide its own selection: makeCandidateRow and renderQueue
    // set it from m_selectedID, so a click changes the look by way of select() and render().
    void setSelected(bool selected)
    {
        m_selected = selected;
        update();
    }
    bool isSelected() const { return m_selected; }

    // QAbstractButton does not take its size from a layout, so both hints are passed on from it
    // here. The minimum width is given as 1, which lets the queue card shrink and the one-line
    // texts be cut instead of widening the page.
    QSize sizeHint() const override { return layout()->sizeHint(); }
    QSize minimumSizeHint() const override { return { 1, layout()->minimumSize().height() }; }

protected:
    bool event(QEvent *event) override
    {
        // The row takes its texts' pointer events: it shows its cut lines whole, a long label and the time zone
        // at the end of the kind and time.
        if (event->type() == QEvent::ToolTip) {
            QStringList cut;
            // Only the title and the kind-and-time line are limited to one line and can be cut;
            // the versions line is built without a limit. With both cut, the tooltip shows the two
            // whole texts on separate lines.
            for (const NaturalWidthLabel *line : { m_title, m_meta }) {
                if (line->isElided())
                    cut.append(line->text());
            }
            // With nothing cut the event goes on to the base class, so a row whose texts are all
            // readable does not pop up a copy of them.
            if (!cut.isEmpty()) {
                QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(),
                                   plainToolTip(cut.join(QLatin1Char('\n'))), this);
                return true;
            }
        }
        return QAbstractButton::event(event);
    }

    // Draws the whole look of the button, as QAbstractButton paints nothing itself: a wash for the
    // selected row, the bar in blue or faint grey, and an outline for keyboard focus. Selection
    // and focus are separate, so a row can show either one without the other.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 9, 9);
        if (m_selected)
            painter.fillPath(shape, MacTheme::withOpacity(MacTheme::actionBlue(), 0.08));
        QPainterPath bar;
        bar.addRoundedRect(QRectF(10, 10, 4, height() - 20), 3, 3);
        painter.fillPath(bar, m_selected ? MacTheme::actionBlue() : MacTheme::withOpacity(MacTheme::secondaryText(), 0.25));
        if (hasFocus()) {
            painter.setPen(QPen(MacTheme::withOpacity(MacTheme::actionBlue(), 0.5), 1));
            painter.drawPath(shape.translated(0.5, 0.5));
        }
    }

private:
    NaturalWidthLabel *m_title;
    NaturalWidthLabel *m_meta;
    bool m_selected = false;
};

// One notification of the intent list: a bell, its type, and its delivery state and time, with
// room at the end for a button. The row does not act itself; makeIntentRow adds 标记已读 where it
// applies and connects it. The contents sit in an inner line widget, so that an outcome message
// can be placed under that line within the same row.
class IntentRow : public QWidget
{
public:
    IntentRow(const FirmLegalWatcherNotificationIntent &intent, QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("intentRow"));
        // Where the keyboard rests on it, it is read as a notification of the list by its name below.
        readAsRow(this);
        // The row's line, and under it the outcome of its 标记已读 where the page's own line is out of view.
        auto *lines = new QVBoxLayout(this);
        lines->setContentsMargins(10, 10, 10, 10);
        lines->setSpacing(6);
        m_line = new QWidget(this);
        lines->addWidget(m_line);
        auto *row = new QHBoxLayout(m_line);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(10);
        row->addWidget(symbolLabel(QStringLiteral("bell.badge"), MacTheme::actionBlue(), 18, m_line), 0, Qt::AlignVCenter);
        auto *column = new QVBoxLayout;
        column->setSpacing(2);
        auto *type = plainLabel(legalWatcherIntentTypeTitle(intent.intentType), Style::subheadline,
                                MacTheme::primaryText(), m_line, 0, QFont::DemiBold);
        type->setObjectName(QStringLiteral("intentType"));
        column->addWidget(type);
        const QString stateAndTime = qtText(intent.deliveryState) + QStringLiteral(" · ") + isolated(qtText(intent.createdAt));
        column->addWidget(plainLabel(stateAndTime, Style::caption, MacTheme::secondaryText(), m_line));
        row->addLayout(column, 1);
        // Intents of one type and time read alike: the row names its intent too, so its 标记已读 says which it marks.
        setAccessibleName(spokenText(type->text() + QStringLiteral("，") + stateAndTime + QStringLiteral("，意图 ")
                                     + qtText(intent.id)));
    }

    // The widget that goOnFromRead hands to PressOutcome as the place of the press once the rows
    // have been rebuilt and the pressed button is gone.
    QWidget *line() const { return m_line; }

    void addButton(QPushButton *button)
    {
        // The cast holds because the constructor gives m_line a QHBoxLayout. Replacing that layout
        // with another kind means changing this line too.
        static_cast<QHBoxLayout *>(m_line->layout())->addWidget(button, 0, Qt::AlignVCenter);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 9, 9);
        painter.fillPath(shape, MacTheme::withOpacity(MacTheme::primaryText(), 0.025));
    }

private:
    QWidget *m_line;
};

// Builds a title with a count at the far right and hands the count label back through the pointer.
// The label starts empty and belongs to the header; the render methods fill it, so the caller's
// member has to be set by this call before the first render().
QWidget *cardHeader(const QString &title, QLabel **count, QWidget *parent)
{
    auto *header = new QWidget(parent);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(MacTheme::label(title, MacTheme::font(Style::title3, QFont::DemiBold), MacTheme::primaryText(), header));
    row->addStretch(1);
    *count = MacTheme::label(QString(), MacTheme::font(Style::caption), MacTheme::secondaryText(), header);
    row->addWidget(*count);
    return header;
}

QVBoxLayout *cardLayout(MacCard *card, int spacing)
{
    QVBoxLayout *layout = card->contentLayout();
    layout->setSpacing(spacing);
    return layout;
}

// An action's outcome: a warning or a success, in the footnote size of the page's captions.
MessageLine *outcomeLine(bool success, const char *name, QWidget *parent)
{
    auto *line = success ? new MessageLine(QStringLiteral("checkmark.shield.fill"), MacTheme::success(), parent)
                         : new MessageLine(QStringLiteral("exclamationmark.triangle.fill"), MacTheme::warning(), parent);
    line->setObjectName(QString::fromLatin1(name));
    // The text label is looked up by its object name inside MessageLine. If that name is not
    // found, the line keeps its own font and still works.
    if (auto *text = line->findChild<QLabel *>(QStringLiteral("messageText")))
        text->setFont(MacTheme::font(Style::footnote, QFont::Medium));
    return line;
}

// The list's rows built afresh from a new answer, as many as were built before and shown at once: a list cut short
// for a pass (its new rows waiting for the pass that shows them) would shorten the page wherever it is laid out
// meanwhile (a busy button put back where it was pressed, an outcome judged), and the page would lose its place.
void rebuildRows(LazyStack *rows, int count)
{
    // The rows built from the first on (not the last ones Shift+Tab built, which would all be built at once).
    const std::vector<QWidget *> &items = rows->builtItems();
    // The first empty slot ends the run built from the top. With rows 0 to 19 and the last two of
    // 50 built, the search stops at 20, so 20 rows are rebuilt and not 50. A shorter run is raised
    // to the stack's first batch.
    const int built = std::max(int(std::find(items.begin(), items.end(), nullptr) - items.begin()),
                               int(LazyStack::firstBatch));
    // Passing through zero drops the rows of the old answer. Setting the new count alone could not
    // replace rows whose index stays in range but whose record has changed.
    rows->setCount(0);
    rows->setCount(count, built);
    for (QWidget *row : rows->builtItems()) {
        if (row)
            row->show();
    }
}

} // namespace

// Known statuses get a fixed Chinese title. Any other value is shown as the service sent it, so a
// new status stays visible on the page instead of turning into a blank pill.
QString legalWatcherStatusTitle(const std::string &status)
{
    if (status == "pending_confirmation")
        return QStringLiteral("待确认");
    if (status == "confirmed")
        return QStringLiteral("已确认");
    if (status == "dismissed")
        return QStringLiteral("已驳回");
    if (status == "superseded")
        return QStringLiteral("已替代");
    if (status == "withdrawn")
        return QStringLiteral("已撤回");
    return qtText(status);
}

QString legalWatcherIntentTypeTitle(const std::string &intentType)
{
    if (intentType == "candidate_detected")
        return QStringLiteral("发现新候选");
    if (intentType == "deadline_due")
        return QStringLiteral("已确认期限临近");
    if (intentType == "takeover_required")
        return QStringLiteral("租约过期需接管");
    return qtText(intentType);
}

// Only a pending and a confirmed candidate stand out. Dismissed, superseded, withdrawn and unknown
// statuses share the secondary text colour and are told apart by their titles.
QColor legalWatcherStatusColor(const std::string &status)
{
    if (status == "pending_confirmation")
        return MacTheme::warning();
    if (status == "confirmed")
        return MacTheme::success();
    return MacTheme::secondaryText();
}

QString legalWatcherReasonLabel(FirmLegalWatcherDismissReason reason)
{
    switch (reason) {
    case FirmLegalWatcherDismissReason::duplicateBusinessEvent:
        return QStringLiteral("重复业务事件");
    case FirmLegalWatcherDismissReason::notActionable:
        return QStringLiteral("无需采取行动");
    case FirmLegalWatcherDismissReason::sourceCorrected:
        return QStringLiteral("来源已更正");
    }
    // Reached only by a value outside the enum, for example a number cast to it. The switch has no
    // default, so compilers that check enum switches can warn when a reason is added without a
    // label.
    return {};
}

FirmLegalWatcherView::FirmLegalWatcherView(FirmAPIClient apiClient, std::string token, QWidget *parent)
    : QWidget(parent), m_apiClient(std::move(apiClient)), m_token(std::move(token))
{
    setObjectName(QStringLiteral("firmLegalWatcherView"));
    // Must exist before the cards are made, because makeAction registers its buttons with it. The
    // callback reads the members each time it is called, so it reports the state of that moment
    // and not the one at construction.
    m_pressOutcome = new PressOutcome(
        this, [this] { return PressOutcome::State { m_isWorking, m_errorMessage, m_message, m_errorToolTip }; });
    QVBoxLayout *column = makeScrollPage(this, MacTheme::windowBackground, { 22, 22, 22, 22 }, 16);
    column->addWidget(makeHeader());
    column->addWidget(makeNotices());

    m_errorLine = outcomeLine(false, "errorLine", this);
    column->addWidget(m_errorLine);
    m_messageLine = outcomeLine(true, "messageLine", this);
    column->addWidget(m_messageLine);
    // The page's own lines are made known to PressOutcome, which needs them to judge whether the
    // outcome has to be repeated beside the pressed button. Their visibility is set in render()
    // before it is told to update.
    m_pressOutcome->setOwnLines(m_errorLine, m_messageLine);

    auto *cards = new QHBoxLayout;
    cards->setSpacing(14);
    // The queue has the stretch and the panel a fixed width of 350, so the queue takes up the
    // change when the window is resized. Both are aligned to the top and keep their own heights.
    cards->addWidget(makeQueueCard(), 1, Qt::AlignTop);
    cards->addWidget(makePanelCard(), 0, Qt::AlignTop);
    column->addLayout(cards);
    column->addWidget(makeIntentCard());
    column->addStretch(1);

    // Editing the digest can only change which buttons are enabled, so a keystroke updates those
    // alone and does not go through a full render() with its changed() signal.
    connect(m_digestField, &QLineEdit::textChanged, this, [this] { renderButtons(); });
    // Comes last because render() touches widgets from every card. It brings the page to its empty
    // state before the first fetch; nothing is requested here.
    render();
}

FirmLegalWatcherView::~FirmLegalWatcherView()
{
    // Ends the work that holds this page's token: a tied reload and the reload that follows an
    // action. Destroying a stop source does not request a stop by itself, so it has to be asked
    // for.
    m_stop.request_stop();
}

QWidget *FirmLegalWatcherView::makeHeader()
{
    auto *header = new QWidget(this);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(5);
    titles->addWidget(plainLabel(QStringLiteral("LEGAL WATCHER / CONTROLLED REVIEW"), Style::caption,
                                 MacTheme::actionBlue(), header, 0, QFont::DemiBold));
    titles->addWidget(plainLabel(QStringLiteral("Legal Watcher 中心"), Style::largeTitle, MacTheme::primaryText(), header,
                                 0, QFont::DemiBold));
    titles->addWidget(plainLabel(QStringLiteral("期限、续约、数据室更新、法规变化与产品上线审查候选的站内受控队列"),
                                 Style::subheadline, MacTheme::secondaryText(), header));
    row->addLayout(titles, 1);
    m_refreshButton = new QPushButton(header);
    m_refreshButton->setObjectName(QStringLiteral("refreshButton"));
    m_refreshButton->setIcon(SymbolIcon::icon(QStringLiteral("arrow.clockwise"), Qt::white));
    MacPrimaryButtonStyle::apply(m_refreshButton, MacTheme::actionBlue(), Qt::white, 34);
    connect(m_refreshButton, &QPushButton::clicked, this, [this] { reload(); });
    row->addWidget(m_refreshButton, 0, Qt::AlignTop);
    return header;
}

QWidget *FirmLegalWatcherView::makeNotices()
{
    auto *notices = new QWidget(this);
    auto *row = new QHBoxLayout(notices);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto *candidate = new NoticeBox(qtText(FirmLegalWatcherContract::candidateNotice),
                                    QStringLiteral("calendar.badge.exclamationmark"), MacTheme::warning(), notices);
    candidate->setObjectName(QStringLiteral("candidateNotice"));
    auto *effect = new NoticeBox(qtText(FirmLegalWatcherContract::effectNotice), QStringLiteral("lock.shield.fill"),
                                 MacTheme::actionBlue(), notices);
    effect->setObjectName(QStringLiteral("effectNotice"));
    row->addWidget(candidate, 1, Qt::AlignTop);
    row->addWidget(effect, 1, Qt::AlignTop);
    return notices;
}

QWidget *FirmLegalWatcherView::makeQueueCard()
{
    auto *card = new MacCard(16, false, this);
    card->setObjectName(QStringLiteral("candidateQueue"));
    card->setMinimumWidth(1);
    auto *layout = cardLayout(card, 10);
    layout->addWidget(cardHeader(QStringLiteral("候选队列"), &m_queueCount, card));
    m_queueCount->setObjectName(QStringLiteral("candidateCount"));
    m_queueEmpty = new UnavailablePlaceholder(QStringLiteral("暂无候选"), QStringLiteral("tray"), QString(), card);
    m_queueEmpty->setObjectName(QStringLiteral("emptyQueue"));
    m_queueEmpty->setMinimumHeight(220);
    layout->addWidget(m_queueEmpty);
    m_queueRows = new LazyStack([this](int index) { return makeCandidateRow(index); }, 10, card);
    m_queueRows->setObjectName(QStringLiteral("candidateRows"));
    // A row only chooses the candidate the panel beside it acts on.
    m_queueChoices = new ChoiceList(
        m_queueRows,
        [this] {
            // An empty m_selectedID is unequal to any id, so "nothing selected" and "no longer in
            // the list" both give -1. The index is worked out anew on each call because a new
            // answer can move the selected candidate.
            const auto at = std::find_if(m_candidates.begin(), m_candidates.end(),
                                         [this](const FirmLegalWatcherCandidate &c) { return m_selectedID == c.id; });
            return at == m_candidates.end() ? -1 : int(at - m_candidates.begin());
        },
        [this](int index) { select(m_candidates.at(std::size_t(index)).id); });
    layout->addWidget(m_queueRows);
    return card;
}

// Makes one button of the panel. All of them share the one click handler, pressAction, which tells
// them apart by pointer, so a button made here also needs a branch there and its enabled state in
// renderButtons().
QPushButton *FirmLegalWatcherView::makeAction(const QString &title, const char *objectName, QWidget *parent)
{
    auto *button = new QPushButton(title, parent);
    button->setObjectName(QString::fromLatin1(objectName));
    guardWriteButton(button);
    button->setProperty(actionTitleProperty, title);
    MacSoftButtonStyle::apply(button, MacTheme::actionBlue(), 28);
    connect(button, &QPushButton::clicked, this, [this, button] { pressAction(button); });
    m_pressOutcome->follow(button);
    return button;
}

QWidget *FirmLegalWatcherView::makePanelCard()
{
    auto *card = new MacCard(16, false, this);
    card->setObjectName(QStringLiteral("actionPanel"));
    card->setFixedWidth(350);
    auto *layout = cardLayout(card, 12);
    layout->addWidget(MacTheme::label(QStringLiteral("受控动作"), MacTheme::font(Style::title3, QFont::DemiBold),
                                      MacTheme::primaryText(), card));
    m_panelEmpty =
        new UnavailablePlaceholder(QStringLiteral("请选择候选"), QStringLiteral("cursorarrow.click"), QString(), card);
    m_panelEmpty->setObjectName(QStringLiteral("noSelection"));
    m_panelEmpty->setMinimumHeight(220);
    layout->addWidget(m_panelEmpty);

    m_panelControls = new QWidget(card);
    auto *controls = new QVBoxLayout(m_panelControls);
    controls->setContentsMargins(0, 0, 0, 0);
    controls->setSpacing(12);
    m_selectedLabel = plainLabel(QString(), Style::headline, MacTheme::primaryText(), m_panelControls, 2, QFont::DemiBold);
    m_selectedLabel->setObjectName(QStringLiteral("selectedLabel"));
    controls->addWidget(m_selectedLabel);
    controls->addWidget(plainLabel(QStringLiteral("服务端裁决角色、双人复核、版本和租约围栏；本客户端不执行外部动作。"),
                                   Style::caption, MacTheme::secondaryText(), m_panelControls));
    m_digestField = roundedField(QStringLiteral("确认/驳回依据 SHA-256"), m_panelControls);
    m_digestField->setObjectName(QStringLiteral("digestField"));
    controls->addWidget(m_digestField);
    controls->addWidget(labelledPicker(QStringLiteral("驳回原因"), &m_reasonPicker, m_panelControls));
    m_reasonPicker->setObjectName(QStringLiteral("reasonPicker"));
    m_reasonPicker->setMinimumContentsLength(8);
    for (const auto reason : allFirmLegalWatcherDismissReasons)
        m_reasonPicker->addItem(legalWatcherReasonLabel(reason), static_cast<int>(reason));
    // The enum's number is used as a list index here. That picks the right entry only while the
    // reasons are listed in the order of their numbers, counted from zero; reading the choice back
    // goes by the item's data and does not depend on the order.
    m_reasonPicker->setCurrentIndex(static_cast<int>(FirmLegalWatcherDismissReason::notActionable));
    m_leaseStepper = new QSpinBox(m_panelControls);
    m_leaseStepper->setObjectName(QStringLiteral("leaseStepper"));
    m_leaseStepper->setFont(MacTheme::font(Style::body));
    // Limits the lease sent with claim, takeover and heartbeat to between 30 seconds and one hour.
    // The arrows move by 30, from 300 to 330 for instance, but a typed value such as 45 is
    // accepted as well, so no code may count on multiples of 30.
    m_leaseStepper->setRange(30, 3600);
    m_leaseStepper->setSingleStep(30);
    m_leaseStepper->setValue(300);
    m_leaseStepper->setPrefix(QStringLiteral("租约 "));
    m_leaseStepper->setSuffix(QStringLiteral(" 秒"));
    m_leaseStepper->setMinimumHeight(28);
    controls->addWidget(m_leaseStepper, 0, Qt::AlignLeft);

    // Lays a group of buttons out on one line and pushes them to the left. The order of the calls
    // below is the order on the page.
    const auto buttonRow = [&](std::initializer_list<QPushButton *> buttons) {
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        for (QPushButton *button : buttons)
            row->addWidget(button);
        row->addStretch(1);
        controls->addLayout(row);
    };
    m_confirmButton = makeAction(qtText(FirmLegalWatcherContract::confirmActionTitle), "confirmButton", m_panelControls);
    m_dismissButton = makeAction(QStringLiteral("驳回候选"), "dismissButton", m_panelControls);
    buttonRow({ m_confirmButton, m_dismissButton });
    m_claimButton = makeAction(QStringLiteral("领取"), "claimButton", m_panelControls);
    m_takeoverButton = makeAction(QStringLiteral("过期接管"), "takeoverButton", m_panelControls);
    m_recalculateButton = makeAction(QStringLiteral("重算"), "recalculateButton", m_panelControls);
    buttonRow({ m_claimButton, m_takeoverButton, m_recalculateButton });
    m_heartbeatButton = makeAction(QStringLiteral("心跳续租"), "heartbeatButton", m_panelControls);
    m_releaseButton = makeAction(QStringLiteral("释放"), "releaseButton", m_panelControls);
    buttonRow({ m_heartbeatButton, m_releaseButton });
    layout->addWidget(m_panelControls);
    return card;
}

QWidget *FirmLegalWatcherView::makeIntentCard()
{
    auto *card = new MacCard(16, false, this);
    card->setObjectName(QStringLiteral("intentCard"));
    auto *layout = cardLayout(card, 9);
    layout->addWidget(cardHeader(QStringLiteral("站内通知意图"), &m_intentCount, card));
    m_intentCount->setObjectName(QStringLiteral("intentCount"));
    // The rows or the empty text: where the last notification read leaves the keyboard, read by what shows there.
    m_intentContent = new ShownPageStack(card);
    m_intentContent->setObjectName(QStringLiteral("intentContent"));
    m_intentEmpty = MacTheme::label(QStringLiteral("暂无站内意图"), MacTheme::font(Style::subheadline),
                                    MacTheme::secondaryText(), m_intentContent);
    m_intentEmpty->setObjectName(QStringLiteral("noIntents"));
    // Room beside its words for the ring where the last notification read leaves the keyboard.
    m_intentEmpty->setContentsMargins(8, 14, 8, 14);
    m_intentContent->addWidget(m_intentEmpty);
    m_intentRows = new LazyStack([this](int index) { return makeIntentRow(index); }, 9, m_intentContent);
    m_intentRows->setObjectName(QStringLiteral("intentRows"));
    m_intentContent->addWidget(m_intentRows);
    layout->addWidget(m_intentContent);
    return card;
}

// Called by the LazyStack when it needs the row at an index, possibly long after the answer came
// in. The index refers to the present m_candidates, so the stack's count has to match that vector;
// at() throws on an index beyond it.
QWidget *FirmLegalWatcherView::makeCandidateRow(int index)
{
    const FirmLegalWatcherCandidate &candidate = m_candidates.at(std::size_t(index));
    auto *row = new CandidateRow(candidate, m_queueRows);
    // Set here as well as in renderQueue(), because a row built later, while scrolling for
    // example, would otherwise show no selection until the next render.
    row->setSelected(m_selectedID == candidate.id);
    // The id is copied into the handler. A reference into m_candidates would dangle as soon as
    // applyLists() replaces the vector.
    connect(row, &QAbstractButton::clicked, this, [this, id = candidate.id] { select(id); });
    chooseWithKeys(row);
    return row;
}

QWidget *FirmLegalWatcherView::makeIntentRow(int index)
{
    const FirmLegalWatcherNotificationIntent &intent = m_intents.at(std::size_t(index));
    auto *row = new IntentRow(intent, m_intentRows);
    // Every answer builds the rows again: the keyboard goes back to the same intent's button.
    showsRecord(row, qtText(intent.id));
    // Only an intent still in this delivery state can be marked as read. The others are listed
    // without a button.
    if (intent.deliveryState == "pending_local") {
        auto *button = new QPushButton(QStringLiteral("标记已读"), row);
        button->setObjectName(QStringLiteral("acknowledgeButton"));
        guardWriteButton(button);
        MacSoftButtonStyle::apply(button, MacTheme::actionBlue(), 26);
        button->setEnabled(!m_isWorking);
        row->addButton(button);
        connect(button, &QPushButton::clicked, this, [this, id = intent.id, index] {
            if (m_isWorking)
                return;
            // Noted after the busy check, so a refused press cannot overwrite the note of a
            // running one. The id finds the intent again in the new answer; the index tells where
            // the keyboard should go if the intent is no longer listed.
            m_acknowledging = Acknowledging { id, index };
            execute(QStringLiteral("标记已读"), [id](const FirmAPIClient &client, const std::string &token,
                                                     std::stop_token stop) {
                acknowledgeLegalWatcherIntent(client, id, token, stop);
            });
        });
        m_pressOutcome->follow(button);
    }
    return row;
}

// Looks the selected id up in the present list and returns null when there is none or it is gone.
// The pointer goes into m_candidates and is valid only until the next applyLists(), so it must not
// be kept or captured by background work.
const FirmLegalWatcherCandidate *FirmLegalWatcherView::selected() const
{
    if (!m_selectedID)
        return nullptr;
    for (const auto &candidate : m_candidates) {
        if (candidate.id == *m_selectedID)
            return &candidate;
    }
    return nullptr;
}

QString FirmLegalWatcherView::evidenceSHA256() const
{
    return m_digestField->text();
}

FirmLegalWatcherDismissReason FirmLegalWatcherView::dismissalReason() const
{
    return static_cast<FirmLegalWatcherDismissReason>(m_reasonPicker->currentData().toInt());
}

int FirmLegalWatcherView::leaseSeconds() const
{
    return m_leaseStepper->value();
}

// Exactly 64 characters from 0-9 and a-f. Capital letters fail, and so does a pasted digest with a
// space at its end, because the text is not trimmed or lowered first; confirm and dismiss stay
// disabled until it fits.
bool FirmLegalWatcherView::isDigestValid() const
{
    const QString digest = evidenceSHA256();
    if (digest.size() != 64)
        return false;
    return std::all_of(digest.begin(), digest.end(), [](QChar c) {
        return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
    });
}

void FirmLegalWatcherView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Qt sends a show event each time the page comes back into view. The flag limits the automatic
    // load to the first one; after that the lists change through the refresh button or an action.
    if (!m_hasAppeared) {
        m_hasAppeared = true;
        reload(true);
    }
}

// Fetches both lists and replaces them together. With tiedToPage the fetch carries the page's stop
// token and is told to stop when the page is destroyed; without it the fetch is not bound to the
// page's life. A call while something is running is dropped, not queued.
void FirmLegalWatcherView::reload(bool tiedToPage)
{
    if (m_isWorking)
        return;
    m_isWorking = true;
    // Only the error is cleared. The success message of an earlier action stays on the page
    // through a refresh, unlike in execute(), which clears both.
    m_errorMessage.reset();
    render();
    runInBackground(
        this,
        [client = m_apiClient, token = m_token, stop = tiedToPage ? m_stop.get_token() : untiedFromPage()] {
            return fetchLegalWatcherLists(client, token, stop);
        },
        [this](std::shared_future<FirmLegalWatcherLists> result) {
            try {
                // get() rethrows what the worker threw, before applyLists() is entered. A failed
                // fetch therefore leaves the old lists, selection and rows as they are, and only
                // the error line changes.
                applyLists(result.get());
            } catch (...) {
                m_errorMessage = failureText(std::current_exception());
                m_errorToolTip = boundedErrorToolTip(wholeFailureText(std::current_exception()));
            }
            // Cleared on both paths and before render(), which reads it to enable the buttons.
            // Leaving it set after a failure would lock the page for good, since each entry point
            // returns early while it is true.
            m_isWorking = false;
            render();
        });
}

// Runs one operation and then a fetch as a single background task, with the page busy for both.
// The title is used only for the success message: 领取 becomes 领取已完成。 That message needs both steps
// to succeed, so a failed fetch after a completed operation is shown as an error too.
void FirmLegalWatcherView::execute(const QString &title, Operation operation)
{
    if (m_isWorking)
        return;
    m_isWorking = true;
    m_errorMessage.reset();
    m_message.reset();
    render();
    // The action runs to its end when the page goes; the reload after it shows its outcome, so it goes with the page.
    runPressedTask(
        this,
        [client = m_apiClient, token = m_token, reloadStop = m_stop.get_token(), operation = std::move(operation)] {
            // The two steps take different tokens on purpose, and their order matters: the lists
            // have to be read after the operation to contain its result. If the operation throws,
            // the fetch is skipped.
            operation(client, token, untiedFromPage());
            return fetchLegalWatcherLists(client, token, reloadStop);
        },
        [this, title](std::shared_future<FirmLegalWatcherLists> result) {
            try {
                applyLists(result.get());
                // Clearing the field keeps the digest of a finished action from being sent with
                // the next one. The field's change signal runs renderButtons() while the page is
                // still busy; the render() below then sets the final state.
                m_digestField->clear();
                m_message = title + QStringLiteral("已完成。");
            } catch (...) {
                // The operation or the reload failed: the lists and the digest stay as they were.
                m_errorMessage = failureText(std::current_exception());
                m_errorToolTip = boundedErrorToolTip(wholeFailureText(std::current_exception()));
            }
            m_isWorking = false;
            render();
        });
}

void FirmLegalWatcherView::pressAction(QPushButton *button)
{
    const FirmLegalWatcherCandidate *candidate = selected();
    if (!candidate || m_isWorking)
        return;
    // An action of the panel has no notification to go on from. Without this, a leftover note
    // could move the keyboard through the intent list when this action's answer arrives.
    m_acknowledging.reset();
    // Everything the operation needs is copied here, on the interface thread, and captured by
    // value. The worker must not read widgets or m_candidates, and choosing another candidate
    // meanwhile does not change what is sent.
    const std::string id = candidate->id;
    const std::int64_t version = candidate->version;
    const std::int64_t fence = candidate->leaseFenceToken;
    const std::string digest = evidenceSHA256().toStdString();
    const auto reason = dismissalReason();
    const std::int64_t lease = leaseSeconds();
    Operation operation;
    // Bodies are built in the worker: a refused value ends the action there, before anything is sent.
    if (button == m_confirmButton) {
        operation = [=](const FirmAPIClient &client, const std::string &token, std::stop_token stop) {
            confirmLegalWatcherCandidate(client, id, FirmLegalWatcherConfirmRequest(version, digest), token, stop);
        };
    } else if (button == m_dismissButton) {
        operation = [=](const FirmAPIClient &client, const std::string &token, std::stop_token stop) {
            dismissLegalWatcherCandidate(client, id, FirmLegalWatcherDismissRequest(version, digest, reason), token,
                                         stop);
        };
    } else if (button == m_claimButton) {
        operation = [=](const FirmAPIClient &client, const std::string &token, std::stop_token stop) {
            claimLegalWatcherCandidate(client, id, FirmLegalWatcherLeaseRequest(version, lease), token, stop);
        };
    } else if (button == m_takeoverButton) {
        operation = [=](const FirmAPIClient &client, const std::string &token, std::stop_token stop) {
            takeoverLegalWatcherCandidate(client, id, FirmLegalWatcherLeaseRequest(version, lease), token, stop);
        };
    } else if (button == m_recalculateButton) {
        // The one action that sends neither version nor fence: the candidate's id is all it takes.
        // Confirm, dismiss, claim and takeover send the version; heartbeat and release add the
        // fence of the lease.
        operation = [=](const FirmAPIClient &client, const std::string &token, std::stop_token stop) {
            recalculateLegalWatcherCandidate(client, id, token, stop);
        };
    } else if (button == m_heartbeatButton) {
        operation = [=](const FirmAPIClient &client, const std::string &token, std::stop_token stop) {
            heartbeatLegalWatcherCandidate(client, id, FirmLegalWatcherHeartbeatRequest(version, fence, lease), token,
                                           stop);
        };
    } else if (button == m_releaseButton) {
        operation = [=](const FirmAPIClient &client, const std::string &token, std::stop_token stop) {
            releaseLegalWatcherCandidate(client, id, FirmLegalWatcherReleaseRequest(version, fence), token, stop);
        };
    } else {
        // A button without a branch above starts nothing, so execute() is never given an empty
        // operation.
        return;
    }
    execute(button->property(actionTitleProperty).toString(), std::move(operation));
}

// Makes a candidate the one the panel acts on. Clearing the digest keeps the evidence entered for
// one candidate from deciding another; choosing the same row again clears it too. This works while
// an action runs, since pressAction() has already copied its values.
void FirmLegalWatcherView::select(const std::string &id)
{
    m_selectedID = id;
    m_digestField->clear();
    render();
}

void FirmLegalWatcherView::applyLists(FirmLegalWatcherLists lists)
{
    m_candidates = std::move(lists.candidates);
    m_intents = std::move(lists.intents);
    // Checked after the new list is in place. A selection that is still listed is kept, even at
    // another position; otherwise the first candidate is chosen, or none when the list is empty.
    // If B is selected and the answer holds A and C, the selection becomes A.
    if (!selected())
        m_selectedID = m_candidates.empty() ? std::nullopt : std::optional<std::string>(m_candidates.front().id);
    // Marks both lists for rebuilding and leaves the widgets alone. A render() has to follow,
    // because until then the rows shown still have the indexes of the old answer.
    m_queueRowsStale = true;
    m_intentRowsStale = true;
}

// Brings the whole page in line with the members and may be called at any time after construction.
// It changes rows only if they are stale, so calling it for a busy flag or a selection is cheap
// and leaves the scroll position and focus in the lists alone.
void FirmLegalWatcherView::render()
{
    m_refreshButton->setText(m_isWorking ? QStringLiteral("同步中") : QStringLiteral("刷新"));
    m_refreshButton->setEnabled(!m_isWorking);
    m_errorLine->setText(m_errorMessage.value_or(QString()));
    // The tooltip is shown only together with an error. That is why m_errorToolTip can keep its
    // old text when the error is reset.
    m_errorLine->setToolTip(m_errorMessage ? m_errorToolTip : QString());
    m_errorLine->setVisible(m_errorMessage.has_value());
    m_messageLine->setText(m_message.value_or(QString()));
    m_messageLine->setVisible(m_message.has_value());
    renderQueue();
    renderPanel();
    renderIntents();
    renderButtons();
    if (m_pressOutcome)
        m_pressOutcome->update();
    emit changed();
}

void FirmLegalWatcherView::renderQueue()
{
    m_queueCount->setText(QStringLiteral("%1 项").arg(m_candidates.size()));
    // Held back while work is running, so the first load does not claim that there are no
    // candidates before the answer is known.
    m_queueEmpty->setVisible(m_candidates.empty() && !m_isWorking);
    // The rebuild has to come before the loop below. With five old rows and two new candidates,
    // the row at index 4 would read past the end of m_candidates, which operator[] does not check.
    if (m_queueRowsStale) {
        m_queueRowsStale = false;
        rebuildRows(m_queueRows, int(m_candidates.size()));
    }
    m_queueRows->forEachBuilt<CandidateRow>([this](int index, CandidateRow *row) {
        row->setSelected(m_selectedID == m_candidates[std::size_t(index)].id);
    });
    m_queueChoices->update();
}

void FirmLegalWatcherView::renderPanel()
{
    const FirmLegalWatcherCandidate *candidate = selected();
    m_panelEmpty->setVisible(candidate == nullptr);
    m_panelControls->setVisible(candidate != nullptr);
    if (candidate)
        m_selectedLabel->setText(qtText(candidate->displayLabel));
}

void FirmLegalWatcherView::renderIntents()
{
    m_intentCount->setText(QStringLiteral("%1 项 · 仅 in_app").arg(m_intents.size()));
    // Only an answer's rows go on from a notification read; a failure leaves its button to take the keyboard back.
    const std::optional<Acknowledging> read = m_isWorking ? std::nullopt : std::exchange(m_acknowledging, std::nullopt);
    // The note of the read notification has already been taken above, so a failed acknowledgement
    // returns here and leaves nothing behind for a later answer to act on.
    if (!m_intentRowsStale)
        return;
    m_intentRowsStale = false;
    // Asked before the rebuild, because the focused button is destroyed with its row and the
    // answer would be lost. The window's focusWidget() also remembers the focus while another
    // window is active, which QApplication's does not.
    const QWidget *focus = window()->focusWidget();
    const bool keyboardThere = focus && m_intentRows->isAncestorOf(focus);
    rebuildRows(m_intentRows, int(m_intents.size()));
    m_intentContent->setAccessibleName(m_intents.empty() ? m_intentEmpty->text() : QString());
    m_intentContent->setCurrentWidget(m_intents.empty() ? static_cast<QWidget *>(m_intentEmpty) : m_intentRows);
    if (read)
        goOnFromRead(*read, keyboardThere);
}

// Runs after the rows have been rebuilt for an answer that followed 标记已读. It first ties the
// outcome to the read intent's new row and then moves the keyboard, but only if the keyboard was
// in the list before; someone working elsewhere on the page is not pulled back.
void FirmLegalWatcherView::goOnFromRead(const Acknowledging &read, bool keyboardThere)
{
    const auto at = std::find_if(m_intents.begin(), m_intents.end(),
                                 [&](const FirmLegalWatcherNotificationIntent &intent) { return intent.id == read.id; });
    const int count = int(m_intents.size());
    // Equals count when the intent is no longer listed, so it may be used as a position only after
    // checking at against end().
    const int stands = int(at - m_intents.begin());
    // Its outcome shows in the read notification's row, never beside another that took its place.
    const auto rowAt = [this](int index) -> QWidget * {
        // The wanted row may lie beyond those built so far, so more are built until it is there.
        // The loop also ends when buildMore() has nothing left, and the caller then gets null.
        while (m_intentRows->builtCount() <= index && m_intentRows->buildMore()) { }
        return index < m_intentRows->builtCount() ? m_intentRows->itemAt(index) : nullptr;
    };
    QWidget *readRow = at != m_intents.end() ? rowAt(stands) : nullptr;
    m_pressOutcome->moveTo(readRow ? PressOutcome::Pressed(static_cast<IntentRow *>(readRow)->line())
                                   : PressOutcome::Pressed());
    if (!keyboardThere)
        return;
    // The keyboard goes on to the next notification, as one works down the list: the one after the read one, or the
    // one now where it stood; the one before it where it was the last; the empty state where none is left.
    if (count == 0) {
        restFocusAt(m_intentContent, m_intentContent->rect());
        return;
    }
    // Say index 2 of 5 was read. If it is still listed, the next is 3; if it is gone, 4 remain and
    // index 2 already holds its successor. If the last one, index 4, was read and is gone, min(4,
    // 3) gives 3.
    int next = at != m_intents.end() ? stands + 1 : std::min(read.index, count - 1);
    // Happens only when the read intent is still listed and is the last: 4 of 5 gives 5, which
    // becomes 3. If it is the only one, max(0, -1) keeps the keyboard on its own row.
    if (next >= count)
        next = std::max(0, stands - 1);
    if (QWidget *row = rowAt(next))
        restOnRow(row);
}

void FirmLegalWatcherView::renderButtons()
{
    const FirmLegalWatcherCandidate *candidate = selected();
    // Includes the test for a candidate, so the conditions below may dereference the pointer: they
    // start with idle and stop there when it is false.
    const bool idle = !m_isWorking && candidate;
    // Confirm and dismiss need a valid digest and a candidate still pending. A confirmed candidate
    // with a correct digest keeps both disabled, while claim, takeover and recalculate remain
    // available to it.
    const bool decidable = idle && isDigestValid() && candidate->status == "pending_confirmation";
    // A fence token of zero counts as no lease taken, so there is nothing to renew or release.
    // Claim and takeover are not held back by an existing lease here; as the panel's text says,
    // the server rules on leases.
    const bool leased = idle && candidate->leaseFenceToken >= 1;
    m_confirmButton->setEnabled(decidable);
    m_dismissButton->setEnabled(decidable);
    m_claimButton->setEnabled(idle);
    m_takeoverButton->setEnabled(idle);
    m_recalculateButton->setEnabled(idle);
    m_heartbeatButton->setEnabled(leased);
    m_releaseButton->setEnabled(leased);
    // Rows not built yet take the state when they are.
    for (QPushButton *button : m_intentRows->findChildren<QPushButton *>(QStringLiteral("acknowledgeButton")))
        button->setEnabled(!m_isWorking);
}

} // namespace varnel
