/*
 * Sorts a failed professional call into one of three answers, words it for the screen, and ends a
 * session the service no longer accepts. The functions keep no state of their own; the caller
 * passes in the caught exception or the two stores.
 */
#include "Professional/ProfessionalScreenSupport.h"

#include "Layout/PageScaffold.h"
#include "Session/SessionStore.h"
#include "Theme/ServiceText.h"
#include "Transport/FirmProfessionalNativeSession.h"
#include "Workspace/WorkspaceStore.h"

namespace varnel {

// Rethrows the exception to sort it by type, so error must not be null. A status such as 500
// enters the HTTP handler, matches neither test and falls out of the try to the last return.
ProfessionalFailureKind classifyProfessionalFailure(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const FirmProfessionalHTTPError &http) {
        if (http.status() == 401)
            return ProfessionalFailureKind::signOut;
        if (http.status() == 409)
            return ProfessionalFailureKind::refresh;
    } catch (const BaseProfessionalClientError &client) {
        if (client.kind() == BaseProfessionalClientError::Kind::stateDrift)
            return ProfessionalFailureKind::refresh;
    } catch (...) {
    }
    return ProfessionalFailureKind::shown;
}

namespace {

std::string wholeErrorText(const std::exception_ptr &error)
{
    return errorText(error, "专业服务响应不满足严格合同。");
}

} // namespace

QString professionalErrorText(const std::exception_ptr &error)
{
    return boundedErrorText(wholeErrorText(error));
}

QString professionalErrorToolTip(const std::exception_ptr &error)
{
    return boundedErrorToolTip(wholeErrorText(error));
}

void signOutLostNativeSession(const QPointer<WorkspaceStore> &workspace, const QPointer<SessionStore> &session)
{
    // Copies: clearing the workspace may already start tearing the caller down.
    const QPointer<SessionStore> store = session;
    if (workspace)
        workspace->clearSensitiveContext();
    if (store)
        store->signOut(std::string("原生专业会话已失效，请重新登录。"));
}

} // namespace varnel
