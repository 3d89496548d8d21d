/*
 * Builds the two modal sheets on which a conflict result or a reviewer's opinion is typed and sent
 * to the service. The base class makes the frame, redraws the error line and the button, and runs
 * the write; each sheet supplies its fields, its rule for a complete form and its request. A
 * constructor adds its fields first and calls finishLayout() last, because the first real render()
 * asks valid(), which reads those fields. A press then goes through submit() to runWrite(), whose
 * answer either reaches the completion callback or comes back as the text of the error line.
 */
#include "LocalCounsel/LocalCounselSheets.h"

#include "Behaviour/SheetBehaviour.h"
#include "Behaviour/WriteButton.h"
#include "LocalCounsel/LocalCounselCalls.h"
#include "LocalCounsel/LocalCounselReviewerModel.h"
#include "LocalCounsel/LocalCounselUIError.h"
#include "Theme/AccessibleUnit.h"
#include "Theme/MacButtonStyle.h"
#include "Theme/MacTheme.h"
#include "Theme/ThemeWidgets.h"
#include "Transport/BackgroundTask.h"
#include "Transport/UnicodeText.h"
#include "Transport/ValueForms.h"

#include <QDateTimeEdit>
#include <QTimeZone>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace varnel {

namespace {

using MacTheme::TextStyle;

// The text is taken exactly as typed, without trimming, and encoded as UTF-8. The checks and the
// requests both read fields through here, so what was checked is what is sent.
std::string typed(const QLineEdit *field)
{
    return field->text().toStdString();
}

// Minimum lengths count what a reader sees as characters, not bytes. An "e" followed by a
// combining accent takes three bytes in UTF-8 but counts as 1, so it does not meet a minimum of 2.
std::size_t characters(const QLineEdit *field)
{
    return unicode::graphemeCount(typed(field));
}

// The field is not cleaned up first: a digest pasted with other text around it is judged together
// with that text.
bool isDigest(const QLineEdit *field)
{
    return isSHA256HexAnyForm(typed(field));
}

// The result is in UTC, so callers that show it convert it to local time themselves. Anything
// finer than a millisecond is cut off.
QDateTime toDateTime(Instant instant)
{
    using namespace std::chrono;
    return QDateTime::fromMSecsSinceEpoch(duration_cast<milliseconds>(instant.time_since_epoch()).count(), Qt::UTC);
}

// Milliseconds since the epoch do not depend on the time zone of the QDateTime, so the picker's
// local time gives the right instant without converting it back to UTC.
Instant toInstant(const QDateTime &dateTime)
{
    return Instant(std::chrono::milliseconds(dateTime.toMSecsSinceEpoch()));
}

// Shows or hides a field with the title above it: a title with nothing under it reads as a missing field.
void setFieldShown(QLineEdit *field, bool shown)
{
    // Only direct children of the field's parent are searched, so a title is found when it sits
    // beside its field in the same widget and carries the object name "fieldTitle".
    for (QLabel *title : field->parentWidget()->findChildren<QLabel *>(QStringLiteral("fieldTitle"),
                                                                       Qt::FindDirectChildrenOnly)) {
        // The buddy link is what ties a title to its field. Titles of the other fields match the
        // name too and must be left as they are.
        if (title->buddy() == field)
            title->setVisible(shown);
    }
    field->setVisible(shown);
}

} // namespace

// Only the frame is built here; the error line and the button stay null until finishLayout(). A
// subclass adds its fields in between, and render() does nothing during that time.
LocalCounselSheet::LocalCounselSheet(FirmAPIClient apiClient, std::string token, FirmAccount account,
                                     QObject *writeOwner, const QString &title, const QString &note, int minimumWidth,
                                     int spacing, QWidget *parent)
    : QDialog(parent), m_apiClient(std::move(apiClient)), m_token(std::move(token)), m_account(std::move(account)),
      m_writeOwner(writeOwner)
{
    setModal(true);
    setWindowTitle(title);
    setMinimumWidth(minimumWidth);
    setAutoFillBackground(true);
    m_outer = new QVBoxLayout(this);
    m_outer->setContentsMargins(24, 24, 24, 24);
    m_outer->setSpacing(spacing);
    // What is read and filled scrolls where the screen is short; the error line and the button stay in view.
    m_column = addScrollingBody(m_outer, this);

    auto *header = new QHBoxLayout;
    auto *titleLabel = MacTheme::label(title, MacTheme::font(TextStyle::title2, QFont::DemiBold), MacTheme::primaryText(), this);
    titleLabel->setObjectName(QStringLiteral("sheetTitle"));
    header->addWidget(titleLabel, 1);
    auto *close = new QPushButton(QStringLiteral("关闭"), this);
    close->setObjectName(QStringLiteral("closeSheetButton"));
    // A push button in a QDialog is auto-default unless told otherwise, so Return in a text field
    // could press it and close the sheet with the typed text.
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    header->addWidget(close, 0, Qt::AlignTop);
    m_column->addLayout(header);
    m_column->addWidget(new NaturalWidthLabel(note, MacTheme::font(TextStyle::footnote), MacTheme::secondaryText(), 0, this));
}

// Fields appear in the order of the calls. Each edit runs render(), so the submit button follows
// the typing without the subclass connecting anything.
QLineEdit *LocalCounselSheet::addField(const QString &label, const char *objectName)
{
    QLineEdit *field = titledField(m_column, label, this);
    field->setObjectName(QString::fromLatin1(objectName));
    field->setToolTip(label);
    field->setMinimumHeight(34);
    connect(field, &QLineEdit::textChanged, this, &LocalCounselSheet::render);
    return field;
}

// Unlike addField(), this connects nothing to render(). A sheet whose valid() depends on the
// choice must connect the picker itself, as the opinion sheet does; the conflict sheet's rule
// ignores the decision, so it needs no such link.
SegmentedPicker *LocalCounselSheet::addPicker(const QStringList &titles, const char *objectName)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(MacTheme::label(QStringLiteral("决定"), MacTheme::font(TextStyle::subheadline, QFont::DemiBold),
                                   MacTheme::primaryText(), this));
    auto *picker = new SegmentedPicker(titles, this);
    picker->setObjectName(QString::fromLatin1(objectName));
    picker->setAccessibleName(QStringLiteral("决定"));
    row->addWidget(picker);
    row->addStretch(1);
    m_column->addLayout(row);
    return picker;
}

// Must be the last call of a subclass constructor. It creates the two widgets render() needs and
// then renders, which calls the subclass's valid(); a field not yet created at that point would be
// read through an unset pointer.
void LocalCounselSheet::finishLayout(const QString &submitTitle, const char *submitName)
{
    m_error = new MessageLine(QStringLiteral("exclamationmark.triangle.fill"), MacTheme::danger(), this);
    m_error->setObjectName(QStringLiteral("sheetError"));
    readAsAlert(m_error);
    // Its line's room is kept while it is hidden: a refusal shows in it without moving the button below.
    QSizePolicy keptRoom = m_error->sizePolicy();
    keptRoom.setRetainSizeWhenHidden(true);
    m_error->setSizePolicy(keptRoom);
    m_outer->addWidget(m_error);
    auto *footer = new QHBoxLayout;
    footer->addStretch(1);
    m_submit = new QPushButton(submitTitle, this);
    guardWriteButton(m_submit);
    m_submit->setObjectName(QString::fromLatin1(submitName));
    m_submit->setAutoDefault(false);
    MacPrimaryButtonStyle::apply(m_submit, MacTheme::actionBlue(), Qt::white, 36);
    // The conditions of the enabled state are tested again at the press, so submit() starts
    // neither with an incomplete form nor while an earlier write is still running.
    connect(m_submit, &QPushButton::clicked, this, [this] {
        if (valid() && !m_isSubmitting)
            submit();
    });
    footer->addWidget(m_submit);
    m_outer->addLayout(footer);
    applySheetBehaviour(this, m_submit);
    render();
}

// Redraws the error line and the button from the members alone, so it can be called after any
// change and as often as needed.
void LocalCounselSheet::render()
{
    // No button yet means the constructor is still adding fields, and valid() may not be asked
    // before they all exist.
    if (!m_submit)
        return;
    m_error->setVisible(m_errorMessage.has_value());
    m_error->setText(m_errorMessage.value_or(QString()));
    m_error->setToolTip(m_errorMessage ? m_errorToolTip : QString());
    m_submit->setEnabled(!m_isSubmitting && valid());
}

// `work` runs in the background and must own copies of what it uses; `accept` gets its result.
// Both sheets send through here, so the busy flag, the error handling and the lifetime rules are
// kept in one place.
template <typename Work, typename Accept>
void LocalCounselSheet::runWrite(Work work, Accept accept)
{
    // Set and drawn before the work starts, so a second press finds the button disabled and the
    // same write is not sent twice from this sheet.
    m_isSubmitting = true;
    render();
    // The write belongs to the panel: it finishes and reports even when this sheet has been closed.
    QObject *owner = m_writeOwner ? m_writeOwner.data() : static_cast<QObject *>(this);
    runInBackground(owner, std::move(work),
                    [sheet = QPointer<LocalCounselSheet>(this), accept = std::move(accept)](const auto &future) {
                        std::optional<QString> refusal;
                        QString refusalToolTip;
                        // One handler covers two sources of failure: future.get() rethrows what
                        // the background work threw, and `accept` itself may throw while handing
                        // the result on.
                        try {
                            // This runs before the test for the sheet, so the panel learns the
                            // outcome even when the sheet is gone. The completion may also close
                            // the sheet, which is why the pointer is tested after this call and
                            // not before.
                            refusal = accept(future.get());
                        } catch (...) {
                            refusal = localCounselErrorText(std::current_exception());
                            refusalToolTip = localCounselErrorToolTip(std::current_exception());
                        }
                        if (!sheet)
                            return;
                        // Text and tooltip are replaced together. A refusal returned by `accept`
                        // comes with an empty tooltip, which also clears one left by an earlier
                        // exception.
                        if (refusal) {
                            sheet->m_errorMessage = refusal;
                            sheet->m_errorToolTip = refusalToolTip;
                        }
                        // Cleared after success and failure alike; after a refusal the typed text
                        // is still there and can be corrected and sent again.
                        sheet->m_isSubmitting = false;
                        sheet->render();
                    });
}

// Conflict check.

LocalCounselConflictSheet::LocalCounselConflictSheet(FirmAPIClient apiClient, std::string token, FirmAccount account,
                                                     LocalCounselConflictTodo item, std::function<void()> completed,
                                                     QObject *writeOwner, QWidget *parent)
    : LocalCounselSheet(std::move(apiClient), std::move(token), std::move(account), writeOwner,
                        QStringLiteral("异人冲突检查"),
                        QStringLiteral("只提交冲突引用、规则/证据摘要与服务端任务版本，不输入客户材料。"), 560, 16, parent),
      m_item(std::move(item)), m_completed(std::move(completed))
{
    setObjectName(QStringLiteral("localCounselConflictSheet"));
    // The order of these titles is fixed by decision(), which reads index 1 as "blocked".
    // Reordering them without changing decision() would send the opposite result.
    m_decision = addPicker({ QStringLiteral("未发现冲突"), QStringLiteral("冲突阻断") }, "conflictDecisionPicker");
    m_reference = addField(QStringLiteral("冲突检查引用"), "conflictReferenceField");
    m_sourceID = addField(QStringLiteral("规则来源 ID"), "conflictSourceIDField");
    m_ruleVersion = addField(QStringLiteral("规则版本"), "conflictRuleVersionField");
    m_evidenceSHA256 = addField(QStringLiteral("证据 SHA-256"), "conflictEvidenceField");
    finishLayout(QStringLiteral("登记冲突结果"), "submitConflictButton");
}

// Turns the picker's position into the word the request carries; the Chinese titles are for
// display only.
QString LocalCounselConflictSheet::decision() const
{
    return m_decision->currentIndex() == 1 ? QStringLiteral("blocked") : QStringLiteral("cleared");
}

// The reference may hold neither "@" nor "http" in any letter case, which keeps mail addresses and
// links out of it: "CR-17" passes, "HTTP-17" does not, since it is lowercased before the search.
// The rule version needs just one character, the reference and the source ID two.
bool LocalCounselConflictSheet::valid() const
{
    const QString reference = m_reference->text();
    return characters(m_reference) >= 2 && !reference.contains(QLatin1Char('@'))
        && !reference.toLower().contains(QStringLiteral("http")) && characters(m_sourceID) >= 2
        && !m_ruleVersion->text().isEmpty() && isDigest(m_evidenceSHA256);
}

// The engagement version and the subject digest come from the queue entry the sheet was opened
// with, not from the form. The lists hold exactly one rule and one piece of evidence, and the
// evidence carries the ID of the signed-in account.
LocalCounselConflictCheckRequest LocalCounselConflictSheet::makeRequest() const
{
    return LocalCounselConflictCheckRequest(
        m_item.engagementVersion, decision().toStdString(), typed(m_reference), m_item.engagementSubjectSHA256,
        { GlobalLegalRuleReference { typed(m_sourceID), typed(m_ruleVersion), std::nullopt } },
        { GlobalLegalEvidenceReference { std::nullopt, typed(m_evidenceSHA256), m_account.id, std::nullopt } });
}

// The request is built here on the main thread, because widgets may not be read from the
// background. The work captures the client, token, ID and request by value and never touches the
// sheet, which may be gone before it ends.
void LocalCounselConflictSheet::submit()
{
    runWrite(
        [client = m_apiClient, token = m_token, id = m_item.engagementID, request = makeRequest()] {
            return recordLocalCounselConflictCheck(client, id, request, token);
        },
        [completed = m_completed](const LocalCounselConflictResult &result) -> std::optional<QString> {
            // An answer that fails this test is shown as an error and not reported as completed,
            // so the panel does not treat it as a success.
            if (!result.externalStateIsSafe())
                return QString::fromUtf8(LocalCounselUIError::text(LocalCounselUIError::invalidExternalState));
            if (completed)
                completed();
            return std::nullopt;
        });
}

// Opinion.

LocalCounselOpinionSheet::LocalCounselOpinionSheet(FirmAPIClient apiClient, std::string token, FirmAccount account,
                                                   LocalCounselEngagement item,
                                                   std::function<void(const LocalCounselOpinion &)> completed,
                                                   QObject *writeOwner, QWidget *parent, InstantClock now)
    : LocalCounselSheet(std::move(apiClient), std::move(token), std::move(account), writeOwner,
                        QStringLiteral("指定 reviewer 受控意见"),
                        QStringLiteral("决定仅允许 approve_with_conditions 或 returned；意见只提交 SHA、辖区、法源与证据引用。"),
                        600, 14, parent),
      m_item(std::move(item)), m_completed(std::move(completed)), m_now(std::move(now))
{
    setObjectName(QStringLiteral("localCounselOpinionSheet"));
    // Whole seconds: the wire form has no fraction.
    m_validUntil = std::chrono::floor<std::chrono::seconds>(m_now()) + std::chrono::seconds(86'400);
    // Index 0 is the approval with conditions and index 1 the return; decision() and the handler
    // below both rely on this order.
    m_decision = addPicker({ QStringLiteral("附条件同意"), QStringLiteral("退回补充") }, "opinionDecisionPicker");
    m_jurisdiction = addField(QStringLiteral("已核验执业辖区代码"), "opinionJurisdictionField");
    m_opinionSHA256 = addField(QStringLiteral("意见文件 SHA-256"), "opinionSHA256Field");
    m_conditionsSHA256 = addField(QStringLiteral("限定条件清单 SHA-256"), "opinionConditionsField");
    m_sourceID = addField(QStringLiteral("法源 ID"), "opinionSourceIDField");
    m_ruleVersion = addField(QStringLiteral("法源版本"), "opinionRuleVersionField");
    m_evidenceSHA256 = addField(QStringLiteral("意见证据 SHA-256"), "opinionEvidenceField");
    connect(m_decision, &SegmentedPicker::activated, this, [this](int index) {
        // Hidden, not cleared: switching back shows what was typed. Its title goes with it.
        setFieldShown(m_conditionsSHA256, index == 0);
        // The choice changes which conditions digest valid() accepts, so the button has to be
        // judged again even though no text changed.
        render();
    });

    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    QLabel *validUntilTitle = MacTheme::label(QStringLiteral("意见有效期"),
                                              MacTheme::font(TextStyle::subheadline, QFont::DemiBold),
                                              MacTheme::primaryText(), this);
    row->addWidget(validUntilTitle);
    m_validUntilPicker = new QDateTimeEdit(this);
    validUntilTitle->setBuddy(m_validUntilPicker);
    m_validUntilPicker->setObjectName(QStringLiteral("opinionValidUntilPicker"));
    m_validUntilPicker->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
    m_validUntilPicker->setCalendarPopup(true);
    m_validUntilPicker->setMinimumHeight(34);
    // Set before the signal is connected, so the default stays as computed. A sheet opened at
    // 10:15:42.7 holds 10:15:42 on the next day, while the picker displays 10:15.
    m_validUntilPicker->setDateTime(toDateTime(m_validUntil).toLocalTime());
    // A change by the user replaces the stored moment, again cut to whole seconds. makeRequest()
    // reads this member and not the picker.
    connect(m_validUntilPicker, &QDateTimeEdit::dateTimeChanged, this, [this](const QDateTime &chosen) {
        m_validUntil = std::chrono::floor<std::chrono::seconds>(toInstant(chosen));
        render();
    });
    row->addWidget(m_validUntilPicker);
    row->addStretch(1);
    column()->addLayout(row);
    finishLayout(QStringLiteral("提交受控意见"), "submitOpinionButton");
}

void LocalCounselOpinionSheet::showEvent(QShowEvent *event)
{
    LocalCounselSheet::showEvent(event);
    // The earliest moment offered is the time the sheet is drawn; the chosen value is not moved by it.
    const QSignalBlocker blocker(m_validUntilPicker);
    // Raising the minimum can push the picker's value up and emit dateTimeChanged; with signals
    // blocked, that does not overwrite m_validUntil.
    m_validUntilPicker->setMinimumDateTime(toDateTime(m_now()).toLocalTime());
}

QString LocalCounselOpinionSheet::decision() const
{
    return m_decision->currentIndex() == 1 ? QStringLiteral("returned") : QStringLiteral("approve_with_conditions");
}

// Two groups of conditions: the engagement must be one this account may give an opinion on, and
// the form must be complete. The first group rests on the copy taken at opening, so typing cannot
// change it.
bool LocalCounselOpinionSheet::valid() const
{
    // The reviewer must be the signed-in account, and both the engagement's own status and its
    // conflict status must say the conflict check was passed; one of the two is not enough.
    if (!m_item.externalStateIsSafe() || m_item.assignedReviewerUserID != m_account.id
        || m_item.status != "conflict_cleared" || m_item.conflictStatus != "cleared")
        return false;
    if (characters(m_jurisdiction) < 2 || characters(m_sourceID) < 2 || m_ruleVersion->text().isEmpty()
        || !isDigest(m_opinionSHA256) || !isDigest(m_evidenceSHA256))
        return false;
    // A conditions digest typed before choosing "returned" keeps the button disabled until it is removed.
    return decision() == QStringLiteral("returned") ? m_conditionsSHA256->text().isEmpty() : isDigest(m_conditionsSHA256);
}

// The versions and the input digest come from the stored engagement, so the opinion refers to the
// state the reviewer had open, even if the panel has reloaded its lists since.
LocalCounselOpinionRequest LocalCounselOpinionSheet::makeRequest() const
{
    // With "returned" the conditions digest is sent as absent, not as an empty string.
    const bool withConditions = decision() == QStringLiteral("approve_with_conditions");
    return LocalCounselOpinionRequest(
        m_item.version, m_item.profileVersionSnapshot, m_item.offeringVersionSnapshot, m_item.inputSnapshotSHA256,
        decision().toStdString(), typed(m_opinionSHA256),
        withConditions ? std::optional(typed(m_conditionsSHA256)) : std::nullopt, typed(m_jurisdiction),
        { GlobalLegalRuleReference { typed(m_sourceID), typed(m_ruleVersion), std::nullopt } },
        { GlobalLegalEvidenceReference { std::nullopt, typed(m_evidenceSHA256), m_account.id, std::nullopt } },
        formatRFC3339(m_validUntil));
}

// Works like the conflict sheet's submit(), except that the completion receives the opinion
// itself, so the panel can keep it.
void LocalCounselOpinionSheet::submit()
{
    runWrite(
        [client = m_apiClient, token = m_token, id = m_item.id, request = makeRequest()] {
            return createLocalCounselOpinion(client, id, request, token);
        },
        [completed = m_completed](const LocalCounselOpinion &opinion) -> std::optional<QString> {
            if (!opinion.externalStateIsSafe())
                return QString::fromUtf8(LocalCounselUIError::text(LocalCounselUIError::invalidExternalState));
            if (completed)
                completed(opinion);
            return std::nullopt;
        });
}

} // namespace varnel
