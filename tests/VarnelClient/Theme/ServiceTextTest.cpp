#include "Theme/MacButtonStyle.h"
#include "Theme/MacTheme.h"
#include "Theme/ServiceText.h"
#include "Theme/StatusPill.h"
#include "Theme/ThemeWidgets.h"
#include "support/TestSignals.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QKeyEvent>
#include <QTest>
#include <QTextDocument>
#include <QTextLayout>
#include <QHelpEvent>
#include <QScreen>
#include <QWindow>
#include <QToolTip>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

using namespace varnel;

namespace {

const QString override = QString(QChar(0x202E)) + QStringLiteral("محكمة") + QChar(0x200B) + QChar(0x200D);

// Direction controls a service sends never reorder the text around them; the data itself is left alone.
TEST(ServiceText, ShownTextNeutralisesTheServicesDirectionControls)
{
    const struct
    {
        QString given;
        QString shown;
    } cases[] = {
        { override + QStringLiteral("partner"), QStringLiteral("محكمة") + QChar(0x200B) + QChar(0x200D) + QStringLiteral("partner") },
        { override + QStringLiteral("+86 138 0000 0000"), QStringLiteral("محكمة\u200B\u200D+86 138 0000 0000") },
        { override + QStringLiteral(" 付款审批"), QStringLiteral("محكمة\u200B\u200D 付款审批") },
        // Embeddings, overrides and unpaired isolates go; a first-strong isolate closed within the text stays.
        { QStringLiteral("a\u202Ab\u202Bc\u202Cd\u202De"), QStringLiteral("abcde") },
        { QStringLiteral("\u2067x\u2069 \u2066y"), QStringLiteral("x y") },
        { QStringLiteral("\u2068x\u2069\u2069"), QStringLiteral("\u2068x\u2069") },
        { QStringLiteral("\u2068open"), QStringLiteral("open") },
        { QStringLiteral("案件 K-1"), QStringLiteral("案件 K-1") },
    };
    for (const auto &c : cases) {
        EXPECT_EQ(shownText(c.given), c.shown) << c.given.toStdString();
        EXPECT_EQ(shownText(c.shown), c.shown) << "idempotent";
    }
    // Isolated, a field keeps its marks and loses the service's.
    EXPECT_EQ(isolated(override + QStringLiteral("partner")),
              QChar(0x2068) + shownText(override + QStringLiteral("partner")) + QChar(0x2069));
}

// Laid out as shown, "partner" after an open override reads left to right, not "rentrap".
TEST(ServiceText, AFieldAfterAnOverrideIsDisplayedInItsNaturalOrder)
{
    NaturalWidthLabel label(override + QStringLiteral("partner"), MacTheme::font(MacTheme::TextStyle::body),
                            MacTheme::primaryText());
    label.resize(400, 40);
    const QStringList lines = label.shownLines(400);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_FALSE(lines.front().contains(QChar(0x202E)));
    QTextLayout layout(lines.front(), label.font());
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(400);
    layout.endLayout();
    // Visually, each letter of "partner" sits right of the one before it.
    const qsizetype start = lines.front().indexOf(QStringLiteral("partner"));
    for (qsizetype i = start + 1; i + 1 < start + 7; ++i)
        EXPECT_LT(line.cursorToX(int(i)), line.cursorToX(int(i + 1))) << i;
    EXPECT_EQ(label.text(), override + QStringLiteral("partner")) << "the data is unchanged";
}

// What the user copies is the service's text, without the marks that isolate it on screen.
TEST(ServiceText, ACopiedIdentifierIsTheServicesText)
{
    const QString identifier = QStringLiteral("preflight-7f3a9c20-0001");
    QLabel label(QStringLiteral("预检：") + isolated(identifier));
    label.setTextFormat(Qt::PlainText);
    label.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label.show();
    const qsizetype start = label.text().indexOf(QChar(0x2068));
    label.setSelection(int(start), int(label.text().size() - start));
    label.setFocus();
    QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, QStringLiteral("c"));
    QApplication::sendEvent(&label, &copy);
    QCoreApplication::processEvents();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), identifier);
}

// Assistive technology gets a pill and a service label as the screen shows them, without the direction controls,
// isolates and zero-width characters the service sent; a name the caller gave a label is its own.
TEST(ServiceText, APillAndALabelAreReadWithoutTheControlsTheScreenHides)
{
    const QString sent = QStringLiteral("\u202E待\u2066复核\u2069\u200B \u2067שלום\u2069\u202C\u2068K-1\u2069\uFEFF");
    const QString spoken = QStringLiteral("待复核 שלוםK-1");
    StatusPill pill(sent);
    NaturalWidthLabel label(sent, MacTheme::font(MacTheme::TextStyle::body), MacTheme::primaryText());
    const auto nameOf = [](QWidget *widget) {
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
        return accessible ? accessible->text(QAccessible::Name) : QStringLiteral("<none>");
    };
    EXPECT_EQ(nameOf(&pill), spoken);
    EXPECT_EQ(nameOf(&label), spoken);
    pill.setText(QStringLiteral("\u202B已驳回"));
    label.setText(QStringLiteral("\u2066甲\u2069"));
    EXPECT_EQ(nameOf(&pill), QStringLiteral("已驳回"));
    EXPECT_EQ(nameOf(&label), QStringLiteral("甲"));
    EXPECT_EQ(pill.text(), QStringLiteral("\u202B已驳回")) << "the data is left as it is";
    label.setAccessibleName(QStringLiteral("名称"));
    EXPECT_EQ(nameOf(&label), QStringLiteral("名称"));
}

// A tooltip of service text is read as plain text, whatever it looks like.
TEST(ServiceText, TooltipsOfServiceTextArePlain)
{
    for (const QString &status : { QStringLiteral("<h1 style='font-size:200px'>pending</h1>"),
                                   QStringLiteral("a < b && c > d"), QStringLiteral("行一\n行二") }) {
        const QString tip = plainToolTip(status);
        QTextDocument document;
        document.setHtml(tip);
        EXPECT_EQ(document.toPlainText(), status) << status.toStdString();
        EXPECT_TRUE(Qt::mightBeRichText(tip)) << "taken as escaped markup, never guessed";
    }
    EXPECT_TRUE(plainToolTip(QString()).isEmpty());
}

// A one-line clipped label ends in "…" where it is cut and then shows its whole text as a plain tooltip; one that
// fits shows no tooltip. text() stays the service's whole text either way.
TEST(ServiceText, AClippedLineThatIsCutKeepsItsWholeTextReachable)
{
    struct Row
    {
        QString text;
        bool cut;
    };
    const QString longText = QStringLiteral("事务所代理人 ").repeated(40) + QStringLiteral("结尾");
    for (const Row &row : { Row { QStringLiteral("短"), false }, Row { longText, true },
                            Row { QChar(0x202E) + QStringLiteral("partner ") + longText, true } }) {
        QWidget window;
        auto *label = clippedToWidth(new QLabel(row.text, &window));
        label->setTextFormat(Qt::PlainText);
        label->setGeometry(0, 0, 200, 24);
        window.resize(200, 24);
        window.show();
        QToolTip::hideText();
        QHelpEvent help(QEvent::ToolTip, QPoint(4, 4), label->mapToGlobal(QPoint(4, 4)));
        QApplication::sendEvent(label, &help);
        EXPECT_EQ(label->text(), row.text);
        EXPECT_EQ(QToolTip::isVisible(), row.cut) << row.text.left(20).toStdString();
        if (row.cut) {
            QTextDocument tip;
            tip.setHtml(QToolTip::text());
            EXPECT_EQ(tip.toPlainText(), shownText(row.text)) << "the whole text, as shown, never as markup";
        }
        // Painted: ink never reaches past the label, and a cut line still has ink in its last tenth (the "…").
        const QImage image = label->grab().toImage();
        bool inkAtEnd = false;
        for (int x = image.width() * 9 / 10; x < image.width() && !inkAtEnd; ++x) {
            for (int y = 0; y < image.height(); ++y)
                inkAtEnd = inkAtEnd || image.pixelColor(x, y) != image.pixelColor(0, 0);
        }
        EXPECT_EQ(inkAtEnd, row.cut) << row.text.left(20).toStdString();
        QToolTip::hideText();
    }
}

// A list of clipped lines paints each line as a clipped label of a line's height paints it, and a line that is cut
// shows its whole text as a plain tooltip; the spacing between lines belongs to neither.
TEST(ServiceText, ClippedLinesShowEveryLineAsAClippedLabelDoes)
{
    const QString longText = QStringLiteral("事务所代理人 ").repeated(40) + QStringLiteral("结尾");
    // Lines that fit come first: a tooltip shown lingers a moment after it is hidden.
    const QStringList texts { QStringLiteral("短"), QStringLiteral("两行\n文本"), longText,
                              QChar(0x202E) + QStringLiteral("partner ") + longText };
    const std::vector<bool> cut { false, false, true, true };
    const QFont font = monospacedFont(MacTheme::TextStyle::caption);
    constexpr int spacing = 4;
    QWidget window;
    auto *lines = new ClippedLines(font, MacTheme::secondaryText(), spacing, &window);
    lines->setLines(texts);
    const int pitch = lines->lineHeight() + spacing;
    EXPECT_EQ(lines->sizeHint().height(), 4 * lines->lineHeight() + 3 * spacing);
    lines->setGeometry(0, 0, 200, lines->sizeHint().height());
    window.resize(400, lines->height());
    window.show();
    const QImage painted = lines->grab().toImage();
    for (int i = 0; i < int(texts.size()); ++i) {
        QWidget labelWindow;
        auto *label = clippedToWidth(MacTheme::label(texts[i], font, MacTheme::secondaryText(), &labelWindow));
        label->setGeometry(0, 0, 200, lines->lineHeight());
        labelWindow.resize(label->size());
        labelWindow.show();
        const QImage alone = label->grab().toImage();
        EXPECT_EQ(painted.copy(0, i * pitch, 200, lines->lineHeight()), alone) << "line " << i;

        QToolTip::hideText();
        QHelpEvent help(QEvent::ToolTip, QPoint(4, i * pitch + 2), lines->mapToGlobal(QPoint(4, i * pitch + 2)));
        QApplication::sendEvent(lines, &help);
        EXPECT_EQ(QToolTip::isVisible(), cut[std::size_t(i)]) << "line " << i;
        if (cut[std::size_t(i)]) {
            QTextDocument tip;
            tip.setHtml(QToolTip::text());
            EXPECT_EQ(tip.toPlainText(), shownText(texts[i])) << "the whole text, as shown, never as markup";
        }
        QToolTip::hideText();
    }
    // A new width elides every line anew: what the screen shows is the list painted afresh at that width.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, varnel::test::windowWaitMs));
    QCoreApplication::processEvents();
    lines->resize(400, lines->height());
    QCoreApplication::processEvents();
    const QImage onScreen = window.windowHandle()->screen()->grabWindow(window.winId()).toImage().convertToFormat(
        QImage::Format_RGB32);
    EXPECT_EQ(onScreen.copy(lines->geometry()), lines->grab().toImage().convertToFormat(QImage::Format_RGB32));
    EXPECT_EQ(lines->lineAt(pitch - 1), -1) << "between two lines";
    EXPECT_EQ(lines->lineAt(4 * pitch), -1) << "past the last";
    EXPECT_EQ(lines->lines(), texts);
}

// The columns where the label's ink is, inside the button's shape.
int inkWidth(QPushButton &button)
{
    const QImage image = button.grab().toImage();
    const int y0 = image.height() / 4;
    const int y1 = image.height() * 3 / 4;
    const QColor background = image.pixelColor(8, image.height() / 2);
    int first = -1;
    int last = -1;
    for (int x = 8; x < image.width() - 8; ++x) {
        for (int y = y0; y <= y1; ++y) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - background.red()) + std::abs(c.green() - background.green())
                    + std::abs(c.blue() - background.blue()) > 120) {
                first = first < 0 ? x : first;
                last = x;
                break;
            }
        }
    }
    return first < 0 ? 0 : last - first;
}

// At its size hint a button shows its whole title: the same ink as with room to spare.
TEST(ServiceText, AButtonAtItsSizeHintIsNeverElided)
{
    for (const QString &title : { QStringLiteral("恢复最近 8 条"), QStringLiteral("刷新"), QStringLiteral("生成关系草案"),
                                  QStringLiteral("Restore the last 8 items") }) {
        for (const bool soft : { true, false }) {
            QPushButton button(title);
            button.setFont(MacTheme::font(MacTheme::TextStyle::callout));
            if (soft)
                MacSoftButtonStyle::apply(&button, MacTheme::actionBlue(), 30);
            else
                MacPrimaryButtonStyle::apply(&button, MacTheme::actionBlue(), Qt::white, 30);
            button.resize(button.sizeHint());
            const int atHint = inkWidth(button);
            button.resize(button.sizeHint() + QSize(80, 0));
            EXPECT_EQ(atHint, inkWidth(button)) << title.toStdString() << (soft ? " soft" : " primary");
            button.resize(button.sizeHint() - QSize(30, 0));
            EXPECT_LT(inkWidth(button), atHint) << "squeezed, it is elided";
        }
    }
}

} // namespace

// Painted lines are read one by one, each as its text spoken; a line is made for assistive technology only when
// it is asked for, and never reads a line the widget no longer holds.
TEST(ServiceText, PaintedLinesAreReadOneByOneWhenAsked)
{
    QWidget window;
    window.resize(320, 200);
    auto *lines = new ClippedLines(MacTheme::font(MacTheme::TextStyle::caption), MacTheme::secondaryText(), 4, &window);
    QStringList texts;
    for (int i = 0; i < 20000; ++i)
        texts << QStringLiteral("#%1 · \u2068事件\u2069\u200E").arg(i + 1);
    lines->setLines(texts);
    lines->setGeometry(0, 0, 300, lines->sizeHint().height());
    window.show();

    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(lines);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->role(), QAccessible::List);
    ASSERT_EQ(list->childCount(), 20000);
    QAccessibleInterface *last = list->child(19999);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->text(QAccessible::Name), QStringLiteral("#20000 · 事件"));
    EXPECT_EQ(list->child(19999), last) << "made once, then kept";
    EXPECT_EQ(list->indexOfChild(last), 19999);
    EXPECT_EQ(last->parent(), list);
    const QRect lastLine = last->rect();
    EXPECT_EQ(lines->lineAt(lines->mapFromGlobal(lastLine.topLeft()).y()), 19999);
    EXPECT_EQ(lines->lineAt(lines->mapFromGlobal(lastLine.bottomLeft()).y()), 19999);
    EXPECT_EQ(lastLine.height(), lines->lineHeight());
    const QRect second = list->child(1)->rect();
    EXPECT_EQ(list->childAt(second.center().x(), second.center().y()), list->child(1));

    lines->setLines({ QStringLiteral("\u202B一\u202C") });
    EXPECT_EQ(list->childCount(), 1);
    EXPECT_EQ(list->child(0)->text(QAccessible::Name), QStringLiteral("一"));
    EXPECT_FALSE(last->isValid()) << "the line it read is gone";
    EXPECT_EQ(list->child(19999), nullptr);
}

// A control shown without a name is read by its buddy label, else its title, else its placeholder, else its texts
// as spoken; a name the code gave is its own, and none carries a direction control.
TEST(ServiceText, AControlWithoutANameIsReadByItsLabelTitlePlaceholderOrTexts)
{
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    auto *buddy = new QLabel(QStringLiteral("复核&说明"), &window);
    auto *described = new QLineEdit(&window);
    described->setPlaceholderText(QStringLiteral("不读这里"));
    buddy->setBuddy(described);
    auto *placeholder = new QLineEdit(&window);
    placeholder->setPlaceholderText(QStringLiteral("\u2067驳回理由\u2069"));
    auto *titled = new QPushButton(QStringLiteral("刷新"), &window);
    auto *row = new QPushButton(&window);
    auto *rowColumn = new QVBoxLayout(row);
    rowColumn->addWidget(new NaturalWidthLabel(QStringLiteral("\u2068甲案\u2069"), MacTheme::font(MacTheme::TextStyle::body),
                                               MacTheme::primaryText(), 1, row));
    rowColumn->addWidget(new StatusPill(QStringLiteral("审理中"), std::nullopt, row));
    auto *named = new QLineEdit(&window);
    named->setPlaceholderText(QStringLiteral("占位"));
    named->setAccessibleName(QStringLiteral("给定的名字"));
    auto *pickerLabel = new QLabel(QStringLiteral("报价"), &window);
    auto *picker = new QComboBox(&window);
    addPickerItems(picker, { QStringLiteral("\u2068\u05E9\u05DC\u05D5\u05DD\u2069 · 草稿 · v1") });
    pickerLabel->setBuddy(picker);
    auto *unlabelled = new QComboBox(&window);
    addPickerItems(unlabelled, { isolated(QStringLiteral("甲")) + QStringLiteral(" · 乙") });
    for (QWidget *widget :
         std::initializer_list<QWidget *> { buddy, described, placeholder, titled, row, named, pickerLabel, picker, unlabelled })
        column->addWidget(widget);
    window.show();
    QCoreApplication::processEvents();

    const auto nameOf = [](QWidget *widget) {
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
        return accessible ? accessible->text(QAccessible::Name) : QStringLiteral("<none>");
    };
    EXPECT_EQ(nameOf(described), QStringLiteral("复核说明"));
    EXPECT_EQ(nameOf(placeholder), QStringLiteral("驳回理由"));
    EXPECT_EQ(nameOf(titled), QStringLiteral("刷新"));
    EXPECT_EQ(nameOf(row), QStringLiteral("甲案 审理中"));
    EXPECT_EQ(nameOf(named), QStringLiteral("给定的名字"));
    // A picker is named by its label, not by its entry, and its entry is read as spoken.
    EXPECT_EQ(nameOf(picker), QStringLiteral("报价"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(picker)->text(QAccessible::Value),
              QStringLiteral("\u05E9\u05DC\u05D5\u05DD · 草稿 · v1"));
    EXPECT_EQ(nameOf(unlabelled), QStringLiteral("甲 · 乙"));
    EXPECT_EQ(picker->itemData(0, Qt::AccessibleTextRole).toString(), QStringLiteral("\u05E9\u05DC\u05D5\u05DD · 草稿 · v1"))
        << "its entry in the open list too";

    // A default name follows the control when it is shown again; a name the code gives later wins.
    placeholder->hide();
    placeholder->setPlaceholderText(QStringLiteral("撤销理由"));
    placeholder->show();
    EXPECT_EQ(nameOf(placeholder), QStringLiteral("撤销理由"));
    placeholder->setAccessibleName(QStringLiteral("理由"));
    placeholder->hide();
    placeholder->show();
    EXPECT_EQ(nameOf(placeholder), QStringLiteral("理由"));
}
