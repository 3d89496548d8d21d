#include "App/FirmShellView.h"
#include "Layout/LazyStack.h"
#include "Workspace/FirmSection.h"

#include "AppTestSupport.h"
#include "support/TestSignals.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <string>

using namespace varnel;
using namespace varnel::test;

namespace {

// A key as the window system delivers it to the widget with focus: the first press, the repeats while it is held,
// the release.
void sendKey(QEvent::Type type, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool repeat = false)
{
    QWidget *focus = QApplication::focusWidget();
    ASSERT_TRUE(focus) << "the keyboard is somewhere";
    const QString text = key == Qt::Key_Space ? QStringLiteral(" ") : QStringLiteral("\r");
    QKeyEvent event(type, key, modifiers, text, repeat);
    QApplication::sendEvent(focus, &event);
}

// Held down: the first press, `repeats` repeats (a release and a press each, as some window systems send them) with
// `meanwhile` run after the first press, then let go.
template <typename Meanwhile>
void holdKey(Qt::Key key, int repeats, Meanwhile meanwhile, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    sendKey(QEvent::KeyPress, key, modifiers);
    meanwhile();
    for (int repeat = 0; repeat < repeats; ++repeat) {
        sendKey(QEvent::KeyRelease, key, modifiers, true);
        sendKey(QEvent::KeyPress, key, modifiers, true);
        QCoreApplication::processEvents();
    }
    sendKey(QEvent::KeyRelease, key, modifiers);
    QCoreApplication::processEvents();
}

// The page `widget` is on.
QScrollArea *pageOf(QWidget *widget)
{
    for (QWidget *ancestor = widget->parentWidget(); ancestor; ancestor = ancestor->parentWidget())
        if (auto *area = qobject_cast<QScrollArea *>(ancestor); area && area->widget()
            && area->widget()->isAncestorOf(widget) && area->verticalScrollBar()->maximum() > 0)
            return area;
    return nullptr;
}

// No list of the page has rows near the view still to build.
bool listsBuilt(const QScrollArea *page)
{
    for (const LazyStack *list : page->widget()->findChildren<LazyStack *>())
        if (list->isBuilding())
            return false;
    return true;
}

class KeysThatPress : public HostileWindow
{
protected:
    void openSection(FirmSection section)
    {
        show(section);
        QApplication::setActiveWindow(root.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(root.get(), varnel::test::windowWaitMs));
    }

    // Tab from the sidebar until the keyboard is on `target`, as a user reaches it; the stops passed, when it is not
    // reached.
    std::string tabTo(const std::function<bool(QWidget *)> &target)
    {
        root->shellView()->findChild<QWidget *>(QStringLiteral("firmSidebarView"))->setFocus(Qt::TabFocusReason);
        std::string passed;
        for (int press = 0; press < 40; ++press) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCoreApplication::processEvents();
            QWidget *focus = QApplication::focusWidget();
            if (focus && target(focus))
                return {};
            passed += (focus ? focus->metaObject()->className() + std::string(" ")
                               + focus->objectName().toStdString() : std::string("nowhere")) + "; ";
        }
        return passed;
    }

    std::size_t posts(const std::string &path) const
    {
        std::size_t count = 0;
        for (const RecordedRequest &request : service.requests())
            if (request.method == "POST" && request.path.find(path) != std::string::npos)
                ++count;
        return count;
    }
};

// Return and keypad Enter press a toolbar button as Space does, once a press however long the key is held; the
// arrows on it move the keyboard nowhere, never to the page's scroll area or round to the sidebar.
TEST_F(KeysThatPress, ReturnEnterAndSpacePressAButtonOnceAndTheArrowsStayOnIt)
{
    signIn();
    root->resize(980, 680);
    ASSERT_NO_FATAL_FAILURE(openSection(FirmSection::dashboard));
    auto *sync = root->shellView()->findChild<QPushButton *>(QStringLiteral("syncButton"));
    auto *signOut = root->shellView()->findChild<QPushButton *>(QStringLiteral("signOutButton"));
    ASSERT_TRUE(sync && signOut);
    int presses = 0;
    QObject::connect(sync, &QPushButton::clicked, [&] { ++presses; });

    const struct
    {
        const char *name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } keys[] = {
        { "Return", Qt::Key_Return, Qt::NoModifier },
        { "keypad Enter", Qt::Key_Enter, Qt::KeypadModifier },
        { "Space", Qt::Key_Space, Qt::NoModifier },
    };
    for (const auto &key : keys) {
        SCOPED_TRACE(key.name);
        ASSERT_TRUE(waitUntil([&] { return sync->isEnabled(); }));
        sync->setFocus(Qt::TabFocusReason);
        presses = 0;
        QTest::keyClick(sync, key.key, key.modifiers);
        EXPECT_EQ(presses, 1) << "a key press, a press";
        ASSERT_TRUE(waitUntil([&] { return sync->isEnabled() && backgroundCallsSettled(); }));
        sync->setFocus(Qt::TabFocusReason);
        presses = 0;
        holdKey(key.key, 6, [] {}, key.modifiers);
        EXPECT_EQ(presses, 1) << "held, it presses once";
    }

    for (QPushButton *button : { sync, signOut }) {
        ASSERT_TRUE(waitUntil([&] { return sync->isEnabled(); }));
        button->setFocus(Qt::TabFocusReason);
        for (const Qt::Key arrow : { Qt::Key_Right, Qt::Key_Down, Qt::Key_Left, Qt::Key_Up }) {
            QTest::keyClick(button, arrow);
            EXPECT_EQ(QApplication::focusWidget(), button)
                << button->objectName().toStdString() << " " << QKeySequence(arrow).toString().toStdString();
        }
    }
    EXPECT_TRUE(root->session()->isAuthenticated()) << "no arrow pressed 退出";
}

// Holding a key on 批准: the gateway refuses the decision and the button comes back while the key is still held;
// its repeats and its release press it no more. Let go and pressed again, it sends the decision again.
TEST_F(KeysThatPress, AHeldKeySendsOneDecisionThoughTheButtonComesBackBeforeItIsLetGo)
{
    signIn();
    root->resize(980, 680);
    ASSERT_NO_FATAL_FAILURE(openSection(FirmSection::approvals));
    QPointer<QAbstractButton> approve;
    ASSERT_TRUE(waitUntil([&] {
        for (auto *button : root->findChildren<QAbstractButton *>(QStringLiteral("dlpApprove")))
            if (button->isVisible() && button->isEnabled())
                return (approve = button) != nullptr;
        return false;
    }));
    const std::string path = "/dlp-exceptions/";
    const std::size_t before = posts(path);

    approve->setFocus(Qt::TabFocusReason);
    holdKey(Qt::Key_Return, 8, [&] {
        ASSERT_TRUE(waitUntil([&] { return posts(path) == before + 1 && backgroundCallsSettled(); }));
        ASSERT_TRUE(waitUntil([&] { return approve && approve->isEnabled() && approve->hasFocus(); }))
            << "the refused decision gives the button back with the keyboard";
    });
    ASSERT_TRUE(waitUntil(backgroundCallsSettled));
    EXPECT_EQ(posts(path), before + 1) << "one decision for one press";
    grabScreen(root.get(), QStringLiteral("keys-held-return-on-approve"));

    ASSERT_TRUE(approve && approve->hasFocus());
    QTest::keyClick(approve, Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return posts(path) == before + 2; })) << "a new press sends it again";
}

// End with the keyboard on a control of the page takes the page to its end and keeps it there while the lists on it
// build, rather than back to the control.
TEST_F(KeysThatPress, EndFromAControlReachesThePagesEnd)
{
    signIn();
    root->resize(980, 680);
    const struct
    {
        const char *name;
        FirmSection section;
        const char *control;
        // What the page needs for the control to take the keyboard.
        std::function<void(QWidget *page)> prepare;
    } cases[] = {
        { "案件管理 from 新建", FirmSection::cases, "newCaseButton", [](QWidget *) {} },
        { "知识图谱 from 读取处理告知并确认", FirmSection::knowledgeGraph, "lawSearchButton",
          [](QWidget *page) {
              page->findChild<QPlainTextEdit *>(QStringLiteral("lawQueryField"))->setPlainText(QStringLiteral("合同"));
          } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(openSection(c.section));
        c.prepare(root->shellView()->content());
        ASSERT_EQ(tabTo([&](QWidget *focus) { return focus->objectName() == QLatin1String(c.control); }), "");
        QWidget *control = QApplication::focusWidget();
        QScrollArea *page = pageOf(control);
        ASSERT_TRUE(page) << "a page that scrolls";
        QScrollBar *bar = page->verticalScrollBar();
        QTest::keyClick(control, Qt::Key_End);
        EXPECT_TRUE(waitWhileAdvancing(
            [&] {
                return listsBuilt(page) && backgroundCallsSettled() && bar->value() == bar->maximum();
            },
            [&] { return page->widget()->height(); }))
            << "at " << bar->value() << " of " << bar->maximum();
        QCoreApplication::processEvents();
        EXPECT_EQ(bar->value(), bar->maximum()) << "the page stays at its end";
        EXPECT_GT(bar->value(), 0);
        EXPECT_EQ(QApplication::focusWidget(), control) << "the keyboard stays where it was";
        grabScreen(root.get(), QStringLiteral("keys-end-%1").arg(int(c.section)));
    }
}

} // namespace
