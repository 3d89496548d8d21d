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
class PageEntrance;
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
    // The keyboard goes to the sidebar's selected row (the shell just shown after sign-in).
    void takeKeyboard();
    // F6 and Shift+F6: the keyboard goes to the next pane (sidebar, toolbar, page, around), or the one before, to
    // where it rests there: the chosen section, the toolbar's first control, the page's control the keyboard was
    // last on, else its first.
    void moveToPane(bool forward);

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
    // The shown page takes the workspace's current records into its own widgets.
    void updateShownPage();
    void renderToolbar();
    void presentNotice(UpdateNotice notice);

    SessionStore *m_session;
    WorkspaceStore *m_workspace;
    LegalIDECapabilityStore *m_legalIDE;
    FirmAPIClient m_apiClient;

    FirmSidebarView *m_sidebar;
    QWidget *m_toolbar = nullptr;
    // The page's control the keyboard was last on, for F6 to come back to.
    QPointer<QWidget> m_pageFocus;
    SyncStatusBadge *m_badge = nullptr;
    QPushButton *m_syncButton = nullptr;
    QPushButton *m_updateButton = nullptr;
    QVBoxLayout *m_detail;
    QWidget *m_content = nullptr;
    PageEntrance *m_entrance = nullptr;
    FirmSection m_shownSection = FirmSection::dashboard;
    // The signed-in account the shown page was built for: a refresh keeps the page and what the user typed into
    // it; another account, or none, gets a new one.
    struct Signer
    {
        bool hasToken = false;
        std::optional<std::string> accountID;
        bool operator==(const Signer &) const = default;
    };
    Signer currentSigner() const;
    Signer m_shownSigner;

    bool m_isCheckingForUpdate = false;
    QPointer<UpdateNoticeView> m_noticeView;
    UpdateNoticeView::URLOpener m_openURL;
};

} // namespace varnel
