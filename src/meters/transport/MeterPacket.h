// One complete second-generation meter transaction handed to a transport: the command to
// send, what to expect back, and where the outcome lands.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "platform/Events.h"
#include "platform/Messages.h"

namespace kestrion {

// Ownership: a packet travels as std::shared_ptr<structMeterPacket>. The meter thread that
// makes it keeps one reference; Submit gives the transport's job another for the length of
// the transaction; WM_METER_PACKET_DONE carries a third in its payload. Whoever lets go
// last frees it, so a meter may give up waiting on a busy transport (and drop its
// reference) while the worker still writes into the packet, and nothing is freed twice or
// left behind.
//
// The worker writes the reply data before it sets the done event or posts the completion
// message; a reader that has seen either may read them. The status fields may be read at any
// time (a meter that gave up waiting looks at them), so they are atomic.
struct structMeterPacket {
    static constexpr std::size_t kBufferSize = 512;

    // Set by the worker when the transaction has ended, successfully or not.
    CEvent doneEvent{CEvent::Mode::AutoReset};
    // Asks a USB transaction to give up; the serial job ignores it.
    CEvent cancelEvent{CEvent::Mode::AutoReset};
    // Thread that receives WM_METER_PACKET_DONE; 0 for none.
    EndpointId completionThread = 0;
    // Second byte of the meter's acknowledgement (-1 until received).
    std::atomic<std::int32_t> ackStatus{-1};
    // Third byte of the meter's acknowledgement (0 until received; 0x82 after a data
    // checksum failure).
    std::atomic<std::int32_t> ackFlags{0};
    std::uint32_t commandLength = 0;
    // Data bytes expected after the acknowledgement (0 = none).
    std::uint32_t replyLength = 0;
    // Expected duration of the command in milliseconds.
    std::uint32_t duration = 0;
    std::array<std::uint8_t, kBufferSize> replyData{};
    // Code, 0, data length, data, checksum.
    std::array<std::uint8_t, kBufferSize> command{};
    // -1 success; otherwise a connection error code, or 50 when the meter flagged a
    // condition.
    std::atomic<std::int32_t> status{-1};
    // Set when the reply frame's data failed its checksum: the acknowledgement flags (0x82)
    // are then the host's verdict, not the meter's, and the data are damaged.
    std::atomic<bool> checksumFailed{false};
};

}  // namespace kestrion
