#include "App/FirmShellView.h"
#include "Professional/ProfessionalAssignmentsView.h"
#include "Theme/ThemeWidgets.h"
#include "Workspace/FirmSection.h"

#include "AppTestSupport.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using namespace varnel;
using namespace varnel::test;

namespace {

bool isDirectionControl(char16_t unit)
{
    return unit == 0x200E || unit == 0x200F || (unit >= 0x202A && unit <= 0x202E) || (unit >= 0x2066 && unit <= 0x2069)
        || unit == 0x061C;
}

std::string shown(const QString &text)
{
    return "\"" + text.left(60).toStdString() + "\"";
}

std::string describe(const QWidget *widget)
{
    std::string text = std::string(widget->metaObject()->className()) + " '" + widget->objectName().toStdString() + "'";
    if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
        text += " " + shown(button->text());
    return text;
}

QString nameOf(QAccessibleInterface *accessible)
{
    return accessible ? accessible->text(QAccessible::Name) : QString();
}

std::string directionControlIn(const QString &text)
{
    for (const QChar c : text) {
        if (isDirectionControl(c.unicode()))
            return "a direction control U+" + QString::number(c.unicode(), 16).toUpper().toStdString() + " in "
                + shown(text);
    }
    return {};
}

// One control a screen reader reaches, as it reads it.
struct Heard
{
    QWidget *widget;
    QAccessibleInterface *accessible;
};

// What a control is read with that it should not be, or nothing when it is sound.
struct ControlCheck
{
    const char *what;
    std::function<std::string(const Heard &)> fault;
};

const ControlCheck controlChecks[] = {
    { "named", [](const Heard &heard) { return nameOf(heard.accessible).trimmed().isEmpty() ? "no name" : ""; } },
    { "named without direction controls", [](const Heard &heard) { return directionControlIn(nameOf(heard.accessible)); } },
    // A picker read by the entry it shows cannot be told from its neighbours: its label names it.
    { "a picker named apart from its entry",
      [](const Heard &heard) -> std::string {
          const auto *picker = qobject_cast<const QComboBox *>(heard.widget);
          if (!picker || picker->currentIndex() < 0 || picker->count() < 2)
              return {};
          const QString name = nameOf(heard.accessible);
          return name == heard.accessible->text(QAccessible::Value) ? "named by its entry " + shown(name) : "";
      } },
    { "a segmented picker read with its choice",
      [](const Heard &heard) -> std::string {
          const auto *picker = qobject_cast<const SegmentedPicker *>(heard.widget);
          if (!picker)
              return {};
          const QString value = heard.accessible->text(QAccessible::Value);
          if (value != picker->titles().value(picker->currentIndex()))
              return "its value is " + shown(value);
          QAccessibleInterface *chosen = heard.accessible->child(picker->currentIndex());
          if (!chosen || !chosen->state().selected || nameOf(chosen) != value)
              return "its chosen segment is not read as selected";
          return {};
      } },
};

// What a window as a whole is read with that it should not be (checks over several controls at once go here).
struct WindowCheck
{
    const char *what;
    std::function<std::vector<std::string>(QWidget *window, const std::vector<Heard> &controls)> faults;
};

const WindowCheck windowChecks[] = {
    // Marks that keep identifiers in order on screen are for the eye only, in a title as in a control.
    { "texts read without direction controls",
      [](QWidget *window, const std::vector<Heard> &) {
          std::vector<std::string> faults;
          for (QLabel *label : window->findChildren<QLabel *>()) {
              if (!label->isVisible())
                  continue;
              const std::string fault = directionControlIn(nameOf(QAccessible::queryAccessibleInterface(label)));
              if (!fault.empty())
                  faults.push_back(describe(label) + ": " + fault);
          }
          return faults;
      } },
};

// The controls of `window` a screen reader reaches: those that take the keyboard, and every button.
std::vector<Heard> controlsOf(QWidget *window)
{
    std::vector<Heard> controls;
    for (QWidget *widget : window->findChildren<QWidget *>()) {
        if (!widget->isVisible() || widget->window() != window->window())
            continue;
        if (!(widget->focusPolicy() & Qt::TabFocus) && !qobject_cast<QAbstractButton *>(widget))
            continue;
        controls.push_back({ widget, QAccessible::queryAccessibleInterface(widget) });
    }
    return controls;
}

void expectHeardWell(QWidget *window, const std::string &where)
{
    const std::vector<Heard> controls = controlsOf(window);
    for (const Heard &heard : controls) {
        if (!heard.accessible) {
            ADD_FAILURE() << where << ": " << describe(heard.widget) << " is not read at all";
            continue;
        }
        for (const ControlCheck &check : controlChecks) {
            const std::string fault = check.fault(heard);
            EXPECT_TRUE(fault.empty()) << where << ": " << describe(heard.widget) << " (" << check.what << "): " << fault;
        }
    }
    for (const WindowCheck &check : windowChecks) {
        for (const std::string &fault : check.faults(window, controls))
            ADD_FAILURE() << where << " (" << check.what << "): " << fault;
    }
}

// The signed-in window over the demonstration firm, or the hostile one, at the smallest size.
class WhatIsHeard : public EitherFirmWindow
{
protected:
    QWidget *page() const { return root->shellView() ? root->shellView()->content() : nullptr; }

    // Every dialog that is open is checked, then closed as the user closes it, innermost first.
    void checkAndCloseDialogs(const std::string &where)
    {
        for (int guard = 0; guard < 4; ++guard) {
            QDialog *dialog = shownDialog();
            if (!dialog)
                return;
            QCoreApplication::processEvents();
            const QString kind = QString::fromLatin1(dialog->metaObject()->className());
            const std::string name = where + " > " + kind.toStdString();
            if (!m_dialogsSeen.contains(kind + QLatin1Char('|') + dialog->windowTitle())) {
                m_dialogsSeen.insert(kind + QLatin1Char('|') + dialog->windowTitle());
                m_kindsSeen.insert(kind);
                expectHeardWell(dialog, name);
            }
            const QPointer<QDialog> closing(dialog);
            dialog->reject();
            EXPECT_TRUE(waitUntil([&] { return !closing || !closing->isVisible(); })) << name << " stays open";
            EXPECT_TRUE(waitUntil(backgroundCallsSettled, std::chrono::seconds(90)));
            QCoreApplication::processEvents();
        }
    }

    // Presses each kind of button the page offers (once per name and title), and each entry of its menus, as a
    // user exploring it would: each sheet that opens, and each panel that shows, is checked.
    void explore(FirmSection section)
    {
        const std::string where(id(section));
        QSet<QString> pressed;
        for (int round = 0; round < 400; ++round) {
            QWidget *current = page();
            if (!current)
                return;
            QPointer<QAbstractButton> next;
            QString key;
            for (QAbstractButton *button : current->findChildren<QAbstractButton *>()) {
                if (!button->isVisible() || !button->isEnabled() || button->window() != root.get())
                    continue;
                key = button->objectName() + QLatin1Char('|') + button->text();
                if (pressed.contains(key))
                    continue;
                next = button;
                break;
            }
            if (!next)
                return;
            pressed.insert(key);
            // The press may take the button away with its row.
            const std::string what = where + " > " + describe(next);
            SCOPED_TRACE(what);
            if (auto *push = qobject_cast<QPushButton *>(next.data()); push && push->menu()) {
                QList<QPointer<QAction>> actions;
                for (QAction *action : push->menu()->actions())
                    actions << action;
                for (const QPointer<QAction> &action : actions) {
                    if (!action)
                        continue;
                    const std::string entry = what + " > " + action->text().toStdString();
                    action->trigger();
                    QCoreApplication::processEvents();
                    checkAndCloseDialogs(entry);
                }
                continue;
            }
            next->click();
            QCoreApplication::processEvents();
            checkAndCloseDialogs(what);
            EXPECT_TRUE(waitUntil(backgroundCallsSettled, std::chrono::seconds(90)));
            QCoreApplication::processEvents();
            checkAndCloseDialogs(what);
            // Back where it was, should the press have led elsewhere; what it revealed is checked on the way.
            if (root->workspace()->selectedSection() != section || page() != current) {
                root->workspace()->setSelectedSection(section);
                EXPECT_TRUE(waitUntil(backgroundCallsSettled, std::chrono::seconds(90)));
                QCoreApplication::processEvents();
            }
            expectHeardWell(root.get(), "after " + what);
        }
    }

    QSet<QString> m_dialogsSeen;
    QSet<QString> m_kindsSeen;
};

// Every control of every page, and of every sheet and panel the page opens, is read by a name the eye can match,
// free of direction controls; pickers by their label, segmented pickers with their choice.
TEST_P(WhatIsHeard, EveryControlOfEveryPageSheetAndPanel)
{
    signIn();
    root->resize(980, 680);
    QCoreApplication::processEvents();
    for (const FirmSection section : allFirmSections) {
        const std::string name(id(section));
        root->workspace()->setSelectedSection(section);
        ASSERT_TRUE(waitUntil(backgroundCallsSettled, std::chrono::seconds(90))) << name;
        QCoreApplication::processEvents();
        expectHeardWell(root.get(), name);
        explore(section);
        // Rows alike on the face open different sheets by their kind (the task box's F14 cells): each row's.
        if (auto *taskBox = page()->findChild<ProfessionalAssignmentsView *>()) {
            // Its rows are built as they come into view: the demonstration's seventh is an F14 review.
            if (!GetParam()) {
                QScrollArea *scroll = page()->findChild<QScrollArea *>();
                EXPECT_TRUE(waitUntil([&] {
                    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->value() + 60);
                    return taskBox->rows().size() >= 7;
                }));
            }
            for (std::size_t row = 0; row < std::min<std::size_t>(taskBox->rows().size(), 12); ++row) {
                if (!taskBox->rows().at(row))
                    continue;
                QPointer<QAbstractButton> action = taskBox->rows().at(row)->actionButton();
                if (!action || !action->isVisible() || !action->isEnabled())
                    continue;
                action->click();
                QCoreApplication::processEvents();
                checkAndCloseDialogs(name + " > task " + std::to_string(row));
            }
        }
        if (section == FirmSection::dashboard) {
            if (auto *update = root->shellView()->findChild<QAbstractButton *>(QStringLiteral("updateButton"));
                update && update->isVisible()) {
                update->click();
                QCoreApplication::processEvents();
                checkAndCloseDialogs(name + " > update");
            }
        }
        ASSERT_TRUE(root->session()->isAuthenticated()) << name;
    }
    // The walk reached the sheets: the demonstration firm offers each of them.
    if (!GetParam()) {
        const QStringList sheets { "varnel::CaseAccessManagementSheet", "varnel::JurisdictionPackActionSheet",
                                   "varnel::ProfessionalActionSheet", "varnel::BaseF14DueDiligenceView",
                                   "varnel::EnterpriseProvisioningCreateView", "varnel::FirmEntityDiligenceCommandSheet",
                                   "varnel::LocalCounselConflictSheet", "varnel::LocalCounselOpinionSheet",
                                   "varnel::LocalCounselTermsConfirmationSheet", "varnel::UpdateNoticeView" };
        for (const QString &sheet : sheets)
            EXPECT_TRUE(m_kindsSeen.contains(sheet))
                << sheet.toStdString() << " not met; met: " << QStringList(m_kindsSeen.values()).join(u' ').toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Firms, WhatIsHeard, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &firm) {
                             return firm.param ? "hostile" : "demonstration";
                         });

} // namespace
