/*
 * Drives the sign-in view with typed text, keys and clicks while a real session store talks to a
 * scripted service. A submission runs from the view through a fixture callback, which records what
 * it was given and passes it to the store; the answer arrives later, so tests wait for the store
 * to be idle before they look at the view again. The code step is reached only through an accepted
 * password step. Other tests cover what is drawn: motion, edges, focus and where a press lands.
 * Motion and appearance are settings of the whole process, so tests that change them put them
 * back.
 */
#include "App/LoginView.h"
#include "Session/FirmAPIAuthService.h"
#include "Session/SessionStore.h"
#include "Theme/MacButtonStyle.h"
#include "Theme/MacTheme.h"

#include "Theme/ThemeWidgets.h"
#include "VarnelClient/App/Readability.h"
#include "VarnelClient/Theme/WholeTextChecks.h"
#include "support/FakeFirmService.h"
#include "support/Screenshot.h"
#include "support/SignInScript.h"
#include "support/TestSignals.h"

#include <QApplication>
#include <QEnterEvent>
#include <QGraphicsEffect>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace varnel;
using namespace varnel::test;

namespace {

// What the view handed over in one password submission, copied at the moment of the call because
// the fields change afterwards.
struct Submission
{
    std::string baseURL;
    std::string username;
    std::string password;
    std::optional<std::string> firmName;
    // Read inside the callback, which is what tells a field cleared before the call from one
    // cleared just after it.
    QString passwordFieldDuringCall;
};

// The same record for the code step: the code passed on and what its field held during the call.
struct CodeSubmission
{
    std::string code;
    QString codeFieldDuringCall;
};

// The real store and sign-in services against the substitute; the callbacks do what the root view does.
class LoginViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SignInScript::install(service);
        // Set before the view is built, since the card's entrance depends on it from the start.
        MacTheme::setReduceMotion(true);
        view = std::make_unique<LoginView>(
            &store,
            [this](FirmAPIClient client, std::string username, std::string password,
                   std::optional<std::string> firmName) {
                // The address is read from the client here, before the move below hands the client
                // to the new service. input() reads `view`, which is not yet set while the view is
                // being constructed; that works because this callback runs on a submission, not
                // during construction.
                submissions.push_back({ client.configuration().baseURL, username, password, firmName,
                                        input("passwordInput")->text() });
                auto auth = std::make_shared<FirmAPIAuthService>(std::move(client));
                // The new service has to be in the store before signIn, or the attempt would go
                // out through the one left from before. One object fills both roles, as
                // initialAuth does at the start.
                store.updateAuthService(auth);
                store.updateProfessionalAuthService(auth);
                store.signIn(username, password, firmName);
            },
            [this](std::string code) {
                // No new service is made here: the code goes to the store as the password step
                // left it.
                codes.push_back({ code, input("totpInput")->text() });
                store.completeProfessionalMFA(code);
            },
            APIConfiguration { service.baseURL() });
        view->resize(980, 680);
        view->show();
        // The press test reads QApplication::focusWidget(), which is set only while one of the
        // application's windows is active.
        view->activateWindow();
        // A fatal failure in SetUp makes GoogleTest skip the test's body, so no test runs on a
        // window that never appeared.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get(), varnel::test::windowWaitMs));
    }

    void TearDown() override { MacTheme::setReduceMotion(false); }

    QLineEdit *input(const char *name) const { return view->findChild<QLineEdit *>(QString::fromLatin1(name)); }
    QPushButton *submitButton() const { return view->findChild<QPushButton *>(QStringLiteral("submitButton")); }
    QLabel *label(const char *name) const { return view->findChild<QLabel *>(QString::fromLatin1(name)); }
    // Says only that no attempt is under way. Success and refusal both end in it, so tests pair it
    // with a second condition or check the outcome next.
    bool idle() const { return !store.isSigningIn(); }

    // Typed as input, so the field's change signals fire (keyClicks only knows ASCII).
    void type(const char *field, const QString &text) { input(field)->insert(text); }

    // Lets the focus glow settle so the picture shows the resting look.
    void screenshot(const char *name, bool settle = true)
    {
        // The picture of a running sign-in passes false: waiting runs events, and the answer could
        // arrive and change the view first.
        if (settle)
            waitForAnimations();
        EXPECT_TRUE(saveScreenshot(*view, QString::fromLatin1(name)));
    }

    // Fills and sends the password step, then waits for the code step. It needs the scripted
    // answers for that step in place and empty fields for an exact user name, since type() inserts
    // and does not replace.
    void reachCodeStep()
    {
        type("usernameInput", QStringLiteral("zhang.san"));
        type("passwordInput", QStringLiteral("correct horse"));
        QTest::keyClick(input("passwordInput"), Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return idle() && store.requiresProfessionalMFA(); }));
    }

    // The order of these members matters. initialAuth asks the service for its address, and the
    // store takes initialAuth, so they are built in that order; destruction runs backwards, so the
    // view goes before the store it points to.
    FakeFirmService service;
    // Gives the store a service to start with; the first password submission swaps in its own.
    std::shared_ptr<FirmAPIAuthService> initialAuth =
        std::make_shared<FirmAPIAuthService>(FirmAPIClient(APIConfiguration { service.baseURL() }));
    SessionStore store { initialAuth, initialAuth, nullptr };
    std::vector<Submission> submissions;
    std::vector<CodeSubmission> codes;
    std::unique_ptr<LoginView> view;
};

} // namespace

// Follows one successful password step from the empty form to the code step, checking what is
// shown and what is sent on the way.
TEST_F(LoginViewTest, FirstStepClearsThePasswordThenTheCodeStepTakesTheFocus)
{
    EXPECT_EQ(view->focusWidget(), input("firmNameInput"));
    EXPECT_EQ(label("loginTitle")->text(), QStringLiteral("登录"));
    EXPECT_EQ(label("loginSubtitle")->text(), QStringLiteral("请输入律所名称、账号和密码"));
    EXPECT_EQ(submitButton()->text(), QStringLiteral("进入工作台"));
    EXPECT_FALSE(submitButton()->isEnabled()) << "empty user name and password";
    screenshot("login-credentials-empty");

    type("usernameInput", QStringLiteral("zhang.san"));
    EXPECT_FALSE(submitButton()->isEnabled()) << "the password is still empty";
    type("passwordInput", QStringLiteral("correct horse"));
    ASSERT_TRUE(submitButton()->isEnabled());
    screenshot("login-credentials-filled");
    QTest::mouseClick(submitButton(), Qt::LeftButton);

    // The callback runs inside the click, so its record is there without waiting.
    ASSERT_EQ(submissions.size(), 1u);
    const Submission &sent = submissions.front();
    EXPECT_TRUE(sent.passwordFieldDuringCall.isEmpty()) << "the field is cleared before the callback runs";
    // Written as a comparison inside EXPECT_TRUE, so a mismatch prints the expression and not the
    // password the callback received.
    EXPECT_TRUE(sent.password == "correct horse") << "the callback gets the password as typed";
    EXPECT_EQ(sent.username, "zhang.san");
    EXPECT_EQ(sent.firmName, std::nullopt) << "an empty firm field sends no firm name";
    EXPECT_EQ(sent.baseURL, service.baseURL()) << "each attempt builds its client for the given service";

    // Signing in: the button says so and cannot be pressed again.
    EXPECT_TRUE(store.isSigningIn());
    EXPECT_FALSE(submitButton()->isEnabled());
    EXPECT_EQ(submitButton()->text(), QStringLiteral("登录中"));
    EXPECT_TRUE(input("passwordInput")->text().isEmpty());
    // QLineEdit keeps an undo history, so a field that looks empty could still give its old text
    // back.
    input("passwordInput")->undo();
    EXPECT_TRUE(input("passwordInput")->text().isEmpty()) << "undo does not bring the password back";
    screenshot("login-signing-in", false);

    ASSERT_TRUE(waitUntil([&] { return idle() && store.requiresProfessionalMFA(); }));
    EXPECT_TRUE(input("totpInput")->isVisible());
    EXPECT_FALSE(input("usernameInput")->isVisible());
    EXPECT_EQ(view->focusWidget(), input("totpInput"));
    EXPECT_EQ(label("loginTitle")->text(), QStringLiteral("双重验证"));
    EXPECT_EQ(label("loginSubtitle")->text(), QStringLiteral("输入当前验证器中的动态验证码"));
    EXPECT_EQ(label("totpNote")->text(), QStringLiteral("验证码仅在本次验证请求内存中使用，不写入 Keychain。"));
    EXPECT_EQ(submitButton()->text(), QStringLiteral("验证并进入"));
    // The password step is hidden, not destroyed, so its fields can still be read here.
    EXPECT_EQ(input("usernameInput")->text(), QStringLiteral("zhang.san")) << "the user name is kept";
    EXPECT_EQ(service.requests("POST", "/auth/firm/login").size(), 1u);
}

TEST_F(LoginViewTest, CodeLengthDecidesWhetherTheCodeCanBeSent)
{
    reachCodeStep();
    // Six to eight characters can be sent, so 5 and 9 are the refused neighbours of the limits.
    // Letters and full-width digits pass because only the length counts. The last row has six
    // UTF-16 units, but the combining accent joins the 5 before it: five characters, refused.
    const struct
    {
        const char16_t *code;
        bool enabled;
    } rows[] = {
        { u"12345", false }, { u"123456", true }, { u"1234567", true }, { u"12345678", true },
        { u"123456789", false }, { u"abcdef", true }, { u"１２３４５６", true }, { u"12345\u0301", false },
    };
    for (const auto &row : rows) {
        // setText replaces the code of the row before; type() would add to it.
        input("totpInput")->setText(QString::fromUtf16(row.code));
        EXPECT_EQ(submitButton()->isEnabled(), row.enabled) << QString::fromUtf16(row.code).toStdString();
    }
    // Return reaches the view through the field and not through the button, so a disabled button
    // alone does not prove that this way is closed too.
    input("totpInput")->setText(QStringLiteral("12345"));
    QTest::keyClick(input("totpInput"), Qt::Key_Return);
    EXPECT_TRUE(codes.empty()) << "Return with a short code sends nothing";
}

TEST_F(LoginViewTest, RejectedCodeStaysOnTheCodeStepAndAGoodCodeSignsIn)
{
    reachCodeStep();
    // The answers are used in order: the first code is refused, the second accepted.
    service.answerSequence("POST", "/auth/firm/professional/mfa/verify",
                           { ScriptedAnswer::json(401, R"({"detail":{"code":"invalid_code","message":"验证码错误"}})"),
                             ScriptedAnswer::json(200, nlohmann::json { { "status", "authenticated" },
                                                                        { "transport_kind", "native" },
                                                                        { "session_jti", SignInScript::sessionJTI } }
                                                           .dump()) });

    type("totpInput", QStringLiteral("000000"));
    QTest::keyClick(input("totpInput"), Qt::Key_Return);
    ASSERT_EQ(codes.size(), 1u);
    EXPECT_TRUE(codes[0].codeFieldDuringCall.isEmpty()) << "the code is cleared before the callback runs";
    EXPECT_TRUE(codes[0].code == "000000") << "the callback gets the code as typed";
    EXPECT_FALSE(submitButton()->isEnabled());

    // The refusal ends the attempt but not the code step, so the user can try again without the
    // password.
    ASSERT_TRUE(waitUntil([&] { return idle(); }));
    EXPECT_TRUE(store.requiresProfessionalMFA());
    EXPECT_TRUE(input("totpInput")->isVisible());
    EXPECT_TRUE(input("totpInput")->text().isEmpty());
    ASSERT_TRUE(label("loginError")->isVisible());
    EXPECT_EQ(label("loginError")->text(), QStringLiteral("验证码错误"));
    // Plain text keeps markup in a service's message from being interpreted.
    EXPECT_EQ(label("loginError")->textFormat(), Qt::PlainText);
    screenshot("login-code-rejected");

    // type() inserts, so this also relies on the refused code being gone: with 000000 still there
    // the field would hold twelve characters, too many to send.
    type("totpInput", QStringLiteral("123456"));
    QTest::keyClick(input("totpInput"), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return idle(); }));
    EXPECT_TRUE(store.isAuthenticated());
    EXPECT_FALSE(label("loginError")->isVisible());
    EXPECT_EQ(codes.size(), 2u);
}

// A refused attempt sent by a click empties its field and leaves the button disabled: the keyboard goes back to that
// field, so the next code (or password) typed goes in and Return sends it.
TEST_F(LoginViewTest, AfterARefusalSentByClickTheEmptiedFieldTakesTheKeyboard)
{
    // Makes a path answer 401 until another answer is set for it.
    const auto refuse = [&](const char *path) {
        service.answer("POST", path, ScriptedAnswer::json(401, R"({"detail":"错误"})"));
    };
    refuse("/auth/firm/login");
    type("usernameInput", QStringLiteral("zhang.san"));
    type("passwordInput", QStringLiteral("wrong"));
    QTest::mouseClick(submitButton(), Qt::LeftButton);
    // The error label alone could be read while the store is still finishing, so both conditions
    // are awaited.
    ASSERT_TRUE(waitUntil([&] { return idle() && label("loginError")->isVisible(); }));
    EXPECT_EQ(view->focusWidget(), input("passwordInput"));

    // Puts the accepting answers back in place of the 401, or the password step would be refused
    // again. The code path is made to refuse only after that.
    SignInScript::install(service);
    reachCodeStep();
    refuse("/auth/firm/professional/mfa/verify");
    type("totpInput", QStringLiteral("000000"));
    QTest::mouseClick(submitButton(), Qt::LeftButton);
    ASSERT_EQ(codes.size(), 1u);
    ASSERT_TRUE(waitUntil([&] { return idle() && label("loginError")->isVisible(); }));
    // Asserted, because the keys below go to whichever widget has the focus.
    ASSERT_EQ(view->focusWidget(), input("totpInput"));

    // Sent to the focused widget and not to the field by name, as a user's keys would be.
    QTest::keyClicks(view->focusWidget(), QStringLiteral("123456"));
    // Six also shows that the refused code was removed; with it the field would hold more.
    EXPECT_EQ(input("totpInput")->text().size(), 6) << "the next code goes into the field";
    QTest::keyClick(view->focusWidget(), Qt::Key_Return);
    EXPECT_EQ(codes.size(), 2u) << "Return sends it";
}

TEST_F(LoginViewTest, FailedFirstStepKeepsUserNameAndFirmAndShowsTheServiceText)
{
    // The tags in the message show whether the label interprets it.
    service.answer("POST", "/auth/firm/login",
                   ScriptedAnswer::json(401, R"({"detail":"<b>账号或密码错误</b>"})"));
    // One space is not an empty field: an empty one sends no firm name, a blank one is sent as it
    // stands.
    type("firmNameInput", QStringLiteral(" "));
    type("usernameInput", QStringLiteral("zhang.san"));
    type("passwordInput", QStringLiteral("wrong"));
    QTest::keyClick(input("passwordInput"), Qt::Key_Return);
    ASSERT_EQ(submissions.size(), 1u);
    EXPECT_EQ(submissions[0].firmName, std::optional<std::string>(" ")) << "a blank firm name is sent as typed";

    ASSERT_TRUE(waitUntil([&] { return idle(); }));
    EXPECT_FALSE(store.requiresProfessionalMFA());
    EXPECT_TRUE(input("usernameInput")->isVisible());
    EXPECT_TRUE(input("passwordInput")->text().isEmpty());
    EXPECT_EQ(input("usernameInput")->text(), QStringLiteral("zhang.san"));
    EXPECT_EQ(input("firmNameInput")->text(), QStringLiteral(" "));
    ASSERT_TRUE(label("loginError")->isVisible());
    EXPECT_EQ(label("loginError")->text(), QStringLiteral("<b>账号或密码错误</b>")) << "service text shown verbatim";
    EXPECT_EQ(label("loginError")->textFormat(), Qt::PlainText);
    EXPECT_FALSE(submitButton()->isEnabled()) << "the password must be typed again";
    screenshot("login-credentials-error");
}

// However long the service's error, every word of it is on the card: past the room the window leaves, it scrolls, and
// the fields and the button keep their place.
TEST_F(LoginViewTest, ALongServiceErrorIsShownWholeInsideTheWindow)
{
    const QString lastLine = QStringLiteral("请联系律所管理员重置账号。");
    // A known last line lets the check below tell whether the end of the text can be reached.
    const QString detail = longTextEndingWith(lastLine);
    // Built by the JSON library, so quotes or line breaks in the long text are escaped properly.
    service.answer("POST", "/auth/firm/login",
                   ScriptedAnswer::json(401, nlohmann::json { { "detail", detail.toStdString() } }.dump()));
    // Taken before the error appears, to show later that the error did not squeeze the fields.
    const int fieldHeight = input("passwordInput")->height();
    type("usernameInput", QStringLiteral("zhang.san"));
    type("passwordInput", QStringLiteral("wrong"));
    QTest::keyClick(input("passwordInput"), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return idle() && label("loginError")->isVisible(); }));
    // The label is visible before its new layout is sure to be done; the positions below need the
    // finished one.
    QCoreApplication::processEvents();

    auto *error = view->findChild<NaturalWidthLabel *>(QStringLiteral("loginError"));
    EXPECT_EQ(error->text(), detail) << "every character, none left out";
    EXPECT_TRUE(shownWholeToItsLastLine(error, lastLine));
    EXPECT_EQ(input("passwordInput")->height(), fieldHeight);
    const QWidget *card = view->findChild<QWidget *>(QStringLiteral("loginCard"));
    // Compares the card's bottom edge in window coordinates: a card 500 high that starts at 90
    // ends at 590, inside 680.
    EXPECT_LE(card->mapTo(view.get(), QPoint(0, card->height())).y(), view->height()) << "the card stays in the window";
    // The button must end inside the card, so a long message cannot push it out at the bottom.
    EXPECT_LE(submitButton()->mapTo(card, QPoint(0, submitButton()->height())).y(), card->height());
    screenshot("login-long-error");
}

TEST_F(LoginViewTest, ReturnMovesTheFocusAndSubmitsOnlyWhenItCan)
{
    // A password without a user name is the one half-filled form tried here; Return must leave it
    // alone.
    type("passwordInput", QStringLiteral("secret"));
    QTest::keyClick(input("passwordInput"), Qt::Key_Return);
    EXPECT_TRUE(submissions.empty()) << "no user name: Return does nothing";

    type("usernameInput", QStringLiteral("li.si"));
    input("firmNameInput")->setFocus();
    type("firmNameInput", QStringLiteral("北辰律师事务所"));
    // One key press does two things here: it moves the focus and, as the form is complete, submits
    // it.
    QTest::keyClick(input("firmNameInput"), Qt::Key_Return);
    EXPECT_EQ(view->focusWidget(), input("usernameInput")) << "Return in the firm field moves on to the user name";
    ASSERT_EQ(submissions.size(), 1u) << "and also submits, since user name and password are there";
    EXPECT_EQ(submissions[0].firmName, std::optional<std::string>("北辰律师事务所"));
    // Lets the request end before the fixture is torn down.
    ASSERT_TRUE(waitUntil([&] { return idle(); }));
}

TEST_F(LoginViewTest, TheArrowLeansForwardOnHoverOnlyWithMotion)
{
    // Both fields are filled so that the button is enabled while the pointer is over it.
    type("usernameInput", QStringLiteral("zhang.san"));
    type("passwordInput", QStringLiteral("secret"));
    const auto *style = qobject_cast<const MacButtonStyle *>(submitButton()->style());
    ASSERT_NE(style, nullptr);
    // Made-up enter and leave events keep the result independent of where the real pointer is.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QEvent leave(QEvent::Leave);

    QApplication::sendEvent(submitButton(), &enter);
    EXPECT_EQ(MacButtonStyle::iconShift(submitButton()), 0) << "reduced motion: the arrow stays";
    // Ends the first hover, so that the enter event after motion is switched on starts a new one.
    QApplication::sendEvent(submitButton(), &leave);

    MacTheme::setReduceMotion(false);
    QApplication::sendEvent(submitButton(), &enter);
    // The shift is animated, so it is awaited; under reduced motion above it could be checked at
    // once.
    EXPECT_TRUE(waitUntil([&] { return MacButtonStyle::iconShift(submitButton()) == 2; }));
    QApplication::sendEvent(submitButton(), &leave);
    EXPECT_TRUE(waitUntil([&] { return MacButtonStyle::iconShift(submitButton()) == 0; }));
}

TEST_F(LoginViewTest, TheCardRisesIntoPlaceUnlessMotionIsReduced)
{
    QWidget *host = view->findChild<QWidget *>(QStringLiteral("loginCardHost"));
    QWidget *card = view->findChild<QWidget *>(QStringLiteral("loginCard"));
    ASSERT_TRUE(host && card);
    // Where a centred card has its top left corner: a card of 400 by 480 in a window of 980 by 680
    // stands at (290, 100).
    const QPoint centred((view->width() - card->width()) / 2, (view->height() - card->height()) / 2);
    EXPECT_EQ(card->mapTo(view.get(), QPoint(0, 0)), centred) << "reduced motion: in place from the start";
    EXPECT_EQ(host->graphicsEffect(), nullptr) << "reduced motion: fully visible from the start";

    // Motion has to be on before the second view is built, because the fixture's own view was
    // built without it and is already in place.
    MacTheme::setReduceMotion(false);
    RealMotion motion;
    // Nothing is submitted in this view, so its callbacks are empty.
    LoginView animated(&store, [](auto...) {}, [](auto) {}, APIConfiguration { service.baseURL() });
    animated.resize(980, 680);
    animated.show();
    QWidget *animatedCard = animated.findChild<QWidget *>(QStringLiteral("loginCard"));
    QWidget *animatedHost = animated.findChild<QWidget *>(QStringLiteral("loginCardHost"));
    // Read right after show(), before events are run, while the card is still at the start of its
    // way.
    EXPECT_GT(animatedCard->mapTo(&animated, QPoint(0, 0)).y(), centred.y()) << "starts below its place";
    EXPECT_NE(animatedHost->graphicsEffect(), nullptr) << "and faded";
    // The fade effect is removed when the entrance ends, which makes its absence the signal to
    // wait for.
    ASSERT_TRUE(waitUntil([&] { return animatedHost->graphicsEffect() == nullptr; }));
    // The same centre applies, as both views have the same size.
    EXPECT_EQ(animatedCard->mapTo(&animated, QPoint(0, 0)), centred);
}

// A refusal whose words show nothing (white space, control, format and default-ignorable characters, the blank
// braille pattern) reads as its status at either step: the password is already gone, so the user must see why.
TEST_F(LoginViewTest, ARefusalThatShowsNothingReadsAsItsStatus)
{
    const char *firstStepBodies[] = { " \n\t\u3000", R"({"detail":"\u00a0\u200b"})", R"({"detail":"\u3164\u3164"})",
                                      "\u2800\uFE0F" };
    // Typed once, because the user name survives a refusal; the password is emptied and has to be
    // typed in each round.
    type("usernameInput", QStringLiteral("zhang.san"));
    for (const char *body : firstStepBodies) {
        service.answer("POST", "/auth/firm/login", ScriptedAnswer { 401, body, "text/plain" });
        type("passwordInput", QStringLiteral("wrong"));
        QTest::keyClick(input("passwordInput"), Qt::Key_Return);
        // idle() is false from Return until the answer, so an error still showing from the round
        // before cannot end the wait early.
        ASSERT_TRUE(waitUntil([&] { return idle() && label("loginError")->isVisible(); })) << body;
        EXPECT_EQ(label("loginError")->text(), QStringLiteral("请求失败，状态码 401。")) << body;
        EXPECT_TRUE(input("passwordInput")->text().isEmpty());
    }
    screenshot("login-blank-refusal");

    SignInScript::install(service);
    // reachCodeStep() is not used here: it would insert the user name a second time into a field
    // that still holds it.
    input("passwordInput")->setText(QStringLiteral("correct horse"));
    QTest::keyClick(input("passwordInput"), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return idle() && store.requiresProfessionalMFA(); }));
    // The doubled backslashes leave JSON escapes in the body. Only the message is blank; the error
    // code beside it is readable, and still the status text must appear.
    for (const char *message : { " \\u2028\\u200d", "\\u115f\\u1160\\u034f\\uffa0" }) {
        service.answer("POST", "/auth/firm/professional/mfa/verify",
                       ScriptedAnswer::json(401, std::string(R"({"detail":{"code":"invalid_code","message":")")
                                                     + message + R"("}})"));
        type("totpInput", QStringLiteral("000000"));
        QTest::keyClick(input("totpInput"), Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return idle() && label("loginError")->isVisible(); })) << message;
        // Staying on the code step is also what lets the next message be tried without a new
        // sign-in.
        EXPECT_TRUE(store.requiresProfessionalMFA());
        EXPECT_EQ(label("loginError")->text(), QStringLiteral("原生专业认证失败。")) << message;
    }
}

// Each sign-in field is found by its edge at rest, 3:1 with a margin against the card and against its own fill, and
// shows which one has the keyboard as plainly as a button does: its edge turns into a ring two pixels thick or more,
// 3:1 against the field at rest. In either appearance.
TEST_F(LoginViewTest, EachFieldShowsItsEdgeAtRestAndItsRingWithTheKeyboard)
{
    for (const auto appearance : { MacTheme::Appearance::light, MacTheme::Appearance::dark }) {
        MacTheme::setAppearance(appearance);
        QCoreApplication::processEvents();
        for (const char *name : { "firmNameInput", "usernameInput", "passwordInput" }) {
            SCOPED_TRACE(std::string(name) + (appearance == MacTheme::Appearance::dark ? " dark" : " light"));
            const bool first = std::string(name) == "firmNameInput";
            // Gives the keyboard to another field, so that this one is pictured at rest: the user
            // name while the firm name is tested, the firm name for the other two.
            input(first ? "usernameInput" : "firmNameInput")->setFocus(Qt::TabFocusReason);
            // The focus glow fades over time; a picture taken too early would show part of it.
            ASSERT_TRUE(waitForAnimations());
            // The edge is looked for around the field's parent, which is larger than the line edit
            // itself.
            QWidget *frame = input(name)->parentWidget();
            const QRect area(frame->mapTo(view.get(), QPoint(0, 0)), frame->size());
            const QImage resting = view->grab(area).toImage();
            // Uses the whole window and not the crop, because the edge is also compared with the
            // ground outside the field.
            const DrawnEdge edge = drawnEdge(view->grab().toImage(), area);
            EXPECT_GE(edge.onGround, edgeMargin) << edge.edge.name().toStdString() << " on " << edge.ground.name().toStdString();
            EXPECT_GE(edge.onFill, edgeMargin) << edge.edge.name().toStdString() << " around " << edge.fill.name().toStdString();
            input(name)->setFocus(Qt::TabFocusReason);
            ASSERT_TRUE(waitForAnimations());
            const QImage focused = view->grab(area).toImage();
            // Both pictures are already cropped to the field, so the rectangle starts at (0, 0)
            // and not at the field's place in the window.
            EXPECT_GE(focusThickness(resting, focused, QRect(QPoint(0, 0), area.size())), 2);
        }
    }
    // Back to light, so that later tests in the process do not start in the dark appearance.
    MacTheme::setAppearance(MacTheme::Appearance::light);
}

// A press anywhere on a field's drawn 42-px row, its edge rows and side margins included, puts the keyboard in that
// field: a press that missed it typed the password, unmasked, into the user name above.
TEST_F(LoginViewTest, APressAnywhereOnAFieldsDrawnRowPutsTheKeyboardInThatField)
{
    const char *const firstStep[] = { "firmNameInput", "usernameInput", "passwordInput" };
    // `elsewhere` holds the keyboard before each press (none: the field merely loses it).
    const auto pressEverywhere = [&](const char *name, QLineEdit *elsewhere) {
        QLineEdit *field = input(name);
        QWidget *frame = field->parentWidget();
        ASSERT_TRUE(frame && frame->isVisible());
        // The press points below are worked out from this height, and the row is meant to be 42
        // pixels.
        ASSERT_EQ(frame->height(), 42);
        // For a row 340 wide and 42 high the middle is (170, 21), the bottom edge (170, 40) and
        // the right margin (336, 21).
        const int w = frame->width(), h = frame->height();
        const struct
        {
            const char *where;
            QPoint at;
        } presses[] = {
            { "top edge", { w / 2, 1 } },       { "top left", { 2, 2 } },          { "middle", { w / 2, h / 2 } },
            { "bottom edge", { w / 2, h - 2 } }, { "left margin", { 4, h / 2 } }, { "right margin", { w - 4, h / 2 } },
            { "bottom right", { w - 3, h - 3 } },
        };
        for (const auto &press : presses) {
            SCOPED_TRACE(std::string(name) + " at its " + press.where);
            // The code step has no second field to lend the keyboard to, so there the field just
            // gives it up.
            if (elsewhere)
                elsewhere->setFocus(Qt::TabFocusReason);
            else
                field->clearFocus();
            // If the field still had the keyboard, the press would prove nothing.
            ASSERT_NE(QApplication::focusWidget(), field);
            // What the window system hands the press to: the deepest widget drawn at that point.
            const QPoint inView = frame->mapTo(view.get(), press.at);
            // QTest delivers a click straight to the widget it is given, so the widget under the
            // point is looked up first; clicking the field itself would pass wherever the point
            // lies.
            QWidget *target = view->childAt(inView);
            ASSERT_TRUE(target);
            // The point is turned from window coordinates into those of the widget found.
            QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(view.get(), inView));
            // The class and name of the widget hit show which part of the row swallowed a press.
            EXPECT_EQ(QApplication::focusWidget(), field) << "the press reached "
                                                          << target->metaObject()->className() << " "
                                                          << target->objectName().toStdString();
        }
    };
    for (const char *name : firstStep)
        pressEverywhere(name, input(std::string(name) == "firmNameInput" ? "usernameInput" : "firmNameInput"));
    reachCodeStep();
    // pressEverywhere asserts that the frame is visible, so the code field has to be on screen
    // first.
    ASSERT_TRUE(waitUntil([&] { return input("totpInput")->isVisible(); }));
    pressEverywhere("totpInput", nullptr);
}
