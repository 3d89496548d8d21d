#include "App/FirmShellView.h"
#include "App/LoginView.h"
#include "Dossier/DossierWorkbenchStore.h"
#include "Behaviour/RowBehaviour.h"
#include "Dossier/DossierWorkbenchView.h"
#include "Theme/MacTheme.h"
#include "Theme/ServiceText.h"
#include "Theme/ThemeWidgets.h"
#include "Workspace/FirmSection.h"

#include "AppTestSupport.h"
#include "VarnelClient/Behaviour/Listening.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QTest>
#include <QTimer>

#include <functional>
#include <string>

using namespace varnel;
using namespace varnel::test;

namespace {

bool isDirectionControl(QChar c)
{
    const char16_t unit = c.unicode();
    return unit == 0x200E || unit == 0x200F || (unit >= 0x202A && unit <= 0x202E) || (unit >= 0x2066 && unit <= 0x2069)
        || unit == 0x061C;
}

QString nameOf(QAccessibleInterface *accessible)
{
    return accessible ? accessible->text(QAccessible::Name) : QString();
}

std::string describe(const QWidget *widget)
{
    return std::string(widget->metaObject()->className()) + " '" + widget->objectName().toStdString() + "'";
}

// What a name is missing or carries that it should not, or nothing when it is sound.
std::string faultOf(const QString &name)
{
    if (name.trimmed().isEmpty())
        return "no name";
    for (const QChar c : name) {
        if (isDirectionControl(c))
            return "a direction control U+" + QString::number(c.unicode(), 16).toUpper().toStdString() + " in \""
                + name.left(60).toStdString() + "\"";
    }
    return {};
}

// Every widget of `window` that takes the keyboard, and every button row, read by a name free of direction
// controls; so are the rows of its lists.
void expectEveryControlNamed(QWidget *window, const std::string &where)
{
    for (QWidget *widget : window->findChildren<QWidget *>()) {
        if (!widget->isVisible())
            continue;
        if (!(widget->focusPolicy() & Qt::TabFocus) && !qobject_cast<QAbstractButton *>(widget))
            continue;
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
        const std::string fault = faultOf(nameOf(accessible));
        EXPECT_TRUE(fault.empty()) << where << ": " << describe(widget) << ": " << fault;
        auto *list = qobject_cast<QAbstractItemView *>(widget);
        if (!list || !list->model() || !accessible)
            continue;
        // The rows as a list reads them: the first hundred are enough to meet every kind of text.
        const int rows = std::min(list->model()->rowCount(list->rootIndex()), 100);
        for (int row = 0; row < rows; ++row) {
            const QModelIndex index = list->model()->index(row, 0, list->rootIndex());
            QString text = index.data(Qt::AccessibleTextRole).toString();
            if (text.isEmpty())
                text = index.data(Qt::DisplayRole).toString();
            const std::string rowFault = faultOf(text);
            EXPECT_TRUE(rowFault.empty()) << where << ": row " << row << " of " << describe(widget) << ": " << rowFault;
        }
    }
}

} // namespace

// The signed-in window over the demonstration firm, or the hostile one.
class AccessibleNames : public EitherFirmWindow
{
protected:
    QWidget *show(FirmSection section)
    {
        root->workspace()->setSelectedSection(section);
        EXPECT_TRUE(waitUntil(backgroundCallsSettled, std::chrono::seconds(90)));
        QCoreApplication::processEvents();
        return root->shellView()->content();
    }
};

TEST_P(AccessibleNames, EveryControlOnEveryPageHasANameFreeOfDirectionControls)
{
    openWindow();
    root->resize(980, 680);
    QCoreApplication::processEvents();
    expectEveryControlNamed(root.get(), "login");

    root->session()->signIn(credentials.username, credentials.password, std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return root->session()->requiresProfessionalMFA(); }));
    root->session()->completeProfessionalMFA(credentials.code);
    ASSERT_TRUE(waitUntil([&] { return root->session()->isAuthenticated(); }));
    ASSERT_TRUE(waitUntil([&] { return root->workspace()->lastRefreshNote().has_value(); }));
    QCoreApplication::processEvents();
    for (const FirmSection section : allFirmSections) {
        const std::string name(id(section));
        show(section);
        expectEveryControlNamed(root.get(), name);
    }
}

INSTANTIATE_TEST_SUITE_P(Firms, AccessibleNames, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &firm) {
                             return firm.param ? "hostile" : "demonstration";
                         });

// The rows and figures read as one element: one name combining their texts, once, in their order, and nothing
// inside them read apart; a row that is a button stays one that can be pressed.
class OneElementRows : public SignedInWindow
{
};

TEST_F(OneElementRows, AreReadByOneNameWithNothingInside)
{
    signIn();
    root->resize(1180, 760);

    root->workspace()->setSelectedSection(FirmSection::analysis);
    auto *dossier = qobject_cast<DossierWorkbenchView *>(root->shellView()->content());
    ASSERT_TRUE(dossier);
    ASSERT_TRUE(waitUntil([&] { return !dossier->store()->isLoading() && !dossier->store()->locators().empty(); }));
    dossier->setLocatorSelected(dossier->store()->locators().front().id(), true);
    dossier->findChild<QLineEdit *>(QStringLiteral("subjectField"))->setText(QStringLiteral("甲公司"));
    dossier->findChild<QLineEdit *>(QStringLiteral("actionField"))->setText(QStringLiteral("签署"));
    QTest::mouseClick(dossier->findChild<QWidget *>(QStringLiteral("buildStatementButton")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return dossier->store()->statementBundle().has_value(); }));
    QCoreApplication::processEvents();
    const QString locator = QString::fromStdString(dossier->store()->locators().front().id());

    struct Row
    {
        const char *what;
        const char *objectName;
        QString name;
        QAccessible::Role role;
    };
    // The page is looked at while it is shown: leaving it deletes it.
    const auto check = [](QWidget *page, const Row &row) {
        SCOPED_TRACE(row.what);
        QWidget *widget = page->findChild<QWidget *>(QString::fromLatin1(row.objectName));
        ASSERT_TRUE(widget);
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
        ASSERT_TRUE(accessible);
        EXPECT_EQ(accessible->text(QAccessible::Name).toStdString(), row.name.toStdString());
        EXPECT_EQ(accessible->role(), row.role);
        EXPECT_EQ(accessible->childCount(), 0) << "its symbol and labels are not read apart";
        if (row.role == QAccessible::Button) {
            QAccessibleActionInterface *actions = accessible->actionInterface();
            ASSERT_TRUE(actions);
            EXPECT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
        }
        // Nothing around it reads its texts a second time.
        QAccessibleInterface *parent = accessible->parent();
        ASSERT_TRUE(parent);
        int readings = 0;
        for (int i = 0; i < parent->childCount(); ++i)
            readings += nameOf(parent->child(i)) == row.name;
        EXPECT_EQ(readings, 1);
    };
    const Row dossierRows[] = {
        { "quality figure", "qualityFigure", QStringLiteral("Evidence 2/3"), QAccessible::StaticText },
        { "resource row", "resourceRow", QStringLiteral("买卖合同原件扫描件 物理页"), QAccessible::StaticText },
        { "statement entry", "statementEntry", QStringLiteral("甲公司 · 签署 定位：") + locator,
          QAccessible::StaticText },
        { "template chip", "templateChip", QStringLiteral("导出模板：案件审查表"), QAccessible::StaticText },
    };
    for (const Row &row : dossierRows)
        check(dossier, row);

    root->workspace()->setSelectedSection(FirmSection::entityDiligence);
    QWidget *entity = root->shellView()->content();
    ASSERT_TRUE(waitUntil([&] {
        return backgroundCallsSettled() && !entity->findChildren<QWidget *>(QStringLiteral("subjectRow")).isEmpty();
    }));
    QCoreApplication::processEvents();

    const Row entityRows[] = {
        { "ledger row", "subjectRow", QStringLiteral("华东精密制造有限公司，当前来源 1 条"), QAccessible::Button },
        { "metric card", "metricCard", QStringLiteral("查询授权 1"), QAccessible::StaticText },
    };
    for (const Row &row : entityRows)
        check(entity, row);

    // An event of the chain is one row of its list, read as its lines.
    auto *events = entity->findChild<QAbstractItemView *>(QStringLiteral("eventList"));
    ASSERT_TRUE(events);
    ASSERT_GT(events->model()->rowCount(), 0);
    const QString event = events->model()->index(0, 0).data(Qt::AccessibleTextRole).toString();
    EXPECT_TRUE(event.startsWith(QStringLiteral("#1 · "))) << event.toStdString();
    EXPECT_TRUE(faultOf(event).empty());
}

// A row of a list is read by its name, all it shows: its texts are not read apart, so its only children are its
// controls. A text that scrolls in its place is read as the text it is, not as an unnamed filler around a label.
TEST(ReadAsItIs, ARowsChildrenAreItsControlsAndAScrollingTextIsText)
{
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    const auto makeRow = [&](const QString &key, bool withButton) {
        auto *row = new QWidget(&window);
        auto *inside = new QVBoxLayout(row);
        inside->addWidget(new QLabel(QStringLiteral("甲公司"), row));
        inside->addWidget(new QLabel(QStringLiteral("v3 · 待复核"), row));
        QPushButton *button = withButton ? new QPushButton(QStringLiteral("选择"), row) : nullptr;
        if (button)
            inside->addWidget(button);
        column->addWidget(row);
        showsRecord(row, key);
        return std::pair { row, button };
    };
    QWidget *textRow = makeRow(QStringLiteral("a"), false).first;
    const auto [buttonRow, button] = makeRow(QStringLiteral("b"), true);
    const QString whole = QStringLiteral("一段很长的服务文本，").repeated(40);
    auto *scrolling = new ScrollingLabel(MacTheme::font(MacTheme::TextStyle::body), MacTheme::primaryText(), 40, &window);
    scrolling->setText(whole);
    column->addWidget(scrolling);
    auto *area = new QScrollArea(&window);
    area->setWidget(new QLabel(QStringLiteral("第一行\n").repeated(30)));
    area->setFixedHeight(60);
    column->addWidget(area);
    window.resize(240, 400);
    window.show();
    ASSERT_TRUE(waitUntil([&] { return bool(scrolling->focusPolicy() & Qt::TabFocus); })) << "the text scrolls: a stop";

    QAccessibleInterface *text = QAccessible::queryAccessibleInterface(textRow);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->role(), QAccessible::ListItem);
    EXPECT_EQ(text->childCount(), 0) << "its texts are read in its name only";
    EXPECT_EQ(nameOf(text).toStdString(), "甲公司 v3 · 待复核");
    QAccessibleInterface *withButton = QAccessible::queryAccessibleInterface(buttonRow);
    ASSERT_TRUE(withButton);
    ASSERT_EQ(withButton->childCount(), 1);
    EXPECT_EQ(withButton->child(0)->object(), button);
    EXPECT_EQ(withButton->indexOfChild(withButton->child(0)), 0);

    QAccessibleInterface *scroll = QAccessible::queryAccessibleInterface(scrolling);
    ASSERT_TRUE(scroll);
    EXPECT_EQ(scroll->role(), QAccessible::StaticText) << "not a filler";
    EXPECT_EQ(nameOf(scroll), spokenText(whole));
    EXPECT_EQ(scroll->childCount(), 0);
    QAccessibleInterface *pane = QAccessible::queryAccessibleInterface(area);
    ASSERT_TRUE(pane);
    EXPECT_EQ(pane->role(), QAccessible::Pane) << "a scrolling area is no filler";
}

// Controls alike on the face are told apart: the global-legal page's four "刷新" each say which panel they reload,
// and the entity page's command menu is named and opens with its first entry highlighted.
class ControlsToldApart : public SignedInWindow
{
protected:
    // The entity page's "新增记录", shown with its page settled.
    QPushButton *commandMenuButton()
    {
        root->workspace()->setSelectedSection(FirmSection::entityDiligence);
        QWidget *page = root->shellView()->content();
        QPushButton *commands = nullptr;
        const bool shown = waitUntil([&] {
            commands = page->findChild<QPushButton *>(QStringLiteral("commandMenuButton"));
            return commands && commands->isVisible() && backgroundCallsSettled();
        });
        return shown ? commands : nullptr;
    }

    static QString lastSaid() { return Listening::said().value(Listening::said().size() - 1); }
};

TEST_F(ControlsToldApart, TheRefreshButtonsSayTheirPanelAndTheCommandMenuItsName)
{
    Listening listening;
    signIn();
    root->resize(1180, 760);
    root->workspace()->setSelectedSection(FirmSection::globalLegal);
    QWidget *page = root->shellView()->content();
    QList<QPushButton *> refreshes;
    ASSERT_TRUE(waitUntil([&] {
        refreshes.clear();
        for (QPushButton *button : page->findChildren<QPushButton *>())
            if (button->text() == QStringLiteral("刷新"))
                refreshes.append(button);
        return refreshes.size() == 4 && backgroundCallsSettled();
    })) << refreshes.size() << " refresh buttons";
    QStringList readings;
    for (QPushButton *button : refreshes) {
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(button);
        ASSERT_TRUE(accessible);
        const QString description = accessible->text(QAccessible::Description);
        EXPECT_FALSE(description.isEmpty()) << button->objectName().toStdString();
        readings.append(nameOf(accessible) + QLatin1Char('|') + description);
    }
    readings.removeDuplicates();
    EXPECT_EQ(readings.size(), 4) << readings.join(QLatin1Char('\n')).toStdString();
    for (const QString &expected : { QStringLiteral("特权候选专业队列"), QStringLiteral("专业案务任务箱"),
                                     QStringLiteral("F21 辖区包专业复核"), QStringLiteral("F16 基础版当地律师专业工作面") })
        EXPECT_EQ(readings.filter(expected).size(), 1) << expected.toStdString();

    QPushButton *commands = commandMenuButton();
    ASSERT_TRUE(commands);
    QMenu *menu = commands->menu();
    ASSERT_TRUE(menu);
    menu->popup(commands->mapToGlobal(QPoint(0, commands->height())));
    QAction *first = menu->actions().value(0);
    EXPECT_TRUE(waitUntil([&] { return menu->isVisible() && menu->activeAction() == first; }))
        << "highlighted: " << (menu->activeAction() ? menu->activeAction()->text().toStdString() : "nothing");
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(menu);
    ASSERT_TRUE(accessible);
    EXPECT_EQ(nameOf(accessible).toStdString(), "新增记录");
    menu->hide();

}

// A menu's entries take the keyboard for a reader though the application's focus stays on the button it opened from:
// closed with Escape, the keyboard is heard back on the button; closed by an entry that opens a sheet, only the
// sheet's field is heard, not the button on the way.
TEST_F(ControlsToldApart, AMenuClosedIsHeardWhereTheKeyboardIsBack)
{
    Listening listening;
    signIn();
    root->resize(1180, 760);
    QPushButton *commands = commandMenuButton();
    ASSERT_TRUE(commands);
    QMenu *menu = commands->menu();
    ASSERT_TRUE(menu);
    commands->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&] { return lastSaid() == QStringLiteral("focus: 新增记录"); })) << Listening::transcript();

    // Qt tells a reader of the highlighted entry only through the platform's bridge, which is not here.
    QAction *first = menu->actions().value(0);
    const auto open = [&] {
        listening.forget();
        menu->popup(commands->mapToGlobal(QPoint(0, commands->height())));
        return waitUntil([&] { return menu->isVisible() && menu->activeAction() == first; });
    };
    ASSERT_TRUE(open()) << Listening::transcript();
    QTest::keyClick(menu, Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return !menu->isVisible() && lastSaid() == QStringLiteral("focus: 新增记录"); }))
        << Listening::transcript();
    EXPECT_EQ(QApplication::focusWidget(), commands);

    ASSERT_TRUE(open()) << Listening::transcript();
    QTest::keyClick(menu, Qt::Key_Return);
    QDialog *sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        sheet = root->findChild<QDialog *>();
        QWidget *focus = QApplication::focusWidget();
        if (!sheet || !sheet->isVisible() || !focus || focus->window() != sheet)
            return false;
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(focus);
        return accessible && lastSaid() == QStringLiteral("focus: ") + accessible->text(QAccessible::Name);
    })) << Listening::transcript();
    // The passes in which the button would be told after the sheet's field.
    for (int pass = 0; pass < 8; ++pass)
        QCoreApplication::processEvents();
    EXPECT_EQ(Listening::timesSaid(QStringLiteral("新增记录")), 0) << Listening::transcript();
    EXPECT_TRUE(lastSaid().startsWith(QStringLiteral("focus: "))) << Listening::transcript();
    sheet->reject();
    ASSERT_TRUE(waitUntil([&] { return !sheet->isVisible(); }));
    root->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return root->isActiveWindow(); }));

    // Pressed with the pointer from another control, the button takes the keyboard and opens its menu in one press:
    // the entries are what a reader hears meanwhile, not the button behind them, which is heard once they close.
    auto *other = root->findChild<QPushButton *>(QStringLiteral("refreshButton"));
    ASSERT_TRUE(other && other->isVisible());
    other->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == other && lastSaid() == QStringLiteral("focus: 刷新"); }))
        << Listening::transcript();
    listening.forget();
    std::string heardWhileOpen;
    bool opened = false;
    // The press runs the menu's own loop: it is looked at, and closed, from inside it.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, menu, [&] {
        if (opened || !menu->isVisible() || menu->activeAction() != first)
            return;
        opened = true;
        // The passes in which the button would be told behind its open menu.
        for (int pass = 0; pass < 8; ++pass)
            QCoreApplication::processEvents();
        heardWhileOpen = Listening::transcript();
        QTest::keyClick(menu, Qt::Key_Escape);
    });
    watch.start(10);
    QTest::mouseClick(commands, Qt::LeftButton);
    EXPECT_TRUE(opened);
    EXPECT_EQ(heardWhileOpen.find("新增记录"), std::string::npos) << heardWhileOpen;
    EXPECT_TRUE(waitUntil([&] { return !menu->isVisible() && lastSaid() == QStringLiteral("focus: 新增记录"); }))
        << Listening::transcript();
    EXPECT_EQ(Listening::timesSaid(QStringLiteral("新增记录")), 1) << Listening::transcript();
}
