// Window endpoints whose messages are handled on one thread: the user-interface thread of the
// desktop, or the loop of the command line and the tests. Messages posted (or sent) to such a
// window from any thread wait in one queue, in order, until that thread drains it; the
// desktop's bridge drains on the Qt GUI thread, a headless loop after waiting for `Wait`.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "platform/Messages.h"

namespace kestrion {

// Something on the dispatching thread that handles window messages: the main frame, a meter
// window, a report view.
class IWindowHandler {
public:
    virtual ~IWindowHandler() = default;
    virtual void OnWindowMessage(EndpointId self, Message& message) = 0;
};

class CWindowDispatcher {
public:
    using Clock = std::chrono::steady_clock;

    // `wake`, called on the posting thread after a message has been queued, lets the owner
    // schedule a Drain on its own thread (the Qt bridge queues a call). It may be empty.
    explicit CWindowDispatcher(std::function<void()> wake = {});
    // Closes every window still open; queued messages and their payloads are destroyed.
    ~CWindowDispatcher();
    CWindowDispatcher(const CWindowDispatcher&) = delete;
    CWindowDispatcher& operator=(const CWindowDispatcher&) = delete;

    // Opens a window handled by `handler` (which must outlive it or be closed first).
    EndpointId Open(IWindowHandler& handler);
    // From then on posts to `window` fail, and its queued messages are dropped when drained.
    // Harmless for a window that is not open.
    void Close(EndpointId window);
    bool IsOpen(EndpointId window) const;

    // Delivers queued messages, oldest first, on the calling thread; returns how many. A
    // handler may post, open or close windows meanwhile: what it posts is delivered by a
    // later Drain, so that one busy window cannot starve the caller's loop.
    std::size_t Drain();
    // Waits until a message is queued or `until` has come; true when one is queued.
    bool WaitUntil(Clock::time_point until);
    bool HasQueued() const;

private:
    class CEndpoint;
    struct structQueued {
        EndpointId window = 0;
        Message message;
    };
    void Enqueue(EndpointId window, Message message);

    std::function<void()> wake_;
    mutable std::mutex mutex_;
    std::condition_variable queued_;
    std::deque<structQueued> queue_;
    // Endpoint registrations and their handlers; touched on the dispatching thread only.
    std::map<EndpointId, std::pair<CEndpointRegistration, IWindowHandler*>> windows_;
    // The endpoints' view of this dispatcher, cut when it goes.
    std::shared_ptr<struct structDispatcherLink> link_;
};

}  // namespace kestrion
