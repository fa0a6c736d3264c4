/*
 * Tests the clock abstraction through its uses. A manual clock either lets pauses pass at once by
 * moving its own time, or blocks sleepers until the test advances time past their deadlines. A
 * scoped guard swaps the installed current clock and puts it back. The system clock's timed wait
 * is also checked. In the strict case the test waits until the sleeper is registered before it
 * reads the deadline or moves time.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "platform/Clock.h"

namespace kestrion {
namespace {

TEST(ManualClock, PausesPassAtOnceOnlyWhenAsked) {
    // With pauses passing at once and a start of 10, a sleep of 5000 moves the clock itself to 10
    // + 5000 = 5010 without blocking.
    auto fast = std::make_shared<CManualClock>(true, 10);
    fast->SleepMs(5000);
    EXPECT_EQ(fast->NowMs(), 5010);

    auto strict = std::make_shared<CManualClock>(false);
    std::atomic<bool> woke{false};
    std::thread sleeper([&] {
        strict->SleepMs(300);
        woke = true;
    });
    // Without this wait, Advance could run before SleepMs records its deadline of 0 + 300, and
    // NextDeadline would have nothing to report.
    ASSERT_TRUE(strict->WaitForWaiters(1, 2000));
    EXPECT_EQ(strict->NextDeadline(), 300);
    // 299 is one short of the deadline of 300, so after a brief real pause the sleeper must still
    // be asleep.
    strict->Advance(299);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(woke.load());
    EXPECT_TRUE(strict->AdvanceToNextDeadline());
    sleeper.join();
    EXPECT_TRUE(woke.load());
    EXPECT_EQ(strict->Waiters(), 0u);
    // With no waiter left there is no deadline to jump to, so the call reports false.
    EXPECT_FALSE(strict->AdvanceToNextDeadline());
}

TEST(ManualClock, NeverRunsBackwards) {
    CManualClock clock(true, 100);
    // Neither a target before now nor a negative step moves the clock back from 100.
    clock.AdvanceTo(50);
    clock.Advance(-10);
    EXPECT_EQ(clock.NowMs(), 100);
    // An infinite span gives no deadline, while a zero span gives the current time.
    EXPECT_EQ(clock.DeadlineAfter(kInfinite), kNoDeadline);
    EXPECT_EQ(clock.DeadlineAfter(0), 100);
}

TEST(InstalledClock, ScopedClockReplacesAndRestores) {
    const std::shared_ptr<IClock> before = CurrentClock();
    {
        auto manual = std::make_shared<CManualClock>();
        ScopedClock scope(manual);
        EXPECT_EQ(CurrentClock(), manual);
    }
    EXPECT_EQ(CurrentClock(), before);
}

TEST(SystemClock, TimedWaitLastsAtLeastItsTimeOut) {
    CSystemClock clock;
    std::mutex mutex;
    std::condition_variable cv;
    std::unique_lock lock(mutex);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(clock.WaitUntil(
        lock, cv, clock.DeadlineAfter(30), [] { return false; }, WaitKind::Timeout));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(29));
}

}  // namespace
}  // namespace kestrion
