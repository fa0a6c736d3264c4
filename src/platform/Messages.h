// Thread and window messages between the program's threads: numbered messages with an
// owning payload, per-thread queues, and a registry of live endpoints, so that a message to
// a thread or window that no longer exists fails and its payload is destroyed, never leaked.
#pragma once

#include <cstdint>
#include <memory>
#include <typeinfo>
#include <utility>

#include "platform/Clock.h"

namespace kestrion {

inline constexpr std::uint32_t WM_QUIT = 0x0012;
inline constexpr std::uint32_t WM_USER = 0x0400;
inline constexpr std::uint32_t WM_APP = 0x8000;

// Identifies a thread (its queue) or a window. 0 is none; identifiers are never reused.
using EndpointId = std::uint64_t;

enum class EndpointKind { Thread, Window };

// The record a message carries. It owns what it holds: either a unique record that belongs
// to the receiver from then on, or a shared record that is freed by whoever lets go of it
// last. Dropping the payload (a failed post, a closed queue) frees the record.
class Payload {
public:
    Payload() = default;
    Payload(Payload&&) noexcept = default;
    Payload& operator=(Payload&&) noexcept = default;
    Payload(const Payload&) = delete;
    Payload& operator=(const Payload&) = delete;

    template <class T>
    static Payload Owned(std::unique_ptr<T> value) {
        Payload payload;
        if (value)
            payload.box_.reset(new OwnedBox<T>(value.release()));
        return payload;
    }

    template <class T, class... Args>
    static Payload Make(Args&&... args) {
        return Owned(std::make_unique<T>(std::forward<Args>(args)...));
    }

    template <class T>
    static Payload Shared(std::shared_ptr<T> value) {
        Payload payload;
        if (value)
            payload.box_ = std::make_unique<SharedBox<T>>(std::move(value));
        return payload;
    }

    bool HasValue() const { return box_ != nullptr; }
    explicit operator bool() const { return HasValue(); }

    // Whether the payload holds a T (exactly that type, owned or shared).
    template <class T>
    bool Holds() const {
        return box_ && box_->Type() == typeid(T);
    }

    // The held T, still owned by the payload; nullptr when it holds something else.
    template <class T>
    T* Get() const {
        return Holds<T>() ? static_cast<T*>(box_->Pointer()) : nullptr;
    }

    // Takes an owned T out; nullptr (payload unchanged) when it holds no owned T.
    template <class T>
    std::unique_ptr<T> Take() {
        if (!Holds<T>() || box_->IsShared())
            return nullptr;
        std::unique_ptr<T> value(static_cast<T*>(box_->ReleaseOwned()));
        box_.reset();
        return value;
    }

    // Takes a T out as a shared record (an owned one is converted); nullptr (payload
    // unchanged) when it holds no T.
    template <class T>
    std::shared_ptr<T> TakeShared() {
        if (!Holds<T>())
            return nullptr;
        std::shared_ptr<T> value = std::static_pointer_cast<T>(box_->ReleaseShared());
        box_.reset();
        return value;
    }

    void Reset() { box_.reset(); }

private:
    struct Box {
        virtual ~Box() = default;
        virtual const std::type_info& Type() const = 0;
        virtual void* Pointer() const = 0;
        virtual bool IsShared() const = 0;
        // The owned record handed over (nullptr for a shared one).
        virtual void* ReleaseOwned() = 0;
        virtual std::shared_ptr<void> ReleaseShared() = 0;
    };
    template <class T>
    struct OwnedBox final : Box {
        explicit OwnedBox(T* v) : value(v) {}
        const std::type_info& Type() const override { return typeid(T); }
        void* Pointer() const override {
            return const_cast<void*>(static_cast<const void*>(value.get()));
        }
        bool IsShared() const override { return false; }
        void* ReleaseOwned() override { return value.release(); }
        std::shared_ptr<void> ReleaseShared() override {
            return std::shared_ptr<T>(value.release());
        }
        std::unique_ptr<T> value;
    };
    template <class T>
    struct SharedBox final : Box {
        explicit SharedBox(std::shared_ptr<T> v) : value(std::move(v)) {}
        const std::type_info& Type() const override { return typeid(T); }
        void* Pointer() const override {
            return const_cast<void*>(static_cast<const void*>(value.get()));
        }
        bool IsShared() const override { return true; }
        void* ReleaseOwned() override { return nullptr; }
        std::shared_ptr<void> ReleaseShared() override { return std::move(value); }
        std::shared_ptr<T> value;
    };

    std::unique_ptr<Box> box_;
};

// One message: its number, two plain integer parameters where the exchange passes numbers
// (thread identifiers, window handles, codes), and the record it carries, if any.
struct Message {
    std::uint32_t id = 0;
    std::uint64_t wParam = 0;
    std::int64_t lParam = 0;
    Payload payload;
};

inline Message MakeMessage(std::uint32_t id, std::uint64_t wParam = 0, std::int64_t lParam = 0,
                           Payload payload = {}) {
    return Message{id, wParam, lParam, std::move(payload)};
}

// What receives messages for an endpoint: a thread's queue, a UI bridge, a test probe.
class IMessageTarget {
public:
    virtual ~IMessageTarget() = default;
    // Takes a posted message. False when the target no longer takes messages; the message
    // (and its payload) is then destroyed.
    virtual bool Post(Message message) = 0;
    // Handles a sent message and returns its result (windows only; 0 otherwise).
    virtual std::int64_t Send(Message message) = 0;
};

// Registers a target under a fresh identifier. The registry keeps the target alive while
// registered.
EndpointId RegisterEndpoint(EndpointKind kind, std::shared_ptr<IMessageTarget> target);
// After this, posting to the identifier fails. Harmless for an unknown identifier.
void UnregisterEndpoint(EndpointId id);

// Unregisters on destruction.
class CEndpointRegistration {
public:
    CEndpointRegistration() = default;
    CEndpointRegistration(EndpointKind kind, std::shared_ptr<IMessageTarget> target)
        : id_(RegisterEndpoint(kind, std::move(target))) {}
    ~CEndpointRegistration() { Reset(); }
    CEndpointRegistration(CEndpointRegistration&& other) noexcept
        : id_(std::exchange(other.id_, 0)) {}
    CEndpointRegistration& operator=(CEndpointRegistration&& other) noexcept {
        if (this != &other) {
            Reset();
            id_ = std::exchange(other.id_, 0);
        }
        return *this;
    }
    EndpointId Id() const { return id_; }
    void Reset() {
        if (id_ != 0)
            UnregisterEndpoint(std::exchange(id_, 0));
    }

private:
    EndpointId id_ = 0;
};

// Posts to a thread's queue. Fails (false, payload destroyed) when `thread` names no live
// thread queue.
bool PostThreadMessage(EndpointId thread, Message message);
bool PostThreadMessage(EndpointId thread, std::uint32_t id, std::uint64_t wParam = 0,
                       std::int64_t lParam = 0, Payload payload = {});

// Posts to a window. Fails (false, payload destroyed) when `window` names no live window.
bool PostMessage(EndpointId window, Message message);
bool PostMessage(EndpointId window, std::uint32_t id, std::uint64_t wParam = 0,
                 std::int64_t lParam = 0, Payload payload = {});

// Sends to a window and waits until it has been handled; returns the handler's result, or
// 0 when `window` names no live window.
std::int64_t SendMessage(EndpointId window, Message message);
std::int64_t SendMessage(EndpointId window, std::uint32_t id, std::uint64_t wParam = 0,
                         std::int64_t lParam = 0, Payload payload = {});

bool IsWindow(EndpointId window);
// Whether `thread` names a live thread queue.
bool IsThreadQueue(EndpointId thread);

// --- the calling thread's own queue -------------------------------------------------------

// The calling thread's identifier (fixed for the thread's life). The thread has no queue,
// so posts to it fail, until it calls EnsureMessageQueue or one of the functions below.
EndpointId GetCurrentThreadId();
// Creates the calling thread's queue if it has none. The queue is closed (its messages
// destroyed) when the thread ends.
void EnsureMessageQueue();

// Waits for the next message of the calling thread. False when it is WM_QUIT (still
// stored in `out`, with the exit code in wParam).
bool GetMessage(Message& out);

enum class WaitResult { Message, Quit, Timeout };
// As GetMessage, giving up after `timeoutMs` (kInfinite: no limit) on `clock`.
WaitResult GetMessageTimeout(Message& out, std::int64_t timeoutMs, IClock& clock);
WaitResult GetMessageTimeout(Message& out, std::int64_t timeoutMs);

// Takes the next message without waiting; false when the queue is empty.
bool PeekMessage(Message& out);

// Posts WM_QUIT with `exitCode` to the calling thread's own queue.
void PostQuitMessage(int exitCode = 0);

}  // namespace kestrion
