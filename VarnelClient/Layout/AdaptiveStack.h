#pragma once

#include <QHash>
#include <QLayout>
#include <QWidget>

namespace varnel {

// Lays its items side by side when the width it gets holds them all at their preferred widths, else stacks them
// in a leading-aligned column. Its minimum is the column's, so parents may squeeze it into the column.
class AdaptiveStackLayout : public QLayout
{
    Q_OBJECT

public:
    explicit AdaptiveStackLayout(QWidget *parent = nullptr);
    ~AdaptiveStackLayout() override;

    // Flexible space that takes the spare width side by side and nothing in the column.
    void addStretch();
    // An item that, side by side, also takes the spare width (shared with the stretches).
    void addFillingWidget(QWidget *widget);
    // Side by side, the widget is at most `width` wide; stacked, it has no such limit.
    void setRowMaximumWidth(QWidget *widget, int width);
    void setSpacings(int sideBySide, int stacked);
    // Side by side, items are centred vertically unless told Qt::AlignTop.
    void setRowAlignment(Qt::Alignment alignment);
    bool isSideBySide() const noexcept { return m_sideBySide; }
    // The width the side-by-side arrangement needs.
    int sideBySideWidth() const;

    void addItem(QLayoutItem *item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect &rect) override;

Q_SIGNALS:
    // The arrangement switched between side by side and stacked.
    void arrangementChanged(bool sideBySide);

private:
    QList<QLayoutItem *> visibleItems() const;
    // An item's preferred width side by side: its size hint within its row limit.
    int rowWidth(const QLayoutItem *item) const;
    // At `width`, filling items count with their share of the spare width.
    int rowHeight(int width) const;
    int fillingShare(int width) const;
    int columnHeight(int width) const;

    QList<QLayoutItem *> m_items;
    QList<QLayoutItem *> m_fillingItems;
    QHash<const QWidget *, int> m_rowMaximumWidths;
    Qt::Alignment m_rowAlignment = Qt::AlignVCenter;
    int m_rowSpacing = 10;
    int m_columnSpacing = 6;
    bool m_sideBySide = true;
};

// A widget holding an AdaptiveStackLayout, for callers that want a ready container.
class AdaptiveStack : public QWidget
{
    Q_OBJECT

public:
    explicit AdaptiveStack(QWidget *parent = nullptr);

    void addWidget(QWidget *widget) { m_layout->addWidget(widget); }
    void addFillingWidget(QWidget *widget) { m_layout->addFillingWidget(widget); }
    void addStretch() { m_layout->addStretch(); }
    void setRowMaximumWidth(QWidget *widget, int width) { m_layout->setRowMaximumWidth(widget, width); }
    AdaptiveStackLayout *stackLayout() const noexcept { return m_layout; }
    void setSpacing(int sideBySide, int stacked) { m_layout->setSpacings(sideBySide, stacked); }
    void setRowAlignment(Qt::Alignment alignment) { m_layout->setRowAlignment(alignment); }
    bool isSideBySide() const noexcept { return m_layout->isSideBySide(); }
    int sideBySideWidth() const { return m_layout->sideBySideWidth(); }

private:
    AdaptiveStackLayout *m_layout;
};

} // namespace varnel
