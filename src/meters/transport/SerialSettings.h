// Serial port settings as the program carries them everywhere: the communications-property
// bit codes, never plain numbers.
#pragma once

#include <cstdint>

namespace kestrion {

inline constexpr std::uint16_t PARITY_NONE = 0x0100;
inline constexpr std::uint16_t PARITY_ODD = 0x0200;
inline constexpr std::uint16_t PARITY_EVEN = 0x0400;
inline constexpr std::uint16_t PARITY_MARK = 0x0800;
inline constexpr std::uint16_t PARITY_SPACE = 0x1000;

// The bits rise with the rate up to BAUD_128K, but BAUD_115200 and BAUD_57600 use higher bits than
// BAUD_128K, so comparing codes is not comparing rates. The test for codes at or above BAUD_9600
// in CRs232Connection::ReplyTimeoutMs puts all three of these in the faster group.
inline constexpr std::uint32_t BAUD_1200 = 0x40;
inline constexpr std::uint32_t BAUD_1800 = 0x80;
inline constexpr std::uint32_t BAUD_2400 = 0x100;
inline constexpr std::uint32_t BAUD_4800 = 0x200;
inline constexpr std::uint32_t BAUD_7200 = 0x400;
inline constexpr std::uint32_t BAUD_9600 = 0x800;
inline constexpr std::uint32_t BAUD_14400 = 0x1000;
inline constexpr std::uint32_t BAUD_19200 = 0x2000;
inline constexpr std::uint32_t BAUD_38400 = 0x4000;
inline constexpr std::uint32_t BAUD_56K = 0x8000;
inline constexpr std::uint32_t BAUD_128K = 0x10000;
inline constexpr std::uint32_t BAUD_115200 = 0x20000;
inline constexpr std::uint32_t BAUD_57600 = 0x40000;

// Each value is a separate bit. RS232 treats DATABITS_16X as 16 data bits, the same as
// DATABITS_16.
inline constexpr std::uint16_t DATABITS_5 = 0x0001;
inline constexpr std::uint16_t DATABITS_6 = 0x0002;
inline constexpr std::uint16_t DATABITS_7 = 0x0004;
inline constexpr std::uint16_t DATABITS_8 = 0x0008;
inline constexpr std::uint16_t DATABITS_16 = 0x0010;
inline constexpr std::uint16_t DATABITS_16X = 0x0020;

// RS232 reads these as one, one and a half and two stop bits.
inline constexpr std::uint16_t STOPBITS_10 = 0x0001;
inline constexpr std::uint16_t STOPBITS_15 = 0x0002;
inline constexpr std::uint16_t STOPBITS_20 = 0x0004;

// Values applied to a port (and reported by RS232), as the operating system numbers them.
inline constexpr std::uint8_t NOPARITY = 0;
// These are what RS232's Applied* getters return, and they differ from the bit codes above:
// EVENPARITY is 2, while PARITY_EVEN is 0x0400.
inline constexpr std::uint8_t ODDPARITY = 1;
inline constexpr std::uint8_t EVENPARITY = 2;
inline constexpr std::uint8_t MARKPARITY = 3;
inline constexpr std::uint8_t SPACEPARITY = 4;
// The stop-bit values reuse 0 to 2 from the parity numbers, so only the getter that returned a
// value says which one it is.
inline constexpr std::uint8_t ONESTOPBIT = 0;
inline constexpr std::uint8_t ONE5STOPBITS = 1;
inline constexpr std::uint8_t TWOSTOPBITS = 2;

}  // namespace kestrion
