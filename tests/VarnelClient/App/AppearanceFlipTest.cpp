#include "App/FirmShellView.h"
#include "Cases/CasesView.h"
#include "EnterpriseProvisioning/EnterpriseClientsView.h"
#include "LawKnowledge/ControlledLawKnowledgeView.h"
#include "Theme/MacTheme.h"
#include "Workspace/FirmSection.h"

#include "AppTestSupport.h"
#include "Readability.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QLineEdit>
#include <QScrollBar>

#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

using namespace varnel;
using namespace varnel::test;

namespace {

using Appearance = MacTheme::Appearance;

const char *nameOf(Appearance appearance)
{
    return appearance == Appearance::dark ? "dark" : "light";
}

Appearance other(Appearance appearance)
{
    return appearance == Appearance::dark ? Appearance::light : Appearance::dark;
}

// Everything a widget shows in colour: the colours of its palette, its style sheet, its picture and its icon.
struct Look
{
    std::vector<QRgb> colors;
    QString styleSheet;
    QImage picture;
    QImage icon;

    bool operator==(const Look &) const = default;
};

Look lookOf(const QWidget *widget)
{
    static const QPalette::ColorRole roles[] = { QPalette::WindowText, QPalette::Text,   QPalette::ButtonText,
                                                 QPalette::Window,     QPalette::Base,   QPalette::Button,
                                                 QPalette::PlaceholderText, QPalette::Highlight, QPalette::Link };
    Look look;
    for (const QPalette::ColorGroup group : { QPalette::Active, QPalette::Disabled }) {
        for (const QPalette::ColorRole role : roles)
            look.colors.push_back(widget->palette().color(group, role).rgba());
    }
    look.styleSheet = widget->styleSheet();
    if (const auto *label = qobject_cast<const QLabel *>(widget); label && !label->pixmap().isNull())
        look.picture = label->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
    if (const auto *button = qobject_cast<const QAbstractButton *>(widget); button && !button->icon().isNull())
        look.icon = button->icon()
                        .pixmap(button->iconSize(), button->isEnabled() ? QIcon::Normal : QIcon::Disabled)
                        .toImage()
                        .convertToFormat(QImage::Format_ARGB32);
    return look;
}

// A widget as a failure names it, and its look.
struct Shown
{
    std::string widget;
    Look look;
};

std::string describe(const QWidget *widget)
{
    QString text;
    if (const auto *label = qobject_cast<const QLabel *>(widget))
        text = label->text().left(24);
    else if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
        text = button->text().left(24);
    const QString shown = QLatin1String(widget->metaObject()->className()) + QLatin1Char(' ') + widget->objectName()
        + QStringLiteral(" \"") + text + QLatin1Char('"');
    return shown.toStdString();
}

// Every widget under `root` by its place in the tree (class names and positions), so that two pages built from the
// same data pair up widget by widget.
void collect(const QWidget *widget, const QString &place, std::map<QString, Shown> &into)
{
    into.emplace(place, Shown { describe(widget), lookOf(widget) });
    int index = 0;
    for (const QObject *child : widget->children()) {
        const auto *childWidget = qobject_cast<const QWidget *>(child);
        if (!childWidget || childWidget->isWindow())
            continue;
        collect(childWidget,
                place + QLatin1Char('/') + QLatin1String(childWidget->metaObject()->className()) + QLatin1Char('#')
                    + QString::number(index++),
                into);
    }
}

std::map<QString, Shown> looks(const QWidget *root)
{
    std::map<QString, Shown> result;
    collect(root, QLatin1String(root->metaObject()->className()), result);
    return result;
}

// What a page shows: each widget's look, and the page as painted.
struct Snapshot
{
    std::map<QString, Shown> looks;
    QImage painted;
};

Snapshot snapshot(QWidget *page)
{
    return { looks(page), page->grab().toImage() };
}

std::string colorsApart(const std::vector<QRgb> &before, const std::vector<QRgb> &after)
{
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (before[i] != after[i])
            return " (" + QColor::fromRgba(before[i]).name(QColor::HexArgb).toStdString() + " where it is "
                + QColor::fromRgba(after[i]).name(QColor::HexArgb).toStdString() + ")";
    }
    return {};
}

// A page flipped to an appearance shows what the same page built in it shows: each widget's palette, style sheet,
// picture and icon (widgets only one of them has, a list built further in one, are left out), and every pixel.
void expectSameAsBuilt(const Snapshot &flipped, QWidget *built, const std::string &screen)
{
    const Snapshot fresh = snapshot(built);
    int paired = 0;
    int differing = 0;
    for (const auto &[place, shown] : flipped.looks) {
        const auto match = fresh.looks.find(place);
        if (match == fresh.looks.end())
            continue;
        ++paired;
        const Look &before = shown.look;
        const Look &after = match->second.look;
        // The first few of a page, each saying what differs.
        if (before == after || ++differing > 12)
            continue;
        const std::string what = before.colors != after.colors ? "palette" + colorsApart(before.colors, after.colors)
            : before.styleSheet != after.styleSheet            ? "style sheet"
            : before.picture != after.picture                  ? "picture"
                                                               : "icon";
        ADD_FAILURE() << screen << ": " << shown.widget << " differs in its " << what
                      << " from the same page built in the appearance\n  at " << place.toStdString();
    }
    EXPECT_GT(paired, 10) << screen << ": the two pages did not pair up";
    EXPECT_LE(differing, 12) << screen << ": " << differing << " widgets differ in all";

    // Colours painted as a widget paints (pills, tiles, painted rows) show only in its pixels.
    ASSERT_EQ(flipped.painted.size(), fresh.painted.size()) << screen;
    // A scroll bar's handle says how much of a list is built so far, which differs between the two.
    QRegion bars;
    for (const QScrollBar *bar : built->findChildren<QScrollBar *>()) {
        if (bar->isVisible())
            bars += QRect(bar->mapTo(built, QPoint(0, 0)), bar->size());
    }
    // A field's caret blinks: whether it shows says when each page was grabbed, not how it looks.
    for (const QLineEdit *field : built->findChildren<QLineEdit *>()) {
        if (!field->isVisible())
            continue;
        const QRect caret = field->inputMethodQuery(Qt::ImCursorRectangle).toRect().adjusted(-2, -2, 2, 2);
        bars += QRect(field->mapTo(built, caret.topLeft()), caret.size());
    }
    int pixels = 0;
    QPoint first;
    for (int y = 0; y < fresh.painted.height(); ++y) {
        for (int x = 0; x < fresh.painted.width(); ++x) {
            if (fresh.painted.pixel(x, y) != flipped.painted.pixel(x, y) && !bars.contains(QPoint(x, y)) && pixels++ == 0)
                first = QPoint(x, y);
        }
    }
    if (pixels > 0) {
        const QWidget *at = built->childAt(first);
        ADD_FAILURE() << screen << ": " << pixels << " pixels differ from the same page built in the appearance, the "
                      << "first at " << first.x() << "," << first.y() << " in " << (at ? describe(at) : std::string("the page"));
        grabScreen(built, QString::fromStdString("flip-built-" + screen));
        flipped.painted.save(QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots/flip-flipped-")
                             + QString::fromStdString(screen) + QStringLiteral(".png"));
    }
}

enum class Firm { demo, hostile };

// The sandbox firm's window built in one appearance and flipped to the other while each page is open.
class FlippedPage : public SignedInWindow, public ::testing::WithParamInterface<std::tuple<Firm, Appearance>>
{
protected:
    void SetUp() override
    {
        SignedInWindow::SetUp();
        if (std::get<0>(GetParam()) == Firm::hostile)
            sandbox::installHostile(service, credentials);
        MacTheme::setAppearance(from());
    }

    void TearDown() override
    {
        closeSheet();
        SignedInWindow::TearDown();
        MacTheme::setAppearance(Appearance::light);
    }

    Appearance from() const { return std::get<1>(GetParam()); }
    Appearance to() const { return other(from()); }

    std::string screen(const std::string &name) const
    {
        return std::string(std::get<0>(GetParam()) == Firm::hostile ? "hostile " : "demo ") + nameOf(from()) + " to "
            + nameOf(to()) + ", " + name;
    }

    // The flip, and what it left queued (a style sheet set anew lays its widget out again).
    static void flip(Appearance appearance)
    {
        MacTheme::setAppearance(appearance);
        EXPECT_TRUE(waitUntil(backgroundCallsSettled, std::chrono::seconds(90)));
        QCoreApplication::processEvents();
    }

    QWidget *show(FirmSection section)
    {
        root->workspace()->setSelectedSection(section);
        EXPECT_TRUE(waitUntil(backgroundCallsSettled, std::chrono::seconds(90))) << id(section) << ": loads still running";
        QCoreApplication::processEvents();
        return root->shellView()->content();
    }

    // The sheets a page opens, as a user opens them: the law search's consent sheet, the enterprise page's
    // provisioning form.
    QDialog *openSheet(QWidget *page)
    {
        if (auto *search = qobject_cast<ControlledLawKnowledgeView *>(page)) {
            search->queryField()->setPlainText(QStringLiteral("格式条款提示义务"));
            search->searchButton()->click();
        } else if (auto *create = page->findChild<QPushButton *>(QStringLiteral("createButton"));
                   create && qobject_cast<EnterpriseClientsView *>(page)) {
            EXPECT_TRUE(waitUntil([&] { return create->isEnabled(); }));
            create->click();
        } else {
            return nullptr;
        }
        EXPECT_TRUE(waitUntil([] { return shownDialog() != nullptr; }));
        QCoreApplication::processEvents();
        return shownDialog();
    }

    static void closeSheet()
    {
        if (QDialog *dialog = shownDialog())
            dialog->reject();
        QCoreApplication::processEvents();
    }
};

TEST_P(FlippedPage, ShowsWhatAPageBuiltInTheNewAppearanceShows)
{
    // The login, flipped, against a second window opened in the new appearance.
    openWindow();
    root->resize(980, 680);
    QCoreApplication::processEvents();
    flip(to());
    {
        const Snapshot flipped = snapshot(root.get());
        RootView fresh(APIConfiguration { service.baseURL() }, keychain);
        fresh.resize(root->size());
        fresh.show();
        ASSERT_TRUE(waitUntil([&] { return !fresh.session()->isRestoring(); }));
        QCoreApplication::processEvents();
        expectSameAsBuilt(flipped, &fresh, screen("login"));
    }
    flip(from());

    // Each page and the sheet it opens, flipped, against the same built anew in the new appearance: a change of
    // section builds a fresh page.
    signIn();
    root->resize(980, 680);
    QCoreApplication::processEvents();
    for (const FirmSection section : allFirmSections) {
        const std::string name(id(section));
        SCOPED_TRACE(name);
        QWidget *page = show(section);
        QDialog *sheet = openSheet(page);
        flip(to());
        const Snapshot flippedPage = snapshot(page);
        const std::optional<Snapshot> flippedSheet = sheet ? std::optional(snapshot(sheet)) : std::nullopt;
        closeSheet();

        const QPointer<QWidget> flippedOne = page;
        show(section == FirmSection::dashboard ? FirmSection::cases : FirmSection::dashboard);
        QWidget *built = show(section);
        ASSERT_TRUE(flippedOne.isNull());
        QDialog *builtSheet = sheet ? openSheet(built) : nullptr;
        expectSameAsBuilt(flippedPage, built, screen(name));
        if (flippedSheet) {
            ASSERT_TRUE(builtSheet);
            expectSameAsBuilt(*flippedSheet, builtSheet, screen(name + " sheet"));
            closeSheet();
        }
        flip(from());
    }
}

INSTANTIATE_TEST_SUITE_P(Firms, FlippedPage,
                         ::testing::Combine(::testing::Values(Firm::demo, Firm::hostile),
                                            ::testing::Values(Appearance::light, Appearance::dark)),
                         [](const auto &test) {
                             return std::string(std::get<0>(test.param) == Firm::hostile ? "hostile" : "demo") + "_"
                                 + nameOf(std::get<1>(test.param)) + "_flipped";
                         });

// A translucent text is shaded as what it makes of the ground it sits on: the quote panel's fixed-boundary notice,
// built dark and flipped to dark, reads there.
class DarkQuoteNotice : public SignedInWindow
{
protected:
    void TearDown() override
    {
        SignedInWindow::TearDown();
        MacTheme::setAppearance(Appearance::light);
    }

    QWidget *show(FirmSection section)
    {
        root->workspace()->setSelectedSection(section);
        EXPECT_TRUE(waitUntil(backgroundCallsSettled, std::chrono::seconds(90)));
        QCoreApplication::processEvents();
        return root->shellView()->content();
    }

    static void flip(Appearance appearance)
    {
        MacTheme::setAppearance(appearance);
        QCoreApplication::processEvents();
    }
};

TEST_F(DarkQuoteNotice, TranslucentTextReadsOnItsOwnGroundFlippedAndBuilt)
{
    signIn();
    root->resize(980, 680);
    for (const bool flipped : { true, false }) {
        SCOPED_TRACE(flipped ? "flipped to dark" : "built dark");
        flip(flipped ? Appearance::light : Appearance::dark);
        show(FirmSection::dashboard);
        auto *cases = qobject_cast<CasesView *>(show(FirmSection::cases));
        ASSERT_TRUE(cases);
        flip(Appearance::dark);
        auto *notice = cases->findChild<QWidget *>(QStringLiteral("quoteBoundaryNotice"));
        ASSERT_TRUE(notice);
        QWidget *holder = notice->parentWidget();
        while (holder && !qobject_cast<QScrollArea *>(holder))
            holder = holder->parentWidget();
        ASSERT_TRUE(holder);
        qobject_cast<QScrollArea *>(holder)->ensureWidgetVisible(notice, 0, 40);
        QCoreApplication::processEvents();
        const QImage painted = root->grab().toImage();
        int labels = 0;
        for (const QLabel *label : notice->findChildren<QLabel *>()) {
            if (label->text().isEmpty())
                continue;
            ++labels;
            // The notice's own ground, beside its text.
            const QPoint corner = notice->mapTo(root.get(), QPoint(3, notice->height() / 2));
            const QColor ground = painted.pixelColor(corner);
            const QColor text = over(label->palette().color(QPalette::WindowText), ground);
            EXPECT_GE(contrast(text, ground), 4.5)
                << label->text().left(20).toStdString() << ": " << text.name().toStdString() << " on "
                << ground.name().toStdString();
        }
        EXPECT_GE(labels, 2);
    }
}

class OpenSheetFlip : public DarkQuoteNotice
{
};

// The enterprise sheet open while the appearance flips each way: the field that holds the keyboard across each flip
// shows it as plainly after the flip as before.
TEST_F(OpenSheetFlip, FieldsShowTheirFocusAfterEachFlip)
{
    signIn();
    root->resize(980, 680);
    QWidget *page = show(FirmSection::enterpriseClients);
    auto *create = page->findChild<QPushButton *>(QStringLiteral("createButton"));
    ASSERT_TRUE(waitUntil([&] { return create && create->isEnabled(); }));
    create->click();
    ASSERT_TRUE(waitUntil([] { return shownDialog() != nullptr; }));
    QDialog *sheet = shownDialog();
    sheet->activateWindow();
    auto *kept = sheet->findChild<QLineEdit *>(QStringLiteral("contactEmailField"));
    ASSERT_TRUE(kept);
    kept->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&] { return kept->hasFocus(); }));
    const QRect area = areaIn(sheet, kept);
    for (const Appearance appearance : { Appearance::light, Appearance::dark, Appearance::light }) {
        SCOPED_TRACE(nameOf(appearance));
        flip(appearance);
        ASSERT_EQ(shownDialog(), sheet);
        // The field that held the keyboard across the flip, against itself at rest.
        const QImage focused = sheet->grab(area).toImage();
        kept->clearFocus();
        QCoreApplication::processEvents();
        const QImage resting = sheet->grab(area).toImage();
        EXPECT_GE(focusThickness(resting, focused, QRect(QPoint(0, 0), area.size())), 2) << "the field kept focused";
        kept->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        grabScreen(sheet, QStringLiteral("flip-field-focus-%1").arg(QLatin1String(nameOf(appearance))));
    }
    sheet->reject();
}

} // namespace
