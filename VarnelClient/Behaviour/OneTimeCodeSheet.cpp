#include "Behaviour/OneTimeCodeSheet.h"

#include "Behaviour/SheetBehaviour.h"
#include "Behaviour/WriteButton.h"
#include "Theme/AccessibleUnit.h"
#include "Theme/MacButtonStyle.h"
#include "Theme/MacTheme.h"
#include "Theme/ThemeWidgets.h"
#include "Transport/OneTimeCodeBroker.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

namespace varnel {

using MacTheme::TextStyle;

OneTimeCodeSheet::OneTimeCodeSheet(OneTimeCodeBroker *broker, OneTimeCodeSheetConfiguration configuration,
                                   QWidget *parent)
    : QDialog(parent), m_broker(broker), m_configuration(std::move(configuration))
{
    setObjectName(QStringLiteral("oneTimeCodeSheet"));
    setModal(true);
    setWindowTitle(m_configuration.title);
    setFixedWidth(420);
    setAutoFillBackground(true);
    MacTheme::setBackground(this, MacTheme::elevatedBackground);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(m_configuration.spacing);
    auto *title = MacTheme::label(m_configuration.title, MacTheme::font(TextStyle::title2, QFont::DemiBold),
                                  MacTheme::primaryText(), this);
    title->setObjectName(QStringLiteral("codeSheetTitle"));
    title->setWordWrap(true);
    column->addWidget(title);
    auto *note = MacTheme::label(m_configuration.note, MacTheme::font(TextStyle::footnote), MacTheme::secondaryText(), this);
    note->setObjectName(QStringLiteral("codeSheetNote"));
    note->setWordWrap(true);
    column->addWidget(note);

    m_field = roundedField(m_configuration.placeholder, this);
    m_field->setObjectName(QStringLiteral("codeField"));
    m_field->setEchoMode(QLineEdit::Password);
    if (m_configuration.fieldMinimumHeight > 0)
        m_field->setMinimumHeight(m_configuration.fieldMinimumHeight);
    column->addWidget(m_field);

    auto *buttons = new QHBoxLayout;
    m_cancel = new QPushButton(QStringLiteral("取消"), this);
    m_cancel->setObjectName(QStringLiteral("codeCancelButton"));
    m_cancel->setAutoDefault(false);
    MacSoftButtonStyle::apply(m_cancel, MacTheme::actionBlue(),
                              m_configuration.cancelMinimumHeight > 0 ? m_configuration.cancelMinimumHeight : 28);
    buttons->addWidget(m_cancel);
    buttons->addStretch(1);
    m_submit = new QPushButton(QStringLiteral("验证"), this);
    m_submit->setObjectName(QStringLiteral("codeSubmitButton"));
    guardWriteButton(m_submit);
    m_submit->setAutoDefault(false);
    if (m_configuration.submitLook == OneTimeCodeSheetConfiguration::SubmitLook::danger)
        MacPrimaryButtonStyle::apply(m_submit, MacTheme::danger(), Qt::white, 44);
    else
        MacPrimaryButtonStyle::apply(m_submit, MacTheme::actionBlue(), Qt::white, 28);
    buttons->addWidget(m_submit);
    column->addLayout(buttons);

    connect(m_field, &QLineEdit::textEdited, this, &OneTimeCodeSheet::onEdited);
    connect(m_field, &QLineEdit::returnPressed, this, [this] {
        if (m_broker && m_configuration.returnSubmits(m_broker->code()))
            m_broker->submit();
    });
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (m_broker)
            m_broker->cancel();
    });
    connect(m_submit, &QPushButton::clicked, this, [this] {
        if (m_broker && m_configuration.canSubmit(m_broker->code()))
            m_broker->submit();
    });
    // The field's own Return rule decides; Return elsewhere in the sheet does nothing.
    applySheetBehaviour(this, nullptr);
    // The window system may activate a window this prompt blocks (a click on the sheet beneath, the second press of
    // the double-click that opened it); the prompt takes the keyboard back once that activation has settled.
    connect(qApp, &QGuiApplication::focusWindowChanged, this,
            [this] { QTimer::singleShot(0, this, &OneTimeCodeSheet::keepKeyboard); });
    if (m_broker) {
        connect(m_broker, &OneTimeCodeBroker::presentedChanged, this, &OneTimeCodeSheet::onPresentedChanged);
        connect(m_broker, &OneTimeCodeBroker::codeChanged, this, [this](const QString &code) {
            if (m_field->text() != code)
                m_field->setText(code);
            render();
        });
    }
    render();
}

void OneTimeCodeSheet::reject()
{
    // Escape and the close button: a sheet that may not be dismissed stays; otherwise it is "取消".
    if (m_configuration.dismissal == OneTimeCodeSheetConfiguration::Dismissal::cancels && m_broker)
        m_broker->cancel();
}

void OneTimeCodeSheet::onPresentedChanged(bool presented)
{
    if (presented) {
        m_field->setText(m_broker ? m_broker->code() : QString());
        render();
        // Window modal: the sheet beneath and the window under it take no input while the prompt asks.
        open();
        raise();
        activateWindow();
        m_field->setFocus(Qt::OtherFocusReason);
    } else if (isVisible()) {
        // The write goes on with the code, or ends as cancelled: a reader hears its outcome first, then where the
        // keyboard is back in the window beneath.
        if (QWidget *owner = parentWidget())
            keyboardToldAfterOutcome(owner->window());
        done(QDialog::Accepted);
    }
}

void OneTimeCodeSheet::keepKeyboard()
{
    const QWidget *active = QApplication::activeWindow();
    if (!isVisible() || !active || active == this)
        return;
    for (const QWidget *owner = parentWidget(); owner; owner = owner->parentWidget()) {
        if (owner->window() == active) {
            raise();
            activateWindow();
            return;
        }
    }
}

void OneTimeCodeSheet::onEdited(const QString &edited)
{
    if (!m_broker)
        return;
    const QString text = m_configuration.normalizeInput(edited);
    if (text != edited)
        m_field->setText(text);
    if (!m_configuration.acceptsInput(text)) {
        m_field->setText(m_broker->code());
        return;
    }
    m_broker->setCode(text);
    render();
}

void OneTimeCodeSheet::render()
{
    m_submit->setEnabled(m_broker && m_broker->isWaiting() && m_configuration.canSubmit(m_broker->code()));
}

} // namespace varnel
