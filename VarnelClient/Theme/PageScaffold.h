#pragma once

#include <QString>
#include <QWidget>

#include <string>
#include <string_view>

class QVBoxLayout;

namespace varnel {

// Service and user text arrives as UTF-8.
inline QString qtText(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The shared frame of a full page: a vertical scroll view on the elevated background holding one column with
// 24 points of margin and 18 between its parts. Returns that column.
QVBoxLayout *makeScrollPage(QWidget *page);

// A label and its value on a faint rounded wash; the value is plain text, at most two lines.
class InfoRow : public QWidget
{
    Q_OBJECT

public:
    InfoRow(const QString &label, const QString &value, int labelWidth, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace varnel
