/*
 * Turns a meter's status byte into display text: the high nibble picks a subsystem word and the
 * low nibble picks the source (hardware or software) and the severity (error or warning).
 */
#include "meters/MeterStatusText.h"

#include "platform/Text.h"

namespace kestrion {

std::u16string GetMeterStatusText(std::uint8_t status) {
    if (status == 0)
        return u" Standby";
    const char* subsystem = nullptr;
    switch (status & 0xF0) {
        case 0x10:
            subsystem = " Power supply";
            break;
        case 0x20:
            subsystem = " Sensor";
            break;
        case 0x40:
            subsystem = " Memory";
            break;
        case 0x80:
            subsystem = " Communication";
            break;
        default:
            break;
    }
    const char* source = nullptr;
    const char* severity = nullptr;
    // Only a low nibble of exactly 1, 2, 4 or 8 is known. For example 0x24 gives " Sensor
    // (hardware) warning", while 0x10 or 0x03 gives an empty string.
    switch (status & 0x0F) {
        case 1:
            source = "hardware";
            severity = "error";
            break;
        case 2:
            source = "software";
            severity = "error";
            break;
        case 4:
            source = "hardware";
            severity = "warning";
            break;
        case 8:
            source = "software";
            severity = "warning";
            break;
        default:
            return {};
    }
    if (subsystem != nullptr)
        return Sprintf("%s (%s) %s", subsystem, source, severity);
    // A high nibble outside the four known ones, as in 0x31, drops the subsystem and gives
    // "hardware error" with no leading space.
    return Sprintf("%s %s", source, severity);
}

}  // namespace kestrion
