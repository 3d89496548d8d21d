/*
 * Presses buttons across the signed-in shell with a real pointer click and checks that the result
 * of each press is visible without further scrolling. A table row gives the section to open, a
 * function that brings the page to its button, and the place where the outcome must show; one
 * parameterised test runs the rows by index. Control goes from sign-in and sizing to section
 * choice, settling, preparation, click and a wait for stillness, and each step relies on the one
 * before it. A second test uses the same hostile data to compare the window's pixels on the screen
 * with a fresh painting of it.
 */
#include "App/FirmShellView.h"
#include "ServiceQuotes/ServiceQuoteSection.h"
#include "ServiceQuotes/ServiceQuoteStore.h"
#include "Workspace/FirmSection.h"

#include "AppTestSupport.h"
#include "support/Motion.h"
#include "VarnelClient/Behaviour/PlaceChecks.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWindow>

#include <functional>

using namespace varnel;
using namespace varnel::test;

namespace {

// No read or write of the window's is running, and what they posted has been handed over.
constexpr auto settled = backgroundCallsSettled;

// Where a press's outcome shows.
enum class Outcome {
    // Looked for as a visible "pressOutcome" widget that starts less than 120 pixels below the
    // button's bottom edge.
    beside, // a line under the pressed button
    // The names are tried in the row's order and the first one shown must be in view; the button
    // itself is not checked again.
    lines,  // one of the panel's own lines, named in the row
    sheet,  // a sheet in front of the window
    // Nothing new is looked for: the button must still exist after the press and still be in view.
    inPlace // the page itself (a list read again): the button stays where it was pressed
};

// Declared ahead because a row's function takes a Window by reference, and the class is defined
// further down.
class Window;

// An aggregate, so the table fills it by position; rows without outcome lines can leave the last
// member out.
struct Press
{
    const char *name;
    FirmSection section;
    // Brings the page to where the button is offered, as a user would, and returns it.
    std::function<QAbstractButton *(Window &)> prepare;
    Outcome outcome;
    // Read for Outcome::lines alone. Order matters where several could be visible, as the search
    // stops at the first.
    QStringList lines = {};
};

// The hostile firm in the smallest window, where outcomes are easiest to lose.
class Window : public SignedInWindow
{
public:
    // Asked of the shell at each use and never kept, so a lookup after a section change searches
    // the content the shell holds then.
    QWidget *page() const { return root->shellView()->content(); }

    // The first shown widget of that name (inside `within`, or on the page).
    template <typename T = QWidget>
    T *shown(const QString &name, QWidget *within = nullptr) const
    {
        for (T *widget : (within ? within : page())->findChildren<T *>(name))
            if (widget->isVisible())
                return widget;
        // Null means not shown yet as well as not there, which lets the waiting methods below poll
        // with this.
        return nullptr;
    }

    // The button of that name once it is offered (shown and enabled) and the page has settled.
    QAbstractButton *offered(const char *name)
    {
        // Assigned again at each poll, so a button the page has rebuilt meanwhile replaces the
        // earlier pointer. If the wait runs out, the last one found is returned even if disabled;
        // the test body asserts visible and enabled before it presses.
        QAbstractButton *button = nullptr;
        const QString wanted = QString::fromLatin1(name);
        waitUntil([&] { return (button = shown<QAbstractButton>(wanted)) && button->isEnabled() && settled(); });
        return button;
    }

    // A button of that name well down its panel, as the user scrolls to it: the last one that shows whole within
    // the panel's first screens (a hostile engagement's title, shown whole, alone fills several).
    QAbstractButton *deep(const char *name, const char *panelName)
    {
        // Found anew at each poll, like the button above, until the panel is shown and the window
        // has settled.
        QWidget *within = nullptr;
        const QString panel = QString::fromLatin1(panelName);
        if (!waitUntil([&] { return (within = shown(panel)) && settled(); }))
            return nullptr;
        QScrollArea *area = scrollAreaOf(within);
        QAbstractButton *chosen = nullptr;
        // Walks down half a view at a time, so a button cut by the edge at one step is whole at
        // the next if it is no taller than half a view. Steps 0 to 7 run even after a find, to get
        // well down the panel; steps 8 to 23 run only while nothing is chosen.
        for (int step = 0; step < 8 || (!chosen && step < 24); ++step) {
            // Until the page is laid out far enough, it cannot scroll as far as asked: asked again once still.
            for (int attempt = 0; attempt < 5; ++attempt) {
                // The panel's top is measured in the scrolled widget's coordinates, which
                // scrolling does not change, but taken again at each attempt because layout may
                // move it. With a view 600 pixels high, step 3 asks for 900 pixels below that top.
                // The scroll bar cuts a larger value to its current maximum, hence the repeats.
                area->verticalScrollBar()->setValue(within->mapTo(area->widget(), QPoint(0, 0)).y()
                                                    + step * area->viewport()->height() / 2);
                still(root.get());
            }
            // A later match overwrites an earlier one, both within a step and from step to step,
            // so the deepest find is what remains.
            for (QAbstractButton *button : within->findChildren<QAbstractButton *>(QString::fromLatin1(name)))
                if (button->isEnabled() && wholeInView(button))
                    chosen = button;
            // Once the panel's bottom edge is above the view's bottom, further steps would show
            // nothing more of it. In a view 600 pixels high, a bottom at 599 stops the walk and
            // one at 600 does not.
            if (within->mapTo(area->viewport(), QPoint(0, within->height())).y() < area->viewport()->height())
                break;
        }
        // The page stays where the last step left it, so the chosen button may be out of view by
        // now; the test scrolls back to it before the click.
        return chosen;
    }

    // Gives the panel once its store holds at least one quote, or null if the panel is not shown
    // or the list stays empty. A null ID leaves the selection as it is. The panel is looked up
    // once without waiting, so the page must have settled first.
    ServiceQuoteSection *quotePanel(const char *quoteID)
    {
        auto *panel = shown<ServiceQuoteSection>(QStringLiteral("serviceQuoteSection"));
        if (!panel || !waitUntil([&] { return !panel->store()->quotes().empty() && settled(); }))
            return nullptr;
        if (quoteID)
            panel->store()->select(quoteID);
        // Lets events posted by the selection run before a caller looks for buttons in the panel.
        QCoreApplication::processEvents();
        return panel;
    }

    // The Legal IDE page with the first capability the cases page offers staged.
    QWidget *stageIntent()
    {
        // The rows use the result only as a yes or no, then look up their own button with
        // offered() on the page as it is after the click.
        QAbstractButton *open = offered("legalIDEOpenButton");
        if (!open)
            return nullptr;
        open->click();
        waitUntil(settled);
        return page();
    }

    // Finds the button whether or not it is visible or enabled, and gives null when there is no
    // panel; the test's first assertion about the button covers all three cases.
    QAbstractButton *quoteButton(const char *quoteID, const char *button)
    {
        ServiceQuoteSection *panel = quotePanel(quoteID);
        return panel ? panel->findChild<QAbstractButton *>(QString::fromLatin1(button)) : nullptr;
    }

protected:
    void SetUp() override
    {
        // The base set-up comes first, then the hostile data, and both come before signIn(), which
        // the test bodies call themselves.
        SignedInWindow::SetUp();
        sandbox::installHostile(service, credentials);
    }
};

// Built on the first call, so its size can be read while the suite is registered, whatever the
// order of static initialisation. A row's position is its test parameter and the number in its
// picture's name, so inserting a row renumbers those after it.
const std::vector<Press> &presses()
{
    using S = FirmSection;
    static const std::vector<Press> table {
        { "quote: issue with the authority digest empty", S::cases,
          [](Window &w) { return w.quoteButton("sq-2024-001-approved", "quoteIssueButton"); }, Outcome::beside },
        { "quote: save a draft with the form as it opens", S::cases,
          [](Window &w) -> QAbstractButton * {
              // No quote is selected here: the draft form belongs to the panel, not to a chosen
              // quote.
              ServiceQuoteSection *panel = w.quotePanel(nullptr);
              if (!panel)
                  return nullptr;
              // Opens the form first, since the test refuses a button that is not visible. click()
              // runs the connected slots before it returns, so the save button can be looked up at
              // once.
              panel->findChild<QAbstractButton *>(QStringLiteral("quoteEditorToggle"))->click();
              return panel->findChild<QAbstractButton *>(QStringLiteral("quoteSaveDraftButton"));
          },
          Outcome::beside },
        { "quote: submit a draft (the gateway refuses)", S::cases,
          [](Window &w) { return w.quoteButton("sq-2024-001-draft", "quoteSubmitButton"); }, Outcome::beside },
        { "quote: review with its fields empty", S::cases,
          [](Window &w) -> QAbstractButton * {
              QAbstractButton *review = w.quoteButton("sq-2024-001-review", "quoteReviewButton");
              // The box is reached through the button's parent, which keeps the search to the
              // review's own controls. The other fields stay untouched, as the row needs them
              // empty.
              if (review)
                  review->parentWidget()->findChild<QCheckBox *>()->setChecked(true);
              return review;
          },
          Outcome::beside },
        { "quote: record the external decision without evidence", S::cases,
          [](Window &w) { return w.quoteButton("sq-2024-001-issued", "quoteExternalButton"); }, Outcome::beside },
        { "quote: withdraw without a reason", S::cases,
          [](Window &w) { return w.quoteButton("sq-2024-001-issued", "quoteWithdrawButton"); }, Outcome::beside },
        { "quote: read the event chain", S::cases,
          [](Window &w) { return w.quoteButton("sq-2024-001-issued", "quoteReadEventsButton"); }, Outcome::inPlace },
        { "quote: refresh", S::cases, [](Window &w) { return w.quoteButton(nullptr, "quoteRefreshButton"); },
          Outcome::inPlace },
        { "case: manage its access", S::cases,
          [](Window &w) { return w.offered("caseAccessButton"); },
          Outcome::sheet },
        { "Legal IDE: confirm (the gateway refuses)", S::cases,
          [](Window &w) { return w.stageIntent() ? w.offered("legalIDEConfirmButton") : nullptr; },
          Outcome::beside },
        { "Legal IDE: cancel the pending intent", S::cases,
          [](Window &w) { return w.stageIntent() ? w.offered("legalIDECancelButton") : nullptr; },
          Outcome::lines, { "legalIDESubmissionText" } },
        { "privilege custody: choose an assignment well down the queue", S::globalLegal,
          [](Window &w) {
              // The form, the notice of no entries and the error line each count as an outcome,
              // tried in that order.
              return w.deep("privilegeCustodySelectButton", "globalLegalSeat.privilegeCustody");
          },
          Outcome::lines, { "privilegeCustodyForm", "privilegeCustodyNoEntries", "privilegeCustodyError" } },
        { "privilege custody: submit an opinion without its digests and code", S::globalLegal,
          [](Window &w) -> QAbstractButton * {
              // Used here to wait for the panel and to make sure it offers a selection at all; the
              // button it found is not the one pressed.
              if (!w.deep("privilegeCustodySelectButton", "globalLegalSeat.privilegeCustody"))
                  return nullptr;
              // The first assignment is the one with entries.
              auto *queue = w.shown<QScrollArea>(QStringLiteral("privilegeCustodyQueueScroll"));
              // The queue scrolls by itself inside the page, so its own bar is taken back to the
              // top.
              queue->verticalScrollBar()->setValue(0);
              // shown() returns the first match in the widget tree, not the one nearest the view.
              w.shown<QAbstractButton>(QStringLiteral("privilegeCustodySelectButton"))->click();
              QComboBox *entry = nullptr;
              // Two items are needed because index 1 is chosen next; a picker holding a single
              // item is still waited on.
              if (!waitUntil([&] { return (entry = w.shown<QComboBox>(QStringLiteral("privilegeCustodyEntryPicker")))
                                       && entry->count() > 1 && settled(); }))
                  return nullptr;
              entry->setCurrentIndex(1);
              // QComboBox sends activated() for a user's choice and not for setCurrentIndex(), so
              // it is emitted by hand for slots that listen to it.
              emit entry->activated(1);
              return w.shown<QAbstractButton>(QStringLiteral("privilegeCustodySubmitButton"));
          },
          Outcome::lines, { "privilegeCustodyError", "privilegeCustodySuccess" } },
        { "privilege custody: refresh", S::globalLegal,
          [](Window &w) { return w.deep("privilegeCustodyRefreshButton", "globalLegalSeat.privilegeCustody"); },
          Outcome::inPlace },
        { "task box: an assignment's action", S::globalLegal,
          [](Window &w) { return w.deep("assignmentActionButton", "globalLegalSeat.taskBox"); },
          Outcome::sheet },
        { "task box: refresh", S::globalLegal,
          [](Window &w) { return w.deep("refreshAssignmentsButton", "globalLegalSeat.taskBox"); },
          Outcome::inPlace },
        { "F21: an assignment's action", S::globalLegal,
          [](Window &w) { return w.deep("jurisdictionPackActionButton", "globalLegalSeat.f21"); },
          Outcome::sheet },
        { "F21: refresh", S::globalLegal,
          [](Window &w) { return w.deep("refreshJurisdictionPackButton", "globalLegalSeat.f21"); },
          Outcome::inPlace },
        { "local counsel: an opinion", S::globalLegal,
          [](Window &w) { return w.deep("opinionButton", "globalLegalSeat.localCounsel"); },
          Outcome::sheet },
        { "local counsel: record a conflict check", S::globalLegal,
          [](Window &w) { return w.deep("conflictCheckButton", "globalLegalSeat.localCounsel"); },
          Outcome::sheet },
        { "local counsel: read an engagement's events", S::globalLegal,
          [](Window &w) { return w.deep("eventsButton", "globalLegalSeat.localCounsel"); },
          Outcome::inPlace },
        { "local counsel: refresh", S::globalLegal,
          [](Window &w) { return w.deep("refreshLocalCounselButton", "globalLegalSeat.localCounsel"); },
          Outcome::inPlace },
        { "service orders: deliver a milestone", S::globalLegal,
          [](Window &w) { return w.deep("submitDeliveryButton", "globalLegalSeat.serviceOrders"); },
          Outcome::sheet },
        { "service orders: read an order's events", S::globalLegal,
          [](Window &w) { return w.deep("orderEventsButton", "globalLegalSeat.serviceOrders"); },
          Outcome::inPlace },
        { "service orders: refresh", S::globalLegal,
          [](Window &w) { return w.deep("refreshServiceOrdersButton", "globalLegalSeat.serviceOrders"); },
          Outcome::inPlace },
        { "legal watcher: claim the chosen candidate (the gateway refuses)", S::legalWatcher,
          [](Window &w) { return w.offered("claimButton"); },
          Outcome::lines, { "pressOutcome", "errorLine", "messageLine" } },
        { "legal watcher: mark an intent read (the gateway refuses)", S::legalWatcher,
          [](Window &w) { return w.deep("acknowledgeButton", "intentCard"); },
          Outcome::beside },
        { "legal watcher: refresh", S::legalWatcher,
          [](Window &w) { return w.offered("refreshButton"); },
          Outcome::inPlace },
        { "DLP exception: approve one well down the list (the gateway refuses)", S::approvals,
          [](Window &w) { return w.deep("dlpApprove", "dlpExceptionLifecycleView"); },
          Outcome::beside },
        { "DLP exceptions: refresh", S::approvals,
          [](Window &w) { return w.deep("dlpRefresh", "dlpExceptionLifecycleView"); },
          Outcome::inPlace },
        { "enterprise client: resend an invitation (the gateway refuses)", S::enterpriseClients,
          [](Window &w) { return w.offered("resendInviteButton"); },
          Outcome::beside },
        { "enterprise client: schedule a suspension (the gateway refuses)", S::enterpriseClients,
          [](Window &w) { return w.offered("scheduleSuspensionButton"); },
          Outcome::beside },
        { "entity diligence: create a subject", S::entityDiligence,
          [](Window &w) { return w.offered("newSubjectButton"); },
          Outcome::sheet },
        { "dossier: recover the recent exports", S::analysis,
          [](Window &w) { return w.offered("recoverRecentButton"); },
          Outcome::inPlace },
        { "law knowledge: search", S::knowledgeGraph,
          [](Window &w) -> QAbstractButton * {
              QPlainTextEdit *query = nullptr;
              const QString name = QStringLiteral("lawQueryField");
              if (!waitUntil([&] { return (query = w.shown<QPlainTextEdit>(name)) && settled(); }))
                  return nullptr;
              // The text goes in before the button is looked up, so the test's check for an
              // enabled button sees the page with a query in it.
              query->setPlainText(QStringLiteral("买卖合同逾期付款违约金如何计算"));
              return w.shown<QAbstractButton>(QStringLiteral("lawSearchButton"));
          },
          Outcome::sheet },
    };
    return table;
}

// The parameter is an index rather than the row itself, so a test's name carries a number; the
// trace in the body adds the row's words to a failure.
class OutcomeInView : public Window, public ::testing::WithParamInterface<int>
{
};

// Whether `widget` shows, whole or as much as the view holds, in the page's view.
bool inView(const QWidget *widget)
{
    // A null or hidden widget is not in view. One outside a scroll area cannot be scrolled away,
    // so being visible is enough for it.
    return widget && widget->isVisible() && (!scrollAreaOf(widget) || insideTheView(widget));
}

TEST_P(OutcomeInView, TheOutcomeOfAPressShowsBesideItsButton)
{
    // at() throws on an index past the table instead of reading beyond it.
    const Press &row = presses().at(std::size_t(GetParam()));
    SCOPED_TRACE(row.name);
    signIn();
    // Sized before the section is chosen, so the page is laid out for the small window from the
    // start.
    root->resize(980, 680);
    root->workspace()->setSelectedSection(row.section);
    ASSERT_TRUE(waitUntil(settled, std::chrono::seconds(90)));
    QAbstractButton *button = row.prepare(*this);
    ASSERT_TRUE(button && button->isVisible() && button->isEnabled()) << row.name << ": the button is not offered";
    // The user scrolls to the button and presses it with the pointer.
    if (QScrollArea *area = scrollAreaOf(button)) {
        // Pending layouts are carried out first; otherwise the scroll below would aim at the
        // button's old position.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // Asks for 60 pixels to spare above and below the button, which leaves room for an outcome
        // line under it.
        area->ensureWidgetVisible(button, 0, 60);
        QCoreApplication::processEvents();
    }
    // Becomes null if the press makes the page delete the button, where the plain pointer would
    // dangle. After the click, only this one may be used.
    const QPointer<QAbstractButton> pressed(button);
    // Sends a press and a release at the button's centre. The checks run after this returns, so a
    // sheet must open without a nested event loop of its own, which would hold the test here.
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
    ASSERT_TRUE(still(root.get()));
    // Padded to two digits so the pictures sort in table order: row 7 gives outcome-in-view-07.
    grabScreen(root.get(), QStringLiteral("outcome-in-view-%1").arg(GetParam(), 2, 10, QLatin1Char('0')));

    switch (row.outcome) {
    case Outcome::beside: {
        QWidget *line = nullptr;
        // Searched from the window's root rather than the page, and the last visible match is
        // taken, since other "pressOutcome" widgets may exist hidden.
        for (QWidget *candidate : root->findChildren<QWidget *>(QStringLiteral("pressOutcome")))
            if (candidate->isVisible())
                line = candidate;
        ASSERT_TRUE(line) << row.name << ": no outcome beside the button";
        EXPECT_TRUE(inView(line)) << row.name << ": the outcome is out of view";
        ASSERT_TRUE(pressed);
        EXPECT_TRUE(inView(pressed)) << row.name << ": the page left the button";
        // Both points are mapped to the window, so the two widgets need not share a parent. A
        // button at 400 that is 30 high ends at 430; a line starting at 438 gives a gap of 8.
        const int gap = line->mapTo(root.get(), QPoint()).y()
            - pressed->mapTo(root.get(), QPoint(0, pressed->height())).y();
        EXPECT_LT(gap, 120) << row.name << ": the outcome is not beside the button";
        break;
    }
    case Outcome::lines: {
        QWidget *line = nullptr;
        for (const QString &name : row.lines)
            if (!line)
                line = shown(name);
        ASSERT_TRUE(line) << row.name << ": no outcome line";
        EXPECT_TRUE(inView(line)) << row.name << ": the outcome is out of view";
        break;
    }
    case Outcome::sheet: {
        // The cast gives null both when no modal widget is open and when the open one is not a
        // dialog.
        auto *sheet = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        ASSERT_TRUE(sheet) << row.name << ": no sheet";
        grabScreen(sheet, QStringLiteral("outcome-in-view-%1-sheet").arg(GetParam(), 2, 10, QLatin1Char('0')));
        // Closed without accepting, so no modal sheet is left over the window when the test ends.
        sheet->reject();
        break;
    }
    case Outcome::inPlace:
        // Fails when a list read again has replaced the button with a new one, even if that one
        // looks the same.
        ASSERT_TRUE(pressed);
        EXPECT_TRUE(inView(pressed)) << row.name << ": the page left the button";
        break;
    }
}

// The end of Range is exclusive, so n rows give indices 0 to n-1, and a new row gets its test with
// no change here.
INSTANTIATE_TEST_SUITE_P(Buttons, OutcomeInView, ::testing::Range(0, int(presses().size())));

// The pixels of the window as the screen has them, against the window painted afresh.
int pixelsOffScreen(QWidget *window)
{
    // Read back from the screen, so the window must be shown and have a native handle. Both
    // pictures are brought to one format so that their pixel values compare directly.
    const QImage onScreen = window->windowHandle()->screen()->grabWindow(window->winId()).toImage()
                                .convertToFormat(QImage::Format_RGB32);
    // grab() makes the widgets paint themselves into a new picture, so leftovers of earlier
    // painting cannot appear in it.
    const QImage afresh = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Pictures of unequal size cannot be matched pixel by pixel, so the whole screen picture
    // counts as different.
    if (onScreen.size() != afresh.size())
        return onScreen.width() * onScreen.height();
    int differing = 0;
    for (int y = 0; y < afresh.height(); ++y)
        for (int x = 0; x < afresh.width(); ++x)
            differing += onScreen.pixel(x, y) != afresh.pixel(x, y);
    return differing;
}

// Pages paint only what their growth uncovers: what the screen shows must still be the whole page, as its lists
// build their rows, after a scroll, and after the window is made wider.
class GrowingPage : public Window
{
};

TEST_F(GrowingPage, WhatTheScreenShowsIsThePageAsItPaints)
{
    // A blinking text cursor would tell the two pictures apart between its blink and the repaint that follows.
    const int flashTime = QApplication::cursorFlashTime();
    QApplication::setCursorFlashTime(0);
    // The flash time is set for the whole application, and a failed ASSERT returns early, so a
    // guard puts it back on each way out.
    const auto restoreFlash = qScopeGuard([flashTime] { QApplication::setCursorFlashTime(flashTime); });
    signIn();
    root->resize(980, 680);
    for (FirmSection section : { FirmSection::approvals, FirmSection::globalLegal, FirmSection::cases,
                                 FirmSection::legalWatcher }) {
        SCOPED_TRACE(std::string(rawValue(section)));
        root->workspace()->setSelectedSection(section);
        ASSERT_TRUE(still(root.get()));
        // An animation still running would change the window between the two pictures.
        waitForAnimations();
        EXPECT_EQ(pixelsOffScreen(root.get()), 0) << "as built";
        // value(0) gives a null pointer for an empty list where first() would assert. A page
        // without a scroll area skips the scrolled comparison.
        if (QScrollArea *area = scrollAreaOf(page()->findChildren<QWidget *>().value(0))) {
            // 900 pixels is more than the window's height of 680, so on a page long enough nothing
            // of the former view remains. The bar stops at its maximum on shorter pages.
            area->verticalScrollBar()->setValue(area->verticalScrollBar()->value() + 900);
            ASSERT_TRUE(still(root.get()));
            EXPECT_EQ(pixelsOffScreen(root.get()), 0) << "scrolled";
        }
        // Only the width grows, by 220 pixels: a new strip is uncovered while the content already
        // on the screen may be laid out anew.
        root->resize(1200, 680);
        ASSERT_TRUE(still(root.get()));
        waitForAnimations();
        EXPECT_EQ(pixelsOffScreen(root.get()), 0) << "wider";
        // Back to the small size, so the next section is also built narrow and then widened.
        root->resize(980, 680);
        ASSERT_TRUE(still(root.get()));
    }
}

} // namespace
