/*
 * Shows a modal form for the first action an assignment offers, checks what is typed, and sends it
 * as a draft through a step-up write. The action picks the title, the fields, the checks and the
 * draft, so those switches have to change together. Edits, choices, the validity timer and the end
 * of a write all lead to render, which alone decides whether the submit button is on. The write
 * takes copies of what it needs and may outlive the sheet, while the code broker belongs to the
 * sheet and is cancelled when the sheet goes. The clock passed in serves the form's time checks
 * and the write alike.
 */
#include "Professional/ProfessionalActionSheet.h"

#include "Behaviour/OneTimeCodeSheet.h"
#include "Behaviour/SheetBehaviour.h"
#include "Behaviour/WriteButton.h"
#include "Layout/PageScaffold.h"
#include "Professional/ProfessionalCodeSheets.h"
#include "Professional/ProfessionalScreenSupport.h"
#include "Professional/ProfessionalTaskBox.h"
#include "Session/SessionStore.h"
#include "Theme/MacButtonStyle.h"
#include "Theme/MacTheme.h"
#include "Theme/SymbolTile.h"
#include "Theme/ThemeWidgets.h"
#include "Theme/UnavailablePlaceholder.h"
#include "Transport/OneTimeCodeBroker.h"
#include "Transport/StepUpWrite.h"
#include "Transport/UnicodeText.h"
#include "Transport/ValueForms.h"
#include "Workspace/WorkspaceStore.h"

#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimeZone>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace varnel {

namespace {

using MacTheme::TextStyle;
using Kind = BaseProfessionalClientError::Kind;

// Spaces alone count as 0, so a field holding only blanks fails every minimum length. For example,
// "  ab " counts as 2.
std::size_t trimmedLength(const QString &text)
{
    return unicode::graphemeCount(unicode::trimmed(text.toStdString()));
}

// The text is tested as typed, without trimming, because makeDraft also sends the digests as
// typed.
bool passesDigestTest(const QString &text)
{
    return isSHA256HexAnyForm(text.toStdString());
}

// Keeps milliseconds, the finest step a QDateTime holds.
Instant toInstant(const QDateTime &moment)
{
    return Instant(std::chrono::milliseconds(moment.toMSecsSinceEpoch()));
}

// The way back from toInstant. The result is in UTC, so a caller that shows it to the user
// converts it to local time first.
QDateTime toDateTime(Instant instant)
{
    return QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(instant.time_since_epoch()).count(), Qt::UTC);
}

} // namespace

// The order matters: the fields are built first, then the error line and the submit button, then
// the text signals are connected, and render comes last because it uses all of them. The broker is
// made in the initialiser list, as the code sheet needs it.
ProfessionalActionSheet::ProfessionalActionSheet(FirmAPIClient apiClient, BaseProfessionalAssignment assignment,
                                                 std::function<void()> onCompleted,
                                                 std::function<void()> onNeedsRefresh, SessionStore *session,
                                                 WorkspaceStore *workspace, QWidget *parent, InstantClock now)
    : QDialog(parent), m_apiClient(std::move(apiClient)), m_assignment(std::move(assignment)),
      m_onCompleted(std::move(onCompleted)), m_onNeedsRefresh(std::move(onNeedsRefresh)), m_session(session),
      m_workspace(workspace), m_now(std::move(now)), m_broker(new OneTimeCodeBroker(this))
{
    setObjectName(QStringLiteral("professionalActionSheet"));
    setModal(true);
    setWindowTitle(title());
    setMinimumSize(680, 620);
    setAutoFillBackground(true);
    MacTheme::setBackground(this, MacTheme::ivoryPage);
    m_codeSheet = new OneTimeCodeSheet(m_broker, stepUpTOTPSheetConfiguration(), this);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(18);

    auto *header = new QHBoxLayout;
    auto *titles = new QVBoxLayout;
    titles->setSpacing(4);
    auto *titleLabel = MacTheme::label(title(), MacTheme::font(TextStyle::title2, QFont::DemiBold), MacTheme::brandNavy(), this);
    titleLabel->setObjectName(QStringLiteral("actionSheetTitle"));
    titles->addWidget(titleLabel);
    const QFont mono = monospacedFont(TextStyle::caption);
    auto *subtitleLabel = MacTheme::label(subtitle(), mono, MacTheme::secondaryText(), this);
    subtitleLabel->setObjectName(QStringLiteral("actionSheetSubtitle"));
    titles->addWidget(subtitleLabel);
    header->addLayout(titles, 1);
    auto *close = new QPushButton(QStringLiteral("关闭"), this);
    close->setObjectName(QStringLiteral("closeActionSheetButton"));
    // Push buttons in a QDialog are auto-default unless told otherwise, and Return in a text field
    // could then close the form and lose what was typed.
    close->setAutoDefault(false);
    close->setFlat(true);
    close->setMinimumHeight(44);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    header->addWidget(close, 0, Qt::AlignTop);
    column->addLayout(header);

    auto *scroll = new QScrollArea(this);
    // It holds the form's stops and is none itself: a press on its bar (a drag) leaves the keyboard where it is.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setObjectName(QStringLiteral("actionFieldsScroll"));
    // The form follows the width of the viewport, which it must do since the horizontal bar is off
    // and anything wider could not be reached.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *fields = new QWidget(scroll);
    fields->setAutoFillBackground(false);
    auto *fieldColumn = new QVBoxLayout(fields);
    fieldColumn->setContentsMargins(0, 0, 6, 0);
    fieldColumn->setSpacing(14);
    buildActionFields(fieldColumn);
    auto *notice = MacTheme::label(QStringLiteral("当前动作只提交摘要、受控引用和服务端签发版本；不表示政务提交、监管批准或法律放行。"),
                                   MacTheme::font(TextStyle::footnote, QFont::Medium), MacTheme::danger(), fields);
    notice->setWordWrap(true);
    fieldColumn->addWidget(notice);
    fieldColumn->addStretch(1);
    scroll->setWidget(fields);
    scroll->viewport()->setAutoFillBackground(false);
    column->addWidget(scroll, 1);

    // Placed outside the scroll area, so a failure stays in view wherever the form is scrolled to.
    m_error = new MessageLine(QStringLiteral("exclamationmark.triangle.fill"), MacTheme::danger(), this);
    m_error->setObjectName(QStringLiteral("actionSheetError"));
    column->addWidget(m_error);

    auto *footer = new QHBoxLayout;
    footer->addStretch(1);
    m_submit = new QPushButton(QStringLiteral("提交受控动作"), this);
    guardWriteButton(m_submit);
    m_submit->setObjectName(QStringLiteral("submitActionButton"));
    m_submit->setAutoDefault(false);
    MacPrimaryButtonStyle::apply(m_submit, MacTheme::danger(), Qt::white, 44);
    connect(m_submit, &QPushButton::clicked, this, &ProfessionalActionSheet::submit);
    footer->addWidget(m_submit);
    column->addLayout(footer);

    // The search is recursive, so it reaches the fields nested in the scroll area and in the
    // source group. It has to run after buildActionFields: a field added later would not have the
    // form judged again as it is edited.
    for (QLineEdit *field : findChildren<QLineEdit *>())
        connect(field, &QLineEdit::textChanged, this, &ProfessionalActionSheet::render);
    applySheetBehaviour(this, m_submit);
    // Sets the first state: the error line is hidden, the button is off while required fields are
    // empty, and for an opinion the validity timer starts.
    render();
}

ProfessionalActionSheet::~ProfessionalActionSheet()
{
    // Deleting the sheet does not pass through done, so a write still waiting for its code is
    // released here too. The broker is a child object and is destroyed only after this body has
    // run.
    m_broker->cancel();
}

// Only the first action counts, and later ones are ignored: a list of contractReview and
// recordOpinion gives contractReview. An empty result means there is nothing to submit, and each
// caller handles that case itself.
std::optional<BaseProfessionalAction> ProfessionalActionSheet::currentAction() const
{
    if (m_assignment.availableActions.empty())
        return std::nullopt;
    return m_assignment.availableActions.front();
}

QString ProfessionalActionSheet::title() const
{
    const auto action = currentAction();
    if (!action)
        return QStringLiteral("专业动作不可用");
    switch (*action) {
    case BaseProfessionalAction::conflictCheck: return QStringLiteral("独立冲突检查");
    case BaseProfessionalAction::contractReview: return QStringLiteral("跨境合同专业复核");
    case BaseProfessionalAction::screeningRelease: return QStringLiteral("交易方筛查受控放行");
    case BaseProfessionalAction::recordOpinion: return QStringLiteral("专业意见记录");
    case BaseProfessionalAction::withdrawOpinion: return QStringLiteral("专业意见撤回");
    }
    // Reached only by a value outside the enumerators above. The switch has no default, so the
    // compiler can warn when a new action lacks a title.
    return {};
}

QString ProfessionalActionSheet::subtitle() const
{
    // Shows the last eight characters of the id, or the whole id when it is shorter. An id ending
    // in 1234abcd with versions 3 and 7 reads "分派 …1234abcd · v3 · 资源 v7".
    return QStringLiteral("分派 …") + qtText(m_assignment.id).right(8) + QStringLiteral(" · v")
        + QString::number(m_assignment.version) + QStringLiteral(" · 资源 v") + QString::number(m_assignment.resourceVersion);
}

// The column must already be installed on a widget, since the new field takes that widget as its
// parent. The label goes into the tooltip as well, where it can still be read once text is in the
// field.
QLineEdit *ProfessionalActionSheet::addField(QVBoxLayout *column, const QString &label, const char *objectName)
{
    QLineEdit *field = roundedField(label, column->parentWidget());
    field->setObjectName(QString::fromLatin1(objectName));
    field->setMinimumHeight(44);
    field->setToolTip(label);
    column->addWidget(field);
    return field;
}

// Returns the picker unconnected. The caller ties it to its decision member, which changes only on
// activation, so the member's initial value has to match the segment shown at first.
SegmentedPicker *ProfessionalActionSheet::addChoice(QVBoxLayout *column, const QString &label, const QStringList &titles,
                                                    const char *objectName)
{
    column->addWidget(MacTheme::label(label, MacTheme::font(TextStyle::subheadline, QFont::DemiBold),
                                      MacTheme::primaryText(), column->parentWidget()));
    auto *picker = new SegmentedPicker(titles, column->parentWidget());
    picker->setObjectName(QString::fromLatin1(objectName));
    picker->setAccessibleName(label);
    column->addWidget(picker, 0, Qt::AlignLeft);
    return picker;
}

void ProfessionalActionSheet::buildSourceFields(QVBoxLayout *column)
{
    auto *group = new QWidget(column->parentWidget());
    // The layout is installed on the group before any field is added, because addField takes its
    // parent from the layout.
    auto *sources = new QVBoxLayout(group);
    sources->setContentsMargins(0, 0, 0, 0);
    sources->setSpacing(12);
    m_sourceID = addField(sources, QStringLiteral("法源 ID"), "sourceIDField");
    m_ruleVersion = addField(sources, QStringLiteral("法源版本"), "ruleVersionField");
    m_sourceURL = addField(sources, QStringLiteral("法源 HTTPS URL（可选）"), "sourceURLField");
    column->addWidget(group);
}

// Creates only the fields of the current action. Pointers to the other fields must stay null, as
// text and judgeAgainWhenTheValidityPasses rely on that to tell what was built.
void ProfessionalActionSheet::buildActionFields(QVBoxLayout *column)
{
    const auto action = currentAction();
    if (!action) {
        // With no action there are no inputs, and validationMessage keeps the submit button off.
        auto *empty = new UnavailablePlaceholder(QStringLiteral("服务端未签发动作"), QStringLiteral("lock"), {},
                                                 column->parentWidget());
        empty->setObjectName(QStringLiteral("noActionPlaceholder"));
        column->addWidget(empty);
        return;
    }
    switch (*action) {
    case BaseProfessionalAction::conflictCheck: {
        auto *picker = addChoice(column, QStringLiteral("冲突结论"), { QStringLiteral("未发现冲突"), QStringLiteral("冲突阻断") },
                                 "conflictDecisionPicker");
        // Index 0 is the first title given to addChoice, so reordering the titles means changing
        // this mapping too. No render is needed, because either conclusion asks for the same
        // fields.
        connect(picker, &SegmentedPicker::activated, this, [this](int index) {
            m_conflictDecision = index == 0 ? ProfessionalConflictDecision::cleared : ProfessionalConflictDecision::blocked;
        });
        m_conflictReference = addField(column, QStringLiteral("冲突检查引用"), "conflictReferenceField");
        buildSourceFields(column);
        m_evidenceSHA256 = addField(column, QStringLiteral("冲突证据 SHA-256"), "evidenceSHA256Field");
        break;
    }
    case BaseProfessionalAction::contractReview: {
        auto *picker = addChoice(column, QStringLiteral("专业结论"), { QStringLiteral("专业复核通过"), QStringLiteral("驳回") },
                                 "contractDecisionPicker");
        // As with the conflict choice, the index follows the order of the titles, and neither
        // decision changes which fields are required.
        connect(picker, &SegmentedPicker::activated, this, [this](int index) {
            m_contractDecision = index == 0 ? ProfessionalContractDecision::approved : ProfessionalContractDecision::rejected;
        });
        m_reason = addField(column, QStringLiteral("专业理由"), "reasonField");
        m_evidenceSHA256 = addField(column, QStringLiteral("证据 SHA-256"), "evidenceSHA256Field");
        break;
    }
    case BaseProfessionalAction::screeningRelease: {
        m_listVersion = addField(column, QStringLiteral("服务端名单版本"), "listVersionField");
        m_reason = addField(column, QStringLiteral("放行理由与限制"), "reasonField");
        m_evidenceSHA256 = addField(column, QStringLiteral("证据 SHA-256"), "evidenceSHA256Field");
        // A fixed note rather than a choice: a release draft carries no decision, only the
        // evidence, the list version and the reason.
        auto *fixed = new SymbolLabel(QStringLiteral("lock.shield"),
                                      QStringLiteral("confirmed_match 不会出现在可放行任务中；客户端不覆盖服务端动作。"),
                                      MacTheme::font(TextStyle::footnote), MacTheme::danger(), column->parentWidget(), 0);
        column->addWidget(fixed);
        break;
    }
    case BaseProfessionalAction::recordOpinion: {
        auto *picker = addChoice(column, QStringLiteral("专业意见"), { QStringLiteral("附条件批准"), QStringLiteral("退回补充") },
                                 "opinionDecisionPicker");
        m_opinionSHA256 = addField(column, QStringLiteral("意见正文 SHA-256"), "opinionSHA256Field");
        m_conditionsSHA256 = addField(column, QStringLiteral("条件清单 SHA-256"), "conditionsSHA256Field");
        // Connected after the conditions field exists, since the handler uses that pointer without
        // a check.
        connect(picker, &SegmentedPicker::activated, this, [this](int index) {
            m_opinionDecision = index == 0 ? ProfessionalOpinionDecision::approveWithConditions
                                           : ProfessionalOpinionDecision::returned;
            // Hidden, not cleared: switching back shows what was typed.
            m_conditionsSHA256->setVisible(m_opinionDecision == ProfessionalOpinionDecision::approveWithConditions);
            // The choice changes whether the conditions digest is required, and no text signal
            // fires for it, so the form has to be judged again here.
            render();
        });
        buildSourceFields(column);
        m_evidenceSHA256 = addField(column, QStringLiteral("证据 SHA-256"), "evidenceSHA256Field");
        QLabel *validUntilTitle = MacTheme::label(QStringLiteral("意见有效期"),
                                                  MacTheme::font(TextStyle::subheadline, QFont::DemiBold),
                                                  MacTheme::primaryText(), column->parentWidget());
        column->addWidget(validUntilTitle);
        m_validUntil = new QDateTimeEdit(column->parentWidget());
        validUntilTitle->setBuddy(m_validUntil);
        m_validUntil->setObjectName(QStringLiteral("validUntilPicker"));
        m_validUntil->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
        m_validUntil->setCalendarPopup(true);
        m_validUntil->setMinimumHeight(44);
        const QDateTime drawn = toDateTime(m_now()).toLocalTime();
        // The minimum is fixed when the form is built. A moment that was allowed then can pass
        // while the sheet is open, which is why validationMessage compares with the clock again.
        m_validUntil->setMinimumDateTime(drawn);
        // The default is one week ahead: 7 × 24 × 60 × 60 = 604,800 seconds.
        m_validUntil->setDateTime(drawn.addSecs(604'800));
        // Connected only after the first values are set. Those calls emit the change signal, and
        // render would then use the error line and the submit button before the constructor has
        // made them.
        connect(m_validUntil, &QDateTimeEdit::dateTimeChanged, this, &ProfessionalActionSheet::render);
        // Wakes the form when the chosen validity runs out, as no edit would trigger a check at
        // that moment. Each render arms it anew, so one shot is enough.
        m_validityTimer = new QTimer(this);
        m_validityTimer->setSingleShot(true);
        // A coarse timer may be off by some percent of its interval, which over a week would
        // amount to hours.
        m_validityTimer->setTimerType(Qt::PreciseTimer);
        connect(m_validityTimer, &QTimer::timeout, this, &ProfessionalActionSheet::render);
        column->addWidget(m_validUntil, 0, Qt::AlignLeft);
        break;
    }
    case BaseProfessionalAction::withdrawOpinion: {
        m_withdrawalReasonSHA256 = addField(column, QStringLiteral("撤回理由 SHA-256"), "withdrawalReasonSHA256Field");
        auto *note = MacTheme::label(QStringLiteral("意见 ID 与版本仅取自当前 second-fresh 服务端前置条件。"),
                                     MacTheme::font(TextStyle::footnote), MacTheme::secondaryText(), column->parentWidget());
        note->setWordWrap(true);
        column->addWidget(note);
        break;
    }
    }
}

// A field the current action does not have reads as empty text, so shared checks can ask for it
// without knowing which action is shown.
QString ProfessionalActionSheet::text(const QLineEdit *field) const
{
    return field ? field->text() : QString();
}

// Needs a source id of at least two characters and a version of at least one, both counted after
// trimming. The URL is optional, but one that is given must be well formed, use https and carry no
// user name.
bool ProfessionalActionSheet::validSource() const
{
    if (trimmedLength(text(m_sourceID)) < 2 || trimmedLength(text(m_ruleVersion)) < 1)
        return false;
    const QString url = qtText(unicode::trimmed(text(m_sourceURL).toStdString()));
    // Blanks alone count as no URL. sourceReference trims in the same way, so such a field is sent
    // as absent.
    if (url.isEmpty())
        return true;
    // Strict mode rejects malformed input, where the tolerant default would try to repair it and
    // let a different URL be judged than the one typed.
    const QUrl parsed(url, QUrl::StrictMode);
    return parsed.isValid() && parsed.scheme().toLower() == QLatin1String("https") && parsed.userName().isEmpty();
}

// An empty result means the form can be sent. For an opinion the answer also depends on the clock,
// so it can change with no edit, and submit asks again instead of relying on the button's state.
std::optional<QString> ProfessionalActionSheet::validationMessage() const
{
    const auto action = currentAction();
    if (!action)
        return QStringLiteral("服务端未签发动作");
    // Computed for every action, though a withdrawal has no evidence field. There it is simply
    // false and goes unused.
    const bool evidence = passesDigestTest(text(m_evidenceSHA256));
    switch (*action) {
    case BaseProfessionalAction::conflictCheck:
        if (trimmedLength(text(m_conflictReference)) >= 3 && validSource() && evidence)
            return std::nullopt;
        return QStringLiteral("请补齐冲突引用、法源和证据 SHA-256");
    case BaseProfessionalAction::contractReview:
        if (trimmedLength(text(m_reason)) >= 3 && evidence)
            return std::nullopt;
        return QStringLiteral("请补齐专业理由和证据 SHA-256");
    case BaseProfessionalAction::screeningRelease:
        if (trimmedLength(text(m_listVersion)) >= 1 && trimmedLength(text(m_reason)) >= 3 && evidence)
            return std::nullopt;
        return QStringLiteral("请补齐名单版本、理由和证据 SHA-256");
    case BaseProfessionalAction::recordOpinion: {
        // A returned opinion passes whatever the hidden conditions field holds. Only an approval
        // with conditions needs a digest there.
        const bool conditions = m_opinionDecision != ProfessionalOpinionDecision::approveWithConditions
            || passesDigestTest(text(m_conditionsSHA256));
        // The validity must lie strictly after now, so a moment equal to the current one already
        // fails.
        if (conditions && passesDigestTest(text(m_opinionSHA256)) && validSource() && evidence
            && toInstant(m_validUntil->dateTime()) > m_now())
            return std::nullopt;
        return QStringLiteral("请补齐意见、条件、法源、证据和有效期");
    }
    case BaseProfessionalAction::withdrawOpinion:
        if (passesDigestTest(text(m_withdrawalReasonSHA256)))
            return std::nullopt;
        return QStringLiteral("撤回理由 SHA-256 无效");
    }
    return QStringLiteral("服务端未签发动作");
}

// Call only after validSource has accepted the fields, as nothing is checked here. An empty URL
// becomes an absent value, not an empty string.
ProfessionalSourceReference ProfessionalActionSheet::sourceReference() const
{
    const std::string url = unicode::trimmed(text(m_sourceURL).toStdString());
    return ProfessionalSourceReference(text(m_sourceID).toStdString(), text(m_ruleVersion).toStdString(),
                                       url.empty() ? std::nullopt : std::optional(url));
}

// Turns the fields into the draft type of the current action. It repeats none of the form's
// checks, so submit runs validationMessage first, and submit also catches whatever is thrown here.
BaseProfessionalActionDraft ProfessionalActionSheet::makeDraft() const
{
    const auto action = currentAction();
    if (!action)
        throw BaseProfessionalClientError(Kind::actionUnavailable);
    // Handled before the evidence reference is built, because a withdrawal has no evidence field
    // and its draft holds only the reason digest.
    if (*action == BaseProfessionalAction::withdrawOpinion)
        return ProfessionalOpinionWithdrawDraft { text(m_withdrawalReasonSHA256).toStdString() };
    const ProfessionalEvidenceReference evidence(std::nullopt, text(m_evidenceSHA256).toStdString(), std::nullopt);
    switch (*action) {
    case BaseProfessionalAction::conflictCheck:
        return ProfessionalConflictDraft { m_conflictDecision, text(m_conflictReference).toStdString(), { evidence },
                                           { sourceReference() } };
    case BaseProfessionalAction::contractReview:
        return ProfessionalContractReviewDraft { m_contractDecision, { evidence }, text(m_reason).toStdString() };
    case BaseProfessionalAction::screeningRelease:
        return ProfessionalScreeningReleaseDraft { { evidence }, text(m_listVersion).toStdString(), text(m_reason).toStdString() };
    case BaseProfessionalAction::recordOpinion: {
        // A digest typed before switching to a returned opinion stays in the hidden field, and
        // this keeps it out of the draft.
        const bool withConditions = m_opinionDecision == ProfessionalOpinionDecision::approveWithConditions;
        // Rounds down to whole seconds, so the text sent has no fraction and is never later than
        // the chosen moment: 10:30:45.900 becomes 10:30:45. The cast below only changes the type
        // to the one formatRFC3339 is given.
        const auto seconds = std::chrono::floor<std::chrono::seconds>(toInstant(m_validUntil->dateTime()));
        return ProfessionalOpinionDraft { m_opinionDecision,
                                          text(m_opinionSHA256).toStdString(),
                                          withConditions ? std::optional(text(m_conditionsSHA256).toStdString()) : std::nullopt,
                                          { sourceReference() },
                                          { evidence },
                                          formatRFC3339(std::chrono::time_point_cast<std::chrono::microseconds>(seconds)) };
    }
    case BaseProfessionalAction::withdrawOpinion:
        break;
    }
    throw BaseProfessionalClientError(Kind::actionUnavailable);
}

// Checks the form, takes copies of the session and the draft, and starts the write. The outcome
// arrives later in the completion, which branches into success, sign-out and other failures.
void ProfessionalActionSheet::submit()
{
    if (validationMessage()) {
        // The form stopped holding since the button was last judged (the validity passed): the button turns off
        // and nothing else changes; the message is never shown.
        render();
        return;
    }
    // A second press during a write is ignored, as is one made after the store is gone or when it
    // holds no professional session.
    if (m_isSubmitting || !m_session || !m_session->professionalSession())
        return;
    // A copy, because the write may run on after the sheet has closed or the store's session has
    // changed.
    const FirmProfessionalNativeSession nativeSession = *m_session->professionalSession();
    // Set before the write starts, and the render below turns the button off. Each path from here
    // on has to reach finish while the sheet exists, or the button stays off.
    m_isSubmitting = true;
    m_errorMessage.reset();
    render();

    BaseProfessionalActionDraft draft;
    try {
        draft = makeDraft();
    } catch (...) {
        // Nothing has been sent yet. The error is shown and the button can be pressed again.
        finish(std::current_exception());
        return;
    }
    // The completion is tied to the application, not to this sheet: a write that ends after the sheet closed
    // still tells the task box, whose own callbacks guard themselves.
    runProfessionalWrite(
        QCoreApplication::instance(),
        [client = m_apiClient, id = m_assignment.id, draft, nativeSession, provider = m_broker->codeProvider(),
         now = m_now] { performProfessionalAction(client, id, draft, nativeSession, provider, now); },
        ProfessionalFailureHandlers {},
        [self = QPointer<ProfessionalActionSheet>(this), onCompleted = m_onCompleted, onNeedsRefresh = m_onNeedsRefresh,
         session = m_session, workspace = m_workspace](const std::shared_future<void> &future) {
            // Getting the future's result rethrows what the write threw, so a null pointer
            // afterwards means success.
            std::exception_ptr error;
            try {
                future.get();
            } catch (...) {
                error = std::current_exception();
            }
            if (!error) {
                // The sheet may have been deleted by now, so it is reached through the guarded
                // pointer. The callbacks are copies held by the completion and are called either
                // way.
                if (self)
                    self->finish(nullptr);
                if (onCompleted)
                    onCompleted();
                return;
            }
            const ProfessionalFailureKind kind = classifyProfessionalFailure(error);
            if (kind == ProfessionalFailureKind::signOut) {
                // Ends the busy state without an error message, since the lost session is dealt
                // with by signing out.
                if (self)
                    self->finish(nullptr);
                signOutLostNativeSession(workspace, session);
                return;
            }
            if (self)
                self->finish(error);
            // A refresh failure both shows its message on the sheet and asks the owner to reload.
            // Other failures only show the message.
            if (kind == ProfessionalFailureKind::refresh && onNeedsRefresh)
                onNeedsRefresh();
        });
}

// Ends the busy state after a write or a failed draft. A null error leaves the message alone,
// which is empty by then because submit cleared it.
void ProfessionalActionSheet::finish(std::exception_ptr error)
{
    if (error) {
        m_errorMessage = professionalErrorText(error);
        m_errorToolTip = professionalErrorToolTip(error);
    }
    m_isSubmitting = false;
    render();
}

// The close button arrives here through reject. The broker is cancelled before the dialog closes,
// so a write waiting for a code does not wait on a prompt that has gone.
void ProfessionalActionSheet::done(int result)
{
    m_broker->cancel();
    QDialog::done(result);
}

// Closing hides the sheet, so the broker can be cancelled in done, again here and once more in the
// destructor. Its cancel therefore has to bear repeated calls.
void ProfessionalActionSheet::hideEvent(QHideEvent *event)
{
    // Minimising keeps the write waiting for its code.
    if (hideEndsSheet(this, event))
        m_broker->cancel();
    QDialog::hideEvent(event);
}

// Derives the error line and the button from the current state, so any change to that state must
// be followed by a call to it.
void ProfessionalActionSheet::render()
{
    m_error->setVisible(m_errorMessage.has_value());
    m_error->setText(m_errorMessage.value_or(QString()));
    // The stored tooltip can be left over from an earlier failure, so it is used only while there
    // is a message.
    m_error->setToolTip(m_errorMessage ? m_errorToolTip : QString());
    m_submit->setEnabled(!m_isSubmitting && currentAction() && !validationMessage());
    judgeAgainWhenTheValidityPasses();
}

void ProfessionalActionSheet::judgeAgainWhenTheValidityPasses()
{
    // Only the opinion form has a validity. For the other actions the timer does not exist either.
    if (!m_validUntil)
        return;
    // Rounds up, and the start below adds one more, so the wake falls after the moment: 1.2 ms
    // left gives 2, then 3. Thirty days is 2,592,000,000 ms, above the int limit of 2,147,483,647,
    // so the timer first fires after about 24.9 days and render arms it for the rest.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(toInstant(m_validUntil->dateTime()) - m_now());
    // The validity has already passed and the button is off, so there is nothing to wait for.
    // Choosing a later moment calls render, which starts the timer again.
    if (left.count() <= 0) {
        m_validityTimer->stop();
        return;
    }
    // A far moment is judged again on the way there: a timer holds at most an int of milliseconds.
    m_validityTimer->start(int(std::min<std::int64_t>(left.count() + 1, std::numeric_limits<int>::max())));
}

} // namespace varnel
