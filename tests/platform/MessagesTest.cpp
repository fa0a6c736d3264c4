/*
 * Tests the message layer: payloads that own a record or share it, posting and sending to window
 * and thread endpoints, thread queues that exist only after EnsureMessageQueue, timed waits on an
 * injected clock, and the CMessageThread loop. CMessageProbe stands in as the receiving endpoint,
 * so tests can check what arrived, answer sends, or hold them. Each payload carries a Tracked
 * record whose destructor bumps a shared counter. After each delivery, refusal or teardown, the
 * test reads that counter to see how many records have been freed.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/MessageProbe.h"
#include "platform/MessageThread.h"
#include "platform/Messages.h"

namespace kestrion {
namespace {

constexpr std::int64_t kPatienceMs = 2000;  // real time; only reached when a test fails

// A record that counts its own destruction, to prove payloads are freed exactly once.
struct Tracked {
    // The counter is held by shared_ptr, so it stays alive for as long as any Tracked refers to
    // it, even if the test's own handle is dropped first.
    explicit Tracked(std::shared_ptr<std::atomic<int>> counter, int value = 0)
        : deaths(std::move(counter)), value(value) {}
    ~Tracked() { ++*deaths; }
    std::shared_ptr<std::atomic<int>> deaths;
    int value;
};

std::shared_ptr<std::atomic<int>> NewCounter() {
    return std::make_shared<std::atomic<int>>(0);
}

// An owned payload answers Get and Take only for its exact type; a wrong-type Take returns null
// and leaves the record in place. A successful Take hands ownership to the caller and empties the
// payload, so a second Take gets null. The counter stays at 0 until the caller's unique_ptr is
// reset.
TEST(MessagePayload, OwnedRecordIsTakenOnceAndOnlyAsItsOwnType) {
    auto deaths = NewCounter();
    Payload payload = Payload::Make<Tracked>(deaths, 7);
    EXPECT_TRUE(payload.Holds<Tracked>());
    EXPECT_FALSE(payload.Holds<int>());
    EXPECT_EQ(payload.Get<int>(), nullptr);
    EXPECT_EQ(payload.Take<int>(), nullptr);
    ASSERT_NE(payload.Get<Tracked>(), nullptr);
    EXPECT_EQ(payload.Get<Tracked>()->value, 7);

    std::unique_ptr<Tracked> taken = payload.Take<Tracked>();
    ASSERT_NE(taken, nullptr);
    EXPECT_FALSE(payload.HasValue());
    EXPECT_EQ(payload.Take<Tracked>(), nullptr);
    EXPECT_EQ(deaths->load(), 0);
    taken.reset();
    EXPECT_EQ(deaths->load(), 1);
}

// A shared payload refuses Take, because the record is shared and cannot become unique, but Get
// still returns the very same pointer. The record dies only when both the test's handle and the
// payload have let go. TakeShared then turns an owned payload into a shared_ptr and empties it;
// that record is freed on reset, bringing the count to 2.
TEST(MessagePayload, SharedRecordIsFreedByTheLastHolder) {
    auto deaths = NewCounter();
    auto record = std::make_shared<Tracked>(deaths);
    Payload payload = Payload::Shared(record);
    EXPECT_EQ(payload.Take<Tracked>(), nullptr) << "a shared record cannot become unique";
    EXPECT_EQ(payload.Get<Tracked>(), record.get());
    record.reset();
    EXPECT_EQ(deaths->load(), 0);
    payload.Reset();
    EXPECT_EQ(deaths->load(), 1);

    Payload owned = Payload::Make<Tracked>(deaths);
    std::shared_ptr<Tracked> converted = owned.TakeShared<Tracked>();
    ASSERT_NE(converted, nullptr);
    EXPECT_FALSE(owned.HasValue());
    converted.reset();
    EXPECT_EQ(deaths->load(), 2);
}

// Posted messages carry wParam, lParam and the payload unchanged (lParam -22 stays signed) and are
// marked not sent. WaitNext(0) returns nothing at once when the queue is empty. The record lives
// inside the probe's returned entry, so it is freed only when `first` is reset.
TEST(MessagePosting, ThreadProbeReceivesNumbersAndRecordInOrder) {
    CMessageProbe thread(EndpointKind::Thread);
    auto deaths = NewCounter();
    ASSERT_TRUE(
        PostThreadMessage(thread.Id(), WM_APP + 1, 11, -22, Payload::Make<Tracked>(deaths, 5)));
    ASSERT_TRUE(PostThreadMessage(thread.Id(), WM_APP + 2));

    auto first = thread.WaitNext(kPatienceMs);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->message.id, WM_APP + 1);
    EXPECT_EQ(first->message.wParam, 11u);
    EXPECT_EQ(first->message.lParam, -22);
    EXPECT_FALSE(first->sent);
    ASSERT_NE(first->message.payload.Get<Tracked>(), nullptr);
    EXPECT_EQ(first->message.payload.Get<Tracked>()->value, 5);
    auto second = thread.WaitNext(kPatienceMs);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->message.id, WM_APP + 2);
    EXPECT_FALSE(thread.WaitNext(0));
    first.reset();
    EXPECT_EQ(deaths->load(), 1);
}

// Both probes are destroyed at the end of the inner scope, so every call below targets a closed
// endpoint, and id 0 is refused as well. Each of the four failed deliveries must still free its
// payload, which gives the count of 4. SendMessage to a dead window answers 0.
TEST(MessagePosting, PostToAnEndpointThatIsGoneFailsAndFreesTheRecord) {
    auto deaths = NewCounter();
    EndpointId window = 0;
    EndpointId thread = 0;
    {
        CMessageProbe windowProbe(EndpointKind::Window);
        CMessageProbe threadProbe(EndpointKind::Thread);
        window = windowProbe.Id();
        thread = threadProbe.Id();
        EXPECT_TRUE(IsWindow(window));
    }
    EXPECT_FALSE(IsWindow(window));
    EXPECT_FALSE(PostMessage(window, WM_APP, 0, 0, Payload::Make<Tracked>(deaths)));
    EXPECT_FALSE(PostThreadMessage(thread, WM_APP, 0, 0, Payload::Make<Tracked>(deaths)));
    EXPECT_FALSE(PostThreadMessage(0, WM_APP, 0, 0, Payload::Make<Tracked>(deaths)));
    EXPECT_EQ(SendMessage(window, WM_APP, 0, 0, Payload::Make<Tracked>(deaths)), 0);
    EXPECT_EQ(deaths->load(), 4);
}

// Ids of the two kinds are not interchangeable: a thread post to a window and a window post to a
// thread queue both fail and free their records, and neither probe queues anything.
TEST(MessagePosting, ThreadAndWindowMessagesDoNotCross) {
    CMessageProbe window(EndpointKind::Window);
    CMessageProbe thread(EndpointKind::Thread);
    auto deaths = NewCounter();
    EXPECT_FALSE(PostThreadMessage(window.Id(), WM_APP, 0, 0, Payload::Make<Tracked>(deaths)));
    EXPECT_FALSE(PostMessage(thread.Id(), WM_APP, 0, 0, Payload::Make<Tracked>(deaths)));
    EXPECT_FALSE(IsWindow(thread.Id()));
    EXPECT_TRUE(IsThreadQueue(thread.Id()));
    EXPECT_EQ(deaths->load(), 2);
    EXPECT_EQ(window.Pending() + thread.Pending(), 0u);
}

// Once the first probe is destroyed, its id must neither be handed out again nor still count as a
// window.
TEST(MessagePosting, IdentifiersAreNeverReused) {
    EndpointId old = 0;
    {
        CMessageProbe probe;
        old = probe.Id();
    }
    CMessageProbe next;
    EXPECT_NE(next.Id(), old);
    EXPECT_FALSE(IsWindow(old));
}

// SetSendResult fixes what the probe answers, and the send is recorded with `sent` set. With
// HoldSends(true) the sender must stay blocked until ReplyToSend; `returned` still being false
// after WaitFor proves it. The reply value, -9, becomes SendMessage's result.
TEST(MessageSending, SenderGetsTheAnswerAndWaitsForIt) {
    CMessageProbe window;
    window.SetSendResult(42);
    EXPECT_EQ(SendMessage(window.Id(), WM_APP + 3, 1), 42);
    auto recorded = window.WaitNext(0);
    ASSERT_TRUE(recorded);
    EXPECT_TRUE(recorded->sent);
    EXPECT_EQ(recorded->message.id, WM_APP + 3);

    window.HoldSends(true);
    std::atomic<bool> returned{false};
    std::int64_t result = 0;
    // `result` is a plain integer written by the sender thread; reading it after join is ordered
    // by the join.
    std::thread sender([&] {
        result = SendMessage(window.Id(), WM_APP + 4);
        returned = true;
    });
    ASSERT_TRUE(window.WaitFor(WM_APP + 4, kPatienceMs));
    EXPECT_FALSE(returned.load()) << "SendMessage returned before the window answered";
    ASSERT_TRUE(window.ReplyToSend(-9));
    sender.join();
    EXPECT_EQ(result, -9);
}

// The id is captured by value because the probe is destroyed while the sender still waits.
// `result` starts at 1, so reading 0 shows that the send returned 0 when the window closed, and
// did not just skip the write.
TEST(MessageSending, ClosingTheWindowReleasesAHeldSender) {
    auto window = std::make_unique<CMessageProbe>();
    window->HoldSends(true);
    std::int64_t result = 1;
    std::thread sender([&, id = window->Id()] { result = SendMessage(id, WM_APP, 0, 0); });
    ASSERT_TRUE(window->WaitFor(WM_APP, kPatienceMs));
    window.reset();
    sender.join();
    EXPECT_EQ(result, 0);
}

// GetCurrentThreadId serves as the thread's endpoint id. The first post happens before
// EnsureMessageQueue and must fail, freeing one record; `queueMade` is set after it, so the main
// thread reads the count only once that post is done. The spin on `mayEnd` keeps the thread alive
// while two more posts land in its queue, unread. Ending the thread must free both, making 3, and
// a later post to its id fails and frees the fourth.
TEST(ThreadQueue, ThreadWithoutQueueRefusesPostsAndEndingItFreesWhatWasLeft) {
    auto deaths = NewCounter();
    std::atomic<EndpointId> id{0};
    std::atomic<bool> postRefused{false};
    std::atomic<bool> queueMade{false};
    std::atomic<bool> mayEnd{false};
    std::thread thread([&] {
        id = GetCurrentThreadId();
        // No queue yet: a post must fail, as for a thread that never asked for one.
        postRefused = !PostThreadMessage(id, WM_APP, 0, 0, Payload::Make<Tracked>(deaths));
        EnsureMessageQueue();
        queueMade = true;
        while (!mayEnd) std::this_thread::yield();
    });
    while (!queueMade) std::this_thread::yield();
    EXPECT_TRUE(postRefused.load());
    EXPECT_EQ(deaths->load(), 1);
    ASSERT_TRUE(PostThreadMessage(id, WM_APP + 1, 0, 0, Payload::Make<Tracked>(deaths)));
    ASSERT_TRUE(PostThreadMessage(id, WM_APP + 2, 0, 0, Payload::Make<Tracked>(deaths)));
    mayEnd = true;
    thread.join();
    EXPECT_EQ(deaths->load(), 3) << "messages left in a dead thread's queue leaked";
    EXPECT_FALSE(PostThreadMessage(id, WM_APP, 0, 0, Payload::Make<Tracked>(deaths)));
    EXPECT_EQ(deaths->load(), 4);
}

// WaitForWaiters makes sure the getter is already blocked before time moves, and its deadline
// reads 500. Advancing 499 and then sleeping 20 ms of real time gives a wrong early wake-up a
// chance to show; `outcome` must keep its initial -1. Only the last millisecond ends the wait,
// with Timeout.
TEST(ThreadQueue, TimedGetEndsOnTheInjectedClockOnly) {
    auto clock = std::make_shared<CManualClock>();
    std::atomic<int> outcome{-1};
    std::thread thread([&] {
        Message message;
        outcome = static_cast<int>(GetMessageTimeout(message, 500, *clock));
    });
    ASSERT_TRUE(clock->WaitForWaiters(1, kPatienceMs));
    EXPECT_EQ(clock->NextDeadline(), 500);
    clock->Advance(499);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(outcome.load(), -1) << "gave up before its time-out";
    clock->Advance(1);
    thread.join();
    EXPECT_EQ(outcome.load(), static_cast<int>(WaitResult::Timeout));
}

// Posts made right after Start must reach the handler. Quit's code comes back from ExitCode after
// Join, and Id resets to 0. `seen` is filled on the loop thread and read only after Join. A post
// to the old id then fails.
TEST(MessageThreadLoop, HandlesEveryMessageInOrderUntilQuit) {
    std::vector<std::uint64_t> seen;
    CMessageThread thread;
    ASSERT_TRUE(thread.Start([&](Message& m) { seen.push_back(m.wParam); }, "test-loop"));
    const EndpointId id = thread.Id();
    ASSERT_NE(id, 0u);
    // Posted right after Start: must not be lost.
    for (std::uint64_t i = 0; i < 100; ++i) ASSERT_TRUE(PostThreadMessage(id, WM_APP, i));
    ASSERT_TRUE(thread.Quit(7));
    thread.Join();
    EXPECT_EQ(thread.ExitCode(), 7);
    EXPECT_EQ(thread.Id(), 0u);
    ASSERT_EQ(seen.size(), 100u);
    for (std::uint64_t i = 0; i < 100; ++i) EXPECT_EQ(seen[i], i);
    EXPECT_FALSE(PostThreadMessage(id, WM_APP));
}

// Four threads each post 1..500 with their index in lParam. lastBySender starts at 0, so each
// sender's first expected number is 1. Only the loop thread touches it; any gap or swap within one
// sender counts as out of order. Quit is posted after all senders are joined, and every one of the
// 2000 messages must still be handled.
TEST(MessageThreadLoop, ConcurrentSendersAllArriveInEachSendersOrder) {
    constexpr int kSenders = 4;
    constexpr std::uint64_t kEach = 500;
    std::vector<std::uint64_t> lastBySender(kSenders, 0);
    std::atomic<int> outOfOrder{0};
    std::atomic<std::uint64_t> total{0};
    CMessageThread thread;
    ASSERT_TRUE(thread.Start([&](Message& m) {
        const auto sender = static_cast<std::size_t>(m.lParam);
        if (m.wParam != lastBySender[sender] + 1)
            ++outOfOrder;
        lastBySender[sender] = m.wParam;
        ++total;
    }));
    std::vector<std::thread> senders;
    for (int s = 0; s < kSenders; ++s) {
        senders.emplace_back([&, s] {
            for (std::uint64_t i = 1; i <= kEach; ++i) {
                PostThreadMessage(thread.Id(), WM_APP, i, s);
            }
        });
    }
    for (auto& sender : senders) sender.join();
    thread.Quit();
    thread.Join();
    EXPECT_EQ(total.load(), kSenders * kEach);
    EXPECT_EQ(outOfOrder.load(), 0);
}

}  // namespace
}  // namespace kestrion
