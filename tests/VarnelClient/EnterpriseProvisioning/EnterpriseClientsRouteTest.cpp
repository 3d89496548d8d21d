#include "EnterpriseProvisioning/EnterpriseClientsView.h"

#include "../App/AppTestSupport.h"
#include "App/FirmShellView.h"
#include "support/Motion.h"
#include "VarnelClient/Behaviour/PlaceChecks.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

using namespace varnel;
using namespace varnel::test;

namespace {

class EnterpriseClientsRouteTest : public SignedInWindow
{
};

// The hostile firm at the window's smallest size: its gateway refuses each write the first time and performs it the
// second.
class EnterpriseClientsHostileTest : public HostileWindow
{
protected:
    // Presses `button` with the pointer and waits for the page to settle after what it started.
    void press(QPushButton *button)
    {
        QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
        ASSERT_TRUE(waitUntil([&] { return backgroundCallsSettled() && !view->isLoading(); }));
        ASSERT_TRUE(waitForAnimations());
    }

    // Signed in at the window's smallest size, on the page with its first rows built.
    void openList()
    {
        signIn();
        root->resize(980, 680);
        QCoreApplication::processEvents();
        view = qobject_cast<EnterpriseClientsView *>(show(FirmSection::enterpriseClients));
        ASSERT_TRUE(view);
        ASSERT_TRUE(waitUntil([&] { return !view->isLoading() && view->rows().size() > 1; }));
        m_list = view->findChild<QScrollArea *>(QStringLiteral("provisioningList"));
        ASSERT_TRUE(m_list);
    }

    // The outcome line shown, of whichever row.
    QWidget *outcomeLine(const char *name) const
    {
        for (QWidget *line : view->findChildren<QWidget *>(QString::fromLatin1(name)))
            if (line->isVisible())
                return line;
        return nullptr;
    }

    EnterpriseClientsView *view = nullptr;
    QScrollArea *m_list = nullptr;
};

} // namespace

TEST_F(EnterpriseClientsRouteTest, TheSectionShowsTheSandboxFirmAndKeepsTheSheetAcrossASync)
{
    signIn();
    root->workspace()->setSelectedSection(FirmSection::enterpriseClients);
    QCoreApplication::processEvents();
    auto *view = qobject_cast<EnterpriseClientsView *>(root->shellView()->content());
    ASSERT_TRUE(view);
    ASSERT_TRUE(waitUntil([&] { return !view->isLoading() && !view->records().empty(); }));
    EXPECT_EQ(view->records().size(), 6u);
    EXPECT_TRUE(view->canCreate());
    grabScreen(root.get(), QStringLiteral("enterprise-in-shell"));

    // What the user typed into the sheet survives "同步": the page is updated in place, not rebuilt.
    view->presentCreate();
    auto *sheet = view->createView();
    ASSERT_TRUE(sheet);
    sheet->findChild<QComboBox *>(QStringLiteral("clientPicker"))->setCurrentIndex(1);
    sheet->findChild<QLineEdit *>(QStringLiteral("contactNameField"))->setText(QStringLiteral("陈静主任"));
    root->shellView()->refresh();
    ASSERT_TRUE(waitUntil([&] { return !root->workspace()->isRefreshing(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(root->shellView()->content(), view);
    ASSERT_TRUE(view->isPresentingCreate());
    EXPECT_EQ(sheet->findChild<QLineEdit *>(QStringLiteral("contactNameField"))->text(), QStringLiteral("陈静主任"));

    // The sandbox takes the provisioning: a new record pending activation, one place fewer.
    sheet->findChild<QComboBox *>(QStringLiteral("planPicker"))->setCurrentIndex(1);
    sheet->findChild<QComboBox *>(QStringLiteral("lawyerPicker"))->setCurrentIndex(1);
    grabScreen(sheet, QStringLiteral("enterprise-form-filled"));
    sheet->findChild<QPushButton *>(QStringLiteral("submitButton"))->click();
    ASSERT_TRUE(waitUntil([&] { return !view->isPresentingCreate(); }));
    EXPECT_EQ(view->records().size(), 7u);
    EXPECT_EQ(view->records().back().status, "pending_activation");
    EXPECT_EQ(view->options()->quotaRemaining, 6);
    grabScreen(root.get(), QStringLiteral("enterprise-in-shell-created"));
}

// The first row's invitation resent twice (refused, then done), then a row far down the list refused: under its
// button shows that refusal alone, never the first row's success still standing in the notice above the list; a
// success shows once beside its row; the refusal runs across the row and the button stays under the pointer.
TEST_F(EnterpriseClientsHostileTest, APressShowsItsOwnOutcomeOnceAcrossItsRowUnderAButtonThatStays)
{
    const QString resent = QStringLiteral("已重新生成企业邀请；旧邀请立即失效。");
    ASSERT_NO_FATAL_FAILURE(openList());
    QScrollArea *list = m_list;

    // Its company's name runs on for screens: the refusal shows right under the button, in the room beside it.
    QPushButton *first = view->rows().at(0)->resendButton();
    ASSERT_TRUE(first->isVisible());
    press(first);
    ASSERT_TRUE(view->errorMessage());
    EXPECT_FALSE(outcomeLine("pressOutcomeSuccess"));
    if (QWidget *beside = outcomeLine("pressOutcome")) {
        EXPECT_TRUE(insideTheView(beside));
        const int gap = beside->mapTo(root.get(), QPoint()).y()
            - first->mapTo(root.get(), QPoint(0, first->height())).y();
        EXPECT_LT(gap, 40) << "the refusal is far from its button";
    } else {
        EXPECT_TRUE(insideTheView(view->findChild<QWidget *>(QStringLiteral("errorLine")))) << "the refusal is unseen";
    }
    press(first);
    ASSERT_EQ(view->notice(), resent.toStdString());
    QWidget *done = outcomeLine("pressOutcomeSuccess");
    ASSERT_TRUE(done) << "no success beside the row";
    EXPECT_TRUE(view->rows().at(0)->isAncestorOf(done));
    EXPECT_TRUE(insideTheView(done));
    EXPECT_EQ(copiesInView(view->rows().at(0), resent), 1) << "the success shows once beside its row";
    EXPECT_FALSE(view->findChild<QWidget *>(QStringLiteral("noticeLabel"))->isVisible()) << "drawn twice";
    grabScreen(root.get(), QStringLiteral("enterprise-outcome-first-row-done"));

    // Far down the list, a row whose one action is to stop the sponsorship, with room under it.
    QPushButton *button = nullptr;
    QScrollBar *bar = list->verticalScrollBar();
    ASSERT_TRUE(waitUntil([&] {
        for (std::size_t index = 20; index < view->rows().size(); ++index) {
            EnterpriseProvisioningRow *row = view->rows().at(index);
            if (!row)
                continue;
            QPushButton *stop = row->scheduleButton();
            const int top = stop->isVisible() ? stop->mapTo(list->viewport(), QPoint()).y() : -1;
            if (!row->resendButton()->isVisible() && top > 80
                && top + stop->height() + 160 < list->viewport()->height()) {
                button = stop;
                return true;
            }
        }
        bar->setValue(bar->value() + 120);
        return false;
    }));
    ASSERT_TRUE(waitForAnimations());
    EnterpriseProvisioningRow *row = nullptr;
    for (QWidget *around = button->parentWidget(); around && !row; around = around->parentWidget())
        row = qobject_cast<EnterpriseProvisioningRow *>(around);
    ASSERT_TRUE(row);
    const QPoint pressedAt = button->mapTo(root.get(), button->rect().center());
    press(button);

    EXPECT_EQ(button->mapTo(root.get(), button->rect().center()), pressedAt) << "the button left the pointer";
    ASSERT_TRUE(view->errorMessage());
    QWidget *line = outcomeLine("pressOutcome");
    ASSERT_TRUE(line) << "no outcome under the button";
    grabScreen(root.get(), QStringLiteral("enterprise-outcome-far-row-refused"));
    EXPECT_TRUE(row->isAncestorOf(line));
    EXPECT_TRUE(insideTheView(line));
    EXPECT_TRUE(outcomeLine("pressOutcomeError"));
    EXPECT_FALSE(outcomeLine("pressOutcomeSuccess")) << "another press's success under this button";
    EXPECT_EQ(copiesInView(view->rows().at(0), resent), 0) << "the first row's success, taken away by this press";
    const QRect rowArea = row->contentsRect().marginsRemoved(row->layout()->contentsMargins());
    EXPECT_GE(line->width(), rowArea.width() - 2) << "the refusal is squeezed into a column of the row";
    // Beside the button, just above it or just under it.
    const int lineTop = line->mapTo(row, QPoint()).y();
    const int buttonTop = button->mapTo(row, QPoint()).y();
    const int gap =
        lineTop >= buttonTop ? lineTop - (buttonTop + button->height()) : buttonTop - (lineTop + line->height());
    EXPECT_GE(gap, 0) << "the refusal lies over its button";
    EXPECT_LT(gap, 120) << "the refusal is far from its button";
}

// A row whose button sits at the view's bottom edge, refused: its refusal shows in view, in its row, and the page does
// not move the button from under the pointer to make room for it.
TEST_F(EnterpriseClientsHostileTest, AnOutcomeAtTheViewsBottomEdgeLeavesTheButtonUnderThePointer)
{
    ASSERT_NO_FATAL_FAILURE(openList());
    QScrollArea *list = m_list;
    QScrollBar *bar = list->verticalScrollBar();
    // The first row whose button lies below the view as the list opens.
    EnterpriseProvisioningRow *row = nullptr;
    QPushButton *button = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (EnterpriseProvisioningRow *candidate : view->rows()) {
            QPushButton *shown = candidate->scheduleButton()->isVisibleTo(candidate) ? candidate->scheduleButton()
                                                                                      : candidate->resendButton();
            if (shown->mapTo(list->widget(), QPoint()).y() > list->viewport()->height()) {
                row = candidate;
                button = shown;
                return true;
            }
        }
        bar->setValue(bar->value() + 120);
        return false;
    }));
    bar->setValue(0);
    ASSERT_TRUE(waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const int bottom = button->mapTo(list->viewport(), QPoint(0, button->height())).y();
        bar->setValue(bar->value() + bottom - (list->viewport()->height() - 3));
        QCoreApplication::processEvents();
        const int now = button->mapTo(list->viewport(), QPoint(0, button->height())).y();
        return button->isVisible() && now == list->viewport()->height() - 3;
    }));
    ASSERT_TRUE(waitForAnimations());
    const QPoint pressedAt = button->mapTo(root.get(), button->rect().center());
    press(button);

    ASSERT_TRUE(view->errorMessage());
    EXPECT_EQ(button->mapTo(root.get(), button->rect().center()), pressedAt) << "the button left the pointer";
    QWidget *line = outcomeLine("pressOutcome");
    ASSERT_TRUE(line) << "no outcome beside the button";
    grabScreen(root.get(), QStringLiteral("enterprise-outcome-bottom-edge"));
    EXPECT_TRUE(row->isAncestorOf(line));
    EXPECT_TRUE(insideTheView(line)) << "the refusal is out of view";
}
