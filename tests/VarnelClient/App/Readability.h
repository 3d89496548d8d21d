#pragma once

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
#include <QStyleOptionButton>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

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
    return widget->isVisible() && widget->visibleRegion().boundingRect() == widget->rect()
        && QRect(QPoint(0, 0), window->size()).contains(areaIn(window, widget));
}

// What the user must see stands out in the dark appearance: symbol pictures and tiles (an icon that carries
// meaning), the sidebar's icons and the edge of every checkbox at 3:1 against what they stand on, and the painted
// texts of status pills at 4.5:1.
inline void expectVisibleMarks(QWidget *window, const char *screen)
{
    const QImage image = window->grab().toImage();
    for (const QLabel *label : window->findChildren<QLabel *>()) {
        // A symbol, not a photograph or a wordmark.
        if (!showsIn(window, label) || label->pixmap().isNull() || !label->text().isEmpty()
            || label->pixmap().deviceIndependentSize().width() > 48)
            continue;
        const QRect area = areaIn(window, label);
        const QColor ground = groundAround(image, area);
        const QColor ink = pictureInk(label->pixmap(), ground);
        EXPECT_GE(contrast(ink, ground), 3.0) << screen << ": symbol in " << label->parentWidget()->metaObject()->className()
                                              << " " << ink.name().toStdString() << " on " << ground.name().toStdString();
    }
    for (const QWidget *widget : window->findChildren<QWidget *>()) {
        if (!showsIn(window, widget))
            continue;
        const QString kind = QString::fromLatin1(widget->metaObject()->className());
        const QRect area = areaIn(window, widget);
        if (kind == QLatin1String("varnel::SymbolTile")) {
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
            QStyleOptionButton option;
            option.initFrom(box);
            const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box)
                                        .translated(area.topLeft());
            const QColor ground = groundAround(image, indicator.adjusted(-1, -1, 1, 1));
            EXPECT_GE(strongestContrast(image, indicator, ground), 3.0)
                << screen << ": checkbox \"" << box->text().left(20).toStdString() << "\" on "
                << ground.name().toStdString();
        }
    }
}

// A text field's focus stands out in the dark appearance: its focused border 3:1 against the ground around the
// field and unlike its border at rest. Each visible field of the window is focused in turn, as a click would.
inline void expectVisibleFieldFocus(QWidget *window, const char *screen)
{
    QWidget *before = QApplication::focusWidget();
    window->activateWindow();
    QCoreApplication::processEvents();
    for (QLineEdit *field : window->findChildren<QLineEdit *>()) {
        if (!showsIn(window, field) || !field->isEnabled() || field->hasFocus()
            || !field->parentWidget() || qobject_cast<QAbstractSpinBox *>(field->parentWidget())
            || qobject_cast<QComboBox *>(field->parentWidget()))
            continue;
        const QRect area = areaIn(window, field);
        const QPoint edge(area.left(), area.center().y());
        const QColor resting(window->grab().toImage().pixel(edge));
        field->setFocus(Qt::MouseFocusReason);
        QCoreApplication::processEvents();
        if (!field->hasFocus()) {
            ADD_FAILURE() << screen << ": a click gives no focus to the field \"" << field->placeholderText().toStdString()
                          << "\"";
            continue;
        }
        const QImage image = window->grab().toImage();
        const QColor focused(image.pixel(edge));
        const QColor ground = groundAround(image, area);
        EXPECT_GE(contrast(focused, ground), 3.0) << screen << ": focused field \"" << field->placeholderText().toStdString()
                                                  << "\" " << focused.name().toStdString() << " on "
                                                  << ground.name().toStdString();
        EXPECT_GE(contrast(focused, resting), 1.5) << screen << ": focused field \""
                                                   << field->placeholderText().toStdString() << "\" "
                                                   << focused.name().toStdString() << ", at rest "
                                                   << resting.name().toStdString();
    }
    if (before)
        before->setFocus(Qt::OtherFocusReason);
}

} // namespace varnel::test
