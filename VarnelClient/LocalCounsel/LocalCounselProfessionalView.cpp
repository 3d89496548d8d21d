/*
 * Shows local counsel work from a LocalCounselReviewerModel: a conflict queue for managers and a
 * card per engagement for the reviewer. Each change the model signals runs render(), which updates
 * the built rows and cards in place and then corrects the scroll position, so that a card that
 * grows or shrinks does not move what the user is working on. Buttons either call the model
 * directly or open a sheet, one at a time, tied to its selection by a ticket. Opinions, events and
 * typed withdrawal reasons are read back from the model, so a card built anew shows them again.
 */
#include "LocalCounsel/LocalCounselProfessionalView.h"

#include "Behaviour/ApplicationBehaviour.h"
#include "Behaviour/KeyboardFocus.h"
#include "Behaviour/PressOutcome.h"
#include "Behaviour/RowBehaviour.h"
#include "Behaviour/WriteButton.h"
#include "Layout/LazyStack.h"
#include "Layout/PageScaffold.h"
#include "LocalCounsel/LocalCounselReviewerModel.h"
#include "LocalCounsel/LocalCounselSheets.h"
#include "Theme/MacButtonStyle.h"
#include "Theme/MacTheme.h"
#include "Theme/ServiceText.h"
#include "Theme/StatusPill.h"
#include "Theme/SymbolIcon.h"
#include "Theme/SymbolTile.h"
#include "Theme/ThemeWidgets.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace varnel {

namespace {

using MacTheme::TextStyle;

// For display only: rows and cards show the shortened form, while the signals and model calls
// carry the whole record with its full values. The opinion's id on a card is shortened the same
// way.
QString digest(std::string_view utf8)
{
    return isolated(shortDigest(utf8));
}

// Climbs from the widget's parent to the nearest scroll area whose content holds it; an area that
// merely has the widget somewhere outside its content is passed over. Returns null when there is
// none. The two scroll-keeping methods use the result unchecked, so render() calls them only after
// it has found a page itself.
QScrollArea *pageAround(const QWidget *widget)
{
    for (QWidget *ancestor = widget->parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        if (auto *area = qobject_cast<QScrollArea *>(ancestor); area && area->widget() && area->widget()->isAncestorOf(widget))
            return area;
    }
    return nullptr;
}

// Opens its own painter on the widget, so it may only be called from that widget's paintEvent. The
// corners outside the rounded path stay unpainted and show what lies behind.
void paintRounded(QWidget *widget, qreal radius)
{
    QPainter painter(widget);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(widget->rect()), radius, radius);
    painter.fillPath(path, MacTheme::elevatedBackground());
}

// A button shown as its text alone, in `color`. Painted, not styled by a sheet: every card has one.
class LinkButton : public QPushButton
{
public:
    LinkButton(const QString &text, const QColor &color, QWidget *parent) : QPushButton(text, parent), m_color(color) { }

    QSize sizeHint() const override
    {
        // With room around the text for the focus ring, which is drawn inside the button's edges.
        const QFontMetrics metrics = fontMetrics();
        return { metrics.horizontalAdvance(text()) + 2 * ringRoomAcross, metrics.height() + 2 * ringRoomAlong };
    }
    // The same as the hint, so a narrow layout cannot squeeze the link until its text is cut.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    // The base class is not called, which is what keeps the button's frame away. The text is inset
    // by the same room sizeHint() adds on each side; change one without the other and the text is
    // clipped or sits off its place.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // Shaded for the appearance of now: the link may have been made in the other one.
        painter.setPen(MacTheme::legibleText(m_color));
        painter.drawText(rect().adjusted(ringRoomAcross, ringRoomAlong, -ringRoomAcross, -ringRoomAlong),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
    }

private:
    QColor m_color;
};

// Wraps, so a long sentence adds height to the page instead of width.
QLabel *footnote(const QString &text, QWidget *parent)
{
    auto *label = MacTheme::label(text, MacTheme::font(TextStyle::footnote), MacTheme::secondaryText(), parent);
    label->setWordWrap(true);
    return label;
}

} // namespace

// Builds an empty row; the text comes with setItem(). The button sends m_item as it stands at the
// click, so a row given another item later asks for the item it shows now and needs no new
// connection.
LocalCounselQueueRow::LocalCounselQueueRow(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("localCounselQueueRow"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);
    auto *lines = new QVBoxLayout;
    lines->setSpacing(4);
    m_subject = clippedToWidth(MacTheme::label(QString(), MacTheme::font(TextStyle::subheadline, QFont::DemiBold),
                                         MacTheme::primaryText(), this));
    lines->addWidget(m_subject);
    m_digests = clippedToWidth(MacTheme::label(QString(), monospacedFont(TextStyle::caption), MacTheme::secondaryText(), this));
    lines->addWidget(m_digests);
    row->addLayout(lines, 1);
    m_button = new QPushButton(QStringLiteral("登记异人冲突"), this);
    m_button->setObjectName(QStringLiteral("conflictCheckButton"));
    m_button->setAutoDefault(false);
    MacPrimaryButtonStyle::apply(m_button, MacTheme::actionBlue(), Qt::white, 30);
    connect(m_button, &QPushButton::clicked, this, [this] { Q_EMIT conflictRequested(m_item); });
    row->addWidget(m_button, 0, Qt::AlignVCenter);
}

// Puts another item in the same row, called both when the row is built and when render() finds
// that its item changed.
void LocalCounselQueueRow::setItem(const LocalCounselConflictTodo &item)
{
    // The key joins id and version: id "e7" at version 3 gives "e7/3", and version 4 makes it a
    // different record. An engagement card uses the id alone, so there a new version is still the
    // same record.
    showsRecord(this, qtText(item.id()) + QLatin1Char('/') + QString::number(item.engagementVersion));
    m_item = item;
    m_subject->setText(QStringLiteral("事项 ") + digest(item.engagementSubjectSHA256));
    m_digests->setText(QStringLiteral("企业 ") + digest(item.enterpriseSubjectSHA256) + QStringLiteral(" · 项目 ")
                       + digest(item.projectSubjectSHA256) + QStringLiteral(" · v")
                       + QString::number(item.engagementVersion));
}

void LocalCounselQueueRow::paintEvent(QPaintEvent *)
{
    paintRounded(this, 9);
}

// Builds the parts each card has; the withdrawal row is added by refresh() when an opinion first
// turns up. The outcome pointer may be null, in which case the withdraw button is simply not
// followed.
LocalCounselEngagementCard::LocalCounselEngagementCard(LocalCounselReviewerModel *model, PressOutcome *outcome,
                                                       QWidget *parent)
    : QWidget(parent), m_model(model), m_outcome(outcome)
{
    setObjectName(QStringLiteral("localCounselEngagementCard"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);

    auto *top = new QHBoxLayout;
    top->setSpacing(12);
    auto *lines = new QVBoxLayout;
    lines->setSpacing(4);
    // The title verbatim, every line of it.
    m_title = new NaturalWidthLabel(QString(), MacTheme::font(TextStyle::subheadline, QFont::DemiBold),
                                    MacTheme::primaryText(), NaturalWidthLabel::wholeText, this);
    m_title->setObjectName(QStringLiteral("engagementTitle"));
    lines->addWidget(m_title);
    // The reference, version and status wrap whole.
    m_summary = new NaturalWidthLabel(QString(), monospacedFont(TextStyle::caption), MacTheme::secondaryText(), 0, this);
    m_summary->setObjectName(QStringLiteral("engagementSummary"));
    lines->addWidget(m_summary);
    m_digests = clippedToWidth(MacTheme::label(QString(), monospacedFont(TextStyle::caption), MacTheme::secondaryText(), this));
    lines->addWidget(m_digests);
    top->addLayout(lines, 1);
    m_opinion = new QPushButton(QStringLiteral("出具受控意见"), this);
    m_opinion->setObjectName(QStringLiteral("opinionButton"));
    m_opinion->setAutoDefault(false);
    MacPrimaryButtonStyle::apply(m_opinion, MacTheme::actionBlue(), Qt::white, 30);
    // Connected ahead of the request below, and Qt runs slots in the order of connection: the view
    // has noted this card as the pressed one before the sheet opens. The events and withdraw
    // buttons keep the same order.
    connect(m_opinion, &QPushButton::clicked, this, &LocalCounselEngagementCard::pressed);
    connect(m_opinion, &QPushButton::clicked, this, [this] { Q_EMIT opinionRequested(m_engagement); });
    top->addWidget(m_opinion, 0, Qt::AlignTop);
    column->addLayout(top);

    m_eventsButton = new LinkButton(QStringLiteral("读取连续哈希事件"), MacTheme::legibleText(MacTheme::actionBlue()), this);
    m_eventsButton->setObjectName(QStringLiteral("eventsButton"));
    m_eventsButton->setFlat(true);
    m_eventsButton->setAutoDefault(false);
    m_eventsButton->setCursor(Qt::PointingHandCursor);
    connect(m_eventsButton, &QPushButton::clicked, this, &LocalCounselEngagementCard::pressed);
    // The engagement is read at the click. The events do not come back here: the model stores
    // them, and refresh() picks them up on a later change.
    connect(m_eventsButton, &QPushButton::clicked, this, [this] { m_model->loadEvents(m_engagement); });
    column->addWidget(m_eventsButton, 0, Qt::AlignLeft);

    // A line per event: the service decides how many there are, so one widget paints them all.
    m_events = new ClippedLines(monospacedFont(TextStyle::caption), MacTheme::secondaryText(), 0, this);
    m_events->setObjectName(QStringLiteral("eventLines"));
    m_events->setAccessibleName(QStringLiteral("连续哈希事件"));
    m_events->hide();
    column->addWidget(m_events);
}

// Only an opinion obtained in this session can be withdrawn: most cards never need the row.
void LocalCounselEngagementCard::makeWithdrawalRow()
{
    m_withdrawalRow = new QWidget(this);
    m_withdrawalRow->setObjectName(QStringLiteral("withdrawalRow"));
    auto *withdrawal = new QHBoxLayout(m_withdrawalRow);
    withdrawal->setContentsMargins(0, 0, 0, 0);
    withdrawal->setSpacing(10);
    m_opinionLabel = new NaturalWidthLabel(QString(), MacTheme::font(TextStyle::caption), MacTheme::primaryText(), 0,
                                           m_withdrawalRow);
    m_opinionLabel->setObjectName(QStringLiteral("opinionLabel"));
    withdrawal->addWidget(m_opinionLabel);
    m_withdrawalField = roundedField(QStringLiteral("撤回理由 SHA-256"), m_withdrawalRow);
    m_withdrawalField->setObjectName(QStringLiteral("withdrawalReasonField"));
    m_withdrawalField->setMinimumWidth(120);
    // textEdited fires for the user's typing but not for setText(), so refresh() can fill the
    // field from the model without writing the same text back to it.
    connect(m_withdrawalField, &QLineEdit::textEdited, this,
            [this](const QString &text) { m_model->setWithdrawalReason(m_engagement.id, text); });
    withdrawal->addWidget(m_withdrawalField, 1);
    m_withdraw = new QPushButton(QStringLiteral("撤回"), m_withdrawalRow);
    guardWriteButton(m_withdraw);
    m_withdraw->setObjectName(QStringLiteral("withdrawButton"));
    m_withdraw->setAutoDefault(false);
    connect(m_withdraw, &QPushButton::clicked, this, &LocalCounselEngagementCard::pressed);
    // Looks the opinion up and asks the gate again at the click instead of relying on the button's
    // enabled state, which dates from the last refresh. If the opinion is gone or the gate no
    // longer passes, the press does nothing.
    connect(m_withdraw, &QPushButton::clicked, this, [this] {
        const auto found = m_model->latestOpinions().find(m_engagement.id);
        if (found != m_model->latestOpinions().end() && m_model->passesWithdrawalGate(m_engagement))
            m_model->withdraw(m_engagement, found->second);
    });
    withdrawal->addWidget(m_withdraw);
    // Below the title row, and next to the opinion button in the focus chain.
    static_cast<QVBoxLayout *>(layout())->insertWidget(1, m_withdrawalRow);
    // The row is made after the events link and would come behind it in the tab chain. These two
    // calls give opinion button, reason field, withdraw button, and then the link.
    setTabOrder(m_opinion, m_withdrawalField);
    setTabOrder(m_withdrawalField, m_withdraw);
    if (m_outcome)
        m_outcome->follow(m_withdraw);
}

// Moves the event list to just before or just after its link. Deleting the item taken from the
// layout frees only the layout's entry; the list widget stays a child of the card.
void LocalCounselEngagementCard::placeEventsAbove(bool above)
{
    auto *column = static_cast<QVBoxLayout *>(layout());
    if (const int at = column->indexOf(m_events); at >= 0)
        delete column->takeAt(at);
    // The link's index is looked up after the list was taken out, so it is right for both
    // directions. With the title at 0, the withdrawal row at 1, the list at 2 and the link at 3,
    // taking the list out puts the link at 2: above inserts at 2, below at 3.
    column->insertWidget(column->indexOf(m_eventsButton) + (above ? 0 : 1), m_events);
}

QStringList LocalCounselEngagementCard::eventLines() const
{
    return m_events->lines();
}

// Gives the card a new or changed engagement and redraws all of it.
void LocalCounselEngagementCard::setEngagement(const LocalCounselEngagement &engagement)
{
    showsRecord(this, qtText(engagement.id));
    m_engagement = engagement;
    m_title->setText(qtText(engagement.title));
    m_summary->setText(isolated(qtText(engagement.engagementReference)) + QStringLiteral(" · v")
                       + QString::number(engagement.version) + QStringLiteral(" · ") + isolated(qtText(engagement.status)));
    m_digests->setText(QStringLiteral("输入 ") + digest(engagement.inputSnapshotSHA256) + QStringLiteral(" · 资格 ")
                       + digest(engagement.qualificationSnapshotSHA256));
    // Must come after m_engagement is set, since refresh() looks up gates, opinion and events by
    // it. The result is dropped: render() corrects the scroll position only for a card that kept
    // its engagement.
    refresh();
}

// Brings over what the model holds about an engagement that itself did not change: gates, opinion,
// typed reason and events. Returns true when the card's shape may have changed, that is when the
// withdrawal row was made, shown or hidden or the event lines were replaced. New label text or an
// enabled button alone does not count.
bool LocalCounselEngagementCard::refresh()
{
    showsRecord(this, qtText(m_engagement.id));
    m_opinion->setEnabled(m_model->passesOpinionGate(m_engagement));
    const auto &opinions = m_model->latestOpinions();
    const auto opinion = opinions.find(m_engagement.id);
    bool reshaped = false;
    if (opinion != opinions.end() && !m_withdrawalRow) {
        makeWithdrawalRow();
        reshaped = true;
    }
    // True exactly when the row has to change: hidden with an opinion present, or shown with none.
    // isHidden() asks for the row's own state; isVisible() would also be false while the whole
    // card is hidden. A row just made is still hidden, so this is also what first shows it.
    if (m_withdrawalRow && m_withdrawalRow->isHidden() == (opinion != opinions.end())) {
        m_withdrawalRow->setVisible(opinion != opinions.end());
        reshaped = true;
    }
    if (opinion != opinions.end()) {
        m_opinionLabel->setText(QStringLiteral("本会话意见 ") + digest(opinion->second.id) + QStringLiteral(" · v")
                                + QString::number(opinion->second.version));
        // A rebuilt or updated card shows what was typed for this engagement.
        const QString typed = m_model->withdrawalReason(m_engagement.id);
        // Setting the text moves the cursor to the end, so an unchanged field is left alone;
        // otherwise a refresh while the user types in the middle would throw the cursor out of
        // place.
        if (m_withdrawalField->text() != typed)
            m_withdrawalField->setText(typed);
        m_withdraw->setEnabled(m_model->passesWithdrawalGate(m_engagement));
    }
    const auto &events = m_model->events();
    const auto found = events.find(m_engagement.id);
    // An engagement with no entry counts as an empty list. A card that never had events therefore
    // compares equal below and returns without touching the list, while one whose events went away
    // gets its lines cleared and hidden.
    std::vector<LocalCounselEvent> shown = found != events.end() ? found->second : std::vector<LocalCounselEvent>();
    if (shown == m_shownEvents)
        return reshaped;
    // From here the lines are built from m_shownEvents, since the local list has been moved from.
    m_shownEvents = std::move(shown);
    QStringList lines;
    lines.reserve(qsizetype(m_shownEvents.size()));
    // One line each: the line is cut to the card's width with its whole text kept as its tooltip.
    for (const LocalCounselEvent &event : m_shownEvents)
        lines.append(isolated(qtText(event.eventType)) + QStringLiteral(" · v") + QString::number(event.engagementVersion)
                     + QStringLiteral(" · ") + digest(event.eventHash));
    m_events->setLines(std::move(lines));
    m_events->setVisible(!m_shownEvents.empty());
    return true;
}

void LocalCounselEngagementCard::paintEvent(QPaintEvent *)
{
    paintRounded(this, 10);
}

// Builds the fixed parts and connects the model, but loads nothing: that waits for the first
// showEvent. The model is a child of the view and goes with it.
LocalCounselProfessionalView::LocalCounselProfessionalView(FirmAPIClient apiClient, std::string token,
                                                           FirmAccount account, QWidget *parent)
    : MacCard(20, false, parent),
      m_model(new LocalCounselReviewerModel(std::move(apiClient), std::move(token), std::move(account), this))
{
    setObjectName(QStringLiteral("localCounselProfessionalView"));
    QVBoxLayout *column = contentLayout();
    column->setSpacing(16);

    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(5);
    titles->addWidget(new NaturalWidthLabel(QStringLiteral("F16 基础版当地律师专业工作面"),
                                            MacTheme::font(TextStyle::title3, QFont::DemiBold), MacTheme::primaryText(), 0,
                                            this));
    titles->addWidget(new NaturalWidthLabel(
        QStringLiteral("只消费指定 reviewer 待办与 manager 最小冲突摘要；不读取客户材料正文，不复制企业 owner-only 路由。"),
        MacTheme::font(TextStyle::footnote), MacTheme::secondaryText(), 0, this));
    header->addLayout(titles, 1);
    header->addWidget(new StatusPill(QStringLiteral("基础版候选"), MacTheme::warning(), this), 0, Qt::AlignTop);
    m_refresh = new QPushButton(SymbolIcon::icon(QStringLiteral("arrow.clockwise"), MacTheme::actionBlue()),
                                QStringLiteral("刷新"), this);
    m_refresh->setObjectName(QStringLiteral("refreshLocalCounselButton"));
    // The page holds four "刷新": each says which panel it reloads.
    m_refresh->setAccessibleDescription(QStringLiteral("F16 基础版当地律师专业工作面"));
    m_refresh->setAutoDefault(false);
    MacSoftButtonStyle::apply(m_refresh, MacTheme::actionBlue(), 30);
    connect(m_refresh, &QPushButton::clicked, this, [this] {
        // A reload belongs to no card. Without this, workedCard() would still tie a focused
        // outcome line to the card pressed before, and render() would scroll to keep that card in
        // place.
        m_pressedCard.clear();
        m_model->load(false);
    });
    header->addWidget(m_refresh, 0, Qt::AlignTop);
    column->addLayout(header);

    column->addWidget(new SymbolLabel(
        QStringLiteral("lock.shield.fill"),
        QStringLiteral("园区 F16 后端契约已就绪，但当前登录态没有服务端签发的 tenant + law-firm workspace 与权限集合；客户端不会提供手工上下文输入或发起园区请求。"),
        MacTheme::font(TextStyle::footnote, QFont::Medium), MacTheme::danger(), this, 0));
    m_error = new MessageLine(QStringLiteral("exclamationmark.triangle.fill"), MacTheme::danger(), this);
    m_error->setObjectName(QStringLiteral("localCounselError"));
    column->addWidget(m_error);
    m_success = new MessageLine(QStringLiteral("checkmark.shield.fill"), MacTheme::success(), this);
    m_success->setObjectName(QStringLiteral("localCounselSuccess"));
    column->addWidget(m_success);

    m_queueSection = new QWidget(this);
    m_queueSection->setObjectName(QStringLiteral("localCounselQueue"));
    auto *queue = new QVBoxLayout(m_queueSection);
    queue->setContentsMargins(0, 0, 0, 0);
    queue->setSpacing(10);
    queue->addWidget(MacTheme::label(QStringLiteral("Manager 最小冲突队列"), MacTheme::font(TextStyle::headline),
                                     MacTheme::primaryText(), m_queueSection));
    m_queueEmpty = footnote(QStringLiteral("当前没有待冲突检查摘要。"), m_queueSection);
    queue->addWidget(m_queueEmpty);
    // The builder runs when the stack needs a row, by which time m_queue has been assigned and can
    // be the parent. It reads the model's current list with at(), which throws past the end, so
    // the stack's count has to follow the list; render() sets it on each pass.
    m_queue = new LazyStack(
        [this](int index) {
            auto *row = new LocalCounselQueueRow(m_queue);
            row->setItem(m_model->conflictTodos().at(std::size_t(index)));
            connect(row, &LocalCounselQueueRow::conflictRequested, this, &LocalCounselProfessionalView::openConflictSheet);
            return row;
        },
        10, m_queueSection);
    queue->addWidget(m_queue);
    column->addWidget(m_queueSection);

    column->addWidget(faintDivider(this));

    auto *reviewer = new QVBoxLayout;
    reviewer->setSpacing(10);
    reviewer->addWidget(MacTheme::label(QStringLiteral("指定 reviewer 待办"), MacTheme::font(TextStyle::headline),
                                        MacTheme::primaryText(), this));
    m_loading = new ActivityLine(QStringLiteral("读取基础版专业事项…"), this);
    m_loading->setObjectName(QStringLiteral("localCounselLoading"));
    m_loading->setMinimumHeight(80);
    reviewer->addWidget(m_loading);
    m_empty = footnote(QStringLiteral("当前账号没有有效当地律师待办；服务端未生产时保持关闭。"), this);
    m_empty->setObjectName(QStringLiteral("localCounselEmpty"));
    reviewer->addWidget(m_empty);
    // Like the queue's builder, this reads members when a card is built and not when the stack is
    // made: m_pressOutcome is created further down, before render() first gives the stack a count.
    m_cards = new LazyStack(
        [this](int index) {
            auto *card = new LocalCounselEngagementCard(m_model, m_pressOutcome, m_cards);
            card->setEngagement(m_model->engagements().at(std::size_t(index)));
            connect(card, &LocalCounselEngagementCard::opinionRequested, this,
                    &LocalCounselProfessionalView::openOpinionSheet);
            connect(card, &LocalCounselEngagementCard::pressed, this, [this, card] { m_pressedCard = card; });
            return card;
        },
        10, this);
    m_cards->setObjectName(QStringLiteral("localCounselCards"));
    reviewer->addWidget(m_cards);
    column->addLayout(reviewer);

    auto *footer = MacTheme::label(
        QStringLiteral("服务端没有 reviewer 意见列表/详情路由；客户端只撤回本会话刚创建并取得真实 opinion_id 的意见，刷新或换设备后不猜测 ID。payment_settled、government_submission_performed、representation_authorized、outcome_guaranteed 必须全部为 false。"),
        MacTheme::font(TextStyle::footnote, QFont::Medium), MacTheme::legible(MacTheme::danger()), this);
    footer->setWordWrap(true);
    column->addWidget(footer);

    // The callback gives the state at the moment it is asked, so nothing has to be pushed to it;
    // render() ends by calling update(). The tooltip is left empty unless there is an error.
    m_pressOutcome = new PressOutcome(this, [this] {
        // A withdrawal's outcome is its answer: the events read after it is no part of it.
        return PressOutcome::State { m_model->isLoading() || m_model->awaitsWithdrawal(),
                                     m_model->errorMessage(), m_model->successMessage(),
                                     m_model->errorMessage() ? m_model->errorToolTip() : QString() };
    });
    m_pressOutcome->setOwnLines(m_error, m_success);
    connect(m_model, &LocalCounselReviewerModel::changed, this, &LocalCounselProfessionalView::render);
    // A completion can report late. If the sheet with ticket 4 was closed and ticket 5 is now
    // open, a report for 4 matches nothing here and sheet 5 keeps its input.
    connect(m_model, &LocalCounselReviewerModel::selectionClosed, this, [this](int ticket) {
        // Only the sheet that reported closes.
        if (m_sheet && m_sheetTicket == ticket)
            m_sheet->done(QDialog::Accepted);
    });
    // Puts the widgets into the model's initial state; until then the empty, loading and outcome
    // lines would all stand as they were constructed.
    render();
}

void LocalCounselProfessionalView::showEvent(QShowEvent *event)
{
    MacCard::showEvent(event);
    // The flag is set before the load starts, so hiding and showing the page again does not load a
    // second time.
    if (!m_appeared) {
        m_appeared = true;
        m_model->loadOnAppearance();
    }
}

// One entry per index of the stack, null where the row has not been built; the cast keeps null as
// null. Callers have to check each entry before using it. cards() works the same way.
std::vector<LocalCounselQueueRow *> LocalCounselProfessionalView::queueRows() const
{
    std::vector<LocalCounselQueueRow *> rows;
    for (QWidget *item : m_queue->builtItems())
        rows.push_back(static_cast<LocalCounselQueueRow *>(item));
    return rows;
}

std::vector<LocalCounselEngagementCard *> LocalCounselProfessionalView::cards() const
{
    std::vector<LocalCounselEngagementCard *> built;
    for (QWidget *item : m_cards->builtItems())
        built.push_back(static_cast<LocalCounselEngagementCard *>(item));
    return built;
}

// Takes the item by value: the row that sent it may be given another item or be rebuilt while the
// sheet is open. A second request while a sheet is up is ignored.
void LocalCounselProfessionalView::openConflictSheet(LocalCounselConflictTodo item)
{
    if (m_sheet)
        return;
    m_pressedCard.clear();
    const int ticket = m_model->selectConflictTodo(item);
    // The completion handed to the sheet holds guarded pointers, because it may run when the view,
    // the model or the pressed button no longer exists. The button is found now, while the signal
    // is being handled, as sender() has no meaning later.
    const QPointer<LocalCounselReviewerModel> model(m_model);
    auto *sheet = new LocalCounselConflictSheet(
        m_model->apiClient(), m_model->token(), m_model->account(), item,
        [model, ticket, view = QPointer(this), outcome = QPointer(m_pressOutcome),
         control = PressOutcome::pressedIn(sender())] {
            // Comes before the model is told: completing the check can close the sheet and give
            // the keyboard back, and the listener has to be in place by then. If the user already
            // closed this sheet, the keyboard is left where it is.
            if (view && view->m_sheet && view->m_sheetTicket == ticket && view->m_sheet->isVisible())
                view->landOnSuccessAsKeyboardComesBack();
            if (model)
                model->completeConflictCheck(ticket);
            if (outcome && control)
                outcome->expect(control);
        },
        m_model, this);
    presentSheet(sheet, ticket);
}

// Works as openConflictSheet() does, but keeps m_pressedCard, which the card's pressed signal has
// just set, and passes the new opinion on with the engagement's id so that the model can file it
// under that engagement.
void LocalCounselProfessionalView::openOpinionSheet(LocalCounselEngagement item)
{
    if (m_sheet)
        return;
    const int ticket = m_model->selectEngagement(item);
    const QPointer<LocalCounselReviewerModel> model(m_model);
    auto *sheet = new LocalCounselOpinionSheet(
        m_model->apiClient(), m_model->token(), m_model->account(), item,
        [model, ticket, id = item.id, outcome = QPointer(m_pressOutcome),
         control = PressOutcome::pressedIn(sender())](
            const LocalCounselOpinion &opinion) {
            if (model)
                model->completeOpinion(ticket, id, opinion);
            if (outcome && control)
                outcome->expect(control);
        },
        m_model, this);
    presentSheet(sheet, ticket);
}

void LocalCounselProfessionalView::presentSheet(LocalCounselSheet *sheet, int ticket)
{
    m_sheet = sheet;
    m_sheetTicket = ticket;
    // Connected before open(), which returns at once. finished comes however the sheet ends, so
    // accepting and cancelling both release the model's selection. The sheet is deleted later
    // because this runs inside its own signal.
    connect(sheet, &QDialog::finished, this, [this, sheet, ticket] {
        m_model->dismissSelection(ticket);
        // m_sheet is emptied only if it still points to this sheet; while it is set, no other
        // sheet can open.
        if (m_sheet == sheet)
            m_sheet.clear();
        sheet->deleteLater();
    });
    sheet->open();
}

// Holds the success line back until the keyboard returns to this window, then shows it and moves
// the focus there. If the lists finish reloading first, render() ends the wait and the line
// appears without taking the focus.
void LocalCounselProfessionalView::landOnSuccessAsKeyboardComesBack()
{
    m_successAwaitsKeyboard = true;
    m_successLoadStarted = false;
    // Drops a listener left from an earlier completion, so that two never compete for one keyboard
    // return.
    disconnect(m_keyboardBack);
    m_keyboardBack = connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        if (!now || now->window() != window())
            return;
        // One return is enough: later focus changes in the window must not pull the keyboard back
        // to the line.
        disconnect(m_keyboardBack);
        // Once the completion has stored its success: the keyboard comes back as the sheet closes, before that.
        QMetaObject::invokeMethod(this, [this] {
            // render() may have ended the wait between the focus change and this queued call; the
            // line is then already handled and the keyboard stays put. Clearing the flag here is
            // also what lets the render() below show the line.
            if (!std::exchange(m_successAwaitsKeyboard, false))
                return;
            render();
            if (!m_success->isVisible())
                return;
            // Shown as it takes the keyboard: heard once, by the keyboard landing on it.
            m_success->setFocusPolicy(Qt::ClickFocus);
            m_success->setFocus(Qt::OtherFocusReason);
            bringIntoView(m_success);
        }, Qt::QueuedConnection);
    });
}

// The card the user is busy with: the one around the focused widget or, when the focus sits on an
// outcome line, the card pressed last. Null when the focus is elsewhere or that press was cleared.
LocalCounselEngagementCard *LocalCounselProfessionalView::workedCard() const
{
    QWidget *focus = QApplication::focusWidget();
    if (!focus || !isAncestorOf(focus))
        return nullptr;
    // Sure to end, since the check above has shown that this view is an ancestor of the focused
    // widget.
    for (QWidget *around = focus; around != this; around = around->parentWidget()) {
        if (auto *card = qobject_cast<LocalCounselEngagementCard *>(around))
            return card;
    }
    return focus == m_success || focus == m_error ? m_pressedCard.data() : nullptr;
}

// For a change of shape while the keyboard is outside the card, on an outcome line. `bottom` is
// where the card's lower edge stood in the viewport before the change; the page is scrolled by the
// difference so that the cards beneath stay where they were.
void LocalCounselProfessionalView::keepWhatIsBelowStill(LocalCounselEngagementCard *card, int bottom)
{
    QScrollArea *page = pageAround(card);
    QWidget *view = page->viewport();
    // Only what the user sees below the card: elsewhere the page's anchor keeps the view.
    if (!card->isVisible() || bottom < 0 || bottom >= view->height())
        return;
    settlePage(page);
    int by = card->mapTo(view, QPoint(0, card->height())).y() - bottom;
    // The keyboard stays in view: past that, what the card opened pushes down what is below it.
    if (QWidget *focus = QApplication::focusWidget(); focus && page->widget()->isAncestorOf(focus)) {
        // Limits the scroll so that the focused widget stays inside the viewport. In a view 600
        // high with the focus at 25 and 30 high, the bounds are -545 and 25: a card that grew by
        // 40 scrolls the page by 25, and what lies below moves down by the other 15. The bounds
        // always enclose 0, as std::clamp needs them in order.
        const int top = focus->mapTo(view, QPoint(0, 0)).y();
        by = std::clamp(by, std::min(0, top + focus->height() - view->height()), std::max(0, top));
    }
    if (by != 0)
        page->verticalScrollBar()->setValue(page->verticalScrollBar()->value() + by);
}

// For a change of shape while the keyboard is inside the card: the focused control goes back to
// `top`, its height in the viewport before the change. When the events have just appeared, it
// first decides on which side of the link they go.
void LocalCounselProfessionalView::keepHeldStill(LocalCounselEngagementCard *card, QWidget *held, int top,
                                                 bool eventsCame)
{
    QScrollArea *page = pageAround(card);
    QWidget *view = page->viewport();
    QScrollBar *bar = page->verticalScrollBar();
    // Only where the user sees it: elsewhere the page's anchor keeps the view.
    if (!card->isVisible() || top < 0 || top >= view->height())
        return;
    settlePage(page);
    if (eventsCame) {
        // As an outcome beside its pressed control: above it where the page can scroll by their height, the link and
        // the cards below staying under the pointer; under it where they would not show whole above it.
        const int room = card->eventList()->sizeHint().height() + card->layout()->spacing();
        // With a list 60 high and a spacing of 10, room is 70: the link must stand at least 70
        // below the viewport's top, and the page must have 70 left to scroll. Then the list goes
        // above, and the scroll below takes back the 70 the link was pushed down.
        card->placeEventsAbove(top >= room && bar->maximum() >= bar->value() + room);
        settlePage(page);
    }
    // The control may have gone with the change, as the withdraw button does when its row is
    // hidden; its position would then mean nothing.
    if (!held->isVisible())
        return;
    if (const int by = held->mapTo(view, QPoint(0, 0)).y() - top; by != 0)
        bar->setValue(bar->value() + by);
}

// Writes the model's state into the widgets, in a fixed order: outcome lines, queue, measurements
// of the card in use, cards, scroll correction, and last the repeated outcome. It can run at any
// time and as often as needed, since rows and cards are touched only where they differ.
void LocalCounselProfessionalView::render()
{
    const bool loading = m_model->isLoading();
    m_refresh->setEnabled(!loading);
    const auto &error = m_model->errorMessage();
    m_error->setVisible(error.has_value());
    m_error->setText(error.value_or(QString()));
    m_error->setToolTip(error ? m_model->errorToolTip() : QString());
    const std::optional<QString> &success = m_model->successMessage();
    // Once the lists are read again, the outcome shows wherever the keyboard is.
    if (m_successAwaitsKeyboard && loading)
        m_successLoadStarted = true;
    else if (m_successAwaitsKeyboard && m_successLoadStarted) {
        // Reached at the first pass without loading that follows one with loading. A pass between
        // the stored success and the start of the reload has not seen loading yet and so keeps
        // waiting.
        m_successAwaitsKeyboard = false;
        disconnect(m_keyboardBack);
    }
    m_success->setVisible(success.has_value() && !m_successAwaitsKeyboard);
    m_success->setText(success.value_or(QString()));

    m_queueSection->setVisible(m_model->isManager());
    const auto &todos = m_model->conflictTodos();
    m_queueEmpty->setVisible(todos.empty());
    m_queue->setVisible(!todos.empty());
    // Rows and cards are updated in place: a reload keeps the widgets it still shows, and what was typed.
    m_queue->setCount(int(todos.size()));
    const auto rows = queueRows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i] && !(rows[i]->item() == todos[i]))
            rows[i]->setItem(todos[i]);
    }

    const auto &engagements = m_model->engagements();
    // Everything about the card in use is measured here, before the lines below show, hide or
    // refill anything; taken later, the old positions would be lost. With no such card, page and
    // held are null and no correction follows.
    LocalCounselEngagementCard *worked = workedCard();
    const QScrollArea *page = worked ? pageAround(worked) : nullptr;
    const int workedBottom = page ? worked->mapTo(page->viewport(), QPoint(0, worked->height())).y() : 0;
    // Where the keyboard is in the card: the control the user just pressed there, or where it waits for it.
    QWidget *focus = QApplication::focusWidget();
    QWidget *held = page && focus && worked->isAncestorOf(focus) ? focus : nullptr;
    const int heldTop = held ? held->mapTo(page->viewport(), QPoint(0, 0)).y() : 0;
    // isVisibleTo() asks whether the list would show within its card, whatever the state of the
    // page around it.
    const bool eventsShown = worked && worked->eventList()->isVisibleTo(worked);
    bool reshaped = false;
    m_loading->setVisible(loading);
    // Hidden while loading, so the page does not claim that there is nothing to do before the
    // answer has come.
    m_empty->setVisible(!loading && engagements.empty());
    m_cards->setVisible(!loading && !engagements.empty());
    m_cards->setCount(int(engagements.size()));
    const auto built = cards();
    for (std::size_t i = 0; i < built.size(); ++i) {
        // Not built yet: its builder will read the current engagement when the card is needed.
        if (!built[i])
            continue;
        if (built[i]->engagement() == engagements[i]) {
            if (built[i]->refresh() && built[i] == worked)
                reshaped = true;
        } else
            built[i]->setEngagement(engagements[i]);
    }
    if (reshaped && page && held) {
        // True only when the focus is on the events link and the list went from hidden to shown. A
        // list that was already open and got other lines stays on its side of the link, and only
        // the link's position is kept.
        const bool eventsCame = held == worked->eventsButton() && !eventsShown && worked->eventList()->isVisibleTo(worked);
        keepHeldStill(worked, held, heldTop, eventsCame);
    } else if (reshaped && page) {
        keepWhatIsBelowStill(worked, workedBottom);
    }
    // Last, once the outcome lines and the cards' positions are settled for this pass.
    m_pressOutcome->update();
}

} // namespace varnel
