// A test endpoint that records the messages posted or sent to it and hands them out one by
// one, so that a test can pump a thread or window deterministically.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/Messages.h"

namespace kestrion {

struct ProbeMessage {
    Message message;
    bool sent = false;  // SendMessage rather than a post
};

class CMessageProbe {
public:
    // A window probe answers IsWindow, PostMessage and SendMessage; a thread probe stands in
    // for a thread's queue (PostThreadMessage).
    explicit CMessageProbe(EndpointKind kind = EndpointKind::Window);
    // Closes the probe: later posts fail, held senders are released with 0.
    ~CMessageProbe();
    CMessageProbe(const CMessageProbe&) = delete;
    CMessageProbe& operator=(const CMessageProbe&) = delete;

    EndpointId Id() const { return registration_.Id(); }

    // The endpoint goes away (as a window that is destroyed); recorded messages stay.
    void Close();

    // The oldest recorded message, waiting up to `realTimeoutMs` of real time for one.
    std::optional<ProbeMessage> WaitNext(std::int64_t realTimeoutMs);
    // The oldest recorded message with number `id` (others stay recorded in order).
    std::optional<ProbeMessage> WaitFor(std::uint32_t id, std::int64_t realTimeoutMs);
    std::size_t Pending() const;

    // Sent messages are recorded and answered at once with this result (default 0)...
    void SetSendResult(std::int64_t result);
    // ...unless sends are held: then the sender blocks until ReplyToSend.
    void HoldSends(bool hold);
    // Answers the oldest held sender; false when none waits (within `realTimeoutMs`).
    bool ReplyToSend(std::int64_t result, std::int64_t realTimeoutMs = 1000);

private:
    class CTarget;
    std::shared_ptr<CTarget> target_;
    CEndpointRegistration registration_;
};

}  // namespace kestrion
