// The monotonic millisecond clock behind every protocol wait, sleep and time-out, with the
// real clock as default and a manual clock that lets tests run long protocols in no time.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace kestrion {

// A deadline that never comes: the wait has no time-out.
inline constexpr std::int64_t kNoDeadline = std::numeric_limits<std::int64_t>::max();
// A time-out argument meaning "wait without limit".
inline constexpr std::int64_t kInfinite = -1;

// What a timed wait is for. A fake clock may let deliberate pauses pass at once, while a
// time-out must still give the other side its chance to answer first.
enum class WaitKind { Pause, Timeout };

class IClock {
public:
    virtual ~IClock() = default;

    // Monotonic milliseconds from an arbitrary origin.
    virtual std::int64_t NowMs() = 0;

    // A deliberate pause of `ms` milliseconds.
    virtual void SleepMs(std::int64_t ms) = 0;

    // Waits on `cv` (its mutex held through `lock` on entry and on return) until `ready()`
    // holds or the clock reaches `deadlineMs` (kNoDeadline: no limit). True when ready.
    // Whoever makes `ready()` true must notify `cv`.
    virtual bool WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                           std::int64_t deadlineMs, const std::function<bool()>& ready,
                           WaitKind kind) = 0;

    // For waits the clock cannot see into (poll() on a device): how many real
    // milliseconds one blocking call may last before the caller asks NowMs() again.
    virtual int IoSliceMs(std::int64_t deadlineMs) = 0;

    // Bracket such an outside wait so that a fake clock can report it (see CManualClock).
    virtual std::uint64_t BeginOutsideWait(std::int64_t deadlineMs) {
        (void)deadlineMs;
        return 0;
    }
    virtual void EndOutsideWait(std::uint64_t token) { (void)token; }

    // Deadline `timeoutMs` from now; kInfinite (or any negative value) gives kNoDeadline.
    std::int64_t DeadlineAfter(std::int64_t timeoutMs);
};

// Registers an outside wait with the clock for the lifetime of the object.
class CScopedOutsideWait {
public:
    CScopedOutsideWait(IClock& clock, std::int64_t deadlineMs)
        : clock_(clock), token_(clock.BeginOutsideWait(deadlineMs)) {}
    ~CScopedOutsideWait() { clock_.EndOutsideWait(token_); }
    CScopedOutsideWait(const CScopedOutsideWait&) = delete;
    CScopedOutsideWait& operator=(const CScopedOutsideWait&) = delete;

private:
    IClock& clock_;
    std::uint64_t token_;
};

// The real clock: std::chrono::steady_clock and real sleeps.
class CSystemClock final : public IClock {
public:
    std::int64_t NowMs() override;
    void SleepMs(std::int64_t ms) override;
    bool WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                   std::int64_t deadlineMs, const std::function<bool()>& ready,
                   WaitKind kind) override;
    int IoSliceMs(std::int64_t deadlineMs) override;
};

// A clock whose time moves only when told. Pauses (SleepMs and waits of kind Pause) move
// it forward to their own end at once (taking a millisecond of real time) when
// `advancePauses` is set, otherwise they block like time-outs. Time-outs end only when some thread
// moves the clock past them, so a test decides exactly when a meter "stays silent too long": it
// waits for the code under test to block (WaitForWaiters), reads the deadline it chose
// (NextDeadline) and advances to it. Waits poll in short real slices, so they notice an advance
// within a millisecond or two.
class CManualClock final : public IClock {
public:
    explicit CManualClock(bool advancePauses = true, std::int64_t startMs = 0);

    std::int64_t NowMs() override;
    void SleepMs(std::int64_t ms) override;
    bool WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                   std::int64_t deadlineMs, const std::function<bool()>& ready,
                   WaitKind kind) override;
    int IoSliceMs(std::int64_t deadlineMs) override;
    std::uint64_t BeginOutsideWait(std::int64_t deadlineMs) override;
    void EndOutsideWait(std::uint64_t token) override;

    void Advance(std::int64_t ms);
    // Never moves the clock backwards.
    void AdvanceTo(std::int64_t ms);

    // Number of threads blocked in a timed wait on this clock right now.
    std::size_t Waiters();
    // Blocks (real time) until at least `count` threads wait on this clock; false when
    // `realTimeoutMs` passed first.
    bool WaitForWaiters(std::size_t count, std::int64_t realTimeoutMs);
    // Blocks (real time) until some thread waits on this clock with exactly `deadlineMs`;
    // false when `realTimeoutMs` passed first. Lets a test check the very time-out or pause
    // the code under test chose.
    bool WaitForDeadline(std::int64_t deadlineMs, std::int64_t realTimeoutMs);
    // The deadlines of the current waiters, earliest first.
    std::vector<std::int64_t> Deadlines();
    // The earliest deadline of the current waiters, kNoDeadline when none has one.
    std::int64_t NextDeadline();
    // Moves the clock to NextDeadline(); false (and no move) when there is none.
    bool AdvanceToNextDeadline();

private:
    std::uint64_t Register(std::int64_t deadlineMs);
    void Unregister(std::uint64_t token);

    const bool advancePauses_;
    std::mutex mutex_;
    std::condition_variable waitersChanged_;
    std::int64_t now_;
    std::uint64_t nextToken_ = 1;
    std::set<std::pair<std::int64_t, std::uint64_t>> waiters_;  // (deadline, token)
};

// The clock that new objects take when none is given: the one a test installed, else the
// process's real clock.
std::shared_ptr<IClock> CurrentClock();

// Installs a clock for the lifetime of the object (tests only).
class ScopedClock {
public:
    explicit ScopedClock(std::shared_ptr<IClock> clock);
    ~ScopedClock();
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

private:
    std::shared_ptr<IClock> previous_;
};

}  // namespace kestrion
