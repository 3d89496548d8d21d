/*
 * Adapts the shared one-time-code broker and sheet to F21. Both classes only pass settings to
 * their base: the broker gets its rules from f21BrokerRules, and the sheet its texts, sizes and
 * checks from f21SheetConfiguration. The sheet works on the broker given to its constructor, so
 * the broker has to exist first.
 */
#include "JurisdictionPack/F21StepUpTOTPSheet.h"

#include "JurisdictionPack/JurisdictionPackContract.h"
#include "Transport/StepUpWrite.h"

namespace varnel {

namespace {

OneTimeCodeBrokerRules f21BrokerRules()
{
    OneTimeCodeBrokerRules rules;
    // A function rather than a stored exception, so the error is built at the moment a second
    // request is refused.
    rules.secondRequestError = [] {
        return std::make_exception_ptr(
            JurisdictionPackProfessionalError(JurisdictionPackProfessionalError::Kind::secondStepUpRejected));
    };
    rules.clearsWhenIdle = true;
    return rules;
}

OneTimeCodeSheetConfiguration f21SheetConfiguration()
{
    OneTimeCodeSheetConfiguration configuration;
    configuration.title = QStringLiteral("确认 F21 专业动作");
    configuration.note = QStringLiteral("请输入当前验证器中的动态验证码。验证码仅保留在本次内存调用中。");
    configuration.placeholder = QStringLiteral("6–8 位动态验证码");
    configuration.spacing = 18;
    configuration.fieldMinimumHeight = 44;
    configuration.cancelMinimumHeight = 44;
    configuration.submitLook = OneTimeCodeSheetConfiguration::SubmitLook::danger;
    configuration.canSubmit = F21StepUpTOTPSheet::isValid;
    configuration.returnSubmits = F21StepUpTOTPSheet::isValid;
    configuration.dismissal = OneTimeCodeSheetConfiguration::Dismissal::blocked;
    return configuration;
}

} // namespace

F21InMemoryTOTPBroker::F21InMemoryTOTPBroker(QObject *parent) : OneTimeCodeBroker(parent, f21BrokerRules()) { }

F21StepUpTOTPSheet::F21StepUpTOTPSheet(F21InMemoryTOTPBroker *broker, QWidget *parent)
    : OneTimeCodeSheet(broker, f21SheetConfiguration(), parent)
{
    setObjectName(QStringLiteral("f21StepUpTOTPSheet"));
}

// Static, so f21SheetConfiguration can hand it over as a plain function before the sheet is
// constructed; the button and Return share it and cannot disagree.
bool F21StepUpTOTPSheet::isValid(const QString &code)
{
    return isNumericOneTimeCode(code.toStdString());
}

} // namespace varnel
