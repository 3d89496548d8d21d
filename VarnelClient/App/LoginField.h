#pragma once

#include <QLineEdit>
#include <QWidget>

namespace varnel {

class EasedValue;

// One labelled input row of the login form: the title above a rounded field whose border and glow follow the
// keyboard focus.
class LoginField : public QWidget
{
    Q_OBJECT

public:
    explicit LoginField(const QString &title, QWidget *parent = nullptr);

    QLineEdit *input() const noexcept { return m_input; }
    QString text() const { return m_input->text(); }
    // Empties the field and its undo history, so a cleared secret cannot be brought back with undo.
    void clear() { m_input->setText(QString()); }
    bool isFocused() const noexcept { return m_isFocused; }

protected:
    LoginField(const QString &title, QLineEdit::EchoMode echoMode, QWidget *parent);
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class Frame;

    QLineEdit *m_input;
    Frame *m_frame;
    EasedValue *m_focus;
    bool m_isFocused = false;
};

// The same row with a masked input (password, one-time code).
class LoginSecureField : public LoginField
{
    Q_OBJECT

public:
    explicit LoginSecureField(const QString &title, QWidget *parent = nullptr);
};

} // namespace varnel
