#pragma once

#include "EnterpriseProvisioning/EnterpriseProvisioningDraft.h"
#include "EnterpriseProvisioning/EnterpriseProvisioningModels.h"

#include <QDateTime>
#include <QDialog>

#include <exception>
#include <functional>
#include <optional>
#include <string>

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;

namespace varnel {

// The sheet in which the firm provisions the enterprise edition for one client company. It makes no request:
// `submit` sends the prepared request and reports back once, on the main thread, with no error or the failure.
class EnterpriseProvisioningCreateView : public QDialog
{
    Q_OBJECT

public:
    using Completion = std::function<void(std::exception_ptr)>;
    using Submit = std::function<void(const EnterpriseProvisioningCreateRequest &, Completion)>;
    using Clock = std::function<QDateTime()>;

    EnterpriseProvisioningCreateView(EnterpriseProvisioningOptions options, Submit submit, QWidget *parent = nullptr,
                                     Clock clock = {});

    bool isValid() const;
    bool isSubmitting() const noexcept { return m_isSubmitting; }
    const std::optional<std::string> &errorMessage() const noexcept { return m_errorMessage; }
    const EnterpriseProvisioningDraft &draft() const noexcept { return m_draft; }
    // The end of the sponsorship as the picker holds it (local time).
    const QDateTime &sponsorEndAt() const noexcept { return m_sponsorEndAt; }

    void create();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void chooseClient(int index);
    void chooseDate(QDate date);
    void refreshMinimumDate();
    void render();

    EnterpriseProvisioningOptions m_options;
    Submit m_submit;
    Clock m_clock;
    EnterpriseProvisioningDraft m_draft;
    QDateTime m_sponsorEndAt;
    bool m_isSubmitting = false;
    std::optional<std::string> m_errorMessage;

    QComboBox *m_clientPicker;
    QComboBox *m_planPicker;
    QComboBox *m_lawyerPicker;
    QLineEdit *m_creditCode;
    QLineEdit *m_contactName;
    QLineEdit *m_contactPhone;
    QLineEdit *m_contactEmail;
    QDateEdit *m_datePicker;
    QLabel *m_error;
    QPushButton *m_cancel;
    QPushButton *m_submitButton;
};

} // namespace varnel
