/*
 * Shows the signed-in professional's assignments as a card of rows and opens a sheet for the row
 * whose button is pressed. Reads run in the background; their answer replaces the assignment list,
 * which is then pushed into the row widgets before the card is redrawn. One redraw method turns
 * the shared state (session, loading flag, messages, assignments) into what is visible, so code
 * that changes that state has to call it afterwards. A completed write sets a success line and
 * starts a read that keeps it, while a manual refresh clears it. Callbacks handed to a sheet guard
 * against the page having gone.
 */
#include "Professional/ProfessionalAssignmentsView.h"

#include "Behaviour/PressOutcome.h"
#include "Behaviour/RowBehaviour.h"
#include "Layout/LazyStack.h"
#include "Layout/PageScaffold.h"
#include "Layout/ScrollAnchor.h"
#include "Layout/ShownPageStack.h"
#include "Professional/BaseF14DueDiligenceView.h"
#include "Professional/ProfessionalActionSheet.h"
#include "Professional/ProfessionalScreenSupport.h"
#include "Professional/ProfessionalTaskBox.h"
#include "Session/SessionStore.h"
#include "Theme/AccessibleUnit.h"
#include "Theme/MacButtonStyle.h"
#include "Theme/MacTheme.h"
#include "Theme/StatusPill.h"
#include "Theme/SymbolIcon.h"
#include "Theme/SymbolTile.h"
#include "Theme/ThemeWidgets.h"
#include "Theme/UnavailablePlaceholder.h"
#include "Transport/BackgroundTask.h"
#include "Transport/PressedTask.h"
#include "Workspace/WorkspaceStore.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace varnel {

namespace {

// The ivory a row and its symbol's tile lay over the card: faint in the dark appearance.
QColor rowWash()
{
    return MacTheme::withOpacity(MacTheme::brandIvory(), MacTheme::lightWash(0.38));
}

QColor tileWash()
{
    return MacTheme::withOpacity(MacTheme::brandIvory(), MacTheme::lightWash(1.0));
}

// The resource's symbol on an ivory tile, painted: a style sheet would give each row a style of its own.
class IconTile : public QLabel
{
public:
    explicit IconTile(QWidget *parent) : QLabel(parent)
    {
        // The symbol is shaded against the tile under it.
        MacTheme::setGround(this, [](const QColor &) { return tileWash(); });
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        {
            // The inner block ends this painter before QLabel::paintEvent opens its own: a widget
            // cannot have two active painters at once. The order also puts the symbol on top of
            // the tile.
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            QPainterPath tile;
            tile.addRoundedRect(QRectF(rect()), 8, 8);
            // A faint tint in the dark appearance, where a bright tile would glare from the row.
            painter.fillPath(tile, tileWash());
        }
        QLabel::paintEvent(event);
    }
};

using MacTheme::TextStyle;

// Compares the whole action list, not just membership. An investment transaction offering exactly
// recordOpinion gets the F14 review; one offering withdrawOpinion, or recordOpinion together with
// a second action, goes to the general action sheet.
bool opensF14Review(const BaseProfessionalAssignment &assignment)
{
    return assignment.resourceType == BaseProfessionalResourceType::investmentTransaction
        && assignment.availableActions == std::vector { BaseProfessionalAction::recordOpinion };
}

} // namespace

QString professionalResourceTitle(BaseProfessionalResourceType type)
{
    using T = BaseProfessionalResourceType;
    // There is no default case, so a compiler that checks enum switches can point out a type added
    // later. A value outside the enum falls through to the empty title.
    switch (type) {
    case T::contract: return QStringLiteral("F05 跨境合同专业复核");
    case T::screening: return QStringLiteral("F06 交易方筛查核验");
    case T::dataTransfer: return QStringLiteral("F07 跨境数据流专业意见");
    case T::workforceEngagement: return QStringLiteral("F08 全球用工专业意见");
    case T::taxExposure: return QStringLiteral("F09 全球财税专业意见");
    case T::ipAsset: return QStringLiteral("F10 全球知识产权专业意见");
    case T::productLaunchReview: return QStringLiteral("F11 产品消费者专业意见");
    case T::internalInvestigationCase: return QStringLiteral("F12 诚信与竞争专业意见");
    case T::supplierDueDiligenceAssessment: return QStringLiteral("F13 ESG 供应链专业意见");
    case T::investmentTransaction: return QStringLiteral("F14 跨境投资专业意见");
    case T::crossBorderDisputeCase: return QStringLiteral("F15 争议与退出专业意见");
    }
    return {};
}

QString professionalResourceSymbol(BaseProfessionalResourceType type)
{
    using T = BaseProfessionalResourceType;
    // Has to cover the same types as the titles above: a type missing here would give its row an
    // empty symbol name.
    switch (type) {
    case T::contract: return QStringLiteral("doc.text.magnifyingglass");
    case T::screening: return QStringLiteral("person.badge.shield.checkmark");
    case T::dataTransfer: return QStringLiteral("arrow.left.arrow.right.square");
    case T::workforceEngagement: return QStringLiteral("person.2.badge.gearshape");
    case T::taxExposure: return QStringLiteral("banknote");
    case T::ipAsset: return QStringLiteral("lightbulb.max");
    case T::productLaunchReview: return QStringLiteral("shippingbox");
    case T::internalInvestigationCase: return QStringLiteral("magnifyingglass.circle");
    case T::supplierDueDiligenceAssessment: return QStringLiteral("leaf");
    case T::investmentTransaction: return QStringLiteral("building.columns");
    case T::crossBorderDisputeCase: return QStringLiteral("scale.3d");
    }
    return {};
}

QString professionalActionLabel(std::optional<BaseProfessionalAction> action)
{
    // No action is a normal state with its own label, unlike the empty string returned at the end
    // for a value outside the enum.
    if (!action)
        return QStringLiteral("不可操作");
    switch (*action) {
    case BaseProfessionalAction::conflictCheck: return QStringLiteral("登记冲突检查");
    case BaseProfessionalAction::contractReview: return QStringLiteral("合同专业复核");
    case BaseProfessionalAction::screeningRelease: return QStringLiteral("筛查受控放行");
    case BaseProfessionalAction::recordOpinion: return QStringLiteral("记录专业意见");
    case BaseProfessionalAction::withdrawOpinion: return QStringLiteral("撤回专业意见");
    }
    return {};
}

ProfessionalAssignmentRow::ProfessionalAssignmentRow(const BaseProfessionalAssignment &assignment, QWidget *parent)
    : QWidget(parent), m_assignment(assignment)
{
    setObjectName(QStringLiteral("assignmentRow"));
    MacTheme::setGround(this, [](const QColor &) { return rowWash(); });
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(14);
    m_icon = new IconTile(this);
    m_icon->setFixedSize(40, 40);
    m_icon->setAlignment(Qt::AlignCenter);
    row->addWidget(m_icon, 0, Qt::AlignTop);

    auto *lines = new QVBoxLayout;
    lines->setSpacing(5);
    m_title = clippedToWidth(MacTheme::label(QString(), MacTheme::font(TextStyle::subheadline, QFont::DemiBold),
                                       MacTheme::primaryText(), this));
    m_title->setObjectName(QStringLiteral("assignmentTitle"));
    lines->addWidget(m_title);
    m_identifiers = clippedToWidth(MacTheme::label(QString(), monospacedFont(TextStyle::caption), MacTheme::secondaryText(), this));
    m_identifiers->setObjectName(QStringLiteral("assignmentIdentifiers"));
    lines->addWidget(m_identifiers);
    m_versions = clippedToWidth(MacTheme::label(QString(), monospacedFont(TextStyle::caption), MacTheme::warning(), this));
    m_versions->setObjectName(QStringLiteral("assignmentVersions"));
    lines->addWidget(m_versions);
    row->addLayout(lines, 1);

    m_action = new QPushButton(this);
    m_action->setObjectName(QStringLiteral("assignmentActionButton"));
    MacPrimaryButtonStyle::apply(m_action, MacTheme::danger(), Qt::white, 44);
    // The lambda reads m_assignment at the moment of the click, so a row given a newer assignment
    // by setAssignment sends that one without being connected again.
    connect(m_action, &QPushButton::clicked, this, [this] { Q_EMIT actionRequested(m_assignment); });
    chooseWithKeys(m_action);
    row->addWidget(m_action, 0, Qt::AlignTop);
    render();
}

void ProfessionalAssignmentRow::setAssignment(const BaseProfessionalAssignment &assignment)
{
    // A reload hands each built row its assignment again; an equal one stops here, so unchanged
    // rows are not redrawn.
    if (assignment == m_assignment)
        return;
    m_assignment = assignment;
    render();
}

void ProfessionalAssignmentRow::render()
{
    showsRecord(this, qtText(m_assignment.id));
    SymbolIcon::setPicture(m_icon, professionalResourceSymbol(m_assignment.resourceType), 20, MacTheme::mark(MacTheme::danger()));
    m_title->setText(professionalResourceTitle(m_assignment.resourceType));
    // Shows the last eight characters of each ID: "a1b2c3d4e5f6" becomes "…c3d4e5f6". An ID of
    // eight characters or fewer appears whole, still with the ellipsis before it.
    m_identifiers->setText(QStringLiteral("资源 …") + qtText(m_assignment.resourceID).right(8) + QStringLiteral(" · 分派 …")
                           + qtText(m_assignment.id).right(8));
    // Only the exact text "cleared" counts. Any other status, an empty one included, is shown as
    // still awaiting the conflict check, in the warning colour.
    const bool cleared = m_assignment.conflictStatus == "cleared";
    m_versions->setText(QStringLiteral("分派 v") + QString::number(m_assignment.version) + QStringLiteral(" · 资源 v")
                        + QString::number(m_assignment.resourceVersion) + QStringLiteral(" · ")
                        + (cleared ? QStringLiteral("冲突已清") : QStringLiteral("待异人冲突检查")));
    MacTheme::setTextColor(m_versions, cleared ? MacTheme::success() : MacTheme::warning());
    const auto &actions = m_assignment.availableActions;
    // The label comes from the first action, but the button works only when there is exactly one.
    // No actions gives the "不可操作" label, disabled; one gives that action's label, enabled; two
    // give the first one's label, disabled, since the row has no way to choose between them.
    m_action->setText(professionalActionLabel(actions.empty() ? std::nullopt : std::optional(actions.front())));
    m_action->setEnabled(actions.size() == 1);
}

void ProfessionalAssignmentRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half-pixel inset keeps the one-pixel outline inside the widget. For a row 100 wide the
    // path runs from 0.5 to 99.5, so the stroke covers 0 to 1 and 99 to 100 instead of being cut
    // in half at the edges.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    painter.fillPath(path, rowWash());
    painter.setPen(QPen(MacTheme::withOpacity(MacTheme::danger(), 0.12), 1));
    painter.drawPath(path);
}

ProfessionalAssignmentsView::ProfessionalAssignmentsView(SessionStore *session, WorkspaceStore *workspace,
                                                         FirmAPIClient apiClient, QWidget *parent)
    : MacCard(20, false, parent), m_session(session), m_workspace(workspace), m_apiClient(std::move(apiClient))
{
    setObjectName(QStringLiteral("professionalAssignmentsView"));
    // As tall as its wrapped texts need at the width it gets (a cap at the size hint would cut them off); the page
    // column's stretch keeps it from growing past that.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    QVBoxLayout *column = contentLayout();
    column->setSpacing(14);

    auto *header = new QHBoxLayout;
    auto *titles = new QVBoxLayout;
    titles->setSpacing(5);
    titles->addWidget(MacTheme::label(QStringLiteral("专业案务任务箱"), MacTheme::font(TextStyle::title3, QFont::DemiBold),
                                      MacTheme::brandNavy(), this));
    titles->addWidget(new NaturalWidthLabel(
        QStringLiteral("仅接受服务端当前用户最小待办；资源 ID、整数版本和动作前置条件不可手填或推导。"),
        MacTheme::font(TextStyle::footnote), MacTheme::secondaryText(), 0, this));
    header->addLayout(titles, 1);
    m_pill = new StatusPill(QString(), MacTheme::danger(), this);
    m_pill->setObjectName(QStringLiteral("nativeSessionPill"));
    header->addWidget(m_pill, 0, Qt::AlignTop);
    m_refresh = new QPushButton(SymbolIcon::icon(QStringLiteral("arrow.clockwise"), MacTheme::danger()),
                                QStringLiteral("刷新"), this);
    m_refresh->setObjectName(QStringLiteral("refreshAssignmentsButton"));
    // The page holds four "刷新": each says which panel it reloads.
    m_refresh->setAccessibleDescription(QStringLiteral("专业案务任务箱"));
    MacSoftButtonStyle::apply(m_refresh, MacTheme::danger(), 44);
    // clicked carries a bool; connecting it straight to load would pass the button's checked state
    // as preserveSuccess. The lambda fixes it to false, so a manual refresh drops the last success
    // line.
    connect(m_refresh, &QPushButton::clicked, this, [this] { load(false); });
    header->addWidget(m_refresh, 0, Qt::AlignTop);
    column->addLayout(header);

    m_error = new MessageLine(QStringLiteral("exclamationmark.triangle.fill"), MacTheme::danger(), this);
    m_error->setObjectName(QStringLiteral("assignmentsError"));
    column->addWidget(m_error);
    m_success = new MessageLine(QStringLiteral("checkmark.shield.fill"), MacTheme::success(), this);
    m_success->setObjectName(QStringLiteral("assignmentsSuccess"));
    column->addWidget(m_success);

    // The four pages are built once and stay parented to this stack; render only chooses which of
    // them is current.
    m_content = new ShownPageStack(this);
    m_locked = new UnavailablePlaceholder(QStringLiteral("专业写入保持关闭"), QStringLiteral("lock.shield"),
                                          QStringLiteral("请重新登录并完成原生 MFA；客户端不会使用 Bearer 降级，也不会猜测专业主体。"),
                                          m_content);
    m_locked->setObjectName(QStringLiteral("assignmentsLocked"));
    m_locked->setMinimumHeight(140);
    m_content->addWidget(m_locked);
    m_loading = new ActivityLine(QStringLiteral("正在读取服务端签发的当前任务…"), m_content);
    m_loading->setObjectName(QStringLiteral("assignmentsLoading"));
    m_loading->setMinimumHeight(100);
    m_content->addWidget(m_loading);
    m_empty = new UnavailablePlaceholder(QStringLiteral("当前没有可操作的专业任务"), QStringLiteral("tray"),
                                         QStringLiteral("服务端未签发动作、权限漂移或任务已完成时保持空态。"), m_content);
    m_empty->setObjectName(QStringLiteral("assignmentsEmpty"));
    m_empty->setMinimumHeight(140);
    m_content->addWidget(m_empty);
    // The factory captures this, so it looks up m_list and m_assignments when a row is built, not
    // when the lambda is made. at() throws for an index past the end, which is why m_assignments
    // must be replaced before the list is given its new count.
    m_list = new LazyStack(
        [this](int index) {
            auto *row = new ProfessionalAssignmentRow(m_assignments.at(std::size_t(index)), m_list);
            connect(row, &ProfessionalAssignmentRow::actionRequested, this, &ProfessionalAssignmentsView::openSheet);
            return row;
        },
        10, m_content);
    m_list->setObjectName(QStringLiteral("assignmentsList"));
    m_content->addWidget(m_list);
    column->addWidget(m_content);
    column->addWidget(faintDivider(this));
    column->addWidget(new SymbolLabel(
        QStringLiteral("checkmark.seal"),
        QStringLiteral("每次提交固定执行 fresh detail → 428 challenge → 内存 TOTP → second fresh → 单次 grant；二次 428 不重试。"),
        MacTheme::font(TextStyle::footnote, QFont::Medium), MacTheme::danger(), this, 0));

    // The state is supplied by a function, so each query sees the current flag and messages rather
    // than those at construction.
    m_pressOutcome = new PressOutcome(
        this, [this] { return PressOutcome::State { m_isLoading, m_errorMessage, m_successMessage, m_errorToolTip }; });
    m_pressOutcome->setOwnLines(m_error, m_success);
    // A session change picks the page and pill again but starts no read. When the session goes,
    // the locked page covers rows that may still be held.
    if (m_session)
        connect(m_session, &SessionStore::changed, this, &ProfessionalAssignmentsView::render);
    render();
}

ProfessionalAssignmentsView::~ProfessionalAssignmentsView()
{
    // Reaches the read started by the first show, which was given this token. Reads started
    // through the one-argument load take theirs from untiedFromPage and are not stopped here.
    m_stop.request_stop();
}

void ProfessionalAssignmentsView::showEvent(QShowEvent *event)
{
    MacCard::showEvent(event);
    // A widget can be shown many times, for instance when the user switches pages and returns. The
    // flag limits the automatic read to the first show; later shows keep the rows as they are.
    if (!m_appeared) {
        m_appeared = true;
        load(false, m_stop.get_token());
    }
}

void ProfessionalAssignmentsView::load(bool preserveSuccess)
{
    load(preserveSuccess, untiedFromPage());
}

void ProfessionalAssignmentsView::load(bool preserveSuccess, std::stop_token stop)
{
    // A call made during a read is dropped, not queued, so two answers can never compete to fill
    // the rows. It returns before the messages are touched, so they stay as they were.
    if (m_isLoading)
        return;
    if (!m_session || !m_session->professionalSession()) {
        // Without a session nothing is requested. The rows are emptied before render shows the
        // locked page, so none are left over for the next session to start with.
        m_assignments.clear();
        applyRows();
        render();
        delete m_readAfterWrite.data();
        return;
    }
    // A copy, because the store may drop or replace its session while the request is still
    // running.
    const FirmProfessionalNativeSession nativeSession = *m_session->professionalSession();
    m_isLoading = true;
    m_errorMessage.reset();
    if (!preserveSuccess)
        m_successMessage.reset();
    // Redraws with the flag already set, so the refresh button is disabled before the background
    // work begins.
    render();
    runInBackground(
        this,
        [client = m_apiClient, nativeSession, stop] {
            return loadProfessionalAssignments(client, nativeSession, std::nullopt, "active", 200, 0, stop);
        },
        [this](const auto &future) {
            // get() either hands over the rows or throws what the read threw, so success and
            // failure are both settled in this callback.
            try {
                m_assignments = future.get();
            } catch (...) {
                const std::exception_ptr error = std::current_exception();
                // A failed read leaves no rows, so an old assignment cannot be acted on under an
                // error line. Unless the failure is a sign-out, the empty page then appears below
                // the error.
                m_assignments.clear();
                if (classifyProfessionalFailure(error) == ProfessionalFailureKind::signOut) {
                    // This branch returns before the common ending, so it has to lower the flag
                    // itself; left raised, it would turn away every later load. It goes down
                    // before the sign-out, which may redraw the page through the session's changed
                    // signal.
                    m_isLoading = false;
                    signOutLostNativeSession(m_workspace, m_session);
                    return;
                }
                m_errorMessage = professionalErrorText(error);
                m_errorToolTip = professionalErrorToolTip(error);
            }
            m_isLoading = false;
            // Rows first, then the page: render may bring the list into view, and by then its
            // widgets hold the new assignments. The marker that keyboardToldAfter was given is
            // deleted last, once the button shows its new state. Deleting it is harmless when
            // there is none.
            applyRows();
            render();
            delete m_readAfterWrite.data();
        });
}

// Takes the assignment by value because the row's signal passes the row's own member, which a
// reload may overwrite while the sheet is being used.
void ProfessionalAssignmentsView::openSheet(BaseProfessionalAssignment assignment)
{
    // One sheet at a time: a second request is ignored until the first has finished.
    if (m_sheet)
        return;
    m_selectedAssignment = assignment;
    const QPointer<ProfessionalAssignmentsView> self(this);
    // sender() has meaning only while this slot is being run by a signal, so the pressed control
    // is found now and kept for the callbacks. The guarded pointer turns null if the row is
    // removed in the meantime.
    const QPointer<QWidget> control = PressOutcome::pressedIn(sender());
    const auto needsRefresh = [self] {
        if (self)
            self->load(false);
    };
    QDialog *sheet = nullptr;
    if (opensF14Review(assignment)) {
        // Unlike the callback in the other branch, this one does not close the sheet; it only
        // updates the page behind it.
        const auto completed = [self, control] {
            if (!self)
                return;
            // The row the sheet was opened from is what its write was pressed on: the presses in the sheet, another
            // window, let the page's pressed control go, and the success line shown above the rows would push the row
            // from under the pointer. Told again before the line shows, the page follows the row.
            if (control)
                ScrollAnchor::pressedAt(control);
            self->m_successMessage = QStringLiteral("F14 单元格专业候选意见已提交；任务箱正在刷新。");
            self->render();
            // True keeps the success line set just above; with false, load would erase it within
            // the same call.
            self->load(true);
            if (control)
                self->m_pressOutcome->expect(control);
        };
        sheet = new BaseF14DueDiligenceView(m_apiClient, assignment, completed, needsRefresh, m_session, m_workspace, this);
    } else {
        const auto completed = [self, control] {
            if (!self)
                return;
            // The keyboard goes back to the row's button as the sheet closes, and the row is read again: a reader
            // hears the outcome, then the button as its row shows it then, rather than the row as it was.
            if (!self->m_readAfterWrite) {
                // Owned by the page, so it goes when the page does. If a marker is still waiting
                // for its read it is reused, so the keyboard is not announced twice.
                self->m_readAfterWrite = new QObject(self);
                keyboardToldAfter(self, self->m_readAfterWrite);
            }
            // The callback is called on the sheet's behalf, so the sheet must survive this call.
            // closeSheet runs done(), whose finished signal clears m_sheet and only schedules the
            // deletion.
            self->closeSheet();
            if (control)
                ScrollAnchor::pressedAt(control);
            self->m_successMessage = QStringLiteral("服务端已接受受控动作；任务箱正在刷新。");
            self->render();
            self->load(true);
            if (control)
                self->m_pressOutcome->expect(control);
        };
        sheet = new ProfessionalActionSheet(m_apiClient, assignment, completed, needsRefresh, m_session, m_workspace, this);
    }
    m_sheet = sheet;
    // Runs however the sheet is closed, whether by a completed write or by the user. The
    // comparison keeps a late signal from clearing a different sheet, and deleteLater is needed
    // because the sheet is still inside its own signal.
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        if (m_sheet == sheet) {
            m_sheet.clear();
            m_selectedAssignment.reset();
        }
        sheet->deleteLater();
    });
    // open() makes the sheet modal to its window and returns at once, so background answers and
    // redraws go on behind it, and the outcome arrives through the callbacks and finished.
    sheet->open();
}

void ProfessionalAssignmentsView::closeSheet()
{
    if (m_sheet)
        m_sheet->done(QDialog::Accepted);
}

std::vector<ProfessionalAssignmentRow *> ProfessionalAssignmentsView::rows() const
{
    std::vector<ProfessionalAssignmentRow *> built;
    // The static_cast relies on the list's factory making nothing but ProfessionalAssignmentRow; a
    // second kind of item would break it without a compile error. Callers should allow for null
    // entries, as applyRows does.
    for (QWidget *item : m_list->builtItems())
        built.push_back(static_cast<ProfessionalAssignmentRow *>(item));
    return built;
}

int ProfessionalAssignmentsView::rowCount() const
{
    // The number of rows the list was told to hold, which can exceed the number of widgets built
    // so far.
    return m_list->count();
}

void ProfessionalAssignmentsView::applyRows()
{
    // Rows are updated in place: a reload keeps the widgets of the rows it still shows.
    m_list->setCount(int(m_assignments.size()));
    // Fetched after setCount, so the widgets match the new length and the index stays within
    // m_assignments. Rows are matched by position, not by ID: if the first of three assignments is
    // gone, two rows remain and the first widget takes over what the second one showed.
    const auto built = rows();
    for (std::size_t i = 0; i < built.size(); ++i) {
        if (built[i])
            built[i]->setAssignment(m_assignments[i]);
    }
}

void ProfessionalAssignmentsView::render()
{
    // Both the store and its session can be absent, and either case leads to the locked page.
    const bool hasSession = m_session && m_session->professionalSession().has_value();
    m_pill->setText(hasSession ? QStringLiteral("JTI · MFA · 设备已绑定") : QStringLiteral("原生专业会话未建立"));
    m_pill->setColor(hasSession ? MacTheme::success() : MacTheme::danger());
    m_refresh->setEnabled(hasSession && !m_isLoading);
    m_error->setVisible(m_errorMessage.has_value());
    m_error->setText(m_errorMessage.value_or(QString()));
    // The tooltip text is not cleared along with the message, so it is used only while there is an
    // error; otherwise an old one would stay on the hidden line.
    m_error->setToolTip(m_errorMessage ? m_errorToolTip : QString());
    m_success->setVisible(m_successMessage.has_value());
    m_success->setText(m_successMessage.value_or(QString()));
    // Read again (after a write, or 刷新), the rows stay until the new ones arrive: the list swapped for the loading
    // line would move the row just pressed, and the rows after it, from under the pointer and the keyboard.
    QWidget *page = !hasSession                 ? static_cast<QWidget *>(m_locked)
        : m_isLoading && m_assignments.empty() ? static_cast<QWidget *>(m_loading)
        : m_assignments.empty()                ? static_cast<QWidget *>(m_empty)
                                               : m_list;
    // The tests above run in order of precedence. No session wins over everything, so held rows
    // stay hidden; a first read with no rows shows the loading line; a reload with five rows falls
    // through to the list. The casts give the branches one common pointer type.
    m_content->setCurrentWidget(page);
    if (m_pressOutcome)
        m_pressOutcome->update();
}

} // namespace varnel
