/*
 * Drives the client's window from a wrong password through sign-in, a run of sections and two
 * sheets, and measures whether the service's texts keep to the space they are given. One
 * parameterised fixture repeats that walk over two sets of service data and two window sizes. Its
 * steps build on one another: the login error is looked at before the account signs in, and the
 * sections then replace one another in the same window. A second fixture puts a dark desktop
 * palette under the application before its window is opened, and checks the labels for contrast.
 */
#include "App/FirmShellView.h"
#include "App/FirmSidebarView.h"
#include "App/LoginView.h"
#include "App/UpdateNoticeView.h"
#include "Cases/CaseAccessManagementSheet.h"
#include "Cases/CaseDetailView.h"
#include "Cases/CasesView.h"
#include "Layout/LazyStack.h"
#include "Layout/WorkClock.h"
#include "Operations/OperationsView.h"
#include "Theme/MacTheme.h"
#include "Theme/SymbolTile.h"
#include "Theme/ThemeWidgets.h"

#include "AppTestSupport.h"
#include "Readability.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>

#include <cmath>

using namespace varnel;
using namespace varnel::test;

namespace {

enum class Data { demo, hostile };

const char *nameOf(Data data)
{
    return data == Data::demo ? "demo" : "hostile";
}

// The window as a lawyer meets it: the sandbox firm with its demonstration or its hostile data.
class ServiceDataWindow : public SignedInWindow, public ::testing::WithParamInterface<std::tuple<Data, QSize>>
{
protected:
    // The hostile data goes on top of the service and credentials that the base fixture has set
    // up, so the base runs first. The test opens its window after this, so the first answers that
    // window reads are already the chosen ones.
    void SetUp() override
    {
        SignedInWindow::SetUp();
        if (data() == Data::hostile)
            sandbox::installHostile(service, credentials);
    }

    Data data() const { return std::get<0>(GetParam()); }
    QSize windowSize() const { return std::get<1>(GetParam()); }

    // Builds a name that differs for each data set, size and screen, so the four runs do not share
    // a name: the demo data at 980 by 680 gives "demo-980x680-login-error".
    QString shotName(const char *screen) const
    {
        return QStringLiteral("%1-%2x%3-%4")
            .arg(QString::fromLatin1(nameOf(data())))
            .arg(windowSize().width())
            .arg(windowSize().height())
            .arg(QString::fromLatin1(screen));
    }

    // Layout and posted work follow the selection, so the events are run here; a caller can
    // measure or grab the new section as soon as this returns.
    void show(FirmSection section)
    {
        root->workspace()->setSelectedSection(section);
        QCoreApplication::processEvents();
    }

    void expectInsideTheWindow(const char *screen) { test::expectInsideTheWindow(root.get(), screen); }
};

TEST_P(ServiceDataWindow, EveryScreenKeepsItsTextsInsideTheWindow)
{
    openWindow();
    root->resize(windowSize());
    QCoreApplication::processEvents();

    // The login form with a service error of several lines (an HTML gateway page, in the hostile data).
    auto *login = root->loginView();
    ASSERT_TRUE(login);
    // Taken while no error is shown, to compare with the height once the error has come in: the
    // message must find its room without squeezing the fields.
    const int fieldHeight = login->findChild<QWidget *>(QStringLiteral("passwordField"))->height();
    root->session()->signIn(credentials.username, "wrong-password", std::nullopt);
    // Both conditions are needed: the message must be there and the attempt must be over, or the
    // form could be measured while it is still changing.
    ASSERT_TRUE(waitUntil([&] { return root->session()->errorMessage().has_value() && !root->session()->isSigningIn(); }));
    QCoreApplication::processEvents();
    auto *error = login->findChild<NaturalWidthLabel *>(QStringLiteral("loginError"));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->text().toStdString(), *root->session()->errorMessage()) << "the service's words, whole";
    EXPECT_FALSE(error->isElided());
    EXPECT_EQ(login->findChild<QWidget *>(QStringLiteral("passwordField"))->height(), fieldHeight) << "the fields keep their height";
    const QWidget *card = login->findChild<QWidget *>(QStringLiteral("loginCard"));
    // Both points are one row past the widget's end, and the card's is moved back by one. An error
    // ending at 400 therefore needs the card to end at 401 or more, so the card encloses the whole
    // message.
    EXPECT_GE(card->mapTo(root.get(), QPoint(0, card->height())).y() - 1, error->mapTo(root.get(), QPoint(0, error->height())).y());
    EXPECT_LE(card->height(), root->height());
    grabScreen(root.get(), shotName("login-error"));

    // The same session goes on after the failed attempt. Each wait guards the next call: the code
    // is sent once the session asks for it, and the dashboard is looked at once the workspace
    // notes a refresh.
    root->session()->signIn(credentials.username, credentials.password, std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return root->session()->requiresProfessionalMFA(); }));
    root->session()->completeProfessionalMFA(credentials.code);
    ASSERT_TRUE(waitUntil([&] { return root->session()->isAuthenticated(); }));
    ASSERT_TRUE(waitUntil([&] { return root->workspace()->lastRefreshNote().has_value(); }));
    QCoreApplication::processEvents();

    grabScreen(root.get(), shotName("dashboard"));
    expectInsideTheWindow("dashboard");
    if (data() == Data::hostile) {
        // A next action of four lines shows its first line, elided.
        auto *next = root->findChild<NaturalWidthLabel *>(QStringLiteral("caseNextAction"));
        ASSERT_TRUE(next);
        EXPECT_EQ(next->shownLines(next->width()), QStringList { QStringLiteral("第一行…") });
    }

    show(FirmSection::approvals);
    grabScreen(root.get(), shotName("approvals"));
    expectInsideTheWindow("approvals");
    // The cast gives null for any other kind of page, so the assertion checks the routing too. The
    // pointer is used before the next show(), which puts another page in its place.
    auto *page = qobject_cast<OperationsView *>(root->shellView()->content());
    ASSERT_TRUE(page);
    if (data() == Data::hostile) {
        // 200 records: only what is near the view is built.
        EXPECT_LT(page->findChild<LazyStack *>()->builtCount(), 40);
        auto *title = page->findChild<NaturalWidthLabel *>(QStringLiteral("recordTitle"));
        EXPECT_TRUE(title->isElided());
        // The elided title may fill two lines of its own line height at most, however long the
        // record's text is.
        EXPECT_LE(title->height(), 2 * title->lineHeight());
    }

    // Each record's tag takes the width its text needs while the card has room for it.
    show(FirmSection::contacts);
    grabScreen(root.get(), shotName("contacts"));
    expectInsideTheWindow("contacts");
    // Counts the tags really examined. Without the count the loop would also pass on a page that
    // shows no tag.
    int tags = 0;
    for (const SymbolLabel *tag : root->findChildren<SymbolLabel *>(QStringLiteral("recordCategory"))) {
        if (!tag->isVisible())
            continue;
        const auto *text = tag->findChild<NaturalWidthLabel *>();
        const QWidget *metadata = tag->parentWidget();
        // Eliding is wrong only where the whole text would have fitted. A text 120 wide in a row
        // of 300 must be whole, while one of 400 in the same row may be cut.
        if (text->sizeHint().width() <= metadata->width()) {
            EXPECT_FALSE(text->isElided()) << text->text().left(30).toStdString() << " in " << metadata->width();
        }
        ++tags;
    }
    EXPECT_GT(tags, 1);

    show(FirmSection::evidence);
    grabScreen(root.get(), shotName("evidence"));
    expectInsideTheWindow("evidence");

    show(FirmSection::profile);
    grabScreen(root.get(), shotName("profile"));
    expectInsideTheWindow("profile");
    // Holds for the 1440 wide runs; at 980 the subtitle may wrap, so nothing is asked of it there.
    if (windowSize().width() >= 1440) {
        auto *subtitle = root->findChild<NaturalWidthLabel *>(QStringLiteral("settingsSubtitle"));
        EXPECT_EQ(subtitle->shownLines(subtitle->width()).size(), 1) << "room to spare: one line";
    }

    show(FirmSection::cases);
    grabScreen(root.get(), shotName("cases"));
    expectInsideTheWindow("cases");
    auto *cases = qobject_cast<CasesView *>(root->shellView()->content());
    // The detail view must be there without a row having been pressed, because the rest of the
    // walk works on it.
    ASSERT_TRUE(cases && cases->detailView());
    if (data() == Data::hostile) {
        EXPECT_EQ(cases->detailView()->findChild<QLabel *>(QStringLiteral("caseProgressText"))->text(), "99% 已完成");
    }
    grabScreen(cases->detailView(), shotName("case-detail"));
    auto *summary = cases->detailView()->findChild<NaturalWidthLabel *>(QStringLiteral("caseSummary"));
    // Compares the height the layout gave with the one the text needs at its present width: less
    // would cut lines off, more would leave a gap.
    EXPECT_EQ(summary->height(), summary->heightForWidth(summary->width())) << "the summary gets the height its text needs";

    // The access sheet of the demo account's own case.
    cases->detailView()->openAccessManagement();
    CaseAccessManagementSheet *sheet = cases->detailView()->accessSheet();
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(waitUntil([&] { return sheet->store() && !sheet->store()->isLoading(); }));
    QCoreApplication::processEvents();
    auto *picker = sheet->findChild<QComboBox *>(QStringLiteral("principalPicker"));
    ASSERT_GE(picker->count(), 2);
    // Item 0 is left out. The assertion above asks for at least two items, so at least one is
    // measured.
    for (int i = 1; i < picker->count(); ++i)
        EXPECT_LE(picker->fontMetrics().horizontalAdvance(picker->itemText(i)), picker->maximumWidth()) << "the menu keeps to the sheet";
    // A sheet never grows past its window, whatever its texts; nothing inside asks for more. (A desktop lets a
    // sheet take its size hint up to two thirds of the screen; the offscreen screen is smaller than that.)
    sheet->resize(sheet->sizeHint());
    QCoreApplication::processEvents();
    grabScreen(sheet, shotName("case-access"));
    EXPECT_LE(sheet->width(), root->width());
    // The current width alone could hide a layout that wants more room. The layout's own minimum
    // is checked as well, and then the total, in which Qt also counts the margins around the
    // layout.
    EXPECT_LE(sheet->layout()->minimumSize().width(), root->width());
    EXPECT_LE(sheet->layout()->totalMinimumSize().width(), root->width());
    if (data() == Data::hostile) {
        // A write meets an 875 KB HTML page: the error line shows its first 500 characters, at once.
        picker->setCurrentIndex(1);
        // Setting the index from code does not emit activated(), which Qt keeps for a choice made
        // by the user, so the signal is sent by hand for whatever listens to it.
        picker->activated(1);
        sheet->findChild<QLineEdit *>(QStringLiteral("createDigestField"))->setText(QString(64, QLatin1Char('a')));
        WorkClock shown;
        sheet->findChild<QAbstractButton *>(QStringLiteral("createAssignmentButton"))->click();
        ASSERT_TRUE(waitUntil([&] { return sheet->store()->errorMessage().has_value(); }));
        // The clock starts after the error has reached the store, so the time for the request and
        // its answer is left out and the pass that shows the line is what gets measured.
        shown.start();
        QCoreApplication::processEvents();
        auto *line = sheet->findChild<MessageLine *>(QStringLiteral("caseAccessError"));
        EXPECT_LE(line->text().size(), 501);
        // Laying out the whole page would stall for many seconds; the limit, on the window's own work, leaves room
        // for an instrumented build.
        EXPECT_LT(shown.elapsed(), 5000);
        grabScreen(sheet, shotName("case-access-error"));
        EXPECT_LE(sheet->width(), root->width());
        EXPECT_LE(sheet->layout()->totalMinimumSize().width(), root->width());
    }
    // The sheet is closed before the walk goes back to the shell behind it for the update button.
    sheet->reject();
    QCoreApplication::processEvents();

    // The update notice: long release notes scroll inside it.
    root->shellView()->findChild<QAbstractButton *>(QStringLiteral("updateButton"))->click();
    // The notice must exist and the check must have ended, so that the size measured next is that
    // of the final text.
    ASSERT_TRUE(waitUntil([&] { return root->shellView()->noticeView() && !root->shellView()->isCheckingForUpdate(); }));
    UpdateNoticeView *notice = root->shellView()->noticeView();
    QCoreApplication::processEvents();
    // The limit is the height of the smaller window and holds in the larger one too: long notes
    // must not make the notice itself grow.
    EXPECT_LE(notice->sizeHint().height(), 680);
    auto *close = notice->findChild<QPushButton *>(QStringLiteral("closeButton"));
    // In a dialog the default button is the one Return presses, so a default close button would
    // let a stray Return dismiss the notice.
    EXPECT_FALSE(close->isDefault()) << "Return never dismisses the notice";
    grabScreen(notice, shotName("update-notice"));
    close->click();
}

// Two data sets by two sizes make four runs, named like "demo_980" and "hostile_1440". The
// underscore is there because test names allow no hyphen. The name carries the width alone, so a
// further size needs a width of its own.
INSTANTIATE_TEST_SUITE_P(Screens, ServiceDataWindow,
                         ::testing::Combine(::testing::Values(Data::demo, Data::hostile),
                                            ::testing::Values(QSize(980, 680), QSize(1440, 900))),
                         [](const auto &test) {
                             return std::string(nameOf(std::get<0>(test.param))) + "_"
                                 + std::to_string(std::get<1>(test.param).width());
                         });

// The palette belongs to the whole application and outlives a test, so the fixture keeps the one
// it found and puts it back.
class DarkDesktop : public SignedInWindow
{
protected:
    void SetUp() override
    {
        SignedInWindow::SetUp();
        m_desktop = QApplication::palette();
        QPalette dark = m_desktop;
        // The colours are set for the active, inactive and disabled groups alike, as setColor()
        // without a group does. Roles not listed keep the desktop's own values.
        for (const auto &[role, color] : { std::pair { QPalette::Window, QColor(36, 36, 38) },
                                           std::pair { QPalette::WindowText, QColor(236, 236, 236) },
                                           std::pair { QPalette::Base, QColor(28, 28, 30) },
                                           std::pair { QPalette::Text, QColor(236, 236, 236) },
                                           std::pair { QPalette::Button, QColor(50, 50, 52) },
                                           std::pair { QPalette::ButtonText, QColor(236, 236, 236) } })
            dark.setColor(role, color);
        QApplication::setPalette(dark);
        // As the application does before its window.
        MacTheme::applyPalette();
    }

    void TearDown() override
    {
        // The base tears down while the dark palette still holds; the saved one returns
        // afterwards, for the tests that follow in the same process.
        SignedInWindow::TearDown();
        QApplication::setPalette(m_desktop);
    }

private:
    QPalette m_desktop;
};

TEST_F(DarkDesktop, EveryLabelContrastsWithItsOwnBackground)
{
    openWindow();
    QCoreApplication::processEvents();
    grabScreen(root.get(), QStringLiteral("dark-login"));
    // The login form has to be checked here, because signing in replaces it.
    expectReadableLabels(root.get(), "login");

    signIn();
    grabScreen(root.get(), QStringLiteral("dark-dashboard"));
    expectReadableLabels(root.get(), "dashboard");
    for (const FirmSection section : { FirmSection::approvals, FirmSection::profile, FirmSection::cases }) {
        root->workspace()->setSelectedSection(section);
        grabScreen(root.get(), QStringLiteral("dark-") + QString::fromStdString(std::string(id(section))));
        // The temporary string lives until the end of this statement, so its characters are valid
        // during the call and must not be kept beyond it.
        expectReadableLabels(root.get(), std::string(id(section)).c_str());
    }
}

} // namespace
