#pragma once

#include "Transport/FirmAPIClient.h"
#include "Workspace/WorkspaceModels.h"

#include <QAbstractButton>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QProgressBar;
class QVBoxLayout;

namespace varnel {

class CaseDetailView;
class ChoiceList;
class EasedValue;
class LazyStack;
class LegalIDECapabilityStore;
class LegalIDECapabilityStrip;
class NaturalWidthLabel;
class StatusPill;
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
    // The row shows another case in the same widgets.
    void setCase(const FirmCase &firmCase);
    bool isSelected() const noexcept { return m_isSelected; }
    void setSelected(bool selected);
    bool isHovered() const noexcept { return m_isHovered; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void renderChevron();
    void showCase();

    FirmCase m_case;
    NaturalWidthLabel *m_name;
    StatusPill *m_status;
    NaturalWidthLabel *m_kind;
    NaturalWidthLabel *m_updated;
    NaturalWidthLabel *m_next;
    QProgressBar *m_progress;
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
    // With the Legal IDE store, the capability strip for the active case sits above the list.
    CasesView(SessionStore *session, WorkspaceStore *workspace, FirmAPIClient apiClient,
              LegalIDECapabilityStore *legalIDE = nullptr, QWidget *parent = nullptr);

    // The case the user last pressed, while it passes the filter; else the workspace's first filtered case,
    // else its first case.
    std::optional<FirmCase> activeCase() const;
    const std::optional<std::string> &selectedCaseID() const noexcept { return m_selectedCaseID; }
    CaseDetailView *detailView() const noexcept { return m_detail; }

private:
    QWidget *makeHeader();
    void render();
    CaseListRow *makeRow(int index);
    void applyRowState(CaseListRow *row) const;
    // A press: the case becomes active and its detail comes into view. From the keyboard's arrows the case only
    // becomes active: the keyboard stays on its row.
    void select(const std::string &caseID);
    void choose(const std::string &caseID);

    SessionStore *m_session;
    WorkspaceStore *m_workspace;
    FirmAPIClient m_apiClient;
    std::optional<std::string> m_selectedCaseID;

    QLineEdit *m_searchField = nullptr;
    SegmentedPicker *m_statusPicker = nullptr;
    LazyStack *m_list = nullptr;
    ChoiceList *m_choices = nullptr;
    // The filtered cases the rows stand for, and the active case, as of the last render.
    std::vector<FirmCase> m_shownCases;
    std::optional<std::string> m_activeID;
    CaseDetailView *m_detail = nullptr;
    LegalIDECapabilityStrip *m_legalIDEStrip = nullptr;
    UnavailablePlaceholder *m_placeholder = nullptr;
    QVBoxLayout *m_column = nullptr;
};

} // namespace varnel
