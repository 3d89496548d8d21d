/*
 * Shows the Legal IDE page: session state, the intent awaiting confirmation or the last answer,
 * the capability catalogue, and a calibration panel. The page keeps little state of its own; the
 * stores' changed signals lead to render, which copies their current values into widgets built
 * once by the constructor. The first show and each change of session key start a catalogue load,
 * while confirm sends the pending intent through the store. Both calls end in the shared
 * re-authentication step, which works on guarded store pointers because the page may be gone by
 * then. The catalogue rows are built lazily from m_listed, so that list must be current before the
 * row count changes.
 */
#include "LegalIDE/LegalIDEView.h"

#include "Behaviour/KeyboardFocus.h"
#include "Behaviour/PressOutcome.h"
#include "Behaviour/RowBehaviour.h"
#include "Behaviour/WriteButton.h"
#include "Layout/LazyStack.h"
#include "Layout/PageScaffold.h"
#include "LegalIDE/LegalIDECalls.h"
#include "LegalIDE/LegalIDECapabilityStore.h"
#include "Session/SessionStore.h"
#include "Theme/AccessibleUnit.h"
#include "Theme/MacButtonStyle.h"
#include "Theme/MacCard.h"
#include "Theme/MacTheme.h"
#include "Theme/ServiceText.h"
#include "Theme/StatusPill.h"
#include "Theme/SymbolIcon.h"
#include "Theme/ThemeWidgets.h"
#include "Workspace/WorkspaceStore.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace varnel {

namespace {

using MacTheme::TextStyle;

// The order here is the order of the picker's segments and turns a picked index back into an area.
// render goes the other way by casting the enum to int, so both orders have to agree.
constexpr std::array allCalibrationAreas { CalibrationArea::versions, CalibrationArea::tests, CalibrationArea::approvals };

QString qtText(const std::string &text)
{
    return QString::fromStdString(text);
}

QLabel *wrapping(const QString &text, TextStyle style, const MacTheme::ThemeColor &color, QWidget *parent)
{
    QLabel *label = MacTheme::label(text, MacTheme::font(style), color, parent);
    label->setWordWrap(true);
    return label;
}

// Each part is isolated separately, which leaves the separator outside both of them.
QString codeLine(const LegalIDECapability &capability)
{
    return isolated(qtText(capability.code)) + QStringLiteral(" · ") + isolated(qtText(capability.primarySurface));
}

} // namespace

QString calibrationTitle(CalibrationArea area)
{
    // There is no default label, so a compiler can warn when an area is added without a title. The
    // return after the switch covers a value outside the listed ones.
    switch (area) {
    case CalibrationArea::versions: return QStringLiteral("版本");
    case CalibrationArea::tests: return QStringLiteral("测试");
    case CalibrationArea::approvals: return QStringLiteral("审批");
    }
    return {};
}

// The count matters for the approvals area alone: 3 gives a sentence with " 3 " in it, and the
// other two areas return fixed text whatever is passed.
QString calibrationDetail(CalibrationArea area, std::size_t approvalCount)
{
    switch (area) {
    case CalibrationArea::versions:
        return QStringLiteral("目录版本与能力代码由服务端响应签发；客户端不猜测或改写能力版本。");
    case CalibrationArea::tests:
        return QStringLiteral("能力测试结果只作为校勘信息，不自动触发业务写入或模型执行。");
    case CalibrationArea::approvals:
        return QStringLiteral("当前工作区已同步 ") + QString::number(approvalCount)
            + QStringLiteral(" 条审批记录；403 保留上下文并提示权限不足。");
    }
    return {};
}

// The labels and the pill start blank and setCapability fills them at the end, so a new row and a
// row updated in place get their content by the same path.
LegalIDECatalogRow::LegalIDECatalogRow(const LegalIDECapability &capability, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("legalIDECatalogRow"));
    showsRecord(this, QString::fromStdString(capability.code));
    auto *line = new QHBoxLayout(this);
    line->setContentsMargins(0, 4, 0, 4);
    line->setSpacing(12);
    auto *text = new QVBoxLayout;
    text->setSpacing(4);
    // The entry's texts wrap whole.
    m_name = new NaturalWidthLabel(QString(), MacTheme::font(TextStyle::subheadline, QFont::DemiBold),
                                   MacTheme::primaryText(), 0, this);
    m_name->setObjectName(QStringLiteral("legalIDECatalogName"));
    m_code = new NaturalWidthLabel(QString(), monospacedFont(TextStyle::caption), MacTheme::secondaryText(), 0, this);
    m_code->setObjectName(QStringLiteral("legalIDECatalogCode"));
    m_description = new NaturalWidthLabel(QString(), MacTheme::font(TextStyle::caption), MacTheme::secondaryText(), 0, this);
    m_description->setObjectName(QStringLiteral("legalIDECatalogDescription"));
    text->addWidget(m_name);
    text->addWidget(m_code);
    text->addWidget(m_description);
    line->addLayout(text, 1);
    m_pill = new StatusPill(QString(), std::nullopt, this);
    m_pill->setObjectName(QStringLiteral("legalIDECatalogPill"));
    line->addWidget(m_pill, 0, Qt::AlignTop);
    setCapability(capability);
}

// Also called by render on rows that already exist, so it has to set every value that depends on
// the entry, including the ones that go back to a default, such as the description's visibility.
void LegalIDECatalogRow::setCapability(const LegalIDECapability &capability)
{
    m_name->setText(qtText(capability.name));
    m_code->setText(codeLine(capability));
    m_description->setText(qtText(capability.description));
    // Hidden when empty so that the layout leaves no gap for it; a later entry with a description
    // brings the label back.
    m_description->setVisible(!capability.description.empty());
    const bool selectable = capability.isSelectable();
    m_pill->setText(selectable ? QStringLiteral("可用于业务对象") : QStringLiteral("不可用"));
    m_pill->setColor(selectable ? MacTheme::success() : MacTheme::warning());
}

// The cards come first because the press outcome is then given m_catalogError and m_confirm, which
// they create. The final render fills all the blank widgets from the stores before any signal has
// arrived.
LegalIDEView::LegalIDEView(LegalIDEEnvironment environment, FirmAPIClient apiClient, QWidget *parent)
    : QWidget(parent), m_environment(environment), m_apiClient(std::move(apiClient))
{
    setObjectName(QStringLiteral("legalIDEView"));
    QVBoxLayout *column = makeScrollPage(this);
    column->addWidget(makeHeader());
    column->addWidget(makePendingCard());
    column->addWidget(makeCatalogCard());
    column->addWidget(makeCalibrationCard());
    column->addStretch(1);

    // The function is asked for the state whenever it is needed, so it reads the store each time
    // instead of capturing values. Without a store it reports that nothing is being submitted and
    // that there is no error.
    m_pressOutcome = new PressOutcome(this, [this] {
        const LegalIDECapabilityStore *store = m_environment.legalIDE;
        const std::optional<std::string> error = store ? store->errorMessage() : std::nullopt;
        return PressOutcome::State { store && store->isSubmitting(),
                                     error ? std::optional(boundedErrorText(*error)) : std::nullopt, std::nullopt,
                                     boundedErrorToolTip(error.value_or(std::string())) };
    });
    m_pressOutcome->setOwnLines(m_catalogError, nullptr);
    m_pressOutcome->follow(m_confirm);

    if (m_environment.legalIDE)
        connect(m_environment.legalIDE, &LegalIDECapabilityStore::changed, this, &LegalIDEView::render);
    if (m_environment.session)
        connect(m_environment.session, &SessionStore::changed, this, &LegalIDEView::onSessionChanged);
    // The workspace is followed for its approvals, whose number appears in the calibration text.
    if (m_environment.workspace)
        connect(m_environment.workspace, &WorkspaceStore::changed, this, &LegalIDEView::render);
    render();
}

// The returned widget has no parent yet; the page's column takes ownership when the constructor
// adds it. The same holds for the three cards.
QWidget *LegalIDEView::makeHeader()
{
    auto *header = new QWidget;
    auto *column = new QVBoxLayout(header);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    auto *symbol = new QLabel(header);
    SymbolIcon::setPicture(symbol, QStringLiteral("terminal.fill"), 22, MacTheme::mark(MacTheme::primaryBlue()));
    row->addWidget(symbol);
    auto *title = MacTheme::label(QStringLiteral("司法答疑 IDE"), MacTheme::font(TextStyle::title2, QFont::DemiBold),
                                  MacTheme::primaryText(), header);
    title->setObjectName(QStringLiteral("legalIDETitle"));
    row->addWidget(title);
    row->addStretch(1);
    m_sessionPill = new StatusPill(QString(), std::nullopt, header);
    m_sessionPill->setObjectName(QStringLiteral("legalIDESessionPill"));
    row->addWidget(m_sessionPill);
    column->addLayout(row);
    column->addWidget(wrapping(QStringLiteral("能力目录、业务上下文和操作意图在这里汇合。选择能力只形成待确认意图；确认后仅向 "
                                              "/qa/chat 提交 canonical action_intent。"),
                               TextStyle::subheadline, MacTheme::secondaryText(), header));
    return header;
}

// Puts two alternative boxes into one card: m_pendingBox for an intent awaiting confirmation, and
// m_idleBox for the note, the answer and the verdict. render picks between them by whether the
// store has a pending intent.
QWidget *LegalIDEView::makePendingCard()
{
    auto *card = new MacCard(18);
    card->setObjectName(QStringLiteral("legalIDEPendingCard"));

    m_pendingBox = new QWidget(card);
    auto *pending = new QVBoxLayout(m_pendingBox);
    pending->setContentsMargins(0, 0, 0, 0);
    pending->setSpacing(12);
    auto *heading = new QHBoxLayout;
    heading->addWidget(MacTheme::label(QStringLiteral("待确认操作"), MacTheme::font(TextStyle::headline),
                                       MacTheme::primaryText(), m_pendingBox));
    heading->addStretch(1);
    heading->addWidget(new StatusPill(QStringLiteral("尚未执行"), MacTheme::warning(), m_pendingBox));
    pending->addLayout(heading);
    m_intentName = MacTheme::label(QString(), MacTheme::font(TextStyle::title3, QFont::DemiBold), MacTheme::primaryText(),
                                   m_pendingBox);
    m_intentName->setObjectName(QStringLiteral("legalIDEIntentName"));
    m_intentName->setWordWrap(true);
    pending->addWidget(m_intentName);
    // Selectable for copying, and scrolled rather than wrapped: an identifier has no place to break.
    m_intentLine = new QLineEdit(m_pendingBox);
    m_intentLine->setObjectName(QStringLiteral("legalIDEIntentLine"));
    m_intentLine->setReadOnly(true);
    // Its text is the identifiers; it is read under the box's title.
    m_intentLine->setAccessibleName(QStringLiteral("待确认操作"));
    m_intentLine->setFrame(false);
    m_intentLine->setFont(monospacedFont(TextStyle::caption));
    MacTheme::setThemedStyleSheet(m_intentLine, [] {
        return QStringLiteral("QLineEdit { background: transparent; padding: 0; }");
    });
    MacTheme::setTextColor(m_intentLine, MacTheme::secondaryText());
    pending->addWidget(m_intentLine);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    m_cancel = new QPushButton(QStringLiteral("取消"), m_pendingBox);
    m_cancel->setObjectName(QStringLiteral("legalIDECancelButton"));
    MacSoftButtonStyle::apply(m_cancel, MacTheme::actionBlue(), 30);
    // Only tells the store. The card is not touched here, as it is redrawn when the store's
    // changed signal reaches render.
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (m_environment.legalIDE)
            m_environment.legalIDE->cancelPendingIntent();
    });
    buttons->addWidget(m_cancel);
    m_confirm = new QPushButton(QStringLiteral("确认并提交"), m_pendingBox);
    guardWriteButton(m_confirm);
    m_confirm->setObjectName(QStringLiteral("legalIDEConfirmButton"));
    m_confirm->setIcon(SymbolIcon::icon(QStringLiteral("checkmark.shield"), Qt::white));
    MacPrimaryButtonStyle::apply(m_confirm, MacTheme::actionBlue(), Qt::white, 34);
    // Takes the intent the store holds at the moment of the click, not one remembered from when
    // the button was drawn, and does nothing when there is none.
    connect(m_confirm, &QPushButton::clicked, this, [this] {
        if (m_environment.legalIDE && m_environment.legalIDE->pendingIntent())
            confirm(*m_environment.legalIDE->pendingIntent());
    });
    buttons->addWidget(m_confirm);
    buttons->addStretch(1);
    pending->addLayout(buttons);
    card->contentLayout()->addWidget(m_pendingBox);

    m_idleBox = new QWidget(card);
    auto *idle = new QVBoxLayout(m_idleBox);
    idle->setContentsMargins(0, 0, 0, 0);
    idle->setSpacing(8);
    // Read as one, by what it says, and with room for the ring around its texts.
    m_idleNote = new QWidget(m_idleBox);
    m_idleNote->setObjectName(QStringLiteral("legalIDEIdleNote"));
    readAsOneElement(m_idleNote);
    giveRingRoom(m_idleNote);
    auto *note = new QVBoxLayout(m_idleNote);
    note->setContentsMargins(0, 0, 0, 0);
    note->setSpacing(8);
    note->addWidget(MacTheme::label(QStringLiteral("尚无待确认操作"), MacTheme::font(TextStyle::headline),
                                    MacTheme::primaryText(), m_idleNote));
    m_idleText = new NaturalWidthLabel(QString(), MacTheme::font(TextStyle::subheadline), MacTheme::secondaryText(), 0,
                                       m_idleNote);
    m_idleText->setObjectName(QStringLiteral("legalIDESubmissionText"));
    note->addWidget(m_idleText);
    idle->addWidget(m_idleNote);
    m_answer = new WholeTextView(MacTheme::font(TextStyle::subheadline), MacTheme::primaryText(), 360, m_idleBox);
    m_answer->setObjectName(QStringLiteral("legalIDESubmissionAnswer"));
    idle->addWidget(m_answer);
    // The answer, a blank line, then the receipt's verdict, whole. A long answer scrolls in its own box, so the
    // verdict stays right below it, in reach however long the answer runs.
    m_verdict = new NaturalWidthLabel(QString(), MacTheme::font(TextStyle::callout, QFont::DemiBold),
                                      MacTheme::primaryText(), NaturalWidthLabel::wholeText, m_idleBox);
    m_verdict->setObjectName(QStringLiteral("legalIDESubmissionVerdict"));
    idle->addWidget(m_verdict);
    card->contentLayout()->addWidget(m_idleBox);
    return card;
}

// The progress line, the list and the two notes share one place, and render shows at most one of
// them. The error label is separate and can appear beside any of them, for instance under a list
// that is still shown after a failed reload.
QWidget *LegalIDEView::makeCatalogCard()
{
    auto *card = new MacCard(18);
    card->setObjectName(QStringLiteral("legalIDECatalogCard"));
    QVBoxLayout *column = card->contentLayout();
    column->setSpacing(12);
    auto *heading = new QHBoxLayout;
    heading->addWidget(MacTheme::label(QStringLiteral("能力目录"), MacTheme::font(TextStyle::headline),
                                       MacTheme::primaryText(), card));
    heading->addStretch(1);
    m_catalogCount = MacTheme::label(QString(), monospacedFont(TextStyle::caption), MacTheme::secondaryText(), card);
    m_catalogCount->setObjectName(QStringLiteral("legalIDECatalogCount"));
    heading->addWidget(m_catalogCount);
    column->addLayout(heading);

    m_catalogLoading = new ActivityLine(QStringLiteral("加载中"), card);
    column->addWidget(m_catalogLoading);
    // Built as they come into view: a catalogue may hold 1000 entries.
    m_catalogList = new LazyStack([this](int index) { return new LegalIDECatalogRow(m_listed[std::size_t(index)]); }, 8, card);
    m_catalogList->setObjectName(QStringLiteral("legalIDECatalogList"));
    column->addWidget(m_catalogList);
    m_catalogNoSession = wrapping(QStringLiteral("完成原生 MFA 后可加载目录。"), TextStyle::subheadline,
                                  MacTheme::secondaryText(), card);
    m_catalogNoSession->setObjectName(QStringLiteral("legalIDECatalogNoSession"));
    column->addWidget(m_catalogNoSession);
    m_catalogEmpty = wrapping(QStringLiteral("服务端未返回能力。"), TextStyle::subheadline, MacTheme::secondaryText(), card);
    m_catalogEmpty->setObjectName(QStringLiteral("legalIDECatalogEmpty"));
    column->addWidget(m_catalogEmpty);
    m_catalogError = new NaturalWidthLabel(QString(), MacTheme::font(TextStyle::footnote),
                                           MacTheme::legible(MacTheme::danger()), 0, card);
    m_catalogError->setObjectName(QStringLiteral("legalIDEErrorText"));
    readAsAlert(m_catalogError);
    column->addWidget(m_catalogError);
    return card;
}

// Switching the area only changes the explanatory text; the choice lives in m_calibration and is
// not sent to a store or the service.
QWidget *LegalIDEView::makeCalibrationCard()
{
    auto *card = new MacCard(18);
    card->setObjectName(QStringLiteral("legalIDECalibrationCard"));
    QVBoxLayout *column = card->contentLayout();
    column->setSpacing(12);
    column->addWidget(MacTheme::label(QStringLiteral("能力详情与校勘"), MacTheme::font(TextStyle::headline),
                                      MacTheme::primaryText(), card));
    auto *pickerRow = new QHBoxLayout;
    pickerRow->setSpacing(10);
    pickerRow->addWidget(MacTheme::label(QStringLiteral("校勘区域"), MacTheme::font(TextStyle::body),
                                         MacTheme::primaryText(), card));
    QStringList titles;
    // Titles are added in array order, so segment 0 is the first area of allCalibrationAreas and
    // the handler below can look the area up by index.
    for (CalibrationArea area : allCalibrationAreas)
        titles << calibrationTitle(area);
    m_calibrationPicker = new SegmentedPicker(titles, card);
    m_calibrationPicker->setObjectName(QStringLiteral("legalIDECalibrationPicker"));
    m_calibrationPicker->setAccessibleName(QStringLiteral("校勘区域"));
    // The handler stores the area and leaves the drawing to render. at() throws on an index
    // outside the array instead of reading past its end.
    connect(m_calibrationPicker, &SegmentedPicker::activated, this, [this](int index) {
        m_calibration = allCalibrationAreas.at(std::size_t(index));
        render();
    });
    pickerRow->addWidget(m_calibrationPicker);
    pickerRow->addStretch(1);
    column->addLayout(pickerRow);
    m_calibrationDetail = wrapping(QString(), TextStyle::subheadline, MacTheme::secondaryText(), card);
    m_calibrationDetail->setObjectName(QStringLiteral("legalIDECalibrationDetail"));
    column->addWidget(m_calibrationDetail);
    column->addWidget(wrapping(QStringLiteral("版本、测试与审批留在司法答疑 IDE 内呈现；当前 macOS 候选不恢复独立工作流页面，也不调用旧 "
                                              "direct execute。"),
                               TextStyle::caption, MacTheme::legible(MacTheme::warning()), card));
    return card;
}

// The JTI stands for the whole session when changes are compared. Empty covers both a missing
// store and a missing professional session, and render uses that to choose its texts.
std::optional<std::string> LegalIDEView::sessionKey() const
{
    if (!m_environment.session || !m_environment.session->professionalSession())
        return std::nullopt;
    return m_environment.session->professionalSession()->sessionJTI;
}

void LegalIDEView::loadCatalogIfPossible()
{
    loadLegalIDECatalogIfPossible(m_environment, m_apiClient);
}

void LegalIDEView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Qt sends a show event each time the page is shown again, so the flag limits the first load
    // and the focus step to one run. Later loads come from onSessionChanged.
    if (m_appeared)
        return;
    m_appeared = true;
    // Set before the load, so that a session signal arriving meanwhile with an unchanged key does
    // not load a second time.
    m_loadedKey = sessionKey();
    loadCatalogIfPossible();
    // Opened from 打开 IDE by the keyboard, the page is handed the keyboard at its start, where no key does anything:
    // it goes on to 确认并提交, what the user came here to press. Once the shell has placed it.
    QMetaObject::invokeMethod(this, [this] { takeKeyboardAtConfirmation(); }, Qt::QueuedConnection);
}

void LegalIDEView::takeKeyboardAtConfirmation()
{
    // Asks the window which of its widgets holds the focus, which also works while the window is
    // not the active one. If the focus is neither on the page nor inside it, the user is working
    // elsewhere and it is left alone.
    const QWidget *focus = window()->focusWidget();
    if (!focus || (focus != this && !focus->isAncestorOf(this)))
        return;
    // By the time this queued call runs, the intent may be gone or being submitted, or the session
    // may have ended. The button is then hidden or disabled, and focus on it would serve nothing.
    if (!m_pendingBox->isVisible() || !m_confirm->isVisible() || !m_confirm->isEnabled())
        return;
    m_confirm->setFocus(Qt::OtherFocusReason);
    bringIntoView(m_confirm);
}

void LegalIDEView::onSessionChanged()
{
    // Compares keys because the signal alone does not say what changed. With key A loaded, another
    // signal with A only redraws; a sign-out stores the empty key and loads nothing; a sign-in
    // with key B loads again. Before the first show the load is left to showEvent.
    if (m_appeared && sessionKey() != m_loadedKey) {
        m_loadedKey = sessionKey();
        loadCatalogIfPossible();
    }
    render();
}

void LegalIDEView::confirm(const LegalIDEPendingIntent &intent)
{
    LegalIDECapabilityStore *store = m_environment.legalIDE;
    // The intent passed in must still be the one the store holds. If it was cancelled or replaced
    // in between, the ids differ or there is none, and nothing is submitted.
    if (!store || !store->pendingIntent() || store->pendingIntent()->id() != intent.id())
        return;
    // A session is needed because its value is handed to the store below; dereferencing an empty
    // one would be undefined.
    if (!m_environment.session || !m_environment.session->professionalSession())
        return;
    // The end-of-call step captures these guarded pointers and not the page, since clearing the
    // workspace can destroy the page while the step is still running.
    const QPointer<WorkspaceStore> workspace = m_environment.workspace;
    const QPointer<LegalIDECapabilityStore> legalIDE = store;
    const QPointer<SessionStore> session = m_environment.session;
    store->confirm(std::make_shared<FirmAPILegalIDEService>(m_apiClient), *m_environment.session->professionalSession(),
                   [workspace, legalIDE, session] { reauthenticateLegalIDEIfNeeded(workspace, legalIDE, session); });
}

// Brings all widgets in line with the stores. It runs on every changed signal from three stores
// and after a picker change, so it must give the same result when repeated and should not disturb
// what the user is doing, such as a text selection or the catalogue rows already built.
void LegalIDEView::render()
{
    const bool hasSession = sessionKey().has_value();
    m_sessionPill->setText(hasSession ? QStringLiteral("JTI · Client · Device") : QStringLiteral("原生会话未建立"));
    m_sessionPill->setColor(hasSession ? MacTheme::success() : MacTheme::danger());

    const LegalIDECapabilityStore *store = m_environment.legalIDE;
    // Works on a copy of the intent, so the values used below stay the same throughout this pass.
    const std::optional<LegalIDEPendingIntent> intent = store ? store->pendingIntent() : std::nullopt;
    m_idleBox->setVisible(!intent);
    if (intent) {
        m_pendingBox->show();
        m_intentName->setText(shownText(qtText(intent->capabilityName)));
        const QString line = qtText(std::string(intent->action())) + QStringLiteral(" · ")
            + qtText(std::string(toWire(intent->context.kind()))) + QStringLiteral(" · ")
            + isolated(qtText(intent->context.sourceID()));
        // Setting the text of a line edit drops its selection, so an unchanged line is left alone
        // and a user who is copying an identifier keeps the selection. After a real change the
        // cursor goes back to 0, because setText leaves it at the end and a long line would show
        // its tail.
        if (m_intentLine->text() != line) {
            m_intentLine->setText(line);
            m_intentLine->setCursorPosition(0);
        }
        const bool submitting = store->isSubmitting();
        m_confirm->setText(submitting ? QStringLiteral("提交中") : QStringLiteral("确认并提交"));
        // Disabled during a submission so that the same intent is not sent twice, and without a
        // session because confirm would return without doing anything.
        m_confirm->setEnabled(!submitting && hasSession);
    } else {
        // The conditional produces a temporary optional, and binding it to a const reference keeps
        // it alive to the end of this block. The same goes for the verdict.
        const std::optional<std::string> &answer = store ? store->submissionAnswer() : std::nullopt;
        const std::optional<std::string> &verdict = store ? store->submissionVerdict() : std::nullopt;
        m_idleText->setText(QStringLiteral("从案件、证据、分析、文书、合同、背调或涉外业务面选择服务端能力后返回这里确认。"));
        // The invitation to choose a capability gives way once there is an answer, even an empty
        // one; the answer box itself needs text to appear.
        m_idleText->setVisible(!answer);
        m_verdict->setText(verdict ? qtText(*verdict) : QString());
        m_verdict->setVisible(verdict && !verdict->empty());
        m_answer->setServiceText(answer ? qtText(*answer) : QString());
        m_answer->setVisible(answer && !answer->empty());
        // The blank line between the two, only when both are there; the answer's box holds its text's margin.
        const bool both = m_answer->isVisibleTo(m_idleBox);
        // The gap to add is one text line less what already separates the two: the layout's
        // spacing of 8 and the margin inside the answer's box. With a line of 20 and a margin of
        // 4, that leaves 8. A small font could make it negative, hence the floor of 0 below.
        const int blankLine =
            m_answer->fontMetrics().lineSpacing() - m_idleBox->layout()->spacing() - WholeTextView::innerMargin;
        // The left margin lines the verdict up with the text inside the answer's box. Without an
        // answer both margins fall back to 0, which also undoes those set by an earlier pass.
        m_verdict->setContentsMargins(both ? WholeTextView::innerMargin : 0, both ? std::max(blankLine, 0) : 0, 0, 0);
        // The keyboard that was on the intent's buttons rests on what the card says now: the answer, else the note.
        replaceWithResult(m_pendingBox, m_answer->isVisibleTo(m_idleBox) ? static_cast<QWidget *>(m_answer)
                                                                           : m_idleNote);
    }

    // A named vector gives the reference below something to refer to when there is no store, so
    // the rest can treat that case as an empty catalogue.
    const std::vector<LegalIDECapability> empty;
    const std::vector<LegalIDECapability> &catalog = store ? store->capabilities() : empty;
    m_catalogCount->setText(QString::number(catalog.size()) + QStringLiteral(" 项"));
    // A reload over an existing catalogue does not count as loading, so the list stays visible
    // until the new entries arrive.
    const bool loading = store && store->isLoading() && catalog.empty();
    m_catalogLoading->setVisible(loading);
    // These conditions exclude one another. Any entries show the list; with none and no load
    // running, the session decides between the sign-in note and the note that the service returned
    // nothing.
    m_catalogList->setVisible(!loading && !catalog.empty());
    m_catalogNoSession->setVisible(!loading && catalog.empty() && !hasSession);
    m_catalogEmpty->setVisible(!loading && catalog.empty() && hasSession);
    // Most signals leave the catalogue as it was, and comparing first spares the rows for those.
    if (catalog != m_listed) {
        // Rows are updated in place; a reload keeps the widgets it still shows.
        m_listed = catalog;
        // Only rows that exist in both the new list and the built part need updating. With 20 rows
        // built, a new list of 50 updates rows 0 to 19, and a new list of 5 updates rows 0 to 4.
        const int kept = std::min(int(m_listed.size()), m_catalogList->builtCount());
        for (int index = 0; index < kept; ++index) {
            // A slot without a widget is skipped. The cast holds because the list's factory
            // creates nothing but LegalIDECatalogRow.
            if (QWidget *row = m_catalogList->itemAt(index))
                static_cast<LegalIDECatalogRow *>(row)->setCapability(m_listed[std::size_t(index)]);
        }
        // Comes after m_listed is replaced, because the factory reads m_listed by index and a row
        // built during this call must find its new entry there.
        m_catalogList->setCount(int(m_listed.size()));
    }
    const std::optional<std::string> &error = store ? store->errorMessage() : std::nullopt;
    // Independent of the catalogue's state, so an error from a submission shows here as well as
    // one from a load. The label gets the bounded text and the tooltip is derived from the full
    // message.
    m_catalogError->setVisible(error.has_value());
    m_catalogError->setText(error ? boundedErrorText(*error) : QString());
    m_catalogError->setToolTip(boundedErrorToolTip(error.value_or(std::string())));

    // Sets the segment from m_calibration on each pass, so the picker and the text below it come
    // from the same value.
    m_calibrationPicker->setCurrentIndex(int(m_calibration));
    const std::size_t approvals = m_environment.workspace ? m_environment.workspace->approvals().size() : 0;
    m_calibrationDetail->setText(calibrationDetail(m_calibration, approvals));
    // Comes last, so the outcome is refreshed once the confirm button and the error label already
    // hold their new state.
    if (m_pressOutcome)
        m_pressOutcome->update();
}

} // namespace varnel
