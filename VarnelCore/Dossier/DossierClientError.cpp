/*
 * Turns a dossier failure kind and its details into an exception that carries a fixed Chinese
 * message. The named factories fill in only the details their kind needs, and the six-argument
 * constructor builds the message through textFor before storing those details. Kinds without
 * details go through the one-argument constructor, which delegates with empty strings and status
 * 0.
 */
#include "Dossier/DossierClientError.h"

namespace varnel {

namespace {

std::string textFor(DossierClientError::Kind kind, const std::string &requestID, const std::string &preflightEventID,
                    const std::string &clearanceID, int statusCode, const std::string &serverMessage)
{
    using Kind = DossierClientError::Kind;
    // There is no default label, so a compiler that checks enum switches can report a newly added
    // kind that has no text here.
    switch (kind) {
    case Kind::evidenceTextExceptionRequested:
        return "DLP 例外申请 " + requestID + " 已提交（预检 " + preflightEventID
            + "）；须由另一名有权人员复核，批准后由原申请人重新执行。";
    case Kind::documentRepresentationApprovalRequired:
        return "文书正文命中数据出口策略（预检 " + clearanceID + "）；必须在脱敏例外中心完成异人复核后重新执行。";
    case Kind::httpStatus:
        // Any non-empty message is shown as is, even one of spaces only.
        return serverMessage.empty() ? "卷宗请求失败（" + std::to_string(statusCode) + "）。" : serverMessage;
    case Kind::invalidContract:
        return "卷宗服务响应不满足严格合同。";
    case Kind::invalidInput:
        return "卷宗输入无效，已失败关闭。";
    case Kind::resourceMismatch:
        return "卷宗来源与案件资源不匹配。";
    case Kind::requestBudgetExceeded:
        return "卷宗请求超过客户端安全预算。";
    case Kind::cursorDidNotAdvance:
        return "卷宗游标没有前进，已停止加载。";
    case Kind::missingStepUpChallenge:
        return "服务端未签发卷宗导出验证挑战。";
    case Kind::invalidTOTP:
        return "动态验证码必须为 6 位数字。";
    case Kind::stateDrift:
        return "案件、来源或定位已变化，请刷新后重新验证。";
    case Kind::secondStepUpRejected:
        return "一次验证后仍要求 step-up，客户端已停止重试。";
    case Kind::missingEvidenceTextExceptionReason:
        return "证据来源页含敏感标识，必须由调用方提供 8 至 500 字理由后提交异人例外申请。";
    case Kind::missingEvidenceTextExceptionAccessToken:
        return "提交 DLP 例外申请需要当前登录会话，未提交申请且未授予访问。";
    case Kind::invalidEvidenceTextExceptionReason:
        return "证据来源页例外理由必须去除首尾空白后为 8 至 500 字。";
    }
    // Reached only when the kind matches no case above; it gives the same text as invalidContract.
    return "卷宗服务响应不满足严格合同。";
}

} // namespace

DossierClientError::DossierClientError(Kind kind) : DossierClientError(kind, {}, {}, {}, 0, {}) { }

// The base class is initialized before the members, so textFor reads the strings while they are
// still intact; only then are they moved into the fields.
DossierClientError::DossierClientError(Kind kind, std::string requestID, std::string preflightEventID,
                                       std::string clearanceID, int statusCode, std::string serverMessage)
    : VarnelError(textFor(kind, requestID, preflightEventID, clearanceID, statusCode, serverMessage)), m_kind(kind),
      m_requestID(std::move(requestID)), m_preflightEventID(std::move(preflightEventID)),
      m_clearanceID(std::move(clearanceID)), m_statusCode(statusCode), m_serverMessage(std::move(serverMessage))
{
}

DossierClientError DossierClientError::evidenceTextExceptionRequested(std::string requestID,
                                                                      std::string preflightEventID)
{
    // Both identifiers are plain strings, so swapping them would still compile but would exchange
    // the two numbers in the message.
    return DossierClientError(Kind::evidenceTextExceptionRequested, std::move(requestID), std::move(preflightEventID),
                              {}, 0, {});
}

DossierClientError DossierClientError::documentRepresentationApprovalRequired(std::string clearanceID)
{
    // The clearance identifier goes in the fourth position, the one textFor reads for this kind.
    return DossierClientError(Kind::documentRepresentationApprovalRequired, {}, {}, std::move(clearanceID), 0, {});
}

DossierClientError DossierClientError::httpStatus(int code, std::string message)
{
    // With code 503 and an empty message the text becomes "卷宗请求失败（503）。"; with a non-empty message
    // the code is missing from the text but kept in the status field.
    return DossierClientError(Kind::httpStatus, {}, {}, {}, code, std::move(message));
}

} // namespace varnel
