// Helpers for the meter thread tests: waiting for the meters' answers on probes, driving a
// manual clock through time-outs, the bytes of the second-generation meter's packets, and
// the log entries of one area.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "meters/MeterRequest.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/MessageProbe.h"

namespace kestrion::testing {

// Real time a test waits for an answer that should come; reached only when a test fails.
inline constexpr std::int64_t kAnswerPatienceMs = 3000;

using Bytes = std::vector<std::uint8_t>;

inline Bytes BytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

inline std::uint8_t Sum8(const Bytes& bytes) {
    return static_cast<std::uint8_t>(std::accumulate(bytes.begin(), bytes.end(), 0u));
}

inline std::uint8_t Negated(std::uint8_t byte) {
    return static_cast<std::uint8_t>(0x100 - byte);
}

inline void PutBigEndian(Bytes& bytes, std::uint32_t word) {
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(static_cast<std::uint8_t>(word >> shift));
}

// A 28-byte measure reply from its words w3..w6 (w0..w2 carry junk the host ignores).
inline Bytes MeasureReply(std::int32_t w3, std::int32_t w4, std::uint32_t w5, std::uint32_t w6) {
    Bytes reply;
    PutBigEndian(reply, 0xDEADBEEF);
    PutBigEndian(reply, 0x01020304);
    PutBigEndian(reply, 0xFFFFFFFF);
    PutBigEndian(reply, static_cast<std::uint32_t>(w3));
    PutBigEndian(reply, static_cast<std::uint32_t>(w4));
    PutBigEndian(reply, w5);
    PutBigEndian(reply, w6);
    return reply;
}

// A data frame as the meter sends it: header byte, two more header bytes, data, checksum.
inline Bytes DataFrame(std::uint8_t header, const Bytes& data, bool goodChecksum = true) {
    Bytes frame;
    frame.reserve(data.size() + 4);
    frame.push_back(header);
    frame.push_back(0x00);
    frame.push_back(static_cast<std::uint8_t>(data.size() & 0xFF));
    for (const std::uint8_t byte : data) frame.push_back(byte);
    frame.push_back(static_cast<std::uint8_t>(Sum8(data) + (goodChecksum ? 0 : 1)));
    return frame;
}

inline structMeterRequest* RequestOf(const ProbeMessage& message) {
    return message.message.payload.Get<structMeterRequest>();
}

// Waits for message `id` on `probe`; while it has not come, moves `clock` to the next
// deadline someone waits for, so that time-outs pass as soon as everyone waits.
inline std::optional<ProbeMessage> WaitAdvancing(CMessageProbe& probe, std::uint32_t id,
                                                 CManualClock& clock) {
    const auto giveUp =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerPatienceMs * 3);
    while (std::chrono::steady_clock::now() < giveUp) {
        if (auto message = probe.WaitFor(id, 5))
            return message;
        clock.AdvanceToNextDeadline();
    }
    return std::nullopt;
}

// While it lives, takes the log's entries (at `threshold` and above) of one area as
// "level text" lines, from whatever thread writes them.
class CAreaLog {
public:
    CAreaLog(std::string area, LogLevel threshold)
        : area_(std::move(area)),
          capture_(
              [this](LogLevel level, std::string_view area, std::string_view text) {
                  if (area != area_)
                      return;
                  std::lock_guard lock(mutex_);
                  lines_.push_back(std::string(LogLevelName(level)) + " " + std::string(text));
              },
              threshold) {}

    // The lines so far, which are then forgotten.
    std::vector<std::string> Take() {
        std::lock_guard lock(mutex_);
        return std::exchange(lines_, {});
    }

private:
    const std::string area_;
    std::mutex mutex_;
    std::vector<std::string> lines_;
    // Last: the sink goes back before the lines it fills.
    CLogCapture capture_;
};

}  // namespace kestrion::testing
