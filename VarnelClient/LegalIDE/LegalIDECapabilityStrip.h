#pragma once

#include "LegalIDE/LegalIDEContracts.h"
#include "LegalIDE/LegalIDESurface.h"
#include "Theme/MacCard.h"
#include "Transport/FirmAPIClient.h"
#include "Workspace/WorkspaceModels.h"

#include <QPointer>

#include <array>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QPushButton;

namespace varnel {

class ActivityLine;
class LegalIDECapabilityStore;
class NaturalWidthLabel;
class SessionStore;
class WorkspaceStore;

// The three stores the root view owns, as the Legal IDE screens read them.
struct LegalIDEEnvironment
{
    SessionStore *session = nullptr;
    WorkspaceStore *workspace = nullptr;
    LegalIDECapabilityStore *legalIDE = nullptr;
};

// After an awaited load or confirmation: when the store says the native session was refused, clears the
// workspace's sensitive context, then the Legal IDE store, then signs out with "原生专业会话已失效，请重新登录。".
// Works on the stores alone: the screen that awaited may already be gone, and clearing the workspace destroys it.
void reauthenticateLegalIDEIfNeeded(const QPointer<WorkspaceStore> &workspace,
                                    const QPointer<LegalIDECapabilityStore> &legalIDE,
                                    const QPointer<SessionStore> &session);
// Asks the store to load the catalogue for the current native session (nothing without one), then runs the
// re-authentication step when that load ends.
void loadLegalIDECatalogIfPossible(const LegalIDEEnvironment &environment, const FirmAPIClient &apiClient);

// What a host hands its strip: the context of its case or of its list's first record, none when there is no such
// object or the service never issued its identifier.
std::optional<LegalIDEServerContext> legalIDECaseContext(const std::optional<FirmCase> &firmCase);
std::optional<LegalIDEServerContext> legalIDEFirstRecordContext(const std::vector<FirmRecord> &records,
                                                                LegalIDEContextKind kind);

// The card a business screen embeds to offer the server-issued capabilities that fit its surface for its current
// business object. Staging only forms a pending intent and opens the Legal IDE page; it never sends a chat.
// Loads the catalogue when first shown and whenever the native session changes.
class LegalIDECapabilityStrip : public MacCard
{
    Q_OBJECT

public:
    static constexpr int maximumRows = 4;

    LegalIDECapabilityStrip(LegalIDESurface surface, std::optional<LegalIDEServerContext> context,
                            FirmAPIClient apiClient, LegalIDEEnvironment environment, QWidget *parent = nullptr);

    LegalIDESurface surface() const noexcept { return m_surface; }
    const std::optional<LegalIDEServerContext> &context() const noexcept { return m_context; }
    // The host's object changed; nothing is sent.
    void setContext(std::optional<LegalIDEServerContext> context);
    // The store's entries that match the surface, in catalogue order (disabled ones included).
    std::vector<LegalIDECapability> capabilities() const;

    void loadCatalogIfPossible();

protected:
    void showEvent(QShowEvent *event) override;

private:
    struct Row
    {
        QWidget *widget;
        NaturalWidthLabel *name;
        NaturalWidthLabel *detail;
        QPushButton *open;
    };

    Row makeRow();
    void render();
    void onSessionChanged();
    void stage(int index);
    std::optional<std::string> sessionKey() const;

    LegalIDESurface m_surface;
    std::optional<LegalIDEServerContext> m_context;
    FirmAPIClient m_apiClient;
    LegalIDEEnvironment m_environment;
    bool m_appeared = false;
    std::optional<std::string> m_loadedKey;

    QLabel *m_noSession;
    ActivityLine *m_loading;
    QWidget *m_rows;
    std::array<Row, maximumRows> m_rowWidgets;
    std::vector<LegalIDECapability> m_shown;
    QLabel *m_empty;
    QLabel *m_hint;
};

} // namespace varnel
