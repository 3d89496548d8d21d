#pragma once

#include "LawKnowledge/ControlledLawRetrieval.h"
#include "Transport/FirmAPIClient.h"
#include "Workspace/WorkspaceModels.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace varnel {

class LazyStack;
class MessageLine;
class UnavailablePlaceholder;

// The notice shown before one search: who processes the question and under which terms, the two warnings and
// the two confirmations. Any way it closes, the page forgets the disclosure.
class ControlledLawNoticeSheet : public QDialog
{
    Q_OBJECT

public:
    ControlledLawNoticeSheet(const ControlledLawSearchDisclosure &disclosure, QWidget *parent);

    QCheckBox *processorBox() const noexcept { return m_processorBox; }
    QCheckBox *minimizationBox() const noexcept { return m_minimizationBox; }
    QPushButton *confirmButton() const noexcept { return m_confirm; }
    QPushButton *cancelButton() const noexcept { return m_cancel; }
    void setWorking(bool working);

Q_SIGNALS:
    void confirmed();

private:
    void updateConfirm();

    QCheckBox *m_processorBox;
    QCheckBox *m_minimizationBox;
    QPushButton *m_confirm;
    QPushButton *m_cancel;
    bool m_working = false;
};

// The knowledge page: the workspace's knowledge cards, and one abstract legal question at a time sent to the
// outside law search, each time only after its own notice was read and both confirmations were given.
class ControlledLawKnowledgeView : public QWidget
{
    Q_OBJECT

public:
    ControlledLawKnowledgeView(std::vector<FirmRecord> records, FirmAPIClient apiClient, std::string token,
                               QWidget *parent = nullptr);
    ~ControlledLawKnowledgeView() override;

    // A new workspace load: the cards change, nothing else does.
    void setRecords(std::vector<FirmRecord> records);
    const std::vector<FirmRecord> &records() const noexcept { return m_records; }

    void beginDisclosure();
    void confirmAndSearch(const ControlledLawSearchDisclosure &disclosure);
    static QWidget *disclosureLine(const QString &label, const QString &value, QWidget *parent = nullptr);

    QString query() const;
    bool isWorking() const noexcept { return m_isWorking; }
    const std::optional<QString> &errorMessage() const noexcept { return m_errorMessage; }
    const std::optional<ControlledLawSearchResult> &result() const noexcept { return m_result; }
    const std::optional<ControlledLawSearchDisclosure> &pendingDisclosure() const noexcept
    {
        return m_pendingDisclosure;
    }
    const std::optional<ControlledLawSearchParameters> &pendingParameters() const noexcept
    {
        return m_pendingParameters;
    }
    bool hasActiveTask() const noexcept { return m_activeTask != nullptr; }

    QPlainTextEdit *queryField() const noexcept { return m_queryField; }
    QComboBox *statusPicker() const noexcept { return m_statusPicker; }
    QComboBox *effectLevelPicker() const noexcept { return m_effectLevelPicker; }
    QPushButton *searchButton() const noexcept { return m_searchButton; }
    ControlledLawNoticeSheet *noticeSheet() const { return m_sheet; }
    QWidget *resultCard() const noexcept { return m_resultCard; }
    LazyStack *cardList() const noexcept { return m_cardList; }

Q_SIGNALS:
    // Something the page shows changed (for tests waiting on a call).
    void stateChanged();

protected:
    void hideEvent(QHideEvent *event) override;

private:
    struct Task
    {
        std::stop_source stop;
    };

    QWidget *makeHeader();
    QWidget *makeSearchCard();
    QWidget *makeKnowledgeSection();
    void startTask(const std::shared_ptr<Task> &task);
    void cancelActiveTask();
    void finishTask(const std::shared_ptr<Task> &task, std::exception_ptr failure);
    void presentSheet();
    void sheetClosed(ControlledLawNoticeSheet *sheet);
    void leave();
    void renderSearch();
    void renderResult();
    void renderRecords();
    void growQueryField();

    std::vector<FirmRecord> m_records;
    FirmAPIClient m_apiClient;
    std::string m_token;

    bool m_isWorking = false;
    std::optional<QString> m_errorMessage;
    std::optional<ControlledLawSearchResult> m_result;
    std::optional<ControlledLawSearchDisclosure> m_pendingDisclosure;
    std::optional<ControlledLawSearchParameters> m_pendingParameters;
    std::shared_ptr<Task> m_activeTask;

    QPlainTextEdit *m_queryField = nullptr;
    QComboBox *m_statusPicker = nullptr;
    QComboBox *m_effectLevelPicker = nullptr;
    QPushButton *m_searchButton = nullptr;
    MessageLine *m_errorLine = nullptr;
    QWidget *m_resultCard = nullptr;
    QVBoxLayout *m_resultItems = nullptr;
    UnavailablePlaceholder *m_noCards = nullptr;
    LazyStack *m_cardList = nullptr;
    QPointer<ControlledLawNoticeSheet> m_sheet;
};

} // namespace varnel
