#pragma once

#include "Transport/StepUpWrite.h"

#include "Transport/TransportError.h"

#include <QCoreApplication>
#include <QObject>
#include <QString>

#include <chrono>

#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace varnel {

// For a worker: waits for `future`, ending with "操作已取消。" as soon as `stop` is requested.
template <typename T>
T waitUnlessStopped(std::future<T> future, std::stop_token stop)
{
    while (future.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
        if (stop.stop_requested())
            throw TransportError(TransportError::Kind::cancelled);
    }
    return future.get();
}

// For a worker: runs `work` on the main thread (where the widgets it reads live) and gives its result or error.
template <typename Work>
auto onMainThread(Work work) -> std::future<decltype(work())>
{
    using Result = decltype(work());
    auto answer = std::make_shared<std::promise<Result>>();
    std::future<Result> result = answer->get_future();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [work = std::move(work), answer]() mutable {
            try {
                answer->set_value(work());
            } catch (...) {
                answer->set_exception(std::current_exception());
            }
        },
        Qt::QueuedConnection);
    return result;
}

// Where the features' prompts differ.
struct OneTimeCodeBrokerRules
{
    // What a second request meets while one waits; unset, BaseProfessionalClientError(secondStepUpRejected).
    std::function<std::exception_ptr()> secondRequestError;
    // A cancel with nothing waiting also empties the field and hides the sheet.
    bool clearsWhenIdle = false;
    // The codes submit() may hand over; unset, whatever was typed (the write checks it). Any other code leaves
    // the request waiting and changes nothing.
    std::function<bool(const QString &)> acceptsCode;
};

// The in-memory one-time-code prompt of one screen, on the main thread. A write on a worker asks it for a code
// through codeProvider() and waits; the screen shows its sheet while isPresented() holds. submit() hands the
// typed code over, cancel() ends the wait with "操作已取消。"; both wipe the code and close the sheet before the
// write goes on. Destroying the broker cancels, so no write waits on a screen that is gone.
class OneTimeCodeBroker : public QObject
{
    Q_OBJECT

public:
    explicit OneTimeCodeBroker(QObject *parent = nullptr, OneTimeCodeBrokerRules rules = {});
    ~OneTimeCodeBroker() override;

    bool isPresented() const noexcept { return m_isPresented; }
    bool isWaiting() const noexcept { return m_waiting.has_value(); }
    const QString &code() const noexcept { return m_code; }
    void setCode(const QString &code);

    // Shows the sheet and returns the code to come. While a request waits, a second one fails at once with
    // secondStepUpRejected and the first keeps waiting.
    std::future<std::string> requestCode();
    // No effect without a waiting request, nor for a code the rules do not accept.
    void submit();
    void cancel();

    // For a write's worker: asks requestCode() on the main thread and waits for its answer. A stop, or a broker
    // gone before it could ask, ends with "操作已取消。".
    OneTimeCodeProvider codeProvider();

Q_SIGNALS:
    void presentedChanged(bool isPresented);
    void codeChanged(const QString &code);

private:
    // Takes the waiting request out and returns to idle; the caller resumes it.
    std::promise<std::string> finish();

    OneTimeCodeBrokerRules m_rules;
    bool m_isPresented = false;
    QString m_code;
    std::optional<std::promise<std::string>> m_waiting;
};

} // namespace varnel
