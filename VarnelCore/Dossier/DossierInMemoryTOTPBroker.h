#pragma once

#include "Transport/OneTimeCodeBroker.h"

#include <QString>

namespace varnel {

// The workbench's one-time-code prompt: the shared broker whose second request while one waits is the dossier's
// secondStepUpRejected, which hands over only a code that passes the dossier's rule, and whose cancel with
// nothing waiting still empties the field.
class DossierInMemoryTOTPBroker : public OneTimeCodeBroker
{
    Q_OBJECT

public:
    static constexpr int codeLength = 6;

    explicit DossierInMemoryTOTPBroker(QObject *parent = nullptr);

    // Exactly six characters, each a Unicode number.
    static bool isValidCode(const QString &code);
    // Only the number characters, in order, and only the first six of them.
    static QString filtered(const QString &text);
    bool isValid() const { return isValidCode(code()); }
};

} // namespace varnel
