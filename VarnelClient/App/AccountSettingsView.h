#pragma once

#include "Layout/PageScaffold.h"

#include <QWidget>

class QVBoxLayout;

namespace varnel {

class SessionStore;
struct FirmAccount;

// Read-only account page: the firm's profile, the signed-in account and how the client keeps and syncs it.
class AccountSettingsView : public QWidget
{
    Q_OBJECT

public:
    explicit AccountSettingsView(SessionStore *session, QWidget *parent = nullptr);

private:
    void render();
    QWidget *makeHeader();
    QWidget *firmProfileCard(const FirmAccount &account);
    QWidget *currentAccountCard(const FirmAccount &account);
    QWidget *securityCard();

    SessionStore *m_session;
    QVBoxLayout *m_column;
    QWidget *m_body = nullptr;
};

// One label/value line of the settings cards; the value is shown verbatim, at most two lines.
class SettingsInfoRow : public InfoRow
{
    Q_OBJECT

public:
    SettingsInfoRow(const QString &label, const QString &value, QWidget *parent = nullptr);
};

} // namespace varnel
