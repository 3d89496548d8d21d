#include "App/UpdateNoticeView.h"
#include "EntityDiligence/FirmEntityDiligenceCommandSheet.h"
#include "Operations/OperationsView.h"
#include "Professional/BaseF14DueDiligenceView.h"
#include "Theme/MacTheme.h"
#include "Theme/ThemeWidgets.h"

#include "VarnelClient/Theme/WholeTextChecks.h"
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

using namespace varnel;
using namespace varnel::test;

namespace {

const QString lastLine = QStringLiteral("下载地址 https://dl.example/varnel.dmg");

// A page of the window's smallest size that scrolls, holding `content` at its full width.
std::unique_ptr<QWidget> onAScrollingPage(QWidget *content)
{
    auto page = std::make_unique<QScrollArea>();
    page->setWidgetResizable(true);
    page->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *column = new QWidget;
    auto *layout = new QVBoxLayout(column);
    layout->addWidget(content);
    layout->addStretch(1);
    page->setWidget(column);
    page->resize(980, 680);
    return page;
}

struct WholeText
{
    const char *screen;
    // The screen with the long text in the field; the field is the label named `field`.
    std::function<std::unique_ptr<QWidget>(const QString &text)> build;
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
        const std::unique_ptr<QWidget> screen = row.build(longTextEndingWith(lastLine));
        screen->show();
        NaturalWidthLabel *label = nullptr;
        for (auto *candidate : screen->findChildren<NaturalWidthLabel *>(QString::fromLatin1(row.field))) {
            if (candidate->text().endsWith(lastLine))
                label = candidate;
        }
        ASSERT_TRUE(label);
        EXPECT_TRUE(shownWholeToItsLastLine(label, lastLine));
        const QString name = QString::fromLatin1(row.screen).replace(QLatin1Char(' '), QLatin1Char('-'));
        grabScreen(screen.get(), QStringLiteral("whole-text-") + name);
    }
}

// A label shown whole, or with no line limit, lays out every character however long its text; one with a line
// limit stops at its lines.
TEST(WholeTextOnScreen, AWholeLabelLaysOutEveryCharacter)
{
    const QString text = QString(12000, QLatin1Char('W')) + QLatin1Char('\n') + lastLine;
    const QFont font = MacTheme::font(MacTheme::TextStyle::body);
    NaturalWidthLabel whole(text, font, MacTheme::primaryText(), NaturalWidthLabel::wholeText);
    const QStringList lines = whole.shownLines(400);
    EXPECT_EQ(lines.last(), lastLine);
    EXPECT_EQ(lines.join(QString()), QString(12000, QLatin1Char('W')) + lastLine) << "every character, none cut";
    whole.resize(400, whole.heightForWidth(400));
    EXPECT_FALSE(whole.isElided());
    EXPECT_EQ(whole.heightForWidth(400), int(lines.size()) * whole.fontMetrics().lineSpacing());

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

    scrolling->setText(longTextEndingWith(lastLine));
    QCoreApplication::processEvents();
    EXPECT_EQ(scrolling->height(), 120);
    EXPECT_GT(scrolling->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(scrolling->focusPolicy(), Qt::StrongFocus) << "the keyboard can scroll it";
    EXPECT_TRUE(shownWholeToItsLastLine(scrolling->label(), lastLine));
}

// Read-only text the user must read whole: no caret blinks in it, the ring that shows its focus draws clear of its
// glyphs, and it is still selected and copied, by the pointer or the keyboard.
TEST(WholeTextOnScreen, AnAnswerShowsNoCaretAndItsFocusRingLeavesItsGlyphsWhole)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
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
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, varnel::test::windowWaitMs));
    before->setFocus();
    const QImage unfocused = answer->grab().toImage();
    const QImage unfocusedText = answer->viewport()->grab().toImage();

    answer->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(answer->hasFocus());
    EXPECT_EQ(answer->viewport()->grab().toImage(), unfocusedText) << "nothing drawn in the text: no caret";
    const QImage focused = answer->grab().toImage();
    ASSERT_NE(focused, unfocused) << "the focus shows";
    int covered = 0;
    const QRgb ground = unfocused.pixel(unfocused.width() - 1, unfocused.height() / 2);
    for (int y = 0; y < unfocused.height(); ++y)
        for (int x = 0; x < unfocused.width(); ++x)
            covered += unfocused.pixel(x, y) != ground && focused.pixel(x, y) != unfocused.pixel(x, y);
    EXPECT_EQ(covered, 0) << "pixels of glyphs under the focus ring";

    // Copied whole from the keyboard, and selected by the pointer.
    QTest::keyClick(answer, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(answer, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), text);
    QTest::mouseClick(answer->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    ASSERT_TRUE(answer->textCursor().selectedText().isEmpty());
    QTest::mousePress(answer->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    QMouseEvent drag(QEvent::MouseMove, QPointF(80, 10), answer->viewport()->mapToGlobal(QPointF(80, 10)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(answer->viewport(), &drag);
    QTest::mouseRelease(answer->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(80, 10));
    EXPECT_FALSE(answer->textCursor().selectedText().isEmpty());
}

} // namespace
