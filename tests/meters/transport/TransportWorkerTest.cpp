/*
 * Checks CTransportWorker, which runs one job at a time handed over through Handover, together
 * with an optional completion, on its own thread, then sets DoneEvent and turns idle. State goes
 * from kNotStarted to kIdle on Start, and is kBusy from the moment of hand-over until the job is
 * done. It becomes kEnded after Stop or after a start-up job that ends the thread. Stop gives a
 * running job a grace period before calling the cancel hook, and Restart swaps a stuck thread for
 * a fresh idle one. The events use a real clock, and every wait is bounded by kPatienceMs.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "meters/transport/TransportWorker.h"
#include "platform/Clock.h"
#include "platform/Events.h"

namespace kestrion {
namespace {

constexpr std::int64_t kPatienceMs = 2000;

// Real time, so event waits and Stop's grace period take real milliseconds.
std::shared_ptr<IClock> RealClock() {
    return std::make_shared<CSystemClock>();
}

std::int64_t ElapsedMs(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 since)
        .count();
}

TEST(TransportWorker, RunsAJobAndItsCompletionOnItsOwnThreadThenTurnsIdle) {
    CTransportWorker worker("WorkerThread");
    EXPECT_EQ(worker.State(), CTransportWorker::kNotStarted);
    ASSERT_TRUE(worker.Start());
    EXPECT_EQ(worker.State(), CTransportWorker::kIdle);
    // The thread id is non-zero while the worker runs and 0 again after Stop.
    EXPECT_NE(worker.ThreadId(), 0u);
    EXPECT_FALSE(worker.Start()) << "a running worker must refuse a second start";

    std::thread::id jobThread;
    // A shared counter numbers the job and the completion: 1 then 2 shows the completion ran after
    // the job.
    std::atomic<int> order{0};
    int jobOrder = 0;
    int completionOrder = 0;
    int stateDuringJob = 0;
    ASSERT_TRUE(worker.Handover(
        [&] {
            jobThread = std::this_thread::get_id();
            stateDuringJob = worker.State();
            jobOrder = ++order;
        },
        [&] { completionOrder = ++order; }));
    // DoneEvent is set only after the completion has run.
    ASSERT_TRUE(worker.DoneEvent().Wait(kPatienceMs));
    EXPECT_NE(jobThread, std::this_thread::get_id());
    EXPECT_EQ(stateDuringJob, CTransportWorker::kBusy);
    EXPECT_EQ(jobOrder, 1);
    EXPECT_EQ(completionOrder, 2);
    EXPECT_TRUE(worker.IsIdle());

    worker.Stop();
    EXPECT_EQ(worker.State(), CTransportWorker::kEnded);
    EXPECT_EQ(worker.ThreadId(), 0u);
    // After Stop even a hand-over with only a job is refused.
    EXPECT_FALSE(worker.Handover([] {}));
}

TEST(TransportWorker, BusyWorkerRefusesASecondJobFromTheMomentOfHandOver) {
    CTransportWorker worker("WorkerThread");
    ASSERT_TRUE(worker.Start());
    // A manual-reset event keeps the first job running until the test releases it.
    CEvent release(CEvent::Mode::ManualReset, false, RealClock());
    std::atomic<int> firstRuns{0};
    std::atomic<int> secondRuns{0};
    ASSERT_TRUE(worker.Handover([&] {
        ++firstRuns;
        release.Wait(kPatienceMs);
    }));
    // Even before the worker has picked the first job up, it counts as busy.
    EXPECT_EQ(worker.State(), CTransportWorker::kBusy);
    // The second job is refused and never runs, as secondRuns confirms after the first finishes.
    EXPECT_FALSE(worker.Handover([&] { ++secondRuns; }));
    release.Set();
    ASSERT_TRUE(worker.DoneEvent().Wait(kPatienceMs));
    worker.Stop();
    EXPECT_EQ(firstRuns.load(), 1);
    EXPECT_EQ(secondRuns.load(), 0);
}

TEST(TransportWorker, StartUpJobRunsFirstAndCanEndTheThread) {
    CTransportWorker worker("ReaderThread");
    std::atomic<bool> ran{false};
    // With a start-up job and true as third argument, the thread ends by itself after that job.
    ASSERT_TRUE(worker.Start([&] { ran = true; }, {}, true));
    const auto start = std::chrono::steady_clock::now();
    while (worker.State() != CTransportWorker::kEnded && ElapsedMs(start) < kPatienceMs) {
        std::this_thread::yield();
    }
    EXPECT_TRUE(ran.load());
    EXPECT_EQ(worker.State(), CTransportWorker::kEnded);
    // An ended worker can be started again, unlike a running one.
    ASSERT_TRUE(worker.Start()) << "an ended worker may be started again";
    EXPECT_TRUE(worker.IsIdle());
}

TEST(TransportWorker, StopCancelsAStuckJobOnlyAfterItsGracePeriod) {
    // One job waits 50 ms, inside the 200 ms grace; the other waits 60 s and only ends because the
    // cancel hook sets its event.
    for (const bool jobEndsByItself : {true, false}) {
        SCOPED_TRACE(jobEndsByItself);
        CTransportWorker worker("WorkerThread");
        CEvent stuck(CEvent::Mode::ManualReset, false, RealClock());
        std::atomic<int> cancels{0};
        worker.SetCancelHook([&] {
            ++cancels;
            stuck.Set();
        });
        ASSERT_TRUE(worker.Start());
        std::atomic<bool> jobStarted{false};
        ASSERT_TRUE(worker.Handover([&, jobEndsByItself] {
            jobStarted = true;
            stuck.Wait(jobEndsByItself ? 50 : 60000);
        }));
        while (!jobStarted) std::this_thread::yield();
        const auto start = std::chrono::steady_clock::now();
        worker.Stop(200);
        const auto elapsed = ElapsedMs(start);
        EXPECT_EQ(worker.State(), CTransportWorker::kEnded);
        if (jobEndsByItself) {
            EXPECT_EQ(cancels.load(), 0) << "a job that ends within the grace was cancelled";
        } else {
            EXPECT_GE(cancels.load(), 1);
            // 190 allows timer slack on the 200 ms grace. Under 1500 shows the cancel ended the
            // job long before its 60 s wait.
            EXPECT_GE(elapsed, 190);
            EXPECT_LT(elapsed, 1500);
        }
    }
}

TEST(TransportWorker, RestartReplacesAStuckThreadWithAnIdleOne) {
    CTransportWorker worker("WorkerThread");
    CEvent stuck(CEvent::Mode::ManualReset, false, RealClock());
    // The cancel hook frees the stuck job, so Restart can end the old thread.
    worker.SetCancelHook([&] { stuck.Set(); });
    ASSERT_TRUE(worker.Start());
    const EndpointId first = worker.ThreadId();
    ASSERT_TRUE(worker.Handover([&] { stuck.Wait(60000); }));
    ASSERT_TRUE(worker.Restart());
    EXPECT_TRUE(worker.IsIdle());
    EXPECT_NE(worker.ThreadId(), first);
    // The old thread's message queue is gone, so nothing can still be sent to it.
    EXPECT_FALSE(IsThreadQueue(first));
    std::atomic<bool> ran{false};
    ASSERT_TRUE(worker.Handover([&] { ran = true; }));
    ASSERT_TRUE(worker.DoneEvent().Wait(kPatienceMs));
    EXPECT_TRUE(ran.load());
}

}  // namespace
}  // namespace kestrion
