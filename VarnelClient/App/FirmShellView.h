#pragma once

#include "App/UpdateNotice.h"
#include "App/UpdateNoticeView.h"
#include "Transport/FirmAPIClient.h"
#include "Workspace/FirmSection.h"

#include <QPointer>
#include <QWidget>

#include <optional>
#include <string>

class QPushButton;
class QVBoxLayout;

namespace varnel {

class FirmSidebarView;
class LegalIDECapabilityStore;
class SessionStore;
class SyncStatusBadge;
class WorkspaceStore;
struct FirmRecord;

// The signed-in window: the sidebar of sections, the selected section's screen and a toolbar with the sync
// state, sync, the update check and sign-out.
class FirmShellView : public QWidget
{
    Q_OBJECT

public:
    FirmShellView(SessionStore *session, WorkspaceStore *workspace, LegalIDECapabilityStore *legalIDE,
                  FirmAPIClient apiClient, QWidget *parent = nullptr);

    // "同步中", the refresh error, the last note, or "本地数据".
    QString syncStatusLabel() const;
    bool isCheckingForUpdate() const noexcept { return m_isCheckingForUpdate; }
    // The notice sheet on screen, if any.
    UpdateNoticeView *noticeView() const { return m_noticeView; }
    QWidget *content() const { return m_content; }

    void refresh();
    void checkForUpdate();
    // Where "下载更新包" sends a download URL; the system's handler unless replaced.
    void setURLOpener(UpdateNoticeView::URLOpener opener) { m_openURL = std::move(opener); }

private:
    QWidget *makeToolbar();
    QWidget *makeContent(FirmSection section);
    void showSection(FirmSection section);
    void onWorkspaceChanged();
    void onSessionChanged();
    void renderToolbar();
    void presentNotice(UpdateNotice notice);
    bool routeNeedsRebuild() const;
    const std::vector<FirmRecord> &shownSectionRecords() const;

    SessionStore *m_session;
    WorkspaceStore *m_workspace;
    LegalIDECapabilityStore *m_legalIDE;
    FirmAPIClient m_apiClient;

    FirmSidebarView *m_sidebar;
    SyncStatusBadge *m_badge = nullptr;
    QPushButton *m_syncButton = nullptr;
    QPushButton *m_updateButton = nullptr;
    QVBoxLayout *m_detail;
    QWidget *m_content = nullptr;
    FirmSection m_shownSection = FirmSection::dashboard;
    // What the shown page was built from, so a new workspace or session rebuilds it only when that changed.
    std::optional<std::vector<FirmRecord>> m_shownRecords;
    bool m_shownWithCredentials = false;

    bool m_isCheckingForUpdate = false;
    QPointer<UpdateNoticeView> m_noticeView;
    UpdateNoticeView::URLOpener m_openURL;
};

} // namespace varnel
