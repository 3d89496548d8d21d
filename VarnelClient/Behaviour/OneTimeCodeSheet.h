#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace varnel {

class OneTimeCodeBroker;

// What differs between the code sheets of the features: texts, looks and the rules of the field.
struct OneTimeCodeSheetConfiguration
{
    enum class SubmitLook { danger, prominent };
    enum class Dismissal { blocked, cancels };

    QString title;
    QString note;
    QString placeholder = QStringLiteral("6–8 位动态验证码");
    int spacing = 16; // between title, note, field and buttons
    int fieldMinimumHeight = 0;  // 0: the field's own height
    int cancelMinimumHeight = 0; // 0: 28 points
    SubmitLook submitLook = SubmitLook::danger;
    // "验证" is enabled while this holds for the typed text.
    std::function<bool(const QString &)> canSubmit;
    // Return in the field submits while this holds.
    std::function<bool(const QString &)> returnSubmits;
    // Every edit first goes through this (for instance: keep only the digits); the field shows the result.
    std::function<QString(const QString &)> normalizeInput = [](const QString &text) { return text; };
    // An edit the filter refuses is undone.
    std::function<bool(const QString &)> acceptsInput = [](const QString &) { return true; };
    // Escape and the window's close button: ignored, or the same as "取消".
    Dismissal dismissal = Dismissal::blocked;
};

// The modal sheet of a one-time-code broker: it opens (never exec) while the broker asks, shows one secure field
// bound to the broker's code, and closes when the broker stops asking. While it is shown it is the active window,
// with the code field focused when it opens. The typed code lives in the broker only. As it closes, where the
// keyboard is back in the window beneath is told once the write's outcome is.
class OneTimeCodeSheet : public QDialog
{
    Q_OBJECT

public:
    OneTimeCodeSheet(OneTimeCodeBroker *broker, OneTimeCodeSheetConfiguration configuration, QWidget *parent = nullptr);

    QLineEdit *field() const noexcept { return m_field; }
    QPushButton *submitButton() const noexcept { return m_submit; }
    QPushButton *cancelButton() const noexcept { return m_cancel; }

public Q_SLOTS:
    void reject() override;

private:
    void onPresentedChanged(bool presented);
    // Activation that went to a window this prompt blocks comes back to the prompt.
    void keepKeyboard();
    void onEdited(const QString &text);
    void render();

    QPointer<OneTimeCodeBroker> m_broker;
    OneTimeCodeSheetConfiguration m_configuration;
    QLineEdit *m_field;
    QPushButton *m_cancel;
    QPushButton *m_submit;
};

} // namespace varnel
