/*
 * Implements the real clock, the manual test clock and the process-wide clock slot. The real clock
 * maps deadlines onto steady_clock and waits on the caller's condition variable. The manual clock
 * keeps its own time, polls its waits in one-millisecond real slices, and records each blocked
 * wait in waiters_ so a test can find it and release it. CurrentClock returns the clock installed
 * by a ScopedClock, or else one shared real clock.
 */
#include "platform/Clock.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <thread>
#include <utility>

namespace kestrion {

namespace {

// How long a manual-clock wait blocks for real before looking at the clock again.
constexpr int kManualSliceMs = 1;

// Function-local statics are built on first use, so lookups work whatever the order of static
// initialization.
std::mutex& InstalledMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<IClock>& Installed() {
    static std::shared_ptr<IClock> clock;
    return clock;
}

std::shared_ptr<IClock> SystemClockInstance() {
    static const std::shared_ptr<IClock> clock = std::make_shared<CSystemClock>();
    return clock;
}

}  // namespace

std::int64_t IClock::DeadlineAfter(std::int64_t timeoutMs) {
    if (timeoutMs < 0)
        return kNoDeadline;
    const std::int64_t now = NowMs();
    // Caps the result instead of overflowing: with now at 1,000 and a timeout of kNoDeadline -
    // 500, the sum would pass the maximum, so the result is kNoDeadline.
    return timeoutMs >= kNoDeadline - now ? kNoDeadline : now + timeoutMs;
}

// --- CSystemClock -------------------------------------------------------------------------

std::int64_t CSystemClock::NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void CSystemClock::SleepMs(std::int64_t ms) {
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool CSystemClock::WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                             std::int64_t deadlineMs, const std::function<bool()>& ready,
                             WaitKind) {
    if (deadlineMs == kNoDeadline) {
        cv.wait(lock, ready);
        return true;
    }
    // NowMs() counts from steady_clock's epoch, so the deadline converts directly.
    const std::chrono::steady_clock::time_point deadline{std::chrono::milliseconds(deadlineMs)};
    return cv.wait_until(lock, deadline, ready);
}

int CSystemClock::IoSliceMs(std::int64_t deadlineMs) {
    // -1 is poll()'s value for waiting without limit.
    if (deadlineMs == kNoDeadline)
        return -1;
    const std::int64_t remaining = deadlineMs - NowMs();
    // A deadline that has passed gives 0, a check that does not block; a distant one is cut to
    // INT_MAX so it fits in an int.
    return static_cast<int>(std::clamp<std::int64_t>(remaining, 0, INT_MAX));
}

// --- CManualClock -------------------------------------------------------------------------

CManualClock::CManualClock(bool advancePauses, std::int64_t startMs)
    : advancePauses_(advancePauses), now_(startMs) {}

std::int64_t CManualClock::NowMs() {
    std::lock_guard lock(mutex_);
    return now_;
}

// Uses a private condition variable and a ready() that never holds, so only the deadline ends the
// wait. With advancePauses it ends at once; otherwise it ends when a test moves the clock past it.
// A negative ms counts as 0.
void CManualClock::SleepMs(std::int64_t ms) {
    std::mutex mutex;
    std::condition_variable cv;
    std::unique_lock lock(mutex);
    WaitUntil(
        lock, cv, DeadlineAfter(std::max<std::int64_t>(ms, 0)), [] { return false; },
        WaitKind::Pause);
}

bool CManualClock::WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                             std::int64_t deadlineMs, const std::function<bool()>& ready,
                             WaitKind kind) {
    // Checked first, so a wait that is already satisfied neither moves the clock nor shows up as a
    // waiter.
    if (ready())
        return true;
    if (kind == WaitKind::Pause && advancePauses_ && deadlineMs != kNoDeadline) {
        AdvanceTo(deadlineMs);
        // A pause still yields a moment of real time, so that a polling loop of pauses
        // gives the threads it waits for their chance to run.
        return cv.wait_for(lock, std::chrono::milliseconds(kManualSliceMs), ready);
    }
    // Registered so a test can see this thread blocked and read its deadline; with kNoDeadline,
    // only ready() can end the loop.
    const std::uint64_t token = Register(deadlineMs);
    bool result = false;
    for (;;) {
        if (ready()) {
            result = true;
            break;
        }
        if (NowMs() >= deadlineMs)
            break;
        // wait_for releases the lock so a notifier can change ready(); the slice lets the loop
        // notice clock advances, which notify nothing.
        cv.wait_for(lock, std::chrono::milliseconds(kManualSliceMs));
    }
    Unregister(token);
    return result;
}

int CManualClock::IoSliceMs(std::int64_t deadlineMs) {
    const std::int64_t remaining = deadlineMs - NowMs();
    // Always one real millisecond while time remains, however far off the deadline is, so the
    // caller checks NowMs() again soon after an advance.
    return remaining <= 0 ? 0 : kManualSliceMs;
}

std::uint64_t CManualClock::BeginOutsideWait(std::int64_t deadlineMs) {
    return Register(deadlineMs);
}

void CManualClock::EndOutsideWait(std::uint64_t token) {
    Unregister(token);
}

void CManualClock::Advance(std::int64_t ms) {
    std::lock_guard lock(mutex_);
    // Non-positive steps are ignored, so the clock never runs backwards.
    if (ms > 0)
        now_ += ms;
}

void CManualClock::AdvanceTo(std::int64_t ms) {
    std::lock_guard lock(mutex_);
    now_ = std::max(now_, ms);
}

std::size_t CManualClock::Waiters() {
    std::lock_guard lock(mutex_);
    return waiters_.size();
}

bool CManualClock::WaitForWaiters(std::size_t count, std::int64_t realTimeoutMs) {
    std::unique_lock lock(mutex_);
    return waitersChanged_.wait_for(lock, std::chrono::milliseconds(realTimeoutMs),
                                    [&] { return waiters_.size() >= count; });
}

bool CManualClock::WaitForDeadline(std::int64_t deadlineMs, std::int64_t realTimeoutMs) {
    std::unique_lock lock(mutex_);
    return waitersChanged_.wait_for(lock, std::chrono::milliseconds(realTimeoutMs), [&] {
        return std::any_of(waiters_.begin(), waiters_.end(),
                           [&](const auto& waiter) { return waiter.first == deadlineMs; });
    });
}

std::vector<std::int64_t> CManualClock::Deadlines() {
    std::lock_guard lock(mutex_);
    std::vector<std::int64_t> deadlines;
    for (const auto& waiter : waiters_) deadlines.push_back(waiter.first);
    return deadlines;
}

std::int64_t CManualClock::NextDeadline() {
    std::lock_guard lock(mutex_);
    return waiters_.empty() ? kNoDeadline : waiters_.begin()->first;
}

bool CManualClock::AdvanceToNextDeadline() {
    std::lock_guard lock(mutex_);
    // If the first entry is kNoDeadline, every waiter is unlimited and there is no deadline to
    // move to.
    if (waiters_.empty() || waiters_.begin()->first == kNoDeadline)
        return false;
    now_ = std::max(now_, waiters_.begin()->first);
    return true;
}

std::uint64_t CManualClock::Register(std::int64_t deadlineMs) {
    std::lock_guard lock(mutex_);
    const std::uint64_t token = nextToken_++;
    // Each wait gets a fresh token, so two waits with the same deadline stay separate entries. The
    // set orders them by deadline, and NextDeadline relies on that order.
    waiters_.emplace(deadlineMs, token);
    // Wakes WaitForWaiters and WaitForDeadline; Unregister does the same.
    waitersChanged_.notify_all();
    return token;
}

void CManualClock::Unregister(std::uint64_t token) {
    std::lock_guard lock(mutex_);
    std::erase_if(waiters_, [token](const auto& waiter) { return waiter.second == token; });
    waitersChanged_.notify_all();
}

// --- installed clock ----------------------------------------------------------------------

std::shared_ptr<IClock> CurrentClock() {
    std::lock_guard lock(InstalledMutex());
    return Installed() ? Installed() : SystemClockInstance();
}

ScopedClock::ScopedClock(std::shared_ptr<IClock> clock) {
    std::lock_guard lock(InstalledMutex());
    // The replaced clock is kept and restored by the destructor, so nested scopes unwind in
    // reverse order.
    previous_ = std::exchange(Installed(), std::move(clock));
}

ScopedClock::~ScopedClock() {
    std::lock_guard lock(InstalledMutex());
    Installed() = std::move(previous_);
}

}  // namespace kestrion
