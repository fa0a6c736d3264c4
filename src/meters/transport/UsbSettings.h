// The meter's USB vendor and product identifiers: documented defaults, overridable in the
// per-user settings file ([USB] VendorId=0x1209, ProductId=0x0001) and by the environment
// variable KESTRION_USB_IDS ("1209:0001", hexadecimal), in that order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "meters/transport/IUsbBackend.h"

namespace kestrion {

// Defaults: the pid.codes vendor identifier 0x1209 with its test product identifier
// 0x0001. The maker's own identifiers go into the settings file or KESTRION_USB_IDS; the
// udev rule in packaging/udev carries the same defaults.
inline constexpr std::uint16_t kDefaultMeterVendorId = 0x1209;
inline constexpr std::uint16_t kDefaultMeterProductId = 0x0001;

structUsbMatch DefaultUsbMeterIdentifiers();

// "vvvv:pppp" in hexadecimal (an optional 0x before each); false (ids unchanged) when
// malformed.
bool ParseUsbIdentifiers(std::string_view text, structUsbMatch& ids);

// Applies VendorId and ProductId of the [USB] section of a settings (INI) text; each value
// hexadecimal with 0x or decimal. Malformed values are skipped. Returns the values applied.
int ApplyUsbSettingsText(std::string_view text, structUsbMatch& ids);

// Defaults, then the per-user settings file, then KESTRION_USB_IDS.
structUsbMatch UsbMeterIdentifiersFromEnvironment();

}  // namespace kestrion
