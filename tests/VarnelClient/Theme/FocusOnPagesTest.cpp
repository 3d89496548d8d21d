#include "App/FirmShellView.h"
#include "Theme/MacButtonStyle.h"
#include "Theme/MacTheme.h"
#include "Workspace/FirmSection.h"

#include "VarnelClient/App/AppTestSupport.h"
#include "VarnelClient/App/Readability.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QPushButton>
#include <QSet>

#include <algorithm>
#include <functional>
#include <string>
#include <ostream>
#include <tuple>

using namespace varnel;
using namespace varnel::test;

namespace {

using Appearance = MacTheme::Appearance;

// How a page meets an appearance: built in it, or built in the other and flipped to it while open.
struct Way
{
    Appearance built;
    Appearance shown;
};

std::string nameOf(const Way &way)
{
    const auto name = [](Appearance appearance) { return appearance == Appearance::dark ? "dark" : "light"; };
    return way.built == way.shown ? std::string(name(way.shown)) : std::string(name(way.built)) + "_to_" + name(way.shown);
}

void PrintTo(const Way &way, std::ostream *out)
{
    *out << nameOf(way);
}

const Way ways[] = { { Appearance::light, Appearance::light },
                     { Appearance::dark, Appearance::dark },
                     { Appearance::light, Appearance::dark },
                     { Appearance::dark, Appearance::light } };

// Focuses each control `wanted` picks that shows whole in `window`, wherever its page is scrolled, as `reason` gives
// focus, and hands `check` the control's area grabbed at rest and focused, with a margin of `around` pixels. A
// control whose focus moved the page is measured where it comes to rest. Returns the controls measured.
QSet<const QWidget *> focusEach(QWidget *window, const std::function<bool(const QWidget *)> &wanted, Qt::FocusReason reason,
                                int around, const std::function<void(QWidget *, const QImage &, const QImage &)> &check)
{
    window->activateWindow();
    QCoreApplication::processEvents();
    QSet<const QWidget *> measured;
    throughEveryScroll(window, [&] {
        for (QWidget *control : window->findChildren<QWidget *>()) {
            if (measured.contains(control) || !wanted(control) || !showsIn(window, control))
                continue;
            if (control->hasFocus()) {
                control->clearFocus();
                QCoreApplication::processEvents();
            }
            const QRect area = areaIn(window, control).adjusted(-around, -around, around, around);
            if (!window->rect().contains(area))
                continue;
            const QImage resting = window->grab(area).toImage();
            control->setFocus(reason);
            QCoreApplication::processEvents();
            if (!control->hasFocus() || areaIn(window, control).adjusted(-around, -around, around, around) != area)
                continue;
            measured.insert(control);
            check(control, resting, window->grab(area).toImage());
            control->clearFocus();
            QCoreApplication::processEvents();
        }
    });
    return measured;
}

// A field the user types in (a line, a text, a number or a date), not a picker.
bool typedIn(const QWidget *widget)
{
    return isField(widget) && widget->isEnabled() && !qobject_cast<const QComboBox *>(widget);
}

// Every field of `window` the user can type in, focused as a click gives focus, against itself at rest: around the
// whole field, two pixels or more stand 3:1 against what they showed at rest. Returns the fields measured.
QSet<const QWidget *> expectEveryFieldShowsItsFocus(QWidget *window, const std::string &screen)
{
    return focusEach(window, typedIn, Qt::MouseFocusReason, 0, [&](QWidget *field, const QImage &resting, const QImage &focused) {
        EXPECT_GE(focusThickness(resting, focused, resting.rect()), 2) << screen << ": focus of " << fieldName(field);
    });
}

// Whether a widget of that name is among those measured.
bool measuredOne(const QSet<const QWidget *> &measured, const char *name)
{
    return std::any_of(measured.begin(), measured.end(),
                       [name](const QWidget *widget) { return widget->objectName() == QLatin1String(name); });
}

// A push button the platform draws (no look of the theme's own) that the keyboard reaches.
bool platformButton(const QWidget *widget)
{
    const auto *button = qobject_cast<const QPushButton *>(widget);
    return button && button->isEnabled() && (button->focusPolicy() & Qt::TabFocus)
        && !qobject_cast<const MacButtonStyle *>(button->style());
}

// Where the keyboard's ring crosses the middle of each side of a button, scanning in from `around` pixels outside
// it: the ring (the pixels focus changed) against what lies next to it once focused, the ground outside and the
// button's face inside; the weakest of the sides.
double ringApartFromItsNeighbours(const QImage &resting, const QImage &focused, int around)
{
    const QRect area = focused.rect();
    const QPoint sides[][2] = { { QPoint(0, area.center().y()), QPoint(1, 0) },
                                { QPoint(area.right(), area.center().y()), QPoint(-1, 0) },
                                { QPoint(area.center().x(), 0), QPoint(0, 1) },
                                { QPoint(area.center().x(), area.bottom()), QPoint(0, -1) } };
    const int depth = around + 12;
    double weakest = 21;
    for (const auto &side : sides) {
        const auto at = [&](int step) { return side[0] + side[1] * step; };
        int first = 0;
        while (first < depth && focused.pixel(at(first)) == resting.pixel(at(first)))
            ++first;
        int last = first;
        while (last + 1 < depth && focused.pixel(at(last + 1)) != resting.pixel(at(last + 1)))
            ++last;
        if (first == 0 || first >= depth || last + 1 >= depth)
            return 1;
        const QColor ring(focused.pixel(at((first + last) / 2)));
        weakest = std::min({ weakest, contrast(ring, QColor(focused.pixel(at(first - 1)))),
                             contrast(ring, QColor(focused.pixel(at(last + 1)))) });
    }
    return weakest;
}

// Every platform button of `window`, focused from the keyboard: its ring stands 3:1 against the ground beside it and
// against the button's own face inside it. Returns the buttons measured.
QSet<const QWidget *> expectEveryButtonRingStandsOut(QWidget *window, const std::string &screen)
{
    constexpr int around = 4;
    const bool keys = window->testAttribute(Qt::WA_KeyboardFocusChange);
    window->setAttribute(Qt::WA_KeyboardFocusChange);
    const QSet<const QWidget *> measured = focusEach(
        window, platformButton, Qt::TabFocusReason, around, [&](QWidget *button, const QImage &resting, const QImage &focused) {
            EXPECT_GE(ringApartFromItsNeighbours(resting, focused, around), 3.0)
                << screen << ": ring of \"" << qobject_cast<QPushButton *>(button)->text().toStdString() << "\" "
                << button->objectName().toStdString();
        });
    window->setAttribute(Qt::WA_KeyboardFocusChange, keys);
    return measured;
}

// The hostile firm's window, with the theme's style and palette taken first, as the application takes them at start.
class FocusOnPages : public HostileWindow
{
protected:
    static void SetUpTestSuite()
    {
        MacTheme::applyPalette();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::ApplicationPaletteChange);
    }

    void TearDown() override
    {
        if (QDialog *dialog = shownDialog())
            dialog->reject();
        HostileWindow::TearDown();
        MacTheme::setAppearance(Appearance::light);
    }

    static void flip(Appearance appearance)
    {
        MacTheme::setAppearance(appearance);
        QCoreApplication::processEvents();
    }
};

class FocusOnEveryPage : public FocusOnPages, public ::testing::WithParamInterface<std::tuple<Way, FirmSection>>
{
};

// Every page's fields and platform buttons, light and dark, built so or flipped to it with the page open; and the
// fields of the sheet the enterprise page opens.
TEST_P(FocusOnEveryPage, EveryFieldAndButtonShowsItsFocus)
{
    const auto [way, section] = GetParam();
    const std::string screen = std::string(id(section)) + " " + nameOf(way);
    flip(way.built);
    signIn();
    root->resize(980, 680);
    QWidget *page = show(section);
    ASSERT_TRUE(page);
    flip(way.shown);
    const QSet<const QWidget *> fields = expectEveryFieldShowsItsFocus(root.get(), screen);
    const QSet<const QWidget *> buttons = expectEveryButtonRingStandsOut(root.get(), screen);
    // The walk reaches a number field in a card and the buttons of a list's rows.
    if (section == FirmSection::legalWatcher) {
        EXPECT_TRUE(measuredOne(fields, "leaseStepper"));
    }
    if (section == FirmSection::globalLegal) {
        EXPECT_TRUE(measuredOne(buttons, "privilegeCustodySelectButton"));
    }
    if (section == FirmSection::enterpriseClients) {
        flip(way.built);
        auto *create = page->findChild<QPushButton *>(QStringLiteral("createButton"));
        ASSERT_TRUE(waitUntil([&] { return create && create->isEnabled(); }));
        create->click();
        ASSERT_TRUE(waitUntil([] { return shownDialog() != nullptr; }));
        QDialog *sheet = shownDialog();
        flip(way.shown);
        // A date field with its calendar, in a sheet flipped while open.
        EXPECT_TRUE(measuredOne(expectEveryFieldShowsItsFocus(sheet, screen + " sheet"), "sponsorEndPicker"));
        sheet->reject();
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, FocusOnEveryPage,
                         ::testing::Combine(::testing::ValuesIn(ways), ::testing::ValuesIn(allFirmSections)),
                         [](const auto &test) {
                             return nameOf(std::get<0>(test.param)) + "_" + std::string(id(std::get<1>(test.param)));
                         });

} // namespace
