// Which device path stands for each serial port number COM1 to COM15. Defaults cover the
// usual Linux names; the settings file and the environment variable KESTRION_PORTS
// ("COM3=/dev/ttyUSB0;COM4=/tmp/sim-tq6") override them, in that order.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace kestrion {

class CPortMap {
public:
    static constexpr int kFirstPort = 1;
    static constexpr int kLastPort = 15;

    // COM1-COM4: /dev/ttyS0-3 (on-board ports), COM5-COM10: /dev/ttyUSB0-5 (USB adapters),
    // COM11-COM15: /dev/ttyACM0-4 (USB modem-class devices).
    static CPortMap Defaults();

    // The device path of `port`; empty when the port has none (outside 1-15, or removed).
    std::string PathFor(int port) const;
    // An empty path removes the port: it then does not exist for scans and opens.
    bool Set(int port, std::string path);

    // Applies "COMn=path" entries separated by ';' (spaces around names and paths are
    // ignored, the name in any letter case). Malformed entries and port numbers outside
    // 1-15 are skipped. Returns the number of entries applied.
    int ApplyOverrides(std::string_view entries);

    // Applies the "COMn=path" lines of the [Ports] section of a settings (INI) text.
    int ApplySettingsText(std::string_view text);
    // As ApplySettingsText for a file; false when it cannot be read (nothing changes).
    bool ApplySettingsFile(const std::string& path);

    // Defaults, then the per-user settings file, then KESTRION_PORTS.
    static CPortMap FromEnvironment();

private:
    bool ApplyEntry(std::string_view name, std::string_view path);

    std::array<std::string, kLastPort> paths_;
};

// The per-user settings file: $XDG_CONFIG_HOME (or ~/.config) followed by
// "/Kestrion by Dravencort Instrument Ltd./Kestrion.conf"; empty without a home.
std::string DefaultSettingsFilePath();

// The process-wide port map that serial ports open through; loaded with
// CPortMap::FromEnvironment() at first use.
CPortMap ActivePortMap();
void SetActivePortMap(CPortMap map);
std::string PortDevicePath(int port);

}  // namespace kestrion
