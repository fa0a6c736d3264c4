/*
 * Keeps a process-wide registry that maps endpoint identifiers to a kind and a shared target, and
 * gives each thread a queue, made on first use and registered as a Thread endpoint. Every post,
 * send and check looks the identifier up under the registry lock and calls the target outside it.
 * An unknown identifier, a wrong kind or 0 therefore just fails. When a thread ends, its context
 * unregisters its queue and closes it, so later posts to it return false.
 */
#include "platform/Messages.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <unordered_map>

namespace kestrion {

namespace {

// The kind is stored so that a window identifier passed as a thread, or the reverse, is not found.
struct Entry {
    EndpointKind kind;
    std::shared_ptr<IMessageTarget> target;
};

// Never destroyed: threads may still post while the process exits.
class CRegistry {
public:
    // Relaxed order is enough because only uniqueness matters. Starting at 1 keeps 0 free to mean
    // none.
    EndpointId NewId() { return nextId_.fetch_add(1, std::memory_order_relaxed); }

    void Add(EndpointId id, EndpointKind kind, std::shared_ptr<IMessageTarget> target) {
        std::lock_guard lock(mutex_);
        entries_[id] = Entry{kind, std::move(target)};
    }

    void Remove(EndpointId id) {
        // Declared before the guard, it is destroyed after the mutex is unlocked, so the target's
        // destructor never runs under the lock.
        std::shared_ptr<IMessageTarget> released;  // let go of it outside the lock
        std::lock_guard lock(mutex_);
        const auto it = entries_.find(id);
        if (it == entries_.end())
            return;
        released = std::move(it->second.target);
        entries_.erase(it);
    }

    // The target is handed out as a shared pointer so that delivery runs outside the lock
    // and the target stays valid even if it is unregistered meanwhile.
    std::shared_ptr<IMessageTarget> Find(EndpointId id, EndpointKind kind) {
        // NewId never issues 0, so it is answered without taking the lock.
        if (id == 0)
            return nullptr;
        std::lock_guard lock(mutex_);
        const auto it = entries_.find(id);
        if (it == entries_.end() || it->second.kind != kind)
            return nullptr;
        return it->second.target;
    }

private:
    std::atomic<EndpointId> nextId_{1};
    std::mutex mutex_;
    std::unordered_map<EndpointId, Entry> entries_;
};

CRegistry& Registry() {
    static CRegistry* registry = new CRegistry;
    return *registry;
}

class CThreadQueue final : public IMessageTarget {
public:
    bool Post(Message message) override {
        std::lock_guard lock(mutex_);
        if (closed_)
            return false;
        messages_.push_back(std::move(message));
        cv_.notify_one();
        return true;
    }

    // SendMessage only looks up Window endpoints, so a thread queue is not reached through it.
    std::int64_t Send(Message) override { return 0; }

    WaitResult Get(Message& out, std::int64_t timeoutMs, IClock* clock) {
        std::unique_lock lock(mutex_);
        const auto ready = [this] { return !messages_.empty(); };
        // A negative timeout or a missing clock waits without limit. The predicate also covers
        // spurious wakeups.
        if (timeoutMs < 0 || clock == nullptr) {
            cv_.wait(lock, ready);
        } else if (!clock->WaitUntil(lock, cv_, clock->DeadlineAfter(timeoutMs), ready,
                                     WaitKind::Timeout)) {
            return WaitResult::Timeout;
        }
        out = std::move(messages_.front());
        messages_.pop_front();
        // WM_QUIT is taken off the queue like any other message and left in out, so the caller can
        // read its exit code.
        return out.id == WM_QUIT ? WaitResult::Quit : WaitResult::Message;
    }

    bool Peek(Message& out) {
        std::lock_guard lock(mutex_);
        if (messages_.empty())
            return false;
        out = std::move(messages_.front());
        messages_.pop_front();
        return true;
    }

    void Close() {
        std::deque<Message> dropped;
        {
            std::lock_guard lock(mutex_);
            // Once closed_ is set, Post refuses, so nothing can be queued after the swap. The
            // swapped messages are destroyed when dropped goes out of scope.
            closed_ = true;
            dropped.swap(messages_);
        }
        // Payloads are freed here, outside the lock.
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<Message> messages_;
    bool closed_ = false;
};

struct ThreadContext {
    EndpointId id = 0;
    std::shared_ptr<CThreadQueue> queue;

    // Runs when the thread ends. Removing the entry stops new lookups first; Close then refuses
    // posters that already hold the queue from Find.
    ~ThreadContext() {
        if (queue) {
            Registry().Remove(id);
            queue->Close();
        }
    }
};

ThreadContext& Context() {
    thread_local ThreadContext context;
    // The identifier is taken on first use even without a queue, which keeps GetCurrentThreadId
    // fixed for the thread's life.
    if (context.id == 0)
        context.id = Registry().NewId();
    return context;
}

CThreadQueue& OwnQueue() {
    ThreadContext& context = Context();
    if (!context.queue) {
        context.queue = std::make_shared<CThreadQueue>();
        // Done once per thread because context.queue is set from then on. The registry's reference
        // keeps the queue alive for posters holding it.
        Registry().Add(context.id, EndpointKind::Thread, context.queue);
    }
    return *context.queue;
}

}  // namespace

EndpointId RegisterEndpoint(EndpointKind kind, std::shared_ptr<IMessageTarget> target) {
    const EndpointId id = Registry().NewId();
    Registry().Add(id, kind, std::move(target));
    return id;
}

void UnregisterEndpoint(EndpointId id) {
    Registry().Remove(id);
}

bool PostThreadMessage(EndpointId thread, Message message) {
    const auto target = Registry().Find(thread, EndpointKind::Thread);
    // When no target is found, the message parameter and its payload are destroyed as the function
    // returns.
    return target && target->Post(std::move(message));
}

bool PostThreadMessage(EndpointId thread, std::uint32_t id, std::uint64_t wParam,
                       std::int64_t lParam, Payload payload) {
    return PostThreadMessage(thread, MakeMessage(id, wParam, lParam, std::move(payload)));
}

bool PostMessage(EndpointId window, Message message) {
    const auto target = Registry().Find(window, EndpointKind::Window);
    return target && target->Post(std::move(message));
}

bool PostMessage(EndpointId window, std::uint32_t id, std::uint64_t wParam, std::int64_t lParam,
                 Payload payload) {
    return PostMessage(window, MakeMessage(id, wParam, lParam, std::move(payload)));
}

std::int64_t SendMessage(EndpointId window, Message message) {
    const auto target = Registry().Find(window, EndpointKind::Window);
    return target ? target->Send(std::move(message)) : 0;
}

std::int64_t SendMessage(EndpointId window, std::uint32_t id, std::uint64_t wParam,
                         std::int64_t lParam, Payload payload) {
    return SendMessage(window, MakeMessage(id, wParam, lParam, std::move(payload)));
}

bool IsWindow(EndpointId window) {
    return Registry().Find(window, EndpointKind::Window) != nullptr;
}

bool IsThreadQueue(EndpointId thread) {
    return Registry().Find(thread, EndpointKind::Thread) != nullptr;
}

EndpointId GetCurrentThreadId() {
    return Context().id;
}

void EnsureMessageQueue() {
    OwnQueue();
}

bool GetMessage(Message& out) {
    // Both Quit and a timeout give false, though with no clock Get never times out.
    return OwnQueue().Get(out, kInfinite, nullptr) == WaitResult::Message;
}

WaitResult GetMessageTimeout(Message& out, std::int64_t timeoutMs, IClock& clock) {
    return OwnQueue().Get(out, timeoutMs, &clock);
}

WaitResult GetMessageTimeout(Message& out, std::int64_t timeoutMs) {
    return GetMessageTimeout(out, timeoutMs, *CurrentClock());
}

bool PeekMessage(Message& out) {
    return OwnQueue().Peek(out);
}

void PostQuitMessage(int exitCode) {
    OwnQueue().Post(MakeMessage(WM_QUIT, static_cast<std::uint64_t>(exitCode)));
}

}  // namespace kestrion
