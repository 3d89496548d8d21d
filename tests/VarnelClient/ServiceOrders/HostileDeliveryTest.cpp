#include "SandboxOrdersFirm.h"
#include "Theme/LazyStack.h"
#include "Theme/ThemeWidgets.h"
#include "VarnelClient/Theme/PlaceChecks.h"

#include <QScrollBar>

using namespace varnel;
using namespace varnel::test;

namespace {

// The hostile firm in a large window: an order of 2,000 milestones on a page that goes on below its card, and a
// gateway that answers the first grant-bearing resend of a delivery with a 302.
class HostileDeliveryTest : public SandboxOrdersFirm
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(signIn(true));
        window->resize(1440, 900);
        auto *outer = new QVBoxLayout(window.get());
        outer->setContentsMargins(0, 0, 0, 0);
        scroll = new QScrollArea(window.get());
        scroll->setWidgetResizable(true);
        auto *page = new QWidget(scroll);
        auto *column = new QVBoxLayout(page);
        view = new LocalCounselServiceOrderView(session.get(), &workspace, client);
        column->addWidget(view);
        // The page's other cards.
        auto *below = new QWidget(page);
        below->setObjectName(QStringLiteral("belowTheCard"));
        below->setMinimumHeight(3000);
        column->addWidget(below);
        scroll->setWidget(page);
        outer->addWidget(scroll);
        window->show();
        ASSERT_TRUE(waitUntil([&] { return !view->isLoading() && view->rows().size() >= 2; }));
    }

    // The milestone row whose title starts with `sequence` and ". ", once the user has scrolled down to it.
    LocalCounselMilestoneRow *scrollToMilestone(LocalCounselServiceOrderRow *order, int sequence)
    {
        LazyStack *list = order->milestoneList();
        QScrollBar *bar = scroll->verticalScrollBar();
        while (list->builtCount() < sequence) {
            const int built = list->builtCount();
            bar->setValue(bar->value() + scroll->viewport()->height() / 2);
            QCoreApplication::processEvents();
            // A runaway title, shown whole, can fill more than a step: the next row comes a few steps further on.
            if (!waitUntil([&] { return list->builtCount() > built || bar->value() < bar->maximum(); },
                           std::chrono::seconds(10))) {
                ADD_FAILURE() << "the milestones stopped at " << built;
                return nullptr;
            }
        }
        auto *row = static_cast<LocalCounselMilestoneRow *>(list->itemAt(sequence - 1));
        // As the page settles around it.
        waitUntil([&] {
            scroll->ensureWidgetVisible(row, 0, 300);
            return backgroundCallsSettled() && insideTheView(row);
        });
        return row;
    }

    void typeDigestsAndCode(LocalCounselDeliverySheet *sheet)
    {
        QTest::keyClicks(sheet->deliveryField(), QString(64, QLatin1Char('7')));
        QTest::keyClicks(sheet->evidenceField(), QString(64, QLatin1Char('8')));
        QTest::keyClicks(sheet->totpField(), QString::fromStdString(credentials.code));
    }

    QScrollArea *scroll = nullptr;
};

// The written milestone's row is brought to the answer where it is: the outcome shows under it and the page stays.
TEST_F(HostileDeliveryTest, TheOutcomeOfADeliveryAfterTheGatewaysRedirectShowsBesideItsRow)
{
    LocalCounselServiceOrderRow *order = view->rows()[1];
    ASSERT_TRUE(order->order().orderReference.starts_with("LC-H-1001"));
    LocalCounselMilestoneRow *milestone = scrollToMilestone(order, 396);
    ASSERT_TRUE(milestone && milestone->title().startsWith(QStringLiteral("396. ")));
    QPushButton *deliver = milestone->button();
    ASSERT_TRUE(deliver && insideTheView(deliver));
    const int rowTop = milestone->mapTo(scroll->viewport(), QPoint(0, 0)).y();

    QTest::mouseClick(deliver, Qt::LeftButton);
    LocalCounselDeliverySheet *sheet = view->deliverySheet();
    ASSERT_TRUE(sheet);
    typeDigestsAndCode(sheet);
    QTest::mouseClick(sheet->submitButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return sheet->errorMessage().has_value(); }));
    EXPECT_FALSE(view->successMessage());
    QTest::keyClicks(sheet->totpField(), QString::fromStdString(credentials.code));
    QTest::mouseClick(sheet->submitButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !view->deliverySheet() && view->successMessage() && backgroundCallsSettled(); }));
    waitForAnimations();
    QCoreApplication::processEvents();
    grabScreen(window.get(), QStringLiteral("service-orders-hostile-delivery"));

    const auto &built = order->milestoneList()->builtItems();
    ASSERT_GE(built.size(), 396u);
    auto *written = static_cast<LocalCounselMilestoneRow *>(built[395]);
    EXPECT_TRUE(written->summary().contains(QStringLiteral("submitted")));
    EXPECT_FALSE(written->button());
    // Where it was, give or take a line (the row gives up its button, its order's lines follow the answer).
    EXPECT_NEAR(written->mapTo(scroll->viewport(), QPoint(0, 0)).y(), rowTop, 24) << "the page moved";

    QWidget *outcome = nullptr;
    for (QWidget *line : window->findChildren<QWidget *>(QStringLiteral("pressOutcome")))
        if (line->isVisible())
            outcome = line;
    ASSERT_TRUE(outcome) << "no outcome beside the row";
    EXPECT_TRUE(insideTheView(outcome));
    EXPECT_EQ(outcome->findChild<MessageLine *>(QStringLiteral("pressOutcomeSuccess"))->text(),
              QStringLiteral("里程碑交付已通过 step-up 写入。"));
    const int gap = outcome->mapTo(scroll->viewport(), QPoint(0, 0)).y()
        - written->mapTo(scroll->viewport(), QPoint(0, written->height())).y();
    EXPECT_GE(gap, 0);
    EXPECT_LT(gap, 20) << "the outcome is not beside the row";
    // The keyboard is beside the outcome, not carried down the page.
    QWidget *focus = window->focusWidget();
    EXPECT_TRUE(focus && (focus == outcome || outcome->isAncestorOf(focus)));
}

} // namespace
