#pragma once

#include <QPointer>
#include <QString>

#include <exception>

namespace varnel {

class SessionStore;
class WorkspaceStore;

// How a screen of the task box answers a failed call: HTTP 401 ends the native session, HTTP 409 or a state
// drift asks for a refresh, anything else is shown.
enum class ProfessionalFailureKind { signOut, refresh, shown };

ProfessionalFailureKind classifyProfessionalFailure(const std::exception_ptr &error);
QString professionalErrorText(const std::exception_ptr &error);
// The tooltip of the line that shows it: the whole text when that was cut.
QString professionalErrorToolTip(const std::exception_ptr &error);

// Clears the workspace's sensitive context, then signs out with "原生专业会话已失效，请重新登录。". The shell goes
// away with it: the caller touches nothing of itself afterwards.
void signOutLostNativeSession(const QPointer<WorkspaceStore> &workspace, const QPointer<SessionStore> &session);

} // namespace varnel
