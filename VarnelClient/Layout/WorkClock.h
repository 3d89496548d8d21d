#pragma once

#include <QtGlobal>

#include <ctime>

namespace varnel {

// Measures the work the calling thread has done, its own CPU time, for a budget of work per pass of the event loop.
// A wall-clock budget shrinks as other processes take the CPU: on a busy machine each pass would build less and
// less while its layout and painting cost the same, so the same rows would take ever more passes and much more
// work. Measured this way a pass builds as much as on a quiet machine, and holds the window as long relative to the
// rest of what it does.
class WorkClock
{
public:
    void start() noexcept { m_started = now(); }
    void invalidate() noexcept { m_started = -1; }
    bool isValid() const noexcept { return m_started >= 0; }
    // In milliseconds.
    qint64 elapsed() const noexcept { return (now() - m_started) / 1'000'000; }

    // The calling thread's CPU time so far, in nanoseconds.
    static qint64 now() noexcept
    {
        timespec spent {};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &spent);
        return qint64(spent.tv_sec) * 1'000'000'000 + spent.tv_nsec;
    }

private:
    qint64 m_started = -1;
};

} // namespace varnel
