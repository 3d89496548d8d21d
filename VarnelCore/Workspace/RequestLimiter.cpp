#include "Workspace/RequestLimiter.h"

#include "Transport/TransportError.h"

#include <algorithm>

namespace varnel {

// A limiter without a permit would make every caller wait forever.
RequestLimiter::RequestLimiter(int maxConcurrent) : m_available(std::max(maxConcurrent, 1)) { }

void RequestLimiter::acquire(std::stop_token stop)
{
    std::unique_lock lock(m_mutex);
    if (m_available > 0) {
        --m_available;
        return;
    }
    Waiter self;
    m_waiters.push_back(&self);
    // A permit handed over wins over a stop that arrives at the same moment: it is then held and released as usual.
    if (m_handOff.wait(lock, stop, [&self] { return self.granted; }))
        return;
    m_waiters.erase(std::find(m_waiters.begin(), m_waiters.end(), &self));
    throw TransportError(TransportError::Kind::cancelled);
}

void RequestLimiter::release()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_waiters.empty()) {
            ++m_available;
        } else {
            m_waiters.front()->granted = true;
            m_waiters.pop_front();
        }
    }
    m_handOff.notify_all();
}

int RequestLimiter::available() const
{
    std::lock_guard lock(m_mutex);
    return m_available;
}

std::size_t RequestLimiter::waiting() const
{
    std::lock_guard lock(m_mutex);
    return m_waiters.size();
}

RequestBudget::RequestBudget(int maximum, SpentError spentError)
    : m_maximum(std::max(maximum, 0)), m_spentError(std::move(spentError))
{
}

void RequestBudget::consume()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_consumed < m_maximum) {
            ++m_consumed;
            return;
        }
    }
    std::rethrow_exception(m_spentError());
}

int RequestBudget::consumed() const
{
    std::lock_guard lock(m_mutex);
    return m_consumed;
}

} // namespace varnel
