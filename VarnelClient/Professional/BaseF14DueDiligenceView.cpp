/*
 * Shows a modal dialog in which a reviewer picks one due-diligence cell from a list read from the
 * service and submits a professional opinion on it. Showing the dialog starts loadCells(), whose
 * result fills m_cells; the list draws its rows from that vector, and m_selectedCell decides what
 * the form beside it reviews. submit() runs the write in the background, and a successful one, or
 * a failure classed as a refresh, is followed by another read of the cells. State changes are put
 * on screen by render(), which derives page, message, selection and button state from the members,
 * so a method changes members first and calls it afterwards. Two flags, m_isLoading and
 * m_isSubmitting, keep a second read or write from starting beside the first.
 */
#include "Professional/BaseF14DueDiligenceView.h"

#include "Behaviour/ChoiceList.h"
#include "Behaviour/KeyboardFocus.h"
#include "Behaviour/OneTimeCodeSheet.h"
#include "Behaviour/RowBehaviour.h"
#include "Behaviour/SheetBehaviour.h"
#include "Behaviour/WriteButton.h"
#include "Layout/LazyStack.h"
#include "Layout/PageScaffold.h"
#include "Professional/BaseF14Review.h"
#include "Professional/ProfessionalCodeSheets.h"
#include "Professional/ProfessionalScreenSupport.h"
#include "Session/SessionStore.h"
#include "Theme/AccessibleUnit.h"
#include "Theme/MacButtonStyle.h"
#include "Theme/MacTheme.h"
#include "Theme/ServiceText.h"
#include "Theme/SymbolIcon.h"
#include "Theme/SymbolTile.h"
#include "Theme/ThemeWidgets.h"
#include "Theme/UnavailablePlaceholder.h"
#include "Transport/BackgroundTask.h"
#include "Transport/OneTimeCodeBroker.h"
#include "Transport/PressedTask.h"
#include "Transport/StepUpWrite.h"
#include "Workspace/WorkspaceStore.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace varnel {

namespace {

using MacTheme::TextStyle;

// The switch has no default, so a compiler that warns about unhandled enumerators will point here
// when an outcome is added. A value outside the listed ones falls through to an empty string.
QString outcomeLabel(BaseF14DueDiligenceOutcome outcome)
{
    switch (outcome) {
    case BaseF14DueDiligenceOutcome::evidenceSufficientCandidate: return QStringLiteral("证据充分候选");
    case BaseF14DueDiligenceOutcome::evidenceInsufficient: return QStringLiteral("证据不足");
    case BaseF14DueDiligenceOutcome::returnedForInformation: return QStringLiteral("退回补充资料");
    case BaseF14DueDiligenceOutcome::notApplicableSupportedCandidate: return QStringLiteral("不适用候选（有依据）");
    }
    return {};
}

} // namespace

// The labels are filled once, here, and nothing in the row changes their text later. A cell read
// again therefore needs a new row, which is what BaseF14DueDiligenceView::rebuildRows() brings
// about; the selection is the part that can change on a standing row.
BaseF14CellRow::BaseF14CellRow(const BaseF14DueDiligenceCell &cell, QWidget *parent)
    : QAbstractButton(parent), m_cell(cell)
{
    setObjectName(QStringLiteral("f14CellRow"));
    setCursor(Qt::PointingHandCursor);
    chooseWithKeys(this);
    // Rows are built anew on each read: the keyboard follows its cell into the row built for it.
    showsRecord(this, qtText(cell.id));
    // Read as one element by all it shows, in its order: code, version, title, evidence, status and risk.
    readAsOneElement(this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(6);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *top = new QHBoxLayout;
    auto *code = new NaturalWidthLabel(qtText(cell.requirementCode), monospacedFont(TextStyle::caption, QFont::DemiBold),
                                       MacTheme::primaryText(), 0, this);
    code->setObjectName(QStringLiteral("cellCode"));
    // The stretch of 1 gives the code the spare width, which pushes the version to the right edge;
    // the version is aligned to the top so that it stays level with the first line.
    top->addWidget(code, 1);
    auto *version = MacTheme::label(QStringLiteral("v") + QString::number(cell.version), monospacedFont(TextStyle::caption),
                                    MacTheme::secondaryText(), this);
    version->setObjectName(QStringLiteral("cellVersion"));
    top->addWidget(version, 0, Qt::AlignTop);
    column->addLayout(top);
    // Wrapping onto every line it needs; the list scrolls.
    auto *title = new NaturalWidthLabel(qtText(cell.requirementTitle), MacTheme::font(TextStyle::body, QFont::DemiBold),
                                        MacTheme::primaryText(), NaturalWidthLabel::wholeText, this);
    title->setObjectName(QStringLiteral("cellTitle"));
    column->addWidget(title);
    column->addWidget(new NaturalWidthLabel(QStringLiteral("证据 ") + QString::number(cell.evidenceCount) + QStringLiteral(" · ")
                                                + qtText(cell.assessmentStatus) + QStringLiteral(" · 风险候选 ")
                                                + qtText(cell.riskCandidate),
                                            MacTheme::font(TextStyle::caption), MacTheme::secondaryText(), 0, this));
}

// render() calls this on each built row every time it runs, so an unchanged value returns early
// and costs no repaint.
void BaseF14CellRow::setSelected(bool selected)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    update();
}

QSize BaseF14CellRow::sizeHint() const
{
    // The layout of the labels decides, as for a plain widget.
    return layout()->sizeHint();
}

// QAbstractButton leaves painting to its subclasses, so the card's background and border are drawn
// here and the child labels paint themselves on top.
void BaseF14CellRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A 1-pixel pen is centred on its path, so the path is drawn in by half a pixel. In a row 100
    // wide it runs from 0.5 to 99.5, and the stroke covers 0 to 1 and 99 to 100; without the inset
    // its outer half would be clipped.
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(shape, 10, 10);
    painter.fillPath(path, m_selected ? MacTheme::withOpacity(MacTheme::brandIvory(), MacTheme::lightWash(1.0)) : MacTheme::withOpacity(MacTheme::panelBackground(), 0.6));
    painter.setPen(QPen(m_selected ? MacTheme::danger() : MacTheme::withOpacity(MacTheme::danger(), 0.12), 1));
    painter.drawPath(path);
}

// Builds the widgets once, in an order that matters: the split exists before makeForm() uses it as
// parent, and the first render() comes last because it touches the message line, the pages, the
// row list and the form. No cells are read here; that waits for showEvent().
BaseF14DueDiligenceView::BaseF14DueDiligenceView(FirmAPIClient apiClient, BaseProfessionalAssignment assignment,
                                                 std::function<void()> onCompleted,
                                                 std::function<void()> onNeedsRefresh, SessionStore *session,
                                                 WorkspaceStore *workspace, QWidget *parent)
    : QDialog(parent), m_apiClient(std::move(apiClient)), m_assignment(std::move(assignment)),
      m_onCompleted(std::move(onCompleted)), m_onNeedsRefresh(std::move(onNeedsRefresh)), m_session(session),
      m_workspace(workspace), m_broker(new OneTimeCodeBroker(this))
{
    setObjectName(QStringLiteral("baseF14DueDiligenceView"));
    setModal(true);
    setWindowTitle(QStringLiteral("F14 交易尽调单元格复核"));
    setMinimumSize(820, 650);
    setAutoFillBackground(true);
    MacTheme::setBackground(this, MacTheme::ivoryPage);
    m_codeSheet = new OneTimeCodeSheet(m_broker, baseF14StepUpTOTPSheetConfiguration(), this);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);

    auto *header = new QHBoxLayout;
    auto *titles = new QVBoxLayout;
    titles->setSpacing(4);
    titles->addWidget(MacTheme::label(QStringLiteral("F14 交易尽调单元格复核"),
                                      MacTheme::font(TextStyle::title, QFont::DemiBold), MacTheme::brandNavy(), this));
    auto *subtitle = MacTheme::label(QStringLiteral("分派、复核和单元格标识只从服务端发现；提交前会再次重读分派与单元格。"),
                                     MacTheme::font(TextStyle::footnote), MacTheme::secondaryText(), this);
    subtitle->setWordWrap(true);
    titles->addWidget(subtitle);
    header->addLayout(titles, 1);
    auto *close = new QPushButton(QStringLiteral("关闭"), this);
    close->setObjectName(QStringLiteral("closeF14Button"));
    // Push buttons in a QDialog are auto-default unless told otherwise, and Return pressed in a
    // digest field would then be able to click this one and close the dialog.
    close->setAutoDefault(false);
    close->setFlat(true);
    close->setMinimumHeight(44);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    header->addWidget(close, 0, Qt::AlignTop);
    column->addLayout(header);

    m_messageLine = new MessageLine(QStringLiteral("exclamationmark.shield.fill"), MacTheme::danger(), this);
    m_messageLine->setObjectName(QStringLiteral("f14Message"));
    // The keyboard may rest on it, with its ring around the words.
    giveRingRoom(m_messageLine);
    column->addWidget(m_messageLine);

    m_content = new QStackedWidget(this);
    // Where the keyboard waits while the cells are read again: named for what it holds.
    m_content->setAccessibleName(QStringLiteral("尽调单元格"));
    m_progress = new ActivityLine(QStringLiteral("正在读取服务端尽调单元格…"), m_content);
    m_progress->setObjectName(QStringLiteral("f14Progress"));
    m_progress->setMinimumHeight(120);
    m_content->addWidget(m_progress);

    m_split = new QSplitter(Qt::Horizontal, m_content);
    m_split->setObjectName(QStringLiteral("f14Split"));
    m_split->setChildrenCollapsible(false);
    auto *listScroll = new QScrollArea(m_split);
    listScroll->setObjectName(QStringLiteral("f14CellList"));
    listScroll->setMinimumWidth(330);
    listScroll->setWidgetResizable(true);
    listScroll->setFrameShape(QFrame::NoFrame);
    listScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    listScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto *rows = new QWidget(listScroll);
    auto *rowColumn = new QVBoxLayout(rows);
    rowColumn->setContentsMargins(0, 0, 8, 0);
    rowColumn->setSpacing(0);
    // The service decides how many cells there are: rows are built as they come into view.
    m_rowList = new LazyStack(
        [this](int index) {
            // Runs when a row is needed, not when the cells arrive, so the index must still fit
            // m_cells at that time. Whoever changes m_cells has to call rebuildRows() before the
            // list builds again; at() throws on an index past the end.
            auto *row = new BaseF14CellRow(m_cells.at(std::size_t(index)), m_rowList);
            // render() marks just the rows already built, so a row that scrolls into view later
            // has to pick up the selection itself.
            row->setSelected(m_selectedCell && row->cell().id == m_selectedCell->id);
            connect(row, &BaseF14CellRow::pressed, this, [this, row] { selectCell(row->cell()); });
            return row;
        },
        10, rows);
    // A row only chooses the cell the form beside the list reviews.
    m_rowChoices = new ChoiceList(
        m_rowList,
        [this] {
            // Gives the position of the chosen cell, or -1 for none. With cells A, B and C and B
            // chosen it is 1; a chosen cell that has left m_cells also gives -1.
            const auto at = std::find_if(m_cells.begin(), m_cells.end(), [this](const BaseF14DueDiligenceCell &cell) {
                return m_selectedCell && cell.id == m_selectedCell->id;
            });
            return at == m_cells.end() ? -1 : int(at - m_cells.begin());
        },
        [this](int index) { selectCell(m_cells.at(std::size_t(index))); });
    rowColumn->addWidget(m_rowList);
    rowColumn->addStretch(1);
    listScroll->setWidget(rows);
    listScroll->viewport()->setAutoFillBackground(false);
    rows->setAutoFillBackground(false);
    m_split->addWidget(listScroll);
    // makeForm() creates m_submit, the digest fields and m_formStack, so it has to run before
    // applySheetBehaviour() and render() below.
    m_split->addWidget(makeForm());
    m_split->setStretchFactor(0, 1);
    m_split->setStretchFactor(1, 1);
    m_content->addWidget(m_split);

    m_empty = new UnavailablePlaceholder(QStringLiteral("没有可复核的尽调单元格"), QStringLiteral("square.grid.3x3"),
                                         QStringLiteral("客户端不会手填、推导或代建单元格标识。"), m_content);
    m_empty->setObjectName(QStringLiteral("f14Empty"));
    m_empty->setMinimumHeight(160);
    m_content->addWidget(m_empty);
    column->addWidget(m_content, 1);

    column->addWidget(faintDivider(this));
    column->addWidget(new SymbolLabel(QStringLiteral("lock.shield"),
                                      QStringLiteral("专业意见只形成候选证据判断，不声明尽调完成、交易批准或法律放行。"),
                                      MacTheme::font(TextStyle::footnote, QFont::Medium), MacTheme::danger(), this, 0));
    applySheetBehaviour(this, m_submit);
    render();
}

// Covers a dialog deleted without having been closed. The broker is a child object, destroyed
// after this body, so it can still be cancelled here.
BaseF14DueDiligenceView::~BaseF14DueDiligenceView()
{
    leave();
}

// Ends what depends on the dialog being open: the wait for a one-time code, and the reads holding
// a token of m_stop. It may run several times for one closing, from done(), hideEvent() and the
// destructor; a repeated request_stop() has no effect.
void BaseF14DueDiligenceView::leave()
{
    m_broker->cancel();
    m_stop.request_stop();
}

// Builds the right-hand side as two pages: index 0 is the placeholder, index 1 the form. render()
// switches by these numbers, so the order of the two addWidget() calls must stay.
QWidget *BaseF14DueDiligenceView::makeForm()
{
    m_formStack = new QStackedWidget(m_split);
    m_formStack->setObjectName(QStringLiteral("f14Form"));
    m_formStack->setMinimumWidth(340);
    m_formStack->addWidget(new UnavailablePlaceholder(QStringLiteral("请选择服务端单元格"), QStringLiteral("cursorarrow.click"),
                                                      {}, m_formStack));
    auto *form = new QWidget(m_formStack);
    auto *column = new QVBoxLayout(form);
    column->setContentsMargins(12, 0, 0, 0);
    column->setSpacing(12);
    m_formHeading = MacTheme::label(QString(), MacTheme::font(TextStyle::headline), MacTheme::primaryText(), form);
    m_formHeading->setObjectName(QStringLiteral("f14FormHeading"));
    m_formHeading->setWordWrap(true);
    m_formHeading->setMinimumWidth(1);
    // With the width ignored, a long requirement code wraps inside the pane instead of demanding
    // more width from the splitter.
    m_formHeading->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    column->addWidget(m_formHeading);
    auto *note = MacTheme::label(QStringLiteral("证据状态与版本由服务端签发；提交时不会携带客户端填写的身份字段。"),
                                 MacTheme::font(TextStyle::footnote), MacTheme::secondaryText(), form);
    note->setWordWrap(true);
    column->addWidget(note);
    column->addWidget(labelledPicker(QStringLiteral("候选结论"), &m_outcomePicker, form));
    m_outcomePicker->setObjectName(QStringLiteral("f14OutcomePicker"));
    for (const auto outcome : allBaseF14DueDiligenceOutcomes)
        m_outcomePicker->addItem(outcomeLabel(outcome));
    // The enum value is used as an index here, while the handler below uses the index as a
    // position in allBaseF14DueDiligenceOutcomes. The two agree as long as that list follows the
    // enum's numbering from 0. The signal is connected after this, because adding the first item
    // already sets the current index to 0 and would overwrite m_outcome.
    m_outcomePicker->setCurrentIndex(static_cast<int>(m_outcome));
    connect(m_outcomePicker, &QComboBox::currentIndexChanged, this, [this](int index) {
        // Qt reports -1 when a combo box has no current item; the check keeps the last outcome
        // then.
        if (index >= 0 && index < static_cast<int>(allBaseF14DueDiligenceOutcomes.size()))
            m_outcome = allBaseF14DueDiligenceOutcomes.at(static_cast<std::size_t>(index));
    });
    m_opinionDigest = roundedField(QStringLiteral("意见快照 SHA-256"), form);
    m_opinionDigest->setObjectName(QStringLiteral("f14OpinionDigest"));
    column->addWidget(m_opinionDigest);
    m_evidenceDigest = roundedField(QStringLiteral("证据快照 SHA-256"), form);
    m_evidenceDigest->setObjectName(QStringLiteral("f14EvidenceDigest"));
    column->addWidget(m_evidenceDigest);
    m_submit = new QPushButton(SymbolIcon::icon(QStringLiteral("checkmark.shield"), Qt::white),
                               QStringLiteral("重读分派与单元格后提交复核"), form);
    m_submit->setObjectName(QStringLiteral("f14SubmitButton"));
    guardWriteButton(m_submit);
    m_submit->setAutoDefault(false);
    MacPrimaryButtonStyle::apply(m_submit, MacTheme::danger(), Qt::white, 44);
    connect(m_submit, &QPushButton::clicked, this, [this] {
        if (m_selectedCell)
            submit(*m_selectedCell);
    });
    column->addWidget(m_submit);
    column->addStretch(1);
    // Each edit of either digest runs render(), which decides anew whether the submit button is
    // on.
    connect(m_opinionDigest, &QLineEdit::textChanged, this, &BaseF14DueDiligenceView::render);
    connect(m_evidenceDigest, &QLineEdit::textChanged, this, &BaseF14DueDiligenceView::render);
    m_formStack->addWidget(form);
    return m_formStack;
}

// Returns the rows built so far, which can be fewer than the cells. The cast holds because the
// builder passed to m_rowList creates nothing but BaseF14CellRow.
std::vector<BaseF14CellRow *> BaseF14DueDiligenceView::rows() const
{
    std::vector<BaseF14CellRow *> found;
    for (QWidget *row : m_rowList->builtItems())
        found.push_back(static_cast<BaseF14CellRow *>(row));
    return found;
}

void BaseF14DueDiligenceView::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A spontaneous show comes from the window system, such as a restored minimised window, and
    // does not read the cells again.
    if (!event->spontaneous()) {
        // Shown again after it went: a new showing with a load of its own.
        if (m_stop.stop_requested()) {
            // A stop source that was stopped cannot be reset, so a new showing needs a new one.
            // m_isLoading is cleared with it because the stopped read may not have reported back
            // yet, and loadCells() would otherwise turn this showing's read away.
            m_stop = std::stop_source();
            m_isLoading = false;
        }
        loadCells();
    }
}

void BaseF14DueDiligenceView::hideEvent(QHideEvent *event)
{
    // Minimising keeps the write waiting for its code and the load running.
    if (hideEndsSheet(this, event))
        leave();
    QDialog::hideEvent(event);
}

// accept() and reject(), and so the close button, end up here, which makes it the common place to
// let go before the dialog hides.
void BaseF14DueDiligenceView::done(int result)
{
    leave();
    QDialog::done(result);
}

// Sets text and tooltip together so that a tooltip never outlives its message; no value hides the
// line. Code that calls render() soon afterwards sets the members directly.
void BaseF14DueDiligenceView::setMessage(std::optional<QString> message, QString toolTip)
{
    m_message = std::move(message);
    m_messageToolTip = std::move(toolTip);
    render();
}

// Reads the cells in the background and rebuilds the list. With `endsWrite` the message is kept,
// since it holds the outcome of the write just ended. `then` runs once the read has finished,
// failed, been stopped or been turned away, but not after a sign-out.
void BaseF14DueDiligenceView::loadCells(bool endsWrite, std::function<void()> then)
{
    if (m_isLoading || !m_session || !m_session->professionalSession()) {
        // The running load decides the list when it ends.
        m_cells.clear();
        rebuildRows();
        render();
        if (then)
            then();
        return;
    }
    // Copied here so that the background job works on its own values and does not reach into the
    // session store or the view.
    const FirmProfessionalNativeSession nativeSession = *m_session->professionalSession();
    m_isLoading = true;
    if (!endsWrite)
        m_message.reset();
    render();
    const std::stop_token stop = endsWrite ? untiedFromPage() : m_stop.get_token();
    runInBackground(
        this,
        [client = m_apiClient, assignment = m_assignment, nativeSession, stop] {
            return loadBaseF14DueDiligenceCells(client, assignment, nativeSession, stop);
        },
        [this, stop, then = std::move(then)](const auto &future) {
            // The token is compared because the dialog may have been hidden and shown again while
            // this read ran. m_stop is then a new source with a read of its own, and clearing
            // m_isLoading would end the busy state of that newer read.
            if (stop.stop_requested()) {
                // Stopped because the screen went: nothing of it is shown, and a showing since has its own load.
                if (stop == m_stop.get_token())
                    m_isLoading = false;
                if (then)
                    then();
                return;
            }
            try {
                // get() rethrows whatever the read threw, so failures go to the catch block below.
                m_cells = future.get();
                const auto kept = m_selectedCell
                    ? std::find_if(m_cells.begin(), m_cells.end(),
                                   [&](const BaseF14DueDiligenceCell &cell) { return cell.id == m_selectedCell->id; })
                    : m_cells.end();
                // The selection is kept by id but takes the newly read record, so a later submit
                // carries the current one. With B chosen, a list of A and B keeps B in its new
                // form, a list of A and C falls back to A, and an empty list leaves nothing
                // chosen.
                if (kept != m_cells.end())
                    m_selectedCell = *kept;
                else if (!m_cells.empty())
                    m_selectedCell = m_cells.front();
                else
                    m_selectedCell.reset();
            } catch (...) {
                const std::exception_ptr error = std::current_exception();
                // m_selectedCell is left alone on a failure: the empty list already hides the
                // form, and the next good read can find the same id again.
                m_cells.clear();
                // A lost session leaves through the sign-out, without a message; m_isLoading is
                // reset by hand because the common ending below is skipped.
                if (classifyProfessionalFailure(error) == ProfessionalFailureKind::signOut) {
                    m_isLoading = false;
                    signOutLostNativeSession(m_workspace, m_session);
                    return;
                }
                m_message = professionalErrorText(error);
                m_messageToolTip = professionalErrorToolTip(error);
            }
            m_isLoading = false;
            // Has to be read before render() changes the page. The focus is on m_content itself
            // when an earlier render() parked it there.
            const bool keyboardWaited = focusWidget() == m_content;
            rebuildRows();
            render();
            // The keyboard waited where the cells were while they were read again: it goes back to the control it
            // waited from, else to the cell chosen.
            if (keyboardWaited && m_content->currentWidget() == m_split && !giveKeyboardBack())
                focusChosenCell();
            if (then)
                then();
        });
}

// Looks among the built rows only, so a chosen cell whose row has not come into view gets no
// focus.
void BaseF14DueDiligenceView::focusChosenCell()
{
    QWidget *chosen = nullptr;
    m_rowList->forEachBuilt<BaseF14CellRow>([&](int, BaseF14CellRow *row) {
        if (!chosen && m_selectedCell && row->cell().id == m_selectedCell->id)
            chosen = row;
    });
    if (chosen)
        chosen->setFocus(Qt::OtherFocusReason);
}

bool BaseF14DueDiligenceView::giveKeyboardBack()
{
    // The remembered control is used up by the first call, whether or not it can take the
    // keyboard. A later read then cannot pull the focus back to a control from an earlier wait.
    QWidget *control = std::exchange(m_keyboardWaitedOn, nullptr);
    // After a successful write this is the usual answer for the submit button, which is off
    // because its digests were cleared; the caller then turns to the chosen row.
    if (!control || !control->isVisible() || !control->isEnabled() || !(control->focusPolicy() & Qt::TabFocus))
        return false;
    control->setFocus(Qt::OtherFocusReason);
    return true;
}

void BaseF14DueDiligenceView::restOnOutcomeIfWaiting()
{
    // The keyboard waited for the busy submit in the form, where nothing takes a key, and the submit stays off now
    // that its fields are cleared: it rests on the outcome, read by it as it comes, rather than on a cell it never
    // chose, whose whole text a reader would speak over the outcome.
    const QWidget *focus = window()->focusWidget();
    // Nothing is moved if the focus lies outside the form, if it sits on something that takes
    // keys, such as a digest field, if the submit button is on again, or if there is no message to
    // rest on.
    if (!focus || !m_formStack->isAncestorOf(focus) || focus->focusPolicy() != Qt::NoFocus || m_submit->isEnabled()
        || m_messageLine->isHidden())
        return;
    // ClickFocus lets the line hold the keyboard without adding it to the Tab order.
    m_messageLine->setFocusPolicy(Qt::ClickFocus);
    m_messageLine->setFocus(Qt::OtherFocusReason);
}

// Changes the cell and drops the old message. The outcome and both digests belong to the form, not
// to a cell, and stay as they are.
void BaseF14DueDiligenceView::selectCell(const BaseF14DueDiligenceCell &cell)
{
    m_selectedCell = cell;
    m_message.reset();
    render();
}

// Takes the cell by value, because selecting another row or reading the cells again replaces
// m_selectedCell while the write is running. The steps are: check the form's input, write in the
// background, report the outcome, then read the cells again where the result calls for it.
void BaseF14DueDiligenceView::submit(BaseF14DueDiligenceCell cell)
{
    if (m_isSubmitting || !m_session || !m_session->professionalSession())
        return;
    const FirmProfessionalNativeSession nativeSession = *m_session->professionalSession();
    // Set before render(), which turns the button off; the check above also stops a second call
    // that does not come from the button.
    m_isSubmitting = true;
    m_message.reset();
    render();
    // The line keeps its last words while hidden: an outcome in those words is news all the same.
    const quint64 mark = announcementMark();

    std::optional<BaseF14DueDiligenceCellSubmission> submission;
    try {
        submission.emplace(m_outcome, m_opinionDigest->text().toStdString(), m_evidenceDigest->text().toStdString());
    } catch (...) {
        // Input the submission refuses ends here, before any write starts. The flag is cleared
        // first so that the render() inside setMessage() turns the button on again.
        m_isSubmitting = false;
        setMessage(professionalErrorText(std::current_exception()), professionalErrorToolTip(std::current_exception()));
        announceOutcome(m_messageLine, mark);
        return;
    }
    // Tied to the application, not to this screen: a write that ends after the screen closed still tells the
    // task box; what belongs to the screen is guarded.
    runProfessionalWrite(
        QCoreApplication::instance(),
        [client = m_apiClient, assignment = m_assignment, cell, submission = *submission, nativeSession,
         provider = m_broker->codeProvider()] {
            return submitBaseF14DueDiligenceCellOpinion(client, assignment, cell, submission, nativeSession, provider);
        },
        ProfessionalFailureHandlers {},
        [self = QPointer<BaseF14DueDiligenceView>(this), onCompleted = m_onCompleted, onNeedsRefresh = m_onNeedsRefresh,
         session = m_session, workspace = m_workspace, mark](const auto &future) {
            // Ends the busy state. It is handed to loadCells() as `then` where a read follows, so
            // the button stays off until the cells are current; it does nothing once the dialog is
            // gone.
            const auto finished = [self] {
                if (!self)
                    return;
                self->m_isSubmitting = false;
                self->render();
            };
            std::exception_ptr error;
            try {
                future.get();
            } catch (...) {
                error = std::current_exception();
            }
            if (!error) {
                if (self) {
                    // Clearing a field fires textChanged and so render(), and an empty digest
                    // keeps the submit button off. The next opinion therefore needs digests
                    // entered anew.
                    self->m_opinionDigest->clear();
                    self->m_evidenceDigest->clear();
                    self->setMessage(QStringLiteral("单元格专业候选意见已提交；系统未声明尽调完成或法律放行。"));
                    announceOutcome(self->m_messageLine, mark);
                    self->restOnOutcomeIfWaiting();
                }
                // Called even if the dialog has been destroyed, which is why the callback was
                // captured rather than read from the member. It may itself close the dialog, so
                // `self` is tested again before the reload.
                if (onCompleted)
                    onCompleted();
                if (self)
                    self->loadCells(true, finished);
                return;
            }
            const ProfessionalFailureKind kind = classifyProfessionalFailure(error);
            if (kind == ProfessionalFailureKind::signOut) {
                if (self)
                    self->m_isSubmitting = false;
                // Uses the captured workspace and session, since the dialog's members may no
                // longer exist.
                signOutLostNativeSession(workspace, session);
                return;
            }
            if (self) {
                self->setMessage(professionalErrorText(error), professionalErrorToolTip(error));
                announceOutcome(self->m_messageLine, mark);
            }
            // The service's state has moved on from what is shown, so the owner is told and the
            // cells are read again. The reload passes true to keep the error message set just
            // above.
            if (kind == ProfessionalFailureKind::refresh) {
                if (onNeedsRefresh)
                    onNeedsRefresh();
                if (self) {
                    self->loadCells(true, finished);
                    return;
                }
            }
            // Reached by the other failures, which leave the digests in place so that the reviewer
            // can submit again, and by a refresh whose dialog has gone, where it does nothing.
            finished();
        });
}

// Going through zero makes the list drop its rows even when the count stays the same: five cells
// replacing five would otherwise look like no change, and rows could keep the old cells' text.
void BaseF14DueDiligenceView::rebuildRows()
{
    m_rowList->setCount(0);
    m_rowList->setCount(int(m_cells.size()));
}

// Brings the widgets in line with the members and may be called at any time after construction. It
// leaves the rows' content alone, so a changed m_cells needs rebuildRows() first.
void BaseF14DueDiligenceView::render()
{
    m_messageLine->setVisible(m_message.has_value());
    m_messageLine->setToolTip(m_message ? m_messageToolTip : QString());
    if (m_message) {
        // Once shown, the message keeps its place (as tall as its last text) while the review is open: nothing
        // above the list scrolls, so a row chosen under it, which clears it, would move from under the pointer.
        m_messageLine->setText(*m_message);
        QSizePolicy kept = m_messageLine->sizePolicy();
        kept.setRetainSizeWhenHidden(true);
        m_messageLine->setSizePolicy(kept);
    }
    // Loading comes before everything else, so cells still held from the last read stay hidden
    // while a new one runs; the empty notice shows only when no read is running.
    QWidget *shown = m_isLoading ? static_cast<QWidget *>(m_progress)
                                 : m_cells.empty() ? static_cast<QWidget *>(m_empty) : m_split;
    // The keyboard in the part that gives way (the cells read again after a write) waits on the cells' place, unheard,
    // rather than going to what shows meanwhile: the loading line would be spoken over the write's outcome.
    if (QWidget *focus = focusWidget(); focus && shown != m_content->currentWidget()
        && m_content->currentWidget()->isAncestorOf(focus)) {
        // Must happen before setCurrentWidget(): hiding the old page makes Qt move the focus on by
        // itself, and the control it came from would be lost. loadCells() later takes the focus
        // back through giveKeyboardBack().
        m_keyboardWaitedOn = focus;
        takesFocusUntold(m_content);
        m_content->setFocus(Qt::OtherFocusReason);
    }
    m_content->setCurrentWidget(shown);
    m_rowList->forEachBuilt<BaseF14CellRow>(
        [this](int, BaseF14CellRow *row) { row->setSelected(m_selectedCell && row->cell().id == m_selectedCell->id); });
    // Comes after the rows are marked, and reads the chosen index again from m_cells and
    // m_selectedCell.
    m_rowChoices->update();
    m_formStack->setCurrentIndex(m_selectedCell ? 1 : 0);
    if (m_selectedCell)
        m_formHeading->setText(QStringLiteral("复核 ") + qtText(m_selectedCell->requirementCode));
    // Both digests have to pass the check, so one good field beside an empty one leaves the button
    // off, as does a write that is still running.
    m_submit->setEnabled(!m_isSubmitting && BaseF14Contract::isLowercaseSHA256(m_opinionDigest->text().toStdString())
                         && BaseF14Contract::isLowercaseSHA256(m_evidenceDigest->text().toStdString()));
}

} // namespace varnel
