/*
 * Draws a page that lists the filtered cases as rows and shows the active case's detail under
 * them. State flows one way: the search field and status picker write to the workspace store, its
 * change signal calls render(), and render() copies the filtered cases and the active identifier
 * into the page before it updates the rows. A press or an arrow key sets the page's own selected
 * identifier and calls the same render(), so the rows, the strip and the detail follow one active
 * case. Rows are reused, so their case and their highlight are set separately, in that order.
 */
#include "Cases/CasesView.h"

#include "Behaviour/ChoiceList.h"
#include "Behaviour/EasedValue.h"
#include "Behaviour/KeyboardFocus.h"
#include "Behaviour/RowBehaviour.h"
#include "Cases/CaseDetailView.h"
#include "Layout/AdaptiveStack.h"
#include "Layout/LazyStack.h"
#include "Layout/PageScaffold.h"
#include "LegalIDE/LegalIDECapabilityStrip.h"
#include "Theme/AccessibleUnit.h"
#include "Theme/MacButtonStyle.h"
#include "Theme/MacTheme.h"
#include "Theme/ServiceText.h"
#include "Theme/StatusPill.h"
#include "Theme/SymbolIcon.h"
#include "Theme/ThemeWidgets.h"
#include "Theme/UnavailablePlaceholder.h"
#include "Workspace/WorkspaceStore.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace varnel {

namespace {

using MacTheme::TextStyle;

constexpr int hoverDurationMs = 140;
constexpr int selectionDurationMs = 160;
// The shadow and the filled outline both use this radius, so their corners stay concentric with
// each other when it changes.
constexpr qreal rowCornerRadius = 10;
// Room around the row's shape for the shadow it paints, as cards keep it; the rows sit this far apart.
constexpr QMargins shadowRoom { 5, 2, 5, 8 };

} // namespace

// The widgets are created with empty texts and filled by showCase() at the end. setCase() cannot
// do that first fill: m_case already equals the given case, so it would return before writing
// anything.
CaseListRow::CaseListRow(const FirmCase &firmCase, QWidget *parent)
    : QAbstractButton(parent), m_case(firmCase), m_selection(new EasedValue(0, this)), m_hover(new EasedValue(0, this))
{
    setObjectName(QStringLiteral("caseListRow"));
    // Read as one: its texts, when asked.
    readAsOneElement(this);
    setToolTip(QStringLiteral("查看案件详情"));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The eased values change over several steps after setTarget(), and paintEvent() reads them
    // afresh. Each step therefore has to ask for a repaint, or the fade would stay at its first
    // frame.
    connect(m_selection, &EasedValue::valueChanged, this, qOverload<>(&QWidget::update));
    connect(m_hover, &EasedValue::valueChanged, this, qOverload<>(&QWidget::update));

    auto *row = new QHBoxLayout(this);
    // The shadow margin is added to the inner padding, giving 17 left and right, 14 at the top and
    // 20 at the bottom. The contents therefore sit 12 inside the painted shape on every side, not
    // 12 inside the widget.
    row->setContentsMargins(shadowRoom + QMargins(12, 12, 12, 12));
    row->setSpacing(10);
    // This child draws nothing itself. It reserves a strip 3 wide in the layout, and paintEvent()
    // fills its geometry when the row is selected, so the texts do not shift as the bar appears.
    m_bar = new QWidget(this);
    m_bar->setFixedWidth(3);
    m_bar->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    row->addWidget(m_bar);

    auto *content = new QVBoxLayout;
    content->setSpacing(8);
    auto *titleLine = new QHBoxLayout;
    titleLine->setSpacing(8);
    m_name = new NaturalWidthLabel({}, MacTheme::font(TextStyle::headline), MacTheme::primaryText(), 2, this);
    m_name->setObjectName(QStringLiteral("caseRowName"));
    titleLine->addWidget(m_name, 1, Qt::AlignTop);
    m_status = new StatusPill({}, std::nullopt, this);
    m_status->setObjectName(QStringLiteral("caseRowStatus"));
    titleLine->addWidget(m_status, 0, Qt::AlignTop);
    content->addLayout(titleLine);

    const QFont caption = MacTheme::font(TextStyle::caption);
    auto *metadata = new AdaptiveStack(this);
    metadata->setObjectName(QStringLiteral("caseRowMetadata"));
    metadata->setSpacing(8, 4);
    m_kind = new NaturalWidthLabel({}, caption, MacTheme::secondaryText(), 2, metadata);
    m_kind->setObjectName(QStringLiteral("caseRowKind"));
    metadata->addWidget(m_kind);
    metadata->addStretch();
    m_updated = new NaturalWidthLabel({}, caption, MacTheme::secondaryText(), 1, metadata);
    m_updated->setObjectName(QStringLiteral("caseRowUpdatedAt"));
    metadata->addWidget(m_updated);
    content->addWidget(metadata);

    m_next = new NaturalWidthLabel({}, MacTheme::font(TextStyle::subheadline), MacTheme::secondaryText(), 2, this);
    m_next->setObjectName(QStringLiteral("caseRowNextAction"));
    content->addWidget(m_next);
    m_progress = progressBar(0, this);
    m_progress->setObjectName(QStringLiteral("caseRowProgress"));
    content->addWidget(m_progress);
    row->addLayout(content, 1);

    m_chevron = new QLabel(this);
    m_chevron->setTextFormat(Qt::PlainText);
    m_chevron->setObjectName(QStringLiteral("caseRowChevron"));
    // The size is fixed so that the row keeps its layout when renderChevron() takes the picture
    // away.
    m_chevron->setFixedSize(12, 12);
    row->addWidget(m_chevron);
    renderChevron();
    showCase();
}

// Rebinds the row to another case without touching selection or hover. An equal case returns
// early, so unchanged rows do no text or layout work. The caller has to apply the highlight
// afterwards, since the new case may have a different identifier.
void CaseListRow::setCase(const FirmCase &firmCase)
{
    if (firmCase == m_case)
        return;
    m_case = firmCase;
    showCase();
}

// Copies every shown field from m_case into the existing widgets, so m_case must be assigned
// before this runs. A field that is not written here would keep the text of the case the row
// showed before.
void CaseListRow::showCase()
{
    showsRecord(this, qtText(m_case.id));
    m_name->setText(qtText(m_case.name));
    m_status->setText(qtText(title(m_case.status)));
    // Each service text isolated: a right-to-left mark in one cannot reorder the other.
    m_kind->setText(isolated(qtText(m_case.caseType)) + QStringLiteral(" · ") + isolated(qtText(m_case.clientRole)));
    m_updated->setText(qtText(m_case.updatedAt));
    m_next->setText(qtText(m_case.nextAction));
    // Progress is a fraction of the bar's own maximum, cut down to a whole step. With a maximum of
    // 100, 0.456 gives 45, while 1.3 is clamped to 1 and fills the bar and -0.2 gives 0.
    m_progress->setValue(static_cast<int>(std::clamp(m_case.progress, 0.0, 1.0) * m_progress->maximum()));
}

// Runs for every built row at each render, so the early return keeps an unchanged row from setting
// its animation target again. The flag switches at once and decides the chevron, while the eased
// value follows over the duration and decides the painting.
void CaseListRow::setSelected(bool selected)
{
    if (selected == m_isSelected)
        return;
    m_isSelected = selected;
    m_selection->setTarget(selected ? 1 : 0, selectionDurationMs);
    renderChevron();
}

// The flag changes at once for the chevron and isHovered(), while the colours follow the eased
// value. leaveEvent() mirrors this with a target of 0.
void CaseListRow::enterEvent(QEnterEvent *event)
{
    QAbstractButton::enterEvent(event);
    m_isHovered = true;
    m_hover->setTarget(1, hoverDurationMs);
    renderChevron();
}

void CaseListRow::leaveEvent(QEvent *event)
{
    QAbstractButton::leaveEvent(event);
    m_isHovered = false;
    m_hover->setTarget(0, hoverDurationMs);
    renderChevron();
}

// The chevron shows on a selected or hovered row and is cleared otherwise. Selection wins over
// hover: a row that is both gets the blue mark, and a row that is only hovered gets the fainter
// secondary one.
void CaseListRow::renderChevron()
{
    if (!m_isSelected && !m_isHovered) {
        SymbolIcon::clearPicture(m_chevron);
        return;
    }
    // The function holds a copy of the flag rather than the row, so it depends neither on the
    // row's lifetime nor on later state. That is why each change of selection or hover must set
    // the picture again.
    const auto role = [selected = m_isSelected] {
        return MacTheme::visibleMark(selected ? MacTheme::actionBlue()
                                              : MacTheme::withOpacity(MacTheme::secondaryText(), 0.55));
    };
    SymbolIcon::setPicture(m_chevron, QStringLiteral("chevron.right"), 12,
                           MacTheme::ThemeColor(std::function<QColor()>(role)), SymbolIcon::Weight::semibold);
}

// Paints from the back to the front: shadow, fill, stroke, selection bar, focus ring. The child
// labels draw themselves on top afterwards. The base class's painting is not called, so everything
// that marks the button's state has to be drawn here.
void CaseListRow::paintEvent(QPaintEvent *)
{
    const qreal selected = m_selection->value();
    const qreal hovered = m_hover->value();
    // Hover and selection lift the row equally and do not add up. At rest the shadow has opacity
    // 0.03, size 4 and offset 2; fully lifted it has 0.08, 8 and 4, even when the row is both
    // hovered and selected.
    const qreal lifted = std::max(selected, hovered);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset centres the stroke, which is 1 wide, on whole pixels. Without it the
    // antialiased line would spread over two rows of pixels and look blurred.
    const QRectF shape = QRectF(rect().marginsRemoved(shadowRoom)).adjusted(0.5, 0.5, -0.5, -0.5);
    MacTheme::paintShadow(painter, shape, rowCornerRadius,
                          MacTheme::withOpacity(MacTheme::brandNavy(), 0.03 + 0.05 * lifted), 4 + 4 * lifted,
                          QPointF(0, 2 + 2 * lifted));

    QPainterPath outline;
    outline.addRoundedRect(shape, rowCornerRadius, rowCornerRadius);
    // The hover shade is worked out first and the selection tint is mixed over it below. At full
    // selection the tint has replaced the hover shade, so hovering a selected row does not change
    // its fill.
    const QColor resting = MacTheme::mix(MacTheme::panelBackground(),
                                         MacTheme::mix(MacTheme::panelBackground(), MacTheme::primaryText(), 0.035), hovered);
    const QColor tinted = MacTheme::mix(MacTheme::panelBackground(), MacTheme::actionBlue(), 0.12);
    painter.fillPath(outline, MacTheme::mix(resting, tinted, selected));
    const QColor stroke = MacTheme::mix(MacTheme::withOpacity(MacTheme::primaryText(), 0.07),
                                        MacTheme::withOpacity(MacTheme::actionBlue(), 0.45), selected);
    painter.setPen(QPen(stroke, 1));
    painter.drawPath(outline);

    // The bar fades through its opacity, so it is still drawn while the selection eases out and
    // m_isSelected is already false.
    if (selected > 0) {
        QPainterPath bar;
        bar.addRoundedRect(QRectF(m_bar->geometry()), 1.5, 1.5);
        painter.fillPath(bar, MacTheme::withOpacity(MacTheme::actionBlue(), selected));
    }
    // The ring is 2 wide on the same outline, so it reaches half a unit past the shape's
    // rectangle, well within the margin left for the shadow.
    if (hasFocus()) {
        painter.setPen(QPen(MacTheme::withOpacity(MacTheme::actionBlue(), 0.6), 2));
        painter.drawPath(outline);
    }
}

// The client parameter is moved into m_apiClient, so the code below passes the member on. The
// header, list and placeholder must all exist before the closing render(), which uses them without
// null checks. A null Legal IDE store leaves m_legalIDEStrip null, and render() tests for that.
CasesView::CasesView(SessionStore *session, WorkspaceStore *workspace, FirmAPIClient apiClient,
                     LegalIDECapabilityStore *legalIDE, QWidget *parent)
    : QWidget(parent), m_session(session), m_workspace(workspace), m_apiClient(std::move(apiClient))
{
    setObjectName(QStringLiteral("casesView"));
    m_column = makeScrollPage(this);
    QWidget *content = m_column->parentWidget();
    m_column->addWidget(makeHeader());

    // The Legal IDE capability strip, bound to the active case.
    auto *stripSeat = new QWidget(content);
    stripSeat->setObjectName(QStringLiteral("legalIDECapabilityStripSeat"));
    // The seat is in the column with or without a store, so the order of the page's parts is the
    // same in both cases.
    stripSeat->setVisible(legalIDE != nullptr);
    if (legalIDE) {
        auto *seatLayout = new QVBoxLayout(stripSeat);
        seatLayout->setContentsMargins(0, 0, 0, 0);
        m_legalIDEStrip = new LegalIDECapabilityStrip(LegalIDESurface::cases, std::nullopt, m_apiClient,
                                                      { m_session, m_workspace, legalIDE }, stripSeat);
        seatLayout->addWidget(m_legalIDEStrip);
    }
    m_column->addWidget(stripSeat);

    // Rows are built as they come into view and updated in place when the list changes.
    m_list = new LazyStack([this](int index) { return makeRow(index); }, 0, content);
    m_list->setObjectName(QStringLiteral("caseList"));
    // A row only chooses the case whose detail shows below the list.
    m_choices = new ChoiceList(
        m_list,
        [this] {
            // The first case with the active identifier gives the position, even if a later one
            // carries the same identifier. The answer is -1 when the active case is not among the
            // filtered ones, for example when the filter matches nothing and the workspace still
            // supplies a case.
            const auto at = std::find_if(m_shownCases.begin(), m_shownCases.end(),
                                         [this](const FirmCase &shown) { return m_activeID == shown.id; });
            return at == m_shownCases.end() ? -1 : int(at - m_shownCases.begin());
        },
        [this](int index) { choose(m_shownCases.at(std::size_t(index)).id); });
    m_column->addWidget(m_list);

    m_placeholder = new UnavailablePlaceholder(QStringLiteral("没有匹配案件"), QStringLiteral("briefcase"),
                                               QStringLiteral("调整关键词或状态筛选后重试。"), content);
    m_placeholder->setObjectName(QStringLiteral("noMatchingCasePlaceholder"));
    m_placeholder->setMinimumHeight(280);
    // render() uses this widget's position to insert the detail, so the placeholder has to stay in
    // the column even while it is hidden.
    m_column->addWidget(m_placeholder);
    m_column->addStretch(1);

    // The store is followed before the first render, and render() reads the store's current state
    // rather than anything carried by the signal. Extra signals therefore cost work but cannot
    // leave a wrong state.
    connect(m_workspace, &WorkspaceStore::changed, this, &CasesView::render);
    render();
}

// Builds the header without a parent; adding it to the page's column gives it one. It also sets
// m_searchField and m_statusPicker, so it has to run before the first render().
QWidget *CasesView::makeHeader()
{
    auto *header = new QWidget;
    auto *column = new QVBoxLayout(header);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto *titleRow = new QHBoxLayout;
    auto *title = MacTheme::label(QStringLiteral("案件管理"), MacTheme::font(TextStyle::title2, QFont::DemiBold),
                                  MacTheme::primaryText(), header);
    title->setObjectName(QStringLiteral("casesTitle"));
    titleRow->addWidget(title);
    titleRow->addStretch(1);
    // Shown without behaviour: opening a case is not a client feature yet.
    auto *create = new QPushButton(QStringLiteral("新建"), header);
    create->setObjectName(QStringLiteral("newCaseButton"));
    create->setIcon(SymbolIcon::icon(QStringLiteral("plus"), Qt::white));
    MacPrimaryButtonStyle::apply(create, MacTheme::actionBlue(), Qt::white, 34);
    titleRow->addWidget(create);
    column->addLayout(titleRow);

    m_searchField = roundedField(QStringLiteral("搜索案件、法院、承办律师"), header);
    m_searchField->setObjectName(QStringLiteral("caseSearchField"));
    // textEdited fires for the user's typing only, not for setText(). render() can therefore write
    // the store's text back into the field without sending it to the store again.
    connect(m_searchField, &QLineEdit::textEdited, this,
            [this](const QString &text) { m_workspace->setCaseSearchText(text.toStdString()); });
    column->addWidget(m_searchField);

    auto *filterRow = new QHBoxLayout;
    filterRow->setSpacing(10);
    filterRow->addWidget(MacTheme::label(QStringLiteral("状态"), MacTheme::font(TextStyle::body), MacTheme::primaryText(), header));
    QStringList titles;
    // The titles follow the order of allCaseStatusFilters, so a segment's index is also the index
    // of its filter. The handler below and render() both rely on that match.
    for (CaseStatusFilter filter : allCaseStatusFilters)
        titles << qtText(varnel::title(filter));
    m_statusPicker = new SegmentedPicker(titles, header);
    m_statusPicker->setObjectName(QStringLiteral("caseStatusPicker"));
    m_statusPicker->setAccessibleName(QStringLiteral("状态"));
    connect(m_statusPicker, &SegmentedPicker::activated, this, [this](int index) {
        m_workspace->setCaseStatusFilter(allCaseStatusFilters.at(static_cast<std::size_t>(index)));
    });
    filterRow->addWidget(m_statusPicker);
    filterRow->addStretch(1);
    column->addLayout(filterRow);
    return header;
}

// Returns a copy, so the result stays valid when the workspace replaces its cases. A selected
// identifier that the filter hides is passed over but not cleared, so that case becomes active
// again once the filter lets it through.
std::optional<FirmCase> CasesView::activeCase() const
{
    if (m_selectedCaseID) {
        for (const FirmCase &candidate : m_workspace->filteredCases()) {
            if (candidate.id == *m_selectedCaseID)
                return candidate;
        }
    }
    return m_workspace->selectedCase();
}

// Brings every part of the page in line with the store and the selected identifier. The active
// case is worked out before the rows are touched, because applyRowState() and the list's key
// handling read m_activeID.
void CasesView::render()
{
    const QString search = qtText(m_workspace->caseSearchText());
    // Setting a line edit's text moves the cursor to the end. The comparison keeps the cursor in
    // place while the user types in the middle, since the store's echo then equals what the field
    // already shows.
    if (m_searchField->text() != search)
        m_searchField->setText(search);
    for (std::size_t i = 0; i < allCaseStatusFilters.size(); ++i) {
        if (allCaseStatusFilters[i] == m_workspace->caseStatusFilter())
            m_statusPicker->setCurrentIndex(static_cast<int>(i));
    }

    // A row stands for the filtered case at its place: typing or a new list rebinds the rows already built, and
    // only those near the view are built at all.
    const std::vector<FirmCase> filtered = m_workspace->filteredCases();
    const std::optional<FirmCase> active = activeCase();
    m_activeID = active ? std::optional(active->id) : std::nullopt;
    if (m_legalIDEStrip)
        m_legalIDEStrip->setContext(legalIDECaseContext(active));
    // Painting is held back until the rows, their highlights and the list's visibility agree, so
    // no frame shows a new case with the old highlight.
    m_list->setUpdatesEnabled(false);
    if (filtered != m_shownCases) {
        // makeRow() reads m_shownCases, so the vector is replaced before the count changes. If the
        // count grew first, a newly built row could index past the old cases.
        m_shownCases = filtered;
        m_list->setCount(int(filtered.size()));
        m_list->forEachBuilt<CaseListRow>(
            [&](int index, CaseListRow *row) { row->setCase(filtered[std::size_t(index)]); });
    }
    // This runs even when the list is unchanged, because choosing a case changes only the active
    // identifier. It has to follow setCase(), since the highlight compares the case each row holds
    // now.
    m_list->forEachBuilt<CaseListRow>([this](int, CaseListRow *row) { applyRowState(row); });
    m_choices->update();
    m_list->setVisible(!filtered.empty());
    m_list->setUpdatesEnabled(true);

    if (active) {
        if (!m_detail) {
            // The detail is created for the first active case and reused for later ones. It goes
            // in just before the placeholder, which puts it under the list.
            m_detail = new CaseDetailView(m_session, m_workspace, *active, m_apiClient, m_column->parentWidget());
            m_column->insertWidget(m_column->indexOf(m_placeholder), m_detail);
        } else {
            m_detail->setCase(*active);
        }
    }
    // The detail is kept while hidden, with any access sheet it has open.
    if (m_detail)
        m_detail->setVisible(active.has_value());
    // The placeholder depends on there being no active case, not on an empty list. If the filter
    // matches nothing but the workspace still supplies a case, the list is hidden and the detail
    // of that case shows.
    m_placeholder->setVisible(!active);
}

// Called by the lazy list for a position within m_shownCases; the index is not checked here. The
// highlight is applied at once, so a row that scrolls into view after the last render still shows
// the right state.
CaseListRow *CasesView::makeRow(int index)
{
    auto *row = new CaseListRow(m_shownCases[std::size_t(index)]);
    // The case the row shows as it is pressed, copied: choosing renders, which may bind the row to another case.
    connect(row, &QAbstractButton::clicked, this, [this, row] { select(std::string(row->firmCase().id)); });
    chooseWithKeys(row);
    applyRowState(row);
    return row;
}

void CasesView::applyRowState(CaseListRow *row) const
{
    // The highlight follows the active case, so two rows with its identifier are both highlighted.
    row->setSelected(m_activeID && row->firmCase().id == *m_activeID);
}

void CasesView::select(const std::string &caseID)
{
    // A row pressed from the keyboard shows its ring; once the page has gone down to the detail the row is out of
    // view, and the keyboard goes on with the user to the case that opened.
    QWidget *focus = window()->focusWidget();
    // Read before choose(), because rendering can rebind or hide rows and so change the focus or
    // its ring. A mouse press shows no ring, so the keyboard focus then stays where it is.
    const bool keysOnRow = focus && m_list->isAncestorOf(focus) && focusRingOf(focus)->isVisible();
    choose(caseID);
    // The detail exists only after render() has found an active case, and it may be hidden, so
    // both are tested before the page scrolls.
    if (m_detail && m_detail->isVisible()) {
        bringIntoView(m_detail);
        if (keysOnRow)
            focusFirstStopIn(m_detail);
    }
}

void CasesView::choose(const std::string &caseID)
{
    // The identifier is copied before render() runs. The list's key handler passes a reference
    // into m_shownCases, which render() may replace, so caseID must not be read after that call.
    m_selectedCaseID = caseID;
    render();
}

} // namespace varnel
