#pragma once

#include "Session/AccountModels.h"
#include "Transport/FirmAPIClient.h"

#include <string>

class QWidget;

namespace varnel {

class LegalIDECapabilityStore;
class SessionStore;
class WorkspaceStore;

// The stores the root view owns for the life of the window; the hosted panels read them for themselves.
struct GlobalLegalEnvironment
{
    SessionStore *session = nullptr;
    WorkspaceStore *workspace = nullptr;
    LegalIDECapabilityStore *legalIDE = nullptr;
};

// Where the global-legal page gets its hosted panels: one function per seat, each given exactly what that panel
// is created with (the client; the local-counsel reviewer also the token and account). Every seat's widget carries the seat's objectName
// ("globalLegalSeat.<seat>"), which the page and its tests find it by. Virtual so a test can see what each seat
// is handed.
class GlobalLegalSeats
{
public:
    explicit GlobalLegalSeats(GlobalLegalEnvironment environment) : m_environment(environment) { }
    virtual ~GlobalLegalSeats() = default;

    virtual QWidget *legalIDEStrip(const FirmAPIClient &apiClient) const;
    virtual QWidget *privilegeCustody(const FirmAPIClient &apiClient) const;
    virtual QWidget *taskBox(const FirmAPIClient &apiClient) const;
    virtual QWidget *f21(const FirmAPIClient &apiClient) const;
    virtual QWidget *localCounsel(const FirmAPIClient &apiClient, const std::string &token,
                                  const FirmAccount &account) const;
    virtual QWidget *serviceOrders(const FirmAPIClient &apiClient) const;

    const GlobalLegalEnvironment &environment() const noexcept { return m_environment; }

private:
    GlobalLegalEnvironment m_environment;
};

} // namespace varnel
