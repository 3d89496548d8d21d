#pragma once

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QProxyStyle>

class QAbstractButton;
class QCheckBox;
class QStyleOptionButton;
class QStyleOptionToolButton;

namespace varnel {

// The look of a button: a rounded shape with its label (icon, then text) centred, at least minHeight tall,
// fainter when disabled, shrinking slightly while pressed unless motion is reduced. One style serves every button
// of the same look (lists hold thousands of buttons); what belongs to one button (its press, where its icon goes)
// is kept with that button. Works for QPushButton and QToolButton.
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

    // Draws the icon of `button` after the text (a "continue" arrow); `shift` nudges it sideways.
    static void setIconTrailing(QAbstractButton *button, bool trailing);
    static void setIconShift(QAbstractButton *button, qreal shift);
    static qreal iconShift(const QAbstractButton *button);
    // 0 at rest, 1 fully pressed (eased).
    static qreal pressProgress(const QAbstractButton *button);
    // The scale `button` is drawn at right now.
    qreal scale(const QAbstractButton *button) const;

    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                            const QWidget *widget = nullptr) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &contentsSize,
                           const QWidget *widget = nullptr) const override;

protected:
    // Gives `button` the look; the style of each look is made at its first use and lives as long as the application.
    static MacButtonStyle *applyLook(QAbstractButton *button, Kind kind, const QColor &tint, const QColor &foreground,
                                     int minHeight);
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Label;
    class ButtonState;

    MacButtonStyle(Kind kind, QColor tint, QColor foreground, int minHeight);
    static Label toolButtonLabel(const QStyleOptionToolButton &option);
    static ButtonState *stateOf(const QAbstractButton *button);
    static ButtonState *madeStateOf(QAbstractButton *button);
    static void pressTo(QAbstractButton *button, qreal target);
    static const QAbstractButton *ownButton(const QWidget *widget);
    void paintButton(const QStyleOption &option, const Label &label, QPainter *painter,
                     const QAbstractButton *button) const;
    QSize labelSize(const Label &label, const QFontMetrics &metrics, const QFont &font) const;
    void updateShadow(QAbstractButton *button) const;

    const Kind m_kind;
    const QColor m_tint;
    const QColor m_foreground;
    const int m_minHeight;
    const QFont m_font;
};

// Filled button: `foreground` on `tint`, with a soft shadow of the tint.
class MacPrimaryButtonStyle : public MacButtonStyle
{
public:
    static MacButtonStyle *apply(QAbstractButton *button, const QColor &tint, const QColor &foreground,
                                 int minHeight);
};

// Tinted button: the tint on a light wash of itself.
class MacSoftButtonStyle : public MacButtonStyle
{
public:
    static MacButtonStyle *apply(QAbstractButton *button, const QColor &tint, int minHeight);
};

// The checkbox every screen shows: the platform's box, its edge drawn so that an unticked box stands out in the
// dark appearance too, and kept with its text clear of the focus ring drawn inside the checkbox's edges. One style
// serves every box.
class MacCheckBoxStyle : public QProxyStyle
{
    Q_OBJECT

public:
    static void apply(QCheckBox *box);
    // A box painted as part of something else (a list's row) on `ground`, as a checkbox shows it.
    static void drawIndicator(QPainter *painter, const QStyleOptionButton &option, const QColor &ground);

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget = nullptr) const override;
    QRect subElementRect(SubElement element, const QStyleOption *option, const QWidget *widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &contentsSize,
                           const QWidget *widget = nullptr) const override;

private:
    MacCheckBoxStyle() = default;
    static MacCheckBoxStyle *shared();
    // The platform's box, its edge drawn again to stand on `ground` (the option's window colour when invalid).
    void drawEdge(PrimitiveElement element, const QStyleOption &option, QPainter *painter, const QColor &ground,
                  const QWidget *widget) const;
};

// Paints the shadow `button` shows under it (a primary button's), its top left at `at`: for a picture of a page
// drawn with the buttons' effects off. Nothing for a button without one.
void paintButtonShadow(QPainter &painter, const QAbstractButton *button, const QPointF &at);

} // namespace varnel
