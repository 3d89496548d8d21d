/*
 * Shows a queue of service orders and carries two writes made from it: confirming an order's terms
 * and handing in a milestone's delivery. The card reads orders in the background and holds them,
 * with events fetched per order; rows built on demand show copies and send presses back as
 * signals. A press opens a sheet, which collects digests, key and code and calls a submit function
 * supplied by the card. That function runs the write, and the order it returns replaces the held
 * one. New data goes into the members first, then to the rows, and last to the card's own state.
 */
#include "ServiceOrders/LocalCounselServiceOrderView.h"

#include "Behaviour/ApplicationBehaviour.h"
#include "Behaviour/PressOutcome.h"
#include "Behaviour/RowBehaviour.h"
#include "Behaviour/SheetBehaviour.h"
#include "Behaviour/WriteButton.h"
#include "Layout/LazyStack.h"
#include "Layout/PageScaffold.h"
#include "ServiceOrders/LocalCounselServiceOrderCalls.h"
#include "Session/SessionStore.h"
#include "Theme/GrowingPaint.h"
#include "Theme/AccessibleUnit.h"
#include "Theme/MacButtonStyle.h"
#include "Theme/MacTheme.h"
#include "Theme/ServiceText.h"
#include "Theme/StatusPill.h"
#include "Theme/SymbolIcon.h"
#include "Theme/SymbolTile.h"
#include "Theme/ThemeWidgets.h"
#include "Theme/UnavailablePlaceholder.h"
#include "Transport/BackgroundTask.h"
#include "Transport/PressedTask.h"
#include "Transport/ValueForms.h"
#include "Workspace/WorkspaceStore.h"

#include <QFrame>
#include <QHelpEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QShowEvent>
#include <QStackedWidget>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace varnel {

namespace {

using MacTheme::TextStyle;
using ClientError = FirmLocalCounselOrderClientError;

// The length is passed along because a string_view need not end in a null byte.
QString wire(std::string_view value)
{
    return QString::fromLatin1(value.data(), qsizetype(value.size()));
}

std::string wholeError(const std::exception_ptr &error)
{
    return errorText(error, ClientError(ClientError::Kind::invalidServerResponse).message());
}

// The bounded text for a visible line. Callers build the tooltip beside it from the same
// wholeError text, so that the two belong to one message.
QString shownError(const std::exception_ptr &error)
{
    return boundedErrorText(wholeError(error));
}

QPushButton *primaryButton(const QString &title, const char *objectName, QWidget *parent)
{
    auto *button = new QPushButton(title, parent);
    button->setObjectName(QString::fromLatin1(objectName));
    // Qt makes push buttons inside a dialog auto-default, which lets Return press one just because
    // it has the focus. That is turned off here.
    button->setAutoDefault(false);
    MacPrimaryButtonStyle::apply(button, MacTheme::danger(), Qt::white, 44);
    return button;
}

} // namespace

// Splits an amount in hundredths without floating point, so no digit is rounded. 123405 with "CNY"
// gives 1234 and remainder 5, padded to two digits: "CNY 1234.05".
QString localCounselMoney(std::int64_t amountMinor, const QString &currency)
{
    // In C++ the remainder takes the sign of the amount. Without the absolute value, -12345 would
    // carry a second minus sign into its decimals; with it the text ends in "-123.45".
    const std::int64_t remainder = std::llabs(amountMinor % 100);
    return currency + QLatin1Char(' ') + QString::number(amountMinor / 100) + QLatin1Char('.')
        + QStringLiteral("%1").arg(remainder, 2, 10, QLatin1Char('0'));
}

// Milestone rows

namespace {

constexpr int milestoneMargin = 10;
// Horizontal space between the texts and the button, counted when the row has a button.
constexpr int milestoneGap = 12;
constexpr int milestoneLineGap = 3;
constexpr int milestoneTitleLines = 0; // the title wraps whole

QFont milestoneTitleFont()
{
    return MacTheme::font(TextStyle::subheadline, QFont::DemiBold);
}

} // namespace

// The line spacing and the summary height are measured once, from the two font members. Members
// are initialised in the order of their declaration, so the fonts must stay declared before the
// values measured from them.
LocalCounselMilestoneRow::LocalCounselMilestoneRow(QString title, QString summary, QWidget *parent)
    : QWidget(parent), m_title(std::move(title)), m_summary(std::move(summary)), m_titleFont(milestoneTitleFont()),
      m_summaryFont(monospacedFont(TextStyle::caption)), m_titleLineSpacing(QFontMetrics(m_titleFont).lineSpacing()),
      m_summaryHeight(QFontMetrics(m_summaryFont).height())
{
    // Without this flag a layout would not ask heightForWidth, and a title that wraps to more
    // lines would not get a taller row.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    nameForAssistiveTechnology();
}

void LocalCounselMilestoneRow::nameForAssistiveTechnology()
{
    // Both painted texts whole, as a cut line's tooltip shows it: the summary may be cut on screen.
    setAccessibleName(spokenText(m_title + QStringLiteral("，") + m_summary));
}

// Brings an existing row to new texts in place. Equal texts return early, so a reload that changes
// nothing causes neither a new layout nor a repaint.
void LocalCounselMilestoneRow::setTexts(const QString &title, const QString &summary)
{
    if (title == m_title && summary == m_summary)
        return;
    m_title = title;
    m_summary = summary;
    nameForAssistiveTechnology();
    // Both stores of wrapped titles belong to the old text: the line counts kept by width and,
    // through the impossible width -1, the lines kept for painting. Leaving either would give a
    // height or a painting of the former title.
    m_titles = {};
    m_linesWidth = -1;
    updateGeometry();
    update();
}

// The row does not delete a former button; showMilestone does that and then passes null here. The
// size methods and resizeEvent read m_button, so it must be set again straight after such a
// deletion.
void LocalCounselMilestoneRow::setButton(QPushButton *button)
{
    m_button = button;
    m_titles = {};
    m_linesWidth = -1;
    updateGeometry();
}

// The room left for the texts once the margins and the button are taken off. A row 400 wide with a
// button hint of 100 leaves 400 - 20 - 112 = 268. The floor of 1 keeps the wrapping from being
// asked for a zero or negative width.
int LocalCounselMilestoneRow::textWidth(int width) const
{
    const int button = m_button ? m_button->sizeHint().width() + milestoneGap : 0;
    return std::max(1, width - 2 * milestoneMargin - button);
}

// Wrapping a title is costly and a layout may ask for the height at several widths in turn, so the
// last few results are kept by width. On a miss the slots are overwritten in rotation. The
// returned reference points into that store: read it before asking for another width.
const LocalCounselMilestoneRow::Title &LocalCounselMilestoneRow::titleAt(int textWidth) const
{
    for (const Title &known : m_titles) {
        if (known.width == textWidth)
            return known;
    }
    m_nextTitle = (m_nextTitle + 1) % m_titles.size();
    Title &entry = m_titles[m_nextTitle];
    entry.width = textWidth;
    // The elided flag is filled by the same call that yields the line count, so the tooltip test
    // in event() agrees with the height given to the layout.
    entry.lines = int(wrappedLines(m_title, m_titleFont, textWidth, milestoneTitleLines, &entry.elided).size());
    return entry;
}

// Keeps the wrapped lines themselves, for the row's present width alone, so that repeated paints
// do not wrap again. titleAt stores counts instead, because a layout probing other widths needs no
// strings.
QStringList LocalCounselMilestoneRow::titleLines() const
{
    const int width = textWidth(this->width());
    if (m_linesWidth != width) {
        bool elided = false;
        m_lines = wrappedLines(m_title, m_titleFont, width, milestoneTitleLines, &elided);
        m_linesWidth = width;
    }
    return m_lines;
}

// The taller of texts and button decides. With a line spacing of 18, a summary height of 16 and a
// button 44 high, one line needs 18 + 3 + 16 = 37, so the button wins and the row is 64 high.
// Three lines need 73 and give 93. An empty title still counts as one line.
int LocalCounselMilestoneRow::heightWithTitleLines(int lines) const
{
    const int texts = std::max(1, lines) * m_titleLineSpacing + milestoneLineGap + m_summaryHeight;
    const int button = m_button ? m_button->sizeHint().height() : 0;
    return 2 * milestoneMargin + std::max(texts, button);
}

int LocalCounselMilestoneRow::heightForWidth(int width) const
{
    return heightWithTitleLines(titleAt(textWidth(width)).lines);
}

QSize LocalCounselMilestoneRow::sizeHint() const
{
    // Wide enough for the button and a few characters; the texts wrap or clip at whatever width is given.
    const int width = 2 * milestoneMargin + 160 + (m_button ? m_button->sizeHint().width() + milestoneGap : 0);
    // textWidth takes the margins and the button off again, so the height is computed for a text
    // width of exactly 160.
    return { width, heightForWidth(width) };
}

QSize LocalCounselMilestoneRow::minimumSizeHint() const
{
    // One line of title: the height the texts need follows the width the row is given (heightForWidth). A minimum
    // taken at a narrow width would hold a long title's row, and every list above it, that tall at any width.
    return { 2 * milestoneMargin + (m_button ? m_button->minimumSizeHint().width() + milestoneGap : 0) + 1,
             heightWithTitleLines(1) };
}

// Uses the same width and line count as heightForWidth, so the painted title, the summary below it
// and the tooltip areas stay in step with the height the layout was told.
QRect LocalCounselMilestoneRow::titleRect() const
{
    const int width = textWidth(this->width());
    return { milestoneMargin, milestoneMargin, width, titleAt(width).lines * m_titleLineSpacing };
}

QRect LocalCounselMilestoneRow::summaryRect() const
{
    const QRect title = titleRect();
    // QRect::bottom() is the last row inside the rectangle, hence the + 1. A title of two lines at
    // spacing 18 starts at 10 and ends at 45, so the summary starts at 45 + 1 + 3 = 49.
    return { milestoneMargin, title.bottom() + 1 + milestoneLineGap, textWidth(width()), m_summaryHeight };
}

// The row has no layout of its own, so the button is placed by hand at the top right. It takes its
// size hint, the same measure that textWidth keeps free for it.
void LocalCounselMilestoneRow::resizeEvent(QResizeEvent *event)
{
    if (m_button) {
        const QSize size = m_button->sizeHint();
        m_button->setGeometry(width() - milestoneMargin - size.width(), milestoneMargin, size.width(), size.height());
    }
    QWidget::resizeEvent(event);
}

void LocalCounselMilestoneRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 9, 9);
    painter.fillPath(path, MacTheme::withOpacity(MacTheme::brandIvory(), MacTheme::lightWash(0.35)));

    painter.setFont(m_titleFont);
    painter.setPen(MacTheme::primaryText());
    const QRect title = titleRect();
    const QStringList lines = titleLines();
    // Lines are drawn one by one at the measured spacing, so they fill exactly titleRect. At
    // spacing 18 the third line starts at 10 + 2 * 18 = 46.
    for (int index = 0; index < lines.size(); ++index)
        painter.drawText(QRect(title.left(), title.top() + index * m_titleLineSpacing, title.width(), m_titleLineSpacing),
                         Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, lines.at(index));

    painter.setFont(m_summaryFont);
    painter.setPen(MacTheme::secondaryText());
    const QRect summary = summaryRect();
    bool cut = false;
    painter.drawText(summary, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     clippedLine(m_summary, QFontMetricsF(m_summaryFont), summary.width(), &cut));
}

// Answers tooltip requests itself because the texts are painted and no child label could do it.
// The areas and widths tested are those used for painting, so a tooltip comes up where a text
// really was shortened.
bool LocalCounselMilestoneRow::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        // A text left out in part shows whole where the pointer is, as a cut label does.
        auto *help = static_cast<QHelpEvent *>(event);
        QString whole;
        if (titleRect().contains(help->pos()) && titleAt(textWidth(width())).elided) {
            whole = m_title;
        } else if (summaryRect().contains(help->pos())) {
            // Whether the summary was cut is not kept from the painting, so it is measured again
            // at the same width.
            bool cut = false;
            clippedLine(m_summary, QFontMetricsF(m_summaryFont), summaryRect().width(), &cut);
            if (cut)
                whole = m_summary;
        }
        // An empty result also takes away a tooltip left from the other text when the pointer has
        // moved on to one that is shown whole.
        if (whole.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), plainToolTip(whole), this);
        return true;
    }
    return QWidget::event(event);
}

// Sheets

LocalCounselWriteSheet::LocalCounselWriteSheet(int width, const QString &title, const QString &caption,
                                               const QString &submitTitle, QWidget *parent)
    : QDialog(parent), m_submitTitle(submitTitle)
{
    // This constructor makes the title and caption. A subclass then adds its digest fields and
    // calls addControls last, which completes the sheet.
    setWindowModality(Qt::WindowModal);
    setWindowTitle(title);
    setFixedWidth(width);
    m_outer = new QVBoxLayout(this);
    m_outer->setContentsMargins(24, 24, 24, 24);
    m_outer->setSpacing(16);
    // A long milestone title scrolls with the fields where the screen is short; the error line and the buttons stay
    // in view.
    m_column = addScrollingBody(m_outer, this);
    auto *titleLabel = MacTheme::label(title, MacTheme::font(TextStyle::title2, QFont::DemiBold), MacTheme::primaryText(), this);
    titleLabel->setObjectName(QStringLiteral("sheetTitle"));
    m_column->addWidget(titleLabel);
    auto *captionLabel =
        new NaturalWidthLabel(caption, MacTheme::font(TextStyle::footnote), MacTheme::secondaryText(), 0, this);
    captionLabel->setObjectName(QStringLiteral("sheetCaption"));
    m_column->addWidget(captionLabel);
}

// Each edit runs render, so the submit button follows what is typed without a separate check.
// Fields go into the scrolling column in the order of the calls.
QLineEdit *LocalCounselWriteSheet::addField(const QString &placeholder, const char *objectName)
{
    QLineEdit *field = titledField(m_column, placeholder, this);
    field->setObjectName(QString::fromLatin1(objectName));
    field->setToolTip(placeholder);
    connect(field, &QLineEdit::textChanged, this, &LocalCounselWriteSheet::render);
    return field;
}

// Must be the last step of a subclass constructor. The closing render calls digestsValid, which
// reads the subclass's own fields, so these must exist by then. Calling it from the subclass body
// also matters because a virtual call made while the base is under construction would not reach
// the subclass.
void LocalCounselWriteSheet::addControls(const QString &idempotencyKey)
{
    m_idempotencyKey = addField(QStringLiteral("幂等键"), "idempotencyKeyField");
    m_idempotencyKey->setText(idempotencyKey);
    m_totp = addField(QStringLiteral("动态验证码（6–8 位）"), "totpField");
    m_totp->setEchoMode(QLineEdit::Password);
    // The service's message may be one unbroken run: it wraps anywhere, whole within the error bound.
    m_error = new NaturalWidthLabel(QString(), MacTheme::font(TextStyle::footnote), MacTheme::danger(), 0, this);
    m_error->setObjectName(QStringLiteral("sheetError"));
    readAsAlert(m_error);
    m_outer->addWidget(m_error);

    auto *buttons = new QHBoxLayout;
    m_cancel = new QPushButton(QStringLiteral("取消"), this);
    m_cancel->setObjectName(QStringLiteral("sheetCancelButton"));
    m_cancel->setAutoDefault(false);
    m_cancel->setMinimumHeight(44);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(m_cancel);
    buttons->addStretch(1);
    // Setting m_submit marks the sheet as built: render returns at once while it is null, and that
    // covers the text changes made by setText above.
    m_submit = primaryButton(m_submitTitle, "sheetSubmitButton", this);
    guardWriteButton(m_submit);
    connect(m_submit, &QPushButton::clicked, this, &LocalCounselWriteSheet::perform);
    buttons->addWidget(m_submit);
    m_outer->addLayout(buttons);
    applySheetBehaviour(this, m_submit);
    render();
}

bool LocalCounselWriteSheet::validTOTP() const
{
    return isNumericOneTimeCode(m_totp->text().toStdString());
}

// Checks the input again whatever the button's state, locks the sheet, and hands the code to the
// subclass through start. The sheet does not close itself on success; the card accepts it once the
// new order is in place.
void LocalCounselWriteSheet::perform()
{
    if (m_isSubmitting || !digestsValid() || !validTOTP())
        return;
    // Set before start because the callback may run inside that call: with no session the write
    // fails at once. Set afterwards, the flag would undo the callback's reset and leave the sheet
    // locked.
    m_isSubmitting = true;
    m_errorMessage.reset();
    render();
    // The code typed at the press is the one the write asks for when the challenge arrives.
    const std::string code = m_totp->text().toStdString();
    // The write may outlast the sheet, which can be cancelled while it runs, so the callback holds
    // a guarded pointer and does nothing once the sheet is deleted.
    start(code, [self = QPointer<LocalCounselWriteSheet>(this)](std::exception_ptr error) {
        if (!self)
            return;
        // The code is used up whether the write succeeded or failed, so a retry needs a new one.
        // The digests and the idempotency key stay as they are, and the retry goes out under the
        // same key.
        self->m_totp->clear();
        if (error) {
            self->m_errorMessage = shownError(error);
            self->m_errorToolTip = boundedErrorToolTip(wholeError(error));
        }
        // Unlocking alone does not enable the button: the code field is empty now, so validTOTP
        // fails until a new code has been typed.
        self->m_isSubmitting = false;
        self->render();
        if (error)
            focusCodeFieldAgain(self->m_totp, self);
    });
}

void LocalCounselWriteSheet::render()
{
    // Fields filled while the sheet is still being built wait for its controls.
    if (!m_submit)
        return;
    // The line is hidden when there is no error, and its tooltip is emptied with it, so no text of
    // an earlier failure remains.
    m_error->setVisible(m_errorMessage.has_value());
    m_error->setText(m_errorMessage.value_or(QString()));
    m_error->setToolTip(m_errorMessage ? m_errorToolTip : QString());
    // These are the same three conditions that perform tests; a rule added to one belongs in the
    // other too.
    m_submit->setEnabled(!m_isSubmitting && digestsValid() && validTOTP());
}

// The caption reads order.version before the order is moved into m_order. That holds because a
// base class is initialised before the members of the derived class.
LocalCounselTermsConfirmationSheet::LocalCounselTermsConfirmationSheet(
    FirmLocalCounselServiceOrder order, LocalCounselSubmit<FirmLocalCounselTermsConfirm> submit,
    const QString &idempotencyKey, QWidget *parent)
    : LocalCounselWriteSheet(540, QStringLiteral("确认条款"),
                             QStringLiteral("将按订单 v") + QString::number(order.version)
                                 + QStringLiteral(" 提交；验证码只存在于当前表单内存。"),
                             QStringLiteral("验证并确认"), parent),
      m_order(std::move(order)), m_submitWrite(std::move(submit))
{
    setObjectName(QStringLiteral("localCounselTermsConfirmationSheet"));
    m_terms = addField(QStringLiteral("条款包 SHA-256"), "termsSHA256Field");
    // The digest starts out as the one held in the order and can be edited, so start sends what
    // the field says and not the order's value.
    m_terms->setText(qtText(m_order.termsBundleSHA256));
    addControls(idempotencyKey);
}

bool LocalCounselTermsConfirmationSheet::digestsValid() const
{
    return FirmLocalCounselStrict::isSHA256(m_terms->text().toStdString());
}

// The version comes from the order as it was when the sheet opened, not from the card's present
// list. The request therefore names the state the user was looking at, even if the queue has been
// read again since.
void LocalCounselTermsConfirmationSheet::start(const std::string &code, std::function<void(std::exception_ptr)> ended)
{
    m_submitWrite({ m_order.version, idempotencyKeyField()->text().toStdString(), m_terms->text().toStdString() }, code,
                  std::move(ended));
}

// As in the terms sheet, the caption is put together from target before the move into m_target,
// because the base is initialised first. Both digest fields start empty, so submitting stays
// disabled until they are filled.
LocalCounselDeliverySheet::LocalCounselDeliverySheet(DeliveryTarget target,
                                                     LocalCounselSubmit<FirmLocalCounselMilestoneDelivery> submit,
                                                     const QString &idempotencyKey, QWidget *parent)
    : LocalCounselWriteSheet(560, QStringLiteral("提交交付"),
                             QString::number(target.milestone.sequence) + QStringLiteral(". ")
                                 + isolated(qtText(target.milestone.title)) + QStringLiteral(" · 订单 v")
                                 + QString::number(target.order.version) + QStringLiteral(" / 里程碑 v")
                                 + QString::number(target.milestone.version),
                             QStringLiteral("验证并提交"), parent),
      m_target(std::move(target)), m_submitWrite(std::move(submit))
{
    setObjectName(QStringLiteral("localCounselDeliverySheet"));
    m_delivery = addField(QStringLiteral("交付快照 SHA-256"), "deliverySHA256Field");
    m_evidence = addField(QStringLiteral("证据包 SHA-256"), "evidenceSHA256Field");
    addControls(idempotencyKey);
}

// Both digests must pass. render calls this after each edit, so it has to stay cheap and free of
// side effects.
bool LocalCounselDeliverySheet::digestsValid() const
{
    return FirmLocalCounselStrict::isSHA256(m_delivery->text().toStdString())
        && FirmLocalCounselStrict::isSHA256(m_evidence->text().toStdString());
}

// Sends two versions, the order's and the milestone's, both from the copies taken when the sheet
// opened.
void LocalCounselDeliverySheet::start(const std::string &code, std::function<void(std::exception_ptr)> ended)
{
    m_submitWrite({ m_target.order.version, m_target.milestone.version, idempotencyKeyField()->text().toStdString(),
                    m_delivery->text().toStdString(), m_evidence->text().toStdString() },
                  code, std::move(ended));
}

// Order row

LocalCounselServiceOrderRow::LocalCounselServiceOrderRow(QWidget *parent) : QWidget(parent)
{
    // Builds the frame without any data. setOrder must follow, as it fills the texts and decides
    // which of the buttons and boxes show.
    setObjectName(QStringLiteral("serviceOrderRow"));
    // It grows as its milestones are built; only its rounded bottom moves.
    paintsWhatItsGrowthUncovers(this, 12);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(12);

    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(4);
    m_reference = new NaturalWidthLabel(QString(), MacTheme::font(TextStyle::headline), MacTheme::primaryText(), 0, this);
    m_reference->setObjectName(QStringLiteral("orderReference"));
    titles->addWidget(m_reference);
    m_summary = clippedToWidth(MacTheme::label(QString(), monospacedFont(TextStyle::caption), MacTheme::secondaryText(), this));
    m_summary->setObjectName(QStringLiteral("orderSummary"));
    titles->addWidget(m_summary);
    header->addLayout(titles, 1);
    m_confirm = primaryButton(QStringLiteral("确认条款"), "confirmTermsButton", this);
    // m_order is read when the button is pressed, so a row that was given a newer order in place
    // sends that one.
    connect(m_confirm, &QPushButton::clicked, this, [this] { Q_EMIT confirmRequested(m_order); });
    header->addWidget(m_confirm, 0, Qt::AlignTop);
    m_eventsButton = new QPushButton(QStringLiteral("订单事件"), this);
    m_eventsButton->setObjectName(QStringLiteral("orderEventsButton"));
    m_eventsButton->setAutoDefault(false);
    MacSoftButtonStyle::apply(m_eventsButton, MacTheme::actionBlue(), 44);
    connect(m_eventsButton, &QPushButton::clicked, this, [this] { Q_EMIT eventsRequested(m_order); });
    header->addWidget(m_eventsButton, 0, Qt::AlignTop);
    column->addLayout(header);

    // An order may hold any number of milestones and events: their lines are built as they come into view.
    m_milestones = new LazyStack([this](int index) { return makeMilestone(m_order.milestones.at(std::size_t(index))); },
                                 8, this);
    column->addWidget(m_milestones);
    m_eventsBox = new QWidget(this);
    m_eventsBox->setObjectName(QStringLiteral("orderEvents"));
    auto *events = new QVBoxLayout(m_eventsBox);
    events->setContentsMargins(0, 0, 0, 0);
    events->setSpacing(4);
    auto *divider = faintDivider(m_eventsBox);
    divider->setObjectName(QStringLiteral("eventsDivider"));
    events->addWidget(divider);
    m_eventLines = new ClippedLines(monospacedFont(TextStyle::caption), MacTheme::secondaryText(), 4, m_eventsBox);
    m_eventLines->setObjectName(QStringLiteral("eventLines"));
    m_eventLines->setAccessibleName(QStringLiteral("订单事件"));
    events->addWidget(m_eventLines);
    column->addWidget(m_eventsBox);
}

// Starts with empty texts and lets showMilestone fill them, so new rows and rows brought to new
// data go through the same code.
QWidget *LocalCounselServiceOrderRow::makeMilestone(const FirmLocalCounselServiceMilestone &milestone)
{
    auto *row = new LocalCounselMilestoneRow(QString(), QString(), m_milestones);
    row->setObjectName(QStringLiteral("milestoneRow"));
    showMilestone(row, milestone);
    return row;
}

// Shows a milestone in a new or an existing row. Besides the milestone it reads the status and
// currency of m_order, so m_order must already hold the new order when this runs.
void LocalCounselServiceOrderRow::showMilestone(LocalCounselMilestoneRow *row,
                                                const FirmLocalCounselServiceMilestone &milestone)
{
    showsRecord(row, qtText(milestone.id));
    const QString currency = isolated(qtText(m_order.currencyCode));
    row->setTexts(QString::number(milestone.sequence) + QStringLiteral(". ") + isolated(qtText(milestone.title)),
                  QStringLiteral("里程碑 v") + QString::number(milestone.version) + QStringLiteral(" · ")
                      + wire(toWire(milestone.status)) + QStringLiteral(" · ")
                      + localCounselMoney(milestone.amountMinor, currency));
    // A delivery is offered when the order is active and the milestone is pending or returned. A
    // pending milestone in an order that is not active gets no button.
    const bool deliverable = m_order.status == FirmLocalCounselOrderStatus::active
        && (milestone.status == FirmLocalCounselMilestoneStatus::pending
            || milestone.status == FirmLocalCounselMilestoneStatus::returned);
    // The presence of the button is itself the record of the former state. When it already fits,
    // the button stays untouched and keeps any focus it has.
    if (deliverable == (row->button() != nullptr))
        return;
    if (!deliverable) {
        // Deleted, not hidden: a hidden button with focus would hand it down the focus chain.
        delete row->button();
        row->setButton(nullptr);
        return;
    }
    auto *deliver = primaryButton(QStringLiteral("提交交付"), "submitDeliveryButton", row);
    // The milestone the row shows when pressed: rows are brought to new answers in place.
    connect(deliver, &QPushButton::clicked, this, [this, row] {
        // The row's position is looked up at the press, since the milestone shown when the button
        // was made may have been replaced. The bounds test covers a row that is no longer in the
        // stack, or a position beyond the order's milestones.
        const int index = m_milestones->indexOf(row);
        if (index >= 0 && index < int(m_order.milestones.size()))
            Q_EMIT deliveryRequested(m_order, m_order.milestones[std::size_t(index)]);
    });
    row->setButton(deliver);
    // Qt does not show a child that is added to a parent already on screen, so it has to be shown
    // explicitly.
    deliver->show();
}

// For version 3 the line reads "v3 · ", the event type, " · " and the start of the hash. The
// ellipsis is added even when the hash has 12 characters or fewer.
QString LocalCounselServiceOrderRow::eventLine(const FirmLocalCounselOrderEvent &event)
{
    // The hash is the service's text: its first 12 characters, whatever they are.
    const QString hash = qtText(event.eventHash);
    return QStringLiteral("v") + QString::number(event.orderVersion) + QStringLiteral(" · ") + wire(toWire(event.eventType))
        + QStringLiteral(" · ") + hash.left(12) + QStringLiteral("…");
}

// Brings the row to an order and its events, touching just the parts that differ. A null events
// means none have been fetched and hides the box; an empty list means they were fetched and there
// are none, so the box shows without lines.
void LocalCounselServiceOrderRow::setOrder(const FirmLocalCounselServiceOrder &order,
                                           const std::vector<FirmLocalCounselOrderEvent> *events)
{
    // Compared before copied: an order's events may be tens of thousands.
    const bool sameEvents = events ? m_events && *m_events == *events : !m_events;
    // m_rendered makes the first call go through even when the given order equals the
    // default-constructed one.
    if (m_rendered && order == m_order && sameEvents)
        return;
    showsRecord(this, qtText(order.id));
    // The first call counts as a change of events, so the box made by the constructor gets hidden
    // when there are none.
    const bool eventsChanged = !m_rendered || !sameEvents;
    // Status and currency are compared as well because the milestone rows depend on them: a new
    // order status can add or remove delivery buttons while the milestones stay equal.
    const bool milestonesChanged = !m_rendered || order.milestones != m_order.milestones || order.status != m_order.status
        || order.currencyCode != m_order.currencyCode;
    m_rendered = true;
    // Comes after the comparisons, which need the old order, and before the milestones, since both
    // showMilestone and the builder given to m_milestones read from m_order.
    m_order = order;
    if (!sameEvents)
        m_events = events ? std::optional(*events) : std::nullopt;
    const QString currency = isolated(qtText(m_order.currencyCode));

    m_reference->setText(qtText(m_order.orderReference));
    m_summary->setText(QStringLiteral("订单 v") + QString::number(m_order.version) + QStringLiteral(" · ")
                       + wire(toWire(m_order.status)) + QStringLiteral(" · ")
                       + localCounselMoney(m_order.totalAmountMinor, currency));
    m_confirm->setVisible(m_order.status == FirmLocalCounselOrderStatus::pendingFirmConfirmation);

    if (milestonesChanged) {
        // Entries are null for milestones not yet built; those need no update because the builder
        // reads m_order when their turn comes. The loop stops at the shorter list, so a row beyond
        // the new count is not given a milestone that no longer exists.
        const auto &built = m_milestones->builtItems();
        for (std::size_t i = 0; i < built.size() && i < m_order.milestones.size(); ++i) {
            if (built[i])
                showMilestone(static_cast<LocalCounselMilestoneRow *>(built[i]), m_order.milestones[i]);
        }
        m_milestones->setCount(int(m_order.milestones.size()));
    }

    // Events can be very many, so their lines are made again when the events changed, not on each
    // change of the order.
    if (!eventsChanged)
        return;
    QStringList lines;
    if (m_events) {
        lines.reserve(qsizetype(m_events->size()));
        for (const FirmLocalCounselOrderEvent &event : *m_events)
            lines.append(eventLine(event));
    }
    m_eventLines->setLines(std::move(lines));
    m_eventsBox->setVisible(m_events.has_value());
}

QStringList LocalCounselServiceOrderRow::eventLines() const
{
    return m_eventLines->lines();
}

bool LocalCounselServiceOrderRow::showsEvents() const
{
    return m_events.has_value();
}

void LocalCounselServiceOrderRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 10, 10);
    painter.fillPath(path, MacTheme::elevatedBackground());
}

// Card

LocalCounselServiceOrderView::LocalCounselServiceOrderView(SessionStore *session, WorkspaceStore *workspace,
                                                           FirmAPIClient apiClient, QWidget *parent)
    : MacCard(20, false, parent), m_session(session), m_workspace(workspace), m_apiClient(std::move(apiClient))
{
    setObjectName(QStringLiteral("localCounselServiceOrderView"));
    // Wrapped texts take the height their width needs; a cap at the size hint would cut them off.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    QVBoxLayout *column = contentLayout();
    column->setSpacing(16);

    auto *header = new QHBoxLayout;
    auto *titles = new QVBoxLayout;
    titles->setSpacing(5);
    titles->addWidget(MacTheme::label(QStringLiteral("商业服务订单队列"), MacTheme::font(TextStyle::title3, QFont::DemiBold),
                                      MacTheme::primaryText(), this));
    titles->addWidget(new NaturalWidthLabel(
        QStringLiteral("使用原生专业会话读取 F16 v2；确认条款和提交交付均执行 challenge → 动态验证码 → 二次刷新 → 单次 grant。"),
        MacTheme::font(TextStyle::footnote), MacTheme::secondaryText(), 0, this));
    header->addLayout(titles, 1);
    m_pill = new StatusPill(QString(), MacTheme::danger(), this);
    m_pill->setObjectName(QStringLiteral("serviceOrderSessionPill"));
    header->addWidget(m_pill, 0, Qt::AlignTop);
    m_refresh = new QPushButton(SymbolIcon::icon(QStringLiteral("arrow.clockwise"), MacTheme::actionBlue()),
                                QStringLiteral("刷新队列"), this);
    m_refresh->setObjectName(QStringLiteral("refreshServiceOrdersButton"));
    m_refresh->setAutoDefault(false);
    MacSoftButtonStyle::apply(m_refresh, MacTheme::actionBlue(), 44);
    // Goes through the overload without a token, so a read asked for by a press is not tied to
    // m_stop.
    connect(m_refresh, &QPushButton::clicked, this, [this] { load(); });
    header->addWidget(m_refresh, 0, Qt::AlignTop);
    column->addLayout(header);

    m_error = new MessageLine(QStringLiteral("exclamationmark.triangle.fill"), MacTheme::danger(), this);
    m_error->setObjectName(QStringLiteral("serviceOrdersError"));
    column->addWidget(m_error);
    m_success = new MessageLine(QStringLiteral("checkmark.shield.fill"), MacTheme::success(), this);
    m_success->setObjectName(QStringLiteral("serviceOrdersSuccess"));
    column->addWidget(m_success);

    // Holds four pages: locked, loading, empty and the list. render picks the one that shows.
    m_content = new QStackedWidget(this);
    m_locked = new UnavailablePlaceholder(QStringLiteral("商业订单保持关闭"), QStringLiteral("lock.shield"),
                                          QStringLiteral("请重新登录并完成原生 MFA；这里不会使用 Bearer 会话降级。"), m_content);
    m_locked->setObjectName(QStringLiteral("serviceOrdersLocked"));
    m_locked->setMinimumHeight(140);
    m_content->addWidget(m_locked);
    m_loading = new ActivityLine(QStringLiteral("正在读取商业服务订单…"), m_content);
    m_loading->setObjectName(QStringLiteral("serviceOrdersLoading"));
    m_loading->setMinimumHeight(100);
    m_content->addWidget(m_loading);
    m_empty = new UnavailablePlaceholder(QStringLiteral("当前没有商业服务订单"), QStringLiteral("tray"),
                                         QStringLiteral("队列为空或订单已退出当前律所工作面。"), m_content);
    m_empty->setObjectName(QStringLiteral("serviceOrdersEmpty"));
    m_empty->setMinimumHeight(140);
    m_content->addWidget(m_empty);
    m_list = new LazyStack(
        [this](int index) {
            // Runs when a row is about to be built, which may be long after the orders were read,
            // so it takes the order and its events from the members at that moment.
            auto *row = new LocalCounselServiceOrderRow(m_list);
            const auto &order = m_orders.at(std::size_t(index));
            const auto events = m_eventsByOrder.find(order.id);
            row->setOrder(order, events == m_eventsByOrder.end() ? nullptr : &events->second);
            connect(row, &LocalCounselServiceOrderRow::confirmRequested, this,
                    &LocalCounselServiceOrderView::openTermsSheet);
            connect(row, &LocalCounselServiceOrderRow::eventsRequested, this, &LocalCounselServiceOrderView::loadEvents);
            connect(row, &LocalCounselServiceOrderRow::deliveryRequested, this,
                    &LocalCounselServiceOrderView::openDeliverySheet);
            return row;
        },
        12, m_content);
    m_list->setObjectName(QStringLiteral("serviceOrdersList"));
    m_content->addWidget(m_list);
    column->addWidget(m_content);
    column->addWidget(new SymbolLabel(
        QStringLiteral("exclamationmark.shield"),
        QStringLiteral("payment_settled、electronic_signature_completed、invoice_issued 任何一项为 true，或预算与里程碑状态不守恒时，客户端拒绝展示与操作。"),
        MacTheme::font(TextStyle::footnote, QFont::Medium), MacTheme::danger(), this, 0));

    // Takes a function instead of values, so the flags and messages are read afresh whenever the
    // outcome is updated. It is created after the two message lines because it is given them next.
    m_pressOutcome = new PressOutcome(
        this, [this] { return PressOutcome::State { m_isLoading, m_errorMessage, m_successMessage, m_errorToolTip }; });
    m_pressOutcome->setOwnLines(m_error, m_success);

    if (m_session) {
        // Remembers the session present at the start. Otherwise the first changed signal would
        // look like a change of session and start a needless read.
        if (m_session->professionalSession())
            m_sessionJTI = m_session->professionalSession()->sessionJTI;
        connect(m_session, &SessionStore::changed, this, &LocalCounselServiceOrderView::onSessionChanged);
    }
    render();
}

// Asks a read started by the card's appearance or by a session change to stop. Reads started with
// the refresh button hold another token.
LocalCounselServiceOrderView::~LocalCounselServiceOrderView()
{
    m_stop.request_stop();
}

void LocalCounselServiceOrderView::showEvent(QShowEvent *event)
{
    MacCard::showEvent(event);
    // Read each time the card comes into view; a window merely restored from the dock is not a new view.
    if (!event->spontaneous())
        load(m_stop.get_token());
}

// changed may be emitted for reasons other than a new session, so the session's identifier is
// compared. The same identifier leads to a repaint of the state alone; a different one, or none,
// drops the running read and begins anew.
void LocalCounselServiceOrderView::onSessionChanged()
{
    std::optional<std::string> jti;
    if (m_session && m_session->professionalSession())
        jti = m_session->professionalSession()->sessionJTI;
    if (jti == m_sessionJTI) {
        render();
        return;
    }
    m_sessionJTI = std::move(jti);
    // The task keyed on the session is replaced: the running read belongs to the old session.
    ++m_loadGeneration;
    // The outdated read will not reset this flag, because its callback returns at the generation
    // test. Left set, it would make the load below take its early return and read nothing.
    m_isLoading = false;
    m_stop.request_stop();
    // A stop that has been requested cannot be taken back, so the next read needs a new source.
    m_stop = std::stop_source();
    // A hidden card reads nothing now; showEvent starts the read when it comes into view.
    if (isVisible())
        load(m_stop.get_token());
    else
        render();
}

// The card's own request_stop calls do not reach this read. A change of session still discards its
// result through the generation number.
void LocalCounselServiceOrderView::load()
{
    load(untiedFromPage());
}

// Shows the loading page, reads in the background with a copy of the session, and takes over the
// result in the callback. Messages from earlier actions are cleared at the start, so what is shown
// afterwards belongs to this read.
void LocalCounselServiceOrderView::load(std::stop_token stop)
{
    // Without a session the queue is emptied and the locked page shows. A call during a running
    // read starts no second one; the running read still delivers its orders when it ends.
    if (m_isLoading || !m_session || !m_session->professionalSession()) {
        m_orders.clear();
        applyRows();
        render();
        return;
    }
    // A copy, because the background work must not reach into the session store, which may change
    // or go away in the meantime.
    const FirmProfessionalNativeSession nativeSession = *m_session->professionalSession();
    m_isLoading = true;
    m_errorMessage.reset();
    m_successMessage.reset();
    render();
    runInBackground(
        this,
        [client = m_apiClient, nativeSession, stop] {
            // Handed over whole rather than copied out of the shared result: an order may hold thousands of
            // milestones, and the copy would be one long pass of the main thread.
            return std::make_shared<std::vector<FirmLocalCounselServiceOrder>>(
                loadLocalCounselServiceOrders(client, nativeSession, 200, 0, stop));
        },
        [this, generation = m_loadGeneration](const auto &future) {
            // The number was taken when the read began. If the session changed since, for example
            // from 4 to 5, a read that carries 4 is dropped here before it can touch orders, flags
            // or messages.
            if (generation != m_loadGeneration)
                return;
            try {
                // get() throws what the background work threw, and then the assignment does not
                // take place; the handler below clears the list itself.
                m_orders = std::move(*future.get());
            } catch (...) {
                // Kept so that the inner try can rethrow it to look at its type, while the full
                // error remains available for the message afterwards.
                const std::exception_ptr error = std::current_exception();
                m_orders.clear();
                try {
                    std::rethrow_exception(error);
                } catch (const FirmProfessionalHTTPError &http) {
                    if (http.status() == 401) {
                        // The state is brought to rest before the sign-out, as nothing of this
                        // card may be used after it. The return below also skips the common ending
                        // for the same reason.
                        m_isLoading = false;
                        applyRows();
                        render();
                        // Signing out tears the shell down with this card: touch nothing of it afterwards.
                        const QPointer<SessionStore> session = m_session;
                        if (m_workspace)
                            m_workspace->clearSensitiveContext();
                        if (session)
                            session->signOut(std::string("原生专业会话已失效，请重新登录。"));
                        return;
                    }
                } catch (...) {
                }
                m_errorMessage = shownError(error);
                m_errorToolTip = boundedErrorToolTip(wholeError(error));
            }
            m_isLoading = false;
            applyRows();
            render();
        });
}

// Fetches the events of one order. There is no loading page, so the queue remains usable while the
// answer is on its way.
void LocalCounselServiceOrderView::loadEvents(FirmLocalCounselServiceOrder order)
{
    if (!m_session || !m_session->professionalSession())
        return;
    const FirmProfessionalNativeSession nativeSession = *m_session->professionalSession();
    m_errorMessage.reset();
    render();
    runInBackground(
        this,
        [client = m_apiClient, nativeSession, id = order.id] {
            return loadLocalCounselServiceOrderEvents(client, id, nativeSession, 200, 0);
        },
        [this, id = order.id](const auto &future) {
            try {
                // Filed under the order's id and not a row number, so the answer reaches the right
                // order even if the queue was reloaded or changed its order. A failed fetch leaves
                // events fetched earlier in place.
                m_eventsByOrder[id] = future.get();
                applyRows();
            } catch (...) {
                m_errorMessage = shownError(std::current_exception());
                m_errorToolTip = boundedErrorToolTip(wholeError(std::current_exception()));
            }
            render();
        });
}

// Puts the order returned by a write into the queue at its old position. If a reload has dropped
// it in the meantime, it is added at the end.
void LocalCounselServiceOrderView::replace(const FirmLocalCounselServiceOrder &order)
{
    const auto found = std::find_if(m_orders.begin(), m_orders.end(), [&](const auto &held) { return held.id == order.id; });
    if (found != m_orders.end())
        *found = order;
    else
        m_orders.push_back(order);
    applyRows();
    render();
}

// The common path of both writes. ended is called once, with the error or with null, and tells the
// sheet how it went. On failure the sheet stays open for another try and the queue is left alone.
void LocalCounselServiceOrderView::runWrite(Write write, const std::string &code,
                                            std::function<void(std::exception_ptr)> ended, QPointer<QDialog> sheet,
                                            QString success, PressOutcome::Pressed control)
{
    if (!m_session || !m_session->professionalSession()) {
        // Called directly, before runWrite returns. The sheet then shows the error like that of
        // any failed write.
        ended(std::make_exception_ptr(ClientError(ClientError::Kind::stateDrift)));
        return;
    }
    runInBackground(
        this,
        [write = std::move(write), nativeSession = *m_session->professionalSession(), code] {
            // The provider hands back the code captured at the press and takes no notice of its
            // stop token, since there is nothing to wait for.
            return write(nativeSession, [code](std::stop_token) { return code; });
        },
        [this, ended = std::move(ended), sheet, success = std::move(success), control](const auto &future) {
            FirmLocalCounselServiceOrder updated;
            try {
                updated = future.get();
            } catch (...) {
                ended(std::current_exception());
                return;
            }
            // The sheet is told first, while it still exists, so it can clear the code and unlock
            // itself. Then the queue and the message change, and closing the sheet comes last.
            ended(nullptr);
            replace(updated);
            m_successMessage = success;
            render();
            // Placed while the sheet still holds the keyboard: the window's focus comes back beside the outcome.
            m_pressOutcome->expect(control);
            // Only the sheet that made this write closes; another opened since stays.
            if (sheet)
                sheet->accept();
        });
}

// Opens at most one sheet of either kind; a press while one is open does nothing. The order is
// taken by value, so the sheet and its write keep the one that was pressed while rows and queue
// move on.
void LocalCounselServiceOrderView::openTermsSheet(FirmLocalCounselServiceOrder order)
{
    if (m_termsSheet || m_deliverySheet)
        return;
    // The submit function needs the sheet in order to close it, but must be passed to the sheet's
    // constructor. The shared pointer is captured empty and filled once the sheet exists; copies
    // of the function see the same pointer.
    const auto guard = std::make_shared<QPointer<QDialog>>();
    // sender() has a meaning only while the slot is running, so the pressed control is captured
    // now and not when the write ends.
    auto submit = [self = QPointer<LocalCounselServiceOrderView>(this), client = m_apiClient, order, guard,
                   control = PressOutcome::Pressed(PressOutcome::pressedIn(sender()))](
                      const FirmLocalCounselTermsConfirm &body, const std::string &code,
                          std::function<void(std::exception_ptr)> ended) {
        // ended is not called here. The sheet is a child of this card and goes with it, so no one
        // is left waiting.
        if (!self)
            return;
        self->runWrite(
            [client, order, body](const FirmProfessionalNativeSession &session, const OneTimeCodeProvider &provider) {
                return confirmLocalCounselServiceOrderTerms(client, order, body, session, provider);
            },
            code, std::move(ended), *guard, QStringLiteral("条款确认已通过 step-up 写入。"), control);
    };
    // A fresh key per opening, kept across the sheet's retries.
    auto *sheet = new LocalCounselTermsConfirmationSheet(order, std::move(submit),
                                                         QStringLiteral("firm-confirm-") + qtText(makeLowerUUID()), this);
    *guard = sheet;
    m_termsSheet = sheet;
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        // Compared first so that the end of one sheet cannot make the card forget another that has
        // been opened since.
        if (m_termsSheet == sheet)
            m_termsSheet.clear();
        // Deferred because this runs inside the sheet's own finished signal; deleting it here
        // would pull the object from under its caller.
        sheet->deleteLater();
    });
    // open() returns at once, unlike exec(), so no nested event loop runs and the result comes
    // through finished.
    sheet->open();
}

// Follows the same path as openTermsSheet, with the milestone captured beside the order. Both go
// into the sheet and into the write, so the versions in the body come from the records the call is
// made with.
void LocalCounselServiceOrderView::openDeliverySheet(FirmLocalCounselServiceOrder order,
                                                     FirmLocalCounselServiceMilestone milestone)
{
    if (m_termsSheet || m_deliverySheet)
        return;
    const auto guard = std::make_shared<QPointer<QDialog>>();
    auto submit = [self = QPointer<LocalCounselServiceOrderView>(this), client = m_apiClient, order, milestone, guard,
                   control = PressOutcome::Pressed(PressOutcome::pressedIn(sender()))](
                      const FirmLocalCounselMilestoneDelivery &body, const std::string &code,
                          std::function<void(std::exception_ptr)> ended) {
        if (!self)
            return;
        self->runWrite(
            [client, order, milestone, body](const FirmProfessionalNativeSession &session,
                                             const OneTimeCodeProvider &provider) {
                return submitLocalCounselServiceOrderDelivery(client, order, milestone, body, session, provider);
            },
            code, std::move(ended), *guard, QStringLiteral("里程碑交付已通过 step-up 写入。"), control);
    };
    auto *sheet = new LocalCounselDeliverySheet({ order, milestone }, std::move(submit),
                                                QStringLiteral("firm-delivery-") + qtText(makeLowerUUID()), this);
    *guard = sheet;
    m_deliverySheet = sheet;
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        if (m_deliverySheet == sheet)
            m_deliverySheet.clear();
        sheet->deleteLater();
    });
    sheet->open();
}

QWidget *LocalCounselServiceOrderView::shownPanel() const
{
    return m_content->currentWidget();
}

// Positions match those of m_orders, and an entry is null where the row has not been built yet, so
// callers must test each one.
std::vector<LocalCounselServiceOrderRow *> LocalCounselServiceOrderView::rows() const
{
    std::vector<LocalCounselServiceOrderRow *> built;
    for (QWidget *item : m_list->builtItems())
        built.push_back(static_cast<LocalCounselServiceOrderRow *>(item));
    return built;
}

// Call it after any change to m_orders or m_eventsByOrder, and with the new orders already in
// place, since setCount may build rows from them.
void LocalCounselServiceOrderView::applyRows()
{
    // Rows are updated in place: a reload or a write keeps the widgets of the rows it still shows.
    m_list->setCount(int(m_orders.size()));
    // Fetched after setCount, so that the positions fit the new number of orders; m_orders[i]
    // below is read without a bounds check of its own.
    const auto built = rows();
    for (std::size_t i = 0; i < built.size(); ++i) {
        if (!built[i])
            continue;
        const auto events = m_eventsByOrder.find(m_orders[i].id);
        built[i]->setOrder(m_orders[i], events == m_eventsByOrder.end() ? nullptr : &events->second);
    }
}

// Derives everything visible on the card, apart from the rows, from the members. It changes none
// of the data, so it can be called after any step.
void LocalCounselServiceOrderView::render()
{
    const bool hasSession = m_session && m_session->professionalSession().has_value();
    m_pill->setText(hasSession ? QStringLiteral("Step-up 写入") : QStringLiteral("原生会话未建立"));
    m_pill->setColor(hasSession ? MacTheme::success() : MacTheme::danger());
    m_refresh->setEnabled(hasSession && !m_isLoading);
    m_error->setVisible(m_errorMessage.has_value());
    m_error->setText(m_errorMessage.value_or(QString()));
    m_error->setToolTip(m_errorMessage ? m_errorToolTip : QString());
    m_success->setVisible(m_successMessage.has_value());
    m_success->setText(m_successMessage.value_or(QString()));
    // The order of the tests matters: a missing session outranks a running read, and a running
    // read outranks an empty queue. Orders still held from before are therefore not shown during a
    // reload.
    QWidget *page = !hasSession ? static_cast<QWidget *>(m_locked)
        : m_isLoading           ? static_cast<QWidget *>(m_loading)
        : m_orders.empty()      ? static_cast<QWidget *>(m_empty)
                                : m_list;
    m_content->setCurrentWidget(page);
    // A stacked widget takes its size from all its pages, not just the current one. Ignored takes
    // the hidden pages out of the height, so a short placeholder does not stand in the space of a
    // long list.
    for (int i = 0; i < m_content->count(); ++i)
        m_content->widget(i)->setSizePolicy(QSizePolicy::Preferred, m_content->widget(i) == page ? QSizePolicy::Preferred
                                                                                                  : QSizePolicy::Ignored);
    m_content->updateGeometry();
    // The constructor may reach this function before m_pressOutcome is made, so it is tested
    // first.
    if (m_pressOutcome)
        m_pressOutcome->update();
}

} // namespace varnel
