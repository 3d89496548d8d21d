#pragma once

#include "PrivilegeCustody/PrivilegeCustodyRecords.h"
#include "Theme/MacCard.h"
#include "Transport/FirmAPIClient.h"
#include "Transport/StepUpWrite.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QWidget;

namespace varnel {

class LazyStack;
class MessageLine;
class NaturalWidthLabel;
class PressOutcome;
class SessionStore;
class StatusPill;

// One assignment of the queue: its matter, status and conflict state, and "选择" for one whose conflict is cleared.
class PrivilegeCustodyAssignmentRow : public QWidget
{
    Q_OBJECT

public:
    explicit PrivilegeCustodyAssignmentRow(const PrivilegeCustodyProfessionalAssignment &assignment,
                                           QWidget *parent = nullptr);

    const PrivilegeCustodyProfessionalAssignment &assignment() const noexcept { return m_assignment; }
    void setAssignment(const PrivilegeCustodyProfessionalAssignment &assignment);
    // The card's busy state; "选择" needs an assignment that can take an opinion and an idle card.
    void setIdle(bool idle);
    QPushButton *selectButton() const noexcept { return m_select; }
    StatusPill *pill() const noexcept { return m_pill; }
    QString statusLine() const;

Q_SIGNALS:
    // `withPointer`: 选择 was clicked, not pressed from the keyboard.
    void selectRequested(const PrivilegeCustodyProfessionalAssignment &assignment, bool withPointer);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void render();

    PrivilegeCustodyProfessionalAssignment m_assignment;
    bool m_idle = true;
    QLabel *m_matter;
    QLabel *m_status;
    StatusPill *m_pill;
    QPushButton *m_select;
    // The pointer went down on 选择 since its last click or key.
    bool m_pointerDown = false;
};

// The reviewer's privilege-custody card on the global-legal page: the queue, the entries of the assignment chosen
// and one opinion per entry under step-up. The one-time code is typed into the form beforehand and read when the
// service's challenge arrives. Identifiers come only from the service's lists; the conflict state is read-only.
class PrivilegeCustodyProfessionalView : public MacCard
{
    Q_OBJECT

public:
    PrivilegeCustodyProfessionalView(SessionStore *sessionStore, FirmAPIClient apiClient, QWidget *parent = nullptr);
    ~PrivilegeCustodyProfessionalView() override;

    void load();
    // By value: a press keeps the record it acts on whatever the rows show once it renders.
    void select(PrivilegeCustodyProfessionalAssignment assignment);
    void submitOpinion();

    const std::vector<PrivilegeCustodyProfessionalAssignment> &assignments() const noexcept { return m_assignments; }
    const std::vector<PrivilegeCustodyProfessionalEntry> &entries() const noexcept { return m_entries; }
    const std::optional<std::string> &selectedAssignmentID() const noexcept { return m_selectedAssignmentID; }
    const std::optional<std::string> &selectedEntryID() const noexcept { return m_selectedEntryID; }
    PrivilegeCustodyProfessionalOutcome outcome() const noexcept { return m_outcome; }
    PrivilegeCustodyProfessionalTreatment treatment() const noexcept { return m_treatment; }
    bool isLoading() const noexcept { return m_isLoading; }
    bool isSubmitting() const noexcept { return m_isSubmitting; }
    const std::optional<QString> &errorMessage() const noexcept { return m_errorMessage; }
    const std::optional<QString> &successMessage() const noexcept { return m_successMessage; }
    std::vector<PrivilegeCustodyAssignmentRow *> rows() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void loadThen(std::function<void()> then);
    // Steps 2 to 7 of a selection; a user's choice clears the success line, the re-opening after a write keeps it.
    void open(const PrivilegeCustodyProfessionalAssignment &assignment, bool keepSuccess, std::function<void()> then);
    void finishSubmission();
    void showOutcome();
    // Brings `opened`, what a choice in the queue made from the keyboard opened, into view below the queue.
    void showUnderChoice(QWidget *opened);
    OneTimeCodeProvider fieldCodeProvider();
    void render();
    void renderEntryPicker();

    QPointer<SessionStore> m_sessionStore;
    FirmAPIClient m_apiClient;
    std::vector<PrivilegeCustodyProfessionalAssignment> m_assignments;
    std::vector<PrivilegeCustodyProfessionalEntry> m_entries;
    std::optional<std::string> m_selectedAssignmentID;
    std::optional<std::string> m_selectedEntryID;
    PrivilegeCustodyProfessionalOutcome m_outcome = PrivilegeCustodyProfessionalOutcome::needsInformation;
    PrivilegeCustodyProfessionalTreatment m_treatment = PrivilegeCustodyProfessionalTreatment::undetermined;
    bool m_isLoading = false;
    bool m_isSubmitting = false;
    std::optional<QString> m_errorMessage;
    // The last failure's whole text.
    QString m_wholeError;
    std::optional<QString> m_successMessage;
    bool m_appeared = false;
    // The choice select() is about to open was made with the pointer.
    bool m_chosenWithPointer = false;
    // Stops the calls still running when the card goes away.
    std::stop_source m_stop;
    // Where the code field's text goes when the card does, for a write still waiting for its challenge.
    std::shared_ptr<std::string> m_codeLeftBehind = std::make_shared<std::string>();

    QPushButton *m_refresh;
    QLabel *m_emptyQueue;
    QScrollArea *m_queueScroll;
    LazyStack *m_list;
    QWidget *m_divider;
    QLabel *m_entriesHeading;
    QLabel *m_noEntries;
    QWidget *m_form;
    QComboBox *m_entryPicker;
    QComboBox *m_outcomePicker;
    QComboBox *m_treatmentPicker;
    QLineEdit *m_reasoning;
    QLineEdit *m_evidence;
    QLineEdit *m_totp;
    QPushButton *m_submit;
    MessageLine *m_success;
    MessageLine *m_error;
    PressOutcome *m_pressOutcome = nullptr;
};

} // namespace varnel
