#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <stop_token>
#include <type_traits>

namespace varnel {

// Admits a fixed number of operations at a time. A caller that finds no permit free queues; a released permit
// passes straight to the oldest waiter (strict first in, first out). A waiter whose stop token is stopped leaves
// the queue with TransportError(cancelled). Thread-safe; shared by the reads of one load.
class RequestLimiter
{
public:
    explicit RequestLimiter(int maxConcurrent);
    RequestLimiter(const RequestLimiter &) = delete;
    RequestLimiter &operator=(const RequestLimiter &) = delete;

    // Runs the operation while holding one permit; the permit is given back whether it returns or throws.
    template <typename Operation>
    auto withPermit(Operation &&operation, std::stop_token stop = {}) -> std::invoke_result_t<Operation &>
    {
        acquire(stop);
        const Permit held { *this };
        return operation();
    }

    int available() const;
    std::size_t waiting() const;

private:
    struct Waiter
    {
        bool granted = false;
    };
    struct Permit
    {
        RequestLimiter &limiter;
        ~Permit() { limiter.release(); }
    };

    void acquire(std::stop_token stop);
    void release();

    mutable std::mutex m_mutex;
    std::condition_variable_any m_handOff;
    int m_available;
    // Each waiter lives on its own caller's stack while it waits.
    std::deque<Waiter *> m_waiters;
};

// Counts the requests of one load and refuses every one beyond the maximum with the owner's error. Thread-safe:
// the check and the count are one step, so two readers can never both spend the last unit.
class RequestBudget
{
public:
    using SpentError = std::function<std::exception_ptr()>;

    RequestBudget(int maximum, SpentError spentError);
    RequestBudget(const RequestBudget &) = delete;
    RequestBudget &operator=(const RequestBudget &) = delete;

    // Spends one unit before a request is sent; throws the spent error, counting nothing, once all are gone.
    void consume();

    int maximum() const noexcept { return m_maximum; }
    int consumed() const;

private:
    const int m_maximum;
    const SpentError m_spentError;
    mutable std::mutex m_mutex;
    int m_consumed = 0;
};

} // namespace varnel
