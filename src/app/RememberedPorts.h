// Serial settings remembered per port from one program start to the next, when the operator
// asks for it (Meters, "Remember Serial Settings"). The switchboard remembers the settings
// applied to each port while the program runs; these turn them into the text the desktop
// keeps in its settings file, one line per port, and back:
//
//     PORT MODEL BAUD DATABITS PARITY STOPBITS
//
// with the meter model and the ports' bit codes as decimal numbers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "meters/MeterInfo.h"

namespace kestrion {

std::string EncodeRememberedPorts(const std::vector<structMeterInfo>& records);
// The records the text holds. A line that is not six whole numbers, names no COM port
// (1..256) or a model other than TQ4 and TQ6, or holds a code that is not one serial
// setting, is left out: a damaged settings file must not put a port out of use.
std::vector<structMeterInfo> DecodeRememberedPorts(std::string_view text);

}  // namespace kestrion
