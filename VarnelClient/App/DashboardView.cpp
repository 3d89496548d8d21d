/*
 * Builds a scrolling summary page from the session and workspace stores: a header, a grid of six
 * figures and two pairs of panels with the first few tasks, cases, invoices and knowledge records.
 * A change in either store leads to render(), which takes a snapshot of what the page would show
 * and compares it with the snapshot of the last build. If they differ, the whole body is deleted
 * and built anew from the stores. The snapshot and the building code must therefore cover the same
 * data, or a change could go unseen.
 */
#include "App/DashboardView.h"

#include "Layout/AdaptiveStack.h"
#include "Layout/PageScaffold.h"
#include "Session/SessionStore.h"
#include "Theme/MacCard.h"
#include "Theme/MacTheme.h"
#include "Theme/StatusPill.h"
#include "Theme/SymbolIcon.h"
#include "Theme/SymbolTile.h"
#include "Theme/ThemeWidgets.h"
#include "Workspace/WorkspaceStore.h"

#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include <algorithm>

namespace varnel {

namespace {

using MacTheme::TextStyle;

QString qs(std::string_view text)
{
    return qtText(text);
}

QLabel *line(const QString &text, TextStyle style, const QColor &color, int maximumLines, QWidget *parent = nullptr)
{
    return new NaturalWidthLabel(text, MacTheme::font(style), color, maximumLines, parent);
}

QFrame *divider()
{
    auto *rule = new QFrame;
    rule->setObjectName(QStringLiteral("panelDivider"));
    rule->setFrameShape(QFrame::HLine);
    rule->setFixedHeight(1);
    // The colour is read inside the function, not captured, so each run of it uses the current
    // theme's stroke. HexArgb keeps the colour's transparency, which the plain name() would drop.
    MacTheme::setThemedStyleSheet(rule, [] {
        return QStringLiteral("background: %1; border: none;").arg(MacTheme::surfaceStroke().name(QColor::HexArgb));
    });
    return rule;
}

QWidget *caseRow(const FirmCase &item)
{
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("caseRow"));
    auto *column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto *top = new QHBoxLayout;
    // The stretch factor gives the spare width to the name, which pushes the status pill to the
    // right edge.
    top->addWidget(line(qs(item.name), TextStyle::headline, MacTheme::primaryText(), 1), 1, Qt::AlignTop);
    top->addWidget(new StatusPill(qs(title(item.status))), 0, Qt::AlignTop);
    column->addLayout(top);
    auto *next = line(qs(item.nextAction), TextStyle::subheadline, MacTheme::secondaryText(), 1);
    next->setObjectName(QStringLiteral("caseNextAction"));
    column->addWidget(next);
    auto *progress = progressBar(item.progress);
    progress->setObjectName(QStringLiteral("caseProgress"));
    column->addWidget(progress);
    return row;
}

} // namespace

DashboardView::DashboardView(SessionStore *session, WorkspaceStore *workspace, QWidget *parent)
    : QWidget(parent), m_session(session), m_workspace(workspace)
{
    setObjectName(QStringLiteral("dashboardView"));
    m_column = makeScrollPage(this);
    m_column->setSpacing(0);
    // The stretch is the column's lasting item; render() puts the body in front of it, so short
    // content stays at the top.
    m_column->addStretch(1);
    connect(m_session, &SessionStore::changed, this, &DashboardView::render);
    connect(m_workspace, &WorkspaceStore::changed, this, &DashboardView::render);
    // Neither connection calls render() by itself, so the first body is built here from what the
    // stores already hold.
    render();
}

// Copies the values instead of pointing into the stores, because the result is kept in m_shown and
// compared after the stores have moved on.
DashboardView::Shown DashboardView::shownState() const
{
    const auto firstOf = [](const auto &list, std::size_t count) {
        // Taking the smaller number keeps the end iterator inside the list: with a count of 4 and
        // 2 tasks, both are copied; with 9 tasks, the first 4.
        return std::vector(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(std::min(count, list.size())));
    };
    const auto &account = m_session->account();
    // The counts 4, 4, 3 and 3 have to match the row limits in render(). If a panel showed five
    // tasks while four were compared, a change to the fifth would not rebuild the page. As it
    // stands, a change to the fifth task alone causes no rebuild.
    return { account ? std::optional(account->firmName) : std::nullopt, m_workspace->lastRefreshNote(),
             m_workspace->dashboardStats(), firstOf(m_workspace->tasks(), 4), firstOf(m_workspace->cases(), 4),
             firstOf(m_workspace->invoices(), 3), firstOf(m_workspace->knowledge(), 3) };
}

void DashboardView::render()
{
    // Stores publish on every step of a refresh; rebuild only when something shown here changed.
    Shown shown = shownState();
    // The test of m_body forces the first build: m_shown starts with default values, which a
    // snapshot of empty stores could equal, and the page would then stay blank.
    if (m_body && shown == m_shown)
        return;
    m_shown = std::move(shown);
    // Deleting the body also removes it from m_column and takes all its rows with it, leaving only
    // the stretch. It is null on the first build.
    delete m_body;
    m_body = new QWidget;
    auto *column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);
    column->addWidget(header());
    column->addWidget(metricsGrid());

    const auto recordPanel = [this](const QString &title, const QString &symbol, const QString &name,
                                    const std::vector<FirmRecord> &records, int limit) {
        // The limit is an upper bound: two invoices under a limit of 3 give two rows. The row
        // function below indexes without a check, so this count is what keeps it in range.
        const int count = std::min<int>(limit, static_cast<int>(records.size()));
        // The row function holds the list by reference. That is enough because panel() calls it
        // only while it runs and does not keep it.
        return panel(title, symbol, name, count, [&records](int i) { return new RecordInlineRow(records[static_cast<std::size_t>(i)]); });
    };
    const auto &cases = m_workspace->cases();
    auto *first = new AdaptiveStack;
    first->setObjectName(QStringLiteral("dashboardPairFocus"));
    first->setSpacing(16, 16);
    first->setRowAlignment(Qt::AlignTop);
    first->addFillingWidget(recordPanel(QStringLiteral("今日重点"), QStringLiteral("target"), QStringLiteral("focusPanel"),
                                 m_workspace->tasks(), 4));
    first->addFillingWidget(panel(QStringLiteral("案件动态"), QStringLiteral("briefcase"), QStringLiteral("caseActivityPanel"),
                           std::min<int>(4, static_cast<int>(cases.size())),
                           [&cases](int i) { return caseRow(cases[static_cast<std::size_t>(i)]); }));
    column->addWidget(first);
    auto *second = new AdaptiveStack;
    second->setObjectName(QStringLiteral("dashboardPairFinance"));
    second->setSpacing(16, 16);
    second->setRowAlignment(Qt::AlignTop);
    second->addFillingWidget(recordPanel(QStringLiteral("待处理财务"), QStringLiteral("creditcard"), QStringLiteral("financePanel"),
                                  m_workspace->invoices(), 3));
    second->addFillingWidget(recordPanel(QStringLiteral("知识复用"), QStringLiteral("network"), QStringLiteral("knowledgePanel"),
                                  m_workspace->knowledge(), 3));
    column->addWidget(second);
    // At index 0 the body stands before the stretch; the call also gives it a parent, which it
    // lacked until now.
    m_column->insertWidget(0, m_body);
}

QWidget *DashboardView::header()
{
    auto *titleBlock = new QWidget;
    auto *texts = new QVBoxLayout(titleBlock);
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(6);
    const auto &account = m_session->account();
    auto *title = new NaturalWidthLabel(account ? qs(account->firmName) : QStringLiteral("律所工作区"),
                                        MacTheme::font(TextStyle::largeTitle, QFont::DemiBold), MacTheme::primaryText(), 2);
    title->setObjectName(QStringLiteral("dashboardTitle"));
    texts->addWidget(title);
    auto *subtitle = new NaturalWidthLabel(QStringLiteral("案件、证据、文书、合同和团队事项的统一桌面工作台"),
                                           MacTheme::font(TextStyle::subheadline), MacTheme::secondaryText(), 2);
    texts->addWidget(subtitle);

    auto *result = new AdaptiveStack;
    result->setObjectName(QStringLiteral("dashboardHeader"));
    result->setSpacing(16, 10);
    result->setRowAlignment(Qt::AlignTop);
    result->addFillingWidget(titleBlock);
    // The pill exists only when there is a note. The note is part of the snapshot, so its arrival,
    // change or removal rebuilds the header.
    if (const auto &note = m_workspace->lastRefreshNote()) {
        result->addStretch();
        auto *pill = new StatusPill(qs(*note), MacTheme::success());
        pill->setObjectName(QStringLiteral("syncNotePill"));
        result->addWidget(pill);
    }
    return result;
}

QWidget *DashboardView::metricsGrid()
{
    const DashboardStats &stats = m_workspace->dashboardStats();
    struct Tile { QString title; std::int64_t value; QString icon; QColor color; };
    // Order here is order on screen, filled row by row. The loop below runs to a fixed 6, so
    // adding or removing a tile means changing that bound as well.
    const Tile tiles[] = {
        { QStringLiteral("在办案件"), stats.openCases, QStringLiteral("briefcase"), MacTheme::actionBlue() },
        { QStringLiteral("待办任务"), stats.pendingTasks, QStringLiteral("calendar.badge.clock"), MacTheme::warning() },
        { QStringLiteral("证据材料"), stats.evidenceItems, QStringLiteral("doc.viewfinder"), MacTheme::slate() },
        { QStringLiteral("生成文书"), stats.generatedDocuments, QStringLiteral("doc.richtext"), MacTheme::primaryBlue() },
        { QStringLiteral("合同台账"), stats.activeContracts, QStringLiteral("signature"), MacTheme::success() },
        { QStringLiteral("待开发票"), stats.pendingInvoices, QStringLiteral("creditcard"), MacTheme::warning() },
    };
    auto *grid = new QWidget;
    grid->setObjectName(QStringLiteral("metricsGrid"));
    auto *layout = new QGridLayout(grid);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    for (int i = 0; i < 6; ++i) {
        const Tile &tile = tiles[i];
        // Three tiles to a row: index 4, the contracts tile, gives 4 / 3 = 1 and 4 % 3 = 1, the
        // middle of the second row.
        layout->addWidget(new MetricTile(tile.title, QString::number(tile.value), tile.icon, tile.color), i / 3, i % 3);
    }
    return grid;
}

// Calls row once for each index from 0 to rowCount - 1 and takes the widget it returns into the
// card. With a rowCount of 0 the card shows just its heading.
QWidget *DashboardView::panel(const QString &title, const QString &symbol, const QString &name, int rowCount,
                              const std::function<QWidget *(int)> &row)
{
    auto *card = new MacCard(16, true);
    card->setObjectName(name);
    auto *column = card->contentLayout();
    column->setSpacing(14);
    column->addWidget(new SymbolLabel(symbol, title, MacTheme::font(TextStyle::headline), MacTheme::primaryText()));
    // Only the first rows are ever built, however long the list.
    for (int i = 0; i < rowCount; ++i) {
        column->addWidget(row(i));
        // Dividers go between rows, not after the last: four rows get three, a single row none.
        if (i < rowCount - 1)
            column->addWidget(divider());
    }
    return card;
}

MetricTile::MetricTile(const QString &title, const QString &value, const QString &icon, const QColor &color,
                       QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("metricTile"));
    auto *outer = new QVBoxLayout(this);
    // Without margins the card fills the whole tile, so the gaps between tiles come from the
    // grid's spacing alone.
    outer->setContentsMargins(0, 0, 0, 0);
    auto *card = new MacCard(16, true, this);
    outer->addWidget(card);
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    auto *symbol = new QLabel(card);
    // The fixed box is larger than the 22 picture centred in it, so texts start at the same
    // distance from the edge in every tile, whatever the symbol's shape.
    symbol->setFixedSize(34, 34);
    symbol->setAlignment(Qt::AlignCenter);
    SymbolIcon::setPicture(symbol, icon, 22, MacTheme::mark(color), SymbolIcon::Weight::semibold);
    row->addWidget(symbol);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(MacTheme::label(title, MacTheme::font(TextStyle::caption), MacTheme::secondaryText()));
    auto *number = MacTheme::label(value, MacTheme::systemFont(28, QFont::DemiBold), MacTheme::primaryText());
    number->setObjectName(QStringLiteral("metricValue"));
    texts->addWidget(number);
    row->addLayout(texts);
    row->addStretch(1);
    card->contentLayout()->addLayout(row);
}

RecordInlineRow::RecordInlineRow(const FirmRecord &record, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("recordInlineRow"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto *top = new QHBoxLayout;
    top->addWidget(line(qs(record.title), TextStyle::headline, MacTheme::primaryText(), 1), 1, Qt::AlignTop);
    top->addWidget(new StatusPill(qs(record.status)), 0, Qt::AlignTop);
    column->addLayout(top);
    // An empty label would still take up a line and the layout's spacing of 6, so empty texts get
    // no widget at all.
    if (!record.subtitle.empty())
        column->addWidget(line(qs(record.subtitle), TextStyle::subheadline, MacTheme::secondaryText(), 1));
    if (!record.detail.empty())
        column->addWidget(line(qs(record.detail), TextStyle::footnote, MacTheme::secondaryText(), 2));
}

} // namespace varnel
