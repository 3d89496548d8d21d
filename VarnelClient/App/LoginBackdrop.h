#pragma once

#include <QWidget>

namespace varnel {

// The login screen's full-window background: a pale gradient crossed by faint diagonal lines.
class LoginBackdrop : public QWidget
{
    Q_OBJECT

public:
    explicit LoginBackdrop(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace varnel
