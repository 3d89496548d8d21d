// Where the keyboard lands after a sheet opens, a dialog closes or a list is read again: on something the user sees,
// ringed once, and read by a name.

#include "Behaviour/KeyboardFocus.h"
#include "Behaviour/RowBehaviour.h"
#include "Behaviour/SheetBehaviour.h"
#include "Layout/LazyStack.h"
#include "VarnelClient/Behaviour/HeardPlaces.h"
#include "support/TestSignals.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace varnel;
using namespace varnel::test;

namespace {

// The shared rings shown within `window` that are not the one of the widget with its focus.
std::vector<const QWidget *> strayRings(const QWidget *window)
{
    std::vector<const QWidget *> stray;
    const QWidget *focus = window->focusWidget();
    for (const QWidget *ring : window->findChildren<QWidget *>(QStringLiteral("focusRing")))
        if (ring->isVisible() && ring->parentWidget() != focus)
            stray.push_back(ring);
    return stray;
}

bool activate(QWidget *window)
{
    window->activateWindow();
    QApplication::setActiveWindow(window);
    return QTest::qWaitForWindowActive(window, varnel::test::windowWaitMs);
}

// A sheet that shows its form once it has read what it offers, as a review sheet reads its cells: until then it
// offers only 关闭. Its form starts with a picker. Opened from the keyboard.
struct ReadingSheet
{
    QWidget window;
    QDialog *sheet = new QDialog(&window);
    QPushButton *close = new QPushButton(QStringLiteral("关闭"), sheet);
    QStackedWidget *stack = new QStackedWidget(sheet);
    QComboBox *picker = nullptr;
    QLineEdit *field = nullptr;
    QPushButton *submit = nullptr;

    ReadingSheet()
    {
        auto *column = new QVBoxLayout(sheet);
        column->addWidget(close);
        stack->addWidget(new QLabel(QStringLiteral("正在读取…"), stack));
        auto *form = new QWidget(stack);
        auto *fields = new QVBoxLayout(form);
        picker = new QComboBox(form);
        picker->addItems({ QStringLiteral("候选通过"), QStringLiteral("候选不通过") });
        picker->setAccessibleName(QStringLiteral("候选结论"));
        fields->addWidget(picker);
        field = new QLineEdit(form);
        field->setPlaceholderText(QStringLiteral("意见快照 SHA-256"));
        fields->addWidget(field);
        submit = new QPushButton(QStringLiteral("提交"), form);
        fields->addWidget(submit);
        stack->addWidget(form);
        column->addWidget(stack);
        applySheetBehaviour(sheet, nullptr);
    }
};

// A sheet whose fields show only once it has read what it offers opens on its first field, the picker, its ring the
// only one, unless the user has clicked in it meanwhile; a key typed meanwhile reaches it from there.
TEST(Landing, ASheetWhoseFormShowsOnceReadOpensOnItsFirstField)
{
    struct Case
    {
        const char *name;
        // What the user does before the form shows.
        std::function<void(ReadingSheet &)> meanwhile;
        // Where the keyboard ends; none: where the user put it.
        std::function<QWidget *(ReadingSheet &)> landsOn;
    };
    const Case cases[] = {
        { "nothing", [](ReadingSheet &) {}, [](ReadingSheet &s) -> QWidget * { return s.picker; } },
        { "a click on 关闭's side", [](ReadingSheet &s) { QTest::mouseClick(s.sheet, Qt::LeftButton); }, nullptr },
        { "Tab", [](ReadingSheet &s) { QTest::keyClick(s.sheet->focusWidget() ? s.sheet->focusWidget() : s.sheet, Qt::Key_Tab); },
          [](ReadingSheet &s) -> QWidget * { return s.field; } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ReadingSheet s;
        s.window.show();
        ASSERT_TRUE(activate(&s.window));
        // Opened by a key: the sheet is worked with keys from its start.
        QTest::keyClick(&s.window, Qt::Key_Shift);
        s.sheet->show();
        ASSERT_TRUE(activate(s.sheet));
        // The sheet has done opening.
        for (int pass = 0; pass < 5; ++pass)
            QCoreApplication::processEvents();
        EXPECT_TRUE(strayRings(s.sheet).empty()) << "a ring shows around what has no focus";
        c.meanwhile(s);
        QWidget *before = s.sheet->focusWidget();
        s.stack->setCurrentIndex(1);
        if (c.landsOn) {
            QWidget *expected = c.landsOn(s);
            EXPECT_TRUE(waitUntil([&] { return s.sheet->focusWidget() == expected; }))
                << "the keyboard is on " << (s.sheet->focusWidget() ? s.sheet->focusWidget()->metaObject()->className() : "nothing");
        } else {
            for (int pass = 0; pass < 5; ++pass)
                QCoreApplication::processEvents();
            EXPECT_EQ(s.sheet->focusWidget(), before) << "the keyboard left where the user put it";
        }
        EXPECT_TRUE(strayRings(s.sheet).empty()) << "a ring shows around what has no focus";
    }
}

// On a busy machine the user's Tab (or click) may come before the sheet is done opening: the keyboard stays where the
// user put it, also on a button, and the sheet's own hand-over to its field does not take it back.
TEST(Landing, AKeyboardMovedWhileASheetOpensStaysWhereTheUserPutIt)
{
    for (const bool byClick : { false, true }) {
        SCOPED_TRACE(byClick ? "click" : "Tab");
        QWidget window;
        auto *sheet = new QDialog(&window);
        auto *field = new QLineEdit(sheet);
        auto *cancel = new QPushButton(QStringLiteral("取消"), sheet);
        auto *column = new QVBoxLayout(sheet);
        column->addWidget(field);
        column->addWidget(cancel);
        applySheetBehaviour(sheet, nullptr);
        window.show();
        ASSERT_TRUE(activate(&window));
        // Opened and moved within one pass of the event loop: nothing the opening queued has run yet.
        sheet->show();
        QApplication::setActiveWindow(sheet);
        ASSERT_EQ(sheet->focusWidget(), field);
        if (byClick)
            QTest::mouseClick(cancel, Qt::LeftButton);
        else
            QTest::keyClick(field, Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), cancel);
        for (int pass = 0; pass < 5; ++pass)
            QCoreApplication::processEvents();
        EXPECT_EQ(QApplication::focusWidget(), cancel) << "the keyboard left where the user put it";
    }
}

// Keys typed while a sheet opens reach it in the order typed, from the field it starts on: Tabs right after the key
// that opened it, each in the next pass of the event loop, before its form shows; and before the sheet has done
// opening at all.
TEST(Landing, KeysTypedWhileASheetOpensReachItInTheOrderTyped)
{
    const struct
    {
        const char *what;
        int tabs;
        bool formShowsAtOnce;
    } cases[] = {
        { "Tab before the form shows", 1, false },
        { "Tab, Tab before the form shows", 2, false },
        { "Tab, Tab as the sheet opens", 2, true },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ReadingSheet s;
        auto *opener = new QPushButton(QStringLiteral("复核"), &s.window);
        (new QVBoxLayout(&s.window))->addWidget(opener);
        QObject::connect(opener, &QPushButton::clicked, s.sheet, [&s, &c] {
            if (c.formShowsAtOnce)
                s.stack->setCurrentIndex(1);
            s.sheet->open();
        });
        s.window.show();
        ASSERT_TRUE(activate(&s.window));
        opener->setFocus(Qt::TabFocusReason);
        QTest::keyClick(opener, Qt::Key_Space);
        ASSERT_TRUE(s.sheet->isVisible());
        // Each Tab goes where the window system sends it: to the sheet's window, whatever has its keyboard then.
        for (int tab = 0; tab < c.tabs; ++tab) {
            QCoreApplication::processEvents();
            QTest::keyClick(s.sheet->windowHandle(), Qt::Key_Tab);
        }
        s.stack->setCurrentIndex(1);
        QWidget *expected = c.tabs == 1 ? static_cast<QWidget *>(s.field) : s.submit;
        EXPECT_TRUE(waitUntil([&] { return s.sheet->focusWidget() == expected; }))
            << "the keyboard is on " << (s.sheet->focusWidget() ? s.sheet->focusWidget()->metaObject()->className() : "nothing");
        for (int pass = 0; pass < 5; ++pass)
            QCoreApplication::processEvents();
        EXPECT_EQ(s.sheet->focusWidget(), expected) << "the keyboard stays where the keys put it";
    }
}

// Until its form shows, the sheet's keyboard waits on 关闭, a stop on its way: a reader hears where it rests, the
// field, and nothing before it; a sheet with no field to wait for is read where its keyboard is as it opens.
TEST(Landing, AnOpeningSheetIsHeardOnlyWhereItsKeyboardRests)
{
    for (const bool formToShow : { true, false }) {
        SCOPED_TRACE(formToShow ? "its form shows once read" : "no field to wait for");
        ReadingSheet s;
        if (!formToShow)
            delete s.stack;
        s.window.show();
        ASSERT_TRUE(activate(&s.window));
        HeardPlaces heard;
        QTest::keyClick(&s.window, Qt::Key_Shift);
        s.sheet->show();
        ASSERT_TRUE(activate(s.sheet));
        if (!formToShow) {
            EXPECT_TRUE(waitUntil([&] { return !HeardPlaces::places().empty(); })) << "nothing was heard";
            EXPECT_EQ(HeardPlaces::spokenPlaces(), "button '关闭'");
            continue;
        }
        // The sheet has done opening, and reads what it offers a while.
        for (int pass = 0; pass < 20; ++pass)
            QCoreApplication::processEvents();
        s.stack->setCurrentIndex(1);
        EXPECT_TRUE(waitUntil([&] { return !HeardPlaces::places().empty(); })) << "nothing was heard";
        ASSERT_EQ(HeardPlaces::places().size(), 1u) << HeardPlaces::spokenPlaces();
        EXPECT_EQ(HeardPlaces::places().front().object, s.picker) << HeardPlaces::spokenPlaces();
    }
}

// A window whose list is read again while a dialog opened from a row's button is up: the list hides while it reads,
// and the window is active again before the list shows again. Rows say which record they show.
struct ReadAgainList
{
    QWidget window;
    QStackedWidget *stack = nullptr;
    QLabel *reading = nullptr;
    LazyStack *list = nullptr;
    std::vector<QString> records { QStringLiteral("甲"), QStringLiteral("乙"), QStringLiteral("丙") };

    ReadAgainList()
    {
        auto *column = new QVBoxLayout(&window);
        column->addWidget(new QLabel(QStringLiteral("专业任务"), &window));
        stack = new QStackedWidget(&window);
        reading = new QLabel(QStringLiteral("正在读取…"), stack);
        stack->addWidget(reading);
        list = new LazyStack(
            [this](int index) {
                auto *row = new QWidget(list);
                showsRecord(row, records.at(std::size_t(index)));
                auto *line = new QVBoxLayout(row);
                line->addWidget(new QLabel(records.at(std::size_t(index)), row));
                auto *action = new QPushButton(QStringLiteral("处理") + records.at(std::size_t(index)), row);
                action->setObjectName(QStringLiteral("rowAction"));
                line->addWidget(action);
                return row;
            },
            8, stack);
        stack->addWidget(list);
        list->setCount(int(records.size()));
        stack->setCurrentWidget(list);
        column->addWidget(stack);
        column->addStretch(1);
        window.resize(400, 400);
    }

    QPushButton *action(const QString &record) const
    {
        for (QWidget *row : list->builtItems())
            if (row->findChild<QPushButton *>()->text().endsWith(record))
                return row->findChild<QPushButton *>();
        return nullptr;
    }
};

// The list shown in an active window, the keyboard on `record`'s control as Tab puts it there.
void focusAction(ReadAgainList &w, const QString &record)
{
    w.window.show();
    ASSERT_TRUE(activate(&w.window));
    ASSERT_TRUE(waitUntil([&] { return w.action(record) && w.action(record)->isVisible(); }));
    w.window.setAttribute(Qt::WA_KeyboardFocusChange);
    w.action(record)->setFocus(Qt::TabFocusReason);
}

// The dialog closes while the list reads; once it shows again, the keyboard is on the same record's control (the rows
// kept, or built anew), named, not left around the list; where the read left that control taking the keyboard no more
// (its action done), on the record's row itself, read by what the row shows now rather than on the list by the part's
// title.
TEST(Landing, AClosedDialogGivesTheKeyboardToItsRecordOnceItsListIsReadAgain)
{
    const struct
    {
        const char *name;
        bool rebuilt;
        bool done;
    } cases[] = { { "rows kept", false, false }, { "rows built anew", true, false }, { "its action done", false, true } };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ReadAgainList w;
        ASSERT_NO_FATAL_FAILURE(focusAction(w, QStringLiteral("乙")));

        QDialog dialog(&w.window);
        dialog.show();
        ASSERT_TRUE(activate(&dialog));
        w.stack->setCurrentWidget(w.reading);
        if (c.rebuilt)
            w.list->setCount(0);
        dialog.accept();
        ASSERT_TRUE(activate(&w.window));
        QCoreApplication::processEvents();
        // The read ends.
        w.list->setCount(int(w.records.size()));
        if (c.done) {
            w.action(QStringLiteral("乙"))->setEnabled(false);
            w.action(QStringLiteral("乙"))->parentWidget()->findChild<QLabel *>()->setText(QStringLiteral("乙 · 已处理"));
        }
        w.stack->setCurrentWidget(w.list);

        QWidget *same = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            same = w.action(QStringLiteral("乙"));
            if (same && c.done)
                same = same->parentWidget();
            return same && QApplication::focusWidget() == same;
        })) << "the keyboard is on "
            << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
        if (c.done && same) {
            QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(same);
            ASSERT_TRUE(accessible);
            EXPECT_TRUE(accessible->text(QAccessible::Name).contains(QStringLiteral("已处理")))
                << accessible->text(QAccessible::Name).toStdString();
        }
        EXPECT_TRUE(strayRings(&w.window).empty()) << "a ring is left around the list";
    }
}

// The page moved while a dialog was up (it brought an outcome above into view): the control the keyboard goes back to
// comes into view with it.
TEST(Landing, AClosedDialogGivesTheKeyboardBackInView)
{
    QWidget window;
    auto *area = new QScrollArea(&window);
    (new QVBoxLayout(&window))->addWidget(area);
    area->setWidgetResizable(true);
    auto *content = new QWidget;
    auto *rows = new QVBoxLayout(content);
    auto *outcome = new QLabel(QStringLiteral("任务箱已刷新。"), content);
    rows->addWidget(outcome);
    for (const int height : { 900, 0, 600 }) {
        if (height == 0) {
            rows->addWidget(new QPushButton(QStringLiteral("记录专业意见"), content));
            continue;
        }
        auto *tall = new QWidget(content);
        tall->setFixedHeight(height);
        rows->addWidget(tall);
    }
    auto *record = content->findChild<QPushButton *>();
    area->setWidget(content);
    window.resize(400, 300);
    window.show();
    ASSERT_TRUE(activate(&window));
    window.setAttribute(Qt::WA_KeyboardFocusChange);
    area->ensureWidgetVisible(record);
    record->setFocus(Qt::TabFocusReason);
    const auto inView = [&] {
        return area->viewport()->rect().contains(QRect(record->mapTo(area->viewport(), QPoint(0, 0)), record->size()));
    };
    ASSERT_TRUE(inView());

    QDialog dialog(&window);
    dialog.show();
    ASSERT_TRUE(activate(&dialog));
    area->ensureWidgetVisible(outcome);
    ASSERT_FALSE(inView());
    dialog.reject();
    ASSERT_TRUE(activate(&window));
    EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == record && inView(); }))
        << "the keyboard is back on 记录专业意见 out of view";
}

// The way back from a dialog waits for its list to be read again: a reader hears the record's control, where the
// keyboard lands, and nothing of where it waited.
TEST(Landing, AClosedDialogIsHeardBackOnlyOnItsRecord)
{
    ReadAgainList w;
    ASSERT_NO_FATAL_FAILURE(focusAction(w, QStringLiteral("乙")));
    HeardPlaces heard;
    QDialog dialog(&w.window);
    auto *choice = new QPushButton(QStringLiteral("确定"), &dialog);
    dialog.show();
    ASSERT_TRUE(activate(&dialog));
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == choice; }));
    w.stack->setCurrentWidget(w.reading);
    w.list->setCount(0);
    dialog.accept();
    ASSERT_TRUE(activate(&w.window));
    heard.clear();
    // The read takes a while.
    for (int pass = 0; pass < 20; ++pass)
        QCoreApplication::processEvents();
    w.list->setCount(int(w.records.size()));
    w.stack->setCurrentWidget(w.list);

    ASSERT_TRUE(waitUntil([&] {
        return w.action(QStringLiteral("乙")) && QApplication::focusWidget() == w.action(QStringLiteral("乙"))
            && !HeardPlaces::places().empty();
    })) << HeardPlaces::spokenPlaces();
    ASSERT_EQ(HeardPlaces::places().size(), 1u) << HeardPlaces::spokenPlaces();
    EXPECT_EQ(HeardPlaces::places().front().object, w.action(QStringLiteral("乙"))) << HeardPlaces::spokenPlaces();
}

// Where the keyboard waits for a row that left, on a list of no name, is read by the title of the part it stands in.
TEST(Landing, WhereTheKeyboardRestsIsReadByItsPartsTitle)
{
    ReadAgainList w;
    ASSERT_NO_FATAL_FAILURE(focusAction(w, QStringLiteral("乙")));
    w.action(QStringLiteral("乙"))->parentWidget()->hide();
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == w.list; }));
    EXPECT_EQ(w.list->accessibleName(), QStringLiteral("专业任务"));
}

} // namespace
