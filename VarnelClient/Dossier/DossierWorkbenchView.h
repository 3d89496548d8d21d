#pragma once

#include "Dossier/DossierAPIClient.h"
#include "Dossier/DossierStatements.h"
#include "Transport/FirmAPIClient.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QVBoxLayout;

namespace varnel {

class AdaptiveStack;
class DossierInMemoryTOTPBroker;
class DossierLocatorListModel;
class DossierStepUpTOTPSheet;
class DossierWorkbenchStore;
class MessageLine;
class PressOutcome;
class SessionStore;
class StatusPill;
class WorkspaceStore;

// The mixed-dossier workbench of the `analysis` section: pick a synchronised case, read its quality baseline,
// sources and durable locators, tick locators, draft one statement on them and export the six templates. It
// owns its store and its code prompt for its whole life; destroying it cancels a waiting code request first,
// then stops and clears the store.
class DossierWorkbenchView : public QWidget
{
    Q_OBJECT

public:
    DossierWorkbenchView(SessionStore *session, WorkspaceStore *workspace, const FirmAPIClient &apiClient,
                         QWidget *parent = nullptr);
    // A stand-in service for tests; the view uses it exactly like its own client.
    DossierWorkbenchView(SessionStore *session, WorkspaceStore *workspace,
                         std::shared_ptr<DossierServicing> service, QWidget *parent = nullptr);
    ~DossierWorkbenchView() override;

    DossierWorkbenchStore *store() const noexcept { return m_store; }
    DossierInMemoryTOTPBroker *totpBroker() const noexcept { return m_broker; }
    DossierStepUpTOTPSheet *codeSheet() const noexcept { return m_sheet; }
    const std::optional<std::string> &selectedCaseID() const noexcept { return m_selectedCaseID; }
    const std::set<std::string> &selectedLocatorIDs() const noexcept { return m_selectedLocatorIDs; }
    // Ticks or unticks one locator, as its checkbox does.
    void setLocatorSelected(const std::string &locatorID, bool selected);
    // "case or none|sessionJTI or no-native-session".
    QString taskIdentity() const;

    // The one-line technical description of a locator, and the display name of a resource.
    QString locatorDescription(const DossierPersistedLocator &locator) const;
    QString locatorPrimaryLine(const DossierPersistedLocator &locator) const;
    // `isolated`: the service's name is set apart from " · v2" for display among right-to-left text.
    QString resourceName(const DossierResource &resource, bool isolatedName = false) const;
    // Throws when no export can be built from what is loaded and ticked.
    DossierExportContext makeExportContext() const;
    bool statementInputIsValid() const;

    static constexpr int maximumShownExports = 8;
    // The case picker's width beside the title.
    static constexpr int maximumPickerBlockWidth = 360;

private:
    void build();
    QWidget *makeHeader();
    QWidget *makeQualityCard();
    QWidget *makeSourceWorkspace();
    QWidget *makeStatementEditor();
    QWidget *makeExportWorkspace();
    QWidget *makeRecentExports();

    void onSessionChanged();
    void onWorkspaceChanged();
    void runTaskIfIdentityChanged();
    void loadSelection(bool force);
    void handleStoreSecurityState();
    void buildStatement();
    void createExport();
    void recoverRecent();
    void recoverStatus(const std::string &jobID);
    void recoverResult(const std::string &jobID);

    void render();
    // `remeasure`: the picker's room changed, so its entries are elided again.
    void renderPicker(bool remeasure = false);
    void fitPickerTo(bool sideBySide);
    void renderQuality();
    void renderSources();
    void renderStatementResult();
    void renderRecentExports();
    void renderButtons();

    // Guarded: the owner may destroy the stores before the page that shows them.
    QPointer<SessionStore> m_session;
    QPointer<WorkspaceStore> m_workspace;
    std::shared_ptr<DossierServicing> m_service;
    DossierWorkbenchStore *m_store;
    DossierInMemoryTOTPBroker *m_broker;
    DossierStepUpTOTPSheet *m_sheet = nullptr;

    std::optional<std::string> m_selectedCaseID;
    std::set<std::string> m_selectedLocatorIDs;
    std::optional<QString> m_lastTaskIdentity;
    std::vector<std::string> m_shownCaseIDs;
    std::vector<std::pair<std::string, std::string>> m_pickerEntries;

    // Frame.
    QComboBox *m_picker = nullptr;
    QPushButton *m_refreshButton = nullptr;
    MessageLine *m_errorLine = nullptr;
    QWidget *m_noCasesPanel = nullptr;
    QWidget *m_noSessionPanel = nullptr;
    QWidget *m_sections = nullptr;

    // Quality.
    StatusPill *m_versionPill = nullptr;
    AdaptiveStack *m_metrics = nullptr;
    std::vector<QLabel *> m_metricValues;
    QWidget *m_qualityLoading = nullptr;
    QLabel *m_qualityEmpty = nullptr;

    // Sources.
    QLabel *m_selectedCount = nullptr;
    QVBoxLayout *m_evidenceRows = nullptr;
    QVBoxLayout *m_documentRows = nullptr;
    QLabel *m_locatorsEmpty = nullptr;
    QListView *m_locatorList = nullptr;
    DossierLocatorListModel *m_locatorModel = nullptr;
    std::optional<std::uint64_t> m_shownRevision;
    std::vector<DossierEvidence> m_shownEvidences;
    std::vector<DossierDocument> m_shownDocuments;

    // Statement.
    QLineEdit *m_subjectField = nullptr;
    QLineEdit *m_actionField = nullptr;
    QLineEdit *m_objectField = nullptr;
    QComboBox *m_knowledgePicker = nullptr;
    QComboBox *m_polarityPicker = nullptr;
    QPushButton *m_buildButton = nullptr;
    QWidget *m_resultCard = nullptr;
    QVBoxLayout *m_resultRows = nullptr;
    std::optional<DossierStatementBundle> m_shownBundle;
    // A build pressed whose draft is still to show: the draft, once shown, is its outcome, heard once.
    bool m_buildAwaited = false;

    // Export.
    QPushButton *m_createButton = nullptr;
    PressOutcome *m_exportOutcome = nullptr;
    QPushButton *m_recoverRecentButton = nullptr;
    QLabel *m_exportsEmpty = nullptr;
    QVBoxLayout *m_exportRows = nullptr;
    std::vector<DossierExportJobStatus> m_shownExports;
    std::set<std::string> m_shownResultJobs;
};

} // namespace varnel
