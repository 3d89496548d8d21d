#pragma once

#include <QFrame>

class QVBoxLayout;

namespace varnel {

class EasedValue;

// The rounded card container. Content goes into contentLayout(), whose margins are the card's padding; the card
// takes the full width offered and keeps its content at the top. An interactive card lights up under the
// pointer: blue stroke, brighter wash, deeper shadow.
class MacCard : public QFrame
{
    Q_OBJECT

public:
    static constexpr qreal cornerRadius = 10;

    explicit MacCard(int padding = 16, bool isInteractive = false, QWidget *parent = nullptr);

    QVBoxLayout *contentLayout() const noexcept { return m_layout; }
    bool isInteractive() const noexcept { return m_isInteractive; }
    bool isHovered() const noexcept { return m_isHovered; }
    bool isHighlighted() const noexcept { return m_isHovered && m_isInteractive; }
    // 1.004 while highlighted and motion is not reduced, else 1.0. Widgets cannot scale their children, so the
    // growth (under two pixels) is reported here but not drawn.
    qreal scale() const;
    // The shadow it paints under itself: deeper and darker while highlighted.
    qreal shadowOffset() const;
    QColor shadowColor() const;

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void setHovered(bool hovered);
    void applyHighlight();

    QVBoxLayout *m_layout;
    const bool m_isInteractive;
    bool m_isHovered = false;
    EasedValue *m_highlight;
};

} // namespace varnel
