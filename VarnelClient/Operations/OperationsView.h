#pragma once

#include "Layout/PageScaffold.h"
#include "Transport/FirmAPIClient.h"
#include "Workspace/FirmSection.h"
#include "Workspace/WorkspaceModels.h"

#include <QPointer>
#include <QWidget>

#include <optional>
#include <utility>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace varnel {

class DlpExceptionLifecycleView;
class EasedValue;
class InspectorRow;
class LazyStack;
class LegalIDECapabilityStore;
class LegalIDECapabilityStrip;
class MacCard;
class ModuleEmptyState;
class ModuleInspector;
class SessionStore;
class StatusPill;
class SymbolLabel;
class UnavailablePlaceholder;
class WorkspaceStore;

// The page's subtitle and primary action (title, symbol) for a section.
QString moduleSubtitle(FirmSection section);
std::pair<QString, QString> primaryAction(FirmSection section);

// The generic page of a section without a screen of its own: header, then the records as cards followed by an
// inspector of the first record, or an empty state. Shows only what it is given; sends nothing.
class OperationsView : public QWidget
{
    Q_OBJECT

public:
    // `session` is what the review embedded in the approvals page reads (none: it shows no session). With the
    // workspace and Legal IDE stores, the evidence, analysis, documents, contracts and background-check pages show
    // the Legal IDE capability strip for their first record.
    OperationsView(FirmSection section, std::vector<FirmRecord> records, FirmAPIClient apiClient,
                   SessionStore *session = nullptr, WorkspaceStore *workspace = nullptr,
                   LegalIDECapabilityStore *legalIDE = nullptr, QWidget *parent = nullptr);

    FirmSection section() const noexcept { return m_section; }
    const std::vector<FirmRecord> &records() const noexcept { return m_records; }
    // A refresh: the new records replace the shown ones in the same widgets, so whatever else the page holds
    // (scroll position, typed text) stays.
    void setRecords(std::vector<FirmRecord> records);
    // The page's one embedded feature panel, between the header and the records; the page owns it, and a
    // refresh leaves it alone. A second call replaces the first panel.
    void setFeaturePanel(QWidget *panel);
    QWidget *featurePanel() const { return m_featurePanel; }
    // The DLP exception review on the approvals page, else none.
    DlpExceptionLifecycleView *review() const;
    LegalIDECapabilityStrip *legalIDEStrip() const noexcept { return m_legalIDEStrip; }

private:
    QWidget *makeHeader();
    void renderRecords();

    FirmSection m_section;
    std::vector<FirmRecord> m_records;
    FirmAPIClient m_apiClient;
    QVBoxLayout *m_column;
    QPointer<QWidget> m_featurePanel;
    LegalIDECapabilityStrip *m_legalIDEStrip = nullptr;
    ModuleEmptyState *m_empty;
    LazyStack *m_list;
    ModuleInspector *m_inspector;
};

// One record as a card: title and status, subtitle, metadata, two lines of detail.
class RecordCard : public QWidget
{
    Q_OBJECT

public:
    explicit RecordCard(const FirmRecord &record, QWidget *parent = nullptr);

    void setRecord(const FirmRecord &record);
    bool isHovered() const noexcept { return m_isHovered; }
    // The chevron's opacity as drawn: 0.84 hovered, 0.32 otherwise, easing between the two.
    qreal chevronOpacity() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setHovered(bool hovered);
    void renderChevron();

    MacCard *m_card;
    QLabel *m_title;
    StatusPill *m_status;
    QLabel *m_subtitle;
    SymbolLabel *m_category;
    SymbolLabel *m_owner;
    SymbolLabel *m_date;
    SymbolLabel *m_amount;
    QWidget *m_dateAndAmount;
    QLabel *m_detail;
    QLabel *m_chevron;
    bool m_isHovered = false;
    EasedValue *m_hover;
};

class ModuleEmptyState : public QWidget
{
    Q_OBJECT

public:
    explicit ModuleEmptyState(FirmSection section, QWidget *parent = nullptr);
};

// Details of the list's first record, with three quick actions that do nothing yet.
class ModuleInspector : public QWidget
{
    Q_OBJECT

public:
    ModuleInspector(FirmSection section, const std::optional<FirmRecord> &record, QWidget *parent = nullptr);

    void setRecord(const std::optional<FirmRecord> &record);

private:
    UnavailablePlaceholder *m_placeholder;
    QWidget *m_details;
    QLabel *m_title;
    QLabel *m_detail;
    InspectorRow *m_status;
    InspectorRow *m_category;
    InspectorRow *m_owner;
    InspectorRow *m_date;
    InspectorRow *m_amount;
};

class InspectorRow : public InfoRow
{
    Q_OBJECT

public:
    InspectorRow(const QString &label, const QString &value, QWidget *parent = nullptr);
};

} // namespace varnel
