#pragma once

#include "Workspace/WorkspaceModels.h"

#include <QColor>
#include <QWidget>

#include <functional>

class QVBoxLayout;

namespace varnel {

class SessionStore;
class WorkspaceStore;

// The first page after sign-in: a read-only overview of what the stores already hold.
class DashboardView : public QWidget
{
    Q_OBJECT

public:
    DashboardView(SessionStore *session, WorkspaceStore *workspace, QWidget *parent = nullptr);

private:
    // Everything the page shows, to tell whether a store change needs a rebuild.
    struct Shown
    {
        std::optional<std::string> firmName;
        std::optional<std::string> note;
        DashboardStats stats;
        std::vector<FirmRecord> tasks;
        std::vector<FirmCase> cases;
        std::vector<FirmRecord> invoices;
        std::vector<FirmRecord> knowledge;
        bool operator==(const Shown &) const = default;
    };

    Shown shownState() const;
    void render();
    QWidget *header();
    QWidget *metricsGrid();
    QWidget *panel(const QString &title, const QString &symbol, const QString &name, int rowCount,
                   const std::function<QWidget *(int)> &row);

    SessionStore *m_session;
    WorkspaceStore *m_workspace;
    QVBoxLayout *m_column;
    QWidget *m_body = nullptr;
    Shown m_shown;
};

class MetricTile : public QWidget
{
    Q_OBJECT

public:
    MetricTile(const QString &title, const QString &value, const QString &icon, const QColor &color,
               QWidget *parent = nullptr);
};

// A record as one to three lines: title with its status, then subtitle and detail when present.
class RecordInlineRow : public QWidget
{
    Q_OBJECT

public:
    explicit RecordInlineRow(const FirmRecord &record, QWidget *parent = nullptr);
};

} // namespace varnel
