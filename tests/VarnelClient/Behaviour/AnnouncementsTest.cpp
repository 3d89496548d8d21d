#include "Behaviour/OneTimeCodeSheet.h"
#include "Behaviour/PressOutcome.h"
#include "Behaviour/RowBehaviour.h"
#include "Layout/LazyStack.h"
#include "support/TestSignals.h"
#include "Theme/AccessibleUnit.h"
#include "Theme/MacTheme.h"
#include "Theme/ThemeWidgets.h"
#include "Transport/OneTimeCodeBroker.h"

#include <QAccessible>
#include <QApplication>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

using namespace varnel;
using namespace varnel::test;

namespace {

// What reached assistive technology: each event's kind, its object, the name it had then and the name and description
// a screen reader speaks it by: those it read when it first heard of the accessible object, kept as long as that
// object lives, as a reader does that does not listen for changes of names.
struct Heard
{
    QAccessible::Event type;
    QPointer<QObject> object;
    QString name;
    QString spoken;
    QString spokenDescription;
};

std::vector<Heard> &heard()
{
    static std::vector<Heard> events;
    return events;
}

QHash<QAccessible::Id, std::pair<QString, QString>> &namesKept()
{
    static QHash<QAccessible::Id, std::pair<QString, QString>> names;
    return names;
}

void listen(QAccessibleEvent *event)
{
    QAccessibleInterface *accessible = event->accessibleInterface();
    const QString name = accessible ? accessible->text(QAccessible::Name) : QString();
    const QAccessible::Id id = accessible ? QAccessible::uniqueId(accessible) : 0;
    if (!namesKept().contains(id))
        namesKept().insert(id, { name, accessible ? accessible->text(QAccessible::Description) : QString() });
    const auto &[spoken, described] = namesKept().value(id);
    heard().push_back({ event->type(), event->object(), name, spoken, described });
}

// Runs `then` as `watched` receives an event of `type`, before the widget handles it, while it lives.
class EventWatch : public QObject
{
public:
    EventWatch(QObject *watched, QEvent::Type type, std::function<void()> then)
        : m_watched(watched), m_type(type), m_then(std::move(then))
    {
        watched->installEventFilter(this);
    }
    ~EventWatch() override
    {
        if (m_watched)
            m_watched->removeEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_watched && event->type() == m_type)
            m_then();
        return false;
    }

private:
    QPointer<QObject> m_watched;
    QEvent::Type m_type;
    std::function<void()> m_then;
};

// A listener on the bus, standing where the platform's bridge would: it hears what the application lets through.
class Announcements : public ::testing::Test
{
protected:
    void SetUp() override
    {
        heard().clear();
        namesKept().clear();
        QAccessible::setActive(true);
        QAccessible::installUpdateHandler(&listen);
        announceFocusWhereItStays();
        window.resize(400, 300);
    }

    // Once the test has built what it shows.
    void showWindow()
    {
        window.show();
        window.activateWindow();
        ASSERT_TRUE(waitUntil([&] { return window.isActiveWindow(); }));
        settle();
        heard().clear();
    }

    void TearDown() override
    {
        QAccessible::installUpdateHandler(nullptr);
        announceFocusWhereItStays();
        QAccessible::setActive(false);
    }

    // Long enough for what waits for the passes after a change.
    static void settle()
    {
        for (int pass = 0; pass < 10; ++pass)
            QCoreApplication::processEvents();
    }

    static std::vector<Heard> heardOf(QAccessible::Event type)
    {
        std::vector<Heard> of;
        for (const Heard &event : heard()) {
            if (event.type == type)
                of.push_back(event);
        }
        return of;
    }

    // The alerts a screen reader spoke, by the names it kept, one after the other.
    static std::string spokenAlerts()
    {
        QStringList spoken;
        for (const Heard &event : heardOf(QAccessible::Alert))
            spoken << event.spoken;
        return spoken.join(QStringLiteral(" | ")).toStdString();
    }

    QWidget window;
};

} // namespace

// An outcome line is announced as an alert when it shows a text, and again for a new text, but not for the text it
// already showed, nor while hidden; one outcome shown by two lines at once is announced once.
TEST_F(Announcements, AnOutcomeLineIsAnnouncedAsAnAlertWhenItShowsAText)
{
    auto *layout = new QVBoxLayout(&window);
    auto *line = new MessageLine(QStringLiteral("checkmark.shield.fill"), MacTheme::success(), &window);
    auto *repeat = new MessageLine(QStringLiteral("checkmark.shield.fill"), MacTheme::success(), &window);
    layout->addWidget(line);
    layout->addWidget(repeat);
    showWindow();
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(line);
    ASSERT_TRUE(accessible);
    EXPECT_EQ(accessible->role(), QAccessible::AlertMessage);

    line->setText(QStringLiteral("案件授权已撤销。"));
    ASSERT_TRUE(waitUntil([&] { return !heardOf(QAccessible::Alert).empty(); }));
    settle();
    std::vector<Heard> alerts = heardOf(QAccessible::Alert);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].object, line);
    EXPECT_EQ(alerts[0].name, QStringLiteral("案件授权已撤销。"));
    // The bridge of this platform speaks an alert as it shows.
    EXPECT_FALSE(heardOf(QAccessible::ObjectShow).empty());

    heard().clear();
    line->setText(QStringLiteral("案件授权已撤销。"));
    settle();
    EXPECT_TRUE(heardOf(QAccessible::Alert).empty()) << "the same text is not news";

    // Set while hidden: announced as it shows.
    line->hide();
    line->setText(QStringLiteral("动态验证码错误。"));
    settle();
    EXPECT_TRUE(heardOf(QAccessible::Alert).empty());
    line->show();
    ASSERT_TRUE(waitUntil([&] { return !heardOf(QAccessible::Alert).empty(); }));
    EXPECT_EQ(heardOf(QAccessible::Alert).front().name, QStringLiteral("动态验证码错误。"));

    // The panel's line and its repeat beside the pressed control, at once: one announcement.
    heard().clear();
    line->setText(QStringLiteral("服务端已接受受控动作。"));
    repeat->setText(QStringLiteral("服务端已接受受控动作。"));
    ASSERT_TRUE(waitUntil([&] { return !heardOf(QAccessible::Alert).empty(); }));
    settle();
    EXPECT_EQ(heardOf(QAccessible::Alert).size(), 1u);

    // The repeat shown a few passes after the panel's line (the page settled first): still one.
    heard().clear();
    line->setText(QStringLiteral("F14 单元格专业候选意见已提交；任务箱正在刷新。"));
    ASSERT_TRUE(waitUntil([&] { return !heardOf(QAccessible::Alert).empty(); }));
    settle();
    repeat->setText(QStringLiteral("F14 单元格专业候选意见已提交；任务箱正在刷新。"));
    settle();
    EXPECT_EQ(heardOf(QAccessible::Alert).size(), 1u);

    // Both shown at once with one text, as an answer shows the panel's line and its repeat: the bridge, which
    // speaks an alert as it shows, hears it shown once.
    line->hide();
    repeat->hide();
    line->setText(QStringLiteral("开通记录不存在。"));
    repeat->setText(QStringLiteral("开通记录不存在。"));
    settle();
    heard().clear();
    line->show();
    repeat->show();
    ASSERT_TRUE(waitUntil([&] { return !heardOf(QAccessible::Alert).empty(); }));
    settle();
    const auto linesShown = std::count_if(heard().begin(), heard().end(), [&](const Heard &event) {
        return event.type == QAccessible::ObjectShow && (event.object == line || event.object == repeat);
    });
    EXPECT_EQ(linesShown, 1);

    // Emptied, nothing is said.
    heard().clear();
    line->setText(QString());
    settle();
    EXPECT_TRUE(heardOf(QAccessible::Alert).empty());
}

// A screen reader speaks an alert by the name it last heard of the line. Whether a view gives the line its text before
// or after showing it, or keeps it hidden while an action runs, each outcome is spoken in its own words, a new outcome
// in the words of the last is spoken again, a text the line already shows is no news, and no alert is ever blank.
TEST_F(Announcements, EachOutcomeIsSpokenInItsOwnWords)
{
    enum class Render { textThenShown, shownThenText, hiddenKeepingText };
    // Each step is what the view shows once a pass is over: an outcome, or none (an action under way, a rule kept).
    const struct
    {
        const char *label;
        Render render;
        std::vector<std::optional<QString>> steps;
        const char *spoken;
    } rows[] = {
        { "two actions in a row", Render::textThenShown,
          { QStringLiteral("重算已完成。"), std::nullopt, QStringLiteral("领取已完成。") },
          "重算已完成。 | 领取已完成。" },
        { "a wrong code, then the right one", Render::shownThenText,
          { QStringLiteral("动态验证码错误，请重新提交。"), std::nullopt, QStringLiteral("F14 单元格专业候选意见已提交。") },
          "动态验证码错误，请重新提交。 | F14 单元格专业候选意见已提交。" },
        { "a new text while shown", Render::shownThenText,
          { QStringLiteral("案件授权已更新。"), QStringLiteral("案件授权已撤销。") },
          "案件授权已更新。 | 案件授权已撤销。" },
        { "hidden while the action runs", Render::hiddenKeepingText,
          { QStringLiteral("意见已记录。"), std::nullopt, QStringLiteral("意见已撤回并保留事件留痕。") },
          "意见已记录。 | 意见已撤回并保留事件留痕。" },
        { "a failure, then the prompt cancelled", Render::textThenShown,
          { QStringLiteral("专业请求失败，状态码 302。"), std::nullopt, QStringLiteral("操作已取消。") },
          "专业请求失败，状态码 302。 | 操作已取消。" },
        { "the same words for a new outcome", Render::textThenShown,
          { QStringLiteral("领取已完成。"), std::nullopt, QStringLiteral("领取已完成。") },
          "领取已完成。 | 领取已完成。" },
        // A form's rule line as the user types: the rule stays while the field stays wrong, goes, and another comes.
        { "a rule line while typing", Render::shownThenText,
          { QStringLiteral("法源 ID 不是允许的受控元数据。"), QStringLiteral("法源 ID 不是允许的受控元数据。"), std::nullopt,
            std::nullopt, QStringLiteral("证据 SHA-256 不是允许的受控元数据。"), std::nullopt },
          "法源 ID 不是允许的受控元数据。 | 证据 SHA-256 不是允许的受控元数据。" },
    };
    auto *layout = new QVBoxLayout(&window);
    auto *neighbour = new MessageLine(QStringLiteral("exclamationmark.triangle.fill"), MacTheme::danger(), &window);
    neighbour->setText(QStringLiteral("证据 URL 不是允许的受控元数据。"));
    layout->addWidget(neighbour);
    showWindow();
    for (const auto &row : rows) {
        SCOPED_TRACE(row.label);
        auto *line = new MessageLine(QStringLiteral("checkmark.shield.fill"), MacTheme::success(), &window);
        line->hide();
        layout->addWidget(line);
        settle();
        heard().clear();
        for (const std::optional<QString> &step : row.steps) {
            switch (row.render) {
            case Render::textThenShown:
                line->setText(step.value_or(QString()));
                line->setVisible(step.has_value());
                break;
            case Render::shownThenText:
                line->setVisible(step.has_value());
                line->setText(step.value_or(QString()));
                break;
            case Render::hiddenKeepingText:
                if (step)
                    line->setText(*step);
                line->setVisible(step.has_value());
                break;
            }
            settle();
        }
        EXPECT_EQ(spokenAlerts(), row.spoken);
        // A reader that listens for changes of names heard the line's own new name before each alert.
        QString told;
        for (const Heard &event : heard()) {
            if (event.type == QAccessible::NameChanged && event.object == line)
                told = event.name;
            if (event.type != QAccessible::Alert)
                continue;
            EXPECT_EQ(event.object, line) << "only the line whose text changed";
            EXPECT_EQ(told.toStdString(), event.name.toStdString()) << "the line's name was not told first";
        }
        delete line;
    }

    // A line described by its whole text (a cut error's tooltip): the new description is told before the alert too.
    auto *cut = new MessageLine(QStringLiteral("exclamationmark.triangle.fill"), MacTheme::danger(), &window);
    cut->hide();
    layout->addWidget(cut);
    settle();
    heard().clear();
    cut->setText(QStringLiteral("专业请求失败，状态码 500。"));
    cut->setToolTip(QStringLiteral("专业请求失败，状态码 500。服务暂时不可用。"));
    cut->show();
    ASSERT_TRUE(waitUntil([&] { return !heardOf(QAccessible::Alert).empty(); }));
    const auto at = [&](QAccessible::Event type) {
        return std::find_if(heard().begin(), heard().end(),
                            [&](const Heard &event) { return event.type == type && event.object == cut; });
    };
    ASSERT_NE(at(QAccessible::DescriptionChanged), heard().end());
    EXPECT_LT(at(QAccessible::DescriptionChanged), at(QAccessible::Alert));
}

// The copy of an outcome beside the pressed button: each new outcome is spoken once, though it shows in the panel's
// own line and in the copy, and again for a second press with the same words; the copy coming back as the page
// scrolls is no news.
TEST_F(Announcements, AnOutcomeBesideThePressedButtonIsSpokenOncePerPress)
{
    auto *layout = new QVBoxLayout(&window);
    auto *area = new QScrollArea(&window);
    area->setWidgetResizable(true);
    layout->addWidget(area);
    auto *elsewhere = new MessageLine(QStringLiteral("checkmark.shield.fill"), MacTheme::success(), &window);
    layout->addWidget(elsewhere);
    auto *panel = new QWidget;
    auto *column = new QVBoxLayout(panel);
    auto *own = new MessageLine(QStringLiteral("checkmark.shield.fill"), MacTheme::success(), panel);
    own->hide();
    column->addWidget(own);
    auto *gap = new QWidget(panel);
    column->addWidget(gap);
    auto *write = new QPushButton(QStringLiteral("提交"), panel);
    column->addWidget(write);
    auto *below = new QWidget(panel);
    below->setFixedHeight(600);
    column->addWidget(below);
    area->setWidget(panel);

    PressOutcome::State state;
    auto *outcome = new PressOutcome(panel, [&] { return state; });
    outcome->setOwnLines(nullptr, own);
    const auto render = [&] {
        own->setText(state.success.value_or(QString()));
        own->setVisible(state.success.has_value());
        outcome->update();
    };
    QObject::connect(write, &QPushButton::clicked, panel, [&] {
        state.running = true;
        render();
    });
    outcome->follow(write);
    const QString accepted = QStringLiteral("服务端已接受受控动作；任务箱正在刷新。");
    const auto press = [&] {
        heard().clear();
        write->click();
        state = { false, std::nullopt, accepted };
        render();
        settle();
    };
    const auto copy = [&] { return panel->findChild<MessageLine *>(QStringLiteral("pressOutcomeSuccess")); };
    showWindow();

    // The panel's line beside the button: it says the outcome, and says it again for a second press.
    for (int time = 0; time < 2; ++time) {
        press();
        EXPECT_EQ(spokenAlerts(), accepted.toStdString()) << "press " << time + 1;
        EXPECT_FALSE(copy() && copy()->isVisible());
    }

    // The panel's line far above the button: the copy beside it shows, and the outcome is spoken once.
    gap->setFixedHeight(900);
    state = {};
    render();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    area->verticalScrollBar()->setValue(write->mapTo(panel, QPoint()).y() - 40);
    settle();
    press();
    ASSERT_TRUE(copy() && copy()->isVisible());
    EXPECT_EQ(spokenAlerts(), accepted.toStdString());

    // Something else is said; the page goes up to the panel's line, which takes the copy away, and down again,
    // which brings it back: nothing is said of it.
    elsewhere->setText(QStringLiteral("列表已刷新。"));
    settle();
    heard().clear();
    area->verticalScrollBar()->setValue(0);
    ASSERT_TRUE(waitUntil([&] { return !copy()->isVisible(); }));
    area->verticalScrollBar()->setValue(write->mapTo(panel, QPoint()).y() - 40);
    ASSERT_TRUE(waitUntil([&] { return copy()->isVisible(); }));
    settle();
    EXPECT_EQ(spokenAlerts(), "");
}

// The repeat beside the button gives way before the pass to the panel's own line, which shows the same words in view
// (the page was at its top when the answer came): the own line tells the outcome, where a reader hears it.
TEST_F(Announcements, ARepeatGivingWayToThePanelsOwnLineLeavesTheOutcomeToIt)
{
    auto *layout = new QVBoxLayout(&window);
    auto *own = new MessageLine(QStringLiteral("exclamationmark.triangle.fill"), MacTheme::warning(), &window);
    own->hide();
    layout->addWidget(own);
    auto *repeat = new MessageLine(QStringLiteral("exclamationmark.triangle.fill"), MacTheme::warning(), &window);
    repeat->hide();
    layout->addWidget(repeat);
    showWindow();
    const QString refused = QStringLiteral("专业请求失败，状态码 302。");
    const quint64 mark = announcementMark();
    own->setText(refused);
    own->show();
    repeat->setText(refused);
    repeat->show();
    announceOutcome(repeat, mark);
    repeat->hide();
    settle();
    const auto alerts = heardOf(QAccessible::Alert);
    ASSERT_EQ(alerts.size(), 1u) << spokenAlerts();
    EXPECT_EQ(alerts.front().object, own) << "told by the line that shows it";
    EXPECT_EQ(alerts.front().spoken, refused);
}

// A line stating a fixed note of its panel is read where it stands and never announced as the panel shows.
TEST_F(Announcements, ANoteIsNotAnnounced)
{
    auto *layout = new QVBoxLayout(&window);
    auto *note = new MessageLine(QStringLiteral("lock.shield"), MacTheme::danger(), &window);
    readAsNote(note);
    note->setText(QStringLiteral("该候选没有读取原文。"));
    note->hide();
    layout->addWidget(note);
    showWindow();
    note->show();
    settle();
    EXPECT_TRUE(heardOf(QAccessible::Alert).empty());
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(note);
    ASSERT_TRUE(accessible);
    EXPECT_NE(accessible->role(), QAccessible::AlertMessage);
}

// The line that stands for a read under way, where the keyboard may wait meanwhile, is told by what it says.
TEST_F(Announcements, TheKeyboardWaitingOnAReadUnderWayHearsWhatItSays)
{
    auto *layout = new QVBoxLayout(&window);
    auto *waiting = new ActivityLine(QStringLiteral("正在读取服务端尽调单元格…"), &window);
    waiting->setFocusPolicy(Qt::ClickFocus);
    layout->addWidget(waiting);
    showWindow();
    waiting->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(waitUntil([&] { return !heardOf(QAccessible::Focus).empty(); }));
    EXPECT_EQ(heardOf(QAccessible::Focus).front().name, QStringLiteral("正在读取服务端尽调单元格…"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(waiting)->childCount(), 0);
}

// A line that scrolls its text (the sign-in's error) made an outcome line is announced as its text changes.
TEST_F(Announcements, AScrollingLineMadeAnOutcomeLineIsAnnouncedAsItsTextChanges)
{
    auto *layout = new QVBoxLayout(&window);
    auto *line = new ScrollingLabel(MacTheme::font(MacTheme::TextStyle::footnote), MacTheme::danger(), 200, &window);
    readAsAlert(line->label());
    layout->addWidget(line);
    showWindow();
    line->setText(QStringLiteral("动态验证码错误，请重试。"));
    ASSERT_TRUE(waitUntil([&] { return !heardOf(QAccessible::Alert).empty(); }));
    EXPECT_EQ(heardOf(QAccessible::Alert).front().name, QStringLiteral("动态验证码错误，请重试。"));
}

// Focus handed through controls in one pass (a row rebuilt, the keyboard given to a neighbour and on) is told once,
// for the control it stays on; a row leaving with the keyboard in it tells nothing of its neighbour.
TEST_F(Announcements, FocusIsToldOnlyWhereItStays)
{
    auto *layout = new QVBoxLayout(&window);
    std::vector<QPushButton *> buttons;
    for (const char *text : { "领取", "驳回", "撤销" }) {
        auto *button = new QPushButton(QString::fromUtf8(text), &window);
        layout->addWidget(button);
        buttons.push_back(button);
    }
    showWindow();

    buttons[0]->setFocus(Qt::TabFocusReason);
    buttons[1]->setFocus(Qt::OtherFocusReason);
    buttons[2]->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(waitUntil([&] { return !heardOf(QAccessible::Focus).empty(); }));
    settle();
    std::vector<Heard> focus = heardOf(QAccessible::Focus);
    ASSERT_EQ(focus.size(), 1u);
    EXPECT_EQ(focus[0].object, buttons[2]);

    // Moved, then moved back before the pass is over: it stayed, nothing is told.
    heard().clear();
    buttons[0]->setFocus(Qt::OtherFocusReason);
    buttons[2]->setFocus(Qt::OtherFocusReason);
    settle();
    EXPECT_TRUE(heardOf(QAccessible::Focus).empty());

    // A Tab a pass later is told as it comes.
    heard().clear();
    buttons[1]->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&] { return !heardOf(QAccessible::Focus).empty(); }));
    EXPECT_EQ(heardOf(QAccessible::Focus).front().object, buttons[1]);

    // The button pressed goes busy for as long as its write takes, the keyboard waiting on its stand-in, and takes
    // the keyboard back: the stand-in, nameless, is never told, nor the button again.
    auto *standIn = new QWidget(&window);
    standIn->setFocusPolicy(Qt::NoFocus);
    takesFocusUntold(standIn);
    standIn->show();
    settle();
    heard().clear();
    buttons[1]->setEnabled(false);
    standIn->setFocus(Qt::OtherFocusReason);
    settle();
    EXPECT_TRUE(heardOf(QAccessible::Focus).empty()) << "the stand-in was told";
    buttons[1]->setEnabled(true);
    buttons[1]->setFocus(Qt::OtherFocusReason);
    settle();
    EXPECT_TRUE(heardOf(QAccessible::Focus).empty()) << "the button was told again";
}

// A write that rebuilds a list: the row holding the keyboard goes, Qt hands the keyboard down the chain to the next
// row's button, and the keyboard is put to rest in the row's place. Only that resting place is told.
TEST_F(Announcements, ARowThatLeavesWithTheKeyboardTellsNothingOfItsNeighbour)
{
    auto *layout = new QVBoxLayout(&window);
    auto *list = new LazyStack(
        [](int index) {
            auto *row = new QWidget;
            auto *rowLayout = new QHBoxLayout(row);
            rowLayout->addWidget(new QLabel(QStringLiteral("候选 %1").arg(index), row));
            auto *claim = new QPushButton(QStringLiteral("领取"), row);
            claim->setObjectName(QStringLiteral("claim"));
            rowLayout->addWidget(claim);
            return row;
        },
        4, &window);
    list->setCount(3);
    layout->addWidget(list);
    layout->addStretch(1);
    showWindow();
    ASSERT_TRUE(waitUntil([&] { return window.findChildren<QPushButton *>(QStringLiteral("claim")).size() == 3; }));
    settle();
    QList<QPushButton *> claims = window.findChildren<QPushButton *>(QStringLiteral("claim"));
    QPushButton *pressed = claims[1];
    pressed->setFocus(Qt::TabFocusReason);
    settle();
    heard().clear();

    pressed->parentWidget()->hide();
    delete pressed->parentWidget();
    ASSERT_TRUE(waitUntil([&] { return !heardOf(QAccessible::Focus).empty(); }));
    settle();
    const std::vector<Heard> focus = heardOf(QAccessible::Focus);
    ASSERT_EQ(focus.size(), 1u);
    EXPECT_EQ(focus[0].object, QApplication::focusWidget());
    for (QPushButton *claim : window.findChildren<QPushButton *>(QStringLiteral("claim")))
        EXPECT_NE(focus[0].object, claim) << "a neighbour the keyboard is not on";
}

namespace {

// A row of a list as the pages build theirs: texts, and a button acting on the row's record.
class RecordRow : public QWidget
{
public:
    explicit RecordRow(QWidget *parent) : QWidget(parent)
    {
        auto *layout = new QHBoxLayout(this);
        m_title = new QLabel(this);
        layout->addWidget(m_title);
        button = new QPushButton(this);
        button->setObjectName(QStringLiteral("rowButton"));
        layout->addWidget(button);
    }

    void show(const QString &record, const QString &title, const QString &action)
    {
        showsRecord(this, record);
        m_title->setText(title);
        button->setText(action);
    }

    QPushButton *button;

private:
    QLabel *m_title;
};

} // namespace

// A button kept on while its row changes under it (the next record bound in its place, a new version of the same
// record, a new action) is read by what the row shows now, and the change is told: a screen reader keeps what it
// heard last. The row that names itself (a card read by its name) is read by its new name too.
TEST_F(Announcements, ARowsButtonIsReadByWhatItsRowShowsNowAndTheChangeIsTold)
{
    struct Case
    {
        const char *what;
        QString record, title, action;
        bool named;
    };
    const Case cases[] = {
        { "another record bound in place", QStringLiteral("dlp-2026-0418"), QStringLiteral("申请 dlp-2026-0418"),
          QStringLiteral("批准"), false },
        { "a new version and action", QStringLiteral("asg-1"), QStringLiteral("合同 · 分派 v2"),
          QStringLiteral("记录专业意见"), false },
        { "a card read by its name, a new version", QStringLiteral("asg-1"), QStringLiteral("张律师 · v4"),
          QStringLiteral("撤销"), true },
    };
    auto *layout = new QVBoxLayout(&window);
    for (const Case &change : cases) {
        SCOPED_TRACE(change.what);
        auto *row = new RecordRow(&window);
        layout->addWidget(row);
        row->show(QStringLiteral("asg-1"), QStringLiteral("合同 · 分派 v1"), QStringLiteral("登记冲突检查"));
        if (change.named)
            row->setAccessibleName(QStringLiteral("张律师 · v3"));
        showWindow();
        row->button->setFocus(Qt::TabFocusReason);
        settle();
        QAccessibleInterface *button = QAccessible::queryAccessibleInterface(row->button);
        ASSERT_TRUE(button);
        const QString before = button->text(QAccessible::Description);
        EXPECT_FALSE(before.isEmpty()) << "the button says its record";
        heard().clear();

        row->show(change.record, change.title, change.action);
        if (change.named)
            row->setAccessibleName(change.title);
        settle();
        const QString description = button->text(QAccessible::Description);
        EXPECT_TRUE(description.contains(change.title)) << description.toStdString();
        EXPECT_EQ(button->text(QAccessible::Name), change.action);
        const auto toldFor = [&](QAccessible::Event type) {
            return std::any_of(heard().begin(), heard().end(),
                               [&](const Heard &event) { return event.type == type && event.object == row->button; });
        };
        EXPECT_TRUE(toldFor(QAccessible::DescriptionChanged)) << "the new description is told";
        EXPECT_TRUE(toldFor(QAccessible::NameChanged)) << "the new title is told";
        delete row;
    }
}

// The keyboard comes back to a row's button after the row changed while it was away (its list hidden while it
// reloaded, another record bound in its place): a reader that keeps what it first read of an object, and hears no
// change of a name it did not ask for, speaks the button by its title and record as they are now.
TEST_F(Announcements, AButtonTheKeyboardComesBackToIsSpokenAsItsRowShowsItNow)
{
    const struct
    {
        const char *what;
        bool listHidden;
        QString record, title, action;
    } cases[] = {
        { "its list hidden while it reloads", true, QStringLiteral("asg-1"), QStringLiteral("F06 · 分派 v2 · 冲突已清"),
          QStringLiteral("记录专业意见") },
        { "another record bound in its place", false, QStringLiteral("dlp-2026-0418"),
          QStringLiteral("dlp-2026-0418 · 修订 1"), QStringLiteral("登记冲突检查") },
    };
    auto *layout = new QVBoxLayout(&window);
    auto *elsewhere = new QPushButton(QStringLiteral("刷新"), &window);
    layout->addWidget(elsewhere);
    auto *list = new QWidget(&window);
    auto *rows = new QVBoxLayout(list);
    layout->addWidget(list);
    showWindow();
    for (const auto &change : cases) {
        SCOPED_TRACE(change.what);
        auto *row = new RecordRow(list);
        rows->addWidget(row);
        row->show(QStringLiteral("asg-1"), QStringLiteral("F06 · 分派 v1 · 待异人冲突检查"), QStringLiteral("登记冲突检查"));
        row->setVisible(true);
        row->button->setFocus(Qt::TabFocusReason);
        settle();
        elsewhere->setFocus(Qt::TabFocusReason);
        settle();

        list->setVisible(!change.listHidden);
        row->show(change.record, change.title, change.action);
        list->setVisible(true);
        settle();
        heard().clear();
        row->button->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(waitUntil([&] { return !heardOf(QAccessible::Focus).empty(); }));
        settle();
        const Heard told = heardOf(QAccessible::Focus).back();
        EXPECT_EQ(told.object, row->button);
        EXPECT_EQ(told.spoken.toStdString(), change.action.toStdString());
        EXPECT_TRUE(told.spokenDescription.contains(change.title)) << told.spokenDescription.toStdString();

        // Nothing changed since: the same object, read as it was.
        elsewhere->setFocus(Qt::TabFocusReason);
        settle();
        const QAccessible::Id id = QAccessible::uniqueId(QAccessible::queryAccessibleInterface(row->button));
        row->button->setFocus(Qt::TabFocusReason);
        settle();
        EXPECT_EQ(QAccessible::uniqueId(QAccessible::queryAccessibleInterface(row->button)), id);
        delete row;
    }
}

// A view tells its current item as it takes the keyboard: Qt before it says the focus moved, the view again once it
// has its current row. A reader hears the item once, with the view.
TEST_F(Announcements, AViewsCurrentItemIsHeardOnceAsTheKeyboardComesIntoIt)
{
    enum class Told { asTheViewTakesTheFocus, againOnceTheViewWasHeard };
    auto *layout = new QVBoxLayout(&window);
    auto *before = new QPushButton(QStringLiteral("刷新卷宗"), &window);
    layout->addWidget(before);
    auto *list = new QListView(&window);
    auto *model = new QStandardItemModel(list);
    for (const char *text : { "选择定位 loc-1", "选择定位 loc-2" })
        model->appendRow(new QStandardItem(QString::fromUtf8(text)));
    list->setModel(model);
    list->setCurrentIndex(model->index(1, 0));
    chooseWithKeys(list);
    layout->addWidget(list);
    showWindow();
    for (const auto &[told, label] : { std::pair { Told::asTheViewTakesTheFocus, "as the view takes the focus" },
                                       std::pair { Told::againOnceTheViewWasHeard, "again once the view was heard" } }) {
        SCOPED_TRACE(label);
        before->setFocus(Qt::TabFocusReason);
        settle();
        heard().clear();
        EventWatch watch(list, QEvent::FocusIn, [&, told = told] {
            if (told == Told::asTheViewTakesTheFocus)
                tellItemFocus(list, 1);
        });
        list->setFocus(Qt::TabFocusReason);
        settle();
        if (told == Told::againOnceTheViewWasHeard)
            tellItemFocus(list, 1);
        settle();
        const std::vector<Heard> focus = heardOf(QAccessible::Focus);
        ASSERT_EQ(focus.size(), 1u) << "the item heard " << focus.size() << " times";
        EXPECT_EQ(focus[0].object, list);
    }
}

// A one-time-code prompt closes while its write goes on (the code sent, or the prompt cancelled): the write's outcome
// is heard first, then where the keyboard is back beneath, once, however soon the window is active again.
TEST_F(Announcements, TheOutcomeIsHeardBeforeWhereTheKeyboardIsBackFromAPrompt)
{
    auto *layout = new QVBoxLayout(&window);
    auto *submit = new QPushButton(QStringLiteral("重读分派与单元格后提交复核"), &window);
    layout->addWidget(submit);
    auto *outcome = new MessageLine(QStringLiteral("exclamationmark.triangle.fill"), MacTheme::danger(), &window);
    outcome->hide();
    layout->addWidget(outcome);
    OneTimeCodeBroker broker;
    OneTimeCodeSheetConfiguration configuration;
    configuration.title = QStringLiteral("验证动态码");
    configuration.canSubmit = [](const QString &code) { return !code.isEmpty(); };
    configuration.returnSubmits = configuration.canSubmit;
    auto *prompt = new OneTimeCodeSheet(&broker, configuration, &window);
    showWindow();
    const struct
    {
        const char *what;
        bool cancelled;
        QString outcome;
    } cases[] = {
        { "cancelled", true, QStringLiteral("操作已取消。") },
        { "the code sent, the write refused", false, QStringLiteral("专业请求失败，状态码 302。") },
    };
    for (const auto &close : cases) {
        SCOPED_TRACE(close.what);
        outcome->hide();
        submit->setFocus(Qt::TabFocusReason);
        settle();
        std::future<std::string> code = broker.requestCode();
        ASSERT_TRUE(waitUntil([&] { return prompt->isActiveWindow() && prompt->field()->hasFocus(); }));
        settle();
        const quint64 mark = announcementMark();
        heard().clear();
        if (close.cancelled) {
            broker.cancel();
        } else {
            broker.setCode(QStringLiteral("135790"));
            broker.submit();
        }
        // The answer comes after the window system made the window beneath active again, its keyboard given back.
        ASSERT_TRUE(waitUntil([&] { return !prompt->isVisible(); }));
        window.activateWindow();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(waitUntil([&] { return window.isActiveWindow() && QApplication::focusWidget() == submit; }));
        settle();
        outcome->setText(close.outcome);
        outcome->show();
        announceOutcome(outcome, mark);
        ASSERT_TRUE(waitUntil([&] { return !heardOf(QAccessible::Focus).empty(); }));
        settle();
        QStringList order;
        for (const Heard &event : heard()) {
            if (event.type == QAccessible::Alert)
                order << QStringLiteral("alert ") + event.spoken;
            else if (event.type == QAccessible::Focus)
                order << QStringLiteral("focus ") + event.name;
        }
        EXPECT_EQ(order.join(QStringLiteral(" | ")).toStdString(),
                  QString(QStringLiteral("alert ") + close.outcome + QStringLiteral(" | focus ") + submit->text()).toStdString());
    }
}
