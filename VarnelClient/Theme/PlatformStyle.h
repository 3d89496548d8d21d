#pragma once

#include <QProxyStyle>

namespace varnel {

// The application's style: the platform's own, with the focus it marks on its buttons and in its focus frames drawn in
// the theme's focus colours in the dark appearance, where the platform's darkened accent is lost on the ground, and a
// picker's arrow drawn to stand out there; the edge of a text, number or date field and a picker's edge at rest drawn
// to stand out on the ground and on their own fill, in either appearance, and in the dark the box of a number or date
// field's arrows in the field's own dark. A focused text, number or date field shows the ring every control shares, in
// either appearance (see focusedFieldEdgeWidth); otherwise the light appearance keeps the platform's marks.
class PlatformStyle : public QProxyStyle
{
    Q_OBJECT

public:
    // Makes it the application's style, once.
    static void install();

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                            const QWidget *widget = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl part,
                         const QWidget *widget = nullptr) const override;

private:
    PlatformStyle() = default;
};

} // namespace varnel
