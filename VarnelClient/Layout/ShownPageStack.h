#pragma once

#include <QWidget>

class QStackedLayout;

namespace varnel {

// Pages over one another, as tall at a width as the page it shows. A QStackedWidget answers a width with its
// tallest page, shown or not, so a list of one row would stretch to the height of the empty state behind it. The
// keyboard on a page that gives way waits on the stack (see keepKeyboardOffLeavingPart).
class ShownPageStack : public QWidget
{
public:
    explicit ShownPageStack(QWidget *parent = nullptr);

    void addWidget(QWidget *page);
    void setCurrentWidget(QWidget *page);
    QWidget *currentWidget() const;
    int count() const;
    QWidget *widget(int index) const;

private:
    QStackedLayout *m_pages;
};

} // namespace varnel
