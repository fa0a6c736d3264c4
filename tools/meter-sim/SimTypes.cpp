/*
 * Maps fault kinds to and from the names that the command language and the command line use, and
 * supplies the millisecond steady clock used outside tests.
 */
#include "meter-sim/SimTypes.h"

#include <chrono>

namespace kestrion::metersim {

namespace {

constexpr const char* kFaultNames[kSimFaultCount] = {"silence", "wrong-ack", "bad-checksum",
                                                     "short-reply", "bad-reading"};

}  // namespace

SimClock SteadyClock() {
    return [] {
        return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::steady_clock::now().time_since_epoch())
                                              .count());
    };
}

const char* SimFaultName(SimFault fault) {
    // Indexes the name table by the enum value, so the table's order must follow the enum's.
    return kFaultNames[static_cast<int>(fault)];
}

// Compares names exactly; when none matches, `fault` is left as it was.
bool ParseSimFaultName(const std::string& name, SimFault& fault) {
    for (int i = 0; i < kSimFaultCount; ++i) {
        if (name == kFaultNames[i]) {
            fault = static_cast<SimFault>(i);
            return true;
        }
    }
    return false;
}

}  // namespace kestrion::metersim
