#pragma once

#include <QBoxLayout>

#include <array>

namespace varnel {

// A column of rows, each the column's width and as tall as it asks to be at that width, `spacing` apart, placed
// from the top. A layout pass asks each row only what its size cache already holds, and places only the rows
// whose place changed: rows added at the end are placed without laying the rows before them out again, so a row
// costs the same however many came before it. A box layout to whatever places a widget under a row.
class ColumnLayout : public QBoxLayout
{
    Q_OBJECT

public:
    explicit ColumnLayout(int spacing, QWidget *parent = nullptr);

    Qt::Orientations expandingDirections() const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    QSize maximumSize() const override { return QLayout::maximumSize(); }
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    int minimumHeightForWidth(int width) const override { return heightForWidth(width); }
    void setGeometry(const QRect &rect) override;
    void invalidate() override;

    // How tall `item` is in a column of `width`.
    static int rowHeight(QLayoutItem *item, int width);
    // How tall the row `item` is at `width`, having asked it what the column's next layout pass will ask at every
    // width the column was asked for: a row's measuring is done as it is built, and counts against that time.
    int measureRow(QLayoutItem *item, int width) const;

private:
    // The rows' heights at a width inside the margins.
    int measure(int width) const;
    void measureHints() const;

    // A layout pass asks for a few widths in turn (its own, its size hint's, its ancestors'): each is measured once
    // until the rows change, and kept to measure the rows added.
    struct Measure
    {
        int width = -1;
        int height = 0;
        bool known = false;
    };
    mutable std::array<Measure, 4> m_measures;
    mutable std::size_t m_nextMeasure = 0;
    mutable bool m_hintsKnown = false;
    mutable QSize m_sizeHint;
    mutable QSize m_minimumSize;
    mutable Qt::Orientations m_expanding;
    mutable bool m_heightForWidth = false;
};

} // namespace varnel
