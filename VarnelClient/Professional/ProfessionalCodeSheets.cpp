/*
 * Builds the two settings objects that tell the one-time code sheet how to look, when a typed code
 * may be submitted and how the sheet may be left. Both functions fill a fresh configuration and
 * return it by value, so nothing is shared between calls. The tests on the code are handed over as
 * callables that take the typed text.
 */
#include "Professional/ProfessionalCodeSheets.h"

#include "Transport/StepUpWrite.h"
#include "Transport/UnicodeText.h"

namespace varnel {

namespace {

// Counts graphemes rather than bytes: six full-width digits count as 6 although they take 18 bytes
// in UTF-8. 5 or 9 characters give false.
bool hasSixToEightCharacters(const QString &code)
{
    const std::size_t count = unicode::graphemeCount(code.toStdString());
    return count >= 6 && count <= 8;
}

} // namespace

OneTimeCodeSheetConfiguration stepUpTOTPSheetConfiguration()
{
    OneTimeCodeSheetConfiguration configuration;
    configuration.title = QStringLiteral("确认专业动作");
    configuration.note = QStringLiteral("请输入当前验证器中的动态验证码。验证码仅保留在本次内存调用中。");
    configuration.spacing = 18;
    configuration.fieldMinimumHeight = 44;
    configuration.cancelMinimumHeight = 44;
    configuration.submitLook = OneTimeCodeSheetConfiguration::SubmitLook::danger;
    configuration.canSubmit = hasSixToEightCharacters;
    configuration.returnSubmits = hasSixToEightCharacters;
    configuration.dismissal = OneTimeCodeSheetConfiguration::Dismissal::blocked;
    return configuration;
}

OneTimeCodeSheetConfiguration baseF14StepUpTOTPSheetConfiguration()
{
    OneTimeCodeSheetConfiguration configuration;
    configuration.title = QStringLiteral("确认 F14 单元格专业复核");
    configuration.note = QStringLiteral("动态验证码只在内存中用于当前服务端 challenge，不会保存或复用。");
    configuration.spacing = 18;
    configuration.submitLook = OneTimeCodeSheetConfiguration::SubmitLook::prominent;
    configuration.canSubmit = [](const QString &code) { return isNumericOneTimeCode(code.toStdString()); };
    configuration.returnSubmits = [](const QString &) { return true; };
    configuration.dismissal = OneTimeCodeSheetConfiguration::Dismissal::cancels;
    return configuration;
}

} // namespace varnel
