/*
 * Draws the generic page of a firm module: a header with title and action, an optional strip and
 * feature panel, and then either an empty state or record cards with an inspector. The page owns
 * the records; setRecords() stores a new list and renderRecords() passes it to cards that already
 * exist, to the list's count and to the inspector. Cards and inspector are built with empty texts
 * and filled by their own setRecord(), so one widget can show different records over time. The
 * free functions at the top choose texts, symbols and the strip's surface from the section.
 */
#include "Operations/OperationsView.h"

#include "Behaviour/EasedValue.h"
#include "Behaviour/RowBehaviour.h"
#include "Dlp/DlpExceptionLifecycleView.h"
#include "Layout/AdaptiveStack.h"
#include "Layout/LazyStack.h"
#include "Layout/PageScaffold.h"
#include "Layout/SharedRow.h"
#include "LegalIDE/LegalIDECapabilityStrip.h"
#include "Theme/MacButtonStyle.h"
#include "Theme/MacCard.h"
#include "Theme/MacTheme.h"
#include "Theme/StatusPill.h"
#include "Theme/SymbolIcon.h"
#include "Theme/SymbolTile.h"
#include "Theme/ThemeWidgets.h"
#include "Theme/UnavailablePlaceholder.h"

#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace varnel {

namespace {

using MacTheme::TextStyle;

// Decides whether a page has the capability strip at all: five sections have a surface, and for
// the others the empty result makes the constructor leave the strip out.
std::optional<LegalIDESurface> legalIDESurface(FirmSection section)
{
    switch (section) {
    case FirmSection::evidence: return LegalIDESurface::evidence;
    case FirmSection::analysis: return LegalIDESurface::analysis;
    case FirmSection::documents: return LegalIDESurface::documents;
    case FirmSection::contracts: return LegalIDESurface::contracts;
    case FirmSection::backgroundCheck: return LegalIDESurface::backgroundCheck;
    default: return std::nullopt;
    }
}

// A surface without a context kind of its own is treated as evidence, so callers always have a
// kind to look for in the records.
LegalIDEContextKind legalIDEKind(LegalIDESurface surface)
{
    return legalIDEContextKind(surface).value_or(LegalIDEContextKind::evidence);
}

QString qs(std::string_view text)
{
    return qtText(text);
}

// A one-pixel line in the theme's stroke colour, used between the inspector's blocks.
QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(1);
    // The style is passed as a function, not as a finished string, so it can be built again with
    // the colours of another appearance. HexArgb keeps the colour's transparency, which the plain
    // colour name would drop.
    MacTheme::setThemedStyleSheet(line, [] {
        return QStringLiteral("background: %1; border: none;").arg(MacTheme::surfaceStroke().name(QColor::HexArgb));
    });
    return line;
}

// The icon colour has to match the style: white on the filled primary button, blue on the soft
// one. No click is connected here; that is left to the caller.
QPushButton *actionButton(const QString &title, const QString &symbol, QWidget *parent, bool primary)
{
    auto *button = new QPushButton(title, parent);
    button->setIcon(SymbolIcon::icon(symbol, primary ? QColor(Qt::white) : MacTheme::actionBlue()));
    if (primary)
        MacPrimaryButtonStyle::apply(button, MacTheme::actionBlue(), Qt::white, 34);
    else
        MacSoftButtonStyle::apply(button, MacTheme::actionBlue(), 30);
    return button;
}

// Used both inside a pair of labels and between the two pairs of a card, so four labels in one
// line have equal gaps.
constexpr int metadataSpacing = 10;
constexpr int chevronHoverDurationMs = 140;

// Metadata labels side by side, each centred on the row; squeezed, each wraps within its share of the width.
QWidget *metadataRow(std::initializer_list<QWidget *> labels)
{
    // Created without a parent, like the labels passed in: adding a widget to a layout that is
    // installed on another widget gives it its parent.
    auto *row = new QWidget;
    auto *layout = new SharedRowLayout(metadataSpacing, row);
    for (QWidget *label : labels)
        layout->addWidget(label);
    return row;
}

} // namespace

// The line under the module title, one for each section that uses this page's header text. The
// result is also used as it is when empty, so a section without a text simply has an empty
// subtitle.
QString moduleSubtitle(FirmSection section)
{
    switch (section) {
    case FirmSection::globalLegal: return QStringLiteral("承接辖区包、来源许可、专业复核和证据链交付门禁。");
    case FirmSection::clients: return QStringLiteral("统一维护委托人、联系人、来源和服务状态。");
    case FirmSection::entityDiligence: return QStringLiteral("人工登记主体、授权、来源、关系、更正和审计事件。");
    case FirmSection::enterpriseClients: return QStringLiteral("为企业客户配置律所赞助套餐、服务律师和邀请状态。");
    case FirmSection::contacts: return QStringLiteral("维护常用外部联系人、机构和沟通方式。");
    case FirmSection::intakes: return QStringLiteral("从线索到收案，管理冲突检索、报价和材料清单。");
    case FirmSection::conflicts: return QStringLiteral("识别历史客户、相对方和关联主体的潜在冲突。");
    case FirmSection::schedule: return QStringLiteral("按案件节点组织庭审、提交、回访和内部协作任务。");
    case FirmSection::finance: return QStringLiteral("跟踪开票、回款和阶段服务费用。");
    case FirmSection::approvals: return QStringLiteral("处理用印、归档、付款和重大事项审批。");
    case FirmSection::evidence: return QStringLiteral("管理证据文件、OCR 状态、证明目的和核验进度。");
    case FirmSection::analysis: return QStringLiteral("把证据组织成事实、法律关系和争议焦点。");
    case FirmSection::documents: return QStringLiteral("基于案件阶段生成起诉状、答辩状、证据清单等文书。");
    case FirmSection::qa: return QStringLiteral("在原生司法答疑 IDE 中校勘能力、上下文与待确认操作。");
    case FirmSection::knowledgeGraph: return QStringLiteral("沉淀办案经验、法规更新、案例和技能卡片。");
    case FirmSection::aiRouter: return QStringLiteral("选择适合任务的模型、工具和自动化能力。");
    case FirmSection::contracts: return QStringLiteral("维护合同台账、审查问题和签署状态。");
    case FirmSection::backgroundCheck:
        return QStringLiteral("仅记录人工核验底稿，不连接公安、征信、学历或其他外部查询服务；创建、读取、修改和导出均须绑定有效授权、限定目的与类别，并保留审计事件。");
    case FirmSection::downloads: return QStringLiteral("查看客户端发布版本、下载地址和更新说明。");
    case FirmSection::resources: return QStringLiteral("管理律所模板、制度、流程和共享资料。");
    case FirmSection::archive: return QStringLiteral("结案材料检查、卷宗归档和经验沉淀。");
    case FirmSection::audit: return QStringLiteral("查看业务留痕、操作记录和风险事项。");
    case FirmSection::reports: return QStringLiteral("输出案件、财务、团队负载和知识复用报表。");
    case FirmSection::members: return QStringLiteral("维护律师、助理、财务和行政子账号。");
    case FirmSection::profile: return QStringLiteral("管理律所资料、账号安全和客户端连接配置。");
    // These sections are named instead of being caught by a default label, so a compiler that
    // checks switches over enums can point out a new section that has no text yet.
    case FirmSection::dashboard:
    case FirmSection::cases:
    case FirmSection::legalWatcher:
        return {};
    }
    // Reached only with a value that is none of the named sections; it gives the function a result
    // on that path too.
    return {};
}

// Returns the button's title first and its symbol name second. Sections without an entry of their
// own get "新建" with a plus sign, so a new section has a usable button at once.
std::pair<QString, QString> primaryAction(FirmSection section)
{
    switch (section) {
    case FirmSection::globalLegal: return { QStringLiteral("查看门禁"), QStringLiteral("lock.shield") };
    case FirmSection::analysis: return { QStringLiteral("分析"), QStringLiteral("sparkles") };
    case FirmSection::documents: return { QStringLiteral("生成"), QStringLiteral("doc.badge.plus") };
    case FirmSection::qa: return { QStringLiteral("提问"), QStringLiteral("paperplane") };
    case FirmSection::downloads: return { QStringLiteral("下载"), QStringLiteral("square.and.arrow.down") };
    case FirmSection::reports: return { QStringLiteral("导出"), QStringLiteral("square.and.arrow.down") };
    case FirmSection::profile: return { QStringLiteral("保存"), QStringLiteral("checkmark") };
    default: return { QStringLiteral("新建"), QStringLiteral("plus") };
    }
}

// The order in which widgets are added is the order on the page, and setFeaturePanel() counts on
// the header being at index 0. Anything placed before the header would shift the feature panel.
OperationsView::OperationsView(FirmSection section, std::vector<FirmRecord> records, FirmAPIClient apiClient,
                               SessionStore *session, WorkspaceStore *workspace, LegalIDECapabilityStore *legalIDE,
                               QWidget *parent)
    : QWidget(parent), m_section(section), m_records(std::move(records)), m_apiClient(std::move(apiClient))
{
    setObjectName(QStringLiteral("operationsView"));
    QVBoxLayout *column = makeScrollPage(this);
    m_column = column;
    // The column belongs to the page's scrolled content widget, so the parts below take that
    // widget as parent and not the page itself.
    QWidget *content = column->parentWidget();
    column->addWidget(makeHeader());
    // Its own place under the header: the feature panel goes above it and never displaces it.
    if (const auto surface = legalIDESurface(m_section); surface && legalIDE) {
        // The strip starts with a context taken from the current records; setRecords() renews it
        // whenever the list changes.
        m_legalIDEStrip = new LegalIDECapabilityStrip(*surface, legalIDEFirstRecordContext(m_records, legalIDEKind(*surface)),
                                                      m_apiClient, { session, workspace, legalIDE }, content);
        column->addWidget(m_legalIDEStrip);
    }

    // The empty state, the list and the inspector are all created now, whatever the records are;
    // renderRecords() later only switches their visibility.
    m_empty = new ModuleEmptyState(m_section, content);
    m_empty->setMinimumHeight(320);
    column->addWidget(m_empty);
    // Cards are built as they come into view: a list of 200 records costs a screenful up front.
    m_list = new LazyStack([this](int index) { return new RecordCard(m_records[std::size_t(index)]); }, 10, content);
    m_list->setObjectName(QStringLiteral("moduleList"));
    column->addWidget(m_list);
    // It starts without a record and therefore on its placeholder. The first renderRecords() fills
    // it when there is something to show.
    m_inspector = new ModuleInspector(m_section, std::nullopt, content);
    column->addWidget(m_inspector);
    // Takes up the spare height, so a short page stays at the top instead of being spread out.
    column->addStretch(1);
    renderRecords();
    // Approvals is the one section that brings its own feature panel. This comes after the header
    // has been added, because the panel is inserted at index 1.
    if (m_section == FirmSection::approvals)
        setFeaturePanel(new DlpExceptionLifecycleView(session, m_apiClient));
}

// Null when there is no feature panel or when it is of another type, so callers have to test the
// result.
DlpExceptionLifecycleView *OperationsView::review() const
{
    return qobject_cast<DlpExceptionLifecycleView *>(m_featurePanel.data());
}

// Replaces the whole list; there is no update of a single record.
void OperationsView::setRecords(std::vector<FirmRecord> records)
{
    // An equal list ends here, so a refresh that brought nothing new neither rewrites cards nor
    // resets the strip's context.
    if (records == m_records)
        return;
    // The new list has to be stored first: the strip's context, renderRecords() and the function
    // that builds cards all read m_records.
    m_records = std::move(records);
    if (m_legalIDEStrip)
        m_legalIDEStrip->setContext(legalIDEFirstRecordContext(m_records, legalIDEKind(m_legalIDEStrip->surface())));
    renderRecords();
}

// The page owns its feature panel. The old one is deleted before the new one is stored, so the
// argument must not be the panel already shown. Null removes the panel and leaves the page without
// one.
void OperationsView::setFeaturePanel(QWidget *panel)
{
    delete m_featurePanel;
    m_featurePanel = panel;
    // Index 1 is directly under the header; what stood there, such as the strip, moves down by
    // one.
    if (panel)
        m_column->insertWidget(1, panel);
}

// Brings the widgets in line with m_records, reusing the cards that have already been built.
void OperationsView::renderRecords()
{
    const int count = int(m_records.size());
    // Only cards that exist and still have a record are rewritten. With 12 cards built and 5 new
    // records, cards 0 to 4 are refilled; with 200 new records all 12 are, and later ones take
    // their text when they are built.
    const int kept = std::min(count, m_list->builtCount());
    for (int index = 0; index < kept; ++index) {
        // The cast relies on the list's build function creating nothing but RecordCard. An index
        // without a widget is skipped.
        if (QWidget *card = m_list->itemAt(index))
            static_cast<RecordCard *>(card)->setRecord(m_records[std::size_t(index)]);
    }
    // Comes after m_records has been replaced, because a card built from now on reads its record
    // by index from that list.
    m_list->setCount(count);
    const bool empty = m_records.empty();
    m_empty->setVisible(empty);
    m_list->setVisible(!empty);
    m_inspector->setVisible(!empty);
    // The inspector shows the first record. front() may not be called on an empty list, so with no
    // records the inspector keeps its old content, hidden.
    if (!empty)
        m_inspector->setRecord(m_records.front());
}

// Title block and action button sit in an adaptive stack, so they can stand side by side or one
// above the other. The subtitle and the button's text come from moduleSubtitle() and
// primaryAction().
QWidget *OperationsView::makeHeader()
{
    auto *identity = new QWidget;
    auto *row = new QHBoxLayout(identity);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    const QString symbol = qs(systemImage(m_section));
    row->addWidget(new SymbolTile(symbol, MacTheme::primaryBlue(), 36, 20, 8, identity));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    // The namespace has to be written out: inside its own initializer the name `title` already
    // means the new variable and hides the function.
    auto *title = new NaturalWidthLabel(qs(varnel::title(m_section)), MacTheme::font(TextStyle::title2, QFont::DemiBold),
                                        MacTheme::primaryText(), 2);
    title->setObjectName(QStringLiteral("moduleTitle"));
    texts->addWidget(title);
    auto *subtitle = new NaturalWidthLabel(moduleSubtitle(m_section), MacTheme::font(TextStyle::subheadline),
                                           MacTheme::secondaryText(), 2);
    subtitle->setObjectName(QStringLiteral("moduleSubtitle"));
    texts->addWidget(subtitle);
    // The texts take the width the symbol tile leaves over.
    row->addLayout(texts, 1);

    const auto [actionTitle, actionSymbol] = primaryAction(m_section);
    // Shown and enabled; no behaviour is defined for it yet.
    auto *action = actionButton(actionTitle, actionSymbol, nullptr, true);
    action->setObjectName(QStringLiteral("primaryAction"));

    auto *header = new AdaptiveStack;
    header->setObjectName(QStringLiteral("moduleHeader"));
    header->setSpacing(14, 12);
    header->addWidget(identity);
    header->addStretch();
    header->addWidget(action);
    return header;
}

// Builds the card with empty texts and fills it at the end through setRecord(), the same way it is
// refilled later. The hover value starts at 0, the resting state.
RecordCard::RecordCard(const FirmRecord &record, QWidget *parent) : QWidget(parent), m_hover(new EasedValue(0, this))
{
    setObjectName(QStringLiteral("recordCard"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_card = new MacCard(16, true, this);
    // The pointer enters and leaves the inner card, not this widget, so its events are watched
    // through eventFilter().
    m_card->installEventFilter(this);
    outer->addWidget(m_card);

    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    auto *main = new QVBoxLayout;
    main->setSpacing(10);

    auto *titleLine = new AdaptiveStack;
    titleLine->setSpacing(8, 8);
    m_title = new NaturalWidthLabel({}, MacTheme::font(TextStyle::headline), MacTheme::primaryText(), 2);
    m_title->setObjectName(QStringLiteral("recordTitle"));
    titleLine->addWidget(m_title);
    titleLine->addStretch();
    m_status = new StatusPill;
    titleLine->addWidget(m_status);
    main->addWidget(titleLine);

    // No line limit: the subtitle is shown whole.
    m_subtitle = new NaturalWidthLabel({}, MacTheme::font(TextStyle::subheadline), MacTheme::secondaryText(),
                                       NaturalWidthLabel::wholeText);
    m_subtitle->setObjectName(QStringLiteral("recordSubtitle"));
    main->addWidget(m_subtitle);

    const QFont caption = MacTheme::font(TextStyle::caption);
    const QColor secondary = MacTheme::secondaryText();
    // The record's values wrap whole.
    m_category = new SymbolLabel(QStringLiteral("tag"), {}, caption, secondary, nullptr, 0);
    m_category->setObjectName(QStringLiteral("recordCategory"));
    m_owner = new SymbolLabel(QStringLiteral("person"), {}, caption, secondary, nullptr, 0);
    m_owner->setObjectName(QStringLiteral("recordOwner"));
    m_date = new SymbolLabel(QStringLiteral("clock"), {}, caption, secondary, nullptr, 0);
    m_date->setObjectName(QStringLiteral("recordDate"));
    m_amount = new SymbolLabel(QStringLiteral("creditcard"), {}, caption, secondary, nullptr, 0);
    m_amount->setObjectName(QStringLiteral("recordAmount"));
    // Two rows of two: side by side they make the one row of four (same spacing), stacked they make the two
    // rows of the narrow card.
    auto *metadata = new AdaptiveStack;
    metadata->setObjectName(QStringLiteral("recordMetadata"));
    metadata->setSpacing(metadataSpacing, 6);
    metadata->addWidget(metadataRow({ m_category, m_owner }));
    // Kept as a member because setRecord() hides this pair as a whole; the category and owner pair
    // always stays.
    m_dateAndAmount = metadataRow({ m_date, m_amount });
    metadata->addWidget(m_dateAndAmount);
    metadata->addStretch();
    main->addWidget(metadata);

    m_detail = new NaturalWidthLabel({}, MacTheme::font(TextStyle::footnote), secondary, 2);
    m_detail->setObjectName(QStringLiteral("recordDetail"));
    main->addWidget(m_detail);
    row->addLayout(main, 1);

    m_chevron = new QLabel(m_card);
    m_chevron->setFixedSize(14, 14);
    row->addWidget(m_chevron);
    m_card->contentLayout()->addLayout(row);
    // While the hover value is easing, each step redraws the chevron.
    connect(m_hover, &EasedValue::valueChanged, this, &RecordCard::renderChevron);
    // The value has not changed yet, so no signal has drawn the chevron; without this call it
    // would stay blank until the first hover.
    renderChevron();
    // Has to come last, since it writes to every label created above.
    setRecord(record);
}

// Sets text and visibility for each part, also for the parts the record lacks. A reused card
// therefore keeps nothing of its previous record.
void RecordCard::setRecord(const FirmRecord &record)
{
    showsRecord(this, QString::fromStdString(record.id));
    m_title->setText(qs(record.title));
    m_status->setText(qs(record.status));
    m_subtitle->setText(qs(record.subtitle));
    // A layout gives a hidden widget no room, so a missing subtitle leaves no blank line.
    m_subtitle->setHidden(record.subtitle.empty());
    m_category->setText(qs(record.category));
    m_owner->setText(qs(record.owner));
    m_date->setText(qs(record.date));
    m_date->setHidden(record.date.empty());
    // What counts is whether an amount is present, not its value: an amount of 0 is formatted and
    // shown.
    m_amount->setText(record.amount ? formatCNY(*record.amount) : QString());
    m_amount->setHidden(!record.amount);
    // With only one of the two present the pair stays and shows that one; with neither, the whole
    // row goes, so that no empty widget remains in the stack.
    m_dateAndAmount->setHidden(record.date.empty() && !record.amount);
    m_detail->setText(qs(record.detail));
    m_detail->setHidden(record.detail.empty());
}

// Only watches: the event is passed to the base class and still reaches the card, whose own
// handling is not replaced.
bool RecordCard::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_card) {
        if (event->type() == QEvent::Enter)
            setHovered(true);
        else if (event->type() == QEvent::Leave)
            setHovered(false);
    }
    return QWidget::eventFilter(watched, event);
}

// Sets only the goal of the easing. The redraw follows from valueChanged, so turning back halfway
// needs no special case.
void RecordCard::setHovered(bool hovered)
{
    m_isHovered = hovered;
    m_hover->setTarget(hovered ? 1 : 0, chevronHoverDurationMs);
}

// Maps the hover value from 0..1 to an opacity from 0.32 to 0.84; halfway, at 0.5, it is 0.32 +
// 0.52 * 0.5 = 0.58.
qreal RecordCard::chevronOpacity() const
{
    return 0.32 + (0.84 - 0.32) * m_hover->value();
}

// Hover is expressed in two ways: the light appearance makes one blue more opaque, the dark one
// blends from one shade to another and leaves the opacity unused.
void RecordCard::renderChevron()
{
    // At rest it is faint in the light appearance; in the dark one it still stands out from the card. Asked for
    // again on a change of appearance.
    const auto role = [hover = m_hover->value(), opacity = chevronOpacity()] {
        return MacTheme::appearance() == MacTheme::Appearance::dark
            ? MacTheme::mix(MacTheme::visibleMark(MacTheme::actionBlue()),
                            MacTheme::legibleText(MacTheme::actionBlue()), hover)
            : MacTheme::withOpacity(MacTheme::actionBlue(), opacity);
    };
    // The colour is handed over as a function that holds copies of the current hover value and
    // opacity. A change of appearance can thus recompute it without the card, while a new hover
    // value needs a new call of this method.
    SymbolIcon::setPicture(m_chevron, QStringLiteral("chevron.right"), 12,
                           MacTheme::ThemeColor(std::function<QColor()>(role)), SymbolIcon::Weight::semibold);
}

// Stands in for the list and the inspector while the section has no records. Its content depends
// on the section alone, so it is built once and never updated.
ModuleEmptyState::ModuleEmptyState(FirmSection section, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("moduleEmptyState"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *card = new MacCard(24, false, this);
    outer->addWidget(card);
    auto *column = card->contentLayout();
    column->setSpacing(14);
    column->addWidget(new SymbolTile(qs(systemImage(section)), MacTheme::actionBlue(), 42, 22, 10));
    column->addWidget(MacTheme::label(qs(title(section)), MacTheme::font(TextStyle::title3, QFont::DemiBold),
                                      MacTheme::primaryText()));
    auto *message = new NaturalWidthLabel(QStringLiteral("当前账号暂无该模块记录。连接线上后端成功后，真实业务数据会在这里展示。"),
                                          MacTheme::font(TextStyle::subheadline), MacTheme::secondaryText());
    message->setObjectName(QStringLiteral("emptyMessage"));
    column->addWidget(message);

    auto *hint = new QWidget;
    hint->setObjectName(QStringLiteral("emptyHint"));
    hint->setAutoFillBackground(false);
    // The selector names the widget's object name, which must stay "emptyHint". It limits the
    // background and the rounded corners to this box, so the label inside does not take them on.
    MacTheme::setThemedStyleSheet(hint, [] {
        return QStringLiteral("#emptyHint { background: %1; border-radius: 8px; }")
            .arg(MacTheme::withOpacity(MacTheme::actionBlue(), 0.1).name(QColor::HexArgb));
    });
    auto *hintRow = new QHBoxLayout(hint);
    hintRow->setContentsMargins(11, 8, 11, 8);
    hintRow->addWidget(new SymbolLabel(QStringLiteral("arrow.clockwise"), QStringLiteral("可通过工具栏同步刷新"),
                                       MacTheme::font(TextStyle::subheadline, QFont::Medium), MacTheme::actionBlue()));
    // The hint shares a line with a stretch, which keeps its tinted box as wide as its text
    // instead of as wide as the card.
    auto *hintLine = new QHBoxLayout;
    hintLine->addWidget(hint);
    hintLine->addStretch(1);
    column->addLayout(hintLine);
}

// Holds a placeholder and a block of details in one card, of which setRecord() shows one at a
// time. The rows are created once with empty values and refilled for each record.
ModuleInspector::ModuleInspector(FirmSection section, const std::optional<FirmRecord> &record, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("moduleInspector"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *card = new MacCard(22, true, this);
    outer->addWidget(card);
    m_placeholder = new UnavailablePlaceholder(qs(title(section)), qs(systemImage(section)));
    card->contentLayout()->addWidget(m_placeholder);
    m_details = new QWidget(card);
    card->contentLayout()->addWidget(m_details);
    auto *column = new QVBoxLayout(m_details);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);

    auto *about = new QVBoxLayout;
    about->setSpacing(8);
    about->addWidget(MacTheme::label(QStringLiteral("详情"), MacTheme::font(TextStyle::title3, QFont::DemiBold),
                                     MacTheme::primaryText()));
    m_title = new NaturalWidthLabel({}, MacTheme::font(TextStyle::headline), MacTheme::primaryText(), 2);
    m_title->setObjectName(QStringLiteral("inspectorTitle"));
    about->addWidget(m_title);
    // The detail the card cuts to two lines is read here whole, down to its last line.
    m_detail = new NaturalWidthLabel({}, MacTheme::font(TextStyle::body), MacTheme::secondaryText(),
                                     NaturalWidthLabel::wholeText);
    m_detail->setObjectName(QStringLiteral("inspectorDetail"));
    about->addWidget(m_detail);
    column->addLayout(about);
    column->addWidget(divider(m_details));

    auto *rows = new QVBoxLayout;
    rows->setSpacing(12);
    m_status = new InspectorRow(QStringLiteral("状态"), {});
    m_category = new InspectorRow(QStringLiteral("分类"), {});
    m_owner = new InspectorRow(QStringLiteral("负责人"), {});
    m_date = new InspectorRow(QStringLiteral("日期"), {});
    m_amount = new InspectorRow(QStringLiteral("金额"), {});
    // Replaces the common name that InspectorRow gives itself, so this row, which can be hidden,
    // can be found on its own.
    m_amount->setObjectName(QStringLiteral("inspectorAmount"));
    for (InspectorRow *row : { m_status, m_category, m_owner, m_date, m_amount })
        rows->addWidget(row);
    column->addLayout(rows);
    column->addWidget(divider(m_details));

    auto *actions = new QVBoxLayout;
    actions->setSpacing(10);
    actions->addWidget(MacTheme::label(QStringLiteral("快捷操作"), MacTheme::font(TextStyle::headline), MacTheme::primaryText()));
    // Placeholders: shown and enabled, with no behaviour yet.
    for (const auto &[text, symbol] : { std::pair { QStringLiteral("打开关联案件"), QStringLiteral("briefcase") },
                                        std::pair { QStringLiteral("生成处理记录"), QStringLiteral("doc.text") },
                                        std::pair { QStringLiteral("加入今日待办"), QStringLiteral("calendar.badge.plus") } }) {
        auto *line = new QHBoxLayout;
        line->addWidget(actionButton(text, symbol, m_details, false));
        line->addStretch(1);
        actions->addLayout(line);
    }
    column->addLayout(actions);
    // The last step, because it writes to the labels and rows above and chooses between
    // placeholder and details.
    setRecord(record);
}

// Accepts an absent record as well, which switches the card to its placeholder.
void ModuleInspector::setRecord(const std::optional<FirmRecord> &record)
{
    m_placeholder->setVisible(!record);
    m_details->setVisible(record.has_value());
    // The old texts stay in the hidden details; the next record overwrites each of them before
    // they are seen again.
    if (!record)
        return;
    m_title->setText(qs(record->title));
    // Where the card hides an empty detail, the inspector says that there is none. The date is
    // treated the same way below, so these parts keep their place from record to record.
    m_detail->setText(record->detail.empty() ? QStringLiteral("暂无详细说明。") : qs(record->detail));
    m_status->setValue(qs(record->status));
    m_category->setValue(qs(record->category));
    m_owner->setValue(qs(record->owner));
    m_date->setValue(record->date.empty() ? QStringLiteral("未设置") : qs(record->date));
    m_amount->setValue(record->amount ? formatCNY(*record->amount) : QString());
    // The amount is the exception among the rows: without one its row disappears instead of
    // showing a substitute text.
    m_amount->setVisible(record->amount.has_value());
}

// Fixes the measurements for every inspector row in one place, so the rows look alike, and gives
// them a common object name.
InspectorRow::InspectorRow(const QString &label, const QString &value, QWidget *parent)
    : InfoRow(label, value, 68, 2, parent)
{
    setObjectName(QStringLiteral("inspectorRow"));
}

} // namespace varnel
