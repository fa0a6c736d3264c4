// The displayed characteristic (measurement type: 1 magnetic susceptibility, 2 time
// period): the one process-wide value that all open reports share and that picks the unit
// of the measurement columns and axes.
//
// Who writes it: constructing a report document sets 1; applying the wizard's settings to
// a new report, loading a report and confirming the number-format dialog set the chosen
// characteristic. Everything else only reads it, on the user-interface thread, when it
// builds a structDisplaySettings (core/Notation.h). The formatters never read it
// themselves, so they stay testable and free of hidden inputs.
#pragma once

#include <cstdint>

namespace kestrion {

// 1 until someone sets it.
std::int64_t GetDisplayedCharacteristic();
// Stores the value as given; the callers pass a characteristic code (1 or 2).
void SetDisplayedCharacteristic(std::int64_t characteristic);

}  // namespace kestrion
