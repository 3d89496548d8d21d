#pragma once

#include "GlobalLegal/GlobalLegalReadiness.h"
#include "GlobalLegal/GlobalLegalSeats.h"
#include "Session/AccountModels.h"
#include "Transport/FirmAPIClient.h"
#include "Workspace/FirmSection.h"

#include <QList>
#include <QWidget>

#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>

class QPushButton;
class QVBoxLayout;

namespace varnel {

class LazyStack;
class MacCard;

// One work surface of a fixed card; only the F05/F06 card's rows carry a status label.
struct GlobalLegalSurface
{
    std::string_view name;
    std::string_view detail;
    std::string_view statusLabel = {};
};

// One of the page's fifteen fixed cards, in the order the page shows them.
struct GlobalLegalFixedCard
{
    enum class Kind { reviewCard, lockedCard, tradeControlCard, gateCard };

    std::string_view code;
    Kind kind;
    std::string_view title;
    std::string_view statusLabel; // empty: none
    std::span<const GlobalLegalSurface> surfaces;
    std::span<const std::string_view> items; // the gate card's conditions
    std::string_view note;
    bool noteIsWarning;
};

// The global-legal hub: one scrolling column that says what the firm client takes on and what stays closed, and
// hosts the professional panels. It keeps no state and sends nothing itself; the navigation buttons only change
// the selected section. Every visit builds a new one; when it is discarded, every panel it hosts goes with it.
class GlobalLegalReadinessView : public QWidget
{
    Q_OBJECT

public:
    // Writes the shell's selected section.
    using SectionSelection = std::function<void(FirmSection)>;

    // The panels come from `seats`. The Legal IDE strip is built with the page; the panels below the first screen
    // one per pass of the event loop once the page has first been painted, each starting its reads as it appears.
    GlobalLegalReadinessView(SectionSelection selection, FirmAPIClient apiClient, std::string token,
                             FirmAccount account, std::shared_ptr<const GlobalLegalSeats> seats,
                             QWidget *parent = nullptr);

    QList<QPushButton *> navigationButtons() const { return m_navigationButtons; }

    static MacCard *capabilityCard(const GlobalLegalCapability &capability);
    QPushButton *navigationButton(const QString &title, const QString &icon, FirmSection section);

    static std::span<const std::string_view> gateItems();
    static std::span<const GlobalLegalSurface> reviewSurfaces();
    static std::span<const GlobalLegalSurface> tradeControlSurfaces();
    static std::span<const GlobalLegalSurface> dataAIGovernanceSurfaces();
    static std::span<const GlobalLegalSurface> workforceSurfaces();
    static std::span<const GlobalLegalSurface> taxFinanceSurfaces();
    static std::span<const GlobalLegalSurface> intellectualPropertySurfaces();
    static std::span<const GlobalLegalSurface> productConsumerSurfaces();
    static std::span<const GlobalLegalSurface> integrityCompetitionSurfaces();
    static std::span<const GlobalLegalSurface> esgSupplyChainSurfaces();
    static std::span<const GlobalLegalSurface> investmentTransactionSurfaces();
    static std::span<const GlobalLegalSurface> disputeCrisisExitSurfaces();
    static std::span<const GlobalLegalSurface> legalUpdatesTrainingSurfaces();
    static std::span<const GlobalLegalSurface> fileTranslationDeliverySurfaces();
    static std::span<const GlobalLegalSurface> globalLegalAssistantSurfaces();
    static std::span<const GlobalLegalFixedCard> fixedCards();
    static MacCard *fixedCard(const GlobalLegalFixedCard &card);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildNextSeat();
    QWidget *makeHeader();
    MacCard *makeNoticeCard();
    static LazyStack *makeCapabilityGrid();
    static LazyStack *makeFixedCards(const QString &name, std::initializer_list<std::string_view> codes);
    MacCard *makeCollaborationCard();

    SectionSelection m_selection;
    FirmAPIClient m_apiClient;
    std::string m_token;
    FirmAccount m_account;
    std::shared_ptr<const GlobalLegalSeats> m_seats;
    QVBoxLayout *m_column = nullptr;
    // Where the next hosted panel goes in the column, and how many there are yet to build.
    int m_nextSeatAt = 0;
    int m_seatsBuilt = 0;
    QList<QPushButton *> m_navigationButtons;
};

} // namespace varnel
