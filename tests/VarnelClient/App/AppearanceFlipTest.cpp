#include "App/FirmShellView.h"
#include "App/LoginView.h"
#include "Cases/CasesView.h"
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
#include <QPushButton>

#include <map>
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
    static const QPalette::ColorRole roles[] = { QPalette::WindowText, QPalette::Text,      QPalette::ButtonText,
                                                 QPalette::Window,     QPalette::Base,      QPalette::Button,
                                                 QPalette::PlaceholderText, QPalette::Highlight, QPalette::Link };
    Look look;
    for (const QPalette::ColorGroup group : { QPalette::Active, QPalette::Disabled })
        for (const QPalette::ColorRole role : roles)
            look.colors.push_back(widget->palette().color(group, role).rgba());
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

// A page flipped to an appearance shows what the same page built in it shows. Widgets only one of them has (a
// list built further in one) are left out; the rest must match.
void expectSameLooks(const std::map<QString, Shown> &flipped, const std::map<QString, Shown> &fresh,
                     const std::string &screen)
{
    int paired = 0;
    int differing = 0;
    for (const auto &[place, shown] : flipped) {
        const auto match = fresh.find(place);
        if (match == fresh.end())
            continue;
        ++paired;
        const Look &before = shown.look;
        const Look &after = match->second.look;
        if (before == after)
            continue;
        // The first few of a page, each saying what differs.
        if (++differing > 12)
            continue;
        const char *what = before.colors != after.colors ? "palette"
            : before.styleSheet != after.styleSheet      ? "style sheet"
            : before.picture != after.picture            ? "picture"
                                                         : "icon";
        std::string detail;
        for (std::size_t i = 0; i < before.colors.size(); ++i) {
            if (before.colors[i] != after.colors[i]) {
                detail = " (colour " + std::to_string(i) + ": " + QColor::fromRgba(before.colors[i]).name(QColor::HexArgb).toStdString()
                    + " against " + QColor::fromRgba(after.colors[i]).name(QColor::HexArgb).toStdString() + ")";
                break;
            }
        }
        ADD_FAILURE() << screen << ": " << shown.widget << " differs in its " << what << detail
                      << " from the same page built in the appearance\n  at " << place.toStdString();
        if (what == std::string("picture") || what == std::string("icon")) {
            (what == std::string("picture") ? before.picture : before.icon).save(QStringLiteral("/tmp/dc-before.png"));
            (what == std::string("picture") ? after.picture : after.icon).save(QStringLiteral("/tmp/dc-after.png"));
        }
    }
    EXPECT_GT(paired, 10) << screen << ": the two pages did not pair up";
    EXPECT_LE(differing, 12) << screen << ": " << differing << " widgets differ in all";
}

QDialog *shownDialog()
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<QDialog *>(window); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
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

    void flip(Appearance appearance)
    {
        MacTheme::setAppearance(appearance);
        QCoreApplication::processEvents();
    }

    QWidget *show(FirmSection section)
    {
        root->workspace()->setSelectedSection(section);
        EXPECT_TRUE(waitUntil(backgroundCallsSettled, std::chrono::seconds(90))) << id(section) << ": loads still running";
        QCoreApplication::processEvents();
        return root->shellView()->content();
    }

    // The sheets a page opens, as a user opens them: the law search's consent sheet.
    QDialog *openSheet(QWidget *page)
    {
        auto *search = qobject_cast<ControlledLawKnowledgeView *>(page);
        if (!search)
            return nullptr;
        search->queryField()->setPlainText(QStringLiteral("格式条款提示义务"));
        search->searchButton()->click();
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
        RootView fresh(APIConfiguration { service.baseURL() }, keychain);
        fresh.resize(root->size());
        fresh.show();
        ASSERT_TRUE(waitUntil([&] { return !fresh.session()->isRestoring(); }));
        QCoreApplication::processEvents();
        expectSameLooks(looks(root.get()), looks(&fresh), screen("login"));
    }
    flip(from());

    signIn();
    root->resize(980, 680);
    QCoreApplication::processEvents();
    for (const FirmSection section : allFirmSections) {
        const std::string name(id(section));
        SCOPED_TRACE(name);
        QWidget *page = show(section);
        QDialog *sheet = openSheet(page);
        flip(to());
        // The whole window: the shell around the page is flipped too, and is compared with itself built anew below
        // only through the page (the shell is built once per sign-in).
        const auto flippedPage = looks(page);
        const auto flippedSheet = sheet ? looks(sheet) : std::map<QString, Shown>();
        closeSheet();

        // A change of section builds the page anew, here in the new appearance.
        show(section == FirmSection::dashboard ? FirmSection::cases : FirmSection::dashboard);
        QWidget *built = show(section);
        ASSERT_NE(built, nullptr);
        QDialog *freshSheet = sheet ? openSheet(built) : nullptr;
        expectSameLooks(flippedPage, looks(built), screen(name));
        if (sheet) {
            ASSERT_TRUE(freshSheet);
            expectSameLooks(flippedSheet, looks(freshSheet), screen(name + " sheet"));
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

} // namespace
