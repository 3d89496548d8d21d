#include "Theme/PlatformStyle.h"

#include "Theme/MacTheme.h"
#include "Theme/Marks.h"

#include <QApplication>
#include <QHash>
#include <QPainter>
#include <QStyleOption>

#include <algorithm>

namespace varnel {

namespace {

// A rounded edge inside `rect`, `width` wide.
void drawEdge(QPainter *painter, const QRect &rect, const QColor &color, qreal width = 2)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(color, width));
    painter->drawRoundedRect(QRectF(rect).adjusted(width / 2, width / 2, -width / 2, -width / 2), 3, 3);
    painter->restore();
}

// What a field sits on: the ground under its widget, else the window's.
QColor groundOf(const QWidget *widget)
{
    return widget ? MacTheme::groundUnder(widget) : MacTheme::windowBackground();
}

// A picker's arrow, a small triangle pointing down in the middle of `rect`.
void drawArrowDown(QPainter *painter, const QRect &rect, const QColor &color)
{
    const qreal width = std::min({ 8, rect.width(), rect.height() });
    const qreal height = width * 4 / 7;
    const QPointF centre = QRectF(rect).center();
    const QPointF corners[] = { { centre.x() - width / 2, centre.y() - height / 2 },
                                { centre.x() + width / 2, centre.y() - height / 2 },
                                { centre.x(), centre.y() + height / 2 } };
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(color);
    painter->drawPolygon(corners, 3);
    painter->restore();
}

bool isDark()
{
    return MacTheme::appearance() == MacTheme::Appearance::dark;
}

// A focused field's edge: the ring every control shares, inside the field.
void drawFocusedField(QPainter *painter, const QRect &rect)
{
    drawEdge(painter, rect, MacTheme::focusRing(), focusedFieldEdgeWidth);
}

// A number, date or picking field's edge over the platform's face: a text field's edge at rest, as the platform's is
// too faint on the ground; focused, the ring.
void drawFieldEdge(QPainter *painter, const QStyleOptionComplex &option, const QWidget *widget)
{
    // Where the ring goes, the field's own fill at rest (over the platform's buttons too), so that the ring stands
    // out from the field at rest wherever it is drawn.
    drawEdge(painter, option.rect.adjusted(1, 1, -1, -1), option.palette.color(QPalette::Base), focusedFieldEdgeWidth - 1);
    drawEdge(painter, option.rect, MacTheme::fieldEdge(groundOf(widget), option.palette.color(QPalette::Base)), 1);
    if (option.state & QStyle::State_HasFocus)
        drawFocusedField(painter, option.rect);
}

// The colours a number or date field's arrows are drawn from. In the dark, the platform lights their box from the
// tone of its raised buttons, a light block in the dark field: there it is lit from the field's own fill instead, a
// faint raise of it. One palette per palette given, so the platform's drawings of it are kept and reused.
QPalette stepperColours(const QPalette &given)
{
    if (!isDark())
        return given;
    static QHash<qint64, QPalette> made;
    const auto found = made.constFind(given.cacheKey());
    if (found != made.constEnd())
        return *found;
    // Palettes of widgets long gone are not kept.
    if (made.size() > 64)
        made.clear();
    QPalette colours = given;
    for (const QPalette::ColorGroup group : { QPalette::Active, QPalette::Inactive, QPalette::Disabled })
        colours.setColor(group, QPalette::Button, given.color(group, QPalette::Base));
    made.insert(given.cacheKey(), colours);
    return colours;
}

} // namespace

void PlatformStyle::install()
{
    if (!qobject_cast<PlatformStyle *>(QApplication::style()))
        QApplication::setStyle(new PlatformStyle);
}

void PlatformStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                                  const QWidget *widget) const
{
    if (element == PE_FrameLineEdit) {
        // The platform's edge at rest is too faint on the ground, in the dark a shade of the window lost on it; its
        // tinted edge when focused differs too little from the one at rest: the field's edge, and focused the ring.
        drawEdge(painter, option->rect, MacTheme::fieldEdge(groundOf(widget), option->palette.color(QPalette::Base)), 1);
        if (option->state & State_HasFocus)
            drawFocusedField(painter, option->rect);
        return;
    }
    const bool marksFocus = (option->state & State_HasFocus) && (option->state & State_KeyboardFocusChange);
    if (!isDark() || !marksFocus || (element != PE_PanelButtonCommand && element != PE_FrameFocusRect)) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    if (element == PE_PanelButtonCommand) {
        // The button as it is at rest, its edge then drawn in the ring.
        QStyleOption resting(*option);
        resting.state &= ~State_HasFocus;
        QProxyStyle::drawPrimitive(element, &resting, painter, widget);
    }
    drawEdge(painter, option->rect, MacTheme::focusRing());
}

void PlatformStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                                       const QWidget *widget) const
{
    if (const auto *picker = qstyleoption_cast<const QStyleOptionComboBox *>(option);
        control == CC_ComboBox && picker && !picker->editable) {
        // The platform's picker has a faint edge, and in the dark is a raised face barely apart from the ground, its
        // arrow translucent on it: the face with a text field's resting edge (its focus ring drawn by the platform),
        // and in the dark the arrow of one that can be opened opaque; a disabled one keeps its faint arrow.
        const bool opaqueArrow = isDark() && (option->state & State_Enabled);
        QStyleOptionComboBox face = *picker;
        if (opaqueArrow)
            face.subControls &= ~SC_ComboBoxArrow;
        QProxyStyle::drawComplexControl(control, &face, painter, widget);
        // Apart from its face as the platform lights it, brightest at its top.
        const QColor lit = picker->palette.color(QPalette::Button).lighter(150);
        if (!(option->state & State_HasFocus))
            drawEdge(painter, option->rect, MacTheme::fieldEdge(groundOf(widget), lit), 1);
        if (opaqueArrow) {
            drawArrowDown(painter, subControlRect(control, picker, SC_ComboBoxArrow, widget),
                          MacTheme::controlMark(option->palette.color(QPalette::ButtonText)));
        }
        return;
    }
    if (const auto *picker = qstyleoption_cast<const QStyleOptionComboBox *>(option);
        control == CC_ComboBox && picker && picker->editable && picker->frame) {
        // A field with a list to pick from (a date with its calendar) has a text field's edge, at rest and focused.
        QStyleOptionComboBox resting = *picker;
        resting.state &= ~State_HasFocus;
        resting.palette = stepperColours(picker->palette);
        QProxyStyle::drawComplexControl(control, &resting, painter, widget);
        drawFieldEdge(painter, *option, widget);
        return;
    }
    const auto *spin = qstyleoption_cast<const QStyleOptionSpinBox *>(option);
    if (control != CC_SpinBox || !spin || !spin->frame) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    // A number or date field has a text field's edge, at rest and focused.
    QStyleOptionSpinBox resting = *spin;
    resting.state &= ~State_HasFocus;
    resting.palette = stepperColours(spin->palette);
    QProxyStyle::drawComplexControl(control, &resting, painter, widget);
    drawFieldEdge(painter, *option, widget);
}

QRect PlatformStyle::subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl part,
                                    const QWidget *widget) const
{
    const QRect rect = QProxyStyle::subControlRect(control, option, part, widget);
    // A field's own text keeps clear of the ring, which the text's background would otherwise paint over.
    const auto *spin = qstyleoption_cast<const QStyleOptionSpinBox *>(option);
    const bool framedSpin = control == CC_SpinBox && spin && spin->frame && part == SC_SpinBoxEditField;
    const auto *picker = qstyleoption_cast<const QStyleOptionComboBox *>(option);
    const bool framedPicker = control == CC_ComboBox && picker && picker->editable && picker->frame
        && part == SC_ComboBoxEditField;
    if (!framedSpin && !framedPicker)
        return rect;
    const QRect inside = option->rect.adjusted(focusedFieldEdgeWidth, focusedFieldEdgeWidth, -focusedFieldEdgeWidth,
                                               -focusedFieldEdgeWidth);
    return rect.intersected(inside);
}

} // namespace varnel
