#pragma once

#include "Behaviour/OneTimeCodeSheet.h"
#include "Transport/OneTimeCodeBroker.h"

namespace varnel {

// The F21 prompt: the shared broker with F21's rules (the field emptied as each request starts and on any
// cancel; a second request is F21's secondStepUpRejected).
class F21InMemoryTOTPBroker : public OneTimeCodeBroker
{
    Q_OBJECT

public:
    explicit F21InMemoryTOTPBroker(QObject *parent = nullptr);
};

// The F21 code sheet: "验证" and Return need 6 to 8 Unicode-numeric characters, the rule the write applies; it
// closes only through the broker.
class F21StepUpTOTPSheet : public OneTimeCodeSheet
{
    Q_OBJECT

public:
    explicit F21StepUpTOTPSheet(F21InMemoryTOTPBroker *broker, QWidget *parent = nullptr);

    static bool isValid(const QString &code);
};

} // namespace varnel
