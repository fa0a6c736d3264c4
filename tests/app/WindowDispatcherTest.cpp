// Window endpoints handled on one thread, and the headless loop that drives them with its
// timers: delivery order, closing, the dispatcher's end, posts from other threads, and
// messages before timers.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "app/AppTestSupport.h"
#include "app/HeadlessFrame.h"
#include "app/WindowDispatcher.h"

namespace kestrion {
namespace {

struct Delivered {
    EndpointId window;
    std::uint32_t id;
    std::uint64_t wParam;
    bool operator==(const Delivered&) const = default;
};

// Records what it is handed; can post a follow-up while handling.
class CRecordingHandler : public IWindowHandler {
public:
    explicit CRecordingHandler(std::vector<Delivered>& log) : log_(log) {}
    void OnWindowMessage(EndpointId self, Message& message) override {
        log_.push_back({self, message.id, message.wParam});
        if (followUp != 0)
            PostMessage(self, std::exchange(followUp, 0), 99);
    }
    std::uint32_t followUp = 0;

private:
    std::vector<Delivered>& log_;
};

TEST(WindowDispatcherTest, DeliversInPostOrderAcrossWindowsAndLaterPostsOnTheNextDrain) {
    std::atomic<int> wakes{0};
    CWindowDispatcher dispatcher([&] { ++wakes; });
    std::vector<Delivered> log;
    CRecordingHandler a(log);
    CRecordingHandler b(log);
    const EndpointId wa = dispatcher.Open(a);
    const EndpointId wb = dispatcher.Open(b);
    EXPECT_NE(wa, wb);
    EXPECT_TRUE(IsWindow(wa));

    EXPECT_FALSE(dispatcher.HasQueued());
    EXPECT_EQ(dispatcher.Drain(), 0u);
    ASSERT_TRUE(PostMessage(wa, WM_APP + 1, 1));
    ASSERT_TRUE(PostMessage(wb, WM_APP + 2, 2));
    // A sent message is queued like a posted one and answered with 0 at once.
    EXPECT_EQ(SendMessage(wa, WM_APP + 3, 3), 0);
    EXPECT_EQ(wakes.load(), 3);
    EXPECT_TRUE(log.empty()) << "nothing runs before the owner drains";
    EXPECT_TRUE(dispatcher.HasQueued());

    a.followUp = WM_APP + 4;
    EXPECT_EQ(dispatcher.Drain(), 3u);
    EXPECT_EQ(log, (std::vector<Delivered>{
                       {wa, WM_APP + 1, 1}, {wb, WM_APP + 2, 2}, {wa, WM_APP + 3, 3}}));
    // What a handler posted waits for the next drain.
    EXPECT_TRUE(dispatcher.HasQueued());
    EXPECT_EQ(dispatcher.Drain(), 1u);
    EXPECT_EQ(log.back(), (Delivered{wa, WM_APP + 4, 99}));
    EXPECT_FALSE(dispatcher.WaitUntil(CWindowDispatcher::Clock::now()));

    // Posts from another thread wake a waiting owner.
    std::thread poster([wb] { PostMessage(wb, WM_APP + 5, 5); });
    EXPECT_TRUE(dispatcher.WaitUntil(CWindowDispatcher::Clock::now() + std::chrono::seconds(20)));
    poster.join();
    EXPECT_EQ(dispatcher.Drain(), 1u);
    EXPECT_EQ(log.back(), (Delivered{wb, WM_APP + 5, 5}));
}

TEST(WindowDispatcherTest, ClosedWindowsAndAGoneDispatcherTakeNoMessagesAndFreeTheirPayloads) {
    std::vector<Delivered> log;
    CRecordingHandler a(log);
    CRecordingHandler b(log);
    auto record = std::make_shared<int>(7);
    EndpointId wa = 0;
    {
        CWindowDispatcher dispatcher;
        wa = dispatcher.Open(a);
        const EndpointId wb = dispatcher.Open(b);
        ASSERT_TRUE(PostMessage(wb, WM_APP + 1, 0, 0, Payload::Shared(record)));
        ASSERT_TRUE(PostMessage(wa, WM_APP + 2));
        EXPECT_EQ(record.use_count(), 2);
        dispatcher.Close(wb);
        dispatcher.Close(wb);  // harmless
        EXPECT_FALSE(dispatcher.IsOpen(wb));
        EXPECT_FALSE(IsWindow(wb));
        EXPECT_FALSE(PostMessage(wb, WM_APP + 3));
        // The message queued for the closed window is dropped with its payload.
        EXPECT_EQ(dispatcher.Drain(), 1u);
        EXPECT_EQ(log, (std::vector<Delivered>{{wa, WM_APP + 2, 0}}));
        EXPECT_EQ(record.use_count(), 1);

        // Queued when the dispatcher goes: freed with it.
        ASSERT_TRUE(PostMessage(wa, WM_APP + 4, 0, 0, Payload::Shared(record)));
        EXPECT_EQ(record.use_count(), 2);
    }
    EXPECT_EQ(record.use_count(), 1);
    EXPECT_FALSE(IsWindow(wa));
    EXPECT_FALSE(PostMessage(wa, WM_APP + 5, 0, 0, Payload::Shared(record)));
    EXPECT_EQ(record.use_count(), 1);
    EXPECT_EQ(log.size(), 1u);
}

TEST(HeadlessLoopTest, MessagesComeBeforeDueTimersAndTimersRepeatUntilKilled) {
    CHeadlessLoop loop;
    std::vector<Delivered> log;
    CRecordingHandler handler(log);
    const EndpointId window = loop.Dispatcher().Open(handler);
    std::vector<int> fired;
    std::int64_t firedAtMs = 0;
    int owner = 0;
    loop.SetTimerHandler(&owner, [&](int id) {
        fired.push_back(id);
        firedAtMs = CHeadlessLoop::NowMs();
        if (fired.size() == 3)
            loop.KillTimer(&owner, id);
    });

    // Nothing to do: the deadline passes.
    EXPECT_FALSE(loop.PumpOnce(CHeadlessLoop::NowMs()));

    loop.SetTimer(&owner, 5, 1);
    EXPECT_TRUE(loop.HasTimers(&owner));
    // Once the timer is due a message still goes first.
    ASSERT_TRUE(apptest::PumpUntil(loop, [&] { return !fired.empty(); }));
    ASSERT_TRUE(PostMessage(window, WM_APP + 1));
    while (CHeadlessLoop::NowMs() <= firedAtMs + 1) std::this_thread::yield();  // due again
    ASSERT_TRUE(loop.PumpOnce(CHeadlessLoop::NowMs() + 1000));
    EXPECT_EQ(log.size(), 1u);
    EXPECT_EQ(fired.size(), 1u);

    ASSERT_TRUE(apptest::PumpUntil(loop, [&] { return fired.size() == 3; }));
    EXPECT_FALSE(loop.HasTimers(&owner)) << "killed by its own handler";
    EXPECT_EQ(fired, (std::vector<int>{5, 5, 5}));
    apptest::PumpFor(loop, 20);
    EXPECT_EQ(fired.size(), 3u);

    // An owner's timers go with it.
    loop.SetTimer(&owner, 6, 1);
    loop.RemoveTimers(&owner);
    EXPECT_FALSE(loop.HasTimers(&owner));
    apptest::PumpFor(loop, 20);
    EXPECT_EQ(fired.size(), 3u);
    loop.Dispatcher().Close(window);
}

}  // namespace
}  // namespace kestrion
