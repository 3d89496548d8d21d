/*
 * Shows a law firm's knowledge cards and runs an external search for candidate law articles, each
 * search in two steps that the user confirms. Pressing the search button validates the question
 * and loads a disclosure in the background; its arrival opens a modal sheet, and confirming there
 * spends the disclosure and starts the search itself. The view holds the pending disclosure and
 * parameters, the result, the error and a working flag, and its render methods derive the widgets
 * from them, so state is changed first and rendered after. Both calls share one active task:
 * starting a new one or leaving the page asks the old one to stop, and its callback then returns
 * without touching the view.
 */
#include "LawKnowledge/ControlledLawKnowledgeView.h"

#include "Behaviour/KeyboardFocus.h"
#include "Behaviour/RowBehaviour.h"
#include "Behaviour/SheetBehaviour.h"
#include "Behaviour/WriteButton.h"
#include "LawKnowledge/ControlledLawSearchCalls.h"
#include "Layout/AdaptiveStack.h"
#include "Layout/LazyStack.h"
#include "Layout/PageScaffold.h"
#include "Theme/AccessibleUnit.h"
#include "Theme/MacButtonStyle.h"
#include "Theme/MacCard.h"
#include "Theme/MacTheme.h"
#include "Theme/Marks.h"
#include "Theme/ServiceText.h"
#include "Theme/StatusPill.h"
#include "Theme/SymbolIcon.h"
#include "Theme/ThemeWidgets.h"
#include "Theme/UnavailablePlaceholder.h"
#include "Transport/BackgroundTask.h"
#include "Transport/TransportError.h"
#include "Transport/UnicodeText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStringList>
#include <QAbstractTextDocumentLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace varnel {

namespace {

using MacTheme::TextStyle;

// Shown whenever ControlledLawSearchParameters::make throws. The range is spelled out here, while
// renderSearch has the 2 as a literal and takes the upper bound from maximumQueryCharacters, so a
// change to either limit has to be carried into this sentence too.
const QString refusedQuestionText = QStringLiteral("请输入2至500字的抽象法律问题。");
// Used twice by renderResult, as the visible line under the heading and as the end of the card's
// accessible name, so that what is read aloud and what is shown cannot drift apart.
const QString resultCaution = QStringLiteral("候选不等于法律结论；使用前必须核验现行效力及立法机关、司法机关等权威原文。");
const QString noCandidatesText = QStringLiteral("未返回候选法条");

// An empty symbol gives a button without an icon, as the sheet's confirm button uses it. The
// button arrives enabled; its callers put it under updateConfirm or renderSearch.
QPushButton *primaryButton(const QString &title, const QString &symbol, QWidget *parent)
{
    auto *button = new QPushButton(title, parent);
    if (!symbol.isEmpty())
        button->setIcon(SymbolIcon::icon(symbol, Qt::white));
    MacPrimaryButtonStyle::apply(button, MacTheme::actionBlue(), Qt::white, 34);
    return button;
}

// A null parent is allowed, because adding the line to a layout gives it one. The colour is looked
// up inside the callback instead of being captured, and HexArgb keeps its alpha, which the plain
// "#RRGGBB" form would drop.
QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(1);
    MacTheme::setThemedStyleSheet(line, [] {
        return QStringLiteral("background: %1; border: none;").arg(MacTheme::surfaceStroke().name(QColor::HexArgb));
    });
    return line;
}

QWidget *titleWithSymbol(const QString &title, const QString &symbol, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto *icon = new QLabel(row);
    SymbolIcon::setPicture(icon, symbol, 20, MacTheme::mark(MacTheme::primaryBlue()));
    layout->addWidget(icon);
    layout->addWidget(MacTheme::label(title, MacTheme::font(TextStyle::title3, QFont::DemiBold),
                                      MacTheme::primaryText(), row), 1);
    return row;
}

// The notice's scrolling part: as tall as its texts at its width, so the sheet grows to show them whole and scrolls
// only past its room. The keyboard never rests on it (Page Up and Down reach it from the sheet).
class NoticeScroll : public QScrollArea
{
public:
    explicit NoticeScroll(QWidget *parent) : QScrollArea(parent)
    {
        setFrameShape(QFrame::NoFrame);
        // The content follows the viewport's width, so its labels wrap to the sheet; with the
        // horizontal bar off there would otherwise be no way to reach text that ran past the edge.
        setWidgetResizable(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setFocusPolicy(Qt::NoFocus);
        auto *content = new QWidget(this);
        setWidget(content);
        viewport()->setAutoFillBackground(false);
        // Has to follow setWidget, which turns background filling on for the widget it is given.
        // Done earlier, it would be undone and the notice would paint its own block over the
        // sheet.
        content->setAutoFillBackground(false);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Expanding);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    bool hasHeightForWidth() const override { return true; }
    // Asks the content's layout, margins included, for its height at this width. The caller
    // installs that layout on widget() after construction; until then the content's plain size
    // hint stands in.
    int heightForWidth(int width) const override
    {
        const QLayout *layout = widget()->layout();
        return layout ? layout->totalHeightForWidth(width) : widget()->sizeHint().height();
    }
    QSize sizeHint() const override
    {
        // The height is measured at no less than 560, the sheet's minimum width. A content hint of
        // 300 gives a width of 300 but the height at 560; a hint of 700 uses 700 for both.
        // Measuring at 300 would count line breaks the sheet does not have and make it too tall.
        const int width = widget()->sizeHint().width();
        return { width, heightForWidth(std::max(width, 560)) };
    }
    // A few lines of it at least, the rest a scroll away.
    QSize minimumSizeHint() const override { return { 1, 4 * fontMetrics().lineSpacing() }; }
};

// One knowledge card: title and pill side by side when they fit, else the pill under the title.
class KnowledgeCard : public MacCard
{
public:
    explicit KnowledgeCard(QWidget *parent = nullptr) : MacCard(16, false, parent)
    {
        setObjectName(QStringLiteral("knowledgeCard"));
        contentLayout()->setSpacing(8);
        m_heading = new AdaptiveStack(this);
        m_heading->setObjectName(QStringLiteral("knowledgeHeading"));
        m_heading->setSpacing(10, 6);
        m_heading->setRowAlignment(Qt::AlignTop);
        // Title and subtitle wrap whole; only the detail has a line limit.
        m_title = new NaturalWidthLabel({}, MacTheme::font(TextStyle::headline), MacTheme::primaryText(), 0);
        m_title->setObjectName(QStringLiteral("knowledgeTitle"));
        m_pill = new StatusPill;
        m_heading->addWidget(m_title);
        m_heading->addStretch();
        m_heading->addWidget(m_pill);
        contentLayout()->addWidget(m_heading);
        m_subtitle = new NaturalWidthLabel({}, MacTheme::font(TextStyle::subheadline), MacTheme::secondaryText(), 0);
        m_subtitle->setObjectName(QStringLiteral("knowledgeSubtitle"));
        contentLayout()->addWidget(m_subtitle);
        m_detail = new NaturalWidthLabel({}, MacTheme::font(TextStyle::footnote), MacTheme::secondaryText(), 3);
        m_detail->setObjectName(QStringLiteral("knowledgeDetail"));
        contentLayout()->addWidget(m_detail);
    }

    // Rewrites each text and recomputes both visibilities, so a card can be handed a different
    // record at any time without keeping traces of the last one. Both the lazy builder and
    // renderRecords rely on that. An empty subtitle or detail is hidden, which also removes its
    // spacing from the column.
    void setRecord(const FirmRecord &record)
    {
        showsRecord(this, QString::fromStdString(record.id));
        m_title->setText(qtText(record.title));
        m_pill->setText(qtText(record.status));
        m_subtitle->setText(qtText(record.subtitle));
        m_subtitle->setVisible(!record.subtitle.empty());
        m_detail->setText(qtText(record.detail));
        m_detail->setVisible(!record.detail.empty());
    }

private:
    AdaptiveStack *m_heading;
    NaturalWidthLabel *m_title;
    StatusPill *m_pill;
    NaturalWidthLabel *m_subtitle;
    NaturalWidthLabel *m_detail;
};

} // namespace

// Builds the notice from the disclosure it is given and keeps no copy of it. The sheet sends
// nothing itself: it reports the press through confirmed(), and the view checks the boxes again,
// closes the sheet and starts the search.
ControlledLawNoticeSheet::ControlledLawNoticeSheet(const ControlledLawSearchDisclosure &disclosure, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("lawNoticeSheet"));
    setModal(true);
    setWindowTitle(QStringLiteral("本次外部处理告知"));
    setMinimumWidth(560);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // What the user reads before confirming is fixed text, shown whole: where it needs more than the sheet's room it
    // scrolls as one notice above the confirmations, by the wheel and by Page Up and Down from anywhere in the sheet,
    // and a reader reads each part as text. No part of it is a stop.
    auto *notice = new NoticeScroll(this);
    notice->setObjectName(QStringLiteral("noticeScroll"));
    // Goes on the scroll area's inner widget, since this is the layout
    // NoticeScroll::heightForWidth measures. Texts added elsewhere would not count towards the
    // sheet's height.
    auto *column = new QVBoxLayout(notice->widget());
    column->setContentsMargins(24, 24, 24, 8);
    column->setSpacing(16);
    column->addWidget(MacTheme::label(QStringLiteral("本次外部处理告知"), MacTheme::font(TextStyle::title2, QFont::DemiBold),
                                      MacTheme::primaryText(), notice->widget()));
    const auto &processor = disclosure.processor;
    column->addWidget(ControlledLawKnowledgeView::disclosureLine(QStringLiteral("处理方法人"), qtText(processor.legalEntity),
                                                                 notice->widget()));
    // Origin and endpoint are joined without a separator, so the user sees the destination as one
    // address.
    column->addWidget(ControlledLawKnowledgeView::disclosureLine(
        QStringLiteral("固定出口"), qtText(processor.origin) + qtText(processor.endpoint), notice->widget()));
    column->addWidget(ControlledLawKnowledgeView::disclosureLine(QStringLiteral("API 留存/训练"),
                                                                 qtText(processor.retentionAndTraining), notice->widget()));
    column->addWidget(ControlledLawKnowledgeView::disclosureLine(QStringLiteral("处理地域"),
                                                                 qtText(processor.processingRegion), notice->widget()));
    auto *minimization = new NaturalWidthLabel(qtText(disclosure.dataMinimizationWarning), MacTheme::font(TextStyle::footnote),
                                               MacTheme::legible(MacTheme::danger()), NaturalWidthLabel::wholeText,
                                               notice->widget());
    minimization->setObjectName(QStringLiteral("minimizationWarning"));
    column->addWidget(minimization);
    auto *verification = new NaturalWidthLabel(qtText(disclosure.verificationWarning), MacTheme::font(TextStyle::footnote),
                                               MacTheme::legible(MacTheme::warning()), NaturalWidthLabel::wholeText,
                                               notice->widget());
    verification->setObjectName(QStringLiteral("verificationWarning"));
    column->addWidget(verification);
    for (auto *warning : { minimization, verification }) {
        // An explicit minimum replaces the one the label would ask for, so a long warning wraps to
        // the sheet's width instead of widening it.
        warning->setMinimumWidth(1);
        warning->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    // The notice has the stretch and the confirmations sit outside it, so when height is short the
    // text gives way and scrolls while the boxes and buttons stay in view.
    outer->addWidget(notice, 1);
    auto *confirmations = new QVBoxLayout;
    confirmations->setContentsMargins(24, 8, 24, 24);
    confirmations->setSpacing(16);
    outer->addLayout(confirmations);
    m_processorBox = new QCheckBox(QStringLiteral("我确认本次把该抽象问题发送给上述处理方"), this);
    m_minimizationBox = new QCheckBox(QStringLiteral("我确认问题不含案件材料、个人信息、律师工作成果或秘密"), this);
    MacCheckBoxStyle::apply(m_processorBox);
    MacCheckBoxStyle::apply(m_minimizationBox);
    confirmations->addWidget(m_processorBox);
    confirmations->addWidget(m_minimizationBox);
    auto *buttons = new QHBoxLayout;
    m_cancel = new QPushButton(QStringLiteral("取消"), this);
    m_cancel->setFlat(true);
    // A push button in a QDialog is auto-default unless told otherwise, and Enter could then press
    // whichever one the dialog picks. It is switched off on both buttons, and applySheetBehaviour
    // is told which one is the sheet's main action.
    m_cancel->setAutoDefault(false);
    m_confirm = primaryButton(QStringLiteral("确认并发送一次"), {}, this);
    guardWriteButton(m_confirm);
    m_confirm->setAutoDefault(false);
    buttons->addWidget(m_cancel);
    buttons->addStretch(1);
    buttons->addWidget(m_confirm);
    confirmations->addLayout(buttons);

    connect(m_processorBox, &QCheckBox::toggled, this, &ControlledLawNoticeSheet::updateConfirm);
    connect(m_minimizationBox, &QCheckBox::toggled, this, &ControlledLawNoticeSheet::updateConfirm);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Signal to signal: the click does not close the sheet. It closes when confirmAndSearch calls
    // accept(), after that method's own checks have passed.
    connect(m_confirm, &QPushButton::clicked, this, &ControlledLawNoticeSheet::confirmed);
    applySheetBehaviour(this, m_confirm);
    // Both boxes start unticked, so this leaves the confirm button disabled from the outset. It
    // comes after the boxes and the button exist, as it reads all three.
    updateConfirm();
    // As tall as its warnings need; its window bounds it.
    resize(620, sizeHint().height());
}

// The flag is stored and not just applied to the button, because a box toggled while a call runs
// triggers updateConfirm again and would otherwise enable it.
void ControlledLawNoticeSheet::setWorking(bool working)
{
    m_working = working;
    updateConfirm();
}

// The one place that decides whether the confirm button is enabled, run on each toggle and each
// change of the working flag. One box ticked leaves it disabled; both ticked enable it unless a
// call is running.
void ControlledLawNoticeSheet::updateConfirm()
{
    m_confirm->setEnabled(m_processorBox->isChecked() && m_minimizationBox->isChecked() && !m_working);
}

// The widgets are all made before the first render calls, which write to the search button, the
// error line, the result card and the card list without checking that they exist.
ControlledLawKnowledgeView::ControlledLawKnowledgeView(std::vector<FirmRecord> records, FirmAPIClient apiClient,
                                                       std::string token, QWidget *parent)
    : QWidget(parent), m_records(std::move(records)), m_apiClient(std::move(apiClient)), m_token(std::move(token))
{
    setObjectName(QStringLiteral("controlledLawKnowledgeView"));
    QVBoxLayout *column = makeScrollPage(this);
    column->addWidget(makeHeader());
    column->addWidget(makeSearchCard());
    m_resultCard = new MacCard(18, false);
    m_resultCard->setObjectName(QStringLiteral("lawResultCard"));
    // The cast holds because a MacCard was assigned just above. The card lives as long as the
    // page; renderResult empties and refills this inner layout for each result.
    m_resultItems = static_cast<MacCard *>(m_resultCard)->contentLayout();
    m_resultItems->setSpacing(12);
    // The result is the search's outcome: heard once as it arrives, not again as the page shows it.
    readAsRepeat(m_resultCard);
    column->addWidget(m_resultCard);
    column->addWidget(makeKnowledgeSection());
    column->addStretch(1);
    renderSearch();
    renderResult();
    renderRecords();
}

// The task is shared with its callback, which looks at the stop request before it uses the view,
// so a call that ends later finds the request even though the view has gone.
ControlledLawKnowledgeView::~ControlledLawKnowledgeView()
{
    cancelActiveTask();
}

QWidget *ControlledLawKnowledgeView::makeHeader()
{
    auto *header = new QWidget;
    auto *layout = new QVBoxLayout(header);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    layout->addWidget(MacTheme::label(QStringLiteral("知识图谱"), MacTheme::font(TextStyle::largeTitle, QFont::DemiBold),
                                      MacTheme::primaryText(), header));
    layout->addWidget(MacTheme::label(QStringLiteral("律所知识卡与逐次确认的外部法条候选检索。"),
                                      MacTheme::font(TextStyle::subheadline), MacTheme::secondaryText(), header));
    return header;
}

QWidget *ControlledLawKnowledgeView::makeSearchCard()
{
    auto *card = new MacCard(18, false);
    card->setObjectName(QStringLiteral("lawSearchCard"));
    QVBoxLayout *layout = card->contentLayout();
    layout->setSpacing(14);
    layout->addWidget(titleWithSymbol(QStringLiteral("外部法条（逐次确认）"), QStringLiteral("building.2"), card));
    auto *warning = new NaturalWidthLabel(
        QStringLiteral("只输入抽象法律问题；禁止案件材料、个人信息、律师工作成果或秘密。每次发送前重新展示处理方。"),
        MacTheme::font(TextStyle::footnote), MacTheme::secondaryText(), 0, card);
    layout->addWidget(warning);

    m_queryField = new QPlainTextEdit(card);
    m_queryField->setObjectName(QStringLiteral("lawQueryField"));
    m_queryField->setPlaceholderText(QStringLiteral("例如：格式条款提示说明义务如何规定？"));
    m_queryField->setAccessibleName(QStringLiteral("外部法条抽象法律问题"));
    // Without this, Tab would type a tab character into the question and keyboard users could not
    // move on to the pickers.
    m_queryField->setTabChangesFocus(true);
    m_queryField->setFont(MacTheme::font(TextStyle::body));
    // Its border shows its focus, however it came: a click as well as Tab.
    drawsOwnFocus(m_queryField);
    setRoundedFieldLook(m_queryField, QStringLiteral("QPlainTextEdit"), 6, 2, 4);
    layout->addWidget(m_queryField);
    // renderSearch also writes to the search button and the error line, which are made further
    // down, so no text may be put into the field before they exist.
    connect(m_queryField, &QPlainTextEdit::textChanged, this, &ControlledLawKnowledgeView::renderSearch);
    // Follows the layout's size and not the text, because narrowing the window can wrap the same
    // question onto more lines without a textChanged.
    connect(m_queryField->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &ControlledLawKnowledgeView::growQueryField);
    growQueryField();

    auto *pickers = new QWidget(card);
    auto *pickerRow = new QHBoxLayout(pickers);
    pickerRow->setContentsMargins(0, 0, 0, 0);
    pickerRow->setSpacing(12);
    // labelledPicker fills the member through the pointer it is passed, so the object names and
    // items can be set only after these two calls.
    pickerRow->addWidget(labelledPicker(QStringLiteral("效力状态"), &m_statusPicker, pickers));
    pickerRow->addWidget(labelledPicker(QStringLiteral("效力层级"), &m_effectLevelPicker, pickers));
    pickerRow->addStretch(1);
    m_statusPicker->setObjectName(QStringLiteral("statusPicker"));
    m_effectLevelPicker->setObjectName(QStringLiteral("effectLevelPicker"));
    // The item's data, not its label, is what beginDisclosure reads: an empty string stands for no
    // filter. The other entries carry the same text as label and data.
    m_statusPicker->addItem(QStringLiteral("不限"), QString());
    for (const auto value : ControlledLawSearchParameters::allowedStatuses)
        m_statusPicker->addItem(qtText(value), qtText(value));
    m_effectLevelPicker->addItem(QStringLiteral("不限"), QString());
    for (const auto value : ControlledLawSearchParameters::allowedEffectLevels)
        m_effectLevelPicker->addItem(qtText(value), qtText(value));
    // Index 0 is the "不限" entry added first, so 1 is the first of allowedStatuses. Reordering that
    // list, or adding an item ahead of it, changes which status is preselected.
    m_statusPicker->setCurrentIndex(1);  // "现行有效"
    layout->addWidget(pickers);

    // Starts only the first step: the press loads the disclosure, and the search waits for the
    // sheet.
    m_searchButton = primaryButton(QStringLiteral("读取处理告知并确认"), QStringLiteral("lock"), card);
    guardWriteButton(m_searchButton);
    m_searchButton->setObjectName(QStringLiteral("lawSearchButton"));
    auto *buttonRow = new QHBoxLayout;
    buttonRow->addWidget(m_searchButton);
    buttonRow->addStretch(1);
    layout->addLayout(buttonRow);
    connect(m_searchButton, &QPushButton::clicked, this, &ControlledLawKnowledgeView::beginDisclosure);

    m_errorLine = new MessageLine(QStringLiteral("exclamationmark.triangle.fill"), MacTheme::danger(), card);
    m_errorLine->setObjectName(QStringLiteral("lawSearchError"));
    layout->addWidget(m_errorLine);
    return card;
}

// Makes both the empty placeholder and the card list; renderRecords then shows one of the two
// according to whether there are records.
QWidget *ControlledLawKnowledgeView::makeKnowledgeSection()
{
    auto *section = new QWidget;
    auto *layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(MacTheme::label(QStringLiteral("律所知识卡"), MacTheme::font(TextStyle::title3, QFont::DemiBold),
                                      MacTheme::primaryText(), section));
    m_noCards = new UnavailablePlaceholder(QStringLiteral("暂无知识卡"),
                                           QStringLiteral("point.3.connected.trianglepath.dotted"), {}, section);
    m_noCards->setObjectName(QStringLiteral("noKnowledgeCards"));
    m_noCards->setMinimumHeight(200);
    // The builder reads m_records at the moment a card is needed, not when the list is made. New
    // records must therefore be stored before the list learns its new count, the order setRecords
    // and renderRecords keep.
    layout->addWidget(m_noCards);
    // Cards are built as they come into view; a refresh updates the built ones in place.
    m_cardList = new LazyStack(
        [this](int index) {
            auto *card = new KnowledgeCard;
            card->setRecord(m_records[std::size_t(index)]);
            return card;
        },
        10, section);
    m_cardList->setObjectName(QStringLiteral("knowledgeCards"));
    layout->addWidget(m_cardList);
    return section;
}

void ControlledLawKnowledgeView::growQueryField()
{
    // Two lines at rest, growing to four as the question wraps (the plain-text layout's height is its line count).
    const QFontMetrics metrics(m_queryField->font());
    // One line is held at 2, three stay 3, and seven are held at 4 with the rest reached by
    // scrolling.
    const int lines = std::clamp(int(m_queryField->document()->documentLayout()->documentSize().height()), 2, 4);
    const QMargins margins = m_queryField->contentsMargins();
    // Adds the frame and document margins to the text lines. With 2 lines of 17 pixels, no
    // contents margins and a document margin of 4, the height is 34 + 0 + 8 + 6 = 48.
    m_queryField->setFixedHeight(lines * metrics.lineSpacing() + margins.top() + margins.bottom()
                                 + 2 * int(m_queryField->document()->documentMargin()) + 6);
}

// The text exactly as typed. renderSearch trims it for its count alone, and beginDisclosure hands
// it untrimmed to ControlledLawSearchParameters::make.
QString ControlledLawKnowledgeView::query() const
{
    return m_queryField->toPlainText();
}

void ControlledLawKnowledgeView::setRecords(std::vector<FirmRecord> records)
{
    // A refresh that brings the same records in the same order stops here, leaving the built cards
    // alone.
    if (records == m_records)
        return;
    m_records = std::move(records);
    renderRecords();
}

void ControlledLawKnowledgeView::renderRecords()
{
    const int count = int(m_records.size());
    // Bounds the loop by both lists. With 12 cards built and 5 records, 5 are rewritten and
    // setCount deals with the rest; with 12 built and 40 records, all 12 are rewritten and the
    // builder fills later ones from m_records.
    const int kept = std::min(count, m_cardList->builtCount());
    for (int index = 0; index < kept; ++index) {
        // A missing item is skipped. The cast is sound because the list's builder creates
        // KnowledgeCard and nothing else.
        if (QWidget *card = m_cardList->itemAt(index))
            static_cast<KnowledgeCard *>(card)->setRecord(m_records[std::size_t(index)]);
    }
    m_cardList->setCount(count);
    m_noCards->setVisible(m_records.empty());
    m_cardList->setVisible(!m_records.empty());
}

// Brings the search button, the error line and any open sheet into line with the current state. It
// changes no state itself, so it can be called after any change, and it runs on every edit of the
// question.
void ControlledLawKnowledgeView::renderSearch()
{
    // Counts what a reader sees as characters, after trimming: " a " is 1 and too short, "  ab  "
    // is 2 and fits, and a letter with a combining accent counts once. Counting bytes would make a
    // single Chinese character look like three.
    const std::size_t characters = unicode::graphemeCount(unicode::trimmed(query().toStdString()));
    const bool fits = characters >= 2 && characters <= ControlledLawSearchParameters::maximumQueryCharacters;
    // Titled first: enabled, it takes the keyboard back at once, and is read by the title it has then.
    m_searchButton->setText(m_isWorking ? QStringLiteral("读取告知中") : QStringLiteral("读取处理告知并确认"));
    m_searchButton->setEnabled(!m_isWorking && fits);
    m_errorLine->setVisible(m_errorMessage.has_value());
    if (m_errorMessage) {
        // One bounded text serves both the line and its spoken name, while the tooltip is made
        // from the full message.
        const QString shown = boundedErrorText(*m_errorMessage);
        m_errorLine->setText(shown);
        m_errorLine->setToolTip(boundedErrorToolTip(*m_errorMessage));
        m_errorLine->setAccessibleName(QStringLiteral("外部法条检索失败：") + spokenText(shown));
    }
    // The sheet keeps its own copy of the flag, so it has to be told each time the page's may have
    // changed.
    if (m_sheet)
        m_sheet->setWorking(m_isWorking);
}

// Rebuilds the result card from m_result alone. With no result the card ends up empty and hidden,
// which is how beginDisclosure clears the last search from the page.
void ControlledLawKnowledgeView::renderResult()
{
    // takeAt hands over the layout item but leaves its widget a child of the card, so both are
    // deleted; dropping just the item would leave old candidates on screen.
    while (QLayoutItem *item = m_resultItems->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // Filled while hidden, its parts show with it: what it says is there to announce as it shows.
    m_resultCard->hide();
    if (!m_result)
        return;
    m_resultItems->addWidget(MacTheme::label(QStringLiteral("外部法条候选"),
                                             MacTheme::font(TextStyle::title3, QFont::DemiBold), MacTheme::primaryText()));
    m_resultItems->addWidget(new NaturalWidthLabel(
        resultCaution, MacTheme::font(TextStyle::footnote), MacTheme::secondaryText()));
    // Read by what it shows: its heading, the candidates' laws (or that none came) and the caution.
    QStringList said;
    // Two candidates A and B give "外部法条候选：A、B。" followed by the caution; an empty list puts the
    // no-candidates text in place of the names.
    for (const auto &candidate : m_result->items)
        said << spokenText(qtText(candidate.lawName));
    m_resultCard->setAccessibleName(
        QStringLiteral("外部法条候选：") + (said.isEmpty() ? noCandidatesText : said.join(QStringLiteral("、")))
        + QStringLiteral("。") + resultCaution);
    if (m_result->items.empty()) {
        auto *none = new UnavailablePlaceholder(noCandidatesText, QStringLiteral("doc.text"));
        none->setObjectName(QStringLiteral("noLawCandidates"));
        none->setMinimumHeight(160);
        m_resultItems->addWidget(none);
    }
    for (const auto &candidate : m_result->items) {
        auto *entry = new QWidget;
        entry->setObjectName(QStringLiteral("lawCandidate"));
        auto *layout = new QVBoxLayout(entry);
        layout->setContentsMargins(0, 6, 0, 6);
        layout->setSpacing(6);
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        row->addWidget(new StatusPill(QStringLiteral("候选"), MacTheme::warning()), 0, Qt::AlignTop);
        auto *lawName = new NaturalWidthLabel(qtText(candidate.lawName), MacTheme::font(TextStyle::headline),
                                              MacTheme::primaryText(), 0);
        lawName->setObjectName(QStringLiteral("lawName"));
        row->addWidget(lawName, 1);
        layout->addLayout(row);
        auto *metadata = new NaturalWidthLabel(qtText(candidate.displayMetadata()), MacTheme::font(TextStyle::caption),
                                               MacTheme::secondaryText(), 0);
        metadata->setObjectName(QStringLiteral("lawMetadata"));
        layout->addWidget(metadata);
        // The last argument limits the visible lines, here to 8, where the law's name and metadata
        // pass 0 and wrap in full.
        auto *content = new NaturalWidthLabel(qtText(candidate.content), MacTheme::font(TextStyle::subheadline),
                                              MacTheme::primaryText(), 8);
        content->setObjectName(QStringLiteral("lawContent"));
        layout->addWidget(content);
        m_resultItems->addWidget(entry);
        // The law's name alone would be the same for two articles of one law, so the article is
        // joined to it to tell the entries apart.
        showsRecord(entry, qtText(candidate.lawName) + QLatin1Char('/') + qtText(candidate.article));
        m_resultItems->addWidget(divider(nullptr));
    }
    m_resultCard->show();
}

// Only asks the task to stop. It neither waits, nor forgets the task, nor ends the working state:
// a caller that carries on puts a new task in its place or, like leave(), clears both itself.
void ControlledLawKnowledgeView::cancelActiveTask()
{
    if (m_activeTask)
        m_activeTask->stop.request_stop();
}

// First step of a search. The previous call, error and result are dropped before the question is
// checked, so a refused question also leaves no old candidates on the page beside its message.
void ControlledLawKnowledgeView::beginDisclosure()
{
    cancelActiveTask();
    m_errorMessage.reset();
    m_result.reset();
    m_isWorking = true;
    std::vector<std::string> statuses;
    std::vector<std::string> effectLevels;
    // The "不限" entry carries an empty string and adds nothing, so that filter goes out as an empty
    // list instead of a list holding one empty value.
    if (const QString status = m_statusPicker->currentData().toString(); !status.isEmpty())
        statuses.push_back(status.toStdString());
    if (const QString level = m_effectLevelPicker->currentData().toString(); !level.isEmpty())
        effectLevels.push_back(level.toStdString());
    std::optional<ControlledLawSearchParameters> parameters;
    // The button's length check only decides whether it can be pressed; make has the final word.
    // If it throws, no call is started and the working flag is taken back before rendering, or the
    // button would stay disabled.
    try {
        parameters = ControlledLawSearchParameters::make(query().toStdString(), ControlledLawSearchParameters::maximumResults,
                                                         statuses, effectLevels);
    } catch (const std::exception &) {
        m_isWorking = false;
        m_errorMessage = refusedQuestionText;
        renderResult();
        renderSearch();
        emit stateChanged();
        return;
    }
    // Held by the view and by the callback, so the callback can still read the stop request once
    // the view has moved on to another task.
    auto task = std::make_shared<Task>();
    m_activeTask = task;
    renderResult();
    renderSearch();
    // The work gets copies of all it needs and does not capture the view, whose pickers, question
    // and pending state can change while the call runs.
    runInBackground(
        this,
        [client = m_apiClient, parameters = *parameters, token = m_token, stop = task->stop.get_token()] {
            return loadControlledLawSearchDisclosure(client, parameters, token, stop);
        },
        [this, task, parameters = *parameters](std::shared_future<ControlledLawSearchDisclosure> future) {
            // A stopped task reports neither success nor failure. Whoever stopped it has already
            // taken over the working flag, the messages and the pending state.
            if (task->stop.stop_requested())
                return;
            try {
                const ControlledLawSearchDisclosure &disclosure = future.get();
                // The checked parameters are kept together with the disclosure fetched for them,
                // so confirming sends the question the notice was loaded for even if the field has
                // been edited since.
                m_pendingParameters = parameters;
                m_pendingDisclosure = disclosure;
                // Ends the wait before the sheet is made, as presentSheet passes the working flag
                // on; in the other order the sheet would open with its confirm button held
                // disabled.
                finishTask(task, nullptr);
                presentSheet();
            } catch (...) {
                finishTask(task, std::current_exception());
            }
        });
    emit stateChanged();
}

// Second step. The boxes are checked again here instead of trusting the button's state, and
// without pending parameters nothing is sent, so a disclosure serves one search at most.
void ControlledLawKnowledgeView::confirmAndSearch(const ControlledLawSearchDisclosure &shownDisclosure)
{
    // A copy: the caller may hand over the pending disclosure, which is cleared below.
    const ControlledLawSearchDisclosure disclosure = shownDisclosure;
    if (!m_sheet || !m_sheet->processorBox()->isChecked() || !m_sheet->minimizationBox()->isChecked()
        || !m_pendingParameters)
        return;
    // Copied out before the pending state is cleared, both below and again by sheetClosed while
    // accept() runs.
    const ControlledLawSearchParameters parameters = *m_pendingParameters;
    cancelActiveTask();
    m_pendingDisclosure.reset();
    m_pendingParameters.reset();
    m_errorMessage.reset();
    // Set before the sheet closes: accept() runs sheetClosed, which calls renderSearch, and the
    // search button would otherwise be enabled for a moment between the two calls.
    m_isWorking = true;
    if (m_sheet) {
        m_sheet->processorBox()->setChecked(false);
        m_sheet->minimizationBox()->setChecked(false);
        // Emits finished, so sheetClosed runs inside this call and clears m_sheet. The sheet must
        // not be used after this line.
        m_sheet->accept();
    }
    auto task = std::make_shared<Task>();
    m_activeTask = task;
    renderSearch();
    runInBackground(
        this,
        [client = m_apiClient, parameters, disclosure, token = m_token, stop = task->stop.get_token()] {
            return executeControlledLawSearch(client, parameters, disclosure, token, stop);
        },
        [this, task](std::shared_future<ControlledLawSearchResult> future) {
            if (task->stop.stop_requested())
                return;
            try {
                m_result = future.get();
                // Comes before finishTask, whose stateChanged signal then finds the result already
                // on the page, and before the announcement, which needs a card that is filled and
                // showing.
                renderResult();
                finishTask(task, nullptr);
                announceOutcome(m_resultCard, announcementMark());
            } catch (...) {
                // The result card needs no rendering here: beginDisclosure emptied and hid it
                // before this search could be confirmed.
                finishTask(task, std::current_exception());
            }
        });
    emit stateChanged();
}

// Shared ending of both calls; a null failure means success. The stored exception is rethrown only
// to sort it by type into a message for the error line.
void ControlledLawKnowledgeView::finishTask(const std::shared_ptr<Task> &task, std::exception_ptr failure)
{
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const TransportError &e) {
            // A cancellation leaves the error as it was, and each step cleared it on starting, so
            // the page shows none.
            if (e.kind() != TransportError::Kind::cancelled)
                m_errorMessage = qtText(e.message());
        } catch (const VarnelError &e) {
            m_errorMessage = qtText(e.message());
        } catch (const std::exception &) {
            // Any other standard exception is shown with the general invalid-response message, not
            // with its own text, which was not written for the user.
            m_errorMessage = qtText(FirmAPIError(FirmAPIError::Kind::invalidResponse).message());
        }
    }
    // Only the task the page is waiting on ends the wait; one it replaced leaves the flag to its successor.
    if (m_activeTask == task)
        m_isWorking = false;
    renderSearch();
    emit stateChanged();
}

void ControlledLawKnowledgeView::presentSheet()
{
    if (!m_pendingDisclosure)
        return;
    auto *sheet = new ControlledLawNoticeSheet(*m_pendingDisclosure, this);
    m_sheet = sheet;
    connect(sheet, &ControlledLawNoticeSheet::confirmed, this, [this, sheet] {
        // Compares with the current sheet and asks for a pending disclosure, so a repeated press,
        // or one from a sheet since replaced, does nothing.
        if (m_sheet == sheet && m_pendingDisclosure)
            confirmAndSearch(*m_pendingDisclosure);
    });
    // finished follows accepting and rejecting alike, so one handler clears up after both.
    // Cancelling needs no other code: nothing has been searched by then.
    connect(sheet, &QDialog::finished, this, [this, sheet] { sheetClosed(sheet); });
    sheet->setWorking(m_isWorking);
    // open() returns at once instead of waiting for an answer, so the user's choice arrives
    // through the two connections, which must be in place first.
    sheet->open();
    emit stateChanged();
}

void ControlledLawKnowledgeView::sheetClosed(ControlledLawNoticeSheet *sheet)
{
    // However the sheet went, its disclosure is spent and the next sheet starts with both boxes off.
    if (m_sheet == sheet) {
        m_pendingDisclosure.reset();
        m_pendingParameters.reset();
        // Cleared before renderSearch below, which would otherwise pass the working flag on to a
        // sheet that is going away.
        m_sheet.clear();
    }
    // Deferred because this runs inside the sheet's own finished signal, and after a confirmation
    // inside its button's click as well; deleting it here would destroy objects still in use up
    // the stack.
    sheet->deleteLater();
    renderSearch();
    emit stateChanged();
}

// Ends the search under way but leaves m_result and m_errorMessage alone, so a finished result is
// still there when the page is shown again.
void ControlledLawKnowledgeView::leave()
{
    cancelActiveTask();
    m_activeTask.reset();
    // Without these parameters confirmAndSearch returns at its first check, so a sheet left open
    // when the page goes away cannot start a search.
    m_pendingParameters.reset();
    // The cancelled call reports nothing, so its wait ends here.
    m_isWorking = false;
    if (m_sheet) {
        m_sheet->processorBox()->setChecked(false);
        m_sheet->minimizationBox()->setChecked(false);
    }
    renderSearch();
}

void ControlledLawKnowledgeView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // The shell hides the page it replaces; a minimised window is a spontaneous hide and keeps the call.
    if (!event->spontaneous())
        leave();
}

// One captioned value of the notice, the caption above its text. It uses nothing of the view's
// state, which lets the sheet call it through the class.
QWidget *ControlledLawKnowledgeView::disclosureLine(const QString &label, const QString &value, QWidget *parent)
{
    auto *line = new QWidget(parent);
    auto *layout = new QVBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto *title = MacTheme::label(label, MacTheme::font(TextStyle::caption, QFont::DemiBold), MacTheme::secondaryText(), line);
    layout->addWidget(title);
    auto *text = new QLabel(shownText(value), line);
    text->setObjectName(QStringLiteral("disclosureValue"));
    // Left to itself a QLabel guesses whether its text is markup. Plain text shows a value
    // containing tags literally, as the user has to read exactly what was disclosed.
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    // With keyboard selection a QLabel takes focus by click but not by Tab, so the value can be
    // selected and copied without adding a stop to the sheet.
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text->setFont(MacTheme::font(TextStyle::body));
    layout->addWidget(text);
    return line;
}

} // namespace varnel
