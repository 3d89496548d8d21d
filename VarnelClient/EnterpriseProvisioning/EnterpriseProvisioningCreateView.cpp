/*
 * Builds a modal form from a ready list of clients, plans and lawyers and turns what is entered
 * into one request. Control signals write into m_draft, while the end date is kept apart in
 * m_sponsorEndAt; most handlers then call render(), which derives the button and error line from
 * the current state. create() adds the date to a copy of the draft and hands the request to
 * m_submit, whose completion either accepts the dialog or shows the failure and allows another
 * try. The clock is passed in, so the default end date and the earliest date follow the caller's
 * idea of now.
 */
#include "EnterpriseProvisioning/EnterpriseProvisioningCreateView.h"

#include "Behaviour/SheetBehaviour.h"
#include "Behaviour/WriteButton.h"
#include "EnterpriseProvisioning/EnterpriseProvisioningCalls.h"
#include "Layout/PageScaffold.h"
#include "Layout/PageScaffold.h"
#include "Theme/AccessibleUnit.h"
#include "Theme/MacButtonStyle.h"
#include "Theme/MacTheme.h"
#include "Theme/ServiceText.h"
#include "Theme/ThemeWidgets.h"
#include "Transport/ValueForms.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <chrono>

namespace varnel {

namespace {

// Within what a picker entry holds (see addPickerItem), so a plan's price after its name stays whole.
constexpr int choiceTextWidth = 360;

// The style is handed over as a function, not a finished string, so the line's colour can be
// worked out again when the theme changes.
QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(1);
    MacTheme::setThemedStyleSheet(line, [] {
        return QStringLiteral("background: %1; border: none;")
            .arg(MacTheme::withOpacity(MacTheme::primaryText(), 0.10).name(QColor::HexArgb));
    });
    return line;
}

// The first entry carries an empty ID, so a picker left on it puts no choice into the draft.
QComboBox *picker(QWidget *parent, const QString &name)
{
    auto *combo = new QComboBox(parent);
    combo->setObjectName(name);
    combo->setFont(MacTheme::font(MacTheme::TextStyle::body));
    combo->setMinimumHeight(28);
    // A runaway name never sets the sheet's width.
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo->setMinimumContentsLength(16);
    combo->addItem(QStringLiteral("请选择"), QString());
    return combo;
}

// The ID is attached to the last entry, which relies on addPickerItem appending exactly one at the
// end. It is stored as a QString because the handlers read it back with toString().
void addChoice(QComboBox *combo, const QString &text, const std::string &value)
{
    addPickerItem(combo, text);
    combo->setItemData(combo->count() - 1, qtText(value));
}

QLineEdit *field(QWidget *parent, const QString &name)
{
    QLineEdit *edit = roundedField(QString(), parent);
    edit->setObjectName(name);
    return edit;
}

// The epoch count is independent of the time zone, so a local 08:00 at UTC+8 is sent as 00:00 UTC.
// Widening milliseconds to microseconds loses nothing: 1 ms becomes 1000 µs.
std::string utcText(const QDateTime &instant)
{
    using namespace std::chrono;
    return formatRFC3339(Instant { duration_cast<microseconds>(milliseconds(instant.toMSecsSinceEpoch())) });
}

} // namespace

// The controls are filled before their signals are connected, so adding entries and setting the
// date run no handler against half-built members. The closing render() gives the submit button its
// first text and state. An empty clock falls back to the system's local time.
EnterpriseProvisioningCreateView::EnterpriseProvisioningCreateView(EnterpriseProvisioningOptions options,
                                                                   Submit submit, QWidget *parent, Clock clock)
    : QDialog(parent), m_options(std::move(options)), m_submit(std::move(submit)),
      m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTime(); }))
{
    setObjectName(QStringLiteral("enterpriseProvisioningCreateView"));
    setWindowTitle(QStringLiteral("为企业客户开通企业版"));
    setModal(true);
    setFixedSize(620, 600);

    // Read once, so the default end and the earliest date come from the same instant. A year after
    // 29 February lands on 28 February.
    const QDateTime now = m_clock();
    m_sponsorEndAt = now.addYears(1);
    if (!m_sponsorEndAt.isValid())
        m_sponsorEndAt = now;

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    QLabel *title = MacTheme::label(QStringLiteral("为企业客户开通企业版"),
                                    MacTheme::font(MacTheme::TextStyle::title2, QFont::DemiBold),
                                    MacTheme::primaryText(), this);
    auto *titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(22, 22, 22, 22);
    titleRow->addWidget(title);
    layout->addLayout(titleRow);
    layout->addWidget(divider(this));

    auto *scroll = new QScrollArea(this);
    // It holds the form's stops and is none itself: a press on its bar (a drag) leaves the keyboard where it is.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *formHost = new QWidget(scroll);
    auto *form = new QFormLayout(formHost);
    form->setContentsMargins(22, 18, 22, 18);
    form->setHorizontalSpacing(14);
    form->setVerticalSpacing(12);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setRowWrapPolicy(QFormLayout::DontWrapRows);

    m_clientPicker = picker(formHost, QStringLiteral("clientPicker"));
    for (const EnterpriseClientOption &client : m_options.clients)
        addChoice(m_clientPicker, qtText(client.name), client.id);
    m_planPicker = picker(formHost, QStringLiteral("planPicker"));
    for (const EnterprisePlanOption &plan : m_options.plans) {
        // The price goes after the name even when the name runs long.
        const QString suffix = qtText(yearlyPriceSuffix(plan.yearlyPrice).value_or(""));
        // The name gets what the price leaves over: with a suffix 60 pixels wide, it is elided at
        // 300 of the 360.
        const QString name = m_planPicker->fontMetrics().elidedText(
            qtText(plan.name), Qt::ElideRight, choiceTextWidth - m_planPicker->fontMetrics().horizontalAdvance(suffix));
        // The isolate characters U+2068 and U+2069 keep a right-to-left plan name from reordering
        // the price behind it.
        addChoice(m_planPicker, QChar(0x2068) + name + QChar(0x2069) + suffix, plan.id);
    }
    m_lawyerPicker = picker(formHost, QStringLiteral("lawyerPicker"));
    for (const EnterpriseServiceLawyerOption &lawyer : m_options.serviceLawyers)
        addChoice(m_lawyerPicker, qtText(lawyer.name), lawyer.userID);

    m_creditCode = field(formHost, QStringLiteral("creditCodeField"));
    m_contactName = field(formHost, QStringLiteral("contactNameField"));
    m_contactPhone = field(formHost, QStringLiteral("contactPhoneField"));
    m_contactEmail = field(formHost, QStringLiteral("contactEmailField"));

    m_datePicker = new QDateEdit(formHost);
    m_datePicker->setObjectName(QStringLiteral("sponsorEndPicker"));
    m_datePicker->setCalendarPopup(true);
    m_datePicker->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    m_datePicker->setMinimumHeight(28);
    m_datePicker->setMinimumDate(now.date());
    m_datePicker->setDate(m_sponsorEndAt.date());

    // Each control is read by its row's label.
    const auto addRow = [formHost, form](const char *text, QWidget *control) {
        QLabel *label = MacTheme::label(QString::fromUtf8(text), MacTheme::font(MacTheme::TextStyle::body),
                                        MacTheme::primaryText(), formHost);
        label->setBuddy(control);
        form->addRow(label, control);
    };
    addRow("企业客户", m_clientPicker);
    addRow("律所渠道套餐", m_planPicker);
    addRow("服务律师", m_lawyerPicker);
    addRow("统一社会信用代码", m_creditCode);
    addRow("联系人", m_contactName);
    addRow("联系电话（可选）", m_contactPhone);
    addRow("联系邮箱", m_contactEmail);
    addRow("赞助结束时间", m_datePicker);

    QLabel *note = MacTheme::label(
        QStringLiteral("律所只能查看企业身份、联系人、套餐、状态、期限和服务律师，不会自动获得企业业务数据访问权。"),
        MacTheme::font(MacTheme::TextStyle::caption), MacTheme::secondaryText(), formHost);
    note->setWordWrap(true);
    form->addRow(note);

    m_error = new NaturalWidthLabel({}, MacTheme::font(MacTheme::TextStyle::callout), MacTheme::danger(), 0, formHost);
    m_error->setObjectName(QStringLiteral("formError"));
    readAsAlert(m_error);
    form->addRow(m_error);
    scroll->setWidget(formHost);
    layout->addWidget(scroll, 1);
    layout->addWidget(divider(this));

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(18, 18, 18, 18);
    m_cancel = new QPushButton(QStringLiteral("取消"), this);
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    MacSoftButtonStyle::apply(m_cancel, MacTheme::slate(), 30);
    buttons->addWidget(m_cancel);
    buttons->addStretch(1);
    m_submitButton = new QPushButton(this);
    m_submitButton->setObjectName(QStringLiteral("submitButton"));
    guardWriteButton(m_submitButton);
    MacPrimaryButtonStyle::apply(m_submitButton, MacTheme::actionBlue(), Qt::white, 30);
    buttons->addWidget(m_submitButton);
    layout->addLayout(buttons);
    applySheetBehaviour(this, m_submitButton);

    // The pointer to member lets one handler serve four fields. Every edit reaches the draft at
    // once and validity is judged again, so the button follows the typing.
    const auto bind = [this](QLineEdit *edit, std::string EnterpriseProvisioningDraft::*member) {
        connect(edit, &QLineEdit::textChanged, this, [this, member](const QString &text) {
            m_draft.*member = text.toStdString();
            render();
        });
    };
    bind(m_creditCode, &EnterpriseProvisioningDraft::creditCode);
    bind(m_contactName, &EnterpriseProvisioningDraft::contactName);
    bind(m_contactPhone, &EnterpriseProvisioningDraft::contactPhone);
    bind(m_contactEmail, &EnterpriseProvisioningDraft::contactEmail);
    connect(m_clientPicker, &QComboBox::currentIndexChanged, this, &EnterpriseProvisioningCreateView::chooseClient);
    connect(m_planPicker, &QComboBox::currentIndexChanged, this, [this](int) {
        m_draft.planID = m_planPicker->currentData().toString().toStdString();
        render();
    });
    connect(m_lawyerPicker, &QComboBox::currentIndexChanged, this, [this](int) {
        m_draft.lawyerID = m_lawyerPicker->currentData().toString().toStdString();
        render();
    });
    connect(m_datePicker, &QDateEdit::dateChanged, this, &EnterpriseProvisioningCreateView::chooseDate);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_submitButton, &QPushButton::clicked, this, &EnterpriseProvisioningCreateView::create);
    render();
}

// Judges the draft without the chosen end date, which is written only into the copy made by
// create().
bool EnterpriseProvisioningCreateView::isValid() const
{
    return m_draft.isValid();
}

void EnterpriseProvisioningCreateView::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    refreshMinimumDate();
}

void EnterpriseProvisioningCreateView::refreshMinimumDate()
{
    // Today moves on while a sheet stays open; the bound is taken again whenever it is shown.
    const QSignalBlocker blocker(m_datePicker);
    m_datePicker->setMinimumDate(m_clock().date());
    // The blocker keeps dateChanged quiet, so the date is passed on by hand. If the picker held 1
    // March and today is 2 March, the new minimum moves it to 2 March and m_sponsorEndAt has to
    // follow.
    chooseDate(m_datePicker->date());
}

// Choosing a client overwrites the draft's contact data through prefill() and copies the result
// into the fields. An ID that matches no client still replaces the draft's client ID but leaves
// the fields as they are.
void EnterpriseProvisioningCreateView::chooseClient(int index)
{
    const std::string id = m_clientPicker->itemData(index).toString().toStdString();
    m_draft.clientID = id;
    for (const EnterpriseClientOption &client : m_options.clients) {
        if (client.id != id)
            continue;
        m_draft.prefill(client);
        // The draft already holds these values. Without the blockers each setText() could write
        // its field back and render again; a single render() after the loop is enough.
        const QSignalBlocker b1(m_creditCode), b2(m_contactName), b3(m_contactPhone), b4(m_contactEmail);
        m_creditCode->setText(qtText(m_draft.creditCode));
        m_contactName->setText(qtText(m_draft.contactName));
        m_contactPhone->setText(qtText(m_draft.contactPhone));
        m_contactEmail->setText(qtText(m_draft.contactEmail));
        break;
    }
    render();
}

// With a default of 10 March 14:30, picking 1 April gives 1 April 14:30. Picking the day already
// held changes nothing, so the original instant stays whole.
void EnterpriseProvisioningCreateView::chooseDate(QDate date)
{
    // Another day keeps the time of day of the default instant.
    if (date.isValid() && date != m_sponsorEndAt.date())
        m_sponsorEndAt = QDateTime(date, m_sponsorEndAt.time());
}

// Callers can reach this without the button, so the guard repeats the conditions that render()
// uses to enable it. The flag is set before m_submit runs, so a completion that comes back
// immediately still finds it set and can clear it.
void EnterpriseProvisioningCreateView::create()
{
    if (m_isSubmitting || !isValid())
        return;
    m_isSubmitting = true;
    m_errorMessage.reset();
    render();
    // The date goes into a copy, so m_draft keeps only what the form's handlers put there.
    EnterpriseProvisioningDraft draft = m_draft;
    draft.sponsorEndAt = utcText(m_sponsorEndAt);
    // The cancel button stays enabled during a submission, so the dialog may be destroyed before
    // the answer comes. The weak pointer then turns the completion into a no-op.
    QPointer<EnterpriseProvisioningCreateView> self(this);
    m_submit(draft.request(), [self](std::exception_ptr error) {
        if (!self)
            return;
        if (!error) {
            // The flag is cleared after accept(), so code run by the dialog's closing signals
            // still sees a submission in progress.
            self->accept();
            self->m_isSubmitting = false;
            return;
        }
        self->m_errorMessage = genericErrorDescription(error);
        // Cleared before render(), which would otherwise leave the button disabled and showing the
        // progress text.
        self->m_isSubmitting = false;
        self->render();
    });
}

// Derives the button and error line from m_isSubmitting, m_draft and m_errorMessage, so call it
// after changing one of them. An error stays visible while the user edits, until the next create()
// resets it.
void EnterpriseProvisioningCreateView::render()
{
    m_submitButton->setText(m_isSubmitting ? QStringLiteral("提交中…") : QStringLiteral("生成企业邀请"));
    m_submitButton->setEnabled(!m_isSubmitting && isValid());
    m_error->setVisible(m_errorMessage.has_value());
    m_error->setText(m_errorMessage ? boundedErrorText(*m_errorMessage) : QString());
    m_error->setToolTip(m_errorMessage ? boundedErrorToolTip(*m_errorMessage) : QString());
}

} // namespace varnel
