/*
 * Turns the shared one-time-code sheet into the one that confirms a persistent dossier export. The
 * constructor hands the broker and a configuration to the base sheet, then names the field for
 * assistive technology, which relies on the base constructor having created it. Button and Return
 * share one broker predicate, so neither submits a code the other refuses, and typed text passes
 * through the broker's filter.
 */
#include "Dossier/DossierStepUpTOTPSheet.h"

#include "Dossier/DossierInMemoryTOTPBroker.h"

#include <QLineEdit>

namespace varnel {

OneTimeCodeSheetConfiguration DossierStepUpTOTPSheet::configuration()
{
    OneTimeCodeSheetConfiguration configuration;
    configuration.title = QStringLiteral("确认持久导出");
    configuration.note = QStringLiteral("仅在服务端返回资源绑定 428 后输入。验证码只保留在本次内存调用中。");
    configuration.placeholder = QStringLiteral("6 位动态验证码");
    configuration.fieldMinimumHeight = 44;
    configuration.cancelMinimumHeight = 44;
    configuration.submitLook = OneTimeCodeSheetConfiguration::SubmitLook::danger;
    configuration.canSubmit = &DossierInMemoryTOTPBroker::isValidCode;
    configuration.returnSubmits = &DossierInMemoryTOTPBroker::isValidCode;
    configuration.normalizeInput = &DossierInMemoryTOTPBroker::filtered;
    // Only "验证" and "取消" close it: Escape and the window's close button do nothing.
    configuration.dismissal = OneTimeCodeSheetConfiguration::Dismissal::blocked;
    return configuration;
}

DossierStepUpTOTPSheet::DossierStepUpTOTPSheet(DossierInMemoryTOTPBroker *broker, QWidget *parent)
    : OneTimeCodeSheet(broker, configuration(), parent)
{
    setObjectName(QStringLiteral("dossierStepUpTOTPSheet"));
    field()->setAccessibleName(QStringLiteral("六位动态验证码"));
    field()->setAccessibleDescription(QStringLiteral("验证码不会持久化；必须恰好输入六位数字"));
}

} // namespace varnel
