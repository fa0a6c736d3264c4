// The measurement protocol as a report holds it: one command record per step of a cycle,
// the cycle count and the two stored protocol values, plus the kind-class tests every
// protocol rule and the sequencer share.
#pragma once

#include <cstdint>
#include <vector>

namespace kestrion {

// Command kind codes. They are stored in report files and compared everywhere, so they never
// change.
inline constexpr std::int64_t MEAS_SUSCEPTIBILITY = 1;
inline constexpr std::int64_t MEAS_TIME_PERIOD = 2;
inline constexpr std::int64_t CMD_DELAY = 99;
inline constexpr std::int64_t CMD_BLANK = 100;
inline constexpr std::int64_t CMD_SAMPLE = 200;
inline constexpr std::int64_t CMD_SAMPLE_LF = 201;
inline constexpr std::int64_t CMD_SAMPLE_HF = 202;

// Blank (air) kinds: the meter is zeroed on them.
constexpr bool IsBlankKind(std::int64_t kind) {
    return kind >= 100 && kind <= 199;
}

// Sample kinds. Kinds 1 and below count as samples because a sample record carries the
// measurement type (1 or 2) as its kind; kind 2 falls outside on purpose, as every caller
// has always tested it this way.
constexpr bool IsSampleKind(std::int64_t kind) {
    return (kind >= 200 && kind <= 299) || kind <= 1;
}

constexpr bool IsFrequencySampleKind(std::int64_t kind) {
    return kind == CMD_SAMPLE_LF || kind == CMD_SAMPLE_HF;
}

// True when a and b are the two different frequencies (LF then HF, or HF then LF).
constexpr bool AreOtherFrequencies(std::int64_t a, std::int64_t b) {
    return IsFrequencySampleKind(a) && IsFrequencySampleKind(b) && a != b;
}

// One command of a protocol.
struct structCommand {
    std::int64_t kind = 0;
    // Times the command runs in a row within one cycle; at least 1.
    std::int64_t iterations = 1;
    // Milliseconds: the measurement period asked of the meter, or the wait of a delay.
    float period = 0.0f;
    // Carried along with the command, never interpreted, not written to report files.
    std::uint64_t reserved = 0;

    bool operator==(const structCommand&) const = default;
};

// A report's measurement protocol: the commands of one cycle, in execution order, run
// `cycles` times.
struct structMeasurementProtocol {
    std::vector<structCommand> commands;
    // Sum of the iterations times the cycles, as last recomputed by an editor. Stored with
    // the report; the sequencer does not use it.
    std::int64_t totalMeasurements = 0;
    std::int64_t cycles = 0;
    // Set by the wizard's default protocol of every family but the drift check. Stored and
    // passed through; nothing acts on it.
    bool protocolFlag = false;

    bool operator==(const structMeasurementProtocol&) const = default;
};

// Sum of the commands' iterations times the cycle count. Saturates at the int64 limits
// instead of wrapping, since iterations and cycles can each come close to 2^31.
std::int64_t ComputeTotalMeasurements(const std::vector<structCommand>& commands,
                                      std::int64_t cycles);

// Editor limits on typed values. A typed iteration count below 1 becomes 1 and one above
// 2147483647 becomes 9999.
std::int64_t ClampEnteredIterations(std::int64_t iterations);
// A typed cycle count below 1 becomes 1 and one of 2^31 or more becomes 1000.
std::int64_t ClampEnteredCycles(std::int64_t cycles);

// The command an editor appends for a typed kind, iteration count and period: the
// iterations within the editor limits, and always 1 for a blank.
structCommand MakeEnteredCommand(std::int64_t kind, std::int64_t enteredIterations, float period);

}  // namespace kestrion
