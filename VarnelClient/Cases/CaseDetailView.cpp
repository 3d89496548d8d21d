/*
 * Builds the pane for one case and keeps it in step with the case and the session. The constructor
 * lays out the fixed cards and an empty seat for the quote panel, and render() puts the header and
 * the case's cards above them. Two chained zero timers spread the building: the first adds the
 * case's cards, the second the quote panel. Later, setCase() and the session's changed signal both
 * end in render(), which replaces header and cards together when the case or the right to manage
 * access differs from what was last shown. That same right decides whether the access button
 * exists and whether openAccessManagement() presents its sheet.
 */
#include "Cases/CaseDetailView.h"

#include "Behaviour/EasedValue.h"
#include "Behaviour/RowBehaviour.h"
#include "Cases/CaseAccessManagementSheet.h"
#include "Layout/AdaptiveStack.h"
#include "Layout/PageScaffold.h"
#include "ServiceQuotes/ServiceQuoteSection.h"
#include "Session/SessionStore.h"
#include "Theme/MacButtonStyle.h"
#include "Theme/MacCard.h"
#include "Theme/MacTheme.h"
#include "Theme/StatusPill.h"
#include "Theme/SymbolIcon.h"
#include "Theme/ThemeWidgets.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>

#include <algorithm>
#include <cmath>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace varnel {

namespace {

using MacTheme::TextStyle;

// Width of the card's visible shape, not of the widget, which also holds any margin kept for the
// shadow.
constexpr int riskCardWidth = 250;
// Shared by the info rows of the summary card, so that their values start at the same x.
constexpr int infoLabelWidth = 76;

// The risk card keeps a fixed width beside the summary and the full width below it.
class RiskCard : public MacCard
{
public:
    RiskCard() : MacCard(16, true) { }

    // Takes the height from MacCard and replaces only the width. The 32 is the 16 of padding on
    // each side, which already lies inside the shape. With margins of 20 on each side the hint is
    // 250 + 40 - 32 = 258: the 250 of the shape and 4 beyond it on each side. Changing the padding
    // given to the constructor means changing the 32 too.
    QSize sizeHint() const override
    {
        const QMargins margins = contentLayout()->contentsMargins();
        // Whatever the card keeps around its shape for the shadow comes on top of the shape's width.
        return { riskCardWidth + margins.left() + margins.right() - 32, MacCard::sizeHint().height() };
    }
};

// A filled disc with a short text centred in it. The fixed square size is what makes the ellipse
// drawn into rect() a circle.
class NumberDisc : public QWidget
{
public:
    NumberDisc(const QString &number, QWidget *parent) : QWidget(parent), m_number(number)
    {
        setFixedSize(28, 28);
        // Set on the widget because a painter opened on a widget starts with that widget's font;
        // paintEvent() sets none.
        setFont(MacTheme::font(TextStyle::caption, QFont::Bold));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(MacTheme::primaryBlue());
        painter.drawEllipse(QRectF(rect()));
        // The disc was filled without a pen so that it gets no outline. Text is drawn with the
        // pen, so without this line the number would not appear.
        painter.setPen(Qt::white);
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, m_number);
    }

private:
    QString m_number;
};

// A one pixel rule made from a frameless QFrame. Its colour is the widget's background, which a
// plain child widget paints only with autoFillBackground on.
QFrame *divider(QWidget *parent)
{
    auto *rule = new QFrame(parent);
    rule->setFrameShape(QFrame::NoFrame);
    rule->setFixedHeight(1);
    rule->setAutoFillBackground(true);
    MacTheme::setBackground(rule, MacTheme::surfaceStroke);
    return rule;
}

// Returns a card without a parent that holds only its title. The caller fills contentLayout() and
// adds the card to the pane's column, which makes the pane its owner.
MacCard *sampleCard(const QString &name, const QString &title, const QString &symbol)
{
    auto *card = new MacCard(16, true);
    card->setObjectName(name);
    card->contentLayout()->setSpacing(14);
    card->contentLayout()->addWidget(sectionTitle(title, symbol, card));
    return card;
}

// Values outside 0 to 1 are clamped first, so 1.2 reads 100 and -0.1 reads 0.
QString progressText(double progress)
{
    // Cut toward zero: 0.999 and 0.99999999999 read 99. Only binary noise is forgiven (0.29 × 100 is
    // 28.999999999999996 and reads 29), by a tolerance far below any fraction a service means.
    const double percent = std::clamp(progress, 0.0, 1.0) * 100;
    // The comparison is made in percent, where the tolerance comes to 1e-10. For 0.29 the distance
    // to 29 is about 4e-15, so 29 is taken. For 0.99999999999 the percent is 99.999999999, which
    // is 1e-9 from 100 and so too far, and floor gives 99.
    const double nearest = std::round(percent);
    const double whole = std::abs(percent - nearest) < 1e-12 * 100 ? nearest : std::floor(percent);
    return QString::number(static_cast<int>(whole)) + QStringLiteral("% 已完成");
}

} // namespace

EvidenceChainRow::EvidenceChainRow(const QString &number, const QString &title, const QString &detail,
                                   const QString &state, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("evidenceChainRow"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    // Aligned to the top so that the disc stays beside the title when the detail below it wraps to
    // more lines.
    row->addWidget(new NumberDisc(number, this), 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(5);
    auto *line = new QHBoxLayout;
    line->addWidget(MacTheme::label(title, MacTheme::font(TextStyle::headline), MacTheme::primaryText(), this));
    // Takes the spare width, which keeps the state pill at the right edge whatever the length of
    // the title.
    line->addStretch(1);
    line->addWidget(new StatusPill(state, std::nullopt, this));
    texts->addLayout(line);
    texts->addWidget(new NaturalWidthLabel(detail, MacTheme::font(TextStyle::subheadline), MacTheme::secondaryText(), 0, this));
    row->addLayout(texts, 1);
}

ActionRow::ActionRow(const QString &title, const QString &detail, QWidget *parent)
    : QWidget(parent), m_hover(new EasedValue(0, this))
{
    setObjectName(QStringLiteral("actionRow"));
    // Each step of the easing asks for a repaint, and paintEvent() reads the value then. The empty
    // qOverload picks the update() without arguments among its overloads.
    connect(m_hover, &EasedValue::valueChanged, this, qOverload<>(&QWidget::update));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(12);
    auto *icon = new QLabel(this);
    icon->setTextFormat(Qt::PlainText);
    SymbolIcon::setPicture(icon, QStringLiteral("arrow.right.circle"), 18, MacTheme::actionBlue());
    icon->setFixedSize(18, 18);
    row->addWidget(icon);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(MacTheme::label(title, MacTheme::font(TextStyle::headline), MacTheme::primaryText(), this));
    texts->addWidget(new NaturalWidthLabel(detail, MacTheme::font(TextStyle::subheadline), MacTheme::secondaryText(), 0, this));
    row->addLayout(texts, 1);
    // Shown without behaviour: pressing it changes nothing.
    auto *run = new QPushButton(QStringLiteral("执行"), this);
    run->setObjectName(QStringLiteral("runActionButton"));
    MacSoftButtonStyle::apply(run, MacTheme::actionBlue(), 30);
    row->addWidget(run);
    // Of the several "执行", each says its action.
    showsRecord(this, title);
}

void ActionRow::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    // The flag flips at once while the wash eases in behind it, so isHovered() and what is painted
    // can differ for a moment. The same holds on leaving.
    m_isHovered = true;
    m_hover->setTarget(1, 140);
}

void ActionRow::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    m_isHovered = false;
    m_hover->setTarget(0, 140);
}

// Paints the wash under the row's children, since a parent is painted before them. The opacity
// follows the eased value: halfway, at 0.5, it is 0.06 × 0.5 = 0.03. At zero nothing is drawn.
void ActionRow::paintEvent(QPaintEvent *)
{
    const qreal hovered = m_hover->value();
    if (hovered <= 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 9, 9);
    painter.fillPath(shape, MacTheme::withOpacity(MacTheme::actionBlue(), 0.06 * hovered));
}

// Only the parts that don't depend on the case are added to the column here. render() inserts the
// header at index 0 and the cards go in at index 1, so the finished order is header, cards, quote
// seat, evidence, actions, stretch. Adding anything above the quote seat would upset those two
// indices.
CaseDetailView::CaseDetailView(SessionStore *session, WorkspaceStore *workspace, FirmCase firmCase,
                               FirmAPIClient apiClient, QWidget *parent)
    : QWidget(parent), m_session(session), m_workspace(workspace), m_case(std::move(firmCase)),
      m_apiClient(std::move(apiClient))
{
    setObjectName(QStringLiteral("caseDetailView"));
    setAutoFillBackground(true);
    MacTheme::setBackground(this, MacTheme::elevatedBackground);

    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(18);

    // Holds the quote panel's place in the column until the panel exists. The panel goes into the
    // seat's own layout, so it needs no index in a column whose upper entries come and go.
    auto *quoteSeat = new QWidget(this);
    quoteSeat->setObjectName(QStringLiteral("serviceQuoteSectionSeat"));
    auto *quoteSeatLayout = new QVBoxLayout(quoteSeat);
    quoteSeatLayout->setContentsMargins(0, 0, 0, 0);
    m_column->addWidget(quoteSeat);
    // The dearest parts to build come each in a pass of their own, once what the pane queued has run and the
    // window's timers have had their turn (zero timers, not queued calls), for the case shown by then: first the
    // case's cards (whose texts, laid out whole, may run to thousands of characters), then the quote panel.
    auto *quoteLater = new QTimer(this);
    // Only set up here. The cards' timer starts it, which keeps the two passes in order.
    quoteLater->setSingleShot(true);
    quoteLater->setInterval(0);
    connect(quoteLater, &QTimer::timeout, this, [this, quoteLater, quoteSeat, quoteSeatLayout] {
        // Deferred because the timer is still emitting its own signal; deleting it here would
        // destroy the sender under the call.
        quoteLater->deleteLater();
        // Reads m_case now, not when the timer was set up. A setCase() that came earlier found no
        // panel to update, and its case is picked up here.
        m_quoteSection = new ServiceQuoteSection(m_session, m_case, m_apiClient, quoteSeat);
        quoteSeatLayout->addWidget(m_quoteSection);
    });
    auto *cardsLater = new QTimer(this);
    cardsLater->setSingleShot(true);
    cardsLater->setInterval(0);
    connect(cardsLater, &QTimer::timeout, this, [this, cardsLater, quoteLater] {
        cardsLater->deleteLater();
        // From here on render() builds the cards itself. While the flag was set it left m_cards
        // null, so the first cards are made just below, from the case held by then.
        m_cardsWait = false;
        if (!m_cards) {
            m_cards = makeCards();
            m_column->insertWidget(1, m_cards);
        }
        // Once what the cards queued (their layout) has run.
        QMetaObject::invokeMethod(quoteLater, qOverload<>(&QTimer::start), Qt::QueuedConnection);
    });
    // Even at interval zero the timer fires only from the event loop, so the constructor has
    // finished and the header is in place at index 0 before the cards are inserted below it.
    cardsLater->start();

    MacCard *evidence = sampleCard(QStringLiteral("evidenceChainCard"), QStringLiteral("证据链"),
                                   QStringLiteral("point.3.connected.trianglepath.dotted"));
    // Nothing here is read from m_case, so the card is built once and render() leaves it alone.
    // The texts are narrow strings decoded with fromUtf8, so they have to be compiled as UTF-8.
    const struct { const char *number, *title, *detail, *state; } steps[] = {
        { "01", "合同关系", "采购合同、补充协议、授权委托书形成交易基础。", "已确认" },
        { "02", "履行事实", "发货单、签收单、对账单覆盖货物交付与金额确认。", "待补强" },
        { "03", "违约与损失", "催款记录、付款流水、违约金计算表需要进一步交叉验证。", "复核中" },
    };
    for (const auto &step : steps) {
        evidence->contentLayout()->addWidget(new EvidenceChainRow(QString::fromUtf8(step.number), QString::fromUtf8(step.title),
                                                                  QString::fromUtf8(step.detail), QString::fromUtf8(step.state), evidence));
    }
    m_column->addWidget(evidence);

    MacCard *actions = sampleCard(QStringLiteral("nextActionsCard"), QStringLiteral("下一步动作"), QStringLiteral("checklist"));
    const struct { const char *title, *detail; } proposals[] = {
        { "生成庭前会议材料清单", "基于当前案件阶段自动带出所需文书和证据。" },
        { "同步证据 OCR 状态", "提取合同、聊天记录和发票内容后更新证据摘要。" },
        { "保存办案经验卡", "将本案争议焦点沉淀到律所知识图谱。" },
    };
    for (const auto &proposal : proposals) {
        actions->contentLayout()->addWidget(
            new ActionRow(QString::fromUtf8(proposal.title), QString::fromUtf8(proposal.detail), actions));
    }
    m_column->addWidget(actions);
    // Takes the spare height at the bottom, so that a tall pane does not spread the cards apart.
    m_column->addStretch(1);

    // Signing in or out can change canManageAccess() while the case stays the same, so the
    // session's signal has to lead to render() as well.
    connect(m_session, &SessionStore::changed, this, &CaseDetailView::render);
    render();
}

// An equal case returns early, so repeated publishing of the same data costs no rebuild. m_case is
// replaced before the panel and render() are called, because render() compares it with the case
// last shown.
void CaseDetailView::setCase(const FirmCase &firmCase)
{
    if (firmCase == m_case)
        return;
    m_case = firmCase;
    // The quote panel keeps its store and typed values; a changed load identity reloads it.
    if (m_quoteSection)
        m_quoteSection->setCase(m_case);
    render();
}

// Needs a signed-in account, a token and the case's own consent for that account's identifier. The
// account is tested first because the last test dereferences it.
bool CaseDetailView::canManageAccess() const
{
    const auto &account = m_session->account();
    return account && m_session->token() && m_case.canManageAccess(account->id);
}

void CaseDetailView::render()
{
    // The session publishes on every step of its own work; rebuild only when what this pane shows changed.
    const bool canManage = canManageAccess();
    // m_header is null only before the first build, which therefore goes ahead even if the case
    // equals the default m_shownCase.
    if (m_header && m_shownCase == m_case && m_shownCanManage == canManage)
        return;
    m_shownCase = m_case;
    m_shownCanManage = canManage;
    // Deleted at once, not with deleteLater(): a deleted widget leaves its layout immediately, and
    // the indices 0 and 1 used below count on that. An old header still in the column would end up
    // beneath the new cards.
    delete m_header;
    delete m_cards;
    m_cards = nullptr;
    m_header = makeHeader();
    m_column->insertWidget(0, m_header);
    // Before the first timer pass only the header is rebuilt. Several setCase() calls in that time
    // cost one header each, but the cards are built once.
    if (m_cardsWait)
        return;
    m_cards = makeCards();
    m_column->insertWidget(1, m_cards);
}

// Builds the header from m_case and the current access right. The caller inserts it at the top of
// the column and owns its replacement; nothing in it is updated in place, so a new field shown
// here must take part in the comparison render() makes.
QWidget *CaseDetailView::makeHeader()
{
    auto *titleBlock = new QWidget;
    auto *texts = new QVBoxLayout(titleBlock);
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(8);
    auto *name = new NaturalWidthLabel(qtText(m_case.name), MacTheme::font(TextStyle::title, QFont::DemiBold),
                                       MacTheme::primaryText(), 2, titleBlock);
    name->setObjectName(QStringLiteral("caseDetailName"));
    texts->addWidget(name);
    auto *pills = new QHBoxLayout;
    pills->setSpacing(6);
    auto *type = new StatusPill(qtText(m_case.caseType), MacTheme::primaryBlue(), titleBlock);
    type->setObjectName(QStringLiteral("caseTypePill"));
    auto *role = new StatusPill(qtText(m_case.clientRole), MacTheme::slate(), titleBlock);
    role->setObjectName(QStringLiteral("clientRolePill"));
    auto *status = new StatusPill(qtText(title(m_case.status)), std::nullopt, titleBlock);
    status->setObjectName(QStringLiteral("caseStatusPill"));
    pills->addWidget(type);
    pills->addWidget(role);
    pills->addWidget(status);
    pills->addStretch(1);
    texts->addLayout(pills);

    auto *buttons = new QWidget;
    buttons->setObjectName(QStringLiteral("caseDetailButtons"));
    auto *buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->setSpacing(10);
    // Without the right the button is left out, not disabled. When the right changes, render()
    // builds a new header and the button appears or goes.
    if (canManageAccess()) {
        auto *access = new QPushButton(QStringLiteral("案件授权"), buttons);
        access->setObjectName(QStringLiteral("caseAccessButton"));
        access->setIcon(SymbolIcon::icon(QStringLiteral("person.2.badge.key"), MacTheme::actionBlue()));
        MacSoftButtonStyle::apply(access, MacTheme::actionBlue(), 30);
        connect(access, &QPushButton::clicked, this, &CaseDetailView::openAccessManagement);
        buttonRow->addWidget(access);
    }
    // Shown without behaviour: pressing it changes nothing.
    auto *document = new QPushButton(QStringLiteral("生成文书"), buttons);
    document->setObjectName(QStringLiteral("generateDocumentButton"));
    document->setIcon(SymbolIcon::icon(QStringLiteral("doc.richtext"), Qt::white));
    MacPrimaryButtonStyle::apply(document, MacTheme::actionBlue(), Qt::white, 34);
    buttonRow->addWidget(document);

    auto *header = new AdaptiveStack(this);
    header->setObjectName(QStringLiteral("caseDetailHeader"));
    header->setSpacing(16, 12);
    header->setRowAlignment(Qt::AlignTop);
    header->addWidget(titleBlock);
    header->addStretch();
    header->addWidget(buttons);
    return header;
}

// Builds the summary and the risk card from m_case as one widget, which the caller inserts at
// index 1. It is called by the first timer pass and after that by render(), never while
// m_cardsWait is set.
QWidget *CaseDetailView::makeCards()
{
    auto *summary = new MacCard(16, true);
    summary->setObjectName(QStringLiteral("summaryCard"));
    QVBoxLayout *summaryColumn = summary->contentLayout();
    summaryColumn->setSpacing(12);
    summaryColumn->addWidget(sectionTitle(QStringLiteral("案件摘要"), QStringLiteral("doc.text"), summary));
    auto *text = new NaturalWidthLabel(qtText(m_case.summary), MacTheme::font(TextStyle::body),
                                       MacTheme::secondaryText(), NaturalWidthLabel::wholeText, summary);
    text->setObjectName(QStringLiteral("caseSummary"));
    summaryColumn->addWidget(text);
    summaryColumn->addWidget(divider(summary));
    // The pairs hold copies of the case's texts and the list lives until the loop ends, so the
    // references bound here stay valid. All entries must have the same pair type for the list to
    // be deduced.
    for (const auto &[label, value] : { std::pair { QStringLiteral("承办律师"), m_case.owner },
                                        std::pair { QStringLiteral("审理机构"), m_case.court },
                                        std::pair { QStringLiteral("下一动作"), m_case.nextAction } }) {
        // A label and its value: the value wraps whole, however long.
        summaryColumn->addWidget(new InfoRow(label, qtText(value), infoLabelWidth, NaturalWidthLabel::wholeText, summary));
    }

    auto *risk = new RiskCard;
    risk->setObjectName(QStringLiteral("riskCard"));
    QVBoxLayout *riskColumn = risk->contentLayout();
    riskColumn->setSpacing(12);
    riskColumn->addWidget(sectionTitle(QStringLiteral("风险与进度"), QStringLiteral("gauge.with.dots.needle.50percent"), risk));
    auto *pills = new QHBoxLayout;
    pills->setSpacing(6);
    // The level is only the first part of the text: 高 would read 高风险.
    auto *riskPill = new StatusPill(qtText(m_case.riskLevel) + QStringLiteral("风险"), std::nullopt, risk);
    riskPill->setObjectName(QStringLiteral("riskLevelPill"));
    pills->addWidget(riskPill);
    // Shows the same status as the pill in the header. The two agree because render() replaces
    // header and cards from the same m_case.
    pills->addWidget(new StatusPill(qtText(title(m_case.status)), MacTheme::actionBlue(), risk));
    pills->addStretch(1);
    riskColumn->addLayout(pills);
    auto *bar = progressBar(m_case.progress, risk);
    bar->setObjectName(QStringLiteral("caseProgress"));
    riskColumn->addWidget(bar);
    auto *progress = MacTheme::label(progressText(m_case.progress), MacTheme::font(TextStyle::caption), MacTheme::secondaryText(), risk);
    progress->setObjectName(QStringLiteral("caseProgressText"));
    riskColumn->addWidget(progress);

    auto *cards = new AdaptiveStack(this);
    cards->setObjectName(QStringLiteral("caseDetailCards"));
    cards->setSpacing(16, 16);
    cards->setRowAlignment(Qt::AlignTop);
    // The summary takes the width that is left beside the risk card, which asks for its own fixed
    // width through sizeHint().
    cards->addFillingWidget(summary);
    cards->addWidget(risk);
    return cards;
}

bool CaseDetailView::showsAccessManagement() const
{
    return !m_sheet.isNull();
}

// Null when no sheet is open. The view keeps ownership and the sheet is destroyed soon after it
// closes, so callers should not hold on to the plain pointer.
CaseAccessManagementSheet *CaseDetailView::accessSheet() const
{
    return m_sheet;
}

// Presents at most one sheet at a time. The right is tested again because this is a public method
// that can be called without the button, whose presence already depends on it.
void CaseDetailView::openAccessManagement()
{
    if (m_sheet || !canManageAccess())
        return;
    auto *sheet = new CaseAccessManagementSheet(m_case, m_session, m_workspace, m_apiClient, this);
    m_sheet = sheet;
    // Closed is gone: the sheet and its store go with it, and the next presentation starts afresh.
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        // The comparison makes sure that only this sheet's own entry is cleared, never that of a
        // later one. Clearing here makes showsAccessManagement() false as soon as the sheet
        // closes, although the object lives until the event loop deletes it.
        if (m_sheet == sheet)
            m_sheet.clear();
        // The sheet is still emitting finished, so it can't be deleted on the spot.
        sheet->deleteLater();
    });
    // open() shows the sheet modal to its window and returns at once, which is why the cleanup
    // hangs on finished and does not follow this call.
    sheet->open();
}

} // namespace varnel
