#include "App/FirmShellView.h"
#include "Behaviour/DesktopSettings.h"
#include "Cases/CaseDetailView.h"
#include "LawKnowledge/ControlledLawKnowledgeView.h"
#include "Professional/ProfessionalAssignmentsView.h"
#include "ServiceQuotes/ServiceQuoteSection.h"
#include "Theme/MacTheme.h"
#include "Workspace/FirmSection.h"

#include "AppTestSupport.h"
#include "Readability.h"
#include "support/FakeSettingsPortal.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QScrollArea>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QStyle>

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
    // An unticked box on the sheet's grey is found by its edge in the light too.
    expectVisibleCheckboxEdges(sheet, "light consent sheet");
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
        // The theme's style and palette, as the application takes them at start, in either appearance.
        MacTheme::applyPalette();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::ApplicationPaletteChange);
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
    // A field is found by its edge in either appearance.
    expectVisibleFieldEdges(root.get(), name.c_str());
    expectVisibleCheckboxEdges(root.get(), name.c_str());
    // The light appearance keeps the colours its marks were drawn with; the dark one must show every mark.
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

// The colour a symbol picture is drawn in: its most opaque pixel's.
QColor inkOf(const QPixmap &picture)
{
    const QImage image = picture.toImage().convertToFormat(QImage::Format_ARGB32);
    QRgb ink = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ink = qAlpha(image.pixel(x, y)) > qAlpha(ink) ? image.pixel(x, y) : ink;
    return QColor(qRgb(qRed(ink), qGreen(ink), qBlue(ink)));
}

// Scrolls every page that holds `widget` until it shows whole.
void bringIntoSight(QWidget *widget)
{
    for (QWidget *holder = widget->parentWidget(); holder; holder = holder->parentWidget()) {
        if (auto *area = qobject_cast<QScrollArea *>(holder))
            area->ensureWidgetVisible(widget, 0, 0);
    }
    QCoreApplication::processEvents();
}

// A margin over 3:1, so that a mark shaded to the bare minimum does not pass.
constexpr double markMargin = 3.2;

// The marks the user must see on the entity sheet, in the task box and among a case's next actions, each in the
// colour it is drawn with against the ground it sits on: 3:1 with a margin in the dark appearance, whether the
// window started dark (false) or was flipped to dark with the screen open (true); before the flip, the light
// appearance draws them in their own colours.
class DarkMarks : public FirmInAppearance, public ::testing::WithParamInterface<bool>
{
protected:
    bool flips() const { return GetParam(); }

    QWidget *show(FirmSection section)
    {
        root->workspace()->setSelectedSection(section);
        EXPECT_TRUE(waitUntil(backgroundCallsSettled, std::chrono::seconds(90))) << id(section);
        QCoreApplication::processEvents();
        return root->shellView()->content();
    }

    // Dark from here on, flipped live when the window started light.
    void toDark()
    {
        if (flips()) {
            MacTheme::setAppearance(MacTheme::Appearance::dark);
            QCoreApplication::processEvents();
        }
        ASSERT_EQ(MacTheme::appearance(), MacTheme::Appearance::dark);
    }

    void toStart()
    {
        MacTheme::setAppearance(flips() ? MacTheme::Appearance::light : MacTheme::Appearance::dark);
        QCoreApplication::processEvents();
    }

    // A symbol picture's ink against the ground around it in the window, or against its own tile's wash when it
    // paints one (`onTile`), and `light` its colour in the light appearance.
    void expectPictureStands(QLabel *picture, const QColor &light, const std::string &what, bool onTile = false)
    {
        ASSERT_TRUE(picture && !picture->pixmap().isNull()) << what;
        bringIntoSight(picture);
        if (MacTheme::appearance() == MacTheme::Appearance::light) {
            EXPECT_EQ(inkOf(picture->pixmap()).name(), light.name()) << what << " keeps its colour in the light";
            return;
        }
        QWidget *window = picture->window();
        const QImage image = window->grab().toImage();
        const QRect area = areaIn(window, picture);
        // A tile's own wash inside its rounded corner, else the band around the picture.
        const QColor ground = onTile || picture->width() >= 40 ? QColor(image.pixel(area.left() + 4, area.center().y()))
                                                               : groundAround(image, area);
        // What is drawn of its lines: each pixel the symbol covers for the most part (a line thinner than two
        // pixels covers none whole), as the window shows it, against the ground.
        const QImage symbol = picture->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
        const QRect placed = QStyle::alignedRect(picture->layoutDirection(), picture->alignment(), symbol.size(),
                                                 picture->contentsRect())
                                 .translated(area.topLeft());
        int most = 0;
        for (int y = 0; y < symbol.height(); ++y)
            for (int x = 0; x < symbol.width(); ++x)
                most = std::max(most, qAlpha(symbol.pixel(x, y)));
        double weakest = 21;
        QColor weakestPixel;
        int lines = 0;
        for (int y = 0; y < symbol.height(); ++y) {
            for (int x = 0; x < symbol.width(); ++x) {
                if (qAlpha(symbol.pixel(x, y)) < most * 0.6)
                    continue;
                ++lines;
                const QColor drawn(image.pixel(placed.topLeft() + QPoint(x, y)));
                if (contrast(drawn, ground) < weakest) {
                    weakest = contrast(drawn, ground);
                    weakestPixel = drawn;
                }
            }
        }
        ASSERT_GT(lines, 0) << what;
        EXPECT_GE(weakest, markMargin) << what << ": its lines drawn as " << weakestPixel.name().toStdString()
                                       << " on " << ground.name().toStdString();
    }
};

TEST_P(DarkMarks, StandOnTheGroundTheySitOn)
{
    // The application's style and palette, as the application takes them at start (run alone, no test before has).
    MacTheme::applyPalette();
    setUpFirm(Firm::demo, flips() ? MacTheme::Appearance::light : MacTheme::Appearance::dark);
    signIn();
    root->resize(980, 680);

    // The entity sheet: a field focused and one at rest.
    QWidget *page = show(FirmSection::entityDiligence);
    auto *add = page->findChild<QPushButton *>(QStringLiteral("newSubjectButton"));
    ASSERT_TRUE(add);
    add->click();
    ASSERT_TRUE(waitUntil([] { return shownDialog() != nullptr; }));
    QDialog *sheet = shownDialog();
    auto *focused = sheet->findChild<QLineEdit *>(QStringLiteral("legalName"));
    auto *resting = sheet->findChild<QLineEdit *>(QStringLiteral("jurisdictionCode"));
    ASSERT_TRUE(focused && resting);
    sheet->activateWindow();
    focused->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(waitUntil([&] { return focused->hasFocus(); }));
    // The frame the application's style draws at rest, on the window's ground.
    const auto frame = [&](const QStyle *style) {
        QStyleOptionFrame option;
        option.initFrom(focused);
        option.state &= ~QStyle::State_HasFocus;
        option.lineWidth = 1;
        QImage image(focused->size(), QImage::Format_ARGB32);
        image.fill(MacTheme::windowBackground());
        QPainter painter(&image);
        style->drawPrimitive(QStyle::PE_FrameLineEdit, &option, &painter, focused);
        return image;
    };
    const auto *platform = qobject_cast<const QProxyStyle *>(QApplication::style());
    ASSERT_TRUE(platform);
    if (flips()) {
        // In the light too, where the platform's own edge is faint.
        const QImage light = frame(platform);
        const QColor edge(light.pixel(0, light.height() / 2));
        EXPECT_GE(contrast(edge, MacTheme::windowBackground()), markMargin)
            << "light field edge " << edge.name().toStdString();
    }
    toDark();
    grabScreen(sheet, QStringLiteral("dark-marks-entity-sheet"));
    const QImage painted = sheet->grab().toImage();
    for (const QLineEdit *field : { focused, resting }) {
        const QRect area = areaIn(sheet, field);
        const QColor edge(painted.pixel(area.left(), area.center().y()));
        const QColor ground = groundAround(painted, area);
        EXPECT_GE(contrast(edge, ground), markMargin)
            << (field == focused ? "focused" : "resting") << " field edge " << edge.name().toStdString() << " on "
            << ground.name().toStdString();
    }
    // A picker at rest: its edge on the sheet, and its arrow, which says it opens a list, on its own face.
    auto *picker = sheet->findChild<QComboBox *>(QStringLiteral("entityType"));
    ASSERT_TRUE(picker);
    const QRect pickerArea = areaIn(sheet, picker);
    const QColor pickerEdge(painted.pixel(pickerArea.left(), pickerArea.center().y()));
    const QColor sheetGround = groundAround(painted, pickerArea);
    EXPECT_GE(contrast(pickerEdge, sheetGround), markMargin)
        << "picker edge " << pickerEdge.name().toStdString() << " on " << sheetGround.name().toStdString();
    QStyleOptionComboBox pickerOption;
    pickerOption.initFrom(picker);
    const QRect arrow = picker->style()
                            ->subControlRect(QStyle::CC_ComboBox, &pickerOption, QStyle::SC_ComboBoxArrow, picker)
                            .translated(pickerArea.topLeft());
    const QColor face = mostShownIn(painted, QRect(arrow.left(), arrow.center().y(), arrow.width(), 1), QRect());
    EXPECT_GE(strongestContrast(painted, arrow, face), markMargin) << "picker arrow on " << face.name().toStdString();
    sheet->reject();
    toStart();

    // The task box's rows: each resource's symbol on its tile.
    page = show(FirmSection::globalLegal);
    auto *taskBox = page->findChild<ProfessionalAssignmentsView *>();
    ASSERT_TRUE(taskBox);
    ASSERT_TRUE(waitUntil([&] { return !taskBox->rows().empty(); }));
    const auto rowIcons = [&] {
        std::vector<QLabel *> icons;
        for (ProfessionalAssignmentRow *row : taskBox->rows()) {
            for (QLabel *label : row->findChildren<QLabel *>()) {
                if (!label->pixmap().isNull())
                    icons.push_back(label);
            }
        }
        return icons;
    };
    ASSERT_FALSE(rowIcons().empty());
    for (int pass = 0; pass < (flips() ? 2 : 1); ++pass) {
        if (pass == 1 || !flips())
            toDark();
        for (QLabel *icon : rowIcons())
            expectPictureStands(icon, MacTheme::danger(), "task box symbol");
    }
    toStart();

    // A row's action sheet: every field on the sheet's page.
    QPushButton *action = nullptr;
    for (ProfessionalAssignmentRow *row : taskBox->rows()) {
        auto *button = row->findChild<QPushButton *>(QStringLiteral("assignmentActionButton"));
        if (!action && button && button->isEnabled())
            action = button;
    }
    ASSERT_TRUE(action);
    bringIntoSight(action);
    action->click();
    ASSERT_TRUE(waitUntil([] { return shownDialog() != nullptr; }));
    QDialog *actionSheet = shownDialog();
    QCoreApplication::processEvents();
    toDark();
    grabScreen(actionSheet, QStringLiteral("dark-marks-action-sheet"));
    expectVisibleFieldEdges(actionSheet, "action sheet");
    actionSheet->reject();
    ASSERT_TRUE(waitUntil([] { return shownDialog() == nullptr; }));
    toStart();

    // A case's next actions: the arrow before each.
    page = show(FirmSection::cases);
    ASSERT_TRUE(waitUntil([&] { return page->findChildren<ActionRow *>().size() == 3; }));
    for (int pass = 0; pass < (flips() ? 2 : 1); ++pass) {
        if (pass == 1 || !flips())
            toDark();
        for (ActionRow *row : page->findChildren<ActionRow *>())
            expectPictureStands(row->findChild<QLabel *>(), MacTheme::actionBlue(), "next action arrow");
    }
    toStart();

    // The quote panel's heading symbol, on its ivory tile in either appearance.
    auto *tile = page->findChild<QLabel *>(QStringLiteral("quoteHeadingTile"));
    ASSERT_TRUE(tile);
    for (int pass = 0; pass < (flips() ? 2 : 1); ++pass) {
        if (pass == 1 || !flips())
            toDark();
        expectPictureStands(tile, ServiceQuoteSection::burgundy(), "quote heading symbol", true);
    }
}

INSTANTIATE_TEST_SUITE_P(Window, DarkMarks, ::testing::Bool(),
                         [](const auto &test) { return std::string(test.param ? "flipped_to_dark" : "started_dark"); });

} // namespace
