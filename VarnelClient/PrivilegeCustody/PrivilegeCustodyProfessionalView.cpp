#include "PrivilegeCustody/PrivilegeCustodyProfessionalView.h"

#include "Behaviour/ApplicationBehaviour.h"
#include "Behaviour/PressOutcome.h"
#include "Behaviour/RowBehaviour.h"
#include "Behaviour/WriteButton.h"
#include "Layout/LazyStack.h"
#include "PrivilegeCustody/PrivilegeCustodyCalls.h"
#include "Session/SessionStore.h"
#include "Theme/MacTheme.h"
#include "Theme/ServiceText.h"
#include "Theme/StatusPill.h"
#include "Theme/ThemeWidgets.h"
#include "Transport/BackgroundTask.h"
#include "Transport/OneTimeCodeBroker.h"
#include "Transport/TransportError.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFrame>
#include <QGridLayout>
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
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <utility>

namespace varnel {

namespace {

using MacTheme::TextStyle;
using Outcome = PrivilegeCustodyProfessionalOutcome;
using Treatment = PrivilegeCustodyProfessionalTreatment;

constexpr std::array outcomeChoices { Outcome::claimSupported, Outcome::claimNotSupported, Outcome::needsInformation };
constexpr std::array treatmentChoices { Treatment::undetermined, Treatment::withholdRecommended,
                                        Treatment::redactRecommended, Treatment::produceRecommended };

QString outcomeTitle(Outcome outcome)
{
    switch (outcome) {
    case Outcome::claimSupported: return QStringLiteral("候选主张有支持");
    case Outcome::claimNotSupported: return QStringLiteral("候选主张不受支持");
    case Outcome::needsInformation: return QStringLiteral("需要补充信息");
    }
    return {};
}

QString treatmentTitle(Treatment treatment)
{
    switch (treatment) {
    case Treatment::undetermined: return QStringLiteral("待进一步判断");
    case Treatment::withholdRecommended: return QStringLiteral("建议暂不提供");
    case Treatment::redactRecommended: return QStringLiteral("建议遮蔽后提供");
    case Treatment::produceRecommended: return QStringLiteral("建议提供");
    }
    return {};
}

QString qtText(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// The card's text for a failure: the error's own sentence.
QString wholeFailureText(const std::exception_ptr &error)
{
    return QString::fromStdString(errorText(error, "特权候选响应不满足严格合同。"));
}

QString failureText(const std::exception_ptr &error)
{
    return boundedErrorText(wholeFailureText(error));
}

QLineEdit *labelledField(const QString &title, QGridLayout *grid, QWidget *parent)
{
    const int row = grid->rowCount();
    QLabel *label = MacTheme::label(title, MacTheme::font(TextStyle::body), MacTheme::primaryText(), parent);
    grid->addWidget(label, row, 0);
    QLineEdit *field = roundedField(QString(), parent);
    field->setMinimumWidth(120);
    // Read by its label: the two digests and the code look alike empty.
    label->setBuddy(field);
    grid->addWidget(field, row, 1);
    return field;
}

// The queue shows about five rows at a time and scrolls inside the card, so the form under it stays in reach
// with a long queue.
constexpr int queueViewHeight = 330;

} // namespace

PrivilegeCustodyAssignmentRow::PrivilegeCustodyAssignmentRow(const PrivilegeCustodyProfessionalAssignment &assignment,
                                                             QWidget *parent)
    : QWidget(parent), m_assignment(assignment)
{
    setObjectName(QStringLiteral("privilegeCustodyAssignmentRow"));
    // The row's line, and beside it the outcome of its 选择 where the card's own line is out of view.
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(12, 10, 12, 10);
    outer->setSpacing(6);
    auto *line = new QWidget(this);
    outer->addWidget(line);
    auto *row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    auto *lines = new QVBoxLayout;
    lines->setSpacing(3);
    // The matter and the assignment's status wrap whole.
    m_matter = new NaturalWidthLabel(QString(), MacTheme::font(TextStyle::subheadline, QFont::DemiBold),
                                     MacTheme::primaryText(), 0, this);
    m_matter->setObjectName(QStringLiteral("privilegeCustodyMatter"));
    lines->addWidget(m_matter);
    m_status = new NaturalWidthLabel(QString(), MacTheme::font(TextStyle::caption), MacTheme::secondaryText(), 0, this);
    m_status->setObjectName(QStringLiteral("privilegeCustodyAssignmentStatus"));
    lines->addWidget(m_status);
    row->addLayout(lines, 1);
    m_pill = new StatusPill(QString(), MacTheme::warning(), this);
    m_pill->setObjectName(QStringLiteral("privilegeCustodyConflictPill"));
    row->addWidget(m_pill);
    m_select = new QPushButton(QStringLiteral("选择"), this);
    m_select->setObjectName(QStringLiteral("privilegeCustodySelectButton"));
    m_select->installEventFilter(this);
    connect(m_select, &QPushButton::clicked, this,
            [this] { Q_EMIT selectRequested(m_assignment, std::exchange(m_pointerDown, false)); });
    chooseWithKeys(m_select);
    row->addWidget(m_select);
    render();
}

void PrivilegeCustodyAssignmentRow::setAssignment(const PrivilegeCustodyProfessionalAssignment &assignment)
{
    if (assignment == m_assignment)
        return;
    m_assignment = assignment;
    render();
}

void PrivilegeCustodyAssignmentRow::setIdle(bool idle)
{
    m_idle = idle;
    m_select->setEnabled(m_idle && m_assignment.canSubmitOpinion());
}

QString PrivilegeCustodyAssignmentRow::statusLine() const
{
    return m_status->text();
}

void PrivilegeCustodyAssignmentRow::render()
{
    showsRecord(this, qtText(m_assignment.id));
    // Both are checked forms (a UUID, one of two statuses): nothing in them can reorder the line.
    m_matter->setText(QStringLiteral("事项 ") + qtText(m_assignment.matterID));
    m_status->setText(QStringLiteral("分派 ") + qtText(m_assignment.status) + QStringLiteral(" · 冲突 ")
                      + qtText(toWire(m_assignment.conflictStatus)));
    const bool open = m_assignment.canSubmitOpinion();
    m_pill->setText(open ? QStringLiteral("冲突已清除") : QStringLiteral("等待管理员冲突结论"));
    m_pill->setColor(open ? MacTheme::success() : MacTheme::warning());
    m_select->setEnabled(m_idle && open);
}

bool PrivilegeCustodyAssignmentRow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_select && event->type() == QEvent::MouseButtonPress)
        m_pointerDown = true;
    else if (watched == m_select && event->type() == QEvent::KeyPress)
        m_pointerDown = false;
    return QWidget::eventFilter(watched, event);
}

void PrivilegeCustodyAssignmentRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    painter.fillPath(path, MacTheme::elevatedBackground());
    painter.setPen(QPen(MacTheme::surfaceStroke(), 1));
    painter.drawPath(path);
}

PrivilegeCustodyProfessionalView::PrivilegeCustodyProfessionalView(SessionStore *sessionStore, FirmAPIClient apiClient,
                                                                   QWidget *parent)
    : MacCard(20, false, parent), m_sessionStore(sessionStore), m_apiClient(std::move(apiClient))
{
    setObjectName(QStringLiteral("privilegeCustodyProfessionalView"));
    // Wrapped texts take the height their width needs; a cap at the size hint would cut them off.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    QVBoxLayout *column = contentLayout();
    column->setSpacing(14);

    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    auto *title = MacTheme::label(QStringLiteral("特权候选专业队列"), MacTheme::font(TextStyle::title3, QFont::DemiBold),
                                  MacTheme::primaryText(), this);
    title->setMinimumWidth(1);
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    header->addWidget(title, 1);
    auto *pill = new StatusPill(QStringLiteral("基础版 · 原生 MFA"), MacTheme::warning(), this);
    pill->setObjectName(QStringLiteral("privilegeCustodyPill"));
    header->addWidget(pill);
    m_refresh = new QPushButton(QStringLiteral("刷新"), this);
    m_refresh->setObjectName(QStringLiteral("privilegeCustodyRefreshButton"));
    // The page holds four "刷新": each says which panel it reloads.
    m_refresh->setAccessibleDescription(QStringLiteral("特权候选专业队列"));
    connect(m_refresh, &QPushButton::clicked, this, &PrivilegeCustodyProfessionalView::load);
    header->addWidget(m_refresh);
    column->addLayout(header);

    column->addWidget(new NaturalWidthLabel(qtText(PrivilegeCustodyProfessionalContract::candidateNotice),
                                            MacTheme::font(TextStyle::footnote, QFont::Medium),
                                            MacTheme::legible(MacTheme::warning()), 0, this));

    m_emptyQueue = MacTheme::label(QStringLiteral("当前没有服务端分派。"), MacTheme::font(TextStyle::subheadline),
                                   MacTheme::secondaryText(), this);
    m_emptyQueue->setObjectName(QStringLiteral("privilegeCustodyEmptyQueue"));
    column->addWidget(m_emptyQueue);
    m_queueScroll = new QScrollArea(this);
    m_queueScroll->setObjectName(QStringLiteral("privilegeCustodyQueueScroll"));
    m_queueScroll->setAccessibleName(QStringLiteral("特权候选专业队列"));
    m_queueScroll->setWidgetResizable(true);
    m_queueScroll->setFrameShape(QFrame::NoFrame);
    m_queueScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list = new LazyStack(
        [this](int index) {
            auto *row = new PrivilegeCustodyAssignmentRow(m_assignments.at(std::size_t(index)), m_list);
            row->setIdle(!m_isLoading && !m_isSubmitting);
            connect(row, &PrivilegeCustodyAssignmentRow::selectRequested, this,
                    [this](const PrivilegeCustodyProfessionalAssignment &assignment, bool withPointer) {
                        m_chosenWithPointer = withPointer;
                        select(assignment);
                    });
            if (m_pressOutcome)
                m_pressOutcome->follow(row->selectButton());
            return row;
        },
        8, m_queueScroll);
    m_list->setObjectName(QStringLiteral("privilegeCustodyQueue"));
    m_queueScroll->setWidget(m_list);
    m_queueScroll->viewport()->setAutoFillBackground(false);
    m_list->setAutoFillBackground(false);
    column->addWidget(m_queueScroll);

    m_divider = faintDivider(this);
    column->addWidget(m_divider);
    m_entriesHeading = MacTheme::label(QStringLiteral("已通过冲突与保管链门禁的候选元数据"),
                                       MacTheme::font(TextStyle::subheadline, QFont::DemiBold), MacTheme::primaryText(),
                                       this);
    column->addWidget(m_entriesHeading);
    m_noEntries = MacTheme::label(QStringLiteral("当前分派没有可复核候选条目。"), MacTheme::font(TextStyle::footnote),
                                  MacTheme::secondaryText(), this);
    m_noEntries->setObjectName(QStringLiteral("privilegeCustodyNoEntries"));
    column->addWidget(m_noEntries);

    m_form = new QWidget(this);
    m_form->setObjectName(QStringLiteral("privilegeCustodyForm"));
    auto *form = new QVBoxLayout(m_form);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(14);
    form->addWidget(labelledPicker(QStringLiteral("候选条目"), &m_entryPicker, m_form));
    m_entryPicker->setObjectName(QStringLiteral("privilegeCustodyEntryPicker"));
    connect(m_entryPicker, &QComboBox::activated, this, [this](int index) {
        if (index <= 0 || std::size_t(index) > m_entries.size())
            m_selectedEntryID.reset();
        else
            m_selectedEntryID = m_entries[std::size_t(index - 1)].id;
        render();
    });
    form->addWidget(labelledPicker(QStringLiteral("专业结论"), &m_outcomePicker, m_form));
    m_outcomePicker->setObjectName(QStringLiteral("privilegeCustodyOutcomePicker"));
    for (const Outcome outcome : outcomeChoices)
        m_outcomePicker->addItem(outcomeTitle(outcome));
    connect(m_outcomePicker, &QComboBox::activated, this,
            [this](int index) { m_outcome = outcomeChoices.at(std::size_t(index)); });
    form->addWidget(labelledPicker(QStringLiteral("建议处理"), &m_treatmentPicker, m_form));
    m_treatmentPicker->setObjectName(QStringLiteral("privilegeCustodyTreatmentPicker"));
    for (const Treatment treatment : treatmentChoices)
        m_treatmentPicker->addItem(treatmentTitle(treatment));
    connect(m_treatmentPicker, &QComboBox::activated, this,
            [this](int index) { m_treatment = treatmentChoices.at(std::size_t(index)); });
    auto *fields = new QGridLayout;
    fields->setHorizontalSpacing(10);
    fields->setVerticalSpacing(14);
    fields->setColumnStretch(1, 1);
    m_reasoning = labelledField(QStringLiteral("专业论证 SHA-256"), fields, m_form);
    m_reasoning->setObjectName(QStringLiteral("privilegeCustodyReasoningField"));
    m_evidence = labelledField(QStringLiteral("复核证据 SHA-256"), fields, m_form);
    m_evidence->setObjectName(QStringLiteral("privilegeCustodyEvidenceField"));
    m_totp = labelledField(QStringLiteral("6–8 位动态码（仅本次内存使用）"), fields, m_form);
    form->addLayout(fields);
    m_totp->setObjectName(QStringLiteral("privilegeCustodyCodeField"));
    m_totp->setEchoMode(QLineEdit::Password);
    m_submit = new QPushButton(m_form);
    guardWriteButton(m_submit);
    m_submit->setObjectName(QStringLiteral("privilegeCustodySubmitButton"));
    connect(m_submit, &QPushButton::clicked, this, &PrivilegeCustodyProfessionalView::submitOpinion);
    // Return typed in the code field submits when the button may, as in every other code field.
    connect(m_totp, &QLineEdit::returnPressed, m_submit, [submit = m_submit] {
        if (submit->isEnabled() && submit->isVisible())
            submit->click();
    });
    form->addWidget(m_submit, 0, Qt::AlignLeft);
    column->addWidget(m_form);

    column->addWidget(new NaturalWidthLabel(
        QStringLiteral("冲突写入仅属于严格管理员接口；本客户端只读冲突状态。候选条目只来自服务端当前复核人队列，提交前后均重新读取分派与条目，禁止手填身份或候选 ID。"),
        MacTheme::font(TextStyle::footnote), MacTheme::secondaryText(), 0, this));
    m_success = new MessageLine(QStringLiteral("checkmark.shield.fill"), MacTheme::success(), this);
    m_success->setObjectName(QStringLiteral("privilegeCustodySuccess"));
    column->addWidget(m_success);
    m_error = new MessageLine(QStringLiteral("exclamationmark.triangle.fill"), MacTheme::danger(), this);
    m_error->setObjectName(QStringLiteral("privilegeCustodyError"));
    column->addWidget(m_error);

    m_outcomePicker->setCurrentIndex(2);
    m_treatmentPicker->setCurrentIndex(0);
    // A 选择's refusal shows beside it where the lines above are out of view, the rows staying where they are.
    m_pressOutcome = new PressOutcome(this, [this] {
        return PressOutcome::State { m_isLoading || m_isSubmitting, m_errorMessage, m_successMessage,
                                     m_error->toolTip() };
    });
    m_pressOutcome->setOwnLines(m_error, m_success);
    render();
}

PrivilegeCustodyProfessionalView::~PrivilegeCustodyProfessionalView()
{
    m_stop.request_stop();
    // A write still running outlives the card: it sends the code the user typed for it.
    *m_codeLeftBehind = m_totp->text().toStdString();
}

void PrivilegeCustodyProfessionalView::showEvent(QShowEvent *event)
{
    MacCard::showEvent(event);
    if (!m_appeared) {
        m_appeared = true;
        load();
    }
}

void PrivilegeCustodyProfessionalView::load()
{
    loadThen({});
}

void PrivilegeCustodyProfessionalView::loadThen(std::function<void()> then)
{
    if (!m_sessionStore || !m_sessionStore->professionalSession()) {
        m_assignments.clear();
        m_errorMessage = QStringLiteral("当前没有经过 MFA 的原生专业会话，队列保持不可用。");
        render();
        if (then)
            then();
        return;
    }
    const FirmProfessionalNativeSession session = *m_sessionStore->professionalSession();
    m_isLoading = true;
    render();
    runInBackground(
        this,
        [client = m_apiClient, session, stop = m_stop.get_token()] {
            return loadPrivilegeCustodyProfessionalQueue(client, session, stop);
        },
        [this, then = std::move(then)](const auto &future) {
            try {
                m_assignments = future.get();
                const bool stillOpen = m_selectedAssignmentID
                    && std::any_of(m_assignments.begin(), m_assignments.end(), [this](const auto &assignment) {
                           return assignment.id == *m_selectedAssignmentID && assignment.canSubmitOpinion();
                       });
                if (m_selectedAssignmentID && !stillOpen) {
                    m_selectedAssignmentID.reset();
                    m_selectedEntryID.reset();
                    m_entries.clear();
                }
                m_errorMessage.reset();
            } catch (...) {
                m_assignments.clear();
                m_errorMessage = failureText(std::current_exception());
                m_wholeError = wholeFailureText(std::current_exception());
            }
            m_isLoading = false;
            render();
            if (then)
                then();
        });
}

void PrivilegeCustodyProfessionalView::select(PrivilegeCustodyProfessionalAssignment assignment)
{
    const bool withPointer = std::exchange(m_chosenWithPointer, false);
    if (!assignment.canSubmitOpinion())
        return;
    // What the choice opened shows under the queue, out of view when the queue is long. Chosen with the pointer,
    // the page stays where it is: the rows, the pressed 选择 among them, stay under the pointer. A refusal shows
    // beside the 选择 (see PressOutcome).
    open(assignment, false, [this, withPointer] {
        if (!withPointer && m_selectedAssignmentID)
            showUnderChoice(m_form->isVisible() ? m_form : static_cast<QWidget *>(m_noEntries));
    });
}

void PrivilegeCustodyProfessionalView::showUnderChoice(QWidget *opened)
{
    // The keyboard stays on the 选择 it pressed: the page shows as much of what opened as it can with that button
    // still in view, its ring with it.
    QWidget *kept = window()->focusWidget();
    QScrollArea *page = nullptr;
    for (QWidget *ancestor = parentWidget(); ancestor && !page; ancestor = ancestor->parentWidget())
        page = qobject_cast<QScrollArea *>(ancestor);
    if (!kept || !m_list->isAncestorOf(kept) || !page || !page->widget() || !page->widget()->isAncestorOf(this)) {
        bringIntoView(opened);
        return;
    }
    constexpr int margin = 8;
    settlePage(page);
    const QWidget *content = page->widget();
    QScrollBar *bar = page->verticalScrollBar();
    const int view = page->viewport()->height();
    const int openedTop = opened->mapTo(content, QPoint()).y();
    const int keptTop = kept->mapTo(content, QPoint()).y();
    int value = bar->value();
    if (openedTop < value)
        value = openedTop;
    else if (const int bottom = openedTop + std::min(opened->height(), view); bottom > value + view)
        value = bottom - view;
    bar->setValue(std::clamp(value, keptTop + kept->height() + margin - view, keptTop - margin));
}

void PrivilegeCustodyProfessionalView::open(const PrivilegeCustodyProfessionalAssignment &assignment, bool keepSuccess,
                                            std::function<void()> then)
{
    if (!m_sessionStore || !m_sessionStore->professionalSession()) {
        if (then)
            then();
        return;
    }
    const FirmProfessionalNativeSession session = *m_sessionStore->professionalSession();
    m_selectedAssignmentID = assignment.id;
    m_selectedEntryID.reset();
    m_entries.clear();
    if (!keepSuccess)
        m_successMessage.reset();
    m_isLoading = true;
    render();
    runInBackground(
        this,
        [client = m_apiClient, id = assignment.id, session, stop = m_stop.get_token()] {
            return loadPrivilegeCustodyProfessionalEntries(client, id, session, stop);
        },
        [this, then = std::move(then)](const auto &future) {
            try {
                m_entries = future.get();
                if (m_entries.empty())
                    m_selectedEntryID.reset();
                else
                    m_selectedEntryID = m_entries.front().id;
                m_errorMessage.reset();
            } catch (...) {
                m_selectedAssignmentID.reset();
                m_errorMessage = failureText(std::current_exception());
                m_wholeError = wholeFailureText(std::current_exception());
            }
            m_isLoading = false;
            render();
            if (then)
                then();
        });
}

void PrivilegeCustodyProfessionalView::submitOpinion()
{
    if (!m_selectedAssignmentID || !m_selectedEntryID || !m_sessionStore || !m_sessionStore->professionalSession()) {
        m_errorMessage = QStringLiteral("请选择服务端发现的候选条目。");
        render();
        showOutcome();
        return;
    }
    const std::string assignmentID = *m_selectedAssignmentID;
    const std::string entryID = *m_selectedEntryID;
    const FirmProfessionalNativeSession session = *m_sessionStore->professionalSession();
    m_isSubmitting = true;
    m_errorMessage.reset();
    m_successMessage.reset();

    std::optional<PrivilegeCustodyProfessionalOpinionDraft> draft;
    try {
        draft.emplace(m_outcome, m_treatment, m_reasoning->text().toStdString(), m_evidence->text().toStdString());
    } catch (const PrivilegeCustodyProfessionalError &error) {
        m_errorMessage = QString::fromStdString(error.message());
        finishSubmission();
        return;
    }
    render();
    runInBackground(
        this,
        // Not bound to the card: leaving the page neither stops the write nor changes its code.
        [client = m_apiClient, assignmentID, entryID, draft = *draft, session, provider = fieldCodeProvider()] {
            return submitPrivilegeCustodyProfessionalOpinion(client, assignmentID, entryID, draft, session, provider);
        },
        [this, assignmentID](const auto &future) {
            try {
                future.get();
            } catch (...) {
                m_errorMessage = failureText(std::current_exception());
                m_wholeError = wholeFailureText(std::current_exception());
                finishSubmission();
                return;
            }
            m_successMessage = QStringLiteral("专业意见已通过资源绑定单次 step-up 登记。");
            m_reasoning->clear();
            m_evidence->clear();
            render();
            loadThen([this, assignmentID] {
                const auto reopened = std::find_if(m_assignments.begin(), m_assignments.end(), [&](const auto &a) {
                    return a.id == assignmentID && a.canSubmitOpinion();
                });
                if (reopened == m_assignments.end())
                    finishSubmission();
                else
                    open(*reopened, true, [this] { finishSubmission(); });
            });
        });
}

void PrivilegeCustodyProfessionalView::finishSubmission()
{
    m_isSubmitting = false;
    m_totp->clear();
    render();
    if (m_errorMessage)
        focusCodeFieldAgain(m_totp, m_form);
    showOutcome();
}

void PrivilegeCustodyProfessionalView::showOutcome()
{
    // The lines sit under the form's button, below the page's edge when the button was pressed there.
    for (QWidget *line : { static_cast<QWidget *>(m_error), static_cast<QWidget *>(m_success) }) {
        if (line->isVisible()) {
            bringIntoView(line);
            return;
        }
    }
}

OneTimeCodeProvider PrivilegeCustodyProfessionalView::fieldCodeProvider()
{
    // The code is the field's text when the challenge arrives, read on the main thread; once the card is gone,
    // the text its field held last.
    return [guard = QPointer<PrivilegeCustodyProfessionalView>(this),
            leftBehind = m_codeLeftBehind](std::stop_token stop) -> std::string {
        return waitUnlessStopped(onMainThread([guard, leftBehind] {
                                     if (guard)
                                         return guard->m_totp->text().toStdString();
                                     return std::exchange(*leftBehind, std::string());
                                 }),
                                 stop);
    };
}

std::vector<PrivilegeCustodyAssignmentRow *> PrivilegeCustodyProfessionalView::rows() const
{
    std::vector<PrivilegeCustodyAssignmentRow *> built;
    for (QWidget *item : m_list->builtItems())
        built.push_back(static_cast<PrivilegeCustodyAssignmentRow *>(item));
    return built;
}

void PrivilegeCustodyProfessionalView::renderEntryPicker()
{
    // Rebuilt only when the list differs from the one shown, so an open menu is not reset by an unrelated render.
    QStringList wanted { QStringLiteral("请选择") };
    for (const auto &entry : m_entries)
        wanted << isolated(qtText(entry.subjectSummary)) + QStringLiteral(" · ") + isolated(qtText(entry.communicationDate));
    QStringList shown;
    for (int i = 0; i < m_entryPicker->count(); ++i) {
        const QVariant whole = m_entryPicker->itemData(i, wholeTextRole);
        shown << (whole.isValid() ? whole.toString() : m_entryPicker->itemText(i));
    }
    if (shown != wanted) {
        const QSignalBlocker blocker(m_entryPicker);
        m_entryPicker->clear();
        addPickerItems(m_entryPicker, wanted);
    }
    int current = 0;
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        if (m_selectedEntryID && m_entries[i].id == *m_selectedEntryID)
            current = int(i) + 1;
    }
    const QSignalBlocker blocker(m_entryPicker);
    m_entryPicker->setCurrentIndex(current);
}

void PrivilegeCustodyProfessionalView::render()
{
    m_refresh->setEnabled(!m_isLoading);

    const bool showQueue = !m_assignments.empty() || m_isLoading;
    m_emptyQueue->setVisible(!showQueue);
    m_queueScroll->setVisible(showQueue);
    // Rows are updated in place: a reload keeps the widgets of the rows it still shows.
    m_list->setCount(int(m_assignments.size()));
    const auto built = rows();
    for (std::size_t i = 0; i < built.size(); ++i) {
        if (!built[i])
            continue;
        built[i]->setAssignment(m_assignments[i]);
        built[i]->setIdle(!m_isLoading && !m_isSubmitting);
    }
    // As tall as its rows (all of one height but one holding an outcome), up to the view's height; rows not built
    // yet count too.
    int rowHeight = 0;
    for (const PrivilegeCustodyAssignmentRow *row : built)
        if (row)
            rowHeight = rowHeight == 0 ? row->sizeHint().height() : std::min(rowHeight, row->sizeHint().height());
    const int count = int(m_assignments.size());
    m_queueScroll->setFixedHeight(count == 0 ? 0 : std::min(queueViewHeight, count * (rowHeight + 8) - 8));

    const bool selected = m_selectedAssignmentID.has_value();
    const bool showForm = selected && (!m_entries.empty() || m_isLoading);
    m_divider->setVisible(selected);
    m_entriesHeading->setVisible(selected);
    m_noEntries->setVisible(selected && !showForm);
    m_form->setVisible(showForm);
    renderEntryPicker();
    m_outcomePicker->setCurrentIndex(int(std::find(outcomeChoices.begin(), outcomeChoices.end(), m_outcome)
                                         - outcomeChoices.begin()));
    m_treatmentPicker->setCurrentIndex(int(std::find(treatmentChoices.begin(), treatmentChoices.end(), m_treatment)
                                           - treatmentChoices.begin()));
    m_submit->setText(m_isSubmitting ? QStringLiteral("提交中…") : QStringLiteral("通过 step-up 登记专业意见"));
    m_submit->setEnabled(!m_isSubmitting && m_selectedEntryID.has_value());

    m_success->setVisible(m_successMessage.has_value());
    m_success->setText(m_successMessage.value_or(QString()));
    m_error->setVisible(m_errorMessage.has_value());
    m_error->setText(m_errorMessage.value_or(QString()));
    // The whole failure while the line shows it cut.
    const bool cut = m_errorMessage && *m_errorMessage == boundedErrorText(m_wholeError);
    m_error->setToolTip(cut ? boundedErrorToolTip(m_wholeError) : QString());
    if (m_pressOutcome)
        m_pressOutcome->update();
}

} // namespace varnel
