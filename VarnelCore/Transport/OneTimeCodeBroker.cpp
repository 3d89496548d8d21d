/*
 * Passes a typed code from the main thread to a worker that blocks on a future. The worker's
 * provider call queues the request onto the main thread, which stores a promise and signals that
 * the prompt is presented. Submitting or cancelling moves that promise out, resets the state,
 * emits the signals and only then resolves it. The stored promise is what marks a request as
 * waiting, so at most one waits at a time.
 */
#include "Transport/OneTimeCodeBroker.h"

#include "Transport/TransportError.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <chrono>
#include <memory>

namespace varnel {

namespace {

std::exception_ptr cancellation()
{
    return std::make_exception_ptr(TransportError(TransportError::Kind::cancelled));
}

void wipe(QString &text)
{
    text.fill(QChar(u'\0'));
    text.clear();
}

} // namespace

OneTimeCodeBroker::OneTimeCodeBroker(QObject *parent, OneTimeCodeBrokerRules rules)
    : QObject(parent), m_rules(std::move(rules))
{
}

OneTimeCodeBroker::~OneTimeCodeBroker()
{
    wipe(m_code);
    if (m_waiting) {
        std::promise<std::string> waiting = std::move(*m_waiting);
        m_waiting.reset();
        waiting.set_exception(cancellation());
    }
}

void OneTimeCodeBroker::setCode(const QString &code)
{
    // An unchanged code emits nothing, so a field that writes back what codeChanged gave it does
    // not loop.
    if (code == m_code)
        return;
    m_code = code;
    Q_EMIT codeChanged(m_code);
}

std::future<std::string> OneTimeCodeBroker::requestCode()
{
    if (m_waiting) {
        std::promise<std::string> refused;
        // The refusal travels inside the returned future, so the second caller meets it at get()
        // while the first request's promise and typed code stay untouched.
        refused.set_exception(m_rules.secondRequestError ? m_rules.secondRequestError()
                                                         : std::make_exception_ptr(BaseProfessionalClientError(
                                                               BaseProfessionalClientError::Kind::secondStepUpRejected)));
        return refused.get_future();
    }
    m_waiting.emplace();
    if (!m_code.isEmpty()) {
        // Every request starts with an empty field.
        wipe(m_code);
        Q_EMIT codeChanged(m_code);
    }
    std::future<std::string> answer = m_waiting->get_future();
    m_isPresented = true;
    // The future is already taken here, so a slot that cancels during this signal can move the
    // promise out and the caller still receives the outcome.
    Q_EMIT presentedChanged(true);
    return answer;
}

std::promise<std::string> OneTimeCodeBroker::finish()
{
    // Idle before anyone hears of it, so a slot that cancels or asks again meets a consistent broker.
    std::promise<std::string> waiting = std::move(*m_waiting);
    m_waiting.reset();
    wipe(m_code);
    m_isPresented = false;
    Q_EMIT codeChanged(m_code);
    Q_EMIT presentedChanged(false);
    return waiting;
}

void OneTimeCodeBroker::submit()
{
    if (!m_waiting || (m_rules.acceptsCode && !m_rules.acceptsCode(m_code)))
        return;
    // Copied before finish(), which wipes m_code.
    const std::string typed = m_code.toStdString();
    finish().set_value(typed);
}

void OneTimeCodeBroker::cancel()
{
    if (!m_waiting) {
        if (m_rules.clearsWhenIdle) {
            // Read before the wipe empties the field; setCode() accepts text even with no request
            // waiting.
            const bool hadCode = !m_code.isEmpty();
            wipe(m_code);
            if (hadCode)
                Q_EMIT codeChanged(m_code);
            if (m_isPresented) {
                m_isPresented = false;
                Q_EMIT presentedChanged(false);
            }
        }
        return;
    }
    finish().set_exception(cancellation());
}

OneTimeCodeProvider OneTimeCodeBroker::codeProvider()
{
    return [guard = QPointer<OneTimeCodeBroker>(this)](std::stop_token stop) -> std::string {
        // The guard is read on the main thread only, where the broker lives and dies.
        std::future<std::string> code = waitUnlessStopped(onMainThread([guard] {
                                                              if (!guard)
                                                                  std::rethrow_exception(cancellation());
                                                              return guard->requestCode();
                                                          }),
                                                          stop);
        return waitUnlessStopped(std::move(code), stop);
    };
}

} // namespace varnel
