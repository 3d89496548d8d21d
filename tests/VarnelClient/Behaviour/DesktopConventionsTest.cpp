#include "Behaviour/SheetBehaviour.h"
#include "Theme/ServiceText.h"
#include "Theme/ThemeWidgets.h"

#include "support/Screenshot.h"
#include "support/TestSignals.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QStyleOptionComboBox>
#include <QTest>
#include <QToolTip>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

using namespace varnel;
using namespace varnel::test;

namespace {

constexpr QChar ellipsis(0x2026);

// Records the text a picker draws in its field.
class DrawnLabel : public QProxyStyle
{
public:
    mutable QString text;

    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override
    {
        if (element == CE_ComboBoxLabel)
            text = static_cast<const QStyleOptionComboBox *>(option)->currentText;
        QProxyStyle::drawControl(element, option, painter, widget);
    }
};

QRect textField(QComboBox *picker)
{
    QStyleOptionComboBox option;
    option.initFrom(picker);
    option.frame = picker->hasFrame();
    return picker->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, picker);
}

// The tooltip on screen, once it shows.
QWidget *shownToolTip()
{
    QWidget *found = nullptr;
    waitUntil([&] {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (widget->objectName() == u"qtooltip_label" && widget->isVisible())
                found = widget;
        return found != nullptr;
    });
    return found;
}

// Whether the widget shows a tooltip when the pointer rests on it.
bool askToolTip(QWidget *widget)
{
    const QPoint at = widget->rect().center();
    QHelpEvent help(QEvent::ToolTip, at, widget->mapToGlobal(at));
    QApplication::sendEvent(widget, &help);
    return help.isAccepted();
}

} // namespace

// An entry of service text is elided to the width the picker really has, with "…", and the picker's tooltip then
// shows the whole entry; an entry that fits shows whole, with no tooltip.
TEST(DesktopConventions, APickerEntryIsElidedToThePickersWidthWithItsWholeTextInItsTooltip)
{
    const QString markup = QStringLiteral("授权用途 <img src=x onerror=alert(1)> 供应商准入尽调 ") + QChar(0x202E)
        + QStringLiteral("مراجعة العناية الواجبة للموردين");
    QWidget sheet;
    auto *column = new QVBoxLayout(&sheet);
    QComboBox *picker = nullptr;
    column->addWidget(labelledPicker(QStringLiteral("查询授权"), &picker, &sheet));
    addPickerItems(picker, { markup, QStringLiteral("短") });
    DrawnLabel drawn;
    picker->setStyle(&drawn);
    sheet.resize(260, 80);
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet, varnel::test::windowWaitMs));
    ASSERT_LT(picker->width(), 420) << "narrower than its widest";

    picker->grab();
    EXPECT_TRUE(drawn.text.contains(ellipsis)) << qPrintable(drawn.text);
    EXPECT_LE(picker->fontMetrics().horizontalAdvance(drawn.text), textField(picker).width())
        << "the entry ends inside the field: " << qPrintable(drawn.text);
    EXPECT_TRUE(askToolTip(picker));
    EXPECT_EQ(QToolTip::text(), plainToolTip(markup));
    QToolTip::hideText();

    picker->setCurrentIndex(1);
    picker->grab();
    EXPECT_EQ(drawn.text, QStringLiteral("短"));
    EXPECT_FALSE(askToolTip(picker)) << "nothing to add to a whole entry";
    picker->setStyle(nullptr);
}

// A tooltip of a 10,000-character text fits the screen: it shows what the screen holds and ends in "…".
TEST(DesktopConventions, ALongTooltipFitsTheScreen)
{
    QString runaway;
    for (int i = 0; runaway.size() < 10'000; ++i)
        runaway += (i % 7 == 6) ? QStringLiteral("第%1段：合同条款审查意见\n").arg(i)
                                : QStringLiteral("律师工作成果 privileged work product %1 ").arg(i);
    runaway.truncate(10'000);
    QWidget window;
    auto *label = new NaturalWidthLabel(runaway, QApplication::font(), Qt::black, 2, &window);
    label->setGeometry(0, 0, 300, 60);
    window.resize(320, 80);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, varnel::test::windowWaitMs));
    ASSERT_TRUE(label->isElided());

    ASSERT_TRUE(askToolTip(label));
    QWidget *tip = shownToolTip();
    ASSERT_TRUE(tip);
    const QRect screen = tip->screen()->availableGeometry();
    EXPECT_TRUE(screen.contains(tip->frameGeometry())) << "tooltip " << tip->frameGeometry().height()
                                                       << " px tall on a screen of " << screen.height();
    EXPECT_TRUE(QToolTip::text().endsWith(QString(ellipsis) + QStringLiteral("</p>")));
    EXPECT_TRUE(QToolTip::text().startsWith(QStringLiteral("<p style='white-space:pre-wrap'>")
                                            + runaway.left(40).toHtmlEscaped()));
    QToolTip::hideText();
    EXPECT_EQ(plainToolTip(QStringLiteral("合同 <b>")), QStringLiteral("<p style='white-space:pre-wrap'>合同 &lt;b&gt;</p>"))
        << "a short text is whole";
}

// Qt's own texts speak the interface's language: a text field's menu from a right click.
TEST(DesktopConventions, ATextFieldsMenuIsInChinese)
{
    QLineEdit field;
    field.setText(QStringLiteral("甲公司"));
    field.resize(200, 30);
    field.show();
    field.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&field, varnel::test::windowWaitMs));
    field.selectAll();
    // Through the window, as the window system delivers it: the window makes the menu request of it.
    QTest::mouseClick(field.windowHandle(), Qt::RightButton, Qt::NoModifier, QPoint(20, 15));
    QMenu *menu = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) != nullptr; }));
    QStringList texts;
    for (const QAction *action : menu->actions())
        if (!action->isSeparator())
            texts << action->text().section(QLatin1Char('\t'), 0, 0);
    menu->close();
    EXPECT_EQ(texts, (QStringList { QStringLiteral("撤消(&U)"), QStringLiteral("重做(&R)"), QStringLiteral("剪切(&T)"),
                                    QStringLiteral("复制(&C)"), QStringLiteral("粘贴(&P)"), QStringLiteral("删除"),
                                    QStringLiteral("全选") }));
}

// A line that appears in an open sheet (an error under its field) shows whole: the sheet grows for it, and stays
// over its window on the screen.
TEST(DesktopConventions, ASheetGrowsToShowALineThatAppears)
{
    QWidget window;
    window.resize(700, 500);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, varnel::test::windowWaitMs));
    QDialog sheet(&window);
    sheet.setFixedWidth(420);
    auto *column = new QVBoxLayout(&sheet);
    column->addWidget(new QLabel(QStringLiteral("确认持久导出"), &sheet));
    column->addWidget(new QLineEdit(&sheet));
    auto *error = new NaturalWidthLabel(QString(), QApplication::font(), Qt::red, 6, &sheet);
    error->hide();
    column->addWidget(error);
    column->addWidget(new QPushButton(QStringLiteral("验证"), &sheet));
    sheet.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet, varnel::test::windowWaitMs));

    error->setText(QStringLiteral("动态验证码错误，请重新提交。服务端拒绝了本次资源绑定的验证码，导出未执行，"
                                  "请向签发人重新获取六位动态验证码后再试；旧验证码已失效。"));
    error->show();
    ASSERT_TRUE(waitUntil([&] { return error->height() >= error->heightForWidth(error->width()); }))
        << error->height() << " of " << error->heightForWidth(error->width());
    EXPECT_TRUE(sheet.rect().contains(error->geometry()));
    EXPECT_TRUE(sheet.screen()->availableGeometry().contains(sheet.frameGeometry()));
    EXPECT_EQ(sheet.width(), 420) << "a sheet of fixed width keeps it";
}
