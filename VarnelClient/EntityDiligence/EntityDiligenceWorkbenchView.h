#pragma once

#include "EntityDiligence/FirmEntityDiligenceCommandSheet.h"
#include "EntityDiligence/FirmEntityDiligenceStore.h"
#include "EntityDiligence/FirmEntityDiligenceValues.h"
#include "Transport/FirmAPIClient.h"

#include <QPointer>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

class QAbstractListModel;
class QAction;
class QListView;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace varnel {

class ChoiceList;
class LazyStack;
class MessageLine;
class ScrollingLabel;
class SegmentedPicker;
class UnavailablePlaceholder;

// The record texts of the tabs, shortened as shown: dates cut to 10 characters, digests to 12 and "…".
namespace EntityDiligenceFormat {
QString date(const std::string &timestamp);
QString digest(const std::string &sha256);
// "持有 25.00%", or "不适用持有比例" without a value.
QString ownership(const std::optional<std::int64_t> &basisPoints);
} // namespace EntityDiligenceFormat

// The counterparty due-diligence workbench: the subject ledger on the left; the chosen subject's header with its
// write commands, the governance banner, six tabs and the store's message line on the right; the command sheet
// whenever a write is asked for. It owns its store and only reads it, apart from starting loads and writes.
class EntityDiligenceWorkbenchView : public QWidget
{
    Q_OBJECT

public:
    EntityDiligenceWorkbenchView(FirmAPIClient apiClient, std::string token, QWidget *parent = nullptr);

    FirmEntityDiligenceStore *store() const noexcept { return m_store; }
    FirmEntityDiligenceTab tab() const noexcept { return m_tab; }
    void setTab(FirmEntityDiligenceTab tab);
    const std::optional<FirmEntityDiligenceSheet> &activeSheet() const noexcept { return m_activeSheet; }
    // Presents the command sheet for the value; ignored while another sheet is open.
    void setActiveSheet(FirmEntityDiligenceSheet sheet);
    FirmEntityDiligenceCommandSheet *commandSheet() const { return m_sheet; }
    // The clock the sheets read their default dates from.
    void setClock(FirmEntityDiligenceCommandSheet::Clock clock) { m_clock = std::move(clock); }

    QAction *menuAction(FirmEntityDiligenceSheet::Kind kind) const;
    QPushButton *refreshButton() const { return m_refresh; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *makeLedger();
    QWidget *makeDetail();
    QWidget *makeHeader();
    QWidget *makeBanner();
    QWidget *makeOverview();
    // A record list of cards 12 apart, or its placeholder when it has no records.
    LazyStack *makeList(QVBoxLayout *column, const QString &emptyTitle, const QString &emptySymbol,
                        const std::function<QWidget *(int)> &factory);
    QWidget *authorizationRow(int index);
    QWidget *sourceRow(int index);
    QWidget *relationshipRow(int index);
    QWidget *correctionRow(int index);

    void render();
    void renderLedger();
    void renderDetail();
    void renderLists();
    void renderTab();

    FirmEntityDiligenceStore *m_store;
    std::optional<FirmEntityDiligenceSheet> m_activeSheet;
    FirmEntityDiligenceTab m_tab = FirmEntityDiligenceTab::overview;
    QPointer<FirmEntityDiligenceCommandSheet> m_sheet;
    // A write's success shown after the sheet closed, though the store's reload replaced it.
    bool m_keptSuccess = false;
    FirmEntityDiligenceCommandSheet::Clock m_clock;

    // Ledger.
    QWidget *m_ledgerFailure = nullptr;
    MessageLine *m_ledgerFailureLine = nullptr;
    QStackedWidget *m_ledgerBody = nullptr;
    QWidget *m_ledgerLoading = nullptr;
    UnavailablePlaceholder *m_ledgerEmpty = nullptr;
    QScrollArea *m_ledgerScroll = nullptr;
    QWidget *m_ledgerList = nullptr;
    LazyStack *m_subjectRows = nullptr;
    ChoiceList *m_subjectChoices = nullptr;
    std::vector<EntityDiligenceSubject> m_shownSubjects;

    // Detail.
    QStackedWidget *m_detail = nullptr;
    UnavailablePlaceholder *m_noSubject = nullptr;
    ScrollingLabel *m_legalName = nullptr;
    QLabel *m_subtitle = nullptr;
    QPushButton *m_menuButton = nullptr;
    std::vector<QAction *> m_menuActions;
    QPushButton *m_refresh = nullptr;
    SegmentedPicker *m_tabPicker = nullptr;
    MessageLine *m_successLine = nullptr;
    MessageLine *m_failureLine = nullptr;
    QWidget *m_overview = nullptr;
    std::vector<QLabel *> m_metricCounts;
    std::vector<QWidget *> m_pages;
    LazyStack *m_authorizationList = nullptr;
    LazyStack *m_sourceList = nullptr;
    LazyStack *m_relationshipList = nullptr;
    LazyStack *m_correctionList = nullptr;
    QListView *m_eventList = nullptr;
    QAbstractListModel *m_eventModel = nullptr;
    std::vector<UnavailablePlaceholder *> m_emptyStates;

    // The records the rows were built from; rows are rebuilt only when these change.
    std::vector<EntityDiligenceAuthorization> m_authorizations;
    std::vector<EntityDiligenceSnapshot> m_snapshots;
    std::vector<EntityDiligenceRelationship> m_relationships;
    std::vector<EntityDiligenceCorrection> m_corrections;
};

} // namespace varnel
