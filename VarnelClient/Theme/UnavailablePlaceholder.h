#pragma once

#include <QString>
#include <QWidget>

class QLabel;

namespace varnel {

// "Nothing to show here": a large faint symbol, a title and an optional description, centred. For screens that
// need a sign-in, an account or a record they do not have.
class UnavailablePlaceholder : public QWidget
{
    Q_OBJECT

public:
    UnavailablePlaceholder(const QString &title, const QString &symbol, const QString &description = {},
                           QWidget *parent = nullptr);

    QString title() const;
    QString symbol() const { return m_symbol; }
    QString description() const;

private:
    QString m_symbol;
    QLabel *m_symbolLabel;
    QLabel *m_titleLabel;
    QLabel *m_descriptionLabel;
};

} // namespace varnel
