/*
 * Shows the form for the one action the server issued on an assignment, checks it as the user
 * types, and sends it as a background write. The constructor builds the fields for the action's
 * kind; each edit or session change then runs render(), which sets the error line, the rule line
 * and the submit button from the current fields. submit() turns the fields into a draft on the UI
 * thread and starts the write, which asks for its one-time code through m_broker. The outcome
 * comes back through finish() and the panel's callbacks, or ends in a sign-out.
 */
#include "JurisdictionPack/JurisdictionPackActionSheet.h"

#include "Behaviour/SheetBehaviour.h"
#include "Behaviour/WriteButton.h"
#include "JurisdictionPack/F21StepUpTOTPSheet.h"
#include "JurisdictionPack/JurisdictionPackClient.h"
#include "Layout/PageScaffold.h"
#include "Session/SessionStore.h"
#include "Theme/AccessibleUnit.h"
#include "Theme/MacButtonStyle.h"
#include "Theme/MacTheme.h"
#include "Theme/ServiceText.h"
#include "Theme/SymbolTile.h"
#include "Theme/ThemeWidgets.h"
#include "Transport/BackgroundTask.h"
#include "Transport/UnicodeText.h"
#include "Transport/ValueForms.h"
#include "Workspace/WorkspaceStore.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>

namespace varnel {

namespace {

using MacTheme::TextStyle;
using Case = JurisdictionPackActionPreconditions::Case;

// 5 days × 86,400 seconds = 432,000, the default validity of an opinion.
constexpr qint64 fiveDaysInSeconds = 432'000;

// Counts grapheme clusters, not QString's UTF-16 units: an emoji stored as two units counts as one
// character towards the minimums of 2 and 3 below.
std::size_t characters(const QString &text)
{
    return unicode::graphemeCount(text.toStdString());
}

bool isDigestText(const QString &text)
{
    return isSHA256HexAnyForm(text.toStdString());
}

// Goes through whole milliseconds since the epoch, so anything finer is dropped. The result is in
// UTC; the form converts it to local time for display.
QDateTime toDateTime(Instant instant)
{
    return QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(instant.time_since_epoch()).count(), Qt::UTC);
}

// Reads the absolute moment, so a local and a UTC QDateTime for the same instant give the same
// result.
Instant toInstant(const QDateTime &moment)
{
    return Instant(std::chrono::milliseconds(moment.toMSecsSinceEpoch()));
}

// Turns checks that report by throwing into a yes or no. The reason is lost here; brokenRule()
// runs the same checks again to get the words.
template <typename Call>
bool passes(Call call)
{
    try {
        call();
        return true;
    } catch (...) {
        return false;
    }
}

// The text an error shows in the sheet: F21's and the channels' own texts, or the platform's description.
QString errorLine(const std::exception_ptr &error)
{
    // The pointer must not be null, since rethrowing an empty exception_ptr is undefined; both
    // callers test it first.
    try {
        std::rethrow_exception(error);
    } catch (const VarnelError &known) {
        return QString::fromStdString(known.message());
    } catch (const std::exception &other) {
        return QString::fromUtf8(other.what());
    } catch (...) {
    }
    return QStringLiteral("F21 待办已过期或响应不符合严格合同，旧上下文已清除。");
}

} // namespace

// The order of the steps matters. The broker is made before the code sheet that uses it, the
// fields before the loop that connects them, and render() runs last because it touches the rule
// line, its timer, the error line and the submit button. The broker and the code sheet are
// children of this dialog and are deleted with it.
JurisdictionPackActionSheet::JurisdictionPackActionSheet(FirmAPIClient apiClient,
                                                         JurisdictionPackProfessionalAssignment item,
                                                         std::function<void()> onCompleted,
                                                         std::function<void(std::exception_ptr)> onFailure,
                                                         SessionStore *session, WorkspaceStore *workspace,
                                                         QWidget *parent, InstantClock now)
    : QDialog(parent), m_apiClient(std::move(apiClient)), m_item(std::move(item)),
      m_onCompleted(std::move(onCompleted)), m_onFailure(std::move(onFailure)), m_session(session),
      m_workspace(workspace), m_now(std::move(now)), m_broker(new F21InMemoryTOTPBroker(this))
{
    setObjectName(QStringLiteral("jurisdictionPackActionSheet"));
    setModal(true);
    setWindowTitle(title());
    setMinimumSize(620, 420);
    resize(660, 640);
    setAutoFillBackground(true);
    MacTheme::setBackground(this, MacTheme::elevatedBackground);
    // Must be set before buildActionFields(), which puts it in the date picker.
    m_validUntilDefault = m_now() + std::chrono::seconds(fiveDaysInSeconds);
    m_codeSheet = new F21StepUpTOTPSheet(m_broker, this);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);

    auto *header = new QHBoxLayout;
    auto *titles = new QVBoxLayout;
    titles->setSpacing(4);
    auto *titleLabel = MacTheme::label(title(), MacTheme::font(TextStyle::title2, QFont::DemiBold),
                                       MacTheme::primaryText(), this);
    titleLabel->setObjectName(QStringLiteral("actionSheetTitle"));
    titles->addWidget(titleLabel);
    const QFont mono = monospacedFont(TextStyle::caption);
    auto *subtitleLabel = MacTheme::label(subtitle(), mono, MacTheme::secondaryText(), this);
    subtitleLabel->setObjectName(QStringLiteral("actionSheetSubtitle"));
    subtitleLabel->setWordWrap(true);
    titles->addWidget(subtitleLabel);
    header->addLayout(titles, 1);
    auto *close = new QPushButton(QStringLiteral("关闭"), this);
    close->setObjectName(QStringLiteral("closeActionSheetButton"));
    // A push button in a QDialog is auto-default unless told otherwise, so Return in a field could
    // close the sheet.
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    header->addWidget(close, 0, Qt::AlignVCenter);
    column->addLayout(header);

    auto *scroll = new QScrollArea(this);
    // It holds the form's stops and is none itself: a press on its bar (a drag) leaves the keyboard where it is.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setObjectName(QStringLiteral("actionFieldsScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *fields = new QWidget(scroll);
    auto *fieldColumn = new QVBoxLayout(fields);
    fieldColumn->setContentsMargins(0, 0, 6, 0);
    fieldColumn->setSpacing(12);
    buildActionFields(fieldColumn);
    fieldColumn->addStretch(1);
    scroll->setWidget(fields);
    scroll->viewport()->setAutoFillBackground(false);
    column->addWidget(scroll, 1);

    m_rule = new MessageLine(QStringLiteral("exclamationmark.triangle"), MacTheme::warning(), this);
    m_rule->setObjectName(QStringLiteral("actionSheetRule"));
    column->addWidget(m_rule);
    // Read out only once the user pauses in the field it is about: a rule that comes and goes with each key would
    // be read a moment late, by then blank or another field's.
    readAsRepeat(m_rule);
    m_rulePause = new QTimer(this);
    m_rulePause->setSingleShot(true);
    m_rulePause->setInterval(std::chrono::milliseconds(600));
    connect(m_rulePause, &QTimer::timeout, this, &JurisdictionPackActionSheet::announceRule);
    // The error verbatim, every word of it; a long one scrolls so the fields and the button keep their room.
    m_error = new MessageLine(QStringLiteral("exclamationmark.triangle.fill"), MacTheme::danger(),
                              6 * QFontMetrics(MacTheme::font(TextStyle::callout)).lineSpacing(), this);
    m_error->setObjectName(QStringLiteral("actionSheetError"));
    column->addWidget(m_error);

    auto *footer = new QHBoxLayout;
    footer->addStretch(1);
    m_submit = new QPushButton(QStringLiteral("提交受控动作"), this);
    guardWriteButton(m_submit);
    m_submit->setObjectName(QStringLiteral("submitActionButton"));
    m_submit->setAutoDefault(false);
    MacPrimaryButtonStyle::apply(m_submit, MacTheme::actionBlue(), Qt::white, 36);
    connect(m_submit, &QPushButton::clicked, this, &JurisdictionPackActionSheet::submit);
    footer->addWidget(m_submit);
    column->addLayout(footer);

    // findChildren searches all levels, so it also returns the line edit inside the code sheet;
    // that one is left out, as typing a code does not change the form. The loop has to run after
    // the fields are built, or they would not be found and the button would not follow the typing.
    for (QLineEdit *field : findChildren<QLineEdit *>()) {
        if (field->parent() != m_codeSheet && !m_codeSheet->isAncestorOf(field))
            connect(field, &QLineEdit::textChanged, this, &JurisdictionPackActionSheet::render);
    }
    // isLocallyValid() requires a professional session, so the button must be judged again when
    // the session changes, even if no field does.
    if (m_session)
        connect(m_session, &SessionStore::changed, this, &JurisdictionPackActionSheet::render);
    applySheetBehaviour(this, m_submit);
    render();
}

// Covers a sheet that is deleted without passing through done() or hideEvent(), so that a write
// waiting for its code is not left waiting on a prompt that is gone.
JurisdictionPackActionSheet::~JurisdictionPackActionSheet()
{
    m_broker->cancel();
}

QString JurisdictionPackActionSheet::title() const
{
    switch (m_item.actionPreconditions.kind) {
    case Case::recordOpinion: return QStringLiteral("F21 辖区包元数据意见");
    case Case::withdrawOpinion: return QStringLiteral("F21 撤回活动意见");
    case Case::conflictCheck: return QStringLiteral("F21 异人冲突检查");
    case Case::none: break;
    }
    return QStringLiteral("F21 无可用动作");
}

QString JurisdictionPackActionSheet::subtitle() const
{
    return isolated(qtText(m_item.jurisdictionCode)) + QStringLiteral(" · assignment v") + QString::number(m_item.version)
        + QStringLiteral(" · 服务端动作");
}

// Adds a caption and a line edit to the column and returns the edit for the caller to keep in a
// member. The new widgets belong to the column's parent widget, so the layout must already be
// installed on one. Changes are not connected here; the loop in the constructor does that for all
// fields at once.
QLineEdit *JurisdictionPackActionSheet::addField(QVBoxLayout *column, const QString &label, const char *objectName)
{
    column->addWidget(MacTheme::label(label, MacTheme::font(TextStyle::footnote, QFont::DemiBold),
                                      MacTheme::secondaryText(), column->parentWidget()));
    QLineEdit *field = roundedField(label, column->parentWidget());
    field->setObjectName(QString::fromLatin1(objectName));
    field->setMinimumHeight(36);
    column->addWidget(field);
    return field;
}

// Works like addField(), but the caller has to connect the picker itself, since the constructor's
// loop finds only line edits. The index reported on activation follows the order of the titles.
SegmentedPicker *JurisdictionPackActionSheet::addChoice(QVBoxLayout *column, const QString &label,
                                                        const QStringList &titles, const char *objectName)
{
    column->addWidget(MacTheme::label(label, MacTheme::font(TextStyle::footnote, QFont::DemiBold),
                                      MacTheme::secondaryText(), column->parentWidget()));
    auto *picker = new SegmentedPicker(titles, column->parentWidget());
    picker->setObjectName(QString::fromLatin1(objectName));
    // The caption above is a separate label with no buddy link, so the picker needs the name
    // itself to be announced with it.
    picker->setAccessibleName(label);
    column->addWidget(picker, 0, Qt::AlignLeft);
    return picker;
}

// Shared by the opinion and conflict forms. Of these five fields only the evidence URL may stay
// blank; referencesAreValid() holds the rules.
void JurisdictionPackActionSheet::buildReferenceFields(QVBoxLayout *column)
{
    m_sourceID = addField(column, QStringLiteral("法源 ID"), "sourceIDField");
    m_ruleVersion = addField(column, QStringLiteral("法源版本"), "ruleVersionField");
    m_sourceURL = addField(column, QStringLiteral("法源 HTTPS URL"), "sourceURLField");
    m_evidenceSHA256 = addField(column, QStringLiteral("证据 SHA-256"), "evidenceSHA256Field");
    m_evidenceURL = addField(column, QStringLiteral("证据 HTTPS URL（可选）"), "evidenceURLField");
    auto *warning = MacTheme::label(
        QStringLiteral("只提交元数据与不可逆摘要；不得粘贴原文、快照、姓名、邮箱、电话、账号或凭据。"),
        MacTheme::font(TextStyle::footnote, QFont::Medium), MacTheme::danger(), column->parentWidget());
    warning->setWordWrap(true);
    column->addWidget(warning);
}

// Creates only the fields of the action's own kind. The members for the other kinds get no widget,
// which is why text() and validUntilText() accept a null pointer.
void JurisdictionPackActionSheet::buildActionFields(QVBoxLayout *column)
{
    QWidget *parent = column->parentWidget();
    const auto &p = m_item.actionPreconditions;
    switch (p.kind) {
    case Case::recordOpinion: {
        auto *issued = new SymbolLabel(QStringLiteral("seal.fill"),
                                       QStringLiteral("服务端签发执业辖区：") + isolated(qtText(p.jurisdictionCode)),
                                       MacTheme::font(TextStyle::footnote, QFont::Medium), MacTheme::success(), parent, 0);
        issued->setObjectName(QStringLiteral("issuedJurisdiction"));
        column->addWidget(issued);
        auto *picker = addChoice(column, QStringLiteral("意见决定"),
                                 { QStringLiteral("附条件同意"), QStringLiteral("退回补充") }, "opinionDecisionPicker");
        // The decision is kept in a member, and opinionDraft() reads it from there. Index 0 is the
        // first title, conditional approval; index 1 is the return.
        connect(picker, &SegmentedPicker::activated, this, [this](int index) {
            m_opinionDecision = index == 0 ? JurisdictionPackOpinionDecision::approveWithConditions
                                           : JurisdictionPackOpinionDecision::returned;
            render();
        });
        m_opinionSHA256 = addField(column, QStringLiteral("意见文件 SHA-256"), "opinionSHA256Field");
        m_conditionsSHA256 = addField(column, QStringLiteral("限定条件 SHA-256（可选）"), "conditionsSHA256Field");
        buildReferenceFields(column);
        QLabel *validUntilTitle = MacTheme::label(QStringLiteral("有效期"), MacTheme::font(TextStyle::footnote, QFont::DemiBold),
                                                  MacTheme::secondaryText(), parent);
        column->addWidget(validUntilTitle);
        m_validUntil = new QDateTimeEdit(parent);
        validUntilTitle->setBuddy(m_validUntil);
        m_validUntil->setObjectName(QStringLiteral("validUntilPicker"));
        m_validUntil->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
        m_validUntil->setCalendarPopup(true);
        m_validUntil->setMinimumHeight(36);
        // The minimum is set before the value, and both are shown in local time. At UTC+8 a
        // default of 10:00 UTC appears as 18:00 and is read back by validUntilText() as 10:00 UTC.
        m_validUntil->setMinimumDateTime(toDateTime(m_now()).toLocalTime());
        m_validUntil->setDateTime(toDateTime(m_validUntilDefault).toLocalTime());
        // Connected only after the first value is set: a signal from setDateTime() would run
        // render() before the constructor has made the rule line, the error line and the button.
        connect(m_validUntil, &QDateTimeEdit::dateTimeChanged, this, &JurisdictionPackActionSheet::render);
        column->addWidget(m_validUntil, 0, Qt::AlignLeft);
        break;
    }
    case Case::withdrawOpinion: {
        const QFont mono = monospacedFont(TextStyle::caption);
        // For display only. submit() passes on the assignment ID and the reason digest, not this
        // opinion ID or version.
        auto *active = MacTheme::label(QStringLiteral("活动意见 ") + isolated(shortDigest(qtText(p.activeOpinionID)))
                                           + QStringLiteral(" · v") + QString::number(p.expectedOpinionVersion),
                                       mono, MacTheme::secondaryText(), parent);
        active->setObjectName(QStringLiteral("activeOpinionLine"));
        column->addWidget(active);
        m_withdrawalReasonSHA256 = addField(column, QStringLiteral("撤回理由 SHA-256"), "withdrawalReasonSHA256Field");
        auto *note = MacTheme::label(
            QStringLiteral("意见 ID 与版本只来自提交前重新读取的服务端详情；当前显示值不会直接用于写入。"),
            MacTheme::font(TextStyle::footnote, QFont::Medium), MacTheme::warning(), parent);
        note->setWordWrap(true);
        column->addWidget(note);
        break;
    }
    case Case::conflictCheck: {
        auto *picker = addChoice(column, QStringLiteral("冲突结论"),
                                 { QStringLiteral("未发现冲突"), QStringLiteral("冲突阻断") }, "conflictDecisionPicker");
        connect(picker, &SegmentedPicker::activated, this, [this](int index) {
            m_conflictDecision =
                index == 0 ? JurisdictionPackConflictDecision::cleared : JurisdictionPackConflictDecision::blocked;
            render();
        });
        m_conflictReference = addField(column, QStringLiteral("冲突检查引用（不得含人员身份或联系方式）"),
                                       "conflictReferenceField");
        buildReferenceFields(column);
        break;
    }
    // No field is built and isLocallyValid() returns false for this kind, so the submit button
    // stays disabled.
    case Case::none: {
        auto *none = new SymbolLabel(QStringLiteral("lock.shield.fill"),
                                     QStringLiteral("服务端未签发动作，本窗口不会发送写请求。"),
                                     MacTheme::font(TextStyle::footnote, QFont::Medium), MacTheme::danger(), parent, 0);
        none->setObjectName(QStringLiteral("noActionLine"));
        column->addWidget(none);
        break;
    }
    }
}

// A field that was not built reads as empty, just like one left blank, so callers need no null
// test of their own.
QString JurisdictionPackActionSheet::text(const QLineEdit *field)
{
    return field ? field->text() : QString();
}

bool JurisdictionPackActionSheet::isOptionalHTTPSURL(const QString &text)
{
    if (text.isEmpty())
        return true;
    const URLForm form = inspectURL(text.toStdString());
    return form.parsed && form.schemeIsHTTPS && form.hasHost && !form.hasUserInfo;
}

// The source URL is tested twice on purpose: isOptionalHTTPSURL() accepts an empty text, and only
// the evidence URL may be empty. The version has no rule beyond being present.
bool JurisdictionPackActionSheet::referencesAreValid() const
{
    return characters(text(m_sourceID)) >= 2 && !text(m_ruleVersion).isEmpty() && isDigestText(text(m_evidenceSHA256))
        && !text(m_sourceURL).isEmpty() && isOptionalHTTPSURL(text(m_sourceURL))
        && isOptionalHTTPSURL(text(m_evidenceURL));
}

// Decides whether the form could be sent now. The field tests come first and return early; only a
// form that passes them is made into a draft and put through the draft's own validation. render()
// uses the answer for the button, and submit() asks again before it sends.
bool JurisdictionPackActionSheet::isLocallyValid() const
{
    if (!m_session || !m_session->professionalSession())
        return false;
    switch (m_item.actionPreconditions.kind) {
    case Case::recordOpinion: {
        const QString conditions = text(m_conditionsSHA256);
        if (!isDigestText(text(m_opinionSHA256)) || !(conditions.isEmpty() || isDigestText(conditions))
            || !referencesAreValid())
            return false;
        const JurisdictionPackOpinionDraft draft = opinionDraft();
        // The references made here are thrown away; the call is made only to learn whether it
        // would throw.
        return passes([&] {
            draft.validate();
            makeJurisdictionPackEvidenceReferences(draft.evidenceReferences);
        });
    }
    // A withdrawal has no draft and no references, so its one digest is the whole check.
    case Case::withdrawOpinion: return isDigestText(text(m_withdrawalReasonSHA256));
    case Case::conflictCheck: {
        if (characters(text(m_conflictReference)) < 3 || !referencesAreValid())
            return false;
        const JurisdictionPackConflictDraft draft = conflictDraft();
        return passes([&] {
            draft.validate();
            makeJurisdictionPackEvidenceReferences(draft.evidenceReferences);
        });
    }
    case Case::none: break;
    }
    return false;
}

// Finds the one rule to show under the form, in two stages: first the single fields, then the
// draft as a whole. With a source ID of "A" and the fields before it in order, the count is 1 < 2,
// so the result names "法源 ID" and points to that field. A result with no field means that the
// draft as a whole was refused. The source version is not in the list because its only rule is not
// to be empty, and empty fields are not reported.
std::optional<JurisdictionPackActionSheet::BrokenRule> JurisdictionPackActionSheet::brokenRule() const
{
    // In the order of the form: the first field with text that breaks its rule. A field still empty is not
    // reported; the disabled button says enough until the user has typed.
    struct Rule
    {
        const QLineEdit *field;
        bool holds;
        const char *label;
    };
    const auto digest = [](const QLineEdit *field) { return isDigestText(text(field)); };
    std::vector<Rule> rules;
    const auto &p = m_item.actionPreconditions;
    if (p.kind == Case::recordOpinion)
        rules = { { m_opinionSHA256, digest(m_opinionSHA256), "意见 SHA-256" },
                  { m_conditionsSHA256, digest(m_conditionsSHA256), "条件 SHA-256" } };
    else if (p.kind == Case::withdrawOpinion)
        rules = { { m_withdrawalReasonSHA256, digest(m_withdrawalReasonSHA256), "撤回理由 SHA-256" } };
    else if (p.kind == Case::conflictCheck)
        rules = { { m_conflictReference, characters(text(m_conflictReference)) >= 3, "冲突检查引用" } };
    // Appended after the kind's own fields, as on the form; the first broken rule wins, so the
    // order of this list decides which message appears.
    if (p.kind == Case::recordOpinion || p.kind == Case::conflictCheck) {
        rules.push_back({ m_sourceID, characters(text(m_sourceID)) >= 2, "法源 ID" });
        rules.push_back({ m_sourceURL, isOptionalHTTPSURL(text(m_sourceURL)), "法源 URL" });
        rules.push_back({ m_evidenceSHA256, digest(m_evidenceSHA256), "证据 SHA-256" });
        rules.push_back({ m_evidenceURL, isOptionalHTTPSURL(text(m_evidenceURL)), "证据 URL" });
    }
    // The empty test also covers the optional conditions digest: left blank it does not hold as a
    // digest, yet it is not an error.
    for (const Rule &rule : rules) {
        if (!rule.holds && !text(rule.field).isEmpty())
            return BrokenRule { qtText(JurisdictionPackProfessionalError::invalidMetadata(rule.label).message()),
                                rule.field };
    }
    if (p.kind != Case::recordOpinion && p.kind != Case::conflictCheck)
        return std::nullopt;
    // The draft's own screening, on what would be sent, once the form is filled enough to make one.
    if (!referencesAreValid() || (p.kind == Case::recordOpinion && !digest(m_opinionSHA256))
        || (p.kind == Case::conflictCheck && characters(text(m_conflictReference)) < 3))
        return std::nullopt;
    // Repeats the checks of isLocallyValid(), but keeps the reason. F21's own error is shown in
    // its own words; any other exception gets the general text about sources, evidence or
    // validity.
    try {
        if (p.kind == Case::recordOpinion) {
            const JurisdictionPackOpinionDraft draft = opinionDraft();
            draft.validate();
            makeJurisdictionPackEvidenceReferences(draft.evidenceReferences);
        } else {
            const JurisdictionPackConflictDraft draft = conflictDraft();
            draft.validate();
            makeJurisdictionPackEvidenceReferences(draft.evidenceReferences);
        }
    } catch (const JurisdictionPackProfessionalError &refused) {
        return BrokenRule { qtText(refused.message()) };
    } catch (...) {
        return BrokenRule {
            qtText(JurisdictionPackProfessionalError::invalidMetadata("意见来源、证据或有效期").message()) };
    }
    return std::nullopt;
}

// Runs when the pause timer fires. The rule is worked out afresh because render() does not stop
// the timer when a rule goes away, so by now there may be none. Words already read out are skipped
// until render() clears m_ruleAnnounced.
void JurisdictionPackActionSheet::announceRule()
{
    const std::optional<BrokenRule> rule = brokenRule();
    if (!rule || !m_rule->isVisible() || rule->text == m_ruleAnnounced)
        return;
    // The rule of the field the keyboard is in, or of the draft as a whole while the keyboard is in one of its
    // fields; never another field's.
    const QWidget *focus = QApplication::focusWidget();
    // With no single field to blame, the focus must be in a line edit of this sheet; the cast
    // gives null when nothing has the focus, which ends the test before isAncestorOf().
    const bool own = rule->field ? focus == rule->field : qobject_cast<const QLineEdit *>(focus) && isAncestorOf(focus);
    if (!own)
        return;
    m_ruleAnnounced = rule->text;
    announceOutcome(m_rule, announcementMark());
}

// Takes the text as typed, without trimming, so what the checks saw is what is sent.
JurisdictionPackSourceReference JurisdictionPackActionSheet::sourceReference() const
{
    return { text(m_sourceID).toStdString(), text(m_ruleVersion).toStdString(), text(m_sourceURL).toStdString() };
}

// A blank URL becomes an absent value, not an empty string. The second member is left absent, as
// the form has no field for it.
JurisdictionPackEvidenceDraft JurisdictionPackActionSheet::evidenceReference() const
{
    const QString url = text(m_evidenceURL);
    return { text(m_evidenceSHA256).toStdString(), std::nullopt,
             url.isEmpty() ? std::nullopt : std::optional(url.toStdString()) };
}

// The form holds one source and one evidence item, so each list gets a single element.
JurisdictionPackConflictDraft JurisdictionPackActionSheet::conflictDraft() const
{
    return { m_conflictDecision, text(m_conflictReference).toStdString(), { sourceReference() }, { evidenceReference() } };
}

// Cuts to whole seconds with floor, so 10:00:00.750 becomes 10:00:00 and the text is not later
// than the chosen moment. Without a picker the default validity is used.
std::string JurisdictionPackActionSheet::validUntilText() const
{
    const Instant chosen = m_validUntil ? toInstant(m_validUntil->dateTime()) : m_validUntilDefault;
    return formatRFC3339(std::chrono::floor<std::chrono::seconds>(chosen));
}

// Built from the widgets on each call, so it must run on the UI thread. Blank conditions are
// passed as absent, in line with isLocallyValid(), which accepts them.
JurisdictionPackOpinionDraft JurisdictionPackActionSheet::opinionDraft() const
{
    const QString conditions = text(m_conditionsSHA256);
    return { m_opinionDecision,
             text(m_opinionSHA256).toStdString(),
             conditions.isEmpty() ? std::nullopt : std::optional(conditions.toStdString()),
             { sourceReference() },
             { evidenceReference() },
             validUntilText() };
}

// Checks again even though the button is disabled for an invalid form, and refuses a second call
// while a write is running. Everything the write needs is copied here, because the work runs in a
// background pool, where widgets must not be touched.
void JurisdictionPackActionSheet::submit()
{
    if (m_isSubmitting || !isLocallyValid())
        return;
    if (!m_session || !m_session->professionalSession())
        return;
    // A copy, so the write keeps the session it started with even if the store changes or signs
    // out meanwhile.
    const FirmProfessionalNativeSession nativeSession = *m_session->professionalSession();
    // Set before render(), which disables the button from it; finish() sets it back.
    m_isSubmitting = true;
    m_errorMessage.reset();
    render();

    std::function<void()> work;
    // Passed to each of the three writes, which use it to obtain the one-time code from the user
    // through the broker.
    const OneTimeCodeProvider provider = m_broker->codeProvider();
    const std::string id = m_item.id;
    switch (m_item.actionPreconditions.kind) {
    case Case::recordOpinion:
        work = [client = m_apiClient, id, draft = opinionDraft(), nativeSession, provider, now = m_now] {
            recordJurisdictionPackOpinion(client, id, draft, nativeSession, provider, {}, now);
        };
        break;
    case Case::withdrawOpinion:
        work = [client = m_apiClient, id, reason = text(m_withdrawalReasonSHA256).toStdString(), nativeSession,
                provider, now = m_now] {
            withdrawJurisdictionPackOpinion(client, id, reason, nativeSession, provider, {}, now);
        };
        break;
    case Case::conflictCheck:
        work = [client = m_apiClient, id, draft = conflictDraft(), nativeSession, provider, now = m_now] {
            recordJurisdictionPackConflict(client, id, draft, nativeSession, provider, {}, now);
        };
        break;
    // isLocallyValid() has already turned this kind away. The case keeps work from being an empty
    // function, which would fail with std::bad_function_call instead of an F21 error.
    case Case::none:
        work = [] {
            throw JurisdictionPackProfessionalError(JurisdictionPackProfessionalError::Kind::serverActionUnavailable);
        };
        break;
    }
    // Tied to the application, not to this sheet: a write outlives a closed sheet, and its outcome still reaches
    // the panel (whose callbacks guard themselves) or signs out.
    runInBackground(
        QCoreApplication::instance(), blockingPool(), std::move(work),
        [self = QPointer<JurisdictionPackActionSheet>(this), onCompleted = m_onCompleted, onFailure = m_onFailure,
         session = m_session, workspace = m_workspace](auto future) {
            // get() rethrows what the work threw, so the error is caught here and sorted below.
            // self becomes null once the sheet is deleted, so it is tested before each use.
            std::exception_ptr error;
            try {
                future.get();
            } catch (...) {
                error = std::current_exception();
            }
            // The sheet is put back in order before the callback, since the panel may close it in
            // response.
            if (!error) {
                if (self)
                    self->finish(nullptr);
                if (onCompleted)
                    onCompleted();
                return;
            }
            // Stays 0 for an error that is not a FirmProfessionalHTTPError, so none of the status
            // branches match and errorLine() supplies the text.
            int status = 0;
            std::exception_ptr passed = error;
            try {
                std::rethrow_exception(error);
            } catch (const FirmProfessionalHTTPError &http) {
                status = http.status();
                // The panel receives a new error with just these four values, even if a derived
                // type was thrown. Other exceptions are passed on as they came.
                passed = std::make_exception_ptr(
                    FirmProfessionalHTTPError(http.status(), http.code(), http.message(), http.stepUpChallenge()));
            } catch (...) {
            }
            // Ends here without calling onFailure. The workspace's sensitive context is cleared
            // before the sign-out, because nothing may be relied on once the shell has gone.
            if (status == 401) {
                if (self)
                    self->finish(nullptr);
                // The shell goes away with the sign-out: last.
                const QPointer<SessionStore> store = session;
                if (workspace)
                    workspace->clearSensitiveContext();
                if (store)
                    store->signOut(std::string("F21 原生专业会话已失效，请重新登录。"));
                return;
            }
            // The message is set first and finish() is called with null, which leaves it in place
            // and shows it. A 409 thus shows the text about changed versions, while a 500 falls
            // through to errorLine().
            if (self) {
                if (status == 403)
                    self->m_errorMessage = QStringLiteral("当前专业主体无权执行该 F21 动作；会话已保留。");
                else if (status == 404)
                    self->m_errorMessage = QStringLiteral("该 F21 动作当前不可见或已失效。");
                else if (status == 409)
                    self->m_errorMessage = QStringLiteral("F21 分派或资源版本已变化，请刷新后重试。");
                else
                    self->m_errorMessage = errorLine(error);
                self->finish(nullptr);
            }
            // Outside the test of self, so the panel hears of the failure even when the sheet has
            // been deleted.
            if (onFailure)
                onFailure(passed);
        });
}

// Ends the submitting state and redraws, which lets the user try again if the form is still valid.
// A null error does not clear m_errorMessage; submit() does that at the next attempt.
void JurisdictionPackActionSheet::finish(std::exception_ptr error)
{
    if (error)
        m_errorMessage = errorLine(error);
    m_isSubmitting = false;
    render();
}

// QDialog routes accept() and reject() through here, so the close button and Escape both cancel
// the code prompt before the dialog closes.
void JurisdictionPackActionSheet::done(int result)
{
    m_broker->cancel();
    QDialog::done(result);
}

// Catches a sheet that is hidden without done().
void JurisdictionPackActionSheet::hideEvent(QHideEvent *event)
{
    // Minimising keeps the write waiting for its code.
    if (hideEndsSheet(this, event))
        m_broker->cancel();
    QDialog::hideEvent(event);
}

// Derives all the visible state from the fields, m_errorMessage and m_isSubmitting. It writes to
// no input field, so it cannot set off the change signals that call it. It runs on each keystroke,
// so the checks it calls must stay quick and free of side effects.
void JurisdictionPackActionSheet::render()
{
    m_error->setVisible(m_errorMessage.has_value());
    m_error->setText(m_errorMessage.value_or(QString()));
    m_submit->setEnabled(!m_isSubmitting && isLocallyValid());
    const std::optional<BrokenRule> rule = brokenRule();
    // A rule that goes leaves its words in the hidden line: read a moment late, its announcement is never blank.
    if (rule) {
        m_rule->setText(rule->text);
        // Starting a running timer begins its 600 ms again: changes at 0, 400 and 700 ms lead to
        // one announcement at 1,300 ms.
        m_rulePause->start();
    } else {
        // Forgotten once no rule is broken, so the same mistake made again later is read out
        // again.
        m_ruleAnnounced.clear();
    }
    m_rule->setVisible(rule.has_value());
}

} // namespace varnel
