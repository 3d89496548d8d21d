/*
 * Puts texts of one line and of many lines into the client's screens and widgets, and tests that
 * the whole text can be seen, scrolled to, selected and copied. Tables of builder lambdas make
 * each screen from a given text; the tests show it, find the label by object name and hand it to
 * shownWholeToItsLastLine(), which scrolls to the last line. The screens with a scrolling text are
 * driven through a scripted service where their text comes from one, so a test waits for the text
 * to arrive before it measures. Sizes are read after pending events have run, because layouts
 * settle only then.
 */
#include "App/LoginView.h"
#include "App/UpdateNoticeView.h"
#include "Behaviour/KeyboardFocus.h"
#include "Cases/CaseAccessManagementSheet.h"
#include "EntityDiligence/EntityDiligenceWorkbenchView.h"
#include "EntityDiligence/FirmEntityDiligenceCommandSheet.h"
#include "EntityDiligence/FirmEntityDiligenceStore.h"
#include "Operations/OperationsView.h"
#include "Professional/BaseF14DueDiligenceView.h"
#include "Session/FirmAPIAuthService.h"
#include "Session/SessionStore.h"
#include "Theme/MacTheme.h"
#include "Theme/ThemeWidgets.h"

#include "EntityDiligenceFixtures.h"
#include "VarnelClient/Theme/WholeTextChecks.h"
#include "support/FakeFirmService.h"
#include "support/Screenshot.h"
#include "support/TestSignals.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

using namespace varnel;
using namespace varnel::test;
using nlohmann::json;

namespace {

// Serves both as the end of the generated texts and as the mark the tests look for. It has to fit
// on one line at each width tested: if it wrapped, the last line laid out would be only its tail,
// and the comparison with this string would fail.
const QString lastLine = QStringLiteral("下载地址 https://dl.example/varnel.dmg");

// A page of the window's smallest size that scrolls, holding `content` at its full width.
std::unique_ptr<QWidget> onAScrollingPage(QWidget *content)
{
    // Ownership moves down the chain: the layout gives `content` to the column, and setWidget()
    // gives the column to the page, so deleting the returned page deletes them all.
    auto page = std::make_unique<QScrollArea>();
    // The column follows the viewport's width, so a label in it wraps there. Without this the
    // column would keep a size of its own, and a long line could run past the page's edge, with no
    // horizontal bar to reach it.
    page->setWidgetResizable(true);
    page->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *column = new QWidget;
    auto *layout = new QVBoxLayout(column);
    layout->addWidget(content);
    // The stretch takes the height left over, so a short content keeps its natural height instead
    // of being pulled to fill the page.
    layout->addStretch(1);
    page->setWidget(column);
    page->resize(980, 680);
    return page;
}

// One row of the table: how to build a screen around a text, and where to find that text in it.
struct WholeText
{
    // Names the row in failure messages and, with its blanks turned into hyphens, in the
    // screenshot: "update notice" becomes "whole-text-update-notice".
    const char *screen;
    // The screen with the long text in the field; the field is the label named `field`.
    std::function<std::unique_ptr<QWidget>(const QString &text)> build;
    // An object name, which several labels of one screen may share; the test tells them apart by
    // their text.
    const char *field;
};

// Where the service's text is read whole, its last line shows and is in reach, whatever its length.
TEST(WholeTextOnScreen, ALongTextShowsItsLastLine)
{
    const WholeText screens[] = {
        { "update notice",
          [](const QString &text) {
              UpdateNotice notice;
              notice.title = "发现新版本";
              notice.message = text.toStdString();
              return std::make_unique<UpdateNoticeView>(notice);
          },
          "noticeMessage" },
        { "record card subtitle",
          [](const QString &text) {
              FirmRecord record;
              record.title = "版本 2.4";
              record.subtitle = text.toStdString();
              return onAScrollingPage(new RecordCard(record));
          },
          "recordSubtitle" },
        { "record inspector detail",
          [](const QString &text) {
              FirmRecord record;
              record.title = "版本 2.4";
              record.detail = text.toStdString();
              return onAScrollingPage(new ModuleInspector(FirmSection::downloads, record));
          },
          "inspectorDetail" },
        { "F14 cell title",
          [](const QString &text) {
              BaseF14DueDiligenceCell cell;
              cell.requirementCode = "F14-LEGAL-01";
              cell.requirementTitle = text.toStdString();
              return onAScrollingPage(new BaseF14CellRow(cell));
          },
          "cellTitle" },
        { "correction to resolve",
          [](const QString &text) {
              EntityDiligenceCorrection correction;
              correction.id = "c-1";
              correction.statement = text.toStdString();
              correction.status = "pending_review";
              auto sheet = std::make_unique<FirmEntityDiligenceCommandSheet>(
                  FirmEntityDiligenceSheet::resolve(correction, "accept"), nullptr);
              sheet->resize(980, 680);
              return std::unique_ptr<QWidget>(std::move(sheet));
          },
          "readOnlyValue" },
    };
    for (const WholeText &row : screens) {
        SCOPED_TRACE(row.screen);
        // The text runs to at least 6000 characters before its last line, far more than a screen
        // 680 points high can show, so the last line can be reached only by scrolling.
        const std::unique_ptr<QWidget> screen = row.build(longTextEndingWith(lastLine));
        screen->show();
        NaturalWidthLabel *label = nullptr;
        // Matching the object name is not enough where other labels carry it too, so only a label
        // whose text ends in the last line is taken. If several do, the last one found is checked.
        for (auto *candidate : screen->findChildren<NaturalWidthLabel *>(QString::fromLatin1(row.field))) {
            if (candidate->text().endsWith(lastLine))
                label = candidate;
        }
        // A missing label ends the whole test here, so the rows after it are not run; the trace
        // names the row that failed.
        ASSERT_TRUE(label);
        // This check also scrolls the screen, so the screenshot taken after it shows the end of
        // the text, not its start.
        EXPECT_TRUE(shownWholeToItsLastLine(label, lastLine));
        const QString name = QString::fromLatin1(row.screen).replace(QLatin1Char(' '), QLatin1Char('-'));
        grabScreen(screen.get(), QStringLiteral("whole-text-") + name);
    }
}

// A label shown whole, or with no line limit, lays out every character however long its text; one with a line
// limit stops at its lines.
TEST(WholeTextOnScreen, AWholeLabelLaysOutEveryCharacter)
{
    // A run of 12000 letters without a space offers no word boundary to wrap at, so the label must
    // break inside the run. The newline then starts the last line afresh.
    const QString text = QString(12000, QLatin1Char('W')) + QLatin1Char('\n') + lastLine;
    const QFont font = MacTheme::font(MacTheme::TextStyle::body);
    NaturalWidthLabel whole(text, font, MacTheme::primaryText(), NaturalWidthLabel::wholeText);
    const QStringList lines = whole.shownLines(400);
    EXPECT_EQ(lines.last(), lastLine);
    // The lines are joined with nothing between them, so the newline of the text is absent from
    // both sides. A character lost or doubled at a break would show as a difference.
    EXPECT_EQ(lines.join(QString()), QString(12000, QLatin1Char('W')) + lastLine) << "every character, none cut";
    // The label is never shown, so no layout sizes it. It is given the height its lines need
    // before it is asked whether it cuts anything.
    whole.resize(400, whole.heightForWidth(400));
    EXPECT_FALSE(whole.isElided());
    EXPECT_EQ(whole.heightForWidth(400), int(lines.size()) * whole.fontMetrics().lineSpacing());

    // Without the fourth argument there is no line limit, and the lines must equal those of the
    // label built with wholeText.
    NaturalWidthLabel unlimited(text, font, MacTheme::primaryText());
    EXPECT_EQ(unlimited.shownLines(400), lines) << "no line limit: every character";
    NaturalWidthLabel limited(text, font, MacTheme::primaryText(), 3);
    limited.resize(400, limited.heightForWidth(400));
    EXPECT_TRUE(limited.isElided()) << "a text with a line limit stops at its lines";
}

// In bounded room, a whole text is as tall as its lines up to the room it has, and scrolls to its last line past it.
TEST(WholeTextOnScreen, AScrollingLabelScrollsPastItsRoom)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    // The 120 is the greatest height the label may take: a shorter text gets its own height, and a
    // longer one scrolls within 120.
    auto *scrolling =
        new ScrollingLabel(MacTheme::font(MacTheme::TextStyle::body), MacTheme::primaryText(), 120, &window);
    layout->addWidget(scrolling);
    layout->addStretch(1);
    scrolling->setText(QStringLiteral("短"));
    window.resize(420, 600);
    window.show();
    QCoreApplication::processEvents();
    const int lineSpacing = scrolling->label()->fontMetrics().lineSpacing();
    EXPECT_EQ(scrolling->height(), lineSpacing) << "one line takes one line";
    EXPECT_EQ(scrolling->focusPolicy(), Qt::NoFocus) << "nothing to scroll: no stop for the keyboard";

    // The same widget gets the long text in place, so its height, scroll range and focus policy
    // must all follow the change from one line to many.
    scrolling->setText(longTextEndingWith(lastLine));
    QCoreApplication::processEvents();
    EXPECT_EQ(scrolling->height(), 120);
    EXPECT_GT(scrolling->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(scrolling->focusPolicy(), Qt::StrongFocus) << "the keyboard can scroll it";
    EXPECT_TRUE(shownWholeToItsLastLine(scrolling->label(), lastLine));
}

// Where the screens keep a scrolling text, as each shows it: the screen, and its text changed in place where the
// screen changes it (empty where it is given once).
struct ScrollingPlace
{
    const char *place;
    // The object name of the scrolling label itself or of the widget it scrolls; the test accepts
    // either.
    const char *area;
    // An open screen with what it depends on. Members are destroyed in reverse order, so `change`
    // goes first, then `screen`, then `keep`: the screen is gone before the stores and services it
    // points to. Reordering the members would break this.
    struct Shown
    {
        // Holds objects of any type by shared ownership; a shared_ptr<void> still destroys them as
        // the type they were made with. Null where the screen needs nothing kept.
        std::shared_ptr<void> keep;
        std::unique_ptr<QWidget> screen;
        // When this is empty, the test opens a second screen for the long text instead of changing
        // the first.
        std::function<void(const QString &text)> change;
    };
    std::function<Shown(const QString &text)> open;
};

std::vector<ScrollingPlace> scrollingPlaces()
{
    using Shown = ScrollingPlace::Shown;
    return {
        { "sign-in error line", "loginErrorArea",
          [](const QString &text) {
              auto service = std::make_shared<FakeFirmService>();
              auto auth = std::make_shared<FirmAPIAuthService>(FirmAPIClient(APIConfiguration { service->baseURL() }));
              auto store = std::make_shared<SessionStore>(auth, auth, nullptr);
              auto view = std::make_unique<LoginView>(
                  store.get(), [](FirmAPIClient, std::string, std::string, std::optional<std::string>) {},
                  [](std::string) {}, APIConfiguration { service->baseURL() });
              view->resize(980, 680);
              // Scripts a refusal with the given detail and signs in to receive it, so the text
              // reaches the screen through the store as an error message. It captures the service
              // and the store by value and so shares in owning them.
              const auto refuse = [service, store](const QString &detail) {
                  service->answer("POST", "/auth/firm/login",
                                  ScriptedAnswer::json(401, json { { "detail", detail.toStdString() } }.dump()));
                  store->signIn("zhang.san", "wrong", std::nullopt);
                  // Waits for the new detail as well as for the sign-in to end, since an idle
                  // store may still hold the message of the refusal before. A failed ASSERT leaves
                  // only this lambda; the caller goes on.
                  ASSERT_TRUE(waitUntil([&] {
                      return !store->isSigningIn() && store->errorMessage() == detail.toStdString();
                  }));
              };
              refuse(text);
              // The view was given a bare pointer to the store, so the store and the service
              // travel with it in `keep`.
              return Shown { std::make_shared<std::pair<decltype(service), decltype(store)>>(service, store),
                             std::move(view), refuse };
          } },
        { "update notice", "noticeMessageScroll",
          [](const QString &text) {
              UpdateNotice notice;
              notice.title = "发现新版本";
              notice.message = text.toStdString();
              return Shown { nullptr, std::make_unique<UpdateNoticeView>(notice), {} };
          } },
        { "case access sheet's case name", "sheetCaseNameArea",
          [](const QString &text) {
              // Signed out: the sheet refuses below its header, and asks the service nothing.
              const FirmAPIClient client(APIConfiguration { "http://127.0.0.1:9" });
              auto auth = std::make_shared<FirmAPIAuthService>(client);
              auto signedOut = std::make_shared<SessionStore>(auth, auth, nullptr);
              FirmCase firmCase;
              firmCase.id = "case-7";
              firmCase.name = text.toStdString();
              auto sheet = std::make_unique<CaseAccessManagementSheet>(firmCase, signedOut.get(), nullptr, client);
              // The sheet gets a bare pointer to the session store, so `keep` holds the store for
              // as long as the sheet lives.
              return Shown { signedOut, std::move(sheet), {} };
          } },
        { "subject header", "headerLegalNameArea",
          [](const QString &text) {
              // Each new name is another subject's, chosen with the arrows in the ledger: its detail is not read.
              auto service = std::make_shared<FakeFirmService>();
              // Shared by both scripted answers and by `choose`, so a subject added later is in
              // the next answer without scripting the service again.
              auto subjects = std::make_shared<json>(json::array());
              const auto addSubject = [subjects](const QString &name) {
                  // The id comes from the count before the subject is added: "s-0", then "s-1",
                  // then "s-2". As subjects are never removed, no id repeats.
                  json subject = entity::subjectJSON("s-" + std::to_string(subjects->size()));
                  subject["legal_name"] = name.toStdString();
                  subjects->push_back(subject);
              };
              addSubject(text);
              service->answerWith("GET", "/entity-diligence/subjects", [subjects](const RecordedRequest &) {
                  return ScriptedAnswer::json(200, subjects->dump());
              });
              service->answerPrefix("GET", "/entity-diligence/subjects/", [subjects](const RecordedRequest &request) {
                  // The whole path is compared, so a request for "s-1" cannot match "s-10". A
                  // longer path below a subject matches none and gets the empty array.
                  for (const json &subject : *subjects)
                      if (request.path == "/entity-diligence/subjects/" + subject["id"].get<std::string>())
                          return ScriptedAnswer::json(200, subject.dump());
                  return ScriptedAnswer::json(200, "[]");
              });
              auto view = std::make_unique<EntityDiligenceWorkbenchView>(
                  FirmAPIClient(APIConfiguration { service->baseURL() }), "T");
              view->resize(980, 680);
              // Taken before the unique_ptr is moved into the result. The move passes on ownership
              // but leaves the widget where it is, so the pointer stays good while the screen
              // lives.
              EntityDiligenceWorkbenchView *workbench = view.get();
              // Adds a subject, refreshes, and selects it only when the store's list has caught
              // up. The screen opens with one subject, so the first change waits for two and the
              // next for three; selecting earlier would name a subject the store has not loaded.
              const auto choose = [workbench, subjects, addSubject](const QString &name) {
                  addSubject(name);
                  workbench->store()->refresh();
                  ASSERT_TRUE(waitUntil([&] { return workbench->store()->subjects().size() == subjects->size(); }));
                  workbench->store()->bindSelection(subjects->back()["id"].get<std::string>());
              };
              return Shown { std::make_shared<std::pair<decltype(service), decltype(subjects)>>(service, subjects),
                             std::move(view), choose };
          } },
        { "message line of bounded height", "messageText",
          [](const QString &text) {
              auto column = std::make_unique<QWidget>();
              auto *layout = new QVBoxLayout(column.get());
              // The room is six lines of the callout font, measured from the font and not fixed in
              // points, so the bound holds whatever the font's size on the machine.
              auto *line = new MessageLine(QStringLiteral("exclamationmark.triangle.fill"), MacTheme::danger(),
                                           6 * QFontMetrics(MacTheme::font(MacTheme::TextStyle::callout)).lineSpacing(),
                                           column.get());
              layout->addWidget(line);
              layout->addStretch(1);
              column->resize(560, 400);
              line->setText(text);
              return Shown { nullptr, std::move(column), [line](const QString &next) { line->setText(next); } };
          } },
    };
}

// Every scrolling text of the screens shows a line whole, with no bar and no stop for the keyboard, whatever it
// showed before; a text longer than its room scrolls to its last line with its words clear of the ring.
TEST(WholeTextOnScreen, EveryScrollingTextShowsALineWholeAndScrollsClearOfItsRing)
{
    const QString oneLine = QStringLiteral("南岸律师事务所");
    // Asking for 900 characters gives 24 paragraphs, numbered 0 to 23 and 901 characters long with
    // their newlines, and then the last line: at least 25 lines before any wrapping, well past the
    // six lines of the message line.
    const QString manyLines = longTextEndingWith(lastLine, 900);
    const auto expectShownAsItFits = [&](QWidget *screen, const char *areaName, const QString &text) {
        ScrollingLabel *area = nullptr;
        // The name may sit on the scrolling label or on the widget inside it. In the second case
        // the parent is the viewport and the grandparent the scroll area, hence the two steps up.
        for (QWidget *candidate : screen->findChildren<QWidget *>(QString::fromLatin1(areaName))) {
            area = qobject_cast<ScrollingLabel *>(candidate);
            if (!area)
                area = qobject_cast<ScrollingLabel *>(candidate->parentWidget()->parentWidget());
            if (area)
                break;
        }
        ASSERT_TRUE(area);
        // A text that comes through the service arrives some time after the screen is shown, so
        // the area is measured only once it holds exactly the expected text.
        ASSERT_TRUE(waitUntil([&] { return area->text() == text && area->isVisible(); }));
        ASSERT_TRUE(waitUntil(backgroundCallsSettled));
        // One layout change can post events that cause another, so several passes let the sizes
        // settle before they are compared.
        for (int pass = 0; pass < 5; ++pass)
            QCoreApplication::processEvents();
        NaturalWidthLabel *label = area->label();
        QScrollBar *bar = area->verticalScrollBar();
        if (text == oneLine) {
            EXPECT_EQ(label->height(), label->lineHeight()) << "the line shows whole";
            // The viewport fills the area to its edges: room for the focus ring is set aside only
            // when the area can take the focus.
            EXPECT_EQ(area->viewport()->geometry(), area->rect()) << "no room taken for a ring";
            EXPECT_EQ(bar->maximum(), 0) << "nothing to scroll";
            EXPECT_FALSE(bar->isVisible());
            EXPECT_EQ(area->focusPolicy(), Qt::NoFocus) << "no stop for the keyboard";
            return;
        }
        // Stops here if nothing scrolls, since the focus and ring checks below apply only to a
        // text longer than its room.
        ASSERT_GT(bar->maximum(), 0) << "past its room it scrolls";
        EXPECT_EQ(area->focusPolicy(), Qt::StrongFocus) << "the keyboard can scroll it";
        const QRect view = area->viewport()->geometry();
        EXPECT_GE(view.top(), ringRoomAlong) << "its words keep clear of the ring";
        EXPECT_GE(view.left(), ringRoomAcross);
        // QRect::bottom() is the last row inside the rectangle, hence the 1: in an area 120 high
        // the last row is 119, and the viewport must end at least the ring's room above it.
        EXPECT_LE(view.bottom(), area->height() - 1 - ringRoomAlong);
        EXPECT_TRUE(shownWholeToItsLastLine(label, lastLine));
    };
    for (const ScrollingPlace &row : scrollingPlaces()) {
        SCOPED_TRACE(row.place);
        // A line, many lines, and a line again where the screen changes its text in place (long after short, short
        // after long); a screen that shows its text once shows each.
        const QString name = QString::fromLatin1(row.place).replace(QLatin1Char(' '), QLatin1Char('-'));
        ScrollingPlace::Shown shown = row.open(oneLine);
        shown.screen->show();
        expectShownAsItFits(shown.screen.get(), row.area, oneLine);
        if (shown.change) {
            // The first pass goes from short to long, the second from long back to short, which
            // shows that no height, bar or focus stop is left over from the long text.
            for (const QString &text : { manyLines, oneLine }) {
                shown.change(text);
                expectShownAsItFits(shown.screen.get(), row.area, text);
            }
        } else {
            ScrollingPlace::Shown longer = row.open(manyLines);
            longer.screen->show();
            expectShownAsItFits(longer.screen.get(), row.area, manyLines);
            grabScreen(longer.screen.get(), QStringLiteral("scrolling-text-long-") + name);
        }
        grabScreen(shown.screen.get(), QStringLiteral("scrolling-text-") + name);
    }
}

// Read-only text the user must read whole: no caret blinks in it, the ring that shows its focus draws clear of its
// glyphs, and it is still selected and copied, by the pointer or the keyboard.
TEST(WholeTextOnScreen, AnAnswerShowsNoCaretAndItsFocusRingLeavesItsGlyphsWhole)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    // A second widget to hold the focus, so the first pictures are taken while the answer surely
    // lacks it.
    auto *before = new QLineEdit(&window);
    layout->addWidget(before);
    const QString text = QStringLiteral("结论：合同有效。\n第二行 Wg 依据");
    auto *answer = new WholeTextView(MacTheme::font(MacTheme::TextStyle::subheadline), Qt::black, 360, &window);
    answer->setServiceText(text);
    layout->addWidget(answer);
    layout->addStretch(1);
    window.resize(420, 300);
    window.show();
    window.activateWindow();
    // A widget gets the keyboard focus only in an active window, so without this wait the focus
    // checks could fail for reasons of the desktop.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, varnel::test::windowWaitMs));
    before->setFocus();
    // Two pictures without focus: the whole widget, where the ring may draw, and the viewport
    // alone, where nothing may change when the focus arrives.
    const QImage unfocused = answer->grab().toImage();
    const QImage unfocusedText = answer->viewport()->grab().toImage();

    answer->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(answer->hasFocus());
    EXPECT_EQ(answer->viewport()->grab().toImage(), unfocusedText) << "nothing drawn in the text: no caret";
    const QImage focused = answer->grab().toImage();
    // Guards the count below: if the focus changed no pixel at all, zero covered glyph pixels
    // would prove nothing.
    ASSERT_NE(focused, unfocused) << "the focus shows";
    int covered = 0;
    // The background colour, read at the right edge halfway down. A pixel that differed from it
    // before the focus came counts as part of a glyph, and it is covered if the focus then changed
    // it.
    const QRgb ground = unfocused.pixel(unfocused.width() - 1, unfocused.height() / 2);
    for (int y = 0; y < unfocused.height(); ++y)
        for (int x = 0; x < unfocused.width(); ++x)
            covered += unfocused.pixel(x, y) != ground && focused.pixel(x, y) != unfocused.pixel(x, y);
    EXPECT_EQ(covered, 0) << "pixels of glyphs under the focus ring";

    // Copied whole from the keyboard, and selected by the pointer.
    QTest::keyClick(answer, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(answer, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), text);
    // A plain click drops the selection left by select-all; otherwise the check after the drag
    // would pass without the drag selecting anything.
    QTest::mouseClick(answer->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    ASSERT_TRUE(answer->textCursor().selectedText().isEmpty());
    QTest::mousePress(answer->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    // A move has no button of its own, so the first button argument is NoButton, while the second
    // says the left one is held down. Without that the view would see a hover and select nothing.
    // The drag runs 70 points to the right along the first line.
    QMouseEvent drag(QEvent::MouseMove, QPointF(80, 10), answer->viewport()->mapToGlobal(QPointF(80, 10)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(answer->viewport(), &drag);
    QTest::mouseRelease(answer->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(80, 10));
    EXPECT_FALSE(answer->textCursor().selectedText().isEmpty());
}

} // namespace
