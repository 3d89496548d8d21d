/*
 * Shows the assignments as rows in a card and opens the action sheet for the row that is pressed.
 * A press travels from the row's button through actionRequested to the model's select, whose
 * selectionChanged makes onSelectionChanged open the sheet. The sheet's callbacks hand the outcome
 * back to the model, and the model's changed signal leads to applyRows and render. The model holds
 * the list, messages and selection; the widgets show copies of them. Sheet and selection are tied
 * in both directions: clearing the selection closes the sheet, and closing the sheet clears the
 * selection of its ticket.
 */
#include "JurisdictionPack/JurisdictionPackProfessionalView.h"

#include "Behaviour/PressOutcome.h"
#include "Behaviour/RowBehaviour.h"
#include "JurisdictionPack/JurisdictionPackActionSheet.h"
#include "JurisdictionPack/JurisdictionPackPanelModel.h"
#include "Layout/LazyStack.h"
#include "Layout/PageScaffold.h"
#include "Layout/ShownPageStack.h"
#include "Session/SessionStore.h"
#include "Theme/AccessibleUnit.h"
#include "Theme/MacButtonStyle.h"
#include "Theme/MacTheme.h"
#include "Theme/ServiceText.h"
#include "Theme/StatusPill.h"
#include "Theme/SymbolIcon.h"
#include "Theme/SymbolTile.h"
#include "Theme/ThemeWidgets.h"
#include "Theme/UnavailablePlaceholder.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace varnel {

namespace {

using MacTheme::TextStyle;
using Case = JurisdictionPackActionPreconditions::Case;

// An assignment without an action gives an empty title, which is not seen because render hides the
// button in that case.
QString actionTitle(Case kind)
{
    switch (kind) {
    case Case::conflictCheck: return QStringLiteral("登记异人冲突");
    case Case::recordOpinion: return QStringLiteral("出具元数据意见");
    case Case::withdrawOpinion: return QStringLiteral("撤回活动意见");
    case Case::none: break;
    }
    return {};
}

} // namespace

// Builds the widgets with empty texts and leaves the content to render, so a new row and one that
// is later given another assignment are filled by the same code.
JurisdictionPackAssignmentRow::JurisdictionPackAssignmentRow(const JurisdictionPackProfessionalAssignment &assignment,
                                                             QWidget *parent)
    : QWidget(parent), m_assignment(assignment)
{
    setObjectName(QStringLiteral("jurisdictionPackRow"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(14);
    auto *tile = new SymbolTile(QStringLiteral("globe.asia.australia.fill"), MacTheme::actionBlue(), 36, 20, 9, this);
    row->addWidget(tile, 0, Qt::AlignTop);

    auto *lines = new QVBoxLayout;
    lines->setSpacing(5);
    // The three texts wrap whole: the assignment's version is in view however long the coverage and pack texts are.
    m_title = new NaturalWidthLabel(QString(), MacTheme::font(TextStyle::subheadline, QFont::DemiBold),
                                    MacTheme::primaryText(), 0, this);
    m_title->setObjectName(QStringLiteral("jurisdictionPackRowTitle"));
    lines->addWidget(m_title);
    m_versions = new NaturalWidthLabel(QString(), monospacedFont(TextStyle::caption), MacTheme::secondaryText(), 0, this);
    m_versions->setObjectName(QStringLiteral("jurisdictionPackRowVersions"));
    lines->addWidget(m_versions);
    m_digests = new NaturalWidthLabel(QString(), monospacedFont(TextStyle::caption), MacTheme::secondaryText(), 0, this);
    m_digests->setObjectName(QStringLiteral("jurisdictionPackRowDigests"));
    lines->addWidget(m_digests);
    row->addLayout(lines, 1);

    m_action = new QPushButton(this);
    m_action->setObjectName(QStringLiteral("jurisdictionPackActionButton"));
    MacPrimaryButtonStyle::apply(m_action, MacTheme::actionBlue(), Qt::white, 32);
    // Reads m_assignment at the moment of the press and not when connecting, so a row updated in
    // place sends the record it shows now.
    connect(m_action, &QPushButton::clicked, this, [this] { Q_EMIT actionRequested(m_assignment); });
    chooseWithKeys(m_action);
    row->addWidget(m_action, 0, Qt::AlignVCenter);
    // Shares the place at the row's end with the button; render shows one of the two.
    m_noAction = new StatusPill(QStringLiteral("无服务端动作"), MacTheme::secondaryText(), this);
    m_noAction->setObjectName(QStringLiteral("jurisdictionPackNoActionPill"));
    row->addWidget(m_noAction, 0, Qt::AlignVCenter);
    render();
}

void JurisdictionPackAssignmentRow::setAssignment(const JurisdictionPackProfessionalAssignment &assignment)
{
    // An equal assignment leaves the texts and the button untouched, so a reload that brings the
    // same record causes no work in the row.
    if (assignment == m_assignment)
        return;
    m_assignment = assignment;
    render();
}

void JurisdictionPackAssignmentRow::setActionsEnabled(bool enabled)
{
    // Kept as well as applied, because render sets the button's state again whenever the
    // assignment changes.
    m_actionsEnabled = enabled;
    m_action->setEnabled(enabled);
}

QString JurisdictionPackAssignmentRow::titleText() const
{
    return m_title->text();
}

QString JurisdictionPackAssignmentRow::versionsText() const
{
    return m_versions->text();
}

QString JurisdictionPackAssignmentRow::digestsText() const
{
    return m_digests->text();
}

void JurisdictionPackAssignmentRow::render()
{
    const auto &a = m_assignment;
    // Given again on each render, since an in-place update can hand this widget a different
    // assignment.
    showsRecord(this, qtText(a.id));
    m_title->setText(isolated(qtText(a.jurisdictionCode)) + QStringLiteral(" · ") + isolated(qtText(a.practiceArea)));
    // Version 3 of an assignment ends the line with "assignment v3"; this is the assignment's own
    // version, apart from the pack's version snapshot before it.
    m_versions->setText(QStringLiteral("覆盖 ") + isolated(qtText(a.coverageLevel)) + QStringLiteral(" · 包 ")
                        + isolated(qtText(a.packVersionSnapshot)) + QStringLiteral(" · assignment v")
                        + QString::number(a.version));
    // The digests are shortened for display alone: a press sends m_assignment with its full
    // values.
    m_digests->setText(QStringLiteral("输入 ") + shortDigest(qtText(a.resourceInputSnapshotSHA256))
                       + QStringLiteral(" · 主体 ") + shortDigest(qtText(a.subjectSnapshotSHA256)));
    // The kind of the action preconditions decides alone between button and pill, so an assignment
    // without an action offers nothing to press.
    const Case kind = a.actionPreconditions.kind;
    m_action->setVisible(kind != Case::none);
    m_action->setText(actionTitle(kind));
    m_action->setEnabled(m_actionsEnabled);
    m_noAction->setVisible(kind == Case::none);
}

// Fills the row's own rounded background; the child widgets paint themselves on top of it.
void JurisdictionPackAssignmentRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 10, 10);
    painter.fillPath(path, MacTheme::elevatedBackground());
}

// Builds the card from top to bottom and connects the model last, because the slots reach into the
// message lines, the stack and the list. The model is a child of this view and goes with it.
JurisdictionPackProfessionalView::JurisdictionPackProfessionalView(SessionStore *session, WorkspaceStore *workspace,
                                                                   FirmAPIClient apiClient, QWidget *parent,
                                                                   InstantClock now)
    : MacCard(20, false, parent),
      m_model(new JurisdictionPackPanelModel(session, workspace, std::move(apiClient), this, std::move(now)))
{
    setObjectName(QStringLiteral("jurisdictionPackProfessionalView"));
    // Wrapped texts take the height their width needs; a cap at the size hint would cut them off.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    QVBoxLayout *column = contentLayout();
    column->setSpacing(16);

    auto *header = new QHBoxLayout;
    header->setSpacing(14);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(5);
    titles->addWidget(MacTheme::label(QStringLiteral("F21 辖区包专业复核"), MacTheme::font(TextStyle::title3, QFont::DemiBold),
                                      MacTheme::primaryText(), this));
    titles->addWidget(new NaturalWidthLabel(
        QStringLiteral("基础版律所最小待办仅显示辖区、领域、覆盖级别、版本和 SHA；人员身份、原文与快照正文不会进入客户端。"),
        MacTheme::font(TextStyle::footnote), MacTheme::secondaryText(), 0, this));
    header->addLayout(titles, 1);
    header->addWidget(new StatusPill(QStringLiteral("严格本地候选"), MacTheme::warning(), this), 0, Qt::AlignTop);
    m_refresh = new QPushButton(SymbolIcon::icon(QStringLiteral("arrow.clockwise"), MacTheme::actionBlue()),
                                QStringLiteral("刷新"), this);
    m_refresh->setObjectName(QStringLiteral("refreshJurisdictionPackButton"));
    // The page holds four "刷新": each says which panel it reloads.
    m_refresh->setAccessibleDescription(QStringLiteral("F21 辖区包专业复核"));
    MacSoftButtonStyle::apply(m_refresh, MacTheme::actionBlue(), 30);
    // Passes false, so a success text from an earlier action goes when the user asks for a new
    // read. A press during a running read would be ignored by the model, which is why render also
    // disables the button then.
    connect(m_refresh, &QPushButton::clicked, this, [this] { m_model->load(false); });
    header->addWidget(m_refresh, 0, Qt::AlignTop);
    column->addLayout(header);

    // The two notes of the panel's limits are read where they stand, not announced as outcomes as the page shows.
    auto *source = new MessageLine(QStringLiteral("checkmark.shield.fill"), MacTheme::success(), this);
    readAsNote(source);
    source->setText(QStringLiteral("可执行动作完全取自服务端 available_actions/action_preconditions；每次写入前会重新读取详情，不缓存或猜测 "
                                   "assignment、reviewer、opinion、profile、offering、辖区或版本。"));
    column->addWidget(source);

    m_error = new MessageLine(QStringLiteral("exclamationmark.triangle.fill"), MacTheme::danger(), this);
    m_error->setObjectName(QStringLiteral("jurisdictionPackError"));
    column->addWidget(m_error);
    m_success = new MessageLine(QStringLiteral("checkmark.circle.fill"), MacTheme::success(), this);
    m_success->setObjectName(QStringLiteral("jurisdictionPackSuccess"));
    column->addWidget(m_success);

    // Holds three pages, for reading, empty and list; render picks the one in view from the
    // model's state.
    m_content = new ShownPageStack(this);
    m_loading = new ActivityLine(QStringLiteral("读取 F21 当前用户最小待办…"), m_content);
    m_loading->setObjectName(QStringLiteral("jurisdictionPackLoading"));
    m_loading->setMinimumHeight(84);
    m_content->addWidget(m_loading);
    m_empty = new UnavailablePlaceholder(QStringLiteral("当前没有 F21 可见动作"), QStringLiteral("tray"),
                                         QStringLiteral("服务端未签发动作、权限不足或上下文过期时保持关闭。"), m_content);
    m_empty->setObjectName(QStringLiteral("jurisdictionPackEmpty"));
    m_empty->setMinimumHeight(120);
    m_content->addWidget(m_empty);
    m_list = new LazyStack(
        [this](int index) {
            auto *row = new JurisdictionPackAssignmentRow(m_model->assignments().at(std::size_t(index)), m_list);
            // A row may be built after the last applyRows, so it takes the session state here and
            // does not wait for the next change.
            row->setActionsEnabled(m_model->hasSession());
            // Must be connected before the model's select. Qt calls slots in the order of
            // connection, and select signals selectionChanged at once, so onSelectionChanged
            // copies m_pressedRow while the press is still being handled. In the other order it
            // would copy the row of the previous press.
            connect(row, &JurisdictionPackAssignmentRow::actionRequested, this,
                    [this, row] { m_pressedRow = PressOutcome::pressedIn(row); });
            connect(row, &JurisdictionPackAssignmentRow::actionRequested, m_model, &JurisdictionPackPanelModel::select);
            return row;
        },
        10, m_content);
    m_list->setObjectName(QStringLiteral("jurisdictionPackList"));
    m_content->addWidget(m_list);
    column->addWidget(m_content);
    // Lets eventFilter see the stack receive the keyboard focus.
    m_content->installEventFilter(this);

    auto *closing = new MessageLine(QStringLiteral("lock.shield"), MacTheme::danger(), this);
    readAsNote(closing);
    closing->setText(QStringLiteral("该候选没有读取园区 tenant/workspace、企业/project、人员姓名/联系方式、原文或 snapshot JSON；F21 "
                                    "管理发布、生产 API、真实账号与渠道状态不由本地客户端结果替代。"));
    column->addWidget(closing);

    // Asks the model for its state through this function whenever it needs it, so no second copy
    // of the loading flag or the messages has to be kept in step.
    m_pressOutcome = new PressOutcome(this, [this] {
        return PressOutcome::State { m_model->isLoading(), m_model->errorMessage(), m_model->successMessage() };
    });
    m_pressOutcome->setOwnLines(m_error, m_success);
    // Rows first, then the page: by the time render brings the list into view, its rows already
    // carry the new assignments.
    connect(m_model, &JurisdictionPackPanelModel::changed, this, [this] {
        applyRows();
        render();
    });
    connect(m_model, &JurisdictionPackPanelModel::selectionChanged, this,
            &JurisdictionPackProfessionalView::onSelectionChanged);
    // Draws the starting state, as the model has not signalled anything yet.
    render();
}

void JurisdictionPackProfessionalView::showEvent(QShowEvent *event)
{
    MacCard::showEvent(event);
    // Read each time the panel is shown; a window merely restored from the dock is not a new showing.
    if (!event->spontaneous())
        m_model->loadOnAppearance();
}

// Watches without consuming: the event goes on to the base class in either case. The conditions
// are tested again inside the queued call, because focus, page or error may have changed by the
// time it runs.
bool JurisdictionPackProfessionalView::eventFilter(QObject *watched, QEvent *event)
{
    // The keyboard rests where the list was, emptied by a failure: the failure's text just above it comes into view
    // with it, once the page has followed the ring.
    if (watched == m_content && event->type() == QEvent::FocusIn)
        QMetaObject::invokeMethod(this, [this] {
            if (m_content->hasFocus() && m_content->currentWidget() == m_empty && !m_error->isHidden())
                bringIntoView(m_error);
        }, Qt::QueuedConnection);
    return MacCard::eventFilter(watched, event);
}

// Follows the model's selection in both directions: opens a sheet for a new selection and closes
// the open one when the selection is gone.
void JurisdictionPackProfessionalView::onSelectionChanged()
{
    const auto &selected = m_model->selectedAssignment();
    if (!selected) {
        // Reached when the model cleared the selection, after a success or a failure. When the
        // user closed the sheet, the finished handler has already emptied m_sheet, so done is not
        // called a second time.
        if (m_sheet)
            m_sheet->done(QDialog::Accepted);
        return;
    }
    // One sheet at a time: a selection signalled while a sheet is still held opens no second one.
    if (m_sheet)
        return;
    // Guarded, because the write can end after this view and its model are gone; the callbacks
    // then skip the model.
    const QPointer<JurisdictionPackPanelModel> model(m_model);
    // The write outlives its sheet: its outcome closes and clears only this presentation, never a later one.
    const int ticket = m_model->selectionTicket();
    // Copies the pressed row now, since m_pressedRow may name another row by the time the write
    // ends. It does nothing once the view's PressOutcome or that row is gone.
    const auto outcome = [outcome = QPointer(m_pressOutcome), control = m_pressedRow] {
        if (outcome && control)
            outcome->expect(control);
    };
    // The sheet keeps its own copy of the assignment, so clearing the selection later does not
    // pull the record from under a running write.
    auto *sheet = new JurisdictionPackActionSheet(
        m_model->apiClient(), *selected,
        [model, ticket, outcome] {
            if (model)
                model->completed(ticket);
            outcome();
        },
        [model, ticket, outcome](std::exception_ptr error) {
            // May sign out and take this view down with it, so what follows relies on captured
            // values and not on this.
            if (model)
                model->handle(std::move(error), ticket);
            outcome();
        },
        m_model->session(), m_model->workspace(), this, m_model->clock());
    m_sheet = sheet;
    connect(sheet, &QDialog::finished, this, [this, sheet, ticket] {
        // Emptied before the selection is cleared: clearSelection signals selectionChanged, and
        // onSelectionChanged would otherwise call done on the sheet that is just closing. The
        // comparison keeps a sheet opened since then in place.
        if (m_sheet == sheet)
            m_sheet.clear();
        m_model->clearSelection(ticket);
        // Deferred, because this runs inside a signal of the sheet itself; deleting it at once
        // would destroy the sender in the middle of its call.
        sheet->deleteLater();
    });
    // Returns at once, unlike exec; the outcome arrives through the two callbacks and the closing
    // through finished.
    sheet->open();
}

JurisdictionPackActionSheet *JurisdictionPackProfessionalView::sheet() const
{
    return m_sheet;
}

std::vector<JurisdictionPackAssignmentRow *> JurisdictionPackProfessionalView::rows() const
{
    std::vector<JurisdictionPackAssignmentRow *> built;
    // The cast holds because the function given to the list builds no other widget type. An entry
    // can be null and stays null in the result, so callers have to test it.
    for (QWidget *item : m_list->builtItems())
        built.push_back(static_cast<JurisdictionPackAssignmentRow *>(item));
    return built;
}

// The count that applyRows last set. While a conflict's read is due it keeps the earlier number,
// although the model's list is already empty.
int JurisdictionPackProfessionalView::rowCount() const
{
    return m_list->count();
}

void JurisdictionPackProfessionalView::applyRows()
{
    // Rows update in place: a reload keeps the widgets of the rows it still shows. A conflict's list is read again:
    // its rows stay, hidden with the list, so the keyboard on one follows its record back.
    if (m_model->isReloadDue())
        return;
    const auto &assignments = m_model->assignments();
    // Set before the rows are walked: entry i of the built rows is matched with assignment i, so
    // the list must not hold more rows than there are assignments. If a list of 5 shrinks to 3,
    // the index runs no further than 2.
    m_list->setCount(int(assignments.size()));
    const bool hasSession = m_model->hasSession();
    const auto built = rows();
    for (std::size_t i = 0; i < built.size(); ++i) {
        if (!built[i])
            continue;
        built[i]->setAssignment(assignments[i]);
        // Repeated for each built row on every change, because a session change arrives through
        // the same signal while the assignments may be equal.
        built[i]->setActionsEnabled(hasSession);
    }
}

// Derives everything in view from the model's present state, so it can run after any change and
// any number of times.
void JurisdictionPackProfessionalView::render()
{
    m_refresh->setEnabled(!m_model->isLoading());
    m_error->setVisible(m_model->errorMessage().has_value());
    m_error->setText(m_model->errorMessage().value_or(QString()));
    m_success->setVisible(m_model->successMessage().has_value());
    m_success->setText(m_model->successMessage().value_or(QString()));
    // A due reload counts as reading. After a first 409 the list is empty and isLoading is false,
    // but isReloadDue is true, so the reading line shows instead of a claim that there is nothing
    // to do. If the second read fails too, the flag is false and the empty page appears under the
    // error.
    QWidget *page = m_model->isLoading() || m_model->isReloadDue() ? static_cast<QWidget *>(m_loading)
        : m_model->assignments().empty()                             ? static_cast<QWidget *>(m_empty)
                                                                     : m_list;
    m_content->setCurrentWidget(page);
    // The keyboard rests on the stack where a row it pressed went with the list: read by what shows there now.
    m_content->setAccessibleName(page == m_list ? QString() : spokenTexts(page));
    // Emptied, the list is not read again until the user asks: the keyboard waiting for its row rests here, told.
    listStaysAway(m_list, page == m_empty);
    // A stack is at least as tall as its tallest minimum: only the page shown keeps one, so one row is not
    // stretched to the empty state's height.
    m_loading->setMinimumHeight(page == m_loading ? 84 : 0);
    m_empty->setMinimumHeight(page == m_empty ? 120 : 0);
    // A page with the Ignored policy adds no height hint to a Qt stack, but an explicit minimum
    // would still count, so both are changed. With the empty page in view, the reading line's 84
    // falls to 0 and 120 is the one fixed minimum left.
    for (int i = 0; i < m_content->count(); ++i)
        m_content->widget(i)->setSizePolicy(QSizePolicy::Preferred, m_content->widget(i) == page ? QSizePolicy::Preferred
                                                                                                  : QSizePolicy::Ignored);
    // Tells the surrounding layout to ask for the stack's height again now that another page may
    // set it.
    m_content->updateGeometry();
    // Comes last, when the message lines already hold the texts and visibility of the state it is
    // about to read.
    if (m_pressOutcome)
        m_pressOutcome->update();
}

} // namespace varnel
