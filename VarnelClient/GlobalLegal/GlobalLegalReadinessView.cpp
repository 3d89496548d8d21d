/*
 * Builds a long scrolling page out of fixed texts and hosted panels while keeping the first frame
 * quick. The constructor fills one column from top to bottom: some blocks are made at once, the
 * fixed cards are left to LazyStack, and a slot is remembered for the panels. An event filter
 * waits for the first paint, then buildNextSeat() adds one panel per event loop pass until five
 * are in place. Card content comes from static tables, and the small helpers at the top turn one
 * record into widgets. Widgets are created without a parent and gain one when their layout is
 * attached.
 */
#include "GlobalLegal/GlobalLegalReadinessView.h"

#include "Layout/AdaptiveGrid.h"
#include "Layout/AdaptiveStack.h"
#include "Layout/LazyStack.h"
#include "Layout/PageScaffold.h"
#include "Theme/MacButtonStyle.h"
#include "Theme/MacCard.h"
#include "Theme/MacTheme.h"
#include "Theme/StatusPill.h"
#include "Theme/SymbolIcon.h"

#include <QEvent>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace varnel {

namespace {

using MacTheme::TextStyle;

// The professional panels the page hosts below its fixed cards.
constexpr int seatCount = 5;

// The minimum width is 1 and not 0 because Qt reads 0 as unset and falls back to the label's
// minimumSizeHint, which for a long unbroken word can be wider than the card.
QLabel *wrapped(const QString &content, const QFont &font, const MacTheme::ThemeColor &color, QWidget *parent = nullptr)
{
    QLabel *label = MacTheme::label(content, font, color, parent);
    label->setWordWrap(true);
    // A long unbroken run must wrap or clip inside the card, never widen the page.
    label->setMinimumWidth(1);
    return label;
}

// The fixed square size keeps the layout from stretching or squeezing the picture when the text
// beside it wraps.
QLabel *symbolPicture(const QString &symbol, int edge, const QColor &color)
{
    auto *picture = new QLabel;
    SymbolIcon::setPicture(picture, symbol, edge, MacTheme::mark(color));
    picture->setFixedSize(edge, edge);
    return picture;
}

// A symbol before a wrapping text, the symbol level with the first line.
QWidget *symbolText(const QString &symbol, const QString &content, const QFont &font, const QColor &textColor,
                    const QColor &symbolColor)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    // The symbol is as tall as one line of the font, so with both at the top it sits beside the
    // first line however many lines follow: a 17-pixel line gives a 17 by 17 picture.
    const int edge = QFontMetrics(font).height();
    layout->addWidget(symbolPicture(symbol, edge, symbolColor), 0, Qt::AlignTop);
    QLabel *label = wrapped(content, font, textColor);
    // Only the label is named here. The returned row is left for callers to name, as surfaceRow()
    // does with surfaceName and fixedCard() with gateItem.
    label->setObjectName(QStringLiteral("symbolText"));
    layout->addWidget(label, 1);
    return row;
}

// An empty statusLabel yields a heading alone, which is how the F03/F04 and gate cards come out.
// Otherwise the heading's stretch of 1 takes the spare width and the pill stays at the top right,
// level with the first line of a wrapped title.
QWidget *titleLine(const QString &title, const QString &statusLabel, const QColor &statusColor)
{
    auto *line = new QWidget;
    auto *layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    QLabel *heading = wrapped(title, MacTheme::font(TextStyle::headline), MacTheme::primaryText());
    heading->setObjectName(QStringLiteral("cardTitle"));
    layout->addWidget(heading, 1);
    if (!statusLabel.isEmpty()) {
        auto *pill = new StatusPill(statusLabel, statusColor);
        pill->setObjectName(QStringLiteral("cardStatus"));
        layout->addWidget(pill, 0, Qt::AlignTop);
    }
    return line;
}

// Name over detail; the detail `gap` points below.
QWidget *surfaceRow(const GlobalLegalSurface &surface, GlobalLegalFixedCard::Kind kind)
{
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("surfaceRow"));
    auto *layout = new QVBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    const QFont nameFont = MacTheme::font(TextStyle::callout, QFont::DemiBold);
    // Every branch below must set name, since it is used right after the switch. It is a plain
    // QWidget because the branches build different things: a symbol row, a name and status line,
    // or a single label.
    QWidget *name = nullptr;
    switch (kind) {
    case GlobalLegalFixedCard::Kind::reviewCard:
        name = symbolText(QStringLiteral("person.text.rectangle"), qtText(surface.name), nameFont, MacTheme::primaryText(),
                          MacTheme::actionBlue());
        layout->setSpacing(4);
        break;
    // The braces are required: line and status are initialised inside this case, and C++ does not
    // allow the jump to default to pass over them in the same scope.
    case GlobalLegalFixedCard::Kind::tradeControlCard: {
        name = new QWidget;
        auto *line = new QHBoxLayout(name);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(10);
        line->addWidget(wrapped(qtText(surface.name), nameFont, MacTheme::primaryText()), 1);
        QLabel *status = MacTheme::label(qtText(surface.statusLabel), MacTheme::font(TextStyle::caption, QFont::DemiBold),
                                         MacTheme::legible(MacTheme::warning()));
        status->setObjectName(QStringLiteral("surfaceStatus"));
        line->addWidget(status, 0, Qt::AlignTop);
        layout->setSpacing(5);
        break;
    }
    // Serves the locked cards. A gate card would land here too, but its surfaces span is empty, so
    // fixedCard() never calls this function for it.
    default:
        name = wrapped(qtText(surface.name), nameFont, MacTheme::primaryText());
        layout->setSpacing(4);
        break;
    }
    name->setObjectName(QStringLiteral("surfaceName"));
    layout->addWidget(name);
    QLabel *detail = wrapped(qtText(surface.detail), MacTheme::font(TextStyle::subheadline), MacTheme::secondaryText());
    detail->setObjectName(QStringLiteral("surfaceDetail"));
    layout->addWidget(detail);
    return row;
}

// With NoFrame the QFrame draws nothing of its own, so the filled background is the visible line,
// one pixel high.
QFrame *divider()
{
    auto *line = new QFrame;
    line->setFrameShape(QFrame::NoFrame);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    MacTheme::setBackground(line, MacTheme::surfaceStroke);
    return line;
}

// There is no default case, which lets the compiler warn when a new state is added. notApplicable
// and any value outside the enumerators end at the neutral colour below the switch.
QColor pillColor(GlobalLegalCapabilityState state)
{
    switch (state) {
    case GlobalLegalCapabilityState::available:
        return MacTheme::success();
    case GlobalLegalCapabilityState::blocked:
        return MacTheme::warning();
    case GlobalLegalCapabilityState::notApplicable:
        break;
    }
    return MacTheme::secondaryText();
}

} // namespace

// Requires a non-null seats: it is used without a check here and again in buildNextSeat(). The
// selection may be empty, as navigationButton() tests it before calling.
GlobalLegalReadinessView::GlobalLegalReadinessView(SectionSelection selection, FirmAPIClient apiClient,
                                                   std::string token, FirmAccount account,
                                                   std::shared_ptr<const GlobalLegalSeats> seats, QWidget *parent)
    : QWidget(parent), m_selection(std::move(selection)), m_apiClient(std::move(apiClient)), m_token(std::move(token)),
      m_account(std::move(account)), m_seats(std::move(seats))
{
    // Blocks are appended in display order, so moving a line in this body moves that block on the
    // page.
    setObjectName(QStringLiteral("globalLegalReadinessView"));
    m_column = makeScrollPage(this);
    // The cards are fixed texts, but wrapped texts make laying them out dear: the fixed cards below the first screen
    // are built as the page scrolls to them; the capability grid, on the first screen, with the page. The hosted
    // panels sit below the first screen too; they are built right after the page's first frame, one a pass, so their
    // reads start with the page without holding up that frame.
    m_column->addWidget(makeHeader());
    m_column->addWidget(makeNoticeCard());
    m_column->addWidget(m_seats->legalIDEStrip(m_apiClient));
    LazyStack *grid = makeCapabilityGrid();
    m_column->addWidget(grid);
    // These twelve codes and the three for the closing cards together name every entry of
    // fixedCards() once. The split into two stacks leaves a gap in the column for the hosted
    // panels.
    LazyStack *reviewCards = makeFixedCards(
        QStringLiteral("globalLegal.reviewCards"),
        { "F03/F04", "F08", "F09", "F10", "F11", "F12", "F13", "F14", "F15", "F17", "F18", "F20" });
    reviewCards->setAbove(grid);
    m_column->addWidget(reviewCards);
    // Taken after the review cards and before the closing cards, so it is the index of the gap
    // between them. If the column starts empty, five blocks precede it and the value is 5; the
    // five panels then take 5 to 9 and the closing cards move from 5 to 10.
    m_nextSeatAt = m_column->count();
    LazyStack *closingCards = makeFixedCards(QStringLiteral("globalLegal.closingCards"), { "F07", "F05/F06", "gate" });
    closingCards->setAbove(reviewCards);
    m_column->addWidget(closingCards);
    m_column->addWidget(makeCollaborationCard());
    m_column->addStretch(1);
    // Installed last, when m_column and m_nextSeatAt are set, since the filter and the panel
    // building it starts depend on both.
    m_column->parentWidget()->installEventFilter(this);
}

// Fires once: the filter removes itself at the first paint event. It runs before the widget has
// painted, so the work is posted with a zero timer instead of changing the layout in the middle of
// painting. The event is still passed on, otherwise that first frame would be lost. With this as
// the timer's context, nothing runs if the page is destroyed first.
bool GlobalLegalReadinessView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_column->parentWidget() && event->type() == QEvent::Paint) {
        watched->removeEventFilter(this);
        QTimer::singleShot(0, this, &GlobalLegalReadinessView::buildNextSeat);
    }
    return QWidget::eventFilter(watched, event);
}

// Makes one panel and then posts itself again, so input and painting get a turn in between.
// m_seatsBuilt counts the panels already made and also selects the next. With 4 made, the call
// builds the service orders, the count becomes 5, the test 5 < 5 fails and the chain ends.
void GlobalLegalReadinessView::buildNextSeat()
{
    QWidget *seat = nullptr;
    // The cases and seatCount must change together: a case numbered at or above seatCount is never
    // reached. Only local counsel receives the token and the account as well as the API client.
    switch (m_seatsBuilt) {
    case 0: seat = m_seats->privilegeCustody(m_apiClient); break;
    case 1: seat = m_seats->taskBox(m_apiClient); break;
    case 2: seat = m_seats->f21(m_apiClient); break;
    case 3: seat = m_seats->localCounsel(m_apiClient, m_token, m_account); break;
    case 4: seat = m_seats->serviceOrders(m_apiClient); break;
    default: return;
    }
    // The index moves on after each insertion, so panels keep the order of the cases and the
    // closing cards stay below them.
    m_column->insertWidget(m_nextSeatAt++, seat);
    if (++m_seatsBuilt < seatCount)
        QTimer::singleShot(0, this, &GlobalLegalReadinessView::buildNextSeat);
}

QWidget *GlobalLegalReadinessView::makeHeader()
{
    auto *header = new QWidget;
    header->setObjectName(QStringLiteral("globalLegal.header"));
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    QLabel *title = wrapped(QStringLiteral("涉外业务协作"), MacTheme::font(TextStyle::title, QFont::Bold),
                            MacTheme::primaryText());
    title->setObjectName(QStringLiteral("pageTitle"));
    texts->addWidget(title);
    texts->addWidget(wrapped(QStringLiteral("面向律所复核与交付旅程，不复制企业项目、个人端或管理端能力。"),
                             MacTheme::font(TextStyle::subheadline), MacTheme::secondaryText()));
    // Attaching texts to the header's own layout is what gives its labels their parent.
    row->addLayout(texts, 1);
    auto *pill = new StatusPill(QStringLiteral("L0 失败关闭"), MacTheme::danger());
    pill->setObjectName(QStringLiteral("failClosedPill"));
    row->addWidget(pill, 0, Qt::AlignTop);
    return header;
}

// The feature codes in this text are written by hand, so a change to the fixed cards or hosted
// panels has to be repeated here. F16 and F21 are named although neither has a fixed card.
MacCard *GlobalLegalReadinessView::makeNoticeCard()
{
    auto *notice = new MacCard(18);
    notice->setObjectName(QStringLiteral("globalLegal.notice"));
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(symbolPicture(QStringLiteral("lock.shield.fill"), 26, MacTheme::warning()), 0, Qt::AlignTop);
    auto *lines = new QVBoxLayout;
    lines->setSpacing(4);
    lines->addWidget(wrapped(
        QStringLiteral("F03/F04、F05/F06、F21 与基础版 F16 已承接专业协作；F07–F15、F17/F18、F20 仅完成不可调用的契约准备"),
        MacTheme::font(TextStyle::headline), MacTheme::primaryText()));
    lines->addWidget(wrapped(
        QStringLiteral("这些功能没有各自所需的律所专业闭环 API；客户端不读取企业/园区工作台。F17 不读取许可内容正文，F18 不读取或处理文件，F20 不调用模型、不生成答案或计费。"),
        MacTheme::font(TextStyle::subheadline), MacTheme::secondaryText()));
    row->addLayout(lines, 1);
    notice->contentLayout()->addLayout(row);
    return notice;
}

MacCard *GlobalLegalReadinessView::capabilityCard(const GlobalLegalCapability &capability)
{
    auto *card = new MacCard(18);
    card->setObjectName(QStringLiteral("capabilityCard.") + qtText(capability.id));
    QVBoxLayout *layout = card->contentLayout();
    layout->setSpacing(8);
    auto *line = new QHBoxLayout;
    line->setSpacing(8);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Takes the callout size so the code matches the surrounding text. This relies on
    // MacTheme::font() sizing in pixels, because QFont::pixelSize() returns -1 for a font sized in
    // points.
    mono.setPixelSize(MacTheme::font(TextStyle::callout).pixelSize());
    mono.setWeight(QFont::DemiBold);
    QLabel *code = MacTheme::label(qtText(capability.id), mono, MacTheme::legible(MacTheme::actionBlue()));
    code->setObjectName(QStringLiteral("capabilityCode"));
    line->addWidget(code, 0, Qt::AlignBaseline);
    line->addStretch(1);
    // Text and colour both come from capability.state, so the pill cannot show one state in the
    // colour of another.
    auto *pill = new StatusPill(qtText(title(capability.state)), pillColor(capability.state));
    pill->setObjectName(QStringLiteral("capabilityState"));
    line->addWidget(pill, 0, Qt::AlignVCenter);
    layout->addLayout(line);
    QLabel *heading = wrapped(qtText(capability.title), MacTheme::font(TextStyle::headline), MacTheme::primaryText());
    heading->setObjectName(QStringLiteral("capabilityTitle"));
    layout->addWidget(heading);
    QLabel *summary = wrapped(qtText(capability.summary), MacTheme::font(TextStyle::subheadline), MacTheme::secondaryText());
    summary->setObjectName(QStringLiteral("capabilitySummary"));
    layout->addWidget(summary);
    // Takes up any height beyond what the texts need, keeping them at the top of a card made
    // taller than its content.
    layout->addStretch(1);
    return card;
}

LazyStack *GlobalLegalReadinessView::makeCapabilityGrid()
{
    const auto build = [](int index) -> QWidget * {
        return capabilityCard(GlobalLegalReadiness::capabilities().at(std::size_t(index)));
    };
    auto *grid = new LazyStack(build, new AdaptiveGridLayout(260, 12));
    grid->setObjectName(QStringLiteral("globalLegal.capabilityGrid"));
    // Built whole with the page: it heads the first screen, and cards added as they came near would grow its rows
    // and push everything below them down while the user already sees it.
    const int count = int(GlobalLegalReadiness::capabilities().size());
    // The second argument equals the first, so no card is left for later; makeFixedCards() passes
    // 0 there.
    grid->setCount(count, count);
    return grid;
}

// The result follows the order of codes, not that of the table. A code with no match is skipped
// without notice, so a misspelt one simply leaves its card off the page. The scan is at most 12 by
// 15 comparisons and needs no index.
LazyStack *GlobalLegalReadinessView::makeFixedCards(const QString &name, std::initializer_list<std::string_view> codes)
{
    std::vector<const GlobalLegalFixedCard *> cards;
    for (const std::string_view code : codes) {
        for (const auto &spec : fixedCards()) {
            if (spec.code == code)
                cards.push_back(&spec);
        }
    }
    // Spaced as the page's column, so the cards sit as if they were its own blocks.
    const auto build = [cards](int index) -> QWidget * { return fixedCard(*cards.at(std::size_t(index))); };
    // The lambda holds its own copy of the pointer list because the stack calls it long after this
    // function has returned. The pointers stay valid since they refer to the static table.
    auto *stack = new LazyStack(build, 18);
    stack->setObjectName(name);
    stack->setCount(int(cards.size()), 0);
    return stack;
}

// Which parts appear depends on the data, not the kind: empty surfaces or items simply add no
// rows. The kind decides the pill colour, the look of each row and whether a divider comes before
// the note.
MacCard *GlobalLegalReadinessView::fixedCard(const GlobalLegalFixedCard &spec)
{
    using Kind = GlobalLegalFixedCard::Kind;
    auto *card = new MacCard(20);
    card->setObjectName(QStringLiteral("globalLegalCard.") + qtText(spec.code));
    QVBoxLayout *layout = card->contentLayout();
    layout->setSpacing(14);
    const QColor statusColor = spec.kind == Kind::tradeControlCard ? MacTheme::warning() : MacTheme::danger();
    layout->addWidget(titleLine(qtText(spec.title), qtText(spec.statusLabel), statusColor));
    for (const auto &surface : spec.surfaces)
        layout->addWidget(surfaceRow(surface, spec.kind));
    for (const std::string_view item : spec.items) {
        QWidget *line = symbolText(QStringLiteral("square"), qtText(item), MacTheme::font(TextStyle::subheadline),
                                   MacTheme::secondaryText(), MacTheme::secondaryText());
        line->setObjectName(QStringLiteral("gateItem"));
        layout->addWidget(line);
    }
    if (spec.kind == Kind::reviewCard)
        layout->addWidget(divider());
    QLabel *note = wrapped(qtText(spec.note), MacTheme::font(TextStyle::footnote),
                           MacTheme::legible(spec.noteIsWarning ? MacTheme::warning() : MacTheme::danger()));
    note->setObjectName(QStringLiteral("cardNote"));
    layout->addWidget(note);
    return card;
}

QPushButton *GlobalLegalReadinessView::navigationButton(const QString &title, const QString &icon, FirmSection section)
{
    auto *button = new QPushButton(title);
    button->setObjectName(QStringLiteral("navigation.") + qtText(id(section)));
    button->setIcon(SymbolIcon::icon(icon, MacTheme::actionBlue()));
    MacSoftButtonStyle::apply(button, MacTheme::actionBlue(), 30);
    // The section is captured by value, as the parameter is gone by the time of a click. The test
    // matters because calling an empty std::function throws std::bad_function_call.
    connect(button, &QPushButton::clicked, this, [this, section] {
        if (m_selection)
            m_selection(section);
    });
    return button;
}

MacCard *GlobalLegalReadinessView::makeCollaborationCard()
{
    auto *card = new MacCard(20);
    card->setObjectName(QStringLiteral("globalLegal.collaboration"));
    QVBoxLayout *layout = card->contentLayout();
    layout->setSpacing(14);
    layout->addWidget(wrapped(QStringLiteral("律所协作入口"), MacTheme::font(TextStyle::headline), MacTheme::primaryText()));
    auto *buttons = new AdaptiveStack;
    buttons->setObjectName(QStringLiteral("navigationButtons"));
    buttons->setSpacing(10, 10);
    // navigationButtons() returns an empty list until this has run. The list only refers to the
    // buttons; the stack they are added to owns them.
    m_navigationButtons = {
        navigationButton(QStringLiteral("冲突检索"), QStringLiteral("exclamationmark.shield"), FirmSection::conflicts),
        navigationButton(QStringLiteral("证据管理"), QStringLiteral("doc.viewfinder"), FirmSection::evidence),
        navigationButton(QStringLiteral("证据链分析"), QStringLiteral("point.3.connected.trianglepath.dotted"),
                         FirmSection::analysis),
        navigationButton(QStringLiteral("业务审计"), QStringLiteral("checklist"), FirmSection::audit),
    };
    // as_const keeps the loop from detaching the QList, which would copy it if its data were
    // shared.
    for (QPushButton *button : std::as_const(m_navigationButtons))
        buttons->addWidget(button);
    buttons->addStretch();
    layout->addWidget(buttons);
    return card;
}

} // namespace varnel
