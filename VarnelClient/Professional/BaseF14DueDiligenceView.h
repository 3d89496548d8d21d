#pragma once

#include "Professional/BaseF14Contract.h"
#include "Professional/BaseProfessionalAssignment.h"
#include "Transport/FirmAPIClient.h"

#include <QAbstractButton>
#include <QDialog>
#include <QPointer>

#include <functional>
#include <optional>
#include <stop_token>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSplitter;
class QStackedWidget;
class QVBoxLayout;

namespace varnel {

class ActivityLine;
class ChoiceList;
class LazyStack;
class MessageLine;
class OneTimeCodeBroker;
class OneTimeCodeSheet;
class SessionStore;
class UnavailablePlaceholder;
class WorkspaceStore;

// One cell of the list: its code and version, its title, and its evidence line. A button: pressing it, or Space
// or Return while it has focus, selects the cell.
class BaseF14CellRow : public QAbstractButton
{
    Q_OBJECT

public:
    BaseF14CellRow(const BaseF14DueDiligenceCell &cell, QWidget *parent = nullptr);

    const BaseF14DueDiligenceCell &cell() const noexcept { return m_cell; }
    void setSelected(bool selected);
    bool isSelected() const noexcept { return m_selected; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    BaseF14DueDiligenceCell m_cell;
    bool m_selected = false;
};

// The F14 review: the cells the service lists for an investment-transaction assignment, and for the chosen cell a
// candidate outcome with two digests, written under step-up through the screen's own code prompt.
class BaseF14DueDiligenceView : public QDialog
{
    Q_OBJECT

public:
    BaseF14DueDiligenceView(FirmAPIClient apiClient, BaseProfessionalAssignment assignment,
                            std::function<void()> onCompleted, std::function<void()> onNeedsRefresh,
                            SessionStore *session, WorkspaceStore *workspace, QWidget *parent = nullptr);
    ~BaseF14DueDiligenceView() override;

    // `endsWrite`: the reload after a write keeps the write's message and, like the write, runs to its end when the
    // screen goes; any other load stops with the screen. `then` runs when the load is over.
    void loadCells(bool endsWrite = false, std::function<void()> then = {});
    // By value: the cell reviewed is what is sent, whatever the list shows once the press renders.
    void submit(BaseF14DueDiligenceCell cell);
    void selectCell(const BaseF14DueDiligenceCell &cell);

    const std::vector<BaseF14DueDiligenceCell> &cells() const noexcept { return m_cells; }
    const std::optional<BaseF14DueDiligenceCell> &selectedCell() const noexcept { return m_selectedCell; }
    BaseF14DueDiligenceOutcome outcome() const noexcept { return m_outcome; }
    bool isLoading() const noexcept { return m_isLoading; }
    bool isSubmitting() const noexcept { return m_isSubmitting; }
    const std::optional<QString> &message() const noexcept { return m_message; }
    std::vector<BaseF14CellRow *> rows() const;
    OneTimeCodeBroker *totpBroker() const noexcept { return m_broker; }
    OneTimeCodeSheet *codeSheet() const noexcept { return m_codeSheet; }
    QPushButton *submitButton() const noexcept { return m_submit; }

    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QWidget *makeForm();
    void rebuildRows();
    void focusChosenCell();
    // The keyboard that waited where the cells were, while they were read again, goes back to the control it waited
    // from, where that still takes it. False when it cannot.
    bool giveKeyboardBack();
    void restOnOutcomeIfWaiting();
    void render();
    // `toolTip`: the whole text when `message` cuts it.
    void setMessage(std::optional<QString> message, QString toolTip = {});
    // The screen goes: its code prompt and its own load stop.
    void leave();

    FirmAPIClient m_apiClient;
    const BaseProfessionalAssignment m_assignment;
    std::function<void()> m_onCompleted;
    std::function<void()> m_onNeedsRefresh;
    QPointer<SessionStore> m_session;
    QPointer<WorkspaceStore> m_workspace;
    OneTimeCodeBroker *m_broker;
    OneTimeCodeSheet *m_codeSheet;
    std::stop_source m_stop;

    std::vector<BaseF14DueDiligenceCell> m_cells;
    std::optional<BaseF14DueDiligenceCell> m_selectedCell;
    BaseF14DueDiligenceOutcome m_outcome = BaseF14DueDiligenceOutcome::evidenceInsufficient;
    bool m_isLoading = false;
    bool m_isSubmitting = false;
    std::optional<QString> m_message;
    QString m_messageToolTip;

    // Where the keyboard was as the cells gave way to their reading.
    QPointer<QWidget> m_keyboardWaitedOn;
    MessageLine *m_messageLine;
    QStackedWidget *m_content;
    ActivityLine *m_progress;
    QSplitter *m_split;
    UnavailablePlaceholder *m_empty;
    LazyStack *m_rowList;
    ChoiceList *m_rowChoices;
    QStackedWidget *m_formStack;
    QLabel *m_formHeading;
    QComboBox *m_outcomePicker;
    QLineEdit *m_opinionDigest;
    QLineEdit *m_evidenceDigest;
    QPushButton *m_submit;
};

} // namespace varnel
