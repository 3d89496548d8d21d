#pragma once

#include "Theme/MacTheme.h"

#include <QColor>
#include <QMargins>
#include <QString>
#include <QWidget>

#include <string>
#include <string_view>

class QLabel;
class QVBoxLayout;

namespace varnel {

// Service and user text arrives as UTF-8.
inline QString qtText(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The shared frame of a full page: a vertical scroll view holding one column, by default on the elevated
// background with 24 points of margin and 18 between its parts. Returns that column.
QVBoxLayout *makeScrollPage(QWidget *page, const MacTheme::ThemeColor &background = MacTheme::elevatedBackground,
                            QMargins margins = { 24, 24, 24, 24 }, int spacing = 18);

// A label and its value on a faint rounded wash; the value is plain text on at most `maximumLines` lines (as a
// NaturalWidthLabel counts them: wholeText shows all of it).
class InfoRow : public QWidget
{
    Q_OBJECT

public:
    InfoRow(const QString &label, const QString &value, int labelWidth, int maximumLines = 2, QWidget *parent = nullptr);

    QString value() const;
    void setValue(const QString &value);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_value;
};

} // namespace varnel
