// Helpers shared by the simulator tests: a hand-driven clock, a noiseless configuration,
// byte-vector building and the host's own reading of the second-generation reply words.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "meter-sim/SimEngine.h"

namespace kestrion::metersim::test {

using Bytes = std::vector<std::uint8_t>;

struct ManualClock {
    std::uint64_t now = 10'000;
    SimClock Clock() {
        return [this] { return now; };
    }
};

// A meter with nothing moving: no drift, no noise, an air reading of zero.
inline SimConfig QuietConfig(SimMeterModel model) {
    SimConfig config;
    config.model = model;
    config.reading.baseline = 0;
    config.reading.driftPerMinute = 0;
    config.reading.noise = 0;
    return config;
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

inline std::uint8_t Sum8(const Bytes& bytes, std::size_t from, std::size_t count) {
    unsigned sum = 0;
    for (std::size_t i = from; i < from + count; ++i) {
        sum += bytes[i];
    }
    return static_cast<std::uint8_t>(sum);
}

inline std::uint32_t Be32(const Bytes& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) << 24 |
           static_cast<std::uint32_t>(bytes[at + 1]) << 16 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 8 | bytes[at + 3];
}

inline Bytes Le32(std::uint32_t word) {
    return {static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8),
            static_cast<std::uint8_t>(word >> 16), static_cast<std::uint8_t>(word >> 24)};
}

// A measure command as the host builds it: five little-endian words, checksummed.
inline Bytes MeasureCommand(std::uint32_t kind, std::uint32_t durationMs, std::uint32_t count = 1,
                            std::uint32_t word4 = 0, std::uint32_t word5 = 26) {
    Bytes data = Concat({Le32(kind), Le32(durationMs), Le32(count), Le32(word4), Le32(word5)});
    Bytes command(data.size() + 4, 0);
    command[0] = 0x03;
    command[2] = static_cast<std::uint8_t>(data.size() + 1);
    std::copy(data.begin(), data.end(), command.begin() + 3);
    command.back() = Sum8(data, 0, data.size());
    return command;
}

// The host's formula for a reading from reply words w3..w6 of a 28-byte measure reply
// (starting at `at`): (w4 + w5 * 1e-7 + w6 * 1e-14) * 10^w3, w3 and w4 signed.
inline long double DecodeReading(const Bytes& reply, std::size_t at) {
    const auto w3 = static_cast<std::int32_t>(Be32(reply, at + 12));
    const auto w4 = static_cast<std::int32_t>(Be32(reply, at + 16));
    const std::uint32_t w5 = Be32(reply, at + 20);
    const std::uint32_t w6 = Be32(reply, at + 24);
    const long double mantissa = static_cast<long double>(w4) + w5 * 1e-7L + w6 * 1e-14L;
    return mantissa * std::pow(10.0L, static_cast<long double>(w3));
}

inline void Feed(CSimEngine& engine, const Bytes& bytes) {
    engine.Write(bytes);
}

}  // namespace kestrion::metersim::test
