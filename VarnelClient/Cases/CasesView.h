#pragma once

#include "Transport/FirmAPIClient.h"
#include "Workspace/WorkspaceModels.h"

#include <QAbstractButton>
#include <QWidget>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace varnel {

class CaseDetailView;
class EasedValue;
class SegmentedPicker;
class SessionStore;
class UnavailablePlaceholder;
class WorkspaceStore;

// One case of the list: name and status, type, role and update time, the next action and the progress. Its
// look follows whether it is the active case and whether the pointer is over it.
class CaseListRow : public QAbstractButton
{
    Q_OBJECT

public:
    explicit CaseListRow(const FirmCase &firmCase, QWidget *parent = nullptr);

    const FirmCase &firmCase() const noexcept { return m_case; }
    bool isSelected() const noexcept { return m_isSelected; }
    void setSelected(bool selected);
    bool isHovered() const noexcept { return m_isHovered; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void renderChevron();

    FirmCase m_case;
    bool m_isSelected = false;
    bool m_isHovered = false;
    EasedValue *m_selection;
    EasedValue *m_hover;
    QWidget *m_bar;
    QLabel *m_chevron;
};

// The cases page: search and status filter (both held by the workspace store), the list of matching cases and,
// below it, the detail of the active case. Loads nothing; follows the workspace store.
class CasesView : public QWidget
{
    Q_OBJECT

public:
    CasesView(SessionStore *session, WorkspaceStore *workspace, FirmAPIClient apiClient, QWidget *parent = nullptr);

    // The case the user last pressed, while it passes the filter; else the workspace's first filtered case,
    // else its first case.
    std::optional<FirmCase> activeCase() const;
    const std::optional<std::string> &selectedCaseID() const noexcept { return m_selectedCaseID; }
    CaseDetailView *detailView() const noexcept { return m_detail; }

private:
    QWidget *makeHeader();
    void render();
    void rebuildRows(const std::vector<FirmCase> &cases);
    // Builds the next rows of the shown list; schedules itself until every case has its row.
    void buildMoreRows(std::size_t count, std::uint64_t generation);
    void applyRowState();
    void select(const std::string &caseID);

    SessionStore *m_session;
    WorkspaceStore *m_workspace;
    FirmAPIClient m_apiClient;
    std::optional<std::string> m_selectedCaseID;

    QLineEdit *m_searchField = nullptr;
    SegmentedPicker *m_statusPicker = nullptr;
    QVBoxLayout *m_listLayout = nullptr;
    std::vector<CaseListRow *> m_rows;
    std::optional<std::vector<FirmCase>> m_shownCases;
    // Raised by every rebuild, so a pending batch of an older list builds nothing.
    std::uint64_t m_rowsGeneration = 0;
    CaseDetailView *m_detail = nullptr;
    UnavailablePlaceholder *m_placeholder = nullptr;
    QVBoxLayout *m_column = nullptr;
};

} // namespace varnel
