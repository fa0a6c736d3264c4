#include "report/Command.h"

#include <limits>

namespace kestrion {

namespace {

constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();

std::int64_t SaturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) {
        return b > 0 ? kInt64Max : kInt64Min;
    }
    return sum;
}

std::int64_t SaturatingMultiply(std::int64_t a, std::int64_t b) {
    std::int64_t product = 0;
    if (__builtin_mul_overflow(a, b, &product)) {
        return (a < 0) != (b < 0) ? kInt64Min : kInt64Max;
    }
    return product;
}

}  // namespace

std::int64_t ComputeTotalMeasurements(const std::vector<structCommand>& commands,
                                      std::int64_t cycles) {
    std::int64_t sum = 0;
    for (const structCommand& command : commands) {
        sum = SaturatingAdd(sum, command.iterations);
    }
    return SaturatingMultiply(sum, cycles);
}

std::int64_t ClampEnteredIterations(std::int64_t iterations) {
    // Zero is lifted as well as negatives: a command runs at least once per cycle, and a
    // zero would make the stored total disagree with what the sequencer executes.
    if (iterations < 1) {
        return 1;
    }
    if (iterations > 2147483647) {
        return 9999;
    }
    return iterations;
}

std::int64_t ClampEnteredCycles(std::int64_t cycles) {
    // Zero is lifted too: a run with no cycle left would still issue its first step and
    // then stop, which no operator asks for.
    if (cycles < 1) {
        return 1;
    }
    if (cycles >= 2147483648LL) {
        return 1000;
    }
    return cycles;
}

structCommand MakeEnteredCommand(std::int64_t kind, std::int64_t enteredIterations, float period) {
    structCommand command;
    command.kind = kind;
    command.iterations = IsBlankKind(kind) ? 1 : ClampEnteredIterations(enteredIterations);
    command.period = period;
    return command;
}

}  // namespace kestrion
