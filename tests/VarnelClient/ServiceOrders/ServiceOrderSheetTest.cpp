/*
 * Tests the sheets that confirm an order's terms and submit a milestone delivery, from the form's
 * checks to the order shown afterwards. A submit reads the queue again to compare versions and
 * then posts; the service answers with a step-up demand, the code is verified, and the post is
 * sent again. Scripted answers play the service's part in that order, and recorded requests show
 * what was sent. A failure stays in the sheet with the code cleared, while a success is applied by
 * the view and the sheet closes.
 */
#include "Theme/ThemeWidgets.h"

#include "ServiceOrderScreenSupport.h"
#include "VarnelClient/Behaviour/HeardPlaces.h"
#include "support/TestSignals.h"

#include <QRegularExpression>

using namespace varnel;
using namespace varnel::test;

namespace {

class ServiceOrderSheetTest : public ServiceOrderFirm
{
protected:
    // Clicks the first row's button as a user would and reads the sheet straight away, without
    // waiting. The result is null if the row or the sheet is missing.
    LocalCounselTermsConfirmationSheet *openTerms(LocalCounselServiceOrderView *view)
    {
        LocalCounselServiceOrderRow *row = rowAt(view, 0);
        if (!row)
            return nullptr;
        QTest::mouseClick(child(row, "confirmTermsButton"), Qt::LeftButton);
        return view->termsSheet();
    }

    // Replaces the field's content. The encodings are compared to find plain ASCII: \"123456\" has
    // the same bytes in both and is typed, while Arabic-Indic digits differ and are inserted.
    static void type(QLineEdit *field, const QString &text)
    {
        field->clear();
        // Key clicks carry ASCII only; other scripts are put in as an input method would.
        if (text.toLatin1() == text.toUtf8())
            QTest::keyClicks(field, text);
        else
            field->insert(text);
    }

    // The service's answer to an accepted confirmation: status, confirming user and time change
    // together on what is otherwise the pending order.
    json confirmed(int version = 2)
    {
        json order = pendingOrderJSON(orderID, version);
        order["status"] = "active";
        order["firm_confirmed_by_user_id"] = "firm-user-1";
        order["firm_confirmed_at"] = "2026-12-13T00:00:00Z";
        return order;
    }
};

TEST_F(ServiceOrderSheetTest, TermsSheetEnablesOnlyAValidForm)
{
    // A four-digit version shows that the sheet prints v1234 with no digit grouping.
    answerQueue(json::array({ pendingOrderJSON(orderID, 1234) }));
    LocalCounselServiceOrderView *view = openCard();
    LocalCounselTermsConfirmationSheet *sheet = openTerms(view);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->width(), 540);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->termsField()->text(), QString::fromStdString(hex('4')));
    EXPECT_EQ(sheet->totpField()->text(), QString());
    EXPECT_EQ(sheet->totpField()->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(labelTexts(sheet).contains(QStringLiteral("将按订单 v1234 提交；验证码只存在于当前表单内存。")));
    const QString key = sheet->idempotencyKeyField()->text();
    // The prefix firm-confirm- has 13 characters and the hyphenated UUID 36, which makes 49.
    EXPECT_EQ(key.size(), 49);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^firm-confirm-[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"))
                    .match(key)
                    .hasMatch());
    // The digest is already filled in, so the empty code alone keeps the button disabled.
    EXPECT_FALSE(sheet->submitButton()->isEnabled());

    struct Row
    {
        // Printed when the check fails, to tell which row of the table it was.
        const char *label;
        QString digest;
        QString code;
        bool enabled;
    };
    const QString good = QString::fromStdString(hex('4'));
    // A code needs six to eight digits, and a digest 64 hexadecimal characters in either case.
    // Some rows keep a permitted length so that only the character can be at fault: \"123456 \"
    // has seven characters, and 63 letters plus a space or g make 64. Digits from other scripts
    // count as digits.
    const std::vector<Row> rows = {
        { "six digits", good, "123456", true },
        { "eight digits", good, "12345678", true },
        { "five digits", good, "12345", false },
        { "nine digits", good, "123456789", false },
        { "six digits and a letter", good, "12345a", false },
        { "a trailing space", good, "123456 ", false },
        { "Arabic-Indic digits", good, QStringLiteral("\u0660\u0661\u0662\u0663\u0664\u0665"), true },
        { "upper-case digest", QString(64, 'F'), "123456", true },
        { "63-character digest", QString(63, 'a'), "123456", false },
        { "65-character digest", QString(65, 'a'), "123456", false },
        { "digest with trailing space", QString(63, 'a') + " ", "123456", false },
        { "digest with g", QString(63, 'a') + "g", "123456", false },
    };
    // Both fields are retyped for each row, so no result depends on the row before.
    for (const auto &row : rows) {
        type(sheet->termsField(), row.digest);
        type(sheet->totpField(), row.code);
        EXPECT_EQ(sheet->submitButton()->isEnabled(), row.enabled) << row.label;
    }
    // A short key does not disable the button: the write's own check refuses it, and the code goes.
    type(sheet->termsField(), good);
    type(sheet->idempotencyKeyField(), QStringLiteral("abc"));
    type(sheet->totpField(), QStringLiteral("123456"));
    EXPECT_TRUE(sheet->submitButton()->isEnabled());
    QTest::mouseClick(sheet->submitButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return sheet->errorMessage().has_value(); }));
    EXPECT_EQ(*sheet->errorMessage(), QStringLiteral("服务订单请求不符合严格合同。"));
    EXPECT_EQ(sheet->totpField()->text(), QString());
    // Only the code is cleared after a refusal; the key stays as typed, so a retry would carry the
    // same one.
    EXPECT_EQ(sheet->idempotencyKeyField()->text(), QStringLiteral("abc"));
    EXPECT_FALSE(sheet->submitButton()->isEnabled());
    // The short key is refused on the client, before anything is posted.
    EXPECT_EQ(service.requests("POST", termsPath).size(), 0u);

    // Each opening has its own key.
    QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !view->termsSheet(); }));
    LocalCounselTermsConfirmationSheet *again = openTerms(view);
    ASSERT_TRUE(again);
    EXPECT_NE(again->idempotencyKeyField()->text(), key);
    EXPECT_EQ(again->idempotencyKeyField()->text().size(), 49);
}

// Covers a refused attempt followed by a successful one from the same sheet. The four queue reads
// counted at the end are one for opening the card, one for the refused attempt and two for the
// successful one; a reload after the write would make five.
TEST_F(ServiceOrderSheetTest, ConfirmationReplacesTheOrderInPlace)
{
    answerQueue(json::array({ pendingOrderJSON(), orderJSON("order-after") }));
    // Both answers belong to the second attempt: the first post is met with the step-up demand,
    // the repeated one with the confirmed order. The attempt that finds a changed version posts
    // nothing.
    service.answerSequence("POST", termsPath, { soStepUp(), soOK(confirmed()) });
    service.answer("POST", stepUpVerifyPath, soGrantAnswer());
    LocalCounselServiceOrderView *view = openCard();
    LocalCounselServiceOrderRow *row = rowAt(view, 0);
    LocalCounselTermsConfirmationSheet *sheet = openTerms(view);
    ASSERT_TRUE(sheet);
    // Copied now, because the sheet closes on success and its field cannot be relied on by the
    // time the requests are compared.
    const std::string key = sheet->idempotencyKeyField()->text().toStdString();

    // A failed attempt first: drift, then a retry from the same sheet with the same key.
    service.answerSequence("GET", ordersPath, { soOK(json::array({ pendingOrderJSON(orderID, 7) })),
                                                soOK(json::array({ pendingOrderJSON(), orderJSON("order-after") })) });
    type(sheet->totpField(), QStringLiteral("123456"));
    QTest::mouseClick(sheet->submitButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return sheet->errorMessage().has_value(); }));
    // The queue now reports version 7 for this order, which is not the version the sheet was
    // opened with.
    EXPECT_EQ(*sheet->errorMessage(), QStringLiteral("订单或里程碑版本已变化，请刷新后重试。"));
    EXPECT_EQ(sheet->totpField()->text(), QString());
    grabScreen(sheet, QStringLiteral("service-orders-terms-sheet-error"));

    // The refusal emptied the field, and a different code lets the verify request be traced to
    // this attempt.
    type(sheet->totpField(), QStringLiteral("654321"));
    QTest::mouseClick(sheet->submitButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return view->successMessage().has_value(); }));
    EXPECT_EQ(*view->successMessage(), QStringLiteral("条款确认已通过 step-up 写入。"));
    ASSERT_TRUE(waitUntil([&] { return !view->termsSheet(); }));
    ASSERT_EQ(view->orders().size(), 2u);
    EXPECT_EQ(view->orders()[0].version, 2);
    EXPECT_EQ(view->orders()[0].status, FirmLocalCounselOrderStatus::active);
    // Compares pointers: the row is updated rather than rebuilt, so focus and references to it
    // survive the write.
    EXPECT_EQ(view->rows()[0], row);
    // isVisibleTo asks whether the button itself is hidden within the row, whatever the state of
    // the window around it.
    EXPECT_FALSE(child(row, "confirmTermsButton")->isVisibleTo(row));
    const auto writes = service.requests("POST", termsPath);
    ASSERT_EQ(writes.size(), 2u);
    // The second post is the one repeated after the step-up, and it must keep the key the sheet
    // opened with for the service to see one and the same write.
    EXPECT_EQ(json::parse(writes[1].body)["idempotency_key"], key);
    EXPECT_EQ(json::parse(service.requests("POST", stepUpVerifyPath).back().body)["code"], "654321");
    // No reload after a write.
    EXPECT_EQ(service.requests("GET", ordersPath).size(), 1u + 1u + 2u);
}

// Terms confirmed from the keyboard: the sheet closes and 确认条款 is gone from the order's row, so the keyboard rests on
// that row, and a screen reader hears it as the order, not as the card's title or a part of the page on the way.
TEST_F(ServiceOrderSheetTest, AfterTheTermsAreConfirmedTheKeyboardIsReadAsItsOrder)
{
    answerQueue(json::array({ pendingOrderJSON(), orderJSON("order-after") }));
    service.answerSequence("POST", termsPath, { soStepUp(), soOK(confirmed()) });
    service.answer("POST", stepUpVerifyPath, soGrantAnswer());
    LocalCounselServiceOrderView *view = openCard();
    // Focus widgets are reported only for an active window, so the window has to be active before
    // focus is placed.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get(), varnel::test::windowWaitMs));
    // Qt marks a window this way when the user moves focus by keyboard; here focus is set by a
    // call, so the mark is put on by hand.
    window->setAttribute(Qt::WA_KeyboardFocusChange);
    LocalCounselServiceOrderRow *row = rowAt(view, 0);
    QWidget *confirm = child(row, "confirmTermsButton");
    confirm->setFocus(Qt::TabFocusReason);
    QTest::keyClick(confirm, Qt::Key_Space);
    // Waits for the sheet to be active as well as open, so that the later return of focus to the
    // window is a real change.
    ASSERT_TRUE(waitUntil([&] { return view->termsSheet() && view->termsSheet()->isActiveWindow(); }));
    LocalCounselTermsConfirmationSheet *sheet = view->termsSheet();
    type(sheet->totpField(), QStringLiteral("123456"));
    HeardPlaces heard;
    QTest::mouseClick(sheet->submitButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !view->termsSheet(); }));
    // Heard from the moment the window beneath has the keyboard again.
    heard.clear();
    window->activateWindow();
    QApplication::setActiveWindow(window.get());
    // Waits for both conditions, since focus may reach the row before anything has been recorded
    // as heard.
    EXPECT_TRUE(waitUntil([&] { return !HeardPlaces::places().empty() && QApplication::focusWidget() == row; }))
        << HeardPlaces::spokenPlaces();
    EXPECT_TRUE(HeardPlaces::endsOnWithNoPassingStop(row)) << HeardPlaces::spokenPlaces();
    // The expectation above does not end the test, and back() on an empty list is undefined, hence
    // the guard.
    if (!HeardPlaces::places().empty()) {
        EXPECT_EQ(HeardPlaces::places().back().role, QAccessible::ListItem);
        EXPECT_TRUE(HeardPlaces::places().back().name.contains(child<QLabel>(row, "orderReference")->text()))
            << HeardPlaces::spokenPlaces();
    }
    EXPECT_FALSE(confirm->isVisibleTo(row));
}

// Keys are sent to whichever widget has focus, not to a named field, so text landing in the code
// field proves where focus is.
TEST_F(ServiceOrderSheetTest, TheCodeFieldHasFocusOnOpeningAndAgainAfterARefusedCode)
{
    answerQueue(json::array({ pendingOrderJSON() }));
    // A fixed answer rather than a sequence: the verify step refuses the code, so no confirmed
    // order is needed.
    service.answer("POST", termsPath, soStepUp());
    service.answer("POST", stepUpVerifyPath, soError(403, "动态验证码错误。"));
    LocalCounselServiceOrderView *view = openCard();
    LocalCounselTermsConfirmationSheet *sheet = openTerms(view);
    ASSERT_TRUE(sheet);
    QApplication::setActiveWindow(sheet);
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet, varnel::test::windowWaitMs));
    auto *digestField = sheet->findChild<QLineEdit *>(QStringLiteral("termsSHA256Field"));
    const QString digest = digestField->text();
    // The digest comes filled in: the first field to fill is the code.
    EXPECT_EQ(QApplication::focusWidget(), sheet->totpField());
    // If the digest were selected, the first key typed there would replace it.
    EXPECT_FALSE(digestField->hasSelectedText());
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("123456"));
    EXPECT_EQ(sheet->totpField()->text(), QStringLiteral("123456"));
    // Focus is moved to the button first, so finding it in the code field after the refusal proves
    // that the sheet brought it back.
    sheet->submitButton()->setFocus(Qt::MouseFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), sheet->submitButton());
    QTest::mouseClick(sheet->submitButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return sheet->errorMessage().has_value(); }));
    EXPECT_EQ(QApplication::focusWidget(), sheet->totpField());
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("654321"));
    EXPECT_EQ(sheet->totpField()->text(), QStringLiteral("654321"));
    // Neither round of typing may have reached the digest.
    EXPECT_EQ(sheet->findChild<QLineEdit *>(QStringLiteral("termsSHA256Field"))->text(), digest);
}

// The view, not the sheet, has to receive the result, because the sheet is gone by the time the
// write finishes.
TEST_F(ServiceOrderSheetTest, ASheetClosedMidWriteStillHasItsSuccessApplied)
{
    answerQueue(json::array({ pendingOrderJSON() }));
    LocalCounselServiceOrderView *view = openCard();
    LocalCounselTermsConfirmationSheet *sheet = openTerms(view);
    ASSERT_TRUE(sheet);
    // Scripted after the card has loaded, so the 600 ms delay falls on the write's own read of the
    // queue and leaves time to cancel while it is under way.
    ScriptedAnswer slowQueue = soOK(json::array({ pendingOrderJSON() }));
    slowQueue.delay = std::chrono::milliseconds(600);
    service.answer("GET", ordersPath, slowQueue);
    service.answerSequence("POST", termsPath, { soStepUp(), soOK(confirmed()) });
    service.answer("POST", stepUpVerifyPath, soGrantAnswer());
    type(sheet->totpField(), QStringLiteral("123456"));
    QTest::mouseClick(sheet->submitButton(), Qt::LeftButton);
    // Checked without a wait: the sheet must be marked busy as soon as the click returns, or a
    // second click could submit again.
    EXPECT_TRUE(sheet->isSubmitting());
    EXPECT_FALSE(sheet->submitButton()->isEnabled());
    QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
    // Cancelling closes the sheet but does not call off the write, whose success is awaited next.
    ASSERT_TRUE(waitUntil([&] { return !view->termsSheet(); }));
    ASSERT_TRUE(waitUntil([&] { return view->successMessage().has_value(); }));
    EXPECT_EQ(view->orders()[0].version, 2);
}

TEST_F(ServiceOrderSheetTest, DeliverySheetAndItsErrorLine)
{
    json order = orderJSON();
    // The title opens with a right-to-left override and holds Arabic, a tag and 300 further
    // characters, so the card and sheet have to open with awkward text in the order.
    order["milestones"][1]["title"] = std::string("\u202Eتسليم <b>") + std::string(300, 'x');
    answerQueue(json::array({ order }));
    const std::string path = ordersPath + "/" + orderID + "/milestones/" + milestoneID + "/deliveries";
    // The step-up succeeds here and the repeated post is the one refused, with a message of 3000
    // characters.
    service.answerSequence("POST", path, { soStepUp(), soError(409, std::string(3000, 'C')) });
    service.answer("POST", stepUpVerifyPath, soGrantAnswer());
    LocalCounselServiceOrderView *view = openCard();
    LocalCounselServiceOrderRow *row = rowAt(view, 0);
    ASSERT_TRUE(row);
    QTest::mouseClick(child(row, "submitDeliveryButton"), Qt::LeftButton);
    LocalCounselDeliverySheet *sheet = view->deliverySheet();
    ASSERT_TRUE(sheet);
    // The prefix firm-delivery- has 14 characters, one more than the one for confirming, so with
    // the 36 of the UUID the key has 50.
    EXPECT_EQ(sheet->idempotencyKeyField()->text().size(), 50);
    EXPECT_TRUE(sheet->idempotencyKeyField()->text().startsWith(QStringLiteral("firm-delivery-")));
    EXPECT_FALSE(sheet->submitButton()->isEnabled());
    type(sheet->deliveryField(), QString::fromStdString(hex('c')));
    type(sheet->totpField(), QStringLiteral("123456"));
    // The evidence digest is still empty, and a delivery needs both digests as well as the code.
    EXPECT_FALSE(sheet->submitButton()->isEnabled());
    type(sheet->evidenceField(), QString(64, 'D'));
    EXPECT_TRUE(sheet->submitButton()->isEnabled());
    QTest::mouseClick(sheet->submitButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return sheet->errorMessage().has_value(); }));
    // The 3000 characters from the service are cut to 501, so a long answer cannot flood the error
    // line.
    EXPECT_EQ(sheet->errorMessage()->size(), 501);
    EXPECT_EQ(sheet->totpField()->text(), QString());
    EXPECT_FALSE(view->successMessage());
    // The last post is the repeated one, so these checks cover what is sent after the step-up.
    const auto body = json::parse(service.requests("POST", path).back().body);
    EXPECT_EQ(body["expected_order_version"], 3);
    EXPECT_EQ(body["expected_milestone_version"], 1);
    // The digest goes out as typed: upper case is accepted and is not turned into lower case.
    EXPECT_EQ(body["evidence_bundle_sha256"], std::string(64, 'D'));
    grabScreen(sheet, QStringLiteral("service-orders-delivery-sheet-error"));
}

} // namespace
