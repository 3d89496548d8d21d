#include "Theme/FollowingWidgets.h"
#include "Theme/MacTheme.h"

#include <QApplication>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace varnel {
namespace {

using MacTheme::Appearance;

// Rows of a long list, bound to the appearance and then deleted with their page, leave nothing of themselves in
// what follows the appearance (each would otherwise keep a block where it was, long after the page has gone); the
// widgets still there follow the next change, those gone are not touched.
TEST(ThemeBindingTest, DeletedWidgetsLeaveNothingBehindAndTheRestFollowTheAppearance)
{
    const std::size_t before = MacTheme::followingWidgetCount();
    QWidget kept;
    MacTheme::setBackground(&kept, &MacTheme::windowBackground);
    {
        auto page = std::make_unique<QWidget>();
        for (int row = 0; row < 200; ++row) {
            auto *each = new QWidget(page.get());
            MacTheme::setBackground(each, &MacTheme::windowBackground);
            // A second aspect of the same widget is the same entry.
            MacTheme::setThemedStyleSheet(each, [] { return QStringLiteral("QWidget { border: none; }"); });
        }
        EXPECT_EQ(MacTheme::followingWidgetCount(), before + 201);
    }
    EXPECT_EQ(MacTheme::followingWidgetCount(), before + 1);

    MacTheme::setAppearance(Appearance::dark);
    const QColor dark = MacTheme::windowBackground();
    MacTheme::setAppearance(Appearance::light);
    ASSERT_NE(dark, MacTheme::windowBackground());
    EXPECT_EQ(kept.palette().color(QPalette::Window), MacTheme::windowBackground());
    MacTheme::setAppearance(Appearance::dark);
    EXPECT_EQ(kept.palette().color(QPalette::Window), dark);
    MacTheme::setAppearance(Appearance::light);
}

} // namespace
} // namespace varnel
