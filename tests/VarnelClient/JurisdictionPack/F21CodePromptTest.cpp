/*
 * Checks the one-time code prompt in two halves: the broker, which hands a typed code to a waiting
 * future, and the sheet, which shows the broker's request and edits its code. The first test
 * drives the broker by direct calls and reads each future through a helper that turns a result or
 * an exception into a short word. The second types into the sheet's field and shows that the
 * request is settled by Return on a valid code.
 */
#include "JurisdictionPackScreenSupport.h"

#include "Transport/TransportError.h"

namespace varnel::test {
namespace {

// Blocks until the future is settled, so call it after the step that settles it, and once per
// future, since get() uses it up. The prefix keeps a delivered code apart from the words for
// failures.
std::string outcomeOf(std::future<std::string> &future)
{
    try {
        return "code " + future.get();
    } catch (const JurisdictionPackProfessionalError &e) {
        return e.kind() == JurisdictionPackProfessionalError::Kind::secondStepUpRejected ? "second" : "f21";
    } catch (const TransportError &e) {
        return e.kind() == TransportError::Kind::cancelled ? "cancelled" : "transport";
    } catch (...) {
        return "other";
    }
}

TEST(F21CodePrompt, BrokerStates)
{
    F21InMemoryTOTPBroker broker;
    // Idle: submit changes nothing, cancel empties the field and hides.
    broker.setCode(QStringLiteral("99"));
    broker.submit();
    EXPECT_EQ(broker.code(), QStringLiteral("99"));
    broker.cancel();
    EXPECT_TRUE(broker.code().isEmpty());
    EXPECT_FALSE(broker.isPresented());

    // Each request starts with an empty field; a second request is refused and the first keeps waiting.
    broker.setCode(QStringLiteral("left over"));
    auto first = broker.requestCode();
    EXPECT_TRUE(broker.isPresented());
    EXPECT_TRUE(broker.code().isEmpty());
    broker.setCode(QStringLiteral("１２３４５６"));
    // This future must fail without a submit or cancel, or reading it below would block for good.
    auto second = broker.requestCode();
    EXPECT_EQ(outcomeOf(second), "second");
    EXPECT_TRUE(broker.isPresented());
    EXPECT_EQ(broker.code(), QStringLiteral("１２３４５６"));
    broker.submit();
    EXPECT_EQ(outcomeOf(first), "code １２３４５６");
    EXPECT_TRUE(broker.code().isEmpty());
    EXPECT_FALSE(broker.isPresented());

    auto cancelled = broker.requestCode();
    broker.setCode(QStringLiteral("123456"));
    broker.cancel();
    EXPECT_EQ(outcomeOf(cancelled), "cancelled");
    EXPECT_TRUE(broker.code().isEmpty());

    // A broker destroyed while asking ends the waiting request.
    std::future<std::string> orphan;
    {
        F21InMemoryTOTPBroker gone;
        // The future outlives its broker. A promise merely dropped would give std::future_error
        // and so "other"; "cancelled" shows that the broker ends the request itself.
        orphan = gone.requestCode();
    }
    EXPECT_EQ(outcomeOf(orphan), "cancelled");
}

TEST(F21CodePrompt, SheetValidityAndKeys)
{
    // Lengths 6 and 8 pass, 5 and 9 fail. The rows with a letter, a space or a sign are 6 or 7
    // long, so the character alone refuses them.
    const struct
    {
        QString code;
        bool valid;
    } rows[] = {
        { QStringLiteral("12345"), false },       { QStringLiteral("123456"), true },
        { QStringLiteral("12345678"), true },     { QStringLiteral("123456789"), false },
        { QStringLiteral("12345a"), false },      { QStringLiteral("123 456"), false },
        { QStringLiteral("+123456"), false },     { QStringLiteral("１２３４５６"), true },
        { QString(), false },
    };
    for (const auto &row : rows)
        EXPECT_EQ(F21StepUpTOTPSheet::isValid(row.code), row.valid) << row.code.toStdString();

    QWidget host;
    host.resize(700, 500);
    host.show();
    F21InMemoryTOTPBroker broker;
    F21StepUpTOTPSheet sheet(&broker, &host);
    auto request = broker.requestCode();
    ASSERT_TRUE(waitUntil([&] { return sheet.isVisible(); }));
    auto *field = f21Child<QLineEdit>(&sheet, "codeField");
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    // Title, note, field and buttons stand 18 apart.
    const QRect title = sheet.findChild<QWidget *>(QStringLiteral("codeSheetTitle"))->geometry();
    const QRect note = sheet.findChild<QWidget *>(QStringLiteral("codeSheetNote"))->geometry();
    // QRect::bottom() is the last row inside the rectangle, hence the -1: a bottom of 49 and a
    // next top of 68 leave 18.
    EXPECT_EQ(note.top() - title.bottom() - 1, 18);
    EXPECT_EQ(field->geometry().top() - note.bottom() - 1, 18);
    EXPECT_EQ(sheet.submitButton()->geometry().top() - field->geometry().bottom() - 1, 18);
    // Five digits are one short, so Return and Escape are tried while the request waits; the sixth
    // then completes the same text.
    QTest::keyClicks(field, QStringLiteral("12345"));
    EXPECT_FALSE(sheet.submitButton()->isEnabled());
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(broker.isWaiting()) << "Return with an invalid code does nothing";
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_TRUE(broker.isWaiting()) << "Escape does not dismiss";
    QTest::keyClicks(field, QStringLiteral("6"));
    EXPECT_TRUE(sheet.submitButton()->isEnabled());
    EXPECT_TRUE(grabScreen(&sheet, QStringLiteral("f21-code-prompt")));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(outcomeOf(request), "code 123456");
    EXPECT_TRUE(waitUntil([&] { return !sheet.isVisible(); }));
}

} // namespace
} // namespace varnel::test
