// How serial line settings become terminal attributes; apart from the device class so that
// only code that needs <termios.h> includes it.
#pragma once

#include <termios.h>

#include "platform/SerialDevice.h"

namespace kestrion {

// Turns `tio` into raw mode with `settings`, no flow control and modem lines ignored. The
// speed is left to the caller. 0, or EINVAL for settings a UART cannot take.
int MakeLineAttributes(termios& tio, const CSerialDevice::LineSettings& settings);

}  // namespace kestrion
