/*
 * Tests CEvent, a set/reset signal whose timed waits take their time from an injected clock. An
 * auto-reset event is consumed by the wait that sees it, while a manual-reset event stays set
 * until Reset. With a manual clock, each test first waits until the waiting thread is registered
 * with the clock, then moves time to decide whether that wait times out. With the system clock,
 * the tests rely on short real sleeps.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "platform/Clock.h"
#include "platform/Events.h"

namespace kestrion {
namespace {

// Real milliseconds a test allows a waiter thread to register with the manual clock.
constexpr std::int64_t kPatienceMs = 2000;

TEST(EventReset, AutoResetWakesOneWaitManualResetStaysSet) {
    auto clock = std::make_shared<CManualClock>();
    CEvent autoEvent(CEvent::Mode::AutoReset, true, clock);
    // Wait(0) polls without blocking: the first call consumes the initial set state, and the
    // second finds it cleared.
    EXPECT_TRUE(autoEvent.Wait(0));
    EXPECT_FALSE(autoEvent.Wait(0)) << "an auto-reset event stayed set after a wait";

    CEvent manual(CEvent::Mode::ManualReset, false, clock);
    manual.Set();
    EXPECT_TRUE(manual.Wait(0));
    EXPECT_TRUE(manual.Wait(0));
    EXPECT_TRUE(manual.IsSet());
    manual.Reset();
    EXPECT_FALSE(manual.Wait(0));
}

TEST(EventReset, OneSetOfAnAutoResetEventReleasesExactlyOneOfTwoWaiters) {
    CEvent event(CEvent::Mode::AutoReset, false, std::make_shared<CSystemClock>());
    std::atomic<int> woken{0};
    auto waiter = [&] {
        if (event.Wait(300))
            ++woken;
    };
    std::thread a(waiter);
    std::thread b(waiter);
    // The 30 ms real sleep lets both threads start waiting before Set; each waits at most 300 ms,
    // so the thread not released times out and woken ends at 1.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    event.Set();
    a.join();
    b.join();
    EXPECT_EQ(woken.load(), 1);
}

TEST(EventTimedWait, TimesOutExactlyAtTheDeadlineOfTheInjectedClock) {
    auto clock = std::make_shared<CManualClock>(true, 1000);
    CEvent event(CEvent::Mode::AutoReset, false, clock);
    std::atomic<int> result{-1};
    std::thread waiter([&] { result = event.Wait(250) ? 1 : 0; });
    ASSERT_TRUE(clock->WaitForWaiters(1, kPatienceMs));
    // The clock starts at 1000, so Wait(250) registers 1000 + 250 = 1250; at 1249 the waiter is
    // still blocked, and the final 1 ms ends it with false.
    EXPECT_EQ(clock->NextDeadline(), 1250);
    clock->Advance(249);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(result.load(), -1);
    clock->Advance(1);
    waiter.join();
    EXPECT_EQ(result.load(), 0);
}

TEST(EventTimedWait, SetFromAnotherThreadEndsAnUnlimitedWait) {
    // The same unlimited wait runs on both clock kinds; with the manual clock nothing advances
    // time, so only Set can end it.
    for (const bool manualClock : {false, true}) {
        std::shared_ptr<IClock> clock =
            manualClock ? std::shared_ptr<IClock>(std::make_shared<CManualClock>())
                        : std::make_shared<CSystemClock>();
        CEvent event(CEvent::Mode::AutoReset, false, clock);
        std::thread setter([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            event.Set();
        });
        EXPECT_TRUE(event.Wait(kInfinite));
        setter.join();
    }
}

TEST(EventPause, PauseEndsEarlyOnlyWhenSet) {
    auto clock = std::make_shared<CManualClock>();  // pauses pass at once
    CEvent abort(CEvent::Mode::ManualReset, false, clock);
    // Unset, the pause runs its full 400 ms on the manual clock; once the event is set, the next
    // pause returns true at once and the time stays at 400.
    EXPECT_FALSE(abort.PauseUnlessSet(400));
    EXPECT_EQ(clock->NowMs(), 400);
    abort.Set();
    EXPECT_TRUE(abort.PauseUnlessSet(400));
    EXPECT_EQ(clock->NowMs(), 400) << "a pause cut short must not use up its time";
}

TEST(EventWaitAny, ReportsWhichEventEndedTheWait) {
    auto clock = std::make_shared<CManualClock>();
    CEvent cancel(CEvent::Mode::AutoReset, false, clock);
    CEvent done(CEvent::Mode::AutoReset, false, clock);
    done.Set();
    // WaitAny returns the position in the list of the event that ended the wait, here done at
    // index 1.
    EXPECT_EQ(CEvent::WaitAny({&cancel, &done}, 0), 1);
    EXPECT_FALSE(done.IsSet()) << "WaitAny must consume the auto-reset event it returns";

    std::atomic<int> index{-2};
    std::thread waiter([&] { index = CEvent::WaitAny({&cancel, &done}, 1000); });
    ASSERT_TRUE(clock->WaitForWaiters(1, kPatienceMs));
    cancel.Set();
    waiter.join();
    EXPECT_EQ(index.load(), 0);

    // The previous WaitAny consumed the auto-reset cancel, so neither event is set and jumping to
    // the 50 ms deadline ends the wait with -1.
    std::thread timeout([&] { index = CEvent::WaitAny({&cancel, &done}, 50); });
    ASSERT_TRUE(clock->WaitForWaiters(1, kPatienceMs));
    ASSERT_TRUE(clock->AdvanceToNextDeadline());
    timeout.join();
    EXPECT_EQ(index.load(), -1);
}

}  // namespace
}  // namespace kestrion
