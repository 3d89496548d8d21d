#pragma once

#include "Theme/MacButtonStyle.h"

#include <QAbstractButton>
#include <QApplication>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QColor>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QStyleOptionButton>
#include <QTextEdit>
#include <QToolButton>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

namespace varnel::test {

inline double luminance(const QColor &color)
{
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
}

inline double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

inline QColor over(const QColor &text, const QColor &background)
{
    const double a = text.alphaF();
    return QColor::fromRgbF(float(text.redF() * a + background.redF() * (1 - a)),
                            float(text.greenF() * a + background.greenF() * (1 - a)),
                            float(text.blueF() * a + background.blueF() * (1 - a)));
}

// The colour most of the pixels of `area` show, leaving out those of `hole`; every `step`th pixel each way.
inline QColor mostShownIn(const QImage &image, const QRect &area, const QRect &hole = {}, int step = 1)
{
    QHash<QRgb, int> counts;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); y += step) {
        for (int x = inside.left(); x <= inside.right(); x += step) {
            if (!hole.contains(x, y))
                ++counts[image.pixel(x, y)];
        }
    }
    QRgb most = 0;
    int seen = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > seen) {
            seen = it.value();
            most = it.key();
        }
    }
    return QColor(most);
}

// Every label on screen against the colour most of its own area shows (its background).
inline void expectReadableLabels(QWidget *window, const char *screen)
{
    const QImage image = window->grab().toImage();
    for (const QLabel *label : window->findChildren<QLabel *>()) {
        if (!label->isVisible() || label->text().trimmed().isEmpty() || label->visibleRegion().isEmpty())
            continue;
        const QRect area = QRect(label->mapTo(window, QPoint(0, 0)), label->size()).intersected(image.rect());
        if (area.isEmpty())
            continue;
        const QColor background = mostShownIn(image, area, {}, 2);
        const QColor text = over(label->palette().color(QPalette::WindowText), background);
        EXPECT_GE(contrast(text, background), 4.5)
            << screen << ": \"" << label->text().left(30).toStdString() << "\" " << text.name().toStdString()
            << " on " << background.name().toStdString();
    }
    // A field's text as it is drawn (a spin box's too): its strongest pixel against the field's own ground.
    for (const QLineEdit *field : window->findChildren<QLineEdit *>()) {
        if (!field->isVisible() || field->text().trimmed().isEmpty() || field->echoMode() != QLineEdit::Normal
            || field->visibleRegion().isEmpty())
            continue;
        const QRect inside = QRect(field->mapTo(window, QPoint(0, 0)), field->size()).adjusted(3, 3, -3, -3)
                                 .intersected(image.rect());
        if (inside.isEmpty())
            continue;
        const QColor ground = mostShownIn(image, inside);
        double strongest = 1;
        for (int y = inside.top(); y <= inside.bottom(); ++y)
            for (int x = inside.left(); x <= inside.right(); ++x)
                strongest = std::max(strongest, contrast(QColor(image.pixel(x, y)), ground));
        EXPECT_GE(strongest, 4.5) << screen << ": field \"" << field->text().left(30).toStdString() << "\" on "
                                  << ground.name().toStdString();
    }
}


// What a mark drawn over `area` stands on: the colour most of a thin band around it shows.
inline QColor groundAround(const QImage &image, const QRect &area)
{
    return mostShownIn(image, area.adjusted(-3, -3, 3, 3), area);
}

// The pixel of `area` that stands out most from `ground`, as its contrast.
inline double strongestContrast(const QImage &image, const QRect &area, const QColor &ground)
{
    double strongest = 1;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x)
            strongest = std::max(strongest, contrast(QColor(image.pixel(x, y)), ground));
    }
    return strongest;
}

// The ink of a symbol picture over `ground`: its most opaque pixels, averaged, laid over the ground.
inline QColor pictureInk(const QPixmap &picture, const QColor &ground)
{
    const QImage image = picture.toImage().convertToFormat(QImage::Format_ARGB32);
    int most = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            most = std::max(most, qAlpha(image.pixel(x, y)));
    double red = 0, green = 0, blue = 0, alpha = 0;
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (qAlpha(pixel) < most * 0.9)
                continue;
            red += qRed(pixel);
            green += qGreen(pixel);
            blue += qBlue(pixel);
            alpha += qAlpha(pixel);
            ++count;
        }
    }
    if (count == 0)
        return ground;
    return over(QColor(int(red / count), int(green / count), int(blue / count), int(alpha / count)), ground);
}

inline QRect areaIn(const QWidget *window, const QWidget *widget)
{
    return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size());
}

// Shown whole: a mark cut by the edge of its view is measured once it is scrolled to.
inline bool showsIn(const QWidget *window, const QWidget *widget)
{
    // Whole: none of it cut (a shadow the widget casts may reach past it).
    return widget->isVisible() && (QRegion(widget->rect()) - widget->visibleRegion()).isEmpty()
        && QRect(QPoint(0, 0), window->size()).contains(areaIn(window, widget));
}

// Runs `check` with the window's pages at each place they scroll to, a view at a time, and leaves them where they
// were: what sits below the fold is measured too.
inline void throughEveryScroll(QWidget *window, const std::function<void()> &check)
{
    check();
    for (QScrollArea *area : window->findChildren<QScrollArea *>()) {
        QScrollBar *bar = area->verticalScrollBar();
        if (!area->isVisible() || bar->maximum() <= bar->minimum())
            continue;
        const int was = bar->value();
        bar->setValue(bar->minimum());
        // Bounded: a list that builds its rows as they come into view grows as it is scrolled.
        for (int view = 0; view < 40; ++view) {
            QCoreApplication::processEvents();
            check();
            if (bar->value() >= bar->maximum())
                break;
            bar->setValue(bar->value() + std::max(bar->pageStep(), 1));
        }
        bar->setValue(was);
        QCoreApplication::processEvents();
    }
}

// The strongest contrast of a pixel `drawn` shows against what `bare` shows there, over the pixels that differ;
// 0 when none do.
inline double strongestChange(const QImage &drawn, const QImage &bare)
{
    double strongest = 0;
    for (int y = 0; y < std::min(drawn.height(), bare.height()); ++y) {
        for (int x = 0; x < std::min(drawn.width(), bare.width()); ++x) {
            if (drawn.pixel(x, y) != bare.pixel(x, y))
                strongest = std::max(strongest, contrast(QColor(drawn.pixel(x, y)), QColor(bare.pixel(x, y))));
        }
    }
    return strongest;
}

// The edge of `box`, drawn at `area` of `image`, stands 3:1 on the ground around it.
inline void expectCheckboxEdgeStands(const QImage &image, const QRect &area, const QCheckBox *box, const char *screen)
{
    QStyleOptionButton option;
    option.initFrom(box);
    const QRect indicator =
        box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box).translated(area.topLeft());
    const QColor ground = groundAround(image, indicator.adjusted(-1, -1, 1, 1));
    EXPECT_GE(strongestContrast(image, indicator, ground), 3.0)
        << screen << ": checkbox \"" << box->text().left(20).toStdString() << "\" on " << ground.name().toStdString();
}

// Every unticked checkbox shown, wherever the window is scrolled, is found by its edge, in either appearance.
inline void expectVisibleCheckboxEdges(QWidget *window, const char *screen)
{
    QSet<const QWidget *> measured;
    throughEveryScroll(window, [&] {
        const QImage image = window->grab().toImage();
        for (QCheckBox *box : window->findChildren<QCheckBox *>()) {
            if (measured.contains(box) || !showsIn(window, box) || box->isChecked())
                continue;
            expectCheckboxEdgeStands(image, areaIn(window, box), box, screen);
            measured.insert(box);
        }
    });
}

// The marks of the widgets shown whole now, each measured once.
inline void expectVisibleMarksShown(QWidget *window, const char *screen, QSet<const QWidget *> &measured)
{
    const QImage image = window->grab().toImage();
    for (QWidget *widget : window->findChildren<QWidget *>()) {
        if (measured.contains(widget) || !showsIn(window, widget))
            continue;
        const QString kind = QString::fromLatin1(widget->metaObject()->className());
        const QRect area = areaIn(window, widget);
        if (const auto *label = qobject_cast<const QLabel *>(widget)) {
            // A symbol, not a photograph or a wordmark: its pixels against the ground under them (a tile the label
            // paints itself, else what it sits on).
            if (label->pixmap().isNull() || !label->text().isEmpty() || label->pixmap().deviceIndependentSize().width() > 48)
                continue;
            const QColor ground = mostShownIn(image, area);
            EXPECT_GE(strongestContrast(image, area, ground), 3.0)
                << screen << ": symbol in " << label->parentWidget()->metaObject()->className() << " on "
                << ground.name().toStdString();
        } else if (auto *button = qobject_cast<QAbstractButton *>(widget);
                   button && button->isEnabled() && !button->icon().isNull()) {
            // A button's icon, whatever draws it: the button drawn with and without it, so each of its pixels is
            // measured against what lies under it there.
            const QIcon icon = button->icon();
            QPixmap blank(button->iconSize());
            blank.fill(Qt::transparent);
            button->setIcon(QIcon(blank));
            const QImage bare = window->grab(area).toImage();
            button->setIcon(icon);
            const double strongest = strongestChange(window->grab(area).toImage(), bare);
            if (strongest > 0) {
                EXPECT_GE(strongest, 3.0) << screen << ": icon of \"" << button->text().toStdString() << "\" in "
                                          << button->parentWidget()->metaObject()->className();
            }
        } else if (kind == QLatin1String("varnel::SymbolTile")) {
            // The symbol against the tile's own wash.
            const QColor wash = mostShownIn(image, area);
            EXPECT_GE(strongestContrast(image, area.adjusted(4, 4, -4, -4), wash), 3.0)
                << screen << ": symbol tile on " << wash.name().toStdString();
        } else if (kind == QLatin1String("varnel::SidebarSectionButton")) {
            // Its symbol, after the selection bar.
            const QColor ground = mostShownIn(image, area);
            const QRect symbol(area.left() + 19, area.top() + (area.height() - 18) / 2, 18, 18);
            EXPECT_GE(strongestContrast(image, symbol, ground), 3.0)
                << screen << ": sidebar symbol of " << static_cast<const QAbstractButton *>(widget)->text().toStdString();
        } else if (kind == QLatin1String("varnel::StatusPill")) {
            const QColor ground = mostShownIn(image, area);
            EXPECT_GE(strongestContrast(image, area.adjusted(2, 2, -2, -2), ground), 4.5)
                << screen << ": pill on " << ground.name().toStdString();
        } else if (const auto *box = qobject_cast<const QCheckBox *>(widget)) {
            expectCheckboxEdgeStands(image, area, box, screen);
        } else {
            continue;
        }
        measured.insert(widget);
    }
}

// What the user must see stands out in the dark appearance, wherever the page is scrolled: symbol pictures, tiles
// and the icons of buttons (an icon that carries meaning), the sidebar's icons and the edge of every checkbox at
// 3:1 against what they stand on, and the painted texts of status pills at 4.5:1.
inline void expectVisibleMarks(QWidget *window, const char *screen)
{
    QSet<const QWidget *> measured;
    throughEveryScroll(window, [&] { expectVisibleMarksShown(window, screen, measured); });
}

// The buttons the platform draws (no look of the theme's own) show their focus at 3:1 against the ground around
// them. Each is focused as a click does once the user has worked with keys, when the platform marks it alone.
inline void expectVisibleButtonFocus(QWidget *window, const char *screen)
{
    QWidget *before = QApplication::focusWidget();
    const bool keys = window->testAttribute(Qt::WA_KeyboardFocusChange);
    window->activateWindow();
    window->setAttribute(Qt::WA_KeyboardFocusChange);
    QSet<const QWidget *> measured;
    throughEveryScroll(window, [&] {
        for (QAbstractButton *button : window->findChildren<QAbstractButton *>()) {
            const QString kind = QString::fromLatin1(button->metaObject()->className());
            if ((kind != QLatin1String("QPushButton") && kind != QLatin1String("QToolButton"))
                || qobject_cast<const MacButtonStyle *>(button->style()) || measured.contains(button)
                || !showsIn(window, button) || !button->isEnabled() || !(button->focusPolicy() & Qt::ClickFocus)
                || button->hasFocus())
                continue;
            const QRect area = areaIn(window, button);
            const QRect around = area.adjusted(-6, -6, 6, 6).intersected(window->rect());
            const QImage resting = window->grab(around).toImage();
            button->setFocus(Qt::MouseFocusReason);
            QCoreApplication::processEvents();
            if (!button->hasFocus() || areaIn(window, button) != area)
                continue;
            measured.insert(button);
            const QImage focused = window->grab(around).toImage();
            const QColor ground = groundAround(focused, area.translated(-around.topLeft()));
            double strongest = 0;
            for (int y = 0; y < focused.height(); ++y) {
                for (int x = 0; x < focused.width(); ++x) {
                    if (focused.pixel(x, y) != resting.pixel(x, y))
                        strongest = std::max(strongest, contrast(QColor(focused.pixel(x, y)), ground));
                }
            }
            if (strongest > 0) {
                EXPECT_GE(strongest, 3.0) << screen << ": focus of \"" << button->text().toStdString() << "\" on "
                                          << ground.name().toStdString();
            }
        }
    });
    window->setAttribute(Qt::WA_KeyboardFocusChange, keys);
    if (before)
        before->setFocus(Qt::OtherFocusReason);
}

// A push button as it looks enabled or disabled, drawn by its own style on `ground`.
inline QImage buttonLook(const QPushButton *button, bool enabled, const QColor &ground)
{
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    if (button->isFlat())
        option.features |= QStyleOptionButton::Flat;
    option.state.setFlag(QStyle::State_Enabled, enabled);
    option.state &= ~(QStyle::State_HasFocus | QStyle::State_MouseOver);
    option.palette.setCurrentColorGroup(enabled ? QPalette::Active : QPalette::Disabled);
    QImage image(button->size(), QImage::Format_ARGB32);
    image.fill(ground);
    QPainter painter(&image);
    button->style()->drawControl(QStyle::CE_PushButton, &option, &painter, button);
    return image;
}

// How strongly a button's label stands out from its face.
inline double labelContrast(const QImage &look)
{
    const QRect inside = look.rect().adjusted(4, 4, -4, -4);
    return strongestContrast(look, inside, mostShownIn(look, inside));
}

// A disabled button does not read as enabled: its label stands out from its face clearly less than the enabled
// one's, and under 3:1. Every push button with a label shown, each drawn both ways on the ground it stands on.
inline void expectDisabledLooksDisabled(QWidget *window, const char *screen)
{
    const QImage image = window->grab().toImage();
    for (const QPushButton *button : window->findChildren<QPushButton *>()) {
        if (!showsIn(window, button) || button->text().trimmed().isEmpty())
            continue;
        const QColor ground = groundAround(image, areaIn(window, button));
        const double enabled = labelContrast(buttonLook(button, true, ground));
        const double disabled = labelContrast(buttonLook(button, false, ground));
        EXPECT_LT(disabled, std::min(3.0, enabled * 0.6))
            << screen << ": \"" << button->text().toStdString() << "\" disabled " << disabled << ", enabled " << enabled
            << " on " << ground.name().toStdString();
    }
}

// A margin over 3:1, so that an edge shaded to the bare minimum, or eased into its ground, does not pass.
inline constexpr double edgeMargin = 3.2;

// How a field's edge stands, as drawn: the outermost two pixels at the middle of its left side and of its top, each
// side's standing furthest from the ground around the field, against that ground and against the field's own fill
// (what its padding just inside the left edge shows); the weaker side counts.
struct DrawnEdge
{
    QColor edge;
    QColor ground;
    QColor fill;
    double onGround = 0;
    double onFill = 0;
};

inline DrawnEdge drawnEdge(const QImage &image, const QRect &area)
{
    DrawnEdge drawn;
    drawn.ground = groundAround(image, area);
    drawn.fill = mostShownIn(image, QRect(area.left() + 2, area.top() + 4, 2, std::max(area.height() - 8, 1)));
    const QPoint sides[][2] = { { QPoint(area.left(), area.center().y()), QPoint(1, 0) },
                                { QPoint(area.center().x(), area.top()), QPoint(0, 1) } };
    bool first = true;
    for (const auto &side : sides) {
        QColor edge(image.pixel(side[0]));
        const QColor inner(image.pixel(side[0] + side[1]));
        if (contrast(inner, drawn.ground) > contrast(edge, drawn.ground))
            edge = inner;
        const double onGround = contrast(edge, drawn.ground);
        if (first || onGround < drawn.onGround) {
            drawn.edge = edge;
            drawn.onGround = onGround;
            drawn.onFill = contrast(edge, drawn.fill);
        }
        first = false;
    }
    return drawn;
}

// A field the user types in or picks from, its edge drawn by itself or its style: a line, a text, a number or date,
// a picker. A line inside a number field or a picker is the outer field's.
inline bool isField(const QWidget *widget)
{
    if (qobject_cast<QAbstractSpinBox *>(widget->parentWidget()) || qobject_cast<QComboBox *>(widget->parentWidget()))
        return false;
    if (const auto *line = qobject_cast<const QLineEdit *>(widget))
        return !line->isReadOnly() && line->hasFrame();
    if (const auto *plain = qobject_cast<const QPlainTextEdit *>(widget))
        return !plain->isReadOnly();
    if (const auto *rich = qobject_cast<const QTextEdit *>(widget))
        return !rich->isReadOnly();
    if (const auto *number = qobject_cast<const QAbstractSpinBox *>(widget))
        return !number->isReadOnly() && number->hasFrame();
    return qobject_cast<const QComboBox *>(widget) != nullptr;
}

inline std::string fieldName(const QWidget *field)
{
    std::string name = field->metaObject()->className();
    if (!field->objectName().isEmpty())
        name += " " + field->objectName().toStdString();
    if (const auto *line = qobject_cast<const QLineEdit *>(field))
        name += " \"" + line->placeholderText().toStdString() + "\"";
    return name;
}

// Every field shown whole, at rest, stands out from the ground around it and from its own fill, 3:1 with a margin,
// wherever the page is scrolled.
inline void expectVisibleFieldEdges(QWidget *window, const char *screen)
{
    QSet<const QWidget *> measured;
    throughEveryScroll(window, [&] {
        const QImage image = window->grab().toImage();
        for (QWidget *field : window->findChildren<QWidget *>()) {
            if (measured.contains(field) || !isField(field) || !field->isEnabled() || field->hasFocus()
                || !showsIn(window, field))
                continue;
            measured.insert(field);
            const DrawnEdge drawn = drawnEdge(image, areaIn(window, field));
            EXPECT_GE(drawn.onGround, edgeMargin) << screen << ": edge of " << fieldName(field) << " "
                                                  << drawn.edge.name().toStdString() << " on "
                                                  << drawn.ground.name().toStdString();
            EXPECT_GE(drawn.onFill, edgeMargin) << screen << ": edge of " << fieldName(field) << " "
                                                << drawn.edge.name().toStdString() << " around its fill "
                                                << drawn.fill.name().toStdString();
        }
    });
}

// The pixels of the shared ring shown on `focus` that lie over what it shows: where `focus` drawn without the ring
// shows something other than its ground (a glyph, a symbol), and the ring changes what is drawn; only those in
// `within` (in `focus`), when given (the words of a text that scrolls, not its scroll bar). -1 when no ring shows.
inline int ringPixelsOverGlyphs(QWidget *focus, const QRect &within = {})
{
    QWidget *ring = nullptr;
    for (QObject *child : focus->children()) {
        if (auto *widget = qobject_cast<QWidget *>(child);
            widget && widget->objectName() == QLatin1String("focusRing") && widget->isVisible())
            ring = widget;
    }
    if (!ring)
        return -1;
    ring->hide();
    const QImage bare = focus->grab().toImage();
    ring->show();
    const QImage ringed = focus->grab().toImage();
    const QColor ground = mostShownIn(bare, bare.rect());
    int over = 0;
    for (int y = 0; y < bare.height(); ++y) {
        for (int x = 0; x < bare.width(); ++x) {
            if (bare.pixel(x, y) != ringed.pixel(x, y) && contrast(QColor(bare.pixel(x, y)), ground) >= 1.5
                && (within.isNull() || within.contains(x, y)))
                ++over;
        }
    }
    return over;
}

// How thick a control's focus shows: over the middle of each of its four sides, the pixels of the few nearest its
// edge whose colour with focus stands 3:1 or more against the same pixel without it; the thinnest side counts.
// `resting` and `focused` are grabs of the same area, `area` the control in them.
inline int focusThickness(const QImage &resting, const QImage &focused, const QRect &area)
{
    constexpr int depth = 6;
    const QPoint sides[][2] = { { QPoint(area.left(), area.center().y()), QPoint(1, 0) },
                                { QPoint(area.right(), area.center().y()), QPoint(-1, 0) },
                                { QPoint(area.center().x(), area.top()), QPoint(0, 1) },
                                { QPoint(area.center().x(), area.bottom()), QPoint(0, -1) } };
    int thinnest = depth;
    for (const auto &side : sides) {
        int changed = 0;
        for (int step = 0; step < depth; ++step) {
            const QPoint at = side[0] + side[1] * step;
            if (contrast(QColor(focused.pixel(at)), QColor(resting.pixel(at))) >= 3.0)
                ++changed;
        }
        thinnest = std::min(thinnest, changed);
    }
    return thinnest;
}

// A field the user types in shows its focus as plainly as a button: around the whole field, at least two pixels
// thick, each standing 3:1 or more against what the field showed there at rest. Each visible field of the window is
// focused in turn, as a click would.
inline void expectVisibleFieldFocus(QWidget *window, const char *screen)
{
    QWidget *before = QApplication::focusWidget();
    window->activateWindow();
    QCoreApplication::processEvents();
    for (QWidget *field : window->findChildren<QWidget *>()) {
        const auto *line = qobject_cast<const QLineEdit *>(field);
        const auto *plain = qobject_cast<const QPlainTextEdit *>(field);
        const auto *rich = qobject_cast<const QTextEdit *>(field);
        const auto *number = qobject_cast<const QAbstractSpinBox *>(field);
        const bool typedIn = (line && !line->isReadOnly() && line->hasFrame()) || (plain && !plain->isReadOnly())
            || (rich && !rich->isReadOnly()) || (number && !number->isReadOnly() && number->hasFrame());
        if (!typedIn || !showsIn(window, field) || !field->isEnabled() || field->hasFocus()
            || !field->parentWidget() || qobject_cast<QAbstractSpinBox *>(field->parentWidget())
            || qobject_cast<QComboBox *>(field->parentWidget()))
            continue;
        const QRect area = areaIn(window, field);
        const QImage resting = window->grab(area).toImage();
        field->setFocus(Qt::MouseFocusReason);
        QCoreApplication::processEvents();
        if (!field->hasFocus()) {
            ADD_FAILURE() << screen << ": a click gives no focus to " << fieldName(field);
            continue;
        }
        const QImage focused = window->grab(area).toImage();
        EXPECT_GE(focusThickness(resting, focused, QRect(QPoint(0, 0), area.size())), 2)
            << screen << ": focus of " << fieldName(field);
    }
    if (before)
        before->setFocus(Qt::OtherFocusReason);
}

} // namespace varnel::test
