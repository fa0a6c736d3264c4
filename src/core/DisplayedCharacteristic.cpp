#include "core/DisplayedCharacteristic.h"

#include <atomic>

#include "core/Catalogues.h"

namespace kestrion {

namespace {

// Atomic although only the user-interface thread uses it today: a stray read from another
// thread must not be a data race.
std::atomic<std::int64_t> displayedCharacteristic{kCommandSusceptibility};

}  // namespace

std::int64_t GetDisplayedCharacteristic() {
    return displayedCharacteristic.load(std::memory_order_relaxed);
}

void SetDisplayedCharacteristic(std::int64_t characteristic) {
    displayedCharacteristic.store(characteristic, std::memory_order_relaxed);
}

}  // namespace kestrion
