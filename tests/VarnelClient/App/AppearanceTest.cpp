#include "App/FirmShellView.h"
#include "Behaviour/DesktopSettings.h"
#include "LawKnowledge/ControlledLawKnowledgeView.h"
#include "Theme/MacTheme.h"
#include "Workspace/FirmSection.h"

#include "AppTestSupport.h"
#include "Readability.h"
#include "support/FakeSettingsPortal.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QPlainTextEdit>
#include <QPushButton>

#include <memory>
#include <string>
#include <tuple>

using namespace varnel;
using namespace varnel::test;

namespace {

const QString appearanceGroup = QStringLiteral("org.freedesktop.appearance");
const QString colorScheme = QStringLiteral("color-scheme");

const char *nameOf(MacTheme::Appearance appearance)
{
    return appearance == MacTheme::Appearance::dark ? "dark" : "light";
}

// The colour most of the widget's pixels show.
QColor mostShown(QWidget *widget)
{
    const QImage image = widget->grab().toImage();
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            ++counts[image.pixel(x, y)];
    const auto most = std::max_element(counts.cbegin(), counts.cend());
    return QColor(most == counts.cend() ? 0 : most.key());
}

QDialog *shownDialog()
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<QDialog *>(window); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

// The demonstration firm's window, its appearance following a settings portal of the test's own.
class DesktopAppearance : public SignedInWindow
{
protected:
    void TearDown() override
    {
        if (QDialog *dialog = shownDialog())
            dialog->reject();
        SignedInWindow::TearDown();
        MacTheme::setAppearance(MacTheme::Appearance::light);
    }
};

TEST_F(DesktopAppearance, TheOpenWindowAndItsSheetFollowTheDesktopBothWays)
{
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "no session bus here (the suite runs under dbus-run-session)";
    FakeSettingsPortal portal;
    ASSERT_TRUE(portal.start());
    portal.set(appearanceGroup, colorScheme, QVariant(1u));

    signIn();
    root->resize(980, 680);
    root->workspace()->setSelectedSection(FirmSection::knowledgeGraph);
    auto *page = qobject_cast<ControlledLawKnowledgeView *>(root->shellView()->content());
    ASSERT_TRUE(page);
    const QString typed = QStringLiteral("格式条款提示义务");
    page->queryField()->setPlainText(typed);
    page->searchButton()->click();
    ASSERT_TRUE(waitUntil([] { return shownDialog() != nullptr; }));
    QDialog *sheet = shownDialog();
    EXPECT_GT(qGray(mostShown(page).rgb()), 200);

    // The desktop prefers dark once the window is up.
    DesktopSettings settings(QDBusConnection::sessionBus(), portal.service());
    ASSERT_TRUE(waitUntil([&] { return !settings.isReading(); }));
    ASSERT_EQ(MacTheme::appearance(), MacTheme::Appearance::dark);
    QCoreApplication::processEvents();
    grabScreen(root.get(), QStringLiteral("appearance-followed-dark-page"));
    grabScreen(sheet, QStringLiteral("appearance-followed-dark-sheet"));
    for (QWidget *shown : std::initializer_list<QWidget *> { root.get(), sheet }) {
        EXPECT_LT(qGray(mostShown(shown).rgb()), 80) << shown->metaObject()->className();
        expectReadableLabels(shown, "dark");
    }
    // The sheet's two boxes the user must tick.
    EXPECT_EQ(sheet->findChildren<QCheckBox *>().size(), 2);
    expectVisibleMarks(sheet, "dark consent sheet");
    EXPECT_EQ(QApplication::palette().color(QPalette::Base), MacTheme::panelBackground());

    // And light again: nothing rebuilt, nothing typed lost.
    portal.change(appearanceGroup, colorScheme, QVariant(0u));
    ASSERT_TRUE(waitUntil([] { return MacTheme::appearance() == MacTheme::Appearance::light; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(root->shellView()->content(), page);
    EXPECT_EQ(shownDialog(), sheet);
    EXPECT_EQ(page->queryField()->toPlainText(), typed);
    grabScreen(root.get(), QStringLiteral("appearance-followed-light-page"));
    for (QWidget *shown : std::initializer_list<QWidget *> { root.get(), sheet }) {
        EXPECT_GT(qGray(mostShown(shown).rgb()), 200) << shown->metaObject()->className();
        expectReadableLabels(shown, "light");
    }
}

enum class Firm { demo, hostile };

std::string nameOf(Firm firm)
{
    return firm == Firm::hostile ? "hostile" : "demo";
}

// The sandbox firm in the appearance, at the smallest window.
class FirmInAppearance : public SignedInWindow
{
protected:
    void setUpFirm(Firm firm, MacTheme::Appearance appearance)
    {
        if (firm == Firm::hostile)
            sandbox::installHostile(service, credentials);
        MacTheme::setAppearance(appearance);
    }

    void TearDown() override
    {
        SignedInWindow::TearDown();
        MacTheme::setAppearance(MacTheme::Appearance::light);
    }

    static QString prefixOf(Firm firm, MacTheme::Appearance appearance)
    {
        return QStringLiteral("appearance-%1-%2-")
            .arg(QLatin1String(nameOf(appearance)), QString::fromStdString(nameOf(firm)));
    }
};

class LoginInAppearance : public FirmInAppearance,
                          public ::testing::WithParamInterface<std::tuple<Firm, MacTheme::Appearance>>
{
};

TEST_P(LoginInAppearance, EveryLabelReadsOnItsBackground)
{
    const auto [firm, appearance] = GetParam();
    setUpFirm(firm, appearance);
    openWindow();
    root->resize(980, 680);
    QCoreApplication::processEvents();
    grabScreen(root.get(), prefixOf(firm, appearance) + QStringLiteral("login"));
    expectReadableLabels(root.get(), "login");
}

INSTANTIATE_TEST_SUITE_P(Firms, LoginInAppearance,
                         ::testing::Combine(::testing::Values(Firm::demo, Firm::hostile),
                                            ::testing::Values(MacTheme::Appearance::light, MacTheme::Appearance::dark)),
                         [](const auto &test) {
                             return nameOf(std::get<0>(test.param)) + "_" + nameOf(std::get<1>(test.param));
                         });

// Every section, each a test of its own: a section's sweep scrolls its page a view at a time, and the firm's
// sections together would outlast a test's time under the sanitizers.
class EveryPageInAppearance
    : public FirmInAppearance,
      public ::testing::WithParamInterface<std::tuple<Firm, MacTheme::Appearance, FirmSection>>
{
};

TEST_P(EveryPageInAppearance, EveryLabelReadsOnItsBackground)
{
    const auto [firm, appearance, section] = GetParam();
    setUpFirm(firm, appearance);
    openWindow();
    signIn();
    root->resize(980, 680);
    const std::string name(id(section));
    root->workspace()->setSelectedSection(section);
    ASSERT_TRUE(waitUntil(backgroundCallsSettled, std::chrono::seconds(90))) << name << ": loads still running";
    QCoreApplication::processEvents();
    grabScreen(root.get(), prefixOf(firm, appearance) + QString::fromStdString(name));
    expectReadableLabels(root.get(), name.c_str());
    expectDisabledLooksDisabled(root.get(), name.c_str());
    // The light appearance keeps the colours it was drawn with; the dark one must show every mark.
    if (appearance == MacTheme::Appearance::dark) {
        expectVisibleMarks(root.get(), name.c_str());
        expectVisibleFieldFocus(root.get(), name.c_str());
        expectVisibleButtonFocus(root.get(), name.c_str());
    }
}

INSTANTIATE_TEST_SUITE_P(Firms, EveryPageInAppearance,
                         ::testing::Combine(::testing::Values(Firm::demo, Firm::hostile),
                                            ::testing::Values(MacTheme::Appearance::light, MacTheme::Appearance::dark),
                                            ::testing::ValuesIn(allFirmSections)),
                         [](const auto &test) {
                             return nameOf(std::get<0>(test.param)) + "_" + nameOf(std::get<1>(test.param)) + "_"
                                 + std::string(id(std::get<2>(test.param)));
                         });

} // namespace
