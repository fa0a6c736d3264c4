/*
 * CTarget is the IMessageTarget registered under the probe's endpoint. Posts and sends append to
 * one queue under one mutex and wake a single condition variable shared by every waiting path.
 * Wait removes the first matching message. A held send parks on a Reply record until ReplyToSend
 * fills it or Close releases it. CMessageProbe shares its target with the registration and
 * forwards each call to it.
 */
#include "platform/MessageProbe.h"

#include <chrono>

namespace kestrion {

class CMessageProbe::CTarget final : public IMessageTarget {
public:
    bool Post(Message message) override {
        std::lock_guard lock(mutex_);
        if (closed_)
            return false;
        // Messages are recorded in arrival order even when nobody is waiting.
        recorded_.push_back(ProbeMessage{std::move(message), false});
        cv_.notify_all();
        return true;
    }

    std::int64_t Send(Message message) override {
        std::unique_lock lock(mutex_);
        // A closed target answers 0, the same result as a held send released by Close.
        if (closed_)
            return 0;
        recorded_.push_back(ProbeMessage{std::move(message), true});
        cv_.notify_all();
        // Without hold, the sender gets the current sendResult_ at once.
        if (!hold_)
            return sendResult_;
        // The Reply is shared, so it stays valid for the sender after ReplyToSend has popped it
        // from held_.
        auto reply = std::make_shared<Reply>();
        held_.push_back(reply);
        cv_.notify_all();
        // The wait releases the mutex, so other callers can record, wait and reply while this
        // sender is blocked.
        cv_.wait(lock, [&] { return reply->done || closed_; });
        return reply->done ? reply->result : 0;
    }

    void Close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        cv_.notify_all();
    }

    std::optional<ProbeMessage> Wait(std::optional<std::uint32_t> id, std::int64_t timeoutMs) {
        std::unique_lock lock(mutex_);
        std::optional<ProbeMessage> found;
        // The timeout is real time, not the IClock. The scan starts at the oldest message, and
        // messages with other ids stay in place. A timeout gives nullopt.
        cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
            for (auto it = recorded_.begin(); it != recorded_.end(); ++it) {
                if (!id || it->message.id == *id) {
                    found = std::move(*it);
                    recorded_.erase(it);
                    return true;
                }
            }
            return false;
        });
        return found;
    }

    std::size_t Pending() const {
        std::lock_guard lock(mutex_);
        return recorded_.size();
    }

    void SetSendResult(std::int64_t result) {
        std::lock_guard lock(mutex_);
        sendResult_ = result;
    }

    void Hold(bool hold) {
        std::lock_guard lock(mutex_);
        hold_ = hold;
    }

    bool ReplyToSend(std::int64_t result, std::int64_t timeoutMs) {
        std::unique_lock lock(mutex_);
        // Waits for a sender to park, so a test may call this before the sending thread has
        // arrived.
        if (!cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                          [&] { return !held_.empty(); })) {
            return false;
        }
        // Held senders are answered oldest first.
        held_.front()->result = result;
        held_.front()->done = true;
        held_.pop_front();
        cv_.notify_all();
        return true;
    }

private:
    struct Reply {
        bool done = false;
        std::int64_t result = 0;
    };

    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<ProbeMessage> recorded_;
    std::deque<std::shared_ptr<Reply>> held_;
    std::int64_t sendResult_ = 0;
    bool hold_ = false;
    bool closed_ = false;
};

CMessageProbe::CMessageProbe(EndpointKind kind)
    : target_(std::make_shared<CTarget>()), registration_(kind, target_) {}

CMessageProbe::~CMessageProbe() {
    // Closing wakes any sender still held, so no thread is left blocked on a probe that is gone.
    Close();
}

// The registration is reset first, and then the target is closed, which makes later posts fail and
// releases held senders with 0.
void CMessageProbe::Close() {
    registration_.Reset();
    target_->Close();
}

std::optional<ProbeMessage> CMessageProbe::WaitNext(std::int64_t realTimeoutMs) {
    return target_->Wait(std::nullopt, realTimeoutMs);
}

std::optional<ProbeMessage> CMessageProbe::WaitFor(std::uint32_t id, std::int64_t realTimeoutMs) {
    return target_->Wait(id, realTimeoutMs);
}

std::size_t CMessageProbe::Pending() const {
    return target_->Pending();
}

void CMessageProbe::SetSendResult(std::int64_t result) {
    target_->SetSendResult(result);
}

void CMessageProbe::HoldSends(bool hold) {
    target_->Hold(hold);
}

bool CMessageProbe::ReplyToSend(std::int64_t result, std::int64_t realTimeoutMs) {
    return target_->ReplyToSend(result, realTimeoutMs);
}

}  // namespace kestrion
