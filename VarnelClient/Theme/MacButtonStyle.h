#pragma once

#include <QColor>
#include <QProxyStyle>

class QAbstractButton;
class QGraphicsDropShadowEffect;
class QStyleOptionToolButton;

namespace varnel {

class EasedValue;

// The look of one button: a rounded shape with its label (icon, then text) centred, at least minHeight tall,
// fainter when disabled, shrinking slightly while pressed unless motion is reduced. Each instance belongs to the
// one button it was applied to (it is that button's child); apply it once. Works for QPushButton and QToolButton.
// Texts follow Qt's mnemonic rule: pass "&&" for a literal "&" (escape service text so it makes no shortcut).
class MacButtonStyle : public QProxyStyle
{
    Q_OBJECT

public:
    enum class Kind { primary, soft };

    Kind kind() const noexcept { return m_kind; }
    QColor tint() const { return m_tint; }
    QColor foreground() const { return m_foreground; }
    int minHeight() const noexcept { return m_minHeight; }

    // Draws the icon after the text (a "continue" arrow); `shift` nudges the icon sideways.
    void setIconTrailing(bool trailing);
    void setIconShift(qreal shift);
    qreal iconShift() const noexcept { return m_iconShift; }
    // 0 at rest, 1 fully pressed (eased).
    qreal pressProgress() const;
    // The scale the shape is drawn at right now.
    qreal scale() const;

    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                            const QWidget *widget = nullptr) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &contentsSize,
                           const QWidget *widget = nullptr) const override;

protected:
    MacButtonStyle(Kind kind, QAbstractButton *button, QColor tint, QColor foreground, int minHeight);
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Label;

    static Label toolButtonLabel(const QStyleOptionToolButton &option);
    void paintButton(const QStyleOption &option, const Label &label, QPainter *painter, const QWidget *widget) const;
    QSize labelSize(const Label &label, const QFontMetrics &metrics) const;
    void updateShadow();
    EasedValue *press();

    const Kind m_kind;
    QAbstractButton *const m_button;
    const QColor m_tint;
    const QColor m_foreground;
    const int m_minHeight;
    bool m_iconTrailing = false;
    qreal m_iconShift = 0;
    EasedValue *m_press = nullptr;
    QGraphicsDropShadowEffect *m_shadow = nullptr;
};

// Filled button: `foreground` on `tint`, with a soft shadow of the tint.
class MacPrimaryButtonStyle : public MacButtonStyle
{
    Q_OBJECT

public:
    static MacPrimaryButtonStyle *apply(QAbstractButton *button, const QColor &tint, const QColor &foreground,
                                        int minHeight);

private:
    MacPrimaryButtonStyle(QAbstractButton *button, const QColor &tint, const QColor &foreground, int minHeight);
};

// Tinted button: the tint on a light wash of itself.
class MacSoftButtonStyle : public MacButtonStyle
{
    Q_OBJECT

public:
    static MacSoftButtonStyle *apply(QAbstractButton *button, const QColor &tint, int minHeight);

private:
    MacSoftButtonStyle(QAbstractButton *button, const QColor &tint, int minHeight);
};

} // namespace varnel
