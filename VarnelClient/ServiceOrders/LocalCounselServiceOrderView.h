#pragma once

#include "Behaviour/PressOutcome.h"
#include "ServiceOrders/LocalCounselServiceOrders.h"
#include "Theme/MacCard.h"
#include "Transport/FirmAPIClient.h"
#include "Transport/StepUpWrite.h"

#include <QDialog>
#include <QFont>
#include <QPointer>
#include <QString>

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace varnel {

class ActivityLine;
class ClippedLines;
class LazyStack;
class MessageLine;
class NaturalWidthLabel;
class SessionStore;
class StatusPill;
class UnavailablePlaceholder;
class WorkspaceStore;

// "USD 19.99": the code, a space, the amount over 100 truncated toward zero, ".", two digits of the remainder.
QString localCounselMoney(std::int64_t amountMinor, const QString &currency);

// The order and milestone a delivery sheet is for.
struct DeliveryTarget
{
    FirmLocalCounselServiceOrder order;
    FirmLocalCounselServiceMilestone milestone;
};

// How a sheet hands its body and code to the card: the card runs the write and calls `ended` (with the error,
// or null) if the sheet is still there when it ends.
template <typename Body>
using LocalCounselSubmit = std::function<void(const Body &body, const std::string &code,
                                              std::function<void(std::exception_ptr)> ended)>;

// What both sheets share: the key kept across retries, the code cleared after every attempt, the error line.
class LocalCounselWriteSheet : public QDialog
{
    Q_OBJECT

public:
    QLineEdit *idempotencyKeyField() const noexcept { return m_idempotencyKey; }
    QLineEdit *totpField() const noexcept { return m_totp; }
    QPushButton *submitButton() const noexcept { return m_submit; }
    QPushButton *cancelButton() const noexcept { return m_cancel; }
    bool isSubmitting() const noexcept { return m_isSubmitting; }
    const std::optional<QString> &errorMessage() const noexcept { return m_errorMessage; }
    // 6 to 8 characters, each numeric in Unicode's sense; untrimmed.
    bool validTOTP() const;
    void perform();

protected:
    LocalCounselWriteSheet(int width, const QString &title, const QString &caption, const QString &submitTitle,
                           QWidget *parent);
    QLineEdit *addField(const QString &placeholder, const char *objectName);
    void addControls(const QString &idempotencyKey);
    void render();
    virtual bool digestsValid() const = 0;
    virtual void start(const std::string &code, std::function<void(std::exception_ptr)> ended) = 0;

private:
    QVBoxLayout *m_outer;
    // The scrolling body's.
    QVBoxLayout *m_column;
    QLineEdit *m_idempotencyKey = nullptr;
    QLineEdit *m_totp = nullptr;
    QLabel *m_error = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_submit = nullptr;
    QString m_submitTitle;
    bool m_isSubmitting = false;
    std::optional<QString> m_errorMessage;
    // The whole error when its line cuts it.
    QString m_errorToolTip;
};

class LocalCounselTermsConfirmationSheet : public LocalCounselWriteSheet
{
    Q_OBJECT

public:
    LocalCounselTermsConfirmationSheet(FirmLocalCounselServiceOrder order, LocalCounselSubmit<FirmLocalCounselTermsConfirm> submit,
                                       const QString &idempotencyKey, QWidget *parent = nullptr);

    const FirmLocalCounselServiceOrder &order() const noexcept { return m_order; }
    QLineEdit *termsField() const noexcept { return m_terms; }

protected:
    bool digestsValid() const override;
    void start(const std::string &code, std::function<void(std::exception_ptr)> ended) override;

private:
    FirmLocalCounselServiceOrder m_order;
    LocalCounselSubmit<FirmLocalCounselTermsConfirm> m_submitWrite;
    QLineEdit *m_terms;
};

class LocalCounselDeliverySheet : public LocalCounselWriteSheet
{
    Q_OBJECT

public:
    LocalCounselDeliverySheet(DeliveryTarget target, LocalCounselSubmit<FirmLocalCounselMilestoneDelivery> submit,
                              const QString &idempotencyKey, QWidget *parent = nullptr);

    const DeliveryTarget &target() const noexcept { return m_target; }
    QLineEdit *deliveryField() const noexcept { return m_delivery; }
    QLineEdit *evidenceField() const noexcept { return m_evidence; }

protected:
    bool digestsValid() const override;
    void start(const std::string &code, std::function<void(std::exception_ptr)> ended) override;

private:
    DeliveryTarget m_target;
    LocalCounselSubmit<FirmLocalCounselMilestoneDelivery> m_submitWrite;
    QLineEdit *m_delivery;
    QLineEdit *m_evidence;
};

// One milestone: its title wrapped whole, its version, status and amount on one line, and its delivery button
// when it can be delivered. The row paints its texts itself: an order may hold thousands of milestones.
class LocalCounselMilestoneRow : public QWidget
{
    Q_OBJECT

public:
    LocalCounselMilestoneRow(QString title, QString summary, QWidget *parent = nullptr);

    const QString &title() const noexcept { return m_title; }
    const QString &summary() const noexcept { return m_summary; }
    void setTexts(const QString &title, const QString &summary);
    QPushButton *button() const noexcept { return m_button; }
    // The button takes the row's right edge; the texts keep to its left.
    void setButton(QPushButton *button);
    // The title's lines at the row's width, as painted.
    QStringList titleLines() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // What a width makes of the title: how many lines, and whether text was left out.
    struct Title
    {
        int width = -1;
        int lines = 0;
        bool elided = false;
    };
    const Title &titleAt(int textWidth) const;
    int textWidth(int width) const;
    int heightWithTitleLines(int lines) const;
    void nameForAssistiveTechnology();
    QRect titleRect() const;
    QRect summaryRect() const;

    QString m_title;
    QString m_summary;
    const QFont m_titleFont;
    const QFont m_summaryFont;
    const int m_titleLineSpacing;
    const int m_summaryHeight;
    QPushButton *m_button = nullptr;
    // A layout asks for a few widths in turn: each is wrapped once. Only the painted width keeps its lines, as a
    // long order holds thousands of rows.
    mutable std::array<Title, 8> m_titles;
    mutable std::size_t m_nextTitle = 0;
    mutable int m_linesWidth = -1;
    mutable QStringList m_lines;
};

// One order: reference, version, status and total; its milestones; its events once read.
class LocalCounselServiceOrderRow : public QWidget
{
    Q_OBJECT

public:
    explicit LocalCounselServiceOrderRow(QWidget *parent = nullptr);

    void setOrder(const FirmLocalCounselServiceOrder &order, const std::vector<FirmLocalCounselOrderEvent> *events);
    const FirmLocalCounselServiceOrder &order() const noexcept { return m_order; }
    // The texts of the row's event lines, in order (empty when none were read or the page was empty).
    QStringList eventLines() const;
    LazyStack *milestoneList() const noexcept { return m_milestones; }
    ClippedLines *eventList() const noexcept { return m_eventLines; }
    bool showsEvents() const;

Q_SIGNALS:
    void confirmRequested(const FirmLocalCounselServiceOrder &order);
    void eventsRequested(const FirmLocalCounselServiceOrder &order);
    void deliveryRequested(const FirmLocalCounselServiceOrder &order, const FirmLocalCounselServiceMilestone &milestone);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    FirmLocalCounselServiceOrder m_order;
    std::optional<std::vector<FirmLocalCounselOrderEvent>> m_events;
    bool m_rendered = false;
    NaturalWidthLabel *m_reference;
    QLabel *m_summary;
    QPushButton *m_confirm;
    QPushButton *m_eventsButton;
    QWidget *makeMilestone(const FirmLocalCounselServiceMilestone &milestone);
    // Brings a built milestone row to `milestone`, in place: a written milestone keeps its place on the page.
    void showMilestone(LocalCounselMilestoneRow *row, const FirmLocalCounselServiceMilestone &milestone);
    static QString eventLine(const FirmLocalCounselOrderEvent &event);

    LazyStack *m_milestones;
    QWidget *m_eventsBox;
    ClippedLines *m_eventLines;
};

// The commercial service-order queue on the global-legal page. Reads with the native professional session only;
// without one it stays closed and sends nothing. Only its queue read's 401 signs out.
class LocalCounselServiceOrderView : public MacCard
{
    Q_OBJECT

public:
    LocalCounselServiceOrderView(SessionStore *session, WorkspaceStore *workspace, FirmAPIClient apiClient,
                                 QWidget *parent = nullptr);
    ~LocalCounselServiceOrderView() override;

    // A read a press asked for: it runs to its end when the card goes.
    void load();
    // A row's presses (its events, its terms, a milestone's delivery) take their records by value: a press keeps
    // what it acts on whatever the rows show once it renders.
    void loadEvents(FirmLocalCounselServiceOrder order);
    void replace(const FirmLocalCounselServiceOrder &order);
    void openTermsSheet(FirmLocalCounselServiceOrder order);
    void openDeliverySheet(FirmLocalCounselServiceOrder order, FirmLocalCounselServiceMilestone milestone);

    const std::vector<FirmLocalCounselServiceOrder> &orders() const noexcept { return m_orders; }
    const std::map<std::string, std::vector<FirmLocalCounselOrderEvent>> &eventsByOrder() const noexcept
    {
        return m_eventsByOrder;
    }
    bool isLoading() const noexcept { return m_isLoading; }
    const std::optional<QString> &errorMessage() const noexcept { return m_errorMessage; }
    const std::optional<QString> &successMessage() const noexcept { return m_successMessage; }
    QPushButton *refreshButton() const noexcept { return m_refresh; }
    StatusPill *pill() const noexcept { return m_pill; }
    QWidget *shownPanel() const;
    // Rows by index, up to the last built (a batch at a time as they come near the view); one not built yet, above
    // the last rows the keyboard built coming back from after the list, is null.
    std::vector<LocalCounselServiceOrderRow *> rows() const;
    LocalCounselTermsConfirmationSheet *termsSheet() const { return m_termsSheet; }
    LocalCounselDeliverySheet *deliverySheet() const { return m_deliverySheet; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void load(std::stop_token stop);
    void onSessionChanged();
    void applyRows();
    void render();
    using Write = std::function<FirmLocalCounselServiceOrder(const FirmProfessionalNativeSession &,
                                                             const OneTimeCodeProvider &)>;
    // Runs a sheet's write on the blocking pool; the outcome comes back through the card, so a sheet closed
    // mid-write still has its success applied.
    void runWrite(Write write, const std::string &code, std::function<void(std::exception_ptr)> ended,
                  QPointer<QDialog> sheet, QString success, PressOutcome::Pressed control);

    QPointer<SessionStore> m_session;
    QPointer<WorkspaceStore> m_workspace;
    FirmAPIClient m_apiClient;
    std::vector<FirmLocalCounselServiceOrder> m_orders;
    std::map<std::string, std::vector<FirmLocalCounselOrderEvent>> m_eventsByOrder;
    bool m_isLoading = false;
    std::optional<QString> m_errorMessage;
    // The whole error when its line cuts it.
    QString m_errorToolTip;
    std::optional<QString> m_successMessage;
    std::optional<std::string> m_sessionJTI;
    unsigned m_loadGeneration = 0;
    // Stops the read the card's showing started when the card goes.
    std::stop_source m_stop;
    QPointer<LocalCounselTermsConfirmationSheet> m_termsSheet;
    QPointer<LocalCounselDeliverySheet> m_deliverySheet;

    StatusPill *m_pill;
    QPushButton *m_refresh;
    MessageLine *m_error;
    MessageLine *m_success;
    QStackedWidget *m_content;
    UnavailablePlaceholder *m_locked;
    ActivityLine *m_loading;
    UnavailablePlaceholder *m_empty;
    LazyStack *m_list;
    // The feedback lines head the card, above a list of any length: a sheet's success is repeated beside its row.
    PressOutcome *m_pressOutcome = nullptr;
};

} // namespace varnel
