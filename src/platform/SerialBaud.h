// Arbitrary line speeds through the kernel's termios2 interface, kept apart because its
// kernel header cannot share a translation unit with the C library's termios.
#pragma once

#include <cstdint>

namespace kestrion::serial_baud {

// Sets input and output speed of terminal `fd` to `baud`; 0 or an errno value.
int SetAnyBaudRate(int fd, std::uint32_t baud);
// The output speed of terminal `fd`, 0 when it cannot be read.
std::uint32_t GetBaudRate(int fd);

}  // namespace kestrion::serial_baud
