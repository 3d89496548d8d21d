/*
 * Describes a failure as a kind plus the values that kind carries, so a caller can branch on
 * kind() and then read the matching accessors. Kinds without payload use the public constructor,
 * while the three static factories take the identifiers, or the status code and server message, of
 * the kinds that have them. The private constructor accepts the whole payload at once.
 */
#pragma once

#include "Transport/VarnelError.h"

#include <string>

namespace varnel {

// The one error of the dossier contracts, the dossier client and the workbench; message() is the screen text.
class DossierClientError : public VarnelError
{
public:
    enum class Kind {
        evidenceTextExceptionRequested,
        documentRepresentationApprovalRequired,
        httpStatus,
        invalidContract,
        invalidInput,
        resourceMismatch,
        requestBudgetExceeded,
        cursorDidNotAdvance,
        missingStepUpChallenge,
        invalidTOTP,
        stateDrift,
        secondStepUpRejected,
        missingEvidenceTextExceptionReason,
        missingEvidenceTextExceptionAccessToken,
        invalidEvidenceTextExceptionReason,
    };

    // For the kinds without payload.
    explicit DossierClientError(Kind kind);
    // These factories share their names with enumerators. That works because Kind is a scoped
    // enum, so Kind::httpStatus and httpStatus(...) do not clash.
    static DossierClientError evidenceTextExceptionRequested(std::string requestID, std::string preflightEventID);
    static DossierClientError documentRepresentationApprovalRequired(std::string clearanceID);
    static DossierClientError httpStatus(int code, std::string message);

    Kind kind() const noexcept { return m_kind; }
    // The text accessors return references into this object, so text needed after the error is
    // gone must be copied.
    const std::string &requestID() const noexcept { return m_requestID; }
    const std::string &preflightEventID() const noexcept { return m_preflightEventID; }
    const std::string &clearanceID() const noexcept { return m_clearanceID; }
    int statusCode() const noexcept { return m_statusCode; }
    const std::string &serverMessage() const noexcept { return m_serverMessage; }

    // Compares the kind and the payload, not message(). Two httpStatus errors with codes 404 and
    // 409 differ even if their server text is the same.
    bool operator==(const DossierClientError &other) const noexcept
    {
        return m_kind == other.m_kind && m_requestID == other.m_requestID
            && m_preflightEventID == other.m_preflightEventID && m_clearanceID == other.m_clearanceID
            && m_statusCode == other.m_statusCode && m_serverMessage == other.m_serverMessage;
    }

private:
    DossierClientError(Kind kind, std::string requestID, std::string preflightEventID, std::string clearanceID,
                       int statusCode, std::string serverMessage);

    Kind m_kind;
    std::string m_requestID;
    std::string m_preflightEventID;
    std::string m_clearanceID;
    int m_statusCode = 0;
    std::string m_serverMessage;
};

} // namespace varnel
