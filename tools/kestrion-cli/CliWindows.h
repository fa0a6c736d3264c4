// The windows of a headless session: the command line's own window (the switchboard's
// subscriber and main frame, and the window that receives the answers to its requests),
// and silent meter windows, which exist so that a first-generation meter is released for
// requests and every meter answers its requester, but show nothing.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

#include "platform/Messages.h"

namespace kestrion {

class CCliWindow final : public IMessageTarget {
public:
    using Clock = std::chrono::steady_clock;

    bool Post(Message message) override {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(message));
        }
        ready_.notify_one();
        return true;
    }
    // Sent messages (the meter description a main frame is shown on request) are only
    // looked at during the call; nothing here needs them.
    std::int64_t Send(Message) override { return 0; }

    // The next message, or nothing when none came by `until`.
    std::optional<Message> WaitUntil(Clock::time_point until) {
        std::unique_lock lock(mutex_);
        ready_.wait_until(lock, until, [this] { return !queue_.empty(); });
        if (queue_.empty())
            return std::nullopt;
        Message message = std::move(queue_.front());
        queue_.pop_front();
        return message;
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Message> queue_;
};

class CSilentMeterWindow final : public IMessageTarget {
public:
    bool Post(Message) override { return true; }
    std::int64_t Send(Message) override { return 0; }
};

}  // namespace kestrion
