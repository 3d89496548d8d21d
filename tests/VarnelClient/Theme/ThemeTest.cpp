/*
 * Exercises the theme's colours, styles, labels, symbols and fields through what they report and
 * through the pixels they draw. A typical test builds widgets on the stack or in a small window,
 * sends them synthetic pointer or focus events, waits for animations to settle, then compares
 * images, sizes or contrast ratios with fixed limits. Reduced motion, the light or dark
 * appearance, the application palette and the default locale are process-wide state shared by the
 * tests. The fixture turns reduced motion off again, while a test that changes one of the others
 * puts it back at its own end, light being the appearance left behind. Later anonymous namespaces
 * hold helpers for the tests just below them.
 */
#include "Layout/AdaptiveStack.h"
#include "Layout/PageScaffold.h"
#include "ServiceOrders/LocalCounselServiceOrderView.h"
#include "Theme/MacButtonStyle.h"
#include "Theme/MacCard.h"
#include "Theme/MacTheme.h"
#include "Theme/Marks.h"
#include "Theme/ServiceText.h"
#include "Theme/StatusPill.h"
#include "Theme/SymbolIcon.h"
#include "Theme/SymbolTile.h"
#include "Theme/ThemeWidgets.h"
#include "Theme/UnavailablePlaceholder.h"

#include "support/Screenshot.h"
#include "VarnelClient/App/Readability.h"
#include "support/TestSignals.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QPaintEvent>
#include <QPlainTextEdit>
#include <QListWidget>
#include <QEnterEvent>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGraphicsDropShadowEffect>
#include <QGlyphRun>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyleOptionComboBox>
#include <QStyleOptionSpinBox>
#include <QTest>
#include <QToolButton>
#include <QRawFont>
#include <QTextLayout>
#include <QToolTip>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <set>

using namespace varnel;
using namespace varnel::test;

namespace {

// Restores the process-wide motion setting after each test.
class ThemeTest : public ::testing::Test
{
protected:
    // GoogleTest calls this even when a failed ASSERT has left the test body early, so a test that
    // turned reduced motion on cannot take the animations away from the tests that run after it.
    void TearDown() override { MacTheme::setReduceMotion(false); }
};

// Delivers the enter or leave event straight to the widget, so no real pointer has to move.
// sendEvent returns after the handler has run: state set in the handler can be read on the next
// line, while anything animated still needs the event loop.
void hover(QWidget &widget, bool inside)
{
    if (inside) {
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(&widget, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&widget, &leave);
    }
}

// Presses or releases the left button at the widget's centre, a point that lies inside a button's
// clickable area. As with hover, the handler has finished when this returns.
void mouse(QWidget &widget, QEvent::Type type)
{
    const QPointF center = QRectF(widget.rect()).center();
    // Qt reports in buttons() what is still held after the event: the left button for a press,
    // none for its release. The button that caused the event is the left one both times.
    QMouseEvent event(type, center, widget.mapToGlobal(center), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

// Gives the shadow the widget owns, or null when it has no graphics effect or one of another
// class. Callers dereference the result directly, so pass only widgets whose style installs a
// shadow.
QGraphicsDropShadowEffect *shadowOf(QWidget &widget)
{
    return qobject_cast<QGraphicsDropShadowEffect *>(widget.graphicsEffect());
}

} // namespace

// Several rows pin down what is not a keyword. 低风险 is success and 中风险 is the default blue, so 风险
// alone decides nothing; 复核中 is a warning and 处理中 is blue, so neither does 中. 完成待复核 matches two
// groups and shows which is tried first.
TEST_F(ThemeTest, StatusColorTakesTheFirstKeywordGroupThatMatches)
{
    struct Row
    {
        const char *text;
        QColor expected;
        const char *why;
    };
    const Row rows[] = {
        { "待复核", MacTheme::warning(), "pending review" },
        { "高", MacTheme::warning(), "high" },
        { "待补强", MacTheme::warning(), "needs strengthening" },
        { "复核中", MacTheme::warning(), "under review" },
        { "已完成", MacTheme::success(), "done" },
        { "在线", MacTheme::success(), "online" },
        { "低风险", MacTheme::success(), "low risk" },
        { "启用", MacTheme::success(), "enabled" },
        { "完成待复核", MacTheme::warning(), "warning group wins over success group" },
        { "", MacTheme::actionBlue(), "empty text" },
        { "处理中", MacTheme::actionBlue(), "no keyword" },
        { "中风险", MacTheme::actionBlue(), "medium is not a keyword" },
        { "active", MacTheme::actionBlue(), "latin status" },
    };
    // The rows are narrow UTF-8 literals, hence fromUtf8: decoding them as Latin-1 would turn each
    // Chinese character into several others and no keyword would match.
    for (const Row &row : rows)
        EXPECT_EQ(MacTheme::statusColor(QString::fromUtf8(row.text)), row.expected) << row.why;
}

TEST_F(ThemeTest, StatusPillTakesItsToneFromTheTextUnlessGivenAColour)
{
    StatusPill pill(QStringLiteral("待复核"));
    EXPECT_EQ(pill.tone(), MacTheme::warning());
    // The tone is worked out anew from each text that is set, not fixed when the pill is built:
    // the same pill goes from the warning to the success colour.
    pill.setText(QStringLiteral("已完成"));
    EXPECT_EQ(pill.tone(), MacTheme::success());

    StatusPill explicitPill(QStringLiteral("待复核"), MacTheme::slate());
    EXPECT_EQ(explicitPill.tone(), MacTheme::slate()) << "an explicit colour ignores the keyword table";

    // Markup is text here, and the capsule holds all of it.
    StatusPill markup(QStringLiteral("<b>高</b>"));
    EXPECT_EQ(markup.text(), QStringLiteral("<b>高</b>"));
    // The tags count towards the width: all eight characters of the string are measured as they
    // stand, plus at least 16 pixels beyond the text. A pill that read the string as markup would
    // ask for the width of 高 alone.
    EXPECT_GE(markup.sizeHint().width(), QFontMetrics(markup.font()).horizontalAdvance(markup.text()) + 16);
}

TEST_F(ThemeTest, OnlyAnInteractiveCardReactsToThePointer)
{
    // The second argument decides whether the card is interactive. This one ignores the enter
    // event altogether, so neither its hovered flag nor a single pixel may change.
    MacCard still(16, false);
    still.contentLayout()->addWidget(new QLabel(QStringLiteral("静态卡片")));
    still.resize(240, 80);
    still.show();
    const QImage before = still.grab().toImage();
    hover(still, true);
    EXPECT_FALSE(still.isHovered());
    EXPECT_EQ(still.grab().toImage(), before) << "a card that is not interactive looks the same under the pointer";
    hover(still, false);

    MacCard card(16, true);
    card.contentLayout()->addWidget(new QLabel(QStringLiteral("可交互卡片")));
    card.resize(240, 80);
    card.show();
    hover(card, true);
    EXPECT_TRUE(card.isHighlighted());
    // The scale is already at its target when the enter event returns, whereas the shadow offset
    // below is waited for. At 1.004 a card 240 pixels wide is drawn about one pixel wider
    // (240.96).
    EXPECT_DOUBLE_EQ(card.scale(), 1.004);
    ASSERT_TRUE(waitUntil([&] { return card.shadowOffset() == 8; })) << "the shadow deepens";
    hover(card, false);
    // Leaving runs the same change backwards: the offset goes from 8 to its resting 3, and the
    // scale is back at exactly 1.
    ASSERT_TRUE(waitUntil([&] { return card.shadowOffset() == 3; }));
    EXPECT_DOUBLE_EQ(card.scale(), 1.0);
}

TEST_F(ThemeTest, ReducedMotionKeepsTheCardsSizeButStillHighlightsAtOnce)
{
    RealMotion motion;
    // With this on, the enter event has to reach its end state by itself. The checks below
    // therefore call no waitUntil; adding one would hide an animation that still runs.
    MacTheme::setReduceMotion(true);
    MacCard card(16, true);
    card.resize(240, 80);
    card.show();
    hover(card, true);
    EXPECT_DOUBLE_EQ(card.scale(), 1.0);
    // No animation: the highlighted shadow is there without running the event loop.
    EXPECT_EQ(card.shadowOffset(), 8);
    // The tolerance leaves room for an alpha stored in 8 bits: 0.10 of 255 is 25.5, kept as 26,
    // which reads back as about 0.102.
    EXPECT_NEAR(card.shadowColor().alphaF(), 0.10, 0.01);
}

TEST_F(ThemeTest, ChineseKeepsItsSimplifiedFormsWhateverTheFont)
{
    // Chinese in the platform's first CJK fallback takes another language's forms of some characters.
    const auto face = [](const QFont &font) { return QFontInfo(font).family().toStdString(); };
    // QFontInfo names the face the system really matched, while QFont::family() would only repeat
    // what was asked for. Comparing matched faces also catches a family that is requested but not
    // installed.
    const std::string themeFace = face(MacTheme::font(MacTheme::TextStyle::body));
    QLabel plain(QStringLiteral("涉外业务"));
    EXPECT_EQ(face(plain.font()), themeFace) << "what has no font of its own";
    EXPECT_EQ(face(QToolTip::font()), themeFace);
    EXPECT_EQ(face(QLineEdit().font()), themeFace);

    // A digest line: its Latin in a monospaced face, its Chinese in the theme's.
    const QFont mono = monospacedFont(MacTheme::TextStyle::caption);
    // Monospaced by what it draws: the font database's spacing tag is missing from some monospaced faces.
    const QFontMetricsF metrics(mono);
    // Covers narrow, wide and punctuation characters. In a proportional face the i or the full
    // stop would advance less than the M, so equal advances for all six show a fixed pitch.
    for (const QChar c : QStringLiteral("iW.m0f"))
        EXPECT_DOUBLE_EQ(metrics.horizontalAdvance(c), metrics.horizontalAdvance(QLatin1Char('M'))) << c.toLatin1();
    // Mixes Latin and Chinese in one string set in the monospaced font, so the layout has to fall
    // back for the Chinese. 骨 and 直 are characters whose shapes differ between Chinese and
    // Japanese fonts.
    QTextLayout line(QStringLiteral("输入 ABCDEF0000 · 资格 骨直"), mono);
    line.beginLayout();
    line.createLine();
    line.endLayout();
    std::set<std::string> faces;
    // A glyph run carries the font that draws it, so collecting the runs' families lists the faces
    // used in the line, however many runs there are.
    for (const QGlyphRun &run : line.glyphRuns())
        faces.insert(run.rawFont().familyName().toStdString());
    // Both sets must be equal, not merely overlap: a third face picked for a single character,
    // such as the middle dot, would add a name and fail here.
    EXPECT_EQ(faces, (std::set<std::string> { face(mono), themeFace }));
}

// Follows two button styles through rest, press, release and disabling, first with animations and
// then with reduced motion. The order matters: each press is released before the next button is
// pressed, and the motion setting is switched only after the animated part.
TEST_F(ThemeTest, ButtonStylesHonourPressDisabledAndReducedMotion)
{
    RealMotion motion;
    // One window: a window that loses activation releases its pressed button.
    QWidget window;
    auto *row = new QHBoxLayout(&window);
    auto &primary = *new QPushButton(QStringLiteral("保存"));
    auto *primaryStyle = MacPrimaryButtonStyle::apply(&primary, MacTheme::actionBlue(), Qt::white, 34);
    auto &soft = *new QPushButton(QStringLiteral("执行"));
    auto *softStyle = MacSoftButtonStyle::apply(&soft, MacTheme::actionBlue(), 30);
    row->addWidget(&primary);
    row->addWidget(&soft);
    window.show();

    EXPECT_EQ(primary.sizeHint().height(), 34);
    EXPECT_EQ(soft.sizeHint().height(), 30);
    EXPECT_LT(soft.sizeHint().width(), 80) << "compact buttons keep their own width, not the platform minimum";
    EXPECT_NEAR(shadowOf(primary)->color().alphaF(), 0.20, 0.01);
    QPushButton escaped(QStringLiteral("R&&D 部门"));
    MacSoftButtonStyle::apply(&escaped, MacTheme::actionBlue(), 30);
    // The title is stored as R&&D 部门, where Qt's doubled ampersand stands for one. The width has
    // to be that of R&D 部门 plus 22 pixels; measuring the stored text would make the button one
    // ampersand too wide.
    EXPECT_EQ(escaped.sizeHint().width(),
              QFontMetrics(escaped.font()).horizontalAdvance(QStringLiteral("R&D 部门")) + 22)
        << "an escaped ampersand is shown once";

    // One button at a time: pressing another one takes the focus and releases the first.
    // Buttons of one look share its style; a press and its shadow stay with the button pressed.
    QPushButton twin(QStringLiteral("另存"));
    // Applying the same look twice returns the same style object. The style can therefore hold no
    // state of one button, which is why pressProgress and scale take the button they are asked
    // about.
    EXPECT_EQ(MacPrimaryButtonStyle::apply(&twin, MacTheme::actionBlue(), Qt::white, 34), primaryStyle);
    mouse(primary, QEvent::MouseButtonPress);
    // The press progress runs from 0 at rest to 1 when fully pressed. Scale and shadow are read
    // only once it is 1, because on the way there they may have values in between.
    ASSERT_TRUE(waitUntil([&] { return MacButtonStyle::pressProgress(&primary) == 1; }));
    EXPECT_NEAR(primaryStyle->scale(&primary), 0.985, 1e-9);
    EXPECT_EQ(shadowOf(primary)->offset().y(), 2);
    EXPECT_EQ(MacButtonStyle::pressProgress(&twin), 0);
    EXPECT_EQ(primaryStyle->scale(&twin), 1.0);
    // The twin shows the resting shadow, 5 pixels down, against 2 for the pressed button. If the
    // shared style kept the press itself, both would read 2.
    EXPECT_EQ(shadowOf(twin)->offset().y(), 5);
    mouse(primary, QEvent::MouseButtonRelease);
    ASSERT_TRUE(waitUntil([&] { return MacButtonStyle::pressProgress(&primary) == 0; }));

    mouse(soft, QEvent::MouseButtonPress);
    ASSERT_TRUE(waitUntil([&] { return MacButtonStyle::pressProgress(&soft) == 1; }));
    EXPECT_NEAR(softStyle->scale(&soft), 0.98, 1e-9);
    mouse(soft, QEvent::MouseButtonRelease);

    MacTheme::setReduceMotion(true);
    mouse(primary, QEvent::MouseButtonPress);
    // Read straight after the event, without the event loop: the progress jumps to 1.
    EXPECT_EQ(MacButtonStyle::pressProgress(&primary), 1) << "no animation with reduced motion";
    // Progress and scale part ways here: the button counts as fully pressed and still keeps its
    // size, so the press is shown by its shadow alone.
    EXPECT_EQ(primaryStyle->scale(&primary), 1.0);
    EXPECT_EQ(shadowOf(primary)->offset().y(), 2) << "the shadow still shrinks";
    EXPECT_EQ(shadowOf(primary)->blurRadius(), 10);
    mouse(primary, QEvent::MouseButtonRelease);

    // The shadow effect stays installed while the button is disabled and only its colour becomes
    // transparent. That is why shadowOf still finds it, and why enabling the button brings the
    // shadow back.
    primary.setEnabled(false);
    EXPECT_EQ(shadowOf(primary)->color().alpha(), 0) << "a disabled primary button has no visible shadow";
    primary.setEnabled(true);
    EXPECT_GT(shadowOf(primary)->color().alpha(), 0);
}

TEST_F(ThemeTest, EverySymbolTheScreensUseIsDrawn)
{
    const char *names[] = {
        // Sidebar sections.
        "rectangle.3.group", "briefcase", "globe.asia.australia.fill", "eye.trianglebadge.exclamationmark",
        "person.2", "building.2.crop.circle.badge.checkmark", "building.2.crop.circle", "person.text.rectangle",
        "tray.and.arrow.down", "exclamationmark.shield", "calendar.badge.clock", "creditcard", "seal",
        "doc.viewfinder", "point.3.connected.trianglepath.dotted", "doc.richtext", "text.bubble", "network",
        "arrow.triangle.branch", "signature", "arrow.down.circle", "folder", "archivebox", "checklist",
        "chart.xyaxis.line", "person.crop.rectangle.stack", "gearshape",
        // Shell, pages, sheets and cards.
        "person.crop.circle.badge.exclamationmark", "arrow.clockwise", "arrow.clockwise.circle",
        "arrow.down.circle.dotted", "arrow.down.circle.fill", "rectangle.portrait.and.arrow.right", "lock.shield",
        "arrow.right", "arrow.right.circle", "checkmark", "checkmark.circle.fill", "chevron.right", "clock",
        "doc.text", "doc.badge.plus", "building.2", "person.crop.circle", "key", "tag", "person", "plus",
        "sparkles", "paperplane", "target", "square.and.arrow.down", "calendar.badge.plus",
        "exclamationmark.triangle.fill", "lock.trianglebadge.exclamationmark", "person.badge.plus",
        "person.2.badge.key", "gauge.with.dots.needle.50percent", "lock.shield.fill", "square",
    };
    const QImage fallback = SymbolIcon::pixmap(QStringLiteral("no.such.symbol"), 24, Qt::black).toImage();
    EXPECT_FALSE(SymbolIcon::contains(QStringLiteral("no.such.symbol")));
    for (const char *name : names) {
        const QString symbol = QString::fromLatin1(name);
        // Two separate checks: contains() asks whether the name is known, and the image comparison
        // asks whether something of its own is drawn for it.
        EXPECT_TRUE(SymbolIcon::contains(symbol)) << name;
        const QImage image = SymbolIcon::pixmap(symbol, 24, Qt::black).toImage();
        EXPECT_NE(image, fallback) << name << " draws the fallback";
    }
    // Tinting keeps the shape and takes the colour.
    const QImage red = SymbolIcon::pixmap(QStringLiteral("checkmark.circle.fill"), 24, Qt::red).toImage();
    // The pixel (12, 3) lies near the top of the filled disc, halfway across the 24-pixel image,
    // and has to be pure red. The corner (0, 0) lies outside the circle and has to stay fully
    // transparent, so tinting must not fill the whole square.
    EXPECT_EQ(red.pixelColor(12, 3).rgb(), QColor(Qt::red).rgb());
    EXPECT_EQ(red.pixelColor(0, 0).alpha(), 0);
}

TEST_F(ThemeTest, PlaceholderShowsItsTextsAsPlainText)
{
    UnavailablePlaceholder placeholder(QStringLiteral("<i>请重新登录</i>"),
                                       QStringLiteral("person.crop.circle.badge.exclamationmark"));
    const auto *title = placeholder.findChild<QLabel *>(QStringLiteral("placeholderTitle"));
    const auto *description = placeholder.findChild<QLabel *>(QStringLiteral("placeholderDescription"));
    ASSERT_TRUE(title && description);
    EXPECT_EQ(title->textFormat(), Qt::PlainText);
    EXPECT_EQ(title->text(), QStringLiteral("<i>请重新登录</i>"));
    // isHidden() is used because the placeholder itself is never shown: isVisible() would be false
    // for both labels, while isHidden() is true only for the one that was hidden on purpose.
    EXPECT_TRUE(description->isHidden()) << "no description given";
}

// Builds one page with samples of the theme's parts and saves a picture of it. Little is asserted
// beyond the picture being saved; the page is for looking at. Widgets made with new and no parent
// end up owned by the page through its layouts and go when it leaves the scope.
TEST_F(ThemeTest, GalleryScreenshot)
{
    QWidget page;
    page.setObjectName(QStringLiteral("themeGallery"));
    page.setAutoFillBackground(true);
    QPalette palette = page.palette();
    palette.setColor(QPalette::Window, MacTheme::elevatedBackground());
    page.setPalette(palette);
    auto *column = new QVBoxLayout(&page);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);

    auto *header = new QHBoxLayout;
    header->addWidget(MacTheme::label(QStringLiteral("主题样例"), MacTheme::font(MacTheme::TextStyle::title2, QFont::DemiBold),
                                      MacTheme::primaryText()));
    header->addStretch(1);
    auto *save = new QPushButton(SymbolIcon::icon(QStringLiteral("checkmark"), Qt::white), QStringLiteral("保存"));
    MacPrimaryButtonStyle::apply(save, MacTheme::actionBlue(), Qt::white, 34);
    header->addWidget(save);
    column->addLayout(header);

    auto *cards = new QHBoxLayout;
    cards->setSpacing(16);
    auto *evidence = new MacCard(16, true);
    evidence->contentLayout()->setSpacing(12);
    auto *titleRow = new QHBoxLayout;
    titleRow->addWidget(MacTheme::label(QStringLiteral("证据链"), MacTheme::font(MacTheme::TextStyle::headline),
                                        MacTheme::primaryText()));
    titleRow->addStretch(1);
    // The three pills get no colour, so each derives its own from its text: 待补强 is in the warning
    // group, and 处理中 matches no keyword and is blue.
    titleRow->addWidget(new StatusPill(QStringLiteral("待补强")));
    titleRow->addWidget(new StatusPill(QStringLiteral("已确认")));
    titleRow->addWidget(new StatusPill(QStringLiteral("处理中")));
    evidence->contentLayout()->addLayout(titleRow);
    auto *detail = MacTheme::label(QStringLiteral("发货单、签收单、对账单覆盖货物交付与金额确认。"),
                                   MacTheme::font(MacTheme::TextStyle::subheadline), MacTheme::secondaryText());
    detail->setWordWrap(true);
    evidence->contentLayout()->addWidget(detail);
    auto *actions = new AdaptiveStack;
    for (const auto &[text, symbol] : { std::pair { "修改密码", "key" }, std::pair { "连接配置", "network" },
                                        std::pair { "导出登录日志", "doc.text" } }) {
        auto *button = new QPushButton(SymbolIcon::icon(QString::fromLatin1(symbol), MacTheme::actionBlue()),
                                       QString::fromUtf8(text));
        MacSoftButtonStyle::apply(button, MacTheme::actionBlue(), 30);
        actions->addWidget(button);
    }
    evidence->contentLayout()->addWidget(actions);
    cards->addWidget(evidence);

    auto *buttons = new MacCard(16, false);
    buttons->contentLayout()->setSpacing(10);
    auto *enabledPrimary = new QPushButton(QStringLiteral("进入工作台"));
    MacPrimaryButtonStyle::apply(enabledPrimary, MacTheme::brandGold(), MacTheme::brandNavy(), 44);
    enabledPrimary->setIcon(SymbolIcon::icon(QStringLiteral("arrow.right"), MacTheme::brandNavy(), SymbolIcon::Weight::semibold));
    MacButtonStyle::setIconTrailing(enabledPrimary, true);
    auto *disabledPrimary = new QPushButton(QStringLiteral("已停用"));
    MacPrimaryButtonStyle::apply(disabledPrimary, MacTheme::actionBlue(), Qt::white, 34);
    disabledPrimary->setEnabled(false);
    auto *disabledSoft = new QPushButton(SymbolIcon::icon(QStringLiteral("calendar.badge.plus"), MacTheme::actionBlue()),
                                         QStringLiteral("加入今日待办"));
    MacSoftButtonStyle::apply(disabledSoft, MacTheme::actionBlue(), 30);
    disabledSoft->setEnabled(false);
    buttons->contentLayout()->addWidget(enabledPrimary);
    buttons->contentLayout()->addWidget(disabledPrimary, 0, Qt::AlignLeft);
    buttons->contentLayout()->addWidget(disabledSoft, 0, Qt::AlignLeft);
    cards->addWidget(buttons);
    column->addLayout(cards);

    auto *symbols = new MacCard(16, false);
    auto *grid = new QGridLayout;
    grid->setSpacing(10);
    // Shows each symbol the class lists, so a new symbol appears in the picture without a change
    // here.
    const QStringList names = SymbolIcon::names();
    for (int i = 0; i < names.size(); ++i) {
        auto *icon = new QLabel;
        icon->setPixmap(SymbolIcon::pixmap(names[i], 22, MacTheme::slate()));
        icon->setToolTip(names[i]);
        // Sixteen symbols to a row: index 17 goes to row 1, column 1.
        grid->addWidget(icon, i / 16, i % 16);
    }
    symbols->contentLayout()->addLayout(grid);
    column->addWidget(symbols);

    auto *placeholderCard = new MacCard(0, false);
    placeholderCard->contentLayout()->addWidget(new UnavailablePlaceholder(
        QStringLiteral("请重新登录"), QStringLiteral("person.crop.circle.badge.exclamationmark"),
        QStringLiteral("登录后查看律所资料和账号安全。")));
    column->addWidget(placeholderCard);

    page.resize(900, 720);
    page.show();
    ASSERT_TRUE(waitUntil([&] { return page.isVisible(); }));
    // Puts the interactive card in its highlighted state and waits until its shadow is at the full
    // offset, so the picture does not catch it halfway through the animation.
    hover(*evidence, true);
    ASSERT_TRUE(waitUntil([&] { return evidence->shadowOffset() == 8; }));
    EXPECT_TRUE(saveScreenshot(page, QStringLiteral("theme-gallery")));
}

TEST_F(ThemeTest, RunawayServiceTextNeverWidensItsRow)
{
    // Four hundred wide letters without a space: no word boundary to wrap at, and far wider than
    // the rows below.
    const QString endless(400, QLatin1Char('W'));
    StatusPill pill(endless);
    EXPECT_LE(pill.sizeHint().width(), 240) << "a long status is cut, not grown";
    EXPECT_EQ(pill.text(), endless) << "the text itself is kept";

    InfoRow row(QStringLiteral("审理机构"), endless, 76);
    EXPECT_LT(row.minimumSizeHint().width(), 200);
    // Its height follows the width it gets: two lines of the text, the second elided.
    EXPECT_GT(row.heightForWidth(400), 2 * row.findChild<QLabel *>(QStringLiteral("infoValue"))->fontMetrics().lineSpacing());

    // An unbroken error wraps inside the width it gets, every character shown.
    MessageLine message(QStringLiteral("exclamationmark.triangle.fill"), MacTheme::danger());
    message.setText(endless);
    // A label that breaks only between words would need room for all 400 letters at once. A
    // minimum under 200 pixels shows that the message may break inside a word and cannot push its
    // row wider.
    EXPECT_LT(message.minimumSizeHint().width(), 200);
    const int lineSpacing = message.findChild<QLabel *>(QStringLiteral("messageText"))->fontMetrics().lineSpacing();
    EXPECT_GT(message.heightForWidth(300), 4 * lineSpacing);
    message.resize(300, message.heightForWidth(300));
    const auto *text = message.findChild<NaturalWidthLabel *>(QStringLiteral("messageText"));
    // Joined without a separator, the lines must give back the text exactly, so nothing is
    // dropped, repeated or elided at a break. This works because the text has no spaces:
    // shownLines leaves out those at the end of a line.
    EXPECT_EQ(text->shownLines(text->width()).join(QString()), endless);
}

TEST_F(ThemeTest, ErrorTextsAreBoundedToFiveHundredUserPerceivedCharacters)
{
    const QString accented = QStringLiteral("e\u0301");  // two code units, one character
    // The limit counts characters as a reader sees them and not code units. 501 accented letters
    // are 1002 code units, of which 1000 are kept before the "…"; 600 emoji are 1200 units, and
    // again 1000 remain. The "…" comes on top of the 500, and a text of exactly 500 gets none.
    const struct { QString text; QString shown; } cases[] = {
        { QStringLiteral("账号或密码错误。"), QStringLiteral("账号或密码错误。") },
        { QString(500, QLatin1Char('x')), QString(500, QLatin1Char('x')) },
        { QString(501, QLatin1Char('x')), QString(500, QLatin1Char('x')) + QStringLiteral("…") },
        { accented.repeated(500), accented.repeated(500) },
        { accented.repeated(501), accented.repeated(500) + QStringLiteral("…") },
        { QStringLiteral("😀").repeated(600), QStringLiteral("😀").repeated(500) + QStringLiteral("…") },
    };
    for (const auto &[text, shown] : cases) {
        EXPECT_EQ(boundedErrorText(text), shown) << text.size();
        // The overload for std::string takes UTF-8 bytes and must cut at the same place as the one
        // for QString.
        EXPECT_EQ(boundedErrorText(text.toStdString()), shown) << text.size();
    }

    // An HTML gateway page of 875 KB: only its start is ever decoded and shown.
    std::string page = "<html><body>";
    while (page.size() < 875 * 1024)
        page += "<p>upstream timed out</p>\n";
    const QString shown = boundedErrorText(page);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("<html><body><p>upstream")));
    EXPECT_TRUE(shown.endsWith(QStringLiteral("…")));
    // 500 characters of the page, each a single code unit, plus the "…".
    EXPECT_EQ(shown.size(), 501);
    // A body cut inside a character by the decoding prefix keeps no replacement character.
    std::string chinese;
    // Each 错 takes three bytes, so the loop stops at 71,682 bytes, or 23,894 characters. A prefix
    // whose byte count is not a multiple of three ends in the middle of one of them.
    while (chinese.size() < 70 * 1024)
        chinese += "错";
    EXPECT_EQ(boundedErrorText(chinese), QStringLiteral("错").repeated(500) + QStringLiteral("…"));
}

TEST_F(ThemeTest, IsolatedTextsKeepTheirNeighboursInOrder)
{
    const QString name = QStringLiteral("王助理\u202E");
    EXPECT_EQ(isolated(name), QStringLiteral("\u2068王助理\u2069")) << "the service's override is not shown";
    // Laid out as one line, the department after an isolated name keeps its own order.
    const QString joined = isolated(name) + QStringLiteral(" · ") + isolated(QStringLiteral("诉讼部"));
    // Only a layout shows the visual order; the string holds the logical one. The width of 2000
    // keeps everything on one line, as horizontal positions on different lines could not be
    // compared.
    QTextLayout layout(joined, MacTheme::font(MacTheme::TextStyle::body));
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(2000);
    layout.endLayout();
    const int department = int(joined.indexOf(QStringLiteral("诉讼部")));
    // cursorToX turns an index of the string into a horizontal position. Without the isolates, an
    // override at the end of the name would run on into the separator and the department and
    // reverse them.
    EXPECT_LT(line.cursorToX(int(joined.indexOf(QStringLiteral("王")))), line.cursorToX(department))
        << "the name still comes before the department";
    // Checks the department within itself: its third character must lie to the right of its first.
    EXPECT_LT(line.cursorToX(department), line.cursorToX(department + 2));
}

// A long text is shaped once and broken by its clusters' advances: its lines are those a text layout of the whole
// text, wrapping at word boundaries or else anywhere, gives at that width.
TEST_F(ThemeTest, ALongTextBreaksWhereALayoutOfItWould)
{
    const QFont font = MacTheme::font(MacTheme::TextStyle::body);
    // Each text strains another rule of breaking: stacked combining marks, punctuation and
    // addresses, a long run with hardly a word boundary, line separators with an empty line
    // between them, zero-width characters, and marks that must stay with their base letter.
    const QStringList texts {
        QStringLiteral("华远科技与星河贸易买卖合同纠纷 <b>加粗</b>&amp;<i>斜体</i> e\u0301\u0302\u0303 ").repeated(60),
        QStringLiteral("Lorem ipsum, dolor (sit) amet; 12.5% $100 e-mail co-op well-known https://x.example/a/b?c=d ").repeated(20),
        QStringLiteral("very.long.mailbox.").repeated(100) + QStringLiteral("@beichen.example"),
        QStringLiteral("第一行\u2028第二行\u2028\u2028第四行 with latin words AVAWAY  double  spaces ").repeated(12),
        QStringLiteral("合\u200B同\u200C纠\u200D纷\uFEFF审\u2060查 。，“引号”（括号） ").repeated(20),
        QStringLiteral("Z\u0351\u0352\u0353a\u0300\u0301\u0302l\u0305\u0306g\u0309o\u030C\u030D 律\u0334\u0335所 ").repeated(20),
    };
    for (const QString &text : texts) {
        NaturalWidthLabel label(text, font, MacTheme::primaryText());
        // Tries 27 widths from 61 to 1283 pixels on the same label. The odd step makes the breaks
        // fall at ever different places in the text.
        for (int width = 61; width < 1300; width += 47) {
            QTextLayout layout(text, font);
            QTextOption option;
            option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
            layout.setTextOption(option);
            layout.beginLayout();
            QStringList expected;
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                // The width has to be set before the next createLine(), since it decides how much
                // text this line takes and so where the next one starts. After the last line
                // createLine() returns an invalid one, which ends the loop.
                line.setLineWidth(width);
                QString shown = text.mid(line.textStart(), line.textLength());
                // A line's text in the layout includes the spaces and the separator that end it,
                // which shownLines leaves out. An empty line between two separators is reduced to
                // an empty string and still counts as a line.
                while (!shown.isEmpty() && (shown.back() == QChar::LineSeparator || shown.back().isSpace()))
                    shown.chop(1);
                expected << shown;
            }
            layout.endLayout();
            EXPECT_EQ(label.shownLines(width), expected) << text.left(12).toStdString() << " at " << width;
        }
    }
}

// A long line is elided from only as much of its text as a line holds: what shows is what eliding the whole text
// would show, whatever its script, marks or width.
TEST_F(ThemeTest, ALongLineElidesAsItsWholeTextWould)
{
    const QFont font = MacTheme::font(MacTheme::TextStyle::body);
    const QFontMetricsF metrics(font);
    const QStringList texts {
        QStringLiteral("华远科技与星河贸易买卖合同纠纷 <b>加粗</b>&amp;<i>斜体</i> e\u0301\u0302\u0303 ").repeated(40),
        QStringLiteral("Lorem ipsum, dolor (sit) amet; 12.5% $100 e-mail co-op ").repeated(30),
        QStringLiteral("Z\u0351\u0352\u0353a\u0300\u0301\u0302l\u0305\u0306g\u0309o\u030C\u030D 律\u0334\u0335所 ").repeated(60),
        QStringLiteral("محكمة التجارة عقد البيع abc ").repeated(40),
        QStringLiteral("i").repeated(3000),
    };
    for (const QString &text : texts) {
        // The widths run from a single pixel, with no room for a letter, to 3000, where thousands
        // of characters may fit and the part that is measured has to grow with them.
        for (const int width : { 1, 40, 133, 420, 1000, 3000 }) {
            bool cut = false;
            // Qt's own elision of the whole text is the reference. A shortened text could differ
            // from it where shaping depends on the neighbours, as with joined Arabic letters or
            // stacked marks at the cut.
            EXPECT_EQ(clippedLine(text, metrics, width, &cut), metrics.elidedText(text, Qt::ElideRight, width))
                << text.left(12).toStdString() << " at " << width;
            // The flag starts as false for each width, so the call itself must have set it. All
            // five texts are longer than the widest line tried.
            EXPECT_TRUE(cut);
        }
    }
}

TEST_F(ThemeTest, ServiceLabelShowsItsFirstLinesTopAlignedAndElided)
{
    const QFont font = MacTheme::font(MacTheme::TextStyle::body);
    // The "…" marks text left out below, even when the last line shown would fit by itself: with
    // one line allowed, 第一行 becomes 第一行…. A carriage return followed by a line feed is one break,
    // and the carriage return is not shown.
    const struct { QString text; int maximumLines; QStringList shown; } cases[] = {
        { QStringLiteral("第一行\n第二行\n第三行\n第四行"), 1, { QStringLiteral("第一行…") } },
        { QStringLiteral("第一行\n第二行\n第三行"), 2, { QStringLiteral("第一行"), QStringLiteral("第二行…") } },
        { QStringLiteral("第一行\r\n第二行"), 2, { QStringLiteral("第一行"), QStringLiteral("第二行") } },
        { QStringLiteral("短"), 2, { QStringLiteral("短") } },
    };
    for (const auto &[text, maximumLines, shown] : cases) {
        NaturalWidthLabel label(text, font, MacTheme::primaryText(), maximumLines);
        EXPECT_EQ(label.shownLines(400), shown) << text.toStdString();
        // The height follows the lines really shown and not the number allowed: 短 may take two
        // lines and still asks for the height of one.
        EXPECT_EQ(label.heightForWidth(400), int(shown.size()) * label.fontMetrics().lineSpacing()) << text.toStdString();
    }

    // Runaway texts, with or without break opportunities: two full lines, the second ended by "…", and a
    // minimum width of the label's own.
    for (const QString &endless : { QString(QStringLiteral("very.long.mailbox.").repeated(300) + QStringLiteral("@beichen.example")),
                                    QString(5000, QLatin1Char('W')) }) {
        NaturalWidthLabel value(endless, font, MacTheme::primaryText(), 2);
        const QStringList shown = value.shownLines(300);
        // A fatal check, because shown[1] is read below and must exist.
        ASSERT_EQ(shown.size(), 2) << endless.left(20).toStdString();
        for (const QString &line : shown)
            EXPECT_LE(value.fontMetrics().horizontalAdvance(line), 300) << line.left(20).toStdString();
        EXPECT_TRUE(shown[1].endsWith(QStringLiteral("…")));
    }
    const QString runaway = QStringLiteral("华远科技与星河贸易买卖合同纠纷").repeated(700);
    NaturalWidthLabel title(runaway, font, MacTheme::primaryText(), 2);
    const QStringList lines = title.shownLines(300);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("…")));
    EXPECT_LE(title.fontMetrics().horizontalAdvance(lines[1]), 300);
    // The title has 10,500 characters. Neither its minimum nor its preferred width may grow with
    // them, or a layout would try to give it that room.
    EXPECT_LT(title.minimumSizeHint().width(), 100);
    EXPECT_LE(title.sizeHint().width(), 4000);

    // Drawn from the top: the first line's ink starts at the label's top edge, not in a centred middle slice.
    title.resize(300, 200);
    // The label is 200 pixels high, much more than its two lines need. Centred text would start
    // well below the top: with lines of 20 pixels, at about 80 instead of within the first 20.
    QImage image(title.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    title.render(&image);
    // Stays -1 when nothing dark is found. The inner break leaves only the row, and the outer
    // condition then ends the search. Grey values of 128 and above are ignored, so faint edges of
    // glyphs do not count as ink.
    int firstInk = -1;
    for (int y = 0; y < image.height() && firstInk < 0; ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qGray(image.pixel(x, y)) < 128) {
                firstInk = y;
                break;
            }
        }
    }
    // Needed beside the next check: with nothing drawn, -1 would also be less than the line
    // spacing and pass there.
    EXPECT_GE(firstInk, 0);
    EXPECT_LT(firstInk, title.fontMetrics().lineSpacing());
}

TEST_F(ThemeTest, StatusPillShowsItsWholeTextAndElidesOnlyWhenSqueezed)
{
    for (const QString &text : { QStringLiteral("online"), QStringLiteral("Signed"), QStringLiteral("In progress"),
                                 QStringLiteral("v2 草稿"), QStringLiteral("待复核") }) {
        StatusPill pill(text);
        pill.resize(pill.sizeHint());
        EXPECT_FALSE(pill.isElided()) << text.toStdString();
        // Six pixels less than the hint must already cut the text, so the hint holds the whole
        // text with less than that to spare.
        pill.resize(pill.sizeHint().width() - 6, pill.sizeHint().height());
        EXPECT_TRUE(pill.isElided()) << text.toStdString();
        EXPECT_LT(pill.minimumSizeHint().width(), pill.sizeHint().width() + 1);
    }
}

TEST_F(ThemeTest, AmountsAreCNYInTheUsersCurrentLocale)
{
    const QLocale chinese(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China);
    // The sign depends on the locale: plain ¥ in Chinese, where it is the local currency, and CN¥
    // elsewhere.
    EXPECT_EQ(formatCNY(12800.5, chinese), QStringLiteral("¥12,800.50"));
    EXPECT_EQ(formatCNY(0, chinese), QStringLiteral("¥0.00"));
    EXPECT_EQ(formatCNY(12800.5, QLocale(QLocale::English, QLocale::UnitedStates)), QStringLiteral("CN¥12,800.50"));
    const QString german = formatCNY(-12800.5, QLocale(QLocale::German, QLocale::Germany));
    // Tested in parts, which leaves open where the currency sign stands and which kind of space
    // separates it. Grouping, decimal comma and leading minus are fixed.
    EXPECT_TRUE(german.contains(QStringLiteral("12.800,50")) && german.contains(QStringLiteral("CN¥"))
                && german.startsWith(QLatin1Char('-')))
        << german.toStdString();
    // 0.125 is exact in binary and so a true tie between 0.12 and 0.13; the expected result is the
    // lower one, whose last digit is even.
    EXPECT_EQ(formatCNY(0.125, chinese), QStringLiteral("¥0.12")) << "CNY's two fraction digits";

    // The system's locale decides, not the application's default.
    const QLocale previous;
    // A QLocale built without arguments is the current default, so it is saved above before this
    // line replaces it. The default belongs to the whole process and is restored right after the
    // comparison.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(formatCNY(12800.5), formatCNY(12800.5, QLocale::system()));
    QLocale::setDefault(previous);
}

TEST_F(ThemeTest, TheThemeSetsThePaletteItDrawsWith)
{
    // Kept so that the application gets back the palette it had: the dark one below stands for a
    // desktop whose colours clash with the light theme.
    const QPalette desktop = QApplication::palette();
    QPalette dark = desktop;
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    dark.setColor(QPalette::WindowText, QColor(235, 235, 235));
    dark.setColor(QPalette::Base, QColor(20, 20, 20));
    dark.setColor(QPalette::Text, QColor(235, 235, 235));
    QApplication::setPalette(dark);
    EXPECT_EQ(MacTheme::primaryText(), MacTheme::palette().color(QPalette::WindowText)) << "the desktop's text is not used";
    MacTheme::applyPalette();
    EXPECT_EQ(QApplication::palette().color(QPalette::Text), MacTheme::primaryText());
    EXPECT_EQ(QApplication::palette().color(QPalette::Base), MacTheme::panelBackground());
    // On a scale from 0 to 255: nearly black text on a nearly white panel, although the desktop
    // palette asked for the reverse a few lines above.
    EXPECT_LT(qGray(MacTheme::primaryText().rgb()), 60);
    EXPECT_GT(qGray(MacTheme::panelBackground().rgb()), 230);
    QApplication::setPalette(desktop);

    // In either appearance, text in an accent colour, in the primary and in the secondary colour reads on every
    // background of the theme, while the accents themselves stay as they are.
    for (const auto appearance : { MacTheme::Appearance::light, MacTheme::Appearance::dark }) {
        MacTheme::setAppearance(appearance);
        SCOPED_TRACE(appearance == MacTheme::Appearance::dark ? "dark" : "light");
        // Compared with fixed values in both rounds, so an accent may not change with the
        // appearance. Where it would be hard to read as text, the widget that writes with it has
        // to pick another shade.
        EXPECT_EQ(MacTheme::actionBlue(), QColor::fromRgbF(0.10f, 0.36f, 0.72f));
        EXPECT_EQ(MacTheme::danger(), QColor::fromRgbF(0.72f, 0.18f, 0.18f));
        const QColor backgrounds[] = { MacTheme::windowBackground(), MacTheme::elevatedBackground(),
                                       MacTheme::panelBackground() };
        for (const QColor &tone : { MacTheme::warning(), MacTheme::success(), MacTheme::danger(), MacTheme::actionBlue(),
                                    MacTheme::brandNavy(), MacTheme::primaryText(), MacTheme::secondaryText() }) {
            MessageLine line(QStringLiteral("exclamationmark.triangle.fill"), tone);
            // Reads the colour the label ended up with and not the tone passed in, since the two
            // may differ. The line is built anew in each round, after the appearance was set.
            const QColor text = line.findChild<QLabel *>(QStringLiteral("messageText"))->palette().color(QPalette::WindowText);
            for (const QColor &background : backgrounds) {
                // A text colour may be translucent, so its contrast is that of the blend a reader
                // sees. rgb() drops the alpha, and the alpha is then used as the share of the
                // blend: black at 0.6 over white gives a grey of 102.
                const QColor shown = MacTheme::mix(background, QColor(text.rgb()), text.alphaF());
                EXPECT_GE(MacTheme::contrast(shown, background), 4.5) << tone.name().toStdString();
            }
        }
    }
    MacTheme::setAppearance(MacTheme::Appearance::light);
}

namespace {

// The ink a widget draws over a white ground (its own background left out): 0 for nothing drawn.
qint64 inkOf(QWidget &widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    // DrawChildren without DrawWindowBackground keeps the widget's own background out, so the
    // white filled in above stays wherever no glyph is drawn. The image must be filled first, as a
    // new QImage has undefined contents.
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    qint64 ink = 0;
    // Sums darkness over the pixels: a black one adds 255, a white one nothing, an edge pixel
    // something between. Equal sums are used below as a sign that the same glyphs were drawn.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ink += 255 - qGray(image.pixel(x, y));
    return ink;
}

// `widget` laid out at the top of a column `width` wide, as tall as it asks to be, and shown.
struct Column
{
    QWidget window;
    // Uses window in its initialiser and so has to stay declared after it. The window owns the
    // layout.
    QVBoxLayout *layout = new QVBoxLayout(&window);

    // Takes over the widget: adding it to the layout makes it a child of the window, which deletes
    // it together with the Column. Pass a widget made with new, and do not use it after the Column
    // is gone.
    Column(QWidget *widget, int width)
    {
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(widget);
        // The stretch swallows the rest of the 400 pixels; without it the widget would be pulled
        // to the full height and could not show that it asks for too little.
        layout->addStretch(1);
        window.resize(width, 400);
        window.show();
        // Carries out the posted layout requests at once, so the widget has its final size when
        // the constructor returns.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
};

} // namespace

TEST_F(ThemeTest, EveryLabelIsAsTallAsTheGlyphsItDraws)
{
    // A monospaced face lacks Chinese: its glyphs come from a taller Chinese face, which the lines must hold,
    // descenders and underscores included.
    const QString text = QStringLiteral("主体 assignment_gy 主体");
    const QFont monospaced = monospacedFont(MacTheme::TextStyle::caption);
    struct Kind
    {
        const char *name;
        std::function<QWidget *()> make;
    };
    // Factories and not widgets, because each one is handed to a Column that deletes it at the end
    // of its round.
    const Kind kinds[] = {
        { "label of every line", [&] { return new NaturalWidthLabel(text, monospaced, Qt::black, 0); } },
        { "label of two lines", [&] { return new NaturalWidthLabel(text, monospaced, Qt::black, 2); } },
        { "label shown whole", [&] { return new NaturalWidthLabel(text, monospaced, Qt::black, NaturalWidthLabel::wholeText); } },
        { "scrolling label", [&] {
             auto *label = new ScrollingLabel(monospaced, Qt::black, 300);
             label->setText(text);
             return label;
         } },
        { "clipped label", [&] { return clippedToWidth(MacTheme::label(text, monospaced, Qt::black)); } },
    };
    for (const Kind &kind : kinds) {
        SCOPED_TRACE(kind.name);
        QWidget *widget = kind.make();
        Column column(widget, 400);
        const qint64 ink = inkOf(*widget);
        // Without this check a widget that draws nothing would pass, with 0 before and 0 after.
        ASSERT_GT(ink, 0);
        // More room shows nothing more: every glyph was drawn whole.
        widget->setMinimumHeight(widget->height() + 30);
        // Raising the minimum height only posts a layout request; the widget has its new height
        // after this call and not before.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        EXPECT_EQ(inkOf(*widget), ink);
    }

    // Wrapped onto several lines, no line draws over another: the lines together draw what each draws alone.
    auto *wrapped = new NaturalWidthLabel(text, monospaced, Qt::black, 0);
    Column narrow(wrapped, 90);
    const QStringList lines = wrapped->shownLines(wrapped->width());
    ASSERT_GE(lines.size(), 3);
    // Each line is drawn again in a label of its own, 400 pixels wide so that it does not wrap.
    // Where lines overlap, a pixel dark in both counts once instead of twice, and the wrapped
    // label would come out with less ink than this sum.
    qint64 alone = 0;
    for (const QString &line : lines) {
        auto *single = new NaturalWidthLabel(line, monospaced, Qt::black, 0);
        Column one(single, 400);
        alone += inkOf(*single);
    }
    EXPECT_EQ(inkOf(*wrapped), alone);
}

TEST_F(ThemeTest, InTheDarkWhatTheUserMustSeeStandsOutAndTheLightKeepsItsColours)
{
    // The last tone is translucent, so the adjustment for marks has to deal with alpha as well as
    // with plain colours.
    const QColor tones[] = { MacTheme::actionBlue(), MacTheme::primaryBlue(), MacTheme::slate(), MacTheme::danger(),
                             MacTheme::brandNavy(), MacTheme::withOpacity(MacTheme::actionBlue(), 0.32) };
    for (const QColor &tone : tones)
        EXPECT_EQ(MacTheme::visibleMark(tone), tone) << "light keeps " << tone.name(QColor::HexArgb).toStdString();
    EXPECT_EQ(MacTheme::focusRing(), MacTheme::withOpacity(MacTheme::actionBlue(), 0.85));
    const QImage lightIcon = SymbolIcon::icon(QStringLiteral("arrow.clockwise"), MacTheme::actionBlue())
                                 .pixmap(16)
                                 .toImage()
                                 .convertToFormat(QImage::Format_ARGB32);
    // Keeps the last fully opaque pixel found. Pixels on the edge are partly transparent and
    // skipped. An icon without an opaque pixel leaves 0, which reads as black and fails the
    // comparison with the blue.
    QRgb opaque = 0;
    for (int y = 0; y < lightIcon.height(); ++y)
        for (int x = 0; x < lightIcon.width(); ++x)
            opaque = qAlpha(lightIcon.pixel(x, y)) == 255 ? lightIcon.pixel(x, y) : opaque;
    EXPECT_EQ(QColor(opaque).name(), MacTheme::actionBlue().name()) << "light draws an icon in its own colour";

    MacTheme::setAppearance(MacTheme::Appearance::dark);
    const QColor grounds[] = { MacTheme::windowBackground(), MacTheme::panelBackground(), MacTheme::elevatedBackground(),
                               MacTheme::ivoryPage() };
    for (const QColor &tone : tones) {
        const QColor mark = MacTheme::visibleMark(tone);
        // Six tones on four grounds, each blended by its alpha before it is measured: what counts
        // is the mark as it appears on that ground, not its nominal colour.
        for (const QColor &ground : grounds)
            EXPECT_GE(MacTheme::contrast(MacTheme::mix(ground, QColor(mark.rgb()), mark.alphaF()), ground), 3.0)
                << tone.name(QColor::HexArgb).toStdString() << " on " << ground.name().toStdString();
    }

    // A page of the controls the screens share, on the window's ground.
    QWidget window;
    // The appearance was switched before the window and its controls are made, so they start out
    // dark. The window paints its own background, which makes its ground part of the grabbed
    // image.
    window.setAutoFillBackground(true);
    auto *column = new QVBoxLayout(&window);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);
    QLineEdit *field = roundedField(QStringLiteral("检索"));
    column->addWidget(field);
    auto *box = new QCheckBox(QStringLiteral("我确认"));
    MacCheckBoxStyle::apply(box);
    column->addWidget(box);
    auto *button = new QPushButton(QStringLiteral("刷新"));
    MacSoftButtonStyle::apply(button, MacTheme::actionBlue(), 30);
    column->addWidget(button);
    auto *list = new QListWidget;
    list->addItems({ QStringLiteral("一"), QStringLiteral("二") });
    list->setFixedHeight(60);
    column->addWidget(list);
    auto *card = new MacCard(16, true);
    card->contentLayout()->addWidget(
        MacTheme::label(QStringLiteral("次要文字"), MacTheme::font(MacTheme::TextStyle::footnote), MacTheme::secondaryText()));
    column->addWidget(card);
    column->addWidget(new SymbolTile(QStringLiteral("doc.viewfinder"), MacTheme::slate(), 36, 20, 8));
    // The platform's own buttons with icons in fixed colours, a filled button that is disabled, a number field.
    auto *platformButton = new QPushButton(SymbolIcon::icon(QStringLiteral("arrow.clockwise"), MacTheme::actionBlue()),
                                           QStringLiteral("刷新"));
    auto *toolButton = new QToolButton;
    toolButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toolButton->setIcon(SymbolIcon::icon(QStringLiteral("plus.square.on.square"), MacTheme::brandNavy()));
    toolButton->setText(QStringLiteral("新建"));
    toolButton->setAutoRaise(true);
    auto *submit = new QPushButton(QStringLiteral("提交受控动作"));
    MacPrimaryButtonStyle::apply(submit, MacTheme::danger(), Qt::white, 36);
    submit->setEnabled(false);
    auto *number = new QSpinBox;
    number->setPrefix(QStringLiteral("租约 "));
    number->setRange(30, 3600);
    for (QWidget *each : std::initializer_list<QWidget *> { platformButton, toolButton, submit, number })
        column->addWidget(each, 0, Qt::AlignLeft);
    window.resize(360, 640);
    window.show();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);

    // The checkbox's edge, the tile's symbol and the buttons' icons; a field's focus as a click gives it, a
    // platform button's as a click gives it once keys were used; a disabled button's look; a number's text.
    expectVisibleMarks(&window, "controls");
    expectVisibleFieldFocus(&window, "controls");
    expectVisibleButtonFocus(&window, "controls");
    expectDisabledLooksDisabled(&window, "controls");
    expectReadableLabels(&window, "controls");

    // The ring the keyboard shows, on a list and on a button.
    window.setAttribute(Qt::WA_KeyboardFocusChange);
    // No Tab key is pressed in this test, so the window attribute by which Qt tells styles that
    // the keyboard moves the focus is set by hand above. Focus is then given with the Tab reason,
    // and events are processed before the picture is taken.
    for (QWidget *stop : std::initializer_list<QWidget *> { list, button }) {
        stop->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        const QImage image = window.grab().toImage();
        const QRect area = areaIn(&window, stop);
        // Samples the ring two pixels inside the left edge at half height. A ring that is moved or
        // made thinner may miss this point and call for another one here.
        const QColor ring(image.pixel(area.left() + 2, area.center().y()));
        const QColor ground = groundAround(image, area);
        EXPECT_GE(contrast(ring, ground), 3.0) << stop->metaObject()->className() << " ring " << ring.name().toStdString()
                                               << " on " << ground.name().toStdString();
    }

    // A card under the pointer keeps its secondary text readable.
    hover(*card, true);
    // The text is measured only when the highlight is complete, since the card's look is still
    // changing until then.
    ASSERT_TRUE(waitUntil([&] { return card->shadowOffset() == 8; }));
    expectReadableLabels(&window, "hovered card");
    MacTheme::setAppearance(MacTheme::Appearance::light);
}

// The ring the keyboard shows on a checkbox and on a text that scrolls lies around its box and its words with a gap,
// as on a button, in either appearance, rather than on them.
TEST_F(ThemeTest, TheRingKeepsClearOfACheckboxAndOfScrollingWords)
{
    QWidget window;
    window.setAutoFillBackground(true);
    auto *column = new QVBoxLayout(&window);
    auto *box = new QCheckBox(QStringLiteral("我确认问题不含案件材料"));
    MacCheckBoxStyle::apply(box);
    auto *text = new ScrollingLabel(MacTheme::font(MacTheme::TextStyle::body), MacTheme::secondaryText(), 60);
    text->setText(QStringLiteral("更新说明：修复了若干问题，并改进了案件授权页面的键盘操作。").repeated(12));
    column->addWidget(box);
    column->addWidget(text);
    column->addStretch(1);
    window.resize(360, 200);
    window.show();
    window.activateWindow();
    // Only a widget in the active window has the focus, so without this wait hasFocus() below
    // could stay false however often focus is set.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, windowWaitMs));
    window.setAttribute(Qt::WA_KeyboardFocusChange);
    for (const auto appearance : { MacTheme::Appearance::light, MacTheme::Appearance::dark }) {
        MacTheme::setAppearance(appearance);
        for (QWidget *stop : std::initializer_list<QWidget *> { box, text }) {
            SCOPED_TRACE(stop->metaObject()->className());
            // Setting the focus on a widget that already has it sends no new event. Dropping it
            // first makes sure the widget receives it with the Tab reason, even if activating the
            // window had already focused it.
            stop->clearFocus();
            stop->setFocus(Qt::TabFocusReason);
            // The words of the text, not its scroll bar.
            const QRect marked = stop == text ? QRect(0, 0, text->verticalScrollBar()->x(), text->height()) : QRect();
            // The count is negative as long as no ring is found, so the wait ends only when there
            // is one. Without it, the zero expected below could be read before the ring is drawn.
            ASSERT_TRUE(waitUntil([&] { return stop->hasFocus() && ringPixelsOverGlyphs(stop) >= 0; })) << "its ring shows";
            EXPECT_EQ(ringPixelsOverGlyphs(stop, marked), 0);
        }
    }
    MacTheme::setAppearance(MacTheme::Appearance::light);
}

namespace {

// Every kind of field, drawn with its own rounded edge (a line, a text of several lines) or by the platform (a line,
// a number, a date, a picker), on each ground a form lies on: the window, a card, a sheet's ivory page.
class FieldGrounds : public QWidget
{
public:
    // Lays out three columns of seven fields, the same seven on each ground. expectDarkArrowBoxes
    // counts on three of them being number or date fields, so adding or removing one changes the
    // number it expects.
    FieldGrounds()
    {
        setAutoFillBackground(true);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(16, 16, 16, 16);
        row->setSpacing(16);
        auto *card = new MacCard(16);
        auto *sheet = new QWidget;
        sheet->setAutoFillBackground(true);
        // Passes the function and not its result, so the sheet's ground is worked out anew when
        // the appearance flips while the window is open.
        MacTheme::setBackground(sheet, MacTheme::ivoryPage);
        auto *bare = new QWidget;
        for (QWidget *ground : std::initializer_list<QWidget *> { bare, card, sheet }) {
            // The card brings a layout with margins of its own; the two other grounds get both
            // here.
            auto *column = ground == card ? card->contentLayout() : new QVBoxLayout(ground);
            column->setSpacing(12);
            if (ground != card)
                column->setContentsMargins(16, 16, 16, 16);
            auto *text = new QPlainTextEdit;
            text->setPlaceholderText(QStringLiteral("每行一项"));
            text->setFixedHeight(60);
            setRoundedFieldLook(text, QStringLiteral("QPlainTextEdit"), 7, 3, 6);
            auto *number = new QSpinBox;
            number->setRange(30, 3600);
            auto *date = new QDateTimeEdit(QDateTime(QDate(2026, 12, 16), QTime(9, 30)));
            date->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
            auto *calendar = new QDateTimeEdit(QDateTime(QDate(2026, 12, 23), QTime(9, 30)));
            calendar->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
            // With the calendar, the date field is drawn with one drop-down arrow in place of the
            // up and down pair, which is why it is here beside the plain date.
            calendar->setCalendarPopup(true);
            auto *picker = new QComboBox;
            picker->addItems({ QStringLiteral("通过"), QStringLiteral("退回") });
            auto *plain = new QLineEdit;
            plain->setPlaceholderText(QStringLiteral("平台字段"));
            for (QWidget *field : std::initializer_list<QWidget *> { roundedField(QStringLiteral("证据 SHA-256")), text,
                                                                     number, date, calendar, picker, plain })
                column->addWidget(field);
            column->addStretch(1);
            row->addWidget(ground);
        }
        resize(720, 480);
    }
};

// Where a number or date field's style puts its arrows, in the field.
QRect arrowBox(const QAbstractSpinBox *field)
{
    QStyle *style = field->style();
    // A date field with a calendar popup is laid out like an editable combo box, so its arrow has
    // to be asked for as one. Other fields take the spin box path below.
    if (const auto *date = qobject_cast<const QDateTimeEdit *>(field); date && date->calendarPopup()) {
        QStyleOptionComboBox option;
        option.initFrom(field);
        option.editable = true;
        option.frame = field->hasFrame();
        option.subControls = QStyle::SC_All;
        return style->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, field);
    }
    QStyleOptionSpinBox option;
    option.initFrom(field);
    // The option must describe the field as it is drawn: with another frame or other button
    // symbols the style would put the arrows elsewhere. The result joins the up and down boxes
    // into one rectangle.
    option.frame = field->hasFrame();
    option.buttonSymbols = field->buttonSymbols();
    option.subControls = QStyle::SC_All;
    return style->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxUp, field)
        | style->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxDown, field);
}

// The box of arrows at the end of a number or date field, in the dark: a faint raise of the field's own fill, not a
// light block in the dark field, and its arrows standing 3:1 on it.
void expectDarkArrowBoxes(QWidget *window, const char *screen)
{
    const QImage image = window->grab().toImage();
    int measured = 0;
    for (const QAbstractSpinBox *field : window->findChildren<QAbstractSpinBox *>()) {
        const QLineEdit *text = field->findChild<QLineEdit *>();
        // Fields that are not shown in the window, or have no inner editor to take the fill from,
        // are passed over; the count at the end notices if that happens to any of the expected
        // ones.
        if (!text || !showsIn(window, field))
            continue;
        ++measured;
        // The style answers in the field's own coordinates, while the picture is of the window, so
        // the box is moved by the field's place in it.
        const QRect box = arrowBox(field).translated(areaIn(window, field).topLeft());
        // Takes the colour that covers most of the editor, which is its fill, as the glyphs cover
        // far less.
        const QColor fill = mostShownIn(image, areaIn(window, text));
        // Its middle: the platform draws the box a little inside the place it gives the arrows.
        const QColor raised = mostShownIn(image, box.adjusted(box.width() / 4, 2, -box.width() / 4, -2));
        // Two limits that work together: the box may differ only slightly from the fill, under
        // 1.5, while the arrows have to stand out from that box by at least 3.
        EXPECT_LT(contrast(raised, fill), 1.5) << screen << ": arrows' box of " << fieldName(field) << " "
                                               << raised.name().toStdString() << " in its fill "
                                               << fill.name().toStdString();
        EXPECT_GE(strongestContrast(image, box, raised), 3.0) << screen << ": arrows of " << fieldName(field);
    }
    // Three such fields on each of three grounds. Without this count the loop would pass when it
    // had measured nothing.
    EXPECT_EQ(measured, 9) << screen << ": a number, a date and a date with its calendar on each ground";
}

} // namespace

// In the light, and in the dark whether the window started dark or was flipped to dark with the fields shown, every
// kind of field's edge stands out 3:1 with a margin from the ground beside it and from its own fill; in the dark the
// arrows of a number or date field sit in a box of the field's own dark, not a light one. Focused, every kind shows
// the ring as plainly as a button, in the light, in the dark, and after a flip each way.
TEST_F(ThemeTest, EveryFieldsEdgeStandsOnItsGroundAndAroundItsFill)
{
    // Gives the application the theme's palette first, as the fields drawn by the platform take
    // their colours from there.
    MacTheme::applyPalette();
    // The two rounds cover both directions: the first starts dark and ends with a flip to light,
    // the second starts light and flips to dark. Each round has a new window, created only after
    // its starting appearance is set.
    for (const bool flipped : { false, true }) {
        SCOPED_TRACE(flipped ? "flipped to dark" : "started dark");
        MacTheme::setAppearance(flipped ? MacTheme::Appearance::light : MacTheme::Appearance::dark);
        FieldGrounds window;
        window.show();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
        if (flipped) {
            expectVisibleFieldEdges(&window, "light fields");
            expectVisibleFieldFocus(&window, "light fields");
            MacTheme::setAppearance(MacTheme::Appearance::dark);
            // The change of appearance is followed by events, for new palettes, styles and
            // repaints, that must be handled before the fields are looked at again.
            QCoreApplication::processEvents();
        }
        grabScreen(&window, QStringLiteral("field-edges-dark-%1").arg(flipped ? QStringLiteral("flipped") : QStringLiteral("started")));
        expectVisibleFieldEdges(&window, "fields");
        expectDarkArrowBoxes(&window, "fields");
        expectVisibleFieldFocus(&window, "fields");
        if (!flipped) {
            MacTheme::setAppearance(MacTheme::Appearance::light);
            QCoreApplication::processEvents();
            expectVisibleFieldFocus(&window, "fields flipped to light");
        }
    }
    MacTheme::setAppearance(MacTheme::Appearance::light);
}

// Every widget that paints only what its growth uncovers (a card, an order holding its milestones) is drawn after it
// grew as one of its new size drawn whole, its bottom corners and shadow where its bottom is now; and what it showed
// above them is not painted again.
TEST_F(ThemeTest, AWidgetThatGrowsPaintsOnlyItsNewPartAndItsBottomEdge)
{
    struct Case
    {
        const char *name;
        std::function<QWidget *()> make;
    };
    const Case cases[] = {
        { "card", [] { return new MacCard(16); } },
        { "service order", [] { return new LocalCounselServiceOrderRow; } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        window.setAutoFillBackground(true);
        auto *column = new QVBoxLayout(&window);
        QWidget *widget = c.make();
        column->addWidget(widget);
        column->addStretch(1);
        // Stands in for content that grows. Its fixed height goes from 40 to 160 below, so the
        // widget around it has to become taller while its width stays the same.
        auto *growing = new QWidget;
        growing->setFixedHeight(40);
        qobject_cast<QBoxLayout *>(widget->layout())->addWidget(growing);
        window.resize(360, 600);
        window.show();
        // The comparison at the end reads the window from the screen, so it must really be there.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, windowWaitMs));
        QCoreApplication::processEvents();

        // Collects the regions the widget is asked to paint. It is installed after the first
        // painting is done, so it records only what the growth causes, and it returns false so
        // that the widget still paints.
        struct Painted : QObject
        {
            QRegion region;
            bool eventFilter(QObject *, QEvent *event) override
            {
                if (event->type() == QEvent::Paint)
                    region += static_cast<QPaintEvent *>(event)->region();
                return false;
            }
        } painted;
        widget->installEventFilter(&painted);
        const int oldHeight = widget->height();
        growing->setFixedHeight(160);
        // Waits for both the new height and a paint event, as the layout and the painting happen
        // in later turns of the event loop.
        ASSERT_TRUE(waitUntil([&] { return widget->height() > oldHeight && !painted.region.isEmpty(); }));
        QCoreApplication::processEvents();
        // The point lies at mid-width, four pixels below the top edge, in the part that was
        // already visible before the growth.
        EXPECT_FALSE(painted.region.contains(QPoint(widget->width() / 2, 4))) << "its top was painted again";
        // Reads the pixels on the screen. Widget grabs would not do, because they draw the widget
        // whole again and so cover up anything a partial paint left stale.
        const auto onScreen = [&] {
            return window.windowHandle()->screen()->grabWindow(window.winId()).toImage().convertToFormat(
                QImage::Format_RGB32);
        };
        const QImage grown = onScreen();
        // Paints the whole window at once, which gives the reference image: stale corners or an
        // old shadow left in the middle would make it differ from the picture taken before.
        window.repaint();
        EXPECT_EQ(grown, onScreen()) << "drawn otherwise than whole at its new size";
    }
}
