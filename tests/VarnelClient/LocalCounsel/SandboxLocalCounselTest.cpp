/*
 * Runs one long scenario on the sandbox's scripted local counsel data, with a real client and view
 * in between. The steps build on each other: the conflict check clears the second engagement, the
 * opinion is recorded on the first, and the withdrawal needs that opinion. After each click the
 * test waits for the model to finish, because the next step reads the lists that the reload
 * brings.
 */
#include "LocalCounselTestSupport.h"

#include "SandboxLocalCounsel.h"
#include "Theme/ThemeWidgets.h"

#include <QTest>

using namespace varnel;
using namespace varnel::test;

// The demonstration firm end to end: the panel a manager sees, a conflict check, an opinion and its withdrawal,
// each changing the service's state and growing the event chain.
TEST(SandboxLocalCounselTest, DemoManagerWalksThroughTheWholePanel)
{
    FakeFirmService service;
    // The callback decides which requests count as signed in: just those carrying the test's token
    // as a Bearer header. The account id given here is the same one the view's account gets below.
    sandbox::installLocalCounsel(service, "acct-demo-0001", [](const RecordedRequest &request) {
        return request.header("Authorization") == std::string("Bearer ") + lcToken;
    });
    const FirmAPIClient client { APIConfiguration { service.baseURL() } };
    QWidget window;
    // The manage flag is left unset here and the account type is owner, so what the panel offers
    // cannot come from that flag. Placing the view in the page hands it to the window, which
    // deletes it.
    auto *view = new LocalCounselProfessionalView(client, lcToken, lcAccount(std::nullopt, "owner", "acct-demo-0001"));
    placeInScrollPage(&window, view);
    window.show();
    LocalCounselReviewerModel *model = view->model();
    ASSERT_TRUE(settled(model));
    ASSERT_EQ(model->engagements().size(), 2u); // the one claiming an effect is hidden
    ASSERT_EQ(model->conflictTodos().size(), 1u);
    // The model can be ready before the widgets are, so the cards and rows are waited for
    // separately before being indexed.
    ASSERT_TRUE(waitUntil([&] { return view->cards().size() == 2 && view->queueRows().size() == 1; }));
    // The second engagement still has its conflict check in the queue, so no opinion can be
    // entered for it yet.
    EXPECT_TRUE(view->cards()[0]->opinionButton()->isEnabled());
    EXPECT_FALSE(view->cards()[1]->opinionButton()->isEnabled());

    QTest::mouseClick(view->queueRows()[0]->conflictButton(), Qt::LeftButton);
    ASSERT_TRUE(view->sheet());
    view->sheet()->findChild<QLineEdit *>(QStringLiteral("conflictReferenceField"))->setText(QStringLiteral("CC-DE-7"));
    view->sheet()->findChild<QLineEdit *>(QStringLiteral("conflictSourceIDField"))->setText(QStringLiteral("DE-BRAO"));
    view->sheet()->findChild<QLineEdit *>(QStringLiteral("conflictRuleVersionField"))->setText(QStringLiteral("2024"));
    view->sheet()->findChild<QLineEdit *>(QStringLiteral("conflictEvidenceField"))->setText(QString(64, 'e'));
    QTest::mouseClick(view->sheet()->submitButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !view->sheet() && model->conflictTodos().empty() && !model->isLoading(); }));
    EXPECT_EQ(model->engagements()[1].conflictStatus, "cleared");

    QTest::mouseClick(view->cards()[0]->opinionButton(), Qt::LeftButton);
    ASSERT_TRUE(view->sheet());
    const std::pair<const char *, QString> fields[] = {
        { "opinionJurisdictionField", QStringLiteral("sg") }, { "opinionSHA256Field", QString(64, 'a') },
        { "opinionConditionsField", QString(64, 'b') },       { "opinionSourceIDField", QStringLiteral("SG-PDPA") },
        { "opinionRuleVersionField", QStringLiteral("2024") }, { "opinionEvidenceField", QString(64, 'c') },
    };
    for (const auto &[name, text] : fields)
        view->sheet()->findChild<QLineEdit *>(QString::fromLatin1(name))->setText(text);
    QTest::mouseClick(view->sheet()->submitButton(), Qt::LeftButton);
    // One latest opinion must be there before the withdrawal, which reads the first entry of that
    // map.
    ASSERT_TRUE(waitUntil([&] { return !view->sheet() && model->latestOpinions().size() == 1 && !model->isLoading(); }));

    LocalCounselEngagementCard *card = view->cards()[0];
    // Typed key by key, so the field also sends the signals of user editing, which setText does
    // not.
    QTest::keyClicks(card->withdrawalField(), QString(64, 'D'));
    QTest::mouseClick(card->withdrawButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return model->latestOpinions().begin()->second.status == "withdrawn" && !model->submittingID(); }));
    // created, opinion_created, opinion_withdrawn
    EXPECT_EQ(model->events().at("lc-eng-sg-001").size(), 3u);
    // The second engagement's events are asked for with its button, and the map has no entry for
    // it until they arrive. It went through a conflict check but no opinion, so its chain is one
    // shorter than the first's.
    QTest::mouseClick(view->cards()[1]->eventsButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return model->events().contains("lc-eng-de-002"); }));
    EXPECT_EQ(model->events().at("lc-eng-de-002").size(), 2u);
    EXPECT_FALSE(model->errorMessage().has_value());
    grabScreen(&window, QStringLiteral("local-counsel-sandbox-walkthrough"));
}
