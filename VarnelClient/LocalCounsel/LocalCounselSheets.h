#pragma once

#include "LocalCounsel/LocalCounselRecords.h"
#include "LocalCounsel/LocalCounselRequests.h"
#include "Session/AccountModels.h"
#include "Transport/FirmAPIClient.h"
#include "Transport/SingleUseGrant.h"

#include <QDialog>
#include <QPointer>

#include <functional>
#include <optional>

class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace varnel {

class MessageLine;
class SegmentedPicker;

// What the two local-counsel sheets share: the frame (title, "关闭", note), the fields, the error line and the
// submit button. A write runs on behalf of `writeOwner` (the panel), not the sheet: closing the sheet does not
// cancel it, and its completion still reaches the panel; only what the sheet shows is dropped with the sheet.
class LocalCounselSheet : public QDialog
{
    Q_OBJECT

public:
    bool isSubmitting() const noexcept { return m_isSubmitting; }
    const std::optional<QString> &errorMessage() const noexcept { return m_errorMessage; }
    QPushButton *submitButton() const noexcept { return m_submit; }
    virtual bool valid() const = 0;
    virtual void submit() = 0;

protected:
    LocalCounselSheet(FirmAPIClient apiClient, std::string token, FirmAccount account, QObject *writeOwner,
                      const QString &title, const QString &note, int minimumWidth, int spacing, QWidget *parent);

    QLineEdit *addField(const QString &label, const char *objectName);
    SegmentedPicker *addPicker(const QStringList &titles, const char *objectName);
    void finishLayout(const QString &submitTitle, const char *submitName);
    void render();
    // Runs the write off the main thread; `accept` takes the answer on the main thread and returns the error text
    // that refuses it, or nothing when it was handed on.
    template <typename Work, typename Accept>
    void runWrite(Work work, Accept accept);

    QVBoxLayout *column() const noexcept { return m_column; }

    const FirmAPIClient m_apiClient;
    const std::string m_token;
    const FirmAccount m_account;
    QPointer<QObject> m_writeOwner;

private:
    QVBoxLayout *m_outer;
    // The scrolling body's.
    QVBoxLayout *m_column;
    bool m_isSubmitting = false;
    std::optional<QString> m_errorMessage;
    // The whole error when its line cuts it.
    QString m_errorToolTip;
    MessageLine *m_error = nullptr;
    QPushButton *m_submit = nullptr;
};

// "异人冲突检查": a manager records the conflict-check result of one queue entry.
class LocalCounselConflictSheet : public LocalCounselSheet
{
    Q_OBJECT

public:
    LocalCounselConflictSheet(FirmAPIClient apiClient, std::string token, FirmAccount account,
                              LocalCounselConflictTodo item, std::function<void()> completed, QObject *writeOwner,
                              QWidget *parent = nullptr);

    const LocalCounselConflictTodo &item() const noexcept { return m_item; }
    QString decision() const;
    bool valid() const override;
    LocalCounselConflictCheckRequest makeRequest() const;
    void submit() override;

private:
    const LocalCounselConflictTodo m_item;
    std::function<void()> m_completed;
    SegmentedPicker *m_decision;
    QLineEdit *m_reference;
    QLineEdit *m_sourceID;
    QLineEdit *m_ruleVersion;
    QLineEdit *m_evidenceSHA256;
};

// "指定 reviewer 受控意见": the assigned reviewer records a controlled opinion on one engagement.
class LocalCounselOpinionSheet : public LocalCounselSheet
{
    Q_OBJECT

public:
    LocalCounselOpinionSheet(FirmAPIClient apiClient, std::string token, FirmAccount account,
                             LocalCounselEngagement item, std::function<void(const LocalCounselOpinion &)> completed,
                             QObject *writeOwner, QWidget *parent = nullptr, InstantClock now = systemNow);

    const LocalCounselEngagement &item() const noexcept { return m_item; }
    QString decision() const;
    Instant validUntil() const noexcept { return m_validUntil; }
    bool valid() const override;
    LocalCounselOpinionRequest makeRequest() const;
    void submit() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    const LocalCounselEngagement m_item;
    std::function<void(const LocalCounselOpinion &)> m_completed;
    InstantClock m_now;
    Instant m_validUntil;
    SegmentedPicker *m_decision;
    QLineEdit *m_jurisdiction;
    QLineEdit *m_opinionSHA256;
    QLineEdit *m_conditionsSHA256;
    QLineEdit *m_sourceID;
    QLineEdit *m_ruleVersion;
    QLineEdit *m_evidenceSHA256;
    QDateTimeEdit *m_validUntilPicker;
};

} // namespace varnel
