#include "EnterpriseProvisioning/EnterpriseClientsView.h"

#include "Behaviour/PressOutcome.h"

#include "Behaviour/RowBehaviour.h"
#include "Behaviour/WriteButton.h"
#include "EnterpriseProvisioning/EnterpriseProvisioningCalls.h"
#include "EnterpriseProvisioning/EnterpriseProvisioningCreateView.h"
#include "EnterpriseProvisioning/EnterpriseProvisioningDraft.h"
#include "Layout/LazyStack.h"
#include "Layout/PageScaffold.h"
#include "Theme/AccessibleUnit.h"
#include "Theme/MacButtonStyle.h"
#include "Theme/MacTheme.h"
#include "Theme/ServiceText.h"
#include "Theme/ThemeWidgets.h"
#include "Theme/UnavailablePlaceholder.h"
#include "Transport/BackgroundTask.h"
#include "Transport/PressedTask.h"
#include "Transport/UnicodeText.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <future>

namespace varnel {

namespace {

constexpr const char *createdNotice = "企业邀请已生成。生产环境不会在客户端展示邀请令牌，请按已配置通知渠道交付。";
constexpr const char *resentNotice = "已重新生成企业邀请；旧邀请立即失效。";
constexpr const char *scheduledNotice = "已安排在赞助期满后停止，不删除企业或业务数据。";

QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(1);
    MacTheme::setThemedStyleSheet(line, [] {
        return QStringLiteral("background: %1; border: none;")
            .arg(MacTheme::withOpacity(MacTheme::primaryText(), 0.10).name(QColor::HexArgb));
    });
    return line;
}

// A cut error is still there to read whole, by pointer or by assistive technology.
void keepWholeError(QLabel *label, const std::optional<std::string> &error)
{
    const QString toolTip = error ? boundedErrorToolTip(*error) : QString();
    label->setToolTip(toolTip);
    label->setAccessibleName(toolTip.isEmpty() ? QString() : spokenText(qtText(*error)));
}

// A row's column: its parts side by side, and beside them the outcome of an action pressed on it, which the press
// outcome puts before or after them. Under the status and buttons, in the room the record's texts leave beside them,
// the line moves nothing: the row keeps its height, the rows around it their places. Where that room is too small,
// the line runs across the row's whole width under it, so a refusal reads as a sentence rather than a character a
// line in the column of buttons; but where the texts run on far below the buttons (a name for screens), the row's
// width under them is out of sight of the button just pressed, and the line goes right under the status and buttons
// still, the texts making room for it beside them.
class RowColumn : public QVBoxLayout
{
public:
    RowColumn(QHBoxLayout *parts, QWidget *side) : m_parts(parts), m_side(side) { addLayout(parts); }

    int heightForWidth(int width) const override
    {
        const Placement placement = placeAt(width);
        if (!placement.beside)
            return QVBoxLayout::heightForWidth(width);
        const QMargins margins = contentsMargins();
        return margins.top()
            + std::max(placement.parts, placement.side + spacing() + lineHeight(placement.sideWidth))
            + margins.bottom();
    }

    void setGeometry(const QRect &rect) override
    {
        const Placement placement = placeAt(rect.width());
        if (!placement.beside) {
            QVBoxLayout::setGeometry(rect);
            return;
        }
        QLayout::setGeometry(rect);
        const QRect inner = contentsRect();
        const QRect side(inner.right() + 1 - placement.sideWidth, inner.top(), placement.sideWidth, placement.side);
        m_parts->itemAt(0)->setGeometry(
            QRect(inner.left(), inner.top(), side.left() - m_parts->spacing() - inner.left(), placement.parts));
        m_parts->itemAt(1)->setGeometry(side);
        line()->setGeometry(
            QRect(side.left(), side.bottom() + 1 + spacing(), side.width(), lineHeight(side.width())));
    }

private:
    // Starting further below the buttons than this, a line under the texts is no longer beside the press.
    static constexpr int nearButtons = 112;
    // The room a line beside the texts is given at least: where the buttons went with the answer, the status alone
    // is too narrow for a sentence.
    static constexpr int lineRoom = 280;
    // The narrowest a line under the buttons reads at: a status alone, where the buttons went, is narrower.
    static constexpr int fewWords = 200;

    struct Placement
    {
        bool beside = false;
        int parts = 0;
        int side = 0;
        int sideWidth = 0;
    };

    Placement placeAt(int width) const
    {
        Placement placement;
        // A line above the parts stands right above the buttons already, at the row's top.
        if (!line() || indexOf(line()) < indexOf(m_parts))
            return placement;
        const QMargins margins = contentsMargins();
        const int inner = width - margins.left() - margins.right();
        const QSize side = m_side->sizeHint();
        const int alone = heightOf(m_parts, inner);
        placement.side = side.height();
        const auto besideAt = [&](int sideWidth) {
            placement.sideWidth = sideWidth;
            placement.parts =
                std::max(placement.side, heightOf(m_parts->itemAt(0), inner - sideWidth - m_parts->spacing()));
        };
        // The room under the buttons as they stand (no narrower than a few words), else as wide as a sentence needs,
        // the texts beside it no taller.
        const int wide = std::max(side.width(), std::min(lineRoom, inner / 2));
        for (const int sideWidth : { std::min(std::max(side.width(), fewWords), wide), wide }) {
            besideAt(sideWidth);
            if (placement.parts <= alone && placement.side + spacing() + lineHeight(sideWidth) <= alone) {
                placement.beside = true;
                return placement;
            }
        }
        placement.beside = alone + spacing() - side.height() > nearButtons;
        return placement;
    }

    static int heightOf(QLayoutItem *item, int width)
    {
        return item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
    }

    // What shows beside the parts, above or under them: the outcome, or the blank keeping its room while a press
    // awaits its answer.
    QLayoutItem *line() const
    {
        for (int index = 0; index < count(); ++index)
            if (itemAt(index) != m_parts && !itemAt(index)->isEmpty())
                return itemAt(index);
        return nullptr;
    }

    int lineHeight(int width) const { return heightOf(line(), width); }

    QHBoxLayout *m_parts;
    QWidget *m_side;
};

} // namespace

// ---- Row

EnterpriseProvisioningRow::EnterpriseProvisioningRow(const EnterpriseProvisioningRecord &record, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("enterpriseProvisioningRow"));
    auto *layout = new QHBoxLayout;
    layout->setSpacing(18);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(6);
    // The record's values wrap whole.
    m_company = new NaturalWidthLabel({}, MacTheme::font(MacTheme::TextStyle::headline), MacTheme::primaryText(), 0, this);
    m_company->setObjectName(QStringLiteral("companyName"));
    m_planLine = new NaturalWidthLabel({}, MacTheme::font(MacTheme::TextStyle::body), MacTheme::secondaryText(), 0, this);
    m_planLine->setObjectName(QStringLiteral("planLine"));
    m_contactLine =
        new NaturalWidthLabel({}, MacTheme::font(MacTheme::TextStyle::caption), MacTheme::secondaryText(), 0, this);
    m_contactLine->setObjectName(QStringLiteral("contactLine"));
    m_endLine = MacTheme::label({}, MacTheme::font(MacTheme::TextStyle::caption), MacTheme::primaryText(), this);
    m_endLine->setObjectName(QStringLiteral("sponsorEndLine"));
    m_endLine->setMinimumWidth(1);
    for (QWidget *text : { static_cast<QWidget *>(m_company), static_cast<QWidget *>(m_planLine),
                           static_cast<QWidget *>(m_contactLine), static_cast<QWidget *>(m_endLine) })
        texts->addWidget(text);
    layout->addLayout(texts, 1);

    // The status and the actions, beside the texts: one part of the row, so an outcome whose button went with the
    // answer still finds its place at the row's top, where the button was.
    auto *sideBox = new QWidget(this);
    sideBox->setObjectName(QStringLiteral("statusAndActions"));
    auto *side = new QHBoxLayout(sideBox);
    side->setContentsMargins(0, 0, 0, 0);
    side->setSpacing(18);
    // Made wider for an outcome under it, it keeps its parts at its trailing edge.
    side->addStretch(1);
    layout->addWidget(sideBox, 0, Qt::AlignTop);
    m_status = MacTheme::label({}, MacTheme::font(MacTheme::TextStyle::caption, QFont::DemiBold),
                               MacTheme::primaryText(), sideBox);
    m_status->setObjectName(QStringLiteral("statusPill"));
    m_status->setContentsMargins(10, 6, 10, 6);
    const int radius = (m_status->fontMetrics().height() + 12) / 2;
    MacTheme::setThemedStyleSheet(m_status, [radius] {
        return QStringLiteral("QLabel { background: %1; border-radius: %2px; }")
            .arg(MacTheme::withOpacity(MacTheme::primaryBlue(), 0.1).name(QColor::HexArgb))
            .arg(radius);
    });
    side->addWidget(m_status, 0, Qt::AlignTop);

    m_resend = new QPushButton(QStringLiteral("重发邀请"), sideBox);
    m_resend->setObjectName(QStringLiteral("resendInviteButton"));
    guardWriteButton(m_resend);
    MacSoftButtonStyle::apply(m_resend, MacTheme::actionBlue(), 28);
    connect(m_resend, &QPushButton::clicked, this,
            [this] { Q_EMIT actionRequested(EnterpriseProvisioningAction::resendInvite); });
    side->addWidget(m_resend, 0, Qt::AlignTop);

    m_schedule = new QPushButton(QStringLiteral("到期停止"), sideBox);
    m_schedule->setObjectName(QStringLiteral("scheduleSuspensionButton"));
    guardWriteButton(m_schedule);
    MacSoftButtonStyle::apply(m_schedule, MacTheme::danger(), 28);
    connect(m_schedule, &QPushButton::clicked, this,
            [this] { Q_EMIT actionRequested(EnterpriseProvisioningAction::scheduleSuspension); });
    side->addWidget(m_schedule, 0, Qt::AlignTop);

    auto *column = new RowColumn(layout, sideBox);
    setLayout(column);
    column->setContentsMargins(24, 8, 24, 8);
    column->setSpacing(4);
    setRecord(record);
}

void EnterpriseProvisioningRow::setRecord(const EnterpriseProvisioningRecord &record)
{
    showsRecord(this, qtText(record.id));
    m_record = record;
    // Isolated so a right-to-left name does not turn the whole line around.
    m_company->setText(isolated(qtText(record.companyName)));
    m_planLine->setText(isolated(qtText(record.plan.name)) + QStringLiteral(" · 服务律师：")
                        + isolated(qtText(record.serviceLawyer.name)));
    m_contactLine->setText(QStringLiteral("联系人：") + isolated(qtText(record.contactName)) + QStringLiteral(" · ")
                           + isolated(qtText(record.contactEmail)));
    m_endLine->setText(QStringLiteral("赞助期至 ") + shownText(qtText(sponsorEndDatePart(record.sponsorEndAt))));
    // A runaway status is cut rather than widening the row.
    const QString status = qtText(record.statusText());
    m_status->setText(m_status->fontMetrics().elidedText(shownText(status), Qt::ElideRight, 180));
    m_status->setToolTip(plainToolTip(status.size() > 200 ? status.left(200) + QStringLiteral("…") : status));
    m_resend->setVisible(record.status == "pending_activation" || record.status == "pending_enterprise_consent");
    m_schedule->setVisible(record.canScheduleSuspension());
}

void EnterpriseProvisioningRow::paintEvent(QPaintEvent *)
{
    // A hairline between rows, inset like the text.
    QPainter painter(this);
    painter.fillRect(QRect(24, height() - 1, width() - 48, 1), MacTheme::withOpacity(MacTheme::primaryText(), 0.08));
}

void EnterpriseProvisioningRow::setActionsEnabled(bool enabled)
{
    m_resend->setEnabled(enabled);
    m_schedule->setEnabled(enabled);
}

// ---- Screen

struct EnterpriseClientsView::RefreshRun
{
    std::uint64_t sequence = 0;
    std::optional<std::string> successMessage;
    Reloaded reloaded;
    std::stop_source stop;
    // The load the screen's appearance started goes with the screen; the others run to their end.
    bool tiedToPage = false;
    std::optional<std::string> forPress;
    std::optional<std::shared_future<EnterpriseProvisioningOptions>> options;
    std::optional<std::shared_future<std::vector<EnterpriseProvisioningRecord>>> list;
    bool optionsDone = false;
    bool ended = false;
};

EnterpriseClientsView::EnterpriseClientsView(FirmAPIClient apiClient, std::string token, QWidget *parent)
    : QWidget(parent), m_apiClient(std::move(apiClient)), m_token(std::move(token))
{
    setObjectName(QStringLiteral("enterpriseClientsView"));
    setAutoFillBackground(true);
    MacTheme::setBackground(this, MacTheme::windowBackground);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(makeHeader());
    layout->addWidget(divider(this));

    m_progress = new QWidget(this);
    auto *progressLayout = new QHBoxLayout(m_progress);
    progressLayout->addStretch(1);
    auto *activity = new ActivityLine(QStringLiteral("正在同步企业客户…"), m_progress);
    activity->setObjectName(QStringLiteral("loadingIndicator"));
    progressLayout->addWidget(activity);
    progressLayout->addStretch(1);
    layout->addWidget(m_progress, 1);

    m_errorPanel = new QWidget(this);
    m_errorPanelLayout = new QVBoxLayout(m_errorPanel);
    m_errorPanelLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_errorPanel, 1);

    m_listPage = new QWidget(this);
    auto *listLayout = new QVBoxLayout(m_listPage);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(0);

    // What the screen says of the list stands above it, in view whatever the list's scroll: the notice tells how an
    // invitation reaches the company. A press's outcome shows beside its own row.
    m_noticeLabel = MacTheme::label({}, MacTheme::font(MacTheme::TextStyle::callout), MacTheme::success(), m_listPage);
    m_noticeLabel->setObjectName(QStringLiteral("noticeLabel"));
    // Announced for a creation only: a row's press is told by the line beside its row.
    readAsRepeat(m_noticeLabel);
    m_noticeLabel->setWordWrap(true);
    m_noticeLabel->setContentsMargins(24, 10, 24, 10);
    listLayout->addWidget(m_noticeLabel);

    m_warning = new MessageLine(QStringLiteral("lock.shield"), MacTheme::warning(), m_listPage);
    m_warning->setObjectName(QStringLiteral("featureWarning"));
    m_warning->setContentsMargins(24, 10, 24, 10);
    listLayout->addWidget(m_warning);

    // A load's failure with rows on screen, which would otherwise report nothing.
    m_errorLine = new NaturalWidthLabel({}, MacTheme::font(MacTheme::TextStyle::callout), MacTheme::danger(), 3,
                                        m_listPage);
    m_errorLine->setObjectName(QStringLiteral("errorLine"));
    readAsAlert(m_errorLine);
    m_errorLine->setContentsMargins(24, 10, 24, 10);
    listLayout->addWidget(m_errorLine);

    auto *scroll = new QScrollArea(m_listPage);
    scroll->setObjectName(QStringLiteral("provisioningList"));
    scroll->setAccessibleName(QStringLiteral("企业版客户"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *rowsHost = new QWidget(scroll);
    rowsHost->setAutoFillBackground(false);
    auto *rowsLayout = new QVBoxLayout(rowsHost);
    rowsLayout->setContentsMargins(0, 4, 0, 4);
    rowsLayout->setSpacing(0);
    m_rowStack = new LazyStack([this](int index) { return makeRow(index); }, 0, rowsHost);
    m_rowStack->setObjectName(QStringLiteral("provisioningRows"));
    rowsLayout->addWidget(m_rowStack);
    rowsLayout->addStretch(1);
    scroll->setWidget(rowsHost);
    scroll->viewport()->setAutoFillBackground(false);
    m_scroll = scroll;
    listLayout->addWidget(scroll, 1);

    m_emptyPlaceholder = new UnavailablePlaceholder(QStringLiteral("暂无企业开通记录"), QStringLiteral("building.2"),
                                                    QStringLiteral("先在客户联系人中建立企业客户，再发起开通。"),
                                                    m_listPage);
    m_emptyPlaceholder->setObjectName(QStringLiteral("emptyPlaceholder"));
    listLayout->addWidget(m_emptyPlaceholder, 1);
    layout->addWidget(m_listPage, 1);

    render();
}

EnterpriseClientsView::~EnterpriseClientsView()
{
    for (const auto &run : m_runs)
        if (run->tiedToPage)
            run->stop.request_stop();
}

QWidget *EnterpriseClientsView::makeHeader()
{
    auto *header = new QWidget(this);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(24, 24, 24, 24);
    row->setSpacing(18);

    auto *titles = new QVBoxLayout;
    titles->setSpacing(6);
    titles->addWidget(MacTheme::label(QStringLiteral("企业版客户"),
                                      MacTheme::font(MacTheme::TextStyle::largeTitle, QFont::DemiBold),
                                      MacTheme::primaryText(), header));
    titles->addWidget(new NaturalWidthLabel(
        QStringLiteral("为本所服务的企业客户开通企业版；律所只查看开通元数据，不获得企业案件、合同、证据或员工数据。"),
        MacTheme::font(MacTheme::TextStyle::body), MacTheme::secondaryText(), 0, header));
    row->addLayout(titles, 1);

    m_quotaBox = new QWidget(header);
    auto *quota = new QVBoxLayout(m_quotaBox);
    quota->setContentsMargins(0, 0, 0, 0);
    quota->setSpacing(3);
    m_quota = MacTheme::label({}, MacTheme::font(MacTheme::TextStyle::headline), MacTheme::primaryText(), m_quotaBox);
    m_quota->setObjectName(QStringLiteral("quotaLabel"));
    m_quota->setAlignment(Qt::AlignRight);
    m_remaining =
        MacTheme::label({}, MacTheme::font(MacTheme::TextStyle::caption), MacTheme::secondaryText(), m_quotaBox);
    m_remaining->setObjectName(QStringLiteral("quotaRemainingLabel"));
    m_remaining->setAlignment(Qt::AlignRight);
    quota->addWidget(m_quota);
    quota->addWidget(m_remaining);
    row->addWidget(m_quotaBox, 0, Qt::AlignTop);

    m_refreshButton = new QPushButton(QStringLiteral("刷新"), header);
    m_refreshButton->setObjectName(QStringLiteral("refreshButton"));
    MacSoftButtonStyle::apply(m_refreshButton, MacTheme::actionBlue(), 30);
    connect(m_refreshButton, &QPushButton::clicked, this, [this] {
        // The list read again takes the presses' outcomes away, as it takes the notice: once it is shown, so nothing
        // moves before. A press ended since stays told.
        std::vector<std::shared_ptr<PressRun>> ended;
        for (const auto &[id, outcome] : m_outcomes)
            if (outcome.press && !outcome.press->running)
                ended.push_back(outcome.press);
        refresh(std::nullopt, [this, ended](const std::optional<std::string> &error) {
            if (error)
                return;
            for (auto &[id, outcome] : m_outcomes)
                if (std::find(ended.begin(), ended.end(), outcome.press) != ended.end())
                    outcome.press.reset();
            render();
        });
    });
    row->addWidget(m_refreshButton, 0, Qt::AlignTop);

    m_createButton = new QPushButton(QStringLiteral("开通企业版"), header);
    m_createButton->setObjectName(QStringLiteral("createButton"));
    MacPrimaryButtonStyle::apply(m_createButton, MacTheme::actionBlue(), Qt::white, 30);
    connect(m_createButton, &QPushButton::clicked, this, &EnterpriseClientsView::presentCreate);
    row->addWidget(m_createButton, 0, Qt::AlignTop);
    return header;
}

bool EnterpriseClientsView::canCreate() const
{
    return m_options && m_options->canManage && m_options->verified && m_options->featureEnabled
        && m_options->quotaRemaining >= 1 && !m_options->clients.empty() && !m_options->plans.empty()
        && !m_options->serviceLawyers.empty();
}

bool EnterpriseClientsView::isPresentingCreate() const
{
    return m_sheet && m_sheet->isVisible();
}

void EnterpriseClientsView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_started) {
        m_started = true;
        load(std::nullopt, {}, true);
    }
}

void EnterpriseClientsView::refresh(std::optional<std::string> successMessage, Reloaded reloaded)
{
    load(std::move(successMessage), std::move(reloaded), false);
}

void EnterpriseClientsView::load(std::optional<std::string> successMessage, Reloaded reloaded, bool tiedToPage,
                                 std::optional<std::string> forPress)
{
    // Another load still running is left to end: a list the user asked for is never dropped for a newer one.
    auto run = std::make_shared<RefreshRun>();
    run->sequence = ++m_readSequence;
    run->successMessage = std::move(successMessage);
    run->reloaded = std::move(reloaded);
    run->tiedToPage = tiedToPage;
    run->forPress = std::move(forPress);
    m_runs.push_back(run);
    keepErrorRoom();
    m_errorMessage.reset();
    m_errorBesideRow = false;
    updateLoading();
    render();

    const FirmAPIClient client = m_apiClient;
    const std::string token = m_token;
    const std::stop_token stop = run->stop.get_token();
    runInBackground(
        this, [client, token, stop] { return loadEnterpriseProvisioningOptions(client, token, stop); },
        [this, run](std::shared_future<EnterpriseProvisioningOptions> result) {
            run->options = std::move(result);
            applyOptions(run);
        });
    runInBackground(
        this, [client, token, stop] { return loadEnterpriseProvisionings(client, token, stop); },
        [this, run](std::shared_future<std::vector<EnterpriseProvisioningRecord>> result) {
            run->list = std::move(result);
            applyList(run);
        });
}

void EnterpriseClientsView::applyOptions(const std::shared_ptr<RefreshRun> &run)
{
    if (run->ended)
        return;
    try {
        EnterpriseProvisioningOptions options = run->options->get();
        if (run->sequence > m_appliedOptions) {
            m_options = std::move(options);
            m_appliedOptions = run->sequence;
        }
    } catch (...) {
        // The list read is dropped with it: options and list are one answer to the user.
        run->stop.request_stop();
        endRun(run, genericErrorDescription(std::current_exception()));
        return;
    }
    run->optionsDone = true;
    render();
    applyList(run);
}

void EnterpriseClientsView::applyList(const std::shared_ptr<RefreshRun> &run)
{
    if (run->ended || !run->optionsDone || !run->list)
        return;
    try {
        std::vector<EnterpriseProvisioningRecord> records = run->list->get();
        if (run->sequence > m_appliedList) {
            m_records = std::move(records);
            m_appliedList = run->sequence;
            m_notice = run->successMessage;
            m_noticeForRow = run->successMessage ? run->forPress : std::nullopt;
        } else if (run->successMessage) {
            // A list read after this one is already shown; the action this load followed did succeed.
            m_notice = run->successMessage;
            m_noticeForRow = run->forPress;
        }
    } catch (...) {
        endRun(run, genericErrorDescription(std::current_exception()));
        return;
    }
    endRun(run, std::nullopt);
}

void EnterpriseClientsView::endRun(const std::shared_ptr<RefreshRun> &run, std::optional<std::string> error)
{
    run->ended = true;
    std::erase(m_runs, run);
    m_errorRoomKept = false;
    // A run starts without an error; one still standing at its end came from another run meanwhile, and stays
    // told.
    if (error) {
        m_errorMessage = error;
        m_errorBesideRow = run->forPress.has_value();
    }
    updateLoading();
    render();
    if (auto reloaded = std::move(run->reloaded))
        reloaded(error);
}

void EnterpriseClientsView::keepErrorRoom()
{
    m_errorRoomKept = m_errorRoomKept || m_errorLine->isVisibleTo(m_listPage);
}

void EnterpriseClientsView::updateLoading()
{
    m_isLoading = !m_runs.empty() || !m_writing.empty();
}

namespace {

QWidget *buttonFor(EnterpriseProvisioningAction action, EnterpriseProvisioningRow *row)
{
    if (!row)
        return nullptr;
    return action == EnterpriseProvisioningAction::resendInvite ? row->resendButton() : row->scheduleButton();
}

} // namespace

void EnterpriseClientsView::perform(EnterpriseProvisioningAction action, const EnterpriseProvisioningRecord &record)
{
    performFrom(action, record, buttonFor(action, rowOf(record.id)));
}

EnterpriseProvisioningRow *EnterpriseClientsView::rowOf(const std::string &id) const
{
    const auto record = std::find_if(m_records.begin(), m_records.end(), [&](const auto &each) { return each.id == id; });
    const int index = int(record - m_records.begin());
    if (record == m_records.end() || index >= m_rowStack->builtCount())
        return nullptr;
    return static_cast<EnterpriseProvisioningRow *>(m_rowStack->itemAt(index));
}

std::vector<EnterpriseProvisioningRow *> EnterpriseClientsView::rows() const
{
    std::vector<EnterpriseProvisioningRow *> built(std::size_t(m_rowStack->builtCount()), nullptr);
    m_rowStack->forEachBuilt<EnterpriseProvisioningRow>(
        [&](int index, EnterpriseProvisioningRow *row) { built[std::size_t(index)] = row; });
    return built;
}

void EnterpriseClientsView::keepOutcomesWithTheirRows()
{
    for (auto &[id, entry] : m_outcomes) {
        if (!entry.press)
            continue;
        EnterpriseProvisioningRow *row = rowOf(id);
        if (row == entry.row)
            continue;
        entry.row = row;
        if (row) {
            entry.outcome->moveTo(buttonFor(entry.action, row));
            continue;
        }
        // Never beside the record that took its row's place.
        entry.outcome->moveTo(PressOutcome::Pressed());
        if (!entry.press->running)
            entry.press.reset();
    }
}

PressOutcome *EnterpriseClientsView::outcomeOf(const std::string &id)
{
    RowOutcome &entry = m_outcomes[id];
    if (!entry.outcome) {
        // No line of the screen's own stands for a press: its outcome shows, and is told, beside its row alone.
        entry.outcome = new PressOutcome(this, [this, id] {
            PressOutcome::State state;
            const std::shared_ptr<PressRun> &press = m_outcomes[id].press;
            if (!press)
                return state;
            state.running = press->running;
            if (press->error) {
                state.error = boundedErrorText(*press->error);
                state.errorToolTip = boundedErrorToolTip(*press->error);
            }
            if (press->success)
                state.success = qtText(*press->success);
            return state;
        });
    }
    return entry.outcome;
}

void EnterpriseClientsView::performFrom(EnterpriseProvisioningAction action, EnterpriseProvisioningRecord record,
                                        QWidget *control)
{
    // One press, one write: the row waits for its own write, not for loads, and stops none of them.
    if (m_writing.contains(record.id))
        return;
    m_writing.insert(record.id);
    keepErrorRoom();
    m_errorMessage.reset();
    m_errorBesideRow = false;
    auto press = std::make_shared<PressRun>();
    PressOutcome *outcome = outcomeOf(record.id);
    RowOutcome &entry = m_outcomes[record.id];
    entry.press = press;
    entry.action = action;
    entry.row = rowOf(record.id);
    updateLoading();
    // Awaited before the screen renders the press: the outcome standing beside the row gives way to its room, not to
    // nothing, so the rows below stay where the user sees them.
    outcome->expect(control);
    render();

    const FirmAPIClient client = m_apiClient;
    const std::string token = m_token;
    const std::string id = record.id;
    runPressedTask(
        this,
        [client, token, id, action] {
            return action == EnterpriseProvisioningAction::resendInvite
                ? resendEnterpriseProvisioningInvite(client, id, token, untiedFromPage())
                : scheduleEnterpriseProvisioningSuspension(client, id, token, untiedFromPage());
        },
        [this, action, id, press, outcome](std::shared_future<EnterpriseProvisioningRecord> result) {
            m_writing.erase(id);
            try {
                result.get();
            } catch (...) {
                m_errorMessage = genericErrorDescription(std::current_exception());
                m_errorBesideRow = true;
                m_errorRoomKept = false;
                press->running = false;
                press->error = m_errorMessage;
                updateLoading();
                render();
                return;
            }
            // The service's fresh list replaces ours; the returned record is not patched in.
            std::string notice(action == EnterpriseProvisioningAction::resendInvite ? resentNotice : scheduledNotice);
            load(
                notice,
                [press, notice, outcome](const std::optional<std::string> &error) {
                    press->running = false;
                    if (error)
                        press->error = error;
                    else
                        press->success = notice;
                    outcome->update();
                },
                false, id);
        });
}

void EnterpriseClientsView::presentCreate()
{
    if (!canCreate() || isPresentingCreate())
        return;
    QPointer<EnterpriseClientsView> self(this);
    auto *sheet = new EnterpriseProvisioningCreateView(
        *m_options,
        [self](const EnterpriseProvisioningCreateRequest &request, EnterpriseProvisioningCreateView::Completion done) {
            if (self)
                self->submitCreate(request, std::move(done));
        },
        this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_sheet = sheet;
    sheet->open();
}

void EnterpriseClientsView::submitCreate(const EnterpriseProvisioningCreateRequest &request,
                                         std::function<void(std::exception_ptr)> done)
{
    const FirmAPIClient client = m_apiClient;
    const std::string token = m_token;
    // Runs through the screen, not the sheet: closing the sheet does not stop the request, the reload or the
    // notice; leaving the screen does not stop the request.
    runPressedTask(
        this, [client, token, request] { return createEnterpriseProvisioning(client, request, token, untiedFromPage()); },
        [this, done](std::shared_future<EnterpriseProvisioningRecord> result) {
            try {
                result.get();
            } catch (...) {
                done(std::current_exception());
                return;
            }
            const quint64 mark = announcementMark();
            refresh(std::string(createdNotice), [this, done, mark](const std::optional<std::string> &error) {
                // The notice tells how the invitation reaches the company; no row stands for a creation.
                if (!error)
                    announceOutcome(m_noticeLabel, mark);
                done(nullptr);
            });
        });
}

void EnterpriseClientsView::render()
{
    m_refreshButton->setEnabled(!m_isLoading);
    m_createButton->setEnabled(canCreate());
    m_quotaBox->setVisible(m_options.has_value());
    if (m_options) {
        m_quota->setText(QStringLiteral("名额 %1 / %2").arg(m_options->quotaUsed).arg(m_options->quota));
        m_remaining->setText(QStringLiteral("剩余 %1").arg(m_options->quotaRemaining));
    }

    const bool showProgress = m_isLoading && m_records.empty();
    const bool showError = !showProgress && m_errorMessage && m_records.empty();
    m_progress->setVisible(showProgress);
    m_errorPanel->setVisible(showError);
    m_listPage->setVisible(!showProgress && !showError);

    if (showError) {
        while (QLayoutItem *item = m_errorPanelLayout->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        auto *panel = new UnavailablePlaceholder(QStringLiteral("暂时无法加载"),
                                                 QStringLiteral("exclamationmark.triangle"),
                                                 boundedErrorText(*m_errorMessage), m_errorPanel);
        panel->setObjectName(QStringLiteral("errorPanel"));
        if (auto *description = panel->findChild<QLabel *>(QStringLiteral("placeholderDescription"))) {
            // An error without break opportunities is clipped rather than widening the page.
            description->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            keepWholeError(description, m_errorMessage);
        }
        m_errorPanelLayout->addWidget(panel);
    }

    // A press's success shows once, beside its row (or where its row was, the record gone from the list): the notice
    // above the list is drawn for a creation only.
    m_noticeLabel->setVisible(m_notice && !m_noticeForRow);
    m_noticeLabel->setText(m_notice ? qtText(*m_notice) : QString());

    std::optional<QString> warning;
    if (m_options && !m_options->verified)
        warning = QStringLiteral("律所完成核验后才能开通企业版。");
    else if (m_options && !m_options->featureEnabled)
        warning = QStringLiteral("平台尚未为本所开启企业版客户功能。");
    m_warning->setVisible(warning.has_value());
    m_warning->setText(warning.value_or(QString()));

    // With rows on screen a failure would otherwise report nothing; a press's shows beside its row.
    const bool showErrorLine = m_errorMessage && !m_records.empty() && !m_errorBesideRow;
    // Taken away by a start, its words are gone but its room stays until an answer: the rows stay under the pointer.
    QSizePolicy errorRoom = m_errorLine->sizePolicy();
    errorRoom.setRetainSizeWhenHidden(m_errorRoomKept && !showErrorLine);
    m_errorLine->setSizePolicy(errorRoom);
    m_errorLine->setVisible(showErrorLine);
    if (showErrorLine || !m_errorRoomKept) {
        m_errorLine->setText(showErrorLine ? boundedErrorText(*m_errorMessage) : QString());
        keepWholeError(m_errorLine, showErrorLine ? m_errorMessage : std::nullopt);
    }

    m_scroll->setVisible(!m_records.empty());
    m_emptyPlaceholder->setVisible(m_records.empty());
    renderRows();
    keepOutcomesWithTheirRows();
    for (const auto &[id, outcome] : m_outcomes)
        outcome.outcome->update();
}

void EnterpriseClientsView::renderRows()
{
    // Rows already built are brought in place to the record at their index; the others are built when they come
    // into view. Rows past the new count go first.
    m_rowStack->setCount(int(m_records.size()));
    m_rowStack->forEachBuilt<EnterpriseProvisioningRow>([this](int index, EnterpriseProvisioningRow *row) {
        const EnterpriseProvisioningRecord &record = m_records[std::size_t(index)];
        if (!(row->record() == record))
            row->setRecord(record);
        row->setActionsEnabled(!m_writing.contains(record.id));
    });
}

QWidget *EnterpriseClientsView::makeRow(int index)
{
    auto *row = new EnterpriseProvisioningRow(m_records.at(std::size_t(index)), m_rowStack);
    row->setActionsEnabled(!m_writing.contains(row->record().id));
    connect(row, &EnterpriseProvisioningRow::actionRequested, this, [this, row](EnterpriseProvisioningAction action) {
        // The record the row shows as it is pressed, copied before the press renders anything.
        performFrom(action, EnterpriseProvisioningRecord(row->record()), buttonFor(action, row));
    });
    return row;
}

} // namespace varnel
