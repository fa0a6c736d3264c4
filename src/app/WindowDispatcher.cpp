#include "app/WindowDispatcher.h"

#include <utility>
#include <vector>

namespace kestrion {

// What an endpoint knows of its dispatcher: nothing once the dispatcher has gone.
struct structDispatcherLink {
    std::mutex mutex;
    CWindowDispatcher* dispatcher = nullptr;
};

class CWindowDispatcher::CEndpoint final : public IMessageTarget {
public:
    explicit CEndpoint(std::shared_ptr<structDispatcherLink> link) : link_(std::move(link)) {}
    void SetId(EndpointId id) { id_ = id; }

    bool Post(Message message) override {
        std::lock_guard lock(link_->mutex);
        if (link_->dispatcher == nullptr)
            return false;
        link_->dispatcher->Enqueue(id_, std::move(message));
        return true;
    }
    // A sent message is queued like a posted one and answered with 0 at once: the sender
    // (the switchboard thread) must never wait for the user-interface thread, which may
    // itself be calling into the switchboard. Every sent record travels as an owned
    // payload, so the receiver reads it later without harm.
    std::int64_t Send(Message message) override {
        Post(std::move(message));
        return 0;
    }

private:
    std::shared_ptr<structDispatcherLink> link_;
    EndpointId id_ = 0;
};

CWindowDispatcher::CWindowDispatcher(std::function<void()> wake)
    : wake_(std::move(wake)), link_(std::make_shared<structDispatcherLink>()) {
    link_->dispatcher = this;
}

CWindowDispatcher::~CWindowDispatcher() {
    {
        std::lock_guard lock(link_->mutex);
        link_->dispatcher = nullptr;
    }
    windows_.clear();  // unregisters every endpoint
    std::lock_guard lock(mutex_);
    queue_.clear();
}

EndpointId CWindowDispatcher::Open(IWindowHandler& handler) {
    auto endpoint = std::make_shared<CEndpoint>(link_);
    CEndpointRegistration registration(EndpointKind::Window, endpoint);
    const EndpointId id = registration.Id();
    endpoint->SetId(id);
    windows_.emplace(id, std::make_pair(std::move(registration), &handler));
    return id;
}

void CWindowDispatcher::Close(EndpointId window) {
    windows_.erase(window);
}

bool CWindowDispatcher::IsOpen(EndpointId window) const {
    return windows_.count(window) != 0;
}

void CWindowDispatcher::Enqueue(EndpointId window, Message message) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(structQueued{window, std::move(message)});
    }
    queued_.notify_all();
    if (wake_)
        wake_();
}

std::size_t CWindowDispatcher::Drain() {
    std::deque<structQueued> batch;
    {
        std::lock_guard lock(mutex_);
        batch.swap(queue_);
    }
    std::size_t handled = 0;
    for (auto& queued : batch) {
        const auto window = windows_.find(queued.window);
        if (window == windows_.end())
            continue;  // closed meanwhile: the payload goes with the batch
        window->second.second->OnWindowMessage(queued.window, queued.message);
        ++handled;
    }
    return handled;
}

bool CWindowDispatcher::WaitUntil(Clock::time_point until) {
    std::unique_lock lock(mutex_);
    queued_.wait_until(lock, until, [this] { return !queue_.empty(); });
    return !queue_.empty();
}

bool CWindowDispatcher::HasQueued() const {
    std::lock_guard lock(mutex_);
    return !queue_.empty();
}

}  // namespace kestrion
