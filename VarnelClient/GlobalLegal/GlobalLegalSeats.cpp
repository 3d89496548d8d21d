/*
 * Creates the widgets that fill the global-legal page. Each method combines the client passed in
 * with the stores or credentials its panel needs, builds a new panel, names it and hands it back.
 * The methods keep no pointer to what they build and pass no parent, so a second call makes a
 * second panel and the caller must put the result under a parent or delete it. The stores are
 * passed on as plain pointers, so they must outlive the panels.
 */
#include "GlobalLegal/GlobalLegalSeats.h"

#include "JurisdictionPack/JurisdictionPackProfessionalView.h"
#include "LegalIDE/LegalIDECapabilityStrip.h"
#include "LocalCounsel/LocalCounselProfessionalView.h"
#include "PrivilegeCustody/PrivilegeCustodyProfessionalView.h"
#include "Professional/ProfessionalAssignmentsView.h"
#include "ServiceOrders/LocalCounselServiceOrderView.h"


namespace varnel {

QWidget *GlobalLegalSeats::legalIDEStrip(const FirmAPIClient &apiClient) const
{
    // The page has no business object: the strip lists what fits the surface, with its buttons disabled.
    auto *strip = new LegalIDECapabilityStrip(LegalIDESurface::globalLegal, std::nullopt, apiClient,
                                              { m_environment.session, m_environment.workspace, m_environment.legalIDE });
    strip->setObjectName(QStringLiteral("globalLegalSeat.legalIDEStrip"));
    return strip;
}

// Needs only the session store; the workspace is not handed over, unlike for the task box, f21 and
// service orders.
QWidget *GlobalLegalSeats::privilegeCustody(const FirmAPIClient &apiClient) const
{
    auto *card = new PrivilegeCustodyProfessionalView(m_environment.session, apiClient);
    card->setObjectName(QStringLiteral("globalLegalSeat.privilegeCustody"));
    return card;
}

QWidget *GlobalLegalSeats::taskBox(const FirmAPIClient &apiClient) const
{
    auto *taskBox = new ProfessionalAssignmentsView(m_environment.session, m_environment.workspace, apiClient);
    taskBox->setObjectName(QStringLiteral("globalLegalSeat.taskBox"));
    return taskBox;
}

QWidget *GlobalLegalSeats::f21(const FirmAPIClient &apiClient) const
{
    auto *f21 = new JurisdictionPackProfessionalView(m_environment.session, m_environment.workspace, apiClient);
    f21->setObjectName(QStringLiteral("globalLegalSeat.f21"));
    return f21;
}

// The one seat that takes nothing from m_environment: the panel is built from the token and
// account of this call, so the caller must have both before asking for it.
QWidget *GlobalLegalSeats::localCounsel(const FirmAPIClient &apiClient, const std::string &token,
                                        const FirmAccount &account) const
{
    auto *panel = new LocalCounselProfessionalView(apiClient, token, account);
    panel->setObjectName(QStringLiteral("globalLegalSeat.localCounsel"));
    return panel;
}

QWidget *GlobalLegalSeats::serviceOrders(const FirmAPIClient &apiClient) const
{
    auto *orders = new LocalCounselServiceOrderView(m_environment.session, m_environment.workspace, apiClient);
    orders->setObjectName(QStringLiteral("globalLegalSeat.serviceOrders"));
    return orders;
}

} // namespace varnel
