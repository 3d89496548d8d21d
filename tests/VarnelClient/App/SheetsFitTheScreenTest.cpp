/*
 * Opens the application's sheets one by one, as a user would from the page that offers them, and
 * checks that their controls stay on the screen and that scrolling leaves the keyboard alone. A
 * table gives each sheet a name, a section and a function that opens it. The fixture signs in at
 * the smallest window size and shows the section, the function then finds the panel, waits for its
 * rows and presses the button, and the test waits for background calls to settle before it
 * measures. A row added to the table is run through both tests.
 */
#include "AppTestSupport.h"
#include "VarnelClient/Behaviour/WindowSystemEvents.h"
#include "MemorySession.h"

#include "App/FirmShellView.h"
#include "App/UpdateNoticeView.h"
#include "Cases/CaseAccessManagementSheet.h"
#include "Cases/CaseDetailView.h"
#include "Cases/CasesView.h"
#include "EntityDiligence/EntityDiligenceWorkbenchView.h"
#include "EntityDiligence/FirmEntityDiligenceCommandSheet.h"
#include "JurisdictionPack/JurisdictionPackActionSheet.h"
#include "JurisdictionPack/JurisdictionPackProfessionalView.h"
#include "LawKnowledge/ControlledLawKnowledgeView.h"
#include "LocalCounsel/LocalCounselProfessionalView.h"
#include "LocalCounsel/LocalCounselSheets.h"
#include "Professional/ProfessionalAssignmentsView.h"
#include "ServiceOrders/LocalCounselServiceOrderView.h"
#include "Theme/ThemeWidgets.h"
#include "Workspace/FirmSection.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>

#include <algorithm>
#include <functional>
#include <string>

using namespace varnel;
using namespace varnel::test;

namespace {

// Declared ahead because the two types need each other: a table row's function takes the fixture,
// and the fixture takes the row as its parameter.
class SheetsFitTheScreen;

// A sheet of the application and how a user opens it on the hostile firm's page.
struct Sheet
{
    // Becomes the test's name and part of the screenshot's, so it has to be unique and made of
    // letters and digits.
    const char *name;
    FirmSection section;
    // Gives the opened dialog, or null when the page never offers it; the tests assert on the
    // result before they use it.
    std::function<QDialog *(SheetsFitTheScreen &)> open;
};

// GoogleTest finds this overload by the argument's type and prints the sheet's name for a
// parameter, where it would otherwise dump the bytes of the struct.
void PrintTo(const Sheet &sheet, std::ostream *os)
{
    *os << sheet.name;
}

// Global coordinates, so that a widget deep in a sheet can be compared directly with the screen's
// rectangle.
QRect onScreen(const QWidget *widget)
{
    return { widget->mapToGlobal(QPoint(0, 0)), widget->size() };
}

// The scroll area of `sheet` that `widget` lies in, if any.
const QAbstractScrollArea *scrolledIn(const QWidget *widget, const QDialog *sheet)
{
    // Climbs from the widget and stops at the sheet, so the innermost scroll area wins and one
    // outside the sheet does not count.
    for (const QWidget *ancestor = widget->parentWidget(); ancestor && ancestor != sheet;
         ancestor = ancestor->parentWidget()) {
        if (const auto *area = qobject_cast<const QAbstractScrollArea *>(ancestor))
            return area;
    }
    return nullptr;
}

// What tells the outcome of a sheet's write.
bool isOutcomeLine(const QWidget *widget)
{
    // Recognised by type or by object name, with case respected: "caseAccessError" counts. An
    // outcome label of another type needs one of these words in its name to be checked at all.
    const QString name = widget->objectName();
    return qobject_cast<const MessageLine *>(widget) || name.contains(QStringLiteral("Error"))
        || name.contains(QStringLiteral("Success")) || name.contains(QStringLiteral("Outcome"));
}

// The hostile firm in the window at the application's smallest size.
class SheetsFitTheScreen : public HostileWindow, public ::testing::WithParamInterface<Sheet>
{
protected:
    // A failed assertion in here keeps the test body from running, so the tests may use the window
    // and the page without checking them again. The sign-in starts after the window has finished
    // restoring a session, and the section is shown after the workspace has noted a refresh.
    void SetUp() override
    {
        HostileWindow::SetUp();
        root = std::make_unique<RootView>(APIConfiguration { service.baseURL() }, std::make_shared<MemorySession>());
        root->resize(980, 680);
        root->show();
        ASSERT_TRUE(waitUntil([&] { return !root->session()->isRestoring(); }));
        root->session()->signIn(credentials.username, credentials.password, std::nullopt);
        ASSERT_TRUE(waitUntil([&] { return root->session()->requiresProfessionalMFA(); }));
        root->session()->completeProfessionalMFA(credentials.code);
        ASSERT_TRUE(waitUntil([&] { return root->session()->isAuthenticated(); }));
        ASSERT_TRUE(waitUntil([&] { return root->workspace()->lastRefreshNote().has_value(); }));
        page = show(GetParam().section);
        ASSERT_TRUE(page);
    }

public:
    // Public, like the members below, because the functions that open the sheets stand outside the
    // fixture.
    RootView *window() const { return root.get(); }

    // Finds a panel by its type among the page's descendants, polling because it may be built
    // after the page. On a timeout it records a failure and returns null, which the callers check.
    // It uses EXPECT, since a fatal assertion cannot be used in a function that returns a value.
    template <typename T>
    T *panel()
    {
        T *found = nullptr;
        EXPECT_TRUE(waitUntil([&] { return (found = page->findChild<T *>()) != nullptr; })) << "the page holds the panel";
        return found;
    }

    // Each button and each outcome line the sheet shows lies inside the screen the window is on; one in a part of the
    // sheet that scrolls, inside the screen once scrolled to.
    void expectInsideTheScreen(QDialog *sheet)
    {
        const QRect screen = root->screen()->availableGeometry();
        EXPECT_TRUE(screen.contains(sheet->frameGeometry()))
            << "the sheet at " << sheet->frameGeometry().width() << "×" << sheet->frameGeometry().height() << " on a "
            << screen.width() << "×" << screen.height() << " screen";
        for (const QWidget *widget : sheet->findChildren<QWidget *>()) {
            // Leaves out widgets that belong to another window, such as a dialog on top of the
            // sheet, those hidden within the sheet, and those that are neither a button nor an
            // outcome line.
            if (widget->window() != sheet || !widget->isVisibleTo(sheet)
                || !(qobject_cast<const QAbstractButton *>(widget) || isOutcomeLine(widget)))
                continue;
            const QAbstractScrollArea *area = scrolledIn(widget, sheet);
            // A scrolled widget may lie far below the screen and still be reachable, so its
            // viewport is judged instead. A button at 900 in a viewport from 100 to 500 passes on
            // a screen 600 high. Children of the scroll area outside the viewport do not scroll
            // and are judged by their own place.
            if (area && area->viewport()->isAncestorOf(widget))
                widget = area->viewport();
            EXPECT_TRUE(screen.contains(onScreen(widget)))
                << widget->objectName().toStdString() << " at " << onScreen(widget).top() << "–"
                << onScreen(widget).bottom() << " below a screen ending at " << screen.bottom();
        }
    }

    // Set by SetUp() to the page of the row's section and used by the functions that open the
    // sheets.
    QWidget *page = nullptr;
};

// The first built row of `rows` whose button `button` gives, enabled, pressed.
template <typename Row, typename Button>
bool pressFirst(const std::vector<Row *> &rows, Button button)
{
    // Row lists may hold null for a row that is not built yet, and a row may lack the button or
    // have it disabled. Such rows are passed over, so the sheet opens from the first row that
    // really offers it.
    for (Row *row : rows) {
        if (QAbstractButton *pressed = row ? button(row) : nullptr; pressed && pressed->isEnabled()) {
            pressed->click();
            return true;
        }
    }
    ADD_FAILURE() << "no row offers the sheet";
    return false;
}

LocalCounselProfessionalView *localCounsel(SheetsFitTheScreen &w)
{
    // Waits for the first card itself and not just for a list that is no longer empty, since an
    // entry can still be null.
    auto *reviewer = w.panel<LocalCounselProfessionalView>();
    if (!reviewer || !waitUntil([&] { return !reviewer->cards().empty() && reviewer->cards()[0]; }))
        return nullptr;
    return reviewer;
}

QDialog *deliverySheet(SheetsFitTheScreen &w)
{
    auto *orders = w.panel<LocalCounselServiceOrderView>();
    if (!orders || !waitUntil([&] { return !orders->rows().empty() && orders->rows()[0]; }))
        return nullptr;
    // so-h-1000's first milestone, whose title is the hostile firm's runaway text.
    LocalCounselServiceOrderRow *order = orders->rows()[0];
    QAbstractButton *deliver = nullptr;
    // The button may arrive after its row. The result of the wait is not used: the pointer tells
    // afterwards whether the button came.
    waitUntil([&] {
        deliver = order->findChild<QAbstractButton *>(QStringLiteral("submitDeliveryButton"));
        return deliver != nullptr;
    });
    if (!deliver)
        return nullptr;
    deliver->click();
    // Asked for right after the click, so the sheet has to exist by the time click() returns.
    return orders->deliverySheet();
}

// Rows that need a particular button state go through pressFirst(). Those that click directly rely
// on Qt ignoring a click on a disabled button: no sheet appears, and the test's assertion reports
// it.
const Sheet sheets[] = {
    { "serviceOrderDelivery", FirmSection::globalLegal, deliverySheet },
    { "serviceOrderTerms", FirmSection::globalLegal,
      [](SheetsFitTheScreen &w) -> QDialog * {
          auto *orders = w.panel<LocalCounselServiceOrderView>();
          if (!orders || !waitUntil([&] { return !orders->rows().empty() && orders->rows()[0]; }))
              return nullptr;
          // The first order need not be one whose terms can be confirmed, so the rows are searched
          // for an enabled button.
          if (!pressFirst(orders->rows(), [](LocalCounselServiceOrderRow *row) {
                  return row->findChild<QAbstractButton *>(QStringLiteral("confirmTermsButton"));
              }))
              return nullptr;
          return orders->termsSheet();
      } },
    { "localCounselOpinion", FirmSection::globalLegal,
      [](SheetsFitTheScreen &w) -> QDialog * {
          LocalCounselProfessionalView *reviewer = localCounsel(w);
          if (!reviewer || !pressFirst(reviewer->cards(), [](auto *card) { return card->opinionButton(); }))
              return nullptr;
          return reviewer->sheet();
      } },
    { "localCounselConflict", FirmSection::globalLegal,
      [](SheetsFitTheScreen &w) -> QDialog * {
          auto *reviewer = w.panel<LocalCounselProfessionalView>();
          // The conflict button sits on the queue's rows and the opinion button on the cards, so
          // this waits for a different list of the same view.
          if (!reviewer || !waitUntil([&] { return !reviewer->queueRows().empty() && reviewer->queueRows()[0]; }))
              return nullptr;
          if (!pressFirst(reviewer->queueRows(), [](auto *row) { return row->conflictButton(); }))
              return nullptr;
          return reviewer->sheet();
      } },
    { "taskBoxAction", FirmSection::globalLegal,
      [](SheetsFitTheScreen &w) -> QDialog * {
          auto *taskBox = w.panel<ProfessionalAssignmentsView>();
          if (!taskBox || !waitUntil([&] { return !taskBox->rows().empty() && taskBox->rows()[0]; }))
              return nullptr;
          taskBox->rows()[0]->actionButton()->click();
          return taskBox->sheet();
      } },
    { "f21Action", FirmSection::globalLegal,
      [](SheetsFitTheScreen &w) -> QDialog * {
          auto *f21 = w.panel<JurisdictionPackProfessionalView>();
          if (!f21 || !waitUntil([&] { return !f21->rows().empty() && f21->rows()[0]; }))
              return nullptr;
          f21->rows()[0]->actionButton()->click();
          return f21->sheet();
      } },
    { "caseAccess", FirmSection::cases,
      [](SheetsFitTheScreen &w) -> QDialog * {
          auto *cases = qobject_cast<CasesView *>(w.page);
          if (!cases || !waitUntil([&] { return cases->detailView() != nullptr; }))
              return nullptr;
          cases->detailView()->openAccessManagement();
          CaseAccessManagementSheet *sheet = cases->detailView()->accessSheet();
          // The sheet fills from its own store. Waiting for that load means the measurement covers
          // the sheet with its data in it.
          if (sheet)
              waitUntil([&] { return sheet->store() && !sheet->store()->isLoading(); });
          return sheet;
      } },
    { "enterpriseCreate", FirmSection::enterpriseClients,
      [](SheetsFitTheScreen &w) -> QDialog * {
          QAbstractButton *create = nullptr;
          if (!waitUntil([&] { return (create = w.page->findChild<QAbstractButton *>(QStringLiteral("createButton"))); }))
              return nullptr;
          create->click();
          QDialog *sheet = nullptr;
          // This dialog is not asked for through the page but looked up as the one being shown,
          // which may take a few passes after the click.
          waitUntil([&] { return (sheet = shownDialog()) != nullptr; });
          return sheet;
      } },
    { "entityDiligenceCommand", FirmSection::entityDiligence,
      [](SheetsFitTheScreen &w) -> QDialog * {
          auto *workbench = qobject_cast<EntityDiligenceWorkbenchView *>(w.page);
          QAbstractButton *create = nullptr;
          // Finding the button is not enough here: it has to be enabled as well before the click
          // can have an effect.
          if (!workbench || !waitUntil([&] {
                  return (create = w.page->findChild<QAbstractButton *>(QStringLiteral("newSubjectButton")))
                      && create->isEnabled();
              }))
              return nullptr;
          create->click();
          return workbench->commandSheet();
      } },
    { "lawSearchNotice", FirmSection::knowledgeGraph,
      [](SheetsFitTheScreen &w) -> QDialog * {
          auto *law = qobject_cast<ControlledLawKnowledgeView *>(w.page);
          if (!law)
              return nullptr;
          law->queryField()->setPlainText(QStringLiteral("格式条款提示义务"));
          law->searchButton()->click();
          // The notice answers the search and may come later than the click, so it is waited for
          // before it is returned.
          waitUntil([&] { return law->noticeSheet() != nullptr; });
          return law->noticeSheet();
      } },
    { "updateNotice", FirmSection::dashboard,
      [](SheetsFitTheScreen &w) -> QDialog * {
          // The update button belongs to the shell around the page, which makes this row
          // independent of the section's own content.
          FirmShellView *shell = w.window()->shellView();
          shell->findChild<QAbstractButton *>(QStringLiteral("updateButton"))->click();
          waitUntil([&] { return shell->noticeView() && !shell->isCheckingForUpdate(); });
          return shell->noticeView();
      } },
};

// Every sheet, opened at the application's smallest window size with the hostile firm's texts, shows its buttons
// and its outcome lines on the screen: what does not fit scrolls inside it.
TEST_P(SheetsFitTheScreen, ItsButtonsAndOutcomeLinesLieInsideTheScreen)
{
    QDialog *sheet = GetParam().open(*this);
    ASSERT_TRUE(sheet) << "the sheet opens";
    ASSERT_TRUE(waitUntil([&] { return sheet->isVisible(); }));
    // An answer that came in after the measurement could still lengthen the sheet, so the
    // background calls are given up to 90 seconds to finish first.
    ASSERT_TRUE(waitUntil(backgroundCallsSettled, std::chrono::seconds(90)));
    QCoreApplication::processEvents();
    grabScreen(sheet, QStringLiteral("sheet-fits-%1").arg(QString::fromLatin1(GetParam().name)));
    expectInsideTheScreen(sheet);
}

// A press and a drag on any scroll bar of a sheet leave the keyboard in the field it was in: the scroll area is no
// stop, and what is typed next lands where it was going.
TEST_P(SheetsFitTheScreen, DraggingAScrollBarLeavesTheKeyboardWhereItWas)
{
    QDialog *sheet = GetParam().open(*this);
    ASSERT_TRUE(sheet) << "the sheet opens";
    ASSERT_TRUE(waitUntil([&] { return sheet->isVisible(); }));
    ASSERT_TRUE(waitUntil(backgroundCallsSettled, std::chrono::seconds(90)));
    // Keyboard focus is held within the active window; without this the focus checks below would
    // have nothing to compare.
    sheet->activateWindow();
    QCoreApplication::processEvents();
    QWidget *field = nullptr;
    // Takes the first text field that a click could put the keyboard in. A sheet without one is
    // checked against whatever holds the focus at that moment.
    for (QWidget *each : sheet->findChildren<QWidget *>()) {
        if ((qobject_cast<QLineEdit *>(each) || qobject_cast<QPlainTextEdit *>(each)) && each->isVisible()
            && each->isEnabled() && (each->focusPolicy() & Qt::ClickFocus)) {
            field = each;
            break;
        }
    }
    for (QAbstractScrollArea *area : sheet->findChildren<QAbstractScrollArea *>()) {
        QScrollBar *bar = area->verticalScrollBar();
        // Only what holds the sheet's stops: a text that scrolls (a field, a long name) is a stop of its own, and a
        // press on its bar may take the keyboard into it.
        const QWidget *content = area->viewport()->findChild<QWidget *>();
        // Looks at the descendants of the scrolled content for one that Tab can reach. An empty
        // viewport holds no stops, and neither does a text view that scrolls just its own text.
        const auto holdsStops = [&] {
            const auto inside = content ? content->findChildren<QWidget *>() : QList<QWidget *>();
            return std::any_of(inside.begin(), inside.end(),
                               [](const QWidget *each) { return each->focusPolicy() & Qt::TabFocus; });
        };
        // A bar that is hidden or has no travel cannot be dragged. A sheet whose content fits
        // therefore passes without a press.
        if (!bar || !bar->isVisible() || bar->maximum() == 0 || !holdsStops())
            continue;
        SCOPED_TRACE(area->objectName().toStdString());
        // Focus is set again for each scroll area, so that an earlier drag that moved it cannot
        // spoil the next comparison.
        QWidget *before = field ? field : QApplication::focusWidget();
        if (field)
            field->setFocus(Qt::MouseFocusReason);
        const QPoint handle = handleMiddle(bar);
        // Press, move and release make one drag of 40 pixels downwards; a bare press would not
        // show what happens to the focus while the bar moves.
        QTest::mousePress(bar, Qt::LeftButton, {}, handle);
        QTest::mouseMove(bar, handle + QPoint(0, 40));
        QTest::mouseRelease(bar, Qt::LeftButton, {}, handle + QPoint(0, 40));
        QCoreApplication::processEvents();
        EXPECT_EQ(QApplication::focusWidget(), before)
            << "the keyboard went to " << (QApplication::focusWidget()
                                                ? QApplication::focusWidget()->metaObject()->className()
                                                : "nothing");
    }
}

INSTANTIATE_TEST_SUITE_P(Sheets, SheetsFitTheScreen, ::testing::ValuesIn(sheets),
                         [](const auto &row) { return std::string(row.param.name); });

} // namespace
