// Numbers of the messages exchanged by report views, the main frame, meter windows, the
// switchboard, meter threads and transport workers. The same number can mean different
// things to different receivers; each name says which exchange it belongs to.
#pragma once

#include <cstdint>

#include "platform/Messages.h"

namespace kestrion {

// --- received by a meter thread -----------------------------------------------------------
inline constexpr std::uint32_t WM_METER_MEASURE = WM_APP + 0x21;       // 0x8021
inline constexpr std::uint32_t WM_METER_STATUS = WM_APP + 0x25;        // 0x8025
inline constexpr std::uint32_t WM_METER_CONNECT = WM_APP + 0x29;       // 0x8029
inline constexpr std::uint32_t WM_METER_WRITE_CONFIG = WM_APP + 0x33;  // 0x8033
inline constexpr std::uint32_t WM_METER_GET_UART = WM_APP + 0x36;      // 0x8036
inline constexpr std::uint32_t WM_METER_SET_UART = WM_APP + 0x37;      // 0x8037
inline constexpr std::uint32_t WM_METER_DELAY = WM_APP + 0x39;         // 0x8039
inline constexpr std::uint32_t WM_METER_PACKET_DONE = WM_APP + 0x48;   // 0x8048
inline constexpr std::uint32_t WM_METER_DELAY_DONE = WM_APP + 0x62;    // 0x8062
inline constexpr std::uint32_t WM_METER_RESERVE = WM_APP + 0x64;       // 0x8064
inline constexpr std::uint32_t WM_METER_RELEASE = WM_APP + 0x65;       // 0x8065

// --- posted (or sent) by a meter ----------------------------------------------------------
inline constexpr std::uint32_t WM_METER_CONNECTED = WM_APP + 0x42;       // 0x8042
inline constexpr std::uint32_t WM_METER_RESULT = WM_APP + 0x43;          // 0x8043
inline constexpr std::uint32_t WM_METER_STATUS_INFO = WM_APP + 0x47;     // 0x8047
inline constexpr std::uint32_t WM_METER_CONFIG_WRITTEN = WM_APP + 0x52;  // 0x8052
inline constexpr std::uint32_t WM_METER_CONFIG_RESULT = WM_APP + 0x53;   // 0x8053
inline constexpr std::uint32_t WM_METER_BUSY = WM_APP + 0x54;            // 0x8054, meter window
inline constexpr std::uint32_t WM_METER_UART = WM_APP + 0x54;            // 0x8054, asker
inline constexpr std::uint32_t WM_METER_IDLE = WM_APP + 0x55;            // 0x8055, meter window
inline constexpr std::uint32_t WM_METER_UART_SET = WM_APP + 0x55;        // 0x8055, asker
inline constexpr std::uint32_t WM_METER_OWNER = WM_APP + 0x57;           // 0x8057
inline constexpr std::uint32_t WM_METER_DELAY_START = WM_APP + 0x61;     // 0x8061

// --- received by the switchboard thread ---------------------------------------------------
inline constexpr std::uint32_t WM_SB_SCAN = WM_APP + 0x20;              // 0x8020
inline constexpr std::uint32_t WM_SB_SHOW_METER = WM_APP + 0x23;        // 0x8023
inline constexpr std::uint32_t WM_SB_APPLY_PORT = WM_APP + 0x2a;        // 0x802a
inline constexpr std::uint32_t WM_SB_TEST_PORT = WM_APP + 0x2b;         // 0x802b
inline constexpr std::uint32_t WM_SB_SUBSCRIBE = WM_APP + 0x2f;         // 0x802f
inline constexpr std::uint32_t WM_SB_METER_MEASURE = WM_APP + 0x31;     // 0x8031
inline constexpr std::uint32_t WM_SB_OPEN_METER = WM_APP + 0x32;        // 0x8032
inline constexpr std::uint32_t WM_SB_USB_DEVICE = WM_APP + 0x38;        // 0x8038
inline constexpr std::uint32_t WM_SB_SET_METER_WINDOW = WM_APP + 0x57;  // 0x8057
inline constexpr std::uint32_t WM_SB_REGISTER = WM_APP + 0x61;          // 0x8061
inline constexpr std::uint32_t WM_SB_RESERVE = WM_APP + 0x62;           // 0x8062
inline constexpr std::uint32_t WM_SB_RELEASE = WM_APP + 0x63;           // 0x8063
inline constexpr std::uint32_t WM_SB_TICK = WM_APP + 0x90;              // 0x8090

// --- posted (or sent) by the switchboard --------------------------------------------------
inline constexpr std::uint32_t WM_SB_TEST_RESULT = WM_APP + 0x2c;  // 0x802c
inline constexpr std::uint32_t WM_SB_METER_FOUND = WM_APP + 0x30;  // 0x8030
inline constexpr std::uint32_t WM_SB_STATE = WM_APP + 0x41;        // 0x8041
inline constexpr std::uint32_t WM_SB_METER_INFO = WM_APP + 0x50;   // 0x8050, sent
inline constexpr std::uint32_t WM_SB_METER_UART = WM_APP + 0x54;   // 0x8054, sent
inline constexpr std::uint32_t WM_SB_METER_COPY = WM_APP + 0x56;   // 0x8056
inline constexpr std::uint32_t WM_SB_LIST = WM_APP + 0x58;         // 0x8058
// To a serial meter's window when it is attached: the window's title text (the meter's port
// text) as an owned std::u16string, wParam the meter number. The switchboard has no windows
// of its own to title, so the window sets its title itself when this arrives.
inline constexpr std::uint32_t WM_SB_METER_WINDOW_TITLE = WM_APP + 0xa0;  // 0x80a0

// WM_SB_METER_FOUND carries the found meter's identity (structMeterInfo::identity) as an
// owned structMeterRef, and the main frame hands it back with WM_SB_SET_METER_WINDOW, so
// that a window is attached to exactly that meter whatever its number.
struct structMeterRef {
    std::uint64_t identity = 0;
};

// --- a transport worker's own hand-over message -------------------------------------------
inline constexpr std::uint32_t WM_TRANSPORT_JOB = WM_USER + 100;  // 0x464

}  // namespace kestrion
