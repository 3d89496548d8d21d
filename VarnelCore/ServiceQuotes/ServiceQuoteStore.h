#pragma once

#include "ServiceQuotes/ServiceQuoteModels.h"
#include "Transport/FirmProfessionalNativeSession.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace varnel {

class ServiceQuoteServicing;

// The quotes of one bound case behind the quote panel. Main thread only; service calls run on the blocking pool
// and their outcomes are published through the getters and `changed()`. Loads are stamped with a generation and
// the bound case; writes run one at a time; every failure ends as `errorMessage`. A write answered after the panel
// moved to another case changes nothing: that case reads the service's state when it is loaded again.
class ServiceQuoteStore : public QObject
{
    Q_OBJECT

public:
    // A write's answer, on the main thread: true when the service applied it and the store merged the quote.
    using Completion = std::function<void(bool)>;

    explicit ServiceQuoteStore(std::shared_ptr<ServiceQuoteServicing> service, QObject *parent = nullptr);
    // Stops the running calls; their results are dropped.
    ~ServiceQuoteStore() override;

    const std::vector<ServiceQuote> &quotes() const noexcept { return m_quotes; }
    const std::optional<std::string> &selectedQuoteID() const noexcept { return m_selectedQuoteID; }
    // The quote named by selectedQuoteID (none when no quote has it), else the first quote.
    const ServiceQuote *selectedQuote() const;
    const std::vector<ServiceQuoteEvent> &events() const noexcept { return m_events; }
    bool isLoading() const noexcept { return m_isLoading; }
    bool isMutating() const noexcept { return m_isMutating; }
    const std::optional<std::string> &errorMessage() const noexcept { return m_errorMessage; }
    const std::optional<std::string> &successMessage() const noexcept { return m_successMessage; }
    const std::optional<std::string> &boundCaseID() const noexcept { return m_boundCaseID; }
    const std::optional<std::int64_t> &boundCaseVersion() const noexcept { return m_boundCaseVersion; }

    void select(const std::string &quoteID);
    void clear();
    // Binds the case exactly as given (not trimmed) and asks for its quotes.
    void load(const std::string &caseID, std::int64_t caseVersion, const FirmProfessionalNativeSession &session);
    void create(const ServiceQuoteDraft &draft, const FirmProfessionalNativeSession &session, Completion done = {});
    void submit(const ServiceQuote &quote, const FirmProfessionalNativeSession &session, Completion done = {});
    void review(const ServiceQuote &quote, ServiceQuoteReviewDecision decision, const std::string &reviewNote,
                const std::string &conflictCheckReferenceSHA256, const std::string &feePolicyReferenceSHA256,
                const FirmProfessionalNativeSession &session, Completion done = {});
    void issue(const ServiceQuote &quote, const std::string &professionalAuthorityReferenceSHA256,
               const FirmProfessionalNativeSession &session, Completion done = {});
    void recordExternalDecision(const ServiceQuote &quote, ServiceQuoteExternalDecision decision,
                                const std::string &decisionEvidenceSHA256, Instant decidedAt,
                                const FirmProfessionalNativeSession &session, Completion done = {});
    void withdraw(const ServiceQuote &quote, const std::string &reason, const std::string &authorityReferenceSHA256,
                  const FirmProfessionalNativeSession &session, Completion done = {});
    void loadEvents(const ServiceQuote &quote, const FirmProfessionalNativeSession &session);

Q_SIGNALS:
    void changed();

private:
    using Write = std::function<ServiceQuote(const ServiceQuoteServicing &, std::stop_token)>;

    bool canUse(const ServiceQuote &quote, std::initializer_list<ServiceQuoteStatus> statuses, bool reportFailure);
    void mutate(std::string success, const FirmProfessionalNativeSession &session, Write write, Completion done);
    void finishWrite(std::uint64_t run, bool result, const Completion &done);
    // Reads a quote's events; they apply only while that quote (id and version) is still selected and no load or
    // clear has run since. `afterWrite` reports a failure with the post-write prefix while its case is bound.
    void readEvents(const ServiceQuote &quote, const FirmProfessionalNativeSession &session, bool afterWrite,
                    std::function<void()> finished);
    void replace(const ServiceQuote &quote);
    void fail(const std::string &message);

    std::shared_ptr<ServiceQuoteServicing> m_service;
    std::stop_source m_stop;

    std::vector<ServiceQuote> m_quotes;
    std::optional<std::string> m_selectedQuoteID;
    std::vector<ServiceQuoteEvent> m_events;
    bool m_isLoading = false;
    bool m_isMutating = false;
    std::optional<std::string> m_errorMessage;
    std::optional<std::string> m_successMessage;

    std::optional<std::string> m_boundCaseID;
    std::optional<std::int64_t> m_boundCaseVersion;
    std::int64_t m_loadGeneration = 0;
    // Numbers write runs, so only the run that set isMutating clears it.
    std::uint64_t m_writeRun = 0;
};

} // namespace varnel
