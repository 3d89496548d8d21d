#pragma once

#include "Theme/PageScaffold.h"
#include "Transport/FirmAPIClient.h"
#include "Workspace/FirmSection.h"
#include "Workspace/WorkspaceModels.h"

#include <QWidget>

class QLabel;

#include <utility>
#include <vector>

namespace varnel {

class DlpExceptionLifecycleView;
class MacCard;
class SessionStore;

// The page's subtitle and primary action (title, symbol) for a section.
QString moduleSubtitle(FirmSection section);
std::pair<QString, QString> primaryAction(FirmSection section);

// The generic page of a section without a screen of its own: header, then the records as cards followed by an
// inspector of the first record, or an empty state. Shows only what it is given; sends nothing.
class OperationsView : public QWidget
{
    Q_OBJECT

public:
    // `session` is what the embedded review of the approvals page reads (none: it shows no session).
    OperationsView(FirmSection section, std::vector<FirmRecord> records, FirmAPIClient apiClient,
                   SessionStore *session = nullptr, QWidget *parent = nullptr);

    FirmSection section() const noexcept { return m_section; }
    const std::vector<FirmRecord> &records() const noexcept { return m_records; }
    // New records in place: the header and the embedded panel, with all they hold, stay as they are.
    void setRecords(std::vector<FirmRecord> records);
    // The DLP review on the approvals page, else none.
    DlpExceptionLifecycleView *review() const noexcept { return m_review; }

private:
    QWidget *makeHeader();

    FirmSection m_section;
    std::vector<FirmRecord> m_records;
    FirmAPIClient m_apiClient;
    DlpExceptionLifecycleView *m_review = nullptr;
    QWidget *m_body = nullptr;
};

// One record as a card: title and status, subtitle, metadata, two lines of detail.
class RecordCard : public QWidget
{
    Q_OBJECT

public:
    explicit RecordCard(const FirmRecord &record, QWidget *parent = nullptr);

    bool isHovered() const noexcept { return m_isHovered; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setHovered(bool hovered);

    MacCard *m_card;
    QLabel *m_chevron;
    bool m_isHovered = false;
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
};

class InspectorRow : public InfoRow
{
    Q_OBJECT

public:
    InspectorRow(const QString &label, const QString &value, QWidget *parent = nullptr);
};

} // namespace varnel
