#pragma once

#include "EnterpriseProvisioning/EnterpriseProvisioningCreateView.h"
#include "EnterpriseProvisioning/EnterpriseProvisioningModels.h"
#include "Transport/FirmAPIClient.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace varnel {

class LazyStack;
class MessageLine;
class PressOutcome;
class NaturalWidthLabel;

enum class EnterpriseProvisioningAction { resendInvite, scheduleSuspension };

// One provisioning: company, plan and lawyer, contact, end of sponsorship, its status and the actions it offers.
class EnterpriseProvisioningRow : public QWidget
{
    Q_OBJECT

public:
    explicit EnterpriseProvisioningRow(const EnterpriseProvisioningRecord &record, QWidget *parent = nullptr);

    const EnterpriseProvisioningRecord &record() const noexcept { return m_record; }
    void setRecord(const EnterpriseProvisioningRecord &record);
    void setActionsEnabled(bool enabled);
    QPushButton *resendButton() const noexcept { return m_resend; }
    QPushButton *scheduleButton() const noexcept { return m_schedule; }

Q_SIGNALS:
    void actionRequested(varnel::EnterpriseProvisioningAction action);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    EnterpriseProvisioningRecord m_record;
    NaturalWidthLabel *m_company;
    NaturalWidthLabel *m_planLine;
    NaturalWidthLabel *m_contactLine;
    QLabel *m_endLine;
    QLabel *m_status;
    QPushButton *m_resend;
    QPushButton *m_schedule;
};

// The enterprise clients section: the firm's quota, why provisioning is not possible yet, every provisioning
// with its status and actions, and the provisioning sheet. All state lives here for the visit.
class EnterpriseClientsView : public QWidget
{
    Q_OBJECT

public:
    EnterpriseClientsView(FirmAPIClient apiClient, std::string token, QWidget *parent = nullptr);
    ~EnterpriseClientsView() override;

    const std::optional<EnterpriseProvisioningOptions> &options() const noexcept { return m_options; }
    const std::vector<EnterpriseProvisioningRecord> &records() const noexcept { return m_records; }
    bool isLoading() const noexcept { return m_isLoading; }
    const std::optional<std::string> &errorMessage() const noexcept { return m_errorMessage; }
    const std::optional<std::string> &notice() const noexcept { return m_notice; }
    bool canCreate() const;
    bool isPresentingCreate() const;
    EnterpriseProvisioningCreateView *createView() const { return m_sheet; }
    // The rows by index, up to the last built: those near the view, and those the user scrolled past. Null where a
    // row is not built yet (the keyboard coming back into the list from below builds the last rows first).
    std::vector<EnterpriseProvisioningRow *> rows() const;

    // Runs when a load ends, with its failure's text if it failed.
    using Reloaded = std::function<void(const std::optional<std::string> &error)>;

    // Loads options and list together, options applied first; a failed options read drops the list read. Loads
    // may overlap: each ends on its own, and an answer is applied unless a read started later was applied first.
    // `reloaded` runs when this load ends, however it ends.
    void refresh(std::optional<std::string> successMessage = std::nullopt, Reloaded reloaded = {});
    void perform(EnterpriseProvisioningAction action, const EnterpriseProvisioningRecord &record);
    void presentCreate();

protected:
    void showEvent(QShowEvent *event) override;

private:
    struct RefreshRun;
    // What a row's press came to: its write, then the reload its success started.
    struct PressRun
    {
        bool running = true;
        std::optional<std::string> error;
        std::optional<std::string> success;
    };

    QWidget *makeHeader();
    // `forPress`: the provisioning whose row's action started this reload on success; the reload's failure is that
    // press's outcome, and its notice that press's success.
    void load(std::optional<std::string> successMessage, Reloaded reloaded, bool tiedToPage,
              std::optional<std::string> forPress = std::nullopt);
    void applyOptions(const std::shared_ptr<RefreshRun> &run);
    void applyList(const std::shared_ptr<RefreshRun> &run);
    void endRun(const std::shared_ptr<RefreshRun> &run, std::optional<std::string> error);
    void updateLoading();
    // A start takes the error shown above the list away: its room stays until an answer comes.
    void keepErrorRoom();
    void submitCreate(const EnterpriseProvisioningCreateRequest &request, std::function<void(std::exception_ptr)> done);
    // Takes the record by value: a press keeps what it sends whatever the rows show once the screen renders it.
    void performFrom(EnterpriseProvisioningAction action, EnterpriseProvisioningRecord record, QWidget *control);
    // The row showing provisioning `id`, if it is built.
    EnterpriseProvisioningRow *rowOf(const std::string &id) const;
    // A press's outcome follows its provisioning to the row showing it now; one whose row is gone goes too.
    void keepOutcomesWithTheirRows();
    // The outcome rule of `id`'s presses, made the first time.
    PressOutcome *outcomeOf(const std::string &id);
    void render();
    void renderRows();
    QWidget *makeRow(int index);

    FirmAPIClient m_apiClient;
    std::string m_token;
    std::optional<EnterpriseProvisioningOptions> m_options;
    std::vector<EnterpriseProvisioningRecord> m_records;
    bool m_isLoading = false;
    std::optional<std::string> m_errorMessage;
    std::optional<std::string> m_notice;
    // The provisioning whose press earned the notice: told beside its row, not above the list too.
    std::optional<std::string> m_noticeForRow;
    bool m_started = false;

    // Every load takes the next number when it starts; an answer older than one already applied is not applied.
    std::uint64_t m_readSequence = 0;
    std::uint64_t m_appliedOptions = 0;
    std::uint64_t m_appliedList = 0;
    // The loads still running, oldest first.
    std::vector<std::shared_ptr<RefreshRun>> m_runs;
    // The provisionings whose action's write is in flight: their row takes no second press meanwhile.
    std::set<std::string> m_writing;

    QLabel *m_quota = nullptr;
    QLabel *m_remaining = nullptr;
    QWidget *m_quotaBox = nullptr;
    QPushButton *m_refreshButton = nullptr;
    QPushButton *m_createButton = nullptr;
    QWidget *m_progress = nullptr;
    QWidget *m_errorPanel = nullptr;
    QVBoxLayout *m_errorPanelLayout = nullptr;
    QWidget *m_listPage = nullptr;
    QLabel *m_noticeLabel = nullptr;
    MessageLine *m_warning = nullptr;
    QLabel *m_errorLine = nullptr;
    QWidget *m_emptyPlaceholder = nullptr;
    QWidget *m_scroll = nullptr;
    // The list is as long as the service makes it: rows are built as they come into view. The row at an index shows
    // the record at that index.
    LazyStack *m_rowStack = nullptr;
    QPointer<EnterpriseProvisioningCreateView> m_sheet;
    // Each provisioning's last press and where its outcome shows: presses on several rows may overlap, and each is
    // told beside its own row, whatever the others came to.
    struct RowOutcome
    {
        PressOutcome *outcome = nullptr;
        std::shared_ptr<PressRun> press;
        EnterpriseProvisioningAction action = EnterpriseProvisioningAction::resendInvite;
        // The row that showed the provisioning when last looked at.
        QPointer<EnterpriseProvisioningRow> row;
    };
    std::map<std::string, RowOutcome> m_outcomes;
    // The failure standing in `m_errorMessage` is a press's, told beside its row rather than above the list.
    bool m_errorBesideRow = false;
    bool m_errorRoomKept = false;
};

} // namespace varnel
