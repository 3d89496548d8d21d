#pragma once

#include "Workspace/FirmSection.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>

#include <map>
#include <optional>
#include <vector>

class QScrollArea;

namespace varnel {

class EasedValue;

// One row of the sidebar: selection bar, symbol and title; tinted under the pointer.
class SidebarSectionButton : public QAbstractButton
{
    Q_OBJECT

public:
    SidebarSectionButton(FirmSection section, QWidget *parent = nullptr);

    FirmSection section() const noexcept { return m_section; }
    void setSelected(bool selected);
    bool isSelected() const noexcept { return m_isSelected; }
    // Whether the row was left a moment ago, so recently that a reader slower than the keys may still be about to
    // ask the object it was told of how it is.
    bool leftJustNow() const;
    bool isHovered() const noexcept { return m_isHovered; }
    // 1.01 while hovered and not selected, unless motion is reduced.
    qreal scale() const;
    // How far the row has eased towards hovered and towards selected, from 0 to 1.
    qreal hoverProgress() const;
    qreal selectionProgress() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    FirmSection m_section;
    bool m_isSelected = false;
    bool m_isHovered = false;
    QElapsedTimer m_left;
    EasedValue *m_hover;
    EasedValue *m_selection;
};

// Every section under its group heading, in declaration order. Pressing a row asks for that selection; the
// selection itself lives in the workspace store.
// From the keyboard the sidebar is one list, as the desktop's lists are: one Tab stop, the selected row; the arrows
// (Up and Down, Home and End) move to another row and choose it, so the selection follows the keyboard.
class FirmSidebarView : public QWidget
{
    Q_OBJECT

public:
    explicit FirmSidebarView(FirmSection selection, QWidget *parent = nullptr);

    // Chooses the row of `section` and brings it into view, whatever chose it.
    void setSelection(FirmSection section);
    SidebarSectionButton *button(FirmSection section) const;
    // The keyboard goes to the selected row, its ring showing.
    void takeKeyboard();

Q_SIGNALS:
    void sectionChosen(FirmSection section);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Chooses the section of `row` and then, with a reason, moves the keyboard to it.
    void choose(SidebarSectionButton *row, std::optional<Qt::FocusReason> takesKeyboard);
    // Scrolls the column to show `row`, with its group's heading when it is the group's first row.
    void showRow(SidebarSectionButton *row);

    std::map<FirmSection, SidebarSectionButton *> m_buttons;
    // In the order shown, top to bottom.
    std::vector<SidebarSectionButton *> m_rows;
    QScrollArea *m_scroll = nullptr;
    // The row the pointer last went down on.
    QPointer<SidebarSectionButton> m_pressed;
};

// The toolbar capsule with the workspace's sync state.
class SyncStatusBadge : public QWidget
{
    Q_OBJECT

public:
    explicit SyncStatusBadge(QWidget *parent = nullptr);

    void setState(const QString &label, const QColor &color, bool isRefreshing, bool isWarning);
    // The label as shown.
    QString label() const { return m_label; }
    bool isRefreshing() const noexcept { return m_isRefreshing; }
    bool isWarning() const noexcept { return m_isWarning; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    QString m_label;
    QColor m_color;
    bool m_isRefreshing = false;
    bool m_isWarning = false;
    int m_spinTimer = 0;
    int m_spinAngle = 0;
};

} // namespace varnel
