#pragma once

#include "Theme/MacTheme.h"

#include <QColor>
#include <QLocale>
#include <QWidget>

class QLabel;

namespace varnel {

// A symbol on a rounded wash of its own colour: the identity tile of page headers and empty states.
class SymbolTile : public QWidget
{
    Q_OBJECT

public:
    SymbolTile(const QString &symbol, const MacTheme::ThemeColor &color, int edge, int symbolSize, qreal cornerRadius,
               QWidget *parent = nullptr);

    QString symbol() const { return m_symbol; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
    MacTheme::ThemeColor m_color;
    int m_symbolSize;
    qreal m_cornerRadius;
};

// A symbol followed by its text, as in metadata lines ("tag" + category). The text is plain text.
class SymbolLabel : public QWidget
{
    Q_OBJECT

public:
    // `maximumLines` as NaturalWidthLabel's: 0 for a text shown whole (a record's value, a notice).
    SymbolLabel(const QString &symbol, const QString &text, const QFont &font, const MacTheme::ThemeColor &color,
                QWidget *parent = nullptr, int maximumLines = 1);

    QString text() const;
    void setText(const QString &text);
    QString symbol() const { return m_symbol; }

private:
    QString m_symbol;
    QLabel *m_text;
};

// An amount in CNY in the currency style of the user's current locale (the system's): "¥12,800.50" in zh_CN,
// "CN¥12,800.50" in en_US, with CNY's two fraction digits.
QString formatCNY(double amount, const QLocale &locale = QLocale::system());

} // namespace varnel
