#include "meters/transport/TransportWorker.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <utility>

#include "meters/MeterMessages.h"
#include "platform/MessageThread.h"

namespace kestrion {

namespace {

// How long each round of "cancel, then wait for the thread" lasts once the grace is over.
constexpr std::int64_t kCancelRoundMs = 20;

}  // namespace

CTransportWorker::CTransportWorker(std::string name)
    : name_(std::move(name)),
      // Start-up is bounded in real time whatever clock the protocol uses.
      readyEvent_(CEvent::Mode::AutoReset, false, std::make_shared<CSystemClock>()),
      doneEvent_(CEvent::Mode::AutoReset) {}

CTransportWorker::~CTransportWorker() {
    Stop();
}

void CTransportWorker::SetCancelHook(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    cancelHook_ = std::move(hook);
}

bool CTransportWorker::Start(Job startupJob, Job startupCompletion, bool exitAtOnce) {
    if (thread_.joinable()) {
        if (state_.load() != kEnded)
            return false;
        thread_.join();  // a thread that ended by itself (exit at once)
    }
    {
        std::lock_guard lock(mutex_);
        ended_ = false;
    }
    readyEvent_.Reset();
    doneEvent_.Reset();
    state_.store(kNotStarted);
    try {
        thread_ = std::thread(&CTransportWorker::Run, this, std::move(startupJob),
                              std::move(startupCompletion), exitAtOnce);
    } catch (const std::system_error&) {
        return false;
    }
    if (!readyEvent_.Wait(kStartTimeoutMs)) {
        // The thread exists but never came up; make sure it is gone before reporting.
        Stop(0);
        return false;
    }
    return true;
}

void CTransportWorker::Run(Job startupJob, Job startupCompletion, bool exitAtOnce) {
    SetCurrentThreadName(name_);
    EnsureMessageQueue();
    threadId_.store(GetCurrentThreadId());
    // Without a start-up job the worker is idle the moment Start returns, so a job can be
    // handed over right away.
    if (startupJob)
        state_.store(kStarting);
    else
        BecomeIdle();
    readyEvent_.Set();
    if (startupJob) {
        startupJob();
        if (startupCompletion)
            startupCompletion();
        BecomeIdle();
    }
    if (!exitAtOnce) {
        // The queue's own wait: the thread sleeps until a job (or the quit) is posted.
        Message message;
        while (GetMessage(message)) {
            if (message.id == WM_TRANSPORT_JOB) {
                if (auto jobs = message.payload.Take<JobPair>()) {
                    if (jobs->job)
                        jobs->job();
                    if (jobs->completion)
                        jobs->completion();
                }
                BecomeIdle();
                doneEvent_.Set();
            }
            message = Message{};
        }
    }
    MarkEnded();
}

void CTransportWorker::BecomeIdle() {
    state_.store(kIdle);
    // Taken between the change and the wake-up, so that a waiter that has just seen the
    // worker busy is already waiting when the wake-up comes.
    { std::lock_guard lock(idleMutex_); }
    idleChanged_.notify_all();
}

bool CTransportWorker::WaitIdleUntil(IClock& clock, std::int64_t deadlineMs) {
    std::unique_lock lock(idleMutex_);
    return clock.WaitUntil(
        lock, idleChanged_, deadlineMs, [this] { return IsIdle(); }, WaitKind::Pause);
}

bool CTransportWorker::WaitAllIdle(std::initializer_list<CTransportWorker*> workers, IClock& clock,
                                   std::int64_t roundMs, int rounds) {
    const auto allIdle = [&workers] {
        return std::all_of(workers.begin(), workers.end(),
                           [](const CTransportWorker* worker) { return worker->IsIdle(); });
    };
    for (int round = 0; round < rounds && !allIdle(); ++round) {
        const std::int64_t roundEnd = clock.DeadlineAfter(roundMs);
        for (CTransportWorker* worker : workers) worker->WaitIdleUntil(clock, roundEnd);
    }
    return allIdle();
}

void CTransportWorker::MarkEnded() {
    threadId_.store(0);
    state_.store(kEnded);
    std::lock_guard lock(mutex_);
    ended_ = true;
    endedChanged_.notify_all();
}

bool CTransportWorker::Handover(Job job, Job completion) {
    int expected = kIdle;
    if (!state_.compare_exchange_strong(expected, kBusy))
        return false;
    doneEvent_.Reset();
    auto jobs = std::make_unique<JobPair>(JobPair{std::move(job), std::move(completion)});
    if (!PostThreadMessage(threadId_.load(), WM_TRANSPORT_JOB, 0, 0,
                           Payload::Owned(std::move(jobs)))) {
        expected = kBusy;
        if (state_.compare_exchange_strong(expected, kIdle))
            BecomeIdle();
        return false;
    }
    return true;
}

bool CTransportWorker::WaitEnded(std::int64_t realMs) {
    std::unique_lock lock(mutex_);
    return endedChanged_.wait_for(lock, std::chrono::milliseconds(realMs),
                                  [this] { return ended_; });
}

void CTransportWorker::Stop(std::int64_t graceMs) {
    if (!thread_.joinable())
        return;
    if (thread_.get_id() == std::this_thread::get_id())
        return;  // never join oneself
    const EndpointId id = threadId_.load();
    if (id != 0)
        PostThreadMessage(id, WM_QUIT);
    if (!WaitEnded(graceMs)) {
        while (!WaitEnded(kCancelRoundMs)) {
            std::function<void()> hook;
            {
                std::lock_guard lock(mutex_);
                hook = cancelHook_;
            }
            if (hook)
                hook();
            // The quit message may have been posted before the queue existed.
            if (const EndpointId late = threadId_.load(); late != 0 && id == 0) {
                PostThreadMessage(late, WM_QUIT);
            }
        }
    }
    thread_.join();
}

bool CTransportWorker::Restart() {
    Stop(kRestartGraceMs);
    return Start();
}

}  // namespace kestrion
