// The second-generation meter's side of its packet protocol: command packets in,
// acknowledgements and data packets out, host acknowledgements of data packets in.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "meter-sim/SimProtocol.h"

namespace kestrion::metersim {

// Command codes the meter understands.
inline constexpr std::uint8_t kTq6Ping = 0x55;
inline constexpr std::uint8_t kTq6ReadTexts = 0x01;
inline constexpr std::uint8_t kTq6ReadStatus = 0x02;
inline constexpr std::uint8_t kTq6Measure = 0x03;
inline constexpr std::uint8_t kTq6WriteTexts = 0x05;
inline constexpr std::uint8_t kTq6ReadPortLetter = 0x06;
inline constexpr std::uint8_t kTq6WritePortLetter = 0x07;

// Sizes of the fixed parts.
inline constexpr std::size_t kTq6TextField = 40;
inline constexpr std::size_t kTq6TextsReply = 6 * kTq6TextField;
inline constexpr std::size_t kTq6TextsWrite = 4 * kTq6TextField;
inline constexpr std::size_t kTq6MeasureData = 20;
inline constexpr std::size_t kTq6MeasureReply = 28;

// Acknowledgement status bytes the meter gives when it refuses a command; 0 means accepted.
inline constexpr std::uint8_t kTq6StatusUnknownCommand = 0x01;
inline constexpr std::uint8_t kTq6StatusBadChecksum = 0x02;
inline constexpr std::uint8_t kTq6StatusBadLength = 0x03;
inline constexpr std::uint8_t kTq6StatusBadArgument = 0x04;
// Flags of a refused command: communication subsystem, software error.
inline constexpr std::uint8_t kTq6FlagsCommandError = 0x82;
// Flags of a command whose argument the meter cannot use: software error.
inline constexpr std::uint8_t kTq6FlagsArgumentError = 0x02;

// A reading as the four reply words that carry it: value = (mantissa + fraction1 × 1e-7 +
// fraction2 × 1e-14) × 10^exponent, the two fractions unsigned.
struct Tq6ReadingWords {
    std::int32_t exponent = 0;
    std::int32_t mantissa = 0;
    std::uint32_t fraction1 = 0;
    std::uint32_t fraction2 = 0;
};

// Splits a finite value into reply words with a mantissa of one digit. The fractions
// cannot be negative, so a negative value takes the mantissa's floor: -1.25 is -2 + 0.75.
Tq6ReadingWords EncodeTq6Reading(double value);

class CSimTq6Protocol : public ISimProtocol {
public:
    void OnByte(std::uint8_t byte, ISimDeviceContext& context) override;
    void Reset() override;

private:
    enum class Phase { Idle, Command, HostAck };

    void Dispatch(ISimDeviceContext& context);
    // Schedules the acknowledgement and, when `data` is given, the data packet after it.
    void Answer(ISimDeviceContext& context, std::uint8_t code, std::uint8_t status,
                std::uint8_t flags, std::optional<std::uint64_t> dataDelayMs, SimProducer data);

    Phase phase_ = Phase::Idle;
    std::vector<std::uint8_t> packet_;
    std::uint64_t lastByteMs_ = 0;
    std::optional<std::uint8_t> awaitedHostAck_;  // first byte of the host's acknowledgement
};

}  // namespace kestrion::metersim
