/*
 * Tests the one-time code sheet in its two configurations, the one of the task box and the one of
 * F14. A request to the broker brings the sheet up, and the code, or a cancellation, goes back
 * through the same broker. The tests compare when the button is enabled, what Return hands over,
 * whether the window can be dismissed, and how the parts are spaced.
 */
#include "Behaviour/OneTimeCodeSheet.h"
#include "Professional/ProfessionalCodeSheets.h"
#include "Transport/OneTimeCodeBroker.h"

#include "support/TestSignals.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <algorithm>

#include <gtest/gtest.h>

using namespace varnel;
using namespace varnel::test;

namespace {

// The button and the Return key have separate expectations because the F14 sheet lets Return
// through while its button is disabled.
struct Row
{
    const char *label;
    QString typed;
    bool enabled;
    bool returnSubmits;
};

// Runs each row on a broker and a sheet of its own: asks for a code, types, presses Return, then
// cancels.
void check(const OneTimeCodeSheetConfiguration &configuration, const std::vector<Row> &rows)
{
    for (const Row &row : rows) {
        OneTimeCodeBroker broker;
        OneTimeCodeSheet sheet(&broker, configuration);
        std::future<std::string> code = broker.requestCode();
        ASSERT_TRUE(waitUntil([&] { return sheet.isVisible(); })) << row.label;
        QTest::keyClicks(sheet.field(), row.typed);
        EXPECT_EQ(sheet.submitButton()->isEnabled(), row.enabled) << row.label;
        QTest::keyClick(sheet.field(), Qt::Key_Return);
        // The broker stops waiting once it has been given a code, so this tells whether Return
        // handed one over.
        EXPECT_EQ(!broker.isWaiting(), row.returnSubmits) << row.label;
        if (row.returnSubmits) {
            // Read only after a submission, as get() would block while the request is still open.
            EXPECT_EQ(code.get(), row.typed.toStdString()) << row.label;
        }
        // Ends the request in rows where Return did nothing. In all rows the sheet must then be
        // hidden and its field empty, so no code is left for the next request.
        broker.cancel();
        EXPECT_FALSE(sheet.isVisible()) << row.label;
        EXPECT_TRUE(sheet.field()->text().isEmpty()) << row.label;
    }
}

// Nine characters leave the button disabled, so the field does not quietly cut the input to eight.
TEST(CodeSheets, TaskBoxEnablesAnySixToEightCharacters)
{
    check(stepUpTOTPSheetConfiguration(), {
                                              { "five", QStringLiteral("12345"), false, false },
                                              { "nine", QStringLiteral("123456789"), false, false },
                                              { "six letters", QStringLiteral("abcdef"), true, true },
                                              { "eight digits", QStringLiteral("12345678"), true, true },
                                          });
}

TEST(CodeSheets, F14NeedsDigitsButReturnHandsOverAnything)
{
    check(baseF14StepUpTOTPSheetConfiguration(), {
                                                     { "five digits", QStringLiteral("12345"), false, true },
                                                     { "a letter", QStringLiteral("12345a"), false, true },
                                                     { "empty", QString(), false, true },
                                                     { "six digits", QStringLiteral("123456"), true, true },
                                                 });
}

TEST(CodeSheets, DismissalIsBlockedOrCancels)
{
    for (const auto &[configuration, cancels] : { std::pair { stepUpTOTPSheetConfiguration(), false },
                                                 std::pair { baseF14StepUpTOTPSheetConfiguration(), true } }) {
        OneTimeCodeBroker broker;
        OneTimeCodeSheet sheet(&broker, configuration);
        std::future<std::string> code = broker.requestCode();
        ASSERT_TRUE(waitUntil([&] { return sheet.isVisible(); }));
        sheet.close();
        // Where closing already cancelled, this Escape reaches a hidden sheet and must change
        // nothing.
        QTest::keyClick(&sheet, Qt::Key_Escape);
        EXPECT_EQ(broker.isWaiting(), !cancels);
        EXPECT_EQ(sheet.isVisible(), !cancels);
        broker.cancel();
    }
}

TEST(CodeSheets, TitleNoteFieldAndButtonsStand18Apart)
{
    for (const auto &configuration : { stepUpTOTPSheetConfiguration(), baseF14StepUpTOTPSheetConfiguration() }) {
        OneTimeCodeBroker broker;
        OneTimeCodeSheet sheet(&broker, configuration);
        std::future<std::string> code = broker.requestCode();
        ASSERT_TRUE(waitUntil([&] { return sheet.isVisible(); }));
        const QRect title = sheet.findChild<QWidget *>(QStringLiteral("codeSheetTitle"))->geometry();
        const QRect note = sheet.findChild<QWidget *>(QStringLiteral("codeSheetNote"))->geometry();
        const QRect field = sheet.field()->geometry();
        // Takes the higher of the two buttons, in case their tops differ.
        const int buttonsTop = std::min(sheet.cancelButton()->geometry().top(), sheet.submitButton()->geometry().top());
        // QRect::bottom() is the last row inside the rectangle, hence the extra 1. A title at top
        // 0 with height 20 has its bottom at 19, and a note at 38 gives 38 - 19 - 1 = 18.
        EXPECT_EQ(note.top() - title.bottom() - 1, 18) << configuration.title.toStdString();
        EXPECT_EQ(field.top() - note.bottom() - 1, 18) << configuration.title.toStdString();
        EXPECT_EQ(buttonsTop - field.bottom() - 1, 18) << configuration.title.toStdString();
        broker.cancel();
    }
}

} // namespace
