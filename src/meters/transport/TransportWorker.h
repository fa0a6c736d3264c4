// The worker thread on which a transport runs its transfers, one job at a time, so that a
// meter thread never blocks in device I/O. A busy worker refuses further jobs. The thread
// sleeps on its message queue until a job is handed over, and whoever waits for it to turn
// idle again is woken the moment it does.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <thread>

#include "platform/Clock.h"
#include "platform/Events.h"
#include "platform/Messages.h"

namespace kestrion {

class CTransportWorker {
public:
    enum : int { kNotStarted = 0, kStarting = 2, kBusy = 3, kIdle = 4, kEnded = 5 };

    using Job = std::function<void()>;

    // Real-time bounds of starting and stopping the thread (not protocol waits).
    static constexpr std::int64_t kStartTimeoutMs = 2000;
    static constexpr std::int64_t kStopGraceMs = 200;
    static constexpr std::int64_t kRestartGraceMs = 300;

    explicit CTransportWorker(std::string name);
    // Stops the thread as Stop does. An owner whose cancel hook uses the owner's members
    // must call Stop itself before those members go. Never destroyed from its own job.
    ~CTransportWorker();
    CTransportWorker(const CTransportWorker&) = delete;
    CTransportWorker& operator=(const CTransportWorker&) = delete;

    // What makes a running job give up at once: end its transfers, cut its pauses short.
    // It must be safe to call from any thread, any number of times, and must stay effective
    // until the job has ended (stopping calls it repeatedly until the thread ends).
    void SetCancelHook(std::function<void()> hook);

    // Starts the thread and waits up to 2000 ms for its queue; true only if it came up.
    // Refused while a thread runs. A start-up job (with its completion function) runs on the
    // thread before it turns idle; with `exitAtOnce` the thread ends right after it.
    bool Start(Job startupJob = {}, Job startupCompletion = {}, bool exitAtOnce = false);

    // Hands a job (and an optional completion function, run after it) to the idle worker.
    // The worker counts as busy from this call until the job and its completion have run,
    // so a second hand-over can never slip in before the first job starts. False when the
    // worker is not idle or its thread is gone.
    bool Handover(Job job, Job completion = {});

    // Posts WM_QUIT, gives a running job `graceMs` (real time) to end by itself, then keeps
    // cancelling it until the thread ends, and joins. The thread never outlives this call.
    void Stop(std::int64_t graceMs = kStopGraceMs);

    // Ends the thread as Stop does (with a 300 ms grace) and starts a fresh one.
    bool Restart();

    int State() const { return state_.load(); }
    bool IsIdle() const { return state_.load() == kIdle; }

    // Waits until the worker is idle or `clock` reaches `deadlineMs`, as a pause on that
    // clock (a fake clock that lets pauses pass moves to the deadline at once); ends the
    // moment the worker turns idle. True when it is idle.
    bool WaitIdleUntil(IClock& clock, std::int64_t deadlineMs);
    // Waits until every one of `workers` is idle: at most `rounds` pauses of `roundMs` on
    // `clock`, each ending the moment all are idle (so a fake clock moves on in steps of
    // `roundMs` while the workers get real time in between). True when all are idle.
    static bool WaitAllIdle(std::initializer_list<CTransportWorker*> workers, IClock& clock,
                            std::int64_t roundMs, int rounds);
    // The worker thread's identifier while its loop runs; 0 otherwise.
    EndpointId ThreadId() const { return threadId_.load(); }
    // Set after every job handed over (auto-reset).
    CEvent& DoneEvent() { return doneEvent_; }
    const std::string& Name() const { return name_; }

private:
    struct JobPair {
        Job job;
        Job completion;
    };

    void Run(Job startupJob, Job startupCompletion, bool exitAtOnce);
    bool WaitEnded(std::int64_t realMs);
    void MarkEnded();
    // Sets the state to idle and wakes whoever waits for that.
    void BecomeIdle();

    const std::string name_;
    std::thread thread_;
    std::atomic<int> state_{kNotStarted};
    std::atomic<EndpointId> threadId_{0};
    CEvent readyEvent_;
    CEvent doneEvent_;
    std::mutex mutex_;  // guards cancelHook_ and ended_
    std::condition_variable endedChanged_;
    bool ended_ = false;
    std::function<void()> cancelHook_;
    // Wakes WaitIdleUntil when the state turns idle (the state itself is atomic).
    std::mutex idleMutex_;
    std::condition_variable idleChanged_;
};

}  // namespace kestrion
