#pragma once

#include "Dlp/DlpExceptionLifecycle.h"
#include "Transport/FirmAPIClient.h"

#include <QFrame>
#include <QWidget>

#include <map>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace varnel {

class ActivityLine;
class DlpExceptionLifecycleStore;
class DlpExceptionLifecycleView;
class LazyStack;
class MessageLine;
class NaturalWidthLabel;
class PressOutcome;
class SessionStore;
class ShownPageStack;
class StatusPill;

// One pending exception: who asked, for which exit and policy, the reason field and the three decisions.
class DlpExceptionCard : public QFrame
{
    Q_OBJECT

public:
    DlpExceptionCard(DlpExceptionLifecycleView *view, const DlpExceptionRequest &request, QWidget *parent = nullptr);

    const DlpExceptionRequest &request() const noexcept { return m_request; }
    void setRequest(const DlpExceptionRequest &request);
    // Texts, pill and the enable table from the view's current state.
    void render();

    QLineEdit *reasonField() const noexcept { return m_reason; }
    QPushButton *approveButton() const noexcept { return m_approve; }
    QPushButton *rejectButton() const noexcept { return m_reject; }
    QPushButton *revokeButton() const noexcept { return m_revoke; }
    StatusPill *pill() const noexcept { return m_pill; }
    bool showsProgress() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void onReasonEdited(const QString &text);

    DlpExceptionLifecycleView *m_view;
    DlpExceptionRequest m_request;
    NaturalWidthLabel *m_id;
    NaturalWidthLabel *m_caption;
    StatusPill *m_pill;
    QLabel *m_exit;
    QLabel *m_policy;
    QLineEdit *m_reason;
    QPushButton *m_approve;
    QPushButton *m_reject;
    QPushButton *m_revoke;
    ActivityLine *m_progress;
};

// The reviewer's screen for pending DLP exceptions, embedded in the approvals page. It owns its store and the
// reasons typed on its cards for as long as it lives; it loads when first shown, when the session's token
// changes and on "刷新", and decides through the store only.
class DlpExceptionLifecycleView : public QWidget
{
    Q_OBJECT

public:
    static constexpr std::size_t maximumReasonLength = 500;

    DlpExceptionLifecycleView(SessionStore *session, FirmAPIClient apiClient, QWidget *parent = nullptr);

    DlpExceptionLifecycleStore *store() const noexcept { return m_store; }
    SessionStore *session() const noexcept { return m_session; }
    QString reason(const std::string &requestID) const;
    void setReason(const std::string &requestID, const QString &text);
    // The cards built so far, in the list's order (cards are built as they come into view).
    std::vector<DlpExceptionCard *> cards() const;
    DlpExceptionCard *card(const std::string &requestID) const;

    bool sessionReady() const;
    bool isOwn(const DlpExceptionRequest &request) const;
    static bool isValidReason(const QString &reason);

    void approve(const DlpExceptionRequest &request);
    void reject(const DlpExceptionRequest &request);
    void revoke(const DlpExceptionRequest &request);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void load();
    void onSessionChanged();
    void render();
    void syncCards();

    SessionStore *m_session;
    DlpExceptionLifecycleStore *m_store;
    std::map<std::string, QString> m_reasons;
    bool m_started = false;
    // The error line heads the panel, above a list of any length: a decision's failure is repeated beside it.
    PressOutcome *m_pressOutcome = nullptr;
    std::optional<std::string> m_keyToken;

    QPushButton *m_refresh;
    MessageLine *m_error;
    ShownPageStack *m_content;
    ActivityLine *m_loading;
    LazyStack *m_list;
    QLabel *m_empty;
};

} // namespace varnel
