/*
 * Tests the two guards on workspace requests: a limiter that caps how many operations run at once,
 * and a budget that caps how many are made in total. The limiter tests hold permits with a Gate,
 * wait through eventually() until the other threads have reached the wanted state, and only then
 * open the gate. Without that wait, the outcome would depend on thread scheduling.
 */
#include "Workspace/WorkspacePerformance.h"

#include "Transport/TransportError.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

using namespace varnel;
using namespace std::chrono_literals;

namespace {

// An operation that runs until the test opens its gate.
class Gate
{
public:
    // May be called once per gate, as a second set_value would throw.
    void open() { m_opened.set_value(); }
    void wait() const { m_wait.wait(); }

private:
    std::promise<void> m_opened;
    // Initialised from m_opened, which must therefore stay declared first. A shared_future lets
    // wait() be const and be called more than once.
    std::shared_future<void> m_wait = m_opened.get_future().share();
};

// Polls every millisecond and gives up after five seconds, so a state that never comes is reported
// as false instead of looping for good.
bool eventually(const std::function<bool()> &condition)
{
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

} // namespace

TEST(RequestLimiterTest, FourRunAtOnceAndAFifthWaitsForAHandOver)
{
    WorkspaceRequestLimiter limiter;
    std::vector<Gate> gates(4);
    std::atomic<int> running { 0 };
    std::vector<std::jthread> holders;
    // Four holders use up the default number of permits, each blocked on its own gate so that they
    // can be released one at a time.
    for (Gate &gate : gates)
        holders.emplace_back([&] { limiter.withPermit([&] { ++running; gate.wait(); }); });
    ASSERT_TRUE(eventually([&] { return running == 4; }));
    EXPECT_EQ(limiter.available(), 0);

    // -1 means the fifth operation has not run yet; no free count takes that value.
    std::atomic<int> availableWhenFifthRan { -1 };
    std::jthread fifth([&] { limiter.withPermit([&] { availableWhenFifthRan = limiter.available(); }); });
    ASSERT_TRUE(eventually([&] { return limiter.waiting() == 1; }));
    EXPECT_EQ(availableWhenFifthRan, -1);

    gates[0].open();
    fifth.join();
    // The permit went straight to the waiter, never through the free count.
    EXPECT_EQ(availableWhenFifthRan, 0);

    // The three remaining permits have no waiter to go to, so after the joins the free count is
    // back at 4.
    for (std::size_t i = 1; i < gates.size(); ++i)
        gates[i].open();
    for (auto &thread : holders)
        thread.join();
    EXPECT_EQ(limiter.available(), 4);
    EXPECT_EQ(limiter.waiting(), 0u);
}

TEST(RequestLimiterTest, WaitersAreServedFirstInFirstOut)
{
    RequestLimiter limiter(1);
    Gate holder;
    std::jthread holding([&] { limiter.withPermit([&] { holder.wait(); }); });
    ASSERT_TRUE(eventually([&] { return limiter.available() == 0; }));

    std::mutex orderMutex;
    std::vector<char> order;
    // The name is captured by value because the parameter is gone once the lambda returns, while
    // the thread runs on.
    auto waiter = [&](char name) {
        return std::jthread([&, name] {
            limiter.withPermit([&] {
                std::lock_guard lock(orderMutex);
                order.push_back(name);
            });
        });
    };
    std::vector<std::jthread> waiters;
    for (char name : { 'A', 'B', 'C' }) {
        waiters.push_back(waiter(name));
        const std::size_t queued = waiters.size();
        // The next thread starts only after this one is queued; otherwise the threads could arrive
        // in any order and the expected A, B, C would be luck.
        ASSERT_TRUE(eventually([&] { return limiter.waiting() == queued; }));
    }
    holder.open();
    for (auto &thread : waiters)
        thread.join();
    EXPECT_EQ(order, std::vector<char>({ 'A', 'B', 'C' }));
    EXPECT_EQ(limiter.available(), 1);
}

TEST(RequestLimiterTest, AThrowingOperationGivesItsPermitBack)
{
    RequestLimiter limiter(1);
    // With a single permit, one lost to the exception would leave the next withPermit call waiting
    // forever.
    EXPECT_THROW(limiter.withPermit([]() -> int { throw std::runtime_error("boom"); }), std::runtime_error);
    EXPECT_EQ(limiter.withPermit([] { return 7; }), 7);
    EXPECT_EQ(limiter.available(), 1);
}

TEST(RequestLimiterTest, AStoppedWaiterLeavesTheQueueCancelled)
{
    RequestLimiter limiter(1);
    Gate holder;
    std::jthread holding([&] { limiter.withPermit([&] { holder.wait(); }); });
    ASSERT_TRUE(eventually([&] { return limiter.available() == 0; }));

    std::stop_source stop;
    std::atomic<bool> ran { false };
    // Carries the outcome out of the waiting thread; a null pointer means that withPermit returned
    // normally.
    std::promise<std::exception_ptr> outcome;
    std::jthread waiting([&] {
        try {
            limiter.withPermit([&] { ran = true; }, stop.get_token());
            outcome.set_value(nullptr);
        } catch (...) {
            outcome.set_value(std::current_exception());
        }
    });
    ASSERT_TRUE(eventually([&] { return limiter.waiting() == 1; }));
    stop.request_stop();
    // Blocks until the waiter has left. The gate is still closed, so the stop request is what ends
    // the wait, not a freed permit.
    const std::exception_ptr error = outcome.get_future().get();
    ASSERT_TRUE(error);
    try {
        std::rethrow_exception(error);
    } catch (const TransportError &e) {
        EXPECT_EQ(e.kind(), TransportError::Kind::cancelled);
    } catch (...) {
        ADD_FAILURE() << "not a cancellation";
    }
    EXPECT_FALSE(ran);
    EXPECT_EQ(limiter.waiting(), 0u);

    // The permit it never got still goes to the next caller.
    holder.open();
    holding.join();
    EXPECT_EQ(limiter.available(), 1);
}

TEST(RequestBudgetTest, RefusesBeyondTheMaximumWithTheOwnersError)
{
    WorkspaceRequestBudget budget;
    // 52 is the default maximum. The refused 53rd call is not counted, so consumed() stays at 52.
    for (int i = 0; i < 52; ++i)
        budget.consume();
    try {
        budget.consume();
        ADD_FAILURE() << "the 53rd request was allowed";
    } catch (const FirmAPIError &e) {
        EXPECT_EQ(e, FirmAPIError(FirmAPIError::Kind::requestBudgetExceeded));
        EXPECT_EQ(e.message(), "工作区请求超过客户端安全预算。");
    }
    EXPECT_EQ(budget.consumed(), 52);

    struct OtherError : std::exception
    {
    };
    // The owner supplies both the maximum and a function that makes the error, so the budget
    // itself is not tied to FirmAPIError.
    RequestBudget other(2, [] { return std::make_exception_ptr(OtherError()); });
    other.consume();
    other.consume();
    EXPECT_THROW(other.consume(), OtherError);
}

TEST(RequestBudgetTest, ConcurrentReadersNeverOverspend)
{
    WorkspaceRequestBudget budget;
    std::atomic<int> granted { 0 };
    std::atomic<int> refused { 0 };
    {
        // The inner scope ends the readers' lifetime: each jthread joins in its destructor, so
        // both counters are final when they are read. Eight threads with 20 attempts make 160, of
        // which 52 are granted and 108 refused, however the threads interleave.
        std::vector<std::jthread> readers;
        for (int t = 0; t < 8; ++t) {
            readers.emplace_back([&] {
                for (int i = 0; i < 20; ++i) {
                    try {
                        budget.consume();
                        ++granted;
                    } catch (const FirmAPIError &) {
                        ++refused;
                    }
                }
            });
        }
    }
    EXPECT_EQ(granted, 52);
    EXPECT_EQ(refused, 160 - 52);
}
