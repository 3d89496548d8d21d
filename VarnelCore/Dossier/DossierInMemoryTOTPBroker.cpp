/*
 * Adapts the shared one-time-code broker to the dossier: the constructor hands it the
 * second-request error, the idle clearing and the code test, while filtered cuts text down by the
 * same numeric test that isValidCode applies.
 */
#include "Dossier/DossierInMemoryTOTPBroker.h"

#include "Dossier/DossierClientError.h"
#include "Transport/UnicodeText.h"

#include <QStringView>

namespace varnel {

DossierInMemoryTOTPBroker::DossierInMemoryTOTPBroker(QObject *parent)
    : OneTimeCodeBroker(parent, OneTimeCodeBrokerRules {
                                    .secondRequestError = [] {
                                        return std::make_exception_ptr(
                                            DossierClientError(DossierClientError::Kind::secondStepUpRejected));
                                    },
                                    .clearsWhenIdle = true,
                                    .acceptsCode = &DossierInMemoryTOTPBroker::isValidCode,
                                })
{
}

bool DossierInMemoryTOTPBroker::isValidCode(const QString &code)
{
    int count = 0;
    // Counts code points rather than QChars, so a numeric character stored as a surrogate pair
    // counts once.
    for (const char32_t c : code.toUcs4()) {
        if (!unicode::isNumeric(c))
            return false;
        ++count;
    }
    return count == codeLength;
}

QString DossierInMemoryTOTPBroker::filtered(const QString &text)
{
    QString kept;
    int count = 0;
    for (const char32_t c : text.toUcs4()) {
        // Leaves before a seventh number is looked at: "12a34567" gives "123456", and "12a" gives
        // "12".
        if (count == codeLength)
            break;
        if (unicode::isNumeric(c)) {
            kept += QString::fromUcs4(&c, 1);
            ++count;
        }
    }
    return kept;
}

} // namespace varnel
