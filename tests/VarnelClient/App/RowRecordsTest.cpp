#include "Layout/LazyStack.h"
#include "Workspace/FirmSection.h"

#include "AppTestSupport.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QMap>
#include <QPair>

#include <string>

using namespace varnel;
using namespace varnel::test;

namespace {

QString textOf(QWidget *widget, QAccessible::Text kind)
{
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
    return accessible ? accessible->text(kind) : QString();
}

// Every button of a row of `page`'s lists, reached as the keyboard reaches it, says which record it acts on: no two
// of the same list and kind read alike by name and description. Gives how many such buttons it heard.
int expectRowButtonsTellTheirRecords(QWidget *page, const std::string &where)
{
    int heard = 0;
    // By list and kind of button: the hundred "选择" of one queue.
    QMap<QPair<const QWidget *, QString>, QList<QAbstractButton *>> kinds;
    for (QAbstractButton *button : page->findChildren<QAbstractButton *>()) {
        if (!button->isVisible() || !button->isEnabled() || !(button->focusPolicy() & Qt::TabFocus))
            continue;
        const QWidget *list = nullptr;
        for (QWidget *row = button; row && row != page && !list; row = row->parentWidget()) {
            if (auto *stack = qobject_cast<LazyStack *>(row->parentWidget()); stack && row != button)
                list = stack;
        }
        if (list)
            kinds[{ list, button->objectName() }].append(button);
    }
    for (auto kind = kinds.cbegin(); kind != kinds.cend(); ++kind) {
        if (kind.value().size() < 2)
            continue;
        QMap<QPair<QString, QString>, int> readings;
        for (QAbstractButton *button : kind.value()) {
            button->setFocus(Qt::TabFocusReason);
            const QString name = textOf(button, QAccessible::Name);
            const QString description = textOf(button, QAccessible::Description);
            EXPECT_FALSE(description.isEmpty()) << where << ": " << name.toStdString() << " says no record";
            ++readings[{ name, description }];
            ++heard;
        }
        for (auto reading = readings.cbegin(); reading != readings.cend(); ++reading) {
            EXPECT_EQ(reading.value(), 1) << where << ": " << reading.value() << " × " << reading.key().first.toStdString()
                                          << " / " << reading.key().second.left(120).toStdString();
        }
    }
    return heard;
}

} // namespace

// The hostile firm's long lists (涉外业务's queues, 企业版客户's 到期停止 ×200): each row button, as the keyboard
// reaches it, says its row.
TEST_F(HostileWindow, EachRowButtonSaysWhichRecordItActsOn)
{
    signIn();
    root->resize(980, 680);
    for (const FirmSection section : allFirmSections) {
        QWidget *page = show(section);
        ASSERT_TRUE(page);
        const int heard = expectRowButtonsTellTheirRecords(page, std::string(id(section)));
        if (section == FirmSection::globalLegal || section == FirmSection::enterpriseClients) {
            EXPECT_GE(heard, 3) << id(section) << ": its lists' rows were met";
        }
    }
}
